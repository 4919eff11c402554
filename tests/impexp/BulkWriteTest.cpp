// Records added straight through the dBase driver give the same files, answers and counts as
// records added through the dataset: numbers at the edges of their widths, dates on the days
// clocks change, memos, nulls, over-long texts, a failing record and a cancel in the middle of a
// batch, keys found again within the same file.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QDate>
#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>

using namespace imptest;
using namespace wraptest;

namespace
{

using bde::FieldDesc;
using bde::FieldKind;

// What one import leaves behind, so that the two ways of writing can be compared. The three bulk
// counts tell which way was taken and are expected to differ; result, counts, calls, rows and file
// bytes have to agree. A new member takes part in the comparison once expectSameAs checks it, and
// for the merge once that test does too.
struct Outcome {
    int result = 0;
    QString counts;
    QStringList calls;
    QByteArray dbf, dbt, mdx;
    QStringList rows;
    int bulk = 0;
    int bulkUpdated = 0;
    int bulkFound = 0;
    bool cancelled = false;
    QString current; // the record the dataset is on after the run
};

// One import, described apart from the way it is written. The tests fill the first members by
// position (name, fields, indexes, lines, answer, codePage), so a new member belongs after
// codePage; put earlier, it would shift those initialisers.
struct Case {
    const char *name;
    QList<FieldDesc> fields;
    QList<bde::IndexDesc> indexes;
    QStringList lines;
    // the error callback's answer to (code, message)
    std::function<int(int, const QString &)> answer = [](int, const QString &) { return 0; };
    // The code page of the table. The import file is written and read as UTF-8 whatever stands
    // here, so a line can bring a character the table cannot store.
    int codePage = 1252;
    bool update = false;
    int cancelAfter = 0; // records after which the run is cancelled (0: none)
    bool shared = false;  // the table stays open for others during the run
    bool keyIndex = true; // an index on the key field ID (else the run keeps a map of the keys)
    QStringList base;     // lines imported before the run, the same way for both
    // With this set, an empty value in a line leaves the stored value alone: the line "m06;;;"
    // keeps m06|six|six|6, where it would otherwise empty all three fields.
    bool ignoreNulls = false;
    QString revField; // the field that takes the run's revision on a change
    // records written through the driver before the table opens (the table's path)
    std::function<void(const QString &)> prepare;
    // another user of the shared table, after each record of the run (records so far, path)
    std::function<void(int, const QString &)> between;
};

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<none>");
    return f.readAll();
}

// What a run left: counts, questions, how many records went straight through the driver, and
// the rows the dataset shows after it (the table is closed here).
void noteRun(Outcome &out, const TImportRun &run, const TDBImpRecord &rec, const Calls &calls, const TempDir &dir,
             TwexTable &table)
{
    const TImportCounts &n = run.Counts;
    out.counts = QStringLiteral("total %1 upd %2 add %3 skip %4 fail %5")
                     .arg(n.Total)
                     .arg(n.Updated)
                     .arg(n.Added)
                     .arg(n.Skipped)
                     .arg(n.Failed);
    // Each import works in a temporary directory of its own, so a message that names a file would
    // differ between the two ways. The directory is replaced by a fixed word before the texts are
    // kept.
    for (const Calls::Call &k : calls.seen)
        out.calls << QStringLiteral("%1 %2").arg(k.code).arg(QString(k.msg).replace(dir.path(), u"<dir>"_qs));
    out.bulk = rec.BulkAppended();
    out.bulkUpdated = rec.BulkUpdated();
    out.bulkFound = rec.BulkFound();
    // Read before the index is changed and the rows are listed, as both may move the dataset away
    // from the record the run left it on. An empty table has no current record, and the text then
    // stays empty.
    if (!table.Dataset()->IsEmpty())
        out.current = table.Dataset()->Fields()[0]->AsString();
    // Drops the index choice, so that the order of the rows does not depend on which index was
    // active after the run.
    table.SetIndexName(QString());
    out.rows = rowsOf(table.Dataset());
    table.Close();
}

// Call this after the table and its connection are gone, as importCase does by ending its inner
// block first. Then whatever they write while closing is part of the bytes compared.
void noteFiles(Outcome &out, const TempDir &dir, const QString &path)
{
    out.dbf = bytesOf(path);
    out.dbt = bytesOf(dir.file(u"t.dbt"_qs));
    out.mdx = bytesOf(dir.file(u"t.mdx"_qs));
}

// Imports the case's lines into a new table; viaDataset puts a handler on the dataset, which
// sends every record through the dataset's insert and post.
Outcome importCase(const Case &c, bool viaDataset)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    const QString path = dir.file(u"t.dbf"_qs);
    bde::dbase::CreateOptions o;
    o.level = 4;
    o.codePage = c.codePage;
    // A case may bring its own tag named ID. The standard one is added just when there is none, so
    // that the table does not get two tags of the same name.
    QList<bde::IndexDesc> tags = c.indexes;
    if (c.keyIndex &&
        std::none_of(tags.begin(), tags.end(), [](const bde::IndexDesc &d) { return d.name == u"ID"_qs; }))
        tags << bde::IndexDesc{u"ID"_qs, u"ID"_qs, {u"ID"_qs}};
    bde::dbase::createTable(path, c.fields, tags, o);
    // Has to come before the connection is opened: the key test opens the table exclusively here
    // to write its records.
    if (c.prepare)
        c.prepare(path);
    Outcome out;
    {
        auto conn = openConnection(path);
        TwexTable table(nullptr, conn.get());
        table.SetTableName(u"t.dbf"_qs);
        table.Open();
        // The base lines go in through an import record of their own and before the handler is set
        // below. Both ways therefore start from the same stored records, and the bulk counts of
        // the measured run do not include the base.
        if (!c.base.isEmpty()) {
            TDBImpRecord first;
            first.SetImportFileName(
                writeText(dir, u"base.csv"_qs, c.base.join(u"\r\n"_qs) + u"\r\n"_qs, u"utf8"_qs));
            first.SetImportType(impCSV);
            first.SetDelimit(QLatin1Char(';'));
            first.SetCodePage(65001);
            QList<int> all;
            for (int i = 0; i < c.fields.size(); ++i)
                all << i;
            setMap(first, all, 0);
            TImportRun run(&first, &table);
            if (run.Run() != 0)
                ADD_FAILURE() << "the base lines were not taken";
        }
        // The handler does nothing; its presence alone turns the run to the dataset. It is set
        // after the base import, which would otherwise take a different way in the two runs.
        if (viaDataset)
            table.Dataset()->AfterPost = [](db::TDataSet *) {};
        TDBImpRecord rec;
        // Every line, the last one included, ends with CR and LF, so the number of records equals
        // the number of lines.
        rec.SetImportFileName(writeText(dir, u"in.csv"_qs, c.lines.join(u"\r\n"_qs) + u"\r\n"_qs, u"utf8"_qs));
        rec.SetImportType(impCSV);
        rec.SetDelimit(QLatin1Char(';'));
        rec.SetCodePage(65001);
        QList<int> map;
        for (int i = 0; i < c.fields.size(); ++i)
            map << i;
        // Column i of the file goes to field i of the table, and the first field, ID, is the key.
        // A line therefore has to give its values in the order of the case's fields.
        setMap(rec, map, 0);
        rec.DoUpdate = c.update;
        rec.IgnoreNullValues = c.ignoreNulls;
        // The base import does not get these settings. Stored records keep the revision their base
        // line gave, and an R7 found afterwards must come from the measured run.
        if (!c.revField.isEmpty()) {
            rec.UpdateRevField = c.revField;
            rec.Revision = u"R7"_qs;
        }
        Calls calls;
        // The case's answer sees code and message but not the error types. The lambda holds a
        // reference to the case, which is fine because the run ends inside this function.
        calls.answer = [&c](int code, const QString &m, TErrorTypes) { return c.answer(code, m); };
        rec.errorproc = calls.proc();
        TImportRun run(&rec, &table);
        run.ExclusiveWrites = !c.shared;
        int seen = 0;
        // The callback is set just when a case needs it. It counts the record first, lets the
        // other user write, and then says whether to go on. With cancelAfter 17 the calls 1 to 16
        // return true and the 17th returns false, so the 17th record is still counted. With
        // cancelAfter 0 it returns true each time.
        if (c.cancelAfter > 0 || c.between)
            run.OnRecord = [&seen, &c, &path] {
                ++seen;
                if (c.between)
                    c.between(seen, path);
                return c.cancelAfter <= 0 || seen < c.cancelAfter;
            };
        out.result = run.Run();
        out.cancelled = run.Cancelled;
        // Still inside the block, because the rows are read from the open table; the files are
        // read after the block, when everything is closed.
        noteRun(out, run, rec, calls, dir, table);
    }
    noteFiles(out, dir, path);
    return out;
}

// Gives the offset for the failure message. When one array is the beginning of the other, the
// result is the shorter length: 3 for arrays of 3 and 5 bytes that agree as far as they go.
qsizetype firstDifference(const QByteArray &a, const QByteArray &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// Runs the case twice, each time on a new table, and compares what is left. The bulk counts are
// checked first: if both runs went through the dataset, all comparisons below would hold and prove
// nothing. The member current is not compared here; a test of its own covers it.
void expectSameAs(const Case &c)
{
    SCOPED_TRACE(std::string(c.name) + (c.keyIndex ? "" : ", keys in a map"));
    const Outcome bulk = importCase(c, false);
    const Outcome set = importCase(c, true);
    // the quick way was taken, and only there
    EXPECT_GT(bulk.bulk + bulk.bulkUpdated, 0);
    // Added records alone would satisfy the check above, so a case that changes stored records
    // also has to show a change written through the driver.
    if (!c.base.isEmpty() && c.update)
        EXPECT_GT(bulk.bulkUpdated, 0);
    // the stored records were found through the driver, and the dataset was moved by nobody
    if ((!c.base.isEmpty() || c.prepare) && c.update)
        EXPECT_GT(bulk.bulkFound, 0);
    EXPECT_EQ(set.bulk, 0);
    EXPECT_EQ(set.bulkUpdated, 0);
    EXPECT_EQ(set.bulkFound, 0);
    EXPECT_EQ(bulk.result, set.result);
    EXPECT_EQ(bulk.counts, set.counts);
    EXPECT_EQ(bulk.calls, set.calls);
    EXPECT_EQ(bulk.cancelled, set.cancelled);
    EXPECT_EQ(bulk.rows, set.rows);
    EXPECT_EQ(bulk.dbf.size(), set.dbf.size());
    // Compared with == inside EXPECT_TRUE, so that a failure prints the offset of the first
    // difference and not the contents of both files.
    EXPECT_TRUE(bulk.dbf == set.dbf) << "the .dbf files differ at byte " << firstDifference(bulk.dbf, set.dbf);
    EXPECT_TRUE(bulk.dbt == set.dbt) << "the .dbt files differ";
    EXPECT_TRUE(bulk.mdx == set.mdx) << "the .mdx files differ";
}

// With the key field indexed and, where it can be, without (the run then keeps a key map).
void expectSame(const Case &c)
{
    expectSameAs(c);
    // The second pass needs a table without any tag ID. If the case brings that tag itself,
    // importCase would create it even with keyIndex false, and no key map would be used; such a
    // case runs once.
    if (c.keyIndex && std::none_of(c.indexes.begin(), c.indexes.end(),
                                   [](const bde::IndexDesc &d) { return d.name == u"ID"_qs; })) {
        Case mapped = c;
        mapped.keyIndex = false;
        expectSameAs(mapped);
    }
}

FieldDesc field(const char *name, char type, int size, int decimals, FieldKind kind)
{
    return {QString::fromLatin1(name), type, size, decimals, kind, false};
}

// The width counts every character, sign and decimal point included. A field of width 8 with 2
// decimals holds 99999.99 and -9999.99, both eight characters, but not 100000.00. In the same way
// width 4 ends at 9999 and -999.
const QList<FieldDesc> kNumbers{field("ID", 'C', 6, 0, FieldKind::String), field("S", 'N', 4, 0, FieldKind::Integer),
                                field("I", 'N', 9, 0, FieldKind::Integer), field("W", 'N', 12, 0, FieldKind::Integer),
                                field("D", 'N', 8, 2, FieldKind::Number), field("F", 'F', 10, 3, FieldKind::Float)};

// Lines r01 and r02 fill each width exactly, and r03 to r06 each go one digit beyond it in one
// field. Rounding up to two decimals would carry 99999.995 in r07 to nine characters. In r13 the
// value is 2^53 + 1, the first whole number a double cannot hold, and in r19 1e400 is beyond a
// double's range. The other lines bring signs, blanks, a comma, exponents, an empty value and
// words that are no numbers.
const QStringList kNumberLines{
    u"r01;9999;999999999;999999999999;99999.99;999999.999"_qs,
    u"r02;-999;-99999999;-99999999999;-9999.99;-99999.999"_qs,
    u"r03;10000;1;1;1;1"_qs,
    u"r04;1;1000000000;1;1;1"_qs,
    u"r05;1;1;1000000000000;1;1"_qs,
    u"r06;1;1;1;100000.00;1"_qs,
    u"r07;1;1;1;99999.995;1"_qs,
    u"r08;1;1;1;-0.001;-0.0001"_qs,
    u"r09;1;1;1;1,25;1e3"_qs,
    u"r10;1;1;1; 2.5 ;+7"_qs,
    u"r11;abc;1;1;1;1"_qs,
    u"r12;1;99999999999;1;1;1"_qs,
    u"r13;1;1;9007199254740993;1;1"_qs,
    u"r14;;;;;"_qs,
    u"r15;0;0;0;0;0"_qs,
    u"r16;1;1;1;0.005;0.0005"_qs,
    u"r17; 1;1;1;1;1"_qs,
    u"r18;-0;-0;-0;-0;-0"_qs,
    u"r19;1;1;1;1e-320;1e400"_qs,
    u"r20;1;1;12.5;1;1"_qs,
    u"r21;40000;1;1;1;1"_qs, // beyond the small integer's range
};

} // namespace

TEST(BulkAppend, NumbersAtTheEdgesOfTheirWidthsAsThroughTheDataset)
{
    Case c{"numbers", kNumbers, {}, kNumberLines};
    expectSame(c);
    Case shared = c;
    // The same lines once more with the table open for others, which is a separate setting of the
    // run (ExclusiveWrites).
    shared.shared = true;
    expectSame(shared);
    // expectSame shows that the two ways agree, not that they are right: the same mistake in both
    // would pass. The checks from here on compare one run with values written out by hand.
    const Outcome o = importCase(c, false);
    // the widths' edges fit; one more digit is an error of that record alone
    EXPECT_TRUE(o.rows.contains(u"r01|9999|999999999|999999999999|99999.99|999999.999"_qs)) << o.rows.join(u'\n').toStdString();
    // Just r03 may give this message for S. The 40000 of r21 has five digits as well, yet it is
    // expected to be refused with another message, as a value beyond the small integer's range.
    EXPECT_TRUE(o.calls.filter(u"does not fit field S"_qs).size() == 1) << o.calls.join(u'\n').toStdString();
    EXPECT_FALSE(o.rows.filter(u"r03|"_qs).size() != 0);
}

TEST(BulkAppend, NumbersWithAnIndexOnEveryFieldAsThroughTheDataset)
{
    QList<bde::IndexDesc> tags;
    for (const char *n : {"ID", "S", "W", "D"})
        tags << bde::IndexDesc{QString::fromLatin1(n), QString::fromLatin1(n), {QString::fromLatin1(n)}};
    expectSame({"indexed numbers", kNumbers, tags, kNumberLines});
}

TEST(BulkAppend, DatesOnTheDaysClocksChangeAsThroughTheDataset)
{
    // In Sao Paulo the clocks went from 00:00 straight to 01:00 on 2018-11-04, so that day has no
    // local midnight, and the last hour of 2018-02-17 came twice. A date carried as a local time
    // can slip to the next or previous day there. Copenhagen changes in the night hours of
    // 2026-03-29 and 2026-10-25.
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo"}) {
        testsupport::ZoneScope tz(zone);
        SCOPED_TRACE(zone);
        QStringList lines;
        int k = 0;
        // Seventeen texts, d1 to d17. Beside the clock changes they hold the first and last day
        // with a four-digit year, the days on both sides of 1970, a leap day, two texts that name
        // no real day and an empty one. The checks below use the numbers, so a new day belongs at
        // the end and shifts the lines after it.
        for (const char *d : {"2026-03-29", "2026-03-28", "2026-10-25", "2026-10-24", "2018-11-04", "2018-11-03",
                              "2018-02-17", "2018-02-18", "1970-01-01", "0001-01-01", "9999-12-31", "1900-02-28",
                              "2000-02-29", "2026-02-30", "2026-13-01", "", "1969-12-31"})
            lines << QStringLiteral("d%1;%2;T").arg(++k).arg(QString::fromLatin1(d));
        // the locale's own form of the same days, and words for logicals
        for (const QDate d : {QDate(2026, 3, 29), QDate(2018, 11, 4), QDate(2018, 2, 17)})
            lines << QStringLiteral("d%1;%2;F").arg(++k).arg(rtl::DateText(d));
        // These lines keep a valid day, so what differs between them is how the text for the
        // logical field is taken.
        for (const char *l : {"True", "false", "yes", "N", "", " t ", "x", "FALSE"})
            lines << QStringLiteral("d%1;2026-03-29;%2").arg(++k).arg(QString::fromLatin1(l));
        // DTOS turns a date into text of the form YYYYMMDD, which makes the tag sort by day. A
        // date that slipped would show in the index file as well as in the record.
        const Case c{"dates",
                     {field("ID", 'C', 6, 0, FieldKind::String), field("DAY", 'D', 8, 0, FieldKind::Date),
                      field("OK", 'L', 1, 0, FieldKind::Boolean)},
                     {{u"DAY"_qs, u"DTOS(DAY)"_qs, {u"DAY"_qs}}},
                     lines};
        expectSame(c);
        const Outcome o = importCase(c, false);
        // d1, d5 and d7 are the days 2026-03-29, 2018-11-04 and 2018-02-17, one for each kind of
        // change, and they have to come back as the same day in both zones.
        EXPECT_TRUE(o.rows.contains(u"d1|"_qs + rtl::DateText(QDate(2026, 3, 29)) + u"|True"_qs))
            << o.rows.join(u'\n').toStdString();
        EXPECT_TRUE(o.rows.contains(u"d5|"_qs + rtl::DateText(QDate(2018, 11, 4)) + u"|True"_qs))
            << o.rows.join(u'\n').toStdString();
        EXPECT_TRUE(o.rows.contains(u"d7|"_qs + rtl::DateText(QDate(2018, 2, 17)) + u"|True"_qs))
            << o.rows.join(u'\n').toStdString();
    }
}

TEST(BulkAppend, MemosNullsAndOverLongTextsAsThroughTheDataset)
{
    // Sixteen characters 130 times make a memo of 2080 characters.
    const QString longMemo = QString(u"0123456789abcdef"_qs).repeated(130); // several blocks
    const QString blockMemo = QString(504, u'm');
    for (const int codePage : {1252, 850}) {
        SCOPED_TRACE(codePage);
        // Line m4 fails because neither code page has an Ω. Line m6 brings 1000 for a field of
        // three digits after its memo has been given, so the .dbt files must agree on what becomes
        // of the memo of a record that is refused. Å and æøå exist in both code pages, with
        // different bytes.
        const Case c{"memos",
                     {field("ID", 'C', 6, 0, FieldKind::String), field("NAME", 'C', 8, 0, FieldKind::String),
                      field("NOTE", 'M', 10, 0, FieldKind::Memo), field("QTY", 'N', 3, 0, FieldKind::Integer)},
                     {{u"NAME"_qs, u"NAME"_qs, {u"NAME"_qs}}},
                     {u"m1;Åse;short memo;1"_qs, u"m2;abcdefghij;"_qs + longMemo + u";2"_qs, u"m3;;;"_qs,
                      u"m4;Ωmega;x;4"_qs, u"m5;ok;memo Ω;5"_qs, u"m6;ab;memo before a bad number;1000"_qs,
                      u"m7;æøå;"_qs + blockMemo + u";7"_qs, u"m8;   ;   ;8"_qs, u"m9;xy;after;9"_qs},
                     // an over-long text is cut to the field; everything else fails the record
                     [](int code, const QString &) { return code == ieValueTooLong ? ieSkipRecord : 0; },
                     codePage};
        expectSame(c);
        const Outcome o = importCase(c, false);
        // The name has ten characters and its field eight. The answer for an over-long text cuts
        // it to abcdefgh, and the memo and the number after it are still written.
        EXPECT_TRUE(o.rows.contains(u"m2|abcdefgh|"_qs + longMemo + u"|2"_qs));
        EXPECT_TRUE(o.rows.contains(u"m3|<null>|<null>|<null>"_qs)) << o.rows.join(u'\n').toStdString();
        EXPECT_EQ(o.rows.filter(u"m4|"_qs).size(), 0);
    }
}

TEST(BulkAppend, AFailingRecordInTheMiddleOfABatchKeepsTheRecordsBeforeIt)
{
    QStringList lines;
    // Forty records with the bad value in the 25th, so that there are written records before it
    // and unread lines after it. The case brings its own tag ID and so runs without the key map
    // pass.
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("k%1;%2;1;1;1;1").arg(i).arg(i == 25 ? u"bad"_qs : QString::number(i));
    // the bad value stops the run
    const Case c{"stop", kNumbers, {{u"ID"_qs, u"ID"_qs, {u"ID"_qs}}}, lines,
                 [](int code, const QString &) { return code; }};
    expectSame(c);
    const Outcome o = importCase(c, false);
    EXPECT_EQ(o.result, ieBadValue);
    // The failing record is counted in the total: 24 added and 1 failed give 25. The 15 lines
    // after it are not read, and the 24 before it have to be in the table.
    EXPECT_EQ(o.counts, u"total 25 upd 0 add 24 skip 0 fail 1"_qs);
    EXPECT_EQ(o.rows.size(), 24);
}

TEST(BulkAppend, ACancelInTheMiddleOfABatchKeepsTheRecordsWritten)
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("c%1;%2;%2;%2;%2;%2").arg(i).arg(i);
    Case c{"cancel", kNumbers, {{u"ID"_qs, u"ID"_qs, {u"ID"_qs}}}, lines};
    // The 17th record is written before the run hears that it should stop, hence 17 and not 16 in
    // the counts below.
    c.cancelAfter = 17;
    expectSame(c);
    const Outcome o = importCase(c, false);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.counts, u"total 17 upd 0 add 17 skip 0 fail 0"_qs);
    EXPECT_EQ(o.rows.size(), 17);
}

// No records are stored beforehand, so each key that is found again was added by the same run.
// Records already handed to the driver must therefore be visible to the key search, in the index
// as well as in the key map.
TEST(BulkAppend, AKeyAddedEarlierInTheFileIsFoundAgain)
{
    struct Keys {
        const char *name;
        FieldDesc key;
        QStringList lines;
        QString first, last; // the row of the first key as the first and as the last line left it
    };
    // Each set has six lines with three different keys. The last line gives the first key once
    // more, for the numbers in another spelling: 01 for 1, and 100000000001.0 for a whole number
    // that does not fit in 32 bits. Numeric keys thus have to match by value and not by text.
    const QList<Keys> keys{
        {"number", field("ID", 'N', 4, 0, FieldKind::Integer),
         {u"1;a"_qs, u"2;b"_qs, u"1;c"_qs, u"3;d"_qs, u"2;e"_qs, u"01;f"_qs},
         u"1|a"_qs,
         u"1|f"_qs},
        {"wide number", field("ID", 'N', 12, 0, FieldKind::Integer),
         {u"100000000001;a"_qs, u"2;b"_qs, u"100000000001;c"_qs, u"3;d"_qs, u"2;e"_qs, u"100000000001.0;f"_qs},
         u"100000000001|a"_qs,
         u"100000000001|f"_qs},
        {"text", field("ID", 'C', 4, 0, FieldKind::String),
         {u"a;a"_qs, u"b;b"_qs, u"a;c"_qs, u"c;d"_qs, u"b;e"_qs, u"a;f"_qs},
         u"a|a"_qs,
         u"a|f"_qs},
    };
    for (const Keys &k : keys)
        for (const bool indexed : {true, false})
            for (const bool update : {false, true}) {
                SCOPED_TRACE(std::string(k.name) + (indexed ? " indexed" : " map") + (update ? " update" : " add"));
                Case c{"keys", {k.key, field("NAME", 'C', 4, 0, FieldKind::String)}, {}, k.lines};
                c.update = update;
                // With indexed true, expectSame covers the map as well. The separate loop is for
                // the fixed checks below, because importCase on its own runs just the layout named
                // in the case.
                c.keyIndex = indexed;
                expectSame(c);
                const Outcome o = importCase(c, false);
                EXPECT_EQ(o.rows.size(), 3) << o.rows.join(u'\n').toStdString();
                // With the number keys the lines run: 1 added, 2 added, 1 found, 3 added, 2 found,
                // 01 found. The three found ones count as skipped without update, leaving 1|a, and
                // as updated with it, where a becomes c and then f.
                EXPECT_EQ(o.counts,
                          update ? u"total 6 upd 3 add 3 skip 0 fail 0"_qs : u"total 6 upd 0 add 3 skip 3 fail 0"_qs);
                EXPECT_TRUE(o.rows.contains(update ? k.last : k.first)) << o.rows.join(u'\n').toStdString();
            }
}

TEST(BulkAppend, RecordsAHandlerWatchesGoThroughTheDataset)
{
    // Three places where a program can step in while a record is made. In each of them the handler
    // fills NAME, which a write past the dataset would leave empty.
    struct Watch {
        const char *name;
        std::function<void(db::TDataSet *)> set;
    };
    const QList<Watch> watches{
        {"BeforePost",
         [](db::TDataSet *d) {
             d->BeforePost = [](db::TDataSet *s) {
                 s->FieldByName(u"NAME"_qs)->SetAsString(u"P"_qs + s->FieldByName(u"ID"_qs)->AsString());
             };
         }},
        {"OnNewRecord",
         [](db::TDataSet *d) {
             d->OnNewRecord = [](db::TDataSet *s) { s->FieldByName(u"NAME"_qs)->SetAsString(u"NEW"_qs); };
         }},
        {"OnChange",
         [](db::TDataSet *d) {
             d->FieldByName(u"ID"_qs)->OnChange = [](db::TField *f) {
                 f->DataSet()->FieldByName(u"NAME"_qs)->SetAsString(f->AsString().toUpper());
             };
         }},
    };
    for (const Watch &w : watches) {
        SCOPED_TRACE(w.name);
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        const QString path = dir.file(u"t.dbf"_qs);
        bde::dbase::createTable(path,
                                {field("ID", 'C', 4, 0, FieldKind::String), field("NAME", 'C', 6, 0, FieldKind::String)},
                                {{u"ID"_qs, u"ID"_qs, {u"ID"_qs}}});
        auto conn = openConnection(path);
        TwexTable table(nullptr, conn.get());
        table.SetTableName(u"t.dbf"_qs);
        table.Open();
        // The table has to be open first, because the OnChange handler hangs on a field and the
        // field is looked up by name.
        w.set(table.Dataset());
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"in.csv"_qs, u"a;x\r\nb;\r\n"_qs));
        rec.SetImportType(impCSV);
        rec.SetDelimit(QLatin1Char(';'));
        // NAME has -1 instead of a column, so the x in the first line does not reach it. Whatever
        // NAME holds afterwards was put there by a handler.
        setMap(rec, {0, -1}, 0);
        TImportRun run(&rec, &table);
        run.ExclusiveWrites = false; // the handlers stay on the open table
        ASSERT_EQ(run.Run(), 0);
        EXPECT_EQ(rec.BulkAppended(), 0);
        const QStringList rows = rowsOf(table.Dataset());
        EXPECT_EQ(rows.size(), 2);
        // Takes the text from the second column on, which is NAME. For the key a the three
        // handlers leave Pa, NEW and A; a null means that the handler was passed by.
        for (const QString &r : rows)
            EXPECT_NE(r.section(u'|', 1), u"<null>"_qs) << r.toStdString();
    }
}

namespace
{

// Makes n lines whose keys have at least two digits: the prefix u with the rest "1;1" gives
// u01;1;1, then u02;1;1. The tests look up their rows under these padded keys.
QStringList numbered(const char *prefix, int n, const QString &rest)
{
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QStringLiteral("%1%2;%3").arg(QString::fromLatin1(prefix)).arg(i, 2, 10, QLatin1Char('0')).arg(rest);
    return l;
}

// Changes of stored records: the same line texts in every layout below, each case once with
// the table open exclusively and once shared.
void expectSameChanges(Case c)
{
    // The case is taken by value, so update and shared are set on a copy. A test that calls
    // importCase afterwards has to set update on its own case again; without it the stored records
    // would be skipped instead of changed.
    c.update = true;
    for (const bool shared : {false, true}) {
        c.shared = shared;
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        // Without a tag ID of its own a case is imported eight times here: shared or not, with the
        // index or the key map, and through the driver or the dataset.
        expectSame(c);
    }
}

const QStringList kNumberChanges{
    u"u01;9999;999999999;999999999999;99999.99;999999.999"_qs, // the widths' edges
    u"u02;10000;1;1;1;1"_qs,                                  // one digit too many
    u"u03;1;1;1;1;1"_qs,                                      // nothing changes
    u"u04;1;1;1;1.50;1.000"_qs,                               // other texts of the same values
    u"u05;-999;-99999999;-99999999999;-9999.99;-99999.999"_qs,
    u"u06;;;;;"_qs,
    u"u07;abc;1;1;1;1"_qs,
    u"u08;1;99999999999;1;1;1"_qs,
    u"u09;1;1;1;0.005;0.0005"_qs,
    u"u10;1;1;9007199254740993;1;1"_qs,
    u"u11; 2;1;1;1;1"_qs,
    u"u12;-0;-0;-0;-0;-0"_qs,
    u"u13;5;5;5;5;5"_qs, // a new key
    u"u01;1;1;1;1;1"_qs, // a second change of the same record
    u"u06;7;;;;"_qs,
    u"u09;1;1;1;1e400;1"_qs,
    u"u12;1;1;1;2,5;1e3"_qs,
    u"u11;40000;1;1;1;1"_qs, // beyond the small integer's range
};

} // namespace

TEST(BulkUpdate, NumbersAtTheEdgesOfTheirWidthsAsThroughTheDataset)
{
    // Twelve stored records, u01 to u12, with a 1 in every number field. u13 in the changes has no
    // record and is added.
    const QStringList base = numbered("u", 12, u"1;1;1;1;1"_qs);
    // This list contains ID, so those cases run without a key map. The cases with the empty list
    // get the standard tag and then a second pass with the map.
    QList<bde::IndexDesc> every;
    for (const char *n : {"ID", "S", "W", "D"})
        every << bde::IndexDesc{QString::fromLatin1(n), QString::fromLatin1(n), {QString::fromLatin1(n)}};
    for (const bool ignoreNulls : {false, true})
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(ignoreNulls ? "nulls ignored" : "nulls written") +
                         (indexed ? ", every field indexed" : ""));
            Case c{"number changes", kNumbers, indexed ? every : QList<bde::IndexDesc>{}, kNumberChanges};
            c.base = base;
            c.ignoreNulls = ignoreNulls;
            expectSameChanges(c);
            c.update = true;
            // How the 18 lines fall: u03 brings the stored values and is skipped, u13 is added,
            // six fail, and ten change something, among them u04, whose D goes from 1 to 1.50. The
            // first u06 line holds nothing but empty values; with nulls ignored it has nothing to
            // write, which moves one record from updated to skipped.
            const Outcome o = importCase(c, false);
            // failing: one digit too many (u02, u10 in W), no numbers (u07, u09's second line), and
            // the values beyond the integer fields' ranges (u08, u11's second line)
            EXPECT_EQ(o.counts, ignoreNulls ? u"total 18 upd 9 add 1 skip 2 fail 6"_qs
                                            : u"total 18 upd 10 add 1 skip 1 fail 6"_qs);
            // u01 is changed by two lines. The second has to find the record as the first left it
            // and set it back to ones.
            EXPECT_TRUE(o.rows.contains(u"u01|1|1|1|1|1"_qs)) << o.rows.join(u'\n').toStdString();
            EXPECT_TRUE(o.rows.contains(u"u05|-999|-99999999|-99999999999|-9999.99|-99999.999"_qs))
                << o.rows.join(u'\n').toStdString();
            // the value beyond the integer field's range is refused as it was given
            EXPECT_EQ(o.calls.filter(u"\"99999999999\""_qs).size(), 1) << o.calls.join(u'\n').toStdString();
            // 99999999999 cut to 32 bits is 1215752191, that is 99999999999 less 23 times
            // 4294967296. The number must not turn up in a message: the value is to be refused
            // before it is narrowed.
            EXPECT_EQ(o.calls.filter(u"1215752191"_qs).size(), 0) << o.calls.join(u'\n').toStdString();
            EXPECT_TRUE(o.rows.contains(u"u08|1|1|1|1|1"_qs)) << o.rows.join(u'\n').toStdString();
        }
}

TEST(BulkUpdate, DatesOnTheDaysClocksChangeAsThroughTheDataset)
{
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo"}) {
        testsupport::ZoneScope tz(zone);
        SCOPED_TRACE(zone);
        QStringList lines;
        int k = 0;
        // The same days as in the append test, except that the last one is now the day the base
        // records hold. That line, d17, changes the logical field alone.
        for (const char *d : {"2026-03-29", "2026-03-28", "2026-10-25", "2026-10-24", "2018-11-04", "2018-11-03",
                              "2018-02-17", "2018-02-18", "1970-01-01", "0001-01-01", "9999-12-31", "1900-02-28",
                              "2000-02-29", "2026-02-30", "2026-13-01", "", "2000-01-01"})
            lines << QStringLiteral("d%1;%2;T").arg(++k, 2, 10, QLatin1Char('0')).arg(QString::fromLatin1(d));
        for (const QDate d : {QDate(2026, 3, 29), QDate(2018, 11, 4), QDate(2018, 2, 17)})
            lines << QStringLiteral("d%1;%2;F").arg(++k, 2, 10, QLatin1Char('0')).arg(rtl::DateText(d));
        for (const char *l : {"True", "false", "yes", "N", "", " t ", "x", "FALSE"})
            lines << QStringLiteral("d%1;2000-01-01;%2").arg(++k, 2, 10, QLatin1Char('0')).arg(QString::fromLatin1(l));
        Case c{"date changes",
               {field("ID", 'C', 6, 0, FieldKind::String), field("DAY", 'D', 8, 0, FieldKind::Date),
                field("OK", 'L', 1, 0, FieldKind::Boolean)},
               {{u"DAY"_qs, u"DTOS(DAY)"_qs, {u"DAY"_qs}}},
               lines};
        // One stored record for each of the 28 lines, all with the same day and false. Because it
        // uses k, this has to come after the loops that build the lines.
        c.base = numbered("d", k, u"2000-01-01;F"_qs);
        expectSameChanges(c);
        c.update = true;
        const Outcome o = importCase(c, false);
        // Of the 28 lines, d14 and d15 name no real day, and some of the last ones bring the false
        // that is already stored. The limit of 20 leaves room for those and still shows that the
        // changes went through the driver.
        EXPECT_GT(o.bulkUpdated, 20);
        EXPECT_TRUE(o.rows.contains(u"d01|"_qs + rtl::DateText(QDate(2026, 3, 29)) + u"|True"_qs))
            << o.rows.join(u'\n').toStdString();
        EXPECT_TRUE(o.rows.contains(u"d19|"_qs + rtl::DateText(QDate(2018, 11, 4)) + u"|False"_qs))
            << o.rows.join(u'\n').toStdString();
        // d16 has an empty day. It has to clear the stored 2000-01-01, while the T in the same
        // line is still written.
        EXPECT_TRUE(o.rows.contains(u"d16|<null>|True"_qs)) << o.rows.join(u'\n').toStdString();
    }
}

TEST(BulkUpdate, MemosNullsAndOverLongTextsAsThroughTheDataset)
{
    const QString longMemo = QString(u"0123456789abcdef"_qs).repeated(130); // several blocks
    const QString blockMemo = QString(504, u'm');
    // The stored memos are chosen against the lines below: a short one that grows, a larger one
    // that shrinks, a long one that stays the same, and one (m08) that is empty.
    const QStringList base{u"m01;one;short memo;1"_qs,  u"m02;two;"_qs + blockMemo + u";2"_qs,
                           u"m03;three;"_qs + longMemo + u";3"_qs, u"m04;four;kept;4"_qs,
                           u"m05;five;five;5"_qs,         u"m06;six;six;6"_qs,
                           u"m07;seven;seven;7"_qs,       u"m08;eight;;8"_qs,
                           u"m09;nine;nine;9"_qs,         u"m10;ten;ten;10"_qs};
    const QStringList lines{
        u"m01;one;"_qs + longMemo + u";1"_qs,       // a memo that grows past its block
        u"m02;two;shorter;2"_qs,                     // one that shrinks
        u"m03;three;"_qs + longMemo + u";3"_qs,     // the same memo
        u"m04;Åse;kept;4"_qs,
        u"m05;abcdefghij;memo with a long name;5"_qs, // a text longer than its field
        u"m06;;;"_qs,                                 // everything emptied
        u"m07;seven;a new memo before a bad number;1000"_qs,
        u"m08;Ωmega;x;8"_qs,                          // a character the code page lacks
        u"m09;nine;memo Ω;9"_qs,
        u"m10;   ;   ;10"_qs,
        u"m11;new;memo of a new record;11"_qs,
    };
    struct Answer {
        const char *name;
        std::function<int(int, const QString &)> answer;
    };
    // What the answer to an over-long text brings about cannot be read from the constants.
    // ieSkipRecord cuts the text to the field, ieRecordFailed leaves the stored value and writes
    // the rest of the record, and the code itself ends the run. Any other error is answered with
    // 0, which fails that record and lets the run go on.
    const QList<Answer> answers{
        {"cut", [](int code, const QString &) { return code == ieValueTooLong ? ieSkipRecord : 0; }},
        {"stop the record", [](int code, const QString &) { return code == ieValueTooLong ? code : 0; }},
        {"fail the record", [](int code, const QString &) { return code == ieValueTooLong ? ieRecordFailed : 0; }},
    };
    // Twelve combinations with nine imports each, eight in expectSameChanges and one for the fixed
    // checks, make 108 imports. Each further code page or answer adds to that by multiplication.
    for (const int codePage : {1252, 850})
        for (const Answer &a : answers)
            for (const bool ignoreNulls : {false, true}) {
                SCOPED_TRACE(std::to_string(codePage) + " " + a.name + (ignoreNulls ? ", nulls ignored" : ""));
                Case c{"memo changes",
                       {field("ID", 'C', 6, 0, FieldKind::String), field("NAME", 'C', 8, 0, FieldKind::String),
                        field("NOTE", 'M', 10, 0, FieldKind::Memo), field("QTY", 'N', 3, 0, FieldKind::Integer)},
                       {{u"NAME"_qs, u"NAME"_qs, {u"NAME"_qs}}},
                       lines,
                       a.answer,
                       codePage};
                c.base = base;
                c.ignoreNulls = ignoreNulls;
                expectSameChanges(c);
                c.update = true;
                const Outcome o = importCase(c, false);
                const QString rows = o.rows.join(u'\n');
                EXPECT_TRUE(o.rows.contains(u"m01|one|"_qs + longMemo + u"|1"_qs)) << rows.toStdString();
                EXPECT_TRUE(o.rows.contains(u"m02|two|shorter|2"_qs)) << rows.toStdString();
                // a record that fails keeps its memo as it was
                EXPECT_TRUE(o.rows.contains(u"m07|seven|seven|7"_qs)) << rows.toStdString();
                // The Ω in the name keeps m08 from being changed. Where the over-long name stops
                // the run, m07 and m08 are not reached at all, so these two checks hold for every
                // answer.
                EXPECT_TRUE(o.rows.contains(u"m08|eight|<null>|8"_qs)) << rows.toStdString();
                if (QString(QLatin1String(a.name)) == u"stop the record"_qs) {
                    // the over-long name stops the run there
                    EXPECT_TRUE(o.rows.contains(u"m05|five|five|5"_qs)) << rows.toStdString();
                    // m06 comes after the stop at m05 and has to stay whole, whether nulls are
                    // ignored or not.
                    EXPECT_TRUE(o.rows.contains(u"m06|six|six|6"_qs)) << rows.toStdString();
                } else {
                    // cut to the field, or the name left as it was and the rest of the record written
                    EXPECT_TRUE(o.rows.contains(a.name[0] == 'c' ? u"m05|abcdefgh|memo with a long name|5"_qs
                                                                 : u"m05|five|memo with a long name|5"_qs))
                        << rows.toStdString();
                    EXPECT_TRUE(o.rows.contains(ignoreNulls ? u"m06|six|six|6"_qs : u"m06|<null>|<null>|<null>"_qs))
                        << rows.toStdString();
                }
            }
}

TEST(BulkUpdate, AFailingRecordInTheMiddleStopsTheRunAsThroughTheDataset)
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("k%1;%2;2;2;2;2").arg(i, 2, 10, QLatin1Char('0')).arg(i == 25 ? u"bad"_qs : QString::number(i));
    // The answer hands the error's own code back, which ends the run with that code as its result.
    Case c{"stop", kNumbers, {{u"ID"_qs, u"ID"_qs, {u"ID"_qs}}}, lines, [](int code, const QString &) { return code; }};
    c.base = numbered("k", 40, u"1;1;1;1;1"_qs);
    expectSameChanges(c);
    c.update = true;
    const Outcome o = importCase(c, false);
    EXPECT_EQ(o.result, ieBadValue);
    EXPECT_EQ(o.counts, u"total 25 upd 24 add 0 skip 0 fail 1"_qs);
    // Three neighbours around the stop: k24 is the last record changed, k25 failed and keeps its
    // ones in every field, and k26 was not reached.
    EXPECT_TRUE(o.rows.contains(u"k24|24|2|2|2|2"_qs)) << o.rows.join(u'\n').toStdString();
    EXPECT_TRUE(o.rows.contains(u"k25|1|1|1|1|1"_qs)) << o.rows.join(u'\n').toStdString();
    EXPECT_TRUE(o.rows.contains(u"k26|1|1|1|1|1"_qs)) << o.rows.join(u'\n').toStdString();
}

TEST(BulkUpdate, ACancelInTheMiddleKeepsTheChangesWritten)
{
    QStringList lines;
    // The new values run from 101 to 140. None of them equals the stored 1, so each line read is a
    // change, and all of them fit the narrowest field.
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("c%1;%2;%2;%2;%2;%2").arg(i, 2, 10, QLatin1Char('0')).arg(i + 100);
    Case c{"cancel", kNumbers, {{u"ID"_qs, u"ID"_qs, {u"ID"_qs}}}, lines};
    c.base = numbered("c", 40, u"1;1;1;1;1"_qs);
    c.cancelAfter = 17;
    expectSameChanges(c);
    c.update = true;
    const Outcome o = importCase(c, false);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.counts, u"total 17 upd 17 add 0 skip 0 fail 0"_qs);
    // Record 17 carries 17 + 100 = 117 in each number field, and record 18 is as the base left it.
    EXPECT_TRUE(o.rows.contains(u"c17|117|117|117|117|117"_qs)) << o.rows.join(u'\n').toStdString();
    EXPECT_TRUE(o.rows.contains(u"c18|1|1|1|1|1"_qs)) << o.rows.join(u'\n').toStdString();
}

TEST(BulkUpdate, AChangedRecordTakesTheRunsRevision)
{
    // The lines leave REV empty although the stored records hold R1. r1 differs from its record in
    // nothing else and is expected to stay untouched, so the empty REV alone must not count as a
    // change.
    Case c{"revision",
           {field("ID", 'C', 6, 0, FieldKind::String), field("NAME", 'C', 6, 0, FieldKind::String),
            field("REV", 'C', 4, 0, FieldKind::String)},
           {},
           {u"r1;same;"_qs, u"r2;other;"_qs, u"r3;;"_qs, u"r4;new;"_qs}};
    c.base = {u"r1;same;R1"_qs, u"r2;old;R1"_qs, u"r3;old;R1"_qs};
    c.revField = u"REV"_qs;
    expectSameChanges(c);
    c.update = true;
    const Outcome o = importCase(c, false);
    // R7 appears just on r2 and r3, whose names changed; emptying a name is a change too. r4 is
    // new and gets no revision. The list is compared as a whole, so the rows also have to come in
    // this order, the added record last.
    EXPECT_EQ(o.rows, (QStringList{u"r1|same|R1"_qs, u"r2|other|R7"_qs, u"r3|<null>|R7"_qs, u"r4|new|<null>"_qs}));
}

namespace
{

// A merge from a dBase table into a dBase table; viaDataset as in importCase.
Outcome mergeFromTable(bool viaDataset, bool ignoreNulls)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir, srcDir;
    const QString path = dir.file(u"t.dbf"_qs);
    const QString srcPath = srcDir.file(u"src.dbf"_qs);
    bde::dbase::CreateOptions o;
    o.level = 4;
    bde::dbase::createTable(path,
                            {field("ID", 'C', 6, 0, FieldKind::String), field("NAME", 'C', 5, 0, FieldKind::String),
                             field("QTY", 'N', 4, 0, FieldKind::Integer), field("NOTE", 'M', 10, 0, FieldKind::Memo)},
                            {{u"ID"_qs, u"ID"_qs, {u"ID"_qs}}}, o);
    bde::dbase::createTable(srcPath,
                            {field("ID", 'C', 6, 0, FieldKind::String), field("NAME", 'C', 10, 0, FieldKind::String),
                             field("QTY", 'N', 6, 0, FieldKind::Integer), field("NOTE", 'M', 10, 0, FieldKind::Memo)},
                            {}, o);
    {
        // Both tables are filled through the driver, and the block ends before the connections
        // below open the same files.
        bde::OpenOptions alone;
        alone.exclusive = true;
        auto t = bde::dbase::openTable(path, alone);
        // Records s1 to s8, with QTY equal to the number in the key. The source has no s8, so that
        // record is not touched by the merge.
        for (int i = 1; i <= 8; ++i)
            t->appendRecord({QStringLiteral("s%1").arg(i), u"old"_qs, i, QStringLiteral("memo %1").arg(i)});
        t->flush();
        auto s = bde::dbase::openTable(srcPath, alone);
        const QVariant null;
        const QList<QVariantList> rows{
            {u"s1"_qs, u"old"_qs, 1, u"memo 1"_qs},          // the same
            {u"s2"_qs, u"  new  "_qs, 2, u"memo 2"_qs},      // blanks around a text
            {u"s3"_qs, u"much longer"_qs, 3, u"memo 3"_qs},  // longer than the target's field
            {u"s4"_qs, u"old"_qs, null, u"memo 4"_qs},       // no number
            {u"s5"_qs, null, 5, null},                       // no text, no memo
            {u"s6"_qs, u"old"_qs, 99999, u"a changed memo"_qs}, // a number that does not fit
            {u"s7"_qs, u"old"_qs, 70, u"   "_qs},
            {u"s9"_qs, u"added"_qs, 9, u"memo 9"_qs},        // a new key
        };
        for (const QVariantList &r : rows)
            s->appendRecord(r);
        s->flush();
    }
    Outcome out;
    {
        auto conn = openConnection(path);
        auto src = openConnection(srcPath);
        TwexTable table(nullptr, conn.get());
        table.SetTableName(u"t.dbf"_qs);
        table.Open();
        if (viaDataset)
            table.Dataset()->AfterPost = [](db::TDataSet *) {};
        TDBImpRecord rec;
        rec.SharedDBConnection = true;
        rec.SetDBConnection(src.get());
        // rec takes over the source table, while the connection stays with this function. src is
        // declared before rec and is therefore destroyed after it, so the source table does not
        // outlive its connection.
        rec.SetSourceTable(std::make_unique<TwexTable>(nullptr, src.get()));
        rec.SetImportFileName(u"src.dbf"_qs);
        rec.SetImportType(impDBASE);
        rec.SetImportFilterType(ftTable);
        // The source is opened first, and the fields are matched, with ID as key, just if that
        // worked. A failure is recorded here but does not end the function.
        if (rec.OpenImportFile() != 0 || !rec.MergeSetup(&table, u"ID"_qs))
            ADD_FAILURE() << "the source table does not open";
        rec.DoUpdate = true;
        rec.IgnoreNullValues = ignoreNulls;
        Calls calls;
        calls.answer = [](int code, const QString &, TErrorTypes) { return code == ieValueTooLong ? ieSkipRecord : 0; };
        rec.errorproc = calls.proc();
        TImportRun run(&rec, &table);
        out.result = run.Run();
        noteRun(out, run, rec, calls, dir, table);
    }
    noteFiles(out, dir, path);
    return out;
}

} // namespace

TEST(BulkUpdate, AMergeFromATableAsThroughTheDataset)
{
    for (const bool ignoreNulls : {false, true}) {
        SCOPED_TRACE(ignoreNulls ? "nulls ignored" : "nulls written");
        const Outcome bulk = mergeFromTable(false, ignoreNulls);
        const Outcome set = mergeFromTable(true, ignoreNulls);
        EXPECT_GT(bulk.bulkUpdated, 0);
        EXPECT_GT(bulk.bulkFound, 0);
        EXPECT_EQ(set.bulkUpdated, 0);
        EXPECT_EQ(set.bulkFound, 0);
        EXPECT_EQ(bulk.result, set.result);
        EXPECT_EQ(bulk.counts, set.counts);
        EXPECT_EQ(bulk.calls, set.calls);
        EXPECT_EQ(bulk.rows, set.rows);
        EXPECT_TRUE(bulk.dbf == set.dbf) << "the .dbf files differ at byte " << firstDifference(bulk.dbf, set.dbf);
        EXPECT_TRUE(bulk.dbt == set.dbt) << "the .dbt files differ";
        EXPECT_TRUE(bulk.mdx == set.mdx) << "the .mdx files differ";
        const QString rows = bulk.rows.join(u'\n');
        // The blanks around "  new  " do not reach the target.
        EXPECT_TRUE(bulk.rows.contains(u"s2|new|2|memo 2"_qs)) << rows.toStdString();
        // Cut to five characters the text is "much " with a blank at the end. dBase pads text
        // fields with blanks, so such a blank cannot be told from padding, and both readings are
        // accepted.
        EXPECT_TRUE(bulk.rows.contains(u"s3|much |3|memo 3"_qs) || bulk.rows.contains(u"s3|much|3|memo 3"_qs))
            << rows.toStdString();
        EXPECT_TRUE(bulk.rows.contains(u"s6|old|6|memo 6"_qs)) << rows.toStdString(); // failed, memo kept
        // The missing number empties QTY, or leaves the stored 4 if nulls are ignored.
        EXPECT_TRUE(bulk.rows.contains(ignoreNulls ? u"s4|old|4|memo 4"_qs : u"s4|old|<null>|memo 4"_qs))
            << rows.toStdString();
    }
}

namespace
{

// The field layer's text of a day, as a line gives it when it matches what is stored.
QString shown(int y, int m, int d)
{
    // The text follows the format settings in force, so the lines are built with this function
    // instead of dates written out.
    return rtl::DateText(QDate(y, m, d));
}

// The settings' decimal separator for a scope.
struct DecimalScope {
    // Filled before the constructor's body runs, so it holds the settings from before the change.
    // They are shared by the whole process; without the destructor the separator would stay in
    // force for the tests that follow.
    rtl::FormatSettings saved = rtl::DefaultFormatSettings();
    explicit DecimalScope(QChar separator)
    {
        rtl::FormatSettings fs = saved;
        fs.DecimalSeparator = separator;
        rtl::SetDefaultFormatSettings(fs);
    }
    ~DecimalScope() { rtl::SetDefaultFormatSettings(saved); }
};

// One field of each kind these tests use, except a memo.
const QList<FieldDesc> kShownFields{field("ID", 'C', 6, 0, FieldKind::String), field("T", 'C', 8, 0, FieldKind::String),
                                    field("I", 'N', 6, 0, FieldKind::Integer), field("D", 'N', 9, 2, FieldKind::Number),
                                    field("F", 'F', 10, 3, FieldKind::Float),  field("DAY", 'D', 8, 0, FieldKind::Date),
                                    field("OK", 'L', 1, 0, FieldKind::Boolean)};

} // namespace

TEST(BulkUpdate, ValuesAsTheFieldsShowThemChangeNothingAsThroughTheDataset)
{
    for (const QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
        DecimalScope decimals(separator);
        SCOPED_TRACE(std::string("decimal separator ") + char(separator.unicode()));
        // Puts the current separator in place of each point: with a comma "1.5;0.25" becomes
        // "1,5;0,25". The semicolon between the columns is not affected.
        const auto n = [separator](const char *text) { return QString::fromLatin1(text).replace(u'.', separator); };
        for (const int codePage : {1252, 850}) {
            SCOPED_TRACE(codePage);
            Case c{"shown values", kShownFields, {}, {}, [](int, const QString &) { return 0; }, codePage};
            c.base = {u"v01;abc;12;"_qs + n("1.5;0.25") + u";2020-01-31;T"_qs,
                      u"v02;;-7;"_qs + n("-0.5;100") + u";;F"_qs,
                      u"v03;Åse;0;0;"_qs + n("0.001") + u";1999-12-31;"_qs,
                      u"v04;a b;123456;"_qs + n("123456.78;123456.789") + u";2000-02-29;T"_qs,
                      u"v05;x;1;1;1;2001-01-01;T"_qs};
            const QString x = u"v05;x;1;1;1;"_qs + shown(2001, 1, 1) + u";True"_qs;
            // A line counts as unchanged when its texts equal what the fields show, not when the
            // values are equal. "01" against a shown 1, T against True, or 2001-01-01 where the
            // locale writes the day differently each count as an update, although the record then
            // holds the same values as before.
            c.lines = {
                // as the fields show the stored values: nothing to change
                u"v01;abc;12;"_qs + n("1.5;0.25;") + shown(2020, 1, 31) + u";True"_qs,
                u"v02;;-7;"_qs + n("-0.5;100") + u";;False"_qs,
                u"v03;Åse;0;0;"_qs + n("0.001;") + shown(1999, 12, 31) + u";"_qs,
                u"v04;a b;123456;"_qs + n("123456.78;123456.789;") + shown(2000, 2, 29) + u";True"_qs,
                // another text of the same value in one field: a change that writes what is there
                u"v05;x;01;1;1;"_qs + shown(2001, 1, 1) + u";True"_qs,
                u"v05;x;1;"_qs + n("1.0") + u";1;"_qs + shown(2001, 1, 1) + u";True"_qs,
                u"v05;x;1;1;"_qs + n("1.000;") + shown(2001, 1, 1) + u";True"_qs,
                u"v05;x;1;1;1;2001-01-01;True"_qs,
                u"v05;x;1;1;1;"_qs + shown(2001, 1, 1) + u";T"_qs,
                u"v05;x ;1;1;1;"_qs + shown(2001, 1, 1) + u";True"_qs,
                u"v02;;-07;"_qs + n("-0.5;100") + u";;False"_qs,
                x,
                // other values
                u"v03;Åsa;0;0;"_qs + n("0.001;") + shown(1999, 12, 31) + u";"_qs,
                u"v05;x;1;1;1;"_qs + shown(2001, 1, 2) + u";True"_qs,
            };
            expectSameChanges(c);
            c.update = true;
            const Outcome o = importCase(c, false);
            // Skipped are the four lines v01 to v04 at the top and the line x, which comes after
            // seven rewrites of equal values and still has to match. Those seven and the two lines
            // with other values at the end make nine updates.
            EXPECT_EQ(o.counts, u"total 14 upd 9 add 0 skip 5 fail 0"_qs) << o.calls.join(u'\n').toStdString();
            EXPECT_TRUE(o.rows.contains(u"v03|Åsa|0|0|"_qs + n("0.001|") + shown(1999, 12, 31) + u"|<null>"_qs))
                << o.rows.join(u'\n').toStdString();
        }
    }
}

TEST(BulkUpdate, KeysAreFoundAsTheTablesSearchFindsThem)
{
    struct Keys {
        const char *name;
        FieldDesc key;
        QVariantList stored;      // the keys of the stored records, NAME "r<n>"
        // Record numbers count from 1, so {1} is the first stored record. In each set it has the
        // same key as the second one, and the search has to pass over the deleted record to reach
        // that.
        QList<int> deleted;       // stored records that are deleted
        QStringList lines;        // key;name
        QString counts;           // with the key indexed
        QStringList rows;         // rows that must be there afterwards
    };
    // For the text keys, updates are k1, K1, Åb, the empty key and k10. Added are "k1 " with a
    // blank, k, k3 and Åc. Case and a trailing blank in the line therefore count, the beginning of
    // a key does not match a longer one, and an empty key finds the record stored without one.
    const QList<Keys> keys{
        {"text",
         field("ID", 'C', 6, 0, FieldKind::String),
         {u"k1"_qs, u"k1"_qs, u"k10"_qs, u"K1"_qs, u"Åb"_qs, QVariant(), u"k2"_qs},
         {1},
         {u"k1;a"_qs, u"k1 ;b"_qs, u"K1;c"_qs, u"k;d"_qs, u"Åb;e"_qs, u";f"_qs, u"k10;g"_qs, u"k3;h"_qs, u"Åc;i"_qs},
         u"total 9 upd 5 add 4 skip 0 fail 0"_qs,
         {u"k1|a"_qs, u"K1|c"_qs, u"Åb|e"_qs, u"k10|g"_qs, u"k2|r7"_qs}},
        {"whole number",
         field("ID", 'N', 5, 0, FieldKind::Integer),
         {7, 7, 70, -7, 0, QVariant(), 8},
         {1},
         {u"7;a"_qs, u"007;b"_qs, u"-7;c"_qs, u"0;d"_qs, u"70;e"_qs, u"9;f"_qs, u"abc;g"_qs, u"-0;h"_qs},
         u"total 8 upd 6 add 1 skip 0 fail 1"_qs,
         {u"7|b"_qs, u"-7|c"_qs, u"0|h"_qs, u"70|e"_qs, u"8|r7"_qs, u"9|f"_qs}},
        {"decimal number",
         field("ID", 'N', 7, 2, FieldKind::Number),
         {1.5, 1.5, 2.25, -1.5, 0.1, 8},
         {1},
         {u"1.5;a"_qs, u"1.50;b"_qs, u"2.25;c"_qs, u"0.10;d"_qs, u"-1.5;e"_qs, u"3;f"_qs},
         u"total 6 upd 5 add 1 skip 0 fail 0"_qs,
         {u"1.5|b"_qs, u"2.25|c"_qs, u"0.1|d"_qs, u"-1.5|e"_qs, u"8|r6"_qs, u"3|f"_qs}},
    };
    for (const Keys &k : keys) {
        SCOPED_TRACE(k.name);
        Case c{"keys", {k.key, field("NAME", 'C', 4, 0, FieldKind::String)}, {}, k.lines};
        // Written through the driver, since an import would take the second k1 for a repeat of the
        // first and not store it twice, and it could not leave a deleted record behind.
        c.prepare = [&k](const QString &path) {
            bde::OpenOptions alone;
            alone.exclusive = true;
            auto t = bde::dbase::openTable(path, alone);
            for (int i = 0; i < k.stored.size(); ++i)
                t->appendRecord({k.stored[i], QStringLiteral("r%1").arg(i + 1)});
            for (const int r : k.deleted)
                t->setDeleted(r, true);
            t->flush();
        };
        expectSameChanges(c);
        c.update = true;
        const Outcome o = importCase(c, false);
        // For the whole numbers 7 and 007 reach the same record, as do 0 and -0, which with -7 and
        // 70 makes six updates; 9 is added and abc fails. For the decimals 1.5 and 1.50 are one
        // key and 0.10 finds 0.1.
        EXPECT_EQ(o.counts, k.counts) << o.calls.join(u'\n').toStdString();
        for (const QString &r : k.rows)
            EXPECT_TRUE(o.rows.contains(r)) << r.toStdString() << "\n" << o.rows.join(u'\n').toStdString();
    }
}

TEST(BulkUpdate, AnotherUsersWritesBetweenRecordsAreSeen)
{
    Case c{"another user",
           {field("ID", 'C', 6, 0, FieldKind::String), field("NAME", 'C', 6, 0, FieldKind::String),
            field("QTY", 'N', 4, 0, FieldKind::Integer)},
           {{u"NAME"_qs, u"NAME"_qs, {u"NAME"_qs}}},
           {u"a1;new;1"_qs, u"a2;new;2"_qs, u"a3;other;3"_qs, u"z9;new;9"_qs, u"a1;new;1"_qs, u"a4;new;4"_qs}};
    c.base = {u"a1;old;1"_qs, u"a2;old;2"_qs, u"a3;old;3"_qs, u"a4;old;4"_qs};
    c.update = true;
    c.shared = true;
    // after the second record another user gives a3 the name the run brings, adds z9 and
    // deletes a4
    c.between = [](int seen, const QString &path) {
        if (seen != 2)
            return;
        // Opened without the exclusive option, because the run has the table open at this moment.
        // The first test on seen lets this happen once, after a1 and a2 are done.
        auto t = bde::dbase::openTable(path);
        t->writeRecord(3, {u"a3"_qs, u"other"_qs, 3});
        t->appendRecord({u"z9"_qs, u"old"_qs, 9});
        t->setDeleted(4, true);
        t->flush();
    };
    // (the key map of a table without the index knows the keys of the run's start only)
    expectSameAs(c);
    // Traced: a1 and a2 are updated; a3 already holds the name the other user wrote and is
    // skipped; z9 is found and updated instead of added; the second a1 line changes nothing; a4 is
    // deleted by now and is added anew. That gives 3 updated, 1 added and 2 skipped.
    const Outcome o = importCase(c, false);
    EXPECT_EQ(o.counts, u"total 6 upd 3 add 1 skip 2 fail 0"_qs) << o.calls.join(u'\n').toStdString();
    EXPECT_TRUE(o.rows.contains(u"z9|new|9"_qs)) << o.rows.join(u'\n').toStdString();
    EXPECT_TRUE(o.rows.contains(u"a4|new|4"_qs)) << o.rows.join(u'\n').toStdString();
    // One row, because the deleted a4 is not shown beside the new one.
    EXPECT_EQ(o.rows.filter(u"a4|"_qs).size(), 1) << o.rows.join(u'\n').toStdString();
}

TEST(BulkUpdate, TheTableIsLeftOnTheLastRecordFound)
{
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "indexed" : "key map");
        // The keys come out of table order. b2 and c3 are changed, a1 is found but already holds
        // its value, and x9 is not found and is added.
        Case c{"left on", {field("ID", 'C', 6, 0, FieldKind::String), field("NAME", 'C', 6, 0, FieldKind::String)},
               {}, {u"b2;new"_qs, u"a1;a"_qs, u"c3;new"_qs, u"x9;added"_qs}};
        c.base = {u"a1;a"_qs, u"b2;b"_qs, u"c3;c"_qs, u"d4;d"_qs};
        c.update = true;
        c.keyIndex = indexed;
        c.shared = true; // (a table opened alone for the run is opened again afterwards)
        const Outcome o = importCase(c, false);
        EXPECT_GT(o.bulkFound, 0);
        EXPECT_EQ(o.counts, u"total 4 upd 2 add 1 skip 1 fail 0"_qs);
        // c3 was found last; the record added after it does not move the table
        EXPECT_EQ(o.current, u"c3"_qs);
    }
}

TEST(BulkUpdate, AMultiRecordRunDeletesTheRecordItsSearchFound)
{
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "indexed" : "key map");
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        auto conn = openConnection(makeDbf(dir, u"parts.dbf"_qs,
                                           {{u"A1"_qs, u"Bolt"_qs, 5}, {u"A2"_qs, u"Nut"_qs, 7},
                                            {u"A3"_qs, u"Washer"_qs, 9}, {u"A4"_qs, u"Pin"_qs, 4}},
                                           indexed));
        TwexTable table(nullptr, conn.get());
        table.SetTableName(u"parts.dbf"_qs);
        table.Open();
        TDBImpRecord rec;
        // the first change is found through the driver, which does not move the table
        rec.SetImportFileName(writeText(dir, u"m.txt"_qs, u"CA2Nut9\r\nDA3\r\nCA4Pin5\r\nDA4\r\n"_qs));
        rec.SetImportType(ImpFixed);
        rec.SetIDLength(1);
        TImpFilterRec filter;
        filter.imptype = ImpFixed;
        filter.filtertype = ftMultiRecord;
        filter.FileName = dir.write(u"m.flt"_qs, "[FILTER]\r\nFilterType=1\r\n[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nK=S,2\r\n"
                                                 "[CHANGE]\r\n$TYPEID=C\r\nID=S,1\r\nK=S,2\r\nN=S,3\r\nQ=N,1\r\n");
        ASSERT_EQ(rec.LoadFilterSetup(&table, filter), 2);
        // Each place in the list stands for a field of the table, and the number for the column of
        // the import record that fills it. Column 0 is the kind of record, so the key comes from
        // column 1. A delete line has nothing but a key, hence -1 for the other two fields.
        for (const TimpCmd cmd : {DeleteCmd, ChangeCmd}) {
            TImpRecord *l = rec.GetImpRecord(cmd);
            ASSERT_NE(l, nullptr);
            l->ClearMapList();
            for (const int from : {1, cmd == DeleteCmd ? -1 : 2, cmd == DeleteCmd ? -1 : 3}) {
                auto e = std::make_unique<TimpFieldno>();
                e->impFromfield = from;
                l->MapList.push_back(std::move(e));
            }
            // The first field of the table is searched for the key, for deletes as well as for
            // changes.
            l->SetSearchField(0);
        }
        TImportRun run(&rec, &table);
        run.ExclusiveWrites = false;
        ASSERT_EQ(run.Run(), 0);
        EXPECT_GT(rec.BulkFound(), 0);
        EXPECT_EQ(run.Counts.Deleted, 2);
        EXPECT_EQ(run.Counts.Updated, 2);
        table.SetIndexName(QString());
        // A3 and A4 have to be the ones that are gone. The change of A2 does not move the dataset,
        // so a delete that took the dataset's current record instead of the one just searched for
        // would remove another part. A4 is changed first and deleted after, which is why it counts
        // in both totals above.
        EXPECT_EQ(rowsOf(table.Dataset()), (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut|9"_qs}));
    }
}
