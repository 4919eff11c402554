// Fields of a dataset and their definitions: TFieldType in the class library's order, TField
// (one class for every type; the type decides conversions and display), TFields, TFieldDef,
// TFieldDefs.
#pragma once

#include "platform/db/DBError.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace db
{

using rtl::Variant;
using rtl::VariantList;

// The class library's field types, in its order (the numbers are stored by callers).
enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle
};

// The type's name as the class library spells it ("ftString" ...).
QString FieldTypeName(TFieldType t);
bool IsStringType(TFieldType t);  // ftString, ftFixedChar, ftWideString, ftFixedWideChar, ftGuid
bool IsIntegerType(TFieldType t); // ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint ...
bool IsFloatType(TFieldType t);   // ftFloat, ftCurrency, ftBCD, ftFMTBcd, ftExtended, ftSingle
bool IsBlobType(TFieldType t);    // ftBlob, ftMemo, ftGraphic, ftFmtMemo ... ftWideMemo
bool IsDateTimeType(TFieldType t);

class TDataSet;
class TField;

// A field's value read in place, without heap storage: typed as the Variant the field's Value()
// gives (Null, Integer, Int64, Double, Bool or Date), a text as a string the dataset keeps and
// reuses for the next record (shared, not copied).
struct TFieldValue {
    rtl::VarType type = rtl::VarType::Null;
    // Double read from a decimal text of at most 15 digits: d is exactly digits / 10^scale
    // (its text follows from the digits); -1 otherwise.
    qint8 scale = -1;
    qint64 i = 0;  // Integer, Int64, Bool (0 or 1); Double with a scale: the digits
    double d = 0;  // Double, Date (a TDateTime number)
    int ymd = 0;   // Date of a whole day, when known: year * 10000 + month * 100 + day
    const QString *text = nullptr; // String
};
// The Variant of the same value.
Variant ToVariant(const TFieldValue &v);

using TFieldNotifyEvent = std::function<void(TField *)>;
using TFieldGetTextEvent = std::function<void(TField *, QString &text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField *, const QString &text)>;

class TField
{
public:
    TField(TDataSet *dataSet, const QString &fieldName, TFieldType dataType, int size, int fieldNo);
    virtual ~TField() = default;
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    TDataSet *DataSet() const { return dataSet_; }
    const QString &FieldName() const { return fieldName_; }
    TFieldType DataType() const { return dataType_; }
    int Size() const { return size_; }
    // Decimals of a BCD/number field.
    int Precision() const { return precision_; }
    void SetPrecision(int p) { precision_ = p; }
    // 1-based number of the field in the record (its definition's number).
    int FieldNo() const { return fieldNo_; }
    // Position in the dataset's field list.
    int Index() const;

    // The value of the active record (or of the key buffer in set-key state).
    Variant Value() const;
    void SetValue(const Variant &v);
    bool IsNull() const;
    void Clear() { SetValue(Variant::Null()); }

    // Conversions as the class library's typed fields make them: a Null field reads as '', 0,
    // False or 0.0; a text that does not fit the type raises EDatabaseError.
    QString AsString() const;
    // AsString's text appended to out; numbers and dates are written in place.
    void AppendAsString(QString &out) const;
    // AsString's text as a view into a string the dataset reuses, without a string per value:
    // valid until the next read of a field of the dataset, a change or a move.
    QStringView AsStringView() const;
    void SetAsString(const QString &s);
    int AsInteger() const;
    void SetAsInteger(int v);
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 v);
    double AsFloat() const;
    void SetAsFloat(double v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    // Date/time as a TDateTime number; AsDateTime() gives the Qt value.
    double AsDateTimeValue() const;
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &v);
    QByteArray AsBytes() const;
    Variant AsVariant() const { return Value(); }

    // Edit text and display text (OnGetText may change both; DisplayFormat for numbers).
    QString Text() const;
    void SetText(const QString &s);
    QString DisplayText() const;

    QString DisplayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const QString &s) { displayLabel_ = s; }
    // Characters shown; by default the size for strings, a width per type for others.
    int DisplayWidth() const;
    void SetDisplayWidth(int w) { displayWidth_ = w; }
    // Format of numbers in DisplayText ("0.00", "#,##0"); empty: plain.
    QString DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const QString &f) { displayFormat_ = f; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    // True when the field can be changed now (dataset editable, field not read-only).
    bool CanModify() const;
    bool IsBlob() const { return IsBlobType(dataType_); }

    // Field events.
    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    // Makes a value of the field's type from v (raises for values that do not convert).
    Variant Coerce(const Variant &v) const;

private:
    friend class TDataSet;
    QString FormatNumber(double v) const;
    // The value the typed reads convert (not kept in the record buffer).
    Variant ReadValue() const;
    // The same in place; false when the dataset cannot read it so (ReadValue gives it then).
    bool ReadNative(TFieldValue &v) const;
    // The value of the dataset's decoded record, nullptr when it has none for this field.
    inline const TFieldValue *Slot() const;
    // The value in place: the slot, or one read into local; nullptr when there is none.
    const TFieldValue *Native(TFieldValue &local) const;
    // AsString's text of a slot that is not a text field's, kept for the decoded record.
    const QString &SlotText(const TFieldValue &n) const;
    // AsString's text of a value read in place, appended (separator: the decimal separator of
    // the settings, for a value with a scale).
    void AppendNative(QString &out, const TFieldValue &n, QChar separator) const;
    // AsString's and AsInteger's results for a value of this field.
    QString TextOf(const Variant &v) const;
    int IntegerOf(const Variant &v) const;

    TDataSet *dataSet_;
    QString fieldName_;
    TFieldType dataType_;
    int size_;
    int fieldNo_;
    int precision_ = 0;
    QString displayLabel_;
    QString displayFormat_;
    int displayWidth_ = -1;
    bool visible_ = true;
    bool readOnly_ = false;
    bool required_ = false;
};

// The dataset's field objects in field order.
class TFields
{
public:
    int Count() const { return int(items_.size()); }
    TField *operator[](int i) const { return items_.at(size_t(i)).get(); }
    TField *Fields(int i) const { return (*this)[i]; }
    TField *FindField(const QString &name) const; // without regard to case
    TField *FieldByName(const QString &name) const;
    int IndexOf(const TField *f) const;
    void GetFieldNames(QStringList &list) const;

private:
    friend class TDataSet;
    std::vector<std::unique_ptr<TField>> items_;
    QString owner_;
};

class TFieldDefs;

class TFieldDef
{
public:
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    bool Required = false;
    int FieldNo = 0;
    // What the driver stores (e.g. dBase 'N' with 2 decimals); informative.
    char NativeType = 0;
};

// Definitions of the fields of a dataset; filled by the dataset (Update) or by the caller
// before CreateTable.
class TFieldDefs
{
public:
    explicit TFieldDefs(TDataSet *dataSet = nullptr) : dataSet_(dataSet) {}
    int Count() const { return int(items_.size()); }
    const TFieldDef &operator[](int i) const { return items_.at(size_t(i)); }
    TFieldDef &operator[](int i) { return items_.at(size_t(i)); }
    const TFieldDef &Items(int i) const { return items_.at(size_t(i)); }
    // Adds a definition; raises "Duplicate field name" for a name already there (without
    // regard to case).
    TFieldDef &Add(const QString &name, TFieldType type, int size = 0, bool required = false);
    void Clear();
    int IndexOf(const QString &name) const; // without regard to case, -1 when absent
    const TFieldDef *Find(const QString &name) const;
    // Reads the definitions from the dataset's source (opens nothing the user sees).
    void Update();
    bool Updated() const { return updated_; }
    void SetUpdated(bool v) { updated_ = v; }
    void Assign(const TFieldDefs &other);

private:
    TDataSet *dataSet_;
    std::vector<TFieldDef> items_;
    bool updated_ = false;
};

} // namespace db
