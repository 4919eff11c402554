// An import into an indexed dBase table, killed (SIGKILL) at moments spread over its run: the
// table opens afterwards with every record it had, and each tag holds one right entry per
// record, whatever the import had changed or added by then. The same for new records going in
// batches into a keyed Paradox table: whole batches or none, in key order.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"
#include "support/ProgressKill.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

using namespace imptest;
using namespace wraptest;
using testsupport::ChildEnd;
using testsupport::ChildProgress;
using testsupport::KillMoment;

namespace
{

constexpr int kRecords = 4000;
constexpr int kAdded = 400;

QString codeOf(int i)
{
    return QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0'));
}

// parts.dbf: CODE, NAME, QTY with tags on CODE and NAME.
QString makeParts(const TempDir &dir)
{
    const QString path = dir.file(u"parts.dbf"_qs);
    bde::dbase::createTable(path,
                            {{u"CODE"_qs, 'C', 10, 0, bde::FieldKind::String, false},
                             {u"NAME"_qs, 'C', 20, 0, bde::FieldKind::String, false},
                             {u"QTY"_qs, 'N', 6, 0, bde::FieldKind::Number, false}},
                            {{u"CODE"_qs, u"CODE"_qs, {u"CODE"_qs}}, {u"NAME"_qs, u"NAME"_qs, {u"NAME"_qs}}});
    bde::OpenOptions alone;
    alone.exclusive = true;
    auto t = bde::dbase::openTable(path, alone);
    for (int i = 0; i < kRecords; ++i)
        t->appendRecord({codeOf(i), QStringLiteral("old %1").arg(i), i});
    t->flush();
    return path;
}

// Every record gets a new name (an indexed field), then new codes are added.
QString importText()
{
    QString text;
    for (int i = 0; i < kRecords; ++i)
        text += codeOf(i) + QStringLiteral(";new %1;%2\r\n").arg(kRecords - i).arg(i);
    for (int i = kRecords; i < kRecords + kAdded; ++i)
        text += codeOf(i) + QStringLiteral(";added %1;%2\r\n").arg(i).arg(i);
    return text;
}

// Reports each record the run handles; with marks, also marks the records while which the
// table file grew (a batch of new records went to disk).
void reportRecords(TImportRun &run, const QString &file, ChildProgress &progress, bool marks)
{
    run.OnRecord = [&run, &progress, file, marks, size = QFileInfo(file).size()]() mutable {
        if (marks) {
            const qint64 now = QFileInfo(file).size();
            if (now != size)
                progress.mark(run.Counts.Total);
            size = now;
        }
        progress.report(run.Counts.Total);
        return true;
    };
}

// Imports the folder's in.csv into parts.dbf by CODE, reporting each record handled; ends with
// 1 unless the counts are the expected ones. With marks, marks the records while which the
// table file grew (a batch of new records went to disk).
int import(const TempDir &dir, int updated, int added, ChildProgress &progress, bool marks = false)
{
    wex::gui::ScriptedAnswers answers;
    auto conn = openConnection(dir.file(u"parts.dbf"_qs));
    TwexTable table(nullptr, conn.get());
    table.SetTableName(u"parts.dbf"_qs);
    table.Open();
    TDBImpRecord rec;
    rec.SetImportFileName(dir.file(u"in.csv"_qs));
    rec.SetImportType(impCSV);
    rec.SetDelimit(QLatin1Char(';'));
    setMap(rec, {0, 1, 2}, 0);
    TImportRun run(&rec, &table);
    reportRecords(run, dir.file(u"parts.dbf"_qs), progress, marks);
    // the new records go straight through the driver
    if (run.Run() != 0 || run.Counts.Updated != updated || run.Counts.Added != added || rec.BulkAppended() != added)
        return 1;
    table.Close();
    return 0;
}

// One entry per record in each tag, in key order, with the record's own key. Returns the count
// of records that have their new name.
int expectInStep(const QString &path)
{
    auto t = bde::dbase::openTable(path);
    const qint64 n = t->recordCount();
    EXPECT_TRUE(n >= kRecords && n <= kRecords + kAdded) << n;
    int renamed = 0;
    for (qint64 r = 1; r <= n; ++r) {
        t->readRecord(r);
        const QString name = t->value(1).toString();
        if (r <= kRecords) {
            EXPECT_EQ(t->value(0).toString(), codeOf(int(r - 1))) << r;
            const bool isNew = name == QStringLiteral("new %1").arg(kRecords - (r - 1));
            EXPECT_TRUE(isNew || name == QStringLiteral("old %1").arg(r - 1)) << r << " " << name.toStdString();
            renamed += isNew ? 1 : 0;
        }
    }
    for (const int field : {0, 1}) {
        const QString tag = field == 0 ? u"CODE"_qs : u"NAME"_qs;
        auto c = t->openIndex(tag);
        std::vector<int> seen(size_t(n + 1), 0);
        QString previous;
        c->first();
        while (c->next()) {
            const qint64 r = c->recNo();
            if (r < 1 || r > n) {
                ADD_FAILURE() << tag.toStdString() << " entry for record " << r;
                continue;
            }
            ++seen[size_t(r)];
            t->readRecord(r);
            const QString key = t->value(field).toString();
            EXPECT_EQ(c->compare({key}), 0) << tag.toStdString() << " record " << r;
            EXPECT_LE(previous.compare(key), 0) << tag.toStdString() << " record " << r;
            previous = key;
        }
        for (qint64 r = 1; r <= n; ++r)
            EXPECT_EQ(seen[size_t(r)], 1) << tag.toStdString() << " record " << r;
    }
    t.reset();
    const QStringList left =
        QDir(QFileInfo(path).absolutePath()).entryList({u"*.tmp"_qs, u"*.ixj"_qs, u"*.commit"_qs}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    return renamed;
}

// New records only, many more than one buffered block of appends (a megabyte) holds: a kill
// in the middle of a block.
constexpr int kBulkBefore = 100;
constexpr int kBulkNew = 40000;

QString bulkName(int i)
{
    return QStringLiteral("name %1 ").arg((i * 7919) % 100003, 6, 10, QLatin1Char('0')).leftJustified(60, u'x');
}

QString makeBulkTarget(const TempDir &dir)
{
    const QString path = dir.file(u"parts.dbf"_qs);
    bde::dbase::createTable(path,
                            {{u"CODE"_qs, 'C', 10, 0, bde::FieldKind::String, false},
                             {u"NAME"_qs, 'C', 60, 0, bde::FieldKind::String, false},
                             {u"QTY"_qs, 'N', 6, 0, bde::FieldKind::Number, false}},
                            {{u"CODE"_qs, u"CODE"_qs, {u"CODE"_qs}}, {u"NAME"_qs, u"NAME"_qs, {u"NAME"_qs}}});
    bde::OpenOptions alone;
    alone.exclusive = true;
    auto t = bde::dbase::openTable(path, alone);
    for (int i = 0; i < kBulkBefore; ++i)
        t->appendRecord({codeOf(i), bulkName(i), i});
    t->flush();
    QString text;
    for (int i = kBulkBefore; i < kBulkBefore + kBulkNew; ++i)
        text += codeOf(i) + u';' + bulkName(i) + QStringLiteral(";%1\r\n").arg(i % 1000);
    writeText(dir, u"in.csv"_qs, text);
    return path;
}

// Every record whole and in file order; one entry per record in each tag, in key order, with
// the record's own key. Returns the record count.
qint64 expectBulkInStep(const QString &path)
{
    auto t = bde::dbase::openTable(path);
    const qint64 n = t->recordCount();
    EXPECT_TRUE(n >= kBulkBefore && n <= kBulkBefore + kBulkNew) << n;
    for (qint64 r = 1; r <= n; ++r) {
        t->readRecord(r);
        const int i = int(r - 1);
        if (t->value(0).toString() != codeOf(i) || t->value(1).toString() != bulkName(i).trimmed()) {
            ADD_FAILURE() << "record " << r << " is " << t->value(0).toString().toStdString();
            break;
        }
    }
    for (const int field : {0, 1}) {
        const QString tag = field == 0 ? u"CODE"_qs : u"NAME"_qs;
        auto c = t->openIndex(tag);
        std::vector<int> seen(size_t(n + 1), 0);
        QString previous;
        int wrong = 0;
        c->first();
        while (c->next()) {
            const qint64 r = c->recNo();
            if (r < 1 || r > n) {
                ++wrong;
                continue;
            }
            ++seen[size_t(r)];
            t->readRecord(r);
            const QString key = t->value(field).toString();
            if (c->compare({key}) != 0 || previous.compare(key) > 0)
                ++wrong;
            previous = key;
        }
        EXPECT_EQ(wrong, 0) << tag.toStdString();
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), n) << tag.toStdString();
    }
    t.reset();
    const QStringList left =
        QDir(QFileInfo(path).absolutePath()).entryList({u"*.tmp"_qs, u"*.ixj"_qs, u"*.commit"_qs}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    return n;
}

// A keyed Paradox table of kPxBefore records, and new records whose keys fall between them.
constexpr int kPxBefore = 50;
constexpr int kPxNew = 3000;
constexpr int kPxBatch = 20; // records of a batch: 72 bytes each

QString pxCode(int i)
{
    return codeOf((i * 7919) % (kPxBefore + kPxNew));
}

QString pxName(const QString &code)
{
    return (u"name of "_qs + code).leftJustified(60, u'y');
}

QString makeParadoxTarget(const TempDir &dir)
{
    const QString path = dir.file(u"parts.db"_qs);
    bde::IndexDesc key;
    key.primary = true;
    key.unique = true;
    key.fields = {u"CODE"_qs};
    bde::paradox::createTable(path,
                              {{u"CODE"_qs, 'A', 10, 0, bde::FieldKind::String, false},
                               {u"NAME"_qs, 'A', 60, 0, bde::FieldKind::String, false},
                               {u"QTY"_qs, 'S', 0, 0, bde::FieldKind::Integer, false}},
                              {key});
    bde::OpenOptions alone;
    alone.exclusive = true;
    auto t = bde::paradox::openTable(path, alone);
    auto *batch = dynamic_cast<bde::BatchWrites *>(t.get());
    batch->beginBatch();
    for (int i = 0; i < kPxBefore; ++i)
        t->appendRecord({pxCode(i), pxName(pxCode(i)), i});
    batch->endBatch();
    QString text;
    for (int i = kPxBefore; i < kPxBefore + kPxNew; ++i)
        text += pxCode(i) + u';' + pxName(pxCode(i)) + QStringLiteral(";%1\r\n").arg(i % 1000);
    writeText(dir, u"in.csv"_qs, text);
    return path;
}

// Imports in.csv into parts.db, reporting each record handled and, with marks, marking the
// records while which the table file grew.
int paradoxImport(const TempDir &dir, ChildProgress &progress, bool marks = false)
{
    wex::gui::ScriptedAnswers answers;
    auto conn = openConnection(dir.file(u"parts.db"_qs));
    TwexTable table(nullptr, conn.get());
    table.SetTableName(u"parts.db"_qs);
    table.Open();
    TDBImpRecord rec;
    rec.SetImportFileName(dir.file(u"in.csv"_qs));
    rec.SetImportType(impCSV);
    rec.SetDelimit(QLatin1Char(';'));
    setMap(rec, {0, 1, 2}, 0);
    rec.BulkBatchBytes = kPxBatch * 72;
    TImportRun run(&rec, &table);
    reportRecords(run, dir.file(u"parts.db"_qs), progress, marks);
    if (run.Run() != 0 || run.Counts.Added != kPxNew || rec.BulkAppended() != kPxNew)
        return 1;
    table.Close();
    return 0;
}

// Every record whole, the table's first records all there, whole batches of new ones, keys in
// order and the primary index in step with them. Returns the record count.
qint64 expectParadoxInStep(const QString &path)
{
    auto t = bde::paradox::openTable(path);
    const qint64 n = t->recordCount();
    EXPECT_TRUE(n == kPxBefore + kPxNew || (n >= kPxBefore && (n - kPxBefore) % kPxBatch == 0)) << n;
    QSet<QString> codes;
    QString previous;
    int wrong = 0;
    for (qint64 r = 1; r <= n; ++r) {
        t->readRecord(r);
        const QString code = t->value(0).toString();
        if (t->value(1).toString() != pxName(code) || code <= previous)
            ++wrong;
        codes.insert(code);
        previous = code;
    }
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < kPxBefore; ++i)
        EXPECT_TRUE(codes.contains(pxCode(i))) << i;
    auto c = t->openIndex(QString());
    qint64 entries = 0;
    c->first();
    while (c->next())
        EXPECT_EQ(c->recNo(), ++entries);
    EXPECT_EQ(entries, n);
    t.reset();
    const QStringList left = QDir(QFileInfo(path).absolutePath())
                                 .entryList({u"*.tmp"_qs, u"*.commit"_qs, u"*.rewrite"_qs}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    return n;
}

// Moments spread over the records of a run, and the moments just before the records while
// which a batch went to disk (marks of a whole run), a few of them, spread: kills in the
// middle of writing a batch.
std::vector<KillMoment> momentsOf(qint64 first, qint64 last, int spread, const std::vector<int64_t> &marks, int atMarks)
{
    std::vector<KillMoment> moments = testsupport::spreadMoments(first, last, spread);
    std::vector<int64_t> inRun;
    for (const int64_t m : marks)
        if (m > 1 && m < last)
            inRun.push_back(m);
    for (int i = 0; i < atMarks && !inRun.empty(); ++i)
        moments.push_back({inRun[inRun.size() * size_t(2 * i + 1) / size_t(2 * atMarks)] - 1, 0});
    return moments;
}

} // namespace

TEST(ImportKilled, InTheMiddleOfAParadoxImportLeavesWholeBatchesInKeyOrder)
{
    ChildEnd whole;
    {
        TempDir dir;
        const QString path = makeParadoxTarget(dir);
        QElapsedTimer clock;
        clock.start();
        whole = testsupport::runKilledAtProgress(-1, 0, [&](ChildProgress &p) { return paradoxImport(dir, p, true); });
        std::cout << "whole Paradox import: " << clock.elapsed() << " ms\n";
        ASSERT_FALSE(whole.killed);
        ASSERT_EQ(whole.exitCode, 0);
        ASSERT_EQ(whole.progress, kPxNew);
        EXPECT_EQ(expectParadoxInStep(path), kPxBefore + kPxNew);
    }
    std::optional<TempDir> dir;
    QString path;
    int midway = 0;
    qint64 firstKill = kPxNew, lastKill = 0;
    const std::vector<KillMoment> moments = momentsOf(kPxBatch / 2, kPxNew - kPxBatch * 3 / 2, 10, whole.marks, 3);
    const int killed = testsupport::killAtMoments(
        moments,
        [&] {
            dir.reset();
            dir.emplace();
            path = makeParadoxTarget(*dir);
        },
        [&](ChildProgress &p) { return paradoxImport(*dir, p); },
        [&](const KillMoment &, const ChildEnd &end) {
            const qint64 n = expectParadoxInStep(path);
            if (!end.killed)
                return;
            midway += n > kPxBefore && n < kPxBefore + kPxNew ? 1 : 0;
            firstKill = std::min<qint64>(firstKill, end.progress);
            lastKill = std::max<qint64>(lastKill, end.progress);
        });
    EXPECT_EQ(killed, int(moments.size()));
    std::cout << "new records into a keyed Paradox table: " << killed << " kills from record " << firstKill
              << " to " << lastKill << " of " << kPxNew << ", " << midway << " with part of the records written\n";
}

TEST(ImportKilled, AtSpreadMomentsLeavesEveryIndexEntryRight)
{
    {
        TempDir dir;
        const QString path = makeParts(dir);
        writeText(dir, u"in.csv"_qs, importText());
        QElapsedTimer clock;
        clock.start();
        const ChildEnd whole = testsupport::runKilledAtProgress(
            -1, 0, [&](ChildProgress &p) { return import(dir, kRecords, kAdded, p); });
        std::cout << "whole import: " << clock.elapsed() << " ms\n";
        ASSERT_FALSE(whole.killed);
        ASSERT_EQ(whole.exitCode, 0);
        ASSERT_EQ(whole.progress, kRecords + kAdded);
        EXPECT_EQ(expectInStep(path), kRecords);
    }
    std::optional<TempDir> dir;
    QString path;
    int midway = 0;
    qint64 firstKill = kRecords + kAdded, lastKill = 0;
    // over the updates and into the new records
    const std::vector<KillMoment> moments = testsupport::spreadMoments(kRecords / 16, kRecords + kAdded / 2, 12);
    const int killed = testsupport::killAtMoments(
        moments,
        [&] {
            dir.reset();
            dir.emplace();
            path = makeParts(*dir);
            writeText(*dir, u"in.csv"_qs, importText());
        },
        [&](ChildProgress &p) { return import(*dir, kRecords, kAdded, p); },
        [&](const KillMoment &, const ChildEnd &end) {
            const int renamed = expectInStep(path);
            if (!end.killed)
                return;
            midway += renamed > 0 && renamed < kRecords ? 1 : 0;
            firstKill = std::min<qint64>(firstKill, end.progress);
            lastKill = std::max<qint64>(lastKill, end.progress);
        });
    EXPECT_EQ(killed, int(moments.size()));
    std::cout << "import into an indexed table: " << killed << " kills from record " << firstKill << " to "
              << lastKill << " of " << kRecords + kAdded << ", " << midway << " in the middle of the updates\n";
}

TEST(ImportKilled, InTheMiddleOfABatchOfNewRecordsLeavesWholeRecordsAndTheirEntries)
{
    ChildEnd whole;
    {
        TempDir dir;
        const QString path = makeBulkTarget(dir);
        QElapsedTimer clock;
        clock.start();
        whole = testsupport::runKilledAtProgress(
            -1, 0, [&](ChildProgress &p) { return import(dir, 0, kBulkNew, p, true); });
        std::cout << "whole import of new records: " << clock.elapsed() << " ms\n";
        ASSERT_FALSE(whole.killed);
        ASSERT_EQ(whole.exitCode, 0);
        ASSERT_EQ(whole.progress, kBulkNew);
        EXPECT_EQ(expectBulkInStep(path), kBulkBefore + kBulkNew);
    }
    std::optional<TempDir> dir;
    QString path;
    int midway = 0;
    qint64 firstKill = kBulkNew, lastKill = 0;
    const std::vector<KillMoment> moments = momentsOf(kBulkNew / 12, kBulkNew * 11 / 12, 10, whole.marks, 2);
    const int killed = testsupport::killAtMoments(
        moments,
        [&] {
            dir.reset();
            dir.emplace();
            path = makeBulkTarget(*dir);
        },
        [&](ChildProgress &p) { return import(*dir, 0, kBulkNew, p); },
        [&](const KillMoment &, const ChildEnd &end) {
            const qint64 n = expectBulkInStep(path);
            if (!end.killed)
                return;
            midway += n > kBulkBefore && n < kBulkBefore + kBulkNew ? 1 : 0;
            firstKill = std::min<qint64>(firstKill, end.progress);
            lastKill = std::max<qint64>(lastKill, end.progress);
        });
    EXPECT_EQ(killed, int(moments.size()));
    std::cout << "new records into an indexed table: " << killed << " kills from record " << firstKill << " to "
              << lastKill << " of " << kBulkNew << ", " << midway << " with part of the records written, batches "
              << "written at records";
    for (const int64_t m : whole.marks)
        std::cout << ' ' << m;
    std::cout << '\n';
}
