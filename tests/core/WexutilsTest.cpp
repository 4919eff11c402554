#include "core/Wexutils.h"
#include "core/AppCall.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMenu>
#include <QPointer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readAll;
using testsupport::TempDir;

TEST(Wexutils, JoinPathTable)
{
    EXPECT_EQ(JoinPath("/data", "/x.dbf"), "/data/x.dbf");
    EXPECT_EQ(JoinPath("/data/", "x.dbf"), "/data/x.dbf");
    EXPECT_EQ(JoinPath("", "/x"), "x");
    EXPECT_EQ(JoinPath("/data", ""), "/data");
}

TEST(Wexutils, ShortenPathTable)
{
    auto chars = [](const QString &s) { return int(s.size()); };
    struct Case {
        const char *path;
        int width;
        const char *shortened;
    };
    const Case cases[] = {
        {"/home/u/data/tables/parts.dbf", 100, "/home/u/data/tables/parts.dbf"},
        {"/home/u/data/tables/parts.dbf", 20, "/.../parts.dbf"},
        {"/home/u/data/tables/parts.dbf", 21, "/.../tables/parts.dbf"},
        {"/home/u/data/tables/parts.dbf", 5, "/.../parts.dbf"},
        {"Data/Sub/file", 8, "Data/.../file"},
        {"parts.dbf", 3, ".../parts.dbf"},
        {"C:\\Program Files\\Data\\Tables\\parts.dbf", 25, "C:\\...\\Tables\\parts.dbf"},
        {"C:\\Program Files\\Data\\Tables\\parts.dbf", 5, "C:\\...\\parts.dbf"},
        {"\\\\server\\share\\dir\\file", 22, "\\\\server\\...\\dir\\file"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShortenPath(c.path, chars, c.width), c.shortened) << c.path << " in " << c.width;
    EXPECT_EQ(GetPathRoot("C:\\x"), "C:");
    EXPECT_EQ(GetPathRoot("\\\\server\\share"), "\\\\server");
    EXPECT_EQ(GetPathRoot("/home"), "");
}

TEST(Wexutils, FileNameParts)
{
    const QString f = "/data/a.b.txt";
    EXPECT_EQ(GetFileNamePart(1, f), ".txt");
    EXPECT_EQ(GetFileNamePart(2, f), "a.b.txt");
    EXPECT_EQ(GetFileNamePart(4, f), "/data/");
    EXPECT_EQ(GetFileNamePart(0, f), "a");
    EXPECT_EQ(GetFileNamePart(3, f), "/data/a");
    EXPECT_EQ(GetFileNamePart(1, "/data.d/noext"), "");
    EXPECT_EQ(GetPathDriveType("C:\\x"), 1);
    EXPECT_EQ(GetPathDriveType("\\\\srv\\x"), 4);
    EXPECT_EQ(GetPathDriveType("/x"), 0);
    EXPECT_FALSE(IsDriveReady("A:\\"));
    EXPECT_FALSE(IsDriveReady("1:"));
    EXPECT_TRUE(IsDriveReady("/home"));
}

TEST(Wexutils, Backups)
{
    TempDir dir;
    EXPECT_FALSE(MakeBackupFile(dir.file("missing.dbf"), false));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    QString table = dir.write("parts.dbf", "first");
    EXPECT_EQ(BackupFileName(table), dir.file("parts.~dbf"));
    EXPECT_EQ(BackupFileName(dir.file("noext")), dir.file("noext~"));
    EXPECT_TRUE(MakeBackupFile(table, false));
    EXPECT_EQ(readAll(dir.file("parts.~dbf")), "first");
    dir.write("parts.dbf", "second");
    EXPECT_TRUE(MakeBackupFile(table, false));
    EXPECT_EQ(readAll(dir.file("parts.~dbf")), "second") << "the second run replaces the first backup";
    EXPECT_TRUE(MakeBackupFile(table, true));
    EXPECT_FALSE(QFile::exists(table));
    EXPECT_EQ(readAll(dir.file("parts.~dbf")), "second");

    QString plain = dir.write("plain", "p");
    EXPECT_TRUE(MakeBackupFile(plain, false));
    EXPECT_EQ(readAll(dir.file("plain~")), "p");
}

TEST(Wexutils, CopyFileAttrReadOnly)
{
    TempDir dir;
    QString src = dir.write("s.txt", "abc");
    EXPECT_EQ(CopyFileAttr(src, dir.file("d.txt"), faReadOnly | faArchive), 0);
    EXPECT_EQ(readAll(dir.file("d.txt")), "abc");
    struct stat st;
    ::stat(QFile::encodeName(dir.file("d.txt")).constData(), &st);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(CopyFileAttr(dir.file("none"), dir.file("e.txt"), faArchive), -1);

    // Without read-only in Attr the copy of a read-only file is writable (the backup case).
    EXPECT_EQ(CopyFileAttr(dir.file("d.txt"), dir.file("f.txt"), faArchive), 0);
    ::stat(QFile::encodeName(dir.file("f.txt")).constData(), &st);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    ::chmod(QFile::encodeName(dir.file("d.txt")).constData(), 0644);
}

TEST(Wexutils, StartupFolders)
{
    QString work, exe;
    GetStartupFolders(work, exe, {"/opt/wex/wexdb"}, "/opt/wex");
    EXPECT_EQ(exe, "/opt/wex/");
    EXPECT_EQ(work, exe);
    GetStartupFolders(work, exe, {"wexdb", "/n"}, "/opt/wex");
    EXPECT_EQ(work, QDir::currentPath() + "/");
    GetStartupFolders(work, exe, {"wexdb", "table.dbf", "/N/home/u/Data"}, "/opt/wex");
    EXPECT_EQ(work, "/home/u/Data") << "no upper-casing";
    GetStartupFolders(work, exe, {"wexdb", "-N:/srv/data", "/Nsecond"}, "/opt/wex");
    EXPECT_EQ(work, "/srv/data");

    // An existing folder whose name starts like the switch is an argument, not a switch.
    TempDir dir;
    QDir(dir.path()).mkdir("-Nfolder");
    QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    GetStartupFolders(work, exe, {"wexdb", "-Nfolder"}, "/opt/wex");
    QDir::setCurrent(old);
    EXPECT_EQ(work, "/opt/wex/");
}

TEST(Wexutils, SecondInstanceTellsTheFirst)
{
    TempDir dir;
    SetInstanceLockFolder(dir.path());
    QCoreApplication::setApplicationName("wexutils-instance-test");
    bool messaged = false;
    SetInstanceMessageHandler([&] { messaged = true; });
    EXPECT_FALSE(ActivatePrevInstance(false)) << "the first start runs";
    EXPECT_TRUE(ActivatePrevInstance(true)) << "a second start ends";
    EXPECT_TRUE(QTest::qWaitFor([&] { return messaged; }, 5000));
    ReleaseInstanceSemaphore();
    EXPECT_FALSE(ActivatePrevInstance(false)) << "after release a start runs again";
    ReleaseInstanceSemaphore();
    SetInstanceMessageHandler({});
    SetInstanceLockFolder(QString());
}

TEST(Wexutils, InstanceThatCannotBeReachedDoesNotEndTheStart)
{
    TempDir dir;
    SetInstanceLockFolder(dir.path());
    QCoreApplication::setApplicationName("wexutils-unreachable-test");
    // The lock is held, but nothing listens for the message.
    const QString lockName =
        QDir(dir.path()).filePath(QStringLiteral("wexutils-unreachable-test-%1.lock").arg(::getuid()));
    QLockFile held(lockName);
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_FALSE(ActivatePrevInstance(false)) << "no window of the other instance was found";
    EXPECT_FALSE(QFileInfo::exists(QString(lockName).replace(".lock", ".sock")))
        << "this start holds no lock";
    ReleaseInstanceSemaphore();
    held.unlock();
    SetInstanceLockFolder(QString());
}

TEST(AppCall, ExecAndWaitRunsAProgram)
{
    ExecAbort = true; // left over from an earlier wait: cleared when the program starts
    EXPECT_TRUE(ExecAndWait("/bin/sh", {"-c", "exit 3"}));
    EXPECT_EQ(ExecProcessInfo.ExitCode, 3);
    EXPECT_EQ(ExecProcessInfo.hProcess, 0);
    EXPECT_GT(ExecProcessInfo.dwProcessId, 0);
    EXPECT_FALSE(ExecAbort);
}

TEST(AppCall, ExecAbortEndsTheWait)
{
    QTimer::singleShot(20, [] { ExecAbort = true; });
    EXPECT_TRUE(ExecAndWait("sleep", {"30"}));
    EXPECT_EQ(ExecProcessInfo.hProcess, 0);
    EXPECT_EQ(ExecProcessInfo.ExitCode, -1);
    ASSERT_GT(ExecProcessInfo.dwProcessId, 0);
    EXPECT_EQ(::kill(pid_t(ExecProcessInfo.dwProcessId), 0), 0) << "the program runs on";
    EXPECT_TRUE(testsupport::endAbandonedProgram(ExecProcessInfo.dwProcessId));
}

// The alias editor started from the open-database dialog answers the request for its window;
// a program that shows no window of this system does not.
TEST(AppCall, BringProcessWindowToFrontAsksTheProgram)
{
    const QString editor = QDir(QCoreApplication::applicationDirPath()).filePath("aliasedit");
    if (!QFileInfo(editor).isExecutable())
        GTEST_SKIP() << "aliasedit not built";
    TempDir dir;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start(editor, {"--alias-file", dir.file("aliases.ini")});
    ASSERT_TRUE(run.waitForStarted(10000));
    bool answered = false;
    QElapsedTimer waited;
    waited.start();
    while (!answered && waited.elapsed() < 15000) {
        answered = !BringProcessWindowToFront(run.processId());
        if (!answered)
            QThread::msleep(50);
    }
    EXPECT_TRUE(answered);

    QProcess other;
    other.start("sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted(10000));
    EXPECT_TRUE(BringProcessWindowToFront(other.processId())); // no window found
    other.kill();
    other.waitForFinished(5000);
    run.kill();
    run.waitForFinished(5000);
}

TEST(AppCall, ProgramThatCannotStart)
{
    EXPECT_FALSE(ExecAndWait("/nonexistent/rubrix", {"X.TAB"}));
    EXPECT_EQ(ExecProcessInfo.hProcess, 0);
}

TEST(Wexutils, ClearMenuItemsFreesTheItems)
{
    QMenu menu;
    QPointer<QAction> a = menu.addAction("a");
    QPointer<QMenu> sub = menu.addMenu("sub");
    menu.addAction("b");
    ClearMenuItems(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(sub.isNull());
    EXPECT_GT(GetDPIFactor(), 0.0);
}
