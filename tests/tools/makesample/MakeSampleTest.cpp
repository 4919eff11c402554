// The sample maker as run from a shell: a folder argument gets the sample; a switch is never
// taken for a folder to make: the help switches print how the maker is used, others are refused.
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using testsupport::TempDir;

namespace
{

struct MakerRun {
    int exitCode = -1;
    QString out, err;
};

MakerRun runMaker(const QString &arg, const QString &workDir)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(WEX_WEXSAMPLE_PATH), {arg});
    MakerRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// What the maker left in the folder it was started in.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(MakeSample, SwitchesAreNoFolders)
{
    struct Case {
        const char *arg;
        int exitCode;
        bool usageOnOut; // else on the error output
    };
    const Case cases[] = {
        {"--help", 0, true}, {"-h", 0, true}, {"-?", 0, true}, {"/?", 0, true},
        {"--frobnicate", 2, false}, {"-x", 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        TempDir here;
        const MakerRun r = runMaker(QString::fromLatin1(c.arg), here.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        // help goes to the output, a refusal with its reason to the error output
        const QString &usage = c.usageOnOut ? r.out : r.err;
        const QString &other = c.usageOnOut ? r.err : r.out;
        EXPECT_TRUE(usage.contains(u"usage: wexsample FOLDER"_qs)) << usage.toStdString();
        EXPECT_EQ(other, QString());
        if (!c.usageOnOut)
            EXPECT_TRUE(r.err.contains(u"unknown switch "_qs + QString::fromLatin1(c.arg))) << r.err.toStdString();
        EXPECT_EQ(entries(here.path()), QStringList()) << "a switch was made into a folder";
    }
}

TEST(MakeSample, AFolderGetsTheSampleWhateverItsNameStartsWith)
{
    TempDir here;
    // a new folder by its path, and one named like a switch that is there already
    QDir(here.path()).mkdir(u"-h"_qs);
    for (const QString &arg : {here.file(u"sample"_qs), u"-h"_qs}) {
        SCOPED_TRACE(arg.toStdString());
        const MakerRun r = runMaker(arg, here.path());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString folder = QDir(here.path()).absoluteFilePath(arg);
        EXPECT_TRUE(QFileInfo(folder + u"/parts.dbf"_qs).isFile()) << r.out.toStdString();
        EXPECT_TRUE(QFileInfo(folder + u"/menu.dbf"_qs).isFile());
    }
    EXPECT_EQ(entries(here.path()), (QStringList{u"-h"_qs, u"sample"_qs}));
}
