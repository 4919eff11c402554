// A grid over a shared Paradox table, opened as wexdb opens it (TTable in the table's own order,
// the grid's model showing a window of rows), while another process inserts, deletes and
// appends records. Paradox record numbers are positions, so the other user's writes give the
// rows' numbers to other records: every row must still show its own record, and moving on must
// go from the record the user was on, passing none and showing none twice.
#include "platform/bde/Table.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/db/DataSource.h"
#include "platform/gui/DBGridModel.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bde;
using namespace db;
using testsupport::OtherUser;
using testsupport::TempDir;
using wex::gui::TDBGridModel;

namespace
{

QString codeOf(int i)
{
    return QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
}

// CODES.DB (keyed on CODE) or LINES.DB (no key): CODE A6, NAME A20; n records C0000, C0002, ...
// (keyed) or C0000, C0001, ... (no key), each NAME telling its CODE.
QString makeTable(const TempDir &dir, bool keyed, int n)
{
    const QString path = dir.file(keyed ? QStringLiteral("CODES.DB") : QStringLiteral("LINES.DB"));
    QList<IndexDesc> indexes;
    if (keyed) {
        IndexDesc pk;
        pk.primary = true;
        pk.fields = {QStringLiteral("CODE")};
        indexes << pk;
    }
    paradox::createTable(path, {{QStringLiteral("CODE"), 'A', 6}, {QStringLiteral("NAME"), 'A', 20}}, indexes);
    auto t = paradox::openTable(path, {.exclusive = true});
    for (int i = 0; i < n; ++i) {
        const int c = keyed ? i * 2 : i;
        t->appendRecord({codeOf(c), QStringLiteral("name of %1").arg(codeOf(c))});
    }
    return path;
}

// "CODE NAME" of every record as the file holds it now, in its order, by a fresh opening.
QStringList recordsOnDisk(const QString &path)
{
    QStringList out;
    auto t = paradox::openTable(path, {.readOnly = true});
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        out << t->value(0).toString() + u' ' + t->value(1).toString();
    }
    return out;
}

// The other user's writes through its own driver: the records of these codes deleted, then
// these appended (a keyed table puts them among the others by key).
QString otherWrites(const QString &path, const QList<int> &deletes, const QList<int> &appends)
{
    auto t = paradox::openTable(path);
    for (const int c : deletes) {
        qint64 found = 0;
        for (qint64 r = 1; r <= t->recordCount() && !found; ++r) {
            t->readRecord(r);
            if (t->value(0).toString() == codeOf(c))
                found = r;
        }
        if (!found)
            return QStringLiteral("%1 not found").arg(codeOf(c));
        t->setDeleted(found, true);
    }
    for (const int c : appends)
        t->appendRecord({codeOf(c), QStringLiteral("name of %1").arg(codeOf(c))});
    return QString();
}

QList<int> range(int from, int to, int step)
{
    QList<int> out;
    for (int i = from; i < to; i += step)
        out << i;
    return out;
}

// The user's grid: a table opened as wexdb opens it, with 20 rows on screen.
struct Grid {
    TTable table;
    TDataSource source;
    TDBGridModel model;

    Grid(const TempDir &dir, const QString &name)
    {
        model.OnError = [](const QString &m) { ADD_FAILURE() << m.toStdString(); };
        model.SetRowsOnScreen(20);
        source.SetDataSet(&table);
        model.SetDataSource(&source);
        table.SetDatabaseName(dir.path());
        table.SetTableName(name);
        table.Open();
    }
    ~Grid() { table.Close(); }
    // what each row of the grid shows, "CODE NAME"
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << (model.data(model.index(r, 0)).toString() + u' ' + model.data(model.index(r, 1)).toString())
                       .trimmed();
        return out;
    }
    QString current() const { return rows().value(model.ActiveRow()); }
};

// Rows that are records of the table (not a neighbour's values under another's code).
void expectOwnValues(const QStringList &rows)
{
    for (const QString &row : rows) {
        if (row.isEmpty())
            continue;
        const QString code = row.section(u' ', 0, 0);
        EXPECT_EQ(row.toStdString(), (code + QStringLiteral(" name of ") + code).toStdString());
    }
}

// Moves on to the end; every record met on the way (and the grid's rows at each step are a run
// of the table as it is now).
QStringList walkToEnd(Grid &g, const QStringList &now)
{
    QStringList met;
    for (g.table.Next(); !g.table.Eof(); g.table.Next()) {
        met << g.current();
        const QStringList rows = g.rows();
        const qsizetype at = now.indexOf(rows.value(0));
        EXPECT_EQ(rows.join(u',').toStdString(), now.mid(at, rows.size()).join(u',').toStdString()) << "at " << g.current().toStdString();
    }
    return met;
}

} // namespace

TEST(ParadoxGridOtherUser, RowsShowTheirOwnRecordsAfterInsertsAmongThem)
{
    TempDir dir;
    const QString path = makeTable(dir, true, 200);
    // B puts odd codes among the rows on screen and before them (its appends split their
    // blocks) and deletes the first ten records: every number on screen means another record
    OtherUser b([&](int) { return otherWrites(path, range(0, 20, 2), range(101, 251, 2)); });

    Grid a(dir, QStringLiteral("CODES.DB"));
    a.table.First();
    a.table.MoveBy(99);
    ASSERT_EQ(a.current(), QStringLiteral("C0198 name of C0198"));
    const QStringList shown = a.rows();
    ASSERT_EQ(shown.size(), 20);
    ASSERT_EQ(shown.first(), QStringLiteral("C0160 name of C0160"));

    ASSERT_EQ(b.run(1), QString());
    const QStringList now = recordsOnDisk(path);
    ASSERT_EQ(now.size(), 265);

    // each row shows its own record until the grid moves
    EXPECT_EQ(a.rows().join(u',').toStdString(), shown.join(u',').toStdString());
    EXPECT_EQ(a.current().toStdString(), "C0198 name of C0198");

    // a step back among the rows on screen lands on the record before it now, the rows then
    // a run of the table as it is now
    const qsizetype at = now.indexOf(QStringLiteral("C0198 name of C0198"));
    a.table.MoveBy(-5);
    EXPECT_EQ(a.current().toStdString(), now[at - 5].toStdString());
    const QStringList rows = a.rows();
    expectOwnValues(rows);
    EXPECT_EQ(rows.join(u',').toStdString(), now.mid(now.indexOf(rows.value(0)), rows.size()).join(u',').toStdString());

    // on from there: the records after it now, in key order, each once
    EXPECT_EQ(walkToEnd(a, now).join(u',').toStdString(), now.mid(at - 4).join(u',').toStdString());

    // and from the first
    QStringList all;
    for (a.table.First(); !a.table.Eof(); a.table.Next())
        all << a.current();
    EXPECT_EQ(all.join(u',').toStdString(), now.join(u',').toStdString());
}

TEST(ParadoxGridOtherUser, StepsBackFromItsRecordAfterInsertsBeforeIt)
{
    TempDir dir;
    const QString path = makeTable(dir, true, 200);
    OtherUser b([&](int) { return otherWrites(path, range(0, 20, 2), range(101, 251, 2)); });

    Grid a(dir, QStringLiteral("CODES.DB"));
    a.table.First();
    a.table.MoveBy(99);
    a.table.MoveBy(-10); // the user's record in the middle of the rows
    ASSERT_EQ(a.current(), QStringLiteral("C0178 name of C0178"));

    ASSERT_EQ(b.run(1), QString());
    const QStringList now = recordsOnDisk(path);
    expectOwnValues(a.rows());

    const qsizetype at = now.indexOf(QStringLiteral("C0178 name of C0178"));
    QStringList met;
    for (a.table.Prior(); !a.table.Bof(); a.table.Prior())
        met << a.current();
    std::reverse(met.begin(), met.end());
    EXPECT_EQ(met.join(u',').toStdString(), now.mid(0, at).join(u',').toStdString());
}

namespace
{

// A table without a key: B deletes (the user's record among them or not) and appends.
struct UnkeyedCase {
    const char *name;
    QList<int> deletes;
};
void PrintTo(const UnkeyedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParadoxGridOtherUserUnkeyed : public ::testing::TestWithParam<UnkeyedCase>
{
};

} // namespace

TEST_P(ParadoxGridOtherUserUnkeyed, MovesOnFromItsRecordToEveryRemainingOneOnce)
{
    const UnkeyedCase &c = GetParam();
    TempDir dir;
    const QString path = makeTable(dir, false, 300);
    OtherUser b([&](int) { return otherWrites(path, c.deletes, range(1000, 1030, 1)); });

    Grid a(dir, QStringLiteral("LINES.DB"));
    a.table.First();
    a.table.MoveBy(150);
    const QString mine = QStringLiteral("C0150 name of C0150");
    ASSERT_EQ(a.current(), mine);
    const QStringList shown = a.rows();

    ASSERT_EQ(b.run(1), QString());
    const QStringList now = recordsOnDisk(path);
    ASSERT_EQ(now.size(), 330 - c.deletes.size());

    // each row shows its own record, or nothing when B took it out
    const QStringList rows = a.rows();
    ASSERT_EQ(rows.size(), shown.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // one B took out shows nothing, or what it held when it was read
        if (!now.contains(shown[i]) && rows[i].isEmpty())
            continue;
        EXPECT_EQ(rows[i].toStdString(), shown[i].toStdString());
    }

    // on from the user's record (or its place): every record after it once, in the table's order
    qsizetype after = now.indexOf(mine) + 1;
    if (after == 0)
        after = qsizetype(std::find_if(now.begin(), now.end(), [](const QString &r) { return r > QStringLiteral("C0150"); }) -
                          now.begin());
    EXPECT_EQ(walkToEnd(a, now).join(u',').toStdString(), now.mid(after).join(u',').toStdString());

    QStringList all;
    for (a.table.First(); !a.table.Eof(); a.table.Next())
        all << a.current();
    EXPECT_EQ(all.join(u',').toStdString(), now.join(u',').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Deletes, ParadoxGridOtherUserUnkeyed,
    ::testing::Values(
        // every third record but the user's, in its block before and after it and elsewhere
        UnkeyedCase{"AroundTheUsersRecord", [] {
                        QList<int> d = range(0, 300, 3);
                        d.removeAll(150);
                        return d;
                    }()},
        // the user's record and the two before it, and records of other blocks
        UnkeyedCase{"TheUsersRecordAndBeforeIt", {148, 149, 150, 5, 40, 200, 260}},
        // a whole block of records, the user's among them
        UnkeyedCase{"TheUsersWholeBlock", range(78, 156, 1)}),
    [](const ::testing::TestParamInfo<UnkeyedCase> &info) { return std::string(info.param.name); });

// A seek (the search wexdb makes by a field) right after another user's write lands on the
// record sought, the rows around it are the table as it is now, and when the other user writes
// again before the user moves, the user's record and rows stay themselves and moving on goes on
// from the record sought.
TEST(ParadoxGridOtherUser, ASeekRightAfterAnotherUsersWriteLandsOnItsRecord)
{
    TempDir dir;
    const QString path = makeTable(dir, true, 200);
    OtherUser b([&](int step) {
        return step == 1 ? otherWrites(path, range(0, 20, 2), range(101, 251, 2))
                         : otherWrites(path, {300}, range(291, 321, 2));
    });

    Grid a(dir, QStringLiteral("CODES.DB"));
    a.table.First();
    a.table.MoveBy(99);

    ASSERT_EQ(b.run(1), QString());
    ASSERT_TRUE(a.table.Locate(QStringLiteral("CODE"), Variant(codeOf(302)), 0));
    QStringList now = recordsOnDisk(path);
    EXPECT_EQ(a.current().toStdString(), "C0302 name of C0302");
    const QStringList rows = a.rows();
    const qsizetype first = now.indexOf(rows.value(0));
    EXPECT_EQ(rows.join(u',').toStdString(), now.mid(first, rows.size()).join(u',').toStdString());

    ASSERT_EQ(b.run(2), QString());
    now = recordsOnDisk(path);
    EXPECT_EQ(a.current().toStdString(), "C0302 name of C0302");
    expectOwnValues(a.rows());
    const qsizetype at = now.indexOf(QStringLiteral("C0302 name of C0302"));
    EXPECT_EQ(walkToEnd(a, now).join(u',').toStdString(), now.mid(at + 1).join(u',').toStdString());
}
