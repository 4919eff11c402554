// Where the automation layer keeps its process-shared state. Both places can be moved by
// environment variables so that parallel test runs never meet.
#pragma once

#include <QString>

namespace wex::automation
{

// Name of the shared instance block (a POSIX shared-memory name, with the leading '/'): one per
// user session, "/KanvaroOLESharedDataBlock.<uid>.<mark of runtimeDir()>". WEX_CAD_SHM_NAME
// overrides it.
QString sharedBlockName();

// Folder of the running-object table and of the window and call sockets. WEX_CAD_RUNTIME_DIR
// overrides the default "<user runtime folder>/kanvaro". Created on demand (mode 0700).
QString runtimeDir();

// True when a process with that id runs (or exists under another user).
bool processAlive(qint64 pid);
// When the process started (clock ticks since boot), -1 when unknown. With the id it tells a
// process apart from a later one that was given the same id.
qint64 processStartTime(qint64 pid);

} // namespace wex::automation
