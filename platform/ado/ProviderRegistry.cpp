/*
 * Picks the engine behind a connection string and opens a session on it. open() parses the string,
 * tries the factories added at run time, then sorts the provider by name prefix: ODBC providers
 * get their string rewritten by odbcConnectionString(), while embedded ones are chosen by what the
 * data file holds. The factory table and the SQLOLEDB driver name are process-wide state, so a
 * change to either affects later calls only, not sessions already open.
 */
#include "platform/ado/ProviderRegistry.h"

#include "platform/ado/ExcelSource.h"
#include "platform/ado/MdbSource.h"
#include "platform/ado/OdbcSession.h"
#include "platform/ado/SqliteSession.h"

#include <QHash>

namespace ado
{

namespace
{
// Built on first use, so a provider can be registered even from another file's static initialiser.
// Keys are trimmed and lower case; lookups must use the same form.
QHash<QString, ProviderRegistry::SessionFactory> &registered()
{
    static QHash<QString, ProviderRegistry::SessionFactory> factories;
    return factories;
}

QString &driverSetting()
{
    // The environment is read once, at the first call; later changes to it go unseen, and
    // setSqlOleDbDriver() replaces the value for the whole process.
    static QString name = qEnvironmentVariableIsEmpty("WEX_SQLOLEDB_DRIVER")
                              ? u"PostgreSQL Unicode"_qs
                              : qEnvironmentVariable("WEX_SQLOLEDB_DRIVER");
    return name;
}
} // namespace

QStringList ProviderRegistry::providerNames()
{
    return {u"Microsoft.ACE.OLEDB.12.0"_qs, u"Microsoft.Jet.OLEDB.4.0"_qs, u"MSDASQL"_qs, u"SQLOLEDB"_qs};
}

// Prefixes let versioned names through: "SQLOLEDB.1" is Odbc and "Microsoft.Jet.OLEDB.3.51" is
// Embedded, though providerNames() lists neither.
ProviderRegistry::Kind ProviderRegistry::kindOf(const QString &provider)
{
    const QString p = provider.trimmed();
    if (p.startsWith(u"Microsoft.Jet.OLEDB"_qs, Qt::CaseInsensitive) ||
        p.startsWith(u"Microsoft.ACE.OLEDB"_qs, Qt::CaseInsensitive))
        return Kind::Embedded;
    if (p.startsWith(u"MSDASQL"_qs, Qt::CaseInsensitive) || p.startsWith(u"SQLOLEDB"_qs, Qt::CaseInsensitive))
        return Kind::Odbc;
    return Kind::Unknown;
}

QString ProviderRegistry::providerOf(const ConnectionString &cs)
{
    const QString p = cs.value(u"Provider"_qs).trimmed();
    return p.isEmpty() ? u"MSDASQL"_qs : p;
}

QString ProviderRegistry::sqlOleDbDriver()
{
    return driverSetting();
}

void ProviderRegistry::setSqlOleDbDriver(const QString &driverName)
{
    driverSetting() = driverName;
}

QString ProviderRegistry::odbcConnectionString(const ConnectionString &cs, const SessionRequest &r)
{
    const QString provider = providerOf(cs);
    // Given credentials replace user and password as a pair, even when empty, so a request's user
    // is never joined to the string's password.
    const QString user = r.credentialsGiven ? r.userId : cs.value(u"User ID"_qs);
    const QString password = r.credentialsGiven ? r.password : cs.value(u"Password"_qs);
    QList<QPair<QString, QString>> odbc;
    if (provider.startsWith(u"SQLOLEDB"_qs, Qt::CaseInsensitive)) {
        odbc.append({u"DRIVER"_qs, sqlOleDbDriver()});
        QString server = cs.value(u"Data Source"_qs, cs.value(u"Server"_qs));
        // "db1, 5433" gives Server db1 and Port 5433. The port is taken first, because the next
        // assignment cuts it off the server text.
        QString port;
        // "host,port" as SQL Server writes it
        if (server.contains(u','))
            port = server.section(u',', 1).trimmed(), server = server.section(u',', 0, 0).trimmed();
        odbc.append({u"Server"_qs, server});
        if (!port.isEmpty())
            odbc.append({u"Port"_qs, port});
        const QString db = cs.value(u"Initial Catalog"_qs, cs.value(u"Database"_qs));
        if (!db.isEmpty())
            odbc.append({u"Database"_qs, db});
    } else {
        // MSDASQL: the ODBC keys pass on; Extended Properties may hold a whole ODBC string
        const QString ext = cs.value(u"Extended Properties"_qs);
        if (!ext.isEmpty())
            odbc = parseOdbcString(ext);
        // Keys not to be copied as they stand: some are translated to DSN, DATABASE, UID and PWD
        // below, the rest are left out.
        static const QStringList adoOnly = {u"Provider"_qs,
                                            u"Extended Properties"_qs,
                                            u"User ID"_qs,
                                            u"Password"_qs,
                                            u"Persist Security Info"_qs,
                                            u"Data Source"_qs,
                                            u"Initial Catalog"_qs,
                                            u"Mode"_qs,
                                            u"Connect Timeout"_qs,
                                            u"Prompt"_qs};
        // Looks at the list as it is at each call, so keys from Extended Properties win over the
        // same keys outside it, and the first of two duplicates stays.
        auto has = [&](const QString &k) {
            for (const auto &p : odbc)
                if (p.first.compare(k, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        for (const auto &p : cs.items())
            if (!adoOnly.contains(p.first, Qt::CaseInsensitive) && !has(p.first))
                odbc.append(p);
        const QString dsn = cs.value(u"Data Source"_qs);
        if (!dsn.isEmpty() && !has(u"DSN"_qs) && !has(u"DRIVER"_qs))
            odbc.prepend({u"DSN"_qs, dsn});
        const QString db = cs.value(u"Initial Catalog"_qs);
        if (!db.isEmpty() && !has(u"DATABASE"_qs))
            odbc.append({u"DATABASE"_qs, db});
        // The login is already in ODBC form: it goes out with its own PWD, untouched by the steps
        // below.
        if (has(u"UID"_qs) && !r.credentialsGiven && user.isEmpty())
            return buildOdbcString(odbc);
    }
    // Overwrites in place, so a login key already present does not appear twice.
    auto setKey = [&](const QString &k, const QString &v) {
        for (auto &p : odbc)
            if (p.first.compare(k, Qt::CaseInsensitive) == 0) {
                p.second = v;
                return;
            }
        odbc.append({k, v});
    };
    if (!user.isEmpty())
        setKey(u"UID"_qs, user);
    // A user without a password still writes an empty PWD, which displaces one left from the ODBC
    // keys that belonged to another login.
    if (!password.isEmpty() || !user.isEmpty())
        setKey(u"PWD"_qs, password);
    return buildOdbcString(odbc);
}

std::unique_ptr<Session> ProviderRegistry::open(const SessionRequest &r)
{
    const ConnectionString cs = ConnectionString::parse(r.connectionString);
    const QString provider = providerOf(cs);
    const QString mode = cs.value(u"Mode"_qs).toLower();
    // Compared whole, since "readwrite" also contains "read".
    const bool readOnly = r.readOnly || mode == u"read"_qs;
    const bool exclusive = r.exclusive || mode.contains(u"exclusive"_qs);
    // Asked before kindOf(), so a factory can take over a built-in name, but only on an exact
    // match. It gets the request as it came, without the flags read from Mode.
    if (const auto it = registered().constFind(provider.toLower()); it != registered().cend())
        return (*it)(r);
    switch (kindOf(provider)) {
    case Kind::Unknown:
        raise(u"Provider cannot be found. It may not be properly installed."_qs, qint32(0x800A0E7Au), 0);
    case Kind::Odbc:
        return OdbcSession::connect(odbcConnectionString(cs, r), readOnly, r.timeoutSeconds);
    case Kind::Embedded:
        break;
    }
    const QString file = cs.value(u"Data Source"_qs);
    if (file.isEmpty())
        raise(u"Could not find file ''."_qs, E_FAIL_, -1811);
    // Workbooks are told by this property, before the file's format is looked at. openSource()
    // makes the session read-only whatever was asked, so no flags are passed.
    const QString ext = cs.value(u"Extended Properties"_qs);
    if (ext.contains(u"Excel"_qs, Qt::CaseInsensitive))
        return SqliteSession::openSource(openExcelSource(file, parseExcelProperties(ext)));
    // The content decides, not the provider's name: the Jet and ACE names open the same formats.
    switch (detectFileFormat(file)) {
    case FileFormat::Missing:
        raise(u"Could not find file '%1'."_qs.arg(file), E_FAIL_, -1811);
    case FileFormat::Sqlite: {
        OpenOptions o;
        o.readOnly = readOnly;
        o.exclusive = exclusive;
        o.databasePassword = cs.value(u"Jet OLEDB:Database Password"_qs);
        o.passwordGiven = cs.contains(u"Jet OLEDB:Database Password"_qs);
        return SqliteSession::openFile(file, o);
    }
    case FileFormat::Jet3:
    case FileFormat::Jet4:
    case FileFormat::Ace:
        return SqliteSession::openSource(openMdbSource(file));
    default:
        raise(u"Unrecognized database format '%1'."_qs.arg(file), E_FAIL_, -1206);
    }
}

void ProviderRegistry::registerProvider(const QString &name, SessionFactory factory)
{
    if (factory)
        registered().insert(name.trimmed().toLower(), std::move(factory));
    else
        registered().remove(name.trimmed().toLower());
}

} // namespace ado
