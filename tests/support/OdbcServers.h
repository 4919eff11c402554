// ODBC test set-up shared by the tests of the SQL-database side: a private odbcinst.ini naming
// the SQLite and PostgreSQL ODBC drivers, and a PostgreSQL server started in a temporary
// folder on a free loopback port (reached through "SQLOLEDB").
#pragma once

#include "platform/ado/ADOConnection.h"
#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/ProviderRegistry.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

namespace testsupport
{

inline QString findOdbcDriver(const QString &fileName)
{
    for (const QString &dir :
         {QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc"), QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc"),
          QStringLiteral("/usr/lib/odbc"), QStringLiteral("/usr/lib64"), QStringLiteral("/usr/lib")})
        if (QFile::exists(dir + u'/' + fileName))
            return dir + u'/' + fileName;
    return QString();
}

// Drivers "WexSQLite3" and "WexPostgreSQL" in a private odbcinst.ini; SQLOLEDB goes to the
// latter. Set up once per test program (a gtest global environment).
class OdbcTestEnvironment
{
public:
    OdbcTestEnvironment()
    {
        QFile ini(dir_.file(QStringLiteral("odbcinst.ini")));
        ini.open(QIODevice::WriteOnly);
        const QString sqlite = findOdbcDriver(QStringLiteral("libsqlite3odbc.so"));
        const QString pg = findOdbcDriver(QStringLiteral("psqlodbcw.so"));
        if (!sqlite.isEmpty())
            ini.write(QStringLiteral("[WexSQLite3]\nDriver=%1\n\n").arg(sqlite).toUtf8());
        if (!pg.isEmpty())
            ini.write(QStringLiteral("[WexPostgreSQL]\nDriver=%1\n\n").arg(pg).toUtf8());
        ini.close();
        QFile(dir_.file(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly);
        qputenv("ODBCSYSINI", dir_.path().toUtf8());
        qputenv("ODBCINSTINI", "odbcinst.ini");
        haveSqlite = !sqlite.isEmpty();
        havePg = !pg.isEmpty();
        ado::ProviderRegistry::setSqlOleDbDriver(QStringLiteral("WexPostgreSQL"));
    }
    bool haveSqlite = false;
    bool havePg = false;

private:
    TempDir dir_;
};

// A PostgreSQL server in a temporary folder on a free loopback port, stopped when it goes.
class PgTestServer
{
public:
    bool start(QString *why)
    {
        const QString bin = QStringLiteral("/usr/lib/postgresql/15/bin");
        if (!QFile::exists(bin + QStringLiteral("/initdb"))) {
            *why = QStringLiteral("PostgreSQL binaries not installed");
            return false;
        }
        asRoot_ = geteuid() == 0;
        if (asRoot_) {
            const passwd *pw = getpwnam("postgres");
            if (!pw) {
                *why = QStringLiteral("no postgres user");
                return false;
            }
            if (chown(QFile::encodeName(dir_.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *why = QStringLiteral("cannot hand the folder to postgres");
                return false;
            }
        }
        data_ = dir_.file(QStringLiteral("data"));
        if (!run(bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), data_, QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                 why))
            return false;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        const QString opts = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                 .arg(port)
                                 .arg(dir_.path());
        if (!run(bin + QStringLiteral("/pg_ctl"),
                 {QStringLiteral("-D"), data_, QStringLiteral("-o"), opts, QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-l"),
                  dir_.file(QStringLiteral("log")), QStringLiteral("start")},
                 why))
            return false;
        bin_ = bin;
        return true;
    }
    ~PgTestServer()
    {
        if (!bin_.isEmpty()) {
            QString ignored;
            run(bin_ + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), data_, QStringLiteral("-m"), QStringLiteral("immediate"),
                 QStringLiteral("-w"), QStringLiteral("stop")},
                &ignored);
        }
    }
    // An ADO connection string for SQLOLEDB; without a password when password is null.
    QString adoString(const QString &password = QStringLiteral("x")) const
    {
        ado::ConnectionString cs;
        cs.set(QStringLiteral("Provider"), QStringLiteral("SQLOLEDB"));
        cs.set(QStringLiteral("Data Source"), QStringLiteral("127.0.0.1,%1").arg(port));
        cs.set(QStringLiteral("Initial Catalog"), QStringLiteral("postgres"));
        cs.set(QStringLiteral("User ID"), QStringLiteral("postgres"));
        if (!password.isNull())
            cs.set(QStringLiteral("Password"), password);
        return cs.toString();
    }
    int port = 0;

    // Ends the server process behind `conn` from a second connection, as a dropped link would.
    void terminateBackendOf(TADOConnection *conn) const
    {
        TADOQuery pid;
        pid.SetConnection(conn);
        pid.SQL = {QStringLiteral("SELECT pg_backend_pid() AS pid")};
        pid.Open();
        const int backend = pid.FieldByName(QStringLiteral("pid"))->AsInteger();
        pid.Close();
        TADOConnection killer;
        killer.SetConnectionString(adoString());
        killer.Open();
        TADOCommand kill;
        kill.Connection = &killer;
        kill.CommandText = QStringLiteral("SELECT pg_terminate_backend(?)");
        kill.Execute({rtl::Variant(backend)});
    }

private:
    bool run(const QString &program, const QStringList &args, QString *why)
    {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        if (asRoot_)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                           QStringLiteral("--"), program} +
                                                   args);
        else
            p.start(program, args);
        if (!p.waitForFinished(90000) || p.exitCode() != 0) {
            *why = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        return true;
    }
    TempDir dir_;
    QString data_, bin_;
    bool asRoot_ = false;
};

// An ADO connection string for an SQLite database file through the ODBC driver ("MSDASQL").
inline QString sqliteOdbcString(const QString &databaseFile)
{
    ado::ConnectionString cs;
    cs.set(QStringLiteral("Provider"), QStringLiteral("MSDASQL"));
    cs.set(QStringLiteral("DRIVER"), QStringLiteral("WexSQLite3"));
    cs.set(QStringLiteral("Database"), databaseFile);
    return cs.toString();
}

// The ODBC set-up of a test program that makes it on first use and keeps it to the end.
inline OdbcTestEnvironment &odbcEnvironment()
{
    static OdbcTestEnvironment env;
    return env;
}

// Starts `pg` when the PostgreSQL ODBC driver and server are there; otherwise says why not.
inline QString startPostgres(PgTestServer &pg)
{
    if (!odbcEnvironment().havePg)
        return QStringLiteral("psqlODBC not installed");
    QString why;
    return pg.start(&why) ? QString() : why;
}

} // namespace testsupport
