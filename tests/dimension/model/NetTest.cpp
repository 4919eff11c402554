/*
 * Runs the net and topology steps on drawings that cadsim holds, and checks the results both in
 * the model and in the drawing. Most tests load a drawing, let buildNet() read and check it and
 * build the nets, then call the later steps by hand, because those steps use what the earlier ones
 * left in the shared lists. Message boxes and dialogs are answered by scripts that must be in
 * place before the step that opens them. The two ModelTest cases need no cadsim: they read no
 * files and fill the lists directly.
 */
#include "ModelFixture.h"

#include "dimension/model/FaseDlg.h"
#include "dimension/model/NetDlg.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace
{

// Heat text given to sym() for the devices; supply and naming symbols get an empty text instead.
const QString Heat = QStringLiteral("40/16/1/0/30/60/-25/70/70/A/16/10/3");

// The connection of a dumped symbol with that pin index.
QJsonObject dumpedPin(const QJsonObject &symbol, int pinIndex)
{
    // The pin index is compared, not the name, so a pin is still found after a rename.
    for (const QJsonValue &v : symbol["connections"].toArray())
        if (v.toObject()["pin"].toInt() == pinIndex)
            return v.toObject();
    // An empty object gives empty strings on lookup, so a missing pin fails the name comparison
    // instead of crashing.
    return {};
}

} // namespace

// The run's model steps on a drawing, in the run's order, up to the end of the topology.
class NetTest : public ModelCadTest
{
protected:
    // Reading and the checks before the net, then Init and BuiltCompleteNet.
    void buildNet()
    {
        // The lists must be filled before the checks, which work on the symbols and connections
        // just read.
        readModel();
        ASSERT_EQ(symbols->CheckForTilgang(), 0);
        ASSERT_EQ(symbols->SetAfgangName(), 0);
        ASSERT_EQ(symbols->CheckCopyName(), 0);
        ASSERT_EQ(symbols->CheckForSikringer(), 0);
        ASSERT_EQ(symbols->CheckForVigi(), 0);
        ASSERT_EQ(symbols->CheckNoneConnNotConnected(), 0);
        symbols->CheckForBlockSymbols();
        // Init receives the five lists and has to succeed before BuiltCompleteNet can walk them.
        ASSERT_EQ(net->Init(*lines, *points, *conns, *symbols, *pages), 0);
        ASSERT_TRUE(net->BuiltCompleteNet());
    }
};

// Takes the demo panel through the whole chain, from the files to the traced topology, and expects
// no question to the user on the way.
TEST_F(NetTest, DemoPanelNetsTopologyAndListing)
{
    copyDemo();
    wex::gui::ScriptedAnswers answers;
    buildNet();
    // The count of sub nets and the NetNr counter must agree after the build.
    ASSERT_EQ(net->GetNrOfSubNet(), 9);
    EXPECT_EQ(net->NetNr, 9);
    // The listing is compared with a committed text, so a change in net order or pin order shows
    // up here. The file test at the end passes false as second argument and expects the same text.
    ASSERT_TRUE(net->WriteNetStringList(work.file("NetList.Txt"), true));
    EXPECT_EQ(testsupport::readAll(work.file("NetList.Txt")),
              testsupport::readAll(QStringLiteral(WEX_SOURCE_DIR "/tests/dimension/model/demo-NetList.Txt")));
    // From here each step builds on the one before: wire names and symbol lists come from the
    // nets, in and out lists from the symbol lists, and supply symbols and the trace from those.
    net->TravNet();
    ASSERT_EQ(net->SetWireNames(), 0);
    ASSERT_EQ(net->SetSymbolList(), 0);
    symbols->CheckForVigiWireNames();
    ASSERT_EQ(symbols->SetInOutList(), 0) << ErrorText.toStdString();
    symbols->MoveToOutList();
    ASSERT_EQ(symbols->SetSupplySymbol(), 0);
    ASSERT_EQ(symbols->CheckForTilgangConn(), 0);
    symbols->SetNetOutSymbols();
    ASSERT_EQ(symbols->Trac(), 0);
    ASSERT_EQ(symbols->CheckSupport(), 0);
    ASSERT_TRUE(symbols->CheckWires());
    EXPECT_EQ(answers.asked().size(), 0);

    // the support symbol F4 (the fuses) sits in its switch; the naming symbol left the tree
    TSymbol *f4 = symbols->GetSymbolByName("F4");
    ASSERT_EQ(f4->ExtraList.Count(), 1);
    EXPECT_EQ(f4->ExtraList[0]->SymbolType, 15);
    // The naming symbol now sits in OutTavle, while its net keeps the name it gave.
    ASSERT_EQ(symbols->OutTavle.Count(), 1);
    EXPECT_EQ(symbols->OutTavle[0]->Name, QStringLiteral("HOVEDSKINNE"));
    EXPECT_EQ(net->GetSubNetName(2), QStringLiteral("HOVEDSKINNE"));

    // The supply chain is checked link by link by pointer: W3 is fed by V3, V3 by F3, and Q1 by
    // the supply itself.
    TSymbol *skinne = symbols->GetSymbolByName("SKINNE1");
    ASSERT_EQ(symbols->SlList.size(), 1);
    EXPECT_EQ(symbols->SlList[0], skinne);
    EXPECT_EQ(skinne->GetOutList().size(), 4);
    EXPECT_EQ(skinne->SupplySymbol, symbols->GetSymbolByName("Q1"));
    EXPECT_EQ(symbols->GetSymbolByName("W3")->SupplySymbol, symbols->GetSymbolByName("V3"));
    EXPECT_EQ(symbols->GetSymbolByName("V3")->SupplySymbol, symbols->GetSymbolByName("F3"));
    EXPECT_EQ(symbols->GetSymbolByName("Q1")->SupplySymbol, symbols->GetTilgang());
    QStringList ends;
    for (TSymbol *s : symbols->GetNetOutSymbols())
        ends << s->Name;
    EXPECT_EQ(ends, QStringList({"W1", "W2", "W3", "W4"}));
    QList<TSymbol *> trace;
    symbols->TraceFromTilgang(trace);
    QStringList order;
    for (TSymbol *s : trace)
        order << s->Name;
    // The trace goes depth first: each branch of SKINNE1 is followed to its outgoing circuit
    // before the next begins, so F2, K2, W2 come together after F1, W1.
    EXPECT_EQ(order, QStringList({"TILGANG", "Q1", "SKINNE1", "F1", "W1", "F2", "K2", "W2", "F3", "V3", "W3", "F4",
                                  "W4"}));
    EXPECT_DOUBLE_EQ(symbols->GetSymbolByName("W3")->IbAfg, 12.5);
    EXPECT_DOUBLE_EQ(symbols->GetSymbolByName("W4")->IbAfg, 20);
    // the phase texts as drawn
    EXPECT_TRUE(symbols->GetSymbolByName("F3")->ASymbolWire->N);
    EXPECT_FALSE(symbols->GetSymbolByName("F3")->ASymbolWire->L2);
    bool l1, l2, l3, n;
    symbols->GetTilgangWires(l1, l2, l3, n);
    EXPECT_TRUE(l1 && l2 && l3 && n);
    // distances: F1 OUT and W1 IN lie 40 mm apart; different nets give -1
    EXPECT_EQ(net->GetLen(symbols->GetSymbolByName("F1"), symbols->GetSymbolByName("W1")), 40);
    EXPECT_EQ(net->GetLen(symbols->GetSymbolByName("Q1"), symbols->GetSymbolByName("W1")), -1);
    // A symbol in OutTavle gives 0, not the -1 of separate nets.
    EXPECT_EQ(net->GetLen(symbols->GetSymbolByName("F1"), symbols->OutTavle[0]), 0);
}

// The two pin names differ only in case and still count as equal, so the rename dialog must
// appear.
TEST_F(NetTest, PinRenameIsWrittenOnlyAfterConfirmation)
{
    // K1 has pins "IN" and "in"; the second feeds F1
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "K1", 0, Heat), sym(2, "F1", 0, Heat)},
            {pin(0, 0, 0, "OUT"), pin(1, 0, 1, "IN"), pin(1, 1, 2, "in"), pin(2, 0, 3, "IN")}, {{0, 1}, {2, 3}});
    wex::gui::ScriptedAnswers answers;
    int shown = 0;
    {
        // an empty name is refused and the proposal comes back; then the second pin is renamed
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            // The callback runs for each modal dialog. Returning nullopt keeps the result that the
            // button click has set.
            ++shown;
            auto *dlg = dynamic_cast<TNetNameDialog *>(&d);
            EXPECT_TRUE(dlg);
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Fejl. Komponent forbindelser med samme navn"));
            // The proposal is the clashing name with a number added: "IN" becomes "IN1".
            EXPECT_EQ(dlg->EdName->text(), QStringLiteral("IN1"));
            EXPECT_EQ(dlg->RB1->text(), QStringLiteral("K1 IN. Side 1"));
            EXPECT_EQ(dlg->RB2->text(), QStringLiteral("K1 in. Side 1"));
            EXPECT_EQ(dlg->LbFunc1->text(), QStringLiteral("Besk. : Funk K1"));
            // nothing is in the drawing yet
            EXPECT_EQ(dumpedPin(dumpedSymbol("K1"), 1)["name"].toString(), QStringLiteral("in"));
            // A name of blanks counts as empty. The dialog stays open and restores its proposal.
            dlg->EdName->setText("  ");
            dlg->OkBtn->click();
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(dlg->EdName->text(), QStringLiteral("IN1"));
            dlg->EdName->setText("IN"); // taken
            dlg->OkBtn->click();
            EXPECT_TRUE(d.isVisible());
            // RB2 picks the second pin, and "IN2" differs from the proposal, which shows that the
            // typed name is the one written.
            dlg->RB2->setChecked(true);
            dlg->EdName->setText("IN2");
            dlg->OkBtn->click();
            EXPECT_FALSE(d.isVisible());
            return std::nullopt;
        });
        // The build runs inside the block because the script answers dialogs only while it is in
        // scope.
        buildNet();
    }
    // Both refusals happen inside one dialog, so it is shown once while two messages are recorded.
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(answers.asked().size(), 2);
    EXPECT_EQ(answers.asked()[0].text, QStringLiteral("Navnet må ikke være tomt!"));
    EXPECT_EQ(answers.asked()[1].text, QStringLiteral("Pin navn 'IN' findes allerede!"));
    EXPECT_EQ(answers.asked()[1].caption, QStringLiteral("Net Fejl"));
    // The new name must reach the model and the drawing alike, and the first pin must keep its
    // own.
    EXPECT_EQ(conns->GetConnByIndex(0, 1, 1)->PinName, QStringLiteral("IN2"));
    EXPECT_EQ(dumpedPin(dumpedSymbol("K1"), 1)["name"].toString(), QStringLiteral("IN2"));
    EXPECT_EQ(dumpedPin(dumpedSymbol("K1"), 0)["name"].toString(), QStringLiteral("IN"));
}

TEST_F(NetTest, CancelledPinRenameStopsAndWritesNothing)
{
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "K1", 0, Heat), sym(2, "F1", 0, Heat)},
            {pin(0, 0, 0, "OUT"), pin(1, 0, 1, "IN"), pin(1, 1, 2, "IN"), pin(2, 0, 3, "IN")}, {{0, 1}, {2, 3}});
    wex::gui::ScriptedAnswers answers;
    // The steps of buildNet() are called singly here, so that the call log can be cleared right
    // before the step that opens the dialog.
    readModel();
    ASSERT_EQ(net->Init(*lines, *points, *conns, *symbols, *pages), 0);
    sim.clearCallLog();
    wex::gui::ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        dynamic_cast<TNetNameDialog &>(d).CancelBtn->click();
        return std::nullopt;
    });
    try {
        net->BuiltCompleteNet();
        // Cancelling leaves BuiltCompleteNet by an exception, so a normal return is a failure.
        FAIL() << "the run goes on";
    } catch (const ERecover &e) {
        EXPECT_EQ(e.ErrorCode, ERR_USER_ABORT);
    }
    // Other calls may appear in the log; the one barred is the call whose entry starts with "53(".
    for (const QString &call : sim.callLog())
        EXPECT_FALSE(call.startsWith("53(")) << call.toStdString();
    EXPECT_EQ(dumpedPin(dumpedSymbol("K1"), 1)["name"].toString(), QStringLiteral("IN"));
}

// Covers three labels: "L" is incomplete, "L1 X" has an unknown part, and a blank one is accepted
// without a question.
TEST_F(NetTest, PhaseTextsAreAskedForAndWritten)
{
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "K1", 0, Heat), sym(2, "K2", 0, Heat), sym(3, "K3", 0, Heat)},
            {pin(0, 0, 0, "OUT", "L1 L2 L3 N"), pin(1, 0, 1, "IN", "L"), pin(1, 1, 2, "OUT"),
             pin(2, 0, 3, "IN", "L1 X"), pin(2, 1, 4, "OUT"), pin(3, 0, 5, "IN", " ")},
            {{0, 1}, {2, 3}, {4, 5}});
    wex::gui::ScriptedAnswers answers;
    QStringList captions, lines1;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        // The cast to a reference throws if some other dialog turns up.
        auto &f = dynamic_cast<TFaseDialog &>(d);
        captions << d.windowTitle();
        lines1 << f.Lb1->text();
        // OK stays disabled until choices are made; here a phase button and a neutral button are
        // clicked before it is enabled.
        EXPECT_FALSE(f.OkBtn->isEnabled());
        // The caption was added just above, so size 1 means the first dialog, the one for K1.
        if (captions.size() == 1) {
            EXPECT_EQ(f.LbHeader->text(), QStringLiteral("Fasefordeling ej udfyldt på komponent (K1)!"));
            f.RbL1L2L3->click();
            f.RbNul->click();
        } else {
            f.RbL2->click();
            f.RbNulP->click();
        }
        EXPECT_TRUE(f.OkBtn->isEnabled());
        f.OkBtn->click();
        return std::nullopt;
    });
    buildNet();
    net->TravNet();
    ASSERT_EQ(net->SetWireNames(), 0);
    EXPECT_EQ(captions, QStringList({"TORVELIN, Manglende fasefordeling.", "TORVELIN, Fejl i fasebeskrivelse."}));
    EXPECT_EQ(lines1[1], QStringLiteral("Fasebeskrivelse \"L1 X\", hvor \"X\" ikke er lovlig."));
    // The label is put together from the two choices: L2 and RbNulP give "L2 N+". It must agree in
    // the drawing, the connection, the symbol's wires and the net symbol.
    EXPECT_EQ(dumpedPin(dumpedSymbol("K1"), 0)["label"].toString(), QStringLiteral("L1 L2 L3 N"));
    EXPECT_EQ(dumpedPin(dumpedSymbol("K2"), 0)["label"].toString(), QStringLiteral("L2 N+"));
    EXPECT_EQ(conns->GetConnByIndex(0, 2, 0)->LabelText, QStringLiteral("L2 N+"));
    EXPECT_TRUE(symbols->GetSymbolByName("K2")->ASymbolWire->NP);
    EXPECT_EQ(net->GetNetSymbol(0, 2)->WireNames, QStringLiteral("L2 N+"));
    // a blank label asks nothing
    EXPECT_EQ(captions.size(), 2);
}

TEST_F(NetTest, CancelledPhaseDialogStopsWithoutWriting)
{
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "K1", 0, Heat)},
            {pin(0, 0, 0, "OUT", "L1 L2 L3 N"), pin(1, 0, 1, "IN", "L")}, {{0, 1}});
    wex::gui::ScriptedAnswers answers;
    wex::gui::ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &f = dynamic_cast<TFaseDialog &>(d);
        // A phase is chosen before the cancel, so the test shows that the choice is dropped.
        f.RbL1->click();
        f.CancelBtn->click();
        return std::nullopt;
    });
    buildNet();
    sim.clearCallLog();
    // This step reports the cancel by its return value, unlike the pin rename, which throws.
    EXPECT_EQ(net->SetWireNames(), ERR_USER_ABORT);
    EXPECT_EQ(net->GetNetSymbol(0, 1)->WireNames, QStringLiteral("L"));
    EXPECT_TRUE(sim.callLog().isEmpty());
    EXPECT_EQ(dumpedPin(dumpedSymbol("K1"), 0)["label"].toString(), QStringLiteral("L"));
}

// The three wires chain joins 0 to 3 into a single net, which holds both pins of K1 and the naming
// symbol.
TEST_F(NetTest, ParallelConnectionMissingArticleAndNamingSymbols)
{
    // K1's two pins lie in one net
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "K1", 0, Heat), sym(2, "NAVN", 10, "")},
            {pin(0, 0, 0, "OUT"), pin(1, 0, 1, "IN"), pin(1, 1, 2, "OUT"), pin(2, 0, 3, "X")},
            {{0, 1}, {1, 2}, {2, 3}});
    wex::gui::ScriptedAnswers answers;
    buildNet();
    ASSERT_EQ(net->GetNrOfSubNet(), 1);
    EXPECT_EQ(net->GetSubNetName(0), QStringLiteral("NAVN"));
    // The net build accepts the parallel connection; it is found when the symbol lists are set.
    EXPECT_EQ(net->SetSymbolList(), ERR_PARALLEL);
    EXPECT_TRUE(ErrorText.contains("Komponent \"K1\" er parallelforbundet!!!")) << ErrorText.toStdString();

    // a ground-plan component without article number stops the net with -91
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "K1", 0, Heat, 0, "")}, {pin(0, 0, 0, "OUT"), pin(1, 0, 1, "IN")},
            {{0, 1}});
    // drawing() replaces only the files and cadsim's contents, so the model lists of the first
    // half must be renewed before reading.
    newModel();
    readModel();
    ASSERT_EQ(net->Init(*lines, *points, *conns, *symbols, *pages), 0);
    try {
        net->BuiltCompleteNet();
        FAIL() << "no stop";
    } catch (const ERecover &e) {
        EXPECT_EQ(e.ErrorCode, ERR_NO_ARTICLE);
    }
    // SetUp leaves ErrorList empty, so its existence is asserted before it is read.
    ASSERT_TRUE(ErrorList);
    EXPECT_EQ(ErrorList->value(1), QStringLiteral("Kunne ikke finde varenummer på symbol K1 på grundplanen side 1"));
}

// Each call gets one check further: no page, then too few connections, then no symbols.
TEST_F(ModelTest, NetInitFailures)
{
    wex::gui::ScriptedAnswers answers;
    EXPECT_EQ(net->Init(*lines, *points, *conns, *symbols, *pages), ERR_NO_MEC_PAGE);
    pages->Add(new TPage{0, 1, 0});
    conns->Add(new TConn);
    conns->Items(0)->JoinIndex = 1;
    EXPECT_EQ(net->Init(*lines, *points, *conns, *symbols, *pages), ERR_USER_ABORT);
    EXPECT_EQ(answers.last().text, QStringLiteral("Programmet kan ikke finde nogle forbindelser!"));
    // A single pin still counts as no connection; the second one takes Init on to the symbol
    // check.
    conns->Add(new TConn);
    conns->Items(1)->JoinIndex = 2;
    EXPECT_EQ(net->Init(*lines, *points, *conns, *symbols, *pages), ERR_NO_MEC_SYMBOLS);
}

// A recursive walk would need one stack frame per line and could exhaust the stack at this length.
TEST_F(ModelTest, LongAndLoopedNetsAreWalkedWithoutRecursion)
{
    // a chain of 200000 lines between two pins, closed into a ring by one more line
    const int n = 200000;
    pages->Add(new TPage{0, 1, 0});
    for (int i = 0; i <= n; ++i) {
        lines->Add(new TLine{0, i, QString(), QString(), true});
        auto *a = new TDPoint{0, i, 0, i, nullptr};
        // Line i runs from join i to join i + 1. The modulo sends the last line, from 200000, back
        // to join 0 and closes the ring.
        auto *b = new TDPoint{0, i, 1, (i + 1) % (n + 1), nullptr};
        points->AddPair(a, b);
    }
    for (int k = 0; k < 2; ++k) {
        auto *s = new TSymbol;
        s->PageIndex = 0;
        s->SymbolIndex = k;
        s->Name = k ? "F1" : "Q1";
        // Without an article number the net build would stop with ERR_NO_ARTICLE.
        s->Article = "1";
        symbols->Add(s);
        auto *c = new TConn;
        c->SymbolIndex = k;
        // The pins sit at joins 0 and 100000, on opposite sides of the ring.
        c->JoinIndex = k ? n / 2 : 0;
        c->PinName = "X";
        conns->Add(c);
    }
    ASSERT_EQ(net->Init(*lines, *points, *conns, *symbols, *pages), 0);
    ASSERT_TRUE(net->BuiltCompleteNet());
    ASSERT_EQ(net->GetNrOfSubNet(), 1);
    EXPECT_EQ(net->SubNetList[0]->AConList.Count(), 2);
    // The loop made 200001 lines, and the visited count equals that, so the ring is not walked a
    // second time.
    EXPECT_EQ(net->VisitedList.size(), n + 1);
}

// Checks the round trip: files exported by cadsim must give the same net listing as the committed
// demo files.
TEST_F(NetTest, FilesWrittenByTheCadProgramReadBackToTheSameNets)
{
    // cadsim writes the demo as the CAD program would; the model reads what it wrote
    ASSERT_TRUE(sim.writeExportFiles(work.path()));
    wex::gui::ScriptedAnswers answers;
    buildNet();
    ASSERT_TRUE(net->WriteNetStringList(work.file("NetList.Txt"), false));
    EXPECT_EQ(testsupport::readAll(work.file("NetList.Txt")),
              testsupport::readAll(QStringLiteral(WEX_SOURCE_DIR "/tests/dimension/model/demo-NetList.Txt")));
    EXPECT_GT(symbols->GetSymbolByName("Q1")->hSymbol, 0);
    EXPECT_EQ(answers.asked().size(), 0);
}

TEST_F(NetTest, DataPagesBeyondTheEighthAreRemoved)
{
    // Adds pages until there are 12, so four lie beyond the limit that DeleteDataPages keeps.
    while (client->GetPageCount() < 12)
        client->NewPage(2);
    ASSERT_EQ(client->GetPageCount(), 12);
    EXPECT_EQ(pages->DeleteDataPages(), 0);
    EXPECT_EQ(client->GetPageCount(), 8);
    // The first page must still be the one of type 1.
    EXPECT_EQ(sim.project()["pages"].toArray()[0].toObject()["type"].toInt(), 1);
}
