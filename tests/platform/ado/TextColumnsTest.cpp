// Text and binary columns of the embedded engine keep what is written to them: a text that
// looks like a number ("007", "1e3") is not turned into that number on any write path, while
// the columns still report the Jet type names they were declared with.
#include "platform/ado/ADODataSet.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/JetDialect.h"
#include "platform/ado/SqliteSession.h"

#include "support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using namespace ado;

namespace
{

// Texts SQLite's NUMERIC affinity would store as numbers (and give back changed).
const QStringList kTexts{u"007"_qs, u"12.50"_qs, u"1e3"_qs, u"-0"_qs, u"  5"_qs, u"12345678901234567890"_qs};

// Jet text type names; the first four are the ones SQLite would not give TEXT affinity.
const QStringList kTextTypes{u"MEMO"_qs, u"NOTE"_qs, u"STRING(40)"_qs, u"ALPHANUMERIC"_qs, u"TEXT(40)"_qs,
                             u"LONGTEXT"_qs};

// The file is created and then opened in a separate step, and the caller owns the returned
// session. Callers declare the TempDir before the session, so the session is destroyed first and
// closes while the directory object still exists.
std::unique_ptr<SqliteSession> newDb(const testsupport::TempDir &dir, const QString &name = u"t.mdb"_qs)
{
    const QString path = dir.file(name);
    SqliteSession::createFile(path, 5);
    return SqliteSession::openFile(path, {});
}

// v of table t, in order of k, as read and as stored.
void expectTexts(Session &s, const QString &table)
{
    // Ordering by k lines row i up with kTexts[i], so a writer must store the list index in k.
    // SQLite's typeof names the storage class of the value itself, which shows a number even where
    // its printed form would match the text.
    auto st = s.prepare(u"SELECT v, typeof(v) FROM [%1] ORDER BY k"_qs.arg(table));
    for (const QString &text : kTexts) {
        // A failed ASSERT leaves only this helper, not the calling test, so the caller carries on
        // with its remaining checks and tables.
        ASSERT_TRUE(st->next()) << text.toStdString();
        EXPECT_EQ(st->value(0).toString(), text);
        EXPECT_EQ(st->value(1).toString(), u"text"_qs) << text.toStdString();
    }
    // One row more than the list fails here, so the table has to be empty before a write path
    // fills it.
    EXPECT_FALSE(st->next());
}

void insertBound(Session &s, const QString &table)
{
    // k runs from 0 to 5, the order in which expectTexts reads the rows back.
    for (int i = 0; i < kTexts.size(); ++i)
        s.execute(u"INSERT INTO [%1] (k, v) VALUES (?, ?)"_qs.arg(table), {i, kTexts[i]});
}

QString schemaSql(SqliteSession &s)
{
    // Sorting by name makes two snapshots comparable as plain text. group_concat skips the NULL
    // sql that SQLite keeps for its automatic indexes.
    auto st = s.prepareRaw(u"SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)"_qs);
    return st->next() ? st->value(0).toString() : QString();
}

// The provider named is Jet's, yet a connection opened with this text is expected to run on a
// SqliteSession; the cast in the dataset test depends on that.
QString jetString(const QString &file)
{
    ConnectionString cs;
    cs.set(u"Provider"_qs, u"Microsoft.Jet.OLEDB.4.0"_qs);
    cs.set(u"Data Source"_qs, file);
    return cs.toString();
}

} // namespace

TEST(TextColumns, TextsRoundTripThroughEachEngineWritePath)
{
    using Write = std::function<void(SqliteSession &, const QString &table, const QString &type)>;
    // Each path must leave a table whose second column is v and which holds exactly the six texts,
    // because the loop below checks cols[1] and then all rows. Six paths by six types make 36
    // tables, t0 to t35, in one database.
    const QList<QPair<const char *, Write>> paths{
        {"create table, bound insert",
         [](SqliteSession &s, const QString &t, const QString &type) {
             s.execute(u"CREATE TABLE [%1] (k LONG, v %2)"_qs.arg(t, type));
             insertBound(s, t);
         }},
        {"create table, literal insert",
         [](SqliteSession &s, const QString &t, const QString &type) {
             s.execute(u"CREATE TABLE [%1] (k LONG, v %2)"_qs.arg(t, type));
             // The texts hold neither a double quote nor a percent sign, so they can go unescaped
             // into the literal and through the chained arg calls.
             for (int i = 0; i < kTexts.size(); ++i)
                 s.execute(u"INSERT INTO [%1] (k, v) VALUES (%2, \"%3\")"_qs.arg(t).arg(i).arg(kTexts[i]));
         }},
        {"bound update",
         [](SqliteSession &s, const QString &t, const QString &type) {
             s.execute(u"CREATE TABLE [%1] (k LONG, v %2)"_qs.arg(t, type));
             // Rows start with a placeholder, so the text that is checked can only have come from
             // the UPDATE.
             for (int i = 0; i < kTexts.size(); ++i)
                 s.execute(u"INSERT INTO [%1] (k, v) VALUES (?, 'x')"_qs.arg(t), {i});
             // Values bind in the order of the question marks: the text first, then the key.
             for (int i = 0; i < kTexts.size(); ++i)
                 s.execute(u"UPDATE [%1] SET v = ? WHERE k = ?"_qs.arg(t), {kTexts[i], i});
         }},
        {"added column",
         [](SqliteSession &s, const QString &t, const QString &type) {
             s.execute(u"CREATE TABLE [%1] (k LONG)"_qs.arg(t));
             // ADD COLUMN puts v after k, which keeps it at index 1 for the type check.
             s.execute(u"ALTER TABLE [%1] ADD COLUMN v %2"_qs.arg(t, type));
             insertBound(s, t);
         }},
        {"altered column, table rebuilt",
         [](SqliteSession &s, const QString &t, const QString &type) {
             // v starts as LONG, so the declared type found later must come from the ALTER. w
             // exists only to give the second ALTER something to change.
             s.execute(u"CREATE TABLE [%1] (k LONG, v LONG, w TEXT(5))"_qs.arg(t));
             s.execute(u"ALTER TABLE [%1] ALTER COLUMN v %2"_qs.arg(t, type));
             // a later rebuild for another column keeps v as it is
             s.execute(u"ALTER TABLE [%1] ALTER COLUMN w TEXT(9)"_qs.arg(t));
             // Rows go in after both alterations, so this path tests the column the rebuilds leave
             // behind, not the conversion of rows already there.
             insertBound(s, t);
         }},
        {"loader's new table",
         [](SqliteSession &s, const QString &t, const QString &type) {
             // The counter lives outside the callback and is captured by reference, as it must
             // keep its place from one row to the next.
             int i = 0;
             // The callback appends values in the order of the column list and relies on row
             // arriving empty; returning false ends the fill without adding a row.
             s.createAndFill(t, {{u"k"_qs, u"LONG"_qs}, {u"v"_qs, type}}, [&](QVariantList &row) {
                 if (i >= kTexts.size())
                     return false;
                 row << i << kTexts[i];
                 ++i;
                 return true;
             });
         }},
    };
    testsupport::TempDir dir;
    auto db = newDb(dir);
    int n = 0;
    for (const auto &path : paths)
        for (const QString &type : kTextTypes) {
            SCOPED_TRACE(std::string(path.first) + ", " + type.toStdString());
            const QString table = u"t%1"_qs.arg(n++);
            path.second(*db, table, type);
            expectTexts(*db, table);
            // the column still says what it was declared as
            const auto cols = db->columns(table);
            // The path's label doubles as a key here: the rebuilt table has the extra column w, so
            // rewording that label in the list means changing this text too.
            ASSERT_EQ(cols.size(), path.first == std::string("altered column, table rebuilt") ? 3 : 2);
            EXPECT_EQ(cols[1].typeName, type);
        }
}

TEST(TextColumns, DatasetPostsAndTheCatalogsTablesKeepTexts)
{
    testsupport::TempDir dir;
    const QString file = dir.file(u"d.mdb"_qs);
    SqliteSession::createFile(file, 5);
    TADOConnection conn;
    conn.SetConnectionString(jetString(file));
    conn.LoginPrompt = false;
    conn.Open();
    // The cast is unchecked and holds only because jetString leads to the embedded engine. The
    // pointer is borrowed from the connection, so it is used only while conn is open.
    auto *lite = static_cast<SqliteSession *>(conn.Session());

    // the catalog's memo column, and each text type through CREATE TABLE
    adox::Catalog cat(&conn);
    adox::Column k;
    k.Name = u"k"_qs;
    k.Type = adInteger;
    adox::Column v;
    v.Name = u"v"_qs;
    // The catalog takes an ADO type constant, not a Jet name; the matching entry in types expects
    // it to be declared as MEMO.
    v.Type = adLongVarWChar;
    cat.AppendTable(u"cat"_qs, {k, v});
    // tables and types run in parallel, so whatever adds a table must add its expected type at the
    // same index. They end with eight entries: cat, ds0 to ds5 and cat2.
    QStringList tables{u"cat"_qs};
    QStringList types{u"MEMO"_qs};
    for (int i = 0; i < kTextTypes.size(); ++i) {
        tables << u"ds%1"_qs.arg(i);
        types << kTextTypes[i];
        conn.Execute(u"CREATE TABLE [%1] (k LONG, v %2)"_qs.arg(tables.last(), types.last()));
    }
    // an added column through the catalog
    {
        // This table is made with the key alone, so v can reach it only through AppendColumn.
        adox::Column k2;
        k2.Name = u"k"_qs;
        k2.Type = adInteger;
        cat.AppendTable(u"cat2"_qs, {k2});
        cat.AppendColumn(u"cat2"_qs, v);
        tables << u"cat2"_qs;
        types << u"MEMO"_qs;
    }

    for (int t = 0; t < tables.size(); ++t) {
        SCOPED_TRACE(tables[t].toStdString() + " " + types[t].toStdString());
        TADOTable ds;
        ds.SetConnection(&conn);
        ds.SetTableName(tables[t]);
        ds.Open();
        // appended with a placeholder, then edited to the text: both posts are looked at
        for (int i = 0; i < kTexts.size(); ++i) {
            ds.Append();
            ds.FieldByName(u"k"_qs)->SetAsInteger(i);
            // Odd rows get their text in the append, such as "12.50" at 1, and even rows get "x"
            // until the edit below, such as "007" at 0. Both kinds of post thus carry texts that
            // look like numbers.
            ds.FieldByName(u"v"_qs)->SetAsString(i % 2 ? kTexts[i] : u"x"_qs);
            ds.Post();
        }
        ds.First();
        while (!ds.Eof()) {
            // The text is looked up by the stored k, so the loop does not depend on the order in
            // which the table returns its rows.
            const int i = ds.FieldByName(u"k"_qs)->AsInteger();
            if (i % 2 == 0) {
                ds.Edit();
                ds.FieldByName(u"v"_qs)->SetAsString(kTexts[i]);
                ds.Post();
            }
            EXPECT_EQ(ds.FieldByName(u"v"_qs)->AsString(), kTexts[i]);
            ds.Next();
        }
        ds.Close();
        // This reads through a statement of its own on the session, so the result does not rest on
        // rows the dataset had buffered.
        expectTexts(*lite, tables[t]);
        const auto cols = cat.Columns(tables[t]);
        ASSERT_EQ(cols.size(), 2);
        EXPECT_EQ(cols[1].TypeName, types[t]);
    }
}

TEST(TextColumns, TypeNamesAndAffinitiesOfTextAndBinaryColumns)
{
    struct Case {
        const char16_t *type;
        int ado;
        char affinity; // of a column the engine makes now
    } cases[] = {
        {u"TEXT(20)", adVarWChar, 'T'},        {u"VARCHAR(20)", adVarWChar, 'T'},
        {u"CHAR(5)", adWChar, 'T'},            {u"NVARCHAR(20)", adVarWChar, 'T'},
        {u"NCHAR(5)", adWChar, 'T'},           {u"STRING(20)", adVarWChar, 'T'},
        {u"STRING", adVarWChar, 'T'},          {u"ALPHANUMERIC(20)", adVarWChar, 'T'},
        {u"CHARACTER(10)", adVarWChar, 'T'},   {u"CHARACTER VARYING(10)", adVarWChar, 'T'},
        {u"MEMO", adLongVarWChar, 'T'},        {u"LONGTEXT", adLongVarWChar, 'T'},
        {u"LONGCHAR", adLongVarWChar, 'T'},    {u"NOTE", adLongVarWChar, 'T'},
        {u"NTEXT", adLongVarWChar, 'T'},       {u"LONG TEXT", adLongVarWChar, 'T'},
        {u"CLOB", adLongVarWChar, 'T'},        {u"BINARY(16)", adVarBinary, 'B'},
        {u"VARBINARY(16)", adVarBinary, 'B'},  {u"LONGBINARY", adLongVarBinary, 'B'},
        {u"LONG BINARY", adLongVarBinary, 'B'}, {u"OLEOBJECT", adLongVarBinary, 'B'},
        {u"IMAGE", adLongVarBinary, 'B'},      {u"BLOB", adLongVarBinary, 'B'},
        {u"GENERAL", adLongVarBinary, 'B'},
    };
    testsupport::TempDir dir;
    auto db = newDb(dir);
    QStringList defs;
    int n = 0;
    // Column names carry the position, so column i of either table belongs to cases[i], and n ends
    // as the number of cases.
    for (const auto &c : cases)
        defs << u"c%1 %2"_qs.arg(n++).arg(QString::fromUtf16(c.type));
    db->execute(u"CREATE TABLE [new] (%1)"_qs.arg(defs.join(u", "_qs)));
    // the same declarations as files made before kept them
    db->execRaw(u"CREATE TABLE old (%1)"_qs.arg(defs.join(u", "_qs)));
    const auto newCols = db->columns(u"new"_qs);
    const auto oldCols = db->columns(u"old"_qs);
    const auto newAffinity = db->columnAffinities(u"new"_qs);
    ASSERT_EQ(newCols.size(), n);
    ASSERT_EQ(oldCols.size(), n);
    for (int i = 0; i < n; ++i) {
        const QString type = QString::fromUtf16(cases[i].type);
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ(newCols[i].typeName, type);
        EXPECT_EQ(oldCols[i].typeName, type);
        EXPECT_EQ(newCols[i].type, cases[i].ado);
        EXPECT_EQ(oldCols[i].type, cases[i].ado);
        // Sizes are compared between the two tables, so a length such as the 20 in STRING(20) must
        // survive the translated declaration just as it does the plain one.
        EXPECT_EQ(newCols[i].definedSize, oldCols[i].definedSize);
        // The affinities are keyed by upper-case column name, so c0 is looked up as C0.
        EXPECT_EQ(newAffinity.value(u"C%1"_qs.arg(i)), cases[i].affinity);
        // a query's columns say the same
        auto st = db->prepare(u"SELECT c%1 FROM [new]"_qs.arg(i));
        EXPECT_EQ(st->column(0).typeName, type);
        // jetType has to undo storedType exactly, length and spaces included, or a column would
        // report a different name from the one it was declared with.
        EXPECT_EQ(JetDialect::jetType(JetDialect::storedType(type)), type);
        // Translating twice must equal translating once, so a declaration already in stored form
        // can pass through again unchanged.
        EXPECT_EQ(JetDialect::storedType(JetDialect::storedType(type)), JetDialect::storedType(type));
    }
}

TEST(TextColumns, OlderFilesOpenReadAndKeepTheirSchema)
{
    testsupport::TempDir dir;
    const QString path = dir.file(u"old.mdb"_qs);
    QString before;
    {
        // The block ends the first session, so the checks below run on a file opened afresh.
        SqliteSession::createFile(path, 5);
        auto db = SqliteSession::openFile(path, {});
        // as the engine declared these columns before
        db->execRaw(u"CREATE TABLE \"Old\" (\"k\" LONG, \"m\" MEMO, \"s\" STRING(20), \"b\" LONGBINARY)"_qs);
        // Under these plain declarations m and s have NUMERIC affinity: '007' is stored as 7 and
        // '1e3' as 1000, while 'abc' and 'x y' stay text because they are not numbers. The blob is
        // kept byte for byte.
        db->execRaw(u"INSERT INTO \"Old\" VALUES (1, 'abc', 'x y', x'0001'), (2, '007', '1e3', NULL)"_qs);
        before = schemaSql(*db);
    }
    auto db = SqliteSession::openFile(path, {});
    const auto cols = db->columns(u"Old"_qs);
    ASSERT_EQ(cols.size(), 4);
    EXPECT_EQ(cols[1].typeName, u"MEMO"_qs);
    EXPECT_EQ(cols[1].type, adLongVarWChar);
    EXPECT_EQ(cols[2].typeName, u"STRING(20)"_qs);
    EXPECT_EQ(cols[2].definedSize, 20);
    EXPECT_EQ(cols[3].typeName, u"LONGBINARY"_qs);
    EXPECT_EQ(cols[3].type, adLongVarBinary);
    auto st = db->prepare(u"SELECT m, s, b FROM Old ORDER BY k"_qs);
    ASSERT_TRUE(st->next());
    EXPECT_EQ(st->value(0).toString(), u"abc"_qs);
    EXPECT_EQ(st->value(1).toString(), u"x y"_qs);
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    EXPECT_EQ(st->value(2).toByteArray(), QByteArray("\0\1", 2));
    // what such a file already holds is read as it is stored
    ASSERT_TRUE(st->next());
    EXPECT_EQ(st->value(0).toString(), u"7"_qs);
    EXPECT_EQ(st->value(1).toString(), u"1000"_qs);
    EXPECT_FALSE(st->next());
    // The finished query is released before the insert, so no read statement is still held on the
    // table being written.
    st.reset();
    // opening, reading and writing rows leave the declarations alone
    db->execute(u"INSERT INTO Old (k, m) VALUES (3, 'more')"_qs);
    // The whole schema text is compared, so even a rebuild that kept the rows but reworded a
    // declaration would fail.
    EXPECT_EQ(schemaSql(*db), before);
}
