// The table wrapper: names, creating tables on Access-type and dBase connections, field
// descriptions with index flags, read-only fallback, the input-request callback, keys,
// ranges and emptying.
#include "WrapFixtures.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "platform/ado/ADODataSet.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/bde/EngineError.h"
#include "support/OdbcServers.h"

#include <QDir>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <gtest/gtest.h>

using testsupport::TempDir;
using namespace wraptest;

namespace
{

std::unique_ptr<TwexDBField> field(const QString &name, db::TFieldType type, int width = 0,
                                   bool index = false, bool pkey = false)
{
    auto f = std::make_unique<TwexDBField>();
    f->Name = name;
    f->datatype = type;
    f->Width = width;
    f->IsIndex = index;
    f->IsPKey = pkey;
    return f;
}

QString newAccessDb(const TempDir &dir, const QString &name)
{
    return makeAccessDb(dir, name, {});
}

QMap<QString, QString> columnTypes(TwexDBConnection &c, const QString &table)
{
    adox::Catalog catalog(c.GETADOConnection());
    QMap<QString, QString> types;
    for (const adox::Column &col : catalog.Columns(table))
        types[col.Name] = col.TypeName.toUpper();
    return types;
}

} // namespace

TEST(TableWrapper, AccessTableFromFieldList)
{
    TempDir dir;
    // the same table whether or not the Integer field comes first
    for (bool integerFirst : {false, true}) {
        const QString mdb = newAccessDb(dir, integerFirst ? u"b.mdb"_qs : u"a.mdb"_qs);
        auto c = openConnection(mdb);
        TwexDBFieldList fields;
        if (integerFirst)
            fields.push_back(field(u"Count"_qs, db::ftInteger));
        fields.push_back(field(u"Id"_qs, db::ftAutoInc, 0, false, true));
        fields.push_back(field(u"Name"_qs, db::ftString, 40, true));
        if (!integerFirst)
            fields.push_back(field(u"Count"_qs, db::ftInteger));
        TwexTable t(nullptr, c.get());
        t.SetTableName(u"Stock items"_qs);
        ASSERT_TRUE(t.CreateTable(fields));
        const auto types = columnTypes(*c, u"Stock items"_qs);
        EXPECT_EQ(types.value(u"Id"_qs), u"COUNTER"_qs);
        EXPECT_EQ(types.value(u"Name"_qs), u"TEXT(40)"_qs);
        EXPECT_EQ(types.value(u"Count"_qs), u"LONG"_qs); // created, not dropped
        EXPECT_EQ(t.GetPrimaryKeyName(), u"pk_Id"_qs);
        adox::Catalog catalog(c->GETADOConnection());
        QStringList indexNames;
        for (const adox::Index &ix : catalog.Indexes(u"Stock items"_qs))
            indexNames << ix.Name;
        EXPECT_TRUE(indexNames.contains(u"ix_Name"_qs));
        EXPECT_EQ(indexNames.size(), 2);

        // the descriptions read back carry the index flags
        t.Open();
        TwexDBFieldList back;
        t.GetWexFieldDefs(back);
        ASSERT_EQ(back.size(), 3u);
        for (const auto &f : back) {
            if (f->Name == u"Id"_qs) {
                EXPECT_TRUE(f->IsIndex);
                EXPECT_TRUE(f->IsPKey);
                EXPECT_EQ(f->datatype, db::ftAutoInc);
            } else if (f->Name == u"Name"_qs) {
                EXPECT_TRUE(f->IsIndex);
                EXPECT_FALSE(f->IsPKey);
                EXPECT_EQ(f->Width, 40);
            } else {
                EXPECT_FALSE(f->IsIndex);
                EXPECT_FALSE(f->IsPKey);
            }
        }
    }
}

TEST(TableWrapper, AccessTableKeepsNumberDateAndMemoFieldsAndQuotesNames)
{
    TempDir dir;
    auto c = openConnection(newAccessDb(dir, u"t.mdb"_qs));
    TwexDBFieldList fields;
    fields.push_back(field(u"Price"_qs, db::ftFloat));
    fields.push_back(field(u"Made"_qs, db::ftDate));
    fields.push_back(field(u"Note"_qs, db::ftMemo));
    fields.push_back(field(u"Small"_qs, db::ftSmallint));
    fields.push_back(field(u"Ok"_qs, db::ftBoolean));
    fields.push_back(field(u"odd]name"_qs, db::ftString, 5, true));
    fields.push_back(field(u"a,b (c)"_qs, db::ftWideString, 8));
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"x]y"_qs);
    ASSERT_TRUE(t.CreateTable(fields));
    const auto types = columnTypes(*c, u"x]y"_qs);
    EXPECT_EQ(types.value(u"Price"_qs), u"DOUBLE"_qs);
    EXPECT_EQ(types.value(u"Made"_qs), u"DATETIME"_qs);
    EXPECT_EQ(types.value(u"Note"_qs), u"MEMO"_qs);
    EXPECT_EQ(types.value(u"Small"_qs), u"SHORT"_qs);
    EXPECT_EQ(types.value(u"Ok"_qs), u"YESNO"_qs);
    EXPECT_EQ(types.value(u"odd]name"_qs), u"TEXT(5)"_qs);
    EXPECT_EQ(types.value(u"a,b (c)"_qs), u"TEXT(8)"_qs);
    EXPECT_EQ(types.size(), 7);
    // the table works with these values
    t.Open();
    t.Append();
    t.Dataset()->FieldByName(u"Price"_qs)->SetAsFloat(2.5);
    t.Dataset()->FieldByName(u"Note"_qs)->SetAsString(u"long text"_qs);
    t.Dataset()->FieldByName(u"odd]name"_qs)->SetAsString(u"v"_qs);
    t.Post();
    t.Close();
    t.Open();
    EXPECT_DOUBLE_EQ(t.Dataset()->FieldByName(u"Price"_qs)->AsFloat(), 2.5);
    EXPECT_EQ(t.Dataset()->FieldByName(u"Note"_qs)->AsString(), u"long text"_qs);
}

TEST(TableWrapper, CreateTableRefusals)
{
    TempDir dir;
    auto c = openConnection(newAccessDb(dir, u"r.mdb"_qs));
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"t"_qs);
    EXPECT_FALSE(t.CreateTable(TwexDBFieldList{}));
    // a type an Access table cannot hold is named, not dropped
    TwexDBFieldList odd;
    odd.push_back(field(u"Code"_qs, db::ftString, 5));
    odd.push_back(field(u"Blobby"_qs, db::ftADT));
    try {
        t.CreateTable(odd);
        FAIL();
    } catch (const db::EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(u"\"Blobby\""_qs)) << e.Message().toStdString();
    }
    QList<TwexDBField *> none{nullptr};
    try {
        t.CreateTable(none);
        FAIL();
    } catch (const db::EDatabaseError &e) {
        EXPECT_EQ(e.Message(), u"Table \"t\" cannot be created without fields"_qs);
    }
    EXPECT_FALSE(c->TableExists(u"t"_qs));
    // no table name, and connections other than Access-type and dBase
    TwexTable unnamed(nullptr, c.get());
    TwexDBFieldList one;
    one.push_back(field(u"Code"_qs, db::ftString, 5));
    EXPECT_FALSE(unnamed.CreateTable(one));
    WEX_REQUIRE_FIXTURES();
    auto px = openConnection(copyFixture(dir, u"paradox/CONTACTS.DB"_qs));
    TwexTable p(nullptr, px.get());
    p.SetTableName(u"NEW.DB"_qs);
    EXPECT_FALSE(p.CreateTable(one));
}

TEST(TableWrapper, DBaseTableFromFieldList)
{
    TempDir dir;
    const QString dbf = makeDbf(dir, u"first.dbf"_qs, {});
    auto c = openConnection(dbf);
    TwexDBFieldList fields;
    fields.push_back(field(u"CODE"_qs, db::ftWideString, 10, true));
    fields.push_back(field(u"QTY"_qs, db::ftInteger, 6));
    fields.push_back(field(u"OK"_qs, db::ftBoolean, 0, true)); // a logical field gets no index
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"made.dbf"_qs);
    ASSERT_TRUE(t.CreateTable(fields));
    EXPECT_TRUE(QFile::exists(dir.file(u"made.dbf"_qs)));
    t.Open();
    EXPECT_EQ(t.TableType(), dbtDBase);
    EXPECT_EQ(t.Dataset()->FieldByName(u"CODE"_qs)->DataType(), db::ftString);
    EXPECT_EQ(t.Dataset()->FieldByName(u"CODE"_qs)->Size(), 10);
    QStringList indexes;
    EXPECT_EQ(t.GetIndexNames(indexes), 1);
    EXPECT_EQ(indexes, QStringList{u"CODE"_qs});
    TwexDBFieldList back;
    t.GetWexFieldDefs(back);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_TRUE(back[0]->IsIndex);
    EXPECT_FALSE(back[1]->IsIndex);
    EXPECT_FALSE(back[2]->IsIndex);
    t.Close();

    TwexDBFieldList twice;
    twice.push_back(field(u"NAME"_qs, db::ftString, 10));
    twice.push_back(field(u"name"_qs, db::ftString, 12));
    TwexTable d(nullptr, c.get());
    d.SetTableName(u"dup.dbf"_qs);
    try {
        d.CreateTable(twice);
        FAIL();
    } catch (const db::EDatabaseError &e) {
        EXPECT_EQ(e.Message(), u"Error: Dublicated fieldname \"name\""_qs);
    }
}

TEST(TableWrapper, NamesOnEachConnectionKind)
{
    TempDir dir;
    auto a = openConnection(makeAccessDb(dir, u"n.mdb"_qs, {u"CREATE TABLE [Parts list] (Code TEXT(5))"_qs}));
    TwexTable t(nullptr, a.get());
    t.SetTableName(u"Parts list"_qs);
    EXPECT_EQ(t.TableName(), u"Parts list"_qs);
    EXPECT_EQ(t.QTableName(), u"[Parts list]"_qs);
    EXPECT_EQ(t.GetDBAndTableName(), a->ConnectString() + u";Parts list"_qs);
    t.Open();
    EXPECT_TRUE(t.Active());
    EXPECT_FALSE(t.Exclusive());
    EXPECT_EQ(t.TableType(), dbtUnknown);
    EXPECT_TRUE(t.TableDirect());

    auto d = openConnection(makeDbf(dir, u"parts.dbf"_qs, {}));
    TwexTable b(nullptr, d.get());
    b.SetTableName(u"parts.dbf"_qs);
    EXPECT_EQ(b.TableName(), u"parts.dbf"_qs);
    EXPECT_EQ(b.QTableName(), u"\"parts.dbf\""_qs);
    EXPECT_EQ(b.GetDBAndTableName(), dir.file(u"parts.dbf"_qs));
    EXPECT_TRUE(b.TableDirect());
    b.SetExclusive(true);
    EXPECT_TRUE(b.Exclusive());
}

TEST(TableWrapper, JetFieldInAUniqueIndexBeforeThePrimaryKeyIsNoKeyField)
{
    TempDir dir;
    auto c = openConnection(makeAccessDb(dir, u"k.mdb"_qs,
                                         {u"CREATE TABLE k (Code TEXT(10), Name TEXT(20))"_qs,
                                          u"CREATE UNIQUE INDEX a_unique ON k (Code)"_qs,
                                          u"CREATE INDEX z_primary ON k (Code) WITH PRIMARY"_qs}));
    adox::Catalog catalog(c->GETADOConnection());
    const QList<adox::Index> indexes = catalog.Indexes(u"k"_qs);
    ASSERT_EQ(indexes.size(), 2);
    ASSERT_FALSE(indexes[0].PrimaryKey) << "the unique index must be listed first";
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"k"_qs);
    TwexDBFieldList fields;
    t.GetWexFieldDefs(fields);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(fields[0]->IsIndex);
    EXPECT_FALSE(fields[0]->IsPKey);
    EXPECT_FALSE(fields[1]->IsIndex);
    EXPECT_EQ(t.GetPrimaryKeyName(), u"z_primary"_qs);
}

TEST(TableWrapper, WriteProtectedTableOpensReadOnly)
{
    WEX_REQUIRE_FIXTURES();
    TempDir dir;
    const QString file = copyFixture(dir, u"paradox/CONTACTS.DB"_qs);
    {
        // the header's write-protect flag
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(0x38);
        f.write("\x01", 1);
    }
    auto c = openConnection(file);
    TwexTable t(nullptr, c.get());
    t.SetTableName(c->DefaultTable());
    try {
        t.Open();
        FAIL() << "expected the read-only error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::TABLEREADONLY);
    }
    EXPECT_TRUE(t.OpenReadOnly());
    EXPECT_TRUE(t.Active());
    EXPECT_TRUE(t.ReadOnly());
    EXPECT_FALSE(t.CanModify());
    EXPECT_EQ(t.TableType(), dbtParadox);
    EXPECT_GT(t.RecordCount(), 0);

    // any other failure reaches the caller
    TwexTable missing(nullptr, c.get());
    missing.SetTableName(u"NOPE.DB"_qs);
    EXPECT_THROW(missing.OpenReadOnly(), EDBEngineError);
}

TEST(TableWrapper, RealJetFileReadsWithFieldDescriptions)
{
    WEX_REQUIRE_FIXTURES();
    TwexDBConnection c(nullptr, testsupport::fixture(u"access/DateTestDatabase.mdb"_qs), ctUnknown, true);
    c.Open();
    QStringList tables;
    ASSERT_GT(c.GetTableNames(tables), 0);
    TwexTable t(nullptr, &c);
    t.SetTableName(tables.first());
    t.Open();
    EXPECT_FALSE(t.CanModify());
    TwexDBFieldList fields;
    t.GetWexFieldDefs(fields);
    EXPECT_EQ(int(fields.size()), t.FieldCount());
    EXPECT_GT(fields.size(), 0u);
    QStringList names;
    EXPECT_EQ(t.GetFieldNames(names), t.FieldCount());
}

TEST(TableWrapper, InputRequestCallbackOnlyWhileOpening)
{
    TempDir dir;
    const QString dbf = makeDbf(dir, u"idx.dbf"_qs, {{u"A"_qs, u"a"_qs, 1}});
    QDir folder(dir.path());
    const QStringList mdx = folder.entryList({u"*.mdx"_qs, u"*.MDX"_qs}, QDir::Files);
    ASSERT_EQ(mdx.size(), 1);
    ASSERT_TRUE(folder.remove(mdx.first()));
    auto c = openConnection(dbf);
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"idx.dbf"_qs);
    bde::CBInputDesc buffer;
    int asked = 0;
    t.SetCBInfo(&buffer);
    t.SetDBaseSafeOPenCallBack([&asked](bde::CBInputDesc &d) {
        ++asked;
        d.iSelection = 1; // open read-only
        return bde::cbrCHKINPUT;
    });
    t.Open();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(buffer.eCbInputId, bde::cbiMDXMISSING);
    EXPECT_TRUE(t.Active());
    EXPECT_FALSE(bool(bde::Session().InputRequestCallback()));
    t.Close();
    // without a buffer the callback is not registered
    t.SetCBInfo(nullptr);
    try {
        t.Open();
    } catch (const std::exception &) {
    }
    EXPECT_EQ(asked, 1);
}

TEST(TableWrapper, KeysRangesAndEmptying)
{
    TempDir dir;
    const QString dbf =
        makeDbf(dir, u"k.dbf"_qs, {{u"C"_qs, u"c"_qs, 3}, {u"A"_qs, u"a"_qs, 1}, {u"B"_qs, u"b"_qs, 2}});
    auto c = openConnection(dbf);
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"k.dbf"_qs);
    t.Open();
    EXPECT_FALSE(t.SetFindKeyIndexName(u"NAME"_qs));
    ASSERT_TRUE(t.SetFindKeyIndexName(u"CODE"_qs));
    EXPECT_EQ(t.IndexName(), u"CODE"_qs);
    EXPECT_TRUE(t.FindKey({db::Variant(u"B"_qs)}));
    EXPECT_EQ(t.Dataset()->FieldByName(u"QTY"_qs)->AsInteger(), 2);
    t.SetRange({db::Variant(u"B"_qs)}, {db::Variant(u"C"_qs)});
    EXPECT_EQ(t.Dataset()->FieldByName(u"CODE"_qs)->AsString(), u"B"_qs);
    t.Last();
    EXPECT_EQ(t.Dataset()->FieldByName(u"CODE"_qs)->AsString(), u"C"_qs);
    t.CancelRange();
    t.First();
    EXPECT_EQ(t.Dataset()->FieldByName(u"CODE"_qs)->AsString(), u"A"_qs);
    t.Close();
    t.SetExclusive(true);
    t.Open();
    t.EmptyTable();
    t.Refresh();
    EXPECT_TRUE(t.ISEmpty());

    auto a = openConnection(makeAccessDb(
        dir, u"k.mdb"_qs, {u"CREATE TABLE [k t] (Code TEXT(5))"_qs, u"INSERT INTO [k t] VALUES ('x')"_qs}));
    TwexTable at(nullptr, a.get());
    at.SetTableName(u"k t"_qs);
    at.Open();
    EXPECT_FALSE(at.SetFindKeyIndexName(u"Code"_qs));
    EXPECT_FALSE(at.FindKey({db::Variant(u"x"_qs)}));
    try {
        at.SetRange({db::Variant(1)}, {db::Variant(2)});
        FAIL();
    } catch (const db::EDatabaseError &e) {
        EXPECT_EQ(e.Message(), u"SetRange Not Supported"_qs);
    }
    at.Close();
    at.EmptyTable();
    at.Open();
    EXPECT_TRUE(at.ISEmpty());
}

// The same table as makeDbf's, as a Paradox table keyed on CODE (or without a key).
QString makeParadox(const TempDir &dir, const QString &name, const QList<DbfRow> &rows, bool keyed)
{
    useOwnAliasFile();
    bde::TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(name);
    t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
    t.FieldDefs().Add(u"NAME"_qs, db::ftString, 20);
    t.FieldDefs().Add(u"QTY"_qs, db::ftInteger);
    if (keyed)
        t.IndexDefs().Add(QString(), u"CODE"_qs, db::ixPrimary);
    t.CreateTable();
    t.Open();
    for (const DbfRow &r : rows) {
        t.Append();
        t.FieldByName(u"CODE"_qs)->SetAsString(r.code);
        t.FieldByName(u"NAME"_qs)->SetAsString(r.name);
        t.FieldByName(u"QTY"_qs)->SetAsInteger(r.qty);
        t.Post();
    }
    t.Close();
    return dir.file(name);
}

// A search by key on a keyed Paradox table works as on a dBase table with an index on the key:
// the Paradox table's key is its primary index, which has no name.
TEST(TableWrapper, FindKeyOnAKeyedParadoxTableAsOnDBase)
{
    TempDir dir;
    const QList<DbfRow> rows = {{u"C"_qs, u"c"_qs, 3}, {u"A"_qs, u"a"_qs, 1}, {u"D"_qs, u"d"_qs, 4}, {u"B"_qs, u"b"_qs, 2}};
    const QString files[] = {makeDbf(dir, u"k.dbf"_qs, rows), makeParadox(dir, u"k.db"_qs, rows, true)};
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        auto c = openConnection(file);
        TwexTable t(nullptr, c.get());
        t.SetTableName(QFileInfo(file).fileName());
        t.Open();
        EXPECT_FALSE(t.SetFindKeyIndexName(u"NAME"_qs));
        ASSERT_TRUE(t.SetFindKeyIndexName(u"CODE"_qs));
        auto qty = [&] { return t.Dataset()->FieldByName(u"QTY"_qs)->AsInteger(); };
        EXPECT_TRUE(t.FindKey({db::Variant(u"B"_qs)}));
        EXPECT_EQ(qty(), 2);
        t.Dataset()->Next();
        EXPECT_EQ(qty(), 3);
        EXPECT_FALSE(t.FindKey({db::Variant(u"BB"_qs)}));
        t.FindNearest({db::Variant(u"BB"_qs)});
        EXPECT_EQ(qty(), 3);
        EXPECT_TRUE(t.FindKey({db::Variant(u"D"_qs)}));
        EXPECT_EQ(qty(), 4);
        t.Close();
    }

    // without a key there is no index to search by
    auto c = openConnection(makeParadox(dir, u"plain.db"_qs, rows, false));
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"plain.db"_qs);
    t.Open();
    EXPECT_FALSE(t.SetFindKeyIndexName(u"CODE"_qs));
    EXPECT_THROW(t.FindKey({db::Variant(u"B"_qs)}), db::EDatabaseError);
}

TEST(TableWrapper, AliasWithBracketQuotesKeepsNamesUnquotedForCallers)
{
    useOwnAliasFile();
    TempDir dir;
    // a persistent alias in memory only (the test program's own alias file is never saved)
    bde::Session().SetConfigMode(bde::cmAll);
    bde::Session().AddAlias(u"WRAPSQL"_qs, u"MSSQL"_qs, {u"SERVER NAME=nowhere"_qs});
    TwexDBConnection c(nullptr, u"WRAPSQL"_qs, ctBDEAlias);
    ASSERT_EQ(c.StartQuote(), u'[');
    TwexTable t(nullptr, &c);
    t.SetTableName(u"Parts list"_qs);
    EXPECT_EQ(static_cast<bde::TTable *>(t.Dataset())->TableName(), u"[Parts list]"_qs);
    EXPECT_EQ(t.TableName(), u"Parts list"_qs);
    EXPECT_EQ(t.QTableName(), u"[Parts list]"_qs);
    t.SetTableName(u"Parts"_qs);
    EXPECT_EQ(static_cast<bde::TTable *>(t.Dataset())->TableName(), u"Parts"_qs);
    EXPECT_EQ(t.GetDBAndTableName(), u"WRAPSQL;Parts"_qs);
    bde::Session().DeleteAlias(u"WRAPSQL"_qs);
}

TEST(TableWrapper, ExcelSheetAsTable)
{
    TempDir dir;
    const QString xlsx = dir.file(u"book.xlsx"_qs);
    {
        lxw_workbook *wb = workbook_new(xlsx.toUtf8().constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Parts list");
        worksheet_write_string(ws, 0, 0, "Code", nullptr);
        worksheet_write_string(ws, 1, 0, "P1", nullptr);
        worksheet_write_string(ws, 2, 0, "P2", nullptr);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    auto c = openConnection(xlsx);
    ASSERT_EQ(c->ConnectionType(), ctExcel2007);
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"Parts list$"_qs);
    // the workbook's connection quotes the sheet name for the engine; callers see it bare
    EXPECT_EQ(static_cast<TADOTable *>(t.Dataset())->TableName(), u"[Parts list$]"_qs);
    EXPECT_EQ(t.TableName(), u"Parts list$"_qs);
    t.SetTableDirect(false);
    t.Open();
    EXPECT_TRUE(t.TableDirect()); // an Excel connection reads the sheet directly
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.Dataset()->FieldByName(u"Code"_qs)->AsString(), u"P1"_qs);
    TwexDBFieldList fields;
    t.GetWexFieldDefs(fields);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0]->Name, u"Code"_qs);
}

// Creating a table over one that exists keeps the old table and its records, on every kind of
// database, directly and through CopyTableIndexDefs; only a caller that asks (after the user
// confirmed) replaces it.
TEST(TableWrapper, CreateTableNeverReplacesAnExistingTableUnasked)
{
    TempDir dir;
    const QString dbf = makeDbf(dir, u"keep.dbf"_qs, {{u"A"_qs, u"one"_qs, 1}, {u"B"_qs, u"two"_qs, 2}});
    makeDbf(dir, u"other.dbf"_qs, {{u"C"_qs, u"three"_qs, 3}});
    const QString mdb = makeAccessDb(dir, u"keep.mdb"_qs,
                                     {u"CREATE TABLE keep (CODE TEXT(10))"_qs,
                                      u"INSERT INTO keep VALUES ('A')"_qs, u"INSERT INTO keep VALUES ('B')"_qs});
    auto recordsOf = [](TwexDBConnection *c, const QString &name) {
        TwexTable t(nullptr, c);
        t.SetTableName(name);
        t.Open();
        int n = 0;
        for (t.First(); !t.Eof(); t.Next())
            ++n;
        return n;
    };
    TwexDBFieldList fields;
    fields.push_back(field(u"CODE"_qs, db::ftString, 10));
    for (const QString &file : {dbf, mdb}) {
        SCOPED_TRACE(file.toStdString());
        auto c = openConnection(file);
        const QString name = c->isADO() ? u"keep"_qs : u"keep.dbf"_qs;
        TwexTable t(nullptr, c.get());
        t.SetTableName(name);
        EXPECT_ANY_THROW(t.CreateTable(fields));
        EXPECT_EQ(recordsOf(c.get(), name), 2);

        // the copy of another table's definition under the existing name
        TwexTable source(nullptr, c.get());
        source.SetTableName(name);
        EXPECT_ANY_THROW(c->CopyTableIndexDefs(&source, name));
        EXPECT_EQ(recordsOf(c.get(), name), 2);

        // asked for: the table is made anew, empty
        EXPECT_TRUE(t.CreateTable(fields, true));
        EXPECT_EQ(recordsOf(c.get(), name), 0);
    }
    // the other table of the folder is untouched
    auto c = openConnection(dbf);
    TwexTable other(nullptr, c.get());
    other.SetTableName(u"other.dbf"_qs);
    other.Open();
    EXPECT_EQ(other.Dataset()->FieldByName(u"NAME"_qs)->AsString(), u"three"_qs);
}

// Emptying a table uses the statement its engine takes ("DELETE * FROM" is Jet's alone).
TEST(TableWrapper, EmptyTableOnAnOdbcDatabase)
{
    if (!testsupport::odbcEnvironment().haveSqlite)
        GTEST_SKIP() << "SQLite ODBC driver not installed";
    TempDir dir;
    TwexDBConnection c(nullptr, testsupport::sqliteOdbcString(dir.file(u"e.db"_qs)), ctADOConnectString);
    c.Open();
    c.GETADOConnection()->Execute(u"CREATE TABLE doomed (n INTEGER)"_qs);
    c.GETADOConnection()->Execute(u"INSERT INTO doomed VALUES (1)"_qs);
    c.GETADOConnection()->Execute(u"INSERT INTO doomed VALUES (2)"_qs);
    TwexTable t(nullptr, &c);
    t.SetTableName(u"doomed"_qs);
    t.EmptyTable();
    TwexQuery q(nullptr, &c);
    q.SQLAdd(u"SELECT COUNT(*) AS n FROM doomed"_qs);
    q.Open();
    EXPECT_EQ(q.Dataset()->FieldByName(u"n"_qs)->AsInteger(), 0);
}
