#include "core/db/filterdb.h"

#include "core/db/Dbutils.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "platform/db/DBError.h"
#include "platform/gui/ScreenCursor.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

namespace
{

QString upper(const QString &s)
{
    return QLocale().toUpper(s);
}

// The value with the wildcard characters of LIKE taken literally.
QString likeLiteral(const QString &value, const QString &wildCard)
{
    QString out;
    if (wildCard == u"*"_qs) {
        // Jet's own wildcards: a character in brackets stands for itself
        for (const QChar c : value)
            if (c == u'*' || c == u'?' || c == u'#' || c == u'[')
                out += u'[' + QString(c) + u']';
            else
                out += c;
        return out;
    }
    for (const QChar c : value) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

// In the alphabet of the program's language (Danish puts Æ, Ø, Å after Z), without regard to
// case.
void sortCaseless(QStringList &list)
{
    QCollator collator{QLocale(QtLocaleOfLanguageCode(GetLanguageCode()))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

} // namespace

bool TSQLFunction::isAlfaValue(const QString &Value)
{
    for (const QChar c : Value)
        if (c < u'0' || c > u'9')
            return true;
    return false;
}

QStringList TSQLFunction::SplitValueList(const QString &List)
{
    QStringList values;
    const int n = int(List.size());
    int i = 0;
    auto skipSpace = [&] {
        while (i < n && List[i].isSpace())
            ++i;
    };
    skipSpace();
    if (i >= n)
        db::DatabaseError(u"The list of values is empty"_qs);
    while (true) {
        skipSpace();
        QString value;
        if (i < n && List[i] == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (List[i] == u'\'') {
                    if (i + 1 < n && List[i + 1] == u'\'') {
                        value += u'\'';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += List[i++];
            }
            if (!closed)
                db::DatabaseError(u"Missing closing quote in the list of values: %1"_qs.arg(List));
            skipSpace();
            if (i < n && List[i] != u',')
                db::DatabaseError(u"A comma must follow each quoted value in the list: %1"_qs.arg(List));
        } else {
            const int start = i;
            while (i < n && List[i] != u',')
                ++i;
            value = List.mid(start, i - start).trimmed();
            if (value.isEmpty())
                db::DatabaseError(u"A value of the list is missing: %1"_qs.arg(List));
        }
        values << value;
        if (i >= n)
            break;
        ++i; // the comma
    }
    return values;
}

QString TSQLFunction::Condition(const QString &Prefix, const QString &Field, const QString &Value1,
                                const QString &Value2, bool IgnoreCase, TFilterParams &Params) const
{
    QStringList listValues;
    if (Kind == vkList)
        listValues = SplitValueList(Value1);
    // a list is judged as the user typed it, separators and quotes included
    const bool alfa = isAlfaValue(Value1) || (ValuesCount == 2 && isAlfaValue(Value2));
    const bool up = IgnoreCase && (ValuesCount == 1 || ValuesCount == 2) && alfa;
    auto val = [up](const QString &v) { return up ? upper(v) : v; };
    auto bind = [&Params](const QString &v) {
        const QString name = u"F%1"_qs.arg(Params.size() + 1);
        Params.append({name, v});
        return u':' + name;
    };

    QString text = Prefix + u' ' + (up ? u"UPPER(%1)"_qs.arg(Field) : Field) + u' ' + Operator;
    const QString escape = WildCard == u"*"_qs ? QString() : u" ESCAPE '\\'"_qs;
    switch (Kind) {
    case vkNone:
        break;
    case vkPlain:
        text += u' ' + bind(val(Value1));
        if (ValuesCount == 2)
            text += u" AND "_qs + bind(val(Value2));
        break;
    case vkContains:
        text += u' ' + bind(WildCard + likeLiteral(val(Value1), WildCard) + WildCard) + escape;
        break;
    case vkBeginsWith:
        text += u' ' + bind(likeLiteral(val(Value1), WildCard) + WildCard) + escape;
        break;
    case vkEndsWith:
        text += u' ' + bind(WildCard + likeLiteral(val(Value1), WildCard)) + escape;
        break;
    case vkPattern:
        text += u' ' + bind(val(Value1));
        break;
    case vkList: {
        QStringList markers;
        for (const QString &v : std::as_const(listValues))
            markers << bind(val(v));
        text += u" ("_qs + markers.join(u", "_qs) + u')';
        break;
    }
    }
    return text + u' ';
}

QString TSQLFunction::SQLWhereString(const QString &Field, const QString &Value1, const QString &Value2,
                                     bool IgnoreCase, TFilterParams &Params) const
{
    return Condition(u"WHERE"_qs, Field, Value1, Value2, IgnoreCase, Params);
}

QString TSQLFunction::SQLAndString(const QString &Field, const QString &Value1, const QString &Value2,
                                   bool IgnoreCase, TFilterParams &Params) const
{
    return Condition(u"AND"_qs, Field, Value1, Value2, IgnoreCase, Params);
}

QString TSQLFunction::SQLOrString(const QString &Field, const QString &Value1, const QString &Value2,
                                  bool IgnoreCase, TFilterParams &Params) const
{
    return Condition(u"OR"_qs, Field, Value1, Value2, IgnoreCase, Params);
}

// ---------------------------------------------------------------- TFilterDB

TFilterDB::TFilterDB(QObject *AOwner, TwexDBConnection *aDBConnection) : TwexQuery(AOwner, aDBConnection)
{
    CreateFunctions(false);
}

void TFilterDB::CreateFunctions(bool simple)
{
    Functions.Clear();
    using F = TSQLFunction;
    auto add = [this](const QString &name, const QString &op, int count, TSQLFunctionID id,
                      F::TValueKind kind) {
        auto f = std::make_unique<F>(name, op, count, id, kind);
        f->WildCard = SQLWildCat();
        Functions.Add(std::move(f));
    };
    add(LangText(361), u"LIKE"_qs, 1, fidQuery, F::vkContains);
    add(LangText(362), u"NOT LIKE"_qs, 1, fidQuery, F::vkContains);
    add(LangText(357), u"LIKE"_qs, 1, fidBeginWith, F::vkBeginsWith);
    add(LangText(358), u"NOT LIKE"_qs, 1, fidQuery, F::vkBeginsWith);
    add(LangText(347), u"="_qs, 1, fidEqual, F::vkPlain);
    add(LangText(348), u"<>"_qs, 1, fidQuery, F::vkPlain);
    add(LangText(349), u">"_qs, 1, fidQuery, F::vkPlain);
    add(LangText(350), u">="_qs, 1, fidQuery, F::vkPlain);
    add(LangText(351), u"<"_qs, 1, fidQuery, F::vkPlain);
    add(LangText(352), u"<="_qs, 1, fidQuery, F::vkPlain);
    if (!simple) {
        add(LangText(353), u"IN"_qs, 1, fidQuery, F::vkList);
        add(LangText(354), u"NOT IN"_qs, 1, fidQuery, F::vkList);
        add(LangText(355), u"BETWEEN"_qs, 2, fidQuery, F::vkPlain);
        add(LangText(356), u"NOT BETWEEN"_qs, 2, fidQuery, F::vkPlain);
    }
    add(LangText(359), u"LIKE"_qs, 1, fidQuery, F::vkEndsWith);
    add(LangText(360), u"NOT LIKE"_qs, 1, fidQuery, F::vkEndsWith);
    add(LangText(363), u"LIKE"_qs, 1, fidQuery, F::vkPattern);
    add(LangText(364), u"NOT LIKE"_qs, 1, fidQuery, F::vkPattern);
    add(LangText(365), u"IS NULL"_qs, 0, fidIsNull, F::vkNone);
    add(LangText(366), u"IS NOT NULL"_qs, 0, fidQuery, F::vkNone);
    if (!simple)
        add(LangText(367), u"="_qs, 0, fidDobbeltRecords, F::vkPlain);
}

void TFilterDB::CreateSimpleFunctions()
{
    CreateFunctions(true);
}

void TFilterDB::GetFunctionNames(QStringList &Alist) const
{
    for (int i = 0; i < Functions.Count(); ++i)
        Alist << Functions[i]->Name;
}

int TFilterDB::GetFunctionIndex(TSQLFunctionID AFuncID) const
{
    for (int i = 0; i < Functions.Count(); ++i)
        if (Functions[i]->id == AFuncID)
            return i;
    return -1;
}

TSQLFunction *TFilterDB::FunctionByID(TSQLFunctionID AFuncID) const
{
    const int i = GetFunctionIndex(AFuncID);
    return i >= 0 ? Functions[i] : nullptr;
}

int TFilterDB::GetFunctionValuesCount(int AFunctionIndex) const
{
    if (AFunctionIndex < 0 || AFunctionIndex >= Functions.Count())
        return -1;
    return Functions[AFunctionIndex]->ValuesCount;
}

bool TFilterDB::LiveResult() const
{
    if (fDBConnection && fDBConnection->ConnectionType() == ctBDEAlias && fDBConnection->isSQLBased())
        return !ReadOnly && !IgnoreCase;
    return !ReadOnly;
}

void TFilterDB::OpenWithParams(bool live)
{
    for (const auto &p : std::as_const(params_))
        SetParamByName(p.first, db::Variant(p.second));
    SetRequestLive(live);
    Open();
}

void TFilterDB::ApplyFilter(const TSQLFunction *AFilter, const QString &ACheckField, const QString &value1,
                            const QString &value2, bool doIgnoreCase)
{
    wex::gui::ScopedCursor cursor;
    if (Active())
        Close();
    CheckField = ACheckField;
    IgnoreCase = doIgnoreCase;
    params_.clear();
    const QString where =
        AFilter ? AFilter->SQLWhereString(QuoteFieldName(ACheckField), value1, value2, IgnoreCase, params_)
                : QString();
    SQLClear();
    SQLAdd(u"SELECT *"_qs);
    SQLAdd(u"FROM %1"_qs.arg(QuoteTableName(TableName)));
    if (!where.isEmpty())
        SQLAdd(where);
    OpenWithParams(LiveResult());
}

void TFilterDB::DobbeltRecordQuery(const QString &AValue)
{
    wex::gui::ScopedCursor cursor;
    if (Active())
        Close();
    CheckValue = AValue;
    params_.clear();
    SQLClear();
    SQLAdd(u"Select *"_qs);
    SQLAdd(u"FROM %1"_qs.arg(QuoteTableName(TableName)));
    if (const auto typed = dobbeltValues_.constFind(AValue); typed != dobbeltValues_.cend()) {
        SQLAdd(u"Where %1 = :F1"_qs.arg(QuoteFieldName(CheckField)));
        params_.append({u"F1"_qs, AValue});
        SetParamByName(u"F1"_qs, *typed);
        SetRequestLive(LiveResult());
        Open();
        return;
    }
    if (IgnoreCase) {
        SQLAdd(u"Where UPPER(%1) = :F1"_qs.arg(QuoteFieldName(CheckField)));
        params_.append({u"F1"_qs, upper(AValue)});
    } else {
        SQLAdd(u"Where %1 = :F1"_qs.arg(QuoteFieldName(CheckField)));
        params_.append({u"F1"_qs, AValue});
    }
    OpenWithParams(LiveResult());
}

QStringList TFilterDB::GetDobbeltRecordList(const QString &ACheckField, bool CheckDeleted, bool doIgnoreCase)
{
    wex::gui::ScopedCursor cursor;
    if (Active())
        Close();
    CheckField = ACheckField;
    IgnoreCase = doIgnoreCase;
    dobbeltValues_.clear();
    QStringList result;
    auto valueOf = [this](db::TField *f) { return IgnoreCase ? upper(f->AsString()) : f->AsString(); };

    if (CheckDeleted && fDBConnection && fDBConnection->ConnectionType() == ctdBase) {
        TwexTable table(nullptr, fDBConnection);
        table.SetTableName(TableName);
        table.Open();
        bool haveIndex = false;
        if (table.TableType() == dbtDBase || table.TableType() == dbtParadox) {
            db::TIndexDefs *defs = table.IndexDefs();
            defs->Update();
            QString indexName;
            for (int i = 0; i < defs->Count(); ++i)
                if ((*defs)[i].Fields == CheckField)
                    indexName = (*defs)[i].Name;
            // the index orders by the exact text: values that differ in case only are not
            // neighbours in it, so a caseless search reads in any order instead
            if (!indexName.isEmpty() && !IgnoreCase) {
                table.SetIndexName(indexName);
                haveIndex = true;
            }
        }
        if (table.TableType() == dbtDBase)
            SetShowDeleted(table.Dataset(), true);
        db::TField *field = table.Dataset()->FieldByName(CheckField);
        table.First();
        // sets, not list searches: a table of many distinct values is read in one pass
        QSet<QString> listed; // the result, without regard to case
        if (haveIndex) {
            bool first = true;
            QString previous;
            while (!table.Eof()) {
                const QString value = valueOf(field);
                if (!first && value == previous && !listed.contains(value.toCaseFolded())) {
                    result << value;
                    listed.insert(value.toCaseFolded());
                    NoteDobbeltValue(value, field);
                }
                previous = value;
                first = false;
                table.Next();
            }
        } else {
            QSet<QString> seen;
            while (!table.Eof()) {
                if (!field->IsNull()) {
                    const QString value = valueOf(field);
                    if (seen.contains(value)) {
                        if (!listed.contains(value)) {
                            result << value;
                            listed.insert(value);
                            NoteDobbeltValue(value, field);
                        }
                    } else {
                        seen.insert(value);
                    }
                }
                table.Next();
            }
        }
        table.Close();
        SortDobbeltList(result);
        return result;
    }

    params_.clear();
    SQLClear();
    const QString field = QuoteFieldName(CheckField);
    if (IgnoreCase) {
        // the engine groups: only the repeated values come back
        SQLAdd(u"SELECT UPPER(%1)"_qs.arg(field));
        SQLAdd(u"FROM %1"_qs.arg(QuoteTableName(TableName)));
        SQLAdd(u"GROUP BY 1 HAVING COUNT(*)>1"_qs);
    } else {
        SQLAdd(u"SELECT %1"_qs.arg(field));
        SQLAdd(u"FROM %1"_qs.arg(QuoteTableName(TableName)));
        SQLAdd(u"GROUP BY %1 HAVING COUNT(*)>1"_qs.arg(field));
    }
    SetRequestLive(false);
    Open();
    db::TField *column = Dataset()->Fields()[0];
    QSet<QString> listed; // the result, without regard to case
    while (!Eof()) {
        const QString value = column->AsString();
        if (!column->IsNull() && !(IgnoreCase && value.isEmpty()) && !listed.contains(value.toCaseFolded())) {
            result << value;
            listed.insert(value.toCaseFolded());
            NoteDobbeltValue(value, column);
        }
        Next();
    }
    Close();
    SortDobbeltList(result);
    return result;
}

void TFilterDB::NoteDobbeltValue(const QString &shown, db::TField *field)
{
    const db::TFieldType type = field->DataType();
    if (IgnoreCase || db::IsStringType(type) || db::IsBlobType(type) || field->IsNull())
        return;
    dobbeltValues_.insert(shown, field->Value());
}

void TFilterDB::SortDobbeltList(QStringList &list) const
{
    if (dobbeltValues_.isEmpty() || dobbeltValues_.size() != list.size()) {
        sortCaseless(list);
        return;
    }
    // dates in time order, numbers by size
    std::stable_sort(list.begin(), list.end(), [this](const QString &a, const QString &b) {
        const db::Variant x = dobbeltValues_.value(a);
        const db::Variant y = dobbeltValues_.value(b);
        if (x.type() == rtl::VarType::Date || y.type() == rtl::VarType::Date)
            return x.toDateTimeValue() < y.toDateTimeValue();
        return x.toDouble() < y.toDouble();
    });
}

void TFilterDB::ApplyMultiFilter(bool OrFilter)
{
    wex::gui::ScopedCursor cursor;
    if (Active())
        Close();
    DisableControls();
    try {
        params_.clear();
        SQLClear();
        SQLAdd(u"Select *"_qs);
        SQLAdd(u"FROM %1"_qs.arg(QuoteTableName(TableName)));
        QStringList sortFields;
        bool first = true;
        for (const TMultiFilterItem &item : MultiFilter) {
            if (!item.Function)
                continue;
            if (item.Function->ValuesCount == 1 && item.Value1.isEmpty())
                continue;
            if (item.Function->ValuesCount == 2 && item.Value1.isEmpty() && item.Value2.isEmpty())
                continue;
            const QString field = QuoteFieldName(item.FieldName);
            if (first)
                SQLAdd(
                    item.Function->SQLWhereString(field, item.Value1, item.Value2, item.IgnoreCase, params_));
            else if (OrFilter)
                SQLAdd(item.Function->SQLOrString(field, item.Value1, item.Value2, item.IgnoreCase, params_));
            else
                SQLAdd(
                    item.Function->SQLAndString(field, item.Value1, item.Value2, item.IgnoreCase, params_));
            first = false;
            if (item.Sort)
                sortFields << field;
        }
        if (!sortFields.isEmpty())
            SQLAdd(u"Order By "_qs + sortFields.join(u", "_qs));
        OpenWithParams(!ReadOnly);
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}
