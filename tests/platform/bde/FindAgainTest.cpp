// Finding the record the user means again on a shared table, or refusing: the rule itself, a
// search that cannot confirm its record, records equal byte for byte, and what the user sees
// after a refusal because the record went.
#include "SharedPeople.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/FindAgain.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/db/DataSource.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace bde;
using namespace db;
using findagain::Look;
using testsupport::OtherUser;
using testsupport::TempDir;

using sharedpeople::attempt;
using sharedpeople::fileRecords;
using sharedpeople::makePeople;
using sharedpeople::Refusal;
using sharedpeople::RereadPause;
using sharedpeople::SearchPause;
using sharedpeople::UserA;
using sharedpeople::WritePause;

// ------------------------------------------------------------------------------ the rule

TEST(FindAgainRule, TakesOnlyARecordALookConfirmed)
{
    const struct {
        const char *name;
        std::vector<Look> looks;
        bool found;
        int asked;
    } cases[] = {
        {"confirmed at once", {Look::Confirmed}, true, 1},
        {"confirmed on the third look", {Look::Again, Look::Again, Look::Confirmed}, true, 3},
        {"gone", {Look::Again, Look::Gone, Look::Confirmed}, false, 2},
        {"never confirmed", std::vector<Look>(20, Look::Again), false, findagain::kLooks},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const bool found = findagain::settle([&](int n) {
            EXPECT_EQ(n, asked + 1);
            return c.looks[size_t(asked++)];
        });
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(FindAgainRule, AsharedRecordIsConfirmedOnlyByItsBytes)
{
    const QByteArray bob("20 Bob"), bobby("20 Bobby");
    EXPECT_TRUE(findagain::confirms(true, bob, bob));
    EXPECT_FALSE(findagain::confirms(true, bob, bobby));
    EXPECT_FALSE(findagain::confirms(true, QByteArray(), QByteArray())); // nothing to compare
    EXPECT_FALSE(findagain::confirms(true, QByteArray(), bob));
    // held alone: numbers stay, nothing to check
    EXPECT_TRUE(findagain::confirms(false, QByteArray(), bob));
}

TEST(FindAgainRule, ARefusalBecauseTheRecordWentNamesTheFile)
{
    const QString file = QStringLiteral("/data/PEOPLE.DB");
    const EDBEngineError g = findagain::gone(file);
    EXPECT_EQ(g.errorCode(), dbierr::RECNOTFOUND);
    EXPECT_EQ(g.message(), QStringLiteral("Record/Key deleted.\nFile: /data/PEOPLE.DB"));
    // a driver's number past the end on the way back to the record: the record went
    const EDBEngineError past(dbierr::RECNOTFOUND, QStringLiteral("Record 5796 not found\nFile: ") + file, file);
    EXPECT_EQ(findagain::cause(past, file).message(), g.message());
    const EDBEngineError bare(dbierr::RECNOTFOUND, QStringLiteral("Record/Key deleted."), file);
    EXPECT_EQ(findagain::cause(bare, file).message(), g.message());
    // other refusals stand as they are
    const EDBEngineError changed = recordChangedError(file);
    EXPECT_EQ(findagain::cause(changed, file).message(), changed.message());
    EXPECT_EQ(findagain::cause(changed, file).errorCode(), dbierr::RECCHANGED);
}

// Another handle deletes Bob after A took a bookmark on him: the move back is refused, naming the
// file, and A stays where A was.
TEST(RefusalBecauseTheRecordWent, NamesTheFile)
{
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "without a key");
        TempDir dir;
        const QString path = makePeople(dir, keyed);
        UserA a(dir, true);
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
        const TBookmark bob = a.t.GetBookmark();
        a.t.Last();
        {
            auto other = paradox::openTable(path);
            other->readRecord(2);
            ASSERT_EQ(other->value(0).toInt(), 20);
            other->setDeleted(2, true);
            other->flush();
        }
        const Refusal r = attempt([&] { a.t.GotoBookmark(bob); });
        EXPECT_EQ(r.code, dbierr::RECNOTFOUND);
        EXPECT_EQ(r.message.toStdString(), "Record/Key deleted.\nFile: " + path.toStdString());
        EXPECT_EQ(a.id(), 30);
    }
}

// ---------------------------------------------------- a search that cannot confirm its record

// Between every compare and the placing, another handle changes Bob where he stands: the search
// never confirms the record it compared and says not found, the dataset back on Ann.
TEST(SearchThatCannotConfirm, SaysNotFoundAndStaysWhereItWas)
{
    enum class Search { Locate, FindKey };
    for (const Search search : {Search::Locate, Search::FindKey})
        for (const bool window : {false, true}) {
            SCOPED_TRACE(std::string(search == Search::Locate ? "Locate" : "FindKey") +
                         (window ? ", a window of rows" : ", one record"));
            TempDir dir;
            const QString path = makePeople(dir, true);
            UserA a(dir, window);
            a.t.First();
            ASSERT_EQ(a.id(), 10);
            auto other = paradox::openTable(path);
            int pauses = 0;
            bool found = true;
            {
                SearchPause pause([&] {
                    ++pauses;
                    for (qint64 r = 1; r <= other->recordCount(); ++r) {
                        other->rereadRecord(r);
                        if (other->value(0).toInt() == 20) {
                            QVariantList v = other->values();
                            v[2] = QStringLiteral("City %1").arg(pauses);
                            other->writeRecord(r, v);
                            other->flush();
                            return;
                        }
                    }
                    ADD_FAILURE() << "Bob not found by the other handle";
                });
                found = search == Search::Locate ? a.t.Locate(QStringLiteral("ID"), Variant(20), 0)
                                                 : a.t.FindKey({Variant(20)});
            }
            EXPECT_FALSE(found);
            EXPECT_EQ(pauses, findagain::kLooks);
            EXPECT_EQ(a.id(), 10);
            EXPECT_EQ(a.name(), "Ann");
            // with nobody writing, the same search finds Bob as he is now
            EXPECT_TRUE(search == Search::Locate ? a.t.Locate(QStringLiteral("ID"), Variant(20), 0)
                                                 : a.t.FindKey({Variant(20)}));
            EXPECT_EQ(a.id(), 20);
            EXPECT_EQ(a.t.FieldByName(QStringLiteral("CITY"))->AsString().toStdString(),
                      "City " + std::to_string(findagain::kLooks));
        }
}

// ------------------------------------------------------- records equal byte for byte

namespace
{
// CODES.DB without a key: ID, TEXT A10; 1 abc, 1 abc, 2 zzz, 3 abc (the first two equal byte for
// byte).
QString makeCodes(const TempDir &dir)
{
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("CODES.DB"));
    t.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("TEXT"), ftString, 10);
    t.CreateTable();
    t.Open();
    const std::pair<int, const char *> rows[] = {{1, "abc"}, {1, "abc"}, {2, "zzz"}, {3, "abc"}};
    for (const auto &[id, text] : rows) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
        t.FieldByName(QStringLiteral("TEXT"))->SetAsString(QString::fromLatin1(text));
        t.Post();
    }
    t.Close();
    return dir.file(QStringLiteral("CODES.DB"));
}

std::string codeRecords(const QString &path)
{
    auto d = paradox::openTable(path, {.readOnly = true});
    QStringList out;
    for (qint64 r = 1; r <= d->recordCount(); ++r) {
        d->readRecord(r);
        out << QStringLiteral("%1 %2").arg(d->value(0).toInt()).arg(d->value(1).toString());
    }
    return out.join(QStringLiteral(", ")).toStdString();
}
} // namespace

// A bookmark on the second of two equal records, then the user's own edit of the first: the
// bookmark still brings the user to the second, and Delete takes out that one.
TEST(RecordsEqualByteForByte, ABookmarkGoesToItsOwnPlaceBeforeAnOwnEditOfTheOther)
{
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "a window of rows" : "one record");
        TempDir dir;
        const QString path = makeCodes(dir);
        UserA a(dir, window, QStringLiteral("CODES.DB"));
        a.t.First();
        a.t.Next();
        ASSERT_EQ(a.t.RecNo(), 2);
        const TBookmark second = a.t.GetBookmark();
        a.t.First();
        a.t.Edit();
        a.t.FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("mine"));
        a.t.Post();
        a.t.Last();
        EXPECT_TRUE(a.t.BookmarkValid(second));
        a.t.GotoBookmark(second);
        EXPECT_EQ(a.t.RecNo(), 2);
        EXPECT_EQ(a.t.FieldByName(QStringLiteral("TEXT"))->AsString().toStdString(), "abc");
        a.t.Delete();
        a.t.Close();
        EXPECT_EQ(codeRecords(path), "1 mine, 2 zzz, 3 abc");
    }
}

// ------------------------------------------------------------- after a refusal
// A stands on Bob; B deletes Bob and appends Dan, before A's step or while A's step reads Bob
// again; A's Delete (or Edit) is refused "Record/Key deleted." naming the file. What A then sees
// is where A's dataset stands: a second Delete takes out the record A sees, and nothing else.
// A comes to Bob by a search (one record, or a grid's window of rows), by a click on Bob's row in
// a grid, or stands on him while A's table holds a batch of writes.

namespace
{

enum class Kind { Keyed, NoKey, Dbase };
enum class Step { Delete, Edit };
// WhileAsked: while the user is asked to confirm, the grid painting its rows meanwhile
enum class When { Before, WhileAsked, WhileReread, BeforeWrite };
enum class Road { Buffer, Grid, Click, Batch, BatchGrid };

struct RefusalCase {
    Kind kind;
    Road road;
    Step step;
    When when;
    bool nextGoes = false; // B deletes Cid and Dan too, while A's window is read again after the refusal
};

std::string caseName(const RefusalCase &c)
{
    const char *kinds[] = {"Keyed", "NoKey", "Dbase"};
    const char *whens[] = {"", "WhileAsked", "WhileReread", "BeforeWrite"};
    const char *roads[] = {"", "InGrid", "InGridClicked", "InABatch", "InGridInABatch"};
    return std::string(kinds[int(c.kind)]) + (c.step == Step::Delete ? "Delete" : "Edit") + whens[int(c.when)] +
           roads[int(c.road)] + (c.nextGoes ? "AndTheRestGoWhileShown" : "");
}
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << caseName(c);
}

std::unique_ptr<TableDriver> openDriver(const QString &path, bool dbase)
{
    if (dbase)
        return dbase::openTable(path);
    return paradox::openTable(path);
}

// B's steps: 1, Bob deleted and Dan appended; 2, Cid and Dan deleted (the records after Bob's
// place, where A lands after the refusal).
QString deleteBobAppendDan(const QString &path, bool dbase)
{
    auto t = openDriver(path, dbase);
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        if (!t->isDeleted() && t->value(0).toInt() == 20) {
            t->setDeleted(r, true);
            t->appendRecord({40, QStringLiteral("Dan"), QStringLiteral("Gent"), QStringLiteral("note of Dan")});
            t->flush();
            return QString();
        }
    }
    return QStringLiteral("Bob not found");
}

QString deleteCidAndDan(const QString &path, bool dbase)
{
    auto t = openDriver(path, dbase);
    int gone = 0;
    for (qint64 r = t->recordCount(); r >= 1; --r) {
        t->readRecord(r);
        if (!t->isDeleted() && t->value(0).toInt() > 20) {
            t->setDeleted(r, true);
            ++gone;
        }
    }
    t->flush();
    return gone == 2 ? QString() : QStringLiteral("Cid and Dan not found");
}

// A's table, its batch held from before B's step to the end of A's steps on a batch's road.
struct HeldBatch {
    BatchWrites *batch = nullptr;
    HeldBatch(TTable &t, Road road)
    {
        if (road == Road::Batch || road == Road::BatchGrid) {
            batch = dynamic_cast<BatchWrites *>(t.Driver());
            if (batch)
                batch->beginBatch();
        }
    }
    void end()
    {
        if (batch)
            std::exchange(batch, nullptr)->endBatch();
    }
    ~HeldBatch()
    {
        if (batch)
            batch->cancelBatch();
    }
};

// A on Bob by the case's road.
void comeToBob(UserA &a, Road road)
{
    if (road == Road::Click) {
        // Ann's row first, then a click on the row below: the grid moves the dataset by one
        a.t.First();
        ASSERT_EQ(a.name(), "Ann");
        ASSERT_GE(a.grid.RecordCount(), 3);
        ASSERT_EQ(a.grid.ActiveRecord(), 0);
        a.t.MoveBy(1 - a.grid.ActiveRecord());
        ASSERT_EQ(a.grid.ActiveRecord(), 1);
    } else {
        ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
    }
    ASSERT_EQ(a.name(), "Bob");
}

bool inGrid(Road road)
{
    return road == Road::Grid || road == Road::Click || road == Road::BatchGrid;
}

class AfterARefusalBecauseTheRecordWent : public ::testing::TestWithParam<RefusalCase>
{
};

} // namespace

TEST_P(AfterARefusalBecauseTheRecordWent, TheUserSeesWhereTheDatasetStands)
{
    const RefusalCase c = GetParam();
    const bool dbase = c.kind == Kind::Dbase;
    const QString table = dbase ? QStringLiteral("PEOPLE.DBF") : QStringLiteral("PEOPLE.DB");
    TempDir dir;
    const QString path = makePeople(dir, c.kind == Kind::Keyed, table);
    OtherUser b([&](int step) { return step == 1 ? deleteBobAppendDan(path, dbase) : deleteCidAndDan(path, dbase); });
    UserA a(dir, inGrid(c.road), table);
    comeToBob(a, c.road);
    if (HasFatalFailure())
        return;
    HeldBatch held(a.t, c.road);

    QString otherSaid = QStringLiteral("B's step did not run");
    QString nextSaid = c.nextGoes ? QStringLiteral("B's second step did not run") : QString();
    // B's steps done so far
    int done = 0;
    if (c.when == When::Before) {
        otherSaid = b.run(1);
        done = 1;
    }
    // the refusal is made: what follows reads the window again around Bob's place
    bool refused = false;
    a.t.OnDeleteError = a.t.OnEditError = [&](TDataSet *, EDatabaseError &, TDataAction &) { refused = true; };
    const auto asked = [&](TDataSet *) {
        if (c.when != When::WhileAsked || done != 0)
            return;
        otherSaid = b.run(1);
        done = 1;
        // a paint reads each row's record as the window holds it
        for (int row = 0; row < a.grid.RecordCount(); ++row) {
            const int old = a.t.SetActiveRecord(row);
            (void)a.t.FieldByName(QStringLiteral("NAME"))->AsString();
            a.t.SetActiveRecord(old);
        }
    };
    a.t.BeforeDelete = a.t.BeforeEdit = asked;
    Refusal first;
    {
        RereadPause pause([&] {
            if (c.when == When::WhileReread && done == 0) {
                otherSaid = b.run(1);
                done = 1;
            } else if (c.nextGoes && refused && done == 1) {
                // the first read after the refusal is of the record A is then shown
                nextSaid = b.run(2);
                done = 2;
            }
        });
        WritePause beforeWrite([&] {
            if (c.when == When::BeforeWrite && done == 0) {
                otherSaid = b.run(1);
                done = 1;
            }
        });
        first = attempt([&] {
            if (c.step == Step::Delete) {
                a.t.Delete();
            } else {
                a.t.Edit();
                a.t.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
                a.t.Post();
            }
        });
    }
    ASSERT_EQ(otherSaid.toStdString(), "");
    ASSERT_EQ(nextSaid.toStdString(), "");
    const std::string afterFirst = c.nextGoes ? "10 Ann Oslo" : "10 Ann Oslo, 30 Cid Bonn, 40 Dan Gent";
    EXPECT_EQ(fileRecords(path, dbase), afterFirst);
    EXPECT_EQ(first.code, dbierr::RECNOTFOUND) << first.message.toStdString();
    EXPECT_EQ(first.message.toStdString(), "Record/Key deleted.\nFile: " + path.toStdString());
    if (c.step == Step::Edit && c.when == When::BeforeWrite) {
        // the post was refused: the typing stays until the user lets it go
        ASSERT_EQ(a.t.State(), dsEdit);
        a.t.Cancel();
    }
    ASSERT_EQ(a.t.State(), dsBrowse);

    // what A sees is a record of the file as it is, never Bob, who went
    const int shown = a.id();
    EXPECT_NE(shown, 20) << "the record that went is shown";
    EXPECT_NE(shown, 0) << "a blank row is shown";
    if (c.nextGoes)
        EXPECT_EQ(shown, 10) << "a record that went while it was read again is shown";
    // the dataset stands on it: a second Delete takes out that one and no other
    const Refusal second = attempt([&] {
        a.t.Delete();
        held.end();
    });
    a.t.Close();
    const std::string after = fileRecords(path, dbase);
    QStringList want = QString::fromStdString(afterFirst).split(QStringLiteral(", "));
    if (second.code == 0) {
        ASSERT_NE(shown, 0) << "a Delete went through with nothing shown: " << after;
        want.removeIf([&](const QString &r) { return r.startsWith(QString::number(shown) + u' '); });
    }
    EXPECT_EQ(after, want.join(QStringLiteral(", ")).toStdString())
        << "shown " << shown << ", second Delete: " << second.message.toStdString();
    EXPECT_EQ(second.code, 0) << second.message.toStdString();
}

namespace
{
std::vector<RefusalCase> refusalCases()
{
    std::vector<RefusalCase> out;
    for (const Kind k : {Kind::Keyed, Kind::NoKey, Kind::Dbase})
        for (const Step s : {Step::Delete, Step::Edit})
            for (const When w : {When::Before, When::WhileAsked, When::WhileReread, When::BeforeWrite})
                for (const Road r : {Road::Buffer, Road::Grid, Road::Click, Road::Batch, Road::BatchGrid})
                    // a dBase delete marks the record it read under the file's lock: no read again;
                    // a dBase table holds no batch
                    if (!(k == Kind::Dbase && s == Step::Delete && w == When::WhileReread) &&
                        !(k == Kind::Dbase && (r == Road::Batch || r == Road::BatchGrid)))
                        out.push_back({k, r, s, w});
    // the records after Bob's place go while the one shown is read: a grid reads it again as it shows
    // it (a post refused before the write reads nothing again until the user lets the typing go)
    for (const Kind k : {Kind::Keyed, Kind::NoKey, Kind::Dbase})
        for (const Step s : {Step::Delete, Step::Edit})
            for (const When w : {When::Before, When::WhileAsked, When::WhileReread, When::BeforeWrite})
                for (const Road r : {Road::Grid, Road::Click})
                    if (!(k == Kind::Dbase && s == Step::Delete && w == When::WhileReread) &&
                        !(s == Step::Edit && w == When::BeforeWrite))
                        out.push_back({k, r, s, w, true});
    return out;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(SharedTables, AfterARefusalBecauseTheRecordWent, ::testing::ValuesIn(refusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase> &i) { return caseName(i.param); });
