// The message dialog of Rubrix: its layout, its buttons and its answers.
#include "menuwizard/RubrixMsgDlg.h"
#include "support/TestSupport.h"
#include "RubrixTestSupport.h"
#include "platform/gui/ModalRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace rubrix;

namespace
{
// Fixing the size at 10 points lets a test work out its expected pixels from the same metrics that
// it hands to the layout, without building a widget.
QFontMetrics dialogMetrics()
{
    QFont f;
    f.setPointSize(10);
    return QFontMetrics(f);
}

// Text uses && as its line mark. With icon false the size keeps its default, which the width tests
// below count as no icon at all.
MessageDialogContent content(const QString &text, int buttons, bool icon = true)
{
    MessageDialogContent c;
    c.caption = "Fejl";
    c.text = text;
    c.buttonCount = buttons;
    if (icon)
        c.iconSize = QSize(32, 32);
    return c;
}
} // namespace

TEST(RubrixMessageLayout, ThreeLinesMakeTheDialogTwoLinesHigherAndMoveTheButtons)
{
    const QFontMetrics m = dialogMetrics();
    // The two contents differ in nothing but their number of lines, so each difference measured
    // below comes from the two extra lines.
    const MessageDialogLayout one = LayoutRubrixMessage(content("one line", 2), m);
    const MessageDialogLayout three = LayoutRubrixMessage(content("one&&two&&three", 2), m);
    // A line takes the font's height but at least 16 pixels. With a height of 13 two more lines
    // add 32 pixels, with a height of 19 they add 38.
    const int pitch = std::max(16, m.height());
    EXPECT_EQ(three.clientSize.height() - one.clientSize.height(), 2 * pitch);
    ASSERT_EQ(three.lines.size(), 3);
    EXPECT_EQ(three.lines[2].top() - three.lines[0].top(), 2 * pitch);
    ASSERT_EQ(three.buttons.size(), 2);
    EXPECT_EQ(three.buttons[0].top() - one.buttons[0].top(), 2 * pitch);
    // without a check box the form is 30 pixels lower than designed (120)
    EXPECT_EQ(one.clientSize.height(), 90);
}

TEST(RubrixMessageLayout, WidthIsTheLargestOfTextCaptionAndButtons)
{
    const QFontMetrics m = dialogMetrics();
    // one short button, no icon: 101 + 10 at least
    const MessageDialogLayout small = LayoutRubrixMessage(content("x", 1, false), m);
    // The caption competes for the width on the same terms as the text, each with 30 pixels added.
    // The button floor of 111 wins as long as both texts stay at 81 pixels or less.
    EXPECT_EQ(small.clientSize.width(), std::max({111, m.horizontalAdvance("x") + 30,
                                                  m.horizontalAdvance("Fejl") + 30}));
    // four buttons: 101 * 4 + 10
    EXPECT_GE(LayoutRubrixMessage(content("x", 4, false), m).clientSize.width(), 414);
    // a long line with icon: line + icon offset (32 + 10) + 30
    const QString longLine(80, QLatin1Char('W'));
    // Eighty wide letters outgrow both the button and the caption, so the text alone decides the
    // width and the test can ask for an exact value.
    const MessageDialogLayout wide = LayoutRubrixMessage(content(longLine, 1), m);
    EXPECT_EQ(wide.clientSize.width(), m.horizontalAdvance(longLine) + 42 + 30);
    // lines, check box and buttons are centred in W - 10 (the lines beside the icon)
    EXPECT_EQ(wide.lineCentre, 42 + (wide.clientSize.width() - 10 - 42) / 2);
    const MessageDialogLayout two = LayoutRubrixMessage(content(longLine, 2), m);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the true width
    // of the row.
    const int rowWidth = two.buttons[1].right() + 1 - two.buttons[0].left();
    // The width rule counts 101 pixels for each button, but the row itself ends with the last
    // button: 101 + 81 = 182, not 202. Centring has to use the 182.
    EXPECT_EQ(rowWidth, 101 + 81);
    EXPECT_EQ(two.buttons[0].left(), (two.clientSize.width() - 10 - rowWidth) / 2);
}

TEST(RubrixMessageDialog, BuildsOneLabelPerLineAndTheButtonsAsked)
{
    auto dlg = CreateRubrixMessageDialog("Advarsel", "first&&second&&", mtWarning, 2, {"&Ja", "&Nej"}, false,
                                         QString(), false);
    EXPECT_EQ(dlg->windowTitle(), QString("Advarsel"));
    // The mark at the end counts too: "first&&second&&" gives "first", "second" and an empty third
    // line.
    EXPECT_EQ(dlg->LineCount(), 3);
    EXPECT_EQ(dlg->findChild<QLabel *>("Line2")->text(), QString("second"));
    EXPECT_NE(dlg->findChild<QLabel *>("Image"), nullptr);
    // isHidden is asked instead of isVisible because the dialog has not been shown yet, and until
    // then isVisible is false for every child.
    EXPECT_FALSE(dlg->Button1->isHidden());
    EXPECT_EQ(dlg->Button2->text(), QString("&Nej"));
    EXPECT_TRUE(dlg->Button3->isHidden());
    EXPECT_TRUE(dlg->CheckBox1->isHidden());
    // mtCustom is the type without a picture, so no Image label may be made. This call also covers
    // the check box, shown and ticked from the start.
    auto custom = CreateRubrixMessageDialog("c", "t", mtCustom, 1, {"&OK"}, true, "Husk", true);
    EXPECT_EQ(custom->findChild<QLabel *>("Image"), nullptr);
    EXPECT_FALSE(custom->CheckBox1->isHidden());
    EXPECT_TRUE(custom->CheckBox1->isChecked());
    auto shown = CreateRubrixMessageDialog("Advarsel", "Database filen \"/data/KOMPMENU.DBF\"&& findes allerede, vil du "
                                           "overskrive den ?", mtWarning, 2, {"&Ja", "&Nej"}, false, QString(), false);
    shown->show();
    testsupport::keepRender(*shown, "rubrix_message");
    for (QLabel *l : shown->findChildren<QLabel *>())
        EXPECT_LE(l->geometry().right(), shown->width()) << l->objectName().toStdString();
    EXPECT_LE(shown->Button2->geometry().right(), shown->width());
    // The text has one mark, so Line2 is its last line and the buttons have to start below it.
    EXPECT_GT(shown->Button1->y(), shown->findChild<QLabel *>("Line2")->geometry().bottom());
}

TEST(RubrixMessageDialog, AnswersAreTheButtonNumberAndEscGivesZero)
{
    // The captions expected below, &Ja, &Nej and &OK, are compared literally, so the Danish texts
    // must be loaded before the first message is asked.
    rubrixtest::useDanishTexts();
    {
        // The answers are used up in the order given: 2 for the question, 1 for the message. The
        // block ends their life before the part below, which needs the real dialog.
        wex::gui::ScriptedAnswers answers;
        answers.answer(2).answer(1);
        EXPECT_EQ(rubrix::YesNoMessage("Advarsel", "Slet?", mtWarning), 2);
        EXPECT_EQ(rubrix::InfoMessage("Fejl", "Galt&&igen", mtError), 1);
        // ASSERT stops the test here when a call was not recorded; the lines below would otherwise
        // index past the end of the list.
        ASSERT_EQ(answers.asked().size(), 2);
        EXPECT_EQ(answers.asked()[0].buttons, QStringList({"&Ja", "&Nej"}));
        EXPECT_EQ(answers.asked()[0].icon, wex::gui::MessageIcon::Warning);
        EXPECT_EQ(answers.asked()[1].buttons, QStringList({"&OK"}));
        EXPECT_EQ(answers.asked()[1].icon, wex::gui::MessageIcon::Error);
    }
    // The real dialog: Esc closes it with 0, a click gives the button's number.
    int escResult = -1, clickResult = -1;
    {
        // The script shows the dialog itself and hands back d.result(), so the number that
        // YesNoMessage returns comes from the dialog's own handling of the Esc key.
        wex::gui::ScopedModalScript script([](QDialog &d) -> std::optional<int> {
            d.show();
            QTest::keyClick(&d, Qt::Key_Escape);
            return d.result();
        });
        escResult = rubrix::YesNoMessage("Advarsel", "Slet?", mtWarning);
    }
    {
        wex::gui::ScopedModalScript script([](QDialog &d) -> std::optional<int> {
            d.show();
            // The button is found by its object name, not its caption, so this step does not
            // depend on the language.
            d.findChild<QPushButton *>("Button2")->click();
            return d.result();
        });
        clickResult = rubrix::YesNoMessage("Advarsel", "Slet?", mtWarning);
    }
    EXPECT_EQ(escResult, 0);
    EXPECT_EQ(clickResult, 2);
}

TEST(RubrixMessageDialog, LineBreaksOfEngineTextsGiveLinesOfTheirOwn)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    // The first text mixes both kinds of break: two marks and one newline make four lines. "\r\n"
    // must count as one break, or an empty line would appear between "first" and "second"; a lone
    // "\r" is a break as well.
    const Case cases[] = {
        {"Kan ikke tilf\u00f8je menu koderne til&&/data/KOMP.DBF&&(BDE fejl 10024, Table does not exist.\nFile: "
         "/data/KOMP.DBF)",
         {"Kan ikke tilf\u00f8je menu koderne til", "/data/KOMP.DBF", "(BDE fejl 10024, Table does not exist.",
          "File: /data/KOMP.DBF)"}},
        {"first\r\nsecond&&third", {"first", "second", "third"}},
        {"old\rmac", {"old", "mac"}},
        {"one line", {"one line"}},
    };
    for (const Case &c : cases) {
        auto dlg = CreateRubrixMessageDialog("Fejl", c.text, mtError, 1, {"&OK"}, false, QString(), false);
        dlg->show();
        ASSERT_EQ(dlg->LineCount(), c.lines.size()) << c.text.toStdString();
        // Starting at -1 lets the first line sit at y = 0 and still pass the strict comparison
        // below.
        int previousBottom = -1;
        for (int i = 0; i < c.lines.size(); ++i) {
            // Labels are named from Line1 upwards while the list counts from 0.
            const QLabel *l = dlg->findChild<QLabel *>(QStringLiteral("Line%1").arg(i + 1));
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->text(), c.lines[i]);
            // the whole line fits its label, the label fits the dialog, and no two lines overlap
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
            EXPECT_GE(l->height(), l->fontMetrics().height()) << l->text().toStdString();
            EXPECT_LE(l->geometry().right(), dlg->width()) << l->text().toStdString();
            // QRect::bottom() is the last pixel row of a label, so a label that starts directly
            // under the one before passes: a bottom of 25 allows a y of 26.
            EXPECT_GT(l->y(), previousBottom) << l->text().toStdString();
            previousBottom = l->geometry().bottom();
        }
        EXPECT_GT(dlg->Button1->y(), previousBottom) << c.text.toStdString();
        EXPECT_LE(dlg->Button1->geometry().bottom(), dlg->height());
        if (c.lines.size() == 4)
            testsupport::keepRender(*dlg, "rubrix_message_engine_text");
    }
    // What a script sees is what the dialog shows: one line per mark.
    rubrixtest::useDanishTexts();
    wex::gui::ScriptedAnswers answers;
    // The newline reaches the script as a mark, so a scripted test compares one form of text
    // whichever break the caller used.
    rubrix::InfoMessage("Fejl", "a&&b\nc", mtError);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, "a&&b&&c");
}

TEST(RubrixMessageDialog, EnterTakesTheFocusedButtonOrTheFirstOne)
{
    rubrixtest::useDanishTexts();
    struct Case {
        const char *what;
        bool question;
        bool checkBox;
        int tabs; // Tab presses before Enter
        int expected;
    };
    const Case cases[] = {
        {"message", false, false, 0, 1},
        {"question", true, false, 0, 1},
        {"question, focus on No", true, false, 1, 2},
        {"question with check box", true, true, 0, 1},
    };
    for (const Case &c : cases) {
        // It starts as false, so the check after the call also fails when the script did not run
        // or the focus lay outside the dialog.
        bool focusInside = false;
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            d.show();
            // QApplication::focusWidget() looks at the active window. Without this step it could
            // be null or belong to another window, and the Tab presses would miss the dialog.
            QApplication::setActiveWindow(&d);
            for (int i = 0; i < c.tabs; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The focus is read again after the Tab presses because each of them moves it. In the
            // third case one Tab goes from Ja to Nej, so Enter answers 2.
            QWidget *focus = QApplication::focusWidget();
            focusInside = focus && d.isAncestorOf(focus);
            if (focusInside)
                QTest::keyClick(focus, Qt::Key_Return);
            return d.result();
        });
        // The value starts as true and must still be true afterwards: Enter answers the question
        // without touching the check box.
        bool checked = true;
        const int answer =
            c.question ? rubrix::ShowMessageDialog("Advarsel", "Slet?", mtWarning, 2, "&Ja", "&Nej", QString(),
                                                   QString(), c.checkBox, "Husk", checked)
                       : rubrix::InfoMessage("Fejl", "Galt", mtError);
        EXPECT_TRUE(focusInside) << c.what;
        EXPECT_EQ(answer, c.expected) << c.what;
        if (c.checkBox)
            EXPECT_TRUE(checked) << c.what;
    }
}
