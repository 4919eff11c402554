// Record editing in the main window: the hooks on the shown datasets (posting, deleting and
// their errors), the state display, the record number and count with going to a number, the
// soft-deleted records of dBase tables, the record view and the printing of the current record.
#include "editor/Dbmain.h"
#include "editor/DbmainHooks.h"

#include "core/db/Dbutils.h"
#include "core/db/wexQuery.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/ado/ADODataSet.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Query.h"
#include "platform/bde/Table.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "views/DbTVMenu.h"
#include "views/StringGridPrinter.h"
#include "views/wexDBGrid.h"
#include "views/wexGrid.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>

using wex::gui::ScopedCursor;

namespace
{

// The record box counts the records of a shown query result (a filter) by their place in it,
// so that it agrees with the count beside it; a table's records by their physical numbers.
bool isQueryResult(db::TDataSet *ds)
{
    // The cast also fails for a null dataset, so null and every class other than the table
    // engine's query take the physical-number path.
    return dynamic_cast<bde::TQuery *>(ds) != nullptr;
}

int shownRecNo(db::TDataSet *ds)
{
    return isQueryResult(ds) ? GetSeqRecNo(ds) : GetPhysRecNo(ds);
}

bool gotoShownRecNo(db::TDataSet *ds, int n)
{
    // Must branch on the same test as shownRecNo, so that a number read from the box leads back to
    // the same record. A false result means the record could not be reached, which
    // RecNoEditKeyPress turns into an offer to show the deleted ones.
    return isQueryResult(ds) ? GotoSeqRecNo(ds, n) : GotoPhysRecNo(ds, n);
}

// The provider's native error that asks for the dataset to be read again.
constexpr int kNativeReloadNeeded = 1009;

TCustomADODataSet *adoOf(db::TDataSet *ds)
{
    return dynamic_cast<TCustomADODataSet *>(ds);
}

bool isEditing(const db::TDataSet *ds)
{
    return ds && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
}

// The first provider error of the dataset's connection, if there is one.
std::optional<TADOError> firstAdoError(db::TDataSet *ds)
{
    TCustomADODataSet *ado = adoOf(ds);
    // A dataset of the table engine, one without a connection and an empty error list all give no
    // value, and TablePostError then falls back on the exception's own text.
    if (!ado || !ado->Connection() || ado->Connection()->Errors().Count() == 0)
        return std::nullopt;
    return ado->Connection()->Errors().Item(0);
}

// Watches the controls of the record editing: the record-number box, the grid's keys, and
// the record view's size and surface.
class TRecordEditingFilter : public TWindowHook
{
public:
    // Reads DBRecordEdit and its content at once, so the form's controls must exist before the
    // filter is made. The two guarded pointers turn null when their widgets are destroyed, which
    // eventFilter tests first.
    explicit TRecordEditingFilter(TMainForm *form)
        : TWindowHook(form), form_(form), recordView_(form->DBRecordEdit), surface_(form->DBRecordEdit->Content())
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // the window's controls go one by one when it closes
        if (!recordView_ || !surface_)
            return false;
        if (watched == form_->RecNoEdit && event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            // The answer goes straight back to Qt: true swallows the key, false lets the line edit
            // handle it as usual.
            return form_->RecNoEditKeyPress(ke->key(), ke->text());
        }
        if (watched == form_->DBGrid && event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            // Tab leaves the grid for the window's next or previous control
            if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
                // Qt usually reports Shift+Tab as Key_Backtab, but a plain Key_Tab with Shift held
                // is taken as backwards too.
                const bool back = ke->key() == Qt::Key_Backtab || (ke->modifiers() & Qt::ShiftModifier);
                QWidget *w = form_->DBGrid;
                // Walks the focus chain past widgets that refuse Tab, are hidden or disabled, sit
                // in another window or lie inside the grid, such as its cell editor. The chain is
                // a ring, so the walk ends at the grid itself at the latest.
                do
                    w = back ? w->previousInFocusChain() : w->nextInFocusChain();
                while (w && w != form_->DBGrid &&
                       (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled() ||
                        w->window() != form_ || form_->DBGrid->isAncestorOf(w)));
                if (w && w != form_->DBGrid)
                    w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                // Swallowed even when no other control can take the focus, so Tab does not reach
                // the grid's own key handling.
                return true;
            }
        }
        // This and the click below are only observed: the event goes on to its widget afterwards.
        if (watched == recordView_ && event->type() == QEvent::Resize)
            form_->DBRecordEditResize();
        if (watched == surface_ && event->type() == QEvent::MouseButtonPress)
            form_->DBRecordEditMouseDown(static_cast<QMouseEvent *>(event)->position().toPoint().y());
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm *form_;
    QPointer<QWidget> recordView_, surface_;
};

} // namespace

void TMainForm::ConnectRecordEditing()
{
    // One filter object serves four widgets and tells them apart by the watched pointer. This must
    // run after the window's controls have been created.
    auto *filter = new TRecordEditingFilter(this);
    RecNoEdit->installEventFilter(filter);
    DBGrid->installEventFilter(filter);
    DBRecordEdit->installEventFilter(filter);
    DBRecordEdit->Content()->installEventFilter(filter);
    DataSource.OnDataChange = [this](db::TDataSource *, db::TField *) { DataSourceDataChange(); };
    DataSource.OnStateChange = [this](db::TDataSource *) { DataSourceStateChange(); };
    DBGrid->OnCellClick = [this](TwexDBGrid *, int col) { DBGridCellClick(col); };
    DBRecordEdit->OnShowValueListBox = [this](TwexDBEdit *e, QListWidget *l) { DBRecordEditShowValueListBox(e, l); };
    // A click emits toggled first and triggered second, so ShowViews has already run once when
    // acRecordViewExecute starts. A setChecked from code emits toggled alone and changes neither
    // the focus nor ViewTable.
    connect(acRecordView, &QAction::triggered, this, [this] { acRecordViewExecute(); });
    // a check set by code shows or hides the views as well
    connect(acRecordView, &QAction::toggled, this, [this] { ShowViews(); });
    // The click has already flipped ViewTable's own check. If the record view is on, triggering
    // its action switches back to the table; if the table was showing already, the check the click
    // took away is put back.
    connect(ViewTable, &QAction::triggered, this, [this] {
        if (acRecordView->isChecked())
            acRecordView->trigger();
        else
            ViewTable->setChecked(true);
    });
    connect(SearchGoto, &QAction::triggered, this, [this] { SearchGotoClick(); });
    connect(acDataSetDelete, &QAction::triggered, this, [this] { DBGridDeleteRecordClick(); });
    connect(acDataSetInsert, &QAction::triggered, this, [this] {
        db::TDataSet *ds = DataSource.DataSet();
        if (!ds || !ds->Active() || ReadOnly)
            return;
        try {
            ds->Insert();
        } catch (const db::EAbort &) {
        } catch (const std::exception &e) {
            wex::gui::showPlainMessage(rtl::ExceptionMessage(e));
        }
    });
    connect(RefreshBtn, &QToolButton::clicked, this, [this] { RefreshBtnClick(); });
    connect(acViewDeleted, &QAction::triggered, this, [this] { ViewDeletedClick(); });
    connect(acUndeleteRecord, &QAction::triggered, this, [this] { UndeleteBtnClick(); });
    connect(DBGridUndelete, &QAction::triggered, this, [this] { UndeleteBtnClick(); });
    connect(acPrintRecord, &QAction::triggered, this, [this] { acPrintRecordExecute(); });
}

// ---------------------------------------------------------------- the dataset hooks

void TMainForm::InstallDataSetHooks(db::TDataSet *DataSet, THookSet Set)
{
    if (!DataSet)
        return;
    // The hooks capture this window, so the dataset must not fire them once the window is gone.
    DataSet->BeforePost = [this](db::TDataSet *d) { TableBeforePost(d); };
    DataSet->AfterPost = [this](db::TDataSet *d) { TableAfterPost(d); };
    DataSet->OnPostError = [this](db::TDataSet *d, db::EDatabaseError &e, db::TDataAction &a) {
        TablePostError(d, e, a);
    };
    DataSet->BeforeDelete = [this](db::TDataSet *d) { TableBeforeDelete(d); };
    // The set decides which delete hooks are added: hsTable gets both AfterDelete and
    // OnDeleteError, hsQuery gets neither, and any other set gets OnDeleteError without
    // AfterDelete. Hooks left out here are not cleared either.
    if (Set == hsTable)
        DataSet->AfterDelete = [this](db::TDataSet *d) { TableAfterDelete(d); };
    if (Set != hsQuery)
        DataSet->OnDeleteError = [this](db::TDataSet *d, db::EDatabaseError &e, db::TDataAction &a) {
            DBDeleteError(d, e, a);
        };
    DataSet->AfterOpen = [this](db::TDataSet *d) { TableAfterOpen(d); };
    DataSet->AfterClose = [this](db::TDataSet *d) { TableAfterClose(d); };
}

void TMainForm::TableBeforePost(db::TDataSet *DataSet)
{
    TCustomADODataSet *ado = adoOf(DataSet);
    // the post's own provider errors are the ones its error hook reads
    if (ado && ado->Connection())
        ado->Connection()->Errors().Clear();
    // Runs before the tree menu's code is filled in below, so a record holding nothing but that
    // code still counts as empty.
    if (DataSet->State() == db::dsInsert) {
        bool anyValue = false;
        for (int i = 0; i < DataSet->FieldCount(); ++i) {
            db::TField *f = DataSet->Fields()[i];
            // Remembered for TableAfterPost, which looks at the flag once the provider has stored
            // the record. An auto-number column may need a reread before its real value shows.
            if (ado && f->DataType() == db::ftAutoInc)
                ADOInsertRequery = true;
            if (!f->IsNull())
                anyValue = true;
        }
        if (!anyValue) {
            // nothing to keep: the new record goes, and the user is told so
            DataSet->Cancel();
            InfoMessage(LangText(65), LangText(720), mtWarning);
            return;
        }
    }
    // a new record shown under the tree menu belongs to its selected point unless typed otherwise;
    // the panel's own state counts, so a window not on screen yet behaves the same
    if (TreeMenu && !TreeMenuPanel->isHidden() && DataSet->State() == db::dsInsert)
        if (db::TField *f = DataSet->FindField(TreeMenu->DBLinkName()); f && f->AsString().isEmpty()) {
            // With no code at the selected point the link field is set to NULL rather than to an
            // empty string. Edits of existing records do not come here and keep the point they
            // have.
            const QString code = TreeMenu->GetDBLinkCode();
            f->SetValue(code.isEmpty() ? db::Variant::Null() : db::Variant(code));
        }
}

void TMainForm::TableAfterPost(db::TDataSet *DataSet)
{
    // Tables of the two engines part here: a table engine table is simply refreshed, while an ADO
    // table is reopened only if its new auto-number is still unknown.
    if (dynamic_cast<bde::TTable *>(DataSet)) {
        DataSet->Refresh();
    } else if (ADOInsertRequery && dynamic_cast<TADOTable *>(DataSet)) {
        for (int i = 0; i < DataSet->FieldCount(); ++i) {
            db::TField *f = DataSet->Fields()[i];
            // Only an auto-number that reads 0 after the post calls for a reopen. A value such as
            // 57 has arrived already and a NULL is left alone; in both cases the flag stays set
            // for a later post.
            if (f->DataType() != db::ftAutoInc || f->IsNull() || f->AsLargeInt() != 0)
                continue;
            // Cleared before the reopen, so a failing open does not leave the request standing.
            // The loop ends right after, because closing and opening may replace the fields it
            // walks over.
            ADOInsertRequery = false;
            ReopenDataSet(DataSet, [](db::TDataSet *d) { d->Last(); });
            break;
        }
    }
    // The post has gone through by now, so a dataset still in edit or insert state is just brought
    // back to browsing.
    if (isEditing(DataSet))
        DataSet->Cancel();
}

void TMainForm::ReopenDataSet(db::TDataSet *DataSet, const std::function<void(db::TDataSet *)> &Place)
{
    ScopedCursor wait;
    // The record view is detached only if it has a source and this dataset is the one shown. A
    // view that had no source is therefore not given one at the end.
    const bool detach = DataSource.DataSet() == DataSet && DBRecordEdit->DataSource();
    DataSet->DisableControls();
    if (detach)
        DBRecordEdit->SetDataSource(nullptr);
    // Used on both the normal and the failing path, to balance DisableControls. The view gets its
    // source back before the controls are enabled, so it is attached when they are updated.
    const auto attach = [&] {
        if (detach)
            DBRecordEdit->SetDataSource(&DataSource);
        DataSet->EnableControls();
    };
    try {
        DataSet->Close();
        DataSet->Open();
        // Place chooses the current record while the controls are still disabled, so the user does
        // not see the cursor jump. An exception from it is passed on like one from Open, after the
        // controls are restored.
        Place(DataSet);
    } catch (...) {
        attach();
        throw;
    }
    attach();
}

void TMainForm::TablePostError(db::TDataSet *DataSet, db::EDatabaseError &E, db::TDataAction &Action)
{
    if (!adoOf(DataSet))
        return; // the table engine's errors take their normal course
    // TableBeforePost emptied the connection's error list, so the first entry belongs to this post
    // and not to an earlier command.
    const std::optional<TADOError> err = firstAdoError(DataSet);
    const QString message = err ? rtl::Format(LangText(482), err->Description(), err->Number(), err->Number(),
                                              err->NativeError(), err->NativeError(), err->SQLState())
                                : E.Message();
    if (err && err->Number() == ado::E_FAIL_ && err->NativeError() == kNativeReloadNeeded) {
        // the edit cannot be kept: the user learns why before it goes
        InfoMessage(LangText(21), message, mtError);
        // Taken before Cancel and the reopen, both of which can move the cursor. Example: the edit
        // was on record 12 and the reopened dataset stands on 1, so MoveBy gets 11.
        const int recNo = DataSet->RecNo();
        DataSet->Cancel();
        try {
            ReopenDataSet(DataSet, [recNo](db::TDataSet *d) { d->MoveBy(recNo - d->RecNo()); });
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
        }
        // The user has been told already. Aborting ends the post with EAbort, which callers such
        // as PostPendingEdit catch without a second message.
        Action = db::daAbort;
        return;
    }
    // Answer 1 gives up the typing. With any other answer the dataset stays in its edit or insert
    // state, so the user can correct the values and post again. The question's wording depends on
    // which of the two states it is.
    if (DataSet->State() == db::dsEdit || DataSet->State() == db::dsInsert) {
        const bool editing = DataSet->State() == db::dsEdit;
        if (YesNoMessage(LangText(21), message + u"&&&&"_qs + LangText(editing ? 593 : 594), mtError) == 1)
            DataSet->Cancel();
    } else {
        InfoMessage(LangText(21), message, mtError);
    }
    Action = db::daAbort;
}

void TMainForm::TableBeforeDelete(db::TDataSet *DataSet)
{
    Q_UNUSED(DataSet);
    // Throwing from this hook is what stops the deletion. EAbort is the silent exception, so
    // DBGridDeleteRecordClick ends without a message when the user declines.
    if (YesNoMessage(LangText(17), LangText(1), mtInformation) != 1)
        throw db::EAbort();
}

void TMainForm::TableAfterDelete(db::TDataSet *DataSet)
{
    if (!adoOf(DataSet))
        return;
    // Catches a cursor left beyond the buffered rows, as with active row 3 when 3 rows, 0 to 2,
    // are buffered. There is no record number then, so the dataset is reopened on its last record.
    if (DataSet->RecNo() == -1 && DataSet->ActiveRecord() >= DataSet->BufferedCount())
        ReopenDataSet(DataSet, [](db::TDataSet *d) { d->Last(); });
}

void TMainForm::DBDeleteError(db::TDataSet *DataSet, db::EDatabaseError &E, db::TDataAction &Action)
{
    // The action stays as the dataset set it, so its own error handling still follows the messages
    // shown here.
    Q_UNUSED(E);
    Q_UNUSED(Action);
    TCustomADODataSet *ado = adoOf(DataSet);
    if (!ado)
        return;
    if (ado->Connection()) {
        const TADOErrors &errors = ado->Connection()->Errors();
        for (int i = 0; i < errors.Count(); ++i)
            wex::gui::showPlainMessage(
                rtl::Format(u"Error 0%x: %s"_qs, errors.Item(i).NativeError(), errors.Item(i).Description()));
    }
    DataSet->Cancel();
}

void TMainForm::TableAfterOpen(db::TDataSet *DataSet)
{
    Q_UNUSED(DataSet);
    // Goes with TableAfterClose: RecNoEditKeyPress ignores keys while the box is read-only, so
    // going to a number works only between an open and the next close.
    RecNoEdit->setReadOnly(false);
}

void TMainForm::TableAfterClose(db::TDataSet *DataSet)
{
    Q_UNUSED(DataSet);
    RecNoEdit->setReadOnly(true);
}

void TMainForm::PostPendingEdit()
{
    // The test is on the main table, but the post below goes to the dataset on show, which can be
    // the result of a filter.
    if (!DBTable || !DBTable->Dataset()->Active())
        return;
    db::TDataSet *ds = DataSource.DataSet();
    if (!isEditing(ds))
        return;
    try {
        ds->Post();
    } catch (const db::EAbort &) {
        // the post-error hook has spoken
    } catch (const std::exception &e) {
        // an error no hook showed is not lost
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
    }
}

// ---------------------------------------------------------------- state, number and count

void TMainForm::UpdateRecordPanel()
{
    // The state goes first, because an inactive dataset writes zeros into the number and count,
    // and the data change then sets both by its own rules.
    DataSourceStateChange();
    DataSourceDataChange();
}

void TMainForm::DataSourceStateChange()
{
    // Read-only mode disables the navigator as a whole; which buttons it holds is still decided by
    // the state below.
    DBNavigator4->setEnabled(!ReadOnly);
    db::TDataSet *ds = DataSource.DataSet();
    if (ds) {
        // The undelete button needs the deleted records to be both available and switched on, and
        // the undelete action to be offered. Whether it can be pressed is settled for the current
        // record in DataSourceDataChange.
        const bool undeleteShown = acViewDeleted->isVisible() && acViewDeleted->isChecked() &&
                                   acUndeleteRecord->isVisible();
        switch (ds->State()) {
        case db::dsInactive:
            // a closed table has no current record: its last one is no longer named
            RecNoEdit->setText(QStringLiteral("0"));
            RecOfLabel->setText(rtl::Format(RecofText, 0));
            StatusLabel->clear();
            DBNavigator4->SetVisibleButtons({});
            RefreshBtn->hide();
            if (!UndeleteBtn->isHidden() && acViewDeleted->isChecked())
                UndeleteBtn->hide();
            acPrintRecord->setEnabled(false);
            break;
        case db::dsBrowse:
            StatusLabel->setText(LangText(320));
            // The navigator offers insert and delete while browsing and swaps them for post and
            // cancel during an edit. Printing is enabled in browse state alone, so a half-typed
            // record is not printed.
            DBNavigator4->SetVisibleButtons({TDBNavigator::nbInsert, TDBNavigator::nbDelete});
            RefreshBtn->show();
            UndeleteBtn->setVisible(undeleteShown);
            acPrintRecord->setEnabled(true);
            break;
        case db::dsEdit:
        case db::dsInsert:
            StatusLabel->setText(LangText(ds->State() == db::dsEdit ? 319 : 321));
            DBNavigator4->SetVisibleButtons({TDBNavigator::nbPost, TDBNavigator::nbCancel});
            RefreshBtn->show();
            UndeleteBtn->setVisible(undeleteShown);
            acPrintRecord->setEnabled(false);
            break;
        default:
            break;
        }
    } else {
        StatusLabel->clear();
        DBNavigator4->SetVisibleButtons({});
        RefreshBtn->hide();
    }
    // Texts and button visibility have changed above, so the status bar is laid out again.
    LayoutStatusBar();
}

void TMainForm::DataSourceDataChange()
{
    // In read-only mode typing in a bound control must not put the dataset into edit state.
    DataSource.SetAutoEdit(!ReadOnly);
    db::TDataSet *ds = DataSource.DataSet();
    // A missing, closed or empty dataset shows 0, and a negative record number such as -1 is
    // raised to 0 as well.
    const bool active = ds && ds->Active();
    // an empty table stands on no record
    RecNoEdit->setText(QString::number(active && !ds->IsEmpty() ? std::max(0, shownRecNo(ds)) : 0));
    UpdateRecordCount();
    // The order matters: the record is asked for its deleted mark only after the dataset is known
    // to be open, a dBase table and showing deleted records.
    const bool deleted = active && Tabletype == dbtDBase && acViewDeleted->isChecked() && IsRecordDeleted(ds);
    UndeleteBtn->setEnabled(deleted);
    acUndeleteRecord->setEnabled(deleted);
    DBGridUndelete->setEnabled(deleted);
    // This runs on every data change, so the view is told only when the mark differs from the one
    // it shows.
    if (DBRecordEdit->IsShowingDeleteRecord() != deleted)
        DBRecordEdit->SetIsShowingDeleteRecord(deleted);
}

void TMainForm::UpdateRecordCount()
{
    db::TDataSet *ds = DataSource.DataSet();
    // The count is left blank only for the main table itself on a connection that is neither Jet
    // nor BDE. A filter's result shows its count on any connection, and with no dataset the label
    // shows 0.
    const bool tableItself = DBTable && ds && ds == DBTable->Dataset();
    if (!tableItself || (DBConnection && (DBConnection->isJetOLEDB() || DBConnection->isBDE())))
        RecOfLabel->setText(rtl::Format(RecofText, ds && ds->Active() ? std::max(0, GetPhysRecCount(ds)) : 0));
    else
        RecOfLabel->clear();
    LayoutStatusBar();
}

void TMainForm::SearchGotoClick()
{
    // With the old number selected, the first digit typed replaces it; Enter then goes through
    // RecNoEditKeyPress.
    RecNoEdit->selectAll();
    RecNoEdit->setFocus();
}

bool TMainForm::RecNoEditKeyPress(int Key, const QString &Text)
{
    // Returns true when the key has been dealt with and must not reach the box, false when the box
    // should process it.
    if (RecNoEdit->isReadOnly())
        return false;
    if (Key == Qt::Key_Escape) {
        DBGrid->setFocus();
        return true;
    }
    // Tab moves the focus on as everywhere else; it types nothing
    if (Key == Qt::Key_Tab || Key == Qt::Key_Backtab)
        return false;
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter) {
        // keys that type something pass only as digits; moving and deleting keys stay
        if (Text.isEmpty() || Key == Qt::Key_Backspace)
            return false;
        // Example: "7" gives false and is typed, "a" gives true and is dropped, as is any text
        // longer than one character.
        return !(Text.size() == 1 && Text[0] >= QLatin1Char('0') && Text[0] <= QLatin1Char('9'));
    }
    ScopedCursor wait;
    bool isNumber = false;
    // Text that is no number, or one too large for an int, counts as 0 and goes through the same
    // checks below.
    int n = RecNoEdit->text().trimmed().toInt(&isNumber);
    if (!isNumber)
        n = 0;
    db::TDataSet *ds = DataSource.DataSet();
    try {
        if (ds && ds->Active()) {
            const int count = GetPhysRecCount(ds);
            // Two different failures: with 100 records, 120 is beyond the end and gets a plain
            // message, while 47 may exist but be hidden as deleted, so the user is asked whether
            // to show the deleted records.
            if (n > count) {
                // The wait cursor goes before a dialog opens, since the user has to answer with a
                // normal pointer.
                wait.restore();
                InfoMessage(LangText(21), rtl::Format(LangText(47), n, count), mtError);
            } else if (!gotoShownRecNo(ds, n)) {
                wait.restore();
                if (YesNoMessage(LangText(21), rtl::Format(LangText(48), n, n), mtError) == 1) {
                    // Deleted records must be visible before the second attempt can reach the
                    // number. Setting the check from code does not emit triggered, so
                    // ViewDeletedClick does not run and the button and layout are updated here by
                    // hand.
                    SetShowDeleted(ds, true);
                    acViewDeleted->setChecked(true);
                    UndeleteBtn->setVisible(acUndeleteRecord->isVisible());
                    LayoutStatusBar();
                    gotoShownRecNo(ds, n);
                }
            }
        }
    } catch (...) {
        // going to a number fails quietly; the box shows where the cursor stands
    }
    wait.restore();
    // Runs after success and failure alike, replacing whatever was typed with the number of the
    // record the cursor really stands on.
    DataSourceDataChange();
    DBGrid->setFocus();
    return true;
}

// ---------------------------------------------------------------- delete, refresh, soft delete

void TMainForm::DBGridDeleteRecordClick()
{
    db::TDataSet *ds = DBGrid->DataSource() ? DBGrid->DataSource()->DataSet() : nullptr;
    // nothing to ask about where nothing may be deleted
    if (!ds || !ds->Active() || ReadOnly || !ds->CanModify())
        return;
    try {
        // TableBeforeDelete asks the user from inside this call, and a refusal comes back as the
        // EAbort caught below. The engine's own error class has to be caught before std::exception
        // to keep its error code.
        ds->Delete();
    } catch (const db::EAbort &) {
    } catch (const EDBEngineError &e) {
        InfoMessage(LangText(21), rtl::Format(LangText(323), e.errorCode(), e.message()), mtError);
    } catch (const std::exception &e) {
        wex::gui::showPlainMessage(rtl::ExceptionMessage(e));
    }
}

void TMainForm::RequeryKeepingRecord(db::TDataSet *ds)
{
    TCustomADODataSet *ado = adoOf(ds);
    if (!ado || !ds->Active())
        return;
    // the typing is posted first, as every other refresh does: the requery would drop it
    ds->CheckBrowseMode();
    // Decides both whether there is a place to remember and whether the controls are disabled, so
    // the same flag must guard each EnableControls below.
    const bool hasRecord = !ds->IsEmpty() && !ds->Eof();
    db::TBookmark mark;
    if (hasRecord) {
        ds->DisableControls();
        mark = ds->GetBookmark();
    }
    DBRecordEdit->SetDataSource(nullptr);
    try {
        ado->Requery();
        if (!mark.isEmpty()) {
            // The bookmarked record may be gone after the requery. That is no error: the cursor
            // stays where the requery left it, and the bookmark is freed either way.
            try {
                ds->GotoBookmark(mark);
            } catch (...) {
            }
            ds->FreeBookmark(mark);
        }
    } catch (...) {
        // The failing path restores the same things as the normal one before passing the error on;
        // otherwise the record view would stay without a source and the grid frozen.
        DBRecordEdit->SetDataSource(&DataSource);
        if (hasRecord)
            ds->EnableControls();
        throw;
    }
    DBRecordEdit->SetDataSource(&DataSource);
    if (hasRecord)
        ds->EnableControls();
}

void TMainForm::RefreshBtnClick()
{
    ScopedCursor wait;
    db::TDataSet *ds = DataSource.DataSet();
    if (!ds || !ds->Active())
        return;
    // the refresh posts what is typed: the cell's editor closes with it, so that typing after
    // it starts a new edit with its post and cancel buttons
    DBGrid->CloseEditor();
    try {
        // an edit whose post was refused is shown as the record is now, the typing kept on it;
        // one whose record went ends, and the refusal says so
        if (ds->State() == db::dsEdit && ds->PostRefused())
            ds->Refresh();
        else if (adoOf(ds))
            RequeryKeepingRecord(ds);
        else
            ds->Refresh();
    } catch (const db::EAbort &) {
        // the post-error hook has spoken
    } catch (const std::exception &e) {
        wait.restore();
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
    }
    // Done even when the refresh failed. The rebuild function is optional, so it is tested before
    // the call, and a false result from it is reported as a warning.
    if (TreeMenuActive() && MenuShowUsed->isChecked() && RebuildTreeMenuUsed && !RebuildTreeMenuUsed())
        InfoMessage(LangText(65), LangText(151), mtWarning);
}

void TMainForm::ViewDeletedClick()
{
    // the action has toggled its check already
    const bool show = acViewDeleted->isChecked();
    if (db::TDataSet *ds = DataSource.DataSet()) {
        try {
            SetShowDeleted(ds, show);
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
        }
    }
    // Follows the check even when no dataset is attached or the switch failed with a message.
    UndeleteBtn->setVisible(show && acUndeleteRecord->isVisible());
    LayoutStatusBar();
    DataSourceDataChange();
}

void TMainForm::UndeleteBtnClick()
{
    db::TDataSet *ds = DataSource.DataSet();
    if (!ds || !ds->Active())
        return;
    // the refresh after the undelete posts a pending edit, which may be refused: the typing stays
    try {
        UndeleteRecord(ds);
    } catch (const db::EAbort &) {
        // the post-error hook has spoken
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
    }
    // Also needed after a refusal, so that the undelete button and actions match the record's
    // actual state.
    DataSourceDataChange();
}

// ---------------------------------------------------------------- the grid

void TMainForm::DBGridDrawColumnCell(QPainter *Painter, const QRect &Rect, int DataCol, db::TField *Field, int State)
{
    db::TDataSet *ds = DataSource.DataSet();
    // Taken from the middle of the cell, so a border line shared with the next row cannot pick the
    // wrong one; a negative row means no record is drawn there.
    const int row = DBGrid->rowAt(Rect.center().y());
    const auto drawnRecordDeleted = [&] {
        bool deleted = false;
        // The drawn row is usually not the current record, so the mark is read inside WithRow,
        // which runs the function for that row. The cheap tests come first because this is called
        // for cell after cell.
        if (row >= 0 && ds && ds->Active() && acViewDeleted->isChecked() && Tabletype == dbtDBase)
            DBGrid->GridModel()->WithRow(row, [&] { deleted = IsRecordDeleted(ds); });
        return deleted;
    };
    if (State & gdFixed) {
        // the indicator column marks a deleted record with a star
        if (DataCol < 0 && drawnRecordDeleted()) {
            Painter->setPen(DBGrid->palette().color(QPalette::ButtonText));
            Painter->drawText(QRect(1, Rect.top() + 3, Rect.width(), Rect.height() - 3), Qt::AlignLeft | Qt::AlignTop,
                              QStringLiteral("*"));
        }
        return;
    }
    TGridCellCanvas &canvas = DBGrid->CellCanvas();
    const bool selected = State & gdSelected;
    // A selection in a grid without focus is shown in button colours. The palette must be changed
    // before the fill below, which takes its colour from it.
    if (selected && !DBGrid->hasFocus()) {
        canvas.Palette.setColor(QPalette::Highlight, canvas.Palette.color(QPalette::Button));
        canvas.Palette.setColor(QPalette::HighlightedText, canvas.Palette.color(QPalette::ButtonText));
    }
    Painter->fillRect(Rect, selected ? canvas.Palette.highlight() : canvas.Palette.base());
    if (drawnRecordDeleted())
        canvas.Font.setStrikeOut(true);
    if (Field && row >= 0) {
        QString text;
        // A value that cannot be read leaves the text empty, so the cell is drawn in the normal
        // way and painting is not broken off by an exception.
        try {
            DBGrid->GridModel()->WithRow(row, [&] { text = Field->DisplayText(); });
        } catch (...) {
        }
        // A text made up of nothing but character code 1 is not drawn: the cell keeps just the
        // background filled above.
        if (text == QString(QChar(1)))
            canvas.DefaultDrawing = false;
    }
}

void TMainForm::DBGridCellClick(int DataCol)
{
    db::TField *field = DBGrid->ColumnField(DataCol);
    if (!field)
        return;
    // Auto-numbers come from the database, so the field is locked before editing is switched on
    // for the grid.
    if (field->DataType() == db::ftAutoInc)
        field->SetReadOnly(true);
    // A boolean shown as a check box does not turn the grid's editing option on; other columns,
    // and booleans shown as text, do.
    if (!(field->DataType() == db::ftBoolean && DBGrid->ShowBooleanCheckBox()))
        DBGrid->SetEditingOption(true);
    CutToolBtn->setEnabled(true);
    PasteToolBtn->setEnabled(ClipboardHasText() || ClipboardHasRecord());
}

// ---------------------------------------------------------------- the record view

void TMainForm::acRecordViewExecute()
{
    db::TDataSet *ds = DBGrid->DataSource() ? DBGrid->DataSource()->DataSet() : nullptr;
    if (!ds || !ds->Active()) {
        // nothing to show: the action keeps its state
        const QSignalBlocker block(acRecordView);
        acRecordView->setChecked(!acRecordView->isChecked());
        return;
    }
    if (acRecordView->isChecked()) {
        DBRecordEdit->SetFieldWidths(DBGrid);
        DBRecordEdit->show();
        DBRecordEdit->raise();
        DBRecordEdit->setFocus();
        ViewTable->setChecked(false);
    } else {
        DBRecordEdit->lower();
        DBRecordEdit->hide();
        if (DBGrid->isVisible())
            DBGrid->setFocus();
        ViewTable->setChecked(true);
    }
    // Repeated although toggled has run it before, because ViewTable's check and the visibility of
    // the record view were changed since.
    ShowViews();
}

void TMainForm::DBRecordEditResize()
{
    // ReopenDataSet and RequeryKeepingRecord take the source away for a while; a resize during
    // that time is skipped.
    if (DBRecordEdit->DataSource())
        DBRecordEdit->SetFieldWidths(DBGrid);
}

void TMainForm::DBRecordEditMouseDown(int Y)
{
    // Half the gap between two edits belongs to each neighbour. With an offset of 6, an edit at 40
    // that is 20 high takes clicks from 37 to 63. Where two ranges touch, the earlier edit wins,
    // and edits are tried before memos.
    const int half = DBRecordEdit->DBOffset() / 2;
    for (TwexDBEdit *e : DBRecordEdit->Edits())
        if (Y >= e->y() - half && Y <= e->y() + e->height() + half) {
            e->setFocus(Qt::MouseFocusReason);
            return;
        }
    for (TwexDBMemo *m : DBRecordEdit->Memos())
        if (Y >= m->y() - half && Y <= m->y() + m->height() + half) {
            m->setFocus(Qt::MouseFocusReason);
            return;
        }
}

void TMainForm::DBRecordEditShowValueListBox(TwexDBEdit *Edit, QListWidget *ListBox)
{
    if (!Edit || !Edit->Field() || !ListBox || !DBConnection || !DBTable)
        return;
    ScopedCursor wait;
    TwexQuery query(this, DBConnection);
    ListBox->clear();
    try {
        // %0:s takes the first argument again, so the quoted field name appears twice. For field
        // City of table Clients the query reads: Select distinct City from Clients where not City
        // is null order by 1, with the connection's own quoting added.
        query.SetSQLText(rtl::Format(u"Select distinct %s from %s where not %0:s is null order by 1"_qs,
                                     DBConnection->QuoteFieldName(Edit->Field()->FieldName()),
                                     DBConnection->QuoteTableName(DBTable->TableName())));
        query.Open();
        db::TDataSet *ds = query.Dataset();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const QString text = ds->Fields()[0]->AsString();
            // The query leaves out NULLs but not empty strings, which would give a blank line in
            // the list.
            if (!text.isEmpty())
                ListBox->addItem(text);
        }
        query.Close();
    } catch (const std::exception &) {
        // no list: the edit is typed by hand
    }
}

// ---------------------------------------------------------------- printing the record

TwexGrid *TMainForm::RecordToStringGrid()
{
    // The grid is a hidden child of the window, but the caller should delete it;
    // acPrintRecordExecute holds it in a unique_ptr, so grids do not pile up until the window
    // closes.
    auto *grid = new TwexGrid(this);
    grid->setObjectName(QStringLiteral("RecordGrid"));
    grid->hide();
    grid->SetColCount(2);
    grid->SetFixedRows(0);
    grid->SetFixedCols(1);
    grid->SetRowCount(1);
    db::TDataSet *ds = DataSource.DataSet();
    if (ds && ds->Active()) {
        for (int i = 0; i < ds->FieldCount(); ++i) {
            db::TField *f = ds->Fields()[i];
            if (!f->Visible())
                continue;
            // The last row is the spare one to fill, and a new spare is added after it. Three
            // visible fields take the row count from 1 to 4, and the trim after the loop brings it
            // back to 3. With no visible field the single blank row stays.
            const int row = grid->RowCount() - 1;
            grid->SetCells(0, row, f->FieldName());
            QString value;
            // A field that cannot be read prints as a name with an empty value, and the rest of
            // the record still follows.
            try {
                value = f->AsString();
            } catch (const std::exception &) {
            }
            grid->SetCells(1, row, value);
            grid->SetRowCount(grid->RowCount() + 1);
        }
    }
    if (grid->RowCount() > 1)
        grid->SetRowCount(grid->RowCount() - 1);
    return grid;
}

void TMainForm::SetupRecordPrinter(TStringGridPrinter &Printer, TwexGrid *Grid)
{
    Printer.PageNumPosition = ppBottomMiddle;
    if (DBConnection) {
        Printer.Title = DBTable ? DBTable->TableName() : QString();
        Printer.PageNumText = DBConnection->GetDBName() + u"  -  "_qs + LangText(604) + u" "_qs;
    } else {
        Printer.PageNumText = LangText(604) + u" "_qs;
    }
    // The value column is widened to fill the page but not narrowed. With a maximum of 700 and
    // names taking 150, a value column of 200 grows to 550, while one of 600 stays. The grid is
    // handed to the printer last, with its final widths.
    const int room = Printer.GetMaxGridWidth() - Grid->ColWidths(0);
    if (Grid->ColWidths(1) < room)
        Grid->SetColWidths(1, room);
    Printer.SetAStringGrid(Grid);
}

void TMainForm::acPrintRecordExecute()
{
    QPrinter printer;
    bool ok;
    // A callback, when set, takes the place of the print dialog: it receives the printer to set up
    // and returns whether to go on.
    if (RecordPrintDialog) {
        ok = RecordPrintDialog(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("PrintDialog"));
        const int result = wex::gui::execModal(dialog);
        ok = result == QDialog::Accepted || result == wex::gui::mrOk;
    }
    if (!ok)
        return;
    // Declared before the grid printer, so the grid outlives the object that refers to it and is
    // deleted even when printing throws.
    std::unique_ptr<TwexGrid> grid(RecordToStringGrid());
    try {
        TStringGridPrinter gridPrinter(&printer);
        SetupRecordPrinter(gridPrinter, grid.get());
        gridPrinter.Print();
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
    }
}
