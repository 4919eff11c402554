// Import and export rates side by side with the sqlite3 command-line tool: the generated
// 10-column CSV file (WEX_IMPEXP_ROWS lines, default 1,000,000) imported into a new dBase
// table and into a new table of the embedded engine, against `.import` of the same file into a
// fresh table; a merge by key of the same file into a table that already holds every record;
// and the export of that table, against `sqlite3 -csv` of the same rows; the same file into a
// new Paradox table, keyed and without a key, alone or shared, at sizes of its own. Each figure is
// one timed run, but for the imports into a new table (dBase, the embedded engine, Paradox):
// their ratios are the medians of rounds that run the reference and the program in turn. Peak
// memory growth is reported beside each (independent of the file's size when the readers stream).
#include "bench/support/BenchTable.h"
#include "bench/support/Sqlite3Tool.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "impexp/CSVExport.h"
#include "impexp/Dbimpexp.h"
#include "impexp/ImportRun.h"
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace benchsupport;

namespace
{

int rows()
{
    const int n = qEnvironmentVariableIntValue("WEX_IMPEXP_ROWS");
    return n > 0 ? n : 1000000;
}

QString &lastError()
{
    static QString e;
    return e;
}

void useBenchAliases()
{
    static bool done = false;
    if (!done) {
        bde::Session().SetAliasFile(benchDir().filePath(QStringLiteral("aliases.ini")));
        done = true;
    }
}

// The generated records as CSV with a header line, as the tables of this program write them
// (logical values as True and False); the same file goes to sqlite3's .import. Made once per size.
QString importCsv(int n)
{
    const QString path = benchDir().filePath(QStringLiteral("imp%1.csv").arg(n));
    if (QFileInfo::exists(path))
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the CSV file");
    QStringList names;
    for (const bde::FieldDesc &d : benchFields())
        names << d.name;
    QByteArray block = names.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (int i = 1; i <= n; ++i) {
        QStringList cells;
        for (const QVariant &v : benchRow(i, n)) {
            if (v.typeId() == QMetaType::QDate)
                cells << v.toDate().toString(Qt::ISODate);
            else if (v.typeId() == QMetaType::Bool)
                cells << (v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
            else
                cells << v.toString();
        }
        block += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
        if (block.size() > (1 << 20)) {
            f.write(block);
            block.clear();
        }
    }
    f.write(block);
    return path;
}

// The import of the CSV file: its header is the field names, columns in the table's order.
std::unique_ptr<TDBImpRecord> csvImport(const QString &csv)
{
    auto rec = std::make_unique<TDBImpRecord>();
    rec->SetImportFileName(csv);
    rec->SetImportType(impCSV);
    rec->SetDelimit(QLatin1Char(','));
    rec->FieldNamesInFirstRecord = true;
    // the first failure stops the run and is kept for the report
    rec->errorproc = [](int c, const QString &m, TErrorTypes) {
        lastError() = QStringLiteral("%1 %2").arg(c).arg(m);
        return c;
    };
    TImpRecord *r = rec->ImpRecord();
    for (int i = 0; i < 10; ++i) {
        auto e = std::make_unique<TimpFieldno>();
        e->impFromfield = i;
        r->MapList.push_back(std::move(e));
    }
    r->SetSearchField(0);
    return rec;
}

struct Figures {
    double millis = 0;
    long peakKb = 0;
    TImportCounts counts;
};

Figures runImport(TwexTable &target, const QString &csv, bool addAll, bool update)
{
    auto rec = csvImport(csv);
    rec->AddAll = addAll;
    rec->DoUpdate = update;
    TImportRun run(rec.get(), &target);
    resetPeak();
    const long before = rssKb();
    QElapsedTimer t;
    t.start();
    const int r = run.Run();
    if (r != 0)
        throw std::runtime_error(QStringLiteral("import failed: %1 (%2)").arg(r).arg(lastError()).toStdString());
    Figures f;
    f.millis = t.nsecsElapsed() / 1e6;
    f.peakKb = peakRssKb() - before;
    f.counts = run.Counts;
    return f;
}

// A production index on ID, as a table that is merged by key has one.
void indexOnId(const QString &path)
{
    bde::TTable t;
    t.SetTableName(path);
    t.SetExclusive(true);
    t.Open();
    t.AddIndex(QStringLiteral("ID"), QStringLiteral("ID"), 0);
    t.Close();
}

void report(benchmark::State &state, const Figures &f, double referenceMillis, int n)
{
    state.SetIterationTime(f.millis / 1000.0);
    state.counters["rows_per_s"] = n / (f.millis / 1000.0);
    state.counters["peak_growth_kb"] = double(f.peakKb);
    if (referenceMillis > 0)
        state.counters["x_sqlite3"] = referenceMillis / f.millis;
}

void BM_Sqlite3Import(benchmark::State &state)
{
    const int n = int(state.range(0));
    importCsv(n);
    for (auto _ : state) {
        const QString db = benchDir().filePath(QStringLiteral("ref%1.sqlite").arg(n));
        QFile::remove(db);
        const double ms = sqlite3Run(db, {QStringLiteral(".mode csv"), QStringLiteral(".import %1 t").arg(importCsv(n))});
        state.SetIterationTime(ms / 1000.0);
        state.counters["rows_per_s"] = n / (ms / 1000.0);
    }
}

void runPaired(benchmark::State &state, int n, const std::function<Figures()> &importOnce);

void BM_ImportIntoDBase(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString csv = importCsv(n);
    useBenchAliases();
    runPaired(state, n, [&] {
        const QString path = benchDir().filePath(QStringLiteral("imp%1.dbf").arg(n));
        QFile::remove(path);
        QFile::remove(path.chopped(4) + QStringLiteral(".mdx"));
        createBenchTable(path);
        indexOnId(path);
        TwexDBConnection c(nullptr, path);
        c.Open();
        TwexTable t(nullptr, &c);
        t.SetTableName(c.DefaultTable());
        t.Open();
        return runImport(t, csv, false, false);
    });
}

// Rounds of the paired measure (WEX_IMPEXP_ROUNDS, default 5).
int pairedRounds()
{
    const int r = qEnvironmentVariableIntValue("WEX_IMPEXP_ROUNDS");
    return r > 0 ? r : 5;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The reference and the program take turns, each round's ratio from the two runs next to each
// other, and the order swaps every round, so that a machine that gets busier or quieter during
// the run moves both sides of a ratio alike. The figure is the median ratio. importOnce imports
// the n rows of importCsv(n) into a new table.
void runPaired(benchmark::State &state, int n, const std::function<Figures()> &importOnce)
{
    const QString csv = importCsv(n);
    const QString refDb = benchDir().filePath(QStringLiteral("ref%1.sqlite").arg(n));
    const auto reference = [&] {
        QFile::remove(refDb);
        return sqlite3Run(refDb, {QStringLiteral(".mode csv"), QStringLiteral(".import %1 t").arg(csv)});
    };
    for (auto _ : state) {
        std::vector<double> ratios, refMs, ownMs;
        long peak = 0;
        for (int round = 0; round < pairedRounds(); ++round) {
            double ref = 0;
            if (round % 2 == 0)
                ref = reference();
            const Figures f = importOnce();
            if (round % 2 == 1)
                ref = reference();
            if (f.counts.Added != n) {
                state.SkipWithError("not every record was added");
                break;
            }
            ratios.push_back(ref / f.millis);
            refMs.push_back(ref);
            ownMs.push_back(f.millis);
            peak = std::max(peak, f.peakKb);
        }
        if (ratios.empty())
            continue;
        const double own = median(ownMs);
        state.SetIterationTime(own / 1000.0);
        state.counters["rows_per_s"] = n / (own / 1000.0);
        state.counters["peak_growth_kb"] = double(peak);
        state.counters["sqlite3_ms"] = median(refMs);
        state.counters["x_sqlite3"] = median(ratios);
        state.counters["x_sqlite3_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["x_sqlite3_max"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters["rounds"] = double(ratios.size());
    }
}

// The CSV file imported into a new Paradox table; range(1) is 1 for a table keyed on ID,
// range(2) 1 for a table another user has open (the import cannot have it alone and shares it).
// The sizes are WEX_PARADOX_ROWS (default 10000 and 100000).
void BM_ImportIntoParadox(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool keyed = state.range(1) != 0;
    const bool shared = state.range(2) != 0;
    const QString csv = importCsv(n);
    useBenchAliases();
    runPaired(state, n, [&] {
        const QString path = benchDir().filePath(QStringLiteral("pximp%1%2.db").arg(n).arg(keyed ? "k" : ""));
        createParadoxBenchTable(path, keyed);
        TwexDBConnection c(nullptr, path);
        c.Open();
        TwexTable t(nullptr, &c);
        t.SetTableName(c.DefaultTable());
        t.Open();
        std::unique_ptr<bde::TableDriver> other;
        if (shared)
            other = bde::paradox::openTable(path);
        return runImport(t, csv, false, false);
    });
}

void paradoxSizes(benchmark::internal::Benchmark *b)
{
    QList<int> ns;
    for (const QString &s : qEnvironmentVariable("WEX_PARADOX_ROWS", QStringLiteral("10000,100000")).split(u','))
        if (s.trimmed().toInt() > 0)
            ns << s.trimmed().toInt();
    for (const int shared : {0, 1})
        for (const int keyed : {0, 1})
            for (const int n : ns)
                b->Args({n, keyed, shared});
    b->ArgNames({"rows", "keyed", "shared"})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// One import of the file into a new table t of a new embedded-engine database.
Figures importIntoEmbeddedEngine(int n, const QString &csv)
{
    const QString path = benchDir().filePath(QStringLiteral("imp%1.mdb").arg(n));
    QFile::remove(path);
    {
        TwexDBConnection c(nullptr, QString(), ctAccess);
        c.CreateAccessDatabase(path, 5);
    }
    TwexDBConnection c(nullptr, path);
    c.Open();
    c.GETADOConnection()->Execute(QStringLiteral(
        "CREATE TABLE t (ID INTEGER PRIMARY KEY, NAME TEXT(20), CITY TEXT(20), CODE TEXT(10), QTY INTEGER, "
        "AMOUNT DOUBLE, PRICE DOUBLE, BORN DATETIME, ACTIVE BIT, [NOTE] TEXT(40))"));
    TwexTable t(nullptr, &c);
    t.SetTableName(QStringLiteral("t"));
    t.Open();
    return runImport(t, csv, true, false);
}

void BM_ImportIntoEmbeddedEngine(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString csv = importCsv(n);
    runPaired(state, n, [&] { return importIntoEmbeddedEngine(n, csv); });
}

// The same file merged by key into a table that holds every record already.
void BM_MergeByKeyIntoDBase(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString csv = importCsv(n);
    useBenchAliases();
    for (auto _ : state) {
        const QString src = benchTable(n);
        const QString path = benchDir().filePath(QStringLiteral("merge%1.dbf").arg(n));
        QFile::remove(path);
        QFile::remove(path.chopped(4) + QStringLiteral(".mdx"));
        QFile::copy(src, path);
        indexOnId(path);
        TwexDBConnection c(nullptr, path);
        c.Open();
        TwexTable t(nullptr, &c);
        t.SetTableName(c.DefaultTable());
        t.Open();
        const Figures f = runImport(t, csv, false, true);
        if (f.counts.Total != n || f.counts.Added != 0)
            state.SkipWithError("the merge found not every record");
        report(state, f, 0, n);
    }
}

void BM_Sqlite3ExportCsv(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString db = nativeCopy(benchTable(n), n);
    for (auto _ : state) {
        const double ms = sqlite3Run(db, {QStringLiteral(".mode csv"), QStringLiteral("SELECT * FROM t;")});
        state.SetIterationTime(ms / 1000.0);
        state.counters["rows_per_s"] = n / (ms / 1000.0);
    }
}

void BM_ExportDBaseTable(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString path = benchTable(n);
    const QString db = nativeCopy(path, n);
    const double ref = sqlite3Run(db, {QStringLiteral(".mode csv"), QStringLiteral("SELECT * FROM t;")});
    useBenchAliases();
    for (auto _ : state) {
        TwexDBConnection c(nullptr, path);
        c.Open();
        TwexTable t(nullptr, &c);
        t.SetTableName(c.DefaultTable());
        t.Open();
        TCSVExport e;
        e.SetDelimit(QLatin1Char(','));
        e.AllWaysUsePing = false;
        e.CodePage = 65001;
        resetPeak();
        const long before = rssKb();
        QElapsedTimer timer;
        timer.start();
        if (e.ExportDatasetToFile(benchDir().filePath(QStringLiteral("out%1.csv").arg(n)), t.Dataset()) != 0)
            state.SkipWithError("export failed");
        Figures f;
        f.millis = timer.nsecsElapsed() / 1e6;
        f.peakKb = peakRssKb() - before;
        report(state, f, ref, n);
    }
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(rows() / 4)->Arg(rows())->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Sqlite3Import)->Apply(sizes);
BENCHMARK(BM_ImportIntoDBase)->Apply(sizes);
BENCHMARK(BM_ImportIntoEmbeddedEngine)->Apply(sizes);
BENCHMARK(BM_ImportIntoParadox)->Apply(paradoxSizes);
BENCHMARK(BM_MergeByKeyIntoDBase)->Apply(sizes);
BENCHMARK(BM_Sqlite3ExportCsv)->Apply(sizes);
BENCHMARK(BM_ExportDBaseTable)->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    wex::gui::ScriptedAnswers quiet;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
