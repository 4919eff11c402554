// New records for the embedded engine bind their values straight into the INSERT. What lands
// in the table, what is asked and answered, the counts and the log are the same as through the
// query's parameters: numbers at their edges, dates across daylight-saving changes in several
// zones, logical texts, empty values, too-long texts, memo and binary columns, a key the engine
// refuses in the middle of a batch, and a run cancelled in the middle of a batch.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/gui/MessageAnswerer.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace imptest;
using namespace wraptest;

namespace
{

const QStringList kColumns{u"N"_qs, u"BIG"_qs, u"D"_qs, u"CUR"_qs, u"DT"_qs, u"L"_qs, u"S"_qs, u"M"_qs, u"BL"_qs};

// column, value: one line each, the other columns empty
struct Case {
    const char16_t *column;
    QString value;
};

const QList<Case> &cases()
{
    static const QList<Case> list{
        // integers at their edges and texts that are no integer
        {u"N", u"0"_qs}, {u"N", u"-1"_qs}, {u"N", u"2147483647"_qs}, {u"N", u"2147483648"_qs},
        {u"N", u"-2147483649"_qs}, {u"N", u"999999999999999999"_qs}, {u"N", u"9223372036854775807"_qs},
        {u"N", u"9223372036854775808"_qs}, {u"N", u"-9223372036854775808"_qs}, {u"N", u"99999999999999999999"_qs},
        {u"N", u"007"_qs}, {u"N", u"+5"_qs}, {u"N", u" 7"_qs}, {u"N", u"1e3"_qs}, {u"N", u"1.5"_qs},
        {u"N", u"12abc"_qs}, {u"N", u"-"_qs}, {u"N", u"1,5"_qs}, {u"N", u"  "_qs},
        {u"BIG", u"9223372036854775807"_qs}, {u"BIG", u"-9223372036854775808"_qs}, {u"BIG", u"123456789012"_qs},
        {u"BIG", u"x1"_qs},
        // whole numbers as every number column takes them: zeros before, a negative zero, the
        // longest a plain reader takes
        {u"N", u"-0"_qs}, {u"N", u"000"_qs}, {u"BIG", u"-000123"_qs}, {u"BIG", u"-999999999999999999"_qs},
        {u"D", u"12"_qs}, {u"D", u"-0"_qs}, {u"D", u"-12"_qs}, {u"D", u"123456789012345678"_qs},
        {u"D", u"9007199254740993"_qs}, {u"CUR", u"7"_qs}, {u"CUR", u"-0"_qs},
        // decimals with one or two places
        {u"D", u"0.25"_qs}, {u"D", u"12.50"_qs}, {u"D", u"12.00"_qs}, {u"D", u"-0.00"_qs}, {u"D", u"-0.05"_qs},
        {u"D", u"0.07"_qs}, {u"D", u"1.1"_qs}, {u"D", u"00.10"_qs}, {u"D", u"9999999999999.99"_qs},
        {u"D", u"99999999999999.9"_qs}, {u"D", u"999999999999999.9"_qs}, {u"CUR", u"12.34"_qs},
        {u"CUR", u"-0.50"_qs}, {u"CUR", u"3.00"_qs},
        // decimals, exponent forms, commas, what no reader takes
        {u"D", u"0.1"_qs}, {u"D", u"-0.0"_qs}, {u"D", u"123456789012345.123456789012345"_qs},
        {u"D", u"1234567890123456789012345678901234567890"_qs}, {u"D", u"1e308"_qs}, {u"D", u"1e309"_qs},
        {u"D", u"1.7976931348623157e308"_qs}, {u"D", u"4.9e-324"_qs}, {u"D", u"1E-5"_qs}, {u"D", u"1,25"_qs},
        {u"D", u".5"_qs}, {u"D", u"5."_qs}, {u"D", u"-.5"_qs}, {u"D", u"NaN"_qs}, {u"D", u"inf"_qs},
        {u"D", u"1.2.3"_qs}, {u"D", u"abc"_qs}, {u"CUR", u"12.3456"_qs}, {u"CUR", u"-0.01"_qs},
        {u"CUR", u"1e2"_qs}, {u"CUR", u"x"_qs},
        // dates, around the days clocks change in the zones below, and texts that are no date
        {u"DT", u"1950-01-02"_qs}, {u"DT", u"2018-11-04"_qs}, {u"DT", u"2018-11-03"_qs}, {u"DT", u"2019-02-17"_qs},
        {u"DT", u"2024-03-31"_qs}, {u"DT", u"2024-03-30"_qs}, {u"DT", u"2024-10-27"_qs}, {u"DT", u"2024-10-26"_qs},
        {u"DT", u"2024-02-29"_qs}, {u"DT", u"2023-02-29"_qs}, {u"DT", u"0001-01-01"_qs}, {u"DT", u"0000-01-01"_qs},
        {u"DT", u"9999-12-31"_qs}, {u"DT", u"31-12-2020"_qs}, {u"DT", u"2020-13-01"_qs}, {u"DT", u"2020-1-1"_qs},
        {u"DT", u"2024-03-31 02:30:00"_qs}, {u"DT", u"2024-03-31T00:30:00"_qs}, {u"DT", u" 2020-01-01"_qs},
        {u"DT", u"12:30:00"_qs}, {u"DT", u"xx"_qs},
        // logical texts
        {u"L", u"True"_qs}, {u"L", u"false"_qs}, {u"L", u"T"_qs}, {u"L", u"y"_qs}, {u"L", u"Yes"_qs},
        {u"L", u"no"_qs}, {u"L", u"N"_qs}, {u"L", u"TRU"_qs}, {u"L", u"fa"_qs}, {u"L", u"1"_qs}, {u"L", u"0"_qs},
        {u"L", u"-1"_qs}, {u"L", u" yes "_qs}, {u"L", u"maybe"_qs}, {u"L", u"Ja"_qs},
        // texts: fitting, too long (cut after the question), not ASCII, surrogate pairs
        {u"S", u"abcde"_qs}, {u"S", u"abcdef"_qs}, {u"S", u"æøåÆØ"_qs}, {u"S", u"æøåÆØÅ"_qs},
        {u"S", u"日本語ab"_qs}, {u"S", u"😀😀😀"_qs}, {u"S", u" a "_qs}, {u"S", u"'q'"_qs},
        // memo and binary columns
        {u"M", QString(3000, u'x') + u"æ"_qs}, {u"M", u"line"_qs}, {u"M", u"€uro"_qs},
        {u"BL", u"bytes"_qs}, {u"BL", u"ÿþ"_qs},
    };
    return list;
}

QString csvText(bool withDuplicateKey)
{
    QString text;
    int id = 0;
    for (const Case &c : cases()) {
        QStringList cells(kColumns.size() + 1);
        cells[0] = QString::number(++id);
        cells[kColumns.indexOf(QString::fromUtf16(c.column)) + 1] = c.value;
        text += cells.join(u';') + u"\r\n"_qs;
        // a key that is there already, in the middle of a batch
        if (withDuplicateKey && id == 2)
            text += u"1;1;;;;;;dup;;\r\n"_qs;
    }
    // a line with every column empty
    text += QString::number(++id) + u";;;;;;;;;\r\n"_qs;
    return text;
}

struct Outcome {
    QStringList rows;  // read through a connection of its own
    QStringList calls; // code, text and kind of every question
    QStringList log;
    QString counts;
    int result = 0;
    bool cancelled = false;
};

Outcome importOnce(bool bulk, bool withDuplicateKey, int cancelAfter)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    const QString db =
        makeAccessDb(dir, u"t.mdb"_qs,
                     {u"CREATE TABLE T ([ID] INTEGER PRIMARY KEY, [N] INTEGER, [BIG] BIGINT, [D] DOUBLE, "
                      "[CUR] CURRENCY, [DT] DATETIME, [L] BIT, [S] TEXT(5), [M] MEMO, [BL] LONGBINARY)"_qs});
    Outcome out;
    {
        auto conn = openConnection(db);
        TwexTable table(nullptr, conn.get());
        table.SetTableName(u"T"_qs);
        table.Open();
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"in.csv"_qs, csvText(withDuplicateKey), u"utf8bom"_qs));
        rec.SetImportType(impCSV);
        rec.SetDelimit(QLatin1Char(';'));
        setMap(rec, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        rec.AddAll = true;
        rec.DoUpdate = false;
        rec.BulkSQLInserts = bulk;
        Calls calls;
        calls.answer = [](int, const QString &, TErrorTypes) { return int(ieSkipRecord); };
        rec.errorproc = calls.proc();
        TImportRun run(&rec, &table);
        run.BatchSize = 4;
        run.BatchMillis = 0;
        run.OnLog = [&](const QString &l) { out.log << l; };
        int seen = 0;
        run.OnRecord = [&] { return cancelAfter == 0 || ++seen < cancelAfter; };
        out.result = run.Run();
        out.cancelled = run.Cancelled;
        const TImportCounts &c = run.Counts;
        out.counts = u"total %1 add %2 skip %3 fail %4"_qs.arg(c.Total).arg(c.Added).arg(c.Skipped).arg(c.Failed);
        for (const Calls::Call &k : calls.seen)
            out.calls << u"%1 %2 %3"_qs.arg(k.code).arg(k.msg).arg(int(k.type));
    }
    auto again = openConnection(db);
    TwexQuery q(nullptr, again.get());
    QStringList cols{u"ID"_qs};
    for (const QString &c : kColumns)
        // floating values with every digit that tells two doubles apart
        cols << u"typeof([%1]) || ':' || CASE typeof([%1]) WHEN 'real' THEN printf('%!.17g', [%1]) "
                "ELSE quote([%1]) END"_qs.arg(c);
    q.SQLAdd(u"SELECT "_qs + cols.join(u", "_qs) + u" FROM T ORDER BY ID"_qs);
    q.Open();
    out.rows = rowsOf(q.Dataset());
    return out;
}


QString rowOf(const QStringList &rows, int id)
{
    for (const QString &r : rows)
        if (r.section(u'|', 0, 0) == QString::number(id))
            return r;
    return QString();
}

int idOf(const QString &column, const QString &value)
{
    for (int i = 0; i < cases().size(); ++i)
        if (QString::fromUtf16(cases()[i].column) == column && cases()[i].value == value)
            return i + 1;
    return -1;
}

} // namespace

TEST(BulkSqlInserts, LandTheSameValuesAsTheParameterWriterInEveryZone)
{
    for (const char *zone : {"", "Europe/Copenhagen", "America/Sao_Paulo", "Asia/Beirut", "America/Havana"}) {
        SCOPED_TRACE(zone);
        testsupport::ZoneScope z(zone);
        const Outcome bulk = importOnce(true, false, 0);
        const Outcome params = importOnce(false, false, 0);
        EXPECT_EQ(bulk.rows, params.rows);
        EXPECT_EQ(bulk.calls, params.calls);
        EXPECT_EQ(bulk.log, params.log);
        EXPECT_EQ(bulk.counts, params.counts);
        EXPECT_EQ(bulk.result, params.result);
        EXPECT_EQ(bulk.result, 0);
        // some outcomes spelled out, so that both writers cannot be wrong together
        // beyond the 32-bit field's range: refused, not wrapped
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"N"_qs, u"2147483648"_qs)), QString());
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"N"_qs, u"2147483647"_qs)).section(u'|', 1, 1), u"integer:2147483647"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"BIG"_qs, u"-9223372036854775808"_qs)).section(u'|', 2, 2),
                  u"integer:-9223372036854775808"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"D"_qs, u"0.1"_qs)).section(u'|', 3, 3), u"real:0.10000000000000001"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"D"_qs, u"12"_qs)).section(u'|', 3, 3), u"real:12.0"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"N"_qs, u"000"_qs)).section(u'|', 1, 1), u"integer:0"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"D"_qs, u"12.00"_qs)).section(u'|', 3, 3), u"real:12.0"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"D"_qs, u"0.07"_qs)).section(u'|', 3, 3), u"real:0.070000000000000007"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"CUR"_qs, u"3.00"_qs)).section(u'|', 4, 4), u"integer:3"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"S"_qs, u"abcdef"_qs)).section(u'|', 7, 7), u"text:'abcde'"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"S"_qs, u"日本語ab"_qs)).section(u'|', 7, 7), u"text:'日本語ab'"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"L"_qs, u"True"_qs)).section(u'|', 6, 6), u"text:'True'"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"DT"_qs, u"2024-10-27"_qs)).section(u'|', 5, 5), u"text:'2024-10-27'"_qs);
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"N"_qs, u"12abc"_qs)), QString()); // refused, not written
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"DT"_qs, u"xx"_qs)), QString());
        EXPECT_EQ(rowOf(bulk.rows, idOf(u"L"_qs, u"maybe"_qs)), QString());
        // an empty number or date is no value; an empty text is an empty text
        EXPECT_EQ(rowOf(bulk.rows, int(cases().size()) + 1),
                  QString::number(cases().size() + 1) +
                      u"|null:NULL|null:NULL|null:NULL|null:NULL|null:NULL|null:NULL|text:''|null:NULL|null:NULL"_qs);
        EXPECT_TRUE(bulk.calls.filter(QString::number(ieValueTooLong)).size() >= 2) << bulk.calls.join(u'\n').toStdString();
        EXPECT_FALSE(bulk.calls.filter(QString::number(ieBadValue)).isEmpty());
    }
}

TEST(BulkSqlInserts, AFailureAndACancelInTheMiddleOfABatchEndAsWithTheParameterWriter)
{
    for (const int cancelAfter : {0, 7, 30}) {
        SCOPED_TRACE(cancelAfter);
        const Outcome bulk = importOnce(true, true, cancelAfter);
        const Outcome params = importOnce(false, true, cancelAfter);
        EXPECT_EQ(bulk.rows, params.rows);
        EXPECT_EQ(bulk.calls, params.calls);
        EXPECT_EQ(bulk.log, params.log);
        EXPECT_EQ(bulk.counts, params.counts);
        EXPECT_EQ(bulk.cancelled, cancelAfter != 0);
        EXPECT_EQ(params.cancelled, cancelAfter != 0);
        // the refused key is asked about once, and the records around it are there
        EXPECT_EQ(bulk.calls.filter(QString::number(ieSQLError)).size(), 1);
        EXPECT_FALSE(rowOf(bulk.rows, 2).isEmpty());
        EXPECT_FALSE(rowOf(bulk.rows, 3).isEmpty());
        EXPECT_EQ(rowOf(bulk.rows, 3).section(u'|', 1, 1), u"integer:2147483647"_qs);
        if (cancelAfter == 7) // seven records read: the duplicate and three beyond the 32-bit range among them
            EXPECT_EQ(bulk.rows.size(), 3);
    }
}

// A too-long text answered with 0 (go on) is cut to the column's size, as the table writers
// cut it; the record does not take the value of the record before it.
TEST(BulkSqlInserts, ATooLongTextAnsweredToGoOnIsCutNotTakenFromTheRecordBefore)
{
    for (const bool bulk : {true, false}) {
        SCOPED_TRACE(bulk);
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        const QString db = makeAccessDb(dir, u"t.mdb"_qs, {u"CREATE TABLE T ([ID] INTEGER, [S] TEXT(3))"_qs});
        {
            auto conn = openConnection(db);
            TwexTable table(nullptr, conn.get());
            table.SetTableName(u"T"_qs);
            table.Open();
            TDBImpRecord rec;
            rec.SetImportFileName(writeText(dir, u"in.csv"_qs, u"1;abc\r\n2;vwxyz\r\n"_qs));
            rec.SetImportType(impCSV);
            rec.SetDelimit(QLatin1Char(';'));
            setMap(rec, {0, 1});
            rec.AddAll = true;
            rec.DoUpdate = false;
            rec.BulkSQLInserts = bulk;
            Calls calls;
            calls.answer = [](int, const QString &, TErrorTypes) { return 0; };
            rec.errorproc = calls.proc();
            TImportRun run(&rec, &table);
            ASSERT_EQ(run.Run(), 0);
            ASSERT_EQ(calls.seen.size(), 1);
            EXPECT_EQ(calls.seen[0].code, ieValueTooLong);
            EXPECT_EQ(run.Counts.Added, 2);
        }
        auto again = openConnection(db);
        TwexQuery q(nullptr, again.get());
        q.SQLAdd(u"SELECT ID, S FROM T ORDER BY ID"_qs);
        q.Open();
        EXPECT_EQ(rowsOf(q.Dataset()), (QStringList{u"1|abc"_qs, u"2|vwx"_qs}));
    }
}

// A table source: typed values and nulls of another database go in as the parameter writer
// puts them (a float into a logical column by its sign, a too-long text cut after the question).
TEST(BulkSqlInserts, ATableSourceLandsAsThroughTheParameters)
{
    for (const char *zone : {"", "America/Sao_Paulo"}) {
        SCOPED_TRACE(zone);
        testsupport::ZoneScope z(zone);
        QList<QStringList> results;
        for (const bool bulk : {true, false}) {
            wex::gui::ScriptedAnswers shown;
            TempDir dir;
            const QString srcDb = makeAccessDb(
                dir, u"s.mdb"_qs,
                {u"CREATE TABLE S ([ID] INTEGER, [N] INTEGER, [D] DOUBLE, [DT] DATETIME, [L] BIT, [S] TEXT(10), [M] MEMO)"_qs,
                 u"INSERT INTO S VALUES (1, 5, 0.25, '2024-03-31 00:00:00', 1, 'abc', 'memo')"_qs,
                 u"INSERT INTO S VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)"_qs,
                 u"INSERT INTO S VALUES (3, -7, -1.5, '1950-01-02 00:00:00', 0, 'abcdef', 'æøå')"_qs,
                 u"INSERT INTO S VALUES (4, 2147483647, 1e300, '2018-11-04 00:00:00', 1, '', '')"_qs});
            const QString db = makeAccessDb(
                dir, u"t.mdb"_qs,
                {u"CREATE TABLE T ([ID] INTEGER, [N] INTEGER, [D] DOUBLE, [DT] DATETIME, [L] BIT, [S] TEXT(3), "
                 "[M] MEMO, [LF] BIT)"_qs});
            QStringList out;
            {
                auto src = openConnection(srcDb);
                auto conn = openConnection(db);
                TwexTable table(nullptr, conn.get());
                table.SetTableName(u"T"_qs);
                table.Open();
                TDBImpRecord rec;
                rec.SharedDBConnection = true;
                rec.SetDBConnection(src.get());
                rec.SetSourceTable(std::make_unique<TwexTable>(nullptr, src.get()));
                rec.SetImportFileName(u"S"_qs);
                rec.SetImportType(impAccess);
                rec.SetImportFilterType(ftTable);
                setMap(rec, {0, 1, 2, 3, 4, 5, 6, 2});
                rec.AddAll = true;
                rec.DoUpdate = false;
                rec.BulkSQLInserts = bulk;
                Calls calls;
                calls.answer = [](int, const QString &, TErrorTypes) { return int(ieSkipRecord); };
                rec.errorproc = calls.proc();
                TImportRun run(&rec, &table);
                ASSERT_EQ(run.Run(), 0);
                EXPECT_EQ(run.Counts.Added, 4);
                for (const Calls::Call &k : calls.seen)
                    out << u"call %1 %2"_qs.arg(k.code).arg(k.msg);
            }
            auto again = openConnection(db);
            TwexQuery q(nullptr, again.get());
            QStringList cols{u"ID"_qs};
            for (const QString &c : {u"N"_qs, u"D"_qs, u"DT"_qs, u"L"_qs, u"S"_qs, u"M"_qs, u"LF"_qs})
                cols << u"typeof([%1]) || ':' || quote([%1])"_qs.arg(c);
            q.SQLAdd(u"SELECT "_qs + cols.join(u", "_qs) + u" FROM T ORDER BY ID"_qs);
            q.Open();
            out += rowsOf(q.Dataset());
            results << out;
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_TRUE(results[0].contains(u"call %1 S;3;6"_qs.arg(ieValueTooLong))) << results[0].join(u'\n').toStdString();
        EXPECT_EQ(results[0].filter(u"|text:'abc'|"_qs).size(), 2) << results[0].join(u'\n').toStdString();
        EXPECT_EQ(results[0].filter(u"2|null:NULL|null:NULL|null:NULL|null:NULL|null:NULL|null:NULL|null:NULL"_qs).size(), 1)
            << results[0].join(u'\n').toStdString();
    }
}
