#include "platform/bde/FileSwap.h"

#include "platform/bde/EngineError.h"
#include "platform/bde/dbase/FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bde
{

namespace
{

int gExitAt = 0;
int gSteps = 0;
int gLockFailure = 0;
int gFailFrom = 0;
int gWrites = 0;

QByteArray enc(const QString &p)
{
    return QFile::encodeName(p);
}

bool writeAllFd(int fd, const char *p, qint64 n)
{
    if (gFailFrom > 0 && writeRefused(fd, ::lseek(fd, 0, SEEK_CUR) + n)) {
        errno = ENOSPC;
        return false;
    }
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Only plain names of the table's own folder are taken from a note: never a path elsewhere.
bool plainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// A note appears whole (written aside, then renamed) or not at all. The pending note is not
// flushed: losing it to a power cut leaves only unused files behind.
bool writeNote(const QString &note, const QStringList &lines, bool synced = true)
{
    const QString aside = FileSwap::tempOf(note);
    const QByteArray data = lines.join(QLatin1Char('\n')).toUtf8();
    bool written = false;
    if (synced) {
        written = writeFileSynced(aside, data);
    } else {
        QFile f(aside);
        written = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }
    if (!written ||
        ::rename(enc(aside).constData(), enc(note).constData()) != 0) {
        ::unlink(enc(aside).constData());
        return false;
    }
    return true;
}

// Renames and removals of a committed note, again where a crash cut them short; then the new
// files the pending note names that are still there, and both notes, go. A rename that fails
// leaves everything as it is for the next open to finish (false).
bool applyNotes(const QString &tablePath, const QStringList &lines, const QStringList &pending, bool committed)
{
    const QDir dir = QFileInfo(tablePath).absoluteDir();
    if (committed) {
        for (const QString &line : lines) {
            const QStringList parts = line.split(QLatin1Char('\t'));
            if (parts.size() < 2 || parts[0].size() != 1)
                continue;
            if (parts[0] == QLatin1String("R")) {
                // "R\tfinal" (new file: final.tmp) or "R\tnew\tfinal"
                const QString final = parts.size() >= 3 ? parts[2] : parts[1];
                const QString from = parts.size() >= 3 ? parts[1] : FileSwap::tempOf(parts[1]);
                if (!plainName(final) || !plainName(from))
                    continue;
                const QString src = dir.filePath(from);
                if (!QFileInfo::exists(src))
                    continue; // renamed already
                if (::rename(enc(src).constData(), enc(dir.filePath(final)).constData()) != 0)
                    return false;
                rewriteStep();
            } else if (parts[0] == QLatin1String("D") && plainName(parts[1])) {
                ::unlink(enc(dir.filePath(parts[1])).constData());
            }
        }
    }
    for (const QString &name : pending)
        if (plainName(name))
            ::unlink(enc(dir.filePath(name)).constData());
    syncFolder(tablePath);
    if (committed) {
        ::unlink(enc(FileSwap::commitNoteOf(tablePath)).constData());
        syncFolder(tablePath);
        rewriteStep();
    }
    ::unlink(enc(FileSwap::pendingNoteOf(tablePath)).constData());
    return true;
}

} // namespace

void setExitAtRewriteStep(int n)
{
    gExitAt = n;
    gSteps = 0;
}

void setFailWritesFrom(int n)
{
    gFailFrom = n;
    gWrites = 0;
}

bool writeRefused(int fd, qint64 end)
{
    if (gFailFrom <= 0 || ++gWrites < gFailFrom)
        return false;
    struct stat st{};
    return ::fstat(fd, &st) != 0 || end > st.st_size;
}

void rewriteStep()
{
    if (gExitAt > 0 && ++gSteps == gExitAt)
        ::kill(::getpid(), SIGKILL);
}

namespace
{
dev_t gFailDev = 0;
ino_t gFailIno = 0;
int gFailingFileFrom = 0;
int gFailSeen = 0;
} // namespace

int setFailingFile(const QString &path, int n)
{
    const int seen = gFailSeen;
    struct stat st {
    };
    dbase::gIoSeam = !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0;
    gFailDev = st.st_dev;
    gFailIno = st.st_ino;
    gFailingFileFrom = n;
    gFailSeen = 0;
    return seen;
}

bool dbase::ioSeamFails(int fd)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || st.st_dev != gFailDev || st.st_ino != gFailIno)
        return false;
    return ++gFailSeen >= gFailingFileFrom;
}

void setLockFailure(int err)
{
    gLockFailure = err;
}

bool lockBytes(int fd, int cmd, struct flock &l)
{
    if (gLockFailure != 0 && l.l_type != F_UNLCK) {
        errno = gLockFailure;
        return false;
    }
    int rc;
    while ((rc = ::fcntl(fd, cmd, &l)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

EDBEngineError lockRefusedError(const QString &path, int err)
{
    return EDBEngineError(
        dbierr::FILEBUSY,
        QObject::tr("Cannot lock the file: %1").arg(QString::fromLocal8Bit(::strerror(err))) +
            QStringLiteral("\nFile: ") + path,
        path);
}

bool writeFileSynced(const QString &path, const QByteArray &data)
{
    const int fd = ::open(enc(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool ok = writeAllFd(fd, data.constData(), data.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        ::unlink(enc(path).constData());
    return ok;
}

bool syncFile(const QString &path)
{
    const int fd = ::open(enc(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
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

int openLocked(const QString &path, int openFlags, int lockKind)
{
    const QByteArray name = enc(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(name.constData(), openFlags | O_CLOEXEC, 0666);
        if (fd < 0)
            return -1;
        if (::flock(fd, lockKind | LOCK_NB) != 0) {
            ::close(fd);
            return -2;
        }
        // Between the open and the lock a rewrite may have put a new file under the name: the
        // lock on the old one guards nothing then.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            return fd;
        ::close(fd);
    }
    return -2;
}

FileSwap::FileSwap(const QString &tablePath) : table_(tablePath) {}

FileSwap::~FileSwap()
{
    if (!committed_ && (!lines_.isEmpty() || !pending_.isEmpty()))
        discard();
    releaseLocks();
}

void FileSwap::releaseLocks()
{
    if (ownsTableFd_ && tableFd_ >= 0)
        ::close(tableFd_);
    tableFd_ = -1;
    ownsTableFd_ = false;
    if (newTableFd_ >= 0)
        ::close(newTableFd_);
    newTableFd_ = -1;
}

void FileSwap::lockTable()
{
    if (tableFd_ >= 0)
        return;
    const int fd = openLocked(table_, O_RDONLY, LOCK_EX);
    if (fd == -2)
        throw EDBEngineError(dbierr::FILEBUSY, QObject::tr("Table is busy.\nFile: ") + table_, table_);
    if (fd >= 0) {
        tableFd_ = fd;
        ownsTableFd_ = true;
    }
}

void FileSwap::adoptTableLock(int fd)
{
    tableFd_ = fd;
    ownsTableFd_ = false;
}

QString FileSwap::replace(const QString &finalPath, const QString &newPath)
{
    const QString from = newPath.isEmpty() ? tempOf(finalPath) : newPath;
    lines_ << QStringLiteral("R\t") + QFileInfo(from).fileName() + QLatin1Char('\t') + QFileInfo(finalPath).fileName();
    pending_ << QFileInfo(from).fileName();
    writePending();
    return from;
}

void FileSwap::remove(const QString &finalPath)
{
    lines_ << QStringLiteral("D\t") + QFileInfo(finalPath).fileName();
}

void FileSwap::scratch(const QString &path)
{
    pending_ << QFileInfo(path).fileName();
    writePending();
}

void FileSwap::writePending()
{
    // Without it a crash would leave the new files behind for good; the rewrite still works.
    writeNote(pendingNoteOf(table_), pending_, false);
}

void FileSwap::removeNewFiles()
{
    const QDir dir = QFileInfo(table_).absoluteDir();
    for (const QString &name : std::as_const(pending_))
        ::unlink(enc(dir.filePath(name)).constData());
    ::unlink(enc(pendingNoteOf(table_)).constData());
}

void FileSwap::discard()
{
    removeNewFiles();
    lines_.clear();
    pending_.clear();
}

void FileSwap::commit()
{
    const QDir dir = QFileInfo(table_).absoluteDir();
    const QString tableName = QFileInfo(table_).fileName();
    auto fail = [this](const QString &file) {
        discard();
        releaseLocks();
        throw EDBEngineError(dbierr::WRITEERR, (writeFailureText() + QLatin1String("\nFile: ")) + file, file);
    };
    for (const QString &line : std::as_const(lines_)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts[0] != QLatin1String("R"))
            continue;
        const QString from = dir.filePath(parts[1]);
        if (!QFileInfo::exists(from))
            fail(from);
        // The table stays locked across the swap: the new file is ours before it has the name.
        if (tableFd_ >= 0 && parts[2] == tableName && newTableFd_ < 0) {
            newTableFd_ = ::open(enc(from).constData(), O_RDWR | O_CLOEXEC);
            if (newTableFd_ < 0 || ::flock(newTableFd_, LOCK_EX | LOCK_NB) != 0)
                fail(table_);
        }
    }
    syncFolder(table_);
    if (!writeNote(commitNoteOf(table_), lines_))
        fail(commitNoteOf(table_));
    syncFolder(table_);
    rewriteStep();
    committed_ = true;
    const bool done = applyNotes(table_, lines_, pending_, true);
    lines_.clear();
    pending_.clear();
    if (!done) // committed: the next open puts the rest in place
        throw EDBEngineError(dbierr::WRITEERR, (writeFailureText() + QLatin1String("\nFile: ")) + table_, table_);
}

int FileSwap::takeTableFd()
{
    const int fd = newTableFd_;
    newTableFd_ = -1;
    return fd;
}

void FileSwap::recoverLocked(const QString &tablePath)
{
    const bool committed = QFileInfo::exists(commitNoteOf(tablePath));
    const QStringList lines = committed ? readLines(commitNoteOf(tablePath)) : QStringList();
    QStringList pending = readLines(pendingNoteOf(tablePath));
    // Leftovers of rewrites without a pending note: new files beside the table's own (looked up
    // by name, so that opening a table in a large folder stays cheap).
    const QDir dir = QFileInfo(tablePath).absoluteDir();
    const QFileInfo table(tablePath);
    const QString stem = table.completeBaseName() + QLatin1Char('.');
    QStringList candidates{tempOf(table.fileName()), tempOf(QFileInfo(commitNoteOf(tablePath)).fileName()),
                           tempOf(QFileInfo(pendingNoteOf(tablePath)).fileName())};
    if (!committed) {
        for (const char *ext : {"dbt", "mdx"}) {
            const QString e = QLatin1String(ext);
            for (const QString &spelled : {e, e.toUpper()})
                candidates << tempOf(stem + spelled);
        }
    }
    for (const QString &c : std::as_const(candidates))
        if (QFileInfo::exists(dir.filePath(c)))
            pending << c;
    if (!committed && pending.isEmpty() && !QFileInfo::exists(pendingNoteOf(tablePath)))
        return;
    applyNotes(tablePath, lines, pending, committed);
}

void FileSwap::recover(const QString &tablePath)
{
    const QString note = commitNoteOf(tablePath);
    const QString pending = pendingNoteOf(tablePath);
    const QString stem = QFileInfo(tablePath).absoluteDir().filePath(QFileInfo(tablePath).completeBaseName()) +
                         QLatin1Char('.');
    // Cheap look first: most tables have nothing to recover.
    bool any = QFileInfo::exists(note) || QFileInfo::exists(pending) || QFileInfo::exists(tempOf(tablePath)) ||
               QFileInfo::exists(tempOf(note)) || QFileInfo::exists(tempOf(pending));
    for (const char *ext : {"dbt", "mdx", "DBT", "MDX"})
        any = any || QFileInfo::exists(tempOf(stem + QLatin1String(ext)));
    if (!any)
        return;
    // Whoever is in the middle of a replacement holds the table alone; so does a table in use
    // by others, whose shared index may be writing its .tmp now: then nothing is touched. The
    // notes are read only under the lock, as they are then settled.
    const int fd = openLocked(tablePath, O_RDONLY, LOCK_EX);
    if (fd == -2)
        return;
    // A table that does not exist yet may be in the making by a live creator: only a committed
    // note is finished then.
    if (fd == -1 && !QFileInfo::exists(note))
        return;
    recoverLocked(tablePath);
    if (fd >= 0)
        ::close(fd);
}

} // namespace bde
