// The record readers: delimited lines with their quoting, fixed widths, multi-record layouts,
// the header record, code pages and zipped files; the delimiter names and the strategy slots.
#include "ImpFixtures.h"

#include "core/ui/Language.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"
#include "platform/zip/ZipArchive.h"

#include <gtest/gtest.h>

using namespace imptest;

namespace
{

// Writes the text to in.csv in the given folder, replacing the one from the call before, and
// returns every record with its values joined by "|". A damaged line comes back as "#" and its
// code, so one expected list can cover good and bad lines alike.
QStringList readCsv(const TempDir &dir, const QString &text, QChar delim = QLatin1Char(','), bool header = false)
{
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, QStringLiteral("in.csv"), text));
    rec.SetImportType(impCSV);
    rec.SetDelimit(delim);
    rec.FieldNamesInFirstRecord = header;
    EXPECT_EQ(rec.OpenImportFile(), 0);
    return readAll(rec);
}

} // namespace

TEST(ImportReaders, DelimitedLinesSplitWithQuotesAndEmptyValues)
{
    TempDir dir;
    const struct {
        QString text;
        QStringList want;
    } cases[] = {
        {u"a,b,c\r\n"_qs, {u"a|b|c"_qs}},
        {u"a,,c\r\n"_qs, {u"a||c"_qs}},
        {u"a,b,\r\n"_qs, {u"a|b|"_qs}},
        {u"\"x,1\",2\n\"it\"\"s\",3\n"_qs, {u"x,1|2"_qs, u"it\"s|3"_qs}},
        // a quoted value that never closes is a damaged line: reported, not taken as a value
        {u"\"abc,d\n"_qs, {u"#-10009"_qs}},
        // text after the closing quote up to the delimiter is dropped
        {u"\"a\"b,c\n"_qs, {u"a|c"_qs}},
        // a line of blanks is one value of blanks
        {u"   \n"_qs, {u"   "_qs}},
        // a line break inside quotes is not supported by lines; CR LF ends the line
        {u"1,2\r\n3,4"_qs, {u"1|2"_qs, u"3|4"_qs}},
    };
    // Each round uses a reader of its own, so a quote character learnt from one text cannot carry
    // over into the next case.
    for (const auto &c : cases)
        EXPECT_EQ(readCsv(dir, c.text), c.want) << c.text.toStdString();
}

TEST(ImportReaders, EmptyLinesArePassedOverNotTheEnd)
{
    TempDir dir;
    // Six lines, three of them empty, give three records. Only the real end of the file may end
    // the reading, or everything after the first empty line would be lost.
    EXPECT_EQ(readCsv(dir, u"a,1\r\n\r\nb,2\r\n\r\n\r\nc,3\r\n"_qs), (QStringList{u"a|1"_qs, u"b|2"_qs, u"c|3"_qs}));
    EXPECT_EQ(readCsv(dir, u"\n\nx;y\n"_qs, QLatin1Char(';')), QStringList{u"x|y"_qs});
}

TEST(ImportReaders, LeadingApostropheDoesNotBecomeTheFilesQuote)
{
    TempDir dir;
    // the first value starts with an apostrophe but is no quoted value: it is kept, and later
    // double-quoted values are still unquoted
    EXPECT_EQ(readCsv(dir, u"'Hello,world\n\"a,b\",c\nO'Brien,'x'\n"_qs),
              (QStringList{u"'Hello|world"_qs, u"a,b|c"_qs, u"O'Brien|'x'"_qs}));
    // a whole apostrophe-quoted value is read as quoted while the file has no quote character,
    // and does not become it
    EXPECT_EQ(readCsv(dir, u"'x,1',2\n'it''s',3\n\"q\",4\n"_qs),
              (QStringList{u"x,1|2"_qs, u"it's|3"_qs, u"q|4"_qs}));
}

TEST(ImportReaders, HeaderRecordIsReadByReadFieldNamesOnly)
{
    TempDir dir;
    EXPECT_EQ(readCsv(dir, u"CODE,NAME\r\nA1,Bolt\r\nA2,Nut\r\n"_qs, QLatin1Char(','), true),
              (QStringList{u"A1|Bolt"_qs, u"A2|Nut"_qs}));
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"h.csv"_qs, u"CODE,NAME\r\nA1,Bolt\r\n"_qs));
    rec.SetImportType(impCSV);
    ASSERT_EQ(rec.OpenImportFile(), 0);
    EXPECT_EQ(rec.ReadFieldNames(), -1); // not asked for
    rec.FieldNamesInFirstRecord = true;
    // The refused call above must not have moved past the first line: CODE and NAME are still
    // there to be read, and they land in Values() like the values of any other record.
    EXPECT_EQ(rec.ReadFieldNames(), 0);
    EXPECT_EQ(rec.Values(), (QStringList{u"CODE"_qs, u"NAME"_qs}));
}

TEST(ImportReaders, EveryCodePageOfTheSettings)
{
    TempDir dir;
    const QString text = u"Ærø;Ünïcödé €\r\nÅ;ß\r\n"_qs;
    const QStringList want{u"Ærø|Ünïcödé €"_qs, u"Å|ß"_qs};
    // With code page 0 the caller names no encoding and the reader has to find it in the file.
    // 65001 and 65002 must both read the same UTF-8 text. Every letter here, the euro sign
    // included, exists in 1252, so one expected list fits all the rows.
    const struct {
        QString enc;
        int codePage;
    } cases[] = {
        {u"utf8bom"_qs, 0},    {u"utf8"_qs, 65001},   {u"utf8"_qs, 65002}, {u"utf16bom"_qs, 0},
        {u"utf16"_qs, 1200},   {u"utf16be"_qs, 0},    {u"ansi"_qs, 1252},
    };
    for (const auto &c : cases) {
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"cp_"_qs + c.enc + u".txt"_qs, text, c.enc));
        rec.SetImportType(impCSV);
        rec.SetDelimit(QLatin1Char(';'));
        rec.SetCodePage(c.codePage);
        ASSERT_EQ(rec.OpenImportFile(), 0) << c.enc.toStdString();
        EXPECT_EQ(readAll(rec), want) << c.enc.toStdString() << " " << c.codePage;
    }
    // OEM 850 has no euro sign: its own letters come back
    TDBImpRecord oem;
    oem.SetImportFileName(writeText(dir, u"oem.txt"_qs, u"Ærø;Å\r\n"_qs, u"oem"_qs));
    oem.SetImportType(impCSV);
    oem.SetDelimit(QLatin1Char(';'));
    oem.SetCodePage(850);
    ASSERT_EQ(oem.OpenImportFile(), 0);
    EXPECT_EQ(readAll(oem), QStringList{u"Ærø|Å"_qs});
    // changing the code page of an open file reads it again in the new page
    oem.SetCodePage(1252);
    // The reader had already reached the end of the file. In page 850 the letters Æ, ø and Å are
    // the bytes 92, 9B and 8F (hex), and 1252 gives those bytes other meanings, so the same file
    // can no longer read as the same text.
    EXPECT_NE(readAll(oem), QStringList{u"Ærø|Å"_qs});
}

TEST(ImportReaders, ZippedTextIsReadFromTheFirstEntryAndSetsTheZipType)
{
    TempDir dir;
    const QString zip = dir.file(u"parts.zip"_qs);
    // The literal is split after the byte order mark because the A of "A1" is a hex digit and
    // would otherwise be taken into the \xBF escape. No code page is set below, so the mark is
    // what tells that the entry is UTF-8.
    ASSERT_TRUE(wex::zip::WriteSingleEntryArchive(zip, u"parts.txt"_qs, QByteArray("\xEF\xBB\xBF" "A1;Bø\r\n\r\nA2;C\r\n"),
                                                  QByteArray())
                    .ok());
    TDBImpRecord rec;
    rec.SetImportFileName(zip);
    rec.SetImportType(impCSV);
    // The file name is set before the type: impCSV is asked for, and the zip name turns it into
    // impCSVZIP. Code that compares the type later must expect the zip variant, not the one it
    // set.
    EXPECT_EQ(rec.ImportType(), impCSVZIP);
    rec.SetDelimit(QLatin1Char(';'));
    ASSERT_EQ(rec.OpenImportFile(), 0);
    EXPECT_EQ(readAll(rec), (QStringList{u"A1|Bø"_qs, u"A2|C"_qs}));
    EXPECT_EQ(rec.ImpFile()->ExtractedFileName(), u"parts.txt"_qs);
    // a table type leaves the strategies of a zip name alone
    rec.SetImportType(impAccess);
    EXPECT_EQ(rec.ImportType(), impAccess);
    // a damaged archive is a file failure, not an empty import
    TDBImpRecord bad;
    // The bytes begin with the signature of a zip entry but have no directory after it, so the
    // file looks like an archive and fails only when it is opened.
    bad.SetImportFileName(dir.write(u"bad.zip"_qs, QByteArray("PK\x03\x04 broken")));
    bad.SetImportType(impCSV);
    EXPECT_GE(bad.OpenImportFile(), 20002);
    // a missing file gives 1
    TDBImpRecord none;
    none.SetImportFileName(dir.file(u"none.csv"_qs));
    none.SetImportType(impCSV);
    EXPECT_EQ(none.OpenImportFile(), 1);
}

TEST(ImportReaders, FixedWidthLinesAreCutByTheLayout)
{
    TempDir dir;
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"f.txt"_qs, u"ABC1234XYZW\r\nABC12\r\n\r\nDEF5678GH\r\n"_qs));
    rec.SetImportType(ImpFixed);
    // The widths add up to 9. The first line has 11 characters, so its last two, ZW, belong to no
    // field and are dropped without an error. The second has 5: A takes ABC, and B needs 4 but
    // finds 2, so the line is too short and only the whole field A is kept in Values().
    addField(rec.ImpRecord(), u"A"_qs, 3);
    addField(rec.ImpRecord(), u"B"_qs, 4);
    addField(rec.ImpRecord(), u"C"_qs, 2);
    ASSERT_EQ(rec.OpenImportFile(), 0);
    bool first = true;
    EXPECT_EQ(rec.GetNextRecord(first), 0);
    EXPECT_EQ(rec.Values(), (QStringList{u"ABC"_qs, u"1234"_qs, u"XY"_qs}));
    EXPECT_EQ(rec.GetNextRecord(first), ieLineTooShort);
    EXPECT_EQ(rec.Values(), QStringList{u"ABC"_qs});
    // the empty line is passed over
    EXPECT_EQ(rec.GetNextRecord(first), 0);
    EXPECT_EQ(rec.Values(), (QStringList{u"DEF"_qs, u"5678"_qs, u"GH"_qs}));
    EXPECT_EQ(rec.GetNextRecord(first), -1);
}

TEST(ImportReaders, NumbersWithImpliedDecimals)
{
    TDBImpRecord rec;
    TImpRecord *r = rec.ImpRecord();
    // With decimals, the last digits of a value without a point are its fraction: 000123 with 2
    // gives 1.23, and 5 is filled up to .05 with no zero before the point. Without decimals only
    // leading zeros go, and one stays when there is nothing else. A blank in front stops the
    // stripping. A comma counts as a written decimal point even though the separator is set to a
    // point, and 00,75 keeps one zero before it.
    const struct {
        QString in;
        int dec;
        QString out;
    } cases[] = {{u"000123"_qs, 2, u"1.23"_qs}, {u"5"_qs, 2, u".05"_qs},  {u"0000"_qs, 2, u"0.00"_qs},
                 {u"00042"_qs, 0, u"42"_qs},    {u"000"_qs, 0, u"0"_qs},   {u"  7"_qs, 0, u"  7"_qs},
                 // a value written with its decimal point keeps it; only leading zeros go
                 {u"12.50"_qs, 2, u"12.50"_qs}, {u"0012.5"_qs, 2, u"12.5"_qs}, {u"00,75"_qs, 2, u"0,75"_qs}};
    rtl::FormatSettings fs = rtl::DefaultFormatSettings();
    const rtl::FormatSettings saved = fs;
    // The separator that goes into the formatted number comes from settings shared by the whole
    // process. It is fixed here so that the results do not depend on the machine's locale, and put
    // back at the end for the tests that follow.
    fs.DecimalSeparator = QLatin1Char('.');
    rtl::SetDefaultFormatSettings(fs);
    for (const auto &c : cases) {
        // The reader and its layout serve all the cases, so the field of the case before has to go
        // first. The new field is as wide as the input and takes in the whole line.
        r->impFields.clear();
        addField(r, u"N"_qs, int(c.in.size()), fNumber, c.dec);
        TempDir dir;
        rec.SetImportFileName(writeText(dir, u"n.txt"_qs, c.in + u"\r\n"_qs));
        rec.SetImportType(ImpFixed);
        ASSERT_EQ(rec.OpenImportFile(), 0);
        bool first = true;
        // ReadNextFIXEDRecord only cuts the line; the zeros and the decimal point are handled by
        // FormatFields as a second step. GetNextRecord does both, as the multi-record test shows
        // with 123 read as 12.3.
        ASSERT_EQ(rec.ReadNextFIXEDRecord(first), 0);
        rec.FormatFields();
        EXPECT_EQ(rec.Strings(0), c.out) << c.in.toStdString();
        // The file is closed before the round's temporary folder goes away and before the reader
        // is given the next file.
        rec.CloseImportFile();
    }
    rtl::SetDefaultFormatSettings(saved);
}

namespace
{
// A multi-record filter file: D deletes, C changes, U updates-or-adds, H is a header.
QString writeMultiFilter(const TempDir &dir, bool fixed)
{
    QString t = u"[FILTER]\r\nNAME=Orders\r\nFileExtension=.ORD\r\nFilterType=1\r\nDelimiter=;\r\n"_qs;
    // This decides where a line carries its type: in its first character when the widths are
    // fixed, in column 0 when it is delimited. That text is matched with the $TYPEID of the
    // sections to choose the layout the line is read by.
    t += fixed ? u"Type=Fixed\r\nID_Length=1\r\n"_qs : u"Type=CSV\r\nID_Field=0\r\n"_qs;
    t += u"[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nKEY=S,4\r\n"_qs;
    // The number type is written as N, then the decimals after a colon, then the width: N:1,3
    // takes three characters and reads 123 as 12.3.
    t += u"[UPDATE]\r\n$TYPEID=U\r\nID=S,1\r\nKEY=S,4\r\nQTY=N:1,3\r\n"_qs;
    t += u"[HEADER]\r\n$TYPEID=H\r\nID=S,1\r\nDATE=S,8\r\n"_qs;
    return dir.write(u"orders.flt"_qs, t.toLatin1());
}
} // namespace

TEST(ImportReaders, MultiRecordFixedWidthSkipsUnknownTypesAndGoesOn)
{
    TempDir dir;
    const rtl::FormatSettings saved = rtl::DefaultFormatSettings();
    rtl::FormatSettings fs = saved;
    fs.DecimalSeparator = QLatin1Char('.');
    rtl::SetDefaultFormatSettings(fs);
    TImpFilterRec filter;
    ASSERT_TRUE(ReadImportFilter(writeMultiFilter(dir, true), filter));
    EXPECT_EQ(filter.filtertype, ftMultiRecord);
    EXPECT_EQ(filter.imptype, ImpFixed);
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"o.txt"_qs, u"H20240101\r\nUK001123\r\nXjunk\r\nDK002\r\nUK00\r\nUK003045\r\n"_qs));
    rec.SetImportType(ImpFixed);
    // The length of the type text is handed to the reader by the caller, before the layouts are
    // loaded and the file is opened.
    rec.SetIDLength(filter.idlength);
    Calls calls;
    // The callback answers in place of a user and notes each call. What it returns becomes the
    // result of GetNextRecord, so a damaged line shows up below as -10005, the value of
    // ieSkipRecord.
    calls.answer = [](int, const QString &, TErrorTypes) { return int(ieSkipRecord); };
    rec.errorproc = calls.proc();
    // The layouts load without a table. HEADER is left out of the count but is still kept: the H
    // line below is recognised and cut by it.
    EXPECT_EQ(rec.LoadFilterSetup(nullptr, filter), 2); // DELETE and UPDATE; HEADER is not counted
    ASSERT_EQ(rec.OpenImportFile(), 0);
    QStringList seen;
    bool first = true;
    for (int i = 0; i < 10; ++i) {
        const int r = rec.GetNextRecord(first);
        if (r == -1)
            break;
        seen << QStringLiteral("%1:%2:%3")
                    .arg(r)
                    .arg(rec.ImpRecord() ? rec.ImpRecord()->Typeid : u"-"_qs)
                    .arg(rec.Values().join(u'|'));
    }
    // UK001123 splits into U, K001 and 123. The line with the unknown type X returns 0 like a good
    // one, but with no layout chosen and the whole line as its only value, so a caller has to test
    // ImpRecord() for null before using it. UK00 has three characters left for the four of KEY, so
    // only U is kept, and reading goes on with the next line.
    EXPECT_EQ(seen, (QStringList{u"0:H:H|20240101"_qs, u"0:U:U|K001|12.3"_qs, u"0:-:Xjunk"_qs, u"0:D:D|K002"_qs,
                                 u"-10005:U:U"_qs, u"0:U:U|K003|4.5"_qs}));
    ASSERT_EQ(calls.seen.size(), 1);
    EXPECT_EQ(calls.seen[0].code, ieLineTooShort);
    EXPECT_EQ(calls.seen[0].msg, u"ERROR: Unexpected end of line, in line 5"_qs);
    rtl::SetDefaultFormatSettings(saved);
}

TEST(ImportReaders, MultiRecordDelimitedChecksValueCountsAndTheIdColumn)
{
    TempDir dir;
    TImpFilterRec filter;
    ASSERT_TRUE(ReadImportFilter(writeMultiFilter(dir, false), filter));
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"o.csv"_qs, u"U;K1;12\r\nU;K2\r\nD;K3;9\r\nZ;q\r\n;\r\nD;K4\r\n"_qs));
    rec.SetImportType(impCSV);
    Calls calls;
    calls.answer = [](int, const QString &, TErrorTypes) { return int(ieSkipRecord); };
    rec.errorproc = calls.proc();
    rec.LoadFilterSetup(nullptr, filter);
    // The first line has three values, so there is no column 5 to take the type from. That is
    // reported as too few fields and goes through the callback, not treated as an unknown type.
    rec.SetIDField(5); // a column the lines do not have
    ASSERT_EQ(rec.OpenImportFile(), 0);
    bool first = true;
    EXPECT_EQ(rec.GetNextRecord(first), ieSkipRecord);
    ASSERT_EQ(calls.seen.size(), 1);
    EXPECT_EQ(calls.seen[0].code, ieTooFewFields);
    rec.SetIDField(0);
    calls.seen.clear();
    first = true;
    QStringList seen;
    for (int i = 0; i < 10; ++i) {
        const int r = rec.GetNextRecord(first);
        if (r == -1)
            break;
        seen << QStringLiteral("%1:%2").arg(r).arg(rec.ImpRecord() ? rec.ImpRecord()->Typeid : u"-"_qs);
    }
    // UPDATE has three fields and DELETE two; $TYPEID is not one of them. U;K2 has a value too few
    // and D;K3;9 one too many, and both are refused. Z and the empty type of the line with only a
    // delimiter match no section: they return 0 without a layout and without a call to the
    // callback.
    EXPECT_EQ(seen, (QStringList{u"0:U"_qs, u"-10005:U"_qs, u"-10005:D"_qs, u"0:-"_qs, u"0:-"_qs, u"0:D"_qs}));
    ASSERT_EQ(calls.seen.size(), 2);
    EXPECT_EQ(calls.seen[0].msg, u"ERROR: Could only read 2 of 3 fields in line 2"_qs);
    EXPECT_EQ(calls.seen[1].msg, u"ERROR: 3 fields in line 3 (expected 2 fields)"_qs);
}

TEST(ImportReaders, PreviewShowsTheFirstLines)
{
    TempDir dir;
    QString text;
    for (int i = 1; i <= 30; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"p.txt"_qs, text));
    rec.SetImportType(impCSV);
    const QStringList lines = rec.ReadPreview().split(u"\r\n"_qs);
    // The file has 30 lines and the preview stops after 25. There is no line break after the last
    // one, or the split would give a 26th, empty entry.
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(lines.first(), u"line 1"_qs);
    EXPECT_EQ(lines.last(), u"line 25"_qs);
    // The preview opens the file by itself and must close it again, so that a later OpenImportFile
    // starts from the beginning.
    EXPECT_FALSE(rec.IsImportFileOpen());
}

TEST(ImportEngine, SearchFieldOutOfRangeIsRefused)
{
    TDBImpRecord rec;
    // The position in the map is the table's field and the number there is the file's column, with
    // -1 for a field that gets nothing. Table field 0 is searched by, so SearchIndex is column 2.
    setMap(rec, {2, -1, 0}, 0);
    EXPECT_EQ(rec.SearchField(), 0);
    EXPECT_EQ(rec.ImpRecord()->SearchIndex, 2);
    // A field with no column cannot be searched by: 1 is inside the map but holds -1, and the
    // others lie outside it. A refused call has to leave both the field and its column as they
    // were, because the two are used together.
    for (int bad : {-1, 1, 3, 100}) {
        EXPECT_FALSE(rec.SetSearchField(bad)) << bad;
        EXPECT_EQ(rec.SearchField(), 0);
        EXPECT_EQ(rec.ImpRecord()->SearchIndex, 2);
    }
    // Field 2 is filled from column 0, so SearchIndex follows to 0.
    EXPECT_TRUE(rec.SetSearchField(2));
    EXPECT_EQ(rec.ImpRecord()->SearchIndex, 0);
}

TEST(ImportEngine, DelimiterNamesAndSetupKeys)
{
    EXPECT_EQ(DelimitToStr(QLatin1Char('\t')), u"TAB"_qs);
    EXPECT_EQ(DelimitToStr(QLatin1Char(';')), u";"_qs);
    EXPECT_EQ(StrToDelimit(u"tab"_qs), QLatin1Char('\t'));
    EXPECT_EQ(StrToDelimit(u";"_qs), QLatin1Char(';'));
    // A text of more than one character that is not a known name is not cut to its first
    // character; like an empty one, it gives the list separator.
    EXPECT_EQ(StrToDelimit(u";;"_qs), ListSeparatorChar());
    EXPECT_EQ(StrToDelimit(QString()), ListSeparatorChar());
    for (const QString &name : {u"PRICE"_qs, u"$Delimit"_qs, u"A=B"_qs, u"x]y[z"_qs, u";c"_qs, u" pad "_qs,
                                u"100%"_qs, u"Ærø $ 1"_qs}) {
        // A field name becomes the key of a "key=value" line. An equals sign would end the key
        // early, and a dollar sign in front would make it look like a setting such as $TYPEID.
        // Whatever the key looks like, turning it back must give the exact name, including blanks
        // at its ends and a percent sign of its own.
        const QString key = FieldNameToSetupKey(name);
        EXPECT_FALSE(key.startsWith(u'$')) << name.toStdString();
        EXPECT_FALSE(key.contains(u'=') || key.contains(u']')) << name.toStdString();
        EXPECT_EQ(SetupKeyToFieldName(key), name);
    }
    EXPECT_EQ(FieldNameToSetupKey(u"PRICE"_qs), u"PRICE"_qs); // plain names are stored as they are
}

TEST(ImportFilter, FilterSectionAndLayoutLines)
{
    TempDir dir;
    const struct {
        QString delimiter;
        QChar want;
    } delims[] = {{u"Delimiter=;"_qs, QLatin1Char(';')}, {u"Delimiter=tab"_qs, QLatin1Char('\t')},
                  {u"Delimiter=;;"_qs, ListSeparatorChar()}};
    for (const auto &d : delims) {
        TImpFilterRec f;
        // The file has only the delimiter line, so the checks below also fix the defaults: no
        // FilterType means a standard filter, and no Type means CSV.
        ASSERT_TRUE(ReadImportFilter(dir.write(u"d.flt"_qs, (u"[FILTER]\r\n"_qs + d.delimiter).toLatin1()), f));
        EXPECT_EQ(f.delimit, d.want) << d.delimiter.toStdString();
        EXPECT_EQ(f.filtertype, ftStandard);
        EXPECT_EQ(f.imptype, impCSV);
    }
    TImpFilterRec oem;
    ReadImportFilter(dir.write(u"o.flt"_qs, "[FILTER]\r\nOEMConvert=1\r\nFileExtension=.TXT;.CSV\r\n"), oem);
    EXPECT_EQ(oem.CodePage, rtl::OemCodePage());
    EXPECT_EQ(oem.GetFilterStr(), u"*.TXT;*.CSV"_qs);
    TImpFilterRec both;
    // A CodePage line wins over OEMConvert when both are there, and a FilterType outside the known
    // numbers falls back to the standard filter.
    ReadImportFilter(dir.write(u"b.flt"_qs, "[FILTER]\r\nOEMConvert=1\r\nCodePage=1200\r\nFilterType=7\r\n"), both);
    EXPECT_EQ(both.CodePage, 1200);
    EXPECT_EQ(both.filtertype, ftStandard);

    TImpFilterRec single;
    // Blanks around the equals sign and small letters are accepted. N:2,8 is a number with two
    // decimals and width 8. An unknown type letter becomes a string and keeps its width, and a
    // line without a width becomes a string of length 0, even with the letter N. No line is
    // dropped, so the fields keep their positions.
    ReadImportFilter(dir.write(u"s.flt"_qs, "[FILTER]\r\nType=fixed\r\nFilterType=0\r\n[IMPORT]\r\n"
                                            "PRICE = n:2,8\r\nNAME = X,8\r\nODD = N\r\n"),
                     single);
    TDBImpRecord rec;
    rec.SetImportType(single.imptype);
    EXPECT_EQ(rec.LoadFilterSetup(nullptr, single), 1);
    ASSERT_EQ(rec.ImpRecord()->impFields.size(), 3u);
    const auto &fs = rec.ImpRecord()->impFields;
    EXPECT_EQ(fs[0]->fType, fNumber);
    EXPECT_EQ(fs[0]->Decimals, 2);
    EXPECT_EQ(fs[0]->Length, 8);
    EXPECT_EQ(fs[1]->fType, fString);
    EXPECT_EQ(fs[1]->Length, 8);
    EXPECT_EQ(fs[2]->fType, fString);
    EXPECT_EQ(fs[2]->Length, 0);

    TImpFilterRec multi;
    ReadImportFilter(dir.write(u"m.flt"_qs, "[FILTER]\r\nFilterType=1\r\n[CHANGE]\r\n$TYPEID = C\r\nK=S,2\r\n"
                                            "[HEADER]\r\n$TYPEID=H\r\nK=S,2\r\n[DELETE]\r\n$TYPEID=D\r\n"),
                     multi);
    TDBImpRecord m;
    m.SetImportType(impCSV);
    // CHANGE is the only one counted: HEADER is kept but not counted, and DELETE has no fields and
    // gives no layout.
    EXPECT_EQ(m.LoadFilterSetup(nullptr, multi), 1);
    ASSERT_NE(m.ImpRecords(), nullptr);
    EXPECT_EQ(m.ImpRecords()->size(), 2u); // a section with only $TYPEID gives no layout
    // With several layouts none is current until a line's type or SelectImpRecord chooses one, so
    // ImpRecord() is null right after loading.
    EXPECT_EQ(m.ImpRecord(), nullptr);
    m.SelectImpRecord(ChangeCmd);
    ASSERT_NE(m.ImpRecord(), nullptr);
    EXPECT_EQ(m.ImpRecord()->Typeid, u"C"_qs);
    // a single-record filter afterwards gets a layout of its own again
    EXPECT_EQ(m.LoadFilterSetup(nullptr, single), 1);
    ASSERT_NE(m.ImpRecord(), nullptr);
    EXPECT_EQ(m.ImpRecord()->impFields.size(), 3u);
}

TEST(ImportEngine, DefaultCallbackAsksAndItsAnswersDecide)
{
    wex::gui::ScriptedAnswers shown;
    TDBImpRecord rec;
    // The answers are used up in this order by the first four calls below. The same answer means
    // different things by error: 1 skips the record when a value is too long, but for the table
    // error it gives 0.
    shown.answer(1).answer(2).answer(1).answer(0);
    // The message carries its parts separated by semicolons: the field, its size and the length of
    // the value. The question shown puts them in another order, the length first.
    EXPECT_EQ(rec.DefaultImportErrorProc(ieValueTooLong, u"PARTNO;10;14"_qs, EimpRec), ieSkipRecord);
    EXPECT_EQ(shown.asked()[0].text, rtl::Format(LangText(243), u"14"_qs, u"PARTNO"_qs, u"10"_qs));
    // the first button says that the value is cut to the field's size
    EXPECT_EQ(shown.asked()[0].buttons.value(0), LangText(671));
    EXPECT_EQ(rec.DefaultImportErrorProc(ieValueTooLong, u"PARTNO;10;14"_qs, EimpRec), ieValueTooLong);
    EXPECT_EQ(rec.DefaultImportErrorProc(9729, u"Key violation"_qs, ETable), 0);
    EXPECT_EQ(rec.DefaultImportErrorProc(9729, u"Key violation"_qs, ETable), 9729);
    // A disk file error is returned as it came without asking anyone, which is why the count of
    // questions below stays at four.
    EXPECT_EQ(rec.DefaultImportErrorProc(20004, QString(), EDiskFile), 20004);
    EXPECT_EQ(shown.asked().size(), 4);
    // two installs and one restore leave the first installed callback
    rec.SetErrorProc([](int, const QString &, TErrorTypes) { return 1; });
    rec.SetErrorProc([](int, const QString &, TErrorTypes) { return 2; });
    rec.RestoreErrorProc();
    EXPECT_EQ(rec.errorproc(-1, QString(), ETable), 1);
}

namespace
{
// Every record the reader gives, a damaged line as "#code:values", until the end.
QStringList readEvery(TDBImpRecord &rec)
{
    QStringList out;
    bool first = true;
    // The bound ends the loop even if the reader never reports the end; it lies far above the
    // 12001 records of the largest file read through here.
    for (int guard = 0; guard < 100000; ++guard) {
        const int r = rec.GetNextRecord(first);
        if (r == -1)
            break;
        out << (r == 0 ? rec.Values().join(u'|') : QStringLiteral("#%1:%2").arg(r).arg(rec.Values().join(u'|')));
        // ieRecordFailed concerns one line and the next can still be read, so the loop goes on.
        // Any other code is noted once and ends the reading.
        if (r != 0 && r != ieRecordFailed)
            break;
    }
    return out;
}
} // namespace

TEST(ImportReaders, AnUnclosedQuoteIsOneDamagedLineAndTheLinesAfterItAreRead)
{
    TempDir dir;
    // An open quote may close on a later line, but only where a delimiter or the line's end
    // follows the closing quote. If none is found, the first line alone is damaged: its values are
    // given with the open quote kept and the rest of the line unsplit, as in "b,x, and the lines
    // looked at in the search are read as records of their own.
    const struct {
        QString text;
        QStringList want;
        QStringList errors;
    } cases[] = {
        // no quote follows: the quote never closes
        {u"1,a\r\n2,\"b,x\r\n3,c\r\n4,d\r\n"_qs,
         {u"1|a"_qs, u"#-10009:2|\"b,x"_qs, u"3|c"_qs, u"4|d"_qs},
         {u"ERROR: Unclosed quote in line 2"_qs}},
        // a later quoted value does not end the open one: its quote is followed by text
        {u"1,\"a\r\n2,b\r\n3,\"c\",z\r\n"_qs,
         {u"#-10009:1|\"a"_qs, u"2|b"_qs, u"3|c|z"_qs},
         {u"ERROR: Unclosed quote in line 1"_qs}},
        // a value with a line break, as the export writes it, is still one value
        {u"\"1\",\"two\r\nlines\",\"x\"\r\n\"2\",\"one\",\"y\"\r\n"_qs,
         {u"1|two\r\nlines|x"_qs, u"2|one|y"_qs},
         {}},
        // a break in two values of one record, an empty line inside a value included
        {u"\"1\",\"a\r\n\r\nb\",\"c\r\nd\"\r\n\"2\",\"e\",\"f\"\r\n"_qs,
         {u"1|a\r\n\r\nb|c\r\nd"_qs, u"2|e|f"_qs},
         {}},
        // a long line before a value with breaks in short lines, and a plain line after it
        {u"\"1\",\""_qs + QString(70, u'x') + u"\",\"long\"\r\n\"2\",\"ab\r\ncd\",\"z\"\r\n3,e\r\n"_qs,
         {u"1|"_qs + QString(70, u'x') + u"|long"_qs, u"2|ab\r\ncd|z"_qs, u"3|e"_qs},
         {}},
    };
    for (const auto &c : cases) {
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"q.csv"_qs, c.text));
        rec.SetImportType(impCSV);
        rec.SetDelimit(u',');
        ASSERT_EQ(rec.OpenImportFile(), 0);
        QStringList errors;
        QStringList got;
        bool first = true;
        for (int guard = 0; guard < 100; ++guard) {
            const int r = rec.GetNextRecord(first);
            if (r == -1)
                break;
            // The error text belongs to the last read, so it is fetched before the next call.
            // ieRecordFailed is the -10009 of the expected lists.
            if (r == ieRecordFailed)
                errors << rec.LastReadError();
            got << (r == 0 ? rec.Values().join(u'|') : QStringLiteral("#%1:%2").arg(r).arg(rec.Values().join(u'|')));
        }
        EXPECT_EQ(got, c.want) << c.text.toStdString();
        EXPECT_EQ(errors, c.errors) << c.text.toStdString();
    }
}

TEST(ImportReaders, ValuesKeptFromEarlierRecordsStayAsRead)
{
    TempDir dir;
    // one value per line (the value is the whole line) and values across lines: what a caller
    // keeps of a record is not changed by reading the next ones
    const QString text = u"abcdefghijklmnop\r\nxy\r\n\"q\r\nr\"\r\n\"a,b\"\r\nlast one\r\nz\r\n"_qs;
    const QList<QStringList> want = {{u"abcdefghijklmnop"_qs}, {u"xy"_qs},       {u"q\r\nr"_qs},
                                     {u"a,b"_qs},              {u"last one"_qs}, {u"z"_qs}};
    for (const QString &enc : {u"ansi"_qs, u"utf8"_qs, u"utf16bom"_qs}) {
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"one_"_qs + enc + u".csv"_qs, text, enc));
        rec.SetImportType(impCSV);
        rec.SetDelimit(u',');
        // The UTF-8 file is written without a byte order mark here, so the reader has to be told
        // its code page.
        if (enc == u"utf8")
            rec.SetCodePage(65001);
        ASSERT_EQ(rec.OpenImportFile(), 0);
        QList<QStringList> kept;
        bool first = true;
        for (int guard = 0; guard < 20; ++guard) {
            const int r = rec.GetNextRecord(first);
            if (r == -1)
                break;
            ASSERT_EQ(r, 0);
            // The copy is compared only after the whole file has been read. A long value followed
            // by a short one, as abcdefghijklmnop by xy, would show any text written over a buffer
            // that the copy still shares.
            kept << rec.Values();
        }
        EXPECT_EQ(kept, want) << enc.toStdString();
    }
}

TEST(ImportReaders, AnUnclosedQuoteLooksOnlyAsFarAsItsBound)
{
    // thousands of lines without a quote after the open one: every one of them is read
    TempDir dir;
    QString text = u"0,\"open\r\n"_qs;
    // One arg() call fills both places of %1, so line i reads "i,vi" and any line lost or read
    // twice would shift the values checked below.
    for (int i = 1; i <= 12000; ++i)
        text += QStringLiteral("%1,v%1\r\n").arg(i);
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"big.csv"_qs, text));
    rec.SetImportType(impCSV);
    rec.SetDelimit(u',');
    ASSERT_EQ(rec.OpenImportFile(), 0);
    const QStringList got = readEvery(rec);
    // One damaged line and the 12000 after it: lines passed while looking for the closing quote
    // are all given back, in order and once each.
    ASSERT_EQ(got.size(), 12001);
    EXPECT_EQ(got.first(), u"#-10009:0|\"open"_qs);
    EXPECT_EQ(got[1], u"1|v1"_qs);
    EXPECT_EQ(got.last(), u"12000|v12000"_qs);
    // The damaged line counts as a record too, so record numbers stay in step with the lines of
    // this file.
    EXPECT_EQ(rec.RecordNo(), 12001);
}

TEST(ImportReaders, DelimitedSingleRecordFilterKeepsNumbersAsWritten)
{
    TempDir dir;
    const rtl::FormatSettings saved = rtl::DefaultFormatSettings();
    rtl::FormatSettings fs = saved;
    fs.DecimalSeparator = QLatin1Char('.');
    rtl::SetDefaultFormatSettings(fs);
    TImpFilterRec filter;
    ASSERT_TRUE(ReadImportFilter(dir.write(u"prices.flt"_qs, "[FILTER]\r\nNAME=Prices\r\nFileExtension=.PRC\r\n"
                                                               "Delimiter=;\r\nFilterType=0\r\n"
                                                               "[IMPORT]\r\nCODE=S,4\r\nPRICE=N:2,8\r\nREF=N,5\r\n"),
                                 filter));
    ASSERT_EQ(filter.filtertype, ftSingleRecord);
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"p.prc"_qs, u"A1;12.50;00042\r\nA2;7;0100\r\n"_qs));
    rec.SetImportType(impCSV);
    EXPECT_EQ(rec.LoadFilterSetup(nullptr, filter), 1);
    ASSERT_EQ(rec.OpenImportFile(), 0);
    // The layout gives decimals and widths, but in a delimited file they do not reshape the
    // values: 7 stays 7 where a fixed-width field with two decimals would make it .07, and 00042
    // keeps its zeros.
    EXPECT_EQ(readEvery(rec), (QStringList{u"A1|12.50|00042"_qs, u"A2|7|0100"_qs}));
    rtl::SetDefaultFormatSettings(saved);
}

// Values are split into the buffers of the record before: a copy of the earlier values stays as
// it was, and values that grow, shrink, empty or fill the whole line read as themselves.
TEST(ImportReaders, ValuesOfTheRecordBeforeStayAsTheyWereWhenTheNextIsRead)
{
    TempDir dir;
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(
        dir, u"v.csv"_qs, u"abc;de;fghij\r\nx;;yyyyyyyyyy\r\nwhole\r\nlonger than before;z;\r\n;\"q;q\";tail\r\n"_qs));
    rec.SetImportType(impCSV);
    rec.SetDelimit(QLatin1Char(';'));
    ASSERT_EQ(rec.OpenImportFile(), 0);
    // The number of values changes from 3 to 1 and back to 3, so values left over from a longer
    // record would show. A delimiter at the end or the start of a line stands for an empty value
    // there, and the quoted q;q keeps its delimiter.
    const QList<QStringList> want{{u"abc"_qs, u"de"_qs, u"fghij"_qs},
                                  {u"x"_qs, u""_qs, u"yyyyyyyyyy"_qs},
                                  {u"whole"_qs},
                                  {u"longer than before"_qs, u"z"_qs, u""_qs},
                                  {u""_qs, u"q;q"_qs, u"tail"_qs}};
    QList<QStringList> kept;
    bool first = true;
    // Each record is checked as soon as it is read, and all of them again through the kept copies
    // after the end, which tells a wrong split apart from a value changed later.
    for (const QStringList &w : want) {
        ASSERT_EQ(rec.GetNextRecord(first), 0);
        EXPECT_EQ(rec.Values(), w);
        kept << rec.Values();
    }
    EXPECT_EQ(rec.GetNextRecord(first), -1);
    EXPECT_EQ(kept, want);
}
