// The sort menu of the main window: one entry per index (dBase and Paradox tables) or per field
// (the other databases), stepped by clicks on the entry or on a column title, and the arrow in
// the title of the sorted column.
#include "editor/Dbmain.h"

#include "core/db/filterdb.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/IndexDefs.h"
#include "views/DBRecordEdit.h"
#include "views/DbTVMenu.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

namespace
{

// Restores the cursor however the reordering ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Disables the dataset's controls for a reopen, enabling them again in every case. The record
// view lets go of the fields meanwhile: the reopen makes new field objects.
struct ControlsOff {
    ControlsOff(TwexDataset *d, TDBRecordEdit *v, db::TDataSource *s) : ds(d), view(v), source(s)
    {
        ds->DisableControls();
        view->SetDataSource(nullptr);
    }
    ~ControlsOff()
    {
        view->SetDataSource(source);
        ds->EnableControls();
    }
    TwexDataset *ds;
    TDBRecordEdit *view;
    db::TDataSource *source;
};

} // namespace

TwexDataset *TMainForm::ShownWexDataset() const
{
    db::TDataSet *shown = DataSource.DataSet();
    if (!shown)
        return nullptr;
    if (DBTable && DBTable->Dataset() == shown)
        return DBTable;
    if (DBQuery && DBQuery->Dataset() == shown)
        return DBQuery;
    // a filter result and the tree's records sort like any other result
    if (dbFilter && dbFilter->Dataset() == shown)
        return dbFilter;
    if (TreeMenu && TreeMenu->RangeQuery() && TreeMenu->RangeQuery()->Dataset() == shown)
        return TreeMenu->RangeQuery();
    return nullptr;
}

bool TMainForm::ShowsBDETable() const
{
    return DBConnection && DBConnection->isBDE() && DBTable && ShownWexDataset() == DBTable;
}

bool TMainForm::ShowsADODataset() const
{
    return DBConnection && DBConnection->isADO() && ShownWexDataset() != nullptr;
}

void TMainForm::BuildSortMenu(const QStringList &List, const QString &CurrentIndex)
{
    // the old entries go one by one: clearing the menu would free them behind our back
    for (QAction *a : EditSortMenu->actions()) {
        EditSortMenu->removeAction(a);
        if (a->parent() == EditSortMenu || a->parent() == this)
            delete a;
    }
    for (int i = 0; i < List.size(); ++i) {
        auto *item = new QAction(List[i], EditSortMenu);
        item->setObjectName(u"SortItem%1"_qs.arg(i));
        item->setData(i);
        item->setCheckable(true);
        item->setChecked(List[i].compare(CurrentIndex, Qt::CaseInsensitive) == 0);
        // the entry's own check is stepped by the handler, not by the menu
        connect(item, &QAction::triggered, this, [this, item] {
            item->setChecked(!item->isChecked());
            EditSortClick(item);
        });
        EditSortMenu->addAction(item);
    }
}

void TMainForm::EditSortClick(QAction *Sender)
{
    if (!Sender)
        return;
    bool isInt = false;
    const int tag = Sender->data().toInt(&isInt);
    if (!isInt || tag < 0 || tag >= SortList.size())
        return;
    const QString entry = SortList[tag];
    WaitCursor wait;
    if (TreeMenuActive() && ShowsBDETable())
        MenuActive->trigger(); // the tree menu orders the table by its own index
    TwexDataset *shown = ShownWexDataset();
    const bool ado = ShowsADODataset();
    if (ado && shown != DBTable && shown != DBQuery) {
        // A filter result or the tree's records: the entries' checks name the table's order
        // (put back when the tree menu goes off), so these records step by their own sort text.
        if (shown->CursorLocation() == clUseClient) {
            const QString sort = shown->Sort();
            if (sort == entry + u" ASC"_qs)
                shown->SetSort(entry + u" DESC"_qs);
            else if (sort == entry + u" DESC"_qs)
                shown->SetSort(QString());
            else
                shown->SetSort(entry + u" ASC"_qs);
            if (db::TDataSet *ds = DataSource.DataSet(); ds && ds->Active())
                ds->First();
        }
        DBGrid->horizontalHeader()->viewport()->update();
        return;
    }
    const bool adoTableDirect = ado && shown == DBTable && DBTable->TableDirect();
    const bool adoClient = ado && !adoTableDirect && shown->CursorLocation() == clUseClient;
    if (Sender->isChecked()) {
        if (ShowsBDETable()) {
            DBTable->SetIndexName(QString());
        } else if (adoTableDirect) {
            ControlsOff off(DBTable, DBRecordEdit, &DataSource);
            DBTable->Close();
            DBTable->SetIndexName(QString());
            DBTable->Open();
        } else if (adoClient) {
            if (shown->Sort() == entry + u" ASC"_qs) {
                shown->SetSort(entry + u" DESC"_qs);
                Sender->setChecked(!Sender->isChecked());
            } else {
                shown->SetSort(QString());
            }
        }
    } else {
        if (ShowsBDETable()) {
            DBTable->SetIndexName(entry);
        } else if (adoTableDirect) {
            ControlsOff off(DBTable, DBRecordEdit, &DataSource);
            DBTable->Close();
            DBTable->SetTableDirect(false);
            DBTable->SetCursorLocation(clUseClient);
            DBTable->Open();
            DBTable->SetSort(entry + u" ASC"_qs);
        } else if (adoClient) {
            shown->SetSort(entry + u" ASC"_qs);
        }
    }
    Sender->setChecked(!Sender->isChecked());
    for (QAction *a : EditSortMenu->actions())
        if (a != Sender)
            a->setChecked(false);
    if (db::TDataSet *ds = DataSource.DataSet(); ds && ds->Active())
        ds->First();
    // every title may lose or get its mark, not only the clicked one
    DBGrid->horizontalHeader()->viewport()->update();
}

void TMainForm::ClickSortItem(const QString &Name)
{
    for (QAction *a : EditSortMenu->actions()) {
        bool isInt = false;
        const int tag = a->data().toInt(&isInt);
        if (isInt && tag >= 0 && tag < SortList.size() && SortList[tag].compare(Name, Qt::CaseInsensitive) == 0) {
            EditSortClick(a);
            return;
        }
    }
}

void TMainForm::DBGridTitleClick(int DataCol)
{
    db::TField *field = DBGrid->ColumnField(DataCol);
    if (!field)
        return;
    if (ShowsADODataset()) {
        ClickSortItem(field->FieldName());
        return;
    }
    if (!ShowsBDETable() || !EditSort->isEnabled())
        return;
    try {
        db::TIndexDefs *defs = DBTable->IndexDefs();
        if (!defs)
            return;
        defs->Update();
        ClickSortItem(defs->FindIndexForFields(field->FieldName()).Name);
    } catch (...) {
        // a column without a usable index does not sort
    }
}

void TMainForm::DrawSortMark(QPainter *Painter, const QRect &Rect, int DataCol, db::TField *Field)
{
    if (!Field)
        return;
    const QString caption = DBGrid->model()->headerData(DataCol, Qt::Horizontal).toString();
    const int captionWidth = QFontMetrics(DBGrid->horizontalHeader()->font()).horizontalAdvance(caption);
    // the mark follows the caption where the title draws it
    const QVariant aligned = DBGrid->model()->headerData(DataCol, Qt::Horizontal, Qt::TextAlignmentRole);
    const Qt::Alignment alignment =
        aligned.isValid() ? Qt::Alignment(aligned.toInt()) : DBGrid->horizontalHeader()->defaultAlignment();
    int captionLeft = Rect.left();
    if (alignment & Qt::AlignHCenter)
        captionLeft += std::max(0, (Rect.width() - captionWidth) / 2);
    else if (alignment & Qt::AlignRight)
        captionLeft = std::max(Rect.left(), Rect.right() - captionWidth);
    const int x = captionLeft + captionWidth + 4;
    if (Rect.right() < x + SortAsc.width())
        return;
    const QPoint at(x, Rect.top() + 4);
    if (ShowsADODataset()) {
        const QString sort = ShownWexDataset()->Sort();
        const QString name = Field->FieldName();
        if (!sort.contains(name))
            return;
        if (sort.compare(name + u" ASC"_qs, Qt::CaseInsensitive) == 0)
            Painter->drawPixmap(at, SortAsc);
        else if (sort.compare(name + u" DESC"_qs, Qt::CaseInsensitive) == 0)
            Painter->drawPixmap(at, SortDesc);
    } else if (ShowsBDETable() && !DBTable->IndexName().isEmpty()) {
        try {
            db::TIndexDefs *defs = DBTable->IndexDefs();
            if (!defs)
                return;
            for (int i = 0; i < defs->Count(); ++i) {
                const db::TIndexDef &def = defs->Items(i);
                if (def.Name.compare(DBTable->IndexName(), Qt::CaseInsensitive) != 0)
                    continue;
                for (const QString &f : def.Fields.split(u';'))
                    if (f.trimmed().compare(Field->FieldName(), Qt::CaseInsensitive) == 0) {
                        Painter->drawPixmap(at, SortAsc);
                        return;
                    }
            }
        } catch (...) {
        }
    }
}

void TMainForm::UpdateSortEnabledOnEditMenu()
{
    if (!ShowsADODataset())
        return;
    TwexDataset *shown = ShownWexDataset();
    if (shown == DBTable)
        EditSort->setEnabled(!SortList.isEmpty() && DBTable->TableDirect());
    else
        EditSort->setEnabled(!SortList.isEmpty() && shown->CursorLocation() == clUseClient);
}

QPixmap TMainForm::MakeSortMark(bool Ascending)
{
    QPixmap pm(10, 9);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 80, 80));
    QPolygon tri;
    if (Ascending)
        tri << QPoint(5, 1) << QPoint(9, 8) << QPoint(1, 8);
    else
        tri << QPoint(1, 1) << QPoint(9, 1) << QPoint(5, 8);
    p.drawPolygon(tri);
    return pm;
}
