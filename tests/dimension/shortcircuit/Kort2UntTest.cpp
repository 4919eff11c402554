#include "dimension/shortcircuit/Kort2Unt.h"
#include "dimension/shortcircuit/KortMain.h"

#include "TablesFixture.h"

TEST(Kort2UntTest, MinPositiveAndPeakFactor)
{
    EXPECT_DOUBLE_EQ(MinPositive(3, 5), 3);
    EXPECT_DOUBLE_EQ(MinPositive(5, 3), 3);
    EXPECT_DOUBLE_EQ(MinPositive(0, 3), 3);
    EXPECT_DOUBLE_EQ(MinPositive(3, 0), 3);
    EXPECT_DOUBLE_EQ(MinPositive(0, 0), 0);
    const std::pair<double, double> cases[] = {{7.5, 1.5}, {7.6, 1.7}, {17, 1.7}, {40, 2.0}, {105, 2.1}, {106, 2.2}};
    for (auto [ipk, n] : cases)
        EXPECT_DOUBLE_EQ(PeakFactor(ipk), n) << ipk;
}

class RatingTest : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        // Device in front types: col 5 (230 V limit), 6 (400 V), 10, 11.
        table("kbdat01.csv", "EXT-AB;11;25;36;36;25;;;5;AB;25\n"
                             "EXT-SMALL;12;6;6;6;6;;;2;13;6\n");
        CreateWorkingSchemas();
        KortSymList = std::make_unique<TKortSymList>();
        HasExtSym = false;
    }
    void TearDown() override
    {
        HasExtSym = false;
        KortSymList.reset();
        Skema202->Clear();
        TablesTest::TearDown();
    }
    // A schema 2.02 row: name, voltage (5), Ipk (6), Icw (7), 8, 9, back-up (10).
    void device(const QString &name, const QString &sp, const QString &ipk, const QString &icw, const QString &c8,
                const QString &c9, const QString &backup = {})
    {
        Skema202->AddRekke()->Cells = {name, "", "", "", sp, ipk, icw, c8, c9, backup, "", "", "", ""};
    }
};

TEST_F(RatingTest, LowCurrentsRateThePanelDirectly)
{
    // Lowest of column 9 (6) and column 8 (8): MinPositive(6, 8) = 6 <= 10 -> 6 kA.
    device("F1", "400", "", "", "8", "6");
    device("F2", "400", "", "", "12", "");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 6);
}

TEST_F(RatingTest, WithoutDeviceInFrontThePeakWithstandRates)
{
    // Ik = MinPositive(99999, 25) = 25 > 10; Ipk = 15, Icw = 7 -> 15 / 1,7 = 8,82 kA.
    device("Q1", "400", "", "", "25", "");
    device("AFB1", "400", "15", "7", "", "");
    EXPECT_NEAR(PanelShortCircuitRating(), 15 / 1.7, 1e-12);
    // Ipk 35: 35 / 2,0 = 17,5 > 10 -> 10 kA.
    Skema202->GetRekkeNo(2)->SetCol(6, "35");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 10);
    // Only Icw: Ipk 0 -> 10 kA.
    Skema202->GetRekkeNo(2)->SetCol(6, "");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 10);
    // No own withstand at all: Ik = 25.
    Skema202->GetRekkeNo(2)->SetCol(7, "UB");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 25);
}

TEST_F(RatingTest, DeviceInFrontWithAdjustableReleasesGivesItsColumn11ThenItsLimit)
{
    HasExtSym = true;
    KortSymList->ExtSym->RefName = "EXT";
    KortSymList->ExtSym->TypeText = "EXT-AB";
    // Ik = 50 > 10; column 10 "AB" -> column 11 = 25 kA; EXT row at 400 V -> limit column 6 = 25.
    device("Q1", "400", "", "", "50", "", "EXT");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 25);
    // At 230 V the limit is column 5 = 36: 25 stays.
    Skema202->GetRekkeNo(1)->SetCol(5, "230");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 25);
    // A small device in front (column 10 = 13, not above 15): Ik = 50, limited by column 6 = 6.
    KortSymList->ExtSym->TypeText = "EXT-SMALL";
    Skema202->GetRekkeNo(1)->SetCol(5, "400");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 6);
}

TEST_F(RatingTest, DeviceInFrontWithoutItsTableValuesGivesNoRating)
{
    HasExtSym = true;
    KortSymList->ExtSym->RefName = "EXT";
    // A type that kbdat01 does not hold: its limit would read as 0 kA; it must not rate the panel.
    KortSymList->ExtSym->TypeText = "EXT-MISSING";
    device("Q1", "400", "", "", "8", "6", "EXT");
    answers.clear();
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), -1);
    ASSERT_FALSE(answers.asked().isEmpty());
    EXPECT_TRUE(answers.last().text.contains("EXT-MISSING")) << answers.last().text.toStdString();
    EXPECT_TRUE(answers.last().text.contains("kol. 6")) << answers.last().text.toStdString();
    // Column 10 says "AB" but column 11 is empty: no rating either.
    table("kbdat01.csv", "EXT-AB11;11;25;36;36;25;;;5;AB;\n");
    KortSymList->ExtSym->TypeText = "EXT-AB11";
    Skema202->GetRekkeNo(1)->SetCol(8, "50");
    Skema202->GetRekkeNo(1)->SetCol(9, "");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), -1);
    EXPECT_TRUE(answers.last().text.contains("kol. 11")) << answers.last().text.toStdString();
    // Without an "EXT" row the limit is not read, and a rating below 10 stands.
    table("kbdat01.csv", "EXT-AB11;11;25;36;36;25;;;5;13;\n");
    Skema202->GetRekkeNo(1)->SetCol(10, "F9");
    Skema202->GetRekkeNo(1)->SetCol(8, "8");
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 8);
}
