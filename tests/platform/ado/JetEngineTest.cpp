// The embedded engine with the Jet dialect: DDL and DML round trips, the catalog's answers,
// the database password and table rebuilds.
#include "platform/ado/JetDialect.h"
#include "platform/ado/SqliteSession.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace ado;

namespace
{

// Creates the file and opens it with default options. createFile throws on an existing file, so a
// second database in the same directory needs another name. Tests declare the session after the
// TempDir, so it is destroyed, and the file closed, before the directory object.
std::unique_ptr<SqliteSession> newDb(const testsupport::TempDir &dir, const QString &name = u"t.mdb"_qs)
{
    const QString path = dir.file(name);
    SqliteSession::createFile(path, 5);
    return SqliteSession::openFile(path, {});
}

// Runs a query and gathers one column in the order the rows arrive, so a caller that compares
// positions needs an ORDER BY. A query without rows gives an empty list. The statement ends with
// this function and does not stay open on the session.
QVariantList column(Session &s, const QString &sql, int col = 0)
{
    auto st = s.prepare(sql);
    QVariantList out;
    while (st->next())
        out << st->value(col);
    return out;
}

// The match is exact, case included. An unknown name gives a default ColumnInfo, so a lost column
// shows up as a failed comparison in the caller rather than an index out of range.
ColumnInfo findColumn(const QList<ColumnInfo> &cols, const QString &name)
{
    for (const auto &c : cols)
        if (c.name == name)
            return c;
    return {};
}

} // namespace

TEST(JetDialect, TranslatesNamesLiteralsAndOperators)
{
    // Pairs of Jet text and the SQLite text expected from it. Clauses move as well as change: TOP
    // 5 leaves the front and comes back as LIMIT 5 after ORDER BY, and both the named and the
    // unnamed parameter become a plain question mark.
    struct Case {
        QString jet, sqlite;
    } cases[] = {
        {u"SELECT [Part no] FROM [Parts list] WHERE [Name] = \"it's\""_qs,
         u"SELECT \"Part no\" FROM \"Parts list\" WHERE \"Name\" = 'it''s'"_qs},
        {u"DELETE * FROM [Stock]"_qs, u"DELETE  FROM \"Stock\""_qs},
        {u"DELETE Stock.* FROM Stock WHERE Qty=0"_qs, u"DELETE  FROM Stock WHERE Qty=0"_qs},
        {u"SELECT TOP 5 * FROM T ORDER BY A"_qs, u"SELECT  * FROM T ORDER BY A LIMIT 5"_qs},
        {u"SELECT A & 'x' FROM T WHERE D > #12/31/2020# AND F = True"_qs,
         u"SELECT A || 'x' FROM T WHERE D > '2020-12-31 00:00:00' AND F = 1"_qs},
        {u"INSERT INTO T VALUES (:a, ?)"_qs, u"INSERT INTO T VALUES (?, ?)"_qs},
    };
    // Taking out a star or a TOP clause leaves two blanks behind, so both sides are compared with
    // runs of whitespace folded into one. A case about blanks inside a literal would prove nothing
    // here, as those are folded too.
    for (const auto &c : cases)
        EXPECT_EQ(JetDialect::translate(c.jet).sql.simplified(), c.sqlite.simplified())
            << c.jet.toStdString();
}

TEST(JetDialect, BrokenStatementsRaiseSyntaxErrors)
{
    // An open bracket, an open quote, an unclosed parenthesis and a date literal that holds no
    // date. translate() has to notice them by itself, as no database is involved.
    for (const QString &bad :
         {u"SELECT [A FROM T"_qs, u"SELECT 'x FROM T"_qs, u"CREATE TABLE T ([A] TEXT(10)"_qs,
          u"SELECT * FROM T WHERE D = #not a date#"_qs}) {
        try {
            JetDialect::translate(bad);
            ADD_FAILURE() << "no error for " << bad.toStdString();
        } catch (const EOleException &e) {
            // The code is part of the contract as well as the exception type; an exception of
            // another type would pass this handler and fail the test.
            EXPECT_EQ(e.ErrorCode(), DB_E_ERRORSINCOMMAND);
        }
    }
}

TEST(JetEngine, DdlTypesComeBackAsDeclared)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    // The pieces without a prefix join the first literal and take its UTF-16 form, and the suffix
    // at the end applies to the whole text. A new column here needs its row in the table of wanted
    // values, in the same position.
    db->execute(u"CREATE TABLE [Parts list] ([ID] COUNTER CONSTRAINT [PK_ID] PRIMARY KEY, "
                "[Part no] TEXT(20) WITH COMPRESSION NOT NULL, [Note] MEMO, [Ok] YESNO, "
                "[Qty] LONG, [Small] SHORT, [B] BYTE, [D] DOUBLE, [S] SINGLE, [Price] CURRENCY, "
                "[When] DATETIME)"_qs);
    // The catalog takes the bare name, without the brackets that the SQL text needs for the blank.
    const auto cols = db->columns(u"Parts list"_qs);
    // Fatal on purpose: the loop below indexes cols up to 10.
    ASSERT_EQ(cols.size(), 11);
    // The size of a text column is its declared length, 20 for TEXT(20). A MEMO reports 0, and the
    // number types report their width, such as 4 for LONG and 8 for DOUBLE.
    struct Want {
        const char16_t *name, *type;
        int ado, size;
    } want[] = {{u"ID", u"COUNTER", adInteger, 4},     {u"Part no", u"TEXT(20)", adVarWChar, 20},
                {u"Note", u"MEMO", adLongVarWChar, 0}, {u"Ok", u"YESNO", adBoolean, 2},
                {u"Qty", u"LONG", adInteger, 4},       {u"Small", u"SHORT", adSmallInt, 2},
                {u"B", u"BYTE", adUnsignedTinyInt, 1}, {u"D", u"DOUBLE", adDouble, 8},
                {u"S", u"SINGLE", adSingle, 4},        {u"Price", u"CURRENCY", adCurrency, 8},
                {u"When", u"DATETIME", adDate, 8}};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(cols[i].name, QString::fromUtf16(want[i].name));
        EXPECT_EQ(cols[i].typeName, QString::fromUtf16(want[i].type)) << i;
        EXPECT_EQ(cols[i].type, want[i].ado) << i;
        EXPECT_EQ(cols[i].definedSize, want[i].size) << i;
    }
    EXPECT_TRUE(cols[0].autoIncrement);
    EXPECT_FALSE(cols[1].nullable);
    // The constraint written inside the column definition comes back as an index under the
    // constraint's own name, PK_ID.
    const auto ix = db->indexes(u"Parts list"_qs);
    ASSERT_EQ(ix.size(), 1);
    EXPECT_EQ(ix[0].name, u"PK_ID"_qs);
    EXPECT_TRUE(ix[0].primaryKey);
    EXPECT_EQ(ix[0].columns, QStringList{u"ID"_qs});
}

TEST(JetEngine, DmlRoundTripKeepsTypes)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    db->execute(u"CREATE TABLE T ([ID] COUNTER PRIMARY KEY, [Name] TEXT(50), [Ok] YESNO, "
                "[When] DATETIME, [Qty] LONG, [Memo] MEMO)"_qs);
    // Whole seconds, so that the equality check after the round trip does not hang on fractions of
    // a second.
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7));
    // Values are bound by position, in the order of the column list. ID is left out, so the
    // counter numbers this row 1 and the next one 2.
    db->execute(u"INSERT INTO T ([Name], [Ok], [When], [Qty], [Memo]) VALUES (?, ?, ?, ?, ?)"_qs,
                {u"Bolt"_qs, true, when, 12, u"123"_qs});
    // Names two columns and leaves When, Qty and Memo out; the check on the second row expects
    // Null for When.
    db->execute(u"INSERT INTO T ([Name], [Ok]) VALUES ('Nut', False)"_qs);
    // The star gives the columns in declared order, so the positions below are 0 ID, 1 Name, 2 Ok,
    // 3 When, 4 Qty and 5 Memo.
    auto st = db->prepare(u"SELECT * FROM T ORDER BY ID"_qs);
    ASSERT_TRUE(st->next());
    EXPECT_EQ(st->value(0), QVariant(1));
    EXPECT_EQ(st->value(1), QVariant(u"Bolt"_qs));
    EXPECT_EQ(st->value(2), QVariant(true));
    EXPECT_EQ(st->value(3).toDateTime(), when);
    EXPECT_EQ(st->value(4), QVariant(12));
    EXPECT_EQ(st->value(5), QVariant(u"123"_qs)); // a memo stays text
    ASSERT_TRUE(st->next());
    EXPECT_EQ(st->value(0), QVariant(2));
    EXPECT_EQ(st->value(2), QVariant(false));
    EXPECT_TRUE(st->value(3).isNull());
    EXPECT_FALSE(st->next());
    // execute() returns the number of rows affected. Bolt alone has Ok set, so one row goes and
    // Nut is left for the count below.
    EXPECT_EQ(db->execute(u"DELETE * FROM T WHERE [Ok] = True"_qs), 1);
    EXPECT_EQ(column(*db, u"SELECT COUNT(*) FROM T"_qs), QVariantList{QVariant(1)});
}

TEST(JetEngine, CounterThatIsNotTheKeyNumbersRows)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    // The key is the text column here, so N has to be numbered although it is not the primary key.
    db->execute(u"CREATE TABLE T ([Code] TEXT(10) CONSTRAINT [pk_Code] PRIMARY KEY, [N] COUNTER)"_qs);
    db->execute(u"INSERT INTO T ([Code]) VALUES ('a')"_qs);
    db->execute(u"INSERT INTO T ([Code]) VALUES ('b')"_qs);
    EXPECT_EQ(column(*db, u"SELECT N FROM T ORDER BY Code"_qs), (QVariantList{1, 2}));
    // Adding a counter to a filled table numbers the rows already there: a and b get 1 and 2, and
    // the c inserted next goes on with 3.
    db->execute(u"ALTER TABLE [T] ADD COLUMN [Extra] COUNTER"_qs);
    db->execute(u"INSERT INTO T ([Code]) VALUES ('c')"_qs);
    EXPECT_EQ(column(*db, u"SELECT Extra FROM T ORDER BY Code"_qs), (QVariantList{1, 2, 3}));
    EXPECT_EQ(findColumn(db->columns(u"T"_qs), u"Extra"_qs).typeName, u"COUNTER"_qs);
    // the engine's own index behind the numbering is no index of the table
    const auto ix = db->indexes(u"T"_qs);
    ASSERT_EQ(ix.size(), 1);
    EXPECT_EQ(ix[0].name, u"pk_Code"_qs);
}

TEST(JetEngine, AlterColumnRebuildsInOneTransactionAndKeepsData)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    // Flag starts as text holding '1' and '0', so the later change to YESNO has values to convert
    // and not just a type name to swap.
    db->execute(u"CREATE TABLE [Stock] ([ID] COUNTER CONSTRAINT [PK_ID] PRIMARY KEY, "
                "[Name] TEXT(10), [Flag] TEXT(5))"_qs);
    // Made before the alterations, so that the rebuild has an index to carry over.
    db->execute(u"CREATE INDEX [ix_Name] ON [Stock] ([Name])"_qs);
    db->execute(u"INSERT INTO Stock (Name, Flag) VALUES ('a', '1'), ('b', '0')"_qs);
    db->execute(u"ALTER TABLE [Stock] ALTER COLUMN [Name] TEXT(40)"_qs);
    // The second alteration runs on a table that has been rebuilt once, so the types and indexes
    // must survive a rebuild of a rebuild.
    db->execute(u"ALTER TABLE [Stock] ALTER COLUMN [Flag] YESNO"_qs);
    const auto cols = db->columns(u"Stock"_qs);
    EXPECT_EQ(findColumn(cols, u"Name"_qs).typeName, u"TEXT(40)"_qs);
    EXPECT_EQ(findColumn(cols, u"Name"_qs).definedSize, 40);
    EXPECT_EQ(findColumn(cols, u"Flag"_qs).typeName, u"YESNO"_qs);
    EXPECT_EQ(findColumn(cols, u"ID"_qs).typeName, u"COUNTER"_qs);
    EXPECT_EQ(column(*db, u"SELECT Flag FROM Stock ORDER BY ID"_qs), (QVariantList{true, false}));
    QStringList names;
    for (const auto &ix : db->indexes(u"Stock"_qs))
        names << ix.name;
    // The order is part of the expectation: ix_Name is listed before PK_ID.
    EXPECT_EQ(names, (QStringList{u"ix_Name"_qs, u"PK_ID"_qs}));
    // the counter goes on after the rebuild
    db->execute(u"INSERT INTO Stock (Name) VALUES ('c')"_qs);
    // The two rows before the rebuild hold 1 and 2, so a counter that started again would not give
    // 3 here.
    EXPECT_EQ(column(*db, u"SELECT ID FROM Stock WHERE Name='c'"_qs), QVariantList{QVariant(3)});

    // a failing alteration leaves the table as it was
    EXPECT_THROW(db->execute(u"ALTER TABLE [Stock] ALTER COLUMN [Nope] TEXT(5)"_qs), EOleException);
    EXPECT_EQ(db->columns(u"Stock"_qs).size(), 3);
}

TEST(JetEngine, PrimaryKeyByIndexAndConstraintAndDrop)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    db->execute(u"CREATE TABLE T ([Code] TEXT(10), [Name] TEXT(20))"_qs);
    db->execute(u"INSERT INTO T VALUES ('x', 'one')"_qs);
    // WITH PRIMARY turns a plain CREATE INDEX into the table's key, under the index's own name.
    db->execute(u"CREATE INDEX [pk_Code] ON [T] ([Code]) WITH PRIMARY"_qs);
    auto ix = db->indexes(u"T"_qs);
    ASSERT_EQ(ix.size(), 1);
    EXPECT_EQ(ix[0].name, u"pk_Code"_qs);
    EXPECT_TRUE(ix[0].primaryKey);
    // Shows that the key is enforced and not merely listed in the catalog.
    EXPECT_THROW(db->execute(u"INSERT INTO T VALUES ('x', 'dup')"_qs), EOleException);
    db->execute(u"DROP INDEX [pk_Code] ON [T]"_qs);
    EXPECT_TRUE(db->indexes(u"T"_qs).isEmpty());
    // With the key gone the duplicate goes in. It is also the setup for the next step: two rows
    // with Code 'x' make a new key impossible.
    db->execute(u"INSERT INTO T VALUES ('x', 'dup')"_qs);
    EXPECT_THROW(db->execute(u"ALTER TABLE T ADD CONSTRAINT [PrimaryKey] PRIMARY KEY ([Code])"_qs),
                 EOleException);
    // The refused constraint must not leave a half-made index behind.
    EXPECT_TRUE(db->indexes(u"T"_qs).isEmpty());
    // Takes the duplicate out again, after which the very statement that failed above succeeds.
    db->execute(u"DELETE * FROM T WHERE Name='dup'"_qs);
    db->execute(u"ALTER TABLE T ADD CONSTRAINT [PrimaryKey] PRIMARY KEY ([Code])"_qs);
    // value(0) gives a default entry for an empty list, so a missing index fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(db->indexes(u"T"_qs).value(0).name, u"PrimaryKey"_qs);
    db->execute(u"ALTER TABLE T DROP CONSTRAINT [PrimaryKey]"_qs);
    EXPECT_TRUE(db->indexes(u"T"_qs).isEmpty());
}

TEST(JetEngine, NestedTransactionsReportTheLevel)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    db->execute(u"CREATE TABLE T (A LONG)"_qs);
    // beginTransaction() returns the level it has just opened, 1 for the outer and 2 for the
    // nested one.
    EXPECT_EQ(db->beginTransaction(), 1);
    db->execute(u"INSERT INTO T VALUES (1)"_qs);
    EXPECT_EQ(db->beginTransaction(), 2);
    db->execute(u"INSERT INTO T VALUES (2)"_qs);
    // Ends level 2 and drops the row with 2, while the row with 1 stays pending until commit()
    // ends level 1. Were the rollback to undo the whole transaction, the table would be empty at
    // the end.
    db->rollback();
    db->commit();
    EXPECT_EQ(db->transactionLevel(), 0);
    EXPECT_EQ(column(*db, u"SELECT A FROM T"_qs), QVariantList{QVariant(1)});
}

TEST(JetEngine, DatabasePasswordIsCheckedAtOpen)
{
    testsupport::TempDir dir;
    const QString path = dir.file(u"secret.mdb"_qs);
    SqliteSession::createFile(path, 5);
    {
        // The block closes the session before the file's bytes are read and the file is opened
        // again.
        auto db = SqliteSession::openFile(path, {});
        // The new password stands first and the old one second; NULL says there was none.
        // setDatabasePassword() below takes its two arguments in the same order.
        db->execute(u"ALTER DATABASE PASSWORD [s3cret] NULL"_qs);
    }
    // the password is not stored in clear
    EXPECT_FALSE(testsupport::readAll(path).contains("s3cret"));
    // No password, the right letters in the wrong case, and another word. The second one shows
    // that case counts.
    for (const QString &wrong : {QString(), u"S3CRET"_qs, u"nope"_qs}) {
        OpenOptions o;
        o.databasePassword = wrong;
        try {
            SqliteSession::openFile(path, o);
            ADD_FAILURE() << "opened with " << wrong.toStdString();
        } catch (const EOleException &e) {
            EXPECT_EQ(e.NativeError(), NativeJetPassword);
        }
    }
    OpenOptions ok;
    ok.databasePassword = u"s3cret"_qs;
    auto db = SqliteSession::openFile(path, ok);
    // system tables are not user tables
    for (const auto &t : db->tables())
        EXPECT_EQ(t.type, u"SYSTEM TABLE"_qs);
    // A wrong old password must be refused even though the session is already open. The next line
    // gives the right one and removes the password.
    EXPECT_THROW(db->setDatabasePassword(QString(), u"wrong"_qs), EOleException);
    db->setDatabasePassword(QString(), u"s3cret"_qs);
    // Closed first, so that the last open starts from the file alone and shows that it asks for no
    // password any more.
    db.reset();
    EXPECT_NO_THROW(SqliteSession::openFile(path, {}));
}

TEST(JetEngine, ReadOnlyAndExclusiveModes)
{
    testsupport::TempDir dir;
    const QString path = dir.file(u"m.accdb"_qs);
    SqliteSession::createFile(path, 0);
    {
        auto db = SqliteSession::openFile(path, {});
        db->execute(u"CREATE TABLE T (A LONG)"_qs);
        EXPECT_EQ(db->engineType(), 0);
    }
    // Opens the file made and closed above. The refusal must carry both the native code and the
    // exact message, as callers may show the text.
    OpenOptions ro;
    ro.readOnly = true;
    auto reader = SqliteSession::openFile(path, ro);
    try {
        reader->execute(u"INSERT INTO T VALUES (1)"_qs);
        ADD_FAILURE() << "write on a read-only connection";
    } catch (const EOleException &e) {
        EXPECT_EQ(e.NativeError(), NativeReadOnly);
        EXPECT_EQ(e.Message(), u"Cannot update. Database or object is read-only."_qs);
    }
    // The reader has to let go of the file before an exclusive owner is tried.
    reader.reset();
    OpenOptions ex;
    ex.exclusive = true;
    auto owner = SqliteSession::openFile(path, ex);
    // The block holds the open and a first statement, so the test accepts a refusal at either
    // point.
    EXPECT_THROW(
        {
            auto other = SqliteSession::openFile(path, {});
            other->execute(u"SELECT * FROM T"_qs);
        },
        EOleException);
}

TEST(JetEngine, OpenRefusesMissingAndForeignFiles)
{
    testsupport::TempDir dir;
    // Opening must not create a missing file.
    EXPECT_THROW(SqliteSession::openFile(dir.file(u"none.mdb"_qs), {}), EOleException);
    const QString junk = dir.write(u"junk.mdb"_qs, QByteArray(5000, 'x'));
    EXPECT_THROW(SqliteSession::openFile(junk, {}), EOleException);
    SqliteSession::createFile(dir.file(u"a.mdb"_qs), 5);
    // Creating over an existing file is refused, so a database cannot be emptied by mistake.
    EXPECT_THROW(SqliteSession::createFile(dir.file(u"a.mdb"_qs), 5), EOleException);
}

TEST(JetEngine, RenamesKeepCounters)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    db->execute(u"CREATE TABLE A ([K] TEXT(5) PRIMARY KEY, [N] COUNTER)"_qs);
    // Both renames come before the first row, so the numbering has to follow the new table and
    // column names; the row inserted next gets 1.
    db->renameTable(u"A"_qs, u"B b"_qs);
    db->renameColumn(u"B b"_qs, u"N"_qs, u"Num"_qs);
    db->execute(u"INSERT INTO [B b] (K) VALUES ('x')"_qs);
    EXPECT_EQ(column(*db, u"SELECT [Num] FROM [B b]"_qs), QVariantList{QVariant(1)});
}

TEST(JetEngine, IndexNamesBelongToTheirTable)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    // the rebuild of a table through a temporary one, as the structure editor does it
    db->execute(u"CREATE TABLE [Stock] ([Name] TEXT(10), [Qty] LONG)"_qs);
    db->execute(u"CREATE INDEX [ix_Name] ON [Stock] ([Name])"_qs);
    db->execute(u"INSERT INTO Stock VALUES ('a', 1)"_qs);
    db->execute(u"CREATE TABLE [tmpStock] ([Name] TEXT(20) CONSTRAINT pk_Name PRIMARY KEY, [Qty] LONG)"_qs);
    // The same index name as on Stock but over Qty, which lets the checks at the end tell the two
    // indexes apart.
    db->execute(u"CREATE INDEX [ix_Name] on [tmpStock] ([Qty])"_qs);
    // Two tables may share an index name; one table may not have it twice.
    EXPECT_THROW(db->execute(u"CREATE INDEX [ix_Name] ON [Stock] ([Qty])"_qs), EOleException);
    db->execute(u"INSERT INTO [tmpStock] ([Name], [Qty]) SELECT [Name], [Qty] FROM [Stock]"_qs);
    // Must take Stock's index and leave the one of the same name on tmpStock.
    db->execute(u"DROP INDEX [ix_Name] ON [Stock]"_qs);
    db->execute(u"DROP TABLE [Stock]"_qs);
    db->renameTable(u"tmpStock"_qs, u"Stock"_qs);
    const auto ix = db->indexes(u"Stock"_qs);
    ASSERT_EQ(ix.size(), 2);
    EXPECT_EQ(ix[0].name, u"ix_Name"_qs);
    // Qty and not Name: this is the index made on tmpStock, now found under the table's new name.
    EXPECT_EQ(ix[0].columns, QStringList{u"Qty"_qs});
    EXPECT_EQ(ix[1].name, u"pk_Name"_qs);
    EXPECT_TRUE(ix[1].primaryKey);
    db->execute(u"DROP INDEX [ix_Name] ON [Stock]"_qs);
    EXPECT_EQ(db->indexes(u"Stock"_qs).size(), 1);
    EXPECT_EQ(column(*db, u"SELECT Name FROM Stock"_qs), QVariantList{QVariant(u"a"_qs)});
}

TEST(JetEngine, ColumnAffinitiesAreTheOnesTheEngineApplies)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    // declared type, the affinity expected; the engine's own answer is checked beside it
    const QList<QPair<QString, char>> types{
        {u"INTEGER"_qs, 'I'},  {u"BIGINT"_qs, 'I'},    {u"FLOATING POINT"_qs, 'I'}, {u"charint"_qs, 'I'},
        {u"DOUBLE"_qs, 'R'},   {u"float"_qs, 'R'},     {u"REAL"_qs, 'R'},           {u"TEXT(20)"_qs, 'T'},
        {u"VARCHAR(5)"_qs, 'T'}, {u"Clob"_qs, 'T'},    {u"BLOB"_qs, 'B'},           {QString(), 'B'},
        {u"LONG"_qs, 'N'},     {u"CURRENCY"_qs, 'N'},  {u"DATETIME"_qs, 'N'},       {u"BIT"_qs, 'N'},
        {u"MEMO"_qs, 'N'},     {u"LONGBINARY"_qs, 'N'}, {u"STRING"_qs, 'N'},
    };
    // Column c0 gets the first type of the list, c1 the second, and so on, and each is given the
    // text '7'. SQLite looks for INT in a type name before the other words, which makes FLOATING
    // POINT and charint integers.
    QStringList cols, probes;
    for (int i = 0; i < types.size(); ++i) {
        cols << u"c%1 %2"_qs.arg(i).arg(types[i].first);
        probes << u"'7'"_qs;
    }
    // Run raw, so that the declared types reach the engine under the names written here.
    db->execRaw(u"CREATE TABLE a (%1)"_qs.arg(cols.join(u", "_qs)));
    db->execRaw(u"INSERT INTO a VALUES (%1)"_qs.arg(probes.join(u", "_qs)));
    // Asked for as "A" though created as "a": the table is found whatever the case, and the keys
    // of the answer are in capitals, hence C0, C1 below.
    const QHash<QString, char> got = db->columnAffinities(u"A"_qs);
    ASSERT_EQ(got.size(), types.size());
    for (int i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(types[i].first.toStdString());
        const char a = got.value(u"C%1"_qs.arg(i));
        EXPECT_EQ(a, types[i].second);
        // what the engine made of the text 7 in that column
        const QString stored = column(*db, u"SELECT typeof(c%1) FROM a"_qs.arg(i)).value(0).toString();
        // Integer and numeric columns turn the text 7 into an integer, a real one into 7.0, and
        // text and blob columns leave it as text.
        EXPECT_EQ(stored, a == 'I' || a == 'N' ? u"integer"_qs : a == 'R' ? u"real"_qs : u"text"_qs);
    }
    // no answer for what is no table of the database, or a table a temporary one hides
    db->execRaw(u"CREATE VIEW v AS SELECT c0 FROM a"_qs);
    // Two tables named b, one of them temporary; an answer for that name could describe the wrong
    // one.
    db->execRaw(u"CREATE TABLE b (x INTEGER)"_qs);
    db->execRaw(u"CREATE TEMP TABLE b (x TEXT)"_qs);
    EXPECT_TRUE(db->columnAffinities(u"v"_qs).isEmpty());
    EXPECT_TRUE(db->columnAffinities(u"b"_qs).isEmpty());
    EXPECT_TRUE(db->columnAffinities(u"nosuch"_qs).isEmpty());
}

TEST(JetEngine, TextsBoundWithoutACopyAreNotReadAfterTheirRun)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    db->execute(u"CREATE TABLE t (n LONG, s TEXT(10), k LONG)"_qs);
    // One statement serves five runs. What a run leaves unbound is the point of the test, so the
    // order of binds and runs matters.
    auto st = db->prepare(u"INSERT INTO t (n, s, k) VALUES (?, ?, ?)"_qs);
    QByteArray text("abc");
    st->bindInteger(0, 1);
    // Hands over a pointer and a length without a copy, so the bytes must stay alive and unchanged
    // until execute() has returned.
    st->bindText(1, text.constData(), text.size());
    // Bound once and not again: a plain value stays bound, so k is 42 in the five rows.
    st->bindInteger(2, 42);
    st->execute();
    // the bytes change after the run: a run without binding them again does not read them
    text.fill('x');
    // Binds n alone. The borrowed text is no longer bound, so s is Null in this row and neither
    // "abc" nor "xxx".
    st->bindInteger(0, 2);
    st->execute();
    // bound again, the new bytes are taken
    QByteArray other("def");
    st->bindInteger(0, 3);
    st->bindText(1, other.constData(), other.size());
    st->execute();
    // a value bound otherwise in between replaces a borrowed text for good
    st->bindInteger(0, 4);
    // Bound as a value of its own, "ghi" outlives the run, so the fifth run stores it again
    // although s is not bound and other has changed by then.
    st->bind(1, QVariant(u"ghi"_qs));
    st->execute();
    other.fill('y');
    st->bindInteger(0, 5);
    st->execute();
    st.reset();
    // The three queries share one order, so the same position in n, s and k is the same row.
    const QVariantList n = column(*db, u"SELECT n FROM t ORDER BY n"_qs);
    const QVariantList s = column(*db, u"SELECT s FROM t ORDER BY n"_qs);
    const QVariantList k = column(*db, u"SELECT k FROM t ORDER BY n"_qs);
    ASSERT_EQ(n.size(), 5);
    EXPECT_EQ(s.value(0).toString(), u"abc"_qs);
    EXPECT_TRUE(s.value(1).isNull());
    EXPECT_EQ(s.value(2).toString(), u"def"_qs);
    EXPECT_EQ(s.value(3).toString(), u"ghi"_qs);
    EXPECT_EQ(s.value(4).toString(), u"ghi"_qs);
    for (const QVariant &v : k)
        EXPECT_EQ(v.toLongLong(), 42);
}

// Decimal texts with one or two places and at most 15 digits are read by the engine as the
// nearest double, the quotient of their digits and 10 or 100: the direct inserts bind them so.
TEST(JetEngine, ShortDecimalTextsAreReadAsTheNearestDouble)
{
    testsupport::TempDir dir;
    auto db = newDb(dir);
    struct Band {
        qint64 from, count;
    };
    // The bands lie at the low end and just under the limits of 14 and 15 digits: 999999999600000
    // plus 399999 is 999999999999999, the largest number of 15 digits.
    for (const Band &b : {Band{0, 400000}, Band{99999999600000, 400000}, Band{999999999600000, 400000}}) {
        SCOPED_TRACE(b.from);
        // (printf's place markers would be taken for arg()'s)
        const QString sql = u"WITH RECURSIVE c(i) AS (SELECT "_qs + QString::number(b.from) +
                            u" UNION ALL SELECT i + 1 FROM c WHERE i < "_qs + QString::number(b.from + b.count - 1) +
                            u") SELECT count(*), sum(CAST(printf('%d.%02d', i / 100, i % 100) AS REAL) = i / 100.0), "
                            "sum(i >= 1000000000000000 OR CAST(printf('%d.%d', i / 10, i % 10) AS REAL) = i / 10.0), "
                            "sum(CAST(printf('-%d.%02d', i / 100, i % 100) AS REAL) = -(i / 100.0)) FROM c"_qs;
        // The recursion yields b.from up to b.from + b.count - 1. A comparison gives 1 where it
        // holds, so a sum equal to the count means no number failed. For i = 1234 the texts are
        // 12.34, 123.4 and -12.34.
        auto st = db->prepareRaw(sql);
        ASSERT_TRUE(st->next());
        EXPECT_EQ(st->value(0).toLongLong(), b.count);
        EXPECT_EQ(st->value(1).toLongLong(), b.count);
        // The guard in this sum would let numbers of 16 digits pass unchecked; the highest band
        // ends just below it, so the comparison itself decides here.
        EXPECT_EQ(st->value(2).toLongLong(), b.count);
        EXPECT_EQ(st->value(3).toLongLong(), b.count);
    }
}
