// The backup rule and the table routines of Rubrix.
#include "menuwizard/RubrixUtils.h"
#include "RubrixTestSupport.h"
#include "platform/bde/Table.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace rubrix;
using testsupport::TempDir;

TEST(RubrixBackup, NameFollowsTheTildeRule)
{
    // A tilde and the first two letters of the extension replace the extension: DBF becomes ~DB,
    // and a single B becomes ~B. A name without an extension gets the tilde at its end. A dot in a
    // folder name such as x.y does not count as the start of an extension.
    const std::pair<QString, QString> cases[] = {
        {"/d/KOMP.DBF", "/d/KOMP.~DB"}, {"/d/KOMP.MDX", "/d/KOMP.~MD"}, {"/d/komp.dbf", "/d/komp.~db"},
        {"/d/KOMP", "/d/KOMP~"},        {"/d/A.B", "/d/A.~B"},          {"/d/x.y/KOMP.DBF", "/d/x.y/KOMP.~DB"},
        {"/d/x.y/KOMP", "/d/x.y/KOMP~"},
    };
    for (const auto &[file, backup] : cases)
        EXPECT_EQ(BackupFileName(file), backup) << file.toStdString();
}

TEST(RubrixBackup, ReplacesAnOlderBackupAndCopiesOrMoves)
{
    TempDir dir;
    const QString file = dir.write("KOMP.DBF", "new data");
    // The older backup is longer than the new data, so bytes left over from it would show in the
    // comparison.
    dir.write("KOMP.~DB", "an older backup that is longer");
    EXPECT_TRUE(MakeBackupFile(file, false));
    EXPECT_EQ(testsupport::readAll(dir.file("KOMP.~DB")), QByteArray("new data"));
    EXPECT_TRUE(QFile::exists(file));

    dir.write("KOMP.~DB", "older");
    // With true the file is moved: the backup gets its data and the original is gone.
    EXPECT_TRUE(MakeBackupFile(file, true));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(testsupport::readAll(dir.file("KOMP.~DB")), QByteArray("new data"));
}

TEST(RubrixBackup, FailsForMissingEmptyOrBlockedFiles)
{
    TempDir dir;
    EXPECT_FALSE(MakeBackupFile(dir.file("NONE.DBF"), false));
    // a copy of no bytes is no backup
    const QString empty = dir.write("EMPTY.DBF", QByteArray());
    EXPECT_FALSE(MakeBackupFile(empty, false));
    // a folder in the backup's place is left alone
    const QString file = dir.write("KOMP.DBF", "data");
    ASSERT_TRUE(QDir(dir.path()).mkdir("KOMP.~DB"));
    EXPECT_FALSE(MakeBackupFile(file, false));
    EXPECT_FALSE(MakeBackupFile(file, true));
    EXPECT_TRUE(QFileInfo(dir.file("KOMP.~DB")).isDir());
    // Even the call that asked for a move leaves the original and its data in place when the
    // backup cannot be made.
    EXPECT_EQ(testsupport::readAll(file), QByteArray("data"));
}

TEST(RubrixTables, ShowDeletedShowsSoftDeletedRecords)
{
    TempDir dir;
    // Three records are written and B is then deleted, so a count gives 2 without the deleted ones
    // and 3 with them.
    const QString path = rubrixtest::makeDataTable(
        dir, "DATA.DBF", "KEY", {{"A", "one"}, {"B", "two", true}, {"C", "three"}});
    bde::TTable t;
    t.SetTableName(path);
    t.Open();
    EXPECT_EQ(t.ExactRecordCount(), 2);
    SetShowDeleted(t, true);
    EXPECT_EQ(t.ExactRecordCount(), 3);
    SetShowDeleted(t, false);
    EXPECT_EQ(t.ExactRecordCount(), 2);
    // Whatever the routine does to the controls while switching, it has to hand the table back
    // with them enabled.
    EXPECT_FALSE(t.ControlsDisabled());
}

TEST(RubrixTables, OpenTableSafeOpensReadOnlyFilesReadOnly)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the super-user";
    TempDir dir;
    const QString path = rubrixtest::makeDataTable(dir, "DATA.DBF", "KEY", {{"A", "one"}});
    bde::TTable writable;
    writable.SetTableName(path);
    // The result tells how the table was opened: false for the normal way, true when it had to be
    // read-only.
    EXPECT_FALSE(OpenTableSafe(writable));
    // Closed before the permissions change, so that the second table opens the file afresh under
    // the new ones.
    writable.Close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    bde::TTable t;
    t.SetTableName(path);
    EXPECT_TRUE(OpenTableSafe(t));
    EXPECT_TRUE(t.Active());
    EXPECT_FALSE(t.CanModify());
}
