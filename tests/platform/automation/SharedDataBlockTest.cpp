#include "AutomationTestEnv.h"

#include "platform/automation/AutomationEnv.h"
#include "platform/automation/SharedDataBlock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wex::automation;

TEST(SharedDataBlock, LayoutMatchesTheFixedOffsets)
{
    EXPECT_EQ(sizeof(TSharedDataBlock), 4024u);
    EXPECT_EQ(sizeof(TProgramInstance), 268u);
    EXPECT_EQ(offsetof(TSharedDataBlock, Instances), 4u);
    EXPECT_EQ(offsetof(TProgramInstance, MainWindowHandle), 4u);
    EXPECT_EQ(offsetof(TProgramInstance, Filename), 8u);
    EXPECT_EQ(offsetof(TProgramInstance, Reserved), 264u);
}

TEST(SharedDataBlock, NewBlockIsZeroAndSharedBetweenMappings)
{
    AutomationTestEnv env;
    SharedMemoryMapping a;
    ASSERT_TRUE(a.open()) << a.errorString().toStdString();
    EXPECT_TRUE(a.created());
    const auto *bytes = reinterpret_cast<const unsigned char *>(a.block());
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(TSharedDataBlock), [](unsigned char c) { return c == 0; }));

    a.block()->InstanceCount = 1;
    a.block()->Instances[0].ProcessID = 4711;
    setInstanceFilename(a.block()->Instances[0], QStringLiteral("/opt/cad/kvrorval"));

    SharedMemoryMapping b;
    ASSERT_TRUE(b.open());
    EXPECT_FALSE(b.created());
    EXPECT_EQ(b.block()->InstanceCount, 1);
    EXPECT_EQ(b.block()->Instances[0].ProcessID, 4711u);
    EXPECT_EQ(instanceFilename(b.block()->Instances[0]), QStringLiteral("/opt/cad/kvrorval"));
    EXPECT_EQ(b.block()->Instances[0].Filename[0], 17);
}

TEST(SharedDataBlock, FileNameIsLengthPrefixedAnsiAndCutAt255)
{
    TProgramInstance e{};
    setInstanceFilename(e, QStringLiteral("/home/søren/cad"));
    EXPECT_EQ(e.Filename[0], 15);
    EXPECT_EQ(e.Filename[1 + 7], 0xF8); // ø in the ANSI page
    EXPECT_EQ(instanceFilename(e), QStringLiteral("/home/søren/cad"));
    setInstanceFilename(e, QString(300, QLatin1Char('x')));
    EXPECT_EQ(e.Filename[0], 255);
    EXPECT_EQ(instanceFilename(e).size(), 255);
}

TEST(SharedDataBlock, DamagedCountReadsAsNoEntries)
{
    TSharedDataBlock b{};
    for (int count : {0, 7, 15}) {
        b.InstanceCount = count;
        EXPECT_EQ(validInstanceCount(b), count);
    }
    for (int count : {-1, 16, 100000, INT32_MIN}) {
        b.InstanceCount = count;
        EXPECT_EQ(validInstanceCount(b), 0) << count;
    }
}

TEST(SharedDataBlock, ShortBlockIsExtendedSoThatReadingNeverFaults)
{
    AutomationTestEnv env;
    const QByteArray name = env.shm().toLocal8Bit();
    const int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100), 0);
    ::close(fd);
    SharedMemoryMapping m;
    ASSERT_TRUE(m.open());
    EXPECT_FALSE(m.created());
    EXPECT_EQ(m.block()->Instances[14].Reserved, 0u); // last bytes are readable
}

TEST(SharedDataBlock, BlockCutAfterMappingIsReadAsZerosAndWrittenWhole)
{
    AutomationTestEnv env;
    SharedMemoryMapping m;
    ASSERT_TRUE(m.open());
    TSharedDataBlock b{};
    b.InstanceCount = 2;
    b.Instances[1].ProcessID = 77;
    b.Instances[14].Reserved = 5;
    ASSERT_TRUE(m.write(b));
    // Another program cuts the object while it is mapped: touching the view would fault.
    const QByteArray name = env.shm().toLocal8Bit();
    const int fd = ::shm_open(name.constData(), O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 10), 0);
    TSharedDataBlock copy;
    ASSERT_TRUE(m.read(copy));
    EXPECT_EQ(copy.InstanceCount, 2);
    EXPECT_EQ(copy.Instances[1].ProcessID, 0u);
    EXPECT_EQ(copy.Instances[14].Reserved, 0u);
    // Writing it back restores the whole length.
    copy.Instances[14].Reserved = 9;
    ASSERT_TRUE(m.write(copy));
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, off_t(sizeof(TSharedDataBlock)));
    ::close(fd);
    ASSERT_TRUE(m.read(copy));
    EXPECT_EQ(copy.Instances[14].Reserved, 9u);
}

// ---------------------------------------------------------------- one block per session

namespace
{

bool blockExists(const QString &name)
{
    const int fd = ::shm_open(name.toLocal8Bit().constData(), O_RDWR, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A child process that runs f and reports by exit status: 0 when f gave an empty text, else
// the text is written to the pipe.
QString inChild(const std::function<QString()> &f)
{
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return QStringLiteral("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        const QByteArray text = f().toUtf8();
        [[maybe_unused]] ssize_t n = ::write(pipefd[1], text.constData(), size_t(text.size()));
        ::_exit(text.isEmpty() ? 0 : 1);
    }
    ::close(pipefd[1]);
    QByteArray text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
        text.append(buf, n);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return QStringLiteral("the child ended abnormally");
    return QString::fromUtf8(text);
}

// The id of a process that has ended.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

constexpr uid_t kNobody = 65534;

} // namespace

// The block's name is machine-wide: without a name set, each user and each session's runtime
// folder (where its running-object table is) has a name of its own.
TEST(SharedBlockName, EachUserSessionHasABlockOfItsOwn)
{
    AutomationTestEnv env;
    qunsetenv("WEX_CAD_SHM_NAME");
    QTemporaryDir a, b;
    qputenv("WEX_CAD_RUNTIME_DIR", QFile::encodeName(a.path()));
    const QString first = sharedBlockName();
    EXPECT_EQ(sharedBlockName(), first) << "the name stays the same within a session";
    qputenv("WEX_CAD_RUNTIME_DIR", QFile::encodeName(b.path()));
    const QString second = sharedBlockName();
    EXPECT_NE(first, second);
    for (const QString &name : {first, second}) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("/KanvaroOLESharedDataBlock.%1.").arg(::geteuid())))
            << name.toStdString();
        EXPECT_FALSE(name.mid(1).contains(QLatin1Char('/'))) << name.toStdString();
    }
}

// As root: another user's CAD program lists itself in its own block while this user's block,
// readable by its owner only, exists; a block of another user found under one's own name is
// refused rather than read.
TEST(SharedBlockName, AnotherUserOfTheMachineHasABlockOfTheirOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    AutomationTestEnv env;
    qunsetenv("WEX_CAD_SHM_NAME");
    QTemporaryDir mine, theirs;
    ASSERT_EQ(::chown(QFile::encodeName(theirs.path()).constData(), kNobody, kNobody), 0);
    qputenv("WEX_CAD_RUNTIME_DIR", QFile::encodeName(mine.path()));
    SharedMemoryMapping own;
    ASSERT_TRUE(own.open()) << own.errorString().toStdString();
    const QString ownName = sharedBlockName();
    TSharedDataBlock b{};
    b.InstanceCount = 1;
    b.Instances[0].ProcessID = quint32(::getpid());
    ASSERT_TRUE(own.write(b));

    const QString error = inChild([&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            return QStringLiteral("cannot become nobody");
        qputenv("WEX_CAD_RUNTIME_DIR", QFile::encodeName(theirs.path()));
        const QString name = sharedBlockName();
        SharedMemoryMapping m;
        if (!m.open())
            return QStringLiteral("the second user cannot open the table: ") + m.errorString();
        if (name == ownName)
            return QStringLiteral("both users have the block ") + name;
        TSharedDataBlock mine{};
        if (!m.read(mine) || mine.InstanceCount != 0)
            return QStringLiteral("the second user's table is not their own");
        mine.InstanceCount = 1;
        mine.Instances[0].ProcessID = quint32(::getpid());
        if (!m.write(mine))
            return QStringLiteral("the second user cannot list a program");
        // ended: the entry goes, and with it the block
        if (!m.write(TSharedDataBlock{}))
            return QStringLiteral("the second user cannot write the table");
        m.close();
        if (blockExists(name))
            return QStringLiteral("the second user's block stays after its last holder ended");
        // a block made by another user under this user's name, open to everyone
        SharedMemoryMapping squatted;
        if (squatted.open(ownName))
            return QStringLiteral("the first user's block was opened by the second user");
        return QString();
    });
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    TSharedDataBlock after;
    ASSERT_TRUE(own.read(after));
    EXPECT_EQ(after.InstanceCount, 1);
    EXPECT_EQ(after.Instances[0].ProcessID, quint32(::getpid()));
    {
        const int fd = ::shm_open(ownName.toLocal8Bit().constData(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fchmod(fd, 0666), 0);
        ::close(fd);
    }
    const QString squat = inChild([&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            return QStringLiteral("cannot become nobody");
        SharedMemoryMapping m;
        if (m.open(ownName))
            return QStringLiteral("another user's block, open to all, was taken for one's own");
        return m.errorString().contains(QStringLiteral("another user")) ? QString() : m.errorString();
    });
    EXPECT_TRUE(squat.isEmpty()) << squat.toStdString();
    own.close();
    SharedMemoryMapping::unlink(ownName);
}

// A named block outlives its holders: the last one to close it removes it, unless it lists a
// program that still runs.
TEST(SharedDataBlock, TheLastHolderRemovesTheBlockOnceNoListedProgramRuns)
{
    AutomationTestEnv env;
    SharedMemoryMapping a, b;
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    TSharedDataBlock d{};
    d.InstanceCount = 1;
    d.Instances[0].ProcessID = quint32(endedProcess());
    ASSERT_TRUE(a.write(d));
    a.close();
    EXPECT_TRUE(blockExists(env.shm())) << "another holder still has it";
    b.close();
    EXPECT_FALSE(blockExists(env.shm())) << "the last holder left it behind";

    // a listed program that runs keeps it (it need not hold the block itself)
    ASSERT_TRUE(a.open());
    EXPECT_TRUE(a.created());
    d.Instances[0].ProcessID = quint32(::getppid());
    ASSERT_TRUE(a.write(d));
    a.close();
    EXPECT_TRUE(blockExists(env.shm()));
    ASSERT_TRUE(a.open());
    EXPECT_FALSE(a.created());
    TSharedDataBlock kept;
    ASSERT_TRUE(a.read(kept));
    EXPECT_EQ(kept.Instances[0].ProcessID, quint32(::getppid()));
    a.close();
}

// A program killed while it held the block and was listed in it: the next one of the session
// takes the block over (it is not made anew), and the block goes when that one lets it go.
TEST(SharedDataBlock, ABlockLeftByAKilledProgramIsTakenOverThenRemoved)
{
    AutomationTestEnv env;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        SharedMemoryMapping m;
        if (m.open()) {
            TSharedDataBlock d{};
            d.InstanceCount = 1;
            d.Instances[0].ProcessID = quint32(::getpid());
            m.write(d);
        }
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(blockExists(env.shm()));

    SharedMemoryMapping m;
    ASSERT_TRUE(m.open()) << m.errorString().toStdString();
    EXPECT_FALSE(m.created());
    TSharedDataBlock left;
    ASSERT_TRUE(m.read(left));
    EXPECT_EQ(left.Instances[0].ProcessID, quint32(child));
    EXPECT_FALSE(processAlive(left.Instances[0].ProcessID));
    m.close();
    EXPECT_FALSE(blockExists(env.shm()));
}
