// Real Jet/ACE files through libmdb and Excel workbooks, loaded into the in-memory engine.
#include "platform/ado/ExcelSource.h"
#include "platform/ado/ForeignReader.h"
#include "platform/ado/MdbSource.h"
#include "platform/ado/XlsxReader.h"
#include "platform/rtl/InstallDirs.h"

#include "BiffWriter.h"
#include "Jet3Writer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>
#ifdef WEX_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif
#include <zip.h>

#include <cstring>
#include <limits>

using namespace ado;

namespace
{

// What a bound on wall time is multiplied by: the sanitizer build (scripts/sanitize-tests.sh)
// runs the same work several times slower.
#ifdef WEX_SANITIZE
constexpr int kTimeScale = 3;
#else
constexpr int kTimeScale = 1;
#endif

// CSV as mdb-export writes it: quoted fields may hold line breaks.
QList<QStringList> parseCsv(const QString &text)
{
    // A walk over the characters with one state, inside quotes or not. The text a,"b ""c""",d
    // gives the three fields a, b "c" and d.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes a comma or a line break is data; a quote is the one character that needs a
        // decision.
        if (quoted) {
            if (c == u'"') {
                // Two quotes in a row stand for one, and the index steps over the second. A single
                // quote ends the quoted part.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else
                    quoted = false;
            } else
                field += c;
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            // A line break outside quotes closes the field and the row, so a blank line becomes a
            // row with one empty field.
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
            any = true;
        }
    }
    // Takes in a last line without a line break. After a text that ends in one, both field and row
    // are empty and no extra row appears.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    Q_UNUSED(any);
    return rows;
}

// Gives the header as row 0 and the table's rows after it. A program that is missing, fails or
// takes over 30 seconds gives an empty list, which the caller turns into a failure.
QList<QStringList> mdbExport(const QString &file, const QString &table)
{
    QProcess p;
    // The date pattern must agree with the one compareWithMdbExport parses by; with another
    // pattern the dates would not parse and would be passed over uncompared.
    p.start(u"mdb-export"_qs, {u"-T"_qs, u"%Y-%m-%d %H:%M:%S"_qs, file, table});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return parseCsv(QString::fromUtf8(p.readAllStandardOutput()));
}

// Reads the whole result into memory, so the statement is closed on return and the rows outlive
// it.
QList<QVariantList> readAllRows(SqliteSession &s, const QString &sql)
{
    auto st = s.prepare(sql);
    QList<QVariantList> out;
    while (st->next()) {
        QVariantList r;
        for (int i = 0; i < st->columnCount(); ++i)
            r << st->value(i);
        out << r;
    }
    return out;
}

// Compares our rows with mdb-export's, value by value, as text.
void compareWithMdbExport(const QString &file, const QString &table, int *comparedDates)
{
    // Row 0 is the header, so more than one row is needed to compare a value. A failing ASSERT
    // leaves this helper and not the test that called it.
    const auto expected = mdbExport(file, table);
    ASSERT_GT(expected.size(), 1) << "mdb-export gave nothing for " << table.toStdString();
    auto session = SqliteSession::openSource(openMdbSource(file));
    // No ORDER BY: rows are matched by position, so both sides must give them in the same order.
    auto st = session->prepare(u"SELECT * FROM [%1]"_qs.arg(table));
    // Starts at 1 to step over the header; r is then the index of the expected row.
    int r = 1;
    while (st->next()) {
        // Stops before the index runs out if our side has more rows. Too few rows are caught by
        // the last check.
        ASSERT_LT(r, expected.size());
        const QStringList &want = expected[r];
        ASSERT_EQ(want.size(), st->columnCount());
        for (int c = 0; c < st->columnCount(); ++c) {
            const QVariant v = st->value(c);
            const ColumnInfo ci = st->column(c);
            // The header is compared through its first column, once, at the first row.
            if (c == 0 && r == 1)
                EXPECT_EQ(ci.name, expected[0][0]);
            if (ci.type == adDate) {
                // libmdb's own text is wrong before 1900; compare where it is a real date
                const QDateTime theirs = QDateTime::fromString(want[c], u"yyyy-MM-dd HH:mm:ss"_qs);
                // The counter shows the caller that this branch did compare dates, since those
                // that do not parse or lie too early pass in silence.
                if (theirs.isValid() && theirs.date().year() > 1900) {
                    EXPECT_EQ(v.toDateTime(), theirs) << table.toStdString() << " row " << r;
                    ++*comparedDates;
                }
            } else if (ci.type == adCurrency || ci.type == adDouble) {
                // Compared as numbers, because the two sides may write the same value with
                // different digits.
                EXPECT_DOUBLE_EQ(v.toDouble(), want[c].toDouble());
            } else if (want[c].isEmpty()) {
                // CSV writes Null and an empty text alike, so either one is accepted.
                EXPECT_TRUE(v.isNull() || v.toString().isEmpty()) << c;
            } else {
                EXPECT_EQ(v.toString(), want[c]) << table.toStdString() << " row " << r << " col " << c;
            }
        }
        ++r;
    }
    // After the loop r is the number of our rows plus one for the header, so fewer rows than
    // mdb-export gave fail here.
    EXPECT_EQ(r, expected.size());
}

// The least workbook part that names one sheet, S. Its rId1 must agree with the Id in Rels1, which
// leads on to worksheets/sheet1.xml.
const char *Workbook1 =
    "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char *Rels1 =
    "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";

// Builds a zip file from name and content pairs through a temporary file and returns its bytes, so
// tests can put together workbooks that a proper writer would not produce.
QByteArray makeZip(const QList<QPair<const char *, QByteArray>> &entries)
{
    testsupport::TempDir dir;
    const QString path = dir.file(u"z.zip"_qs);
    int err = 0;
    zip_t *za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // libzip reads the buffers when the archive is closed, not when they are added, so the copies
    // must live until zip_close. The last argument of zip_source_buffer, 0, leaves them in our
    // ownership.
    QList<QByteArray> keep;
    for (const auto &e : entries) {
        keep << e.second;
        zip_source_t *src =
            zip_source_buffer(za, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(za, e.first, src, ZIP_FL_OVERWRITE);
    }
    // The file is written here; reading the path any earlier would miss the entries.
    zip_close(za);
    return testsupport::readAll(path);
}

#ifdef WEX_HAVE_XLSXWRITER
// A thin holder for one workbook being written. close() writes the file, so call it before the
// path is read and do not use the sheets after it.
struct XlsxBuilder {
    lxw_workbook *wb;
    lxw_format *dateFormat;
    explicit XlsxBuilder(const QString &path)
    {
        wb = workbook_new(path.toUtf8().constData());
        // The workbook owns the format. A number cell written with it is what the reader should
        // recognize as a date.
        dateFormat = workbook_add_format(wb);
        format_set_num_format(dateFormat, "yyyy-mm-dd");
    }
    lxw_worksheet *sheet(const char *name) { return workbook_add_worksheet(wb, name); }
    void close() { workbook_close(wb); }
};

#endif

} // namespace

TEST(MdbSource, RealJetAndAceFilesReadLikeMdbExport)
{
    WEX_REQUIRE_FIXTURES();
    // Summed over both files; the check at the end makes sure the comparison of dates did not pass
    // for want of dates.
    int dates = 0;
    compareWithMdbExport(testsupport::fixture(u"access/DateTestDatabase.mdb"_qs), u"DateTest"_qs, &dates);
    compareWithMdbExport(testsupport::fixture(u"access/ASampleDatabase.accdb"_qs), u"Asset Items"_qs, &dates);
    EXPECT_GT(dates, 10);
}

TEST(MdbSource, TypesAndDatesOutsideLibmdbsRange)
{
    WEX_REQUIRE_FIXTURES();
    auto s =
        SqliteSession::openSource(openMdbSource(testsupport::fixture(u"access/DateTestDatabase.mdb"_qs)));
    ASSERT_EQ(s->tables().size(), 1);
    EXPECT_EQ(s->tables()[0].name, u"DateTest"_qs);
    const auto cols = s->columns(u"DateTest"_qs);
    ASSERT_EQ(cols.size(), 6);
    // The types are checked at positions 0, 1, 4 and 5, one for each different type name.
    EXPECT_EQ(cols[0].typeName, u"LONG"_qs);
    EXPECT_EQ(cols[1].typeName, u"DATETIME"_qs);
    EXPECT_EQ(cols[4].typeName, u"MEMO"_qs);
    EXPECT_EQ(cols[5].typeName, u"TEXT(255)"_qs);
    // Two rows from the ends of the range: IDCol 2 lies in the year 9999 and IDCol 3 before 1900.
    const auto rows = readAllRows(
        *s, u"SELECT DateTimeCol, LongTextCol FROM DateTest WHERE IDCol IN (2, 3) ORDER BY IDCol"_qs);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][1].toString(), u"Year 9999"_qs);
    EXPECT_EQ(rows[0][0].toDateTime().date().year(), 9999);
    EXPECT_LT(rows[1][0].toDateTime().date().year(), 1900);
    EXPECT_TRUE(rows[1][0].toDateTime().isValid());
}

TEST(MdbSource, IsReadOnlyWithAClearError)
{
    WEX_REQUIRE_FIXTURES();
    auto s =
        SqliteSession::openSource(openMdbSource(testsupport::fixture(u"access/ASampleDatabase.accdb"_qs)));
    // Deleting, updating and creating a table must give the same refusal, though they take
    // different ways through the engine.
    for (const QString &sql : {u"DELETE * FROM [Asset Items]"_qs, u"UPDATE [Asset Items] SET Make = 'x'"_qs,
                               u"CREATE TABLE X (A LONG)"_qs}) {
        try {
            s->execute(sql);
            ADD_FAILURE() << sql.toStdString();
        } catch (const EOleException &e) {
            EXPECT_EQ(e.Message(), u"Cannot update. Database or object is read-only."_qs);
        }
    }
    // After the refusals the session still reads, and the 65 rows are all there.
    EXPECT_EQ(readAllRows(*s, u"SELECT COUNT(*) FROM [Asset Items]"_qs)[0][0].toInt(), 65);
}

TEST(MdbSource, DamagedFilesGiveErrors)
{
    testsupport::TempDir dir;
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    QByteArray head("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24);
    const QStringList files = {
        dir.write(u"short.mdb"_qs, head),
        dir.write(u"garbage.mdb"_qs, head + QByteArray(8192, '\x5a')),
        dir.write(u"text.mdb"_qs, "not a database"),
    };
    // Opening and listing stand in one expression, so it does not matter which of the two notices
    // the damage.
    for (const QString &f : files)
        EXPECT_THROW(SqliteSession::openSource(openMdbSource(f))->tables(), EOleException) << f.toStdString();
    // The files above are made up on the spot; this part needs a real one and is passed over
    // without the fixtures.
    if (!testsupport::fixturesDir().isEmpty()) {
        // the first pages of a real file, the rest cut off
        QByteArray real = testsupport::readAll(testsupport::fixture(u"access/DateTestDatabase.mdb"_qs));
        // one byte changed here and there: an error or a result, never a crash
        for (int i = 0; i < 150; ++i) {
            QByteArray d = real;
            const qsizetype pos = (qsizetype(i) * 1831) % d.size();
            d[pos] = char(d[pos] ^ (0x5A + i));
            const QString f = dir.write(u"flip.mdb"_qs, d);
            // Both outcomes are accepted, hence the empty handler. A crash would end the test
            // program, and an exception of another type would fail the test.
            try {
                auto s = SqliteSession::openSource(openMdbSource(f));
                for (const auto &t : s->tables())
                    readAllRows(*s, u"SELECT * FROM [%1]"_qs.arg(t.name));
            } catch (const EOleException &) {
            }
        }
        // Three whole pages are 12288 bytes. Here an error and a result are both accepted;
        // CutFilesAreDamagedNotEmpty asks for the error.
        const QString cut = dir.write(u"cut.mdb"_qs, real.left(4096 * 3));
        try {
            auto s = SqliteSession::openSource(openMdbSource(cut));
            for (const auto &t : s->tables())
                s->columns(t.name);
        } catch (const EOleException &) {
        }
    }
}

// A real file cut short, on a page boundary or not, is a damaged file, never an empty database
// or tables without their rows.
TEST(MdbSource, CutFilesAreDamagedNotEmpty)
{
    WEX_REQUIRE_FIXTURES();
    testsupport::TempDir dir;
    for (const QString &fixture : {u"access/DateTestDatabase.mdb"_qs, u"access/ASampleDatabase.accdb"_qs}) {
        const QByteArray real = testsupport::readAll(testsupport::fixture(fixture));
        const qsizetype page = 4096;
        // Two cuts on a page boundary, one at half the size, one 100 bytes past that, and one that
        // lacks a single byte.
        for (const qsizetype keep : {page * 3, page * 5, real.size() / 2, real.size() / 2 + 100, real.size() - 1}) {
            SCOPED_TRACE(fixture.toStdString() + " cut to " + std::to_string(keep));
            // The copy keeps the fixture's extension: access/DateTestDatabase.mdb becomes cut.mdb.
            const QString cut = dir.write(u"cut"_qs + fixture.section(u'.', -1).prepend(u'.'), real.left(keep));
            try {
                // The rows are read too, because damage may show at the opening, in the catalog or
                // not before the data.
                auto s = SqliteSession::openSource(openMdbSource(cut));
                for (const auto &t : s->tables())
                    readAllRows(*s, u"SELECT * FROM [%1]"_qs.arg(t.name));
                ADD_FAILURE() << "read as a whole database";
            } catch (const EOleException &e) {
                // The path must be in the message, so that a user with several files knows which
                // one is hurt.
                EXPECT_TRUE(e.Message().contains(cut)) << e.Message().toStdString();
            }
        }
    }
}

// An Access 97 (Jet 3) file keeps text sizes in characters: the catalog reports the declared
// sizes, as mdb-schema does, and the values read whole.
TEST(MdbSource, Jet3TextColumnsKeepTheirDeclaredSize)
{
    testsupport::TempDir dir;
    const QString path = dir.write(
        u"nwind97.mdb"_qs, jet3test::database("Customers", {{"CustomerID", 5}, {"CompanyName", 40}},
                                              {{"ALFKI", "Alfreds Futterkiste"}, {"BONAP", "Bon app'"}}));
    // Checks the made-up file first: were it not taken for Jet 3, the sizes below would say
    // nothing about that format.
    ASSERT_EQ(detectFileFormat(path), FileFormat::Jet3);
    QProcess schema;
    schema.start(u"mdb-schema"_qs, {path});
    // mdb-schema gives a second opinion where it is installed; without it the test goes on.
    if (schema.waitForFinished(30000) && schema.exitCode() == 0) {
        const QString text = QString::fromUtf8(schema.readAllStandardOutput());
        EXPECT_TRUE(text.contains(u"[CustomerID]\t\t\tText (5)"_qs)) << text.toStdString();
    }
    auto s = SqliteSession::openSource(openMdbSource(path));
    ASSERT_EQ(s->tables().size(), 1);
    const auto cols = s->columns(u"Customers"_qs);
    ASSERT_EQ(cols.size(), 2);
    // The type name and the defined size must agree with each other and with the lengths given to
    // the writer, 5 and 40.
    EXPECT_EQ(cols[0].typeName, u"TEXT(5)"_qs);
    EXPECT_EQ(cols[0].definedSize, 5);
    EXPECT_EQ(cols[1].typeName, u"TEXT(40)"_qs);
    EXPECT_EQ(cols[1].definedSize, 40);
    const auto rows = readAllRows(*s, u"SELECT CustomerID, CompanyName FROM Customers ORDER BY CustomerID"_qs);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toString(), u"ALFKI"_qs);
    EXPECT_EQ(rows[1][1].toString(), u"Bon app'"_qs);
}

// Long binary values kept as chains of long-value rows: a whole chain reads as one value; a
// chain that leads back round ends at once with an error naming the table and the file, where
// libmdb alone reads on, growing, until memory or the time limit runs out.
TEST(MdbSource, LongValueChainsThatLoopFailCleanly)
{
    using namespace jet3test;
    testsupport::TempDir dir;
    const QList<Column> cols{{"Name", 10, 20, std::nullopt}, {"Data", 11, 0, std::nullopt}};
    // A reference holds the page above the low byte and the row in it: page 6 is 1536, so row 1 of
    // that page is 1537.
    const quint32 lvalPage = 6 << 8;
    // Builds a database with one row, "one", whose Data starts at firstRow of the given parts. The
    // 12 is the length of "Hello, world", 7 and 5 bytes in the two parts.
    const auto file = [&](const QByteArray &usage, quint32 firstRow, const QList<QByteArray> &parts) {
        return database("Pictures", cols, {row(cols, {QByteArray("one"), longValueRef(12, lvalPage | firstRow)})},
                        usage, {dataPage(0, parts)});
    };
    ForeignReadLimits l;
    // Well above the 10 seconds allowed at the end of the loop, so a chain that is stopped by the
    // time limit alone fails the test.
    l.timeoutMs = 20000;
    setForeignReadLimits(l);
    // The first argument of longValuePart is the next part, with 0 for the end. The chains run
    // from row 0 to row 1 and stop, from row 0 to itself, and from row 0 to row 1 and back.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *value; // null: an error
    } cases[] = {
        {"chain", file(pageFiveUsage(), 0, {longValuePart(lvalPage | 1, "Hello, "), longValuePart(0, "world")}),
         "Hello, world"},
        {"chain into itself", file(pageFiveUsage(), 0, {longValuePart(lvalPage | 0, "Hello, ")}), nullptr},
        {"chain back to its start", file(pageFiveUsage(), 0, {longValuePart(lvalPage | 1, "Hello, "),
                                                              longValuePart(lvalPage | 0, "world")}),
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.write(u"pictures.mdb"_qs, c.bytes);
        QElapsedTimer t;
        t.start();
        try {
            auto s = SqliteSession::openSource(openMdbSource(path));
            const auto rows = readAllRows(*s, u"SELECT Name, Data FROM Pictures"_qs);
            // Reached when the read went through, which is right for the whole chain alone.
            ASSERT_TRUE(c.value) << "expected an error";
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0][0].toString(), u"one"_qs);
            EXPECT_EQ(rows[0][1].toByteArray(), QByteArray(c.value));
        } catch (const EOleException &e) {
            // An error for the whole chain is a failure; for the two loops the message must hold
            // the table, the path and the word damaged.
            EXPECT_FALSE(c.value) << e.what();
            EXPECT_TRUE(e.Message().contains(u"Pictures"_qs)) << e.what();
            EXPECT_TRUE(e.Message().contains(path)) << e.what();
            EXPECT_TRUE(e.Message().contains(u"damaged"_qs)) << e.what();
        }
        EXPECT_LT(t.elapsed(), 10000);
    }
    // The limits outlast the test, so the defaults are put back for those that follow.
    setForeignReadLimits(ForeignReadLimits());
}

// A table whose definition page is damaged: the error names the table and the file.
TEST(MdbSource, DamagedTableNamesTheFile)
{
    WEX_REQUIRE_FIXTURES();
    testsupport::TempDir dir;
    QByteArray bytes = testsupport::readAll(testsupport::fixture(u"access/DateTestDatabase.mdb"_qs));
    // Page 18 counted from zero must lie wholly inside the file before its first byte is touched.
    ASSERT_GT(bytes.size(), 19 * 4096);
    // Guards the offset: with another fixture the test stops here instead of damaging some other
    // page.
    ASSERT_EQ(bytes.at(18 * 4096), '\x02'); // the table definition page of DateTest
    bytes[18 * 4096] = '\0';
    const QString path = dir.write(u"hurt.mdb"_qs, bytes);
    auto s = SqliteSession::openSource(openMdbSource(path));
    // The table is still listed, since the damage sits in its own definition; the error has to
    // come when its columns are asked for.
    ASSERT_EQ(s->tables().size(), 1);
    try {
        s->columns(u"DateTest"_qs);
        ADD_FAILURE() << "expected an error";
    } catch (const EOleException &e) {
        EXPECT_TRUE(e.Message().contains(u"DateTest"_qs)) << e.what();
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
    }
}

#ifdef WEX_HAVE_XLSXWRITER
TEST(ExcelSource, XlsxSheetsAreTablesWithHeaderAndTypes)
{
    testsupport::TempDir dir;
    const QString path = dir.file(u"book.xlsx"_qs);
    XlsxBuilder b(path);
    lxw_worksheet *ws = b.sheet("Parts");
    worksheet_write_string(ws, 0, 0, "Code", nullptr);
    worksheet_write_string(ws, 0, 1, "Qty", nullptr);
    worksheet_write_string(ws, 0, 2, "Since", nullptr);
    worksheet_write_string(ws, 0, 3, "Ok", nullptr);
    lxw_datetime when = {2020, 5, 17, 0, 0, 0};
    // Gives P1 with 1.5 and true, P2 with 3.0 and false, P3 with 4.5 and true. The index starts at
    // 1 because row 0 holds the header.
    for (int r = 1; r <= 3; ++r) {
        worksheet_write_string(ws, r, 0, QByteArray("P").append(QByteArray::number(r)).constData(), nullptr);
        worksheet_write_number(ws, r, 1, r * 1.5, nullptr);
        worksheet_write_datetime(ws, r, 2, &when, b.dateFormat);
        worksheet_write_boolean(ws, r, 3, r % 2, nullptr);
    }
    // Two numbers against one text, so the numbers are the majority that the check on this sheet
    // relies on.
    lxw_worksheet *ws2 = b.sheet("Mixed");
    worksheet_write_string(ws2, 0, 0, "V", nullptr);
    worksheet_write_number(ws2, 1, 0, 1, nullptr);
    worksheet_write_number(ws2, 2, 0, 2, nullptr);
    worksheet_write_string(ws2, 3, 0, "three", nullptr);
    b.close();

    // Without an HDR setting the first row gives the column names.
    auto s = SqliteSession::openSource(openExcelSource(path, parseExcelProperties(u"Excel 12.0;"_qs)));
    QStringList names;
    for (const auto &t : s->tables())
        names << t.name;
    // Sheets are listed in the workbook's order, with a dollar sign added to the name.
    EXPECT_EQ(names, (QStringList{u"Parts$"_qs, u"Mixed$"_qs}));
    const auto cols = s->columns(u"Parts$"_qs);
    ASSERT_EQ(cols.size(), 4);
    EXPECT_EQ(cols[0].name, u"Code"_qs);
    // The types come from the cells below the header; the date is known by its cell format, as its
    // value is a number.
    EXPECT_EQ(cols[1].type, adDouble);
    EXPECT_EQ(cols[2].type, adDate);
    EXPECT_EQ(cols[3].type, adBoolean);
    // The condition keeps 3.0 and 4.5, so the first row of the answer is P2.
    const auto rows = readAllRows(*s, u"SELECT * FROM [Parts$] WHERE Qty > 2"_qs);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toString(), u"P2"_qs);
    EXPECT_DOUBLE_EQ(rows[0][1].toDouble(), 3.0);
    EXPECT_EQ(rows[0][2].toDateTime(), QDateTime(QDate(2020, 5, 17), QTime(0, 0)));
    EXPECT_EQ(rows[0][3].toBool(), false);
    // mixed column: the majority type wins and the odd value is Null ...
    EXPECT_EQ(readAllRows(*s, u"SELECT V FROM [Mixed$]"_qs),
              (QList<QVariantList>{{1.0}, {2.0}, {QVariant()}}));
    // ... with IMEX=1 the column is text; HDR=No names the columns F1..Fn
    auto imp = SqliteSession::openSource(
        openExcelSource(path, parseExcelProperties(u"Excel 12.0; IMEX=1; HDR=No;"_qs)));
    // Without a header row the V becomes the first value, and the numbers come as "1" and "2"
    // without decimals.
    EXPECT_EQ(readAllRows(*imp, u"SELECT F1 FROM [Mixed$]"_qs),
              (QList<QVariantList>{{u"V"_qs}, {u"1"_qs}, {u"2"_qs}, {u"three"_qs}}));
    EXPECT_EQ(imp->columns(u"Parts$"_qs)[0].name, u"F1"_qs);
    // Excel sources refuse writing as the Jet files do.
    EXPECT_THROW(imp->execute(u"DELETE * FROM [Parts$]"_qs), EOleException);
}

TEST(ExcelSource, DamagedWorkbooksGiveErrors)
{
    testsupport::TempDir dir;
    const QString good = dir.file(u"good.xlsx"_qs);
    XlsxBuilder b(good);
    lxw_worksheet *ws = b.sheet("S");
    for (int r = 0; r < 50; ++r)
        worksheet_write_number(ws, r, 0, r, nullptr);
    b.close();
    // The intact bytes serve twice: cut in half for the list below and with single bytes changed
    // further down.
    const QByteArray bytes = testsupport::readAll(good);
    // In order: nothing, a zip start with noise after it, half a workbook, a sheet whose XML
    // breaks off, a shared string 7 in a book without shared strings, a column far beyond Excel's
    // last one, XFD, and a sheet that is named but not there.
    const QList<QByteArray> damaged = {
        QByteArray(),
        QByteArray("PK\x03\x04garbage"),
        bytes.left(bytes.size() / 2),
        makeZip(
            {{"xl/workbook.xml", Workbook1},
             {"xl/_rels/workbook.xml.rels", Rels1},
             {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"}}),
        makeZip({{"xl/workbook.xml", Workbook1},
                 {"xl/_rels/workbook.xml.rels", Rels1},
                 {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" "
                                              "t=\"s\"><v>7</v></c></row></sheetData></worksheet>"}}),
        makeZip({{"xl/workbook.xml", Workbook1},
                 {"xl/_rels/workbook.xml.rels", Rels1},
                 {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c "
                                              "r=\"ZZZZ1\"><v>1</v></c></row></sheetData></worksheet>"}}),
        makeZip({{"xl/workbook.xml", Workbook1}, {"xl/_rels/workbook.xml.rels", Rels1}}),
    };
    int i = 0;
    for (const QByteArray &d : damaged) {
        // i moves on as the name is built, so a failure for bad0.xlsx prints 1.
        const QString f = dir.write(u"bad%1.xlsx"_qs.arg(i++), d);
        EXPECT_THROW(SqliteSession::openSource(openExcelSource(f, {}))->columns(u"S$"_qs), EOleException)
            << i;
    }
    // flipped bytes anywhere: an error or a result, never a crash
    for (int pos = 0; pos < bytes.size(); pos += 97) {
        QByteArray d = bytes;
        d[pos] = char(d[pos] ^ 0x55);
        try {
            // Called on the bytes in memory, without a session, so a bad access would happen in
            // this process and be seen.
            XlsxReader::readData(d);
        } catch (const EOleException &) {
        }
    }
    const QString xls =
        dir.write(u"bad.xls"_qs, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
    // Here openExcelSource itself throws, before a session exists.
    EXPECT_THROW(openExcelSource(xls, {}), EOleException);
}

#endif

TEST(ExcelSource, XlsThroughFreexl)
{
    testsupport::TempDir dir;
    using testbiff::Cell;
    // Cells are given by row, column and value. The second sheet holds just two Booleans and no
    // text header.
    const QString path = dir.write(
        u"book.xls"_qs,
        testbiff::xlsFile({{u"Parts"_qs,
                            {Cell{0, 0, u"Code"_qs}, Cell{0, 1, u"Qty"_qs}, Cell{0, 2, u"Since"_qs},
                             Cell{1, 0, u"A1"_qs}, Cell{1, 1, 2.5}, Cell{1, 2, QDate(2019, 7, 1)},
                             Cell{2, 0, u"B2"_qs}, Cell{2, 1, 4.0}, Cell{2, 2, QDate(2020, 1, 31)}}},
                           {u"Flags"_qs, {Cell{0, 0, true}, Cell{1, 0, false}}}}));
    auto s = SqliteSession::openSource(openExcelSource(path, parseExcelProperties(u"Excel 8.0;"_qs)));
    QStringList names;
    for (const auto &t : s->tables())
        names << t.name;
    EXPECT_EQ(names, (QStringList{u"Parts$"_qs, u"Flags$"_qs}));
    // Columns are asked for by the names in the first row, so this also shows that the header was
    // taken from the sheet.
    const auto rows = readAllRows(*s, u"SELECT Code, Qty, Since FROM [Parts$] ORDER BY Code"_qs);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toString(), u"A1"_qs);
    EXPECT_DOUBLE_EQ(rows[1][1].toDouble(), 4.0);
    EXPECT_EQ(rows[1][2].toDateTime().date(), QDate(2020, 1, 31));
    auto noHeader =
        SqliteSession::openSource(openExcelSource(path, parseExcelProperties(u"Excel 8.0; HDR=No"_qs)));
    EXPECT_EQ(noHeader->columns(u"Parts$"_qs)[0].name, u"F1"_qs);
    // The same sheet has three rows when the header counts as data.
    EXPECT_EQ(readAllRows(*noHeader, u"SELECT COUNT(*) FROM [Parts$]"_qs)[0][0].toInt(), 3);

    // damaged: cut short or bytes changed anywhere gives an error or a result, never a crash
    const QByteArray bytes = testsupport::readAll(path);
    // The error has to come from openExcelSource, as no session is opened here.
    EXPECT_THROW(openExcelSource(dir.write(u"cut.xls"_qs, bytes.left(1000)), {}), EOleException);
    // The same name is written anew each round, which works because the session ends with the try
    // block.
    for (int pos = 0; pos < bytes.size(); pos += 61) {
        QByteArray d = bytes;
        d[pos] = char(d[pos] ^ 0xA5);
        const QString f = dir.write(u"flip.xls"_qs, d);
        try {
            auto session = SqliteSession::openSource(openExcelSource(f, {}));
            for (const auto &t : session->tables())
                readAllRows(*session, u"SELECT * FROM [%1]"_qs.arg(t.name));
        } catch (const EOleException &) {
        }
    }
}

// Formulas of an .xls read as the results their maker saved with them, as the .xlsx road does:
// numbers, texts, Booleans, dates by the cell's format; an error or an empty text is empty.
TEST(ExcelSource, XlsFormulasReadTheirSavedResults)
{
    testsupport::TempDir dir;
    using testbiff::Cell;
    // A fourth argument of true makes the cell a formula, with the value as its saved result.
    // QVariant() stands for an error result and QString() for an empty text.
    const QString path = dir.write(
        u"calc.xls"_qs,
        testbiff::xlsFile({{u"Calc"_qs,
                            {Cell{0, 0, u"Code"_qs}, Cell{0, 1, u"Total"_qs}, Cell{0, 2, u"Label"_qs},
                             Cell{0, 3, u"Ok"_qs}, Cell{0, 4, u"Due"_qs}, Cell{0, 5, u"Bad"_qs},
                             Cell{1, 0, u"A"_qs}, Cell{1, 1, 12.5, true}, Cell{1, 2, u"twelve"_qs, true},
                             Cell{1, 3, true, true}, Cell{1, 4, QDate(2024, 2, 29), true}, Cell{1, 5, QVariant(), true},
                             Cell{2, 0, u"B"_qs}, Cell{2, 1, -3.0, true}, Cell{2, 2, QString(), true},
                             Cell{2, 3, false, true}, Cell{2, 4, QDate(1999, 12, 31), true}, Cell{2, 5, 7.0}}}}));
    auto s = SqliteSession::openSource(openExcelSource(path, parseExcelProperties(u"Excel 8.0;"_qs)));
    const auto cols = s->columns(u"Calc$"_qs);
    ASSERT_EQ(cols.size(), 6);
    // The types are worked out from the saved results, since the columns Total, Ok and Due hold
    // nothing but formulas below the header.
    EXPECT_EQ(cols[1].type, adDouble);
    EXPECT_EQ(cols[3].type, adBoolean);
    EXPECT_EQ(cols[4].type, adDate);
    const auto rows = readAllRows(*s, u"SELECT Code, Total, Label, Ok, Due, Bad FROM [Calc$] ORDER BY Code"_qs);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows[0][1].toDouble(), 12.5);
    EXPECT_EQ(rows[0][2].toString(), u"twelve"_qs);
    EXPECT_EQ(rows[0][3].toBool(), true);
    EXPECT_EQ(rows[0][4].toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    // An empty cell comes as an invalid QVariant. The other row of this column holds a plain 7, so
    // the error does not spoil its neighbour.
    EXPECT_FALSE(rows[0][5].isValid()) << "an error result reads as empty";
    EXPECT_DOUBLE_EQ(rows[1][1].toDouble(), -3.0);
    EXPECT_FALSE(rows[1][2].isValid()) << "an empty text reads as empty";
    // A plain toBool() would be false for an empty value too, so the check asks for a value that
    // is there and is false.
    EXPECT_EQ(rows[1][3].isValid() && !rows[1][3].toBool(), true);
    EXPECT_EQ(rows[1][4].toDateTime().date(), QDate(1999, 12, 31));
    EXPECT_DOUBLE_EQ(rows[1][5].toDouble(), 7.0);
}

// A workbook from an independent writer (xlwt): shared strings long enough to run on into
// CONTINUE records, in one and two bytes a character, numbers, dates and Booleans read whole.
TEST(ExcelSource, XlsFromAnotherWriterReadsWhole)
{
    testsupport::TempDir dir;
    const QString xls = dir.file(u"other.xls"_qs);
    QProcess py;
    // The script gets the target path as its first argument. The escapes are doubled so that
    // Python, not the C++ compiler, turns them into letters.
    py.start(u"/usr/bin/python3"_qs,
             {u"-c"_qs,
              u"import sys, datetime, xlwt\n"
              "wb = xlwt.Workbook()\nws = wb.add_sheet('Parts')\n"
              "d = xlwt.easyxf(num_format_str='dd-mm-yyyy')\n"
              "for c, h in enumerate(['Code', 'Text', 'Qty', 'When', 'Ok']): ws.write(0, c, h)\n"
              "for r in range(1, 1501):\n"
              "    ws.write(r, 0, 'P%d' % r)\n"
              "    ws.write(r, 1, (u'\\u00e6\\u00f8\\u00e5' if r % 3 == 0 else u'\\u20ac' if r % 3 == 1 else 'abc') * (r % 40 + 1) + str(r))\n"
              "    ws.write(r, 2, r * 1.25)\n"
              "    ws.write(r, 3, datetime.date(2000, 1, 1) + datetime.timedelta(days=r), d)\n"
              "    ws.write(r, 4, r % 2 == 0)\n"
              "wb.save(sys.argv[1])"_qs,
              xls});
    py.waitForFinished(60000);
    // The exit code says nothing of a program that did not start, so the file itself is looked for
    // as well.
    if (py.exitCode() != 0 || !QFile::exists(xls))
        GTEST_SKIP() << "python3-xlwt not installed";
    auto s = SqliteSession::openSource(openExcelSource(xls, parseExcelProperties(u"Excel 8.0;"_qs)));
    // Read without ORDER BY, as the loop counts on the order of the sheet: script row r is at
    // index r - 1, because the header took the first row.
    const auto rows = readAllRows(*s, u"SELECT Code, Text, Qty, [When], Ok FROM [Parts$]"_qs);
    ASSERT_EQ(rows.size(), 1500);
    for (int r = 1; r <= 1500; ++r) {
        const QVariantList &row = rows[r - 1];
        // Must follow the script's own choice. For r = 4 the rest is 1, so the text is the euro
        // sign five times (4 % 40 + 1) with "4" after it.
        const QString unit = r % 3 == 0 ? u"\u00e6\u00f8\u00e5"_qs : r % 3 == 1 ? u"\u20ac"_qs : u"abc"_qs;
        // Fatal checks in this loop, so that one slip in the reading does not print 1500 failures.
        ASSERT_EQ(row[0].toString(), u"P%1"_qs.arg(r));
        ASSERT_EQ(row[1].toString(), unit.repeated(r % 40 + 1) + QString::number(r)) << r;
        ASSERT_DOUBLE_EQ(row[2].toDouble(), r * 1.25) << r;
        ASSERT_EQ(row[3].toDateTime().date(), QDate(2000, 1, 1).addDays(r)) << r;
        ASSERT_EQ(row[4].toBool(), r % 2 == 0) << r;
    }
}

// Days before 1900 are kept as negative serials by the programs that write them: both roads
// read them as the dates they are, not as a number or as 1900-01-01.
TEST(ExcelSource, DatesBefore1900ReadAsDatesOnBothRoads)
{
    testsupport::TempDir dir;
    using testbiff::Cell;
    // Two dates on either side of the day that counts as 0, 1899-12-30, with 1899-12-29 and its
    // serial of -1 right next to it.
    const QList<QDate> dates{QDate(1850, 3, 1), QDate(1899, 12, 29), QDate(1900, 3, 1), QDate(2001, 9, 9)};
    QList<Cell> cells{Cell{0, 0, u"When"_qs}};
    for (int i = 0; i < dates.size(); ++i)
        cells << Cell{i + 1, 0, dates[i]};
    QStringList books{dir.write(u"old.xls"_qs, testbiff::xlsFile({{u"Dates"_qs, cells}}))};
#ifdef WEX_HAVE_XLSXWRITER
    {
        const QString path = dir.file(u"old.xlsx"_qs);
        XlsxBuilder b(path);
        lxw_worksheet *ws = b.sheet("Dates");
        worksheet_write_string(ws, 0, 0, "When", nullptr);
        // Written as the bare serial with a date format: the days since 1899-12-30, which gives -1
        // for 1899-12-29 and 61 for 1900-03-01.
        for (int i = 0; i < dates.size(); ++i)
            worksheet_write_number(ws, i + 1, 0, double(QDate(1899, 12, 30).daysTo(dates[i])), b.dateFormat);
        b.close();
        books << path;
    }
#endif
    for (const QString &book : books) {
        SCOPED_TRACE(book.toStdString());
        // Both books are opened with the same properties, the .xlsx one included.
        auto s = SqliteSession::openSource(openExcelSource(book, parseExcelProperties(u"Excel 8.0;"_qs)));
        // A negative serial must not turn the column into a number column.
        EXPECT_EQ(s->columns(u"Dates$"_qs)[0].type, adDate);
        const auto rows = readAllRows(*s, u"SELECT [When] FROM [Dates$]"_qs);
        ASSERT_EQ(rows.size(), dates.size());
        for (int i = 0; i < dates.size(); ++i)
            EXPECT_EQ(rows[i][0].toDateTime(), QDateTime(dates[i], QTime(0, 0))) << i;
    }
}

// Valid Excel 97 workbooks that freexl would not open: an empty text among the shared strings
// (other programs than Excel write those), a workbook small enough for the mini stream. They read;
// an encrypted one is refused with a plain message that names the file.
TEST(ExcelSource, ValidWorkbooksFreexlRefusesRead)
{
    testsupport::TempDir dir;
    using testbiff::Cell;
    // A1 has an empty text as its note, B2 an ordinary one; the empty one is what ends up among
    // the shared strings.
    const QList<testbiff::SheetData> book{{u"Parts"_qs,
                                           {Cell{0, 0, u"Code"_qs}, Cell{0, 1, u"Note"_qs}, Cell{1, 0, u"A1"_qs},
                                            Cell{1, 1, QString(u""_qs)}, Cell{2, 0, u"B2"_qs}, Cell{2, 1, u"x"_qs}}}};
    const QByteArray stream = testbiff::workbookStream(book);
    // A compound file keeps streams below 4096 bytes in its mini stream, so a larger book would
    // make that case meaningless.
    ASSERT_LT(stream.size(), 4096);
    // The same workbook stream in two containers, so a failure in one of them points at the
    // container.
    for (const auto &[name, bytes] : {std::pair{u"emptytext.xls"_qs, testbiff::compoundFile(stream)},
                                      std::pair{u"ministream.xls"_qs, testbiff::compoundFileWithMiniStream(stream)}}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.write(name, bytes);
        try {
            auto s = SqliteSession::openSource(openExcelSource(path, parseExcelProperties(u"Excel 8.0;"_qs)));
            // The empty text reads as an empty value, while the row around it stays whole.
            EXPECT_EQ(readAllRows(*s, u"SELECT Code, Note FROM [Parts$] ORDER BY Code"_qs),
                      (QList<QVariantList>{{u"A1"_qs, QVariant()}, {u"B2"_qs, u"x"_qs}}));
        } catch (const EOleException &e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
    }
    // FILEPASS after the workbook's BOF: encrypted
    QByteArray encrypted = stream;
    const QByteArray filePass("\x2F\x00\x06\x00\x00\x00\x00\x00\x00\x00", 10);
    // Put in at byte 20, where the BOF record ends, so that it is read as the record that follows.
    encrypted.insert(20, filePass);
    const QString path = dir.write(u"secret.xls"_qs, testbiff::compoundFile(encrypted));
    try {
        SqliteSession::openSource(openExcelSource(path, {}))->tables();
        ADD_FAILURE() << "an encrypted workbook opened";
    } catch (const EOleException &e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(u"password"_qs)) << e.Message().toStdString();
        // Whatever the case, the library's name has no place in a message meant for the user.
        EXPECT_FALSE(e.Message().contains(u"freexl"_qs, Qt::CaseInsensitive)) << e.Message().toStdString();
    }
}

// A sheet name is one name: a "." in it is shown as "#", as Jet shows it, and the sheet opens.
TEST(ExcelSource, SheetsWithADotInTheNameOpen)
{
    testsupport::TempDir dir;
    using testbiff::Cell;
    QStringList books{dir.write(u"prices.xls"_qs,
                                testbiff::xlsFile({{u"Pris.liste 2024"_qs,
                                                    {Cell{0, 0, u"Code"_qs}, Cell{1, 0, u"A1"_qs}}}}))};
#ifdef WEX_HAVE_XLSXWRITER
    {
        const QString path = dir.file(u"prices.xlsx"_qs);
        XlsxBuilder b(path);
        lxw_worksheet *ws = b.sheet("Pris.liste 2024");
        worksheet_write_string(ws, 0, 0, "Code", nullptr);
        worksheet_write_string(ws, 1, 0, "A1", nullptr);
        b.close();
        books << path;
    }
#endif
    for (const QString &book : books) {
        SCOPED_TRACE(book.toStdString());
        auto s = SqliteSession::openSource(openExcelSource(book, parseExcelProperties(u"Excel 8.0;"_qs)));
        ASSERT_EQ(s->tables().size(), 1);
        // The dot turns into "#" and the dollar sign is added as for other sheets. The query below
        // uses this shown name, in brackets because of the blank.
        EXPECT_EQ(s->tables()[0].name, u"Pris#liste 2024$"_qs);
        EXPECT_EQ(readAllRows(*s, u"SELECT Code FROM [Pris#liste 2024$]"_qs), (QList<QVariantList>{{u"A1"_qs}}));
    }
}

// ---------------------------------------------------------------------------------------------
// The child reader: whatever the outside library does with a hostile file (crash, hang, noise,
// memory), the caller gets a clean error naming the file within the time limit.

namespace
{

// Puts a shell script in the place of the reader program for as long as it lives. The variable and
// the limits belong to the whole process, so keep one at a time, and set other limits after it is
// made, as the constructor replaces them.
struct ReaderStandIn {
    explicit ReaderStandIn(const testsupport::TempDir &dir, const QByteArray &script)
    {
        const QString path = dir.write(u"reader.sh"_qs, "#!/bin/sh\n" + script + "\n");
        // The parent starts the file as a program, so it needs the right to execute.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("WEX_READER_PROGRAM", path.toLocal8Bit());
        ForeignReadLimits l;
        // Three seconds: the hang case below expects this very number in the message.
        l.timeoutMs = 3000;
        l.memoryBytes = qint64(512) << 20;
        setForeignReadLimits(l);
    }
    ~ReaderStandIn()
    {
        // Removes the variable and restores the default limits, also when a failed ASSERT leaves
        // the test early.
        qunsetenv("WEX_READER_PROGRAM");
        setForeignReadLimits(ForeignReadLimits());
    }
};

} // namespace

TEST(ForeignReader, CrashHangNoiseAndMemoryBecomeCleanErrorsNamingTheFile)
{
    testsupport::TempDir dir;
    // The first bytes make the file look like its format, so that the reader is started; the rest
    // does not matter, as the scripts do not read it.
    const QString xls = dir.write(u"hostile.xls"_qs, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(1016, '\x7f'));
    const QString mdb = dir.write(u"hostile.mdb"_qs, QByteArray("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24) + QByteArray(8192, '\x11'));
    // The script is what the child does, and says is a piece of the message expected. With exec
    // the shell becomes the sleeping or growing program itself, so ending the child ends that
    // program. The noise is large enough to fill a pipe, and the memory case asks for 2 GB against
    // a limit of 512 MB.
    const struct {
        const char *name;
        QByteArray script;
        const char *says;
    } cases[] = {
        {"crash", "kill -SEGV $$", "reader stopped"},
        {"hang", "exec sleep 60", "longer than 3 seconds"},
        {"noise", "exec python3 -c \"import sys\nfor i in range(200000): sys.stderr.write('warning: bad page\\\\n')\"",
         "could not be read"},
        {"memory", "exec python3 -c \"b = bytearray(2 * 1024 ** 3)\"", "could not be read"},
    };
    for (const auto &c : cases) {
        // Both formats are read through a child process, so each failure is tried on both.
        for (const QString &file : {xls, mdb}) {
            SCOPED_TRACE(std::string(c.name) + " " + file.toStdString());
            ReaderStandIn standIn(dir, c.script);
            QElapsedTimer t;
            t.start();
            try {
                if (file == xls)
                    SqliteSession::openSource(openExcelSource(file, ExcelOptions()));
                else
                    SqliteSession::openSource(openMdbSource(file));
                ADD_FAILURE() << "expected an error";
            } catch (const EOleException &e) {
                EXPECT_TRUE(e.Message().contains(file)) << e.what();
                EXPECT_TRUE(e.Message().contains(QLatin1String(c.says))) << e.what();
            }
            // The hang is due to end after 3 seconds; the rest is room for a slow machine.
            EXPECT_LT(t.elapsed(), 10000);
        }
    }
}

// A Jet file's reader may take what the file's size can justify, not the whole limit: a small
// file whose reader grows to 600 MB is stopped by the memory bound, not by the time limit.
TEST(ForeignReader, JetReaderMemoryFollowsTheFileSize)
{
    testsupport::TempDir dir;
    const QString mdb = dir.write(u"small.mdb"_qs, QByteArray("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24) + QByteArray(8192, '\x11'));
    // Takes 600 MB and then sleeps for a minute, so that a reader that is let through is caught by
    // the time limit instead, with another message.
    ReaderStandIn standIn(dir, "exec python3 -c \"import time\nb = bytearray(600 * 1024 ** 2)\ntime.sleep(60)\"");
    ForeignReadLimits l = foreignReadLimits();
    // The overall limit of 3 GB is far above 600 MB, so what stops the reader has to be the bound
    // derived from the small file.
    l.memoryBytes = qint64(3) << 30;
    l.timeoutMs = 20000;
    setForeignReadLimits(l);
    QElapsedTimer t;
    t.start();
    try {
        SqliteSession::openSource(openMdbSource(mdb));
        ADD_FAILURE() << "expected an error";
    } catch (const EOleException &e) {
        EXPECT_TRUE(e.Message().contains(mdb)) << e.what();
        // The message for a time limit says "longer than"; it must not show up here.
        EXPECT_FALSE(e.Message().contains(u"longer than"_qs)) << e.what();
    }
    EXPECT_LT(t.elapsed(), 15000);
}

// A reader whose progress count stands still is caught in a loop: it is ended once the count
// has not moved forward for the stall window, long before the time limit, as a damaged file.
TEST(ForeignReader, AReaderWhoseCountStandsStillIsEndedEarlyAsDamaged)
{
    testsupport::TempDir dir;
    const QString mdb = dir.write(u"loop.mdb"_qs, QByteArray("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24) +
                                                      QByteArray(8192, '\x11'));
    const QString xls = dir.write(u"loop.xls"_qs, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                                      QByteArray(1016, '\x7f'));
    // Four ways to make no progress: no count, a count that stops at 3, the same number again and
    // again, and falling numbers. The falling count takes 2.7 seconds, longer than the window, so
    // writing to the file is not enough; the number has to rise.
    const struct {
        const char *name;
        QByteArray script; // $7 is the progress file
        QString file;
    } cases[] = {
        {"counts nothing", "exec sleep 60", mdb},
        {"counts, then stops", "for i in 1 2 3; do echo $i > \"$7\"; sleep 0.3; done\nexec sleep 60", xls},
        {"repeats one count", "while :; do echo 5 > \"$7\"; sleep 0.2; done", mdb},
        {"counts backwards", "for i in 9 8 7 6 5 4 3 2 1; do echo $i > \"$7\"; sleep 0.3; done\nexec sleep 60", xls},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReaderStandIn standIn(dir, c.script);
        ForeignReadLimits l = foreignReadLimits();
        // A minute against a window of 1.5 seconds, so an early end can be put down to the window.
        l.timeoutMs = 60000;
        l.stallMs = 1500;
        setForeignReadLimits(l);
        QElapsedTimer t;
        t.start();
        try {
            if (c.file == xls)
                SqliteSession::openSource(openExcelSource(c.file, ExcelOptions()));
            else
                SqliteSession::openSource(openMdbSource(c.file));
            ADD_FAILURE() << "expected an error";
        } catch (const EOleException &e) {
            EXPECT_TRUE(e.Message().contains(c.file)) << e.what();
            EXPECT_TRUE(e.Message().contains(u"damaged"_qs)) << e.what();
            EXPECT_FALSE(e.Message().contains(u"longer than"_qs)) << e.what();
        }
        // Not ended before a whole window has passed, and not long after it: the case that counts
        // to 3 needs about 0.9 seconds more.
        EXPECT_GE(t.elapsed(), 1500);
        EXPECT_LT(t.elapsed(), 6000);
    }
}

// A slow reader that keeps counting forward is not ended by the stall window: it runs past it
// and its tables arrive whole.
TEST(ForeignReader, ASlowReaderThatKeepsCountingForwardFinishes)
{
    testsupport::TempDir dir;
    const QString mdb = dir.write(u"parts.mdb"_qs, jet3test::database("Parts", {{"Code", 5}, {"Name", 20}},
                                                                       {{"A1", "Bolt"}, {"B2", "Nut"}}));
    const QString reader = rtl::HelperProgramPath(u"wexreader"_qs, QCoreApplication::applicationDirPath());
    // Checked first, because a missing program would otherwise look like a failure of the reading.
    ASSERT_TRUE(QFileInfo(reader).isExecutable()) << reader.toStdString();
    // 4 s of counting (longer in the slower sanitizer build), a step every 0.4 s, then the real
    // reader does the work.
    ReaderStandIn standIn(dir, "i=0; while [ $i -lt " + QByteArray::number(10 * kTimeScale) +
                                   " ]; do i=$((i + 1)); echo $i > \"$7\"; sleep 0.4; done\nexec '" +
                                   QFile::encodeName(reader) + "' \"$@\"");
    ForeignReadLimits l = foreignReadLimits();
    l.timeoutMs = 60000;
    // One step takes 0.4 seconds, well inside the window, while the ten steps together take 4
    // seconds and run past it. Both the steps and the window grow with the time scale.
    l.stallMs = 1500 * kTimeScale;
#ifdef WEX_SANITIZE
    // The stand-in ends as our own reader, which in this build reserves terabytes of address
    // space for its shadow memory: no memory bound here (this test is about the stall window).
    l.memoryBytes = std::numeric_limits<qint64>::max();
    // The bound that follows the file's size has a base of its own, so it is lifted together with
    // the overall one.
    l.jetBaseBytes = l.memoryBytes;
#endif
    setForeignReadLimits(l);
    QElapsedTimer t;
    t.start();
    auto s = SqliteSession::openSource(openMdbSource(mdb));
    // Shows that the counting did happen and outlasted the window; without this a script that was
    // passed over would go unnoticed.
    EXPECT_GE(t.elapsed(), 3500 * kTimeScale);
    const auto rows = readAllRows(*s, u"SELECT Code, Name FROM Parts ORDER BY Code"_qs);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][1].toString(), u"Bolt"_qs);
    EXPECT_EQ(rows[1][0].toString(), u"B2"_qs);
}

// The real reader counts what it reads into the progress file its parent watches: at least a
// step for every row of a Jet table and of a workbook's sheet.
TEST(ForeignReader, TheRealReaderCountsItsRowsIntoTheProgressFile)
{
    testsupport::TempDir dir;
    QList<QList<QByteArray>> jetRows;
    QList<testbiff::Cell> cells;
    // Forty rows in both files, so one lower bound on the count serves for both.
    for (int i = 0; i < 40; ++i) {
        jetRows.append({QByteArray::number(i), "row " + QByteArray::number(i)});
        cells.append(testbiff::Cell{i, 0, double(i)});
    }
    const QString mdb = dir.write(u"rows.mdb"_qs, jet3test::database("Rows", {{"Id", 5}, {"Text", 10}}, jetRows));
    const QString xls = dir.write(u"rows.xls"_qs, testbiff::xlsFile({{u"Rows"_qs, cells}}));
    const QString reader = rtl::HelperProgramPath(u"wexreader"_qs, QCoreApplication::applicationDirPath());
    for (const auto &[kind, file] : {std::pair{u"jet"_qs, mdb}, std::pair{u"xls"_qs, xls}}) {
        SCOPED_TRACE(kind.toStdString());
        const QString progress = dir.file(kind + u".progress"_qs);
        const QString out = dir.file(kind + u".sqlite"_qs);
        QProcess child;
        // The reader is started directly, without the parent code. The progress file is its
        // seventh argument, the $7 of the scripts above.
        child.start(reader, {kind, file, out, u"0"_qs, u"0"_qs, u"8"_qs, progress});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        bool ok = false;
        // ok is false for an empty or partly written file, so a missing count is not taken for 0.
        const qulonglong count = testsupport::readAll(progress).trimmed().toULongLong(&ok);
        EXPECT_TRUE(ok);
        // At least and not exactly 40, as the reader may count other steps besides the rows.
        EXPECT_GE(count, 40u);
    }
}

TEST(ForeignReader, DamagedFilesThroughTheRealReaderFailCleanlyAndFast)
{
    testsupport::TempDir dir;
    ForeignReadLimits l;
    // Higher than the 15 seconds checked below, so an error that had to wait for the time limit
    // counts as a failure.
    l.timeoutMs = 20000;
    setForeignReadLimits(l);
    // A cut compound file, one whose sector chain points at itself, and a Jet header over noise.
    QByteArray loop("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    loop += QByteArray(16, '\0') + QByteArray("\x3E\x00\x03\x00\xFE\xFF\x09\x00\x06\x00", 10);
    // Fills the header up to 512 bytes: 34 are written so far, so 478 zeros follow. The table that
    // the loop below writes starts right after it.
    loop += QByteArray(512 - loop.size(), '\0');
    loop += QByteArray(512, '\0');
    for (int i = 0; i < 128; ++i) // every sector's next is itself
        std::memcpy(loop.data() + 512 + 4 * i, "\0\0\0\0", 4);
    const QStringList files{
        dir.write(u"cut.xls"_qs, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\xff')),
        dir.write(u"loop.xls"_qs, loop),
        dir.write(u"noise.mdb"_qs, QByteArray("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24) + QByteArray(4096 * 4, '\x5a')),
    };
    for (const QString &f : files) {
        QElapsedTimer t;
        t.start();
        try {
            // The extension picks the road, so a new file in the list needs the right one.
            auto s = f.endsWith(u".xls"_qs) ? SqliteSession::openSource(openExcelSource(f, ExcelOptions()))
                                            : SqliteSession::openSource(openMdbSource(f));
            // Reads to the last row, as damage may not be noticed at the opening.
            for (const auto &table : s->tables())
                readAllRows(*s, u"SELECT * FROM [%1]"_qs.arg(table.name));
            ADD_FAILURE() << "expected an error: " << f.toStdString();
        } catch (const EOleException &e) {
            EXPECT_TRUE(e.Message().contains(f)) << e.what();
        }
        EXPECT_LT(t.elapsed(), 15000) << f.toStdString();
    }
    setForeignReadLimits(ForeignReadLimits());
}

namespace
{

// A compound file of `sectors` sectors whose first `fatSectors` are allocation-table sectors of
// zeros: every chain, the directory's first, leads from sector 0 back to sector 0. The table then
// lists 128 entries for every sector of the file.
QByteArray loopingCompoundFile(quint32 sectors, quint32 fatSectors)
{
    // Writes a 32-bit number in the file's byte order, whatever the order of the machine.
    const auto put = [](QByteArray &b, qsizetype at, quint32 v) {
        qToLittleEndian<quint32>(v, b.data() + at);
    };
    QByteArray head(512, '\0');
    std::memcpy(head.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    std::memcpy(head.data() + 24, "\x3E\x00\x03\x00\xFE\xFF\x09\x00\x06\x00", 10);
    put(head, 44, fatSectors);
    put(head, 48, 0); // the directory
    put(head, 56, 4096);
    put(head, 60, 0xFFFFFFFE);
    // The header has room for 109 table sectors; the rest are listed in extra sectors of 127
    // entries, rounded up. For 8000 table sectors 7891 remain, which takes 63 extra sectors.
    const quint32 inHead = qMin<quint32>(109, fatSectors);
    const quint32 difatSectors = (fatSectors - inHead + 126) / 127;
    // The extra sectors come right after the table sectors, so the first one's number is
    // fatSectors. With none needed the end mark goes in instead.
    put(head, 68, difatSectors ? fatSectors : 0xFFFFFFFE);
    put(head, 72, difatSectors);
    for (quint32 i = 0; i < 109; ++i)
        put(head, 76 + 4 * i, i < inHead ? i : 0xFFFFFFFF);
    // Left at zero, so each table entry names sector 0 as the next one, which closes the loop. The
    // body needs room for the table and the extra sectors: 8000 + 63 fits into 8192.
    QByteArray body(qsizetype(sectors) * 512, '\0');
    // Goes on where the header's list stopped, at 109 when the header is full.
    quint32 next = inHead;
    for (quint32 n = 0; n < difatSectors; ++n) {
        const qsizetype at = qsizetype(fatSectors + n) * 512;
        // Fills 127 entries with table sectors in turn; once they run out, the unused places get
        // the same mark as in the header.
        for (int i = 0; i < 127; ++i)
            put(body, at + 4 * i, next < fatSectors ? next++ : 0xFFFFFFFF);
        // The last place of an extra sector links to the next one, and in the final sector it
        // holds the end mark.
        put(body, at + 4 * 127, n + 1 < difatSectors ? fatSectors + n + 1 : 0xFFFFFFFE);
    }
    return head + body;
}

} // namespace

// A workbook whose sector chain runs round is refused as soon as the chain is longer than the
// file has sectors: quickly, in memory near the file's size, naming the file. (Bounded by the
// table's entries alone, 4 MB of file grew to half a gigabyte before the error.)
TEST(ForeignReader, ALoopingSectorChainIsRefusedQuicklyInBoundedMemory)
{
    testsupport::TempDir dir;
    // 8192 sectors are 4 MB of file, while 8000 table sectors of 128 entries list 1024000 places.
    // A bound by entries would let the chain run 125 times as long as a bound by sectors.
    const QString xls = dir.write(u"loop.xls"_qs, loopingCompoundFile(8192, 8000));
    ForeignReadLimits l;
    l.timeoutMs = 20000;
    l.memoryBytes = qint64(192) << 20; // the reader program's own needs and a few times the file
    setForeignReadLimits(l);
    QElapsedTimer t;
    t.start();
    try {
        SqliteSession::openSource(openExcelSource(xls, ExcelOptions()));
        ADD_FAILURE() << "expected an error";
    } catch (const EOleException &e) {
        EXPECT_TRUE(e.Message().contains(xls)) << e.what();
        // The word shows that the check on the chain refused the file, and not the memory or the
        // time limit.
        EXPECT_TRUE(e.Message().contains(u"chain"_qs)) << e.what();
        EXPECT_EQ(e.ErrorCode(), E_FAIL_);
    }
    EXPECT_LT(t.elapsed(), 5000 * kTimeScale);
    setForeignReadLimits(ForeignReadLimits());
}

// The reader's answer is its last line: what a library printed before it (a hex dump of a
// damaged page) does not take the error's code. The real reader keeps that noise out of its
// answer; the parent reads the code behind any noise.
TEST(ForeignReader, TheErrorCodeSurvivesALibrarysNoiseOnStandardOutput)
{
    testsupport::TempDir dir;
    // The content matters little in the first half, where the script answers without reading the
    // file.
    const QString mdb = dir.write(u"noisy.mdb"_qs, QByteArray("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24) +
                                                       QByteArray(8192, '\x11'));
    {
        SCOPED_TRACE("a reader that prints a dump before its answer");
        // The dump holds tabs as well, so splitting the output at its first tabs would give the
        // wrong fields. The answer is the last line: code, native code and message, parted by
        // tabs.
        ReaderStandIn standIn(dir,
                              "printf '0000: 00 01 02 03\\t 04 05  ....\\n0010: 41 42\\t43 44  ABCD\\n'\n"
                              "printf '%s\\t-1206\\tUnrecognized database format.\\n' -2147467259\nexit 2");
        try {
            SqliteSession::openSource(openMdbSource(mdb));
            ADD_FAILURE() << "expected an error";
        } catch (const EOleException &e) {
            EXPECT_EQ(e.ErrorCode(), E_FAIL_) << e.what();
            EXPECT_EQ(e.NativeError(), -1206);
            // The message is the third field alone, without a line of the dump in it.
            EXPECT_EQ(e.Message(), u"Unrecognized database format."_qs);
        }
    }
    // Asked for here and not at the top, as the first half needs no fixture.
    WEX_REQUIRE_FIXTURES();
    SCOPED_TRACE("the real reader on a damaged file that libmdb prints about");
    QByteArray damaged = testsupport::readAll(testsupport::fixture(u"access/DateTestDatabase.mdb"_qs));
    // The byte changed next must lie inside the file.
    ASSERT_GT(damaged.size(), 72359);
    damaged[72359] = char(131); // a row of a data page: libmdb dumps it as it reads
    const QString file = dir.write(u"damaged.mdb"_qs, damaged);
    const QString reader = rtl::HelperProgramPath(u"wexreader"_qs, QCoreApplication::applicationDirPath());
    // Started without the parent, so that the standard output can be looked at as the reader wrote
    // it.
    QProcess child;
    // its result cannot be written: it fails after reading the tables
    child.start(reader, {u"jet"_qs, file, dir.file(u"missing/out.sqlite"_qs)});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_NE(child.exitCode(), 0);
    const QByteArray out = child.readAllStandardOutput();
    // The output has to begin with the code itself, so nothing may be printed in front of the
    // answer.
    EXPECT_TRUE(out.startsWith(QByteArray::number(qint32(E_FAIL_)) + "\t")) << out.toStdString();
    // One line break means one line: the library's dump was kept out and not merely put after the
    // answer.
    EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
}
