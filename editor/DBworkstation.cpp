/*
 * Chooses the folder the editor keeps its data in. ResolveDataDir lets the command-line switch
 * decide first, goes on to the two installation tests only while the data folder is still the
 * program folder, and starts the folder search only when one of them holds. The steps that read
 * files catch their own exceptions and fall back, so an unreadable disk ends in the default folder
 * and not in a failed start.
 */
#include "editor/DBworkstation.h"

#include "core/Wexutils.h"
#include "editor/folderutl.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFileInfo>

bool IsInProgramFiles(const QString &ProgramFolder)
{
    const QString folder = rtl::IncludeTrailingPathDelimiter(ProgramFolder);
    for (const QString &root : ProgramFilesFolders())
        if (folder.startsWith(root, Qt::CaseInsensitive))
            return true;
    return false;
}

bool IsWorkstationOnly(const QString &ProgramFolder)
{
    try {
        // A relative folder would be looked up against the current directory, so it is refused
        // before the search.
        if (!QFileInfo(ProgramFolder).isAbsolute())
            return false;
        const QString ini = rtl::FindFileNoCase(ProgramFolder, QStringLiteral("DIRIVU.INI"));
        if (ini.isEmpty())
            return false;
        rtl::IniFile f(ini);
        return f.ReadBool(QStringLiteral("SystemData"), QStringLiteral("WorkstationOnly"), false);
    } catch (...) {
        return false;
    }
}

QString FindWorkstationDir(const QString &ProgramFolder, const QString &Default, const QString &BaseFolder)
{
    try {
        const QString home = BaseFolder.isEmpty() ? GetSpecialFolder(sfAppData) : BaseFolder;
        if (home.isEmpty())
            return Default;
        const QString base = rtl::FindFileNoCase(home, QStringLiteral("KANVARO"));
        if (base.isEmpty() || !QFileInfo(base).isDir())
            return Default;
        const QStringList entries = QDir(base).entryList({QStringLiteral("workstation*")},
                                                         QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                                                         QDir::Name);
        for (const QString &entry : entries) {
            const QString id = JoinPath(JoinPath(base, entry), QStringLiteral("ws.id"));
            // The listing also returns plain files; one named "workstation1" has no ws.id below it
            // and is passed over here.
            if (!QFileInfo(id).isFile())
                continue;
            rtl::IniFile f(id);
            const QString owner = f.ReadString(QStringLiteral("System"), QStringLiteral("ID"), QString());
            // Only letter case is ignored: an ID without the trailing delimiter does not match a
            // ProgramFolder that has one.
            if (!owner.isEmpty() && owner.compare(ProgramFolder, Qt::CaseInsensitive) == 0)
                return rtl::IncludeTrailingPathDelimiter(JoinPath(base, entry));
        }
    } catch (...) {
    }
    return Default;
}

bool IsDataDirSwitch(const QString &Argument)
{
    return Argument.size() >= 2 && rtl::IsCommandSwitch(Argument) && Argument[1].toUpper() == QLatin1Char('N');
}

QString ResolveDataDir(const QStringList &Arguments, const QString &ProgramFolder, const QString &DataFolder,
                       const QString &Base)
{
    // Index 0 is the program itself.
    for (int i = 1; i < Arguments.size(); ++i)
        if (IsDataDirSwitch(Arguments[i]))
            return DataFolder;
    if (DataFolder.compare(ProgramFolder, Qt::CaseInsensitive) == 0 &&
        (IsInProgramFiles(ProgramFolder) || IsWorkstationOnly(ProgramFolder)))
        return FindWorkstationDir(ProgramFolder, DataFolder, Base);
    return DataFolder;
}
