// Real Jet and ACE files (.mdb, .accdb written by Access), read through libmdb into the
// embedded engine's in-memory database, table by table on first use.
#pragma once

#include "platform/ado/SqliteSession.h"

namespace ado
{

enum class FileFormat { Missing, Unknown, Sqlite, Jet3, Jet4, Ace, Ole2, Zip };

// The format of a file, told by its signature.
FileFormat detectFileFormat(const QString &path);

// Opens a Jet/ACE file read-only, read by libmdb in a child program (see ForeignReader.h);
// raises EOleException when it cannot be read.
std::unique_ptr<TableSource> openMdbSource(const QString &path);
// The same in this process: only for the child program.
std::unique_ptr<TableSource> openMdbSourceInProcess(const QString &path);

} // namespace ado
