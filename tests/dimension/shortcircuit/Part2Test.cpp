#include "CheckFixture.h"
#include "support/TestSupport.h"

#include "dimension/shortcircuit/Dlg2_151.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace
{
const QString kNoteA =
    "a) Udstyrets kortslutningsholdbarhed er bestemt af automatsikring/maksimalafbryder, som det er monteret på.";
}

// TILGANG -> Q1 (breaker, class 11) -> S1 (switch, class 21) -> F1, F2 (breakers) -> W1, W2.
// Protection-table columns: device in front 2, Q1 3, F1/F2 4.
class Part2Test : public CheckTest
{
protected:
    void SetUp() override
    {
        CheckTest::SetUp();
        // type; class; c3 (Icn 230); c4 (Icn 400); c5 (limit 230); c6 (limit 400); c7; c8; c9 (column); c10; c11
        table("kbdat01.csv", "EXTT;11;6;10;6;10;;;2;13;\n"
                             "EXT5;11;6;10;5;5;;;2;13;\n"
                             "QT;11;6;10;6;10;;;3;;\n"
                             "FT;11;3;6;3;6;;;4;;\n"
                             "ST;21;;;;;;;;;\n"
                             "UBT;23;;;;;ub;;;;\n"
                             "PKT;23;;;;;12;7;;;\n"
                             "HT;22;;;;;;;;;\n"
                             "ZT;13;1,5;2,5;;;;;5;;\n");
        // The protection table at 400 V: row = protected type, column = protector's column.
        table("kbdat10.csv", "ST;8;6;4;\n"
                             "FT;12;10;;\n"
                             "QT;15;;;\n");
        table("kbdat09.csv", "ST;9;7;5;\n");
    }
    void buildPanel(bool twoBreakers = true)
    {
        t = supply();
        q1 = add("Q1", 40, {63, 4.5, 40, 70, 70, 'N', 35, 25});
        s1 = add("S1", 40, {63, 4.5, 40, 70, 70, 'N', 35, 25});
        f1 = add("F1", 40, {16, 1.6, 30, 70, 70, 'A', 16, 10});
        W1 = output("W1", 10);
        W2 = output("W2", 10);
        enclosure(24, 0.1);
        panel->SetSymbolList({t, q1});
        panel->SetSymbolList({q1, s1});
        if (twoBreakers) {
            f2 = add("F2", 40, {20, 2.0, 30, 70, 70, 'A', 16, 10});
            panel->SetSymbolList({s1, f1, f2});
            panel->SetSymbolList({f1, W1});
            panel->SetSymbolList({f2, W2});
        } else {
            panel->SetSymbolList({s1, f1});
            panel->SetSymbolList({f1, W1, W2});
        }
        topology();
        entry("Q1", "QT", "11", "3");
        entry("S1", "ST", "21", "");
        entry("F1", "FT", "11", "4");
        if (twoBreakers)
            entry("F2", "FT", "11", "4");
    }
    TSymbol *s1 = nullptr;
};

TEST_F(Part2Test, GroupsAndPathSchemasFollowTheComponentList)
{
    buildPanel();
    ext("EXTT", "2");
    paths({{"EXT", "Q1", "S1", "F1", "E1"}, {"EXT", "Q1", "S1", "F2", "E2"}});
    entry("E1", "UBT", "23", "");
    entry("X1", "HT", "22", "");
    entry("Z1", "ZT", "13", "5");
    prepare();
    // Q1 stands in column 2 of every path: the common device, of class 11.
    EXPECT_EQ(Global.Felles, "Q1");
    EXPECT_EQ(Global.Felles11, "Q1");
    // The other class-11 devices in reverse list order.
    EXPECT_EQ(*Global.List11, QStringList({"F2", "F1"}));
    EXPECT_EQ(*Global.List21, QStringList({"S1"}));
    EXPECT_EQ(*Global.List22, QStringList({"X1"}));
    EXPECT_EQ(*Global.List23, QStringList({"E1"}));
    EXPECT_EQ(*Global.List1213, QStringList({"Z1"}));
    // 2.03/2.04 without the end name: the device in front, Q1, nothing for S1, then F1/F2.
    EXPECT_EQ(Skema203->GetRekkeNo(1)->Cells, QStringList({"EXTT", "QT", "", "FT"}));
    EXPECT_EQ(Skema204->GetRekkeNo(2)->Cells, QStringList({"2", "3", "", "4"}));
    // Column 6 of the device in front.
    EXPECT_DOUBLE_EQ(SupplyLimit, 10);
    FreePart2Lists();
    EXPECT_FALSE(Global.List11);
}

TEST_F(Part2Test, ModeOneTakesTheDeviceInFrontWhenTheBreakerBeforeIsWithinItsLimit)
{
    buildPanel();
    ext("EXTT", "2");
    paths({{"EXT", "Q1", "S1", "F1", "E1"}, {"EXT", "Q1", "S1", "F2", "E2"}});
    prepare();
    QString failing;
    ASSERT_TRUE(CheckList21(failing));
    // S1 at r = 3: e = 8 (EXT), Q1 gives 6 in column 2; 6 <= SupplyLimit 10 and 6 <= 8:
    // the device in front covers S1 with its own column-1 text "8".
    EXPECT_EQ(row202(1), QStringList({"S1", "", "ST", "Besk S1", "400", "", "", "", "8", "EXT", "EXTT",
                                      "Foran tavlen", "", ""}));
    CheckList11();
    // F2 and F1 (r = 4): e = 12 is above SupplyLimit 10, so the walk stops; the largest value in
    // columns 2 .. 3 is Q1's 10: Q1 backs them up.
    EXPECT_EQ(row202(2).mid(0, 12), QStringList({"F2", "", "FT", "Besk F2", "400", "", "", "", "10", "Q1", "QT",
                                                 "Besk Q1"}));
    EXPECT_EQ(row202(3).at(9), "Q1");
    CheckFelles11();
    // Q1 is a back-up in 2.02: its own 400 V capacity, kbdat01 column 6 = 10.
    EXPECT_EQ(row202(4).at(0), "Q1");
    EXPECT_EQ(row202(4).at(7), "10");
    EXPECT_TRUE(row202(4).at(9).isEmpty());
    // Lowest column 9 = 8 (S1), lowest column 8 = 10: MinPositive = 8 <= 10; limit column 6 = 10.
    EXPECT_DOUBLE_EQ(PanelShortCircuitRating(), 8);
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST_F(Part2Test, ModeOneTakesTheBreakerWhenItExceedsTheSupplyLimit)
{
    buildPanel();
    ext("EXT5", "2");
    paths({{"EXT", "Q1", "S1", "F1", "E1"}, {"EXT", "Q1", "S1", "F2", "E2"}});
    prepare();
    // SupplyLimit 5: Q1's 6 is above it, so Q1 covers S1 with its own text.
    EXPECT_DOUBLE_EQ(SupplyLimit, 5);
    QString failing;
    ASSERT_TRUE(CheckList21(failing));
    EXPECT_EQ(row202(1).mid(8, 4), QStringList({"6", "Q1", "QT", "Besk Q1"}));
}

TEST_F(Part2Test, ModeTwoBacksUpBehindTheSwitch)
{
    // No device in front, S1 before the breakers: every back-up stands behind it.
    buildPanel();
    ScProofMode = 2;
    paths({{"", "Q1", "S1", "F1", "E1"}, {"", "Q1", "S1", "F2", "E2"}});
    entry("Q1", "HT", "22", ""); // Q1 no protective device here: nothing before S1 protects
    prepare();
    QString failing;
    ASSERT_TRUE(CheckList21(failing));
    // Different devices behind S1 (F1, F2 with 4 each): one row per back-up.
    ASSERT_EQ(Skema202->Count(), 2);
    EXPECT_EQ(row202(1).mid(8, 2), QStringList({"4", "F1"}));
    EXPECT_EQ(row202(2).mid(0, 1) + row202(2).mid(8, 2), QStringList({"S1", "4", "F2"}));
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST_F(Part2Test, ModeTwoTakesTheCommonDeviceOnce)
{
    buildPanel(false);
    ScProofMode = 2;
    entry("Q1", "HT", "22", "");
    paths({{"", "Q1", "S1", "F1", "E1"}, {"", "Q1", "S1", "F1", "E2"}});
    prepare();
    QString failing;
    ASSERT_TRUE(CheckList21(failing));
    // F1 in column 4 of both paths with the same value: one row.
    ASSERT_EQ(Skema202->Count(), 1);
    EXPECT_EQ(row202(1).mid(8, 2), QStringList({"4", "F1"}));
}

TEST_F(Part2Test, ModeTwoFailsOnPathsThatOnlySayNoOrErr)
{
    for (const char *cell : {"NO", "ERR"}) {
        buildPanel();
        ScProofMode = 2;
        table("kbdat10.csv", QStringLiteral("ST;8;6;%1;\n").arg(cell));
        entry("Q1", "HT", "22", "");
        paths({{"", "Q1", "S1", "F1", "E1"}, {"", "Q1", "S1", "F2", "E2"}});
        prepare();
        QString failing;
        EXPECT_FALSE(CheckList21(failing)) << cell;
        EXPECT_EQ(failing, "S1");
        newModel();
        panel = symbols.get();
        KortSymList = std::make_unique<TKortSymList>();
    }
}

TEST_F(Part2Test, ModeThreeFallsBackOnTheDeviceInFrontWhenNothingBehindBeatsTheSupplyLimit)
{
    buildPanel();
    ScProofMode = 3;
    // Device in front e = 10 (column 2), Q1 6, breakers behind 4; SupplyLimit 8.
    table("kbdat01.csv", "EXT8;11;6;10;8;8;;;2;13;\nQT;11;6;10;6;10;;;3;;\nFT;11;3;6;3;6;;;4;;\nST;21;;;;;;;;;\n");
    table("kbdat10.csv", "ST;10;6;4;\n");
    ext("EXT8", "2");
    paths({{"EXT", "Q1", "S1", "F1", "E1"}, {"EXT", "Q1", "S1", "F2", "E2"}});
    prepare();
    QString failing;
    ASSERT_TRUE(CheckList21(failing));
    // AllHier(2, 8) is False (6 and 4 are not above 8), h = 6 <= e = 10: upstream back-up; Q1's
    // 6 <= 8 and <= 10, so the device in front with its column-1 text "10".
    EXPECT_EQ(row202(1).mid(8, 2), QStringList({"10", "EXT"}));
}

TEST_F(Part2Test, ClassTwentyThreeUsesItsOwnWithstandWithoutAnyProtectiveDevice)
{
    // TILGANG -> S1 (switch) -> W1: the end point E1 has no protective device on its path.
    t = supply();
    s1 = add("S1", 40, {63, 4.5, 40, 70, 70, 'N', 35, 25});
    W1 = output("W1", 10);
    enclosure(24, 0.1);
    panel->SetSymbolList({t, s1});
    panel->SetSymbolList({s1, W1});
    topology();
    entry("S1", "ST", "21", "");
    TKortSym *e1 = entry("E1", "UBT", "23", "", "230");
    e1->Art = "PE";
    paths({{"", "S1", "E1"}});
    for (int pass = 0; pass < 2; ++pass) {
        prepare();
        QString failing;
        ASSERT_TRUE(CheckList23(failing));
        // Column 7 "ub": no peak value of significance, noted once however often part 2 runs.
        EXPECT_EQ(row202(1).at(5), "ub)");
    }
    EXPECT_EQ(Notes202->count("ub) uden betydning"), 1);
    // With numbers in columns 7 and 8 they become Ipk and Icw.
    e1->TypeText = "PKT";
    prepare();
    QString failing;
    ASSERT_TRUE(CheckList23(failing));
    EXPECT_EQ(row202(1).mid(5, 2), QStringList({"12", "7"}));
    // Without column 7 the end point cannot be covered.
    e1->TypeText = "ST";
    prepare();
    EXPECT_FALSE(CheckList23(failing));
    EXPECT_EQ(failing, "E1");
}

TEST_F(Part2Test, DevicesThatDoNotFailGetTheirOwnValuesOrNotes)
{
    buildPanel();
    paths({{"", "Q1", "S1", "F1", "E1"}, {"", "Q1", "S1", "F2", "E2"}});
    entry("X1", "HT", "22", "");
    entry("Z1", "ZT", "13", "5", "230");
    prepare();
    CheckList1213();
    // Z1 at 230 V: kbdat01 column 3 = "1,5", as the table writes it.
    EXPECT_EQ(row202(1).at(0), "Z1");
    EXPECT_EQ(row202(1).at(7), "1,5");
    CheckList22();
    CheckList22();
    EXPECT_EQ(row202(2).at(13), "a)");
    EXPECT_EQ(Notes202->count(kNoteA), 1);
    // Without a device in front the common breaker Q1 gets its own 400 V capacity (column 6).
    CheckFelles11();
    EXPECT_EQ(row202(4).at(0), "Q1");
    EXPECT_EQ(row202(4).at(7), "10");
}

// The walk over the device in front writes F1's row for the first path; the second path's
// breaker behind F1 is above the supply limit and stops the walk, and the back-up in front of
// F1 (Q1) then goes into that same row: one 2.02 row for F1.
TEST_F(Part2Test, BackUpAfterTheWalkOverTheDeviceInFrontTakesTheSameRow)
{
    table("kbdat01.csv", "EXT15;11;6;20;15;15;;;2;13;\n"
                         "QT;11;6;10;6;10;;;3;;\n"
                         "FT;11;3;6;3;6;;;4;;\n"
                         "F3T;11;3;6;3;6;;;5;;\n"
                         "F4T;11;3;6;3;6;;;6;;\n"
                         "ST;21;;;;;;;;;\n");
    table("kbdat10.csv", "ST;8;6;4;\n"
                         "QT;15;;;;\n"
                         "FT;12;10;;20;8\n"
                         "F3T;;;;;\n"
                         "F4T;;;;;\n");
    buildPanel(false);
    ext("EXT15", "2");
    entry("F3", "F3T", "11", "5");
    entry("F4", "F4T", "11", "6");
    // F1's second path runs on through F3 and F4.
    paths({{"EXT", "Q1", "S1", "F1", "E1"}, {"EXT", "Q1", "S1", "F1", "F3", "F4", "E2"}});
    prepare();
    ASSERT_DOUBLE_EQ(SupplyLimit, 15);
    Skema204->Clear();
    Skema204->AddRekke()->Cells = QStringList({"2", "3", "", "4"});
    Skema204->AddRekke()->Cells = QStringList({"2", "3", "", "4", "5", "6"});
    CheckList11();
    QList<QStringList> f1Rows;
    for (int n = 1; n <= Skema202->Count(); ++n)
        if (row202(n).at(0) == "F1")
            f1Rows << row202(n);
    // Path 1: the largest value is the device in front's 12, not above 15: an EXT entry. Path 2:
    // F3's 20 is above 15: the walk stops, and Q1's 10 in front of F1 backs it up in that row.
    ASSERT_EQ(f1Rows.size(), 1);
    EXPECT_EQ(f1Rows[0].mid(8, 4), QStringList({"10", "Q1", "QT", "Besk Q1"}));
    EXPECT_TRUE(answers.asked().isEmpty());
}

// The device in front is taken with its 400 V limit (column 6) alone; a row without the 230 V
// column (5) is no reason to refuse it.
TEST_F(Part2Test, DeviceInFrontNeedsOnlyItsColumnSix)
{
    const struct {
        const char *row;
        bool taken;
        double limit;
    } cases[] = {
        {"EXTX;11;6;10;;12;;;2;13;", true, 12},
        {"EXTX;11;6;10;x;7,5;;;2;13;", true, 7.5},
        {"EXTX;11;6;10;6;;;;2;13;", false, -1},
    };
    buildPanel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        FreeKbdat01();
        table("kbdat01.csv", QString::fromLatin1(c.row) + "\nQT;11;6;10;6;10;;;3;;\n");
        ext("EXTX", "2");
        const qsizetype before = answers.asked().size();
        EXPECT_EQ(SupplyDeviceLimit(), c.taken);
        EXPECT_DOUBLE_EQ(SupplyLimit, c.limit);
        EXPECT_EQ(answers.asked().size() > before, !c.taken);
    }
}

TEST_F(Part2Test, DeviceInFrontWithoutItsTableRowStopsPartTwo)
{
    buildPanel();
    ext("NOSUCH", "2");
    paths({{"EXT", "Q1", "S1", "F1", "E1"}});
    ResetPart2Lists();
    BuildSchemas203And204();
    EXPECT_FALSE(SupplyDeviceLimit());
    EXPECT_DOUBLE_EQ(SupplyLimit, -1);
    ASSERT_FALSE(answers.asked().isEmpty());
    EXPECT_TRUE(answers.last().text.contains("NOSUCH"));
}

TEST_F(Part2Test, Dialog2_151NamesTheDeviceAndGivesTheChoice)
{
    struct Case {
        int button; // 0: closed
        int choice;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
        Dlg2_151Choice = 7;
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            auto radio = [&](int n) { return d.findChild<QRadioButton *>(QStringLiteral("GroupBox1Item%1").arg(n)); };
            EXPECT_EQ(d.objectName(), "Dialog2_151");
            EXPECT_EQ(d.windowTitle(), "TORVELIN, Manglende beskyttelse af koblingsudstyr");
            EXPECT_EQ(d.findChild<QLabel *>("RefLb")->text(), "S1");
            EXPECT_TRUE(radio(1)->isChecked());
            EXPECT_EQ(Dlg2_151Choice, 1);
            if (c.button == 0) {
                d.reject();
                return std::nullopt;
            }
            if (c.button == 1)
                testsupport::keepRender(d, "torvelin-dlg2_151");
            radio(c.button)->setChecked(true);
            d.findChild<QPushButton *>("OkBtn")->click();
            return std::nullopt;
        });
        ShowDialog2_151("S1");
        EXPECT_EQ(Dlg2_151Choice, c.choice) << c.button;
    }
}

TEST_F(Part2Test, MissingValuesAreToldAndTheSchemaShownWithoutFailingTheDevice)
{
    buildPanel();
    // No protection values for S1 at all: mode 1 finds nothing in front of it (column 3).
    table("kbdat10.csv", "FT;12;10;;\n");
    paths({{"", "Q1", "S1", "F1", "E1"}, {"", "Q1", "S1", "F2", "E2"}});
    prepare();
    answers.clear();
    QString failing;
    EXPECT_TRUE(CheckList21(failing));
    // The table tells of each failed lookup of S1 (two paths, two protectors), then the check.
    ASSERT_EQ(answers.asked().size(), 5);
    EXPECT_TRUE(answers.asked().first().text.contains("for type ST"));
    EXPECT_EQ(answers.last().caption, "TORVELIN, kortslutningsberegning.");
    EXPECT_EQ(answers.last().text, "Der findes ingen værdier for nogle foransiddende kortslutningsbeskyttelsesudstyr "
                                   "\r\nforan komponent S1 kolonne 3 (2.41)!");
    EXPECT_EQ(shown, QStringList({"SkemaDialog"}));
    // S1 keeps its row without a back-up.
    EXPECT_EQ(row202(1).at(0), "S1");
    EXPECT_TRUE(row202(1).at(9).isEmpty());
}
