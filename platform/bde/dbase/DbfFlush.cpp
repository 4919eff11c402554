// The dBase table driver: what is held goes to the disk, with the index.
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

void DbfTable::flush()
{
    if (readOnly_ || fd_ < 0)
        return;
    flushAppends();
    if (rebuildNoted_ && dirty_)
        ::fdatasync(fd_); // the records before the index that covers them replaces the note
    if (mdx_ && (mdx_->dirty || appendedShared_ || rebuildNoted_)) {
        try {
            saveIndex();
        } catch (const EDBEngineError &) {
            // Held alone: the changed records are on disk, and the note has the next opening
            // build the index from them. Shared: what waits is records appended here, which
            // every user indexes as they read the index until a writer puts them in. Nothing of
            // the changes is lost either way, so the failure is not one of them.
            if (exclusive_ ? !rebuildNoted_ : mdx_->dirty)
                throw;
        }
    }
    if (rebuildNoted_ && !(mdx_ && mdx_->dirty)) {
        IndexJournal::remove(path_);
        rebuildNoted_ = false;
    }
    if (dirty_) {
        // The date of the last change; never the count, which another user may have raised. A
        // date that cannot be written does not keep the memos and records from the disk, and
        // is reported after them (it is tried again at the next flush).
        const QDate today = todayCached();
        const uchar d[3] = {uchar(today.year() - 1900), uchar(today.month()), uchar(today.day())};
        std::memcpy(header_.data() + 1, d, 3);
        const bool dated = pwriteAll(fd_, d, 3, 1);
        const int dateError = errno;
        if (memo_)
            memo_->flush();
        if (::fdatasync(fd_) != 0 && (errno == ENOSPC || errno == EIO || errno == EDQUOT))
            fail(dbierr::WRITEERR, writeFailureText() + u' ' + QString::fromLocal8Bit(std::strerror(errno)) + u'.');
        if (!dated) {
            errno = dateError;
            fail(dbierr::WRITEERR, writeFailureText() + u' ' + QString::fromLocal8Bit(std::strerror(dateError)) + u'.');
        }
        dirty_ = false;
    }
}

void DbfTable::saveIndex()
{
    if (!mdx_)
        return;
    if (exclusive_) {
        mdx_->save(path_, diskCount_);
        return;
    }
    sharedIndexChange(0, nullptr);
}

} // namespace bde::dbase
