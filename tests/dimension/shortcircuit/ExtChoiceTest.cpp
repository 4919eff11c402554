/*
 * Checks the dialog-free steps that choose the device in front of the panel: compact breakers,
 * modular breakers and fuses. In each group a list call reads the tables for the entries on offer
 * and, where there is one, the breaking capacity, and a type code call then stores the chosen type
 * in the shared ext() entry. AcceptExtSym or RejectExtSym ends the choice. Three tests use the
 * sample tables; the last two take the tables away or break them and read the resulting messages
 * from answers.
 */
#include "dimension/shortcircuit/ExtChoice.h"

#include "TablesFixture.h"

using ExtChoiceTest = ExtSymTest;

TEST_F(ExtChoiceTest, CompactBreakerFromFamilyAndRating)
{
    useSampleTables();
    const QStringList families = CompactFamilies();
    ASSERT_EQ(families, QStringList({"TK-63", "TK-125", "TK-250"}));
    QString capacity;
    // TK-125: kbdat02 column 2 = 2 -> kbdat03 column 2 = 40 .. 125; column 4 = 36 kA.
    EXPECT_EQ(CompactFamilyRatings("TK-125", capacity), QStringList({"40", "50", "63", "80", "100", "125"}));
    EXPECT_EQ(capacity, "36 kA");
    // Column 3 = 3 -> kbdat04 row 80, column 3.
    EXPECT_EQ(CompactTypeCode("TK-125", "80"), "TK-125-80");
    EXPECT_EQ(ext()->TypeText, "TK-125-80");
    // No message means that each lookup so far found a usable cell.
    EXPECT_TRUE(answers.asked().isEmpty());
    AcceptExtSym();
    EXPECT_EQ(ext()->RefName, "EXT");
    // The entry was named "EXT" by the accept, so this lookup also shows that letter case does not
    // matter.
    EXPECT_EQ(KortSymList->GetIt("ext"), ext());
}

TEST_F(ExtChoiceTest, ModularBreakerCapacityFollowsTheSupplyKind)
{
    useSampleTables();
    // STypeC: the devices of kbdat05 column 3.
    EXPECT_EQ(ModularDevices(TStroem::STypeC), QStringList({"TM-B", "TM-C", "TM-D"}));
    EXPECT_EQ(ModularDevices(TStroem::STypeB), QStringList({"TM-B", "TM-C"}));
    const QStringList entries = ModularEntries("TM-D");
    // kbdat06 column 3: the ratings of TM-D, the empty cells under them left out.
    EXPECT_EQ(entries, QStringList({"10", "16", "20", "25", "32", "40", "50", "63"}));
    QString capacity;
    // TM-D16 at 400 V: kbdat01 column 6 = 10; at 230 V column 4 = 10 as well.
    EXPECT_EQ(ModularTypeCode("TM-D", "16", TStroem::STypeC, capacity), "TM-D16");
    EXPECT_EQ(capacity, "10 kA");
    EXPECT_EQ(ModularTypeCode("TM-B", "13", TStroem::STypeA, capacity), "TM-B13");
    EXPECT_EQ(capacity, "6 kA");
    EXPECT_EQ(ext()->TypeText, "TM-B13");
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST_F(ExtChoiceTest, FuseKindsAndBackOut)
{
    useSampleTables();
    QString capacity;
    const QStringList dz = FuseRatings(1, capacity);
    EXPECT_EQ(capacity, "50 kA");
    ASSERT_FALSE(dz.isEmpty());
    const QStringList nh = FuseRatings(0, capacity);
    // The same string served the call before, so a new kind must overwrite the old 50 kA.
    EXPECT_EQ(capacity, "100 kA");
    EXPECT_EQ(FuseTypeCode("20", "Do sikringer, gG"), "SIK-D02-20");
    EXPECT_EQ(ext()->TypeText, "SIK-D02-20");
    // Tilbage: everything of ExtSym is cleared, its type too.
    RejectExtSym();
    EXPECT_TRUE(ext()->TypeText.isEmpty());
    EXPECT_EQ(KortSymList->GetIt("ext"), nullptr);
}

TEST_F(ExtChoiceTest, MissingTablesGiveMessagesNotCrashes)
{
    // DataFilesDir is an empty folder: no list table can be opened.
    EXPECT_TRUE(CompactFamilies().isEmpty());
    QString capacity;
    EXPECT_TRUE(CompactFamilyRatings("TK-63", capacity).isEmpty());
    EXPECT_TRUE(CompactTypeCode("TK-63", "16").isEmpty());
    EXPECT_TRUE(ModularDevices(TStroem::STypeA).isEmpty());
    EXPECT_TRUE(ModularEntries("TM-B").isEmpty());
    EXPECT_TRUE(FuseRatings(2, capacity).isEmpty());
    EXPECT_TRUE(FuseTypeCode("16", "Dz sikringer, gG").isEmpty());
    // Stops the test here if nothing was reported, since first() and last() need a non-empty list.
    ASSERT_FALSE(answers.asked().isEmpty());
    EXPECT_EQ(answers.asked().first().text, "Fejl i fil " + DataFilesDir + "kbdat02.csv, filen kan ikke åbnes.");
    EXPECT_EQ(answers.last().text, "Fejl i fil KBDATA17 kol. 1 for type Dz sikringer, gG");
}

TEST_F(ExtChoiceTest, UnusableCellsAreReportedAndTheChoiceGoesOn)
{
    table("kbdat02.csv", "FAM;x;;\n");
    table("kbdat03.csv", "16\n");
    QString capacity;
    EXPECT_TRUE(CompactFamilyRatings("FAM", capacity).isEmpty()); // column "x": -1, no list entries
    // The unit is added even to an empty cell, so column 4 without a value leaves only " kA".
    EXPECT_EQ(capacity, " kA");
    EXPECT_EQ(answers.last().text, "Fejl i fil KBDATA02 kol. 4 for type FAM");
    // One call gives two messages: the empty column 3 is reported first, then the lookup still
    // runs for row 16 with column -1. That is why the next check reads the last message but one.
    CompactTypeCode("FAM", "16");
    EXPECT_EQ(answers.asked().at(answers.asked().size() - 2).text, "Fejl i fil KBDATA02 kol. 3 for type FAM");
    EXPECT_EQ(answers.last().text, "Fejl i fil KBDATA04 kol. -1 for type 16");
}
