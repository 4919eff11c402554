// Compaction of the embedded engine's databases (the JRO and DAO side): VACUUM INTO a new file
// beside the target, flushed, then renamed into place; the original is untouched on failure.
#pragma once

#include <QString>

namespace ado
{

// JRO's IJetEngine.CompactDatabase: source and target as connection strings. The target must
// not exist; its "Jet OLEDB:Engine Type" and "Jet OLEDB:Database Password" apply to the copy.
void CompactDatabase(const QString &sourceConnection, const QString &destConnection);
// DAO's DBEngine.CompactDatabase: source and target as file names (the password opens the
// source and stays on the copy).
void CompactDatabaseFile(const QString &source, const QString &dest, const QString &password = QString());
// Compacts a file in place: into a new file beside it, then renamed over it in one step.
void CompactInPlace(const QString &file, const QString &password = QString());
// A copy of a database file as it is (its password too), made through the engine for its own
// files; the target must not exist.
void CopyDatabaseFile(const QString &source, const QString &target);

} // namespace ado
