// The writers against real targets: a dBase table with and without an index on the key,
// Paradox with its primary key, the embedded engine and SQLite over ODBC; merges by key,
// revision and time-stamp fields, over-long values, and writes that fail in the middle.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/ado/ConnectionString.h"
#include "platform/bde/EngineError.h"
#include "core/ui/Language.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"
#include "support/OdbcServers.h"

#include <xlsxwriter.h>

#include <gtest/gtest.h>

using namespace imptest;
using namespace wraptest;

namespace
{

// A dBase table parts.dbf in dir, opened through a connection of its own. The fields are CODE,
// NAME and QTY, and rowsOf shows a record as "A1|Bolt|5".
struct DbfTarget {
    // The table keeps the raw pointer conn.get(), so conn has to stay declared before table:
    // members are destroyed in reverse order, and the table then goes while its connection is
    // still there.
    std::unique_ptr<TwexDBConnection> conn;
    std::unique_ptr<TwexTable> table;
    // indexed decides whether makeDbf gives the file an index on the key. Tests run with both
    // values to show that the indexed and the unindexed search give the same result.
    DbfTarget(const TempDir &dir, bool indexed, const QList<DbfRow> &rows)
    {
        conn = openConnection(makeDbf(dir, u"parts.dbf"_qs, rows, indexed));
        table = std::make_unique<TwexTable>(nullptr, conn.get());
        table->SetTableName(u"parts.dbf"_qs);
        table->Open();
    }
};

// Builds an import of semicolon-separated text. The position in map is the target field and the
// value is the source column, -1 for a field the file does not feed: {0, -1, 2} fills the first
// and third fields and leaves the second empty. key is the index of the field records are matched
// by. The text goes to in.csv in dir whatever the call, so two imports made in one directory share
// that file name.
std::unique_ptr<TDBImpRecord> csvImport(const TempDir &dir, const QString &text, const QList<int> &map, int key = 0)
{
    auto rec = std::make_unique<TDBImpRecord>();
    rec->SetImportFileName(writeText(dir, u"in.csv"_qs, text));
    rec->SetImportType(impCSV);
    rec->SetDelimit(QLatin1Char(';'));
    setMap(*rec, map, key);
    return rec;
}

// Puts the six counters into one string, so that one comparison covers them all and a failing test
// prints the whole picture, for example "total 4 upd 1 add 2 del 0 skip 1 fail 0".
QString counts(const TImportCounts &c)
{
    return QStringLiteral("total %1 upd %2 add %3 del %4 skip %5 fail %6")
        .arg(c.Total)
        .arg(c.Updated)
        .arg(c.Added)
        .arg(c.Deleted)
        .arg(c.Skipped)
        .arg(c.Failed);
}

// The starting rows of most dBase tests. Their quantities differ from each other, which lets QTY
// serve as a key too.
const QList<DbfRow> kParts{{u"A1"_qs, u"Bolt"_qs, 5}, {u"A2"_qs, u"Nut"_qs, 7}, {u"A3"_qs, u"Washer"_qs, 9}};
// Has one line for each outcome against kParts: A1 is identical and is skipped, A2 has a new name
// and is updated, A4 is new and is added. "a3" is added as well, because keys are compared with
// their case and A3 is another key.
const QString kMerge = u"A1;Bolt;5\r\nA2;Nut M6;7\r\nA4;Pin;3\r\na3;Lower;1\r\n"_qs;

} // namespace

// Runs the same merge over an indexed and an unindexed table and expects equal counts and rows, so
// the way the key is searched must not show in the result.
TEST(TableWriters, MergeByKeyWithAndWithoutAnIndexGivesTheSameTable)
{
    // Messages the program puts up while this object lives are recorded in it; tests that care
    // count them with asked() and read the text with last().
    wex::gui::ScriptedAnswers shown;
    for (bool indexed : {true, false}) {
        TempDir dir;
        DbfTarget t(dir, indexed, kParts);
        auto rec = csvImport(dir, kMerge, {0, 1, 2});
        TImportRun run(rec.get(), t.table.get());
        QStringList log;
        run.OnLog = [&log](const QString &l) { log << l; };
        ASSERT_EQ(run.Run(), 0);
        // written exclusively, then open for everyone again
        EXPECT_TRUE(t.table->Active());
        EXPECT_FALSE(t.table->Exclusive());
        EXPECT_EQ(counts(run.Counts), u"total 4 upd 1 add 2 del 0 skip 1 fail 0"_qs) << indexed;
        // Only the unchanged record is logged; updates and adds leave no line.
        EXPECT_EQ(log, QStringList{u"Update skip A1"_qs});
        // With no index chosen, the records are read in the order of the table instead of the key.
        // The sort that follows makes the comparison independent of either order, and puts "a3"
        // last since small letters sort after capitals.
        t.table->SetIndexName(QString());
        QStringList rows = rowsOf(t.table->Dataset());
        rows.sort();
        EXPECT_EQ(rows, (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut M6|7"_qs, u"A3|Washer|9"_qs, u"A4|Pin|3"_qs,
                                     u"a3|Lower|1"_qs}))
            << indexed;
        // a second run of the same file changes nothing and adds no duplicate
        TImportRun again(rec.get(), t.table.get());
        ASSERT_EQ(again.Run(), 0);
        EXPECT_EQ(counts(again.Counts), u"total 4 upd 0 add 0 del 0 skip 4 fail 0"_qs) << indexed;
        EXPECT_EQ(rowsOf(t.table->Dataset()).size(), 5);
    }
}

// Shows which of the bookkeeping fields are written for an added, an updated and an unchanged
// record. The three outcomes come from one file of three lines.
TEST(TableWriters, RevisionAndTimeStampFieldsOnlyOnWrittenRecords)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    useOwnAliasFile();
    {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"rev.dbf"_qs);
        t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
        t.FieldDefs().Add(u"NAME"_qs, db::ftString, 20);
        t.FieldDefs().Add(u"RADD"_qs, db::ftString, 5);
        t.FieldDefs().Add(u"RUPD"_qs, db::ftString, 5);
        t.FieldDefs().Add(u"STAMP"_qs, db::ftDate);
        t.IndexDefs().Add(u"CODE"_qs, u"CODE"_qs);
        t.CreateTable();
        t.Open();
        // Both records get the name "old". The import line "A1;new" then is a real change, while
        // "A2;old" has nothing to write.
        for (const QString &c : {u"A1"_qs, u"A2"_qs}) {
            t.Append();
            t.FieldByName(u"CODE"_qs)->SetAsString(c);
            t.FieldByName(u"NAME"_qs)->SetAsString(u"old"_qs);
            t.Post();
        }
        t.Close();
    }
    auto conn = openConnection(dir.file(u"rev.dbf"_qs));
    TwexTable table(nullptr, conn.get());
    table.SetTableName(u"rev.dbf"_qs);
    table.Open();
    // RADD, RUPD and STAMP are mapped to -1: the file has no columns for them, and whatever they
    // hold afterwards comes from the revision settings alone.
    auto rec = csvImport(dir, u"A1;new\r\nA2;old\r\nA9;added\r\n"_qs, {0, 1, -1, -1, -1});
    rec->Revision = u"R2"_qs;
    // "radd" and "Stamp" are written in another case than the table's RADD and STAMP on purpose;
    // the rows checked at the end show that the fields are found all the same.
    rec->AddRevField = u"radd"_qs;
    rec->UpdateRevField = u"RUPD"_qs;
    rec->TimeStampField = u"Stamp"_qs;
    rec->RevisionControl = true;
    rec->SetTargetTable(&table);
    EXPECT_TRUE(rec->doRevisionControl());
    TImportRun run(rec.get(), &table);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(counts(run.Counts), u"total 3 upd 1 add 1 del 0 skip 1 fail 0"_qs);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QStringList rows;
    db::TDataSet *d = table.Dataset();
    for (d->First(); !d->Eof(); d->Next())
        rows << QStringList{d->FieldByName(u"CODE"_qs)->AsString(), d->FieldByName(u"NAME"_qs)->AsString(),
                            d->FieldByName(u"RADD"_qs)->AsString(), d->FieldByName(u"RUPD"_qs)->AsString(),
                            d->FieldByName(u"STAMP"_qs)->IsNull() ? u"-"_qs
                                                                   : d->FieldByName(u"STAMP"_qs)->AsDateTime().date().toString(Qt::ISODate)}
                    .join(u'|');
    // The updated A1 has the revision in RUPD and an empty RADD, the added A9 the other way round,
    // and both carry today's date. A2 was skipped and has neither revision nor date, so a skip
    // must not touch the record.
    EXPECT_EQ(rows, (QStringList{u"A1|new||R2|"_qs + today, u"A2|old|||-"_qs, u"A9|added|R2||"_qs + today}));
}

// Calls the steps of an import one by one instead of through TImportRun, so that the return value
// of each and the state of the table between them can be checked.
TEST(TableWriters, OnlyTextFieldsAreCheckedForLengthAndStopCancelsTheRecord)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    DbfTarget t(dir, true, kParts);
    // NAME holds 20 characters, so 25 are five too many.
    const QString longName(25, QLatin1Char('n'));
    auto rec = csvImport(dir, u"B1;"_qs + longName + u";12\r\n"_qs, {0, 1, 2});
    Calls calls;
    rec->errorproc = calls.proc();
    // TImportRun does this when it is used. Here the writer is called directly and needs its
    // target before the file is opened and read.
    rec->SetTargetTable(t.table.get());
    ASSERT_EQ(rec->OpenImportFile(), 0);
    bool first = true;
    // The record read here stays the current one, which is why AddToTable can be tried twice below
    // with different answers and no second read.
    ASSERT_EQ(rec->GetNextRecord(first), 0);

    // "stop": nothing of the record is posted
    calls.answer = [](int, const QString &, TErrorTypes) { return int(ieValueTooLong); };
    EXPECT_EQ(rec->AddToTable(), ieValueTooLong);
    ASSERT_EQ(calls.seen.size(), 1); // the number 12 is not a too-long text
    // The message has three parts: the field, the size it has and the length of the value.
    EXPECT_EQ(calls.seen[0].msg, u"NAME;20;25"_qs);
    EXPECT_EQ(calls.seen[0].type, EimpRec);
    // The append had begun before the long value was met. Being back in browse state, with three
    // rows still, shows that it was cancelled rather than left open.
    EXPECT_EQ(t.table->Dataset()->State(), db::dsBrowse);
    EXPECT_EQ(rowsOf(t.table->Dataset()).size(), 3);

    // "assign anyway": the value is cut to the field's size
    calls.answer = [](int, const QString &, TErrorTypes) { return int(ieSkipRecord); };
    EXPECT_EQ(rec->AddToTable(), 0);
    EXPECT_TRUE(rowsOf(t.table->Dataset()).contains(u"B1|"_qs + QString(20, QLatin1Char('n')) + u"|12"_qs));

    // an update stopped half way is cancelled, not posted
    auto upd = csvImport(dir, u"A2;Changed;"_qs + QString(30, QLatin1Char('9')) + u"\r\n"_qs, {0, 1, 2});
    upd->errorproc = calls.proc();
    calls.seen.clear();
    calls.answer = [](int, const QString &, TErrorTypes) { return int(ieValueTooLong); };
    auto upd2 = csvImport(dir, u"A2;"_qs + longName + u";8\r\n"_qs, {0, 1, 2});
    upd2->errorproc = calls.proc();
    upd2->SetTargetTable(t.table.get());
    ASSERT_EQ(upd2->OpenImportFile(), 0);
    // upd2 starts at the beginning of its own file, so the flag has to say "first record" again.
    first = true;
    ASSERT_EQ(upd2->GetNextRecord(first), 0);
    // UpdateTable works on the record FindRecord has moved to, so the search must succeed before
    // the update is tried.
    ASSERT_TRUE(upd2->FindRecord());
    EXPECT_EQ(upd2->UpdateTable(), ieValueTooLong);
    EXPECT_EQ(t.table->Dataset()->State(), db::dsBrowse);
    // The quantity is checked along with the name: the 8 from the file must not have reached the
    // record either, although only the name was refused.
    EXPECT_TRUE(rowsOf(t.table->Dataset()).contains(u"A2|Nut|7"_qs));
}

// Lets the third of six posts fail with an engine error and answers once with "go on" and once
// with "stop". The table starts empty, so what it holds at the end is exactly what the run wrote.
TEST(TableWriters, AWriteThatFailsMidImportKeepsCountsAndTarget)
{
    wex::gui::ScriptedAnswers shown;
    for (bool goOn : {true, false}) {
        TempDir dir;
        DbfTarget t(dir, true, {});
        QString text;
        for (int i = 1; i <= 6; ++i)
            text += QStringLiteral("C%1;n%1;%1\r\n").arg(i);
        auto rec = csvImport(dir, text, {0, 1, 2});
        int posts = 0;
        // The fault is raised from the hook that runs just before a post, so the record is filled
        // in but not yet stored. Only post number 3 throws, which hits C3 and lets the later ones
        // through.
        t.table->Dataset()->BeforePost = [&posts](db::TDataSet *) {
            if (++posts == 3)
                throw EDBEngineError(dbierr::WRITEERR, u"Write failed"_qs);
        };
        Calls calls;
        // 0 tells the writer to go on with the next record; the code itself tells it to stop.
        calls.answer = [goOn](int c, const QString &, TErrorTypes) { return goOn ? 0 : c; };
        rec->errorproc = calls.proc();
        TImportRun run(rec.get(), t.table.get());
        const int r = run.Run();
        ASSERT_EQ(calls.seen.size(), 1);
        EXPECT_EQ(calls.seen[0].code, dbierr::WRITEERR);
        EXPECT_EQ(calls.seen[0].type, ETable);
        // A failed post leaves a dataset in insert state unless someone cancels it. The next
        // record, or the append at the end of this test, depends on that cancel having been done.
        EXPECT_EQ(t.table->Dataset()->State(), db::dsBrowse);
        // The hook refers to the local posts, which is destroyed before the table is, so it is
        // taken off as soon as the run is over.
        t.table->Dataset()->BeforePost = nullptr;
        const QStringList rows = rowsOf(t.table->Dataset());
        if (goOn) {
            EXPECT_EQ(r, 0);
            // The five good records and the one that failed give the total of six; C3 is the gap
            // in the rows.
            EXPECT_EQ(counts(run.Counts), u"total 6 upd 0 add 5 del 0 skip 0 fail 1"_qs);
            EXPECT_EQ(rows, (QStringList{u"C1|n1|1"_qs, u"C2|n2|2"_qs, u"C4|n4|4"_qs, u"C5|n5|5"_qs, u"C6|n6|6"_qs}));
        } else {
            // After an engine error that stops the run the result is -1, not the error code the
            // callback returned.
            EXPECT_EQ(r, -1);
            // the record that stopped the run was read: it is counted, so the counts add up
            EXPECT_EQ(counts(run.Counts), u"total 3 upd 0 add 2 del 0 skip 0 fail 1"_qs);
            EXPECT_EQ(rows, (QStringList{u"C1|n1|1"_qs, u"C2|n2|2"_qs}));
        }
        // the table is still usable afterwards
        t.table->Dataset()->Append();
        t.table->Dataset()->FieldByName(u"CODE"_qs)->SetAsString(u"Z"_qs);
        t.table->Dataset()->Post();
        EXPECT_EQ(rowsOf(t.table->Dataset()).size(), rows.size() + 1);
    }
}

// A search that breaks off says nothing about whether the key exists. Were it taken for "not
// found", A2 would be added a second time, so the error has to count as a failure of that record.
TEST(TableWriters, AnEngineErrorWhileSearchingIsAnErrorOfTheRecordNotANewRecord)
{
    wex::gui::ScriptedAnswers shown;
    for (bool indexed : {true, false}) {
        TempDir dir;
        DbfTarget t(dir, indexed, kParts);
        auto rec = csvImport(dir, u"A2;Nut;7\r\nA9;New;1\r\n"_qs, {0, 1, 2});
        Calls calls;
        calls.answer = [](int, const QString &, TErrorTypes) { return 0; };
        rec->errorproc = calls.proc();
        bool fail = true;
        // Throws on the first move in the table and then turns itself off. The first line, A2,
        // meets the fault, while A9 is searched and added normally.
        t.table->Dataset()->BeforeScroll = [&fail](db::TDataSet *) {
            if (fail) {
                fail = false;
                throw EDBEngineError(dbierr::READERR, u"Read failed"_qs);
            }
        };
        TImportRun run(rec.get(), t.table.get());
        run.ExclusiveWrites = false; // the fault is meant for the search, not for reopening
        ASSERT_EQ(run.Run(), 0);
        t.table->Dataset()->BeforeScroll = nullptr;
        ASSERT_GE(calls.seen.size(), 1);
        EXPECT_EQ(calls.seen[0].code, dbierr::READERR);
        EXPECT_EQ(run.Counts.Failed, 1) << indexed;
        EXPECT_EQ(run.Counts.Added, 1) << indexed;
        QStringList rows = rowsOf(t.table->Dataset());
        EXPECT_EQ(rows.count(u"A2|Nut|7"_qs), 1) << indexed; // no duplicate was added
        // The three rows from the start and A9. A2 failed and is still there once, unchanged.
        EXPECT_EQ(rows.size(), 4);
    }
}

// Each line of the file starts with a letter that selects its layout and, with it, the action: D
// deletes, C changes an existing record, U updates or adds, and H is a header.
TEST(TableWriters, MultiRecordRunDeletesChangesAndAdds)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    DbfTarget t(dir, true, kParts);
    TDBImpRecord rec;
    // The columns have fixed widths: "CA2Nut9" is the letter C, the key A2, the name Nut and the
    // quantity 9. Besides the lines that succeed there is a change (ZZ) and a delete (A8) of keys
    // that do not exist, and a Q line that no layout claims.
    rec.SetImportFileName(writeText(dir, u"m.txt"_qs, u"HHEAD\r\nDA1\r\nCA2Nut9\r\nCZZXxxx\r\nUA4Pin4\r\nQjunk\r\nUA3Wsh3\r\nDA8\r\n"_qs));
    rec.SetImportType(ImpFixed);
    // The layout is chosen by the first character of a line, to match the one-letter $TYPEID
    // values in the filter.
    rec.SetIDLength(1);
    TImpFilterRec filter;
    filter.imptype = ImpFixed;
    filter.filtertype = ftMultiRecord;
    filter.FileName = dir.write(u"m.flt"_qs, "[FILTER]\r\nFilterType=1\r\n[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nK=S,2\r\n"
                                             "[CHANGE]\r\n$TYPEID=C\r\nID=S,1\r\nK=S,2\r\nN=S,3\r\nQ=N,1\r\n"
                                             "[UPDATE]\r\n$TYPEID=U\r\nID=S,1\r\nK=S,2\r\nN=S,3\r\nQ=N,1\r\n"
                                             "[HEADER]\r\n$TYPEID=H\r\nID=S,1\r\nX=S,4\r\n");
    // The filter has four sections, but the header brings no records and is not in the number
    // returned. The layouts fetched below exist only once this call has read them.
    EXPECT_EQ(rec.LoadFilterSetup(t.table.get(), filter), 3);
    // maps: CODE from K, NAME from N, QTY from Q; key CODE
    for (TimpCmd cmd : {DeleteCmd, ChangeCmd, UpdateCmd}) {
        TImpRecord *l = rec.GetImpRecord(cmd);
        ASSERT_NE(l, nullptr);
        // Any map left from loading the filter is dropped first, so that the entries pushed below
        // stand at positions 0, 1 and 2, the positions of CODE, NAME and QTY.
        l->ClearMapList();
        // Source column 0 is the type letter, so the data begin at 1. A delete line has nothing
        // after its key, hence -1 for name and quantity.
        for (int from : {1, cmd == DeleteCmd ? -1 : 2, cmd == DeleteCmd ? -1 : 3}) {
            auto e = std::make_unique<TimpFieldno>();
            e->impFromfield = from;
            l->MapList.push_back(std::move(e));
        }
        l->SetSearchField(0);
    }
    QStringList log;
    TImportRun run(&rec, t.table.get());
    run.OnLog = [&log](const QString &l) { log << l; };
    ASSERT_EQ(run.Run(), 0);
    // the header and the line without a layout are passed over and not counted
    EXPECT_EQ(counts(run.Counts), u"total 6 upd 2 add 1 del 1 skip 2 fail 0"_qs);
    // The unknown line is reported by its place in the file, header included: "Qjunk" is the sixth
    // line.
    EXPECT_EQ(log, (QStringList{u"Change record not found skip ZZ"_qs, u"Unknown record type skip line 6"_qs,
                                u"Delete Record not found skip A8"_qs}));
    QStringList rows = rowsOf(t.table->Dataset());
    rows.sort();
    EXPECT_EQ(rows, (QStringList{u"A2|Nut|9"_qs, u"A3|Wsh|3"_qs, u"A4|Pin|4"_qs}));
}

// First lets a run meet the same key twice, which is no error because the search finds the record
// just added. Then it skips the search and adds directly, which the primary key must refuse.
TEST(TableWriters, ParadoxKeyViolationIsAFailedAddAndTheTableStaysInBrowse)
{
    TempDir dir;
    useOwnAliasFile();
    {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"PARTS.DB"_qs);
        t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
        t.FieldDefs().Add(u"NAME"_qs, db::ftString, 20);
        // The primary key of a Paradox table has no name of its own, so the first argument is
        // empty.
        t.IndexDefs().Add(QString(), u"CODE"_qs, db::ixPrimary);
        t.CreateTable();
    }
    auto conn = openConnection(dir.file(u"PARTS.DB"_qs));
    TwexTable table(nullptr, conn.get());
    table.SetTableName(u"PARTS.DB"_qs);
    table.Open();
    auto rec = csvImport(dir, u"P1;one\r\nP2;two\r\nP1;again\r\n"_qs, {0, 1});
    wex::gui::ScriptedAnswers shown;
    TImportRun run(rec.get(), &table);
    ASSERT_EQ(run.Run(), 0) << (shown.asked().isEmpty() ? QString() : shown.last().text).toStdString();
    EXPECT_EQ(shown.asked().size(), 0) << shown.last().text.toStdString();
    // The third line finds the P1 written by the first line of the same run and updates it, so the
    // name ends as "again".
    EXPECT_EQ(counts(run.Counts), u"total 3 upd 1 add 2 del 0 skip 0 fail 0"_qs);
    EXPECT_EQ(rowsOf(table.Dataset()), (QStringList{u"P1|again"_qs, u"P2|two"_qs}));
    // adding a key that is there: the engine refuses, the add counts as failed
    Calls calls;
    calls.answer = [](int, const QString &, TErrorTypes) { return 0; };
    rec->errorproc = calls.proc();
    // Opening once more goes back to the first line, P1. AddToTable is then called without
    // FindRecord before it, so nothing turns the add into an update.
    ASSERT_EQ(rec->OpenImportFile(), 0);
    bool first = true;
    ASSERT_EQ(rec->GetNextRecord(first), 0);
    // The answer 0 means go on, and the caller still has to learn that nothing was added:
    // ieRecordFailed is the result a run can count as failed.
    EXPECT_EQ(rec->AddToTable(), ieRecordFailed);
    ASSERT_EQ(calls.seen.size(), 1);
    EXPECT_EQ(calls.seen[0].code, dbierr::KEYVIOL);
    EXPECT_EQ(table.Dataset()->State(), db::dsBrowse);
    EXPECT_EQ(rowsOf(table.Dataset()).size(), 2);
    // without a callback a failed add stops
    rec->errorproc = nullptr;
    EXPECT_EQ(rec->AddToTable(), -1);
}

namespace
{
// Makes the Parts table with the records A1 and A2, either in the embedded engine as t.mdb or in
// an SQLite file o.db reached through ODBC. The same import can then be held against both.
std::unique_ptr<TwexDBConnection> sqliteTarget(const TempDir &dir, bool odbc)
{
    // [Order Date] contains a blank and works only where names are quoted. It is kept for the
    // embedded engine, while the ODBC table calls the column OrderDate.
    const QString create =
        u"CREATE TABLE Parts ([Code] TEXT(10) PRIMARY KEY, [Name] TEXT(20), [Qty] INTEGER, [Order Date] DATETIME)"_qs;
    if (!odbc)
        return openConnection(makeAccessDb(dir, u"t.mdb"_qs, {create,
                                                              u"INSERT INTO Parts VALUES ('A1','Bolt',5,NULL)"_qs,
                                                              u"INSERT INTO Parts VALUES ('A2','Nut',7,NULL)"_qs}));
    ado::ConnectionString cs;
    cs.set(u"Provider"_qs, u"MSDASQL"_qs);
    cs.set(u"DRIVER"_qs, u"WexSQLite3"_qs);
    cs.set(u"Database"_qs, dir.file(u"o.db"_qs));
    auto c = std::make_unique<TwexDBConnection>(nullptr, cs.toString(), ctADOConnectString);
    c->Open();
    // names of an ODBC connect string go unquoted (the connection gives no quote characters)
    c->GETADOConnection()->Execute(u"CREATE TABLE Parts (Code VARCHAR(10) PRIMARY KEY, Name VARCHAR(20), Qty INTEGER, OrderDate TIMESTAMP)"_qs);
    c->GETADOConnection()->Execute(u"INSERT INTO Parts VALUES ('A1','Bolt',5,NULL)"_qs);
    c->GETADOConnection()->Execute(u"INSERT INTO Parts VALUES ('A2','Nut',7,NULL)"_qs);
    return c;
}

// The Parts table of sqliteTarget, open.
struct SqlTarget {
    // conn is declared first for two reasons: the constructor needs it to build table, and table
    // must be destroyed before the connection it points to.
    std::unique_ptr<TwexDBConnection> conn;
    TwexTable table;
    SqlTarget(const TempDir &dir, bool odbc) : conn(sqliteTarget(dir, odbc)), table(nullptr, conn.get())
    {
        table.SetTableName(u"Parts"_qs);
        table.Open();
    }
};

// An import that reads the table `name` of `src`.
void readTable(TDBImpRecord &rec, TwexDBConnection *src, const QString &name, TImportTypes type)
{
    rec.SharedDBConnection = true;
    rec.SetDBConnection(src);
    rec.SetSourceTable(std::make_unique<TwexTable>(nullptr, src));
    rec.SetImportFileName(name);
    rec.SetImportType(type);
    rec.SetImportFilterType(ftTable);
}

// Lists the table with the storage type of Qty and of the date beside the values. A number stored
// as text would look the same in the plain value, but typeof tells it apart, and likewise an empty
// text from a real null.
QStringList sqlRows(TwexDBConnection *c)
{
    TwexQuery q(nullptr, c);
    // The two targets name the date column differently, see sqliteTarget, so the statement is put
    // together for the one in use.
    const QString date = c->isAceOrJetOLEDB() ? u"[Order Date]"_qs : u"OrderDate"_qs;
    q.SQLAdd(u"SELECT Code, Name, Qty, typeof(Qty), typeof("_qs + date + u") FROM Parts ORDER BY Code"_qs);
    q.Open();
    return rowsOf(q.Dataset());
}
} // namespace

TEST(SQLWriters, MergeIntoTheEmbeddedEngineAndSQLiteOverODBC)
{
    for (bool odbc : {false, true}) {
        // The ODBC half is left out on a machine without the SQLite driver; the embedded half runs
        // in any case.
        if (odbc && !testsupport::odbcEnvironment().haveSqlite)
            continue;
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        SqlTarget t(dir, odbc);
        // unchanged, changed, new with an empty number and date
        auto rec = csvImport(dir, u"A1;Bolt;5;\r\nA2;Nut M6;8;\r\nA3;Pin;;\r\n"_qs, {0, 1, 2, 3});
        TImportRun run(rec.get(), &t.table);
        QStringList log;
        run.OnLog = [&log](const QString &l) { log << l; };
        ASSERT_EQ(run.Run(), 0) << odbc;
        EXPECT_EQ(counts(run.Counts), u"total 3 upd 1 add 1 del 0 skip 1 fail 0"_qs) << odbc;
        EXPECT_EQ(log, QStringList{u"Nothing to update A1"_qs});
        // Empty columns must arrive as null, not as 0 or empty text: A3 has null for both the
        // value and the type of Qty. The numbers are stored as integers although the file holds
        // only text.
        EXPECT_EQ(sqlRows(t.conn.get()),
                  (QStringList{u"A1|Bolt|5|integer|null"_qs, u"A2|Nut M6|8|integer|null"_qs,
                               u"A3|Pin|<null>|null|null"_qs}))
            << odbc;
        EXPECT_EQ(shown.asked().size(), 0) << (shown.asked().isEmpty() ? QString() : shown.last().text).toStdString();
    }
}

// Calls the SQL writer directly to see its results one at a time: the number of rows written when
// it succeeds, otherwise a code that tells "nothing to do", "row gone" and "statement failed"
// apart.
TEST(SQLWriters, StatementsFollowTheMapAndReportMissingRows)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    SqlTarget t(dir, false);
    // Name is not fed at first, so B1 is inserted with a null name.
    auto rec = csvImport(dir, u"B1;Cap;3\r\nB2;Ring;4\r\n"_qs, {0, -1, 2});
    rec->SetTargetTable(&t.table);
    ASSERT_EQ(rec->OpenImportFile(), 0);
    bool first = true;
    ASSERT_EQ(rec->GetNextRecord(first), 0);
    EXPECT_EQ(rec->SQLAddToTable(), 1);
    // the map now feeds Name too: the INSERT covers it
    setMap(*rec, {0, 1, 2}, 0);
    ASSERT_EQ(rec->GetNextRecord(first), 0);
    EXPECT_EQ(rec->SQLAddToTable(), 1);
    QStringList rows = sqlRows(t.conn.get());
    EXPECT_TRUE(rows.contains(u"B1|<null>|3|integer|null"_qs));
    EXPECT_TRUE(rows.contains(u"B2|Ring|4|integer|null"_qs));
    // an update of a row deleted after it was found
    EXPECT_EQ(rec->SQLUpdateTable(), ieSkipRecord); // nothing differs
    t.conn->GETADOConnection()->Execute(u"DELETE FROM Parts WHERE Code='B2'"_qs);
    EXPECT_EQ(rec->SQLUpdateTable(), ieNotFound);
    // a failing statement: the callback decides between stop and going on (counted as failed)
    Calls calls;
    rec->errorproc = calls.proc();
    t.conn->GETADOConnection()->Execute(
        u"CREATE TRIGGER noins BEFORE INSERT ON Parts BEGIN SELECT RAISE(FAIL, 'refused'); END"_qs);
    // No answer has been set on calls yet, and its default is to stop, so the code of the error
    // itself comes back.
    EXPECT_EQ(rec->SQLAddToTable(), ieSQLError);
    calls.answer = [](int, const QString &, TErrorTypes) { return 0; };
    EXPECT_EQ(rec->SQLAddToTable(), ieRecordFailed);
    // Both failures were reported, the one that stopped and the one that went on.
    ASSERT_EQ(calls.seen.size(), 2);
    EXPECT_EQ(calls.seen[0].type, ESQLimp);
    EXPECT_TRUE(calls.seen[0].msg.contains(u"refused"_qs));
}

// Imports from a table instead of a text file, with the map made from field names by MergeSetup
// rather than given by position.
TEST(TableSources, DBaseTableIntoTheEmbeddedEngineByFieldNames)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    SqlTarget t(dir, false);
    TempDir srcDir;
    // A7 has an empty name, which is expected as null in the target; the source has no field for
    // the order date.
    auto src = openConnection(makeDbf(srcDir, u"src.dbf"_qs, {{u"A2"_qs, u"Nut X"_qs, 7}, {u"A7"_qs, u""_qs, 1}}));
    TDBImpRecord rec;
    readTable(rec, src.get(), u"src.dbf"_qs, impDBASE);
    // The source is open before MergeSetup is called, since its field names are what the target's
    // names are matched with.
    ASSERT_EQ(rec.OpenImportFile(), 0);
    EXPECT_TRUE(rec.MergeSetup(&t.table, u"Code"_qs));  // CODE in the source, Code in the target
    EXPECT_FALSE(rec.MergeSetup(&t.table, u"CODE"_qs)); // the key name is compared exactly
    // Repeated after the refused call, so that the run works with a setup that is known to have
    // succeeded.
    ASSERT_TRUE(rec.MergeSetup(&t.table, u"Code"_qs));
    TImportRun run(&rec, &t.table);
    ASSERT_EQ(run.Run(), 0);
    // A2 is found and gets the new name "Nut X", A7 is added, and A1 is not in the source and
    // stays as it was.
    EXPECT_EQ(counts(run.Counts), u"total 2 upd 1 add 1 del 0 skip 0 fail 0"_qs);
    EXPECT_EQ(sqlRows(t.conn.get()), (QStringList{u"A1|Bolt|5|integer|null"_qs, u"A2|Nut X|7|integer|null"_qs,
                                                  u"A7|<null>|1|integer|null"_qs}));
}

// The sheet has its column names in row 0, data in rows 1 and 3 and nothing in row 2, so a count
// of 2 shows that neither the names nor the gap became a record.
TEST(TableSources, ExcelSheetWithEmptyRowsImportsOnlyItsDataRows)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    SqlTarget t(dir, false);
    const QString xlsx = dir.file(u"book.xlsx"_qs);
    {
        lxw_workbook *wb = workbook_new(xlsx.toUtf8().constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Parts");
        worksheet_write_string(ws, 0, 0, "Code", nullptr);
        worksheet_write_string(ws, 0, 1, "Name", nullptr);
        worksheet_write_string(ws, 0, 2, "Qty", nullptr);
        worksheet_write_string(ws, 1, 0, "X1", nullptr);
        worksheet_write_string(ws, 1, 1, "Sheet bolt", nullptr);
        worksheet_write_number(ws, 1, 2, 4, nullptr);
        worksheet_write_string(ws, 3, 0, "A1", nullptr); // after an empty row
        worksheet_write_string(ws, 3, 1, "Bolt M8", nullptr);
        worksheet_write_number(ws, 3, 2, 6, nullptr);
        // The file is written to disk by workbook_close, which also frees the workbook. It has to
        // happen before the connection below opens the sheet.
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    auto src = std::make_unique<TwexDBConnection>(nullptr, xlsx);
    src->Open();
    TDBImpRecord rec;
    // Excel sources name a worksheet as a table by its name with a dollar sign after it.
    readTable(rec, src.get(), u"Parts$"_qs, impExcel);
    // The sheet has three columns, so the target's fourth field, the date, is fed by nothing.
    setMap(rec, {0, 1, 2, -1}, 0);
    TImportRun run(&rec, &t.table);
    ASSERT_EQ(run.Run(), 0);
    // the sheet's first row names the columns; it is no record
    db::TDataSet *s = rec.SourceTable()->Dataset();
    EXPECT_EQ(s->Fields()[0]->DisplayLabel(), u"Code"_qs);
    EXPECT_EQ(counts(run.Counts), u"total 2 upd 1 add 1 del 0 skip 0 fail 0"_qs);
    EXPECT_EQ(sqlRows(t.conn.get()),
              (QStringList{u"A1|Bolt M8|6|integer|null"_qs, u"A2|Nut|7|integer|null"_qs,
                           u"X1|Sheet bolt|4|integer|null"_qs}));
}

// Matches by QTY instead of CODE, without an index. Compared as text, "007" would not equal the
// stored 7, and a new record would be added beside A2.
TEST(TableWriters, NumericKeysMatchByTheirValue)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    DbfTarget t(dir, false, kParts);
    // the key is QTY, a number field: "007" is the record with 7, "x" is in no record
    auto rec = csvImport(dir, u"Z9;Nut again;007\r\nQ1;Odd;x\r\n"_qs, {0, 1, 2}, 2);
    Calls calls;
    // Goes on after the error of the second line, so that the run ends normally and both outcomes
    // can be counted.
    calls.answer = [](int, const QString &, TErrorTypes) { return 0; };
    rec->errorproc = calls.proc();
    TImportRun run(rec.get(), t.table.get());
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Counts.Updated, 1);
    EXPECT_EQ(run.Counts.Failed, 1); // "x" cannot be stored in QTY
    QStringList rows = rowsOf(t.table->Dataset());
    rows.sort();
    // The record with 7 was A2. CODE is an ordinary field here and is overwritten with Z9, so A2
    // is gone and there are still three rows.
    EXPECT_EQ(rows, (QStringList{u"A1|Bolt|5"_qs, u"A3|Washer|9"_qs, u"Z9|Nut again|7"_qs}));
}

namespace
{
// A dBase table CODE C(10), DATO D with an index on CODE and one record A1 of 2020-01-31.
std::unique_ptr<TwexDBConnection> datedTable(const TempDir &dir)
{
    useOwnAliasFile();
    bde::TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(u"dated.dbf"_qs);
    t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
    t.FieldDefs().Add(u"DATO"_qs, db::ftDate, 0);
    t.IndexDefs().Add(u"CODE"_qs, u"CODE"_qs);
    t.CreateTable();
    t.Open();
    t.Append();
    t.FieldByName(u"CODE"_qs)->SetAsString(u"A1"_qs);
    t.FieldByName(u"DATO"_qs)->SetValue(db::Variant(QDate(2020, 1, 31)));
    t.Post();
    // Closed before the file is opened again through the connection that is returned.
    t.Close();
    return openConnection(dir.file(u"dated.dbf"_qs));
}

// Every record read must end in exactly one of the five outcomes, also in a run that stopped
// early; total 3 with one add and two failures adds up.
bool addsUp(const TImportCounts &c)
{
    return c.Total == c.Updated + c.Added + c.Deleted + c.Skipped + c.Failed;
}
} // namespace

// A date that cannot be stored has to be noticed in an update and in an add alike, raise one
// question per record, and leave the target as it was.
TEST(TableWriters, AValueTheFieldCannotTakeIsAskedOnceForTheRecordAndTheCountsAddUp)
{
    wex::gui::ScriptedAnswers shown;
    // the callback's answer: skip the record (go on), or stop the run
    for (bool goOn : {true, false}) {
        TempDir dir;
        auto c = datedTable(dir);
        TwexTable t(nullptr, c.get());
        t.SetTableName(u"dated.dbf"_qs);
        t.Open();
        // an update (A1) and an add (B1) with a date no calendar has, then a good add
        auto rec = csvImport(dir, u"A1;31.02.2020\r\nB1;not a date\r\nC1;2021-03-04\r\n"_qs, {0, 1});
        Calls calls;
        // For a bad value, ieSkipRecord gives up the record and goes on. Such a record is counted
        // under failed, not under skipped.
        calls.answer = [goOn](int code, const QString &, TErrorTypes) { return goOn ? int(ieSkipRecord) : code; };
        rec->errorproc = calls.proc();
        TImportRun run(rec.get(), &t);
        const int r = run.Run();
        for (const auto &call : calls.seen) {
            EXPECT_EQ(call.code, ieBadValue);
            EXPECT_EQ(call.type, EimpRec);
        }
        EXPECT_TRUE(addsUp(run.Counts)) << counts(run.Counts).toStdString();
        if (goOn) {
            ASSERT_EQ(calls.seen.size(), 2);
            // The message names the value as it stands in the file and the field that refused it.
            EXPECT_EQ(calls.seen[0].msg, rtl::Format(LangText(1745), u"31.02.2020"_qs, u"DATO"_qs));
            EXPECT_EQ(calls.seen[1].msg, rtl::Format(LangText(1745), u"not a date"_qs, u"DATO"_qs));
            EXPECT_EQ(r, 0);
            EXPECT_EQ(counts(run.Counts), u"total 3 upd 0 add 1 del 0 skip 0 fail 2"_qs);
        } else {
            ASSERT_EQ(calls.seen.size(), 1);
            // Here the run ends with the code the callback returned, unlike the -1 after an engine
            // error, and the total of 1 shows that B1 was not read any more.
            EXPECT_EQ(r, ieBadValue);
            EXPECT_EQ(counts(run.Counts), u"total 1 upd 0 add 0 del 0 skip 0 fail 1"_qs);
        }
        EXPECT_EQ(t.Dataset()->State(), db::dsBrowse);
        // A1 keeps its date; nothing half written was added
        t.SetIndexName(QString());
        db::TDataSet *d = t.Dataset();
        QStringList codes;
        for (d->First(); !d->Eof(); d->Next()) {
            codes << d->FieldByName(u"CODE"_qs)->AsString();
            if (codes.last() == u"A1") {
                EXPECT_EQ(d->FieldByName(u"DATO"_qs)->AsDateTime().date(), QDate(2020, 1, 31));
            }
        }
        EXPECT_EQ(codes, goOn ? (QStringList{u"A1"_qs, u"C1"_qs}) : QStringList{u"A1"_qs});
    }
}

// The failing line stands between two good ones, B1 before it and C1 after it, so whether C1 was
// added tells whether the run went on.
TEST(TableWriters, MultiRecordRunStopsOnlyWhereItsRecordKindSaysSo)
{
    // a change whose value the field cannot take, answered "stop", is logged and the run goes
    // on; the same in an update-or-add (found or new) stops the run after text 30
    const struct {
        QString line; // the failing line, in the middle of the file
        bool stops;
        bool box30;
    } cases[] = {
        {u"C;A1;bad"_qs, false, false},
        {u"U;A1;bad"_qs, true, true},
        {u"U;A9;bad"_qs, true, true},
    };
    for (const auto &c : cases) {
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        auto conn = datedTable(dir);
        TwexTable t(nullptr, conn.get());
        t.SetTableName(u"dated.dbf"_qs);
        t.Open();
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"m.csv"_qs, u"U;B1;2020-05-06\r\n"_qs + c.line + u"\r\nU;C1;2021-07-08\r\n"_qs));
        rec.SetImportType(impCSV);
        TImpFilterRec filter;
        filter.imptype = impCSV;
        filter.filtertype = ftMultiRecord;
        filter.delimit = u';';
        filter.FileName = dir.write(u"m.flt"_qs, "[FILTER]\r\nFilterType=1\r\nDelimiter=;\r\n"
                                                 "[CHANGE]\r\n$TYPEID=C\r\nID=S,1\r\nK=S,2\r\nD=S,10\r\n"
                                                 "[UPDATE]\r\n$TYPEID=U\r\nID=S,1\r\nK=S,2\r\nD=S,10\r\n");
        // Returns the number of layouts, here the change and the update one.
        ASSERT_EQ(rec.LoadFilterSetup(&t, filter), 2);
        rec.SetDelimit(u';');
        for (TimpCmd cmd : {ChangeCmd, UpdateCmd}) {
            TImpRecord *l = rec.GetImpRecord(cmd);
            ASSERT_NE(l, nullptr);
            l->ClearMapList();
            // Column 0 is the letter that selects the layout; column 1 goes to CODE and column 2
            // to DATO.
            for (int from : {1, 2}) {
                auto e = std::make_unique<TimpFieldno>();
                e->impFromfield = from;
                l->MapList.push_back(std::move(e));
            }
            l->SetSearchField(0);
        }
        Calls calls;
        // every question is answered "stop"
        rec.errorproc = calls.proc();
        QStringList log;
        TImportRun run(&rec, &t);
        run.OnLog = [&log](const QString &l) { log << l; };
        const int r = run.Run();
        EXPECT_EQ(r != 0, c.stops) << c.line.toStdString();
        EXPECT_TRUE(addsUp(run.Counts)) << counts(run.Counts).toStdString();
        EXPECT_EQ(run.Counts.Failed, 1) << c.line.toStdString();
        // B1 is always written. A run that stops adds nothing more, while one that goes on adds C1
        // too.
        EXPECT_EQ(run.Counts.Added, c.stops ? 1 : 2) << c.line.toStdString();
        EXPECT_EQ(shown.asked().size(), c.box30 ? 1 : 0) << c.line.toStdString();
        // EXPECT does not end the test, so the list is checked once more before last() is used on
        // it.
        if (c.box30 && !shown.asked().isEmpty()) {
            EXPECT_EQ(shown.last().text, LangText(30));
        }
        // One log line is expected whether the run stopped or not, so the failing record leaves a
        // trace in both cases.
        EXPECT_EQ(log.size(), 1) << log.join(u'/').toStdString();
    }
}

// ISO dates on and around daylight-saving changes go into the embedded engine as the dates they
// name, in whatever zone the program runs; a date no calendar has is an error of its record,
// and the records around it are written.
TEST(SQLWriters, DatesAcrossDaylightSavingChangesIntoTheEmbeddedEngine)
{
    const QByteArray oldTz = qgetenv("TZ");
    // qgetenv gives an empty array both for an unset variable and for an empty one. The flag keeps
    // them apart, so that the end of the test can remove TZ instead of setting it to nothing.
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    // In Sao Paulo the clock changed at midnight: on 2018-11-04 local time had no 00:00, and on
    // 2019-02-17 it went back into the day before. A date carried as local midnight could slip by
    // a day there. Copenhagen changed on 2021-03-28 and 2021-10-31, and UTC has no changes to
    // compare with.
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo", "UTC"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        // The C library keeps the zone it has read; tzset makes it look at TZ again.
        tzset();
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        SqlTarget t(dir, false);
        auto rec = csvImport(dir,
                             u"D1;a;1;2018-11-04\r\nD2;b;2;2021-03-28\r\nD3;c;3;2021-02-30\r\n"
                             u"D4;d;4;2021-10-31\r\nD5;e;5;2019-02-17\r\n"_qs,
                             {0, 1, 2, 3});
        Calls calls;
        calls.answer = [](int, const QString &, TErrorTypes) { return int(ieSkipRecord); };
        rec->errorproc = calls.proc();
        TImportRun run(rec.get(), &t.table);
        ASSERT_EQ(run.Run(), 0);
        // D3 with 30 February is the one failure, and D4 and D5 after it are still written.
        EXPECT_EQ(counts(run.Counts), u"total 5 upd 0 add 4 del 0 skip 0 fail 1"_qs);
        ASSERT_EQ(calls.seen.size(), 1);
        EXPECT_EQ(calls.seen[0].code, ieBadValue);
        TwexQuery q(nullptr, t.conn.get());
        // Leaves out A1 and A2, which were in the table before and have no date.
        q.SQLAdd(u"SELECT Code, [Order Date] FROM Parts WHERE Code LIKE 'D%' ORDER BY Code"_qs);
        q.Open();
        QStringList dates;
        for (db::TDataSet *d = q.Dataset(); !d->Eof(); d->Next())
            dates << d->Fields()[0]->AsString() + u' ' +
                         d->Fields()[1]->AsDateTime().date().toString(Qt::ISODate);
        EXPECT_EQ(dates, (QStringList{u"D1 2018-11-04"_qs, u"D2 2021-03-28"_qs, u"D4 2021-10-31"_qs,
                                      u"D5 2019-02-17"_qs}));
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    // Without this the tests that follow would still run in the last zone of the loop.
    tzset();
}

// A batch ends after its records once it has also run its least time: a quick run does not
// wait for the disk after every few records. What another connection sees mid-run shows where
// the batches ended.
TEST(SQLWriters, ABatchEndsOnlyAfterItsLeastTime)
{
    struct Case {
        int millis;
        // With a least time of 0 the batches end after records 2 and 4, so 2 + 4 = 6 rows are
        // visible and B5 is still in an open batch. With 600000 ms no batch can end before the
        // look is taken, and only the 2 old rows are seen.
        int rowsSeenAfterFifth; // the two rows there before, plus those committed
    };
    for (const Case &k : {Case{0, 6}, Case{600000, 2}}) {
        SCOPED_TRACE(k.millis);
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        // Declared outside the block because it is filled during the run and checked after the
        // target has been closed.
        QStringList seenMidRun;
        {
            SqlTarget t(dir, false);
            auto rec = csvImport(dir, u"B1;a;1;\r\nB2;b;2;\r\nB3;c;3;\r\nB4;d;4;\r\nB5;e;5;\r\nB6;f;6;\r\n"_qs,
                                 {0, 1, 2, 3});
            // The two settings make a pure add run: records are written as new without being
            // merged into existing ones.
            rec->AddAll = true;
            rec->DoUpdate = false;
            TImportRun run(rec.get(), &t.table);
            run.BatchSize = 2;
            run.BatchMillis = k.millis;
            int seen = 0;
            // Called once for each record; true lets the run go on. On the fifth call a second
            // connection reads the table, and it sees only what has been committed.
            run.OnRecord = [&] {
                if (++seen == 5) {
                    auto other = openConnection(dir.file(u"t.mdb"_qs));
                    seenMidRun = sqlRows(other.get());
                }
                return true;
            };
            ASSERT_EQ(run.Run(), 0);
            EXPECT_EQ(seen, 6);
            EXPECT_EQ(counts(run.Counts), u"total 6 upd 0 add 6 del 0 skip 0 fail 0"_qs);
        }
        EXPECT_EQ(seenMidRun.size(), k.rowsSeenAfterFifth) << seenMidRun.join(u' ').toStdString();
        auto again = openConnection(dir.file(u"t.mdb"_qs));
        // The end of the run commits what is left of the last batch, whatever the least time: 2
        // old rows and 6 new ones, read after the writing connection is gone.
        EXPECT_EQ(sqlRows(again.get()).size(), 8);
    }
}

// The embedded engine takes new records in batches, each in a transaction: a record the engine
// refuses in the middle of a batch (a key that is there already) fails alone, the records
// before and after it stay and the counts add up; a run cancelled in the middle of a batch
// keeps every record it wrote, also once the connection is gone.
TEST(SQLWriters, AFailureOrACancelInTheMiddleOfABatchKeepsTheRecordsBeforeIt)
{
    // 0 means the run is not cancelled; 5 cancels it once the fifth record is done.
    for (const int cancelAfter : {0, 5}) {
        SCOPED_TRACE(cancelAfter);
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        {
            SqlTarget t(dir, false);
            // A1 is in the table already. It comes third, after B1 and B2 have been written in a
            // batch that is still open, so undoing the whole transaction on its failure would lose
            // those two.
            auto rec = csvImport(dir, u"B1;a;1;\r\nB2;b;2;\r\nA1;dup;3;\r\nB3;c;4;\r\nB4;d;5;\r\nB5;e;6;\r\nB6;f;7;\r\n"_qs,
                                 {0, 1, 2, 3});
            rec->AddAll = true;
            rec->DoUpdate = false;
            Calls calls;
            calls.answer = [](int, const QString &, TErrorTypes) { return int(ieSkipRecord); };
            rec->errorproc = calls.proc();
            TImportRun run(rec.get(), &t.table);
            run.BatchSize = 3;
            // With no least time the batch size alone decides where a batch ends.
            run.BatchMillis = 0;
            int seen = 0;
            // Returning false cancels. With cancelAfter 5 the calls 1 to 4 return true and the
            // fifth returns false, so B4 is the last record written and the batch it belongs to is
            // not full.
            run.OnRecord = [&] { return cancelAfter == 0 || ++seen < cancelAfter; };
            // A cancelled run is no error: Run still returns 0, and Cancelled tells the
            // difference.
            ASSERT_EQ(run.Run(), 0);
            EXPECT_TRUE(addsUp(run.Counts)) << counts(run.Counts).toStdString();
            ASSERT_EQ(calls.seen.size(), 1);
            EXPECT_EQ(calls.seen[0].code, ieSQLError);
            EXPECT_EQ(run.Cancelled, cancelAfter != 0);
            // The cancelled run has read B1, B2, A1, B3 and B4, which makes four adds and the one
            // failure.
            EXPECT_EQ(counts(run.Counts), cancelAfter == 0 ? u"total 7 upd 0 add 6 del 0 skip 0 fail 1"_qs
                                                           : u"total 5 upd 0 add 4 del 0 skip 0 fail 1"_qs);
        }
        // read through a connection of its own
        auto again = openConnection(dir.file(u"t.mdb"_qs));
        // A1 still has "Bolt" and 5, so the refused record changed nothing. After the cancel, B4
        // from the unfinished batch is there, and B5 and B6 are not.
        EXPECT_EQ(sqlRows(again.get()),
                  cancelAfter == 0
                      ? (QStringList{u"A1|Bolt|5|integer|null"_qs, u"A2|Nut|7|integer|null"_qs, u"B1|a|1|integer|null"_qs,
                                     u"B2|b|2|integer|null"_qs, u"B3|c|4|integer|null"_qs, u"B4|d|5|integer|null"_qs,
                                     u"B5|e|6|integer|null"_qs, u"B6|f|7|integer|null"_qs})
                      : (QStringList{u"A1|Bolt|5|integer|null"_qs, u"A2|Nut|7|integer|null"_qs, u"B1|a|1|integer|null"_qs,
                                     u"B2|b|2|integer|null"_qs, u"B3|c|4|integer|null"_qs, u"B4|d|5|integer|null"_qs}));
    }
}
