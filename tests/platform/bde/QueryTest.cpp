// TQuery over the tables of a folder: results as datasets, parameters, ExecSQL with rows
// affected, Prepare and UnPrepare, and live results edited, posted and deleted.
#include "platform/bde/Query.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/bde/sql/LocalSqlEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bde;

namespace
{

// GoogleTest builds a new fixture for each test, so edits, deletes and appended rows in one test
// do not reach the next. Tests rely on the exact rows and record numbers set up here, so a changed
// or reordered row alters expected counts far below.
class QueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbase::createTable(dir.file(QStringLiteral("parts.dbf")), {{QStringLiteral("CODE"), 'C', 10},
                                                                   {QStringLiteral("NAME"), 'C', 20},
                                                                   {QStringLiteral("QTY"), 'N', 5, 0},
                                                                   {QStringLiteral("MADE"), 'D', 8}});
        auto t = dbase::openTable(dir.file(QStringLiteral("parts.dbf")));
        // These become records 1, 2 and 3, numbers that later tests pass to readRecord and
        // setDeleted. Two rows share the name Bolt so that a filter on NAME gives two rows, and B1
        // has a null date.
        t->appendRecord({"A1", "Bolt", 10, QDate(2020, 1, 1)});
        t->appendRecord({"A2", "Nut", 5, QDate(2020, 1, 2)});
        t->appendRecord({"B1", "Bolt", 7, QVariant()});
        IndexDesc pk;
        pk.primary = true;
        pk.fields = {QStringLiteral("IDX")};
        paradox::createTable(dir.file(QStringLiteral("menu.db")),
                             {{QStringLiteral("IDX"), 'A', 10}, {QStringLiteral("TEXT"), 'A', 30}}, {pk});
        auto m = paradox::openTable(dir.file(QStringLiteral("menu.db")));
        m->appendRecord({"01", "Bolts"});
        m->appendRecord({"02", "Nuts"});
        q.SetDatabaseName(dir.path());
    }

    // Moves the query's own cursor: it starts at the first row and leaves the query at Eof. A test
    // that needs a certain row afterwards has to position again.
    QStringList column(const char *field)
    {
        QStringList out;
        q.First();
        while (!q.Eof()) {
            out << q.FieldByName(QString::fromLatin1(field))->AsString();
            q.Next();
        }
        return out;
    }

    // Declared before q, and members are destroyed in reverse order, so the query goes before the
    // folder that holds its tables.
    testsupport::TempDir dir;
    TQuery q;
};

} // namespace

TEST_F(QueryTest, SelectWithParametersByNameAndPosition)
{
    q.SetSQLText(
        QStringLiteral("SELECT * FROM \"parts.dbf\"\nWHERE NAME = :NAME AND QTY > :QTY\nORDER BY CODE"));
    // An ASSERT rather than an EXPECT, because Params()[1] is indexed just below.
    ASSERT_EQ(q.Params().Count(), 2);
    q.ParamByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Bolt"));
    q.Params()[1].SetAsInteger(5);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    // A1 (10) and B1 (7) are Bolts above 5; A2 is a Nut and its 5 is not above 5 either.
    EXPECT_EQ(column("CODE"), (QStringList{"A1", "B1"}));
    EXPECT_EQ(q.FieldByName(QStringLiteral("MADE"))->DataType(), db::ftDate);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME"))->Size(), 20); // the table field's size
    // column() left the cursor at the end. Back on A1 there is a date to compare, while MADE of B1
    // is null.
    q.First();
    EXPECT_EQ(q.FieldByName(QStringLiteral("MADE"))->AsDateTime().date(), QDate(2020, 1, 1));
    EXPECT_FALSE(q.CanModify()); // not asked to be live
    q.Close();
    // values stay when the text changes and the names stay
    q.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM parts WHERE QTY > :QTY"));
    // QTY was parameter 1 in the old text and is parameter 0 now, so the 5 was carried over by
    // name and not by position.
    EXPECT_EQ(q.Params()[0].AsInteger(), 5);
    q.Prepare();
    EXPECT_TRUE(q.Prepared());
    q.Open();
    // Quantities 10 and 7 are above 5, 5 itself is not, which gives a count of 2.
    EXPECT_EQ(q.Fields()[0]->AsInteger(), 2);
    q.Close();
    q.UnPrepare();
    EXPECT_FALSE(q.Prepared());
}

TEST_F(QueryTest, ExecSqlCountsRowsAndOpeningACommandFails)
{
    q.SetSQLText(QStringLiteral("UPDATE parts SET QTY = QTY + 1 WHERE NAME = :n"));
    q.Params()[0].SetAsString(QStringLiteral("Bolt"));
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 2);
    q.SetSQLText(QStringLiteral("DELETE FROM \"menu.db\" WHERE IDX = '01'"));
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);
    // The text is still the DELETE, which yields no rows to open.
    EXPECT_THROW(q.Open(), EDBEngineError);
    q.SetSQLText(QStringLiteral("SELECT * FROM nothere"));
    // EXPECT_THROW would check just the type of the exception; the catch block is needed to look
    // at its error code.
    try {
        q.Open();
        FAIL() << "expected an engine error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), sql::NOSUCHTABLE);
    }
}

TEST_F(QueryTest, LiveResultEditPostDeleteRoundTrip)
{
    q.SetRequestLive(true);
    q.SetSQLText(QStringLiteral("SELECT * FROM \"parts.dbf\" WHERE NAME = 'Bolt'"));
    q.Open();
    ASSERT_TRUE(q.CanModify());
    EXPECT_EQ(q.RecordCount(), 2);
    q.Last();
    // B1 is the second row of the result but the third record of the table: a live result reports
    // the table's record number.
    EXPECT_EQ(q.GetRecordProps().iPhyRecNum, 3);
    q.Edit();
    q.FieldByName(QStringLiteral("QTY"))->SetAsInteger(70);
    q.Post();
    EXPECT_EQ(q.FieldByName(QStringLiteral("QTY"))->AsInteger(), 70);
    // The first row is A1, record 1. Deleting it leaves B1 alone in the result, and the append
    // below brings the count back to 2.
    q.First();
    q.Delete();
    EXPECT_EQ(q.RecordCount(), 1);
    q.Append();
    q.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("C1"));
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bolt"));
    q.Post();
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();
    // The table is read directly, so that the checks see what was stored and not what the query
    // holds. Value indexes follow the column order from 0, so value(2) is QTY.
    auto t = dbase::openTable(dir.file(QStringLiteral("parts.dbf")));
    t->readRecord(3);
    EXPECT_EQ(t->value(2).toLongLong(), 70);
    t->readRecord(1);
    EXPECT_TRUE(t->isDeleted());
    // Deleting in dBase marks the record and leaves it in place. Three original records and the
    // appended C1 make 4, and C1 is record 4.
    ASSERT_EQ(t->recordCount(), 4);
    t->readRecord(4);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("C1"));

    // a Paradox result: a changed key moves the record, the query stays on it
    q.SetSQLText(QStringLiteral("SELECT * FROM menu"));
    q.Open();
    q.First();
    q.Edit();
    // 09 sorts after 02, so the row moves from first to second in key order. The TEXT check after
    // Post shows that the cursor followed it.
    q.FieldByName(QStringLiteral("IDX"))->SetAsString(QStringLiteral("09"));
    q.Post();
    EXPECT_EQ(q.FieldByName(QStringLiteral("TEXT"))->AsString(), QStringLiteral("Bolts"));
    EXPECT_EQ(column("IDX"), (QStringList{"02", "09"}));
    // a result that cannot be live is read-only
    q.Close();
    // A DISTINCT row can stand for several records, here both Bolts, so there is no single record
    // to write to. The live request from the start of the test is still on.
    q.SetSQLText(QStringLiteral("SELECT DISTINCT NAME FROM parts"));
    q.Open();
    EXPECT_FALSE(q.CanModify());
}

// BCD numbers of a Paradox table in SQL: compared as numbers, and a live edit of another field
// of the row keeps every decimal of its BCD value.
TEST_F(QueryTest, ParadoxBcdValuesInSelectsAndLiveEdits)
{
    const QString path = dir.file(QStringLiteral("rates.db"));
    paradox::createTable(path, {{QStringLiteral("CODE"), 'A', 6, 0, FieldKind::String, false},
                                {QStringLiteral("RATE"), '#', 0, 6, FieldKind::Number, false}});
    {
        // The inner scope lets go of this table handle before the query opens the same file.
        auto t = paradox::openTable(path);
        t->appendRecord({"a", 0.123456});
        t->appendRecord({"b", -2.5});
        t->appendRecord({"c", QVariant()});
        t->appendRecord({"d", 12.0});
    }
    // 0.123456 and 12 pass the filter. -2.5 is too small, and a comparison with the null of c is
    // not true in SQL, so c drops out as well.
    q.SetSQLText(QStringLiteral("SELECT CODE, RATE FROM rates WHERE RATE > 0.1 ORDER BY RATE"));
    q.Open();
    EXPECT_EQ(column("CODE"), (QStringList{"a", "d"}));
    q.Close();
    q.SetRequestLive(true);
    q.SetSQLText(QStringLiteral("SELECT * FROM rates WHERE CODE = 'a'"));
    q.Open();
    ASSERT_TRUE(q.CanModify());
    // Compared exactly and not with a tolerance, so that a lost decimal place would show.
    EXPECT_EQ(q.FieldByName(QStringLiteral("RATE"))->AsFloat(), 0.123456);
    q.Edit();
    // Just CODE is changed, yet the row no longer meets CODE = 'a' after Post. The result is
    // therefore checked in the table itself, where RATE has to come back unchanged.
    q.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("aa"));
    q.Post();
    q.Close();
    auto t = paradox::openTable(path);
    t->readRecord(1);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("aa"));
    EXPECT_EQ(t->value(1).toDouble(), 0.123456);
}

TEST_F(QueryTest, SoftDeletedDBaseRecordsShownOnRequest)
{
    {
        auto t = dbase::openTable(dir.file(QStringLiteral("parts.dbf")));
        // Record 2 is A2, marked before the query opens. It is hidden at first and has to reappear
        // in its old place between A1 and B1.
        t->setDeleted(2, true);
    }
    q.SetRequestLive(true);
    q.SetSQLText(QStringLiteral("SELECT * FROM parts"));
    q.Open();
    EXPECT_EQ(column("CODE"), (QStringList{"A1", "B1"}));
    ASSERT_TRUE(q.SoftDeleteSupported());
    q.SetShowDeleted(true);
    // The rows are read again after the switch changes, here and when it is turned off below.
    q.Refresh();
    EXPECT_EQ(column("CODE"), (QStringList{"A1", "A2", "B1"}));
    // column() ended at Eof, so the cursor is brought to the second row, A2, to look at its record
    // properties.
    q.First();
    q.Next();
    EXPECT_TRUE(q.GetRecordProps().bDeleteFlag);
    EXPECT_EQ(q.GetRecordProps().iPhyRecNum, 2);
    q.SetShowDeleted(false);
    q.Refresh();
    EXPECT_EQ(q.RecordCount(), 2);
    // a Paradox result has no soft deletes
    q.Close();
    q.SetSQLText(QStringLiteral("SELECT * FROM menu"));
    q.Open();
    EXPECT_FALSE(q.SoftDeleteSupported());
}

TEST_F(QueryTest, CachedUpdatesThroughAnUpdateObject)
{
    TUpdateSQL upd;
    // The OLD_ parameters carry the values from before the edit. With the old TEXT in the where
    // clause, the update matches no row once someone else has changed that text, which the second
    // half of this test depends on.
    upd.ModifySQL = QStringList{"update \"menu.db\"", "set",   " IDX = :IDX,",
                                " TEXT = :TEXT",      "where", " IDX = :OLD_IDX and",
                                " TEXT = :OLD_TEXT"};
    q.SetSQL({QStringLiteral("Select * from \"menu.db\""), QStringLiteral("Where IDX = :IDX")});
    q.ParamByName(QStringLiteral("IDX")).SetAsString(QStringLiteral("02"));
    q.SetUpdateObject(&upd);
    q.SetCachedUpdates(true);
    q.Open();
    ASSERT_TRUE(q.CanModify()); // not live, but cached
    q.Edit();
    q.FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("Nuts and bolts"));
    q.Post();
    EXPECT_TRUE(q.UpdatesPending());
    {
        // A separate table handle shows what is stored, while the posted edit is still held by the
        // query.
        auto m = paradox::openTable(dir.file(QStringLiteral("menu.db")));
        m->readRecord(2);
        EXPECT_EQ(m->value(1).toString(), QStringLiteral("Nuts")); // nothing written yet
    }
    q.ApplyUpdates();
    q.CommitUpdates();
    EXPECT_FALSE(q.UpdatesPending());
    {
        auto m = paradox::openTable(dir.file(QStringLiteral("menu.db")));
        m->readRecord(2);
        EXPECT_EQ(m->value(1).toString(), QStringLiteral("Nuts and bolts"));
        // another user changes the record: the next apply finds no row and fails
        m->writeRecord(2, {"02", "Changed elsewhere"});
    }
    // The query still knows the text as "Nuts and bolts", so OLD_TEXT has that value while the
    // table holds "Changed elsewhere". The where clause finds nothing to update.
    q.Edit();
    q.FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("Mine"));
    q.Post();
    int errors = 0;
    // The action arrives preset to uaFail. The handler leaves it so, and ApplyUpdates then throws.
    q.OnUpdateError = [&](db::TDataSet *, db::EDatabaseError &, db::TUpdateKind kind,
                          db::TUpdateAction &action) {
        ++errors;
        EXPECT_EQ(kind, db::ukModify);
        EXPECT_EQ(action, db::uaFail);
    };
    EXPECT_THROW(q.ApplyUpdates(), db::EDatabaseError);
    EXPECT_EQ(errors, 1);
    q.CancelUpdates();
    EXPECT_FALSE(q.UpdatesPending());
    // After the cancel the row shows the table's present text, neither the rejected "Mine" nor the
    // "Nuts and bolts" that the query had applied before.
    EXPECT_EQ(q.FieldByName(QStringLiteral("TEXT"))->AsString(), QStringLiteral("Changed elsewhere"));
}

TEST_F(QueryTest, ClosedQueriesLetTheirTablesGo)
{
    OpenOptions exclusive;
    // An exclusive open serves as the probe: it fails as long as the query holds the table.
    exclusive.exclusive = true;
    q.SetSQLText(QStringLiteral("SELECT * FROM menu"));
    q.Open();
    EXPECT_THROW(paradox::openTable(dir.file(QStringLiteral("menu.db")), exclusive), EDBEngineError);
    q.Close();
    // The returned table is not kept, so the exclusive hold ends with this statement and Prepare
    // can take the table again.
    EXPECT_NO_THROW(paradox::openTable(dir.file(QStringLiteral("menu.db")), exclusive));
    // a prepared query keeps them until UnPrepare
    q.Prepare();
    q.Open();
    q.Close();
    EXPECT_THROW(paradox::openTable(dir.file(QStringLiteral("menu.db")), exclusive), EDBEngineError);
    q.UnPrepare();
    EXPECT_NO_THROW(paradox::openTable(dir.file(QStringLiteral("menu.db")), exclusive));
}

TEST_F(QueryTest, MasterDataSourceFillsParametersWithoutValue)
{
    TQuery master;
    master.SetDatabaseName(dir.path());
    // The master result has one row, A2, and one field, CODE. It can supply :CODE but has nothing
    // for :NAME.
    master.SetSQLText(QStringLiteral("SELECT CODE FROM parts WHERE CODE = 'A2'"));
    master.Open();
    db::TDataSource ds;
    ds.SetDataSet(&master);
    // CODE comes from the master's current record; NAME has a value of its own
    q.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM parts WHERE CODE <> :CODE AND NAME = :NAME"));
    q.SetDataSource(&ds);
    q.ParamByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Bolt"));
    q.Open();
    EXPECT_EQ(q.FieldCount(), 1);
    // CODE is filled with A2, which leaves the Bolts A1 and B1. The field of an unnamed expression
    // is called by the expression's text.
    EXPECT_EQ(q.FieldByName(QStringLiteral("COUNT(*)"))->AsInteger(), 2);
    q.Close();
    // The new text again has a CODE parameter that was given no value, so A2 comes from the master
    // and the row found is Nut.
    q.SetSQLText(QStringLiteral("SELECT NAME FROM parts WHERE CODE = :CODE"));
    q.Open();
    EXPECT_EQ(column("NAME"), QStringList{"Nut"});
}

// Results larger than the row cache: rows are read as the cursor moves and read again after
// they left the cache; counts, record numbers, bookmarks, Locate and live edits stay right.
class LargeQueryTest : public ::testing::Test
{
protected:
    // Two full caches and 300 rows more, so that reading to the end pushes the first rows out
    // whatever CacheRows is.
    static constexpr int Records = TQuery::CacheRows * 2 + 300;

    void SetUp() override
    {
        const QString path = dir.file(QStringLiteral("big.dbf"));
        IndexDesc byName;
        byName.name = QStringLiteral("NAME");
        byName.expression = QStringLiteral("NAME");
        byName.fields = {QStringLiteral("NAME")};
        dbase::createTable(path, {{QStringLiteral("ID"), 'N', 8, 0}, {QStringLiteral("NAME"), 'C', 12}}, {byName});
        auto t = dbase::openTable(path, {.exclusive = true});
        for (int i = 1; i <= Records; ++i)
            t->appendRecord({i, nameOf(i)});
        t->flush();
        q.SetDatabaseName(dir.path());
    }

    // Pads to six digits, so nameOf(10) is N000010 and text order agrees with ID order. That lets
    // the NAME index and the record order give the same sequence.
    static QString nameOf(int i) { return QStringLiteral("N%1").arg(i, 6, 10, QLatin1Char('0')); }
    int id() { return q.FieldByName(QStringLiteral("ID"))->AsInteger(); }

    testsupport::TempDir dir;
    TQuery q;
};

TEST_F(LargeQueryTest, RowsOutsideTheCacheAreReadAgainInBothResultKinds)
{
    // Both kinds of result have to pass the same steps, the live one without any edits.
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "read-only");
        q.SetRequestLive(live);
        q.SetSQLText(QStringLiteral("SELECT ID, NAME FROM big WHERE ID > 0"));
        q.Open();
        EXPECT_EQ(q.Live(), live);
        EXPECT_EQ(q.RecNo(), 1);
        EXPECT_EQ(id(), 1);
        const db::TBookmark early = [&] {
            // Nine rows on from row 1 is row 10, whose bookmark is used again after the cursor has
            // been to the far end.
            q.MoveBy(9);
            return q.GetBookmark();
        }();
        EXPECT_EQ(q.RecNo(), 10);
        q.Last();
        EXPECT_EQ(id(), Records);
        EXPECT_EQ(q.RecNo(), Records);
        EXPECT_EQ(q.RecordCount(), Records);
        q.MoveBy(-5);
        EXPECT_EQ(id(), Records - 5);
        q.GotoBookmark(early); // long gone from the cache
        EXPECT_EQ(id(), 10);
        EXPECT_EQ(q.FieldByName(QStringLiteral("NAME"))->AsString(), nameOf(10));
        // Half of Records is CacheRows + 150, a row well away from both ends.
        q.SetRecNo(Records / 2);
        EXPECT_EQ(id(), Records / 2);
        q.Prior();
        EXPECT_EQ(id(), Records / 2 - 1);
        // The two searches go to opposite ends: the first finds a row just before the last, the
        // next has to return to row 3.
        ASSERT_TRUE(q.Locate(QStringLiteral("NAME"), Variant(nameOf(Records - 1)), 0));
        EXPECT_EQ(q.RecNo(), Records - 1);
        ASSERT_TRUE(q.Locate(QStringLiteral("ID"), Variant(3), 0));
        EXPECT_EQ(q.RecNo(), 3);
        // a walk from the first row meets every row once, in order
        int n = 0;
        bool inOrder = true;
        // The && stops the counting at the first row out of order, so a failure shows up in n as
        // well. One flag also avoids a separate failure message for thousands of rows.
        for (q.First(); !q.Eof(); q.Next())
            inOrder = inOrder && id() == ++n;
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(n, Records);
        q.Close();
    }
}

TEST_F(LargeQueryTest, LiveEditsBeforeTheEndWasReadKeepEveryRowOnce)
{
    q.SetRequestLive(true);
    // served by the NAME index: an edited key moves the record ahead of the reading
    q.SetSQLText(QStringLiteral("SELECT * FROM big WHERE NAME >= 'N'"));
    q.Open();
    ASSERT_TRUE(q.CanModify());
    q.Edit();
    // Z-first sorts behind all other names, in a part of the index not read yet. Reading on by key
    // would meet the record a second time, and ID 1 must still turn up once.
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Z-first"));
    q.Post();
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Z-first"));
    EXPECT_EQ(q.RecNo(), 1);
    q.Next();
    // Row 2 holds ID 2; after the delete the cursor stands on the row that followed it, ID 3.
    q.Delete();
    EXPECT_EQ(id(), 3);
    q.Append();
    q.FieldByName(QStringLiteral("ID"))->SetAsInteger(Records + 1);
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("N-new"));
    q.Post();
    // The new row is the last of the result, although '-' comes before '0' in ASCII and N-new
    // would sort first by key.
    EXPECT_EQ(q.RecNo(), Records); // one deleted, one added
    EXPECT_EQ(id(), Records + 1);
    EXPECT_EQ(q.RecordCount(), Records);
    QList<int> ids;
    for (q.First(); !q.Eof(); q.Next())
        ids << id();
    EXPECT_EQ(ids.size(), Records);
    // One hit for ID 1 means that the moved record was not read twice; none for ID 2 means that
    // the deleted one did not come back.
    EXPECT_EQ(ids.count(1), 1);
    EXPECT_EQ(ids.count(2), 0);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), Records + 1);
    q.Close();
    auto t = dbase::openTable(dir.file(QStringLiteral("big.dbf")));
    // A dBase record keeps its number when its key changes, so the edited row is still record 1
    // and the deleted one is still record 2, marked.
    t->readRecord(1);
    EXPECT_EQ(t->value(1).toString(), QStringLiteral("Z-first"));
    t->readRecord(2);
    EXPECT_TRUE(t->isDeleted());
}

// A read-only result reaches its end through the engine's count and a statement that starts
// near the end; walking back from there gives the forward walk's rows.
TEST_F(LargeQueryTest, LastThenPriorToTheStartMatchesTheForwardWalk)
{
    // The forms differ in what makes the end hard to reach: a closing semicolon, a descending
    // order, and bounds on both sides. With LO = 2 and HI = Records, the last one gives IDs 3 to
    // Records - 1.
    const char *statements[] = {"SELECT ID, NAME FROM big WHERE ID > :LO;", "SELECT * FROM big ORDER BY NAME DESC",
                                "SELECT ID FROM big WHERE ID > :LO AND ID < :HI ORDER BY ID"};
    for (const char *text : statements) {
        SCOPED_TRACE(text);
        q.SetSQLText(QString::fromLatin1(text));
        // FindParam gives null for a name that the statement lacks, so one loop serves all three
        // texts.
        if (db::TParam *lo = q.Params().FindParam(QStringLiteral("LO")))
            lo->SetValue(Variant(2));
        if (db::TParam *hi = q.Params().FindParam(QStringLiteral("HI")))
            hi->SetValue(Variant(Records));
        q.Open();
        QList<int> forward, backward;
        for (q.First(); !q.Eof(); q.Next())
            forward << id();
        // Opened afresh so that Last runs on a result whose end has not been reached by walking.
        q.Close();
        q.Open();
        q.Last();
        const int last = id();
        EXPECT_EQ(q.RecNo(), int(forward.size()));
        // Two rows before the last is forward[size - 3], checked through the bookmark further
        // down.
        q.MoveBy(-2);
        const db::TBookmark nearEnd = q.GetBookmark();
        // Prepending turns the backward walk into forward order, so the two lists can be compared
        // directly.
        for (q.Last(); !q.Bof(); q.Prior())
            backward.prepend(id());
        EXPECT_EQ(backward, forward);
        ASSERT_FALSE(forward.isEmpty());
        EXPECT_EQ(last, forward.back());
        EXPECT_EQ(q.RecordCount(), forward.size());
        q.GotoBookmark(nearEnd);
        EXPECT_EQ(id(), forward[forward.size() - 3]);
        // From the third row from the end, two steps reach the last row and the third runs past
        // it.
        q.Next();
        q.Next();
        q.Next();
        EXPECT_TRUE(q.Eof());
        q.Close();
    }
}

// Last on a result over one table in record order reads it from its end; the rows, record
// numbers, counts, bookmarks and live writes are those of the forward walk, with deleted
// records at either end and statements that read in key order or by record number.
TEST_F(LargeQueryTest, LastFromTheEndMatchesTheForwardWalk)
{
    {
        // With records 1, Records - 2 and Records deleted, the last row shown is record Records -
        // 1 and the one before it is Records - 3. Stepping back from the end has to skip a gap.
        auto t = dbase::openTable(dir.file(QStringLiteral("big.dbf")));
        for (const qint64 r : {qint64(1), qint64(Records - 2), qint64(Records)})
            t->setDeleted(r, true);
    }
    // lo is bound to :LO where the statement has that parameter; the other cases carry a 0 that is
    // not used.
    struct Case {
        const char *sql;
        int lo;
    };
    // A semicolon or a -- comment at the end means that text cannot simply be appended to the
    // statement. IDs equal record numbers here, so the _rowid_ case covers the last 101 records,
    // of which 99 are not deleted.
    const Case cases[] = {
        {"SELECT * FROM big", 0},
        {"SELECT ID, NAME FROM big WHERE ID > :LO;", 2},
        {"SELECT ID FROM big WHERE ID < :LO -- to the end", Records - 10},
        {"SELECT ID FROM big WHERE _rowid_ >= :LO", Records - 100},
        {"SELECT ID FROM big WHERE NAME >= 'N'", 0}, // key order: counted as before
        {"SELECT ID FROM big WHERE ID > :LO ORDER BY ID DESC", 100},
    };
    for (const bool live : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.sql) + (live ? " live" : ""));
            q.SetRequestLive(live);
            q.SetSQLText(QString::fromLatin1(c.sql));
            if (db::TParam *lo = q.Params().FindParam(QStringLiteral("LO")))
                lo->SetValue(Variant(c.lo));
            q.Open();
            QList<int> forward;
            for (q.First(); !q.Eof(); q.Next())
                forward << id();
            q.Close();
            // The indexes below reach back to size - 4, so a short result would read outside the
            // list.
            ASSERT_GT(forward.size(), 5);
            q.Open();
            q.Last();
            EXPECT_TRUE(q.Eof());
            EXPECT_EQ(id(), forward.back());
            q.MoveBy(-3);
            // Indexes count from 0 and record numbers from 1: three rows back from the last is
            // forward[size - 4] and RecNo size - 3.
            EXPECT_EQ(id(), forward[forward.size() - 4]);
            const db::TBookmark nearEnd = q.GetBookmark();
            EXPECT_EQ(q.RecNo(), forward.size() - 3);
            EXPECT_EQ(q.GetRecordProps().iSeqNum, forward.size() - 3);
            q.Last();
            EXPECT_EQ(q.GetRecordProps().iSeqNum, forward.size());
            // A read-only result numbers its own rows here. In a live one this is the table's
            // record: for the first case the last row is number Records - 3 but record Records -
            // 1.
            if (!live)
                EXPECT_EQ(q.GetRecordProps().iPhyRecNum, forward.size());
            q.MoveBy(-3);
            q.Next();
            EXPECT_EQ(id(), forward[forward.size() - 3]);
            EXPECT_EQ(q.RecordCount(), forward.size());
            q.Last();
            // Stepping past the end sets Eof but leaves the last row as the current one.
            q.Next();
            EXPECT_TRUE(q.Eof());
            EXPECT_EQ(id(), forward.back());
            q.First();
            EXPECT_EQ(id(), forward.front());
            q.GotoBookmark(nearEnd);
            EXPECT_EQ(id(), forward[forward.size() - 4]);
            if (live) {
                // a write after Last lands on the record shown
                q.Last();
                q.Prior();
                q.Edit();
                // The negative ID marks the record so that it can be found and restored later. It
                // may no longer meet the WHERE clause, yet the row is expected to stay in the open
                // result.
                q.FieldByName(QStringLiteral("ID"))->SetAsInteger(-forward[forward.size() - 2]);
                q.Post();
                EXPECT_EQ(id(), -forward[forward.size() - 2]);
                EXPECT_EQ(q.RecNo(), forward.size() - 1);
                q.Last();
                q.Delete();
                EXPECT_EQ(q.RecordCount(), forward.size() - 1);
                QList<int> after;
                for (q.First(); !q.Eof(); q.Next())
                    after << id();
                // The expected rows are the forward walk without its deleted last row, and with
                // the new last one negated.
                QList<int> expected = forward.mid(0, forward.size() - 1);
                expected.back() = -expected.back();
                EXPECT_EQ(after, expected);
                // put the table back for the next statement
                q.Close();
                auto t = dbase::openTable(dir.file(QStringLiteral("big.dbf")));
                // Goes through all records, deleted ones included. A negative ID gets its old
                // values back, and the record with the ID of the former last row is undeleted. The
                // three records deleted at the start stay deleted, as the next case expects.
                for (qint64 r = 1; r <= t->recordCount(); ++r) {
                    t->readRecord(r);
                    const int v = t->value(0).toInt();
                    if (v < 0)
                        t->writeRecord(r, {-v, nameOf(-v)});
                    if (v == forward.back())
                        t->setDeleted(r, false);
                }
            }
            q.Close();
        }
}

// Cached updates after Last hold the whole result; a Paradox result reads from its end as well.
TEST_F(QueryTest, LastThenCachedEditsAndParadoxResults)
{
    q.SetSQLText(QStringLiteral("SELECT * FROM parts"));
    q.SetRequestLive(true);
    q.SetCachedUpdates(true);
    q.Open();
    // The edit comes straight after Last, without a walk through the rows before it, and has to
    // land on B1 as row 3.
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("B1"));
    q.Edit();
    q.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Rivet"));
    q.Post();
    EXPECT_EQ(q.RecNo(), 3);
    // No update object is set, so the query writes the cached edit to the table itself.
    q.ApplyUpdates();
    q.CommitUpdates();
    q.Close();
    // Caching and the live request are turned off while the query is closed, so the next result is
    // a plain read that shows whether Rivet reached the table.
    q.SetCachedUpdates(false);
    q.SetRequestLive(false);
    q.SetSQLText(QStringLiteral("SELECT NAME FROM parts"));
    q.Open();
    EXPECT_EQ(column("NAME"), (QStringList{"Bolt", "Nut", "Rivet"}));
    q.Close();
    q.SetSQLText(QStringLiteral("SELECT IDX, TEXT FROM menu"));
    q.Open();
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("IDX"))->AsString(), QStringLiteral("02"));
    q.Prior();
    EXPECT_EQ(q.FieldByName(QStringLiteral("IDX"))->AsString(), QStringLiteral("01"));
    // The cursor is already on the first of two rows: Bof is set and the position stays at row 1.
    q.Prior();
    EXPECT_TRUE(q.Bof());
    EXPECT_EQ(q.RecNo(), 1);
}
