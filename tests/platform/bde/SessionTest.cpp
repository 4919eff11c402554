// TSession aliases and TDatabase parameters.
#include "platform/bde/Session.h"
#include "platform/bde/Database.h"
#include "platform/bde/Table.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace bde;
using namespace db;
using testsupport::TempDir;

namespace
{

// A session with its own alias file for one test.
struct SessionFixture : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        Session().SetAliasFile(dir.file(QStringLiteral("aliases.ini")));
        Session().SetConfigMode(cmAll);
    }
    void TearDown() override
    {
        Session().SetConfigMode(cmAll);
        QStringList names;
        Session().GetAliasNames(names);
        for (const QString &n : names)
            Session().DeleteAlias(n);
        Session().SetAliasFile(QString());
    }
};

void makeTable(const QString &folder, const QString &name)
{
    TTable t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    t.FieldDefs().Add(QStringLiteral("CODE"), ftString, 8);
    t.CreateTable();
}

} // namespace

TEST_F(SessionFixture, PersistentAndSessionAliases)
{
    Session().AddStandardAlias(QStringLiteral("Parts"), dir.path(), QStringLiteral("DBASE"));
    Session().SetConfigMode(cfmSession);
    Session().AddStandardAlias(QStringLiteral("WeXAlias0"), dir.path(), QStringLiteral("DBASE"));
    Session().SetConfigMode(cmAll);
    QStringList names;
    Session().GetAliasNames(names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Parts"), QStringLiteral("WeXAlias0")}));
    Session().SetConfigMode(cfmPersistent);
    Session().GetAliasNames(names);
    EXPECT_EQ(names, QStringList{QStringLiteral("Parts")});
    Session().SetConfigMode(cmAll);

    EXPECT_EQ(Session().GetAliasDriverName(QStringLiteral("parts")), QStringLiteral("STANDARD"));
    QStringList params;
    Session().GetAliasParams(QStringLiteral("Parts"), params);
    EXPECT_TRUE(params.contains(QStringLiteral("PATH=") + dir.path()));
    EXPECT_TRUE(params.contains(QStringLiteral("DEFAULT DRIVER=DBASE")));
    EXPECT_THROW(Session().AddStandardAlias(QStringLiteral("PARTS"), dir.path(), QString()), EDatabaseError);

    // Saved and read back: only the persistent alias.
    Session().SaveConfigFile();
    Session().LoadConfigFile();
    EXPECT_TRUE(Session().IsAlias(QStringLiteral("Parts")));
    const QByteArray text = testsupport::readAll(dir.file(QStringLiteral("aliases.ini")));
    EXPECT_TRUE(text.contains("[Parts]"));
    EXPECT_FALSE(text.contains("WeXAlias0"));

    Session().ModifyAlias(QStringLiteral("Parts"), {QStringLiteral("OPEN MODE=READ ONLY")});
    Session().GetAliasParams(QStringLiteral("Parts"), params);
    EXPECT_TRUE(params.contains(QStringLiteral("OPEN MODE=READ ONLY")));
    Session().DeleteAlias(QStringLiteral("Parts"));
    EXPECT_FALSE(Session().IsAlias(QStringLiteral("Parts")));
    EXPECT_THROW(Session().GetAliasDriverName(QStringLiteral("Parts")), EDatabaseError);
}

TEST_F(SessionFixture, AliasFileFromTheEnvironment)
{
    Session().SetAliasFile(QString());
    qputenv("WEX_BDE_ALIAS_FILE", dir.file(QStringLiteral("env.ini")).toLocal8Bit());
    EXPECT_EQ(Session().AliasFile(), dir.file(QStringLiteral("env.ini")));
    qunsetenv("WEX_BDE_ALIAS_FILE");
    EXPECT_TRUE(Session().AliasFile().endsWith(QStringLiteral("bde-aliases.ini")));
    Session().SetAliasFile(dir.file(QStringLiteral("aliases.ini")));
}

TEST_F(SessionFixture, TablesThroughAliasesAndDatabases)
{
    TempDir data;
    makeTable(data.path(), QStringLiteral("ONE.DBF"));
    makeTable(data.path(), QStringLiteral("two.dbf"));
    QFile::copy(data.file(QStringLiteral("ONE.DBF")), data.file(QStringLiteral("notes.txt")));
    Session().AddStandardAlias(QStringLiteral("Data"), data.path(), QStringLiteral("DBASE"));

    QStringList tables;
    Session().GetTableNames(QStringLiteral("Data"), QStringLiteral("*.dbf"), true, false, tables);
    EXPECT_EQ(tables, (QStringList{QStringLiteral("ONE.DBF"), QStringLiteral("two.dbf")}));
    Session().GetTableNames(QStringLiteral("Data"), QString(), false, false, tables);
    EXPECT_EQ(tables, (QStringList{QStringLiteral("ONE"), QStringLiteral("two")}));

    TDatabase db;
    db.SetDatabaseName(QStringLiteral("WeXDB0"));
    db.SetAliasName(QStringLiteral("Data"));
    db.Open();
    EXPECT_TRUE(db.Connected());
    EXPECT_FALSE(db.IsSQLBased());
    EXPECT_EQ(db.DriverName(), QStringLiteral("STANDARD"));
    EXPECT_EQ(db.Directory(), data.path());
    QStringList dbs;
    Session().GetDatabaseNames(dbs);
    EXPECT_TRUE(dbs.contains(QStringLiteral("WeXDB0")));
    EXPECT_TRUE(dbs.contains(QStringLiteral("Data")));

    // A table named without extension takes the alias's default driver.
    TTable t;
    t.SetDatabaseName(QStringLiteral("WeXDB0"));
    t.SetTableName(QStringLiteral("two"));
    t.Open();
    EXPECT_TRUE(t.CanModify());
    t.Close();

    // "OPEN MODE" READ ONLY opens tables read-only.
    db.Close();
    db.Params() << QStringLiteral("OPEN MODE=READ ONLY");
    db.Open();
    t.Open();
    EXPECT_FALSE(t.CanModify());
    t.Close();

    // A database on the DBASE driver with its folder as a parameter.
    TDatabase direct;
    direct.SetDatabaseName(QStringLiteral("Direct"));
    direct.SetDriverName(QStringLiteral("DBASE"));
    direct.Params() << QStringLiteral("PATH=") + data.path();
    direct.Open();
    TTable viaDriver;
    viaDriver.SetDatabaseName(QStringLiteral("Direct"));
    viaDriver.SetTableName(QStringLiteral("ONE"));
    EXPECT_EQ(viaDriver.ResolvedTableType(), ttDBase);
    viaDriver.Open();
    EXPECT_EQ(viaDriver.FieldCount(), 1);
    viaDriver.Close();

    TDatabase dup;
    EXPECT_THROW(dup.SetDatabaseName(QStringLiteral("wexdb0")), EDatabaseError);
    TDatabase bad;
    bad.SetAliasName(QStringLiteral("NoSuchAlias"));
    EXPECT_THROW(bad.Open(), EDatabaseError);
}

TEST_F(SessionFixture, LocalTransactionRollsBackChangesAppendsAndDeletes)
{
    TempDir data;
    makeTable(data.path(), QStringLiteral("T.DBF"));
    TDatabase db;
    db.SetDatabaseName(QStringLiteral("TxDB"));
    db.Params() << QStringLiteral("PATH=") + data.path();
    TTable t;
    t.SetDatabaseName(QStringLiteral("TxDB"));
    t.SetTableName(QStringLiteral("T.DBF"));
    t.Open();
    for (const char *code : {"A", "B", "C"}) {
        t.Append();
        t.FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromLatin1(code));
        t.Post();
    }
    auto codes = [&] {
        QStringList out;
        t.First();
        while (!t.Eof()) {
            out << t.FieldByName(QStringLiteral("CODE"))->AsString();
            t.Next();
        }
        return out.join(QLatin1Char(','));
    };
    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("A2"));
    t.Post();
    t.Next();
    t.Delete();
    t.Append();
    t.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("D"));
    t.Post();
    EXPECT_EQ(codes(), QStringLiteral("A2,C,D"));
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(codes(), QStringLiteral("A,B,C"));

    db.StartTransaction();
    t.Last();
    t.Delete();
    db.Commit();
    EXPECT_EQ(codes(), QStringLiteral("A,B"));
    EXPECT_THROW(db.Rollback(), EDatabaseError);
}

TEST_F(SessionFixture, QuotedTableNamesOfAStandardAliasNameTheirFiles)
{
    TempDir data;
    makeTable(data.path(), QStringLiteral("stock.dbf"));
    makeTable(data.path(), QStringLiteral("parts list.dbf"));
    makeTable(data.path(), QStringLiteral("two.db"));
    Session().AddStandardAlias(QStringLiteral("Stock"), data.path(), QStringLiteral("DBASE"));
    TDatabase db;
    db.SetDatabaseName(QStringLiteral("WeXDB7"));
    db.SetAliasName(QStringLiteral("Stock"));
    db.Open();
    const struct {
        QString name, file;
        TTableType type;
    } cases[] = {
        {QStringLiteral("\"stock.dbf\""), QStringLiteral("stock.dbf"), ttDBase},
        {QStringLiteral("[stock.dbf]"), QStringLiteral("stock.dbf"), ttDBase},
        {QStringLiteral("\"parts list.dbf\""), QStringLiteral("parts list.dbf"), ttDBase},
        {QStringLiteral("\"two.db\""), QStringLiteral("two.db"), ttParadox},
        {QStringLiteral("\"stock\""), QStringLiteral("stock.dbf"), ttDBase}, // the alias's default driver
    };
    for (const auto &c : cases) {
        TTable t;
        t.SetDatabaseName(QStringLiteral("WeXDB7"));
        t.SetTableName(c.name);
        EXPECT_EQ(t.ResolvedTableType(), c.type) << c.name.toStdString();
        EXPECT_EQ(t.FullFileName(), data.file(c.file)) << c.name.toStdString();
        EXPECT_NO_THROW(t.Open()) << c.name.toStdString();
        EXPECT_EQ(t.FieldCount(), 1) << c.name.toStdString();
        // the name stays as it was given: the caller unquotes it
        EXPECT_EQ(t.TableName(), c.name);
    }
}
