/*
 * Checks four helpers around the short-circuit check: the kind of supply derived from the
 * connected wires, the cap that the device in front puts on a short-circuit value, the numbered
 * names of end points, and the lifetime of the global schemas. Only the cap needs prepared data, a
 * kbdat01 row and the type of ExtSym in the global KortSymList.
 */
#include "dimension/shortcircuit/KortMain.h"

#include "TablesFixture.h"

#include "platform/rtl/Exceptions.h"

TEST(StroemTest, KindFromWires)
{
    struct Case {
        bool l1, l2, l3, n;
        TStroem want;
        const char *text;
    };
    // The number of phases decides, not which ones: L1 with L3 and L2 with L3 both count as two.
    // The neutral then separates STypeC from STypeB, and no wires at all ends as STypeA.
    const Case cases[] = {
        {true, true, true, true, TStroem::STypeE, "3 X 400/230 V"},
        {true, true, true, false, TStroem::STypeD, "3 X 400 V"},
        {true, false, true, true, TStroem::STypeC, "400/230 V"},
        {false, true, true, false, TStroem::STypeB, "400 V"},
        {false, true, false, true, TStroem::STypeA, "230 V"},
        {false, false, false, false, TStroem::STypeA, "230 V"},
    };
    for (const Case &c : cases) {
        const TStroem s = StroemTypeFromWires(c.l1, c.l2, c.l3, c.n);
        EXPECT_EQ(s, c.want);
        EXPECT_EQ(StroemText(s), c.text);
        // STypeC counts as 400 although its text also names 230.
        EXPECT_EQ(StroemVoltage(s), s == TStroem::STypeA ? "230" : "400");
    }
}

class LimitTest : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        // Device in front: breaking capacity 10 kA at 230 V (column 5), 6 kA at 400 V (column 6).
        table("kbdat01.csv", "EXTTYPE;11;x;x;10;6;x;x;3\n");
        KortSymList = std::make_unique<TKortSymList>();
        // LimitByExtDevice is not given a type, so it depends on this one to find the kbdat01 row.
        KortSymList->ExtSym->TypeText = "EXTTYPE";
    }
    void TearDown() override
    {
        KortSymList.reset();
        TablesTest::TearDown();
    }
};

TEST_F(LimitTest, UsesTheColumnOfTheVoltagesOfTheExtRows)
{
    // Columns count from 1: EXT stands in cell 10 and the voltage in cell 5, which are the two
    // numbers passed below. The last call passes 1 instead, where only F1 and F2 stand, so no row
    // matches.
    TSkema s;
    TRekke *a = s.AddRekke();
    a->Cells = {"F1", "", "", "", "230", "", "", "", "", "EXT"};
    TRekke *b = s.AddRekke();
    b->Cells = {"F2", "", "", "", "230", "", "", "", "", "EXT"};
    // Both 230: column 5 = 10 kA; 16 is limited to 10, 4 stays 4.
    EXPECT_DOUBLE_EQ(LimitByExtDevice(s, 10, 5, 16), 10);
    EXPECT_DOUBLE_EQ(LimitByExtDevice(s, 10, 5, 4), 4);
    // One row at 400 is enough to bring in the lower limit for both: 16 becomes 6.
    b->SetCol(5, "400");
    // One 400: column 6 = 6 kA.
    EXPECT_DOUBLE_EQ(LimitByExtDevice(s, 10, 5, 16), 6);
    // No EXT row: the input unchanged, even the 99999 sentinel.
    EXPECT_DOUBLE_EQ(LimitByExtDevice(s, 1, 5, 99999), 99999);
}

TEST(FormatEndNameTest, KnownPatternsOnly)
{
    EXPECT_EQ(FormatEndName("PE", 3), "PE");
    EXPECT_EQ(FormatEndName("X%d", 3), "X3");
    EXPECT_EQ(FormatEndName("X%02d", 3), "X03");
    EXPECT_EQ(FormatEndName("X%3d", 12), "X 12");
    // A doubled percent sign is literal text and does not count as a second conversion.
    EXPECT_EQ(FormatEndName("%d%%", 7), "7%");
    // The precision form: the least number of digits, with a width around it.
    const struct {
        const char *format;
        int row;
        const char *name;
    } precise[] = {{"X%.2d", 3, "X03"},   {"X%.3d", 12, "X012"}, {"X%.2d", 123, "X123"}, {"PE%.1d", 4, "PE4"},
                   {"X%5.3d", 7, "X  007"}, {"X%.0d", 5, "X5"},   {"X%.d", 8, "X8"},     {"%.2d-A", 1, "01-A"}};
    // In %5.3d the precision works first: 7 becomes 007, then two spaces fill it up to five
    // characters.
    for (const auto &c : precise)
        EXPECT_EQ(FormatEndName(c.format, c.row), c.name) << c.format;
    // One int is all there is to print, so other letters, a second conversion, a length modifier
    // or an unfinished pattern must throw. Widths and precisions of three digits are refused too,
    // as is a zero flag without a width or together with a precision.
    for (const char *bad : {"X%s", "%n", "%d%d", "%", "X%5", "%0d", "%123d", "%ld", "%x", "%.2s", "%.2f", "%.2",
                            "%.123d", "%.2d%.2d", "%02.3d", "%.2x"}) {
        EXPECT_THROW(FormatEndName(bad, 1), rtl::Exception) << bad;
    }
}

TEST(WorkingSchemasTest, TitlesAndWhatOutlivesTheCheck)
{
    CreateWorkingSchemas();
    EXPECT_EQ(Skema121->Title, "Int.skema 1.21, afspejler den elek. opbyg.(Ref)");
    EXPECT_EQ(Skema305->Title, "Int.skema 3.05, afspejler den elek. opbyg.(Res. for EXT/11/12/13)");
    FreeWorkingSchemas();
    // Freed schemas become null, so nothing may use them after this call.
    EXPECT_FALSE(Skema121);
    EXPECT_FALSE(Skema3LED);
    // These four must stay alive: part 2 writes its rows to Skema202 and its notes to Notes202,
    // and they can still be read after the working schemas are gone.
    EXPECT_TRUE(Skema202 && Skema302 && Notes202 && Notes302);
}
