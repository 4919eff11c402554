#include "platform/gui/StringGrid.h"

#include <QHeaderView>

namespace wex::gui
{

TStringGrid::TStringGrid(QWidget *parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    SetColCount(5);
    SetRowCount(5);
    SetDefaultColWidth(64);
    SetDefaultRowHeight(fontMetrics().height() + 8);
}

void TStringGrid::SetColCount(int n)
{
    setColumnCount(std::max(0, n));
    Restyle();
}

void TStringGrid::SetRowCount(int n)
{
    setRowCount(std::max(0, n));
    Restyle();
}

void TStringGrid::SetFixedCols(int n)
{
    fixedCols_ = std::max(0, n);
    Restyle();
}

void TStringGrid::SetFixedRows(int n)
{
    fixedRows_ = std::max(0, n);
    Restyle();
}

void TStringGrid::SetDefaultColWidth(int width)
{
    horizontalHeader()->setDefaultSectionSize(width);
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, width);
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, height);
}

void TStringGrid::SetEditing(bool on)
{
    editing_ = on;
    setEditTriggers(on ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
}

QString TStringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem *it = item(row, col);
    return it ? it->text() : QString();
}

QTableWidgetItem *TStringGrid::ItemAt(int col, int row)
{
    QTableWidgetItem *it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row, col, it);
        StyleCell(col, row);
    }
    return it;
}

void TStringGrid::SetCells(int col, int row, const QString &text)
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return;
    ItemAt(col, row)->setText(text);
}

void TStringGrid::StyleCell(int col, int row)
{
    QTableWidgetItem *it = item(row, col);
    if (!it)
        return;
    if (IsFixedCell(col, row)) {
        it->setFlags(Qt::ItemIsEnabled);
        it->setBackground(palette().button());
    } else {
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        it->setData(Qt::BackgroundRole, QVariant());
    }
}

void TStringGrid::Restyle()
{
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (IsFixedCell(c, r))
                ItemAt(c, r);
            else
                StyleCell(c, r);
}

} // namespace wex::gui
