// Files of the program folder: kept there while the user may write there, and in the user's
// folders (the shipped copy read until the user has one) when the program folder is protected.
#include "platform/rtl/IniFile.h"
#include "platform/rtl/UserStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace rtl;

namespace
{

class UserStore : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString program, config, data;
    QByteArray oldConfig, oldData;

    void SetUp() override
    {
        program = dir.file(QStringLiteral("usr/bin"));
        config = dir.file(QStringLiteral("home/.config"));
        data = dir.file(QStringLiteral("home/.local/share"));
        QDir().mkpath(program);
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        SetStoreProgramFolder(program);
    }
    void TearDown() override
    {
        setWritable(program, true);
        SetStoreProgramFolder(QString());
        restore("XDG_CONFIG_HOME", oldConfig);
        restore("XDG_DATA_HOME", oldData);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    static void setWritable(const QString &folder, bool writable)
    {
        QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        if (writable)
            p |= QFileDevice::WriteOwner;
        QFile::setPermissions(folder, p);
    }
    QString ship(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(program).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // installed files are read-only
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        return path;
    }
    QString settings(const QString &name) const { return config + QStringLiteral("/wexsuite/") + name; }
    QString exchange(const QString &name) const { return data + QStringLiteral("/wexsuite/") + name; }
    bool userFoldersEmpty() const
    {
        return !QFileInfo::exists(config + QStringLiteral("/wexsuite")) &&
               !QFileInfo::exists(data + QStringLiteral("/wexsuite"));
    }
};

} // namespace

TEST_F(UserStore, AProgramFolderTheUserMayWriteToKeepsItsFiles)
{
    const QString shipped = ship(QStringLiteral("Language.ini"), "[Language]\r\nLangCode=en\r\n");
    EXPECT_FALSE(IsProtectedFolder(program));
    EXPECT_FALSE(IsRedirectedFolder(program));
    // found without regard to case, the spelling given when missing
    EXPECT_EQ(ProgramFileToRead(program, QStringLiteral("LANGUAGE.INI")), shipped);
    EXPECT_EQ(ProgramFileToWrite(program, QStringLiteral("language.ini")), shipped);
    EXPECT_EQ(ProgramFileToRead(program, QStringLiteral("pagedl.csv")), program + QStringLiteral("/pagedl.csv"));
    EXPECT_EQ(ProgramFileToWrite(program, QStringLiteral("wexdb.INI")), program + QStringLiteral("/wexdb.INI"));
    EXPECT_TRUE(userFoldersEmpty());
}

TEST_F(UserStore, AProtectedProgramFolderReadsTheShippedCopyUntilTheUserHasOne)
{
    const QString shipped = ship(QStringLiteral("TORVELIN.INI"), "[SYSTEM]\r\nBK_TYPE_SHOW=YES\r\n");
    ship(QStringLiteral("epautdat.csv"), "1;2\r\n");
    setWritable(program, false);
    ASSERT_TRUE(IsProtectedFolder(program));
    ASSERT_TRUE(IsRedirectedFolder(program));

    // reading changes nothing anywhere
    EXPECT_EQ(ProgramFileToRead(program, QStringLiteral("torvelin.ini")), shipped);
    EXPECT_EQ(ProgramFileToRead(program, QStringLiteral("DIRIVU.INI")), settings(QStringLiteral("DIRIVU.INI")));
    EXPECT_EQ(ProgramFileToRead(program, QStringLiteral("symbolDl.csv")), exchange(QStringLiteral("symbolDl.csv")));
    EXPECT_TRUE(userFoldersEmpty());

    // the first write makes the user's copy from the shipped one; the shipped copy stays
    const QString written = ProgramFileToWrite(program, QStringLiteral("TORVELIN.INI"));
    EXPECT_EQ(written, settings(QStringLiteral("TORVELIN.INI")));
    {
        IniFile ini(written);
        ini.WriteString(QStringLiteral("SYSTEM"), QStringLiteral("VERSION"), QStringLiteral("3"));
    }
    EXPECT_EQ(testsupport::readAll(shipped), QByteArray("[SYSTEM]\r\nBK_TYPE_SHOW=YES\r\n"));

    // from now on the user's copy is read, with the shipped settings it did not change
    const QString read = ProgramFileToRead(program, QStringLiteral("TORVELIN.INI"));
    EXPECT_EQ(read, written);
    IniFile back(read);
    EXPECT_EQ(back.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("VERSION"), QString()), QStringLiteral("3"));
    EXPECT_EQ(back.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("BK_TYPE_SHOW"), QString()),
              QStringLiteral("YES"));

    // exchange files have their own folder; the user's copy wins over the shipped one
    QDir().mkpath(data + QStringLiteral("/wexsuite"));
    QFile own(exchange(QStringLiteral("EPAUTDAT.CSV")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(ProgramFileToRead(program, QStringLiteral("epautdat.csv")), exchange(QStringLiteral("EPAUTDAT.CSV")));
    EXPECT_EQ(ProgramFileToWrite(program, QStringLiteral("NetList.Txt")), exchange(QStringLiteral("NetList.Txt")));
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/NetList.Txt")));
}

TEST_F(UserStore, OnlyTheProgramFolderIsRedirected)
{
    // a read-only data folder named on the command line keeps its own files
    const QString other = dir.file(QStringLiteral("share/data"));
    QDir().mkpath(other);
    setWritable(other, false);
    EXPECT_TRUE(IsProtectedFolder(other));
    EXPECT_FALSE(IsRedirectedFolder(other));
    EXPECT_EQ(ProgramFileToWrite(other, QStringLiteral("wexdb.INI")), other + QStringLiteral("/wexdb.INI"));
    EXPECT_EQ(ProgramFileToRead(other, QStringLiteral("Language.ini")), other + QStringLiteral("/Language.ini"));
    setWritable(other, true);
    EXPECT_TRUE(userFoldersEmpty());

    // the program folder named another way (a link to it, a trailing '/') is the program folder
    const QString link = dir.file(QStringLiteral("prog-link"));
    ASSERT_TRUE(QFile::link(program, link));
    setWritable(program, false);
    EXPECT_TRUE(IsRedirectedFolder(link + QLatin1Char('/')));
    EXPECT_EQ(ProgramFileToWrite(link, QStringLiteral("kvrdbdlg.ini")), settings(QStringLiteral("kvrdbdlg.ini")));
}

TEST_F(UserStore, AListingOfAProtectedProgramFolderHoldsTheUsersFilesFirst)
{
    ship(QStringLiteral("a.FLT"), "shipped a");
    ship(QStringLiteral("c.flt"), "shipped c");
    ship(QStringLiteral("other.txt"), "x");
    const QStringList filters{QStringLiteral("*.FLT"), QStringLiteral("*.flt")};
    EXPECT_EQ(ProgramFolderFiles(program, filters),
              QStringList({program + QStringLiteral("/a.FLT"), program + QStringLiteral("/c.flt")}));
    setWritable(program, false);
    QDir().mkpath(data + QStringLiteral("/wexsuite"));
    for (const char *name : {"A.flt", "b.FLT"}) {
        QFile f(exchange(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // the user's A.flt stands in for the shipped a.FLT
    EXPECT_EQ(ProgramFolderFiles(program, filters),
              QStringList({exchange(QStringLiteral("A.flt")), exchange(QStringLiteral("b.FLT")),
                           program + QStringLiteral("/c.flt")}));
}
