// The interface of a table file driver (dBase, Paradox). TTable and the SQL virtual tables work
// through it. Errors are EDBEngineError (platform/bde/EngineError.h) naming the file.
//
// Values are QVariant: String/Memo -> QString, Integer/AutoInc -> qint64, Float/Number -> double,
// Boolean -> bool, Date -> QDate, Time -> QTime, DateTime -> QDateTime, Blob -> QByteArray.
// Null is an invalid QVariant (QVariant()); blank dBase fields read as null.
#pragma once

#include "platform/bde/EngineError.h"
#include "platform/db/Field.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace bde {

// Neutral kind of a field, whatever the driver's type letter is.
enum class FieldKind {
    Unknown,
    String,
    Integer,  // whole numbers (dBase N without decimals, I; Paradox S, I)
    Float,    // binary floating point (dBase F, B, O; Paradox N)
    Number,   // decimal number with fixed decimals (dBase N with decimals; Paradox $, #)
    Boolean,
    Date,
    Time,
    DateTime,
    Memo,     // text memo
    Blob,     // binary memo (graphic, OLE, binary)
    AutoInc,
};

struct FieldDesc {
    QString name;
    char type = 'C';    // driver's type letter: dBase C N F L D M I B O @ + T G Y ...; Paradox A N $ D S I L M B F O G T @ + # Y
    int size = 0;       // width in the record (dBase) or declared size (Paradox alpha/blob)
    int decimals = 0;
    FieldKind kind = FieldKind::Unknown;
    bool required = false;
};

struct IndexDesc {
    QString name;        // tag name (dBase: up to 10 characters)
    QString expression;  // key expression as stored ("NAME", "UPPER(NAME)", "LAST+FIRST", "DTOS(D)")
    QStringList fields;  // fields the key is made of, in order (empty when the expression is not on fields)
    bool unique = false;     // classic dBase unique: only the first record of a key is in the index
    bool descending = false;
    bool primary = false;    // Paradox primary key
    bool caseInsensitive = false; // UPPER(...) key
};

// Answer to a missing production index (the table header says it has one, the file is gone).
enum class MissingIndexAnswer {
    Fail,         // open fails with dbierr::NOSUCHINDEX
    OpenReadOnly, // open without the index, read-only
    Detach,       // open without the index and clear the header flag (when writable)
};

// How a table is opened.
struct OpenOptions {
    bool exclusive = false; // takes an exclusive file lock; fails with dbierr::FILEBUSY when in use
    bool readOnly = false;  // no writes; writes fail with dbierr::TABLEREADONLY
    // Asked with the index file's path when the production index is missing; unset means Fail.
    std::function<MissingIndexAnswer(const QString &indexFile)> missingIndex;
};

// Progress of long operations (pack, rebuild): percent 0..100, or -1 with a text like
// "Records: 1200". Return false to abort; the operation then throws dbierr::ABORTED and leaves
// the table as it was.
using ProgressCallback = std::function<bool(int percent, const QString &text)>;

// Walks one index in key order. Positions: before the first entry (BOF), on an entry, or after the
// last (EOF). Keys are given as one QVariant per key field (or one value for an expression
// index); fewer values than fields, or a shorter string, make a partial key.
class IndexCursor {
public:
    virtual ~IndexCursor() = default;
    virtual const IndexDesc &desc() const = 0;
    // Before the first / after the last entry.
    virtual void first() = 0;
    virtual void last() = 0;
    // Moves one entry; false (and BOF/EOF) when there is none.
    virtual bool next() = 0;
    virtual bool prior() = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    // Physical record number of the current entry (0 when on BOF/EOF).
    virtual qint64 recNo() const = 0;
    // Exact: positions on the first entry equal to key (partial keys match prefixes) and returns
    // true; false leaves the cursor at the nearest position. Nearest: the first entry >= key
    // (in index order; for descending indexes "after" in that order); false when none (EOF).
    virtual bool seek(const QVariantList &key, bool exact) = 0;
    // Compares the current entry's key with key (partial keys compare the prefix): <0, 0, >0, in
    // index order (so descending indexes reverse it).
    virtual int compare(const QVariantList &key) const = 0;
    // Positions on the entry of physical record recNo; false when it is not in the index.
    virtual bool gotoRecNo(qint64 recNo) = 0;
    // Number of entries (= records for non-unique indexes).
    virtual qint64 keyCount() const = 0;
};

// A value of the current record read in place, without a QVariant: the kinds value() gives,
// Integer qint64, Float double, Boolean, Date (a Julian day number), Text.
struct RawValue {
    // Other: not read in place (rawValues only); value() gives it.
    enum Kind : quint8 { Null, Integer, Float, Boolean, Date, Text, Other };
    Kind kind = Null;
    // Float read from a decimal text of at most 15 digits: d is exactly digits / 10^scale, the
    // digits in `digits` (sign included); -1 otherwise.
    qint8 scale = -1;
    qint64 i = 0; // Integer; Date: Julian day; Boolean: 0 or 1
    double d = 0; // Float
    qint64 digits = 0;
    int ymd = 0;  // Date: year * 10000 + month * 100 + day
    const QString *text = nullptr; // Text: a string the table reuses (share it, do not keep it)
};

// One open table file.
class TableDriver {
public:
    virtual ~TableDriver() = default;

    // --- identity and structure
    virtual QString fileName() const = 0;
    // "DBASE" or "PARADOX".
    virtual QString tableType() const = 0;
    // Format level: dBase 3, 4, 7; Paradox version (e.g. 7).
    virtual int level() const = 0;
    virtual bool isExclusive() const = 0;
    virtual bool isReadOnly() const = 0;
    virtual const QList<FieldDesc> &fields() const = 0;
    // Field position by name without regard to case; -1 when absent.
    virtual int fieldIndex(const QString &name) const = 0;
    // Windows code page of the texts (e.g. 1252, 850); 0 when unknown (then the ANSI setting).
    virtual int codePage() const = 0;

    // --- records (physical record numbers are 1-based)
    // Record count from the header, deleted records included (dBase) - quick.
    virtual qint64 recordCount() const = 0;
    // Re-reads the count from the file header (another program may have appended).
    virtual qint64 refreshRecordCount() = 0;
    // Makes record recNo the current record; throws RECNOTFOUND when out of range.
    virtual void readRecord(qint64 recNo) = 0;
    // Number of the current record (0 when none).
    virtual qint64 currentRecNo() const = 0;
    // Value of field i of the current record; memos and blobs are read from their file here.
    virtual QVariant value(int field) const = 0;
    virtual bool isNull(int field) const = 0;
    // The text of a character field of the current record when it is plain ASCII, read in
    // place: its bytes without trailing blanks, and their count (0: the field is null). -1 when
    // the field is not such a text; value() gives it then.
    virtual int asciiText(int field, const char **text) const
    {
        (void)field;
        (void)text;
        return -1;
    }
    // Field i of the current record as value() gives it, read in place. False when the field is
    // not read this way (memos, blobs, times, multi-byte code pages): value() gives it then.
    virtual bool rawValue(int field, RawValue &out) const
    {
        (void)field;
        (void)out;
        return false;
    }
    // Every field of the current record at once, as rawValue reads each (out has a place per
    // field): a text is decoded into texts[field], whose storage is reused while nobody else
    // holds it; a field not read in place is Other.
    virtual void rawValues(RawValue *out, QString *texts) const;
    // Every field of the current record at once, straight into a dataset's values: as rawValues
    // reads each, converted for the dataset's field type (types[field]) the way
    // TBDEDataSet::ToFieldValue converts; a field read neither way is Unassigned. False when the
    // driver does not read records so (rawValues is used then).
    virtual bool fieldValues(const db::TFieldType *types, db::TFieldValue *out, QString *texts) const
    {
        (void)types;
        (void)out;
        (void)texts;
        return false;
    }
    // All values of the current record.
    virtual QVariantList values() const;
    // Deleted flag of the current record.
    virtual bool isDeleted() const = 0;
    // Writes all values of record recNo in place (memo fields with unchanged text keep their
    // block); indexes follow. Unique indexes never reject: the first key stays in the index.
    virtual void writeRecord(qint64 recNo, const QVariantList &values) = 0;
    // --- other users of a shared table
    // Reads record recNo again from the file itself, past any cache (another user may have
    // rewritten it in place), and makes it the current record. True when what is stored now
    // differs from what this driver held for it; records cached with it are read again too.
    virtual bool rereadRecord(qint64 recNo)
    {
        readRecord(recNo);
        return false;
    }
    // Where the current record (read as recNo) lies now, after other users' writes moved
    // records (Paradox numbers are positions in key order): its number now; when it is gone,
    // the number of the record that now follows its place (one past the last when none), and
    // *gone is set. recNo itself when nothing moved it.
    virtual qint64 followRecord(qint64 recNo, bool *gone)
    {
        *gone = false;
        return recNo;
    }
    // The numbering record numbers stand in now, after a look for other users' writes: it
    // changes when another user's write may have given numbers to other records (Paradox
    // numbers are positions). 0 when numbers never move.
    virtual quint64 numbering() { return 0; }
    // Keeps other users' writes out (they wait) until the result is dropped, so that the
    // numbering stays as it is while the caller reads on. nullptr where numbers never move.
    virtual std::shared_ptr<void> holdNumbering() { return nullptr; }
    // The numbering the current record was read in.
    virtual quint64 currentNumbering() const { return 0; }
    // Where the record that was recNo in numbering `seen`, stored then as image (recordImage()),
    // lies now: its number now; when it is gone, the number of the record that now follows its
    // place (one past the last when none), and *gone is set.
    virtual qint64 findRecord(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone)
    {
        (void)seen;
        (void)image;
        *gone = false;
        return recNo;
    }
    // The numbering the number the last findRecord gave stands in, when that look read the
    // records in one numbering (0 when not known): a look that met other users' writes goes on
    // from there.
    virtual quint64 foundIn() const { return 0; }
    // The stored image of the current record as last read (its bytes in the file), which
    // writeRecordIfUnchanged compares. Empty when the driver keeps none.
    virtual QByteArray recordImage() const { return QByteArray(); }
    // Whether record numbers stay as they are whatever other users write, for now (a batch held
    // in memory keeps them until it ends): a record is then found by its number.
    virtual bool numbersHeld() const { return false; }
    // How many leading bytes of an image are the record's key, which no other record of the
    // table shares (0 when the table has none): findRecord finds a record by them alone.
    virtual int keyImageSize() const { return 0; }
    // Writes record recNo as writeRecord does, but only when its stored image is still image
    // (recordImage() when the edit started), compared and written under a lock every writer of
    // the record takes. A record changed meanwhile throws dbierr::RECCHANGED, writes nothing
    // and is left current as stored now. An empty image writes as writeRecord does.
    virtual void writeRecordIfUnchanged(qint64 recNo, const QVariantList &values, const QByteArray &image);
    // Appends a record; the header count changes after the record is on disk. Returns its number.
    // dBase: exclusive tables batch appends (the count follows at flush() or every megabyte);
    // shared tables write each one at once under a header lock, after the current last record.
    virtual qint64 appendRecord(const QVariantList &values) = 0;
    // Sets or clears the deleted flag of record recNo.
    virtual void setDeleted(qint64 recNo, bool deleted) = 0;
    // Deletes record recNo as setDeleted does, but only when its stored image is still image
    // (recordImage() as the caller read it), found again where other users' writes moved it.
    // A record changed meanwhile throws dbierr::RECCHANGED, one that is gone the engine's
    // "Record/Key deleted."; nothing is deleted then. An empty image deletes as setDeleted does.
    virtual void deleteRecordIfUnchanged(qint64 recNo, const QByteArray &image);
    // Flushes buffered writes and the header to disk; dBase also writes a changed production
    // index here (a new file renamed over the old one). Closing flushes too, without errors.
    virtual void flush() = 0;

    // --- whole-table operations (exclusive; each writes a new file beside and renames it over)
    // Removes deleted records and rebuilds the indexes.
    virtual void pack(const ProgressCallback &progress) = 0;
    // Removes all records.
    virtual void emptyTable() = 0;

    // --- indexes
    virtual QList<IndexDesc> indexes() const = 0;
    // Adds a tag to the production index (creating it); throws INVALIDIDXDESC for a field or
    // expression that cannot be indexed, NAMENOTUNIQUE for an existing name.
    virtual void addIndex(const IndexDesc &desc) = 0;
    virtual void deleteIndex(const QString &name) = 0;
    // Rebuilds every index from the records.
    virtual void rebuildIndexes(const ProgressCallback &progress) = 0;
    // Opens a cursor over index name (without regard to case); throws NOSUCHINDEX. The cursor
    // must not outlive the driver. dBase: it reads index pages as it moves until the table is
    // changed through this driver; from then on the tags are held in memory.
    virtual std::unique_ptr<IndexCursor> openIndex(const QString &name) = 0;
    // Builds the key values of index name from a record's values (what seek() expects).
    virtual QVariantList keyOf(const QString &name, const QVariantList &recordValues) const = 0;
};

inline void TableDriver::rawValues(RawValue *out, QString *texts) const
{
    const int n = int(fields().size());
    for (int i = 0; i < n; ++i) {
        RawValue &v = out[i];
        v = RawValue();
        if (!rawValue(i, v)) {
            v.kind = RawValue::Other;
        } else if (v.kind == RawValue::Text) {
            texts[i] = *v.text;
            v.text = &texts[i];
        }
    }
}

// Without a lock of its own: the compare and the write are as close as the driver allows.
inline void TableDriver::writeRecordIfUnchanged(qint64 recNo, const QVariantList &values, const QByteArray &image)
{
    rereadRecord(recNo);
    if (!image.isEmpty() && recordImage() != image)
        throw recordChangedError(fileName());
    writeRecord(recNo, values);
}

inline void TableDriver::deleteRecordIfUnchanged(qint64 recNo, const QByteArray &image)
{
    if (!image.isEmpty()) {
        rereadRecord(recNo);
        if (isDeleted())
            throw recordDeletedError(fileName());
        if (recordImage() != image)
            throw recordChangedError(fileName());
    }
    setDeleted(recNo, true);
}

inline QVariantList TableDriver::values() const
{
    QVariantList out;
    const int n = int(fields().size());
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(value(i));
    return out;
}

// Creating, opening, deleting and renaming go through the drivers' free functions, e.g.
// bde::dbase::openTable(path, options), bde::dbase::createTable(path, fields, indexes, ...),
// bde::dbase::tableFiles(path) (the table and its memo and index files).

} // namespace bde
