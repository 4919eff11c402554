// The dBase table driver: DBF (levels 3, 4 and 7 read; 3 and 4 written), DBT memos and the MDX
// production index.
#pragma once

#include "platform/bde/TableDriver.h"

#include <functional>

namespace bde::dbase
{

struct CreateOptions {
    int level = 4;    // 3 (dBase III+) or 4 (dBase IV)
    int codePage = 0; // Windows code page stored as language driver byte; 0: none (ANSI setting)
    bool replace = false; // an existing table is replaced (only after the user confirmed it)
};

// Opens a .dbf file (with its .dbt and production .mdx).
std::unique_ptr<TableDriver> openTable(const QString &path, const OpenOptions &options = {});

// Creates a new table (fails with dbierr::INVALIDFILENAME when the file exists, unless
// options.replace); index tags go into the production .mdx.
// Field types written: C N F L D M. Throws INVALIDFLDDESC / INVALIDFLDTYPE / INVALIDIDXDESC.
void createTable(const QString &path, const QList<FieldDesc> &fields, const QList<IndexDesc> &indexes = {},
                 const CreateOptions &options = {});

// The table's files that exist: the .dbf, .dbt and .mdx (found without regard to case).
QStringList tableFiles(const QString &path);

// Neutral kind of a dBase field from its letter, size and decimals.
FieldKind kindOf(char type, int size, int decimals);

// Pause point for tests: called while a shared post holds its record's lock, after its compare
// and before its write.
void setRecordWritePause(std::function<void(qint64 recNo)> pause);
// Pause point for tests: called as a shared table's index is looked at anew (a search, a move
// to the first or last entry or to a record).
void setIndexRefreshPause(std::function<void()> pause);

using bde::RawValue;

// Field `field` of the current record of a dBase table, as value() gives it. False when the
// table is no dBase table or the field is not read this way (memos, blobs, binary numbers,
// times, multi-byte code pages): value() gives it then.
bool currentValue(const TableDriver &table, int field, RawValue &out);

} // namespace bde::dbase
