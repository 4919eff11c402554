// Shipped files and helper programs: beside the program (the build folder) before the
// installation's folders (<prefix>/share/wexsuite, <prefix>/libexec/wexsuite).
#include "platform/rtl/InstallDirs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace rtl;

namespace
{

// A prefix with bin/, share/wexsuite/ and libexec/wexsuite/ as the installation lays them out.
struct Installation {
    testsupport::TempDir dir;
    QString bin, share, helpers;
    Installation()
    {
        bin = dir.file(QStringLiteral("usr/bin"));
        share = dir.file(QStringLiteral("usr/share/wexsuite"));
        helpers = dir.file(QStringLiteral("usr/libexec/wexsuite"));
        for (const QString &f : {bin, share, helpers})
            QDir().mkpath(f);
    }
    static void touch(const QString &path, bool executable = false)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
};

} // namespace

TEST(InstallDirs, AnInstalledProgramFindsItsFilesInTheDataFolder)
{
    Installation i;
    Installation::touch(i.share + QStringLiteral("/dk_kvrdb.rc"));
    Installation::touch(i.share + QStringLiteral("/DATA/DATA_FILES/cables.csv"));
    EXPECT_EQ(InstalledDataDir(i.bin), i.share);
    EXPECT_EQ(FindShippedFile(QStringLiteral("dk_kvrdb.rc"), i.bin), i.share + QStringLiteral("/dk_kvrdb.rc"));
    // fixed-case names are found without regard to case, folders too
    EXPECT_EQ(FindShippedFile(QStringLiteral("DK_KVRDB.RC"), i.bin), i.share + QStringLiteral("/dk_kvrdb.rc"));
    EXPECT_EQ(FindShippedFile(QStringLiteral("DATA/DATA_FILES"), i.bin), i.share + QStringLiteral("/DATA/DATA_FILES"));
    EXPECT_TRUE(FindShippedFile(QStringLiteral("en_kvrdb.rc"), i.bin).isEmpty());
}

TEST(InstallDirs, AProgramInTheHelperFolderFindsItsFilesInTheDataFolder)
{
    // wexdb lies with the helpers; the command in bin/ starts it
    Installation i;
    Installation::touch(i.share + QStringLiteral("/dk_kvrdb.rc"));
    EXPECT_EQ(InstalledDataDir(i.helpers), i.share);
    EXPECT_EQ(FindShippedFile(QStringLiteral("dk_kvrdb.rc"), i.helpers), i.share + QStringLiteral("/dk_kvrdb.rc"));
    Installation::touch(i.helpers + QStringLiteral("/wexreader"), true);
    EXPECT_EQ(HelperProgramPath(QStringLiteral("wexreader"), i.helpers), i.helpers + QStringLiteral("/wexreader"));
}

TEST(InstallDirs, AFileBesideTheProgramComesFirst)
{
    Installation i;
    Installation::touch(i.share + QStringLiteral("/dk_kvrdb.rc"));
    Installation::touch(i.bin + QStringLiteral("/dk_kvrdb.rc"));
    EXPECT_EQ(FindShippedFile(QStringLiteral("dk_kvrdb.rc"), i.bin), i.bin + QStringLiteral("/dk_kvrdb.rc"));
}

TEST(InstallDirs, AProgramOutsideAnInstallationHasNoDataFolder)
{
    testsupport::TempDir dir;
    EXPECT_TRUE(InstalledDataDir(dir.path()).isEmpty());
    EXPECT_TRUE(FindShippedFile(QStringLiteral("dk_kvrdb.rc"), dir.path()).isEmpty());
    // a helper that is nowhere is looked for beside the program, where the message names it
    EXPECT_EQ(HelperProgramPath(QStringLiteral("wexreader"), dir.path()), dir.file(QStringLiteral("wexreader")));
}

TEST(InstallDirs, HelperProgramsBesideTheProgramOrInTheHelperFolder)
{
    Installation i;
    Installation::touch(i.helpers + QStringLiteral("/wexreader"), true);
    EXPECT_EQ(HelperProgramPath(QStringLiteral("wexreader"), i.bin), i.helpers + QStringLiteral("/wexreader"));
    Installation::touch(i.bin + QStringLiteral("/wexreader"), true);
    EXPECT_EQ(HelperProgramPath(QStringLiteral("wexreader"), i.bin), i.bin + QStringLiteral("/wexreader"));
}
