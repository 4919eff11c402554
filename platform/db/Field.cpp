#include "platform/db/Field.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cmath>

namespace db
{

QString FieldTypeName(TFieldType t)
{
    static const char *names[] = {
        "ftUnknown",      "ftString",      "ftSmallint", "ftInteger",       "ftWord",
        "ftBoolean",      "ftFloat",       "ftCurrency", "ftBCD",           "ftDate",
        "ftTime",         "ftDateTime",    "ftBytes",    "ftVarBytes",      "ftAutoInc",
        "ftBlob",         "ftMemo",        "ftGraphic",  "ftFmtMemo",       "ftParadoxOle",
        "ftDBaseOle",     "ftTypedBinary", "ftCursor",   "ftFixedChar",     "ftWideString",
        "ftLargeint",     "ftADT",         "ftArray",    "ftReference",     "ftDataSet",
        "ftOraBlob",      "ftOraClob",     "ftVariant",  "ftInterface",     "ftIDispatch",
        "ftGuid",         "ftTimeStamp",   "ftFMTBcd",   "ftFixedWideChar", "ftWideMemo",
        "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint",      "ftByte",
        "ftExtended",     "ftConnection",  "ftParams",   "ftStream",        "ftTimeStampOffset",
        "ftObject",       "ftSingle"};
    if (t < 0 || t > ftSingle)
        return QString();
    return QString::fromLatin1(names[t]);
}

bool IsStringType(TFieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar || t == ftGuid;
}

bool IsIntegerType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint ||
           t == ftLongWord || t == ftShortint || t == ftByte;
}

bool IsFloatType(TFieldType t)
{
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd || t == ftExtended || t == ftSingle;
}

bool IsBlobType(TFieldType t)
{
    return (t >= ftBlob && t <= ftTypedBinary) || t == ftOraBlob || t == ftOraClob || t == ftWideMemo;
}

bool IsDateTimeType(TFieldType t)
{
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}

TField::TField(TDataSet *dataSet, const QString &fieldName, TFieldType dataType, int size, int fieldNo)
    : dataSet_(dataSet), fieldName_(fieldName), dataType_(dataType), size_(size), fieldNo_(fieldNo)
{
}

int TField::Index() const
{
    return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1;
}

Variant TField::Value() const
{
    return dataSet_->GetFieldValue(*this);
}

void TField::SetValue(const Variant &v)
{
    dataSet_->SetFieldValue(*this, v);
}

bool TField::IsNull() const
{
    return Value().isEmpty();
}

namespace
{
// A plain number text (digits, sign, point, exponent) read without Qt's general parser, which
// costs much per value on an import. Any other text, and any the fast reader refuses, goes the
// general way, so both give the same results.
constexpr qsizetype kFastNumberMax = 40;

bool plainNumberChars(QStringView t, char *buf)
{
    if (t.isEmpty() || t.size() > kFastNumberMax)
        return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'e' || c == u'E'))
            return false;
        buf[i] = char(c);
    }
    return true;
}

bool fastDouble(QStringView t, double &d)
{
    char buf[kFastNumberMax];
    if (!plainNumberChars(t, buf))
        return false;
    const char *end = buf + t.size();
    const auto r = std::from_chars(buf, end, d, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end;
}

bool fastInt(QStringView t, qint64 &n)
{
    char buf[kFastNumberMax];
    if (!plainNumberChars(t, buf))
        return false;
    const char *end = buf + t.size();
    const auto r = std::from_chars(buf, end, n);
    return r.ec == std::errc() && r.ptr == end;
}
} // namespace

Variant TField::Coerce(const Variant &v) const
{
    if (v.isEmpty())
        return Variant::Null();
    const auto bad = [&](const char *text, const QString &shown) -> Variant {
        DatabaseError(QString::fromLatin1(text).arg(shown));
    };
    try {
        if (IsStringType(dataType_) || dataType_ == ftMemo || dataType_ == ftFmtMemo ||
            dataType_ == ftWideMemo) {
            QString s = v.toString();
            if (IsStringType(dataType_) && size_ > 0 && s.size() > size_)
                s.truncate(size_);
            // Datasets whose files keep no empty texts (blank is null there) store none.
            if (s.isEmpty() && dataSet_ && dataSet_->EmptyTextIsNull())
                return Variant::Null();
            return s;
        }
        if (IsIntegerType(dataType_)) {
            if (v.isString()) {
                qint64 fast = 0;
                if (fastInt(v.toString(), fast))
                    return dataType_ == ftLargeint ? Variant(fast) : Variant(int(fast));
                bool ok = false;
                const qint64 r = v.toString().trimmed().toLongLong(&ok);
                if (!ok)
                    return bad(msg::InvalidIntegerValue, v.toString());
                return dataType_ == ftLargeint ? Variant(r) : Variant(int(r));
            }
            const qint64 r = v.type() == rtl::VarType::Bool ? (v.toBool() ? 1 : 0) : v.toInt64();
            return dataType_ == ftLargeint ? Variant(r) : Variant(int(r));
        }
        if (IsFloatType(dataType_)) {
            double d;
            if (v.isString() && fastDouble(v.toString(), d)) {
                if (!std::isfinite(d))
                    return bad(msg::InvalidFloatValue, v.toString());
            } else if (v.isString()) {
                QString t = v.toString().trimmed();
                bool ok = false;
                d = t.toDouble(&ok);
                if (!ok) {
                    t.replace(QLatin1Char(','), QLatin1Char('.'));
                    d = t.toDouble(&ok);
                }
                if (!ok || !std::isfinite(d))
                    return bad(msg::InvalidFloatValue, v.toString());
            } else {
                d = v.toDouble();
            }
            return dataType_ == ftCurrency || dataType_ == ftBCD ? Variant::Currency(d) : Variant(d);
        }
        if (dataType_ == ftBoolean) {
            if (v.isString()) {
                const QString t = v.toString().trimmed();
                if (t.isEmpty())
                    return Variant::Null();
                // The class library's boolean field accepts its DisplayValues and their first letters.
                const QString u = t.toUpper();
                if (QStringLiteral("TRUE").startsWith(u) || u == QLatin1String("T") ||
                    u == QLatin1String("Y") || u == QLatin1String("YES"))
                    return true;
                if (QStringLiteral("FALSE").startsWith(u) || u == QLatin1String("N") ||
                    u == QLatin1String("NO"))
                    return false;
                return bad(msg::InvalidBoolValue, t);
            }
            return v.toBool();
        }
        if (IsDateTimeType(dataType_)) {
            if (v.isString() && v.toString().trimmed().isEmpty())
                return Variant::Null();
            double d = v.toDateTimeValue();
            if (dataType_ == ftDate)
                d = std::floor(d);
            else if (dataType_ == ftTime)
                d = d - std::trunc(d);
            return Variant::DateTime(d);
        }
        if (IsBlobType(dataType_) || dataType_ == ftBytes || dataType_ == ftVarBytes)
            return v.type() == rtl::VarType::Bytes ? v : Variant(v.toString().toUtf8());
        return v;
    } catch (const rtl::EVariantError &) {
        if (IsDateTimeType(dataType_))
            return bad(msg::InvalidDateTimeValue, VarToStr(v));
        return bad(msg::FieldValueError, fieldName_);
    }
}

QString TField::AsString() const
{
    const Variant v = Value();
    if (v.isEmpty())
        return QString();
    if (dataType_ == ftBoolean)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (IsDateTimeType(dataType_)) {
        QDate date;
        QTime time;
        rtl::TDateTimeToParts(v.toDateTimeValue(), date, time);
        if (dataType_ == ftDate)
            return rtl::DateText(date);
        if (dataType_ == ftTime)
            return rtl::TimeText(time);
        if (time.msecsSinceStartOfDay() == 0)
            return rtl::DateText(date);
        return rtl::DateText(date) + QLatin1Char(' ') + rtl::TimeText(time);
    }
    if (v.type() == rtl::VarType::Bytes && !IsBlobType(dataType_))
        return QString::fromLatin1(v.toBytes());
    if (IsBlobType(dataType_) && dataType_ != ftMemo && dataType_ != ftFmtMemo && dataType_ != ftWideMemo)
        return QString::fromLatin1(v.toBytes());
    return v.toString();
}

void TField::SetAsString(const QString &s)
{
    if (s.isEmpty() && !IsStringType(dataType_) && dataType_ != ftMemo && dataType_ != ftWideMemo)
        SetValue(Variant::Null());
    else
        SetValue(s);
}

int TField::AsInteger() const
{
    const Variant v = Value();
    if (v.isEmpty())
        return 0;
    if (v.isString()) {
        bool ok = false;
        const int r = v.toString().trimmed().toInt(&ok);
        if (!ok)
            DatabaseError(QString::fromLatin1(msg::InvalidIntegerValue).arg(v.toString()));
        return r;
    }
    if (v.type() == rtl::VarType::Bool)
        return v.toBool() ? 1 : 0;
    return v.toInt();
}

void TField::SetAsInteger(int v)
{
    SetValue(v);
}

qint64 TField::AsLargeInt() const
{
    const Variant v = Value();
    if (v.isEmpty())
        return 0;
    try {
        return v.toInt64();
    } catch (const rtl::EVariantError &) {
        DatabaseError(QString::fromLatin1(msg::InvalidIntegerValue).arg(VarToStr(v)));
    }
}

void TField::SetAsLargeInt(qint64 v)
{
    SetValue(v);
}

double TField::AsFloat() const
{
    const Variant v = Value();
    if (v.isEmpty())
        return 0;
    try {
        return v.toDouble();
    } catch (const rtl::EVariantError &) {
        DatabaseError(QString::fromLatin1(msg::InvalidFloatValue).arg(VarToStr(v)));
    }
}

void TField::SetAsFloat(double v)
{
    SetValue(v);
}

bool TField::AsBoolean() const
{
    const Variant v = Value();
    if (v.isEmpty())
        return false;
    try {
        return v.toBool();
    } catch (const rtl::EVariantError &) {
        DatabaseError(QString::fromLatin1(msg::InvalidBoolValue).arg(VarToStr(v)));
    }
}

void TField::SetAsBoolean(bool v)
{
    SetValue(v);
}

double TField::AsDateTimeValue() const
{
    const Variant v = Value();
    if (v.isEmpty())
        return 0;
    try {
        return v.toDateTimeValue();
    } catch (const rtl::EVariantError &) {
        DatabaseError(QString::fromLatin1(msg::InvalidDateTimeValue).arg(VarToStr(v)));
    }
}

QDateTime TField::AsDateTime() const
{
    if (IsNull())
        return QDateTime();
    return rtl::TDateTimeToQDateTime(AsDateTimeValue());
}

void TField::SetAsDateTime(const QDateTime &v)
{
    // A wall-clock time that is no valid local time (a daylight-saving gap) is still a value.
    SetValue(v.date().isValid() ? Variant(v) : Variant::Null());
}

QByteArray TField::AsBytes() const
{
    const Variant v = Value();
    if (v.isEmpty())
        return QByteArray();
    if (v.isString())
        return v.toString().toUtf8();
    return v.toBytes();
}

QString TField::FormatNumber(double v) const
{
    if (!displayFormat_.isEmpty())
        return rtl::FormatFloat(displayFormat_, v);
    // Money fields show the currency of the user's settings, as the class library does.
    if (dataType_ == ftCurrency)
        return rtl::FloatToStrF(v, rtl::FloatFormat::Currency, 15,
                                rtl::DefaultFormatSettings().CurrencyDecimals);
    return rtl::FloatToStr(v);
}

QString TField::Text() const
{
    QString t = AsString();
    if (OnGetText)
        OnGetText(const_cast<TField *>(this), t, false);
    return t;
}

void TField::SetText(const QString &s)
{
    if (OnSetText)
        OnSetText(this, s);
    else
        SetAsString(s);
}

QString TField::DisplayText() const
{
    QString t;
    const Variant v = Value();
    if (!v.isEmpty() && IsFloatType(dataType_))
        t = FormatNumber(v.toDouble());
    else
        t = AsString();
    if (OnGetText)
        OnGetText(const_cast<TField *>(this), t, true);
    return t;
}

int TField::DisplayWidth() const
{
    if (displayWidth_ >= 0)
        return displayWidth_;
    switch (dataType_) {
    case ftSmallint:
        return 6;
    case ftInteger:
    case ftAutoInc:
        return 11;
    case ftWord:
        return 5;
    case ftLargeint:
        return 15;
    case ftBoolean:
        return 5;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return 10;
    case ftDate:
    case ftTime:
        return 10;
    case ftDateTime:
    case ftTimeStamp:
        return 18;
    default:
        break;
    }
    if (IsStringType(dataType_) || dataType_ == ftBytes || dataType_ == ftVarBytes)
        return size_;
    return 10;
}

void TField::SetVisible(bool v)
{
    if (visible_ == v)
        return;
    visible_ = v;
    if (dataSet_)
        dataSet_->DataEvent(deLayoutChange);
}

bool TField::CanModify() const
{
    return !readOnly_ && dataSet_ && dataSet_->CanModify();
}

TField *TFields::FindField(const QString &name) const
{
    for (const auto &f : items_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TFields::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        DatabaseError(QString::fromLatin1(msg::FieldNotFound).arg(name), owner_);
    return f;
}

int TFields::IndexOf(const TField *f) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == f)
            return int(i);
    return -1;
}

void TFields::GetFieldNames(QStringList &list) const
{
    list.clear();
    for (const auto &f : items_)
        list << f->FieldName();
}

TFieldDef &TFieldDefs::Add(const QString &name, TFieldType type, int size, bool required)
{
    if (IndexOf(name) >= 0)
        DatabaseError(QString::fromLatin1(msg::DuplicateFieldName).arg(name));
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    d.FieldNo = int(items_.size()) + 1;
    items_.push_back(d);
    return items_.back();
}

void TFieldDefs::Clear()
{
    items_.clear();
    updated_ = false;
}

int TFieldDefs::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const TFieldDef *TFieldDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[size_t(i)];
}

void TFieldDefs::Update()
{
    if (!dataSet_)
        return;
    dataSet_->InternalInitFieldDefs();
    updated_ = true;
}

void TFieldDefs::Assign(const TFieldDefs &other)
{
    items_ = other.items_;
}

} // namespace db
