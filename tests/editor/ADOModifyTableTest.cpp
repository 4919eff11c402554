// Restructuring of Access-type tables of the embedded engine: in place and by rebuild, with
// every row compared before and after, every statement's quoting, and a failure injected at
// each step.
#include "editor/ADOModifyTable.h"

#include "EditorFixtures.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"
#include "support/EngineWrite.h"
#include "support/OtherUser.h"

using namespace edtest;

namespace
{

// The three rows cover different values: A1 has a value in each column, with a time of day in
// Made. B2 has NULL in Name, Notes and Made, a negative Qty and False. C3 has a zero Qty and a
// date without a time. The counter numbers them 1 to 3 in this order.
const QStringList partsSql = {
    u"CREATE TABLE Parts (ID COUNTER CONSTRAINT PK_ID PRIMARY KEY, Code TEXT(10), Name TEXT(50), "
    u"Notes MEMO, Qty INTEGER, Made DATETIME, Ok YESNO)"_qs,
    u"CREATE INDEX ix_Code ON Parts (Code)"_qs,
    u"INSERT INTO Parts (Code, Name, Notes, Qty, Made, Ok) VALUES ('A1', 'Bolt', 'a long note "
    u"that goes on and on', 12, #2024-03-01 10:30:00#, True)"_qs,
    u"INSERT INTO Parts (Code, Name, Notes, Qty, Made, Ok) VALUES ('B2', NULL, NULL, -4, NULL, False)"_qs,
    u"INSERT INTO Parts (Code, Name, Notes, Qty, Made, Ok) VALUES ('C3', 'Nut', 'x', 0, #1999-12-31#, True)"_qs,
};

// Columns are named instead of using an asterisk, so the result keeps its shape when a restructure
// reorders the table. Ordering by ID makes two results comparable row by row.
const QString everyRow = u"SELECT ID, Code, Name, Notes, Qty, Made, Ok FROM Parts ORDER BY ID"_qs;

// Each test gets a fresh r.mdb, an open table on Parts and a field list loaded from it. A test
// edits the list, applies it, and compares the stored rows with the snapshot in before, so the
// snapshot must be taken ahead of any change.
struct AdoRestructure : ::testing::Test {
    void SetUp() override
    {
        loadEnglishTexts();
        c = openConnection(makeAccessDb(dir, u"r.mdb"_qs, partsSql));
        before = sqlRows(c.get(), everyRow);
        // Tests index into before without checking its size, so a failed setup has to stop here.
        ASSERT_EQ(before.size(), 3);
        table = std::make_unique<TwexTable>(nullptr, c.get());
        table->SetTableName(u"Parts"_qs);
        table->Open();
        list.LoadFromTable(table.get());
    }
    // The hook is set through a free function, not on a job object, so it would outlast the test.
    // A failed ASSERT leaves a test early, past its own reset, and the hook's lambdas refer to
    // locals that are gone by then.
    void TearDown() override { SetRestructureStepHook({}); }
    int at(const QString &name) { return list.IndexOfFieldName(name); }
    // Gives the column's type as a freshly read catalog names it, or a null string when the column
    // is missing, so that a comparison fails instead of the lookup.
    QString declared(const QString &table, const QString &column)
    {
        adox::Catalog catalog(c->GETADOConnection());
        for (const adox::Column &col : catalog.Columns(table))
            if (col.Name == column)
                return col.TypeName;
        return QString();
    }
    // Keeps the other arguments fixed, so that tests calling this differ only in what they did to
    // the list.
    TApplyResult apply(bool *rebuilt = nullptr)
    {
        return ApplyADOChanges(table.get(), list, true, false, nullptr, rebuilt);
    }

    wex::gui::ScriptedAnswers unexpected; // a test that expects questions opens its own scope
    // Members are destroyed in reverse order: the table goes before the connection whose raw
    // pointer it was given, and the connection before the directory holding its file.
    TempDir dir;
    std::unique_ptr<TwexDBConnection> c;
    std::unique_ptr<TwexTable> table;
    TDBFieldList list;
    QList<QVariantList> before;
};

TEST_F(AdoRestructure, MovingAColumnRebuildsAndKeepsEveryTypeAndRow)
{
    wex::gui::ScriptedAnswers answers;
    // Swaps positions 1 and 4, so the order becomes ID, Qty, Name, Notes, Code, Made, Ok.
    list.Exchange(at(u"Qty"_qs), at(u"Code"_qs));
    // Starts as the opposite of the expected result, so that only the call can make the check
    // pass.
    bool rebuilt = false;
    ASSERT_EQ(apply(&rebuilt), arDone);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(answers.asked().size(), 0);
    EXPECT_EQ(sqlRows(c.get(), everyRow), before);
    EXPECT_EQ(declared(u"Parts"_qs, u"Notes"_qs), u"MEMO"_qs);
    EXPECT_EQ(declared(u"Parts"_qs, u"Qty"_qs), u"INTEGER"_qs);
    EXPECT_EQ(declared(u"Parts"_qs, u"Made"_qs), u"DATETIME"_qs);
    EXPECT_EQ(declared(u"Parts"_qs, u"ID"_qs), u"COUNTER"_qs);
    QStringList names;
    c->GetFieldNames(u"Parts"_qs, names);
    EXPECT_EQ(names, (QStringList{u"ID"_qs, u"Qty"_qs, u"Name"_qs, u"Notes"_qs, u"Code"_qs, u"Made"_qs, u"Ok"_qs}));
    adox::Catalog catalog(c->GETADOConnection());
    // The rebuild works through a temporary table, which must be gone once it is done.
    EXPECT_FALSE(catalog.FindTable(u"tmpParts"_qs));
    bool codeIndexed = false, idKey = false;
    // Indexes are recognised by their column list and key flag; their names play no part. Both the
    // ordinary index on Code and the key on ID have to survive the rebuild.
    for (const adox::Index &ix : catalog.Indexes(u"Parts"_qs)) {
        codeIndexed = codeIndexed || (ix.Columns == QStringList{u"Code"_qs} && !ix.PrimaryKey);
        idKey = idKey || (ix.Columns == QStringList{u"ID"_qs} && ix.PrimaryKey);
    }
    EXPECT_TRUE(codeIndexed);
    EXPECT_TRUE(idKey);
    // the counter goes on after the copied values
    c->GETADOConnection()->Execute(u"INSERT INTO Parts (Code) VALUES ('D4')"_qs);
    // The copied rows hold IDs 1 to 3, so the next one has to be 4.
    EXPECT_EQ(sqlRows(c.get(), u"SELECT ID FROM Parts WHERE Code = 'D4'"_qs).value(0).value(0).toInt(), 4);
}

TEST_F(AdoRestructure, RenamedAndInsertedColumnsInARebuild)
{
    wex::gui::ScriptedAnswers answers;
    list[at(u"Name"_qs)]->Name = u"Title"_qs;
    auto added = std::make_unique<TDBField>();
    added->Name = u"Extra"_qs;
    added->datatype = db::ftWideString;
    added->Width = 5;
    list.Insert(1, std::move(added));
    const int name = at(u"Name"_qs);
    list.Exchange(name, name + 1);
    // The job is run directly instead of through apply() because the test reads its Statements
    // afterwards. The last argument asks for a rebuild.
    TADOModifyTableObj job(table.get(), &list, {}, true);
    ASSERT_TRUE(job.Run()) << job.ErrorMessage.toStdString();
    // value(0) gives an empty string when no statement matches, so the next check fails cleanly
    // instead of indexing past the end.
    const QString copy = job.Statements.filter(u"INSERT INTO"_qs).value(0);
    // The copy has to read the old column name and deliver it under the new one.
    EXPECT_TRUE(copy.contains(u"[Name] AS [Title]"_qs)) << copy.toStdString();
    EXPECT_FALSE(copy.contains(u"Extra"_qs)) << "a new column has nothing to copy";
    const auto rows = sqlRows(c.get(), u"SELECT ID, Code, Title, Notes, Qty, Made, Ok, Extra FROM Parts ORDER BY ID"_qs);
    ASSERT_EQ(rows.size(), 3);
    for (int r = 0; r < 3; ++r) {
        // Extra is selected last, so the first seven values line up with the snapshot, Title
        // standing where Name was. Index 7 is Extra, which must be NULL in the old rows.
        EXPECT_EQ(rows[r].mid(0, 7), before[r]);
        EXPECT_TRUE(rows[r][7].isNull());
    }
}

TEST_F(AdoRestructure, FreeTemporaryNameIgnoresCase)
{
    // TMPPARTS differs from tmpParts only in case and still blocks it. tmp1Parts blocks the next
    // candidate, which leaves tmp2Parts.
    c->GETADOConnection()->Execute(u"CREATE TABLE TMPPARTS (X TEXT(1))"_qs);
    c->GETADOConnection()->Execute(u"CREATE TABLE tmp1Parts (X TEXT(1))"_qs);
    list.Exchange(0, 1);
    TADOModifyTableObj job(table.get(), &list, {}, true);
    ASSERT_TRUE(job.Run()) << job.ErrorMessage.toStdString();
    EXPECT_EQ(job.TempName, u"tmp2Parts"_qs);
    EXPECT_EQ(sqlRows(c.get(), everyRow), before);
}

TEST_F(AdoRestructure, InPlaceChangesWithoutARebuild)
{
    wex::gui::ScriptedAnswers answers;
    // A rename, a wider text column and a column appended at the end leave the order of the
    // existing columns alone, and together they need no rebuild.
    list[at(u"Name"_qs)]->Name = u"Title"_qs;
    list[at(u"Code"_qs)]->Width = 20;
    auto added = std::make_unique<TDBField>();
    added->Name = u"Extra"_qs;
    added->datatype = db::ftBoolean;
    list.Add(std::move(added));
    // Starts as true, so the check below proves that the call wrote false.
    bool rebuilt = true;
    ASSERT_EQ(apply(&rebuilt), arDone);
    EXPECT_FALSE(rebuilt);
    EXPECT_EQ(declared(u"Parts"_qs, u"Code"_qs), u"TEXT(20)"_qs);
    EXPECT_EQ(declared(u"Parts"_qs, u"Extra"_qs), u"YESNO"_qs);
    EXPECT_EQ(sqlRows(c.get(), u"SELECT ID, Code, Title, Notes, Qty, Made, Ok FROM Parts ORDER BY ID"_qs), before);
}

TEST_F(AdoRestructure, DeletedColumnsAskFirst)
{
    wex::gui::ScriptedAnswers answers;
    // Answers are used up in the order of the questions: 2 refuses the deletion of Notes, 1 agrees
    // to that of Qty.
    answers.answer(2).answer(1); // keep Notes, drop Qty
    list.Delete(at(u"Notes"_qs));
    // The position is looked up after the first deletion, because removing Notes has moved Qty
    // down by one.
    list.Delete(at(u"Qty"_qs));
    ASSERT_EQ(apply(), arDone);
    ASSERT_EQ(answers.asked().size(), 2);
    EXPECT_EQ(answers.asked()[0].text, rtl::Format(LangText(200), u"Notes"_qs));
    EXPECT_EQ(answers.asked()[0].caption, LangText(65));
    QStringList names;
    c->GetFieldNames(u"Parts"_qs, names);
    // Notes is back at its old place between Name and Made although the list no longer had it;
    // only Qty is gone.
    EXPECT_EQ(names, (QStringList{u"ID"_qs, u"Code"_qs, u"Name"_qs, u"Notes"_qs, u"Made"_qs, u"Ok"_qs}));
    EXPECT_EQ(sqlRows(c.get(), u"SELECT Notes FROM Parts ORDER BY ID"_qs).value(0).value(0).toString(),
              before[0][3].toString());
}

TEST_F(AdoRestructure, KeyReplacesAnOrdinaryIndexInPlace)
{
    table->Close(); // an open cursor of the engine locks its tables against DDL
    c->GETADOConnection()->Execute(u"CREATE TABLE Keyless (Code TEXT(10), Name TEXT(10))"_qs);
    c->GETADOConnection()->Execute(u"CREATE INDEX ix_Code ON Keyless (Code)"_qs);
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"Keyless"_qs);
    t.Open();
    TDBFieldList l;
    l.LoadFromTable(&t);
    // Code already has the ordinary index ix_Code. Making it the key has to drop that index and
    // create a primary one on the same column.
    l[0]->IsPKey = true;
    TADOModifyTableObj job(&t, &l, {}, false);
    ASSERT_TRUE(job.Run()) << job.ErrorMessage.toStdString() << job.Statements.join(u"\n"_qs).toStdString();
    // contains() on a string list compares whole statements, so the quoting and the spelling are
    // checked exactly.
    EXPECT_TRUE(job.Statements.contains(u"drop index ix_Code"_qs));
    EXPECT_TRUE(job.Statements.contains(u"CREATE INDEX [pk_Code] ON Keyless ([Code]) WITH PRIMARY"_qs))
        << job.Statements.join(u"\n"_qs).toStdString();
}

TEST_F(AdoRestructure, NamesWithABracketAreQuoted)
{
    table->Close();
    // Inside square brackets a closing bracket is written twice: the table is named Odd]T and its
    // first column A]b. SetTableName and the field list take the plain names, and the job has to
    // do the doubling in its SQL.
    c->GETADOConnection()->Execute(u"CREATE TABLE [Odd]]T] ([A]]b] TEXT(5), [C d] INTEGER)"_qs);
    c->GETADOConnection()->Execute(u"INSERT INTO [Odd]]T] ([A]]b], [C d]) VALUES ('x', 7)"_qs);
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"Odd]T"_qs);
    t.Open();
    TDBFieldList l;
    l.LoadFromTable(&t);
    ASSERT_EQ(l.Count(), 2);
    l.Exchange(0, 1);
    // After the exchange position 1 is the former A]b, so the rebuild has to quote a bracket in
    // both the old and the new name.
    l[1]->Name = u"E]f"_qs;
    TADOModifyTableObj job(&t, &l, {}, true);
    ASSERT_TRUE(job.Run()) << job.ErrorMessage.toStdString();
    EXPECT_EQ(sqlRows(c.get(), u"SELECT [C d], [E]]f] FROM [Odd]]T]"_qs),
              (QList<QVariantList>{{qint64(7), u"x"_qs}}));
}

TEST_F(AdoRestructure, RealJetFilesAreRefused)
{
    WEX_REQUIRE_FIXTURES();
    const QString mdb = wraptest::copyFixture(dir, u"access/DateTestDatabase.mdb"_qs);
    auto jet = openConnection(mdb);
    EXPECT_TRUE(IsForeignJetDatabase(jet.get()));
    // The engine's own file has the same .mdb extension, so the extension cannot be what decides.
    EXPECT_FALSE(IsForeignJetDatabase(c.get()));
    QStringList tables;
    jet->GetTableNames(tables);
    // first() on an empty list is undefined, hence the hard stop.
    ASSERT_FALSE(tables.isEmpty());
    TwexTable t(nullptr, jet.get());
    t.SetTableName(tables.first());
    t.Open();
    TDBFieldList l;
    l.LoadFromTable(&t);
    wex::gui::ScriptedAnswers answers;
    EXPECT_EQ(ApplyADOChanges(&t, l, true, false, nullptr), arFailed);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.contains(u"read-only"_qs));
}

// A failure at any step of either way leaves the table as it was and is reported as one.
TEST_F(AdoRestructure, AFailureAtEachStepLeavesTheTableIntact)
{
    for (const bool rebuild : {true, false}) {
        // Positions follow partsSql: 1 is Code, 2 Name, 4 Qty. The rebuild swaps Code and Qty. The
        // in-place way renames Name, widens Code and moves the index from Code to Qty, which gives
        // several steps to fail at.
        auto change = [&](TDBFieldList &l) {
            if (rebuild) {
                l.Exchange(1, 4);
            } else {
                l[2]->Name = u"Title"_qs;
                l[1]->Width = 20;
                l[1]->IsIndex = false;
                l[4]->IsIndex = true;
            }
        };
        // Step names are not written down here but recorded from a successful run on a second
        // database made from the same statements. The fixture's own table stays untouched until
        // the faults start.
        QStringList steps;
        {
            // the steps of a run, from a run on a copy of the database
            TempDir other;
            auto c2 = openConnection(makeAccessDb(other, u"s.mdb"_qs, partsSql));
            TwexTable t(nullptr, c2.get());
            t.SetTableName(u"Parts"_qs);
            t.Open();
            TDBFieldList l;
            l.LoadFromTable(&t);
            change(l);
            SetRestructureStepHook([&](const QString &s) { steps << s; });
            TADOModifyTableObj job(&t, &l, {u"Ok"_qs}, rebuild);
            wex::gui::ScriptedAnswers quiet;
            ASSERT_TRUE(job.Run()) << job.ErrorMessage.toStdString();
            SetRestructureStepHook({});
        }
        // With an empty list the loop below would run no round and the test would pass without
        // checking anything.
        ASSERT_GE(steps.size(), 5);
        // Flattens the columns with their types, the indexes with their columns and key mark, and
        // the table names into one list. A leftover temporary table, a lost index or a changed
        // type then shows up as a difference.
        const auto shape = [&] {
            QStringList s;
            adox::Catalog catalog(c->GETADOConnection());
            for (const adox::Column &col : catalog.Columns(u"Parts"_qs))
                s << col.Name + u' ' + col.TypeName;
            for (const adox::Index &ix : catalog.Indexes(u"Parts"_qs))
                s << ix.Name + u' ' + ix.Columns.join(u',') + (ix.PrimaryKey ? u" key"_qs : QString());
            for (const adox::Table &t : catalog.Tables())
                s << t.Name;
            return s;
        };
        // Taken once: each failed run has to restore the table, so the same snapshot serves for
        // the following rounds too.
        const QStringList shapeBefore = shape();
        for (const QString &failing : steps) {
            SCOPED_TRACE((rebuild ? "rebuild: " : "in place: ") + failing.toStdString());
            // The list is loaded anew each round, since change() and the failed run work on that
            // round's list.
            TDBFieldList l;
            table->Open();
            l.LoadFromTable(table.get());
            change(l);
            // Throws from inside Run(), at the first step of that name. Run() has to turn the
            // exception into a false result and a message, not let it through.
            SetRestructureStepHook([&](const QString &s) {
                if (s == failing)
                    throw std::runtime_error("injected fault");
            });
            wex::gui::ScriptedAnswers answers;
            TADOModifyTableObj job(table.get(), &l, {u"Ok"_qs}, rebuild);
            EXPECT_FALSE(job.Run());
            // Cleared before the checks, so that they run without the fault.
            SetRestructureStepHook({});
            EXPECT_TRUE(job.ErrorMessage.contains(u"injected fault"_qs));
            ASSERT_EQ(answers.asked().size(), 1) << "the failure is shown";
            EXPECT_EQ(shape(), shapeBefore);
            EXPECT_EQ(sqlRows(c.get(), everyRow), before);
            table->Open();
            EXPECT_TRUE(table->Active()) << "the table is usable";
        }
    }
}

} // namespace

// Table properties and restructure ask whether the database is a real Jet file while the
// program holds the file in a transaction: the transaction keeps its lock (B's write is held
// off) and commits whole.
TEST(AdoTableProperties, AskingTheFormatKeepsATransactionsLock)
{
    loadEnglishTexts();
    TempDir dir;
    const QString path = dir.file(u"p.mdb"_qs);
    testsupport::OtherUser b([&](int) {
        return testsupport::writeAsAnotherUser(path, u"UPDATE Parts SET Qty = 99 WHERE Code = 'B2'"_qs, 300);
    });
    makeAccessDb(dir, u"p.mdb"_qs, partsSql);
    auto c = openConnection(path);
    c->GETADOConnection()->BeginTrans();
    c->GETADOConnection()->Execute(u"UPDATE Parts SET Qty = 13 WHERE Code = 'A1'"_qs);
    c->GETADOConnection()->Execute(u"INSERT INTO Parts (Code) VALUES ('D4')"_qs);
    // Asked between the writes and the commit, while the lock is needed: if it were lost here, B's
    // write below would get through.
    EXPECT_FALSE(IsForeignJetDatabase(c.get()));
    // Before: B's write was done at once and A's commit failed with "disk I/O error".
    EXPECT_EQ(b.run(1).toStdString(), "busy");
    EXPECT_NO_THROW(c->GETADOConnection()->CommitTrans());
    // A's two changes are stored together. B2 still has -4 and not 99, so nothing of B's refused
    // write arrived, and D4 has no Qty because none was given.
    EXPECT_EQ(sqlRows(c.get(), u"SELECT Code, Qty FROM Parts ORDER BY Code"_qs),
              (QList<QVariantList>{{u"A1"_qs, qint64(13)}, {u"B2"_qs, qint64(-4)}, {u"C3"_qs, qint64(0)},
                                   {u"D4"_qs, QVariant()}}));
    c->Close();
    EXPECT_EQ(testsupport::integrityOf(path).toStdString(), "ok");
}
