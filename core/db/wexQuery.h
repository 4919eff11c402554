// TwexQuery: the SQL query of wexdb, the dataset wrapper around the engine query of one
// connection. Statements are built line by line with the connection's dialect; parameters are
// set by name (field names go through FieldToParamName) or by position; the query is opened as
// a dataset or executed.
#pragma once

#include "core/db/wexDataset.h"
#include "platform/db/Field.h"

#include <functional>

namespace db
{
class TDataSource;
}
namespace ado
{
class Statement;
}

// A field name as a statement parameter name: " ", ",", "(" and ")" become "20".
QString FieldToParamName(const QString &aFieldName);

class TwexQuery : public TwexDataset
{
public:
    TwexQuery(QObject *AOwner, TwexDBConnection *ADBConnection);
    ~TwexQuery() override;

    QString SQLText() const;
    void SetSQLText(const QString &Value);
    void SQLAdd(const QString &Value);
    void SQLClear();
    int SQLCount() const;
    QString GetSQLLine(int Index) const;
    void SetSQLLine(int Index, const QString &Line);

    db::TDataSource *Datasource() const;
    void SetDatasource(db::TDataSource *Value);

    // name is a field name; it is bound as FieldToParamName(name).
    void SetParamByName(const QString &name, const db::Variant &Value);
    void SetParam(int index, const db::Variant &Value);
    db::Variant GetParamValue(int index) const;
    db::Variant GetParamValueByName(const QString &name) const;
    void SetParamDataType(int index, db::TFieldType Datatype);
    void SetParamDataType(const QString &name, db::TFieldType Datatype);
    bool ParamExists(const QString &name) const;
    int ParamCount() const;

    bool PrePared() const;
    void SetPrePared(bool Value);
    void PrePare();
    void UnPrePare();
    bool ParamCheck() const;
    void SetParamCheck(bool Value);
    bool RequestLive() const;
    void SetRequestLive(bool Value);

    int ExecSQL();
    int RowsAffected() const;
    // ADO connections: runs the statement with the values bindValues binds straight into it,
    // by position, instead of the parameters; the rows it changed.
    int ExecBound(const std::function<void(ado::Statement &)> &bindValues);

    QString QuoteTableName(const QString &Name) const;
    QString QuoteFieldName(const QString &Name) const;
    QString SQLWildCat() const;
    static QString FieldToParamName(const QString &aFieldName) { return ::FieldToParamName(aFieldName); }

private:
    bool HasEngineQuery() const;
    QStringList Lines() const;
    void SetLines(const QStringList &Lines);
    int lastRowsAffected_ = 0;
};
