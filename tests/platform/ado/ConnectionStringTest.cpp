#include "platform/ado/ConnectionString.h"

#include <gtest/gtest.h>

using namespace ado;

TEST(ConnectionString, ParsesKeysWithoutRegardToCaseAndQuotedValues)
{
    const auto cs = ConnectionString::parse(
        u"Provider=Microsoft.Jet.OLEDB.4.0; Data Source = \"C:/a;b.mdb\" ;"
        "Extended Properties='Excel 8.0;HDR=No';Jet OLEDB:Database Password=\"x\"\"y\""_qs);
    EXPECT_EQ(cs.value(u"PROVIDER"_qs), u"Microsoft.Jet.OLEDB.4.0"_qs);
    EXPECT_EQ(cs.value(u"data source"_qs), u"C:/a;b.mdb"_qs);
    EXPECT_EQ(cs.value(u"Extended Properties"_qs), u"Excel 8.0;HDR=No"_qs);
    EXPECT_EQ(cs.value(u"Jet OLEDB:Database Password"_qs), u"x\"y"_qs);
    EXPECT_FALSE(cs.contains(u"HDR"_qs));
}

TEST(ConnectionString, BuiltValuesCannotAddKeys)
{
    const QStringList hostile = {u"a.mdb;Provider=Evil"_qs, u"a\".mdb;X=1"_qs, u"it's \"both\";Y=2"_qs,
                                 u" spaced "_qs, u"k=v"_qs};
    for (const QString &v : hostile) {
        ConnectionString cs;
        cs.set(u"Provider"_qs, u"Microsoft.Jet.OLEDB.4.0"_qs);
        cs.set(u"Data Source"_qs, v);
        const auto back = ConnectionString::parse(cs.toString());
        EXPECT_EQ(back.items().size(), 2) << cs.toString().toStdString();
        EXPECT_EQ(back.value(u"Data Source"_qs), v);
        EXPECT_EQ(back.value(u"Provider"_qs), u"Microsoft.Jet.OLEDB.4.0"_qs);
    }
}

TEST(ConnectionString, OdbcValuesInBraces)
{
    const QString s = buildOdbcString({{u"DRIVER"_qs, u"SQLite3"_qs}, {u"Database"_qs, u"/tmp/a;b}c.db"_qs}});
    EXPECT_EQ(s, u"DRIVER=SQLite3;Database={/tmp/a;b}}c.db}"_qs);
    const auto items = parseOdbcString(s);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].second, u"/tmp/a;b}c.db"_qs);
}

TEST(ConnectionString, SplitKeepsEachPairWhereItStands)
{
    const QString text = u"A= 1 ;B==C='x;''y' ;Flag;A=2"_qs;
    const QList<ConnectionPart> parts = splitConnectionString(text);
    struct Want {
        const char *key, *value;
        bool quoted, hasValue;
        const char *asWritten;
    } want[] = {
        {"A", " 1 ", false, true, " 1 "},
        {"B=C", "x;'y", true, true, "'x;''y' "},
        {"Flag", "", false, false, ""},
        {"A", "2", false, true, "2"},
    };
    ASSERT_EQ(parts.size(), int(std::size(want)));
    for (int i = 0; i < parts.size(); ++i) {
        const ConnectionPart &p = parts[i];
        EXPECT_EQ(p.key, QString::fromUtf8(want[i].key)) << i;
        EXPECT_EQ(p.value, QString::fromUtf8(want[i].value)) << i;
        EXPECT_EQ(p.quoted, want[i].quoted) << i;
        EXPECT_EQ(p.hasValue, want[i].hasValue) << i;
        EXPECT_EQ(text.mid(p.valueStart, p.valueEnd - p.valueStart), QString::fromUtf8(want[i].asWritten)) << i;
    }
    // the parsed form trims bare values and keeps the last of a repeated key
    const ConnectionString cs = ConnectionString::parse(text);
    EXPECT_EQ(cs.value(u"A"_qs), u"2"_qs);
    EXPECT_EQ(cs.value(u"B=C"_qs), u"x;'y"_qs);
    EXPECT_TRUE(cs.contains(u"Flag"_qs));
}
