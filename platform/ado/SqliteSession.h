// The embedded engine: SQLite with the Jet dialect. Files named .mdb/.mde/.accdb that it made
// are read-write databases; real Jet/ACE files and Excel workbooks are loaded, table by table
// on first use, into an in-memory database that is read-only to its users.
#pragma once

#include "platform/ado/Engine.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

struct sqlite3;

namespace ado
{

class SqliteSession;

// Declared Jet type → ADO type, size, precision and scale.
ColumnInfo columnInfoFromDeclaration(const QString &name, const QString &declaredType);

// A read-only source whose tables are loaded into an in-memory database on first use.
class TableSource
{
public:
    virtual ~TableSource() = default;
    virtual QStringList tableNames() = 0;
    // Creates and fills the table (already named as listed) in the session.
    virtual void load(SqliteSession &session, const QString &table) = 0;
    virtual QString dbmsName() const = 0;
};

struct OpenOptions {
    bool readOnly = false;
    bool exclusive = false;
    QString databasePassword;
    bool passwordGiven = false;
};

// Pause point for tests: called when the copy of an SQL result made beside the session's
// connection holds its read of the file, before the session's connection reads the first rows
// of the result; empty turns it off.
void setResultCopyPause(std::function<void()> pause);
// Pause point for tests: called on the copy's own thread when it holds its read of the file,
// before it copies the rows; empty turns it off.
void setResultCopyRowsPause(std::function<void()> pause);

class SqliteSession : public Session
{
public:
    ~SqliteSession() override;

    // Opens a database file the engine made (an SQLite file); checks the database password.
    static std::unique_ptr<SqliteSession> openFile(const QString &path, const OpenOptions &options);
    // Creates a new database file; fails when the file exists. engineType: the Jet engine type
    // it answers (4, 5, or 0 for ACE).
    static void createFile(const QString &path, int engineType);
    // An in-memory database over a read-only table source.
    static std::unique_ptr<SqliteSession> openSource(std::unique_ptr<TableSource> source);

    std::unique_ptr<Statement> prepare(const QString &sql) override;
    // Its result is copied, in the one read of the file that runs it, into a private
    // database of the statement's own (in memory, spilling to a temporary file when large),
    // and read from there; a file that other users can write is read no longer.
    std::unique_ptr<Statement> prepareDetached(const QString &sql) override;
    int beginTransaction() override;
    void commit() override;
    void rollback() override;
    int transactionLevel() const override { return level_; }
    QList<TableInfo> tables() override;
    QList<ColumnInfo> columns(const QString &table) override;
    QList<IndexInfo> indexes(const QString &table) override;
    bool isReadOnly() const override { return readOnly_; }
    QString dbmsName() const override;
    QString dbmsVersion() const override;
    QString quoteName(const QString &name) const override;
    QString identifierQuote() const override { return QStringLiteral("["); }

    // Jet engine type kept in the file (4, 5; 0 for ACE files).
    int engineType() const;
    QString fileName() const { return path_; }

    // Sets, changes or removes (empty) the database password; old must match.
    void setDatabasePassword(const QString &newPassword, const QString &oldPassword);
    bool hasDatabasePassword();

    // Runs raw SQLite text (no Jet translation); used by loaders and the catalog.
    void execRaw(const QString &sql);
    std::unique_ptr<Statement> prepareRaw(const QString &sql);
    // The type affinity the engine gives each column of a table of the main database, by the
    // rules of its declared type ('I'nteger, 'R'eal, 'N'umeric, 'T'ext, 'B'lob), under the
    // column's upper-cased name. Empty when the name is no such table, or a temporary table
    // of that name hides it.
    QHash<QString, char> columnAffinities(const QString &table);
    // Makes sure a table of a loaded source exists in the database.
    void ensureLoaded(const QString &table);
    // Renames a table or a column (catalog).
    void renameTable(const QString &oldName, const QString &newName);
    void renameColumn(const QString &table, const QString &oldName, const QString &newName);

    // Creates a table with the given columns (name, declared Jet type) and fills it from rows
    // until next() returns false; for loaders.
    void createAndFill(const QString &table, const QList<QPair<QString, QString>> &columns,
                       const std::function<bool(QVariantList &row)> &next);

    // Copies the database into a new file (VACUUM INTO); fails when it exists.
    void vacuumInto(const QString &target);

    sqlite3 *handle() const { return db_; }
    // While loading a source, writes are allowed.
    void setLoading(bool on);

private:
    SqliteSession() = default;
    [[noreturn]] void fail(int rc, const QString &context = QString()) const;
    [[noreturn]] void fail(int rc, int extendedCode, const QString &message) const;
    void registerFunctions();
    void runJet(const struct JetStatement &st);
    struct Shape;
    Shape readShape(const QString &table);
    void writeShape(const QString &table, const Shape &shape, const QList<QPair<QString, QString>> &copy);
    void addPrimaryKey(const QString &table, const QString &name, const QStringList &cols);
    void dropIndex(const QString &table, const QString &name);
    void alterColumn(const struct JetStatement &st);
    QString primaryKeyName(const QString &table);
    // The trigger (and its index) that numbers a COUNTER column that is not the key.
    void addCounter(const QString &table, const QString &column);
    void dropCounter(const QString &table, const QString &column);
    void checkPassword(const OpenOptions &options);
    void checkWhole() const;
    bool writeAfterReads();

    friend class SqliteStatement;
    sqlite3 *db_ = nullptr;
    QString path_;
    bool readOnly_ = false;
    bool exclusive_ = false;
    int level_ = 0;
    std::unique_ptr<TableSource> source_;
    QStringList sourceTables_;
    QSet<QString> loaded_; // upper-cased names
};

} // namespace ado
