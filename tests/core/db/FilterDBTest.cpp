// The SQL filter: the operator list, the conditions it builds with bound values, filtering
// Access-type, dBase and ODBC tables (wildcards typed by the user match literally, lists are
// split into values, quotes cannot end a value early) and the duplicate search.
#include "core/db/filterdb.h"
#include "WrapFixtures.h"
#include "core/db/Dbutils.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "platform/gui/ScreenCursor.h"

#include <gtest/gtest.h>

using testsupport::TempDir;
using namespace wraptest;

namespace
{

TSQLFunction fn(const TFilterDB &f, int index)
{
    return *f.Functions[index];
}

// CODE values of the filter's result, in order.
QStringList codes(TFilterDB &f)
{
    QStringList out;
    for (f.First(); !f.Eof(); f.Next())
        out << f.Dataset()->FieldByName(u"CODE"_qs)->AsString();
    out.sort();
    return out;
}

// The same rows on each kind of database.
const QList<DbfRow> kRows{{u"A"_qs, u"50%"_qs, 1}, {u"B"_qs, u"500"_qs, 2},    {u"C"_qs, u"a_b"_qs, 3},
                          {u"D"_qs, u"axb"_qs, 4}, {u"E"_qs, u"O'Hara"_qs, 5}, {u"F"_qs, u"ohara"_qs, 6},
                          {u"G"_qs, u""_qs, 7},    {u"H"_qs, u"Ab"_qs, 8},     {u"I"_qs, u"ab"_qs, 9}};

QString makeAccessRows(const TempDir &dir)
{
    QStringList sql{u"CREATE TABLE [Parts list] (CODE TEXT(10), NAME TEXT(20), QTY LONG)"_qs};
    for (const DbfRow &r : kRows)
        sql << u"INSERT INTO [Parts list] VALUES ('%1', %2, %3)"_qs
                   .arg(r.code, r.name.isEmpty()
                                    ? u"NULL"_qs
                                    : u"'"_qs + QString(r.name).replace(u"'"_qs, u"''"_qs) + u"'"_qs)
                   .arg(r.qty);
    return makeAccessDb(dir, u"f.mdb"_qs, sql);
}

} // namespace

TEST(FilterDB, OperatorList)
{
    TFilterDB f(nullptr, nullptr);
    QStringList names;
    f.GetFunctionNames(names);
    const QList<int> texts{361, 362, 357, 358, 347, 348, 349, 350, 351, 352, 353,
                           354, 355, 356, 359, 360, 363, 364, 365, 366, 367};
    ASSERT_EQ(names.size(), 21);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(names[i], LangText(quint16(texts[i]))) << i;
    EXPECT_EQ(f.GetFunctionIndex(fidBeginWith), 2);
    EXPECT_EQ(f.GetFunctionIndex(fidEqual), 4);
    EXPECT_EQ(f.GetFunctionIndex(fidIsNull), 18);
    EXPECT_EQ(f.GetFunctionIndex(fidDobbeltRecords), 20);
    EXPECT_EQ(f.FunctionByID(fidEqual), f.Functions[4]);
    EXPECT_EQ(f.GetFunctionValuesCount(12), 2);
    EXPECT_EQ(f.GetFunctionValuesCount(18), 0);
    EXPECT_EQ(f.GetFunctionValuesCount(99), -1);

    f.CreateSimpleFunctions();
    names.clear();
    f.GetFunctionNames(names);
    ASSERT_EQ(names.size(), 16);
    EXPECT_EQ(names[10], LangText(359));
    EXPECT_EQ(f.GetFunctionIndex(fidDobbeltRecords), -1);
    EXPECT_EQ(f.FunctionByID(fidDobbeltRecords), nullptr);
}

TEST(FilterDB, ConditionsBindTheValues)
{
    TFilterDB f(nullptr, nullptr);
    struct Case {
        int op;
        QString v1, v2;
        bool ignoreCase;
        QString where;
        QStringList values;
    };
    const QList<Case> cases{
        {0, u"ab"_qs, {}, false, u"WHERE [F] LIKE :F1 ESCAPE '\\' "_qs, {u"%ab%"_qs}},
        {0, u"ab"_qs, {}, true, u"WHERE UPPER([F]) LIKE :F1 ESCAPE '\\' "_qs, {u"%AB%"_qs}},
        {0, u"5%_\\"_qs, {}, false, u"WHERE [F] LIKE :F1 ESCAPE '\\' "_qs, {u"%5\\%\\_\\\\%"_qs}},
        {2, u"a_"_qs, {}, false, u"WHERE [F] LIKE :F1 ESCAPE '\\' "_qs, {u"a\\_%"_qs}},
        {14, u"x"_qs, {}, false, u"WHERE [F] LIKE :F1 ESCAPE '\\' "_qs, {u"%x"_qs}},
        {16, u"a%b_"_qs, {}, false, u"WHERE [F] LIKE :F1 "_qs, {u"a%b_"_qs}}, // the user's own pattern
        {4, u"123"_qs, {}, true, u"WHERE [F] = :F1 "_qs, {u"123"_qs}},        // all digits: as it is
        {4, u"O'Hara"_qs, {}, false, u"WHERE [F] = :F1 "_qs, {u"O'Hara"_qs}},
        {12, u"10"_qs, u"abc"_qs, true, u"WHERE UPPER([F]) BETWEEN :F1 AND :F2 "_qs, {u"10"_qs, u"ABC"_qs}},
        {13, u"1"_qs, u"2"_qs, true, u"WHERE [F] NOT BETWEEN :F1 AND :F2 "_qs, {u"1"_qs, u"2"_qs}},
        {10,
         u"'a', 'O''Hara' ,7"_qs,
         {},
         false,
         u"WHERE [F] IN (:F1, :F2, :F3) "_qs,
         {u"a"_qs, u"O'Hara"_qs, u"7"_qs}},
        // the typed list holds a comma, so it is not all digits
        {11, u"1,2"_qs, {}, true, u"WHERE UPPER([F]) NOT IN (:F1, :F2) "_qs, {u"1"_qs, u"2"_qs}},
        {11, u"1,2"_qs, {}, false, u"WHERE [F] NOT IN (:F1, :F2) "_qs, {u"1"_qs, u"2"_qs}},
        {18, {}, {}, true, u"WHERE [F] IS NULL "_qs, {}},
        {19, {}, {}, false, u"WHERE [F] IS NOT NULL "_qs, {}},
    };
    for (const Case &c : cases) {
        TFilterParams params;
        EXPECT_EQ(fn(f, c.op).SQLWhereString(u"[F]"_qs, c.v1, c.v2, c.ignoreCase, params), c.where) << c.op;
        QStringList values;
        for (const auto &p : params)
            values << p.second;
        EXPECT_EQ(values, c.values) << c.op;
    }
    // further conditions continue the numbering
    TFilterParams params;
    fn(f, 4).SQLWhereString(u"A"_qs, u"x"_qs, {}, false, params);
    EXPECT_EQ(fn(f, 5).SQLAndString(u"B"_qs, u"y"_qs, {}, false, params), u"AND B <> :F2 "_qs);
    EXPECT_EQ(fn(f, 6).SQLOrString(u"C"_qs, u"z"_qs, {}, false, params), u"OR C > :F3 "_qs);

    // Jet's own wildcard: its special characters stand in brackets
    TSQLFunction star = fn(f, 0);
    star.WildCard = u"*"_qs;
    params.clear();
    EXPECT_EQ(star.SQLWhereString(u"F"_qs, u"a*b?"_qs, {}, false, params), u"WHERE F LIKE :F1 "_qs);
    EXPECT_EQ(params[0].second, u"*a[*]b[?]*"_qs);
    params.clear();
    star.SQLWhereString(u"F"_qs, u"ab"_qs, {}, false, params);
    EXPECT_EQ(params[0].second, u"*ab*"_qs);

    EXPECT_TRUE(TSQLFunction::isAlfaValue(u"12a"_qs));
    EXPECT_FALSE(TSQLFunction::isAlfaValue(u"123"_qs));
    EXPECT_FALSE(TSQLFunction::isAlfaValue(QString()));
}

TEST(FilterDB, ListsThatCannotBeRead)
{
    for (const QString &bad : {u""_qs, u"  "_qs, u"'a"_qs, u"'a') OR (1=1"_qs, u"1,,2"_qs, u"'a' 'b'"_qs}) {
        EXPECT_THROW(TSQLFunction::SplitValueList(bad), db::EDatabaseError) << bad.toStdString();
    }
    EXPECT_EQ(TSQLFunction::SplitValueList(u"'a,b', c d ,''"_qs),
              (QStringList{u"a,b"_qs, u"c d"_qs, QString()}));
}

TEST(FilterDB, FilteringEachKindOfDatabase)
{
    TempDir dir;
    const QString dbf = makeDbf(dir, u"parts.dbf"_qs, kRows);
    const QString mdb = makeAccessRows(dir);
    for (const QString &file : {dbf, mdb}) {
        SCOPED_TRACE(file.toStdString());
        auto c = openConnection(file);
        TFilterDB f(nullptr, c.get());
        f.TableName = c->isADO() ? u"Parts list"_qs : u"parts.dbf"_qs;
        auto apply = [&](int op, const QString &v1, const QString &v2 = QString(), bool ic = false) {
            f.ApplyFilter(f.Functions[op], u"NAME"_qs, v1, v2, ic);
            return codes(f);
        };
        EXPECT_EQ(apply(0, u"50%"_qs), QStringList{u"A"_qs}); // "%" typed matches itself
        EXPECT_EQ(apply(2, u"a_"_qs), QStringList{u"C"_qs});  // so does "_"
        EXPECT_EQ(apply(14, u"%"_qs), QStringList{u"A"_qs});
        EXPECT_EQ(apply(1, u"0"_qs), (QStringList{u"C"_qs, u"D"_qs, u"E"_qs, u"F"_qs, u"H"_qs, u"I"_qs}));
        EXPECT_EQ(apply(16, u"a_b"_qs), (QStringList{u"C"_qs, u"D"_qs})); // a pattern is a pattern
        EXPECT_EQ(apply(4, u"O'Hara"_qs), QStringList{u"E"_qs});
        EXPECT_EQ(apply(4, u"o'hara"_qs, {}, true), QStringList{u"E"_qs});
        EXPECT_EQ(apply(10, u"'ab', 'O''Hara', 'none'"_qs), (QStringList{u"E"_qs, u"I"_qs}));
        EXPECT_EQ(apply(10, u"'AB'"_qs, {}, true), (QStringList{u"H"_qs, u"I"_qs}));
        EXPECT_EQ(apply(11, u"'ab', '50%'"_qs).size(), 6); // NOT IN leaves out the Null too
        EXPECT_EQ(apply(12, u"a"_qs, u"b"_qs), (QStringList{u"C"_qs, u"D"_qs, u"I"_qs}));
        EXPECT_EQ(apply(18, {}), QStringList{u"G"_qs});
        EXPECT_EQ(apply(19, {}).size(), 8);
        // a value with SQL in it is only a value
        EXPECT_TRUE(apply(10, u"1); DELETE FROM parts"_qs).isEmpty());
        EXPECT_THROW(apply(10, u"'a') OR ('1'='1"_qs), db::EDatabaseError);
        EXPECT_EQ(wex::gui::currentCursorShape(), Qt::ArrowCursor); // given back after the failure
        EXPECT_EQ(apply(19, {}).size(), 8);

        // numbers compare as numbers
        f.ApplyFilter(f.Functions[7], u"QTY"_qs, u"8"_qs, {}, false);
        EXPECT_EQ(codes(f), (QStringList{u"H"_qs, u"I"_qs}));
        f.ApplyFilter(f.Functions[10], u"QTY"_qs, u"2, 3"_qs, {}, false);
        EXPECT_EQ(codes(f), (QStringList{u"B"_qs, u"C"_qs}));
        f.ApplyFilter(f.Functions[10], u"QTY"_qs, u"2, 3"_qs, {}, true);
        EXPECT_EQ(codes(f), (QStringList{u"B"_qs, u"C"_qs}));

        // live unless read-only
        f.ApplyFilter(f.Functions[4], u"CODE"_qs, u"B"_qs, {}, false);
        EXPECT_TRUE(f.CanModify());
        f.ReadOnly = true;
        f.ApplyFilter(f.Functions[4], u"CODE"_qs, u"B"_qs, {}, false);
        EXPECT_EQ(f.CanModify(), c->isADO()); // ADO results are live by nature
        EXPECT_EQ(f.CheckField, u"CODE"_qs);
    }
}

TEST(FilterDB, MultiFilter)
{
    TempDir dir;
    auto c = openConnection(makeAccessRows(dir));
    TFilterDB f(nullptr, c.get());
    f.TableName = u"Parts list"_qs;
    f.MultiFilter.push_back({f.Functions[2], u"NAME"_qs, u"a"_qs, {}, true, true});
    f.MultiFilter.push_back({f.Functions[0], u"NAME"_qs, QString(), {}, false, false}); // no value: skipped
    f.MultiFilter.push_back({f.Functions[9], u"QTY"_qs, u"4"_qs, {}, false, false});
    f.ApplyMultiFilter();
    EXPECT_EQ(codes(f), (QStringList{u"C"_qs, u"D"_qs}));
    EXPECT_TRUE(f.SQLText().endsWith(u"Order By [NAME]"_qs)) << f.SQLText().toStdString();
    f.ApplyMultiFilter(true);
    EXPECT_EQ(codes(f), (QStringList{u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs, u"H"_qs, u"I"_qs}));
}

TEST(FilterDB, DuplicatesBySql)
{
    TempDir dir;
    const QList<DbfRow> rows{{u"1"_qs, u"a"_qs, 1}, {u"2"_qs, u"b"_qs, 2}, {u"3"_qs, u"a"_qs, 3},
                             {u"4"_qs, u""_qs, 4},  {u"5"_qs, u"b"_qs, 5}, {u"6"_qs, u""_qs, 6},
                             {u"7"_qs, u"A"_qs, 7}, {u"8"_qs, u"c"_qs, 8}};
    QStringList sql{u"CREATE TABLE d (CODE TEXT(10), NAME TEXT(20), QTY LONG)"_qs};
    for (const DbfRow &r : rows)
        sql << u"INSERT INTO d VALUES ('%1', %2, %3)"_qs
                   .arg(r.code, r.name.isEmpty() ? u"NULL"_qs : u"'"_qs + r.name + u"'"_qs)
                   .arg(r.qty);
    const QString mdb = makeAccessDb(dir, u"d.mdb"_qs, sql);
    const QString dbf = makeDbf(dir, u"d.dbf"_qs, rows, false);
    for (const QString &file : {mdb, dbf}) {
        SCOPED_TRACE(file.toStdString());
        auto c = openConnection(file);
        TFilterDB f(nullptr, c.get());
        f.TableName = c->isADO() ? u"d"_qs : u"d.dbf"_qs;
        EXPECT_EQ(f.GetDobbeltRecordList(u"NAME"_qs, false, false), (QStringList{u"a"_qs, u"b"_qs}));
        EXPECT_FALSE(f.Active());
        EXPECT_EQ(f.GetDobbeltRecordList(u"NAME"_qs, false, true), (QStringList{u"A"_qs, u"B"_qs}));
        // the records of one duplicate value
        f.IgnoreCase = false;
        f.DobbeltRecordQuery(u"a"_qs);
        EXPECT_EQ(codes(f), (QStringList{u"1"_qs, u"3"_qs}));
        f.IgnoreCase = true;
        f.DobbeltRecordQuery(u"a"_qs);
        EXPECT_EQ(codes(f), (QStringList{u"1"_qs, u"3"_qs, u"7"_qs}));
        EXPECT_EQ(f.CheckValue, u"a"_qs);
    }
}

// The list of duplicated values is in the alphabet of the program's language: Danish has Æ, Ø
// and Å, in that order, after Z.
TEST(FilterDB, DuplicateListFollowsTheAlphabetOfTheLanguage)
{
    TempDir dir;
    QStringList sql{u"CREATE TABLE d (CODE TEXT(10), NAME TEXT(20))"_qs};
    int n = 0;
    for (const QString &v : {u"Ål"_qs, u"Zebra"_qs, u"Øl"_qs, u"Æble"_qs, u"abe"_qs})
        for (int twice = 0; twice < 2; ++twice)
            sql << u"INSERT INTO d VALUES ('%1', '%2')"_qs.arg(++n).arg(v);
    auto c = openConnection(makeAccessDb(dir, u"d.mdb"_qs, sql));
    TFilterDB f(nullptr, c.get());
    f.TableName = u"d"_qs;
    const QString before = GetLanguageCode();
    struct Case {
        QString code;
        bool ignoreCase;
        QStringList expected;
    } cases[] = {
        {u"dk"_qs, false, {u"abe"_qs, u"Zebra"_qs, u"Æble"_qs, u"Øl"_qs, u"Ål"_qs}},
        {u"dk"_qs, true, {u"ABE"_qs, u"ZEBRA"_qs, u"ÆBLE"_qs, u"ØL"_qs, u"ÅL"_qs}},
    };
    for (const Case &k : cases) {
        SetLanguageFiles(k.code);
        EXPECT_EQ(f.GetDobbeltRecordList(u"NAME"_qs, false, k.ignoreCase), k.expected)
            << k.code.toStdString() << k.ignoreCase;
    }
    // English has no such letters: they go with the A and the O, before Z
    SetLanguageFiles(u"en"_qs);
    const QStringList english = f.GetDobbeltRecordList(u"NAME"_qs, false, false);
    EXPECT_EQ(english.size(), 5);
    EXPECT_EQ(english.value(0), u"abe"_qs);
    EXPECT_EQ(english.value(4), u"Zebra"_qs);
    SetLanguageFiles(before);
}

TEST(FilterDB, DuplicatesOfADBaseTableCountDeletedRecords)
{
    TempDir dir;
    const QString dbf = makeDbf(dir, u"x.dbf"_qs,
                                {{u"K1"_qs, u"a"_qs, 1},
                                 {u"K2"_qs, u"b"_qs, 2},
                                 {u"K1"_qs, u"c"_qs, 3},
                                 {u"K3"_qs, u"d"_qs, 4},
                                 {u"K2"_qs, u"e"_qs, 5}});
    auto c = openConnection(dbf);
    {
        TwexTable t(nullptr, c.get());
        t.SetTableName(u"x.dbf"_qs);
        t.Open();
        ASSERT_TRUE(t.Locate(u"NAME"_qs, db::Variant(u"e"_qs), 0));
        t.Dataset()->Delete(); // K2 stays twice only with deleted records
    }
    TFilterDB f(nullptr, c.get());
    f.TableName = u"x.dbf"_qs;
    EXPECT_EQ(f.GetDobbeltRecordList(u"CODE"_qs, false, false), QStringList{u"K1"_qs});
    // by the CODE index, and without one (NAME has none)
    EXPECT_EQ(f.GetDobbeltRecordList(u"CODE"_qs, true, false), (QStringList{u"K1"_qs, u"K2"_qs}));
    EXPECT_EQ(f.GetDobbeltRecordList(u"CODE"_qs, true, true), (QStringList{u"K1"_qs, u"K2"_qs}));
    EXPECT_TRUE(f.GetDobbeltRecordList(u"NAME"_qs, true, false).isEmpty());
}

TEST(FilterDB, RealParadoxTable)
{
    WEX_REQUIRE_FIXTURES();
    TempDir dir;
    auto c = openConnection(copyFixture(dir, u"paradox/CUSTOMER.DB"_qs));
    copyFixture(dir, u"paradox/CUSTOMER.MB"_qs);
    copyFixture(dir, u"paradox/CUSTOMER.PX"_qs);
    TwexTable t(nullptr, c.get());
    t.SetTableName(c->DefaultTable());
    t.Open();
    QString field;
    for (int i = 0; i < t.FieldCount() && field.isEmpty(); ++i)
        if (t.Fields()->Fields(i)->DataType() == db::ftString && !t.Fields()->Fields(i)->IsNull())
            field = t.Fields()->Fields(i)->FieldName();
    ASSERT_FALSE(field.isEmpty());
    const QString value = t.Dataset()->FieldByName(field)->AsString();
    int expected = 0, startsWith = 0, nulls = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        nulls += t.Dataset()->FieldByName(field)->IsNull();
        const QString v = t.Dataset()->FieldByName(field)->AsString();
        expected += v == value;
        startsWith += v.startsWith(value.left(2));
    }
    TFilterDB f(nullptr, c.get());
    f.TableName = c->DefaultTable();
    f.ApplyFilter(f.FunctionByID(fidEqual), field, value, {}, false);
    EXPECT_EQ(f.RecordCount(), expected);
    EXPECT_EQ(f.Dataset()->FieldByName(field)->AsString(), value);
    f.ApplyFilter(f.FunctionByID(fidBeginWith), field, value.left(2), {}, false);
    EXPECT_EQ(f.RecordCount(), startsWith);
    EXPECT_TRUE(f.CanModify()); // a live result on the table
    f.ApplyFilter(f.FunctionByID(fidIsNull), field, {}, {}, false);
    EXPECT_EQ(f.RecordCount(), nulls);
}

// A field whose name is not a plain identifier ("Cust No") on local tables: the filter and the
// duplicate search quote it the way their SQL takes it; plain names stay bare.
TEST(FilterDB, FieldNamesWithSpacesOnLocalTables)
{
    TempDir dir;
    useOwnAliasFile();
    {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"CUST.DB"_qs);
        t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
        t.FieldDefs().Add(u"Cust No"_qs, db::ftString, 10);
        t.CreateTable();
        t.Open();
        const QList<QPair<QString, QString>> rows{
            {u"A"_qs, u"100"_qs}, {u"B"_qs, u"200"_qs}, {u"C"_qs, u"100"_qs}, {u"D"_qs, u"300"_qs}};
        for (const auto &r : rows) {
            t.Append();
            t.FieldByName(u"CODE"_qs)->SetAsString(r.first);
            t.FieldByName(u"Cust No"_qs)->SetAsString(r.second);
            t.Post();
        }
        t.Close();
    }
    auto c = openConnection(dir.file(u"CUST.DB"_qs));
    EXPECT_EQ(c->QuoteFieldName(u"CODE"_qs), u"CODE"_qs);
    TFilterDB f(nullptr, c.get());
    f.TableName = u"CUST.DB"_qs;
    f.ApplyFilter(f.FunctionByID(fidEqual), u"Cust No"_qs, u"100"_qs, {}, false);
    EXPECT_EQ(codes(f), (QStringList{u"A"_qs, u"C"_qs}));
    f.ApplyFilter(f.FunctionByID(fidBeginWith), u"Cust No"_qs, u"3"_qs, {}, false);
    EXPECT_EQ(codes(f), QStringList{u"D"_qs});
    f.Close();
    EXPECT_EQ(f.GetDobbeltRecordList(u"Cust No"_qs, false, false), QStringList{u"100"_qs});
    f.DobbeltRecordQuery(u"100"_qs);
    EXPECT_EQ(codes(f), (QStringList{u"A"_qs, u"C"_qs}));
}
