#include "platform/bde/dbase/FileSwap.h"

#include "platform/bde/EngineError.h"
#include "platform/bde/dbase/FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace bde::dbase
{

namespace
{

int gExitAt = 0;
int gSteps = 0;

QString noteOf(const QString &table)
{
    return table + QStringLiteral(".commit");
}

QByteArray enc(const QString &p)
{
    return QFile::encodeName(p);
}

} // namespace

void setExitAtRewriteStep(int n)
{
    gExitAt = n;
    gSteps = 0;
}

void rewriteStep()
{
    if (gExitAt > 0 && ++gSteps == gExitAt)
        ::_exit(86);
}

bool writeFileSynced(const QString &path, const QByteArray &data)
{
    const int fd = ::open(enc(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool ok = pwriteAll(fd, data.constData(), size_t(data.size()), 0) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        ::unlink(enc(path).constData());
    return ok;
}

void syncFolder(const QString &path)
{
    const int fd = ::open(enc(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

FileSwap::FileSwap(const QString &tablePath) : table_(tablePath) {}

void FileSwap::replace(const QString &finalPath)
{
    lines_ << QStringLiteral("R\t") + QFileInfo(finalPath).fileName();
}

void FileSwap::remove(const QString &finalPath)
{
    lines_ << QStringLiteral("D\t") + QFileInfo(finalPath).fileName();
}

void FileSwap::discard()
{
    const QDir dir = QFileInfo(table_).absoluteDir();
    for (const QString &line : lines_)
        if (line.startsWith(QLatin1Char('R')))
            ::unlink(enc(tempOf(dir.filePath(line.mid(2)))).constData());
    lines_.clear();
}

void FileSwap::commit()
{
    const QString note = noteOf(table_);
    // The note appears whole (written aside, then renamed) or not at all.
    if (!writeFileSynced(tempOf(note), lines_.join(QLatin1Char('\n')).toUtf8()) ||
        ::rename(enc(tempOf(note)).constData(), enc(note).constData()) != 0) {
        ::unlink(enc(tempOf(note)).constData());
        discard();
        throw EDBEngineError(dbierr::WRITEERR, QObject::tr("Write failure.\nFile: ") + note, note);
    }
    syncFolder(note);
    rewriteStep();
    apply(table_, lines_, true);
    lines_.clear();
}

void FileSwap::apply(const QString &tablePath, const QStringList &lines, bool committed)
{
    const QDir dir = QFileInfo(tablePath).absoluteDir();
    for (const QString &line : lines) {
        const QString name = dir.filePath(line.mid(2));
        if (line.startsWith(QLatin1Char('R'))) {
            if (QFileInfo::exists(tempOf(name))) {
                if (::rename(enc(tempOf(name)).constData(), enc(name).constData()) != 0)
                    continue;
                rewriteStep();
            }
        } else {
            ::unlink(enc(name).constData()); // a companion that goes, or a leftover
        }
    }
    syncFolder(tablePath);
    if (committed) {
        ::unlink(enc(noteOf(tablePath)).constData());
        syncFolder(tablePath);
        rewriteStep();
    }
}

void FileSwap::recover(const QString &tablePath)
{
    const QString note = noteOf(tablePath);
    const QDir dir = QFileInfo(tablePath).absoluteDir();
    const bool committed = QFileInfo::exists(note);
    QStringList lines;
    if (committed) {
        QFile f(note);
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } else {
        // Leftovers of a rewrite that never committed: new files beside the table's own (looked
        // up by name, so that opening a table in a large folder stays cheap).
        const QFileInfo table(tablePath);
        const QString stem = dir.filePath(table.completeBaseName()) + QLatin1Char('.');
        QStringList candidates{tempOf(tablePath), tempOf(note)};
        for (const char *ext : {"dbt", "mdx"}) {
            const QString e = QLatin1String(ext);
            for (const QString &spelled : {e, e.toUpper()})
                candidates << tempOf(stem + spelled);
        }
        candidates.removeDuplicates();
        for (const QString &c : candidates)
            if (QFileInfo::exists(c))
                lines << QStringLiteral("X\t") + QFileInfo(c).fileName();
        if (lines.isEmpty())
            return;
    }
    // Whoever is in the middle of a replacement holds the table alone; so does a table in use
    // by others, whose shared index may be writing its .tmp now: then nothing is touched.
    const int fd = ::open(enc(tablePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    apply(tablePath, lines, committed);
    if (fd >= 0)
        ::close(fd);
}

} // namespace bde::dbase
