// The dBase table driver: the deleted mark, and the rewrites that take records out (pack, empty).
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

void DbfTable::setDeleted(qint64 recNo, bool deleted)
{
    requireWritable();
    checkRecNo(recNo);
    const char flag = deleted ? '*' : ' ';
    std::optional<ByteLock> lock;
    if (!exclusive_ && recNo <= diskCount_) {
        // Under the lock every writer of the record compares and writes under, so that the mark
        // lands neither between another user's compare and write (which would write it over)
        // nor on a record another user deleted, which is refused as an edit of it is.
        lock.emplace(fd_, path_, off_t(kRecordLockBase + recNo));
        char now = 0;
        if (!preadAll(fd_, &now, 1, headerLen_ + (recNo - 1) * qint64(recordLen_)))
            fail(dbierr::READERR, QObject::tr("Read failure."));
        if (deleted && now == '*') {
            // the window and the current record show it as stored now
            cacheCount_ = 0;
            if (curRec_ == recNo) {
                ownCurrent();
                cur_[0] = now;
            }
            throw recordDeletedError(path_);
        }
    }
    if (recNo > diskCount_) {
        appendBuf_[size_t((recNo - diskCount_ - 1) * recordLen_)] = flag;
    } else {
        if (!pwriteAll(fd_, &flag, 1, headerLen_ + (recNo - 1) * recordLen_))
            fail(dbierr::WRITEERR, writeFailureText());
        if (recNo >= cacheFirst_ && recNo < cacheFirst_ + cacheCount_)
            cache_[size_t((recNo - cacheFirst_) * recordLen_)] = flag;
        dirty_ = true;
    }
    if (curRec_ == recNo) {
        ownCurrent();
        cur_[0] = flag;
    }
}

void DbfTable::reopenAfterSwap(int fd)
{
    // The new table file has the name now, locked by the swap before it got it: the table was
    // never free for another user to open in between.
    if (fd < 0)
        fail(dbierr::NEEDEXCLACCESS, QObject::tr("Cannot open the table exclusively."));
    ::close(fd_);
    fd_ = fd;
    cacheCount_ = 0;
    curRec_ = 0;
}

void DbfTable::pack(const ProgressCallback &progress)
{
    requireExclusive();
    flush();
    FileSwap swap(path_);
    swap.adoptTableLock(fd_);
    const QString tmp = swap.replace(path_);
    if (mdx_)
        swap.replace(mdx_->path());
    const QByteArray tmpName = QFile::encodeName(tmp);
    const int out = ::open(tmpName.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        fail(dbierr::OSEACCES, QObject::tr("Cannot create file %1.").arg(tmp));
    // Until the swap commits, the old files stay as they were; a failure removes the new ones
    // and reads the old index again.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{out};
    UncommittedRewrite guard{swap, mdx_};

    QByteArray header = header_;
    std::vector<char> buf;
    buf.reserve(kAppendBytes + size_t(recordLen_));
    qint64 pos = headerLen_;
    quint32 kept = 0;
    std::vector<char> rec(static_cast<size_t>(recordLen_));
    int lastPercent = -1;
    for (qint64 r = 1; r <= diskCount_; ++r) {
        rawRecord(r, rec.data());
        if (rec[0] != '*') {
            buf.insert(buf.end(), rec.begin(), rec.end());
            ++kept;
        }
        if (buf.size() >= size_t(kAppendBytes)) {
            if (!pwriteAll(out, buf.data(), buf.size(), pos))
                fail(dbierr::WRITEERR, writeFailureText());
            pos += qint64(buf.size());
            buf.clear();
        }
        const int percent = int(r * 100 / std::max<qint64>(1, diskCount_));
        if (progress && percent != lastPercent) {
            lastPercent = percent;
            if (!progress(percent, QString()))
                fail(dbierr::ABORTED, QObject::tr("Operation aborted."));
        }
    }
    buf.push_back('\x1A');
    if (!pwriteAll(out, buf.data(), buf.size(), pos))
        fail(dbierr::WRITEERR, writeFailureText());
    putLe32(reinterpret_cast<uchar *>(header.data()) + 4, kept);
    if (!pwriteAll(out, header.constData(), size_t(header.size()), 0) || ::fsync(out) != 0)
        fail(dbierr::WRITEERR, writeFailureText());
    rewriteStep();
    if (mdx_) {
        // The index of the packed records is complete before either file takes its place.
        const int hl = headerLen_, rl = recordLen_;
        buildTags(
            mdx_->tags(), kept,
            [&](qint64 r, char *b) {
                if (!preadAll(out, b, size_t(rl), hl + (r - 1) * rl))
                    fail(dbierr::READERR, QObject::tr("Read failure."));
            },
            progress ? [&](int p, const QString &t) { return progress(p, t); } : ProgressCallback());
        mdx_->save(path_, kept, MdxFile::SaveMode::Beside);
        rewriteStep();
    }
    swap.commit();
    guard.committed = true;
    reopenAfterSwap(swap.takeTableFd());
    header_ = header;
    diskCount_ = kept;
    if (mdx_)
        mdx_->adoptReplaced();
}

void DbfTable::emptyTable()
{
    requireExclusive();
    flush();
    FileSwap swap(path_);
    swap.adoptTableLock(fd_);
    UncommittedRewrite guard{swap, mdx_};
    QByteArray header = header_;
    putLe32(reinterpret_cast<uchar *>(header.data()) + 4, 0);
    swap.replace(path_);
    if (!writeFileSynced(FileSwap::tempOf(path_), header + '\x1A'))
        fail(dbierr::WRITEERR, writeFailureText());
    rewriteStep();
    const DbtMemo::Format format = level_ == 3 ? DbtMemo::Format::DBase3 : DbtMemo::Format::DBase4;
    if (memo_) {
        swap.replace(memo_->path());
        DbtMemo::create(FileSwap::tempOf(memo_->path()), format, path_);
        rewriteStep();
    }
    if (mdx_) {
        swap.replace(mdx_->path());
        for (auto &t : mdx_->tags()) {
            t->store.clear();
            t->loaded = true;
        }
        mdx_->save(path_, 0, MdxFile::SaveMode::Beside);
        rewriteStep();
    }
    swap.commit();
    guard.committed = true;
    reopenAfterSwap(swap.takeTableFd());
    header_ = header;
    diskCount_ = 0;
    if (memo_) {
        const QString dbt = memo_->path();
        memo_.reset();
        memo_ = std::make_unique<DbtMemo>(dbt, true, format);
    }
    if (mdx_)
        mdx_->adoptReplaced();
}

} // namespace bde::dbase
