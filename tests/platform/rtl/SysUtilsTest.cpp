#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

using namespace rtl;

namespace
{

FormatSettings point()
{
    return FormatSettings();
}

FormatSettings comma()
{
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    return fs;
}

} // namespace

TEST(SysUtils, FloatToStrGeneral)
{
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {100, "100"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {1e100, "1E100"},
        // rounding that carries into a new first digit, and the edges of the plain form
        {9.9999999999999999, "10"},
        {-999999999999999.9, "-1E15"},
        {999999999999999.0, "999999999999999"},
        {0.00099999999999999999, "0.001"},
        {0.000123456789012345678, "0.000123456789012346"},
        {-0.0001, "-0.0001"},
        {999999999.99, "999999999.99"},
        {-99999999.99, "-99999999.99"},
        {9999999999.0, "9999999999"},
        {0.5e-3, "0.0005"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToStr(c.value, point()), c.text) << c.value;
    EXPECT_EQ(FloatToStr(-1234.5, comma()), "-1234,5");
    EXPECT_EQ(FloatToStr(NAN, point()), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY, point()), "-INF");
}

// The 18 significant digits every number text starts from are those of printf's %.17e, for the
// widest values of dBase number fields, the limits of doubles and a spread of random values.
TEST(SysUtils, DecimalDigitsAreThoseOfPrintf)
{
    std::vector<double> values = {9999999999.0, -999999999.0, 999999999.99, -99999999.99, 0.005, 0.015,
                                   1e20 - 1, 99999999999999999999.0, 123456789012345678.0, 0.1, 2.5,
                                   DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_MAX, 5e-324, 1.7976931348623157e308};
    std::mt19937_64 random(13);
    for (int i = 0; i < 20000; ++i) {
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d))
            values.push_back(d);
        values.push_back(double(qint64(random() % 2000000000000) - 1000000000000) / 100);
    }
    for (const double v : values) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17e", std::fabs(v));
        QByteArray digits = QByteArray(buf, 1) + QByteArray(buf + 2, 17);
        while (digits.endsWith('0'))
            digits.chop(1);
        const FloatRec r = FloatToDecimal(v, 18, 9999);
        ASSERT_EQ(r.Digits, digits) << buf;
        ASSERT_EQ(r.Exponent, std::atoi(std::strchr(buf, 'e') + 1) + 1) << buf;
        ASSERT_EQ(r.Negative, v < 0) << buf;
    }
}

TEST(SysUtils, FloatToStrFRoundsHalfAwayFromZero)
{
    struct Case {
        double value;
        FloatFormat format;
        int precision;
        int digits;
        const char *text;
    };
    const Case cases[] = {
        {0.125, ffFixed, 15, 2, "0.13"},
        {-0.125, ffFixed, 15, 2, "-0.13"},
        {2.5, ffFixed, 15, 0, "3"},
        {-2.5, ffFixed, 15, 0, "-3"},
        {0.5, ffFixed, 15, 0, "1"},
        {12.25, ffFixed, 15, 1, "12.3"},
        {1.005, ffFixed, 15, 2, "1.00"}, // the double is just below 1.005
        {2.675, ffFixed, 15, 2, "2.67"},
        {9.995, ffFixed, 15, 2, "9.99"},
        {99.5, ffFixed, 15, 0, "100"},
        {-0.001, ffFixed, 15, 2, "0.00"},
        {3, ffFixed, 15, 2, "3.00"},
        {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
        {-1234.5, ffNumber, 15, 2, "-1,234.50"},
        {999.999, ffNumber, 15, 2, "1,000.00"},
        {12, ffNumber, 15, 0, "12"},
        {1234.5, ffExponent, 4, 2, "1.235E+03"},
        {-0.00012345, ffExponent, 3, 0, "-1.23E-4"},
        {0, ffExponent, 3, 2, "0.00E+00"},
        {1234.5678, ffGeneral, 6, 0, "1234.57"},
        {1234567, ffGeneral, 4, 0, "1.235E6"},
        {1234567, ffGeneral, 4, 2, "1.235E06"},
        {1e20, ffFixed, 15, 2, "1.00000000000000E+020"},
        {1234.5, ffCurrency, 15, 2, "$1,234.50"},
        {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, point()), c.text)
            << c.value << " format " << int(c.format) << " digits " << c.digits;
    EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, comma()), "1.234.567,89");
    EXPECT_EQ(FloatToStrF(0.125, ffFixed, 15, 2, comma()), "0,13");
}

TEST(SysUtils, FormatFloatPictures)
{
    struct Case {
        const char *format;
        double value;
        const char *text;
    };
    const Case cases[] = {
        {"0.00", 0.125, "0.13"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", -1234, "-1,234"},
        {"#,##0", 999.5, "1,000"},
        {"#.##", 0.5, ".5"},
        {"0.##", 1, "1"},
        {"0.##", 1.234, "1.23"},
        {"0.0#", 1.2, "1.2"},
        {"000", 7, "007"},
        {"#", 0, ""},
        {"0", 123456, "123456"},
        {"0.00;(0.00);zero", -1.5, "(1.50)"},
        {"0.00;(0.00);zero", 0, "zero"},
        {"0.00;(0.00);zero", 0.001, "zero"},
        {"0.00;;zero", -1.5, "-1.50"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.0E-0", 0.000123, "1.2E-4"},
        {"0.0E-0", 1230, "1.2E3"},
        {"00.0E+0", 1234.5, "12.3E+2"},
        {"\"Total: \"0.0", 5, "Total: 5.0"},
        {"0.0' m'", 2.25, "2.3 m"},
        {"", 1.5, "1.5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.value, point()), c.text) << c.format << " " << c.value;
    EXPECT_EQ(FormatFloat("#,##0.00", -1234.5, comma()), "-1.234,50");
}

TEST(SysUtils, FormatSpecifiers)
{
    FormatSettings fs = point();
    EXPECT_EQ(Format(fs, "%d", 42), "42");
    EXPECT_EQ(Format(fs, "%5d|%-5d|", 42, 42), "   42|42   |");
    EXPECT_EQ(Format(fs, "%.4d", -7), "-0007");
    EXPECT_EQ(Format(fs, "%x %.4X", 255, 255), "FF 00FF");
    EXPECT_EQ(Format(fs, "%x", -1), "FFFFFFFF");
    EXPECT_EQ(Format(fs, "%u", -1), "4294967295");
    EXPECT_EQ(Format(fs, "%d", 10000000000LL), "10000000000");
    EXPECT_EQ(Format(fs, "%s and %s", "a", QString("b")), "a and b");
    EXPECT_EQ(Format(fs, "%1:s %0:s %s", "a", "b"), "b a b");
    EXPECT_EQ(Format(fs, "%.1s|%5s|%-3s|", "abc", "ab", "x"), "a|   ab|x  |");
    EXPECT_EQ(Format(fs, "%*d", 5, 3), "    3");
    EXPECT_EQ(Format(fs, "%.2f", 0.125), "0.13");
    EXPECT_EQ(Format(fs, "%8.2f", -2.5), "   -2.50");
    EXPECT_EQ(Format(fs, "%f", 1.0), "1.00");
    EXPECT_EQ(Format(fs, "%.0f", 2.5), "3");
    EXPECT_EQ(Format(fs, "%n", 1234.5), "1,234.50");
    EXPECT_EQ(Format(fs, "%e", 1.5), "1.50000000000000E+000");
    EXPECT_EQ(Format(fs, "%.3e", -1234.5), "-1.23E+003");
    EXPECT_EQ(Format(fs, "%g", 0.5), "0.5");
    EXPECT_EQ(Format(fs, "%m", 12.5), "$12.50");
    EXPECT_EQ(Format(fs, "100%%"), "100%");
    EXPECT_EQ(Format(comma(), "%.1f", 12.25), "12,3");
    EXPECT_THROW(Format(fs, "%d", "x"), EConvertError);
    EXPECT_THROW(Format(fs, "%f", 1), EConvertError);
    EXPECT_THROW(Format(fs, "%d"), EConvertError);
    EXPECT_THROW(Format(fs, "%q", 1), EConvertError);
    EXPECT_THROW(Format(fs, "50%"), EConvertError);
}

TEST(SysUtils, TextToNumbers)
{
    EXPECT_DOUBLE_EQ(StrToFloat(" 2.5 ", point()), 2.5);
    EXPECT_DOUBLE_EQ(StrToFloat("-1,5", comma()), -1.5);
    EXPECT_DOUBLE_EQ(StrToFloat("1e3", point()), 1000);
    EXPECT_DOUBLE_EQ(StrToFloat(".5", point()), 0.5);
    EXPECT_THROW(StrToFloat("1.5", comma()), EConvertError);
    EXPECT_THROW(StrToFloat("", point()), EConvertError);
    EXPECT_THROW(StrToFloat("1e", point()), EConvertError);
    EXPECT_THROW(StrToFloat("1,000.5", point()), EConvertError);
    EXPECT_THROW(StrToFloat("1e999", point()), EConvertError);
    double v = 7;
    EXPECT_FALSE(TryStrToFloat("abc", v, point()));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(StrToFloatDef("x", 3, point()), 3);

    EXPECT_EQ(StrToInt(" -12"), -12);
    EXPECT_EQ(StrToInt("$ff"), 255);
    EXPECT_EQ(StrToInt("0x10"), 16);
    EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
    EXPECT_THROW(StrToInt("2147483648"), EConvertError);
    EXPECT_THROW(StrToInt("12 "), EConvertError);
    EXPECT_EQ(StrToIntDef("", 4), 4);
    EXPECT_EQ(StrToInt64("9000000000"), 9000000000LL);
    EXPECT_EQ(IntToStr(-5), "-5");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
}

TEST(SysUtils, ValReportsTheErrorPosition)
{
    struct IntCase {
        const char *text;
        int value;
        int code;
    };
    const IntCase ints[] = {
        {"12", 12, 0}, {" 12", 12, 0}, {"12a", 0, 3},  {"12 ", 0, 3},
        {"", 0, 1},    {"-", 0, 2},    {"$1F", 31, 0}, {"2147483648", 0, 10},
    };
    for (const IntCase &c : ints) {
        int v = -1, code = -1;
        Val(c.text, v, code);
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    struct RealCase {
        const char *text;
        double value;
        int code;
    };
    const RealCase reals[] = {
        {"1.5", 1.5, 0}, {"-2.5e2", -250, 0}, {"1,5", 0, 2}, {"abc", 0, 1}, {"1.5x", 0, 4}, {"", 0, 1},
    };
    for (const RealCase &c : reals) {
        double v = -1;
        int code = -1;
        Val(c.text, v, code);
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST(SysUtils, OneBasedPositions)
{
    EXPECT_EQ(Pos("c", "abc"), 3);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
    EXPECT_EQ(Pos("a", "banana", 3), 4);
    EXPECT_EQ(Pos("a", "banana", 7), 0);
    EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
    EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
    EXPECT_EQ(Copy("abc", 3, 10), "c");
    EXPECT_EQ(Copy("abc", 4, 1), "");
    EXPECT_EQ(Copy("abc", 2, -1), "");
    EXPECT_EQ(Copy("abc", 2), "bc");
    QString s = "abcdef";
    Delete(s, 2, 3);
    EXPECT_EQ(s, "aef");
    Delete(s, 0, 1);
    EXPECT_EQ(s, "aef");
    Delete(s, 3, 99);
    EXPECT_EQ(s, "ae");
    Delete(s, 3, 1);
    EXPECT_EQ(s, "ae");
    Insert("X", s, 1);
    EXPECT_EQ(s, "Xae");
    Insert("Y", s, 10);
    EXPECT_EQ(s, "XaeY");
    Insert("Z", s, 0);
    EXPECT_EQ(s, "ZXaeY");
}

TEST(SysUtils, CaseAndTrim)
{
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \x01"), "  a");
    EXPECT_EQ(UpperCase(QString::fromUtf8("æble")), QString::fromUtf8("æBLE"));
    EXPECT_EQ(AnsiUpperCase(QString::fromUtf8("æble")), QString::fromUtf8("ÆBLE"));
    EXPECT_EQ(LowerCase("ABC"), "abc");
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(CompareText("Abc", "aBC"), 0);
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
    EXPECT_TRUE(SameText("Table", "TABLE"));
    EXPECT_FALSE(SameText(QString::fromUtf8("Æ"), QString::fromUtf8("æ")));
    EXPECT_TRUE(AnsiSameText(QString::fromUtf8("Æ"), QString::fromUtf8("æ")));
    EXPECT_LT(CompareStr("B", "a"), 0);
    EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-c");
    EXPECT_EQ(StringReplace("axbxc", "x", "-", 0), "a-bxc");
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    const struct {
        const char *in, *out;
    } dequoted[] = {
        {"\"a\"\"b\"", "a\"b"}, {"plain", "plain"},       {"\"open", "\"open"}, {"\"a\" // note", "a"},
        {"\"\"", ""},           {"\"\"tail", "\"\"tail"}, {"\"", ""},           {"", ""},
        {"x\"y\"", "x\"y\""},
    };
    for (const auto &c : dequoted)
        EXPECT_EQ(AnsiDequotedStr(c.in, '"'), c.out) << c.in;
}

TEST(SysUtils, FileNameParts)
{
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
    EXPECT_EQ(ExtractFileName("/a/b.txt"), "b.txt");
    EXPECT_EQ(ExtractFilePath("/a/b.txt"), "/a/");
    EXPECT_EQ(ExtractFileDir("/a/b.txt"), "/a");
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("x.tar.gz"), ".gz");
    EXPECT_EQ(ChangeFileExt("/a/b.dbf", ".mdx"), "/a/b.mdx");
    EXPECT_EQ(ChangeFileExt("/a.b/c", ".x"), "/a.b/c.x");
}
