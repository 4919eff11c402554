// Index writes of a shared dBase table, at 20,000 and 200,000 records with two tags: one edit
// of an indexed field (the record and its index entries written), and 500 appends followed by
// the close that puts them into the index file; and shared appends into tables of 1,000 and
// 1,000,000 records with two tags side by side, whose cost should not grow with the table.
#include "bench/support/BenchTable.h"
#include "platform/bde/dbase/DbfTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace bde;
using namespace benchsupport;

namespace
{

// A fresh copy of a table of n generated records with the tags NAME and ID.
QString indexedTable(int n, const QString &name)
{
    static QMap<int, QString> made;
    if (!made.contains(n)) {
        const QString p = benchDir().filePath(QStringLiteral("shared%1.dbf").arg(n));
        QList<FieldDesc> fields = benchFields();
        dbase::createTable(p, fields,
                           {{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}},
                            {QStringLiteral("ID"), {}, {QStringLiteral("ID")}}},
                           {.replace = true});
        auto t = dbase::openTable(p, {.exclusive = true});
        for (int i = 1; i <= n; ++i)
            t->appendRecord(benchRow(i, n));
        t->flush();
        made[n] = p;
    }
    const QString copy = benchDir().filePath(name + QStringLiteral(".dbf"));
    for (const char *ext : {".dbf", ".mdx"}) {
        const QString from = QString(made[n]).replace(QLatin1String(".dbf"), QLatin1String(ext));
        const QString to = QString(copy).replace(QLatin1String(".dbf"), QLatin1String(ext));
        QFile::remove(to);
        QFile::copy(from, to);
    }
    return copy;
}

void BM_SharedEditOfIndexedField(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString path = indexedTable(n, QStringLiteral("edit"));
    auto t = dbase::openTable(path);
    auto other = dbase::openTable(path); // a second user keeps the table shared
    int i = 0;
    for (auto _ : state) {
        const qint64 r = 1 + (qint64(i) * 7919) % n;
        QVariantList row = benchRow(int(r), n);
        row[1] = QStringLiteral("Edited %1").arg(i++);
        t->writeRecord(r, row);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedEditOfIndexedField)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_Shared500AppendsAndClose(benchmark::State &state)
{
    const int n = int(state.range(0));
    double closeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = indexedTable(n, QStringLiteral("append"));
        auto other = dbase::openTable(path);
        state.ResumeTiming();
        auto t = dbase::openTable(path);
        for (int i = 1; i <= 500; ++i)
            t->appendRecord(benchRow(n + i, n));
        QElapsedTimer close;
        close.start();
        t->flush();
        t.reset();
        closeMs += double(close.nsecsElapsed()) / 1e6;
    }
    state.counters["close_ms"] = benchmark::Counter(closeMs / double(state.iterations()));
}
BENCHMARK(BM_Shared500AppendsAndClose)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Appends one at a time, each on disk with its index entries, to a shared table of n records
// (a second user keeps it shared); milliseconds per append, best of the rounds.
double sharedAppendMs(int n, int appends)
{
    const QString path = indexedTable(n, QStringLiteral("grow%1").arg(n));
    auto other = dbase::openTable(path);
    auto t = dbase::openTable(path);
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= appends; ++i) {
        t->appendRecord(benchRow(n + i, n));
        t->flush();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / appends;
    if (t->recordCount() != n + appends || other->refreshRecordCount() != n + appends)
        throw std::runtime_error("the appends are not all in the table");
    return ms;
}

void BM_SharedAppendBySize(benchmark::State &state)
{
    const int appends = 200;
    double small = 1e9, large = 1e9;
    for (auto _ : state) {
        small = std::min(small, sharedAppendMs(1000, appends));
        large = std::min(large, sharedAppendMs(1000000, appends));
    }
    state.counters["ms_per_append_1k"] = small;
    state.counters["ms_per_append_1M"] = large;
    state.counters["time_ratio"] = large / small;
}
BENCHMARK(BM_SharedAppendBySize)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
