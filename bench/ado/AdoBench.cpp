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

QString connectionString()
{
    ado::ConnectionString cs;
    cs.set(QStringLiteral("Provider"), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    cs.set(QStringLiteral("Data Source"), databaseFile());
    return cs.toString();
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
