#include "platform/rtl/FileUtils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace rtl;
using testsupport::readAll;

TEST(FileUtils, AtomicWriteKeepsPermissionsAndFollowsLinks)
{
    testsupport::TempDir dir;
    QString path = dir.write("a.txt", "old");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_TRUE(AtomicWriteFile(path, "new"));
    EXPECT_EQ(readAll(path), "new");
    struct stat st;
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    QString link = dir.file("link.txt");
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(AtomicWriteFile(link, "via link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(path), "via link");
    // No temporary files left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST(FileUtils, StreamedWriteWithoutCommitLeavesTheOldFile)
{
    testsupport::TempDir dir;
    QString path = dir.write("b.txt", "keep");
    {
        AtomicFile f(path);
        ASSERT_TRUE(f.Open());
        f.device()->write("half");
    }
    EXPECT_EQ(readAll(path), "keep");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    AtomicFile g(dir.file("none/x"));
    EXPECT_FALSE(g.Open());
    EXPECT_FALSE(g.ErrorString().isEmpty());
}

TEST(FileUtils, AnEmptyFileNameIsRefusedBeforeAnythingIsWritten)
{
    AtomicFile f{QString()};
    EXPECT_FALSE(f.Open());
    EXPECT_EQ(f.device(), nullptr);
    EXPECT_TRUE(f.ErrorString().contains("without a file name")) << f.ErrorString().toStdString();
    QString error;
    EXPECT_FALSE(AtomicWriteFile(QString(), "x", &error));
    EXPECT_TRUE(error.contains("without a file name")) << error.toStdString();
}

TEST(FileUtils, CopyKeepsPermissionsAndTimes)
{
    testsupport::TempDir dir;
    QString src = dir.write("src.dbf", QByteArray(300000, 'x'));
    ::chmod(QFile::encodeName(src).constData(), 0604);
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0);
    QString dst = dir.write("dst.dbf", "old");
    QString error;
    ASSERT_TRUE(CopyFileKeepAttributes(src, dst, &error)) << error.toStdString();
    EXPECT_EQ(readAll(dst), readAll(src));
    struct stat st;
    ::stat(QFile::encodeName(dst).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_FALSE(CopyFileKeepAttributes(dir.file("missing"), dst, &error));
    EXPECT_TRUE(error.contains("missing"));
    EXPECT_EQ(readAll(dst), readAll(src));
}
