// TwexDBGrid: the data grid of wexdb over a data source. It shows the dataset's window of
// records (it reads only the rows on screen) with an indicator column, draws boolean fields as
// check boxes, link texts as links that open on double-click, and memo texts on one line; a cell
// whose text is cut off gives its whole text as the hint. A click in the indicator column can
// switch to whole-row selection.
//
// Grid rows and columns count the title row and the indicator column, as the owner's code
// expects: Row 1 is the first record on screen, Col 1 the first data column.
#pragma once

#include "platform/gui/DBGridModel.h"

#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

#include <functional>
#include <vector>

struct TGridCoord {
    int X = -1; // grid column
    int Y = -1; // grid row
    bool operator==(const TGridCoord &o) const { return X == o.X && Y == o.Y; }
};

// The drawing state of a cell.
enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4, gdRowSelected = 8 };
using TGridDrawState = int;

// What the grid's own drawing of a data cell uses; the drawing hook may change it for the cell.
struct TGridCellCanvas {
    QFont Font;
    QPalette Palette;
    // False: the hook has drawn the cell and the grid draws nothing more.
    bool DefaultDrawing = true;
};

class TwexDBGrid;
using TGridMouseEvent =
    std::function<void(TwexDBGrid *, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)>;
using TGridNotifyEvent = std::function<void(TwexDBGrid *)>;
// Drawing hook of a data cell or (with gdFixed) of a data column's title cell or, with data
// column -1, of a row's indicator cell; runs before the grid's own drawing of a data cell (which
// then uses the cell canvas) and after the drawing of a title or indicator cell.
using TDrawColumnCellEvent =
    std::function<void(TwexDBGrid *, QPainter *, const QRect &, int DataCol, db::TField *, TGridDrawState)>;
using TGridColumnEvent = std::function<void(TwexDBGrid *, int DataCol)>;

class TwexDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TwexDBGrid(QWidget *parent = nullptr);
    ~TwexDBGrid() override;

    db::TDataSource *DataSource() const { return model_->DataSource(); }
    void SetDataSource(db::TDataSource *source);
    wex::gui::TDBGridModel *GridModel() const { return model_; }

    bool AutoRowSelect() const { return autoRowSelect_; }
    void SetAutoRowSelect(bool v) { autoRowSelect_ = v; }
    bool ShowBooleanCheckBox() const { return showBooleanCheckBox_; }
    void SetShowBooleanCheckBox(bool v);
    bool ReadOnly() const { return model_->ReadOnly(); }
    void SetReadOnly(bool v) { model_->SetReadOnly(v); }
    // Whole-row selection (the class library's dgRowSelect option).
    bool RowSelect() const { return selectionBehavior() == QAbstractItemView::SelectRows; }
    void SetRowSelect(bool v);
    // In-place editing allowed (dgEditing).
    bool EditingOption() const { return editingOption_; }
    void SetEditingOption(bool v);

    // Current cell in grid coordinates.
    int Row() const;
    int Col() const;
    void SetCol(int col);
    int LeftCol() const;
    void SetLeftCol(int col);
    int VisibleColCount() const;
    // The grid cell under a point of the grid's own coordinates (-1 parts outside the cells).
    TGridCoord MouseCoord(int X, int Y) const;
    // The rectangle of the current selection in the grid's own coordinates.
    QRect GetBoxRect() const;
    // The field of the current column and its data-column number.
    db::TField *SelectedField() const;
    int SelectedIndex() const { return std::max(0, currentIndex().column()); }
    int DataColumnCount() const { return model_->columnCount(); }
    db::TField *ColumnField(int dataCol) const { return model_->FieldOfColumn(dataCol); }
    int ColumnWidth(int dataCol) const { return columnWidth(dataCol); }
    void SetColumnWidth(int dataCol, int width) { setColumnWidth(dataCol, width); }
    // The hint the grid shows for the cell under the mouse.
    QString Hint() const { return hint_; }
    TGridCoord MouseDownCell() const { return {mouseDownCol_, mouseDownRow_}; }
    // The grid's pop-up menu; it pops up by itself only while the in-place editor is shown
    // (otherwise the owner pops it from OnMouseDownCell).
    QMenu *PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu *menu) { popupMenu_ = menu; }
    bool AutoPopup() const { return autoPopup_; }
    // The scroll bar that moves the dataset.
    QScrollBar *RecordScrollBar() const { return recordBar_; }
    // Whether the cell (grid coordinates) was last drawn as a link / its hint text.
    bool IsUrlCell(int col, int row) const;
    QString CellHint(int col, int row) const;

    // The canvas of the data cell being drawn (valid inside OnDrawColumnCell).
    TGridCellCanvas &CellCanvas() { return canvas_; }

    TGridMouseEvent OnMouseDownCell;
    TGridNotifyEvent OnRowSelect;
    TDrawColumnCellEvent OnDrawColumnCell;
    TGridNotifyEvent OnDblClick;
    TGridColumnEvent OnCellClick;
    TGridColumnEvent OnTitleClick;

    // Ends in-place editing: the typing goes to the record and the cell's editor closes.
    void CloseEditor();

    // Toggles the boolean field of a data column in the current record (click and Space).
    void ToggleBoolean(int dataCol, bool fromClick);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class TwexDBGridDelegate;
    friend class TwexDBGridHeader;
    void FollowActiveRow();
    void UpdateRowsOnScreen();
    void UpdateScrollBar();
    void OnScrollAction(int action);
    void SizeColumns();
    void CommitEditor();
    void NoteCell(int col, int row, bool url, const QString &hint);
    void MoveBy(int distance);
    bool IsCheckBoxColumn(int dataCol) const;
    // A press on a column title (not on a sizing border), after the header's own handling.
    void TitlePressed(QMouseEvent *event, const QPoint &at);

    wex::gui::TDBGridModel *model_;
    QScrollBar *recordBar_;
    QPointer<QWidget> editor_;
    QPointer<QMenu> popupMenu_;
    bool autoPopup_ = false;
    bool pressedWhileEditing_ = false;
    bool autoRowSelect_ = false;
    bool showBooleanCheckBox_ = true;
    bool editingOption_ = true;
    bool following_ = false;
    int mouseDownRow_ = -1, mouseDownCol_ = -1;
    QPoint mouseDownPoint_, mouseUpPoint_;
    TGridCoord mouseLastCell_;
    QString hint_;
    std::vector<std::vector<char>> urlCells_;
    std::vector<std::vector<QString>> hintCells_;
    QStringList sizedFor_;
    TGridCellCanvas canvas_;
};
