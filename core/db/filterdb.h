// The SQL filter of the main window: one condition on one field of the open table (contains,
// begins with, equals, between, is empty ...) and the search for values that occur more than
// once. TFilterDB is a query wrapper that owns the operator list, builds the SELECT for the
// chosen operator and opens it on the table's connection. Every value the user types is bound
// as a statement parameter; the wildcards of contains, begins with and ends with are added
// here, so "%" and "_" in such a value match themselves.
#pragma once

#include "core/db/wexQuery.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

enum TSQLFunctionID { fidQuery, fidDobbeltRecords, fidBeginWith, fidIsNull, fidEqual };

// Parameter names and values of a condition, in the order the statement names them.
using TFilterParams = QList<QPair<QString, QString>>;

class TSQLFunction
{
public:
    // How the user's values enter the condition.
    enum TValueKind {
        vkPlain,      // the value itself
        vkContains,   // wildcard, the value taken literally, wildcard
        vkBeginsWith, // the value taken literally, wildcard
        vkEndsWith,   // wildcard, the value taken literally
        vkPattern,    // a LIKE pattern the user writes
        vkList,       // a list the user writes: values separated by commas, text values in quotes
        vkNone,       // no value
    };

    TSQLFunction(const QString &aName, const QString &aOperator, int aValuesCount, TSQLFunctionID aId,
                 TValueKind aKind)
        : Name(aName), Operator(aOperator), ValuesCount(aValuesCount), id(aId), Kind(aKind)
    {
    }

    QString Name;     // display text
    QString Operator; // the SQL operator that follows the field (LIKE, NOT IN, BETWEEN ...)
    int ValuesCount;  // values the user gives: 0, 1 or 2
    TSQLFunctionID id;
    TValueKind Kind;
    // The connection's LIKE wildcard ("%", or "*" for Access over the table engine).
    QString WildCard = QStringLiteral("%");

    // True when Value holds a character other than the digits 0 to 9.
    static bool isAlfaValue(const QString &Value);
    // "WHERE <field> <operator> <parameters>"; Field comes quoted. The values are appended to
    // Params under new names. Raises for a list that cannot be read.
    QString SQLWhereString(const QString &Field, const QString &Value1, const QString &Value2,
                           bool IgnoreCase, TFilterParams &Params) const;
    QString SQLAndString(const QString &Field, const QString &Value1, const QString &Value2, bool IgnoreCase,
                         TFilterParams &Params) const;
    QString SQLOrString(const QString &Field, const QString &Value1, const QString &Value2, bool IgnoreCase,
                        TFilterParams &Params) const;

    // The values of a list the user writes ('a', 'b''c', 12); raises for an unclosed quote or
    // an empty list.
    static QStringList SplitValueList(const QString &List);

private:
    QString Condition(const QString &Prefix, const QString &Field, const QString &Value1,
                      const QString &Value2, bool IgnoreCase, TFilterParams &Params) const;
};

// The operator list; owns its items.
class TFilterList
{
public:
    int Count() const { return int(items_.size()); }
    TSQLFunction *Items(int i) const { return items_.at(size_t(i)).get(); }
    TSQLFunction *operator[](int i) const { return Items(i); }
    void Add(std::unique_ptr<TSQLFunction> f) { items_.push_back(std::move(f)); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TSQLFunction>> items_;
};

// One condition of a combined filter.
struct TMultiFilterItem {
    const TSQLFunction *Function = nullptr;
    QString FieldName;
    QString Value1;
    QString Value2;
    bool IgnoreCase = false;
    bool Sort = false;
};

class TFilterDB : public TwexQuery
{
public:
    TFilterDB(QObject *AOwner, TwexDBConnection *aDBConnection);

    TFilterList Functions;
    QString TableName;
    QString CheckField;
    QString CheckValue;
    bool IgnoreCase = false;
    bool ReadOnly = false;
    std::vector<TMultiFilterItem> MultiFilter;

    // The list without the list, range and duplicate operators.
    void CreateSimpleFunctions();
    void GetFunctionNames(QStringList &Alist) const;
    int GetFunctionIndex(TSQLFunctionID AFuncID) const;
    TSQLFunction *FunctionByID(TSQLFunctionID AFuncID) const;
    // -1 for an index outside the list.
    int GetFunctionValuesCount(int AFunctionIndex) const;

    void ApplyFilter(const TSQLFunction *AFilter, const QString &ACheckField, const QString &value1,
                     const QString &value2, bool doIgnoreCase);
    void DobbeltRecordQuery(const QString &AValue);
    // The values of ACheckField that occur more than once, sorted (dates and numbers by value).
    QStringList GetDobbeltRecordList(const QString &ACheckField, bool CheckDeleted, bool doIgnoreCase);
    void ApplyMultiFilter(bool OrFilter = false);

    // The statement's parameters as the last operation bound them.
    const TFilterParams &BoundParams() const { return params_; }

private:
    void CreateFunctions(bool simple);
    void OpenWithParams(bool live);
    bool LiveResult() const;
    // Keeps a listed duplicate of a field that is not text, by the text it is shown as.
    void NoteDobbeltValue(const QString &shown, db::TField *field);
    void SortDobbeltList(QStringList &list) const;
    TFilterParams params_;
    // The listed duplicates of a date, number or logical field as stored: the query looks for
    // the value, not for its shown text.
    QHash<QString, db::Variant> dobbeltValues_;
};
