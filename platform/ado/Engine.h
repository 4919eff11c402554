// The engine layer below the ADO classes: a session on one database and statements with a
// row cursor (prepare, bind, execute, step, column metadata). The embedded SQLite engine and
// unixODBC implement it.
#pragma once

#include "platform/ado/AdoErrors.h"
#include "platform/rtl/Variant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace ado
{

// ADO's DataTypeEnum values the engines report.
enum DataType : int {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adBoolean = 11,
    adVariant = 12,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adBigInt = 20,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

// A column of a result or of a table.
struct ColumnInfo {
    QString name;
    QString typeName;      // the declared type, as the catalog reports it (Jet: TEXT(50), YESNO ...)
    int type = adVarWChar; // DataTypeEnum
    int definedSize = 0;   // characters for text, bytes otherwise; 0 when not fixed
    int precision = 0;
    int scale = 0;
    bool nullable = true;
    bool autoIncrement = false;
    bool readOnly = false;
    QString baseTable; // the table it comes from, when known
};

struct TableInfo {
    QString name;
    QString type; // "TABLE", "VIEW", "SYSTEM TABLE", "LINK"
};

struct IndexInfo {
    QString name;
    QStringList columns;
    bool primaryKey = false;
    bool unique = false;
};

// One prepared statement. Parameters are "?" placeholders, numbered from 0.
class Statement
{
public:
    virtual ~Statement() = default;
    virtual int paramCount() const = 0;
    virtual void bind(int index, const QVariant &value) = 0;
    // A text given as UTF-8 (size bytes), bound as a text like a QString by bind(). The bytes
    // may be read only when the statement runs: they stay as they are until execute() returns,
    // and the statement keeps no hold on them afterwards.
    virtual void bindText(int index, const char *utf8, qsizetype size)
    {
        bind(index, QString::fromUtf8(utf8, size));
    }
    // A whole number, bound as bind() binds a qint64.
    virtual void bindInteger(int index, qint64 value) { bind(index, QVariant(value)); }
    // A floating number, bound as bind() binds a double.
    virtual void bindReal(int index, double value) { bind(index, QVariant(value)); }
    virtual void clearBindings() = 0;
    // Runs the statement with the bound values; a result then reads through next().
    virtual void execute() = 0;
    // Moves to the next row of the result; false at the end.
    virtual bool next() = 0;
    virtual int columnCount() const = 0;
    virtual ColumnInfo column(int index) const = 0;
    // Value of a column of the current row: a null QVariant for NULL; QString, qint64, double,
    // bool, QDateTime or QByteArray otherwise.
    virtual QVariant value(int index) const = 0;
    // A date column's value as a TDateTime number, read without the local time zone; false
    // when the engine cannot give it so (value() gives it then).
    virtual bool dateValue(int index, double &value) const
    {
        (void)index;
        (void)value;
        return false;
    }
    // A column's value as a dataset keeps it (what ado::datasetValue makes of dateValue() and
    // value()), read without a QVariant between; false where the engine has no such road.
    virtual bool datasetValue(int index, int adoType, rtl::Variant &out) const
    {
        (void)index;
        (void)adoType;
        (void)out;
        return false;
    }
    // A column's value as the engine stores it, unconverted (binding it again finds the same
    // value); value() where the engine has no such form.
    virtual QVariant rawValue(int index) const { return value(index); }
    // Lets go of the result, and of any hold on the database it keeps; bindings stay.
    virtual void close() {}
    // The rows of a result copied whole when it ran (see Session::prepareDetached); -1 when
    // they are not known before they are read.
    virtual qint64 resultRows() const { return -1; }
    // Where the current row of a result copied whole lies in its copy, so that it can be read
    // again by readAgain() while the result is open; 0 where it cannot be read again so.
    virtual qint64 copyPlace() const { return 0; }
    // Makes the row at a place copyPlace() gave the one value() reads, until next() moves on;
    // false when the copy has no such row.
    virtual bool readAgain(qint64 place)
    {
        (void)place;
        return false;
    }
    // Rows changed by the last execute of a statement without result; -1 when not known.
    virtual qint64 rowsAffected() const = 0;
};

// An open database.
class Session
{
public:
    virtual ~Session() = default;
    virtual std::unique_ptr<Statement> prepare(const QString &sql) = 0;
    // As prepare(), for a result that is read a little at a time while other users write: it
    // keeps no read of the database between fetches. An engine whose open reads shut writers
    // out copies the rows away as the statement runs; the others prepare as usual.
    virtual std::unique_ptr<Statement> prepareDetached(const QString &sql) { return prepare(sql); }
    // Runs one statement with optional parameter values; returns the rows it changed.
    qint64 execute(const QString &sql, const QVariantList &params = {});

    virtual int beginTransaction() = 0; // the new nesting level
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual int transactionLevel() const = 0;

    virtual QList<TableInfo> tables() = 0;
    virtual QList<ColumnInfo> columns(const QString &table) = 0;
    virtual QList<IndexInfo> indexes(const QString &table) = 0;

    virtual bool isReadOnly() const = 0;
    virtual QString dbmsName() const = 0;
    virtual QString dbmsVersion() const = 0;
    virtual QString quoteName(const QString &name) const = 0;
    // The character the database quotes names with, as its driver reports it; empty when it
    // quotes none.
    virtual QString identifierQuote() const { return QStringLiteral("\""); }
    // True when a lost connection was seen; the session is of no further use then.
    virtual bool isBroken() const { return false; }
};

} // namespace ado
