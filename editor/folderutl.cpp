/*
 * Resolves folder queries: per-user data through Qt's standard paths, program folders from a fixed
 * list whose first entry answers sfProgramFiles.
 */
#include "editor/folderutl.h"

#include "platform/rtl/SysUtils.h"

#include <QStandardPaths>

QString GetSpecialFolder(TSpecialFolder Folder)
{
    try {
        switch (Folder) {
        case sfAppData: {
            const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            return dir.isEmpty() ? QString() : rtl::IncludeTrailingPathDelimiter(dir);
        }
        case sfProgramFiles:
            return ProgramFilesFolders().value(0);
        }
    } catch (...) {
    }
    // Also reached after a swallowed exception, so callers see an empty string.
    return QString();
}

QStringList ProgramFilesFolders()
{
    return {QStringLiteral("/usr/"), QStringLiteral("/opt/")};
}
