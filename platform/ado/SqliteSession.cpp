#include "platform/ado/SqliteSession.h"

#include "platform/ado/JetDialect.h"
#include "platform/rtl/Variant.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sqlite3.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ado
{

namespace
{

constexpr int ApplicationId = 0x57455844; // marks files this engine made
const QString PasswordTable = u"MSysDbPassword"_qs;
const QString CounterIndexPrefix = u"wex_counterix_"_qs;
constexpr int PasswordIterations = 20000;
constexpr int OpenWaitMs = 1000;
constexpr int LockWaitMs = 5000;
constexpr int LockTryMs = 2;

// Waits up to LockWaitMs for another user's lock, trying again every few milliseconds: a write
// waiting beside an import gets in between two of its batches instead of sleeping past the
// moment (the engine's own wait sleeps up to 100 ms at a time) until it is refused.
int waitForLock(void *, int tries)
{
    if (tries * LockTryMs >= LockWaitMs)
        return 0;
    ::usleep(LockTryMs * 1000);
    return 1;
}
// The rows of a result sorted in its copy that the first sort keeps: a screen's worth and more.
constexpr int FirstSortedRows = 256;

QString upperType(const QString &decl)
{
    return decl.trimmed().toUpper();
}

int sizeArg(const QString &decl, int fallback)
{
    static const QRegularExpression re(u"\\(\\s*(\\d+)"_qs);
    const auto m = re.match(decl);
    return m.hasMatch() ? m.captured(1).toInt() : fallback;
}

enum class Kind { Text, Memo, Bool, Int, BigInt, Float, Currency, Date, Binary, Guid, Decimal, Any };

Kind kindOf(int adoType)
{
    switch (adoType) {
    case adBoolean:
        return Kind::Bool;
    case adTinyInt:
    case adUnsignedTinyInt:
    case adSmallInt:
    case adInteger:
        return Kind::Int;
    case adBigInt:
        return Kind::BigInt;
    case adSingle:
    case adDouble:
        return Kind::Float;
    case adCurrency:
        return Kind::Currency;
    case adNumeric:
    case adDecimal:
        return Kind::Decimal;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
        return Kind::Date;
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
        return Kind::Binary;
    case adGUID:
        return Kind::Guid;
    case adLongVarWChar:
    case adLongVarChar:
        return Kind::Memo;
    case adEmpty:
    case adVariant:
        return Kind::Any;
    default:
        return Kind::Text;
    }
}

QString dateText(const QDateTime &dt)
{
    return dt.time().msec() ? dt.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_qs)
                            : dt.toString(u"yyyy-MM-dd HH:mm:ss"_qs);
}

QVariant parseDate(const QString &s)
{
    static const QString formats[] = {u"yyyy-MM-dd HH:mm:ss"_qs, u"yyyy-MM-dd HH:mm:ss.zzz"_qs,
                                      u"yyyy-MM-ddTHH:mm:ss"_qs, u"yyyy-MM-dd"_qs, u"yyyy-MM-dd HH:mm"_qs};
    for (const QString &f : formats) {
        const QDateTime dt = QDateTime::fromString(s, f);
        if (dt.isValid())
            return dt;
    }
    return s;
}

// Jet's scalar functions that SQLite lacks.
void fnUpper(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v[0])));
    const QByteArray r = (sqlite3_user_data(c) ? s.toUpper() : s.toLower()).toUtf8();
    sqlite3_result_text(c, r.constData(), r.size(), SQLITE_TRANSIENT);
}

QString argText(sqlite3_value *v)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)));
}

void resultText(sqlite3_context *c, const QString &s)
{
    const QByteArray r = s.toUtf8();
    sqlite3_result_text(c, r.constData(), r.size(), SQLITE_TRANSIENT);
}

void fnLen(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    sqlite3_result_int(c, int(argText(v[0]).size()));
}

void fnMid(sqlite3_context *c, int n, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    const QString s = argText(v[0]);
    const int start = qMax(1, sqlite3_value_int(v[1]));
    const int len = n > 2 ? sqlite3_value_int(v[2]) : -1;
    resultText(c, s.mid(start - 1, len < 0 ? -1 : len));
}

void fnLeft(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    const QString s = argText(v[0]);
    const int len = qMax(0, sqlite3_value_int(v[1]));
    resultText(c, sqlite3_user_data(c) ? s.right(len) : s.left(len));
}

void fnNow(sqlite3_context *c, int, sqlite3_value **)
{
    resultText(c, QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs));
}

void fnNz(sqlite3_context *c, int n, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) != SQLITE_NULL)
        return sqlite3_result_value(c, v[0]);
    if (n > 1)
        return sqlite3_result_value(c, v[1]);
    sqlite3_result_text(c, "", 0, SQLITE_STATIC);
}

// The Jet name of an index: SQLite's name without the "~n" that keeps it unique.
QString jetIndexName(const QString &internal)
{
    static const QRegularExpression re(u"~\\d+$"_qs);
    QString n = internal;
    n.remove(re);
    return n;
}

void registerJetFunctions(sqlite3 *db)
{
    static int upper = 1;
    sqlite3_create_function_v2(db, "UCASE", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &upper, fnUpper, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "LCASE", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnUpper, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "LEN", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnLen, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "MID", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnMid, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "MID", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnMid, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "LEFT", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnLeft, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "RIGHT", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &upper, fnLeft, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "NOW", 0, SQLITE_UTF8, nullptr, fnNow, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "NZ", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnNz, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "NZ", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnNz, nullptr,
                               nullptr, nullptr);
}

// The file's change counter, read from the file itself: every commit of any user moves it. Read
// inside a read of the file (no commit can land then), two reads that find the same counter
// saw the same rows. False where commits do not move it (a write-ahead log) or it is unreadable.
bool readChangeCounter(sqlite3 *db, quint32 &counter)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return false;
    unsigned char head[28] = {};
    if (file->pMethods->xRead(file, head, int(sizeof head), 0) != SQLITE_OK)
        return false;
    if (head[18] == 2 || head[19] == 2)
        return false;
    counter = quint32(head[24]) << 24 | quint32(head[25]) << 16 | quint32(head[26]) << 8 | head[27];
    return true;
}

// Whether each function a statement calls gives the same value for the same rows, by the
// engine's authorizer: the names it calls are gathered while it is prepared. Two reads of one
// moment of the file then give the same rows (random(), now() and the like would not).
struct FunctionNames {
    QSet<QByteArray> names;
    static int note(void *self, int action, const char *, const char *name, const char *, const char *)
    {
        if (action == SQLITE_FUNCTION && name)
            static_cast<FunctionNames *>(self)->names.insert(QByteArray(name).toLower());
        return SQLITE_OK;
    }
    bool allSteady() const
    {
        static const QSet<QByteArray> steady{
            "abs",    "char",   "coalesce",     "concat", "concat_ws", "format",  "glob",     "hex",
            "ifnull", "iif",    "instr",        "length", "like",      "likely",  "lower",    "ltrim",
            "max",    "min",    "nullif",       "printf", "quote",     "replace", "round",    "rtrim",
            "sign",   "substr", "substring",    "trim",   "typeof",    "unicode", "unlikely", "upper",
            "avg",    "count",  "group_concat", "sum",    "total",     "ucase",   "lcase",    "len",
            "mid",    "left",   "right",        "nz"};
        for (const QByteArray &n : names)
            if (!steady.contains(n))
                return false;
        return true;
    }
};

// Copies of results that programs killed while making them left in the temporary folder: this
// user's files of processes that no longer run, with no lock of any process on them.
void removeLeftCopies(const QDir &dir)
{
    static const QRegularExpression name(u"^wexresult-(\\d+)-\\d+\\.db$"_qs);
    for (const QString &file :
         dir.entryList({u"wexresult-*.db"_qs}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = name.match(file);
        bool ok = false;
        const qint64 pid = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
        if (!ok || pid <= 0 || pid > INT_MAX || pid == qint64(::getpid()))
            continue;
        // running, or not ours to ask about
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(file));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st = {};
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool left = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                          ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
        ::close(fd);
        if (left)
            ::unlink(path.constData());
    }
}

std::function<void()> &copyReadPauseHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &copyRowsPauseHook()
{
    static std::function<void()> hook;
    return hook;
}

// The result read by a connection of its own while its copy is being made, at the copy's moment of
// the file, so that reading on need not wait for the copy's end. The copy lets go of it when it is
// done (the read holds the file no longer than the copy does); the statement reads on from the copy
// then. Each is used under m alone, by the reader's thread or by the copy's.
struct FollowRead {
    std::mutex m;
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    bool released = false;
    // under m
    void close()
    {
        sqlite3_finalize(std::exchange(st, nullptr));
        sqlite3_close_v2(std::exchange(db, nullptr));
        released = true;
    }
    void release()
    {
        std::lock_guard lock(m);
        close();
    }
};

// A result's copy made by a connection of its own on a thread of its own, so that the first rows
// and the count (read meanwhile by the session's connection) show before the copy is done: it
// opens the file, attaches the empty copy, takes its read of the file and notes the change
// counter (started), then copies every row (done).
class BackgroundCopy
{
public:
    BackgroundCopy(const QString &database, const QString &copyPath, QByteArray create, QByteArray insert)
        : database_(database.toUtf8()), copyPath_(copyPath.toUtf8()), create_(std::move(create)),
          insert_(std::move(insert))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~BackgroundCopy()
    {
        stop();
        if (copy_)
            sqlite3_close_v2(copy_);
    }

    // Waits until the copy holds its read of the file: false when it could not begin.
    bool waitStarted(quint32 &counter, bool &counted)
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return started_ || done_; });
        counter = counter_;
        counted = counted_;
        return started_ && rc_ == SQLITE_DONE;
    }
    // Waits until every row is copied; false with the engine's code and text when it failed.
    // The copy, open for reading and its file's name gone, is then the caller's.
    bool waitDone(sqlite3 *&copy, qint64 &rows, int &rc, int &ext, QString &why)
    {
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return done_; });
        }
        if (thread_.joinable())
            thread_.join();
        copy = std::exchange(copy_, nullptr);
        rows = rows_;
        rc = rc_;
        ext = ext_;
        why = why_;
        return rc_ == SQLITE_DONE && copy;
    }
    // Hands over a read that the copy lets go of when it ends: false (nothing kept) when it ends
    // already.
    bool follow(std::shared_ptr<FollowRead> read)
    {
        std::lock_guard lock(m_);
        if (finishing_)
            return false;
        follow_ = std::move(read);
        return true;
    }
    // Breaks off a copy no longer needed.
    void stop()
    {
        {
            std::lock_guard lock(m_);
            if (!done_ && db_)
                sqlite3_interrupt(db_);
            stopped_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run()
    {
        sqlite3 *db = nullptr;
        int rc =
            sqlite3_open_v2(database_.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        {
            std::lock_guard lock(m_);
            db_ = db;
            if (stopped_)
                rc = SQLITE_INTERRUPT;
        }
        const auto exec = [&](const QByteArray &sql) {
            if (rc == SQLITE_OK || rc == SQLITE_DONE)
                rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        };
        sqlite3_stmt *attach = nullptr, *insert = nullptr, *read = nullptr;
        bool attached = false, begun = false;
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, LockWaitMs);
            registerJetFunctions(db);
            rc = sqlite3_prepare_v2(db, "ATTACH ? AS wexcopy", -1, &attach, nullptr);
            if (rc == SQLITE_OK)
                rc =
                    sqlite3_bind_text(attach, 1, copyPath_.constData(), int(copyPath_.size()), SQLITE_STATIC);
            if (rc == SQLITE_OK)
                rc = sqlite3_step(attach);
            attached = rc == SQLITE_DONE;
            if (attached)
                rc = SQLITE_OK;
            sqlite3_finalize(attach);
        }
        exec(create_);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db, insert_.constData(), int(insert_.size()), &insert, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            begun = rc == SQLITE_OK;
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM main.sqlite_master", -1, &read, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(read)) == SQLITE_ROW)
            rc = SQLITE_DONE;
        sqlite3_finalize(read);
        {
            std::lock_guard lock(m_);
            counted_ = rc == SQLITE_DONE && readChangeCounter(db, counter_);
            started_ = true;
            rc_ = rc == SQLITE_DONE ? SQLITE_DONE : rc;
            if (rc != SQLITE_DONE)
                why_ = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        }
        cv_.notify_all();
        qint64 rows = 0;
        int ext = 0;
        QString why;
        if (rc == SQLITE_DONE) {
            if (auto &pause = copyRowsPauseHook())
                pause();
            rc = sqlite3_step(insert);
            rows = sqlite3_changes64(db);
            ext = sqlite3_extended_errcode(db);
            why = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(insert);
        if (begun) {
            const int end =
                sqlite3_exec(db, rc == SQLITE_DONE ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
            if (rc == SQLITE_DONE && end != SQLITE_OK) {
                rc = end;
                ext = sqlite3_extended_errcode(db);
                why = QString::fromUtf8(sqlite3_errmsg(db));
            }
        }
        std::shared_ptr<FollowRead> follow;
        {
            std::lock_guard lock(m_);
            finishing_ = true;
            follow = std::move(follow_);
        }
        // the copy holds the file no longer: neither does the read that followed it
        if (follow)
            follow->release();
        if (attached)
            sqlite3_exec(db, "DETACH wexcopy", nullptr, nullptr, nullptr);
        sqlite3 *copy = nullptr;
        if (rc == SQLITE_DONE) {
            // opened for reading, the copy keeps no name in the temporary folder
            rc = sqlite3_open_v2(copyPath_.constData(), &copy, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
            if (rc == SQLITE_OK) {
                rc = SQLITE_DONE;
            } else {
                ext = rc;
                why = QString::fromUtf8(copy ? sqlite3_errmsg(copy) : sqlite3_errstr(rc));
                sqlite3_close_v2(std::exchange(copy, nullptr));
            }
        }
        QFile::remove(QString::fromUtf8(copyPath_));
        {
            std::lock_guard lock(m_);
            copy_ = copy;
            if (rc_ == SQLITE_DONE) {
                rc_ = rc;
                ext_ = ext;
                why_ = why;
                rows_ = rows;
            }
            db_ = nullptr;
            done_ = true;
        }
        cv_.notify_all();
        sqlite3_close_v2(db);
    }

    const QByteArray database_, copyPath_, create_, insert_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    sqlite3 *db_ = nullptr;
    sqlite3 *copy_ = nullptr;
    std::shared_ptr<FollowRead> follow_;
    bool started_ = false, done_ = false, stopped_ = false, counted_ = false, finishing_ = false;
    quint32 counter_ = 0;
    qint64 rows_ = 0;
    int rc_ = SQLITE_OK, ext_ = 0;
    QString why_;
};

} // namespace

ColumnInfo columnInfoFromDeclaration(const QString &name, const QString &declaredType)
{
    ColumnInfo ci;
    ci.name = name;
    ci.typeName = JetDialect::jetType(declaredType.trimmed());
    const QString t = upperType(ci.typeName);
    const QString base = t.section(u'(', 0, 0).trimmed();
    auto is = [&](std::initializer_list<const char16_t *> names) {
        for (auto n : names)
            if (base == QStringView(n))
                return true;
        return false;
    };
    if (is({u"TEXT", u"VARCHAR", u"CHAR", u"NVARCHAR", u"NCHAR", u"STRING", u"ALPHANUMERIC", u"CHARACTER",
            u"CHARACTER VARYING", u"NATIONAL CHARACTER"})) {
        ci.type = base == u"CHAR"_qs || base == u"NCHAR"_qs ? adWChar : adVarWChar;
        ci.definedSize = sizeArg(t, 255);
    } else if (is({u"MEMO", u"LONGTEXT", u"LONGCHAR", u"NOTE", u"NTEXT", u"LONG TEXT", u"CLOB"})) {
        ci.type = adLongVarWChar;
        ci.definedSize = 0;
    } else if (is({u"YESNO", u"BIT", u"BOOLEAN", u"LOGICAL", u"LOGICAL1", u"BOOL"})) {
        ci.type = adBoolean;
        ci.definedSize = 2;
    } else if (is({u"BYTE", u"TINYINT", u"INTEGER1"})) {
        ci.type = adUnsignedTinyInt;
        ci.definedSize = 1;
    } else if (is({u"SHORT", u"SMALLINT", u"INTEGER2"})) {
        ci.type = adSmallInt;
        ci.definedSize = 2;
    } else if (is({u"LONG", u"INT", u"INTEGER", u"INTEGER4", u"COUNTER", u"AUTOINCREMENT", u"IDENTITY",
                   u"MEDIUMINT"})) {
        ci.type = adInteger;
        ci.definedSize = 4;
        ci.autoIncrement = base == u"COUNTER"_qs || base == u"AUTOINCREMENT"_qs || base == u"IDENTITY"_qs;
    } else if (is({u"BIGINT", u"INT8", u"INTEGER8", u"LONGLONG"})) {
        ci.type = adBigInt;
        ci.definedSize = 8;
    } else if (is({u"SINGLE", u"REAL", u"FLOAT4", u"IEEESINGLE"})) {
        ci.type = adSingle;
        ci.definedSize = 4;
    } else if (is({u"DOUBLE", u"FLOAT", u"FLOAT8", u"NUMBER", u"IEEEDOUBLE", u"DOUBLE PRECISION"})) {
        ci.type = adDouble;
        ci.definedSize = 8;
    } else if (is({u"CURRENCY", u"MONEY"})) {
        ci.type = adCurrency;
        ci.definedSize = 8;
    } else if (is({u"DATETIME", u"DATE", u"TIME", u"TIMESTAMP"})) {
        ci.type = adDate;
        ci.definedSize = 8;
    } else if (is({u"DECIMAL", u"NUMERIC", u"DEC"})) {
        ci.type = adNumeric;
        ci.definedSize = 19;
        static const QRegularExpression re(u"\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+))?"_qs);
        const auto m = re.match(t);
        ci.precision = m.hasMatch() ? m.captured(1).toInt() : 18;
        ci.scale = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toInt() : 0;
    } else if (is({u"GUID", u"UNIQUEIDENTIFIER"})) {
        ci.type = adGUID;
        ci.definedSize = 16;
    } else if (is({u"BINARY", u"VARBINARY"})) {
        ci.type = adVarBinary;
        ci.definedSize = sizeArg(t, 255);
    } else if (is({u"LONGBINARY", u"OLEOBJECT", u"IMAGE", u"BLOB", u"GENERAL", u"LONG BINARY"})) {
        ci.type = adLongVarBinary;
        ci.definedSize = 0;
    } else if (t.isEmpty()) {
        ci.type = adVariant;
    } else {
        ci.type = adVarWChar;
        ci.definedSize = 255;
    }
    return ci;
}

// ---------------------------------------------------------------------------------------------

class SqliteStatement : public Statement
{
public:
    SqliteStatement(SqliteSession *session, sqlite3_stmt *stmt) : s_(session), stmt_(stmt), cur_(stmt)
    {
        const int n = sqlite3_column_count(stmt_);
        hasResult_ = n > 0;
        for (int i = 0; i < n; ++i) {
            const char *decl = sqlite3_column_decltype(stmt_, i);
            ColumnInfo ci = columnInfoFromDeclaration(QString::fromUtf8(sqlite3_column_name(stmt_, i)),
                                                      decl ? QString::fromUtf8(decl) : QString());
            const char *table = sqlite3_column_table_name(stmt_, i);
            const char *origin = sqlite3_column_origin_name(stmt_, i);
            if (table && origin) {
                ci.baseTable = QString::fromUtf8(table);
                const char *dt = nullptr, *coll = nullptr;
                int notNull = 0, pk = 0, autoinc = 0;
                if (sqlite3_table_column_metadata(s_->db_, sqlite3_column_database_name(stmt_, i), table,
                                                  origin, &dt, &coll, &notNull, &pk, &autoinc) == SQLITE_OK) {
                    ci.nullable = !notNull && !pk;
                    if (autoinc) {
                        ci.autoIncrement = true;
                        ci.typeName = u"COUNTER"_qs;
                    }
                }
            } else {
                ci.readOnly = true;
            }
            cols_.append(ci);
            kinds_.append(kindOf(ci.type));
        }
    }
    ~SqliteStatement() override
    {
        dropCopy();
        sqlite3_finalize(hold_);
        sqlite3_close_v2(holdDb_);
        sqlite3_finalize(stmt_);
    }

    // The result is copied away as it runs (SqliteSession::prepareDetached).
    void setCopied(bool on) { copy_ = on; }

    int paramCount() const override { return sqlite3_bind_parameter_count(stmt_); }

    void bind(int index, const QVariant &v) override
    {
        reset();
        rebound(index);
        const int i = index + 1;
        int rc;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt_, i);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(stmt_, i, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::UChar:
            case QMetaType::Long:
                rc = sqlite3_bind_int64(stmt_, i, v.toLongLong());
                break;
            case QMetaType::ULongLong:
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt_, i, v.toDouble());
                break;
            case QMetaType::QDateTime: {
                const QByteArray b = dateText(v.toDateTime()).toUtf8();
                rc = sqlite3_bind_text(stmt_, i, b.constData(), b.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate: {
                const QByteArray b = dateText(v.toDate().startOfDay()).toUtf8();
                rc = sqlite3_bind_text(stmt_, i, b.constData(), b.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QTime: {
                const QByteArray b = dateText(QDateTime(QDate(1899, 12, 30), v.toTime())).toUtf8();
                rc = sqlite3_bind_text(stmt_, i, b.constData(), b.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob(stmt_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray b = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt_, i, b.constData(), b.size(), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            s_->fail(rc);
    }

    void bindText(int index, const char *utf8, qsizetype size) override
    {
        reset();
        // a null pointer would bind NULL; an empty text stays a text. A statement without a
        // result reads the bytes in its one step, so they are not copied (execute() lets go
        // of them); a result reads them again row by row.
        const bool copy = hasResult_ || index >= 64;
        rebound(index);
        const int rc = size > INT_MAX ? SQLITE_TOOBIG
                                      : sqlite3_bind_text(stmt_, index + 1, utf8 ? utf8 : "", int(size),
                                                          copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
        if (rc != SQLITE_OK)
            s_->fail(rc);
        if (!copy)
            borrowed_ |= quint64(1) << index;
    }

    void bindInteger(int index, qint64 value) override
    {
        reset();
        rebound(index);
        const int rc = sqlite3_bind_int64(stmt_, index + 1, value);
        if (rc != SQLITE_OK)
            s_->fail(rc);
    }

    void bindReal(int index, double value) override
    {
        reset();
        rebound(index);
        const int rc = sqlite3_bind_double(stmt_, index + 1, value);
        if (rc != SQLITE_OK)
            s_->fail(rc);
    }

    void clearBindings() override
    {
        reset();
        sqlite3_clear_bindings(stmt_);
        borrowed_ = stale_ = 0;
    }

    void execute() override
    {
        reset();
        // texts borrowed for an earlier run and not bound again since are gone by now
        for (quint64 m = stale_; m != 0; m &= m - 1)
            sqlite3_bind_null(stmt_, std::countr_zero(m) + 1);
        stale_ = 0;
        dropCopy();
        int rc = SQLITE_OK;
        if (copy_ && hasResult_ && copyInEngine(rc)) {
            stepped_ = true;
            rewound_ = true;
        } else {
            rc = sqlite3_step(stmt_);
            if ((rc & 0xff) == SQLITE_BUSY && !sqlite3_stmt_readonly(stmt_) && s_->level_ > 0) {
                // (the refused write itself holds the transaction's read until it is reset)
                sqlite3_reset(stmt_);
                if (s_->writeAfterReads())
                    rc = sqlite3_step(stmt_);
            }
            stepped_ = true;
            rewound_ = false;
            if (copy_ && hasResult_ && (rc == SQLITE_ROW || rc == SQLITE_DONE))
                rc = copyRows(rc);
        }
        if (borrowed_) {
            // the borrowed texts were read by the step: the statement lets go of them, and
            // the next run binds NULL for those that are not bound again
            sqlite3_reset(stmt_);
            rewound_ = true;
            stale_ = borrowed_;
            borrowed_ = 0;
        }
        if (rc == SQLITE_ROW) {
            pending_ = true;
        } else if (rc == SQLITE_DONE) {
            pending_ = false;
            changes_ = hasResult_ ? -1 : sqlite3_changes64(s_->db_);
        } else {
            pending_ = false;
            if (copyDb_)
                failCopy(rc);
            if (!rewound_)
                sqlite3_reset(stmt_);
            stepped_ = false;
            s_->fail(rc);
        }
        refineTypes();
    }

    bool next() override
    {
        if (resume_)
            cur_ = std::exchange(resume_, nullptr);
        if (!stepped_)
            execute();
        if (pending_) {
            pending_ = false;
            onRow_ = true;
            return true;
        }
        if (!onRow_)
            return false;
        int rc = hold_ && cur_ == hold_ ? followStep() : sqlite3_step(cur_);
        if (rc == SQLITE_DONE && cur_ == firstRead_ && beside_)
            rc = startFollow() ? followStep() : readRest();
        else if (rc == SQLITE_DONE && !restSql_.isEmpty() && copyDb_ && cur_ == copyRead_) {
            // past the first rows of a copy sorted here: the rest, sorted now
            const QByteArray sql = std::exchange(restSql_, QByteArray());
            sqlite3_finalize(copyRead_);
            copyRead_ = nullptr;
            const int prepared =
                sqlite3_prepare_v2(copyDb_, sql.constData(), int(sql.size()), &copyRead_, nullptr);
            if (prepared != SQLITE_OK)
                failCopy(prepared);
            cur_ = copyRead_;
            rc = stepPastShown();
        }
        while (rc == SQLITE_ROW && !shown_.isEmpty() && cur_ == copyRead_ && shownFirst(cur_))
            rc = sqlite3_step(cur_);
        if (rc == SQLITE_ROW)
            return true;
        onRow_ = false;
        if (rc != SQLITE_DONE) {
            if (copy_ && copyDb_)
                failCopy(rc);
            s_->fail(rc);
        }
        return false;
    }

    int columnCount() const override { return cols_.size(); }
    ColumnInfo column(int index) const override { return cols_.value(index); }

    QVariant value(int index) const override
    {
        const int t = sqlite3_column_type(cur_, index);
        if (t == SQLITE_NULL)
            return QVariant();
        switch (kinds_[index]) {
        case Kind::Bool:
            if (t == SQLITE_TEXT) {
                const QString s = text(index).trimmed().toLower();
                return s == u"true"_qs || s == u"yes"_qs || s == u"-1"_qs || s == u"1"_qs;
            }
            return sqlite3_column_int64(cur_, index) != 0;
        case Kind::Int:
            if (t == SQLITE_TEXT || t == SQLITE_FLOAT)
                return QVariant(int(sqlite3_column_double(cur_, index)));
            return QVariant(int(sqlite3_column_int64(cur_, index)));
        case Kind::BigInt:
            return QVariant(qint64(sqlite3_column_int64(cur_, index)));
        case Kind::Float:
        case Kind::Currency:
        case Kind::Decimal:
            return sqlite3_column_double(cur_, index);
        case Kind::Date:
            if (t == SQLITE_TEXT) {
                QDate date;
                QTime time;
                if (rtl::ParseIsoDateTime(columnBytes(index), date, time))
                    return QDateTime(date, time);
                return parseDate(text(index));
            }
            // an OLE date number
            return QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                .addMSecs(qint64(sqlite3_column_double(cur_, index) * 86400000.0));
        case Kind::Binary:
        case Kind::Guid:
            if (t == SQLITE_BLOB)
                return QByteArray(static_cast<const char *>(sqlite3_column_blob(cur_, index)),
                                  sqlite3_column_bytes(cur_, index));
            return text(index);
        case Kind::Text:
        case Kind::Memo:
            return text(index);
        case Kind::Any:
            break;
        }
        return rawValue(index);
    }

    QVariant rawValue(int index) const override
    {
        switch (sqlite3_column_type(cur_, index)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(cur_, index)));
        case SQLITE_FLOAT:
            return sqlite3_column_double(cur_, index);
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char *>(sqlite3_column_blob(cur_, index)),
                              sqlite3_column_bytes(cur_, index));
        default:
            return text(index);
        }
    }

    // A statement that has not run to its end keeps a read of the file, which shuts out every
    // other user's write: reset, it lets go.
    void close() override { reset(); }

    qint64 rowsAffected() const override { return changes_; }

    qint64 resultRows() const override { return copied_; }

    // Rows of the copy by their rowid, rows kept beside it (the first ones) by theirs, negated;
    // both readers give it after the result's columns.
    qint64 copyPlace() const override
    {
        if (!onRow_ || resume_)
            return 0;
        if (cur_ == copyRead_ && copyRead_)
            return sqlite3_column_int64(cur_, int(cols_.size()));
        if (cur_ == firstRead_ && firstRead_)
            return -sqlite3_column_int64(cur_, int(cols_.size()));
        if (cur_ == hold_ && hold_)
            return served_;
        return 0;
    }

    bool readAgain(qint64 place) override
    {
        // a row read while the copy was being made is found in the copy
        if (place > 0 && !copyDb_ && beside_)
            finishCopy();
        sqlite3 *db = place > 0 ? copyDb_ : firstDb_;
        sqlite3_stmt *&st = place > 0 ? againCopy_ : againFirst_;
        if (!db || place == 0)
            return false;
        if (!st && sqlite3_prepare_v2(
                       db, place > 0 ? "SELECT * FROM r WHERE rowid = ?" : "SELECT * FROM f WHERE rowid = ?",
                       -1, &st, nullptr) != SQLITE_OK)
            raise(u"Could not keep the result: "_qs + QString::fromUtf8(sqlite3_errmsg(db)), E_FAIL_,
                  sqlite3_errcode(db));
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, place > 0 ? place : -place);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            return false;
        if (rc != SQLITE_ROW)
            raise(u"Could not keep the result: "_qs + QString::fromUtf8(sqlite3_errmsg(db)), E_FAIL_, rc);
        if (!resume_)
            resume_ = cur_;
        cur_ = st;
        return true;
    }

private:
    // The result copied by the engine itself, in the one statement that reads the file: an
    // INSERT of the statement's rows into a table of a private file attached for the copy and let
    // go of after it, so the file is read only as long as the engine needs to read the rows (a
    // copy value by value took twice that, and other users' posts waited on it). The copy is then
    // read through a connection of its own. False, with nothing done, where the engine cannot
    // copy so (a transaction is open, the connection cannot attach or write the copy): the rows
    // are then copied one by one.
    bool copyInEngine(int &rc)
    {
        sqlite3 *db = s_->db_;
        if (!sqlite3_get_autocommit(db))
            return false;
        QString text = QString::fromUtf8(sqlite3_sql(stmt_)).trimmed();
        while (text.endsWith(u';'))
            text.chop(1);
        const int n = sqlite3_column_count(stmt_);
        if (text.isEmpty() || n <= 0)
            return false;
        QByteArray body = text.toUtf8(), order;
        QList<int> keys;
        const bool sortHere = sortsOnOwnColumns(body, order, keys);
        static std::atomic<quint64> serial{0};
        removeLeftCopies(QDir(QDir::tempPath()));
        const QString path = QDir(QDir::tempPath())
                                 .filePath(u"wexresult-%1-%2.db"_qs.arg(QCoreApplication::applicationPid())
                                               .arg(serial.fetch_add(1)));
        {
            // the session's connection attaches without creating: an empty file is an empty database
            QFile empty(path);
            if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
        }
        if (copyBeside(rc, body, sortHere ? order : QByteArray(), keys, path))
            return true;
        const QByteArray schema = "wexcopy" + QByteArray::number(quintptr(this), 16);
        const auto run = [&](const QByteArray &sql) {
            return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        };
        {
            sqlite3_stmt *attach = nullptr;
            int a = sqlite3_prepare_v2(db, "ATTACH ? AS " + schema, -1, &attach, nullptr);
            const QByteArray file = path.toUtf8();
            if (a == SQLITE_OK)
                a = sqlite3_bind_text(attach, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT);
            if (a == SQLITE_OK)
                a = sqlite3_step(attach);
            sqlite3_finalize(attach);
            if (a != SQLITE_DONE) {
                QFile::remove(path);
                return false;
            }
        }
        struct Detach {
            std::function<void()> f;
            ~Detach() { f(); }
        } detach{[&] {
            run("DETACH " + schema);
            QFile::remove(path);
        }};
        QByteArray create = "PRAGMA " + schema + ".journal_mode=OFF; PRAGMA " + schema +
                            ".synchronous=OFF; CREATE TABLE " + schema + ".r(";
        for (int i = 0; i < n; ++i) {
            // no types: each value as it comes; named as the result's columns when the sort is
            // done here, on those names
            create += i ? ", " : "";
            create += sortHere ? quotedName(sqlite3_column_name(stmt_, i)) : "c" + QByteArray::number(i);
        }
        if (run(create + ')') != SQLITE_OK)
            return false;
        sqlite3_stmt *insert = nullptr;
        const QByteArray sql = "INSERT INTO " + schema + ".r SELECT * FROM (\n" + body + "\n)";
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &insert, nullptr) != SQLITE_OK ||
            !insert || sqlite3_bind_parameter_count(insert) != sqlite3_bind_parameter_count(stmt_)) {
            sqlite3_finalize(insert);
            return false;
        }
        // the values bound for the statement serve the copy, and come back to it after
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        sqlite3_transfer_bindings(stmt_, insert);
        const int step = sqlite3_step(insert);
        const qint64 rows = sqlite3_changes64(db);
        const int ext = sqlite3_extended_errcode(db);
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(insert);
        sqlite3_transfer_bindings(insert, stmt_);
#pragma GCC diagnostic pop
        sqlite3_finalize(insert);
        detach.f = [] {};
        run("DETACH " + schema);
        if (step != SQLITE_DONE) {
            // the statement's own failure
            QFile::remove(path);
            stepped_ = pending_ = onRow_ = false;
            s_->fail(step, ext, why);
        }
        openCopy(path, rows, sortHere ? order : QByteArray(), rc);
        return true;
    }

    // Reads the copy made in the file at path (and lets go of the file's name): sorted here by
    // order when it is not empty, the first rows by a sort that keeps only them, the rest when
    // they are read; the row's place in the copy breaks ties, so both sorts agree.
    void openCopy(const QString &path, qint64 rows, const QByteArray &order, int &rc)
    {
        const int open = sqlite3_open_v2(path.toUtf8().constData(), &copyDb_,
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        // the open file stays readable to this connection alone
        QFile::remove(path);
        if (open != SQLITE_OK)
            failCopy(open);
        readCopy(rows, order, rc);
    }

    void readCopy(qint64 rows, const QByteArray &order, int &rc)
    {
        // each row with its place in the copy, to read it again by
        QByteArray read = "SELECT *, rowid FROM r";
        if (!order.isEmpty()) {
            read += " ORDER BY " + order + ", rowid";
            if (rows > FirstSortedRows) {
                restSql_ = read;
                skip_ = FirstSortedRows;
            }
            read += " LIMIT " + QByteArray::number(FirstSortedRows);
        }
        if (sqlite3_prepare_v2(copyDb_, read.constData(), int(read.size()), &copyRead_, nullptr) != SQLITE_OK)
            failCopy(sqlite3_errcode(copyDb_));
        cur_ = copyRead_;
        copied_ = rows;
        rc = sqlite3_step(copyRead_);
    }

    // A result of a file other users can write, with no parameters: the copy is made beside, by
    // a connection and thread of its own, while this connection reads the first rows (sorted
    // on its own columns by order: by a sort that keeps only them) and the count. Both read the
    // file at once; the file's change counter tells whether they saw the same rows (else every
    // row comes from the copy). The rows after the first ones are read from the copy: sorted
    // there, past the last first row whose sort key differs from the next one's, so rows of
    // equal keys are never split between the two; otherwise in the copy's order, leaving out
    // once each row shown first. False, with nothing done, where this cannot be.
    bool copyBeside(int &rc, const QByteArray &body, const QByteArray &order, const QList<int> &keys,
                    const QString &path)
    {
        sqlite3 *db = s_->db_;
        if (s_->exclusive_ || s_->source_ || s_->path_.isEmpty() ||
            sqlite3_bind_parameter_count(stmt_) != 0 || sqlite3_db_name(db, 2) != nullptr)
            return false;
        // a read this connection holds already could keep the copy's read waiting behind
        // another user's pending write, which waits for this one
        for (sqlite3_stmt *other = sqlite3_next_stmt(db, nullptr); other;
             other = sqlite3_next_stmt(db, other))
            if (sqlite3_stmt_busy(other))
                return false;
        const int n = sqlite3_column_count(stmt_);
        const auto prepare = [&](sqlite3 *on, const QByteArray &sql, sqlite3_stmt *&st) {
            return sqlite3_prepare_v2(on, sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK && st;
        };
        struct Stmts {
            sqlite3_stmt *first = nullptr, *count = nullptr, *temp = nullptr, *keep = nullptr;
            ~Stmts()
            {
                sqlite3_finalize(first);
                sqlite3_finalize(count);
                sqlite3_finalize(temp);
                sqlite3_finalize(keep);
            }
        } st;
        // the other connection sees no temporary table of this one
        if (!prepare(db, "SELECT 1 FROM temp.sqlite_master LIMIT 1", st.temp) ||
            sqlite3_step(st.temp) != SQLITE_DONE)
            return false;
        const QByteArray from = " FROM (\n" + body + "\n)";
        const bool sorted = !order.isEmpty();
        FunctionNames called;
        sqlite3_set_authorizer(db, &FunctionNames::note, &called);
        const bool prepared = prepare(db,
                                      "SELECT *" + from + (sorted ? " ORDER BY " + order : QByteArray()) +
                                          " LIMIT " + QByteArray::number(FirstSortedRows + 1),
                                      st.first);
        sqlite3_set_authorizer(db, nullptr, nullptr);
        // the reads must give the same rows: no function whose value differs from call to call
        if (!prepared || !called.allSteady() || !prepare(db, "SELECT count(*)" + from, st.count))
            return false;
        QByteArray names, marks;
        for (int i = 0; i < n; ++i) {
            // named as the result's columns where the sort is done on those names
            names += (i ? ", " : "") +
                     (sorted ? quotedName(sqlite3_column_name(stmt_, i)) : "c" + QByteArray::number(i));
            marks += i ? ", ?" : "?";
        }
        auto copy = std::make_unique<BackgroundCopy>(
            s_->path_, path,
            "PRAGMA wexcopy.journal_mode=OFF; PRAGMA wexcopy.synchronous=OFF; CREATE TABLE wexcopy.r(" +
                names + ")",
            "INSERT INTO wexcopy.r SELECT *" + from);
        quint32 theirs = 0, ours = 0;
        bool theirsCounted = false;
        if (!copy->waitStarted(theirs, theirsCounted)) {
            copy.reset();
            // the road that copies here starts again from an empty file
            QFile(path).open(QIODevice::WriteOnly | QIODevice::Truncate);
            return false;
        }
        const auto own = [&](int code) {
            // the statement's own failure
            const int ext = sqlite3_extended_errcode(db);
            const QString why = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            copy.reset();
            QFile::remove(path);
            dropCopy();
            stepped_ = pending_ = onRow_ = false;
            s_->fail(code, ext, why);
        };
        if (auto &pause = copyReadPauseHook())
            pause();
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            own(sqlite3_errcode(db));
        if (sqlite3_open_v2("", &firstDb_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(firstDb_, "CREATE TABLE f(" + names + ")", nullptr, nullptr, nullptr) != SQLITE_OK ||
            !prepare(firstDb_, "INSERT INTO f VALUES(" + marks + ")", st.keep)) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            copy.reset();
            failCopy(firstDb_ ? sqlite3_errcode(firstDb_) : SQLITE_NOMEM);
        }
        qint64 got = 0;
        int step;
        while ((step = sqlite3_step(st.first)) == SQLITE_ROW) {
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(st.keep, i + 1, sqlite3_column_value(st.first, i));
            if (sqlite3_step(st.keep) != SQLITE_DONE) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                copy.reset();
                failCopy(sqlite3_errcode(firstDb_));
            }
            sqlite3_reset(st.keep);
            if (!sorted)
                ++shown_[rowKey(st.first, n)];
            ++got;
        }
        if (step != SQLITE_DONE)
            own(step);
        qint64 total = got;
        if (got > FirstSortedRows) {
            step = sqlite3_step(st.count);
            if (step != SQLITE_ROW)
                own(step);
            total = sqlite3_column_int64(st.count, 0);
        }
        const bool ourCounted = readChangeCounter(db, ours);
        sqlite3_finalize(std::exchange(st.first, nullptr));
        sqlite3_finalize(std::exchange(st.count, nullptr));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

        qint64 firstRows = got;
        if (sorted && got > FirstSortedRows) {
            // the first rows up to the last one whose key differs from the key of the row after
            // the first ones
            QByteArray same;
            for (int k : keys) {
                const QByteArray c = quotedName(sqlite3_column_name(stmt_, k));
                same += (same.isEmpty() ? "" : " AND ") + c + " IS (SELECT " + c +
                        " FROM f WHERE rowid = " + QByteArray::number(got) + ")";
            }
            sqlite3_stmt *split = nullptr;
            firstRows = 0;
            if (prepare(firstDb_, "SELECT count(*) FROM f WHERE NOT (" + same + ")", split) &&
                sqlite3_step(split) == SQLITE_ROW)
                firstRows = sqlite3_column_int64(split, 0);
            sqlite3_finalize(split);
        }
        if (got <= FirstSortedRows) {
            // the whole result is here
            copy.reset();
            QFile::remove(path);
            shown_.clear();
        } else if (!theirsCounted || !ourCounted || theirs != ours || firstRows <= 0) {
            // every row from the copy
            sqlite3_close_v2(std::exchange(firstDb_, nullptr));
            shown_.clear();
            qint64 rows = 0;
            int code = SQLITE_OK, ext = 0;
            QString why;
            const bool done = copy->waitDone(copyDb_, rows, code, ext, why);
            copy.reset();
            QFile::remove(path);
            if (!done) {
                dropCopy();
                stepped_ = pending_ = onRow_ = false;
                s_->fail(code, ext, why);
            }
            readCopy(rows, order, rc);
            return true;
        } else {
            beside_ = std::move(copy);
            besidePath_ = path;
            // rows in the copy's own order can be read on at its moment while it is being made
            besideSelect_ = sorted ? QByteArray() : "SELECT *" + from;
            besideCounter_ = theirs;
            // the sorted rest from its start: the rows shown first are stepped over here (an
            // OFFSET would make the engine sort through a B-tree of its own)
            restSql_ = sorted ? "SELECT *, rowid FROM r ORDER BY " + order + ", rowid"
                              : QByteArray("SELECT *, rowid FROM r");
            skip_ = sorted ? firstRows : 0;
        }
        if (!prepare(firstDb_,
                     "SELECT *, rowid FROM f WHERE rowid <= " + QByteArray::number(firstRows) +
                         " ORDER BY rowid",
                     firstRead_))
            failCopy(sqlite3_errcode(firstDb_));
        cur_ = firstRead_;
        copied_ = total;
        rc = sqlite3_step(firstRead_);
        return true;
    }

    // A row's values as stored (its first n columns), type by type, to know it again.
    static QByteArray rowKey(sqlite3_stmt *st, int n)
    {
        QByteArray key;
        for (int i = 0; i < n; ++i) {
            const int type = sqlite3_column_type(st, i);
            key += char(type);
            if (type == SQLITE_INTEGER) {
                const qint64 v = sqlite3_column_int64(st, i);
                key.append(reinterpret_cast<const char *>(&v), sizeof v);
            } else if (type == SQLITE_FLOAT) {
                const double v = sqlite3_column_double(st, i);
                key.append(reinterpret_cast<const char *>(&v), sizeof v);
            } else if (type != SQLITE_NULL) {
                const auto *p = static_cast<const char *>(sqlite3_column_blob(st, i));
                const qint32 size = sqlite3_column_bytes(st, i);
                key.append(reinterpret_cast<const char *>(&size), sizeof size);
                key.append(p, size);
            }
        }
        return key;
    }

    // Whether the row is one shown among the first rows already (then counted off).
    bool shownFirst(sqlite3_stmt *st)
    {
        const auto it = shown_.find(rowKey(st, int(cols_.size())));
        if (it == shown_.end())
            return false;
        if (--*it == 0)
            shown_.erase(it);
        return true;
    }

    // The copy made beside, once it is done (at once when it is done already): the rows are read
    // from it from then on.
    void finishCopy()
    {
        if (!beside_)
            return;
        qint64 rows = 0;
        int code = SQLITE_OK, ext = 0;
        QString why;
        const bool done = beside_->waitDone(copyDb_, rows, code, ext, why);
        beside_.reset();
        QFile::remove(std::exchange(besidePath_, QString()));
        if (!done || rows != copied_) {
            const qint64 expected = copied_;
            dropCopy();
            stepped_ = pending_ = onRow_ = false;
            if (!done && ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB))
                s_->fail(code, ext, why); // the file read is damaged, not the copy
            raise(u"Could not keep the result: "_qs +
                      (done ? u"it holds %1 of its %2 rows"_qs.arg(rows).arg(expected) : why),
                  E_FAIL_, done ? SQLITE_ERROR : code);
        }
    }

    // Past the first rows read beside the copy, or past the rows read while it was being made:
    // the rest, from the copy once it is done.
    int readRest()
    {
        finishCopy();
        QByteArray sql = std::exchange(restSql_, QByteArray());
        if (followed_ > 0) {
            // the copy holds the rows in the order they were read in while it was made: the last
            // row given then stands at its place there
            if (served_ > 0 && !sameRowInCopy(served_))
                failCopy(SQLITE_ERROR, u"its copy holds its rows in another order"_qs);
            sql += " WHERE rowid > " + QByteArray::number(followed_);
        }
        if (sqlite3_prepare_v2(copyDb_, sql.constData(), int(sql.size()), &copyRead_, nullptr) != SQLITE_OK)
            failCopy(sqlite3_errcode(copyDb_));
        cur_ = copyRead_;
        return stepPastShown();
    }

    // Whether the copy's row at place is the one held last.
    bool sameRowInCopy(qint64 place)
    {
        sqlite3_stmt *st = nullptr;
        bool same = false;
        if (sqlite3_prepare_v2(copyDb_, "SELECT * FROM r WHERE rowid = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, place);
            const int n = int(cols_.size());
            same = sqlite3_step(st) == SQLITE_ROW && rowKey(st, n) == rowKey(hold_, n);
        }
        sqlite3_finalize(st);
        return same;
    }

    // Past the first rows of a result in the copy's own order while its copy is still being made:
    // a connection of its own reads the result on at the copy's moment of the file (its change
    // counter the copy's), which the copy lets go of when it is done. False, with nothing kept,
    // where this cannot be (the copy is done, the file changed, another user is writing).
    bool startFollow()
    {
        if (besideSelect_.isEmpty() || !beside_ || followed_ > 0)
            return false;
        const int n = int(cols_.size());
        if (!hold_) {
            QByteArray marks;
            for (int i = 0; i < n; ++i)
                marks += i ? ", ?" : "SELECT ?";
            if (sqlite3_open_v2(":memory:", &holdDb_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                    SQLITE_OK ||
                sqlite3_prepare_v2(holdDb_, marks.constData(), int(marks.size()), &hold_, nullptr) !=
                    SQLITE_OK) {
                sqlite3_finalize(std::exchange(hold_, nullptr));
                sqlite3_close_v2(std::exchange(holdDb_, nullptr));
                return false;
            }
        }
        auto read = std::make_shared<FollowRead>();
        if (!beside_->follow(read))
            return false;
        std::lock_guard lock(read->m);
        bool ok = !read->released &&
                  sqlite3_open_v2(s_->path_.toUtf8().constData(), &read->db,
                                  SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
        if (ok) {
            // no wait for another user's write: the copy is read then
            registerJetFunctions(read->db);
            ok = sqlite3_prepare_v2(read->db, besideSelect_.constData(), int(besideSelect_.size()), &read->st,
                                    nullptr) == SQLITE_OK &&
                 read->st && sqlite3_column_count(read->st) == n && sqlite3_step(read->st) == SQLITE_ROW;
        }
        quint32 counter = 0;
        if (!ok || !readChangeCounter(read->db, counter) || counter != besideCounter_) {
            read->close();
            return false;
        }
        follow_ = std::move(read);
        followPending_ = true;
        return true;
    }

    // The next row of the read that follows the copy, held here (the copy may let go of that read
    // at any time), past the rows shown first; once it is let go, the rest from the copy.
    int followStep()
    {
        std::unique_lock lock(follow_->m);
        const int n = int(cols_.size());
        while (!follow_->released) {
            const int rc = std::exchange(followPending_, false) ? SQLITE_ROW : sqlite3_step(follow_->st);
            if (rc == SQLITE_DONE) {
                follow_->close();
                lock.unlock();
                if (followed_ != copied_)
                    failCopy(SQLITE_ERROR, u"it holds %1 of its %2 rows"_qs.arg(followed_).arg(copied_));
                return SQLITE_DONE;
            }
            if (rc != SQLITE_ROW) {
                follow_->close(); // read on from the copy
                break;
            }
            ++followed_;
            if (!shown_.isEmpty() && shownFirst(follow_->st))
                continue;
            sqlite3_reset(hold_);
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(hold_, i + 1, sqlite3_column_value(follow_->st, i));
            if (sqlite3_step(hold_) != SQLITE_ROW) {
                --followed_; // read again from the copy
                follow_->close();
                break;
            }
            served_ = followed_;
            cur_ = hold_;
            return SQLITE_ROW;
        }
        lock.unlock();
        return readRest();
    }

    // The first step of the rest of a copy sorted here, past the rows shown first already.
    int stepPastShown()
    {
        int rc = sqlite3_step(cur_);
        for (; rc == SQLITE_ROW && skip_ > 0; --skip_)
            rc = sqlite3_step(cur_);
        return rc;
    }

    static QByteArray quotedName(const char *name)
    {
        return '"' + QByteArray(name).replace('"', "\"\"") + '"';
    }

    // Whether the statement ends in an ORDER BY that sorts on its own result columns alone,
    // each as stored (a column of a table, compared byte by byte), so that its rows can be
    // copied unsorted (the file read for no longer than the rows take) and sorted in the copy.
    // Then body is the statement without that ORDER BY, order its terms, keys their columns.
    bool sortsOnOwnColumns(QByteArray &body, QByteArray &order, QList<int> &keys) const
    {
        const QByteArray sql = body;
        qsizetype at = -1, terms = -1;
        int depth = 0;
        const auto word = [](char c) { return std::isalnum(uchar(c)) || c == '_' || c == '$'; };
        for (qsizetype i = 0; i < sql.size(); ++i) {
            const char c = sql[i];
            if (c == '\'' || c == '"' || c == '`' || c == '[') {
                const char close = c == '[' ? ']' : c;
                i = sql.indexOf(close, i + 1);
                if (i < 0)
                    return false;
            } else if (c == '-' && sql.mid(i, 2) == "--") {
                i = sql.indexOf('\n', i);
                if (i < 0)
                    return false; // a comment at the end would swallow what follows it
            } else if (c == '/' && sql.mid(i, 2) == "/*") {
                i = sql.indexOf("*/", i + 2);
                if (i < 0)
                    return false;
                ++i;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (depth == 0 && word(c) && (i == 0 || !word(sql[i - 1]))) {
                qsizetype end = i;
                while (end < sql.size() && word(sql[end]))
                    ++end;
                if (sql.mid(i, end - i).compare("ORDER", Qt::CaseInsensitive) == 0) {
                    qsizetype by = end;
                    while (by < sql.size() && std::isspace(uchar(sql[by])))
                        ++by;
                    if (sql.mid(by, 2).compare("BY", Qt::CaseInsensitive) == 0 &&
                        (by + 2 >= sql.size() || !word(sql[by + 2]))) {
                        at = i;
                        terms = by + 2;
                    }
                }
                i = end - 1;
            }
        }
        if (at < 0)
            return false;
        const int n = sqlite3_column_count(stmt_);
        QSet<QByteArray> names;
        for (int i = 0; i < n; ++i) {
            const QByteArray name = QByteArray(sqlite3_column_name(stmt_, i)).toLower();
            if (name == "rowid" || name == "oid" || name == "_rowid_" || names.contains(name))
                return false;
            names.insert(name);
        }
        static const QRegularExpression term(
            uR"re(^\s*(?:"((?:[^"]|"")+)"|\[([^\]]+)\]|`([^`]+)`|([A-Za-z_][A-Za-z0-9_$]*)|(\d+))\s*(?:ASC|DESC)?\s*$)re"_qs,
            QRegularExpression::CaseInsensitiveOption);
        const QList<QByteArray> items = sql.mid(terms).split(',');
        for (const QByteArray &item : items) {
            const auto m = term.match(QString::fromUtf8(item));
            if (!m.hasMatch())
                return false;
            int column = -1;
            if (m.capturedLength(5)) {
                column = m.captured(5).toInt() - 1;
            } else {
                QString name = m.captured(1);
                name.replace(u"\"\""_qs, u"\""_qs);
                for (int g = 2; g <= 4 && name.isEmpty(); ++g)
                    name = m.captured(g);
                for (int i = 0; i < n && column < 0; ++i) {
                    const QString output = QString::fromUtf8(sqlite3_column_name(stmt_, i));
                    if (name.compare(output, Qt::CaseInsensitive) == 0)
                        column = i;
                }
            }
            if (column < 0 || column >= n || !storedBinary(column))
                return false;
            keys.append(column);
        }
        order = sql.mid(terms).trimmed();
        body = sql.left(at);
        return true;
    }

    // A result column that is a table's column compared byte by byte.
    bool storedBinary(int column) const
    {
        const char *table = sqlite3_column_table_name(stmt_, column);
        const char *origin = sqlite3_column_origin_name(stmt_, column);
        if (!table || !origin)
            return false;
        const char *type = nullptr, *collation = nullptr;
        int notNull = 0, key = 0, autoinc = 0;
        if (sqlite3_table_column_metadata(s_->db_, sqlite3_column_database_name(stmt_, column), table, origin,
                                          &type, &collation, &notNull, &key, &autoinc) != SQLITE_OK)
            return false;
        return !collation || qstricmp(collation, "BINARY") == 0;
    }

    // Steps the statement (on its first row, or done: rc) to its end, each row into a table of
    // a private database: in memory, spilling to a temporary file past its cache, so a large
    // result costs disk, not memory. The file is read only while this runs; the statement is
    // reset after it, and later reads come from the copy. Returns the copy's first step.
    int copyRows(int rc)
    {
        struct Finally {
            sqlite3_stmt *st = nullptr;
            ~Finally() { sqlite3_finalize(st); }
        } insert;
        auto check = [&](int code) {
            if (code != SQLITE_OK && code != SQLITE_DONE) {
                sqlite3_reset(stmt_);
                rewound_ = true;
                failCopy(code);
            }
        };
        check(sqlite3_open_v2("", &copyDb_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                              nullptr));
        const int n = sqlite3_column_count(stmt_);
        QByteArray create = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE r(";
        QByteArray values = "INSERT INTO r VALUES(";
        for (int i = 0; i < n; ++i) {
            // columns without a type keep each value as it comes
            create += (i ? ", c" : "c") + QByteArray::number(i);
            values += i ? ", ?" : "?";
        }
        check(sqlite3_exec(copyDb_, create + "); BEGIN", nullptr, nullptr, nullptr));
        check(sqlite3_prepare_v2(copyDb_, values + ')', -1, &insert.st, nullptr));
        qint64 rows = 0;
        while (rc == SQLITE_ROW) {
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(insert.st, i + 1, sqlite3_column_value(stmt_, i));
            check(sqlite3_step(insert.st));
            sqlite3_reset(insert.st);
            ++rows;
            rc = sqlite3_step(stmt_);
        }
        sqlite3_reset(stmt_);
        rewound_ = true;
        if (rc != SQLITE_DONE) {
            dropCopy();
            return rc; // the statement's own failure
        }
        check(sqlite3_exec(copyDb_, "COMMIT", nullptr, nullptr, nullptr));
        check(sqlite3_prepare_v2(copyDb_, "SELECT *, rowid FROM r", -1, &copyRead_, nullptr));
        cur_ = copyRead_;
        copied_ = rows;
        return sqlite3_step(copyRead_);
    }

    [[noreturn]] void failCopy(int rc, const QString &why = QString())
    {
        const QString msg = !why.isEmpty() ? why
                            : copyDb_      ? QString::fromUtf8(sqlite3_errmsg(copyDb_))
                                           : QString::fromUtf8(sqlite3_errstr(rc));
        dropCopy();
        stepped_ = pending_ = onRow_ = false;
        raise(u"Could not keep the result: "_qs + msg, E_FAIL_, rc);
    }

    void dropCopy()
    {
        cur_ = stmt_;
        resume_ = nullptr;
        if (follow_)
            follow_->release();
        follow_.reset();
        followPending_ = false;
        followed_ = served_ = 0;
        besideSelect_.clear();
        if (hold_)
            sqlite3_reset(hold_);
        sqlite3_finalize(std::exchange(againCopy_, nullptr));
        sqlite3_finalize(std::exchange(againFirst_, nullptr));
        copied_ = -1;
        restSql_.clear();
        skip_ = 0;
        sqlite3_finalize(copyRead_);
        copyRead_ = nullptr;
        if (copyDb_)
            sqlite3_close_v2(copyDb_);
        copyDb_ = nullptr;
        beside_.reset();
        if (!besidePath_.isEmpty())
            QFile::remove(std::exchange(besidePath_, QString()));
        shown_.clear();
        sqlite3_finalize(firstRead_);
        firstRead_ = nullptr;
        if (firstDb_)
            sqlite3_close_v2(firstDb_);
        firstDb_ = nullptr;
    }

    bool dateValue(int index, double &value) const override
    {
        if (kinds_[index] != Kind::Date || sqlite3_column_type(cur_, index) != SQLITE_TEXT)
            return false;
        QDate date;
        QTime time;
        if (!rtl::ParseIsoDateTime(columnBytes(index), date, time))
            return false;
        value = rtl::DateTimePartsToTDateTime(date, time);
        return true;
    }

    // The kinds read most, as value() and then ado::fromQVariant would give them.
    bool datasetValue(int index, int adoType, rtl::Variant &out) const override
    {
        const int t = sqlite3_column_type(cur_, index);
        if (t == SQLITE_NULL) {
            out = rtl::Variant::Null();
            return true;
        }
        switch (kinds_[index]) {
        case Kind::Text:
        case Kind::Memo:
            writeText(index, out.textToWrite());
            return true;
        case Kind::Int:
            out = rtl::Variant(t == SQLITE_TEXT || t == SQLITE_FLOAT ? int(sqlite3_column_double(cur_, index))
                                                                     : int(sqlite3_column_int64(cur_, index)));
            return true;
        case Kind::BigInt: {
            const qint64 x = sqlite3_column_int64(cur_, index);
            if (adoType != adBigInt && x >= INT_MIN && x <= INT_MAX)
                out = rtl::Variant(int(x));
            else
                out = rtl::Variant(x);
            return true;
        }
        case Kind::Float:
        case Kind::Currency:
        case Kind::Decimal: {
            const double d = sqlite3_column_double(cur_, index);
            out = adoType == adCurrency || adoType == adNumeric || adoType == adDecimal ? rtl::Variant::Currency(d)
                                                                                       : rtl::Variant(d);
            return true;
        }
        default:
            return false;
        }
    }

    QByteArrayView columnBytes(int index) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(cur_, index));
        return QByteArrayView(p, p ? sqlite3_column_bytes(cur_, index) : 0);
    }

    // The column's text into s, in the room s has where it is its own: a text of one byte a
    // character is widened there, others are decoded anew.
    void writeText(int index, QString &s) const
    {
        sqlite3_value *v = sqlite3_column_value(cur_, index);
        const unsigned char *p = sqlite3_value_text(v);
        const int n = sqlite3_value_bytes(v);
        if (p && s.isDetached() && s.capacity() >= n) {
            s.resize(n);
            char16_t *to = reinterpret_cast<char16_t *>(s.data());
            int i = 0;
            while (i < n && p[i] < 0x80) {
                to[i] = p[i];
                ++i;
            }
            if (i == n)
                return;
        }
        s = QString::fromUtf8(reinterpret_cast<const char *>(p), n);
    }

    QString text(int index) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(cur_, index)),
                                 sqlite3_column_bytes(cur_, index));
    }
    void reset()
    {
        if (resume_)
            cur_ = std::exchange(resume_, nullptr);
        if (stepped_) {
            if (!rewound_)
                sqlite3_reset(stmt_);
            if (copyRead_)
                sqlite3_reset(copyRead_);
            if (firstRead_)
                sqlite3_reset(firstRead_);
            // the read that follows a copy lets go of the file too
            if (follow_)
                follow_->release();
            stepped_ = pending_ = onRow_ = rewound_ = false;
        }
    }
    void rebound(int index)
    {
        if (index >= 0 && index < 64) {
            borrowed_ &= ~(quint64(1) << index);
            stale_ &= ~(quint64(1) << index);
        }
    }
    // Expression columns take their type from the first row.
    void refineTypes()
    {
        if (refined_)
            return;
        refined_ = true;
        for (int i = 0; i < cols_.size(); ++i) {
            if (kinds_[i] != Kind::Any)
                continue;
            ColumnInfo &ci = cols_[i];
            switch (pending_ ? sqlite3_column_type(cur_, i) : SQLITE_TEXT) {
            case SQLITE_INTEGER:
                ci.type = adInteger;
                ci.definedSize = 4;
                kinds_[i] = Kind::Int;
                if (qAbs(sqlite3_column_int64(cur_, i)) > 0x7fffffffLL) {
                    ci.type = adBigInt;
                    ci.definedSize = 8;
                    kinds_[i] = Kind::BigInt;
                }
                break;
            case SQLITE_FLOAT:
                ci.type = adDouble;
                ci.definedSize = 8;
                kinds_[i] = Kind::Float;
                break;
            case SQLITE_BLOB:
                ci.type = adLongVarBinary;
                kinds_[i] = Kind::Binary;
                break;
            default:
                ci.type = adVarWChar;
                ci.definedSize = 255;
                kinds_[i] = Kind::Text;
                break;
            }
        }
    }

    SqliteSession *s_;
    sqlite3_stmt *stmt_;
    // The statement whose row is read: stmt_, or the copy's reader
    sqlite3_stmt *cur_;
    bool copy_ = false;
    sqlite3 *copyDb_ = nullptr;
    sqlite3_stmt *copyRead_ = nullptr;
    qint64 copied_ = -1;
    // A copy kept in the statement's own order of rows, sorted here: the rest of its rows after
    // the first ones read (empty: none, or read already)
    QByteArray restSql_;
    // Rows of that rest shown among the first rows already, stepped over when it is read
    qint64 skip_ = 0;
    // Rows read again by their place in the copy (of the rest, of the first rows), and the
    // reader they stand in for until next()
    sqlite3_stmt *againCopy_ = nullptr;
    sqlite3_stmt *againFirst_ = nullptr;
    sqlite3_stmt *resume_ = nullptr;
    // The first rows of a result whose copy is made beside (in memory), the copy being made
    // and its file
    sqlite3 *firstDb_ = nullptr;
    sqlite3_stmt *firstRead_ = nullptr;
    std::unique_ptr<BackgroundCopy> beside_;
    QString besidePath_;
    // A result in the copy's own order: its statement and the file's change counter the copy
    // read at, to read it on at that moment while the copy is being made
    QByteArray besideSelect_;
    quint32 besideCounter_ = 0;
    // That read (released by the copy when it is done), its rows gone through (the copy's rows
    // up to there), the place of the last one given, which is held in hold_ (a statement of its
    // own over the row's values)
    std::shared_ptr<FollowRead> follow_;
    bool followPending_ = false;
    qint64 followed_ = 0;
    qint64 served_ = 0;
    sqlite3 *holdDb_ = nullptr;
    sqlite3_stmt *hold_ = nullptr;
    // The first rows of a copy read in its own order, each with the times it was shown: left
    // out when the copy comes to them
    QHash<QByteArray, int> shown_;
    QList<ColumnInfo> cols_;
    QList<Kind> kinds_;
    bool stepped_ = false;
    bool pending_ = false;
    // Parameters (the first 64) holding texts bound without a copy: for the next run, and
    // read by a run already (bound NULL before the next one unless bound again)
    quint64 borrowed_ = 0;
    quint64 stale_ = 0;
    bool rewound_ = false; // reset after its run already
    bool onRow_ = false;
    bool refined_ = false;
    bool hasResult_ = false; // the statement gives rows
    qint64 changes_ = -1;
};

// ---------------------------------------------------------------------------------------------

SqliteSession::~SqliteSession()
{
    if (db_)
        sqlite3_close_v2(db_);
}

void SqliteSession::fail(int rc, const QString &context) const
{
    const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
    QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (!context.isEmpty())
        msg = context + u": "_qs + msg;
    fail(rc, ext, msg);
}

void SqliteSession::fail(int rc, int ext, const QString &msg) const
{
    AdoError e;
    e.Source = u"Microsoft JET Database Engine"_qs;
    e.Description = msg;
    switch (rc & 0xff) {
    case SQLITE_READONLY:
        e.Number = E_FAIL_;
        e.NativeError = NativeReadOnly;
        e.Description = u"Cannot update. Database or object is read-only."_qs;
        e.SQLState = u"HY000"_qs;
        break;
    case SQLITE_CONSTRAINT:
        e.Number = DB_E_INTEGRITYVIOLATION;
        e.NativeError = ext;
        e.SQLState = u"23000"_qs;
        break;
    case SQLITE_LOCKED:
        e.Number = E_FAIL_;
        e.NativeError = ext;
        e.Description = u"The database engine could not lock the table because it is already in use "
                        "by another person or process."_qs;
        break;
    case SQLITE_BUSY:
        e.Number = E_FAIL_;
        e.NativeError = ext;
        e.Description = u"Could not use '%1'; file already in use."_qs.arg(path_);
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        // the engine's words name no file: a damaged file is told by its name
        e.Number = E_FAIL_;
        e.NativeError = ext;
        if (!path_.isEmpty())
            e.Description =
                u"Unrecognized database format '%1': the file is damaged (%2)."_qs.arg(path_, msg);
        break;
    case SQLITE_ERROR:
        e.Number = msg.contains(u"no such table"_qs) ? DB_E_NOTABLE : DB_E_ERRORSINCOMMAND;
        e.NativeError = ext;
        e.SQLState = u"42000"_qs;
        break;
    default:
        e.Number = E_FAIL_;
        e.NativeError = ext;
        break;
    }
    raise(e);
}

[[noreturn]] static void damagedFile(const QString &path, const QString &why)
{
    raise(u"Unrecognized database format '%1': the file is damaged (%2)."_qs.arg(path, why), E_FAIL_, -1206);
}

// The engine reads a page past the end of a cut file as zeros, without a word: a table loses
// its last rows or shows a row of blanks. A file of ours is whole pages, at least as many as
// its header counts. Called inside a read, so that no write of another user is half done.
void SqliteSession::checkWhole() const
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return;
    sqlite3_int64 size = 0;
    unsigned char head[100] = {};
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return;
    if (size < qint64(sizeof head))
        damagedFile(path_, u"it is cut short"_qs);
    if (file->pMethods->xRead(file, head, int(sizeof head), 0) != SQLITE_OK)
        damagedFile(path_, u"its first page is not readable"_qs);
    const auto be32 = [&](int at) {
        return quint32(head[at]) << 24 | quint32(head[at + 1]) << 16 | quint32(head[at + 2]) << 8 |
               head[at + 3];
    };
    const int field = head[16] << 8 | head[17];
    const qint64 page = field == 1 ? 65536 : field;
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0)
        damagedFile(path_, u"its header is not readable"_qs);
    // a write-ahead log holds pages of its own that the file does not have yet
    if (head[18] == 2 || head[19] == 2)
        return;
    if (size % page != 0)
        damagedFile(path_, u"its size is not a whole number of pages"_qs);
    // the page count is kept up to date only when both change counters agree
    const quint32 pages = be32(28);
    if (pages != 0 && be32(24) == be32(92) && size / page < qint64(pages))
        damagedFile(path_, u"it has %1 of its %2 pages"_qs.arg(size / page).arg(pages));
}

static int openDb(const QString &path, int flags, sqlite3 **db)
{
    return sqlite3_open_v2(path.toUtf8().constData(), db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
}

std::unique_ptr<SqliteSession> SqliteSession::openFile(const QString &path, const OpenOptions &o)
{
    std::unique_ptr<SqliteSession> s(new SqliteSession);
    s->path_ = path;
    s->readOnly_ = o.readOnly;
    s->exclusive_ = o.exclusive;
    if (!QFileInfo::exists(path))
        raise(u"Could not find file '%1'."_qs.arg(path), E_FAIL_, -1811);
    const int rc = openDb(path, o.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, &s->db_);
    if (rc != SQLITE_OK)
        s->fail(rc, path);
    sqlite3_extended_result_codes(s->db_, 1);
    // opening (exclusively, too) is refused as soon as before when another user holds the file
    sqlite3_busy_timeout(s->db_, OpenWaitMs);
    // a file that is no database of ours fails here rather than at the first query; the file
    // is measured inside the same read, where no other user's write can be half done
    int appId = 0;
    {
        sqlite3_exec(s->db_, "BEGIN", nullptr, nullptr, nullptr);
        struct EndRead {
            sqlite3 *db;
            ~EndRead() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
        } endRead{s->db_};
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(s->db_, "PRAGMA application_id", -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            raise(u"Unrecognized database format '%1'."_qs.arg(path), E_FAIL_, -1206);
        }
        const int step = sqlite3_step(st);
        if (step == SQLITE_ROW)
            appId = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            if ((step & 0xff) == SQLITE_BUSY || (step & 0xff) == SQLITE_LOCKED)
                s->fail(step);
            if ((step & 0xff) == SQLITE_CORRUPT || (step & 0xff) == SQLITE_NOTADB) {
                // a file cut after a whole first page: its header tells the pages it misses
                s->checkWhole();
                damagedFile(path, u"its first page is not readable"_qs);
            }
            raise(u"Unrecognized database format '%1'."_qs.arg(path), E_FAIL_, -1206);
        }
        s->checkWhole();
    }
    Q_UNUSED(appId);
    if (o.exclusive) {
        s->execRaw(u"PRAGMA locking_mode=EXCLUSIVE"_qs);
        if (o.readOnly)
            s->execRaw(u"SELECT COUNT(*) FROM sqlite_master"_qs);
        else
            s->execRaw(u"BEGIN EXCLUSIVE; COMMIT"_qs);
    }
    s->checkPassword(o);
    s->registerFunctions();
    // Then another user's read (a result being copied, up to a million rows) or commit is
    // waited for as long as Jet waits on a locked page (its page timeout, 5 s), not refused
    // after a second.
    sqlite3_busy_handler(s->db_, waitForLock, nullptr);
    return s;
}

void SqliteSession::createFile(const QString &path, int engineType)
{
    if (QFileInfo::exists(path))
        raise(u"Database already exists."_qs, E_FAIL_, -1108);
    sqlite3 *db = nullptr;
    int rc = openDb(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db);
    QString err;
    if (rc == SQLITE_OK) {
        const QByteArray sql = QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2; "
                                              "PRAGMA page_size=4096; VACUUM;")
                                   .arg(ApplicationId)
                                   .arg(engineType)
                                   .toUtf8();
        char *msg = nullptr;
        rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &msg);
        if (msg) {
            err = QString::fromUtf8(msg);
            sqlite3_free(msg);
        }
    } else if (db) {
        err = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        raise(u"Could not create database '%1': %2"_qs.arg(path, err), E_FAIL_, rc);
    }
}

std::unique_ptr<SqliteSession> SqliteSession::openSource(std::unique_ptr<TableSource> source)
{
    std::unique_ptr<SqliteSession> s(new SqliteSession);
    const int rc = openDb(u":memory:"_qs, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, &s->db_);
    if (rc != SQLITE_OK)
        s->fail(rc);
    sqlite3_extended_result_codes(s->db_, 1);
    s->readOnly_ = true;
    s->sourceTables_ = source->tableNames();
    s->source_ = std::move(source);
    s->registerFunctions();
    s->setLoading(false);
    return s;
}

void SqliteSession::setLoading(bool on)
{
    if (source_)
        execRaw(on ? u"PRAGMA query_only=0"_qs : u"PRAGMA query_only=1"_qs);
}

void setResultCopyRowsPause(std::function<void()> pause)
{
    copyRowsPauseHook() = std::move(pause);
}

void setResultCopyPause(std::function<void()> pause)
{
    copyReadPauseHook() = std::move(pause);
}

void SqliteSession::registerFunctions()
{
    registerJetFunctions(db_);
}

void SqliteSession::execRaw(const QString &sql)
{
    char *msg = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (msg)
        sqlite3_free(msg);
    if (rc != SQLITE_OK)
        fail(rc);
}

std::unique_ptr<Statement> SqliteSession::prepareRaw(const QString &sql)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, utf8.constData(), utf8.size(), &st, &tail);
    if (rc != SQLITE_OK)
        fail(rc);
    if (!st)
        raise(u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or "
              "'UPDATE'."_qs,
              DB_E_ERRORSINCOMMAND, -526847929, u"42000"_qs);
    if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
        sqlite3_finalize(st);
        raise(u"Characters found after end of SQL statement."_qs, DB_E_ERRORSINCOMMAND, -526847929,
              u"42000"_qs);
    }
    return std::make_unique<SqliteStatement>(this, st);
}

void SqliteSession::ensureLoaded(const QString &table)
{
    if (!source_)
        return;
    for (const QString &name : sourceTables_) {
        if (name.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        if (loaded_.contains(name.toUpper()))
            return;
        loaded_.insert(name.toUpper());
        setLoading(true);
        try {
            execRaw(u"BEGIN"_qs);
            source_->load(*this, name);
            execRaw(u"COMMIT"_qs);
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            loaded_.remove(name.toUpper());
            setLoading(false);
            throw;
        }
        setLoading(false);
        return;
    }
}

std::unique_ptr<Statement> SqliteSession::prepareDetached(const QString &sql)
{
    auto st = prepare(sql);
    // a loaded source has no other users
    if (!source_)
        static_cast<SqliteStatement &>(*st).setCopied(true);
    return st;
}

std::unique_ptr<Statement> SqliteSession::prepare(const QString &sql)
{
    if (source_) {
        // load every listed table the statement names
        for (const QString &name : sourceTables_)
            if (!loaded_.contains(name.toUpper()) && sql.contains(name, Qt::CaseInsensitive))
                ensureLoaded(name);
    }
    const JetStatement st = JetDialect::translate(sql);
    if (st.kind == JetStatement::Plain)
        return prepareRaw(st.sql);
    if (readOnly_)
        fail(SQLITE_READONLY);
    // DDL the engine carries out itself: run it now, hand back an empty statement
    runJet(st);
    return prepareRaw(u"SELECT 1 WHERE 0"_qs);
}

namespace
{
struct Savepoint {
    SqliteSession &s;
    QString name;
    bool done = false;
    Savepoint(SqliteSession &session, const QString &n) : s(session), name(n)
    {
        s.execRaw(u"SAVEPOINT "_qs + name);
    }
    void release()
    {
        s.execRaw(u"RELEASE "_qs + name);
        done = true;
    }
    ~Savepoint()
    {
        if (!done) {
            try {
                s.execRaw(u"ROLLBACK TO "_qs + name);
                s.execRaw(u"RELEASE "_qs + name);
            } catch (...) {
            }
        }
    }
};
} // namespace

void SqliteSession::runJet(const JetStatement &st)
{
    switch (st.kind) {
    case JetStatement::Plain:
        execRaw(st.sql);
        break;
    case JetStatement::CreateTable: {
        Savepoint sp(*this, u"wex_ddl"_qs);
        execRaw(st.sql);
        for (const QString &c : st.counterColumns)
            addCounter(st.table, c);
        sp.release();
        break;
    }
    case JetStatement::AddColumn: {
        Savepoint sp(*this, u"wex_ddl"_qs);
        execRaw(st.sql);
        for (const QString &c : st.counterColumns) {
            execRaw(u"UPDATE %1 SET %2 = rowid"_qs.arg(JetDialect::quote(st.table), JetDialect::quote(c)));
            addCounter(st.table, c);
        }
        if (st.primaryKey)
            addPrimaryKey(st.table, st.name, st.columns);
        sp.release();
        break;
    }
    case JetStatement::AlterColumn:
        alterColumn(st);
        break;
    case JetStatement::CreateIndex: {
        // index names belong to their table in Jet, to the database in SQLite
        QString internal = st.name;
        for (int n = 1;; ++n) {
            auto q = prepareRaw(u"SELECT COUNT(*) FROM sqlite_master WHERE name = ? COLLATE NOCASE"_qs);
            q->bind(0, internal);
            if (!q->next() || q->value(0).toInt() == 0)
                break;
            internal = st.name + u"~"_qs + QString::number(n);
        }
        for (const IndexInfo &ix : indexes(st.table))
            if (ix.name.compare(st.name, Qt::CaseInsensitive) == 0)
                raise(u"Index '%1' already exists."_qs.arg(st.name), E_FAIL_, -1403);
        execRaw(u"CREATE "_qs + (st.unique ? u"UNIQUE "_qs : QString()) + u"INDEX "_qs +
                JetDialect::quote(internal) + u" ON "_qs + JetDialect::quote(st.table) + u" ("_qs +
                st.columns.join(u", "_qs) + u')');
        break;
    }
    case JetStatement::AddPrimaryKey: {
        Savepoint sp(*this, u"wex_ddl"_qs);
        addPrimaryKey(st.table, st.name, st.columns);
        sp.release();
        break;
    }
    case JetStatement::DropIndex: {
        Savepoint sp(*this, u"wex_ddl"_qs);
        dropIndex(st.table, st.name);
        sp.release();
        break;
    }
    case JetStatement::SetPassword:
        setDatabasePassword(st.newPassword, st.oldPassword);
        break;
    }
}

// ---- table rebuilds -------------------------------------------------------------------------

struct SqliteSession::Shape {
    struct Col {
        QString name;
        QString decl;
        bool notNull = false;
        QString dflt;
    };
    QList<Col> cols;
    QString pkName;
    QStringList pkCols;
    bool counterPk = false;
    QList<QStringList> uniques;
    QStringList otherSql; // indexes and triggers
};

QString SqliteSession::primaryKeyName(const QString &table)
{
    auto st = prepareRaw(u"SELECT sql FROM sqlite_master WHERE type='table' AND name=?"_qs);
    st->bind(0, table);
    if (!st->next())
        return QString();
    static const QRegularExpression re(u"CONSTRAINT\\s+(\"(?:[^\"]|\"\")*\"|\\S+)\\s+PRIMARY\\s+KEY"_qs,
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(st->value(0).toString());
    if (!m.hasMatch())
        return u"PrimaryKey"_qs;
    QString n = m.captured(1);
    if (n.startsWith(u'"')) {
        n = n.mid(1, n.size() - 2);
        n.replace(u"\"\""_qs, u"\""_qs);
    }
    return n;
}

SqliteSession::Shape SqliteSession::readShape(const QString &table)
{
    Shape sh;
    QString tableSql;
    {
        auto st = prepareRaw(u"SELECT sql FROM sqlite_master WHERE type='table' AND name=?"_qs);
        st->bind(0, table);
        if (!st->next())
            raise(u"Table '%1' not found."_qs.arg(table), DB_E_NOTABLE, -1305);
        tableSql = st->value(0).toString();
    }
    QList<QPair<int, QString>> pk;
    {
        auto st = prepareRaw(u"SELECT name, type, \"notnull\", dflt_value, pk FROM "
                             "pragma_table_info(?)"_qs);
        st->bind(0, table);
        while (st->next()) {
            Shape::Col c;
            c.name = st->value(0).toString();
            c.decl = st->value(1).toString();
            c.notNull = st->value(2).toInt() != 0;
            c.dflt = st->value(3).toString();
            if (st->value(4).toInt() > 0)
                pk.append({st->value(4).toInt(), c.name});
            sh.cols.append(c);
        }
    }
    std::sort(pk.begin(), pk.end());
    for (const auto &p : pk)
        sh.pkCols << p.second;
    if (!sh.pkCols.isEmpty())
        sh.pkName = primaryKeyName(table);
    if (sh.pkCols.size() == 1 && tableSql.contains(u"AUTOINCREMENT"_qs, Qt::CaseInsensitive)) {
        for (auto &c : sh.cols)
            if (c.name == sh.pkCols[0] && upperType(c.decl) == u"INTEGER"_qs) {
                sh.counterPk = true;
                c.decl = u"COUNTER"_qs;
            }
    }
    {
        auto st = prepareRaw(u"SELECT name FROM pragma_index_list(?) WHERE origin='u'"_qs);
        st->bind(0, table);
        while (st->next()) {
            auto ic = prepareRaw(u"SELECT name FROM pragma_index_info(?) ORDER BY seqno"_qs);
            ic->bind(0, st->value(0));
            QStringList cols;
            while (ic->next())
                cols << ic->value(0).toString();
            sh.uniques.append(cols);
        }
    }
    {
        auto st = prepareRaw(u"SELECT sql FROM sqlite_master WHERE tbl_name=? AND type IN "
                             "('index','trigger') AND sql IS NOT NULL"_qs);
        st->bind(0, table);
        while (st->next())
            sh.otherSql << st->value(0).toString();
    }
    return sh;
}

void SqliteSession::writeShape(const QString &table, const Shape &sh,
                               const QList<QPair<QString, QString>> &copy)
{
    const QString tmp = u"wex_rebuild_"_qs + table;
    QStringList defs;
    QStringList counters;
    for (const auto &c : sh.cols) {
        const bool counter = upperType(c.decl) == u"COUNTER"_qs;
        QString d = JetDialect::quote(c.name) + u' ';
        if (counter && sh.counterPk && sh.pkCols == QStringList{c.name}) {
            d += u"INTEGER"_qs;
            if (!sh.pkName.isEmpty())
                d += u" CONSTRAINT "_qs + JetDialect::quote(sh.pkName);
            d += u" PRIMARY KEY AUTOINCREMENT"_qs;
        } else {
            d += c.decl;
            if (counter)
                counters << c.name;
            if (c.notNull)
                d += u" NOT NULL"_qs;
            if (!c.dflt.isEmpty())
                d += u" DEFAULT "_qs + c.dflt;
        }
        defs << d;
    }
    if (!sh.pkCols.isEmpty() && !sh.counterPk) {
        QStringList q;
        for (const QString &c : sh.pkCols)
            q << JetDialect::quote(c);
        defs << u"CONSTRAINT "_qs + JetDialect::quote(sh.pkName.isEmpty() ? u"PrimaryKey"_qs : sh.pkName) +
                    u" PRIMARY KEY ("_qs + q.join(u", "_qs) + u')';
    }
    for (const QStringList &u : sh.uniques) {
        QStringList q;
        for (const QString &c : u)
            q << JetDialect::quote(c);
        defs << u"UNIQUE ("_qs + q.join(u", "_qs) + u')';
    }
    execRaw(u"PRAGMA legacy_alter_table=ON"_qs);
    try {
        execRaw(u"CREATE TABLE "_qs + JetDialect::quote(tmp) + u" ("_qs + defs.join(u", "_qs) + u')');
        QStringList to, from;
        for (const auto &p : copy) {
            to << JetDialect::quote(p.first);
            from << p.second;
        }
        if (!to.isEmpty())
            execRaw(u"INSERT INTO "_qs + JetDialect::quote(tmp) + u" ("_qs + to.join(u", "_qs) +
                    u") SELECT "_qs + from.join(u", "_qs) + u" FROM "_qs + JetDialect::quote(table));
        execRaw(u"DROP TABLE "_qs + JetDialect::quote(table));
        execRaw(u"ALTER TABLE "_qs + JetDialect::quote(tmp) + u" RENAME TO "_qs + JetDialect::quote(table));
        QSet<QString> haveTriggers;
        for (const QString &sql : sh.otherSql) {
            // a counter trigger is made afresh below; an index on a dropped column goes
            if (sql.contains(u"wex_counter_"_qs) || sql.contains(CounterIndexPrefix))
                continue;
            char *msg = nullptr;
            const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &msg);
            const QString m = msg ? QString::fromUtf8(msg) : QString();
            sqlite3_free(msg);
            if (rc != SQLITE_OK && !m.contains(u"no such column"_qs))
                fail(rc);
        }
        for (const QString &c : counters)
            addCounter(table, c);
    } catch (...) {
        execRaw(u"PRAGMA legacy_alter_table=OFF"_qs);
        throw;
    }
    execRaw(u"PRAGMA legacy_alter_table=OFF"_qs);
}

static QList<QPair<QString, QString>> identityCopy(const QStringList &names)
{
    QList<QPair<QString, QString>> copy;
    for (const QString &n : names)
        copy.append({n, JetDialect::quote(n)});
    return copy;
}

void SqliteSession::addPrimaryKey(const QString &table, const QString &name, const QStringList &cols)
{
    Shape sh = readShape(table);
    if (!sh.pkCols.isEmpty())
        raise(u"Primary key already exists."_qs, E_FAIL_, -1605);
    QStringList names;
    for (const auto &c : sh.cols)
        names << c.name;
    for (const QString &c : cols)
        if (!names.contains(c))
            raise(u"Field '%1' not found in table '%2'."_qs.arg(c, table), E_FAIL_, -1507);
    sh.pkName = name;
    sh.pkCols = cols;
    if (cols.size() == 1)
        for (auto &c : sh.cols)
            if (c.name == cols[0] && upperType(c.decl) == u"COUNTER"_qs)
                sh.counterPk = true;
    writeShape(table, sh, identityCopy(names));
}

void SqliteSession::dropIndex(const QString &tableIn, const QString &name)
{
    QString table = tableIn;
    // an ordinary index?
    QString internal;
    {
        auto st =
            prepareRaw(u"SELECT name, tbl_name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"_qs);
        while (st->next()) {
            if (jetIndexName(st->value(0).toString()).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (!table.isEmpty() && st->value(1).toString().compare(table, Qt::CaseInsensitive) != 0)
                continue;
            internal = st->value(0).toString();
            break;
        }
    }
    if (!internal.isEmpty()) {
        execRaw(u"DROP INDEX "_qs + JetDialect::quote(internal));
        return;
    }
    QStringList candidates;
    if (!table.isEmpty())
        candidates << table;
    else
        for (const TableInfo &t : tables())
            candidates << t.name;
    for (const QString &t : candidates) {
        for (const IndexInfo &ix : indexes(t)) {
            if (ix.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            Shape sh = readShape(t);
            QStringList names;
            for (const auto &c : sh.cols)
                names << c.name;
            if (ix.primaryKey) {
                sh.pkCols.clear();
                sh.pkName.clear();
                sh.counterPk = false;
            } else {
                sh.uniques.removeAll(ix.columns);
            }
            writeShape(t, sh, identityCopy(names));
            return;
        }
    }
    raise(u"Index '%1' not found."_qs.arg(name), E_FAIL_, -1404);
}

void SqliteSession::alterColumn(const JetStatement &st)
{
    Savepoint sp(*this, u"wex_ddl"_qs);
    Shape sh = readShape(st.table);
    QStringList names;
    bool found = false;
    for (auto &c : sh.cols) {
        names << c.name;
        if (c.name.compare(st.column, Qt::CaseInsensitive) != 0)
            continue;
        found = true;
        // the declaration: type with its size, then NOT NULL and the rest
        QString decl = st.typeDecl;
        const bool notNull = decl.contains(
            QRegularExpression(u"\\bNOT\\s+NULL\\b"_qs, QRegularExpression::CaseInsensitiveOption));
        decl.remove(QRegularExpression(u"\\bNOT\\s+NULL\\b"_qs, QRegularExpression::CaseInsensitiveOption));
        decl.remove(QRegularExpression(
            u"(CONSTRAINT\\s+(\"(?:[^\"]|\"\")*\"|\\S+)\\s+)?PRIMARY\\s+KEY(\\s+AUTOINCREMENT)?"_qs,
            QRegularExpression::CaseInsensitiveOption));
        decl = decl.simplified();
        if (st.primaryKey) {
            // a COUNTER key comes back as INTEGER PRIMARY KEY AUTOINCREMENT
            if (upperType(decl) == u"INTEGER"_qs && !st.counterColumns.isEmpty())
                decl = u"COUNTER"_qs;
            if (!sh.pkCols.isEmpty() && sh.pkCols != QStringList{c.name})
                raise(u"Primary key already exists."_qs, E_FAIL_, -1605);
            sh.pkCols = {c.name};
            static const QRegularExpression re(u"CONSTRAINT\\s+(\"(?:[^\"]|\"\")*\"|\\S+)"_qs,
                                               QRegularExpression::CaseInsensitiveOption);
            const auto m = re.match(st.typeDecl);
            sh.pkName = m.hasMatch() ? m.captured(1).remove(u'"') : u"PrimaryKey"_qs;
        }
        if (!st.counterColumns.isEmpty())
            decl = u"COUNTER"_qs;
        const bool wasCounterPk = sh.counterPk && sh.pkCols == QStringList{c.name};
        c.decl = decl;
        c.notNull = notNull;
        sh.counterPk = upperType(decl) == u"COUNTER"_qs && sh.pkCols == QStringList{c.name};
        Q_UNUSED(wasCounterPk);
    }
    if (!found)
        raise(u"Field '%1' not found in table '%2'."_qs.arg(st.column, st.table), E_FAIL_, -1507);
    writeShape(st.table, sh, identityCopy(names));
    // a column that became COUNTER gets numbers where it had none
    for (const auto &c : sh.cols)
        if (c.name.compare(st.column, Qt::CaseInsensitive) == 0 && upperType(c.decl) == u"COUNTER"_qs &&
            !sh.counterPk)
            execRaw(u"UPDATE %1 SET %2 = rowid WHERE %2 IS NULL"_qs.arg(JetDialect::quote(st.table),
                                                                        JetDialect::quote(c.name)));
    sp.release();
}

// ---- transactions ---------------------------------------------------------------------------

int SqliteSession::beginTransaction()
{
    if (level_ == 0)
        execRaw(u"BEGIN"_qs);
    else
        execRaw(u"SAVEPOINT wex_level_%1"_qs.arg(level_ + 1));
    return ++level_;
}

// The first write of a transaction that has only read finds another user's write waiting for
// this transaction's reads to end: the engine refuses it at once rather than have both wait for
// ever. Nothing was written yet, so the transaction starts again as a writer, which waits for
// the other write to be done as any write does; false (the transaction as it was) when it cannot.
bool SqliteSession::writeAfterReads()
{
    if (level_ == 0 || sqlite3_txn_state(db_, nullptr) != SQLITE_TXN_READ)
        return false;
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    const bool writer = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!writer)
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (int l = 2; l <= level_; ++l)
        sqlite3_exec(db_, "SAVEPOINT wex_level_" + QByteArray::number(l), nullptr, nullptr, nullptr);
    return writer;
}

void SqliteSession::commit()
{
    if (level_ == 0)
        raise(u"No transaction is active."_qs, qint32(0x8004D00Eu), 0);
    if (level_ == 1)
        execRaw(u"COMMIT"_qs);
    else
        execRaw(u"RELEASE wex_level_%1"_qs.arg(level_));
    --level_;
}

void SqliteSession::rollback()
{
    if (level_ == 0)
        raise(u"No transaction is active."_qs, qint32(0x8004D00Eu), 0);
    if (level_ == 1)
        execRaw(u"ROLLBACK"_qs);
    else
        execRaw(u"ROLLBACK TO wex_level_%1; RELEASE wex_level_%1"_qs.arg(level_));
    --level_;
}

// ---- catalog --------------------------------------------------------------------------------

QList<TableInfo> SqliteSession::tables()
{
    QList<TableInfo> out;
    if (source_) {
        for (const QString &n : sourceTables_)
            out.append({n, u"TABLE"_qs});
        return out;
    }
    auto st = prepareRaw(u"SELECT name, type FROM sqlite_master WHERE type IN ('table','view') "
                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name COLLATE NOCASE"_qs);
    while (st->next()) {
        const QString name = st->value(0).toString();
        QString type = st->value(1).toString() == u"view"_qs ? u"VIEW"_qs : u"TABLE"_qs;
        if (name.startsWith(u"MSys"_qs, Qt::CaseInsensitive))
            type = u"SYSTEM TABLE"_qs;
        out.append({name, type});
    }
    return out;
}

QList<ColumnInfo> SqliteSession::columns(const QString &table)
{
    ensureLoaded(table);
    QList<ColumnInfo> out;
    QString tableSql;
    {
        auto st = prepareRaw(u"SELECT sql FROM sqlite_master WHERE type IN ('table','view') AND "
                             "name=? COLLATE NOCASE"_qs);
        st->bind(0, table);
        if (st->next())
            tableSql = st->value(0).toString();
    }
    auto st = prepareRaw(u"SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"_qs);
    st->bind(0, table);
    int pkCount = 0;
    while (st->next()) {
        ColumnInfo ci = columnInfoFromDeclaration(st->value(0).toString(), st->value(1).toString());
        ci.nullable = st->value(2).toInt() == 0 && st->value(3).toInt() == 0;
        ci.baseTable = table;
        if (st->value(3).toInt() > 0)
            ++pkCount;
        if (st->value(3).toInt() > 0 && upperType(ci.typeName) == u"INTEGER"_qs &&
            tableSql.contains(u"AUTOINCREMENT"_qs, Qt::CaseInsensitive)) {
            ci.typeName = u"COUNTER"_qs;
            ci.autoIncrement = true;
        }
        out.append(ci);
    }
    if (out.isEmpty() && tableSql.isEmpty())
        raise(u"The Microsoft Jet database engine cannot find the input table or query '%1'."_qs.arg(table),
              DB_E_NOTABLE, -1305, u"42S02"_qs);
    return out;
}

QHash<QString, char> SqliteSession::columnAffinities(const QString &table)
{
    QHash<QString, char> out;
    {
        auto st = prepareRaw(u"SELECT (SELECT count(*) FROM sqlite_temp_master WHERE name=?1 COLLATE NOCASE), "
                             "(SELECT type FROM sqlite_master WHERE name=?1 COLLATE NOCASE)"_qs);
        st->bind(0, table);
        if (!st->next() || st->value(0).toInt() != 0 || st->value(1).toString() != u"table"_qs)
            return out;
    }
    auto st = prepareRaw(u"SELECT name, type FROM pragma_table_info(?, 'main')"_qs);
    st->bind(0, table);
    while (st->next()) {
        // the engine compares type names in ASCII without regard to case
        QByteArray t = st->value(1).toString().toUtf8();
        for (char &c : t)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        char a = 'N';
        if (t.contains("INT"))
            a = 'I';
        else if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT"))
            a = 'T';
        else if (t.isEmpty() || t.contains("BLOB"))
            a = 'B';
        else if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB"))
            a = 'R';
        out.insert(st->value(0).toString().toUpper(), a);
    }
    return out;
}

QList<IndexInfo> SqliteSession::indexes(const QString &table)
{
    ensureLoaded(table);
    QList<IndexInfo> out;
    auto list = prepareRaw(u"SELECT name, \"unique\", origin FROM pragma_index_list(?)"_qs);
    list->bind(0, table);
    bool havePk = false;
    while (list->next()) {
        if (list->value(0).toString().startsWith(CounterIndexPrefix))
            continue; // the engine's own
        IndexInfo ix;
        ix.name = jetIndexName(list->value(0).toString());
        ix.unique = list->value(1).toInt() != 0;
        const QString origin = list->value(2).toString();
        ix.primaryKey = origin == u"pk"_qs;
        auto cols = prepareRaw(u"SELECT name FROM pragma_index_info(?) ORDER BY seqno"_qs);
        cols->bind(0, list->value(0));
        while (cols->next())
            ix.columns << cols->value(0).toString();
        if (ix.primaryKey) {
            ix.name = primaryKeyName(table);
            havePk = true;
        }
        out.append(ix);
    }
    if (!havePk) {
        // an INTEGER key is the rowid and has no index of its own
        auto st = prepareRaw(u"SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"_qs);
        st->bind(0, table);
        IndexInfo ix;
        while (st->next())
            ix.columns << st->value(0).toString();
        if (!ix.columns.isEmpty()) {
            ix.name = primaryKeyName(table);
            ix.primaryKey = ix.unique = true;
            out.append(ix);
        }
    }
    std::sort(out.begin(), out.end(), [](const IndexInfo &a, const IndexInfo &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

void SqliteSession::addCounter(const QString &table, const QString &column)
{
    execRaw(JetDialect::counterTriggerSql(table, column));
    // numbering looks up the highest value: an index keeps that quick
    execRaw(u"CREATE INDEX IF NOT EXISTS "_qs +
            JetDialect::quote(CounterIndexPrefix + table + u'_' + column) + u" ON "_qs +
            JetDialect::quote(table) + u" ("_qs + JetDialect::quote(column) + u')');
}

void SqliteSession::dropCounter(const QString &table, const QString &column)
{
    execRaw(u"DROP TRIGGER IF EXISTS "_qs + JetDialect::quote(JetDialect::counterTriggerName(table, column)));
    execRaw(u"DROP INDEX IF EXISTS "_qs + JetDialect::quote(CounterIndexPrefix + table + u'_' + column));
}

void SqliteSession::renameTable(const QString &oldName, const QString &newName)
{
    if (readOnly_)
        fail(SQLITE_READONLY);
    Savepoint sp(*this, u"wex_ddl"_qs);
    // counter triggers carry the table's name
    QStringList counters;
    {
        auto st = prepareRaw(u"SELECT name, type FROM pragma_table_info(?)"_qs);
        st->bind(0, oldName);
        while (st->next())
            if (upperType(st->value(1).toString()) == u"COUNTER"_qs)
                counters << st->value(0).toString();
    }
    for (const QString &c : counters)
        dropCounter(oldName, c);
    execRaw(u"ALTER TABLE "_qs + JetDialect::quote(oldName) + u" RENAME TO "_qs + JetDialect::quote(newName));
    for (const QString &c : counters)
        addCounter(newName, c);
    sp.release();
}

void SqliteSession::renameColumn(const QString &table, const QString &oldName, const QString &newName)
{
    if (readOnly_)
        fail(SQLITE_READONLY);
    Savepoint sp(*this, u"wex_ddl"_qs);
    bool counter = false;
    {
        auto st = prepareRaw(u"SELECT type FROM pragma_table_info(?) WHERE name=?"_qs);
        st->bind(0, table);
        st->bind(1, oldName);
        counter = st->next() && upperType(st->value(0).toString()) == u"COUNTER"_qs;
    }
    if (counter)
        dropCounter(table, oldName);
    execRaw(u"ALTER TABLE "_qs + JetDialect::quote(table) + u" RENAME COLUMN "_qs +
            JetDialect::quote(oldName) + u" TO "_qs + JetDialect::quote(newName));
    if (counter)
        addCounter(table, newName);
    sp.release();
}

QString SqliteSession::dbmsName() const
{
    return source_ ? source_->dbmsName() : u"MS Jet"_qs;
}

QString SqliteSession::dbmsVersion() const
{
    if (source_)
        return u"04.00.0000"_qs;
    return engineType() == 0 ? u"12.00.0000"_qs : u"04.00.0000"_qs;
}

QString SqliteSession::quoteName(const QString &name) const
{
    // Jet brackets; a "]" inside the name is written twice
    QString inner = name;
    inner.replace(u"]"_qs, u"]]"_qs);
    return u'[' + inner + u']';
}

int SqliteSession::engineType() const
{
    if (source_)
        return 0;
    sqlite3_stmt *st = nullptr;
    int v = 5;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return v;
}

// ---- database password ----------------------------------------------------------------------

static QByteArray passwordHash(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              32);
}

bool SqliteSession::hasDatabasePassword()
{
    auto st = prepareRaw(u"SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?"_qs);
    st->bind(0, PasswordTable);
    if (!st->next() || st->value(0).toInt() == 0)
        return false;
    auto rows = prepareRaw(u"SELECT COUNT(*) FROM "_qs + JetDialect::quote(PasswordTable));
    return rows->next() && rows->value(0).toInt() > 0;
}

static bool passwordMatches(SqliteSession &s, const QString &password)
{
    auto st = s.prepareRaw(u"SELECT Salt, Hash, Iterations FROM "_qs + JetDialect::quote(PasswordTable));
    if (!st->next())
        return true;
    const QByteArray salt = st->value(0).toByteArray();
    const QByteArray hash = st->value(1).toByteArray();
    const QByteArray mine = passwordHash(password, salt, st->value(2).toInt());
    // compare without leaving early
    if (mine.size() != hash.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < mine.size(); ++i)
        diff |= static_cast<unsigned char>(mine[i] ^ hash[i]);
    return diff == 0;
}

void SqliteSession::checkPassword(const OpenOptions &o)
{
    if (!hasDatabasePassword())
        return;
    if (!passwordMatches(*this, o.databasePassword))
        raise(u"Not a valid password."_qs, DB_SEC_E_AUTH_FAILED, NativeJetPassword);
}

void SqliteSession::setDatabasePassword(const QString &newPassword, const QString &oldPassword)
{
    if (readOnly_)
        fail(SQLITE_READONLY);
    if (hasDatabasePassword() && !passwordMatches(*this, oldPassword))
        raise(u"Not a valid password."_qs, DB_SEC_E_AUTH_FAILED, NativeJetPassword);
    Savepoint sp(*this, u"wex_pw"_qs);
    execRaw(u"CREATE TABLE IF NOT EXISTS "_qs + JetDialect::quote(PasswordTable) +
            u" (Salt LONGBINARY, Hash LONGBINARY, Iterations LONG)"_qs);
    execRaw(u"DELETE FROM "_qs + JetDialect::quote(PasswordTable));
    if (!newPassword.isEmpty()) {
        QByteArray salt(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
        auto st = prepareRaw(u"INSERT INTO "_qs + JetDialect::quote(PasswordTable) + u" VALUES (?, ?, ?)"_qs);
        st->bind(0, salt);
        st->bind(1, passwordHash(newPassword, salt, PasswordIterations));
        st->bind(2, PasswordIterations);
        st->execute();
    } else {
        execRaw(u"DROP TABLE "_qs + JetDialect::quote(PasswordTable));
    }
    sp.release();
}

void SqliteSession::createAndFill(const QString &table, const QList<QPair<QString, QString>> &columns,
                                  const std::function<bool(QVariantList &)> &next)
{
    QStringList defs, marks;
    for (const auto &c : columns) {
        defs << JetDialect::quote(c.first) + u' ' + JetDialect::storedType(c.second);
        marks << u"?"_qs;
    }
    execRaw(u"CREATE TABLE "_qs + JetDialect::quote(table) + u" ("_qs + defs.join(u", "_qs) + u')');
    auto ins = prepareRaw(u"INSERT INTO "_qs + JetDialect::quote(table) + u" VALUES ("_qs +
                          marks.join(u", "_qs) + u')');
    QVariantList row;
    while (next(row)) {
        for (int i = 0; i < columns.size(); ++i)
            ins->bind(i, i < row.size() ? row[i] : QVariant());
        ins->execute();
        row.clear();
    }
}

void SqliteSession::vacuumInto(const QString &target)
{
    if (QFileInfo::exists(target))
        raise(u"Database already exists."_qs, E_FAIL_, -1108);
    auto st = prepareRaw(u"VACUUM INTO ?"_qs);
    st->bind(0, target);
    st->execute();
}

} // namespace ado
