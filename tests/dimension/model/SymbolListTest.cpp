/*
 * Exercises the symbol list's checks and its topology building: order, names, supply tree, phases,
 * add-on modules and fuses. The first group of tests builds symbols in memory with add and join
 * and, where pins matter, reads a small condl.csv into conns. The second group reads them from a
 * simulated drawing and then looks in that drawing for what was written back. ScriptedAnswers
 * records messages and ScopedModalScript operates dialogs, so each must exist before the call that
 * shows one. A failing check either returns an error code or throws ERecover, and the tests pin
 * down which.
 */
#include "ModelFixture.h"

#include "dimension/model/FaseDlg.h"
#include "dimension/model/NetDlg.h"
#include "dimension/model/SikringsDlg.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace
{

// Data text shared by the three components of the renaming test, so that they differ only in
// index, name and position.
const QString Heat = QStringLiteral("40/16/1/0/30/60/-25/70/70/A/16/10/3");

QStringList namesOf(const QList<TSymbol *> &list)
{
    QStringList names;
    for (TSymbol *s : list)
        names << s->Name;
    return names;
}

// Copies the pointers in the list's own order, so comparing the result with a literal list also
// checks the sorting.
QStringList namesOf(const TObjList<TSymbol> &list)
{
    return namesOf(QList<TSymbol *>(list.begin(), list.end()));
}

} // namespace

class SymbolListTest : public ModelTest
{
protected:
    // Puts a component on page 0 straight into the list, without a drawing. Tests that need a
    // certain pin row or box set those fields on the returned pointer afterwards.
    TSymbol *add(const QString &name, int type = 0, int code = 40)
    {
        auto *s = new TSymbol;
        s->Name = name;
        s->PageIndex = 0;
        // Count() is read before the symbol goes in, so the first one in an empty list gets 100
        // and the next 101. The index follows the order of adding, not the place in the list.
        s->SymbolIndex = symbols->Count() + 100;
        s->SymbolType = type;
        s->VarmeRecord.StrucCode = code;
        // AddIt comes after the name is set because it chooses the place in the list by name.
        symbols->AddIt(s);
        return s;
    }
    // Joins the components as one net does.
    void join(const QList<TSymbol *> &net) { symbols->SetSymbolList(net); }
};

// Names compare as text, so Q10 comes before Q2, and TILGANG leads although T sorts after K and Q.
// A name that is the beginning of another goes first, and the hyphen sorts before digits: F, F-1,
// F1, F2.
TEST_F(SymbolListTest, ListOrderByStemSupplyFirst)
{
    // Added in nearly the reverse of the expected order, so a list that merely appended would
    // fail.
    for (const char *n : {"Q10", "Q2", "K1", "TILGANG"})
        add(QString::fromLatin1(n));
    EXPECT_EQ(namesOf(*symbols), QStringList({"TILGANG", "K1", "Q10", "Q2"}));
    for (const char *n : {"F-1", "F1", "F", "F2"})
        add(QString::fromLatin1(n));
    EXPECT_EQ(namesOf(*symbols), QStringList({"TILGANG", "F", "F-1", "F1", "F2", "K1", "Q10", "Q2"}));
}

TEST_F(SymbolListTest, ExactlyOneSupply)
{
    wex::gui::ScriptedAnswers answers;
    EXPECT_EQ(symbols->CheckForTilgang(), ERR_USER_ABORT);
    EXPECT_TRUE(answers.last().text.startsWith("Programmet kan ikke finde et tilgangssymbol på tegningen"));
    add("TILGANG");
    EXPECT_EQ(symbols->CheckForTilgang(), 0);
    add("tilgang"); // not the supply: the name is exact
    EXPECT_EQ(symbols->CheckForTilgang(), 0);
    // The list now holds three names that differ at most in case, yet the message must count 2,
    // because the lower-case one is no supply.
    add("TILGANG");
    EXPECT_EQ(symbols->CheckForTilgang(), ERR_USER_ABORT);
    EXPECT_EQ(answers.last().caption, QStringLiteral("TORVELIN, Konstruktionsfejl."));
    EXPECT_EQ(answers.last().text, QStringLiteral("Programmet har fundet 2 tilgangssymboler på tegningen.\r\nTegningen "
                                                  "må kun være forsynet med et tilgangssymbol."));
}

// Each join gives its members one more connected side. The supply is in two nets here, so both its
// sides are taken and no direction away from it can be told.
TEST_F(SymbolListTest, SupplyConnectedOnBothSidesIsAnError)
{
    TSymbol *t = add("TILGANG", 10, -1);
    TSymbol *a = add("A1");
    TSymbol *b = add("B1");
    join({t, a});
    join({t, b});
    EXPECT_EQ(symbols->SetInOutList(), ERR_TILGANG_BOTH);
    EXPECT_TRUE(ErrorText.contains("forbundet på begge sider")) << ErrorText.toStdString();
    EXPECT_EQ(ErrorCodeLines(ERR_TILGANG_BOTH), QStringList({ErrorText}));
    // nothing of the topology was set
    EXPECT_TRUE(t->ConnToSymList1.AType.isEmpty());
    EXPECT_TRUE(a->ConnToSymList1.AType.isEmpty());
    // The error has to be found before any component is marked; a half-built topology would
    // otherwise be left behind for later steps.
    EXPECT_FALSE(a->Used);
}

// Builds TILGANG - Q1 - S1 - (F1, F2) and leaves S2 and X1 unconnected. Direction comes only from
// the walk that starts at the supply: the net a component is reached through becomes its IN side,
// the other its OUT side.
TEST_F(SymbolListTest, TreeFromTheSupply)
{
    TSymbol *t = add("TILGANG", 10, -1);
    TSymbol *q = add("Q1");
    TSymbol *s = add("S1", 0, 45);
    TSymbol *f1 = add("F1");
    TSymbol *f2 = add("F2");
    TSymbol *loose = add("S2", 0, 45);
    TSymbol *other = add("X1");
    // A component may be in at most two nets, one for each side: Q1 is in the first and second, S1
    // in the second and third.
    join({t, q});
    join({q, s});
    join({s, f1, f2});
    ASSERT_EQ(symbols->SetInOutList(), 0);
    symbols->MoveToOutList();
    // Both loose components leave the main list, but code 45 decides where to: S2 goes to
    // SlSkinner, while X1 with code 40 goes to OutTavle.
    EXPECT_EQ(namesOf(symbols->SlSkinner), QStringList({"S2"}));
    EXPECT_EQ(namesOf(symbols->OutTavle), QStringList({"X1"}));
    EXPECT_EQ(symbols->GetSlSkinne("S2"), loose);
    EXPECT_EQ(symbols->GetSlSkinnerNames(), QStringList({"S2"}));
    Q_UNUSED(other);
    EXPECT_EQ(symbols->SetSupplySymbol(), 0);
    // The supplier is the nearest component upstream, not the root: F2 gets S1, and only Q1 gets
    // TILGANG itself.
    EXPECT_EQ(f2->SupplySymbol, s);
    EXPECT_EQ(q->SupplySymbol, t);
    EXPECT_EQ(symbols->SlList, QList<TSymbol *>({s}));
    EXPECT_EQ(s->GetInList().AType, QStringLiteral("IN"));
    EXPECT_EQ(s->GetOutList(), QList<TSymbol *>({f1, f2}));
    EXPECT_EQ(symbols->CheckForTilgangConn(), 0);
    symbols->SetNetOutSymbols();
    // F1 and F2 are the ends of the tree, with nothing connected on their far side.
    EXPECT_EQ(namesOf(symbols->GetNetOutSymbols()), QStringList({"F1", "F2"}));
    EXPECT_EQ(symbols->Trac(), 0);
    // an end whose feeders do not have it on their fed side
    f1->GetInList().clear();
    // F2 is an end and feeds nothing, so F1 names a feeder that does not name F1 in return.
    f1->GetInList().append(f2);
    EXPECT_EQ(symbols->TracBack(f1), ERR_PARALLEL);
    // two components feeding each other: the walk back ends instead of running on
    TSymbol *x = add("X7");
    TSymbol *y = add("Y7");
    // The two passes give X7 and Y7 each other on both sides. Every feeder here does list the
    // component it feeds, so the mismatch tested above cannot end the walk; the circle itself has
    // to be noticed.
    for (auto [a, b] : {std::pair{x, y}, std::pair{y, x}}) {
        a->ConnToSymList1 = TInOutList();
        a->ConnToSymList1.AType = "IN";
        a->ConnToSymList1.append(b);
        a->ConnToSymList2.AType = "OUT";
        a->ConnToSymList2.append(b);
    }
    EXPECT_EQ(symbols->TracBack(x), ERR_PARALLEL);
}

// A1 feeds B1 and C1 through one net, and a further net ties their other sides together. Going on
// from either one reaches the other a second time, so there is no single feeding path.
TEST_F(SymbolListTest, ComponentReachedTwiceIsAParallelConnection)
{
    TSymbol *t = add("TILGANG", 10, -1);
    TSymbol *a = add("A1");
    TSymbol *b = add("B1");
    TSymbol *c = add("C1");
    join({t, a});
    join({a, b, c});
    join({b, c});
    EXPECT_EQ(symbols->SetInOutList(), ERR_PARALLEL);
    EXPECT_EQ(ErrorText, QStringLiteral("Programmet har fundet en ulovlig forbindelse på tegningen.\r\nKomponent "
                                        "\"B1\" er parallelforbundet!!!"));
}

// Type 15 marks a support symbol. It is matched to its component without regard to case, so k1
// moves from the list to the ExtraList of K1. Z9 finds no partner and is dropped with a warning,
// but the check still returns 0.
TEST_F(SymbolListTest, SupportSymbolsAndUnnamedSymbols)
{
    wex::gui::ScriptedAnswers answers;
    TSymbol *k = add("K1");
    TSymbol *support = add("k1", 15);
    TSymbol *alone = add("Z9", 15);
    Q_UNUSED(alone);
    EXPECT_EQ(symbols->CheckCopyName(), 0);
    ASSERT_EQ(k->ExtraList.Count(), 1);
    EXPECT_EQ(k->ExtraList[0], support);
    EXPECT_EQ(namesOf(*symbols), QStringList({"K1"}));
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.contains(" Navn : Z9\r\n")) << answers.last().text.toStdString();
    // a support symbol drawn onto a conductor
    support->ConnToSymList1.append(k);
    // The support symbol is no longer in the main list, so CheckSupport must find it through the
    // ExtraList of K1.
    EXPECT_EQ(symbols->CheckSupport(), ERR_USER_ABORT);
    EXPECT_TRUE(answers.last().text.endsWith("(k1), Besk. : ")) << answers.last().text.toStdString();
    // a component without a name stops the run
    add("");
    EXPECT_THROW(symbols->CheckCopyName(), ERecover);
    EXPECT_TRUE(answers.last().text.startsWith("Programmet har fundet et symbol uden navn."));
}

// Support symbols that belong to no component are each warned about, in the order of the list,
// and removed.
TEST_F(SymbolListTest, LoneSupportSymbolsAreWarnedAboutInListOrder)
{
    wex::gui::ScriptedAnswers answers;
    // Added as Z9, A7, M3 but sorted as A7, M3, Z9, so warnings given in the order of adding would
    // be caught.
    add("Z9", 15);
    add("K1");
    add("A7", 15);
    add("M3", 15);
    // Collected before the check runs, since CheckCopyName takes these symbols out of the list.
    QStringList namesInListOrder; // the list keeps its own order (by name)
    for (TSymbol *s : *symbols)
        if (s->SymbolType == 15)
            namesInListOrder << s->Name;
    ASSERT_EQ(namesInListOrder.size(), 3);
    EXPECT_EQ(symbols->CheckCopyName(), 0);
    EXPECT_EQ(namesOf(*symbols), QStringList({"K1"}));
    QStringList warned;
    for (const auto &a : answers.asked()) {
        const qsizetype p = a.text.indexOf(" Navn : ");
        // The marker " Navn : " is 8 characters long and the names here have two, so this cuts out
        // exactly the name.
        warned << a.text.mid(p + 8, 2);
    }
    EXPECT_EQ(warned, namesInListOrder);
}

// Covers two position and connection rules: an add-on module must lie against a component, and a
// component of code 47 must not be wired.
TEST_F(SymbolListTest, AddOnModulesAndConnectedEquipment)
{
    wex::gui::ScriptedAnswers answers;
    TSymbol *q = add("Q1");
    q->Position = {10000, 50000, 0};
    q->SymbolBox = {-5000, 5000, 5000, -5000};
    TSymbol *v = add("V1", 0, 42);
    v->IsVigi = true;
    // Taking the box as offsets from the position, Q1 spans x 5000 to 15000 and V1 spans 13000 to
    // 23000, so they overlap and are linked both ways.
    v->Position = {18000, 50000, 0};
    v->SymbolBox = {-5000, 5000, 5000, -5000};
    EXPECT_EQ(symbols->CheckForVigi(), 0);
    EXPECT_EQ(v->VigiConnTo, q);
    EXPECT_EQ(q->VigiSymbol, v);
    q->ASymbolWire->WireNames = "L1 L2 L3 N";
    // Needs the link made by CheckForVigi: the module takes its phases from the component it sits
    // on.
    symbols->CheckForVigiWireNames();
    EXPECT_TRUE(v->ASymbolWire->N && v->ASymbolWire->L3);
    // V1 now spans 35000 to 45000, well clear of Q1, and a module without a component stops the
    // run.
    v->Position.X = 40000;
    EXPECT_THROW(symbols->CheckForVigi(), ERecover);
    EXPECT_TRUE(answers.last().text.startsWith("Der er på tegningen fundet et fejlstrømsmodul V1\r\n\r\n"));

    auto *none = new TSymbol;
    none->Name = "E1";
    none->PageIndex = 0;
    none->SymbolIndex = 7;
    none->VarmeRecord.StrucCode = 47;
    symbols->NoneConnList.Add(none);
    // Page 0 and index 7 tie this pin to E1. The -1 means the pin is not joined, which is the
    // permitted state.
    write("condl.csv", {"0;7;0;-1;IN;;0;0;0"});
    ASSERT_EQ(conns->ReadData(), 0);
    EXPECT_EQ(symbols->CheckNoneConnNotConnected(), 0);
    conns->Items(0)->JoinIndex = 3;
    EXPECT_THROW(symbols->CheckNoneConnNotConnected(), ERecover);
    EXPECT_EQ(answers.last().text,
              QStringLiteral("\r\nKomponent E1 er forbundet. Denne type komponent (kode = 47) skal ikke forbindes!"));
}

// The module has three IN/OUT pairs. Pair 1 is joined at both ends, pair 2 at neither and pair 3
// only at OUT3. One joined end is enough, so copies BM1.1 and BM1.3 replace BM1 in the list, and
// BM1 moves to BlockModulList.
TEST_F(SymbolListTest, BlockModulesBecomeOneCopyPerUsedOutput)
{
    TSymbol *bm = add("BM1");
    // Replaces the index given by add, so that the pin rows below, which name symbol 4, belong to
    // this module.
    bm->SymbolIndex = 4;
    bm->IsBlockModul = true;
    bm->BlockModul.InInput = 16;
    bm->BlockModul.DeltaPOutput = 1.2;
    bm->BlockModul.PKonstOutput = 0.8;
    write("condl.csv", {"0;4;0;1;IN1;;0;0;0", "0;4;1;2;OUT1;;0;0;0", "0;4;2;-1;IN2;;0;0;0", "0;4;3;-1;OUT2;;0;0;0",
                        "0;4;4;-1;IN3;;0;0;0", "0;4;5;5;OUT3;;0;0;0"});
    ASSERT_EQ(conns->ReadData(), 0);
    symbols->CheckForBlockSymbols();
    EXPECT_EQ(namesOf(symbols->BlockModulList), QStringList({"BM1"}));
    EXPECT_EQ(namesOf(*symbols), QStringList({"BM1.1", "BM1.3"}));
    const TSymbol *c3 = symbols->Items(1);
    // The final 1 is not the output number, which is 3 here; output 2 was skipped and got no copy.
    // The new index is what the pins of the pair are moved to.
    EXPECT_EQ(c3->SymbolIndex, 4 + 1000 + 1);
    EXPECT_EQ(c3->BlockModul.ParentModul, bm);
    // The copy carries the module's figures per output as its own rated current and losses, so
    // later calculations can treat it as an ordinary component.
    EXPECT_DOUBLE_EQ(c3->VarmeRecord.I_n, 16);
    EXPECT_DOUBLE_EQ(c3->VarmeRecord.DeltaP, 1.2);
    EXPECT_DOUBLE_EQ(c3->VarmeRecord.PKonst, 0.8);
    EXPECT_EQ(conns->Items(5)->SymbolIndex, 1005);
    EXPECT_EQ(conns->Items(5)->PinNameNo, QStringLiteral("3"));
    EXPECT_EQ(conns->Items(2)->SymbolIndex, 4); // the unused pair keeps its module
}

// B1 uses L3 and N, but its supplier A1 has only L1 and L2, so the user must choose among the
// phases A1 can deliver. OK writes the choice into B1; Cancel makes the check fail and leaves B1
// as it was.
TEST_F(SymbolListTest, PhasesAgainstTheSupplier)
{
    TSymbol *t = add("TILGANG", 10, -1);
    TSymbol *a = add("A1");
    TSymbol *b = add("B1");
    a->ASymbolWire->InitNames("L1 L2");
    b->ASymbolWire->InitNames("L3 N");
    b->SupplySymbol = a;
    a->SupplySymbol = t;
    int shown = 0;
    {
        // The inner block ends this script before the cancelling one is set up for the second
        // check.
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            ++shown;
            auto &f = dynamic_cast<TFaseDialog &>(d);
            EXPECT_EQ(d.windowTitle(), QStringLiteral("TORVELIN, Fasefordelingsfejl"));
            EXPECT_EQ(f.Lb2->text(), QStringLiteral("Da A1 kun er tilsluttet faserne \"L1 L2\" og ikke \"L3\""));
            EXPECT_FALSE(f.RbL3->isEnabled());
            EXPECT_FALSE(f.RbNul->isEnabled());
            EXPECT_TRUE(f.RbNotNul->isChecked());
            f.RbL1L2->click();
            f.OkBtn->click();
            return std::nullopt;
        });
        EXPECT_TRUE(symbols->CheckWires());
    }
    // Exactly one dialog: A1, fed by the supply itself, raises no question.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(b->ASymbolWire->WireNames, QStringLiteral("L1 L2"));
    // The accepted answer removed the conflict, so it has to be made again for the dialog to
    // return.
    b->ASymbolWire->InitNames("L3");
    wex::gui::ScopedModalScript cancel([](QDialog &d) -> std::optional<int> {
        dynamic_cast<TFaseDialog &>(d).CancelBtn->click();
        return std::nullopt;
    });
    EXPECT_FALSE(symbols->CheckWires());
    EXPECT_EQ(b->ASymbolWire->WireNames, QStringLiteral("L3"));
}

// --- checks that talk to the drawing ---

class SymbolListCadTest : public ModelCadTest
{
};

// Loads are read from the data field whose label matches without regard to case. A decimal comma,
// a missing leading zero and a trailing A are accepted: "25,5A" gives 25.5 and ".5" gives 0.5. A
// question mark in a name becomes a number, so OUT? turns into OUT1, while a bare ? takes the type
// text first and becomes OUTPUT1.
TEST_F(SymbolListCadTest, OutgoingCircuitNamesAndLoads)
{
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "OUT?", 14, ""), sym(2, "?", 14, ""), sym(3, "OUT1x", 14, "")},
            {}, {}, {"0;1;Belastning [A];25,5A", "0;2;belastning [a];.5", "0;3;Belastning [A];7"});
    // the type text of the three is OUTPUT
    QStringList recs = QString::fromLatin1(testsupport::readAll(work.file("symbolDl.csv"))).split("\r\n", Qt::SkipEmptyParts);
    // Starts at 1 so that the first record of the file is left as it is.
    for (int i = 1; i < recs.size(); ++i)
        recs[i].replace(";T;4711;", ";OUTPUT;;");
    QFile::remove(work.file("symbolDl.csv"));
    write("symbolDl.csv", recs);
    // Loads the changed file into the simulated drawing, which otherwise would still hold the old
    // type texts.
    ASSERT_TRUE(sim.loadExportFiles(work.path()));
    pages->Add(new TPage{0, 1, 0});
    pages->MecPageIdx = 0;
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(symbols->ReadData(), 0);
    ASSERT_EQ(symbols->SetAfgangName(), 0) << answers.last().text.toStdString();
    EXPECT_EQ(answers.asked().size(), 0);
    EXPECT_DOUBLE_EQ(symbols->GetSymbolByIndex(0, 1)->IbAfg, 25.5);
    EXPECT_DOUBLE_EQ(symbols->GetSymbolByIndex(0, 2)->IbAfg, 0.5);
    EXPECT_EQ(symbols->GetSymbolByIndex(0, 1)->Name, QStringLiteral("OUT1"));
    EXPECT_EQ(symbols->GetSymbolByIndex(0, 2)->Name, QStringLiteral("OUTPUT1"));
    // The new names must be in the drawing too, not only in the list.
    EXPECT_FALSE(dumpedSymbol("OUT1").isEmpty());
    EXPECT_FALSE(dumpedSymbol("OUTPUT1").isEmpty());

    // a load that is no number, and a missing one, stop with their messages
    client->SetSymbolDataField(0, symbols->GetSymbolByIndex(0, 3)->hSymbol, 0, "ca. 7A");
    // The first two loads are still valid, so the message must name the third circuit, whose name
    // had no question mark and was kept.
    EXPECT_EQ(symbols->SetAfgangName(), ERR_USER_ABORT);
    EXPECT_EQ(answers.last().text,
              QStringLiteral("Fejl i Belastningsangivelse for afgangen OUT1x\r\nKan ikke oversætte \"ca. 7A\" til et tal."));
    client->SetSymbolDataField(0, symbols->GetSymbolByIndex(0, 3)->hSymbol, 0, "");
    EXPECT_EQ(symbols->SetAfgangName(), ERR_USER_ABORT);
    EXPECT_EQ(answers.last().text, QStringLiteral("Belastningsangivelse for afgangen OUT1x mangler!\r\nIndtast "
                                                  "belastningen i symbolets data. Eks. 25A"));
}

// K1 and k1 count as the same name. The dialog proposes k3, the first number free after K1 and K2,
// and it must stay open until it gets a name nobody uses.
TEST_F(SymbolListCadTest, TwoComponentsOfOneNameAreRenamedInTheDrawing)
{
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "K1", 0, Heat, 1000), sym(2, "k1", 0, Heat, 2000),
             sym(3, "K2", 0, Heat)},
            {}, {});
    pages->MecPageIdx = 0;
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(symbols->ReadData(), 0);
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto &dlg = dynamic_cast<TNetNameDialog &>(d);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Fejl. Komponenter med samme navn"));
        EXPECT_EQ(dlg.RB2->text(), QStringLiteral("k1 på side 1 (x=2000 y=0 z=0)"));
        EXPECT_EQ(dlg.EdName->text(), QStringLiteral("k3"));
        // Nothing is written to the drawing while the dialog is still open.
        EXPECT_EQ(dumpedSymbol("k1")["name"].toString(), QStringLiteral("k1"));
        dlg.EdName->setText("K2"); // taken
        dlg.OkBtn->click();
        EXPECT_TRUE(d.isVisible());
        // Selects the second component as the one to rename, so k1 becomes K5 and K1 keeps its
        // name.
        dlg.RB2->setChecked(true);
        dlg.EdName->setText("K5");
        dlg.OkBtn->click();
        return std::nullopt;
    });
    EXPECT_EQ(symbols->CheckCopyName(), 0);
    // The only message comes from the refused K2; K5 was accepted silently.
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, QStringLiteral("Et symbol med navnet 'K2' findes allerede!"));
    EXPECT_EQ(answers.last().caption, QStringLiteral("Forkert navn"));
    EXPECT_FALSE(dumpedSymbol("K5").isEmpty());
    EXPECT_FALSE(dumpedSymbol("K1").isEmpty());
    EXPECT_TRUE(dumpedSymbol("k1").isEmpty());
}

// The chosen fuse is placed in the drawing as a symbol of its own, bearing the switch's name. The
// list in memory does not know it yet, so the run ends with ERecover and asks for a new start.
TEST_F(SymbolListCadTest, SwitchWithoutFusesGetsTheChosenFusesPlaced)
{
    drawing({sym(0, "TILGANG", 10, ""), sym(1, "F7", 0, "46/16", 30000, "4711016")}, {}, {});
    pages->MecPageIdx = 0;
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(symbols->ReadData(), 0);
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto &dlg = dynamic_cast<TSikringsDialog &>(d);
        EXPECT_EQ(dlg.ComboBox1->currentText(), QStringLiteral("10"));
        EXPECT_EQ(dlg.ComboBox1->count(), 3);
        EXPECT_TRUE(dlg.Label1->text().contains("koblingsudstyr F7,"));
        // Entry 1 follows the preselected 10 and is the 16 A fuse, as the article and type text
        // below confirm.
        dlg.ComboBox1->setCurrentIndex(1);
        dlg.OkBtn->click();
        return std::nullopt;
    });
    try {
        symbols->CheckForSikringer();
        // Reached only if the check returns normally, which would mean the run continued without
        // the fuse data.
        FAIL() << "the run goes on";
    } catch (const ERecover &e) {
        EXPECT_EQ(e.ErrorCode, ERR_USER_ABORT);
    }
    EXPECT_EQ(answers.last().text, QStringLiteral("Start Torvelin igen for at opdatere med data for sikringer."));
    QJsonObject fuse;
    for (const QJsonValue &v : sim.project()["symbols"].toArray())
        if (v.toObject()["library"].toString() == "SIKR")
            fuse = v.toObject();
    // The object stays empty if no SIKR symbol was placed, so this stops the test before the
    // fields are read.
    ASSERT_FALSE(fuse.isEmpty());
    EXPECT_EQ(fuse["name"].toString(), QStringLiteral("F7"));
    EXPECT_EQ(fuse["article"].toString(), QStringLiteral("6110016"));
    EXPECT_EQ(fuse["typeText"].toString(), QStringLiteral("Sikring D01 16 A"));
    // Placed 1000 to the right of the switch, which stands at x 30000.
    EXPECT_EQ(fuse["x"].toInt(), 31000);
}
