// SQLite virtual-table modules over the table drivers: one module per driver ("wexdbase",
// "wexparadox"), so that SQL runs over the dBase and Paradox files of a folder.
//
// A virtual table is created with one argument, the table file's path:
//   CREATE VIRTUAL TABLE temp."parts.dbf" USING wexdbase('/data/parts.dbf')
// Every virtual table has a hidden column "_DELETED_" (the record's deleted mark). Its rowid is
// the record's number (dBase: the physical record number; Paradox: the sequence
// number, kept stable through a statement). Soft-deleted dBase records are not visible; DELETE
// marks records deleted. Equality and range constraints on the first field of a matching index
// are served through that index. Conditions on the rowid (=, <, <=, >, >=) read only the records
// they name, and an order by rowid, either way, is the order of the scan, so the last rows of a
// table are read backwards from its end. DROP TABLE deletes the table's files.
//
// Values: texts as TEXT, whole numbers as INTEGER, other numbers as REAL, Booleans as 0/1, dates
// as 'YYYY-MM-DD', times as 'HH:MM:SS', timestamps as 'YYYY-MM-DD HH:MM:SS', blobs as BLOB.
#pragma once

#include "platform/bde/TableDriver.h"

#include <QString>
#include <functional>
#include <optional>

struct sqlite3;

namespace bde::sql
{

using OpenFunction =
    std::function<std::unique_ptr<TableDriver>(const QString &path, const OpenOptions &options)>;
using FilesFunction = std::function<QStringList(const QString &path)>;

// What a connection shares with its modules: the engine error raised inside a module callback,
// kept for the caller of sqlite3_step (SQLite itself only carries a message), and the view of
// soft-deleted dBase records (hidden unless showDeleted).
struct ModuleErrorSlot {
    std::optional<EDBEngineError> error;
    bool showDeleted = false;
};

// Registers a module on the connection. slot must outlive the connection.
void registerModule(sqlite3 *db, const char *name, OpenFunction open, FilesFunction files,
                    ModuleErrorSlot *slot);

// The declared SQL type of a field kind (what the result columns report).
QByteArray sqlTypeOf(FieldKind kind);

// A module argument as CREATE VIRTUAL TABLE gives it, without its quotes.
QString unquoteModuleArgument(const char *arg);

} // namespace bde::sql
