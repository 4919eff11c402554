// Posts into keyed Paradox tables of 1,000, 100,000 and 1,000,000 records opened shared through
// TTable as the grid opens them (a second user keeps the table shared): one edit of a field
// that is not the key, and one append, each posted alone; their cost should not grow with the
// table. And the memory a scan and an edit of a 1,000,000-record table take above the open,
// idle table. And a batch that finds the records it deletes through the primary index, at two
// sizes of the table. And small memos: the size of their blob file and the cost of their posts.
// And a grid's first screen of keyed tables of 1,000, 100,000 and 1,000,000 records.
#include "bench/support/BenchTable.h"
#include "bench/support/GridScreen.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/Table.h"
#include "platform/bde/paradox/ParadoxTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace bde;
using namespace db;
using namespace benchsupport;

namespace
{

// A shared keyed table of n records open through TTable, with a second user.
struct Open {
    Open(int n, bool append)
        : n(n), path(keyedParadoxTable(n, QStringLiteral("post%1%2").arg(n).arg(append ? "a" : "e"))),
          other(paradox::openTable(path))
    {
        t.SetTableName(path);
        t.Open();
        id = t.FieldByName(QStringLiteral("ID"));
        name = t.FieldByName(QStringLiteral("NAME"));
        // the first post pays for what an open table does once
        t.Edit();
        name->SetAsString(QStringLiteral("warm"));
        t.Post();
    }
    // one post; its milliseconds
    double post(bool append, int i)
    {
        QElapsedTimer timer;
        timer.start();
        if (append) {
            t.Append();
            id->SetAsInteger(n + i);
            name->SetAsString(QStringLiteral("Appended %1").arg(i));
        } else {
            t.MoveBy(int((qint64(i) * 7919) % 97) - 48);
            t.Edit();
            name->SetAsString(QStringLiteral("Edited %1").arg(i));
        }
        t.Post();
        return double(timer.nsecsElapsed()) / 1e6;
    }
    int n;
    QString path;
    std::unique_ptr<TableDriver> other;
    TTable t;
    TField *id = nullptr;
    TField *name = nullptr;
};

// Edits (or appends) posted one by one to shared keyed tables of 1k, 100k and 1M records, in
// turn, so that the load of the machine falls on each size alike; milliseconds per post.
void BM_SharedPostBySize(benchmark::State &state)
{
    const bool append = state.range(0) != 0;
    const int posts = 100;
    const int sizes[3] = {1000, 100000, 1000000};
    double ms[3] = {0, 0, 0};
    for (auto _ : state) {
        std::vector<std::unique_ptr<Open>> tables;
        for (const int n : sizes)
            tables.push_back(std::make_unique<Open>(n, append));
        for (int i = 1; i <= posts; ++i)
            for (size_t k = 0; k < 3; ++k)
                ms[k] += tables[k]->post(append, i);
        for (size_t k = 0; k < 3; ++k) {
            const qint64 want = append ? sizes[k] + posts : sizes[k];
            if (tables[k]->t.RecordCount() != want || tables[k]->other->refreshRecordCount() != want)
                state.SkipWithError("the posts are not all in the table");
        }
    }
    for (double &m : ms)
        m /= double(posts) * double(state.iterations());
    state.counters["ms_1k"] = ms[0];
    state.counters["ms_100k"] = ms[1];
    state.counters["ms_1M"] = ms[2];
    state.counters["ratio_100k"] = ms[1] / ms[0];
    state.counters["ratio_1M"] = ms[2] / ms[0];
}
BENCHMARK(BM_SharedPostBySize)->ArgName("append")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

// One batch on a keyed table of 10,000 and of 100,000 records, as a run with delete commands
// makes it: 1,000 keys (every tenth of the first 10,000) found through the primary index and
// deleted, with an append after every tenth; the same batch at both sizes, in turn, so that the load of the
// machine falls on each alike. Milliseconds per batch (found, deleted, appended, on disk); its
// cost should not grow with the table.
void BM_BatchDeletesFoundByKey(benchmark::State &state)
{
    const int sizes[2] = {10000, 100000};
    constexpr int kDeletes = 1000;
    double ms[2] = {0, 0};
    for (auto _ : state) {
        for (size_t k = 0; k < 2; ++k) {
            const int n = sizes[k];
            const QString path = keyedParadoxTable(n, QStringLiteral("del%1").arg(n));
            auto t = paradox::openTable(path);
            auto *batch = dynamic_cast<BatchWrites *>(t.get());
            QElapsedTimer timer;
            timer.start();
            batch->beginBatch();
            auto cur = t->openIndex(QString());
            for (int i = 0; i < kDeletes; ++i) {
                // every tenth of the keys 1..10,000: the same records at both sizes
                const int id = 1 + i * 10;
                if (!cur->seek({id}, true)) {
                    state.SkipWithError("a key was not found");
                    return;
                }
                t->setDeleted(cur->recNo(), true);
                if (i % 10 == 0)
                    t->appendRecord(benchRow(n + 1 + i, n));
            }
            batch->endBatch();
            ms[k] += double(timer.nsecsElapsed()) / 1e6;
            if (t->refreshRecordCount() != n - kDeletes + kDeletes / 10)
                state.SkipWithError("the batch is not in the table");
        }
    }
    for (double &m : ms)
        m /= double(state.iterations());
    state.counters["ms_10k"] = ms[0];
    state.counters["ms_100k"] = ms[1];
    state.counters["ratio_100k"] = ms[1] / ms[0];
}
BENCHMARK(BM_BatchDeletesFoundByKey)->Iterations(5)->Unit(benchmark::kMillisecond);

// Peak memory above the open, idle 1,000,000-record table: a scan through TTable, then one edit.
void BM_MemoryOfScanAndEdit(benchmark::State &state)
{
    const int n = 1000000;
    const QString path = keyedParadoxTable(n, QStringLiteral("memory"));
    long scanKb = 0, editKb = 0, openKb = 0;
    for (auto _ : state) {
        const long closed = rssKb();
        auto other = paradox::openTable(path);
        TTable t;
        t.SetTableName(path);
        t.Open();
        TField *qty = t.FieldByName(QStringLiteral("QTY"));
        resetPeak();
        const long idle = rssKb();
        openKb = idle - closed;
        qint64 sum = 0, count = 0;
        t.First();
        while (!t.Eof()) {
            sum += qty->AsInteger();
            ++count;
            t.Next();
        }
        benchmark::DoNotOptimize(sum);
        scanKb = peakRssKb() - idle;
        if (count != n)
            state.SkipWithError("the scan missed records");
        resetPeak();
        const long before = rssKb();
        t.First();
        t.MoveBy(n / 2);
        t.Edit();
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("edited"));
        t.Post();
        editKb = peakRssKb() - before;
        t.Close();
    }
    state.counters["open_kb"] = double(openKb);
    state.counters["scan_peak_kb_above_idle"] = double(scanKb);
    state.counters["edit_peak_kb_above_idle"] = double(editKb);
}
BENCHMARK(BM_MemoryOfScanAndEdit)->Iterations(1)->Unit(benchmark::kMillisecond);

// A scan of a shared 1,000,000-record table through TTable, as the grid's reads go (a second
// user has it open, nobody writes): what a reader pays for watching other users' writes.
void BM_SharedScan(benchmark::State &state)
{
    const int n = 1000000;
    const QString path = keyedParadoxTable(n, QStringLiteral("scan"));
    auto other = paradox::openTable(path);
    TTable t;
    t.SetTableName(path);
    t.Open();
    TField *qty = t.FieldByName(QStringLiteral("QTY"));
    TField *name = t.FieldByName(QStringLiteral("NAME"));
    for (auto _ : state) {
        qint64 sum = 0, count = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            sum += qty->AsInteger() + name->AsString().size();
            ++count;
        }
        benchmark::DoNotOptimize(sum);
        if (count != n)
            state.SkipWithError("the scan missed records");
    }
    t.Close();
}
BENCHMARK(BM_SharedScan)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Keyed tables of 1,000 records, each with a 15-byte memo that lies whole in the blob file (the
// field keeps none of it in the record), opened shared: the blob file's size once the records
// are in (appended in one batch, and posted one by one), and milliseconds per post of an edit
// of one memo and of an append with one.
void BM_SmallMemos(benchmark::State &state)
{
    const int n = 1000, posts = 100;
    const QList<FieldDesc> fields = {{QStringLiteral("ID"), 'I', 0, 0, FieldKind::Integer, false},
                                     {QStringLiteral("NAME"), 'A', 20, 0, FieldKind::String, false},
                                     {QStringLiteral("NOTES"), 'M', 10, 0, FieldKind::Memo, false}};
    IndexDesc key;
    key.primary = true;
    key.fields = {QStringLiteral("ID")};
    auto memo = [](int i) { return QStringLiteral("memo no. %1").arg(i, 6, 10, QLatin1Char('0')); }; // 15 bytes
    double mbBatch = 0, mbPosts = 0, msEdit = 0, msAppend = 0;
    for (auto _ : state) {
        for (const bool batched : {true, false}) {
            const QString path = benchDir().filePath(QStringLiteral("memos%1.db").arg(batched ? "b" : "p"));
            paradox::createTable(path, fields, {key}, {.replace = true});
            auto t = paradox::openTable(path);
            auto other = paradox::openTable(path);
            auto *batch = dynamic_cast<BatchWrites *>(t.get());
            if (batched)
                batch->beginBatch();
            for (int i = 1; i <= n; ++i)
                t->appendRecord({i, QStringLiteral("Name %1").arg(i), memo(i)});
            if (batched)
                batch->endBatch();
            const double kb = double(QFileInfo(QString(path).replace(QLatin1String(".db"), QLatin1String(".mb"))).size()) / 1024;
            (batched ? mbBatch : mbPosts) += kb;
            if (batched)
                continue;
            QElapsedTimer timer;
            timer.start();
            for (int i = 1; i <= posts; ++i) {
                const qint64 r = 1 + (qint64(i) * 7919) % n;
                t->readRecord(r);
                QVariantList v = t->values();
                v[2] = memo(-i);
                t->writeRecord(r, v);
            }
            msEdit += double(timer.nsecsElapsed()) / 1e6 / posts;
            timer.restart();
            for (int i = 1; i <= posts; ++i)
                t->appendRecord({n + i, QStringLiteral("Appended %1").arg(i), memo(n + i)});
            msAppend += double(timer.nsecsElapsed()) / 1e6 / posts;
            if (other->refreshRecordCount() != n + posts)
                state.SkipWithError("the posts are not all in the table");
        }
    }
    const double it = double(state.iterations());
    state.counters["mb_kb_batch"] = mbBatch / it;
    state.counters["mb_kb_posts"] = mbPosts / it;
    state.counters["ms_edit"] = msEdit / it;
    state.counters["ms_append"] = msAppend / it;
}
BENCHMARK(BM_SmallMemos)->Iterations(3)->Unit(benchmark::kMillisecond);

// Opening a table (keyed, argument 1, or without a key, 0) through TTable and reading every
// field of the first 50 records, as a grid's first screen, at 1,000, 100,000 and 1,000,000
// records in turn, so that the load of the machine falls on each size alike; the best round of
// each in milliseconds. Its cost should not grow with the table.
void BM_OpenFirstScreenBySize(benchmark::State &state)
{
    const bool keyed = state.range(0) != 0;
    const int sizes[3] = {1000, 100000, 1000000};
    QString paths[3];
    for (size_t k = 0; k < 3; ++k)
        paths[k] = keyedParadoxTable(sizes[k], QStringLiteral("screen%1%2").arg(sizes[k]).arg(keyed ? "" : "n"), keyed);
    double best[3] = {1e9, 1e9, 1e9};
    for (auto _ : state) {
        for (size_t k = 0; k < 3; ++k) {
            QElapsedTimer timer;
            timer.start();
            TTable t;
            TDataSource source;
            TDataLink grid;
            t.SetTableName(paths[k]);
            grid.SetBufferCount(50);
            grid.SetDataSource(&source);
            source.SetDataSet(&t);
            t.Open();
            readGridScreen(grid, t);
            if (grid.RecordCount() != 50 || t.RecordCount() != sizes[k])
                state.SkipWithError("first screen incomplete");
            t.Close();
            best[k] = std::min(best[k], double(timer.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["ms_1k"] = best[0];
    state.counters["ms_100k"] = best[1];
    state.counters["ms_1M"] = best[2];
    state.counters["ratio_100k"] = best[1] / best[0];
    state.counters["ratio_1M"] = best[2] / best[0];
}
BENCHMARK(BM_OpenFirstScreenBySize)->Arg(1)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
