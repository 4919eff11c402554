// TADOConnection and TADOCommand: an ADO connection over the provider registry's sessions,
// with its Errors collection, transactions and schema listings.
#pragma once

#include "platform/ado/AdoErrors.h"
#include "platform/ado/Engine.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TCustomADODataSet;
class TADODataSet;

enum TConnectMode {
    cmUnknown,
    cmRead,
    cmWrite,
    cmReadWrite,
    cmShareDenyRead,
    cmShareDenyWrite,
    cmShareExclusive,
    cmShareDenyNone
};
enum TCursorLocation { clUseServer, clUseClient };
enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };
enum TLockType { ltUnspecified, ltReadOnly, ltPessimistic, ltOptimistic, ltBatchOptimistic };
enum TSchemaInfo { siTables, siColumns, siIndexes, siPrimaryKeys, siProviderTypes };

// One error of the collection.
class TADOError
{
public:
    explicit TADOError(const ado::AdoError &e) : e_(e) {}
    qint32 Number() const { return e_.Number; }
    int NativeError() const { return e_.NativeError; }
    QString Description() const { return e_.Description; }
    QString SQLState() const { return e_.SQLState; }
    QString Source() const { return e_.Source; }

private:
    ado::AdoError e_;
};

class TADOErrors
{
public:
    int Count() const { return int(items_.size()); }
    TADOError Item(int i) const { return TADOError(items_.at(size_t(i))); }
    TADOError operator[](int i) const { return Item(i); }
    void Clear() { items_.clear(); }
    void Set(const ado::AdoErrors &errors) { items_.assign(errors.begin(), errors.end()); }

private:
    std::vector<ado::AdoError> items_;
};

class TADOConnection;
using TConnectionNotifyEvent = std::function<void(TADOConnection *)>;
using TLoginEvent = std::function<void(TADOConnection *, const QString &user, const QString &password)>;

class TADOConnection
{
public:
    TADOConnection();
    ~TADOConnection();
    TADOConnection(const TADOConnection &) = delete;
    TADOConnection &operator=(const TADOConnection &) = delete;

    QString Name;

    QString ConnectionString() const { return connectionString_; }
    // Raises when connected, as ADO does.
    void SetConnectionString(const QString &value);
    // The Provider key of the connection string; the open session's provider when connected.
    QString Provider() const;
    void SetProvider(const QString &value);
    TConnectMode Mode() const { return mode_; }
    void SetMode(TConnectMode mode);
    bool LoginPrompt = true;
    int ConnectionTimeout = 15;
    int CommandTimeout = 30;

    void Open();
    void Open(const QString &userId, const QString &password);
    void Close();
    bool Connected() const { return session_ != nullptr; }
    void SetConnected(bool value);

    int BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;

    TADOErrors &Errors() { return errors_; }
    const TADOErrors &Errors() const { return errors_; }
    // The ADO version this stands for.
    QString Version() const { return QStringLiteral("2.8"); }

    // Fills dataSet (closed first) with the provider's schema rowset; restrictions as ADO:
    // for siTables {catalog, schema, table name, table type}, for siColumns {catalog, schema,
    // table name, column name}, for siIndexes {catalog, schema, index name, type, table name}.
    void OpenSchema(TSchemaInfo schema, const rtl::VariantList &restrictions, TADODataSet *dataSet);
    void GetTableNames(QStringList &list, bool systemTables = false);
    void GetFieldNames(const QString &tableName, QStringList &list);
    // Runs a statement; returns the rows it changed.
    int Execute(const QString &commandText);

    // The open engine session (none when closed).
    ado::Session *Session() const { return session_.get(); }
    // Runs op; an EOleException is recorded in Errors before it goes on to the caller.
    template <typename F> auto Guard(F &&op) -> decltype(op());
    void RecordError(const EOleException &e);

    TConnectionNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
    TLoginEvent OnLogin;

    // Datasets and commands on this connection (they register themselves).
    void RegisterDataSet(TCustomADODataSet *ds);
    void UnregisterDataSet(TCustomADODataSet *ds);

private:
    void DoOpen(bool withCredentials, const QString &user, const QString &password);
    QString connectionString_;
    TConnectMode mode_ = cmUnknown;
    std::unique_ptr<ado::Session> session_;
    TADOErrors errors_;
    std::vector<TCustomADODataSet *> dataSets_;
};

template <typename F> auto TADOConnection::Guard(F &&op) -> decltype(op())
{
    try {
        errors_.Clear();
        return op();
    } catch (const EOleException &e) {
        RecordError(e);
        throw;
    }
}

// A statement run once without a result set.
class TADOCommand
{
public:
    TADOConnection *Connection = nullptr;
    QString CommandText;
    // Runs the command with optional parameter values ("?" or ":name" placeholders in order);
    // returns the rows it changed.
    int Execute(const rtl::VariantList &parameters = {});
    int RowsAffected() const { return rowsAffected_; }

private:
    int rowsAffected_ = 0;
};

namespace ado
{
// Variants of the dataset model and the engine's values.
QVariant toQVariant(const rtl::Variant &v);
rtl::Variant fromQVariant(const QVariant &v, int adoType = adEmpty);
// A column of a statement's current row as a dataset keeps it.
rtl::Variant datasetValue(const Statement &stmt, int index, int adoType);
} // namespace ado
