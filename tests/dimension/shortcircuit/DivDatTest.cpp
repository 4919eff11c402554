#include "dimension/shortcircuit/DivDat.h"

#include <gtest/gtest.h>

class DivDatTest : public ::testing::Test
{
protected:
    void SetUp() override { KortSymList = std::make_unique<TKortSymList>(); }
    void TearDown() override { KortSymList.reset(); }
    TKortSym *item(const QString &name, const QString &sp, int ui, int ul, int uimp = -1, int temp = -1)
    {
        TKortSym *k = KortSymList->AddIt(name);
        k->Sp = sp;
        k->Ui = ui;
        k->Ul = ul;
        k->Uimp = uimp;
        k->MinTemp2 = temp;
        return k;
    }
};

TEST_F(DivDatTest, StepVoltage)
{
    const std::pair<int, int> cases[] = {{250, 400}, {399, 400}, {400, 630}, {499, 630}, {500, 800}, {629, 800}, {630, 1000}};
    for (auto [v, want] : cases)
        EXPECT_EQ(StepVoltage(v), want) << v;
}

TEST_F(DivDatTest, InsulationVoltageOfMixedPanels)
{
    QString e4, e5;
    // 400 V items, smallest Ui 690; 230 V items, smallest Ul 500: 690/500 V, degree 3.
    item("Q1", "400", 690, -1);
    item("Q2", "400", 800, -1);
    item("F1", "230", -1, 500);
    InsulationEntries(TStroem::STypeE, e4, e5);
    EXPECT_EQ(e4, "690/500 V");
    EXPECT_EQ(e5, "3");
    // Ui 300 and Ul 250: both stepped to 400 -> "400 V", degree 2.
    KortSymList->GetIt("Q1")->Ui = 300;
    KortSymList->GetIt("F1")->Ul = 250;
    InsulationEntries(TStroem::STypeE, e4, e5);
    EXPECT_EQ(e4, "400 V");
    EXPECT_EQ(e5, "2");
}

TEST_F(DivDatTest, SingleSupplyKinds)
{
    QString e4, e5;
    item("F1", "230", -1, 200);
    // 230 V supply: 200 < 230 -> stepped to 400, degree 2.
    InsulationEntries(TStroem::STypeA, e4, e5);
    EXPECT_EQ(e4, "400 V");
    EXPECT_EQ(e5, "2");
    // 400 V kind without 400 V items: Ul 300 lies between 250 and 400.
    KortSymList->GetIt("F1")->Ul = 300;
    InsulationEntries(TStroem::STypeD, e4, e5);
    EXPECT_EQ(e4, "400/250 V");
    EXPECT_EQ(e5, "3");
}

TEST_F(DivDatTest, StartValuesNeverReachTheRatingPlate)
{
    // Items without any voltage, impulse or temperature figure.
    item("F1", "230", -1, -1);
    item("Q1", "400", -1, -1);
    EXPECT_EQ(MinVoltage(1, 13), kNoMinimum);
    EXPECT_EQ(MinUimp(), kNoMinimum);
    EXPECT_EQ(MaxMinTemp2(), kNoMaximum);
    for (TStroem kind : {TStroem::STypeA, TStroem::STypeC, TStroem::STypeE}) {
        QString e4 = "old", e5 = "old";
        InsulationEntries(kind, e4, e5);
        EXPECT_EQ(e4, "");
        EXPECT_EQ(e5, "");
    }
    EXPECT_EQ(ImpulseEntry(), "");
    EXPECT_EQ(TemperatureEntry(25), "Max.25°C");
    // Only the 230 V side known on a 400 V panel: that side alone.
    KortSymList->GetIt("F1")->Ul = 500;
    QString e4, e5;
    InsulationEntries(TStroem::STypeE, e4, e5);
    EXPECT_EQ(e4, "500 V");
    EXPECT_EQ(e5, "3");
}

TEST_F(DivDatTest, ImpulseTemperatureAndWeight)
{
    item("A", "230", -1, -1, 0, -5);
    item("B", "230", -1, -1, 4, -25);
    EXPECT_EQ(ImpulseEntry(), "0 kV"); // 0 counts
    EXPECT_EQ(TemperatureEntry(25.25), "Max.25,3°C, Min. -5°C");
    // 2000 g * 1,1 = 2,2 kg -> 3 kg; 10000 g * 1,1 = 11 kg exactly.
    EXPECT_EQ(WeightEntry(2000), "3 kg");
    EXPECT_EQ(WeightEntry(10000), "11 kg");
    EXPECT_EQ(WeightEntry(0), "0 kg");
    // Round totals whose ten per cent come out exact are not rounded up past it.
    const struct {
        double grams;
        const char *text;
    } round[] = {{50000, "55 kg"},  {90000, "99 kg"},    {100000, "110 kg"}, {1000000, "1100 kg"},
                 {20000, "22 kg"},  {50001, "56 kg"},    {1, "1 kg"},        {909.09, "1 kg"},
                 {9090.91, "11 kg"}, {123456.7, "136 kg"}};
    for (const auto &c : round)
        EXPECT_EQ(WeightEntry(c.grams), c.text) << c.grams;
}
