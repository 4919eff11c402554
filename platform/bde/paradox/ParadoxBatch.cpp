// A batch: appends and edits held beside the file (or the records held in memory) until it
// ends, and the key order cursors see meanwhile.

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
#include <fcntl.h>

namespace bde::paradox
{

void ParadoxTable::materialize()
{
    freshRec_ = 0;
    viewPinned_ = false;
    if (materialized_)
        return;
    std::vector<Record> recs;
    // room for the appends of a batch before the vector moves its records
    recs.reserve(size_t(onDiskCount_ + onDiskCount_ / 2 + 16));
    for (qint64 r = 1; r <= onDiskCount_; ++r) {
        const std::map<int, QByteArray> *blobs = pendingBlobs(r);
        recs.push_back({rawRecord(r), pendingDeleted(r), blobs ? *blobs : std::map<int, QByteArray>{}});
    }
    for (Pending &p : pending_)
        recs.push_back({std::move(p.raw), p.deleted, std::move(p.blobs)});
    pending_.clear();
    pendingKeys_.clear();
    pendingEdits_.clear();
    heldDeletes_ = 0;
    movedKeys_.clear();
    dropHeld();
    records_ = std::move(recs);
    materialized_ = true;
    keyOrder_.clear();
    keyOrderBuilt_ = false;
}

bool ParadoxTable::keyLess(qint64 a, qint64 b) const
{
    const int r = std::memcmp(records_[size_t(a - 1)].raw.constData(), records_[size_t(b - 1)].raw.constData(),
                              size_t(keyLen_));
    return r != 0 ? r < 0 : a < b;
}

const std::vector<qint64> *ParadoxTable::keyOrder()
{
    // a batch whose records stay on disk has its order from heldOrder()
    if (!materialized_ || !keyed())
        return nullptr;
    if (!keyOrderBuilt_) {
        keyOrder_.clear();
        keyOrder_.reserve(records_.size());
        for (size_t i = 0; i < records_.size(); ++i)
            if (!records_[i].deleted)
                keyOrder_.push_back(qint64(i) + 1);
        std::sort(keyOrder_.begin(), keyOrder_.end(), [this](qint64 a, qint64 b) { return keyLess(a, b); });
        keyOrderBuilt_ = true;
    }
    return &keyOrder_;
}

void ParadoxTable::keyInsert(qint64 recNo)
{
    if (!keyOrderBuilt_)
        return;
    const auto at = std::lower_bound(keyOrder_.begin(), keyOrder_.end(), recNo,
                                     [this](qint64 a, qint64 b) { return keyLess(a, b); });
    keyOrder_.insert(at, recNo);
}

void ParadoxTable::keyErase(qint64 recNo)
{
    if (!keyOrderBuilt_)
        return;
    const auto at = std::lower_bound(keyOrder_.begin(), keyOrder_.end(), recNo,
                                     [this](qint64 a, qint64 b) { return keyLess(a, b); });
    if (at != keyOrder_.end() && *at == recNo)
        keyOrder_.erase(at);
}

bool ParadoxTable::heldOrder()
{
    if (!holdsOrderChanges())
        return false;
    if (!fileInKeyOrder()) {
        // (a batch holds its records beside the file only for a file in key order)
        materialize();
        return false;
    }
    if (!heldBuilt_) {
        dropHeld();
        heldBuilt_ = true;
        for (const auto &[recNo, edit] : pendingEdits_)
            placeHeld(recNo);
        for (size_t i = 0; i < pending_.size(); ++i)
            placeHeld(onDiskCount_ + qint64(i) + 1);
    }
    return true;
}

void ParadoxTable::dropHeld()
{
    heldBuilt_ = false;
    heldIn_.clear();
    heldKeyOf_.clear();
    heldOut_.clear();
}

// The record's place in the held order follows its state in the batch (the caller changed it).
void ParadoxTable::placeHeld(qint64 recNo)
{
    if (!heldBuilt_)
        return;
    const size_t kl = size_t(keyLen_);
    const auto byKey = [kl](const HeldEntry &e, const char *k) { return std::memcmp(e.key.constData(), k, kl) < 0; };
    if (auto was = heldKeyOf_.find(recNo); was != heldKeyOf_.end()) {
        auto at = std::lower_bound(heldIn_.begin(), heldIn_.end(), was->second.constData(), byKey);
        while (at != heldIn_.end() && at->recNo != recNo)
            ++at;
        if (at != heldIn_.end())
            heldIn_.erase(at);
        heldKeyOf_.erase(was);
    }
    if (auto out = std::lower_bound(heldOut_.begin(), heldOut_.end(), recNo); out != heldOut_.end() && *out == recNo)
        heldOut_.erase(out);
    const QByteArray *raw = nullptr;
    if (recNo > onDiskCount_ && recNo <= onDiskCount_ + qint64(pending_.size())) {
        const Pending &p = pending_[size_t(recNo - onDiskCount_ - 1)];
        if (!p.deleted)
            raw = &p.raw;
    } else if (auto it = pendingEdits_.find(recNo); it != pendingEdits_.end()) {
        const bool moved = std::memcmp(it->second.raw.constData(), it->second.old.constData(), kl) != 0;
        if (it->second.deleted || moved)
            heldOut_.insert(std::lower_bound(heldOut_.begin(), heldOut_.end(), recNo), recNo);
        if (!it->second.deleted && moved)
            raw = &it->second.raw;
    }
    if (!raw)
        return;
    const QByteArray key = raw->left(keyLen_);
    auto at = std::lower_bound(heldIn_.begin(), heldIn_.end(), key.constData(), byKey);
    heldIn_.insert(at, HeldEntry{key, recNo, diskRank(key.constData())});
    heldKeyOf_.emplace(recNo, key);
}

// How many records on disk have keys below key: through the blocks' first keys and one block.
qint64 ParadoxTable::diskRank(const char *key) const
{
    const BlockRef *ref = keyBlock(key);
    if (!ref)
        return 0;
    if (ref->count == 0)
        return ref->first;
    return ref->first + keyPlace(blockCache_.constData() + 6, ref->count, key);
}

// records on disk out of their places whose numbers are at most recNo
qint64 ParadoxTable::outUpTo(qint64 recNo) const
{
    return qint64(std::upper_bound(heldOut_.begin(), heldOut_.end(), recNo) - heldOut_.begin());
}

qint64 ParadoxTable::heldMergedPos(size_t j) const
{
    const qint64 rank = heldIn_[j].diskRank;
    return rank - outUpTo(rank) + qint64(j);
}

qint64 ParadoxTable::heldCount() const
{
    return onDiskCount_ - qint64(heldOut_.size()) + qint64(heldIn_.size());
}

qint64 ParadoxTable::heldRecAt(qint64 pos) const
{
    // the batch's records before pos, and whether one is at pos
    size_t lo = 0, hi = heldIn_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (heldMergedPos(mid) < pos)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < heldIn_.size() && heldMergedPos(lo) == pos)
        return heldIn_[lo].recNo;
    // else the k-th record on disk left in its place: past the i records taken out before it
    const qint64 k = pos - qint64(lo);
    size_t a = 0, b = heldOut_.size();
    while (a < b) {
        const size_t mid = (a + b) / 2;
        if (heldOut_[mid] - qint64(mid) <= k + 1)
            a = mid + 1;
        else
            b = mid;
    }
    return k + 1 + qint64(a);
}

qint64 ParadoxTable::heldPosOf(qint64 recNo) const
{
    const size_t kl = size_t(keyLen_);
    const auto byKey = [kl](const HeldEntry &e, const char *k) { return std::memcmp(e.key.constData(), k, kl) < 0; };
    if (auto in = heldKeyOf_.find(recNo); in != heldKeyOf_.end()) {
        auto at = std::lower_bound(heldIn_.begin(), heldIn_.end(), in->second.constData(), byKey);
        while (at != heldIn_.end() && at->recNo != recNo)
            ++at;
        return at == heldIn_.end() ? -1 : heldMergedPos(size_t(at - heldIn_.begin()));
    }
    if (recNo < 1 || recNo > onDiskCount_ || std::binary_search(heldOut_.begin(), heldOut_.end(), recNo))
        return -1;
    const QByteArray key = rawRecord(recNo).left(keyLen_);
    const auto before = std::lower_bound(heldIn_.begin(), heldIn_.end(), key.constData(), byKey) - heldIn_.begin();
    return recNo - 1 - outUpTo(recNo - 1) + qint64(before);
}

// The changed blobs a record holds in memory (a batch's), or nullptr.
const std::map<int, QByteArray> *ParadoxTable::heldBlobs(qint64 recNo) const
{
    if (materialized_)
        return &records_[size_t(recNo - 1)].blobs;
    if (recNo > onDiskCount_)
        return &pending_[size_t(recNo - onDiskCount_ - 1)].blobs;
    return pendingBlobs(recNo);
}

void ParadoxTable::flush()
{
    if (batchDepth_ == 0 && dirty_)
        writeBatch();
}

void ParadoxTable::endBatch()
{
    if (batchDepth_ == 1 && !dirty_)
        viewPinned_ = false; // nothing to write: other users' writes are seen from here on
    if (batchDepth_ > 0 && --batchDepth_ == 0 && dirty_) {
        try {
            writeBatch();
        } catch (...) {
            // a batch that cannot be written is dropped: the table stays as it was before it,
            // and nothing writes the batch later (at the close) behind the reported failure
            cancelBatch();
            throw;
        }
    }
}

// The writes of a batch go to disk: appends and edits that keep their keys into their blocks,
// anything else by a rewrite of the table.
void ParadoxTable::writeBatch()
{
    if (!materialized_ && batchHeld())
        commitPending();
    else
        rewrite();
}

void ParadoxTable::cancelBatch()
{
    freshRec_ = 0;
    viewPinned_ = false;
    droppedWrites_.clear();
    batchDepth_ = 0;
    if (!dirty_)
        return;
    materialized_ = false;
    records_.clear();
    pending_.clear();
    pendingKeys_.clear();
    pendingEdits_.clear();
    heldDeletes_ = 0;
    movedKeys_.clear();
    dropHeld();
    keyOrder_.clear();
    keyOrderBuilt_ = false;
    dirty_ = false;
    current_ = 0;
    ++generation_;
    refreshRecordCount();
}

const std::map<int, QByteArray> *ParadoxTable::pendingBlobs(qint64 recNo) const
{
    const auto it = pendingEdits_.find(recNo);
    return it != pendingEdits_.end() ? &it->second.blobs : nullptr;
}

bool ParadoxTable::batchKnows(qint64 recNo) const
{
    if (keyed() || !printing() || !viewHeld() || recNo < 1 || recNo > onDiskCount_ || pendingEdits_.count(recNo))
        return true;
    return counterNow() == viewCounter_ || !viewImage(recNo).isEmpty();
}

// An edit in a batch whose records stay on disk: a record appended in the batch changes where
// it waits; one on disk that keeps its key waits beside it until the batch goes into its block.
// False, with nothing changed, for an edit that must go the long way (a key that changes).
bool ParadoxTable::editPending(qint64 recNo, const QVariantList &values)
{
    freshRec_ = 0;
    if (!viewHeld())
        syncWithDisk(true);
    // its bytes at its number are of the file as others left it: another record, maybe
    if (!batchKnows(recNo))
        throw recordChangedError(path_);
    if (recNo >= 1 && recNo <= recordCount() && pendingDeleted(recNo))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    const qint64 savedAutoInc = autoInc_;
    auto build = [&](const QByteArray &was, std::map<int, QByteArray> &blobs) {
        try {
            return buildRecord(values, &was, blobs);
        } catch (...) {
            autoInc_ = savedAutoInc;
            throw;
        }
    };
    if (recNo > onDiskCount_ && recNo <= onDiskCount_ + qint64(pending_.size())) {
        Pending &p = pending_[size_t(recNo - onDiskCount_ - 1)];
        std::map<int, QByteArray> blobs = p.blobs;
        const QByteArray raw = build(p.raw, blobs);
        if (keyed() && std::memcmp(raw.constData(), p.raw.constData(), size_t(keyLen_)) != 0) {
            const QByteArray key = raw.left(keyLen_);
            if (keyTaken(key)) {
                autoInc_ = savedAutoInc;
                throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
            }
            pendingKeys_.erase(p.raw.left(keyLen_));
            pendingKeys_.emplace(key, size_t(recNo - onDiskCount_ - 1));
        }
        p.raw = raw;
        p.blobs = std::move(blobs);
        placeHeld(recNo);
    } else if (recNo >= 1 && recNo <= onDiskCount_) {
        const QByteArray was = rawRecord(recNo);
        auto it = pendingEdits_.find(recNo);
        std::map<int, QByteArray> blobs = it != pendingEdits_.end() ? it->second.blobs : std::map<int, QByteArray>{};
        const QByteArray raw = build(was, blobs);
        if (keyed() && std::memcmp(raw.constData(), was.constData(), size_t(keyLen_)) != 0) {
            // a key change: the record moves to its new key's block at the end
            const QByteArray key = raw.left(keyLen_);
            if (keyTaken(key)) {
                autoInc_ = savedAutoInc;
                throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
            }
            movedKeys_.erase(was.left(keyLen_));
            const QByteArray &disk = it != pendingEdits_.end() ? it->second.old : was;
            if (std::memcmp(disk.constData(), key.constData(), size_t(keyLen_)) != 0)
                movedKeys_.emplace(key, recNo);
        }
        if (it == pendingEdits_.end()) {
            if (!batchHeld())
                pendingBase_ = onDiskCount_;
            pendingEdits_.emplace(recNo, PendingEdit{was, raw, std::move(blobs), false, keyed() ? nullptr : viewChain(), recNo});
        } else {
            it->second.raw = raw;
            it->second.blobs = std::move(blobs);
        }
        placeHeld(recNo);
    } else {
        return false;
    }
    dirty_ = true;
    ++generation_;
    readRecord(recNo);
    return true;
}

bool ParadoxTable::pendingDeleted(qint64 recNo) const
{
    if (heldDeletes_ == 0)
        return false;
    if (recNo > onDiskCount_ && recNo <= onDiskCount_ + qint64(pending_.size()))
        return pending_[size_t(recNo - onDiskCount_ - 1)].deleted;
    const auto it = pendingEdits_.find(recNo);
    return it != pendingEdits_.end() && it->second.deleted;
}

bool ParadoxTable::keyOnDisk(const QByteArray &key) const
{
    const qint64 r = findOnDisk(key);
    if (r <= 0)
        return false;
    const auto it = pendingEdits_.find(r);
    return it == pendingEdits_.end() ||
           (!it->second.deleted && std::memcmp(it->second.raw.constData(), key.constData(), size_t(keyLen_)) == 0);
}

// A delete (or undelete) in a batch whose records stay on disk: the record keeps its number and
// reads as deleted until the batch ends; then one on disk leaves its block, and one appended in
// the batch is not written.
bool ParadoxTable::deletePending(qint64 recNo, bool deleted)
{
    freshRec_ = 0;
    if (!viewHeld())
        syncWithDisk(true);
    if (!batchKnows(recNo))
        throw recordChangedError(path_);
    if (recNo > onDiskCount_ && recNo <= onDiskCount_ + qint64(pending_.size())) {
        Pending &p = pending_[size_t(recNo - onDiskCount_ - 1)];
        if (p.deleted == deleted)
            return true;
        if (keyed()) {
            const QByteArray key = p.raw.left(keyLen_);
            if (deleted) {
                pendingKeys_.erase(key);
            } else {
                if (keyTaken(key))
                    throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
                pendingKeys_.emplace(key, size_t(recNo - onDiskCount_ - 1));
            }
        }
        p.deleted = deleted;
    } else if (recNo >= 1 && recNo <= onDiskCount_) {
        auto it = pendingEdits_.find(recNo);
        const bool was = it != pendingEdits_.end() && it->second.deleted;
        if (was == deleted)
            return true; // a record on disk that the batch did not delete is not deleted
        const bool moved = it != pendingEdits_.end() && keyed() &&
                           std::memcmp(it->second.raw.constData(), it->second.old.constData(), size_t(keyLen_)) != 0;
        if (!deleted) {
            const QByteArray key = keyed() ? it->second.raw.left(keyLen_) : QByteArray();
            it->second.deleted = false; // so that its own key on disk counts as taken below only when moved
            if (keyed() && (pendingKeys_.count(key) || movedKeys_.count(key) || (moved && keyOnDisk(key)))) {
                it->second.deleted = true;
                throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
            }
            if (moved)
                movedKeys_.emplace(key, recNo);
        } else if (it != pendingEdits_.end()) {
            it->second.deleted = true;
            if (moved)
                movedKeys_.erase(it->second.raw.left(keyLen_));
        } else {
            if (!batchHeld())
                pendingBase_ = onDiskCount_;
            const QByteArray old = rawRecord(recNo);
            pendingEdits_.emplace(recNo, PendingEdit{old, old, {}, true, keyed() ? nullptr : viewChain(), recNo});
        }
    } else {
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    }
    heldDeletes_ += deleted ? 1 : -1;
    placeHeld(recNo);
    dirty_ = true;
    ++generation_;
    if (current_ == recNo)
        currentDeleted_ = deleted;
    return true;
}

// An append of a batch whose records stay on disk: kept until the batch ends, numbered after
// the table's records; its key is checked against the table and the batch.
qint64 ParadoxTable::appendPending(const QByteArray &raw, std::map<int, QByteArray> &&blobs)
{
    if (keyed()) {
        const QByteArray key = raw.left(keyLen_);
        if (keyTaken(key))
            throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
        pendingKeys_.emplace(key, pending_.size());
    }
    if (!batchHeld())
        pendingBase_ = onDiskCount_;
    pending_.push_back({raw, std::move(blobs)});
    dirty_ = true;
    ++generation_;
    const qint64 recNo = onDiskCount_ + qint64(pending_.size());
    placeHeld(recNo);
    readRecord(recNo);
    return recNo;
}

// The appends of a batch go into their blocks (in key order), the index follows once.
void ParadoxTable::commitPending()
{
    freshRec_ = 0;
    requireWritable();
    const QByteArray currentKey = current_ > 0 && keyed() ? currentRaw_.left(keyLen_) : QByteArray();
    batchKeptNumbers_ = false;
    bool kept = true;
    // held to the end: the current record is read again before another user's write can move
    // the records (a batch that is on disk is not failed for that)
    WriteHold held(lockFd_, writeHeld_, path_);
    {
        recoverJournal();
        const bool othersWrote = changedOnDisk();
        if (othersWrote) {
            // another user wrote since this one last looked: its numbers were of that view
            kept = false;
            reloadFromDisk();
        }
        kept = kept && onDiskCount_ == pendingBase_;
        // each edited record is still on disk as the batch read it (found again by its key when
        // another user moved records meanwhile, or without a key by its bytes where it was read),
        // else the batch is refused
        std::map<qint64, PendingEdit> placed;
        const auto readNow = [this](qint64 n) {
            QByteArray r(header_.recordSize, '\0');
            if (!dbase::preadAll(file_.handle(), r.data(), size_t(r.size()), recordOffset(n)))
                throw recordChangedError(path_);
            return r;
        };
        droppedWrites_.clear();
        for (auto &[recNo, edit] : pendingEdits_) {
            qint64 now = recNo;
            if (othersWrote && keyed()) {
                now = findOnDisk(edit.old.left(keyLen_));
                if (now <= 0 && edit.compared && !edit.deleted) {
                    // taken out by another user: not made, and its writer told so
                    droppedWrites_.push_back(recNo);
                    continue;
                }
            } else if (othersWrote) {
                bool gone = false;
                // a change its writer compared is told by those fields: another user's change of
                // the others since does not make it another record
                const QByteArray &old = edit.old;
                now = edit.at ? placeAcross(*edit.at, edit.atNo, *viewChain(), onDiskCount_, readNow,
                                            [&](const QByteArray &r, qint64 n) {
                                                return !placed.count(n) &&
                                                       (edit.ident.empty() ? r == old : sameFields(r, old, edit.ident));
                                            },
                                            &gone)
                              : 0;
                if (gone && edit.compared && !edit.deleted) {
                    droppedWrites_.push_back(recNo);
                    continue;
                }
                if (gone || placed.count(now))
                    throw recordChangedError(path_);
            }
            QByteArray disk(header_.recordSize, '\0');
            if (now < 1 || now > onDiskCount_ ||
                !dbase::preadAll(file_.handle(), disk.data(), size_t(disk.size()), recordOffset(now)))
                throw recordChangedError(path_);
            if (disk != edit.old) {
                // Another user saved the record since the batch read it: the batch's change goes
                // onto the record as it is now, field by field, so their other fields stay. A
                // delete or a key change of such a record is refused.
                if (edit.deleted || (keyed() && (std::memcmp(disk.constData(), edit.old.constData(), size_t(keyLen_)) != 0 ||
                                                 std::memcmp(edit.raw.constData(), edit.old.constData(), size_t(keyLen_)) != 0)))
                    throw recordChangedError(path_);
                QByteArray merged = disk;
                for (int i = 0; i < fields_.size(); ++i) {
                    const int at = offsets_[size_t(i)], len = header_.fields[size_t(i)].len;
                    if (std::memcmp(edit.raw.constData() + at, edit.old.constData() + at, size_t(len)) != 0 ||
                        edit.blobs.count(i))
                        std::memcpy(merged.data() + at, edit.raw.constData() + at, size_t(len));
                }
                edit.raw = std::move(merged);
                edit.old = std::move(disk);
            }
            placed.emplace(now, std::move(edit));
        }
        pendingEdits_ = std::move(placed);
        std::vector<size_t> order(pending_.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (keyed())
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return std::memcmp(pending_[a].raw.constData(), pending_[b].raw.constData(), size_t(keyLen_)) < 0;
            });
        Edit e = beginEdit();
        // the edits first, while the records have their numbers
        auto moves = [&](const PendingEdit &edit) {
            return keyed() && std::memcmp(edit.raw.constData(), edit.old.constData(), size_t(keyLen_)) != 0;
        };
        // the records as written, where they keep their numbers (a table without a key)
        std::vector<std::pair<qint64, quint64>> written;
        const bool prints = printing();
        std::vector<std::pair<QByteArray, QByteArray>> ownWrites; // (was, now) of a table without a key
        for (const auto &[recNo, edit] : pendingEdits_) {
            if (edit.deleted || moves(edit))
                continue;
            QByteArray raw = edit.raw;
            placeBlobs(e, raw, edit.blobs, &edit.old);
            freeBlobs(e, edit.old, &raw);
            if (prints)
                written.emplace_back(recNo, printOf(raw.constData(), header_.recordSize));
            if (!keyed() && !options_.exclusive)
                ownWrites.emplace_back(edit.old, raw);
            const BlockRef &ref = e.chain[chainIndexOf(e.chain, recNo - 1)];
            QByteArray &image = blockImage(e, ref.number);
            std::memcpy(image.data() + 6 + (recNo - 1 - ref.first) * header_.recordSize, raw.constData(),
                        size_t(header_.recordSize));
        }
        // then the deletes and the records whose key changed leave their blocks, from the last so
        // that the numbers before each stay; the latter go in again with the appends
        std::vector<QByteArray> moved;
        for (auto it = pendingEdits_.rbegin(); it != pendingEdits_.rend(); ++it) {
            if (it->second.deleted) {
                freeBlobs(e, it->second.old, nullptr);
            } else if (moves(it->second)) {
                QByteArray raw = it->second.raw;
                placeBlobs(e, raw, it->second.blobs, &it->second.old);
                freeBlobs(e, it->second.old, &raw);
                moved.push_back(std::move(raw));
            } else {
                continue;
            }
            editRemove(e, it->first - 1);
        }
        if (heldDeletes_ > 0 || !moved.empty())
            kept = false;
        for (const QByteArray &raw : moved)
            editInsert(e, raw);
        for (size_t j = 0; j < order.size(); ++j) {
            const size_t i = order[j];
            if (pending_[i].deleted)
                continue;
            QByteArray raw = pending_[i].raw;
            placeBlobs(e, raw, pending_[i].blobs);
            const qint64 end = e.count;
            kept = editInsert(e, raw) == end && i == j && kept;
            if (prints)
                written.emplace_back(end + 1, printOf(raw.constData(), header_.recordSize));
        }
        writeUnusedBlocks(e);
        std::vector<quint64> known = std::move(prints_);
        std::map<int, QByteArray> views = std::move(viewBlocks_);
        viewBlocks_.clear();
        if (!commitEdit(e)) {
            materialize();
            rewrite();
            return;
        }
        noteOwnWrites(ownWrites);
        if (kept && prints) {
            // the records keep their numbers: those the batch wrote read as it wrote them
            known.resize(size_t(onDiskCount_), 0);
            for (const auto &[recNo, print] : written)
                if (recNo >= 1 && recNo <= onDiskCount_)
                    known[size_t(recNo - 1)] = print;
            prints_ = std::move(known);
            // and the blocks as read then, with what the batch wrote into them: a record is told
            // by the fields its writer compares, another user's change of the others since
            // does not make it another record
            for (const auto &[number, image] : e.images)
                if (image.size() == header_.blockSize &&
                    (views.count(number) || qint64(views.size() + 1) * header_.blockSize <= kViewBytes))
                    views[number] = image;
            viewBlocks_ = std::move(views);
        }
    }
    batchKeptNumbers_ = kept;
    viewPinned_ = false;
    const qint64 wasCurrent = current_;
    const bool deletes = heldDeletes_ > 0;
    pending_.clear();
    pendingKeys_.clear();
    pendingEdits_.clear();
    heldDeletes_ = 0;
    movedKeys_.clear();
    dropHeld();
    dirty_ = false;
    ++generation_;
    if (wasCurrent > 0) {
        // the current record keeps its place in the table, found again by its key
        const qint64 now = keyed() ? findOnDisk(currentKey) : deletes ? 0 : wasCurrent;
        current_ = 0;
        if (now > 0 && now <= onDiskCount_)
            readRecord(now);
    }
}

// The blocks of an edit that the table does not use yet (new at its end, or free) hold nothing
// anyone reads until the edit's note is applied: they are written and flushed before the note,
// which then carries only the changes to blocks in use, and leave the edit. A failure leaves the
// file as long as it was.
void ParadoxTable::writeUnusedBlocks(Edit &e)
{
    std::vector<int> unused;
    for (const auto &[number, image] : e.images)
        if (number > header_.fileBlocks ||
            std::binary_search(freeBlocks().begin(), freeBlocks().end(), number))
            unused.push_back(number);
    if (unused.empty())
        return;
    const QByteArray name = QFile::encodeName(path_);
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw error(dbierr::WRITEERR, writeFailureText());
    struct stat st{};
    const qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
    bool ok = size >= 0;
    for (size_t k = 0; ok && k < unused.size(); ++k) {
        const QByteArray &image = e.images[unused[k]];
        ok = dbase::pwriteAll(fd, image.constData(), size_t(image.size()),
                              header_.headerSize + qint64(unused[k] - 1) * header_.blockSize);
    }
    ok = ok && ::fdatasync(fd) == 0;
    if (!ok && size >= 0 && ::ftruncate(fd, size) != 0) {
        // the header still names the old end: what lies past it is unused
    }
    ::close(fd);
    if (!ok)
        throw error(dbierr::WRITEERR, writeFailureText());
    for (const int number : unused) {
        auto it = e.images.find(number);
        if (qint64(spareImages_.size() + 1) * header_.blockSize <= kSpareImageBytes)
            spareImages_.push_back(std::move(it->second));
        e.images.erase(it);
    }
}

} // namespace bde::paradox
