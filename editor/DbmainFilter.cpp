// The main window's filter state: the filter tool bar over the open table (a field, a function
// of the filter query and up to two values), the runs, the list of duplicated values beside the
// grid with the records of the selected value, and the deletion of every filtered record.
#include "editor/Dbmain.h"

#include "core/db/Dbutils.h"
#include "core/db/filterdb.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "core/ui/CBarPos.h"
#include "core/ui/CoolBar.h"
#include "core/ui/DBGuiModule.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/WeXToolBar.h"
#include "platform/bde/EngineError.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "views/wexDBGrid.h"
#include "views/wexGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>

using wex::gui::ScopedCursor;

namespace
{

// The engine error code of a filter on a field the local SQL cannot compare.
constexpr int kFilterFieldTypeError = 11871;

// A selected cell of the check list keeps a quiet look while the list has no focus.
class TCheckListDelegate : public QStyledItemDelegate
{
public:
    TCheckListDelegate(TMainForm *owner, QObject *parent) : QStyledItemDelegate(parent), owner_(owner) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        if (!selected || QApplication::focusWidget() == owner_->CheckListGrid) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QPalette &pal = owner_->CheckListGrid->palette();
        painter->fillRect(option.rect, pal.button());
        painter->setPen(pal.buttonText().color());
        const QRect text = option.rect.adjusted(2, 2, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, index.data().toString());
    }

private:
    TMainForm *owner_;
};

QWidget *panel(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    return w;
}

QAction *toolAction(QObject *owner, const char *name, int image)
{
    auto *a = new QAction(owner);
    a->setObjectName(QLatin1String(name));
    a->setProperty("ImageIndex", image);
    return a;
}

bool isEditing(db::TDataSet *ds)
{
    return ds && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
}

} // namespace

// ---------------------------------------------------------------- building

void TMainForm::BuildFilterToolBar()
{
    Panel2 = panel(FilterToolBar, "Panel2");
    FilterPanel = panel(Panel2, "FilterPanel");
    FilterPanel->layout()->setContentsMargins(4, 0, 4, 0);
    auto *filterLabel = new QLabel(FilterPanel);
    filterLabel->setObjectName(QStringLiteral("FilterPanelLabel"));
    FilterField = new QComboBox(FilterPanel);
    FilterField->setObjectName(QStringLiteral("FilterField"));
    FilterField->setMinimumContentsLength(12);
    FilterField->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FilterFunction = new QComboBox(FilterPanel);
    FilterFunction->setObjectName(QStringLiteral("FilterFunction"));
    FilterFunction->setMinimumContentsLength(16);
    FilterFunction->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // what the lists and the value edits may give way to on a narrow window
    FilterField->setMinimumWidth(90);
    FilterFunction->setMinimumWidth(120);
    filterLabel->setBuddy(FilterField);
    FilterPanel->layout()->addWidget(filterLabel);
    FilterPanel->layout()->addWidget(FilterField);
    FilterPanel->layout()->addWidget(FilterFunction);

    // the value edits keep to the right of their panel: the tool buttons do not jump when the
    // second value comes and goes
    Panel3 = panel(Panel2, "Panel3");
    auto *p3 = static_cast<QHBoxLayout *>(Panel3->layout());
    p3->addStretch(1);
    Edit1Panel = panel(Panel3, "Edit1Panel");
    FilterEdit = new QLineEdit(Edit1Panel);
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setMinimumWidth(70);
    Edit1Panel->layout()->addWidget(FilterEdit);
    EditAndPanel = new QLabel(Panel3);
    EditAndPanel->setObjectName(QStringLiteral("EditAndPanel"));
    EditAndPanel->setAlignment(Qt::AlignCenter);
    Edit2Panel = panel(Panel3, "Edit2Panel");
    FilterEdit2 = new QLineEdit(Edit2Panel);
    FilterEdit2->setObjectName(QStringLiteral("FilterEdit2"));
    FilterEdit2->setMinimumWidth(70);
    Edit2Panel->layout()->addWidget(FilterEdit2);
    p3->addWidget(Edit1Panel);
    p3->addWidget(EditAndPanel);
    p3->addWidget(Edit2Panel);
    EditAndPanel->hide();
    Edit2Panel->hide();
    auto *p2 = static_cast<QHBoxLayout *>(Panel2->layout());
    p2->addWidget(FilterPanel);
    p2->addWidget(Panel3, 1);
    FilterToolBar->addWidget(Panel2);

    CaseSentiveToolBtn = acCaseSentive;
    FilterRunToolBtn = toolAction(this, "FilterRunToolBtn", giFilterRun);
    DeleteFilterRecordsToolBtn = toolAction(this, "DeleteFilterRecordsToolBtn", giNavDelete);
    for (QAction *a : {CaseSentiveToolBtn, FilterRunToolBtn, DeleteFilterRecordsToolBtn})
        FilterToolBar->addAction(a);
    const struct {
        QAction *action;
        const char *name;
    } buttons[] = {{CaseSentiveToolBtn, "CaseSentiveToolBtn"},
                   {FilterRunToolBtn, "FilterRunToolBtn"},
                   {DeleteFilterRecordsToolBtn, "DeleteFilterRecordsToolBtn"}};
    for (const auto &b : buttons)
        if (QWidget *w = FilterToolBar->widgetForAction(b.action))
            w->setObjectName(QLatin1String(b.name));
    DeleteFilterRecordsToolBtn->setEnabled(false);

    connect(FilterField, &QComboBox::currentIndexChanged, this, [this](int) { FilterFunctionChange(); });
    connect(FilterFunction, &QComboBox::currentIndexChanged, this, [this](int) { FilterFunctionChange(); });
    connect(FilterEdit, &QLineEdit::textChanged, this, [this] { FilterEditChange(); });
    connect(FilterEdit2, &QLineEdit::textChanged, this, [this] { FilterEditChange(); });
    connect(FilterEdit, &QLineEdit::returnPressed, this, [this] {
        if (FilterRunToolBtn->isEnabled())
            FilterRunBtnClick();
    });
    connect(FilterEdit2, &QLineEdit::returnPressed, this, [this] {
        if (FilterRunToolBtn->isEnabled())
            FilterRunBtnClick();
    });
    connect(acDatasetFilter, &QAction::triggered, this, [this] { acDatasetFilterExecute(); });
    connect(acCaseSentive, &QAction::triggered, this, [this] { acCaseSentiveExecute(); });
    connect(FilterRunToolBtn, &QAction::triggered, this, [this] { FilterRunBtnClick(); });
    connect(DeleteFilterRecordsToolBtn, &QAction::triggered, this, [this] { DeleteFilterRecordsBtnClick(); });
}

void TMainForm::SetUpCheckList()
{
    CheckListGrid->SetColCount(1);
    CheckListGrid->SetFixedCols(0);
    CheckListGrid->SetFixedRows(1);
    CheckListGrid->SetRowCount(2);
    CheckListPanel->setFixedWidth(200);
    CheckListGrid->SetColWidths(0, 195);
    CheckListGrid->setItemDelegate(new TCheckListDelegate(this, CheckListGrid));
    connect(CheckListGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int, int) { CheckListGridSelectCell(col, row); });
}

// ---------------------------------------------------------------- switching the state

void TMainForm::acDatasetFilterExecute()
{
    DeleteFilterRecordsToolBtn->setEnabled(false);
    if (acDatasetFilter->isChecked()) {
        if (!DBConnection || !DBTable || !DBTable->Active()) {
            acDatasetFilter->setChecked(false);
            return;
        }
        if (!dbFilter) {
            dbFilter = new TFilterDB(this, DBConnection);
            dbFilter->ReadOnly = ReadOnly;
            QStringList names;
            dbFilter->GetFunctionNames(names);
            const QSignalBlocker block(FilterFunction);
            FilterFunction->clear();
            FilterFunction->addItems(names);
        }
        dbFilter->TableName = DBTable->TableName();
        // posting and deleting behave as on the table
        InstallDataSetHooks(dbFilter->Dataset(), hsFilter);
        {
            const QSignalBlocker blockField(FilterField), blockFunction(FilterFunction);
            FilterField->setCurrentIndex(FilterField->findText(LastFilterField, Qt::MatchFixedString));
            if (FilterField->currentIndex() < 0 && FilterField->count() > 0)
                FilterField->setCurrentIndex(0);
            if (LastFilterFunction >= 0 && LastFilterFunction < FilterFunction->count())
                FilterFunction->setCurrentIndex(LastFilterFunction);
            if (FilterFunction->currentIndex() < 0 && FilterFunction->count() > 0)
                FilterFunction->setCurrentIndex(0);
        }
        FilterEdit->setText(LastFilterValue1);
        FilterEdit2->setText(LastFilterValue2);
        FunctionFilter->setChecked(true);
        CheckListPanel->hide();
        FilterFunctionChange();
        SetProgState(psFilter);
        return;
    }
    FunctionFilter->setChecked(false);
    SetProgState(psNormal);
    if (db::TDataSet *tree = TreeMenuDataSet())
        ShowFilterDataSet(tree);
    else
        ShowFilterDataSet(DBTable && DBTable->Active() ? DBTable->Dataset() : nullptr);
    RefreshBtnClick();
    ClearCheckList();
    if (dbFilter && dbFilter->Active())
        dbFilter->Close();
    for (QWidget *w : {static_cast<QWidget *>(DBGrid), static_cast<QWidget *>(DBRecordEdit),
                       static_cast<QWidget *>(CheckListGrid)}) {
        // the filter's count does not stay in the hint panel either
        if (!w->toolTip().isEmpty() && HintPanel->text() == w->toolTip())
            ApplicationHint(QString());
        w->setToolTip(QString());
    }
    // the find button was disabled for the duplicates function only
    SearchToolBtn->setEnabled(DBTable && DBTable->Active());
    if (MenuHiddenRecord->isChecked())
        ShowHiddenRecords(true);
}

void TMainForm::SetProgState(TProgStates Value)
{
    state = Value;
    if (Value == psNormal) {
        EnableFileCommands(true);
        menuBar()->update();
        RecordNoLabel->setText(LangText(173));
        if (CoolBar1->Band(1).Visible) {
            BandsInfopos->SaveBandsPos();
            CoolBar1->SetBandVisible(1, false);
        }
        CheckListPanel->hide();
        StatusPanel->show();
        if (MenuShow->isChecked()) {
            SplitPanel->show();
            CheckListPanel->setVisible(MenuHiddenRecord->isChecked());
            TreeMenuPanel->show();
            RebuildTreeMenu(!MenuShowUsed->isChecked());
        } else if (DBTable && DBTable->Active()) {
            try {
                DBTable->Dataset()->Refresh();
            } catch (const std::exception &e) {
                InfoMessage(LangText(21), QString::fromUtf8(e.what()), mtError);
            }
        }
        acDatasetFilter->setChecked(false);
        for (const char *name : {"DBGridMoveTOMenu", "DBGridInsertRecord"})
            if (auto *a = findChild<QAction *>(QLatin1String(name)))
                a->setVisible(true);
    } else if (Value == psFilter) {
        EnableFileCommands(false);
        menuBar()->update();
        TreeMenuPanel->hide();
        SplitPanel->hide();
        CheckListPanel->hide();
        StatusPanel->show();
        CoolBar1->SetBandVisible(1, true);
        BandsInfopos->RestoreBandsPos();
        FitFilterBar();
        for (const char *name : {"DBGridMoveTOMenu", "DBGridInsertRecord"})
            if (auto *a = findChild<QAction *>(QLatin1String(name)))
                a->setVisible(false);
    }
    update();
}

void TMainForm::EnableFileCommands(bool Value)
{
    if (DBTable && DBTable->Active()) {
        const TwexDBConnectionType ct = DBConnection ? DBConnection->ConnectionType() : ctUnknown;
        FilePack->setEnabled(Value && (ct == ctAccess || ct == ctAccess2007 || ct == ctdBase));
        for (QAction *a : {FileEmpty, FileDelete, FileProperties, FileImport})
            a->setEnabled(Value);
        FileUpdateIndex->setEnabled(Value && (Tabletype == dbtDBase || Tabletype == dbtParadox));
        FileImportAlias->setEnabled(Value && BDEInstalled);
        const bool ado = DBConnection && DBConnection->isADO();
        // an active tree menu orders the shown records itself: the sort menu stays off meanwhile
        EditSort->setEnabled(Value && !SortList.isEmpty() && (!ado || DBTable->CursorLocation() == clUseClient) &&
                             !TreeMenuActive());
    }
    Menu1->menuAction()->setEnabled(Value);
}

// ---------------------------------------------------------------- the value edits

void TMainForm::FilterFunctionChange()
{
    if (!dbFilter)
        return;
    const int index = FilterFunction->currentIndex();
    SetFilterValueEdits(dbFilter->GetFunctionValuesCount(index));
    const bool duplicates = index >= 0 && index < dbFilter->Functions.Count() &&
                            dbFilter->Functions[index]->id == fidDobbeltRecords;
    // duplicates are looked for case-sensitively unless the user turns it off again
    if (duplicates && acCaseSentive->isEnabled() && !acCaseSentive->isChecked())
        acCaseSentive->setChecked(true);
    SearchToolBtn->setEnabled(!duplicates);
}

void TMainForm::SetFilterValueEdits(int Count)
{
    const int filterWidth = FilterPanel->sizeHint().width();
    const int valuesWidth = filterWidth + 2 * Edit2Panel->sizeHint().width() + EditAndPanel->sizeHint().width() + 8;
    switch (Count) {
    case 0:
        Edit1Panel->hide();
        EditAndPanel->hide();
        Edit2Panel->hide();
        filterPanelWidth_ = filterWidth + 4;
        FilterRunToolBtn->setEnabled(true);
        break;
    case 1:
        filterPanelWidth_ = valuesWidth;
        EditAndPanel->hide();
        Edit2Panel->hide();
        Edit1Panel->show();
        FilterRunToolBtn->setEnabled(!FilterEdit->text().isEmpty());
        break;
    case 2:
        filterPanelWidth_ = valuesWidth;
        Edit1Panel->show();
        EditAndPanel->show();
        Edit2Panel->show();
        FilterRunToolBtn->setEnabled(!FilterEdit->text().isEmpty() && !FilterEdit2->text().isEmpty());
        break;
    default:
        return;
    }
    FitFilterBar();
}

void TMainForm::FitFilterBar()
{
    if (filterPanelWidth_ > 0)
        Panel2->setFixedWidth(filterPanelWidth_);
    CoolBar1->SetControlWidth(1, FilterToolBar->sizeHint().width());
    if (!CoolBar1->Band(1).Visible)
        return;
    FitToolBars();
    FitFilterPanel();
}

void TMainForm::FitFilterPanel()
{
    if (filterPanelWidth_ <= 0 || !CoolBar1->Band(1).Visible)
        return;
    // The buttons right of the panel stay in the window: on a window narrower than the bar the
    // field lists and the value edits give way, down to their least widths.
    const int rest = FilterToolBar->sizeHint().width() - Panel2->maximumWidth();
    int w = std::min(filterPanelWidth_, width() - rest);
    if (QLayout *l = Panel2->layout())
        w = std::max(w, l->minimumSize().width());
    if (Panel2->maximumWidth() == w && Panel2->minimumWidth() == w)
        return;
    Panel2->setFixedWidth(w);
    CoolBar1->SetControlWidth(1, FilterToolBar->sizeHint().width());
}

void TMainForm::FilterEditChange()
{
    if (!Edit2Panel->isHidden())
        FilterRunToolBtn->setEnabled(!FilterEdit->text().isEmpty() && !FilterEdit2->text().isEmpty());
    else if (!Edit1Panel->isHidden())
        FilterRunToolBtn->setEnabled(!FilterEdit->text().isEmpty());
    else
        FilterRunToolBtn->setEnabled(true);
}

void TMainForm::acCaseSentiveExecute()
{
    // a changed case choice may be run again
    FilterEditChange();
}

// ---------------------------------------------------------------- runs

void TMainForm::ShowFilterDataSet(db::TDataSet *DataSet)
{
    if (DataSource.DataSet() == DataSet)
        return;
    // the record view holds the shown dataset's field objects: it lets go first
    DBRecordEdit->SetDataSource(nullptr);
    BindDataSource(DataSet);
    if (DataSet)
        DBRecordEdit->SetDataSource(&DataSource);
    ShowViews();
}

void TMainForm::SelectGridField(const QString &FieldName)
{
    for (int c = 0; c < DBGrid->DataColumnCount(); ++c)
        if (db::TField *f = DBGrid->ColumnField(c); f && f->FieldName().compare(FieldName, Qt::CaseInsensitive) == 0) {
            DBGrid->SetCol(c + 1);
            return;
        }
}

void TMainForm::ShowFilterError(const std::exception &E)
{
    if (const auto *engine = dynamic_cast<const EDBEngineError *>(&E)) {
        const int text = engine->errorCode() == kFilterFieldTypeError ? 375 : 376;
        InfoMessage(LangText(21), rtl::Format(LangText(quint16(text)), engine->errorCode(), engine->message()),
                    mtError);
        return;
    }
    InfoMessage(LangText(21), rtl::Format(LangText(377), QString::fromUtf8(E.what())), mtError);
}

void TMainForm::FilterRunBtnClick()
{
    const int index = FilterFunction->currentIndex();
    if (!dbFilter || !DBTable || index < 0 || index >= dbFilter->Functions.Count())
        return;
    const TSQLFunction *fn = dbFilter->Functions[index];
    try {
        LastFilterField = FilterField->currentText();
        LastFilterFunction = index;
        LastFilterValue1 = FilterEdit->text();
        LastFilterValue2 = FilterEdit2->text();
        ShowFilterDataSet(nullptr);
        const db::TField *field = DBTable->Dataset()->FindField(LastFilterField);
        const bool ignoreCase = field && db::IsStringType(field->DataType()) && !acCaseSentive->isChecked();
        if (fn->id == fidDobbeltRecords) {
            SplitPanel->show();
            CheckListPanel->show();
            if (dbFilter->Active())
                dbFilter->Close();
            ClearCheckList();
            update();
            const QStringList list = dbFilter->GetDobbeltRecordList(LastFilterField, acViewDeleted->isChecked(), ignoreCase);
            ShowDuplicateList(list);
            DeleteFilterRecordsToolBtn->setEnabled(false);
        } else {
            SplitPanel->hide();
            CheckListPanel->hide();
            dbFilter->ApplyFilter(fn, LastFilterField, FilterEdit->text(), FilterEdit2->text(), ignoreCase);
            db::TDataSet *ds = dbFilter->Dataset();
            ShowFilterDataSet(ds);
            if (Tabletype == dbtDBase && acViewDeleted->isChecked())
                SetShowDeleted(ds, true);
            const int count = GetTableRecCount(ds);
            const QString hint = rtl::Format(LangText(372), count);
            DBGrid->setToolTip(hint);
            DBRecordEdit->setToolTip(hint);
            SelectGridField(LastFilterField);
            UpdateRecordPanel();
            if (count == 0) {
                RecNoEdit->setText(QStringLiteral("0"));
                InfoMessage(LangText(24), LangText(374), mtInformation);
            }
            DeleteFilterRecordsToolBtn->setEnabled(count > 0);
            update();
        }
    } catch (const std::exception &e) {
        ShowFilterError(e);
    }
    // a run with values runs again only after a value or the case choice changes
    FilterRunToolBtn->setEnabled(fn->ValuesCount == 0);
    if (acRecordView->isChecked())
        DBRecordEdit->setFocus();
    else
        DBGrid->setFocus();
}

void TMainForm::ShowDuplicateList(const QStringList &List)
{
    if (dbFilter->Active())
        dbFilter->Close();
    {
        const QSignalBlocker block(CheckListGrid);
        CheckListGrid->SetCells(0, 0, rtl::Format(LangText(378), dbFilter->CheckField));
        CheckListGrid->SetCells(0, 1, QString());
        CheckListGrid->SetRowCount(2);
        CheckListGrid->SetRow(1);
        for (const QString &value : List) {
            const int last = CheckListGrid->RowCount() - 1;
            if (!CheckListGrid->Cells(0, last).isEmpty())
                CheckListGrid->SetRowCount(last + 2);
            CheckListGrid->SetCells(0, CheckListGrid->RowCount() - 1, value);
        }
    }
    if (CheckListGrid->Cells(0, CheckListGrid->RowCount() - 1).isEmpty()) {
        InfoMessage(LangText(24), LangText(374), mtInformation);
        return;
    }
    try {
        ScopedCursor wait;
        dbFilter->DobbeltRecordQuery(CheckListGrid->Cells(0, 1));
        db::TDataSet *ds = dbFilter->Dataset();
        ShowFilterDataSet(ds);
        if (Tabletype == dbtDBase && acViewDeleted->isChecked())
            SetShowDeleted(ds, true);
        SelectGridField(dbFilter->CheckField);
        UpdateRecordPanel();
        SetDuplicateHint(
            rtl::Format(LangText(373), GetTableRecCount(ds), dbFilter->CheckField, dbFilter->CheckValue));
    } catch (const std::exception &e) {
        ShowFilterError(e);
    }
}

// The hint of the grid, the record view and the check list names the value shown. The hint
// panel shows a hint when the focus comes to its control: with the focus already in one of
// them, or the old hint still there, it takes the new one now.
void TMainForm::SetDuplicateHint(const QString &Hint)
{
    QWidget *focus = QApplication::focusWidget();
    bool shown = false;
    for (QWidget *w : {static_cast<QWidget *>(DBGrid), static_cast<QWidget *>(DBRecordEdit),
                       static_cast<QWidget *>(CheckListGrid)}) {
        shown = shown || (focus && (focus == w || w->isAncestorOf(focus))) ||
                (!w->toolTip().isEmpty() && HintPanel->text() == w->toolTip());
        w->setToolTip(Hint);
    }
    if (shown)
        ApplicationHint(Hint);
}

// ---------------------------------------------------------------- the check list

void TMainForm::ClearCheckList()
{
    const QSignalBlocker block(CheckListGrid);
    CheckListGrid->SetCells(0, 0, QString());
    CheckListGrid->SetCells(0, 1, QString());
    CheckListGrid->SetRow(1);
    CheckListGrid->SetRowCount(2);
}

void TMainForm::FillCheckList(const QStringList &List, const QString &Title)
{
    CheckListGrid->SetCells(0, 0, Title);
    CheckListGrid->SetCells(0, 1, QString());
    CheckListGrid->SetRowCount(List.size() + 1);
    CheckListGrid->SetRow(1);
    for (int i = 0; i < List.size(); ++i)
        CheckListGrid->SetCells(0, i + 1, List[i]);
}

void TMainForm::CheckListGridSelectCell(int ACol, int ARow)
{
    if (ARow < CheckListGrid->FixedRows() || ACol < 0)
        return;
    const QString value = CheckListGrid->Cells(ACol, ARow);
    if (FunctionFilter->isChecked() && !value.isEmpty() && dbFilter) {
        ScopedCursor wait;
        db::TDataSet *shown = DataSource.DataSet();
        if (shown)
            shown->DisableControls();
        DBRecordEdit->SetDataSource(nullptr);
        try {
            dbFilter->DobbeltRecordQuery(value);
            db::TDataSet *ds = dbFilter->Dataset();
            BindDataSource(ds);
            if (Tabletype == dbtDBase && acViewDeleted->isChecked())
                SetShowDeleted(ds, true);
            SetDuplicateHint(rtl::Format(LangText(373), GetTableRecCount(ds), dbFilter->CheckField, value));
        } catch (const std::exception &e) {
            ShowFilterError(e);
        }
        if (shown)
            while (shown->ControlsDisabled())
                shown->EnableControls();
        // the grid has taken up the reopened result's fields: its column can be chosen now
        if (DataSource.DataSet() && DataSource.DataSet()->Active())
            SelectGridField(dbFilter->CheckField);
        if (DataSource.DataSet())
            DBRecordEdit->SetDataSource(&DataSource);
        UpdateRecordPanel();
    } else if (MenuHiddenRecord->isChecked() && !value.isEmpty()) {
        SelectHiddenLinkCode(value);
    }
}

// ---------------------------------------------------------------- deleting the filtered records

void TMainForm::DeleteFilterRecordsBtnClick()
{
    db::TDataSet *ds = DataSource.DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    int count = GetTableRecCount(ds);
    if (count < 0)
        count = ds->RecordCount();
    if (YesNoMessage(LangText(589), rtl::Format(LangText(590), count), mtWarning) != 1)
        return;
    if (YesNoMessage(LangText(589), rtl::Format(LangText(591), count), mtWarning) != 1)
        return;
    // the single-record question is not asked for each record
    const db::TDataSetNotifyEvent askPerRecord = ds->BeforeDelete;
    ds->BeforeDelete = nullptr;
    try {
        ScopedCursor wait;
        ds->DisableControls();
        try {
            ds->First();
            // One pass over the records present at the start. A soft-deleted dBase record stays
            // in a result that shows deleted records, so "until empty" would never end: such a
            // record is passed by, and the steps are bounded by the count (each record is
            // deleted once and passed once at most).
            for (int step = 0; step < 2 * count && !ds->IsEmpty() && !ds->Eof(); ++step) {
                if (IsRecordDeleted(ds))
                    ds->Next();
                else
                    ds->Delete();
            }
        } catch (...) {
            ds->EnableControls();
            throw;
        }
        ds->EnableControls();
    } catch (const db::EAbort &) {
        // a hook stopped it and has spoken
    } catch (const std::exception &e) {
        if (isEditing(ds))
            ds->Cancel();
        InfoMessage(LangText(21), QString::fromUtf8(e.what()), mtError);
    }
    ds->BeforeDelete = askPerRecord;
    UpdateRecordPanel();
}
