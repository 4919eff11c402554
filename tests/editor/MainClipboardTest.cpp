// The record clipboard of the main window on the platform's clipboard: field texts through the
// grid, the grid's editor and the record view, whole records with the private marker, and the
// states and captions of the cut, copy and paste commands.
#include "MainFixtures.h"

#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/gui/KeyState.h"
#include "views/DBRecordEdit.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace maintest;

// Drives the window's cut, copy and paste actions against the real clipboard and checks the
// dataset's state and values after each step. In field mode the text itself travels through the
// clipboard. In whole-record mode the clipboard carries just a marker while the values wait in the
// form's CopyRecord, so a paste needs both. Tests open a table, give the grid or record view the
// focus, choose the mode with SetRowSelect or SetRecordSelected, and then trigger the commands.
// The member ds follows the form's bound dataset and has to be read again after another table is
// opened.
class MainClipboardTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The clipboard outlives the window, so a marker left by an earlier test could otherwise
        // enable a paste here.
        QApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // The override is shared by the whole process; a Shift or Ctrl left in it would turn later
        // tests to whole-record mode.
        wex::gui::setKeyStateOverride(std::nullopt);
        MainWindowTest::TearDown();
    }
    // PARTS.DBF (CODE, NAME, QTY; C1 to C3), shown with the keyboard in the grid.
    void openParts()
    {
        // Qualified because this method hides the base class's one of the same name.
        MainWindowTest::openParts(TableKind::DBase);
        ASSERT_FALSE(HasFatalFailure());
        // Borrowed from the form, so it must not be deleted here.
        ds = form->BoundDataSet();
        showWithFocus(form->DBGrid);
    }
    void showWithFocus(QWidget *w)
    {
        form->show();
        // Qt gives a widget the keyboard focus only in the active window, and the commands depend
        // on where the focus is.
        QApplication::setActiveWindow(form.get());
        w->setFocus();
        QApplication::processEvents();
    }
    void selectColumn(const QString &field) { maintest::selectColumn(form.get(), field); }
    QString value(const QString &field) const { return ds->FieldByName(field)->AsString(); }
    static QMimeData const *clip() { return QApplication::clipboard()->mimeData(); }
    // The clipboard may have no data object at all, so that is tested before its formats.
    static bool markerOnClipboard() { return clip() && clip()->hasFormat(TMainForm::RecordClipboardFormat()); }
    QAction *popupItem(const char *name) const
    {
        // Null when no action has that object name; callers assert on it before use.
        return form->DBGridPopupMenu->findChild<QAction *>(QLatin1String(name));
    }

    db::TDataSet *ds = nullptr;
};

TEST_F(MainClipboardTest, FieldTextGoesThroughTheClipboardInTheGrid)
{
    openParts();
    ASSERT_FALSE(HasFatalFailure());
    selectColumn(u"NAME"_qs);
    form->EditCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"Name 1"_qs);
    // A single field travels as plain text, so no marker may go with it.
    EXPECT_FALSE(markerOnClipboard());
    EXPECT_TRUE(form->PasteToolBtn->isEnabled());

    ds->Next();
    form->EditPaste->trigger();
    // The paste opens the record for editing but does not post it, which is why the test posts it
    // itself.
    EXPECT_EQ(ds->State(), db::dsEdit);
    EXPECT_EQ(value(u"NAME"_qs), u"Name 1"_qs);
    ds->Post();

    // trailing blanks and line ends of the clipboard text are dropped
    QApplication::clipboard()->setText(u"Pasted  \r\n"_qs);
    ds->Next();
    form->PasteToolBtn->trigger();
    EXPECT_EQ(value(u"NAME"_qs), u"Pasted"_qs);
    ds->Post();

    // cut: the text goes to the clipboard and the field is emptied
    ds->First();
    // The column is still NAME, and the first record was never changed, so the text cut is Name 1.
    form->CutToolBtn->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"Name 1"_qs);
    EXPECT_TRUE(ds->FieldByName(u"NAME"_qs)->AsString().isEmpty());
    // The cut was an unposted edit, so cancelling it brings the field's text back.
    ds->Cancel();
    EXPECT_EQ(value(u"NAME"_qs), u"Name 1"_qs);
}

TEST_F(MainClipboardTest, TheGridsEditorCutsCopiesAndPastesItsSelection)
{
    openParts();
    ASSERT_FALSE(HasFatalFailure());
    selectColumn(u"NAME"_qs);
    form->DBGrid->edit(form->DBGrid->currentIndex());
    QApplication::processEvents();
    // The cell's editor has the focus now, and it is where the commands must act instead of on the
    // field.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Makes sure the line edit found belongs to the grid and is not another one in the window.
    ASSERT_TRUE(form->DBGrid->isAncestorOf(editor));
    editor->setSelection(0, 4);
    form->EditCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"Name"_qs);
    // Moving the cursor clears the selection, so the paste appends: Name 1 and Name give Name
    // 1Name.
    editor->setCursorPosition(editor->text().size());
    form->EditPaste->trigger();
    EXPECT_EQ(editor->text(), u"Name 1Name"_qs);
    // Five characters, Name and the blank after it, are cut from Name 1Name, which leaves 1Name.
    editor->setSelection(0, 5);
    form->EditCut->trigger();
    EXPECT_EQ(editor->text(), u"1Name"_qs);
    // The trailing blank stays on the clipboard; a cut in the editor takes the selection exactly.
    EXPECT_EQ(QApplication::clipboard()->text(), u"Name "_qs);
}

TEST_F(MainClipboardTest, WholeRecordsAreCopiedAndPastedThroughTheMarker)
{
    openParts();
    ASSERT_FALSE(HasFatalFailure());
    ds->Next(); // C2
    form->DBGrid->SetRowSelect(true);
    // Older text is put there first, so that the check for no text shows the copy replaced it.
    QApplication::clipboard()->setText(u"old text"_qs);
    form->EditCopy->trigger();
    // the clipboard holds the marker only
    EXPECT_TRUE(markerOnClipboard());
    EXPECT_FALSE(clip()->hasText());
    ASSERT_TRUE(form->CopyRecord.has_value());
    // One value for each field in field order, so index 1 is NAME and index 2 is QTY.
    ASSERT_EQ(int(form->CopyRecord->size()), ds->FieldCount());
    EXPECT_EQ((*form->CopyRecord)[1].toString(), u"Name 2"_qs);
    EXPECT_EQ((*form->CopyRecord)[2].toInt(), 20);

    // cut does nothing in whole-row selection
    form->EditCut->trigger();
    EXPECT_EQ(ds->State(), db::dsBrowse);
    EXPECT_EQ(value(u"NAME"_qs), u"Name 2"_qs);

    form->EditPaste->trigger();
    // In whole-record mode a paste starts a new record and leaves C2 untouched.
    ASSERT_EQ(ds->State(), db::dsInsert);
    EXPECT_EQ(value(u"CODE"_qs), u"C2"_qs);
    EXPECT_EQ(value(u"NAME"_qs), u"Name 2"_qs);
    EXPECT_EQ(value(u"QTY"_qs), u"20"_qs); // the last field as well
    // pasting again fills the record being inserted instead of inserting another
    ds->FieldByName(u"NAME"_qs)->SetAsString(u"Changed"_qs);
    form->EditPaste->trigger();
    EXPECT_EQ(value(u"NAME"_qs), u"Name 2"_qs);
    // The new record gets a code of its own, so it can be told from the C2 it was copied from.
    ds->FieldByName(u"CODE"_qs)->SetAsString(u"C4"_qs);
    ds->Post();
    // Three records and one more: the two pastes filled the same insert.
    EXPECT_EQ(recordCount(), 4);

    // single field from the copied record
    form->DBGrid->SetRowSelect(false);
    ds->First();
    selectColumn(u"QTY"_qs);
    // The marker is still on the clipboard, so one field takes its value from the copied record:
    // QTY gets 20 from C2.
    form->EditPaste->trigger();
    EXPECT_EQ(value(u"QTY"_qs), u"20"_qs);
    EXPECT_EQ(value(u"NAME"_qs), u"Name 1"_qs);
    ds->Cancel();
}

TEST_F(MainClipboardTest, ARecordPastedIntoAnotherTableFillsTheFieldsItCan)
{
    openEmbedded(
        u"shop.mdb"_qs,
        {u"CREATE TABLE WIDE (ID COUNTER PRIMARY KEY, A TEXT(10), B TEXT(10), C TEXT(10), D TEXT(10))"_qs,
         u"INSERT INTO WIDE (A, B, C, D) VALUES ('a', 'b', 'c', 'd')"_qs,
         u"CREATE TABLE NARROW (ID COUNTER PRIMARY KEY, X TEXT(10))"_qs,
         u"INSERT INTO NARROW (X) VALUES ('x')"_qs},
        u"WIDE"_qs);
    ASSERT_FALSE(HasFatalFailure());
    ds = form->BoundDataSet();
    showWithFocus(form->DBGrid);
    form->DBGrid->SetRowSelect(true);
    form->EditCopy->trigger();
    ASSERT_TRUE(markerOnClipboard());
    // The counter's value is copied with the rest, although a paste does not write it.
    EXPECT_EQ((*form->CopyRecord)[0].toInt(), 1);

    // more fields than the table has: only those that exist; the counter keeps its own value
    form->OpenTable(u"NARROW"_qs);
    // Opening a table changes the bound dataset, so the old pointer must not be used any longer.
    ds = form->BoundDataSet();
    form->DBGrid->setFocus();
    form->DBGrid->SetRowSelect(true);
    form->EditPaste->trigger();
    ASSERT_EQ(ds->State(), db::dsInsert);
    // Values are matched by position, not by name: A is second in WIDE, X is second in NARROW, so
    // X receives a.
    EXPECT_EQ(value(u"X"_qs), u"a"_qs);
    // Still null during the insert; the database gives the number when the record is posted.
    EXPECT_TRUE(ds->FieldByName(u"ID"_qs)->IsNull());
    ds->Post();
    ds->Last();
    EXPECT_EQ(ds->FieldByName(u"ID"_qs)->AsLargeInt(), 2); // a counter of its own
    EXPECT_EQ(value(u"X"_qs), u"a"_qs);

    // a single-field paste into the counter leaves it as it is
    form->DBGrid->SetRowSelect(false);
    ds->First();
    const QString id = value(u"ID"_qs);
    // The assertion after this confirms that column 1 really is the counter, or the paste would
    // test some other field.
    form->DBGrid->SetCol(1);
    ASSERT_EQ(form->DBGrid->SelectedField()->FieldName(), u"ID"_qs);
    form->EditPaste->trigger();
    EXPECT_EQ(value(u"ID"_qs), id);
    // The paste may or may not have opened an edit; either is accepted as long as the counter's
    // value is unchanged.
    if (ds->State() != db::dsBrowse)
        ds->Cancel();

    // fewer fields than the table has: the rest stay as the insert made them
    form->DBGrid->SetRowSelect(true);
    form->EditCopy->trigger();
    form->OpenTable(u"WIDE"_qs);
    ds = form->BoundDataSet();
    form->DBGrid->setFocus();
    form->DBGrid->SetRowSelect(true);
    form->EditPaste->trigger();
    ASSERT_EQ(ds->State(), db::dsInsert);
    // The second value lands in the second field, A, and there is nothing left for B, C and D.
    EXPECT_EQ(value(u"A"_qs), u"x"_qs);
    EXPECT_TRUE(ds->FieldByName(u"B"_qs)->IsNull());
    EXPECT_TRUE(ds->FieldByName(u"D"_qs)->IsNull());
    ds->Cancel();
}

TEST_F(MainClipboardTest, InvisibleAndReadOnlyFieldsAreNotFilled)
{
    openParts();
    ASSERT_FALSE(HasFatalFailure());
    form->DBGrid->SetRowSelect(true);
    form->EditCopy->trigger();
    // Changed after the copy, so CopyRecord does hold both values and it is the paste that must
    // skip the fields.
    ds->FieldByName(u"NAME"_qs)->SetVisible(false);
    ds->FieldByName(u"QTY"_qs)->SetReadOnly(true);
    form->EditPaste->trigger();
    ASSERT_EQ(ds->State(), db::dsInsert);
    EXPECT_EQ(value(u"CODE"_qs), u"C1"_qs);
    EXPECT_TRUE(ds->FieldByName(u"NAME"_qs)->IsNull());
    EXPECT_TRUE(ds->FieldByName(u"QTY"_qs)->IsNull());
    ds->Cancel();
}

TEST_F(MainClipboardTest, AMarkerWithoutACopiedRecordPastesNothing)
{
    openParts();
    ASSERT_FALSE(HasFatalFailure());
    auto *marker = new QMimeData;
    marker->setData(TMainForm::RecordClipboardFormat(), QByteArray());
    // setMimeData takes ownership of the object, so the test does not delete it.
    QApplication::clipboard()->setMimeData(marker); // as another running copy leaves it
    form->DBGrid->SetRowSelect(true);
    // The menus set their commands' states when they are about to open, so the signal is sent
    // without showing one.
    emit form->Edit->aboutToShow();
    // The state follows the marker alone; that no values stand behind it shows only when the paste
    // runs.
    EXPECT_TRUE(form->EditPaste->isEnabled());
    form->EditPaste->trigger();
    // CopyRecord is empty in this process, so no insert may be started and the count stays at 3.
    EXPECT_EQ(ds->State(), db::dsBrowse);
    EXPECT_EQ(recordCount(), 3);
}

TEST_F(MainClipboardTest, TheRecordViewCopiesFieldTextsAndWholeRecords)
{
    openParts();
    ASSERT_FALSE(HasFatalFailure());
    form->acRecordView->trigger();
    ASSERT_TRUE(form->DBRecordEdit->isVisible());
    TwexDBEdit *name = form->DBRecordEdit->GetEditForField(ds->FieldByName(u"NAME"_qs));
    TwexDBEdit *code = form->DBRecordEdit->GetEditForField(ds->FieldByName(u"CODE"_qs));
    ASSERT_TRUE(name && code);
    name->setFocus();
    name->selectAll();
    form->EditCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"Name 1"_qs);
    code->setFocus();
    code->selectAll();
    // Replaces the selected text of the CODE edit, so a field's text can be carried to a different
    // field.
    form->EditPaste->trigger();
    EXPECT_EQ(ds->State(), db::dsEdit);
    EXPECT_EQ(code->text(), u"Name 1"_qs);
    // Drops the changed code, so that the whole-record steps start from the stored record.
    ds->Cancel();

    // the whole record selected: copy and paste act on records
    name->setFocus();
    form->DBRecordEdit->SetRecordSelected(true);
    form->EditCopy->trigger();
    EXPECT_TRUE(markerOnClipboard());
    EXPECT_EQ((*form->CopyRecord)[1].toString(), u"Name 1"_qs);
    form->EditCut->trigger(); // nothing in record mode
    EXPECT_EQ(ds->State(), db::dsBrowse);
    // Stands on C3, so the Name 1 pasted next can only have come from the copied first record.
    ds->Last();
    form->EditPaste->trigger();
    ASSERT_EQ(ds->State(), db::dsInsert);
    EXPECT_EQ(value(u"NAME"_qs), u"Name 1"_qs);
    ds->Cancel();
    // one field from the record
    ds->Last();
    // Leaving record mode keeps the marker and the copied values, which the single-field paste
    // then draws on.
    form->DBRecordEdit->SetRecordSelected(false);
    name->setFocus();
    form->EditPaste->trigger();
    EXPECT_EQ(value(u"NAME"_qs), u"Name 1"_qs);
    // C3 keeps its code: only the focused field was filled, and no record was inserted.
    EXPECT_EQ(value(u"CODE"_qs), u"C3"_qs);
    ds->Cancel();
    // Esc anywhere in the window ends the whole-record selection
    form->DBRecordEdit->SetRecordSelected(true);
    // The key goes to a field's edit and not to the record view, so the window has to handle it.
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_FALSE(form->DBRecordEdit->RecordSelected());
}

TEST_F(MainClipboardTest, CommandCaptionsAndStatesFollowTheRecordMode)
{
    openParts();
    ASSERT_FALSE(HasFatalFailure());
    QAction *cut = popupItem("DBGridCut"), *copy = popupItem("DBGridCopy"), *paste = popupItem("DBGridPaste");
    ASSERT_TRUE(cut && copy && paste);
    // The same checks run on both menus, which keep their own actions but share the tool buttons.
    struct Menu {
        QMenu *menu;
        QAction *cut, *copy, *paste;
    } menus[] = {{form->Edit, form->EditCut, form->EditCopy, form->EditPaste},
                 {form->DBGridPopupMenu, cut, copy, paste}};
    for (const Menu &m : menus) {
        SCOPED_TRACE(m.menu->objectName().toStdString());
        form->DBGrid->SetRowSelect(false);
        // Also removes the marker that the first menu's pass leaves behind, so the second pass
        // starts with text alone.
        QApplication::clipboard()->setText(u"text"_qs);
        emit m.menu->aboutToShow();
        EXPECT_TRUE(m.cut->isEnabled());
        EXPECT_TRUE(form->CutToolBtn->isEnabled());
        // The captions differ by mode: texts 272 and 273 for a field, 340 and 341 for a whole
        // record.
        EXPECT_EQ(m.copy->text(), LangText(272));
        EXPECT_EQ(m.paste->text(), LangText(273));
        EXPECT_TRUE(m.paste->isEnabled());
        EXPECT_TRUE(form->PasteToolBtn->isEnabled());

        form->DBGrid->SetRowSelect(true);
        emit m.menu->aboutToShow();
        EXPECT_FALSE(m.cut->isEnabled());
        EXPECT_FALSE(form->CutToolBtn->isEnabled());
        EXPECT_EQ(m.copy->text(), LangText(340));
        EXPECT_EQ(m.paste->text(), LangText(341));
        EXPECT_FALSE(m.paste->isEnabled()) << "text alone does not paste a record";
        EXPECT_FALSE(form->PasteToolBtn->isEnabled());
        // Puts the marker in place of the text, and from then on a record can be pasted.
        form->EditCopy->trigger();
        emit m.menu->aboutToShow();
        EXPECT_TRUE(m.paste->isEnabled());
        EXPECT_TRUE(form->PasteToolBtn->isEnabled());
    }
    // Shift while the Edit menu opens, Ctrl while the grid's menu opens: whole-record mode
    form->DBGrid->SetRowSelect(false);
    wex::gui::setKeyStateOverride(Qt::ShiftModifier);
    emit form->Edit->aboutToShow();
    // The key switches the grid and the record view together, whichever of them is in use.
    EXPECT_TRUE(form->DBGrid->RowSelect());
    EXPECT_TRUE(form->DBRecordEdit->RecordSelected());
    wex::gui::setKeyStateOverride(Qt::NoModifier);
    emit form->DBGridPopupMenu->aboutToShow();
    // Opening the grid's menu without a key ends the record view's selection but keeps the grid's
    // row selection.
    EXPECT_FALSE(form->DBRecordEdit->RecordSelected());
    EXPECT_TRUE(form->DBGrid->RowSelect());
    form->DBGrid->SetRowSelect(false);
    wex::gui::setKeyStateOverride(Qt::ControlModifier);
    emit form->DBGridPopupMenu->aboutToShow();
    EXPECT_TRUE(form->DBGrid->RowSelect());
    // Ctrl with the copy button copies the record
    form->DBGrid->SetRowSelect(false);
    QApplication::clipboard()->clear();
    // Ctrl is still held by the override from the step before.
    form->CopyToolBtn->trigger();
    EXPECT_TRUE(form->DBGrid->RowSelect());
    EXPECT_TRUE(markerOnClipboard());
    // a row selection by the grid disables cut, and paste follows the marker
    form->DBGridRowSelect();
    EXPECT_FALSE(form->CutToolBtn->isEnabled());
    EXPECT_TRUE(form->PasteToolBtn->isEnabled());
    QApplication::clipboard()->setText(u"text"_qs);
    // Another program may have changed the clipboard meanwhile, so the paste state is worked out
    // again when the application is activated.
    form->ApplicationEvents1Activate();
    EXPECT_FALSE(form->PasteToolBtn->isEnabled());
    form->DBGrid->SetRowSelect(false);
    form->ApplicationEvents1Activate();
    // The same text is enough once the grid is back in field mode.
    EXPECT_TRUE(form->PasteToolBtn->isEnabled());
}

TEST_F(MainClipboardTest, TheKeysRunTheWindowsCommands)
{
    openParts();
    ASSERT_FALSE(HasFatalFailure());
    // Keys are sent to the grid, so the result counts only if it really has the focus.
    ASSERT_TRUE(form->DBGrid->hasFocus());
    form->DBGrid->SetRowSelect(true);
    // Goes through the key event and not the action, so it fails if the grid keeps the shortcut
    // for itself.
    QTest::keyClick(form->DBGrid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(markerOnClipboard());
    QTest::keyClick(form->DBGrid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ds->State(), db::dsInsert);
    EXPECT_EQ(value(u"NAME"_qs), u"Name 1"_qs);
    ds->Cancel();
    // the record view's whole record copies through Ctrl+C in its field edit
    form->acRecordView->trigger();
    TwexDBEdit *name = form->DBRecordEdit->GetEditForField(ds->FieldByName(u"NAME"_qs));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    form->DBRecordEdit->SetRecordSelected(true);
    // Removes the marker of the grid's copy, which would otherwise satisfy the last check.
    QApplication::clipboard()->clear();
    // A line edit has its own Ctrl+C for selected text; with the record selected, the record's
    // copy must come first.
    QTest::keyClick(name, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(markerOnClipboard());
}
