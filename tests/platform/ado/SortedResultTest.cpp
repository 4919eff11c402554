// An SQL result as TADOQuery opens it on the embedded engine: its first rows and its count are
// read while the copy of every row is made beside them, the rest come from the copy. Every row
// shows once, in order, and all of them from one moment of the file, wherever rows of equal
// keys fall and whatever another user writes meanwhile.
#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/SqliteSession.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>

using namespace ado;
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

// T (ID, K text, N without a type, V text) of the engine's own file, filled by raw SQL.
QString makeTable(const TempDir &dir, const QString &fill)
{
    const QString path = dir.file(u"sorted.mdb"_qs);
    SqliteSession::createFile(path, 5);
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql = "CREATE TABLE T (ID INTEGER PRIMARY KEY, K TEXT, N, V TEXT);"
                           "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s LIMIT 200000) " +
                           fill.toUtf8() + ";";
    char *msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
    return path;
}

// T of 200,000 rows of 200 characters: its copy takes a while.
QString makeLongTable(const TempDir &dir)
{
    return makeTable(
        dir,
        u"INSERT INTO T (K, N, V) SELECT printf('k%06d', (i * 7919) % 200000), i, printf('%.200c', 'v') FROM s"_qs);
}

QString cell(const QVariant &v)
{
    return v.isNull() ? u"<null>"_qs : v.toString();
}

struct Rows {
    QStringList rows; // every column
    QStringList keys; // the sort key's columns
};

// The result as the engine gives it without any copy, read straight from the file.
Rows reference(const QString &path, const QString &sql, const QList<int> &keyColumns)
{
    auto s = SqliteSession::openFile(path, {});
    auto st = s->prepareRaw(sql);
    Rows out;
    while (st->next()) {
        QStringList row, key;
        for (int i = 0; i < st->columnCount(); ++i)
            row << cell(st->rawValue(i));
        for (int k : keyColumns)
            key << row[k];
        out.rows << row.join(u'|');
        out.keys << key.join(u'|');
    }
    return out;
}

Rows readAll(TADOQuery &q, const QList<int> &keyColumns)
{
    Rows out;
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList row, key;
        for (int i = 0; i < q.FieldCount(); ++i)
            row << cell(q.Fields()[i]->Value().isNull() ? QVariant() : q.Fields()[i]->AsString());
        for (int k : keyColumns)
            key << row[k];
        out.rows << row.join(u'|');
        out.keys << key.join(u'|');
    }
    return out;
}

// Rows missing from got and rows got more often than stored, the first few of each; empty
// when both hold the same rows.
QString differences(QStringList got, QStringList want)
{
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    QStringList missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    if (missing.isEmpty() && extra.isEmpty())
        return QString();
    return u"%1 missing (%2); %3 more than stored (%4)"_qs.arg(missing.size())
        .arg(missing.mid(0, 3).join(u", "_qs))
        .arg(extra.size())
        .arg(extra.mid(0, 3).join(u", "_qs));
}

// The first place where two sequences of keys differ; empty when they agree.
QString firstDifference(const QStringList &got, const QStringList &want)
{
    for (qsizetype i = 0; i < std::max(got.size(), want.size()); ++i)
        if (got.value(i, u"<end>"_qs) != want.value(i, u"<end>"_qs))
            return u"row %1: %2, stored order has %3"_qs.arg(i + 1).arg(got.value(i, u"<end>"_qs),
                                                                        want.value(i, u"<end>"_qs));
    return QString();
}

QStringList resultFiles(const QString &dir)
{
    return QDir(dir).entryList({u"wexresult-*"_qs}, QDir::Files);
}

// A user's connection with an SQL result open on it, as wexdb's SQL window opens one.
struct OpenResult {
    TADOConnection conn;
    TADOQuery q;
    OpenResult(const QString &path, const QString &sql)
    {
        conn.SetConnectionString(jetString(path));
        conn.LoginPrompt = false;
        conn.Open();
        q.SetConnection(&conn);
        q.SQL = QStringList{sql};
        q.Open();
    }
};

// The temporary folder set to dir for as long as it lives.
struct TemporaryFolder {
    QByteArray was = qgetenv("TMPDIR");
    explicit TemporaryFolder(const QString &dir) { qputenv("TMPDIR", dir.toUtf8()); }
    ~TemporaryFolder() { was.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", was); }
};

// The pause point set for as long as it lives.
struct CopyPause {
    explicit CopyPause(std::function<void()> pause) { setResultCopyPause(std::move(pause)); }
    ~CopyPause() { setResultCopyPause({}); }
};

// Holds the copy's rows back (for at most five seconds) until released, for as long as it lives.
struct CopyRowsHeld {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    CopyRowsHeld()
    {
        setResultCopyRowsPause([this] {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(5), [this] { return released; });
            released = true;
        });
    }
    ~CopyRowsHeld()
    {
        release();
        setResultCopyRowsPause({});
    }
    void release()
    {
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
    }
    bool held()
    {
        std::lock_guard lock(m);
        return !released;
    }
};

QString rowText(TADOQuery &q)
{
    QStringList row;
    for (int i = 0; i < q.FieldCount(); ++i)
        row << cell(q.Fields()[i]->Value().isNull() ? QVariant() : q.Fields()[i]->AsString());
    return row.join(u'|');
}

// T of 10,000 rows in the order of their ID, N and V telling which row each is.
QString makeNumberedTable(const TempDir &dir)
{
    return makeTable(
        dir,
        u"INSERT INTO T (K, N, V) SELECT printf('k%05d', (i * 7919) % 10000), i, 'v' || i FROM s LIMIT 10000"_qs);
}

} // namespace

TEST(SortedSqlResult, EveryRowShowsOnceInOrderWhereverRowsOfEqualKeysFall)
{
    struct Case {
        const char *what;
        QString fill; // an INSERT … SELECT … FROM s
        QString sql;
        QList<int> keys; // the sort key's columns in the result
    };
    const Case cases[] = {
        {"keys all different",
         u"INSERT INTO T (K, N, V) SELECT printf('k%05d', (i * 7919) % 1000), i, 'v' || i FROM s LIMIT 1000"_qs,
         u"SELECT * FROM T ORDER BY K"_qs,
         {1}},
        {"keys in sevens, across the first rows' end",
         u"INSERT INTO T (K, N, V) SELECT printf('k%05d', ((i * 7919) % 1400) / 7), i, 'v' || i FROM s LIMIT 1400"_qs,
         u"SELECT * FROM T ORDER BY K"_qs,
         {1}},
        {"one key for every row",
         u"INSERT INTO T (K, N, V) SELECT 'same', i, 'v' || i FROM s LIMIT 600"_qs,
         u"SELECT * FROM T ORDER BY K"_qs,
         {1}},
        {"as many rows as the first ones",
         u"INSERT INTO T (K, N, V) SELECT i / 3, i, 'v' FROM s LIMIT 256"_qs,
         u"SELECT * FROM T ORDER BY K"_qs,
         {1}},
        {"one row more than the first ones",
         u"INSERT INTO T (K, N, V) SELECT i / 3, i, 'v' FROM s LIMIT 257"_qs,
         u"SELECT * FROM T ORDER BY K"_qs,
         {1}},
        {"two rows more than the first ones",
         u"INSERT INTO T (K, N, V) SELECT i / 3, i, 'v' FROM s LIMIT 258"_qs,
         u"SELECT * FROM T ORDER BY K"_qs,
         {1}},
        {"descending, empty keys, a second key",
         u"INSERT INTO T (K, N, V) SELECT CASE WHEN i % 5 = 0 THEN NULL ELSE 'k' || (i % 40) END, i % 3, 'v' "
         u"|| i "
         "FROM s LIMIT 2000"_qs,
         u"SELECT * FROM T WHERE ID > 10 ORDER BY K DESC, N"_qs,
         {1, 2}},
        {"keys in sevens, read by another index than the sort's",
         u"INSERT INTO T (K, N, V) SELECT printf('k%05d', ((i * 7919) % 1400) / 7), -i, 'v' || i FROM s "
         u"LIMIT 1400; "
         "CREATE INDEX TK ON T (K); CREATE INDEX TN ON T (N); ANALYZE"_qs,
         u"SELECT * FROM T WHERE N < -3 ORDER BY K"_qs,
         {1}},
        {"by the column's number",
         u"INSERT INTO T (K, N, V) SELECT 'k' || (i % 90), i, 'v' FROM s LIMIT 900"_qs,
         u"SELECT V, K, ID FROM T ORDER BY 2"_qs,
         {1}},
        {"no order",
         u"INSERT INTO T (K, N, V) SELECT 'k' || (i % 90), i, 'v' FROM s LIMIT 2000"_qs,
         u"SELECT * FROM T WHERE N % 3 <> 1"_qs,
         {}},
        {"no order, rows alike",
         u"INSERT INTO T (K, N, V) SELECT 'k' || (i % 4), i, 'v' || (i % 3) FROM s LIMIT 2000"_qs,
         u"SELECT K, V FROM T"_qs,
         {}},
        {"no order, a join",
         u"INSERT INTO T (K, N, V) SELECT 'k' || (i % 9), i, 'v' FROM s LIMIT 1500"_qs,
         u"SELECT a.ID, b.ID AS Next, a.K FROM T a JOIN T b ON b.ID = a.ID + 1"_qs,
         {}},
        {"in the order of an expression",
         u"INSERT INTO T (K, N, V) SELECT printf('k%05d', ((i * 7919) % 1400) / 7), i, 'v' || i FROM s LIMIT 1400"_qs,
         u"SELECT * FROM T ORDER BY UCASE(K)"_qs,
         {1}},
        {"whole and fractional numbers that compare equal",
         u"INSERT INTO T (K, N, V) SELECT 'k', CASE WHEN i % 2 = 0 THEN (i / 10) ELSE (i / 10) * 1.0 END, "
         u"'v' || i "
         "FROM s LIMIT 3000"_qs,
         u"SELECT * FROM T ORDER BY N"_qs,
         {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = makeTable(dir, c.fill);
        const Rows want = reference(path, c.sql, c.keys);
        ASSERT_FALSE(want.rows.isEmpty());

        OpenResult r(path, c.sql);
        EXPECT_EQ(r.q.RecordCount(), want.rows.size());
        const Rows got = readAll(r.q, c.keys);
        EXPECT_EQ(firstDifference(got.keys, want.keys).toStdString(), "");
        EXPECT_EQ(differences(got.rows, want.rows).toStdString(), "");
    }
}

// The copy holds its read of the file; another user's change then waits for that read and lands
// before this connection reads the first rows. The first rows and the rest must not mix the two.
TEST(SortedSqlResult, AChangeLandingBetweenTheCopyAndTheFirstRowsGivesRowsOfOneMoment)
{
    for (const QString &sql : {u"SELECT * FROM T ORDER BY K"_qs, u"SELECT * FROM T WHERE N > 0"_qs}) {
        SCOPED_TRACE(sql.toStdString());
        TempDir dir;
        const QString path = makeTable(
            dir,
            u"INSERT INTO T (K, N, V) SELECT printf('k%05d', (i * 7919) % 3000), i, 'old' FROM s LIMIT 3000"_qs);
        int changes = 0;
        const CopyPause pause([&] {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            sqlite3_busy_timeout(db, 10000);
            EXPECT_EQ(sqlite3_exec(db,
                                   "UPDATE T SET V = 'new'; INSERT INTO T (K, N, V) VALUES ('a', 0, 'new')",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
            ++changes;
        });

        OpenResult r(path, sql);
        ASSERT_EQ(changes, 1) << "the change was to land while the result opened";
        const int count = r.q.RecordCount();
        const Rows got = readAll(r.q, {3});
        EXPECT_EQ(got.rows.size(), count);
        // all before the change (3000 old rows) or all after it (3001 new ones)
        const QStringList versions = QStringList(got.keys).filter(u"old"_qs);
        if (versions.isEmpty()) {
            EXPECT_EQ(count, 3001);
            EXPECT_EQ(got.keys.count(u"new"_qs), 3001);
        } else {
            EXPECT_EQ(count, 3000);
            EXPECT_EQ(versions.size(), 3000) << "rows of two moments in one result";
        }
    }
}

// A result closed while its copy is still being made lets go of the file at once and leaves no
// copy behind.
TEST(SortedSqlResult, ClosedBeforeItsCopyIsDoneLeavesNoReadAndNoFile)
{
    TempDir dir;
    const QString temp = dir.file(u"tmp"_qs);
    ASSERT_TRUE(QDir().mkpath(temp));
    const TemporaryFolder tmp(temp);
    const QString path = makeLongTable(dir);

    int copying = 0;
    const CopyPause pause([&] { copying += resultFiles(temp).size() == 1; });

    TADOConnection conn;
    conn.SetConnectionString(jetString(path));
    conn.LoginPrompt = false;
    conn.Open();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            TADOQuery q;
            q.SetConnection(&conn);
            q.SQL = QStringList{u"SELECT * FROM T ORDER BY K"_qs};
            q.Open();
            EXPECT_EQ(q.RecordCount(), 200000);
            ASSERT_EQ(copying, round + 1) << "the copy was to be under way";
            for (int i = 0; i < 5; ++i)
                q.Next();
            q.Close();
        }
        EXPECT_EQ(resultFiles(temp).join(u", "_qs).toStdString(), "");
        // another user writes without waiting: nothing of this one reads the file any more
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE T SET N = N + 1 WHERE ID = 1", nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
}

// A result in its own order is read on past its first rows while its copy is still being made,
// rows of the copy's moment, each once and in order; read again, the rows read meanwhile come from
// the copy.
TEST(SortedSqlResult, RowsPastTheFirstOnesOfAResultInItsOwnOrderShowWhileItsCopyIsMade)
{
    TempDir dir;
    const QString path = makeNumberedTable(dir);
    const QString sql = u"SELECT * FROM T WHERE N > 0"_qs;
    const Rows want = reference(path, sql, {});
    ASSERT_EQ(want.rows.size(), 10000);

    CopyRowsHeld copy;
    OpenResult r(path, sql);
    TADOQuery &q = r.q;
    EXPECT_EQ(q.RecordCount(), 10000);
    QStringList got;
    db::TBookmark mark;
    for (q.First(); !q.Eof() && got.size() < 6000; q.Next()) {
        if (got.size() == 3000)
            mark = q.GetBookmark();
        got << rowText(q);
    }
    EXPECT_TRUE(copy.held()) << "the rows past the first ones waited for the copy";
    copy.release();
    for (; !q.Eof(); q.Next())
        got << rowText(q);
    EXPECT_EQ(firstDifference(got, want.rows).toStdString(), "");
    EXPECT_EQ(firstDifference(readAll(q, {}).rows, want.rows).toStdString(), "") << "read again";

    // a row read while the copy was made, posted, keeps its posted values past the window
    q.GotoBookmark(mark);
    EXPECT_EQ(rowText(q).toStdString(), want.rows[3000].toStdString());
    q.Edit();
    q.FieldByName(u"V"_qs)->SetAsString(u"posted"_qs);
    q.Post();
    q.Last();
    q.GotoBookmark(mark);
    EXPECT_EQ(q.FieldByName(u"V"_qs)->AsString().toStdString(), "posted");
}

// Texts of every length, of one byte a character and not, read into the room of rows let go from
// memory before them: each as stored, to the end and read again.
TEST(SortedSqlResult, TextsReadIntoTheRoomOfEarlierRowsAreAsStored)
{
    TempDir dir;
    const QString path = makeTable(dir, u"INSERT INTO T (K, N, V) SELECT CASE WHEN i % 3 = 0 THEN 'æøå ' || "
                                        u"i ELSE printf('%.*c', i % 40, 'x') "
                                        "END, i, CASE WHEN i % 7 = 0 THEN NULL WHEN i % 5 = 0 THEN '' ELSE "
                                        "printf('%.*c', (i * 13) % 70, 'y') "
                                        "|| 'Ω' END FROM s LIMIT 12000"_qs);
    const QString sql = u"SELECT * FROM T WHERE N > 0"_qs;
    const Rows want = reference(path, sql, {});
    ASSERT_EQ(want.rows.size(), 12000);
    OpenResult r(path, sql);
    EXPECT_EQ(firstDifference(readAll(r.q, {}).rows, want.rows).toStdString(), "");
    EXPECT_EQ(firstDifference(readAll(r.q, {}).rows, want.rows).toStdString(), "") << "read again";
}

// The read that follows a copy being made holds the file no longer than the copy does: when the
// copy is done (the result left where it stands) or the result is closed, another user writes,
// and the rest of the rows are still those of the copy's moment.
TEST(SortedSqlResult, AResultReadWhileItsCopyIsMadeLetsGoOfTheFileWithTheCopy)
{
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "left open");
        TempDir dir;
        const QString path = makeNumberedTable(dir);
        const QString sql = u"SELECT * FROM T WHERE N > 0"_qs;
        const Rows want = reference(path, sql, {});

        CopyRowsHeld copy;
        OpenResult r(path, sql);
        TADOQuery &q = r.q;
        QStringList got;
        for (q.First(); !q.Eof() && got.size() < 1000; q.Next())
            got << rowText(q);
        ASSERT_TRUE(copy.held());
        copy.release();
        if (closed)
            q.Close();
        // the other user waits for the copy at most, not for this one's next move
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, closed ? 0 : 20000);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE T SET V = 'new'", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        if (closed)
            continue;
        for (; !q.Eof(); q.Next())
            got << rowText(q);
        EXPECT_EQ(firstDifference(got, want.rows).toStdString(), "");
    }
}

// The copy made beside meets a full disk after the first rows show: reading past them fails with
// the disk's error, and nothing of the copy stays behind.
TEST(SortedSqlResult, ACopyThatMeetsAFullDiskFailsPastTheFirstRows)
{
    testsupport::SmallDisk disk(2 * 1024 * 1024);
    WEX_REQUIRE_SMALL_DISK(disk);
    TempDir dir;
    const TemporaryFolder tmp(disk.dir().path());
    const QString path =
        makeTable(dir, u"INSERT INTO T (K, N, V) SELECT printf('k%06d', (i * 7919) % 20000), i, "
                       "printf('%.200c', 'v') FROM s LIMIT 20000"_qs);
    for (const QString &sql : {u"SELECT * FROM T ORDER BY K"_qs, u"SELECT * FROM T WHERE N > 0"_qs}) {
        SCOPED_TRACE(sql.toStdString());
        OpenResult r(path, sql);
        TADOQuery &q = r.q;
        EXPECT_EQ(q.RecordCount(), 20000);
        int read = 0;
        QString error;
        try {
            for (q.First(); !q.Eof(); q.Next())
                ++read;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_GE(read, 200);
        EXPECT_LT(read, 20000);
        EXPECT_TRUE(error.contains(u"full"_qs, Qt::CaseInsensitive)) << error.toStdString();
        q.Close();
        EXPECT_EQ(resultFiles(disk.dir().path()).join(u", "_qs).toStdString(), "");
    }
}

// A result whose rows or values change from one read to the next (random(), now()): it is read
// once, so each row it counts shows once.
TEST(SortedSqlResult, ARowChoiceThatChangesFromReadToReadShowsEachRowItCountsOnce)
{
    struct Case {
        QString sql;
        int rows; // -1: a random number of them
    };
    const Case cases[] = {
        {u"SELECT *, random() AS R FROM T"_qs, 2000},
        {u"SELECT *, NOW() AS At FROM T"_qs, 2000},
        {u"SELECT * FROM T ORDER BY random()"_qs, 2000},
        {u"SELECT * FROM T WHERE random() % 2 = 0 ORDER BY K"_qs, -1},
    };
    TempDir dir;
    const QString path = makeTable(
        dir,
        u"INSERT INTO T (K, N, V) SELECT printf('k%05d', (i * 7919) % 2000), i, 'v' FROM s LIMIT 2000"_qs);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        OpenResult r(path, c.sql);
        TADOQuery &q = r.q;
        const int count = q.RecordCount();
        QSet<int> ids;
        int read = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            ids.insert(q.FieldByName(u"ID"_qs)->AsInteger());
            ++read;
        }
        EXPECT_EQ(read, count);
        EXPECT_EQ(ids.size(), read) << "a row shown twice";
        if (c.rows >= 0)
            EXPECT_EQ(count, c.rows);
        else
            EXPECT_GT(count, 300);
    }
}

#ifdef WEX_SANITIZE
// AddressSanitizer keeps freed memory back in a quarantine (to catch a use after free); this
// lets it go, so that what is resident is what the program holds.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace
{

// Resident memory of the process, in MB.
double residentMb()
{
#ifdef WEX_SANITIZE
    __sanitizer_purge_allocator();
#endif
    QFile f(u"/proc/self/statm"_qs);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024) : 0;
}

} // namespace

// A result of 30,000 rows of 1,000 characters read to its end keeps a window of rows in memory,
// not every row (about 60 MB of text); the rows let go are read again from its copy where the
// cursor comes back to them: the first rows shown, rows of the rest, the last one.
TEST(SortedSqlResult, ReadToItsEndItKeepsAWindowOfRowsAndReadsTheOthersAgainFromItsCopy)
{
    TempDir dir;
    const QString path =
        makeTable(dir, u"INSERT INTO T (K, N, V) SELECT printf('k%06d', (i * 7919) % 30000), i, "
                       "printf('%0999d', i) FROM s LIMIT 30000"_qs);
    for (const QString &sql : {u"SELECT * FROM T ORDER BY K"_qs, u"SELECT * FROM T WHERE N > 0"_qs,
                               u"SELECT K, V FROM T WHERE N > 0 ORDER BY N DESC"_qs}) {
        SCOPED_TRACE(sql.toStdString());
        const Rows want = reference(path, sql, {});
        ASSERT_EQ(want.rows.size(), 30000);
        OpenResult r(path, sql);
        TADOQuery &q = r.q;
        ASSERT_EQ(q.RecordCount(), 30000);
        const double before = residentMb();
        const QList<int> marked{1, 10, 255, 256, 257, 4000, 17000, 29999, 30000};
        QHash<int, db::TBookmark> marks;
        QString first;
        int n = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            ++n;
            QStringList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row << cell(q.Fields()[i]->Value().isNull() ? QVariant() : q.Fields()[i]->AsString());
            if (row.join(u'|') != want.rows[n - 1]) {
                ADD_FAILURE() << "row " << n << " differs";
                break;
            }
            if (marked.contains(n))
                marks.insert(n, q.GetBookmark());
        }
        EXPECT_EQ(n, 30000);
        const double grew = residentMb() - before;
        EXPECT_LT(grew, 25.0) << "every row read is kept in memory";
        for (int at : marked) {
            SCOPED_TRACE(at);
            ASSERT_TRUE(marks.contains(at));
            q.GotoBookmark(marks[at]);
            QStringList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row << cell(q.Fields()[i]->Value().isNull() ? QVariant() : q.Fields()[i]->AsString());
            EXPECT_EQ(row.join(u'|').toStdString(), want.rows[at - 1].toStdString());
            EXPECT_EQ(q.RecNo(), at);
        }
        // back to the start and on again: every row as before
        q.First();
        for (int i = 0; i < 300; ++i, q.Next()) {
            QStringList row;
            for (int c = 0; c < q.FieldCount(); ++c)
                row << cell(q.Fields()[c]->Value().isNull() ? QVariant() : q.Fields()[c]->AsString());
            ASSERT_EQ(row.join(u'|').toStdString(), want.rows[i].toStdString()) << "row " << i + 1;
        }
    }
}

// A row of a live result changed by a post keeps what was posted, not what its copy holds,
// once the window has moved past it and the cursor comes back.
TEST(SortedSqlResult, ARowPostedInALiveResultKeepsItsPostedValuesPastTheWindow)
{
    TempDir dir;
    const QString path = makeTable(
        dir,
        u"INSERT INTO T (K, N, V) SELECT printf('k%06d', (i * 7919) % 9000), i, 'v' || i FROM s LIMIT 9000"_qs);
    for (const QString &sql : {u"SELECT * FROM T ORDER BY K"_qs, u"SELECT * FROM T WHERE N > 0"_qs}) {
        SCOPED_TRACE(sql.toStdString());
        OpenResult r(path, sql);
        TADOQuery &q = r.q;
        ASSERT_TRUE(q.CanModify());
        for (int i = 0; i < 600; ++i)
            q.Next();
        const int id = q.FieldByName(u"ID"_qs)->AsInteger();
        const db::TBookmark mark = q.GetBookmark();
        q.Edit();
        q.FieldByName(u"V"_qs)->SetAsString(u"posted "_qs + sql);
        q.Post();
        while (!q.Eof())
            q.Next();
        q.GotoBookmark(mark);
        EXPECT_EQ(q.FieldByName(u"ID"_qs)->AsInteger(), id);
        EXPECT_EQ(q.FieldByName(u"V"_qs)->AsString().toStdString(), (u"posted "_qs + sql).toStdString());
    }
}

// A program killed while its result's copy is made leaves the copy's file in the temporary
// folder; the next copy this user starts removes it, but never the file of a program that still
// runs, nor one of another user.
TEST(SortedSqlResult, ACopyLeftByAKilledProgramIsRemovedByTheNextCopy)
{
    TempDir dir;
    const QString temp = dir.file(u"tmp"_qs);
    ASSERT_TRUE(QDir().mkpath(temp));
    const TemporaryFolder tmp(temp);
    const QString path = makeLongTable(dir);

    // a program whose copy is under way when it is killed
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        ::close(ready[0]);
        setResultCopyPause([&] {
            const char c = 1;
            (void)!::write(ready[1], &c, 1);
            for (;;)
                ::pause();
        });
        try {
            OpenResult r(path, u"SELECT * FROM T ORDER BY K"_qs);
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    const bool paused = ::read(ready[0], &c, 1) == 1;
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    ::close(ready[0]);
    ASSERT_TRUE(paused);
    const QStringList left = resultFiles(temp);
    ASSERT_EQ(left.size(), 1) << "the killed program was to leave its copy";
    ASSERT_TRUE(left[0].startsWith(u"wexresult-%1-"_qs.arg(killed))) << left[0].toStdString();

    // a program that runs on, and another user's file of the killed program's number
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        for (;;)
            ::pause();
    }
    const QString runs = u"wexresult-%1-0.db"_qs.arg(running);
    const QString others = u"wexresult-%1-999999.db"_qs.arg(killed);
    QFile(QDir(temp).filePath(runs)).open(QIODevice::WriteOnly);
    QFile(QDir(temp).filePath(others)).open(QIODevice::WriteOnly);
    const bool chowned =
        ::chown(QFile::encodeName(QDir(temp).filePath(others)).constData(), 65534, 65534) == 0;

    {
        OpenResult r(path, u"SELECT * FROM T WHERE ID <= 3000 ORDER BY K"_qs);
        EXPECT_EQ(r.q.RecordCount(), 3000);
    }
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    QStringList want{runs};
    if (chowned)
        want << others;
    want.sort();
    EXPECT_EQ(resultFiles(temp).join(u", "_qs).toStdString(), want.join(u", "_qs).toStdString());
}
