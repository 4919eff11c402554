#include "platform/rtl/UserStore.h"

#include "platform/rtl/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace rtl
{

namespace
{

QString gProgramFolder;

QString suiteFolder(QStandardPaths::StandardLocation location, const char *fallback)
{
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String(fallback);
    return QDir::cleanPath(base + QStringLiteral("/wexsuite"));
}

QString canonical(const QString &folder)
{
    const QString c = QFileInfo(folder).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : c;
}

bool inGroup(gid_t gid)
{
    if (getegid() == gid)
        return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == gid)
            return true;
    return false;
}

// The file the user has of their own, found without regard to case.
QString userCopy(const QString &Name)
{
    return FindFileNoCase(UserStoreFolder(Name), Name);
}

} // namespace

QString UserSettingsFolder()
{
    return suiteFolder(QStandardPaths::GenericConfigLocation, "/.config");
}

QString UserDataFolder()
{
    return suiteFolder(QStandardPaths::GenericDataLocation, "/.local/share");
}

QString UserStoreFolder(const QString &Name)
{
    return Name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive) ? UserSettingsFolder() : UserDataFolder();
}

QString StoreProgramFolder()
{
    if (!gProgramFolder.isEmpty())
        return gProgramFolder;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void SetStoreProgramFolder(const QString &Folder)
{
    gProgramFolder = Folder;
}

bool IsProtectedFolder(const QString &Folder)
{
    if (Folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(Folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    struct statvfs fs {};
    if (::statvfs(path.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return true;
    // the permission bits that apply to the user, for root too: a folder its owner keeps
    // read-only is not one to write into
    mode_t bit = S_IWOTH;
    if (st.st_uid == geteuid())
        bit = S_IWUSR;
    else if (inGroup(st.st_gid))
        bit = S_IWGRP;
    if (!(st.st_mode & bit))
        return true;
    return ::access(path.constData(), W_OK) != 0;
}

bool IsRedirectedFolder(const QString &Folder)
{
    const QString program = StoreProgramFolder();
    if (Folder.isEmpty() || program.isEmpty() || canonical(Folder) != canonical(program))
        return false;
    return IsProtectedFolder(Folder);
}

QString ProgramFileToRead(const QString &Folder, const QString &Name)
{
    const QString here = FindFileNoCase(Folder, Name);
    if (!IsRedirectedFolder(Folder))
        return here.isEmpty() ? JoinPath(Folder, Name) : here;
    const QString own = userCopy(Name);
    if (!own.isEmpty())
        return own;
    return here.isEmpty() ? JoinPath(UserStoreFolder(Name), Name) : here;
}

QString ProgramFileToWrite(const QString &Folder, const QString &Name)
{
    if (!IsRedirectedFolder(Folder)) {
        const QString here = FindFileNoCase(Folder, Name);
        return here.isEmpty() ? JoinPath(Folder, Name) : here;
    }
    const QString own = userCopy(Name);
    if (!own.isEmpty())
        return own;
    const QString store = UserStoreFolder(Name);
    QDir().mkpath(store);
    const QString target = JoinPath(store, Name);
    const QString shipped = FindFileNoCase(Folder, Name);
    if (!shipped.isEmpty() && QFileInfo(shipped).isFile() && QFile::copy(shipped, target)) {
        // the shipped copy may be read-only; the user's is theirs to change
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return target;
}

QStringList ProgramFolderFiles(const QString &Folder, const QStringList &NameFilters)
{
    const auto list = [&](const QString &folder) {
        return QDir(folder).entryInfoList(NameFilters, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    };
    QFileInfoList found = list(Folder);
    if (IsRedirectedFolder(Folder) && !NameFilters.isEmpty()) {
        const QFileInfoList own = list(UserStoreFolder(NameFilters.first()));
        QStringList ownNames;
        for (const QFileInfo &f : own)
            ownNames << f.fileName().toLower();
        QFileInfoList merged = own;
        for (const QFileInfo &f : found)
            if (!ownNames.contains(f.fileName().toLower()))
                merged << f;
        std::sort(merged.begin(), merged.end(),
                  [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
        found = merged;
    }
    QStringList paths;
    for (const QFileInfo &f : found)
        paths << f.absoluteFilePath();
    return paths;
}

} // namespace rtl
