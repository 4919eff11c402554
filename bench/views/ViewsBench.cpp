// Browsing through the grid's item model: the first screen, a scroll to the end and back, for
// 1,000 and 1,000,000 records side by side (time and peak memory, with their ratios), over a
// dBase table, a table of the embedded engine and a TQuery SELECT * over the dBase table.
#include "bench/support/BenchTable.h"
#include "bench/support/SideBySide.h"
#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/SqliteSession.h"
#include "platform/bde/Query.h"
#include "platform/bde/Table.h"
#include "platform/gui/DBGridModel.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

using namespace db;
using namespace benchsupport;
using wex::gui::TDBGridModel;

namespace
{

constexpr int Small = 1000, Large = 1000000, RowsOnScreen = 40;

// A dataset to browse, with whatever it needs kept alive beside it.
struct Source {
    std::unique_ptr<TADOConnection> connection;
    std::unique_ptr<TDataSet> dataSet;
};

QString dbaseTable(int n)
{
    return benchTable(n, benchDir().filePath(QStringLiteral("v%1").arg(n)));
}

// The ten-field rows in the embedded engine, one database per size.
QString embeddedDatabase(int n)
{
    static QMap<int, QString> made;
    if (made.contains(n))
        return made[n];
    const QString file = benchDir().filePath(QStringLiteral("v%1.mdb").arg(n));
    QFile::remove(file);
    ado::SqliteSession::createFile(file, 5);
    auto s = ado::SqliteSession::openFile(file, {});
    s->execute(
        QStringLiteral("CREATE TABLE [T] ([ID] LONG, [NAME] TEXT(20), [CITY] TEXT(20), [CODE] TEXT(10), "
                       "[QTY] LONG, [AMOUNT] DOUBLE, [PRICE] DOUBLE, [BORN] DATETIME, [ACTIVE] BIT, "
                       "[NOTE] TEXT(40))"));
    s->beginTransaction();
    auto ins = s->prepare(QStringLiteral("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 1; i <= n; ++i) {
        const QVariantList row = benchRow(i, n);
        for (int k = 0; k < row.size(); ++k)
            ins->bind(k, row[k]);
        ins->execute();
    }
    s->commit();
    made[n] = file;
    return file;
}

Source openDbase(int n)
{
    auto t = std::make_unique<bde::TTable>();
    t->SetTableName(dbaseTable(n));
    Source s;
    s.dataSet = std::move(t);
    return s;
}

Source openEmbedded(int n)
{
    Source s;
    ado::ConnectionString cs;
    cs.set(QStringLiteral("Provider"), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    cs.set(QStringLiteral("Data Source"), embeddedDatabase(n));
    s.connection = std::make_unique<TADOConnection>();
    s.connection->SetConnectionString(cs.toString());
    s.connection->Open();
    auto t = std::make_unique<TADOTable>();
    t->SetConnection(s.connection.get());
    t->SetTableName(QStringLiteral("T"));
    t->CursorLocation = clUseServer;
    t->TableDirect = true;
    s.dataSet = std::move(t);
    return s;
}

Source openQuery(int n)
{
    const QString table = dbaseTable(n);
    auto q = std::make_unique<bde::TQuery>();
    q->SetDatabaseName(QFileInfo(table).path());
    q->SetSQLText(QStringLiteral("SELECT * FROM t%1").arg(n));
    Source s;
    s.dataSet = std::move(q);
    return s;
}

QString readScreen(TDBGridModel &model)
{
    QString text;
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            text = model.data(model.index(r, c)).toString();
    return text;
}

// Open and the first screen, then (toEnd) to the end and back to the start, each screen read
// whole.
Screen browse(Source (*open)(int), int n, bool toEnd)
{
    Source src = open(n); // made (and generated) before the measure
    src.dataSet.reset();
    src.connection.reset();
    resetPeak();
    const long before = rssKb();
    QElapsedTimer timer;
    timer.start();
    {
        Source s = open(n);
        TDataSource source;
        TDBGridModel model;
        model.SetRowsOnScreen(RowsOnScreen);
        source.SetDataSet(s.dataSet.get());
        model.SetDataSource(&source);
        s.dataSet->Open();
        benchmark::DoNotOptimize(readScreen(model));
        if (model.rowCount() != RowsOnScreen)
            throw std::runtime_error("first screen incomplete");
        if (!toEnd) {
            model.SetDataSource(nullptr);
            s.dataSet->Close();
        } else {
            model.ScrollTo(model.Scroll().maximum);
            benchmark::DoNotOptimize(readScreen(model));
            if (model.data(model.index(RowsOnScreen - 1, 0)).toString().trimmed() != QString::number(n))
                throw std::runtime_error("the end is not the last record");
            model.ScrollTo(0);
            benchmark::DoNotOptimize(readScreen(model));
            if (model.data(model.index(0, 0)).toString().trimmed() != QStringLiteral("1"))
                throw std::runtime_error("back is not the first record");
            model.SetDataSource(nullptr);
        }
    }
    Screen f;
    f.ms = timer.nsecsElapsed() / 1e6;
    f.peakKb = peakRssKb() - before;
    return f;
}

void sideBySide(benchmark::State &state, Source (*open)(int), bool toEnd = true)
{
    Screen a, b;
    try {
        for (auto _ : state) {
            keepBest(a, browse(open, Small, toEnd));
            keepBest(b, browse(open, Large, toEnd));
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    reportSideBySide(state, a, b);
}

void BM_GridDbaseTable(benchmark::State &state)
{
    sideBySide(state, openDbase);
}
BENCHMARK(BM_GridDbaseTable)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GridEmbeddedTable(benchmark::State &state)
{
    sideBySide(state, openEmbedded);
}
BENCHMARK(BM_GridEmbeddedTable)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GridQuerySelectAll(benchmark::State &state)
{
    sideBySide(state, openQuery);
}
BENCHMARK(BM_GridQuerySelectAll)->Iterations(3)->Unit(benchmark::kMillisecond);

// The first screen alone, for comparison with the scroll to the end.
void BM_FirstScreenDbaseTable(benchmark::State &state)
{
    sideBySide(state, openDbase, false);
}
BENCHMARK(BM_FirstScreenDbaseTable)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FirstScreenEmbeddedTable(benchmark::State &state)
{
    sideBySide(state, openEmbedded, false);
}
BENCHMARK(BM_FirstScreenEmbeddedTable)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FirstScreenQuerySelectAll(benchmark::State &state)
{
    sideBySide(state, openQuery, false);
}
BENCHMARK(BM_FirstScreenQuerySelectAll)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
