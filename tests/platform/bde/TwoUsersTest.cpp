// Two users (two processes) on one shared table through TTable, as the grid opens it, in dBase
// (with and without an index) and Paradox: a move shows what is on disk, an edit starts from
// the disk, and a record changed on disk since the edit began is never written over: the post
// is refused and the typing stays.
#include "SharedPeople.h"
#include "platform/bde/Database.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/db/DataSource.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace bde;
using namespace db;
using testsupport::OtherUser;
using testsupport::TempDir;

namespace
{

struct Person {
    const char *name;
    const char *city;
};
const Person kPeople[] = {{"Ann", "Oslo"}, {"Bob", "Rome"}, {"Cid", "Bonn"}};

// PEOPLE.DBF: NAME C(20), CITY C(20), NOTE M; with an index on NAME when asked.
QString makePeople(const TempDir &dir, bool indexed)
{
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("PEOPLE.DBF"));
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("CITY"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    if (indexed)
        t.IndexDefs().Add(QStringLiteral("NAME"), QStringLiteral("NAME"));
    t.CreateTable();
    t.Open();
    for (const Person &p : kPeople) {
        t.Append();
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(p.name));
        t.FieldByName(QStringLiteral("CITY"))->SetAsString(QString::fromLatin1(p.city));
        t.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("note of %1").arg(QLatin1String(p.name)));
        t.Post();
    }
    t.Close();
    return dir.file(QStringLiteral("PEOPLE.DBF"));
}

// A user's table, shared, as the grid opens it (in index order when there is one).
void openShared(TTable &t, const TempDir &dir, bool indexed)
{
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("PEOPLE.DBF"));
    if (indexed)
        t.SetIndexName(QStringLiteral("NAME"));
    t.Open();
}

// What the file holds for record recNo, read by a fresh opening.
QString onDisk(const QString &path, qint64 recNo, int field)
{
    auto d = dbase::openTable(path, {.readOnly = true});
    d->readRecord(recNo);
    return d->value(field).toString();
}

// The other user's step: record recNo's field set to value and posted through its own table.
QString otherPosts(const TempDir &dir, bool indexed, int recNo, const char *field, const QString &value)
{
    TTable t;
    openShared(t, dir, indexed);
    t.SetRecNo(recNo);
    if (t.RecNo() != recNo)
        return QStringLiteral("record %1 not found").arg(recNo);
    t.Edit();
    t.FieldByName(QString::fromLatin1(field))->SetAsString(value);
    t.Post();
    t.Close();
    return QString();
}

QString field(TTable &t, const char *name)
{
    return t.FieldByName(QString::fromLatin1(name))->AsString();
}

} // namespace

// ---------------------------------------------------------------------------------- Paradox
// A keyed Paradox table, whose records are written in place in their blocks.

namespace
{

// PEOPLE.DB: ID (the key), NAME A20, CITY A20, NOTE M; the people above.
QString makePeopleDb(const TempDir &dir)
{
    return sharedpeople::makePeople(dir, true);
}

void openSharedDb(TTable &t, const TempDir &dir)
{
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("PEOPLE.DB"));
    t.Open();
}

// The record of that ID as the file holds it now: "NAME|CITY|NOTE", by a fresh opening.
QString dbRecord(const QString &path, int id)
{
    auto d = paradox::openTable(path, {.readOnly = true});
    for (qint64 r = 1; r <= d->recordCount(); ++r) {
        d->readRecord(r);
        if (d->value(0).toInt() == id)
            return d->value(1).toString() + u'|' + d->value(2).toString() + u'|' + d->value(3).toString();
    }
    return QStringLiteral("no record %1").arg(id);
}

// The other user's step: the record of that ID gets field = value, posted through its own table.
QString otherPostsDb(const TempDir &dir, int id, const char *name, const QVariant &value)
{
    TTable t;
    openSharedDb(t, dir);
    if (!t.Locate(QStringLiteral("ID"), Variant(id), 0))
        return QStringLiteral("record %1 not found").arg(id);
    t.Edit();
    if (value.typeId() == QMetaType::Int)
        t.FieldByName(QString::fromLatin1(name))->SetAsInteger(value.toInt());
    else
        t.FieldByName(QString::fromLatin1(name))->SetAsString(value.toString());
    t.Post();
    t.Close();
    return QString();
}

} // namespace

// ------------------------------------------------------------------------- both formats

namespace
{

// A table format as the two users meet it: PEOPLE with NAME, CITY and NOTE holding Ann, Bob
// and Cid (records 1, 2 and 3 in A's order).
struct Format {
    std::string name;
    std::function<QString(const TempDir &)> make; // the table's file
    std::function<void(TTable &, const TempDir &)> open;
    // The other user's step: record n's field set to value, posted through its own table.
    std::function<QString(const TempDir &, int n, const char *field, const QString &value)> otherPosts;
    // "NAME|CITY|NOTE" of record n as the file holds it now, by a fresh opening.
    std::function<QString(const QString &path, int n)> stored;
};

Format dbaseFormat(bool indexed)
{
    return {indexed ? "DbaseWithIndex" : "DbaseWithoutIndex",
            [=](const TempDir &dir) { return makePeople(dir, indexed); },
            [=](TTable &t, const TempDir &dir) { openShared(t, dir, indexed); },
            [=](const TempDir &dir, int n, const char *name, const QString &value) {
                return otherPosts(dir, indexed, n, name, value);
            },
            [](const QString &path, int n) {
                return onDisk(path, n, 0) + u'|' + onDisk(path, n, 1) + u'|' + onDisk(path, n, 2);
            }};
}

Format paradoxFormat()
{
    return {"Paradox", [](const TempDir &dir) { return makePeopleDb(dir); },
            [](TTable &t, const TempDir &dir) { openSharedDb(t, dir); },
            [](const TempDir &dir, int n, const char *name, const QString &value) {
                return otherPostsDb(dir, n * 10, name, value);
            },
            [](const QString &path, int n) { return dbRecord(path, n * 10); }};
}

class TwoUsers : public ::testing::TestWithParam<Format>
{
protected:
    const Format &format = GetParam();
    TempDir dir;
    const QString path = format.make(dir);
};

} // namespace

TEST_P(TwoUsers, AMovingBackSeesBsChangeAndEditsOnTopOfIt)
{
    OtherUser b([&](int) { return format.otherPosts(dir, 1, "NAME", QStringLiteral("Anna")); });

    TTable a;
    TDataSource grid;
    grid.SetDataSet(&a);
    format.open(a, dir);
    a.First();
    ASSERT_EQ(field(a, "NAME"), QStringLiteral("Ann"));

    ASSERT_EQ(b.run(1), QString());
    a.Next();
    a.Prior();
    EXPECT_EQ(field(a, "NAME"), QStringLiteral("Anna")); // the grid shows what is on disk

    a.Edit();
    a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    a.Post(); // another user's write in place is no reason to refuse
    a.Close();
    EXPECT_EQ(format.stored(path, 1), QStringLiteral("Anna|Pisa|note of Ann")); // B's change kept
}

TEST_P(TwoUsers, AnEditStartsFromTheDiskWithoutAMove)
{
    // A never moves: starting the edit reads the record again.
    OtherUser b([&](int) { return format.otherPosts(dir, 2, "CITY", QStringLiteral("Lund")); });

    TTable a;
    format.open(a, dir);
    a.First();
    a.Next();
    ASSERT_EQ(field(a, "NAME"), QStringLiteral("Bob"));
    ASSERT_EQ(b.run(1), QString());
    a.Edit();
    EXPECT_EQ(field(a, "CITY"), QStringLiteral("Lund"));
    a.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bobby"));
    a.Post();
    a.Close();
    EXPECT_EQ(format.stored(path, 2), QStringLiteral("Bobby|Lund|note of Bob"));
}

TEST_P(TwoUsers, BothEditingOneRecordRefusesTheLaterPostAndKeepsItsTyping)
{
    OtherUser b([&](int step) {
        if (step == 1)
            return format.otherPosts(dir, 1, "CITY", QStringLiteral("Lund"));
        return format.otherPosts(dir, 1, "NOTE", QStringLiteral("B's note"));
    });

    TTable a;
    TDataSource grid;
    grid.SetDataSet(&a);
    format.open(a, dir);
    a.First();
    a.Edit();
    a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    ASSERT_EQ(b.run(1), QString()); // B posts while A types

    int code = 0;
    QString message;
    QString file;
    try {
        a.Post();
    } catch (const EDBEngineError &e) {
        code = e.errorCode();
        message = e.message();
        file = e.fileName();
    }
    EXPECT_EQ(code, dbierr::RECCHANGED);
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Couldn't perform the edit because another user changed the record.")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString(); // the file named
    EXPECT_EQ(QFileInfo(file).fileName(), QFileInfo(path).fileName());
    EXPECT_EQ(a.State(), dsEdit);                                              // still editing
    EXPECT_EQ(field(a, "CITY"), QStringLiteral("Pisa"));                       // the typing stays
    EXPECT_EQ(format.stored(path, 1), QStringLiteral("Ann|Lund|note of Ann")); // B's post stands

    // Cancelling shows B's record; an edit from there posts.
    a.Cancel();
    EXPECT_EQ(field(a, "CITY"), QStringLiteral("Lund"));
    a.Edit();
    a.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Ann A"));
    a.Post();
    EXPECT_EQ(format.stored(path, 1), QStringLiteral("Ann A|Lund|note of Ann"));

    // A memo changed by B alone still counts: in dBase it is rewritten in its place and changes
    // no byte of the record; in Paradox its text goes to new blob blocks.
    a.Edit();
    a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    ASSERT_EQ(b.run(2), QString());
    EXPECT_THROW(a.Post(), EDBEngineError);
    a.Cancel();
    EXPECT_EQ(field(a, "NOTE"), QStringLiteral("B's note"));
    a.Close();
    EXPECT_EQ(format.stored(path, 1), QStringLiteral("Ann A|Lund|B's note"));
}

TEST_P(TwoUsers, EditsOfDifferentRecordsBothStay)
{
    OtherUser b([&](int step) {
        if (step == 1)
            return format.otherPosts(dir, 2, "CITY", QStringLiteral("Lund"));
        return format.otherPosts(dir, 3, "NOTE", QStringLiteral("B's note"));
    });

    TTable a;
    TDataSource grid;
    grid.SetDataSet(&a);
    format.open(a, dir);
    a.First();
    a.Edit();
    a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    ASSERT_EQ(b.run(1), QString());
    a.Post();
    a.Next();
    EXPECT_EQ(field(a, "CITY"), QStringLiteral("Lund"));
    // and again, B's write changing a memo (in Paradox at the end of the blob file)
    a.Edit();
    a.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bobby"));
    ASSERT_EQ(b.run(2), QString());
    a.Post();
    a.Close();
    EXPECT_EQ(format.stored(path, 1), QStringLiteral("Ann|Pisa|note of Ann"));
    EXPECT_EQ(format.stored(path, 2), QStringLiteral("Bobby|Lund|note of Bob"));
    EXPECT_EQ(format.stored(path, 3), QStringLiteral("Cid|Bonn|B's note"));
}

INSTANTIATE_TEST_SUITE_P(Formats, TwoUsers,
                         ::testing::Values(dbaseFormat(false), dbaseFormat(true), paradoxFormat()),
                         [](const ::testing::TestParamInfo<Format> &i) { return i.param.name; });

TEST(ParadoxTwoUsers, AKeyMovedByTheOtherUserLosesNothing)
{
    // B's new key moves Cid before Ann: record numbers shift under A's edit of Ann.
    TempDir dir;
    const QString path = makePeopleDb(dir);
    OtherUser b([&](int) { return otherPostsDb(dir, 30, "ID", 5); });

    TTable a;
    TDataSource grid;
    grid.SetDataSet(&a);
    openSharedDb(a, dir);
    a.First();
    a.Edit();
    a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    ASSERT_EQ(b.run(1), QString());
    int code = 0;
    try {
        a.Post();
    } catch (const EDBEngineError &e) {
        code = e.errorCode();
    }
    if (a.State() == dsEdit)
        a.Cancel();
    a.Close();
    // Ann, whom nobody else changed, is written where she is now, never over Cid (who has her
    // old number now)
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dbRecord(path, 5), QStringLiteral("Cid|Bonn|note of Cid"));
    EXPECT_EQ(dbRecord(path, 10), QStringLiteral("Ann|Pisa|note of Ann"));
    EXPECT_EQ(dbRecord(path, 20), QStringLiteral("Bob|Rome|note of Bob"));
}

// ------------------------------------------------------------- Paradox: records moved by B
// B's appends split the block A read from and B's deletes move records up: A's record numbers
// lead to other records than before. Whatever A reads next is the table as it is now.

namespace
{

QString codeOf(int i)
{
    return QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
}

// CODES.DB: CODE A6 (the key), NAME A20, over many blocks; codes C0000, C0002, ... C0398.
QString makeCodes(const TempDir &dir)
{
    const QString path = dir.file(QStringLiteral("CODES.DB"));
    IndexDesc pk;
    pk.primary = true;
    pk.fields = {QStringLiteral("CODE")};
    paradox::createTable(path, {{QStringLiteral("CODE"), 'A', 6}, {QStringLiteral("NAME"), 'A', 20}}, {pk});
    auto t = paradox::openTable(path, {.exclusive = true});
    for (int i = 0; i < 200; ++i)
        t->appendRecord({codeOf(i * 2), QStringLiteral("name %1").arg(i * 2)});
    return path;
}

// B's step: odd codes appended around A's place (splitting its block), and the first ten
// records deleted (every number moves).
QString otherMovesRecords(const QString &path)
{
    auto t = paradox::openTable(path);
    for (int i = 151; i < 251; i += 2)
        t->appendRecord({codeOf(i), QStringLiteral("odd %1").arg(i)});
    for (int i = 0; i < 10; ++i)
        t->setDeleted(1, true);
    return QString();
}

// The codes of the table as they are now, in key order, by a fresh opening.
QStringList codesOnDisk(const QString &path)
{
    QStringList out;
    auto t = paradox::openTable(path, {.readOnly = true});
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        out << t->value(0).toString();
    }
    return out;
}

} // namespace

TEST(ParadoxRecordsMovedByOtherUser, TheDriverReadsTheTableAsItIsNow)
{
    TempDir dir;
    const QString path = makeCodes(dir);
    OtherUser b([&](int) { return otherMovesRecords(path); });

    auto a = paradox::openTable(path);
    a->readRecord(100);
    ASSERT_EQ(a->value(0).toString(), codeOf(198));
    auto cur = a->openIndex(QString());
    ASSERT_TRUE(cur->seek({codeOf(198)}, true));

    ASSERT_EQ(b.run(1), QString());
    const QStringList now = codesOnDisk(path);
    ASSERT_EQ(now.size(), 240);

    // the index cursor goes on from A's record to the records after it now
    QStringList after;
    while (cur->next()) {
        a->readRecord(cur->recNo());
        after << a->value(0).toString();
    }
    EXPECT_EQ(after.join(u' '), now.mid(now.indexOf(codeOf(198)) + 1).join(u' '));

    // and by number: every record once, in key order
    QStringList byNumber;
    a->readRecord(1);
    for (qint64 r = 1; r <= a->recordCount(); ++r) {
        a->readRecord(r);
        byNumber << a->value(0).toString();
    }
    EXPECT_EQ(byNumber.join(u' '), now.join(u' '));
}

TEST(ParadoxRecordsMovedByOtherUser, TheGridShowsEveryRecordOnceInKeyOrder)
{
    TempDir dir;
    const QString path = makeCodes(dir);
    OtherUser b([&](int) { return otherMovesRecords(path); });

    TTable a;
    TDataSource grid;
    grid.SetDataSet(&a);
    a.SetDatabaseName(dir.path());
    a.SetTableName(QStringLiteral("CODES.DB"));
    a.Open();
    a.First();
    a.MoveBy(99);
    ASSERT_EQ(field(a, "CODE"), codeOf(198));

    ASSERT_EQ(b.run(1), QString());
    const QStringList now = codesOnDisk(path);
    const int at = int(now.indexOf(codeOf(198)));

    // on from A's record: the records after it now, none twice, none left out
    QStringList after;
    for (a.Next(); !a.Eof(); a.Next())
        after << field(a, "CODE");
    EXPECT_EQ(after.join(u' '), now.mid(at + 1).join(u' '));

    // back to A's record, then a walk from the first
    a.Locate(QStringLiteral("CODE"), Variant(codeOf(198)), 0);
    a.Prior();
    EXPECT_EQ(field(a, "CODE"), now[at - 1]);
    QStringList all;
    for (a.First(); !a.Eof(); a.Next())
        all << field(a, "CODE");
    EXPECT_EQ(all.join(u' '), now.join(u' '));
    a.Close();
}

TEST(ParadoxRecordsMovedByOtherUser, TheGridMovesOnFromARecordTheOtherUserDeleted)
{
    TempDir dir;
    const QString path = makeCodes(dir);
    OtherUser b([&](int) { return otherMovesRecords(path); });

    TTable a;
    TDataSource grid;
    grid.SetDataSet(&a);
    a.SetDatabaseName(dir.path());
    a.SetTableName(QStringLiteral("CODES.DB"));
    a.Open();
    a.First();
    a.MoveBy(4);
    ASSERT_EQ(field(a, "CODE"), codeOf(8)); // B deletes it

    ASSERT_EQ(b.run(1), QString());
    a.Next();
    EXPECT_EQ(field(a, "CODE"), codeOf(20)); // the first record after its place
    a.Prior();
    EXPECT_TRUE(a.Bof()); // none before it now
    EXPECT_EQ(field(a, "CODE"), codeOf(20));
    a.Close();
}

// ------------------------------------------------------------- rolling back beside another user
// A's transaction is undone record by record. The undo writes A's old values back only where
// the record still holds what A wrote: another user's edit of another record (or a record of
// theirs that moves A's) stays and does not stop the rollback; their edit of A's record stands
// and its undo is refused with the engine's message, the rest of A's changes still undone.

namespace
{

struct RollbackCase {
    const char *name;
    bool paradox;
};
void PrintTo(const RollbackCase &c, std::ostream *os)
{
    *os << c.name;
}

// The table of the case as TTable opens it in a's database; record k (1..3) is Ann, Bob, Cid.
struct RollbackTable {
    RollbackCase c;
    const TempDir &dir;
    QString path;

    QString tableName() const { return c.paradox ? QStringLiteral("PEOPLE.DB") : QStringLiteral("PEOPLE.DBF"); }
    // "NAME|CITY|NOTE" of record k as the file holds it now
    QString onDiskRecord(int k) const
    {
        if (c.paradox)
            return dbRecord(path, k * 10);
        return onDisk(path, k, 0) + u'|' + onDisk(path, k, 1) + u'|' + onDisk(path, k, 2);
    }
    // the other user's post to record k
    QString otherPost(int k, const char *name, const QString &value) const
    {
        if (c.paradox)
            return otherPostsDb(dir, k * 10, name, value);
        return otherPosts(dir, false, k, name, value);
    }
    // the other user's append, which moves Paradox records (it sorts first)
    QString otherAppend() const
    {
        TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(tableName());
        t.Open();
        t.Append();
        if (c.paradox)
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Abe"));
        t.Post();
        t.Close();
        return QString();
    }
};

void editAndPost(TTable &t, int k, const char *field, const QString &value)
{
    if (t.FindField(QStringLiteral("ID")))
        ASSERT_TRUE(t.Locate(QStringLiteral("ID"), Variant(k * 10), 0));
    else
        t.SetRecNo(k);
    t.Edit();
    t.FieldByName(QString::fromLatin1(field))->SetAsString(value);
    t.Post();
}

class RollbackBesideOtherUser : public ::testing::TestWithParam<RollbackCase>
{
};

} // namespace

TEST_P(RollbackBesideOtherUser, UndoesOwnEditsAndKeepsTheOtherUsersEditOfAnotherRecord)
{
    TempDir dir;
    const RollbackCase c = GetParam();
    RollbackTable tab{c, dir, c.paradox ? makePeopleDb(dir) : makePeople(dir, false)};
    OtherUser b([&](int step) {
        if (step == 1)
            return tab.otherPost(3, "CITY", QStringLiteral("Lund"));
        return tab.otherAppend();
    });

    TDatabase db;
    db.SetDatabaseName(QStringLiteral("RollbackBeside%1").arg(QLatin1String(c.name)));
    db.Params() << QStringLiteral("PATH=") + dir.path();
    TTable a;
    TDataSource grid;
    grid.SetDataSet(&a);
    a.SetDatabaseName(db.DatabaseName());
    a.SetTableName(tab.tableName());
    a.Open();
    db.StartTransaction();
    editAndPost(a, 1, "NAME", QStringLiteral("Ann T"));
    editAndPost(a, 1, "NOTE", QStringLiteral("A's note"));
    a.Append(); // and A adds a record of its own
    if (c.paradox)
        a.FieldByName(QStringLiteral("ID"))->SetAsInteger(25);
    a.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Dan"));
    a.Post();
    ASSERT_EQ(b.run(1), QString()); // B edits Cid
    ASSERT_EQ(b.run(2), QString()); // and appends Abe
    EXPECT_NO_THROW(db.Rollback());
    a.Close();
    EXPECT_EQ(tab.onDiskRecord(1), QStringLiteral("Ann|Oslo|note of Ann")); // A's edits undone
    EXPECT_EQ(tab.onDiskRecord(3), QStringLiteral("Cid|Lund|note of Cid")); // B's edit kept
    QStringList names; // A's record gone, B's there
    if (c.paradox) {
        auto d = paradox::openTable(tab.path, {.readOnly = true});
        for (qint64 r = 1; r <= d->recordCount(); ++r) {
            d->readRecord(r);
            names << d->value(1).toString();
        }
    } else {
        auto d = dbase::openTable(tab.path, {.readOnly = true});
        for (qint64 r = 1; r <= d->recordCount(); ++r) {
            d->readRecord(r);
            if (!d->isDeleted())
                names << d->value(0).toString();
        }
    }
    names.sort();
    EXPECT_EQ(names.join(u','), QStringLiteral("Abe,Ann,Bob,Cid"));
}

TEST_P(RollbackBesideOtherUser, TheUndoOfARecordTheOtherUserChangedIsRefused)
{
    TempDir dir;
    const RollbackCase c = GetParam();
    RollbackTable tab{c, dir, c.paradox ? makePeopleDb(dir) : makePeople(dir, false)};
    OtherUser b([&](int) { return tab.otherPost(1, "CITY", QStringLiteral("Lund")); });

    TDatabase db;
    db.SetDatabaseName(QStringLiteral("RollbackRefused%1").arg(QLatin1String(c.name)));
    db.Params() << QStringLiteral("PATH=") + dir.path();
    TTable a;
    TDataSource grid;
    grid.SetDataSet(&a);
    a.SetDatabaseName(db.DatabaseName());
    a.SetTableName(tab.tableName());
    a.Open();
    db.StartTransaction();
    editAndPost(a, 1, "NAME", QStringLiteral("Ann T"));
    editAndPost(a, 2, "NAME", QStringLiteral("Bob T"));
    ASSERT_EQ(b.run(1), QString()); // B edits Ann after A's edit: "Ann T|Lund"

    int code = 0;
    try {
        db.Rollback();
    } catch (const EDBEngineError &e) {
        code = e.errorCode();
    }
    EXPECT_EQ(code, dbierr::RECCHANGED);
    EXPECT_FALSE(db.InTransaction());
    a.Close();
    EXPECT_EQ(tab.onDiskRecord(1), QStringLiteral("Ann T|Lund|note of Ann")); // B's post stands
    EXPECT_EQ(tab.onDiskRecord(2), QStringLiteral("Bob|Rome|note of Bob"));  // still undone
}

INSTANTIATE_TEST_SUITE_P(Formats, RollbackBesideOtherUser,
                         ::testing::Values(RollbackCase{"Paradox", true}, RollbackCase{"Dbase", false}),
                         [](const ::testing::TestParamInfo<RollbackCase> &i) { return std::string(i.param.name); });

// A rollback gives a deleted Paradox record back, and takes an appended one out again.
TEST(ParadoxRollback, UndoesADeleteAndAnAppend)
{
    TempDir dir;
    const QString path = makePeopleDb(dir);
    TDatabase db;
    db.SetDatabaseName(QStringLiteral("ParadoxRollbackDelete"));
    db.Params() << QStringLiteral("PATH=") + dir.path();
    TTable a;
    a.SetDatabaseName(db.DatabaseName());
    a.SetTableName(QStringLiteral("PEOPLE.DB"));
    a.Open();
    db.StartTransaction();
    ASSERT_TRUE(a.Locate(QStringLiteral("ID"), Variant(20), 0));
    a.Delete();
    a.Append();
    a.FieldByName(QStringLiteral("ID"))->SetAsInteger(15);
    a.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Eve"));
    a.Post();
    EXPECT_EQ(dbRecord(path, 20), QStringLiteral("no record 20"));
    db.Rollback();
    a.Close();
    EXPECT_EQ(dbRecord(path, 20), QStringLiteral("Bob|Rome|note of Bob"));
    EXPECT_EQ(dbRecord(path, 15), QStringLiteral("no record 15"));
}
