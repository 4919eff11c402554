// Assigning records to menu points: dragging a record from the grid onto a point of the tree,
// Move Record followed by Insert Record, and the records whose link code matches no point
// (hidden records), listed in the check list beside the tree and dragged onto a point.
#include "editor/Dbmain.h"
#include "editor/DbmainHooks.h"

#include "core/db/Dbutils.h"
#include "core/db/wexQuery.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/ado/ADODataSet.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "views/DbTVMenu.h"
#include "views/wexDBGrid.h"
#include "views/wexGrid.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <functional>

using wex::gui::ScopedCursor;

namespace
{

// The drag of a record or of a hidden code: it carries no data, the drop reads the source.
const char *const kMenuDragFormat = "application/x-wexdb-menu-assign";

// Wraps a callable as an event filter, so that one object can watch three viewports and send their
// events to TMainForm::DragEventFilter. The callable's result is the filter's: true keeps the
// event from the watched widget.
class TDragHook : public TWindowHook
{
public:
    TDragHook(QObject *parent, std::function<bool(QObject *, QEvent *)> f) : TWindowHook(parent), f_(std::move(f)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override { return f_(watched, event); }

private:
    std::function<bool(QObject *, QEvent *)> f_;
};

// A local static, built at its first use, so SetRecordDragRunner may be called before any main
// window exists.
TRecordDragRunner &recordDragRunner()
{
    static TRecordDragRunner runner;
    return runner;
}

TCustomADODataSet *adoDataSet(db::TDataSet *ds)
{
    return dynamic_cast<TCustomADODataSet *>(ds);
}

// The drop handler uses this to choose the record it stands on afterwards and whether the rows are
// fetched again.
bool isAdoQuery(db::TDataSet *ds)
{
    return dynamic_cast<TADOQuery *>(ds) != nullptr;
}

// The field kinds Move Record compares: by text, or by value.
bool comparedByText(db::TFieldType t)
{
    return t == db::ftString || t == db::ftFixedChar || t == db::ftWideString;
}

// A field whose kind is listed neither here nor in comparedByText gets no condition in Move
// Record's statement.
bool comparedByValue(db::TFieldType t)
{
    switch (t) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBytes:
    case db::ftVarBytes:
    case db::ftAutoInc:
    case db::ftLargeint:
    case db::ftGuid:
        return true;
    default:
        return false;
    }
}

// The link field takes a point's code, or null for a place without one.
void setLink(db::TField *Field, const QString &Code)
{
    if (Code.isEmpty())
        Field->Clear();
    else
        Field->SetAsString(Code);
}

// Fits an error number and its text into message 318; failures that carry no engine number are
// passed with 0.
QString assignError(int Code, const QString &Message)
{
    return rtl::Format(LangText(318), Code, Message);
}

// A statement changed the table behind the table dataset: a dBase or Paradox cursor reads its
// file and index anew (a refresh finds the current record by its old key), keeping its place.
void reopenTable(TMainForm *f)
{
    db::TDataSet *ds = f->DBTable ? f->DBTable->Dataset() : nullptr;
    if (!ds || !ds->Active())
        return;
    // The record view lets go while the dataset closes and opens, and is bound again after the
    // catch, so it gets its source back when the reopening fails too.
    f->DBRecordEdit->SetDataSource(nullptr);
    // Read before Close, since the position belongs to the open cursor. With 0 or less there is no
    // place to return to, and the cursor stays where Open or SetRange left it.
    const int phys = GetPhysRecNo(ds);
    try {
        ds->Close();
        ds->Open();
        // The tree's range is set again on the reopened dataset ahead of the jump, so that the
        // jump is made with the range in place.
        if (f->TreeMenu->Active() && f->TreeMenu->DataSet() == ds)
            f->TreeMenu->SetRange();
        if (phys > 0)
            GotoPhysRecNo(ds, phys);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), QString::fromUtf8(e.what()), mtError);
    }
    f->DBRecordEdit->SetDataSource(&f->DataSource);
    f->UpdateRecordPanel();
}

// Tells the tables that are reread through reopenTable from the datasets for which a refresh is
// used.
bool isBdeTable(db::TDataSet *ds)
{
    return dynamic_cast<bde::TTable *>(ds) != nullptr;
}

// Lines of Move Record's statement: the table, the assignment, then the conditions.
constexpr int kSetLine = 1;

} // namespace

// A runner that is set receives each prepared drag in place of QDrag::exec; an empty one brings
// exec back. The setting is shared by all main windows of the process.
void SetRecordDragRunner(const TRecordDragRunner &Runner)
{
    recordDragRunner() = Runner;
}

// Meant to run once, after the grids and the popup menu are created, as each call installs another
// hook. Presses in the grid arrive through OnMouseDownCell; the filter itself handles presses for
// the check list alone.
void TMainForm::BuildRecordDrag()
{
    auto *hook = new TDragHook(this, [this](QObject *o, QEvent *e) { return DragEventFilter(o, e); });
    DBGrid->viewport()->installEventFilter(hook);
    // Qt sends drag events only to widgets that accept drops. The filter needs them to select the
    // row, and ignores them all as a drop target.
    DBGrid->viewport()->setAcceptDrops(true);
    // a record is also dragged by its indicator cell
    DBGrid->verticalHeader()->viewport()->installEventFilter(hook);
    CheckListGrid->viewport()->installEventFilter(hook);
    DBGrid->SetPopupMenu(DBGridPopupMenu);
    DBGrid->OnMouseDownCell = [this](TwexDBGrid *, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        DBGridMouseDown(b, x, y);
    };
}

// A drag takes three steps: a press notes the source and the start point, a move beyond the
// system's distance runs the drag, a release forgets the press. True is returned for the move that
// ran a drag and for drag events over the grid's cells, which the grid must not handle itself.
bool TMainForm::DragEventFilter(QObject *watched, QEvent *event)
{
    // The row header counts as the grid when a drag starts, but its viewport has coordinates of
    // its own and takes no part in the drag-over handling.
    const bool indicator = watched == DBGrid->verticalHeader()->viewport();
    const bool grid = watched == DBGrid->viewport() || indicator;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The check list's start point is kept in its viewport's coordinates, the same ones its
        // moves arrive in, so no offset is added for it below. CheckListGridMouseDown then decides
        // whether this press may lead to a drag.
        if (!grid) {
            auto *me = static_cast<QMouseEvent *>(event);
            dragStart_ = me->position().toPoint();
            CheckListGridMouseDown(me->button());
        }
        return false;
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        QObject *source = grid ? static_cast<QObject *>(DBGrid) : static_cast<QObject *>(CheckListGrid);
        // Comparing with the source keeps a press in one grid from starting a drag in the other.
        if (dragPending_ != source || !(me->buttons() & Qt::LeftButton))
            return false;
        // the press was noted in the grid's own coordinates
        const QPoint pos = me->position().toPoint();
        // With the grid's viewport at (20, 24), a move at (5, 6) becomes (25, 30); against a press
        // at (22, 28) the distance is 3 + 2 = 5. The header's viewport lies deeper in the grid, so
        // mapTo adds up its offsets.
        const QPoint at = indicator ? static_cast<QWidget *>(watched)->mapTo(DBGrid, pos)
                                    : pos + (grid ? DBGrid->viewport()->pos() : QPoint());
        if ((at - dragStart_).manhattanLength() < QApplication::startDragDistance())
            return false;
        // Cleared before the drag runs: exec has its own event loop, and the release that ends the
        // drag may not come through this filter. A pending source left behind could start a second
        // drag.
        dragPending_ = nullptr;
        // The drag is a child of its source widget and takes ownership of the mime data. The drop
        // side compares this source with DBGrid and CheckListGrid to tell the two kinds of drag
        // apart.
        auto *drag = new QDrag(source);
        auto *data = new QMimeData;
        data->setData(QLatin1String(kMenuDragFormat), QByteArray());
        drag->setMimeData(data);
        if (const TRecordDragRunner &runner = recordDragRunner())
            runner(drag);
        else
            drag->exec(Qt::MoveAction);
        // exec returns when the drag is over, dropped or abandoned, so the row selection made by
        // DBGridDragOver ends in both cases.
        if (grid)
            DBGridEndDrag();
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A release before the distance was reached was a plain click, and must not leave a start
        // point for a later move.
        dragPending_ = nullptr;
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (grid && !indicator) {
            auto *de = static_cast<QDragMoveEvent *>(event);
            const QPoint at = de->position().toPoint() + DBGrid->viewport()->pos();
            // The event gives viewport positions, while DBGridDragOver expects the grid's own, as
            // noted at the press.
            DBGridDragOver(de->source(), at.x(), at.y());
            de->ignore();
            return true;
        }
        return false;
    case QEvent::Drop:
        if (grid && !indicator) {
            event->ignore();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- dragging from the grid

void TMainForm::DBGridMouseDown(Qt::MouseButton Button, int X, int Y)
{
    db::TDataSet *ds = DataSource.DataSet();
    if ((state == psNormal || state == psFilter) && ds && ds->Active()) {
        if (Button == Qt::LeftButton) {
            // Without a current data row there is no record to drag, and a dataset that can't be
            // modified could not take the new link.
            if (DBGrid->Row() > 0 && ds->CanModify()) {
                // the drag begins once the mouse has moved the system's distance
                dragPending_ = DBGrid;
                dragStart_ = QPoint(X, Y);
            }
        } else if (Button == Qt::RightButton) {
            // Move Record reads the current record's values as search conditions, so it is offered
            // only in browse state: values still being edited might match nothing in the table.
            DBGridMoveTOMenu->setEnabled(!ds->Eof() && ds->State() == db::dsBrowse && MenuShow->isChecked());
            DBGridPopupMenu->popup(DBGrid->mapToGlobal(QPoint(X, Y)));
        }
    }
    if (DBGrid->Col() == 0)
        CutToolBtn->setEnabled(false);
}

bool TMainForm::DBGridDragOver(QObject *Source, int X, int Y)
{
    // Leaving the pressed cell shows that the whole record is being dragged, so its row is
    // selected. Movement within the cell changes nothing.
    if (Source == DBGrid && !DBGrid->RowSelect()) {
        const TGridCoord cell = DBGrid->MouseCoord(X, Y);
        if (cell.X != DBGrid->Col() || cell.Y != DBGrid->Row())
            DBGrid->SetRowSelect(true);
    }
    return false;
}

void TMainForm::DBGridEndDrag()
{
    // Without AutoRowSelect the row selection served only the drag, so it is taken off and cell
    // editing is switched on again. With it, the selection stays as it is.
    if (!DBGrid->AutoRowSelect()) {
        DBGrid->SetRowSelect(false);
        DBGrid->SetEditingOption(true);
    }
}

bool TMainForm::TreeMenuDragOver(QObject *Source)
{
    // The check list is a source only while it shows hidden codes; the press and drop handlers
    // test the same flag.
    return Source == DBGrid || (Source == CheckListGrid && MenuHiddenRecord->isChecked());
}

void TMainForm::TreeMenuDragDrop(QObject *Source, int X, int Y)
{
    db::TDataSet *ds = DataSource.DataSet();
    if (!ds || !ds->Active() || !TreeMenu)
        return;
    // The code comes from the point under the mouse, not from the selected one. An empty result
    // makes setLink store null.
    const QString code = TreeMenu->GetDBLinkCodeAtPos(X, Y);
    const QString linkName = TreeMenu->DBLinkName();
    if (Source == CheckListGrid) {
        if (!MenuHiddenRecord->isChecked())
            return;
        try {
            db::TField *link = ds->FieldByName(linkName);
            ds->First();
            const int n = ds->RecordCount();
            // every record is visited once; a result that shrinks starts over from its first
            for (int guard = 0; !ds->Eof() && guard <= 2 * n + 1; ++guard) {
                ds->Edit();
                setLink(link, code);
                ds->Post();
                if (ds->RecordCount() == n)
                    ds->Next();
                else
                    ds->First();
            }
            // Runs the query again for the code shown in the list, as the records just linked no
            // longer match it. The column is kept at 0 or above in case no cell is current.
            SelectHiddenLinkCode(CheckListGrid->Cells(std::max(0, CheckListGrid->Col()), CheckListGrid->Row()));
        } catch (const EDBEngineError &e) {
            // Caught separately for the engine's error number; other failures are reported with 0.
            InfoMessage(LangText(21), assignError(e.errorCode(), e.message()), mtError);
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), assignError(0, QString::fromUtf8(e.what())), mtError);
        }
        return;
    }
    // The record to change is taken from DataSource, so the grid must be showing that same source.
    if (Source != DBGrid || DBGrid->DataSource() != &DataSource)
        return;
    // the before-post hook would give an emptied link the selected point's code again
    const db::TDataSetNotifyEvent beforePost = ds->BeforePost;
    // Put back after the catch blocks, so the hook also returns when the post fails.
    ds->BeforePost = nullptr;
    ds->DisableControls();
    try {
        try {
            // The place to return to is chosen before the link changes, while the old order still
            // holds. An ADO query returns to the dragged record, other datasets to its neighbour:
            // among the physical records 4, 7 and 9, dragging 7 notes 9, and dragging 9 notes 7.
            if (isAdoQuery(ds)) {
                ShowAfterDrag = GetPhysRecNo(ds);
            } else {
                ds->Next();
                // At the last record Next only raises Eof and stays there, so Prior reaches the
                // record before it. Both branches must end on the dragged record again, because
                // Edit below changes the current one.
                if (ds->Eof()) {
                    ds->Prior();
                    ShowAfterDrag = GetPhysRecNo(ds);
                    ds->Next();
                } else {
                    ShowAfterDrag = GetPhysRecNo(ds);
                    ds->Prior();
                }
            }
        } catch (const std::exception &) {
            // only where the grid stands afterwards depends on it
        }
        ds->Edit();
        setLink(ds->FieldByName(linkName), code);
        ds->Post();
        // Fetching the rows again leaves out a record whose new code no longer meets the query's
        // conditions.
        if (TCustomADODataSet *ado = adoDataSet(ds); ado && isAdoQuery(ds))
            ado->Requery();
        // The noted record is searched from the start by its physical number; if it is no longer
        // there, the loop ends at Eof.
        ds->First();
        while (!ds->Eof() && GetPhysRecNo(ds) != ShowAfterDrag)
            ds->Next();
    } catch (const EDBEngineError &e) {
        InfoMessage(LangText(21), assignError(e.errorCode(), e.message()), mtError);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), assignError(0, QString::fromUtf8(e.what())), mtError);
    }
    ds->BeforePost = beforePost;
    // Releases every level of disabling, not just the one taken above, so the grid is certain to
    // draw again.
    while (ds->ControlsDisabled())
        ds->EnableControls();
    DBGrid->setFocus();
}

void TMainForm::CheckListGridMouseDown(Qt::MouseButton Button)
{
    if (!MenuHiddenRecord->isChecked() || Button != Qt::LeftButton)
        return;
    // Only the source is noted, as DragEventFilter has already stored the start point. The dataset
    // must be modifiable, because the drop edits its records.
    db::TDataSet *ds = DataSource.DataSet();
    if (ds && ds->Active() && ds->CanModify())
        dragPending_ = CheckListGrid;
}

// ---------------------------------------------------------------- Move Record, Insert Record

void TMainForm::DBGridMoveTOMenuClick()
{
    // This only prepares an UPDATE that finds the record again by its field values;
    // TreeMenuInsertClick adds the code and runs it. Leaving early here keeps a record noted
    // before.
    if (!MenuShow->isChecked() || !TreeMenu || !TreeMenu->Table() || !DBConnection)
        return;
    db::TDataSet *ds = DataSource.DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    // A null MoveRecord means that nothing waits to be inserted. Moving another record before the
    // insert replaces the first.
    if (!MoveRecord)
        MoveRecord = new QStringList;
    MoveRecord->clear();
    MoveRecordValues.clear();
    // TreeMenuInsertClick relies on this order of lines: it rewrites the one at kSetLine and takes
    // fewer than three lines to mean that there is no condition.
    MoveRecord->append(u"UPDATE "_qs + DBConnection->QuoteTableName(TreeMenu->Table()->TableName()));
    MoveRecord->append(u"SET "_qs + DBConnection->QuoteFieldName(TreeMenu->DBLinkName()) + u" = :DBLINK"_qs);
    for (int i = 0; i < ds->FieldCount(); ++i) {
        db::TField *f = ds->Fields()[i];
        const bool byText = comparedByText(f->DataType());
        if (!byText && !comparedByValue(f->DataType()))
            continue;
        const QString name = DBConnection->QuoteFieldName(f->FieldName());
        QString condition;
        // Quoting aside, NAME holding Bolt, an empty text NOTE and a null number QTY give NAME =
        // :V1, (NOTE IS NULL OR NOTE = :V2) and QTY IS NULL, with two values kept. Each value is
        // appended before its condition is built, so the list's size is its number.
        if (byText && (f->IsNull() || f->AsString().isEmpty())) {
            // engines differ in whether a blank text is null
            MoveRecordValues.append(db::Variant(QString()));
            condition = u"("_qs + name + u" IS NULL OR "_qs + name + u" = :V%1)"_qs.arg(MoveRecordValues.size());
        } else if (f->IsNull()) {
            condition = name + u" IS NULL"_qs;
        } else {
            MoveRecordValues.append(byText ? db::Variant(f->AsString()) : f->Value());
            condition = name + u" = :V%1"_qs.arg(MoveRecordValues.size());
        }
        // A size of 2 means that only the UPDATE and SET lines are there, so this is the first
        // condition.
        MoveRecord->append((MoveRecord->size() == 2 ? u"WHERE "_qs : u"AND "_qs) + condition);
    }
    TreeMenuInsert->setEnabled(true);
    DBGridInsertRecord->setEnabled(TreeMenuInsert->isEnabled());
}

void TMainForm::TreeMenuInsertClick()
{
    if (!MoveRecord)
        return;
    // The noted move is copied and dropped before anything can fail: one Move Record serves one
    // Insert Record, and after a failure the record has to be moved again.
    const QStringList lines = *MoveRecord;
    const QList<db::Variant> values = MoveRecordValues;
    TreeMenuInsert->setEnabled(false);
    DBGridInsertRecord->setEnabled(false);
    delete MoveRecord;
    MoveRecord = nullptr;
    MoveRecordValues.clear();
    if (lines.size() < 3) {
        // no compared field: never an update of every record
        InfoMessage(LangText(21), assignError(0, LangText(1730)), mtError);
        return;
    }
    // The statement names the tree's table, so that table's connection is preferred to the
    // window's.
    TwexDBConnection *conn = TreeMenu && TreeMenu->Table() ? TreeMenu->Table()->DBConnection() : DBConnection;
    if (!conn)
        return;
    const QString code = TreeMenu ? TreeMenu->GetDBLinkCode() : QString();
    try {
        TwexQuery query(qApp, conn);
        QStringList statement = lines;
        // Cuts from the last colon on, so that SET LINK = :DBLINK becomes SET LINK = NULL.
        // Searching from the end passes over a colon inside the field name.
        if (code.isEmpty()) // the engine's own null, not a bound empty text
            statement[kSetLine] = statement[kSetLine].left(statement[kSetLine].lastIndexOf(u':')) + u"NULL"_qs;
        for (const QString &line : statement)
            query.SQLAdd(line);
        // Once the SET line says NULL, the statement has no DBLINK parameter to set.
        if (!code.isEmpty())
            query.SetParamByName(u"DBLINK"_qs, db::Variant(code));
        // The parameters count from 1 and the list from 0, so values[0] goes to V1.
        for (int i = 0; i < values.size(); ++i)
            query.SetParamByName(u"V%1"_qs.arg(i + 1), values[i]);
        query.ExecSQL();
    } catch (const EDBEngineError &e) {
        InfoMessage(LangText(21), assignError(e.errorCode(), e.message()), mtError);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), assignError(0, QString::fromUtf8(e.what())), mtError);
    }
    // The statement went past the open dataset, which therefore has to read its records again.
    // This is done after a failed statement as well.
    if (db::TDataSet *ds = DataSource.DataSet(); ds && ds->Active()) {
        if (isBdeTable(ds) && DBTable && ds == DBTable->Dataset())
            reopenTable(this);
        else
            RefreshBtnClick();
    }
}

// ---------------------------------------------------------------- hidden records

void TMainForm::MenuHiddenRecordClick()
{
    // Both menu items are kept alike here; ShowHiddenRecords takes both checks off again when it
    // finds no code.
    MenuHiddenRecord->setChecked(!MenuHiddenRecord->isChecked());
    if (QAction *item = findChild<QAction *>(QStringLiteral("TreeMenuShowhiddenRecords")))
        item->setChecked(MenuHiddenRecord->isChecked());
    ShowHiddenRecords(MenuHiddenRecord->isChecked());
}

// Switching on collects the codes, lists them and binds the window to a query for one code at a
// time; switching off goes back to the tree's dataset or the table. The query's text must be set
// before SelectHiddenLinkCode fills in its parameter.
void TMainForm::ShowHiddenRecords(bool On)
{
    QAction *popup = findChild<QAction *>(QStringLiteral("TreeMenuShowhiddenRecords"));
    if (On) {
        // The window is drawn and waiting events are handled first, since the search below blocks
        // until it is done.
        repaint();
        wex::gui::processMessages();
        QStringList list;
        try {
            // On a shared connection one statement can compare both tables; otherwise each code is
            // looked up through the menu's own connection.
            if (TreeMenu->SharedDBCOnnection())
                ListOrphanLinksSQL(list);
            else
                ListOrphanLinksByLookup(list);
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), QString::fromUtf8(e.what()), mtError);
            // A partly filled list is not shown: after an error the command ends as if no code had
            // been found, with the checks taken off.
            list.clear();
        }
        if (list.isEmpty()) {
            InfoMessage(LangText(24), LangText(339), mtInformation);
            MenuHiddenRecord->setChecked(false);
            if (popup)
                popup->setChecked(false);
            return;
        }
        {
            // the first code is selected below, once the query for the codes is ready
            const QSignalBlocker quiet(CheckListGrid);
            FillCheckList(list, TreeMenu->DBLinkName());
        }
        const QString link = TreeMenu->DBLinkName();
        try {
            if (DBQuery->Active())
                DBQuery->Close();
            // A live result is asked for because TreeMenuDragDrop edits and posts the records in
            // this very query.
            DBQuery->SetRequestLive(true);
            DBQuery->SQLClear();
            DBQuery->SQLAdd(u"Select *"_qs);
            DBQuery->SQLAdd(u"FROM "_qs + DBQuery->QuoteTableName(DBTable->TableName()) + u' ');
            DBQuery->SQLAdd(u"WHERE "_qs + DBQuery->QuoteFieldName(link) + u" = :"_qs + FieldToParamName(link));
            DBQuery->SetParamDataType(0, db::ftString);
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), QString::fromUtf8(e.what()), mtError);
        }
        CheckListPanel->show();
        // The empty list has returned above, so there is a first code to take.
        SelectHiddenLinkCode(list.first());
        if (MenuActive->isChecked())
            TreeMenu->SetActive(false); // the check stays: switching the view off activates it again
        return;
    }
    CheckListPanel->hide();
    DBRecordEdit->SetDataSource(nullptr);
    if (MenuActive->isChecked()) {
        TreeMenu->SetActive(true);
        BindDataSource(TreeMenu->DataSet());
    } else if (DBTable) {
        BindDataSource(DBTable->Dataset());
        try {
            // A failed refresh is passed over, as the table is already bound and goes on showing
            // the records it has.
            if (!isBdeTable(DBTable->Dataset()))
                DBTable->Refresh();
        } catch (const std::exception &) {
        }
    }
    // the codes changed through the hidden-records query: the table reads them again
    if (DBTable && isBdeTable(DBTable->Dataset()))
        reopenTable(this);
    DBRecordEdit->SetDataSource(&DataSource);
}

void TMainForm::ListOrphanLinksSQL(QStringList &List)
{
    ScopedCursor wait;
    const QString link = DBTable->DBConnection()->QuoteFieldName(TreeMenu->DBLinkName());
    TwexQuery query(nullptr, DBTable->DBConnection());
    // With records coded A, A, B, blank and null, and points coded A and C, the result is B alone.
    query.SQLAdd(u"Select distinct "_qs + link);
    query.SQLAdd(u"FROM "_qs + query.QuoteTableName(DBTable->TableName()) + u' ');
    query.SQLAdd(u"WHERE "_qs + link + u" NOT IN"_qs);
    const QString menuLink = query.QuoteFieldName(TreeMenu->MenuLinkName());
    query.SQLAdd(u"(SELECT "_qs + menuLink);
    query.SQLAdd(u"FROM "_qs + query.QuoteTableName(TreeMenu->MenuTableName()));
    // a point without a code would make NOT IN unknown for every record
    query.SQLAdd(u"WHERE "_qs + menuLink + u" IS NOT NULL)"_qs);
    query.SQLAdd(u"AND "_qs + link + u" IS NOT NULL"_qs);
    // a blank code shows at the root, it is not hidden
    query.SQLAdd(u"AND "_qs + link + u" <> ''"_qs);
    query.Open();
    db::TDataSet *ds = query.Dataset();
    for (ds->First(); !ds->Eof(); ds->Next())
        List.append(ds->Fields()[0]->AsString());
    query.Close();
}

void TMainForm::ListOrphanLinksByLookup(QStringList &List)
{
    ScopedCursor wait;
    TwexDBConnection *menuConn = TreeMenu->DBConnection();
    // Without the menu's connection the list stays empty, and the caller reports that there are no
    // hidden records.
    if (!menuConn)
        return;
    const QString linkName = TreeMenu->DBLinkName();
    TwexQuery a(nullptr, DBTable->DBConnection());
    const QString link = a.QuoteFieldName(linkName);
    a.SQLAdd(u"Select distinct "_qs + link);
    a.SQLAdd(u"FROM "_qs + a.QuoteTableName(DBTable->TableName()) + u' ');
    a.SQLAdd(u"WHERE NOT ("_qs + link + u" IS NULL)"_qs);
    TwexQuery b(nullptr, menuConn);
    const QString menuLink = b.QuoteFieldName(TreeMenu->MenuLinkName());
    b.SQLAdd(u"Select "_qs + menuLink);
    b.SQLAdd(u"FROM "_qs + b.QuoteTableName(TreeMenu->MenuTableName()) + u' ');
    b.SQLAdd(u"WHERE "_qs + menuLink + u" = :"_qs + FieldToParamName(linkName));
    a.Open();
    db::TDataSet *ads = a.Dataset();
    for (ads->First(); !ads->Eof(); ads->Next()) {
        const QString code = ads->Fields()[0]->AsString();
        // Nulls are kept out by the statement, blank codes here.
        if (code.isEmpty())
            continue;
        // The lookup must be closed and opened again for each code, or it would go on answering
        // for the one before.
        if (b.Active())
            b.Close();
        b.SetParamByName(linkName, db::Variant(code));
        b.Open();
        if (b.Dataset()->IsEmpty())
            List.append(code);
    }
    b.Close();
    a.Close();
}

// Needs the statement that ShowHiddenRecords prepared, whose only parameter is the code. It also
// runs after a drop, to show which records still carry the code. The record view is bound again
// even when the query fails.
void TMainForm::SelectHiddenLinkCode(const QString &Code)
{
    DBRecordEdit->SetDataSource(nullptr);
    try {
        if (DBQuery->Active())
            DBQuery->Close();
        DBQuery->SetParam(0, db::Variant(Code));
        DBQuery->Open();
        BindDataSource(DBQuery->Dataset());
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), QString::fromUtf8(e.what()), mtError);
    }
    DBRecordEdit->SetDataSource(&DataSource);
}
