// A bookmark on a shared table brings the user back to the record it was taken on, wherever
// other users' inserts and deletes moved it since, or is refused when that record went: never
// the record that has its number now. Two processes, each step held until the other has acted.
#include "SharedPeople.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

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
using sharedpeople::Refusal;
using sharedpeople::UserA;

namespace
{

enum class Then { Post, Delete };

struct MarkCase {
    const char *name;
    bool keyed;
    bool window;
    Other other;
    Then then;
    bool valid;        // the record is there: BookmarkValid, and GotoBookmark lands on it
    const char *after; // the file after A's change (or A's refused move and A's post where A stayed)
};
void PrintTo(const MarkCase &c, std::ostream *os)
{
    *os << c.name;
}

class BookmarkWhileOtherUserWrites : public ::testing::TestWithParam<MarkCase>
{
};

} // namespace

// A takes a bookmark on Bob and moves on to Cid; B writes; A goes back to the bookmark and
// changes CITY (or deletes). A lands on Bob and the change goes to Bob, or the move is refused
// "Record/Key deleted.", A stays on Cid and nothing else is written.
TEST_P(BookmarkWhileOtherUserWrites, BringsTheUserBackToTheRecordOrIsRefused)
{
    const MarkCase c = GetParam();
    TempDir dir;
    const QString path = makePeople(dir, c.keyed);
    OtherUser b([&](int) { return otherStep(path, c.other); });

    UserA a(dir, c.window);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
    const TBookmark mark = a.t.GetBookmark();
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(30), 0));
    ASSERT_EQ(b.run(1).toStdString(), "");

    EXPECT_EQ(a.t.BookmarkValid(mark), c.valid);
    const Refusal r = attempt([&] { a.t.GotoBookmark(mark); });
    if (c.valid) {
        ASSERT_EQ(r.code, 0) << r.message.toStdString();
        EXPECT_EQ(a.id(), 20);
        EXPECT_EQ(a.name(), c.other == Other::ChangesIt ? "Bobby" : "Bob");
    } else {
        EXPECT_EQ(r.code, dbierr::RECNOTFOUND);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Record/Key deleted."))) << r.message.toStdString();
        EXPECT_EQ(a.id(), 30); // where A was
    }
    const Refusal w = attempt([&] {
        if (c.then == Then::Delete) {
            a.t.Delete();
        } else {
            a.t.Edit();
            a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
            a.t.Post();
        }
    });
    EXPECT_EQ(w.code, 0) << w.message.toStdString();
    a.t.Close();
    EXPECT_EQ(fileRecords(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, BookmarkWhileOtherUserWrites,
    ::testing::Values(
        MarkCase{"KeyedAppendBefore", true, false, Other::AppendsBefore, Then::Post, true,
                 "5 Abe Kiel, 10 Ann Oslo, 20 Bob Pisa, 30 Cid Bonn"},
        MarkCase{"KeyedAppendBeforeInGrid", true, true, Other::AppendsBefore, Then::Post, true,
                 "5 Abe Kiel, 10 Ann Oslo, 20 Bob Pisa, 30 Cid Bonn"},
        MarkCase{"KeyedAppendBeforeThenDelete", true, false, Other::AppendsBefore, Then::Delete, true,
                 "5 Abe Kiel, 10 Ann Oslo, 30 Cid Bonn"},
        MarkCase{"KeyedDeleteBefore", true, false, Other::DeletesBefore, Then::Post, true, "20 Bob Pisa, 30 Cid Bonn"},
        MarkCase{"KeyedDeleteBeforeInGridThenDelete", true, true, Other::DeletesBefore, Then::Delete, true,
                 "30 Cid Bonn"},
        MarkCase{"KeyedChangeIt", true, false, Other::ChangesIt, Then::Post, true,
                 "10 Ann Oslo, 20 Bobby Pisa, 30 Cid Bonn"},
        MarkCase{"KeyedDeleteIt", true, false, Other::DeletesIt, Then::Post, false, "10 Ann Oslo, 30 Cid Pisa"},
        MarkCase{"KeyedDeleteItInGrid", true, true, Other::DeletesIt, Then::Post, false, "10 Ann Oslo, 30 Cid Pisa"},
        MarkCase{"NoKeyAppend", false, false, Other::AppendsBefore, Then::Post, true,
                 "10 Ann Oslo, 20 Bob Pisa, 30 Cid Bonn, 5 Abe Kiel"},
        MarkCase{"NoKeyDeleteBefore", false, false, Other::DeletesBefore, Then::Post, true, "20 Bob Pisa, 30 Cid Bonn"},
        MarkCase{"NoKeyDeleteBeforeInGrid", false, true, Other::DeletesBefore, Then::Post, true,
                 "20 Bob Pisa, 30 Cid Bonn"},
        MarkCase{"NoKeyDeleteBeforeThenDelete", false, false, Other::DeletesBefore, Then::Delete, true, "30 Cid Bonn"},
        // without a key a record changed where it stands cannot be told from one replaced
        MarkCase{"NoKeyChangeIt", false, false, Other::ChangesIt, Then::Post, false,
                 "10 Ann Oslo, 20 Bobby Rome, 30 Cid Pisa"},
        MarkCase{"NoKeyDeleteIt", false, false, Other::DeletesIt, Then::Post, false, "10 Ann Oslo, 30 Cid Pisa"},
        MarkCase{"NoKeyDeleteItInGrid", false, true, Other::DeletesIt, Then::Post, false, "10 Ann Oslo, 30 Cid Pisa"},
        MarkCase{"NoKeyDeleteItAndAppend", false, false, Other::DeletesItAndAppends, Then::Post, false,
                 "10 Ann Oslo, 30 Cid Pisa, 40 Dan Gent"},
        MarkCase{"NoKeyDeleteItAndAppendInGridThenDelete", false, true, Other::DeletesItAndAppends, Then::Delete,
                 false, "10 Ann Oslo, 40 Dan Gent"}),
    [](const ::testing::TestParamInfo<MarkCase> &i) { return std::string(i.param.name); });

// This user's own writes move numbers too: a bookmark taken before A's own inserts before the
// record, A's own delete of the record before it and A's own edit of it still brings A back.
TEST(BookmarkAfterOwnWrites, BringsTheUserBackToTheRecord)
{
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "without a key");
        TempDir dir;
        const QString path = makePeople(dir, keyed);
        UserA a(dir, true);
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(30), 0));
        const TBookmark cid = a.t.GetBookmark();
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
        const TBookmark bob = a.t.GetBookmark();
        for (const int id : {5, 6}) {
            a.t.Insert();
            a.t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
            a.t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Abe"));
            a.t.Post();
        }
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(10), 0));
        a.t.Delete();
        a.t.GotoBookmark(bob);
        EXPECT_EQ(a.id(), 20);
        a.t.GotoBookmark(cid);
        EXPECT_EQ(a.id(), 30);
        EXPECT_LT(a.t.CompareBookmarks(bob, cid), 0);
        EXPECT_EQ(a.t.CompareBookmarks(cid, a.t.GetBookmark()), 0);
        // A's own edit of the record: the bookmark taken before it finds it as it is now
        a.t.GotoBookmark(bob);
        a.t.Edit();
        a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
        a.t.Post();
        a.t.First();
        EXPECT_TRUE(a.t.BookmarkValid(bob));
        a.t.GotoBookmark(bob);
        EXPECT_EQ(a.id(), 20);
        EXPECT_EQ(a.t.FieldByName(QStringLiteral("CITY"))->AsString().toStdString(), "Pisa");
    }
}

// dBase keeps its record numbers under other users' writes (a delete only marks, a pack needs
// the table alone): a bookmark goes by number, and a record another user deleted is refused.
TEST(DbaseBookmarkWhileOtherUserWrites, KeepsItsRecordOrIsRefused)
{
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "a window of rows" : "one record");
        TempDir dir;
        const QString path = makePeople(dir, false, QStringLiteral("PEOPLE.DBF"));
        OtherUser b([&](int step) {
            auto t = dbase::openTable(path);
            if (step == 1) {
                t->appendRecord({50, QStringLiteral("Eve"), QStringLiteral("Kiel"), QString()});
                t->setDeleted(1, true); // Ann
            } else {
                t->setDeleted(3, true); // Cid
            }
            t->flush();
            return QString();
        });
        UserA a(dir, window, QStringLiteral("PEOPLE.DBF"));
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
        const TBookmark bob = a.t.GetBookmark();
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(30), 0));
        const TBookmark cid = a.t.GetBookmark();
        a.t.Last();
        ASSERT_EQ(b.run(1).toStdString(), "");
        ASSERT_TRUE(a.t.BookmarkValid(bob));
        a.t.GotoBookmark(bob);
        EXPECT_EQ(a.id(), 20);
        ASSERT_EQ(b.run(2).toStdString(), "");
        EXPECT_FALSE(a.t.BookmarkValid(cid));
        const Refusal r = attempt([&] { a.t.GotoBookmark(cid); });
        EXPECT_EQ(r.code, dbierr::RECNOTFOUND);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Record/Key deleted."))) << r.message.toStdString();
        EXPECT_EQ(a.id(), 20);
        a.t.Edit();
        a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
        a.t.Post();
        a.t.Close();
        EXPECT_EQ(fileRecords(path, true), "20 Bob Pisa, 50 Eve Kiel");
    }
}
