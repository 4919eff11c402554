// SQL over the dBase and Paradox files of a folder: the table names and clauses the programs
// write, parameters, rows affected, index use, write-back and errors.
#include "platform/bde/sql/LocalSqlEngine.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "support/TestSupport.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <gtest/gtest.h>

using namespace bde;
using bde::sql::LocalSqlEngine;

namespace
{

// parts.dbf (dBase, tag CODE) and menu.db (Paradox, keyed on IDX) in a fresh folder.
class LocalSql : public ::testing::Test
{
protected:
    // Runs before each test on a fixture object of its own, so a test may delete, rename keys or
    // drop tables without touching the next. The engine is already constructed on the still empty
    // folder here, so it has to find tables that appear later.
    void SetUp() override
    {
        // The tag on CODE is the one index of parts.dbf. The index test depends on it, and on NAME
        // having none.
        IndexDesc code;
        code.name = QStringLiteral("CODE");
        code.expression = QStringLiteral("CODE");
        code.fields = {QStringLiteral("CODE")};
        dbase::createTable(dir.file(QStringLiteral("parts.dbf")),
                           {{QStringLiteral("CODE"), 'C', 10},
                            {QStringLiteral("NAME"), 'C', 20},
                            {QStringLiteral("PRICE"), 'N', 10, 2},
                            {QStringLiteral("QTY"), 'N', 5, 0},
                            {QStringLiteral("GRP"), 'C', 5}},
                           {code});
        {
            // The block closes this handle before a test runs its first statement. Append order
            // fixes the record numbers that later tests use: A1 is 1, B2 2, A2 3, B1 4, C1 5, A3 6
            // and D1 7.
            auto t = dbase::openTable(dir.file(QStringLiteral("parts.dbf")));
            // The codes are out of order on purpose for the checks: a result in CODE order can't
            // be mere record order. An invalid QVariant stores a null, so B2 has no price and C1
            // no group. "bolt" beside two "Bolt" shows case sensitivity, and "O'Hara" and "æble"
            // exercise quoting and letters beyond ASCII.
            const QList<QVariantList> rows = {{"A1", "Bolt", 1.5, 10, "X"},
                                              {"B2", "Washer", QVariant(), 3, "Y"},
                                              {"A2", "bolt", 2.0, 5, "X"},
                                              {"B1", "Nut", 0.5, 100, "Y"},
                                              {"C1", "O'Hara", 3.0, 1, QVariant()},
                                              {"A3", "Bolt", 1.5, 7, "Z"},
                                              {"D1", QString::fromUtf8("æble"), 9.0, 2, "Y"}};
            for (const QVariantList &r : rows)
                t->appendRecord(r);
        }
        // A primary index makes the table keyed: records stand in IDX order and a second record
        // with the same IDX is refused, which the key violation checks rely on.
        IndexDesc pk;
        pk.primary = true;
        pk.fields = {QStringLiteral("IDX")};
        paradox::createTable(dir.file(QStringLiteral("menu.db")),
                             {{QStringLiteral("IDX"), 'A', 10},
                              {QStringLiteral("TEXT"), 'A', 30},
                              {QStringLiteral("LINK"), 'A', 10}},
                             {pk});
        auto m = paradox::openTable(dir.file(QStringLiteral("menu.db")));
        // These rows are already in key order, so their sequence numbers are 1 to 4, with "0101"
        // at 2 and "02" at 4. Changing the keys here would shift the record numbers expected by
        // the row-id and live-result tests.
        for (const QVariantList &r : QList<QVariantList>{{"01", "Bolts", "01"},
                                                         {"0101", "Small", "0101"},
                                                         {"0102", "Large", "0102"},
                                                         {"02", "Nuts", "02"}})
            m->appendRecord(r);
    }

    // The first column of every row, nulls as "<null>".
    QStringList firstColumn(const QString &sql, const QVariantList &params = {},
                            const QVariantMap &named = {})
    {
        // Only the first column is compared, so a query that selects more, such as CODE, QTY, is
        // checked by its CODE alone. Values go through toString, which is why counts are expected
        // as text like "6".
        QStringList out;
        for (const QVariantList &row : engine.select(sql, params, named))
            out << (row.value(0).isValid() ? row.value(0).toString() : QStringLiteral("<null>"));
        return out;
    }

    // Must stay declared before the engine: members are built in this order, and the engine's
    // initializer reads the folder's path. Destruction runs the other way, so the engine goes
    // first.
    testsupport::TempDir dir;
    LocalSqlEngine engine{dir.path()};
};

} // namespace

TEST_F(LocalSql, TableNamesAsTheProgramsWriteThem)
{
    // A bare name, a quoted name without extension and different letter case must all reach the
    // same file; each spelling has to count the 7 appended records.
    for (const char *name : {"\"parts.dbf\"", "parts", "\"parts\"", "\"PARTS.DBF\"", "Parts"})
        EXPECT_EQ(engine.select(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(name))),
                  QList<QVariantList>{{qint64(7)}})
            << name;
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT TEXT FROM \"menu.db\" WHERE IDX = '02'")),
              QStringList{"Nuts"});
    EXPECT_EQ(firstColumn(QStringLiteral("select text from menu where idx = '01'")), QStringList{"Bolts"});
}

TEST_F(LocalSql, ClausesOfThePrograms)
{
    // The SQL is kept as UTF-8 bytes because some cases hold letters beyond ASCII; the loop
    // decodes it with fromUtf8. Reading it as Latin-1 would turn "æ" into two characters and break
    // the '_' cases.
    struct Case {
        const char *sql;
        QStringList expected;
    };
    // Some results need a trace. A null price fails BETWEEN 1 AND 2, so B2 is absent, while 2.0 is
    // inside the bound. Nulls sort first in the DISTINCT case, and "ÆBLE" sorts after "WASHER".
    // With ESCAPE '!', the pattern '!_%' wants a real underscore, so C1 comes from the other half
    // of the OR. In the last case the pattern ends in its own escape character, which must then
    // match itself: "æbleø" ends in "eø", so D1 is found.
    const QList<Case> cases = {
        {"SELECT CODE FROM \"parts.dbf\" WHERE NAME = 'Bolt' ORDER BY CODE", {"A1", "A3"}},
        // LIKE is case-sensitive; UPPER is how the programs ignore case
        {"SELECT CODE FROM \"parts.dbf\" WHERE NAME LIKE 'B%' ORDER BY CODE", {"A1", "A3"}},
        {"SELECT CODE FROM \"parts.dbf\" WHERE UPPER(NAME) LIKE '%OLT%' ORDER BY CODE", {"A1", "A2", "A3"}},
        {"SELECT CODE FROM \"parts.dbf\" WHERE NAME NOT LIKE '%t' ORDER BY CODE", {"B2", "C1", "D1"}},
        {"SELECT UPPER(NAME) FROM \"parts.dbf\" WHERE CODE = 'D1'", {QString::fromUtf8("ÆBLE")}},
        {"SELECT CODE FROM \"parts.dbf\" WHERE NAME IN ('Nut', 'Washer') ORDER BY CODE", {"B1", "B2"}},
        {"SELECT CODE FROM \"parts.dbf\" WHERE NAME NOT IN ('Nut', 'Washer', 'Bolt') ORDER BY CODE",
         {"A2", "C1", "D1"}},
        {"SELECT CODE FROM \"parts.dbf\" WHERE PRICE BETWEEN 1 AND 2 ORDER BY CODE", {"A1", "A2", "A3"}},
        {"SELECT CODE FROM \"parts.dbf\" WHERE GRP IS NULL", {"C1"}},
        {"SELECT CODE FROM \"parts.dbf\" WHERE PRICE IS NULL", {"B2"}},
        {"SELECT COUNT(*) FROM \"parts.dbf\" WHERE GRP IS NOT NULL", {"6"}},
        {"SELECT distinct GRP FROM \"parts.dbf\" Order by 1", {"<null>", "X", "Y", "Z"}},
        {"SELECT NAME FROM \"parts.dbf\" GROUP BY NAME HAVING COUNT(*)>1", {"Bolt"}},
        {"SELECT UPPER(NAME) FROM \"parts.dbf\" ORDER BY 1",
         {"BOLT", "BOLT", "BOLT", "NUT", "O'HARA", "WASHER", QString::fromUtf8("ÆBLE")}},
        {"SELECT CODE, QTY FROM \"parts.dbf\" ORDER BY 2 DESC", {"B1", "A1", "A3", "A2", "B2", "D1", "C1"}},
        {"SELECT CODE FROM \"parts.dbf\" WHERE NAME = 'O''Hara'", {"C1"}},
        {"SELECT IDX FROM menu WHERE IDX LIKE '01%' ORDER BY IDX DESC", {"0102", "0101", "01"}},
        {"SELECT  * FROM \"menu.db\" WHERE LINK is NULL", {}},
        // texts beyond ASCII: one character for '_', case rules of every letter
        {"SELECT CODE FROM parts WHERE NAME = 'æble'", {"D1"}},
        {"SELECT CODE FROM parts WHERE NAME LIKE '_ble'", {"D1"}},
        {"SELECT CODE FROM parts WHERE NAME LIKE 'Æ%'", {}},
        {"SELECT CODE FROM parts WHERE UPPER(NAME) LIKE 'ÆB_E'", {"D1"}},
        {"SELECT LOWER(UPPER(NAME)) FROM parts WHERE CODE = 'D1'", {QString::fromUtf8("æble")}},
        {"SELECT CODE FROM parts WHERE NAME LIKE 'O''H%' ESCAPE '!' OR NAME LIKE '!_%' ESCAPE '!'", {"C1"}},
        {"SELECT CODE FROM parts WHERE NAME || 'ø' LIKE '%eø' ESCAPE 'ø'", {"D1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(firstColumn(QString::fromUtf8(c.sql)), c.expected) << c.sql;
}

// Values may come by name, by position or mixed on one statement. Positions count from 0 in order
// of appearance, so :Value is 0 and :MinQty is 1.
TEST_F(LocalSql, ParametersByNameAndByPosition)
{
    const QString sql =
        QStringLiteral("SELECT CODE FROM \"parts.dbf\" WHERE NAME LIKE :Value AND QTY > :MinQty "
                       "ORDER BY CODE");
    auto q = engine.prepare(sql);
    ASSERT_EQ(q->paramCount(), 2);
    EXPECT_EQ(q->paramName(0), QStringLiteral("Value"));
    // Lookup by name ignores case, though paramName gives the name back as it was written.
    EXPECT_EQ(q->paramIndex(QStringLiteral("minqty")), 1);
    // "Bol%" matches A1 with quantity 10 and A3 with 7; a minimum of 8 leaves only A1. The next
    // check passes its values by position, and with a minimum of 0 both remain.
    EXPECT_EQ(firstColumn(sql, {}, {{"Value", "Bol%"}, {"MinQty", 8}}), QStringList{"A1"});
    EXPECT_EQ(firstColumn(sql, {"B%", 0}), (QStringList{"A1", "A3"}));
    // the same prepared statement run again with new values
    q->bind(0, QStringLiteral("%"));
    q->bind(QStringLiteral("MinQty"), 50);
    // With "%" and a minimum of 50 only B1, quantity 100, qualifies, so the second call to next
    // must report the end.
    ASSERT_TRUE(q->next());
    EXPECT_EQ(q->value(0).toString(), QStringLiteral("B1"));
    EXPECT_FALSE(q->next());
    try {
        // An unknown name has to throw instead of being ignored, or a misspelt parameter would
        // silently run with no value. FAIL is reached only if bind returns normally.
        q->bind(QStringLiteral("Missing"), 1);
        FAIL() << "expected an error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::INVALIDPARAM);
    }
}

// The three writes build on each other and their counts depend on the order: the insert adds a
// third record to group X, the update then touches it, and the delete takes out two of the
// records.
TEST_F(LocalSql, InsertUpdateDeleteWriteThroughTheDriversAndCountRows)
{
    EXPECT_EQ(engine.execute(QStringLiteral("INSERT INTO \"parts.dbf\" (CODE, NAME, PRICE, QTY, GRP) "
                                            "VALUES (:CODE, :NAME, :PRICE, :QTY, :GRP)"),
                             {"E1", "Pin", 0.25, 50, "X"}),
              1);
    // Group X is now A1, A2 and the new E1, hence 3. E1 goes from 50 to 51, which is checked
    // below.
    EXPECT_EQ(engine.execute(QStringLiteral("UPDATE \"parts.dbf\" SET QTY = QTY + 1 WHERE GRP = 'X'")), 3);
    // Equality is case-sensitive: A1 and A3 go, while A2, named "bolt", stays and still appears in
    // group X.
    EXPECT_EQ(engine.execute(QStringLiteral("DELETE FROM \"parts.dbf\" WHERE NAME = 'Bolt'")), 2);
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT CODE FROM parts WHERE GRP = 'X' ORDER BY CODE")),
              (QStringList{"A2", "E1"}));
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT QTY FROM parts WHERE CODE = 'E1'")), QStringList{"51"});
    // Detaches the engine's tables before the file is read through a driver handle of its own. The
    // count at the end of the test shows that a later statement can still use the table.
    engine.detachAll();
    // the dBase records are marked deleted, not removed; the deleted ones stay hidden
    auto t = dbase::openTable(dir.file(QStringLiteral("parts.dbf")));
    // 7 records from the fixture plus the inserted one. The driver counts deleted records too, so
    // this stays 8 while SQL counts 6.
    EXPECT_EQ(t->recordCount(), 8);
    int deleted = 0;
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        if (t->isDeleted()) {
            ++deleted;
            // A deleted record can still be read with its old values, so the name proves that the
            // right two were marked.
            EXPECT_EQ(t->value(1).toString(), QStringLiteral("Bolt"));
        }
    }
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(engine.select(QStringLiteral("SELECT COUNT(*) FROM parts")), QList<QVariantList>{{qint64(6)}});
}

TEST_F(LocalSql, ParadoxStatementsThatMoveKeysKeepEveryRow)
{
    // every key changes, so the records move while the statement runs
    EXPECT_EQ(engine.execute(QStringLiteral("UPDATE menu SET IDX = '9' || IDX")), 4);
    // No ORDER BY: the rows come back in key order. A record met twice while moving would show a
    // doubled prefix such as "9901", and a skipped one would keep its old key.
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT IDX FROM menu")),
              (QStringList{"901", "90101", "90102", "902"}));
    // The prefix takes 901, 90101 and 90102, and leaves 902 as the only record.
    EXPECT_EQ(engine.execute(QStringLiteral("DELETE FROM menu WHERE IDX LIKE '901%'")), 3);
    EXPECT_EQ(engine.execute(QStringLiteral("INSERT INTO menu (IDX, TEXT) VALUES ('00', 'First')")), 1);
    engine.detachAll();
    auto t = paradox::openTable(dir.file(QStringLiteral("menu.db")));
    ASSERT_EQ(t->recordCount(), 2);
    // "00" was inserted last but is record 1, because a keyed table places a record by its key and
    // not at the end.
    t->readRecord(1);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("00"));
    // a key violation fails the statement and changes nothing
    try {
        // Both records would get the key "X", so the first change alone is legal and the second
        // collides. The statement must take back the first as well, which the last check confirms
        // by finding "00" and "902" unchanged.
        engine.execute(QStringLiteral("UPDATE menu SET IDX = 'X'"));
        FAIL() << "expected a key violation";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::KEYVIOL);
    }
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT IDX FROM menu")), (QStringList{"00", "902"}));
}

TEST_F(LocalSql, MatchingIndexServesEqualityAndRanges)
{
    // Joins the last column of each EXPLAIN QUERY PLAN row, the text in which SQLite describes the
    // step. For a virtual table it holds "INDEX n:", where n is the plan number the module chose.
    // The tests search with the colon included, so "INDEX 1:" can't match "INDEX 14:".
    auto plan = [&](const QString &sql) {
        QString out;
        for (const QVariantList &row : engine.select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
            out += row.last().toString();
        return out;
    };
    EXPECT_TRUE(
        plan(QStringLiteral("SELECT * FROM parts WHERE CODE = 'B1'")).contains(QLatin1String("INDEX 1:")));
    EXPECT_TRUE(plan(QStringLiteral("SELECT * FROM parts WHERE CODE >= 'A2' AND CODE < 'B2'"))
                    .contains(QLatin1String("INDEX 14:")));
    // no index on NAME: a table scan
    EXPECT_TRUE(
        plan(QStringLiteral("SELECT * FROM parts WHERE NAME = 'Nut'")).contains(QLatin1String("INDEX 0:")));
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT CODE FROM parts WHERE CODE = 'B1'")), QStringList{"B1"});
    // The lower bound is included and the upper one is not. The order also shows the index at work
    // without an ORDER BY: by record number it would be A2, B1, A3 (3, 4, 6), by CODE it is A2,
    // A3, B1.
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT CODE FROM parts WHERE CODE >= 'A2' AND CODE < 'B2'")),
              (QStringList{"A2", "A3", "B1"}));
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT CODE FROM parts WHERE CODE > 'B1'")),
              (QStringList{"B2", "C1", "D1"}));
    // Both ends of BETWEEN are included. "01" is left out because a text sorts before any longer
    // text that begins with it.
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT IDX FROM menu WHERE IDX BETWEEN '0101' AND '02'")),
              (QStringList{"0101", "0102", "02"}));
    // deleted records stay hidden on the index path as well
    engine.execute(QStringLiteral("DELETE FROM parts WHERE CODE = 'B1'"));
    EXPECT_TRUE(firstColumn(QStringLiteral("SELECT CODE FROM parts WHERE CODE = 'B1'")).isEmpty());
}

// Row-id conditions and a row-id order are served by record number; the rows are those SQLite
// gives when it checks the same condition on every record (a "+" hides it from the module).
TEST_F(LocalSql, RowIdConditionsAndOrderReadOnlyTheRecordsTheyName)
{
    // Leaves a gap in the middle of the file: record 4 is marked deleted but keeps its number, so
    // A3 is still 6 and D1 still 7. The cases below check that the gap is skipped in both
    // directions.
    engine.execute(QStringLiteral("DELETE FROM parts WHERE CODE = 'B1'")); // record 4
    auto plan = [&](const QString &sql) {
        QString out;
        for (const QVariantList &row : engine.select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
            out += row.last().toString() + QLatin1Char(';');
        return out;
    };
    struct Case {
        const char *sql; // _R_ stands for the row id
        QVariantList params;
        QStringList expected;
    };
    // The two ends of the 64-bit range: a bound that is moved by one to make it inclusive or
    // exclusive would overflow here.
    const QVariant big = QVariant(std::numeric_limits<qint64>::max());
    const QVariant small = QVariant(std::numeric_limits<qint64>::min());
    // Visible records are 1 A1, 2 B2, 3 A2, 5 C1, 6 A3 and 7 D1. A fraction must round towards the
    // right side: "> 6.5" starts at 7, "<= 2.5" ends at 2, and "= 2.5" matches nothing although
    // 2.0 finds record 2. A null matches nothing. A deleted record must not use up a LIMIT: below
    // 5, descending, with LIMIT 2 passes over 4 and gives records 3 and 2, so A2 and B2.
    const QList<Case> cases = {
        {"SELECT CODE FROM parts WHERE _R_ = ?", {1}, {"A1"}},
        {"SELECT CODE FROM parts WHERE _R_ = ?", {7}, {"D1"}},
        {"SELECT CODE FROM parts WHERE _R_ = ?", {4}, {}}, // deleted
        {"SELECT CODE FROM parts WHERE _R_ = ?", {8}, {}}, // beyond the end
        {"SELECT CODE FROM parts WHERE _R_ = ?", {0}, {}},
        {"SELECT CODE FROM parts WHERE _R_ = ?", {-3}, {}},
        {"SELECT CODE FROM parts WHERE _R_ = ?", {big}, {}},
        {"SELECT CODE FROM parts WHERE _R_ = ?", {2.0}, {"B2"}},
        {"SELECT CODE FROM parts WHERE _R_ = ?", {2.5}, {}},
        {"SELECT CODE FROM parts WHERE _R_ = ?", {QStringLiteral("3")}, {"A2"}},
        {"SELECT CODE FROM parts WHERE _R_ = ?", {QVariant()}, {}},
        {"SELECT CODE FROM parts WHERE _R_ IN (7, 1, 4, 99)", {}, {"A1", "D1"}},
        {"SELECT CODE FROM parts WHERE _R_ > ?", {5}, {"A3", "D1"}},
        {"SELECT CODE FROM parts WHERE _R_ > ?", {3}, {"C1", "A3", "D1"}},
        {"SELECT CODE FROM parts WHERE _R_ >= ?", {6}, {"A3", "D1"}},
        {"SELECT CODE FROM parts WHERE _R_ > ?", {6.5}, {"D1"}},
        {"SELECT CODE FROM parts WHERE _R_ > ?", {7}, {}},
        {"SELECT CODE FROM parts WHERE _R_ > ?", {small}, {"A1", "B2", "A2", "C1", "A3", "D1"}},
        {"SELECT CODE FROM parts WHERE _R_ >= ?", {big}, {}},
        {"SELECT CODE FROM parts WHERE _R_ < ?", {3}, {"A1", "B2"}},
        {"SELECT CODE FROM parts WHERE _R_ <= ?", {2.5}, {"A1", "B2"}},
        {"SELECT CODE FROM parts WHERE _R_ BETWEEN 2 AND 5", {}, {"B2", "A2", "C1"}},
        {"SELECT CODE FROM parts WHERE _R_ > ?", {QStringLiteral("5")}, {"A3", "D1"}},
        // on a filtered query
        {"SELECT CODE FROM parts WHERE GRP = 'Y' AND _R_ > ?", {1}, {"B2", "D1"}},
        {"SELECT CODE FROM parts WHERE GRP = 'Y' AND _R_ > ?", {3}, {"D1"}},
        {"SELECT CODE FROM parts WHERE CODE = 'A3' AND _R_ >= ?", {6}, {"A3"}},
        {"SELECT CODE FROM parts WHERE CODE = 'A3' AND _R_ = ?", {5}, {}},
        // descending order, with and without a limit
        {"SELECT CODE FROM parts ORDER BY _R_ DESC", {}, {"D1", "A3", "C1", "A2", "B2", "A1"}},
        {"SELECT CODE FROM parts ORDER BY _R_ DESC LIMIT 2", {}, {"D1", "A3"}},
        {"SELECT CODE FROM parts ORDER BY _R_ DESC LIMIT 1 OFFSET 2", {}, {"C1"}},
        {"SELECT CODE FROM parts WHERE _R_ < ? ORDER BY _R_ DESC LIMIT 2", {5}, {"A2", "B2"}},
        {"SELECT CODE FROM parts WHERE _R_ >= ? ORDER BY _R_ DESC", {6}, {"D1", "A3"}},
        {"SELECT CODE FROM parts WHERE GRP = 'X' ORDER BY _R_ DESC LIMIT 5", {}, {"A2", "A1"}},
        {"SELECT CODE FROM parts ORDER BY _R_", {}, {"A1", "B2", "A2", "C1", "A3", "D1"}},
        // Paradox: the sequence numbers
        {"SELECT IDX FROM menu WHERE _R_ = ?", {2}, {"0101"}},
        {"SELECT IDX FROM menu ORDER BY _R_ DESC LIMIT 3", {}, {"02", "0102", "0101"}},
        {"SELECT IDX FROM menu WHERE _R_ > ? ORDER BY _R_ DESC", {2}, {"02", "0102"}},
    };
    for (const Case &c : cases) {
        const QString sql = QString::fromLatin1(c.sql).replace(QLatin1String("_R_"), QLatin1String("_rowid_"));
        // The same replacement puts "+" in front of the row id in ORDER BY too, so SQLite also
        // does the sorting itself for the reference result.
        const QString checked = QString::fromLatin1(c.sql).replace(QLatin1String("_R_"), QLatin1String("+_rowid_"));
        SCOPED_TRACE(sql.toStdString() + " " + QVariant(c.params).toStringList().join(',').toStdString());
        EXPECT_EQ(firstColumn(sql, c.params), c.expected);
        // (a text compared with "+_rowid_" is not taken as a number: no reference for it)
        if (std::none_of(c.params.begin(), c.params.end(),
                         [](const QVariant &v) { return v.typeId() == QMetaType::QString; }))
            EXPECT_EQ(firstColumn(checked, c.params), c.expected);
        // The text with a space and "=" picks out plain equality only; ">=" and "<=" don't contain
        // it. It includes the case that also has CODE = 'A3', where the row id must win over the
        // CODE index.
        if (sql.contains(QLatin1String("_rowid_ =")) && !sql.contains(QLatin1String("menu")))
            EXPECT_TRUE(plan(sql).contains(QLatin1String("INDEX 32:"))) << plan(sql).toStdString();
        // SQLite reports "TEMP B-TREE" when it has to sort rows itself. Its absence means the
        // module delivered the order, so a LIMIT can stop early instead of reading the whole
        // table.
        if (sql.contains(QLatin1String("ORDER BY _rowid_")))
            EXPECT_FALSE(plan(sql).contains(QLatin1String("TEMP B-TREE"))) << plan(sql).toStdString();
    }
    // deleted records shown on request
    engine.setShowDeleted(true);
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT CODE FROM parts WHERE _rowid_ = 4")), QStringList{"B1"});
    // Records below 6 in descending order start with 5 and 4. The deleted B1 now counts towards
    // the limit, unlike in the cases above.
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT CODE FROM parts WHERE _rowid_ < 6 ORDER BY _rowid_ DESC LIMIT 2")),
              (QStringList{"C1", "B1"}));
    // Must be switched back before the checks that follow: they expect record 4 to be hidden from
    // reads and from the update.
    engine.setShowDeleted(false);
    // a record appended through another handle is seen by the next statement
    {
        // The new record becomes number 8, since the deleted record 4 still occupies its place.
        auto t = dbase::openTable(dir.file(QStringLiteral("parts.dbf")));
        t->appendRecord({"E1", "Pin", 0.2, 9, "Z"});
    }
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT CODE FROM parts WHERE _rowid_ = 8")), QStringList{"E1"});
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT CODE FROM parts ORDER BY _rowid_ DESC LIMIT 1")), QStringList{"E1"});
    // writes by record number
    EXPECT_EQ(engine.execute(QStringLiteral("UPDATE parts SET QTY = 42 WHERE _rowid_ = ?"), {6}), 1);
    // Record 4 exists but is deleted, so no row is affected and no error is raised.
    EXPECT_EQ(engine.execute(QStringLiteral("UPDATE parts SET QTY = 42 WHERE _rowid_ = ?"), {4}), 0);
    // Takes out D1 (7) and the appended E1 (8). What remains, in descending order, is 6, 5, 3, 2
    // and 1, with the 42 written to record 6 coming first.
    EXPECT_EQ(engine.execute(QStringLiteral("DELETE FROM parts WHERE _rowid_ >= ?"), {7}), 2);
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT QTY FROM parts ORDER BY _rowid_ DESC")),
              (QStringList{"42", "1", "5", "3", "10"}));
}

TEST_F(LocalSql, FailuresAreEngineErrors)
{
    // Returns 0 when the statement succeeds, so an expected failure that doesn't happen shows up
    // as a wrong code. An exception of another type isn't caught here and fails the test.
    auto codeOf = [&](const QString &sql) {
        try {
            engine.execute(sql);
        } catch (const EDBEngineError &e) {
            return e.errorCode();
        }
        return 0;
    };
    // A missing table has a code of its own, apart from the general SQL error that a syntax error
    // or an unknown field gives.
    EXPECT_EQ(codeOf(QStringLiteral("SELECT * FROM nothere")), sql::NOSUCHTABLE);
    EXPECT_EQ(codeOf(QStringLiteral("SELEC * FROM parts")), sql::SQLERROR);
    EXPECT_EQ(codeOf(QStringLiteral("SELECT NOFIELD FROM parts")), sql::SQLERROR);
    // "01" is already a key of the fixture's menu table.
    EXPECT_EQ(codeOf(QStringLiteral("INSERT INTO menu (IDX) VALUES ('01')")), dbierr::KEYVIOL);
}

TEST(LocalSqlFixtures, RealParadoxFilesAnswerQueriesAndRefuseWrites)
{
    WEX_REQUIRE_FIXTURES();
    // copies whose files carry no write permission
    testsupport::TempDir dir;
    // The table's companion files are copied along with CUSTOMER.DB: .MB holds its memo and blob
    // data and .PX its primary index.
    for (const char *name : {"CUSTOMER.DB", "CUSTOMER.MB", "CUSTOMER.PX", "CONTACTS.DB"}) {
        const QString copy = testsupport::copyFixture(dir, QStringLiteral("paradox/") + QLatin1String(name));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    LocalSqlEngine engine(dir.path(), QStringLiteral("db"));
    EXPECT_EQ(engine.select(QStringLiteral("SELECT COUNT(*) FROM customer")),
              QList<QVariantList>{{qint64(20)}});
    const auto rows = engine.select(
        QStringLiteral("SELECT FirstName, DateEntered FROM \"CUSTOMER.DB\" WHERE CustNo = :n"), {1});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("Luke"));
    EXPECT_EQ(rows[0][1].toDate(), QDate(1996, 2, 2));
    // Asks only for at least one match. On an empty result the chained value(0) calls yield
    // defaults that end as 0, so the check fails instead of reading out of range.
    EXPECT_EQ(
        engine.select(QStringLiteral("SELECT COUNT(*) FROM contacts WHERE UPPER(Company) LIKE '%DIVE%'"))
                .value(0)
                .value(0)
                .toLongLong() > 0,
        true);
    // The same table answered the queries above, so missing write permission must stop the write
    // alone, with the read-only code and not a general SQL error.
    try {
        engine.execute(QStringLiteral("DELETE FROM customer"));
        FAIL() << "expected the read-only error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::TABLEREADONLY);
    }
}

// SQL needs distinct column names, so the second field of a repeated name gets the suffix "_2"
// while the first keeps its name.
TEST(LocalSqlFixtures, RepeatedFieldNamesGetDistinctColumns)
{
    // dbase_03.dbf holds two fields named Point_ID (C 12 and N 9).
    WEX_REQUIRE_FIXTURES();
    testsupport::TempDir dir;
    testsupport::copyFixture(dir, QStringLiteral("dbase/dbase_03.dbf"));
    LocalSqlEngine engine(dir.path(), QStringLiteral("dbf"));
    const auto rows = engine.select(
        QStringLiteral("SELECT Point_ID, Point_ID_2 FROM dbase_03 ORDER BY Point_ID_2"));
    ASSERT_EQ(rows.size(), 14);
    // Sorting on the second field and reading both from one row proves that the two columns lead
    // to different fields: a text for the first and the number 401 for the second.
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("0507121"));
    EXPECT_EQ(rows[0][1].toLongLong(), 401);
}

// A live result is one whose rows can be traced to single records of one table. liveSelect then
// gives the statement rewritten to carry the record number, and the table name to pass to
// updateRow, deleteRow and insertRow.
TEST_F(LocalSql, LiveResultsWriteBackByRecordNumber)
{
    // Each of these is refused for a reason of its own: DISTINCT, grouping, a computed column, two
    // tables, and a subquery on another table. An empty result is a normal answer here, not an
    // error.
    EXPECT_FALSE(engine.liveSelect(QStringLiteral("SELECT DISTINCT GRP FROM parts")));
    EXPECT_FALSE(engine.liveSelect(QStringLiteral("SELECT NAME, COUNT(*) FROM parts GROUP BY NAME")));
    EXPECT_FALSE(engine.liveSelect(QStringLiteral("SELECT UPPER(NAME) FROM parts")));
    EXPECT_FALSE(engine.liveSelect(QStringLiteral("SELECT parts.CODE FROM parts, menu")));
    EXPECT_FALSE(
        engine.liveSelect(QStringLiteral("SELECT CODE FROM parts WHERE CODE IN (SELECT LINK FROM menu)")));

    // A comment whose upper case is longer ("ß" becomes "SS") does not shift where the record
    // number columns go.
    const auto sharp = engine.liveSelect(QStringLiteral("/* Maße ßß */ SELECT NAME FROM parts"));
    ASSERT_TRUE(sharp);
    // The record number and the deleted mark go right after SELECT, ahead of the user's columns,
    // so a row's first value is its record number. The comment in front has to survive unchanged.
    EXPECT_EQ(sharp->sql, QStringLiteral("/* Maße ßß */ SELECT _rowid_ AS RECNO__, \"_DELETED_\" AS DELETED__, NAME FROM parts"));
    // The length must equal that of the input: 1 for the letter, 1 space, 3 for the quoted text, 1
    // space and 6 for the keyword make 12. Positions found in the result can then be used in the
    // original text.
    EXPECT_EQ(bde::sql::sqlKeywordsOnly(QStringLiteral("ß 'ß' select")).size(), 12);

    const auto live =
        engine.liveSelect(QStringLiteral("-- the X group\nSelect * FROM \"parts.dbf\" WHERE GRP = 'X'"));
    ASSERT_TRUE(live);
    // The name comes without its quotes but keeps the extension, and is used as it is for the
    // writes below.
    EXPECT_EQ(live->table, QStringLiteral("parts.dbf"));
    const auto rows = engine.select(live->sql);
    ASSERT_EQ(rows.size(), 2);
    const qint64 recNo = rows[0][0].toLongLong(); // A1, the first record
    EXPECT_EQ(recNo, 1);
    engine.updateRow(live->table, recNo, {{"NAME", "Hex bolt"}, {"QTY", 11}});
    // The second row of group X is A2, record 3. Deleting marks it without renumbering, so the
    // insert that follows gets 8 and not 7.
    engine.deleteRow(live->table, rows[1][0].toLongLong());
    const qint64 added = engine.insertRow(live->table, {{"CODE", "F1"}, {"GRP", "X"}});
    EXPECT_EQ(added, 8);
    {
        auto t = dbase::openTable(dir.file(QStringLiteral("parts.dbf")));
        t->readRecord(1);
        EXPECT_EQ(t->value(1).toString(), QStringLiteral("Hex bolt"));
        EXPECT_EQ(t->value(3).toLongLong(), 11);
        t->readRecord(3);
        EXPECT_TRUE(t->isDeleted());
        t->readRecord(8);
        EXPECT_EQ(t->value(0).toString(), QStringLiteral("F1"));
    }
    // a Paradox row: the sequence number is the record number
    const auto menuLive = engine.liveSelect(QStringLiteral("SELECT IDX, TEXT FROM menu WHERE IDX = '02'"));
    ASSERT_TRUE(menuLive);
    const auto menuRows = engine.select(menuLive->sql);
    ASSERT_EQ(menuRows.size(), 1);
    // "02" is fourth in key order. For a keyed table this number holds only while no record is
    // added or removed before it, so it should be used soon after the select.
    EXPECT_EQ(menuRows[0][0].toLongLong(), 4);
    engine.updateRow(menuLive->table, 4, {{"TEXT", "Nuts and washers"}});
    EXPECT_EQ(firstColumn(QStringLiteral("SELECT TEXT FROM menu WHERE IDX = '02'")),
              QStringList{"Nuts and washers"});
    try {
        // The table has 4 records. Writing to a number beyond them must raise an error, so that a
        // lost record isn't taken for a saved one.
        engine.updateRow(menuLive->table, 99, {{"TEXT", "x"}});
        FAIL() << "expected an error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::RECNOTFOUND);
    }
}

TEST_F(LocalSql, StatementsSeeChangesMadeThroughOtherHandles)
{
    // Both tables are counted first so that the engine has already read them. Without this the
    // later counts could be right merely because the files were opened for the first time after
    // the change.
    EXPECT_EQ(engine.select(QStringLiteral("SELECT COUNT(*) FROM menu")), QList<QVariantList>{{qint64(4)}});
    EXPECT_EQ(engine.select(QStringLiteral("SELECT COUNT(*) FROM parts")), QList<QVariantList>{{qint64(7)}});
    {
        // The handles close at the end of the block, and the engine is told nothing: the next
        // statement has to notice the new records by itself.
        auto m = paradox::openTable(dir.file(QStringLiteral("menu.db")));
        m->appendRecord({"03", "Washers", "03"});
        auto p = dbase::openTable(dir.file(QStringLiteral("parts.dbf")));
        p->appendRecord({"G1", "Rivet", 0.1, 1, "Y"});
    }
    EXPECT_EQ(engine.select(QStringLiteral("SELECT COUNT(*) FROM menu")), QList<QVariantList>{{qint64(5)}});
    EXPECT_EQ(engine.select(QStringLiteral("SELECT COUNT(*) FROM parts")), QList<QVariantList>{{qint64(8)}});
}

TEST_F(LocalSql, DropTableDeletesTheTablesFiles)
{
    // Makes sure an index file is there to begin with, or its removal would prove nothing. Either
    // letter case of the extension is accepted.
    ASSERT_TRUE(QFile::exists(dir.file(QStringLiteral("menu.PX"))) ||
                QFile::exists(dir.file(QStringLiteral("menu.px"))));
    engine.execute(QStringLiteral("DROP TABLE \"menu.db\""));
    // The table's companion files must go with it, while parts.dbf in the same folder stays.
    EXPECT_TRUE(paradox::tableFiles(dir.file(QStringLiteral("menu.db"))).isEmpty());
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("parts.dbf"))));
    try {
        // The engine must also forget the dropped table: a later statement gets the same code as
        // for a table that was never there.
        engine.execute(QStringLiteral("SELECT * FROM menu"));
        FAIL() << "expected an error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), sql::NOSUCHTABLE);
    }
}
