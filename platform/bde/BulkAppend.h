// Optional side of a table driver: new records handed over as whole record buffers. A writer
// that appends many records (an import, a batch move) fills one buffer per record with typed
// values and hands it over; the driver writes the records in blocks and adds their index
// entries as appendRecord() does, with the same checks and errors.
#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <vector>

namespace bde
{

// One field's value for a new record. Number, Date and Text are the quick forms; Other is the
// value as appendRecord() takes it (see TableDriver.h), for everything else.
struct BulkValue {
    enum Kind : quint8 { Null, Number, Date, Boolean, Text, Other };
    Kind kind = Null;
    double number = 0;      // Number: the value as appendRecord() takes a double
    int year = 0, month = 0, day = 0; // Date: a valid date
    bool boolean = false;   // Boolean
    QStringView text;       // Text: the field's text (a character field's, not longer than it)
    QVariant other;         // Other
};

class BulkAppend
{
public:
    virtual ~BulkAppend() = default;
    // Bytes of one record buffer.
    virtual int bulkRecordLength() const = 0;
    // Whether the table's every field is taken by encodeRecord(); false: use appendRecord().
    virtual bool bulkWritable() const = 0;
    // Fills rec with a new record of values (one per field, in the table's order): the checks,
    // their order and their errors are appendRecord()'s; memo texts go to the memo file here.
    virtual void bulkEncode(const BulkValue *values, int count, char *rec) = 0;
    // Appends a record filled by bulkEncode(); returns its number. Records and index entries
    // go to disk in blocks, as appendRecord() writes them.
    virtual qint64 bulkAppend(const char *rec) = 0;
    // The records on disk: appended records past them are held in memory until they go to disk
    // together (a failure there drops them all and throws). -1 when the driver holds none so.
    virtual qint64 bulkStoredCount() const { return -1; }

    // Changing a stored record: its bytes are read into rec, the changed fields' values (fields[k]
    // takes values[k], in the table's order) are encoded into them with writeRecord()'s checks
    // and errors, and the record is written back as writeRecord() writes it (the index entries
    // of changed keys, memos, the shared table's lock, no write of a record that is the same).
    virtual void bulkRead(qint64 recNo, char *rec) = 0;
    virtual void bulkEncodeFields(const BulkValue *values, const int *fields, int count, char *rec) = 0;
    virtual void bulkWrite(qint64 recNo, const char *rec) = 0;

    // A change of a record another user may write meanwhile, as a shared post makes it.
    // bulkReadNow() makes the record as it is stored now the current one (a shared table's read
    // from the file, not from what was read before) and gives an image of its fields `compared`
    // (the ones the caller looks at). bulkWriteIfUnchanged() then, under the record's lock, reads
    // it from the file again and, when those fields still have that image, encodes the changed
    // fields into it and writes it, as bulkRead(), bulkEncodeFields() and bulkWrite() do: what
    // another user wrote into the other fields stays. False, with nothing written, when one of
    // the compared fields was changed since. An empty image (nobody else writes the table)
    // writes at once.
    struct FieldSet {
        const int *fields = nullptr;
        int count = 0;
    };
    virtual QByteArray bulkReadNow(qint64 recNo, FieldSet compared)
    {
        (void)recNo;
        (void)compared;
        return QByteArray();
    }
    virtual bool bulkWriteIfUnchanged(qint64 recNo, const QByteArray &image, FieldSet compared,
                                      const BulkValue *values, FieldSet changed, char *rec)
    {
        (void)image;
        (void)compared;
        bulkRead(recNo, rec);
        bulkEncodeFields(values, changed.fields, changed.count, rec);
        bulkWrite(recNo, rec);
        return true;
    }
    // A driver that holds such changes in a batch (see BatchWrites) until it goes to disk: the
    // records whose change it could not make there because another user took them out meanwhile
    // (nothing was written for them, the batch's other writes were made), by their numbers in the
    // batch; asked once after the batch ended.
    virtual std::vector<qint64> bulkDroppedWrites() { return {}; }

    // The record a key search of index `index` (a plain one on a single text or number field)
    // finds, without a cursor of the caller's: the first record in the index's order whose
    // field holds key (a text exactly, a number by value; key as seek() takes it) and that is
    // not deleted; 0 when there is none. A record found is the current record. -1 when the
    // driver does not look records up so (the caller searches its own way then).
    virtual qint64 bulkFind(const QString &index, const QVariant &key)
    {
        (void)index;
        (void)key;
        return -1;
    }
};

} // namespace bde
