/*
 * Moves field values between a dataset's records and the types callers ask for. A read tries the
 * decoded slot first, then the dataset's native value, and last the general Variant from Value(),
 * so conversions run only for forms the quicker steps can't serve. Writes funnel through SetValue
 * into the dataset, while Coerce holds the per-type rules for an incoming value. Text has several
 * parallel routes (a string, a view, an append) that must agree on the form of each type. The
 * field and definition lists at the end find entries by name without regard to case.
 */
#include "platform/db/Field.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/PlainNumber.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextAppend.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>

namespace db
{

QString FieldTypeName(TFieldType t)
{
    // Indexed by the enum's value, so the entries must stay in the order of TFieldType and end
    // with ftSingle, the upper bound tested below.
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
    // A value outside the table gives an empty name instead of reading past the array.
    if (t < 0 || t > ftSingle)
        return QString();
    return QString::fromLatin1(names[t]);
}

// Memo types are not counted here although they hold text, so Coerce and SetAsString name them
// separately. The length limit in Coerce applies just to the types listed here.
bool IsStringType(TFieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar || t == ftGuid;
}

bool IsIntegerType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint ||
           t == ftLongWord || t == ftShortint || t == ftByte;
}

// Currency and BCD types count as floats: Coerce parses them as a double, and DisplayText sends
// them to FormatNumber.
bool IsFloatType(TFieldType t)
{
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd || t == ftExtended || t == ftSingle;
}

bool IsBlobType(TFieldType t)
{
    // The range test leans on the enum's order: ftBlob to ftTypedBinary also spans ftMemo,
    // ftGraphic and ftFmtMemo. Code that wants text memos treated as text has to test for them
    // before or beside this.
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

// The position in the dataset's field list, or -1 without a dataset. It is separate from fieldNo_,
// which counts from 1 and selects the slot text.
int TField::Index() const
{
    return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1;
}

// The last resort of the readers below, used when no native value can be had. dataSet_ must be set
// here, whereas Index and CanModify also work on a field that has none.
Variant TField::Value() const
{
    return dataSet_->GetFieldValue(*this);
}

void TField::SetValue(const Variant &v)
{
    dataSet_->SetFieldValue(*this, v);
}

// Bool, Integer and Int64 share the member i, while Double and Date share d; the type tag alone
// tells them apart. A type without a case of its own becomes Null.
Variant ToVariant(const TFieldValue &v)
{
    switch (v.type) {
    case rtl::VarType::Integer:
        return Variant(int(v.i));
    case rtl::VarType::Int64:
        return Variant(v.i);
    case rtl::VarType::Double:
        return Variant(v.d);
    case rtl::VarType::Bool:
        return Variant(v.i != 0);
    case rtl::VarType::Date:
        return Variant::DateTime(v.d);
    case rtl::VarType::String:
        // A string value without a text pointer is an empty string, not null, so the difference
        // between blank and null survives the conversion.
        return v.text ? Variant(*v.text) : Variant(QString());
    default:
        break;
    }
    return Variant::Null();
}

// Copies the value into v. False means that the dataset has no native form for this field, and the
// caller must go through Value() instead; v is then not to be used.
bool TField::ReadNative(TFieldValue &v) const
{
    if (const TFieldValue *slot = Slot()) {
        v = *slot;
        return true;
    }
    return dataSet_->GetFieldReadValue(*this, v);
}

namespace
{
// The type tests of the read paths, inline
inline bool stringType(TFieldType t)
{
    // Must name the same types as IsStringType: AsString tests slot values with this one and other
    // native values with IsStringType, and both paths have to choose alike.
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar || t == ftGuid;
}
inline bool blobType(TFieldType t)
{
    return (t >= ftBlob && t <= ftTypedBinary) || t == ftOraBlob || t == ftOraClob || t == ftWideMemo;
}
inline bool dateTimeType(TFieldType t)
{
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}
} // namespace

// Like ReadNative but without copying a slot. The result points either into the dataset's slot or
// at the caller's local, so local must outlive it; nullptr sends the caller to Value().
inline const TFieldValue *TField::Native(TFieldValue &local) const
{
    if (const TFieldValue *slot = Slot())
        return slot;
    return dataSet_->GetFieldReadValue(*this, local) ? &local : nullptr;
}

namespace
{
// Fills a buffer from its end and appends the used part in one go. For -1234, the loop takes 34
// from the pair table, 12 is left and written as a pair, and then the sign goes in front.
void appendDigits(QString &out, qint64 value)
{
    // two digits per step, from the right
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    // A 64-bit value needs at most 19 digits and a sign, so 24 units are enough.
    char16_t text[24];
    int at = 24;
    // The magnitude is formed in unsigned arithmetic because the lowest qint64 has no positive
    // counterpart; negating it as signed would overflow.
    quint64 u = value < 0 ? 0 - quint64(value) : quint64(value);
    while (u >= 100) {
        const unsigned pair = unsigned(u % 100) * 2;
        u /= 100;
        text[--at] = char16_t(kPairs[pair + 1]);
        text[--at] = char16_t(kPairs[pair]);
    }
    if (u >= 10) {
        text[--at] = char16_t(kPairs[u * 2 + 1]);
        text[--at] = char16_t(kPairs[u * 2]);
    } else {
        text[--at] = char16_t(u'0' + u);
    }
    if (value < 0)
        text[--at] = u'-';
    out.append(reinterpret_cast<const QChar *>(text + at), 24 - at);
}

// FloatToStr's text of digits / 10^scale (at most 15 digits, so that the value's 15 significant
// digits are these digits): false when the value takes the exponent form.
bool appendScaled(QString &out, qint64 digits, int scale, QChar separator)
{
    // Zero leaves here because its digit count below would come out as 0, and a scale above 3
    // would then push it into the exponent form.
    if (digits == 0) {
        out += QLatin1Char('0');
        return true;
    }
    quint64 u = digits < 0 ? 0 - quint64(digits) : quint64(digits);
    // digits before the separator: FloatToStr writes an exponent beyond 15 of them or past
    // three zeros after it
    static constexpr quint64 kTens[] = {1ull,           10ull,           100ull,           1000ull,
                                        10000ull,       100000ull,       1000000ull,       10000000ull,
                                        100000000ull,   1000000000ull,   10000000000ull,   100000000000ull,
                                        1000000000000ull, 10000000000000ull, 100000000000000ull,
                                        1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
                                        1000000000000000000ull, 10000000000000000000ull};
    // The estimate can be one too high, which the table comparison on the next step corrects.
    // 12345 and 9999 both have 14 bits, giving t = 4; 12345 reaches 10000 and counts 5 digits,
    // 9999 does not and counts 4.
    const int t = (int(std::bit_width(u)) * 1233) >> 12; // about log10(2) of the bit width
    const int count = t + 1 - (u < kTens[t] ? 1 : 0);
    // The number of digits before the separator; zero or less means the value starts with that
    // many zeros after it. 5 at scale 4 gives -3 and is written as 0.0005, while 5 at scale 5
    // gives -4 and is refused. Nothing has been appended when false is returned, so the caller can
    // still write the other form.
    const int exponent = count - scale;
    if (exponent > 15 || exponent < -3)
        return false;
    // the fraction without its trailing zeros, written from the right, then the whole part
    while (scale > 0 && u % 10 == 0) {
        // Each step divides by ten and lowers the scale, so the value stays the same: 1500 at
        // scale 2 becomes 15 at scale 0 and is written without a separator.
        u /= 10;
        --scale;
    }
    // The exponent check above bounds the scale by the digit count plus 3, which keeps fraction,
    // separator, whole part and sign well within 48 units.
    char16_t text[48];
    int at = 48;
    if (scale > 0) {
        // Runs for the full scale even once u has reached 0, which supplies the zeros after the
        // separator: 5 at scale 3 yields the fraction 005.
        for (int k = 0; k < scale; ++k) {
            text[--at] = char16_t(u'0' + u % 10);
            u /= 10;
        }
        text[--at] = separator.unicode();
    }
    // The body runs at least once so that a value below 1 still gets its 0 before the separator.
    do {
        text[--at] = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (digits < 0)
        text[--at] = u'-';
    out.append(reinterpret_cast<const QChar *>(text + at), 48 - at);
    return true;
}

// ymd packs a date as year * 10000 + month * 100 + day, so 20240307 is written as 07-03-2024. The
// caller has to check the year range, since just four year digits are produced.
void appendDayText(QString &out, int ymd)
{
    // dd-MM-yyyy, as DateText writes a date of the years 1 to 9999
    const int y = ymd / 10000, m = ymd / 100 % 100, day = ymd % 100;
    const char16_t text[10] = {char16_t(u'0' + day / 10),      char16_t(u'0' + day % 10), u'-',
                               char16_t(u'0' + m / 10),        char16_t(u'0' + m % 10),   u'-',
                               char16_t(u'0' + y / 1000),      char16_t(u'0' + y / 100 % 10),
                               char16_t(u'0' + y / 10 % 10),   char16_t(u'0' + y % 10)};
    out.append(reinterpret_cast<const QChar *>(text), 10);
}
} // namespace

// Appends the text of a native value in the form the field's type calls for; null adds nothing.
// Forms without a direct route end in TextOf. A null separator means that the caller has none to
// offer, and a Double is then written from n.d.
void TField::AppendNative(QString &out, const TFieldValue &n, QChar separator) const
{
    if (n.type == rtl::VarType::Null)
        return;
    if (n.type == rtl::VarType::String && stringType(dataType_)) {
        out += *n.text;
        return;
    }
    if (dataType_ == ftBoolean && n.type == rtl::VarType::Bool) {
        out += n.i ? QLatin1String("True") : QLatin1String("False");
        return;
    }
    if (dataType_ == ftDate && n.type == rtl::VarType::Date) {
        // The bounds are 1 January of year 1 and 31 December of year 9999 in packed form. Outside
        // them ymd is not used and the day is worked out from n.d.
        if (n.ymd >= 10101 && n.ymd <= 99991231) {
            appendDayText(out, n.ymd);
            return;
        }
        QDate date;
        QTime time;
        rtl::TDateTimeToParts(n.d, date, time);
        rtl::AppendDateText(out, date);
        return;
    }
    // Boolean, date and blob fields are kept out because their text depends on the field's type,
    // not just on the value's: an integer stored in a boolean field must read as True or False,
    // which TextOf takes care of.
    if (!dateTimeType(dataType_) && dataType_ != ftBoolean && !blobType(dataType_)) {
        switch (n.type) {
        case rtl::VarType::Integer:
        case rtl::VarType::Int64:
            appendDigits(out, n.i);
            return;
        case rtl::VarType::Double:
            // With a scale of 0 or more, i holds the decimal digits of the number: 1250 at scale 2
            // reads as 12.5. If appendScaled declines, the double in d supplies the text.
            if (n.scale >= 0 && !separator.isNull() && appendScaled(out, n.i, n.scale, separator))
                return;
            rtl::AppendFloatToStr(out, n.d);
            return;
        default:
            break;
        }
    }
    out += TextOf(ToVariant(n));
}

// Returns a reference to a string held by the dataset for this field, so its content changes when
// the form is filled again for another record. The caller must copy it to keep it longer.
const QString &TField::SlotText(const TFieldValue &n) const
{
    // made once per decoded record, in a string kept for the next record
    const int i = fieldNo_ - 1;
    QString &form = dataSet_->SlotForm(i);
    // a number's decimal separator is the settings' of the moment: not kept
    if (dataSet_->formFill_[size_t(i)] != dataSet_->slotFill_ || n.type == rtl::VarType::Double) {
        // The stamp is cleared before the text is built and set after it is complete, so an
        // exception in between does not leave a partial text marked as current. This relies on 0
        // not being a fill number in use.
        dataSet_->formFill_[size_t(i)] = 0;
        form.resize(0);
        AppendNative(form, n, n.scale >= 0 ? dataSet_->SlotDecimalSeparator() : QChar());
        dataSet_->formFill_[size_t(i)] = dataSet_->slotFill_;
    }
    return form;
}

Variant TField::ReadValue() const
{
    TFieldValue v;
    if (ReadNative(v))
        return ToVariant(v);
    return Value();
}

// A native value is null by its type alone, so an empty string that the dataset reports as a
// string is not null.
bool TField::IsNull() const
{
    TFieldValue v;
    if (ReadNative(v))
        return v.type == rtl::VarType::Null;
    return Value().isEmpty();
}


// Turns an incoming value into the form the field's type stores, or raises a database error. Null
// stays null for all types. Text is cut to size, but numbers out of range are refused, so a wrong
// number is not stored silently.
Variant TField::Coerce(const Variant &v) const
{
    if (v.isEmpty())
        return Variant::Null();
    // Declared to return a Variant just so that it can stand in a return statement; DatabaseError
    // does not come back.
    const auto bad = [&](const char *text, const QString &shown) -> Variant {
        DatabaseError(QString::fromLatin1(text).arg(shown));
    };
    try {
        if (IsStringType(dataType_) || dataType_ == ftMemo || dataType_ == ftFmtMemo ||
            dataType_ == ftWideMemo) {
            QString s = v.toString();
            // Overlong text is cut without an error: with size 5, Rotterdam is kept as Rotte. A
            // size of 0 or less sets no limit, and memos are not cut.
            if (IsStringType(dataType_) && size_ > 0 && s.size() > size_)
                s.truncate(size_);
            // Datasets whose files keep no empty texts (blank is null there) store none.
            if (s.isEmpty() && dataSet_ && dataSet_->EmptyTextIsNull())
                return Variant::Null();
            return s;
        }
        if (IsIntegerType(dataType_)) {
            // a value beyond the field's range is refused, never wrapped into it
            const auto ranged = [&](qint64 r) -> Variant {
                if (dataType_ == ftLargeint)
                    return Variant(r);
                // The limits for ftInteger and ftAutoInc, which have no case of their own below.
                qint64 lo = INT_MIN, hi = INT_MAX;
                switch (dataType_) {
                case ftSmallint:
                    lo = -32768;
                    hi = 32767;
                    break;
                case ftWord:
                    lo = 0;
                    hi = 65535;
                    break;
                case ftShortint:
                    lo = -128;
                    hi = 127;
                    break;
                case ftByte:
                    lo = 0;
                    hi = 255;
                    break;
                case ftLongWord:
                    lo = 0;
                    hi = 4294967295LL;
                    break;
                default:
                    break;
                }
                if (r < lo || r > hi)
                    return bad(msg::InvalidIntegerValue, v.isString() ? v.toString() : VarToStr(v));
                // Values that fit are stored as int and larger ones as 64-bit. Among the types
                // that reach this line, just ftLongWord can exceed int, for example with
                // 3000000000.
                return r >= INT_MIN && r <= INT_MAX ? Variant(int(r)) : Variant(r);
            };
            if (v.isString()) {
                qint64 fast = 0;
                if (rtl::PlainInt(v.toString(), fast))
                    return ranged(fast);
                bool ok = false;
                const qint64 r = v.toString().trimmed().toLongLong(&ok);
                if (!ok)
                    return bad(msg::InvalidIntegerValue, v.toString());
                return ranged(r);
            }
            if (v.type() != rtl::VarType::Bool && !v.isString()) {
                const double d = v.toDouble();
                // The size is tested as a double before toInt64 is called, because a number beyond
                // 64 bits has no integer to convert to. The bound lies just under 2^63, and the
                // negated form of the test also refuses NaN, for which both comparisons are false.
                if (!(d > -9.2e18 && d < 9.2e18))
                    return bad(msg::InvalidIntegerValue, VarToStr(v));
            }
            const qint64 r = v.type() == rtl::VarType::Bool ? (v.toBool() ? 1 : 0) : v.toInt64();
            return ranged(r);
        }
        if (IsFloatType(dataType_)) {
            double d;
            if (v.isString() && rtl::PlainDouble(v.toString(), d)) {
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
                // Blank text has to leave before the prefix tests: each string starts with the
                // empty one, so it would otherwise be read as true.
                if (t.isEmpty())
                    return Variant::Null();
                // The class library's boolean field accepts its DisplayValues and their first letters.
                const QString u = t.toUpper();
                // The prefix test takes any beginning of the word in either case, so t, Tr and
                // TRUE are all true. Digits are not accepted as text: 1 ends in the error below.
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
            // Whole days are the date and the fraction is the time of day. 45000.75 is stored as
            // 45000 in a date field and as 0.75 in a time field.
            if (dataType_ == ftDate)
                d = std::floor(d);
            else if (dataType_ == ftTime)
                d = d - std::trunc(d);
            return Variant::DateTime(d);
        }
        // ftMemo, ftFmtMemo and ftWideMemo were handled as text above and don't reach this point.
        // Here bytes pass unchanged and other values are stored as the UTF-8 of their text.
        if (IsBlobType(dataType_) || dataType_ == ftBytes || dataType_ == ftVarBytes)
            return v.type() == rtl::VarType::Bytes ? v : Variant(v.toString().toUtf8());
        return v;
    } catch (const rtl::EVariantError &) {
        // Failed Variant conversions are turned into database errors here, so callers deal with
        // one kind of exception. Dates show the offending value, other types the field's name.
        if (IsDateTimeType(dataType_))
            return bad(msg::InvalidDateTimeValue, VarToStr(v));
        return bad(msg::FieldValueError, fieldName_);
    }
}

// Gives the text without a copy where the record is decoded. The view refers to storage of the
// dataset, so it must be used before the record changes. Null gives a null view.
QStringView TField::AsStringView() const
{
    if (const TFieldValue *slot = Slot()) {
        if (slot->type == rtl::VarType::Null)
            return {};
        if (slot->type == rtl::VarType::String && stringType(dataType_))
            return *slot->text;
        if (dataType_ == ftBoolean && slot->type == rtl::VarType::Bool)
            return slot->i ? QStringView(u"True") : QStringView(u"False");
        return SlotText(*slot);
    }
    // This one string serves the whole dataset, so a view from this path is overwritten by the
    // next field read the same way. Two such views can't be held at once.
    QString &kept = dataSet_->viewText_;
    kept = AsString();
    return kept;
}

// The slot branch must choose the same forms as AsStringView, and the native branch the same as
// AppendAsString, or one field would show different texts depending on the call used.
QString TField::AsString() const
{
    if (const TFieldValue *slot = Slot()) {
        if (slot->type == rtl::VarType::Null)
            return QString();
        if (slot->type == rtl::VarType::String && stringType(dataType_))
            return *slot->text;
        if (dataType_ == ftBoolean && slot->type == rtl::VarType::Bool)
            return slot->i ? QStringLiteral("True") : QStringLiteral("False");
        return SlotText(*slot);
    }
    TFieldValue n;
    if (!ReadNative(n))
        return TextOf(Value());
    // the forms that need no conversion rule of the field's type
    if (n.type == rtl::VarType::Null)
        return QString();
    if (n.type == rtl::VarType::String && IsStringType(dataType_))
        return *n.text;
    if (dataType_ == ftBoolean && n.type == rtl::VarType::Bool)
        return n.i ? QStringLiteral("True") : QStringLiteral("False");
    if (dataType_ == ftDate && n.type == rtl::VarType::Date) {
        QDate date;
        QTime time;
        rtl::TDateTimeToParts(n.d, date, time);
        return rtl::DateText(date);
    }
    if (!IsDateTimeType(dataType_) && dataType_ != ftBoolean && !IsBlobType(dataType_)) {
        if (n.type == rtl::VarType::Integer || n.type == rtl::VarType::Int64)
            return QString::number(n.i);
        if (n.type == rtl::VarType::Double)
            return rtl::FloatToStr(n.d);
    }
    return TextOf(ToVariant(n));
}

// The general route from value to text, governed by the field's type and not by the value's. Null
// gives an empty string.
QString TField::TextOf(const Variant &v) const
{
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
        // A date and time at exactly midnight is shown as the date alone, so 45000.0 has no time
        // part while 45000.5 does.
        if (time.msecsSinceStartOfDay() == 0)
            return rtl::DateText(date);
        return rtl::DateText(date) + QLatin1Char(' ') + rtl::TimeText(time);
    }
    if (v.type() == rtl::VarType::Bytes && !IsBlobType(dataType_))
        return QString::fromLatin1(v.toBytes());
    // Blobs other than the three memo types are shown with one character per byte; memos go on to
    // the ordinary text conversion.
    if (IsBlobType(dataType_) && dataType_ != ftMemo && dataType_ != ftFmtMemo && dataType_ != ftWideMemo)
        return QString::fromLatin1(v.toBytes());
    return v.toString();
}

// Adds the field's text to out without building a string in between for the common forms, which
// suits callers that join many fields. Null adds nothing, so a separator between fields is the
// caller's business.
void TField::AppendAsString(QString &out) const
{
    if (const TFieldValue *slot = Slot()) {
        AppendNative(out, *slot, slot->scale >= 0 ? dataSet_->SlotDecimalSeparator() : QChar());
        return;
    }
    TFieldValue n;
    if (!ReadNative(n)) {
        out += TextOf(Value());
        return;
    }
    if (n.type == rtl::VarType::Null)
        return;
    if (dataType_ == ftDate && n.type == rtl::VarType::Date) {
        QDate date;
        QTime time;
        rtl::TDateTimeToParts(n.d, date, time);
        rtl::AppendDateText(out, date);
        return;
    }
    // the forms AsString takes from the value itself, written in place
    if (dataType_ != ftBoolean && !IsDateTimeType(dataType_) && !IsBlobType(dataType_)) {
        switch (n.type) {
        case rtl::VarType::Integer:
        case rtl::VarType::Int64: {
            char16_t text[24];
            int at = 24;
            quint64 u = n.i < 0 ? 0 - quint64(n.i) : quint64(n.i);
            do {
                text[--at] = char16_t(u'0' + u % 10);
                u /= 10;
            } while (u != 0);
            if (n.i < 0)
                text[--at] = u'-';
            out.append(reinterpret_cast<const QChar *>(text + at), 24 - at);
            return;
        }
        case rtl::VarType::Double:
            rtl::AppendFloatToStr(out, n.d);
            return;
        case rtl::VarType::String:
            out += *n.text;
            return;
        default:
            break;
        }
    }
    out += TextOf(ToVariant(n));
}

// An empty text means null for numbers, dates and the like, where it has no value to stand for.
// String fields, ftMemo and ftWideMemo are handed the empty text itself.
void TField::SetAsString(const QString &s)
{
    if (s.isEmpty() && !IsStringType(dataType_) && dataType_ != ftMemo && dataType_ != ftWideMemo)
        SetValue(Variant::Null());
    else
        SetValue(s);
}

// Null reads as 0. An integer outside 32 bits is not cut off here but falls through both direct
// checks to IntegerOf.
int TField::AsInteger() const
{
    // the decoded record's value, without the conversions of other forms
    if (const TFieldValue *slot = Slot()) {
        if ((slot->type == rtl::VarType::Integer || slot->type == rtl::VarType::Int64) && slot->i >= INT32_MIN &&
            slot->i <= INT32_MAX)
            return int(slot->i);
        if (slot->type == rtl::VarType::Null)
            return 0;
    }
    TFieldValue local;
    if (const TFieldValue *read = Native(local)) {
        const TFieldValue &n = *read;
        switch (n.type) {
        case rtl::VarType::Null:
            return 0;
        case rtl::VarType::Bool:
            return n.i ? 1 : 0;
        case rtl::VarType::Integer:
        case rtl::VarType::Int64:
            if (n.i >= INT32_MIN && n.i <= INT32_MAX)
                return int(n.i);
            break;
        default:
            break;
        }
        return IntegerOf(ToVariant(n));
    }
    return IntegerOf(Value());
}

// Text must be a whole number once trimmed: 42 with spaces around it gives 42, while 4.2 raises a
// database error.
int TField::IntegerOf(const Variant &v) const
{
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

// Integers are returned as stored, with no range check, since they already fit in 64 bits. Null
// reads as 0, and other types go through the Variant conversion.
qint64 TField::AsLargeInt() const
{
    // the decoded record's value, without the conversions of other forms
    if (const TFieldValue *slot = Slot()) {
        if (slot->type == rtl::VarType::Integer || slot->type == rtl::VarType::Int64)
            return slot->i;
        if (slot->type == rtl::VarType::Null)
            return 0;
    }
    TFieldValue local;
    Variant v;
    if (const TFieldValue *read = Native(local)) {
        const TFieldValue &n = *read;
        if (n.type == rtl::VarType::Null)
            return 0;
        if (n.type == rtl::VarType::Integer || n.type == rtl::VarType::Int64)
            return n.i;
        v = ToVariant(n);
    } else {
        v = Value();
    }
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

namespace
{
// A number or date value as a double; false for the kinds that need a conversion.
bool NumberOf(const TFieldValue &n, double &d)
{
    // Null counts as handled and gives 0, which is why AsFloat and AsDateTimeValue return 0 for
    // it. Strings and booleans return false and go through a Variant. An integer beyond 2^53 may
    // be rounded, as a double can't hold each one.
    switch (n.type) {
    case rtl::VarType::Null:
        d = 0;
        return true;
    case rtl::VarType::Integer:
    case rtl::VarType::Int64:
        d = double(n.i);
        return true;
    case rtl::VarType::Double:
    case rtl::VarType::Date:
        d = n.d;
        return true;
    default:
        return false;
    }
}
} // namespace

double TField::AsFloat() const
{
    double d = 0;
    // the decoded record's value, without the conversions of other forms
    if (const TFieldValue *slot = Slot(); slot && NumberOf(*slot, d))
        return d;
    TFieldValue local;
    Variant v;
    if (const TFieldValue *read = Native(local)) {
        if (NumberOf(*read, d))
            return d;
        v = ToVariant(*read);
    } else {
        v = Value();
    }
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

// Null is false and a number is true unless it is zero. The slot check covers the integer kinds;
// doubles and dates are answered by the switch further down, and text is left to the Variant
// conversion.
bool TField::AsBoolean() const
{
    // the decoded record's value, without the conversions of other forms
    if (const TFieldValue *slot = Slot()) {
        if (slot->type == rtl::VarType::Bool || slot->type == rtl::VarType::Integer ||
            slot->type == rtl::VarType::Int64)
            return slot->i != 0;
        if (slot->type == rtl::VarType::Null)
            return false;
    }
    TFieldValue local;
    Variant v;
    if (const TFieldValue *read = Native(local)) {
        const TFieldValue &n = *read;
        switch (n.type) {
        case rtl::VarType::Null:
            return false;
        case rtl::VarType::Bool:
        case rtl::VarType::Integer:
        case rtl::VarType::Int64:
            return n.i != 0;
        case rtl::VarType::Double:
        case rtl::VarType::Date:
            return n.d != 0;
        default:
            break;
        }
        v = ToVariant(n);
    } else {
        v = Value();
    }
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
    double d = 0;
    // the decoded record's value, without the conversions of other forms
    if (const TFieldValue *slot = Slot(); slot && NumberOf(*slot, d))
        return d;
    TFieldValue local;
    Variant v;
    if (const TFieldValue *read = Native(local)) {
        if (NumberOf(*read, d))
            return d;
        v = ToVariant(*read);
    } else {
        v = Value();
    }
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
    // AsDateTimeValue gives 0 for null, but 0 is also a real TDateTime day, 30 December 1899. Null
    // is therefore sorted out first and returned as an invalid QDateTime.
    if (IsNull())
        return QDateTime();
    return rtl::TDateTimeToQDateTime(AsDateTimeValue());
}

void TField::SetAsDateTime(const QDateTime &v)
{
    // A wall-clock time that is no valid local time (a daylight-saving gap) is still a value.
    SetValue(v.date().isValid() ? Variant(v) : Variant::Null());
}

// Text values are returned as UTF-8, the same encoding Coerce uses when it stores text in a binary
// field.
QByteArray TField::AsBytes() const
{
    const Variant v = ReadValue();
    if (v.isEmpty())
        return QByteArray();
    if (v.isString())
        return v.toString().toUtf8();
    return v.toBytes();
}

// A display format set on the field wins over the currency form, and the plain number text is left
// for fields with neither.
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

// The text for editing: a handler receives false here and true from DisplayText, which lets it
// give different texts for the two. The const_cast is needed because the handler takes a non-const
// field.
QString TField::Text() const
{
    QString t = AsString();
    if (OnGetText)
        OnGetText(const_cast<TField *>(this), t, false);
    return t;
}

// A handler replaces the write altogether, so it has to set the value itself.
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
    const Variant v = ReadValue();
    // Display formats apply to float types that hold a value. A null float takes the AsString path
    // and yields an empty text instead of a formatted zero.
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
    // A negative width means none was set, so 0 is a valid choice. Otherwise the width comes from
    // the type, and string and byte fields use their declared size.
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
    // Leaving early when nothing changes spares the dataset a layout event.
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

// Compares names without regard to case and returns the first match in list order, or nullptr. Use
// FieldByName where a missing field is an error; it raises one and so does not return null.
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

// Looks for the object itself, not for a field of the same name; -1 when it is not in this list.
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
    // The lookup ignores case, so adding Name after NAME is refused. This keeps IndexOf and Find
    // unambiguous for definitions made through Add.
    if (IndexOf(name) >= 0)
        DatabaseError(QString::fromLatin1(msg::DuplicateFieldName).arg(name));
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    // Numbers start at 1, so the third definition added gets 3.
    d.FieldNo = int(items_.size()) + 1;
    items_.push_back(d);
    return items_.back();
}

void TFieldDefs::Clear()
{
    items_.clear();
    // An emptied list no longer counts as read from the dataset.
    updated_ = false;
}

int TFieldDefs::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The pointer leads into the list and must not be kept across Clear or Assign.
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
    // Set after the call, so the mark holds even if the dataset clears the list while filling it,
    // and an exception keeps it from being set.
    updated_ = true;
}

void TFieldDefs::Assign(const TFieldDefs &other)
{
    // Copies the definitions alone; the link to the dataset and the updated mark stay as they
    // were.
    items_ = other.items_;
}

} // namespace db
