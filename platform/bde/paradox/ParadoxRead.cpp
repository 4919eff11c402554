// Reading records, and finding a record again after other users' writes moved it.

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

namespace
{
std::function<void()> &recordReadPause()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void setRecordReadPause(std::function<void()> pause)
{
    recordReadPause() = std::move(pause);
}

qint64 ParadoxTable::recordCount() const
{
    noticeOtherWriters();
    return materialized_ ? qint64(records_.size()) : onDiskCount_ + qint64(pending_.size());
}

qint64 ParadoxTable::refreshRecordCount()
{
    // a batch keeps its numbers: what others write is seen when it ends
    if (!materialized_ && !viewHeld()) {
        if (writeHeld_ == 0 && lockFd_ >= 0 && !readOnly_ && Journal::exists(path_)) {
            // a writer killed after its note: its writes are made before anyone reads on
            RewriteLock held(lockFd_, true, path_);
            recoverJournal();
        }
        if (writeHeld_ > 0) {
            if (changedOnDisk())
                reloadFromDisk();
        } else {
            ReadHold reading(lockFd_, readHeld_);
            if (changedOnDisk())
                reloadFromDisk();
        }
        if (!noticing_)
            syncedReloads_ = reloads_;
    }
    return recordCount();
}

// Reads the head and the block chain again after another user changed the files (the caller
// holds the rewrite lock).
void ParadoxTable::reloadFromDisk()
{
    const bool replaced = !keyed() && fileReplaced();
    file_.close();
    blockCachePos_ = -1;
    if (!file_.open(QIODevice::ReadOnly))
        throw error(dbierr::OSEACCES, QStringLiteral("Cannot open table"));
    const Header fresh = readHeader(file_, path_);
    bool same = fresh.recordSize == header_.recordSize && fresh.fields.size() == header_.fields.size();
    for (size_t i = 0; same && i < fresh.fields.size(); ++i)
        same = fresh.fields[i].pxType == header_.fields[i].pxType && fresh.fields[i].len == header_.fields[i].len;
    if (!same)
        throw error(dbierr::FILECORRUPT, QStringLiteral("The table's structure was changed by another program"));
    header_ = fresh;
    autoInc_ = std::max(autoInc_, header_.autoInc);
    seenCounter_ = counterNow();
    stamp_ = stampOnDisk();
    if (replaced) {
        pastChains_.clear();
    } else if (!keyed()) {
        if (pastChains_.size() >= kPastChains)
            pastChains_.erase(pastChains_.begin());
        // as far as it was walked: records past that were not read in this numbering
        pastChains_.push_back({reloads_, std::move(chainPart_), viewCounter_, walkDone_ ? 0 : walk_.block});
    }
    walkBlocks();
    blobs_ = std::make_unique<BlobReader>(mbPath_);
    ++generation_;
    ++reloads_;
    if (current_ > recordCount())
        current_ = 0;
}

QByteArray ParadoxTable::rawRecord(qint64 recNo) const
{
    if (const auto &hook = recordReadPause())
        hook();
    noticeOtherWriters();
    if (recNo < 1 || recNo > recordCount())
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    if (materialized_)
        return records_[size_t(recNo - 1)].raw;
    if (recNo > onDiskCount_)
        return pending_[size_t(recNo - onDiskCount_ - 1)].raw;
    if (recNo == freshRec_ && batchDepth_ > 0)
        return freshRaw_;
    if (auto edited = pendingEdits_.find(recNo); edited != pendingEdits_.end())
        return edited->second.raw;
    const qint64 at = recordOffset(recNo);
    const qint64 block = header_.headerSize + (at - header_.headerSize) / header_.blockSize * header_.blockSize;
    if (block != blockCachePos_) {
        blockCachePos_ = -1;
        // not while a writer puts its bytes in place (its own reads hold the lock already)
        std::optional<ReadHold> reading;
        if (writeHeld_ == 0)
            reading.emplace(lockFd_, readHeld_);
        if (blockCache_.isDetached())
            blockCache_.resize(header_.blockSize);
        else // kept as the numbering read it: not copied only to be read over
            blockCache_ = QByteArray(header_.blockSize, Qt::Uninitialized);
        if (!dbase::preadAll(file_.handle(), blockCache_.data(), size_t(header_.blockSize), block))
            throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(recNo));
        blockCachePos_ = block;
        if (printing() && counterNow() == viewCounter_) {
            notePrints(recNo);
        } else if (printing() && viewHeld()) {
            // a batch keeps its numbers while other users write: its records read as it read them
            const auto kept = viewBlocks_.find(int((block - header_.headerSize) / header_.blockSize) + 1);
            if (kept != viewBlocks_.end() && kept->second.size() == blockCache_.size())
                blockCache_ = kept->second;
        }
    }
    if (at - block + header_.recordSize > blockCache_.size())
        throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(recNo));
    return blockCache_.mid(at - block, header_.recordSize);
}

void ParadoxTable::readRecord(qint64 recNo)
{
    currentRaw_ = rawRecord(recNo);
    current_ = recNo;
    currentReloads_ = reloads_;
    currentDeleted_ = rawDeleted(recNo);
    currentBlobs_ = materialized_           ? records_[size_t(recNo - 1)].blobs
                    : recNo > onDiskCount_ ? pending_[size_t(recNo - onDiskCount_ - 1)].blobs
                                           : std::map<int, QByteArray>{};
    if (!materialized_ && recNo <= onDiskCount_)
        if (const std::map<int, QByteArray> *b = pendingBlobs(recNo))
            currentBlobs_ = *b;
}

qint64 ParadoxTable::followRecord(qint64 recNo, bool *gone)
{
    *gone = false;
    noticeOtherWriters();
    if (recNo != current_ || currentReloads_ == reloads_)
        return recNo;
    const qint64 at = findRecord(recNo, currentReloads_, currentRaw_, gone);
    if (!*gone) {
        current_ = at;
        currentReloads_ = reloads_;
    }
    return at;
}

qint64 ParadoxTable::findRecord(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone)
{
    *gone = false;
    foundIn_ = 0;
    noticeOtherWriters();
    // a batch keeps its numbers; a keyed table's record is found by its key alone
    if (seen == reloads_ || materialized_ || !pending_.empty() ||
        (keyed() ? image.size() < keyLen_ : image.size() != header_.recordSize)) {
        if (seen == reloads_ && !materialized_ && pending_.empty())
            foundIn_ = reloads_;
        return recNo;
    }
    if (!keyed())
        return placeOfImage(recNo, seen, image, gone);
    bool exact = false;
    const quint64 numbering = reloads_;
    const qint64 at = placeOfKey(image.constData(), &exact);
    *gone = !exact;
    if (reloads_ == numbering)
        foundIn_ = numbering;
    return at;
}

bool ParadoxTable::fileReplaced() const
{
    struct stat open {
    }, named{};
    if (::fstat(file_.handle(), &open) != 0 || ::stat(QFile::encodeName(path_).constData(), &named) != 0)
        return true;
    return open.st_ino != named.st_ino || open.st_dev != named.st_dev;
}

bool ParadoxTable::rereadRecord(qint64 recNo)
{
    // records held in memory (a batch) or by this user alone: nobody else writes them
    if (options_.exclusive || materialized_ || viewHeld() || lockFd_ < 0) {
        readRecord(recNo);
        return false;
    }
    // what this handle held for the record: the current one, or the copy in the block read last
    std::optional<QByteArray> held;
    if (current_ == recNo && !currentRaw_.isEmpty()) {
        held = currentRaw_;
    } else if (recNo >= 1 && recNo <= onDiskCount_ && blockCachePos_ >= 0) {
        const qint64 at = recordOffset(recNo);
        if (at >= blockCachePos_ && at + header_.recordSize <= blockCachePos_ + blockCache_.size())
            held = blockCache_.mid(at - blockCachePos_, header_.recordSize);
    }
    if (writeHeld_ == 0 && !readOnly_ && Journal::exists(path_)) {
        // a writer killed after its note: its writes are made before anyone reads on
        RewriteLock writing(lockFd_, true, path_);
        recoverJournal();
    }
    // Another user's write may have moved records between blocks: the chain is read again
    // first, and the record read from its block in the file, not from the block read last.
    std::optional<ReadHold> reading;
    if (writeHeld_ == 0)
        reading.emplace(lockFd_, readHeld_);
    bool replaced = false;
    if (changedOnDisk()) {
        replaced = fileReplaced();
        reloadFromDisk();
    }
    if (recNo < 1 || recNo > onDiskCount_) {
        // gone meanwhile: no record is current (a write to it fails as not found)
        current_ = 0;
        currentRaw_.clear();
        currentBlobs_.clear();
        currentDeleted_ = false;
        return true;
    }
    QByteArray fresh(header_.recordSize, '\0');
    if (!dbase::preadAll(file_.handle(), fresh.data(), size_t(fresh.size()), recordOffset(recNo)))
        throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(recNo));
    const bool changed = replaced || !held || *held != fresh;
    if (changed)
        blockCachePos_ = -1; // its neighbours may have changed too: their block is read again
    currentRaw_ = fresh;
    current_ = recNo;
    currentReloads_ = reloads_;
    currentDeleted_ = false;
    currentBlobs_.clear();
    return changed;
}

// A changed blob goes to new blocks of the blob file and the record's pointer to it changes,
// so the record's bytes tell every change.
QByteArray ParadoxTable::recordImage() const
{
    if (current_ <= 0 || materialized_ || current_ > onDiskCount_ || !currentBlobs_.empty())
        return QByteArray();
    return currentRaw_;
}

QVariant ParadoxTable::value(int field) const
{
    if (field < 0 || field >= fields_.size() || current_ == 0)
        return {};
    if (!isBlobType(header_.fields[size_t(field)].pxType) || currentBlobs_.count(field) || materialized_ ||
        !pending_.empty() || writeHeld_ > 0 || lockFd_ < 0 || options_.exclusive)
        return decode(field, currentRaw_.constData(), &currentBlobs_);
    // Another user's write frees the blob blocks it replaces, and a later one may fill them:
    // a record read before such a write is read again (found by its key) before its blob, and
    // the blob is read while no writer puts its bytes in place.
    auto *self = const_cast<ParadoxTable *>(this);
    for (int attempt = 0;; ++attempt) {
        noticeOtherWriters();
        if (currentReloads_ != reloads_) {
            bool gone = false;
            const qint64 now = self->followRecord(current_, &gone);
            if (gone || now < 1 || now > onDiskCount_)
                return {};
            self->readRecord(now);
        }
        ReadHold reading(lockFd_, readHeld_);
        if (counterNow() == seenCounter_ || attempt >= 3)
            return decode(field, currentRaw_.constData(), &currentBlobs_);
    }
}

// Whether a record found as recNo is read as the file holds it now (see recordNow()), and the
// key and the numbering (reloads_) it was found by.
bool ParadoxTable::nowKey(qint64 recNo, QByteArray &key, quint64 &keyAt)
{
    if (options_.exclusive || readOnly_ || lockFd_ < 0 || !pendingMode() || recNo < 1 || recNo > onDiskCount_)
        return false;
    if (pendingDeleted(recNo))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    if (!keyed())
        return true;
    if (const auto e = pendingEdits_.find(recNo); e != pendingEdits_.end()) {
        key = e->second.old.left(keyLen_);
        keyAt = reloads_;
    } else if (current_ == recNo && currentRaw_.size() == header_.recordSize &&
               (!batchHeld() || currentReloads_ == reloads_)) {
        // the record the caller's search made current, in the numbering it was found in
        key = currentRaw_.left(keyLen_);
        keyAt = currentReloads_;
    } else {
        const quint64 before = reloads_;
        key = rawRecord(recNo).left(keyLen_);
        if (reloads_ != before) // read again meanwhile: the number may mean another record now
            throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
        keyAt = reloads_;
    }
    return true;
}

// The batch's record no (of key, found in the numbering keyAt) as the file holds it now, with
// the batch's own changes on it. A batch that holds nothing yet reads the blocks again and finds
// the record there by its key (no tells its number then); one that holds changes keeps its
// numbers and finds it past them. A table without a key finds it by its bytes (see
// recordNowByBytes()).
bool ParadoxTable::recordNow(qint64 &no, const QByteArray &key, quint64 keyAt, RecordNow &out, FieldSet compared)
{
    if (writeHeld_ == 0 && Journal::exists(path_)) {
        // a writer killed after its note: its writes are made before anyone reads on
        RewriteLock writing(lockFd_, true, path_);
        recoverJournal();
    }
    std::optional<ReadHold> reading;
    if (writeHeld_ == 0)
        reading.emplace(lockFd_, readHeld_);
    if (!keyed()) {
        recordNowByBytes(no, out, compared);
        return true;
    }
    const bool held = batchHeld();
    const bool changed = changedOnDisk();
    if (!held) {
        if (changed)
            reloadFromDisk();
        if (keyed() && reloads_ != keyAt) {
            no = findIn(file_.handle(), header_, chain(), firstKeys(), key, out.disk);
            if (no <= 0)
                throw error(dbierr::RECNOTFOUND, QStringLiteral("Record/Key deleted."));
        }
    } else if (changed && !findNow(key, out.disk)) {
        // deleted by another user since the batch read it: not changed into a record nobody sees
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record/Key deleted."));
    }
    if (out.disk.isEmpty()) {
        if (no < 1 || no > onDiskCount_)
            throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(no));
        out.disk = QByteArray(header_.recordSize, '\0');
        if (!dbase::preadAll(file_.handle(), out.disk.data(), size_t(out.disk.size()), recordOffset(no)))
            throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(no));
    }
    out.raw = out.disk;
    out.blobs.clear();
    if (const auto edit = pendingEdits_.find(no); edit != pendingEdits_.end()) {
        // the batch's own changes go on it, as they will when the batch goes to disk
        const PendingEdit &e = edit->second;
        for (int i = 0; i < fields_.size(); ++i) {
            const int at = offsets_[size_t(i)], len = header_.fields[size_t(i)].len;
            if (std::memcmp(e.raw.constData() + at, e.old.constData() + at, size_t(len)) != 0 || e.blobs.count(i))
                std::memcpy(out.raw.data() + at, e.raw.constData() + at, size_t(len));
        }
        out.blobs = e.blobs;
    }
    return true;
}

// A table without a key: the batch's record no as the file holds it now, found in the block it
// was in, as an edit finds its record again, by the fields compared (as its held change was made
// on them, else as the record read in the batch's numbering holds them; other users' changes of
// the other fields do not make it another record), else by the print of its bytes as read then;
// other users' deletes move records towards their block's start, appends go to the end. Not
// found: "Record/Key deleted." (never the record that has its place now); not read while the
// file was as numbered (nothing tells which record it is): the changed-record refusal. The
// caller holds the rewrite lock.
void ParadoxTable::recordNowByBytes(qint64 no, RecordNow &out, FieldSet compared)
{
    const auto edit = pendingEdits_.find(no);
    if (!changedOnDisk()) {
        // the file is as this handle numbers it
        if (no < 1 || no > onDiskCount_)
            throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(no));
        out.disk = QByteArray(header_.recordSize, '\0');
        if (!dbase::preadAll(file_.handle(), out.disk.data(), size_t(out.disk.size()), recordOffset(no)))
            throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(no));
        out.at = viewChain();
        out.atNo = no;
    } else {
        const DiskView &v = diskNow();
        Shot from;
        qint64 fromNo = no;
        std::function<bool(const QByteArray &, qint64)> same;
        std::vector<int> fields(compared.fields, compared.fields + std::max(compared.count, 0));
        if (edit != pendingEdits_.end() && edit->second.at) {
            from = edit->second.at;
            fromNo = edit->second.atNo;
            const QByteArray old = edit->second.old;
            if (!edit->second.ident.empty())
                same = [this, old, ident = edit->second.ident](const QByteArray &r, qint64) {
                    return sameFields(r, old, ident);
                };
            else
                same = [old](const QByteArray &r, qint64) { return r == old; };
        } else if (const QByteArray was = fields.empty() ? QByteArray() : viewImage(no); !was.isEmpty()) {
            from = viewChain();
            same = [this, was, fields](const QByteArray &r, qint64) { return sameFields(r, was, fields); };
        } else {
            const quint64 print = no >= 1 && size_t(no) <= prints_.size() ? prints_[size_t(no - 1)] : 0;
            if (print == 0 || no > onDiskCount_)
                throw recordChangedError(path_);
            from = viewChain();
            const int len = header_.recordSize;
            same = [print, len](const QByteArray &r, qint64) { return printOf(r.constData(), len) == print; };
        }
        bool gone = false;
        const qint64 at = placeAcross(
            *from, fromNo, *v.chain, v.count, [&](qint64 n) { return readIn(v, n); }, same, &gone);
        if (gone || at < 1 || at > v.count)
            throw error(dbierr::RECNOTFOUND, QStringLiteral("Record/Key deleted."));
        out.disk = readIn(v, at);
        out.at = v.chain;
        out.atNo = at;
    }
    out.raw = out.disk;
    out.blobs.clear();
    if (edit != pendingEdits_.end()) {
        const PendingEdit &e = edit->second;
        for (int i = 0; i < fields_.size(); ++i) {
            const int at = offsets_[size_t(i)], len = header_.fields[size_t(i)].len;
            if (std::memcmp(e.raw.constData() + at, e.old.constData() + at, size_t(len)) != 0 || e.blobs.count(i))
                std::memcpy(out.raw.data() + at, e.raw.constData() + at, size_t(len));
        }
        out.blobs = e.blobs;
    }
}

} // namespace bde::paradox
