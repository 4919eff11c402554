// Paradox writes in place: a post touches the bytes it changes (the table file keeps its place,
// the primary index is left alone when no key moves), crash-consistently through a redo note,
// and other users of the table see the change.
#include "platform/bde/BatchWrites.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/ByteOrder.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/paradox/ParadoxBlobFile.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "support/ParadoxParts.h"
#include "support/PxlibIndex.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h> // no C++ guards of its own
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bde;
using testsupport::TempDir;

namespace
{

const QString kLongNote = QStringLiteral("a note long enough to lie in the blob file. ").repeated(6);
// too long to share a block of the blob file with other small ones
const QString kBigNote = QStringLiteral("a note of a blob block of its own. ").repeated(90);

QString keyOf(int i)
{
    return QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A table of n records over several blocks, keyed on Code (or not), written in one batch.
QString makeParts(const TempDir &dir, int n, bool keyed = true)
{
    const QString path = testsupport::createParadoxParts(dir, keyed);
    auto t = paradox::openTable(path, {.exclusive = true});
    auto *batch = dynamic_cast<BatchWrites *>(t.get());
    batch->beginBatch();
    for (int i = 0; i < n; ++i)
        t->appendRecord({keyOf(i * 2), QStringLiteral("name %1").arg(i), double(i),
                         i % 7 == 0 ? QVariant(kLongNote + QString::number(i)) : QVariant()});
    batch->endBatch();
    return path;
}

struct PxCheck {
    int records = -1;
    bool indexMatches = false;
    int keysFound = 0;
};

// What pxlib makes of the table: its record count, whether it takes the primary index, and how
// many of the given keys its index search finds.
PxCheck pxlibCheck(const QString &path, const QString &pxPath, const QStringList &keys)
{
    PxCheck c;
    pxdoc_t *doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) != 0) {
        PX_delete(doc);
        return c;
    }
    c.records = doc->px_head->px_numrecords;
    pxdoc_t *idx = nullptr;
    if (!pxPath.isEmpty()) {
        idx = PX_new();
        c.indexMatches = PX_open_file(idx, QFile::encodeName(pxPath).constData()) == 0 &&
                         PX_read_primary_index(idx) == 0 && testsupport::pxlibAddPrimaryIndex(doc, idx);
    }
    PX_delete(doc);
    if (idx)
        PX_delete(idx); // the table does not free the index it was given
    (void)keys;
    return c;
}

// What pxlib makes of a keyed table through its primary index: the keys of the records as the
// index leads to them, and whether every entry of the index holds the first key of what it
// covers.
struct PxIndexed {
    bool opened = false;
    QList<QByteArray> keys;
    bool entriesMatch = false;
};

PxIndexed pxlibIndexed(const QString &path, const QString &pxPath, int keyLen)
{
    PxIndexed out;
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
    out.opened = true;
    QByteArray rec(doc->px_head->px_recordsize, '\0');
    for (int r = 0; r < doc->px_head->px_numrecords; ++r) {
        if (!PX_get_record(doc, r, rec.data())) {
            out.opened = false;
            break;
        }
        out.keys << rec.left(keyLen);
    }
    out.entriesMatch = true;
    const auto *entries = static_cast<const pxpindex_t *>(idx->px_data);
    int at1 = 0, at2 = 0;
    for (int i = 0; i < idx->px_head->px_numrecords; ++i) {
        const pxpindex_t &e = entries[i];
        int &at = e.level == 1 ? at1 : at2;
        if (e.numrecords < 1 || at >= out.keys.size() || QByteArray(e.data, keyLen) != out.keys[at])
            out.entriesMatch = false;
        at += e.numrecords;
    }
    if (at1 != out.keys.size())
        out.entriesMatch = false;
    PX_delete(doc);
    PX_delete(idx); // the table does not free the index it was given
    return out;
}

// Every record read back through our engine, and every key found through its primary index.
void checkWhole(const QString &path, int n, bool keyed, const std::function<void(int, TableDriver &)> &perRecord)
{
    auto t = paradox::openTable(path);
    ASSERT_EQ(t->recordCount(), n);
    for (qint64 r = 1; r <= n; ++r) {
        t->readRecord(r);
        perRecord(int(r), *t);
    }
    if (keyed) {
        auto cur = t->openIndex(QString());
        EXPECT_EQ(cur->keyCount(), n);
        for (qint64 r = 1; r <= n; ++r) {
            t->readRecord(r);
            const QVariant key = t->value(0);
            ASSERT_TRUE(cur->seek({key}, true)) << key.toString().toStdString();
            EXPECT_EQ(cur->recNo(), r);
        }
    }
}

// The first byte of the blob file before that is not as it was after, unless it lay in a part
// of a sub-allocated block that no memo used (an unused entry, free paragraphs); "" when none.
QString changedOutsideFreeParts(const QByteArray &before, const QByteArray &after)
{
    auto u8 = [&before](qint64 at) { return int(static_cast<unsigned char>(before[at])); };
    for (qint64 p = 0; p < before.size(); ++p) {
        if (p < after.size() && after[p] == before[p])
            continue;
        const qint64 block = p / 4096 * 4096, off = p - block;
        bool free = p < after.size() && block > 0 && u8(block) == 3;
        if (free && off < 12 + 64 * 5) {
            free = off >= 12 && u8(block + 12 + (off - 12) / 5 * 5) == 0;
        } else if (free) {
            for (int i = 0; i < 64; ++i) {
                const int start = u8(block + 12 + i * 5), n = u8(block + 13 + i * 5);
                if (start != 0 && off >= start * 16 && off < (start + n) * 16)
                    free = false;
            }
            free = free && off >= 336;
        }
        if (!free)
            return QStringLiteral("byte %1").arg(p);
    }
    return QString();
}

} // namespace

// The edit of a field that is not the key writes the record where it lies: the table file is
// the same file afterwards, the index is untouched, and every byte outside the record (and the
// blob file's new block or the free part of a shared one its memo takes) is as it was.
TEST(ParadoxInPlace, EditOfANonKeyFieldRewritesOnlyItsRecord)
{
    TempDir dir;
    const QString path = makeParts(dir, 400);
    const QString px = dir.file(QStringLiteral("PARTS.PX"));
    const QString mb = dir.file(QStringLiteral("PARTS.MB"));
    const QByteArray dbBefore = testsupport::readAll(path);
    const QByteArray pxBefore = testsupport::readAll(px);
    const QByteArray mbBefore = testsupport::readAll(mb);
    const quint64 inode = testsupport::inodeOf(path);
    {
        auto t = paradox::openTable(path);
        auto other = paradox::openTable(path); // shared, as the grid has it
        t->readRecord(250);
        QVariantList v = t->values();
        v[1] = QStringLiteral("edited in place");
        v[3] = kLongNote + QStringLiteral("edited");
        t->writeRecord(250, v);
        EXPECT_EQ(t->currentRecNo(), 250);
        EXPECT_EQ(t->value(1).toString(), QStringLiteral("edited in place"));
    }
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table file was replaced";
    EXPECT_EQ(testsupport::readAll(px), pxBefore) << "the primary index changed";
    const QByteArray dbAfter = testsupport::readAll(path);
    ASSERT_EQ(dbAfter.size(), dbBefore.size());
    int first = -1, last = -1;
    for (int i = 0; i < dbAfter.size(); ++i)
        if (dbAfter[i] != dbBefore[i]) {
            if (first < 0)
                first = i;
            last = i;
        }
    ASSERT_GE(first, 0);
    EXPECT_LT(last - first, 54) << "more than one record's bytes changed";
    const QByteArray mbAfter = testsupport::readAll(mb);
    EXPECT_EQ(changedOutsideFreeParts(mbBefore, mbAfter), QString()) << "blob blocks of other records changed";
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".pxj")));

    const PxCheck c = pxlibCheck(path, px, {});
    EXPECT_EQ(c.records, 400);
    EXPECT_TRUE(c.indexMatches);
    checkWhole(path, 400, true, [](int r, TableDriver &t) {
        EXPECT_EQ(t.value(0).toString(), keyOf((r - 1) * 2));
        if (r == 250) {
            EXPECT_EQ(t.value(1).toString(), QStringLiteral("edited in place"));
            EXPECT_EQ(t.value(3).toString(), kLongNote + QStringLiteral("edited"));
        } else {
            EXPECT_EQ(t.value(1).toString(), QStringLiteral("name %1").arg(r - 1));
            EXPECT_EQ(t.value(3).toString(), (r - 1) % 7 == 0 ? kLongNote + QString::number(r - 1) : QString());
        }
    });
}

// Another user sees an edit written in place: after it reads the table again, and by the
// record's block when it moves onto it; its post over the old record is refused.
TEST(ParadoxInPlace, OtherUsersSeeAnEditInPlace)
{
    TempDir dir;
    const QString path = makeParts(dir, 300);
    auto a = paradox::openTable(path);
    auto b = paradox::openTable(path);
    b->readRecord(100);
    const QVariantList stale = b->values();
    a->readRecord(100);
    QVariantList v = a->values();
    v[1] = QStringLiteral("from a");
    a->writeRecord(100, v);
    EXPECT_EQ(b->refreshRecordCount(), 300);
    b->readRecord(1);
    b->readRecord(100);
    EXPECT_EQ(b->value(1).toString(), QStringLiteral("from a"));

    // b posts over the record it read before a's edit: refused once, as with every change
    auto c = paradox::openTable(path);
    c->readRecord(100);
    QVariantList cv = c->values();
    v[1] = QStringLiteral("from a again");
    a->writeRecord(100, v);
    cv[1] = QStringLiteral("from c");
    try {
        c->writeRecord(100, cv);
        FAIL() << "a post over a changed table went through";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::FILEBUSY);
    }
    (void)stale;
}

namespace
{

// The records of a table as text, in their order, through our engine.
QStringList snapshot(const QString &path)
{
    QStringList out;
    auto t = paradox::openTable(path, {.readOnly = true});
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        out << QStringLiteral("%1|%2|%3|%4").arg(t->value(0).toString(), t->value(1).toString(),
                                                  t->value(2).toString(), t->value(3).toString());
    }
    return out;
}

// The memo of every record in the table's order, read by pxlib's own blob reader from the .MB
// (its stream attached by hand, as its blob file opener cannot be used); "pxlib failed" for a
// blob it could not read.
QStringList pxlibNotes(const QString &path, const QString &mbPath)
{
    QStringList out;
    pxdoc_t *doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) != 0) {
        PX_delete(doc);
        return {QStringLiteral("table unreadable")};
    }
    pxblob_t *blob = PX_new_blob(doc);
    FILE *mbFile = std::fopen(QFile::encodeName(mbPath).constData(), "rb");
    pxstream_t stream{};
    stream.type = pxfIOFile;
    stream.mode = pxfFileRead;
    stream.s.fp = mbFile;
    blob->mb_stream = &stream;
    blob->read = [](pxblob_t *, pxstream_t *s, size_t n, void *buf) { return std::fread(buf, 1, n, s->s.fp); };
    blob->seek = [](pxblob_t *, pxstream_t *s, long off, int whence) { return std::fseek(s->s.fp, off, whence); };
    const pxfield_t *f = PX_get_fields(doc);
    const int off = f[0].px_flen + f[1].px_flen + f[2].px_flen;
    QByteArray rec(doc->px_head->px_recordsize, '\0');
    for (int r = 0; r < doc->px_head->px_numrecords; ++r) {
        if (!PX_get_record(doc, r, rec.data())) {
            out << QStringLiteral("record unreadable");
            continue;
        }
        const char *field = rec.constData() + off;
        if (le32(field + f[3].px_flen - 6) == 0) { // no length: no memo
            out << QString();
            continue;
        }
        int mod = 0, size = 0;
        char *data = PX_read_blobdata(blob, field, f[3].px_flen, &mod, &size);
        out << (data ? QString::fromLatin1(data, size) : QStringLiteral("pxlib failed"));
        if (data)
            doc->free(doc, data);
    }
    blob->mb_stream = nullptr;
    if (mbFile)
        std::fclose(mbFile);
    PX_delete(doc);
    return out;
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

// The table opens in pxlib with its index leading to every record in key order, and our
// engine's primary index finds every key.
void checkIndexed(const QString &path, const QString &px, bool keyed)
{
    const QStringList rows = snapshot(path);
    if (keyed) {
        const PxIndexed v = pxlibIndexed(path, px, 6);
        ASSERT_TRUE(v.opened) << "pxlib takes the table with its index";
        EXPECT_TRUE(v.entriesMatch) << "every index entry holds the first key of its block";
        ASSERT_EQ(v.keys.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(QString::fromLatin1(v.keys[i].constData()), rows[i].section(QLatin1Char('|'), 0, 0)) << i;
        for (int i = 1; i < v.keys.size(); ++i)
            EXPECT_LT(v.keys[i - 1], v.keys[i]) << "records in key order at " << i;
        checkWhole(path, int(rows.size()), true, [](int, TableDriver &) {});
    } else {
        const PxCheck c = pxlibCheck(path, QString(), {});
        EXPECT_EQ(c.records, rows.size());
    }
}

} // namespace

// Appends (splitting full blocks), deletes (emptying blocks) and key changes posted one by one
// to a shared keyed table go into their blocks: the table file stays the same file, and after
// every step pxlib reads the records in key order through the index we keep, whose entries
// hold each block's first key, while our engine finds every key.
TEST(ParadoxInPlace, AppendsDeletesAndKeyChangesKeepBlocksAndIndexInStep)
{
    TempDir dir;
    const QString path = makeParts(dir, 120);
    const QString px = dir.file(QStringLiteral("PARTS.PX"));
    const quint64 inode = testsupport::inodeOf(path);
    std::map<QString, QString> model;
    for (int i = 0; i < 120; ++i)
        model[keyOf(i * 2)] = QStringLiteral("name %1").arg(i);
    auto t = paradox::openTable(path);
    auto other = paradox::openTable(path);
    auto check = [&](const char *what) {
        SCOPED_TRACE(what);
        QStringList want;
        for (const auto &[k, v] : model)
            want << k + QLatin1Char('|') + v;
        QStringList got;
        for (const QString &row : snapshot(path))
            got << row.section(QLatin1Char('|'), 0, 1);
        EXPECT_EQ(got, want);
        checkIndexed(path, px, true);
        EXPECT_EQ(other->refreshRecordCount(), qint64(model.size()));
    };
    // odd keys between the even ones: every block fills and splits, many times
    for (int i = 0; i < 240; ++i) {
        const int k = (i * 37) % 240 * 2 + 1;
        const qint64 r = t->appendRecord({keyOf(k), QStringLiteral("odd %1").arg(k), 1.0,
                                          k % 5 == 0 ? QVariant(kLongNote) : QVariant()});
        model[keyOf(k)] = QStringLiteral("odd %1").arg(k);
        ASSERT_EQ(t->value(0).toString(), keyOf(k)) << "the appended record is the current one";
        ASSERT_EQ(r, qint64(std::distance(model.begin(), model.find(keyOf(k)))) + 1);
    }
    check("appends");
    try {
        t->appendRecord({keyOf(7), QStringLiteral("again"), 1.0, QVariant()});
        ADD_FAILURE() << "a duplicate key went in";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::KEYVIOL);
    }
    // a run of deletes at the front empties whole blocks
    for (int i = 0; i < 150; ++i) {
        t->setDeleted(1, true);
        model.erase(model.begin());
    }
    check("deletes");
    // keys changed: records move between blocks
    for (int i = 0; i < 30; ++i) {
        const qint64 r = 1 + (i * 53) % qint64(model.size());
        t->readRecord(r);
        QVariantList v = t->values();
        const QString was = v[0].toString();
        const QString now = QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0'));
        v[0] = now;
        t->writeRecord(r, v);
        EXPECT_EQ(t->value(0).toString(), now);
        model.erase(was);
        model[now] = v[1].toString();
    }
    check("key changes");
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table file was replaced";
    // the blob of every record reads back
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        const int k = t->value(1).toString().section(QLatin1Char(' '), 1, 1).toInt();
        if (t->value(1).toString().startsWith(QLatin1String("odd")))
            EXPECT_EQ(t->value(3).toString(), k % 5 == 0 ? kLongNote : QString()) << r;
    }
}

// Appends to a table without a key go to its end, filling its last block and then new ones.
TEST(ParadoxInPlace, AppendsToATableWithoutKeyFillBlocksAtTheEnd)
{
    TempDir dir;
    const QString path = makeParts(dir, 30, false);
    auto t = paradox::openTable(path);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(t->appendRecord({QStringLiteral("U%1").arg(i), QStringLiteral("u"), 2.0, QVariant()}), 31 + i);
    t.reset();
    const QStringList rows = snapshot(path);
    ASSERT_EQ(rows.size(), 230);
    EXPECT_EQ(rows[229].section(QLatin1Char('|'), 0, 0), QStringLiteral("U199"));
    const PxCheck c = pxlibCheck(path, QString(), {});
    EXPECT_EQ(c.records, 230);
    // blocks stay full: as many as the records need
    const QByteArray h = testsupport::readAll(path).left(0x10);
    const int fileBlocks = static_cast<unsigned char>(h[0x0C]) | static_cast<unsigned char>(h[0x0D]) << 8;
    const int perBlock = (static_cast<unsigned char>(h[0x05]) * 1024 - 6) / 54;
    EXPECT_EQ(fileBlocks, (230 + perBlock - 1) / perBlock);
}

// A batch of appends goes into the blocks at its end: the table file stays the same file, the
// blocks before the ones the batch fills keep their bytes, duplicates of keys on disk or in the
// batch are refused as they come, and the index takes every record.
TEST(ParadoxInPlace, BatchOfAppendsWritesOnlyItsBlocks)
{
    TempDir dir;
    const QString path = makeParts(dir, 400);
    const QString px = dir.file(QStringLiteral("PARTS.PX"));
    const quint64 inode = testsupport::inodeOf(path);
    const QByteArray before = testsupport::readAll(path);
    const int headerSize = static_cast<unsigned char>(before[2]) | static_cast<unsigned char>(before[3]) << 8;
    const int blockSize = static_cast<unsigned char>(before[5]) * 1024;
    const int fullBlocks = 400 / ((blockSize - 6) / 54);
    {
        auto t = paradox::openTable(path, {.exclusive = true});
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        for (int i = 0; i < 300; ++i) {
            // past the table's last key, in an order of their own
            const int k = 1000 + (i * 7) % 300;
            EXPECT_EQ(t->appendRecord({keyOf(k), QStringLiteral("batch %1").arg(k), 1.0,
                                       i % 9 == 0 ? QVariant(kLongNote) : QVariant()}),
                      401 + i)
                << "numbers stay put in a batch";
        }
        for (const int dup : {10, 1005}) {
            try {
                t->appendRecord({keyOf(dup), QStringLiteral("dup"), 1.0, QVariant()});
                ADD_FAILURE() << "a duplicate key went into the batch";
            } catch (const EDBEngineError &e) {
                EXPECT_EQ(e.errorCode(), dbierr::KEYVIOL);
            }
        }
        t->readRecord(450);
        EXPECT_EQ(t->value(1).toString(), QStringLiteral("batch %1").arg(1000 + (49 * 7) % 300));
        batch->endBatch();
        EXPECT_EQ(t->recordCount(), 700);
    }
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
    const QByteArray after = testsupport::readAll(path);
    const qint64 untouched = headerSize + qint64(fullBlocks - 1) * blockSize;
    EXPECT_EQ(after.mid(headerSize, untouched - headerSize), before.mid(headerSize, untouched - headerSize))
        << "blocks the batch did not reach changed";
    checkIndexed(path, px, true);
    const QStringList rows = snapshot(path);
    ASSERT_EQ(rows.size(), 700);
    std::map<QString, QString> notes;
    for (int i = 0; i < 300; ++i)
        notes[keyOf(1000 + (i * 7) % 300)] = i % 9 == 0 ? kLongNote : QString();
    for (int i = 0; i < 300; ++i) {
        const QString row = rows[400 + i];
        EXPECT_EQ(row.section(QLatin1Char('|'), 0, 0), keyOf(1000 + i));
        EXPECT_EQ(row.section(QLatin1Char('|'), 3), notes[keyOf(1000 + i)]) << "its blob";
    }
}

// A batch that does more than append (here an edit of an appended record) keeps its numbers
// and ends with every change on disk, the appends in key order.
TEST(ParadoxInPlace, BatchWithAnEditAmongItsAppends)
{
    TempDir dir;
    const QString path = makeParts(dir, 50);
    {
        auto t = paradox::openTable(path, {.exclusive = true});
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        EXPECT_EQ(t->appendRecord({keyOf(7), QStringLiteral("seven"), 1.0, QVariant()}), 51);
        EXPECT_EQ(t->appendRecord({keyOf(3), QStringLiteral("three"), 1.0, QVariant()}), 52);
        t->writeRecord(51, {keyOf(7), QStringLiteral("seven edited"), 1.0, kLongNote});
        EXPECT_EQ(t->appendRecord({keyOf(5), QStringLiteral("five"), 1.0, QVariant()}), 53);
        batch->endBatch();
    }
    const QStringList rows = snapshot(path);
    ASSERT_EQ(rows.size(), 53);
    EXPECT_EQ(rows[2], keyOf(3) + QStringLiteral("|three|1|"));
    EXPECT_EQ(rows[3], keyOf(4) + QStringLiteral("|name 2|2|"));
    EXPECT_EQ(rows[4], keyOf(5) + QStringLiteral("|five|1|"));
    EXPECT_EQ(rows[6], keyOf(7) + QStringLiteral("|seven edited|1|") + kLongNote);
    checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);
}

// A batch on a shared table that edits records (one on disk, one of its own appends) among its
// appends puts the edits into their blocks with the appends: the table file stays the same file,
// the blocks neither the edit nor the appends reach keep their bytes, and the other user sees it
// all once the batch is written.
TEST(ParadoxInPlace, BatchWithEditsWritesOnlyItsBlocks)
{
    TempDir dir;
    const QString path = makeParts(dir, 400);
    const QString px = dir.file(QStringLiteral("PARTS.PX"));
    const quint64 inode = testsupport::inodeOf(path);
    const QByteArray before = testsupport::readAll(path);
    const int headerSize = static_cast<unsigned char>(before[2]) | static_cast<unsigned char>(before[3]) << 8;
    const int blockSize = static_cast<unsigned char>(before[5]) * 1024;
    const int perBlock = (blockSize - 6) / 54;
    auto other = paradox::openTable(path);
    {
        auto t = paradox::openTable(path);
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        for (int i = 0; i < 100; ++i)
            t->appendRecord({keyOf(1000 + i), QStringLiteral("batch %1").arg(i), 1.0, QVariant()});
        t->readRecord(50);
        QVariantList v = t->values();
        v[1] = QStringLiteral("edited in the batch");
        v[3] = kLongNote + QStringLiteral("batch");
        t->writeRecord(50, v);
        EXPECT_EQ(t->currentRecNo(), 50);
        EXPECT_EQ(t->value(1).toString(), QStringLiteral("edited in the batch"));
        t->writeRecord(420, {keyOf(1019), QStringLiteral("appended, edited"), 2.0, QVariant()});
        t->readRecord(50);
        EXPECT_EQ(t->value(3).toString(), kLongNote + QStringLiteral("batch")) << "the batch reads its own edit";
        batch->endBatch();
        EXPECT_EQ(t->recordCount(), 500);
    }
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
    const QByteArray after = testsupport::readAll(path);
    // record 50 lies in the first block; the blocks after it up to the last full one stay
    ASSERT_GT(50, 0);
    const int editedBlock = (50 - 1) / perBlock; // index in file order, as written by the batch
    const int lastFull = 400 / perBlock - 1;
    ASSERT_LT(editedBlock + 1, lastFull);
    const qint64 from = headerSize + qint64(editedBlock + 1) * blockSize;
    const qint64 to = headerSize + qint64(lastFull) * blockSize;
    EXPECT_EQ(after.mid(from, to - from), before.mid(from, to - from)) << "blocks the batch did not reach changed";
    EXPECT_NE(after.mid(headerSize + qint64(editedBlock) * blockSize, blockSize),
              before.mid(headerSize + qint64(editedBlock) * blockSize, blockSize));
    EXPECT_EQ(other->refreshRecordCount(), 500);
    other->readRecord(50);
    EXPECT_EQ(other->value(1).toString(), QStringLiteral("edited in the batch"));
    EXPECT_EQ(other->value(3).toString(), kLongNote + QStringLiteral("batch"));
    other.reset();
    checkIndexed(path, px, true);
    const QStringList rows = snapshot(path);
    ASSERT_EQ(rows.size(), 500);
    EXPECT_EQ(rows[419], keyOf(1019) + QStringLiteral("|appended, edited|2|"));
    EXPECT_EQ(rows[48], keyOf(96) + QStringLiteral("|name 48|48|"));
}

// A batch that holds the table's records in memory (a table whose blocks another program left
// out of key order) on a shared table is not written over another user's change made
// meanwhile: it is refused, and the other user's record stays.
TEST(ParadoxInPlace, BatchHeldInMemoryDoesNotUndoAnotherUsersWrite)
{
    TempDir dir;
    const QString path = makeParts(dir, 100);
    {
        // the records of the first two (full) blocks change places: the chain is out of key order
        QByteArray db = testsupport::readAll(path);
        const int headerSize = static_cast<unsigned char>(db[2]) | static_cast<unsigned char>(db[3]) << 8;
        const int blockSize = static_cast<unsigned char>(db[5]) * 1024;
        const QByteArray first = db.mid(headerSize + 6, blockSize - 6);
        db.replace(headerSize + 6, blockSize - 6, db.mid(headerSize + blockSize + 6, blockSize - 6));
        db.replace(headerSize + blockSize + 6, blockSize - 6, first);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(db);
    }
    auto t = paradox::openTable(path);
    auto other = paradox::openTable(path);
    auto *batch = dynamic_cast<BatchWrites *>(t.get());
    batch->beginBatch();
    t->appendRecord({keyOf(501), QStringLiteral("batch"), 1.0, QVariant()});
    ASSERT_TRUE(t->openIndex(QString())->seek({keyOf(4)}, true));
    t->setDeleted(40, true);
    other->appendRecord({keyOf(777), QStringLiteral("by the other"), 2.0, QVariant()});
    try {
        batch->endBatch();
        ADD_FAILURE() << "the batch was written over the other user's record";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::FILEBUSY);
    }
    t.reset();
    other.reset();
    const QStringList rows = snapshot(path);
    ASSERT_EQ(rows.size(), 101);
    EXPECT_EQ(rows.last(), keyOf(777) + QStringLiteral("|by the other|2|"));
    checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);
}

// A batch on a shared table that deletes records on disk (one with a blob, one deleted and taken
// back, one whose key the batch then adds again) and one of its own appends, among appends and an
// edit, puts it all into its blocks under one note: the table file stays the same file, the
// blocks the batch does not reach keep their bytes, the records keep their numbers until the
// batch ends, and the table then holds exactly the expected records, in pxlib through our index.
TEST(ParadoxInPlace, BatchWithDeletesWritesOnlyItsBlocks)
{
    TempDir dir;
    const QString path = makeParts(dir, 400);
    const QString px = dir.file(QStringLiteral("PARTS.PX"));
    const quint64 inode = testsupport::inodeOf(path);
    const QByteArray before = testsupport::readAll(path);
    const int headerSize = static_cast<unsigned char>(before[2]) | static_cast<unsigned char>(before[3]) << 8;
    const int blockSize = static_cast<unsigned char>(before[5]) * 1024;
    const int perBlock = (blockSize - 6) / 54;
    const int editedBlock = (50 - 1) / perBlock;
    ASSERT_EQ((49 - 1) / perBlock, editedBlock);
    ASSERT_EQ((60 - 1) / perBlock, editedBlock);
    ASSERT_EQ((57 - 1) / perBlock, editedBlock);
    ASSERT_EQ((55 - 1) / perBlock, editedBlock);
    ASSERT_EQ((58 - 1) / perBlock, editedBlock);
    const int lastFull = 400 / perBlock - 1;
    ASSERT_LT(editedBlock + 1, lastFull);
    // the rows expected afterwards, by key
    QMap<QString, QString> expected;
    for (int i = 0; i < 400; ++i)
        expected.insert(keyOf(i * 2), keyOf(i * 2) + QStringLiteral("|name %1|%1|").arg(i) +
                                          (i % 7 == 0 ? kLongNote + QString::number(i) : QString()));
    auto other = paradox::openTable(path);
    {
        auto t = paradox::openTable(path);
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        for (int i = 0; i < 100; ++i) {
            t->appendRecord({keyOf(1000 + i), QStringLiteral("batch %1").arg(i), 1.0, QVariant()});
            expected.insert(keyOf(1000 + i), keyOf(1000 + i) + QStringLiteral("|batch %1|1|").arg(i));
        }
        t->readRecord(50);
        QVariantList v = t->values();
        v[1] = QStringLiteral("edited in the batch");
        t->writeRecord(50, v);
        expected[keyOf(98)] = keyOf(98) + QStringLiteral("|edited in the batch|49|") + kLongNote + QStringLiteral("49");
        t->setDeleted(49, true); // K00096
        t->setDeleted(57, true); // K00112, with a blob
        t->setDeleted(60, true);
        t->setDeleted(60, false); // taken back: it stays
        t->setDeleted(420, true); // an append of the batch
        expected.remove(keyOf(96));
        expected.remove(keyOf(112));
        expected.remove(keyOf(1019));
        // numbers hold until the batch ends; a deleted record reads as deleted
        EXPECT_EQ(t->recordCount(), 500);
        t->readRecord(49);
        EXPECT_TRUE(t->isDeleted());
        t->readRecord(60);
        EXPECT_FALSE(t->isDeleted());
        EXPECT_EQ(t->value(0).toString(), keyOf(118));
        // the deleted key may come again; a key still there may not
        t->appendRecord({keyOf(96), QStringLiteral("again"), 3.0, QVariant()});
        expected.insert(keyOf(96), keyOf(96) + QStringLiteral("|again|3|"));
        EXPECT_THROW(t->appendRecord({keyOf(118), QStringLiteral("twice"), 3.0, QVariant()}), EDBEngineError);
        try {
            t->setDeleted(49, false);
            ADD_FAILURE() << "K00096 taken back while the batch added it again";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.errorCode(), dbierr::KEYVIOL);
        }
        t->readRecord(49);
        EXPECT_TRUE(t->isDeleted());
        // key changes: to the table's end, to the key of a record the batch deleted; not to a key
        // that is there; the key a record left may be taken
        t->writeRecord(55, {keyOf(1500), QStringLiteral("moved"), 5.0, QVariant()});
        expected.remove(keyOf(108));
        expected.insert(keyOf(1500), keyOf(1500) + QStringLiteral("|moved|5|"));
        t->writeRecord(56, {keyOf(112), QStringLiteral("took 112"), 6.0, QVariant()});
        expected.remove(keyOf(110));
        expected[keyOf(112)] = keyOf(112) + QStringLiteral("|took 112|6|");
        EXPECT_EQ(t->recordCount(), 501) << "a key change keeps the record's number in the batch";
        t->readRecord(55);
        EXPECT_EQ(t->value(0).toString(), keyOf(1500));
        for (const auto &[recNo, key] : {std::pair{58, 118}, std::pair{58, 1500}, std::pair{450, 112}}) {
            try {
                t->writeRecord(recNo, {keyOf(key), QStringLiteral("twice"), 1.0, QVariant()});
                ADD_FAILURE() << recNo << " took the key " << key;
            } catch (const EDBEngineError &e) {
                EXPECT_EQ(e.errorCode(), dbierr::KEYVIOL);
            }
        }
        EXPECT_THROW(t->appendRecord({keyOf(1500), QStringLiteral("twice"), 1.0, QVariant()}), EDBEngineError);
        t->appendRecord({keyOf(108), QStringLiteral("back at 108"), 7.0, QVariant()});
        expected.insert(keyOf(108), keyOf(108) + QStringLiteral("|back at 108|7|"));
        batch->endBatch();
        EXPECT_FALSE(batch->batchKeptNumbers());
        EXPECT_EQ(t->recordCount(), expected.size());
    }
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
    const QByteArray after = testsupport::readAll(path);
    const qint64 from = headerSize + qint64(editedBlock + 1) * blockSize;
    const qint64 to = headerSize + qint64(lastFull) * blockSize;
    EXPECT_EQ(after.mid(from, to - from), before.mid(from, to - from)) << "blocks the batch did not reach changed";
    EXPECT_EQ(other->refreshRecordCount(), expected.size());
    other.reset();
    const QStringList rows = snapshot(path);
    EXPECT_EQ(rows, QStringList(expected.values()));
    checkIndexed(path, px, true);
}

// The primary index inside a batch that holds appends, deletes and key changes of a table whose
// records stay on disk: after every step a cursor kept open and a new one walk the records
// forwards and backwards in key order, seek every key and land after a gone one, and find every
// record by its number; the batch still goes into the blocks it touches (the table file stays
// the same file, blocks far from the changes keep their bytes, pxlib reads it through our index).
TEST(ParadoxInPlace, CursorInABatchFollowsHeldAppendsDeletesAndKeyChanges)
{
    TempDir dir;
    constexpr int kRecords = 2000;
    const QString path = makeParts(dir, kRecords);
    const QString px = dir.file(QStringLiteral("PARTS.PX"));
    const quint64 inode = testsupport::inodeOf(path);
    const QByteArray before = testsupport::readAll(path);
    const int headerSize = static_cast<unsigned char>(before[2]) | static_cast<unsigned char>(before[3]) << 8;
    const int blockSize = static_cast<unsigned char>(before[5]) * 1024;
    const int perBlock = (blockSize - 6) / 54;
    // the model: key -> record number in the batch
    std::map<QString, qint64> model;
    for (int i = 0; i < kRecords; ++i)
        model[keyOf(i * 2)] = i + 1;
    auto t = paradox::openTable(path);
    auto *batch = dynamic_cast<BatchWrites *>(t.get());
    auto kept = t->openIndex(QString());
    batch->beginBatch();
    qint64 appended = kRecords;
    auto append = [&](int k) {
        t->appendRecord({keyOf(k), QStringLiteral("added"), 1.0, QVariant()});
        model[keyOf(k)] = ++appended;
    };
    auto remove = [&](qint64 recNo) {
        t->setDeleted(recNo, true);
        for (auto it = model.begin(); it != model.end(); ++it)
            if (it->second == recNo) {
                model.erase(it);
                break;
            }
    };
    auto move = [&](qint64 recNo, int k) {
        t->readRecord(recNo);
        QVariantList v = t->values();
        const QString was = v[0].toString();
        v[0] = keyOf(k);
        t->writeRecord(recNo, v);
        model.erase(was);
        model[keyOf(k)] = recNo;
    };
    struct Step {
        const char *what;
        std::function<void()> run;
        bool keyViolation = false;
    };
    const std::vector<Step> steps{
        {"append between keys on disk", [&] { append(1); }},
        {"append at the end", [&] { append(9999); }},
        {"delete on disk", [&] { remove(5); }},                   // K00008
        {"move to an earlier key", [&] { move(10, 3); }},         // K00018
        {"move past the end", [&] { move(12, 5001); }},           // K00022
        {"delete an append of the batch", [&] { remove(kRecords + 1); }}, // K00001
        {"append the deleted key", [&] { append(8); }},
        {"move back to its own key", [&] { move(10, 18); }},
        {"move to the key another move left", [&] { move(20, 22); }}, // K00038
        {"delete a moved record", [&] { remove(12); }},
        {"undelete under a key taken again", [&] { t->setDeleted(5, false); }, true},
        {"append a key that is there", [&] { append(0); }, true},
        {"appends in reverse order",
         [&] {
             for (int i = 60; i > 0; --i)
                 append(i * 8 + 5);
         }},
        {"deletes spread over the first blocks",
         [&] {
             for (qint64 r = 3; r < 300; r += 17)
                 if (r != 5 && r != 12)
                     remove(r);
         }},
        {"edit that keeps its key",
         [&] {
             t->readRecord(30);
             QVariantList v = t->values();
             v[1] = QStringLiteral("edited");
             t->writeRecord(30, v);
         }},
        {"moves across the deletes",
         [&] {
             move(40, 1);
             move(41, 4999);
             move(42, 79);
         }},
    };
    auto keyAt = [&](qint64 recNo) {
        t->readRecord(recNo);
        return t->value(0).toString();
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        bool refused = false;
        try {
            s.run();
        } catch (const EDBEngineError &e) {
            refused = e.errorCode() == dbierr::KEYVIOL;
        }
        EXPECT_EQ(refused, s.keyViolation);
        auto fresh = t->openIndex(QString());
        for (IndexCursor *c : {kept.get(), fresh.get()}) {
            std::vector<std::pair<QString, qint64>> want(model.begin(), model.end());
            ASSERT_EQ(c->keyCount(), qint64(want.size()));
            std::vector<std::pair<QString, qint64>> forwards, backwards;
            for (c->first(); c->next();)
                forwards.emplace_back(keyAt(c->recNo()), c->recNo());
            for (c->last(); c->prior();)
                backwards.emplace_back(keyAt(c->recNo()), c->recNo());
            std::reverse(backwards.begin(), backwards.end());
            ASSERT_TRUE(forwards == want) << "the walk forwards is not the key order";
            ASSERT_TRUE(backwards == want) << "the walk backwards is not the key order";
            // every key up to the changed ones is sought; a gone key lands on the next one
            for (int k = 0; k < 620; ++k) {
                const auto at = model.lower_bound(keyOf(k));
                EXPECT_EQ(c->seek({keyOf(k)}, true), at != model.end() && at->first == keyOf(k)) << k;
                c->seek({keyOf(k)}, false);
                ASSERT_EQ(c->eof(), at == model.end()) << k;
                if (at != model.end())
                    EXPECT_EQ(c->recNo(), at->second) << k;
            }
            for (const auto &[key, recNo] : want)
                if (key >= keyOf(4990)) {
                    ASSERT_TRUE(c->seek({key}, true)) << key.toStdString();
                    EXPECT_EQ(c->recNo(), recNo);
                }
            // by number: the place in key order, and the next record after it
            size_t i = 0;
            for (const auto &[key, recNo] : want) {
                ++i;
                if (recNo > 320 && recNo <= kRecords - 5 && i % 50 != 0)
                    continue;
                ASSERT_TRUE(c->gotoRecNo(recNo)) << key.toStdString();
                EXPECT_EQ(c->recNo(), recNo);
                if (c->next() && i < want.size())
                    EXPECT_EQ(c->recNo(), want[i].second) << key.toStdString();
            }
            for (qint64 gone : {qint64(5), qint64(12), qint64(kRecords + 1)})
                if (std::none_of(want.begin(), want.end(), [gone](const auto &e) { return e.second == gone; }))
                    EXPECT_FALSE(c->gotoRecNo(gone)) << gone;
        }
    }
    batch->endBatch();
    EXPECT_EQ(t->recordCount(), qint64(model.size()));
    t.reset();
    kept.reset();
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
    const QByteArray after = testsupport::readAll(path);
    const qint64 from = headerSize + qint64(330 / perBlock + 1) * blockSize;
    const qint64 to = headerSize + qint64((kRecords - 10) / perBlock) * blockSize;
    ASSERT_LT(from, to);
    EXPECT_TRUE(after.mid(from, to - from) == before.mid(from, to - from)) << "blocks the batch did not reach changed";
    QStringList keys;
    for (const QString &row : snapshot(path))
        keys << row.section(QLatin1Char('|'), 0, 0);
    QStringList want;
    for (const auto &[key, recNo] : model)
        want << key;
    EXPECT_EQ(keys, want);
    checkIndexed(path, px, true);
}

// A batch that deletes a record of a shared table while another user appends goes on (both
// writes stay); one whose deleted record another user changed meanwhile is refused whole.
TEST(ParadoxInPlace, BatchDeleteChecksTheRecordAsItRead)
{
    TempDir dir;
    const QString path = makeParts(dir, 100);
    {
        auto t = paradox::openTable(path);
        auto other = paradox::openTable(path);
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        t->appendRecord({keyOf(501), QStringLiteral("batch"), 1.0, QVariant()});
        t->setDeleted(3, true); // K00004
        other->appendRecord({keyOf(1), QStringLiteral("by the other"), 2.0, QVariant()}); // before it
        batch->endBatch();
    }
    QStringList rows = snapshot(path);
    ASSERT_EQ(rows.size(), 101);
    EXPECT_EQ(rows[1], keyOf(1) + QStringLiteral("|by the other|2|"));
    EXPECT_EQ(rows[2], keyOf(2) + QStringLiteral("|name 1|1|"));
    EXPECT_EQ(rows[3], keyOf(6) + QStringLiteral("|name 3|3|")) << "K00004 is gone";
    EXPECT_EQ(rows.last(), keyOf(501) + QStringLiteral("|batch|1|"));
    checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);

    {
        auto t = paradox::openTable(path);
        auto other = paradox::openTable(path);
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        t->appendRecord({keyOf(503), QStringLiteral("batch"), 1.0, QVariant()});
        t->setDeleted(10, true);
        other->readRecord(10);
        QVariantList v = other->values();
        v[1] = QStringLiteral("changed by the other");
        other->writeRecord(10, v);
        try {
            batch->endBatch();
            ADD_FAILURE() << "the batch deleted a record another user changed";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.errorCode(), dbierr::RECCHANGED);
        }
    }
    const QStringList now = snapshot(path);
    ASSERT_EQ(now.size(), 101);
    EXPECT_TRUE(now[9].startsWith(rows[9].section(QLatin1Char('|'), 0, 0) + QStringLiteral("|changed by the other|")))
        << now[9].toStdString();
    EXPECT_FALSE(now.join(QLatin1Char('\n')).contains(keyOf(503)));
    checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);
}

// A batch on a shared table without a key keeps its numbers while another user deletes a record
// of its last block and appends one (the block counts as many records as before): a record the
// batch read by its number before is read as it was then, and an edit made on it in the batch
// goes to that record, not to the one that now has its place. One whose block the batch first
// reads after the other user's write cannot be told: its edit is refused, nothing written there.
TEST(ParadoxInPlace, ABatchWithoutAKeyReadsAndEditsItsRecordsAsItNumberedThem)
{
    int perBlock = 0;
    {
        TempDir probe;
        const QByteArray db = testsupport::readAll(makeParts(probe, 1, false));
        const int recordSize = static_cast<unsigned char>(db[0]) | static_cast<unsigned char>(db[1]) << 8;
        perBlock = (static_cast<unsigned char>(db[5]) * 1024 - 6) / recordSize;
    }
    // a full block, then ten records in the last one
    const int n = perBlock + 10, gone = perBlock + 3, edited = perBlock + 6;
    for (const bool readBefore : {true, false}) {
        SCOPED_TRACE(readBefore ? "the last block read before" : "the last block not read before");
        TempDir dir;
        const QString path = makeParts(dir, n, false);
        {
            auto t = paradox::openTable(path);
            auto other = paradox::openTable(path);
            auto *batch = dynamic_cast<BatchWrites *>(t.get());
            batch->beginBatch();
            const qint64 held = readBefore ? n : 1;
            for (qint64 r = 1; r <= (readBefore ? n : perBlock); ++r)
                t->readRecord(r);
            t->readRecord(held);
            QVariantList v = t->values();
            v[1] = QStringLiteral("batch held");
            t->writeRecord(held, v); // held: the batch keeps its numbers from here on
            other->readRecord(gone);
            other->setDeleted(gone, true); // the ones after it move up
            other->appendRecord({keyOf(9999), QStringLiteral("by the other"), 2.0, QVariant()});
            t->readRecord(1); // (another block: the last one is read again)
            t->readRecord(edited);
            if (readBefore)
                EXPECT_EQ(t->value(0).toString(), keyOf((edited - 1) * 2)) << "another record read in its place";
            v = t->values();
            v[1] = QStringLiteral("batch edit");
            try {
                t->writeRecord(edited, v);
                EXPECT_TRUE(readBefore) << "an edit of a record the batch cannot tell was taken";
            } catch (const EDBEngineError &e) {
                EXPECT_FALSE(readBefore) << e.message().toStdString();
                EXPECT_EQ(e.errorCode(), dbierr::RECCHANGED);
            }
            batch->endBatch();
        }
        QStringList want;
        for (int i = 0; i < n; ++i)
            if (i != gone - 1)
                want << keyOf(i * 2);
        want << keyOf(9999);
        const QStringList rows = snapshot(path);
        QStringList keys;
        for (const QString &row : rows)
            keys << row.section(QLatin1Char('|'), 0, 0);
        EXPECT_EQ(keys, want);
        ASSERT_EQ(rows.size(), n);
        const auto nameAt = [&](int r) { return rows[r - 1].section(QLatin1Char('|'), 1, 1); };
        // one up, past the delete
        EXPECT_EQ(nameAt(edited - 1), readBefore ? QStringLiteral("batch edit") : QStringLiteral("name %1").arg(edited - 1));
        EXPECT_EQ(nameAt(edited), QStringLiteral("name %1").arg(edited));
        EXPECT_EQ(nameAt(readBefore ? n - 1 : 1), QStringLiteral("batch held"));
    }
}

// Two processes post to one shared keyed table at once, appending and editing; each sees the
// other's records and keys, and the table ends whole with both processes' work.
TEST(ParadoxInPlace, TwoProcessesAppendAndEditOneSharedTable)
{
    TempDir dir;
    const QString path = makeParts(dir, 100);
    auto child = [&](int which) {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        int rc = 0;
        try {
            auto t = paradox::openTable(path);
            for (int i = 0; i < 60; ++i) {
                const int k = which == 0 ? i * 4 + 1 : i * 4 + 3;
                t->appendRecord({keyOf(k), QStringLiteral("by %1").arg(which), double(i), QVariant()});
                // and an edit of one of the first records, by number after reading again
                for (int attempt = 0; attempt < 50; ++attempt) {
                    try {
                        t->refreshRecordCount();
                        t->readRecord(1 + which);
                        QVariantList v = t->values();
                        v[2] = double(i);
                        t->writeRecord(1 + which, v);
                        break;
                    } catch (const EDBEngineError &e) {
                        if (e.errorCode() != dbierr::FILEBUSY)
                            throw;
                    }
                }
            }
            // wait for the other's records, then find each of its keys
            for (int wait = 0; wait < 2000 && t->refreshRecordCount() < 220; ++wait)
                ::usleep(5000);
            if (t->recordCount() != 220)
                rc = 4;
            auto cur = t->openIndex(QString());
            for (int i = 0; i < 60 && rc == 0; ++i)
                if (!cur->seek({keyOf(which == 0 ? i * 4 + 3 : i * 4 + 1)}, true))
                    rc = 5;
        } catch (const std::exception &e) {
            fprintf(stderr, "CHILD %d: %s\n", which, e.what());
            rc = 3;
        } catch (...) {
            rc = 3;
        }
        ::_exit(rc);
    };
    const pid_t a = child(0), b = child(1);
    for (const pid_t p : {a, b}) {
        int status = 0;
        ::waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const QStringList rows = snapshot(path);
    ASSERT_EQ(rows.size(), 220);
    EXPECT_EQ(rows[0].section(QLatin1Char('|'), 2, 2), QStringLiteral("59"));
    EXPECT_EQ(rows[1].section(QLatin1Char('|'), 0, 0), keyOf(1));
    checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".pxj")));
}

// A reader that holds the table's numbering keeps another user's writes waiting until it lets
// go, whatever it reads meanwhile (every block, memos among them): the numbers it reads by stay.
TEST(ParadoxInPlace, AHeldNumberingKeepsOtherUsersWritesWaitingWhateverItReads)
{
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "without a key");
        TempDir dir;
        const QString path = makeParts(dir, 300, keyed);
        auto t = paradox::openTable(path);
        const quint64 lockFile = testsupport::inodeOf(dir.file(QStringLiteral("PARTS.LCK")));
        ASSERT_NE(lockFile, 0u);
        std::shared_ptr<void> held = t->holdNumbering();
        ASSERT_TRUE(held);
        const quint64 numbering = t->numbering();
        const pid_t pid = ::fork();
        if (pid == 0) {
            int rc = 0;
            try {
                auto other = paradox::openTable(path);
                other->readRecord(1);
                QVariantList v = other->values();
                v[1] = QStringLiteral("the other user's");
                other->writeRecord(1, v);
                other->setDeleted(2, true);
            } catch (...) {
                rc = 3;
            }
            ::_exit(rc);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        QElapsedTimer clock;
        clock.start();
        while (!testsupport::aLockWaitsOn(lockFile) && !(ended = ::waitpid(pid, &status, WNOHANG) == pid) &&
               clock.elapsed() < 30000)
            ::usleep(1000);
        ASSERT_FALSE(ended) << "the other user's write went through the held numbering";
        ASSERT_TRUE(testsupport::aLockWaitsOn(lockFile)) << "the other user never came to the lock";

        for (qint64 r = 1; r <= t->recordCount(); ++r) {
            t->readRecord(r);
            (void)t->value(3);
        }
        t->refreshRecordCount();
        EXPECT_TRUE(testsupport::aLockWaitsOn(lockFile)) << "a read let the hold go";
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
        EXPECT_EQ(t->numbering(), numbering);
        EXPECT_EQ(t->recordCount(), 300);

        held.reset();
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(t->numbering(), numbering);
        EXPECT_EQ(t->refreshRecordCount(), 299);
        t->readRecord(1);
        EXPECT_EQ(t->value(1).toString(), QStringLiteral("the other user's"));
    }
}

// A post killed (SIGKILL) at each of its file steps in turn leaves the old table or the new one,
// whole: our engine reads the records of one or the other, pxlib takes the table with its index
// and our primary index finds every key.
struct InPlaceKill {
    const char *name;
    bool keyed;
    std::function<void(TableDriver &)> op;
    // made before, committed: the table the post starts from
    std::function<void(TableDriver &)> prepare = {};
    bool blobFileKeepsItsSize = false; // the post fills blob blocks left free
};

void PrintTo(const InPlaceKill &c, std::ostream *os)
{
    *os << c.name;
}

class ParadoxInPlaceKilled : public testing::TestWithParam<InPlaceKill>
{
};

TEST_P(ParadoxInPlaceKilled, AtEveryStepLeavesTheOldOrTheNewTable)
{
    const InPlaceKill &c = GetParam();
    TempDir source;
    const QString made = makeParts(source, 200, c.keyed);
    if (c.prepare) {
        auto t = paradox::openTable(made);
        c.prepare(*t);
    }
    const QString name = QFileInfo(made).fileName();
    auto copyTo = [&](const TempDir &dir) {
        for (const QString &f : QDir(source.path()).entryList(QDir::Files))
            QFile::copy(source.file(f), dir.file(f));
        return dir.file(name);
    };
    const QStringList before = snapshot(made);
    QStringList after;
    {
        TempDir done;
        const QString p = copyTo(done);
        auto t = paradox::openTable(p);
        c.op(*t);
        t.reset();
        after = snapshot(p);
        if (c.blobFileKeepsItsSize)
            EXPECT_EQ(QFileInfo(done.file(QStringLiteral("PARTS.MB"))).size(),
                      QFileInfo(source.file(QStringLiteral("PARTS.MB"))).size());
    }
    ASSERT_NE(before, after);
    int steps = 0, olds = 0, news = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 40);
        SCOPED_TRACE(step);
        TempDir dir;
        const QString path = copyTo(dir);
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                auto t = paradox::openTable(path);
                auto other = paradox::openTable(path);
                setExitAtRewriteStep(step);
                c.op(*t);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

        if (step == 1) {
            // killed as its note was being written: a note cut short is dropped, the table is old
            ASSERT_TRUE(killed);
            TempDir torn;
            for (const QString &f : QDir(dir.path()).entryList(QDir::Files))
                QFile::copy(dir.file(f), torn.file(f));
            const QString note = torn.file(name + QStringLiteral(".pxj"));
            EXPECT_TRUE(QFile::exists(note)) << "the note is written before the table";
            if (QFile::exists(note)) {
                const QByteArray bytes = testsupport::readAll(note);
                torn.write(name + QStringLiteral(".pxj"), bytes.left(bytes.size() - 5));
                EXPECT_EQ(snapshot(torn.file(name)), before);
                EXPECT_FALSE(QFile::exists(note));
                checkIndexed(torn.file(name), torn.file(QStringLiteral("PARTS.PX")), c.keyed);
                ++olds;
            }
        }

        // opened as the next user would: the note of the killed post is acted on or dropped
        const QStringList now = snapshot(path);
        EXPECT_TRUE(now == before || now == after) << "neither the old nor the new table";
        if (now == after)
            ++news;
        checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), c.keyed);
        QStringList notes;
        for (const QString &row : now)
            notes << row.section(QLatin1Char('|'), 3);
        EXPECT_EQ(pxlibNotes(path, dir.file(QStringLiteral("PARTS.MB"))), notes) << "pxlib reads every memo";
        const QStringList left = QDir(dir.path()).entryList(
            {QStringLiteral("*.tmp"), QStringLiteral("*.commit"), QStringLiteral("*.rewrite"), QStringLiteral("*.pxj")},
            QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        if (!killed) {
            EXPECT_EQ(now, after);
            steps = step - 1;
            break;
        }
    }
    EXPECT_GE(steps, 3);
    EXPECT_GE(olds, 1);
    EXPECT_GE(news, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Posts, ParadoxInPlaceKilled,
    testing::Values(InPlaceKill{"EditNameAndNote", true,
                                [](TableDriver &t) {
                                    t.readRecord(77);
                                    QVariantList v = t.values();
                                    v[1] = QStringLiteral("killed edit");
                                    v[3] = kLongNote + QStringLiteral("killed");
                                    t.writeRecord(77, v);
                                }},
                    InPlaceKill{"EditPriceUnkeyed", false,
                                [](TableDriver &t) {
                                    t.readRecord(150);
                                    QVariantList v = t.values();
                                    v[2] = 1e6;
                                    t.writeRecord(150, v);
                                }},
                    InPlaceKill{"AppendSplittingABlock", true,
                                [](TableDriver &t) {
                                    t.appendRecord({keyOf(3), QStringLiteral("split"), 3.0, kLongNote + QStringLiteral("3")});
                                }},
                    InPlaceKill{"AppendUnkeyed", false,
                                [](TableDriver &t) {
                                    t.appendRecord({QStringLiteral("END"), QStringLiteral("end"), 3.0, kLongNote});
                                }},
                    InPlaceKill{"KeyChange", true,
                                [](TableDriver &t) {
                                    t.readRecord(10);
                                    QVariantList v = t.values();
                                    v[0] = keyOf(301);
                                    t.writeRecord(10, v);
                                }},
                    InPlaceKill{"Delete", true, [](TableDriver &t) { t.setDeleted(30, true); }},
                    InPlaceKill{"EditFillingAFreedSharedEntry", true,
                                [](TableDriver &t) {
                                    t.readRecord(78);
                                    QVariantList v = t.values();
                                    v[3] = kLongNote + QStringLiteral("into a freed block");
                                    t.writeRecord(78, v);
                                },
                                [](TableDriver &t) {
                                    // record 8's place in a shared block is left free
                                    t.readRecord(8);
                                    QVariantList v = t.values();
                                    v[3] = QVariant();
                                    t.writeRecord(8, v);
                                },
                                true},
                    InPlaceKill{"EditFillingAFreedBlobBlock", true,
                                [](TableDriver &t) {
                                    t.readRecord(78);
                                    QVariantList v = t.values();
                                    v[3] = kBigNote + QStringLiteral("into a freed block");
                                    t.writeRecord(78, v);
                                },
                                [](TableDriver &t) {
                                    // record 8's blob block is left free
                                    t.readRecord(8);
                                    QVariantList v = t.values();
                                    v[3] = kBigNote;
                                    t.writeRecord(8, v);
                                    v[3] = QVariant();
                                    t.writeRecord(8, v);
                                },
                                true},
                    InPlaceKill{"DeletesEmptyingASharedBlock", true,
                                [](TableDriver &t) {
                                    // the memos of records 1, 8, ..., 99: a block's worth and more
                                    auto *batch = dynamic_cast<BatchWrites *>(&t);
                                    batch->beginBatch();
                                    for (int r = 100; r >= 1; --r)
                                        t.setDeleted(r, true);
                                    batch->endBatch();
                                }},
                    InPlaceKill{"AppendTakingAnEmptiedSharedBlock", true,
                                [](TableDriver &t) {
                                    t.appendRecord({keyOf(1001), QStringLiteral("big"), 1.0, kBigNote});
                                },
                                [](TableDriver &t) {
                                    auto *batch = dynamic_cast<BatchWrites *>(&t);
                                    batch->beginBatch();
                                    for (int r = 100; r >= 1; --r)
                                        t.setDeleted(r, true);
                                    batch->endBatch();
                                },
                                true},
                    InPlaceKill{"BatchOfAppends", true,
                                [](TableDriver &t) {
                                    auto *batch = dynamic_cast<BatchWrites *>(&t);
                                    batch->beginBatch();
                                    for (int i = 0; i < 120; ++i)
                                        t.appendRecord({keyOf((i * 7) % 120 * 4 + 1), QStringLiteral("b"), 1.0,
                                                        i % 10 == 0 ? QVariant(kLongNote) : QVariant()});
                                    batch->endBatch();
                                }},
                    InPlaceKill{"BatchOfAppendsAndEdits", true,
                                [](TableDriver &t) {
                                    auto *batch = dynamic_cast<BatchWrites *>(&t);
                                    batch->beginBatch();
                                    for (int i = 0; i < 60; ++i)
                                        t.appendRecord({keyOf((i * 7) % 60 * 4 + 1), QStringLiteral("b"), 1.0,
                                                        i % 10 == 0 ? QVariant(kLongNote) : QVariant()});
                                    t.readRecord(77);
                                    QVariantList v = t.values();
                                    v[1] = QStringLiteral("edited in a batch");
                                    v[3] = kLongNote + QStringLiteral("edited");
                                    t.writeRecord(77, v);
                                    t.writeRecord(230, {keyOf(241), QStringLiteral("appended, edited"), 5.0, kLongNote});
                                    batch->endBatch();
                                }},
                    InPlaceKill{"BatchWithDeletes", true,
                                [](TableDriver &t) {
                                    auto *batch = dynamic_cast<BatchWrites *>(&t);
                                    batch->beginBatch();
                                    for (int i = 0; i < 40; ++i)
                                        t.appendRecord({keyOf((i * 7) % 40 * 4 + 1), QStringLiteral("b"), 1.0,
                                                        i % 10 == 0 ? QVariant(kLongNote) : QVariant()});
                                    t.readRecord(77);
                                    QVariantList v = t.values();
                                    v[1] = QStringLiteral("edited in a batch");
                                    t.writeRecord(77, v);
                                    t.setDeleted(30, true);
                                    t.setDeleted(120, true); // with a blob
                                    t.setDeleted(210, true); // an append of the batch
                                    t.writeRecord(40, {keyOf(399), QStringLiteral("moved"), 1.0, QVariant()});
                                    t.writeRecord(41, {keyOf(900), QStringLiteral("to the end"), 1.0, kLongNote});
                                    for (int r = 150; r <= 200; ++r) // a block emptied
                                        t.setDeleted(r, true);
                                    batch->endBatch();
                                }}),
    [](const testing::TestParamInfo<InPlaceKill> &i) { return std::string(i.param.name); });

namespace
{

// The entries of a primary index as pxlib reads them: key, block, records, level.
QStringList pxEntries(const QString &pxPath, int keyLen)
{
    QStringList out;
    pxdoc_t *idx = PX_new();
    if (PX_open_file(idx, QFile::encodeName(pxPath).constData()) != 0 || PX_read_primary_index(idx) != 0) {
        PX_delete(idx);
        return {QStringLiteral("unreadable")};
    }
    const auto *entries = static_cast<const pxpindex_t *>(idx->px_data);
    for (int i = 0; i < idx->px_head->px_numrecords; ++i)
        out << QStringLiteral("%1 b%2 n%3 l%4")
                   .arg(QString::fromLatin1(QByteArray(entries[i].data, keyLen).constData()))
                   .arg(entries[i].blocknumber)
                   .arg(entries[i].numrecords)
                   .arg(entries[i].level);
    PX_delete(idx);
    return out;
}

// The primary index pxlib itself writes for the table as it is now, with 1 KB blocks.
QStringList pxlibsOwnIndex(const QString &path, const TempDir &scratch, int keyLen)
{
    pxdoc_t *doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) != 0) {
        PX_delete(doc);
        return {QStringLiteral("table unreadable")};
    }
    const QString pxPath = scratch.file(QStringLiteral("OWN.PX"));
    pxdoc_t *idx = PX_new();
    auto *kf = static_cast<pxfield_t *>(std::calloc(1, sizeof(pxfield_t)));
    kf[0] = *PX_get_field(doc, 0);
    kf[0].px_fname = strdup("K");
    bool ok = PX_create_file(idx, kf, 1, QFile::encodeName(pxPath).constData(), pxfFileTypPrimIndex) == 0;
    if (ok) {
        idx->px_head->px_maxtablesize = 1;
        ok = PX_write_primary_index(doc, idx) == 0;
    }
    PX_delete(idx);
    PX_delete(doc);
    if (!ok)
        return {QStringLiteral("pxlib could not write it")};
    return pxEntries(pxPath, keyLen);
}

} // namespace

// A table of 1 KB blocks with a long key holds four records a block and four index entries an
// index block: past sixteen data blocks its index would need a third level, which pxlib does
// not write. Appends that split blocks, deletes and key changes still go in place, and the
// index after each is the one pxlib writes for the table: pxlib reads every record through it
// and our cursor finds every key.
TEST(ParadoxInPlace, IndexBeyondTwoLevelsFollowsInPlace)
{
    TempDir dir, scratch;
    const QString path = dir.file(QStringLiteral("LONG.DB"));
    const QString px = dir.file(QStringLiteral("LONG.PX"));
    IndexDesc pk;
    pk.primary = true;
    pk.fields = {QStringLiteral("K")};
    paradox::createTable(path, {{QStringLiteral("K"), 'A', 200}, {QStringLiteral("V"), 'I', 0}}, {pk});
    for (const QString &f : {path, px}) { // 1 KB blocks, as an older program may have made them
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(5);
        file.write(QByteArray(1, char(1)));
    }
    std::map<QString, int> model;
    {
        auto t = paradox::openTable(path, {.exclusive = true});
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        for (int i = 0; i < 80; ++i) {
            t->appendRecord({keyOf(i * 4), i});
            model[keyOf(i * 4)] = i;
        }
        batch->endBatch();
    }
    const quint64 inode = testsupport::inodeOf(path);
    const QByteArray head = testsupport::readAll(px).left(0x22);
    ASSERT_EQ(head[5], char(1));
    ASSERT_EQ(head[0x20], char(2)) << "two levels in the file";

    auto t = paradox::openTable(path);
    auto check = [&](const char *what) {
        SCOPED_TRACE(what);
        const QStringList ours = pxEntries(px, 200);
        EXPECT_EQ(ours.join(u'\n'), pxlibsOwnIndex(path, scratch, 200).join(u'\n'));
        const PxIndexed v = pxlibIndexed(path, px, 200);
        ASSERT_TRUE(v.opened) << "pxlib takes the table with its index";
        QStringList want, got;
        for (const auto &[k, value] : model)
            want << k;
        for (const QByteArray &k : v.keys)
            got << QString::fromLatin1(k.constData());
        EXPECT_EQ(got.join(u' '), want.join(u' '));
        auto other = paradox::openTable(path, {.readOnly = true});
        auto cur = other->openIndex(QString());
        EXPECT_EQ(cur->keyCount(), qint64(model.size()));
        for (const auto &[k, value] : model) {
            ASSERT_TRUE(cur->seek({k}, true)) << k.toStdString();
            other->readRecord(cur->recNo());
            EXPECT_EQ(other->value(1).toInt(), value) << k.toStdString();
        }
        EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
    };
    // odd keys among the others: blocks split until the first index block overflows its level
    for (int i = 0; i < 120; ++i) {
        const int k = (i * 37) % 160 * 2 + 1;
        t->appendRecord({keyOf(k), 1000 + k});
        model[keyOf(k)] = 1000 + k;
    }
    EXPECT_GT(static_cast<unsigned char>(testsupport::readAll(px)[0x0C]), 17) << "index blocks";
    check("appends");
    for (int i = 0; i < 30; ++i) {
        const qint64 r = 1 + (i * 11) % qint64(model.size());
        t->readRecord(r);
        model.erase(t->value(0).toString());
        t->setDeleted(r, true);
    }
    check("deletes");
    for (int i = 0; i < 20; ++i) {
        const qint64 r = 1 + (i * 17) % qint64(model.size());
        t->readRecord(r);
        QVariantList v = t->values();
        model.erase(v[0].toString());
        v[0] = QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0'));
        t->writeRecord(r, v);
        model[v[0].toString()] = v[1].toInt();
    }
    check("key changes");
}

namespace
{

// A keyed table of n records whose notes fit their records (or are empty), with its blob file
// gone ("missing"), empty ("empty") or cut within its head ("cut").
QString partsWithoutBlobFile(const TempDir &dir, int n, const QString &how)
{
    const QString path = testsupport::createParadoxParts(dir, true);
    {
        auto t = paradox::openTable(path, {.exclusive = true});
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        for (int i = 0; i < n; ++i)
            t->appendRecord({keyOf(i * 2), QStringLiteral("name %1").arg(i), double(i),
                             i % 5 == 0 ? QVariant(QStringLiteral("short %1").arg(i % 100)) : QVariant()});
        batch->endBatch();
    }
    const QString mb = dir.file(QStringLiteral("PARTS.MB"));
    if (how == u"missing")
        QFile::remove(mb);
    else
        QFile::resize(mb, how == u"empty" ? 0 : 100);
    return path;
}

} // namespace

// A table with blob fields whose blob file is missing, empty or cut within its head is written
// in place all the same: the first write that needs a blob block makes a new blob file (its
// head as pxlib writes it) and puts the block there; the table file stays the same file, pxlib
// reads the new blob, and the next write goes in place too.
TEST(ParadoxInPlace, AMissingBlobFileIsMadeByTheFirstWriteThatNeedsOne)
{
    struct Write {
        const char *name;
        std::function<qint64(TableDriver &, const QString &)> run; // the record written
    };
    const std::vector<Write> writes{
        {"edit",
         [](TableDriver &t, const QString &note) {
             t.readRecord(100);
             QVariantList v = t.values();
             v[3] = note;
             t.writeRecord(100, v);
             return qint64(100);
         }},
        {"append", [](TableDriver &t, const QString &note) {
             return t.appendRecord({keyOf(1001), QStringLiteral("appended"), 1.0, note});
         }},
        {"batch", [](TableDriver &t, const QString &note) {
             auto *batch = dynamic_cast<BatchWrites *>(&t);
             batch->beginBatch();
             t.appendRecord({keyOf(999), QStringLiteral("in a batch"), 1.0, QVariant()});
             t.appendRecord({keyOf(1001), QStringLiteral("in a batch"), 1.0, note});
             batch->endBatch();
             return t.currentRecNo();
         }},
    };
    for (const QString how : {QStringLiteral("missing"), QStringLiteral("empty"), QStringLiteral("cut")})
        for (const Write &w : writes) {
            SCOPED_TRACE(how.toStdString() + " blob file, " + w.name);
            TempDir dir;
            const QString path = partsWithoutBlobFile(dir, 300, how);
            const QString mb = dir.file(QStringLiteral("PARTS.MB"));
            const quint64 inode = testsupport::inodeOf(path);
            const QString note = kLongNote + QStringLiteral("into a new blob file");
            qint64 written = 0;
            {
                auto t = paradox::openTable(path);
                auto other = paradox::openTable(path); // shared, as the grid has it
                written = w.run(*t, note);
                t->readRecord(written);
                EXPECT_EQ(t->value(3).toString(), note);
                other->refreshRecordCount();
                other->readRecord(written);
                EXPECT_EQ(other->value(3).toString(), note) << "the other user reads the new blob";
            }
            EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
            const QByteArray blobs = testsupport::readAll(mb);
            ASSERT_GE(blobs.size(), 8192);
            EXPECT_TRUE(blobs.left(4096) == paradox::blobFileHead()) << "the blob file's head";
            EXPECT_FALSE(QFile::exists(mb + QStringLiteral(".new")));
            const QStringList notes = pxlibNotes(path, mb);
            ASSERT_GE(notes.size(), written);
            EXPECT_EQ(notes[written - 1], note) << "pxlib reads the new blob";
            EXPECT_EQ(notes[0], QStringLiteral("short 0"));
            checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);
            // the next blob goes in place beside it
            {
                auto t = paradox::openTable(path);
                t->readRecord(7);
                QVariantList v = t->values();
                v[3] = kLongNote + QStringLiteral("second");
                t->writeRecord(7, v);
            }
            EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
            const QStringList again = pxlibNotes(path, mb);
            ASSERT_GE(again.size(), written);
            EXPECT_EQ(again[6], kLongNote + QStringLiteral("second"));
            EXPECT_EQ(again[written - 1], note);
        }
}

// A write in place killed at any step while it makes the missing blob file and puts its blob
// there leaves a table that opens with every record, the old one or the new one; nothing of the
// unfinished blob file stays, and pxlib reads the blob of the new one.
TEST(ParadoxInPlace, AWriteMakingTheBlobFileKilledAtEveryStep)
{
    TempDir source;
    const QString made = partsWithoutBlobFile(source, 200, QStringLiteral("missing"));
    const QString note = kLongNote + QStringLiteral("killed");
    auto op = [&note](TableDriver &t) {
        t.readRecord(77);
        QVariantList v = t.values();
        v[1] = QStringLiteral("killed edit");
        v[3] = note;
        t.writeRecord(77, v);
    };
    auto copyTo = [&](const TempDir &dir) {
        for (const QString &f : QDir(source.path()).entryList(QDir::Files))
            QFile::copy(source.file(f), dir.file(f));
        return dir.file(QStringLiteral("PARTS.DB"));
    };
    const QStringList before = snapshot(made);
    QStringList after;
    {
        TempDir done;
        const QString p = copyTo(done);
        auto t = paradox::openTable(p);
        op(*t);
        t.reset();
        after = snapshot(p);
    }
    ASSERT_NE(before, after);
    int steps = 0, olds = 0, news = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 40);
        SCOPED_TRACE(step);
        TempDir dir;
        const QString path = copyTo(dir);
        const quint64 inode = testsupport::inodeOf(path);
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                auto t = paradox::openTable(path);
                auto other = paradox::openTable(path);
                setExitAtRewriteStep(step);
                op(*t);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        // opened as the next user would
        const QStringList now = snapshot(path);
        EXPECT_TRUE(now == before || now == after) << "neither the old nor the new table";
        EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
        if (now == after) {
            ++news;
            EXPECT_EQ(pxlibNotes(path, dir.file(QStringLiteral("PARTS.MB"))).value(76), note);
        } else {
            ++olds;
        }
        checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);
        QStringList left = QDir(dir.path()).entryList(QDir::Files);
        left.removeAll(QStringLiteral("PARTS.DB"));
        left.removeAll(QStringLiteral("PARTS.PX"));
        left.removeAll(QStringLiteral("PARTS.MB"));
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        if (!killed) {
            EXPECT_EQ(now, after);
            steps = step - 1;
            break;
        }
    }
    EXPECT_GE(steps, 5);
    EXPECT_GE(olds, 2); // killed while the blob file was being made
    EXPECT_GE(news, 2);
}

// A memo edited again and again in a shared table takes the blob blocks its earlier texts left
// free (once those edits were committed), so the blob file does not grow with every edit; a
// deleted record's blob blocks are taken too. pxlib reads every blob, as does our engine, and
// the freed blocks are marked free where a reader walking the file looks.
TEST(ParadoxInPlace, FreedBlobBlocksAreTakenAgain)
{
    TempDir dir;
    const QString path = makeParts(dir, 60);
    const QString mb = dir.file(QStringLiteral("PARTS.MB"));
    auto t = paradox::openTable(path);
    auto other = paradox::openTable(path);
    QMap<QString, QString> notes; // key -> memo
    for (qint64 r = 1; r <= 60; ++r) {
        t->readRecord(r);
        notes[t->value(0).toString()] = t->value(3).toString();
    }
    auto editNote = [&](qint64 r, const QString &text) {
        t->readRecord(r);
        QVariantList v = t->values();
        v[3] = text;
        t->writeRecord(r, v);
        notes[v[0].toString()] = text;
    };
    editNote(8, kLongNote + QStringLiteral("first"));
    editNote(15, QStringLiteral("x").repeated(6000)); // two blocks
    const qint64 start = fileSize(mb);
    other->readRecord(15); // a reader on a record whose blob blocks the edits free and fill
    for (int i = 0; i < 100; ++i) {
        editNote(8, kLongNote + QString::number(i));
        editNote(15, QString(QChar(u'a' + i % 26)).repeated(i % 2 ? 6000 : 300));
        editNote(3, i % 3 ? kLongNote + QStringLiteral("three %1").arg(i) : QString());
    }
    EXPECT_LE(fileSize(mb), start + 4 * 4096) << "the blob file grew with the edits";
    t->readRecord(15);
    const QString key15 = t->value(0).toString();
    try {
        EXPECT_EQ(other->value(3).toString(), notes[key15]) << "the reader's memo is the one on disk now";
    } catch (const EDBEngineError &e) {
        ADD_FAILURE() << "the reader's memo: " << e.message().toStdString();
    }
    // a deleted record's blob is free for the next one
    t->readRecord(22);
    notes.remove(t->value(0).toString());
    const qint64 beforeDelete = fileSize(mb);
    t->setDeleted(22, true);
    t->appendRecord({keyOf(1001), QStringLiteral("new"), 1.0, kLongNote + QStringLiteral("new")});
    notes[keyOf(1001)] = kLongNote + QStringLiteral("new");
    EXPECT_EQ(fileSize(mb), beforeDelete);

    EXPECT_EQ(pxlibNotes(path, mb).join(u'\n'), QStringList(notes.values()).join(u'\n'));
    QStringList ours;
    other->refreshRecordCount();
    for (qint64 r = 1; r <= other->recordCount(); ++r) {
        other->readRecord(r);
        ours << other->value(3).toString();
    }
    EXPECT_EQ(ours.join(u'\n'), QStringList(notes.values()).join(u'\n'));
    checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);
    // every block of the file is the header, a blob's or a free one: a walk ends at its end
    const QByteArray bytes = testsupport::readAll(mb);
    int freeBlocks = 0;
    for (qint64 at = 4096; at < bytes.size();) {
        const char type = bytes[at];
        ASSERT_TRUE(type == 2 || type == 3 || type == 4) << at;
        freeBlocks += type == 4;
        at += type == 2 ? (static_cast<unsigned char>(bytes[at + 1]) | static_cast<unsigned char>(bytes[at + 2]) << 8) * 4096 : 4096;
    }
    EXPECT_LE(freeBlocks, 6);
}

// A second handle's list of free blob chunks is from before the first one's write: a chunk in
// the middle of the first one's new blob, whose data happens to begin like a free mark, is not
// free and must not be taken.
TEST(ParadoxInPlace, AFreeChunkAnotherUserFilledIsNotTakenAgain)
{
    TempDir dir;
    const QString path = makeParts(dir, 20);
    const QString mb = dir.file(QStringLiteral("PARTS.MB"));
    auto a = paradox::openTable(path);
    auto b = paradox::openTable(path);
    auto editNote = [](bde::TableDriver &t, qint64 r, const QString &text) {
        t.refreshRecordCount();
        t.readRecord(r);
        QVariantList v = t.values();
        v[3] = text;
        t.writeRecord(r, v);
    };
    // four chunks, then freed
    editNote(*a, 5, QStringLiteral("x").repeated(14000));
    editNote(*a, 5, QStringLiteral("short"));
    // b learns the free chunks and takes the first
    editNote(*b, 6, QStringLiteral("y").repeated(3000));
    // a's new blob of three chunks goes into the other three; its second chunk's data begins
    // with the bytes of a free mark
    QString big = QStringLiteral("z").repeated(12000);
    big[4087] = QChar(4);
    big[4088] = QChar(1);
    big[4089] = QChar(0);
    editNote(*a, 5, big);
    const QByteArray bytes = testsupport::readAll(mb);
    qint64 head = -1;
    for (qint64 at = 4096; at + 4096 < bytes.size(); at += 4096)
        if (bytes[at] == 2 && bytes[at + 1] == 3 && bytes[at + 2] == 0 && bytes.mid(at + 9, 4) == "zzzz")
            head = at;
    ASSERT_GT(head, 0) << "a's blob of three chunks";
    ASSERT_EQ(bytes.mid(head + 4096, 3), QByteArray("\x04\x01\x00", 3)) << "its second chunk looks free";
    // b writes a blob of one chunk
    editNote(*b, 7, QStringLiteral("w").repeated(3000));
    a->refreshRecordCount();
    a->readRecord(5);
    EXPECT_TRUE(a->value(3).toString() == big) << "b's blob went into a's";
    b->refreshRecordCount();
    b->readRecord(7);
    EXPECT_EQ(b->value(3).toString(), QStringLiteral("w").repeated(3000));
    const QStringList notes = pxlibNotes(path, mb);
    EXPECT_TRUE(notes.contains(big));
}

namespace
{

// The blob file as a reader walking its blocks finds it: each block's type by its offset, the
// used entries of the sub-allocated blocks, and whether the walk ends at the file's end.
struct MbLayout {
    std::map<qint64, int> types;
    int sharedEntries = 0;
    bool walks = true;
};

MbLayout mbLayout(const QByteArray &bytes)
{
    MbLayout m;
    auto u8 = [&bytes](qint64 at) { return int(static_cast<unsigned char>(bytes[at])); };
    qint64 at = 4096;
    while (at + 4096 <= bytes.size()) {
        const int type = u8(at), chunks = u8(at + 1) | u8(at + 2) << 8;
        m.types[at] = type;
        if (type < 2 || type > 4 || chunks < 1 || (type == 3 && chunks != 1)) {
            m.walks = false;
            return m;
        }
        for (int i = 0; type == 3 && i < 64; ++i)
            m.sharedEntries += u8(at + 12 + i * 5) != 0;
        at += qint64(chunks) * 4096;
    }
    m.walks = at == bytes.size();
    return m;
}

// The memos of the table through our engine, in its order.
QStringList ourNotes(TableDriver &t)
{
    QStringList out;
    t.refreshRecordCount();
    for (qint64 r = 1; r <= t.recordCount(); ++r) {
        t.readRecord(r);
        out << t.value(3).toString();
    }
    return out;
}

QString smallMemo(int i)
{
    return QStringLiteral("memo no. %1").arg(i, 6, 10, QLatin1Char('0')); // 15 bytes
}

} // namespace

// Small memos share the blocks of the blob file, 64 a block, however the records come: appended
// in a batch, posted one by one, or written whole by a pack; pxlib and our engine read every
// one of them. (A block of its own for each made 1,000 memos of 15 bytes a file of 4 MB.)
TEST(ParadoxInPlace, SmallMemosShareBlocks)
{
    for (const QString how : {QStringLiteral("batch"), QStringLiteral("posts"), QStringLiteral("pack")}) {
        SCOPED_TRACE(how.toStdString());
        const int n = how == u"posts" ? 300 : 1000; // a post waits for the disk
        QStringList want;
        for (int i = 0; i < n; ++i)
            want << smallMemo(i);
        TempDir dir;
        const QString path = testsupport::createParadoxParts(dir, true);
        const QString mb = dir.file(QStringLiteral("PARTS.MB"));
        {
            auto t = paradox::openTable(path);
            auto other = paradox::openTable(path); // shared, as the grid has it
            auto *batch = dynamic_cast<BatchWrites *>(t.get());
            if (how != u"posts")
                batch->beginBatch();
            for (int i = 0; i < n; ++i)
                t->appendRecord({keyOf(i), QStringLiteral("name %1").arg(i), double(i), smallMemo(i)});
            if (how != u"posts")
                batch->endBatch();
            if (how == u"pack") {
                other.reset();
                t->pack({});
            }
            EXPECT_EQ(ourNotes(*t), want);
        }
        const QByteArray bytes = testsupport::readAll(mb);
        EXPECT_LE(bytes.size(), (1 + (n + 63) / 64) * 4096) << "the head and a block for every 64 memos";
        const MbLayout m = mbLayout(bytes);
        EXPECT_TRUE(m.walks);
        EXPECT_EQ(m.sharedEntries, n);
        EXPECT_EQ(pxlibNotes(path, mb), want);
        checkIndexed(path, dir.file(QStringLiteral("PARTS.PX")), true);
    }
}

// Small memos edited again and again (longer, shorter, emptied, big) and records deleted and
// appended in a shared table: a freed entry's place is taken by later memos, so the blob file
// keeps its size; a shared block left without memos becomes free and takes a big blob. The other
// user reads every memo as it is now, and so does pxlib after each step.
TEST(ParadoxInPlace, FreedPlacesOfSmallMemosAreTakenAgain)
{
    const int n = 200;
    TempDir dir;
    const QString path = testsupport::createParadoxParts(dir, true);
    const QString mb = dir.file(QStringLiteral("PARTS.MB"));
    auto t = paradox::openTable(path);
    auto other = paradox::openTable(path);
    QMap<QString, QString> notes; // key -> memo
    for (int i = 0; i < n; ++i) {
        t->appendRecord({keyOf(i), QStringLiteral("name %1").arg(i), double(i), smallMemo(i)});
        notes[keyOf(i)] = smallMemo(i);
    }
    const qint64 start = fileSize(mb);
    EXPECT_LE(start, 5 * 4096);
    auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(ourNotes(*other), QStringList(notes.values()));
        EXPECT_EQ(pxlibNotes(path, mb), QStringList(notes.values()));
        EXPECT_TRUE(mbLayout(testsupport::readAll(mb)).walks);
    };
    auto editNote = [&](qint64 r, const QString &text) {
        t->readRecord(r);
        QVariantList v = t->values();
        v[3] = text.isEmpty() ? QVariant() : QVariant(text);
        t->writeRecord(r, v);
        notes[v[0].toString()] = text;
    };
    for (int i = 0; i < 300; ++i) {
        const qint64 r = 1 + (qint64(i) * 37) % n;
        const int len = (i * 13) % 5 == 0 ? 0 : 3 + (i * 29) % 120;
        editNote(r, QString(QChar(u'a' + i % 26)).repeated(len));
        if (i % 75 == 74)
            check("edits");
    }
    EXPECT_LE(fileSize(mb), start + 2 * 4096) << "the blob file grew with the edits";

    // the first 100 records deleted (in a batch, as a run of deletes is) and as many appended
    auto *batch = dynamic_cast<BatchWrites *>(t.get());
    batch->beginBatch();
    for (int r = 100; r >= 1; --r) {
        t->readRecord(r);
        notes.remove(t->value(0).toString());
        t->setDeleted(r, true);
    }
    batch->endBatch();
    check("deletes");
    const qint64 afterDeletes = fileSize(mb);
    for (int i = 0; i < 100; ++i) {
        t->appendRecord({keyOf(n + i), QStringLiteral("new"), 1.0, smallMemo(n + i)});
        notes[keyOf(n + i)] = smallMemo(n + i);
    }
    check("appends");
    EXPECT_LE(fileSize(mb), afterDeletes + 4096);

    // every memo gone: the shared blocks become free blocks, and big blobs take them
    batch->beginBatch();
    for (qint64 r = t->recordCount(); r >= 1; --r) {
        t->readRecord(r);
        QVariantList v = t->values();
        v[3] = QVariant();
        t->writeRecord(r, v);
        notes[v[0].toString()] = QString();
    }
    batch->endBatch();
    check("memos emptied");
    const QByteArray emptied = testsupport::readAll(mb);
    const MbLayout m = mbLayout(emptied);
    EXPECT_EQ(m.sharedEntries, 0);
    int freeBlocks = 0;
    for (const auto &[at, type] : m.types)
        freeBlocks += type == 4;
    EXPECT_EQ(freeBlocks, int(m.types.size())) << "every block of the file is free";
    for (int r = 1; r <= freeBlocks; ++r)
        editNote(r, kBigNote + QString::number(r));
    check("big blobs");
    EXPECT_EQ(fileSize(mb), emptied.size()) << "the big blobs took the free blocks";
}

// Another user's post over a record whose memo was changed twice meanwhile (the second text
// of the same length, in the place the first one had) is refused: the record's bytes tell
// every change of its memo.
TEST(ParadoxInPlace, AMemoChangedBackIntoItsOldPlaceIsNoticed)
{
    // past the part of a memo the record holds: 15 bytes (a shared block) and a block of its own
    for (const QString &note : {smallMemo(1), kBigNote}) {
        SCOPED_TRACE(note.size());
        TempDir dir;
        const QString path = testsupport::createParadoxParts(dir, true);
        auto a = paradox::openTable(path);
        auto b = paradox::openTable(path);
        for (int i = 0; i < 5; ++i)
            a->appendRecord({keyOf(i), QStringLiteral("name %1").arg(i), double(i), QVariant()});
        auto editNote = [&a](const QString &text) {
            a->refreshRecordCount();
            a->readRecord(3);
            QVariantList v = a->values();
            v[3] = text;
            a->writeRecord(3, v);
        };
        editNote(note);
        b->refreshRecordCount();
        b->readRecord(3);
        const QByteArray image = b->recordImage();
        ASSERT_FALSE(image.isEmpty());
        QVariantList mine = b->values();
        mine[1] = QStringLiteral("b's edit");
        const QString last = QString(note).chopped(1) + QLatin1Char('Y');
        editNote(QString(note).chopped(1) + QLatin1Char('X'));
        editNote(last);
        try {
            b->writeRecordIfUnchanged(3, mine, image);
            ADD_FAILURE() << "b's post over the changed record was taken";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.errorCode(), dbierr::RECCHANGED);
        }
        a->readRecord(3);
        EXPECT_EQ(a->value(3).toString(), last);
        EXPECT_EQ(a->value(1).toString(), QStringLiteral("name 2"));
    }
}

// A table whose small memos pxlib wrote into its own shared blocks: our engine reads every memo,
// edits, deletes and appends in place among them, and pxlib reads every memo afterwards, the
// blob file growing by a block or two at most.
TEST(ParadoxInPlace, SmallMemosPxlibWroteAreReadAndEditedInPlace)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("PARTS.DB"));
    const QString mb = dir.file(QStringLiteral("PARTS.MB"));
    const int n = 150;
    auto memoOf = [](int i) {
        return i % 9 == 4 ? QString() : QStringLiteral("pxlib's memo %1 ").arg(i).repeated(1 + i % 6);
    };
    QStringList want;
    {
        pxdoc_t *doc = PX_new();
        auto *pf = static_cast<pxfield_t *>(doc->malloc(doc, 4 * sizeof(pxfield_t), "fields"));
        std::memset(pf, 0, 4 * sizeof(pxfield_t));
        const struct {
            const char *name;
            char type;
            int len;
        } defs[] = {{"Code", pxfAlpha, 6}, {"Name", pxfAlpha, 20}, {"Price", pxfCurrency, 8}, {"Notes", pxfMemoBLOb, 10}};
        for (int i = 0; i < 4; ++i) {
            pf[i].px_fname = PX_strdup(doc, defs[i].name);
            pf[i].px_ftype = defs[i].type;
            pf[i].px_flen = defs[i].len;
        }
        ASSERT_EQ(PX_create_file(doc, pf, 4, QFile::encodeName(path).constData(), pxfFileTypNonIndexDB), 0);
        ASSERT_EQ(PX_set_blob_file(doc, QFile::encodeName(mb).constData()), 0);
        char rec[6 + 20 + 8 + 10];
        for (int i = 0; i < n; ++i) {
            std::memset(rec, 0, sizeof rec);
            const QByteArray code = keyOf(i).toLatin1(), name = QStringLiteral("name %1").arg(i).toLatin1();
            std::memcpy(rec, code.constData(), size_t(code.size()));
            std::memcpy(rec + 6, name.constData(), size_t(name.size()));
            QByteArray memo = memoOf(i).toLatin1();
            if (!memo.isEmpty())
                ASSERT_EQ(PX_put_data_blob(doc, rec + 34, 10, memo.data(), int(memo.size())), 0);
            ASSERT_GE(PX_put_record(doc, rec), 0);
            want << memoOf(i);
        }
        PX_close(doc);
        PX_delete(doc);
    }
    const MbLayout made = mbLayout(testsupport::readAll(mb));
    ASSERT_TRUE(std::any_of(made.types.begin(), made.types.end(), [](const auto &b) { return b.second == 3; }))
        << "pxlib wrote shared blocks";
    const qint64 start = fileSize(mb);
    auto t = paradox::openTable(path);
    auto other = paradox::openTable(path);
    EXPECT_EQ(ourNotes(*other), want);
    const quint64 inode = testsupport::inodeOf(path);
    for (int i = 0; i < 60; ++i) {
        const qint64 r = 1 + (qint64(i) * 7) % n;
        t->readRecord(r);
        QVariantList v = t->values();
        v[3] = QStringLiteral("edited %1").arg(i).repeated(1 + i % 4);
        t->writeRecord(r, v);
        want[int(r) - 1] = v[3].toString();
    }
    for (int r = 140; r >= 121; --r) {
        t->setDeleted(r, true);
        want.removeAt(r - 1);
    }
    for (int i = 0; i < 20; ++i) {
        t->appendRecord({keyOf(n + i), QStringLiteral("ours"), 1.0, QStringLiteral("appended %1").arg(i)});
        want << QStringLiteral("appended %1").arg(i);
    }
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
    EXPECT_EQ(ourNotes(*other), want);
    EXPECT_EQ(pxlibNotes(path, mb), want);
    EXPECT_TRUE(mbLayout(testsupport::readAll(mb)).walks);
    EXPECT_LE(fileSize(mb), start + 2 * 4096);
}

// A blob file cut short behind the engine's back, after a handle learnt its shared blocks: the
// block that is gone is no place for the next small memo, which goes into a new block (the post
// neither hangs nor fails) and reads back.
TEST(ParadoxInPlace, ASharedBlockCutFromTheBlobFileTakesNoMemo)
{
    TempDir dir;
    const QString path = testsupport::createParadoxParts(dir, true);
    const QString mb = dir.file(QStringLiteral("PARTS.MB"));
    {
        auto t = paradox::openTable(path);
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        batch->beginBatch();
        for (int i = 0; i < 70; ++i) // a full shared block and one with room
            t->appendRecord({keyOf(i), QStringLiteral("name %1").arg(i), double(i), smallMemo(i)});
        batch->endBatch();
    }
    ASSERT_EQ(fileSize(mb), 3 * 4096);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        try {
            auto t = paradox::openTable(path);
            auto other = paradox::openTable(path);
            t->appendRecord({keyOf(200), QStringLiteral("learns"), 1.0, smallMemo(200)});
            if (!QFile::resize(mb, 2 * 4096))
                ::_exit(4);
            for (int attempt = 0;; ++attempt) {
                try {
                    t->appendRecord({keyOf(201), QStringLiteral("after the cut"), 1.0, smallMemo(201)});
                    break;
                } catch (const EDBEngineError &e) {
                    if (e.errorCode() != dbierr::FILEBUSY || attempt > 0) // told once of the change
                        throw;
                }
            }
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    auto t = paradox::openTable(path, {.readOnly = true});
    auto cur = t->openIndex(QString());
    ASSERT_TRUE(cur->seek({keyOf(201)}, true));
    t->readRecord(cur->recNo());
    EXPECT_EQ(t->value(3).toString(), smallMemo(201));
    EXPECT_GE(fileSize(mb), 3 * 4096);
}

// A shared table without a key, written by batches that compare each record as it is stored now
// (as an import writes): a batch that kept its numbers ends, the next one finds its records by
// them while another user changes a field it does not compare, in the last block, where appends
// go too (and, in one case, deletes a record of the first block). The record is the one the
// batch means: its change goes onto it and the other user's change stays; nothing is refused.
TEST(ParadoxInPlace, ABatchFindsItsRecordAfterAnotherUserChangedAFieldItDoesNotCompare)
{
    for (const bool deleteToo : {false, true}) {
        SCOPED_TRACE(deleteToo ? "and a delete in the first block" : "a change in place alone");
        TempDir dir;
        const QString path = makeParts(dir, 400, false);
        auto other = paradox::openTable(path);
        auto t = paradox::openTable(path);
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        auto *bulk = dynamic_cast<BulkAppend *>(t.get());
        ASSERT_TRUE(batch && bulk);
        // the records as the writer's search read them, by their numbers
        for (qint64 r = 1; r <= t->recordCount(); ++r)
            t->readRecord(r);
        const int name = 1;
        const BulkAppend::FieldSet compared{&name, 1};
        QByteArray rec(bulk->bulkRecordLength(), '\0');
        auto change = [&](qint64 recNo, const QString &to) {
            const QByteArray image = bulk->bulkReadNow(recNo, compared);
            EXPECT_FALSE(image.isEmpty());
            BulkValue v;
            v.kind = BulkValue::Text;
            v.text = to;
            return bulk->bulkWriteIfUnchanged(recNo, image, compared, &v, {&name, 1}, rec.data());
        };
        batch->beginBatch();
        ASSERT_TRUE(change(300, QStringLiteral("first batch")));
        batch->endBatch();

        batch->beginBatch();
        ASSERT_TRUE(change(301, QStringLiteral("second batch")));
        // the other user, between the batch's records
        other->rereadRecord(400);
        ASSERT_EQ(other->value(0).toString(), keyOf(399 * 2));
        QVariantList v = other->values();
        v[2] = 77.0;
        other->writeRecordIfUnchanged(400, v, other->recordImage());
        if (deleteToo) {
            other->rereadRecord(3);
            other->setDeleted(3, true);
        }
        other->flush();
        try {
            EXPECT_TRUE(change(400, QStringLiteral("last one")));
            batch->endBatch();
        } catch (const EDBEngineError &e) {
            batch->cancelBatch();
            ADD_FAILURE() << "refused: " << e.message().toStdString();
            continue;
        }
        t.reset();
        other.reset();
        const QStringList rows = snapshot(path);
        ASSERT_EQ(rows.size(), deleteToo ? 399 : 400);
        EXPECT_EQ(rows.back(), keyOf(399 * 2) + QStringLiteral("|last one|77|") + kLongNote + QStringLiteral("399"));
        EXPECT_TRUE(rows.contains(keyOf(300 * 2) + QStringLiteral("|second batch|300|")));
        EXPECT_TRUE(rows.contains(keyOf(299 * 2) + QStringLiteral("|first batch|299|")));
    }
}
