// The desktop's special folders: where per-user data and installed programs live.
#pragma once

#include <QString>
#include <QStringList>

enum TSpecialFolder {
    sfAppData,     // the user's data folder (XDG data home, ~/.local/share)
    sfProgramFiles // the first folder programs are installed under
};

// The folder with a trailing '/', or empty when the system cannot tell.
QString GetSpecialFolder(TSpecialFolder Folder);
// Every folder programs are installed under ("/usr/", "/opt/"), each with a trailing '/'.
QStringList ProgramFilesFolders();
