// Starting another program and waiting for it while the user interface stays alive.
#pragma once

#include <QString>
#include <QStringList>

struct TProcessInformation {
    qint64 hProcess = 0;    // the running program's id while ExecAndWait waits, else 0
    qint64 dwProcessId = 0; // id of the program last started; kept after the wait
    int ExitCode = -1;      // its exit code when the wait saw it end
};

// The program last started by ExecAndWait.
extern TProcessInformation ExecProcessInfo;
// Set by another part (a click handled during the wait) to stop waiting; the program runs on.
extern bool ExecAbort;

// Starts Program with Arguments (no shell; found in PATH without a folder) and waits until it
// ends, the application closes or ExecAbort is set, handling events meanwhile. True when the
// program could be started.
bool ExecAndWait(const QString &Program, const QStringList &Arguments);

// Asks the program with that process id (one of this system's, such as the alias editor) to
// restore its window and bring it to the front. True when no program answered, as for a window
// search that found none; callers ignore the result.
bool BringProcessWindowToFront(qint64 ProcessId);
