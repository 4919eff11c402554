// TwexDBConnection end to end: every connection type against real files and servers, the table
// set-up file names, the schema services, transactions, the reconnect rule and compaction.
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"

#include "platform/ado/ADODataSet.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/ado/ProviderRegistry.h"
#include "platform/ado/SqliteSession.h"
#include "platform/bde/Database.h"
#include "platform/bde/Query.h"
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/gui/MessageAnswerer.h"
#include "support/OdbcServers.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <xlsxwriter.h>

using testsupport::copyFixture;
using testsupport::TempDir;

namespace
{

// Every test program gets its own alias file.
struct AliasFile {
    AliasFile() { bde::Session().SetAliasFile(dir.file(u"aliases.ini"_qs)); }
    TempDir dir;
};
const AliasFile &aliasFile()
{
    static AliasFile f;
    return f;
}

// A new Access-type database of the embedded engine with one table of three rows.
QString makeAccessDb(const TempDir &dir, const QString &name, const QString &extra = QString())
{
    const QString file = dir.file(name);
    const bool ace = name.endsWith(u".accdb"_qs);
    adox::Catalog::Create((ace ? AceProviderString() : JetProviderString()) + u";Data Source="_qs +
                          ado::quoteConnectionValue(file) + extra);
    TADOConnection c;
    c.SetConnectionString((ace ? AceProviderString() : JetProviderString()) + u";Data Source="_qs +
                          ado::quoteConnectionValue(file) + extra);
    c.Open();
    c.Execute(u"CREATE TABLE [Parts list] (Code TEXT(10), Qty INTEGER)"_qs);
    for (int i = 1; i <= 3; ++i)
        c.Execute(u"INSERT INTO [Parts list] (Code, Qty) VALUES ('P%1', %1)"_qs.arg(i));
    c.Close();
    return file;
}

int countRows(TwexDBConnection &c, const QString &table)
{
    auto t = c.CreateTableObj();
    if (auto *ado = dynamic_cast<TADOTable *>(t.get()))
        ado->SetTableName(table);
    else if (auto *bt = dynamic_cast<bde::TTable *>(t.get()))
        bt->SetTableName(table);
    t->Open();
    int n = 0;
    for (t->First(); !t->Eof(); t->Next())
        ++n;
    return n;
}

} // namespace

class DBConnection : public ::testing::Test
{
protected:
    void SetUp() override { (void)aliasFile(); }
    TempDir dir;
};

TEST_F(DBConnection, DBaseTableFile)
{
    WEX_REQUIRE_FIXTURES();
    const QString file = copyFixture(dir, u"dbase/dbase_03.dbf"_qs);
    dir.write(u"other.db"_qs, "not a table");
    TwexDBConnection c(nullptr, file);
    EXPECT_EQ(c.ConnectionType(), ctdBase);
    EXPECT_TRUE(c.isBDE());
    EXPECT_EQ(c.DBEngineType(), engBDE);
    EXPECT_EQ(c.DefaultTable(), u"dbase_03.dbf"_qs);
    EXPECT_FALSE(c.isSQLBased());
    EXPECT_FALSE(c.RequireUserID());
    EXPECT_EQ(c.QuoteTableName(u"dbase_03.dbf"_qs), u"\"dbase_03.dbf\""_qs);
    EXPECT_EQ(c.QuoteFieldName(u"NAME"_qs), u"NAME"_qs);
    EXPECT_EQ(c.GetDBName(), dir.path() + u'/');
    EXPECT_EQ(c.GetDBAndTableName(u"/elsewhere/dbase_03.dbf"_qs), dir.file(u"dbase_03.dbf"_qs));
    EXPECT_EQ(c.GetAliasName(), QString());
    QStringList names;
    EXPECT_EQ(c.GetTableNames(names), 0); // not connected
    c.Open();
    ASSERT_TRUE(c.Connected());
    EXPECT_TRUE(c.CanModify());
    EXPECT_EQ(c.GetTableNames(names), 1);
    EXPECT_EQ(names, QStringList{u"dbase_03.dbf"_qs});
    EXPECT_TRUE(c.TableExists(u"DBASE_03.DBF"_qs));
    QStringList fields;
    EXPECT_GT(c.GetFieldNames(u"dbase_03.dbf"_qs, fields), 3);
    EXPECT_EQ(c.GetFieldNames(u"missing.dbf"_qs, fields), 0);
    EXPECT_EQ(countRows(c, c.DefaultTable()), 14);
    c.Close();
    EXPECT_FALSE(c.Connected());
}

TEST_F(DBConnection, ParadoxTableFileAndSessionAliases)
{
    WEX_REQUIRE_FIXTURES();
    const QString db = copyFixture(dir, u"paradox/CUSTOMER.DB"_qs);
    copyFixture(dir, u"paradox/CUSTOMER.PX"_qs);
    copyFixture(dir, u"paradox/CUSTOMER.MB"_qs);
    dir.write(u"x.dbf"_qs, "x");
    TwexDBConnection c(nullptr, db);
    EXPECT_EQ(c.ConnectionType(), ctParadox);
    EXPECT_EQ(c.DriverName(), u"STANDARD"_qs);
    c.Open();
    QStringList names;
    c.GetTableNames(names);
    EXPECT_EQ(names, QStringList{u"CUSTOMER.DB"_qs});
    const int rows = countRows(c, u"CUSTOMER.DB"_qs);
    EXPECT_GT(rows, 0);
    auto q = c.CreateQueryObj();
    auto *query = dynamic_cast<bde::TQuery *>(q.get());
    ASSERT_NE(query, nullptr);
    query->SetSQLText(u"SELECT COUNT(*) AS N FROM "_qs + c.QuoteTableName(c.DefaultTable()));
    query->Open();
    EXPECT_EQ(query->Fields()[0]->AsInteger(), rows);
    query->Close();

    // two file connections made one after the other: consecutive aliases and databases, the
    // driver by extension (".DB" Paradox, else dBase)
    const QString dbf = dir.file(u"x.dbf"_qs);
    TwexDBConnection a(nullptr, db, ctBDEFile);
    TwexDBConnection b(nullptr, dbf, ctBDEFile);
    const QString aa = a.GetBDEDatabase()->AliasName(), ba = b.GetBDEDatabase()->AliasName();
    ASSERT_TRUE(aa.startsWith(u"WeXAlias"_qs));
    EXPECT_EQ(ba, u"WeXAlias%1"_qs.arg(aa.mid(8).toInt() + 1));
    const QString ad = a.GetBDEDatabase()->DatabaseName(), bd = b.GetBDEDatabase()->DatabaseName();
    ASSERT_TRUE(ad.startsWith(u"WeXDB"_qs));
    EXPECT_EQ(bd, u"WeXDB%1"_qs.arg(ad.mid(5).toInt() + 1));
    EXPECT_EQ(bde::Session().DefaultDriverOf(aa), u"PARADOX"_qs);
    EXPECT_EQ(bde::Session().DefaultDriverOf(ba), u"DBASE"_qs);
    EXPECT_TRUE(a.RequireUserID()); // the plain table-file type asks
    // the session's configuration mode is as it was
    EXPECT_EQ(bde::Session().ConfigMode(), bde::cmAll);
}

TEST_F(DBConnection, FolderAlias)
{
    WEX_REQUIRE_FIXTURES();
    copyFixture(dir, u"dbase/dbase_03.dbf"_qs);
    copyFixture(dir, u"paradox/CUSTOMER.DB"_qs);
    bde::Session().SetConfigMode(bde::cfmPersistent);
    bde::Session().AddAlias(u"Parts2"_qs, u"STANDARD"_qs,
                            {u"PATH="_qs + dir.path(), u"USER NAME=anna"_qs, u"PASSWORD=pw"_qs});
    bde::Session().SetConfigMode(bde::cmAll);
    TwexDBConnection c(nullptr, u"Parts2"_qs, ctBDEAlias);
    EXPECT_EQ(c.DriverName(), u"STANDARD"_qs);
    EXPECT_EQ(c.GetAliasName(), u"Parts2"_qs);
    EXPECT_EQ(c.AliasName(), u"Parts2"_qs);
    EXPECT_EQ(c.GetDBName(), u"Parts2"_qs);
    EXPECT_EQ(c.GetDBAndTableName(u"CUSTOMER.DB"_qs), u"Parts2;CUSTOMER.DB"_qs);
    EXPECT_EQ(c.QuoteTableName(u"a"_qs), u"\"a\""_qs);
    EXPECT_EQ(c.QuoteTableName(u"a\"b"_qs), u"\"a\"\"b\""_qs);
    EXPECT_EQ(c.UserName(), u"anna"_qs);
    EXPECT_EQ(c.PassWord(), u"pw"_qs);
    EXPECT_FALSE(c.RequireUserID());
    EXPECT_EQ(c.DefaultTable(), QString());
    c.Open();
    EXPECT_TRUE(c.CanModify());
    QStringList names;
    c.GetTableNames(names);
    EXPECT_TRUE(names.contains(u"dbase_03.dbf"_qs));
    EXPECT_TRUE(names.contains(u"CUSTOMER.DB"_qs));
    EXPECT_EQ(c.BeginTrans(), 0);
    EXPECT_EQ(c.BeginTrans(), -1);
    c.CommitTrans();

    // the dialect by the alias's driver; a read-only alias cannot be modified
    struct Case {
        const char *driver;
        const char *quoted, *wildcard;
        int trueValue;
    } cases[] = {
        {"MSACCESS", "[a b]", "*", -1},
        {"MSSQL", "[a b]", "%", 1},
        {"STANDARD", "\"a b\"", "%", -1},
        {"ORACLE", "a b", "%", -1},
    };
    bde::Session().SetConfigMode(bde::cfmPersistent);
    for (const Case &k : cases) {
        const QString alias = u"Dialect"_qs + QString::fromLatin1(k.driver);
        bde::Session().AddAlias(alias, QString::fromLatin1(k.driver),
                                {u"PATH="_qs + dir.path(), u"OPEN MODE=READ ONLY"_qs});
        TwexDBConnection a(nullptr, alias, ctBDEAlias);
        EXPECT_EQ(a.QuoteTableName(u"a b"_qs), QString::fromUtf8(k.quoted)) << k.driver;
        EXPECT_EQ(a.SQLWildCat(), QString::fromLatin1(k.wildcard)) << k.driver;
        if (k.trueValue == 1)
            EXPECT_EQ(a.SQLTrueValue().toInt(), 1);
        else
            EXPECT_TRUE(a.SQLTrueValue().toBool());
        EXPECT_FALSE(a.CanModify()) << k.driver;
        EXPECT_EQ(a.RequireUserID(), QByteArray(k.driver) == "MSSQL" || QByteArray(k.driver) == "ORACLE");
    }
    bde::Session().SetConfigMode(bde::cmAll);
    TwexDBConnection std(nullptr, u"DialectSTANDARD"_qs, ctBDEAlias);
    EXPECT_EQ(std.UnQuoteTableName(u"\"a b\""_qs), u"a b"_qs);

    EXPECT_THROW(TwexDBConnection(nullptr, u"NoSuchAlias"_qs, ctBDEAlias), std::exception);
    EXPECT_EQ(bde::Session().ConfigMode(), bde::cmAll);
}

TEST_F(DBConnection, AccessDatabaseOfTheEmbeddedEngine)
{
    const QString file = makeAccessDb(dir, u"catalog.mdb"_qs);
    TwexDBConnection c(nullptr, file);
    EXPECT_EQ(c.ConnectionType(), ctAccess);
    EXPECT_TRUE(c.isADO());
    EXPECT_TRUE(c.isJetOLEDB());
    EXPECT_FALSE(c.isAceOLEDB());
    EXPECT_FALSE(c.isSQLOLEDB());
    EXPECT_EQ(c.DriverName(), u"Microsoft.Jet.OLEDB.4.0"_qs);
    EXPECT_FALSE(c.LoginPrompt());
    EXPECT_FALSE(c.RequireUserID());
    EXPECT_EQ(c.GetDBName(), file);
    EXPECT_EQ(c.GetDBAndTableName(u"Parts list"_qs), file + u";Parts list"_qs);
    EXPECT_TRUE(c.isReplicationField(u"s_guid"_qs));
    EXPECT_FALSE(c.isReplicationField(u"Code"_qs));
    c.Open();
    EXPECT_TRUE(c.isJetOLEDB());
    EXPECT_FALSE(c.ADOVersion().isEmpty());
    EXPECT_NE(c.GetConnectionObject(), nullptr);
    QStringList names;
    EXPECT_EQ(c.GetTableNames(names), 1);
    EXPECT_EQ(names, QStringList{u"Parts list"_qs});
    QStringList fields;
    EXPECT_EQ(c.GetFieldNames(u"parts LIST"_qs, fields), 2); // found without regard to case
    EXPECT_EQ(fields, (QStringList{u"Code"_qs, u"Qty"_qs}));
    auto t = c.CreateTableObj();
    auto *table = dynamic_cast<TADOTable *>(t.get());
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->TableDirect);
    EXPECT_EQ(table->CursorLocation, clUseServer);
    EXPECT_EQ(countRows(c, u"Parts list"_qs), 3);

    // a transaction rolled back leaves nothing behind
    EXPECT_EQ(c.BeginTrans(), 1);
    c.GETADOConnection()->Execute(u"DELETE FROM [Parts list]"_qs);
    c.RollBackTrans();
    EXPECT_EQ(countRows(c, u"Parts list"_qs), 3);

    auto q = c.CreateQueryObj();
    ASSERT_NE(dynamic_cast<TADOQuery *>(q.get()), nullptr);
}

TEST_F(DBConnection, FileNamesWithConnectionStringCharactersOpen)
{
    // a file name cannot add keys: ";", "=" and quotes stay part of the name
    const QString file = makeAccessDb(dir, u"we;Mode=Read;ird'\"name.mdb"_qs);
    TwexDBConnection c(nullptr, file);
    EXPECT_EQ(c.ConnectionType(), ctAccess);
    EXPECT_EQ(c.ADOConnectionMode(), cmUnknown);
    c.Open();
    EXPECT_TRUE(c.CanModify());
    EXPECT_EQ(countRows(c, u"Parts list"_qs), 3);
    c.Close();
    EXPECT_TRUE(CompactAccessDatabase(file, QString(), 5));
    c.Open();
    EXPECT_EQ(countRows(c, u"Parts list"_qs), 3);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(DBConnection, CopyTableDefinitionsWithoutData)
{
    const QString file = makeAccessDb(dir, u"source.mdb"_qs);
    TADOConnection raw;
    raw.SetConnectionString(JetProviderString() + u";Data Source="_qs + ado::quoteConnectionValue(file));
    raw.Open();
    raw.Execute(u"CREATE TABLE Keyed (Id INTEGER PRIMARY KEY, Name TEXT(30))"_qs);
    raw.Execute(u"INSERT INTO Keyed (Id, Name) VALUES (1, 'a')"_qs);
    raw.Close();
    TwexDBConnection c(nullptr, file);
    c.Open();
    TwexTable source(nullptr, &c);
    source.SetTableName(u"Keyed"_qs);
    source.Open();
    EXPECT_TRUE(c.CopyTableIndexDefs(&source, u"Keyed copy"_qs));
    source.Close();
    EXPECT_TRUE(c.TableExists(u"Keyed copy"_qs));
    QStringList fields;
    c.GetFieldNames(u"Keyed copy"_qs, fields);
    EXPECT_EQ(fields, (QStringList{u"Id"_qs, u"Name"_qs}));
    EXPECT_EQ(countRows(c, u"Keyed copy"_qs), 0);
    adox::Catalog catalog(c.GETADOConnection());
    bool primary = false;
    for (const adox::Index &i : catalog.Indexes(u"Keyed copy"_qs))
        primary = primary || (i.PrimaryKey && i.Columns == QStringList{u"Id"_qs});
    EXPECT_TRUE(primary);
    const auto columns = catalog.Columns(u"Keyed copy"_qs);
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns[1].DefinedSize, 30);
}

TEST_F(DBConnection, ReadOnlyConnectionsCannotModify)
{
    const QString file = makeAccessDb(dir, u"ro.mdb"_qs);
    TwexDBConnection c(nullptr, file, ctAccess, true);
    EXPECT_EQ(c.ADOConnectionMode(), cmRead);
    EXPECT_FALSE(c.CanModify());
    c.Open();
    EXPECT_THROW(c.GETADOConnection()->Execute(u"DELETE FROM [Parts list]"_qs), std::exception);
    TwexDBConnection w(nullptr, file);
    EXPECT_TRUE(w.CanModify());
}

TEST_F(DBConnection, Access2007AndCreatingDatabases)
{
    // a new database created on a connection
    TwexDBConnection c(nullptr, QString(), ctAccess2007);
    const QString file = dir.file(u"new.accdb"_qs);
    c.CreateAccess2007Database(file, 0);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(c.ConnectionType(), ctAccess2007);
    EXPECT_EQ(c.ConnectString(), file);
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(c.isAceOLEDB());
    EXPECT_EQ(c.QuoteTableName(u"a b"_qs), u"[a b]"_qs);
    c.Open();
    QStringList names;
    EXPECT_EQ(c.GetTableNames(names), 0);
    EXPECT_THROW(c.CreateAccess2007Database(dir.file(u"other.accdb"_qs), 0), db::EDatabaseError);

    TwexDBConnection m(nullptr, QString(), ctAccess);
    const QString mdb = dir.file(u"new.mdb"_qs);
    m.CreateAccessDatabase(mdb, 5);
    EXPECT_EQ(m.JetEngineType(), 5);
    EXPECT_TRUE(QFile::exists(mdb));
    // an existing file is not overwritten
    TwexDBConnection again(nullptr, QString(), ctAccess);
    EXPECT_THROW(again.CreateAccessDatabase(mdb, 5), std::exception);

    WEX_REQUIRE_FIXTURES();
    const QString dbf = copyFixture(dir, u"dbase/dbase_03.dbf"_qs);
    TwexDBConnection bdeConn(nullptr, dbf);
    try {
        bdeConn.CreateAccessDatabase(dir.file(u"x.mdb"_qs), 5);
        FAIL();
    } catch (const db::EDatabaseError &e) {
        EXPECT_EQ(e.Message(), u"Error Connection is NOT an ADO connection!!"_qs);
    }
}

TEST_F(DBConnection, RealJetAndAceFilesReadOnly)
{
    WEX_REQUIRE_FIXTURES();
    TwexDBConnection mdb(nullptr, testsupport::fixture(u"access/DateTestDatabase.mdb"_qs), ctUnknown, true);
    EXPECT_EQ(mdb.ConnectionType(), ctAccess);
    mdb.Open();
    QStringList names;
    ASSERT_GT(mdb.GetTableNames(names), 0);
    QStringList fields;
    EXPECT_GT(mdb.GetFieldNames(names.first(), fields), 0);
    EXPECT_GE(countRows(mdb, names.first()), 0);

    TwexDBConnection accdb(nullptr, testsupport::fixture(u"access/ASampleDatabase.accdb"_qs), ctUnknown,
                           true);
    EXPECT_EQ(accdb.ConnectionType(), ctAccess2007);
    accdb.Open();
    EXPECT_TRUE(accdb.isAceOLEDB());
    EXPECT_GT(accdb.GetTableNames(names), 0);
}

TEST_F(DBConnection, ExcelWorkbooks)
{
    const QString xlsx = dir.file(u"book.xlsx"_qs);
    {
        lxw_workbook *wb = workbook_new(xlsx.toUtf8().constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Parts");
        worksheet_write_string(ws, 0, 0, "Code", nullptr);
        worksheet_write_string(ws, 1, 0, "P1", nullptr);
        worksheet_write_string(ws, 2, 0, "P2", nullptr);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    TwexDBConnection x(nullptr, xlsx);
    EXPECT_EQ(x.ConnectionType(), ctExcel2007);
    EXPECT_TRUE(x.isAceOLEDB());
    EXPECT_EQ(x.ADOConnectionMode(), cmReadWrite);
    EXPECT_FALSE(x.RequireUserID());
    EXPECT_EQ(x.GetIDBFileName(u"/p"_qs, u"/h"_qs, u"Parts$"_qs), QString());
    EXPECT_EQ(x.GetIDBSectionName(u"Parts$"_qs), QString());
    // named by its file, as titles and the import pages show it
    EXPECT_EQ(x.GetDBName(), xlsx);
    EXPECT_EQ(x.GetDBAndTableName(u"Parts$"_qs), xlsx + u";Parts$"_qs);
    x.Open();
    QStringList names;
    x.GetTableNames(names);
    EXPECT_EQ(names, QStringList{u"Parts$"_qs});
    EXPECT_EQ(countRows(x, u"Parts$"_qs), 2);

    // .xls written by an independent writer
    const QString xls = dir.file(u"book.xls"_qs);
    QProcess py;
    py.start(u"/usr/bin/python3"_qs,
             {u"-c"_qs,
              u"import sys, xlwt\nwb = xlwt.Workbook()\nws = wb.add_sheet('Parts')\n"
              "for r, v in enumerate(['Code', 'P1', 'P2', 'P3']): ws.write(r, 0, v)\nwb.save(sys.argv[1])"_qs,
              xls});
    py.waitForFinished(30000);
    if (py.exitCode() != 0 || !QFile::exists(xls))
        GTEST_SKIP() << "python3-xlwt not installed";
    TwexDBConnection e(nullptr, xls);
    EXPECT_EQ(e.ConnectionType(), ctExcel);
    EXPECT_TRUE(e.isJetOLEDB());
    e.Open();
    EXPECT_EQ(countRows(e, u"Parts$"_qs), 3);
    e.ExcelImportMode();
    EXPECT_EQ(e.ConnectionType(), ctExcelImp);
    EXPECT_TRUE(e.Connected());
    EXPECT_TRUE(e.GETADOConnection()->ConnectionString().contains(u"IMEX=1; HDR=No;"_qs));
    EXPECT_EQ(countRows(e, u"Parts$"_qs), 4); // the header row is data now
    e.ExcelImportMode();                      // only from ctExcel
    EXPECT_EQ(e.ConnectionType(), ctExcelImp);
}

TEST_F(DBConnection, DataLinkFiles)
{
    const QString mdb = makeAccessDb(dir, u"linked.mdb"_qs);
    const QString udl = dir.file(u"link.udl"_qs);
    const QString cs = JetProviderString() + u";Data Source="_qs + ado::quoteConnectionValue(mdb);
    SaveUdlConnectionString(udl, cs);
    EXPECT_EQ(LoadUdlConnectionString(udl), cs);
    TwexDBConnection c(nullptr, udl);
    EXPECT_EQ(c.ConnectionType(), ctUDL);
    EXPECT_EQ(c.DriverName(), u"Microsoft.Jet.OLEDB.4.0"_qs);
    EXPECT_FALSE(c.LoginPrompt());
    EXPECT_FALSE(c.RequireUserID());
    EXPECT_EQ(c.QuoteTableName(u"a b"_qs), u"a b"_qs); // no quotes before the open
    EXPECT_EQ(c.GetDBName(), udl);
    c.Open();
    EXPECT_EQ(c.QuoteTableName(u"a b"_qs), u"[a b]"_qs);
    EXPECT_EQ(countRows(c, u"Parts list"_qs), 3);
    EXPECT_EQ(GetConnectStringValue(u"FILE NAME="_qs + udl, u"PROVIDER="_qs), u"Microsoft.Jet.OLEDB.4.0"_qs);
    EXPECT_EQ(GetConnectStringValue(u"FILE NAME="_qs + dir.file(u"none.udl"_qs), u"PROVIDER="_qs), QString());

    // user name and password come from the file
    const QString udl2 = dir.file(u"users.udl"_qs);
    SaveUdlConnectionString(udl2, u"Provider=SQLOLEDB;Data Source=h;User ID=sa;Password=\"p;w\""_qs);
    TwexDBConnection u(nullptr, udl2);
    EXPECT_TRUE(u.LoginPrompt());
    EXPECT_EQ(u.UserName(), u"sa"_qs);
    EXPECT_EQ(u.PassWord(), u"p;w"_qs);
    EXPECT_TRUE(u.RequireUserID());
    EXPECT_EQ(u.SQLTrueValue().toInt(), 1);
    EXPECT_EQ(u.SQLFalseValue().toInt(), 0);
    TwexDBConnection fileName(nullptr, u"FILE NAME="_qs + udl2, ctADOConnectString);
    EXPECT_EQ(fileName.UserName(), u"sa"_qs);
    EXPECT_TRUE(fileName.isSQLOLEDB());
    EXPECT_TRUE(fileName.RequireUserID());

    // a connect string naming a data-link file opens what the file names
    TwexDBConnection viaFile(nullptr, u"File Name="_qs + ado::quoteConnectionValue(udl), ctADOConnectString);
    EXPECT_TRUE(viaFile.isJetOLEDB());
    EXPECT_EQ(viaFile.DriverName(), u"Microsoft.Jet.OLEDB.4.0"_qs);
    EXPECT_FALSE(viaFile.RequireUserID());
    viaFile.Open();
    EXPECT_EQ(countRows(viaFile, u"Parts list"_qs), 3);

    EXPECT_THROW(TwexDBConnection(nullptr, dir.file(u"missing.udl"_qs)), std::exception);
    // a connect string naming a missing data-link file is made; its open fails
    TwexDBConnection gone(nullptr, u"File Name="_qs + dir.file(u"gone.udl"_qs), ctADOConnectString);
    EXPECT_TRUE(gone.isADO());
    EXPECT_THROW(gone.Open(), std::exception);
    EXPECT_FALSE(gone.Connected());
    EXPECT_THROW(gone.Open(u"sa"_qs, u"pw"_qs), std::exception);
    // once the file is there the same connection opens it
    SaveUdlConnectionString(dir.file(u"gone.udl"_qs), cs);
    gone.Open();
    EXPECT_EQ(countRows(gone, u"Parts list"_qs), 3);
}

TEST_F(DBConnection, OdbcConnectStringOnSqlite)
{
    if (!testsupport::odbcEnvironment().haveSqlite)
        GTEST_SKIP() << "SQLite ODBC driver not installed";
    TwexDBConnection c(nullptr, testsupport::sqliteOdbcString(dir.file(u"odbc.db"_qs)), ctADOConnectString);
    EXPECT_EQ(c.ConnectionType(), ctADOConnectString);
    EXPECT_EQ(c.DriverName(), u"MSDASQL"_qs);
    EXPECT_TRUE(c.RequireUserID());
    EXPECT_EQ(c.GetDBName(), QString());
    EXPECT_EQ(c.GetDBAndTableName(u"t"_qs), QString());
    c.Open();
    ASSERT_TRUE(c.Connected());
    c.GETADOConnection()->Execute(u"CREATE TABLE parts (id INTEGER, name VARCHAR(20))"_qs);
    c.GETADOConnection()->Execute(u"INSERT INTO parts VALUES (1, 'a')"_qs);
    QStringList names;
    c.GetTableNames(names);
    EXPECT_EQ(names, QStringList{u"parts"_qs});
    QStringList fields;
    c.GetFieldNames(u"parts"_qs, fields);
    EXPECT_EQ(fields, (QStringList{u"id"_qs, u"name"_qs}));
    EXPECT_TRUE(QFile::exists(dir.file(u"odbc.db"_qs)));
}

TEST_F(DBConnection, LostSqlServerConnectionIsRemade)
{
    testsupport::PgTestServer pg;
    if (const QString why = testsupport::startPostgres(pg); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TwexDBConnection c(nullptr, pg.adoString(QString()), ctADOConnectString);
    EXPECT_TRUE(c.isSQLOLEDB());
    EXPECT_TRUE(c.RequireUserID());
    c.Open(u"postgres"_qs, u"x"_qs);
    ASSERT_TRUE(c.Connected());
    bool reconnected = true;
    // nothing lost: no reconnect
    EXPECT_TRUE(c.CheckConnection(reconnected));
    EXPECT_FALSE(reconnected);

    pg.terminateBackendOf(c.GETADOConnection());
    EXPECT_THROW(c.GETADOConnection()->Execute(u"SELECT 1"_qs), EOleException);
    EXPECT_TRUE(c.CheckConnection(reconnected));
    EXPECT_TRUE(reconnected);
    EXPECT_NO_THROW(c.GETADOConnection()->Execute(u"SELECT 1"_qs));

    // a handler takes over the step
    int calls = 0;
    c.SetOnLostConnection([&](TwexDBConnection *sender, bool &handled) {
        ++calls;
        EXPECT_EQ(sender, &c);
        sender->Close();
        sender->Open(u"postgres"_qs, u"x"_qs);
        handled = true;
    });
    pg.terminateBackendOf(c.GETADOConnection());
    EXPECT_THROW(c.GETADOConnection()->Execute(u"SELECT 1"_qs), EOleException);
    reconnected = false;
    EXPECT_TRUE(c.CheckConnection(reconnected));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(reconnected);
    EXPECT_NO_THROW(c.GETADOConnection()->Execute(u"SELECT 1"_qs));

    // an ordinary statement error is no lost connection
    EXPECT_THROW(c.GETADOConnection()->Execute(u"SELEKT 1"_qs), EOleException);
    EXPECT_TRUE(c.CheckConnection(reconnected));
    EXPECT_FALSE(reconnected);
    EXPECT_EQ(calls, 1);
}

TEST_F(DBConnection, CheckConnectionOnJetNeverReconnects)
{
    const QString file = makeAccessDb(dir, u"j.mdb"_qs);
    TwexDBConnection c(nullptr, file);
    bool reconnected = true;
    EXPECT_FALSE(c.CheckConnection(reconnected));
    EXPECT_FALSE(reconnected);
    EXPECT_FALSE(c.Connected());
    c.Open();
    const EOleException failure(u"x"_qs, ado::E_FAIL_);
    EXPECT_TRUE(c.CheckConnection(reconnected, &failure));
    EXPECT_FALSE(reconnected);
}

TEST_F(DBConnection, TableSetupFileNames)
{
    const QString data = dir.file(u"data"_qs), home = dir.file(u"home"_qs), sys = dir.file(u"sys"_qs);
    QDir().mkpath(data);
    QDir().mkpath(home);
    QDir().mkpath(sys);
    const QString mdb = data + u"/catalog.old.mdb"_qs;
    TwexDBConnection a(nullptr, mdb);
    // no data folder in use: beside the database
    EXPECT_EQ(a.GetIDBFileName(sys, QString(), u"Parts"_qs), data + u"/catalog_Parts.IDB"_qs);
    EXPECT_EQ(a.GetIDBFileName(sys, sys, u"Parts"_qs), data + u"/catalog_Parts.IDB"_qs);
    EXPECT_EQ(a.GetIDBFileName(sys, QString(), u"dbo.Parts"_qs), data + u"/catalog_dbo_Parts.IDB"_qs);
    EXPECT_EQ(a.GetIDBSectionName(u"dbo.Parts"_qs), u"catalog.old.mdb_dbo.Parts"_qs);
    EXPECT_EQ(a.GetIDBSectionName(u"Parts"_qs), u"catalog.old.mdb_Parts"_qs);

    // a data folder in use and a file only beside the database: copied once into the data folder
    QFile beside(data + u"/catalog_Parts.IDB"_qs);
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write("[MenuSetup]\nIndexField=A\n");
    beside.close();
    const QString inHome = a.GetIDBFileName(sys, home, u"Parts"_qs);
    EXPECT_EQ(inHome, home + u"/catalog_Parts.IDB"_qs);
    EXPECT_EQ(testsupport::readAll(inHome), QByteArray("[MenuSetup]\nIndexField=A\n"));
    QFile h(inHome);
    h.open(QIODevice::WriteOnly);
    h.write("changed");
    h.close();
    EXPECT_EQ(a.GetIDBFileName(sys, home, u"Parts"_qs), inHome);
    EXPECT_EQ(testsupport::readAll(inHome), QByteArray("changed"));
    EXPECT_EQ(testsupport::readAll(data + u"/catalog_Parts.IDB"_qs),
              QByteArray("[MenuSetup]\nIndexField=A\n"));

    // a table file: its own name, beside it or in the data folder
    const QString dbf = data + u"/PARTS.DBF"_qs;
    TwexDBConnection d(nullptr, dbf);
    EXPECT_EQ(d.GetIDBFileName(sys, QString(), u"PARTS.DBF"_qs), data + u"/PARTS.IDB"_qs);
    EXPECT_EQ(d.GetIDBFileName(sys, home, u"PARTS.DBF"_qs), home + u"/PARTS.IDB"_qs);
    EXPECT_EQ(d.GetIDBSectionName(u"PARTS.DBF"_qs), u"PARTS.DBF"_qs);
    EXPECT_EQ(d.GetIDBFileName(sys, QString(), u"NOEXT"_qs), data + u"/NOEXT.IDB"_qs);

    // set-up files are found in any case of their name, beside the data and as the fallback
    dir.write(u"data/stock.idb"_qs, "[MenuLink]\n");
    EXPECT_EQ(d.GetIDBFileName(sys, QString(), u"stock.dbf"_qs), data + u"/stock.idb"_qs);
    const QString stockHome = d.GetIDBFileName(sys, home, u"STOCK.DBF"_qs);
    EXPECT_EQ(stockHome, home + u"/STOCK.IDB"_qs);
    EXPECT_EQ(testsupport::readAll(stockHome), QByteArray("[MenuLink]\n"));
    dir.write(u"home/Catalog_Orders.idb"_qs, "mine");
    EXPECT_EQ(a.GetIDBFileName(sys, home, u"Orders"_qs), home + u"/Catalog_Orders.idb"_qs);
    EXPECT_FALSE(QFile::exists(home + u"/catalog_Orders.IDB"_qs));

    // an alias: in the program folder, or the data folder
    bde::Session().SetConfigMode(bde::cfmPersistent);
    bde::Session().AddStandardAlias(u"Parts2"_qs.append(QString::number(qintptr(this) % 1000)), data,
                                    QString());
    const QString alias = u"Parts2"_qs.append(QString::number(qintptr(this) % 1000));
    bde::Session().SetConfigMode(bde::cmAll);
    TwexDBConnection b(nullptr, alias, ctBDEAlias);
    EXPECT_EQ(b.GetIDBFileName(sys, QString(), u"Parts"_qs), sys + u'/' + alias + u"_Parts.IDB"_qs);
    EXPECT_EQ(b.GetIDBFileName(sys, home, u"Parts"_qs), home + u'/' + alias + u"_Parts.IDB"_qs);
    EXPECT_EQ(b.GetIDBSectionName(u"Parts"_qs), alias + u"_Parts"_qs);

    TwexDBConnection s(nullptr, u"Provider=MSDASQL;DSN=x"_qs, ctADOConnectString);
    EXPECT_EQ(s.GetIDBFileName(sys, home, u"Parts"_qs), QString());
    EXPECT_EQ(s.GetIDBSectionName(u"Parts"_qs), QString());
}

TEST_F(DBConnection, DataFolderCopiesOfTablesWithOneNameInTwoFoldersAreKeptApart)
{
    const QString home = dir.file(u"home"_qs), sys = dir.file(u"sys"_qs);
    for (const char *folder : {"a", "b", "c", "home", "sys"})
        QDir().mkpath(dir.file(QString::fromLatin1(folder)));
    dir.write(u"a/KOMP.IDB"_qs, "[MenuLink]\nFILE=a-menu.dbf\n");
    dir.write(u"b/komp.idb"_qs, "[MenuLink]\nFILE=b-menu.dbf\n");
    TwexDBConnection a(nullptr, dir.file(u"a/KOMP.DBF"_qs)), b(nullptr, dir.file(u"b/KOMP.DBF"_qs)),
        c(nullptr, dir.file(u"c/KOMP.DBF"_qs));

    // the first table asked for keeps the bare name
    const QString forA = a.GetIDBFileName(sys, home, u"KOMP.DBF"_qs);
    EXPECT_EQ(forA, home + u"/KOMP.IDB"_qs);
    EXPECT_EQ(testsupport::readAll(forA), QByteArray("[MenuLink]\nFILE=a-menu.dbf\n"));
    // another table of that name gets its own copy, made from its own file
    const QString forB = b.GetIDBFileName(sys, home, u"KOMP.DBF"_qs);
    EXPECT_NE(QFileInfo(forB).fileName().toUpper(), u"KOMP.IDB"_qs);
    EXPECT_EQ(QFileInfo(forB).absolutePath(), QFileInfo(home).absoluteFilePath());
    EXPECT_EQ(testsupport::readAll(forB), QByteArray("[MenuLink]\nFILE=b-menu.dbf\n"));
    // a third without a file of its own gets a name of its own and no other table's set-up
    const QString forC = c.GetIDBFileName(sys, home, u"KOMP.DBF"_qs);
    EXPECT_NE(forC, forA);
    EXPECT_NE(forC, forB);
    EXPECT_FALSE(QFile::exists(forC));
    // the names hold on later calls, in any case of the table's name, and changes stay apart
    EXPECT_EQ(a.GetIDBFileName(sys, home, u"komp.dbf"_qs), forA);
    EXPECT_EQ(b.GetIDBFileName(sys, home, u"KOMP.DBF"_qs), forB);
    EXPECT_EQ(c.GetIDBFileName(sys, home, u"KOMP.DBF"_qs), forC);
    dir.write(u"home/"_qs + QFileInfo(forB).fileName(), "changed by b");
    EXPECT_EQ(testsupport::readAll(a.GetIDBFileName(sys, home, u"KOMP.DBF"_qs)),
              QByteArray("[MenuLink]\nFILE=a-menu.dbf\n"));
    EXPECT_EQ(testsupport::readAll(b.GetIDBFileName(sys, home, u"KOMP.DBF"_qs)), QByteArray("changed by b"));
    // without a data folder in use each table has its file beside it, as before
    EXPECT_EQ(b.GetIDBFileName(sys, QString(), u"KOMP.DBF"_qs), dir.file(u"b/komp.idb"_qs));
    // Access databases of one name in two folders likewise
    const QString mdbA = makeAccessDb(dir, u"a/catalog.mdb"_qs), mdbB = makeAccessDb(dir, u"b/catalog.mdb"_qs);
    TwexDBConnection ma(nullptr, mdbA), mb(nullptr, mdbB);
    EXPECT_NE(ma.GetIDBFileName(sys, home, u"Parts"_qs), mb.GetIDBFileName(sys, home, u"Parts"_qs));
}

TEST_F(DBConnection, CompactInPlaceThroughAFreeTemporaryFile)
{
    const QString file = makeAccessDb(dir, u"parts.mdb"_qs);
    const QString temp0 = dir.write(u"temp0.mdb"_qs, "someone else's file");
    wex::gui::ScriptedAnswers answers;
    EXPECT_TRUE(CompactAccessDatabase(file, QString(), 5));
    EXPECT_EQ(answers.asked().size(), 0);
    EXPECT_EQ(testsupport::readAll(temp0), QByteArray("someone else's file"));
    EXPECT_FALSE(QFile::exists(dir.file(u"temp1.mdb"_qs))); // moved over the original
    TwexDBConnection c(nullptr, file);
    c.Open();
    EXPECT_EQ(countRows(c, u"Parts list"_qs), 3);
    c.Close();

    const QString accdb = makeAccessDb(dir, u"parts.accdb"_qs);
    EXPECT_TRUE(CompactAccess2007Database(accdb, QString()));
    EXPECT_FALSE(QFile::exists(dir.file(u"temp0.accdb"_qs)));
    TwexDBConnection a(nullptr, accdb);
    a.Open();
    EXPECT_EQ(countRows(a, u"Parts list"_qs), 3);

    // into a destination
    const QString dest = dir.file(u"copy.mdb"_qs);
    EXPECT_TRUE(CompactAccessDatabase(file, dest, 0));
    TwexDBConnection d(nullptr, dest);
    d.Open();
    EXPECT_EQ(countRows(d, u"Parts list"_qs), 3);
}

TEST_F(DBConnection, CompactErrorsLeaveTheOriginal)
{
    const QString file = makeAccessDb(dir, u"parts.mdb"_qs);
    const QByteArray before = testsupport::readAll(file);
    // the two errors raised to the caller
    try {
        CompactAccessDatabase(dir.file(u"none.mdb"_qs), QString(), 0);
        FAIL();
    } catch (const db::EDatabaseError &e) {
        EXPECT_EQ(e.Message(), u"ERROR: \"%1\" doesn't exists"_qs.arg(dir.file(u"none.mdb"_qs)));
    }
    const QString dest = dir.write(u"dest.mdb"_qs, "keep");
    try {
        CompactAccessDatabase(file, dest, 0);
        FAIL();
    } catch (const db::EDatabaseError &e) {
        EXPECT_EQ(e.Message(), u"ERROR: Destination file \"%1\" exist"_qs.arg(dest));
    }
    EXPECT_EQ(testsupport::readAll(dest), QByteArray("keep"));

    // every temporary name taken: none is overwritten, the result is False
    for (int i = 0; i <= 100; ++i)
        dir.write(u"temp%1.mdb"_qs.arg(i), "t");
    {
        wex::gui::ScriptedAnswers answers;
        EXPECT_FALSE(CompactAccessDatabase(file, QString(), 0));
        EXPECT_EQ(answers.asked().size(), 1);
    }
    EXPECT_EQ(testsupport::readAll(dir.file(u"temp100.mdb"_qs)), QByteArray("t"));
    EXPECT_EQ(testsupport::readAll(file), before);
    for (int i = 0; i <= 100; ++i)
        QFile::remove(dir.file(u"temp%1.mdb"_qs.arg(i)));

    // a damaged file: message, False, original as it was, no temporary file left
    const QString bad = dir.write(u"bad.mdb"_qs, QByteArray(4096, 'x'));
    {
        wex::gui::ScriptedAnswers answers;
        EXPECT_FALSE(CompactAccessDatabase(bad, QString(), 0));
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_FALSE(answers.last().text.isEmpty());
    }
    EXPECT_EQ(testsupport::readAll(bad), QByteArray(4096, 'x'));
    EXPECT_FALSE(QFile::exists(dir.file(u"temp0.mdb"_qs)));

    // a real Jet file is read only here: not compacted, not touched
    WEX_REQUIRE_FIXTURES();
    const QString jet = copyFixture(dir, u"access/DateTestDatabase.mdb"_qs);
    const QByteArray jetBytes = testsupport::readAll(jet);
    {
        wex::gui::ScriptedAnswers answers;
        EXPECT_FALSE(CompactAccessDatabase(jet, QString(), 0));
        EXPECT_EQ(answers.asked().size(), 1);
    }
    EXPECT_EQ(testsupport::readAll(jet), jetBytes);
    EXPECT_FALSE(QFile::exists(dir.file(u"temp0.mdb"_qs)));
}

namespace
{

// A provider over a database of the embedded engine whose own column listing fails the first
// `failures` times with a provider error other than "not supported".
class FlakyColumnsSession : public ado::Session
{
public:
    FlakyColumnsSession(std::unique_ptr<ado::SqliteSession> inner, int *failures)
        : inner_(std::move(inner)), failures_(failures)
    {
    }
    std::unique_ptr<ado::Statement> prepare(const QString &sql) override { return inner_->prepare(sql); }
    int beginTransaction() override { return inner_->beginTransaction(); }
    void commit() override { inner_->commit(); }
    void rollback() override { inner_->rollback(); }
    int transactionLevel() const override { return inner_->transactionLevel(); }
    QList<ado::TableInfo> tables() override { return inner_->tables(); }
    QList<ado::ColumnInfo> columns(const QString &table) override
    {
        if (*failures_ > 0) {
            --*failures_;
            throw EOleException(u"Columns rowset is not available (%1)"_qs.arg(*failures_), ado::E_FAIL_,
                                u"Flaky"_qs, -7);
        }
        return inner_->columns(table);
    }
    QList<ado::IndexInfo> indexes(const QString &table) override { return inner_->indexes(table); }
    bool isReadOnly() const override { return inner_->isReadOnly(); }
    QString dbmsName() const override { return inner_->dbmsName(); }
    QString dbmsVersion() const override { return inner_->dbmsVersion(); }
    QString quoteName(const QString &name) const override { return inner_->quoteName(name); }

private:
    std::unique_ptr<ado::SqliteSession> inner_;
    int *failures_;
};

} // namespace

// A provider error other than "operation not supported" from the provider's own field listing
// falls back to the catalog; only when that fails too are both messages shown.
TEST(ConnectionServices, GetFieldNamesFallsBackToTheCatalog)
{
    TempDir dir;
    const QString file = dir.file(u"flaky.mdb"_qs);
    {
        TwexDBConnection make(nullptr, QString(), ctAccess);
        make.CreateAccessDatabase(file, 5);
        make.Open();
        make.GETADOConnection()->Execute(u"CREATE TABLE parts (Code TEXT(5), Name TEXT(20))"_qs);
    }
    int failures = 0;
    ado::ProviderRegistry::registerProvider(u"WexFlaky"_qs, [&failures](const ado::SessionRequest &r) {
        const QString path = ado::ConnectionString::parse(r.connectionString).value(u"Data Source"_qs);
        return std::make_unique<FlakyColumnsSession>(ado::SqliteSession::openFile(path, {}), &failures);
    });
    TwexDBConnection c(nullptr, u"Provider=WexFlaky;Data Source="_qs + file, ctADOConnectString);
    c.Open();
    wex::gui::ScriptedAnswers shown;
    QStringList fields;

    failures = 1; // the listing fails, the catalog answers
    EXPECT_EQ(c.GetFieldNames(u"parts"_qs, fields), 2);
    EXPECT_EQ(fields, (QStringList{u"Code"_qs, u"Name"_qs}));
    EXPECT_TRUE(shown.asked().isEmpty());

    failures = 2; // both fail: one message with both texts
    EXPECT_EQ(c.GetFieldNames(u"parts"_qs, fields), 0);
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text,
              u"Columns rowset is not available (1)\r\rColumns rowset is not available (0)"_qs);
    ado::ProviderRegistry::registerProvider(u"WexFlaky"_qs, {});
}
