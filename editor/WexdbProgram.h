// The program body of wexdb: start-up in its fixed order, the message loop, and the end.
#pragma once

#include <QString>
#include <QStringList>

// Steps of the start-up that decide the folders: ProgramDir and DataDir from the command line
// (Arguments[0] is the program) and the workstation redirection, the language of the data
// folder, the dialog ini; DataDir is cleared when it is the program folder. Base is the user's
// data folder (empty: the desktop's).
void SetupStartupFolders(const QStringList &Arguments, const QString &ProgramFolder,
                         const QString &WorkstationBase = QString());
// The whole program: gives the exit code.
int WexdbMain(const QStringList &Arguments);
