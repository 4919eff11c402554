#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextAppend.h"

#include "platform/rtl/Exceptions.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>

namespace rtl
{

// ---------------------------------------------------------------- settings

FormatSettings FormatSettings::FromSystemLocale()
{
    QLocale loc = QLocale::system();
    FormatSettings fs;
    if (!loc.decimalPoint().isEmpty())
        fs.DecimalSeparator = loc.decimalPoint().at(0);
    QString group = loc.groupSeparator();
    fs.ThousandSeparator = group.isEmpty() ? QChar() : group.at(0);
    fs.ListSeparator = fs.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    QString cur = loc.currencySymbol();
    if (!cur.isEmpty())
        fs.CurrencyString = cur;
    return fs;
}

namespace
{
std::mutex gSettingsMutex;
FormatSettings *gSettings = nullptr;
std::atomic<quint64> gSettingsGeneration{1};
} // namespace

quint64 DefaultFormatSettingsGeneration()
{
    return gSettingsGeneration.load(std::memory_order_acquire);
}

const FormatSettings &DefaultFormatSettings()
{
    std::lock_guard lock(gSettingsMutex);
    if (!gSettings)
        gSettings = new FormatSettings(FormatSettings::FromSystemLocale());
    return *gSettings;
}

void SetDefaultFormatSettings(const FormatSettings &settings)
{
    std::lock_guard lock(gSettingsMutex);
    if (!gSettings)
        gSettings = new FormatSettings(settings);
    else
        *gSettings = settings;
    gSettingsGeneration.fetch_add(1, std::memory_order_release);
}

// ---------------------------------------------------------------- decimal digits

namespace
{

// Significant digits of a finite, non-zero value, without allocations.
struct DecimalDigits {
    char digits[20];
    int count = 0;
    int exponent = 0;
};

void decimalDigits(double value, int precision, int decimals, DecimalDigits &out)
{
    precision = std::clamp(precision, 1, 18);
    // 18 significant digits of the binary value, correctly rounded (as printf's %.17e).
    char buf[64];
    const auto written =
        std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 17);
    *written.ptr = 0;
    char *digits = out.digits;
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 17);
    int n = 18;
    int exponent = std::atoi(std::strchr(buf, 'e') + 1) + 1;

    const long long wanted = std::min<long long>(precision, (long long)exponent + decimals);
    if (wanted < 0) {
        out.count = 0;
        return;
    }
    if (wanted < 18) {
        const bool up = digits[wanted] >= '5';
        n = int(wanted);
        if (up) {
            int i = n - 1;
            while (i >= 0 && digits[i] == '9') {
                digits[i] = '0';
                --i;
            }
            if (i >= 0) {
                digits[i] = char(digits[i] + 1);
            } else {
                // all nines: one more digit in front, the rest are zeros
                digits[0] = '1';
                std::fill(digits + 1, digits + std::max(1, n), '0');
                ++exponent;
                n = std::max(1, n);
            }
        }
    }
    while (n > 0 && digits[n - 1] == '0')
        --n;
    out.count = n;
    out.exponent = exponent;
}

} // namespace

FloatRec FloatToDecimal(double value, int precision, int decimals)
{
    FloatRec r;
    if (std::isnan(value)) {
        r.Nan = true;
        return r;
    }
    if (std::isinf(value)) {
        r.Infinite = true;
        r.Negative = value < 0;
        return r;
    }
    if (value == 0)
        return r;
    DecimalDigits d;
    decimalDigits(value, precision, decimals, d);
    if (d.count == 0)
        return FloatRec();
    r.Negative = value < 0;
    r.Digits = QByteArray(d.digits, d.count);
    r.Exponent = d.exponent;
    return r;
}

namespace
{

QString specialText(const FloatRec &r)
{
    if (r.Nan)
        return QStringLiteral("NAN");
    return r.Negative ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString exponentText(int exp, int minDigits, bool plusSign)
{
    QString s;
    if (exp < 0)
        s += QLatin1Char('-');
    else if (plusSign)
        s += QLatin1Char('+');
    QString n = QString::number(std::abs(exp));
    if (n.size() < minDigits)
        n = QString(minDigits - n.size(), QLatin1Char('0')) + n;
    return s + n;
}

// Integer digits of r with thousand separators when sep is set; "0" for none.
QString integerPart(const FloatRec &r, QChar sep)
{
    QString ip;
    for (int i = 0; i < r.Exponent; ++i)
        ip += QLatin1Char(i < r.Digits.size() ? r.Digits[i] : '0');
    if (ip.isEmpty())
        ip = QStringLiteral("0");
    if (!sep.isNull()) {
        QString g;
        for (int i = 0; i < ip.size(); ++i) {
            if (i > 0 && (ip.size() - i) % 3 == 0)
                g += sep;
            g += ip[i];
        }
        ip = g;
    }
    return ip;
}

QString fractionPart(const FloatRec &r, int digits)
{
    QString f;
    for (int i = 0; i < digits; ++i) {
        int k = r.Exponent + i;
        f += QLatin1Char(k >= 0 && k < r.Digits.size() ? r.Digits[k] : '0');
    }
    return f;
}

QString fixedText(const FloatRec &r, int digits, const FormatSettings &fs, bool thousands)
{
    QString s = integerPart(r, thousands ? fs.ThousandSeparator : QChar());
    if (digits > 0)
        s += fs.DecimalSeparator + fractionPart(r, digits);
    return s;
}

QString exponentFormText(const FloatRec &r, int precision, int digits, const FormatSettings &fs)
{
    QString s;
    s += QLatin1Char(r.Digits.isEmpty() ? '0' : r.Digits[0]);
    if (precision > 1) {
        s += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i)
            s += QLatin1Char(i < r.Digits.size() ? r.Digits[i] : '0');
    }
    s += QLatin1Char('E') +
         exponentText(r.Digits.isEmpty() ? 0 : r.Exponent - 1, std::clamp(digits, 0, 4), true);
    return s;
}

QString currencyText(const QString &number, bool negative, const FormatSettings &fs)
{
    const QString &c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1:
            return number + c;
        case 2:
            return c + QLatin1Char(' ') + number;
        case 3:
            return number + QLatin1Char(' ') + c;
        default:
            return c + number;
        }
    }
    const QString n = number;
    switch (fs.NegCurrFormat) {
    case 1:
        return QLatin1Char('-') + c + n;
    case 2:
        return c + QLatin1Char('-') + n;
    case 3:
        return c + n + QLatin1Char('-');
    case 4:
        return QLatin1Char('(') + n + c + QLatin1Char(')');
    case 5:
        return QLatin1Char('-') + n + c;
    case 6:
        return n + QLatin1Char('-') + c;
    case 7:
        return n + c + QLatin1Char('-');
    case 8:
        return QLatin1Char('-') + n + QLatin1Char(' ') + c;
    case 9:
        return QLatin1Char('-') + c + QLatin1Char(' ') + n;
    case 10:
        return n + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11:
        return c + QLatin1Char(' ') + n + QLatin1Char('-');
    case 12:
        return c + QLatin1String(" -") + n;
    case 13:
        return n + QLatin1String("- ") + c;
    case 14:
        return QLatin1String("(") + c + QLatin1Char(' ') + n + QLatin1Char(')');
    case 15:
        return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
    default:
        return QLatin1Char('(') + c + n + QLatin1Char(')');
    }
}

} // namespace

namespace
{
// The general form of a finite value as a plain number (no exponent), written into out; its
// length, or 0 when the value needs another form.
int plainGeneralForm(double value, int precision, const FormatSettings &fs, char16_t (&out)[64])
{
    if (!std::isfinite(value))
        return 0;
    DecimalDigits d;
    decimalDigits(value, precision, 9999, d);
    if (d.count == 0) {
        out[0] = u'0';
        return 1;
    }
    if (d.exponent > precision || d.exponent < -3)
        return 0;
    int o = 0;
    if (value < 0)
        out[o++] = u'-';
    if (d.exponent <= 0)
        out[o++] = u'0';
    for (int i = 0; i < d.exponent; ++i)
        out[o++] = char16_t(i < d.count ? d.digits[i] : '0');
    if (d.count > std::max(d.exponent, 0)) {
        out[o++] = fs.DecimalSeparator.unicode();
        for (int i = 0, n = d.count - d.exponent; i < n; ++i) {
            const int k = d.exponent + i;
            out[o++] = char16_t(k >= 0 && k < d.count ? d.digits[k] : '0');
        }
    }
    return o;
}
} // namespace

QString FloatToStrF(double value, FloatFormat format, int precision, int digits, const FormatSettings &fs)
{
    precision = std::clamp(precision, 1, 18);
    switch (format) {
    case FloatFormat::General: {
        if (value == 0)
            return QStringLiteral("0");
        char16_t out[64];
        const int o = plainGeneralForm(value, precision, fs, out);
        if (o > 0)
            return QString(reinterpret_cast<const QChar *>(out), o);
        FloatRec r = FloatToDecimal(value, precision);
        if (r.Nan || r.Infinite)
            return specialText(r);
        if (r.Digits.isEmpty())
            return QStringLiteral("0");
        QString s = r.Negative ? QStringLiteral("-") : QString();
        if (r.Exponent > precision || r.Exponent < -3) {
            s += QLatin1Char(r.Digits[0]);
            if (r.Digits.size() > 1)
                s += fs.DecimalSeparator + QString::fromLatin1(r.Digits.mid(1));
            s += QLatin1Char('E') + exponentText(r.Exponent - 1, std::clamp(digits, 0, 4), false);
            return s;
        }
        s += integerPart(r, QChar());
        if (r.Digits.size() > std::max(r.Exponent, 0))
            s += fs.DecimalSeparator + fractionPart(r, int(r.Digits.size()) - r.Exponent);
        return s;
    }
    case FloatFormat::Exponent: {
        FloatRec r = FloatToDecimal(value, precision);
        if (r.Nan || r.Infinite)
            return specialText(r);
        return (r.Negative ? QStringLiteral("-") : QString()) + exponentFormText(r, precision, digits, fs);
    }
    case FloatFormat::Fixed:
    case FloatFormat::Number:
    case FloatFormat::Currency: {
        digits = std::clamp(digits, 0, 18);
        FloatRec r = FloatToDecimal(value, precision, digits);
        if (r.Nan || r.Infinite)
            return specialText(r);
        if (r.Exponent > precision) {
            FloatRec e = FloatToDecimal(value, precision);
            return (e.Negative ? QStringLiteral("-") : QString()) + exponentFormText(e, precision, 3, fs);
        }
        bool negative = r.Negative && !r.Digits.isEmpty();
        QString n = fixedText(r, digits, fs, format != FloatFormat::Fixed);
        if (format == FloatFormat::Currency)
            return currencyText(n, negative, fs);
        return negative ? QLatin1Char('-') + n : n;
    }
    }
    return QString();
}

QString FloatToStr(double value, const FormatSettings &fs)
{
    return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

void AppendFloatToStr(QString &out, double value, const FormatSettings &fs)
{
    char16_t text[64];
    const int n = value == 0 ? 0 : plainGeneralForm(value, 15, fs, text);
    if (n > 0)
        out.append(reinterpret_cast<const QChar *>(text), n);
    else
        out += FloatToStr(value, fs);
}

// ---------------------------------------------------------------- FormatFloat

namespace
{

struct PictureSection {
    QString text;
    int intPlaces = 0;  // digit placeholders before the decimal point
    int minInt = 0;     // of them from the first '0' on
    int fracPlaces = 0; // placeholders after the point
    int minFrac = 0;    // up to the last '0'
    bool thousands = false;
    bool scientific = false;
    int expDigits = 0;
};

// Splits a picture at ';' outside quotes.
QStringList pictureSections(const QString &format)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            out.append(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.append(cur);
    return out;
}

PictureSection analyse(const QString &text)
{
    PictureSection p;
    p.text = text;
    bool afterPoint = false;
    int firstZero = -1;
    int intCount = 0;
    int fracCount = 0;
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (afterPoint) {
                ++fracCount;
                if (c == QLatin1Char('0'))
                    p.minFrac = fracCount;
            } else {
                if (c == QLatin1Char('0') && firstZero < 0)
                    firstZero = intCount;
                ++intCount;
            }
        } else if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c == QLatin1Char(',')) {
            if (!afterPoint)
                p.thousands = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < text.size() &&
                   (text[i + 1] == QLatin1Char('+') || text[i + 1] == QLatin1Char('-'))) {
            p.scientific = true;
            int j = i + 2;
            while (j < text.size() && text[j] == QLatin1Char('0'))
                ++j;
            p.expDigits = j - (i + 2);
            break;
        }
    }
    p.intPlaces = intCount;
    p.fracPlaces = fracCount;
    p.minInt = firstZero < 0 ? 0 : intCount - firstZero;
    return p;
}

QString applyPicture(const PictureSection &p, const FloatRec &r, bool withMinus, const FormatSettings &fs)
{
    // Digits to place.
    QString intDigits;
    QString fracDigits;
    int exponent = 0;
    if (p.scientific) {
        int lead = std::max(p.intPlaces, 1);
        exponent = r.Digits.isEmpty() ? 0 : r.Exponent - lead;
        for (int i = 0; i < lead; ++i)
            intDigits += QLatin1Char(i < r.Digits.size() ? r.Digits[i] : '0');
        if (p.intPlaces == 0)
            intDigits.clear();
        for (int i = lead; i < r.Digits.size(); ++i)
            fracDigits += QLatin1Char(r.Digits[i]);
        if (p.intPlaces == 0 && !r.Digits.isEmpty()) {
            // ".00E+0": all digits go after the point.
            exponent = r.Exponent;
            fracDigits = QString::fromLatin1(r.Digits);
        }
    } else {
        for (int i = 0; i < r.Exponent; ++i)
            intDigits += QLatin1Char(i < r.Digits.size() ? r.Digits[i] : '0');
        for (int i = std::max(r.Exponent, 0); i < r.Digits.size(); ++i)
            fracDigits += QLatin1Char(r.Digits[i]);
        if (r.Exponent < 0)
            fracDigits = QString(-r.Exponent, QLatin1Char('0')) + fracDigits;
    }
    // Strip leading zeros of the integer part, then pad to the minimum.
    while (intDigits.startsWith(QLatin1Char('0')))
        intDigits.remove(0, 1);
    if (intDigits.size() < p.minInt)
        intDigits = QString(p.minInt - intDigits.size(), QLatin1Char('0')) + intDigits;
    if (fracDigits.size() > p.fracPlaces)
        fracDigits.truncate(p.fracPlaces);
    while (fracDigits.size() > p.minFrac && fracDigits.endsWith(QLatin1Char('0')))
        fracDigits.chop(1);
    if (fracDigits.size() < p.minFrac)
        fracDigits += QString(p.minFrac - fracDigits.size(), QLatin1Char('0'));

    QString out;
    if (withMinus)
        out += QLatin1Char('-');
    const QString &t = p.text;
    int intPlace = 0; // placeholders of the integer part met so far
    int fracPlace = 0;
    bool afterPoint = false;
    const int extra = int(intDigits.size()) - p.intPlaces; // digits beyond the placeholders
    auto emitIntDigit = [&](int digitIndex) {
        out += intDigits[digitIndex];
        int right = int(intDigits.size()) - 1 - digitIndex;
        if (p.thousands && right > 0 && right % 3 == 0 && !fs.ThousandSeparator.isNull())
            out += fs.ThousandSeparator;
    };
    for (int i = 0; i < t.size(); ++i) {
        QChar c = t[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < t.size() && t[j] != c)
                out += t[j++];
            i = j;
            continue;
        }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!afterPoint) {
                if (intPlace == 0)
                    for (int k = 0; k < extra; ++k)
                        emitIntDigit(k);
                int digitIndex = intPlace + extra;
                if (digitIndex >= 0 && digitIndex < intDigits.size())
                    emitIntDigit(digitIndex);
                ++intPlace;
            } else {
                if (fracPlace < fracDigits.size())
                    out += fracDigits[fracPlace];
                ++fracPlace;
            }
            continue;
        }
        if (c == QLatin1Char('.')) {
            if (!afterPoint) {
                if (p.intPlaces == 0 && !intDigits.isEmpty())
                    for (int k = 0; k < intDigits.size(); ++k)
                        emitIntDigit(k);
                afterPoint = true;
                if (!fracDigits.isEmpty())
                    out += fs.DecimalSeparator;
            }
            continue;
        }
        if (c == QLatin1Char(','))
            continue;
        if (p.scientific && (c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < t.size() &&
            (t[i + 1] == QLatin1Char('+') || t[i + 1] == QLatin1Char('-'))) {
            out += c;
            out += exponentText(exponent, p.expDigits, t[i + 1] == QLatin1Char('+'));
            i += 1 + p.expDigits;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

QString FormatFloat(const QString &format, double value, const FormatSettings &fs)
{
    if (format.isEmpty())
        return FloatToStr(value, fs);
    if (std::isnan(value) || std::isinf(value))
        return specialText(FloatToDecimal(value, 15));
    QStringList sections = pictureSections(format);
    while (sections.size() > 3)
        sections.removeLast();
    int index = 0;
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        index = 1;
    PictureSection p = analyse(sections[index]);
    auto digitsFor = [&](const PictureSection &s) {
        if (s.scientific)
            return FloatToDecimal(value, std::clamp(std::max(s.intPlaces, 1) + s.fracPlaces, 1, 18));
        return FloatToDecimal(value, 18, s.fracPlaces);
    };
    FloatRec r = digitsFor(p);
    if (!p.scientific && r.Exponent > 18)
        return FloatToStr(value, fs);
    if (r.Digits.isEmpty() && sections.size() >= 3 && !sections[2].isEmpty()) {
        p = analyse(sections[2]);
        r = digitsFor(p);
        index = 2;
    }
    bool withMinus = index == 0 && r.Negative && !r.Digits.isEmpty();
    return applyPicture(p, r, withMinus, fs);
}

// ---------------------------------------------------------------- Format

namespace
{

[[noreturn]] void formatError(const QString &format)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

} // namespace

QString FormatV(const QString &format, const QList<FormatArg> &args, const FormatSettings &fs)
{
    QString out;
    int argIndex = 0;
    const int n = int(format.size());
    auto nextArg = [&]() -> const FormatArg & {
        if (argIndex >= args.size())
            formatError(format);
        return args[argIndex++];
    };
    auto readNumber = [&](int &i, bool &has) {
        int v = 0;
        has = false;
        if (i < n && format[i] == QLatin1Char('*')) {
            const FormatArg &a = nextArg();
            if (a.kind() != FormatArg::Kind::Int && a.kind() != FormatArg::Kind::Int64)
                formatError(format);
            has = true;
            ++i;
            return int(a.intValue());
        }
        while (i < n && format[i].isDigit() && format[i].unicode() < 128) {
            v = v * 10 + (format[i].unicode() - '0');
            if (v > 100000)
                formatError(format);
            has = true;
            ++i;
        }
        return v;
    };
    for (int i = 0; i < n; ++i) {
        QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        ++i;
        if (i >= n)
            formatError(format);
        if (format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        bool has = false;
        int number = readNumber(i, has);
        if (has && i < n && format[i] == QLatin1Char(':')) {
            argIndex = number;
            ++i;
            has = false;
        }
        bool left = false;
        if (i < n && format[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        if (has) {
            width = number;
        } else {
            width = readNumber(i, has);
        }
        int precision = -1;
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            bool hp = false;
            precision = readNumber(i, hp);
            if (!hp)
                precision = 0;
        }
        if (i >= n)
            formatError(format);
        QChar type = format[i].toLower();
        const FormatArg &a = nextArg();
        bool isInt = a.kind() == FormatArg::Kind::Int || a.kind() == FormatArg::Kind::Int64;
        QString s;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            if (!isInt)
                formatError(format);
            qint64 v = a.intValue();
            bool neg = false;
            QString digits;
            if (type == QLatin1Char('u')) {
                quint64 u = a.kind() == FormatArg::Kind::Int ? quint64(quint32(qint32(v))) : quint64(v);
                digits = QString::number(u);
            } else {
                neg = v < 0;
                digits = QString::number(neg ? -quint64(v) : quint64(v));
            }
            if (precision > digits.size())
                digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
            s = neg ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'x': {
            if (!isInt)
                formatError(format);
            quint64 u = a.kind() == FormatArg::Kind::Int ? quint64(quint32(qint32(a.intValue())))
                                                         : quint64(a.intValue());
            s = QString::number(u, 16).toUpper();
            if (precision > s.size())
                s = QString(precision - s.size(), QLatin1Char('0')) + s;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            double v;
            if (a.kind() == FormatArg::Kind::Float)
                v = a.floatValue();
            else
                formatError(format);
            switch (type.unicode()) {
            case 'e':
                s = FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, fs);
                break;
            case 'f':
                s = FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, fs);
                break;
            case 'g':
                s = FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 3, fs);
                break;
            case 'n':
                s = FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, fs);
                break;
            default:
                s = FloatToStrF(v, ffCurrency, 18, precision < 0 ? fs.CurrencyDecimals : precision, fs);
                break;
            }
            break;
        }
        case 'p':
            if (a.kind() != FormatArg::Kind::Pointer)
                formatError(format);
            s = QString::number(quint64(a.intValue()), 16).toUpper();
            if (s.size() < 8)
                s = QString(8 - s.size(), QLatin1Char('0')) + s;
            break;
        case 's':
            if (a.kind() != FormatArg::Kind::String)
                formatError(format);
            s = a.stringValue();
            if (precision >= 0 && precision < s.size())
                s.truncate(precision);
            break;
        default:
            formatError(format);
        }
        if (s.size() < width)
            s = left ? s + QString(width - s.size(), QLatin1Char(' '))
                     : QString(width - s.size(), QLatin1Char(' ')) + s;
        out += s;
    }
    return out;
}

// ---------------------------------------------------------------- text to number

namespace
{

bool isBlankOrCtl(QChar c)
{
    return c.unicode() <= ' ';
}

// Reads [sign] digits [sep digits] [E [sign] digits] from s at i; returns the end position and
// leaves the number in value. ok is false when no number starts there.
int scanFloat(const QString &s, int i, QChar sep, double &value, bool &ok)
{
    const int n = int(s.size());
    QByteArray text;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        text += char(s[i++].unicode());
    int mantissaDigits = 0;
    while (i < n && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9')) {
        text += char(s[i++].unicode());
        ++mantissaDigits;
    }
    if (i < n && s[i] == sep) {
        int save = i;
        QByteArray frac = ".";
        ++i;
        int fd = 0;
        while (i < n && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9')) {
            frac += char(s[i++].unicode());
            ++fd;
        }
        if (mantissaDigits + fd == 0)
            i = save;
        else
            text += frac;
        mantissaDigits += fd;
    }
    if (mantissaDigits == 0) {
        ok = false;
        return i;
    }
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        int j = i + 1;
        QByteArray ex = "e";
        if (j < n && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            ex += char(s[j++].unicode());
        int ed = 0;
        while (j < n && s[j] >= QLatin1Char('0') && s[j] <= QLatin1Char('9')) {
            ex += char(s[j++].unicode());
            ++ed;
        }
        if (ed > 0) {
            text += ex;
            i = j;
        } else {
            i = j; // "1E" or "1E+" is no number
            ok = false;
            return i;
        }
    }
    value = std::strtod(text.constData(), nullptr);
    ok = std::isfinite(value);
    return i;
}

} // namespace

bool TryStrToFloat(const QString &s, double &value, const FormatSettings &fs)
{
    int i = 0;
    const int n = int(s.size());
    while (i < n && isBlankOrCtl(s[i]))
        ++i;
    bool ok = false;
    double v = 0;
    i = scanFloat(s, i, fs.DecimalSeparator, v, ok);
    if (!ok)
        return false;
    while (i < n && isBlankOrCtl(s[i]))
        ++i;
    if (i != n)
        return false;
    value = v;
    return true;
}

double StrToFloat(const QString &s, const FormatSettings &fs)
{
    double v = 0;
    if (!TryStrToFloat(s, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return v;
}

double StrToFloatDef(const QString &s, double defaultValue, const FormatSettings &fs)
{
    double v = 0;
    return TryStrToFloat(s, v, fs) ? v : defaultValue;
}

namespace
{

// Delphi's integer reading; code as for Val. limit is the largest magnitude allowed.
qint64 valInteger(const QString &s, int &code, bool wide)
{
    const int n = int(s.size());
    int i = 0;
    while (i < n && s[i] == QLatin1Char(' '))
        ++i;
    bool neg = false;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        neg = s[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n && s[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == QLatin1Char('0') &&
               (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i >= n) {
        code = i + 1;
        return 0;
    }
    const quint64 limit = wide ? quint64(INT64_MAX) + (neg ? 1 : 0) : quint64(INT32_MAX) + (neg ? 1 : 0);
    const quint64 hexLimit = wide ? UINT64_MAX : UINT32_MAX;
    quint64 v = 0;
    for (; i < n; ++i) {
        int d;
        char16_t c = s[i].unicode();
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else {
            code = i + 1;
            return 0;
        }
        quint64 base = hex ? 16 : 10;
        if (v > ((hex ? hexLimit : limit) - d) / base) {
            code = i + 1;
            return 0;
        }
        v = v * base + d;
    }
    code = 0;
    if (hex) {
        qint64 r = wide ? qint64(v) : qint64(qint32(quint32(v)));
        return neg ? -r : r;
    }
    return neg ? qint64(0 - v) : qint64(v);
}

} // namespace

void Val(const QString &s, double &value, int &code)
{
    const int n = int(s.size());
    int i = 0;
    while (i < n && s[i] == QLatin1Char(' '))
        ++i;
    bool ok = false;
    double v = 0;
    int end = scanFloat(s, i, QLatin1Char('.'), v, ok);
    if (!ok) {
        code = std::min(end, n) + 1;
        value = 0;
        return;
    }
    if (end != n) {
        code = end + 1;
        value = 0;
        return;
    }
    code = 0;
    value = v;
}

void Val(const QString &s, int &value, int &code)
{
    qint64 v = valInteger(s, code, false);
    value = code == 0 ? int(v) : 0;
}

void Val(const QString &s, qint64 &value, int &code)
{
    qint64 v = valInteger(s, code, true);
    value = code == 0 ? v : 0;
}

bool TryStrToInt(const QString &s, int &value)
{
    int code = 0;
    int v = 0;
    Val(s, v, code);
    if (code != 0)
        return false;
    value = v;
    return true;
}

int StrToInt(const QString &s)
{
    int v = 0;
    if (!TryStrToInt(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

int StrToIntDef(const QString &s, int defaultValue)
{
    int v = 0;
    return TryStrToInt(s, v) ? v : defaultValue;
}

bool TryStrToInt64(const QString &s, qint64 &value)
{
    int code = 0;
    qint64 v = 0;
    Val(s, v, code);
    if (code != 0)
        return false;
    value = v;
    return true;
}

qint64 StrToInt64(const QString &s)
{
    qint64 v = 0;
    if (!TryStrToInt64(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

qint64 StrToInt64Def(const QString &s, qint64 defaultValue)
{
    qint64 v = 0;
    return TryStrToInt64(s, v) ? v : defaultValue;
}

QString IntToStr(qint64 value)
{
    return QString::number(value);
}

QString IntToHex(qint64 value, int digits)
{
    QString s = QString::number(quint64(value), 16).toUpper();
    if (s.size() < digits)
        s = QString(digits - s.size(), QLatin1Char('0')) + s;
    return s;
}

// ---------------------------------------------------------------- strings

QString Trim(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlankOrCtl(s[b]))
        ++b;
    while (e > b && isBlankOrCtl(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString TrimLeft(const QString &s)
{
    qsizetype b = 0;
    while (b < s.size() && isBlankOrCtl(s[b]))
        ++b;
    return s.mid(b);
}

QString TrimRight(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && isBlankOrCtl(s[e - 1]))
        --e;
    return s.left(e);
}

QString UpperCase(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return r;
}

QString LowerCase(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return r;
}

QString AnsiUpperCase(const QString &s)
{
    return QLocale::system().toUpper(s);
}

QString AnsiLowerCase(const QString &s)
{
    return QLocale::system().toLower(s);
}

int CompareText(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return int(x) - int(y);
    }
    return int(a.size() - b.size());
}

bool SameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}

bool SameStr(const QString &a, const QString &b)
{
    return a == b;
}

int AnsiCompareText(const QString &a, const QString &b)
{
    int r = QString::localeAwareCompare(a.toLower(), b.toLower());
    return r != 0 ? r : QString::compare(a, b, Qt::CaseInsensitive);
}

bool AnsiSameText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

int Pos(const QString &sub, const QString &s, int offset)
{
    if (sub.isEmpty() || offset < 1 || offset > s.size())
        return 0;
    return int(s.indexOf(sub, offset - 1)) + 1;
}

QString Copy(const QString &s, int index, int count)
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QString();
    qint64 avail = s.size() - (index - 1);
    return s.mid(index - 1, qsizetype(std::min<qint64>(count, avail)));
}

void Delete(QString &s, int index, int count)
{
    if (index < 1 || index > s.size() || count <= 0)
        return;
    qint64 avail = s.size() - (index - 1);
    s.remove(index - 1, qsizetype(std::min<qint64>(count, avail)));
}

void Insert(const QString &sub, QString &s, int index)
{
    if (index < 1)
        index = 1;
    if (index > s.size() + 1)
        index = int(s.size()) + 1;
    s.insert(index - 1, sub);
}

int Length(const QString &s)
{
    return int(s.size());
}

QString StringOfChar(QChar c, int count)
{
    return count > 0 ? QString(count, c) : QString();
}

QString StringReplace(const QString &s, const QString &oldPattern, const QString &newPattern, int flags)
{
    if (oldPattern.isEmpty())
        return s;
    Qt::CaseSensitivity cs = (flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (flags & rfReplaceAll) {
        QString r = s;
        return r.replace(oldPattern, newPattern, cs);
    }
    qsizetype p = s.indexOf(oldPattern, 0, cs);
    if (p < 0)
        return s;
    QString r = s;
    r.replace(p, oldPattern.size(), newPattern);
    return r;
}

QString AnsiQuotedStr(const QString &s, QChar quote)
{
    QString r = quote;
    for (QChar c : s) {
        r += c;
        if (c == quote)
            r += quote;
    }
    return r + quote;
}

QString QuotedStr(const QString &s)
{
    return AnsiQuotedStr(s, QLatin1Char('\''));
}

QString AnsiDequotedStr(const QString &s, QChar quote)
{
    if (s.isEmpty() || s.front() != quote)
        return s;
    // The quoted part ends at the first quote that is not doubled; text after it is dropped.
    QString r;
    qsizetype i = 1;
    bool closed = false;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                r += quote;
                i += 2;
                continue;
            }
            closed = true;
            break;
        }
        r += s[i++];
    }
    if (s.size() == 1)
        return QString();
    if (!closed)
        return s; // no closing quote: not a quoted text
    if (i + 1 < s.size() && r.isEmpty())
        return s; // "" followed by more text
    return r;
}

QString IncludeTrailingPathDelimiter(const QString &s)
{
    return s.endsWith(QLatin1Char('/')) ? s : s + QLatin1Char('/');
}

QString ExcludeTrailingPathDelimiter(const QString &s)
{
    // The root keeps its only delimiter.
    if (s.endsWith(QLatin1Char('/')) && s.size() > 1)
        return s.left(s.size() - 1);
    return s;
}

QString ExtractFileName(const QString &fileName)
{
    return fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFilePath(const QString &fileName)
{
    return fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileDir(const QString &fileName)
{
    qsizetype p = fileName.lastIndexOf(QLatin1Char('/'));
    if (p < 0)
        return QString();
    if (p == 0)
        return QStringLiteral("/");
    return fileName.left(p);
}

QString ExtractFileExt(const QString &fileName)
{
    qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? fileName.mid(dot) : QString();
}

QString ChangeFileExt(const QString &fileName, const QString &extension)
{
    qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? fileName.left(dot) : fileName) + extension;
}

} // namespace rtl
