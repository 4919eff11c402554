// An import with delete, change and update-or-add commands into a keyed Paradox table finds each
// record through the table's primary index in the middle of its batch, and its batch still goes
// into the blocks it touches: the table file stays the same file, blocks far from the changed
// keys keep their bytes, and pxlib reads every record through the index we keep.
#include "ImpFixtures.h"
#include "support/PxlibIndex.h"

#include "impexp/ImportRun.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"

#include <QMap>
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h> // no C++ guards of its own
}
#include <sys/stat.h>

using namespace imptest;
using namespace wraptest;

namespace
{

QString keyOf(int i)
{
    return QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A keyed table of n records K00000, K00002, ... written in one batch.
QString makeTable(const TempDir &dir, int n)
{
    const QString path = dir.file(u"t.db"_qs);
    const QList<bde::FieldDesc> fields = {
        {u"Code"_qs, 'A', 6, 0, bde::paradox::kindOf('A'), false},
        {u"Name"_qs, 'A', 20, 0, bde::paradox::kindOf('A'), false},
    };
    bde::IndexDesc key;
    key.primary = true;
    key.unique = true;
    key.fields = {u"Code"_qs};
    bde::paradox::createTable(path, fields, {key});
    auto t = bde::paradox::openTable(path, {.exclusive = true});
    auto *batch = dynamic_cast<bde::BatchWrites *>(t.get());
    batch->beginBatch();
    for (int i = 0; i < n; ++i)
        t->appendRecord({keyOf(i * 2), QStringLiteral("name %1").arg(i * 2)});
    batch->endBatch();
    return path;
}

// The records as pxlib reads them through our primary index ("key|name"), or nothing when it
// does not take the table with its index.
QStringList pxlibRows(const QString &path, const QString &pxPath)
{
    QStringList out;
    pxdoc_t *doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) != 0) {
        PX_delete(doc);
        return out;
    }
    pxdoc_t *idx = PX_new();
    if (PX_open_file(idx, QFile::encodeName(pxPath).constData()) != 0 || PX_read_primary_index(idx) != 0 ||
        !testsupport::pxlibAddPrimaryIndex(doc, idx)) {
        PX_delete(idx);
        PX_delete(doc);
        return out;
    }
    QByteArray rec(doc->px_head->px_recordsize, '\0');
    for (int r = 0; r < doc->px_head->px_numrecords; ++r) {
        if (!PX_get_record(doc, r, rec.data())) {
            out << u"<unreadable>"_qs;
            break;
        }
        out << QString::fromLatin1(rec.constData(), int(qstrnlen(rec.constData(), 6))) + u'|' +
                   QString::fromLatin1(rec.constData() + 6, int(qstrnlen(rec.constData() + 6, 20))).trimmed();
    }
    PX_delete(doc);
    PX_delete(idx); // the table does not free the index it was given
    return out;
}

QString line(char cmd, const QString &key, const QString &name = QString())
{
    return QLatin1Char(cmd) + key + (name.isEmpty() ? QString() : name.leftJustified(20));
}

struct Ran {
    int result = -1;
    TImportCounts counts;
    int keyMapReads = 0;
};

// Runs the lines ("D" key, "C" key name, "U" key name) into the table as the import window runs
// a multi-record file.
Ran runCommands(const TempDir &dir, const QString &path, const QStringList &lines, qint64 batchBytes)
{
    Ran out;
    auto conn = openConnection(path);
    TwexTable table(nullptr, conn.get());
    table.SetTableName(u"t.db"_qs);
    table.Open();
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"m.txt"_qs, lines.join(u"\r\n"_qs) + u"\r\n"_qs));
    rec.SetImportType(ImpFixed);
    rec.SetIDLength(1);
    TImpFilterRec filter;
    filter.imptype = ImpFixed;
    filter.filtertype = ftMultiRecord;
    filter.FileName = dir.write(u"m.flt"_qs, "[FILTER]\r\nFilterType=1\r\n"
                                             "[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nK=S,6\r\n"
                                             "[CHANGE]\r\n$TYPEID=C\r\nID=S,1\r\nK=S,6\r\nN=S,20\r\n"
                                             "[UPDATE]\r\n$TYPEID=U\r\nID=S,1\r\nK=S,6\r\nN=S,20\r\n");
    if (rec.LoadFilterSetup(&table, filter) != 3) {
        ADD_FAILURE() << "the filter was not taken";
        return out;
    }
    for (const TimpCmd cmd : {DeleteCmd, ChangeCmd, UpdateCmd}) {
        TImpRecord *l = rec.GetImpRecord(cmd);
        l->ClearMapList();
        for (const int from : {1, cmd == DeleteCmd ? -1 : 2}) {
            auto e = std::make_unique<TimpFieldno>();
            e->impFromfield = from;
            l->MapList.push_back(std::move(e));
        }
        l->SetSearchField(0);
    }
    if (batchBytes > 0)
        rec.BulkBatchBytes = batchBytes;
    TImportRun run(&rec, &table);
    out.result = run.Run();
    out.counts = run.Counts;
    out.keyMapReads = rec.KeyMapReads();
    table.Close();
    return out;
}

} // namespace

// Deletes of records on disk and of records the run added, records added between them (some
// under keys the run deleted before), and changes, all found through the primary index, in one
// batch and in batches of a few records: nothing reads the table whole or rewrites it.
TEST(ParadoxImportWithDeletes, FindsThroughTheIndexAndWritesOnlyTheBlocksItTouches)
{
    for (const qint64 batchBytes : {qint64(0), qint64(40 * 26)}) {
        SCOPED_TRACE(batchBytes == 0 ? "one batch" : "small batches");
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        constexpr int kRecords = 3000;
        const QString path = makeTable(dir, kRecords);
        const QString px = dir.file(u"t.px"_qs);
        const quint64 inode = testsupport::inodeOf(path);
        const QByteArray before = testsupport::readAll(path);
        QMap<QString, QString> expected;
        for (int i = 0; i < kRecords; ++i)
            expected.insert(keyOf(i * 2), keyOf(i * 2) + u"|name "_qs + QString::number(i * 2));
        // every command within the first 800 keys, and adds at the table's end; the commands come
        // in runs of one kind, each run of adds and changes one batch (or a few)
        QStringList lines;
        int deletes = 0, adds = 0, updates = 0;
        for (int g = 0; g < 20; ++g) {
            const int base = g * 40;
            for (int i = 0; i < 10; ++i) {
                // new keys between those there, records there, keys deleted by an earlier run
                const int k = i % 2 == 0 ? base + i * 4 + 1 : i % 4 == 1 ? base + i * 4 + 2 : base - 40 + i * 4;
                const QString name = QStringLiteral("update %1").arg(k);
                lines << line('U', keyOf(k), name);
                (expected.contains(keyOf(k)) ? updates : adds) += 1;
                expected[keyOf(k)] = keyOf(k) + u'|' + name;
            }
            lines << line('U', keyOf(20000 + g), u"end"_qs);
            expected[keyOf(20000 + g)] = keyOf(20000 + g) + u"|end"_qs;
            ++adds;
            for (int i = 0; i < 10; ++i) {
                // records there, and ones an earlier run added
                const int k = i < 8 ? base + i * 4 : base - 40 + (i - 8) * 8 + 1;
                if (k < 0)
                    continue;
                lines << line('D', keyOf(k));
                ASSERT_TRUE(expected.remove(keyOf(k))) << k;
                ++deletes;
            }
            for (int i = 0; i < 5; ++i) {
                const int k = base + i * 8 + 6;
                const QString name = QStringLiteral("change %1").arg(k);
                lines << line('C', keyOf(k), name);
                expected[keyOf(k)] = keyOf(k) + u'|' + name;
                ++updates;
            }
        }
        const Ran run = runCommands(dir, path, lines, batchBytes);
        ASSERT_EQ(run.result, 0);
        const TImportCounts &counts = run.counts;
        EXPECT_EQ(counts.Deleted, deletes);
        EXPECT_EQ(counts.Added, adds);
        EXPECT_EQ(counts.Updated, updates);
        EXPECT_EQ(counts.Failed, 0);
        EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
        // the blocks of keys 1000 to 5000 are not reached
        const QByteArray after = testsupport::readAll(path);
        const int headerSize = static_cast<unsigned char>(before[2]) | static_cast<unsigned char>(before[3]) << 8;
        const int blockSize = static_cast<unsigned char>(before[5]) * 1024;
        const int perBlock = (blockSize - 6) / 26;
        const qint64 from = headerSize + qint64(500 / perBlock + 1) * blockSize;
        const qint64 to = headerSize + qint64(2500 / perBlock) * blockSize;
        ASSERT_LT(from, to);
        EXPECT_TRUE(after.mid(from, to - from) == before.mid(from, to - from)) << "blocks the import did not reach changed";
        EXPECT_EQ(pxlibRows(path, px), QStringList(expected.values()));
        auto t = bde::paradox::openTable(path, {.readOnly = true});
        EXPECT_EQ(t->recordCount(), expected.size());
        auto cur = t->openIndex(QString());
        for (int k = 0; k < 900; ++k)
            EXPECT_EQ(cur->seek({keyOf(k)}, true), expected.contains(keyOf(k))) << keyOf(k).toStdString();
        for (const QString &k : expected.keys())
            EXPECT_TRUE(cur->seek({k}, true)) << k.toStdString();
    }
}

// A run of delete commands into a keyed table reads the table for its key map once, not once
// per delete: the batch keeps the records' numbers until it ends. The right records go, the
// others stay, and the table file is written where the deletes are.
TEST(ParadoxImportWithDeletes, ReadsTheTableForItsKeysOncePerRun)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    const QString path = makeTable(dir, 1000);
    const quint64 inode = testsupport::inodeOf(path);
    QMap<QString, QString> expected;
    for (int i = 0; i < 1000; ++i)
        expected.insert(keyOf(i * 2), keyOf(i * 2) + u"|name "_qs + QString::number(i * 2));
    QStringList lines;
    for (int i = 0; i < 100; ++i) {
        const int k = (i * 37) % 100 * 20; // found out of order
        lines << line('D', keyOf(k));
        expected.remove(keyOf(k));
    }
    lines << line('D', keyOf(1)); // not there
    const Ran run = runCommands(dir, path, lines, 0);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.counts.Deleted, 100);
    EXPECT_EQ(run.counts.Skipped, 1);
    EXPECT_EQ(run.keyMapReads, 1) << "the table was read for its keys again after deletes";
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
    EXPECT_EQ(pxlibRows(path, dir.file(u"t.px"_qs)), QStringList(expected.values()));
}
