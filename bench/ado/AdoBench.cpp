// The embedded engine with a table of 1,000,000 rows: the first screen (open and fetch 50
// rows, no count first) of the table and of an SQL result over all its rows, and a full scan,
// through TADOTable and through the engine's cursor.
#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/SqliteSession.h"

#include "bench/support/Sqlite3Tool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int Rows = 1000000;

// The database is made once per run (kept for later runs in WEX_BENCH_DIR when that is set).
const QString &databaseFile()
{
    static QString file;
    if (file.isEmpty()) {
        file = benchsupport::benchDir().filePath(QStringLiteral("big.mdb"));
        const QString done = file + QStringLiteral(".complete");
        if (QFile::exists(done))
            return file;
        QFile::remove(file);
        ado::SqliteSession::createFile(file, 5);
        auto s = ado::SqliteSession::openFile(file, {});
        s->execute(QStringLiteral("CREATE TABLE [Parts] ([ID] COUNTER CONSTRAINT [PK] PRIMARY KEY, "
                                  "[Part no] TEXT(20), [Qty] LONG, [Price] CURRENCY, [Note] TEXT(60))"));
        s->beginTransaction();
        auto ins =
            s->prepare(QStringLiteral("INSERT INTO Parts ([Part no], Qty, Price, Note) VALUES (?, ?, ?, ?)"));
        for (int i = 0; i < Rows; ++i) {
            ins->bind(0, QStringLiteral("P%1").arg(i, 8, 10, QLatin1Char('0')));
            ins->bind(1, i % 1000);
            ins->bind(2, i * 0.25);
            ins->bind(3, QStringLiteral("a note for row %1").arg(i));
            ins->execute();
        }
        s->commit();
        // the same rows with a date, as the scan beside the sqlite3 tool reads them
        s->execute(QStringLiteral("CREATE TABLE [Dated] ([ID] COUNTER CONSTRAINT [PKD] PRIMARY KEY, "
                                  "[Part no] TEXT(20), [Qty] LONG, [Price] DOUBLE, [Born] DATETIME, "
                                  "[Note] TEXT(60))"));
        s->beginTransaction();
        auto dated = s->prepare(
            QStringLiteral("INSERT INTO Dated ([Part no], Qty, Price, Born, Note) VALUES (?, ?, ?, ?, ?)"));
        for (int i = 0; i < Rows; ++i) {
            dated->bind(0, QStringLiteral("P%1").arg(i, 8, 10, QLatin1Char('0')));
            dated->bind(1, i % 1000);
            dated->bind(2, i * 0.25);
            dated->bind(3, QDateTime(QDate(1950, 1, 1).addDays(i % 20000), QTime((i / 7) % 24, i % 60)));
            dated->bind(4, QStringLiteral("a note for row %1").arg(i));
            dated->execute();
        }
        s->commit();
        QFile(done).open(QIODevice::WriteOnly);
    }
    return file;
}

QString connectionStringOf(const QString &file)
{
    ado::ConnectionString cs;
    cs.set(QStringLiteral("Provider"), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    cs.set(QStringLiteral("Data Source"), file);
    return cs.toString();
}

QString connectionString()
{
    return connectionStringOf(databaseFile());
}

void BM_OpenFirst50Rows(benchmark::State &state)
{
    const QString cs = connectionString();
    for (auto _ : state) {
        TADOConnection conn;
        conn.SetConnectionString(cs);
        conn.Open();
        TADOTable t;
        t.SetConnection(&conn);
        t.SetTableName(QStringLiteral("Parts"));
        t.CursorLocation = clUseServer;
        t.TableDirect = true;
        t.Open();
        qint64 sum = 0;
        for (int i = 0; i < 50 && !t.Eof(); ++i) {
            sum += t.FieldByName(QStringLiteral("Qty"))->AsInteger();
            t.Next();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_OpenFirst50Rows)->Unit(benchmark::kMillisecond);

// Resident memory of the process now, in MB.
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

// An SQL result of every row: it is copied away as it opens (so that it holds no read of the
// file while it is shown); what the copy costs in time, and in memory that stays.
void BM_OpenQueryFirst50Rows(benchmark::State &state)
{
    const QString cs = connectionString();
    TADOConnection conn;
    conn.SetConnectionString(cs);
    conn.Open();
    double grew = 0;
    for (auto _ : state) {
        const double before = residentMb();
        TADOQuery q;
        q.SetConnection(&conn);
        q.SQL = QStringList{QStringLiteral("SELECT * FROM Parts WHERE Qty >= 0")};
        q.Open();
        qint64 sum = 0;
        for (int i = 0; i < 50 && !q.Eof(); ++i) {
            sum += q.FieldByName(QStringLiteral("Qty"))->AsInteger();
            q.Next();
        }
        grew = std::max(grew, residentMb() - before);
        if (q.RecordCount() != Rows)
            state.SkipWithError("row count");
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rss_growth_mb"] = grew;
}
BENCHMARK(BM_OpenQueryFirst50Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullScanTable(benchmark::State &state)
{
    const QString cs = connectionString();
    TADOConnection conn;
    conn.SetConnectionString(cs);
    conn.Open();
    for (auto _ : state) {
        TADOTable t;
        t.SetConnection(&conn);
        t.SetTableName(QStringLiteral("Parts"));
        t.CursorType = static_cast<TCursorType>(state.range(0));
        t.Open();
        qint64 sum = 0, n = 0;
        while (!t.Eof()) {
            sum += t.Fields()[2]->AsInteger();
            ++n;
            t.Next();
        }
        if (n != Rows)
            state.SkipWithError("row count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_FullScanTable)
    ->Arg(ctOpenForwardOnly)
    ->Arg(ctKeyset)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_FullScanEngine(benchmark::State &state)
{
    auto s = ado::SqliteSession::openFile(databaseFile(), {});
    for (auto _ : state) {
        auto st = s->prepare(QStringLiteral("SELECT * FROM Parts WHERE Qty = 999"));
        qint64 n = 0;
        while (st->next())
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_FullScanEngine)->Unit(benchmark::kMillisecond);

// TADOTable through every field of every row of a table with date, number and text columns,
// beside the sqlite3 tool's SELECT * of the same rows in the same round; rows per second.
void BM_ScanDatedVsSqlite3(benchmark::State &state)
{
    const QString cs = connectionString();
    TADOConnection conn;
    conn.SetConnectionString(cs);
    conn.Open();
    double ours = 0, ref = 0; // best rounds
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TADOTable t;
        t.SetConnection(&conn);
        t.SetTableName(QStringLiteral("Dated"));
        t.CursorType = ctOpenForwardOnly;
        t.Open();
        qint64 n = 0, seen = 0;
        const int fields = t.FieldCount();
        while (!t.Eof()) {
            for (int i = 0; i < fields; ++i)
                seen += t.Fields()[i]->Value().isNull() ? 0 : 1;
            ++n;
            t.Next();
        }
        benchmark::DoNotOptimize(seen);
        ours = std::max(ours, n / (timer.nsecsElapsed() / 1e9));
        if (n != Rows)
            state.SkipWithError("row count");
        ref = std::max(ref, Rows / (benchsupport::sqlite3Millis(databaseFile(), QStringLiteral("SELECT * FROM Dated;")) / 1e3));
    }
    state.counters["krows_s"] = ours / 1e3;
    state.counters["sqlite3_krows_s"] = ref / 1e3;
    state.counters["ratio"] = ours / ref;
}
BENCHMARK(BM_ScanDatedVsSqlite3)->Iterations(3)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ a sorted result of 1M rows

// People of 1,000,000 rows whose names come in no order and have no index: a result sorted by
// name must read and sort every row before its first.
const QString &namesFile()
{
    static QString file;
    if (file.isEmpty()) {
        file = benchsupport::benchDir().filePath(QStringLiteral("names.mdb"));
        const QString done = file + QStringLiteral(".complete");
        if (QFile::exists(done))
            return file;
        QFile::remove(file);
        ado::SqliteSession::createFile(file, 5);
        auto s = ado::SqliteSession::openFile(file, {});
        s->execute(
            QStringLiteral("CREATE TABLE [T] ([ID] COUNTER CONSTRAINT [PK] PRIMARY KEY, [NAME] TEXT(40), "
                           "[CITY] TEXT(30), [QTY] LONG, [NOTE] TEXT(60))"));
        s->beginTransaction();
        auto ins = s->prepare(QStringLiteral("INSERT INTO T (NAME, CITY, QTY, NOTE) VALUES (?, ?, ?, ?)"));
        quint32 x = 12345;
        for (int i = 0; i < Rows; ++i) {
            x = x * 1103515245u + 12345u;
            ins->bind(0, QStringLiteral("name %1").arg(x % 1000000u, 6, 10, QLatin1Char('0')));
            ins->bind(1, QStringLiteral("city %1").arg(i % 500));
            ins->bind(2, i % 1000);
            ins->bind(3, QStringLiteral("a note for row %1").arg(i));
            ins->execute();
        }
        s->commit();
        QFile(done).open(QIODevice::WriteOnly);
    }
    return file;
}

QString namesConnectionString()
{
    return connectionStringOf(namesFile());
}

// Bytes of the temporary files this process holds open (in the temporary folders, deleted ones
// included; the benchmark's own databases left out): the temporary space an open result takes.
double tempFilesMb()
{
    double bytes = 0;
    const QString own = benchsupport::benchDir().path();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const bool temporary = target.startsWith(QDir::tempPath()) ||
                               target.startsWith(QLatin1String("/var/tmp")) ||
                               target.endsWith(QLatin1String(" (deleted)"));
        if (!temporary || target.startsWith(own))
            continue;
        struct stat st = {};
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += double(st.st_size);
    }
    return bytes / (1024 * 1024);
}

// Our best time beside the tool's, their ratio (the tool's time / ours: higher is better) and the
// temporary space taken.
void reportVsSqlite3(benchmark::State &state, double ours, double ref, double temp)
{
    state.counters["ours_ms"] = ours;
    state.counters["sqlite3_ms"] = ref;
    state.counters["ratio"] = ref / ours;
    state.counters["temp_mb"] = temp;
}

// TADOQuery over every row of the names table (sorted by name, or in no order), as a client
// cursor: open, the count and the first 50 rows, beside the sqlite3 tool's count and first 50
// rows of the same result in the same round. ratio = the tool's time / ours (higher is better).
void firstFiftyAndCountVsSqlite3(benchmark::State &state, const QString &from, const QString &order)
{
    const QString cs = namesConnectionString();
    TADOConnection conn;
    conn.SetConnectionString(cs);
    conn.Open();
    double ours = 1e300, ref = 1e300, grew = 0, temp = 0;
    for (auto _ : state) {
        const double before = residentMb();
        QElapsedTimer timer;
        timer.start();
        TADOQuery q;
        q.SetConnection(&conn);
        q.SQL = QStringList{u"SELECT * "_qs + from + order};
        q.Open();
        const int count = q.RecordCount();
        qint64 sum = 0;
        for (int i = 0; i < 50 && !q.Eof(); ++i) {
            sum += q.FieldByName(QStringLiteral("NAME"))->AsString().size();
            q.Next();
        }
        ours = std::min(ours, timer.nsecsElapsed() / 1e6);
        grew = std::max(grew, residentMb() - before);
        temp = std::max(temp, tempFilesMb());
        if (count != Rows)
            state.SkipWithError("row count");
        benchmark::DoNotOptimize(sum);
        ref = std::min(
            ref, benchsupport::sqlite3Run(namesFile(), {u"SELECT COUNT(*) "_qs + from + u";"_qs,
                                                        u"SELECT * "_qs + from + order + u" LIMIT 50;"_qs}));
    }
    reportVsSqlite3(state, ours, ref, temp);
    state.counters["rss_growth_mb"] = grew;
}

void BM_SortedResultFirst50AndCountVsSqlite3(benchmark::State &state)
{
    firstFiftyAndCountVsSqlite3(state, u"FROM T"_qs, u" ORDER BY NAME"_qs);
}
BENCHMARK(BM_SortedResultFirst50AndCountVsSqlite3)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ResultFirst50AndCountVsSqlite3(benchmark::State &state)
{
    firstFiftyAndCountVsSqlite3(state, u"FROM T WHERE QTY >= 0"_qs, QString());
}
BENCHMARK(BM_ResultFirst50AndCountVsSqlite3)->Iterations(3)->Unit(benchmark::kMillisecond);

// TADOQuery over every row of the names table (sorted by name, or in no order), read to its last
// row, every field of every row, beside the sqlite3 tool printing all rows of the same result in
// the same round; and the resident memory while reading, over that of the first screen.
void toItsEndVsSqlite3(benchmark::State &state, const QString &from, const QString &order)
{
    const QString cs = namesConnectionString();
    TADOConnection conn;
    conn.SetConnectionString(cs);
    conn.Open();
    double ours = 1e300, ref = 1e300, grew = 0, first = 0, temp = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TADOQuery q;
        q.SetConnection(&conn);
        q.SQL = QStringList{u"SELECT * "_qs + from + order};
        q.Open();
        const int fields = q.FieldCount();
        qint64 n = 0, seen = 0;
        double screen = 0, most = 0;
        while (!q.Eof()) {
            for (int i = 0; i < fields; ++i)
                seen += q.Fields()[i]->Value().isNull() ? 0 : 1;
            if (++n == 50)
                screen = residentMb();
            else if (n % 20000 == 0) {
                most = std::max(most, residentMb());
                temp = std::max(temp, tempFilesMb());
            }
            q.Next();
        }
        most = std::max(most, residentMb());
        ours = std::min(ours, timer.nsecsElapsed() / 1e6);
        grew = std::max(grew, most - screen);
        first = std::max(first, screen);
        if (n != Rows)
            state.SkipWithError("row count");
        benchmark::DoNotOptimize(seen);
        q.Close();
        ref =
            std::min(ref, benchsupport::sqlite3Millis(namesFile(), u"SELECT * "_qs + from + order + u";"_qs));
    }
    reportVsSqlite3(state, ours, ref, temp);
    state.counters["rss_first_screen_mb"] = first;
    state.counters["rss_growth_to_end_mb"] = grew;
}

void BM_SortedResultToItsEndVsSqlite3(benchmark::State &state)
{
    toItsEndVsSqlite3(state, u"FROM T"_qs, u" ORDER BY NAME"_qs);
}
BENCHMARK(BM_SortedResultToItsEndVsSqlite3)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ResultToItsEndVsSqlite3(benchmark::State &state)
{
    toItsEndVsSqlite3(state, u"FROM T WHERE QTY >= 0"_qs, QString());
}
BENCHMARK(BM_ResultToItsEndVsSqlite3)->Iterations(3)->Unit(benchmark::kMillisecond);

// Another user (a child process) edits and appends every 50 ms while this one opens the sorted
// result of 1,000,000 rows three times: posts refused, posts made, and the longest a post waited.
void BM_PostsWhileSortedResultOpens(benchmark::State &state)
{
    const QString cs = namesConnectionString();
    for (auto _ : state) {
        int pipeFd[2];
        if (::pipe(pipeFd) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        int goFd[2];
        if (::pipe(goFd) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFd[0]);
            ::close(goFd[1]);
            int posts = 0, refused = 0;
            qint64 longest = 0;
            try {
                TADOConnection c;
                c.SetConnectionString(cs);
                c.Open();
                TADOTable t;
                t.SetConnection(&c);
                t.SetTableName(QStringLiteral("T"));
                t.CursorLocation = clUseServer;
                t.TableDirect = true;
                t.Open();
                char go = 0;
                if (::read(goFd[0], &go, 1) != 1)
                    ::_exit(1);
                ::fcntl(goFd[0], F_SETFL, O_NONBLOCK);
                for (int i = 0;; ++i) {
                    if (::read(goFd[0], &go, 1) == 0)
                        break; // the parent is done
                    QElapsedTimer w;
                    w.start();
                    try {
                        if (i % 2 == 0) {
                            t.Locate(QStringLiteral("ID"), rtl::Variant(1 + i % 1000), 0);
                            t.Edit();
                            t.FieldByName(QStringLiteral("QTY"))->SetAsInteger(i);
                        } else {
                            t.Append();
                            t.FieldByName(QStringLiteral("NAME"))
                                ->SetAsString(QStringLiteral("zz %1").arg(i));
                        }
                        t.Post();
                    } catch (const std::exception &) {
                        ++refused;
                        t.Cancel();
                    }
                    ++posts;
                    longest = std::max(longest, w.elapsed());
                    ::usleep(50000);
                }
                // the appended rows go again, so that every run reads the same table
                c.Execute(QStringLiteral("DELETE * FROM T WHERE ID > %1").arg(Rows));
            } catch (const std::exception &) {
                refused = -1;
            }
            const qint64 out[3] = {posts, refused, longest};
            if (::write(pipeFd[1], out, sizeof out) != sizeof out)
                ::_exit(1);
            ::_exit(0);
        }
        ::close(pipeFd[1]);
        ::close(goFd[0]);
        TADOConnection conn;
        conn.SetConnectionString(cs);
        conn.Open();
        if (::write(goFd[1], "g", 1) != 1)
            state.SkipWithError("child");
        ::usleep(200000);
        for (int round = 0; round < 3; ++round) {
            TADOQuery q;
            q.SetConnection(&conn);
            q.SQL = QStringList{QStringLiteral("SELECT * FROM T ORDER BY NAME")};
            q.Open();
            benchmark::DoNotOptimize(q.RecordCount());
            ::usleep(300000);
        }
        ::close(goFd[1]);
        qint64 in[3] = {0, 0, 0};
        if (::read(pipeFd[0], in, sizeof in) != sizeof in)
            state.SkipWithError("child answer");
        ::close(pipeFd[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        state.counters["posts"] = double(in[0]);
        state.counters["refused"] = double(in[1]);
        state.counters["longest_wait_ms"] = double(in[2]);
    }
}
BENCHMARK(BM_PostsWhileSortedResultOpens)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    databaseFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
