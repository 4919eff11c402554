// Control operations of the CAD program simulator, served on the same channel as IApp at
// positions the real interface does not have. Tests and the demo use them to load and dump
// the project and to make calls fail, slow or crash.
#pragma once

namespace cadsim
{

enum ControlPosition : int {
    LoadExportFiles = 1000,  // (folder, delimiter)              load a project from drawing files
    WriteExportFiles = 1001, // (folder, delimiter)              write the six drawing files
    DumpJson = 1002,         // (out json)                       the whole project as JSON
    LoadJson = 1003,         // (json)                           replace the project by a dump
    FailCall = 1004,         // (position, count, description)  fail the next count calls (-1: all)
    SlowCall = 1005,         // (position, ms)                   answer that operation ms later
    ExitInCall = 1006,       // (position)                       end the process inside that call
    ClearFaults = 1007,      // ()
    SetEnv = 1008,           // (name, value)                    a program environment field
    SetTitle = 1009,         // (title)                          the main window's title
    LoadLibrary = 1010,      // (json)                           the symbol library
    CallLog = 1011,          // (out array of strings)           the IApp calls so far
    ClearCallLog = 1012,     // ()
    SetPageScale = 1013,     // (page, scale)
    Quit = 1014,             // ()                               leave cleanly after answering
    KeepPages = 1015,        // (count)                          answer count page removals, keep the pages (-1: all)
};

} // namespace cadsim
