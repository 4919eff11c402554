// The database and table commands of the main window.
#include "MainFixtures.h"

#include "core/db/wexQuery.h"
#include "editor/NewDBWiz.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/SysUtils.h"
#include "views/SQLdialog.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace maintest;
using wex::gui::ScriptedAnswers;

namespace
{

// Records in the dBase file, deleted ones included.
int physicalCount(const QString &file)
{
    // A table object of its own, opened straight on the path, so the count does not depend on what
    // the window shows, filters or hides. It lives only for this call.
    bde::TTable t;
    t.SetTableName(file);
    t.Open();
    return int(t.QuickRecordCount());
}

// Scope guard for the file dialogs: while it lives, a dialog request is answered with this one
// path, whatever was asked. The script is set globally, so keep one guard at a time and end its
// block before a dialog should behave differently.
struct FileAnswer {
    explicit FileAnswer(const QString &file)
    {
        // The path is captured by value because the script is run long after the constructor's
        // reference argument may be gone.
        wex::gui::setFileDialogScript([file](const wex::gui::FileDialogRequest &) {
            return wex::gui::FileDialogAnswer{file, 0};
        });
    }
    ~FileAnswer() { wex::gui::clearFileDialogScript(); }
};

} // namespace

// A dBase delete only marks the record, so the physical count stays 3 until the pack rewrites the
// file and takes it to 2.
TEST_F(MainWindowTest, PackRemovesDeletedRecordsAndReopensShared)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    db::TDataSet *ds = form->BoundDataSet();
    ds->First();
    {
        // the window asks before a record goes
        ScriptedAnswers yes;
        // Answer 1 stands for Yes and 2 for No in these tests. The block ends this script before
        // the next one is set up.
        yes.answer(1);
        ds->Delete();
        EXPECT_EQ(yes.asked().size(), 1);
    }
    EXPECT_EQ(physicalCount(parts), 3);
    EXPECT_TRUE(form->FilePack->isEnabled());
    // No answer is queued: the pack must run without a question, and an error message would show
    // up in asked().
    ScriptedAnswers answers;
    form->FilePackClick();
    EXPECT_EQ(answers.asked().size(), 0) << (answers.asked().isEmpty() ? "" : answers.last().text.toStdString());
    EXPECT_TRUE(form->DBTable->Active());
    // Packing needs the table for itself; afterwards it must be open shared again, or other users
    // would stay locked out.
    EXPECT_FALSE(form->DBTable->Exclusive());
    EXPECT_TRUE(form->DBGrid->isVisibleTo(form.get()));
    // The window lets go of the table before the file is counted, so the figure comes from the
    // finished file: 3 records less the one deleted.
    form.reset();
    EXPECT_EQ(physicalCount(parts), 2) << answers.asked().size();
}

TEST_F(MainWindowTest, CompactAccessReopensTheSameTable)
{
    setProgramType();
    const QString mdb = makeAccess();
    startWith({mdb + u";ORDERS"_qs});
    ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    // Only the address is kept, to show that the command made a new connection. The object behind
    // it must not be used after the command.
    const TwexDBConnection *before = form->DBConnection;
    ScriptedAnswers answers;
    form->FilePackClick();
    EXPECT_EQ(answers.asked().size(), 0);
    ASSERT_TRUE(form->DBConnection && form->DBConnection->Connected());
    EXPECT_NE(form->DBConnection, before);
    EXPECT_EQ(form->DBTable->TableName(), u"ORDERS"_qs);
    // The record count shows that the data came through the compacting, not just the table's name.
    EXPECT_EQ(recordCount(), 1);
    EXPECT_TRUE(QFileInfo(mdb).isFile());
    EXPECT_TRUE(QDir(QFileInfo(mdb).path()).entryList({u"temp*"_qs}).isEmpty()) << "no half-made copy is left";
}

TEST_F(MainWindowTest, PackOfOtherDatabasesIsRefusedAndUpdateIndexSkipsADO)
{
    setProgramType();
    const QString mdb = makeAccess();
    startWith({mdb + u";ITEMS"_qs});
    // The open database is still the Access file; only the type on the connection changes. That is
    // enough to reach the refusal, since the command goes by that type, and no Excel file is
    // needed.
    form->DBConnection->SetConnectionType(ctExcel);
    ScriptedAnswers answers;
    form->FilePackClick();
    // An ASSERT, because last() below needs at least one entry.
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(522), mdb));
    // The real type is put back before the index command, which has to pass over an ADO table
    // without a message and leave it open.
    form->DBConnection->SetConnectionType(ctAccess);
    // Drops the refusal recorded above, so that the count of 0 below belongs to the index command
    // alone.
    answers.clear();
    form->FileUpdateIndexClick();
    EXPECT_EQ(answers.asked().size(), 0);
    EXPECT_TRUE(form->DBTable->Active());
}

TEST_F(MainWindowTest, RebuildingTheIndexesKeepsTheTableOpen)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    ScriptedAnswers answers;
    form->FileUpdateIndexClick();
    EXPECT_EQ(answers.asked().size(), 0);
    EXPECT_TRUE(form->DBTable->Active());
    // As with packing, exclusive use must end with the command; the 3 records show that the
    // rebuilt table reads in full.
    EXPECT_FALSE(form->DBTable->Exclusive());
    EXPECT_EQ(recordCount(), 3);
}

TEST_F(MainWindowTest, EmptyAsksFirstAndEmptiesOnYes)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    {
        ScriptedAnswers no;
        // No comes first because it must leave the 3 records in place for the Yes that follows on
        // the same window.
        no.answer(2);
        form->FileEmptyClick();
        EXPECT_EQ(no.last().text, rtl::Format(LangText(121), form->DBTable->TableName()));
        EXPECT_EQ(no.last().caption, LangText(65));
        EXPECT_EQ(recordCount(), 3);
    }
    ScriptedAnswers yes;
    yes.answer(1);
    form->FileEmptyClick();
    EXPECT_EQ(yes.asked().size(), 1);
    EXPECT_EQ(recordCount(), 0);
}

TEST_F(MainWindowTest, DeleteTableDropsItAfterTheQuestion)
{
    setProgramType();
    const QString mdb = makeAccess();
    startWith({mdb + u";ORDERS"_qs});
    ScriptedAnswers answers;
    answers.answer(1);
    form->FileDeleteClick();
    EXPECT_EQ(answers.asked().size(), 1);
    // findText gives -1 when the text is missing, and a current index of -1 means that no table is
    // chosen.
    EXPECT_EQ(form->cbTableNames->findText(u"ORDERS"_qs), -1);
    EXPECT_EQ(form->cbTableNames->currentIndex(), -1);
    QStringList names;
    // The connection is asked as well, so a name merely taken out of the list box would not pass.
    // The comparison ignores case so that a differently written ORDERS cannot slip through, and
    // ITEMS must survive.
    form->DBConnection->GetTableNames(names);
    EXPECT_FALSE(names.contains(u"ORDERS"_qs, Qt::CaseInsensitive));
    EXPECT_TRUE(names.contains(u"ITEMS"_qs, Qt::CaseInsensitive));
}

TEST_F(MainWindowTest, SQLResultIsShownAndTheWindowGoesBackToTables)
{
    setProgramType();
    const QString mdb = makeAccess();
    startWith({mdb + u";ITEMS"_qs});
    // The script stands in for the user in each modal dialog. Any dialog other than the SQL one is
    // cancelled, so an unexpected one cannot leave the test waiting.
    wex::gui::ScopedModalScript sql([](QDialog &d) -> std::optional<int> {
        auto *dlg = qobject_cast<TSQLdialog *>(&d);
        if (!dlg)
            return wex::gui::mrCancel;
        dlg->Memo1->setPlainText(u"SELECT NAME FROM ITEMS WHERE CODE = 'I2'"_qs);
        // The statement is run before the dialog ends with OK; the window then takes over its
        // result as the bound dataset.
        dlg->RunSQLExecute();
        return wex::gui::mrOk;
    });
    ScriptedAnswers answers;
    form->FunctionSQLClick();
    EXPECT_EQ(answers.asked().size(), 0) << (answers.asked().isEmpty() ? "" : answers.last().text.toStdString());
    ASSERT_TRUE(form->DBQuery->Active());
    EXPECT_EQ(form->BoundDataSet(), form->DBQuery->Dataset());
    EXPECT_EQ(recordCount(), 1);
    // While a query is shown no table is chosen, so the table's properties are disabled and the
    // list has no current entry.
    EXPECT_FALSE(form->FileProperties->isEnabled());
    EXPECT_EQ(form->cbTableNames->currentIndex(), -1);
    // choosing a table in the list leaves the query
    form->cbTableNames->setCurrentIndex(form->cbTableNames->findText(u"ORDERS"_qs));
    // The handler is called directly, so the switch happens whichever signal of the list box the
    // window listens to.
    form->cbTableNamesChange();
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    EXPECT_FALSE(form->DBQuery->Active());
}

// Back from an SQL result through the table box, the grid shows as many records as it has room
// for, not only the first.
TEST_F(MainWindowTest, BackFromAnSqlResultTheGridShowsEveryRowAgain)
{
    setProgramType();
    const QString folder = dir.file(u"data"_qs);
    {
        // The table is built and closed in a block of its own, so the window opens a finished file
        // that nothing else holds.
        auto t = edtest::createTableIn(folder, u"MANY.DBF"_qs,
                                       {{u"CODE"_qs, db::ftString, 10}, {u"QTY"_qs, db::ftInteger, 6}});
        QList<QVariantList> rows;
        // CODE and QTY run together from M1/1 to M14/14, so QTY = 3 picks exactly one record and a
        // row's text tells its position.
        for (int i = 1; i <= 14; ++i)
            rows << QVariantList{u"M%1"_qs.arg(i), i};
        edtest::appendRows(*t, rows);
        t->Close();
    }
    startWith({QDir(folder).filePath(u"MANY.DBF"_qs)});
    ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    // The number of rows with room depends on the laid-out grid, so the window is shown and its
    // events handled before measuring.
    form->show();
    QApplication::processEvents();
    auto *m = form->DBGrid->GridModel();
    // The model holds only as many rows as fit: with room for 9 it has 9 rows, with room for 20 it
    // has the table's 14.
    const int room = std::min(14, m->RowsOnScreen());
    // With room for one or two rows, the query's single row could hardly be told from a full grid,
    // and the test would prove little.
    ASSERT_GT(room, 2);
    EXPECT_EQ(m->rowCount(), room);
    wex::gui::ScopedModalScript sql([](QDialog &d) -> std::optional<int> {
        auto *dlg = qobject_cast<TSQLdialog *>(&d);
        if (!dlg)
            return wex::gui::mrCancel;
        dlg->Memo1->setPlainText(u"SELECT CODE FROM MANY WHERE QTY = 3"_qs);
        dlg->RunSQLExecute();
        return wex::gui::mrOk;
    });
    ScriptedAnswers answers;
    form->FunctionSQL->trigger();
    ASSERT_TRUE(form->DBQuery->Active());
    EXPECT_EQ(m->rowCount(), 1);
    // Matched by its start, so the entry is found with or without the file extension.
    form->cbTableNames->setCurrentIndex(form->cbTableNames->findText(u"MANY"_qs, Qt::MatchStartsWith));
    form->cbTableNamesChange();
    QApplication::processEvents();
    ASSERT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    // A disable call left without its enable would keep the grid from following the table.
    EXPECT_FALSE(form->DBTable->Dataset()->ControlsDisabled());
    EXPECT_EQ(m->rowCount(), room);
    // Model rows count from 0 and codes from 1, so the last row, room - 1, must show the code
    // numbered room: row 8 shows M9.
    EXPECT_EQ(m->data(m->index(room - 1, 0)).toString(), u"M%1"_qs.arg(room));
    EXPECT_TRUE(answers.asked().isEmpty()) << texts(answers).join(u'|').toStdString();
}

TEST_F(MainWindowTest, SaveAsXMLOnlyForADOTables)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    const QString xml = dir.file(u"out.xml"_qs);
    {
        FileAnswer answer(xml);
        // Called directly and not through the action: a disabled QAction ignores trigger(), and
        // the handler's own check on the table type might never run.
        form->acSaveAsXMLExecute();
        EXPECT_FALSE(QFileInfo::exists(xml)) << "nothing for a dBase table";
    }
    // The dBase window goes before a second one is started on the Access table.
    form.reset();
    startWith({makeAccess() + u";ITEMS"_qs});
    FileAnswer answer(xml);
    form->acSaveAsXML->trigger();
    ASSERT_TRUE(QFileInfo::exists(xml));
    const QByteArray text = testsupport::readAll(xml);
    EXPECT_TRUE(text.contains("First") && text.contains("Second"));
}

TEST_F(MainWindowTest, DataLinkFilePropertiesWriteTheFileAndCloseItsDatabase)
{
    setProgramType();
    const QString mdb = makeAccess();
    const QString udl = dir.file(u"shop.udl"_qs);
    SaveUdlConnectionString(udl, JetProviderString() + u";Data Source="_qs + mdb);
    makeForm();
    form->OpenDatabase(udl, ctUDL, u"ITEMS"_qs);
    ASSERT_TRUE(form->DBConnection && form->DBConnection->Connected());
    QString shown;
    // Replaces the data link editor with a function that notes the string it was given and returns
    // it with one setting added, as if the user had pressed OK.
    SetUdlEditor([&](QWidget *, const QString &, const QString &current) {
        shown = current;
        return std::optional<QString>(current + u";Mode=Read"_qs);
    });
    // The file chosen is the one the window has open through its connection, which is the case
    // where the database has to be closed.
    FileAnswer answer(udl);
    form->FileUDLPropertiesClick();
    SetUdlEditor(nullptr);
    EXPECT_TRUE(shown.contains(mdb));
    EXPECT_TRUE(LoadUdlConnectionString(udl).contains(u"Mode=Read"_qs));
    EXPECT_EQ(form->DBConnection, nullptr) << "the database of that file is closed";
}

TEST_F(MainWindowTest, NewWizardCancelledReopensTheTable)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    form->FileNewClick(); // the fixture cancels the wizard
    ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    // Cancelling must lead back to the same table with its records, not to an empty window.
    EXPECT_EQ(recordCount(), 3);
}

// A table copied from another database by the new-database wizard: the wizard, which borrows
// the window's connection and table, is gone before the window frees them for the new table.
TEST_F(MainWindowTest, NewWizardCopyFromAnotherDatabaseIsFreedBeforeTheWindowsConnection)
{
    setProgramType();
    const QString mdb = makeAccess();
    const QString other = wraptest::makeAccessDb(dir, u"other.mdb"_qs,
                                                 {u"CREATE TABLE Parts (Code TEXT(5), Qty INTEGER)"_qs,
                                                  u"INSERT INTO Parts VALUES ('a', 1)"_qs,
                                                  u"INSERT INTO Parts VALUES ('b', 2)"_qs});
    const QString target = wraptest::makeAccessDb(dir, u"to.mdb"_qs, {});
    startWith({mdb + u";ITEMS"_qs});
    // Kept for comparison by address only; the window frees this connection when it moves to the
    // new table.
    TwexDBConnection *const borrowed = form->DBConnection;
    ASSERT_NE(borrowed, nullptr);
    bool sawWizard = false;
    // Three outcomes are told apart: no value means the wizard was never destroyed, false that it
    // went after the connection had been replaced, true the required order.
    std::optional<bool> windowKeptItsConnection;
    wex::gui::ScopedModalScript wizard([&](QDialog &d) -> std::optional<int> {
        auto *w = qobject_cast<TNewDBWizard *>(&d);
        if (!w)
            return wex::gui::mrCancel;
        sawWizard = true;
        // destroyed is emitted from the wizard's destructor, so this looks at the window's
        // connection at the very moment the wizard goes.
        QObject::connect(w, &QObject::destroyed, [&] { windowKeptItsConnection = form->DBConnection == borrowed; });
        // The pages are walked as a user would: kind of table, then copying, then source and
        // target. The last click on Next carries out the copy.
        w->rbAccessTable->setChecked(true);
        w->NextBtn->click();
        w->rbCopyTable->setChecked(true);
        w->NextBtn->click();
        w->FromDbEdit->setText(other);
        w->FromTableCombo->setEditText(u"Parts"_qs);
        w->ToDBedit->setText(target);
        w->ToTableCombo->setEditText(u"Copied"_qs);
        w->NextBtn->click();
        // The result the wizard set itself is handed on, so a copy that failed is not turned into
        // a success here.
        return d.result();
    });
    ScriptedAnswers answers;
    form->FileNew->trigger();
    EXPECT_TRUE(answers.asked().isEmpty()) << (answers.asked().isEmpty() ? "" : answers.last().text.toStdString());
    ASSERT_TRUE(sawWizard);
    ASSERT_TRUE(windowKeptItsConnection.has_value());
    EXPECT_TRUE(*windowKeptItsConnection);
    // the window shows the copy in the target database
    ASSERT_TRUE(form->DBConnection && form->DBTable && form->DBTable->Active());
    EXPECT_EQ(QFileInfo(form->DBConnection->GetDBName()).fileName(), u"to.mdb"_qs);
    EXPECT_EQ(form->DBTable->TableName(), u"Copied"_qs);
    EXPECT_EQ(recordCount(), 2);
}

TEST_F(MainWindowTest, ImportRunsWithoutTheEditHooksAndPutsThemBack)
{
    setProgramType();
    const QString parts = makeParts();
    startWith({parts});
    db::TDataSet *ds = form->DBTable->Dataset();
    int posts = 0;
    // A counting hook takes the place of the window's own; it shows later that the same hook came
    // back after the import.
    ds->BeforePost = [&](db::TDataSet *) { ++posts; };
    bool hooksGone = false;
    // Stands in for the real import. It looks at the hooks while the import is running, the only
    // time they should be missing, and returns with the table closed.
    ImpExpEntries().ImportFromFile = [&](TwexTable *t, const QString &file, const QString &ini) {
        hooksGone = !t->Dataset()->BeforePost && !t->Dataset()->BeforeDelete;
        EXPECT_TRUE(file.isEmpty());
        EXPECT_EQ(ini, form->DBIniFileName);
        t->Dataset()->Close();
        return 0;
    };
    form->FileImportClick();
    EXPECT_TRUE(hooksGone);
    EXPECT_TRUE(ds->Active()) << "a table the import closed is opened again";
    // One edit and post must run the restored hook exactly once.
    ds->Edit();
    ds->Post();
    EXPECT_EQ(posts, 1);
}
