// Optional side of a table driver: a batch of writes during which record numbers stay stable.
// The SQL virtual tables open one around every statement that writes, because SQLite hands
// them the numbers of all rows first and writes afterwards.
#pragma once

#include "platform/bde/TableDriver.h"

#include <QtGlobal>

namespace bde
{

// Bytes of appended records a writer gathers in one batch before it goes to disk.
inline constexpr qint64 kBulkBatchBytes = qint64(1) << 20;

class BatchWrites
{
public:
    virtual ~BatchWrites() = default;
    // Nested calls count; the outermost endBatch() puts the writes on disk, or, when that
    // fails, drops them (the table stays as it was before the batch) and throws the failure.
    virtual void beginBatch() = 0;
    virtual void endBatch() = 0;
    // Drops the writes since the outermost beginBatch() (the files were not touched).
    virtual void cancelBatch() = 0;
    // Whether the last batch that went to disk left every record at the number it had in the
    // batch (appends at the table's end, nobody else's writes in between), so that numbers a
    // writer noted during the batch still hold.
    virtual bool batchKeptNumbers() const { return false; }
};

// Whether a writer may gather its appends to the table in batches: always when the table is
// its alone; a shared one not when it has a counter field, whose next value only the write
// itself, under the table's lock, can take from what other users added meanwhile.
inline bool batchesShared(const TableDriver &driver)
{
    if (driver.isExclusive())
        return true;
    for (const FieldDesc &f : driver.fields())
        if (f.kind == FieldKind::AutoInc)
            return false;
    return true;
}

} // namespace bde
