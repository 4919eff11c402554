// The wizard driven headless through its pages: start with and without a table file, Back, the
// file dialogs, a full run to the result page, Cancel on the progress page, and Next on page 4.
#include "menuwizard/RubrixMain.h"
#include "support/TestSupport.h"
#include "RubrixTestSupport.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "menuwizard/RubrixTexts.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace rubrix;
using namespace rubrixtest;
using testsupport::TempDir;
using wex::gui::ScriptedAnswers;

namespace
{

// Common ground for the wizard tests. Each test builds its own TMainForm, presses its buttons in
// code and reads its public widgets. Page gives the step number, currentPanel the panel really on
// show, and the tests compare both because a step could change without the stack following.
class Wizard : public ::testing::Test
{
protected:
    // The tests compare captions letter by letter, so the language has to be set before a form is
    // constructed.
    void SetUp() override { useDanishTexts(); }
    // A file dialog script can be a lambda that captures locals of the test body by reference. It
    // is dropped here because those locals are gone once the body has returned.
    void TearDown() override { wex::gui::clearFileDialogScript(); }

    // Asks the stacked widget itself instead of trusting the form's Page counter. It relies on a
    // child with the object name "Pages"; without one findChild returns null and the call crashes.
    static QString currentPanel(TMainForm &f)
    {
        return f.findChild<QStackedWidget *>("Pages")->currentWidget()->objectName();
    }
    // googletest constructs a new fixture object for each test, so files written here are not seen
    // by the next test.
    TempDir dir;
};

} // namespace

TEST_F(Wizard, StartsOnTheWelcomePageAndGoesBackAndForth)
{
    TMainForm f;
    f.show();
    EXPECT_EQ(f.Page, 1);
    EXPECT_EQ(currentPanel(f), "Panel1");
    EXPECT_EQ(f.windowTitle(), "Kanvaro tabel til menufil guide");
    // isHidden() tells whether the button itself was hidden, whatever its parents do. That is why
    // it is used for buttons and labels instead of !isVisible().
    EXPECT_TRUE(f.BackBtn->isHidden());
    EXPECT_EQ(f.Nextbtn->text(), QString::fromUtf8("&N\u00e6ste >"));
    EXPECT_EQ(f.CancelBtn->text(), "&Afbryd");
    EXPECT_TRUE(f.Nextbtn->isEnabled());

    f.Nextbtn->click();
    EXPECT_EQ(f.Page, 2);
    EXPECT_EQ(currentPanel(f), "Panel2");
    EXPECT_FALSE(f.BackBtn->isHidden());
    EXPECT_FALSE(f.Nextbtn->isEnabled()); // no file names yet
    // Neither file exists on disk. Next depends only on both edits holding text here; whether the
    // files are usable is checked when Next is pressed.
    f.TabFileEdit->setText(dir.file("KOMP.TAB"));
    EXPECT_FALSE(f.Nextbtn->isEnabled());
    f.MenuFileEdit->setText(dir.file("KOMPMENU.DBF"));
    EXPECT_TRUE(f.Nextbtn->isEnabled());
    f.MenuFileEdit->clear();
    EXPECT_FALSE(f.Nextbtn->isEnabled());
    // typing a table file proposes no menu file
    EXPECT_TRUE(f.MenuFileEdit->text().isEmpty());

    f.BackBtn->click();
    EXPECT_EQ(f.Page, 1);
    EXPECT_EQ(currentPanel(f), "Panel1");
    EXPECT_TRUE(f.BackBtn->isHidden());
    EXPECT_TRUE(f.Nextbtn->isEnabled());

    f.CancelBtn->click();
    EXPECT_TRUE(f.Terminated());
    EXPECT_FALSE(f.isVisible());
}

TEST_F(Wizard, StartedWithATableFileOpensOnTheFilePage)
{
    const QString folder = dir.file("mappe med blanke");
    QDir().mkpath(folder);
    const QString tab = folder + "/KOMP.TAB";
    TMainForm f({tab});
    f.show();
    EXPECT_EQ(f.Page, 2);
    EXPECT_EQ(currentPanel(f), "Panel2");
    EXPECT_EQ(f.TabFileEdit->text(), tab);
    // The menu name is derived from the table name: same folder, KOMP.TAB gives KOMP, plus
    // MENU.DBF. The blanks in the folder name must survive this.
    EXPECT_EQ(f.MenuFileEdit->text(), folder + "/KOMPMENU.DBF");
    // Page 1 was skipped, so there is no earlier page to go back to.
    EXPECT_TRUE(f.BackBtn->isHidden());
    EXPECT_TRUE(f.Nextbtn->isEnabled());
    EXPECT_TRUE(f.CmdLab->text().isEmpty());
}

TEST_F(Wizard, RunsAConversionAndLinkToTheResultPageAndStartsAgain)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    const QString data = makeDataTable(dir, "KOMP.DBF", "KOMPONENT", {{"AB", "motor"}, {"B", "cable"}});
    TMainForm f({tab});
    f.show();
    // Must exist before the click, since it takes the place of the user for messages raised during
    // the run. With no answer queued, an empty asked() afterwards shows that the run raised no
    // question.
    ScriptedAnswers answers;
    // The click returns only when the whole conversion and link are over, so page 3 has come and
    // gone and the checks can follow directly.
    f.Nextbtn->click();
    EXPECT_TRUE(answers.asked().isEmpty());
    EXPECT_EQ(f.Page, 4);
    EXPECT_EQ(currentPanel(f), "Panel4");
    EXPECT_EQ(f.Nextbtn->text(), "&Start");
    EXPECT_EQ(f.CancelBtn->text(), "&Luk");
    EXPECT_FALSE(f.Nextbtn->isHidden());
    EXPECT_TRUE(f.BackBtn->isHidden());
    EXPECT_FALSE(f.TabLab->isHidden());
    EXPECT_FALSE(f.MenuLab->isHidden());
    EXPECT_FALSE(f.DBLab->isHidden());
    EXPECT_TRUE(f.TabFileLab->text().endsWith("KOMP.TAB"));
    EXPECT_TRUE(f.menufilelab->text().endsWith("KOMPMENU.DBF"));
    EXPECT_TRUE(f.DBFileLab->text().endsWith("KOMP.DBF"));
    EXPECT_EQ(f.FinishLab->text(), QString::fromUtf8("Kanvaro tabel til menufil konvertering er f\u00e6rdig!"));
    EXPECT_EQ(f.DBLab->text(), "som derefter er tilkoblet databasen.:");
    // Without an active window Qt reports no focus widget at all, as can happen on a headless
    // platform. The check therefore fails only if some other widget has the focus.
    EXPECT_TRUE(f.CancelBtn->hasFocus() || !QApplication::focusWidget());
    // Matches the two records of the data table, the last thing the run works through.
    EXPECT_EQ(f.Gauge->maximum(), 2);
    EXPECT_EQ(menuTree(dir.file("KOMPMENU.DBF")), standardTree());
    // Codes come back in record order: the record with key AB gets 0102, the one with key B gets
    // 02.
    EXPECT_EQ(physicalValues(data, "MENULINK"), QStringList({"0102", "02"}));
    const QImage shot = f.grab().toImage();
    testsupport::keepRender(shot, "rubrix_result_page");

    // Next on the result page: the tables close, page 2 with the same names, Back hidden
    f.Nextbtn->click();
    EXPECT_EQ(f.Page, 2);
    EXPECT_EQ(currentPanel(f), "Panel2");
    EXPECT_FALSE(f.Converter.TabTable.Active());
    EXPECT_FALSE(f.Converter.MenuTable.Active());
    EXPECT_FALSE(f.Converter.Table.Active());
    EXPECT_EQ(f.TabFileEdit->text(), tab);
    EXPECT_TRUE(f.BackBtn->isHidden());
    EXPECT_EQ(f.Nextbtn->text(), QString::fromUtf8("&N\u00e6ste >"));
    EXPECT_EQ(f.CancelBtn->text(), "&Afbryd");
}

TEST_F(Wizard, WithoutADataTableTheResultSaysTheMenuIsNotLinked)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    TMainForm f({tab});
    f.show();
    ScriptedAnswers answers;
    f.Nextbtn->click();
    EXPECT_EQ(f.Page, 4);
    EXPECT_TRUE(answers.asked().isEmpty());
    EXPECT_EQ(f.FinishLab->text(), QString::fromUtf8("Kanvaro tabel til menufil konvertering er f\u00e6rdig!"));
    EXPECT_FALSE(f.TabLab->isHidden());
    EXPECT_FALSE(f.MenuLab->isHidden());
    // the data-table line names the table that was looked for and says it is missing
    EXPECT_FALSE(f.DBLab->isHidden());
    EXPECT_EQ(f.DBLab->text(), "Menuen er ikke tilkoblet, databasen findes ikke.:");
    EXPECT_TRUE(f.DBFileLab->text().endsWith("KOMP.DBF")) << f.DBFileLab->text().toStdString();
    // Looking for the data table must not create it or an index beside it.
    EXPECT_FALSE(QFile::exists(dir.file("KOMP.IDB")));
    EXPECT_FALSE(QFile::exists(dir.file("KOMP.DBF")));
    testsupport::keepRender(f, "rubrix_result_without_data_table");
    // A QLabel cuts off text that is wider than itself without any sign. These two captions are
    // set by the outcome of the run, so their width is measured after it.
    for (QLabel *l : {f.DBLab, f.FinishLab})
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->objectName().toStdString();
}

TEST_F(Wizard, DataTableWithoutTheKeyFieldStopsOnTheFilePageBeforeAnyFileIsTouched)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    const QString data = makeDataTable(dir, "KOMP.DBF", "OTHERKEY", {{"AB", "motor"}});
    // Plain text, not a real table, so any attempt to replace it would show in the bytes. Its mere
    // presence would normally lead to a question about replacing the menu, which must not come
    // before the key field check.
    dir.write("KOMPMENU.DBF", "an older menu");
    // Sorted by name so that the list can be compared directly with the one taken after the click.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QMap<QString, QByteArray> contents;
    for (const QString &name : before)
        contents[name] = testsupport::readAll(dir.file(name));
    TMainForm f({tab});
    f.show();
    // hasFocus() is true only in the active window, and a headless run does not activate one by
    // itself. The focus check further down depends on this.
    QApplication::setActiveWindow(&f);
    ScriptedAnswers answers;
    f.Nextbtn->click();
    // one message, in Rubrix's words; no question about the older menu came first
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, "Fejl");
    EXPECT_EQ(answers.last().text, "Databasen&&" + data +
                                       "&&har intet felt ved navn KOMPONENT, s\u00e5 menuen kan ikke tilkobles "
                                       "den.&&Databasen er ikke \u00e6ndret.");
    EXPECT_EQ(f.Page, 2);
    EXPECT_EQ(currentPanel(f), "Panel2");
    EXPECT_FALSE(f.Nextbtn->isHidden());
    EXPECT_TRUE(f.TabFileEdit->hasFocus());
    EXPECT_FALSE(f.Converter.TabTable.Active());
    // Comparing the names catches files that were added or removed; the loop after it catches
    // files whose content changed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), before);
    for (const QString &name : before)
        EXPECT_EQ(testsupport::readAll(dir.file(name)), contents[name]) << name.toStdString();
}

// Afbryd while the data table is linked, a new MENULINK being built or an existing one filled:
// the table stays as it was, and the result page says so.
TEST_F(Wizard, CancelDuringTheLinkLeavesTheTableAsItWasAndSaysSo)
{
    // The first pass has no MENULINK field, so the link must build one; the second has the field
    // with "old" in it, so the link asks and then fills it.
    for (const bool withMenuLink : {false, true}) {
        SCOPED_TRACE(withMenuLink);
        // A folder for this pass alone, so that the menu and tables left by the first pass cannot
        // raise questions in the second.
        TempDir d;
        const QString tab = makeTab(d, "KOMP.TAB", standardTab());
        QList<DataRow> rows;
        // Odd records get key AB, even ones C, and every ninth is marked deleted. With 600 records
        // the link is still running when the gauge passes 200, which is where the cancel is aimed.
        for (int i = 0; i < 600; ++i)
            rows << DataRow{i % 2 ? "AB" : "C", QStringLiteral("record %1").arg(i), i % 9 == 0,
                            withMenuLink ? "old" : QString()};
        const QString data = makeDataTable(d, "KOMP.DBF", "KOMPONENT", rows, withMenuLink);
        const QByteArray before = testsupport::readAll(data);
        const QStringList linksBefore = withMenuLink ? physicalValues(data, "MENULINK") : QStringList();
        TMainForm f({tab});
        f.show();
        ScriptedAnswers answers;
        answers.answer(1); // an existing MENULINK: fill it
        // the user presses Afbryd once the link has worked on a few hundred records
        const QString linking = withMenuLink ? QString::fromUtf8("Tilf\u00f8jer menulink koder til :")
                                             : QString::fromUtf8("Tilf\u00f8jer Menulink felt til database filen.:");
        bool clicked = false;
        // A std::function because the lambda has to name itself to post itself again. Each time
        // the conversion lets events run it looks at the progress once, then either clicks, or
        // queues another look while page 3 is up. Leaving page 3 ends the chain, so a missed
        // cancel shows as clicked being false instead of an endless loop.
        std::function<void()> watch = [&] {
            if (f.CmdLab->text() == linking && f.Gauge->value() >= 200) {
                QTest::mouseClick(f.CancelBtn, Qt::LeftButton);
                clicked = true;
            } else if (f.Page == 3) {
                wex::gui::postCall(&f, watch);
            }
        };
        // Posted, not called: on page 2 the function would find no progress and would not queue
        // itself again. No events may be processed between this line and the click on Next.
        wex::gui::postCall(&f, watch);
        f.Nextbtn->click();
        EXPECT_TRUE(clicked);
        EXPECT_EQ(answers.asked().size(), withMenuLink ? 1 : 0);
        // While a run is going, Cancel stops the run and not the program.
        EXPECT_FALSE(f.Terminated());
        EXPECT_EQ(f.Page, 4);
        EXPECT_EQ(f.FinishLab->text(), "Kanvaro tabel til menufil konvertering er afbrudt!");
        // The menu was finished before the link began, so its lines stay on the result page. A
        // cancel during the conversion itself hides them.
        EXPECT_FALSE(f.TabLab->isHidden());
        EXPECT_FALSE(f.MenuLab->isHidden());
        EXPECT_FALSE(f.DBLab->isHidden());
        EXPECT_EQ(f.DBLab->text(), QString::fromUtf8("Tilkoblingen af databasen er afbrudt, den er som f\u00f8r.:"));
        EXPECT_TRUE(f.DBFileLab->text().endsWith("KOMP.DBF"));
        if (!withMenuLink)
            testsupport::keepRender(f, "rubrix_result_link_cancelled");
        // The flag lives outside the form. Left set, it would stop the next run at once.
        EXPECT_FALSE(CancelRequested);
        EXPECT_FALSE(QFile::exists(d.file("KOMP.IDB")));
        // The result page keeps tables open, so this one is closed before its file is read from
        // disk.
        f.Converter.Table.Close();
        // With an existing field its values must be the old ones; without one the file must be the
        // same byte for byte, with no trace of the new field.
        if (withMenuLink)
            EXPECT_EQ(physicalValues(data, "MENULINK"), linksBefore);
        else
            EXPECT_EQ(testsupport::readAll(data), before);
        EXPECT_TRUE(QDir(d.path()).entryList({"TMPDB*"}).isEmpty());

        // the next run is not cancelled and finishes
        f.Nextbtn->click();
        ASSERT_EQ(f.Page, 2);
        // The cancelled link left a complete menu file behind, so the second run asks about that
        // first and about MENULINK after it. The answers are queued in the same order.
        answers.answer(1); // replace the menu
        if (withMenuLink)
            answers.answer(1); // MENULINK exists: fill it
        f.Nextbtn->click();
        EXPECT_EQ(f.Page, 4);
        EXPECT_EQ(f.FinishLab->text(), QString::fromUtf8("Kanvaro tabel til menufil konvertering er f\u00e6rdig!"));
        EXPECT_EQ(f.DBLab->text(), "som derefter er tilkoblet databasen.:");
        f.Converter.Table.Close();
        int live = 0;
        // Counts records that are not deleted and have key AB. Of the 300 odd numbers below 600,
        // 33 are multiples of 9 and so deleted, which leaves 267. The exact match means that no
        // deleted or C record may show 0102.
        for (const DataRow &r : rows)
            live += r.deleted || r.key != "AB" ? 0 : 1;
        EXPECT_EQ(physicalValues(data, "MENULINK").count("0102"), live);
        f.close();
    }
}

TEST_F(Wizard, AfterAnUnexpectedErrorOnTheProgressPageAfbrydEndsTheProgram)
{
    // a MENULINK field that cannot hold a code: the engine's error reaches the program's report
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    {
        // Built by hand to choose the type of MENULINK. The inner block ends the table object
        // before the form opens the same file.
        bde::TTable t;
        t.SetTableType(bde::ttDBase);
        t.SetTableName(dir.file("KOMP.DBF"));
        t.FieldDefs().Add("KOMPONENT", db::ftString, 10);
        t.FieldDefs().Add("MENULINK", db::ftBoolean);
        t.CreateTable();
        t.Open();
        t.Append();
        t.FieldByName("KOMPONENT")->SetAsString("AB");
        t.Post();
        t.Close();
    }
    TMainForm f({tab});
    f.show();
    ScriptedAnswers answers;
    answers.answer(1); // fill the existing MENULINK
    f.Nextbtn->click();
    // The first is the question about filling MENULINK, the second the error report, whose kind is
    // "box".
    ASSERT_EQ(answers.asked().size(), 2);
    EXPECT_EQ(answers.last().kind, "box");
    // The error broke off the run before the result page could be set up, so the form stays on
    // page 3 with Cancel as the way out.
    EXPECT_EQ(f.Page, 3);
    EXPECT_TRUE(f.Nextbtn->isHidden());
    EXPECT_FALSE(f.Terminated());
    // No run is active any more, so the same button that otherwise stops a run now ends the
    // program.
    QTest::mouseClick(f.CancelBtn, Qt::LeftButton);
    EXPECT_TRUE(f.Terminated());
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.Converter.Table.Active());
}

TEST_F(Wizard, CancelOnTheProgressPageShowsTheResultWithoutFileLines)
{
    QList<TabRow> rows = standardTab();
    // Adds 40 groups of three items, 120 menu entries, so that the conversion is long enough to be
    // caught in the middle.
    for (int i = 0; i < 40; ++i)
        rows << TabRow{"C", {"A;a", "B;b", "C;c"}};
    const QString tab = makeTab(dir, "KOMP.TAB", rows);
    // With a data table present, a hidden DBLab can only come from the cancel; a missing table
    // would show the line with its own text.
    makeDataTable(dir, "KOMP.DBF", "KOMPONENT", {{"AB", "motor"}});
    TMainForm f({tab});
    f.show();
    ScriptedAnswers answers;
    // the click waits in the queue until the conversion lets events run
    QString commandShown;
    // Posted ahead of the click so that it runs first and sees page 3 while the conversion is
    // still working.
    wex::gui::postCall(&f, [&] {
        commandShown = f.CmdLab->text();
        testsupport::keepRender(f, "rubrix_page3");
    });
    wex::gui::postClick(f.CancelBtn);
    f.Nextbtn->click();
    EXPECT_FALSE(f.Terminated());
    EXPECT_EQ(commandShown, "Konverterer tablefil til:");
    EXPECT_EQ(f.Page, 4);
    EXPECT_TRUE(f.TabLab->isHidden());
    EXPECT_TRUE(f.MenuLab->isHidden());
    EXPECT_TRUE(f.DBLab->isHidden());
    EXPECT_EQ(f.FinishLab->text(), "Kanvaro tabel til menufil konvertering er afbrudt!");
    EXPECT_FALSE(CancelRequested);
    EXPECT_TRUE(f.Converter.MenuTable.Active()); // the cancelled menu stays open until page 4 is left
    EXPECT_FALSE(QFile::exists(dir.file("KOMP.IDB")));
    f.Nextbtn->click(); // "&Start": back to page 2
    EXPECT_EQ(f.Page, 2);
    EXPECT_FALSE(f.Converter.MenuTable.Active());
    // The standard table gives 6 entries and the extra rows 120. Fewer than 126 in the file shows
    // that the conversion stopped part way.
    EXPECT_LT(physicalValues(dir.file("KOMPMENU.DBF"), "MENUINDEX").size(), 6 + 120);
}

TEST_F(Wizard, ClosingTheWindowDuringTheConversionStopsItFirst)
{
    QList<TabRow> rows = standardTab();
    for (int i = 0; i < 40; ++i)
        rows << TabRow{"C", {"A;a", "B;b", "C;c"}};
    const QString tab = makeTab(dir, "KOMP.TAB", rows);
    TMainForm f({tab});
    f.show();
    ScriptedAnswers answers;
    bool stillShownWhenAsked = false;
    // Closing from inside the running loop must be put off: the tables are in use further up the
    // call stack. The window is therefore still visible right after close() and goes away only
    // when the conversion has unwound.
    wex::gui::postCall(&f, [&] {
        f.close();
        stillShownWhenAsked = f.isVisible();
    });
    f.Nextbtn->click();
    EXPECT_TRUE(stillShownWhenAsked); // the running loop is asked to stop first
    EXPECT_TRUE(f.Terminated());
    EXPECT_FALSE(f.isVisible());
    // Unlike a plain cancel, which keeps the menu table open on the result page, closing the
    // window also closes the table.
    EXPECT_FALSE(f.Converter.MenuTable.Active());
    EXPECT_LT(physicalValues(dir.file("KOMPMENU.DBF"), "MENUINDEX").size(), 6 + 120);
}

TEST_F(Wizard, FailedChecksStayOnTheFilePageWithTheFocusOnTheFileAtFault)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    TMainForm f({dir.file("NONE.TAB")});
    f.show();
    QApplication::setActiveWindow(&f);
    {
        // A new object in each block, so that asked() counts only the messages of that one click.
        ScriptedAnswers answers;
        f.Nextbtn->click();
        EXPECT_EQ(f.Page, 2);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, "Kan ikke finde filen&&" + dir.file("NONE.TAB"));
        EXPECT_TRUE(f.TabFileEdit->hasFocus());
        EXPECT_FALSE(f.Converter.TabTable.Active());
    }
    {
        // A table file that exists gets the run past the first check, so that the wrong menu
        // extension is what stops it.
        f.TabFileEdit->setText(tab);
        f.MenuFileEdit->setText(dir.file("MENU.TXT"));
        ScriptedAnswers answers;
        f.Nextbtn->click();
        EXPECT_EQ(f.Page, 2);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, "Forkert fil extension, Menu filer skal have extensionen \".DBF\"");
        EXPECT_TRUE(f.MenuFileEdit->hasFocus());
        EXPECT_FALSE(f.Converter.TabTable.Active());
    }
}

TEST_F(Wizard, FileDialogsRefuseOtherExtensionsAndAskAgain)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    TMainForm f;
    f.Nextbtn->click();
    QList<wex::gui::FileDialogRequest> requests;
    // The wrong extension comes first: it is refused with one message and the dialog opens again,
    // which takes the second reply. Hence two requests and one message.
    QStringList replies = {dir.file("KOMP.DBF"), tab};
    wex::gui::setFileDialogScript([&](const wex::gui::FileDialogRequest &r) {
        requests << r;
        // An empty name stands for a cancelled dialog. It is also the reply once the list is used
        // up, so an unexpected extra request ends instead of taking from an empty list.
        return wex::gui::FileDialogAnswer{replies.isEmpty() ? QString() : replies.takeFirst()};
    });
    {
        ScriptedAnswers answers;
        f.BrowseFromBtn->click();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_FALSE(requests[0].save);
        EXPECT_EQ(requests[0].title, "Konverter tabel filen");
        EXPECT_EQ(requests[0].filter, "Tabel filer (*.TAB *.tab)");
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, "Forkert fil extension, tabel filer skal have extensionen \".TAB\"");
        EXPECT_EQ(f.TabFileEdit->text(), tab);
        // Picking a table in the dialog proposes a menu name beside it, which typing the name into
        // the edit does not.
        EXPECT_EQ(f.MenuFileEdit->text(), dir.file("KOMPMENU.DBF"));
        EXPECT_TRUE(f.Nextbtn->isEnabled());
    }
    requests.clear();
    // MENU.TXT is refused like the wrong table file, but a name with no extension is accepted and
    // gets .DBF added.
    replies = {dir.file("MENU.TXT"), dir.file("MIN MENU")};
    {
        ScriptedAnswers answers;
        f.BrowseToBtn->click();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_TRUE(requests[0].save);
        EXPECT_EQ(requests[0].title, "Opret Menufilen");
        EXPECT_EQ(requests[0].initialDir, dir.path() + "/");
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, "Forkert fil extension, Menu filer skal have extensionen \".DBF\"");
        EXPECT_EQ(f.MenuFileEdit->text(), dir.file("MIN MENU.DBF"));
        // The chosen name must reach the converter's table as well as the edit.
        EXPECT_EQ(f.Converter.MenuTable.TableName(), dir.file("MIN MENU.DBF"));
    }
    // cancelling the dialog changes nothing
    requests.clear();
    replies.clear();
    f.BrowseFromBtn->click();
    // One request and no retry: an empty name counts as cancel, not as a wrong extension.
    EXPECT_EQ(requests.size(), 1);
    EXPECT_EQ(f.TabFileEdit->text(), tab);
}

TEST_F(Wizard, EscapeOnAPageEndsTheProgramAndTheFormRendersWithoutClipping)
{
    TMainForm f;
    f.show();
    for (int page = 1; page <= 2; ++page) {
        const QImage shot = f.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        testsupport::keepRender(shot, QStringLiteral("rubrix_page%1").arg(page));
        for (QLabel *l : f.findChildren<QLabel *>()) {
            // Labels that wrap or whose width policy is Ignored may rightly be narrower than their
            // text, and labels on other pages are not on show, so only the rest are measured.
            if (!l->isVisible() || l->text().isEmpty() || l->wordWrap() ||
                l->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue;
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->objectName().toStdString();
        }
        // Moves on to page 2 for the second round. After that the form is left there for the
        // Escape key.
        if (page == 1)
            f.Nextbtn->click();
    }
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.Terminated());
    EXPECT_FALSE(f.isVisible());
}

// Every caption follows the language, the form's own fixed ones too, and so do Qt's own dialogs
// and buttons (Danish by default, as in wexdb).
TEST_F(Wizard, EveryCaptionAndQtsOwnButtonsSpeakTheChosenLanguage)
{
    struct Case {
        QString code, title, finished, pressStart, remark, cancel;
    };
    const Case cases[] = {
        {"en", "Kanvaro table to menu file wizard", "The Kanvaro table to menu file conversion is finished!",
         "Press Start to start a new conversion",
         "Note: the menu file cannot have the name of the database it is to be linked to.", "Cancel"},
        {"dk", "Kanvaro tabel til menufil guide", QString::fromUtf8("Kanvaro tabel til menufil konvertering er f\u00e6rdig!"),
         QString::fromUtf8("Tryk p\u00e5 Start for at starte en ny konvertering"),
         QString::fromUtf8("Bem\u00e6rk: Menufile kan ikke hedde det samme som den database den skal tilkobles."),
         "Annuller"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // Overwrites the file from the round before. The language is loaded before the form is
        // made, so that the form is built with the new captions.
        dir.write("Language.ini", "[Language]\nLangCode=" + c.code.toUtf8() + "\n");
        ASSERT_TRUE(LoadRubrixLanguage(dir.path()));
        TMainForm f;
        EXPECT_EQ(f.windowTitle(), c.title);
        EXPECT_EQ(f.FinishLab->text(), c.finished);
        EXPECT_EQ(f.Label5->text(), c.pressStart);
        EXPECT_EQ(f.MenuFileRemarkLab->text(), c.remark);
        // A button whose text comes from Qt and not from the wizard: in Danish it reads Annuller,
        // while the wizard's own button says Afbryd. The & is removed because the shortcut mark is
        // not part of what is compared.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), c.cancel);
        f.show();
        // Renders the panels directly, without walking the wizard to pages 2 and 4.
        testsupport::keepRender(*f.Panel2, "rubrix_files_" + c.code);
        testsupport::keepRender(*f.Panel4, "rubrix_result_" + c.code);
    }
    // The language outlives the form, so Danish is put back for tests that run later without this
    // fixture.
    useDanishTexts();
}

// A key field named like one of the menu's own fields stops on the file page with a message that
// says why, and makes no menu file.
TEST_F(Wizard, AKeyFieldNamedLikeAMenuFieldIsReportedOnTheFilePage)
{
    // The first row, marked with >, names the key field. MENUTEXT is also a field of the menu
    // file, and one table cannot hold two fields of the same name.
    const QString tab = makeTab(dir, "KOMP.TAB", {{">MENUTEXT", {"$$$"}}, {"A", {"B;x"}}});
    TMainForm f({tab});
    f.show();
    ScriptedAnswers answers;
    f.Nextbtn->click();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, "Fejl");
    EXPECT_EQ(answers.last().text,
              QString::fromUtf8("N\u00f8glefeltet \"MENUTEXT\" i tabel filen hedder som et af menufilens egne "
                                "felter&&(MENUINDEX, MENUTEXT og MENULINK), s\u00e5 menufilen kan ikke oprettes."));
    EXPECT_EQ(f.Page, 2);
    EXPECT_FALSE(f.Nextbtn->isHidden());
    // The clash has to be found before the menu file is created, or a useless file would be left
    // behind.
    EXPECT_FALSE(QFile::exists(dir.file("KOMPMENU.DBF")));
}
