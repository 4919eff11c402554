// The filter tool bar's searches over the ten-field dBase table of 1,000,000 records, as the
// main window runs them (TFilterDB): the list of duplicated values of a field (case-sensitive
// and not) and an equality filter read to its end, each beside the sqlite3 command-line tool
// running the same query on a native table of the same rows.
#include "bench/support/BenchTable.h"
#include "bench/support/Sqlite3Tool.h"
#include "core/db/filterdb.h"
#include "core/db/wexDBConnect.h"
#include "platform/bde/Session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

using namespace benchsupport;

namespace
{

constexpr int Records = 1000000;

QString folderOf(int n)
{
    const QString folder = benchDir().filePath(QStringLiteral("f%1").arg(n));
    benchTable(n, folder);
    return folder;
}

std::unique_ptr<TwexDBConnection> connection(const QString &dbf)
{
    static QTemporaryDir aliases;
    bde::Session().SetAliasFile(QDir(aliases.path()).filePath(QStringLiteral("aliases.ini")));
    auto c = std::make_unique<TwexDBConnection>(nullptr, dbf);
    c->Open();
    return c;
}

void report(benchmark::State &state, double oursMs, double refMs, qint64 rows)
{
    state.counters["rows"] = double(rows);
    state.counters["ms_ours"] = oursMs;
    state.counters["ms_sqlite3"] = refMs;
    state.counters["ratio"] = oursMs / std::max(refMs, 1e-3); // goal: at most 2
}

void BM_DuplicateList(benchmark::State &state)
{
    const bool ignoreCase = state.range(0) != 0;
    const QString dbf = benchTable(Records, folderOf(Records));
    const QString native = nativeCopy(dbf, Records);
    auto c = connection(dbf);
    const QString ref = ignoreCase ? QStringLiteral("SELECT UPPER(CITY) FROM t GROUP BY 1 HAVING COUNT(*)>1;")
                                   : QStringLiteral("SELECT CITY FROM t GROUP BY CITY HAVING COUNT(*)>1;");
    double oursMs = 1e12, refMs = 1e12;
    qint64 rows = 0;
    for (auto _ : state) {
        TFilterDB f(nullptr, c.get());
        f.TableName = QFileInfo(dbf).fileName();
        QElapsedTimer timer;
        timer.start();
        rows = f.GetDobbeltRecordList(QStringLiteral("CITY"), false, ignoreCase).size();
        oursMs = std::min(oursMs, timer.nsecsElapsed() / 1e6);
        refMs = std::min(refMs, sqlite3Millis(native, ref));
    }
    if (rows != 997)
        state.SkipWithError("wrong number of duplicated values");
    report(state, oursMs, refMs, rows);
}
BENCHMARK(BM_DuplicateList)->Arg(0)->Arg(1)->ArgName("ignore_case")->Iterations(3)->Unit(benchmark::kMillisecond);

// An equality filter on a field without index, every row of the result read as a grid would
// page through it to its end.
void BM_EqualityFilter(benchmark::State &state)
{
    const QString dbf = benchTable(Records, folderOf(Records));
    const QString native = nativeCopy(dbf, Records);
    auto c = connection(dbf);
    double oursMs = 1e12, refMs = 1e12;
    qint64 rows = 0;
    for (auto _ : state) {
        TFilterDB f(nullptr, c.get());
        f.TableName = QFileInfo(dbf).fileName();
        QElapsedTimer timer;
        timer.start();
        f.ApplyFilter(f.FunctionByID(fidEqual), QStringLiteral("CITY"), QStringLiteral("City 5"), QString(), false);
        rows = 0;
        for (db::TDataSet *d = f.Dataset(); !d->Eof(); d->Next())
            ++rows;
        oursMs = std::min(oursMs, timer.nsecsElapsed() / 1e6);
        refMs = std::min(refMs, sqlite3Millis(native, QStringLiteral("SELECT * FROM t WHERE CITY = 'City 5';")));
    }
    if (rows != Records / 997 + (5 <= Records % 997 ? 1 : 0))
        state.SkipWithError("wrong number of rows");
    report(state, oursMs, refMs, rows);
}
BENCHMARK(BM_EqualityFilter)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv); // the filter shows a wait cursor
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
