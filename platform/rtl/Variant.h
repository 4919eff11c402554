// A value of the class library's variant kind: Unassigned, Null or one typed value, with the
// conversions the class library applies between them. Fields, parameters, Locate and FindKey
// pass values as Variants.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include "platform/rtl/Exceptions.h"

#include <vector>

namespace rtl {

// Raised when a variant cannot be converted to the asked type.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

enum class VarType { Unassigned, Null, Integer, Int64, Double, Currency, Bool, String, Date, Bytes };

class Variant {
public:
    Variant() = default; // Unassigned
    Variant(int v) : type_(VarType::Integer), i_(v) {}
    Variant(qint64 v) : type_(VarType::Int64), i_(v) {}
    Variant(double v) : type_(VarType::Double), d_(v) {}
    Variant(bool v) : type_(VarType::Bool), i_(v ? 1 : 0) {}
    Variant(const QString &v) : type_(VarType::String), s_(v) {}
    Variant(QString &&v) : type_(VarType::String), s_(std::move(v)) {}
    Variant(const char *v) : type_(VarType::String), s_(QString::fromUtf8(v)) {}
    Variant(const QByteArray &v) : type_(VarType::Bytes), b_(v) {}
    Variant(const QDateTime &v);
    Variant(const QDate &v);

    static Variant Null();
    // A currency (or BCD) value, kept as a double like the class library's Currency.
    static Variant Currency(double v);
    // A date/time as the class library's TDateTime number (days since 1899-12-30).
    static Variant DateTime(double v);

    // Makes this a String whose text is written in place next: the storage of a string it holds
    // is kept for that (where no other value shares it, it is written over without a new one).
    QString &textToWrite()
    {
        if (type_ != VarType::String)
            s_.clear();
        type_ = VarType::String;
        i_ = 0;
        d_ = 0;
        if (!b_.isNull())
            b_ = QByteArray();
        return s_;
    }

    VarType type() const { return type_; }
    bool isNull() const { return type_ == VarType::Null; }
    bool isUnassigned() const { return type_ == VarType::Unassigned; }
    // Null or Unassigned: no value.
    bool isEmpty() const { return type_ == VarType::Null || type_ == VarType::Unassigned; }
    bool isNumeric() const;
    bool isString() const { return type_ == VarType::String; }

    // Conversions as the class library makes them; they raise EVariantError for Null and for
    // values that cannot be converted (Unassigned converts to 0, '' and False).
    int toInt() const;
    qint64 toInt64() const;
    double toDouble() const;
    bool toBool() const;
    QString toString() const;
    double toDateTimeValue() const;
    QDateTime toDateTime() const;
    QByteArray toBytes() const;

    // The name of the type as the class library's error texts spell it ("String", "Null" ...).
    static QString typeName(VarType t);

    // Variant equality as the class library compares: Null equals only Null; numbers by value;
    // a string and a number by converting the string.
    bool operator==(const Variant &o) const;
    bool operator!=(const Variant &o) const { return !(*this == o); }

private:
    [[noreturn]] void castError(VarType to) const;

    VarType type_ = VarType::Unassigned;
    qint64 i_ = 0;
    double d_ = 0;
    QString s_;
    QByteArray b_;
};

// The text of a variant, '' for Null and Unassigned (the class library's VarToStr).
QString VarToStr(const Variant &v);
// Null and Unassigned tests.
inline bool VarIsNull(const Variant &v) { return v.isEmpty(); }

// A value list such as `array of const` or a variant array of key values.
using VariantList = std::vector<Variant>;

// TDateTime numbers and Qt date/time values.
double QDateTimeToTDateTime(const QDateTime &dt);
// The same from a date and a time of day, without building a local date-time.
double DateTimePartsToTDateTime(const QDate &date, const QTime &time);
QDateTime TDateTimeToQDateTime(double v);
// The date and the time of day of a TDateTime number as they are written, without going through
// the local time zone (a stored value is a wall-clock time, also in a daylight-saving gap).
void TDateTimeToParts(double v, QDate &date, QTime &time);
// The texts of dates and times in variants and fields: "dd-MM-yyyy", "HH:mm:ss".
QString DateText(const QDate &d);
QString TimeText(const QTime &t);
// Dates and times in the ISO forms the SQL engines store, read by hand: "yyyy-MM-dd", alone or
// followed by " HH:mm", " HH:mm:ss", "THH:mm:ss" or " HH:mm:ss.zzz" (time 00:00 when alone).
// False for any other text or an impossible date or time.
bool ParseIsoDateTime(QByteArrayView text, QDate &date, QTime &time);
// "HH:mm:ss" exactly.
bool ParseIsoTime(QByteArrayView text, QTime &time);

} // namespace rtl
