#include "ModelFixture.h"
#include "PanelBuilder.h"

#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/EnterPowerDlg.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

// The golden panel of PanelBuilder on the fixture's symbol list.
class DimensioningTest : public ModelTest, public PanelBuilder
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        panel = symbols.get();
    }
};

TEST_F(DimensioningTest, GoldenPanelFirstPassAtFortyFiveDegrees)
{
    golden();
    ASSERT_EQ(symbols->SlList, QList<TSymbol *>({q1}));
    ASSERT_EQ(q1->SlList.OutList1, QList<TSymbol *>({f1, f2}));
    ASSERT_EQ(DTemp, 45.0);
    pass();
    // Rated currents at 45 °C: In × √((70 − 45) / (70 − ref)), one decimal.
    EXPECT_DOUBLE_EQ(q1->InT, 57.5); // 63 × √(25/30) = 57.51
    EXPECT_DOUBLE_EQ(f1->InT, 12.6); // 16 × √(25/40) = 12.65
    EXPECT_DOUBLE_EQ(f2->InT, 15.8); // 20 × √(25/40) = 15.81
    EXPECT_DOUBLE_EQ(t->InT, 1000);  // InputIe
    // W2 is held to F2's 15.8 A; Q1 carries 10 + 15.8 per phase, no neutral current.
    EXPECT_DOUBLE_EQ(W2->InK, 15.8);
    EXPECT_DOUBLE_EQ(W1->IeKomp, 10);
    EXPECT_DOUBLE_EQ(q1->IeKomp, 25.8);
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->NIeTot, 0);
    // The branch chain: F1's conductor carries both outlets, F2's only its own.
    EXPECT_DOUBLE_EQ(f1->ASymbolWire->ImLed, 25.8);
    EXPECT_DOUBLE_EQ(f2->ASymbolWire->ImLed, 15.8);
    EXPECT_EQ(f2->ASymbolWire->PrevSymbol, f1);
    EXPECT_EQ(f1->ASymbolWire->PrevSymbol, q1);
    // Outgoing: YLedCrossSection(25, 10) = 0.70 -> 1.5; (25, 15.8) = 1.51 -> 2.5.
    EXPECT_DOUBLE_EQ(W1->ASymbolWire->WireOut->SYdreCalc, 1.5);
    EXPECT_DOUBLE_EQ(W2->ASymbolWire->WireOut->SYdreCalc, 2.5);
    EXPECT_DOUBLE_EQ(W1->ASymbolWire->WireOut->SMax, 16);
    // Supply conductor: YLedCrossSection(25, 63) = 15.07 -> 16, limit Q1's 35.
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->WireIn->SYdreCalc, 16);
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->WireIn->SMax, 35);
    // Common unit Q1: ILedCrossSection(45, 25.8) = 4.26 -> 6 for both outlet conductors;
    // Q1's largest usable section is 10 (F1 looped on: SMax2 10).
    EXPECT_DOUBLE_EQ(q1->GetMaxSlmm(), 10);
    EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->SIntCalc, 6);
    EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SIntCalc, 6);
    EXPECT_DOUBLE_EQ(symbols->MinSf, 1.0);
    EXPECT_TRUE(symbols->MinSfStr.isEmpty());
    // Component losses ΔP × Σ (I / In)²: Q1 4.5 × 3 × (25.8/63)² = 2.26, F1 1.6 × 3 × (10/16)² =
    // 1.875 -> 1.88, F2 2.0 × 3 × (15.8/20)² = 3.74; no constant losses.
    EXPECT_NEAR(q1->DPKomp, 2.264082, 1e-6);
    EXPECT_NEAR(symbols->DPKomp, 7.88, 1e-9);
    EXPECT_NEAR(symbols->DPKompAll, 7.88, 1e-9);
    // Conductor losses Σ I² × R/km × length × 0.001: F1 3 × 25.8² × 3.96 × 0.1 = 0.79, F2
    // 3 × 15.8² × 3.96 × 0.1 = 0.30, supply 3 × 25.8² × 1.38 × 0.2 = 0.55, W1 3 × 10² × 14.52 ×
    // 0.05 = 0.22, W2 3 × 15.8² × 8.892 × 0.05 = 0.33.
    EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->DPLed, 0.79);
    EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->RLed, 3.96);
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->WireIn->DPLed, 0.55);
    EXPECT_DOUBLE_EQ(W2->ASymbolWire->WireOut->DPLed, 0.33);
    EXPECT_NEAR(symbols->DPILed, 1.09, 1e-9);
    EXPECT_NEAR(symbols->DPYLed, 1.10, 1e-9);
    EXPECT_NEAR(symbols->DPAll, 10.07, 1e-9);
    // One enclosure, no metering enclosure: K3 1, rise = K2 × loss = 0.1 × 10.07.
    EXPECT_NEAR(symbols->GetDeltaTempTavle(), 1.007, 1e-9);
    EXPECT_EQ(symbols->CheckLedderMm(), nullptr);
    EXPECT_DOUBLE_EQ(symbols->GetMaxTemp(), 60);
    EXPECT_DOUBLE_EQ(symbols->GetMaxOverStrSlmm(), 16);
}

TEST_F(DimensioningTest, PassesDoNotAccumulate)
{
    golden();
    pass();
    const double all = symbols->DPAll;
    const double ie = q1->IeKomp;
    pass();
    EXPECT_DOUBLE_EQ(symbols->DPAll, all);
    EXPECT_DOUBLE_EQ(q1->IeKomp, ie);
}

// A device rated below what it carries names itself, its numbers with a decimal comma as every
// number the user sees.
TEST_F(DimensioningTest, DeviceRatedBelowItsLoadSaysWhyWithDecimalCommas)
{
    golden();
    // Q1 at 20 A: 20 × √(25/30) = 18.3 A at 45 °C for the 10 + 15.8 A behind it.
    q1->VarmeRecord.I_n = 20;
    pass();
    EXPECT_NEAR(symbols->MinSf, 18.3 / 25.8, 1e-12);
    EXPECT_EQ(symbols->MinSfStr, QStringLiteral("Da Q1 InT(18,3) < Ie(25,8)"));
}

TEST_F(DimensioningTest, CappedOutgoingConductorLowersSfAndSaysWhy)
{
    // W1 needs YLedCrossSection(25, 31.6) = 4.78 -> 6, but F1's terminal takes 4 mm²:
    // Iz = YLedCurrent(25, 4) = 30.0 A < InT 31.6 (F1: 40 × √(25/40) = 31.6, W1 held to it).
    golden(32, 16, 40, 4);
    symbols->SetInTMax();
    symbols->SetLowIekomp();
    symbols->SetIeToInK();
    symbols->CalcIeKomp();
    symbols->SetWireIe();
    symbols->SetLedTverAfgange();
    EXPECT_DOUBLE_EQ(W1->InK, 31.6);
    EXPECT_DOUBLE_EQ(W1->ASymbolWire->WireOut->SYdreCalc, 4);
    EXPECT_DOUBLE_EQ(W1->IeB, 30.0);
    EXPECT_NEAR(W1->CurSf, 30.0 / 31.6, 1e-12);
    EXPECT_NEAR(symbols->MinSf, 30.0 / 31.6, 1e-12);
    EXPECT_EQ(symbols->MinSfStr, QStringLiteral("Da afgående leder fra W1 Iz(30) < Ie(31,6)"));
    // F1's own conductor is held to 4 mm² as well: ILedCurrent(45, 4) = 24.8 A for the 31.6 A
    // (ILedCrossSection(45, 31.6) = 5.85 -> 6 needed), which becomes the panel's factor.
    symbols->SetLedTver();
    symbols->SetSlTver();
    EXPECT_DOUBLE_EQ(f1->IeB, 24.8);
    EXPECT_NEAR(symbols->MinSf, 24.8 / 31.6, 1e-12);
    EXPECT_EQ(symbols->MinSfStr, QStringLiteral("Da leder til F1 Iz(24,8) < Ie(31,6)"));
}

TEST_F(DimensioningTest, NonFiniteValuesStopTheRunNamingTheComponent)
{
    golden();
    // F2's limit temperature equals its reference temperature: no derating possible.
    f2->VarmeRecord.O2 = 30;
    try {
        symbols->SetInTMax();
        FAIL() << "no stop";
    } catch (const ERecover &e) {
        EXPECT_EQ(e.ErrorCode, ERR_CALC_VALUE);
        EXPECT_TRUE(ErrorText.contains("F2")) << ErrorText.toStdString();
        EXPECT_EQ(ErrorCodeLines(ERR_CALC_VALUE), QStringList({ErrorText}));
    }
    // The assumed temperature above a component's limit: no square root of a negative number,
    // the component carries nothing there, as at its limit.
    f2->VarmeRecord.O2 = 70;
    for (double t : {70.0, 71.0, 90.0}) {
        SCOPED_TRACE(t);
        DTemp = t;
        symbols->SetInTMax();
        EXPECT_DOUBLE_EQ(f1->InT, 0);
        EXPECT_DOUBLE_EQ(f2->InT, 0);
    }
    DTemp = 69;
    symbols->SetInTMax();
    EXPECT_GT(f2->InT, 0); // just below the limit it still carries some
    DTemp = 45;
    pass();
    // A zero module count of the enclosures.
    symbols->TavleList.Items(0)->Mdl = 0;
    try {
        symbols->GetDeltaTempTavle();
        FAIL() << "no stop";
    } catch (const ERecover &e) {
        EXPECT_EQ(e.ErrorCode, ERR_CALC_VALUE);
        EXPECT_TRUE(ErrorText.contains("SKAB1"));
    }
}

TEST_F(DimensioningTest, MissingLossOrResistanceIsAnErrorNotANegativeLoss)
{
    golden();
    pass();
    // A current-carrying device without a rated current.
    f1->VarmeRecord.I_n = 0;
    f1->VarmeRecord.O2 = -3; // no derating: InT = In
    try {
        pass();
        FAIL() << "no stop";
    } catch (const ERecover &e) {
        EXPECT_EQ(e.ErrorCode, ERR_CALC_VALUE);
        EXPECT_TRUE(ErrorText.contains("F1"));
    }
    f1->VarmeRecord.I_n = 16;
    f1->VarmeRecord.O2 = 70;
    f2->VarmeRecord.DeltaP = -1; // "not set"
    try {
        pass();
        FAIL() << "no stop";
    } catch (const ERecover &e) {
        EXPECT_EQ(e.ErrorCode, ERR_CALC_DATA);
        EXPECT_TRUE(ErrorText.contains("F2"));
    }
    f2->VarmeRecord.DeltaP = 2.0;
    // An aluminium outgoing conductor of 2.5 mm²: no resistance in the table.
    W2->ASymbolWire->WireOut->WChosenType = 2;
    symbols->SetDefaultLedType();
    try {
        pass();
        FAIL() << "no stop";
    } catch (const ERecover &e) {
        EXPECT_EQ(e.ErrorCode, ERR_CALC_DATA);
        EXPECT_TRUE(ErrorText.contains("W2")) << ErrorText.toStdString();
        EXPECT_TRUE(ErrorText.contains("Stiv [Al]"));
    }
}

TEST_F(DimensioningTest, DeratingEdgeCases)
{
    struct Case {
        double ref, o1, o2, dtemp, expected;
    } cases[] = {
        {40, 70, 70, 40, 63},   // at the reference temperature
        {40, 70, 70, 45, 57.5}, // 63 × √(25/30) = 57.51
        {40, -3, -3, 60, 63},   // no derating
        {50, 90, 70, 45, 66.8}, // ref >= DTemp takes O1: 63 × √(45/40) = 66.82
    };
    TSymbol *s = add("Q9", 40, {63, 1, 40, 70, 70, 'N', 35, 25});
    for (const Case &c : cases) {
        s->VarmeRecord.RefTemp = c.ref;
        s->VarmeRecord.O1 = c.o1;
        s->VarmeRecord.O2 = c.o2;
        DTemp = c.dtemp;
        s->SetInTMax();
        EXPECT_DOUBLE_EQ(s->InT, c.expected) << c.ref << " " << c.dtemp;
        EXPECT_DOUBLE_EQ(s->I_n, 63);
        EXPECT_DOUBLE_EQ(s->IeB, s->InT);
    }
}

TEST_F(DimensioningTest, ConductorSizeReport)
{
    golden();
    pass();
    EXPECT_EQ(symbols->CheckLedderMm(), nullptr);
    // F2's conductor chosen at 16: F1's terminal then holds its own 6 and the 16 looped on.
    f2->ASymbolWire->WireIn->SIntChosen = 16;
    auto list = symbols->CheckLedderMm();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, QStringList({"Leder(e) til F1 er for stor(e) : 22 mm2.\r\nStørste anvendelige ledertværsnit er "
                                  "16 mm2.",
                                  ""}));
    // Q1's terminal of 4 mm² against its outlet conductors (total 6).
    f2->ASymbolWire->WireIn->SIntChosen = -1;
    q1->VarmeRecord.SMax1 = 4;
    list = symbols->CheckLedderMm();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->value(0), QStringLiteral("Leder(e) fra Q1 er for stor(e) : 6 mm2.\r\nStørste anvendelige "
                                             "ledertværsnit er 4 mm2."));
}

TEST_F(DimensioningTest, KeptWireChoices)
{
    struct Case {
        QString line;
        QString from, name, typeName;
        int type;
        double len, section;
    } cases[] = {
        {"Q1#Q2#2,5#1,2#0#", "Q1", "Q2", "", 0, 1.2, 2.5},
        {"Q1#Q2#99#1#3#SK1#", "Q1", "Q2", "SK1", 3, 1, 6.0}, // type 3: SkinneS
        {"Q1#Q2#x#0#7#", "Q1", "Q2", "", -1, -1, -1},
        {"Q1#Q2##-2#2#B#", "Q1", "Q2", "", 2, -1, -1},
    };
    for (const Case &c : cases) {
        QString from, name, typeName;
        int type = 0;
        double len = 0, section = 0;
        ParseWireDataLine(c.line, from, name, typeName, type, len, section);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(typeName, c.typeName) << c.line.toStdString();
        EXPECT_EQ(type, c.type) << c.line.toStdString();
        EXPECT_DOUBLE_EQ(len, c.len) << c.line.toStdString();
        EXPECT_DOUBLE_EQ(section, c.section) << c.line.toStdString();
    }

    golden();
    EXPECT_EQ(symbols->GetWireData(), QStringList({"INTWIRES", "EXTINWIRES", "EXTOUTWIRES"}));
    symbols->OldWire = QStringList{"junk", "INTWIRES",  "Q1#F2#10#1,5#1#",   "Q1#NOPE#4###", "EXTINWIRES",
                                   "TILGANG#Q1#25##2#", "EXTOUTWIRES", "F1#W1###0#"};
    symbols->SetInitWireData();
    EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SIntChosen, 10);
    EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SLenChosen, 1.5);
    EXPECT_EQ(f2->ASymbolWire->WireIn->WChosenType, 1);
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->WireIn->SYdreChosen, 25);
    EXPECT_EQ(q1->ASymbolWire->WireIn->WChosenType, 2);
    EXPECT_EQ(W1->ASymbolWire->WireOut->WChosenType, 0);
    EXPECT_DOUBLE_EQ(W1->ASymbolWire->WireOut->SYdreChosen, -1);
    // Written back in supply order; a line only where something was chosen.
    EXPECT_EQ(symbols->GetWireData(), QStringList({"INTWIRES", "F1#F2#10#1,5#1##", "EXTINWIRES", "TILGANG#Q1#25##2#",
                                                   "EXTOUTWIRES", "F1#W1###0#"}));
    // Resetting the choices but not the lengths and temperatures.
    OTemp = 30;
    symbols->ResetUserData(false, false);
    EXPECT_DOUBLE_EQ(OTemp, 30);
    EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SLenChosen, 1.5);
    EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SIntChosen, -1);
    EXPECT_EQ(f2->ASymbolWire->WireIn->WChosenType, -1);
    EXPECT_EQ(symbols->GetWireData(), QStringList({"INTWIRES", "F1#F2##1,5###", "EXTINWIRES", "EXTOUTWIRES"}));
    symbols->ResetUserData(true, true);
    EXPECT_DOUBLE_EQ(OTemp, 25);
    EXPECT_EQ(symbols->GetWireData(), QStringList({"INTWIRES", "EXTINWIRES", "EXTOUTWIRES"}));
}

TEST_F(DimensioningTest, KeptOutletOrder)
{
    t = supply();
    q1 = add("Q1", 40, {63, 4.5, 40, 70, 70, 'N', 35, 25});
    QList<TSymbol *> outs;
    for (const char *n : {"F1", "F2", "F3", "F4"})
        outs << add(QString::fromLatin1(n), 40, {16, 1.6, 30, 70, 70, 'A', 16, 10});
    symbols->SetSymbolList({t, q1});
    symbols->SetSymbolList(QList<TSymbol *>{q1} + outs);
    ASSERT_EQ(symbols->SetInOutList(), 0);
    symbols->SetSupplySymbol();
    symbols->OldSlSide2 = {"q1#F3#NOPE#F1#"};
    symbols->OldSlSide1 = {"Q1#F4#", "other#F2#"};
    symbols->SetInitLeftRight();
    EXPECT_EQ(q1->SlList.OutList2, QList<TSymbol *>({outs[2], outs[0]}));
    EXPECT_EQ(q1->SlList.OutList1, QList<TSymbol *>({outs[3], outs[1]}));
    symbols->SetWireOrder();
    EXPECT_EQ(outs[1]->ASymbolWire->PrevSymbol, outs[3]);
    EXPECT_EQ(outs[3]->ASymbolWire->NextSymbol, outs[1]);
}

// Enclosures.
TEST_F(DimensioningTest, EnclosureChecks)
{
    wex::gui::ScriptedAnswers answers;
    EXPECT_EQ(symbols->CheckTavle(), ERR_TAVLE);
    ASSERT_TRUE(ErrorList);
    EXPECT_EQ(ErrorList->size(), 3);
    EXPECT_EQ(ErrorList->at(1), QStringLiteral("Programmet har ikke fundet en tavlekapsling på tegningen."));
    ErrorList.reset();
    TSymbol *a = enclosure(24, 0.1);
    TSymbol *b = enclosure(36, 0.2);
    a->VarmeRecord.ByggeKode = "A";
    b->VarmeRecord.ByggeKode = "B";
    EXPECT_FALSE(symbols->CheckTavleByggeKode());
    EXPECT_EQ(symbols->CheckTavle(), ERR_TAVLE);
    EXPECT_EQ(ErrorList->at(2),
              QStringLiteral("Opbygges tavlen af flere delkapslinger skal alle være af samme grundtype."));
    b->VarmeRecord.ByggeKode = "A";
    a->VarmeRecord.K3 = b->VarmeRecord.K3 = 0.9;
    EXPECT_EQ(symbols->CheckTavle(), 0);
    EXPECT_EQ(symbols->MaxTavle, b);
    EXPECT_EQ(symbols->GetTavle(), b);
    EXPECT_DOUBLE_EQ(symbols->TavleGetAllMdlCount(), 60);
    EXPECT_DOUBLE_EQ(b->VarmeRecord.K3, 0.9); // two enclosures keep their K3
    // rise = Mdl × K2 / (all × K3) × loss = 36 × 0.2 / (60 × 0.9) × 10
    symbols->DPAll = 10;
    EXPECT_NEAR(symbols->GetDeltaTempTavle(), 36 * 0.2 / (60 * 0.9) * 10, 1e-12);
    a->Vgt = 12.5;
    b->Vgt = 20;
    EXPECT_DOUBLE_EQ(symbols->TavleGetAllVgt(), 32.5);
}

TEST_F(DimensioningTest, EnclosureDimensionsAndPeTerminals)
{
    // matdat02 of the shipped tables: SKAB-800, column 5 "PE-SKINNE", column 7 "H 1000 B 800 D 300 MM".
    TSymbol *e = enclosure(24, 0.12);
    e->TypeText = "SKAB-800";
    e->Position = {100000, 200000, 0};
    e->SymbolBox = {-300000, 400000, 300000, -400000};
    EXPECT_EQ(symbols->TavleGetAllMaal(), QStringLiteral("H  800 mm, B  600 mm, D  300 mm"));
    EXPECT_TRUE(symbols->CheckTavlePeKlemmer());
    EXPECT_EQ(e->VarmeRecord.PEKode, QStringLiteral("PE-SKINNE"));
    EXPECT_FALSE(symbols->HasIgnorelistPEKlemme("SKAB1"));
    auto *pe = new TSymbol;
    pe->Name = "SKAB1";
    pe->VarmeRecord.StrucCode = 100;
    symbols->IgnoreList.Add(pe);
    EXPECT_TRUE(symbols->HasIgnorelistPEKlemme("SKAB1"));
    EXPECT_FALSE(symbols->HasIgnorelistPEKlemme("skab1"));
}

TEST_F(DimensioningTest, EquipmentNotConnectedLoadsThePanel)
{
    // matdat06: 8100300 "Elmåler 3P direkte", 2,0 W rated 3; 8100100 rated 1.
    auto *m = new TSymbol;
    m->Name = "P1";
    m->Article = "8100300";
    m->VarmeRecord.StrucCode = 47;
    m->VarmeRecord.DeltaP = 1.5;
    symbols->NoneConnList.Add(m);
    auto *z = new TSymbol;
    z->Name = "P2";
    z->Article = "missing";
    z->VarmeRecord.StrucCode = 47;
    z->VarmeRecord.DeltaP = 1.5;
    symbols->NoneConnList.Add(z);
    wex::gui::ScriptedAnswers answers; // the data table says that "missing" has no row
    QStringList asked;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto *p = dynamic_cast<TEnterPowerdialog *>(&d);
        if (!p) {
            ADD_FAILURE() << d.metaObject()->className() << " " << d.windowTitle().toStdString();
            return 1;
        }
        auto &dlg = *p;
        asked << dlg.Label1->text();
        dlg.reject(); // Esc does not leave
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_FALSE(dlg.close()); // nor does the close box
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
        dlg.Edit1->setText("6");
        dlg.OkBtn->click();
        return std::nullopt;
    });
    EXPECT_TRUE(symbols->CheckNoneConnList());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains("P1")) << asked[0].toStdString();
    EXPECT_DOUBLE_EQ(m->VarmeRecord.MaxWat, 6);
    EXPECT_DOUBLE_EQ(m->DPKomp, (6.0 / 3) * (6.0 / 3) * 1.5); // (load / rated)² × ΔP
    EXPECT_DOUBLE_EQ(z->DPKomp, 0);                          // no rated value: no loss
}

TEST_F(DimensioningTest, EnclosureDepthAndPeTerminalQuestion)
{
    // matdat02 of a test folder: column 5 the PE code, column 7 the dimension text.
    work.write("matdat02.csv", "K1;x;;1;U;z;H600 B400 D=250 MM;;A;;1\r\n"
                               "K2;x;;1;;z;H600 B400 D250MM;;A;;1\r\n");
    DataFilesDir = work.path() + "/";
    TSymbol *a = enclosure(24, 0.1);
    a->Name = "SKAB1";
    a->TypeText = "K1";
    a->Position = {0, 0, 0};
    a->SymbolBox = {0, 600000, 400000, 0};
    EXPECT_EQ(symbols->TavleGetAllMaal(), QStringLiteral("H  600 mm, B  400 mm, D  250 mm"));
    a->TypeText = "K2"; // the character after the D is lost: 50
    EXPECT_EQ(symbols->TavleGetAllMaal(), QStringLiteral("H  600 mm, B  400 mm, D   50 mm"));
    a->TypeText = "K1";
    // PE code "U" without a PE terminal: Yes asks for one and stops, No goes on.
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1); // the first button: Yes
        EXPECT_FALSE(symbols->CheckTavlePeKlemmer());
        ASSERT_EQ(answers.asked().size(), 2);
        EXPECT_EQ(answers.asked()[0].text, QStringLiteral("På tegningen er anvendt en afdækning SKAB1 unden medleveret "
                                                          "PE-klemme.\r\nØnskes anvendt en PE-klemme i kapslingen?."));
        EXPECT_EQ(answers.last().text, QStringLiteral("Vælg i databasen en egnet PE-klemme til afdækning  SKAB1"));
        answers.answer(1);
        EXPECT_EQ(symbols->CheckTavle(), ERR_USER_ABORT); // the check stops the run
    }
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(2); // No
        EXPECT_TRUE(symbols->CheckTavlePeKlemmer());
        EXPECT_EQ(answers.asked().size(), 1);
    }
    auto *pe = new TSymbol;
    pe->Name = "SKAB1";
    pe->VarmeRecord.StrucCode = 100;
    symbols->IgnoreList.Add(pe);
    wex::gui::ScriptedAnswers none;
    EXPECT_TRUE(symbols->CheckTavlePeKlemmer());
    EXPECT_TRUE(none.asked().isEmpty());
    EXPECT_EQ(symbols->CheckTavle(), 0);
    EXPECT_DOUBLE_EQ(a->VarmeRecord.K3, 1.0); // one enclosure, no metering enclosure
}

// From 70 °C on no conductor carries current: a conductor that has to carry some gets the largest
// section the sizing gives, held to its terminal, and the terminal's cap takes the factor to 0;
// the pass ends with finite values and no stop. Just below the limit the pass sizes as usual.
TEST_F(DimensioningTest, NoConductorCarriesCurrentAtOrAboveSeventyDegrees)
{
    golden();
    // Devices that are not derated keep their rating at any panel temperature.
    for (TSymbol *s : {q1, f1, f2})
        s->VarmeRecord.O1 = s->VarmeRecord.O2 = -3;
    DTemp = 69.9;
    pass();
    // F1's conductor carries both outlets, 26 A: ILedCrossSection(69.9, 26) is far above 10,
    // so F1's terminal (SMax2 10 of the common unit) holds it and lowers the factor.
    EXPECT_GT(f1->ASymbolWire->WireIn->SIntCalc, 0);
    EXPECT_LT(symbols->MinSf, 0.2);
    EXPECT_GT(symbols->MinSf, 0);
    for (double t : {70.0, 70.05, 75.0}) {
        SCOPED_TRACE(t);
        DTemp = t;
        ErrorText.clear();
        pass();
        EXPECT_TRUE(ErrorText.isEmpty()) << ErrorText.toStdString();
        // Held to the terminals: Q1 -> F1 and F1 -> F2 at 10 mm², each carrying nothing.
        EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->SIntCalc, 10);
        EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SIntCalc, 10);
        EXPECT_DOUBLE_EQ(symbols->MinSf, 0);
        EXPECT_DOUBLE_EQ(Sf, 0);
        for (TSymbol *s : {q1, f1, f2}) {
            EXPECT_TRUE(std::isfinite(s->DPKomp)) << s->Name.toStdString();
            EXPECT_TRUE(std::isfinite(s->ASymbolWire->WireIn->DPLed)) << s->Name.toStdString();
        }
        EXPECT_TRUE(std::isfinite(symbols->GetDeltaTempTavle()));
    }
}

// Devices derated to nothing at 70 °C leave nothing to carry: the pass ends with the factor 0
// (so the iteration goes down), no section is sized for a current.
TEST_F(DimensioningTest, DeratedToNothingAtSeventyDegreesStopsNothing)
{
    golden();
    DTemp = 70;
    pass();
    EXPECT_DOUBLE_EQ(q1->InT, 0);
    EXPECT_DOUBLE_EQ(symbols->MinSf, 0);
}

// The user's minimum (DefSlS) and fixed (DefSlS2) sections of the conductors from a common unit
// with an overcurrent device ('A') behind it. Golden: Q1 feeds 25.8 A, ILedCrossSection(45,
// 25.8) = 4.26 -> 6, Q1's largest usable section 10.
TEST_F(DimensioningTest, UsersMinimumAndFixedSectionsOfACommonUnit)
{
    const struct {
        double defSlS, defSlS2;
        bool kodeA;
        double section, minSf;
        const char *why;
    } cases[] = {
        {2.5, -1, true, 6, 1, ""},  // below the need: the need
        {10, -1, true, 10, 1, ""},  // a minimum within the terminal
        {16, -1, true, 10, 1, ""},  // beyond the terminal: the terminal's 10
        {10, -1, false, 6, 1, ""},  // no overcurrent device behind: no user section
        {2.5, 6, true, 6, 1, ""},   // fixed, enough for 25.8 A
        {2.5, 16, true, 6, 1, ""},  // fixed beyond the terminal: not used
        {2.5, 4, false, 6, 1, ""},  // fixed without an overcurrent device behind: not used
        // Fixed at 4: ILedCurrent(45, 4) = 24.77 A < 25.8 A holds Q1 to 24.77 A.
        {2.5, 4, true, 4, 12.9 * std::pow(4, 0.64) * std::sqrt(25.0 / 40.0) / 25.8, "Da Q1 Ieb(24,77) < Ie(25,8)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.defSlS << " / " << c.defSlS2 << " / " << c.kodeA);
        newModel();
        panel = symbols.get();
        golden();
        for (TSymbol *s : {f1, f2})
            s->VarmeRecord.Kode = QLatin1Char(c.kodeA ? 'A' : 'N');
        DefSlS = c.defSlS;
        DefSlS2 = c.defSlS2;
        pass();
        EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->SIntCalc, c.section);
        EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SIntCalc, c.section);
        EXPECT_NEAR(symbols->MinSf, c.minSf, 1e-6);
        EXPECT_EQ(symbols->MinSfStr, QString::fromUtf8(c.why));
    }
}

// A busbar piece's loss: the busbar's loss per metre at its rating derated to the panel
// temperature, over the piece's length; beyond the busbar's limit it carries nothing and the
// run stops as at the limit, never with its full rating.
TEST_F(DimensioningTest, BusbarLossAndItsLimitTemperature)
{
    golden();
    auto *bar = new TSymbol;
    bar->Name = "SK1";
    bar->VarmeRecord.StrucCode = 43;
    bar->VarmeRecord.I_n = 100;
    bar->VarmeRecord.O2 = 70;
    bar->VarmeRecord.RefTemp = 30;
    bar->VarmeRecord.DeltaP = 5;
    symbols->SlSkinner.Add(bar);
    TWireInOut &w = *f2->ASymbolWire->WireIn;
    w.WType = 3;
    w.WChosenType = 3;
    w.WChosenTypeName = "SK1";
    w.SLenCalc = 0.4;
    pass();
    ASSERT_DOUBLE_EQ(Sf, 1.0);
    // SkinneIe = 100 × √(25/40) = 79.06 A; 5 × 0.4 × 3 × (15.8 / 79.06)² = 0.2397 -> 0.24.
    EXPECT_NEAR(w.SkinneIe, 100 * std::sqrt(25.0 / 40.0), 1e-9);
    EXPECT_DOUBLE_EQ(w.DPLed, 0.24);
    EXPECT_NEAR(symbols->DPILed, 0.79 + 0.24, 1e-9);
    // Twice as long, twice the loss; a busbar name not in the list adds nothing.
    w.SLenCalc = 0.8;
    symbols->SetRLed(Sf);
    EXPECT_DOUBLE_EQ(w.DPLed, 0.48);
    w.WChosenTypeName = "SK9";
    symbols->SetRLed(Sf);
    EXPECT_NEAR(symbols->DPILed, 0.79, 1e-9);
    w.WChosenTypeName = "SK1";
    for (double t : {70.0, 71.0, 80.0}) {
        SCOPED_TRACE(t);
        DTemp = t;
        try {
            symbols->SetRLed(Sf);
            ADD_FAILURE() << "no stop; SkinneIe " << w.SkinneIe;
        } catch (const ERecover &e) {
            EXPECT_EQ(e.ErrorCode, ERR_CALC_VALUE);
            EXPECT_TRUE(ErrorText.contains("SK1")) << ErrorText.toStdString();
            EXPECT_DOUBLE_EQ(w.SkinneIe, 0);
        }
    }
}

// The neutral path of a component counts with its own loss per pole (DeltaPNul) when that is
// set and differs from the phases' loss.
TEST_F(DimensioningTest, NeutralLossOfItsOwn)
{
    const struct {
        double deltaPNul, loss;
    } cases[] = {
        {0, 1.6 * 2 * 0.390625},               // phase L1 and the neutral, 10 A of 16 A each
        {0.8, 1.6 * 0.390625 + 0.8 * 0.390625}, // the neutral with its own loss
        {1.6, 1.6 * 2 * 0.390625},             // the same as the phases
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deltaPNul);
        newModel();
        panel = symbols.get();
        golden();
        W1->ASymbolWire->InitNames("L1 N"); // a single-phase outlet
        f1->VarmeRecord.DeltaPNul = c.deltaPNul;
        pass();
        ASSERT_DOUBLE_EQ(Sf, 1.0);
        ASSERT_DOUBLE_EQ(f1->ASymbolWire->L1IeTot, 10);
        ASSERT_DOUBLE_EQ(f1->ASymbolWire->L2IeTot, 0);
        ASSERT_DOUBLE_EQ(f1->ASymbolWire->NIeTot, 10);
        EXPECT_NEAR(f1->DPKomp, c.loss, 1e-9);
    }
}

// A support symbol (in the component's ExtraList) carries the component's currents with its
// own rating, loss and constant loss.
TEST_F(DimensioningTest, SupportSymbolLosses)
{
    golden();
    auto *x = new TSymbol;
    x->Name = "F1-HJ";
    x->VarmeRecord.StrucCode = 40;
    x->VarmeRecord.I_n = 32;
    x->VarmeRecord.DeltaP = 0.5;
    x->VarmeRecord.DeltaPNul = 0.2;
    x->VarmeRecord.O1 = x->VarmeRecord.O2 = -3;
    x->VarmeRecord.PKonst = 1.5;
    x->ASymbolWire->InitNames("L1 L2 L3 N");
    f1->ExtraList.Add(x);
    pass();
    ASSERT_DOUBLE_EQ(Sf, 1.0);
    // It takes F1's currents: 10 A on each phase, none in the neutral.
    EXPECT_DOUBLE_EQ(x->IeKomp, 10);
    EXPECT_DOUBLE_EQ(x->ASymbolWire->L2IeTot, 10);
    // 0.5 × 3 × (10 / 32)² = 0.1465 -> 0.15 in the list; its constant loss 1.5.
    EXPECT_NEAR(x->DPKomp, 0.5 * 3 * 0.09765625, 1e-9);
    EXPECT_NEAR(symbols->DPKomp, 7.88 + 0.15, 1e-9);
    EXPECT_NEAR(symbols->DPKonst, 1.5, 1e-9);
    EXPECT_NEAR(symbols->DPKompAll, 7.88 + 0.15 + 1.5, 1e-9);
    // A lower rating of the support symbol lowers the component's.
    x->VarmeRecord.I_n = 10;
    pass();
    EXPECT_DOUBLE_EQ(f1->InT, 10);
}

// The size report of a component without terminal data (SMax1 0) has nothing to compare the
// sizes with, but still reports a step of more than one size between its outlets' conductors.
TEST_F(DimensioningTest, SectionStepIsCheckedWithoutTerminalData)
{
    golden();
    // F1 and F2 on two branches of Q1.
    q1->SlList.OutList1 = TInOutList();
    q1->SlList.OutList1 << f1;
    q1->SlList.OutList2 << f2;
    pass();
    f1->ASymbolWire->WireIn->SIntChosen = 6;
    f2->ASymbolWire->WireIn->SIntChosen = 16;
    const QStringList step = {"Spring på ledere fra Q1 er for stor : 6 og 16 mm2.\r\nLedertværsnittene må maks. "
                              "springe med et trin.",
                              ""};
    for (double smax : {35.0, 0.0, -1.0}) {
        SCOPED_TRACE(smax);
        q1->VarmeRecord.SMax1 = smax;
        auto list = symbols->CheckLedderMm();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(*list, step);
    }
    f2->ASymbolWire->WireIn->SIntChosen = 10;
    q1->VarmeRecord.SMax1 = 0;
    EXPECT_EQ(symbols->CheckLedderMm(), nullptr);
}
