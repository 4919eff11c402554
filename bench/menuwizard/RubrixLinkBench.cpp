// Rubrix's link of a data table to its menu, at 5,000 and 20,000 records: a new link (the table
// rebuilt with MENULINK and its tag, then every record's code filled in) and the filling of an
// existing MENULINK.
#include "bench/support/BenchTable.h"
#include "menuwizard/MenuConvert.h"
#include "platform/bde/Table.h"
#include "platform/gui/MessageAnswerer.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

using namespace benchsupport;

namespace
{

constexpr int kLetters = 11; // items per DOS table record

QString letter(int i)
{
    return QString(QLatin1Char(char('A' + i)));
}

// A DOS table file with a tree of 11 points at each of three levels (1,463 points); keys are
// the points' letter paths.
QString makeTab(const QDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("KOMP.TAB"));
    bde::TTable t;
    t.SetTableType(bde::ttDBase);
    t.SetTableName(path);
    t.FieldDefs().Add(QStringLiteral("TABLE_ID"), db::ftString, 20);
    for (int i = 1; i <= kLetters; ++i)
        t.FieldDefs().Add(QStringLiteral("ITEM_%1").arg(i), db::ftString, 150);
    t.CreateTable();
    t.Open();
    auto row = [&](const QString &id, const QString &parent) {
        t.Append();
        t.FieldByName(QStringLiteral("TABLE_ID"))->SetAsString(id);
        for (int i = 0; i < kLetters; ++i)
            t.FieldByName(QStringLiteral("ITEM_%1").arg(i + 1))
                ->SetAsString(letter(i) + QStringLiteral(";Point ") + parent + letter(i));
        t.Post();
    };
    t.Append();
    t.FieldByName(QStringLiteral("TABLE_ID"))->SetAsString(QStringLiteral(">KOMPONENT"));
    t.FieldByName(QStringLiteral("ITEM_1"))->SetAsString(QStringLiteral("$$$ header"));
    t.Post();
    row(QString(), QString());
    for (int a = 0; a < kLetters; ++a) {
        row(letter(a), letter(a));
        for (int b = 0; b < kLetters; ++b)
            row(letter(a) + letter(b), letter(a) + letter(b));
    }
    t.Close();
    return path;
}

// The data table: NAME with a tag, the key field with the points' paths (every 50th one no
// point has), a memo; with MENULINK when asked.
void makeData(const QDir &dir, int n, bool withLink)
{
    QList<bde::FieldDesc> fields{{QStringLiteral("NAME"), 'C', 20, 0},
                                 {QStringLiteral("KOMPONENT"), 'C', 10, 0},
                                 {QStringLiteral("NOTE"), 'M', 10, 0}};
    if (withLink)
        fields << bde::FieldDesc{QStringLiteral("MENULINK"), 'C', 10, 0};
    QList<bde::IndexDesc> tags{{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}}};
    if (withLink)
        tags << bde::IndexDesc{QStringLiteral("MENULINK"), {}, {QStringLiteral("MENULINK")}};
    const QString path = dir.filePath(QStringLiteral("KOMP.DBF"));
    bde::dbase::createTable(path, fields, tags, {.replace = true});
    bde::OpenOptions alone;
    alone.exclusive = true;
    auto t = bde::dbase::openTable(path, alone);
    for (int i = 0; i < n; ++i) {
        const QString key = i % 50 == 49 ? QStringLiteral("ZZ")
                                         : letter(i % kLetters) + letter(i / kLetters % kLetters) +
                                               letter(i / kLetters / kLetters % kLetters);
        QVariantList row{QStringLiteral("Name %1").arg(qint64(i) * 7919 % n), key,
                         QStringLiteral("note %1").arg(i)};
        if (withLink)
            row << QString();
        t->appendRecord(row);
    }
    t->flush();
}

void link(benchmark::State &state, bool withLink)
{
    const int n = int(state.range(0));
    QDir dir(benchDir().filePath(QStringLiteral("rubrix%1").arg(n)));
    for (auto _ : state) {
        state.PauseTiming();
        dir.removeRecursively();
        QDir().mkpath(dir.path());
        const QString tab = makeTab(dir);
        makeData(dir, n, withLink);
        rubrix::CancelRequested = false;
        rubrix::TMenuConverter conv;
        conv.SetTabFile(tab);
        if (!conv.CheckTabTable() || !conv.CheckMenuTable() || !conv.ConvertTable()) {
            state.SkipWithError("conversion failed");
            break;
        }
        wex::gui::ScriptedAnswers answers;
        answers.answer(1); // an existing MENULINK is filled
        state.ResumeTiming();
        const bool ok = conv.LinkDataTable();
        conv.Table.Close();
        state.PauseTiming();
        conv.MenuTable.Close();
        conv.TabTable.Close();
        if (!ok)
            state.SkipWithError("link failed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_NewLink(benchmark::State &state)
{
    link(state, false);
}
BENCHMARK(BM_NewLink)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RefillExistingLink(benchmark::State &state)
{
    link(state, true);
}
BENCHMARK(BM_RefillExistingLink)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
