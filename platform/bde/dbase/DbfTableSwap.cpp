#include "platform/bde/dbase/DbfTableSwap.h"

#include "platform/bde/EngineError.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/dbase/IndexJournal.h"
#include "platform/bde/dbase/MdxIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::dbase
{

namespace
{

// The file beside path with its base name and extension ext: the existing spelling when there
// is one, else ext in the case of path's own extension.
QString companionOf(const QString &path, const QString &ext)
{
    const QFileInfo fi(path);
    const QDir dir = fi.absoluteDir();
    const QString want = fi.completeBaseName() + QLatin1Char('.') + ext;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        if (name.compare(want, Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    const bool upper = !fi.suffix().isEmpty() && fi.suffix() == fi.suffix().toUpper();
    return dir.filePath(fi.completeBaseName() + QLatin1Char('.') + (upper ? ext.toUpper() : ext.toLower()));
}

QString existingCompanion(const QString &path, const QString &ext)
{
    const QString c = companionOf(path, ext);
    return QFileInfo::exists(c) ? c : QString();
}

// Writes name (upper case, zero padded to size bytes) at offset of file.
void putName(const QString &file, qint64 offset, int size, const QString &tablePath)
{
    QByteArray name = QFileInfo(tablePath).completeBaseName().toUpper().toLatin1().left(size);
    name.append(QByteArray(size - name.size(), '\0'));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
    const bool ok = fd >= 0 && pwriteAll(fd, name.constData(), size_t(size), offset) && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw EDBEngineError(dbierr::WRITEERR, (writeFailureText() + QLatin1String("\nFile: ")) + file, file);
}

bool hasName(const QString &file, qint64 offset)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return false;
    const QByteArray b = f.read(8);
    return b.size() == 8 && b != QByteArray(8, '\0');
}

} // namespace

void reserveNewTable(FileSwap &swap, const QString &newPath)
{
    // with what a crash in the making of the new table itself would leave
    const QStringList files{newPath, companionOf(newPath, QStringLiteral("dbt")), companionOf(newPath, QStringLiteral("mdx"))};
    for (const QString &f : files)
        swap.scratch(f);
    for (const QString &f : files)
        swap.scratch(FileSwap::tempOf(f));
    swap.scratch(IndexJournal::pathOf(newPath));
    for (const QString &note : {FileSwap::commitNoteOf(newPath), FileSwap::pendingNoteOf(newPath)}) {
        swap.scratch(note);
        swap.scratch(FileSwap::tempOf(note));
    }
}

void swapInTable(FileSwap &swap, const QString &path, const QString &newPath)
{
    const QString newDbt = existingCompanion(newPath, QStringLiteral("dbt"));
    const QString newMdx = existingCompanion(newPath, QStringLiteral("mdx"));
    const QString oldDbt = existingCompanion(path, QStringLiteral("dbt"));
    const QString oldMdx = existingCompanion(path, QStringLiteral("mdx"));
    if (!newDbt.isEmpty()) {
        if (hasName(newDbt, 8)) // dBase IV memo files name their table
            putName(newDbt, 8, 8, path);
        swap.replace(oldDbt.isEmpty() ? companionOf(path, QStringLiteral("dbt")) : oldDbt, newDbt);
    } else if (!oldDbt.isEmpty()) {
        swap.remove(oldDbt);
    }
    if (!newMdx.isEmpty()) {
        if (!MdxFile::setTableName(newMdx, path))
            throw EDBEngineError(dbierr::WRITEERR, (writeFailureText() + QLatin1String("\nFile: ")) + newMdx, newMdx);
        swap.replace(oldMdx.isEmpty() ? companionOf(path, QStringLiteral("mdx")) : oldMdx, newMdx);
    } else if (!oldMdx.isEmpty()) {
        swap.remove(oldMdx);
    }
    // the table file last: until it is in place, the old one is what others would open
    swap.replace(path, newPath);
}

FileStamp fileStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
            qint64(st.st_mtim.tv_nsec)};
}

} // namespace bde::dbase
