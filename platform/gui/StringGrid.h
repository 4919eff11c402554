// TStringGrid: the class library's string grid on a Qt table: a grid of text cells whose first
// FixedRows rows and FixedCols columns are fixed (titles: shaded, not editable, not scrolled
// away), with column widths and row heights in pixels.
#pragma once

#include <QTableWidget>

namespace wex::gui
{

class TStringGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit TStringGrid(QWidget *parent = nullptr);

    int ColCount() const { return columnCount(); }
    void SetColCount(int n);
    int RowCount() const { return rowCount(); }
    void SetRowCount(int n);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int n);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int n);
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString &text);
    int ColWidths(int col) const { return columnWidth(col); }
    void SetColWidths(int col, int width) { setColumnWidth(col, width); }
    int RowHeights(int row) const { return rowHeight(row); }
    void SetRowHeights(int row, int height) { setRowHeight(row, height); }
    void SetDefaultColWidth(int width);
    void SetDefaultRowHeight(int height);
    // The current cell.
    int Row() const { return currentRow(); }
    int Col() const { return currentColumn(); }
    void SetRow(int row) { setCurrentCell(row, std::max(0, currentColumn())); }
    bool IsFixedCell(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }
    // Cells may be edited (the class library's goEditing option).
    bool Editing() const { return editing_; }
    void SetEditing(bool on);

private:
    QTableWidgetItem *ItemAt(int col, int row);
    void StyleCell(int col, int row);
    void Restyle();
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    bool editing_ = false;
};

} // namespace wex::gui
