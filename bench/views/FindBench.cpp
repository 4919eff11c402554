// The Find dialog's search (TDBSearchReplaceRec::FindNext) over the ten-field dBase table of
// 1,000,000 records as the main window runs it: the table open through the program's
// connection with the data grid on screen, a case-insensitive search for a text in the NOTE
// field of a record near the end. Beside it, in the same run: the dataset alone reading that
// field of every record to the same place (the engine's own pace), and the sqlite3 command-line
// tool running the same search on a native table of the same rows.
#include "bench/support/BenchTable.h"
#include "bench/support/Sqlite3Tool.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "platform/bde/Session.h"
#include "views/DBSearchReplace.h"
#include "views/wexDBGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <benchmark/benchmark.h>

using namespace benchsupport;

namespace
{

constexpr int Records = 1000000;
constexpr int Target = Records - 10;

struct Shown {
    explicit Shown(const QString &dbf) : c(nullptr, dbf), t(nullptr, &c)
    {
        static QTemporaryDir aliases;
        bde::Session().SetAliasFile(QDir(aliases.path()).filePath(QStringLiteral("aliases.ini")));
        c.Open();
        t.SetTableName(QFileInfo(dbf).fileName());
        t.Open();
        source.SetDataSet(t.Dataset());
        grid.resize(1000, 40 * grid.verticalHeader()->defaultSectionSize());
        grid.SetDataSource(&source);
        grid.show();
        QApplication::processEvents();
    }
    TwexDBConnection c;
    TwexTable t;
    db::TDataSource source;
    TwexDBGrid grid;
};

void BM_FindNearTheEnd(benchmark::State &state)
{
    const QString dbf = benchTable(Records, benchDir().filePath(QStringLiteral("find")));
    const QString native = nativeCopy(dbf, Records);
    Shown s(dbf);
    db::TDataSet *d = s.t.Dataset();
    if (d->BufferCount() < 30)
        state.SkipWithError("the grid does not show a full window");
    const QString text = QStringLiteral("RECORD %1").arg(Target);
    double findMs = 1e12, scanMs = 1e12, refMs = 1e12;
    for (auto _ : state) {
        d->First();
        TDBSearchReplaceRec search;
        search.SetDatasource(&s.source);
        search.SetFieldIndex(9);
        search.SetFindText(text);
        QElapsedTimer timer;
        timer.start();
        const bool found = search.FindNext();
        findMs = std::min(findMs, timer.nsecsElapsed() / 1e6);
        if (!found || d->FieldByName(QStringLiteral("ID"))->AsInteger() != Target)
            state.SkipWithError("the record was not found");

        // the dataset alone, no grid: each record's NOTE as text up to the same record
        TwexDBConnection c(nullptr, dbf);
        c.Open();
        TwexTable t(nullptr, &c);
        t.SetTableName(QFileInfo(dbf).fileName());
        t.Open();
        db::TDataSet *plain = t.Dataset();
        db::TField *note = plain->Fields()[9];
        timer.restart();
        int seen = 0;
        for (plain->First(); !plain->Eof(); plain->Next()) {
            ++seen;
            if (note->AsString().contains(text, Qt::CaseInsensitive))
                break;
        }
        scanMs = std::min(scanMs, timer.nsecsElapsed() / 1e6);
        if (seen != Target)
            state.SkipWithError("the plain scan stopped elsewhere");

        refMs = std::min(refMs, sqlite3Millis(native, QStringLiteral("SELECT ID FROM t WHERE NOTE LIKE '%%1%' LIMIT 1;")
                                                          .arg(text)));
    }
    state.counters["ms_find"] = findMs;
    state.counters["ms_dataset_scan"] = scanMs;
    state.counters["ms_sqlite3"] = refMs;
    state.counters["ratio_dataset"] = findMs / std::max(scanMs, 1e-3);
    state.counters["ratio_sqlite3"] = findMs / std::max(refMs, 1e-3);
}
BENCHMARK(BM_FindNearTheEnd)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
