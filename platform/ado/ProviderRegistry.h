// The installed OLE DB providers as this system has them: the Jet and ACE providers on the
// embedded engine, MSDASQL and SQLOLEDB on unixODBC. Opens a session for an ADO connection
// string.
#pragma once

#include "platform/ado/ConnectionString.h"
#include "platform/ado/Engine.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace ado
{

struct SessionRequest {
    QString connectionString;
    QString userId; // from Open(user, password); overrides the string's User ID
    QString password;
    bool credentialsGiven = false;
    bool readOnly = false;
    bool exclusive = false;
    int timeoutSeconds = 15;
};

class ProviderRegistry
{
public:
    // The names ADO enumerates, as they are registered.
    static QStringList providerNames();
    enum class Kind { Unknown, Embedded, Odbc };
    static Kind kindOf(const QString &provider);
    // The provider a connection string names ("MSDASQL" when it names none, as ADO does).
    static QString providerOf(const ConnectionString &cs);

    // The ODBC driver through which "SQLOLEDB" connects; the setting WEX_SQLOLEDB_DRIVER in
    // the environment gives the default ("PostgreSQL Unicode" when unset).
    static QString sqlOleDbDriver();
    static void setSqlOleDbDriver(const QString &driverName);

    // The ODBC connection string for an MSDASQL or SQLOLEDB ADO connection string.
    static QString odbcConnectionString(const ConnectionString &cs, const SessionRequest &request);

    // Opens a session; raises EOleException.
    static std::unique_ptr<Session> open(const SessionRequest &request);

    // A further provider by name, served by factory (an empty factory removes it); it is not
    // among providerNames().
    using SessionFactory = std::function<std::unique_ptr<Session>(const SessionRequest &)>;
    static void registerProvider(const QString &name, SessionFactory factory);
};

} // namespace ado
