// The table's block chain, the first key of each block, and the searches over them.

#include "platform/bde/paradox/ParadoxTableDriver.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/paradox/ParadoxRewriteLock.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::paradox
{

void ParadoxTable::walkBlocks(bool again)
{
    freshRec_ = 0;
    blockCachePos_ = -1;
    keyOrderState_ = -1;
    dropHeld(); // its ranks are of the blocks as they were
    walk_ = ChainWalk{};
    startWalk(walk_, file_.size(), header_, chainPart_, keysPart_);
    freePart_.clear();
    walkDone_ = false;
    onDiskCount_ = header_.records;
    // A first screen needs the chain only as far as its records: a large table opens at the
    // cost of a small one. A head whose count its blocks cannot hold, or a writer's or a batch's
    // read, walks the whole chain now; so does a table without a key read again after the
    // open: its records are read and found again by number and bytes, and a walk noticing yet
    // another user's write on the way would number them anew under a caller that just counted
    // them.
    const qint64 room =
        qint64(std::max(header_.fileBlocks, 0)) * ((header_.blockSize - 6) / header_.recordSize);
    if (header_.records < 0 || header_.records > room || writeHeld_ > 0 || batchDepth_ > 0 || materialized_ ||
        (!keyed() && again))
        walkTo(kWholeChain);
    // a new numbering: what told its records is of the one before
    viewCounter_ = seenCounter_;
    viewChain_.reset();
    prints_.clear();
    viewBlocks_.clear();
}

void ParadoxTable::walkTo(qint64 records) const
{
    if (walkDone_ || walk_.records >= records)
        return;
    // not while a writer puts its bytes in place (its own reads hold the lock already)
    std::optional<ReadHold> reading;
    if (writeHeld_ == 0 && readHeld_ == 0 && !options_.exclusive && lockFd_ >= 0)
        reading.emplace(lockFd_, readHeld_);
    if (writeHeld_ == 0 && !options_.exclusive && lockFd_ >= 0 && counterNow() != seenCounter_) {
        // another user wrote since the files were read: the rest of the chain may not be of the
        // numbering read so far, so they are read again as after any write of theirs
        const quint64 now = counterNow();
        if (changedOnDisk())
            const_cast<ParadoxTable *>(this)->reloadFromDisk();
        else
            seenCounter_ = now;
        if (walkDone_ || walk_.records >= records)
            return;
    }
    stepWalk(walk_, file_.handle(), file_.size(), header_, chainPart_, keysPart_, records);
    if (walk_.block != 0)
        return;
    walkDone_ = true;
    for (int b = 1; b <= header_.fileBlocks && b <= walk_.physical; ++b)
        if (!walk_.visited[size_t(b)])
            freePart_.push_back(b);
    walk_.visited = {};
    walk_.span = {};
    if (walk_.records != onDiskCount_) {
        const qint64 counted = onDiskCount_;
        onDiskCount_ = walk_.records; // the records that can be read
        throw error(dbierr::FILECORRUPT,
                    QStringLiteral("Corrupt table: its head counts %1 records, its blocks hold %2")
                        .arg(counted)
                        .arg(walk_.records));
    }
}

ParadoxTable::Shot ParadoxTable::viewChain()
{
    if (!viewChain_) {
        struct stat st{};
        const quint64 inode = ::fstat(file_.handle(), &st) == 0 ? quint64(st.st_ino) : 0;
        viewChain_ = std::make_shared<const ChainShot>(ChainShot{chain(), inode});
    }
    return viewChain_;
}

qint64 ParadoxTable::placeAcross(const ChainShot &from, qint64 recNo, const ChainShot &to, qint64 count,
                                 const std::function<QByteArray(qint64)> &read,
                                 const std::function<bool(const QByteArray &, qint64)> &matches, bool *gone) const
{
    if (from.inode == 0 || from.inode != to.inode) {
        *gone = !(recNo >= 1 && recNo <= count && matches(read(recNo), recNo));
        return *gone ? 0 : recNo;
    }
    // a batch's record whose compared fields another user changed in place is still the one at
    // its place, for the batch to compare again
    return placeIn(from.chain, recNo, to.chain, count, read, matches, gone, true);
}

quint64 ParadoxTable::printOf(const char *rec, int len)
{
    const quint64 h = quint64(qHashBits(rec, size_t(len), 0x5eed));
    return h != 0 ? h : 1;
}

// The prints of the records of recNo's block, just read into the block cache while the file
// holds them as numbered (the caller holds the rewrite lock).
void ParadoxTable::notePrints(qint64 recNo) const
{
    if (prints_.size() < size_t(onDiskCount_))
        prints_.resize(size_t(onDiskCount_), 0);
    walkTo(recNo);
    const BlockRef &ref = chainPart_[chainIndexOf(chainPart_, recNo - 1)];
    // (a head that counts fewer records than the blocks hold is found out only at the chain's end)
    for (int i = 0; i < ref.count && 6 + qint64(i + 1) * header_.recordSize <= blockCache_.size() &&
                    size_t(ref.first + i) < prints_.size();
         ++i)
        prints_[size_t(ref.first + i)] = printOf(blockCache_.constData() + 6 + qint64(i) * header_.recordSize,
                                                 header_.recordSize);
    // (a batch's numbers stay while other users write: what its records held then tells them)
    if (qint64(viewBlocks_.size() + 1) * header_.blockSize <= kViewBytes)
        viewBlocks_[ref.number] = blockCache_;
}

QByteArray ParadoxTable::viewImage(qint64 recNo) const
{
    if (viewBlocks_.empty() || recNo < 1 || recNo > onDiskCount_ || !walkDone_)
        return QByteArray();
    const BlockRef &ref = chainPart_[chainIndexOf(chainPart_, recNo - 1)];
    const auto it = viewBlocks_.find(ref.number);
    const qint64 at = 6 + (recNo - 1 - ref.first) * header_.recordSize;
    if (it == viewBlocks_.end() || at + header_.recordSize > it->second.size())
        return QByteArray();
    return it->second.mid(at, header_.recordSize);
}

bool ParadoxTable::sameFields(const QByteArray &a, const QByteArray &b, const std::vector<int> &fields) const
{
    if (a.size() != header_.recordSize || b.size() != header_.recordSize)
        return false;
    for (const int i : fields) {
        if (i < 0 || i >= fields_.size())
            continue;
        const int at = offsets_[size_t(i)];
        if (std::memcmp(a.constData() + at, b.constData() + at, size_t(header_.fields[size_t(i)].len)) != 0)
            return false;
    }
    return true;
}

qint64 ParadoxTable::walkChain(int fd, qint64 fileSize, const Header &header, std::vector<BlockRef> &chain,
                               std::vector<char> &firstKeys, std::vector<int> *freeBlocks) const
{
    ChainWalk w;
    startWalk(w, fileSize, header, chain, firstKeys);
    stepWalk(w, fd, fileSize, header, chain, firstKeys, kWholeChain);
    if (freeBlocks) {
        freeBlocks->clear();
        for (int b = 1; b <= header.fileBlocks && b <= w.physical; ++b)
            if (!w.visited[size_t(b)])
                freeBlocks->push_back(b);
    }
    return w.records;
}

void ParadoxTable::startWalk(ChainWalk &w, qint64 fileSize, const Header &header,
                             std::vector<BlockRef> &chain, std::vector<char> &firstKeys) const
{
    chain.clear();
    firstKeys.clear();
    w.physical = (fileSize - header.headerSize) / header.blockSize;
    w.visited.assign(size_t(std::max<qint64>(w.physical, 0)) + 1, false);
    w.block = header.firstBlock;
}

void ParadoxTable::stepWalk(ChainWalk &w, int fd, qint64 fileSize, const Header &header,
                            std::vector<BlockRef> &chain, std::vector<char> &firstKeys, qint64 until) const
{
    const int perBlock = (header.blockSize - 6) / header.recordSize;
    int keyLen = 0;
    for (int i = 0; i < header.pkFields; ++i)
        keyLen += header.fields[size_t(i)].len;
    if (until == kWholeChain) {
        const size_t most =
            size_t(std::clamp<qint64>(std::min<qint64>(w.physical, header.fileBlocks), 0, 65535));
        chain.reserve(most);
        firstKeys.reserve(most * size_t(keyLen));
    }
    QByteArray head(6 + keyLen, '\0');
    // Blocks that follow one another in the file, as a table is written, are read many at a
    // time: a read per block would cost more than all else an open does. A walk that stops
    // early reads only as far as it needs.
    const qint64 kSpan = until == kWholeChain ? 256 * 1024 : 32 * 1024;
    // the whole chain must end within the file, each block in it once
    while (w.block != 0 && w.records < until) {
        const int block = w.block;
        if (block < 1 || block > w.physical || w.visited[size_t(block)] || w.steps >= header.fileBlocks)
            throw error(dbierr::FILECORRUPT, QStringLiteral("Corrupt table: bad block chain"));
        w.visited[size_t(block)] = true;
        const qint64 pos = header.headerSize + qint64(block - 1) * header.blockSize;
        const char *h = nullptr;
        if (pos >= w.spanPos && pos + head.size() <= w.spanPos + w.span.size()) {
            h = w.span.constData() + (pos - w.spanPos);
        } else if (block == w.previous + 1) {
            w.span.resize(qsizetype(std::min(kSpan, fileSize - pos)));
            w.spanPos = pos;
            if (dbase::preadAll(fd, w.span.data(), size_t(w.span.size()), pos))
                h = w.span.constData();
            else
                w.span.clear();
        }
        // the head and the first record's key in one read
        if (!h) {
            if (!dbase::preadAll(fd, head.data(), size_t(head.size()), pos))
                throw error(dbierr::READERR, QStringLiteral("Cannot read table"));
            h = head.constData();
        }
        w.previous = block;
        const int next = le16(h);
        const int add = qint16(le16(h + 4));
        int n = 0;
        if (add >= 0 && add % header.recordSize == 0)
            n = add / header.recordSize + 1;
        if (n > perBlock)
            n = 0; // an unused block: its records count as deleted
        chain.push_back({block, n, w.records});
        // an empty block takes its predecessor's key, so that the keys stay in order
        if (n > 0 || firstKeys.empty())
            firstKeys.insert(firstKeys.end(), h + 6, h + 6 + keyLen);
        else {
            const size_t at = firstKeys.size();
            firstKeys.resize(at + size_t(keyLen));
            std::copy_n(firstKeys.begin() + qsizetype(at - size_t(keyLen)), keyLen, firstKeys.begin() + qsizetype(at));
        }
        w.records += n;
        w.block = next;
        ++w.steps;
    }
}

qint64 ParadoxTable::recordOffset(qint64 recNo) const
{
    const qint64 index = recNo - 1;
    walkTo(recNo);
    const BlockRef &ref = chainPart_[chainIndexOf(chainPart_, index)];
    return header_.headerSize + qint64(ref.number - 1) * header_.blockSize + 6 +
           (index - ref.first) * header_.recordSize;
}

qint64 ParadoxTable::placeOfKey(const char *key, bool *exact)
{
    *exact = false;
    const size_t kl = size_t(keyLen_);
    if (!fileInKeyOrder()) {
        // written so by another program: numbers follow the chain, not the keys
        for (qint64 r = 1; r <= onDiskCount_; ++r)
            if (std::memcmp(rawRecord(r).constData(), key, kl) == 0) {
                *exact = true;
                return r;
            }
        return onDiskCount_ + 1;
    }
    // through the blocks' first keys, then in its block (the first when the key goes before it)
    qint64 at = onDiskCount_ + 1;
    size_t ci = blockOfKey(chain(), firstKeys(), key);
    if (ci == chain().size())
        ci = 0;
    if (ci < chain().size()) {
        const BlockRef ref = chain()[ci];
        at = ref.first + ref.count + 1;
        for (int i = 0; i < ref.count; ++i) {
            const QByteArray r = rawRecord(ref.first + i + 1);
            const int c = std::memcmp(r.constData(), key, kl);
            if (c >= 0) {
                at = ref.first + i + 1;
                *exact = c == 0;
                break;
            }
        }
    }
    return at;
}

// A record of a table without a key is found by its image in the block it was in, at its slot
// or before it. One not found there is taken as gone (for a table without a key a record another
// user changed is one that went: the record now at its slot may be another), its place the
// lowest its follower can have now (so that a move on shows a record again rather than passes
// one by).
// Identical records cannot be told apart: the one nearest its slot is taken.
qint64 ParadoxTable::placeOfImage(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone)
{
    // A read may notice another user's write and number the records anew: the place is looked
    // for again then, in the numbering that stays while it is read (copies of the chains, which
    // a new numbering replaces).
    for (int attempt = 0;; ++attempt) {
        *gone = false;
        const quint64 numbering = reloads_;
        const qint64 count = onDiskCount_;
        // a read that noticed such a write may run past the records left: nothing there in
        // this numbering, and the place is looked for again below
        const auto read = [this, numbering](qint64 n) {
            try {
                return rawRecord(n);
            } catch (const EDBEngineError &e) {
                if (e.errorCode() != dbierr::RECNOTFOUND || reloads_ == numbering)
                    throw;
                return QByteArray();
            }
        };
        const PastChain *past = nullptr;
        for (const PastChain &p : pastChains_)
            if (p.reloads == seen)
                past = &p;
        qint64 at;
        if (!past) {
            // numbered before the file was replaced, or too long ago: at its number, or gone there
            if (recNo >= 1 && recNo <= count && read(recNo) == image) {
                at = recNo;
            } else {
                *gone = true;
                at = std::clamp<qint64>(recNo, 1, count + 1);
            }
        } else {
            std::vector<BlockRef> old = past->chain;
            const std::vector<BlockRef> now = chain();
            // read only part way: the block after stands for the rest, so that the last one read
            // is not taken for the chain's last, which takes appends, and what follows a block
            // emptied since is found
            if (past->next != 0 && !old.empty())
                old.push_back({past->next, 0, old.back().first + old.back().count});
            // a change this process made where the record stands is no sign it went
            const std::vector<QByteArray> images = ownSuccessors(image, past->counter);
            at = placeIn(
                old, recNo, now, count, read,
                [&images](const QByteArray &r, qint64) { return std::find(images.begin(), images.end(), r) != images.end(); },
                gone, false);
        }
        if (reloads_ == numbering) {
            foundIn_ = numbering;
            return at;
        }
        if (attempt >= 4) {
            // never a place read in two numberings
            *gone = true;
            return std::clamp<qint64>(at, 1, onDiskCount_ + 1);
        }
    }
}

qint64 ParadoxTable::placeIn(const std::vector<BlockRef> &old, qint64 recNo, const std::vector<BlockRef> &now,
                             qint64 count, const std::function<QByteArray(qint64)> &read,
                             const std::function<bool(const QByteArray &, qint64)> &matches, bool *gone,
                             bool changedInPlace) const
{
    *gone = false;
    auto it = std::upper_bound(old.begin(), old.end(), recNo - 1,
                               [](qint64 i, const BlockRef &b) { return i < b.first; });
    if (it != old.begin()) {
        --it;
        while (it->count == 0 && it != old.begin())
            --it;
    }
    if (it == old.end() || recNo - 1 - it->first >= it->count || it->count == 0) {
        if (recNo >= 1 && recNo <= count && matches(read(recNo), recNo))
            return recNo;
        *gone = true;
        return std::clamp<qint64>(recNo, 1, count + 1);
    }
    const auto inChain = [&now](int number) -> const BlockRef * {
        for (const BlockRef &b : now)
            if (b.number == number && b.count > 0)
                return &b;
        return nullptr;
    };
    const qint64 slot = recNo - 1 - it->first;
    const BlockRef *nowRef = inChain(it->number);
    if (nowRef && nowRef != &now.front()) {
        // emptied, freed and taken again for later records: it follows a block that was after it
        const int before = (nowRef - 1)->number;
        const auto was = std::find_if(old.begin(), old.end(), [before](const BlockRef &b) { return b.number == before; });
        if (was == old.end() || was > it)
            nowRef = nullptr;
    }
    if (!nowRef) {
        // its block was emptied: the first record of a later block that stayed follows it
        *gone = true;
        for (auto next = it + 1; next != old.end(); ++next)
            if (const BlockRef *b = inChain(next->number))
                return b->first + 1;
        return count + 1;
    }
    const BlockRef at = *nowRef;
    // appends reach the last block; other blocks lose records, but any block was the last one
    // meanwhile where the blocks after it were emptied, and took appends then
    const bool last = nowRef == &now.back() || it + 1 == old.end();
    const qint64 removed = std::max<qint64>(0, it->count - at.count);
    const qint64 lowest = last || !changedInPlace ? 0 : std::max<qint64>(0, slot - removed);
    for (qint64 j = std::min<qint64>(slot, at.count - 1); j >= lowest; --j)
        if (matches(read(at.first + j + 1), at.first + j + 1))
            return at.first + j + 1;
    // Where asked: a block before the last one that lost no record had this one changed in
    // place. The last one also takes appends: another user's delete and append leave its count
    // as it was, and the record at the slot may be another; where the record is not found it is
    // gone.
    if (changedInPlace && removed == 0 && slot < at.count && !last)
        return at.first + slot + 1;
    *gone = true;
    return at.first + std::clamp<qint64>(slot - removed + 1, 0, at.count) + 1;
}

// Paradox keeps a keyed table's blocks in key order and each block's records in key order; the
// blocks' first keys tell whether a file holds to it.
bool ParadoxTable::fileInKeyOrder() const
{
    if (!keyed())
        return false;
    if (keyOrderState_ < 0) {
        const size_t kl = size_t(keyLen_);
        const char *prev = nullptr;
        bool sorted = true;
        for (size_t i = 0; sorted && i < chain().size(); ++i) {
            if (chain()[i].count == 0)
                continue;
            const char *k = firstKeys().data() + i * kl;
            sorted = !prev || std::memcmp(prev, k, kl) < 0;
            prev = k;
        }
        keyOrderState_ = sorted ? 1 : 0;
    }
    return keyOrderState_ == 1;
}

size_t ParadoxTable::chainIndexOf(const std::vector<BlockRef> &chain, qint64 index) const
{
    auto it = std::upper_bound(chain.begin(), chain.end(), index,
                               [](qint64 i, const BlockRef &b) { return i < b.first; });
    if (it == chain.begin())
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(index + 1));
    --it;
    while (it->count == 0 && it != chain.begin()) // unused blocks share their first index
        --it;
    if (index - it->first >= it->count)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(index + 1));
    return size_t(it - chain.begin());
}

size_t ParadoxTable::blockOfKey(const std::vector<BlockRef> &chain, const std::vector<char> &keys,
                                const char *key) const
{
    const size_t kl = size_t(keyLen_);
    size_t lo = 0, hi = chain.size();
    // an import in key order asks for keys past the last block's first one: looked at first
    if (hi > 0 && std::memcmp(keys.data() + (hi - 1) * kl, key, kl) <= 0)
        lo = hi;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (std::memcmp(keys.data() + mid * kl, key, kl) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return chain.size();
    size_t ci = lo - 1;
    while (ci > 0 && chain[ci].count == 0)
        --ci;
    return ci;
}

// The place of a key among a block's records, which are in key order: the first record whose
// key is not below it (count when there is none).
int ParadoxTable::keyPlace(const char *records, int count, const char *key) const
{
    // past the last record (an import in key order) at one compare
    if (count > 0 && std::memcmp(records + qint64(count - 1) * header_.recordSize, key, size_t(keyLen_)) < 0)
        return count;
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (std::memcmp(records + qint64(mid) * header_.recordSize, key, size_t(keyLen_)) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The number of the record of that key in a file whose blocks are chain (0: none), its bytes
// into out. The caller holds the rewrite lock.
qint64 ParadoxTable::findIn(int fd, const Header &header, const std::vector<BlockRef> &chain,
                            const std::vector<char> &firstKeys, const QByteArray &key, QByteArray &out) const
{
    const size_t kl = size_t(keyLen_);
    bool sorted = true;
    for (size_t i = 1; sorted && i < chain.size(); ++i)
        sorted = chain[i].count == 0 || std::memcmp(firstKeys.data() + (i - 1) * kl, firstKeys.data() + i * kl, kl) <= 0;
    // the last block whose first key is not above it, or every block of a file out of key order
    size_t from = 0, to = chain.size();
    if (sorted) {
        size_t lo = 0, hi = chain.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (std::memcmp(firstKeys.data() + mid * kl, key.constData(), kl) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0)
            return 0;
        from = lo - 1;
        while (from > 0 && chain[from].count == 0)
            --from;
        to = from + 1;
    }
    QByteArray block(header.blockSize, '\0');
    for (size_t ci = from; ci < to; ++ci) {
        const BlockRef &ref = chain[ci];
        if (ref.count == 0)
            continue;
        const qint64 pos = header.headerSize + qint64(ref.number - 1) * header.blockSize;
        if (!dbase::preadAll(fd, block.data(), size_t(block.size()), pos))
            throw error(dbierr::READERR, QStringLiteral("Cannot read table"));
        for (int i = 0; i < ref.count; ++i) {
            const char *r = block.constData() + 6 + qint64(i) * header.recordSize;
            if (std::memcmp(r, key.constData(), kl) == 0) {
                out = QByteArray(r, header.recordSize);
                return ref.first + i + 1;
            }
        }
    }
    return 0;
}

// The file's blocks as they are now, read again when the files changed. The caller holds the
// rewrite lock.
ParadoxTable::DiskView &ParadoxTable::diskNow()
{
    const QByteArray stamp = stampOnDisk();
    if (!diskView_ || diskView_->stamp != stamp) {
        auto v = std::make_unique<DiskView>();
        v->file.setFileName(path_);
        if (!v->file.open(QIODevice::ReadOnly))
            throw error(dbierr::OSEACCES, QStringLiteral("Cannot open table"));
        v->header = readHeader(v->file, path_);
        if (v->header.recordSize != header_.recordSize || v->header.pkFields != header_.pkFields)
            throw error(dbierr::FILECORRUPT, QStringLiteral("The table's structure was changed by another program"));
        auto shot = std::make_shared<ChainShot>();
        v->count = walkChain(v->file.handle(), v->file.size(), v->header, shot->chain, v->firstKeys, nullptr);
        struct stat st{};
        shot->inode = ::fstat(v->file.handle(), &st) == 0 ? quint64(st.st_ino) : 0;
        v->chain = std::move(shot);
        v->stamp = stamp;
        diskView_ = std::move(v);
    }
    return *diskView_;
}

// Record recNo of the file as v read its blocks.
QByteArray ParadoxTable::readIn(const DiskView &v, qint64 recNo) const
{
    const BlockRef &ref = v.chain->chain[chainIndexOf(v.chain->chain, recNo - 1)];
    QByteArray out(v.header.recordSize, '\0');
    const qint64 at = v.header.headerSize + qint64(ref.number - 1) * v.header.blockSize + 6 +
                      (recNo - 1 - ref.first) * v.header.recordSize;
    if (!dbase::preadAll(v.file.handle(), out.data(), size_t(out.size()), at))
        throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(recNo));
    return out;
}

// The record of that key as the file holds it now, past the view of a batch that holds changes
// (it keeps its numbers until it ends). The caller holds the rewrite lock.
bool ParadoxTable::findNow(const QByteArray &key, QByteArray &out)
{
    DiskView &v = diskNow();
    return findIn(v.file.handle(), v.header, v.chain->chain, v.firstKeys, key, out) > 0;
}

qint64 ParadoxTable::findOnDisk(const QByteArray &key) const
{
    const BlockRef *ref = keyBlock(key.constData());
    if (!ref || ref->count == 0)
        return 0;
    // the block's records are in key order: an import's new key, past them all, costs a few compares
    const int at = keyPlace(blockCache_.constData() + 6, ref->count, key.constData());
    if (at < ref->count &&
        std::memcmp(blockCache_.constData() + 6 + qint64(at) * header_.recordSize, key.constData(), size_t(keyLen_)) == 0)
        return ref->first + at + 1;
    return 0;
}

const ParadoxTable::BlockRef *ParadoxTable::keyBlock(const char *key) const
{
    const size_t ci = blockOfKey(chain(), firstKeys(), key);
    if (ci == chain().size())
        return nullptr;
    const BlockRef &ref = chain()[ci];
    if (ref.count == 0)
        return &ref;
    // through the one-block cache: the appends of an import in key order look at one block
    const qint64 pos = header_.headerSize + qint64(ref.number - 1) * header_.blockSize;
    if (blockCachePos_ != pos) {
        blockCachePos_ = -1;
        std::optional<ReadHold> reading;
        if (writeHeld_ == 0 && !options_.exclusive)
            reading.emplace(lockFd_, readHeld_);
        blockCache_.resize(header_.blockSize);
        if (!dbase::preadAll(file_.handle(), blockCache_.data(), size_t(header_.blockSize), pos))
            throw error(dbierr::READERR, QStringLiteral("Cannot read table"));
        blockCachePos_ = pos;
    }
    return &ref;
}

} // namespace bde::paradox
