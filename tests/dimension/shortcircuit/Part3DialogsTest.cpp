/*
 * Runs the modal dialogs 3.66, 3.82 and 3.83 without a user. Each test installs a
 * ScopedModalScript before calling a Show function; the script receives the open dialog, works its
 * widgets and ends it. Once the Show function returns, the test reads the outcome from the
 * dialog's global, and for 3.82 also from the current passed in.
 */
#include "dimension/shortcircuit/Dlg3_66.h"
#include "support/TestSupport.h"
#include "dimension/shortcircuit/Dlg3_82.h"
#include "dimension/shortcircuit/Dlg3_83.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(Part3Dialogs, Dialog3_66AnswersJaOnlyWithItsButton)
{
    struct Case {
        const char *button; // null: closed
        const char *answer;
    };
    for (const Case c : {Case{nullptr, "NEJ"}, Case{"JaBtn", "JA"}, Case{"NejBtn", "NEJ"}}) {
        // Starts from the opposite answer, so the check inside the script proves that the dialog
        // resets it to "NEJ" before the user acts.
        Dlg3_66Answer = "JA";
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            EXPECT_EQ(d.windowTitle(), "TORVELIN, PE-klemmer i tavle");
            EXPECT_EQ(Dlg3_66Answer, "NEJ");
            if (!c.button) {
                testsupport::keepRender(d, "torvelin-dlg3_66");
                d.reject();
            } else
                d.findChild<QPushButton *>(c.button)->click();
            return std::nullopt;
        });
        ShowDialog3_66();
        EXPECT_EQ(Dlg3_66Answer, c.answer);
    }
}

TEST(Part3Dialogs, Dialog3_82TakesOnlyAPositiveReducedCurrent)
{
    wex::gui::ScriptedAnswers answers;
    // Each refused input raises a message; the fallback answers it so the script can go on to the
    // next value.
    answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
    QString ik = "12,5";
    int refused = 0;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto &dlg = dynamic_cast<TDialog3_82 &>(d);
        EXPECT_EQ(d.windowTitle(), "TORVELIN, Manglende beskyttelse af interne ledere");
        EXPECT_EQ(dlg.IkLb->text(), "12,5");
        EXPECT_EQ(dlg.Choices->checkedId(), 1);
        EXPECT_FALSE(dlg.IkEd->isEnabled());
        dlg.Choices->button(5)->setChecked(true);
        EXPECT_TRUE(dlg.IkEd->isEnabled());
        testsupport::keepRender(d, "torvelin-dlg3_82");
        // Not a number, nothing, 0, below 0, above the current it reduces: refused, the form stays.
        for (const char *bad : {"abc", "", "0", "-3", "20"}) {
            dlg.IkEd->setText(QString::fromLatin1(bad));
            dlg.OkBtn->click();
            // A dialog still visible after OK has refused the value, so all five bad inputs must
            // bring the count to 5.
            refused += d.isVisible() ? 1 : 0;
        }
        dlg.IkEd->setText("8,5");
        dlg.OkBtn->click();
        EXPECT_FALSE(d.isVisible());
        return std::nullopt;
    });
    ShowDialog3_82(ik);
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(answers.asked().size(), 5);
    EXPECT_TRUE(answers.last().text.contains("større end 0"));
    EXPECT_EQ(Dlg3_82Choice, 5);
    EXPECT_EQ(ik, "8,5");
}

TEST(Part3Dialogs, Dialogs3_82And3_83GiveTheChosenItem)
{
    for (int item : {0, 1, 2, 3, 4}) { // 0: closed
        // One script serves both calls below, because 3.83 is a TDialog3_82 as well.
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            auto &dlg = dynamic_cast<TDialog3_82 &>(d);
            if (item == 0) {
                d.reject();
                return std::nullopt;
            }
            dlg.Choices->button(item)->setChecked(true);
            dlg.OkBtn->click();
            return std::nullopt;
        });
        QString ik = "10";
        // 9 is no item's number, so a choice left unwritten would show.
        Dlg3_82Choice = 9;
        ShowDialog3_82(ik);
        // Closing counts as item 1: item 0 gives max(0, 1) = 1, while item 3 stays 3.
        EXPECT_EQ(Dlg3_82Choice, std::max(item, 1));
        Dlg3_83Choice = 9;
        ShowDialog3_83();
        EXPECT_EQ(Dlg3_83Choice, std::max(item, 1));
    }
    // 3.83 has only the first four items.
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto &dlg = dynamic_cast<TDialog3_82 &>(d);
        EXPECT_EQ(dlg.Choices->buttons().size(), 4);
        // Code shared by both dialogs must test IkEd for null before using it.
        EXPECT_EQ(dlg.IkEd, nullptr);
        testsupport::keepRender(d, "torvelin-dlg3_83");
        // Nothing here closes the dialog, so the script hands back a result instead of nullopt.
        return wex::gui::mrCancel;
    });
    ShowDialog3_83();
}
