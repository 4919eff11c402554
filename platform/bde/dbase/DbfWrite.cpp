// The dBase table driver: records written in place; on a shared table compared and written under
// the record's lock, with their index entries under the index lock.
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

quint32 DbfTable::sharedCountOnDisk()
{
    // The count other users may have raised, as far as their records are on disk.
    uchar c[4];
    if (!preadAll(fd_, c, 4, 4))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const quint32 counted = le32(c);
    const quint32 onDisk = recordsInFile(counted, std::min(counted, diskCount_));
    if (onDisk > diskCount_) {
        diskCount_ = onDisk;
        cacheCount_ = 0;
    }
    return onDisk;
}

void DbfTable::updateSharedIndex(const std::function<void()> &change)
{
    // Under the index lock: take in what other users wrote, index the records appended since
    // (ours and theirs), make our change, and write the index back whole (beside, then renamed,
    // so that readers always see a complete file).
    ByteLock lock(fd_, path_);
    recoverJournal();
    if (mdx_->changedOnDisk())
        mdx_->reload();
    const quint32 onDisk = sharedCountOnDisk();
    mdx_->setRecordCount(std::max(onDisk, quint32(recordCount())));
    const quint32 covered = std::min(fileCovered(), onDisk + 1);
    bool rebuild = fileCovered() > onDisk;
    if (!rebuild) {
        try {
            mdx_->loadAll();
            indexRecords(covered + 1, onDisk);
        } catch (const EDBEngineError &e) {
            if (e.errorCode() != dbierr::INDEXCORRUPT)
                throw;
            rebuild = true;
        }
    }
    if (rebuild)
        buildTags(mdx_->tags(), onDisk, [this](qint64 r, char *buf) { rawRecord(r, buf); }, ProgressCallback());
    if (change)
        change();
    try {
        mdx_->save(path_, onDisk);
    } catch (...) {
        mdx_->reload(); // our change is not in the file: forget it
        throw;
    }
    memCovered_ = onDisk;
    appendedShared_ = false;
}

bool DbfTable::refreshSharedIndex()
{
    // Writers replace the file whole, so it is read without their lock. Records appended since
    // it was written are indexed here, in memory, as the index is used.
    if (exclusive_ || !mdx_)
        return false;
    if (auto &pause = indexRefreshPause())
        pause();
    // Another user's delete or change in place shows in no count and, without a new key, in no
    // index: a search compares the records as the file holds them now, not as the read window
    // kept them, and reads only a few of them to do so.
    cacheCount_ = 0;
    narrowWindow_ = true;
    if (IndexJournal::exists(path_)) {
        if (!readOnly_) {
            ByteLock lock(fd_, path_);
            recoverJournal();
        } else if (orphanedJournal()) {
            if (!memRebuilt_) {
                rebuildFromRecords(sharedCountOnDisk());
                memRebuilt_ = true;
                return true;
            }
            const quint32 onDisk = sharedCountOnDisk();
            if (onDisk <= memCovered_)
                return false;
            mdx_->setRecordCount(onDisk);
            indexRecords(memCovered_ + 1, onDisk);
            memCovered_ = onDisk;
            return true;
        }
    }
    if (memRebuilt_) {
        // A writer has put the files right since.
        memRebuilt_ = false;
        mdx_->reload();
    }
    bool changed = false;
    if (mdx_->changedOnDisk()) {
        mdx_->reload();
        changed = true;
    }
    const quint32 onDisk = sharedCountOnDisk();
    mdx_->setRecordCount(std::max(onDisk, quint32(recordCount())));
    const quint32 covered = fileCovered();
    if (covered > onDisk) {
        if (!readOnly_) {
            updateSharedIndex({});
        } else {
            buildTags(mdx_->tags(), onDisk, [this](qint64 r, char *buf) { rawRecord(r, buf); }, ProgressCallback());
            memCovered_ = onDisk;
        }
        return true;
    }
    if (onDisk > covered) {
        if (!tagsLoaded()) {
            mdx_->loadAll();
            memCovered_ = covered;
        }
        if (memCovered_ < onDisk) {
            indexRecords(std::max(memCovered_, covered) + 1, onDisk);
            memCovered_ = onDisk;
            changed = true;
        }
    }
    return changed;
}

void DbfTable::writeRecordIfUnchanged(qint64 recNo, const QVariantList &values, const QByteArray &image)
{
    requireWritable();
    checkRecNo(recNo);
    if (exclusive_ || recNo > diskCount_ || image.isEmpty()) {
        writeRecord(recNo, values);
        return;
    }
    // Every shared writer of the record compares and writes under its lock, so nobody's write
    // comes in between; the index lock, when the write takes it, is taken inside this one.
    const ByteLock lock(fd_, path_, off_t(kRecordLockBase + recNo));
    rereadRecord(recNo);
    if (imageOf(curData_) != image) {
        // deleted by another user since the edit began: gone, whether deleted records show or not
        if (curData_[0] == '*' && image.at(0) != '*')
            throw recordDeletedError(path_);
        throw recordChangedError(path_);
    }
    if (auto &pause = recordWritePause())
        pause(recNo);
    // the write starts from the record as stored now, which the window holds from here
    if (recNo >= cacheFirst_ && recNo < cacheFirst_ + cacheCount_)
        std::memcpy(cache_.data() + (recNo - cacheFirst_) * recordLen_, curData_, size_t(recordLen_));
    writeRecord(recNo, values);
}

void DbfTable::bulkRead(qint64 recNo, char *rec)
{
    requireWritable();
    rawRecord(recNo, rec);
}

void DbfTable::bulkWrite(qint64 recNo, const char *rec)
{
    requireWritable();
    checkRecNo(recNo);
    std::vector<char> oldRec(static_cast<size_t>(recordLen_));
    rawRecord(recNo, oldRec.data());
    if (exclusive_)
        ensureIndexesLoaded();
    writeEncoded(recNo, oldRec.data(), rec);
}

QByteArray DbfTable::bulkReadNow(qint64 recNo, FieldSet compared)
{
    requireWritable();
    checkRecNo(recNo);
    if (exclusive_ || recNo > diskCount_) {
        readRecord(recNo);
        return QByteArray();
    }
    rereadRecord(recNo);
    // deleted by another user since it was found: not changed into a record nobody sees
    if (curData_[0] == '*')
        throw EDBEngineError(dbierr::RECNOTFOUND, QStringLiteral("Record/Key deleted."), path_);
    return fieldsImage(curData_, compared);
}

bool DbfTable::bulkWriteIfUnchanged(qint64 recNo, const QByteArray &image, FieldSet compared,
                                    const BulkValue *values, FieldSet changed, char *rec)
{
    requireWritable();
    checkRecNo(recNo);
    if (exclusive_ || recNo > diskCount_ || image.isEmpty()) {
        bulkRead(recNo, rec);
        bulkEncodeFields(values, changed.fields, changed.count, rec);
        bulkWrite(recNo, rec);
        return true;
    }
    // As a shared post: compared and written under the record's lock, into the record as it is
    // on disk now, so another user's change of the other fields stays.
    const ByteLock lock(fd_, path_, off_t(kRecordLockBase + recNo));
    rereadRecord(recNo);
    if (fieldsImage(curData_, compared) != image)
        return false;
    if (recNo >= cacheFirst_ && recNo < cacheFirst_ + cacheCount_)
        std::memcpy(cache_.data() + (recNo - cacheFirst_) * recordLen_, curData_, size_t(recordLen_));
    const std::vector<char> oldRec(curData_, curData_ + recordLen_);
    std::memcpy(rec, curData_, size_t(recordLen_));
    bulkEncodeFields(values, changed.fields, changed.count, rec);
    writeEncoded(recNo, oldRec.data(), rec);
    return true;
}

void DbfTable::writeRecord(qint64 recNo, const QVariantList &values)
{
    requireWritable();
    checkRecNo(recNo);
    std::vector<char> oldRec(static_cast<size_t>(recordLen_)), rec(static_cast<size_t>(recordLen_));
    rawRecord(recNo, oldRec.data());
    rec = oldRec;
    if (exclusive_ || readOnly_)
        ensureIndexesLoaded();
    encodeRecord(values, rec.data());
    keepUnreadCells(values, oldRec.data(), rec.data());
    writeEncoded(recNo, oldRec.data(), rec.data());
}

void DbfTable::writeEncoded(qint64 recNo, const char *oldRec, const char *rec)
{
    const bool same = std::memcmp(oldRec, rec, size_t(recordLen_)) == 0;
    if (recNo > diskCount_) {
        std::memcpy(appendBuf_.data() + (recNo - diskCount_ - 1) * recordLen_, rec, size_t(recordLen_));
    } else if (mdx_ && !exclusive_) {
        // The record and its index entries are written together, under the index lock.
        sharedIndexChange(recNo, rec);
    } else {
        if (mdx_ && !rebuildNoted_ && !same && keysDiffer(oldRec, rec)) {
            // The index file holds the old keys until it is written whole: should this process
            // be killed before that, the next one to open the table rebuilds the index.
            IndexJournal::write(path_, {}, true);
            rebuildNoted_ = true;
            rewriteStep();
        }
        // A record written back as it was (a merge that found the same values) costs no write
        // when nobody else can have changed it on disk since it was read.
        if ((!exclusive_ || !same) &&
            !pwriteAll(fd_, rec, size_t(recordLen_), headerLen_ + (recNo - 1) * recordLen_))
            fail(dbierr::WRITEERR, writeFailureText());
        if (recNo >= cacheFirst_ && recNo < cacheFirst_ + cacheCount_)
            std::memcpy(cache_.data() + (recNo - cacheFirst_) * recordLen_, rec, size_t(recordLen_));
        dirty_ = true;
        if (mdx_)
            rewriteStep();
    }
    // a record written back unchanged keeps every key it had
    if (mdx_ && !same && (exclusive_ || recNo > diskCount_)) {
        bool changed = false;
        std::vector<char> ok, nk;
        for (auto &tag : mdx_->tags()) {
            const int kl = tag->expr.keyLength;
            ok.resize(static_cast<size_t>(kl));
            nk.resize(static_cast<size_t>(kl));
            tag->expr.keyOfRecord(oldRec, *codec_, ok.data());
            tag->expr.keyOfRecord(rec, *codec_, nk.data());
            if (ok == nk)
                continue;
            tag->store.remove(ok.data(), quint32(recNo));
            tag->store.insert(nk.data(), quint32(recNo), tag->desc.unique);
            changed = true;
        }
        mdx_->dirty = changed || mdx_->dirty;
    }
    if (curRec_ == recNo) {
        cur_.assign(rec, rec + recordLen_);
        curData_ = cur_.data();
    }
}

bool DbfTable::keysDiffer(const char *a, const char *b) const
{
    std::vector<char> ka, kb;
    for (const auto &tag : mdx_->tags()) {
        ka.resize(size_t(tag->expr.keyLength));
        kb.resize(ka.size());
        tag->expr.keyOfRecord(a, *codec_, ka.data());
        tag->expr.keyOfRecord(b, *codec_, kb.data());
        if (ka != kb)
            return true;
    }
    return false;
}

void DbfTable::sharedIndexChange(qint64 recNo, const char *rec)
{
    // Under the index lock: take in what other users wrote, then index the records appended
    // since the file was written (ours and theirs) and change the entries of record recNo
    // (0: none) to the keys of rec. The new index pages are copies beside the ones in use; the
    // record, the pages and the header that commits them go into a redo note first, so that a
    // kill at any moment leaves the record and its entries in step.
    ByteLock lock(fd_, path_);
    recoverJournal();
    if (mdx_->changedOnDisk())
        mdx_->reload();
    const quint32 onDisk = sharedCountOnDisk();
    mdx_->setRecordCount(std::max(onDisk, quint32(recordCount())));
    const quint32 covered = fileCovered();
    const qint64 at = headerLen_ + (recNo - 1) * qint64(recordLen_);
    std::vector<char> old(static_cast<size_t>(recordLen_));
    if (recNo > 0 && !preadAll(fd_, old.data(), old.size(), at))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const bool someLoaded =
        std::any_of(mdx_->tags().begin(), mdx_->tags().end(), [](const auto &t) { return t->loaded; });
    if (someLoaded && !tagsLoaded()) // what memory holds is all tags or none
        for (auto &tag : mdx_->tags()) {
            tag->store.clear();
            tag->loaded = false;
        }
    const quint32 memBefore = memCovered_;
    bool whole = covered > onDisk || !mdx_->canEditInPlace();
    std::vector<IndexJournal::Patch> patches;
    if (!whole) {
        try {
            MdxEdit edit(*mdx_);
            std::vector<char> buf(static_cast<size_t>(recordLen_)), k;
            for (quint32 r = covered + 1; r <= onDisk; ++r) {
                const char *image = rec;
                if (qint64(r) != recNo) {
                    if (!preadAll(fd_, buf.data(), buf.size(), headerLen_ + qint64(r - 1) * recordLen_))
                        fail(dbierr::READERR, QObject::tr("Read failure."));
                    image = buf.data();
                }
                for (auto &tag : mdx_->tags()) {
                    k.resize(size_t(tag->expr.keyLength));
                    tag->expr.keyOfRecord(image, *codec_, k.data());
                    edit.insert(*tag, k.data(), r);
                }
            }
            if (recNo > 0 && recNo <= qint64(covered)) {
                std::vector<char> ok, nk;
                for (auto &tag : mdx_->tags()) {
                    ok.resize(size_t(tag->expr.keyLength));
                    nk.resize(ok.size());
                    tag->expr.keyOfRecord(old.data(), *codec_, ok.data());
                    tag->expr.keyOfRecord(rec, *codec_, nk.data());
                    if (ok == nk)
                        continue;
                    if (!edit.remove(*tag, ok.data(), quint32(recNo)) && !tag->desc.unique) {
                        whole = true; // the entry is not where its key says: start afresh
                        break;
                    }
                    edit.insert(*tag, nk.data(), quint32(recNo));
                }
            }
            // Many records at once (a long run of appends) touch more pages than a whole write.
            if (edit.freshBytes() > std::max<qint64>(256 * 1024, QFileInfo(mdx_->path()).size() / 4))
                whole = true;
            if (!whole && (edit.changed() || covered < onDisk))
                patches = edit.patches(onDisk);
        } catch (const EDBEngineError &e) {
            if (e.errorCode() != dbierr::INDEXCORRUPT)
                throw;
            whole = true;
        }
    }
    const QByteArray image = recNo > 0 ? QByteArray(rec, recordLen_) : QByteArray();
    if (whole) {
        // The whole index is written anew from the records, beside the old one and renamed.
        if (recNo > 0) {
            IndexJournal::write(path_, {{IndexJournal::TableFile, at, image}}, true);
            rewriteStep();
            if (!pwriteAll(fd_, rec, size_t(recordLen_), at))
                fail(dbierr::WRITEERR, writeFailureText());
            rewriteStep();
        }
        try {
            bool rebuild = covered > onDisk;
            if (!rebuild) {
                try {
                    // Tags in memory may hold records the file does not cover yet, indexed
                    // with what they were before this change.
                    cacheCount_ = 0;
                    const quint32 from = (tagsLoaded() ? std::max(memBefore, covered) : covered) + 1;
                    mdx_->loadAll();
                    indexLoadedTags(recNo, old.data(), rec, from, onDisk);
                } catch (const EDBEngineError &e) {
                    if (e.errorCode() != dbierr::INDEXCORRUPT)
                        throw;
                    rebuild = true;
                }
            }
            if (rebuild)
                rebuildFromRecords(onDisk);
            mdx_->save(path_, onDisk);
        } catch (...) {
            if (recNo > 0)
                undoSharedRecord(recNo, old.data());
            mdx_->reload();
            throw;
        }
        if (recNo > 0)
            IndexJournal::remove(path_);
    } else if (!patches.empty()) {
        if (recNo > 0)
            patches.insert(patches.begin(), {IndexJournal::TableFile, at, image});
        IndexJournal::write(path_, patches, false);
        rewriteStep();
        try {
            IndexJournal::apply(patches, fd_, mdx_->path());
        } catch (...) {
            // (the index's header, the last patch, commits its pages: not written, the old
            // entries stand)
            if (recNo > 0)
                undoSharedRecord(recNo, old.data());
            else
                IndexJournal::remove(path_);
            mdx_->reload();
            throw;
        }
        IndexJournal::remove(path_);
        mdx_->adoptCommit(patches.back().bytes);
        cacheCount_ = 0;
        indexLoadedTags(recNo, old.data(), rec, std::max(memBefore, covered) + 1, onDisk);
    } else if (recNo > 0) {
        // No entry changes: the record alone.
        if (!pwriteAll(fd_, rec, size_t(recordLen_), at))
            fail(dbierr::WRITEERR, writeFailureText());
        if (recNo >= cacheFirst_ && recNo < cacheFirst_ + cacheCount_)
            std::memcpy(cache_.data() + (recNo - cacheFirst_) * recordLen_, rec, size_t(recordLen_));
    }
    if (recNo > 0)
        dirty_ = true;
    memCovered_ = onDisk;
    appendedShared_ = false;
}

// A shared change whose index could not be written is taken back: the record as it was goes
// back in its place (a write where bytes already are, which a full disk does not refuse), and
// the redo note that would make the change again goes, so that a failure is reported only for
// what is not on disk. Should even that write fail, the note stays and makes the change whole
// at the next use of the index.
void DbfTable::undoSharedRecord(qint64 recNo, const char *oldRec)
{
    cacheCount_ = 0;
    if (pwriteAll(fd_, oldRec, size_t(recordLen_), headerLen_ + (recNo - 1) * qint64(recordLen_)) &&
        ::fdatasync(fd_) == 0)
        IndexJournal::remove(path_);
    if (curRec_ == recNo) {
        cur_.assign(oldRec, oldRec + recordLen_);
        curData_ = cur_.data();
    }
}

void DbfTable::indexLoadedTags(qint64 recNo, const char *oldRec, const char *rec, quint32 from, quint32 to)
{
    // Tags held in memory take the same change as the file: the records they lacked, and the
    // new keys of recNo.
    std::vector<char> buf(static_cast<size_t>(recordLen_)), ok, nk;
    for (auto &tag : mdx_->tags()) {
        if (!tag->loaded)
            continue;
        const int kl = tag->expr.keyLength;
        for (quint32 r = from; r <= to && r >= 1; ++r) {
            rawRecord(r, buf.data());
            nk.resize(size_t(kl));
            tag->expr.keyOfRecord(buf.data(), *codec_, nk.data());
            tag->store.insert(nk.data(), r, tag->desc.unique);
        }
        if (recNo <= 0 || recNo >= qint64(from))
            continue;
        ok.resize(size_t(kl));
        nk.resize(size_t(kl));
        tag->expr.keyOfRecord(oldRec, *codec_, ok.data());
        tag->expr.keyOfRecord(rec, *codec_, nk.data());
        if (ok == nk)
            continue;
        if (!tag->store.remove(ok.data(), quint32(recNo)))
            tag->store.removeRecord(quint32(recNo));
        tag->store.insert(nk.data(), quint32(recNo), tag->desc.unique);
    }
}

} // namespace bde::dbase
