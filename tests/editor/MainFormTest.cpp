// The main window driven headless: creation and settings, program modes, the command line,
// opening databases and tables, Help, and closing.
#include "MainFixtures.h"
#include "support/TestSupport.h"

#include "core/db/wexQuery.h"
#include "editor/About.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/KeyState.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenMetrics.h"
#include "views/DBRecordEdit.h"
#include "views/LinkCells.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <QKeyEvent>
#include "platform/rtl/SysUtils.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <QHeaderView>
#include <QLayout>
#include <QStatusTipEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace maintest;
using wex::gui::ScriptedAnswers;

// ---------------------------------------------------------------- creation and settings

TEST_F(MainWindowTest, StartsWithoutSettingsFilesAsTheReadOnlyViewer)
{
    // Only the program name is passed and FormActivate is not called, so no command line is
    // handled. SetUp made an empty prog folder, and the values checked below are therefore what
    // the window falls back to without an INI file.
    makeForm();
    EXPECT_EQ(form->fProgtype, ptNone);
    EXPECT_TRUE(form->ReadOnly);
    EXPECT_TRUE(form->UseQuotedTableNames);
    // programIni() takes its name from the running executable, so the window must build its
    // settings path from the application's file name and not from a fixed one.
    EXPECT_EQ(form->DBIniFileName, programIni());
    EXPECT_EQ(form->findChild<QLabel *>(u"HintPanel"_qs)->text(), programIni());
    EXPECT_EQ(form->windowTitle(), form->ApplicationTitle());
    EXPECT_EQ(ManualFileName, ProgramDir + u"DBMAN_"_qs + GetLanguageCode() + u".PDF"_qs);
    // the viewer hides what changes data
    EXPECT_FALSE(form->FileNew->isVisible());
    EXPECT_FALSE(form->FilePack->isVisible());
    EXPECT_FALSE(form->EditCut->isVisible());
    EXPECT_TRUE(form->FileOpen->isVisible());
    // no table: the table commands are off, the captions come from the texts
    EXPECT_FALSE(form->FileClose->isEnabled());
    EXPECT_FALSE(form->Edit->menuAction()->isVisible());
    EXPECT_EQ(form->Fil->title(), LangText(148));
    EXPECT_EQ(form->FileExit->text(), LangText(269));
    EXPECT_EQ(form->findChild<QLabel *>(u"RecOfLabel"_qs)->text(), u"of 0"_qs);
    // The form is never shown here, so isVisible would be false whatever the grid's state.
    // isVisibleTo asks whether the grid would appear if the form did.
    EXPECT_FALSE(form->DBGrid->isVisibleTo(form.get()));
}

// Runs in two parts: first the program type alone decides the mode, then DIRIVU.INI in the program
// folder supplies link, icon and read-only settings to the full editor.
TEST_F(MainWindowTest, ProgramTypeAndDirivuSettings)
{
    // Letter case does not matter, as "kvrdb" and "ostrel" are both recognised. The spelling with
    // quotes and a trailing blank is not trimmed into a match and gives ptNone, as an unknown word
    // does.
    struct Case {
        QString type;
        TProgType mode;
    } cases[] = {{u"kvrdb"_qs, ptKVRDB}, {u"\"KVRDB \""_qs, ptNone}, {u"ostrel"_qs, ptOstrel}, {u"other"_qs, ptNone}};
    for (const Case &c : cases) {
        setProgramType(c.type);
        makeForm();
        EXPECT_EQ(form->fProgtype, c.mode) << c.type.toStdString();
        // Only ptKVRDB may write, so ptOstrel and ptNone are both read-only. They differ in the
        // menus: ptNone keeps FileOpen and Menu1, ptOstrel hides them, and the index command needs
        // ptKVRDB.
        EXPECT_EQ(form->ReadOnly, c.mode != ptKVRDB) << c.type.toStdString();
        EXPECT_EQ(form->FileOpen->isVisible(), c.mode != ptOstrel);
        EXPECT_EQ(form->Menu1->menuAction()->isVisible(), c.mode != ptOstrel);
        EXPECT_EQ(form->FileUpdateIndex->isVisible(), c.mode == ptKVRDB) << c.type.toStdString();
        // makeForm builds the new window before its assignment destroys the old one. Without this
        // reset two windows would overlap, and the closing of the old one would unload the texts
        // the new one uses.
        form.reset();
    }
    setProgramType();
    const QString kvr = dir.file(u"prog/DIRIVU.INI"_qs);
    // %SYSDIR% is replaced by the program folder, which already ends in a slash. That is why
    // "symbols" follows without a separator and the result is ProgramDir + "symbols".
    writeIni(kvr, u"Libraries"_qs, u"DatabasePath"_qs, u"%SYSDIR%symbols"_qs);
    // The two link entries differ in the case of their keys, and the second has an empty value.
    // Only entries with a value reach LinkEnvList, so its count is 1.
    writeIni(kvr, u"Database"_qs, u"LINKENV1"_qs, u"CAT=/srv/cat"_qs);
    writeIni(kvr, u"Database"_qs, u"LinkEnv2"_qs, QString());
    writeIni(kvr, u"DisplaySetup"_qs, u"UseLargeIcons"_qs, u"No"_qs);
    writeIni(programIni(), u"System"_qs, u"Manual"_qs, u"guide.pdf"_qs);
    writeIni(programIni(), u"System"_qs, u"WeXHomePage"_qs, u"https://example.org/wex"_qs);
    makeForm();
    EXPECT_FALSE(form->ReadOnly) << "an existing DIRIVU.INI without DBReadOnly";
    EXPECT_EQ(LinkDefaultDir, ProgramDir + u"symbols"_qs);
    ASSERT_TRUE(LinkEnvList);
    EXPECT_EQ(LinkEnvList->Count(), 1);
    EXPECT_EQ(LinkEnvList->Strings(0), u"CAT=/srv/cat"_qs);
    EXPECT_FALSE(Gui->UseLargeIcons);
    EXPECT_EQ(ManualFileName, ProgramDir + u"guide.pdf"_qs);
    EXPECT_EQ(form->HelpWeb->text(), u"https://example.org/wex"_qs);
    form.reset();
    // The program type is still KVRDB, so the read-only state of the next window comes from this
    // setting alone.
    writeIni(kvr, u"SystemData"_qs, u"DBReadOnly"_qs, u"yes"_qs);
    makeForm();
    EXPECT_TRUE(form->ReadOnly);
}

// Follows the filter settings through a whole cycle: read from the INI at creation, changed in the
// window's members, and written back at close without losing the other sections.
TEST_F(MainWindowTest, FilterSettingsAreWrittenBackAtCloseAsUnicode)
{
    setProgramType();
    writeIni(programIni(), u"Filter"_qs, u"Field"_qs, u"NAME"_qs);
    writeIni(programIni(), u"Filter"_qs, u"Function"_qs, u"3"_qs);
    makeForm();
    EXPECT_EQ(form->LastFilterField, u"NAME"_qs);
    EXPECT_EQ(form->LastFilterFunction, 3);
    // Only the member is changed, nothing is saved yet. The value holds a letter outside ASCII, so
    // reading it back also checks the encoding of the written file.
    form->LastFilterValue1 = u"Æble"_qs;
    form->close();
    form.reset();
    // FF FE is the byte order mark of little-endian UTF-16, so the check is on the raw bytes
    // rather than through IniFile.
    EXPECT_TRUE(testsupport::readAll(programIni()).startsWith("\xFF\xFE"));
    rtl::IniFile ini(programIni());
    EXPECT_EQ(ini.ReadString(u"Filter"_qs, u"Value1"_qs, QString()), u"Æble"_qs);
    // The key was there before the window opened. Finding it shows that the write-back keeps
    // settings it does not own.
    EXPECT_EQ(ini.ReadString(u"System"_qs, u"ProgramType"_qs, QString()), u"KVRDB"_qs);
}

TEST_F(MainWindowTest, EmptyAndDeleteShowOnlyForTheFullEditorWithShift)
{
    // Both conditions are needed: the full editor without Shift hides the two commands, and so
    // does another program type with Shift held.
    for (const auto &[type, shift, shown] : {std::tuple{u"KVRDB"_qs, true, true}, std::tuple{u"KVRDB"_qs, false, false},
                                              std::tuple{u"none"_qs, true, false}}) {
        setProgramType(type);
        makeForm();
        // FilClick reads the key state while it runs, so the override has to be in place before
        // the call. It is cleared right after, or the next round and later tests would still see
        // this key state.
        wex::gui::setKeyStateOverride(shift ? Qt::ShiftModifier : Qt::NoModifier);
        form->FilClick();
        wex::gui::setKeyStateOverride(std::nullopt);
        EXPECT_EQ(form->FileEmpty->isVisible(), shown) << type.toStdString() << shift;
        EXPECT_EQ(form->FileDelete->isVisible(), shown);
        form.reset();
    }
}

TEST_F(MainWindowTest, GeometryIsRestoredWithinTheScreens)
{
    writeIni(DialogIniFile, u"MainForm"_qs, u"State"_qs, u"0"_qs);
    writeIni(DialogIniFile, u"MainForm"_qs, u"Left"_qs, u"40000"_qs);
    writeIni(DialogIniFile, u"MainForm"_qs, u"Top"_qs, u"-30000"_qs);
    writeIni(DialogIniFile, u"MainForm"_qs, u"Width"_qs, u"640"_qs);
    writeIni(DialogIniFile, u"MainForm"_qs, u"Height"_qs, u"480"_qs);
    makeForm();
    const QRect desk = wex::gui::desktopRect();
    // Left 40000 and Top -30000 lie far off an ordinary desktop, so the stored position must be
    // corrected on reading. Only an overlap is asked for, and the stored size is not checked,
    // because makeForm resizes the window to 900 by 600.
    EXPECT_TRUE(desk.intersects(QRect(form->pos(), form->size())));
    // Moves the window to a point that surely differs from the stored one, so that the value read
    // back below can only come from the write at destruction.
    form->move(desk.topLeft() + QPoint(20, 30));
    form.reset(); // writes the geometry
    rtl::IniFile ini(DialogIniFile);
    EXPECT_EQ(ini.ReadInteger(u"MainForm"_qs, u"Left"_qs, -1), desk.left() + 20);
}

TEST_F(MainWindowTest, StatusBarFollowsTheScreenDensity)
{
    makeForm();
    const double f = wex::gui::GetDPIFactor();
    // nearbyint rounds halves to the even number in the default rounding mode. At a factor of 1.25
    // the height 32.5 becomes 32 and the panel width 312.5 becomes 312, so the window must round
    // in the same way.
    EXPECT_EQ(form->StatusBar1->height(), int(std::nearbyint(26 * f)));
    EXPECT_EQ(form->StatusBar1->PanelWidth(0), int(std::nearbyint(250 * f)));
    form->show();
    // 200 pixels is less than the 250 that panel 0 alone takes at a factor of 1, so the layout has
    // to shrink the record panel to keep it within the bar.
    form->resize(200, 300);
    form->LayoutStatusBar();
    EXPECT_LE(form->RecordNoPanel->width(), form->StatusBar1->width());
}

// The record box and the count beside it hold seven digits whole (a table of a million records).
TEST_F(MainWindowTest, RecordBoxAndCountHoldSevenDigits)
{
    setProgramType();
    startWith({makeParts()});
    form->show();
    // The table has three records. The long number is written straight into the two widgets, which
    // makes this a test of the layout and spares creating a million records.
    form->RecNoEdit->setText(u"1234567"_qs);
    form->RecOfLabel->setText(rtl::Format(LangText(172), 1234567));
    form->LayoutStatusBar();
    // Activating the layout and running the events applies the new sizes at once. Without that the
    // widths measured below could still be those for the short texts.
    form->RecordNoPanel->layout()->activate();
    QApplication::processEvents();
    const QFontMetrics fm(form->RecNoEdit->font());
    EXPECT_GE(form->RecNoEdit->width(), fm.horizontalAdvance(u"1234567"_qs) + 6);
    EXPECT_GE(form->RecOfLabel->width(), form->RecOfLabel->sizeHint().width());
    const QRect panel = form->RecordNoPanel->rect();
    // Both widgets' rectangles are mapped to the panel's own coordinates before the comparison, so
    // it holds even if a widget sits deeper than directly in the panel.
    for (QWidget *w : {static_cast<QWidget *>(form->RecNoEdit), static_cast<QWidget *>(form->RecOfLabel)})
        EXPECT_TRUE(panel.contains(QRect(w->mapTo(form->RecordNoPanel, QPoint(0, 0)), w->size())))
            << w->objectName().toStdString();
    testsupport::keepRender(*form->StatusBar1, u"main-status-bar"_qs);
}

// A right-click on a column title opens the grid's pop-up menu, as one on a cell does.
TEST_F(MainWindowTest, RightClickOnAColumnTitleOpensTheGridsPopUp)
{
    setProgramType();
    startWith({makeParts()});
    form->show();
    QApplication::processEvents();
    QHeaderView *titles = form->DBGrid->horizontalHeader();
    ASSERT_TRUE(titles->isVisible());
    // The middle of the second title, away from the section borders, where a header reacts to
    // resizing instead.
    const QPoint title(titles->sectionViewportPosition(1) + titles->sectionSize(1) / 2, titles->height() / 2);
    ASSERT_FALSE(form->DBGridPopupMenu->isVisible());
    // The click goes to the header's viewport, because in a Qt scroll area the viewport is the
    // widget that receives the mouse events.
    QTest::mouseClick(titles->viewport(), Qt::RightButton, {}, title);
    EXPECT_TRUE(form->DBGridPopupMenu->isVisible());
    // Closes the pop-up so that it does not stay open and hold the mouse while the window is
    // destroyed.
    form->DBGridPopupMenu->hide();
}

// The hint of a menu item (its status tip, sent to the window as the mouse goes over the item)
// shows in the hint panel; the status bar's own message line, drawn from its left edge over the
// record number, stays empty.
TEST_F(MainWindowTest, MenuHintsGoToTheHintPanelNotOverTheRecordNumber)
{
    setProgramType();
    startWith({makeParts()});
    form->show();
    const QString hint = form->FilePack->statusTip();
    // An empty tip would make the comparison with the hint panel hold without anything having been
    // shown.
    ASSERT_FALSE(hint.isEmpty());
    // what a menu does when the mouse goes over the item: the tip goes to the menu bar and on
    // up to the window
    EXPECT_TRUE(form->FilePack->showStatusText(form->menuBar()));
    EXPECT_EQ(form->HintPanel->text(), hint);
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
    EXPECT_GE(form->HintPanel->x(), form->StatusPanel->geometry().right());
    // An empty status tip is what Qt sends when the mouse leaves an item. The window must take it
    // as an order to clear the hint panel and not pass it on to the status bar.
    QStatusTipEvent away{QString()};
    QApplication::sendEvent(form->menuBar(), &away);
    EXPECT_TRUE(form->HintPanel->text().isEmpty());
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
}

// The state panel keeps the width of what it shows, however often the status bar is laid out.
TEST_F(MainWindowTest, TheStatePanelDoesNotGrowWithEachLayout)
{
    setProgramType();
    startWith({makeParts()});
    form->show();
    QApplication::processEvents();
    // The undelete button must take part in the layout, as the checks below measure the panel's
    // blank space from its right edge.
    ASSERT_TRUE(form->UndeleteBtn->isVisibleTo(form->StatusPanel));
    form->LayoutStatusBar();
    QApplication::processEvents();
    // The width after one settled layout is the reference. A layout that added its margins to the
    // current width would drift from it during the ten rounds that follow.
    const int first = form->StatusPanel->width();
    for (int i = 0; i < 10; ++i) {
        form->LayoutStatusBar();
        QApplication::processEvents();
    }
    EXPECT_EQ(form->StatusPanel->width(), first);
    // the undelete button ends the panel, with no blank space before the hints
    const QRect last = form->UndeleteBtn->geometry();
    // The edge is taken as x plus width because QRect::right() lies one pixel further left. Up to
    // 8 pixels may remain as margin.
    EXPECT_LE(form->StatusPanel->width() - (last.x() + last.width()), 8);
    // new buttons count at once: editing shows two others, browsing again the first two
    db::TDataSet *ds = form->BoundDataSet();
    // Edit and Cancel change the buttons twice without changing the record. The panel must end at
    // its first width and not keep that of the editing buttons.
    ds->Edit();
    ds->Cancel();
    QApplication::processEvents();
    EXPECT_EQ(form->StatusPanel->width(), first);
    EXPECT_LE(form->DBNavigator4->x(), form->StatusLabel->x() + form->StatusLabel->sizeHint().width() + 8);
}

// ---------------------------------------------------------------- command line and opening

TEST_F(MainWindowTest, DBaseFileOnTheCommandLineOpensItsTable)
{
    setProgramType();
    // The folder name holds a blank, so the test also shows that a path arriving as one argument
    // is not split at it.
    const QString parts = makeParts(u"PARTS.DBF"_qs, u"my data"_qs);
    startWith({parts});
    ASSERT_NE(form->DBTable, nullptr);
    EXPECT_TRUE(form->DBTable->Active());
    EXPECT_EQ(form->DBConnection->ConnectionType(), ctdBase);
    EXPECT_EQ(recordCount(), 3);
    EXPECT_TRUE(form->DBGrid->isVisibleTo(form.get()));
    EXPECT_EQ(form->cbTableNames->currentText().toUpper(), u"PARTS.DBF"_qs);
    EXPECT_TRUE(form->FileClose->isEnabled());
    EXPECT_TRUE(form->FileUpdateIndex->isEnabled());
    EXPECT_EQ(form->Tabletype, dbtDBase);
    EXPECT_TRUE(form->windowTitle().startsWith(form->ApplicationTitle() + u" - "_qs));
    // Opening the table made its folder the current one for the whole process. TearDown sets the
    // former folder again for the tests that follow.
    EXPECT_EQ(QDir::currentPath(), dir.file(u"my data"_qs));
    // makeParts gives a dBase table an index on CODE, and that index is what the sort list offers.
    EXPECT_TRUE(form->SortList.contains(u"CODE"_qs, Qt::CaseInsensitive));
    EXPECT_EQ(form->findChild<QLabel *>(u"RecOfLabel"_qs)->text(), u"of 3"_qs);
}

// The viewer opens dBase tables too, but only the full editor offers to rebuild their indexes.
TEST_F(MainWindowTest, UpdateIndexIsOfferedOnlyByTheFullEditor)
{
    const QString parts = makeParts();
    for (const QString &type : {u"KVRDB"_qs, u"viewer"_qs}) {
        setProgramType(type);
        startWith({parts});
        ASSERT_TRUE(form->DBTable && form->DBTable->Active()) << type.toStdString();
        // The menu's items are brought up to date when it is about to show. Emitting the signal
        // runs that step without opening a pop-up that would wait for the user.
        emit form->Fil->aboutToShow();
        const QList<QAction *> items = form->Fil->actions();
        ASSERT_TRUE(items.contains(form->FileUpdateIndex));
        EXPECT_EQ(form->FileUpdateIndex->isVisible(), type == u"KVRDB"_qs) << type.toStdString();
        form.reset();
    }
}

TEST_F(MainWindowTest, ReadOnlySwitchAndRelativePathFromTheSavedFolder)
{
    setProgramType();
    makeParts(u"PARTS.DBF"_qs, u"saved"_qs);
    // The current folder is set to the temporary folder itself, which holds no PARTS.DBF. The
    // relative name can therefore be found only through this saved folder.
    writeIni(programIni(), u"System"_qs, u"DatabaseDir"_qs, dir.file(u"saved"_qs));
    QDir::setCurrent(dir.path());
    startWith({u"-R"_qs, u"PARTS.DBF"_qs});
    ASSERT_NE(form->DBTable, nullptr);
    ASSERT_TRUE(form->DBTable->Active());
    EXPECT_FALSE(form->DBTable->Dataset()->CanModify());
    EXPECT_TRUE(form->windowTitle().endsWith(LangText(302)));
    EXPECT_FALSE(form->SearchReplace->isEnabled());
}

TEST_F(MainWindowTest, MissingDatabaseSaysWhyAndImportFileIsChecked)
{
    setProgramType();
    ScriptedAnswers answers;
    startWith({dir.file(u"data/none.mdb"_qs)});
    EXPECT_EQ(form->DBTable, nullptr);
    // At least one message is required and not exactly one, since the check that follows searches
    // the joined texts for the file name.
    ASSERT_GE(answers.asked().size(), 1);
    // a positional argument with '/' is a database, not an ignored switch
    EXPECT_TRUE(texts(answers).join(u'\n').contains(u"none.mdb"_qs)) << texts(answers).join(u'\n').toStdString();
    form.reset();

    const QString parts = makeParts();
    int imports = 0;
    // Counts the calls and checks what reaches the import: the open table, the full path of the
    // import file and the program's INI file. It captures local variables, so it must not be
    // called after the test; TearDown clears the entries.
    ImpExpEntries().ImportFromFile = [&](TwexTable *t, const QString &file, const QString &ini) {
        ++imports;
        EXPECT_EQ(QFileInfo(t->TableName()).fileName().toUpper(), u"PARTS.DBF"_qs);
        EXPECT_EQ(file, dir.file(u"data/in put.txt"_qs));
        EXPECT_EQ(ini, programIni());
        return 0;
    };
    ScriptedAnswers more;
    // The import file does not exist yet. The window must tell that and not call the import, and
    // /X must still close it. The relative name is resolved against the table's folder, as the
    // message checked below shows.
    startWith({parts, u"in put.txt"_qs, u"/X"_qs});
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(more.asked().size(), 1);
    // /X has closed the window, and a close unloads the texts. They are loaded again because the
    // expected message is built from LangText.
    edtest::loadEnglishTexts();
    EXPECT_EQ(more.last().text, rtl::Format(LangText(40), dir.file(u"data/in put.txt"_qs)));
    EXPECT_EQ(form->DBTable, nullptr) << "/X closes the window after the import step";
    form.reset();
    testsupport::TempDir unused;
    QFile f(dir.file(u"data/in put.txt"_qs));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The file now exists, though empty, so the import runs: the counter goes from 0 to 1. Without
    // /X the table stays open afterwards.
    startWith({parts, u"in put.txt"_qs});
    EXPECT_EQ(imports, 1);
    EXPECT_NE(form->DBTable, nullptr);
}

TEST_F(MainWindowTest, PartnerModeAndBatchImportEndWithoutQuestions)
{
    setProgramType(u"Ostrel"_qs);
    QStringList merged;
    ImpExpEntries().RunMergeImport = [&](const QString &a, const QString &b, const QString &c) { merged = {a, b, c}; };
    {
        ScriptedAnswers answers;
        // Two arguments are one too few for a merge, so a message is given and the callback is not
        // reached. It runs below, where the key is added.
        startWith({u"db.mdb;T"_qs, u"src.txt"_qs});
        EXPECT_TRUE(merged.isEmpty());
        ASSERT_EQ(answers.asked().size(), 1);
        edtest::loadEnglishTexts();
        EXPECT_EQ(answers.last().text, LangText(413));
    }
    // The switch stands between the arguments but is not counted as one: the merge receives the
    // database, the source and the key in their order.
    startWith({u"db.mdb;T"_qs, u"/T"_qs, u"src.txt"_qs, u"KEY"_qs});
    EXPECT_EQ(merged, (QStringList{u"db.mdb;T"_qs, u"src.txt"_qs, u"KEY"_qs}));
    form.reset();

    setProgramType();
    QStringList zipped;
    ImpExpEntries().AutoImportZipDir = [&](const QString &a, const QString &b) { zipped = {a, b}; };
    {
        ScriptedAnswers answers;
        // /A needs a database and a folder. With the folder left out, the message repeats the
        // command line, with a blank after the database's name.
        startWith({u"/A"_qs, u"db.mdb"_qs});
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_TRUE(answers.last().text.contains(u"/A db.mdb "_qs)) << answers.last().text.toStdString();
        EXPECT_TRUE(zipped.isEmpty());
    }
    // The switch works in lower case as well. With both arguments present they are handed on
    // unchanged.
    startWith({u"/a"_qs, u"db.mdb"_qs, u"zips"_qs});
    EXPECT_EQ(zipped, (QStringList{u"db.mdb"_qs, u"zips"_qs}));
}

TEST_F(MainWindowTest, AccessDatabaseAsksForATableAndSwitchesTables)
{
    setProgramType();
    const QString mdb = makeAccess();
    {
        // Cancel on the table page: the database stays open without a table
        wex::gui::ScopedModalScript cancel([](QDialog &) { return std::optional<int>(wex::gui::mrCancel); });
        makeForm();
        // The empty table name is what makes the window ask for a table. The counter of the script
        // then shows that exactly one dialog was run.
        form->OpenDatabase(mdb, ctUnknown, QString());
        EXPECT_EQ(cancel.runs(), 1);
    }
    ASSERT_NE(form->DBConnection, nullptr);
    EXPECT_TRUE(form->DBConnection->Connected());
    EXPECT_FALSE(form->DBTable->Active());
    EXPECT_EQ(form->cbTableNames->count(), 2);
    EXPECT_TRUE(form->FilePack->isVisible());
    EXPECT_EQ(form->FilePack->statusTip(), LangText(523));
    // choosing a table in the list opens it; another one closes the first
    form->cbTableNames->setCurrentIndex(form->cbTableNames->findText(u"ITEMS"_qs));
    form->cbTableNamesChange();
    // ITEMS was created with two rows and ORDERS with one, so the record count tells which of the
    // tables the window is bound to.
    EXPECT_EQ(recordCount(), 2);
    EXPECT_EQ(form->Tabletype, dbtUnknown);
    // The table is no dBase file, so the command to rebuild indexes is off even in the full
    // editor.
    EXPECT_FALSE(form->FileUpdateIndex->isEnabled());
    form->cbTableNames->setCurrentIndex(form->cbTableNames->findText(u"ORDERS"_qs));
    form->cbTableNamesChange();
    EXPECT_EQ(recordCount(), 1);
    EXPECT_EQ(form->DBTable->TableName(), u"ORDERS"_qs);
    // F5 lists a table another program added
    {
        // A second connection plays the other program. It lives in a block of its own so that it
        // is gone before the names are read again.
        auto c = wraptest::openConnection(mdb);
        c->GETADOConnection()->Execute(u"CREATE TABLE ADDED (X TEXT(5))"_qs);
    }
    form->ReloadTableNames();
    EXPECT_EQ(form->cbTableNames->count(), 3);
    // Reloading the list must keep the open table selected even though its entries have changed.
    EXPECT_EQ(form->cbTableNames->currentText(), u"ORDERS"_qs);
    // a table name the database lacks: the database opens and no table is shown
    form->OpenDatabase(mdb, ctUnknown, u"NOSUCH"_qs);
    // A wrong table name does not undo the connection. The DBTable object exists as well, only
    // inactive, so callers must test Active() and not just the pointer.
    EXPECT_TRUE(form->DBConnection->Connected());
    EXPECT_FALSE(form->DBTable->Active());
}

TEST_F(MainWindowTest, TableThatCannotBeOpenedSaysWhy)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    ASSERT_TRUE(form->DBTable->Active());
    // The file goes away after the table was opened. Opening it again must therefore fail, and the
    // table shown before does not come back: the command and title checks below expect the state
    // without a table.
    QFile::remove(parts);
    ScriptedAnswers answers;
    EXPECT_FALSE(form->OpenTable(parts));
    ASSERT_EQ(answers.asked().size(), 1);
    const QString text = answers.last().text;
    EXPECT_TRUE(text.startsWith(rtl::Format(LangText(38), parts))) << text.toStdString();
    // The message is the fixed text, then "&&" as a line break, then the reason. Asking for more
    // than 3 characters beyond the fixed text means that at least two follow the break.
    EXPECT_TRUE(text.contains(u"&&"_qs) && text.size() > rtl::Format(LangText(38), parts).size() + 3)
        << "the reason follows on its own line";
    EXPECT_EQ(answers.last().caption, LangText(21));
    EXPECT_FALSE(form->FileClose->isEnabled());
    EXPECT_EQ(form->windowTitle(), form->ApplicationTitle());
}

TEST_F(MainWindowTest, MissingProductionIndexAsksAndDeletesNothingUnasked)
{
    setProgramType();
    const QString parts = makeParts();
    const QString mdx = QFileInfo(parts).path() + u"/PARTS.MDX"_qs;
    ASSERT_TRUE(QFileInfo::exists(mdx));
    const QString kept = mdx + u".away"_qs;
    // The index is moved aside while the table stays as it was, so the table still expects an
    // index file that is no longer there. The new name lets the test check that nothing deleted
    // it.
    ASSERT_TRUE(QFile::rename(mdx, kept));
    {
        // Cancel: the open fails, with the reason, and nothing is deleted
        ScriptedAnswers answers;
        answers.answer(wex::gui::MessageAnswer{0});
        startWith({parts});
        // Two messages in a fixed order: the question with its two choices, then the reason why
        // the open failed.
        ASSERT_GE(answers.asked().size(), 2);
        EXPECT_EQ(answers.asked()[0].kind, u"choice"_qs);
        EXPECT_EQ(answers.asked()[0].items, (QStringList{LangText(335), LangText(336)}));
        EXPECT_EQ(answers.asked()[0].caption, LangText(65));
        // Only the first ten characters of the text are compared.
        EXPECT_TRUE(answers.asked()[1].text.startsWith(rtl::Format(LangText(38), u""_qs).left(10)));
        EXPECT_FALSE(form->DBTable->Active());
        EXPECT_TRUE(QFileInfo::exists(kept));
        form.reset();
    }
    {
        // the first answer opens the table read-only; the question comes again next time
        ScriptedAnswers answers;
        answers.answer(wex::gui::MessageAnswer{1, std::nullopt, 0});
        startWith({parts});
        ASSERT_TRUE(form->DBTable->Active());
        EXPECT_FALSE(form->DBTable->Dataset()->CanModify());
        form.reset();
        ScriptedAnswers again;
        again.answer(wex::gui::MessageAnswer{1, std::nullopt, 0});
        startWith({parts});
        // The table was opened once before with the same answer. One question here means that the
        // answer was neither stored nor asked for twice in one open.
        EXPECT_EQ(again.asked().size(), 1) << "no answer is kept for later opens";
    }
}

TEST_F(MainWindowTest, CloseWithAnUnsavedEditPostsIt)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    db::TDataSet *ds = form->BoundDataSet();
    ASSERT_TRUE(ds && ds->Active());
    ds->First();
    // The edit is left without a Post, so the changed name exists only in the record buffer when
    // the window closes.
    ds->Edit();
    ds->FieldByName(u"NAME"_qs)->SetAsString(u"Changed"_qs);
    form->close();
    form.reset();
    // The value is read through a table object of its own after the window is destroyed, so it
    // must have reached the file.
    bde::TTable t;
    t.SetTableName(parts);
    t.Open();
    EXPECT_EQ(t.FieldByName(u"NAME"_qs)->AsString(), u"Changed"_qs);
    rtl::IniFile ini(programIni());
    // Closing also saves the table's folder, the setting from which a relative name on a later
    // command line is resolved.
    EXPECT_EQ(ini.ReadString(u"System"_qs, u"DatabaseDir"_qs, QString()), QFileInfo(parts).path());
}

// ---------------------------------------------------------------- Help

TEST_F(MainWindowTest, ManualAndHomePageOpenOnlyDocumentsAndWebAddresses)
{
    QStringList opened;
    // Records what would be opened and starts no outside program. The returned 42 counts as
    // success, as the first case expects no message after two calls.
    SetDocumentOpener([&](const QString &target, bool url) {
        opened << (url ? u"url:"_qs : u"file:"_qs) + target;
        return 42;
    });
    const QString script = dir.write(u"prog/manual.sh"_qs, "#!/bin/sh\n");
    const QString pdf = dir.write(u"prog/guide.pdf"_qs, "%PDF-1.4");
    struct Case {
        QString manual, home;
        QStringList opened;
        int messages;
    } cases[] = {
        {pdf, u"https://example.org/"_qs, {u"file:"_qs + pdf, u"url:https://example.org/"_qs}, 0},
        {script, u"file:///etc/passwd"_qs, {}, 2},
        {pdf, u"javascript:alert(1)"_qs, {u"file:"_qs + pdf}, 1},
        {pdf, u"http://"_qs, {u"file:"_qs + pdf}, 1},
    };
    for (const Case &c : cases) {
        writeIni(programIni(), u"System"_qs, u"Manual"_qs, c.manual);
        writeIni(programIni(), u"System"_qs, u"WeXHomePage"_qs, c.home);
        makeForm();
        // The list is shared by the cases through the opener's capture, so it is emptied before
        // each pair of clicks.
        opened.clear();
        ScriptedAnswers answers;
        form->HelpManualClick();
        form->HelpWebClick();
        EXPECT_EQ(opened, c.opened) << c.manual.toStdString() << " " << c.home.toStdString();
        EXPECT_EQ(answers.asked().size(), c.messages);
        form.reset();
    }
    // a manual that is not there: the system's reason and its name
    writeIni(programIni(), u"System"_qs, u"Manual"_qs, u"missing.pdf"_qs);
    // The recording opener would report success for a file that does not exist, so it is taken
    // away before the missing manual is tried.
    SetDocumentOpener(nullptr);
    makeForm();
    ScriptedAnswers answers;
    form->HelpManualClick();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.endsWith(u"&&"_qs + ProgramDir + u"missing.pdf"_qs));
}

TEST_F(MainWindowTest, AboutBoxShowsTheVersionAndClosesOnAKey)
{
    TAboutBox box;
    EXPECT_FALSE(box.FileVersionLab->text().isEmpty());
    EXPECT_NE(box.FileVersionLab->text(), u"Unknown"_qs);
    EXPECT_EQ(box.Label1->text(), LangText(145));
    // Formatting the title text with an empty string leaves its fixed part, so the check does not
    // depend on the value the box inserts there.
    EXPECT_TRUE(box.windowTitle().startsWith(rtl::Format(LangText(144), u""_qs)));
    EXPECT_GE(box.width(), 320);
    // SetUp clears DataDir, so nothing follows the equals sign in the last line.
    EXPECT_TRUE(box.DiagnosticText().endsWith(u"HomeDirectory = "_qs)) << "an empty data folder";
    box.show();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_qs);
    // A plain letter is no key on which a QDialog closes by itself, so the closing must come from
    // the box's own key handling. It ends as Rejected.
    QApplication::sendEvent(&box, &key);
    EXPECT_EQ(box.result(), QDialog::Rejected);
    EXPECT_FALSE(box.isVisible());
}

// ---------------------------------------------------------------- the look

TEST_F(MainWindowTest, ScreenshotOnTheSampleTable)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    form->show();
    QApplication::processEvents();
    const QImage shot = form->grab().toImage();
    testsupport::keepRender(shot, u"wexdb-main"_qs);
    // the grid draws the three records and nothing below them
    TwexDBGrid *grid = form->DBGrid;
    ASSERT_TRUE(grid->isVisible());
    ASSERT_EQ(grid->GridModel()->rowCount(), 3);
    const QImage cells = grid->viewport()->grab().toImage();
    // The base colour counts as blank paper: a row has ink when some of its pixels differ from it.
    const QRgb base = grid->palette().color(QPalette::Base).rgb();
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(testsupport::inkPixels(cells, QRect(0, grid->rowViewportPosition(row), cells.width(),
                                                       grid->rowHeight(row)), base),
                  0)
            << "row " << row;
    // Starts one pixel below the third row, past its lower line. With rows 20 high at 0, 20 and 40
    // this gives 61, and the strip measured runs to 80.
    const int below = grid->rowViewportPosition(2) + grid->rowHeight(2) + 1;
    // Without this check a small viewport would cut the strip off, and the test for no ink could
    // pass without looking at anything.
    ASSERT_LT(below + grid->rowHeight(2), cells.height()) << "no room below the records";
    EXPECT_EQ(testsupport::inkPixels(cells, QRect(0, below, cells.width(), grid->rowHeight(2)), base), 0);
    form->FileCloseClick();
    QApplication::processEvents();
    testsupport::keepRender(*form, u"wexdb-main-empty"_qs);
    EXPECT_FALSE(form->DBGrid->isVisible());
}

// The shown window's first record: the field's cell opened with F2, its text replaced by typing.
static void typeIntoFirstCellOf(TMainForm *form, const QString &field, const QString &text)
{
    form->show();
    // The keys below go to QApplication::focusWidget(), which is null unless a window of the
    // application is active and has the focus.
    QApplication::setActiveWindow(form);
    QApplication::processEvents();
    form->BoundDataSet()->First();
    const int c = columnOf(form, field);
    ASSERT_GE(c, 0);
    // columnOf counts data columns from 0 while SetCol counts one higher, so QTY, data column 2 if
    // the fields stand in their order, becomes 3.
    form->DBGrid->SetCol(c + 1);
    form->DBGrid->setFocus();
    QApplication::processEvents();
    // The focus widget is asked for anew with each key, because F2 moves the focus from the grid
    // to the cell's editor. Ctrl+A then selects the old text so that the typing replaces it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
    ASSERT_NE(qobject_cast<QLineEdit *>(QApplication::focusWidget()), nullptr) << "no cell editor";
}

// A value the field refuses, still in the cell's editor when a menu is opened by its key: the
// refusal is told after the menu bar handled the key, not from inside that handling (a message
// box run there left the menu bar half changed and wexdb crashed).
TEST_F(MainWindowTest, ARefusedCellValueIsToldAfterTheMenuKeyIsHandled)
{
    openParts(TableKind::DBase);
    // An ASSERT in a helper leaves only that helper. The test itself has to stop here, or it would
    // go on without an open table.
    ASSERT_FALSE(HasFatalFailure());
    db::TDataSet *ds = form->BoundDataSet();
    typeIntoFirstCellOf(form.get(), u"QTY"_qs, u"abc"_qs);
    ASSERT_FALSE(HasFatalFailure());
    // from the menu bar's shortcut event until the event loop runs again, the menu bar is at work
    struct ShortcutWatch : QObject {
        bool atWork = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Shortcut) {
                atWork = true;
                // A queued call runs only when posted events are next processed. The flag thus
                // stays set for as long as the handling of the key has not returned to the event
                // loop.
                QMetaObject::invokeMethod(this, [this] { atWork = false; }, Qt::QueuedConnection);
            }
            // The filter only watches: returning false lets the event go on to the menu bar.
            return false;
        }
    } watch;
    form->menuBar()->installEventFilter(&watch);
    wex::gui::ScriptedAnswers answers;
    bool toldInside = false;
    // Answers each message and notes whether one came while the flag was set. The "or" keeps an
    // early hit from being overwritten by a later message.
    answers.setFallback([&](const wex::gui::MessageRequest &) {
        toldInside = toldInside || watch.atWork;
        return wex::gui::MessageAnswer{1};
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    // The refusal is delivered through the event loop, possibly over several posted steps, so the
    // events are run a few times before counting.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    form->menuBar()->removeEventFilter(&watch);
    ASSERT_EQ(answers.asked().size(), 1) << "the refusal was not told once";
    EXPECT_TRUE(answers.last().text.contains(u"abc"_qs)) << answers.last().text.toStdString();
    EXPECT_FALSE(toldInside) << "the refusal was told from inside the menu bar's handling of its key";
    form->Search->hide();
    // C1 was created with a quantity of 10. The refused text must have left the field's value
    // alone.
    EXPECT_EQ(ds->FieldByName(u"QTY"_qs)->AsInteger(), 10);
}

// Refresh while a cell is being typed into posts the typing and closes the cell's editor: the
// next typing is a new edit, with its post and cancel buttons.
TEST_F(MainWindowTest, RefreshWhileTypingClosesTheCellsEditor)
{
    openParts(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    db::TDataSet *ds = form->BoundDataSet();
    typeIntoFirstCellOf(form.get(), u"NAME"_qs, u"Typed"_qs);
    ASSERT_FALSE(HasFatalFailure());
    form->RefreshBtn->click();
    QApplication::processEvents();
    // The browse state together with the new name shows that the refresh posted the typing; a
    // cancel would also give the browse state, but with the old name.
    EXPECT_EQ(ds->State(), db::dsBrowse);
    EXPECT_EQ(ds->FieldByName(u"NAME"_qs)->AsString(), u"Typed"_qs);
    EXPECT_EQ(qobject_cast<QLineEdit *>(QApplication::focusWidget()), nullptr) << "the cell's editor stayed open";
    // typing again starts an edit that shows its buttons
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), u"Again"_qs);
    // Only a new edit brings the dataset back to this state, as the refresh had ended the first
    // one.
    EXPECT_EQ(ds->State(), db::dsEdit);
    EXPECT_TRUE(form->DBNavigator4->ButtonOf(TDBNavigator::nbPost)->isVisibleTo(form->DBNavigator4));
    // Leaves the cell's editor, so that the window is not torn down in the middle of typing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}

// File/Open of an Access-type database titles it as what its file was made as: "(Access 95/97)"
// only for a database made as Access 97, not for one made as Access 2000.
TEST_F(MainWindowTest, AnOpenedAccessDatabaseIsTitledAsItsFileWasMade)
{
    setProgramType();
    makeForm();
    const struct {
        int engineType;
        bool old;
    } cases[] = {{5, false}, {4, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.engineType);
        const QString mdb = dir.file(u"made%1.mdb"_qs.arg(c.engineType));
        {
            // The connection is confined to this block and closed, so the file is complete and
            // free before the window opens it.
            TwexDBConnection made(nullptr, QString(), ctAccess);
            made.CreateAccessDatabase(mdb, c.engineType);
            made.Open();
            made.GETADOConnection()->Execute(u"CREATE TABLE ITEMS (ID COUNTER PRIMARY KEY, CODE TEXT(10))"_qs);
            made.Close();
        }
        // The path is captured by value because the script is stored and called later, when the
        // dialog action runs.
        wex::gui::setFileDialogScript([mdb](const wex::gui::FileDialogRequest &) { return wex::gui::FileDialogAnswer{mdb, 0}; });
        QString title;
        // The title is read while the table page is up, the point at which the database is open
        // and no table has been chosen. Cancelling then leaves the database connected.
        wex::gui::ScopedModalScript tables([&](QDialog &) -> std::optional<int> {
            title = form->windowTitle();
            return wex::gui::mrCancel;
        });
        form->DBFileOpenDialog->trigger();
        wex::gui::clearFileDialogScript();
        ASSERT_TRUE(form->DBConnection && form->DBConnection->Connected());
        EXPECT_TRUE(title.contains(u"made%1"_qs.arg(c.engineType))) << title.toStdString();
        EXPECT_EQ(title.contains(u"(Access 95/97)"_qs), c.old) << title.toStdString();
    }
}

// In each language no two items of one menu of the window answer to one key: the menu bar's
// menus, every menu and sub-menu under them and the pop-up menus, hidden items too.
TEST_F(MainWindowTest, EachMenuCommandHasAKeyOfItsOwn)
{
    setProgramType();
    makeForm();
    // The search goes through all levels of children, so sub-menus and pop-up menus owned by the
    // window are included along with those of the bar.
    const QList<QMenu *> menus = form->findChildren<QMenu *>();
    // Guards against an empty or shortened list, with which the loop below would prove little.
    ASSERT_GE(menus.size(), 11);
    for (const char *language : {"en", "dk"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(LoadRcFile(QStringLiteral(WEX_SOURCE_DIR "/lang/%1_kvrdb.rc").arg(QLatin1String(language))));
        // The captions are not renewed by loading a language file alone. TranslateForm must run
        // after it, or the second round would check the first language again.
        form->TranslateForm();
        const QStringList bar = testsupport::accessKeyClashes(form->menuBar()->actions());
        EXPECT_TRUE(bar.isEmpty()) << "the menu bar: " << bar.join(u"; "_qs).toStdString();
        for (QMenu *menu : menus) {
            const QStringList clashes = testsupport::accessKeyClashes(menu->actions());
            EXPECT_TRUE(clashes.isEmpty()) << menu->objectName().toStdString() << ": "
                                           << clashes.join(u"; "_qs).toStdString();
        }
    }
    // The texts are shared by the whole process, so English is put back after the last language.
    edtest::loadEnglishTexts();
}

// Behind File/New the status bar names no record of the table that was closed for it.
TEST_F(MainWindowTest, BehindFileNewTheStatusBarNamesNoRecord)
{
    openParts(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    // Standing on record 3 makes the later 0 meaningful, since the box must change from a known
    // number.
    form->BoundDataSet()->Last();
    ASSERT_EQ(form->RecNoEdit->text(), u"3"_qs);
    QString number, count;
    // The two texts are read while the wizard is open, the only time at which they are seen behind
    // it. Had the wizard not come up, both would stay empty and the checks would fail.
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        if (d.objectName() == u"NewDBWizard"_qs) {
            number = form->RecNoEdit->text();
            count = form->RecOfLabel->text();
        }
        return wex::gui::mrCancel;
    });
    form->FileNew->trigger();
    EXPECT_EQ(number, u"0"_qs);
    EXPECT_EQ(count, rtl::Format(form->RecofText, 0));
}

// An empty table stands on no record: number 0 of 0, on every engine.
TEST_F(MainWindowTest, AnEmptyTableShowsRecordZeroOfZero)
{
    for (TableKind kind : {TableKind::DBase, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(kind));
        if (kind == TableKind::Embedded) {
            openEmbedded(u"empty.mdb"_qs, {u"CREATE TABLE PARTS (ID COUNTER PRIMARY KEY, CODE TEXT(10))"_qs},
                         u"PARTS"_qs);
        } else {
            QDir().mkpath(dir.file(u"data"_qs));
            // One text field, no index and no rows: the smallest table that still opens.
            auto t = edtest::createTableIn(dir.file(u"data"_qs), u"EMPTY.DBF"_qs, {{u"CODE"_qs, db::ftString, 10}}, {});
            t->Close();
            openTable(dir.file(u"data/EMPTY.DBF"_qs));
        }
        ASSERT_FALSE(HasFatalFailure());
        QApplication::processEvents();
        EXPECT_EQ(form->RecNoEdit->text(), u"0"_qs);
        EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(form->RecofText, 0));
        // Closes this window before the next engine's turn, so that two windows do not exist side
        // by side.
        form.reset();
    }
}

// A database that fails to open through File/Open is not named in the title, nor the one
// closed for it.
TEST_F(MainWindowTest, TheTitleNamesNoDatabaseAfterAFailedOpen)
{
    openParts(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    // The folder's name must be in the title first, otherwise its absence after the failed open
    // would show nothing.
    ASSERT_TRUE(form->windowTitle().contains(u"data"_qs, Qt::CaseInsensitive)) << form->windowTitle().toStdString();
    // 4096 equal bytes form no database, so the file exists and can be chosen but fails when it is
    // opened.
    const QString bad = dir.write(u"data/broken.mdb"_qs, QByteArray(4096, 'x'));
    wex::gui::setFileDialogScript([bad](const wex::gui::FileDialogRequest &) { return wex::gui::FileDialogAnswer{bad, 0}; });
    wex::gui::ScriptedAnswers answers;
    answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
    form->DBFileOpenDialog->trigger();
    wex::gui::clearFileDialogScript();
    EXPECT_GE(answers.asked().size(), 1) << "the failure was not told";
    // The action has closed the dBase table before the open failed, so neither the old folder nor
    // broken.mdb may remain, only the plain application title.
    EXPECT_EQ(form->windowTitle(), form->ApplicationTitle());
}
