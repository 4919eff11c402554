/*
 * Checks the list of components and the list of conductors behind the short-circuit calculation.
 * Components are found by name whatever the case, and one asks whether another protects it by
 * crossing its own type (the row) with the other's column in a protection table chosen by voltage.
 * The answer is text, so a value, NO and the error codes all come back the same way. The remaining
 * tests cover clearing, sums and summaries over a list.
 */
#include "dimension/shortcircuit/KortSym.h"

#include "TablesFixture.h"

using KortSymTest = TablesTest;

TEST_F(KortSymTest, NamesAreUniqueAndExtIsFoundOnceChosen)
{
    TKortSymList l;
    TKortSym *q1 = l.AddIt("q1");
    EXPECT_EQ(l.AddIt("Q1"), q1);
    EXPECT_EQ(q1->RefName, "Q1");
    EXPECT_EQ(l.Count(), 1);
    // ExtSym exists from the start, but the lookup finds it only once its RefName is set.
    EXPECT_EQ(l.GetIt("ext"), nullptr);
    l.ExtSym->RefName = "EXT";
    EXPECT_EQ(l.GetIt("ext"), l.ExtSym);
    EXPECT_EQ(l.Count(), 1); // never one of the items
    // An unknown component gives an error text, not a value that could pass for protection.
    EXPECT_EQ(l.CanProtect("nobody", "EXT"), "ERR");
}

TEST_F(KortSymTest, ClearingKeepsWhatTheDocumentedOperationKeeps)
{
    TKortSymList l;
    TKortSym *k = l.AddIt("F1");
    k->TypeText = "T";
    k->Art = "PE";
    k->Ui = 500;
    k->FF_Kode = "FFF";
    k->MatKode = "11";
    k->Vgt = 2;
    EXPECT_TRUE(k->IsItA11_12_13());
    // More than the type survives: Art, Ui and FF_Kode stay as well, while the name, MatKode and
    // Vgt go.
    k->ClearDataNotType();
    EXPECT_EQ(k->TypeText, "T");
    EXPECT_EQ(k->Art, "PE");
    EXPECT_EQ(k->Ui, 500);
    EXPECT_EQ(k->FF_Kode, "FFF");
    EXPECT_TRUE(k->RefName.isEmpty());
    // Follows from the cleared MatKode, which was 11 before.
    EXPECT_FALSE(k->IsItA11_12_13());
    EXPECT_DOUBLE_EQ(k->Vgt, 0);
    k->ClearAllData();
    EXPECT_TRUE(k->TypeText.isEmpty());
    // Unset is -1 here, not 0.
    EXPECT_EQ(k->Ui, -1);
    EXPECT_EQ(k->MinTemp2, -1);
}

TEST_F(KortSymTest, ProtectionValueComesFromTheTableOfTheVoltage)
{
    // Row of device K (type KT): column 3 is the column of protecting device P (S_0910Col "3").
    table("kbdat09.csv", "KT;x;6;y\n");
    // Same row and column as in kbdat09 but another cell, so the answer shows which table was
    // read: 6 at 230 V, NO at 400 V.
    table("kbdat10.csv", "KT;x;NO;y\n");
    TKortSymList l;
    TKortSym *k = l.AddIt("K");
    k->TypeText = "KT";
    k->Sp = "230";
    TKortSym *p = l.AddIt("P");
    p->S_0910Col = "3";
    EXPECT_EQ(l.CanProtect("K", "P"), "6");
    // A 230 V component is read at 230 even when asked at 400.
    EXPECT_EQ(k->CanItProMe2("P", "400"), "6");
    // For a 400 V component the voltage asked for does count: 400 reads kbdat10 and 230 reads
    // kbdat09.
    k->Sp = "400";
    EXPECT_EQ(k->CanItProMe("P"), "NO");
    EXPECT_EQ(k->CanItProMe2("P", "400"), "NO");
    EXPECT_EQ(k->CanItProMe2("P", "230"), "6");
    EXPECT_EQ(k->CanItProMe("nobody"), "ERR");
    p->S_0910Col = "x";
    // The column is kept as text; one that is no number has its own code, apart from the ERR of an
    // unknown name.
    EXPECT_EQ(k->CanItProMe("P"), "ERR_COL");
}

TEST_F(KortSymTest, FFSummaryAndSums)
{
    struct Case {
        QStringList codes;
        QString want;
    };
    const Case cases[] = {
        {{"FFF", "FF_", "FFF"}, "Q1,Q3: FFF; Øvrige: FF_"},
        {{"FFF", "", "FFF"}, "Q1,Q3: FFF"},
        {{"", "FF_", ""}, "FF_"},
        {{"", "", "x"}, "NO"},
    };
    for (const Case &c : cases) {
        TKortSymList l;
        for (int i = 0; i < 3; ++i) {
            TKortSym *k = l.AddIt(QStringLiteral("Q%1").arg(i + 1));
            k->FF_Kode = c.codes[i];
            k->Vgt = i + 0.5;
        }
        // Components are named only when FFF stands beside another code or an empty one. Empty
        // codes are left out, FF_ alone is given without names, and an unknown code such as x
        // counts as none.
        EXPECT_EQ(l.GetFFF(), c.want);
        EXPECT_DOUBLE_EQ(l.GetVgt(), 0.5 + 1.5 + 2.5);
    }
    TKortSymList empty;
    // The device in front is not part of the sum, so its 9 must not show up.
    empty.ExtSym->Vgt = 9;
    EXPECT_DOUBLE_EQ(empty.GetVgt(), 0);
    EXPECT_FALSE(empty.Has11_12());
    empty.AddIt("F")->MatKode = "13";
    EXPECT_TRUE(empty.Has13());
    EXPECT_FALSE(empty.Has11_12());
}

TEST_F(KortSymTest, ConductorListIsKeyedByBothEnds)
{
    TKortLedList l;
    TKortLed *a = l.AddIt("X1", "Q2");
    EXPECT_EQ(l.GetIt("x1", "q2"), a);
    EXPECT_EQ(l.AddIt("x1", "q2"), a);
    // Direction is part of the key: the same two ends in reverse order are another conductor.
    EXPECT_EQ(l.GetIt("q2", "x1"), nullptr);
    l.AddIt("Q2", "F1")->S = 16;
    a->S = 2.5;
    EXPECT_DOUBLE_EQ(l.GetMaxS(), 16);
    l.SetLedType("H07");
    EXPECT_EQ(l[1]->TypeText, "H07");
    // An empty list gives 0, which is no real cross-section.
    EXPECT_DOUBLE_EQ(TKortLedList().GetMaxS(), 0);
}
