// The import as the program runs it: the run dialog (TImportForm) driven headless on the target
// the main window's grid (TwexDBGrid, on screen offscreen) shows, beside the engine alone
// (TImportRun, no window) on the same file into the same kind of table; and a merge by key of a
// few lines into an unindexed table of 10,000 records through the dialog. Figures: rows per
// second of both and their ratio (goal: the dialog at least 0.8 of the engine), and the merge's
// milliseconds (goal: well under a second).
#include "bench/support/BenchTable.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "impexp/Dbimpexp.h"
#include "impexp/ImportForm.h"
#include "impexp/ImportRun.h"
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/db/DataSource.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "views/wexDBGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <benchmark/benchmark.h>

using namespace benchsupport;

namespace
{

QString csvOf(int n, int from = 1, const QString &tag = QString())
{
    const QString path = benchDir().filePath(QStringLiteral("form%1_%2%3.csv").arg(n).arg(from).arg(tag));
    if (QFileInfo::exists(path))
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the CSV file");
    QByteArray block;
    for (int i = from; i < from + n; ++i) {
        QStringList cells;
        for (const QVariant &v : benchRow(i, n)) {
            if (v.typeId() == QMetaType::QDate)
                cells << v.toDate().toString(Qt::ISODate);
            else if (v.typeId() == QMetaType::Bool)
                cells << (v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
            else
                cells << v.toString();
        }
        if (!tag.isEmpty())
            cells[1] = tag; // the merged lines change the name
        block += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    f.write(block);
    return path;
}

std::unique_ptr<TDBImpRecord> csvImport(const QString &csv)
{
    auto rec = std::make_unique<TDBImpRecord>();
    rec->SetImportFileName(csv);
    rec->SetImportType(impCSV);
    rec->SetDelimit(QLatin1Char(','));
    rec->errorproc = [](int c, const QString &, TErrorTypes) { return c; };
    TImpRecord *r = rec->ImpRecord();
    for (int i = 0; i < 10; ++i) {
        auto e = std::make_unique<TimpFieldno>();
        e->impFromfield = i;
        r->MapList.push_back(std::move(e));
    }
    r->SetSearchField(0);
    return rec;
}

// A fresh table of the ten-field layout, with its first `filled` records, indexed on ID or not.
QString freshTable(const QString &name, bool indexed, int filled = 0)
{
    static bool aliases = false;
    if (!aliases) {
        bde::Session().SetAliasFile(benchDir().filePath(QStringLiteral("aliases.ini")));
        aliases = true;
    }
    const QString path = benchDir().filePath(name);
    QFile::remove(path);
    QFile::remove(path.chopped(4) + QStringLiteral(".mdx"));
    createBenchTable(path);
    if (filled > 0) {
        auto t = bde::dbase::openTable(path, {.exclusive = true});
        for (int i = 1; i <= filled; ++i)
            t->appendRecord(benchRow(i, filled));
        t->flush();
    }
    if (indexed) {
        bde::TTable t;
        t.SetTableName(path);
        t.SetExclusive(true);
        t.Open();
        t.AddIndex(QStringLiteral("ID"), QStringLiteral("ID"), 0);
        t.Close();
    }
    return path;
}

// The target open as the main window has it: the data grid on screen over a data source, with
// the rows of a full-height window; without the grid for the engine alone.
struct Shown {
    Shown(const QString &path, bool withGrid) : c(nullptr, path), t(nullptr, &c)
    {
        c.Open();
        t.SetTableName(c.DefaultTable());
        t.Open();
        source.SetDataSet(t.Dataset());
        if (withGrid) {
            grid = std::make_unique<TwexDBGrid>();
            grid->resize(1000, 50 * grid->verticalHeader()->defaultSectionSize());
            grid->SetDataSource(&source);
            grid->show();
            QApplication::processEvents();
            if (t.Dataset()->BufferCount() < 40)
                throw std::runtime_error("the grid does not show a full window");
        }
    }
    TwexDBConnection c;
    TwexTable t;
    db::TDataSource source;
    std::unique_ptr<TwexDBGrid> grid;
};

struct Run {
    double ms = 0;
    TImportCounts counts;
};

Run headless(const QString &table, const QString &csv, bool update)
{
    Shown s(table, false);
    auto rec = csvImport(csv);
    rec->DoUpdate = update;
    TImportRun run(rec.get(), &s.t);
    QElapsedTimer timer;
    timer.start();
    if (run.Run() != 0)
        throw std::runtime_error("headless import failed");
    return {timer.nsecsElapsed() / 1e6, run.Counts};
}

Run throughDialog(const QString &table, const QString &csv, bool update)
{
    Shown s(table, true);
    auto rec = csvImport(csv);
    rec->DoUpdate = update;
    Run r;
    wex::gui::ScopedModalScript script([&r](QDialog &d) -> std::optional<int> {
        auto &f = static_cast<TImportForm &>(d);
        QElapsedTimer timer;
        timer.start();
        f.StartBtn->click();
        r.ms = timer.nsecsElapsed() / 1e6;
        r.counts = {f.TotalNr, f.UpDateNr, f.AddNr, f.DeleteNr, f.SkipNr, f.FailNr};
        return 1;
    });
    TImportForm form;
    form.Import(rec.get(), &s.t);
    return r;
}

void BM_ImportThroughRunDialog(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString csv = csvOf(n);
    double dialogMs = 1e12, headlessMs = 1e12;
    for (auto _ : state) {
        const Run a = headless(freshTable(QStringLiteral("h.dbf"), true), csv, false);
        const Run b = throughDialog(freshTable(QStringLiteral("d.dbf"), true), csv, false);
        if (a.counts.Added != n || b.counts.Added != n)
            state.SkipWithError("not every record was added");
        headlessMs = std::min(headlessMs, a.ms);
        dialogMs = std::min(dialogMs, b.ms);
    }
    state.counters["rows_per_s_headless"] = n / (headlessMs / 1000.0);
    state.counters["rows_per_s_dialog"] = n / (dialogMs / 1000.0);
    state.counters["ratio"] = headlessMs / std::max(dialogMs, 1e-3); // goal: at least 0.8
}
BENCHMARK(BM_ImportThroughRunDialog)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ten lines updating records near the end of an unindexed table of 10,000 records (the key
// map is built once), through the dialog.
void BM_MergeFewLinesThroughRunDialog(benchmark::State &state)
{
    const int n = 10000;
    const QString csv = csvOf(10, n - 20, QStringLiteral("merged"));
    double ms = 1e12, headlessMs = 1e12;
    for (auto _ : state) {
        const Run a = headless(freshTable(QStringLiteral("mh.dbf"), false, n), csv, true);
        const Run b = throughDialog(freshTable(QStringLiteral("md.dbf"), false, n), csv, true);
        if (a.counts.Updated != 10 || b.counts.Updated != 10)
            state.SkipWithError("not every line updated its record");
        ms = std::min(ms, b.ms);
        headlessMs = std::min(headlessMs, a.ms);
    }
    state.counters["ms_dialog"] = ms; // goal: well under 1000
    state.counters["ms_headless"] = headlessMs;
}
BENCHMARK(BM_MergeFewLinesThroughRunDialog)->Iterations(3)->Unit(benchmark::kMillisecond);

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
