// SQL over the dBase and Paradox tables of one folder, run by SQLite: an in-memory connection
// whose virtual tables are the folder's table files (see TableModule.h).
//
// Table names are taken as the statements write them: "parts.dbf" (the file name, quoted),
// parts or "parts" (without extension: the default extension first, then the other kind).
// A table is attached the first time a statement names it. LIKE is case-sensitive and UPPER
// and LOWER work on every letter, as in the engine's local SQL. Parameters are :name; they are
// numbered by first appearance, so they can be set by name or by position.
//
// Every failure is an EDBEngineError: the driver's own error when a table file failed, else
// NOSUCHTABLE for an unknown table or SQLERROR with SQLite's message.
#pragma once

#include "platform/bde/sql/TableModule.h"

#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace bde::sql
{

constexpr int NOSUCHTABLE = 10024; // table does not exist
constexpr int SQLERROR = 11776;    // the statement is wrong (syntax, unknown column ...)

class LocalSqlEngine;

// One prepared statement.
class LocalSqlQuery
{
public:
    ~LocalSqlQuery();
    QString sql() const { return sql_; }
    // Parameters, numbered from 0 by first appearance; names without the colon.
    int paramCount() const;
    QString paramName(int index) const;
    int paramIndex(const QString &name) const; // without regard to case; -1 when absent
    void bind(int index, const QVariant &value);
    // Throws INVALIDPARAM when the statement has no such parameter.
    void bind(const QString &name, const QVariant &value);
    void clearBindings();

    // True for a statement that gives rows.
    bool returnsRows() const;
    // Runs to the next row; false at the end (then rowsAffected() is set for commands).
    bool next();
    // Runs a command to its end and returns the rows it changed.
    qint64 execute();
    // Back to before the first row; bindings stay.
    void reset();
    qint64 rowsAffected() const { return rowsAffected_; }

    int columnCount() const;
    QString columnName(int i) const;
    // Where a result column comes from: the table name (as the statement wrote it) and the
    // field; empty for expressions.
    QString columnTable(int i) const;
    QString columnField(int i) const;
    // The declared type of the field behind the column (VARCHAR(size), INTEGER, AUTOINC INTEGER,
    // FLOAT, NUMERIC, BOOLEAN, DATE, TIME, TIMESTAMP, MEMO TEXT, BLOB), empty for expressions.
    QString columnType(int i) const;
    // The current row's value: dates, times, timestamps and Booleans of table fields come back
    // as QDate, QTime, QDateTime and bool.
    QVariant value(int i) const;

private:
    friend class LocalSqlEngine;
    LocalSqlQuery(LocalSqlEngine *engine, sqlite3_stmt *stmt, const QString &sql);
    [[noreturn]] void fail(int rc);

    LocalSqlEngine *engine_;
    sqlite3_stmt *stmt_;
    QString sql_;
    qint64 rowsAffected_ = 0;
    bool done_ = false;
};

class LocalSqlEngine
{
public:
    // folder: the database folder. defaultExtension: "dbf" or "db", tried first for names
    // without extension.
    explicit LocalSqlEngine(const QString &folder, const QString &defaultExtension = QStringLiteral("dbf"));
    ~LocalSqlEngine();
    LocalSqlEngine(const LocalSqlEngine &) = delete;
    LocalSqlEngine &operator=(const LocalSqlEngine &) = delete;

    QString folder() const { return folder_; }

    // Prepares a statement, attaching the tables it names. The query must not outlive the engine.
    std::unique_ptr<LocalSqlQuery> prepare(const QString &sql);
    // Shorthands: a command with parameters (by position, then by name) giving the rows changed;
    // a query giving all rows.
    qint64 execute(const QString &sql, const QVariantList &params = {}, const QVariantMap &named = {});
    QList<QVariantList> select(const QString &sql, const QVariantList &params = {},
                               const QVariantMap &named = {});

    // Live results. A statement over one table that gives table rows (no DISTINCT, GROUP BY,
    // aggregates, joins or subqueries) can be edited: liveSelect() gives it back with two extra
    // first columns, the record number (RECNO__) and its deleted mark (DELETED__), and the
    // table's name as the statement wrote it; nothing when the statement cannot be live.
    struct LiveSelect {
        QString table;
        QString sql;
    };
    std::optional<LiveSelect> liveSelect(const QString &sql);
    // Write-back of a live row by its record number (fields by name).
    void updateRow(const QString &table, qint64 recNo, const QVariantMap &values);
    void deleteRow(const QString &table, qint64 recNo);
    // Appends a row; returns its record number.
    qint64 insertRow(const QString &table, const QVariantMap &values);

    // Soft-deleted dBase records: hidden (the default) or shown by the statements run after.
    void setShowDeleted(bool show) { slot_.showDeleted = show; }
    bool showDeleted() const { return slot_.showDeleted; }

    // Attaches the table file the name means; false when there is none.
    bool attachTable(const QString &name);
    // Attaches every .dbf and .db file of the folder under its file name.
    void attachAll();
    // Drops every attached table (the files stay); the next statements attach them again, so
    // that changes made through other handles are seen.
    void detachAll();
    // The file a table name means (empty when none).
    QString tableFile(const QString &name) const;

    sqlite3 *handle() const { return db_; }

private:
    friend class LocalSqlQuery;
    [[noreturn]] void raise(int rc, const QString &context);
    void openConnection();

    QString folder_;
    QString defaultExtension_;
    sqlite3 *db_ = nullptr;
    ModuleErrorSlot slot_;
    QStringList attached_;
};

// A statement's text with literals, quoted names and comments blanked, upper-cased (same length).
QString sqlKeywordsOnly(const QString &sql);

} // namespace bde::sql
