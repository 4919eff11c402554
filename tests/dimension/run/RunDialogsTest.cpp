#include "dimension/model/ModelFixture.h"
#include "support/TestSupport.h"
#include "dimension/model/PanelBuilder.h"

#include "dimension/cadlink/TextUtils.h"
#include "dimension/run/Dialog1.h"
#include "dimension/run/Dialog2.h"
#include "dimension/run/HeaderMemoDlg.h"
#include "dimension/run/ResultDlg.h"
#include "dimension/run/WireDlg.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

namespace
{

void snapshot(QWidget &w, const QString &name)
{
    testsupport::keepRender(w, QStringLiteral("torvelin-%1").arg(name));
}

void enter(QWidget *w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Picks the item with that text as a click in the list would.
void pick(QComboBox *c, const QString &text)
{
    const int i = c->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    c->setCurrentIndex(i);
    emit c->activated(i);
}

QStringList items(const QListWidget *lb)
{
    QStringList names;
    for (int i = 0; i < lb->count(); ++i)
        names << lb->item(i)->text();
    return names;
}

// Rows as the grids number them: row 0 is the header row.
QString cell(const QTableWidget *g, int r, int c)
{
    const QTableWidgetItem *i = g->item(r - 1, c);
    return i ? i->text() : QString();
}

} // namespace

class RunDialogsTest : public ModelTest, public PanelBuilder
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        panel = symbols.get();
        golden();
        MaxDTemp = 60;
    }
    TDialog1 dlg;
};

TEST_F(RunDialogsTest, MainDialogShowsTheSettingsAndTheBranches)
{
    DefSlS = 0.5;
    DefSlS2 = 6;
    OTemp = 30;
    dlg.show();
    snapshot(dlg, "dialog1");
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("TORVELIN 3 , Temperaturberegning og bestemmelse af mærkestrøm"));
    EXPECT_TRUE(dlg.Abort);
    EXPECT_DOUBLE_EQ(DefSlS, 1.5);
    EXPECT_EQ(dlg.DSlTvCb->currentText(), QStringLiteral("1,5"));
    EXPECT_EQ(dlg.CSlTvCb->currentText(), QStringLiteral("6"));
    EXPECT_FALSE(dlg.DSlTvCb->isEnabled()); // a wanted section fixes the minimum
    EXPECT_DOUBLE_EQ(OTemp, 25);
    EXPECT_DOUBLE_EQ(DTemp, 60);
    EXPECT_EQ(dlg.OTempCb->currentText(), QStringLiteral("25"));
    EXPECT_EQ(items(dlg.Sllistbox), QStringList({"Q1"}));
    EXPECT_EQ(items(dlg.Afg1LB), QStringList({"F1", "F2"}));
    EXPECT_EQ(dlg.Afg1LB->currentRow(), 0);
    // The supply conductor: nothing chosen shows (and stores) 6 mm², rigid copper.
    EXPECT_EQ(dlg.InputTvCb->currentText(), QStringLiteral("6"));
    EXPECT_EQ(dlg.InputTypeCb->currentText(), QStringLiteral("Stiv [Cu]"));
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->WireIn->SYdreChosen, 6);
    dlg.hide();
    DefSlS = 240;
    dlg.show();
    EXPECT_EQ(dlg.DSlTvCb->currentText(), QStringLiteral("240"));
}

TEST_F(RunDialogsTest, AmbientTemperatureAndRatedCurrent)
{
    dlg.show();
    wex::gui::ScriptedAnswers answers;
    dlg.OTempCb->setCurrentText("27,5");
    enter(dlg.OTempCb->lineEdit());
    EXPECT_DOUBLE_EQ(OTemp, 27.5);
    EXPECT_EQ(dlg.OTempCb->currentText(), QStringLiteral("27,5"));
    EXPECT_EQ(dlg.OTempCb->itemText(dlg.OTempCb->findText("27,5") - 1), QStringLiteral("25"));
    EXPECT_EQ(dlg.OTempCb->itemText(dlg.OTempCb->findText("27,5") + 1), QStringLiteral("30"));
    EXPECT_TRUE(dlg.isVisible()); // Enter did not reach the OK button
    // Typed but not entered: nothing changes.
    dlg.OTempCb->setCurrentText("33");
    EXPECT_DOUBLE_EQ(OTemp, 27.5);
    struct Case {
        QString text, message;
    } refused[] = {
        {"abc", "\"abc\" er ikke en gyldig temperatur!"},
        {"60,1", "Omgivelsestemperaturen må ikke være større end den ønskede interne tavletemperatur."},
    };
    for (const Case &c : refused) {
        dlg.OTempCb->setCurrentText(c.text);
        enter(dlg.OTempCb->lineEdit());
        EXPECT_EQ(answers.last().caption, QStringLiteral("TORVELIN, temperaturfejl"));
        EXPECT_EQ(answers.last().text, c.message);
        EXPECT_EQ(dlg.OTempCb->currentText(), QStringLiteral("27,5"));
        EXPECT_DOUBLE_EQ(OTemp, 27.5);
    }
    dlg.OTempCb->setCurrentText("60");
    enter(dlg.OTempCb->lineEdit());
    EXPECT_DOUBLE_EQ(OTemp, 60); // equal to DTemp is allowed
    // Rated current.
    InputIe = 50;
    pick(dlg.InputIeCb, "Beregnes");
    EXPECT_DOUBLE_EQ(InputIe, 1000);
    dlg.InputIeCb->setCurrentText("x1");
    enter(dlg.InputIeCb->lineEdit());
    EXPECT_EQ(answers.last().text, QStringLiteral("\"x1\" er ikke en gyldig strøm!"));
    EXPECT_EQ(dlg.InputIeCb->currentText(), QStringLiteral("1000"));
    EXPECT_EQ(dlg.InputIeCb->itemText(dlg.InputIeCb->count() - 1), QStringLiteral("1000"));
    dlg.InputIeCb->setCurrentText("63");
    enter(dlg.InputIeCb->lineEdit());
    EXPECT_DOUBLE_EQ(InputIe, 63);
}

namespace
{
// Types into the active window as the keyboard does: each key goes to the focus widget.
void typeKeys(QWindow *w, const QString &text)
{
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); // replace what the field shows
    for (QChar c : text)
        QTest::keyClick(w, c.toLatin1());
}
} // namespace

// Enter typed into the ambient temperature and the rated current applies the typed value and
// keeps the dialog open: the key reaches the dialog through the focus widget, as a user's does.
TEST_F(RunDialogsTest, EnterInTheTypedFieldsAppliesTheValueAndKeepsTheDialog)
{
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QWindow *win = dlg.windowHandle();
    wex::gui::ScriptedAnswers answers;
    const struct {
        QComboBox *field;
        QString typed, shown, message;
        double *setting, value;
    } cases[] = {
        {dlg.OTempCb, "27,5", "27,5", "", &OTemp, 27.5},
        {dlg.OTempCb, "abc", "27,5", "\"abc\" er ikke en gyldig temperatur!", &OTemp, 27.5},
        {dlg.InputIeCb, "63", "63", "", &InputIe, 63},
        {dlg.InputIeCb, "x1", "63", "\"x1\" er ikke en gyldig strøm!", &InputIe, 63},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        c.field->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(c.field->hasFocus());
        const qsizetype before = answers.asked().size();
        typeKeys(win, c.typed);
        QTest::keyClick(win, Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible()); // Enter did not reach the OK button
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_DOUBLE_EQ(*c.setting, c.value);
        EXPECT_EQ(c.field->currentText(), c.shown);
        if (c.message.isEmpty()) {
            EXPECT_EQ(answers.asked().size(), before);
        } else {
            ASSERT_EQ(answers.asked().size(), before + 1);
            EXPECT_EQ(answers.last().text, c.message);
        }
    }
}

// The ambient temperature shows one form, the decimal comma, whether the entry changed the
// setting or not and whether it was typed with a comma or a point or picked from the list.
TEST_F(RunDialogsTest, AmbientTemperatureAlwaysShowsItsDecimalComma)
{
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QWindow *win = dlg.windowHandle();
    wex::gui::ScriptedAnswers answers;
    const struct {
        const char *typed; // empty: the item "26,5" picked from the list
        const char *what;
    } cases[] = {
        {"26,5", "a new value with a comma"},
        {"26,5", "the same value again"},
        {"26.5", "the same value with a point"},
        {"", "the same value picked from the list"},
        {"27.5", "a new value with a point"},
        {"", "another value picked from the list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.typed) {
            dlg.OTempCb->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            typeKeys(win, QString::fromLatin1(c.typed));
            QTest::keyClick(win, Qt::Key_Return);
        } else {
            pick(dlg.OTempCb, "26,5");
        }
        const double value = *c.typed ? QString::fromLatin1(c.typed).replace(',', '.').toDouble() : 26.5;
        EXPECT_DOUBLE_EQ(OTemp, value);
        EXPECT_EQ(dlg.OTempCb->currentText(), FloatToStrTrim(1, value));
        EXPECT_TRUE(dlg.OTempCb->currentText().contains(',')) << dlg.OTempCb->currentText().toStdString();
    }
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST_F(RunDialogsTest, SupplyConductorRules)
{
    dlg.show();
    wex::gui::ScriptedAnswers answers;
    pick(dlg.InputTvCb, "16");
    pick(dlg.InputTypeCb, "Stiv [Al]");
    EXPECT_EQ(answers.asked().size(), 0);
    EXPECT_EQ(q1->ASymbolWire->WireIn->WChosenType, 2);
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->WireIn->SYdreChosen, 16);
    // The devices fed from the supply take at least the supply's section.
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->WireIn->SIntChosen, 16);
    // Below 16 with aluminium: refused once, and the stored 16 comes back.
    pick(dlg.InputTvCb, "10");
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, QStringLiteral("Kan ikke ændre ledertværsnittet til 10 mm2.\r\nVed aluminiumledere må "
                                                  "ledertværsnittet ikke være mindre end 16 mm2."));
    EXPECT_EQ(dlg.InputTvCb->currentText(), QStringLiteral("16"));
    EXPECT_DOUBLE_EQ(q1->ASymbolWire->WireIn->SYdreChosen, 16);
    // Above what Q1's terminals take (35).
    pick(dlg.InputTvCb, "50");
    EXPECT_EQ(answers.last().text, QStringLiteral("Kan ikke ændre ledertværsnittet til 50 mm2.\r\nStørste anvendelige "
                                                  "ledertværsnit er 35 mm2."));
    // A stored conductor that itself breaks the rule is refused once, not for ever.
    answers.clear();
    q1->ASymbolWire->WireIn->SYdreChosen = 50;
    dlg.SetInputCb(); // without a guard the message would come back for ever
    EXPECT_EQ(answers.asked().size(), 1);
    pick(dlg.InputTvCb, "50");
    EXPECT_EQ(answers.asked().size(), 2);
}

TEST_F(RunDialogsTest, InternalConductorSections)
{
    dlg.show();
    wex::gui::ScriptedAnswers answers;
    f1->ASymbolWire->WireIn->SIntChosen = 10;
    // Q1 takes at most 10 mm² towards its outlets.
    dlg.CSlTvCb->setCurrentIndex(dlg.CSlTvCb->findText("16"));
    EXPECT_EQ(answers.last().text,
              QStringLiteral("Et ledertværsnit på 16 mm2 kan ikke anvendes.\r\nStørste anvendelige ledertværsnit er 10 mm2."));
    EXPECT_EQ(dlg.CSlTvCb->currentText(), QString());
    dlg.CSlTvCb->setCurrentIndex(dlg.CSlTvCb->findText("6"));
    EXPECT_DOUBLE_EQ(DefSlS2, 6);
    EXPECT_FALSE(dlg.DSlTvCb->isEnabled());
    dlg.CSlTvCb->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(DefSlS2, -1);
    EXPECT_TRUE(dlg.DSlTvCb->isEnabled());
    // A new minimum forgets the conductor choices (not the lengths).
    dlg.DSlTvCb->setCurrentIndex(dlg.DSlTvCb->findText("2,5"));
    EXPECT_DOUBLE_EQ(DefSlS, 2.5);
    EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->SIntChosen, -1);
    dlg.DTypeCb->setCurrentIndex(1);
    EXPECT_EQ(DefLType, 1);
}

TEST_F(RunDialogsTest, BranchOrder)
{
    dlg.show();
    dlg.Afg1LB->setCurrentRow(1);
    dlg.Up1Btn->click();
    EXPECT_EQ(items(dlg.Afg1LB), QStringList({"F2", "F1"}));
    EXPECT_EQ(q1->SlList.OutList1, QList<TSymbol *>({f2, f1}));
    EXPECT_EQ(f1->ASymbolWire->PrevSymbol, f2);
    EXPECT_EQ(dlg.Afg1LB->currentRow(), 0);
    dlg.Up1Btn->click(); // the first stays first
    EXPECT_EQ(items(dlg.Afg1LB), QStringList({"F2", "F1"}));
    dlg.Afg1LB->setCurrentRow(0);
    dlg.MoveOne(dlg.Afg1LB, dlg.Afg3LB);
    EXPECT_EQ(items(dlg.Afg1LB), QStringList({"F1"}));
    EXPECT_EQ(items(dlg.Afg3LB), QStringList({"F2"}));
    EXPECT_EQ(q1->SlList.OutList3, QList<TSymbol *>({f2}));
    EXPECT_EQ(f2->ASymbolWire->PrevSymbol, q1);
    // A drop moves the dragged list box's selected circuit and selects its last entry.
    dlg.Afg3LB->setCurrentRow(0);
    dlg.Afg1LB->OnDropFrom(dlg.Afg3LB);
    EXPECT_EQ(items(dlg.Afg1LB), QStringList({"F1", "F2"}));
    EXPECT_EQ(q1->SlList.OutList1, QList<TSymbol *>({f1, f2}));
    // The supply's outlets stay on one branch.
    wex::gui::ScriptedAnswers answers;
    q1->Name = "TILGANG";
    dlg.Afg1LB->setCurrentRow(0);
    dlg.Afg2LB->OnDropFrom(dlg.Afg1LB);
    EXPECT_EQ(answers.last().text, QStringLiteral("Tilgangen kan kun have en afgrening."));
    EXPECT_EQ(items(dlg.Afg1LB), QStringList({"F1", "F2"}));
    EXPECT_EQ(dlg.Afg1LB->currentRow(), 1); // the last entry
    q1->Name = "Q1";
}

TEST_F(RunDialogsTest, OkPassesThroughTheConductorDialog)
{
    QStringList shown;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        shown << d.objectName();
        if (d.objectName() == QLatin1String("WireDialog"))
            return 1;
        static_cast<TDialog1 &>(d).OkBtn->click();
        return std::nullopt;
    });
    wex::gui::execModal(dlg);
    EXPECT_EQ(shown, QStringList({"Dialog1", "WireDialog"}));
    EXPECT_FALSE(dlg.Abort);
    wex::gui::ScopedModalScript cancel([&](QDialog &d) -> std::optional<int> {
        d.reject(); // Esc and the close box
        return std::nullopt;
    });
    wex::gui::execModal(dlg);
    EXPECT_TRUE(dlg.Abort);
}

TEST_F(RunDialogsTest, ConductorDialogRowsAndRules)
{
    TWireDialog w;
    w.show();
    snapshot(w, "wiredialog");
    const QTableWidget *g = w.LedGrid;
    // Internal rows 1-2, the supply conductor in row 4, the outgoing circuits from row 7.
    EXPECT_EQ(QStringList({cell(g, 1, 0), cell(g, 1, 1), cell(g, 1, 2), cell(g, 1, 3), cell(g, 1, 4)}),
              QStringList({"Q1", "F1", "Beregnes", "0,1", "Bøjelig"}));
    EXPECT_EQ(cell(g, 2, 0) + ">" + cell(g, 2, 1), QStringLiteral("F1>F2"));
    EXPECT_TRUE(cell(g, 3, 0).isEmpty());
    EXPECT_EQ(QStringList({cell(g, 4, 0), cell(g, 4, 1), cell(g, 4, 3), cell(g, 4, 4)}),
              QStringList({"TILGANG", "Q1", "0,2", "Stiv [Cu]"}));
    EXPECT_EQ(cell(g, 7, 0) + ">" + cell(g, 7, 1), QStringLiteral("F1>W1"));
    EXPECT_EQ(cell(g, 8, 3), QStringLiteral("0,05"));
    EXPECT_EQ(g->rowCount() + 1, 20); // with the header row
    EXPECT_TRUE(w.GridRowIsIntWires(1));
    EXPECT_FALSE(w.GridRowIsIntWires(4));
    EXPECT_FALSE(w.GridRowIsIntWires(7));

    wex::gui::ScriptedAnswers answers;
    w.SelectCell(1, 2);
    EXPECT_TRUE(w.Cb->isVisible());
    EXPECT_EQ(w.Cb->itemText(0), QStringLiteral("Beregnes"));
    pick(w.Cb, "2,5"); // below the wanted minimum of 4
    EXPECT_EQ(answers.last().text,
              QStringLiteral("Kan ikke ændre ledertværsnittet til 2,5 mm2.\r\nDa ønsket min. ledertværsnit er 4 mm2."));
    EXPECT_FALSE(w.Cb->isVisible());
    w.SelectCell(1, 2);
    pick(w.Cb, "16"); // above Q1's 10
    EXPECT_EQ(answers.last().text, QStringLiteral("Kan ikke ændre ledertværsnittet til 16 mm2.\r\nStørste anvendelige "
                                                  "ledertværsnit er 10 mm2."));
    EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->SIntChosen, -1);
    w.SelectCell(1, 2);
    pick(w.Cb, "10");
    EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->SIntChosen, 10);
    EXPECT_EQ(cell(g, 1, 2), QStringLiteral("10"));
    // Aluminium needs 16 or more; a calculated section counts as none.
    const int before = int(answers.asked().size());
    w.SelectCell(7, 4);
    pick(w.Cb, "Stiv [Al]");
    ASSERT_EQ(int(answers.asked().size()), before + 1);
    EXPECT_EQ(answers.last().caption, QStringLiteral("TORVELIN, ikke mulig tilslutning af AL"));
    EXPECT_EQ(cell(g, 7, 4), QStringLiteral("Stiv [Cu]"));
    // A typed length with Enter.
    w.SelectCell(8, 3);
    w.Cb->setCurrentText("1,25");
    enter(w.Cb->lineEdit());
    EXPECT_DOUBLE_EQ(W2->ASymbolWire->WireOut->SLenChosen, 1.25);
    EXPECT_EQ(cell(g, 8, 3), QStringLiteral("1,25"));
    w.SelectCell(8, 3);
    w.Cb->setCurrentText("abc");
    enter(w.Cb->lineEdit());
    EXPECT_EQ(cell(g, 8, 3), QStringLiteral("1,25"));
    EXPECT_FALSE(w.Cb->isVisible());
    // A busbar piece as an internal conductor: only the type editor, which lists the busbars.
    auto *bus = new TSymbol;
    bus->Name = "SK1";
    symbols->SlSkinner.Add(bus);
    w.hide();
    w.show();
    w.SelectCell(2, 4);
    EXPECT_EQ(w.Cb->itemText(w.Cb->count() - 1), QStringLiteral("SK1"));
    pick(w.Cb, "SK1");
    EXPECT_EQ(f2->ASymbolWire->WireIn->WType, 3);
    EXPECT_EQ(f2->ASymbolWire->WireIn->WChosenTypeName, QStringLiteral("SK1"));
    EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SIntChosen, 6); // SkinneS
    EXPECT_EQ(cell(g, 2, 2), QString());
    EXPECT_EQ(cell(g, 2, 3), QStringLiteral("Beregnes"));
    w.SelectCell(2, 2);
    EXPECT_FALSE(w.Cb->isVisible());
    w.SelectCell(7, 4); // an outgoing row lists no busbars
    EXPECT_EQ(w.Cb->count(), 3);
    w.SelectCell(2, 4);
    pick(w.Cb, "Bøjelig"); // back to a cable: calculated again, length shown
    EXPECT_EQ(f2->ASymbolWire->WireIn->WType, 0);
    EXPECT_DOUBLE_EQ(f2->ASymbolWire->WireIn->SIntChosen, -1);
    EXPECT_EQ(cell(g, 2, 2), QStringLiteral("Beregnes"));
    EXPECT_EQ(cell(g, 2, 3), QStringLiteral("0,1"));
    // Reset forgets the choices with their lengths.
    w.ResetBtn->click();
    EXPECT_DOUBLE_EQ(W2->ASymbolWire->WireOut->SLenChosen, -1);
    EXPECT_DOUBLE_EQ(f1->ASymbolWire->WireIn->SIntChosen, -1);
    EXPECT_EQ(cell(g, 1, 2), QStringLiteral("Beregnes"));
}

// A click on a cell of the conductor grid opens its editor with the keyboard focus: a length
// typed then, with Enter, is taken.
TEST_F(RunDialogsTest, ConductorGridEditorTakesTheTypedKeys)
{
    TWireDialog w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTableWidget *g = w.LedGrid;
    // Row 8 of the grid (W2's outgoing conductor), the length column.
    const QRect r = g->visualRect(g->model()->index(7, 3));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(w.Cb->isVisible());
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == w.Cb || focus == w.Cb->lineEdit()) << (focus ? focus->metaObject()->className() : "none");
    typeKeys(w.windowHandle(), "1,25");
    QTest::keyClick(w.windowHandle(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(W2->ASymbolWire->WireOut->SLenChosen, 1.25);
    EXPECT_EQ(cell(g, 8, 3), QStringLiteral("1,25"));
    EXPECT_TRUE(w.isVisible());
    // The section column of the first row: a list editor, chosen with the arrow keys.
    const QRect s = g->visualRect(g->model()->index(0, 2));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, s.center());
    ASSERT_TRUE(w.Cb->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w.Cb);
}

TEST_F(RunDialogsTest, PreliminaryResult)
{
    pass();
    // Iterate by hand to a converged 26 °C: rise 1.0 over 25.
    OTemp = 25;
    TDialog2 d;
    d.show();
    snapshot(d, "dialog2");
    EXPECT_EQ(d.windowTitle(), QStringLiteral("TORVELIN 3 , Foreløbigt resultat af beregninger."));
    EXPECT_EQ(d.DTempEd->text(), QStringLiteral("45"));
    EXPECT_EQ(d.SfEd->text(), QStringLiteral("1"));
    EXPECT_EQ(d.Edit2->text(), QStringLiteral("26")); // RoundTo1Dec(1.007) + 25
    EXPECT_EQ(d.TavleIeEd->text(), QStringLiteral("25,8"));
    EXPECT_DOUBLE_EQ(TavleIexSf, 25.8);
    EXPECT_TRUE(d.OkBtn->isEnabled());
    EXPECT_FALSE(d.Label5->isVisible());
    const QTableWidget *g = d.ComGrid;
    EXPECT_EQ(QStringList({cell(g, 1, 0), cell(g, 1, 4), cell(g, 1, 5)}), QStringList({"TILGANG", "0,2", "25,8"}));
    // W1 is fed through F1: the row shows F1 with W1's outgoing length.
    EXPECT_EQ(QStringList({cell(g, 3, 0), cell(g, 3, 1), cell(g, 3, 2), cell(g, 3, 3), cell(g, 3, 4), cell(g, 3, 5)}),
              QStringList({"F1", "T-F1", "Funk F1", "16", "0,05", "10"}));
    EXPECT_EQ(cell(g, 4, 0), QStringLiteral("F2"));
    // Without the installation's pictures the program draws its own in place of the titles.
    const QTableWidgetItem *in = g->horizontalHeaderItem(3);
    EXPECT_FALSE(HeaderPicture(g, 3).isNull());
    EXPECT_TRUE(HeaderPicture(g, 0).isNull());
    EXPECT_TRUE(in->text().isEmpty());
    EXPECT_EQ(in->toolTip(), QStringLiteral("In"));
    EXPECT_EQ(g->horizontalHeaderItem(0)->text(), QStringLiteral("Mrk."));
    d.hide();
    // Hotter than allowed: OK is off and the limit is named.
    MaxDTemp = 25.5;
    d.show();
    EXPECT_FALSE(d.OkBtn->isEnabled());
    EXPECT_EQ(d.Label5->text(), QStringLiteral("Max. tavle temperatur er 25,5 [°C]"));
    d.BackBtn->click();
    EXPECT_TRUE(d.Back);
    EXPECT_TRUE(d.Abort);
    // A factor below 1 names what limits the panel.
    symbols->MinSfStr = "Da leder til F1 Iz(24.80) < Ie(31.60)";
    Sf = 0.78;
    d.show();
    EXPECT_TRUE(d.SfReasonLb->isVisible());
    EXPECT_EQ(d.SfReasonLb->text(), symbols->MinSfStr);
    EXPECT_FALSE(d.Back);
    d.OkBtn->setEnabled(true);
    d.OkBtn->click();
    EXPECT_FALSE(d.Abort);
}

TEST_F(RunDialogsTest, IntermediateResults)
{
    pass();
    OTemp = 25;
    TResultDlg r;
    r.show();
    snapshot(r, "resultdlg");
    EXPECT_EQ(r.LbKompTotal->text(), QStringLiteral("7,88 W"));
    EXPECT_EQ(r.LbLedTotal->text(), QStringLiteral("2,19 W"));
    EXPECT_EQ(r.LbCalcDeltaP->text(), QStringLiteral("7,88 W + 2,19 W"));
    EXPECT_EQ(r.LbDeltaP->text(), QStringLiteral("10,07 W"));
    EXPECT_EQ(r.LbCalcDeltaTemp->text(), QStringLiteral("25 °C + 1 °C"));
    EXPECT_EQ(r.LbDeltaTemp->text(), QStringLiteral("26 °C"));
    const QTableWidget *c = r.StringGrid2;
    EXPECT_EQ(QStringList({cell(c, 1, 0), cell(c, 1, 3), cell(c, 1, 4), cell(c, 1, 6), cell(c, 1, 9), cell(c, 1, 10)}),
              QStringList({"Q1", "63", "57,5", "25,8", "0", "2,26"}));
    const QTableWidget *l = r.StringGrid1;
    EXPECT_EQ(QStringList({cell(l, 1, 0), cell(l, 1, 1), cell(l, 1, 2), cell(l, 1, 6), cell(l, 1, 11)}),
              QStringList({"Q1", "F1", "6", "3,96", "0,79"}));
    EXPECT_EQ(cell(l, 4, 0) + ">" + cell(l, 4, 1), QStringLiteral("TILGANG>Q1"));
    EXPECT_EQ(cell(l, 4, 11), QStringLiteral("0,55"));
    EXPECT_EQ(cell(l, 7, 0) + ">" + cell(l, 7, 1), QStringLiteral("F1>W1"));
}

// Support symbols merged into the supply carry its name; they are listed although the supply
// itself is not.
TEST_F(RunDialogsTest, IntermediateResultsListTheSupplysSupportSymbols)
{
    auto *x = new TSymbol;
    x->Name = "TILGANG";
    x->TypeText = "MAALER";
    x->FunctionText = "Elmåler";
    x->SymbolType = 15;
    x->VarmeRecord.StrucCode = 40;
    x->VarmeRecord.I_n = 80;
    x->VarmeRecord.DeltaP = 1.0;
    x->VarmeRecord.O1 = x->VarmeRecord.O2 = -3;
    x->ASymbolWire->InitNames("L1 L2 L3 N");
    t->ExtraList.Add(x);
    pass();
    TResultDlg r;
    r.show();
    const QTableWidget *c = r.StringGrid2;
    QStringList names;
    for (int row = 1; row <= c->rowCount() && !cell(c, row, 0).isEmpty(); ++row)
        names << cell(c, row, 0) + "/" + cell(c, row, 1);
    EXPECT_EQ(names, QStringList({"TILGANG/MAALER", "Q1/T-Q1", "F1/T-F1", "F2/T-F2"}));
    EXPECT_EQ(cell(c, 1, 3), QStringLiteral("80"));
}

TEST(HeaderMemoDialog, TextOrFile)
{
    QString memo, heading;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto &m = dynamic_cast<THeaderMemoDialog &>(d);
        memo = m.Memo1->toPlainText();
        heading = m.Label1->text();
        EXPECT_EQ(m.CloseBtn->text(), QStringLiteral("Luk"));
        EXPECT_FALSE(m.WaitLabel->isVisible());
        snapshot(d, "headermemo");
        m.CloseBtn->click();
        return std::nullopt;
    });
    ShowHeaderMemoDialog("Torvelin", QString(), "Ledertværsnit fejl", QString(), "Linje 1\r\nLinje 2 Ω x", "Luk");
    EXPECT_EQ(heading, QStringLiteral("Ledertværsnit fejl"));
    EXPECT_EQ(memo, QStringLiteral("Linje 1\nLinje 2 ? x")); // outside the code page: lost
    ShowHeaderMemoDialog("Torvelin", "G", "H", "/no/such/file.txt", QString(), "Luk");
    EXPECT_EQ(memo, QStringLiteral("Error, can´t open file : \n\n    /no/such/file.txt"));
}
