// Records added and changed straight through the Paradox driver, in batches that go to disk a
// few records at a time, give the same files, answers and counts as records written through the
// dataset one by one: numbers at the edges of their ranges, BCD numbers, dates and times on the
// days clocks change, memos and blobs, nulls, over-long texts, duplicate keys, a failing record
// and a cancel in the middle of a batch, a merge by key.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace imptest;
using namespace wraptest;

namespace
{

using bde::FieldDesc;
using bde::FieldKind;

struct Outcome {
    int result = 0;
    QString counts;
    QStringList calls;
    QByteArray db, mb, px;
    QStringList rows;
    int bulk = 0;
    int bulkUpdated = 0;
    bool cancelled = false;
};

struct Case {
    const char *name;
    QList<FieldDesc> fields;
    QStringList lines;
    std::function<int(int, const QString &)> answer = [](int, const QString &) { return 0; };
    bool keyed = true; // the first field is the table's key
    int codePage = 1252;
    bool update = false;
    bool addAll = false; // every line is added, without a search for its key
    int cancelAfter = 0;
    QStringList base; // lines imported before the run, the same way for both
};

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<none>");
    return f.readAll();
}

FieldDesc field(const char *name, char type, int size = 0, int decimals = 0)
{
    return {QString::fromLatin1(name), type, size, decimals, bde::paradox::kindOf(type), false};
}

void runLines(TwexTable &table, const TempDir &dir, const QString &name, const QStringList &lines, int fields,
              TDBImpRecord &rec)
{
    rec.SetImportFileName(writeText(dir, name, lines.join(u"\r\n"_qs) + u"\r\n"_qs, u"utf8"_qs));
    rec.SetImportType(impCSV);
    rec.SetDelimit(QLatin1Char(';'));
    rec.SetCodePage(65001);
    QList<int> map;
    for (int i = 0; i < fields; ++i)
        map << i;
    setMap(rec, map, 0);
    (void)table;
}

// A table or index file without what its head holds of the moment it was written: the memory
// addresses and unset bytes pxlib leaves there (the table name's and the field list's places
// in the writing program, which follow its heap and stack, not the data) and the time of the
// write.
QByteArray withoutAddresses(QByteArray f)
{
    if (f.size() < 0x78)
        return f;
    auto clear = [&f](int from, int n) {
        for (int i = from; i < from + n && i < f.size(); ++i)
            f[i] = 0;
    };
    clear(0x16, 8);
    clear(0x30, 8);
    clear(0x55, 3); // bytes pxlib leaves unset
    const int fields = static_cast<unsigned char>(f[0x21]) | static_cast<unsigned char>(f[0x22]) << 8;
    const int type = f[0x04];
    const bool dataHeader = static_cast<unsigned char>(f[0x39]) >= 5 && (type == 0 || type == 2);
    if (dataHeader)
        clear(0x60, 4);
    const int info = (dataHeader ? 0x78 : 0x58) + 2 * fields;
    clear(info, 4 + 4 * fields);
    return f;
}

// Imports the case's lines into a new table; viaDataset puts a handler on the dataset, which
// sends every record through the dataset's insert and post.
Outcome importCase(const Case &c, bool viaDataset)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    const QString path = dir.file(u"t.db"_qs);
    QList<bde::IndexDesc> key;
    if (c.keyed) {
        bde::IndexDesc d;
        d.primary = true;
        d.unique = true;
        d.fields = {c.fields[0].name};
        key << d;
    }
    bde::paradox::CreateOptions o;
    o.codePage = c.codePage;
    bde::paradox::createTable(path, c.fields, key, o);
    Outcome out;
    {
        auto conn = openConnection(path);
        TwexTable table(nullptr, conn.get());
        table.SetTableName(u"t.db"_qs);
        table.Open();
        if (!c.base.isEmpty()) {
            TDBImpRecord first;
            runLines(table, dir, u"base.csv"_qs, c.base, int(c.fields.size()), first);
            TImportRun run(&first, &table);
            if (run.Run() != 0)
                ADD_FAILURE() << "the base lines were not taken";
        }
        if (viaDataset)
            table.Dataset()->AfterPost = [](db::TDataSet *) {};
        TDBImpRecord rec;
        runLines(table, dir, u"in.csv"_qs, c.lines, int(c.fields.size()), rec);
        rec.DoUpdate = c.update;
        rec.AddAll = c.addAll;
        // a batch goes to disk every few records, so that a run crosses several
        rec.BulkBatchBytes = 3 * 100;
        Calls calls;
        calls.answer = [&c](int code, const QString &m, TErrorTypes) { return c.answer(code, m); };
        rec.errorproc = calls.proc();
        TImportRun run(&rec, &table);
        int seen = 0;
        if (c.cancelAfter > 0)
            run.OnRecord = [&seen, &c] { return ++seen < c.cancelAfter; };
        out.result = run.Run();
        out.cancelled = run.Cancelled;
        const TImportCounts &n = run.Counts;
        out.counts = QStringLiteral("total %1 upd %2 add %3 skip %4 fail %5")
                         .arg(n.Total)
                         .arg(n.Updated)
                         .arg(n.Added)
                         .arg(n.Skipped)
                         .arg(n.Failed);
        for (const Calls::Call &k : calls.seen)
            out.calls << QStringLiteral("%1 %2").arg(k.code).arg(QString(k.msg).replace(dir.path(), u"<dir>"_qs));
        out.bulk = rec.BulkAppended();
        out.bulkUpdated = rec.BulkUpdated();
        out.rows = rowsOf(table.Dataset());
        table.Close();
    }
    out.db = withoutAddresses(bytesOf(path));
    out.mb = bytesOf(dir.file(u"t.mb"_qs));
    out.px = withoutAddresses(bytesOf(dir.file(u"t.px"_qs)));
    return out;
}

qsizetype firstDifference(const QByteArray &a, const QByteArray &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// Keyed and without a key; returns the keyed run's outcome through the driver.
Outcome expectSame(const Case &c)
{
    Outcome keyedBulk;
    for (const bool keyed : {true, false}) {
        Case k = c;
        k.keyed = keyed;
        SCOPED_TRACE(std::string(c.name) + (keyed ? ", keyed" : ", no key"));
        const Outcome bulk = importCase(k, false);
        const Outcome set = importCase(k, true);
        EXPECT_GT(bulk.bulk + bulk.bulkUpdated, 0);
        EXPECT_EQ(set.bulk + set.bulkUpdated, 0);
        EXPECT_EQ(bulk.result, set.result);
        EXPECT_EQ(bulk.counts, set.counts);
        EXPECT_EQ(bulk.calls, set.calls);
        EXPECT_EQ(bulk.cancelled, set.cancelled);
        EXPECT_EQ(bulk.rows, set.rows);
        EXPECT_TRUE(bulk.db == set.db) << "the .db files differ at byte " << firstDifference(bulk.db, set.db);
        EXPECT_TRUE(bulk.mb == set.mb) << "the .mb files differ at byte " << firstDifference(bulk.mb, set.mb);
        EXPECT_TRUE(bulk.px == set.px) << "the .px files differ at byte " << firstDifference(bulk.px, set.px);
        if (keyed)
            keyedBulk = bulk;
    }
    return keyedBulk;
}

const QList<FieldDesc> kNumbers{field("ID", 'A', 6), field("S", 'S'), field("I", 'I'), field("N", 'N'),
                                field("C", '$')};

} // namespace

TEST(ParadoxBulk, NumbersAtTheEdgesOfTheirRangesAsThroughTheDataset)
{
    // keys out of order, so that a batch's records move when it goes to disk
    const Outcome o = expectSame({"numbers",
                                  kNumbers,
                                  {u"r09;1;1;1,25;1e3"_qs,
                                   u"r01;32767;2147483647;1.7e308;999999999.99"_qs,
                                   u"r02;-32767;-2147483647;-1.7e308;-999999999.99"_qs,
                                   u"r03;32768;1;1;1"_qs,
                                   u"r04;1;2147483648;1;1"_qs,
                                   u"r05;-32768;1;1;1"_qs,
                                   u"r14;;;;"_qs,
                                   u"r15;0;0;0;0"_qs,
                                   u"r06;1;1;1e400;1"_qs,
                                   u"r07;abc;1;1;1"_qs,
                                   u"r18;-0;-0;-0;-0"_qs,
                                   u"r16;1;1;0.005;0.005"_qs,
                                   u"r10;1;1; 2.5 ;+7"_qs,
                                   u"r13;1;9007199254740993;1;1"_qs,
                                   u"r11;1;1;4.9e-324;1"_qs}});
    EXPECT_TRUE(o.rows.contains(u"r01|32767|2147483647|1.7E308|999999999.99"_qs))
        << o.rows.join(u'\n').toStdString();
    EXPECT_EQ(o.rows.filter(u"r03|"_qs).size(), 0) << o.rows.join(u'\n').toStdString();
    EXPECT_EQ(o.rows.filter(u"r04|"_qs).size(), 0) << o.rows.join(u'\n').toStdString();
    EXPECT_TRUE(std::is_sorted(o.rows.begin(), o.rows.end())) << o.rows.join(u'\n').toStdString();
}

TEST(ParadoxBulk, BcdNumbersAsThroughTheDataset)
{
    const Outcome o = expectSame({"bcd",
                                  {field("ID", 'A', 4), field("M", '#', 0, 2), field("W", '#', 0, 0),
                                   field("R", '#', 0, 4)},
                                  {u"b5;123.45;7;0.1234"_qs, u"b1;-0.01;-42;-1.5"_qs, u"b3;;;"_qs,
                                   u"b4;-999999999999.99;99999999999999;0.0001"_qs, u"b2;0.005;-0.4;-0.00004"_qs,
                                   u"b6;1e31;1;1"_qs, u"b7;abc;1;1"_qs, u"b8;1;1e33;1"_qs, u"b9;-0;-0;-0"_qs}});
    EXPECT_TRUE(o.rows.contains(u"b4|-999999999999.99|99999999999999|0.0001"_qs)) << o.rows.join(u'\n').toStdString();
    EXPECT_TRUE(o.rows.contains(u"b3|<null>|<null>|<null>"_qs)) << o.rows.join(u'\n').toStdString();
    // rounded to the field's decimals; no negative zero
    EXPECT_TRUE(o.rows.contains(u"b2|0.01|0|0"_qs)) << o.rows.join(u'\n').toStdString();
    EXPECT_TRUE(o.rows.contains(u"b9|0|0|0"_qs)) << o.rows.join(u'\n').toStdString();
    EXPECT_EQ(o.rows.filter(u"b6|"_qs).size(), 0) << o.rows.join(u'\n').toStdString();
    EXPECT_EQ(o.rows.filter(u"b8|"_qs).size(), 0) << o.rows.join(u'\n').toStdString();
}

TEST(ParadoxBulk, DatesAndTimesOnTheDaysClocksChangeAsThroughTheDataset)
{
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo"}) {
        testsupport::ZoneScope tz(zone);
        SCOPED_TRACE(zone);
        QStringList lines;
        int k = 0;
        for (const char *d : {"2026-03-29", "2026-03-28", "2026-10-25", "2018-11-04", "2018-11-03", "2018-02-17",
                              "2018-02-18", "1970-01-01", "0001-01-01", "9999-12-31", "2000-02-29", "2026-02-30",
                              "", "1969-12-31"})
            lines << QStringLiteral("d%1;%2;%2 02:30:00;02:30:00;T").arg(++k, 2, 10, QLatin1Char('0')).arg(
                QString::fromLatin1(d));
        for (const QDate d : {QDate(2026, 3, 29), QDate(2018, 11, 4)})
            lines << QStringLiteral("d%1;%2;;;F").arg(++k, 2, 10, QLatin1Char('0')).arg(rtl::DateText(d));
        for (const char *l : {"True", "false", "yes", "", "x"})
            lines << QStringLiteral("d%1;2026-03-29;;;%2").arg(++k, 2, 10, QLatin1Char('0')).arg(QString::fromLatin1(l));
        const Outcome o = expectSame(
            {"dates", {field("ID", 'A', 4), field("DAY", 'D'), field("AT", '@'), field("TM", 'T'), field("OK", 'L')},
             lines});
        EXPECT_TRUE(o.rows.filter(u"d02|"_qs + rtl::DateText(QDate(2026, 3, 28)) + u"|"_qs).size() == 1)
            << o.rows.join(u'\n').toStdString();
        EXPECT_TRUE(o.rows.filter(u"d04|"_qs + rtl::DateText(QDate(2018, 11, 4)) + u"|"_qs).size() == 1)
            << o.rows.join(u'\n').toStdString();
    }
}

TEST(ParadoxBulk, MemosBlobsNullsAndOverLongTextsAsThroughTheDataset)
{
    const QString longMemo = QString(u"0123456789abcdef"_qs).repeated(300); // beyond a blob block
    for (const int codePage : {1252, 850}) {
        SCOPED_TRACE(codePage);
        const Outcome o = expectSame(
            {"memos",
             {field("ID", 'A', 4), field("NAME", 'A', 8), field("NOTE", 'M', 10), field("BIN", 'B', 10),
              field("QTY", 'S')},
             {u"m5;ok;memo Ω;bytes;5"_qs, u"m1;Åse;short memo;b1;1"_qs,
              u"m2;abcdefghij;"_qs + longMemo + u";"_qs + longMemo + u";2"_qs, u"m3;;;;"_qs,
              u"m4;Ωmega;x;x;4"_qs, u"m6;ab;memo before a bad number;b;40000"_qs, u"m8;   ;   ;   ;8"_qs,
              u"m7;æøå;a memo that fits in its leader;;7"_qs, u"m9;xy;after;z;9"_qs},
             [](int code, const QString &) { return code == ieValueTooLong ? ieSkipRecord : 0; }, true, codePage});
        EXPECT_TRUE(o.rows.contains(u"m2|abcdefgh|"_qs + longMemo + u"|"_qs + longMemo + u"|2"_qs))
            << o.rows.join(u'\n').toStdString();
        EXPECT_TRUE(o.rows.contains(u"m3|<null>|<null>|<null>|<null>"_qs)) << o.rows.join(u'\n').toStdString();
        EXPECT_EQ(o.rows.filter(u"m6|"_qs).size(), 0);
    }
}

TEST(ParadoxBulk, DuplicateKeysAreRefusedAsThroughTheDataset)
{
    // every line added without a search: a key that is there already is the table's refusal
    Case c{"duplicates", {field("ID", 'I'), field("NAME", 'A', 6)},
           {u"5;a"_qs, u"2;b"_qs, u"5;c"_qs, u"9;d"_qs, u"2;e"_qs, u"1;f"_qs, u"9;g"_qs, u"3;h"_qs}};
    c.addAll = true;
    const Outcome o = expectSame(c);
    EXPECT_EQ(o.rows, (QStringList{u"1|f"_qs, u"2|b"_qs, u"3|h"_qs, u"5|a"_qs, u"9|d"_qs}));
    // the import passes over a record the key refuses
    EXPECT_EQ(o.counts, u"total 8 upd 0 add 5 skip 3 fail 0"_qs);
}

TEST(ParadoxBulk, AFailingRecordAndACancelInTheMiddleOfABatchAsThroughTheDataset)
{
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("k%1;%2;1;1;1").arg((i * 7) % 31, 2, 10, QLatin1Char('0')).arg(i == 20 ? u"bad"_qs : QString::number(i));
    const Outcome stop = expectSame({"stop", kNumbers, lines, [](int code, const QString &) { return code; }});
    EXPECT_EQ(stop.result, ieBadValue);
    EXPECT_EQ(stop.counts, u"total 20 upd 0 add 19 skip 0 fail 1"_qs);
    EXPECT_EQ(stop.rows.size(), 19);
    lines[19] = u"k99;20;1;1;1"_qs;
    Case cancel{"cancel", kNumbers, lines};
    cancel.cancelAfter = 17;
    const Outcome o = expectSame(cancel);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.counts, u"total 17 upd 0 add 17 skip 0 fail 0"_qs);
    EXPECT_EQ(o.rows.size(), 17);
}

TEST(ParadoxBulk, AMergeByKeyAsThroughTheDataset)
{
    QStringList base, lines;
    for (int i = 0; i < 20; ++i)
        base << QStringLiteral("%1;old %1;%1").arg((i * 13) % 40);
    // changes of records there, new keys, and keys added earlier in the same file
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("%1;new %2;%2").arg((i * 7) % 40).arg(i);
    for (int i = 0; i < 6; ++i)
        lines << QStringLiteral("%1;again %1;%1").arg(i * 3);
    Case c{"merge", {field("ID", 'I'), field("NAME", 'A', 10), field("QTY", 'S')}, lines};
    c.base = base;
    c.update = true;
    const Outcome o = expectSame(c);
    EXPECT_EQ(o.counts, u"total 46 upd 26 add 20 skip 0 fail 0"_qs);
    EXPECT_EQ(o.rows.size(), 40);
    EXPECT_TRUE(o.rows.contains(u"3|again 3|3"_qs)) << o.rows.join(u'\n').toStdString();
}
