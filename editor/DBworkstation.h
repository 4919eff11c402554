// The workstation redirection of wexdb's data folder: a program installed for several users
// keeps each user's settings in a workstation folder under the user's data folder
// ("<data home>/KANVARO/workstation*"), found by its ws.id naming the program folder.
#pragma once

#include <QString>
#include <QStringList>

// The program folder lies under a folder programs are installed under (/usr, /opt).
bool IsInProgramFiles(const QString &ProgramFolder);
// DIRIVU.INI of the program folder sets SystemData/WorkstationOnly; any failure gives false.
bool IsWorkstationOnly(const QString &ProgramFolder);
// The first workstation folder (in name order) whose ws.id (System/ID) names ProgramFolder,
// compared without regard to case, with a trailing '/'; Default when there is none. Base is the
// user's data folder (empty: the desktop's).
QString FindWorkstationDir(const QString &ProgramFolder, const QString &Default, const QString &Base = QString());
// The data folder: a "/N" folder of the command line always wins; else the workstation folder
// when the program is installed for several users; else DataFolder.
QString ResolveDataDir(const QStringList &Arguments, const QString &ProgramFolder, const QString &DataFolder,
                       const QString &Base = QString());
// Whether an argument (not the program's own) is the "/N" switch.
bool IsDataDirSwitch(const QString &Argument);
