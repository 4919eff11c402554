// Writes in place: a record's bytes, or records into and out of their blocks, with the
// index following, put on disk under the redo note.

#include "platform/bde/paradox/ParadoxTableDriver.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/paradox/ParadoxRewriteLock.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::paradox
{

namespace
{
struct OwnWrite {
    QByteArray was, now;
    quint64 counter; // the change counter once it was made
    quint64 sequence;
};
// by the table file's device and inode; the last few of each
struct OwnWrites {
    std::mutex lock;
    std::map<std::pair<quint64, quint64>, std::deque<OwnWrite>> byFile;
    quint64 sequence = 0;
};
OwnWrites &ownWrites()
{
    static OwnWrites w;
    return w;
}
constexpr size_t kOwnWritesKept = 64;

std::pair<quint64, quint64> fileId(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}
} // namespace

void ParadoxTable::noteOwnWrites(const std::vector<std::pair<QByteArray, QByteArray>> &changes) const
{
    const auto id = fileId(file_.handle());
    if (id.second == 0 || changes.empty())
        return;
    OwnWrites &w = ownWrites();
    std::lock_guard<std::mutex> held(w.lock);
    std::deque<OwnWrite> &notes = w.byFile[id];
    // (only the last few are kept)
    for (size_t i = changes.size() > kOwnWritesKept ? changes.size() - kOwnWritesKept : 0; i < changes.size(); ++i) {
        if (changes[i].first == changes[i].second)
            continue;
        notes.push_back({changes[i].first, changes[i].second, seenCounter_, ++w.sequence});
        if (notes.size() > kOwnWritesKept)
            notes.pop_front();
    }
}

quint64 ParadoxTable::ownWriteSequence()
{
    OwnWrites &w = ownWrites();
    std::lock_guard<std::mutex> held(w.lock);
    return w.sequence;
}

std::vector<QByteArray> ParadoxTable::ownSuccessors(const QByteArray &image, quint64 after) const
{
    std::vector<QByteArray> out{image};
    const auto id = fileId(file_.handle());
    OwnWrites &w = ownWrites();
    std::lock_guard<std::mutex> held(w.lock);
    const auto it = w.byFile.find(id);
    if (it == w.byFile.end() || id.second == 0)
        return out;
    // in the order they were made: each may change what an earlier one wrote
    for (const OwnWrite &n : it->second)
        if (n.sequence > openedAt_ && n.counter > after && n.was == out.back())
            out.push_back(n.now);
    return out;
}

// Puts bytes in place in the table's files, crash-consistently: the note first, then the writes.
// The caller holds the rewrite lock for writing.
void ParadoxTable::commitPatches(const std::vector<Journal::Patch> &patches, bool blobsWritten)
{
    const Journal::Sizes room = Journal::reserve(patches, journalFiles());
    try {
        // the others notice writes in place by the counter: it moves first, so that a write it
        // cannot tell of is not made (they read only once the write lock is let go)
        bumpChangeCounter();
        Journal::write(path_, patches);
    } catch (...) {
        Journal::release(room, journalFiles());
        throw;
    }
    rewriteStep();
    Journal::apply(patches, journalFiles());
    Journal::remove(path_);
    rewriteStep();
    seenCounter_ = counterNow();
    viewCounter_ = seenCounter_; // this handle's own write: its numbering stays true of the file
    stamp_ = stampOnDisk();
    blockCachePos_ = -1;
    if (blobsWritten)
        blobs_ = std::make_unique<BlobReader>(mbPath_);
    ++generation_;
}

// A write outside a batch while the records are on disk: one that keeps the record's key (or
// any write to a table without one) changes the bytes of its one record; one that changes the
// key moves the record to its new block. Blobs that changed go to new blocks at the end of the
// blob file. False, with nothing written, when the write must go the long way.
//
// With an image (the record as it was when the edit began), another user's writes in place are
// no reason to refuse: the record at recNo is read again under the write lock and the write goes
// on only when it is still that image (its key and blob pointers included, so a record that
// moved or whose blob changed is refused with RECCHANGED). A table rewritten whole is refused.
bool ParadoxTable::writeInPlace(qint64 recNo, const QVariantList &values, const QByteArray *image, qint64 *at,
                                const quint64 *numberedIn)
{
    // the numbering the caller's number stands in (before the look at the blocks below, which
    // may notice another user's write and number the records anew)
    const quint64 seen = numberedIn ? *numberedIn : reloads_;
    if (batchDepth_ > 0 || !canEditInPlace())
        return false;
    WriteHold held(lockFd_, writeHeld_, path_);
    recoverJournal();
    if (changedOnDisk()) {
        const bool replaced = fileReplaced();
        reloadFromDisk();
        if (!image || replaced) {
            syncedReloads_ = reloads_; // told once: the caller's next write goes on its numbers
            throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
        }
    }
    // another user's write that only moved the record is no change of it, noticed here or
    // before the lock
    if (image)
        recNo = foundAgain(recNo, seen, *image);
    if (at)
        *at = recNo;
    if (!image && numberStale(recNo)) {
        syncedReloads_ = reloads_;
        throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
    }
    if (image) {
        blockCachePos_ = -1; // the compare reads the file itself
        const bool there = recNo >= 1 && recNo <= onDiskCount_;
        if (!there || rawRecord(recNo) != *image) {
            if (there)
                readRecord(recNo);
            throw recordChangedError(path_);
        }
        if (!canEditInPlace())
            return false;
    }
    if (recNo < 1 || recNo > onDiskCount_)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    const QByteArray old = rawRecord(recNo);
    std::map<int, QByteArray> blobs;
    const qint64 savedAutoInc = autoInc_;
    try {
        QByteArray raw = buildRecord(values, &old, blobs);
        Edit e = beginEdit();
        placeBlobs(e, raw, blobs, &old);
        freeBlobs(e, old, &raw);
        qint64 now = recNo;
        if (keyed() && std::memcmp(old.constData(), raw.constData(), size_t(keyLen_)) != 0) {
            editRemove(e, recNo - 1);
            now = editInsert(e, raw) + 1;
            if (!commitEdit(e)) {
                autoInc_ = savedAutoInc;
                return false;
            }
        } else {
            e.patches.push_back({Journal::TableFile, recordOffset(recNo), raw});
            if (autoInc_ != header_.autoInc) {
                char b[4];
                putLe32(b, quint32(autoInc_));
                e.patches.push_back({Journal::TableFile, 0x49, QByteArray(b, 4)});
            }
            sharedPatches(e);
            commitPatches(e.patches, e.blobsWritten || !e.mbFreed.empty());
            blobsCommitted(e);
            header_.autoInc = autoInc_;
            if (size_t(recNo) <= prints_.size())
                prints_[size_t(recNo - 1)] = 0;
            viewBlocks_.clear();
            if (!keyed() && !options_.exclusive)
                noteOwnWrites({{old, raw}});
        }
        readRecord(now);
    } catch (...) {
        autoInc_ = savedAutoInc;
        throw;
    }
    return true;
}

// --- writes in place: records go into their blocks, the chain and the index follow

namespace
{

void setBlockHead(QByteArray &image, int next, int prev, int count, int recordSize)
{
    char *h = image.data();
    putLe16(h, quint16(next));
    putLe16(h + 2, quint16(prev));
    putLe16(h + 4, quint16(qint16((count - 1) * recordSize)));
}

} // namespace

// Writes go in place outside a batch, while the records are on disk, for a table whose blocks
// are numbered within what a head can say and whose index (if any) has the form we write.
bool ParadoxTable::canEditInPlace() const
{
    // (a table that lost its blob file, or never had one, gets a new one from the first write
    // that puts a blob block there: makeBlobFile())
    return !(materialized_ || lockFd_ < 0 || readOnly_ || (keyed() && !fileInKeyOrder()));
}

ParadoxTable::Edit ParadoxTable::beginEdit() const
{
    Edit e;
    e.chain = chain();
    e.keys = firstKeys();
    e.free = freeBlocks();
    e.count = onDiskCount_;
    e.fileBlocks = header_.fileBlocks;
    e.counter = counterNow();
    return e;
}

QByteArray &ParadoxTable::blockImage(Edit &e, int number) const
{
    auto it = e.images.find(number);
    if (it != e.images.end())
        return it->second;
    QByteArray image;
    if (!spareImages_.empty() && spareImages_.back().size() == header_.blockSize) {
        // memory a batch wrote before: fresh memory costs a fault per page
        image = std::move(spareImages_.back());
        spareImages_.pop_back();
        image.fill('\0');
    } else {
        image = QByteArray(header_.blockSize, '\0');
    }
    const qint64 pos = header_.headerSize + qint64(number - 1) * header_.blockSize;
    if (number <= header_.fileBlocks &&
        !dbase::preadAll(file_.handle(), image.data(), size_t(header_.blockSize), pos))
        throw error(dbierr::READERR, QStringLiteral("Cannot read table"));
    return e.images.emplace(number, std::move(image)).first->second;
}

int ParadoxTable::takeBlock(Edit &e) const
{
    if (!e.free.empty()) {
        const int b = e.free.front();
        e.free.erase(e.free.begin());
        return b;
    }
    if (e.fileBlocks >= 0xFFFF)
        throw error(dbierr::WRITEERR, QStringLiteral("Table is full"));
    return ++e.fileBlocks;
}

// Puts a record into its block (by key, or at the end of a table without one); a full block is
// split, or followed by a new one when the record goes at the table's end. Gives the record's
// index; KEYVIOL when its key is there already.
qint64 ParadoxTable::editInsert(Edit &e, const QByteArray &raw) const
{
    const int rs = header_.recordSize;
    const int perBlock = (header_.blockSize - 6) / rs;
    const size_t kl = size_t(keyLen_);
    if (e.chain.empty()) {
        const int b = takeBlock(e);
        QByteArray &image = blockImage(e, b);
        image.fill('\0');
        setBlockHead(image, 0, 0, 1, rs);
        std::memcpy(image.data() + 6, raw.constData(), size_t(rs));
        e.chain.push_back({b, 1, 0});
        e.keys.assign(raw.constData(), raw.constData() + kl);
        e.count = 1;
        return 0;
    }
    size_t ci = e.chain.size() - 1;
    if (keyed()) {
        ci = blockOfKey(e.chain, e.keys, raw.constData());
        if (ci == e.chain.size())
            ci = 0; // before the first block's first key: into that block
    }
    BlockRef &ref = e.chain[ci];
    QByteArray &image = blockImage(e, ref.number);
    const int n = ref.count;
    int at = n;
    if (keyed()) {
        at = keyPlace(image.constData() + 6, n, raw.constData());
        if (at < n && std::memcmp(image.constData() + 6 + qint64(at) * rs, raw.constData(), kl) == 0)
            throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
    }
    const qint64 index = ref.first + at;
    for (size_t j = ci + 1; j < e.chain.size(); ++j)
        ++e.chain[j].first;
    ++e.count;
    const int next = le16(image.constData());
    const int prev = le16(image.constData() + 2);
    if (n < perBlock) {
        char *data = image.data() + 6;
        std::memmove(data + qint64(at + 1) * rs, data + qint64(at) * rs, size_t(n - at) * size_t(rs));
        std::memcpy(data + qint64(at) * rs, raw.constData(), size_t(rs));
        setBlockHead(image, next, prev, n + 1, rs);
        ++ref.count;
        if (at == 0 && kl > 0)
            std::memcpy(e.keys.data() + ci * kl, raw.constData(), kl);
        return index;
    }
    // full: the records and the new one spread over this block and a new one after it
    QByteArray all;
    all.reserve(qsizetype(n + 1) * rs);
    all.append(image.constData() + 6, qsizetype(at) * rs);
    all.append(raw);
    all.append(image.constData() + 6 + qint64(at) * rs, qsizetype(n - at) * rs);
    const bool atEnd = at == n && ci + 1 == e.chain.size();
    const int keep = atEnd ? n : (n + 1 + 1) / 2;
    const int number = ref.number;
    const qint64 first = ref.first;
    const int b = takeBlock(e);
    QByteArray &image2 = blockImage(e, b); // may move the map's nodes: none is held by value
    QByteArray &left = e.images[number];
    left.fill('\0');
    std::memcpy(left.data() + 6, all.constData(), size_t(keep) * size_t(rs));
    setBlockHead(left, b, prev, keep, rs);
    image2.fill('\0');
    std::memcpy(image2.data() + 6, all.constData() + qint64(keep) * rs, size_t(n + 1 - keep) * size_t(rs));
    setBlockHead(image2, next, number, n + 1 - keep, rs);
    if (next != 0) {
        QByteArray &after = blockImage(e, next);
        putLe16(after.data() + 2, quint16(b));
    }
    e.chain[ci].count = keep;
    e.chain.insert(e.chain.begin() + qsizetype(ci + 1), BlockRef{b, n + 1 - keep, first + keep});
    e.keys.insert(e.keys.begin() + qsizetype((ci + 1) * kl), image2.constData() + 6, image2.constData() + 6 + kl);
    // a table without a key has empty keys (and no key array to copy into)
    if (kl > 0)
        std::memcpy(e.keys.data() + ci * kl, left.constData() + 6, kl);
    return index;
}

// Takes a record out of its block; a block left empty leaves the chain and becomes free.
void ParadoxTable::editRemove(Edit &e, qint64 index) const
{
    const int rs = header_.recordSize;
    const size_t kl = size_t(keyLen_);
    const size_t ci = chainIndexOf(e.chain, index);
    BlockRef &ref = e.chain[ci];
    QByteArray &image = blockImage(e, ref.number);
    const int n = ref.count;
    const int at = int(index - ref.first);
    const int next = le16(image.constData());
    const int prev = le16(image.constData() + 2);
    for (size_t j = ci + 1; j < e.chain.size(); ++j)
        --e.chain[j].first;
    --e.count;
    if (n > 1) {
        char *data = image.data() + 6;
        std::memmove(data + qint64(at) * rs, data + qint64(at + 1) * rs, size_t(n - at - 1) * size_t(rs));
        std::memset(data + qint64(n - 1) * rs, 0, size_t(rs));
        setBlockHead(image, next, prev, n - 1, rs);
        --ref.count;
        if (at == 0 && kl > 0)
            std::memcpy(e.keys.data() + ci * kl, image.constData() + 6, kl);
        return;
    }
    const int number = ref.number;
    image.fill('\0');
    setBlockHead(image, 0, 0, 0, rs);
    if (prev != 0)
        putLe16(blockImage(e, prev).data(), quint16(next));
    if (next != 0)
        putLe16(blockImage(e, next).data() + 2, quint16(prev));
    e.chain.erase(e.chain.begin() + qsizetype(ci));
    e.keys.erase(e.keys.begin() + qsizetype(ci * kl), e.keys.begin() + qsizetype((ci + 1) * kl));
    e.free.insert(std::lower_bound(e.free.begin(), e.free.end(), number), number);
}

// The primary index as it must be after the edit, laid out as pxlib writes it (one entry per
// data block, with the key of its first record; a second level in the first block when one
// block cannot hold them), given as the writes that make the file so. pxlib writes no third
// level: when the second level would not fit the first block, that block holds as many of its
// entries as fit, and readers go by the entries of the first level.
bool ParadoxTable::indexPatches(const Edit &e, std::vector<Journal::Patch> &out) const
{
    QFile px(pxPath_);
    if (!px.open(QIODevice::ReadOnly))
        return false;
    const QByteArray old = px.readAll();
    if (old.size() < 0x58)
        return false;
    const int recSize = le16(old.constData());
    const int headSize = le16(old.constData() + 2);
    const int blockSize = static_cast<unsigned char>(old[5]) * 0x400;
    if (old[4] != char(pxfFileTypPrimIndex) || recSize != keyLen_ + 6 || headSize < 0x58 || headSize > old.size() ||
        blockSize < recSize + 6)
        return false;
    const int per = (blockSize - 6) / recSize;
    struct Entry {
        const char *key;
        int block;
        int count;
    };
    std::vector<Entry> level1;
    level1.reserve(e.chain.size());
    for (size_t i = 0; i < e.chain.size(); ++i)
        if (e.chain[i].count > 0)
            level1.push_back({e.keys.data() + i * size_t(keyLen_), e.chain[i].number, e.chain[i].count});
    const qint64 n1 = qint64(level1.size());
    const bool twoLevels = qint64(blockSize - 6) < n1 * recSize;
    const qint64 n2 = twoLevels ? std::min<qint64>((n1 + per - 1) / per, per) : 0;
    const qint64 places = twoLevels ? per + n1 : n1;
    const qint64 blocks = (places + per - 1) / per;
    if (blocks > 0xFFFF)
        return false;
    QByteArray img(headSize + blocks * blockSize, '\0');
    std::memcpy(img.data(), old.constData(), size_t(headSize));
    char *h = img.data();
    putLe32(h + 0x06, quint32(n1 + n2));
    putLe16(h + 0x0A, quint16(blocks));
    putLe16(h + 0x0C, quint16(blocks));
    putLe16(h + 0x0E, quint16(blocks > 0 ? 1 : 0));
    putLe16(h + 0x10, quint16(blocks));
    putLe16(h + 0x3A, quint16(blocks));
    putLe16(h + 0x1E, quint16(blocks > 0 ? 1 : 0));
    h[0x20] = char(blocks > 0 ? (twoLevels ? 2 : 1) : 0);
    auto put = [&](qint64 slot, const char *key, int block, int count) {
        char *r = img.data() + headSize + (slot / per) * blockSize + 6 + (slot % per) * recSize;
        std::memcpy(r, key, size_t(keyLen_));
        putInt(r + keyLen_, 2, block);
        putInt(r + keyLen_ + 2, 2, count);
        putInt(r + keyLen_ + 4, 2, 0);
    };
    for (qint64 k = 0; k < n2; ++k) {
        int sum = 0;
        for (qint64 i = k * per; i < std::min(n1, (k + 1) * per); ++i)
            sum += level1[size_t(i)].count;
        put(k, level1[size_t(k * per)].key, int(k + 2), sum);
    }
    for (qint64 i = 0; i < n1; ++i)
        put(twoLevels ? per + i : i, level1[size_t(i)].key, level1[size_t(i)].block, level1[size_t(i)].count);
    for (qint64 b = 0; b < blocks; ++b) {
        const qint64 used = twoLevels && b == 0 ? n2 : std::min<qint64>(per, places - b * per);
        char *bh = img.data() + headSize + b * blockSize;
        putLe16(bh, quint16(b + 1 < blocks ? b + 2 : 0));
        putLe16(bh + 2, quint16(b));
        putLe16(bh + 4, quint16(qint16((used - 1) * recSize)));
    }
    if (std::memcmp(img.constData(), old.constData(), size_t(headSize)) != 0)
        out.push_back({Journal::IndexFile, 0, img.left(headSize)});
    for (qint64 b = 0; b < blocks; ++b) {
        const qint64 at = headSize + b * blockSize;
        if (at + blockSize > old.size() || std::memcmp(img.constData() + at, old.constData() + at, size_t(blockSize)) != 0)
            out.push_back({Journal::IndexFile, at, img.mid(at, blockSize)});
    }
    if (old.size() > img.size())
        out.push_back({Journal::IndexFile, img.size(), {}, true});
    return true;
}

// Puts an edit on disk (the caller holds the rewrite lock for writing) and makes it the
// table's state. False, with nothing written, when the index cannot follow in place.
bool ParadoxTable::commitEdit(Edit &e)
{
    sharedPatches(e);
    std::vector<Journal::Patch> patches = std::move(e.patches);
    for (const auto &[number, image] : e.images)
        patches.push_back({Journal::TableFile, header_.headerSize + qint64(number - 1) * header_.blockSize, image});
    QByteArray head(0x12, '\0');
    {
        const QByteArray was = [&] {
            QByteArray b(0x12, '\0');
            // a head that cannot be read is not patched (zeros would be written over it)
            if (!dbase::preadAll(file_.handle(), b.data(), 0x12, 0))
                throw error(dbierr::READERR, QStringLiteral("Cannot read the table header"));
            return b;
        }();
        head = was;
        char *h = head.data();
        putLe32(h + 0x06, quint32(e.count));
        putLe16(h + 0x0A, quint16(e.fileBlocks));
        putLe16(h + 0x0C, quint16(e.fileBlocks));
        putLe16(h + 0x0E, quint16(e.chain.empty() ? 0 : e.chain.front().number));
        putLe16(h + 0x10, quint16(e.chain.empty() ? 0 : e.chain.back().number));
        if (head != was)
            patches.push_back({Journal::TableFile, 0, head});
    }
    if (e.fileBlocks != header_.fileBlocks) {
        char b[2];
        putLe16(b, quint16(e.fileBlocks));
        patches.push_back({Journal::TableFile, 0x3A, QByteArray(b, 2)});
    }
    if (autoInc_ != header_.autoInc) {
        char b[4];
        putLe32(b, quint32(autoInc_));
        patches.push_back({Journal::TableFile, 0x49, QByteArray(b, 4)});
    }
    if (keyed() && !indexPatches(e, patches))
        return false;
    commitPatches(patches, e.blobsWritten || !e.mbFreed.empty());
    blobsCommitted(e);
    chainPart_ = std::move(e.chain);
    viewChain_.reset();
    prints_.clear(); // records may have moved: what told them is of the numbering before
    viewBlocks_.clear();
    keysPart_ = std::move(e.keys);
    freePart_ = std::move(e.free);
    onDiskCount_ = e.count;
    header_.fileBlocks = e.fileBlocks;
    header_.firstBlock = chain().empty() ? 0 : chain().front().number;
    header_.autoInc = autoInc_;
    return true;
}

// An append or a changed key outside a batch: the record goes into its block. 0 when it must
// go the long way (nothing written then).
qint64 ParadoxTable::insertInPlace(const QByteArray &record, const std::map<int, QByteArray> &blobs, qint64 savedAutoInc)
{
    try {
        Edit e = beginEdit();
        QByteArray raw = record;
        placeBlobs(e, raw, blobs);
        const qint64 index = editInsert(e, raw);
        if (!commitEdit(e)) {
            autoInc_ = savedAutoInc;
            return 0;
        }
        return index + 1;
    } catch (...) {
        autoInc_ = savedAutoInc;
        throw;
    }
}

} // namespace bde::paradox
