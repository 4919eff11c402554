// The Paradox table driver on pxlib: .DB tables (versions 3 to 7 read, 7 written), the primary
// index (.PX) and blobs (.MB).
//
// Paradox tables have no deleted flag and no physical record numbers: a record's number is its
// sequence number, its position in the table (key order for keyed tables). A write outside a
// batch lands on disk at once (the table is rewritten beside and renamed over, so the primary
// index and the blob file stay in step) and may move records. Inside a batch (see BatchWrites)
// numbers stay stable: deletes only mark, appends go to the end, and the table is put in key
// order when the batch ends. After a write or an append the written record is the current
// record (currentRecNo() gives its number, which a changed key may have moved).
#pragma once

#include "platform/bde/BatchWrites.h"
#include "platform/bde/TableDriver.h"

#include <functional>

namespace bde::paradox
{

struct CreateOptions {
    int codePage = 1252; // Windows code page of the texts, stored in the header
    bool replace = false; // an existing table is replaced (only after the user confirmed it)
};

// Opens a .DB file (with its .MB and .PX). A table that is write-protected (by its header or by
// the file system) fails with dbierr::TABLEREADONLY unless options.readOnly is set. Users share
// a lock on the table's .LCK file (made beside it where the folder allows); an exclusive open
// fails with dbierr::FILEBUSY while others use the table, and others fail while it is held.
std::unique_ptr<TableDriver> openTable(const QString &path, const OpenOptions &options = {});

// Creates a new table (fails when the file exists, unless options.replace). The one index allowed is the primary key
// (IndexDesc::primary), made of the first fields in order. Type letters: A N $ D S I L M B F O G
// T @ + # Y; a BCD field (#) takes its decimals, 0 to 32, from FieldDesc::decimals (its value has
// 32 digits in all). Throws INVALIDFLDDESC / INVALIDFLDTYPE / INVALIDIDXDESC / NAMENOTUNIQUE.
void createTable(const QString &path, const QList<FieldDesc> &fields, const QList<IndexDesc> &indexes = {},
                 const CreateOptions &options = {});

// The table's files that exist: the .DB, .MB, .PX, the lock file and the secondary index and
// validity files (.Xnn, .Ynn, .VAL), found without regard to case.
QStringList tableFiles(const QString &path);

// Pause point for tests: called before a record is read from the file by number (where another
// user's write may be noticed and the records numbered anew); empty turns it off.
void setRecordReadPause(std::function<void()> pause);

// Neutral kind of a Paradox field from its type letter.
FieldKind kindOf(char type);

} // namespace bde::paradox
