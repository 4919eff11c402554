#include "core/ui/Msgdlg.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenMetrics.h"

#include "core/ui/DialogTestTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace wex::gui;

namespace
{

class Msgdlg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialogtest::loadTexts({18, 19, 20, 42}, {{18, "Ja"}, {19, "Nej"}, {20, "Annuller"}, {42, "OK"}});
    }
};

QFontMetrics formMetrics()
{
    TMessageDialog probe;
    return probe.fontMetrics();
}

MessageDialogContent content(const QString &text, int buttons = 1)
{
    MessageDialogContent s;
    s.caption = "Cap";
    s.text = text;
    s.buttonCount = buttons;
    return s;
}

TEST(MessageLayout, LinesSplitAtDoubleAmpersand)
{
    EXPECT_EQ(MessageTextLines("one"), QStringList({"one"}));
    EXPECT_EQ(MessageTextLines("one&&two"), QStringList({"one", "two"}));
    EXPECT_EQ(MessageTextLines("one&&"), QStringList({"one", ""}));
    EXPECT_EQ(MessageTextLines("a & b"), QStringList({"a & b"}));
}

TEST(MessageLayout, EngineLineBreaksMakeLinesOfTheirOwn)
{
    EXPECT_EQ(MessageTextLines("Head&&detail one\ndetail two"), QStringList({"Head", "detail one", "detail two"}));
    EXPECT_EQ(MessageTextLines("a\r\nb\rc"), QStringList({"a", "b", "c"}));
    // the break that ends an engine text adds no empty line; "&&" at the end still does
    EXPECT_EQ(MessageTextLines("Head&&detail\n"), QStringList({"Head", "detail"}));
    EXPECT_EQ(MessageTextLines("Head&&"), QStringList({"Head", ""}));
}

TEST(MessageLayout, SecondLineAddsOnePitchAndMovesButtonsDown)
{
    const QFontMetrics m = formMetrics();
    const int pitch = std::max(16, m.height());
    const MessageDialogLayout one = LayoutMessageDialog(content("A fairly long first line"), m);
    const MessageDialogLayout two = LayoutMessageDialog(content("A fairly long first line&&short"), m);
    EXPECT_EQ(two.clientSize.height() - one.clientSize.height(), pitch);
    EXPECT_EQ(two.buttons[0].top() - one.buttons[0].top(), pitch);
    ASSERT_EQ(two.lines.size(), 2);
    EXPECT_EQ(two.lines[1].top() - two.lines[0].top(), pitch);
    // both lines centred on the same point
    EXPECT_NEAR(two.lines[0].center().x(), two.lines[1].center().x(), 1);
    EXPECT_EQ(two.lines[0].left(), two.lineCentre - m.horizontalAdvance("A fairly long first line") / 2);
    // without check box the designed 120 shrinks by 38
    EXPECT_EQ(one.clientSize.height(), 82);
}

TEST(MessageLayout, WidthIsTheLargestOfTextCaptionAndButtonRow)
{
    const QFontMetrics m = formMetrics();
    // the button row decides for a short text: 84 N + 12, plus 4
    for (int n = 1; n <= 4; ++n) {
        const MessageDialogLayout L = LayoutMessageDialog(content("x", n), m);
        const int expected =
            std::max({m.horizontalAdvance("x") + 16, m.horizontalAdvance("Cap") + 16, 84 * n + 12}) + 4;
        EXPECT_EQ(L.clientSize.width(), expected) << n;
        ASSERT_EQ(L.buttons.size(), n);
        // the row ends 12 pixels before the right edge, buttons 84 apart and 80 wide
        EXPECT_EQ(L.buttons.back().left() + 80 + 12, L.clientSize.width());
        for (int k = 1; k < n; ++k)
            EXPECT_EQ(L.buttons[k].left() - L.buttons[k - 1].left(), 84);
    }
    EXPECT_GE(LayoutMessageDialog(content("x", 4), m).clientSize.width(), 348 + 4);

    MessageDialogContent longCaption = content("x");
    longCaption.caption = QString(80, QChar('W'));
    EXPECT_EQ(LayoutMessageDialog(longCaption, m).clientSize.width(),
              m.horizontalAdvance(longCaption.caption) + 16 + 4);

    MessageDialogContent longText = content(QString(60, QChar('m')));
    longText.iconSize = QSize(32, 32);
    const MessageDialogLayout L = LayoutMessageDialog(longText, m);
    EXPECT_EQ(L.iconSpace, 42);
    EXPECT_EQ(L.clientSize.width(), m.horizontalAdvance(longText.text) + 16 + 42 + 4);
    EXPECT_EQ(L.image, QRect(10, 10, 32, 32));
}

TEST(MessageLayout, CheckBoxIsCentredAndMovesWithTheLines)
{
    const QFontMetrics m = formMetrics();
    MessageDialogContent s = content("one&&two&&three", 2);
    s.showCheckBox = true;
    s.checkBoxCaption = "Do not ask again";
    const MessageDialogLayout L = LayoutMessageDialog(s, m);
    const int pitch = std::max(16, m.height());
    EXPECT_EQ(L.clientSize.height(), 120 + 2 * pitch);
    const int w = m.horizontalAdvance(s.checkBoxCaption) + 17;
    EXPECT_EQ(L.checkBox, QRect((L.clientSize.width() - w) / 2, 92 + 2 * pitch, w, 17));
}

TEST(MessageLayout, DpiFactorScalesTheLinePitch)
{
    const QFontMetrics m = formMetrics();
    MessageDialogContent s = content("a&&b");
    s.dpiFactor = 3.0;
    const MessageDialogLayout L = LayoutMessageDialog(s, m);
    EXPECT_EQ(L.lines[1].top() - L.lines[0].top(), std::max(48, m.height()));
}

TEST_F(Msgdlg, BuiltFormCarriesTheComponentNamesAndTheLayout)
{
    auto dlg =
        CreateMessageDialog("Caption", "first&&second", mtWarning, 3, {"A", "B", "C"}, true, "Box", true);
    EXPECT_EQ(dlg->objectName(), "MessageDialog");
    EXPECT_EQ(dlg->LineCount(), 2);
    EXPECT_EQ(dlg->findChild<QLabel *>("Line1")->text(), "first");
    EXPECT_EQ(dlg->findChild<QLabel *>("Line2")->text(), "second");
    ASSERT_NE(dlg->findChild<QLabel *>("Image"), nullptr);
    EXPECT_EQ(dlg->LongestLine, std::max(dlg->fontMetrics().horizontalAdvance("first"),
                                         dlg->fontMetrics().horizontalAdvance("second")));
    EXPECT_TRUE(dlg->CheckBox1->isChecked());
    EXPECT_FALSE(dlg->Button1->isHidden());
    EXPECT_FALSE(dlg->Button3->isHidden());
    EXPECT_TRUE(dlg->Button4->isHidden());
    EXPECT_EQ(dlg->Button3->text(), "C");

    MessageDialogContent s;
    s.caption = "Caption";
    s.text = "first&&second";
    s.buttonCount = 3;
    s.showCheckBox = true;
    s.checkBoxCaption = "Box";
    s.iconSize = dlg->findChild<QLabel *>("Image")->size();
    s.dpiFactor = GetDPIFactor();
    const MessageDialogLayout L = LayoutMessageDialog(s, dlg->fontMetrics());
    EXPECT_EQ(dlg->size(), L.clientSize);
    EXPECT_EQ(dlg->Button2->geometry(), L.buttons[1]);
    EXPECT_EQ(dlg->findChild<QLabel *>("Line2")->geometry(), L.lines[1]);
    EXPECT_EQ(dlg->CheckBox1->geometry(), L.checkBox);

    EXPECT_EQ(
        CreateMessageDialog("c", "x", mtCustom, 1, {"OK"}, false, "", false)->findChild<QLabel *>("Image"),
        nullptr);
}

// An error with the engine's detail under a heading: every line has a label of its own that
// holds it whole, no label covers another, and all lie above the buttons inside the form.
TEST_F(Msgdlg, EveryLineOfAnEngineTextIsReadable)
{
    const QString text =
        "Tabellen kan ikke åbnes&&/tmp/x/PARTS.DBF: memo file PARTS.DBT is missing\nthe table cannot be read";
    auto dlg = CreateMessageDialog("Fejl", text, mtError, 1, {"OK"}, false, "", false);
    ASSERT_EQ(dlg->LineCount(), 3);
    const QFontMetrics m = dlg->fontMetrics();
    QList<QRect> rects;
    for (int i = 1; i <= 3; ++i) {
        auto *line = dlg->findChild<QLabel *>(QStringLiteral("Line%1").arg(i));
        ASSERT_TRUE(line);
        EXPECT_FALSE(line->text().contains('\n'));
        EXPECT_GE(line->height(), m.height()) << i;
        EXPECT_GE(line->width(), m.horizontalAdvance(line->text())) << i;
        EXPECT_TRUE(dlg->rect().contains(line->geometry())) << i;
        EXPECT_LE(line->geometry().bottom(), dlg->Button1->geometry().top()) << i;
        for (const QRect &r : rects)
            EXPECT_FALSE(r.intersects(line->geometry())) << i;
        rects << line->geometry();
    }
    EXPECT_EQ(dlg->findChild<QLabel *>("Line3")->text(), "the table cannot be read");
    EXPECT_TRUE(dlg->rect().contains(dlg->Button1->geometry()));
    testsupport::keepRender(*dlg, "msgdlg-engine-lines");
}

// Enter reaches the dialog the way a user's key does (to the widget that has the focus): it
// takes the first button, or the one tabbed to.
TEST_F(Msgdlg, EnterTakesTheFirstButtonOrTheOneTabbedTo)
{
    clearMessageScript();
    struct Case {
        int tabs;
        Qt::Key key;
        int expected;
    } cases[] = {{0, Qt::Key_Return, 1}, {0, Qt::Key_Enter, 1}, {1, Qt::Key_Return, 2}, {2, Qt::Key_Return, 3}};
    for (const Case &c : cases) {
        // the name, not the widget: the dialog is gone when the message returns
        std::optional<QString> focusedFirst;
        ScopedModalScript s([&](QDialog &d) -> std::optional<int> {
            d.activateWindow();
            QApplication::setActiveWindow(&d);
            if (QWidget *w = QApplication::focusWidget())
                focusedFirst = w->objectName();
            for (int i = 0; i < c.tabs; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), c.key);
            return d.isVisible() ? std::optional<int>(-99) : std::optional<int>(d.result());
        });
        EXPECT_EQ(YesNoCancelMessage("Spm", "Gem ændringer?", mtConfirmation), c.expected) << c.tabs;
        EXPECT_EQ(s.runs(), 1);
        ASSERT_TRUE(focusedFirst);
        EXPECT_EQ(*focusedFirst, "Button1");
    }
    // a dialog with a check box: the box has the focus, Enter still takes the first button
    ScopedModalScript s([](QDialog &d) -> std::optional<int> {
        QApplication::setActiveWindow(&d);
        auto &m = static_cast<TMessageDialog &>(d);
        m.CheckBox1->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return d.isVisible() ? -99 : d.result();
    });
    bool checked = false;
    EXPECT_EQ(ShowMessageDialog("c", "t", mtWarning, 2, "a", "b", "", "", true, "Husk", checked), 1);
}

TEST_F(Msgdlg, TextsAreShownAsTheyStand)
{
    const QString markup = "<b>Kunder</b> &lt; 5";
    auto dlg = CreateMessageDialog("c", markup + "&&x", mtCustom, 1, {"OK"}, false, "", false);
    auto *line = dlg->findChild<QLabel *>("Line1");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_GE(line->sizeHint().width(), dlg->fontMetrics().horizontalAdvance(markup));

    auto choice = CreateRadioChoiceDialog("c", markup, mtCustom, {"a"});
    EXPECT_EQ(choice->findChild<QLabel *>("Label")->textFormat(), Qt::PlainText);
}

// Runs the real form through the modal runner and works it with f.
template <class F> ScopedModalScript drive(F f)
{
    return ScopedModalScript([f](QDialog &d) -> std::optional<int> {
        f(static_cast<TMessageDialog &>(d));
        return d.result();
    });
}

TEST_F(Msgdlg, ButtonGivesItsNumberAndCheckBoxStateComesBack)
{
    clearMessageScript();
    ScopedModalScript s([](QDialog &d) -> std::optional<int> {
        auto &m = static_cast<TMessageDialog &>(d);
        m.CheckBox1->setChecked(false);
        m.Button3->click();
        return d.result();
    });
    bool checked = true;
    EXPECT_EQ(ShowMessageDialog("c", "t", mtConfirmation, 4, "1", "2", "3", "4", true, "box", checked), 3);
    EXPECT_FALSE(checked);
}

TEST_F(Msgdlg, EscAndCloseBoxGiveZeroInEveryVariant)
{
    clearMessageScript();
    using Show = std::function<int()>;
    const QList<Show> variants = {
        [] { return InfoMessage("c", "t", mtError); },
        [] { return YesNoMessage("c", "t", mtConfirmation); },
        [] { return YesNoCancelMessage("c", "t", mtConfirmation); },
        [] { return OkCancelMessage("c", "t", mtWarning); },
    };
    for (const Show &show : variants) {
        {
            ScopedModalScript esc([](QDialog &d) -> std::optional<int> {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&d, &key);
                return d.result();
            });
            EXPECT_EQ(show(), 0);
            EXPECT_EQ(esc.runs(), 1);
        }
        {
            ScopedModalScript closeBox([](QDialog &d) -> std::optional<int> {
                d.close();
                return d.result();
            });
            EXPECT_EQ(show(), 0);
        }
    }
}

TEST_F(Msgdlg, ShorthandsAskWithTheirButtonTextsThroughTheAnswerer)
{
    ScriptedAnswers answers;
    answers.answer(1).answer(2).answer(3).answer(2).answer(7);
    EXPECT_EQ(InfoMessage("Fejl", "Det gik galt&&igen", mtError), 1);
    EXPECT_EQ(YesNoMessage("Spm", "Slet?", mtConfirmation), 2);
    EXPECT_EQ(YesNoCancelMessage("Spm", "Gem?", mtWarning), 3);
    EXPECT_EQ(OkCancelMessage("Spm", "Fortsæt?", mtInformation), 2);
    // an answer that names no button counts as closed otherwise
    EXPECT_EQ(YesNoMessage("Spm", "x", mtCustom), 0);
    ASSERT_EQ(answers.asked().size(), 5);
    EXPECT_EQ(answers.asked()[0].buttons, QStringList({"OK"}));
    EXPECT_EQ(answers.asked()[0].icon, MessageIcon::Error);
    EXPECT_EQ(answers.asked()[0].caption, "Fejl");
    EXPECT_EQ(answers.asked()[0].text, "Det gik galt&&igen");
    EXPECT_FALSE(answers.asked()[0].showCheckBox);
    EXPECT_EQ(answers.asked()[1].buttons, QStringList({"Ja", "Nej"}));
    EXPECT_EQ(answers.asked()[2].buttons, QStringList({"Ja", "Nej", "Annuller"}));
    EXPECT_EQ(answers.asked()[3].buttons, QStringList({"OK", "Annuller"}));
    EXPECT_EQ(answers.asked()[3].icon, MessageIcon::Information);
}

TEST_F(Msgdlg, ScriptedCheckBoxAnswerSetsChecked)
{
    ScriptedAnswers answers;
    answers.answer(MessageAnswer{2, true, {}});
    bool checked = false;
    EXPECT_EQ(ShowMessageDialog("c", "t", mtWarning, 2, "a", "b", "", "", true, "Husk", checked), 2);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(answers.last().showCheckBox);
    EXPECT_EQ(answers.last().checkBoxCaption, "Husk");
}

TEST_F(Msgdlg, RadioChoiceReturnsTheCheckedItem)
{
    clearMessageScript();
    const QStringList items = {"Første", "Anden", "Tredje"};
    {
        ScopedModalScript s([](QDialog &d) -> std::optional<int> {
            EXPECT_TRUE(d.findChild<QRadioButton *>("rb0")->isChecked());
            d.findChild<QRadioButton *>("rb2")->click();
            d.findChild<QPushButton *>("OKBtn")->click();
            return d.result();
        });
        int index = -1;
        EXPECT_TRUE(RadioChoiceDialog("c", "Vælg", mtConfirmation, items, index));
        EXPECT_EQ(index, 2);
    }
    {
        ScopedModalScript s([](QDialog &d) -> std::optional<int> {
            d.findChild<QRadioButton *>("rb1")->click();
            d.findChild<QPushButton *>("CancelBtn")->click();
            return d.result();
        });
        int index = 7;
        EXPECT_FALSE(RadioChoiceDialog("c", "Vælg", mtConfirmation, items, index));
        EXPECT_EQ(index, 7);
    }
    {
        ScopedModalScript s([](QDialog &d) -> std::optional<int> {
            d.findChild<QPushButton *>("OKBtn")->click();
            return d.result();
        });
        int index = 5;
        EXPECT_TRUE(RadioChoiceDialog("c", "Vælg", mtCustom, {}, index));
        EXPECT_EQ(index, 5);
    }
}

TEST_F(Msgdlg, RadioChoiceLayoutStacksTheItems)
{
    auto dlg = CreateRadioChoiceDialog("c", "Vælg en", mtInformation, {"a", "b", "c"});
    auto *label = dlg->findChild<QLabel *>("Label");
    auto *image = dlg->findChild<QLabel *>("Image");
    ASSERT_TRUE(label && image);
    const int iconSpace = image->width() + 10;
    EXPECT_EQ(dlg->width(), 280 + iconSpace);
    EXPECT_EQ(label->x(), iconSpace + 10);
    QWidget *prev = label;
    for (int i = 0; i < 3; ++i) {
        auto *rb = dlg->findChild<QRadioButton *>(QString("rb%1").arg(i));
        ASSERT_TRUE(rb);
        EXPECT_EQ(rb->y(), prev->geometry().bottom() + 1 + 5);
        EXPECT_EQ(rb->x(), iconSpace + 20);
        prev = rb;
    }
    auto *ok = dlg->findChild<QPushButton *>("OKBtn");
    auto *cancel = dlg->findChild<QPushButton *>("CancelBtn");
    EXPECT_EQ(ok->y(), prev->geometry().bottom() + 1 + 10);
    EXPECT_EQ(ok->x(), dlg->width() / 2 - 85);
    EXPECT_EQ(cancel->x(), ok->x() + 90);
    EXPECT_EQ(dlg->height(), ok->geometry().bottom() + 1 + 10);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(cancel->text(), "Annuller");
}

TEST_F(Msgdlg, ScriptedChoiceTakesTheAnsweredIndex)
{
    ScriptedAnswers answers;
    answers.answer(MessageAnswer{1, {}, 1}).answer(2);
    int index = -1;
    EXPECT_TRUE(RadioChoiceDialog("c", "t", mtCustom, {"x", "y"}, index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(RadioChoiceDialog("c", "t", mtCustom, {"x", "y"}, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(answers.asked()[0].items, QStringList({"x", "y"}));
    EXPECT_EQ(answers.asked()[0].kind, "choice");
}

} // namespace
