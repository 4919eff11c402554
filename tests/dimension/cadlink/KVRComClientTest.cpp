#include "CadLinkFixture.h"

#include "dimension/cadlink/KVROle.h"
#include "platform/automation/AutomationEnv.h"
#include "platform/automation/IApp.h"
#include "platform/automation/RunningObjectTable.h"
#include "platform/automation/SharedDataBlock.h"
#include "platform/gui/ScreenCursor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace wex::automation;

namespace
{

QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const rtl::Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

void addEntry(quint32 pid, const QString &file)
{
    TSharedDataBlock *b = SharedBlock();
    ASSERT_TRUE(b);
    TProgramInstance &e = b->Instances[b->InstanceCount++];
    std::memset(&e, 0, sizeof e);
    e.ProcessID = pid;
    e.MainWindowHandle = pid + 1000;
    setInstanceFilename(e, file);
}

// A running-object-table entry as a process with that id would have left it.
void writeRotEntry(const QString &displayName, qint64 pid, qint64 registered, qint64 started = -2)
{
    QJsonObject o{{"displayName", displayName},
                  {"pid", double(pid)},
                  {"endpoint", runtimeDir() + "/no-such-endpoint"},
                  {"cookie", 999},
                  {"registered", double(registered)}};
    if (started != -2)
        o["started"] = double(started);
    QFile f(runtimeDir() + QStringLiteral("/rot-%1-999.json").arg(pid));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(o).toJson());
}

} // namespace

TEST_F(CadLinkTest, BindsTheConfiguredRunningServer)
{
    ASSERT_TRUE(sim.start()) << sim.error().toStdString();
    TKVROle client;
    EXPECT_EQ(client.GetActiveProject(), 1);
    EXPECT_EQ(client.GetProgramEnv("SysDir"), sim.serverDir());
}

TEST_F(CadLinkTest, AnEmptyTypeAndAnEmptyProgramTypeChooseOrval)
{
    writeIni("", "");
    ASSERT_TRUE(sim.start({"--interfaces", "ORVAL"}));
    TKVROle client;
    EXPECT_EQ(client.GetPageCount(), 0);
}

TEST_F(CadLinkTest, ProgramTypeStandsInForAnEmptyServerType)
{
    ini.write("DIRIVU.INI", "[SystemData]\r\nProgramOLEServerType=\r\nProgramType=TESK\r\n");
    ASSERT_TRUE(sim.start({"--interfaces", "TESK"}, sim.serverDir() + "kvrtesk"));
    TKVROle client;
    EXPECT_EQ(client.GetActiveProject(), 1);
}

TEST_F(CadLinkTest, WexcadIsPreferredWhenItExistsInTheServerFolder)
{
    QFile exe(sim.serverDir() + "wexcad");
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    ASSERT_TRUE(sim.start({}, sim.serverDir() + "wexcad"));
    TKVROle client;
    EXPECT_EQ(client.GetActiveProject(), 1);
}

TEST_F(CadLinkTest, ServerFileFromTheSettingsAsksForTheInterfaceOfTheType)
{
    writeIni("TESK", "mycad");
    ASSERT_TRUE(sim.start({"--interfaces", "ORVAL"}, sim.serverDir() + "mycad"));
    // The server offers only the ORVAL interface, so TESK cannot be bound.
    EXPECT_EQ(messageOf([] { TKVROle c; }),
              "Error connecting to Kanvaro COM server: " + sim.serverDir() + "mycad");
    sim.stop();
    ASSERT_TRUE(sim.start({"--interfaces", "TESK"}, sim.serverDir() + "mycad"));
    TKVROle client;
    EXPECT_EQ(client.GetActiveProject(), 1);
}

TEST_F(CadLinkTest, UnknownOrLowerCaseTypeIsTheWrongServer)
{
    for (const char *type : {"orval", "ACAD"}) {
        writeIni(type, "");
        EXPECT_EQ(messageOf([] { TKVROle c; }), QStringLiteral("Wrong Kanvaro COM server")) << type;
    }
}

TEST_F(CadLinkTest, NoServerEndsAfterTwentyFiveTriesWithNotRunning)
{
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(messageOf([] { TKVROle c; }),
              "Kanvaro COM server is not running\r" + sim.serverDir() + "kvrorval");
    EXPECT_GE(t.elapsed(), 25 * 5);
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(CadLinkTest, ServerPathWithoutTrailingSlashRunsIntoTheFileName)
{
    const QString folder = QDir::cleanPath(sim.serverDir());
    useArgs({"/N" + ini.path(), "/serverpath" + folder});
    EXPECT_EQ(messageOf([] { TKVROle c; }), "Kanvaro COM server is not running\r" + folder + "kvrorval");
}

TEST_F(CadLinkTest, DamagedBlockCountsAsNoServer)
{
    ASSERT_TRUE(sim.start());
    SharedBlock()->InstanceCount = 4000;
    EXPECT_EQ(messageOf([] { TKVROle c; }),
              "Kanvaro COM server is not running\r" + sim.serverDir() + "kvrorval");
    EXPECT_EQ(messageOf([] { SharedData()->GetInstance(20); }), QStringLiteral("Index out of range"));
}

TEST_F(CadLinkTest, StaleEntryOfAnEndedServerCannotBeBound)
{
    ASSERT_TRUE(sim.start());
    sim.kill();
    EXPECT_EQ(SharedData()->InstanceCount(), 1);
    EXPECT_EQ(messageOf([] { TKVROle c; }),
              "Error connecting to Kanvaro COM server: " + sim.serverDir() + "kvrorval");
}

TEST_F(CadLinkTest, RunningObjectSearchEndsWithTheDefaultCursor)
{
    ASSERT_TRUE(sim.start());
    {
        wex::gui::ScopedCursor outer(Qt::BusyCursor);
        IAppRef obj;
        FindRunningObject(sim.serverDir() + "kvrorval", IID_OrvalApp, obj);
        EXPECT_TRUE(obj);
        EXPECT_EQ(wex::gui::currentCursorShape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Discovery gives back the cursor it found.
    TKVROle client;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(CadLinkTest, MissingRegistrationIsRequestedFromTheWindow)
{
    ASSERT_TRUE(sim.start({"--no-register"}));
    TKVROle client;
    EXPECT_EQ(client.GetActiveProject(), 1);
}

TEST_F(CadLinkTest, NegativeAnswerToTheRegisterRequestRaisesTheSystemError)
{
    ASSERT_TRUE(sim.start({"--no-register", "--register-reply", QString::number(E_FAIL)}));
    try {
        TKVROle client;
        FAIL() << "bound";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.ErrorCode(), E_FAIL);
        EXPECT_EQ(e.Message(), SysErrorMessage(E_FAIL));
    }
}

TEST_F(CadLinkTest, TableEntriesMatchRegardlessOfCaseAndAreRemovedInPlace)
{
    addEntry(101, "/opt/CAD/KVRORVAL");
    addEntry(102, "/opt/cad/kvrtesk");
    addEntry(101, "/opt/cad/other");
    EXPECT_EQ(TKVRSharedData::FindProgram("/opt/cad/kvrorval").ProcessID, 101u);
    EXPECT_EQ(TKVRSharedData::FindProgram("/OPT/CAD/KVRTESK").ProcessID, 102u);
    EXPECT_EQ(TKVRSharedData::FindProgram("/opt/cad/none").ProcessID, 0u);

    SharedData()->RemoveProcessInstances(102);
    EXPECT_EQ(SharedData()->InstanceCount(), 2);
    EXPECT_EQ(instanceFilename(SharedData()->GetInstance(1)), QStringLiteral("/opt/cad/other"));
    const TProgramInstance &third = SharedBlock()->Instances[2];
    const auto *bytes = reinterpret_cast<const unsigned char *>(&third);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof third, [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(messageOf([] { SharedData()->GetInstance(2); }), QStringLiteral("Index out of range"));
    EXPECT_EQ(messageOf([] { SharedData()->GetInstance(-1); }), QStringLiteral("Index out of range"));

    SharedData()->RemoveProcessInstances(101);
    EXPECT_EQ(SharedData()->InstanceCount(), 0);
}

TEST_F(CadLinkTest, OnlyTheSearchKeyIsCutTo255Characters)
{
    // An entry named relative to a deep current folder expands past 255 characters; the key
    // of the same long path is cut (its last character dropped), so the two never match.
    testsupport::TempDir deep;
    QString folder = deep.path();
    while (folder.size() < 300)
        folder += "/abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    addEntry(101, "kvrorval");
    const quint32 found = TKVRSharedData::FindProgram(folder + "/kvrorval").ProcessID;
    QDir::setCurrent(previous);
    EXPECT_EQ(found, 0u);
    // A path of 256 characters is cut to its first 255, which an entry of those can match.
    const QString p255 = "/" + QString(254, QLatin1Char('k'));
    addEntry(102, p255);
    EXPECT_EQ(TKVRSharedData::FindProgram(p255 + "x").ProcessID, 102u);
}

TEST_F(CadLinkTest, KillServersEmptiesTheTableEvenWhenDamaged)
{
    addEntry(101, "/a");
    addEntry(102, "/b");
    KillServers();
    EXPECT_EQ(SharedData()->InstanceCount(), 0);
    SharedBlock()->InstanceCount = -3;
    KillServers();
    EXPECT_EQ(SharedBlock()->InstanceCount, 0);
}

TEST_F(CadLinkTest, KillServersSwitchAtStartEmptiesTheTable)
{
    ASSERT_TRUE(sim.start());
    EXPECT_FALSE(ComClientInitialization({"/killservers1"}));
    EXPECT_EQ(SharedData()->InstanceCount(), 1);
    EXPECT_TRUE(ComClientInitialization({"/KILLSERVERS"}));
    EXPECT_EQ(SharedData()->InstanceCount(), 0);
    EXPECT_TRUE(sim.running()); // the CAD program itself is not told
}

TEST_F(CadLinkTest, ProgramEndRemovesOnlyOwnEntries)
{
    addEntry(quint32(QCoreApplication::applicationPid()), "/own");
    // another program that runs (the block of a session without one is removed at the end)
    addEntry(quint32(::getppid()), "/other");
    FinalizeComClient();
    EXPECT_EQ(SharedData()->InstanceCount(), 1);
    EXPECT_EQ(instanceFilename(SharedData()->GetInstance(0)), QStringLiteral("/other"));
}

TEST(ComClientSwitches, DataDirAndSwitchValues)
{
    SetComClientModulePath("/opt/torvelin/torvelin");
    struct Case {
        QStringList args;
        QString dataDir;
    };
    const QList<Case> cases{
        {{}, "/opt/torvelin/"},         {{"/N"}, QDir::currentPath() + "/"}, {{"/n:/srv/cad"}, "/srv/cad/"},
        {{"-N/srv/cad/"}, "/srv/cad/"}, {{"x", "/nx/data"}, "x/data/"},
    };
    for (const Case &c : cases) {
        SetComClientArguments(c.args);
        EXPECT_EQ(GetDataDirSwitch(), c.dataDir) << c.args.join(' ').toStdString();
    }
    SetComClientArguments({"/serverpath:/srv/cad/"});
    EXPECT_EQ(GetSwitchValue("/SERVERPATH"), QStringLiteral("/srv/cad/"));
    SetComClientArguments({"/SERVERPATH/srv/cad"});
    EXPECT_EQ(GetSwitchValue("/SERVERPATH"), QStringLiteral("/srv/cad"));
    SetComClientArguments({"/other"});
    EXPECT_EQ(GetSwitchValue("/SERVERPATH"), QString());
    // An argument naming an existing folder is no switch.
    SetComClientArguments({QDir::tempPath()});
    EXPECT_EQ(GetSwitchValue(QDir::tempPath().left(2)), QString());
    ResetComClientArguments();
    SetComClientModulePath(QString());

    EXPECT_TRUE(KillServersSwitchGiven({"/KillServers"}));
    EXPECT_TRUE(KillServersSwitchGiven({"x", "/killservers"}));
    EXPECT_FALSE(KillServersSwitchGiven({"/killservers1"}));
    EXPECT_FALSE(KillServersSwitchGiven({"killservers"}));
}

TEST_F(CadLinkTest, ATableCutByAnotherProgramReadsAsEmptyWithoutFaulting)
{
    addEntry(101, "/a/server");
    addEntry(102, "/b/server");
    ASSERT_EQ(SharedData()->InstanceCount(), 2);
    // Someone shrinks the object under our mapping: reading the mapped view would raise SIGBUS.
    const int fd = ::shm_open(sharedBlockName().toLocal8Bit().constData(), O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4), 0);
    ::close(fd);
    EXPECT_EQ(SharedData()->InstanceCount(), 2); // the count lies in the first four bytes
    EXPECT_EQ(TKVRSharedData::FindProgram(QStringLiteral("/b/server")).ProcessID, 0u);
    EXPECT_EQ(SharedData()->GetInstance(1).ProcessID, 0u);
    SharedData()->RemoveProcessInstances(101);
    KillServers();
    EXPECT_EQ(SharedData()->InstanceCount(), 0);
}

TEST_F(CadLinkTest, EntryLeftUnderAReusedProcessIdDoesNotHideTheServer)
{
    // This test process stands for a program that was given the id of an ended CAD server: its
    // entry comes first, and nothing answers at its endpoint.
    writeRotEntry(sim.serverDir() + "kvrorval", QCoreApplication::applicationPid(), 1);
    ASSERT_TRUE(sim.start());
    ASSERT_EQ(RunningObjectTable::Enumerate().size(), 2);
    TKVROle client;
    EXPECT_EQ(client.GetActiveProject(), 1);
}

// Entries of ended processes do not pile up: the programs remove them when they look for a
// server and when a server registers.
TEST_F(CadLinkTest, StaleEntriesAreRemovedByDiscoveryAndByRegistration)
{
    const QString stale = runtimeDir() + QStringLiteral("/rot-2147483000-999.json");
    const struct {
        const char *by;
        std::function<void()> run;
    } cases[] = {
        {"discovery",
         [] {
             IAppRef obj;
             FindRunningObject(QStringLiteral("/nowhere/kvrorval"), IID_OrvalApp, obj, 200);
             EXPECT_FALSE(obj);
         }},
        {"a server's registration", [this] { ASSERT_TRUE(sim.start()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.by);
        writeRotEntry(QStringLiteral("/gone/kvrorval"), 2147483000, 1); // an id that cannot run
        ASSERT_TRUE(QFile::exists(stale));
        c.run();
        EXPECT_FALSE(QFile::exists(stale));
    }
}

TEST_F(CadLinkTest, EntryOfAProcessStartedLaterIsNotListed)
{
    const qint64 pid = QCoreApplication::applicationPid();
    ASSERT_GT(processStartTime(pid), 0);
    writeRotEntry("X", pid, 1, processStartTime(pid) + 1);
    EXPECT_TRUE(RunningObjectTable::Enumerate().isEmpty());
    writeRotEntry("X", pid, 1, processStartTime(pid));
    EXPECT_EQ(RunningObjectTable::Enumerate().size(), 1);
    // a server's own registration records its start
    ASSERT_TRUE(sim.start());
    bool seen = false;
    for (const RotEntry &e : RunningObjectTable::Enumerate())
        if (e.pid == sim.pid()) {
            seen = true;
            EXPECT_EQ(e.started, processStartTime(sim.pid()));
        }
    EXPECT_TRUE(seen);
}

TEST_F(CadLinkTest, ListedServerThatDoesNotAnswerEndsDiscoveryInSeconds)
{
    ASSERT_TRUE(sim.start());
    ASSERT_EQ(::kill(pid_t(sim.pid()), SIGSTOP), 0);
    QElapsedTimer t;
    t.start();
    const QString message = messageOf([] { TKVROle c; });
    const qint64 elapsed = t.elapsed();
    ::kill(pid_t(sim.pid()), SIGCONT);
    EXPECT_EQ(message, "Error connecting to Kanvaro COM server: " + sim.serverDir() + "kvrorval");
    // the planned pauses, a second for the look-ups and one call timeout (5 s)
    EXPECT_LT(elapsed, 25 * 5 + 1000 + 5000 + 1500);
}
