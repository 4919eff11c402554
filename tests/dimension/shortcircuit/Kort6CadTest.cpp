// The miscellaneous panel data against cadsim: the project's data fields read at the start and,
// after OK, written back, as the simulator's project shows them.
#include "dimension/model/ModelFixture.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/model/SymUnt.h"
#include "dimension/shortcircuit/DivDatDlg.h"
#include "dimension/shortcircuit/Dlg4_02.h"
#include "dimension/shortcircuit/Kort6Unt.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"
#include "platform/automation/IApp.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <QComboBox>
#include <QDate>
#include <QPushButton>

namespace
{

using Fields = QList<QPair<QString, QString>>;

// The simulator's project is the store these tests work on: projectFields puts the fields in, run
// drives the step with one button, and dumpedFields reads back what the step left there. The
// step's results also land in globals such as DivDataLines, DivDataAccepted and DivDataBack, so
// SetUp puts the two flags in a known state.
class Kort6CadTest : public ModelCadTest
{
protected:
    void SetUp() override
    {
        ModelCadTest::SetUp();
        // A message that no test expects gets an empty answer instead of stopping the run; it can
        // still be seen through answers.asked().
        answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
        // The demo panel with its enclosure.
        copyDemo();
        readModel();
        symbols->SetMaxTavle();
        KortSymList = std::make_unique<TKortSymList>();
        // Q1 is the one item in the list. It has a system voltage and Ui but no Uimp, which is why
        // entry 4 comes out as "690 V" and entry 6 stays empty.
        TKortSym *q1 = KortSymList->AddIt("Q1");
        q1->Sp = "400";
        q1->Ui = 690;
        Global.StroemType = TStroem::STypeD;
        Kort4Data = TKort4();
        Kort4Data.ATypeSymbol = "KORT_PU";
        Kort4Data.A3 = "10";
        Kort4Data.B3 = "17";
        DivDataAccepted = false;
        DivDataBack = false;
    }
    void TearDown() override
    {
        // The list is a global, so it has to be dropped here or it would still be there for the
        // next test.
        KortSymList.reset();
        DivDataAccepted = false;
        ModelCadTest::TearDown();
    }
    // Gives the simulator's project these data fields.
    void projectFields(const Fields &AFields)
    {
        // Starts from the current project and replaces just "projectData", so the rest of the
        // loaded project stays as it is. Fields go in as [name, value] pairs in the given order.
        QJsonObject p = sim.project();
        QJsonArray data;
        for (const auto &f : AFields)
            data.append(QJsonArray{f.first, f.second});
        p["projectData"] = data;
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
        // project it had before.
        ASSERT_TRUE(sim.loadProject(p));
    }
    Fields dumpedFields()
    {
        // Keeps the project's own order, so a comparison with a Fields list also catches fields
        // that were added, lost or moved.
        Fields out;
        for (const QJsonValue &v : sim.project()["projectData"].toArray())
            out.append({v.toArray().at(0).toString(), v.toArray().at(1).toString()});
        return out;
    }
    // Runs the step with the dialog answered by AButton after AWork.
    void run(const QString &AButton, std::function<void(TDivDataDialog &)> AWork = {})
    {
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            // AWork may be left out; calling an empty std::function would throw.
            if (AWork)
                AWork(static_cast<TDivDataDialog &>(d));
            // The click has to close the dialog through its own handler. The nullopt below adds no
            // result from the script, so the flags show what the button itself did.
            d.findChild<QPushButton *>(AButton)->click();
            return std::nullopt;
        });
        RunDivData();
        // Without this count a step that never opened its dialog would leave the captured values
        // unset and could still pass the later checks.
        EXPECT_EQ(script.runs(), 1);
    }

    wex::gui::ScriptedAnswers answers;
};

} // namespace

TEST_F(Kort6CadTest, OkWritesTheFourFieldsBack)
{
    // "Projekt" and "Kunde" are fields the step has no business with; they stand first and last so
    // the comparison after OK shows that they survive in place. The year 1999 is there to be
    // replaced by the current one.
    projectFields({{"Projekt", "Demo"},
                   {"Norm", "EN 60439-1"},
                   {"SystemJording", ""},
                   {"Ind. berøring, afg.", "Aut. afbrydelse af forsyning i TT system"},
                   {"Fabrikations år", "1999"},
                   {"Kunde", "Demo A/S"}});
    // The texts are copied out while the dialog is up, because its controls cannot be relied on
    // once the step has returned.
    QString shownNorm, shownSys, shownAfg;
    run("CloseBtn", [&](TDivDataDialog &d) {
        shownNorm = d.NormCb->currentText();
        shownSys = d.SysCb->currentText();
        shownAfg = d.BeAfgCb->currentText();
        d.SysCb->setEditText("TN-S");
    });
    // Read from the project: Norm and the protection of the outgoing circuits; an empty
    // "SystemJording" gives the default.
    EXPECT_EQ(shownNorm, "EN 60439-1");
    EXPECT_EQ(shownSys, "TT eller TN-S");
    EXPECT_EQ(shownAfg, "Aut. afbrydelse af forsyning i TT system");
    EXPECT_TRUE(DivDataAccepted);
    // Worked out at run time, since OK stores the current year and a fixed number would hold for
    // one year only.
    const QString year = QDate::currentDate().toString("yyyy");
    EXPECT_EQ(dumpedFields(), (Fields{{"Projekt", "Demo"},
                                      {"Norm", "EN 60439-1"},
                                      {"SystemJording", "TN-S"},
                                      {"Ind. berøring, afg.", "Aut. afbrydelse af forsyning i TT system"},
                                      {"Fabrikations år", year},
                                      {"Kunde", "Demo A/S"}}));
    // Nothing of the figures' start values went anywhere.
    for (const auto &f : dumpedFields())
        EXPECT_FALSE(f.second.contains("99999")) << f.first.toStdString();
    // Q1 is a 400 V item with Ui 690. With STypeD the line holds this one figure, not a pair such
    // as the "690/500 V" that STypeE gives for the model panel in Kort6Test.
    EXPECT_EQ(DivDataLines.First(4), "690 V");
    EXPECT_EQ(DivDataLines.First(6), ""); // no item gives Uimp
    // The demo's one enclosure: its type's matdat02 columns 6, 7 and 8.
    QString kap, maal, beroering;
    // The expected texts come from the same table the step uses, so the test does not depend on
    // the wording of the sample data.
    GetMatdat02Value(SymbolList->GetTavle()->TypeText, 6, kap);
    GetMatdat02Value(SymbolList->GetTavle()->TypeText, 7, maal);
    GetMatdat02Value(SymbolList->GetTavle()->TypeText, 8, beroering);
    EXPECT_EQ(SymbolList->TavleList.Count(), 1);
    EXPECT_EQ((QStringList{DivDataLines.First(10), DivDataLines.First(13), DivDataLines.First(17)}),
              (QStringList{kap, maal, beroering}));
    // Guards the comparison above: a failed lookup could otherwise match an empty entry with an
    // empty expectation.
    EXPECT_FALSE(kap.isEmpty());
    EXPECT_EQ(answers.asked().size(), 0);
    // The step must leave no project names behind, and the working window must be gone as well.
    EXPECT_TRUE(ProjectNames.isEmpty());
    EXPECT_EQ(ProgDlg, nullptr);
}

TEST_F(Kort6CadTest, OnlyExistingFieldsAreSet)
{
    // No "Norm" and no "Fabrikations år": OK writes neither (entry 1 takes the default); the
    // system earthing field is found in any letter case.
    projectFields({{"Projekt", "Demo"}, {"systemjording", "TT"}});
    // No work is passed, so the dialog is accepted just as it opened.
    run("CloseBtn");
    EXPECT_EQ(DivDataLines.First(1), "EN 60439-3");
    // The value reached entry 16 although the project spells the name in lower case; the
    // write-back below keeps that spelling and adds no second field.
    EXPECT_EQ(DivDataLines.First(16), "TT");
    EXPECT_EQ(dumpedFields(), (Fields{{"Projekt", "Demo"}, {"systemjording", "TT"}}));
}

TEST_F(Kort6CadTest, UnknownNormIsStoredAsTheFirstItem)
{
    // "DS 439" is not an item of the norm list, so the dialog falls back to its first item.
    // Pressing OK without touching anything therefore replaces the project's value.
    projectFields({{"Norm", "DS 439"}});
    run("CloseBtn");
    EXPECT_EQ(DivDataLines.First(1), "EN 60439-3");
    EXPECT_EQ(dumpedFields(), (Fields{{"Norm", "EN 60439-3"}}));
}

TEST_F(Kort6CadTest, AnnullerAndTilbageWriteNothing)
{
    // 1999 differs from the year OK would store, so an unwanted write would show in the
    // comparison.
    const Fields before{{"Norm", "EN 60439-1"}, {"Fabrikations år", "1999"}};
    for (const char *button : {"CancelBtn", "BackBtn"}) {
        projectFields(before);
        // Loading the project may leave calls in the log; clearing it here limits the checks below
        // to what the step does.
        sim.clearCallLog();
        // The norm selection is set before leaving, so both buttons have to discard the state of
        // the dialog.
        run(button, [](TDivDataDialog &d) { d.NormCb->setCurrentIndex(2); });
        EXPECT_FALSE(DivDataAccepted) << button;
        // Both buttons leave DivDataAccepted false; this flag is what tells Tilbage from Annuller.
        EXPECT_EQ(DivDataBack, QString(button) == "BackBtn");
        EXPECT_EQ(dumpedFields(), before) << button;
        // The project was read, and never written.
        const QString get = QString::number(wex::automation::iapp::GetProjectData) + "(";
        // The log line begins with the call's number. The added "(" ends that number, so 12 would
        // not also match a line that begins with 123.
        const QString set = QString::number(wex::automation::iapp::SetProjectData) + "(";
        const QStringList calls = sim.callLog();
        // Finding the read proves that the log was recording; without it, the absence of a write
        // would prove nothing.
        EXPECT_TRUE(
            std::any_of(calls.begin(), calls.end(), [&](const QString &c) { return c.startsWith(get); }));
        for (const QString &call : calls)
            EXPECT_FALSE(call.startsWith(set)) << call.toStdString();
        EXPECT_TRUE(ProjectNames.isEmpty());
    }
}

TEST_F(Kort6CadTest, FailedProjectReadEndsTheStepWithoutWorkingWindow)
{
    // Makes the project read fail, which happens before the dialog is due.
    sim.failCall(wex::automation::iapp::GetProjectData, -1, "Projektet er låst");
    int shown = 0;
    // No dialog is expected, but the script must be in place: one that did appear would be counted
    // and cancelled instead of waiting for a user.
    wex::gui::ScopedModalScript script([&](QDialog &) -> std::optional<int> {
        ++shown;
        return wex::gui::mrCancel;
    });
    EXPECT_ANY_THROW(RunDivData());
    EXPECT_EQ(shown, 0);
    // The error leaves the step early, and the working window must still be taken down on that way
    // out.
    EXPECT_EQ(ProgDlg, nullptr);
    EXPECT_FALSE(DivDataAccepted);
}
