// TTable figures over a 1,000,000-record, 10-field dBase table: opening and reading the first
// screen, a full scan, Locate of the last record, and memory while browsing.
#include "bench/support/BenchTable.h"
#include "bench/support/GridScreen.h"
#include "bench/support/PlainDbfScan.h"
#include "bench/support/Sqlite3Tool.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/db/DataSource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>

using namespace bde;
using namespace db;
using namespace benchsupport;

namespace
{

QDir tempDir()
{
    return benchDir();
}

QString table(int n)
{
    return benchTable(n);
}

// A table seen through a grid's 50-row window, not yet open.
struct Grid {
    explicit Grid(const QString &path)
    {
        table.SetTableName(path);
        link.SetBufferCount(50);
        link.SetDataSource(&source);
        source.SetDataSet(&table);
    }
    TTable table;
    TDataSource source;
    TDataLink link;
};

// Opening the table and reading every field of the first 50 records, as a grid's first screen.
void BM_OpenFirstScreen(benchmark::State &state)
{
    const QString path = table(1000000);
    for (auto _ : state) {
        Grid g(path);
        TTable &t = g.table;
        TDataLink &grid = g.link;
        t.Open();
        readGridScreen(grid, t);
        if (grid.RecordCount() != 50)
            state.SkipWithError("first screen incomplete");
        t.Close();
    }
}
BENCHMARK(BM_OpenFirstScreen)->Unit(benchmark::kMillisecond);

// Next through every record, reading one field of each.
void BM_FullScan(benchmark::State &state)
{
    TTable t;
    t.SetTableName(table(1000000));
    t.Open();
    TField *qty = t.FieldByName(QStringLiteral("QTY"));
    for (auto _ : state) {
        qint64 n = 0, sum = 0;
        t.First();
        while (!t.Eof()) {
            sum += qty->AsInteger();
            ++n;
            t.Next();
        }
        benchmark::DoNotOptimize(sum);
        state.SetItemsProcessed(state.items_processed() + n);
    }
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond);

// How a scan that wants native values reads a field: numbers, dates and logicals as such,
// texts as the text the dataset keeps reusing.
enum class NativeRead { Integer, Float, DateTime, Boolean, Text };

NativeRead nativeReadOf(const TField *f)
{
    const TFieldType t = f->DataType();
    if (IsIntegerType(t))
        return NativeRead::Integer;
    if (IsFloatType(t))
        return NativeRead::Float;
    if (IsDateTimeType(t))
        return NativeRead::DateTime;
    if (t == ftBoolean)
        return NativeRead::Boolean;
    return NativeRead::Text;
}

double nativeRead(const TField *f, NativeRead how, bool textViews)
{
    switch (how) {
    case NativeRead::Integer:
        return f->AsInteger();
    case NativeRead::Float:
        return f->AsFloat();
    case NativeRead::DateTime:
        return f->AsDateTimeValue();
    case NativeRead::Boolean:
        return f->AsBoolean() ? 1 : 0;
    case NativeRead::Text:
        break;
    }
    return double(textViews ? f->AsStringView().size() : f->AsString().size());
}

// CPU time of this thread in seconds: on a machine shared with other work the wall clock
// measures the others too.
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A full scan reading every field of every record, beside the plain C++ scan of the same file
// in the same round: as native values (arg 0; arg 3: texts as views into the dataset's reused
// strings instead of strings of their own), as texts (arg 1; arg 4: appended in place to one
// line, as an export writes them) or as Variants (arg 2). Reports
// both rates and the ratio of ours to the plain one, by the wall clock and by this thread's CPU
// time.
void BM_ScanAllFields(benchmark::State &state)
{
    const int mode = int(state.range(0));
    const QString path = table(1000000);
    TTable t;
    t.SetTableName(path);
    t.Open();
    std::vector<std::pair<TField *, NativeRead>> fields;
    for (int i = 0; i < t.FieldCount(); ++i)
        fields.emplace_back(t.Fields()[i], nativeReadOf(t.Fields()[i]));
    double ours = 0, plain = 0, oursCpu = 0, plainCpu = 0; // records per second, best round
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double cpu = threadSeconds();
        qint64 n = 0;
        double sum = 0;
        QString line; // mode 4: the record's texts written one after another, as an export does
        t.First();
        while (!t.Eof()) {
            line.resize(0);
            for (const auto &[f, how] : fields) {
                if (mode == 0 || mode == 3)
                    sum += nativeRead(f, how, mode == 3);
                else if (mode == 1)
                    sum += double(f->AsString().size());
                else if (mode == 4)
                    f->AppendAsString(line);
                else
                    sum += f->Value().isNull() ? 0 : 1;
            }
            sum += double(line.size());
            ++n;
            t.Next();
        }
        benchmark::DoNotOptimize(sum);
        ours = std::max(ours, n / (timer.nsecsElapsed() / 1e9));
        oursCpu = std::max(oursCpu, n / (threadSeconds() - cpu));
        timer.restart();
        cpu = threadSeconds();
        const PlainScanResult ref = plainDbfScan(path.toStdString());
        benchmark::DoNotOptimize(ref.checksum);
        plain = std::max(plain, ref.records / (timer.nsecsElapsed() / 1e9));
        plainCpu = std::max(plainCpu, ref.records / (threadSeconds() - cpu));
        if (ref.records != n)
            state.SkipWithError("the scans disagree on the record count");
    }
    state.counters["Mrec_s"] = ours / 1e6;
    state.counters["plain_Mrec_s"] = plain / 1e6;
    state.counters["ratio"] = ours / plain;
    state.counters["cpu_ratio"] = oursCpu / plainCpu;
}
BENCHMARK(BM_ScanAllFields)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Iterations(5)->Unit(benchmark::kMillisecond);

// Locate of the last record's key by scanning.
void BM_LocateLast(benchmark::State &state)
{
    TTable t;
    t.SetTableName(table(1000000));
    t.Open();
    for (auto _ : state) {
        t.First();
        if (!t.Locate(QStringLiteral("ID"), Variant(1000000), 0))
            state.SkipWithError("not found");
    }
}
BENCHMARK(BM_LocateLast)->Unit(benchmark::kMillisecond);

// Memory taken by browsing a table end to end with a 50-row window, by table size.
void BM_BrowseMemory(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString path = table(n);
    long grown = 0;
    for (auto _ : state) {
        Grid g(path);
        TTable &t = g.table;
        TDataLink &grid = g.link;
        const long before = rssKb();
        t.Open();
        for (int step = 0; step < 20 && !t.Eof(); ++step) {
            t.MoveBy(n / 20);
            for (int r = 0; r < grid.RecordCount(); ++r) {
                grid.SetActiveRecord(r);
                benchmark::DoNotOptimize(t.Fields()[1]->AsString());
            }
        }
        t.Last();
        grown = std::max(grown, rssKb() - before);
        t.Close();
    }
    state.counters["rss_growth_kb"] = double(grown);
    state.counters["rss_kb"] = double(rssKb());
}
BENCHMARK(BM_BrowseMemory)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Appending records one by one through the dataset, on a shared and on an exclusive table.
void BM_AppendPost(benchmark::State &state)
{
    const bool exclusive = state.range(0) != 0;
    const int n = 5000;
    int round = 0;
    for (auto _ : state) {
        const QString p = tempDir().filePath(QStringLiteral("append%1_%2.dbf").arg(exclusive).arg(round++));
        createBenchTable(p);
        TTable t;
        t.SetTableName(p);
        t.SetExclusive(exclusive);
        t.Open();
        TField *id = t.FieldByName(QStringLiteral("ID")), *name = t.FieldByName(QStringLiteral("NAME"));
        for (int i = 1; i <= n; ++i) {
            t.Append();
            id->SetAsInteger(i);
            name->SetAsString(QStringLiteral("Name %1").arg(i));
            t.Post();
        }
        t.Close();
        state.SetItemsProcessed(state.items_processed() + n);
    }
}
BENCHMARK(BM_AppendPost)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Appends n generated records through TTable (every field set, posted one by one) to a new
// table; records per second.
double appendRate(int n, bool exclusive, const QString &name)
{
    const QString p = tempDir().filePath(name);
    QFile::remove(p);
    createBenchTable(p);
    QElapsedTimer timer;
    timer.start();
    TTable t;
    t.SetTableName(p);
    t.SetExclusive(exclusive);
    t.Open();
    std::vector<TField *> fields;
    for (int i = 0; i < t.FieldCount(); ++i)
        fields.push_back(t.Fields()[i]);
    for (int r = 1; r <= n; ++r) {
        const QVariantList row = benchRow(r, n);
        t.Append();
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i]->SetValue(TBDEDataSet::ToVariant(row[int(i)], fields[i]->DataType()));
        t.Post();
    }
    t.Close();
    const double rate = n / (timer.nsecsElapsed() / 1e9);
    QFile::remove(p);
    return rate;
}

// 1,000,000 records appended to an exclusive table beside sqlite3's .import of the same rows
// into a fresh table, in the same round.
void BM_AppendVsSqliteImport(benchmark::State &state)
{
    const int n = int(state.range(0));
    benchCsv(n);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        ours = appendRate(n, true, QStringLiteral("append-x.dbf"));
        ref = n / (sqlite3Import(n, tempDir().filePath(QStringLiteral("import.sqlite"))) / 1e3);
    }
    state.counters["krec_s"] = ours / 1e3;
    state.counters["sqlite3_krec_s"] = ref / 1e3;
    state.counters["ratio"] = ours / ref;
}
BENCHMARK(BM_AppendVsSqliteImport)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Appends to a shared table beside appends to an exclusive one.
void BM_AppendSharedVsExclusive(benchmark::State &state)
{
    const int n = int(state.range(0));
    double shared = 0, exclusive = 0;
    for (auto _ : state) {
        shared = appendRate(n, false, QStringLiteral("append-s.dbf"));
        exclusive = appendRate(n, true, QStringLiteral("append-x.dbf"));
    }
    state.counters["shared_krec_s"] = shared / 1e3;
    state.counters["exclusive_krec_s"] = exclusive / 1e3;
    state.counters["ratio"] = shared / exclusive;
}
BENCHMARK(BM_AppendSharedVsExclusive)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
