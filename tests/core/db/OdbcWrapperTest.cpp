// The wrappers over ODBC: filtering, querying and copying on the SQLite ODBC driver, and the
// one retry of an open after a lost SQL Server connection (PostgreSQL behind "SQLOLEDB").
#include "WrapFixtures.h"
#include "core/db/filterdb.h"
#include "core/db/wexBatchMove.h"
#include "core/db/wexTable.h"
#include "platform/ado/ADODataSet.h"
#include "platform/gui/MessageAnswerer.h"
#include "support/OdbcServers.h"

#include <gtest/gtest.h>

using testsupport::TempDir;
using namespace wraptest;

namespace
{

QStringList column(TwexDataset &ds, const QString &field)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.Dataset()->FieldByName(field)->AsString();
    out.sort();
    return out;
}

// Copies the rows of table `from` into table `to` with the batch move; its INSERT statement.
QString copyRows(TwexDBConnection &c, const QString &from, const QString &to)
{
    TwexTable src(nullptr, &c), dst(nullptr, &c);
    src.SetTableName(from);
    dst.SetTableName(to);
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&dst);
    EXPECT_TRUE(move.Execute()) << move.LastError().toStdString();
    return move.InsertSQL();
}

} // namespace

TEST(OdbcWrappers, FilterQueryAndCopyOnSqlite)
{
    if (!testsupport::odbcEnvironment().haveSqlite)
        GTEST_SKIP() << "SQLite ODBC driver not installed";
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    TwexDBConnection c(nullptr, testsupport::sqliteOdbcString(dir.file(u"o.db"_qs)), ctADOConnectString);
    c.Open();
    c.GETADOConnection()->Execute(u"CREATE TABLE parts (code VARCHAR(10), name VARCHAR(20), qty INTEGER)"_qs);
    c.GETADOConnection()->Execute(u"CREATE TABLE copy (code VARCHAR(10), name VARCHAR(20))"_qs);
    TwexQuery ins(nullptr, &c);
    ins.SQLAdd(u"INSERT INTO parts (code, name, qty) VALUES (:code, :name, :qty)"_qs);
    const QList<QStringList> rows{{u"A"_qs, u"50%"_qs, u"1"_qs},
                                  {u"B"_qs, u"500"_qs, u"2"_qs},
                                  {u"C"_qs, u"O'Hara"_qs, u"3"_qs},
                                  {u"D"_qs, u"a_b"_qs, u"4"_qs},
                                  {u"E"_qs, u"axb"_qs, u"5"_qs}};
    for (const QStringList &r : rows) {
        ins.SetParamByName(u"code"_qs, db::Variant(r[0]));
        ins.SetParamByName(u"name"_qs, db::Variant(r[1]));
        ins.SetParamByName(u"qty"_qs, db::Variant(r[2].toInt()));
        EXPECT_EQ(ins.ExecSQL(), 1);
    }

    TFilterDB f(nullptr, &c);
    f.TableName = u"parts"_qs;
    f.ApplyFilter(f.Functions[0], u"name"_qs, u"50%"_qs, {}, false);
    EXPECT_EQ(column(f, u"code"_qs), QStringList{u"A"_qs});
    f.ApplyFilter(f.Functions[2], u"name"_qs, u"a_"_qs, {}, false);
    EXPECT_EQ(column(f, u"code"_qs), QStringList{u"D"_qs});
    f.ApplyFilter(f.Functions[10], u"name"_qs, u"'O''Hara', '500'"_qs, {}, false);
    EXPECT_EQ(column(f, u"code"_qs), (QStringList{u"B"_qs, u"C"_qs}));
    f.ApplyFilter(f.Functions[12], u"qty"_qs, u"2"_qs, u"4"_qs, false);
    EXPECT_EQ(column(f, u"code"_qs), (QStringList{u"B"_qs, u"C"_qs, u"D"_qs}));
    EXPECT_EQ(f.GetDobbeltRecordList(u"qty"_qs, false, false), QStringList());

    EXPECT_EQ(copyRows(c, u"parts"_qs, u"copy"_qs), u"INSERT INTO copy (code, name)\nValues (:code, :name)"_qs);
    TwexTable dst(nullptr, &c);
    dst.SetTableName(u"copy"_qs);
    dst.Open();
    EXPECT_EQ(column(dst, u"name"_qs),
              (QStringList{u"50%"_qs, u"500"_qs, u"O'Hara"_qs, u"a_b"_qs, u"axb"_qs}));
    EXPECT_TRUE(shown.asked().isEmpty());
}

TEST(OdbcWrappers, OpenIsRetriedOnceAfterALostSqlServerConnection)
{
    testsupport::PgTestServer pg;
    if (const QString why = testsupport::startPostgres(pg); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TwexDBConnection c(nullptr, pg.adoString(QString()), ctADOConnectString);
    c.Open(u"postgres"_qs, u"x"_qs);
    ASSERT_TRUE(c.isSQLOLEDB());
    c.GETADOConnection()->Execute(u"CREATE TABLE t (n INTEGER)"_qs);
    c.GETADOConnection()->Execute(u"INSERT INTO t VALUES (7)"_qs);
    TwexQuery q(nullptr, &c);
    q.SQLAdd(u"SELECT n FROM t"_qs);
    pg.terminateBackendOf(c.GETADOConnection());
    q.Open(); // reconnected with the stored user name and password, then opened again
    EXPECT_TRUE(q.Active());
    EXPECT_EQ(q.Dataset()->Fields()[0]->AsInteger(), 7);

    // a refresh whose requery fails on the lost connection closes and opens with the retry
    c.GETADOConnection()->Execute(u"INSERT INTO t VALUES (8)"_qs);
    pg.terminateBackendOf(c.GETADOConnection());
    q.Refresh();
    EXPECT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();

    // a handler that leaves the connection down: the first error reaches the caller
    int calls = 0;
    c.SetOnLostConnection([&calls](TwexDBConnection *, bool &) { ++calls; });
    pg.terminateBackendOf(c.GETADOConnection());
    EXPECT_THROW(q.Open(), EOleException);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(q.Active());
}

// A data-link file for "SQLOLEDB" served by a server that takes no brackets (PostgreSQL): the
// names are quoted as its driver says, so the filter, the duplicate search, the batch move's
// INSERT and emptying a table all run.
TEST(OdbcWrappers, DataLinkFileOnSqlOleDbQuotesAsItsServer)
{
    testsupport::PgTestServer pg;
    if (const QString why = testsupport::startPostgres(pg); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    const QString udl = dir.file(u"server.udl"_qs);
    SaveUdlConnectionString(udl, pg.adoString());
    TwexDBConnection c(nullptr, udl, ctUnknown);
    ASSERT_EQ(c.ConnectionType(), ctUDL);
    c.Open(u"postgres"_qs, u"x"_qs);
    ASSERT_TRUE(c.isSQLOLEDB());
    c.GETADOConnection()->Execute(u"CREATE TABLE parts (code VARCHAR(10), \"Part no\" VARCHAR(20))"_qs);
    c.GETADOConnection()->Execute(u"CREATE TABLE copy (code VARCHAR(10), \"Part no\" VARCHAR(20))"_qs);
    c.GETADOConnection()->Execute(
        u"INSERT INTO parts VALUES ('A', 'x1'), ('B', 'x2'), ('C', 'x1'), ('D', NULL)"_qs);

    TFilterDB f(nullptr, &c);
    f.TableName = u"parts"_qs;
    f.ApplyFilter(f.FunctionByID(fidEqual), u"code"_qs, u"B"_qs, {}, false);
    EXPECT_EQ(column(f, u"code"_qs), QStringList{u"B"_qs});
    f.ApplyFilter(f.FunctionByID(fidEqual), u"Part no"_qs, u"x1"_qs, {}, false);
    EXPECT_EQ(column(f, u"code"_qs), (QStringList{u"A"_qs, u"C"_qs}));
    f.Close();
    EXPECT_EQ(f.GetDobbeltRecordList(u"Part no"_qs, false, false), QStringList{u"x1"_qs});

    copyRows(c, u"parts"_qs, u"copy"_qs);
    TwexTable dst(nullptr, &c);
    dst.SetTableName(u"copy"_qs);
    dst.Open();
    EXPECT_EQ(column(dst, u"Part no"_qs), (QStringList{u""_qs, u"x1"_qs, u"x1"_qs, u"x2"_qs}));
    dst.Close();

    dst.EmptyTable();
    dst.Open();
    EXPECT_TRUE(dst.ISEmpty());
    EXPECT_TRUE(shown.asked().isEmpty());
}
