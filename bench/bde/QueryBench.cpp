// TQuery over the ten-field dBase table: the first screen of SELECT * at 1,000 and at 1,000,000
// records side by side (time and peak memory, with their ratios), and a WHERE scan on a text
// field without index beside the sqlite3 command-line tool on a native table of the same rows;
// Last on SELECT * and a live result's single-row read (by record number) at 1,000 and at
// 1,000,000 records side by side.
#include "bench/support/BenchTable.h"
#include "bench/support/GridScreen.h"
#include "bench/support/SideBySide.h"
#include "bench/support/Sqlite3Tool.h"
#include "platform/bde/Query.h"
#include "platform/bde/sql/LocalSqlEngine.h"
#include "platform/db/DataSource.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

using namespace bde;
using namespace db;
using namespace benchsupport;

namespace
{

// Each size in a folder of its own, so that a query's folder holds one table.
QString folderOf(int n)
{
    const QString folder = benchDir().filePath(QStringLiteral("q%1").arg(n));
    benchTable(n, folder);
    return folder;
}

// Opens SELECT * with a grid's 50-row window and reads every field of the rows shown.
Screen firstScreen(int n)
{
    const QString folder = folderOf(n);
    resetPeak();
    const long before = rssKb();
    QElapsedTimer timer;
    timer.start();
    Screen s;
    {
        TQuery q;
        TDataSource source;
        TDataLink grid;
        grid.SetBufferCount(50);
        grid.SetDataSource(&source);
        source.SetDataSet(&q);
        q.SetDatabaseName(folder);
        q.SetSQLText(QStringLiteral("SELECT * FROM t%1").arg(n));
        q.Open();
        readGridScreen(grid, q);
        s.ms = timer.nsecsElapsed() / 1e6;
        s.peakKb = peakRssKb() - before;
        if (grid.RecordCount() != 50)
            throw std::runtime_error("first screen incomplete");
    }
    return s;
}

void BM_QueryFirstScreen(benchmark::State &state)
{
    const int small = 1000, large = 1000000;
    folderOf(small);
    folderOf(large);
    Screen a, b;
    for (auto _ : state) {
        keepBest(a, firstScreen(small));
        keepBest(b, firstScreen(large));
    }
    reportSideBySide(state, a, b);
}
BENCHMARK(BM_QueryFirstScreen)->Iterations(5)->Unit(benchmark::kMillisecond);

// WHERE on a text field without index: TQuery over the dBase table against sqlite3 over a
// native table holding the same rows.
void BM_QueryWhereText(benchmark::State &state)
{
    const int n = 1000000;
    const QString folder = folderOf(n);
    const QString native = nativeCopy(benchTable(n, folder), n);
    const QString where = QStringLiteral("CITY = 'City 5'");
    double oursMs = 1e12, refMs = 1e12; // best rounds
    qint64 rows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TQuery q;
        q.SetDatabaseName(folder);
        q.SetSQLText(QStringLiteral("SELECT * FROM t%1 WHERE %2").arg(n).arg(where));
        q.Open();
        rows = 0;
        for (; !q.Eof(); q.Next())
            ++rows;
        oursMs = std::min(oursMs, timer.nsecsElapsed() / 1e6);
        refMs = std::min(refMs, sqlite3Millis(native, QStringLiteral("SELECT * FROM t WHERE %1;").arg(where)));
    }
    state.counters["rows"] = double(rows);
    state.counters["ms_ours"] = oursMs;
    state.counters["ms_sqlite3"] = refMs;
    state.counters["ratio"] = refMs / std::max(oursMs, 1e-3);
}
BENCHMARK(BM_QueryWhereText)->Iterations(3)->Unit(benchmark::kMillisecond);

// Opens SELECT * (read-only or live) and goes to its last row, reading every field shown.
Screen lastRow(int n, bool live)
{
    const QString folder = folderOf(n);
    resetPeak();
    const long before = rssKb();
    Screen s;
    TQuery q;
    q.SetDatabaseName(folder);
    q.SetRequestLive(live);
    q.SetSQLText(QStringLiteral("SELECT * FROM t%1").arg(n));
    q.Open();
    QElapsedTimer timer;
    timer.start();
    q.Last();
    QString text;
    for (int i = 0; i < q.FieldCount(); ++i)
        text = q.Fields()[i]->DisplayText();
    benchmark::DoNotOptimize(text);
    s.ms = timer.nsecsElapsed() / 1e6;
    s.peakKb = peakRssKb() - before;
    if (text.isEmpty() && q.FieldCount() > 0 && q.Fields()[0]->IsNull())
        throw std::runtime_error("no last row");
    return s;
}

void BM_QueryLast(benchmark::State &state)
{
    const int small = 1000, large = 1000000;
    folderOf(small);
    folderOf(large);
    const bool live = state.range(0) != 0;
    Screen a, b;
    for (auto _ : state) {
        keepBest(a, lastRow(small, live));
        keepBest(b, lastRow(large, live));
    }
    reportSideBySide(state, a, b);
}
BENCHMARK(BM_QueryLast)->Arg(0)->Arg(1)->ArgName("live")->Iterations(5)->Unit(benchmark::kMillisecond);

// A live result's row read again by its record number, as the query reads a row that left its
// cache (SELECT ... WHERE _rowid_ = ?): 200 reads spread over the table.
Screen liveRowReads(int n)
{
    const QString folder = folderOf(n);
    sql::LocalSqlEngine engine(folder);
    auto row = engine.prepare(QStringLiteral("SELECT _rowid_, * FROM t%1 WHERE _rowid_ = ?").arg(n));
    QElapsedTimer timer;
    timer.start();
    qint64 found = 0;
    for (int k = 0; k < 200; ++k) {
        row->reset();
        row->bind(0, qint64(1 + (qint64(k) * 7919) % n));
        if (row->next())
            found += row->value(1).isValid();
    }
    Screen s;
    s.ms = timer.nsecsElapsed() / 1e6;
    if (found != 200)
        throw std::runtime_error("a row was not found");
    return s;
}

void BM_QueryLiveRowRead(benchmark::State &state)
{
    const int small = 1000, large = 1000000;
    folderOf(small);
    folderOf(large);
    Screen a, b;
    for (auto _ : state) {
        keepBest(a, liveRowReads(small));
        keepBest(b, liveRowReads(large));
    }
    reportSideBySide(state, a, b);
}
BENCHMARK(BM_QueryLiveRowRead)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
