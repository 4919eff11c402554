// File and table routines of Rubrix: its backup rule, the soft-delete view of a table and the
// opening of a table that may only be read.
#pragma once

#include <QString>

namespace bde
{
class TTable;
}

namespace rubrix
{

// The backup name: the extension with its dot, cut to 4 characters, with "~" after the dot and
// cut to 4 again (".DBF" gives ".~DB", ".MDX" ".~MD"); a name without extension gets "~" appended.
QString BackupFileName(const QString &FileName);

// Makes the backup of FileName, deleting an older backup first. Move renames the file; otherwise
// it is copied with LZCopyFile, and the backup counts only when the whole file arrived (a copy of
// no bytes, or of fewer bytes than were written, counts as failed). False for a missing file.
bool MakeBackupFile(const QString &FileName, bool Move);
// The same under the backup name Backup.
bool MakeBackupFileAs(const QString &FileName, const QString &Backup, bool Move);

// Shows (or hides) the table's soft-deleted records and refreshes it; the table must be open.
// Raises the engine's exception.
void SetShowDeleted(bde::TTable &Table, bool Show);

// Opens the table; one that may only be read (engine error 10763) is opened shared and read-only.
// Other errors pass on. The result is whether the table ended up read-only.
bool OpenTableSafe(bde::TTable &Table);

} // namespace rubrix
