/*
 * Checks the calculation helpers by themselves, without drawing files or cadsim: start settings,
 * cross sections, conductor formulas, phase names and currents, and the symbol lists. Settings and
 * the cross-section list are globals, so the tests set or create them before use. The other tests
 * work on local objects, and many expected values mark a limit or a fallback.
 */
#include "dimension/model/SymUnt.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CalcSettings, StartValues)
{
    // Three settings are changed first, so that the reset has something to undo.
    OTemp = 1;
    DefSlS2 = 7;
    InputIe = 3;
    ResetCalcSettings();
    EXPECT_EQ(OTemp, 25.0);
    EXPECT_EQ(DTemp, 45.0);
    EXPECT_EQ(MaxDTemp, 45.0);
    EXPECT_EQ(Sf, 1.0);
    EXPECT_EQ(DefLType, 0);
    EXPECT_EQ(DefSlS, 4.0);
    EXPECT_EQ(DefSlS2, -1.0);
    EXPECT_EQ(SkinneS, 6.0);
    EXPECT_EQ(InputIe, 1000.0);
    EXPECT_EQ(TavleIexSf, 0.0);
}

TEST(CrossSections, ListStepsAndNextSize)
{
    InitCrossSections();
    ASSERT_TRUE(CrossSectionList);
    EXPECT_EQ(CrossSectionList->size(), 15);
    EXPECT_EQ(CrossSectionList->first(), QStringLiteral("1.5"));
    EXPECT_EQ(CrossSectionList->last(), QStringLiteral("240"));
    // A step is accepted to the next listed size: 2.5 to 4 passes, while 2.5 to 6 skips 4.
    // Starting below the first listed size, as with 0.75 or 0, even 240 is accepted.
    EXPECT_TRUE(CrossSectionStepOk(2.5, 4));
    EXPECT_FALSE(CrossSectionStepOk(2.5, 6));
    EXPECT_TRUE(CrossSectionStepOk(0.75, 240));
    EXPECT_TRUE(CrossSectionStepOk(0, 240));
    FreeCrossSections();
    EXPECT_FALSE(CrossSectionList);
    // Sizes are rounded up, so 70.01 gives 95. The result stops at 95 even for 300, although the
    // list reaches 240, and zero or negative input gives 1.5. The list is already freed here, so
    // the function must not depend on it.
    const struct {
        double in, out;
    } next[] = {{70, 70}, {70.01, 95}, {300, 95}, {0, 1.5}, {1.6, 2.5}, {-3, 1.5}};
    for (const auto &c : next)
        EXPECT_EQ(NextCrossSection(c.in), c.out) << c.in;
}

TEST(Conductors, ResistanceTypeNamesAndLength)
{
    // -1 means that there is no resistance for this type and size.
    EXPECT_EQ(ConductorResistance(2, 10), -1);
    EXPECT_EQ(ConductorResistance(1, 1), -1);
    EXPECT_EQ(ConductorResistance(0, 0.75), 31.2);
    EXPECT_EQ(ConductorResistance(3, 16), -1);
    EXPECT_EQ(ConductorResistance(2, 240), 0.1523);
    EXPECT_EQ(ConductorResistance(1, 2.5), 8.892);
    EXPECT_EQ(ConductorTypeName(0, "x"), QStringLiteral("Bøjelig"));
    // Type 3 returns the name passed in, and the unlisted type 7 falls back to "Stiv [Cu]".
    EXPECT_EQ(ConductorTypeName(3, "SKINNE2"), QStringLiteral("SKINNE2"));
    EXPECT_EQ(ConductorTypeName(7, "x"), QStringLiteral("Stiv [Cu]"));
    // The length is given in thousandths of the result and rounded up in steps of 0.05: 730 gives
    // 0.75 and 51 gives 0.1. Zero still gives one step. With true, 730 gives 0.8.
    EXPECT_DOUBLE_EQ(ConductorLength(false, 730), 0.75);
    EXPECT_DOUBLE_EQ(ConductorLength(true, 730), 0.8);
    EXPECT_DOUBLE_EQ(ConductorLength(false, 0), 0.05);
    EXPECT_DOUBLE_EQ(ConductorLength(true, 50), 0.1);
    EXPECT_DOUBLE_EQ(ConductorLength(false, 51), 0.1);
}

TEST(Conductors, CurrentFormulasAndTheirLimits)
{
    EXPECT_NEAR(ILedCurrent(30, 2.5), 12.9 * std::pow(2.5, 0.64), 1e-9);
    EXPECT_NEAR(YLedCurrent(30, 10), 11.84 * std::pow(10, 0.628), 1e-9);
    // the internal formula and its inverse meet
    EXPECT_NEAR(ILedCrossSection(45, ILedCurrent(45, 6)), 6, 1e-9);
    EXPECT_NEAR(YLedCrossSection(30, 11.65), 1, 1e-9);
    // The current scales with the root of the remaining over the rated temperature rise: (70 - 45)
    // / (70 - 30) = 0.625, so 16 becomes about 12.65.
    EXPECT_NEAR(TempCorrectCurrent(16, 70, 45, 30), 16 * std::sqrt(25.0 / 40.0), 1e-9);
    // at and above 70 °C: no capacity and no section, never NaN
    EXPECT_EQ(ILedCurrent(70, 10), 0);
    EXPECT_EQ(YLedCurrent(80, 10), 0);
    EXPECT_EQ(ILedCrossSection(70, 10), -1);
    EXPECT_EQ(YLedCrossSection(75, 10), -1);
    // a busbar at or beyond its limit temperature carries nothing, never its full rating
    for (double t : {70.0, 70.5, 71.0, 90.0})
        EXPECT_EQ(TempCorrectCurrent(100, 70, t, 30), 0) << t;
    EXPECT_NEAR(TempCorrectCurrent(100, 70, 69, 30), 100 * std::sqrt(1.0 / 40.0), 1e-9);
    // Here the limit lies below the actual temperature, which would put a negative number under
    // the root. In the next case it equals the reference, which would make the divisor zero.
    EXPECT_FALSE(std::isnan(TempCorrectCurrent(16, 40, 45, 30)));
    EXPECT_FALSE(std::isnan(TempCorrectCurrent(16, 30, 45, 30)));
}

TEST(SymbolWire, PhaseNames)
{
    TSymbolWire w;
    EXPECT_TRUE(w.InitNames("L1 L2 L3 N+"));
    EXPECT_TRUE(w.L1 && w.L2 && w.L3 && w.NP);
    EXPECT_FALSE(w.N);
    EXPECT_EQ(w.Antal, 3);
    EXPECT_FALSE(w.InitNames("L1 X"));
    EXPECT_EQ(w.Rest, QStringLiteral("X"));
    EXPECT_TRUE(w.InitNames("L2 N"));
    // N counts in Antal but N+ does not: "L1 L2 L3 N+" gave 3, and "L2 N" gives 2.
    EXPECT_EQ(w.Antal, 2);
    TSymbolWire supply;
    supply.InitNames("L1 L2 N+");
    TSymbolWire c;
    c.InitNames("L1 L3 N");
    // The result names what the supply lacks. N is not reported, because the supply's N+ serves
    // for it.
    EXPECT_EQ(c.HasSymbolWires(supply), QStringLiteral("L3"));
    c.InitNames("L2 N");
    EXPECT_EQ(c.HasSymbolWires(supply), QString());
    supply.InitNames("L1 L2");
    EXPECT_EQ(c.HasSymbolWires(supply), QStringLiteral("N"));
}

TEST(SymbolWire, LoadsAndLineCurrents)
{
    TSymbolWire w;
    w.InitNames("L1 L2");
    // Two phases without N carry the load between them, in L1L2Ie. With N each phase gets the full
    // load, and N+ is treated like no neutral.
    w.SetFaseIe(10);
    EXPECT_EQ(w.L1L2Ie, 10);
    EXPECT_EQ(w.L1Ie + w.L2Ie + w.L2L3Ie + w.L3L1Ie, 0);
    w.InitNames("L1 L2 N");
    w.SetFaseIe(10);
    EXPECT_EQ(w.L1Ie, 10);
    EXPECT_EQ(w.L2Ie, 10);
    EXPECT_EQ(w.L1L2Ie, 0);
    w.InitNames("L1 L2 N+");
    w.SetFaseIe(10);
    EXPECT_EQ(w.L1L2Ie, 10);

    // Columns are the loads on L1, L2, L3 and L1-L2, then the expected line totals and neutral.
    // Equal phases cancel in the neutral; loads of 1 and 2 give sqrt(1 + 4 - 2) = 1.73, expected
    // as 1.7.
    const struct {
        double l1, l2, l3, l12;
        double t1, t2, t3, n;
    } cases[] = {
        {10, 0, 0, 0, 10, 0, 0, 10},
        {10, 10, 10, 0, 10, 10, 10, 0},
        {0, 0, 0, 10, 10, 10, 0, 0},
        {1, 2, 0, 0, 1, 2, 0, 1.7},
    };
    for (const auto &c : cases) {
        TSymbolWire x;
        x.L1Ie = c.l1;
        x.L2Ie = c.l2;
        x.L3Ie = c.l3;
        x.L1L2Ie = c.l12;
        x.CalcTotIe();
        EXPECT_DOUBLE_EQ(x.L1IeTot, c.t1);
        EXPECT_DOUBLE_EQ(x.L2IeTot, c.t2);
        EXPECT_DOUBLE_EQ(x.L3IeTot, c.t3);
        EXPECT_DOUBLE_EQ(x.NIeTot, c.n);
        // Im is the largest of the three phase totals; the neutral is left out.
        EXPECT_DOUBLE_EQ(x.Im, std::max({c.t1, c.t2, c.t3}));
    }
}

TEST(InOutList, LoopingSectionsAndOrder)
{
    TSymbol a, b;
    a.Name = "F1";
    a.VarmeRecord.SMax2 = 10;
    a.VarmeRecord.SMax1 = 16;
    b.Name = "F2";
    b.VarmeRecord.SMax1 = 6;
    TInOutList l;
    // An empty list gives 1000, so it sets no practical limit.
    EXPECT_EQ(l.GetMaxLedmm(), 1000);
    l << &a << &b;
    EXPECT_EQ(l.GetMaxLedmm(), 6);
    EXPECT_EQ(l.GetIndexByName("f2"), 1);
    EXPECT_EQ(l.GetIndexByName("F9"), -1);
    TInOutList target;
    // SetAsOld moves the entries over in the order of the text, with # as separator. Names not
    // found, here F9 and rest, are skipped, and the source list ends up empty.
    target.SetAsOld(l, "F2#F9#F1#rest");
    ASSERT_EQ(target.size(), 2);
    EXPECT_EQ(target[0], &b);
    EXPECT_EQ(target[1], &a);
    EXPECT_TRUE(l.isEmpty());
    TSlLister sl;
    EXPECT_FALSE(sl.IsNotEmpty());
    sl.GetListNo(7).append(&a);
    // Number 9 gives OutList4 instead of failing.
    EXPECT_EQ(&sl.GetListNo(9), &sl.OutList4);
    EXPECT_EQ(sl.GetUsedOuts(), 1);
}

TEST(Symbol, CopyMeKeepsDataAndMakesOwnLists)
{
    TSymbol s;
    s.Name = "BM1";
    s.VarmeRecord.I_n = 63;
    s.BlockModul.InputCount = 2;
    s.ASymbolWire->InitNames("L1");
    s.ConnToSymList1.append(&s);
    // CopyMe returns a new object that the caller must delete.
    std::unique_ptr<TSymbol> c(s.CopyMe());
    EXPECT_EQ(c->Name, QStringLiteral("BM1"));
    EXPECT_EQ(c->VarmeRecord.I_n, 63);
    EXPECT_EQ(c->BlockModul.InputCount, 2);
    EXPECT_TRUE(c->ConnToSymList1.isEmpty());
    // The copy has its own wire object, and the phases set in the source are not carried over.
    EXPECT_NE(c->ASymbolWire.get(), s.ASymbolWire.get());
    EXPECT_FALSE(c->ASymbolWire->L1);
}
