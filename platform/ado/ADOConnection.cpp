/*
 * Implements an ADO-style connection and command on top of a provider session. Opening builds a
 * request from the connection string, mode and credentials and stores the session it gets back;
 * transactions, statements and schema queries then go through that session inside Guard. Data sets
 * register themselves by plain pointer, so that closing can release their statements before the
 * session goes. The helpers at the top convert values between the Variant type and Qt's.
 */
#include "platform/ado/ADOConnection.h"

#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/ProviderRegistry.h"

#include <QDateTime>

namespace ado
{

// Unassigned and Null both become an invalid QVariant, so the difference between them is lost on
// the way to a statement.
QVariant toQVariant(const rtl::Variant &v)
{
    switch (v.type()) {
    case rtl::VarType::Unassigned:
    case rtl::VarType::Null:
        return QVariant();
    case rtl::VarType::Integer:
        return v.toInt();
    case rtl::VarType::Int64:
        return v.toInt64();
    case rtl::VarType::Double:
    case rtl::VarType::Currency:
        return v.toDouble();
    case rtl::VarType::Bool:
        return v.toBool();
    case rtl::VarType::String:
        return v.toString();
    case rtl::VarType::Date:
        return v.toDateTime();
    case rtl::VarType::Bytes:
        return v.toBytes();
    }
    return QVariant();
}

// The ADO type settles what the Qt type leaves open: whether a whole number keeps 64 bits and
// whether a fraction is a currency.
rtl::Variant fromQVariant(const QVariant &v, int adoType)
{
    if (!v.isValid() || v.isNull())
        return rtl::Variant::Null();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return rtl::Variant(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Char:
        return rtl::Variant(v.toInt());
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long: {
        const qint64 x = v.toLongLong();
        // A 64-bit value shrinks to int when it fits, unless the column is declared adBigInt. So 5
        // from an adInteger column becomes an int, while 3000000000 stays 64-bit.
        if (adoType != adBigInt && x >= INT_MIN && x <= INT_MAX)
            return rtl::Variant(int(x));
        return rtl::Variant(x);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // Numeric and decimal columns are treated as currency too; other fractions stay plain
        // doubles.
        if (adoType == adCurrency || adoType == adNumeric || adoType == adDecimal)
            return rtl::Variant::Currency(v.toDouble());
        return rtl::Variant(v.toDouble());
    case QMetaType::QDateTime:
        return rtl::Variant(v.toDateTime());
    case QMetaType::QDate:
        return rtl::Variant(v.toDate());
    case QMetaType::QByteArray:
        return rtl::Variant(v.toByteArray());
    default:
        return rtl::Variant(v.toString());
    }
}

rtl::Variant datasetValue(const Statement &stmt, int index, int adoType)
{
    rtl::Variant out;
    // The statement's own conversion comes first, then its date reading; the general conversion is
    // the last resort and sees only the QVariant.
    if (stmt.datasetValue(index, adoType, out))
        return out;
    double date = 0;
    if (stmt.dateValue(index, date))
        return rtl::Variant::DateTime(date);
    return fromQVariant(stmt.value(index), adoType);
}

} // namespace ado

TADOConnection::TADOConnection() = default;

TADOConnection::~TADOConnection()
{
    // Close runs event handlers, and an exception leaving a destructor would end the program.
    try {
        Close();
    } catch (...) {
    }
    // Data sets may outlive the connection, so their pointers to it are cleared. The loop runs
    // over a copy, because a data set that unregisters meanwhile would change dataSets_ under the
    // iteration.
    for (TCustomADODataSet *ds : std::vector<TCustomADODataSet *>(dataSets_))
        ds->SetConnection(nullptr);
}

void TADOConnection::SetConnectionString(const QString &value)
{
    if (Connected())
        ado::raise(u"Operation is not allowed when the object is open."_qs, qint32(0x800A0E79u));
    connectionString_ = value;
}

QString TADOConnection::Provider() const
{
    return ado::ConnectionString::parse(connectionString_).value(u"Provider"_qs);
}

void TADOConnection::SetProvider(const QString &value)
{
    // Changes one entry and writes the whole string back through SetConnectionString, so the
    // refusal while open applies here as well.
    auto cs = ado::ConnectionString::parse(connectionString_);
    cs.set(u"Provider"_qs, value);
    SetConnectionString(cs.toString());
}

void TADOConnection::SetMode(TConnectMode mode)
{
    // The mode is read only when DoOpen builds its request, so a change on an open connection
    // could have no effect.
    if (Connected())
        ado::raise(u"Operation is not allowed when the object is open."_qs, qint32(0x800A0E79u));
    mode_ = mode;
}

void TADOConnection::Open()
{
    DoOpen(false, QString(), QString());
}

void TADOConnection::Open(const QString &userId, const QString &password)
{
    DoOpen(true, userId, password);
}

void TADOConnection::DoOpen(bool withCredentials, const QString &user, const QString &password)
{
    // Opening twice does nothing: no events are fired, and the new credentials are not looked at.
    if (Connected())
        return;
    if (BeforeConnect)
        BeforeConnect(this);
    if (OnLogin && LoginPrompt)
        OnLogin(this, user, password);
    ado::SessionRequest r;
    r.connectionString = connectionString_;
    r.credentialsGiven = withCredentials;
    r.userId = user;
    r.password = password;
    r.readOnly = mode_ == cmRead;
    // Denying others the right to read is requested as exclusive use, the same as
    // cmShareExclusive.
    r.exclusive = mode_ == cmShareExclusive || mode_ == cmShareDenyRead;
    r.timeoutSeconds = ConnectionTimeout;
    // session_ is filled only once the provider has returned a session, and AfterConnect comes
    // after that, so its handler can already use the connection.
    session_ = Guard([&] { return ado::ProviderRegistry::open(r); });
    if (AfterConnect)
        AfterConnect(this);
}

void TADOConnection::Close()
{
    if (!Connected())
        return;
    if (BeforeDisconnect)
        BeforeDisconnect(this);
    // Statements depend on the session and must be released before the reset below. The copy keeps
    // the loop valid if a data set unregisters on the way.
    for (TCustomADODataSet *ds : std::vector<TCustomADODataSet *>(dataSets_))
        ds->ReleaseStatements();
    session_.reset();
    if (AfterDisconnect)
        AfterDisconnect(this);
}

void TADOConnection::SetConnected(bool value)
{
    if (value)
        Open();
    else
        Close();
}

// Gives a closed connection the ADO error for a closed object instead of a null dereference. The
// callers use it within Guard, so this error takes the same route as one from the provider.
static ado::Session &needSession(ado::Session *s)
{
    if (!s)
        ado::raise(u"Operation is not allowed when the object is closed."_qs, ado::ADO_E_OBJECTCLOSED);
    return *s;
}

int TADOConnection::BeginTrans()
{
    return Guard([&] { return needSession(session_.get()).beginTransaction(); });
}

void TADOConnection::CommitTrans()
{
    Guard([&] { needSession(session_.get()).commit(); });
}

void TADOConnection::RollbackTrans()
{
    Guard([&] { needSession(session_.get()).rollback(); });
}

bool TADOConnection::InTransaction() const
{
    // A closed connection answers false here, whereas the transaction calls above raise an error.
    return session_ && session_->transactionLevel() > 0;
}

void TADOConnection::RecordError(const EOleException &e)
{
    const ado::AdoErrors all = e.AllErrors();
    // An exception without an error list of its own is turned into a single entry, so the
    // collection still describes the failure.
    errors_.Set(all.isEmpty() ? ado::AdoErrors{e.toError()} : all);
}

int TADOConnection::Execute(const QString &commandText)
{
    return Guard([&] { return int(needSession(session_.get()).execute(commandText)); });
}

void TADOConnection::GetTableNames(QStringList &list, bool systemTables)
{
    // Cleared before the query, so a failure does not leave names from an earlier call in the
    // list.
    list.clear();
    Guard([&] {
        // System tables are added only on request; a type not named here is left out in either
        // case.
        for (const auto &t : needSession(session_.get()).tables())
            if (t.type == u"TABLE"_qs || t.type == u"VIEW"_qs || t.type == u"LINK"_qs ||
                (systemTables && t.type == u"SYSTEM TABLE"_qs))
                list << t.name;
    });
}

void TADOConnection::GetFieldNames(const QString &tableName, QStringList &list)
{
    list.clear();
    Guard([&] {
        for (const auto &c : needSession(session_.get()).columns(tableName))
            list << c.name;
    });
}

// Gathers columns and rows for the schema asked for, then loads them into dataSet. Restrictions go
// by position, and the meaning of a position depends on the schema.
void TADOConnection::OpenSchema(TSchemaInfo schema, const rtl::VariantList &restrictions,
                                TADODataSet *dataSet)
{
    Guard([&] {
        ado::Session &s = needSession(session_.get());
        // A restriction past the end of the list reads as empty, and empty means no filter, so
        // callers may pass a short list.
        auto restriction = [&](size_t i) {
            return i < restrictions.size() ? rtl::VarToStr(restrictions[i]) : QString();
        };
        auto col = [](const QString &name, int type) {
            ado::ColumnInfo c;
            c.name = name;
            c.type = type;
            c.definedSize = type == ado::adVarWChar ? 128 : 4;
            return c;
        };
        QList<ado::ColumnInfo> cols;
        QList<QVariantList> rows;
        switch (schema) {
        case siTables: {
            cols = {col(u"TABLE_CATALOG"_qs, ado::adVarWChar), col(u"TABLE_SCHEMA"_qs, ado::adVarWChar),
                    col(u"TABLE_NAME"_qs, ado::adVarWChar), col(u"TABLE_TYPE"_qs, ado::adVarWChar)};
            for (const auto &t : s.tables()) {
                // Names are compared without regard to case, but the table type below has to match
                // exactly.
                if (!restriction(2).isEmpty() && t.name.compare(restriction(2), Qt::CaseInsensitive) != 0)
                    continue;
                if (!restriction(3).isEmpty() && t.type != restriction(3))
                    continue;
                rows.append({QVariant(), QVariant(), t.name, t.type});
            }
            break;
        }
        case siColumns: {
            cols = {col(u"TABLE_NAME"_qs, ado::adVarWChar),
                    col(u"COLUMN_NAME"_qs, ado::adVarWChar),
                    col(u"ORDINAL_POSITION"_qs, ado::adInteger),
                    col(u"IS_NULLABLE"_qs, ado::adBoolean),
                    col(u"DATA_TYPE"_qs, ado::adInteger),
                    col(u"CHARACTER_MAXIMUM_LENGTH"_qs, ado::adInteger),
                    col(u"TYPE_NAME"_qs, ado::adVarWChar)};
            QStringList tables;
            // A named table is queried directly, without looking it up in the table list first.
            if (!restriction(2).isEmpty())
                tables << restriction(2);
            else
                for (const auto &t : s.tables())
                    tables << t.name;
            for (const QString &t : tables) {
                int pos = 0;
                for (const auto &c : s.columns(t)) {
                    // Counted before the filter, so a column keeps its place in the table: asking
                    // only for the third column still gives ORDINAL_POSITION 3.
                    ++pos;
                    if (!restriction(3).isEmpty() && c.name.compare(restriction(3), Qt::CaseInsensitive) != 0)
                        continue;
                    rows.append({t, c.name, pos, c.nullable, c.type, c.definedSize, c.typeName});
                }
            }
            break;
        }
        case siIndexes:
        case siPrimaryKeys: {
            cols = {col(u"TABLE_NAME"_qs, ado::adVarWChar),      col(u"INDEX_NAME"_qs, ado::adVarWChar),
                    col(u"PRIMARY_KEY"_qs, ado::adBoolean),      col(u"UNIQUE"_qs, ado::adBoolean),
                    col(u"ORDINAL_POSITION"_qs, ado::adInteger), col(u"COLUMN_NAME"_qs, ado::adVarWChar)};
            // The table name is at position 4 for indexes but at 2 for primary keys; for indexes,
            // position 2 holds the index name.
            const QString table = schema == siIndexes ? restriction(4) : restriction(2);
            QStringList tables;
            if (!table.isEmpty())
                tables << table;
            else
                for (const auto &t : s.tables())
                    tables << t.name;
            for (const QString &t : tables)
                for (const auto &ix : s.indexes(t)) {
                    if (schema == siPrimaryKeys && !ix.primaryKey)
                        continue;
                    if (schema == siIndexes && !restriction(2).isEmpty() &&
                        ix.name.compare(restriction(2), Qt::CaseInsensitive) != 0)
                        continue;
                    // One row for each indexed column, numbered from 1: an index over two columns
                    // gives two rows with the same INDEX_NAME.
                    for (int i = 0; i < ix.columns.size(); ++i)
                        rows.append({t, ix.name, ix.primaryKey, ix.unique, i + 1, ix.columns[i]});
                }
            break;
        }
        case siProviderTypes:
            // Raised before dataSet is touched, so it keeps the rows it had.
            ado::raise(u"Object or provider is not capable of performing requested operation."_qs,
                       ado::ADO_E_FEATURENOTAVAILABLE, ado::NativeNotSupported);
        }
        // The old content is given up only after all rows have been collected; an error from the
        // session up to here leaves dataSet unchanged.
        if (dataSet->Active())
            dataSet->Close();
        dataSet->LoadRows(cols, rows);
        dataSet->Open();
    });
}

void TADOConnection::RegisterDataSet(TCustomADODataSet *ds)
{
    // The pointer is not owned, so a data set has to unregister before it is destroyed.
    dataSets_.push_back(ds);
}

void TADOConnection::UnregisterDataSet(TCustomADODataSet *ds)
{
    std::erase(dataSets_, ds);
}

int TADOCommand::Execute(const rtl::VariantList &parameters)
{
    // Checked outside Guard, because Guard itself is called on the connection.
    if (!Connection)
        ado::raise(u"Missing Connection or ConnectionString."_qs, ado::E_FAIL_);
    return Connection->Guard([&] {
        ado::Session &s = needSession(Connection->Session());
        TParameters p;
        const QString sql = p.ParseSQL(CommandText, true);
        auto st = s.prepare(sql);
        // Values are bound by position up to the shorter of the two lists: with three parameters
        // in the statement and two values, the third is not bound here, and surplus values are
        // ignored.
        for (int i = 0; i < st->paramCount() && i < int(parameters.size()); ++i)
            st->bind(i, ado::toQVariant(parameters[size_t(i)]));
        st->execute();
        rowsAffected_ = int(st->rowsAffected());
        return rowsAffected_;
    });
}
