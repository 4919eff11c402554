// Where the files shipped with the programs are. In the build folder everything lies beside the
// programs; installed, the programs are in <prefix>/bin (wexdb, started by the command there, in
// <prefix>/libexec/wexsuite), the helper programs in <prefix>/libexec/wexsuite and the texts and
// data tables in <prefix>/share/wexsuite.
#pragma once

#include <QString>

namespace rtl
{

// The shipped-files folder of an installation, found from the program folder (by default the
// running program's), or an empty string when there is none.
QString InstalledDataDir(const QString &programDir = QString());

// A shipped file or folder (name may hold several components, found without regard to case):
// beside the program when it is there, as in the build folder, else in the installation's data
// folder. Empty when neither has it.
QString FindShippedFile(const QString &name, const QString &programDir = QString());

// A helper program: beside the program when it is there, else in the installation's helper
// folder when it is there; the path beside the program otherwise.
QString HelperProgramPath(const QString &name, const QString &programDir = QString());

} // namespace rtl
