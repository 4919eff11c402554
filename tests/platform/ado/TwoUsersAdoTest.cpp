// Two users (two processes) of one Access-type database on the embedded engine, through
// TADOTable as wexdb opens it: an open table locks no other user out, a move shows what is
// stored, and an edit never writes over another user's change made since it began.
#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/SqliteSession.h"
#include "platform/db/DataSource.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ado;
using namespace db;
using testsupport::OtherUser;
using testsupport::TempDir;

namespace
{

QString jetString(const QString &file)
{
    ConnectionString cs;
    cs.set(u"Provider"_qs, u"Microsoft.Jet.OLEDB.4.0"_qs);
    cs.set(u"Data Source"_qs, file);
    return cs.toString();
}

// people.mdb: People (ID counter key, Name, City, Qty) with Ann, Bob, Cid and then rows
// enough that an open table has not read them all; names repeat and some are Null.
QString makePeople(const TempDir &dir, int more = 300)
{
    const QString path = dir.file(u"people.mdb"_qs);
    SqliteSession::createFile(path, 5);
    TADOConnection c;
    c.SetConnectionString(jetString(path));
    c.LoginPrompt = false;
    c.Open();
    c.Execute(u"CREATE TABLE [People] ([ID] COUNTER CONSTRAINT [PK_ID] PRIMARY KEY, [Name] TEXT(30), "
              "[City] TEXT(30), [Qty] LONG)"_qs);
    c.BeginTrans();
    c.Execute(u"INSERT INTO People (Name, City, Qty) VALUES ('Ann', 'Oslo', 1)"_qs);
    c.Execute(u"INSERT INTO People (Name, City, Qty) VALUES ('Bob', 'Rome', 2)"_qs);
    c.Execute(u"INSERT INTO People (Name, City, Qty) VALUES ('Cid', 'Bonn', 3)"_qs);
    for (int i = 0; i < more; ++i) {
        if (i % 7 == 0)
            c.Execute(u"INSERT INTO People (City, Qty) VALUES ('x', %1)"_qs.arg(i % 5));
        else
            c.Execute(u"INSERT INTO People (Name, City, Qty) VALUES ('n%1', 'x', %2)"_qs.arg(i % 23).arg(i % 5));
    }
    c.CommitTrans();
    c.Close();
    return path;
}

// A user's connection and table, as wexdb opens a table of an Access-type database.
struct User {
    TADOConnection conn;
    TADOTable table;
    User(const QString &path, const QString &order = QString())
    {
        conn.SetConnectionString(jetString(path));
        conn.LoginPrompt = false;
        conn.Open();
        table.SetConnection(&conn);
        table.CursorLocation = clUseServer;
        table.TableDirect = true;
        table.SetTableName(u"People"_qs);
        if (!order.isEmpty())
            table.SetSort(order);
        table.Open();
    }
    QString field(const char *name) { return table.FieldByName(QString::fromLatin1(name))->AsString(); }
};

// The other user's step: row id's field set to value and posted through its own table.
QString otherPosts(const QString &path, int id, const char *field, const QString &value)
{
    User b(path);
    if (!b.table.Locate(u"ID"_qs, rtl::Variant(id), 0))
        return u"row %1 not found"_qs.arg(id);
    b.table.Edit();
    b.table.FieldByName(QString::fromLatin1(field))->SetAsString(value);
    b.table.Post();
    return QString();
}

QString otherAppends(const QString &path)
{
    User b(path);
    b.table.Append();
    b.table.FieldByName(u"Name"_qs)->SetAsString(u"Dee"_qs);
    b.table.Post();
    return QString();
}

// What the file holds, read by a connection of its own.
QString stored(const QString &path, int id, const char *column)
{
    auto s = SqliteSession::openFile(path, {});
    auto st = s->prepareRaw(u"SELECT [%1] FROM People WHERE ID = ?"_qs.arg(QString::fromLatin1(column)));
    st->bind(0, id);
    return st->next() ? st->value(0).toString() : u"<none>"_qs;
}

QList<int> storedOrder(const QString &path, const QString &orderBy)
{
    auto s = SqliteSession::openFile(path, {});
    auto st = s->prepareRaw(u"SELECT ID FROM People ORDER BY "_qs + orderBy);
    QList<int> out;
    while (st->next())
        out << st->value(0).toInt();
    return out;
}

} // namespace

TEST(AdoTwoUsers, AnOpenTableLetsAnotherUserPostAndAMoveShowsIt)
{
    TempDir dir;
    const QString path = makePeople(dir);
    OtherUser b([&](int step) {
        if (step == 1)
            return otherPosts(path, 1, "Name", u"Anna"_qs);
        return otherAppends(path);
    });

    User a(path);
    TDataSource grid;
    grid.SetDataSet(&a.table);
    a.table.First();
    ASSERT_EQ(a.field("Name"), u"Ann"_qs);

    // Before: "Could not use '...'; file already in use." after the busy wait.
    EXPECT_EQ(b.run(1), QString());
    EXPECT_EQ(b.run(2), QString());
    a.table.Next();
    a.table.Prior();
    EXPECT_EQ(a.field("Name"), u"Anna"_qs);

    a.table.Edit();
    a.table.FieldByName(u"City"_qs)->SetAsString(u"Pisa"_qs);
    a.table.Post();
    EXPECT_EQ(stored(path, 1, "Name"), u"Anna"_qs);
    EXPECT_EQ(stored(path, 1, "City"), u"Pisa"_qs);
}

TEST(AdoTwoUsers, BothEditingOneRowRefusesTheLaterPostAndKeepsItsTyping)
{
    TempDir dir;
    const QString path = makePeople(dir);
    OtherUser b([&](int) { return otherPosts(path, 1, "City", u"Lund"_qs); });

    User a(path);
    TDataSource grid;
    grid.SetDataSet(&a.table);
    a.table.First();
    a.table.Edit();
    a.table.FieldByName(u"City"_qs)->SetAsString(u"Pisa"_qs);
    ASSERT_EQ(b.run(1), QString()); // B posts while A types

    QString message;
    try {
        a.table.Post();
    } catch (const EOleException &e) {
        message = e.Message();
    }
    EXPECT_TRUE(message.contains(u"changed since it was last read"_qs)) << message.toStdString();
    EXPECT_EQ(a.table.State(), dsEdit);
    EXPECT_EQ(a.field("City"), u"Pisa"_qs);
    EXPECT_EQ(stored(path, 1, "City"), u"Lund"_qs);

    a.table.Cancel();
    EXPECT_EQ(a.field("City"), u"Lund"_qs);
    a.table.Edit();
    a.table.FieldByName(u"Qty"_qs)->SetAsInteger(9);
    a.table.Post();
    EXPECT_EQ(stored(path, 1, "City"), u"Lund"_qs);
    EXPECT_EQ(stored(path, 1, "Qty"), u"9"_qs);
}

TEST(AdoTwoUsers, EditsOfDifferentRowsBothStay)
{
    TempDir dir;
    const QString path = makePeople(dir);
    OtherUser b([&](int) { return otherPosts(path, 2, "City", u"Lund"_qs); });

    User a(path);
    a.table.First();
    a.table.Edit();
    a.table.FieldByName(u"City"_qs)->SetAsString(u"Pisa"_qs);
    ASSERT_EQ(b.run(1), QString());
    a.table.Post();
    EXPECT_EQ(stored(path, 1, "City"), u"Pisa"_qs);
    EXPECT_EQ(stored(path, 2, "City"), u"Lund"_qs);
}

// The rows come in their order, each once, read on batch by batch while another user writes
// between the batches; forwards and backwards, with repeated and Null keys.
TEST(AdoTwoUsers, AnOpenTableReadsOnInItsOrderWhileAnotherUserPosts)
{
    TempDir dir;
    const QString path = makePeople(dir, 500);
    struct Case {
        QString sort;
        QString orderBy;
    };
    const Case cases[] = {{QString(), u"rowid"_qs},
                          {u"Name"_qs, u"Name, rowid"_qs},
                          {u"Name DESC, Qty"_qs, u"Name DESC, Qty, rowid"_qs}};
    int id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sort.toStdString());
        const QList<int> want = storedOrder(path, c.orderBy);
        OtherUser b([&](int step) { return otherPosts(path, step, "City", u"y"_qs); });
        User a(path, c.sort);
        QList<int> got;
        a.table.First();
        while (!a.table.Eof()) {
            got << a.table.FieldByName(u"ID"_qs)->AsInteger();
            if (got.size() % 150 == 0)
                EXPECT_EQ(b.run(++id), QString());
            a.table.Next();
        }
        EXPECT_EQ(got, want);
        a.table.Close();
        a.table.Open();
        QList<int> back;
        a.table.Last();
        while (!a.table.Bof()) {
            back.prepend(a.table.FieldByName(u"ID"_qs)->AsInteger());
            if (back.size() % 150 == 0)
                EXPECT_EQ(b.run(++id), QString());
            a.table.Prior();
        }
        EXPECT_EQ(back, want);
    }
}
