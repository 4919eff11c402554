// Parsers of foreign files (libmdb for real Jet/ACE files, XlsReader and freexl for .xls
// workbooks) cannot be trusted with hostile input: they run in a child program (wexreader)
// under time, memory and file-size limits; one whose progress count stands still (a loop inside
// the library) is ended early. It writes what it read into a temporary SQLite file, which this
// process loads table by table; a crash, a hang or the library's noise on stderr stays in the
// child, and the caller gets a clean error that names the file.
#pragma once

#include "platform/ado/ExcelSource.h"
#include "platform/ado/SqliteSession.h"

namespace ado
{

enum class ForeignKind { Jet, Xls };

struct ForeignReadLimits {
    int timeoutMs = 120000;
    qint64 memoryBytes = qint64(4) << 30;
    qint64 outputBytes = qint64(8) << 30;
    // A Jet file's reader gets no more than the program's own needs plus a few times the file:
    // what it reads can be no larger than that, and a file that leads it round in a loop must
    // not take the machine's memory before the time limit ends it.
    qint64 jetBaseBytes = qint64(256) << 20;
    int jetBytesPerFileByte = 8;
    // A reader whose progress count has not moved forward for this long (plus a second for
    // every stallBytesPerSecond of the file, for the steps that report nothing) is caught in a
    // loop: it is ended well before the time limit.
    int stallMs = 10000;
    qint64 stallBytesPerSecond = qint64(8) << 20;
};

// Limits for the readers that start from now on (tests shorten them).
void setForeignReadLimits(const ForeignReadLimits &limits);
ForeignReadLimits foreignReadLimits();

// Reads the file in the child program; raises EOleException naming the file when it cannot.
std::unique_ptr<TableSource> readInChild(ForeignKind kind, const QString &path,
                                         const ExcelOptions &options = ExcelOptions());

// The tables of a finished reader's result file (what readInChild hands back); raises
// EOleException naming path when the file cannot be read.
std::unique_ptr<TableSource> childResultSource(const QString &file, const QString &path);

// The child program's body: wexreader jet|xls FILE OUTPUT [HDR IMEX ROWS [PROGRESS]]. Writes the
// tables into OUTPUT (a new SQLite file); on failure prints "code<TAB>native<TAB>message" on
// stdout. While it reads, it keeps its progress count, as a decimal number, in the file PROGRESS.
int foreignReaderMain(const QStringList &args);

// One step read forward (a row, a piece of a long value, a page copied out). In the reader
// program the count goes to its parent, which ends a reader whose count stops moving; elsewhere
// it costs next to nothing.
void noteReadProgress();

} // namespace ado
