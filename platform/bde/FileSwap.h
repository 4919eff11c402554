// Crash-consistent replacement of a table's files. Every rewrite of a table (pack, empty, index
// rebuild, a table created over another, restructuring, Rubrix's rebuild, a Paradox table
// written anew) goes through it, in these steps:
//
//  1. The rewriter holds the table alone: lockTable() or adoptTableLock() for a table whose own
//     file carries its lock (dBase); a Paradox table holds its rewrite lock instead.
//  2. Each new file is named (replace()) before it is made. The names go into a pending note
//     beside the table, so that a crash before the commit leaves nothing the next open does not
//     remove.
//  3. The new files are written completely and flushed.
//  4. commit(): a commit note lists the renames and removals. The new table file is locked
//     before it takes the table's name, so that nobody gets in between the old file and the new
//     one; then the renames run and the notes go.
//  5. Opening a table (recover()) finishes a committed replacement that a crash cut short, or
//     removes the files of one that never reached its commit.
//
// The notes are <table>.commit and <table>.rewrite; new files are, unless named otherwise,
// <final name>.tmp.
#pragma once

#include "platform/bde/EngineError.h"

#include <QString>
#include <QStringList>

struct flock;

namespace bde
{

class FileSwap
{
public:
    explicit FileSwap(const QString &tablePath);
    // An uncommitted swap is discarded; the locks it holds are let go.
    ~FileSwap();
    FileSwap(const FileSwap &) = delete;
    FileSwap &operator=(const FileSwap &) = delete;

    // Takes the table alone for the swap (its file locked exclusively); FILEBUSY when another
    // user has it open. A table file that does not exist yet needs no lock.
    void lockTable();
    // The caller's descriptor of the table file holds the table alone already (LOCK_EX).
    void adoptTableLock(int fd);

    // The new file that takes finalPath's place at the commit: newPath, or finalPath + ".tmp".
    // It is recorded before the caller makes it.
    QString replace(const QString &finalPath, const QString &newPath = QString());
    // finalPath goes at the commit (a companion the new table no longer has).
    void remove(const QString &finalPath);
    // A file the rewrite makes that takes no file's place; it goes with the swap, committed or not.
    void scratch(const QString &path);

    // Puts everything in place. Throws WRITEERR, with nothing changed and the new files removed,
    // when a new file is missing, the new table file cannot be locked or the note not written.
    void commit();
    // Discards the new files (a rewrite that failed before its commit).
    void discard();
    bool committed() const { return committed_; }

    // After a commit that replaced the table file: a descriptor of the new file that holds the
    // table alone (LOCK_EX); the caller owns it. -1 otherwise.
    int takeTableFd();

    // Run before a table is opened: finishes or cleans up after an interrupted replacement. Only
    // a process that can lock the table file alone does anything.
    static void recover(const QString &tablePath);
    // The same for a caller that keeps every rewriter of the table out by its own lock.
    static void recoverLocked(const QString &tablePath);

    static QString tempOf(const QString &finalPath) { return finalPath + QStringLiteral(".tmp"); }
    static QString commitNoteOf(const QString &tablePath) { return tablePath + QStringLiteral(".commit"); }
    static QString pendingNoteOf(const QString &tablePath) { return tablePath + QStringLiteral(".rewrite"); }

private:
    void writePending();
    void removeNewFiles();
    void releaseLocks();

    QString table_;
    QStringList lines_;   // "R\tnew\tfinal", "D\tfinal"
    QStringList pending_; // every new file, by name
    int tableFd_ = -1;    // the lock on the table file (ours when ownsTableFd_)
    bool ownsTableFd_ = false;
    int newTableFd_ = -1; // the new table file, locked before it takes the name
    bool committed_ = false;
};

// Writes all of data to a new file and flushes it; false on failure (the file is removed).
bool writeFileSynced(const QString &path, const QByteArray &data);
// Flushes a file's data to disk; false on failure.
bool syncFile(const QString &path);
// Flushes a folder's entries (renames and removals in it) to disk.
void syncFolder(const QString &path);
// Opens path and locks it (flock kind | LOCK_NB), making sure the locked file is still the one
// of that name (a rewrite may have put another in its place meanwhile); -1 with errno when it
// cannot be opened, -2 when the lock is held by someone else.
int openLocked(const QString &path, int openFlags, int lockKind);

// Fault injection for tests: with n > 0 the process is killed (SIGKILL) at the n-th step of a
// file rewrite; 0 turns it off. Steps: a new file written, a note written, each rename, a note
// removed, a shared record written before its index entry.
void setExitAtRewriteStep(int n);
void rewriteStep();
// Fault injection for tests: with n > 0 the disk is full from the n-th file write on: that
// write and every later one that would make its file longer fail with ENOSPC (a write over
// bytes already there goes through, as on a real disk); 0 turns it off.
void setFailWritesFrom(int n);
// Whether a write to fd that ends at byte `end` is refused so.
bool writeRefused(int fd, qint64 end);

// Takes a byte-range lock (fcntl with F_SETLK, F_SETLKW, F_OFD_SETLK or F_OFD_SETLKW), again
// after a signal; false with errno set when it is not taken (held elsewhere for a lock that does
// not wait; ENOLCK and the like where the file system refuses locks).
bool lockBytes(int fd, int cmd, struct flock &l);
// The error of a lock the file system refused: names the file and the reason (errno).
EDBEngineError lockRefusedError(const QString &path, int err);
// Fault injection for tests: with err != 0 every lock lockBytes takes fails with err (ENOLCK:
// a file system that refuses locks); 0 turns it off.
void setLockFailure(int err);
// Fault injection for tests: the positioned reads and writes of the table drivers on the file
// path fail (EIO) from the n-th on (counting from 1); an empty path turns it off. Gives the
// number of such transfers tried on the file set before.
int setFailingFile(const QString &path, int n);

} // namespace bde
