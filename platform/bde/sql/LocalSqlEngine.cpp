/*
 * Runs SQL over the dBase and Paradox files of one folder, through an in-memory SQLite connection
 * with a virtual table module for each format. Tables are attached on demand: when a statement
 * fails to compile for want of a table, prepare() finds the file, attaches it under the name used
 * and compiles again. The resulting query binds, steps and converts values between Qt and SQLite
 * types. Engine, queries and modules share slot_: it is cleared before a SQLite call, and raise()
 * throws an error found there in preference to SQLite's own message. A query keeps a plain pointer
 * to its engine, so the engine must outlive it.
 */
#include "platform/bde/sql/LocalSqlEngine.h"

#include <cstring>

#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/rtl/Variant.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

namespace bde::sql
{

namespace
{

// The engine keeps its text in UTF-8 (as the virtual tables hand it over): the functions work
// on those bytes when they are plain ASCII and on Qt strings otherwise.
QByteArrayView utf8View(sqlite3_value *v)
{
    // The text call comes before the byte count, since it may convert the value and change its
    // length. The view points into SQLite's memory and is good only during the function call; NULL
    // gives an empty view.
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? QByteArrayView(p, sqlite3_value_bytes(v)) : QByteArrayView();
}

// In UTF-8 a byte of 0x80 or more occurs only in multi-byte characters, so a single one decides.
// The cast is needed where char is signed.
bool isAscii(QByteArrayView b)
{
    for (const char c : b)
        if (quint8(c) >= 0x80)
            return false;
    return true;
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because u is gone when this returns.
    sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// Backs both upper() and lower(). Text beyond ASCII goes through Qt, where the result may differ
// in length; ASCII keeps its length and is converted byte by byte. NULL stays NULL.
template <bool Upper> void caseFunc(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArrayView in = utf8View(argv[0]);
    if (!isAscii(in)) {
        const QString t = QString::fromUtf8(in);
        resultText(ctx, Upper ? t.toUpper() : t.toLower());
        return;
    }
    // plain ASCII text is converted into a buffer SQLite takes over
    auto *o = static_cast<char *>(sqlite3_malloc64(quint64(in.size() + 1)));
    // The extra byte asked for above matters for an empty string: sqlite3_malloc64(0) returns
    // null, which would be reported here as out of memory.
    if (!o) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (Upper)
            o[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
        else
            o[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    // From here SQLite owns the buffer and releases it with sqlite3_free, so it must not be freed
    // here.
    sqlite3_result_text(ctx, o, int(in.size()), sqlite3_free);
}

// '%' any run, '_' one character, esc makes the next character literal; case-sensitive.
// Over UTF-16 code units, or over bytes when pattern and text are both ASCII (the same result).
template <typename View, typename Char> bool likeMatch(View pat, View s, Char esc, bool hasEsc)
{
    // starP is the last '%' seen and starI the text position up to which it has matched. For
    // "a%bc" on "abbc" the '%' first takes nothing, 'c' fails against the second 'b', the '%' then
    // takes one 'b' and the rest fits.
    qsizetype p = 0, i = 0, starP = -1, starI = 0;
    while (i < s.size()) {
        if (p < pat.size()) {
            Char pc = pat[p];
            bool literal = false;
            // An escape at the very end of the pattern has nothing to escape and is treated like
            // any other character.
            if (hasEsc && pc == esc && p + 1 < pat.size()) {
                pc = pat[p + 1];
                literal = true;
            }
            if (!literal && pc == Char('%')) {
                starP = p++;
                starI = i;
                continue;
            }
            if ((!literal && pc == Char('_')) || pc == s[i]) {
                // An escaped character uses two places of the pattern, the escape and the
                // character itself.
                p += literal ? 2 : 1;
                ++i;
                continue;
            }
        }
        // On a mismatch, or with the pattern used up, the last '%' takes one more character and
        // matching resumes behind it. Earlier '%' need no second try, as the last one can absorb
        // whatever they would.
        if (starP >= 0) {
            p = starP + 1;
            i = ++starI;
            continue;
        }
        return false;
    }
    // The text is used up, so only trailing '%' may remain: "ab%" matches "ab". An escaped percent
    // sign stops the loop at its escape, and the match fails.
    while (p < pat.size() && pat[p] == Char('%') && (!hasEsc || pat[p] != esc))
        ++p;
    return p == pat.size();
}

// Stands in for SQLite's own LIKE, which ignores the case of ASCII letters. X LIKE Y arrives as
// like(Y, X), hence the pattern first. NULL on either side gives NULL, which a WHERE clause treats
// as no match.
void likeFunc(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // like(pattern, value[, escape])
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QString esc;
    if (argc == 3) {
        esc = QString::fromUtf8(utf8View(argv[2]));
        // A NULL or empty escape is an empty string by now and gets the same error.
        if (esc.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    const QByteArrayView pat = utf8View(argv[0]), text = utf8View(argv[1]);
    bool match;
    // The escape must be ASCII too, since it is narrowed to a char here. In the other branch the
    // temporary strings live until the call returns, so the views on them stay valid.
    if (isAscii(pat) && isAscii(text) && (esc.isEmpty() || esc[0].unicode() < 0x80))
        match = likeMatch<QByteArrayView, char>(pat, text, esc.isEmpty() ? char(0) : char(esc[0].unicode()),
                                                !esc.isEmpty());
    else
        match = likeMatch<QStringView, QChar>(QString::fromUtf8(pat), QString::fromUtf8(text),
                                              esc.isEmpty() ? QChar() : esc[0], !esc.isEmpty());
    sqlite3_result_int(ctx, match ? 1 : 0);
}

// Names cannot be bound as parameters, so they are quoted into the statement. Without quotes the
// dot in T.DBF would separate a schema from a table. Inner quotes are doubled: a"b becomes "a""b".
QString quoteIdent(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString quoteLiteral(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

bool isParadoxFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("db"), Qt::CaseInsensitive) == 0;
}

} // namespace

// --- engine

LocalSqlEngine::LocalSqlEngine(const QString &folder, const QString &defaultExtension)
    : folder_(folder), defaultExtension_(defaultExtension.toLower())
{
    // No table is attached yet; that waits for the first statement that names one, or for
    // attachAll().
    openConnection();
}

LocalSqlEngine::~LocalSqlEngine()
{
    // Unlike sqlite3_close, this succeeds with statements still open; SQLite then frees the
    // connection when the last of them is finalized.
    sqlite3_close_v2(db_);
}

// Never returns. next() relies on this, as it has no return value after a failure.
void LocalSqlEngine::raise(int rc, const QString &context)
{
    if (slot_.error) {
        // The error is copied out and the slot emptied before the throw, so that it is not
        // reported again for a later call.
        EDBEngineError e = *slot_.error;
        slot_.error.reset();
        throw e;
    }
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db_));
    Q_UNUSED(rc);
    throw EDBEngineError(SQLERROR, msg, context);
}

// Compares names without regard to case against the folder's listing, so it also works on
// case-sensitive file systems. With the default "db", Orders looks for Orders.db, then Orders.dbf,
// while Orders.dbf looks for that file alone. An empty result means no such table.
QString LocalSqlEngine::tableFile(const QString &name) const
{
    const QDir dir(folder_);
    const QStringList files = dir.entryList(QDir::Files);
    auto find = [&](const QString &want) -> QString {
        for (const QString &f : files)
            if (f.compare(want, Qt::CaseInsensitive) == 0)
                return dir.filePath(f);
        return QString();
    };
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    // Only these two suffixes count as an extension; a name like Sales.2020 is still searched with
    // one appended.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("dbf") || suffix == QLatin1String("db"))
        return find(name);
    const QString other =
        defaultExtension_ == QLatin1String("db") ? QStringLiteral("dbf") : QStringLiteral("db");
    QString f = find(name + QLatin1Char('.') + defaultExtension_);
    if (f.isEmpty())
        f = find(name + QLatin1Char('.') + other);
    return f;
}

// Returns false only when there is no file; a table that cannot be opened throws. The table gets
// the name as the caller wrote it, so that compiling the same statement again finds it.
bool LocalSqlEngine::attachTable(const QString &name)
{
    const QString file = tableFile(name);
    if (file.isEmpty())
        return false;
    const QString module = isParadoxFile(file) ? QStringLiteral("wexparadox") : QStringLiteral("wexdbase");
    // All three values go into one arg() call, so a "%1" within a file name is not taken for a
    // placeholder.
    const QString ddl = QStringLiteral("CREATE VIRTUAL TABLE temp.%1 USING %2(%3)")
                            .arg(quoteIdent(name), module, quoteLiteral(QDir::cleanPath(file)));
    char *err = nullptr;
    slot_.error.reset();
    const int rc = sqlite3_exec(db_, ddl.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        raise(rc, file);
    attached_ << name;
    return true;
}

void LocalSqlEngine::attachAll()
{
    const QDir dir(folder_);
    for (const QString &f : dir.entryList({QStringLiteral("*.dbf"), QStringLiteral("*.db")}, QDir::Files)) {
        // Creating a table under a name already in use would fail, and SQLite ignores case in
        // names. The comparison is with the full file name, so a table attached as plain Orders is
        // attached once more as Orders.dbf.
        bool known = false;
        for (const QString &a : attached_)
            known = known || a.compare(f, Qt::CaseInsensitive) == 0;
        if (!known)
            attachTable(f);
    }
}

void LocalSqlEngine::detachAll()
{
    // a virtual table leaves only with its connection (DROP TABLE would delete the files)
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // The new connection knows no tables; later statements attach them again. Queries prepared
    // earlier still belong to the old connection and should be finished before this call.
    attached_.clear();
    openConnection();
}

// No memory statistics: they take a global mutex at every allocation of a scan. Only possible
// before the library starts, hence at program start.
[[maybe_unused]] const bool kMemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// The database in memory holds no records, only the definitions of the virtual tables. Modules and
// functions belong to a connection, so they are registered anew at each opening. NOMUTEX means
// that two threads must not use the connection at the same time.
void LocalSqlEngine::openConnection()
{
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw EDBEngineError(SQLERROR, QStringLiteral("Cannot start the SQL engine"), folder_);
    registerModule(db_, "wexdbase", &dbase::openTable, &dbase::tableFiles, &slot_);
    registerModule(db_, "wexparadox", &paradox::openTable, &paradox::tableFiles, &slot_);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db_, "upper", 1, flags, nullptr, caseFunc<true>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "lower", 1, flags, nullptr, caseFunc<false>, nullptr, nullptr, nullptr);
    // Under the name "like" these replace the functions behind the LIKE operator, the second one
    // for LIKE with ESCAPE.
    sqlite3_create_function_v2(db_, "like", 2, flags, nullptr, likeFunc, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "like", 3, flags, nullptr, likeFunc, nullptr, nullptr, nullptr);
}

// SQLite names one missing table at a time, so each round attaches one. A join of A and B, both
// new, fails for one, then for the other, and compiles in the third round. The limit of 64 rounds
// thus leaves room for 63 new tables in a statement.
std::unique_ptr<LocalSqlQuery> LocalSqlEngine::prepare(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    for (int attempt = 0; attempt < 64; ++attempt) {
        sqlite3_stmt *stmt = nullptr;
        slot_.error.reset();
        const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr);
        if (rc == SQLITE_OK) {
            // Success without a statement means that the text was blank or held only comments.
            if (!stmt)
                throw EDBEngineError(SQLERROR, QStringLiteral("Empty statement"), folder_);
            return std::unique_ptr<LocalSqlQuery>(new LocalSqlQuery(this, stmt, sql));
        }
        sqlite3_finalize(stmt);
        if (slot_.error)
            raise(rc, folder_);
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db_));
        // A missing table has no result code of its own, so it is recognised by SQLite's message,
        // which also supplies the name.
        static const QLatin1String missing("no such table: ");
        if (msg.startsWith(missing)) {
            QString name = msg.mid(missing.size());
            // Both prefixes are five characters long; the file is searched by the bare name,
            // temp.Orders as Orders.
            if (name.startsWith(QLatin1String("temp.")) || name.startsWith(QLatin1String("main.")))
                name = name.mid(5);
            if (attachTable(name))
                continue;
            throw EDBEngineError(NOSUCHTABLE, QStringLiteral("Table does not exist: %1").arg(name),
                                 QDir(folder_).filePath(name));
        }
        throw EDBEngineError(SQLERROR, msg, folder_);
    }
    throw EDBEngineError(SQLERROR, QStringLiteral("Too many tables"), folder_);
}

namespace
{

// The statement's text with string literals, quoted names and comments blanked out, upper-cased:
// what is left are keywords and bare names.
QString keywordsOnly(const QString &sql)
{
    // same length as sql, so that positions carry over: character by character, since the
    // whole-text upper case may grow ("ß" becomes "SS")
    QString out = sql;
    for (QChar &c : out)
        c = c.toUpper();
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < out.size(); ++k)
            out[k] = QLatin1Char(' ');
    };
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar end = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            // Doubled quotes need no special case: in 'it''s' the first literal ends at the second
            // quote and the next one starts right there, so both are blanked. Without a closing
            // mark everything to the end is blanked.
            qsizetype e = sql.indexOf(end, i + 1);
            e = e < 0 ? sql.size() : e;
            blank(i, e + 1);
            i = e;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
            qsizetype e = sql.indexOf(QLatin1Char('\n'), i);
            e = e < 0 ? sql.size() : e;
            blank(i, e);
            i = e;
        } else if (c == QLatin1Char('/') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('*')) {
            qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            e = e < 0 ? sql.size() : e + 2;
            blank(i, e);
            // Here e is already past the comment, and the loop adds one; in the branches above e
            // is the closing character itself.
            i = e - 1;
        }
    }
    return out;
}

} // namespace

QString sqlKeywordsOnly(const QString &sql)
{
    return keywordsOnly(sql);
}

// Decides whether each result row stands for one record of a single table, so that updateRow() and
// deleteRow() can write to it. An empty result is the normal answer for other statements, but SQL
// that does not compile throws from prepare().
std::optional<LocalSqlEngine::LiveSelect> LocalSqlEngine::liveSelect(const QString &sql)
{
    const QString words = keywordsOnly(sql);
    // These words merge, combine or cut off rows. Literals and quoted names are already blanked,
    // so a value like 'GROUP' does not count. Aggregates such as COUNT(*) drop out below, as they
    // have no source table.
    static const QRegularExpression notLive(
        QStringLiteral("\\b(DISTINCT|GROUP|HAVING|UNION|INTERSECT|EXCEPT|JOIN|WITH|LIMIT)\\b"));
    static const QRegularExpression select(QStringLiteral("^\\s*SELECT\\b"));
    const QRegularExpressionMatch m = select.match(words);
    if (!m.hasMatch() || notLive.match(words).hasMatch())
        return std::nullopt;
    auto q = prepare(sql);
    if (q->columnCount() == 0)
        return std::nullopt;
    const QString table = q->columnTable(0);
    for (int i = 0; i < q->columnCount(); ++i)
        if (q->columnTable(i).isEmpty() || q->columnTable(i) != table)
            return std::nullopt; // an expression or another table
    // exactly one table is opened (no joins through commas, no subqueries)
    int opens = 0;
    auto plan = prepare(QStringLiteral("EXPLAIN ") + sql);
    // Column 1 of EXPLAIN is the opcode, and VOpen opens a cursor on a virtual table. A self join
    // like "T a, T b" passes the column test above but opens two.
    while (plan->next())
        opens += plan->value(1).toString() == QLatin1String("VOpen");
    if (opens != 1)
        return std::nullopt;
    LiveSelect live;
    live.table = table;
    // Positions in the blanked text hold for sql as well. "SELECT Name FROM T" becomes SELECT
    // _rowid_ AS RECNO__, "_DELETED_" AS DELETED__, Name FROM T, so the caller's own columns start
    // at index 2.
    live.sql = sql.left(m.capturedEnd()) +
               QStringLiteral(" _rowid_ AS RECNO__, \"_DELETED_\" AS DELETED__,") + sql.mid(m.capturedEnd());
    prepare(live.sql); // must still be valid
    return live;
}

void LocalSqlEngine::updateRow(const QString &table, qint64 recNo, const QVariantMap &values)
{
    if (values.isEmpty())
        return;
    QStringList sets;
    QVariantList params;
    for (auto it = values.begin(); it != values.end(); ++it) {
        sets << quoteIdent(it.key()) + QStringLiteral(" = ?");
        params << it.value();
    }
    // The record number comes last because its placeholder follows those of the SET list.
    params << recNo;
    const qint64 n = execute(QStringLiteral("UPDATE %1 SET %2 WHERE _rowid_ = ?")
                                 .arg(quoteIdent(table), sets.join(QLatin1String(", "))),
                             params);
    // Any count but one means that the record was not found under this number.
    if (n != 1)
        throw EDBEngineError(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo),
                             tableFile(table));
}

void LocalSqlEngine::deleteRow(const QString &table, qint64 recNo)
{
    if (execute(QStringLiteral("DELETE FROM %1 WHERE _rowid_ = ?").arg(quoteIdent(table)), {recNo}) != 1)
        throw EDBEngineError(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo),
                             tableFile(table));
}

// Names, placeholders and values are collected in one pass, so their order agrees. Without values
// DEFAULT VALUES is used, since SQL allows no empty column list. Returns the rowid SQLite reports
// for the new record.
qint64 LocalSqlEngine::insertRow(const QString &table, const QVariantMap &values)
{
    QStringList names, marks;
    QVariantList params;
    for (auto it = values.begin(); it != values.end(); ++it) {
        names << quoteIdent(it.key());
        marks << QStringLiteral("?");
        params << it.value();
    }
    const QString sql =
        values.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteIdent(table), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    execute(sql, params);
    return sqlite3_last_insert_rowid(db_);
}

// Positional values are bound first, so a named one replaces a positional one for the same
// parameter. An unknown name or a surplus position throws. Returns the number of changed rows, 0
// for a SELECT.
qint64 LocalSqlEngine::execute(const QString &sql, const QVariantList &params, const QVariantMap &named)
{
    auto q = prepare(sql);
    for (int i = 0; i < params.size(); ++i)
        q->bind(i, params[i]);
    for (auto it = named.begin(); it != named.end(); ++it)
        q->bind(it.key(), it.value());
    return q->execute();
}

QList<QVariantList> LocalSqlEngine::select(const QString &sql, const QVariantList &params,
                                           const QVariantMap &named)
{
    auto q = prepare(sql);
    for (int i = 0; i < params.size(); ++i)
        q->bind(i, params[i]);
    for (auto it = named.begin(); it != named.end(); ++it)
        q->bind(it.key(), it.value());
    // All rows are read into memory before the return, so this suits small results; larger ones
    // can be stepped through with prepare() and next().
    QList<QVariantList> rows;
    while (q->next()) {
        QVariantList row;
        for (int i = 0; i < q->columnCount(); ++i)
            row << q->value(i);
        rows << row;
    }
    return rows;
}

// --- query

LocalSqlQuery::LocalSqlQuery(LocalSqlEngine *engine, sqlite3_stmt *stmt, const QString &sql)
    : engine_(engine), stmt_(stmt), sql_(sql)
{
}

LocalSqlQuery::~LocalSqlQuery()
{
    // The query owns its statement from construction on.
    sqlite3_finalize(stmt_);
}

void LocalSqlQuery::fail(int rc)
{
    sqlite3_reset(stmt_);
    // After a failure next() returns false until a bind or reset, instead of starting the
    // statement over.
    done_ = true;
    engine_->raise(rc, engine_->folder());
}

// SQLite reports the highest parameter number: a name used twice counts once, while a lone ?5
// gives 5.
int LocalSqlQuery::paramCount() const
{
    return sqlite3_bind_parameter_count(stmt_);
}

// Indexes count from 0 here and from 1 in SQLite. The leading ':', '@' or '$' is dropped; a plain
// '?' has an empty name.
QString LocalSqlQuery::paramName(int index) const
{
    const char *n = sqlite3_bind_parameter_name(stmt_, index + 1);
    if (!n)
        return QString();
    QString s = QString::fromUtf8(n);
    if (!s.isEmpty() && (s[0] == QLatin1Char(':') || s[0] == QLatin1Char('@') || s[0] == QLatin1Char('$')))
        s.remove(0, 1);
    return s;
}

// Ignores case, unlike SQLite's own lookup; with both :Id and :ID in a statement the first one is
// found.
int LocalSqlQuery::paramIndex(const QString &name) const
{
    for (int i = 0; i < paramCount(); ++i)
        if (paramName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void LocalSqlQuery::bind(int index, const QVariant &v)
{
    if (index < 0 || index >= paramCount())
        throw EDBEngineError(dbierr::INVALIDPARAM, QStringLiteral("Parameter %1 does not exist").arg(index),
                             engine_->folder());
    // SQLite refuses to bind to a statement that is being stepped. The reset also means that the
    // next row read is the first one again.
    sqlite3_reset(stmt_);
    done_ = false;
    const int i = index + 1;
    int rc = SQLITE_OK;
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
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            rc = sqlite3_bind_int64(stmt_, i, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, i, v.toDouble());
            break;
        case QMetaType::QDate:
            // Dates and times are bound as ISO-style text, the forms value() turns back into Qt
            // types. The temporary byte array dies after the call, hence the copy.
            rc = sqlite3_bind_text(stmt_, i, v.toDate().toString(Qt::ISODate).toLatin1().constData(), -1,
                                   SQLITE_TRANSIENT);
            break;
        case QMetaType::QTime:
            rc = sqlite3_bind_text(stmt_, i,
                                   v.toTime().toString(QStringLiteral("HH:mm:ss")).toLatin1().constData(), -1,
                                   SQLITE_TRANSIENT);
            break;
        case QMetaType::QDateTime:
            rc = sqlite3_bind_text(
                stmt_, i,
                v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1().constData(), -1,
                SQLITE_TRANSIENT);
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(stmt_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray s = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, i, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        fail(rc);
}

void LocalSqlQuery::bind(const QString &name, const QVariant &value)
{
    const int i = paramIndex(name);
    if (i < 0)
        throw EDBEngineError(dbierr::INVALIDPARAM, QStringLiteral("Parameter '%1' not found").arg(name),
                             engine_->folder());
    bind(i, value);
}

void LocalSqlQuery::clearBindings()
{
    sqlite3_reset(stmt_);
    // A reset alone keeps the bound values; this call sets them to NULL.
    sqlite3_clear_bindings(stmt_);
    done_ = false;
}

bool LocalSqlQuery::returnsRows() const
{
    return sqlite3_column_count(stmt_) > 0;
}

bool LocalSqlQuery::next()
{
    // Without this check another sqlite3_step after the end would run the statement again,
    // repeating an INSERT for instance.
    if (done_)
        return false;
    engine_->slot_.error.reset();
    const int before = sqlite3_total_changes(engine_->handle());
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        done_ = true;
        // sqlite3_changes keeps the count of the last change on the connection, so a statement
        // that only reads must report 0 itself.
        rowsAffected_ = sqlite3_stmt_readonly(stmt_) ? 0 : sqlite3_changes(engine_->handle());
        Q_UNUSED(before);
        return false;
    }
    fail(rc);
}

// Runs from the start with the current bindings and discards any rows.
qint64 LocalSqlQuery::execute()
{
    reset();
    while (next()) {
    }
    return rowsAffected_;
}

void LocalSqlQuery::reset()
{
    sqlite3_reset(stmt_);
    done_ = false;
    rowsAffected_ = 0;
}

int LocalSqlQuery::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString LocalSqlQuery::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, i));
}

// Gives the table's real name even under an alias, and an empty string for an expression;
// liveSelect() depends on both.
QString LocalSqlQuery::columnTable(int i) const
{
    return QString::fromUtf8(sqlite3_column_table_name(stmt_, i));
}

QString LocalSqlQuery::columnField(int i) const
{
    return QString::fromUtf8(sqlite3_column_origin_name(stmt_, i));
}

QString LocalSqlQuery::columnType(int i) const
{
    return QString::fromUtf8(sqlite3_column_decltype(stmt_, i));
}

// Valid only after next() has returned true. The stored type picks the conversion and the declared
// column type refines it, as SQLite has no types of its own for dates and booleans.
QVariant LocalSqlQuery::value(int i) const
{
    const int type = sqlite3_column_type(stmt_, i);
    if (type == SQLITE_NULL)
        return {};
    // Null for an expression, so a MAX() over a date column comes back as plain text.
    const char *decl = sqlite3_column_decltype(stmt_, i);
    const auto declIs = [decl](const char *t) { return decl && std::strcmp(decl, t) == 0; };
    if (type == SQLITE_TEXT) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, i));
        const int n = sqlite3_column_bytes(stmt_, i);
        if (declIs("DATE") || declIs("TIME") || declIs("TIMESTAMP")) {
            // the forms the tables hand over; anything else stays text
            QDate date;
            QTime time;
            const QByteArrayView b(p, n);
            // The length check keeps a text with a time part from losing it: only ten characters,
            // as in 2024-01-31, become a date.
            if (declIs("DATE") && n == 10 && rtl::ParseIsoDateTime(b, date, time))
                return date;
            if (declIs("TIME") && rtl::ParseIsoTime(b, time))
                return time;
            if (declIs("TIMESTAMP") && n == 19 && b[10] == ' ' && rtl::ParseIsoDateTime(b, date, time))
                return QDateTime(date, time);
        }
        return QString::fromUtf8(p, n);
    }
    if (type == SQLITE_INTEGER) {
        if (declIs("BOOLEAN"))
            return sqlite3_column_int64(stmt_, i) != 0;
        return qint64(sqlite3_column_int64(stmt_, i));
    }
    if (type == SQLITE_FLOAT)
        return sqlite3_column_double(stmt_, i);
    // Only blobs are left here. An empty one yields a null pointer with length 0, which QByteArray
    // accepts.
    return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt_, i)),
                      sqlite3_column_bytes(stmt_, i));
}

} // namespace bde::sql
