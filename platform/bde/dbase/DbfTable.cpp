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
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::dbase
{

namespace
{

constexpr int kCacheBytes = 64 * 1024;    // read window
constexpr int kFreshBytes = 4 * 1024;     // the first window after a shared table's search

// Today's date for the header, worked out at most once a second: every shared append writes it,
// and the local date costs a look at the time zone. A zone set since then counts at once.
QDate todayCached()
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

std::function<void(qint64)> &recordWritePause()
{
    static std::function<void(qint64)> hook;
    return hook;
}

std::function<void()> &indexRefreshPause()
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
QString findSibling(const QString &path, const QString &suffix)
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
QString siblingPath(const QString &path, const QString &suffixLower)
{
    const QFileInfo fi(path);
    const bool upper = fi.suffix() == fi.suffix().toUpper() && !fi.suffix().isEmpty();
    return fi.dir().filePath(fi.completeBaseName() + QLatin1Char('.') +
                             (upper ? suffixLower.toUpper() : suffixLower));
}

bool isFoxPro(quint8 v)
{
    return v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5 || v == 0xFB;
}

// A field whose bytes point into the memo file: ten digits (dBase, FoxPro 2) or a 4-byte
// number (Visual FoxPro).
bool isMemoField(char type, int length)
{
    const bool kind = type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && length == 10);
    return kind && (length == 10 || length == 4);
}

int levelOf(quint8 v)
{
    if (v == 0x03 || v == 0x83)
        return 3;
    if (v == 0x04 || v == 0x8C)
        return 7;
    return 4;
}

QDateTime dateTimeFromJulian(qint32 day, qint32 ms)
{
    if (day <= 0)
        return QDateTime();
    const QDate d = QDate::fromJulianDay(day);
    if (!d.isValid())
        return QDateTime();
    return QDateTime(d, QTime(0, 0).addMSecs(std::clamp(ms, 0, 86399999)));
}

} // namespace

FieldKind kindOf(char type, int size, int decimals)
{
    switch (type) {
    case 'C':
        return FieldKind::String;
    case 'N':
        if (decimals > 0)
            return FieldKind::Number;
        return size <= 9 ? FieldKind::Integer : FieldKind::Float;
    case 'F':
    case 'O':
        return FieldKind::Float;
    case 'B':
        return size == 8 ? FieldKind::Float : FieldKind::Blob;
    case 'L':
        return FieldKind::Boolean;
    case 'D':
        return FieldKind::Date;
    case 'M':
        return FieldKind::Memo;
    case 'G':
    case 'P':
    case 'W':
        return FieldKind::Blob;
    case 'I':
        return FieldKind::Integer;
    case '+':
        return FieldKind::AutoInc;
    case '@':
    case 'T':
        return FieldKind::DateTime;
    case 'Y':
        return FieldKind::Number;
    default:
        return FieldKind::Unknown;
    }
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
    void writeHeaderCount();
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

// ---------------------------------------------------------------------------------------------

DbfTable::DbfTable(const QString &path, const OpenOptions &options)
    : path_(path), readOnly_(options.readOnly), exclusive_(options.exclusive)
{
    FileSwap::recover(path_); // a rewrite that a crash cut short
    openFile(!readOnly_);
    try {
        init(options);
    } catch (...) {
        ::close(fd_); // no destructor runs for a half-built table
        fd_ = -1;
        throw;
    }
}

void DbfTable::init(const OpenOptions &options)
{
    readHeader();
    cutUncommittedRecords();
    cur_.assign(size_t(recordLen_), ' ');
    curData_ = cur_.data();

    const bool hasMemo = std::any_of(raw_.begin(), raw_.end(),
                                     [](const RawField &f) { return isMemoField(f.type, f.length); });
    if (hasMemo) {
        // FoxPro keeps its memos in an .fpt file of its own layout
        const bool fox = isFoxPro(version_);
        const QString ext = fox ? QStringLiteral("fpt") : QStringLiteral("dbt");
        const QString memo = findSibling(path_, ext);
        if (memo.isEmpty()) {
            const QString want = siblingPath(path_, ext);
            throw EDBEngineError(dbierr::BLOBFILEMISSING,
                                 QObject::tr("Memo file %1 of table %2 is missing.\nFile: %3")
                                     .arg(QFileInfo(want).fileName(), QFileInfo(path_).fileName(), want),
                                 want);
        }
        const DbtMemo::Format format = fox           ? DbtMemo::Format::FoxPro
                                       : level_ == 3 ? DbtMemo::Format::DBase3
                                                     : DbtMemo::Format::DBase4;
        memo_ = std::make_unique<DbtMemo>(memo, !readOnly_ && !fox, format, !exclusive_);
    }
    if (!isFoxPro(version_) && (quint8(header_[28]) & 0x01)) {
        const QString mdx = findSibling(path_, QStringLiteral("mdx"));
        if (mdx.isEmpty()) {
            const QString want = siblingPath(path_, QStringLiteral("mdx"));
            const MissingIndexAnswer answer =
                options.missingIndex ? options.missingIndex(want) : MissingIndexAnswer::Fail;
            if (answer == MissingIndexAnswer::Fail)
                fail(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist."));
            if (answer == MissingIndexAnswer::OpenReadOnly || readOnly_) {
                readOnly_ = true;
            } else {
                header_[28] = char(quint8(header_[28]) & ~0x01);
                if (!pwriteAll(fd_, header_.constData() + 28, 1, 28))
                    fail(dbierr::WRITEERR, writeFailureText());
            }
        } else {
            try {
                mdx_ = std::make_shared<MdxFile>(mdx, fields_, raw_, *codec_, diskCount_);
            } catch (const EDBEngineError &) {
                // dBase 7 index files differ in places we do not follow; such a table (read
                // only here anyway) opens without its index rather than not at all.
                if (level_ != 7)
                    throw;
            }
            coveredAtOpen_ = diskCount_;
            if (IndexJournal::exists(path_))
                settleJournalAtOpen();
            if (!memRebuilt_)
                checkIndexCoverage();
        }
    }
    if (!mdx_ && IndexJournal::exists(path_))
        settleJournalAtOpen();
}

bool DbfTable::orphanedJournal() const
{
    // A note whose writer still holds the index lock is being acted on right now.
    if (!IndexJournal::exists(path_))
        return false;
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kIndexLockAt;
    l.l_len = 1;
    return ::fcntl(fd_, F_OFD_GETLK, &l) == 0 && l.l_type == F_UNLCK;
}

void DbfTable::settleJournalAtOpen()
{
    if (!readOnly_) {
        if (exclusive_) {
            recoverJournal();
        } else {
            ByteLock lock(fd_, path_);
            recoverJournal();
        }
        return;
    }
    if (mdx_ && orphanedJournal()) {
        // Nothing can be written here: the index is built in memory from the records as they are.
        rebuildFromRecords(diskCount_);
        memRebuilt_ = true;
    }
}

void DbfTable::rebuildFromRecords(quint32 count)
{
    cacheCount_ = 0;
    mdx_->setRecordCount(count);
    buildTags(mdx_->tags(), count, [this](qint64 r, char *buf) { rawRecord(r, buf); }, ProgressCallback());
    memCovered_ = count;
}

bool DbfTable::recoverJournal()
{
    // Under the index lock (or alone with the table): a note here is one whose writer was killed.
    const IndexJournal::Note note = IndexJournal::read(path_);
    if (note.state == IndexJournal::State::None)
        return false;
    if (note.state == IndexJournal::State::Complete) {
        std::vector<IndexJournal::Patch> patches;
        for (const IndexJournal::Patch &p : note.patches)
            if (p.target == IndexJournal::TableFile || mdx_)
                patches.push_back(p);
        IndexJournal::apply(patches, fd_, mdx_ ? mdx_->path() : QString());
        cacheCount_ = 0;
        if (mdx_) {
            mdx_->reload();
            if (note.rebuild) {
                const quint32 n = exclusive_ ? diskCount_ : sharedCountOnDisk();
                rebuildFromRecords(n);
                mdx_->save(path_, n);
            }
        }
    }
    IndexJournal::remove(path_);
    return true;
}

void DbfTable::checkIndexCoverage()
{
    // An index we wrote says how many records it covers. Fewer than the table has: records
    // appended by shared users since the index was last written (or before a crash); they are
    // indexed when the index is used, and written into it by the next writer. More: the index
    // belongs to other records, and is built again.
    if (!mdx_ || !mdx_->stamped() || mdx_->indexedCount() == diskCount_)
        return;
    const bool ahead = mdx_->indexedCount() > diskCount_;
    if (!exclusive_ && !readOnly_) {
        if (ahead)
            updateSharedIndex({});
        return;
    }
    if (!exclusive_ && !ahead)
        return; // a shared reader catches up as it reads
    syncIndexLimit();
    bool rebuild = ahead;
    if (!rebuild) {
        try {
            mdx_->loadAll();
            indexRecords(mdx_->indexedCount() + 1, diskCount_);
        } catch (const EDBEngineError &) {
            rebuild = true;
        }
    }
    if (rebuild)
        buildTags(mdx_->tags(), ProgressCallback());
    memCovered_ = diskCount_;
    if (readOnly_)
        return; // mended in memory only
    mdx_->save(path_, diskCount_);
}

bool DbfTable::tagsLoaded() const
{
    return std::all_of(mdx_->tags().begin(), mdx_->tags().end(), [](const auto &t) { return t->loaded; });
}

quint32 DbfTable::sharedCountOnDisk()
{
    // The count other users may have raised, as far as their records are on disk.
    uchar c[4];
    if (!preadAll(fd_, c, 4, 4))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const qint64 fileSize = ::lseek(fd_, 0, SEEK_END);
    quint32 onDisk = le32(c);
    if (qint64(headerLen_) + qint64(onDisk) * recordLen_ > fileSize)
        onDisk = quint32(std::max<qint64>(0, fileSize - headerLen_) / recordLen_);
    if (onDisk > diskCount_) {
        diskCount_ = onDisk;
        cacheCount_ = 0;
    }
    return onDisk;
}

void DbfTable::indexRecords(quint32 from, quint32 to)
{
    std::vector<char> rec(static_cast<size_t>(recordLen_));
    std::vector<char> k;
    for (quint32 r = from; r <= to && r >= 1; ++r) {
        rawRecord(r, rec.data());
        for (auto &tag : mdx_->tags()) {
            k.resize(size_t(tag->expr.keyLength));
            tag->expr.keyOfRecord(rec.data(), *codec_, k.data());
            tag->store.insert(k.data(), r, tag->desc.unique);
        }
    }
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

DbfTable::~DbfTable()
{
    try {
        flush();
    } catch (...) {
        // Closing must not throw; the caller flushes first to see errors.
    }
    if (fd_ >= 0)
        ::close(fd_);
}

void DbfTable::fail(int code, const QString &what) const
{
    throw EDBEngineError(code, what + QLatin1String("\nFile: ") + path_, path_);
}

void DbfTable::openFile(bool writable)
{
    // The lock is taken on the file that has the table's name when it is held: one a rewrite
    // has just replaced is no longer the table.
    const int kind = exclusive_ ? LOCK_EX : LOCK_SH;
    fd_ = openLocked(path_, writable ? O_RDWR : O_RDONLY, kind);
    if (fd_ == -1 && writable && (errno == EACCES || errno == EROFS)) {
        readOnly_ = true;
        fd_ = openLocked(path_, O_RDONLY, kind);
    }
    if (fd_ == -2) {
        fd_ = -1;
        fail(dbierr::FILEBUSY, QObject::tr("Table is busy."));
    }
    if (fd_ < 0) {
        if (errno == ENOENT)
            fail(dbierr::OSENOENT, QObject::tr("Table does not exist."));
        fail(dbierr::OSEACCES,
             QObject::tr("Cannot open table: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
}

void DbfTable::readHeader()
{
    const qint64 fileSize = ::lseek(fd_, 0, SEEK_END);
    uchar h[32];
    if (fileSize < 32 || !preadAll(fd_, h, 32, 0))
        fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: file too short."));
    version_ = h[0];
    level_ = levelOf(version_);
    if (version_ == 0x03 && (h[28] & 0x01))
        level_ = 4; // dBase IV without memos shares the III version byte; its MDX tells them apart
    diskCount_ = le32(h + 4);
    headerLen_ = le16(h + 8);
    recordLen_ = le16(h + 10);
    if (headerLen_ < 33 || headerLen_ > fileSize) {
        // dBase II files have a header of their own, which begins with this version byte
        if (version_ == 0x02)
            fail(dbierr::NOTSUPPORTED, QObject::tr("dBase II tables are not supported."));
        fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: bad header length."));
    }
    if (recordLen_ < 2 || recordLen_ > kMaxRecordLength)
        fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: bad record length."));
    header_.resize(headerLen_);
    if (!preadAll(fd_, header_.data(), size_t(headerLen_), 0))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const uchar *hd = reinterpret_cast<const uchar *>(header_.constData());
    codePage_ = codePageOfLanguageDriver(hd[29]);
    codec_ = std::make_unique<DbfCodec>(codePage_);

    descSize_ = level_ == 7 ? 48 : 32;
    descStart_ = level_ == 7 ? 68 : 32;
    int offset = 1;
    bool writableTypes = level_ != 7 && !isFoxPro(version_);
    for (int at = descStart_;; at += descSize_) {
        if (at >= headerLen_)
            fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: field list not terminated."));
        if (hd[at] == 0x0D)
            break;
        if (at + descSize_ > headerLen_)
            fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: field list not terminated."));
        const uchar *d = hd + at;
        const int nameLen = level_ == 7 ? 32 : 11;
        int n = 0;
        while (n < nameLen && d[n] != 0)
            ++n;
        RawField rf;
        const int typeAt = level_ == 7 ? 32 : 11;
        const int lenAt = level_ == 7 ? 33 : 16;
        rf.type = char(d[typeAt]);
        rf.length = d[lenAt];
        rf.decimals = d[lenAt + 1];
        if (rf.type == 'C' && !isFoxPro(version_) && level_ != 7 && rf.decimals > 0 && version_ != 0x03 &&
            version_ != 0x83)
            rf.length += rf.decimals << 8; // wide character fields (Clipper style)
        if (rf.length <= 0)
            fail(dbierr::HEADERCORRUPT,
                 QObject::tr("Corrupt table header: field %1 has no width.").arg(fields_.size() + 1));
        rf.offset = offset;
        offset += rf.length;
        if (rf.type == '0')
            continue; // FoxPro null flags: not a user field
        FieldDesc fd;
        fd.name = codec_->decode(reinterpret_cast<const char *>(d), n).trimmed();
        fd.type = rf.type;
        fd.size = rf.length;
        fd.decimals = rf.type == 'C' ? 0 : rf.decimals;
        fd.kind = kindOf(rf.type, rf.length, rf.decimals);
        if (!QByteArrayView("CNFLDM").contains(rf.type))
            writableTypes = false;
        fields_.append(fd);
        raw_.push_back(rf);
    }
    if (offset != recordLen_)
        fail(dbierr::HEADERCORRUPT,
             QObject::tr("Corrupt table header: record length %1 does not match the fields (%2).")
                 .arg(recordLen_)
                 .arg(offset));
    if (fields_.isEmpty())
        fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: no fields."));
    // Another user writes a record before raising the count, so the size taken after the count
    // was read covers every counted record; the size from before may not.
    const qint64 sizeNow = ::lseek(fd_, 0, SEEK_END);
    const qint64 need = qint64(headerLen_) + qint64(diskCount_) * recordLen_;
    if (need > sizeNow)
        fail(dbierr::FILECORRUPT, QObject::tr("Table is truncated: %1 records expected, %2 present.")
                                      .arg(diskCount_)
                                      .arg((sizeNow - headerLen_) / recordLen_));
    if (!writableTypes)
        readOnly_ = true;
}

int DbfTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DbfTable::requireWritable() const
{
    if (readOnly_)
        fail(dbierr::TABLEREADONLY, QObject::tr("Table is read only."));
}

void DbfTable::requireExclusive() const
{
    requireWritable();
    if (!exclusive_)
        fail(dbierr::NEEDEXCLACCESS, QObject::tr("Exclusive access is required for this operation."));
}

void DbfTable::checkRecNo(qint64 recNo) const
{
    if (recNo < 1 || recNo > recordCount())
        fail(dbierr::RECNOTFOUND, QObject::tr("Record not found: %1.").arg(recNo));
}

qint64 DbfTable::refreshRecordCount()
{
    flushAppends();
    uchar c[4];
    if (!preadAll(fd_, c, 4, 4))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const quint32 n = le32(c);
    const qint64 fileSize = ::lseek(fd_, 0, SEEK_END);
    if (qint64(headerLen_) + qint64(n) * recordLen_ > fileSize)
        fail(dbierr::FILECORRUPT, QObject::tr("Table is truncated."));
    diskCount_ = n;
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
    if (imageOf(curData_) != image)
        throw recordChangedError(path_);
    if (auto &pause = recordWritePause())
        pause(recNo);
    // the write starts from the record as stored now, which the window holds from here
    if (recNo >= cacheFirst_ && recNo < cacheFirst_ + cacheCount_)
        std::memcpy(cache_.data() + (recNo - cacheFirst_) * recordLen_, curData_, size_t(recordLen_));
    writeRecord(recNo, values);
}

QVariant DbfTable::value(int field) const
{
    if (curRec_ <= 0 || field < 0 || field >= fields_.size())
        return QVariant();
    return decode(field, curData_);
}

int DbfTable::asciiText(int field, const char **text) const
{
    if (curRec_ <= 0 || field < 0 || field >= fields_.size() || !codec_->asciiIdentity())
        return -1;
    const RawField &f = raw_[size_t(field)];
    if (f.type != 'C')
        return -1;
    const char *p = curData_ + f.offset;
    int len = f.length;
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == 0))
        --len;
    for (int i = 0; i < len; ++i)
        if (quint8(p[i]) >= 0x80)
            return -1;
    *text = p;
    return len;
}

bool DbfTable::isNull(int field) const
{
    if (curRec_ <= 0 || field < 0 || field >= fields_.size())
        return true;
    const RawField &f = raw_[size_t(field)];
    if (isMemoField(f.type, f.length)) {
        // A memo is null without a block pointer; its text is not read for this.
        const char *p = curData_ + f.offset;
        if (f.length == 4)
            return le32(reinterpret_cast<const uchar *>(p)) == 0;
        for (int i = 0; i < f.length; ++i)
            if (p[i] >= '1' && p[i] <= '9')
                return false;
        return true;
    }
    return !decode(field, curData_).isValid();
}

namespace
{
QVariant rawToVariant(const RawValue &v)
{
    switch (v.kind) {
    case RawValue::Integer:
        return v.i;
    case RawValue::Float:
        return v.d;
    case RawValue::Boolean:
        return v.i != 0;
    case RawValue::Date:
        return QDate::fromJulianDay(v.i);
    case RawValue::Null:
    case RawValue::Text:
    case RawValue::Other:
        break;
    }
    return QVariant();
}
} // namespace

namespace
{
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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

constexpr quint64 kSpaceWord = 0x2020202020202020ull;

// True when all eight bytes are decimal digits: each byte's high half is 3 and its low half at
// most 9 (adding 6 then leaves the high half 3).
inline bool allDigits(quint64 w)
{
    const quint64 high = (w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;
    const quint64 low = ((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;
    return (high | low) == 0;
}

// The usual form of a number cell, right-aligned "-123.45", read in one pass: false for any
// other, which goes the long way.
inline bool plainNumber(const char *p, int len, bool integer, RawValue &out)
{
    const char *q = p, *end = p + len;
    // leading blanks a word at a time
    while (end - q >= 8) {
        quint64 w;
        std::memcpy(&w, q, 8);
        if (w != kSpaceWord) {
            q += std::countr_zero(w ^ kSpaceWord) >> 3;
            break;
        }
        q += 8;
    }
    while (q < end && *q == ' ')
        ++q;
    const bool negative = q < end && *q == '-';
    q += negative ? 1 : 0;
    const char *start = q;
    quint64 digits = 0;
    while (q < end && unsigned(*q - '0') < 10u)
        digits = digits * 10 + unsigned(*q++ - '0');
    int count = int(q - start), scale = -1;
    if (q < end && *q == '.') {
        const char *fraction = ++q;
        while (q < end && unsigned(*q - '0') < 10u)
            digits = digits * 10 + unsigned(*q++ - '0');
        scale = int(q - fraction);
        count += scale;
    }
    if (q != end || count <= 0 || count > 18)
        return false;
    if (integer && scale <= 0) {
        out.kind = RawValue::Integer;
        out.i = negative ? -qint64(digits) : qint64(digits);
        return true;
    }
    // At most 15 digits and an exact power of ten: the quotient is the correctly rounded value
    // of the text, as from_chars reads it.
    if (integer || digits >= 1000000000000000ull)
        return false;
    scale = std::max(scale, 0);
    const double d = double(digits) / kPow10[scale];
    out.kind = RawValue::Float;
    out.d = negative ? -d : d;
    out.scale = qint8(scale);
    out.digits = negative ? -qint64(digits) : qint64(digits);
    return true;
}

// Julian day of a date of the years 1 to 9999, 0 when there is no such day (as QDate counts).
inline qint64 julianDay(int y, int m, int d)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return 0;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0))
        return 0;
    const int a = (14 - m) / 12;
    const qint64 yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// A date cell "YYYYMMDD": its day when the eight bytes are digits naming a day, else Null.
inline void plainDate(const char *p, int len, RawValue &out)
{
    if (len < 8)
        return;
    quint64 w;
    std::memcpy(&w, p, 8);
    if (!allDigits(w))
        return;
    const auto digit = [w](int k) { return int((w >> (8 * k)) & 0x0F); };
    const int y = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    const int m = digit(4) * 10 + digit(5), d = digit(6) * 10 + digit(7);
    if (const qint64 jd = julianDay(y, m, d)) {
        out.kind = RawValue::Date;
        out.i = jd;
        out.ymd = y * 10000 + m * 100 + d;
    }
}

// A logical cell: T, t, Y, y true; F, f, N, n false; anything else (blank, '?') Null.
inline void plainLogical(const char *p, RawValue &out)
{
    const char c = p[0];
    if (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'F' || c == 'f' || c == 'N' || c == 'n') {
        out.kind = RawValue::Boolean;
        out.i = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
    }
}
} // namespace

bool DbfTable::decodeScalar(int field, const char *rec, RawValue &out) const
{
    const RawField &f = raw_[size_t(field)];
    const char *p = rec + f.offset;
    int len = f.length;
    out.kind = RawValue::Null;
    out.scale = -1;
    switch (f.type) {
    case 'N':
    case 'F': {
        const bool integer = fields_[field].kind == FieldKind::Integer;
        if (plainNumber(p, len, integer, out))
            return true;
        int a = 0;
        while (a < len && (p[a] == ' ' || p[a] == 0))
            ++a;
        while (len > a && (p[len - 1] == ' ' || p[len - 1] == 0))
            --len;
        if (a == len)
            return true;
        if (p[a] == '+')
            ++a;
        if (integer) {
            qint64 v = 0;
            const auto r = std::from_chars(p + a, p + len, v);
            if (r.ec == std::errc() && r.ptr == p + len) {
                out.kind = RawValue::Integer;
                out.i = v;
                return true;
            }
        }
        double d = 0;
        char buf[64];
        const int n = std::min(len - a, 63);
        for (int i = 0; i < n; ++i)
            buf[i] = p[a + i] == ',' ? '.' : p[a + i];
        const auto r = std::from_chars(buf, buf + n, d);
        if (r.ec != std::errc() || r.ptr != buf + n || !std::isfinite(d))
            return true;
        if (integer) {
            out.kind = RawValue::Integer;
            out.i = qint64(d);
        } else {
            out.kind = RawValue::Float;
            out.d = d;
        }
        return true;
    }
    case 'L':
        plainLogical(p, out);
        return true;
    case 'D':
        plainDate(p, len, out);
        return true;
    case 'I':
    case '+': {
        if (len != 4)
            return true;
        const uchar *u = reinterpret_cast<const uchar *>(p);
        out.kind = RawValue::Integer;
        if (level_ == 7 || f.type == '+') // big-endian with the sign bit flipped
            out.i = qint64(qint32(be32(u) ^ 0x80000000u));
        else
            out.i = qint64(qint32(le32(u)));
        return true;
    }
    default:
        return false;
    }
}

bool DbfTable::rawValue(int field, RawValue &out) const
{
    if (curRec_ <= 0 || field < 0 || field >= fields_.size()) {
        out.kind = RawValue::Null;
        return true;
    }
    const RawField &f = raw_[size_t(field)];
    if (f.type != 'C')
        return decodeScalar(field, curData_, out);
    const char *p = curData_ + f.offset;
    const int len = trimmedLength(p, f.length);
    if (len == 0) {
        out.kind = RawValue::Null;
        return true;
    }
    // Two strings per field: the record before may still hold the one, the next text goes into
    // the other without a new allocation.
    if (texts_.size() < size_t(fields_.size()))
        texts_.resize(size_t(fields_.size()));
    auto &pair = texts_[size_t(field)];
    const auto unused = [](const QString &s) { return s.isNull() || s.isDetached(); };
    QString &text = unused(pair[0]) || !unused(pair[1]) ? pair[0] : pair[1];
    if (!codec_->decodeInto(p, len, text))
        return false;
    out.kind = RawValue::Text;
    out.text = &text;
    return true;
}

void DbfTable::rawValues(RawValue *out, QString *texts) const
{
    const int n = int(fields_.size());
    for (int i = 0; i < n; ++i) {
        RawValue &v = out[i];
        v.kind = RawValue::Null;
        v.scale = -1;
        if (curRec_ <= 0)
            continue;
        const RawField &f = raw_[size_t(i)];
        if (f.type != 'C') {
            if (!decodeScalar(i, curData_, v))
                v.kind = RawValue::Other;
            continue;
        }
        const char *p = curData_ + f.offset;
        const int len = trimmedLength(p, f.length);
        if (len == 0)
            continue;
        if (!codec_->decodeInto(p, len, texts[i])) {
            v.kind = RawValue::Other;
            continue;
        }
        v.kind = RawValue::Text;
        v.text = &texts[i];
    }
}

bool DbfTable::fieldValues(const db::TFieldType *types, db::TFieldValue *out, QString *texts) const
{
    // rawValues and the dataset's conversion in one pass, without a value in between
    const int n = int(fields_.size());
    for (int i = 0; i < n; ++i) {
        RawValue v;
        if (curRec_ > 0) {
            const RawField &f = raw_[size_t(i)];
            const char *p = curData_ + f.offset;
            if (f.type == 'C') {
                const int len = trimmedLength(p, f.length);
                if (len > 0) {
                    if (codec_->decodeInto(p, len, texts[i])) {
                        v.kind = RawValue::Text;
                        v.text = &texts[i];
                    } else {
                        v.kind = RawValue::Other;
                    }
                }
            } else if ((f.type == 'N' || f.type == 'F') &&
                       plainNumber(p, f.length, fields_[i].kind == FieldKind::Integer, v)) {
            } else if (f.type == 'D') {
                plainDate(p, f.length, v);
            } else if (f.type == 'L') {
                plainLogical(p, v);
            } else if (!decodeScalar(i, curData_, v)) {
                v.kind = RawValue::Other;
            }
        }
        if (v.kind == RawValue::Other || !TBDEDataSet::ToFieldValue(v, types[i], out[i]))
            out[i].type = rtl::VarType::Unassigned;
    }
    return true;
}

bool currentValue(const TableDriver &table, int field, RawValue &out)
{
    return table.rawValue(field, out);
}

QVariant DbfTable::decode(int field, const char *rec) const
{
    const RawField &f = raw_[size_t(field)];
    const char *p = rec + f.offset;
    int len = f.length;
    switch (f.type) {
    case 'C': {
        while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == 0))
            --len;
        if (len == 0)
            return QVariant();
        return codec_->decode(p, len);
    }
    case 'N':
    case 'F':
    case 'L':
    case 'D': {
        RawValue v;
        decodeScalar(field, rec, v);
        return rawToVariant(v);
    }
    case 'M':
    case 'G':
    case 'B':
    case 'P':
    case 'W': {
        if (f.type == 'B' && len == 8) {
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        quint32 block = 0;
        if (len == 4) {
            block = le32(reinterpret_cast<const uchar *>(p));
        } else {
            for (int i = 0; i < len; ++i) {
                if (p[i] >= '0' && p[i] <= '9')
                    block = block * 10 + quint32(p[i] - '0');
                else if (p[i] != ' ' && p[i] != 0)
                    fail(dbierr::MEMOCORRUPT,
                         QObject::tr("Invalid memo pointer in field %1.").arg(fields_[field].name));
                if (block > 0x7FFFFFFF)
                    fail(dbierr::MEMOCORRUPT,
                         QObject::tr("Invalid memo pointer in field %1.").arg(fields_[field].name));
            }
        }
        if (block == 0)
            return QVariant();
        if (!memo_) // a pointer without a memo file to follow is damage, not an empty memo
            fail(dbierr::MEMOCORRUPT,
                 QObject::tr("Field %1 points into a memo file the table does not have.").arg(fields_[field].name));
        const QByteArray data = memo_->read(block);
        if (data.isEmpty())
            return QVariant();
        if (f.type == 'M')
            return codec_->decode(data);
        return data;
    }
    case 'I':
    case '+': {
        RawValue v;
        decodeScalar(field, rec, v);
        return rawToVariant(v);
    }
    case 'O': {
        if (len != 8)
            return QVariant();
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | quint8(p[i]);
        bits = (bits & (quint64(1) << 63)) ? bits & ~(quint64(1) << 63) : ~bits;
        return std::bit_cast<double>(bits);
    }
    case 'Y': {
        if (len != 8)
            return QVariant();
        qint64 v;
        std::memcpy(&v, p, 8);
        return double(v) / 10000.0;
    }
    case 'T':
    case '@': {
        if (len != 8)
            return QVariant();
        const uchar *u = reinterpret_cast<const uchar *>(p);
        const QDateTime dt = f.type == 'T' ? dateTimeFromJulian(qint32(le32(u)), qint32(le32(u + 4)))
                                           : dateTimeFromJulian(qint32(be32(u)), qint32(be32(u + 4)));
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    default:
        return QVariant();
    }
}

void DbfTable::checkEncodable(int field, const QVariant &v) const
{
    const char type = raw_[size_t(field)].type;
    if ((type == 'C' || type == 'M') && v.isValid() && !v.isNull() && v.typeId() != QMetaType::QByteArray &&
        !codec_->canEncode(v.toString()))
        fail(dbierr::OUTOFRANGE, QObject::tr("Field %1: the text holds characters that code page %2 of the "
                                             "table cannot store.")
                                     .arg(fields_[field].name)
                                     .arg(codec_->codePage()));
}

namespace
{
bool plainAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
} // namespace

void DbfTable::checkEncodable(int field, QStringView text) const
{
    if (codec_->asciiIdentity() && plainAscii(text))
        return;
    checkEncodable(field, QVariant(text.toString()));
}

namespace
{
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// d times 10^decimals rounded to the nearest whole number, when that is surely the rounding of
// d's exact value (the product's error is a single rounding, far from a half); false otherwise.
bool scaledDigits(double d, int decimals, qint64 &out)
{
    if (decimals >= int(std::size(kPowersOfTen)))
        return false;
    const double p = kPowersOfTen[decimals];
    const double x = d * p;
    if (!(std::abs(x) < 4503599627370496.0)) // 2^52: whole numbers and halves are exact below
        return false;
    const double r = std::nearbyint(x);
    // exactly d*p - r, rounded once
    const double rest = std::fma(d, p, -r);
    if (!(std::abs(rest) < 0.4999999))
        return false;
    out = qint64(r);
    return true;
}

// The text of scaled / 10^decimals in fixed notation (no "-" for zero).
std::string_view fixedText(qint64 scaled, int decimals, char *buf)
{
    char digits[24];
    const bool neg = scaled < 0;
    const auto r = std::to_chars(digits, digits + sizeof digits, neg ? -scaled : scaled);
    int n = int(r.ptr - digits);
    char *p = buf;
    if (neg)
        *p++ = '-';
    // at least one digit before the point
    const int lead = n - decimals;
    if (lead <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int k = lead; k < 0; ++k)
            *p++ = '0';
        std::memcpy(p, digits, size_t(n));
        p += n;
    } else {
        std::memcpy(p, digits, size_t(lead));
        p += lead;
        *p++ = '.';
        std::memcpy(p, digits + lead, size_t(decimals));
        p += decimals;
    }
    return std::string_view(buf, size_t(p - buf));
}
} // namespace

void DbfTable::encodeNumber(int field, double d, char *rec) const
{
    const RawField &f = raw_[size_t(field)];
    char *p = rec + f.offset;
    std::memset(p, ' ', size_t(f.length));
    if (!std::isfinite(d))
        fail(dbierr::OUTOFRANGE, QObject::tr("Invalid number for field %1.").arg(fields_[field].name));
    // fixed notation, correctly rounded, as printf's %.*f writes it
    char buf[640]; // 309 digits, a point and at most 255 decimals
    std::string_view s;
    qint64 scaled = 0;
    if (f.decimals == 0 && std::abs(d) < 9007199254740992.0 && d == std::trunc(d)) {
        // a whole number: its digits (the same text, sooner)
        const auto r = std::to_chars(buf, buf + sizeof buf, qint64(d));
        s = std::string_view(buf, size_t(r.ptr - buf));
    } else if (f.decimals > 0 && scaledDigits(d, f.decimals, scaled)) {
        // the digits of the value rounded to the decimals, the point put in: the same text,
        // without the general conversion that took a tenth of a long import's time
        s = fixedText(scaled, f.decimals, buf);
    } else {
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, f.decimals);
        s = std::string_view(buf, size_t(r.ptr - buf));
    }
    if (s.size() >= 2 && s[0] == '-' && s.find_first_not_of("0.", 1) == std::string_view::npos)
        s.remove_prefix(1); // no negative zero
    if (qsizetype(s.size()) > f.length)
        fail(dbierr::OUTOFRANGE, QObject::tr("Value %1 does not fit field %2.")
                                     .arg(QString::fromLatin1(s.data(), qsizetype(s.size())), fields_[field].name));
    std::memcpy(p + f.length - qsizetype(s.size()), s.data(), s.size());
}

void DbfTable::encodeDate(int field, int y, int m, int d, char *rec) const
{
    char *p = rec + raw_[size_t(field)].offset;
    if (y >= 1 && y <= 9999) {
        const int digits = y * 10000 + m * 100 + d;
        for (int k = 7, rest = digits; k >= 0; --k, rest /= 10)
            p[k] = char('0' + rest % 10);
    } else
        std::memset(p, ' ', 8);
}

void DbfTable::encodeText(int field, QStringView text, char *rec) const
{
    const RawField &f = raw_[size_t(field)];
    char *p = rec + f.offset;
    std::memset(p, ' ', size_t(f.length));
    if (codec_->asciiIdentity() && plainAscii(text)) {
        const qsizetype n = std::min<qsizetype>(text.size(), f.length);
        for (qsizetype k = 0; k < n; ++k)
            p[k] = char(text[k].unicode());
        return;
    }
    const QByteArray b = codec_->encode(text.toString());
    std::memcpy(p, b.constData(), size_t(std::min<qsizetype>(b.size(), f.length)));
}

void DbfTable::encodeField(int i, const QVariant &v, char *rec) const
{
    const RawField &f = raw_[size_t(i)];
    char *p = rec + f.offset;
    const bool null = !v.isValid() || v.isNull();
    switch (f.type) {
    case 'C': {
        std::memset(p, ' ', size_t(f.length));
        if (!null) {
            const QByteArray b = codec_->encode(v.toString());
            std::memcpy(p, b.constData(), size_t(std::min<qsizetype>(b.size(), f.length)));
        }
        break;
    }
    case 'N':
    case 'F': {
        std::memset(p, ' ', size_t(f.length));
        if (null || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()))
            break;
        bool ok = false;
        const double d = v.typeId() == QMetaType::QString
                             ? v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok)
                             : v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            fail(dbierr::OUTOFRANGE, QObject::tr("Invalid number for field %1.").arg(fields_[i].name));
        encodeNumber(i, d, rec);
        break;
    }
    case 'L':
        p[0] = null ? ' ' : (v.toBool() ? 'T' : 'F');
        break;
    case 'D': {
        QDate d;
        if (!null)
            d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (d.isValid()) {
            int y, m, day;
            d.getDate(&y, &m, &day);
            encodeDate(i, y, m, day, rec);
        } else
            std::memset(p, ' ', 8);
        break;
    }
    case 'M': {
        quint32 old = 0;
        for (int k = 0; k < f.length; ++k)
            if (p[k] >= '0' && p[k] <= '9')
                old = old * 10 + quint32(p[k] - '0');
        QByteArray data;
        if (!null)
            data = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : codec_->encode(v.toString());
        quint32 block = 0;
        if (!data.isEmpty()) {
            if (old != 0) {
                QByteArray current;
                try {
                    current = memo_->read(old);
                } catch (const EDBEngineError &) {
                    old = 0; // damaged pointer: write a fresh memo
                }
                if (old != 0 && current == data)
                    break; // unchanged: keep the block
            }
            block = memo_->write(data);
        }
        std::memset(p, ' ', size_t(f.length));
        if (block != 0) {
            const QByteArray s = QByteArray::number(block).rightJustified(f.length, ' ');
            std::memcpy(p, s.constData(), size_t(f.length));
        }
        break;
    }
    default:
        break; // read-only types keep their bytes
    }
}

void DbfTable::encodeRecord(const QVariantList &values, char *rec) const
{
    // A text the table's code page cannot hold is refused before anything is written.
    for (int i = 0; i < fields_.size() && i < values.size(); ++i)
        checkEncodable(i, values[i]);
    // Memos last: a value that does not fit leaves the memo file as it was, as no memo is
    // written in place before the record is known to be whole.
    for (const bool memos : {false, true})
        for (int i = 0; i < fields_.size() && i < values.size(); ++i)
            if ((raw_[size_t(i)].type == 'M') == memos)
                encodeField(i, values[i], rec);
}

bool DbfTable::bulkWritable() const
{
    for (const RawField &f : raw_)
        if (!std::strchr("CNFLDM", f.type))
            return false;
    return !readOnly_;
}

void DbfTable::encodeBulkValue(int i, const BulkValue &v, char *rec) const
{
    const char type = raw_[size_t(i)].type;
    switch (v.kind) {
    case BulkValue::Null:
        encodeField(i, QVariant(), rec);
        break;
    case BulkValue::Number:
        if (type == 'N' || type == 'F')
            encodeNumber(i, v.number, rec);
        else
            encodeField(i, QVariant(v.number), rec);
        break;
    case BulkValue::Date:
        if (type == 'D')
            encodeDate(i, v.year, v.month, v.day, rec);
        else
            encodeField(i, QVariant(QDate(v.year, v.month, v.day)), rec);
        break;
    case BulkValue::Boolean:
        if (type == 'L')
            rec[raw_[size_t(i)].offset] = v.boolean ? 'T' : 'F';
        else
            encodeField(i, QVariant(v.boolean), rec);
        break;
    case BulkValue::Text:
        if (type == 'C')
            encodeText(i, v.text, rec);
        else
            encodeField(i, QVariant(v.text.toString()), rec);
        break;
    case BulkValue::Other:
        encodeField(i, v.other, rec);
        break;
    }
}

void DbfTable::bulkEncode(const BulkValue *values, int count, char *rec)
{
    checkAppend();
    std::memset(rec, ' ', size_t(recordLen_));
    const int n = std::min<int>(int(fields_.size()), count);
    // the checks of encodeRecord(), in its order
    for (int i = 0; i < n; ++i) {
        const BulkValue &v = values[i];
        if (v.kind == BulkValue::Text)
            checkEncodable(i, v.text);
        else if (v.kind == BulkValue::Other)
            checkEncodable(i, v.other);
    }
    for (const bool memos : {false, true})
        for (int i = 0; i < n; ++i)
            if ((raw_[size_t(i)].type == 'M') == memos)
                encodeBulkValue(i, values[i], rec);
}

void DbfTable::bulkRead(qint64 recNo, char *rec)
{
    requireWritable();
    rawRecord(recNo, rec);
}

void DbfTable::bulkEncodeFields(const BulkValue *values, const int *fields, int count, char *rec)
{
    requireWritable();
    for (int k = 0; k < count; ++k) {
        const BulkValue &v = values[k];
        if (v.kind == BulkValue::Text)
            checkEncodable(fields[k], v.text);
        else if (v.kind == BulkValue::Other)
            checkEncodable(fields[k], v.other);
    }
    for (const bool memos : {false, true})
        for (int k = 0; k < count; ++k)
            if ((raw_[size_t(fields[k])].type == 'M') == memos)
                encodeBulkValue(fields[k], values[k], rec);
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

qint64 DbfTable::bulkFind(const QString &index, const QVariant &key)
{
    std::shared_ptr<MdxTag> tag = mdx_ ? mdx_->tag(index) : nullptr;
    if (!tag || tag->desc.fields.size() != 1 || !tag->expr.onlyField || tag->desc.caseInsensitive ||
        tag->desc.descending || !key.isValid() || key.isNull())
        return -1;
    const int field = fieldIndex(tag->desc.fields[0]);
    if (field < 0)
        return -1;
    const RawField &f = raw_[size_t(field)];
    const FieldKind kind = fields_[field].kind;
    const bool text = f.type == 'C' && kind == FieldKind::String;
    const bool number = (f.type == 'N' || f.type == 'F') &&
                        (kind == FieldKind::Integer || kind == FieldKind::Float || kind == FieldKind::Number);
    if (!text && !number)
        return -1;
    QString keyText;
    double keyNumber = 0;
    if (text) {
        keyText = key.toString();
        if (keyText.isEmpty())
            return -1;
    } else {
        bool ok = false;
        keyNumber = key.toDouble(&ok);
        if (!ok)
            return -1;
    }
    if (!findCursor_ || findTag_ != tag.get()) {
        findCursor_.reset();
        refreshSharedIndex();
        syncIndexLimit();
        findCursor_ = std::make_unique<DbfIndexCursor>(*this, mdx_, tag);
        findTag_ = tag.get();
    }
    // The table's key search: from the first entry not before the key, the records in index
    // order whose values compare equal (a null or blank one before every key), up to the first
    // that compares greater; a deleted record is passed over.
    findKey_.resize(1);
    findKey_[0] = key;
    DbfIndexCursor &c = *findCursor_;
    if (!c.seek(findKey_, false))
        return 0;
    for (;;) {
        const qint64 rn = c.recNo();
        readRecord(rn);
        int cmp;
        if (text) {
            const char *p = curData_ + f.offset;
            const int len = trimmedLength(p, f.length);
            bool ascii = codec_->asciiIdentity();
            for (int i = 0; ascii && i < len; ++i)
                ascii = quint8(p[i]) < 0x80;
            if (len == 0)
                cmp = -1;
            else if (ascii)
                cmp = QtPrivate::compareStrings(QLatin1StringView(p, len), QStringView(keyText), Qt::CaseSensitive);
            else
                cmp = decode(field, curData_).toString().compare(keyText, Qt::CaseSensitive);
        } else {
            RawValue v;
            decodeScalar(field, curData_, v);
            if (v.kind == RawValue::Integer || v.kind == RawValue::Float) {
                const double x = v.kind == RawValue::Integer ? double(v.i) : v.d;
                cmp = x < keyNumber ? -1 : (x > keyNumber ? 1 : 0);
            } else {
                cmp = -1; // no number
            }
        }
        if (cmp > 0)
            return 0;
        if (cmp == 0 && !isDeleted())
            return rn;
        if (!c.next())
            return 0;
    }
}

qint64 DbfTable::bulkAppend(const char *rec)
{
    checkAppend();
    if (exclusive_)
        ensureIndexesLoaded();
    return appendEncoded(rec, true);
}

void DbfTable::ensureIndexesLoaded()
{
    if (mdx_) {
        syncIndexLimit();
        mdx_->loadAll();
    }
}

void DbfTable::syncIndexLimit()
{
    // Another user may have appended records (and indexed them) since we opened the table.
    quint32 n = quint32(recordCount());
    uchar c[4];
    if (!exclusive_ && preadAll(fd_, c, 4, 4))
        n = std::max(n, le32(c));
    mdx_->setRecordCount(n);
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

void DbfTable::keepUnreadCells(const QVariantList &values, const char *oldRec, char *rec) const
{
    // A cell we could not read (a date "NotAYear", a number of letters) comes back as an empty
    // value; written back unchanged it keeps its stored bytes instead of becoming blanks.
    for (int i = 0; i < fields_.size() && i < values.size(); ++i) {
        const RawField &f = raw_[size_t(i)];
        if (!std::strchr("NFLD", f.type) || (values[i].isValid() && !values[i].isNull()))
            continue;
        RawValue old;
        if (decodeScalar(i, oldRec, old) && old.kind == RawValue::Null)
            std::memcpy(rec + f.offset, oldRec + f.offset, size_t(f.length));
    }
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
// the count says, but other programs list them. The next writer to open the table cuts them
// off, under the lock every shared append takes while it writes a record and raises the count.
void DbfTable::cutUncommittedRecords()
{
    if (readOnly_)
        return;
    const qint64 size = ::lseek(fd_, 0, SEEK_END);
    if (size <= qint64(headerLen_) + qint64(diskCount_) * recordLen_ + 1)
        return;
    const HeaderLock lock(fd_, path_);
    uchar c[4];
    if (!preadAll(fd_, c, 4, 4))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const qint64 end = qint64(headerLen_) + qint64(le32(c)) * recordLen_;
    if (::lseek(fd_, 0, SEEK_END) <= end + 1)
        return; // another user's append counted them meanwhile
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
        const qint64 fileSize = ::lseek(fd_, 0, SEEK_END);
        if (onDisk > diskCount_ && qint64(headerLen_) + qint64(onDisk) * recordLen_ <= fileSize)
            diskCount_ = onDisk;
    }
    std::vector<char> out(rec, rec + recordLen_);
    out.push_back('\x1A');
    if (!pwriteAll(fd_, out.data(), out.size(), headerLen_ + qint64(diskCount_) * recordLen_)) {
        endAfterCounted();
        fail(dbierr::WRITEERR, writeFailureText());
    }
    // Written through: the other users see the record at once. It reaches the disk at the
    // next flush (close, commit, flush), not at every record.
    ++diskCount_;
    writeHeaderCount();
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
    if (!ok)
        dropAppends(errno);
    diskCount_ += quint32(appendCount_);
    appendBuf_.clear();
    appendCount_ = 0;
    writeHeaderCount();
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
    if (pwriteAll(fd_, &eof, 1, end))
        (void)::ftruncate(fd_, end + 1);
    errno = error;
}

void DbfTable::writeHeaderCount()
{
    const QDate today = todayCached();
    uchar h[7];
    h[0] = uchar(today.year() - 1900);
    h[1] = uchar(today.month());
    h[2] = uchar(today.day());
    putLe32(h + 3, diskCount_);
    std::memcpy(header_.data() + 1, h, 7);
    if (!pwriteAll(fd_, h, 7, 1))
        fail(dbierr::WRITEERR, writeFailureText());
    dirty_ = true;
}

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
            // The changed records are on disk, and the note has the next opening build the
            // index from them: nothing of the changes is lost, so the failure is not one of them.
            if (!rebuildNoted_ || !exclusive_)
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

QList<IndexDesc> DbfTable::indexes() const
{
    QList<IndexDesc> out;
    if (mdx_)
        for (const auto &t : mdx_->tags())
            out << t->desc;
    return out;
}

void DbfTable::buildTags(const std::vector<std::shared_ptr<MdxTag>> &tags, const ProgressCallback &progress)
{
    flushAppends();
    buildTags(tags, diskCount_, [this](qint64 r, char *buf) { rawRecord(r, buf); }, progress);
}

void DbfTable::buildTags(const std::vector<std::shared_ptr<MdxTag>> &tags, qint64 n, const RecordReader &read,
                         const ProgressCallback &progress)
{
    std::vector<char> rec(static_cast<size_t>(recordLen_));
    struct Work {
        MdxTag *tag;
        std::vector<char> keys;
    };
    std::vector<Work> work;
    for (const auto &t : tags)
        work.push_back({t.get(), std::vector<char>(size_t(n) * size_t(t->expr.keyLength))});
    int lastPercent = -1;
    for (qint64 r = 1; r <= n; ++r) {
        read(r, rec.data());
        for (Work &w : work)
            w.tag->expr.keyOfRecord(rec.data(), *codec_,
                                    w.keys.data() + size_t(r - 1) * size_t(w.tag->expr.keyLength));
        const int percent = int(r * 100 / std::max<qint64>(1, n));
        if (progress && percent != lastPercent && percent % 5 == 0) {
            lastPercent = percent;
            if (!progress(-1, QObject::tr("Records: %1").arg(r)))
                fail(dbierr::ABORTED, QObject::tr("Operation aborted."));
        }
    }
    for (Work &w : work) {
        MdxTag &tag = *w.tag;
        const int kl = tag.expr.keyLength;
        std::vector<quint32> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0u);
        const char *keys = w.keys.data();
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
            return tag.store.compareKeys(keys + size_t(a) * size_t(kl), keys + size_t(b) * size_t(kl), kl) <
                   0;
        });
        tag.store.clear();
        const char *prev = nullptr;
        for (quint32 i : order) {
            const char *k = keys + size_t(i) * size_t(kl);
            if (tag.desc.unique && prev && std::memcmp(prev, k, size_t(kl)) == 0)
                continue; // the first record of a key stays
            tag.store.appendSorted(k, i + 1);
            prev = k;
        }
        tag.loaded = true;
    }
    mdx_->dirty = true;
}

void DbfTable::writeFieldFlags()
{
    // Production index flag in the header, and per field in dBase IV descriptors.
    const bool has = mdx_ && !mdx_->tags().empty();
    header_[28] = char(has ? (quint8(header_[28]) | 0x01) : (quint8(header_[28]) & ~0x01));
    if (level_ != 7) {
        for (int i = 0; i < fields_.size(); ++i) {
            bool indexed = false;
            if (mdx_)
                for (const auto &t : mdx_->tags())
                    indexed = indexed ||
                              (t->expr.onlyField &&
                               t->desc.fields.value(0).compare(fields_[i].name, Qt::CaseInsensitive) == 0);
            const int at = descStart_ + i * descSize_ + 31;
            if (at < headerLen_)
                header_[at] = indexed ? 1 : 0;
        }
    }
    if (!pwriteAll(fd_, header_.constData(), size_t(headerLen_), 0))
        fail(dbierr::WRITEERR, writeFailureText());
    dirty_ = true;
}

void DbfTable::addIndex(const IndexDesc &desc)
{
    requireWritable();
    flushAppends();
    std::shared_ptr<MdxFile> mdx = mdx_;
    if (!mdx) {
        if (level_ == 7 || isFoxPro(version_))
            fail(dbierr::TABLEREADONLY, QObject::tr("Table is read only."));
        mdx = std::make_shared<MdxFile>(siblingPath(path_, QStringLiteral("mdx")), fields_, raw_, *codec_);
    }
    std::shared_ptr<MdxTag> tag;
    try {
        tag = mdx->makeTag(desc);
    } catch (EDBEngineError &e) {
        throw EDBEngineError(e.entries(), path_);
    }
    if (mdx->tag(tag->desc.name))
        fail(dbierr::NAMENOTUNIQUE, QObject::tr("Index already exists: %1.").arg(tag->desc.name));
    if (mdx->tags().size() >= 47)
        fail(dbierr::INVALIDIDXDESC, QObject::tr("Too many index tags."));
    if (mdx_ && !exclusive_) {
        // A shared index: the new tag joins what other users have written meanwhile.
        updateSharedIndex([&] {
            if (mdx_->tag(tag->desc.name))
                fail(dbierr::NAMENOTUNIQUE, QObject::tr("Index already exists: %1.").arg(tag->desc.name));
            mdx_->tags().push_back(tag);
            buildTags({tag}, ProgressCallback());
        });
        writeFieldFlags();
        return;
    }
    mdx->setRecordCount(quint32(recordCount()));
    mdx->loadAll();
    mdx->tags().push_back(tag);
    mdx_ = mdx;
    try {
        buildTags({tag}, ProgressCallback());
        mdx_->save(path_, diskCount_);
    } catch (...) {
        mdx_->tags().pop_back();
        throw;
    }
    writeFieldFlags();
}

void DbfTable::deleteIndex(const QString &name)
{
    requireWritable();
    findCursor_.reset(); // (it may hold the tag or the file)
    findTag_ = nullptr;
    if (!mdx_ || !mdx_->tag(name))
        fail(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist: %1.").arg(name));
    flushAppends();
    auto drop = [&] {
        auto &tags = mdx_->tags();
        tags.erase(std::remove_if(tags.begin(), tags.end(),
                                  [&](const std::shared_ptr<MdxTag> &t) {
                                      return t->desc.name.compare(name, Qt::CaseInsensitive) == 0;
                                  }),
                   tags.end());
    };
    if (mdx_->tags().size() == 1) {
        ::unlink(QFile::encodeName(mdx_->path()).constData());
        mdx_.reset();
    } else if (exclusive_) {
        ensureIndexesLoaded();
        drop();
        saveIndex();
    } else {
        updateSharedIndex(drop);
    }
    writeFieldFlags();
}

void DbfTable::rebuildIndexes(const ProgressCallback &progress)
{
    requireExclusive();
    if (!mdx_)
        return;
    try {
        buildTags(mdx_->tags(), progress);
        saveIndex();
    } catch (...) {
        mdx_->reload(); // the file was not replaced: its entries are the ones to use
        throw;
    }
}

std::unique_ptr<IndexCursor> DbfTable::openIndex(const QString &name)
{
    std::shared_ptr<MdxTag> tag = mdx_ ? mdx_->tag(name) : nullptr;
    if (!tag)
        fail(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist: %1.").arg(name));
    refreshSharedIndex();
    syncIndexLimit(); // the tag is read from disk as the cursor moves, until the table changes
    return std::make_unique<DbfIndexCursor>(*this, mdx_, tag);
}

QVariantList DbfTable::keyOf(const QString &name, const QVariantList &recordValues) const
{
    std::shared_ptr<MdxTag> tag = mdx_ ? mdx_->tag(name) : nullptr;
    if (!tag)
        fail(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist: %1.").arg(name));
    return tag->expr.valuesOfRecord(recordValues);
}

// ---------------------------------------------------------------------------------------------
// Index cursor

DbfIndexCursor::DbfIndexCursor(DbfTable &table, std::shared_ptr<MdxFile> mdx, std::shared_ptr<MdxTag> tag)
    : table_(table), mdx_(std::move(mdx)), tag_(std::move(tag)), version_(tag_->store.version()),
      disk_(!tag_->loaded), epoch_(mdx_->epoch())
{
}

void DbfIndexCursor::first()
{
    table_.refreshSharedIndex();
    state_ = Bof;
    path_.clear();
    sync();
}

void DbfIndexCursor::last()
{
    table_.refreshSharedIndex();
    state_ = Eof;
    path_.clear();
    sync();
}

void DbfIndexCursor::sync() const
{
    const TagStore &s = tag_->store;
    if (epoch_ != mdx_->epoch()) {
        // The index was read again (another user changed it): find our entry in the new one.
        epoch_ = mdx_->epoch();
        path_.clear();
        if (!tag_->loaded) {
            disk_ = true;
            if (state_ != On)
                return;
            auto *self = const_cast<DbfIndexCursor *>(this);
            const QByteArray k = key_;
            const quint32 r = rec_;
            // Follow the record to its key now; when it left the index, stay where it was.
            if (r >= 1 && r <= table_.recordCount()) {
                std::vector<char> rec(static_cast<size_t>(table_.recordLength()));
                table_.rawRecord(r, rec.data());
                QByteArray now(tag_->expr.keyLength, Qt::Uninitialized);
                tag_->expr.keyOfRecord(rec.data(), table_.codec(), now.data());
                if (now != k && self->diskSeek(now.constData(), int(now.size()), r) && rec_ == r)
                    return;
            }
            if (!self->diskSeek(k.constData(), int(k.size()), r))
                state_ = Eof;
            return;
        }
        disk_ = false;
        version_ = s.version() + 1;
    }
    if (disk_) {
        if (!tag_->loaded)
            return;
        // The table changed and the tag came into memory: go on from there.
        disk_ = false;
        path_.clear();
        version_ = s.version() + 1;
    }
    if (state_ == On && version_ != s.version()) {
        // Follow the record to its new key; when it left the index, stay where it was.
        bool found = false;
        if (rec_ >= 1 && rec_ <= table_.recordCount()) {
            std::vector<char> rec(static_cast<size_t>(table_.recordLength()));
            table_.rawRecord(rec_, rec.data());
            QByteArray k(tag_->expr.keyLength, Qt::Uninitialized);
            tag_->expr.keyOfRecord(rec.data(), table_.codec(), k.data());
            const TagStore::Pos p = s.lowerBound(k.constData(), int(k.size()), rec_);
            if (s.valid(p) && s.recAt(p) == rec_) {
                pos_ = p;
                key_ = k;
                found = true;
            }
        }
        if (!found) {
            pos_ = s.lowerBound(key_.constData(), int(key_.size()), rec_);
            if (s.valid(pos_)) {
                key_ = QByteArray(s.keyAt(pos_), s.keyLength());
                rec_ = s.recAt(pos_);
            } else {
                state_ = Eof;
            }
        }
    }
    version_ = s.version();
    if (state_ == Bof)
        pos_ = s.begin();
    else if (state_ == Eof)
        pos_ = s.end();
}

void DbfIndexCursor::settle(TagStore::Pos p)
{
    const TagStore &s = tag_->store;
    pos_ = p;
    if (!s.valid(p)) {
        state_ = Eof;
        return;
    }
    state_ = On;
    // the key's storage is kept from entry to entry
    key_.resize(s.keyLength());
    std::memcpy(key_.data(), s.keyAt(p), size_t(s.keyLength()));
    rec_ = s.recAt(p);
}

bool DbfIndexCursor::diskDescend(quint32 page, bool toFirst) const
{
    for (;;) {
        if (path_.size() > 40)
            throw EDBEngineError(dbierr::INDEXCORRUPT,
                                 QObject::tr("Index tree too deep (tag %1).\nFile: ").arg(tag_->desc.name) +
                                     mdx_->path(),
                                 mdx_->path());
        const MdxFile::Node n = mdx_->node(*tag_, page);
        if (n.leaf) {
            path_.push_back({page, toFirst ? 0 : std::max(0, n.count - 1)});
            return n.count > 0;
        }
        const int i = toFirst ? 0 : n.count;
        path_.push_back({page, i});
        page = mdx_->child(*tag_, n, i);
    }
}

bool DbfIndexCursor::diskStep(bool forward) const
{
    while (!path_.empty()) {
        Frame &leaf = path_.back();
        const MdxFile::Node n = mdx_->node(*tag_, leaf.page);
        if (forward ? leaf.index + 1 < n.count : (leaf.index > 0 && leaf.index - 1 < n.count)) {
            leaf.index += forward ? 1 : -1;
            return true;
        }
        path_.pop_back();
        // Up to the first parent with another child that way, then down its edge.
        bool down = false;
        while (!path_.empty()) {
            Frame &f = path_.back();
            const MdxFile::Node p = mdx_->node(*tag_, f.page);
            if (forward ? f.index < p.count : f.index > 0) {
                f.index += forward ? 1 : -1;
                if (diskDescend(mdx_->child(*tag_, p, f.index), forward))
                    return true;
                down = true; // an empty leaf: step on from it
                break;
            }
            path_.pop_back();
        }
        if (!down)
            return false;
    }
    return false;
}

void DbfIndexCursor::diskSettle() const
{
    const Frame &f = path_.back();
    const MdxFile::Node n = mdx_->node(*tag_, f.page);
    key_.resize(tag_->expr.keyLength);
    mdx_->keyAt(*tag_, n, f.index, key_.data());
    rec_ = mdx_->recAt(*tag_, n, f.index);
    state_ = On;
}

void DbfIndexCursor::checkOrder(const QByteArray &a, quint32 ra, const QByteArray &b, quint32 rb) const
{
    // Walking the file: entry a must sort before entry b, or the index is damaged.
    const int c = tag_->store.compareKeys(a.constData(), b.constData(), int(a.size()));
    if (c > 0 || (c == 0 && (tag_->desc.unique || ra >= rb)))
        throw EDBEngineError(dbierr::INDEXCORRUPT,
                             QObject::tr("Keys out of order in tag %1.\nFile: ").arg(tag_->desc.name) +
                                 mdx_->path(),
                             mdx_->path());
}

bool DbfIndexCursor::diskSeek(const char *key, int len, quint32 rec)
{
    const TagStore &s = tag_->store;
    auto before = [&]() { // the current entry sorts before the target
        const int c = s.compareKeys(key_.constData(), key, len);
        return c < 0 || (c == 0 && rec_ < rec);
    };
    path_.clear();
    QByteArray k(tag_->expr.keyLength, Qt::Uninitialized);
    quint32 page = tag_->root;
    for (;;) {
        if (path_.size() > 40)
            throw EDBEngineError(dbierr::INDEXCORRUPT,
                                 QObject::tr("Index tree too deep (tag %1).\nFile: ").arg(tag_->desc.name) +
                                     mdx_->path(),
                                 mdx_->path());
        const MdxFile::Node n = mdx_->node(*tag_, page);
        if (n.leaf) {
            path_.push_back({page, 0});
            if (n.count > 0) {
                diskSettle();
            } else if (!diskStep(true)) {
                state_ = Eof;
                path_.clear();
                return false;
            } else {
                diskSettle();
            }
            // Forward to the first entry not before the target (equal keys may span leaves).
            while (before()) {
                if (!diskStep(true)) {
                    state_ = Eof;
                    path_.clear();
                    return false;
                }
                diskSettle();
            }
            return true;
        }
        // Interior keys are the last keys below their children.
        int i = 0;
        for (; i < n.count; ++i) {
            mdx_->keyAt(*tag_, n, i, k.data());
            if (s.compareKeys(k.constData(), key, len) >= 0)
                break;
        }
        path_.push_back({page, i});
        page = mdx_->child(*tag_, n, i);
    }
}

// One step through the index pages on disk; from before the first (after the last) entry it
// descends to the first (last) one.
bool DbfIndexCursor::diskMove(bool forward)
{
    const State from = forward ? Bof : Eof;
    const State beyond = forward ? Eof : Bof;
    if (state_ == beyond)
        return false;
    bool ok;
    if (state_ == from) {
        path_.clear();
        ok = diskDescend(tag_->root, forward) || diskStep(forward);
    } else {
        ok = diskStep(forward);
    }
    if (!ok) {
        state_ = beyond;
        path_.clear();
        return false;
    }
    const bool had = state_ == On;
    const QByteArray prevKey = key_;
    const quint32 prevRec = rec_;
    diskSettle();
    if (had) {
        if (forward)
            checkOrder(prevKey, prevRec, key_, rec_);
        else
            checkOrder(key_, rec_, prevKey, prevRec);
    }
    return true;
}

bool DbfIndexCursor::next()
{
    sync();
    if (disk_)
        return diskMove(true);
    const TagStore &s = tag_->store;
    if (state_ == Eof)
        return false;
    TagStore::Pos p = pos_;
    if (state_ == Bof) {
        p = s.begin();
    } else if (!s.next(p)) {
        state_ = Eof;
        return false;
    }
    settle(p);
    return state_ == On;
}

bool DbfIndexCursor::prior()
{
    sync();
    if (disk_)
        return diskMove(false);
    const TagStore &s = tag_->store;
    if (state_ == Bof)
        return false;
    TagStore::Pos p = pos_;
    if (state_ == Eof) {
        p = s.last();
        if (!s.valid(p)) {
            state_ = Bof;
            return false;
        }
    } else if (!s.prior(p)) {
        state_ = Bof;
        return false;
    }
    settle(p);
    return true;
}

qint64 DbfIndexCursor::recNo() const
{
    sync();
    return state_ == On ? qint64(rec_) : 0;
}

qint64 DbfIndexCursor::keyCount() const
{
    table_.refreshSharedIndex();
    sync();
    return disk_ ? mdx_->countOnDisk(*tag_) : tag_->store.size();
}

bool DbfIndexCursor::seek(const QVariantList &key, bool exact)
{
    table_.refreshSharedIndex();
    sync();
    const QByteArray k = tag_->expr.keyOfValues(key, !exact, table_.codec());
    const TagStore &s = tag_->store;
    if (disk_) {
        if (!diskSeek(k.constData(), int(k.size()), 0))
            return false;
        return !exact || s.compareKeys(key_.constData(), k.constData(), int(k.size())) == 0;
    }
    version_ = s.version();
    const TagStore::Pos p = s.lowerBound(k.constData(), int(k.size()), 0);
    settle(p);
    if (state_ != On)
        return false;
    return !exact || s.compareKeys(s.keyAt(p), k.constData(), int(k.size())) == 0;
}

int DbfIndexCursor::compare(const QVariantList &key) const
{
    sync();
    if (state_ != On)
        return state_ == Bof ? -1 : 1;
    const QByteArray k = tag_->expr.keyOfValues(key, false, table_.codec());
    const int r =
        tag_->store.compareKeys(key_.constData(), k.constData(), int(std::min(k.size(), key_.size())));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool DbfIndexCursor::gotoRecNo(qint64 recNo)
{
    table_.refreshSharedIndex();
    sync();
    std::vector<char> rec(static_cast<size_t>(table_.recordLength()));
    table_.rawRecord(recNo, rec.data());
    std::vector<char> k(static_cast<size_t>(tag_->expr.keyLength));
    tag_->expr.keyOfRecord(rec.data(), table_.codec(), k.data());
    const TagStore &s = tag_->store;
    if (disk_) {
        const State was = state_;
        const std::vector<Frame> oldPath = path_;
        const QByteArray oldKey = key_;
        const quint32 oldRec = rec_;
        if (diskSeek(k.data(), int(k.size()), quint32(recNo)) && rec_ == quint32(recNo))
            return true;
        state_ = was; // not in the index: stay where we were
        path_ = oldPath;
        key_ = oldKey;
        rec_ = oldRec;
        return false;
    }
    version_ = s.version();
    const TagStore::Pos p = s.lowerBound(k.data(), int(k.size()), quint32(recNo));
    if (!s.valid(p) || s.recAt(p) != quint32(recNo))
        return false;
    settle(p);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Free functions

std::unique_ptr<TableDriver> openTable(const QString &path, const OpenOptions &options)
{
    return std::make_unique<DbfTable>(path, options);
}

void setRecordWritePause(std::function<void(qint64 recNo)> pause)
{
    recordWritePause() = std::move(pause);
}

void setIndexRefreshPause(std::function<void()> pause)
{
    indexRefreshPause() = std::move(pause);
}

QStringList tableFiles(const QString &path)
{
    QStringList out;
    if (QFileInfo::exists(path))
        out << path;
    for (const char *ext : {"dbt", "mdx"}) {
        const QString f = findSibling(path, QLatin1String(ext));
        if (!f.isEmpty())
            out << f;
    }
    return out;
}

void createTable(const QString &path, const QList<FieldDesc> &fields, const QList<IndexDesc> &indexes,
                 const CreateOptions &options)
{
    auto bad = [&](int code, const QString &what) {
        throw EDBEngineError(code, what + QLatin1String("\nFile: ") + path, path);
    };
    if (options.level != 3 && options.level != 4)
        bad(dbierr::INVALIDPARAM, QObject::tr("Only dBase III and IV tables can be created."));
    if (fields.isEmpty() || fields.size() > 255)
        bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid number of fields."));
    if (QFileInfo(path).completeBaseName().isEmpty())
        bad(dbierr::INVALIDFILENAME, QObject::tr("Invalid file name."));
    if (QFileInfo::exists(path) && !options.replace)
        bad(dbierr::INVALIDFILENAME, QObject::tr("Table already exists."));
    // A table that is open elsewhere cannot be replaced; one that is not stays ours until the
    // new one is in place.
    FileSwap swap(path);
    if (QFileInfo::exists(path))
        swap.lockTable();
    // the table carries the page its texts are written in, so that other readers know it
    const int codePage = options.codePage ? options.codePage : rtl::AnsiCodePage();
    DbfCodec codec(codePage);
    QByteArray header(32 + 32 * fields.size() + 1, '\0');
    uchar *h = reinterpret_cast<uchar *>(header.data());
    int offset = 1;
    bool hasMemo = false;
    QStringList names;
    std::vector<RawField> raw;
    QList<FieldDesc> descs;
    for (int i = 0; i < fields.size(); ++i) {
        FieldDesc f = fields[i];
        const QString name = f.name.trimmed().toUpper();
        if (name.isEmpty() || name.size() > 10 || !name[0].isLetter() || name[0].unicode() > 127)
            bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid field name: %1").arg(f.name));
        for (QChar c : name)
            if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('_')))
                bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid field name: %1").arg(f.name));
        if (names.contains(name))
            bad(dbierr::NAMENOTUNIQUE, QObject::tr("Duplicate field name: %1").arg(f.name));
        names << name;
        int size = f.size, dec = f.decimals;
        switch (f.type) {
        case 'C':
            if (size < 1 || size > 254)
                bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid width for field %1").arg(f.name));
            dec = 0;
            break;
        case 'N':
        case 'F':
            if (size < 1 || size > 20 || dec < 0 || dec > 18 || (dec > 0 && dec > size - 2))
                bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid width for field %1").arg(f.name));
            if (f.type == 'F' && options.level == 3)
                bad(dbierr::INVALIDFLDTYPE, QObject::tr("Invalid field type for field %1").arg(f.name));
            break;
        case 'L':
            size = 1;
            dec = 0;
            break;
        case 'D':
            size = 8;
            dec = 0;
            break;
        case 'M':
            size = 10;
            dec = 0;
            hasMemo = true;
            break;
        default:
            bad(dbierr::INVALIDFLDTYPE, QObject::tr("Invalid field type for field %1").arg(f.name));
        }
        uchar *d = h + 32 + 32 * i;
        const QByteArray n = name.toLatin1();
        std::memcpy(d, n.constData(), size_t(n.size()));
        d[11] = uchar(f.type);
        d[16] = uchar(size);
        d[17] = uchar(dec);
        raw.push_back({offset, size, f.type, dec});
        f.name = name;
        f.size = size;
        f.decimals = dec;
        f.kind = kindOf(f.type, size, dec);
        descs << f;
        offset += size;
    }
    if (offset > 4000)
        bad(dbierr::INVALIDFLDDESC, QObject::tr("Record too long."));
    header[header.size() - 1] = '\x0D';
    h[0] = options.level == 3 ? (hasMemo ? 0x83 : 0x03) : (hasMemo ? 0x8B : 0x03);
    const QDate today = todayCached();
    h[1] = uchar(today.year() - 1900);
    h[2] = uchar(today.month());
    h[3] = uchar(today.day());
    h[8] = uchar(header.size());
    h[9] = uchar(header.size() >> 8);
    h[10] = uchar(offset);
    h[11] = uchar(offset >> 8);
    h[29] = languageDriverOfCodePage(codePage);

    // Index tags first, so that a bad descriptor leaves nothing behind.
    std::shared_ptr<MdxFile> mdx;
    const QString mdxPath = siblingPath(path, QStringLiteral("mdx"));
    if (!indexes.isEmpty()) {
        if (options.level == 3)
            bad(dbierr::INVALIDIDXDESC, QObject::tr("dBase III tables have no production index."));
        mdx = std::make_shared<MdxFile>(mdxPath, descs, raw, codec);
        for (const IndexDesc &d : indexes) {
            std::shared_ptr<MdxTag> tag;
            try {
                tag = mdx->makeTag(d);
            } catch (const EDBEngineError &e) {
                throw EDBEngineError(e.entries(), path);
            }
            if (mdx->tag(tag->desc.name))
                bad(dbierr::NAMENOTUNIQUE, QObject::tr("Index already exists: %1.").arg(tag->desc.name));
            if (tag->expr.onlyField)
                for (int i = 0; i < descs.size(); ++i)
                    if (descs[i].name.compare(tag->desc.fields.value(0), Qt::CaseInsensitive) == 0)
                        h[32 + 32 * i + 31] = 1;
            mdx->tags().push_back(tag);
        }
        if (mdx->tags().size() > 47)
            bad(dbierr::INVALIDIDXDESC, QObject::tr("Too many index tags."));
        h[28] = 0x01;
    }

    // Every new file is complete before any of them (and so a replaced table's) changes.
    struct Discard {
        FileSwap &swap;
        bool done = false;
        ~Discard()
        {
            if (!done)
                swap.discard();
        }
    } discard{swap};
    swap.replace(path);
    if (!writeFileSynced(FileSwap::tempOf(path), header + '\x1A'))
        bad(dbierr::WRITEERR,
            QObject::tr("Cannot create table: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    rewriteStep();
    const QString dbt = siblingPath(path, QStringLiteral("dbt"));
    if (hasMemo) {
        swap.replace(dbt);
        DbtMemo::create(FileSwap::tempOf(dbt), options.level == 3 ? DbtMemo::Format::DBase3 : DbtMemo::Format::DBase4,
                        path);
        rewriteStep();
    }
    if (mdx) {
        swap.replace(mdx->path());
        mdx->save(path, 0, MdxFile::SaveMode::Beside);
        rewriteStep();
    }
    // Companions of a replaced table that the new one does not have (or spells differently) go.
    for (const char *ext : {"dbt", "mdx"}) {
        const QString old = findSibling(path, QLatin1String(ext));
        const QString kept = QLatin1String(ext) == QLatin1String("dbt") ? (hasMemo ? dbt : QString())
                                                                         : (mdx ? mdx->path() : QString());
        if (!old.isEmpty() && QFileInfo(old).fileName() != QFileInfo(kept).fileName())
            swap.remove(old);
    }
    swap.commit();
    discard.done = true;
}

} // namespace bde::dbase
