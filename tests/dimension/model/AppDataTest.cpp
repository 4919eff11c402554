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

// Every symbol Torvelin places by name is in the demo library, with the fields it writes by name.
TEST_F(ModelCadTest, DemoLibraryHoldsThePlacedSymbolsAndTheirFields)
{
    const struct {
        const char *symbol, *field;
    } cases[] = {
        {"SIKR", nullptr},          {"EF_ERKL", nullptr},        {"BIL6_101", "27_2"},
        {"BLT6_101", "Maerkestroem"}, {"HE_KOMP", nullptr},      {"RE_KOMP", "Delta Pn/pol"},
        {"FE_KOMP", "P Konst"},     {"HEADER3", "Drift temp tavle"}, {"HE_ILED", nullptr},
        {"RE_ILED", "IexSf"},       {"FE_ILED", "Delta P ialt"}, {"HE_YLED", nullptr},
        {"RE_YLED", "LTYPE"},       {"FE_YLED", "SF"},           {"H2_02", nullptr},
        {"R2_02", "KOL13"},         {"F2_02", "Note5"},          {"H3_02", nullptr},
        {"R3_02", "KOL1"},          {"F3_02", "Note3"},          {"BIL6_02", "Beroering, afg. kredse"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.symbol);
        const int h = client->PlaceSymbol(QString::fromLatin1(c.symbol), 1, 1000, 2000, 0, 1);
        ASSERT_GT(h, 0);
        if (!c.field)
            continue;
        const int count = client->GetSymbolDataFieldCount(1, h);
        EXPECT_LE(count, 40);
        int index = -1;
        for (int i = 0; i < count && index < 0; ++i) {
            QString name, text;
            client->GetSymbolDataField(1, h, i, name, text);
            if (name.compare(QString::fromLatin1(c.field), Qt::CaseInsensitive) == 0)
                index = i;
        }
        ASSERT_GE(index, 0);
        client->SetSymbolDataField(1, h, index, "42");
        QString name, text;
        client->GetSymbolDataField(1, h, index, name, text);
        EXPECT_EQ(text, QStringLiteral("42"));
    }
    // a name the library does not hold is refused by the CAD program
    EXPECT_THROW(client->PlaceSymbol("NO_SUCH", 1, 0, 0, 0, 1), std::exception);
}
