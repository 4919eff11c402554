// The record clipboard of the main window: cut, copy and paste of a field's text through the
// system clipboard, and of whole records: a copied record stays in the window's memory and the
// clipboard receives only a private marker saying that a record was copied.
#include "editor/Dbmain.h"
#include "editor/DbmainHooks.h"

#include "core/ui/Language.h"
#include "platform/gui/KeyState.h"
#include "views/DBRecordEdit.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>

namespace
{

// The kinds of control the clipboard commands act on.
enum class Target { None, Grid, GridEditor, FieldEdit, FieldMemo, RecordView, PlainEdit };

// The text without trailing blanks and control characters.
QString trimRight(QString s)
{
    // Tabs and line ends sort below the blank, so the one comparison takes them too: "12", a blank
    // and a line break become "12". Leading blanks stay.
    while (!s.isEmpty() && s.back() <= QLatin1Char(' '))
        s.chop(1);
    return s;
}

// Keys the main window sees first: Esc ends the record view's whole-record selection, and
// the cut, copy and paste keys go to the window's commands rather than to the focused edit.
class TClipboardKeyFilter : public TWindowHook
{
public:
    explicit TClipboardKeyFilter(TMainForm *form) : TWindowHook(form), form_(form), recordView_(form->DBRecordEdit) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, the filter sees the events of every object, so those of no
        // interest leave at once.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        // Dialogs and other windows keep their keys to themselves.
        if (!w || !recordView_ || w->window() != form_)
            return false;
        auto *ke = static_cast<QKeyEvent *>(event);
        // Esc is not used up: the filter goes on to return false, and the focused control receives
        // the key as well.
        if (event->type() == QEvent::KeyPress && ke->key() == Qt::Key_Escape)
            form_->DBRecordEdit->SetRecordSelected(false);
        // Qt asks the focused widget through ShortcutOverride whether it wants a key before it
        // looks for shortcuts, and an edit would say yes to copy, cut and paste. Returning true
        // stops the question before the edit can answer. A hidden menu or a disabled command
        // leaves the key to the edit.
        if (event->type() == QEvent::ShortcutOverride && form_->Edit->menuAction()->isVisible()) {
            QAction *command = ke->matches(QKeySequence::Copy)    ? form_->EditCopy
                               : ke->matches(QKeySequence::Cut)   ? form_->EditCut
                               : ke->matches(QKeySequence::Paste) ? form_->EditPaste
                                                                  : nullptr;
            // left unclaimed, the key runs the window's command
            if (command && command->isVisible() && command->isEnabled())
                return true;
        }
        return false;
    }

private:
    TMainForm *form_;
    // Turns null when the record view is destroyed, while the application may still be sending
    // events to this filter.
    QPointer<QWidget> recordView_;
};

// Calls DBGridEnter when the grid itself gets the focus, and lets the event go on to the grid.
class TGridEnterFilter : public TWindowHook
{
public:
    explicit TGridEnterFilter(TMainForm *form) : TWindowHook(form), form_(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == form_->DBGrid && event->type() == QEvent::FocusIn)
            form_->DBGridEnter();
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm *form_;
};

// Runs a text command (copy, cut, paste) on the grid's in-place editor.
template <typename LineCommand, typename PlainCommand>
void editorCommand(QWidget *editor, LineCommand line, PlainCommand plain)
{
    // The same command has a different member type in a one-line and in a multi-line editor, so
    // the caller passes both. Any other widget is left alone.
    if (auto *e = qobject_cast<QLineEdit *>(editor))
        (e->*line)();
    else if (auto *m = qobject_cast<QPlainTextEdit *>(editor))
        (m->*plain)();
}

// Runs a clipboard command; the commands swallow every failure (a later post reports its own).
template <typename F> void swallow(F &&f)
{
    // Catches every type, so that no exception passes from a menu or button handler into Qt's
    // event loop.
    try {
        f();
    } catch (...) {
    }
}

} // namespace

QString TMainForm::RecordClipboardFormat()
{
    // The format alone is the message. The values are kept in CopyRecord, and writer and readers
    // take the name from here.
    return QStringLiteral("application/x-wexdb-record");
}

bool TMainForm::ClipboardHasRecord() const
{
    // The marker belongs to the system clipboard, not to this window, so it can be present while
    // CopyRecord is empty; the paste methods therefore test both. mimeData may also return null.
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    return clip && clip->hasFormat(RecordClipboardFormat());
}

bool TMainForm::ClipboardHasText() const
{
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    return clip && clip->hasText();
}

// To be called once, when the menus and both views exist: a second call would make each command
// run twice.
void TMainForm::ConnectRecordClipboard()
{
    // It sits on the application because the keys go to whichever control has the focus.
    qApp->installEventFilter(new TClipboardKeyFilter(this));
    DBGrid->installEventFilter(new TGridEnterFilter(this));
    connect(EditCopy, &QAction::triggered, this, [this] { EditCopyClick(); });
    connect(EditCut, &QAction::triggered, this, [this] { EditCutClick(); });
    connect(EditPaste, &QAction::triggered, this, [this] { EditPasteClick(); });
    // The popup's items are found by object name among its direct children, so the names must stay
    // as they are set on the menu.
    const auto popupItem = [this](const char *name) {
        return DBGridPopupMenu->findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    };
    connect(popupItem("DBGridCopy"), &QAction::triggered, this, [this] { EditCopyClick(); });
    connect(popupItem("DBGridCut"), &QAction::triggered, this, [this] { EditCutClick(); });
    connect(popupItem("DBGridPaste"), &QAction::triggered, this, [this] { EditPasteClick(); });
    connect(CopyToolBtn, &QAction::triggered, this, [this] { CopyBtnClick(); });
    connect(CutToolBtn, &QAction::triggered, this, [this] { CutBtnClick(); });
    connect(PasteToolBtn, &QAction::triggered, this, [this] { PasteBtnClick(); });
    connect(Edit, &QMenu::aboutToShow, this, [this] { EditClick(); });
    connect(DBGridPopupMenu, &QMenu::aboutToShow, this, [this] { DBGridPopupMenuPopup(); });
    DBGrid->OnRowSelect = [this](TwexDBGrid *) { DBGridRowSelect(); };
    // the commands follow the clipboard, so that their keys work before the menu was opened
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        // UpdateClipboardItems switches Cut on without looking at the dataset, so it is kept from
        // running while no data is open or Copy is disabled.
        if (db::TDataSet *ds = DataSource.DataSet(); ds && ds->Active() && EditCopy->isEnabled())
            UpdateClipboardItems(EditCut, EditCopy, EditPaste);
    });
}

namespace
{

// Returns the kind of control that has the focus and the widget itself through focus, which may be
// null with None. The commands cast the widget by this kind without a further check, so a changed
// test here has to go with the casts there.
Target focusedTarget(TMainForm *form, QWidget *&focus)
{
    focus = QApplication::focusWidget();
    if (!focus || focus->window() != form)
        return Target::None;
    if (focus == form->DBGrid || focus == form->DBGrid->viewport())
        return Target::Grid;
    // The grid and its viewport have been dealt with, so a focused child is taken for the in-place
    // editor.
    if (form->DBGrid->isAncestorOf(focus))
        return Target::GridEditor;
    if (qobject_cast<TwexDBEdit *>(focus) && form->DBRecordEdit->isAncestorOf(focus))
        return Target::FieldEdit;
    if (qobject_cast<TwexDBMemo *>(focus) && form->DBRecordEdit->isAncestorOf(focus))
        return Target::FieldMemo;
    // Comes after the field edits and memos, which also lie inside the record view and would
    // otherwise be caught here.
    if (focus == form->DBRecordEdit || form->DBRecordEdit->isAncestorOf(focus))
        return Target::RecordView;
    // Comes last, because a field edit is a QLineEdit too.
    if (qobject_cast<QLineEdit *>(focus))
        return Target::PlainEdit;
    return Target::None;
}

} // namespace

bool TMainForm::RecordMode() const
{
    // Only the view in use counts: a row still selected in the grid doesn't matter while the
    // record view is on, nor the other way round.
    const bool recordView = acRecordView->isChecked();
    return (DBGrid->RowSelect() && !recordView) || (DBRecordEdit->RecordSelected() && recordView);
}

// ---------------------------------------------------------------- whole records

void TMainForm::CopyRecordToClipboard()
{
    db::TDataSet *ds = DataSource.DataSet();
    if (!ds || !ds->Active())
        return;
    // Values are kept by position and without field names, so that PasteRecord puts value 0 into
    // field 0 and so on.
    db::VariantList values;
    values.reserve(size_t(ds->FieldCount()));
    for (int i = 0; i < ds->FieldCount(); ++i)
        values.push_back(ds->Fields()[i]->Value());
    // The values are in place before the marker announces them, as setting the clipboard raises
    // dataChanged.
    CopyRecord = std::move(values);
    // The clipboard takes ownership of the marker, which replaces any text that was there.
    auto *marker = new QMimeData;
    marker->setData(RecordClipboardFormat(), QByteArray());
    QApplication::clipboard()->setMimeData(marker);
}

// Fills a new record with the copied values and leaves it unposted, so the user can still change
// or cancel it.
void TMainForm::PasteRecord()
{
    db::TDataSet *ds = DataSource.DataSet();
    if (!CopyRecord || !ds || !ds->Active())
        return;
    // A new record that was already begun is filled, rather than followed by another.
    if (ds->State() != db::dsInsert)
        ds->Insert();
    const db::VariantList &values = *CopyRecord;
    // The copied record may come from a table with another number of fields. Five values for three
    // fields set fields 0 to 2; two values leave the third as Insert made it.
    for (int i = 0; i < int(values.size()) && i < ds->FieldCount(); ++i) {
        db::TField *f = ds->Fields()[i];
        // A skipped field also skips its value, so those after it still match by position.
        if (f->DataType() != db::ftAutoInc && f->Visible() && !f->ReadOnly())
            f->SetValue(values[size_t(i)]);
    }
}

// Index picks the value and the target alike: a paste into field 2 takes value 2 of the copied
// record, whichever field was current when it was copied.
void TMainForm::PasteRecordField(int Index)
{
    db::TDataSet *ds = DataSource.DataSet();
    // The index has to lie within both the copied record and the present dataset, which may differ
    // in length.
    if (!ClipboardHasRecord() || !CopyRecord || Index < 0 || Index >= int(CopyRecord->size()) || !ds ||
        !ds->Active() || Index >= ds->FieldCount())
        return;
    // In edit or insert state the record is already open to changes.
    if (ds->State() == db::dsBrowse)
        ds->Edit();
    db::TField *f = ds->Fields()[Index];
    // a field that takes no value keeps its own
    if (f->DataType() == db::ftAutoInc || f->ReadOnly())
        return;
    // A value the field refuses is dropped without a message.
    swallow([&] { f->SetValue((*CopyRecord)[size_t(Index)]); });
}

// ---------------------------------------------------------------- the three commands

void TMainForm::EditCopyClick()
{
    swallow([&] {
        QWidget *focus = nullptr;
        // The focus chooses what is copied. In the grid and the record view, a selected record
        // goes ahead of the text of a single field.
        switch (focusedTarget(this, focus)) {
        case Target::GridEditor:
            editorCommand(focus, &QLineEdit::copy, &QPlainTextEdit::copy);
            break;
        case Target::Grid:
            if (DBGrid->RowSelect())
                CopyRecordToClipboard();
            else if (db::TField *f = DBGrid->SelectedField())
                QApplication::clipboard()->setText(f->Text());
            break;
        case Target::FieldEdit:
            if (DBRecordEdit->RecordSelected())
                CopyRecordToClipboard();
            else
                static_cast<QLineEdit *>(focus)->copy();
            break;
        case Target::FieldMemo:
            if (DBRecordEdit->RecordSelected())
                CopyRecordToClipboard();
            else
                static_cast<QPlainTextEdit *>(focus)->copy();
            break;
        // None of the view's edits or memos has the focus here, so there is no text to copy, only
        // a selected record.
        case Target::RecordView:
            if (DBRecordEdit->RecordSelected())
                CopyRecordToClipboard();
            break;
        case Target::PlainEdit:
            static_cast<QLineEdit *>(focus)->copy();
            break;
        case Target::None:
            break;
        }
        // The clipboard is asked again rather than taken as filled, since an edit without a
        // selection copies nothing.
        PasteToolBtn->setEnabled(ClipboardHasRecord() || ClipboardHasText());
    });
}

// A whole record is never cut: the grid and the record view's fields do nothing while one is
// selected, in keeping with the Cut items that UpdateClipboardItems disables.
void TMainForm::EditCutClick()
{
    swallow([&] {
        QWidget *focus = nullptr;
        switch (focusedTarget(this, focus)) {
        case Target::GridEditor:
            editorCommand(focus, &QLineEdit::cut, &QPlainTextEdit::cut);
            break;
        case Target::Grid:
            if (!DBGrid->RowSelect())
                if (db::TField *f = DBGrid->SelectedField()) {
                    // The text is on the clipboard before the field is emptied, and the dataset
                    // must be in edit state before SetText. If Edit throws, the command ends with
                    // the field unchanged.
                    QApplication::clipboard()->setText(f->Text());
                    DataSource.Edit();
                    f->SetText(QString());
                }
            break;
        case Target::FieldEdit:
            if (!DBRecordEdit->RecordSelected())
                static_cast<QLineEdit *>(focus)->cut();
            break;
        case Target::FieldMemo:
            if (!DBRecordEdit->RecordSelected())
                static_cast<QPlainTextEdit *>(focus)->cut();
            break;
        case Target::PlainEdit:
            static_cast<QLineEdit *>(focus)->cut();
            break;
        default:
            break;
        }
    });
}

void TMainForm::EditPasteClick()
{
    swallow([&] {
        QWidget *focus = nullptr;
        // The marker is read once and goes ahead of text in each branch that writes to a field:
        // with it, the value comes from CopyRecord and not from the clipboard.
        const bool marker = ClipboardHasRecord();
        switch (focusedTarget(this, focus)) {
        case Target::GridEditor:
            if (marker) {
                // A copied value goes straight to the field and not through the editor's text.
                if (db::TField *f = DBGrid->SelectedField())
                    PasteRecordField(f->Index());
            } else if (ClipboardHasText()) {
                editorCommand(focus, &QLineEdit::paste, &QPlainTextEdit::paste);
            }
            break;
        case Target::Grid: {
            db::TDataSet *ds = DataSource.DataSet();
            if (!ds)
                break;
            // With the controls disabled, the views don't follow each field of a pasted record.
            // Both ways out enable them again, and the exception goes on to swallow.
            ds->DisableControls();
            try {
                db::TField *f = DBGrid->SelectedField();
                if (marker) {
                    if (DBGrid->RowSelect())
                        PasteRecord();
                    else if (f)
                        PasteRecordField(f->Index());
                } else if (f && f->DataType() != db::ftAutoInc) {
                    DataSource.Edit();
                    // A line copied elsewhere often ends in a line break, which would otherwise
                    // get into the field.
                    f->SetText(trimRight(QApplication::clipboard()->text()));
                }
            } catch (...) {
                ds->EnableControls();
                throw;
            }
            ds->EnableControls();
            break;
        }
        case Target::FieldEdit: {
            auto *edit = static_cast<TwexDBEdit *>(focus);
            db::TField *f = edit->Field();
            if (marker) {
                if (DBRecordEdit->RecordSelected())
                    PasteRecord();
                else if (f && f->DataType() != db::ftAutoInc)
                    PasteRecordField(f->Index());
            } else if (f && f->DataType() != db::ftAutoInc && ClipboardHasText()) {
                // The record has to be in edit state before the control's text changes; paste then
                // inserts at the edit's cursor or over its selection.
                DataSource.Edit();
                edit->paste();
            }
            break;
        }
        case Target::FieldMemo: {
            auto *memo = static_cast<TwexDBMemo *>(focus);
            db::TField *f = memo->Field();
            if (marker) {
                if (DBRecordEdit->RecordSelected())
                    PasteRecord();
                else if (f)
                    PasteRecordField(f->Index());
            } else if (f && ClipboardHasText()) {
                memo->paste(); // the memo's binding puts the record into edit state
            }
            break;
        }
        case Target::RecordView:
            // No single field has the focus here, so plain text has nowhere to go.
            if (marker && DBRecordEdit->RecordSelected())
                PasteRecord();
            break;
        case Target::PlainEdit:
            static_cast<QLineEdit *>(focus)->paste();
            break;
        case Target::None:
            break;
        }
    });
}

// ---------------------------------------------------------------- tool buttons

void TMainForm::CutBtnClick()
{
    EditCutClick();
}

// Selects in the view that is in use, which is the one RecordMode looks at.
void TMainForm::SelectWholeRecord()
{
    if (acRecordView->isChecked())
        DBRecordEdit->SetRecordSelected(true);
    else
        DBGrid->SetRowSelect(true);
}

void TMainForm::CopyBtnClick()
{
    // With Ctrl held, the selection is made first, because EditCopyClick chooses between record
    // and field by it. The focus must still be in the grid or the record view for a record to be
    // copied.
    if (wex::gui::IsCtrlDown())
        SelectWholeRecord();
    EditCopyClick();
}

void TMainForm::PasteBtnClick()
{
    // Ctrl counts only when the clipboard holds the marker; otherwise the button pastes as usual,
    // without selecting the record.
    if (wex::gui::IsCtrlDown() && ClipboardHasRecord())
        SelectWholeRecord();
    EditPasteClick();
}

// ---------------------------------------------------------------- command states

void TMainForm::UpdateClipboardItems(QAction *Cut, QAction *Copy, QAction *Paste)
{
    // Serves the main menu and the grid's popup, each passing its own three actions. With a record
    // selected, Cut is off and Paste needs the marker; otherwise Paste also takes text.
    const bool marker = ClipboardHasRecord();
    if (RecordMode()) {
        Cut->setEnabled(false);
        CutToolBtn->setEnabled(false);
        Copy->setText(LangText(340));
        Paste->setText(LangText(341));
        Paste->setEnabled(marker);
    } else {
        Cut->setEnabled(true);
        CutToolBtn->setEnabled(true);
        Copy->setText(LangText(272));
        Paste->setText(LangText(273));
        Paste->setEnabled(marker || ClipboardHasText());
    }
    // The tool button is shared, so it follows whichever menu was updated last.
    PasteToolBtn->setEnabled(Paste->isEnabled());
}

void TMainForm::EditClick()
{
    // Shift held while the menu opens selects the whole record in both views, so the items below
    // are set for a record. The grid's popup uses Ctrl for this.
    if (wex::gui::IsShiftDown()) {
        DBGrid->SetRowSelect(true);
        DBRecordEdit->SetRecordSelected(true);
    }
    UpdateClipboardItems(EditCut, EditCopy, EditPaste);
}

void TMainForm::DBGridPopupMenuPopup()
{
    if (wex::gui::IsCtrlDown()) {
        DBGrid->SetRowSelect(true);
        DBRecordEdit->SetRecordSelected(true);
    } else {
        // Without Ctrl only the record view's selection ends; a row selected in the grid stays,
        // and the items are set for it.
        DBRecordEdit->SetRecordSelected(false);
    }
    const auto item = [this](const char *name) {
        return DBGridPopupMenu->findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    };
    // All three items are used without a test for null, so the popup must contain them under these
    // names.
    UpdateClipboardItems(item("DBGridCut"), item("DBGridCopy"), item("DBGridPaste"));
}

void TMainForm::DBGridEnter()
{
    // Notes on the popup menu that it now serves the grid; TGridEnterFilter calls this each time
    // the grid gets the focus.
    DBGridPopupMenu->setProperty("PopupComponent", QVariant::fromValue<QObject *>(DBGrid));
}

void TMainForm::DBGridRowSelect()
{
    // The same rule as in UpdateClipboardItems for a selected record, applied to the tool buttons
    // at once, before a menu is opened.
    CutToolBtn->setEnabled(false);
    PasteToolBtn->setEnabled(ClipboardHasRecord());
}

void TMainForm::ApplicationEvents1Activate()
{
    db::TDataSet *ds = DataSource.DataSet();
    if (!ds || !ds->Active())
        return;
    // Another program may have changed the clipboard in the meantime, so the button is set anew.
    // Plain text counts only while no row is selected.
    if (DBGrid->RowSelect())
        PasteToolBtn->setEnabled(ClipboardHasRecord());
    else
        PasteToolBtn->setEnabled(ClipboardHasText() || ClipboardHasRecord());
}
