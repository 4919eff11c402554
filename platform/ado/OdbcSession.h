// Outside SQL databases through the unixODBC C API (the MSDASQL and SQLOLEDB providers).
// A dropped connection is reported as native error 11 with E_FAIL.
#pragma once

#include "platform/ado/Engine.h"

namespace ado
{

class OdbcSession : public Session
{
public:
    ~OdbcSession() override;
    // Connects with an ODBC connection string; raises EOleException with the driver's errors.
    static std::unique_ptr<OdbcSession> connect(const QString &odbcConnectionString, bool readOnly = false,
                                                int loginTimeoutSeconds = 15);

    std::unique_ptr<Statement> prepare(const QString &sql) override;
    int beginTransaction() override;
    void commit() override;
    void rollback() override;
    int transactionLevel() const override { return level_; }
    QList<TableInfo> tables() override;
    QList<ColumnInfo> columns(const QString &table) override;
    QList<IndexInfo> indexes(const QString &table) override;
    bool isReadOnly() const override { return readOnly_; }
    QString dbmsName() const override { return dbmsName_; }
    QString dbmsVersion() const override { return dbmsVersion_; }
    QString quoteName(const QString &name) const override;
    QString identifierQuote() const override { return quote_; }
    bool isBroken() const override { return broken_; }

    // Whether an SQLSTATE (with its message) means the connection is gone.
    static bool isConnectionLost(const QString &sqlState, const QString &message);

    // Raises the diagnostics of a handle; marks the session broken on a lost connection.
    [[noreturn]] void fail(short handleType, void *handle, const QString &context);

private:
    OdbcSession() = default;
    QString info(unsigned short what) const;
    void endTransaction(bool commit);

    friend class OdbcStatement;
    void *env_ = nullptr;
    void *dbc_ = nullptr;
    bool readOnly_ = false;
    bool broken_ = false;
    int level_ = 0;
    QString dbmsName_, dbmsVersion_, quote_;
};

} // namespace ado
