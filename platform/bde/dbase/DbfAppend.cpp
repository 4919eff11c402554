// The dBase table driver: new records, a post's at once and an import's batch held in memory,
// written before the header counts them.
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

qint64 DbfTable::bulkAppend(const char *rec)
{
    checkAppend();
    if (exclusive_)
        ensureIndexesLoaded();
    return appendEncoded(rec, true);
}

void DbfTable::checkAppend() const
{
    requireWritable();
    if (recordCount() >= 0x7FFFFFFF)
        fail(dbierr::OUTOFRANGE, QObject::tr("Table is full."));
}

qint64 DbfTable::appendRecord(const QVariantList &values)
{
    checkAppend();
    if (exclusive_)
        ensureIndexesLoaded();
    std::vector<char> rec(size_t(recordLen_), ' ');
    encodeRecord(values, rec.data());
    // A post is in the file when it returns, on a table held alone too: only a batch of
    // bulkAppend() waits in memory, and goes before it.
    flushAppends();
    return appendEncoded(rec.data(), false);
}

qint64 DbfTable::appendEncoded(const char *rec, bool held)
{
    qint64 recNo = 0;
    if (exclusive_ && held) {
        recNo = recordCount() + 1;
        appendBuf_.insert(appendBuf_.end(), rec, rec + recordLen_);
        ++appendCount_;
    } else {
        recNo = appendShared(rec);
    }
    if (mdx_ && exclusive_) {
        for (auto &tag : mdx_->tags()) {
            keyBuf_.resize(size_t(tag->expr.keyLength));
            tag->expr.keyOfRecord(rec, *codec_, keyBuf_.data());
            tag->store.insert(keyBuf_.data(), quint32(recNo), tag->desc.unique);
        }
        mdx_->dirty = true;
    } else if (mdx_) {
        // The index file takes the record when this user flushes (or the next writer does);
        // until then every user indexes it in memory as they read the index.
        appendedShared_ = true;
    }
    if (appendBuf_.size() >= size_t(kAppendBytes))
        flushAppends();
    return recNo;
}

// A writer killed between its records and the header's count (a batch of appends) leaves
// records past the count: they never became part of the table, and this engine reads only what
// the count says, but other programs list them. A power cut can leave the opposite: a count of
// records that never reached the disk, which are not counted (recordsInFile). The next writer to
// open the table sets the count back and cuts the file after its last counted record, so that
// nothing is appended after a hole; under the lock every shared append takes while it writes a
// record and raises the count.
void DbfTable::cutUncommittedRecords()
{
    if (readOnly_)
        return;
    const qint64 size = ::lseek(fd_, 0, SEEK_END);
    if (le32(reinterpret_cast<const uchar *>(header_.constData()) + 4) == diskCount_ &&
        size <= qint64(headerLen_) + qint64(diskCount_) * recordLen_ + 1)
        return;
    const HeaderLock lock(fd_, path_);
    uchar c[4];
    if (!preadAll(fd_, c, 4, 4))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const quint32 counted = le32(c);
    const quint32 kept = recordsInFile(counted, std::min(counted, diskCount_));
    diskCount_ = kept;
    cacheCount_ = 0;
    const qint64 end = qint64(headerLen_) + qint64(kept) * recordLen_;
    if (kept == counted && ::lseek(fd_, 0, SEEK_END) <= end + 1)
        return; // another user's append counted them meanwhile
    if (kept != counted) {
        putLe32(c, kept);
        if (!pwriteAll(fd_, c, 4, 4))
            fail(dbierr::WRITEERR, writeFailureText());
        std::memcpy(header_.data() + 4, c, 4);
    }
    if (::ftruncate(fd_, end) != 0 || !pwriteAll(fd_, "\x1A", 1, end) || ::fdatasync(fd_) != 0)
        fail(dbierr::WRITEERR, writeFailureText());
}

qint64 DbfTable::appendShared(const char *rec)
{
    // Other programs may append too: under the header lock, take the count from the file,
    // write the record after the last one, and only then raise the count. A post to a table
    // held alone takes the same road, so that it is in the file when it returns.
    std::optional<HeaderLock> lock;
    if (!exclusive_) { // (alone with the table, nobody else moves its end)
        lock.emplace(fd_, path_);
        uchar c[4];
        if (!preadAll(fd_, c, 4, 4))
            fail(dbierr::READERR, QObject::tr("Read failure."));
        const quint32 onDisk = le32(c);
        bool damaged = false;
        const quint32 there = recordsInFile(onDisk, std::min(onDisk, diskCount_), &damaged);
        if (there > diskCount_ && !damaged)
            diskCount_ = there;
    }
    std::vector<char> out(rec, rec + recordLen_);
    out.push_back('\x1A');
    if (!pwriteAll(fd_, out.data(), out.size(), headerLen_ + qint64(diskCount_) * recordLen_)) {
        endAfterCounted();
        fail(dbierr::WRITEERR, writeFailureText());
    }
    // Written through: the other users see the record at once. It reaches the disk at the
    // next flush (close, commit, flush), not at every record. A count that cannot be written
    // leaves the record out: nothing after it may count it.
    if (!writeHeaderCount(diskCount_ + 1)) {
        endAfterCounted();
        fail(dbierr::WRITEERR, writeFailureText());
    }
    ++diskCount_;
    rewriteStep();
    return diskCount_;
}

void DbfTable::flushAppends()
{
    if (appendCount_ == 0)
        return;
    // Records first, then the count in the header.
    const qint64 at = headerLen_ + qint64(diskCount_) * recordLen_;
    appendBuf_.push_back('\x1A');
    // The room is taken before the records go in, so that a full disk shows at the write and
    // not only when the pages go out.
    const int reserved = reserveRoom(at, qint64(appendBuf_.size()));
    bool ok = reserved >= 0 && pwriteAll(fd_, appendBuf_.data(), appendBuf_.size(), at);
    appendBuf_.pop_back();
    if (ok) {
        rewriteStep();
        // The count goes in only once the records it counts (and their memos) are on the disk:
        // a power cut in between leaves records past the count, never counted records of
        // zeros. Without the room taken beforehand a full disk may show only here.
        ok = (!memo_ || memo_->sync()) &&
             (::fdatasync(fd_) == 0 || (errno != ENOSPC && errno != EIO && errno != EDQUOT));
    }
    // (a count that cannot be written leaves the batch out as a failed write of it does)
    if (!ok || !writeHeaderCount(diskCount_ + quint32(appendCount_)))
        dropAppends(errno);
    diskCount_ += quint32(appendCount_);
    appendBuf_.clear();
    appendCount_ = 0;
}

int DbfTable::reserveRoom(qint64 at, qint64 length)
{
    // the file's size stays: the records and their end mark set it as they are written
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, at, length) == 0)
        return 1;
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
        return 0; // a file system that cannot: the sync after the write tells
    return -1;
}

void DbfTable::dropAppends(int error)
{
    // The buffered records never became part of the table: the header still counts the
    // records before them. They are dropped here, with their index entries, so that nothing
    // (a later flush, the close) writes them after their failure was reported; the file ends
    // after its last counted record again.
    const quint32 first = diskCount_ + 1;
    if (mdx_ && exclusive_) {
        for (auto &tag : mdx_->tags()) {
            if (!tag->loaded)
                continue;
            keyBuf_.resize(size_t(tag->expr.keyLength));
            for (qint64 i = 0; i < appendCount_; ++i) {
                const quint32 recNo = first + quint32(i);
                // (a unique tag that kept an earlier record of the key has no entry to remove)
                tag->expr.keyOfRecord(appendBuf_.data() + i * recordLen_, *codec_, keyBuf_.data());
                tag->store.remove(keyBuf_.data(), recNo);
            }
        }
    }
    const qint64 lost = appendCount_;
    appendBuf_.clear();
    appendCount_ = 0;
    if (curRec_ >= qint64(first)) {
        curRec_ = 0;
        curData_ = cur_.data();
    }
    endAfterCounted();
    const QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
    fail(dbierr::WRITEERR, writeFailureText() + (reason.isEmpty() ? QString() : u' ' + reason + u'.') +
                               u'\n' + QObject::tr("%n new record(s) were not written.", nullptr, int(lost)));
}

void DbfTable::endAfterCounted()
{
    // (errno, the failure's cause, is kept for its message)
    const int error = errno;
    const qint64 end = headerLen_ + qint64(diskCount_) * recordLen_;
    const char eof = '\x1A';
    (void)::ftruncate(fd_, pwriteAll(fd_, &eof, 1, end) ? end + 1 : end);
    errno = error;
}

bool DbfTable::writeHeaderCount(quint32 count)
{
    const QDate today = todayCached();
    uchar h[7];
    h[0] = uchar(today.year() - 1900);
    h[1] = uchar(today.month());
    h[2] = uchar(today.day());
    putLe32(h + 3, count);
    if (!pwriteAll(fd_, h, 7, 1))
        return false;
    std::memcpy(header_.data() + 1, h, 7);
    dirty_ = true;
    return true;
}

} // namespace bde::dbase
