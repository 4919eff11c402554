// A delete, a search and a post on a shared Paradox table go to the record the user is on,
// wherever other users' writes moved it, or are refused with what happened: never to the record
// that has its number now. Two processes, each step held until the other has acted.
#include "SharedPeople.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/db/DataSource.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

using namespace bde;
using namespace db;
using testsupport::OtherUser;
using testsupport::TempDir;

using sharedpeople::attempt;
using sharedpeople::fileRecords;
using sharedpeople::makePeople;
using sharedpeople::Other;
using sharedpeople::otherStep;
using sharedpeople::PlacePause;
using sharedpeople::RecordReadPause;
using sharedpeople::Refusal;
using sharedpeople::RereadPause;
using sharedpeople::SearchPause;
using sharedpeople::ShowPause;
using sharedpeople::UserA;
using sharedpeople::WritePause;

namespace
{

struct DeleteCase {
    const char *name;
    bool keyed;
    bool window;
    Other other;
    int code;               // A's first Delete: 0 done, else the refusal
    const char *afterFirst; // the file after A's first Delete
};
void PrintTo(const DeleteCase &c, std::ostream *os)
{
    *os << c.name;
}

class DeleteWhileOtherUserWrites : public ::testing::TestWithParam<DeleteCase>
{
};

} // namespace

// A stands on Bob; B writes; A presses Delete. Bob goes, or the delete is refused with what
// happened and A is shown the record as it is now: a second Delete takes out the record A then
// sees, and nothing else.
TEST_P(DeleteWhileOtherUserWrites, TakesOutTheRecordTheUserIsOnOrIsRefused)
{
    const DeleteCase c = GetParam();
    TempDir dir;
    const QString path = makePeople(dir, c.keyed);
    OtherUser b([&](int) { return otherStep(path, c.other); });

    UserA a(dir, c.window);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
    ASSERT_EQ(a.name(), "Bob");
    ASSERT_EQ(b.run(1).toStdString(), "");

    const Refusal first = attempt([&] { a.t.Delete(); });
    EXPECT_EQ(first.code, c.code) << first.message.toStdString();
    EXPECT_EQ(fileRecords(path), c.afterFirst);
    if (c.code == 0)
        return;
    if (c.code == dbierr::RECNOTFOUND)
        EXPECT_TRUE(first.message.startsWith(QStringLiteral("Record/Key deleted."))) << first.message.toStdString();
    if (c.other == Other::ChangesIt && c.keyed) {
        // shown as it is now (found by its key): the user sees what a second Delete takes out
        EXPECT_EQ(a.id(), 20);
        EXPECT_EQ(a.name(), "Bobby");
    }
    // pressed again: the record shown goes, and only it
    const int shown = a.id();
    ASSERT_NE(shown, 0);
    const Refusal second = attempt([&] { a.t.Delete(); });
    EXPECT_EQ(second.code, 0) << second.message.toStdString();
    a.t.Close();
    const std::string after = fileRecords(path);
    EXPECT_EQ(after.find(std::to_string(shown) + ' '), std::string::npos) << after << " (shown " << shown << ")";
    std::string want = c.afterFirst;
    // the file as after the first, the shown record taken out
    QStringList rest = QString::fromStdString(want).split(QStringLiteral(", "));
    rest.removeIf([&](const QString &r) { return r.startsWith(QString::number(shown) + u' '); });
    EXPECT_EQ(after, rest.join(QStringLiteral(", ")).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, DeleteWhileOtherUserWrites,
    ::testing::Values(
        DeleteCase{"KeyedAppendBefore", true, false, Other::AppendsBefore, 0, "5 Abe Kiel, 10 Ann Oslo, 30 Cid Bonn"},
        DeleteCase{"KeyedAppendBeforeInGrid", true, true, Other::AppendsBefore, 0,
                   "5 Abe Kiel, 10 Ann Oslo, 30 Cid Bonn"},
        DeleteCase{"KeyedDeleteBefore", true, false, Other::DeletesBefore, 0, "30 Cid Bonn"},
        DeleteCase{"KeyedChangeIt", true, false, Other::ChangesIt, dbierr::RECCHANGED,
                   "10 Ann Oslo, 20 Bobby Rome, 30 Cid Bonn"},
        DeleteCase{"KeyedDeleteIt", true, false, Other::DeletesIt, dbierr::RECNOTFOUND, "10 Ann Oslo, 30 Cid Bonn"},
        DeleteCase{"KeyedDeleteItInGrid", true, true, Other::DeletesIt, dbierr::RECNOTFOUND,
                   "10 Ann Oslo, 30 Cid Bonn"},
        DeleteCase{"NoKeyAppend", false, false, Other::AppendsBefore, 0, "10 Ann Oslo, 30 Cid Bonn, 5 Abe Kiel"},
        DeleteCase{"NoKeyDeleteBefore", false, false, Other::DeletesBefore, 0, "30 Cid Bonn"},
        DeleteCase{"NoKeyDeleteBeforeInGrid", false, true, Other::DeletesBefore, 0, "30 Cid Bonn"},
        DeleteCase{"NoKeyChangeIt", false, false, Other::ChangesIt, dbierr::RECNOTFOUND,
                   "10 Ann Oslo, 20 Bobby Rome, 30 Cid Bonn"},
        DeleteCase{"NoKeyDeleteIt", false, false, Other::DeletesIt, dbierr::RECNOTFOUND, "10 Ann Oslo, 30 Cid Bonn"},
        DeleteCase{"NoKeyDeleteItAndAppend", false, false, Other::DeletesItAndAppends, dbierr::RECNOTFOUND,
                   "10 Ann Oslo, 30 Cid Bonn, 40 Dan Gent"},
        DeleteCase{"NoKeyDeleteItAndAppendInGrid", false, true, Other::DeletesItAndAppends, dbierr::RECNOTFOUND,
                   "10 Ann Oslo, 30 Cid Bonn, 40 Dan Gent"}),
    [](const ::testing::TestParamInfo<DeleteCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- a post after the record moved
// A edits Bob; B writes elsewhere, which moves Bob's number (or takes Bob out); A posts. A
// record nobody else changed is written wherever it went; one that went is refused, and the
// record that took its place keeps its bytes.

namespace
{

struct PostCase {
    const char *name;
    bool keyed;
    bool window;
    Other other;
    int code;
    const char *after;
};
void PrintTo(const PostCase &c, std::ostream *os)
{
    *os << c.name;
}

class PostAfterOtherUserMovedTheRecord : public ::testing::TestWithParam<PostCase>
{
};

} // namespace

TEST_P(PostAfterOtherUserMovedTheRecord, WritesItWhereItIsOrIsRefused)
{
    const PostCase c = GetParam();
    TempDir dir;
    const QString path = makePeople(dir, c.keyed);
    OtherUser b([&](int) { return otherStep(path, c.other); });

    UserA a(dir, c.window);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
    a.t.Edit();
    a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    ASSERT_EQ(b.run(1).toStdString(), "");
    const Refusal r = attempt([&] { a.t.Post(); });
    EXPECT_EQ(r.code, c.code) << r.message.toStdString();
    if (r.code != 0) {
        EXPECT_EQ(a.t.State(), dsEdit); // the typing stays
        EXPECT_EQ(a.t.FieldByName(QStringLiteral("CITY"))->AsString().toStdString(), "Pisa");
        a.t.Cancel();
    }
    a.t.Close();
    EXPECT_EQ(fileRecords(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, PostAfterOtherUserMovedTheRecord,
    ::testing::Values(
        PostCase{"KeyedAppendBefore", true, false, Other::AppendsBefore, 0,
                 "5 Abe Kiel, 10 Ann Oslo, 20 Bob Pisa, 30 Cid Bonn"},
        PostCase{"KeyedAppendBeforeInGrid", true, true, Other::AppendsBefore, 0,
                 "5 Abe Kiel, 10 Ann Oslo, 20 Bob Pisa, 30 Cid Bonn"},
        PostCase{"KeyedDeleteBefore", true, false, Other::DeletesBefore, 0, "20 Bob Pisa, 30 Cid Bonn"},
        PostCase{"KeyedDeleteBeforeInGrid", true, true, Other::DeletesBefore, 0, "20 Bob Pisa, 30 Cid Bonn"},
        PostCase{"NoKeyDeleteBefore", false, false, Other::DeletesBefore, 0, "20 Bob Pisa, 30 Cid Bonn"},
        PostCase{"NoKeyDeleteBeforeInGrid", false, true, Other::DeletesBefore, 0, "20 Bob Pisa, 30 Cid Bonn"},
        PostCase{"NoKeyDeleteItAndAppend", false, false, Other::DeletesItAndAppends, dbierr::RECNOTFOUND,
                 "10 Ann Oslo, 30 Cid Bonn, 40 Dan Gent"},
        PostCase{"NoKeyDeleteItAndAppendInGrid", false, true, Other::DeletesItAndAppends, dbierr::RECNOTFOUND,
                 "10 Ann Oslo, 30 Cid Bonn, 40 Dan Gent"}),
    [](const ::testing::TestParamInfo<PostCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- another user writes another record
// A stands on Bob; B writes another record (Ann changed, one appended, Ann taken out) before A
// presses Delete or while A's Delete or Edit reads Bob again. Bob is unchanged: Delete takes it
// out and a post writes it, never refused as changed by another user.

namespace
{

struct OtherRecordCase {
    const char *name;
    bool keyed;
    bool window;
    Other other;
    bool duringReread; // B writes while A's step reads Bob again, else before the step
    const char *others; // the file's other records after B's write
};
void PrintTo(const OtherRecordCase &c, std::ostream *os)
{
    *os << c.name;
}

class OtherUserWritesAnotherRecord : public ::testing::TestWithParam<OtherRecordCase>
{
};

} // namespace

TEST_P(OtherUserWritesAnotherRecord, ADeleteOrPostOfTheUsersRecordIsNotRefused)
{
    const OtherRecordCase c = GetParam();
    for (const bool deleting : {true, false}) {
        SCOPED_TRACE(deleting ? "Delete" : "Edit and Post");
        TempDir dir;
        const QString path = makePeople(dir, c.keyed);
        OtherUser b([&](int) { return otherStep(path, c.other); });
        UserA a(dir, c.window);
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
        ASSERT_EQ(a.name(), "Bob");
        QString said = QStringLiteral("B's write did not land while A's step read Bob again");
        if (!c.duringReread)
            said = b.run(1);
        int rereads = 0;
        Refusal r;
        {
            RereadPause pause([&] {
                if (c.duringReread && ++rereads == 1)
                    said = b.run(1);
            });
            r = attempt([&] {
                if (deleting) {
                    a.t.Delete();
                    return;
                }
                a.t.Edit();
                a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
                a.t.Post();
            });
        }
        ASSERT_EQ(said.toStdString(), "");
        EXPECT_EQ(r.code, 0) << r.message.toStdString();
        if (a.t.State() == dsEdit)
            a.t.Cancel();
        a.t.Close();
        QStringList want = QString::fromLatin1(c.others).split(QStringLiteral(", "));
        if (!deleting) {
            // Bob where it stands among them: by its key, or in its place without one
            const QString bob = QStringLiteral("20 Bob Pisa");
            qsizetype at = 0;
            while (at < want.size() && (c.keyed ? want[at].section(u' ', 0, 0).toInt() < 20
                                                : want[at].startsWith(QStringLiteral("10 "))))
                ++at;
            want.insert(at, bob);
        }
        EXPECT_EQ(fileRecords(path), want.join(QStringLiteral(", ")).toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, OtherUserWritesAnotherRecord,
    ::testing::Values(
        OtherRecordCase{"KeyedChangeAnother", true, false, Other::ChangesAnother, false, "10 Annie Oslo, 30 Cid Bonn"},
        OtherRecordCase{"KeyedChangeAnotherDuringReread", true, false, Other::ChangesAnother, true,
                        "10 Annie Oslo, 30 Cid Bonn"},
        OtherRecordCase{"KeyedChangeAnotherDuringRereadInGrid", true, true, Other::ChangesAnother, true,
                        "10 Annie Oslo, 30 Cid Bonn"},
        OtherRecordCase{"KeyedAppendBeforeDuringReread", true, false, Other::AppendsBefore, true,
                        "5 Abe Kiel, 10 Ann Oslo, 30 Cid Bonn"},
        OtherRecordCase{"KeyedDeleteBeforeDuringReread", true, false, Other::DeletesBefore, true, "30 Cid Bonn"},
        OtherRecordCase{"NoKeyChangeAnother", false, false, Other::ChangesAnother, false,
                        "10 Annie Oslo, 30 Cid Bonn"},
        OtherRecordCase{"NoKeyChangeAnotherDuringReread", false, false, Other::ChangesAnother, true,
                        "10 Annie Oslo, 30 Cid Bonn"},
        OtherRecordCase{"NoKeyChangeAnotherDuringRereadInGrid", false, true, Other::ChangesAnother, true,
                        "10 Annie Oslo, 30 Cid Bonn"},
        OtherRecordCase{"NoKeyAppendDuringReread", false, false, Other::AppendsBefore, true,
                        "10 Ann Oslo, 30 Cid Bonn, 5 Abe Kiel"},
        OtherRecordCase{"NoKeyDeleteBeforeDuringReread", false, false, Other::DeletesBefore, true, "30 Cid Bonn"}),
    [](const ::testing::TestParamInfo<OtherRecordCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- another user's insert just before the write
// A table of many blocks, read by A only as far as the user went; A stands on a record near its
// start and presses Delete, or posts an edit. Just before A's write, B inserts a record ahead of
// it: A's record moves on one place. The write that looks at the rest of the blocks first
// notices B's insert then: A's record is found where it is now, not refused as changed.

namespace
{

// MANY.DB: ID (the key), NAME A20, CITY A20, NOTE M; IDs 10, 20, .. 1200, in several blocks.
QString makeMany(const TempDir &dir)
{
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("MANY.DB"));
    t.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("CITY"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    t.IndexDefs().Add(QString(), QStringLiteral("ID"), ixPrimary);
    t.CreateTable();
    t.Open();
    for (int id = 10; id <= 1200; id += 10) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("n%1").arg(id));
        t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Oslo"));
        t.Post();
    }
    t.Close();
    return dir.file(QStringLiteral("MANY.DB"));
}

// "ID NAME CITY" of the records of MANY.DB with IDs up to 40, by a fresh opening.
std::string firstOfMany(const QString &path)
{
    auto d = paradox::openTable(path, {.readOnly = true});
    QStringList out;
    for (qint64 r = 1; r <= d->recordCount(); ++r) {
        d->readRecord(r);
        if (d->value(0).toInt() <= 40)
            out << QStringLiteral("%1 %2 %3").arg(d->value(0).toInt()).arg(d->value(1).toString(), d->value(2).toString());
    }
    return out.join(QStringLiteral(", ")).toStdString();
}

// A's step: the record deleted, or "Pisa" typed into its city and posted.
Refusal deleteOrPostPisa(UserA &a, bool deleting)
{
    return attempt([&] {
        if (deleting) {
            a.t.Delete();
            return;
        }
        a.t.Edit();
        a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
        a.t.Post();
    });
}

struct InsertCase {
    const char *name;
    bool window;
    bool deleting;
    const char *after; // the file's first records after A's step
};
void PrintTo(const InsertCase &c, std::ostream *os)
{
    *os << c.name;
}

class OtherUserInsertsJustBeforeTheWrite : public ::testing::TestWithParam<InsertCase>
{
};

} // namespace

TEST_P(OtherUserInsertsJustBeforeTheWrite, TheUsersRecordIsWrittenWhereItIsNow)
{
    const InsertCase c = GetParam();
    TempDir dir;
    const QString path = makeMany(dir);
    OtherUser b([&](int) {
        TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(QStringLiteral("MANY.DB"));
        t.Open();
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Abe"));
        t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Kiel"));
        t.Post();
        t.Close();
        return QString();
    });
    UserA a(dir, c.window, QStringLiteral("MANY.DB"));
    // to the third record, read as far as that
    a.t.First();
    a.t.Next();
    a.t.Next();
    ASSERT_EQ(a.name(), "n30");
    QString said = QStringLiteral("B's insert did not land before A's write");
    Refusal r;
    {
        int writes = 0;
        WritePause pause([&] {
            if (++writes == 1)
                said = b.run(1);
        });
        r = deleteOrPostPisa(a, c.deleting);
    }
    ASSERT_EQ(said.toStdString(), "");
    EXPECT_EQ(r.code, 0) << r.message.toStdString();
    if (a.t.State() == dsEdit)
        a.t.Cancel();
    a.t.Close();
    EXPECT_EQ(firstOfMany(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, OtherUserInsertsJustBeforeTheWrite,
    ::testing::Values(InsertCase{"Post", false, false, "5 Abe Kiel, 10 n10 Oslo, 20 n20 Oslo, 30 n30 Pisa, 40 n40 Oslo"},
                      InsertCase{"PostInGrid", true, false,
                                 "5 Abe Kiel, 10 n10 Oslo, 20 n20 Oslo, 30 n30 Pisa, 40 n40 Oslo"},
                      InsertCase{"Delete", false, true, "5 Abe Kiel, 10 n10 Oslo, 20 n20 Oslo, 40 n40 Oslo"},
                      InsertCase{"DeleteInGrid", true, true, "5 Abe Kiel, 10 n10 Oslo, 20 n20 Oslo, 40 n40 Oslo"}),
    [](const ::testing::TestParamInfo<InsertCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- a step done is told done
// A stands on Cid, the last record, and deletes it, posts an edit of it, or appends Dan. The step
// is done; as A's table reads its records again to show them, B takes Ann out, and the numbers
// A counted run past the end. The step is told done all the same, never refused with a record
// "not found", and A's table shows a record of the file as it is.

namespace
{

enum class DoneStep { Delete, Post, Append };

struct DoneCase {
    const char *name;
    bool keyed;
    bool window;
    DoneStep step;
    const char *after;
};
void PrintTo(const DoneCase &c, std::ostream *os)
{
    *os << c.name;
}

class StepDoneWhileOtherUserDeletes : public ::testing::TestWithParam<DoneCase>
{
};

} // namespace

TEST_P(StepDoneWhileOtherUserDeletes, IsToldDone)
{
    const DoneCase c = GetParam();
    TempDir dir;
    const QString path = makePeople(dir, c.keyed);
    OtherUser b([&](int) { return otherStep(path, Other::DeletesBefore); });
    UserA a(dir, c.window);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(30), 0));
    ASSERT_EQ(a.name(), "Cid");
    if (c.step == DoneStep::Post) {
        a.t.Edit();
        a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    } else if (c.step == DoneStep::Append) {
        a.t.Append();
        a.t.FieldByName(QStringLiteral("ID"))->SetAsInteger(40);
        a.t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Dan"));
        a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Gent"));
    }
    QString said = QStringLiteral("B's delete did not land while A's table read its records again");
    Refusal r;
    {
        int reads = 0;
        ShowPause pause([&] {
            if (++reads == 1)
                said = b.run(1);
        });
        r = attempt([&] {
            if (c.step == DoneStep::Delete)
                a.t.Delete();
            else
                a.t.Post();
        });
    }
    ASSERT_EQ(said.toStdString(), "");
    EXPECT_EQ(r.code, 0) << r.message.toStdString();
    EXPECT_EQ(a.t.State(), dsBrowse);
    if (a.t.State() != dsBrowse)
        a.t.Cancel();
    // what A is shown is a record of the file
    a.t.Refresh();
    const std::string shown = a.name();
    const std::string after = fileRecords(path);
    EXPECT_NE(after.find(" " + shown + " "), std::string::npos) << "shown " << shown << ", file " << after;
    a.t.Close();
    EXPECT_EQ(fileRecords(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, StepDoneWhileOtherUserDeletes,
    ::testing::Values(DoneCase{"KeyedDelete", true, false, DoneStep::Delete, "20 Bob Rome"},
                      DoneCase{"KeyedDeleteInGrid", true, true, DoneStep::Delete, "20 Bob Rome"},
                      DoneCase{"KeyedPost", true, false, DoneStep::Post, "20 Bob Rome, 30 Cid Pisa"},
                      DoneCase{"KeyedAppend", true, false, DoneStep::Append, "20 Bob Rome, 30 Cid Bonn, 40 Dan Gent"},
                      DoneCase{"KeyedAppendInGrid", true, true, DoneStep::Append,
                               "20 Bob Rome, 30 Cid Bonn, 40 Dan Gent"},
                      DoneCase{"NoKeyDelete", false, false, DoneStep::Delete, "20 Bob Rome"},
                      DoneCase{"NoKeyPost", false, false, DoneStep::Post, "20 Bob Rome, 30 Cid Pisa"},
                      DoneCase{"NoKeyAppend", false, false, DoneStep::Append, "20 Bob Rome, 30 Cid Bonn, 40 Dan Gent"}),
    [](const ::testing::TestParamInfo<DoneCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- the records A counted run short
// A stands on Cid, the last record; B changes Ann, so that A's Delete or Edit looks for Cid again.
// While it reads the records to find it, B takes Ann and Bob out: the numbers A had run past the
// end. Cid is still there, first now: A's step finds it and goes on, never refused with a record
// "not found" or as deleted.

namespace
{

struct ShortCase {
    const char *name;
    bool keyed;
    bool window;
    bool deleting;
};
void PrintTo(const ShortCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecordsRunShortWhileTheUsersRecordIsLookedFor : public ::testing::TestWithParam<ShortCase>
{
};

} // namespace

TEST_P(RecordsRunShortWhileTheUsersRecordIsLookedFor, TheStepFindsItAndGoesOn)
{
    const ShortCase c = GetParam();
    TempDir dir;
    const QString path = makePeople(dir, c.keyed);
    OtherUser b([&](int step) {
        if (step == 1)
            return otherStep(path, Other::ChangesAnother);
        auto t = paradox::openTable(path);
        for (const int id : {10, 20})
            for (qint64 r = 1; r <= t->recordCount(); ++r) {
                t->readRecord(r);
                if (t->value(0).toInt() == id) {
                    t->setDeleted(r, true);
                    break;
                }
            }
        t->flush();
        return QString();
    });
    UserA a(dir, c.window);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(30), 0));
    ASSERT_EQ(a.name(), "Cid");
    ASSERT_EQ(b.run(1).toStdString(), "");
    QString said = QStringLiteral("B's deletes did not land while A's step read the records");
    Refusal r;
    {
        int reads = 0;
        RecordReadPause pause([&] {
            if (++reads == 1)
                said = b.run(2);
        });
        r = deleteOrPostPisa(a, c.deleting);
    }
    ASSERT_EQ(said.toStdString(), "");
    EXPECT_EQ(r.code, 0) << r.message.toStdString();
    if (a.t.State() == dsEdit)
        a.t.Cancel();
    a.t.Close();
    EXPECT_EQ(fileRecords(path), c.deleting ? "" : "30 Cid Pisa");
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, RecordsRunShortWhileTheUsersRecordIsLookedFor,
    ::testing::Values(ShortCase{"NoKeyDelete", false, false, true}, ShortCase{"NoKeyDeleteInGrid", false, true, true},
                      ShortCase{"NoKeyEdit", false, false, false}, ShortCase{"NoKeyEditInGrid", false, true, false},
                      ShortCase{"KeyedDelete", true, false, true}, ShortCase{"KeyedEdit", true, false, false}),
    [](const ::testing::TestParamInfo<ShortCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- writes landing at every look
// A stands on Cid in a table without a key; B takes Ann out, so that Cid moved up a place. While
// A's step looks for Cid again, B changes Bob (Cid's neighbour, in place) at A's reads, and after
// a look found Cid: each write numbers A's records anew, so that the look goes on in numbering
// after numbering. Cid is still there: A's step finds it and goes on, never refused as deleted.

namespace
{

struct ManyCase {
    const char *name;
    bool window;
    bool deleting;
    int reads; // B writes at A's first reads (of each look, where B also writes after looks)
    int looks; // B also writes after each of A's first looks, that many
};
void PrintTo(const ManyCase &c, std::ostream *os)
{
    *os << c.name;
}

class OtherUserWritesAtEachLookForTheUsersRecord : public ::testing::TestWithParam<ManyCase>
{
};

} // namespace

TEST_P(OtherUserWritesAtEachLookForTheUsersRecord, TheStepFindsItAndGoesOn)
{
    const ManyCase c = GetParam();
    TempDir dir;
    const QString path = makePeople(dir, false);
    OtherUser b([&](int step) {
        if (step == 1)
            return otherStep(path, Other::DeletesBefore);
        auto t = paradox::openTable(path);
        for (qint64 r = 1; r <= t->recordCount(); ++r) {
            t->readRecord(r);
            if (t->value(0).toInt() == 20) {
                QVariantList v = t->values();
                v[1] = QStringLiteral("Bob%1").arg(step);
                t->writeRecord(r, v);
                t->flush();
                return QString();
            }
        }
        return QStringLiteral("B found no Bob");
    });
    UserA a(dir, c.window);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(30), 0));
    ASSERT_EQ(a.name(), "Cid");
    ASSERT_EQ(b.run(1).toStdString(), "");
    QString said;
    int writes = 0, reads = 0, looks = 0;
    const auto write = [&] {
        if (said.isEmpty())
            said = b.run(++writes + 1);
    };
    Refusal r;
    {
        RecordReadPause atRead([&] {
            if ((c.looks == 0 || looks < c.looks) && ++reads <= c.reads)
                write();
        });
        PlacePause afterLook([&] {
            if (looks < c.looks) {
                ++looks;
                reads = 0;
                write();
            }
        });
        r = deleteOrPostPisa(a, c.deleting);
    }
    ASSERT_EQ(said.toStdString(), "");
    EXPECT_EQ(r.code, 0) << r.message.toStdString();
    const int meant = c.looks > 0 ? c.looks * (c.reads + 1) : c.reads;
    EXPECT_EQ(writes, meant) << "B's writes did not all land while A's step looked for Cid";
    if (a.t.State() == dsEdit)
        a.t.Cancel();
    a.t.Close();
    const std::string bob = QStringLiteral("20 Bob%1 Rome").arg(writes + 1).toStdString();
    EXPECT_EQ(fileRecords(path), c.deleting ? bob : bob + ", 30 Cid Pisa");
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, OtherUserWritesAtEachLookForTheUsersRecord,
    ::testing::Values(ManyCase{"EditFourReads", false, false, 4, 0}, ManyCase{"EditFourReadsInGrid", true, false, 4, 0},
                      ManyCase{"EditTenReads", false, false, 10, 0}, ManyCase{"EditTenReadsInGrid", true, false, 10, 0},
                      ManyCase{"EditAfterLooks", false, false, 3, 5}, ManyCase{"EditAfterLooksInGrid", true, false, 3, 5},
                      ManyCase{"DeleteFourReads", false, true, 4, 0}, ManyCase{"DeleteFourReadsInGrid", true, true, 4, 0},
                      ManyCase{"DeleteTenReads", false, true, 10, 0}, ManyCase{"DeleteTenReadsInGrid", true, true, 10, 0},
                      ManyCase{"DeleteAfterLooks", false, true, 3, 5}, ManyCase{"DeleteAfterLooksInGrid", true, true, 3, 5}),
    [](const ::testing::TestParamInfo<ManyCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- a search after another user's delete
// A has read the table (a search that found Bob); B deletes Bob. A's next search for Bob finds
// nothing, whatever A read before: never a record deleted before the search began.

namespace
{

struct GoneCase {
    const char *name;
    const char *table;
    bool keyed;
    bool window;
};
void PrintTo(const GoneCase &c, std::ostream *os)
{
    *os << c.name;
}

class SearchAfterOtherUserDeleted : public ::testing::TestWithParam<GoneCase>
{
};

} // namespace

TEST_P(SearchAfterOtherUserDeleted, DoesNotFindTheDeletedRecord)
{
    const GoneCase c = GetParam();
    const QString table = QString::fromLatin1(c.table);
    const bool dbf = table.endsWith(QLatin1String(".DBF"));
    TempDir dir;
    const QString path = makePeople(dir, c.keyed, table);
    OtherUser b([&](int) {
        auto t = dbf ? dbase::openTable(path) : paradox::openTable(path);
        for (qint64 r = 1; r <= t->recordCount(); ++r) {
            t->readRecord(r);
            if (!t->isDeleted() && t->value(0).toInt() == 20) {
                t->setDeleted(r, true);
                t->flush();
                return QString();
            }
        }
        return QStringLiteral("Bob not found");
    });
    UserA a(dir, c.window, table);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(30), 0));
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
    ASSERT_EQ(b.run(1).toStdString(), "");
    EXPECT_FALSE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0)) << "found " << a.id() << ' ' << a.name();
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(30), 0));
    EXPECT_EQ(a.name(), "Cid");
    a.t.Close();
    EXPECT_EQ(fileRecords(path, dbf), "10 Ann Oslo, 30 Cid Bonn");
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SearchAfterOtherUserDeleted,
    ::testing::Values(GoneCase{"Dbase", "PEOPLE.DBF", false, false}, GoneCase{"DbaseInGrid", "PEOPLE.DBF", false, true},
                      GoneCase{"DbaseIndexed", "PEOPLE.DBF", true, false},
                      GoneCase{"ParadoxKeyed", "PEOPLE.DB", true, false},
                      GoneCase{"ParadoxWithoutKey", "PEOPLE.DB", false, false},
                      GoneCase{"ParadoxWithoutKeyInGrid", "PEOPLE.DB", false, true}),
    [](const ::testing::TestParamInfo<GoneCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- an edit after the record went
// Without a key: B takes out Bob and appends Dan in the one block, which keeps its count; A,
// still on Bob, starts an edit. Refused: Bob is not found by its bytes, and Cid, now at Bob's
// number, is no guess to edit.

TEST(EditAfterOtherUserReplacedTheRecord, WithoutAKeyIsRefusedNotMovedToTheNext)
{
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "a window of rows" : "one record");
        TempDir dir;
        const QString path = makePeople(dir, false);
        OtherUser b([&](int) { return otherStep(path, Other::DeletesItAndAppends); });
        UserA a(dir, window);
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
        ASSERT_EQ(b.run(1).toStdString(), "");
        const Refusal r = attempt([&] {
            a.t.Edit();
            if (a.id() != 20)
                throw EDBEngineError(dbierr::RECNOTFOUND, QStringLiteral("edit started on %1").arg(a.id()), path);
            a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
            a.t.Post();
        });
        EXPECT_EQ(r.code, dbierr::RECNOTFOUND) << r.message.toStdString();
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Record/Key deleted."))) << r.message.toStdString();
        if (a.t.State() == dsEdit)
            a.t.Cancel();
        a.t.Close();
        EXPECT_EQ(fileRecords(path), "10 Ann Oslo, 30 Cid Bonn, 40 Dan Gent");
    }
}

// ------------------------------------------------------------- a block refilled meanwhile
// Without a key: LOOSE.DB fills its first block and puts one record in a second. A stands on 10
// in the first block; B takes out 3 and the second block's record, so that the first block is
// the last one for a while and takes B's append of 1000 (its count as it was), then the append
// of 1001 opens a second block again. A's step goes to 10 where it moved now, never to 11, which
// stands at 10's old place.

namespace
{

// LOOSE.DB: ID, NAME A20, without a key; IDs 1.. as many as fill one block, and one more.
int makeLoose(const TempDir &dir)
{
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("LOOSE.DB"));
    t.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    t.CreateTable();
    // the head: record size, and the block size in kilobytes
    QFile f(dir.file(QStringLiteral("LOOSE.DB")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray h = f.read(6);
    f.close();
    const int perBlock = (quint8(h[5]) * 0x400 - 6) / (quint8(h[0]) | quint8(h[1]) << 8);
    t.Open();
    for (int id = 1; id <= perBlock + 1; ++id) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("n%1").arg(id));
        t.Post();
    }
    t.Close();
    return perBlock;
}

} // namespace

TEST(BlockRefilledByOtherUser, WithoutAKeyTheStepGoesToTheRecordNotToItsOldPlace)
{
    for (const bool window : {false, true}) {
        for (const bool deleting : {false, true}) {
            SCOPED_TRACE(std::string(deleting ? "a delete" : "an edit") + (window ? ", a window of rows" : ", one record"));
            TempDir dir;
            const int perBlock = makeLoose(dir);
            ASSERT_GT(perBlock, 12);
            const QString path = dir.file(QStringLiteral("LOOSE.DB"));
            OtherUser b([&](int) {
                auto t = paradox::openTable(path);
                for (const int id : {3, perBlock + 1})
                    for (qint64 r = 1; r <= t->recordCount(); ++r) {
                        t->readRecord(r);
                        if (t->value(0).toInt() == id) {
                            t->setDeleted(r, true);
                            break;
                        }
                    }
                t->appendRecord({1000, QStringLiteral("n1000")});
                t->appendRecord({1001, QStringLiteral("n1001")});
                t->flush();
                return QString();
            });
            UserA a(dir, window, QStringLiteral("LOOSE.DB"));
            ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(10), 0));
            ASSERT_EQ(b.run(1).toStdString(), "");
            int stoodOn = 0;
            const Refusal r = attempt([&] {
                if (deleting) {
                    a.t.Delete();
                    return;
                }
                a.t.Edit();
                stoodOn = a.id();
                a.t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("mine"));
                a.t.Post();
            });
            EXPECT_EQ(r.code, 0) << r.message.toStdString();
            if (!deleting)
                EXPECT_EQ(stoodOn, 10);
            if (a.t.State() == dsEdit)
                a.t.Cancel();
            a.t.Close();
            auto d = paradox::openTable(path, {.readOnly = true});
            std::map<int, std::string> names;
            for (qint64 n = 1; n <= d->recordCount(); ++n) {
                d->readRecord(n);
                names[d->value(0).toInt()] = d->value(1).toString().toStdString();
            }
            EXPECT_EQ(names.count(3), 0u);
            EXPECT_EQ(names.count(10), deleting ? 0u : 1u);
            if (!deleting)
                EXPECT_EQ(names[10], "mine");
            EXPECT_EQ(names[11], "n11"); // nobody's choice
            EXPECT_EQ(names[9], "n9");
            EXPECT_EQ(names[1000], "n1000");
            EXPECT_EQ(names[1001], "n1001");
            EXPECT_EQ(names.size(), size_t(perBlock + 1 - (deleting ? 1 : 0))); // nothing else went
        }
    }
}

// ------------------------------------------------------------- this program's own change
// Without a key: another table of this same program changes Bob where it stands in the last
// block (B's post, or a batch as the SQL dialog's update writes it). A, on Bob, follows it: a Refresh shows Bob as now stored,
// not Cid; an edit from A starts on Bob as now stored and is written onto it, never refused as
// deleted, never written onto Cid.

TEST(OwnChangeInTheLastBlock, WithoutAKeyIsFollowedNotTakenAsGone)
{
    for (const int writer : {0, 1}) {
        for (const bool window : {false, true}) {
            for (const bool refresh : {false, true}) {
                SCOPED_TRACE(std::string(writer == 0 ? "a post" : "a batch, as the SQL engine writes") +
                             (window ? ", a window of rows" : ", one record") +
                             (refresh ? ", refreshed" : ", edited at once"));
                TempDir dir;
                const QString path = makePeople(dir, false);
                UserA a(dir, window);
                ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
                if (writer == 0) {
                    UserA b(dir, false);
                    ASSERT_TRUE(b.t.Locate(QStringLiteral("ID"), Variant(20), 0));
                    b.t.Edit();
                    b.t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bobby"));
                    b.t.Post();
                } else {
                    auto b = paradox::openTable(path);
                    auto *batch = dynamic_cast<BatchWrites *>(b.get());
                    ASSERT_NE(batch, nullptr);
                    batch->beginBatch();
                    b->readRecord(2);
                    QVariantList v = b->values();
                    v[1] = QStringLiteral("Bobby");
                    b->writeRecord(2, v);
                    batch->endBatch();
                }
                if (refresh) {
                    a.t.Refresh();
                    EXPECT_EQ(a.id(), 20);
                    EXPECT_EQ(a.name(), "Bobby");
                }
                const Refusal r = attempt([&] {
                    a.t.Edit();
                    EXPECT_EQ(a.name(), "Bobby"); // the edit starts on Bob as now stored
                    a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
                    a.t.Post();
                });
                EXPECT_EQ(r.code, 0) << r.message.toStdString();
                if (a.t.State() == dsEdit)
                    a.t.Cancel();
                a.t.Close();
                EXPECT_EQ(fileRecords(path), "10 Ann Oslo, 20 Bobby Pisa, 30 Cid Bonn");
            }
        }
    }
}

// ------------------------------------------------------------- a search and another user's write
// B's write lands after A's search compared its record and before A is placed on it: A stands on
// the record it asked for (found again by its key or bytes), and an edit goes there.

namespace
{

enum class Search { Locate, FindKey, FindNearest };

struct SearchCase {
    const char *name;
    Search search;
    bool keyed;
    bool window;
    Other other;
};
void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << c.name;
}

class SearchWhileOtherUserWrites : public ::testing::TestWithParam<SearchCase>
{
};

} // namespace

TEST_P(SearchWhileOtherUserWrites, StandsOnTheRecordItCompared)
{
    const SearchCase c = GetParam();
    TempDir dir;
    const QString path = makePeople(dir, c.keyed);
    OtherUser b([&](int) { return otherStep(path, c.other); });
    UserA a(dir, c.window);
    a.t.First();
    QString otherSaid = QStringLiteral("B's write did not land inside the search");
    bool found = false;
    {
        int calls = 0;
        SearchPause pause([&] {
            if (++calls == 1)
                otherSaid = b.run(1);
        });
        switch (c.search) {
        case Search::Locate:
            found = a.t.Locate(QStringLiteral("ID"), Variant(20), 0);
            break;
        case Search::FindKey:
            found = a.t.FindKey({Variant(20)});
            break;
        case Search::FindNearest:
            a.t.FindNearest({Variant(15)});
            found = true;
            break;
        }
    }
    ASSERT_EQ(otherSaid.toStdString(), "");
    ASSERT_TRUE(found);
    EXPECT_EQ(a.id(), 20);
    EXPECT_EQ(a.name(), "Bob");
    a.t.Edit();
    a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    a.t.Post();
    a.t.Close();
    const std::string after = fileRecords(path);
    EXPECT_NE(after.find("20 Bob Pisa"), std::string::npos) << after;
    EXPECT_EQ(after.find("Oslo") == std::string::npos, c.other == Other::DeletesBefore) << after;
    EXPECT_NE(after.find("30 Cid Bonn"), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, SearchWhileOtherUserWrites,
    ::testing::Values(SearchCase{"LocateAppendBefore", Search::Locate, true, false, Other::AppendsBefore},
                      SearchCase{"LocateAppendBeforeInGrid", Search::Locate, true, true, Other::AppendsBefore},
                      SearchCase{"LocateDeleteBefore", Search::Locate, true, false, Other::DeletesBefore},
                      SearchCase{"FindKeyAppendBefore", Search::FindKey, true, false, Other::AppendsBefore},
                      SearchCase{"FindKeyDeleteBeforeInGrid", Search::FindKey, true, true, Other::DeletesBefore},
                      SearchCase{"FindNearestAppendBefore", Search::FindNearest, true, false, Other::AppendsBefore},
                      SearchCase{"FindNearestDeleteBefore", Search::FindNearest, true, true, Other::DeletesBefore}),
    [](const ::testing::TestParamInfo<SearchCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- Refresh after a refused post
// B changed Bob while A typed: A's post is refused, rightly. Refresh shows Bob as he is now with
// A's typing on him, and the next post writes it; a record B took out stays refused, the typing
// kept, and Cancel gets out.

TEST(RefreshAfterARefusedPost, ShowsTheRecordAsItIsNowAndTheTypingPostsAgain)
{
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "a window of rows" : "one record");
        TempDir dir;
        const QString path = makePeople(dir, true);
        OtherUser b([&](int) { return otherStep(path, Other::ChangesIt); });
        UserA a(dir, window);
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
        a.t.Edit();
        a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
        ASSERT_EQ(b.run(1).toStdString(), "");
        EXPECT_EQ(attempt([&] { a.t.Post(); }).code, dbierr::RECCHANGED);
        ASSERT_EQ(a.t.State(), dsEdit);
        // every retry is refused until the user sees what B wrote
        EXPECT_EQ(attempt([&] { a.t.Post(); }).code, dbierr::RECCHANGED);
        const Refusal r = attempt([&] { a.t.Refresh(); });
        EXPECT_EQ(r.code, 0) << r.message.toStdString();
        ASSERT_EQ(a.t.State(), dsEdit);
        EXPECT_EQ(a.id(), 20);
        EXPECT_EQ(a.name(), "Bobby");                                                         // as it is now
        EXPECT_EQ(a.t.FieldByName(QStringLiteral("CITY"))->AsString().toStdString(), "Pisa"); // the typing
        const Refusal again = attempt([&] { a.t.Post(); });
        EXPECT_EQ(again.code, 0) << again.message.toStdString();
        a.t.Close();
        EXPECT_EQ(fileRecords(path), "10 Ann Oslo, 20 Bobby Pisa, 30 Cid Bonn");
    }
}

// The record went: Refresh says so and ends the edit, the table shown as it is now (an edit kept
// open would be refused at every post, with only Cancel left to the user).
TEST(RefreshAfterARefusedPost, OfARecordThatWentSaysSoAndEndsTheEdit)
{
    TempDir dir;
    const QString path = makePeople(dir, true);
    OtherUser b([&](int) { return otherStep(path, Other::DeletesIt); });
    UserA a(dir, true);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
    a.t.Edit();
    a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    ASSERT_EQ(b.run(1).toStdString(), "");
    EXPECT_EQ(attempt([&] { a.t.Post(); }).code, dbierr::RECNOTFOUND);
    const Refusal r = attempt([&] { a.t.Refresh(); });
    EXPECT_EQ(r.code, dbierr::RECNOTFOUND);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Record/Key deleted."))) << r.message.toStdString();
    ASSERT_EQ(a.t.State(), dsBrowse);
    EXPECT_EQ(a.id(), 30);
    EXPECT_EQ(a.t.FieldByName(QStringLiteral("CITY"))->AsString().toStdString(), "Bonn");
    a.t.Close();
    EXPECT_EQ(fileRecords(path), "10 Ann Oslo, 30 Cid Bonn");
}

