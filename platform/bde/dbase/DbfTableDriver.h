// The dBase table driver's classes and the helpers its files share: DbfTable.cpp (opening and
// the header), DbfRead.cpp, DbfRecordCodec.cpp, DbfWrite.cpp, DbfAppend.cpp, DbfDelete.cpp,
// DbfFlush.cpp, DbfIndex.cpp and DbfIndexCursor.cpp. Private to the driver.
#pragma once

#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/BDEDataSet.h"
#include "platform/bde/ByteOrder.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/dbase/FileIo.h"

#include "platform/bde/dbase/DbfCodec.h"
#include "platform/bde/dbase/DbtMemo.h"
#include "platform/bde/dbase/FileSwap.h"
#include "platform/bde/dbase/IndexJournal.h"
#include "platform/bde/dbase/MdxEdit.h"
#include "platform/bde/dbase/MdxIndex.h"
#include "platform/rtl/CodePage.h"

#include <ctime>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::dbase
{

constexpr int kCacheBytes = 64 * 1024;    // read window
constexpr int kFreshBytes = 4 * 1024;     // the first window after a shared table's search

// Today's date for the header, worked out at most once a second: every shared append writes it,
// and the local date costs a look at the time zone. A zone set since then counts at once.
inline QDate todayCached()
{
    thread_local std::time_t second = 0;
    thread_local QDate day;
    thread_local std::string zone;
    const std::time_t now = std::time(nullptr);
    const char *tz = std::getenv("TZ");
    if (now != second || !day.isValid() || zone != (tz ? tz : "")) {
        day = QDate::currentDate();
        second = now;
        zone = tz ? tz : "";
    }
    return day;
}

constexpr int kAppendBytes = 1024 * 1024; // appends are written in batches of this size
constexpr int kMaxRecordLength = 32767;
// Byte of the table file whose lock (open-file-description, so two tables of one process
// exclude each other too) guards changes of the shared index; far past any record.
constexpr off_t kIndexLockAt = 0x7FFFFFF0;
// Byte of the table file whose lock (open-file-description) a shared user holds while it
// compares a record with what it read and writes it; past any table file.
constexpr off_t kRecordLockBase = off_t(1) << 40;

inline std::function<void(qint64)> &recordWritePause()
{
    static std::function<void(qint64)> hook;
    return hook;
}

inline std::function<void()> &indexRefreshPause()
{
    static std::function<void()> hook;
    return hook;
}

// A rewrite that fails before its commit: the new files go, and the index is read again from
// the old file (its tags in memory may hold the new entries already).
struct UncommittedRewrite {
    FileSwap &swap;
    std::shared_ptr<MdxFile> mdx;
    bool committed = false;
    ~UncommittedRewrite()
    {
        if (committed)
            return;
        swap.discard();
        if (mdx) {
            try {
                mdx->reload();
            } catch (...) {
            }
        }
    }
};

// Holds a write lock on a range of the table file for its lifetime. A lock the file system
// refuses is an error: the write it guards does not go on.
class RangeLock
{
public:
    RangeLock(int fd, const QString &path, off_t at, off_t len, int waitCmd, int unlockCmd)
        : fd_(fd), at_(at), len_(len), unlockCmd_(unlockCmd)
    {
        struct flock l = {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = at_;
        l.l_len = len_;
        if (!lockBytes(fd_, waitCmd, l))
            throw lockRefusedError(path, errno);
    }
    ~RangeLock()
    {
        struct flock u = {};
        u.l_type = F_UNLCK;
        u.l_whence = SEEK_SET;
        u.l_start = at_;
        u.l_len = len_;
        ::fcntl(fd_, unlockCmd_, &u);
    }
    RangeLock(const RangeLock &) = delete;
    RangeLock &operator=(const RangeLock &) = delete;

private:
    int fd_;
    off_t at_, len_;
    int unlockCmd_;
};

// One byte: the index lock or a record's.
class ByteLock : public RangeLock
{
public:
    ByteLock(int fd, const QString &path, off_t at = kIndexLockAt)
        : RangeLock(fd, path, at, 1, F_OFD_SETLKW, F_OFD_SETLK)
    {
    }
};

// The header's first 32 bytes, which a shared append holds while it writes its record and
// raises the count.
class HeaderLock : public RangeLock
{
public:
    HeaderLock(int fd, const QString &path) : RangeLock(fd, path, 0, 32, F_SETLKW, F_SETLK) {}
};

// A file in the same folder whose name matches without regard to case.
inline QString findSibling(const QString &path, const QString &suffix)
{
    const QFileInfo fi(path);
    const QString want = fi.completeBaseName() + QLatin1Char('.') + suffix;
    const QString exact = fi.dir().filePath(want);
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList names = fi.dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString &n : names)
        if (n.compare(want, Qt::CaseInsensitive) == 0)
            return fi.dir().filePath(n);
    return QString();
}

// Extension spelled in the case of the table's own extension.
inline QString siblingPath(const QString &path, const QString &suffixLower)
{
    const QFileInfo fi(path);
    const bool upper = fi.suffix() == fi.suffix().toUpper() && !fi.suffix().isEmpty();
    return fi.dir().filePath(fi.completeBaseName() + QLatin1Char('.') +
                             (upper ? suffixLower.toUpper() : suffixLower));
}

inline bool isFoxPro(quint8 v)
{
    return v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5 || v == 0xFB;
}

// A field whose bytes point into the memo file: ten digits (dBase, FoxPro 2) or a 4-byte
// number (Visual FoxPro).
inline bool isMemoField(char type, int length)
{
    const bool kind = type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && length == 10);
    return kind && (length == 10 || length == 4);
}

inline int levelOf(quint8 v)
{
    if (v == 0x03 || v == 0x83)
        return 3;
    if (v == 0x04 || v == 0x8C)
        return 7;
    return 4;
}

inline QDateTime dateTimeFromJulian(qint32 day, qint32 ms)
{
    if (day <= 0)
        return QDateTime();
    const QDate d = QDate::fromJulianDay(day);
    if (!d.isValid())
        return QDateTime();
    return QDateTime(d, QTime(0, 0).addMSecs(std::clamp(ms, 0, 86399999)));
}


// The length of a character cell without its trailing blanks (spaces or NULs); whole words of
// spaces at a time.
inline int trimmedLength(const char *p, int len)
{
    constexpr quint64 kSpaces = 0x2020202020202020ull;
    while (len >= 8) {
        quint64 w;
        std::memcpy(&w, p + len - 8, 8);
        if (w != kSpaces)
            break;
        len -= 8;
    }
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == 0))
        --len;
    return len;
}


class DbfTable;


class DbfIndexCursor final : public IndexCursor
{
public:
    DbfIndexCursor(DbfTable &table, std::shared_ptr<MdxFile> mdx, std::shared_ptr<MdxTag> tag);
    const IndexDesc &desc() const override { return tag_->desc; }
    void first() override;
    void last() override;
    bool next() override;
    bool prior() override;
    bool bof() const override { return state_ == Bof; }
    bool eof() const override { return state_ == Eof; }
    qint64 recNo() const override;
    bool seek(const QVariantList &key, bool exact) override;
    int compare(const QVariantList &key) const override;
    bool gotoRecNo(qint64 recNo) override;
    qint64 keyCount() const override;

private:
    enum State { Bof, On, Eof };
    void sync() const;
    void settle(TagStore::Pos p);
    // A tag that is not loaded is walked on disk: a path of (page, item) from the root.
    struct Frame {
        quint32 page;
        int index;
    };
    bool diskDescend(quint32 page, bool toFirst) const;
    bool diskStep(bool forward) const;
    bool diskMove(bool forward);
    void diskSettle() const;
    void checkOrder(const QByteArray &a, quint32 ra, const QByteArray &b, quint32 rb) const;
    bool diskSeek(const char *key, int len, quint32 rec);
    DbfTable &table_;
    std::shared_ptr<MdxFile> mdx_;
    std::shared_ptr<MdxTag> tag_;
    mutable TagStore::Pos pos_;
    mutable State state_ = Bof;
    mutable quint64 version_ = 0;
    mutable QByteArray key_; // key and record of the current entry, to find it again after changes
    mutable quint32 rec_ = 0;
    mutable bool disk_ = false;
    mutable std::vector<Frame> path_;
    mutable quint64 epoch_ = 0; // of the index file the path and position belong to
};


class DbfTable final : public TableDriver, public BulkAppend
{
public:
    DbfTable(const QString &path, const OpenOptions &options);
    ~DbfTable() override;

    QString fileName() const override { return path_; }
    QString tableType() const override { return QStringLiteral("DBASE"); }
    int level() const override { return level_; }
    bool isExclusive() const override { return exclusive_; }
    bool isReadOnly() const override { return readOnly_; }
    const QList<FieldDesc> &fields() const override { return fields_; }
    int fieldIndex(const QString &name) const override;
    int codePage() const override { return codePage_; }

    qint64 recordCount() const override { return qint64(diskCount_) + appendCount_; }
    qint64 refreshRecordCount() override;
    void readRecord(qint64 recNo) override;
    qint64 currentRecNo() const override { return curRec_; }
    QVariant value(int field) const override;
    int asciiText(int field, const char **text) const override;
    bool rawValue(int field, RawValue &out) const override;
    void rawValues(RawValue *out, QString *texts) const override;
    bool fieldValues(const db::TFieldType *types, db::TFieldValue *out, QString *texts) const override;
    bool isNull(int field) const override;
    bool isDeleted() const override { return curRec_ > 0 && curData_[0] == '*'; }
    void writeRecord(qint64 recNo, const QVariantList &values) override;
    bool rereadRecord(qint64 recNo) override;
    QByteArray recordImage() const override;
    QByteArray imageOf(const char *rec) const;
    void writeRecordIfUnchanged(qint64 recNo, const QVariantList &values, const QByteArray &image) override;
    qint64 appendRecord(const QVariantList &values) override;
    void setDeleted(qint64 recNo, bool deleted) override;
    void flush() override;

    void pack(const ProgressCallback &progress) override;
    void emptyTable() override;

    QList<IndexDesc> indexes() const override;
    void addIndex(const IndexDesc &desc) override;
    void deleteIndex(const QString &name) override;
    void rebuildIndexes(const ProgressCallback &progress) override;
    std::unique_ptr<IndexCursor> openIndex(const QString &name) override;
    QVariantList keyOf(const QString &name, const QVariantList &recordValues) const override;

    int bulkRecordLength() const override { return recordLen_; }
    bool bulkWritable() const override;
    void bulkEncode(const BulkValue *values, int count, char *rec) override;
    qint64 bulkAppend(const char *rec) override;
    qint64 bulkStoredCount() const override { return diskCount_; }
    void bulkRead(qint64 recNo, char *rec) override;
    void bulkEncodeFields(const BulkValue *values, const int *fields, int count, char *rec) override;
    void bulkWrite(qint64 recNo, const char *rec) override;
    QByteArray bulkReadNow(qint64 recNo, FieldSet compared) override;
    bool bulkWriteIfUnchanged(qint64 recNo, const QByteArray &image, FieldSet compared, const BulkValue *values,
                              FieldSet changed, char *rec) override;
    QByteArray fieldsImage(const char *rec, FieldSet fields) const;
    qint64 bulkFind(const QString &index, const QVariant &key) override;

    // Copies record recNo into buf (recordLength bytes).
    void rawRecord(qint64 recNo, char *buf);
    // A shared table's index that another user changed is read again; true when it was.
    bool refreshSharedIndex();
    const DbfCodec &codec() const { return *codec_; }
    int recordLength() const { return recordLen_; }

private:
    [[noreturn]] void fail(int code, const QString &what) const;
    void openFile(bool writable);
    void init(const OpenOptions &options);
    void readHeader();
    // The records of a header count that are in the file. A power cut can leave the count on
    // the disk without the records it counts: past the file's end, or whole records of zero
    // bytes at its tail (a real record begins with its mark, ' ' or '*'); they are not counted.
    // The first `known` records are counted already and not looked at again. `damaged` is set
    // when the file ends inside a real record, or short by more than a cut could lose: the
    // count is then that of the whole records there.
    quint32 recordsInFile(quint32 counted, quint32 known, bool *damaged = nullptr);
    quint32 backOverZeros(quint32 count, quint32 known);
    void cutUncommittedRecords();
    void requireWritable() const;
    void requireExclusive() const;
    void checkRecNo(qint64 recNo) const;
    void flushAppends();
    // Takes the disk room of a write beforehand: 1 taken, 0 the file system cannot, -1 no
    // room (errno says why).
    int reserveRoom(qint64 at, qint64 length);
    [[noreturn]] void dropAppends(int error);
    // A failed append leaves no part of a record past the count: the file ends after its last
    // counted record again.
    void endAfterCounted();
    qint64 appendShared(const char *rec);
    // The header's date and count; false (errno says why) when they could not be written.
    bool writeHeaderCount(quint32 count);
    void encodeRecord(const QVariantList &values, char *rec) const;
    // Puts back the stored bytes of cells that read as empty and are written as empty.
    void keepUnreadCells(const QVariantList &values, const char *oldRec, char *rec) const;
    void checkEncodable(int field, const QVariant &v) const;
    void checkEncodable(int field, QStringView text) const;
    void encodeField(int field, const QVariant &v, char *rec) const;
    void encodeNumber(int field, double d, char *rec) const;
    void encodeDate(int field, int y, int m, int d, char *rec) const;
    void encodeText(int field, QStringView text, char *rec) const;
    void encodeBulkValue(int field, const BulkValue &v, char *rec) const;
    void writeEncoded(qint64 recNo, const char *oldRec, const char *rec);
    void checkAppend() const;
    // held: a record of bulkAppend(), which a table held alone keeps in memory until its batch is written
    qint64 appendEncoded(const char *rec, bool held);
    void ensureIndexesLoaded();
    void syncIndexLimit();
    using RecordReader = std::function<void(qint64 recNo, char *buf)>;
    void buildTags(const std::vector<std::shared_ptr<MdxTag>> &tags, qint64 count, const RecordReader &read,
                   const ProgressCallback &progress);
    void buildTags(const std::vector<std::shared_ptr<MdxTag>> &tags, const ProgressCallback &progress);
    void indexRecords(quint32 from, quint32 to);
    void checkIndexCoverage();
    void updateSharedIndex(const std::function<void()> &change);
    void sharedIndexChange(qint64 recNo, const char *rec);
    void undoSharedRecord(qint64 recNo, const char *oldRec);
    void indexLoadedTags(qint64 recNo, const char *oldRec, const char *rec, quint32 from, quint32 to);
    bool keysDiffer(const char *a, const char *b) const;
    bool recoverJournal();
    void settleJournalAtOpen();
    bool orphanedJournal() const;
    void rebuildFromRecords(quint32 count);
    quint32 sharedCountOnDisk();
    quint32 fileCovered() const
    {
        return mdx_->stamped() ? mdx_->indexedCount() : coveredAtOpen_;
    }
    bool tagsLoaded() const;
    void reopenAfterSwap(int fd);
    void saveIndex();
    void writeFieldFlags();
    QVariant decode(int field, const char *rec) const;
    // Numbers, logicals, dates and binary integers of a record; false for other types.
    bool decodeScalar(int field, const char *rec, RawValue &out) const;

    QString path_;
    int fd_ = -1;
    bool readOnly_ = false;
    bool exclusive_ = false;
    quint8 version_ = 0;
    int level_ = 3;
    int headerLen_ = 0;
    int recordLen_ = 0;
    quint32 diskCount_ = 0;
    // The last count the header gave with the file's size then, and what of it was in the file.
    struct {
        quint32 counted = 0;
        qint64 size = -1;
        quint32 kept = 0;
    } tailSeen_;
    bool leftOutAtOpen_ = false; // records the header counted were not in the file
    int codePage_ = 0;
    std::unique_ptr<DbfCodec> codec_;
    QList<FieldDesc> fields_;
    std::vector<RawField> raw_;
    QByteArray header_;
    int descSize_ = 32;
    int descStart_ = 32;
    std::unique_ptr<DbtMemo> memo_;
    std::shared_ptr<MdxFile> mdx_;
    quint32 coveredAtOpen_ = 0; // records an index without our stamp is taken to cover
    quint32 memCovered_ = 0;    // records the loaded tags of a shared table cover
    bool appendedShared_ = false; // records appended here that the index file does not cover yet
    bool rebuildNoted_ = false;   // exclusive: records changed in place since the index was written
    bool memRebuilt_ = false;     // read only: index built in memory beside a killed writer's note
    std::vector<char> cache_;
    qint64 cacheFirst_ = 0;
    qint64 cacheCount_ = 0;
    std::vector<char> appendBuf_;
    qint64 appendCount_ = 0;
    std::vector<char> keyBuf_; // a key being indexed
    std::vector<char> cur_;
    // The current record's bytes: in the read window while it is there (valid until the next
    // read, which moves them into cur_ before it replaces the window), else cur_.
    const char *curData_ = nullptr;
    const char *recordAt(qint64 recNo);
    void ownCurrent();
    mutable std::vector<std::array<QString, 2>> texts_; // texts read in place, per field
    qint64 curRec_ = 0;
    bool dirty_ = false;
    bool narrowWindow_ = false; // the next window read is a small one
    // bulkFind()'s cursor, kept from search to search on the same tag of the same index file
    std::unique_ptr<DbfIndexCursor> findCursor_;
    const MdxTag *findTag_ = nullptr;
    QVariantList findKey_;
};

} // namespace bde::dbase
