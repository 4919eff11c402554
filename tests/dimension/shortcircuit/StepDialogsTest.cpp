// The step dialogs of part 1 and of the device in front, driven through the modal seam: what
// each shows, the answers its buttons give, and the defaults a close with the close box keeps.
#include "dimension/shortcircuit/Dlg1_11.h"
#include "dimension/shortcircuit/Dlg1_12.h"
#include "dimension/shortcircuit/Dlg1_13.h"
#include "dimension/shortcircuit/Dlg1_15.h"
#include "dimension/shortcircuit/Dlg1_16.h"
#include "dimension/shortcircuit/Dlg1_33.h"
#include "dimension/shortcircuit/Dlg1_45.h"
#include "dimension/shortcircuit/Dlg1_51.h"
#include "dimension/shortcircuit/Dlg1_56.h"
#include "dimension/shortcircuit/Dlg2_151.h"
#include "dimension/shortcircuit/Dlg3_66.h"

#include "TablesFixture.h"

#include "dimension/shortcircuit/KortMain.h"
#include "platform/gui/ModalRunner.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

namespace
{
// Shows a dialog through its show routine; Work reads and works the form, which closes itself
// through a button or its close box.
void run(const std::function<void()> &AShow, const std::function<void(QDialog &)> &AWork)
{
    // The script has to exist before AShow runs: the modal dialog that AShow opens is handed to
    // this callback, so all work on the form happens inside AShow, and AShow returns only after
    // the form is closed.
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        // Saves the form as it opens when WEX_RENDER_DIR names a folder (for looking at it).
        if (const QString dir = qEnvironmentVariable("WEX_RENDER_DIR"); !dir.isEmpty())
            d.grab().save(dir + "/" + d.objectName() + ".png");
        AWork(d);
        // A button that ended the dialog in AWork has already hidden it. A Work that leaves the
        // form open, or does nothing at all, gets the close box here, and the close cases of the
        // tests below rely on that.
        if (d.isVisible())
            d.close();
        return std::nullopt;
    });
    AShow();
    // Exactly one dialog must have appeared. With none, AWork would not have run and its
    // expectations would be skipped silently; with two, it would have worked both forms.
    EXPECT_EQ(script.runs(), 1);
}

// The ASSERT leaves only this helper, so the calling test goes on after a missing button. Clicking
// a disabled button has no effect in Qt, which the test without tables uses.
void click(QDialog &d, const char *AName)
{
    auto *b = d.findChild<QPushButton *>(AName);
    ASSERT_NE(b, nullptr) << AName;
    b->click();
}

// Clicks the radio button instead of setting its checked state, so that handlers of the clicked
// signal run as they do for a user.
void choose(QDialog &d, const QString &AName)
{
    auto *r = d.findChild<QRadioButton *>(AName);
    ASSERT_NE(r, nullptr) << AName.toStdString();
    r->click();
}

// Gathers the labels at any depth below the form. Callers test with contains, so the order of the
// result does not matter.
QStringList labels(const QDialog &d)
{
    QStringList l;
    for (const QLabel *label : d.findChildren<QLabel *>())
        l << label->text();
    return l;
}

// Keeps the order from top to bottom, so comparing the result with an expected list also checks
// the sorting of the entries.
QStringList items(const QListWidget *AList)
{
    QStringList l;
    for (int i = 0; i < AList->count(); ++i)
        l << AList->item(i)->text();
    return l;
}
} // namespace

TEST(Part1DialogsTest, Dialog133FirstChoiceStopsSecondOrCloseGoesOn)
{
    struct Case {
        const char *radio; // null: close box
        bool stop;
    };
    for (const Case &c :
         {Case{"RadioGroup1Item1", true}, Case{"RadioGroup1Item2", false}, Case{nullptr, false}}) {
        // Starting from the opposite of the expected answer proves that the dialog wrote it: for
        // Item1 the flag starts false and must end true.
        Dlg1_33Stop = !c.stop; // the dialog sets its default when shown
        QString caption;
        run(ShowDialog1_33, [&](QDialog &d) {
            caption = d.windowTitle();
            EXPECT_TRUE(labels(d).contains("for alle afgående kredse"));
            // The first choice is preselected and means stop, yet the close box gives false.
            // Closing is therefore not the same as pressing OK on the preselected choice.
            EXPECT_TRUE(d.findChild<QRadioButton *>("RadioGroup1Item1")->isChecked());
            if (c.radio) {
                choose(d, c.radio);
                click(d, "OkBtn");
            }
        });
        EXPECT_EQ(caption, "TORVELIN, Kortslutningsbeskyttelse af afgående kreds");
        EXPECT_EQ(Dlg1_33Stop, c.stop) << (c.radio ? c.radio : "close");
    }
}

TEST(Part1DialogsTest, Dialog145NamesTheDeviceAndAsksForANewDeviceInFront)
{
    struct Case {
        const char *radio;
        bool newExt;
    };
    for (const Case &c :
         {Case{"GroupBox1Item1", true}, Case{"GroupBox1Item2", false}, Case{nullptr, false}}) {
        Dlg1_45NewExt = !c.newExt;
        QString ref;
        // The show routine takes the reference number, so a lambda binds it to fit the
        // argumentless function that run expects.
        run([] { ShowDialog1_45("K2"); },
            [&](QDialog &d) {
                // The text is copied out while the form is open, because the form is only at hand
                // inside this callback.
                ref = d.findChild<QLabel *>("RefLb")->text();
                EXPECT_EQ(d.windowTitle(), "TORVELIN, Manglende beskyttelse af koblingsudstyr");
                EXPECT_TRUE(labels(d).contains("koblingsudstyr med følgende ref. nr."));
                if (c.radio) {
                    choose(d, c.radio);
                    click(d, "OkBtn");
                }
            });
        EXPECT_EQ(ref, "K2");
        EXPECT_EQ(Dlg1_45NewExt, c.newExt);
    }
}

TEST(Part1DialogsTest, Dialog151GivesTheModeOneWhenClosed)
{
    for (int item = 1; item <= 4; ++item) {
        // 0 lies outside the modes 1 to 4, so a dialog that left the variable alone would fail for
        // each item.
        ScProofMode = 0;
        run(ShowDialog1_51, [&](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), "TORVELIN, Oplægning af interne ledere i tavle");
            choose(d, QStringLiteral("RadioGroup1Item%1").arg(item));
            click(d, "OkBtn");
        });
        EXPECT_EQ(ScProofMode, item);
    }
    // 3 differs both from the default 1 and from the item 4 picked below. Ending at 1 shows that
    // the default replaced the old mode and that a pick without OK is not taken over.
    ScProofMode = 3;
    run(ShowDialog1_51, [](QDialog &d) {
        choose(d, "RadioGroup1Item4");
        d.close(); // the close box: the default stays
    });
    EXPECT_EQ(ScProofMode, 1);
}

TEST(Part1DialogsTest, Dialog156ChoicesOneToThree)
{
    for (int item = 1; item <= 3; ++item) {
        Dlg1_56Choice = 0;
        QString ref;
        run([] { ShowDialog1_56("Q7"); },
            [&](QDialog &d) {
                ref = d.findChild<QLabel *>("RefLb")->text();
                choose(d, QStringLiteral("GroupBox1Item%1").arg(item));
                click(d, "OkBtn");
            });
        EXPECT_EQ(ref, "Q7");
        EXPECT_EQ(Dlg1_56Choice, item);
    }
    // Starts from the last choice made in the loop. The empty work leaves the form to be closed by
    // run, and the answer must fall back to 1.
    Dlg1_56Choice = 3;
    run([] { ShowDialog1_56("Q7"); }, [](QDialog &) {});
    EXPECT_EQ(Dlg1_56Choice, 1);
}

TEST(FrontDeviceDialogsTest, Dialog111Buttons)
{
    struct Case {
        const char *button; // null: close box
        bool yes, back;
    };
    for (const Case &c : {Case{"YesBtn", true, false}, Case{"NoBtn", false, false},
                          Case{"BackBtn", false, true}, Case{nullptr, false, false}}) {
        // Both flags start true, so each false expected below has to be written by the dialog. The
        // close box must give the same pair as the No button.
        Dlg1_11Yes = Dlg1_11Back = true;
        run(ShowDialog1_11, [&](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), "TORVELIN, Kortslutningsbeskyttelsesudstyr foran tavle");
            if (c.button)
                click(d, c.button);
        });
        EXPECT_EQ(Dlg1_11Yes, c.yes) << (c.button ? c.button : "close");
        EXPECT_EQ(Dlg1_11Back, c.back) << (c.button ? c.button : "close");
    }
}

TEST(FrontDeviceDialogsTest, Dialog112KeepsTheKindOfTheLatestOk)
{
    Dlg1_12Kind = 0;
    run(ShowDialog1_12, [](QDialog &d) {
        choose(d, "RadioGroup1Item3");
        click(d, "OkBtn");
    });
    // The kind counts from 0, so the third radio button gives 2, unlike the mode of dialog 1.51,
    // where item 1 gives 1.
    EXPECT_EQ(Dlg1_12Kind, 2);
    EXPECT_FALSE(Dlg1_12Back);
    // Shown again the first kind is preselected; the close box keeps the latest OK's kind.
    bool firstOn = false;
    run(ShowDialog1_12, [&](QDialog &d) {
        firstOn = d.findChild<QRadioButton *>("RadioGroup1Item1")->isChecked();
        // Item2 would be kind 1. It is picked without OK, so the kind must still be 2 afterwards.
        choose(d, "RadioGroup1Item2");
    });
    EXPECT_TRUE(firstOn);
    EXPECT_EQ(Dlg1_12Kind, 2);
    // Back reports itself through its own flag and leaves the kind of the earlier OK alone.
    run(ShowDialog1_12, [](QDialog &d) { click(d, "BackBtn"); });
    EXPECT_TRUE(Dlg1_12Back);
    EXPECT_EQ(Dlg1_12Kind, 2);
}

class ChoiceDialogsTest : public ExtSymTest
{
protected:
    void TearDown() override
    {
        // The supply kind is a global that outlives the test, so it is put back here; otherwise
        // the next test would open its dialogs with the kind set last.
        Global.StroemType = TStroem::STypeA;
        ExtSymTest::TearDown();
    }
    // The named list must exist on the form, since callers use the pointer without a check.
    static QListWidget *list(QDialog &d, const char *AName) { return d.findChild<QListWidget *>(AName); }
    static QString text(QDialog &d, const char *AName) { return d.findChild<QLabel *>(AName)->text(); }
};

TEST_F(ChoiceDialogsTest, EachStepShowsTheFormClassOfItsUnit)
{
    // The show routine of each unit makes the unit's own form, named after its step.
    const std::pair<std::function<void()>, std::function<bool(QDialog &)>> steps[] = {
        {ShowDialog1_11, [](QDialog &d) { return dynamic_cast<TDialog1_11 *>(&d) != nullptr; }},
        {ShowDialog1_12, [](QDialog &d) { return dynamic_cast<TDialog1_12 *>(&d) != nullptr; }},
        {ShowDialog1_13, [](QDialog &d) { return dynamic_cast<TDialog1_13 *>(&d) != nullptr; }},
        {ShowDialog1_15, [](QDialog &d) { return dynamic_cast<TDialog1_15 *>(&d) != nullptr; }},
        {ShowDialog1_16, [](QDialog &d) { return dynamic_cast<TDialog1_16 *>(&d) != nullptr; }},
        {ShowDialog1_33, [](QDialog &d) { return dynamic_cast<TDialog1_33 *>(&d) != nullptr; }},
        {[] { ShowDialog1_45("K2"); }, [](QDialog &d) { return dynamic_cast<TDialog1_45 *>(&d) != nullptr; }},
        {ShowDialog1_51, [](QDialog &d) { return dynamic_cast<TDialog1_51 *>(&d) != nullptr; }},
        {[] { ShowDialog1_56("Q7"); }, [](QDialog &d) { return dynamic_cast<TDialog1_56 *>(&d) != nullptr; }},
        {[] { ShowDialog2_151("S1"); }, [](QDialog &d) { return dynamic_cast<TDialog2_151 *>(&d) != nullptr; }},
        {ShowDialog3_66, [](QDialog &d) { return dynamic_cast<TDialog3_66 *>(&d) != nullptr; }},
    };
    // Must come before the loop: dialogs 1.13, 1.15 and 1.16 read their tables when shown and
    // would otherwise raise messages.
    useSampleTables();
    int step = 0;
    for (const auto &[show, isOwn] : steps) {
        // Starts false, so a show routine that never reaches the callback counts as a failure for
        // its step.
        bool own = false;
        QString name;
        run(show, [&](QDialog &d) {
            own = isOwn(d);
            name = d.objectName();
        });
        EXPECT_TRUE(own) << step << " " << name.toStdString();
        ++step;
    }
}

TEST_F(ChoiceDialogsTest, Dialog113PicksACompactBreaker)
{
    useSampleTables();
    QStringList families, ratings;
    QString firstType, capacity, type;
    // The device in front follows the selection while the form is still open, so its type can be
    // read before OK is pressed.
    run(ShowDialog1_13, [&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), "TORVELIN, Valg af maksimalafbryder foran tavle");
        families = items(list(d, "ListBox1"));
        // On show the first family and its first rating are chosen: TK-63, 16 A -> TK-63-16.
        firstType = ext()->TypeText;
        list(d, "ListBox1")->setCurrentRow(1); // TK-125: ratings of kbdat03 column 2, 36 kA
        ratings = items(list(d, "ListBox2"));
        // Rows count from 0: in 40, 50, 63, 80 row 3 is 80, which together with the family TK-125
        // gives TK-125-80.
        list(d, "ListBox2")->setCurrentRow(3); // 80 A: kbdat04 column 3
        capacity = text(d, "LbBrydeEv");
        type = text(d, "LbType");
        // The label carries the type code but is itself hidden. isVisibleTo asks about the label
        // relative to the form, whatever the state of the form.
        EXPECT_FALSE(d.findChild<QLabel *>("LbType")->isVisibleTo(&d));
        click(d, "OkBtn");
    });
    EXPECT_EQ(families, QStringList({"TK-63", "TK-125", "TK-250"}));
    EXPECT_EQ(firstType, "TK-63-16");
    EXPECT_EQ(ratings, QStringList({"40", "50", "63", "80", "100", "125"}));
    EXPECT_EQ(capacity, "36 kA");
    EXPECT_EQ(type, "TK-125-80");
    EXPECT_TRUE(Dlg1_13Ok);
    EXPECT_EQ(ext()->TypeText, "TK-125-80");
    EXPECT_EQ(ext()->RefName, "EXT");
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST_F(ChoiceDialogsTest, Dialog113TilbageClearsTheDeviceInFront)
{
    useSampleTables();
    run(ShowDialog1_13, [&](QDialog &d) {
        list(d, "ListBox2")->setCurrentRow(2);
        // The type is already on the device before any button is pressed, so Back has something to
        // undo.
        EXPECT_EQ(ext()->TypeText, "TK-63-25");
        click(d, "BackBtn");
    });
    EXPECT_FALSE(Dlg1_13Ok);
    EXPECT_TRUE(ext()->TypeText.isEmpty());
    // After Back the list no longer finds the device by name, although ExtSym still exists with an
    // empty type.
    EXPECT_EQ(KortSymList->GetIt("ext"), nullptr);
}

TEST_F(ChoiceDialogsTest, Dialog115OpensOnTheShippedTablesWithoutMessages)
{
    useSampleTables();
    // On show the first device of the supply kind and its first rating are chosen.
    const struct
    {
        TStroem kind;
        const char *type, *capacity; // kbdat01 column 4 for STypeA, column 6 otherwise
    } cases[] = {{TStroem::STypeA, "TM-B6", "6 kA"}, {TStroem::STypeB, "TM-B6", "6 kA"},
                 {TStroem::STypeC, "TM-B6", "6 kA"}};
    for (const auto &c : cases) {
        Global.StroemType = c.kind;
        // The recorded messages pile up over the whole test, so each pass compares against the
        // count from before its own dialog.
        const int before = int(answers.asked().size());
        QString type, capacity;
        run(ShowDialog1_15, [&](QDialog &d) {
            type = text(d, "LbType");
            capacity = text(d, "LbBrydeEv");
            click(d, "BackBtn");
        });
        // Stops at the first kind that raised a message. The last message is only read on failure,
        // when there is one to read.
        ASSERT_EQ(int(answers.asked().size()), before) << answers.last().text.toStdString();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(capacity, c.capacity);
    }
}

TEST_F(ChoiceDialogsTest, Dialog115ListsTheDevicesOfTheSupplyKind)
{
    useSampleTables();
    Global.StroemType = TStroem::STypeC;
    QStringList devices;
    QString capacity;
    run(ShowDialog1_15, [&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), "TORVELIN, Valg af kortslutningsbeskyttelsesudstyr foran tavle");
        devices = items(list(d, "ListBox1"));
        list(d, "ListBox1")->setCurrentRow(2); // TM-D
        // The row is looked up by its text because the ratings depend on the chosen device. A
        // missing entry gives -1, and the ASSERT then leaves the callback and run closes the form.
        const int at16 = items(list(d, "ListBox2")).indexOf("16");
        ASSERT_GE(at16, 0);
        list(d, "ListBox2")->setCurrentRow(at16);
        capacity = text(d, "LbBrydeEv"); // TM-D16: kbdat01 column 6 = 10
        click(d, "OkBtn");
    });
    EXPECT_EQ(devices, QStringList({"TM-B", "TM-C", "TM-D"})); // kbdat05 column 3
    EXPECT_EQ(capacity, "10 kA");
    EXPECT_TRUE(Dlg1_15Ok);
    EXPECT_EQ(ext()->TypeText, "TM-D16");
}

TEST_F(ChoiceDialogsTest, Dialog116CapacityFollowsTheFuseKind)
{
    useSampleTables();
    QString first, second, back;
    QStringList firstList, refilled;
    run(ShowDialog1_16, [&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), "TORVELIN, Valg af smeltesikring foran tavle");
        first = text(d, "LbBrydeEv");
        firstList = items(list(d, "ListBox2"));
        choose(d, "RadioGroup1Item2");
        second = text(d, "LbBrydeEv");
        list(d, "ListBox2")->setCurrentRow(5); // kbdat08 column 2: 20 A -> kbdat17 SIK-D02-20
        choose(d, "RadioGroup1Item1");
        back = text(d, "LbBrydeEv");
        // Going back to the first kind must rebuild the list exactly as it was on opening, with
        // nothing kept or appended from the second kind.
        refilled = items(list(d, "ListBox2"));
        choose(d, "RadioGroup1Item2");
        // The list has been refilled twice since the first pick, so row 5 is picked anew before
        // OK.
        list(d, "ListBox2")->setCurrentRow(5);
        click(d, "OkBtn");
    });
    EXPECT_EQ(first, "100 kA");
    EXPECT_EQ(second, "50 kA");
    EXPECT_EQ(back, "100 kA");
    EXPECT_EQ(refilled, firstList);
    EXPECT_TRUE(Dlg1_16Ok);
    EXPECT_EQ(ext()->TypeText, "SIK-D02-20");
}

TEST_F(ChoiceDialogsTest, EverySelectionOnTheShippedTablesGivesATypeWithoutMessages)
{
    useSampleTables();
    QStringList empty; // selections that gave no type code
    int picks = 0;
    // Every entry of the right list for the current left choice.
    auto walkRight = [&](QDialog &d, const QString &ALeft) {
        QListWidget *right = list(d, "ListBox2");
        for (int r = 0; r < right->count(); ++r) {
            right->setCurrentRow(r);
            // Counted so that empty lists cannot pass unnoticed: without entries the loops would
            // find no missing type either.
            ++picks;
            if (text(d, "LbType").isEmpty())
                empty << ALeft + " " + right->item(r)->text();
        }
    };
    auto walkLeft = [&](QDialog &d) {
        QListWidget *left = list(d, "ListBox1");
        for (int l = 0; l < left->count(); ++l) {
            // Choosing the left row refills the right list, so this must come before walkRight.
            // Row 0 is already current on opening, where Qt signals no change, so the first pass
            // walks the list filled on show.
            left->setCurrentRow(l);
            walkRight(d, left->item(l)->text());
        }
        click(d, "BackBtn");
    };
    run(ShowDialog1_13, walkLeft);
    for (TStroem kind : {TStroem::STypeA, TStroem::STypeB, TStroem::STypeC, TStroem::STypeD, TStroem::STypeE}) {
        Global.StroemType = kind;
        run(ShowDialog1_15, walkLeft);
    }
    run(ShowDialog1_16, [&](QDialog &d) {
        for (const char *kind : {"RadioGroup1Item1", "RadioGroup1Item2", "RadioGroup1Item3"}) {
            choose(d, kind);
            walkRight(d, kind);
        }
        click(d, "BackBtn");
    });
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.text.toStdString();
    // Collecting the failing selections and checking them once names all of them in a single
    // message.
    EXPECT_TRUE(empty.isEmpty()) << empty.join(", ").toStdString();
    // 1.13: 7 + 6 + 5 ratings; 1.15: TM-B 10 + TM-C 10 + TM-D 8 for four kinds, STypeB without
    // TM-D 20; 1.16: kbdat08 columns of 10, 10 and 7 ratings.
    EXPECT_EQ(picks, 18 + 4 * 28 + 20 + 27);
}

TEST_F(ChoiceDialogsTest, TablesThatCannotBeOpenedGiveMessagesAndNoChoice)
{
    // DataFilesDir is an empty folder.
    // Each answer starts true (as a former Ok leaves it): showing the form must clear it.
    const std::pair<std::function<void()>, bool *> dialogs[] = {
        {ShowDialog1_13, &Dlg1_13Ok}, {ShowDialog1_15, &Dlg1_15Ok}, {ShowDialog1_16, &Dlg1_16Ok}};
    for (const auto &[show, answer] : dialogs) {
        *answer = true;
        const int before = int(answers.asked().size());
        // Both start with values the test must not find, so they also show that the callback read
        // the form.
        bool okEnabled = true;
        int entries = -1;
        run(show, [&](QDialog &d) {
            okEnabled = d.findChild<QPushButton *>("OkBtn")->isEnabled();
            entries = list(d, "ListBox2")->count();
            click(d, "OkBtn"); // disabled: nothing happens
            // The disabled OK leaves the form open, so Back is what ends it here.
            if (d.isVisible())
                click(d, "BackBtn");
        });
        EXPECT_FALSE(okEnabled);
        EXPECT_EQ(entries, 0);
        // Only asks for at least one new message per dialog, so the number of tables a form tries
        // to open is not fixed here.
        EXPECT_GT(int(answers.asked().size()), before);
        EXPECT_TRUE(answers.last().text.contains("kan ikke åbnes")) << answers.last().text.toStdString();
        EXPECT_FALSE(*answer);
        EXPECT_TRUE(ext()->TypeText.isEmpty());
    }
}
