// The start check of an installation: "--start-check" on the command line (taken out of the
// arguments) lets the program start as it does for a user and, once it waits for the user with
// its first window up, write the windows on screen to standard output and end. Exit code 0, or 1 when a message box
// came up first (a missing text file, an error at start). Checks an installed program headless.
#pragma once

#include <QStringList>

namespace wex::gui
{

// True when arguments held the switch; the check then runs a second after an event loop first
// waits for the user with a window on screen.
bool ArmStartCheck(QStringList &arguments);

// What the check writes: a line per visible top-level window, "window <title>" or
// "message <title>: <text>", and "menu <title>" per menu of a main window's menu bar; true when a
// message box is among them.
bool DescribeWindows(QStringList &lines);

} // namespace wex::gui
