// The values a table's fields read from the record decoded for them: numbers and dates as the
// general routines read and write them, edits, grid rows, filters and other users' changes.
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/SysUtils.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace bde;
using namespace db;
using testsupport::TempDir;
using testsupport::ZoneScope;

namespace
{

// Writes records of raw cell texts (padded to the width) into a new table made by the driver.
void writeCells(const QString &path, const QList<FieldDesc> &fields, const QList<QStringList> &rows)
{
    dbase::createTable(path, fields);
    {
        auto d = dbase::openTable(path, {.exclusive = true});
        for (int i = 0; i < rows.size(); ++i)
            d->appendRecord({});
        d->flush();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray head = f.read(12);
    const int headerLen = quint8(head[8]) | quint8(head[9]) << 8;
    const int recordLen = quint8(head[10]) | quint8(head[11]) << 8;
    for (int r = 0; r < rows.size(); ++r) {
        QByteArray rec(" ");
        for (int i = 0; i < fields.size(); ++i)
            rec += rows[r][i].toLatin1().rightJustified(fields[i].size, ' ', true);
        ASSERT_EQ(rec.size(), recordLen);
        f.seek(headerLen + qint64(r) * recordLen);
        f.write(rec);
    }
}

QList<FieldDesc> withKinds(QList<FieldDesc> fields)
{
    for (FieldDesc &f : fields)
        f.kind = dbase::kindOf(f.type, f.size, f.decimals);
    return fields;
}

// The value std::from_chars reads from a plain number text ("-12.50", ".5"); false for others.
bool plainValue(const QString &cell, double &value)
{
    const QByteArray t = cell.trimmed().toLatin1();
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (!(c == '-' || c == '.' || (c >= '0' && c <= '9')))
            return false;
    const auto r = std::from_chars(t.constData(), t.constData() + t.size(), value);
    return r.ec == std::errc() && r.ptr == t.constData() + t.size();
}

// A number text of the width and decimals: `digits` digits in all, right-aligned.
QString numberText(std::mt19937 &rng, int width, int decimals, int digits, bool negative)
{
    QString s;
    for (int i = 0; i < digits; ++i)
        s += QChar(u'0' + char16_t(i == 0 && digits > decimals + 1 ? 1 + rng() % 9 : rng() % 10));
    if (decimals > 0) {
        while (s.size() <= decimals)
            s.prepend(QLatin1Char('0'));
        s.insert(s.size() - decimals, QLatin1Char('.'));
    }
    if (negative)
        s.prepend(QLatin1Char('-'));
    return s.size() > width ? s.right(width) : s;
}

// Every typed read of a field as one text, errors as their message.
QString reads(const TField &f)
{
    QStringList out;
    const auto run = [&](const char *what, const std::function<QString()> &read) {
        try {
            out << QStringLiteral("%1=%2").arg(QLatin1String(what), read());
        } catch (const std::exception &e) {
            out << QStringLiteral("%1!%2").arg(QLatin1String(what), QString::fromUtf8(e.what()));
        }
    };
    run("null", [&] { return f.IsNull() ? QStringLiteral("T") : QStringLiteral("F"); });
    run("str", [&] { return f.AsString(); });
    run("view", [&] { return f.AsStringView().toString(); });
    run("append", [&] {
        QString s = QStringLiteral("<");
        f.AppendAsString(s);
        return s;
    });
    run("int", [&] { return QString::number(f.AsInteger()); });
    run("large", [&] { return QString::number(f.AsLargeInt()); });
    run("float", [&] { return QString::number(f.AsFloat(), 'g', 17); });
    run("bool", [&] { return f.AsBoolean() ? QStringLiteral("T") : QStringLiteral("F"); });
    run("dtv", [&] { return QString::number(f.AsDateTimeValue(), 'g', 17); });
    run("display", [&] { return f.DisplayText(); });
    return out.join(QLatin1Char(' '));
}

} // namespace

// Numbers at the edges of their widths and decimals, and many generated ones: a field gives
// the value from_chars reads from the text, the text FloatToStr makes of it, and every typed
// read exactly as the field's Variant gives it.
TEST(TableRecordRead, NumbersAtTheirWidthsAsTheGeneralRoutinesGiveThem)
{
    const QList<FieldDesc> fields = withKinds({{QStringLiteral("N4"), 'N', 4, 0},
                                               {QStringLiteral("N10"), 'N', 10, 0},
                                               {QStringLiteral("N19"), 'N', 19, 0},
                                               {QStringLiteral("N20"), 'N', 20, 0},
                                               {QStringLiteral("N8D2"), 'N', 8, 2},
                                               {QStringLiteral("N17D2"), 'N', 17, 2},
                                               {QStringLiteral("N18D3"), 'N', 18, 3},
                                               {QStringLiteral("N20D10"), 'N', 20, 10},
                                               {QStringLiteral("F20D6"), 'F', 20, 6}});
    // the edges: full widths, 15 and 16 digits, leading zeros, signs, tiny values, odd forms
    QList<QStringList> rows = {
        {"9999", "9999999999", "999999999999999999", "99999999999999999999", "99999.99", "99999999999999.99",
         "99999999999999.999", "999999999.9999999999", "9999999999999.999999"},
        {"-999", "-999999999", "-99999999999999999", "-9999999999999999999", "-9999.99", "-9999999999999.99",
         "-9999999999999.999", "-99999999.9999999999", "-999999999999.999999"},
        {"0", "0", "0", "0", "0.00", "0.00", "0.000", "0.0000000000", "0.000000"},
        {"-0", "-0", "-0", "-0", "-0.00", "-0.00", "-0.000", "-0.0000000000", "-0.000000"},
        {"0001", "0000000042", "000000000000000007", "00000000000000000001", "00001.50", "1234567890123.45",
         "123456789012.345", "0.0000000001", "123456789.012345"},
        {"12", "2147483647", "9223372036854775807", "9223372036854775808", "0.01", "12345678901234.56",
         "1234567890123.456", "0.0000100000", "1234567890.123456"},
        {"-1", "-2147483648", "-922337203685477580", "-9223372036854775808", ".50", "-.05",
         "1.", "-0.0001000000", "0.000001"},
        {"1.", "12.5", "1e5", "+12", "1,25", "12 34", "--1", "1.2.3", "abc"},
    };
    std::mt19937 rng(20261217);
    for (int r = 0; r < 300; ++r) {
        QStringList row;
        for (const FieldDesc &f : fields) {
            const int room = f.size - (f.decimals > 0 ? 1 : 0) - 1;
            const int digits = 1 + int(rng() % unsigned(std::min(room, 17)));
            row << numberText(rng, f.size, f.decimals, digits, rng() % 3 == 0);
        }
        rows << row;
    }
    TempDir dir;
    const QString path = dir.file(QStringLiteral("NUMBERS.DBF"));
    writeCells(path, fields, rows);
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "decimal comma" : "decimal point");
        const rtl::FormatSettings saved = rtl::DefaultFormatSettings();
        rtl::FormatSettings fs = saved;
        fs.DecimalSeparator = comma ? QLatin1Char(',') : QLatin1Char('.');
        rtl::SetDefaultFormatSettings(fs);
        TTable decoded, viaVariant;
        decoded.SetTableName(path);
        viaVariant.SetTableName(path);
        decoded.Open();
        viaVariant.Open();
        int n = 0;
        for (; !decoded.Eof(); decoded.Next(), viaVariant.Next(), ++n) {
            ASSERT_LT(n, rows.size());
            for (int i = 0; i < decoded.FieldCount(); ++i) {
                TField *a = decoded.Fields()[i];
                TField *b = viaVariant.Fields()[i];
                const QString cell = rows[n][i].left(fields[i].size); // as written
                SCOPED_TRACE(QStringLiteral("record %1 %2 [%3]").arg(n + 1).arg(a->FieldName(), cell).toStdString());
                (void)b->Value(); // the record's value kept as a Variant: the reads convert that
                EXPECT_EQ(reads(*a), reads(*b));
                double expected = 0;
                if (a->DataType() == ftFloat && plainValue(cell, expected)) {
                    const double got = a->AsFloat();
                    EXPECT_EQ(got, expected);
                    EXPECT_EQ(std::signbit(got), std::signbit(expected));
                    EXPECT_EQ(a->AsString(), rtl::FloatToStr(expected));
                }
            }
        }
        EXPECT_EQ(n, rows.size());
        rtl::SetDefaultFormatSettings(saved);
    }
}

// Dates of every kind: a valid day reads as that day (its text, its number, its date in a time
// zone whose midnight a daylight-saving change skips), anything else as no value.
TEST(TableRecordRead, DatesOfEveryKindAcrossDaylightSaving)
{
    QList<QDate> valid = {QDate(1, 1, 1),     QDate(1582, 10, 4), QDate(1582, 10, 15), QDate(1899, 12, 30),
                          QDate(1900, 3, 1),  QDate(2000, 2, 29), QDate(2018, 11, 4),  QDate(2019, 2, 16),
                          QDate(2021, 3, 28), QDate(2021, 10, 31), QDate(9999, 12, 31)};
    std::mt19937 rng(1217);
    for (int i = 0; i < 200; ++i)
        valid << QDate(1, 1, 1).addDays(qint64(rng() % 3652059u));
    const QStringList invalid = {"19000229", "20230229", "00000101", "20211301", "20210100", "20210431",
                                 "2021-3-1", "        ", "00000000", "2021033a"};
    QList<QStringList> rows;
    for (const QDate &d : valid)
        rows << QStringList{d.toString(QStringLiteral("yyyyMMdd"))};
    for (const QString &s : invalid)
        rows << QStringList{s};
    TempDir dir;
    const QString path = dir.file(QStringLiteral("DAYS.DBF"));
    writeCells(path, withKinds({{QStringLiteral("DAY"), 'D', 8, 0}}), rows);
    for (const char *zone : {"America/Sao_Paulo", "Europe/Copenhagen", "UTC"}) {
        SCOPED_TRACE(zone);
        ZoneScope tz(zone);
        TTable t;
        t.SetTableName(path);
        t.Open();
        TField *day = t.Fields()[0];
        int n = 0;
        for (; !t.Eof(); t.Next(), ++n) {
            SCOPED_TRACE(rows[n][0].toStdString());
            if (n < valid.size()) {
                const QDate d = valid[n];
                EXPECT_FALSE(day->IsNull());
                EXPECT_EQ(day->AsString(), d.toString(QStringLiteral("dd-MM-yyyy")));
                EXPECT_EQ(day->AsStringView(), d.toString(QStringLiteral("dd-MM-yyyy")));
                EXPECT_EQ(day->AsDateTimeValue(), double(QDate(1899, 12, 30).daysTo(d)));
                EXPECT_EQ(day->AsDateTime().date(), d);
                EXPECT_EQ(day->AsDateTime().time(), QTime(0, 0));
            } else {
                EXPECT_TRUE(day->IsNull());
                EXPECT_EQ(day->AsString(), QString());
                EXPECT_EQ(day->AsDateTimeValue(), 0.0);
                EXPECT_FALSE(day->AsDateTime().isValid());
            }
        }
        EXPECT_EQ(n, rows.size());
    }
}

namespace
{

// What a number cell reads as, by the text alone: the value from_chars reads from a plain number
// text (whole number fields cut it to a whole number), no value for any other text.
struct CellRead {
    bool null = true;
    double value = 0;
};

CellRead expectedNumber(const QString &cell, bool whole)
{
    CellRead r;
    double v = 0;
    if (plainValue(cell, v)) {
        r.null = false;
        r.value = whole ? double(qint64(v)) : v;
    }
    return r;
}

} // namespace

// Number cells with a stray byte at every place (bytes just outside the digits, letters, high
// bytes, blanks, signs and points): a plain number reads as from_chars reads it, anything else
// as no value, whether the field is read alone or with the whole record.
TEST(TableRecordRead, NumberCellsWithAStrayByteAtEveryPlace)
{
    const QList<FieldDesc> fields = withKinds({{QStringLiteral("N5"), 'N', 5, 0},
                                               {QStringLiteral("N9"), 'N', 9, 0},
                                               {QStringLiteral("N12D2"), 'N', 12, 2},
                                               {QStringLiteral("N16D4"), 'N', 16, 4},
                                               {QStringLiteral("N20"), 'N', 20, 0}});
    const QList<QChar> strays = {QLatin1Char('/'), QLatin1Char(':'), QLatin1Char('A'), QChar(0xFA), QChar(0xFF),
                                 QLatin1Char(' '), QLatin1Char('.'), QLatin1Char('-'), QLatin1Char('0')};
    QList<QStringList> columns;
    for (const FieldDesc &f : fields) {
        QStringList cells;
        // digits filling the cell, one less, and short ones, with and without a sign
        QStringList bases;
        for (const int digits : {f.size - (f.decimals > 0 ? 1 : 0), f.size - 2, 8, 7, 3, 1}) {
            if (digits < 1 || digits > f.size - (f.decimals > 0 ? 1 : 0))
                continue;
            QString t;
            for (int i = 0; i < digits; ++i)
                t += QChar(u'1' + char16_t((i * 7) % 9));
            if (f.decimals > 0 && digits > f.decimals)
                t.insert(t.size() - f.decimals, QLatin1Char('.'));
            bases << t.rightJustified(f.size) << (QStringLiteral("-") + t.right(f.size - 1)).rightJustified(f.size);
        }
        for (const QString &base : bases) {
            cells << base;
            for (int at = 0; at < f.size; ++at)
                for (const QChar c : strays) {
                    QString cell = base;
                    cell[at] = c;
                    cells << cell;
                }
        }
        columns << cells;
    }
    qsizetype count = 0;
    for (const QStringList &c : columns)
        count = std::max(count, c.size());
    QList<QStringList> rows;
    for (qsizetype r = 0; r < count; ++r) {
        QStringList row;
        for (const QStringList &c : columns)
            row << (r < c.size() ? c[r] : QString());
        rows << row;
    }
    TempDir dir;
    const QString path = dir.file(QStringLiteral("STRAYS.DBF"));
    writeCells(path, fields, rows);
    // -1: every field of each record; else that field alone
    for (int only = -1; only < fields.size(); ++only) {
        SCOPED_TRACE(only < 0 ? std::string("whole records") : fields[only].name.toStdString());
        TTable t;
        t.SetTableName(path);
        t.Open();
        int n = 0;
        for (; !t.Eof(); t.Next(), ++n) {
            for (int i = 0; i < fields.size(); ++i) {
                if (only >= 0 && i != only)
                    continue;
                const TField *f = t.Fields()[i];
                const QString cell = rows[n][i];
                const CellRead want = expectedNumber(cell, f->DataType() != ftFloat);
                SCOPED_TRACE(QStringLiteral("record %1 %2 [%3]").arg(n + 1).arg(f->FieldName(), cell).toStdString());
                EXPECT_EQ(f->IsNull(), want.null);
                if (f->DataType() == ftFloat)
                    EXPECT_EQ(f->AsFloat(), want.value);
                else
                    EXPECT_EQ(double(f->AsLargeInt()), want.value);
            }
        }
        EXPECT_EQ(n, rows.size());
    }
}

// Date cells with a stray byte at any of their eight places read as no value, read alone or
// with the whole record; the cells around them still read as their days.
TEST(TableRecordRead, DateCellsWithAStrayByteAtEveryPlace)
{
    const QList<FieldDesc> fields =
        withKinds({{QStringLiteral("DAY"), 'D', 8, 0}, {QStringLiteral("OK"), 'L', 1, 0}});
    const QList<QChar> strays = {QLatin1Char('/'), QLatin1Char(':'), QLatin1Char('A'), QChar(0xFA),
                                 QChar(0xFF),      QLatin1Char(' '), QLatin1Char('-'), QChar(0)};
    QList<QStringList> rows;
    QList<QDate> want;
    for (const QDate &d : {QDate(2024, 2, 29), QDate(1999, 12, 31), QDate(1, 1, 1)}) {
        rows << QStringList{d.toString(QStringLiteral("yyyyMMdd")), QStringLiteral("T")};
        want << d;
        for (int at = 0; at < 8; ++at)
            for (const QChar c : strays) {
                QString cell = d.toString(QStringLiteral("yyyyMMdd"));
                cell[at] = c;
                rows << QStringList{cell, QStringLiteral("f")};
                want << QDate();
            }
    }
    TempDir dir;
    const QString path = dir.file(QStringLiteral("DAYSTRAY.DBF"));
    writeCells(path, fields, rows);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole records" : "the date alone");
        TTable t;
        t.SetTableName(path);
        t.Open();
        int n = 0;
        for (; !t.Eof(); t.Next(), ++n) {
            SCOPED_TRACE(rows[n][0].toStdString());
            TField *day = t.Fields()[0];
            if (whole)
                EXPECT_EQ(t.Fields()[1]->AsBoolean(), rows[n][1] == QStringLiteral("T"));
            EXPECT_EQ(day->IsNull(), !want[n].isValid());
            EXPECT_EQ(day->AsDateTimeValue(), want[n].isValid() ? double(QDate(1899, 12, 30).daysTo(want[n])) : 0.0);
        }
        EXPECT_EQ(n, rows.size());
    }
}

// Character cells whose last letter stands at every place, the bytes after it blanks and NULs
// in every mix: the text ends at that letter, whether read alone or with the whole record.
TEST(TableRecordRead, CharacterCellsEndAtTheirLastLetter)
{
    const QList<FieldDesc> fields = withKinds({{QStringLiteral("C5"), 'C', 5, 0},
                                               {QStringLiteral("C8"), 'C', 8, 0},
                                               {QStringLiteral("C20"), 'C', 20, 0},
                                               {QStringLiteral("N3"), 'N', 3, 0}});
    // the blank after the text: spaces, NULs, and each mixed by the place's parity and thirds
    const QList<std::function<QChar(int)>> blanks = {
        [](int) { return QLatin1Char(' '); },
        [](int) { return QChar(0); },
        [](int k) { return k % 2 ? QChar(0) : QLatin1Char(' '); },
        [](int k) { return k % 3 ? QLatin1Char(' ') : QChar(0); },
    };
    QList<QStringList> columns(fields.size());
    QList<QStringList> wanted(fields.size());
    for (int c = 0; c < 3; ++c) {
        const int width = fields[c].size;
        for (int last = -1; last < width; ++last)
            for (const auto &blank : blanks) {
                QString cell, want;
                for (int k = 0; k < width; ++k)
                    // letters up to the last one, with a blank or NUL inside now and then
                    cell += k > last ? blank(k) : (k == last || k % 4 != 1 ? QChar(u'a' + char16_t(k)) : blank(k));
                want = cell.left(last + 1);
                columns[c] << cell;
                wanted[c] << want;
            }
    }
    qsizetype count = 0;
    for (const QStringList &c : columns)
        count = std::max(count, c.size());
    QList<QStringList> rows;
    for (qsizetype r = 0; r < count; ++r) {
        QStringList row;
        for (int c = 0; c < 3; ++c)
            row << (r < columns[c].size() ? columns[c][r] : QString(fields[c].size, QLatin1Char(' ')));
        row << QString::number(r % 1000);
        rows << row;
    }
    TempDir dir;
    const QString path = dir.file(QStringLiteral("TEXTS.DBF"));
    writeCells(path, fields, rows);
    for (int only = -1; only < 3; ++only) {
        SCOPED_TRACE(only < 0 ? std::string("whole records") : fields[only].name.toStdString());
        TTable t;
        t.SetTableName(path);
        t.Open();
        int n = 0;
        for (; !t.Eof(); t.Next(), ++n) {
            if (only < 0)
                EXPECT_EQ(t.Fields()[3]->AsInteger(), n % 1000);
            for (int c = 0; c < 3; ++c) {
                if (only >= 0 && c != only)
                    continue;
                const QString want = n < wanted[c].size() ? wanted[c][n] : QString();
                SCOPED_TRACE(QStringLiteral("record %1 %2").arg(n + 1).arg(fields[c].name).toStdString());
                EXPECT_EQ(t.Fields()[c]->AsString(), want);
                EXPECT_EQ(t.Fields()[c]->AsStringView(), want);
                EXPECT_EQ(t.Fields()[c]->IsNull(), want.isEmpty());
            }
        }
        EXPECT_EQ(n, rows.size());
    }
}

// Character cells of every length with a byte above 127 at every place (and none): the text
// reads as the driver's own decoding of the cell gives it, read alone or with the record.
TEST(TableRecordRead, CharacterCellsWithAHighByteAtEveryPlace)
{
    const QList<FieldDesc> fields = withKinds({{QStringLiteral("C20"), 'C', 20, 0},
                                               {QStringLiteral("C11"), 'C', 11, 0},
                                               {QStringLiteral("N3"), 'N', 3, 0}});
    QList<QStringList> rows;
    for (int length = 1; length <= 20; ++length)
        for (int high = -1; high < length; ++high) {
            QString cell;
            for (int k = 0; k < length; ++k)
                cell += k == high ? QChar(0x80) : QChar(u'A' + char16_t(k));
            const QString shorter = cell.left(11);
            rows << QStringList{cell.leftJustified(20), shorter.leftJustified(11),
                                QString::number(rows.size() % 1000)};
        }
    TempDir dir;
    const QString path = dir.file(QStringLiteral("HIGH.DBF"));
    writeCells(path, fields, rows);
    QList<QStringList> want;
    {
        auto d = dbase::openTable(path, {.readOnly = true});
        for (int r = 1; r <= d->recordCount(); ++r) {
            d->readRecord(r);
            want << QStringList{d->value(0).toString(), d->value(1).toString()};
        }
    }
    ASSERT_EQ(want.size(), rows.size());
    for (int only = -1; only < 2; ++only) {
        SCOPED_TRACE(only < 0 ? std::string("whole records") : fields[only].name.toStdString());
        TTable t;
        t.SetTableName(path);
        t.Open();
        int n = 0;
        for (; !t.Eof(); t.Next(), ++n) {
            if (only < 0)
                EXPECT_EQ(t.Fields()[2]->AsInteger(), n % 1000);
            for (int c = 0; c < 2; ++c) {
                if (only >= 0 && c != only)
                    continue;
                SCOPED_TRACE(QStringLiteral("record %1 %2").arg(n + 1).arg(fields[c].name).toStdString());
                EXPECT_EQ(t.Fields()[c]->AsString(), want[n][c]);
                EXPECT_EQ(t.Fields()[c]->AsStringView(), want[n][c]);
            }
        }
        EXPECT_EQ(n, rows.size());
    }
}

namespace
{

// NAME C(10), QTY, PRICE (2 decimals in dBase), MADE D, OK L: five records, in dBase or Paradox.
std::unique_ptr<TTable> makeStock(const TempDir &dir, bool paradox)
{
    auto t = std::make_unique<TTable>();
    t->SetDatabaseName(dir.path());
    t->SetTableName(paradox ? QStringLiteral("STOCK.DB") : QStringLiteral("STOCK.DBF"));
    t->FieldDefs().Add(QStringLiteral("NAME"), ftString, 10);
    t->FieldDefs().Add(QStringLiteral("QTY"), ftInteger, 6);
    TFieldDef &price = t->FieldDefs().Add(QStringLiteral("PRICE"), ftFloat, 10);
    if (!paradox) {
        price.Precision = 2;
        price.NativeType = 'N';
    }
    t->FieldDefs().Add(QStringLiteral("MADE"), ftDate);
    t->FieldDefs().Add(QStringLiteral("OK"), ftBoolean);
    t->CreateTable();
    t->Open();
    for (int i = 1; i <= 5; ++i) {
        t->Append();
        t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Item %1").arg(i));
        t->FieldByName(QStringLiteral("QTY"))->SetAsInteger(i * 10);
        t->FieldByName(QStringLiteral("PRICE"))->SetAsFloat(i + 0.25);
        t->FieldByName(QStringLiteral("MADE"))->SetValue(QDate(2021, 3, 26 + i));
        t->FieldByName(QStringLiteral("OK"))->SetAsBoolean(i % 2 == 1);
        t->Post();
    }
    t->First();
    return t;
}

// The record's fields as one text: NAME QTY PRICE MADE OK, through AsString and the typed reads.
QString recordText(TTable &t)
{
    QStringList out;
    for (int i = 0; i < t.FieldCount(); ++i)
        out << t.Fields()[i]->AsString();
    out << QString::number(t.FieldByName(QStringLiteral("QTY"))->AsInteger())
        << QString::number(t.FieldByName(QStringLiteral("PRICE"))->AsFloat());
    return out.join(QLatin1Char('|'));
}

QString expectedText(int i)
{
    return QStringLiteral("Item %1|%2|%3.25|%4-03-2021|%5|%2|%3.25")
        .arg(i)
        .arg(i * 10)
        .arg(i)
        .arg(26 + i, 2, 10, QLatin1Char('0'))
        .arg(i % 2 == 1 ? QStringLiteral("True") : QStringLiteral("False"));
}

class TableRecordReadBoth : public ::testing::TestWithParam<bool>
{
};

} // namespace

// A field set in an edit reads back its new value through every read, the others keep the
// record's; cancel gives the record again, post the new value for good, and a new record has
// no values.
TEST_P(TableRecordReadBoth, EditedFieldsReadTheirNewValues)
{
    TempDir dir;
    auto t = makeStock(dir, GetParam());
    TField *name = t->FieldByName(QStringLiteral("NAME"));
    TField *qty = t->FieldByName(QStringLiteral("QTY"));
    TField *price = t->FieldByName(QStringLiteral("PRICE"));
    t->Next();
    EXPECT_EQ(recordText(*t), expectedText(2));
    t->Edit();
    EXPECT_EQ(recordText(*t), expectedText(2));
    name->SetAsString(QStringLiteral("Changed"));
    qty->SetAsInteger(-7);
    price->SetAsFloat(0.5);
    const QString edited = QStringLiteral("Changed|-7|0.5|28-03-2021|False|-7|0.5");
    EXPECT_EQ(recordText(*t), edited);
    EXPECT_EQ(name->AsStringView(), QStringLiteral("Changed"));
    EXPECT_EQ(qty->AsStringView(), QStringLiteral("-7"));
    QString appended;
    price->AppendAsString(appended);
    EXPECT_EQ(appended, QStringLiteral("0.5"));
    t->Cancel();
    EXPECT_EQ(recordText(*t), expectedText(2));
    t->Edit();
    EXPECT_EQ(qty->AsInteger(), 20);
    qty->SetAsInteger(99);
    EXPECT_EQ(qty->AsInteger(), 99);
    t->Post();
    EXPECT_EQ(qty->AsInteger(), 99);
    EXPECT_EQ(qty->AsString(), QStringLiteral("99"));
    t->Close();
    t->Open();
    ASSERT_TRUE(t->Locate(QStringLiteral("NAME"), Variant(QStringLiteral("Item 2")), 0));
    EXPECT_EQ(t->FieldByName(QStringLiteral("QTY"))->AsInteger(), 99);
    t->Append();
    EXPECT_EQ(recordText(*t), QStringLiteral("|||||0|0"));
    t->Cancel();
}

// A grid's rows each read their own record, in any order and after the window moves.
TEST_P(TableRecordReadBoth, GridRowsEachReadTheirOwnRecord)
{
    TempDir dir;
    auto t = makeStock(dir, GetParam());
    t->Close();
    TDataSource source;
    TDataLink grid;
    grid.SetBufferCount(3);
    grid.SetDataSource(&source);
    source.SetDataSet(t.get());
    t->Open();
    ASSERT_EQ(grid.RecordCount(), 3);
    for (int pass = 0; pass < 3; ++pass) {
        const int active = grid.ActiveRecord();
        const int activeRecord = t->RecNo();
        std::set<int> records;
        for (int r : {0, 2, 1, 0, 2}) {
            grid.SetActiveRecord(r);
            records.insert(t->RecNo());
            EXPECT_EQ(recordText(*t), expectedText(t->RecNo())) << "row " << r << " pass " << pass;
        }
        EXPECT_EQ(records.size(), 3u);
        grid.SetActiveRecord(active);
        EXPECT_EQ(t->RecNo(), activeRecord);
        EXPECT_EQ(recordText(*t), expectedText(activeRecord));
        t->MoveBy(pass == 0 ? 3 : -2);
    }
}

// A filter handler reads the record under test; the records it lets through read their own
// values afterwards.
TEST_P(TableRecordReadBoth, FilterHandlerReadsTheRecordUnderTest)
{
    TempDir dir;
    auto t = makeStock(dir, GetParam());
    QStringList seen;
    t->SetOnFilterRecord([&](TDataSet *ds, bool &accept) {
        seen << ds->FieldByName(QStringLiteral("NAME"))->AsString();
        accept = ds->FieldByName(QStringLiteral("QTY"))->AsInteger() % 20 != 0;
    });
    t->SetFiltered(true);
    QStringList shown;
    for (t->First(); !t->Eof(); t->Next())
        shown << recordText(*t);
    EXPECT_EQ(shown, (QStringList{expectedText(1), expectedText(3), expectedText(5)}));
    EXPECT_TRUE(seen.contains(QStringLiteral("Item 4")));
}

// A change of the decimal separator shows in the texts of the record the table stands on.
TEST_P(TableRecordReadBoth, DecimalSeparatorChangeShowsAtOnce)
{
    TempDir dir;
    auto t = makeStock(dir, GetParam());
    TField *price = t->FieldByName(QStringLiteral("PRICE"));
    const rtl::FormatSettings saved = rtl::DefaultFormatSettings();
    rtl::FormatSettings fs = saved;
    for (const char16_t separator : {u'.', u',', u'.'}) {
        fs.DecimalSeparator = QChar(separator);
        rtl::SetDefaultFormatSettings(fs);
        const QString expected = QStringLiteral("1") + QChar(separator) + QStringLiteral("25");
        EXPECT_EQ(price->AsString(), expected);
        EXPECT_EQ(price->AsStringView(), expected);
        QString appended;
        price->AppendAsString(appended);
        EXPECT_EQ(appended, expected);
        EXPECT_EQ(rtl::FloatToStr(price->AsFloat()), expected);
    }
    rtl::SetDefaultFormatSettings(saved);
}

INSTANTIATE_TEST_SUITE_P(Drivers, TableRecordReadBoth, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Paradox" : "dBase"; });

// Another process changes the record a shared table stands on: a refresh reads its new values,
// in every row of a grid too.
TEST(TableRecordRead, AnotherProcessChangeIsReadAfterRefresh)
{
    TempDir dir;
    QString path;
    {
        auto made = makeStock(dir, false);
        path = made->FullFileName();
    }
    TDataSource source;
    TDataLink grid;
    TTable t;
    t.SetTableName(path);
    grid.SetBufferCount(2);
    grid.SetDataSource(&source);
    source.SetDataSet(&t);
    t.Open();
    EXPECT_EQ(recordText(t), expectedText(1));
    grid.SetActiveRecord(1);
    EXPECT_EQ(recordText(t), expectedText(2));
    grid.SetActiveRecord(0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            auto other = dbase::openTable(path);
            other->writeRecord(1, {QStringLiteral("Other"), 5, 7.5, QDate(1999, 12, 31), false});
            other->writeRecord(2, {QStringLiteral("Second"), -3, 0.01, QDate(2000, 1, 1), true});
            other->flush();
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    t.Refresh();
    EXPECT_EQ(recordText(t), QStringLiteral("Other|5|7.5|31-12-1999|False|5|7.5"));
    grid.SetActiveRecord(1);
    EXPECT_EQ(recordText(t), QStringLiteral("Second|-3|0.01|01-01-2000|True|-3|0.01"));
    grid.SetActiveRecord(0);
    EXPECT_EQ(t.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Other"));
}
