// Parts 1 to 3 over a panel like the demo's, with the sample data tables of dimension/data.
#include "CheckFixture.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/shortcircuit/Dlg3_82.h"
#include "dimension/shortcircuit/Kort1Unt.h"
#include "dimension/shortcircuit/Kort3Unt.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// TILGANG -> Q1 (TM-MCCB63, class 11) -> SKINNE1 (SK-250, class 23) -> F1 (TM-C16), F2 (TM-C20)
// (class 12) -> W1, W2; enclosure SKAB-800 (class 2, end names PE01, PE02 of type PE-SKINNE).
class SampleCheckTest : public CheckTest
{
protected:
    void SetUp() override
    {
        CheckTest::SetUp();
        DataFilesDir = QStringLiteral(WEX_SOURCE_DIR "/dimension/data/DATA/DATA_FILES/");
        t = supply();
        q1 = add("Q1", 40, {63, 4.5, 40, 70, 70, 'A', 35, 25});
        bar = add("SKINNE1", 45, {250, 2, 35, 90, 90, 'N', 50, 35});
        f1 = add("F1", 40, {16, 1.6, 30, 70, 70, 'A', 16, 10});
        f2 = add("F2", 40, {20, 2.0, 30, 70, 70, 'A', 16, 10});
        W1 = output("W1", 10);
        W2 = output("W2", 16);
        enclosure(24, 0.1)->TypeText = "SKAB-800";
        for (auto [s, type] : {std::pair{q1, "TM-MCCB63"}, {bar, "SK-250"}, {f1, "TM-C16"}, {f2, "TM-C20"}})
            s->TypeText = type;
        panel->SetSymbolList({t, q1});
        panel->SetSymbolList({q1, bar});
        panel->SetSymbolList({bar, f1, f2});
        panel->SetSymbolList({f1, W1});
        panel->SetSymbolList({f2, W2});
        topology();
        bar->ASymbolWire->WireIn->SIntChosen = 16;
        f1->ASymbolWire->WireIn->SIntChosen = 2.5;
        f2->ASymbolWire->WireIn->SIntChosen = 2.5;
        ASSERT_TRUE(LoadKbdat01());
        Global.Tavle = panel->GetTavle();
        Global.StroemType = TStroem::STypeE;
        GetMatdat02Value("SKAB-800", 4, Global.TavleKlasse);
    }
    TSymbol *bar = nullptr;
};

TEST_F(SampleCheckTest, DemoLikePanelThroughPartsOneToThree)
{
    SetupExtSym();
    BuildSchema121();
    CollectKortSyms();
    ASSERT_EQ(Skema121->GetRekkeNo(1)->Cells, QStringList({"", "Q1", "SKINNE1", "F1", "PE01"}));
    ResetPart2Lists();
    BuildSchemas203And204();
    ASSERT_TRUE(SupplyDeviceLimit());
    QString failing;
    CheckFelles11();
    CheckList1213();
    ASSERT_TRUE(CheckList23(failing)) << failing.toStdString();
    QStringList rows;
    for (const TRekke *r : *Skema202)
        rows << QStringList({r->GetCol(1), r->GetCol(5), r->GetCol(8), r->GetCol(9), r->GetCol(10)}).join(":");
    // Q1, the common breaker: its own 400 V capacity, kbdat01 column 6 = 25. F1, F2: column 4 = 6.
    // SKINNE1 at 400 V: kbdat10 column 5 (Q1) = 25 before it, the largest upstream value: Q1.
    // PE01, PE02 at 230 V: kbdat09 column 5 = 25 (Q1) and column 3 = 6 (F1/F2): Q1.
    EXPECT_EQ(rows, QStringList({"Q1:400:25::", "F1:400:6::", "F2:400:6::", "SKINNE1:400::25:Q1", "PE01:230::25:Q1",
                                 "PE02:230::25:Q1"}));
    // Lowest column 9 = 25, lowest column 8 = 6: MinPositive(25, 6) = 6 kA.
    PanelRating = PanelShortCircuitRating();
    EXPECT_DOUBLE_EQ(PanelRating, 6);
    QString shownIk;
    actions["Dialog3_82"] = [&](QDialog &d) -> std::optional<int> {
        auto &dlg = dynamic_cast<TDialog3_82 &>(d);
        shownIk = dlg.IkLb->text();
        dlg.Choices->button(5)->setChecked(true);
        dlg.IkEd->setText("1");
        dlg.OkBtn->click();
        return std::nullopt;
    };
    EXPECT_EQ(RunPart3(), Part3Done);
    // First pass at 6 kA: Q1 (ranking 63) in front of every conductor; kbdat16 for 1 < I <= 10:
    // A = 4,91, B = 5,71, Y = 1: 10^(4,91 + log10(6) x 0,8) / 1000 = 340,82 (floor 12,88), above
    // 2,5 mm²'s 82,66: "c)", and dialog 3.82 offers the current of 6.
    EXPECT_EQ(shownIk, "6");
    // Reduced to 1 kA: I <= 1 reads A = 4,11, B = 4,91, Y = 1, F = 10:
    // 10^(4,11 + log10(10) x 0,8) / 1000 = 81,28 <= 82,66: "OK".
    EXPECT_DOUBLE_EQ(PanelIkMax, 1);
    EXPECT_EQ(Skema302->GetRekkeNo(1)->Cells,
              QStringList({"Q1", "SKINNE1", "H07 V-K", "Nej", "16", "3385,6", "Q1", "TM-MCCB63", "Funk Q1", "81,28",
                           "400", "630", "OK"}));
    EXPECT_EQ(Skema302->GetRekkeNo(2)->Cells.mid(0, 2) + Skema302->GetRekkeNo(2)->Cells.mid(9),
              QStringList({"SKINNE1", "F1", "81,28", "400", "720", "OK"}));
    EXPECT_EQ(Skema302->GetRekkeNo(3)->Cells.mid(0, 2), QStringList({"F1", "F2"}));
    // Ikmin in A (kbdat13 columns 10 and 6 of TM-MCCB63): the largest, 720 A, is 0,72 kA.
    EXPECT_DOUBLE_EQ(PanelIkMin, 0.72);
    EXPECT_EQ(LedKol12Text, "0,72");
}
