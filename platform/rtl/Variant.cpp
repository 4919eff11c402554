#include "platform/rtl/Variant.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextAppend.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace rtl {

namespace {

// Whether a wall-clock time exists in the local zone. Asking costs a time-zone look-up (the
// C library checks the zone file on every call), and an import asks for every value: the
// answers are kept per zone setting.
bool localTimeExists(const QDate &date, const QTime &time)
{
    struct Cache {
        bool set = false;
        bool hasZone = false;
        std::string zone;
        std::unordered_map<qint64, bool> known;
    };
    thread_local Cache cache;
    const char *tz = std::getenv("TZ");
    if (!cache.set || cache.hasZone != (tz != nullptr) || (tz && cache.zone != tz)) {
        cache.set = true;
        cache.hasZone = tz != nullptr;
        cache.zone = tz ? tz : "";
        cache.known.clear();
    }
    const qint64 key = date.toJulianDay() * 86400000 + time.msecsSinceStartOfDay();
    if (const auto it = cache.known.find(key); it != cache.known.end())
        return it->second;
    if (cache.known.size() > 200000)
        cache.known.clear();
    const bool exists = QDateTime(date, time).isValid();
    cache.known.emplace(key, exists);
    return exists;
}

const QDate kEpoch(1899, 12, 30);

bool parseDouble(const QString &text, double &out)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    out = t.toDouble(&ok);
    if (!ok) {
        QString c = t;
        c.replace(QLatin1Char(','), QLatin1Char('.'));
        out = c.toDouble(&ok);
    }
    return ok && std::isfinite(out);
}

} // namespace

double QDateTimeToTDateTime(const QDateTime &dt)
{
    // A wall-clock time in the hour a daylight-saving change skips is not a valid local time,
    // but its date and time are what was stored.
    return DateTimePartsToTDateTime(dt.date(), dt.time());
}

double DateTimePartsToTDateTime(const QDate &date, const QTime &time)
{
    if (!date.isValid())
        return 0;
    const qint64 days = kEpoch.daysTo(date);
    const double frac = time.msecsSinceStartOfDay() / 86400000.0;
    // Days before the epoch count negative with a positive time part, as TDateTime does.
    return days >= 0 ? days + frac : days - frac;
}

void TDateTimeToParts(double v, QDate &date, QTime &time)
{
    double whole = std::trunc(v);
    double frac = std::fabs(v - whole);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += v >= 0 ? 1 : -1;
    }
    date = kEpoch.addDays(qint64(whole));
    time = QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime TDateTimeToQDateTime(double v)
{
    QDate d;
    QTime t;
    TDateTimeToParts(v, d, t);
    return QDateTime(d, t);
}

namespace {

void putDigits(char16_t *&out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

} // namespace

QString DateText(const QDate &d)
{
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return d.toString(QStringLiteral("dd-MM-yyyy"));
    QString s(10, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(s.data());
    int y, m, day;
    d.getDate(&y, &m, &day);
    putDigits(p, day, 2);
    *p++ = u'-';
    putDigits(p, m, 2);
    *p++ = u'-';
    putDigits(p, y, 4);
    return s;
}

void AppendDateText(QString &out, const QDate &d)
{
    if (!d.isValid() || d.year() < 1 || d.year() > 9999) {
        out += DateText(d);
        return;
    }
    char16_t text[10];
    char16_t *p = text;
    int y, m, day;
    d.getDate(&y, &m, &day);
    putDigits(p, day, 2);
    *p++ = u'-';
    putDigits(p, m, 2);
    *p++ = u'-';
    putDigits(p, y, 4);
    out.append(reinterpret_cast<const QChar *>(text), 10);
}

namespace {

int digitsAt(QByteArrayView b, qsizetype at, int count)
{
    int v = 0;
    for (int k = 0; k < count; ++k) {
        const char c = b[at + k];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

bool ParseIsoDateTime(QByteArrayView b, QDate &date, QTime &time)
{
    const qsizetype n = b.size();
    if ((n != 10 && n != 16 && n != 19 && n != 23) || b[4] != '-' || b[7] != '-')
        return false;
    const int y = digitsAt(b, 0, 4), mo = digitsAt(b, 5, 2), d = digitsAt(b, 8, 2);
    if (y < 0 || mo < 0 || d < 0 || !QDate::isValid(y, mo, d))
        return false;
    int h = 0, mi = 0, s = 0, ms = 0;
    if (n > 10) {
        if (b[13] != ':' || (b[10] != ' ' && !(b[10] == 'T' && n == 19)))
            return false;
        h = digitsAt(b, 11, 2);
        mi = digitsAt(b, 14, 2);
        if (n >= 19) {
            if (b[16] != ':')
                return false;
            s = digitsAt(b, 17, 2);
        }
        if (n == 23) {
            if (b[19] != '.')
                return false;
            ms = digitsAt(b, 20, 3);
        }
        if (h < 0 || mi < 0 || s < 0 || ms < 0 || !QTime::isValid(h, mi, s, ms))
            return false;
    }
    date = QDate(y, mo, d);
    time = QTime(h, mi, s, ms);
    return true;
}

bool ParseIsoTime(QByteArrayView b, QTime &time)
{
    if (b.size() != 8 || b[2] != ':' || b[5] != ':')
        return false;
    const int h = digitsAt(b, 0, 2), m = digitsAt(b, 3, 2), s = digitsAt(b, 6, 2);
    if (h < 0 || m < 0 || s < 0 || !QTime::isValid(h, m, s))
        return false;
    time = QTime(h, m, s);
    return true;
}

QString TimeText(const QTime &t)
{
    if (!t.isValid())
        return QString();
    QString s(8, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(s.data());
    putDigits(p, t.hour(), 2);
    *p++ = u':';
    putDigits(p, t.minute(), 2);
    *p++ = u':';
    putDigits(p, t.second(), 2);
    return s;
}

Variant::Variant(const QDateTime &v) : type_(VarType::Date), d_(QDateTimeToTDateTime(v)) {}
Variant::Variant(const QDate &v) : type_(VarType::Date), d_(double(kEpoch.daysTo(v))) {}

Variant Variant::Null()
{
    Variant v;
    v.type_ = VarType::Null;
    return v;
}

Variant Variant::Currency(double val)
{
    Variant v;
    v.type_ = VarType::Currency;
    v.d_ = std::round(val * 10000.0) / 10000.0;
    return v;
}

Variant Variant::DateTime(double val)
{
    Variant v;
    v.type_ = VarType::Date;
    v.d_ = val;
    return v;
}

bool Variant::isNumeric() const
{
    return type_ == VarType::Integer || type_ == VarType::Int64 || type_ == VarType::Double ||
           type_ == VarType::Currency;
}

QString Variant::typeName(VarType t)
{
    switch (t) {
    case VarType::Unassigned: return QStringLiteral("Empty");
    case VarType::Null: return QStringLiteral("Null");
    case VarType::Integer: return QStringLiteral("Integer");
    case VarType::Int64: return QStringLiteral("Int64");
    case VarType::Double: return QStringLiteral("Double");
    case VarType::Currency: return QStringLiteral("Currency");
    case VarType::Bool: return QStringLiteral("Boolean");
    case VarType::String: return QStringLiteral("String");
    case VarType::Date: return QStringLiteral("Date");
    case VarType::Bytes: return QStringLiteral("Array of Byte");
    }
    return QString();
}

void Variant::castError(VarType to) const
{
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(typeName(type_), typeName(to)));
}

qint64 Variant::toInt64() const
{
    switch (type_) {
    case VarType::Unassigned: return 0;
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Bool: return type_ == VarType::Bool ? (i_ ? -1 : 0) : i_;
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date: {
        // Banker's rounding, as the class library rounds variants to integers.
        if (!std::isfinite(d_) || std::fabs(d_) > 9.2e18)
            castError(VarType::Int64);
        return qint64(std::nearbyint(d_));
    }
    case VarType::String: {
        bool ok = false;
        qint64 r = s_.trimmed().toLongLong(&ok);
        if (ok)
            return r;
        double d;
        if (parseDouble(s_, d) && std::fabs(d) < 9.2e18)
            return qint64(std::nearbyint(d));
        castError(VarType::Int64);
    }
    default: castError(VarType::Int64);
    }
}

int Variant::toInt() const
{
    if (type_ == VarType::Bool)
        return i_ ? -1 : 0;
    qint64 v = 0;
    try {
        v = toInt64();
    } catch (const EVariantError &) {
        castError(VarType::Integer);
    }
    if (v < INT32_MIN || v > INT32_MAX)
        castError(VarType::Integer);
    return int(v);
}

double Variant::toDouble() const
{
    switch (type_) {
    case VarType::Unassigned: return 0;
    case VarType::Integer:
    case VarType::Int64: return double(i_);
    case VarType::Bool: return i_ ? -1.0 : 0.0;
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date: return d_;
    case VarType::String: {
        double d;
        if (parseDouble(s_, d))
            return d;
        castError(VarType::Double);
    }
    default: castError(VarType::Double);
    }
}

bool Variant::toBool() const
{
    switch (type_) {
    case VarType::Unassigned: return false;
    case VarType::Bool:
    case VarType::Integer:
    case VarType::Int64: return i_ != 0;
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date: return d_ != 0;
    case VarType::String: {
        const QString t = s_.trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (parseDouble(t, d))
            return d != 0;
        castError(VarType::Bool);
    }
    default: castError(VarType::Bool);
    }
}

QString Variant::toString() const
{
    switch (type_) {
    case VarType::Unassigned: return QString();
    case VarType::Integer:
    case VarType::Int64: return QString::number(i_);
    case VarType::Bool: return i_ ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Double:
    case VarType::Currency: return FloatToStr(d_);
    case VarType::String: return s_;
    case VarType::Date: {
        QDate date;
        QTime time;
        TDateTimeToParts(d_, date, time);
        const double frac = d_ - std::trunc(d_);
        if (frac == 0)
            return DateText(date);
        if (std::trunc(d_) == 0)
            return TimeText(time);
        return DateText(date) + QLatin1Char(' ') + TimeText(time);
    }
    case VarType::Bytes: return QString::fromLatin1(b_);
    default: castError(VarType::String);
    }
}

double Variant::toDateTimeValue() const
{
    switch (type_) {
    case VarType::Unassigned: return 0;
    case VarType::Date:
    case VarType::Double:
    case VarType::Currency: return d_;
    case VarType::Integer:
    case VarType::Int64: return double(i_);
    case VarType::String: {
        const QString t = s_.trimmed();
        // The ISO forms the formats below read as "yyyy-MM-dd" and "yyyy-MM-dd HH:mm:ss" (or
        // with a T), read by hand: the parser costs much per value on an import. A local time
        // that does not exist goes the parser's way.
        if (t.size() == 10 || t.size() == 19) {
            char iso[19];
            bool ascii = true;
            for (qsizetype i = 0; i < t.size() && ascii; ++i) {
                ascii = t[i].unicode() < 0x80;
                iso[i] = char(t[i].unicode());
            }
            QDate date;
            QTime time;
            if (ascii && ParseIsoDateTime(QByteArrayView(iso, t.size()), date, time) &&
                localTimeExists(date, time))
                return DateTimePartsToTDateTime(date, time);
        }
        for (const char *fmt : {"dd-MM-yyyy HH:mm:ss", "dd-MM-yyyy", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss",
                                "yyyy-MM-dd", "dd.MM.yyyy", "dd/MM/yyyy"}) {
            QDateTime dt = QDateTime::fromString(t, QLatin1String(fmt));
            if (dt.isValid())
                return QDateTimeToTDateTime(dt);
        }
        QTime tm = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
        if (tm.isValid())
            return tm.msecsSinceStartOfDay() / 86400000.0;
        castError(VarType::Date);
    }
    default: castError(VarType::Date);
    }
}

QDateTime Variant::toDateTime() const { return TDateTimeToQDateTime(toDateTimeValue()); }

QByteArray Variant::toBytes() const
{
    switch (type_) {
    case VarType::Unassigned: return QByteArray();
    case VarType::Bytes: return b_;
    case VarType::String: return s_.toLatin1();
    default: castError(VarType::Bytes);
    }
}

bool Variant::operator==(const Variant &o) const
{
    if (type_ == VarType::Null || o.type_ == VarType::Null)
        return type_ == o.type_;
    if (type_ == VarType::Unassigned || o.type_ == VarType::Unassigned)
        return type_ == o.type_;
    if (type_ == VarType::String && o.type_ == VarType::String)
        return s_ == o.s_;
    if (type_ == VarType::Bytes || o.type_ == VarType::Bytes)
        return type_ == o.type_ && b_ == o.b_;
    try {
        if ((type_ == VarType::Integer || type_ == VarType::Int64 || type_ == VarType::Bool) &&
            (o.type_ == VarType::Integer || o.type_ == VarType::Int64 || o.type_ == VarType::Bool))
            return toInt64() == o.toInt64();
        if (type_ == VarType::String && o.type_ == VarType::Bool)
            return toBool() == o.toBool();
        if (o.type_ == VarType::String && type_ == VarType::Bool)
            return toBool() == o.toBool();
        return toDouble() == o.toDouble();
    } catch (const EVariantError &) {
        return false;
    }
}

QString VarToStr(const Variant &v)
{
    if (v.isEmpty())
        return QString();
    return v.toString();
}

} // namespace rtl
