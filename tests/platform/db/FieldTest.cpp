/*
 * Checks how dataset fields convert, limit and show their values, how field and index definitions
 * are looked up, and how SQL parameters are parsed. The field tests describe a MemDataSet with
 * AddField and AddRow before Open, because opening turns the descriptions into fields and reads
 * the stored rows. They then call Edit, set values and read them straight back from the record
 * being edited, so a Post is not needed to see a conversion. The last test changes TZ for the
 * whole process and has to put it back.
 */
#include "MemDataSet.h"
#include "platform/db/Params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using namespace db;

// Pins the numeric values as well as the names, so reordering the types or inserting one shows up
// here even though all code using the names still compiles.
TEST(FieldTypes, ClassLibraryOrder)
{
    EXPECT_EQ(int(ftString), 1);
    EXPECT_EQ(int(ftBoolean), 5);
    EXPECT_EQ(int(ftAutoInc), 14);
    EXPECT_EQ(int(ftMemo), 16);
    EXPECT_EQ(int(ftWideString), 24);
    EXPECT_EQ(int(ftLargeint), 25);
    EXPECT_EQ(int(ftGuid), 35);
    EXPECT_EQ(int(ftFMTBcd), 37);
    EXPECT_EQ(FieldTypeName(ftDBaseOle), QStringLiteral("ftDBaseOle"));
}

TEST(FieldConversions, TypedValuesAndText)
{
    MemDataSet ds;
    ds.AddField(QStringLiteral("S"), ftString, 4);
    ds.AddField(QStringLiteral("I"), ftInteger);
    ds.AddField(QStringLiteral("F"), ftFloat);
    ds.AddField(QStringLiteral("B"), ftBoolean);
    ds.AddField(QStringLiteral("D"), ftDate);
    // One value for each field, in the order of the AddField calls: GetRecord hands the vector
    // over as it stands.
    ds.AddRow({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    ds.Open();
    TField *s = ds.FieldByName(QStringLiteral("S")), *i = ds.FieldByName(QStringLiteral("I")),
           *f = ds.FieldByName(QStringLiteral("F")), *b = ds.FieldByName(QStringLiteral("B")),
           *d = ds.FieldByName(QStringLiteral("D"));
    // Null reads as the neutral value of each type.
    EXPECT_EQ(s->AsString(), QString());
    EXPECT_EQ(i->AsInteger(), 0);
    EXPECT_EQ(f->AsFloat(), 0.0);
    EXPECT_FALSE(b->AsBoolean());
    EXPECT_TRUE(d->IsNull());

    ds.Edit();
    s->SetAsString(QStringLiteral("abcdef")); // cut to the size
    EXPECT_EQ(s->AsString(), QStringLiteral("abcd"));
    // Spaces around a number are dropped on the way in, and the text read back is made from the
    // stored number, so it has none.
    i->SetAsString(QStringLiteral(" 42 "));
    EXPECT_EQ(i->AsInteger(), 42);
    EXPECT_EQ(i->AsString(), QStringLiteral("42"));
    // A comma is taken as the decimal separator too, but the value is written back with a point:
    // "2,5" becomes 2.5 and reads "2.5".
    f->SetAsString(QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(f->AsFloat(), 2.5);
    EXPECT_EQ(f->AsString(), QStringLiteral("2.5"));
    // The comma asks for thousands groups and ".00" for two fixed decimals, so 1234.5 shows as
    // 1,234.50.
    f->SetDisplayFormat(QStringLiteral("#,##0.00"));
    f->SetAsFloat(1234.5);
    EXPECT_EQ(f->DisplayText(), QStringLiteral("1,234.50"));
    b->SetAsString(QStringLiteral("t"));
    EXPECT_TRUE(b->AsBoolean());
    EXPECT_EQ(b->AsString(), QStringLiteral("True"));
    EXPECT_THROW(b->SetAsString(QStringLiteral("maybe")), EDatabaseError);
    d->SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 0)));
    EXPECT_EQ(d->AsDateTime().date(), QDate(2024, 2, 29));
    EXPECT_EQ(d->AsDateTime().time(), QTime(0, 0)); // a date field keeps no time
    // An empty text clears a number field to null; it neither raises nor stores 0.
    i->SetAsString(QString());
    EXPECT_TRUE(i->IsNull());
    ds.Post();

    // The handler changes the text in place and serves both readers: DisplayText calls it with
    // display true, Text with false. The field is null here, so t starts empty and only the
    // display form gains the "<".
    i->OnGetText = [](TField *, QString &t, bool display) { t = display ? QStringLiteral("<") + t : t; };
    EXPECT_EQ(i->DisplayText(), QStringLiteral("<"));
    EXPECT_EQ(i->Text(), QString());

    // A string field is as wide as its size. Other widths fit the longest text of the type: 11 for
    // "-2147483648", 5 for "False", 10 for a date such as 29-02-2024.
    struct W {
        TField *f;
        int width;
    } widths[] = {{s, 4}, {i, 11}, {f, 10}, {b, 5}, {d, 10}};
    for (const W &w : widths)
        EXPECT_EQ(w.f->DisplayWidth(), w.width) << w.f->FieldName().toStdString();
    // Index counts from 0 and FieldNo from 1, so the fifth field added has FieldNo 5.
    EXPECT_EQ(s->Index(), 0);
    EXPECT_EQ(d->FieldNo(), 5);
    EXPECT_EQ(d->DisplayLabel(), QStringLiteral("D"));
}

// Number texts read into number fields give what the general text reader gives, for the plain
// forms an import feeds in bulk and for every other form.
TEST(FieldConversions, NumberTextsReadAsTheGeneralReaderReadsThem)
{
    MemDataSet ds;
    ds.AddField(QStringLiteral("I"), ftInteger);
    ds.AddField(QStringLiteral("L"), ftLargeint);
    ds.AddField(QStringLiteral("F"), ftFloat);
    ds.AddRow({Variant::Null(), Variant::Null(), Variant::Null()});
    ds.Open();
    TField *i = ds.FieldByName(QStringLiteral("I")), *l = ds.FieldByName(QStringLiteral("L")),
           *f = ds.FieldByName(QStringLiteral("F"));
    ds.Edit();
    // The long forms test rounding and range: 1e-310 is smaller than the smallest normal double,
    // and 9007199254740993 is 2^53 + 1, which no double holds, so it must round to
    // 9007199254740992.
    const char *floats[] = {"0",      "-0",     "1.5",   "0.1",     "-123.456", "1e5",  "2.5E-3", "1.",
                            ".5",     "+7.25",  " 3.5 ", "2,5",     "1e-310",   "0.30000000000000004",
                            "123456789012345678901234567890", "9007199254740993"};
    for (const char *t : floats) {
        const QString text = QString::fromLatin1(t);
        QString general = text.trimmed();
        bool ok = false;
        // The expected value comes from Qt's own reader. The comma is replaced only after a first
        // failure, so "2,5" fails, becomes "2.5" and is read again.
        double want = general.toDouble(&ok);
        if (!ok)
            want = general.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        ASSERT_TRUE(ok) << t;
        f->SetAsString(text);
        // Compared exactly, not with EXPECT_DOUBLE_EQ, which would let a difference in the last
        // bits pass.
        EXPECT_EQ(f->AsFloat(), want) << t;
        // 0.0 and -0.0 compare equal, so the sign of "-0" needs a check of its own.
        EXPECT_EQ(std::signbit(f->AsFloat()), std::signbit(want)) << t;
    }
    // "1e400" is well formed but beyond the largest double, about 1.8e308; it has to raise instead
    // of storing infinity.
    for (const char *t : {"1e400", "1..2", "-", "e5", "1-2", "abc"})
        EXPECT_THROW(f->SetAsString(QString::fromLatin1(t)), EDatabaseError) << t;

    const struct {
        const char *text;
        qint64 value;
    } ints[] = {{"0", 0}, {"-17", -17}, {"+42", 42}, {" 8 ", 8}, {"2147483647", 2147483647}};
    for (const auto &c : ints) {
        i->SetAsString(QString::fromLatin1(c.text));
        EXPECT_EQ(i->AsInteger(), c.value) << c.text;
    }
    // The lowest 64-bit value is the hard one: its digits without the sign are one more than the
    // highest qint64, so reading them as a positive number and negating it would overflow.
    l->SetAsString(QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(l->AsLargeInt(), std::numeric_limits<qint64>::min());
    // Whole-number fields refuse a fraction or an exponent, even in "1e3", whose value is whole.
    for (const char *t : {"1.5", "1e3", "99999999999999999999", "--1", "x"}) {
        EXPECT_THROW(i->SetAsString(QString::fromLatin1(t)), EDatabaseError) << t;
        EXPECT_THROW(l->SetAsString(QString::fromLatin1(t)), EDatabaseError) << t;
    }
}

// Some values are picked because cutting off the high bits would give a harmless-looking number:
// 4294967297 is 2^32 + 1 and would become 1 in 32 bits, 65537 is 2^16 + 1 and would become 1 in 16
// bits. Others lie just inside and just outside the limits.
TEST(FieldConversions, WholeNumbersBeyondTheFieldsRangeAreRefusedNotWrapped)
{
    MemDataSet ds;
    ds.AddField(QStringLiteral("I"), ftInteger);
    ds.AddField(QStringLiteral("S"), ftSmallint);
    ds.AddField(QStringLiteral("L"), ftLargeint);
    ds.AddRow({Variant(7), Variant(7), Variant(7)});
    ds.Open();
    ds.Edit();
    // The message quotes the text as it was given, spaces included, although the number is read
    // without them.
    const struct {
        const char *field;
        Variant value;
        const char *error; // nullptr: taken as it is
    } cases[] = {
        {"I", Variant(QStringLiteral("2147483647")), nullptr},
        {"I", Variant(QStringLiteral("-2147483648")), nullptr},
        {"I", Variant(QStringLiteral("2147483648")), "'2147483648' is not a valid integer value"},
        {"I", Variant(QStringLiteral("-2147483649")), "'-2147483649' is not a valid integer value"},
        {"I", Variant(QStringLiteral("99999999999")), "'99999999999' is not a valid integer value"},
        {"I", Variant(QStringLiteral("4294967297")), "'4294967297' is not a valid integer value"},
        {"I", Variant(QStringLiteral(" 4294967297 ")), "' 4294967297 ' is not a valid integer value"},
        {"I", Variant(qint64(4294967297LL)), "'4294967297' is not a valid integer value"},
        {"S", Variant(QStringLiteral("32767")), nullptr},
        {"S", Variant(QStringLiteral("-32768")), nullptr},
        {"S", Variant(QStringLiteral("32768")), "'32768' is not a valid integer value"},
        {"S", Variant(QStringLiteral("65537")), "'65537' is not a valid integer value"},
        {"L", Variant(QStringLiteral("99999999999")), nullptr},
    };
    for (const auto &c : cases) {
        TField *f = ds.FieldByName(QString::fromLatin1(c.field));
        SCOPED_TRACE(std::string(c.field) + " " + rtl::VarToStr(c.value).toStdString());
        // A known value goes in before each case. 5 is not among the values tried, so finding it
        // in the handler below shows that the refused value changed nothing.
        f->SetValue(Variant(5));
        try {
            f->SetValue(c.value);
            if (c.error)
                ADD_FAILURE() << "taken as " << f->AsLargeInt();
            else
                EXPECT_EQ(f->AsLargeInt(), rtl::VarToStr(c.value).trimmed().toLongLong());
        } catch (const EDatabaseError &e) {
            // A case that should be taken but raises ends here too; "(none)" matches no real
            // message, so it fails and shows what was raised.
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.error ? c.error : "(none)"));
            EXPECT_EQ(f->AsInteger(), 5); // the field keeps its value
        }
    }
}

TEST(FieldDefsAndIndexDefs, LookupRules)
{
    TFieldDefs defs;
    defs.Add(QStringLiteral("Code"), ftString, 10);
    // Names are compared without regard to case, so "code" below counts as a duplicate of "Code"
    // and is refused.
    EXPECT_EQ(defs.IndexOf(QStringLiteral("CODE")), 0);
    EXPECT_THROW(defs.Add(QStringLiteral("code"), ftInteger), EDatabaseError);

    TIndexDefs idx;
    // The order of adding matters for the lookups on NAME: the descending index comes first and
    // NAMECODE, which merely starts with NAME, stands before the exact UNAME. Taking the first
    // candidate would give a wrong index.
    idx.Add(QStringLiteral("BYNAMEDESC"), QStringLiteral("NAME"), ixDescending);
    idx.Add(QStringLiteral("NAMECODE"), QStringLiteral("NAME;CODE"));
    idx.Add(QStringLiteral("UNAME"), QStringLiteral("NAME"), ixCaseInsensitive);
    idx.AddExpression(QStringLiteral("EXPR"), QStringLiteral("UPPER(CODE)"));
    idx.Add(QStringLiteral("Code"), QStringLiteral("CODE"));
    EXPECT_EQ(idx.IndexOf(QStringLiteral("uname")), 2);
    EXPECT_EQ(idx.GetIndexForFields(QStringLiteral("code"), false)->Name, QStringLiteral("Code"));
    // Exact match first, then an index that starts with the fields; descending ones never.
    EXPECT_EQ(idx.GetIndexForFields(QStringLiteral("NAME"), false)->Name, QStringLiteral("UNAME"));
    EXPECT_EQ(idx.GetIndexForFields(QStringLiteral("NAME"), true)->Name, QStringLiteral("UNAME"));
    // With true the plain index on CODE no longer counts, since it lacks ixCaseInsensitive, and
    // the lookup gives nullptr.
    EXPECT_EQ(idx.GetIndexForFields(QStringLiteral("CODE"), true), nullptr);
    // The start of an index is compared by whole field names, not by characters: "NAM" does not
    // match NAME.
    EXPECT_EQ(idx.GetIndexForFields(QStringLiteral("NAM"), false), nullptr);
    // The Find forms raise where GetIndexForFields returns nullptr.
    EXPECT_THROW(idx.FindIndexForFields(QStringLiteral("QTY")), EDatabaseError);
    EXPECT_THROW(idx.Find(QStringLiteral("nothere")), EDatabaseError);
}

TEST(Params, ParseSqlAndAccess)
{
    TParams p;
    // The text covers the special cases of a colon: inside quotes it is left alone, a doubled one
    // becomes a single colon without a parameter, and a quoted name may hold a space.
    const QString out = p.ParseSQL(
        QStringLiteral(
            "SELECT * FROM t WHERE a = :Value AND b = ':no' AND c = :Value AND d = ::x AND e=:\"My Name\""),
        true);
    EXPECT_EQ(out, QStringLiteral("SELECT * FROM t WHERE a = ? AND b = ':no' AND c = ? AND d = :x AND e=?"));
    // Each marker gets its own entry, repeated names included: Value, Value, My Name.
    ASSERT_EQ(p.Count(), 3);
    EXPECT_EQ(p[2].Name, QStringLiteral("My Name"));
    // The lookup ignores case and gives the first entry of that name. The second Value is not
    // filled along with it and stays null.
    p.ParamByName(QStringLiteral("value")).SetAsString(QStringLiteral("x"));
    EXPECT_EQ(p[0].AsString(), QStringLiteral("x"));
    EXPECT_EQ(p[0].DataType, ftString);
    EXPECT_TRUE(p[1].IsNull());
    EXPECT_THROW(p.ParamByName(QStringLiteral("zz")), EDatabaseError);
}

// Dates and times are shown as they were written: the texts do not go through the local time
// zone, so a day of a daylight-saving change (also one that starts at midnight) and a time in
// the hour that the change skips read back unchanged, in every zone.
TEST(FieldConversions, DateTextsStayWallClockAcrossDaylightSavingChanges)
{
    // qgetenv gives an empty array both for an unset and for an empty TZ, so hadTz is needed to
    // tell them apart at the end.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    struct Case {
        TFieldType type;
        QDateTime value;
        const char *text;
    };
    // A date and time at midnight is shown without its time part. The last two rows lie around
    // 1899-12-30, day 0 of the date numbers, so the one before it has a negative number.
    const Case cases[] = {
        {ftDate, QDateTime(QDate(2021, 3, 28), QTime(0, 0)), "28-03-2021"},  // spring forward, Europe
        {ftDate, QDateTime(QDate(2021, 10, 31), QTime(0, 0)), "31-10-2021"}, // fall back, Europe
        {ftDate, QDateTime(QDate(2018, 11, 4), QTime(0, 0)), "04-11-2018"},  // midnight skipped, Sao Paulo
        {ftDateTime, QDateTime(QDate(2018, 11, 4), QTime(0, 0)), "04-11-2018"},
        {ftDateTime, QDateTime(QDate(2021, 3, 28), QTime(2, 30)), "28-03-2021 02:30:00"}, // skipped hour
        {ftDateTime, QDateTime(QDate(2021, 10, 31), QTime(2, 30)), "31-10-2021 02:30:00"}, // twice
        {ftDateTime, QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59)), "29-12-1899 23:59:59"},
        {ftTime, QDateTime(QDate(1899, 12, 30), QTime(2, 30, 5)), "02:30:05"},
    };
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo", "UTC"}) {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; setting the variable alone need not change the zone
        // in use.
        tzset();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.text);
            MemDataSet ds;
            ds.AddField(QStringLiteral("V"), c.type);
            ds.AddRow({Variant(c.value)});
            ds.Open();
            TField *f = ds.Fields()[0];
            EXPECT_EQ(f->AsString(), QString::fromLatin1(c.text));
            EXPECT_EQ(f->DisplayText(), QString::fromLatin1(c.text));
            // A bare Variant does not carry the field's type, so the time-only text is checked
            // through the field alone.
            if (c.type != ftTime) {
                EXPECT_EQ(Variant(c.value).toString(), QString::fromLatin1(c.text));
                // made in this zone, where it may be no valid local time
                EXPECT_EQ(Variant(QDateTime(c.value.date(), c.value.time())).toString(), QString::fromLatin1(c.text));
            }
            EXPECT_EQ(f->AsDateTime().date(), c.value.date());
        }
    }
    // The loop uses EXPECT and not ASSERT, which would return at a failure and leave the last zone
    // set for later tests.
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}
