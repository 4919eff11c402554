// TADOConnection, TADOTable, TADOQuery and TADOCommand on the embedded engine.
#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/SqliteSession.h"

#include "BiffWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace ado;

namespace
{

// Only a null QString, the default, leaves the password key out; an empty but non-null one still
// writes it. Building through ConnectionString rather than joining text keeps a path with a
// semicolon, which Db uses by default, in one piece.
QString jetString(const QString &file, const QString &password = QString())
{
    ConnectionString cs;
    cs.set(u"Provider"_qs, u"Microsoft.Jet.OLEDB.4.0"_qs);
    cs.set(u"Data Source"_qs, file);
    if (!password.isNull())
        cs.set(u"Jet OLEDB:Database Password"_qs, password);
    return cs.toString();
}

// Each test gets its own database in its own directory. Members are destroyed in reverse order, so
// conn goes before the directory that holds its file; keep dir first.
struct Db {
    testsupport::TempDir dir;
    QString path;
    TADOConnection conn;
    explicit Db(const QString &name = u"parts;1.mdb"_qs)
    {
        path = dir.file(name);
        SqliteSession::createFile(path, 5);
        conn.SetConnectionString(jetString(path));
        conn.LoginPrompt = false;
        conn.Open();
        conn.Execute(u"CREATE TABLE [Parts] ([ID] COUNTER CONSTRAINT [PK_ID] PRIMARY KEY, "
                     "[Name] TEXT(30), [Qty] LONG, [Ok] YESNO)"_qs);
        // Names run against the IDs, so an order by Name can't pass for the order of the rows: i =
        // 1 stores ID 1, P5, 10, true and i = 5 stores ID 5, P1, 50, true. Many expected values
        // below are counted from these five rows.
        for (int i = 1; i <= 5; ++i)
            conn.Execute(
                u"INSERT INTO Parts (Name, Qty, Ok) VALUES ('P%1', %2, %3)"_qs.arg(6 - i).arg(i * 10).arg(i %
                                                                                                          2));
    }
    // n more rows, enough for the table to come in batches
    void addRows(int n)
    {
        // One transaction around the loop spares a commit for each row. Qty is not given and stays
        // Null, and the counter goes on from 5, so addRows(3000) makes IDs 6 to 3005.
        conn.BeginTrans();
        for (int i = 0; i < n; ++i)
            conn.Execute(u"INSERT INTO Parts (Name) VALUES ('x')"_qs);
        conn.CommitTrans();
    }
};

// A user's connection to a database file and one of its tables, opened.
struct OpenTable {
    // conn stands before t so that t, which was given a pointer to it, is destroyed first.
    TADOConnection conn;
    TADOTable t;
    // Opening the connection and the table both happen in here and may throw, so a test that
    // expects a bad file has to declare the object inside its try block.
    OpenTable(const QString &file, const QString &table)
    {
        conn.SetConnectionString(jetString(file));
        conn.LoginPrompt = false;
        conn.Open();
        t.SetConnection(&conn);
        t.SetTableName(table);
        t.Open();
    }
};

// Rewinds first, so it may be called at any position, but leaves the dataset at Eof: a caller that
// goes on to edit must move to a row itself.
QStringList names(TCustomADODataSet &ds)
{
    QStringList out;
    ds.First();
    while (!ds.Eof()) {
        out << ds.FieldByName(u"Name"_qs)->AsString();
        ds.Next();
    }
    return out;
}

} // namespace

TEST(ADOConnection, OpensAFileWhoseNameHasSemicolonsAndListsTables)
{
    Db db;
    EXPECT_TRUE(db.conn.Connected());
    EXPECT_EQ(db.conn.Provider(), u"Microsoft.Jet.OLEDB.4.0"_qs);
    QStringList tables;
    db.conn.GetTableNames(tables);
    EXPECT_EQ(tables, QStringList{u"Parts"_qs});
    QStringList fields;
    db.conn.GetFieldNames(u"Parts"_qs, fields);
    EXPECT_EQ(fields, (QStringList{u"ID"_qs, u"Name"_qs, u"Qty"_qs, u"Ok"_qs}));
    TADODataSet schema;
    db.conn.OpenSchema(siTables, {}, &schema);
    ASSERT_TRUE(schema.Active());
    EXPECT_EQ(schema.RecordCount(), 1);
    EXPECT_EQ(schema.FieldByName(u"TABLE_NAME"_qs)->AsString(), u"Parts"_qs);
    EXPECT_EQ(schema.FieldByName(u"TABLE_TYPE"_qs)->AsString(), u"TABLE"_qs);
}

TEST(ADOConnection, FailuresFillTheErrorsCollection)
{
    Db db;
    // The new password comes first and the old one second; NULL stands for having none. The
    // password is asked for at opening, so the connection must be closed and opened again to meet
    // it.
    db.conn.Execute(u"ALTER DATABASE PASSWORD [pw] NULL"_qs);
    db.conn.Close();
    try {
        db.conn.Open();
        FAIL() << "opened without the password";
    } catch (const EOleException &e) {
        EXPECT_EQ(e.ErrorCode(), DB_SEC_E_AUTH_FAILED);
    }
    ASSERT_EQ(db.conn.Errors().Count(), 1);
    EXPECT_EQ(db.conn.Errors()[0].NativeError(), -124782449);
    // Allowed here because the failed Open left the connection closed; the same setter throws once
    // the connection is open.
    db.conn.SetConnectionString(jetString(db.path, u"pw"_qs));
    db.conn.Open();
    EXPECT_TRUE(db.conn.Connected());
    EXPECT_THROW(db.conn.SetConnectionString(QString()), EOleException);
    EXPECT_THROW(db.conn.Execute(u"SELECT * FROM Nowhere"_qs), EOleException);
    // Entry 0 is now the missing table, not the refused password from before: a new failure does
    // not queue up behind an old one.
    EXPECT_EQ(db.conn.Errors()[0].Number(), DB_E_NOTABLE);
}

TEST(ADOConnection, TransactionsNestAndRollBack)
{
    Db db;
    EXPECT_FALSE(db.conn.InTransaction());
    // BeginTrans returns the nesting level. The delete belongs to level 1, and level 2 is
    // committed inside it, yet the RollbackTrans of the outer level undoes the delete, which
    // leaves the five rows counted below.
    EXPECT_EQ(db.conn.BeginTrans(), 1);
    EXPECT_TRUE(db.conn.InTransaction());
    db.conn.Execute(u"DELETE * FROM Parts"_qs);
    EXPECT_EQ(db.conn.BeginTrans(), 2);
    db.conn.CommitTrans();
    db.conn.RollbackTrans();
    EXPECT_FALSE(db.conn.InTransaction());
    TADOQuery q;
    q.SetConnection(&db.conn);
    q.SQL = {u"SELECT COUNT(*) AS N FROM Parts"_qs};
    q.Open();
    EXPECT_EQ(q.FieldByName(u"N"_qs)->AsInteger(), 5);
}

TEST(ADOTable, BrowsesEditsInsertsAndDeletes)
{
    Db db;
    TADOTable t;
    t.SetConnection(&db.conn);
    t.SetTableName(u"Parts"_qs);
    t.TableDirect = true;
    t.CursorLocation = clUseServer;
    t.Open();
    EXPECT_EQ(t.FieldCount(), 4);
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->DataType(), db::ftAutoInc);
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->DataType(), db::ftWideString);
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->Size(), 30);
    EXPECT_EQ(t.FieldByName(u"Ok"_qs)->DataType(), db::ftBoolean);
    EXPECT_TRUE(t.CanModify());
    EXPECT_EQ(names(t), (QStringList{u"P5"_qs, u"P4"_qs, u"P3"_qs, u"P2"_qs, u"P1"_qs}));
    EXPECT_EQ(t.RecordCount(), 5);

    // names() left the table at Eof. The two moves put the cursor on ID 2, the row named P4, which
    // becomes the changed one.
    t.First();
    t.Next();
    t.Edit();
    t.FieldByName(u"Name"_qs)->SetAsString(u"changed"_qs);
    t.Post();
    t.Append();
    t.FieldByName(u"Name"_qs)->SetAsString(u"new"_qs);
    t.FieldByName(u"Qty"_qs)->SetAsInteger(7);
    t.Post();
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 6); // the counter came back
    t.First();
    // Deleting the first row, P5, puts the cursor on the row that follows it, the edited one.
    t.Delete();
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->AsString(), u"changed"_qs);
    t.Close();

    // A separate query shows what was stored in the file, not what the closed table had in memory.
    TADOQuery q;
    q.SetConnection(&db.conn);
    q.SQL = {u"SELECT Name FROM Parts ORDER BY ID"_qs};
    q.Open();
    EXPECT_EQ(names(q), (QStringList{u"changed"_qs, u"P3"_qs, u"P2"_qs, u"P1"_qs, u"new"_qs}));
}

TEST(ADOTable, IndexNameAndSortOrderTheRows)
{
    Db db;
    // By Name the rows come as P1 to P5, the reverse of their ID order, so the index can be seen
    // at work.
    db.conn.Execute(u"CREATE INDEX [ix_Name] ON [Parts] ([Name])"_qs);
    TADOTable t;
    t.SetConnection(&db.conn);
    t.SetTableName(u"Parts"_qs);
    t.SetIndexName(u"ix_Name"_qs);
    t.Open();
    EXPECT_EQ(names(t), (QStringList{u"P1"_qs, u"P2"_qs, u"P3"_qs, u"P4"_qs, u"P5"_qs}));
    QStringList ix;
    t.GetIndexNames(ix);
    EXPECT_EQ(ix, (QStringList{u"ix_Name"_qs, u"PK_ID"_qs}));
    // The sort is set on the open table and takes effect at once: P1 holds the largest Qty, 50. An
    // unknown column is refused at the same moment, by the setter.
    t.SetSort(u"Qty DESC"_qs);
    EXPECT_EQ(names(t).first(), u"P1"_qs);
    EXPECT_THROW(t.SetSort(u"Nope"_qs), EOleException);
    t.Close();
    // On a closed table a wrong index name goes unnoticed until Open. The sort is cleared so that
    // the index name alone can make Open fail.
    t.SetIndexName(u"nope"_qs);
    t.SetSort(QString());
    EXPECT_THROW(t.Open(), EOleException);
}

TEST(ADOTable, ReadOnlyModeRefusesChanges)
{
    Db db;
    db.conn.Close();
    // The mode is set while the connection is closed and counts from the next Open. The table is
    // given no read-only setting of its own, so its refusal to edit comes from the connection,
    // which refuses direct SQL as well.
    db.conn.SetMode(cmRead);
    db.conn.Open();
    TADOTable t;
    t.SetConnection(&db.conn);
    t.SetTableName(u"Parts"_qs);
    t.Open();
    EXPECT_FALSE(t.CanModify());
    EXPECT_THROW(t.Edit(), std::exception);
    EXPECT_THROW(db.conn.Execute(u"DELETE * FROM Parts"_qs), EOleException);
}

TEST(ADOQuery, ParametersExecSQLAndRequery)
{
    Db db;
    TADOQuery q;
    q.SetConnection(&db.conn);
    // The quoted ':literal' is text, not a marker, so two parameters are found. :Part20no shows
    // that digits belong to a name.
    q.SQL = {u"UPDATE Parts SET Qty = :Qty WHERE Name = :Part20no OR Name = ':literal'"_qs};
    q.RefreshParameters();
    ASSERT_EQ(q.Parameters().Count(), 2);
    EXPECT_TRUE(q.Parameters()[0].Attributes & paNullable);
    q.Parameters().ParamByName(u"Qty"_qs).Value = rtl::Variant(99);
    q.Parameters().ParamByName(u"Part20no"_qs).Value = rtl::Variant(u"P3"_qs);
    // Only the row P3 matches; its Qty goes from 30 to 99, which the next query depends on.
    EXPECT_EQ(q.ExecSQL(), 1);
    EXPECT_EQ(q.RowsAffected(), 1);
    EXPECT_THROW(q.Parameters().ParamByName(u"missing"_qs), EOleException);

    TADOQuery s;
    s.SetConnection(&db.conn);
    s.SQL = {u"SELECT * FROM Parts WHERE Qty > :min"_qs};
    // Here the parameters are made straight from the text and filled by position. Above 40 lie P3
    // with 99 and P1 with 50; P2 with exactly 40 stays out.
    s.Parameters().ParseSQL(s.SQLText(), true);
    s.Parameters()[0].Value = rtl::Variant(40);
    s.Open();
    EXPECT_EQ(names(s), (QStringList{u"P3"_qs, u"P1"_qs}));
    db.conn.Execute(u"UPDATE Parts SET Qty = 100"_qs);
    // Requery runs the statement with the value 40 still set; each Qty is 100 by now, so all five
    // rows come.
    s.Requery();
    EXPECT_EQ(s.RecordCount(), 5);
    // a result from one table can be edited
    s.First();
    EXPECT_TRUE(s.CanModify());
    s.Edit();
    s.FieldByName(u"Qty"_qs)->SetAsInteger(1);
    s.Post();
    TADOQuery c;
    c.SetConnection(&db.conn);
    c.SQL = {u"SELECT COUNT(*) AS N FROM Parts WHERE Qty = 1"_qs};
    c.Open();
    EXPECT_EQ(c.FieldByName(u"N"_qs)->AsInteger(), 1);
    // A count has no single row of a table behind it that a change could go to.
    EXPECT_FALSE(c.CanModify());
}

TEST(ADOCommand, RunsJetStatementsWithParameters)
{
    Db db;
    TADOCommand cmd;
    cmd.Connection = &db.conn;
    cmd.CommandText = u"DELETE * FROM [Parts] WHERE [Qty] >= :q"_qs;
    // The list fills the parameters by position. Qty runs from 10 to 50, so the rows with 30, 40
    // and 50 go and two stay, which altering the column must then keep.
    EXPECT_EQ(cmd.Execute({rtl::Variant(30)}), 3);
    cmd.CommandText = u"ALTER TABLE [Parts] ALTER COLUMN [Name] TEXT(60)"_qs;
    cmd.Execute();
    TADOTable t;
    t.SetConnection(&db.conn);
    t.SetTableName(u"Parts"_qs);
    t.Open();
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->Size(), 60);
    EXPECT_EQ(t.RecordCount(), 2);
}

TEST(ADOTable, OpeningDoesNotReadTheWholeTable)
{
    Db db;
    db.addRows(6000);
    TADOTable t;
    t.SetConnection(&db.conn);
    t.SetTableName(u"Parts"_qs);
    // The two handlers let the test see how far reading has come: fetched stays 0 until progress
    // is reported, complete turns true when the fetch has ended. They are set before Open so that
    // nothing reported while opening is missed.
    int fetched = 0;
    bool complete = false;
    t.OnFetchProgress = [&](TCustomADODataSet *, int n, int, TEventStatus &) { fetched = n; };
    t.OnFetchComplete = [&](TCustomADODataSet *, const EOleException *, TEventStatus &) { complete = true; };
    t.Open();
    for (int i = 0; i < 50; ++i)
        t.Next();
    EXPECT_FALSE(complete);
    EXPECT_EQ(fetched, 0);
    // The count is right, 5 + 6000, while complete is still false, so it can't depend on having
    // read all rows.
    EXPECT_EQ(t.RecordCount(), 6005);
    EXPECT_FALSE(complete);
    // the end is read backwards, not by reading every row
    t.Last();
    EXPECT_FALSE(complete);
    EXPECT_EQ(t.RecNo(), 6005);
    // rows let go from memory are read again by their row id
    t.First();
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->AsString(), u"P5"_qs);
    t.SetRecNo(2);
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->AsString(), u"P4"_qs);
    t.Edit();
    t.FieldByName(u"Qty"_qs)->SetAsInteger(-1);
    t.Post();
    // Going to the end and back checks that row 2 shows the posted Qty again after the cursor was
    // far away from it.
    t.Last();
    t.SetRecNo(2);
    EXPECT_EQ(t.FieldByName(u"Qty"_qs)->AsInteger(), -1);
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->AsString(), u"P4"_qs);
}

TEST(ADOConnection, ShareExclusiveKeepsOthersOut)
{
    Db db;
    // Sharing is settled at opening, so the connection is closed first and the mode set before the
    // next Open.
    db.conn.Close();
    db.conn.SetMode(cmShareExclusive);
    db.conn.Open();
    TADOConnection other;
    // Both connections use the same string, so the exclusive mode of the first makes the second
    // fail. A failed Open leaves the object usable: it opens once the first connection is closed.
    other.SetConnectionString(db.conn.ConnectionString());
    EXPECT_THROW(other.Open(), EOleException);
    EXPECT_FALSE(other.Connected());
    db.conn.Close();
    other.Open();
    EXPECT_TRUE(other.Connected());
}

TEST(ADOConnection, ExcelWorkbookWithExtendedProperties)
{
    testsupport::TempDir dir;
    using testbiff::Cell;
    const QString file =
        dir.write(u"imp;ort.xls"_qs, testbiff::xlsFile({{u"Sheet 1"_qs,
                                                         {Cell{0, 0, u"Code"_qs}, Cell{1, 0, u"A"_qs},
                                                          Cell{2, 0, u"B"_qs}, Cell{3, 0, 7.0}}}}));
    // Without HDR=No the first row names the column; the rest is mostly text, so the number 7 is
    // lost. With IMEX=1 and HDR=No, Code is a row of data and the number comes as the text 7.
    for (const QString &props : {u"Excel 8.0;"_qs, u"Excel 8.0; IMEX=1; HDR=No;"_qs}) {
        TADOConnection conn;
        // Both the path and the properties contain semicolons. The helper quotes the path and the
        // double quotes hold the properties together; otherwise the string would be split inside
        // them.
        conn.SetConnectionString(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_qs +
                                 quoteConnectionValue(file) + u";Extended Properties=\""_qs + props +
                                 u"\""_qs);
        conn.Open();
        QStringList tables;
        conn.GetTableNames(tables);
        EXPECT_EQ(tables, QStringList{u"Sheet 1$"_qs});
        TADOTable t;
        t.SetConnection(&conn);
        t.SetTableName(u"[Sheet 1$]"_qs);
        t.TableDirect = true;
        t.Open();
        EXPECT_FALSE(t.CanModify());
        QStringList values;
        for (t.First(); !t.Eof(); t.Next())
            values << t.Fields()[0]->AsString();
        if (props.contains(u"IMEX"_qs))
            EXPECT_EQ(values, (QStringList{u"Code"_qs, u"A"_qs, u"B"_qs, u"7"_qs}));
        else
            EXPECT_EQ(values, (QStringList{u"A"_qs, u"B"_qs, QString()})); // the odd number reads as Null
    }
}

// A sheet wider than a table can hold is an error that names the workbook, as the user opens it.
TEST(ADOConnection, ASheetOfTooManyColumnsIsAnErrorNamingTheWorkbook)
{
    testsupport::TempDir dir;
    using testbiff::Cell;
    // A few filled cells are enough: column index 2500 makes the sheet 2501 columns wide. Narrow
    // lies in the same workbook to show that one refused sheet does not spoil the connection for
    // another.
    const QString file = dir.write(
        u"wide.xls"_qs, testbiff::xlsFile({{u"Wide"_qs,
                                            {Cell{0, 0, u"First"_qs}, Cell{0, 2500, u"Last"_qs},
                                             Cell{1, 0, 1.0}, Cell{1, 2500, 2.0}}},
                                           {u"Narrow"_qs, {Cell{0, 0, u"Code"_qs}, Cell{1, 0, u"A"_qs}}}}));
    TADOConnection conn;
    conn.SetConnectionString(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_qs +
                             quoteConnectionValue(file) + u";Extended Properties=\"Excel 8.0;\""_qs);
    // Opening the connection succeeds in spite of the wide sheet; the error belongs to opening the
    // table.
    conn.Open();
    TADOTable t;
    t.SetConnection(&conn);
    t.SetTableName(u"[Wide$]"_qs);
    t.TableDirect = true;
    try {
        t.Open();
        ADD_FAILURE() << "opened";
    } catch (const EOleException &e) {
        EXPECT_TRUE(e.Message().contains(QFileInfo(file).fileName())) << e.what();
        EXPECT_TRUE(e.Message().contains(u"Wide$"_qs)) << e.what();
    }
    // the workbook's other sheet reads
    TADOTable narrow;
    narrow.SetConnection(&conn);
    narrow.SetTableName(u"[Narrow$]"_qs);
    narrow.Open();
    EXPECT_EQ(narrow.Fields()[0]->AsString(), u"A"_qs);
}

// A database file of ours with bytes changed inside its pages: wherever reading, sorting or
// posting meets the damage, the error names the file.
TEST(ADOConnection, ADamagedDatabaseFileIsAnErrorNamingTheFile)
{
    Db db;
    db.addRows(3000);
    // Closed before its bytes are read, so that the copy doesn't miss changes the connection still
    // holds.
    db.conn.Close();
    const QByteArray whole = testsupport::readAll(db.path);
    const int page = 4096;
    const int pages = int(whole.size() / page);
    // With more than 8 pages, a third, half and the last of them are different pages and none is
    // page 1, so the mutations hit different places.
    ASSERT_GT(pages, 8);
    struct Mutation {
        const char *what;
        int page; // from 1
        int at;   // within the page
        QByteArray bytes;
    };
    // Offsets 8 and 108 are where the cell pointers of an SQLite leaf page begin: after a page
    // header of 8 bytes, and on page 1 after the file header of 100 bytes as well.
    const Mutation mutations[] = {
        {"a page of the table of another kind", pages / 2, 0, QByteArray(1, '\x07')},
        {"cell pointers far past the page", pages / 2, 8, QByteArray(16, '\xFF')},
        {"the last page full of ones", pages, 0, QByteArray(page, '\xFF')},
        {"a page of zeros", pages / 3, 0, QByteArray(page, '\0')},
        {"the schema page's cell pointers", 1, 108, QByteArray(8, '\xEE')},
    };
    int errors = 0;
    for (const Mutation &m : mutations) {
        SCOPED_TRACE(m.what);
        QByteArray bytes = whole;
        // Pages count from 1, so page 1 with at 108 means byte 108 of the file. As many bytes are
        // taken out as are put in, which keeps the file's length: this is damage within pages, not
        // a file cut short.
        bytes.replace(qsizetype(m.page - 1) * page + m.at, m.bytes.size(), m.bytes);
        const QString file = db.dir.write(u"damaged.mdb"_qs, bytes);
        try {
            // The steps reach the file in different ways: a walk from the start, a jump to the
            // end, a post of one row, a sorted query and an update of all rows. The first to meet
            // the damage ends the round, and o is gone before the next round writes the file
            // again.
            OpenTable o(file, u"Parts"_qs);
            TADOTable &t = o.t;
            for (t.First(); !t.Eof(); t.Next())
                ;
            t.Last();
            t.Edit();
            t.FieldByName(u"Qty"_qs)->SetAsInteger(99);
            t.Post();
            TADOQuery q;
            q.SetConnection(&o.conn);
            q.SQL = QStringList{u"SELECT * FROM Parts ORDER BY Name DESC"_qs};
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                ;
            o.conn.Execute(u"UPDATE Parts SET Qty = Qty + 1"_qs);
        } catch (const EOleException &e) {
            ++errors;
            EXPECT_TRUE(e.Message().contains(file)) << e.what();
        }
    }
    // Four of the five mutations have to raise an error; one may go unnoticed by these steps.
    EXPECT_GE(errors, 4) << "the damage was to be met";
}

TEST(ADOTable, AppendedRecordComesOnceAtTheEnd)
{
    Db db;
    db.addRows(6000);
    TADOTable t;
    t.SetConnection(&db.conn);
    t.SetTableName(u"Parts"_qs);
    t.Open();
    // The cursor is near the start of 6005 rows when the record is appended. This is the case in
    // which it could turn up a second time when the walk later reaches the end of the table.
    t.Next();
    t.Append();
    t.FieldByName(u"Name"_qs)->SetAsString(u"appended"_qs);
    t.Post();
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 6006);
    // Taken before the full walk, to show afterwards that it still leads to the appended row.
    const db::TBookmark mark = t.GetBookmark();
    EXPECT_EQ(t.RecordCount(), 6006);
    // the new record comes once, after all others
    int n = 0;
    QString last;
    for (t.First(); !t.Eof(); t.Next()) {
        ++n;
        last = t.FieldByName(u"Name"_qs)->AsString();
    }
    EXPECT_EQ(n, 6006);
    EXPECT_EQ(last, u"appended"_qs);
    t.Last();
    t.Prior();
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->AsString(), u"x"_qs);
    t.GotoBookmark(mark);
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->AsString(), u"appended"_qs);
    EXPECT_EQ(t.RecNo(), 6006);
    t.Delete();
    EXPECT_EQ(t.FieldByName(u"Name"_qs)->AsString(), u"x"_qs); // the record before it
    EXPECT_EQ(t.RecordCount(), 6005);
}

TEST(ADOQuery, PreparedStatementIsReusedAndLetGoOnClose)
{
    Db db;
    TADOQuery q;
    q.SetConnection(&db.conn);
    q.SQL = {u"INSERT INTO Parts (Name, Qty) VALUES (:Name, :Qty)"_qs};
    q.RefreshParameters();
    // Prepared keeps the statement between executions; the loop changes only the values bound to
    // it.
    q.Prepared = true;
    db.conn.BeginTrans();
    for (int i = 0; i < 200; ++i) {
        q.Parameters().ParamByName(u"Name"_qs).Value = rtl::Variant(u"n%1"_qs.arg(i));
        // Even i store Null and odd i a number, so 100 of the 200 rows have a Qty. A Null must not
        // leave the previous round's number bound.
        q.Parameters().ParamByName(u"Qty"_qs).Value = i % 2 ? rtl::Variant(i) : rtl::Variant::Null();
        EXPECT_EQ(q.ExecSQL(), 1);
    }
    db.conn.CommitTrans();
    // A prepared statement can't outlive the database connection it was made on, so closing has to
    // let go of it and the next ExecSQL has to prepare the text anew.
    db.conn.Close();
    db.conn.Open();
    // Only Name is set; Qty still holds 199 from the last round. That makes 200 + 1 rows and 100 +
    // 1 numbers in the counts below.
    q.Parameters().ParamByName(u"Name"_qs).Value = rtl::Variant(u"after"_qs);
    EXPECT_EQ(q.ExecSQL(), 1);
    TADOQuery c;
    c.SetConnection(&db.conn);
    c.SQL = {u"SELECT COUNT(*) AS N, COUNT(Qty) AS Q FROM Parts WHERE Name LIKE 'n%' OR Name = 'after'"_qs};
    c.Open();
    EXPECT_EQ(c.FieldByName(u"N"_qs)->AsInteger(), 201);
    EXPECT_EQ(c.FieldByName(u"Q"_qs)->AsInteger(), 101);
}

// A query run again reads its text once; a changed text, or parameters that were cleared, are
// read again, so every execution binds the markers of the text it runs.
TEST(ADOQuery, RepeatedExecutionFollowsTextAndParameterChanges)
{
    Db db;
    TADOQuery q;
    q.SetConnection(&db.conn);
    q.Prepared = true;
    q.SQL = {u"INSERT INTO Parts (Name, Qty) VALUES (:Name, :Qty)"_qs};
    q.RefreshParameters();
    q.Parameters().ParamByName(u"Name"_qs).Value = rtl::Variant(u"r1"_qs);
    q.Parameters().ParamByName(u"Qty"_qs).Value = rtl::Variant(1);
    EXPECT_EQ(q.ExecSQL(), 1);
    // Name keeps its value, so the two runs store r1 with 1 and r1 with 2.
    q.Parameters().ParamByName(u"Qty"_qs).Value = rtl::Variant(2);
    EXPECT_EQ(q.ExecSQL(), 1);
    // the same markers in another order
    q.SQL = {u"INSERT INTO Parts (Qty, Name) VALUES (:Qty, :Name)"_qs};
    // Values must follow the names, not the old positions: bound in the earlier order, r1 would
    // land in Qty and 3 in Name, and the rows named r1 would be two instead of three.
    q.Parameters().ParamByName(u"Qty"_qs).Value = rtl::Variant(3);
    EXPECT_EQ(q.ExecSQL(), 1);
    // a text with fewer markers, the parameters made again from it
    q.SQL = {u"UPDATE Parts SET Qty = 7 WHERE Name = :Name"_qs};
    q.Parameters().Clear();
    // A second Clear meets an empty list and must do no harm.
    q.Parameters().Clear();
    // ExecSQL itself makes the parameter from the new text. Without a value it compares Name with
    // Null, which matches no row.
    EXPECT_EQ(q.ExecSQL(), 0); // the new parameter has no value yet
    ASSERT_EQ(q.Parameters().Count(), 1);
    q.Parameters().ParamByName(u"Name"_qs).Value = rtl::Variant(u"r1"_qs);
    // All three inserted rows match, which makes the sum below 3 * 7 = 21.
    EXPECT_EQ(q.ExecSQL(), 3);

    TADOQuery c;
    c.SetConnection(&db.conn);
    c.SQL = {u"SELECT COUNT(*) AS N, SUM(Qty) AS Q FROM Parts WHERE Name = 'r1'"_qs};
    c.Open();
    EXPECT_EQ(c.FieldByName(u"N"_qs)->AsInteger(), 3);
    EXPECT_EQ(c.FieldByName(u"Q"_qs)->AsInteger(), 21);
}

// Dates read from the embedded engine keep the wall-clock value that was written, in every
// stored form and in any time zone: a time in the hour a daylight-saving change skips, the day
// of a change, milliseconds, days before 1899-12-30.
TEST(ADOTable, DatesReadBackAsWrittenAcrossDaylightSavingChanges)
{
    Db db;
    db.conn.Execute(u"CREATE TABLE [Times] ([ID] LONG, [At] DATETIME)"_qs);
    struct Case {
        const char *stored;
        const char *shown;
    };
    // The first case falls in the hour Copenhagen skips in March, and 2018-11-04 began in Sao
    // Paulo without a midnight. The .999 must not round up to 1 March, and 1899-12-29 lies before
    // day zero, where day numbers are negative. A time of midnight shows the date alone.
    const Case cases[] = {
        {"2021-03-28 02:30:00", "28-03-2021 02:30:00"}, {"2021-03-28", "28-03-2021"},
        {"2021-10-31 02:30", "31-10-2021 02:30:00"},    {"2018-11-04T00:00:00", "04-11-2018"},
        {"2020-02-29 23:59:59.999", "29-02-2020 23:59:59"}, {"1899-12-29 06:00:00", "29-12-1899 06:00:00"},
    };
    // The IDs follow the order of the array, so with ID as index field the walk below meets the
    // rows in step with cases.
    for (size_t i = 0; i < std::size(cases); ++i)
        db.conn.Execute(u"INSERT INTO Times VALUES (%1, '%2')"_qs.arg(i).arg(QString::fromLatin1(cases[i].stored)));
    // qgetenv gives an empty array both for an unset and for an empty TZ, so whether it was set is
    // kept apart; the end of the test restores or removes it accordingly.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo"}) {
        qputenv("TZ", zone);
        // The C library is told to read TZ again, and the table is opened anew in each zone, so
        // that no date converted under the previous zone is reused.
        tzset();
        TADOTable t;
        t.SetConnection(&db.conn);
        t.SetTableName(u"Times"_qs);
        t.SetIndexFieldNames(u"ID"_qs);
        t.Open();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.stored);
            ASSERT_FALSE(t.Eof());
            EXPECT_EQ(t.FieldByName(u"At"_qs)->AsString(), QString::fromLatin1(c.shown));
            t.Next();
        }
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

namespace
{

// The IDs of the rows from the first to the last, and from the last back to the first
// (reversed), each in a newly opened table.
struct Walks {
    QList<int> forward, backward;
};

void openParts(TADOTable &t, Db &db, const QString &index, const QString &sort)
{
    t.SetConnection(&db.conn);
    t.SetTableName(u"Parts"_qs);
    // An empty index leaves the table's index fields untouched. Index and sort are both set before
    // Open, so the first rows read already come in the order asked for.
    if (!index.isEmpty())
        t.SetIndexFieldNames(index);
    t.SetSort(sort);
    t.Open();
}

Walks walk(Db &db, const QString &index, const QString &sort)
{
    Walks w;
    TADOTable t;
    openParts(t, db, index, sort);
    for (t.First(); !t.Eof(); t.Next())
        w.forward << t.FieldByName(u"ID"_qs)->AsInteger();
    // Opened again so that Last starts without the rows of the forward walk; otherwise the
    // backward walk might just replay them from memory.
    t.Close();
    t.Open();
    // Prepending turns the walk from the end around, so the two lists can be compared as they are.
    for (t.Last(); !t.Bof(); t.Prior())
        w.backward.prepend(t.FieldByName(u"ID"_qs)->AsInteger());
    return w;
}

} // namespace

TEST(ADOTable, LastThenPriorToTheStartMatchesTheForwardWalk)
{
    Db db;
    db.addRows(5000); // more rows than stay in memory; Name ties and Qty nulls
    // IDs 2001 to 2999 get values from 0 to 6 and the other added rows keep Null, so sorting meets
    // long runs of equal keys. The walks agree only if ties are broken the same way from both
    // ends.
    db.conn.Execute(u"UPDATE Parts SET Qty = ID % 7 WHERE ID > 2000 AND ID < 3000"_qs);
    const struct {
        QString index, sort;
    } cases[] = {{QString(), QString()}, {u"Name"_qs, QString()}, {u"Qty;Name"_qs, QString()},
                 {QString(), u"Qty DESC"_qs}, {QString(), u"Name ASC, Qty DESC"_qs}};
    for (const auto &c : cases) {
        SCOPED_TRACE((c.index + u" / "_qs + c.sort).toStdString());
        const Walks w = walk(db, c.index, c.sort);
        // Checked besides the comparison, since two walks that lose the same rows would still be
        // equal.
        EXPECT_EQ(w.forward.size(), 5005);
        EXPECT_EQ(w.backward, w.forward);
    }
}

TEST(ADOTable, FromTheEndBookmarksRecNoAndLocateWork)
{
    Db db;
    db.addRows(3000);
    TADOTable t;
    openParts(t, db, QString(), QString());
    // The table jumps to the end right after opening. IDs run without gaps from 1 to 3005, so
    // RecNo and ID are the same number throughout this test.
    t.Last();
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 3005);
    EXPECT_EQ(t.RecNo(), 3005);
    t.MoveBy(-3);
    EXPECT_EQ(t.RecNo(), 3002);
    // This mark is on ID 3002 and the next, ten rows up, on 2992. Both are taken from the end,
    // before any walk from the start, and must hold after First.
    const db::TBookmark near = t.GetBookmark();
    t.MoveBy(-10);
    const db::TBookmark earlier = t.GetBookmark();
    EXPECT_LT(t.CompareBookmarks(earlier, near), 0);
    t.First();
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 1);
    EXPECT_TRUE(t.BookmarkValid(near));
    t.GotoBookmark(near);
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 3002);
    // Three steps reach the last row, 3005; only the step after it sets Eof.
    t.Next();
    t.Next();
    t.Next();
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 3005);
    t.Next();
    EXPECT_TRUE(t.Eof());
    // walking forward from the start joins the rows read from the end, once each
    EXPECT_TRUE(t.Locate(u"ID"_qs, rtl::Variant(2990), 0));
    EXPECT_EQ(t.RecNo(), 2990);
    t.GotoBookmark(earlier);
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 2992);
    EXPECT_EQ(t.RecordCount(), 3005);
    t.SetRecNo(3004);
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 3004);
}

TEST(ADOTable, EditsDeletesAndAppendsNearTheEnd)
{
    Db db;
    db.addRows(3000);
    TADOTable t;
    openParts(t, db, QString(), QString());
    t.Last();
    t.Prior();
    // This edits row 3004, reached from the end. The delete that follows makes it the last row, so
    // the cursor lands on it and must show the new Qty.
    t.Edit();
    t.FieldByName(u"Qty"_qs)->SetAsInteger(42);
    t.Post();
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 3004);
    t.Last();
    t.Delete(); // the last row: the cursor goes to the one before
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 3004);
    EXPECT_EQ(t.FieldByName(u"Qty"_qs)->AsInteger(), 42);
    t.Append();
    t.FieldByName(u"Name"_qs)->SetAsString(u"new"_qs);
    t.Post();
    // The new ID is read back, not assumed: the counter doesn't hand out 3005 a second time, which
    // the walk below checks.
    const int added = t.FieldByName(u"ID"_qs)->AsInteger();
    t.First();
    t.Last();
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), added);
    t.Prior();
    EXPECT_EQ(t.FieldByName(u"ID"_qs)->AsInteger(), 3004);
    EXPECT_EQ(t.RecordCount(), 3005);
    QList<int> ids;
    // The full walk finds rows held twice or left behind: the edited one must come once, the
    // deleted one not at all and the new one last. The count is 3005 again, one deleted and one
    // added.
    for (t.First(); !t.Eof(); t.Next())
        ids << t.FieldByName(u"ID"_qs)->AsInteger();
    ASSERT_EQ(ids.size(), 3005);
    EXPECT_EQ(ids.count(3004), 1);
    EXPECT_EQ(ids.count(3005), 0);
    EXPECT_EQ(ids.last(), added);
    t.Close();

    TADOQuery q;
    q.SetConnection(&db.conn);
    q.SQL = {u"SELECT Qty FROM Parts WHERE ID = 3004"_qs};
    q.Open();
    EXPECT_EQ(q.FieldByName(u"Qty"_qs)->AsInteger(), 42);
    q.Close();
    q.SQL = {u"SELECT COUNT(*) AS N FROM Parts WHERE ID = 3005"_qs};
    q.Open();
    EXPECT_EQ(q.FieldByName(u"N"_qs)->AsInteger(), 0);
}

// A database file cut short, by part of a page or by whole pages, is the damaged-file error that
// names the file, never a database with rows missing or a row of blanks; the whole file reads.
TEST(ADOConnection, CutDatabaseFileIsDamagedNamingTheFile)
{
    Db db;
    db.conn.BeginTrans();
    for (int i = 0; i < 3072; ++i)
        db.conn.Execute(u"INSERT INTO Parts (Name, Qty) VALUES ('name %1', %1)"_qs.arg(i));
    db.conn.CommitTrans();
    db.conn.Close();
    const QByteArray whole = testsupport::readAll(db.path);
    // Keeps each cut below smaller than the file: the longest fixed one is 12305 bytes, and the
    // last cut leaves 4196, one page and 100 bytes.
    ASSERT_GT(whole.size(), 8 * 4096);
    // Connection and table live only within the call, so they are gone before the next cut
    // overwrites the file. Errors pass to the caller, whether from opening or from the walk.
    const auto rowsOf = [](const QString &file) {
        TADOConnection c;
        c.SetConnectionString(jetString(file));
        c.LoginPrompt = false;
        c.Open();
        TADOTable t;
        t.SetConnection(&c);
        t.SetTableName(u"Parts"_qs);
        t.Open();
        int n = 0;
        for (t.First(); !t.Eof(); t.Next())
            ++n;
        return n;
    };
    // The uncut copy is read first, so that a failure further down comes from the cut and not from
    // the copying.
    EXPECT_EQ(rowsOf(db.dir.write(u"whole.mdb"_qs, whole)), 3077);
    // Of the fixed cuts, 4096 and 8192 take whole pages and the others end inside one.
    for (const qsizetype cut :
         {qsizetype(1), qsizetype(100), qsizetype(2000), qsizetype(4096), qsizetype(6000), qsizetype(8192),
          qsizetype(3 * 4096 + 17), whole.size() / 2, whole.size() - 4096 - 100}) {
        SCOPED_TRACE(cut);
        const QString file = db.dir.write(u"cut.mdb"_qs, whole.left(whole.size() - cut));
        try {
            const int n = rowsOf(file);
            ADD_FAILURE() << "opened with " << n << " rows";
        } catch (const EOleException &e) {
            EXPECT_TRUE(e.Message().contains(file)) << e.what();
            EXPECT_TRUE(e.Message().contains(u"damaged"_qs)) << e.what();
            EXPECT_EQ(e.ErrorCode(), E_FAIL_);
        }
    }
}

// A file cut on a page boundary, its first page whole: the open says how many of its pages it
// has, not that its first page cannot be read.
TEST(ADOConnection, FileCutOnAPageBoundarySaysItsPagesAreMissing)
{
    Db db;
    db.addRows(3000);
    db.conn.Close();
    const QByteArray whole = testsupport::readAll(db.path);
    const qsizetype page = 4096;
    ASSERT_EQ(whole.size() % page, 0);
    const qsizetype pages = whole.size() / page;
    ASSERT_GT(pages, 8);
    // From the first page alone to all but the last. If the file had 100 pages, keeping 2 would
    // have to give "it has 2 of its 100 pages".
    for (const qsizetype kept : {qsizetype(1), qsizetype(2), pages / 2, pages - 1}) {
        SCOPED_TRACE(kept);
        const QString file = db.dir.write(u"cut.mdb"_qs, whole.left(kept * page));
        try {
            OpenTable o(file, u"Parts"_qs);
            ADD_FAILURE() << "opened";
        } catch (const EOleException &e) {
            EXPECT_TRUE(e.Message().contains(file)) << e.what();
            EXPECT_TRUE(e.Message().contains(u"it has %1 of its %2 pages"_qs.arg(kept).arg(pages)))
                << e.what();
        }
    }
}

// A result sorted on its own columns is copied unsorted and sorted in its copy, its first rows
// apart from the rest: read through, it holds each row once and in the order the engine itself
// gives, across the first rows' end, with repeated and Null keys, descending, by position, by a
// name another column's alias takes, and with a parameter.
TEST(ADOQuery, AResultSortedInItsCopyComesInTheEnginesOrder)
{
    Db db;
    // City comes after ID, Name, Qty and Ok, so it is column 4 of SELECT * in the key lists below.
    db.conn.Execute(u"ALTER TABLE [Parts] ADD COLUMN [City] TEXT(20)"_qs);
    db.conn.BeginTrans();
    // The remainders by 37, 13 and 5 repeat values, those by 9 and 11 scatter Nulls: i = 38 gives
    // n01, 12 and c3. Two digits in the name keep text order equal to number order. The quotes are
    // part of the strings, so that NULL goes in bare.
    for (int i = 0; i < 700; ++i) {
        const QString name = i % 9 == 0 ? u"NULL"_qs : u"'n%1'"_qs.arg(i % 37, 2, 10, QLatin1Char('0'));
        const QString city = i % 11 == 0 ? u"NULL"_qs : u"'c%1'"_qs.arg(i % 5);
        db.conn.Execute(
            u"INSERT INTO Parts (Name, Qty, City) VALUES (%1, %2, %3)"_qs.arg(name).arg(i % 13).arg(city));
    }
    db.conn.CommitTrans();
    struct Case {
        QString sql;
        int param;       // bound to the one parameter, -1: none
        QList<int> keys; // the sort's columns in the result
    };
    // Keys are column positions from 0, while ORDER BY 2 DESC, 1 counts from 1, hence 1, 0. With
    // the swapped aliases, Name means the output column that holds City, again 1, 0.
    const Case cases[] = {
        {u"SELECT * FROM Parts ORDER BY Name"_qs, -1, {1}},
        {u"SELECT * FROM Parts ORDER BY [City] DESC, Qty"_qs, -1, {4, 2}},
        {u"SELECT Name, Qty FROM Parts ORDER BY 2 DESC, 1"_qs, -1, {1, 0}},
        {u"SELECT Name AS City, City AS Name, ID FROM Parts ORDER BY Name, City"_qs, -1, {1, 0}},
        {u"SELECT * FROM Parts WHERE Qty > :q ORDER BY Name DESC"_qs, 3, {1}},
        {u"SELECT Qty, Count(*) AS N FROM Parts GROUP BY Qty ORDER BY Qty DESC"_qs, -1, {0}},
    };
    // The cast gives access to the engine's own statements, past the dataset layer under test.
    auto *session = dynamic_cast<SqliteSession *>(db.conn.Session());
    ASSERT_NE(session, nullptr);
    // Null gets a text of its own so that it differs from an empty string, and lower case removes
    // differences such as true and True. The dataset's values are put through the same steps
    // below.
    const auto text = [](const QVariant &v) { return v.isNull() ? u"<null>"_qs : v.toString().toLower(); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        // the engine's own order, read straight from the file
        auto raw = session->prepare(c.sql);
        if (c.param >= 0)
            raw->bind(0, c.param);
        QStringList wantKeys, wantRows;
        while (raw->next()) {
            QStringList key, row;
            for (int k : c.keys)
                key << text(raw->value(k));
            for (int i = 0; i < raw->columnCount(); ++i)
                row << text(raw->value(i));
            wantKeys << key.join(u'|');
            wantRows << row.join(u'|');
        }
        // The engine's statement is let go before the query opens on the same session.
        raw.reset();
        // Two empty results would agree and prove nothing.
        ASSERT_GT(wantRows.size(), 0);

        TADOQuery q;
        q.SetConnection(&db.conn);
        q.SQL = QStringList{c.sql};
        if (c.param >= 0) {
            q.RefreshParameters();
            q.Parameters().ParamByName(u"q"_qs).Value = rtl::Variant(c.param);
        }
        try {
            q.Open();
        } catch (const EOleException &e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(q.RecordCount(), wantRows.size());
        QStringList gotKeys, gotRows;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList key, row;
            for (int k : c.keys)
                key << (q.Fields()[k]->IsNull() ? u"<null>"_qs : q.Fields()[k]->AsString().toLower());
            for (int i = 0; i < q.FieldCount(); ++i)
                row << (q.Fields()[i]->IsNull() ? u"<null>"_qs : q.Fields()[i]->AsString().toLower());
            gotKeys << key.join(u'|');
            gotRows << row.join(u'|');
        }
        // Keys are compared in sequence, so a row out of place where the first rows meet the rest
        // shows up here.
        EXPECT_EQ(gotKeys.join(u'\n').toStdString(), wantKeys.join(u'\n').toStdString());
        // each row once: among equal keys the order is the engine's to choose
        gotRows.sort();
        wantRows.sort();
        EXPECT_EQ(gotRows.join(u'\n').toStdString(), wantRows.join(u'\n').toStdString());
    }
}

// A result's values reach the dataset straight from the engine: each column of each type, a
// Null, a number stored as text or as a fraction in a whole-number column and a number too
// large for 32 bits come as they do through the engine's QVariant, for the column's own type and
// for the types a dataset field may give it instead.
TEST(ADOQuery, ValuesReadStraightFromTheEngineMatchThoseThroughItsVariant)
{
    Db db;
    db.conn.Execute(u"CREATE TABLE [K] ([T] TEXT(20), [M] MEMO, [L] LONG, [S] SHORT, [B] BIGINT, "
                    "[C] CURRENCY, [D] DOUBLE, [N] DECIMAL(10,2), [Y] YESNO, [W] DATETIME, [G] LONGBINARY)"_qs);
    db.conn.Execute(u"INSERT INTO K VALUES ('a', 'long text é', 7, -3, 5000000000, 12.5, 0.25, 3.75, 1, "
                    "'2024-03-01 10:20:30', NULL)"_qs);
    db.conn.Execute(u"INSERT INTO K VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"_qs);
    // SQLite keeps what a column's type can't convert: 12.7 stays a fraction in L and 'x' stays
    // text in S. The empty strings in T and M must stay apart from Null.
    db.conn.Execute(u"INSERT INTO K VALUES ('', '', 12.7, 'x', -7, 0, -1e300, 0, 0, NULL, NULL)"_qs);
    // 2147483647 and 32767 are the largest values of 32 and 16 bits, the last before an overflow.
    db.conn.Execute(u"INSERT INTO K VALUES ('12', 'z', 2147483647, 32767, 42, -0.01, 1, 1, -1, NULL, NULL)"_qs);
    auto *session = dynamic_cast<SqliteSession *>(db.conn.Session());
    ASSERT_NE(session, nullptr);
    auto st = session->prepare(u"SELECT * FROM K"_qs);
    const int others[] = {adBigInt, adInteger, adCurrency, adDouble, adNumeric, adDecimal, adVarWChar};
    int rows = 0, straight = 0;
    while (st->next()) {
        ++rows;
        for (int i = 0; i < st->columnCount(); ++i) {
            // The column's own type comes first, then the seven others, so each value is tried as
            // eight types, one of them twice where the list repeats the column's own.
            QList<int> types{st->column(i).type};
            for (int t : others)
                types.append(t);
            for (int type : types) {
                SCOPED_TRACE(QStringLiteral("row %1 column %2 type %3").arg(rows).arg(i).arg(type).toStdString());
                rtl::Variant got;
                // False means that this value is not offered straight for this type, which is no
                // error; the minimum at the end keeps the test from skipping too much.
                if (!st->datasetValue(i, type, got))
                    continue;
                ++straight;
                double date = 0;
                // A value is to come by one way only: what datasetValue gives, dateValue must
                // refuse.
                ASSERT_FALSE(st->dateValue(i, date));
                const rtl::Variant want = ado::fromQVariant(st->value(i), type);
                // The kind is compared too, since the number 7 and the text 7 look alike as
                // strings.
                EXPECT_EQ(int(got.type()), int(want.type()));
                if (!want.isNull()) {
                    EXPECT_EQ(got.toString(), want.toString());
                }
            }
        }
    }
    // Four rows, the eight columns T to N and eight types make up the minimum of 256 below; Y, W
    // and G are not counted on.
    EXPECT_EQ(rows, 4);
    // text, memo, the whole and the fractional numbers
    EXPECT_GE(straight, 4 * 8 * 8);
}
