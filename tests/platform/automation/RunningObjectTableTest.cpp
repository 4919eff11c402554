#include "AutomationTestEnv.h"

#include "platform/automation/AutomationEnv.h"
#include "platform/automation/RunningObjectTable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace wex::automation;

TEST(AutomationEnv, NamesFollowTheEnvironment)
{
    AutomationTestEnv env;
    EXPECT_EQ(runtimeDir(), env.dir());
    EXPECT_EQ(sharedBlockName(), env.shm());
    qputenv("WEX_CAD_SHM_NAME", "NoSlash");
    EXPECT_EQ(sharedBlockName(), QStringLiteral("/NoSlash"));
}

TEST(RunningObjectTable, RegisterEnumerateRevoke)
{
    AutomationTestEnv env;
    const qint32 a =
        RunningObjectTable::Register(QStringLiteral("/opt/cad/kvrorval"), QStringLiteral("/x/a.sock"));
    const qint32 b =
        RunningObjectTable::Register(QStringLiteral("/opt/cad/kvrtesk"), QStringLiteral("/x/b.sock"));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    QList<RotEntry> list = RunningObjectTable::Enumerate();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].displayName, QStringLiteral("/opt/cad/kvrorval"));
    EXPECT_EQ(list[0].endpoint, QStringLiteral("/x/a.sock"));
    EXPECT_EQ(list[1].displayName, QStringLiteral("/opt/cad/kvrtesk"));
    EXPECT_TRUE(RunningObjectTable::Revoke(a));
    list = RunningObjectTable::Enumerate();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].cookie, b);
}

TEST(RunningObjectTable, EntriesOfEndedProcessesAndDamagedFilesAreIgnored)
{
    AutomationTestEnv env;
    // A process id that cannot run (above the kernel's limit).
    QJsonObject o{{"displayName", "/opt/cad/kvrorval"},
                  {"pid", 2147483000.0},
                  {"endpoint", "/x/dead.sock"},
                  {"cookie", 1},
                  {"registered", 1.0}};
    QFile f(env.dir() + QStringLiteral("/rot-2147483000-1.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(o).toJson());
    f.close();
    QFile g(env.dir() + QStringLiteral("/rot-1-1.json"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("{ not json");
    g.close();
    EXPECT_TRUE(RunningObjectTable::Enumerate().isEmpty());
    EXPECT_EQ(RunningObjectTable::RemoveStale(), 2);
    EXPECT_FALSE(f.exists());
}

TEST(RunningObjectTable, ProcessAlive)
{
    EXPECT_TRUE(processAlive(QCoreApplication::applicationPid()));
    EXPECT_FALSE(processAlive(0));
    EXPECT_FALSE(processAlive(2147483000));
    // Values that do not fit pid_t are never cut to one that does (-1 would be every process).
    EXPECT_FALSE(processAlive(4294967295LL));
    EXPECT_FALSE(processAlive(qint64(1) << 40));
}

TEST(RunningObjectTable, EntryFieldsAreValidatedOneByOne)
{
    const qint64 self = QCoreApplication::applicationPid();
    const QJsonObject good{{"displayName", "/opt/cad/kvrorval"},
                           {"pid", double(self)},
                           {"endpoint", "/x/a.sock"},
                           {"cookie", 3},
                           {"registered", 12345.0}};
    RotEntry e;
    ASSERT_TRUE(RunningObjectTable::ParseEntry(QJsonDocument(good).toJson(), e));
    EXPECT_EQ(e.pid, self);
    EXPECT_EQ(e.cookie, 3);
    EXPECT_EQ(e.registered, 12345);
    EXPECT_EQ(e.endpoint, QStringLiteral("/x/a.sock"));
    const struct {
        const char *field;
        QJsonValue value;
    } bad[] = {
        {"pid", 1e300},          {"pid", 4294967295.0},   {"pid", 1099511627776.0}, {"pid", 0},
        {"pid", -1},             {"pid", 12.5},           {"pid", "123"},           {"pid", QJsonValue()},
        {"cookie", 1e300},       {"cookie", 4294967296.0}, {"cookie", 0},           {"cookie", 1.5},
        {"registered", -1},      {"registered", 1e300},   {"registered", "x"},      {"endpoint", ""},
        {"endpoint", 5},         {"displayName", 5},      {"displayName", QJsonValue()},
        {"started", 1e300},      {"started", -2},         {"started", "1"},
    };
    for (const auto &c : bad) {
        QJsonObject o = good;
        if (c.value.isNull() && c.field != QLatin1String("x"))
            o.remove(QLatin1String(c.field));
        else
            o[QLatin1String(c.field)] = c.value;
        EXPECT_FALSE(RunningObjectTable::ParseEntry(QJsonDocument(o).toJson(), e))
            << c.field << " " << QJsonDocument(o).toJson().constData();
    }
    EXPECT_FALSE(RunningObjectTable::ParseEntry(QByteArray(RunningObjectTable::kMaxEntryBytes + 1, ' '), e));
    EXPECT_FALSE(RunningObjectTable::ParseEntry("[1,2]", e));
}

TEST(RunningObjectTable, EntryWithAnOverlongPidIsStale)
{
    AutomationTestEnv env;
    // 4294967295 used to become kill(-1, 0): alive for ever.
    QFile f(env.dir() + QStringLiteral("/rot-4294967295-1.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"displayName":"/opt/cad/kvrorval","pid":4294967295,"endpoint":"/x/a.sock","cookie":1,"registered":1})");
    f.close();
    EXPECT_TRUE(RunningObjectTable::Enumerate().isEmpty());
    EXPECT_EQ(RunningObjectTable::RemoveStale(), 1);
}

// A child that serves a call and a window socket named after its process id, as a program
// talking to the CAD program does, is killed: the next tidying removes both sockets. Sockets of
// running processes stay, and so does a window socket still served under an id that is no
// process's.
TEST(RunningObjectTable, SocketsOfAKilledProgramAreRemoved)
{
    AutomationTestEnv env;
    const QByteArray dir = QFile::encodeName(env.dir());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain system calls only in the child.
        ::close(ready[0]);
        for (const char *kind : {"app", "wnd"}) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s-%d.sock", dir.constData(), kind,
                          int(::getpid()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
                ::listen(fd, 4) != 0)
                ::_exit(1);
        }
        (void)!::write(ready[1], "R", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    const QString dead = env.dir() + QStringLiteral("/app-%1.sock").arg(child);
    const QString deadWindow = env.dir() + QStringLiteral("/wnd-%1.sock").arg(child);
    ASSERT_TRUE(QFile::exists(dead));
    ASSERT_TRUE(QFile::exists(deadWindow));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    QLocalServer own, window;
    const QString ownPath =
        env.dir() + QStringLiteral("/app-%1.sock").arg(QCoreApplication::applicationPid());
    const QString windowPath = env.dir() + QStringLiteral("/wnd-4242424242.sock");
    ASSERT_TRUE(own.listen(ownPath));
    ASSERT_TRUE(window.listen(windowPath));

    EXPECT_EQ(RunningObjectTable::RemoveStale(), 2);
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_FALSE(QFile::exists(deadWindow));
    EXPECT_TRUE(QFile::exists(ownPath));
    EXPECT_TRUE(QFile::exists(windowPath));
}
