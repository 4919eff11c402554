#include "CheckFixture.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/shortcircuit/Dlg3_66.h"
#include "dimension/shortcircuit/Dlg3_82.h"
#include "dimension/shortcircuit/Dlg4_02.h"
#include "dimension/shortcircuit/Kort1Unt.h"
#include "dimension/shortcircuit/Kort3Unt.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
const QString kNoteB = "b) Alle interne ledere er beskyttet af et kortslutningsbeskyttelsesudstyr.";
const QString kNoteC = "c) Lederen er ikke beskyttet ved den foreløbigt bestemte Ik,max for tavlen.";
const QString kNoteD = "d) Lederen er ikke beskyttet af det valgte kortslutningsbeskyttelsesudstyr.";

// Works a form through a button of its own.
std::function<std::optional<int>(QDialog &)> click(const char *button)
{
    return [button](QDialog &d) -> std::optional<int> {
        d.findChild<QPushButton *>(QString::fromLatin1(button))->click();
        return std::nullopt;
    };
}
// Chooses item n of dialog 3.82 or 3.83 (and, for the fifth, types a current).
std::function<std::optional<int>(QDialog &)> choose(int n, const QString &ik = {})
{
    return [n, ik](QDialog &d) -> std::optional<int> {
        auto &dlg = dynamic_cast<TDialog3_82 &>(d);
        dlg.Choices->button(n)->setChecked(true);
        if (dlg.IkEd)
            dlg.IkEd->setText(ik);
        dlg.OkBtn->click();
        return std::nullopt;
    };
}
} // namespace

// TILGANG -> Q1 (class 11) -> S1 (switch) -> F1, F2 (class 11) -> W1, W2; conductors Q1-S1 of
// 16 mm², S1-F1 and F1-F2 (F2 hangs on F1 in S1's branch) of 2,5 mm², flexible.
class Part3Test : public CheckTest
{
protected:
    void SetUp() override
    {
        CheckTest::SetUp();
        writeTables();
        t = supply();
        q1 = add("Q1", 40, {63, 4.5, 40, 70, 70, 'N', 35, 25});
        s1 = add("S1", 40, {63, 4.5, 40, 70, 70, 'N', 35, 25});
        f1 = add("F1", 40, {16, 1.6, 30, 70, 70, 'A', 16, 10});
        f2 = add("F2", 40, {20, 2.0, 30, 70, 70, 'A', 16, 10});
        W1 = output("W1", 10);
        W2 = output("W2", 10);
        enclosure(24, 0.1);
        panel->SetSymbolList({t, q1});
        panel->SetSymbolList({q1, s1});
        panel->SetSymbolList({s1, f1, f2});
        panel->SetSymbolList({f1, W1});
        panel->SetSymbolList({f2, W2});
        topology();
        s1->ASymbolWire->WireIn->SIntChosen = 16;
        f1->ASymbolWire->WireIn->SIntChosen = 2.5;
        f2->ASymbolWire->WireIn->SIntChosen = 2.5;
        entry("Q1", "QT", "11", "3");
        entry("S1", "ST", "21", "");
        entry("F1", "FT", "11", "4")->AfKode = "F2"; // the next outlet of S1's branch
        entry("F2", "FT", "11", "4");
        for (const char *e : {"E1", "E2"})
            entry(e, "ET", "23", "")->Art = "PE";
        Global.TavleKlasse = "2";
        PanelRating = 8;
        paths({{"", "Q1", "S1", "F1", "E1"}, {"", "Q1", "S1", "F2", "E2"}});
    }
    void writeTables()
    {
        table("kbdat01.csv", "EXTT;11;6;10;6;10;;;2;13;\n"
                             "QT;11;6;10;6;10;;;3;;\n"
                             "FT;11;3;6;3;6;;;4;;\n"
                             "ST;21;;;;;;;;;\n");
        // kbdat13: column 2 the ranking value, 3 .. 10 the phase classes, 11 .. 18 protective earth.
        table("kbdat13.csv", "EXTT;50;400;400;400;400;400;400;400;400;300;300;300;300;300;300;300;300\n"
                             "QT;20;150;150;150;150;150;150;200;200;100;100;100;100;100;100;100;100\n"
                             "FT;10;60;60;60;60;60;60;80;80;40;40;40;40;40;40;40;40\n");
        // kbdat15/16: Y (col 7) = 1, A (col 8) = 2, B (col 9) = 3, floor (col 16) 0,5, so that for
        // 1 < I <= 10: 10^(2 + log10 I) / 1000 = I / 10.
        const QString lt = ";0;0;0;0;0;1;2;3;0;0;0;0;0;0;0,5\n";
        table("kbdat16.csv", "QT" + lt + "FT" + lt);
        table("kbdat15.csv", "EXTT" + lt);
    }
    void withExt()
    {
        ext("EXTT", "2");
        paths({{"EXT", "Q1", "S1", "F1", "E1"}, {"EXT", "Q1", "S1", "F2", "E2"}});
    }
    QStringList row302(int n) const
    {
        const TRekke *r = Skema302->GetRekkeNo(n);
        return r ? r->Cells : QStringList();
    }
    TSymbol *s1 = nullptr;
};

TEST_F(Part3Test, ModeOneProtectsEveryConductorFromInFrontAndHandsOverToPartFour)
{
    withExt();
    Global.TavleKlasse = "1";
    EXPECT_EQ(RunPart3(), Part3Done);
    // The three conductors: in front of each, EXT (50) and Q1 (20): the smallest ranking value
    // is Q1's. Withstand 16² x 13225 / 1000 = 3385,6 and 2,5² x 13225 / 1000 = 82,66.
    // Let-through: Q1 at 400 V, kbdat01 column 4 = 10, at most PanelIkMax 8: 8 / 10 = 0,8 (floor
    // 0,5). Ikmin: kbdat13 column 10 (16 mm²) = 200, column 6 (2,5 mm²) = 150.
    EXPECT_EQ(row302(1), QStringList({"Q1", "S1", "H07 V-K", "Nej", "16", "3385,6", "Q1", "QT", "Besk Q1", "0,8",
                                      "400", "200", "OK"}));
    EXPECT_EQ(row302(2), QStringList({"S1", "F1", "H07 V-K", "Nej", "2,5", "82,66", "Q1", "QT", "Besk Q1", "0,8",
                                      "400", "150", "OK"}));
    // F2 hangs on F1 in S1's branch chain: its conductor comes from F1.
    EXPECT_EQ(row302(3).mid(0, 2), QStringList({"F1", "F2"}));
    // Enclosure of class 1 with a class-11 device in front: column 3 = 6 at 230 V, so 6 / 10 = 0,6;
    // S = sqrt(0,6 x 1000 / 20449) = 0,17 -> 1,5 mm²; withstand 1,5² / 1000 x 20449 = 46,01;
    // kbdat13 column 13 (earth, 1,5 mm²) = 300.
    EXPECT_EQ(row302(4), QStringList({"X1:PE.xx", "Udsatte dele", "H07 V-K", "Nej", "1,5", "46,01", "EXT", "EXTT",
                                      "Foran tavlen", "0,6", "230", "300", "OK"}));
    EXPECT_EQ(Skema302->Count(), 4);
    // No conductor counts on its own withstand: note b); the largest Ikmin is the earth row's
    // 300 A = 0,3 kA (schema 2.02 is empty here).
    EXPECT_DOUBLE_EQ(PanelIkMax, 8);
    EXPECT_DOUBLE_EQ(PanelIkMin, 0.3);
    EXPECT_DOUBLE_EQ(LedKol6Value, 999999);
    EXPECT_EQ(LedKol13Text, "b)");
    EXPECT_EQ(LedKol12Text, "0,3");
    EXPECT_TRUE(Notes202->contains(kNoteB));
    EXPECT_EQ(shown, QStringList({"Dialog3_66", "B3_02Dlg", "B2_02Dlg", "Dialog4_02"}));
    EXPECT_EQ(Kort4Data.A3, "8");
    EXPECT_EQ(Kort4Data.I2, "0,3");
}

TEST_F(Part3Test, ModeOneWithoutAnyDeviceInFrontCountsTheConductorsOwnWithstand)
{
    // Q1 no protective device: nothing in front of S1's conductor.
    entry("Q1", "QT", "21", "");
    PanelRating = 25;
    EXPECT_EQ(RunPart3(), Part3Done);
    // Every conductor: "Nej", no device, "a)"; the smallest withstand of them is 2,5 mm²'s 82,66.
    EXPECT_EQ(row302(1).mid(3, 4), QStringList({"Nej", "16", "3385,6", ""}));
    EXPECT_EQ(row302(1).at(12), "a)");
    EXPECT_EQ(row302(3).at(12), "a)");
    EXPECT_DOUBLE_EQ(LedKol6Value, 82.66);
    EXPECT_EQ(LedKol6Text, "82,66");
    EXPECT_TRUE(LedKol13Text.isEmpty());
    // PanelRating 25 and no device named in 3.02: at most 10 kA.
    EXPECT_DOUBLE_EQ(PanelIkMax, 10);
}

TEST_F(Part3Test, ModeTwoTakesTheBackUpsOfTheSwitchgearBeforeTheConductor)
{
    ScProofMode = 2;
    entry("Q1", "ST", "21", "");
    // Part 2 left Q1 (column 2) backed up by F1 and by F2.
    for (const char *b : {"F1", "F2"})
        Skema202->AddRekke()->Cells = QStringList({"Q1", "", "ST", "", "400", "", "", "", "4", b, "FT", "", "", ""});
    EXPECT_EQ(RunPart3(), Part3Done);
    // Q1-S1 (c = 3): F1 and F2 stand behind it and back up Q1, which stands before it (o = 2):
    // laid short-circuit-proof, two rows with the same From and To.
    EXPECT_EQ(row302(1).mid(0, 7), QStringList({"Q1", "S1", "H07 V2-K", "Ja", "16", "3385,6", "F1"}));
    EXPECT_EQ(row302(2).mid(0, 7), QStringList({"Q1", "S1", "H07 V2-K", "Ja", "16", "3385,6", "F2"}));
    // F1 at 400 V: column 4 = 6, at most 8: 6 / 10 = 0,6; Ikmin column 10 (16 mm²) = 80.
    EXPECT_EQ(row302(1).mid(9, 4), QStringList({"0,6", "400", "80", "OK"}));
    // Ikmin over 3.02 = 80 A (the 2,5 mm² rows need 60): 0,08 kA.
    EXPECT_EQ(LedKol12Text, "0,08");
}

TEST_F(Part3Test, ExtraTerminalRowsGetAnEarthConductorPerPathEnd)
{
    table("kbdat15.csv", "FT;0;0;0;0;0;1;2;3;0;0;0;0;0;0;0,5\n");
    actions["Dialog3_66"] = click("JaBtn");
    EXPECT_EQ(RunPart3(), Part3Done);
    ASSERT_EQ(Skema302->Count(), 5);
    // Enclosure class 2, path ends F1 and F2 (class 11): at 230 V column 3 = 3 kA: 3 / 10 = 0,3.
    // Only class 11/12 ends: S = MinCrossSection25(0,3) = 2,5; withstand 2,5² / 1000 x 20449 =
    // 127,81; Ikmin kbdat13 column 14 (earth, 2,5 mm²) = 40.
    EXPECT_EQ(row302(4), QStringList({"X1:PE.xx", "X2:PE.xx", "H07 V-K", "Nej", "2,5", "127,81", "F1", "FT",
                                      "Besk F1", "0,3", "230", "40", "OK"}));
    EXPECT_EQ(row302(5).at(6), "F2");
    // F1/F2 without earth columns in kbdat13: no Ikmin, so not shown to protect the earth rows.
    table("kbdat13.csv", "QT;20;150;150;150;150;150;150;200;200\nFT;10;60;60;60;60;60;60;80;80\n");
    actions["Dialog3_83"] = choose(2);
    EXPECT_EQ(RunPart3(), 2);
    EXPECT_EQ(row302(4).mid(11, 2), QStringList({"", "d)"}));
    EXPECT_EQ(row302(1).at(12), "OK");
}

// Dialog 3.66 answered "JA" where one path has no protective device at all (Q1 and F2 are
// switches here): that path still gets its earth row, with no device, marked a); no data table
// is asked for a type without a name, also when a class-13 end makes the cross-section iterate.
TEST_F(Part3Test, ExtraTerminalRowsForAPathWithoutAProtectiveDevice)
{
    table("kbdat15.csv", "FT;0;0;0;0;0;1;2;3;0;0;0;0;0;0;0,5\n");
    actions["Dialog3_66"] = click("JaBtn");
    entry("Q1", "ST", "21", "");
    entry("F2", "ST", "21", "");
    for (const char *cls : {"11", "13"}) {
        SCOPED_TRACE(cls);
        entry("F1", "FT", cls, "4");
        const qsizetype before = answers.asked().size();
        RunPart3();
        ASSERT_EQ(Skema302->Count(), 5);
        // Class 11 ends: MinCrossSection25 gives 2,5; a class-13 end: the section iterated over
        // the kbdat13 values of the path ends that have a device.
        const QString S = row302(4).value(4);
        if (QString(cls) == "11")
            EXPECT_EQ(S, "2,5");
        EXPECT_FALSE(S.isEmpty());
        EXPECT_EQ(row302(4).mid(0, 4), QStringList({"X1:PE.xx", "X2:PE.xx", "H07 V-K", "Nej"}));
        EXPECT_EQ(row302(4).mid(6, 3), QStringList({"F1", "FT", "Besk F1"}));
        EXPECT_EQ(row302(5), QStringList({"X1:PE.xx", "X2:PE.xx", "H07 V-K", "Nej", S, "", "", "", "", "", "230", "",
                                          "a)"}));
        for (qsizetype i = before; i < answers.asked().size(); ++i)
            ADD_FAILURE() << answers.asked()[i].text.toStdString();
    }
}

TEST_F(Part3Test, ABusbarPieceTakesItsWithstandFromItsType)
{
    auto *bar = new TSymbol;
    bar->Name = "SK1";
    bar->TypeText = "SKT";
    panel->SlSkinner.Add(bar);
    f1->ASymbolWire->WireIn->WType = 3;
    f1->ASymbolWire->WireIn->WChosenTypeName = "SK1";
    table("kbdat01.csv", "QT;11;6;10;6;10;;;3;;\nFT;11;3;6;3;6;;;4;;\nSKT;;;;;;;25;;;\n");
    EXPECT_EQ(RunPart3(), Part3Done);
    // "Skinne", always "Ja", no cross-section, withstand kbdat01 column 8 = 25.
    EXPECT_EQ(row302(2).mid(0, 7), QStringList({"S1", "F1", "Skinne", "Ja", "", "25", "Q1"}));
}

TEST_F(Part3Test, ModeFourTakesTheDeviceBehindUnlessOneInFrontRanksLower)
{
    ScProofMode = 4;
    EXPECT_EQ(RunPart3(), Part3Done);
    // Q1-S1 (c = 3): in front Q1 ranks 20, behind F1/F2 rank 10: x = 20 is not below y = 10, so
    // every path's device behind protects it, laid short-circuit-proof: two rows.
    EXPECT_EQ(row302(1).mid(0, 7), QStringList({"Q1", "S1", "H07 V2-K", "Ja", "16", "3385,6", "F1"}));
    EXPECT_EQ(row302(2).mid(0, 7), QStringList({"Q1", "S1", "H07 V2-K", "Ja", "16", "3385,6", "F2"}));
    // F1 at 400 V: column 4 = 6 -> 6 / 10 = 0,6.
    EXPECT_EQ(row302(1).at(9), "0,6");
}

TEST_F(Part3Test, ModeFourTakesTheDeviceInFrontWhenItRanksBelowEveryOneBehind)
{
    ScProofMode = 4;
    table("kbdat13.csv", "QT;20;150;150;150;150;150;150;200;200\nFT;30;60;60;60;60;60;60;80;80\n");
    EXPECT_EQ(RunPart3(), Part3Done);
    // x = 20 (Q1) < y = 30 (F1/F2): Q1, "Ja".
    EXPECT_EQ(row302(1).mid(2, 5), QStringList({"H07 V2-K", "Ja", "16", "3385,6", "Q1"}));
    EXPECT_EQ(row302(2).mid(0, 2), QStringList({"S1", "F1"}));
}

TEST_F(Part3Test, ALetThroughAboveTheWithstandAsksToReduceTheCurrent)
{
    // F1's conductor of 0,2 mm²: 0,2² x 13225 / 1000 = 0,53 < 0,8 -> "c)".
    f1->ASymbolWire->WireIn->SIntChosen = 0.2;
    actions["Dialog3_82"] = [](QDialog &d) -> std::optional<int> {
        EXPECT_EQ(dynamic_cast<TDialog3_82 &>(d).IkLb->text(), "8");
        return choose(5, "4")(d);
    };
    EXPECT_EQ(RunPart3(), Part3Done);
    // Second pass at 4 kA: 4 / 10 = 0,4, raised to the floor 0,5 <= 0,53: "OK".
    EXPECT_DOUBLE_EQ(PanelIkMax, 4);
    EXPECT_EQ(row302(2).mid(5, 1) + row302(2).mid(9, 1) + row302(2).mid(12, 1), QStringList({"0,53", "0,5", "OK"}));
    EXPECT_EQ(shown.count("Dialog3_82"), 1);
    EXPECT_EQ(shown.count("B3_02Dlg"), 2);
    EXPECT_FALSE(Notes302->contains(kNoteC));
}

TEST_F(Part3Test, DialogAnswersGiveTheResultCodes)
{
    f1->ASymbolWire->WireIn->SIntChosen = 0.2; // "c)" as above
    for (int choice : {1, 2, 3, 4}) {
        actions["Dialog3_82"] = choose(choice);
        EXPECT_EQ(RunPart3(), choice);
        EXPECT_EQ(row302(2).at(12), "c)");
        EXPECT_TRUE(Notes302->contains(kNoteC));
    }
    actions.clear();
    // Tilbage in either report starts the check again.
    actions["B3_02Dlg"] = click("CancelBtn");
    EXPECT_EQ(RunPart3(), Part3Restart);
    f1->ASymbolWire->WireIn->SIntChosen = 2.5;
    actions["B3_02Dlg"] = click("OkBtn");
    actions["B2_02Dlg"] = click("CancelBtn");
    EXPECT_EQ(RunPart3(), Part3Restart);
    actions["B2_02Dlg"] = click("OkBtn");
    EXPECT_EQ(RunPart3(), Part3Done);
}

TEST_F(Part3Test, UnprotectedConductorsGoToDialog3_83)
{
    struct Case {
        const char *what;
        QString table, text;
    };
    const Case cases[] = {
        // No ranking value for Q1 (kbdat13 lacks it): no device can be decided, "-FEJL-".
        {"no ranking value", "kbdat13.csv", "FT;10;60;60;60;60;60;60;80;80\n"},
        // No let-through data (kbdat16 lacks Q1): never the stand-in 0,01.
        {"no let-through row", "kbdat16.csv", "FT;0;0;0;0;0;1;2;3;0;0;0;0;0;0;0,5\n"},
        // No current in kbdat01 column 4: nothing reaches log10.
        {"no current", "kbdat01.csv", "QT;11;6;;6;10;;;3;;\nFT;11;3;6;3;6;;;4;;\nST;21;;;;;;;;;\n"},
    };
    for (const Case &c : cases) {
        table(c.table, c.text);
        for (int choice : {1, 2, 3}) {
            actions["Dialog3_83"] = choose(choice);
            shown.clear();
            EXPECT_EQ(RunPart3(), choice) << c.what;
            EXPECT_EQ(row302(1).at(12), "d)") << c.what;
            EXPECT_TRUE(Notes302->contains(kNoteD)) << c.what;
            EXPECT_TRUE(shown.contains("Dialog3_83")) << c.what;
            EXPECT_FALSE(shown.contains("Dialog4_02")) << c.what;
        }
        writeTables();
    }
}

TEST_F(Part3Test, FejlRowsAreMarkedAndNeverPassAsProtected)
{
    table("kbdat13.csv", "FT;10;60;60;60;60;60;60;80;80\n");
    actions["Dialog3_83"] = choose(2);
    EXPECT_EQ(RunPart3(), 2);
    // Q1 has no ranking value and stands in front of every conductor: "-FEJL-", marked "d)".
    EXPECT_EQ(row302(1).at(3), "-FEJL-");
    EXPECT_EQ(row302(1).at(6), "-FEJL-");
    EXPECT_EQ(row302(1).at(12), "d)");
    EXPECT_FALSE(shown.contains("B2_02Dlg"));
}

TEST_F(Part3Test, NoRatingFromTheDeviceInFrontSendsTheCheckBackToItsChoice)
{
    withExt();
    PanelRating = -1;
    EXPECT_EQ(RunPart3(), Part3ChangeExt);
    ASSERT_FALSE(answers.asked().isEmpty());
    EXPECT_TRUE(answers.last().text.contains("(3.01)"));
    EXPECT_TRUE(shown.isEmpty());
    // A device in front that 3.02 names but whose limit column is missing: the same.
    PanelRating = 8;
    table("kbdat01.csv", "EXTT;11;6;10;;;;;2;13;\nQT;11;6;10;6;10;;;3;;\nFT;11;3;6;3;6;;;4;;\n");
    table("kbdat13.csv", "EXTT;5;400;400;400;400;400;400;400;400\nQT;20;150;150;150;150;150;150;200;200\n"
                         "FT;10;60;60;60;60;60;60;80;80\n");
    EXPECT_EQ(RunPart3(), Part3ChangeExt);
    EXPECT_EQ(row302(1).at(6), "EXT");
    EXPECT_TRUE(answers.last().text.contains("EXTT"));
}

TEST_F(Part3Test, ConductorsFollowTheSupplyTrace)
{
    BuildKortLedList();
    ASSERT_EQ(KortLedList->Count(), 3);
    // The main device's own conductor (from TILGANG) is no internal conductor.
    EXPECT_EQ(KortLedList->GetIt("TILGANG", "Q1"), nullptr);
    const TKortLed *l = KortLedList->GetIt("f1", "f2");
    ASSERT_NE(l, nullptr);
    EXPECT_DOUBLE_EQ(l->S, 2.5);
    EXPECT_EQ(l->WType, 0);
    TRekke r;
    AddEmptyColumns(r);
    EXPECT_EQ(r.Cells, QStringList(13, QString()));
    // Schemas 3.04/3.05: the protective devices and their ranking values; S1 and the ends empty.
    withExt();
    CopySchemaForPart3();
    EXPECT_EQ(Skema304->GetRekkeNo(1)->Cells, QStringList({"EXT", "Q1", "", "F1", ""}));
    EXPECT_EQ(Skema305->GetRekkeNo(2)->Cells, QStringList({"50", "20", "", "10", ""}));
}

// Parts 1, 2 and 3 in the order of the sequencer, on the same panel with the component list
// built by part 1 from the drawing (no device in front, mode 1).
TEST_F(Part3Test, PartsOneToThreeTogether)
{
    for (auto [s, type] : {std::pair{q1, "QT"}, {s1, "ST"}, {f1, "FT"}, {f2, "FT"}})
        s->TypeText = type;
    panel->GetTavle()->TypeText = "CAB";
    table("kbdat01.csv", "QT;11;6;10;6;10;;;3;;\n"
                         "FT;11;3;6;3;6;;;4;;\n"
                         "ST;21;;;;;;;0;;\n"
                         "ET;23;;;;;ub;;0;;\n");
    // Protection at 400 V (columns: Q1 3, F1/F2 4) and, for the end points, at 230 V.
    table("kbdat10.csv", "ST;;6;4\nFT;;10;\n");
    table("kbdat09.csv", "ET;;5;3\n");
    table("matdat01.csv", "QT;Maker;;;MM;Afbryder;16;;;8;Icu\n");
    table("matdat02.csv", "CAB;E%d;;2;ET;IP55\n");
    ASSERT_TRUE(LoadKbdat01());
    KortSymList = std::make_unique<TKortSymList>();
    Global.Tavle = panel->GetTavle();
    Global.StroemType = TStroem::STypeE;
    GetMatdat02Value("CAB", 4, Global.TavleKlasse);
    SetupExtSym();
    BuildSchema121();
    CollectKortSyms();
    ASSERT_EQ(Skema121->GetRekkeNo(2)->Cells, QStringList({"", "Q1", "S1", "F2", "E2"}));
    ResetPart2Lists();
    BuildSchemas203And204();
    ASSERT_TRUE(SupplyDeviceLimit());
    QString failing;
    ASSERT_TRUE(CheckList21(failing));
    CheckList11();
    CheckFelles11();
    ASSERT_TRUE(CheckList23(failing)) << failing.toStdString();
    // S1: Q1 in front gives 6; F2, F1: Q1 gives 10; Q1 its own 10 (column 6); E1, E2 at 230 V:
    // the largest upstream value is Q1's 5.
    QStringList backups;
    for (const TRekke *r : *Skema202)
        backups << r->GetCol(1) + ":" + r->GetCol(9) + ":" + r->GetCol(10) + ":" + r->GetCol(8);
    EXPECT_EQ(backups, QStringList({"S1:6:Q1:", "F2:10:Q1:", "F1:10:Q1:", "Q1:::10", "E1:5:Q1:", "E2:5:Q1:"}));
    // Lowest column 9 = 5, lowest column 8 = 10: 5 kA.
    PanelRating = PanelShortCircuitRating();
    EXPECT_DOUBLE_EQ(PanelRating, 5);
    EXPECT_EQ(RunPart3(), Part3Done);
    // Q1 (ranking 20) in front of every conductor; 10 at most 5 kA: 5 / 10 = 0,5, the floor.
    EXPECT_EQ(row302(1), QStringList({"Q1", "S1", "H07 V-K", "Nej", "16", "3385,6", "Q1", "QT", "Funk Q1", "0,5",
                                      "400", "200", "OK"}));
    EXPECT_EQ(Skema302->Count(), 3);
    EXPECT_DOUBLE_EQ(PanelIkMax, 5);
    EXPECT_DOUBLE_EQ(PanelIkMin, 0.2);
    // Part 4: Q1, the common device, backs up devices in 2.02 and is of kind "MM".
    EXPECT_EQ(Kort4Data.ATypeSymbol, "KORT_MM");
    EXPECT_EQ(Kort4Data.A3, "5");
    // Nothing was missing on the way: no schema had to be shown.
    EXPECT_FALSE(shown.contains("SkemaDialog"));
}
