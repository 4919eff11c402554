// OLE DB and ODBC connection strings: parsed and built by the same quoting rules, so that a
// value (a file name with ";" or quotes) can never add keys of its own.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace ado
{

// One key=value pair where it stands in an OLE DB connection string.
struct ConnectionPart {
    QString key;        // outer blanks trimmed, "==" read as "="
    QString value;      // a quoted value unquoted; a bare one as written, blanks kept
    int valueStart = 0; // just past the "=": where the value as written begins
    int valueEnd = 0;   // one past the value as written (at the ";" or the end)
    bool quoted = false;
    bool hasValue = false; // false for a key written without "="
};

// The one reader of OLE DB connection strings: every pair in order, duplicates kept. Keys
// without regard to case are the callers' business; "==" inside a key stands for "=", values
// may be quoted with " or ' (the quote doubled inside) and a ";" inside quotes does not end them.
QList<ConnectionPart> splitConnectionString(const QString &text);

class ConnectionString
{
public:
    ConnectionString() = default;
    // Parses an OLE DB connection string ("key=value;...", read by splitConnectionString): keys
    // without regard to case, the last value of a repeated key wins, bare values are trimmed.
    static ConnectionString parse(const QString &text);

    bool contains(const QString &key) const;
    QString value(const QString &key, const QString &defaultValue = QString()) const;
    // Replaces the value of key (keeping its place) or appends the key.
    void set(const QString &key, const QString &value);
    void remove(const QString &key);
    const QList<QPair<QString, QString>> &items() const { return items_; }
    bool isEmpty() const { return items_.isEmpty(); }

    // The string again, each value quoted as needed.
    QString toString() const;

private:
    QList<QPair<QString, QString>> items_;
};

// One value quoted by the OLE DB rules when it needs it (";", "=", quotes, outer spaces).
QString quoteConnectionValue(const QString &value);
// "key=value" with the value quoted as needed.
QString connectionPair(const QString &key, const QString &value);

// ODBC connection strings: values in braces when they need it ("}" doubled inside).
QString quoteOdbcValue(const QString &value);
QList<QPair<QString, QString>> parseOdbcString(const QString &text);
QString buildOdbcString(const QList<QPair<QString, QString>> &items);

} // namespace ado
