/*
 * Compacts and copies database files without leaving a half-made target behind. The three
 * compacting functions open the source through openSource and hand the session to compactTo, which
 * builds a temporary file, adjusts and flushes it, and renames it as the last step.
 * CopyDatabaseFile goes its own way: a page copy through the engine's backup calls, or a plain
 * file copy for other formats.
 */
#include "platform/ado/JetCompact.h"

#include "platform/ado/ConnectionString.h"
#include "platform/ado/MdbSource.h"
#include "platform/ado/SqliteSession.h"
#include "platform/rtl/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace ado
{

namespace
{

// Only the engine's own format gets past the switch; each other one has its own error.
// passwordGiven tells a password that was named but empty from one left out.
std::unique_ptr<SqliteSession> openSource(const QString &file, const QString &password, bool passwordGiven)
{
    switch (detectFileFormat(file)) {
    case FileFormat::Missing:
        raise(u"Could not find file '%1'."_qs.arg(file), E_FAIL_, -1811);
    case FileFormat::Sqlite:
        break;
    case FileFormat::Jet3:
    case FileFormat::Jet4:
    case FileFormat::Ace:
        raise(u"'%1' is an Access file that this system reads only; it cannot be compacted."_qs.arg(file),
              E_FAIL_, NativeReadOnly);
    default:
        raise(u"Unrecognized database format '%1'."_qs.arg(file), E_FAIL_, -1206);
    }
    OpenOptions o;
    o.exclusive = true; // nobody writes while the copy is made
    o.databasePassword = password;
    o.passwordGiven = passwordGiven;
    return SqliteSession::openFile(file, o);
}

// fsync acts on the file and not on the descriptor, so a read-only one also flushes what the
// engine wrote.
bool flushFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Makes target from the open source: a temporary file beside target, then one rename.
void compactTo(SqliteSession &source, const QString &target, int engineType, const QString *newPassword,
               const QString &oldPassword, bool replace)
{
    // Tested early to save the work, and again before the rename because target may appear
    // meanwhile.
    if (!replace && QFileInfo::exists(target))
        raise(u"Database already exists."_qs, E_FAIL_, -1108);
    const QFileInfo ti(target);
    QString temp;
    // Takes the first free name: for data.mdb it tries .data.mdb.compact0, then
    // .data.mdb.compact1. Being in the same directory keeps the rename within one file system.
    for (int i = 0;; ++i) {
        temp = ti.absoluteDir().filePath(u".%1.compact%2"_qs.arg(ti.fileName()).arg(i));
        if (!QFileInfo::exists(temp))
            break;
    }
    try {
        source.vacuumInto(temp);
        if (engineType >= 0 || newPassword) {
            // The copy still has the old password, so it is opened with that. It is closed at the
            // end of this block, before the flush.
            OpenOptions o;
            o.databasePassword = oldPassword;
            auto copy = SqliteSession::openFile(temp, o);
            if (engineType >= 0)
                copy->execRaw(u"PRAGMA user_version=%1"_qs.arg(engineType));
            if (newPassword)
                copy->setDatabasePassword(*newPassword, oldPassword);
        }
        // Flushed before the rename, so a power failure cannot leave target's name on unwritten
        // contents.
        if (!flushFile(temp))
            raise(u"Cannot write '%1'."_qs.arg(temp), E_FAIL_);
        QString error;
        if (!replace && QFileInfo::exists(target))
            raise(u"Database already exists."_qs, E_FAIL_, -1108);
        if (!rtl::RenameFile(temp, target, &error))
            raise(u"Cannot replace '%1': %2"_qs.arg(target, error), E_FAIL_);
    } catch (...) {
        QFile::remove(temp);
        QFile::remove(temp + u"-journal"_qs);
        throw;
    }
}

} // namespace

void CompactDatabase(const QString &sourceConnection, const QString &destConnection)
{
    const ConnectionString src = ConnectionString::parse(sourceConnection);
    const ConnectionString dst = ConnectionString::parse(destConnection);
    const QString password = src.value(u"Jet OLEDB:Database Password"_qs);
    auto s =
        openSource(src.value(u"Data Source"_qs), password, src.contains(u"Jet OLEDB:Database Password"_qs));
    bool ok = false;
    // A missing or non-numeric engine type leaves ok false and is passed as -1, which means
    // unchanged. An empty new password is still applied, since compactTo tests the pointer.
    const int engineType = dst.value(u"Jet OLEDB:Engine Type"_qs).toInt(&ok);
    const QString newPassword = dst.value(u"Jet OLEDB:Database Password"_qs);
    const bool setPassword = dst.contains(u"Jet OLEDB:Database Password"_qs);
    compactTo(*s, dst.value(u"Data Source"_qs), ok ? engineType : -1, setPassword ? &newPassword : nullptr,
              password, false);
}

void CompactDatabaseFile(const QString &source, const QString &dest, const QString &password)
{
    auto s = openSource(source, password, !password.isEmpty());
    compactTo(*s, dest, -1, nullptr, password, false);
}

void CompactInPlace(const QString &file, const QString &password)
{
    auto s = openSource(file, password, !password.isEmpty());
    // s stays open, and exclusive, until the rename is done.
    compactTo(*s, file, -1, nullptr, password, true);
}

void CopyDatabaseFile(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target))
        raise(u"Database already exists."_qs, E_FAIL_, -1108);
    if (detectFileFormat(source) != FileFormat::Sqlite) {
        // a file of another format is never open in the engine here
        QFile from(source);
        if (!from.copy(target))
            raise(u"Cannot copy '%1': %2"_qs.arg(source, from.errorString()), E_FAIL_);
        return;
    }
    // Page by page through the engine, in one read of the file: the copy is of one moment, and
    // the locks this program holds on the source stay held.
    sqlite3 *from = nullptr, *to = nullptr;
    int rc = sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(from, 5000);
        rc = sqlite3_open_v2(target.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    }
    QString why;
    if (rc == SQLITE_OK) {
        sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
        if (b) {
            // -1 copies all pages in one step. Errors from finishing are recorded on the target
            // handle, so SQLITE_DONE is replaced by its code, where SQLITE_OK means success.
            rc = sqlite3_backup_step(b, -1);
            sqlite3_backup_finish(b);
            if (rc == SQLITE_DONE)
                rc = sqlite3_errcode(to);
        } else {
            rc = sqlite3_errcode(to);
        }
    }
    if (rc != SQLITE_OK)
        why = QString::fromUtf8(sqlite3_errstr(rc));
    // Either handle may be null after a failed open, which sqlite3_close_v2 accepts. From here on,
    // why keeps the first reason found.
    sqlite3_close_v2(from);
    if (sqlite3_close_v2(to) != SQLITE_OK && why.isEmpty())
        why = u"the copy could not be closed"_qs;
    if (why.isEmpty() && !flushFile(target))
        why = u"it could not be written to disk"_qs;
    if (!why.isEmpty()) {
        QFile::remove(target);
        QFile::remove(target + u"-journal"_qs);
        raise(u"Cannot copy '%1' to '%2': %3"_qs.arg(source, target, why), E_FAIL_);
    }
}

} // namespace ado
