// Translation of the Jet SQL dialect into SQLite's: bracket names, Jet literals and
// operators, DELETE * FROM, TOP n, and the Jet DDL (types kept as declared, COUNTER columns,
// CONSTRAINT ... PRIMARY KEY, CREATE INDEX ... WITH PRIMARY, DROP INDEX ... ON,
// ALTER TABLE ... ALTER COLUMN), some of which the engine carries out by rebuilding a table.
#pragma once

#include <QString>
#include <QStringList>

namespace ado
{

struct JetStatement {
    enum Kind {
        Plain,         // sql is the SQLite text
        CreateTable,   // sql creates the table; counterTriggers follow it
        AlterColumn,   // table, column, typeDecl (the rest of the column definition)
        AddColumn,     // sql adds the column; counter: fill and trigger; primaryKey: add a key
        AddPrimaryKey, // table, name, columns
        CreateIndex,   // table, name, columns (each with " ASC"/" DESC" when given), unique
        DropIndex,     // table (may be empty), name: an index or the primary key
        SetPassword,   // newPassword, oldPassword
    };
    Kind kind = Plain;
    QString sql;
    QString table;
    QString column;
    QString typeDecl;
    QString name;
    QStringList columns;
    QStringList counterColumns; // COUNTER columns that are not the primary key
    bool primaryKey = false;
    bool unique = false;
    QString newPassword;
    QString oldPassword;
};

class JetDialect
{
public:
    // Translates one statement; throws EOleException (DB_E_ERRORSINCOMMAND) on a Jet
    // statement it cannot take apart.
    static JetStatement translate(const QString &jetSql);
    // Only the expression-level rules (names, literals, operators), for parts of statements.
    static QString translateExpression(const QString &jetSql);
    // A name quoted for SQLite.
    static QString quote(const QString &name);
    // The SQL of the trigger that numbers a COUNTER column that is not the primary key.
    static QString counterTriggerSql(const QString &table, const QString &column);
    static QString counterTriggerName(const QString &table, const QString &column);
    // The type a new column is declared with in SQLite. Jet's text and binary type names that
    // SQLite would give NUMERIC affinity (MEMO, NOTE, STRING, BINARY, LONGBINARY ...) get a
    // "TEXT" or "BLOB" word after the name, so that a text like "007" is stored as written;
    // every other type is returned as it is. Applying it twice changes nothing.
    static QString storedType(const QString &jetType);
    // The Jet type name of a declared type: storedType's word taken out again, any other
    // declaration (as older files have them) returned as it is.
    static QString jetType(const QString &declaredType);
};

} // namespace ado
