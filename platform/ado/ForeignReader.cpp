/*
 * Reads a foreign database or workbook by running a separate reader program and then serving its
 * result file as a table source. The parent half starts the program under limits, polls its
 * progress file, and turns its exit status and output into either an EOleException or a
 * ChildReadSource. The child half loads the tables into an in-memory session, adds a list table
 * with one row per table, and copies that database into the output file. Both halves share the
 * columns of the list table, the argument order, the tab-separated error line and the fixed-width
 * progress number, so each of these must change on both sides together.
 */
#include "platform/ado/ForeignReader.h"

#include "platform/ado/AdoErrors.h"
#include "platform/ado/JetDialect.h"
#include "platform/ado/MdbSource.h"
#include "platform/rtl/InstallDirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ado
{

namespace
{

// Native error number that goes with E_FAIL_ when the reading itself fails; a file that does not
// exist is reported with -1811 instead.
constexpr int kReadFailed = -1206;
// The child creates the list table through this constant, while ChildReadSource::open spells the
// same name inside its SELECT: change both together.
const char *const kListTable = "wex$sources";

// Guards gLimits, which is copied out whole under the lock, so a read that has begun keeps the
// limits it started with.
std::mutex gLimitsLock;
ForeignReadLimits gLimits;

// The reader program's progress count and the file its parent watches (-1: not a reader).
std::atomic<quint64> gProgress{0};
std::atomic<int> gProgressFd{-1};
// Time of the last throttled write, in coarseMs milliseconds. It starts at 0, so the first step
// counted after the progress file is open is normally written at once.
std::atomic<qint64> gProgressWrittenAt{0};

// Milliseconds from the kernel's coarse monotonic clock: cheap enough to ask at every step, and
// precise enough for a 100 ms throttle. For example, 5 s and 250000000 ns give 5000 + 250 = 5250.
qint64 coarseMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void writeProgress(int fd)
{
    // Same width every time, written in one call at the start: the parent never sees half a number.
    char text[32];
    // Twenty digits hold the largest quint64, so each write is 21 bytes with the newline and
    // covers the previous one exactly.
    const int n = std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(gProgress.load()));
    if (::pwrite(fd, text, size_t(n), 0) != n) {
        // The parent sees no progress and ends the reader: nothing more to do here.
    }
}

// The count the reader last wrote; 0 while it has written none.
quint64 readProgress(const QString &file)
{
    // Opened afresh at each poll. A file that does not exist yet, is empty or holds no number
    // reads as 0, which the polling loop takes as no advance because it compares with the best
    // count so far.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    // The conversion is decimal, so the leading zeros do not matter: nineteen zeros followed by 7
    // and a newline give 7.
    const quint64 v = f.read(32).trimmed().toULongLong(&ok);
    return ok ? v : 0;
}

QString readerProgram()
{
    const QString env = qEnvironmentVariable("WEX_READER_PROGRAM");
    if (!env.isEmpty())
        return env;
    // applicationDirPath needs an application object; without one the directory is cut from the
    // target of the /proc link, so /opt/app/bin/tool gives /opt/app/bin.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()
                                                           .section(QLatin1Char('/'), 0, -2);
    return rtl::HelperProgramPath(QStringLiteral("wexreader"), dir);
}

// The rows of one table of the child's file, handed to the session as they are read.
class ChildReadSource : public TableSource
{
public:
    // dir may be null: then the result file belongs to the caller and is not removed with this
    // source.
    ChildReadSource(std::unique_ptr<QTemporaryDir> dir, const QString &file, const QString &path)
        : dir_(std::move(dir)), path_(path)
    {
        try {
            open(file);
        } catch (...) {
            sqlite3_close_v2(db_); // no destructor runs for a constructor that throws
            throw;
        }
    }
    // The destructor body runs before the members are destroyed, so the connection is closed
    // before dir_ deletes the directory that holds its file.
    ~ChildReadSource() override { sqlite3_close_v2(db_); }

    QStringList tableNames() override { return names_; }
    QString dbmsName() const override { return dbms_; }

private:
    // Reads the list table once, in the order the child wrote it, so names and errors are known
    // before any table is loaded. The child puts the same dbms value in each row, so it does not
    // matter that the last one stays; with no rows it is empty.
    void open(const QString &file)
    {
        // SQLite normally hands back a handle even when opening fails, so fail() can read the
        // message from it and the constructor still has to close it.
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fail();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT name, dbms, error, code, native FROM \"wex$sources\" ORDER BY ord", -1,
                               &st, nullptr) != SQLITE_OK)
            fail();
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            names_ << name;
            dbms_ = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            // A null error column marks a table that loaded in the child; only the others get an
            // entry in errors_.
            if (sqlite3_column_type(st, 2) != SQLITE_NULL)
                errors_.insert(name, {QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 2))),
                                      qint32(sqlite3_column_int64(st, 3)), sqlite3_column_int(st, 4)});
        }
        sqlite3_finalize(st);
    }

public:
    // Raises the child's recorded error here and not when the source is opened, so one unreadable
    // table does not block the rest. Otherwise it passes the declared column types to
    // createAndFill, which pulls the rows through the callback until that returns false.
    void load(SqliteSession &session, const QString &table) override
    {
        const auto error = errors_.constFind(table);
        if (error != errors_.constEnd())
            raise(error->message, error->code, error->native);
        const QByteArray quoted = JetDialect::quote(table).toUtf8();
        QList<QPair<QString, QString>> columns;
        sqlite3_stmt *info = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT name, type FROM pragma_table_info(?)", -1, &info, nullptr) != SQLITE_OK)
            fail();
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(info, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(info) == SQLITE_ROW)
            columns.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 0))),
                            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1)))});
        sqlite3_finalize(info);
        sqlite3_stmt *rows = nullptr;
        if (sqlite3_prepare_v2(db_, QByteArray("SELECT * FROM " + quoted).constData(), -1, &rows, nullptr) !=
            SQLITE_OK)
            fail();
        // Finalizes the statement however load is left, also when an exception comes out of
        // createAndFill.
        struct Finalize {
            sqlite3_stmt *st;
            ~Finalize() { sqlite3_finalize(st); }
        } guard{rows};
        const int n = int(columns.size());
        session.createAndFill(table, columns, [&](QVariantList &row) {
            if (sqlite3_step(rows) != SQLITE_ROW)
                return false;
            for (int i = 0; i < n; ++i) {
                // The type of the stored value decides, not the declared type of the column, since
                // SQLite lets them differ from row to row. NULL reaches the default and becomes an
                // empty QVariant.
                switch (sqlite3_column_type(rows, i)) {
                case SQLITE_INTEGER:
                    row << QVariant(qlonglong(sqlite3_column_int64(rows, i)));
                    break;
                case SQLITE_FLOAT:
                    row << QVariant(sqlite3_column_double(rows, i));
                    break;
                case SQLITE_TEXT:
                    // With the byte count given, text that contains a zero character is not cut
                    // off there.
                    row << QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(rows, i)),
                                                      sqlite3_column_bytes(rows, i)));
                    break;
                case SQLITE_BLOB:
                    row << QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(rows, i)),
                                               sqlite3_column_bytes(rows, i)));
                    break;
                default:
                    row << QVariant();
                }
            }
            return true;
        });
    }

private:
    // Takes the message from db_, so call it directly after the failing call, before another
    // SQLite call replaces the message.
    [[noreturn]] void fail() const
    {
        raise(u"The file '%1' could not be read: %2."_qs.arg(path_, QString::fromUtf8(sqlite3_errmsg(db_))), E_FAIL_,
              kReadFailed);
    }

    std::unique_ptr<QTemporaryDir> dir_; // removed with the source
    // The foreign file's path, used for messages only; the database open in db_ is a different
    // file.
    QString path_;
    sqlite3 *db_ = nullptr;
    QStringList names_;
    QString dbms_;
    struct Error {
        QString message;
        qint32 code;
        int native;
    };
    QHash<QString, Error> errors_;
};

} // namespace

// Counts each call but writes the file only when 100 ms have passed since the last write: after a
// write at 5000, a call at 5080 just counts and one at 5100 writes. Steps that fall inside the
// last interval are covered by FinalCount in foreignReaderMain.
void noteReadProgress()
{
    gProgress.fetch_add(1, std::memory_order_relaxed);
    const int fd = gProgressFd.load(std::memory_order_relaxed);
    if (fd < 0)
        return;
    const qint64 now = coarseMs();
    if (now - gProgressWrittenAt.load(std::memory_order_relaxed) >= 100) {
        gProgressWrittenAt.store(now, std::memory_order_relaxed);
        writeProgress(fd);
    }
}

void setForeignReadLimits(const ForeignReadLimits &limits)
{
    std::lock_guard<std::mutex> lock(gLimitsLock);
    gLimits = limits;
}

ForeignReadLimits foreignReadLimits()
{
    std::lock_guard<std::mutex> lock(gLimitsLock);
    return gLimits;
}

std::unique_ptr<TableSource> childResultSource(const QString &file, const QString &path)
{
    return std::make_unique<ChildReadSource>(nullptr, file, path);
}

// Waits for the reader in short rounds, then maps the outcome: a death by signal gives a general
// message, a non-zero exit code the reader's own error, and exit code 0 a source that takes over
// the temporary directory. On each raise after dir is created, unwinding removes the directory
// with whatever was written there.
std::unique_ptr<TableSource> readInChild(ForeignKind kind, const QString &path, const ExcelOptions &options)
{
    if (!QFileInfo::exists(path))
        raise(u"Could not find file '%1'."_qs.arg(path), E_FAIL_, -1811);
    const ForeignReadLimits limits = foreignReadLimits();
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        raise(u"The file '%1' could not be read: no room for a temporary copy."_qs.arg(path), E_FAIL_, kReadFailed);
    const QString out = dir->filePath(QStringLiteral("read.sqlite"));
    qint64 memory = limits.memoryBytes;
    if (kind == ForeignKind::Jet) {
        // Dividing the limit instead of multiplying the size avoids overflow for a huge file. With
        // the default limits a 10 MiB file gets 256 + 10 * 8 = 336 MiB; from 480 MiB on the
        // general 4 GiB limit applies.
        const qint64 size = QFileInfo(path).size();
        if (size <= (memory - limits.jetBaseBytes) / qMax(1, limits.jetBytesPerFileByte))
            memory = qMin(memory, limits.jetBaseBytes + size * limits.jetBytesPerFileByte);
    }
    const QString progress = dir->filePath(QStringLiteral("progress"));
    QProcess child;
    child.setProgram(readerProgram());
    // Positional: foreignReaderMain reads these by index, in this order.
    child.setArguments({kind == ForeignKind::Jet ? u"jet"_qs : u"xls"_qs, QFileInfo(path).absoluteFilePath(), out,
                        options.header ? u"1"_qs : u"0"_qs, options.importMode ? u"1"_qs : u"0"_qs,
                        QString::number(options.typeGuessRows), progress});
    // The libraries' complaints go nowhere the user sees.
    child.setStandardErrorFile(QProcess::nullDevice());
#ifdef WEX_SANITIZE
    // Our own reader, built with AddressSanitizer, reserves terabytes of address space for its
    // shadow memory at start: no address-space bound leaves room for that. A stand-in program
    // is not built so and keeps its bound.
    const bool boundAddressSpace = !qEnvironmentVariableIsEmpty("WEX_READER_PROGRAM");
#else
    const bool boundAddressSpace = true;
#endif
    // Runs in the new process between fork and exec, where only async-signal-safe calls are
    // allowed; hence the values are worked out beforehand and captured by copy. The limits outlive
    // the exec.
    child.setChildProcessModifier([limits, memory, boundAddressSpace] {
        const rlimit mem{rlim_t(memory), rlim_t(memory)};
        const rlimit size{rlim_t(limits.outputBytes), rlim_t(limits.outputBytes)};
        const rlimit core{0, 0};
        if (boundAddressSpace)
            ::setrlimit(RLIMIT_AS, &mem);
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::setrlimit(RLIMIT_CORE, &core);
    });
    child.start();
    if (!child.waitForStarted(30000))
        raise(u"The file '%1' could not be read: the reader program %2 did not start."_qs.arg(path, child.program()),
              E_FAIL_, kReadFailed);
    // A looping reader is caught by its progress count standing still, long before the time
    // limit; a slow reader that keeps counting forward runs on to the limit.
    const qint64 stallMs =
        qint64(limits.stallMs) +
        (limits.stallBytesPerSecond > 0 ? QFileInfo(path).size() / limits.stallBytesPerSecond * 1000 : 0);
    // advancedAt starts at 0, so a reader that never writes a count is stopped stallMs after the
    // start. With the default limits an 80 MiB file may stand still for 10000 + 10 * 1000 = 20000
    // ms; a file under 8 MiB gets no extra time.
    QElapsedTimer clock;
    clock.start();
    quint64 best = 0;
    qint64 advancedAt = 0;
    const auto stop = [&] {
        child.kill();
        child.waitForFinished(5000);
    };
    for (;;) {
        const qint64 left = limits.timeoutMs - clock.elapsed();
        if (left <= 0) {
            stop();
            raise(u"The file '%1' could not be read: reading it took longer than %2 seconds."_qs.arg(path).arg(
                      limits.timeoutMs / 1000.0),
                  E_FAIL_, kReadFailed);
        }
        // Waits 250 ms at most, or less near the deadline. The state is checked as well because
        // waitForFinished returns false for a process that has already ended.
        if (child.waitForFinished(int(qMin<qint64>(left, 250))) || child.state() == QProcess::NotRunning)
            break;
        const quint64 now = readProgress(progress);
        if (now > best) {
            best = now;
            advancedAt = clock.elapsed();
        } else if (clock.elapsed() - advancedAt > stallMs) {
            stop();
            raise(u"The file '%1' could not be read: it is damaged or not in the expected format."_qs.arg(path),
                  E_FAIL_, kReadFailed);
        }
    }
    const QString answer = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    // A reader killed by a signal, such as a crash or SIGXFSZ from the file-size limit, has no
    // complete answer to parse.
    if (child.exitStatus() != QProcess::NormalExit)
        raise(u"The file '%1' could not be read: it is damaged or not in the expected format (the reader stopped)."_qs
                  .arg(path),
              E_FAIL_, kReadFailed);
    if (child.exitCode() != 0) {
        // The reader's own error: code, native error and message, on the last line (a library
        // may have printed before it).
        const QStringList parts = answer.section(u'\n', -1).split(u'\t');
        // The message may contain tabs itself, so everything from the third part on is joined
        // again.
        if (parts.size() >= 3)
            raise(parts.mid(2).join(u'\t'), qint32(parts[0].toLongLong()), parts[1].toInt());
        raise(u"The file '%1' could not be read: it is damaged or not in the expected format."_qs.arg(path), E_FAIL_,
              kReadFailed);
    }
    return std::make_unique<ChildReadSource>(std::move(dir), out, path);
}

int foreignReaderMain(const QStringList &args)
{
    if (args.size() < 3) {
        std::fprintf(stdout, "%d\t%d\tusage: wexreader jet|xls FILE OUTPUT [HDR IMEX ROWS [PROGRESS]]\n", int(E_FAIL_),
                     -1);
        return 2;
    }
    // The libraries print what they find odd (hex dumps of damaged pages) on standard output:
    // that goes to standard error, which the parent discards, and the answer alone goes out.
    std::fflush(stdout);
    FILE *answer = stdout;
    // The duplicate keeps the real output reachable once descriptor 1 points at standard error. If
    // a step fails, answer stays the ordinary stdout.
    if (const int fd = ::dup(STDOUT_FILENO); fd >= 0) {
        if (FILE *f = ::fdopen(fd, "w"); f && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0)
            answer = f;
    }
    int progressFd = -1;
    if (args.size() > 6) {
        progressFd = ::open(QFile::encodeName(args[6]).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        gProgressFd.store(progressFd);
    }
    // Its destructor runs on every way out of the function, after the catch blocks too. It clears
    // gProgressFd before closing, so no later step writes to a closed descriptor.
    struct FinalCount {
        int fd;
        ~FinalCount()
        {
            if (fd < 0)
                return;
            gProgressFd.store(-1);
            writeProgress(fd);
            ::close(fd);
        }
    } finalCount{progressFd};
    try {
        std::unique_ptr<TableSource> source;
        if (args[0] == QLatin1String("jet")) {
            source = openMdbSourceInProcess(args[1]);
        } else {
            // Arguments left out give the same values as the defaults of ExcelOptions.
            ExcelOptions o;
            o.header = args.value(3, u"1"_qs) == QLatin1String("1");
            o.importMode = args.value(4) == QLatin1String("1");
            o.typeGuessRows = args.value(5, u"8"_qs).toInt();
            source = excelSource(readXlsWorkbook(args[1]), o, args[1]);
        }
        // Names and dbms are taken first, because the source is moved into the session next.
        const QStringList names = source->tableNames();
        const QString dbms = source->dbmsName();
        auto session = SqliteSession::openSource(std::move(source));
        // A table that cannot be read is listed with its error, which opening it then raises.
        QList<QVariantList> list;
        for (const QString &n : names) {
            // The values stand in the order of cols below; the last three stay null for a table
            // that loads.
            QVariantList row{int(list.size()), n, dbms, QVariant(), QVariant(), QVariant()};
            noteReadProgress();
            try {
                session->ensureLoaded(n);
            } catch (const EOleException &e) {
                row[3] = e.Message();
                row[4] = e.ErrorCode();
                row[5] = e.NativeError();
            }
            list << row;
        }
        // SQLite refuses writes while query_only is on, and the list table still has to be created
        // in this database.
        sqlite3_exec(session->handle(), "PRAGMA query_only=0", nullptr, nullptr, nullptr);
        const QList<QPair<QString, QString>> cols{{u"ord"_qs, u"INTEGER"_qs}, {u"name"_qs, u"TEXT"_qs},
                                                  {u"dbms"_qs, u"TEXT"_qs},   {u"error"_qs, u"TEXT"_qs},
                                                  {u"code"_qs, u"INTEGER"_qs}, {u"native"_qs, u"INTEGER"_qs}};
        qsizetype i = 0;
        session->createAndFill(QString::fromLatin1(kListTable), cols, [&](QVariantList &row) {
            if (i >= list.size())
                return false;
            row = list[i++];
            return true;
        });
        // The in-memory database, copied whole into the new file.
        sqlite3 *target = nullptr;
        int rc = sqlite3_open_v2(args[2].toUtf8().constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_backup *copy = sqlite3_backup_init(target, "main", session->handle(), "main");
            if (copy) {
                // In steps, so that a big copy counts as progress too.
                do {
                    // SQLITE_OK means pages remain and SQLITE_DONE ends the copy: 2500 pages take
                    // three steps. Any other code also ends the loop and is raised below.
                    rc = sqlite3_backup_step(copy, 1024);
                    noteReadProgress();
                } while (rc == SQLITE_OK);
                sqlite3_backup_finish(copy);
            } else {
                rc = sqlite3_errcode(target);
            }
        }
        // The message belongs to the handle, so it is fetched before the handle is closed.
        const QString why = QString::fromUtf8(target ? sqlite3_errmsg(target) : "out of memory");
        sqlite3_close_v2(target);
        if (rc != SQLITE_DONE)
            raise(u"The file '%1' could not be read: %2."_qs.arg(args[1], why), E_FAIL_, kReadFailed);
        return 0;
    } catch (const EOleException &e) {
        // The parent reads only the last line of the output, so line breaks inside the message
        // become spaces.
        std::fprintf(answer, "%d\t%d\t%s\n", int(e.ErrorCode()), e.NativeError(),
                     QString(e.Message()).replace(u'\n', u' ').toUtf8().constData());
        std::fflush(answer);
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(answer, "%d\t%d\t%s\n", int(E_FAIL_), kReadFailed, e.what());
        std::fflush(answer);
        return 2;
    }
}

} // namespace ado
