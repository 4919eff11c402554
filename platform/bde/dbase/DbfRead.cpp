// The dBase table driver: reading records through the read window, again from the file, and
// their images.
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

qint64 DbfTable::refreshRecordCount()
{
    flushAppends();
    uchar c[4];
    if (!preadAll(fd_, c, 4, 4))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const quint32 n = le32(c);
    bool damaged = false;
    const quint32 there = recordsInFile(n, std::min(n, diskCount_), &damaged);
    if (damaged)
        fail(dbierr::FILECORRUPT, QObject::tr("Table is truncated."));
    diskCount_ = there;
    cacheCount_ = 0;
    return diskCount_;
}

void DbfTable::ownCurrent()
{
    if (curData_ != cur_.data()) {
        std::memcpy(cur_.data(), curData_, size_t(recordLen_));
        curData_ = cur_.data();
    }
}

const char *DbfTable::recordAt(qint64 recNo)
{
    checkRecNo(recNo);
    if (recNo > diskCount_)
        return appendBuf_.data() + (recNo - diskCount_ - 1) * recordLen_;
    if (recNo < cacheFirst_ || recNo >= cacheFirst_ + cacheCount_) {
        // the current record may stand in the window that is replaced now
        ownCurrent();
        const qint64 per = std::max(1, (narrowWindow_ ? kFreshBytes : kCacheBytes) / recordLen_);
        narrowWindow_ = false;
        // the last records in a small window that ends at the last one (a record just appended
        // and the rows a grid shows before it), the others in aligned windows
        const qint64 tail = std::max<qint64>(1, per / 8);
        const qint64 first = recNo > qint64(diskCount_) - tail ? std::max<qint64>(1, qint64(diskCount_) - tail + 1)
                                                                : (recNo - 1) / per * per + 1;
        const qint64 count = std::min<qint64>(per, qint64(diskCount_) - first + 1);
        cache_.resize(size_t(count * recordLen_));
        if (!preadAll(fd_, cache_.data(), cache_.size(), headerLen_ + (first - 1) * recordLen_)) {
            cacheCount_ = 0;
            fail(dbierr::FILECORRUPT,
                 QObject::tr("Cannot read record %1: the table is truncated.").arg(recNo));
        }
        cacheFirst_ = first;
        cacheCount_ = count;
    }
    return cache_.data() + (recNo - cacheFirst_) * recordLen_;
}

void DbfTable::rawRecord(qint64 recNo, char *buf)
{
    std::memcpy(buf, recordAt(recNo), size_t(recordLen_));
}

void DbfTable::readRecord(qint64 recNo)
{
    const char *p = recordAt(recNo);
    if (recNo > diskCount_) {
        // appends may move their buffer: the record is copied
        std::memcpy(cur_.data(), p, size_t(recordLen_));
        p = cur_.data();
    }
    curData_ = p;
    curRec_ = recNo;
}

bool DbfTable::rereadRecord(qint64 recNo)
{
    if (exclusive_ || recNo > diskCount_) {
        readRecord(recNo);
        return false;
    }
    checkRecNo(recNo);
    // One record from the file: another user rewrites records in place, which the read window
    // does not notice.
    std::vector<char> fresh(static_cast<size_t>(recordLen_));
    if (!preadAll(fd_, fresh.data(), fresh.size(), headerLen_ + (recNo - 1) * qint64(recordLen_)))
        fail(dbierr::FILECORRUPT, QObject::tr("Cannot read record %1: the table is truncated.").arg(recNo));
    const char *held = recordAt(recNo);
    const bool changed = std::memcmp(held, fresh.data(), fresh.size()) != 0;
    if (changed) {
        // its neighbours in the window may have changed as well: they are read again
        ownCurrent();
        cacheCount_ = 0;
    }
    cur_ = std::move(fresh);
    curData_ = cur_.data();
    curRec_ = recNo;
    return changed;
}

QByteArray DbfTable::recordImage() const
{
    if (curRec_ <= 0)
        return QByteArray();
    return imageOf(curData_);
}

QByteArray DbfTable::imageOf(const char *rec) const
{
    // A memo rewritten in its old place changes no byte of the record: its text is part of
    // the image.
    QByteArray out(rec, recordLen_);
    if (!memo_)
        return out;
    for (int i = 0; i < int(raw_.size()); ++i) {
        const RawField &f = raw_[size_t(i)];
        if (!isMemoField(f.type, f.length))
            continue;
        try {
            const QVariant v = decode(i, rec);
            out += '\0';
            out += v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        } catch (const EDBEngineError &) {
            out += '\1'; // a damaged pointer: the record's bytes tell
        }
    }
    return out;
}

QByteArray DbfTable::fieldsImage(const char *rec, FieldSet fields) const
{
    QByteArray out(rec, 1); // the deleted mark
    for (int k = 0; k < fields.count; ++k) {
        const int i = fields.fields[k];
        if (i < 0 || i >= int(raw_.size()))
            continue;
        const RawField &f = raw_[size_t(i)];
        out.append(rec + f.offset, f.length);
        if (!memo_ || !isMemoField(f.type, f.length))
            continue;
        // a memo rewritten in its old blocks keeps its pointer: its text tells
        try {
            const QVariant v = decode(i, rec);
            out += '\0';
            out += v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        } catch (const EDBEngineError &) {
            out += '\1';
        }
    }
    // never empty: an empty image writes without a compare
    out += '\0';
    return out;
}

} // namespace bde::dbase
