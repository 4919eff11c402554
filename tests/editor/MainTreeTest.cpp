// The main window's tree menu: opened with each table, shown and active, the grid following
// the selected point, switching it off with the sort order restored, used points only,
// reloading, the set-up dialog and editor, and the start of Rubrix with the table reopened.
#include "MainTreeFixtures.h"

#include "core/ui/Language.h"
#include "editor/dbTVMenuEditor.h"
#include "platform/gui/ModalRunner.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QProgressBar>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

using namespace maintest;

namespace
{

QAction *item(TMainForm *f, const char *name)
{
    return f->findChild<QAction *>(QLatin1String(name));
}

} // namespace

class MainTreeEngineTest : public MainTreeParamTest
{
};

INSTANTIATE_TEST_SUITE_P(Engines, MainTreeEngineTest,
                         ::testing::Values(MenuEngine::DBase, MenuEngine::Access), menuEngineName);

TEST_P(MainTreeEngineTest, ATableWithAMenuOpensWithTheTreeShownActiveAndTheGridFollowsThePoint)
{
    openWithMenu(GetParam());
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_FALSE(form->SplitPanel->isHidden());
    EXPECT_TRUE(form->MenuShow->isChecked());
    EXPECT_TRUE(form->MenuActive->isChecked());
    EXPECT_TRUE(item(form.get(), "TreeMenuShow")->isChecked());
    EXPECT_TRUE(item(form.get(), "TreeMenuActive")->isChecked());
    EXPECT_FALSE(form->MenuShowUsed->isChecked());
    ASSERT_TRUE(form->TreeMenu->Active());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    ASSERT_GT(form->TreeMenu->topLevelItemCount(), 0);
    EXPECT_EQ(form->TreeMenu->currentItem(), form->TreeMenu->topLevelItem(0));
    for (QAction *a : {form->MenuShow, form->MenuShowUsed, form->MenuActive, form->MenuRefresh, form->MenuHiddenRecord,
                       form->DBGridMoveTOMenu})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(form->EditSort->isEnabled()) << "the menu orders the table itself";
    EXPECT_FALSE(form->MenuRubrix->isEnabled()) << "no DOS table file beside the table";

    select(u"0101"_qs);
    EXPECT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));
    select(u"01"_qs);
    EXPECT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs, u"R3"_qs}));
    select(u"02"_qs);
    EXPECT_EQ(shownCodes(), QStringList{u"R4"_qs});
    select(u"04"_qs);
    EXPECT_TRUE(shownCodes().isEmpty());
}

TEST_P(MainTreeEngineTest, ShowAndActiveSwitchTheGridBetweenThePointAndTheWholeTable)
{
    openWithMenu(GetParam());
    select(u"0102"_qs);
    // hiding deactivates: the whole table
    form->MenuShow->trigger();
    EXPECT_TRUE(form->TreeMenuPanel->isHidden());
    EXPECT_TRUE(form->SplitPanel->isHidden());
    EXPECT_FALSE(form->MenuShow->isChecked());
    EXPECT_FALSE(form->MenuActive->isChecked());
    EXPECT_FALSE(form->MenuHiddenRecord->isEnabled());
    EXPECT_FALSE(form->DBGridMoveTOMenu->isEnabled());
    EXPECT_FALSE(form->TreeMenu->Active());
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    EXPECT_EQ(shownCodes().size(), dataRows().size());

    // activating shows the tree again, restricted to the point still selected
    form->MenuActive->trigger();
    EXPECT_TRUE(form->MenuActive->isChecked());
    EXPECT_TRUE(form->MenuShow->isChecked());
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    EXPECT_EQ(shownCodes(), QStringList{u"R3"_qs});

    // the pop-up item runs the same command: inactive, the tree stays shown
    item(form.get(), "TreeMenuActive")->trigger();
    EXPECT_FALSE(form->MenuActive->isChecked());
    EXPECT_FALSE(item(form.get(), "TreeMenuActive")->isChecked());
    EXPECT_TRUE(form->MenuShow->isChecked());
    EXPECT_EQ(shownCodes().size(), dataRows().size());
}

// File/Pack while a point is selected: the grid still shows that point's records afterwards.
TEST_F(MainTreeTest, PackKeepsTheRangeOfTheSelectedPoint)
{
    openWithMenu(MenuEngine::DBase);
    select(u"0101"_qs);
    ASSERT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));
    ASSERT_TRUE(standOn(u"R1"_qs));
    {
        wex::gui::ScriptedAnswers yes;
        yes.answer(1);
        form->acDataSetDelete->trigger();
        ASSERT_EQ(yes.asked().size(), 1);
    }
    wex::gui::ScriptedAnswers answers;
    form->FilePack->trigger();
    EXPECT_TRUE(answers.asked().isEmpty()) << (answers.asked().isEmpty() ? "" : answers.last().text.toStdString());
    EXPECT_FALSE(form->DBTable->Exclusive());
    EXPECT_EQ(form->TreeMenu->currentItem(), nodeByLink(u"0101"_qs));
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    EXPECT_EQ(shownCodes(), QStringList{u"R2"_qs});
    // and the next point still follows
    select(u"01"_qs);
    EXPECT_EQ(shownCodes(), (QStringList{u"R2"_qs, u"R3"_qs}));
}

// On an SQL database a title click sorts the records of the selected point, ascending then
// descending, and marks the column.
TEST_F(MainTreeTest, ATitleClickSortsThePointsRecordsOnAnSqlDatabase)
{
    openWithMenu(MenuEngine::Access);
    select(u"01"_qs);
    ASSERT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    ASSERT_NO_FATAL_FAILURE(clickTitle(form.get(), u"NAME"_qs));
    EXPECT_EQ(shownInOrder(form.get(), u"NAME"_qs), (QStringList{u"Alpha"_qs, u"Gamma"_qs, u"O'Brien"_qs}));
    clickTitle(form.get(), u"NAME"_qs);
    EXPECT_EQ(shownInOrder(form.get(), u"NAME"_qs), (QStringList{u"O'Brien"_qs, u"Gamma"_qs, u"Alpha"_qs}));
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet()) << "still the point's records";
}

TEST_F(MainTreeTest, ATableWithoutAMenuHidesTheTreeAndTheNextTableWithOneShowsItAgain)
{
    openWithMenu(MenuEngine::DBase);
    form->cbTableNames->setCurrentIndex(form->cbTableNames->findText(u"MENU.DBF"_qs, Qt::MatchFixedString));
    ASSERT_GE(form->cbTableNames->currentIndex(), 0);
    form->cbTableNamesChange();
    ASSERT_TRUE(form->DBTable->Active());
    EXPECT_TRUE(form->TreeMenuPanel->isHidden());
    EXPECT_FALSE(form->MenuShow->isChecked());
    EXPECT_FALSE(form->MenuActive->isChecked());
    for (QAction *a : {form->MenuShow, form->MenuShowUsed, form->MenuActive, form->MenuRefresh, form->MenuHiddenRecord})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());

    form->cbTableNames->setCurrentIndex(form->cbTableNames->findText(u"DATA.DBF"_qs, Qt::MatchFixedString));
    form->cbTableNamesChange();
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_TRUE(form->MenuShow->isChecked());
    EXPECT_TRUE(form->MenuActive->isChecked());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
}

TEST_F(MainTreeTest, AMissingMenuTableIsNamedAndTheTreeStaysClosed)
{
    setProgramType();
    const QString data = buildMenu(MenuEngine::DBase);
    writeText(idbFileOf(data, u"DATA.DBF"_qs), u"[MenuLink]\nFile=NOMENU.DBF\nLink=MENULINK\n"_qs);
    wex::gui::ScriptedAnswers answers;
    startWith({data});
    ASSERT_TRUE(form->DBTable->Active());
    const QStringList asked = texts(answers);
    ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
    EXPECT_TRUE(asked[0].startsWith(u"The menu table "_qs)) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(u"NOMENU"_qs, Qt::CaseInsensitive)) << asked[0].toStdString();
    EXPECT_TRUE(form->TreeMenuPanel->isHidden());
    EXPECT_FALSE(form->MenuShow->isEnabled());
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
}

TEST_F(MainTreeTest, SwitchingTheMenuOffRestoresTheSortOrderChosenBefore)
{
    openWithMenu(MenuEngine::DBase);
    ASSERT_FALSE(form->SortList.isEmpty());
    QAction *byCode = nullptr;
    for (QAction *a : form->EditSortMenu->actions())
        if (a->text().compare(u"CODE"_qs, Qt::CaseInsensitive) == 0)
            byCode = a;
    ASSERT_TRUE(byCode);
    byCode->setChecked(true);
    ASSERT_NE(form->DBTable->IndexName().toUpper(), u"CODE"_qs) << "the menu orders by its link index";

    form->MenuActiveClick();
    EXPECT_FALSE(form->TreeMenu->Active());
    EXPECT_EQ(form->DBTable->IndexName().toUpper(), u"CODE"_qs);
    EXPECT_TRUE(byCode->isChecked());
    EXPECT_TRUE(form->EditSort->isEnabled());
    db::TDataSet *ds = form->BoundDataSet();
    ds->First();
    EXPECT_EQ(ds->FieldByName(u"CODE"_qs)->AsString(), u"R1"_qs);
}

// The order chosen before the menu took the table over, on an embedded table whose cursor can or
// cannot sort.
struct MenuOrderCase {
    const char *name;
    TCursorLocation location;
    bool direct;
    bool takesOrder;
};

class MainTreeOrderTest : public MainTreeTest, public ::testing::WithParamInterface<MenuOrderCase>
{
};

INSTANTIATE_TEST_SUITE_P(Cursors, MainTreeOrderTest,
                         ::testing::Values(MenuOrderCase{"ClientCursor", clUseClient, false, true},
                                           MenuOrderCase{"ServerCursor", clUseServer, false, false},
                                           MenuOrderCase{"TableDirect", clUseClient, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(MainTreeOrderTest, SwitchingTheMenuOffKeepsTheOrderOnlyWhereTheDatasetCanTakeIt)
{
    const MenuOrderCase c = GetParam();
    openWithMenu(MenuEngine::Access);
    ASSERT_FALSE(form->SortList.isEmpty());
    ASSERT_TRUE(form->TreeMenu->Active());
    QAction *entry = form->EditSortMenu->actions().value(1);
    ASSERT_TRUE(entry);
    entry->setChecked(true);
    form->DBTable->SetCursorLocation(c.location);
    form->DBTable->SetTableDirect(c.direct);
    const QString sortBefore = form->DBTable->Sort();
    form->MenuActiveClick();
    EXPECT_FALSE(form->TreeMenu->Active());
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    EXPECT_EQ(entry->isChecked(), c.takesOrder);
    EXPECT_EQ(form->EditSort->isEnabled(), c.takesOrder);
    EXPECT_EQ(form->DBTable->Sort(), c.takesOrder ? entry->text() + u" ASC"_qs : sortBefore);
}

TEST_F(MainTreeTest, UsedPointsOnlyIsKeptFromTableToTableAndReloadShowsNewPoints)
{
    openWithMenu(MenuEngine::DBase);
    EXPECT_TRUE(nodeTexts().contains(u"Lamps"_qs));
    form->MenuShowUsed->trigger();
    EXPECT_TRUE(form->MenuShowUsed->isChecked());
    EXPECT_TRUE(item(form.get(), "TreeMEnuShowUsed")->isChecked());
    EXPECT_FALSE(nodeTexts().contains(u"Lamps"_qs));
    EXPECT_TRUE(nodeTexts().contains(u"Small motors"_qs));
    EXPECT_TRUE(nodeTexts().contains(u"Cables"_qs));

    // another table and back: the choice stays
    form->ClosePendingViews();
    ASSERT_TRUE(form->OpenTable(u"DATA.DBF"_qs));
    EXPECT_TRUE(form->MenuShowUsed->isChecked());
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_FALSE(nodeTexts().contains(u"Lamps"_qs));

    // a point added to the menu table meanwhile shows after a reload
    form->MenuShowUsed->trigger();
    {
        bde::TTable t;
        t.SetTableName(dir.file(u"data/MENU.DBF"_qs));
        t.Open();
        t.Append();
        t.FieldByName(u"MENUINDEX"_qs)->SetAsString(u"05"_qs);
        t.FieldByName(u"MENULINK"_qs)->SetAsString(u"05"_qs);
        t.FieldByName(u"MENUTEXT"_qs)->SetAsString(u"Switches"_qs);
        t.Post();
        t.Close();
    }
    EXPECT_FALSE(nodeTexts().contains(u"Switches"_qs));
    form->MenuRefresh->trigger();
    EXPECT_TRUE(nodeTexts().contains(u"Switches"_qs));
    EXPECT_TRUE(nodeTexts().contains(u"Lamps"_qs));
    EXPECT_FALSE(form->ProgressBar->isVisible());
}

TEST_F(MainTreeTest, TheSetupDialogAndTheEditorWorkOnTheOpenMenu)
{
    openWithMenu(MenuEngine::DBase);
    QString editorTable;
    bool editorHelp = false;
    {
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            if (auto *ed = qobject_cast<TDBTreeViewMenuEditor *>(&d)) {
                editorTable = ed->findChild<QComboBox *>(u"cbTableNames"_qs)->currentText();
                editorHelp = ed->MHelpAbout->text() == form->HelpAbout->text() &&
                             ed->MhelpManual->shortcut() == form->HelpManual->shortcut();
            }
            return wex::gui::mrCancel;
        });
        form->MenuEditor->trigger();
    }
    EXPECT_EQ(editorTable.toUpper(), u"MENU.DBF"_qs);
    EXPECT_TRUE(editorHelp);
    EXPECT_TRUE(form->TreeMenu->Active()) << "the editor leaves the tree as it was";

    // OK in the set-up dialog: the table opens again with the settings
    {
        wex::gui::ScopedModalScript script([](QDialog &) -> std::optional<int> { return wex::gui::mrOk; });
        form->MenuProperties->trigger();
    }
    ASSERT_TRUE(form->DBTable->Active());
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
}

// ---------------------------------------------------------------- Rubrix

class MainRubrixTest : public MainTreeTest
{
protected:
    // PARTS.DBF without a menu in a folder with blanks, and its DOS table file.
    QString dataFolder() const { return dir.file(u"my data"_qs); }
    void openParts(bool withTab = true)
    {
        setProgramType();
        QDir().mkpath(dataFolder());
        // the data table without a link field, as before the conversion
        {
            bde::TTable t;
            t.SetDatabaseName(dataFolder());
            t.SetTableName(u"PARTS.DBF"_qs);
            t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
            t.CreateTable();
            t.Open();
            for (const QString &c : {u"P1"_qs, u"P2"_qs}) {
                t.Append();
                t.FieldByName(u"CODE"_qs)->SetAsString(c);
                t.Post();
            }
            t.Close();
        }
        if (withTab)
            writeText(QDir(dataFolder()).filePath(u"parts.tab"_qs), u"DOS table"_qs);
        startWith({QDir(dataFolder()).filePath(u"PARTS.DBF"_qs)});
        ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    }
    // A stand-in for Rubrix: notes its arguments and writes what the conversion writes (the
    // menu table, the data table with its link field, the set-up file) from a prepared folder.
    void installRubrix(const QString &progFolder)
    {
        const QString stage = dir.file(u"stage"_qs);
        QDir().mkpath(stage);
        makeDbfMenu(stage, menuRows());
        makeDbfData(stage, dataRows(), u"PARTS.DBF"_qs);
        const QString idb = idbFileOf(QDir(dataFolder()).filePath(u"PARTS.DBF"_qs), u"PARTS.DBF"_qs);
        writeText(QDir(stage).filePath(QFileInfo(idb).fileName()), u"[MenuLink]\nFile=MENU.DBF\nLink=MENULINK\n"_qs);
        QDir().mkpath(progFolder);
        ProgramDir = progFolder + u'/';
        const QString script = QDir(progFolder).filePath(u"rubrix"_qs);
        writeText(script, u"#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"%1\"\ncp \"%2\"/* \"%3\"/\n"_qs.arg(
                              dir.file(u"args.txt"_qs), stage, QFileInfo(idb).absolutePath()));
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner | QFile::ExeUser);
    }
};

TEST_F(MainRubrixTest, TheCommandIsOfferedOnlyWhenTheDosTableFileExists)
{
    openParts(false);
    form->Menu1->aboutToShow();
    EXPECT_FALSE(form->MenuRubrix->isEnabled());
    writeText(QDir(dataFolder()).filePath(u"PARTS.TAB"_qs), u"DOS table"_qs);
    form->Menu1->aboutToShow();
    EXPECT_TRUE(form->MenuRubrix->isEnabled());
    form->FileCloseClick();
    form->Menu1->aboutToShow();
    EXPECT_FALSE(form->MenuRubrix->isEnabled());
}

TEST_F(MainRubrixTest, RubrixGetsTheTableFileWholeAndTheTableReopensWithTheNewMenu)
{
    openParts();
    EXPECT_TRUE(form->TreeMenuPanel->isHidden());
    EXPECT_TRUE(form->MenuRubrix->isEnabled());
    installRubrix(dir.file(u"my prog"_qs));
    wex::gui::ScriptedAnswers answers;
    form->MenuRubrix->trigger();
    EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();

    QFile args(dir.file(u"args.txt"_qs));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly)) << "Rubrix did not run";
    const QStringList lines = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], u"1"_qs) << "one argument, blanks and all";
    EXPECT_EQ(QFileInfo(lines[1]).canonicalFilePath(),
              QFileInfo(QDir(dataFolder()).filePath(u"parts.tab"_qs)).canonicalFilePath());

    ASSERT_TRUE(form->DBTable->Active());
    EXPECT_EQ(QFileInfo(form->DBTable->TableName()).fileName().toUpper(), u"PARTS.DBF"_qs);
    EXPECT_FALSE(form->TreeMenuPanel->isHidden()) << "the menu Rubrix wrote is shown";
    EXPECT_TRUE(form->TreeMenu->Active());
    EXPECT_TRUE(nodeTexts().contains(u"Small motors"_qs));
    select(u"0101"_qs);
    EXPECT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));
}

// wexdb in English starts Rubrix in English, whichever Language.ini Rubrix would read itself;
// the language is handed to Rubrix only, not left in wexdb's own environment.
TEST_F(MainRubrixTest, RubrixSpeaksTheLanguageOfWexdb)
{
    openParts();
    const QString prog = dir.file(u"prog"_qs);
    QDir().mkpath(prog);
    ProgramDir = prog + u'/';
    // the real Rubrix, which shows its first window and ends
    const QString shown = dir.file(u"rubrix.txt"_qs);
    const QString script = QDir(prog).filePath(u"rubrix"_qs);
    writeText(script,
              u"#!/bin/sh\nWEX_START_CHECK=1 QT_QPA_PLATFORM=offscreen \"%1\" \"$@\" > \"%2\" 2>&1\n"_qs.arg(
                  QStringLiteral(WEX_BINARY_DIR "/bin/rubrix"), shown));
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner | QFile::ExeUser);
    const QString before = GetLanguageCode();
    SetLanguageFiles(u"en"_qs);
    wex::gui::ScriptedAnswers answers;
    form->MenuRubrix->trigger();
    SetLanguageFiles(before);
    EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();
    const QString lines = QString::fromUtf8(testsupport::readAll(shown));
    EXPECT_TRUE(lines.contains(u"window Kanvaro table to menu file wizard"_qs)) << lines.toStdString();
    EXPECT_FALSE(qEnvironmentVariableIsSet(LanguageCodeVariable));
    EXPECT_TRUE(form->DBTable->Active());
}

// With a data folder in use wexdb reads its own copy of the table's set-up file there, while
// Rubrix, which knows no data folder, links the menu in the file beside the table. Back in
// wexdb the menu Rubrix linked shows, whatever the copy held before.
TEST_F(MainRubrixTest, TheMenuRubrixLinkedShowsWhenTheDataFolderHasItsOwnSetupFile)
{
    const struct {
        const char *name;
        const char *beside; // the set-up file beside the table before Rubrix runs
        const char *own;    // the data folder's copy before wexdb opens the table
    } cases[] = {
        {"the table's set-up file, copied into the data folder", "[Export]\n$Separator=;\n", nullptr},
        {"a set-up file of the data folder's own", nullptr, "[Export]\n$Separator=;\n"},
        {"an older link in the data folder's copy", "[Export]\n$Separator=;\n",
         "[MenuLink]\nLink=OLDLINK\nDBTable=GONE\n[Export]\n$Separator=;\n"},
    };
    const QString home = dir.file(u"home/"_qs);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        QDir(dataFolder()).removeRecursively();
        QDir(home).removeRecursively();
        QDir(dir.file(u"stage"_qs)).removeRecursively();
        QDir().mkpath(home);
        QDir().mkpath(dataFolder());
        DataDir = home;
        const QString beside = QDir(dataFolder()).filePath(u"PARTS.IDB"_qs);
        if (c.beside)
            writeText(beside, QString::fromUtf8(c.beside));
        const QString own = idbFileOf(QDir(dataFolder()).filePath(u"PARTS.DBF"_qs), u"PARTS.DBF"_qs);
        ASSERT_NE(QFileInfo(own).absolutePath(), QFileInfo(beside).absolutePath());
        if (c.own)
            writeText(own, QString::fromUtf8(c.own));
        openParts();
        ASSERT_TRUE(QFileInfo(own).isFile()) << "wexdb keeps its own copy";
        EXPECT_TRUE(form->TreeMenuPanel->isHidden());

        // Rubrix as it writes: the tables, and the link added to the file beside the table
        const QString stage = dir.file(u"stage"_qs);
        QDir().mkpath(stage);
        makeDbfMenu(stage, menuRows());
        makeDbfData(stage, dataRows(), u"PARTS.DBF"_qs);
        const QString prog = dir.file(u"rubrix prog"_qs);
        QDir().mkpath(prog);
        ProgramDir = prog + u'/';
        const QString script = QDir(prog).filePath(u"rubrix"_qs);
        writeText(script, u"#!/bin/sh\ncp \"%1\"/* \"%2\"/\nprintf '[MenuLink]\\r\\nFILE=MENU.DBF\\r\\nLINK=MENULINK\\r\\n' >> \"%3\"\n"_qs
                              .arg(stage, dataFolder(), beside));
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner | QFile::ExeUser);

        wex::gui::ScriptedAnswers answers;
        form->MenuRubrix->trigger();
        EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();
        ASSERT_TRUE(form->DBTable->Active());
        EXPECT_FALSE(form->TreeMenuPanel->isHidden()) << "the menu Rubrix linked is shown";
        EXPECT_TRUE(form->TreeMenu->Active());
        EXPECT_TRUE(nodeTexts().contains(u"Small motors"_qs));
        rtl::IniFile copy(own);
        EXPECT_EQ(copy.ReadString(u"MenuLink"_qs, u"File"_qs, QString()), u"MENU.DBF"_qs);
        EXPECT_FALSE(copy.ValueExists(u"MenuLink"_qs, u"DBTable"_qs)) << "the old link is gone";
        EXPECT_EQ(copy.ReadString(u"Export"_qs, u"$Separator"_qs, QString()), u";"_qs)
            << "the copy keeps its other settings";
        form.reset();
    }
    DataDir.clear();
}

TEST_F(MainRubrixTest, ARubrixThatCannotStartIsReportedAndTheTableReopens)
{
    openParts();
    const struct {
        const char *name;
        bool file;
    } cases[] = {{"missing", false}, {"not a program", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString prog = dir.file(QString::fromLatin1(c.name));
        QDir().mkpath(prog);
        ProgramDir = prog + u'/';
        if (c.file)
            writeText(QDir(prog).filePath(u"RUBRIX"_qs), u"no program"_qs);
        wex::gui::ScriptedAnswers answers;
        form->MenuRubrixClick();
        const QStringList asked = texts(answers);
        ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
        EXPECT_TRUE(asked[0].startsWith(u"The program "_qs)) << asked[0].toStdString();
        EXPECT_TRUE(asked[0].contains(prog)) << asked[0].toStdString();
        EXPECT_TRUE(asked[0].endsWith(u"could not be started."_qs)) << asked[0].toStdString();
        ASSERT_TRUE(form->DBTable->Active());
        EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
        EXPECT_EQ(shownCodes(), (QStringList{u"P1"_qs, u"P2"_qs}));
    }
}
