// Delphi-style string and number helpers for code whose results depend on their exact rules:
// 1-based positions, Format, the float-to-text conversions with rounding half away from zero,
// StrToFloat and Val.
#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <cstdint>

namespace rtl
{

// Separators and currency layout used by the number conversions.
struct FormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar ListSeparator = QLatin1Char(',');
    QString CurrencyString = QStringLiteral("$");
    int CurrencyFormat = 0; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int NegCurrFormat = 0;  // the 16 Windows layouts, 0 "($1)"
    int CurrencyDecimals = 2;

    // Separators and currency of the user's locale.
    static FormatSettings FromSystemLocale();
    // A plain '.' / ',' setting, independent of the locale (for files).
    static FormatSettings Invariant() { return FormatSettings(); }
};

// The process-wide settings: from the user's locale unless the program overrides them
// (a setting of its ini file) through SetDefaultFormatSettings.
const FormatSettings &DefaultFormatSettings();
void SetDefaultFormatSettings(const FormatSettings &settings);
// A number that changes with every SetDefaultFormatSettings, read without the settings' lock:
// a caller that keeps a setting it read knows when to read it again.
quint64 DefaultFormatSettingsGeneration();

// One argument of Format.
class FormatArg
{
public:
    enum class Kind { Int, Int64, Float, String, Pointer };
    FormatArg(int v) : kind_(Kind::Int), i_(v) {}
    FormatArg(unsigned v) : kind_(Kind::Int64), i_(qint64(v)) {}
    FormatArg(long v) : kind_(Kind::Int64), i_(v) {}
    FormatArg(long long v) : kind_(Kind::Int64), i_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::Int64), i_(qint64(v)) {}
    FormatArg(unsigned long long v) : kind_(Kind::Int64), i_(qint64(v)) {}
    FormatArg(double v) : kind_(Kind::Float), f_(v) {}
    FormatArg(float v) : kind_(Kind::Float), f_(v) {}
    FormatArg(const QString &v) : kind_(Kind::String), s_(v) {}
    FormatArg(const char *v) : kind_(Kind::String), s_(QString::fromUtf8(v)) {}
    FormatArg(QChar v) : kind_(Kind::String), s_(v) {}
    FormatArg(const void *v) : kind_(Kind::Pointer), i_(qint64(reinterpret_cast<quintptr>(v))) {}
    Kind kind() const { return kind_; }
    qint64 intValue() const { return i_; }
    double floatValue() const { return f_; }
    const QString &stringValue() const { return s_; }

private:
    Kind kind_;
    qint64 i_ = 0;
    double f_ = 0;
    QString s_;
};

// Delphi's Format: "%" [index ":"] ["-"] [width] ["." precision] type, with the types
// d u x e f g n m p s (either case) and "%%"; index, width and precision may be "*".
// A specifier that does not fit its argument raises EConvertError.
QString FormatV(const QString &format, const QList<FormatArg> &args, const FormatSettings &fs);
template <typename... Args> QString Format(const QString &format, const Args &...args)
{
    return FormatV(format, QList<FormatArg>{FormatArg(args)...}, DefaultFormatSettings());
}
template <typename... Args>
QString Format(const FormatSettings &fs, const QString &format, const Args &...args)
{
    return FormatV(format, QList<FormatArg>{FormatArg(args)...}, fs);
}

enum class FloatFormat { General, Exponent, Fixed, Number, Currency };
constexpr FloatFormat ffGeneral = FloatFormat::General;
constexpr FloatFormat ffExponent = FloatFormat::Exponent;
constexpr FloatFormat ffFixed = FloatFormat::Fixed;
constexpr FloatFormat ffNumber = FloatFormat::Number;
constexpr FloatFormat ffCurrency = FloatFormat::Currency;

// The decimal digits of a value as the conversions see them: value = 0.Digits * 10^Exponent.
// The value is first taken to 18 significant digits, then rounded half away from zero to at
// most precision significant digits and decimals places after the point. Zero has no digits.
struct FloatRec {
    bool Negative = false;
    int Exponent = 0;
    QByteArray Digits; // '1'..'9' first, no trailing zeros; empty for zero
    bool Nan = false;
    bool Infinite = false;
};
FloatRec FloatToDecimal(double value, int precision, int decimals = 9999);

// FloatToStrF (value, ffGeneral, 15, 0).
QString FloatToStr(double value, const FormatSettings &fs = DefaultFormatSettings());
QString FloatToStrF(double value, FloatFormat format, int precision, int digits,
                    const FormatSettings &fs = DefaultFormatSettings());
// Picture formats: '0' '#' '.' ',' "E+" "E-" "e+" "e-", quoted literals, up to three sections
// (positive;negative;zero).
QString FormatFloat(const QString &format, double value, const FormatSettings &fs = DefaultFormatSettings());

// Text to number with the settings' decimal separator; blanks around the number are allowed.
double StrToFloat(const QString &s, const FormatSettings &fs = DefaultFormatSettings());
bool TryStrToFloat(const QString &s, double &value, const FormatSettings &fs = DefaultFormatSettings());
double StrToFloatDef(const QString &s, double defaultValue,
                     const FormatSettings &fs = DefaultFormatSettings());

// Integers: leading blanks, a sign, decimal digits or hex after '$' or "0x".
int StrToInt(const QString &s);
int StrToIntDef(const QString &s, int defaultValue);
bool TryStrToInt(const QString &s, int &value);
qint64 StrToInt64(const QString &s);
qint64 StrToInt64Def(const QString &s, qint64 defaultValue);
bool TryStrToInt64(const QString &s, qint64 &value);
QString IntToStr(qint64 value);
QString IntToHex(qint64 value, int digits);

// Delphi's Val: code 0 when the whole text is a number, else the 1-based position of the first
// character that is not. Reals use '.' whatever the locale.
void Val(const QString &s, double &value, int &code);
void Val(const QString &s, int &value, int &code);
void Val(const QString &s, qint64 &value, int &code);

// Trimming removes characters of code 32 and below.
QString Trim(const QString &s);
QString TrimLeft(const QString &s);
QString TrimRight(const QString &s);
// ASCII letters only.
QString UpperCase(const QString &s);
QString LowerCase(const QString &s);
// Every letter, by the rules of the user's locale.
QString AnsiUpperCase(const QString &s);
QString AnsiLowerCase(const QString &s);
// Ordinal comparisons; CompareText folds only a to z. Results <0, 0, >0.
int CompareText(const QString &a, const QString &b);
bool SameText(const QString &a, const QString &b);
int CompareStr(const QString &a, const QString &b);
bool SameStr(const QString &a, const QString &b);
// Without regard to case for every letter, in the user's order.
int AnsiCompareText(const QString &a, const QString &b);
bool AnsiSameText(const QString &a, const QString &b);

// 1-based positions, as the algorithms count.
// Position of sub in s from offset on (1-based), 0 when not found or sub is empty.
int Pos(const QString &sub, const QString &s, int offset = 1);
// count characters from index (1-based); out-of-range parts are clipped.
QString Copy(const QString &s, int index, int count = INT32_MAX);
// Removes count characters from index; nothing when index is outside 1..Length.
void Delete(QString &s, int index, int count);
// Inserts sub before index (clamped to 1..Length+1).
void Insert(const QString &sub, QString &s, int index);
int Length(const QString &s);
QString StringOfChar(QChar c, int count);

enum ReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
QString StringReplace(const QString &s, const QString &oldPattern, const QString &newPattern, int flags);
QString QuotedStr(const QString &s); // 'it''s'
QString AnsiQuotedStr(const QString &s, QChar quote);
// The text inside the quotes at the start of s (doubled ones inside become one; text after the
// closing quote is dropped); s unchanged when it does not start with a quote or has no closing one.
QString AnsiDequotedStr(const QString &s, QChar quote);

// File names with '/' as the delimiter.
QString IncludeTrailingPathDelimiter(const QString &s);
QString ExcludeTrailingPathDelimiter(const QString &s);
QString ExtractFileName(const QString &fileName);
QString ExtractFilePath(const QString &fileName); // with the trailing '/'
QString ExtractFileDir(const QString &fileName);  // without it
QString ExtractFileExt(const QString &fileName);  // with the dot
QString ChangeFileExt(const QString &fileName, const QString &extension);

} // namespace rtl
