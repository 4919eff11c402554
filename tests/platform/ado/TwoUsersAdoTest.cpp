// Two users (two processes) of one Access-type database on the embedded engine, through
// TADOTable as wexdb opens it: an open table locks no other user out, a move shows what is
// stored, and an edit never writes over another user's change made since it began.
#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/MdbSource.h"
#include "platform/ado/SqliteSession.h"
#include "platform/db/DataSource.h"
#include "support/EngineWrite.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <utility>
#include <thread>
#include <unistd.h>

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

// A types "Pisa" into the city of the first row, B takes its step 1 meanwhile, and A posts: the
// post's refusal, else an empty text.
QString typeCityWhileOtherPosts(User &a, OtherUser &b)
{
    a.table.First();
    a.table.Edit();
    a.table.FieldByName(u"City"_qs)->SetAsString(u"Pisa"_qs);
    const QString theirs = b.run(1); // B posts while A types
    if (!theirs.isEmpty())
        return u"B: "_qs + theirs;
    try {
        a.table.Post();
    } catch (const EOleException &e) {
        return e.Message();
    }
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
    const QString message = typeCityWhileOtherPosts(a, b);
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

// A changes the city of a row while B posts a change of it: B's change of another column does
// not refuse A's post (the compare covers the columns A changes, as the client cursor's update
// criteria do) and both stay; B's change of the city itself does, and A's typing is kept.
TEST(AdoTwoUsers, APostIsRefusedOnlyWhereAnotherUserChangedAColumnItChanges)
{
    struct Case {
        const char *theirs;
        const char *value;
        bool refused;
    };
    const Case cases[] = {{"Name", "Anna", false}, {"Qty", "8", false}, {"City", "Lund", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.theirs);
        TempDir dir;
        const QString path = makePeople(dir, 20);
        OtherUser b([&](int) { return otherPosts(path, 1, c.theirs, QString::fromLatin1(c.value)); });

        User a(path);
        TDataSource grid;
        grid.SetDataSet(&a.table);
        const QString message = typeCityWhileOtherPosts(a, b);
        if (c.refused) {
            EXPECT_TRUE(message.contains(u"changed since it was last read"_qs)) << message.toStdString();
            EXPECT_EQ(a.table.State(), dsEdit);
            EXPECT_EQ(a.field("City"), u"Pisa"_qs);
            EXPECT_EQ(stored(path, 1, "City"), QString::fromLatin1(c.value));
            continue;
        }
        // Before: "Row cannot be located for updating" for a change of another column.
        EXPECT_EQ(message.toStdString(), "");
        EXPECT_EQ(stored(path, 1, "City"), u"Pisa"_qs);
        EXPECT_EQ(stored(path, 1, c.theirs), QString::fromLatin1(c.value));
        EXPECT_EQ(a.field(c.theirs), QString::fromLatin1(c.value)) << "the row as stored now";
    }
}

namespace
{

// Runs a step of the other user the first time the record it shows changes, once armed.
struct OnRecordChange : TDataLink {
    std::function<void()> step;
    void RecordChanged(TField *) override
    {
        if (auto s = std::exchange(step, nullptr))
            s();
    }
};

} // namespace

// Another user changes a column A does not touch at the moment A's edit starts, between A's
// reading the record it shows and the edit taking its start: A's post of another column leaves
// their change stored, as it does for a change made while A types.
TEST(AdoTwoUsers, AChangeAsTheEditStartsOfAColumnThePostDoesNotChangeStays)
{
    TempDir dir;
    const QString path = makePeople(dir, 20);
    OtherUser b([&](int step) { return otherPosts(path, 1, "Name", step == 1 ? u"Anna"_qs : u"Annie"_qs); });

    User a(path);
    TDataSource grid;
    grid.SetDataSet(&a.table);
    OnRecordChange link;
    link.SetDataSource(&grid);
    a.table.First();
    ASSERT_EQ(a.field("Name"), u"Ann"_qs);
    // B's first change makes A's edit read the record again and tell its controls; as they are
    // told, B changes the name once more
    ASSERT_EQ(b.run(1), QString());
    QString theirs = u"not run"_qs;
    link.step = [&] { theirs = b.run(2); };
    a.table.Edit();
    ASSERT_EQ(theirs, QString());
    a.table.FieldByName(u"City"_qs)->SetAsString(u"Pisa"_qs);
    try {
        a.table.Post();
    } catch (const EOleException &e) {
        FAIL() << e.Message().toStdString();
    }
    // Before: the post wrote the name A was shown ("Anna") over B's "Annie".
    EXPECT_EQ(stored(path, 1, "Name"), u"Annie"_qs);
    EXPECT_EQ(stored(path, 1, "City"), u"Pisa"_qs);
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

// A has read in its transaction when B begins a write of another row; A's own write then waits
// for B's to be done (it is not refused at once as "file already in use"), and both stay.
TEST(AdoTwoUsers, AWriteAfterReadsInATransactionWaitsForAnotherUsersWrite)
{
    TempDir dir;
    const QString path = makePeople(dir, 10);
    std::unique_ptr<TADOConnection> theirs;
    OtherUser b([&](int step) -> QString {
        if (step == 1) {
            theirs = std::make_unique<TADOConnection>();
            theirs->SetConnectionString(jetString(path));
            theirs->LoginPrompt = false;
            theirs->Open();
            theirs->BeginTrans();
            theirs->Execute(u"UPDATE People SET City = 'Lund' WHERE ID = 2"_qs);
            return QString();
        }
        theirs->CommitTrans();
        return QString();
    });

    TADOConnection conn;
    conn.SetConnectionString(jetString(path));
    conn.LoginPrompt = false;
    conn.Open();
    conn.BeginTrans();
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL = QStringList{u"SELECT Name FROM People WHERE ID = 1"_qs};
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsString(), u"Ann"_qs);
    ASSERT_EQ(b.run(1), QString()); // B's write has begun (it waits for A's reads to end)
    QString otherSaid = u"not done"_qs;
    std::thread other([&] {
        ::usleep(300000);
        otherSaid = b.run(2);
    });
    QString failed;
    try {
        conn.Execute(u"UPDATE People SET Name = 'Anna' WHERE ID = 1"_qs);
        conn.CommitTrans();
    } catch (const std::exception &e) {
        failed = QString::fromUtf8(e.what());
        conn.RollbackTrans();
    }
    other.join();
    q.Close();
    conn.Close();
    EXPECT_EQ(failed, QString());
    EXPECT_EQ(otherSaid, QString());
    EXPECT_EQ(stored(path, 1, "Name"), u"Anna"_qs);
    EXPECT_EQ(stored(path, 2, "City"), u"Lund"_qs);
}

// ------------------------------------------------------------------ results of SQL and views

namespace
{

// Adds Cities (City key, Country) and the view PeopleView: People with their country.
void addCities(const QString &path)
{
    TADOConnection c;
    c.SetConnectionString(jetString(path));
    c.LoginPrompt = false;
    c.Open();
    c.Execute(
        u"CREATE TABLE [Cities] ([City] TEXT(30) CONSTRAINT [PK_City] PRIMARY KEY, [Country] TEXT(30))"_qs);
    c.Execute(u"INSERT INTO Cities VALUES ('Oslo', 'Norway')"_qs);
    c.Execute(u"INSERT INTO Cities VALUES ('Rome', 'Italy')"_qs);
    c.Execute(u"INSERT INTO Cities VALUES ('x', 'Nowhere')"_qs);
    c.Execute(u"CREATE VIEW [PeopleView] AS SELECT p.ID, p.Name, p.City, c.Country, p.Qty FROM People p "
              "LEFT JOIN Cities c ON c.City = p.City"_qs);
    c.Close();
}

QString rowText(TDataSet &d)
{
    QStringList parts;
    for (int i = 0; i < d.FieldCount(); ++i)
        parts << (d.Fields()[i]->IsNull() ? u"<null>"_qs : d.Fields()[i]->AsString());
    return parts.join(u'|');
}

// Every row of a result, as a dataset of its own connection reads it now.
QStringList storedRows(const QString &path, const std::function<void(TADOConnection &, TADOQuery &)> &open)
{
    TADOConnection c;
    c.SetConnectionString(jetString(path));
    c.LoginPrompt = false;
    c.Open();
    TADOQuery q;
    q.SetConnection(&c);
    open(c, q);
    q.Open();
    QStringList rows;
    for (q.First(); !q.Eof(); q.Next())
        rows << rowText(q);
    return rows;
}

} // namespace

// A result that is not a table with a row id (the rows of a join, a view, a query on one
// table) is held open in A's grid, read partway; B posts an edit that moves a row A has read,
// an edit of a row A has not read yet, and an append: each at once, and A reads on to the end
// the rows as they were when it opened the result, each whole and once.
TEST(AdoTwoUsers, AnOpenSqlResultOrViewLetsAnotherUserPostAndReadsOnWhole)
{
    struct Case {
        const char *what;
        QString sql;   // a query's text, or empty for the view through a table
        bool editable; // the query's result changes its one table
    };
    const Case cases[] = {
        {"join",
         u"SELECT p.ID, p.Name, p.City, c.Country FROM People p LEFT JOIN Cities c ON c.City = p.City "
         "ORDER BY p.Name, p.ID"_qs,
         false},
        {"view", QString(), false},
        {"one table", u"SELECT * FROM People WHERE Qty < 4 ORDER BY Name, ID"_qs, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = makePeople(dir, 500);
        addCities(path);
        OtherUser b([&](int step) {
            if (step == 1)
                return otherPosts(path, 1, "Name", u"zz Ann"_qs); // read by A already; sorts last
            if (step == 2)
                return otherPosts(path, 400, "City", u"Rome"_qs); // not read by A yet
            return otherAppends(path);
        });
        const QStringList want = storedRows(path, [&](TADOConnection &, TADOQuery &q) {
            q.SQL = QStringList{c.sql.isEmpty() ? u"SELECT * FROM PeopleView ORDER BY ID"_qs : c.sql};
        });
        ASSERT_GT(want.size(), 300);

        TADOConnection conn;
        conn.SetConnectionString(jetString(path));
        conn.LoginPrompt = false;
        conn.Open();
        std::unique_ptr<TCustomADODataSet> a;
        if (c.sql.isEmpty()) {
            // as wexdb opens a table of an Access-type database
            auto t = std::make_unique<TADOTable>();
            t->SetConnection(&conn);
            t->CursorLocation = clUseServer;
            t->TableDirect = true;
            t->SetTableName(u"PeopleView"_qs);
            t->SetSort(u"ID"_qs);
            a = std::move(t);
        } else {
            auto q = std::make_unique<TADOQuery>();
            q->SetConnection(&conn);
            q->SQL = QStringList{c.sql};
            a = std::move(q);
        }
        TDataSource grid;
        grid.SetDataSet(a.get());
        a->Open();
        QStringList got;
        for (a->First(); !a->Eof() && got.size() < 100; a->Next())
            got << rowText(*a);

        // Before: "Could not use '...'; file already in use." after the busy wait.
        EXPECT_EQ(b.run(1), QString());
        EXPECT_EQ(b.run(2), QString());
        EXPECT_EQ(b.run(3), QString());

        for (; !a->Eof(); a->Next())
            got << rowText(*a);
        EXPECT_EQ(got, want);
        EXPECT_EQ(a->RecordCount(), want.size());

        if (!c.sql.isEmpty())
            EXPECT_EQ(a->CanModify(), c.editable);
        if (c.editable) {
            // an edit still goes to the table, by the row's key, beside B's changes
            ASSERT_TRUE(a->Locate(u"ID"_qs, rtl::Variant(2), 0));
            a->Edit();
            a->FieldByName(u"City"_qs)->SetAsString(u"Pisa"_qs);
            a->Post();
            EXPECT_EQ(stored(path, 2, "City"), u"Pisa"_qs);
            EXPECT_EQ(stored(path, 1, "Name"), u"zz Ann"_qs);
            EXPECT_EQ(stored(path, 400, "City"), u"Rome"_qs);
        }
    }
}

// A table read a batch at a time in its order while B changes the sort key of a row: the row
// A has been given shows once, at the place A read it, and no row is skipped, whichever way A
// reads on (forwards past the row's new place; from the end backwards onto it; forwards into
// the middle after reading from the end).
TEST(AdoTwoUsers, ARowWhoseSortKeyAnotherUserChangesShowsOnceAndNoneIsSkipped)
{
    struct Case {
        const char *what;
        bool fromEnd;  // A first reads from the end backwards
        bool walkBack; // A then reads to the beginning (else to the end)
        int moved;     // the row B changes: its place in the order, counted from A's start
        const char *name;
    };
    const Case cases[] = {
        {"forwards past its new place", false, false, 3, "zzz"},
        {"from the end backwards onto it", false, true, 3, "zzz"},
        {"forwards into the middle after reading from the end", true, false, 3, "n1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = makePeople(dir, 300);
        QList<int> all = storedOrder(path, u"Name, rowid"_qs);
        const int moved = c.fromEnd ? all[all.size() - 1 - c.moved] : all[c.moved];
        OtherUser b([&](int) { return otherPosts(path, moved, "Name", QString::fromLatin1(c.name)); });

        User a(path, u"Name"_qs);
        TDataSource grid;
        grid.SetDataSet(&a.table);
        QList<int> got;
        auto id = [&] { return a.table.FieldByName(u"ID"_qs)->AsInteger(); };
        if (c.fromEnd) {
            for (a.table.Last(); got.size() < 10; a.table.Prior())
                got << id();
        } else {
            for (a.table.First(); got.size() < 10; a.table.Next())
                got << id();
        }
        ASSERT_TRUE(got.contains(moved));
        ASSERT_EQ(b.run(1), QString());

        if (c.walkBack) {
            for (a.table.Last(); !a.table.Bof(); a.table.Prior())
                got << id();
            got.erase(got.begin(), got.begin() + 10); // the whole walk has them again
        } else if (c.fromEnd) {
            got.clear();
            for (a.table.First(); !a.table.Eof(); a.table.Next())
                got << id();
        } else {
            for (; !a.table.Eof(); a.table.Next())
                got << id();
        }
        std::sort(got.begin(), got.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(got, all);
    }
}

// ------------------------------------------------------------------ posts while a result opens

namespace
{

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each row the engine reads through this function costs a millisecond: the read of a large
// result, made slow enough to outlast a short lock wait.
void slowRow(sqlite3_context *c, int, sqlite3_value **v)
{
    ::usleep(1000);
    sqlite3_result_value(c, v[0]);
}

} // namespace

// B edits and appends every 50 ms while A opens an SQL result (a client cursor) whose reading
// takes seconds: every one of B's posts made during A's open is done, none refused with "file
// already in use", and A's result comes whole.
TEST(AdoTwoUsers, PostsOfAnotherUserWhileAResultOpensAreAllDone)
{
    TempDir dir;
    const QString path = makePeople(dir, 2000);
    OtherUser b([&](int) {
        User u(path);
        QStringList posts;
        const qint64 until = nowMs() + 4500;
        for (int i = 0; nowMs() < until; ++i) {
            const qint64 start = nowMs();
            QString result = u"ok"_qs;
            try {
                if (i % 2 == 0) {
                    if (!u.table.Locate(u"ID"_qs, rtl::Variant(1 + i % 50), 0))
                        throw std::runtime_error("row not found");
                    u.table.Edit();
                    u.table.FieldByName(u"Qty"_qs)->SetAsInteger(1000 + i);
                } else {
                    u.table.Append();
                    u.table.FieldByName(u"Name"_qs)->SetAsString(u"new %1"_qs.arg(i));
                }
                u.table.Post();
            } catch (const std::exception &e) {
                result = QString::fromUtf8(e.what());
                u.table.Cancel();
            }
            posts << u"%1 %2 %3"_qs.arg(start).arg(nowMs()).arg(result);
            ::usleep(50000);
        }
        return posts.join(u'\n');
    });

    TADOConnection conn;
    conn.SetConnectionString(jetString(path));
    conn.LoginPrompt = false;
    conn.Open();
    auto *session = dynamic_cast<SqliteSession *>(conn.Session());
    ASSERT_NE(session, nullptr);
    sqlite3_create_function_v2(session->handle(), "SLOWROW", 1, SQLITE_UTF8, nullptr, slowRow, nullptr,
                               nullptr, nullptr);

    QString answer;
    std::thread other([&] { answer = b.run(1); });
    ::usleep(300000);
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL = QStringList{u"SELECT * FROM People WHERE SLOWROW(ID) > 0 ORDER BY Name"_qs};
    const qint64 openedAt = nowMs();
    q.Open();
    const qint64 openEnd = nowMs();
    int rows = 0;
    for (q.First(); !q.Eof(); q.Next())
        ++rows;
    other.join();

    ASSERT_GT(openEnd - openedAt, 1500) << "the open was to outlast a short lock wait";
    int during = 0;
    for (const QString &line : answer.split(u'\n')) {
        const QStringList parts = line.split(u' ');
        ASSERT_GE(parts.size(), 3) << answer.toStdString();
        EXPECT_EQ(parts.mid(2).join(u' '), u"ok"_qs) << line.toStdString();
        if (parts[0].toLongLong() >= openedAt && parts[0].toLongLong() < openEnd)
            ++during;
    }
    // B's post waits for A's read of the file (one at a time) and is then done
    EXPECT_GE(during, 1) << answer.toStdString();
    EXPECT_EQ(q.RecordCount(), rows);
    EXPECT_GE(rows, 2003);
}

// ------------------------------------------------------- the engine's locks in this process

// A holds a lock of the engine on the file (a transaction that wrote, or one that read); then
// this program opens the same file another way (its format told, a second connection opened
// and closed). The lock stays: B's write in another process is held off, A's commit is whole
// and the file sound.
TEST(AdoTwoUsers, ALockOnTheFileStaysWhileTheProgramOpensItElsewhere)
{
    struct Road {
        const char *what;
        std::function<void(const QString &)> open;
    };
    const Road roads[] = {
        {"the file's format told", [](const QString &path) { EXPECT_EQ(detectFileFormat(path), FileFormat::Sqlite); }},
        {"a second connection opened and closed",
         [](const QString &path) {
             TADOConnection c;
             c.SetConnectionString(jetString(path));
             c.LoginPrompt = false;
             c.Open();
             c.Close();
         }},
    };
    for (const bool wrote : {true, false}) {
        for (const Road &road : roads) {
            SCOPED_TRACE(std::string(road.what) + (wrote ? ", A wrote" : ", A read"));
            TempDir dir;
            const QString path = makePeople(dir, 50);
            OtherUser b([&](int) {
                return testsupport::writeAsAnotherUser(path, u"UPDATE People SET Qty = 77 WHERE ID = 2"_qs, 300);
            });
            TADOConnection a;
            a.SetConnectionString(jetString(path));
            a.LoginPrompt = false;
            a.Open();
            a.BeginTrans();
            if (wrote) {
                a.Execute(u"UPDATE People SET Name = 'Anna' WHERE ID = 1"_qs);
                a.Execute(u"INSERT INTO People (Name, City, Qty) VALUES ('Eve', 'Gent', 5)"_qs);
            } else {
                TADOQuery q;
                q.SetConnection(&a);
                q.SQL = QStringList{u"SELECT Qty FROM People WHERE ID = 2"_qs};
                q.Open();
                EXPECT_EQ(q.Fields()[0]->AsInteger(), 2);
            }
            road.open(path);
            // Before: B's write was done at once, and A's commit failed with "disk I/O error"
            // with part of it on disk.
            EXPECT_EQ(b.run(1).toStdString(), "busy");
            EXPECT_NO_THROW(a.CommitTrans());
            a.Close();
            EXPECT_EQ(testsupport::integrityOf(path).toStdString(), "ok");
            EXPECT_EQ(stored(path, 1, "Name"), wrote ? u"Anna"_qs : u"Ann"_qs);
            EXPECT_EQ(stored(path, 2, "Qty"), u"2"_qs);
            EXPECT_EQ(storedOrder(path, u"ID"_qs).size(), wrote ? 54 : 53);
        }
    }
}
