// The driver's writes: each goes in place, into the batch, or by the rewrite of the table.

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

void ParadoxTable::writeRecordIfUnchanged(qint64 recNo, const QVariantList &values, const QByteArray &image)
{
    // the numbering the caller found recNo in: a look at the blocks before the write may notice
    // another user's write and number the records anew
    const quint64 seen = reloads_;
    requireWritable();
    if (options_.exclusive || image.isEmpty()) {
        writeRecord(recNo, values);
        return;
    }
    if (batchDepth_ > 0 || !canEditInPlace()) {
        // the long way rewrites the table; it refuses when another user wrote meanwhile
        TableDriver::writeRecordIfUnchanged(recNo, values, image);
        return;
    }
    qint64 at = recNo;
    if (writeInPlace(recNo, values, &image, &at, &seen))
        return;
    // compared and found unchanged, but the index needs the long way
    writeRecord(at, values);
}

qint64 ParadoxTable::foundAgain(qint64 recNo, quint64 seen, const QByteArray &image)
{
    if (seen == reloads_)
        return recNo;
    bool gone = false;
    const qint64 at = findRecord(recNo, seen, image, &gone);
    if (gone || at < 1 || at > onDiskCount_)
        throw recordDeletedError(path_);
    return at;
}

// The record the caller read as recNo, wherever other users' writes moved it since, compared
// and taken out under the writers' lock: never the record that has its number now.
void ParadoxTable::deleteRecordIfUnchanged(qint64 recNo, const QByteArray &image)
{
    requireWritable();
    // the numbering the caller found recNo in (before a look at the blocks may number anew)
    const quint64 seen = recNo == current_ ? currentReloads_ : reloads_;
    if (options_.exclusive || image.size() != header_.recordSize || batchDepth_ > 0 || !canEditInPlace()) {
        // a batch keeps its numbers; a table held alone has no other writer
        TableDriver::deleteRecordIfUnchanged(recNo, options_.exclusive ? QByteArray() : image);
        return;
    }
    qint64 at = recNo;
    {
        WriteHold held(lockFd_, writeHeld_, path_);
        recoverJournal();
        if (changedOnDisk()) {
            if (fileReplaced())
                throw recordChangedError(path_); // its numbers and bytes mean nothing now
            reloadFromDisk();
        }
        at = foundAgain(recNo, seen, image);
        blockCachePos_ = -1; // the compare reads the file itself
        const QByteArray now = rawRecord(at);
        if (now != image) {
            readRecord(at);
            throw recordChangedError(path_);
        }
        if (canEditInPlace()) {
            Edit e = beginEdit();
            freeBlobs(e, now, nullptr);
            editRemove(e, at - 1);
            if (commitEdit(e)) {
                if (current_ == at)
                    current_ = 0;
                else if (current_ > at)
                    readRecord(current_ - 1);
                return;
            }
        }
        // the long way goes on the number it has now
        readRecord(at);
    }
    setDeleted(at, true);
}

void ParadoxTable::checkKey(const QByteArray &raw, qint64 exceptIndex)
{
    // an empty key is allowed once, like any other value
    const std::vector<qint64> *order = keyOrder();
    if (!order)
        return;
    const auto keyOf = [this](qint64 r) { return records_[size_t(r - 1)].raw.constData(); };
    auto it = std::lower_bound(order->begin(), order->end(), raw.constData(), [&](qint64 r, const char *k) {
        return std::memcmp(keyOf(r), k, size_t(keyLen_)) < 0;
    });
    for (; it != order->end() && std::memcmp(keyOf(*it), raw.constData(), size_t(keyLen_)) == 0; ++it)
        if (*it - 1 != exceptIndex)
            throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
}

void ParadoxTable::afterWrite(qint64 index, qint64 *newRecNo)
{
    dirty_ = true;
    ++generation_;
    if (batchDepth_ > 0) {
        if (newRecNo)
            *newRecNo = index + 1;
        return;
    }
    const std::vector<qint64> moved = rewrite();
    if (newRecNo)
        *newRecNo = index < qint64(moved.size()) ? moved[size_t(index)] : 0;
}

void ParadoxTable::writeRecord(qint64 recNo, const QVariantList &values)
{
    requireWritable();
    if (writeInPlace(recNo, values))
        return;
    if (pendingMode() && editPending(recNo, values))
        return;
    syncWithDisk(true);
    materialize();
    if (recNo < 1 || recNo > qint64(records_.size()) || records_[size_t(recNo - 1)].deleted)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    Record &rec = records_[size_t(recNo - 1)];
    std::map<int, QByteArray> blobs = rec.blobs;
    const QByteArray raw = buildRecord(values, &rec.raw, blobs);
    checkKey(raw, recNo - 1);
    const bool keyMoves = keyed() && std::memcmp(rec.raw.constData(), raw.constData(), size_t(keyLen_)) != 0;
    if (keyMoves)
        keyErase(recNo);
    rec.raw = raw;
    rec.blobs = std::move(blobs);
    if (keyMoves)
        keyInsert(recNo);
    qint64 now = 0;
    afterWrite(recNo - 1, &now);
    // the written record is the current one, at its new number when its key moved it
    if (now > 0)
        readRecord(now);
}

qint64 ParadoxTable::appendRecord(const QVariantList &values)
{
    requireWritable();
    if (batchDepth_ == 0 && canEditInPlace()) {
        WriteHold held(lockFd_, writeHeld_, path_);
        recoverJournal();
        if (changedOnDisk())
            reloadFromDisk();
        if (canEditInPlace()) {
            std::map<int, QByteArray> blobs;
            const qint64 savedAutoInc = autoInc_;
            QByteArray raw;
            try {
                raw = buildRecord(values, nullptr, blobs);
            } catch (...) {
                autoInc_ = savedAutoInc;
                throw;
            }
            const qint64 recNo = insertInPlace(raw, blobs, savedAutoInc);
            if (recNo > 0) {
                readRecord(recNo);
                return recNo;
            }
        }
    }
    if (!viewHeld() && !options_.exclusive)
        syncWithDisk(false);
    if (pendingMode()) {
        std::map<int, QByteArray> blobs;
        const qint64 savedAutoInc = autoInc_;
        try {
            const QByteArray raw = buildRecord(values, nullptr, blobs);
            return appendPending(raw, std::move(blobs));
        } catch (...) {
            autoInc_ = savedAutoInc;
            throw;
        }
    }
    materialize();
    std::map<int, QByteArray> blobs;
    const qint64 savedAutoInc = autoInc_;
    QByteArray raw;
    try {
        raw = buildRecord(values, nullptr, blobs);
        checkKey(raw, -1);
    } catch (...) {
        autoInc_ = savedAutoInc;
        throw;
    }
    records_.push_back({raw, false, std::move(blobs)});
    keyInsert(qint64(records_.size()));
    qint64 recNo = 0;
    afterWrite(qint64(records_.size()) - 1, &recNo);
    if (recNo > 0)
        readRecord(recNo);
    return recNo;
}

void ParadoxTable::bulkEncode(const BulkValue *values, int count, char *rec)
{
    requireWritable();
    // a batch keeps its numbers and a table held alone changes only here: nothing to look for
    if (!viewHeld() && !options_.exclusive)
        syncWithDisk(false);
    const int n = std::min<int>(int(fields_.size()), count);
    bulkBlobs_.clear();
    bulkAutoInc_ = autoInc_;
    if (plainFields()) {
        // the quick forms straight into the record; anything else as appendRecord() takes it
        std::memset(rec, 0, size_t(header_.recordSize));
        for (int i = 0; i < fields_.size(); ++i) {
            const BulkValue null;
            const BulkValue &v = i < n ? values[i] : null;
            if (!bulkPut(i, v, rec))
                encode(i, rec, bulkVariant(i, v));
        }
        return;
    }
    QVariantList list;
    list.reserve(n);
    for (int i = 0; i < n; ++i)
        list.append(bulkVariant(i, values[i]));
    try {
        const QByteArray raw = buildRecord(list, nullptr, bulkBlobs_);
        std::memcpy(rec, raw.constData(), size_t(raw.size()));
    } catch (...) {
        autoInc_ = bulkAutoInc_;
        bulkBlobs_.clear();
        throw;
    }
}

qint64 ParadoxTable::bulkAppend(const char *rec)
{
    requireWritable();
    if (batchDepth_ == 0 && canEditInPlace()) {
        WriteHold held(lockFd_, writeHeld_, path_);
        recoverJournal();
        if (changedOnDisk())
            reloadFromDisk();
        if (canEditInPlace()) {
            std::map<int, QByteArray> blobs = std::move(bulkBlobs_);
            bulkBlobs_.clear();
            const qint64 recNo = insertInPlace(QByteArray(rec, header_.recordSize), blobs, bulkAutoInc_);
            if (recNo > 0) {
                readRecord(recNo);
                return recNo;
            }
            bulkBlobs_ = std::move(blobs);
        }
    }
    if (pendingMode()) {
        try {
            std::map<int, QByteArray> blobs = std::move(bulkBlobs_);
            bulkBlobs_.clear();
            return appendPending(QByteArray(rec, header_.recordSize), std::move(blobs));
        } catch (...) {
            autoInc_ = bulkAutoInc_;
            throw;
        }
    }
    materialize();
    const QByteArray raw(rec, header_.recordSize);
    try {
        checkKey(raw, -1);
    } catch (...) {
        autoInc_ = bulkAutoInc_;
        bulkBlobs_.clear();
        throw;
    }
    records_.push_back({raw, false, std::move(bulkBlobs_)});
    bulkBlobs_.clear();
    keyInsert(qint64(records_.size()));
    qint64 recNo = 0;
    afterWrite(qint64(records_.size()) - 1, &recNo);
    if (recNo > 0)
        readRecord(recNo);
    return recNo;
}

void ParadoxTable::bulkRead(qint64 recNo, char *rec)
{
    freshRec_ = 0;
    requireWritable();
    // a batch whose records stay on disk reads them where they are (its view is its own)
    if (!pendingMode() || !viewHeld()) {
        syncWithDisk(true);
        if (!pendingMode())
            materialize();
    }
    if (recNo < 1 || recNo > recordCount() || rawDeleted(recNo))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    const QByteArray raw = rawRecord(recNo);
    const std::map<int, QByteArray> *blobs = heldBlobs(recNo);
    std::memcpy(rec, raw.constData(), size_t(header_.recordSize));
    bulkRecNo_ = recNo;
    bulkValues_.clear();
    for (int i = 0; i < fields_.size(); ++i)
        bulkValues_.append(decode(i, raw.constData(), blobs));
}

void ParadoxTable::bulkEncodeFields(const BulkValue *values, const int *fields, int count, char *rec)
{
    requireWritable();
    if (bulkRecNo_ < 1 || bulkRecNo_ > recordCount() || (!materialized_ && !pendingMode()))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(bulkRecNo_));
    for (int k = 0; k < count; ++k)
        if (fields[k] >= 0 && fields[k] < bulkValues_.size())
            bulkValues_[fields[k]] = bulkVariant(fields[k], values[k]);
    // the checks and errors of writeRecord(), on a copy: the record changes at bulkWrite()
    const QByteArray was = rawRecord(bulkRecNo_);
    const std::map<int, QByteArray> *held = heldBlobs(bulkRecNo_);
    std::map<int, QByteArray> blobs = held ? *held : std::map<int, QByteArray>{};
    const qint64 counter = autoInc_;
    QByteArray raw;
    try {
        raw = buildRecord(bulkValues_, &was, blobs);
    } catch (...) {
        autoInc_ = counter;
        throw;
    }
    autoInc_ = counter;
    std::memcpy(rec, raw.constData(), size_t(raw.size()));
}

void ParadoxTable::bulkWrite(qint64 recNo, const char *rec)
{
    (void)rec; // the values kept by bulkEncodeFields() make the record, blobs included
    if (recNo != bulkRecNo_)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    writeRecord(recNo, bulkValues_);
}

QByteArray ParadoxTable::fieldsImage(const RecordNow &r, FieldSet fields) const
{
    // the key first: a record found again under another key is another record
    QByteArray out = r.raw.left(keyLen_);
    for (int k = 0; k < fields.count; ++k) {
        const int i = fields.fields[k];
        if (i < 0 || i >= fields_.size())
            continue;
        out.append(r.raw.constData() + offsets_[size_t(i)], header_.fields[size_t(i)].len);
        // a blob the batch changed is in memory; one on disk changes its pointer when it changes
        if (const auto b = r.blobs.find(i); b != r.blobs.end())
            out += '\1' + b->second;
    }
    out += '\0'; // never empty: an empty image writes without a compare
    return out;
}

// Within a batch that keeps its records on disk the record is compared as the file holds it now
// and becomes the current one so (at its number now); its change waits in the batch, made on
// that record, and goes onto the record as it is then when the batch goes to disk.
QByteArray ParadoxTable::bulkReadNow(qint64 recNo, FieldSet compared)
{
    requireWritable();
    freshRec_ = 0;
    bulkNowRec_ = 0;
    QByteArray key;
    quint64 keyAt = reloads_;
    if (!nowKey(recNo, key, keyAt))
        return BulkAppend::bulkReadNow(recNo, compared);
    if (!keyed())
        viewPinned_ = true; // the caller found it by its number: the numbers stay until the batch ends
    qint64 no = recNo;
    RecordNow now;
    if (!recordNow(no, key, keyAt, now, compared))
        return BulkAppend::bulkReadNow(recNo, compared);
    bulkNowRec_ = no;
    bulkNowKey_ = key;
    bulkNowReloads_ = reloads_;
    // the batch reads it so until it changes it (the caller's dataset may read it too)
    freshRec_ = no;
    freshRaw_ = now.raw;
    readRecord(no);
    return fieldsImage(now, compared);
}

bool ParadoxTable::bulkWriteIfUnchanged(qint64 recNo, const QByteArray &image, FieldSet compared,
                                        const BulkValue *values, FieldSet changed, char *rec)
{
    requireWritable();
    if (image.isEmpty())
        return BulkAppend::bulkWriteIfUnchanged(recNo, image, compared, values, changed, rec);
    if (recNo != bulkNowRec_ || recNo < 1)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    qint64 no = recNo;
    RecordNow now;
    if (!recordNow(no, bulkNowKey_, bulkNowReloads_, now, compared))
        throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
    if (fieldsImage(now, compared) != image)
        return false;
    QVariantList all;
    all.reserve(fields_.size());
    for (int i = 0; i < fields_.size(); ++i)
        all.append(decode(i, now.raw.constData(), &now.blobs));
    for (int k = 0; k < changed.count; ++k)
        if (changed.fields[k] >= 0 && changed.fields[k] < fields_.size())
            all[changed.fields[k]] = bulkVariant(changed.fields[k], values[k]);
    const qint64 savedAutoInc = autoInc_;
    std::map<int, QByteArray> blobs = now.blobs;
    QByteArray raw;
    try {
        raw = buildRecord(all, &now.raw, blobs);
    } catch (...) {
        autoInc_ = savedAutoInc;
        throw;
    }
    if (keyed() && std::memcmp(raw.constData(), now.disk.constData(), size_t(keyLen_)) != 0) {
        // a key that changes moves the record: the batch's own way
        autoInc_ = savedAutoInc;
        return BulkAppend::bulkWriteIfUnchanged(no, QByteArray(), compared, values, changed, rec);
    }
    std::memcpy(rec, raw.constData(), size_t(raw.size()));
    if (!batchHeld())
        pendingBase_ = onDiskCount_;
    pendingEdits_[no] = PendingEdit{now.disk, raw, std::move(blobs), false, now.at, now.atNo, true,
                                    std::vector<int>(compared.fields, compared.fields + std::max(compared.count, 0))};
    freshRec_ = 0;
    placeHeld(no);
    dirty_ = true;
    ++generation_;
    readRecord(no);
    return true;
}

void ParadoxTable::setDeleted(qint64 recNo, bool deleted)
{
    requireWritable();
    if (deleted && batchDepth_ == 0 && canEditInPlace()) {
        WriteHold held(lockFd_, writeHeld_, path_);
        recoverJournal();
        if (changedOnDisk() || numberStale(recNo)) {
            if (changedOnDisk())
                reloadFromDisk();
            syncedReloads_ = reloads_; // told once: the caller's next write goes on its numbers
            throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
        }
        if (recNo < 1 || recNo > onDiskCount_)
            throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
        Edit e = beginEdit();
        freeBlobs(e, rawRecord(recNo), nullptr);
        editRemove(e, recNo - 1);
        if (commitEdit(e)) {
            // the others move up one; the deleted record is gone
            if (current_ == recNo) {
                current_ = 0;
            } else if (current_ > recNo) {
                readRecord(current_ - 1);
            }
            return;
        }
    }
    if (pendingMode() && deletePending(recNo, deleted))
        return;
    syncWithDisk(true);
    materialize();
    if (recNo < 1 || recNo > qint64(records_.size()))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    Record &rec = records_[size_t(recNo - 1)];
    if (rec.deleted == deleted)
        return;
    if (!deleted)
        checkKey(rec.raw, recNo - 1);
    if (deleted)
        keyErase(recNo);
    rec.deleted = deleted;
    if (!deleted)
        keyInsert(recNo);
    if (current_ == recNo)
        currentDeleted_ = deleted;
    afterWrite(recNo - 1, nullptr);
    if (batchDepth_ == 0 && current_ == recNo)
        current_ = 0;
}

} // namespace bde::paradox
