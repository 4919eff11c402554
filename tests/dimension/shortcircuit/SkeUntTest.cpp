#include "dimension/shortcircuit/SkeUnt.h"

#include <gtest/gtest.h>

namespace
{

TRekke *row(TSkema &s, const QStringList &cells)
{
    TRekke *r = s.AddRekke();
    r->Cells = cells;
    return r;
}

} // namespace

TEST(TRekkeTest, CellsReadOutsideAreEmptyAndWritesOutsideAreIgnored)
{
    TRekke r;
    r.Cells = {"EXT", "Q1", "", "6"};
    EXPECT_EQ(r.GetCol(0), "");
    EXPECT_EQ(r.GetCol(5), "");
    EXPECT_EQ(r.GetCol(2), "Q1");
    EXPECT_DOUBLE_EQ(r.GetColValue(4), 6);
    EXPECT_DOUBLE_EQ(r.GetColValue(1), 0); // a marker has value 0
    r.SetCol(5, "x");
    EXPECT_EQ(r.Count(), 4);
    r.SetCol(3, "7");
    EXPECT_EQ(r.GetCol(3), "7");
    EXPECT_EQ(r.HasValue("ext"), 1);         // row search ignores case
    EXPECT_FALSE(r.HasColValue(1, "ext"));   // cell test is exact
    EXPECT_TRUE(r.HasColValue(1, "EXT"));
    r.InsertFirst("A");
    r.InsertLast("");
    EXPECT_EQ(r.GetCol(1), "A");
    EXPECT_EQ(r.GetLastValue(), "6");
    std::unique_ptr<TRekke> copy(r.CopyRekke());
    EXPECT_EQ(copy->Cells, r.Cells);
    EXPECT_EQ(copy->Sym, nullptr);
}

TEST(TRekkeTest, ValueSearchesPickByValueAndBreakTiesAsDocumented)
{
    TRekke r;
    //          1      2     3     4     5      6      7
    r.Cells = {"EXT", "10", "6,0", "10", "NO", "99999", "6"};
    int col = -7;
    // Low: smallest above 0 and below 99999, first column on ties: 6,0 in column 3.
    EXPECT_EQ(r.GetLowValue(8, true, col), "6,0");
    EXPECT_EQ(col, 3);
    // Low2: at most 99999, last column on ties: 6 in column 7.
    EXPECT_EQ(r.GetLowValue2(8, true, col), "6");
    EXPECT_EQ(col, 7);
    // Hi: the first 10 (column 2); HIColHi takes the last one (column 4), LowColHi the first.
    EXPECT_EQ(r.GetHiValue(6, true, col), "10");
    EXPECT_EQ(col, 2);
    EXPECT_EQ(r.GetHIColHiValue(1, 6, true, col), "10");
    EXPECT_EQ(col, 4);
    EXPECT_EQ(r.GetLowColHiValue(1, 6, true, col), "10");
    EXPECT_EQ(col, 2);
    // After column 5: 99999 and 6; Low finds only 6, Hi takes 99999.
    EXPECT_EQ(r.GetLowValue(5, false, col), "6");
    EXPECT_EQ(r.GetHiValue(5, false, col), "99999");
    EXPECT_EQ(col, 6);
    // Nothing qualifies: text empty and the column left as it was.
    col = 42;
    EXPECT_EQ(r.GetLowValue(2, true, col), "");
    EXPECT_EQ(col, 42);
    // Only 99999: Low finds nothing, Low2 finds it.
    TRekke big;
    big.Cells = {"99999", "100000"};
    EXPECT_EQ(big.GetLowValue(3, true, col), "");
    EXPECT_EQ(big.GetLowValue2(3, true, col), "99999");
}

TEST(TRekkeTest, HiValueInColsStopsBeforeTheLastCellWithMinusOne)
{
    TRekke r;
    r.Cells = {"1", "4", "4", "2", "50"};
    int col = 0;
    r.GetHiValueInCols(2, -1, col); // cells 2..4 only, last on ties
    EXPECT_EQ(col, 3);
    r.GetHiValueInCols(1, 6, col);
    EXPECT_EQ(col, 5);
}

TEST(TSkemaTest, EmptySchemaAnswersAsDocumented)
{
    TSkema s("t");
    EXPECT_FALSE(s.HasSameColValue(1));
    EXPECT_TRUE(s.HasSameColThisValue(1, "x"));
    EXPECT_TRUE(s.AnyInAllCols());
    EXPECT_TRUE(s.AllHier(1, 0));
    EXPECT_TRUE(s.AnyValueInAllColHi(1));
    EXPECT_DOUBLE_EQ(s.GetColNoValueLow(1), 99999);
    EXPECT_DOUBLE_EQ(s.GetColNoValueHi(1), 0);
    EXPECT_EQ(s.GetHiValueInCol(1), -1);
    int c = 5, r = 6;
    EXPECT_FALSE(s.GetLowValueInColLes(3, c, r));
    EXPECT_FALSE(s.GetHiValueInColLes(3, c, r));
    EXPECT_FALSE(s.GetHiValueInColHi(0, c, r));
    EXPECT_EQ(c, 5);
    EXPECT_FALSE(s.GetHiColHiValueInColLes(0, 3, c, r));
    EXPECT_EQ(c, 0); // set to 0 before the search
    EXPECT_EQ(s.GetMaxColNoms(), 0);
}

TEST(TSkemaTest, RowSearchesAndCopies)
{
    TSkema s;
    row(s, {"EXT", "Q1", "F1", "W1"});
    row(s, {"EXT", "Q1", "F2", "W2"});
    row(s, {"ext", "Q2"});
    EXPECT_EQ(s.GetMaxColNoms(), 4);
    EXPECT_EQ(s.GetRekkeNoms("ext"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(s.GetColNo(3), QStringList({"F1", "F2", ""}));
    EXPECT_EQ(s.GetRekke(1, "EXT"), s.GetRekkeNo(1));
    EXPECT_EQ(s.GetNextRekke(1, "EXT", s.GetRekkeNo(1)), s.GetRekkeNo(2));
    EXPECT_EQ(s.GetNextRekke(1, "EXT", s.GetRekkeNo(2)), nullptr); // "ext" is not "EXT"
    EXPECT_EQ(s.GetColNomsValue(1, 3, 4, "EXT", "F2"), "W2");
    EXPECT_EQ(s.GetColNomsValue(1, 3, 4, "EXT", "F9"), "");
    EXPECT_FALSE(s.HasSameColValue(2));
    s.SetCell(3, 2, "Q1");
    EXPECT_TRUE(s.HasSameColValue(2));
    EXPECT_TRUE(s.HasSameColThisValue(1, "Ext"));
    s.SetCell(9, 1, "x"); // no such row: nothing
    std::unique_ptr<TSkema> copy;
    s.CopySkema({"3", "1"}, copy);
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_EQ(copy->GetRekkeNo(1)->GetCol(4), "W1"); // row order, not list order
    EXPECT_TRUE(copy->Title.isEmpty());
    s.DeleteFromRekke(2);
    EXPECT_EQ(s.Count(), 1);
    s.DeleteFromRekke(1);
    EXPECT_EQ(s.Count(), 0);
}

TEST(TSkemaTest, ColumnQueries)
{
    TSkema s;
    row(s, {"EXT", "10", "", "NO"});
    row(s, {"", "", "", ""});
    row(s, {"NO", "ERR"});
    EXPECT_EQ(s.GetCountInColLes(3), 4); // EXT, 10, NO, ERR
    EXPECT_EQ(s.GetMoreCountInColLes(5), 3);
    EXPECT_TRUE(s.AnyValueInColLes(3));
    EXPECT_FALSE(s.AnyValueInColLes(2));
    EXPECT_TRUE(s.AnyInColHi(3));
    EXPECT_FALSE(s.AnyValueInColHi(2));
    EXPECT_FALSE(s.AnyInAllCols()); // row 2 has no non-empty cell
    // Row 3 has only markers: it is not passed over and has no value.
    EXPECT_FALSE(s.AnyValueInAllColHi(0));
    EXPECT_TRUE(s.OnlyValueInColLes(2, 5));
    s.SetCell(3, 1, "4");
    EXPECT_FALSE(s.OnlyValueInColLes(2, 5));
    EXPECT_TRUE(s.AnyValueInCols(1, 2));
    EXPECT_FALSE(s.AnyValueInCols(3, 5));
    EXPECT_TRUE(s.HasColNoValue(2));
    EXPECT_DOUBLE_EQ(s.GetColNoValueLow(1), 4);
    EXPECT_DOUBLE_EQ(s.GetColNoValueHi(2), 10);
    EXPECT_EQ(s.GetHiValueInCol(2), 1);
    // AllHier from column 2: row 1 max 10, row 2 max 0, row 3 max 0 -> not all above 5.
    EXPECT_FALSE(s.AllHier(2, 5));
    s.Clear();
    row(s, {"a", "6"});
    row(s, {"b"}); // no column 2: taken as -1
    EXPECT_TRUE(s.AllHier(2, -2));
    EXPECT_FALSE(s.AllHier(2, 0));
}

TEST(TSkemaTest, PositionSearchesBreakTiesAcrossRows)
{
    TSkema s;
    row(s, {"EXT", "6", "10", "X"});
    row(s, {"EXT", "10", "6", "X"});
    row(s, {"EXT", "6", "3", "X"});
    int c = 0, r = 0;
    // Highest (10) in rows 1 and 2: GetHiValueInColLes takes the first row.
    ASSERT_TRUE(s.GetHiValueInColLes(4, c, r));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 3);
    // ... GetHiColHiValueInColLes the row whose 10 stands in the higher column: row 1 (col 3).
    ASSERT_TRUE(s.GetHiColHiValueInColLes(1, 4, c, r));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 3);
    ASSERT_TRUE(s.GetLowColHiValueInColLes(1, 4, c, r));
    EXPECT_EQ(r, 1);
    // Lowest: 3 in row 3; with an equal 3 in row 1 the later row wins.
    ASSERT_TRUE(s.GetLowValueInColLes(4, c, r));
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 3);
    s.SetCell(2, 2, "3");
    ASSERT_TRUE(s.GetLowValueInColLes(4, c, r));
    EXPECT_EQ(r, 3);
    ASSERT_TRUE(s.GetHiValueInColHi(1, c, r));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 3);
}

TEST(TSkemaTest, HigherColumnWinsATieOfRows)
{
    TSkema s;
    row(s, {"EXT", "10", "", "X"});
    row(s, {"EXT", "", "10", "X"});
    int c = 0, r = 0;
    ASSERT_TRUE(s.GetHiColHiValueInColLes(0, 4, c, r));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 3);
    ASSERT_TRUE(s.GetLowColHiValueInColLes(0, 4, c, r));
    EXPECT_EQ(r, 1);
}

TEST(TSkemaTest, ProtectedQueriesAndShape)
{
    TSkema s;
    row(s, {"Q1", "F1", "", "", "", "", "EXT"});
    row(s, {"F1", "", "", "", "", "", "", "", "", "Q1"});
    EXPECT_TRUE(s.IsWireProtected("Q1", "F1", "EXT"));
    EXPECT_FALSE(s.IsWireProtected("Q1", "F1", "Q1"));
    EXPECT_TRUE(s.IsCompProtected("F1", "Q1"));
    EXPECT_FALSE(s.IsCompProtected("Q1", "Q1"));
    EXPECT_EQ(s.HasValue("ext"), s.GetRekkeNo(1));
    TSkema shaped;
    row(shaped, {"old"});
    ShapeSkemaLike(shaped, s);
    ASSERT_EQ(shaped.Count(), 2);
    EXPECT_EQ(shaped.GetRekkeNo(1)->Count(), 10);
    EXPECT_FALSE(shaped.GetRekkeNo(2)->HasAnyValue());
}
