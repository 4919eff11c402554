/*
 * Runs one SQL query on whichever engine the connection uses, ADO or BDE. The constructor lets the
 * connection create the engine query, and the methods that need it find its kind by a cast on each
 * call. When neither kind is there, getters give neutral values and setters do nothing, while
 * ExecBound raises. Statement edits end in SetLines, which also brings the parameters into step
 * with the text, so the text is set first, then the parameter values, then the query is executed
 * or opened. Rows changed are remembered here for ADO and asked of the engine for BDE.
 */
#include "core/db/wexQuery.h"

#include "core/db/wexDBConnect.h"
#include "platform/ado/ADODataSet.h"
#include "platform/bde/Query.h"
#include "platform/rtl/Exceptions.h"

QString FieldToParamName(const QString &aFieldName)
{
    // Works on a copy, character by character: "Unit Price (net)" becomes "Unit20Price2020net20".
    // All four characters give the same "20", so the field name cannot be recovered from the
    // parameter name.
    QString result = aFieldName;
    for (const QChar c : {u' ', u',', u'(', u')'})
        result.replace(c, u"20"_qs);
    return result;
}

namespace
{

TADOQuery *adoQuery(db::TDataSet *ds)
{
    // A null dataset casts to null as well, so callers need no check of their own.
    return dynamic_cast<TADOQuery *>(ds);
}

bde::TQuery *bdeQuery(db::TDataSet *ds)
{
    return dynamic_cast<bde::TQuery *>(ds);
}

} // namespace

TwexQuery::TwexQuery(QObject *AOwner, TwexDBConnection *ADBConnection) : TwexDataset(AOwner, ADBConnection)
{
    if (ADBConnection)
        fDataset = ADBConnection->CreateQueryObj(AOwner);
}

TwexQuery::~TwexQuery()
{
    // An exception that left a destructor would end the program, so a failing Close is swallowed
    // here.
    try {
        if (Active())
            Close();
    } catch (...) {
        // the engine query is freed all the same
    }
}

bool TwexQuery::HasEngineQuery() const
{
    return adoQuery(fDataset.get()) || bdeQuery(fDataset.get());
}

// Returns a copy of the statement; a change to it takes effect only when it is handed back to
// SetLines.
QStringList TwexQuery::Lines() const
{
    if (auto *q = adoQuery(fDataset.get()))
        return q->SQL;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->SQL();
    return QStringList();
}

void TwexQuery::SetLines(const QStringList &Lines)
{
    if (auto *q = adoQuery(fDataset.get())) {
        q->SQL = Lines;
        // a new statement brings its own parameters (values of equal names are kept)
        if (q->ParamCheck)
            q->RefreshParameters();
        // A preparation belongs to the old text, so the ADO query has to be prepared again after
        // each change.
        q->Prepared = false;
    } else if (auto *q = bdeQuery(fDataset.get())) {
        q->SetSQL(Lines);
    }
}

QString TwexQuery::SQLText() const
{
    return Lines().join(u'\n');
}

void TwexQuery::SetSQLText(const QString &Value)
{
    // Without an engine query there is nowhere to keep the text, so it is dropped without an
    // error.
    if (!HasEngineQuery())
        return;
    // CR, LF and CR LF each end a line; a break at the end makes no empty last line
    QStringList lines;
    // start is where the current line begins. For "A\r\nB\n" the CR at 1 ends "A" and the LF at 2
    // is skipped, so start becomes 3; the LF at 4 ends "B" and start becomes 5, the size, so
    // nothing is left over. Two breaks in a row do give an empty line between them.
    qsizetype start = 0;
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const QChar c = Value[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines << Value.mid(start, i - start);
        // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add
        // an empty line.
        if (c == u'\r' && i + 1 < Value.size() && Value[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < Value.size())
        lines << Value.mid(start);
    SetLines(lines);
}

// Appends Value as one entry, even if it contains line breaks. The whole list is set again, so
// with ParamCheck on the parameters are rebuilt after each added line.
void TwexQuery::SQLAdd(const QString &Value)
{
    if (HasEngineQuery())
        SetLines(Lines() << Value);
}

void TwexQuery::SQLClear()
{
    // SetLines refreshes ADO parameters only while ParamCheck is on; with it off, the old ones
    // would outlive the statement if they were not cleared here.
    if (auto *q = adoQuery(fDataset.get()))
        q->Parameters().Clear();
    if (HasEngineQuery())
        SetLines(QStringList());
}

int TwexQuery::SQLCount() const
{
    return int(Lines().size());
}

QString TwexQuery::GetSQLLine(int Index) const
{
    // value() gives an empty string for an index out of range, whereas SetSQLLine raises for one.
    return Lines().value(Index);
}

void TwexQuery::SetSQLLine(int Index, const QString &Line)
{
    if (!HasEngineQuery())
        return;
    // The line is changed in a copy and the whole statement set again, so the parameters follow
    // the edit.
    QStringList lines = Lines();
    if (Index < 0 || Index >= lines.size())
        throw rtl::EStringListError(u"List index out of bounds (%1)"_qs.arg(Index));
    lines[Index] = Line;
    SetLines(lines);
}

db::TDataSource *TwexQuery::Datasource() const
{
    if (auto *q = adoQuery(fDataset.get()))
        return q->DataSource;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->DataSource();
    return nullptr;
}

void TwexQuery::SetDatasource(db::TDataSource *Value)
{
    if (auto *q = adoQuery(fDataset.get()))
        q->DataSource = Value;
    else if (auto *q = bdeQuery(fDataset.get()))
        q->SetDataSource(Value);
}

void TwexQuery::SetParamByName(const QString &name, const db::Variant &Value)
{
    const QString paramName = ::FieldToParamName(name);
    if (auto *q = adoQuery(fDataset.get())) {
        TParameter &p = q->Parameters().ParamByName(paramName);
        // A parameter not marked as nullable gets an empty string in place of null.
        if (Value.isNull() && !(p.Attributes & paNullable))
            p.Value = db::Variant(QString());
        else
            p.Value = Value;
    } else if (auto *q = bdeQuery(fDataset.get())) {
        q->ParamByName(paramName); // raises for a name the statement does not have
        // every place the statement names it
        db::TParams &params = q->Params();
        // The BDE list can hold an entry for each place a name occurs, and ParamByName yields just
        // one of them. With ":x" and ":X" in the statement, both entries are set.
        for (int i = 0; i < params.Count(); ++i)
            if (params[i].Name.compare(paramName, Qt::CaseInsensitive) == 0)
                params[i].SetValue(Value);
    }
}

// Sets by position, counted from 0. The engines differ for null: ADO receives it as it is, BDE
// gets an empty string instead.
void TwexQuery::SetParam(int index, const db::Variant &Value)
{
    if (auto *q = adoQuery(fDataset.get())) {
        q->Parameters()[index].Value = Value;
    } else if (auto *q = bdeQuery(fDataset.get())) {
        if (Value.isNull())
            q->Params()[index].SetAsString(QString());
        else
            q->Params()[index].SetValue(Value);
    }
}

db::Variant TwexQuery::GetParamValue(int index) const
{
    if (auto *q = adoQuery(fDataset.get()))
        return q->Parameters()[index].Value;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->Params()[index].Value();
    return db::Variant::Null();
}

// Looks the name up as given. Unlike SetParamByName it does not convert it, so a field name with
// spaces or brackets has to go through FieldToParamName first.
db::Variant TwexQuery::GetParamValueByName(const QString &name) const
{
    if (auto *q = adoQuery(fDataset.get()))
        return q->Parameters().ParamByName(name).Value;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->ParamByName(name).Value();
    return db::Variant::Null();
}

void TwexQuery::SetParamDataType(int index, db::TFieldType Datatype)
{
    if (auto *q = adoQuery(fDataset.get()))
        q->Parameters()[index].DataType = Datatype;
    else if (auto *q = bdeQuery(fDataset.get()))
        q->Params()[index].DataType = Datatype;
}

void TwexQuery::SetParamDataType(const QString &name, db::TFieldType Datatype)
{
    if (auto *q = adoQuery(fDataset.get()))
        q->Parameters().ParamByName(name).DataType = Datatype;
    else if (auto *q = bdeQuery(fDataset.get()))
        q->ParamByName(name).DataType = Datatype;
}

// Takes the parameter name unconverted, like GetParamValueByName, and answers false where that
// lookup would have nothing to return.
bool TwexQuery::ParamExists(const QString &name) const
{
    if (auto *q = adoQuery(fDataset.get()))
        return q->Parameters().FindParam(name) != nullptr;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->Params().FindParam(name) != nullptr;
    return false;
}

int TwexQuery::ParamCount() const
{
    if (auto *q = adoQuery(fDataset.get()))
        return q->Parameters().Count();
    if (auto *q = bdeQuery(fDataset.get()))
        return q->Params().Count();
    return 0;
}

bool TwexQuery::PrePared() const
{
    if (auto *q = adoQuery(fDataset.get()))
        return q->Prepared;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->Prepared();
    return false;
}

// ADO keeps preparation as a flag and BDE as a pair of calls; PrePare and UnPrePare hide the
// difference.
void TwexQuery::SetPrePared(bool Value)
{
    if (Value)
        PrePare();
    else
        UnPrePare();
}

void TwexQuery::PrePare()
{
    if (auto *q = adoQuery(fDataset.get()))
        q->Prepared = true;
    else if (auto *q = bdeQuery(fDataset.get()))
        q->Prepare();
}

void TwexQuery::UnPrePare()
{
    if (auto *q = adoQuery(fDataset.get()))
        q->Prepared = false;
    else if (auto *q = bdeQuery(fDataset.get()))
        q->UnPrepare();
}

bool TwexQuery::ParamCheck() const
{
    if (auto *q = adoQuery(fDataset.get()))
        return q->ParamCheck;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->ParamCheck();
    return false;
}

void TwexQuery::SetParamCheck(bool Value)
{
    if (auto *q = adoQuery(fDataset.get())) {
        q->ParamCheck = Value;
        // ADO parameters are brought into line at once: read from the present text when switched
        // on, dropped when switched off.
        if (Value)
            q->RefreshParameters();
        else
            q->Parameters().Clear();
    } else if (auto *q = bdeQuery(fDataset.get())) {
        // The switch has to be set before the text is assigned again, because that assignment is
        // what applies it.
        q->SetParamCheck(Value);
        q->SetSQL(q->SQL()); // parameters follow the switch
    }
}

// Always true for ADO, whatever was passed to SetRequestLive, which reaches BDE queries only.
bool TwexQuery::RequestLive() const
{
    if (adoQuery(fDataset.get()))
        return true;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->RequestLive();
    return false;
}

void TwexQuery::SetRequestLive(bool Value)
{
    // ADO results are live by nature
    if (auto *q = bdeQuery(fDataset.get()))
        q->SetRequestLive(Value);
}

int TwexQuery::ExecSQL()
{
    if (auto *q = adoQuery(fDataset.get())) {
        // The count is kept because RowsAffected reads it from here for ADO, while a BDE query
        // reports its own.
        lastRowsAffected_ = q->ExecSQL();
        return lastRowsAffected_;
    }
    if (auto *q = bdeQuery(fDataset.get())) {
        q->ExecSQL();
        return q->RowsAffected();
    }
    return 0;
}

int TwexQuery::ExecBound(const std::function<void(ado::Statement &)> &bindValues)
{
    // Other methods pass quietly over the wrong engine; this one raises, since a skipped statement
    // would look like one that changed no rows.
    auto *q = adoQuery(fDataset.get());
    if (!q)
        throw std::logic_error("values are bound straight only on ADO connections");
    lastRowsAffected_ = q->ExecBound(bindValues);
    return lastRowsAffected_;
}

// For ADO this is the result of the last ExecSQL or ExecBound that returned, and 0 before the
// first.
int TwexQuery::RowsAffected() const
{
    if (adoQuery(fDataset.get()))
        return lastRowsAffected_;
    if (auto *q = bdeQuery(fDataset.get()))
        return q->RowsAffected();
    return 0;
}

QString TwexQuery::QuoteTableName(const QString &Name) const
{
    return fDBConnection ? fDBConnection->QuoteTableName(Name) : Name;
}

QString TwexQuery::QuoteFieldName(const QString &Name) const
{
    return fDBConnection ? fDBConnection->QuoteFieldName(Name) : Name;
}

QString TwexQuery::SQLWildCat() const
{
    return fDBConnection ? fDBConnection->SQLWildCat() : QStringLiteral("%");
}
