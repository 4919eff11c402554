/*
 * Checks how rtl::Variant converts between numbers, booleans, texts and dates, how it compares
 * values, and how the ISO date and time readers take or refuse a text. For date texts
 * parsedByFormats is the yardstick: the Variant must give the same number, or raise where it gives
 * NaN. The tests that go through several zones set TZ for the whole process, call tzset after each
 * change and restore the old state at the end.
 */
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

using rtl::Variant;
using rtl::VarType;

TEST(VariantConversions, AsTheClassLibraryConverts)
{
    EXPECT_TRUE(Variant().isUnassigned());
    EXPECT_TRUE(Variant::Null().isNull());
    EXPECT_EQ(Variant(QStringLiteral(" 12 ")).toInt(), 12);
    // Both ties are needed: cutting off would also give 2 for 2.5, and rounding halves up would
    // also give 4 for 3.5.
    EXPECT_EQ(Variant(2.5).toInt(), 2); // banker's rounding
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    EXPECT_EQ(Variant(true).toInt(), -1); // True is -1
    EXPECT_EQ(Variant(1.5).toString(), QStringLiteral("1.5"));
    EXPECT_EQ(Variant(1e20).toString(), QStringLiteral("1E20"));
    EXPECT_EQ(Variant(false).toString(), QStringLiteral("False"));
    EXPECT_TRUE(Variant(QStringLiteral("true")).toBool());
    EXPECT_FALSE(Variant(QStringLiteral("0")).toBool());
    // Currency keeps four decimals, so 1.23456 is rounded to 1.2346.
    EXPECT_EQ(Variant::Currency(1.23456).toDouble(), 1.2346);
    // Dates are day numbers with the time as a fraction: 1899-12-31 is day 1, and the .5 in the
    // next check is noon.
    EXPECT_EQ(Variant(QDate(1899, 12, 31)).toDateTimeValue(), 1.0);
    EXPECT_EQ(Variant::DateTime(45000.5).toDateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    EXPECT_EQ(rtl::VarToStr(Variant::Null()), QString());
}

TEST(VariantConversions, FailuresRaise)
{
    // Caught by hand because the message is checked too; EXPECT_THROW looks only at the type.
    try {
        Variant::Null().toInt();
        FAIL();
    } catch (const rtl::EVariantError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
    }
    EXPECT_THROW(Variant(QStringLiteral("abc")).toDouble(), rtl::EVariantError);
    EXPECT_THROW(Variant(QStringLiteral("maybe")).toBool(), rtl::EVariantError);
}

TEST(VariantConversions, Equality)
{
    // Values of different types are compared by what they hold, while Null equals Null but not 0.
    EXPECT_EQ(Variant(1), Variant(1.0));
    EXPECT_EQ(Variant(QStringLiteral("5")), Variant(5));
    EXPECT_NE(Variant::Null(), Variant(0));
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_NE(Variant(QStringLiteral("a")), Variant(QStringLiteral("A")));
    // A text that is no number is simply unequal to one; the comparison does not raise.
    EXPECT_NE(Variant(QStringLiteral("x")), Variant(1));
}

// The ISO forms the SQL engines store are read by hand; anything else is left to the caller.
TEST(VariantConversions, IsoDateTimeTexts)
{
    struct Case {
        const char *text;
        bool ok;
        QDate date;
        QTime time;
    };
    // The seconds may be missing after a space but not after a "T", and a fraction needs its three
    // digits: ".999" is read, ".5" is refused.
    const Case cases[] = {
        {"2021-03-28", true, QDate(2021, 3, 28), QTime(0, 0)},
        {"2021-03-28 02:30", true, QDate(2021, 3, 28), QTime(2, 30)},
        {"2021-03-28 02:30:15", true, QDate(2021, 3, 28), QTime(2, 30, 15)},
        {"2021-03-28T02:30:15", true, QDate(2021, 3, 28), QTime(2, 30, 15)},
        {"2020-02-29 23:59:59.999", true, QDate(2020, 2, 29), QTime(23, 59, 59, 999)},
        {"2021-02-29", false, {}, {}},
        {"2021-03-28 24:00:00", false, {}, {}},
        {"2021-03-28T02:30", false, {}, {}},
        {"2021-3-28", false, {}, {}},
        {"28-03-2021", false, {}, {}},
        {"2021-03-28 02:30:15.5", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const Case &c : cases) {
        QDate d;
        QTime t;
        EXPECT_EQ(rtl::ParseIsoDateTime(QByteArrayView(c.text), d, t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d, c.date) << c.text;
            EXPECT_EQ(t, c.time) << c.text;
        }
    }
    QTime t;
    EXPECT_TRUE(rtl::ParseIsoTime("07:05:09", t));
    EXPECT_EQ(t, QTime(7, 5, 9));
    EXPECT_FALSE(rtl::ParseIsoTime("7:05:09", t));
    EXPECT_FALSE(rtl::ParseIsoTime("07:60:00", t));
}

namespace
{
// A text's date and time as the parser of the listed formats reads it (the class library's
// StrToDateTime forms); NaN when none reads it.
double parsedByFormats(const QString &text)
{
    const QString t = text.trimmed();
    for (const char *fmt : {"dd-MM-yyyy HH:mm:ss", "dd-MM-yyyy", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss",
                            "yyyy-MM-dd", "dd.MM.yyyy", "dd/MM/yyyy"}) {
        // This builds a local time, so the result can depend on TZ: a time that the zone skips may
        // be invalid, and then the next format is tried.
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(fmt));
        if (dt.isValid())
            return rtl::QDateTimeToTDateTime(dt);
    }
    // A text with only a time becomes a fraction of a day: 06:00:00 is 21600000 of 86400000 ms, or
    // 0.25.
    const QTime tm = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
    return tm.isValid() ? tm.msecsSinceStartOfDay() / 86400000.0 : std::nan("");
}
} // namespace

// The answer whether a local time exists is kept per zone: a change of zone between two reads
// of the same text gives the new zone's answer.
TEST(VariantConversions, DateTextsFollowAChangeOfZone)
{
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    // Zones come back after another one was in use, so an answer kept from the earlier zone would
    // show. Midnight of 2018-11-04 is skipped in Sao Paulo and 02:30 on 2021-03-28 in Copenhagen,
    // but neither in UTC.
    for (const char *zone : {"America/Sao_Paulo", "UTC", "America/Sao_Paulo", "Europe/Copenhagen", "UTC"}) {
        qputenv("TZ", zone);
        tzset();
        for (const char *text : {"2018-11-04", "2018-11-04 00:30:00", "2021-03-28 02:30:00", "2021-03-28"}) {
            SCOPED_TRACE(std::string(zone) + " " + text);
            const QString t = QString::fromUtf8(text);
            const double expected = parsedByFormats(t);
            if (std::isnan(expected))
                EXPECT_THROW(Variant(t).toDateTimeValue(), rtl::EVariantError);
            else
                EXPECT_EQ(Variant(t).toDateTimeValue(), expected);
        }
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

// Date texts in ISO form are read by hand on imports; they give what the format parser gives,
// on and around daylight-saving changes too, and refuse what it refuses.
TEST(VariantConversions, DateTextsReadByHandAsTheParserReadsThem)
{
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo", "UTC"}) {
        qputenv("TZ", zone);
        tzset();
        // "2021-03-28 02:30" and the text with ".250" are forms ParseIsoDateTime reads but none of
        // the listed formats does, so the Variant must refuse them. The last text starts with a
        // digit outside ASCII, which a reader working on bytes could misread.
        for (const char *text :
             {"2021-03-28", "2021-03-28 02:30:00", "2021-03-28T02:30:00", "2021-10-31 02:30:00", "2018-11-04",
              "2018-11-04 00:30:00", " 1950-01-02 ", "0001-01-01", "9999-12-31 23:59:59", "2021-02-29",
              "2021-03-28 24:00:00", "2021-03-28 02:30", "2021-03-28 02:30:00.250", "1899-12-29 06:00:00",
              "28-03-2021", "28-03-2021 02:30:00", "\u0661950-01-02"}) {
            SCOPED_TRACE(std::string(zone) + " " + text);
            const QString t = QString::fromUtf8(text);
            const double expected = parsedByFormats(t);
            if (std::isnan(expected)) {
                EXPECT_THROW(Variant(t).toDateTimeValue(), rtl::EVariantError);
            } else {
                EXPECT_EQ(Variant(t).toDateTimeValue(), expected);
            }
        }
    }
    // Unset again if it was unset before, because an empty TZ is not the same as none.
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}
