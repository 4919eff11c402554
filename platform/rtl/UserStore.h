// What the programs keep beside themselves (settings, the language choice, exchange files) stays
// in the program folder while the user may write there, as in the build folder. An installed
// program's folder is not the user's: as Windows sends a program's writes into its protected
// program folder to a store of the user's, such files are then written in the user's folders
// and read from there first, the shipped copy in the program folder serving until the user has
// one of their own.
#pragma once

#include <QString>
#include <QStringList>

namespace rtl
{

// The user's folders that stand in for a protected program folder: settings files (".ini") in
// $XDG_CONFIG_HOME/wexsuite, every other file (exchange and data files) in $XDG_DATA_HOME/wexsuite.
QString UserSettingsFolder();
QString UserDataFolder();
// The one of the two that keeps a file of this name.
QString UserStoreFolder(const QString &Name);

// The running program's folder (or the one set for a test).
QString StoreProgramFolder();
// Sets the folder taken as the program folder; empty gives the running program's again.
void SetStoreProgramFolder(const QString &Folder);

// True when the user may not write into Folder: neither the permissions of the folder for its
// owner, group or others (as they apply to the user) nor the file system allow it. An installed
// program's folder is one (a folder its owner keeps read-only counts, also for root).
bool IsProtectedFolder(const QString &Folder);
// True when Folder is the program folder and protected: its files go to the user's folders.
bool IsRedirectedFolder(const QString &Folder);

// The file Name of Folder, to be read. Unless Folder is redirected, the file there (found
// without regard to case), or the path there when it is missing. Redirected: the user's copy
// when there is one, else the shipped copy in Folder, else the path of the user's copy.
QString ProgramFileToRead(const QString &Folder, const QString &Name);
// The file Name of Folder, to be written (or read and changed). Unless Folder is redirected, the
// same as for reading. Redirected: the user's copy, its folder made; when the user has none yet,
// it starts as a copy of the shipped one, so that the shipped settings it does not change stay.
QString ProgramFileToWrite(const QString &Folder, const QString &Name);

// The files of Folder matching NameFilters (in name order), as full paths. Redirected: the user's
// files of the kind together with the shipped ones the user has no file of the same name for.
QStringList ProgramFolderFiles(const QString &Folder, const QStringList &NameFilters);

} // namespace rtl
