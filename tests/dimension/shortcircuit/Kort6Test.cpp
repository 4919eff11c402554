// The miscellaneous panel data over a small model panel: the two lists of lines, the dialog's
// answers and what OK takes over. The project write-back against cadsim is in Kort6CadTest.
#include "TablesFixture.h"
#include "support/TestSupport.h"

#include "dimension/model/SymUnt.h"
#include "dimension/model/SymbolList.h"
#include "dimension/shortcircuit/DivDat.h"
#include "dimension/shortcircuit/DivDatDlg.h"
#include "dimension/shortcircuit/Dlg4_02.h"
#include "dimension/shortcircuit/Kort6Unt.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"
#include "platform/gui/ModalRunner.h"

#include <QComboBox>
#include <QLineEdit>

namespace
{

// Presses a button of the dialog after AWork (the close box when AButton is empty).
wex::gui::ModalScript press(const QString &AButton, std::function<void(TDivDataDialog &)> AWork = {})
{
    // Both arguments are captured by value, because the returned script runs after this function
    // has ended and references to its parameters would dangle.
    return [AButton, AWork](QDialog &d) -> std::optional<int> {
        // The cast is unchecked, so this script may be used only where the dialog shown is a
        // TDivDataDialog.
        auto &dlg = static_cast<TDivDataDialog &>(d);
        if (AWork)
            AWork(dlg);
        // An empty name stands for the window's close box, which DialogAnswers expects to set
        // neither the accepted nor the back flag.
        if (AButton.isEmpty())
            d.close();
        else
            d.findChild<QPushButton *>(AButton)->click();
        return std::nullopt;
    };
}

// The model panel: one enclosure SKAB-X of 12 kg and three devices of the check's list.
class Kort6Test : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        // Columns count from 1 with the type as column 1, so column 6 is "IP54", column 7 the
        // dimensions and column 8 "Klasse I". These supply entries 10, 13 and 17.
        table("matdat02.csv", "SKAB-X;PE%d;;2;PE-SKINNE;IP54;H 800 B 600 D 250 MM;Klasse I;A;1,5;0,9\r\n");
        // The reset comes before the figures set below, so that they are the ones in force when
        // the test runs.
        ResetCalcSettings();
        TavleIexSf = 80.26;
        Sf = 0.8;
        OTemp = 25;
        // The global points at a member of this fixture and does not own it. TearDown has to clear
        // it, or it would point at a destroyed list.
        SymbolList = &symbols;
        auto *skab = new TSymbol;
        skab->Name = "SKAB1";
        skab->TypeText = "SKAB-X";
        // Weights are in grams. With the items' 500 + 300 + 200 g this makes 13000 g, the basis of
        // the "15 kg" in entry 14.
        skab->Vgt = 12000;
        symbols.TavleList.Add(skab);
        symbols.MaxTavle = skab;
        KortSymList = std::make_unique<TKortSymList>();
        // The figures are spread so that each search has a trap. The smallest Uimp is 6 from F1
        // and not F2's -1, and the largest MinTemp2 is -5 from Q1, although F2's -1 is the larger
        // number.
        item("Q1", "400", 690, -1, 8, -5, 500, "FFF");
        item("F1", "230", -1, 500, 6, -25, 300, "FF_");
        item("F2", "230", -1, 690, -1, -1, 200, "");
        Global.StroemType = TStroem::STypeE;
        Kort4Data = TKort4();
        // Names and values are parallel lists matched by index, so they are cleared together.
        // Empty lists make the step use its defaults.
        ProjectNames.clear();
        ProjectValues.clear();
        DivDataAccepted = false;
        DivDataBack = false;
        ClearDivDataLines();
    }
    void TearDown() override
    {
        KortSymList.reset();
        SymbolList = nullptr;
        ResetCalcSettings();
        DivDataAccepted = false;
        TablesTest::TearDown();
    }
    // A -1 for AUi, AUl, AUimp or AMinTemp2 means that the item has no such value, and the
    // searches must pass over it.
    TKortSym *item(const QString &AName, const QString &ASp, int AUi, int AUl, int AUimp, int AMinTemp2,
                   double AVgt, const QString &AFF)
    {
        TKortSym *k = KortSymList->AddIt(AName);
        k->Sp = ASp;
        k->Ui = AUi;
        k->Ul = AUl;
        k->Uimp = AUimp;
        k->MinTemp2 = AMinTemp2;
        k->Vgt = AVgt;
        k->FF_Kode = AFF;
        return k;
    }
    // Entries are numbered from 1, so index 0 of the returned list is entry 1. FirstCount bounds
    // the loop, and a comparison therefore covers the whole list including its empty entries.
    static QStringList first()
    {
        QStringList out;
        for (int n = 1; n <= TDivDataLines::FirstCount; ++n)
            out << DivDataLines.First(n);
        return out;
    }
    // These entries work in pairs, a label at an odd number and its value at the following even
    // one; 14 entries make seven pairs.
    static QStringList second()
    {
        QStringList out;
        for (int n = 1; n <= TDivDataLines::SecondCount; ++n)
            out << DivDataLines.Second(n);
        return out;
    }

    TSymbolList symbols;
};

} // namespace

TEST_F(Kort6Test, LinesOfTheModelPanel)
{
    Kort4Data.ATypeSymbol = "KORT_PU";
    Kort4Data.A3 = "12,5";
    Kort4Data.B3 = "25";
    Kort4Data.I2 = "0,12";
    QString caption;
    bool progressGone = false;
    // Caption and working window are looked at while the dialog is up. ProgDlg being null at that
    // moment shows that the window closes before the dialog opens, not merely by the end of the
    // step.
    wex::gui::ScopedModalScript script(press("CloseBtn", [&](TDivDataDialog &d) {
        caption = d.windowTitle();
        progressGone = ProgDlg == nullptr;
        testsupport::keepRender(d, "divdata");
    }));
    RunDivData();
    EXPECT_EQ(script.runs(), 1);
    EXPECT_EQ(caption, "TORVELIN, Diverse oplysninger om tavle");
    EXPECT_TRUE(progressGone);
    // F2's empty FF code leaves no trace in entry 15, which names Q1 and gives the code of F1 for
    // the others.
    EXPECT_EQ(first(), (QStringList{
                           "EN 60439-3",           // no project field "Norm"
                           "3 X 400/230 V",        // STypeE
                           "50 Hz",                //
                           "690/500 V",            // 400 V: smallest Ui 690; 230 V: smallest Ul 500
                           "3",                    // 690 >= 400
                           "6 kV",                 // smallest Uimp other than -1: 6
                           "80,3 A",               // TavleIexSf 80.26, one decimal
                           "0,8",                  // Sf
                           "Max.25°C, Min. -5°C",  // largest MinTemp2 of -5 and -25
                           "IP54",                 // matdat02 col 6
                           "Form 1",               //
                           "1",                    //
                           "H 800 B 600 D 250 MM", // one enclosure: col 7
                           "15 kg",                // (1000 + 12000) g x 1.1 = 14.3 kg, up to 15
                           "Q1: FFF; Øvrige: FF_", //
                           "TT eller TN-S",        // no project field
                           "Klasse I",             // matdat02 col 8
                           "Aut. afbrydelse af forsyning i TT eller TN-S system",
                       }));
    // KORT_PU has no I²t pair, so the minimum current follows directly in entries 5 and 6 and the
    // remaining eight entries stay empty.
    EXPECT_EQ(second(),
              (QStringList{"Mærkekortslutningsstrøm, Ieff", "12,5 kA", "Mærkestødstrøm Ipk", "25 kÂ",
                           "Nødv. mindste kortslutningsstrøm", "0,12 kA", "", "", "", "", "", "", "", ""}));
    EXPECT_TRUE(DivDataAccepted);
    EXPECT_FALSE(DivDataBack);
    EXPECT_EQ(ProgDlg, nullptr);
    EXPECT_TRUE(ProjectNames.isEmpty());
}

TEST_F(Kort6Test, MissingFiguresNeverShowTheirStartValues)
{
    // No item carries a voltage, an impulse voltage or a minimum temperature: the searches end
    // at 999999 / -999999, and the lines stay empty instead.
    KortSymList = std::make_unique<TKortSymList>();
    // The item has a system voltage and so takes part in the voltage search, but it has no figure
    // to offer. Its weight of 0 leaves just the enclosure's 12000 g.
    item("Q1", "400", -1, -1, -1, -1, 0, "");
    // The voltage lines depend on the current kind, so the same item is tried with three of them.
    for (TStroem kind : {TStroem::STypeA, TStroem::STypeC, TStroem::STypeE}) {
        Global.StroemType = kind;
        wex::gui::ScopedModalScript script(press("CloseBtn"));
        RunDivData();
        // Searching for the digits without a sign catches both start values, 999999 and -999999.
        for (const QString &line : first() + second()) {
            EXPECT_FALSE(line.contains("999999")) << line.toStdString();
        }
        EXPECT_EQ(DivDataLines.First(4), "");
        EXPECT_EQ(DivDataLines.First(5), "");
        EXPECT_EQ(DivDataLines.First(6), "");
        // Without a minimum temperature the second half of the line is dropped as a whole; the 25
        // is OTemp.
        EXPECT_EQ(DivDataLines.First(9), "Max.25°C");
        EXPECT_EQ(DivDataLines.First(14), "14 kg"); // 12000 g x 1.1 = 13.2 kg, up to 14
    }
}

TEST_F(Kort6Test, RatingLinesFollowTheSummaryKind)
{
    struct Case {
        QString symbol, c3, i2;
        QStringList lines;
        // Placed last with a default, so that just the case without a peak value has to name it.
        QString b3 = "25";
    } cases[] = {
        {"KORT_PT",
         "40",
         "0,12",
         {"Mærkekortslutningsstrøm, Ieff", "12,5 kA", "Mærkestødstrøm Ipk", "25 kÂ",
          "Max. specifik energi I²t", "40 kA²s", "Nødv. mindste kortslutningsstrøm", "0,12 kA"}},
        // No I²t value: entries 5 and 6 stay empty, the minimum current keeps 7 and 8.
        {"KORT_PT",
         "0",
         "0,12",
         {"Mærkekortslutningsstrøm, Ieff", "12,5 kA", "Mærkestødstrøm Ipk", "25 kÂ", "", "",
          "Nødv. mindste kortslutningsstrøm", "0,12 kA"}},
        {"KORT_PU", "", "0", {"Mærkekortslutningsstrøm, Ieff", "12,5 kA", "Mærkestødstrøm Ipk", "25 kÂ"}},
        {"KORT_CE",
         "",
         "0,12",
         {"Mærkekortslutningsstrøm, Icc", "12,5 kA", "Maksimalafbryder", "Fabrikat X Kompakt 250 A",
          "LT-udløser, Ir", "0,8 A", "ST-udløser, Irm", "2,5 kA", "ST-udløser, tm", "100 ms", "I-udløser, Im",
          "10 kA", "Nødv. mindste kortslutningsstrøm", "0,12 kA"}},
        {"KORT_CT",
         "",
         "0,12",
         {"Mærkekortslutningsstrøm, Icc", "12,5 kA", "Maksimalafbryder", "Fabrikat X Kompakt 250 A",
          "LT-udløser, Ir", "0,8 A", "I-udløser, Im", "2,5 kA", "Nødv. mindste kortslutningsstrøm",
          "0,12 kA"}},
        {"KORT_MM",
         "",
         "",
         {"Mærkekortslutningsstrøm, Icc", "12,5 kA", "Maksimalafbryder", "Fabrikat X Kompakt 250 A",
          "LT-udløser, IN", "0,8 A", "I-udløser, Im", "2,5 kA"}},
        // A minimum current of 0 writes no pair.
        {"KORT_SS", "", "0,00", {"Mærkekortslutningsstrøm, Icf", "12,5 kA", "Max. sikring", "Fabrikat X"}},
        {"KORT_MA",
         "",
         "0,12",
         {"Mærkekortslutningsstrøm, Icc", "12,5 kA", "Automatsikring", "Fabrikat X Kompakt 250 A",
          "LT-udløser, IN", "0,8 A", "I-udløser, Im", "2,5 kA", "Nødv. mindste kortslutningsstrøm",
          "0,12 kA"}},
        {"KORT_SS",
         "",
         "0,12",
         {"Mærkekortslutningsstrøm, Icf", "12,5 kA", "Max. sikring", "Fabrikat X",
          "Nødv. mindste kortslutningsstrøm", "0,12 kA"}},
        {"KORT_T", "", "0,12", {}},
        // Part 4 found no peak value (-1): no peak line on the plate.
        {"KORT_PU", "", "0,12",
         {"Mærkekortslutningsstrøm, Ieff", "12,5 kA", "", "", "Nødv. mindste kortslutningsstrøm", "0,12 kA"},
         "-1"},
    };
    for (const Case &c : cases) {
        // A fresh object for each case keeps values of the previous kind out.
        Kort4Data = TKort4();
        Kort4Data.ATypeSymbol = c.symbol;
        Kort4Data.A3 = "12,5";
        Kort4Data.B3 = c.b3;
        Kort4Data.C1 = "Fabrikat X";
        Kort4Data.C3 = c.c3;
        Kort4Data.D1 = "Kompakt 250 A";
        Kort4Data.E2 = "0,8";
        Kort4Data.F2 = "2,5";
        Kort4Data.G2 = "100";
        Kort4Data.H2 = "10";
        Kort4Data.I2 = c.i2;
        wex::gui::ScopedModalScript script(press("CloseBtn"));
        RunDivData();
        QStringList expected = c.lines;
        // Padding to the full length makes leftovers count as errors. KORT_CE fills all 14 entries
        // and the KORT_CT case after it only 10, so entries 11 to 14 must have been emptied in
        // between.
        while (expected.size() < TDivDataLines::SecondCount)
            expected << QString();
        EXPECT_EQ(second(), expected) << c.symbol.toStdString() << " C3=" << c.c3.toStdString();
    }
}

TEST_F(Kort6Test, DialogAnswers)
{
    struct Case {
        QString button;
        bool accepted, back;
    } cases[] = {
        {"CloseBtn", true, false}, {"CancelBtn", false, false}, {"BackBtn", false, true}, {"", false, false}};
    for (const Case &c : cases) {
        DivDataAccepted = false;
        // Starts from the opposite of the expected value, so a flag that the step never touched
        // would fail the check.
        DivDataBack = !c.back; // the show clears it
        // The same edits are made whichever button follows, so the button alone decides whether
        // they are kept.
        wex::gui::ScopedModalScript script(press(c.button, [](TDivDataDialog &d) {
            d.KapEd->setText("IP65");
            d.SysCb->setEditText("TN-S");
        }));
        RunDivData();
        EXPECT_EQ(DivDataAccepted, c.accepted) << c.button.toStdString();
        EXPECT_EQ(DivDataBack, c.back) << c.button.toStdString();
        // Only OK takes the dialog's values over.
        EXPECT_EQ(DivDataLines.First(10), c.accepted ? "IP65" : "IP54");
        // The first case stores "TN-S", yet the next one expects the default again: the step
        // builds its lines anew on each run and does not go on from the last accepted ones.
        EXPECT_EQ(DivDataLines.First(16), c.accepted ? "TN-S" : "TT eller TN-S");
        EXPECT_TRUE(ProjectNames.isEmpty());
    }
}

TEST_F(Kort6Test, DialogShowsLinesAndCutsLongValues)
{
    struct Case {
        QString norm, selected;
    } cases[] = {{"en 60439-1", "EN 60439-1"}, {"DS 439", "EN 60439-3"}, {"", "EN 60439-3"}};
    for (const Case &c : cases) {
        // The lists are filled by hand and BuildDivDataLines is called directly, which leaves out
        // the project read. "NORM" in capitals must still be found as the norm field.
        ProjectNames = QStringList{"Projekt", "NORM", "SystemJording", "Ind. berøring, afg."};
        ProjectValues = QStringList{"P1", c.norm, "TT", QString(100, 'x')};
        QString norm, sys, afg, kap, tavle;
        // Starts as true so that the check below can pass only if the script really looked at the
        // box.
        bool normEditable = true;
        ClearDivDataLines();
        // Entry 1 as RunDivData leaves it; BuildDivDataLines reads the project lists.
        DivDataLines.SetFirst(1, c.norm.isEmpty() ? "EN 60439-3" : c.norm);
        // The script reads the controls before it changes any, so the captured texts are those the
        // dialog opened with. It has to be in place before BuildDivDataLines, since the dialog
        // comes up inside that call.
        wex::gui::ScopedModalScript script(press("CloseBtn", [&](TDivDataDialog &d) {
            norm = d.NormCb->currentText();
            normEditable = d.NormCb->isEditable();
            sys = d.SysCb->currentText();
            afg = d.BeAfgCb->currentText();
            kap = d.KapEd->text();
            tavle = d.BeTavleEd->text();
            // Both texts are longer than their entries allow: OK must cut 70 characters to 50 for
            // entry 17 and 90 to 80 for entry 18.
            d.BeTavleEd->setText(QString(70, 'y'));
            d.BeAfgCb->setEditText(QString(90, 'z'));
        }));
        BuildDivDataLines();
        // "en 60439-1" selects the item in spite of its letter case, and the item's own spelling
        // is what entry 1 holds afterwards.
        EXPECT_EQ(norm, c.selected) << c.norm.toStdString();
        EXPECT_FALSE(normEditable);
        EXPECT_EQ(sys, "TT");
        EXPECT_EQ(afg, QString(80, 'x')); // entry 18 holds at most 80
        EXPECT_EQ(kap, "IP54");
        EXPECT_EQ(tavle, "Klasse I");
        EXPECT_EQ(DivDataLines.First(1), c.selected);
        EXPECT_EQ(DivDataLines.First(17), QString(50, 'y'));
        EXPECT_EQ(DivDataLines.First(18), QString(80, 'z'));
        // The project lists are released after the step.
        EXPECT_TRUE(ProjectNames.isEmpty());
    }
}

TEST_F(Kort6Test, SearchesAndStepping)
{
    // Hand-worked over the model panel: Ul of the 230 V items 500 and 690, Ui of the 400 V item 690.
    EXPECT_EQ(MinVoltage(1, 13), 500);
    // The second argument selects the items, 12 for 400 V and 13 for 230 V; the first selects the
    // figure, 1 for Ul and 2 for Ui.
    EXPECT_EQ(MinVoltage(2, 12), 690);
    // F1 and F2 both have -1 as Ui, so nothing replaces the search's start value. A caller must
    // treat 999999 as not found and leave its line empty.
    EXPECT_EQ(MinVoltage(2, 13), 999999);
    EXPECT_EQ(MinUimp(), 6);
    EXPECT_EQ(MaxMinTemp2(), -5);
    // The limits belong to the next step up: 399 gives 400 but 400 already gives 630, 499 still
    // gives 630 and 500 gives 800. From 630 on the result stays at 1000, however large the value.
    struct Step {
        int v, stepped;
    } steps[] = {{0, 400},   {399, 400}, {400, 630},  {499, 630},
                 {500, 800}, {629, 800}, {630, 1000}, {5000, 1000}};
    for (const Step &s : steps)
        EXPECT_EQ(StepVoltage(s.v), s.stepped) << s.v;
}

TEST_F(Kort6Test, ProjectValuesByNameInAnyCase)
{
    ProjectNames = QStringList{"Norm", "SystemJording"};
    ProjectValues = QStringList{"EN 60439-1", "TT"};
    // Starts with a text, so that the lookup of a missing name has to empty the variable and not
    // just leave it alone.
    QString v = "old";
    GetProjectValue("NORM", v);
    EXPECT_EQ(v, "EN 60439-1");
    GetProjectValue("Fabrikations år", v);
    EXPECT_EQ(v, "");
    // The match ignores case and changes the value at the index of the found name; the name itself
    // keeps its spelling.
    SetProjectValue("systemjording", "TN-S");
    SetProjectValue("Fabrikations år", "2026"); // no such field: nothing
    EXPECT_EQ(ProjectValues, (QStringList{"EN 60439-1", "TN-S"}));
    // Setting an unknown name must not append it, or the two lists would grow and the project
    // would get a field it never had.
    EXPECT_EQ(ProjectNames.size(), 2);
}

TEST_F(Kort6Test, LinesKeepTheirLimits)
{
    // Entry 18 holds 80 characters, while entry 17 and the second list's entry 14 hold 50. Longer
    // texts are cut without an error.
    DivDataLines.SetFirst(17, QString(60, 'a'));
    DivDataLines.SetFirst(18, QString(90, 'b'));
    DivDataLines.SetSecond(14, QString(60, 'c'));
    // Valid numbers run from 1 to 18 in the first list and from 1 to 14 in the second. Writing
    // outside them does nothing, and reading there gives an empty text.
    DivDataLines.SetFirst(19, "x");
    DivDataLines.SetSecond(0, "x");
    EXPECT_EQ(DivDataLines.First(17).size(), 50);
    EXPECT_EQ(DivDataLines.First(18).size(), 80);
    EXPECT_EQ(DivDataLines.Second(14).size(), 50);
    EXPECT_EQ(DivDataLines.First(19), "");
    EXPECT_EQ(DivDataLines.Second(0), "");
    ClearDivDataLines();
    // The joined text is empty only if all three entries are, so one comparison covers both lists.
    EXPECT_EQ(DivDataLines.First(17) + DivDataLines.First(18) + DivDataLines.Second(14), "");
}

TEST_F(Kort6Test, SecondShowWhileUpReturnsAtOnce)
{
    int runs = 0;
    // If the inner call opened a dialog of its own, this script would be run for it too and the
    // count would go past 1.
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        ++runs;
        ShowDivDataDialog(); // lands here again while the dialog is up
        return wex::gui::mrCancel;
    });
    ShowDivDataDialog();
    EXPECT_EQ(runs, 1);
    // The pointer must be null again after the show, as it marks whether a dialog is up; a stale
    // one could make later shows return at once.
    EXPECT_EQ(DivDataDialog, nullptr);
}
