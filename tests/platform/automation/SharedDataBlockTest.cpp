#include "AutomationTestEnv.h"

#include "platform/automation/SharedDataBlock.h"

#include <gtest/gtest.h>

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
