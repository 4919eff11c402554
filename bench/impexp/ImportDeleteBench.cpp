// An import with delete commands into keyed Paradox tables of 10,000 and 100,000 records, run as
// the import window runs it (a multi-record fixed-format file, each line found by its key and
// deleted): the same 1,000 deletes at both sizes, in turn, so that the load of the machine falls
// on each alike. Milliseconds per run; the cost of the deletes should not grow with the table.
#include "bench/support/BenchTable.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "impexp/Dbimpexp.h"
#include "impexp/ImportRun.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/Session.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <memory>

using namespace benchsupport;

namespace
{

constexpr int kDeletes = 1000;

// Lines "D" + key: every tenth of the keys 1..10,000, the same records at both sizes.
QString deleteFile()
{
    const QString path = benchDir().filePath(QStringLiteral("deletes.txt"));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < kDeletes; ++i)
            f.write(QStringLiteral("D%1\r\n").arg(1 + i * 10, 7, 10, QLatin1Char('0')).toLatin1());
        QFile filter(benchDir().filePath(QStringLiteral("deletes.flt")));
        filter.open(QIODevice::WriteOnly);
        filter.write("[FILTER]\r\nFilterType=1\r\n[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nK=S,7\r\n");
    }
    return path;
}

// One run of the delete file into a fresh table of n records; its milliseconds, -1 on failure.
double importDeletes(int n)
{
    wex::gui::ScriptedAnswers shown;
    const QString path = keyedParadoxTable(n, QStringLiteral("del%1").arg(n));
    TwexDBConnection c(nullptr, path);
    c.Open();
    TwexTable table(nullptr, &c);
    table.SetTableName(c.DefaultTable());
    table.Open();
    TDBImpRecord rec;
    rec.SetImportFileName(deleteFile());
    rec.SetImportType(ImpFixed);
    rec.SetIDLength(1);
    TImpFilterRec filter;
    filter.imptype = ImpFixed;
    filter.filtertype = ftMultiRecord;
    filter.FileName = benchDir().filePath(QStringLiteral("deletes.flt"));
    if (rec.LoadFilterSetup(&table, filter) != 1)
        return -1;
    TImpRecord *l = rec.GetImpRecord(DeleteCmd);
    l->ClearMapList();
    for (const int from : {1, -1, -1, -1, -1, -1, -1, -1, -1, -1}) {
        auto e = std::make_unique<TimpFieldno>();
        e->impFromfield = from;
        l->MapList.push_back(std::move(e));
    }
    l->SetSearchField(0);
    TImportRun run(&rec, &table);
    QElapsedTimer timer;
    timer.start();
    const int r = run.Run();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    table.Close();
    if (r != 0 || run.Counts.Deleted != kDeletes)
        return -1;
    auto t = bde::paradox::openTable(path, {.readOnly = true});
    return t->recordCount() == n - kDeletes ? ms : -1;
}

void BM_ImportDeletesIntoParadox(benchmark::State &state)
{
    const int sizes[2] = {10000, 100000};
    double ms[2] = {0, 0};
    for (auto _ : state)
        for (size_t k = 0; k < 2; ++k) {
            const double m = importDeletes(sizes[k]);
            if (m < 0) {
                state.SkipWithError("the deletes are not all in the table");
                return;
            }
            ms[k] += m;
        }
    for (double &m : ms)
        m /= double(state.iterations());
    state.counters["ms_10k"] = ms[0];
    state.counters["ms_100k"] = ms[1];
    state.counters["ratio_100k"] = ms[1] / ms[0];
}
BENCHMARK(BM_ImportDeletesIntoParadox)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bde::Session().SetAliasFile(benchDir().filePath(QStringLiteral("aliases.ini")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
