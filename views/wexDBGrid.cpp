/*
 * Shows a dataset as a table in which the dataset holds the current record. The arrow and page
 * keys, the wheel and the record bar move the dataset, and the model's activeRowChanged signal
 * brings the selection along through FollowActiveRow, with following_ keeping that from being
 * taken for a user's move. The delegate draws and edits cells, and its painting also notes links
 * and hints that the mouse handlers look up later. Model rows and columns count from 0, while grid
 * coordinates count data from 1 and keep 0 for the title row and the indicator column.
 */
#include "views/wexDBGrid.h"

#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "views/LinkCells.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

using namespace db;
using wex::gui::TDBGridModel;

namespace
{

bool isMemo(const TField *f)
{
    // A null field counts as no memo, so callers may pass on a column's field unchecked.
    return f && (f->DataType() == ftMemo || f->DataType() == ftWideMemo || f->DataType() == ftFmtMemo);
}

// A memo's text on one line.
QString oneLine(QString s)
{
    // The pair goes first: "a\r\nb" becomes "a b", where replacing the single characters first
    // would leave two spaces.
    s.replace(u"\r\n"_qs, u" "_qs);
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------- delegate

class TwexDBGridDelegate : public QStyledItemDelegate
{
public:
    explicit TwexDBGridDelegate(TwexDBGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The field may be null, and each use below allows for it.
        TField *f = grid_->ColumnField(index.column());
        const int gridRow = index.row() + 1, gridCol = index.column() + 1;
        TGridDrawState st = 0;
        if (option.state & QStyle::State_Selected)
            st |= gdSelected | (grid_->RowSelect() ? gdRowSelected : 0);
        if (option.state & QStyle::State_HasFocus)
            st |= gdFocused;
        const bool selected = (st & gdSelected) != 0;
        const bool rowSelected = (st & gdRowSelected) != 0;
        // The hook may change the cell's font and colours or take over the drawing.
        TGridCellCanvas &canvas = grid_->canvas_;
        // The canvas is one object shared by all cells, so it is reset for each; otherwise what
        // the hook set for one cell would carry over to the next.
        canvas.Font = option.font;
        canvas.Palette = option.palette;
        canvas.DefaultDrawing = true;
        if (grid_->OnDrawColumnCell) {
            // Painter changes made by the hook end with restore(). What should outlast it, the
            // font and the colours, comes back through the canvas.
            p->save();
            grid_->OnDrawColumnCell(grid_, p, option.rect, index.column(), f, st);
            p->restore();
        }
        // A cell the hook has drawn itself ends here, before NoteCell, so this pass notes no link
        // or hint for it.
        if (!canvas.DefaultDrawing)
            return;
        if (f && f->DataType() == ftBoolean && grid_->showBooleanCheckBox_) {
            p->fillRect(option.rect, option.palette.base());
            if (selected && !rowSelected)
                p->fillRect(option.rect, option.palette.highlight());
            else if (rowSelected)
                p->fillRect(option.rect, option.palette.highlight());
            QStyleOptionButton box;
            const QStyle *style = grid_->style();
            const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, grid_);
            const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, grid_);
            // Centred by whole pixels: with the cell's centre at x = 50 and a box 13 wide, the
            // left edge is 50 - 6 = 44 and the box covers 44 to 56.
            box.rect = QRect(option.rect.center().x() - w / 2, option.rect.center().y() - h / 2, w, h);
            box.state = QStyle::State_Enabled |
                        (index.data(TDBGridModel::BoolRole).toBool() ? QStyle::State_On : QStyle::State_Off);
            if (selected)
                box.state |= QStyle::State_MouseOver;
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, grid_);
            return;
        }
        QStyleOptionViewItem opt = option;
        // This fills the option from the model, font included, so the canvas's font and palette
        // have to be put in after it to win.
        initStyleOption(&opt, index);
        opt.font = canvas.Font;
        opt.fontMetrics = QFontMetrics(canvas.Font);
        opt.palette = canvas.Palette;
        if (isMemo(f))
            opt.text = oneLine(opt.text);
        // The whole text as the hint when it is cut off or runs past the visible part.
        const int w = opt.fontMetrics.horizontalAdvance(opt.text) + 6;
        // Example: a text of 90 pixels gives w = 96 and fits a cell 100 wide, but if that cell
        // starts at 250 in a viewport of 300, then 346 > 300 and the whole text is kept as the
        // hint.
        const bool cut = w > opt.rect.width() || opt.rect.left() + w > grid_->viewport()->width();
        bool link = false;
        if (f && (f->DataType() == ftString || f->DataType() == ftWideString)) {
            // An exception must not leave a paint routine, so a field whose check throws is drawn
            // as ordinary text.
            try {
                link = IsLinkField(f);
            } catch (const std::exception &) {
            }
        }
        // This is where the tables behind IsUrlCell and CellHint get filled, so they describe the
        // cells as last painted. A text that fits stores an empty hint, which wipes out an earlier
        // one.
        grid_->NoteCell(gridCol, gridRow, link, cut ? opt.text : QString());
        if (link) {
            opt.font.setUnderline(true);
            if (!selected && !rowSelected)
                opt.palette.setColor(QPalette::Text, Qt::blue);
        }
        grid_->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, grid_);
    }

    // Returning null keeps the cell from being edited. Check box columns get no editor because
    // ToggleBoolean changes them in place.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        TField *f = grid_->ColumnField(index.column());
        if (!f || !grid_->editingOption_ || grid_->IsCheckBoxColumn(index.column()) || grid_->ReadOnly())
            return nullptr;
        // Typing starts editing only where the data source lets the record be edited.
        grid_->model_->SetActiveRow(index.row());
        // The dataset may refuse to move to this row, for example when the current record cannot
        // be posted. Without the comparison the editor would then open over one record while the
        // edit went to another.
        if (index.row() != grid_->model_->ActiveRow() || !grid_->model_->Edit())
            return nullptr;
        QWidget *editor;
        if (isMemo(f)) {
            editor = new QPlainTextEdit(parent);
        } else {
            auto *line = new QLineEdit(parent);
            line->setFrame(false);
            // A size of 0 sets no limit; the line edit then keeps its own default.
            if (IsStringType(f->DataType()) && f->Size() > 0)
                line->setMaxLength(f->Size());
            editor = line;
        }
        // CommitEditor, CloseEditor and the mouse handlers reach the open editor through this
        // pointer.
        grid_->editor_ = editor;
        return editor;
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &) const override
    {
        QRect r = option.rect;
        // A memo gets four rows of height but at least 80 pixels: a row of 25 gives 100, a row of
        // 18 gives 72 and so 80.
        if (qobject_cast<QPlainTextEdit *>(editor))
            r.setHeight(std::max(r.height() * 4, 80));
        editor->setGeometry(r);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // Only once: the record changing state must not overwrite what is being typed.
        if (editor->property("wexLoaded").toBool())
            return;
        const QString text = index.data(Qt::EditRole).toString();
        editor->setProperty("wexLoaded", true);
        // The baseline for setModelData, which skips a commit of unchanged text and goes back to
        // this text after a refusal.
        editor->setProperty("wexOriginal", text);
        if (auto *e = qobject_cast<QLineEdit *>(editor))
            e->setText(text);
        else if (auto *m = qobject_cast<QPlainTextEdit *>(editor))
            m->setPlainText(text);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        QString text;
        if (auto *e = qobject_cast<QLineEdit *>(editor))
            text = e->text();
        else if (auto *m = qobject_cast<QPlainTextEdit *>(editor))
            text = m->toPlainText();
        // Opening an editor and leaving it without a change writes nothing to the field.
        if (text == editor->property("wexOriginal").toString())
            return;
        // The message of a refused value takes the focus from the editor, which would commit the
        // same text again: one value, one message.
        if (editor->property("wexCommitting").toBool())
            return;
        editor->setProperty("wexCommitting", true);
        const bool taken = model->setData(index, text, Qt::EditRole);
        editor->setProperty("wexCommitting", false);
        if (taken) {
            // The accepted text is the new baseline: committing it again does nothing, and a later
            // refusal returns to it rather than to the text first loaded.
            editor->setProperty("wexOriginal", text);
            return;
        }
        // refused: the cell goes back to its value
        const QString original = editor->property("wexOriginal").toString();
        // With the baseline back in the editor, the next commit finds no difference and raises no
        // second message.
        if (auto *e = qobject_cast<QLineEdit *>(editor))
            e->setText(original);
        else if (auto *m = qobject_cast<QPlainTextEdit *>(editor))
            m->setPlainText(original);
    }

protected:
    bool eventFilter(QObject *editor, QEvent *event) override
    {
        // A mouse press that takes the focus from the editor was made while editing.
        if (event->type() == QEvent::FocusOut && QGuiApplication::mouseButtons() != Qt::NoButton &&
            (QApplication::focusWidget() == grid_ || QApplication::focusWidget() == grid_->viewport()))
            grid_->pressedWhileEditing_ = true;
        if (event->type() != QEvent::FocusOut)
            return QStyledItemDelegate::eventFilter(editor, event);
        // The focus leaves for whatever took it (a menu bar opening a menu by its key, a pop-up):
        // the typing is handed over now, but a refusal is told when that is done, since a message
        // box run from inside it would run under a menu bar that is halfway through its change.
        const bool was = grid_->model_->DeferErrors;
        // The earlier value is put back afterwards rather than false, so a caller that had already
        // deferred errors keeps them deferred.
        grid_->model_->DeferErrors = true;
        const bool result = QStyledItemDelegate::eventFilter(editor, event);
        grid_->model_->DeferErrors = was;
        return result;
    }

private:
    TwexDBGrid *grid_;
};

// The title row and the indicator column: after a title or an indicator cell is drawn, the
// owner's drawing hook runs on it (for an indicator cell with data column -1 and no field).
class TwexDBGridHeader : public QHeaderView
{
public:
    explicit TwexDBGridHeader(TwexDBGrid *grid, Qt::Orientation orientation = Qt::Horizontal)
        : QHeaderView(orientation, grid), grid_(grid)
    {
        // A header view made by hand is not clickable by default, and sectionClicked, which drives
        // OnTitleClick, would not be emitted.
        setSectionsClickable(true);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint at = event->position().toPoint();
        // A press on a sizing border starts a column resize, so it is not reported as a title
        // press. Presses in the indicator column are handled by the grid's eventFilter instead.
        const bool sizing = orientation() == Qt::Horizontal && OnSizingBorder(at.x());
        QHeaderView::mousePressEvent(event);
        if (orientation() == Qt::Horizontal && !sizing)
            grid_->TitlePressed(event, viewport()->mapTo(grid_, at));
    }

    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        // The base class may leave the painter changed; restoring it lets the hook start from a
        // known state.
        p->save();
        QHeaderView::paintSection(p, rect, logicalIndex);
        p->restore();
        if (!grid_->OnDrawColumnCell || logicalIndex < 0)
            return;
        p->save();
        if (orientation() == Qt::Vertical)
            grid_->OnDrawColumnCell(grid_, p, rect, -1, nullptr, gdFixed);
        else if (logicalIndex < grid_->DataColumnCount())
            grid_->OnDrawColumnCell(grid_, p, rect, logicalIndex, grid_->ColumnField(logicalIndex), gdFixed);
        p->restore();
    }

private:
    // Tells whether x falls where a drag changes a column's width. With a column from 100, 80
    // wide, and a grip of 4, x from 176 on and x below 104 count. The left edge of the first
    // visible position does not, since no column lies before it to be resized.
    bool OnSizingBorder(int x) const
    {
        const int visual = visualIndexAt(x);
        if (visual < 0)
            return false;
        const int logical = logicalIndex(visual);
        const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
        const int start = sectionViewportPosition(logical);
        return x >= start + sectionSize(logical) - grip || (visual > 0 && x < start + grip);
    }

    TwexDBGrid *grid_;
};

// ---------------------------------------------------------------------------------- the grid

TwexDBGrid::TwexDBGrid(QWidget *parent) : QTableView(parent), model_(new TDBGridModel(this))
{
    setHorizontalHeader(new TwexDBGridHeader(this));
    setVerticalHeader(new TwexDBGridHeader(this, Qt::Vertical));
    setModel(model_);
    setItemDelegate(new TwexDBGridDelegate(this));
    // The view's own vertical bar would scroll the rows on screen; the record bar in its place
    // moves the dataset instead.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->hide();
    // SetLeftCol gives the bar a pixel offset, which would mean something else if the view
    // scrolled by whole columns.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Double clicks are left out of the triggers, since mouseDoubleClickEvent uses them for links
    // and OnDblClick.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setTabKeyNavigation(false);
    // UpdateRowsOnScreen divides the viewport's height by the default row height, which holds only
    // while rows keep that height.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QChar(0x25B6)) + 10);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Both the header and its viewport are watched, so that eventFilter sees an indicator press
    // whichever of the two receives it.
    verticalHeader()->installEventFilter(this);
    verticalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->setHighlightSections(false);
    recordBar_ = new QScrollBar(Qt::Vertical, this);
    recordBar_->setObjectName(u"RecordScrollBar"_qs);
    recordBar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    addScrollBarWidget(recordBar_, Qt::AlignTop);
    recordBar_->setSingleStep(1);
    // actionTriggered comes from the user's actions and not from setValue, so UpdateScrollBar can
    // place the slider without moving the dataset.
    connect(recordBar_, &QScrollBar::actionTriggered, this, &TwexDBGrid::OnScrollAction);
    connect(model_, &TDBGridModel::activeRowChanged, this, [this] { FollowActiveRow(); });
    connect(model_, &TDBGridModel::stateChanged, this, [this] { verticalHeader()->viewport()->update(); });
    // Text still in an open editor has to reach the field when the model asks for pending data.
    connect(model_, &TDBGridModel::updateDataRequested, this, &TwexDBGrid::CommitEditor);
    connect(model_, &QAbstractItemModel::modelReset, this, &TwexDBGrid::SizeColumns);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (OnTitleClick)
            OnTitleClick(this, section);
    });
}

TwexDBGrid::~TwexDBGrid()
{
    // The model is a child object and outlives the grid's own members. Detaching it here, while
    // the grid is still whole, keeps dataset notices from reaching a half-destroyed grid.
    model_->SetDataSource(nullptr);
}

void TwexDBGrid::SetDataSource(TDataSource *source)
{
    model_->SetDataSource(source);
    UpdateRowsOnScreen();
}

void TwexDBGrid::SetShowBooleanCheckBox(bool v)
{
    showBooleanCheckBox_ = v;
    viewport()->update();
}

void TwexDBGrid::SetRowSelect(bool v)
{
    setSelectionBehavior(v ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    FollowActiveRow();
}

void TwexDBGrid::SetEditingOption(bool v)
{
    editingOption_ = v;
}

// The active record's row counted from 1. It is 1 as well when no record is active, so callers
// cannot tell the two apart by this value.
int TwexDBGrid::Row() const
{
    const int r = model_->ActiveRow();
    return r < 0 ? 1 : r + 1;
}

int TwexDBGrid::Col() const
{
    return SelectedIndex() + 1;
}

void TwexDBGrid::SetCol(int col)
{
    const int c = col - 1;
    // Column 0, the indicator, and columns past the last are ignored rather than clamped.
    if (c < 0 || c >= DataColumnCount())
        return;
    const int r = std::max(0, model_->ActiveRow());
    // Only the column changes here; the flag makes currentChanged return early, so the dataset is
    // not asked to move.
    following_ = true;
    setCurrentIndex(model_->index(r, c));
    following_ = false;
    scrollTo(model_->index(r, c));
}

int TwexDBGrid::LeftCol() const
{
    // A column partly scrolled off on the left still counts as the left one. With no column there
    // the result is 1.
    const int c = columnAt(0);
    return c < 0 ? 1 : c + 1;
}

void TwexDBGrid::SetLeftCol(int col)
{
    const int c = col - 1;
    if (c < 0 || c >= DataColumnCount())
        return;
    // The viewport position is relative to what is scrolled into view, so adding the offset gives
    // the absolute one: a column at -50 with the bar at 200 starts at 150.
    horizontalScrollBar()->setValue(columnViewportPosition(c) + horizontalOffset());
}

int TwexDBGrid::VisibleColCount() const
{
    int n = 0;
    // Counts from the leftmost column, even if it is cut on the left, up to the first one that
    // runs past the right edge. Three columns of 100 in a viewport of 250 give 2; a grid without
    // columns gives 0.
    for (int c = std::max(0, columnAt(0)); c >= 0 && c < DataColumnCount(); ++c) {
        if (columnViewportPosition(c) + columnWidth(c) > viewport()->width())
            break;
        ++n;
    }
    return n;
}

TGridCoord TwexDBGrid::MouseCoord(int X, int Y) const
{
    // X and Y are relative to the grid widget, headers included, not to the viewport. A point in
    // the second data column of the first record gives (2, 1), and on that column's title (2, 0).
    TGridCoord g;
    const QRect vp = viewport()->geometry();
    const QRect vh = verticalHeader()->geometry();
    const QRect hh = horizontalHeader()->geometry();
    if (X >= vh.left() && X < vh.right() + 1)
        g.X = 0;
    else if (X >= vp.left() && X <= vp.right()) {
        const int c = columnAt(X - vp.left());
        g.X = c < 0 ? -1 : c + 1;
    }
    if (Y >= hh.top() && Y <= hh.bottom())
        g.Y = 0;
    else if (Y >= vp.top() && Y <= vp.bottom()) {
        const int r = rowAt(Y - vp.top());
        g.Y = r < 0 ? -1 : r + 1;
    }
    // A point that misses in one direction is reported as a miss in both, so callers need not
    // handle half a cell.
    if (g.X < 0 || g.Y < 0)
        return TGridCoord{-1, -1};
    return g;
}

QRect TwexDBGrid::GetBoxRect() const
{
    // The rectangle of the active row or of its selected cell, in grid widget coordinates, or an
    // empty one when no record is active. With row selection the cells' rectangles are united into
    // one.
    const int r = model_->ActiveRow();
    if (r < 0)
        return QRect();
    QRect box;
    if (RowSelect()) {
        box = visualRect(model_->index(r, 0));
        for (int c = 1; c < DataColumnCount(); ++c)
            box = box.united(visualRect(model_->index(r, c)));
    } else {
        box = visualRect(model_->index(r, SelectedIndex()));
    }
    // visualRect works in viewport coordinates; the shift adds the room taken by the headers.
    return box.translated(viewport()->pos());
}

TField *TwexDBGrid::SelectedField() const
{
    return model_->FieldOfColumn(SelectedIndex());
}

bool TwexDBGrid::IsUrlCell(int col, int row) const
{
    // Each row's list has its own length, so the row is checked before the column is. A cell that
    // painting has not noted is no link.
    return row >= 0 && row < int(urlCells_.size()) && col >= 0 && col < int(urlCells_[size_t(row)].size()) &&
           urlCells_[size_t(row)][size_t(col)];
}

QString TwexDBGrid::CellHint(int col, int row) const
{
    if (row >= 0 && row < int(hintCells_.size()) && col >= 0 && col < int(hintCells_[size_t(row)].size()))
        return hintCells_[size_t(row)][size_t(col)];
    return QString();
}

// Stores by grid coordinates, growing both tables in step so that one size check serves the two.
// The first note for column 3, row 2 makes three rows and gives row 2 four cells; slot 0 stays
// unused because data counts from 1.
void TwexDBGrid::NoteCell(int col, int row, bool url, const QString &hint)
{
    if (int(urlCells_.size()) <= row) {
        urlCells_.resize(size_t(row + 1));
        hintCells_.resize(size_t(row + 1));
    }
    auto &u = urlCells_[size_t(row)];
    auto &h = hintCells_[size_t(row)];
    if (int(u.size()) <= col) {
        u.resize(size_t(col + 1), 0);
        h.resize(size_t(col + 1));
    }
    u[size_t(col)] = url;
    h[size_t(col)] = hint;
}

bool TwexDBGrid::IsCheckBoxColumn(int dataCol) const
{
    TField *f = ColumnField(dataCol);
    return showBooleanCheckBox_ && f && f->DataType() == ftBoolean;
}

void TwexDBGrid::ToggleBoolean(int dataCol, bool fromClick)
{
    TField *f = ColumnField(dataCol);
    TDataSource *src = DataSource();
    TDataSet *ds = model_->DataSet();
    // IsCheckBoxColumn is false for a null field, which the calls on f further down rely on.
    if (!IsCheckBoxColumn(dataCol) || !src || !ds || !model_->Active())
        return;
    // A read-only grid or a field that cannot be changed keeps its value.
    if (ReadOnly() || !f->CanModify())
        return;
    wex::gui::RunDataAction([&] {
        const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
        // With row selection on, a click selects and does not start an edit; it changes the value
        // only if the record is already being edited. The space key starts one in either mode,
        // provided AutoEdit is set.
        if (!editing && src->AutoEdit() && !(fromClick && RowSelect()))
            ds->Edit();
        // The state is read again because Edit may not have been called, or may not have put the
        // dataset into editing.
        if (ds->State() == dsEdit || ds->State() == dsInsert)
            f->SetAsBoolean(!f->AsBoolean());
    });
}

void TwexDBGrid::FollowActiveRow()
{
    // Setting the current index below calls currentChanged. Without this flag that would ask the
    // dataset to move again while it is reporting a move.
    if (following_)
        return;
    following_ = true;
    const int r = model_->ActiveRow();
    if (r >= 0 && DataColumnCount() > 0) {
        // The user's column is kept when the record changes. With no current index the column is
        // -1 and becomes 0; column 7 in a grid that now has four becomes 3.
        const int c = std::clamp(currentIndex().column(), 0, DataColumnCount() - 1);
        const QModelIndex idx = model_->index(r, c);
        if (currentIndex() != idx)
            selectionModel()->setCurrentIndex(
                idx, QItemSelectionModel::ClearAndSelect |
                         (RowSelect() ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate));
        else if (!selectionModel()->isSelected(idx))
            selectionModel()->select(
                idx, QItemSelectionModel::ClearAndSelect |
                         (RowSelect() ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate));
    }
    following_ = false;
    UpdateScrollBar();
    verticalHeader()->viewport()->update();
    viewport()->update();
}

void TwexDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Past this point the change came from the view itself, such as a click, and the dataset has
    // to follow it.
    if (following_ || !current.isValid())
        return;
    if (current.row() != model_->ActiveRow()) {
        model_->SetActiveRow(current.row());
        // A record that could not be posted keeps the cursor.
        if (model_->ActiveRow() != current.row())
            wex::gui::postCall(this, [this] { FollowActiveRow(); });
    }
}

// Hands over the typed text and leaves the editor open, unlike CloseEditor.
void TwexDBGrid::CommitEditor()
{
    if (editor_ && state() == QAbstractItemView::EditingState)
        commitData(editor_);
}

void TwexDBGrid::CloseEditor()
{
    if (!editor_ || state() != QAbstractItemView::EditingState)
        return;
    // A local copy makes the commit and the close act on the same widget. The commit comes first,
    // so that closing does not lose the typing.
    QWidget *editor = editor_;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TwexDBGrid::UpdateRowsOnScreen()
{
    const int h = verticalHeader()->defaultSectionSize();
    // Only whole rows count: 205 pixels with rows of 20 give 10. Both lower bounds of 1 matter,
    // one against dividing by zero and one so that the model has a row even in a tiny grid.
    const int rows = std::max(1, viewport()->height() / std::max(1, h));
    if (rows != model_->RowsOnScreen())
        model_->SetRowsOnScreen(rows);
    UpdateScrollBar();
}

void TwexDBGrid::UpdateScrollBar()
{
    const TDBGridModel::ScrollInfo s = model_->Scroll();
    // The bar is set from the dataset's position here, and its own signals would report that as a
    // change.
    const QSignalBlocker block(recordBar_);
    recordBar_->setRange(0, s.maximum);
    // A dataset that is not sequenced gets a page step of 1, since its positions do not count
    // single records.
    recordBar_->setPageStep(s.sequenced ? std::max(1, model_->RowsOnScreen()) : 1);
    recordBar_->setValue(s.position);
    recordBar_->setEnabled(model_->Active());
}

void TwexDBGrid::OnScrollAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        MoveBy(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        MoveBy(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        MoveBy(model_->RowsOnScreen());
        break;
    case QAbstractSlider::SliderPageStepSub:
        MoveBy(-model_->RowsOnScreen());
        break;
    case QAbstractSlider::SliderToMinimum:
        model_->ScrollTo(0);
        break;
    case QAbstractSlider::SliderToMaximum:
        model_->ScrollTo(recordBar_->maximum());
        break;
    case QAbstractSlider::SliderMove:
        // During this signal the slider has its new position while value() is still the old one,
        // so the position is what has to be read.
        model_->ScrollTo(recordBar_->sliderPosition());
        break;
    default:
        break;
    }
    // The bar takes over its slider position as its value after this handler returns. The delayed
    // call then puts it back to where the dataset really stands.
    wex::gui::postCall(this, [this] { UpdateScrollBar(); });
}

void TwexDBGrid::MoveBy(int distance)
{
    TDataSet *ds = model_->DataSet();
    if (ds && model_->Active())
        wex::gui::RunDataAction([&] { ds->MoveBy(distance); });
}

void TwexDBGrid::SizeColumns()
{
    QStringList names;
    for (int c = 0; c < DataColumnCount(); ++c)
        names << ColumnField(c)->FieldName();
    // The same fields in the same order keep their widths, so a reset of the model does not undo a
    // column the user has dragged.
    if (names == sizedFor_)
        return;
    sizedFor_ = names;
    const QFontMetrics fm = fontMetrics();
    // Dates, numbers and the codes of short text columns (up to 10 characters) are mostly digits,
    // wider than the average character: they are measured in digits, so that a value of the
    // field's full width shows whole. A cell keeps a margin on each side of its text.
    const int digit = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0')));
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    for (int c = 0; c < DataColumnCount(); ++c) {
        TField *f = ColumnField(c);
        int chars = std::min(f->DisplayWidth(), 64);
        if (f->DataType() == ftBoolean)
            chars = 2;
        // Example: a code of 8 characters with digits 7 pixels wide needs 56; if its title needs
        // 40, the column gets 56 plus the margin. A text field of width 200 is first cut to 64
        // characters and then measured by the average character.
        const int charWidth = IsStringType(f->DataType()) && chars > 10 ? fm.averageCharWidth() : digit;
        const int w = std::max(charWidth * std::max(chars, 1), fm.horizontalAdvance(f->DisplayLabel())) +
                      std::max(margin, 8);
        setColumnWidth(c, w);
    }
}

void TwexDBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // The base class lays out its bars again on a resize and may bring its own vertical one back.
    verticalScrollBar()->hide();
    UpdateRowsOnScreen();
}

void TwexDBGrid::keyPressEvent(QKeyEvent *event)
{
    TDataSet *ds = model_->DataSet();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // While an editor is open the keys belong to it. Otherwise the moving keys act on the dataset,
    // and the highlight follows through FollowActiveRow.
    if (state() != QAbstractItemView::EditingState && ds && model_->Active()) {
        switch (event->key()) {
        case Qt::Key_Up:
            MoveBy(-1);
            return;
        case Qt::Key_Down:
            MoveBy(1);
            return;
        case Qt::Key_PageUp:
            MoveBy(-model_->RowsOnScreen());
            return;
        case Qt::Key_PageDown:
            MoveBy(model_->RowsOnScreen());
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
            // Without Ctrl, Home and End go on to the base class, which moves within the row.
            if (ctrl) {
                wex::gui::RunDataAction([&] { event->key() == Qt::Key_Home ? ds->First() : ds->Last(); });
                return;
            }
            break;
        case Qt::Key_Escape:
            // With no edit under way there is nothing to cancel, and Escape is passed on.
            if (ds->State() == dsEdit || ds->State() == dsInsert) {
                wex::gui::RunDataAction([&] { ds->Cancel(); });
                return;
            }
            break;
        case Qt::Key_Insert:
            // Combinations such as Shift+Insert are not taken for a new record.
            if (event->modifiers() == Qt::NoModifier && !ReadOnly() && ds->CanModify()) {
                wex::gui::RunDataAction([&] { ds->Insert(); });
                return;
            }
            break;
        case Qt::Key_Space:
            // In other columns the space goes to the base class, where it may start editing like
            // another typed character.
            if (IsCheckBoxColumn(SelectedIndex())) {
                ToggleBoolean(SelectedIndex(), false);
                return;
            }
            break;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void TwexDBGrid::mousePressEvent(QMouseEvent *event)
{
    // Mouse positions arrive relative to the viewport, while MouseCoord expects them relative to
    // the grid.
    const QPoint p = event->position().toPoint() + viewport()->pos();
    mouseDownPoint_ = p;
    const TGridCoord g = MouseCoord(p.x(), p.y());
    mouseDownCol_ = g.X;
    mouseDownRow_ = g.Y;
    // Done before the base class handles the press, so that the press selects a cell and no longer
    // a row.
    if (autoRowSelect_ && g.X > 0 && RowSelect())
        SetRowSelect(false);
    // The menu pops by itself for a press made while the in-place editor is shown.
    autoPopup_ = popupMenu_ && ((editor_ && editor_->isVisible()) || pressedWhileEditing_);
    // The flag serves one press; left set, it would make the menu pop up for a later press made
    // outside editing.
    pressedWhileEditing_ = false;
    QTableView::mousePressEvent(event);
    // The hook runs after the base class, so it finds the current cell already moved.
    if (OnMouseDownCell)
        OnMouseDownCell(this, event->button(), event->modifiers(), p.x(), p.y());
}

// Called by the title header, whose presses do not reach mousePressEvent. The point is already in
// grid coordinates, and the recorded row is 0, so no cell click can follow from it.
void TwexDBGrid::TitlePressed(QMouseEvent *event, const QPoint &at)
{
    mouseDownPoint_ = at;
    const TGridCoord g = MouseCoord(at.x(), at.y());
    mouseDownCol_ = g.X;
    mouseDownRow_ = g.Y;
    if (autoRowSelect_ && g.X > 0 && RowSelect())
        SetRowSelect(false);
    autoPopup_ = popupMenu_ && editor_ && editor_->isVisible();
    if (OnMouseDownCell)
        OnMouseDownCell(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TwexDBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // autoPopup_ was decided at the last mouse press, since the editor may be gone by the time
    // this event arrives.
    if (popupMenu_ && autoPopup_) {
        popupMenu_->popup(event->globalPos());
        event->accept();
        return;
    }
    QTableView::contextMenuEvent(event);
}

void TwexDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint() + viewport()->pos();
    mouseUpPoint_ = p;
    QTableView::mouseReleaseEvent(event);
    const TGridCoord g = MouseCoord(p.x(), p.y());
    // A click needs the left button to be released in the data cell where it was pressed; dragging
    // to another cell does not count.
    if (event->button() == Qt::LeftButton && g.X > 0 && g.Y > 0 && g.X == mouseDownCol_ &&
        g.Y == mouseDownRow_) {
        const int dataCol = g.X - 1;
        // If the dataset refused to leave its record, the clicked row is not the active one and
        // its box stays as it is, instead of the active record's value changing.
        if (IsCheckBoxColumn(dataCol) && g.Y - 1 == model_->ActiveRow())
            ToggleBoolean(dataCol, true);
        if (OnCellClick)
            OnCellClick(this, dataCol);
    }
}

void TwexDBGrid::mouseMoveEvent(QMouseEvent *event)
{
    QTableView::mouseMoveEvent(event);
    const QPoint p = event->position().toPoint() + viewport()->pos();
    const TGridCoord cell = MouseCoord(p.x(), p.y());
    // Cursor and hint depend on the cell alone, so moves inside one cell stop here.
    if (cell == mouseLastCell_)
        return;
    mouseLastCell_ = cell;
    const bool editingHere = state() == QAbstractItemView::EditingState && cell.Y == Row() && cell.X == Col();
    if (cell.X < 1 || cell.Y < 1 || editingHere) {
        viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    viewport()->setCursor(IsUrlCell(cell.X, cell.Y) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    hint_ = CellHint(cell.X, cell.Y);
    // A tip still showing belongs to the cell just left.
    QToolTip::hideText();
    setToolTip(hint_);
}

void TwexDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint() + viewport()->pos();
    const TGridCoord g = MouseCoord(p.x(), p.y());
    // Qt sends this event in place of the second press, so the cell is recorded here for the
    // release that follows.
    mouseDownCol_ = g.X;
    mouseDownRow_ = g.Y;
    TField *f = nullptr;
    if (mouseDownCol_ > 0 && model_->Active())
        f = ColumnField(mouseDownCol_ - 1);
    // An opened link uses up the double click: neither the base class nor OnDblClick gets it.
    if (f && OpenFieldLink(f, this))
        return;
    QTableView::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick(this);
}

void TwexDBGrid::wheelEvent(QWheelEvent *event)
{
    // One notch is 120: a delta of 120 moves back 3 records and -240 moves on 6. Smaller deltas
    // divide to 0 and move nothing.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        MoveBy(-steps * 3);
    // Accepted even when nothing moved, so that a parent does not scroll instead.
    event->accept();
}

bool TwexDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    // A press in the indicator column: whole-row selection when AutoRowSelect.
    if ((watched == verticalHeader()->viewport() || watched == verticalHeader()) &&
        event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint p = verticalHeader()->viewport()->mapTo(this, me->position().toPoint());
        mouseDownPoint_ = p;
        mouseDownCol_ = 0;
        mouseDownRow_ = MouseCoord(p.x(), p.y()).Y;
        // The title row (0) and the space below the last record (-1) leave the dataset where it
        // is.
        if (mouseDownRow_ > 0)
            model_->SetActiveRow(mouseDownRow_ - 1);
        // OnRowSelect reports the switch to row selection, so further indicator presses in that
        // mode do not raise it.
        if (autoRowSelect_ && !RowSelect()) {
            SetRowSelect(true);
            if (OnRowSelect)
                OnRowSelect(this);
        }
        if (OnMouseDownCell)
            OnMouseDownCell(this, me->button(), me->modifiers(), p.x(), p.y());
        // The header does not see the press, and so does not make a selection of its own.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

bool TwexDBGrid::viewportEvent(QEvent *event)
{
    // With no hint the event ends here, so that no empty or foreign tip appears.
    if (event->type() == QEvent::ToolTip && hint_.isEmpty())
        return true;
    return QTableView::viewportEvent(event);
}
