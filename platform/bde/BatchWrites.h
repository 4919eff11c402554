// Optional side of a table driver: a batch of writes during which record numbers stay stable.
// The SQL virtual tables open one around every statement that writes, because SQLite hands
// them the numbers of all rows first and writes afterwards.
#pragma once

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

} // namespace bde
