// Crash-consistent replacement of a table's files: every new file is written completely beside
// the one it replaces (name + ".tmp") and flushed; then a commit note naming them is written,
// the files are renamed into place, and the note is removed. Opening a table finishes a
// committed replacement that a crash cut short, and removes the leftovers of one that never
// reached its commit.
#pragma once

#include <QString>
#include <QStringList>

namespace bde::dbase
{

class FileSwap
{
public:
    explicit FileSwap(const QString &tablePath);
    // finalPath + ".tmp", complete and flushed, takes finalPath's place.
    void replace(const QString &finalPath);
    // finalPath goes (a companion the new table no longer has).
    void remove(const QString &finalPath);
    // Puts everything in place; throws WRITEERR when the note cannot be written (nothing
    // changed then, and the new files are removed).
    void commit();
    // Discards the new files (an operation that failed before its commit).
    void discard();

    // Run before a table is opened: finishes or cleans up after an interrupted replacement.
    // Only a process that can lock the table alone does anything.
    static void recover(const QString &tablePath);
    static QString tempOf(const QString &finalPath) { return finalPath + QStringLiteral(".tmp"); }

private:
    static void apply(const QString &tablePath, const QStringList &lines, bool committed);
    QString table_;
    QStringList lines_;
};

// Writes all of data to a new file and flushes it; false on failure (the file is removed).
bool writeFileSynced(const QString &path, const QByteArray &data);
// Flushes a folder's entries (renames and removals in it) to disk.
void syncFolder(const QString &path);

// Fault injection for tests: with n > 0 the process ends (_exit) at the n-th step of a file
// rewrite; 0 turns it off. Steps: a new file written, the note written, each rename, the note
// removed, a shared record written before its index entry.
void setExitAtRewriteStep(int n);
void rewriteStep();

} // namespace bde::dbase
