#include "ModelFixture.h"

#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/AppData.h"

namespace
{

QStringList projectAppData(testsupport::CadSimRunner &sim)
{
    QStringList lines;
    for (const QJsonValue &v : sim.project()["applicationData"].toArray())
        lines << v.toString();
    return lines;
}

} // namespace

class AppDataTest : public ModelCadTest
{
};

TEST_F(AppDataTest, WrittenTextAndItsReadBack)
{
    TSymbol unit, a, b, c;
    unit.Name = "S1";
    a.Name = "F1";
    b.Name = "F2";
    c.Name = "F3";
    unit.SlList.OutList1 << &a << &b;
    unit.SlList.OutList3 << &c;
    BuildAppSettings(1, {&unit}, 1.2, 22.5, 41, 2.5, -1, {"S1#F1#2,5#0,8#0##"});
    SaveAppSettings();
    EXPECT_EQ(AppData, nullptr);
    const QStringList expected = {"[APPDATA]", "Version =3", "SubVer =(c)", "", "[TEMP_TAVLE]", "OTemp=22,5", "",
                                  "[LED_TAVLE]", "SLTV=2,5", "LTYPE=1", "USER_SLTV=-1", "", "[ORDER_1]",
                                  "S1#F1#F2#", "", "[ORDER_2]", "", "[ORDER_3]", "S1#F3#", "", "[ORDER_4]", "",
                                  "[WIRE]", "S1#F1#2,5#0,8#0##", "", "[RAWDATA]", ""};
    EXPECT_EQ(projectAppData(sim), expected);

    ReadAppSettings(*symbols);
    EXPECT_DOUBLE_EQ(symbols->OldOTemp, 22.5);
    EXPECT_DOUBLE_EQ(symbols->OldDefSlS, 2.5);
    EXPECT_DOUBLE_EQ(symbols->OldDefSlS2, -1);
    EXPECT_EQ(symbols->OldDefLType, 1);
    EXPECT_EQ(symbols->OldDTemp, -1);
    EXPECT_EQ(symbols->OldSf, -1);
    EXPECT_EQ(symbols->OldSlSide1, QStringList({"S1#F1#F2#", ""}));
    EXPECT_EQ(symbols->OldSlSide2, QStringList({""}));
    EXPECT_EQ(symbols->OldSlSide3, QStringList({"S1#F3#", ""}));
    EXPECT_EQ(symbols->OldWire, QStringList({"S1#F1#2,5#0,8#0##", ""}));
}

TEST_F(AppDataTest, OtherProgramsSectionsAreKept)
{
    client->SetApplicationData({"; fra tegneprogrammet", "[OTHER]", "a=1", "", "[temp_tavle]", "OTemp=30",
                                "[WIRE]", "old", "[OTHER2]", "x"});
    BuildAppSettings(0, {}, 1, 25, 45, 4, -1, {});
    SaveAppSettings();
    const QStringList text = projectAppData(sim);
    EXPECT_EQ(text.first(), QStringLiteral("; fra tegneprogrammet"));
    EXPECT_EQ(text.mid(text.size() - 5), QStringList({"[OTHER]", "a=1", "", "[OTHER2]", "x"}));
    EXPECT_FALSE(text.contains("OTemp=30"));
    EXPECT_FALSE(text.contains("old"));
    EXPECT_EQ(text.count("[WIRE]"), 1);
    ReadAppSettings(*symbols);
    EXPECT_DOUBLE_EQ(symbols->OldOTemp, 25);
    EXPECT_EQ(symbols->OldWire, QStringList({""}));
}

TEST_F(AppDataTest, ProjectWithoutSettings)
{
    symbols->OldDefLType = 5;
    ReadAppSettings(*symbols);
    EXPECT_EQ(symbols->OldOTemp, -1);
    EXPECT_EQ(symbols->OldDefSlS, -1);
    EXPECT_EQ(symbols->OldDefSlS2, -1);
    EXPECT_EQ(symbols->OldDefLType, -1);
    EXPECT_TRUE(symbols->OldSlSide1.isEmpty());
    EXPECT_TRUE(symbols->OldWire.isEmpty());
}

TEST(AppDataText, SectionsAndItems)
{
    TAppData t(nullptr);
    t << "[temp_tavle]" << " OTemp = 22,5 " << " [LED_TAVLE] " << "LTYPE=x" << "[LED_TAVLE]" << "LTYPE=x"
      << "[ORDER_1]" << "[ORDER_2]" << "" << "[ORDER_3]" << "" << "[WIRE]" << "a#b#" << "" << "c#";
    QString v;
    EXPECT_TRUE(t.GetSecItem("[TEMP_TAVLE]", "otemp", v));
    EXPECT_EQ(v, QStringLiteral("22,5"));
    EXPECT_DOUBLE_EQ(StrToFloatAny(v), 22.5);
    // a header with blanks around it is no header of that name
    EXPECT_TRUE(t.GetSecItem("[LED_TAVLE]", "LTYPE", v));
    EXPECT_EQ(t.SecIdx, 4);
    EXPECT_FALSE(t.GetFirstSecItem("[ORDER_1]", v));
    EXPECT_TRUE(t.GetFirstSecItem("[ORDER_2]", v));
    EXPECT_EQ(v, QString());
    EXPECT_FALSE(t.GetNextSecItem(v));
    // a section at the end runs to the last line, blank lines included
    QStringList items;
    ASSERT_TRUE(t.GetFirstSecItem("[WIRE]", v));
    items << v;
    while (t.GetNextSecItem(v))
        items << v;
    EXPECT_EQ(items, QStringList({"a#b#", "", "c#"}));
    EXPECT_FALSE(t.GetSecItem("[NONE]", "x", v));
    EXPECT_TRUE(IsTorvelinSection("[order_4]"));
    EXPECT_FALSE(IsTorvelinSection("[OTHER]"));
}
