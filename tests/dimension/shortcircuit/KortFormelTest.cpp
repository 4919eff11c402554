/*
 * Checks the choice of conductor cross-section and the breaking-capacity formula of the
 * short-circuit calculation. The size helpers are called with plain numbers, while breaking
 * capacity is read from small kbdat tables that each test writes itself, and messages raised on
 * the way are counted through answers. The iteration tests join the two: a size is stepped up and
 * the table read again for each step, with the device found through the global KortSymList and
 * Skema304.
 */
#include "dimension/shortcircuit/KortFormel.h"
#include "dimension/shortcircuit/KortMain.h"

#include "TablesFixture.h"

#include <cmath>

TEST(KortFormelTest, LadderAndColumns)
{
    // The step is strictly upwards: 2.5 is itself a standard size and still gives 4. Above the top
    // the answer is 150 even for 200, so the result can be smaller than the input and a loop over
    // it needs its own stop.
    const std::pair<double, double> ladder[] = {{2.5, 4}, {2.0, 2.5}, {1.0, 1.5}, {119, 120}, {120, 150}, {200, 150}};
    for (auto [s, want] : ladder)
        EXPECT_DOUBLE_EQ(NextLargerCrossSection(s), want) << s;
    EXPECT_EQ(CrossSectionColumn(2, 16), 10);
    EXPECT_EQ(CrossSectionColumn(3, 0.75), 11);
    EXPECT_EQ(CrossSectionColumn(2, 1.5), 5);
    // A size between two steps takes the column of the lower one: 9.9 reads column 16, which
    // belongs to 6, not 17, which belongs to 10.
    EXPECT_EQ(CrossSectionColumn(3, 9.9), 16);
    // 0 means no column, here because the first argument is neither 2 nor 3.
    EXPECT_EQ(CrossSectionColumn(4, 9.9), 0);
    struct Case {
        double i;
        int a, b, y;
        double f;
    };
    // The currents sit at the edges of the bands: 25 still reads columns 10 and 11, 26 already
    // reads 12 and 13. Y comes from column 3 at 1 and from column 7 in the other four cases.
    const Case cases[] = {{1, 4, 5, 3, 10}, {10, 8, 9, 7, 1}, {25, 10, 11, 7, 0.1}, {26, 12, 13, 7, 0.1}, {51, 14, 15, 7, 0.1}};
    for (const Case &c : cases) {
        const TCurrentColumns cc = CurrentColumns(c.i);
        EXPECT_EQ(cc.A, c.a);
        EXPECT_EQ(cc.B, c.b);
        EXPECT_EQ(cc.Y, c.y);
        EXPECT_DOUBLE_EQ(cc.F, c.f);
    }
}

TEST(KortFormelTest, MinCrossSections)
{
    // Zero is a valid input, not an error: the root is 0 and each function answers with its own
    // smallest size.
    EXPECT_DOUBLE_EQ(MinCrossSectionK143(0), 1.5);
    EXPECT_DOUBLE_EQ(MinCrossSection25(0), 2.5);
    // sqrt(500 * 1000 / 20449) = sqrt(24.45) = 4.94 -> next standard size 6.
    EXPECT_DOUBLE_EQ(MinCrossSectionK143(500), 6);
    EXPECT_DOUBLE_EQ(MinCrossSection25(500), 6);
    // No number or below 0: not set, never a square root of a negative.
    EXPECT_DOUBLE_EQ(MinCrossSectionK143(-1), -1);
    // NAN compares false with everything, so a test for below 0 alone would let it through.
    EXPECT_DOUBLE_EQ(MinCrossSection25(NAN), -1);
}

using BreakingTest = TablesTest;

TEST_F(BreakingTest, InterpolatesOnLogScales)
{
    // Row with columns 1..16: for 1 < I <= 10 columns 8, 9 (A, B) and 7 (Y) are read.
    // A = 2, B = 4, Y = 1, column 16 = 0,5. At I = 10, F = 1: L = log10(10) = 1,
    // result = 10^((2 + 1 * (4 - 2)) / 1) / 1000 = 10^4 / 1000 = 10.
    table("kbdat15.csv", "D1;0;0;0;0;0;1;2;4;0;0;0;0;0;0;0,5\n");
    // Same device at 400 V with Y = 2: 10^(4/2) / 1000 = 0,1.
    table("kbdat16.csv", "D1;0;0;0;0;0;2;2;4;0;0;0;0;0;0;0,7\n");
    double floor = 0;
    // The voltage text picks the table, kbdat15 for 230 and kbdat16 for 400, and floor is filled
    // from column 16 of the same row.
    EXPECT_NEAR(BreakingCapacity("D1", "230", 10, floor), 10, 1e-9);
    EXPECT_DOUBLE_EQ(floor, 0.5);
    EXPECT_NEAR(BreakingCapacity("D1", "400", 10, floor), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(floor, 0.7);
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST_F(BreakingTest, YZeroIsReportedAndReplacedByOne)
{
    // Column 7 (Y) is 0 and would be the divisor in the exponent. With 1 in its place the sum is
    // 10^(4 / 1) / 1000 = 10, so the calculation goes on after the message.
    table("kbdat15.csv", "D1;0;0;0;0;0;0;2;4;0;0;0;0;0;0;0,5\n");
    double floor = 0;
    EXPECT_NEAR(BreakingCapacity("D1", "230", 10, floor), 10, 1e-9);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.startsWith("Fejl i udregning af bryde evne, kan ikke regne når Y = 0."));
    EXPECT_TRUE(answers.last().text.endsWith("Y sættes = 1."));
}

TEST_F(BreakingTest, CurrentThatIsNoPositiveNumberNeverReachesLog10)
{
    table("kbdat15.csv", "D1;0;0;1;2;4;0;0;0;0;0;0;0;0;0;0;0,5\n");
    for (double i : {0.0, -3.0, double(NAN), double(INFINITY)}) {
        // Emptied for each current, so that the count below stands for this one call.
        answers.clear();
        double floor = 0;
        // -1 marks a capacity that could not be calculated. Infinity is refused in the same way as
        // zero, negative values and NAN.
        EXPECT_DOUBLE_EQ(BreakingCapacity("D1", "230", i, floor), -1) << i;
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_TRUE(answers.last().text.contains("Ik <= 0"));
    }
}

TEST_F(BreakingTest, MissingTypeReadsOnesAndSaysSo)
{
    table("kbdat15.csv", "OTHER;1\n");
    double floor = 0;
    // A = B = Y = 1: 10^1 / 1000 = 0,01.
    EXPECT_NEAR(BreakingCapacity("NONE", "230", 5, floor), 0.01, 1e-12);
    EXPECT_GE(answers.asked().size(), 1);
    EXPECT_TRUE(answers.asked().first().text.contains("kol. 1 for type NONE"));
    // The stand-in value is marked as such, so that part 3 does not count it as protection; a
    // row without column 16 is no better.
    bool found = true;
    // found starts as true, so the check proves that the function writes false itself.
    BreakingCapacity("NONE", "230", 5, floor, &found);
    EXPECT_FALSE(found);
    // SHORT ends after column 15: A, B and Y can be read, and only the floor value is missing.
    table("kbdat15.csv", "SHORT;0;0;0;0;0;1;2;4;0;0;0;0;0;0\nD1;0;0;0;0;0;1;2;4;0;0;0;0;0;0;0,5\n");
    BreakingCapacity("SHORT", "230", 5, floor, &found);
    EXPECT_FALSE(found);
    BreakingCapacity("D1", "230", 5, floor, &found);
    EXPECT_TRUE(found);
}

class IterateTest : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        KortSymList = std::make_unique<TKortSymList>();
        // IterateCrossSection gets nothing but two numbers, so the device must come from these
        // globals: the schema row names F1, and F1's type FT is the key of the table row.
        KortSymList->AddIt("F1")->TypeText = "FT";
        Skema304 = std::make_unique<TSkema>();
        Skema304->AddRekke()->Cells = {"EXT", "Q1", "F1", ""};
    }
    void TearDown() override
    {
        KortSymList.reset();
        Skema304.reset();
        TablesTest::TearDown();
    }
};

TEST_F(IterateTest, StepsUpTheLadderUntilTheDeviceIsContent)
{
    // Protective earth columns: 2,5 -> 14, 4 -> 15, 6 -> 16, 10 -> 17.
    //             1  2 3..10          11 12 13 14  15 16  17 18
    table("kbdat13.csv", "FT;1;0;0;0;0;0;0;0;0;9;9;9;5,0;3;1,5;1;1\n");
    EXPECT_DOUBLE_EQ(IterateCrossSection(2.5, 4), 4);   // needs 5 at 2,5, 3 at 4
    // With a limit of 2 the values 5 (at 2,5) and 3 (at 4) are too high, and 1,5 at 6 is the first
    // one below it.
    EXPECT_DOUBLE_EQ(IterateCrossSection(2.5, 2), 6);   // 1,5 at 6
    // The result is no proof that the limit is met: at 10 the table still says 1, which is above
    // 0.5.
    EXPECT_DOUBLE_EQ(IterateCrossSection(2.5, 0.5), 10); // never content: 10 after three steps
    EXPECT_DOUBLE_EQ(IterateCrossSection(16, 0.5), 16);  // above 10: no endless climb
}
