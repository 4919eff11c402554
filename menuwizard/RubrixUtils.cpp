/*
 * Makes backup copies of files and opens or refreshes tables. The backup path derives a name,
 * clears an older backup and then renames or copies, reporting failure as false, while the table
 * helpers let engine exceptions through.
 */
#include "menuwizard/RubrixUtils.h"

#include "menuwizard/LZExpand.h"
#include "platform/bde/Table.h"
#include "platform/rtl/FileUtils.h"

#include <QDir>
#include <QFileInfo>

namespace rubrix
{

QString BackupFileName(const QString &FileName)
{
    const QFileInfo fi(FileName);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString folder = FileName.left(FileName.size() - name.size());
    if (dot < 0)
        return FileName + QLatin1Char('~');
    // Both cuts count the dot: ".C" becomes ".~C", and ".html" is cut to ".htm" and becomes
    // ".~ht".
    const QString ext = name.mid(dot).left(4);
    const QString backupExt = (QStringLiteral(".~") + ext.mid(1)).left(4);
    return folder + name.left(dot) + backupExt;
}

bool MakeBackupFile(const QString &FileName, bool Move)
{
    return MakeBackupFileAs(FileName, BackupFileName(FileName), Move);
}

bool MakeBackupFileAs(const QString &FileName, const QString &backup, bool Move)
{
    // The source is checked before the old backup is deleted, so a missing source does not cost
    // the last backup.
    if (!rtl::FileExists(FileName))
        return false;
    const QFileInfo old(backup);
    // isFile follows links, so a dangling link is caught only by isSymLink.
    if (old.isFile() || old.isSymLink()) {
        if (!rtl::DeleteFile(backup))
            return false;
    } else if (old.exists()) {
        return false; // a folder of that name is no backup to replace
    }
    if (Move)
        return rtl::RenameFile(FileName, backup);
    const qint64 written = LZCopyFile(FileName, backup);
    return written > 0 && QFileInfo(backup).size() == written;
}

void SetShowDeleted(bde::TTable &Table, bool Show)
{
    Table.DisableControls();
    try {
        Table.SetShowDeleted(Show);
    } catch (...) {
        // The controls must be enabled again on failure too, or they would stay cut off from the
        // table.
        Table.EnableControls();
        throw;
    }
    Table.EnableControls();
    Table.Refresh();
}

bool OpenTableSafe(bde::TTable &Table)
{
    try {
        Table.Open();
    } catch (const EDBEngineError &e) {
        if (e.errorCode() != dbierr::TABLEREADONLY)
            throw;
        // The modes are changed before the second try; if that fails as well, its exception
        // reaches the caller.
        Table.SetExclusive(false);
        Table.SetReadOnly(true);
        Table.Open();
    }
    return Table.ReadOnly();
}

} // namespace rubrix
