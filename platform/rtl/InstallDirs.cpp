#include "platform/rtl/InstallDirs.h"

#include "platform/rtl/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace rtl
{

namespace layout
{
// From the program folder to the data and helper folders (InstallLayout.cpp, made by the build).
extern const char *const DataFromPrograms;
extern const char *const HelpersFromPrograms;
extern const char *const DataFromHelpers;
} // namespace layout

namespace
{

QString programFolder(const QString &given)
{
    if (!given.isEmpty())
        return given;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString installedFolder(const QString &programDir, const char *relative)
{
    const QString dir = programFolder(programDir);
    if (dir.isEmpty())
        return QString();
    const QString folder = QDir::cleanPath(QDir(dir).filePath(QString::fromUtf8(relative)));
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

QString InstalledDataDir(const QString &programDir)
{
    // a program of bin/, or one that lies with the helpers (wexdb)
    const QString data = installedFolder(programDir, layout::DataFromPrograms);
    return data.isEmpty() ? installedFolder(programDir, layout::DataFromHelpers) : data;
}

QString FindShippedFile(const QString &name, const QString &programDir)
{
    const QString dir = programFolder(programDir);
    if (!dir.isEmpty()) {
        const QString beside = FindFileNoCase(dir, name);
        if (!beside.isEmpty())
            return beside;
    }
    const QString data = InstalledDataDir(dir);
    return data.isEmpty() ? QString() : FindFileNoCase(data, name);
}

QString HelperProgramPath(const QString &name, const QString &programDir)
{
    const QString dir = programFolder(programDir);
    const QString beside = QDir(dir).filePath(name);
    if (QFileInfo(beside).isFile())
        return beside;
    const QString helpers = installedFolder(dir, layout::HelpersFromPrograms);
    if (!helpers.isEmpty() && QFileInfo(QDir(helpers).filePath(name)).isFile())
        return QDir(helpers).filePath(name);
    return beside;
}

} // namespace rtl
