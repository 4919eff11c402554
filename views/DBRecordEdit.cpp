/*
 * Shows the current record of a data source as rows of a label and an edit or check box.
 * SetDataSource discards the old rows and BuildRows makes new ones, giving each edit and check box
 * a field binding. eventFilter watches the edits, labels and value list, and passes keys to
 * EditKeyDown and focus changes to EditEntered. One value list serves all rows and belongs to
 * selectedEdit_: ShowValueListBox fills it for that edit, and TakeListEntry writes the chosen text
 * to the edit's field.
 */
#include "views/DBRecordEdit.h"

#include "platform/gui/DBGridModel.h"
#include "platform/gui/Messages.h"
#include "views/LinkCells.h"
#include "views/wexDBGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

using namespace db;
using wex::gui::RunDataAction;
using wex::gui::TDBFieldBinding;

// ---------------------------------------------------------------------------------- TwexDBEdit

TwexDBEdit::TwexDBEdit(QWidget *parent) : QLineEdit(parent), binding_(new TDBFieldBinding(this, this))
{
    // Without tracking, move events come only while a mouse button is held, and hovering over a
    // link would not show the hand cursor.
    setMouseTracking(true);
    connect(binding_, &TDBFieldBinding::dataChanged, this, &TwexDBEdit::UpdateLinkLook);
}

// Runs on the binding's dataChanged, since one edit shows different values as the record changes.
// An exception from the field test counts as no link.
void TwexDBEdit::UpdateLinkLook()
{
    bool link = false;
    try {
        link = IsLinkField(Field());
    } catch (const std::exception &) {
    }
    showsLink_ = link;
    QFont f = font();
    f.setUnderline(link);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Text, link ? QColor(Qt::blue) : QApplication::palette().color(QPalette::Text));
    setPalette(p);
}

// For string fields the double-click goes to OpenFieldLink and the line edit's own word selection
// is skipped; other fields keep that selection.
void TwexDBEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    TField *f = Field();
    if (f && (f->DataType() == ftString || f->DataType() == ftWideString)) {
        OpenFieldLink(f, this);
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void TwexDBEdit::mouseMoveEvent(QMouseEvent *event)
{
    QLineEdit::mouseMoveEvent(event);
    TField *f = Field();
    if (f && (f->DataType() == ftString || f->DataType() == ftWideString))
        setCursor(!hasFocus() && showsLink_ ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

// The button is a sibling of the edit, not its child, so resizeEvent and moveEvent must bring it
// along. It overlaps the edit by 2 pixels: an edit at x 108 and 90 wide gets its button at x 196.
void TwexDBEdit::PlaceButton()
{
    if (button_)
        button_->move(x() + width() - 2, y());
}

void TwexDBEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void TwexDBEdit::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    PlaceButton();
}

// ---------------------------------------------------------------------------------- the record view

TCustomDBRecordEdit::TCustomDBRecordEdit(QWidget *parent) : QScrollArea(parent)
{
    auto *content = new QWidget;
    content->setObjectName(u"RecordContent"_qs);
    setWidget(content);
    setWidgetResizable(false);
    setFocusPolicy(Qt::NoFocus);
    // The focus going to a control outside the record view hides the value list.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && valueList_ && valueList_->isVisible() && now != this && !isAncestorOf(now))
            HideValueList();
    });
}

TCustomDBRecordEdit::~TCustomDBRecordEdit()
{
    // Otherwise the base class would delete the controls only after the members of this class are
    // gone.
    ClearRows();
}

void TCustomDBRecordEdit::ClearRows()
{
    // Bindings first, so no control is told of the data source while it goes.
    for (TwexDBEdit *e : edits_)
        e->Binding()->SetDataSource(nullptr);
    for (TDBFieldBinding *b : checkBindings_)
        b->SetDataSource(nullptr);
    // Deleting an edit also takes its button, through the connection from destroyed to deleteLater
    // made in BuildRows.
    for (QWidget *w : rowControls_)
        delete w;
    for (QLabel *l : labels_)
        delete l;
    edits_.clear();
    rowControls_.clear();
    checkBindings_.clear();
    labels_.clear();
    // Left as it was, this would point to a deleted edit that ShowValueListBox and TakeListEntry
    // still use.
    selectedEdit_ = nullptr;
}

// Replaces all rows; a null source leaves the view empty. The label width starts again from 100,
// so long names in the previous data set do not widen the new rows.
void TCustomDBRecordEdit::SetDataSource(TDataSource *source)
{
    dataSource_ = source;
    leftOffset_ = 100;
    HideValueList();
    ClearRows();
    if (source)
        RunDataAction([&] { BuildRows(); });
    widget()->update();
}

// The right limit for edits, leaving room for the button beside them. With a viewport of 400 and a
// scroll bar extent of 16 it is 400 - 32 - 8 = 360, and a button there ends at 376.
int TCustomDBRecordEdit::MaxRight() const
{
    const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return viewport()->width() - 2 * sb - 8;
}

// Works in two passes: the first creates the controls and finds the widest label, the second moves
// the controls to the right of it and shows them. row counts the rows made, not the fields, so a
// hidden field leaves no hole and object names carry row numbers.
void TCustomDBRecordEdit::BuildRows()
{
    TDataSet *ds = dataSource_->DataSet();
    if (!ds)
        return;
    QWidget *content = widget();
    const int h = TwexDBEdit().sizeHint().height();
    const bool editable = ds->CanModify() && !readOnly_;
    if (!ds->Active())
        ds->FieldDefs().Update();
    const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int gap = 0;
    int row = 0;
    int bottom = topOffset_;
    for (int j = 0; j < ds->FieldDefs().Count(); ++j) {
        TField *field = j < ds->FieldCount() ? ds->Fields()[j] : nullptr;
        if (!field || !field->Visible())
            continue;
        const TFieldDef &def = ds->FieldDefs()[j];
        QWidget *control;
        const int top = topOffset_ + (h + gap) * row;
        if (def.DataType == ftBoolean) {
            auto *cb = new QCheckBox(content);
            cb->setObjectName(u"FieldCheckBox%1"_qs.arg(row));
            auto *binding = new TDBFieldBinding(cb, cb);
            binding->SetReadOnly(!editable);
            binding->SetFieldName(def.Name);
            binding->SetDataSource(dataSource_);
            checkBindings_ << binding;
            cb->setEnabled(editable);
            cb->setGeometry(0, top, style()->pixelMetric(QStyle::PM_IndicatorWidth) + 2, h);
            control = cb;
        } else {
            auto *edit = new TwexDBEdit(content);
            edit->setObjectName(u"FieldEdit%1"_qs.arg(row));
            const bool ro = !editable || def.DataType == ftAutoInc;
            edit->Binding()->SetReadOnly(ro);
            edit->Binding()->SetFieldName(def.Name);
            edit->Binding()->SetDataSource(dataSource_);
            edit->setReadOnly(ro);
            if (IsStringType(def.DataType) && def.Size > 0)
                edit->setMaxLength(def.Size);
            edit->setGeometry(0, top, 100, h);
            if (ro) {
                // Tab passes over a read-only edit, but a click still focuses it, so its text can
                // be selected and copied.
                edit->setFocusPolicy(Qt::ClickFocus);
            } else {
                auto *button = new QToolButton(content);
                button->setObjectName(u"FieldButton%1"_qs.arg(row));
                button->setIcon(QIcon::fromTheme(u"go-down"_qs));
                if (button->icon().isNull())
                    button->setText(u"..."_qs);
                button->setAutoRaise(flat_);
                // If the button took the focus, a focused value list would hide before the click
                // arrives, and ButtonClicked would open it again instead of closing it.
                button->setFocusPolicy(Qt::NoFocus);
                button->setFixedSize(sb + 2, h);
                edit->SetButton(button);
                connect(button, &QToolButton::clicked, this, [this, edit] { ButtonClicked(edit); });
                connect(edit, &QObject::destroyed, button, &QObject::deleteLater);
            }
            if (showingDeleted_) {
                QFont f = edit->font();
                f.setStrikeOut(true);
                edit->setFont(f);
            }
            edit->installEventFilter(this);
            // textEdited reports typing by the user and not setText, so text set by code does not
            // reach EditChanged.
            connect(edit, &QLineEdit::textEdited, this, [this, edit] { EditChanged(edit); });
            edits_ << edit;
            if (row == 0) {
                selectedEdit_ = edit;
                gap = offset_;
            }
            control = edit;
        }
        rowControls_ << control;
        auto *label = new QLabel(def.Name, content);
        // The control's name must follow exactly three letters: eventFilter cuts them off
        // LabFieldEdit3 to find FieldEdit3 when the label is clicked.
        label->setObjectName(u"Lab"_qs + control->objectName());
        label->adjustSize();
        label->setGeometry(4, top, label->width(), h);
        label->installEventFilter(this);
        labels_ << label;
        // With labels 60 and 140 wide this ends at 140, which puts edits at x 148 and check boxes
        // at x 146.
        leftOffset_ = std::max(leftOffset_, label->width());
        bottom = top + h;
        ++row;
    }
    for (QWidget *w : rowControls_) {
        if (auto *e = qobject_cast<TwexDBEdit *>(w)) {
            e->move(leftOffset_ + 8, e->y());
            FitEditWidth(e);
        } else {
            w->move(leftOffset_ + 6, w->y());
        }
        w->show();
    }
    for (QLabel *l : labels_) {
        l->resize(leftOffset_, l->height());
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->show();
    }
    for (TwexDBEdit *e : edits_)
        if (e->Button())
            e->Button()->show();
    ApplyColours();
    content->resize(std::max(viewport()->width(), leftOffset_ + 200), bottom + topOffset_);
}

// Takes the width from the field, cuts it at MaxRight and then raises it to minEditWidth_, so in a
// narrow view the minimum wins over the right limit. Without a field the present width is the
// start.
void TCustomDBRecordEdit::FitEditWidth(TwexDBEdit *edit)
{
    int w = edit->width();
    const int maxRight = MaxRight();
    if (TField *f = edit->Field()) {
        const QFontMetrics fm(font());
        const int dw = f->DisplayWidth();
        // Fields of up to 4 characters get the widest glyph for each, longer ones the mean of
        // widest and average. With glyph widths 20 and 8, a display width of 3 gives 20 * 3 + 4 =
        // 64, and 10 gives 14 * 10 + 4 = 144.
        const int cw = dw > 4 ? (fm.maxWidth() + fm.averageCharWidth()) / 2 : fm.maxWidth();
        w = cw * dw + 4;
        // a memo's text has no display width of its own: it gets the whole row
        if (f->DataType() == ftMemo || f->DataType() == ftWideMemo || f->DataType() == ftFmtMemo)
            w = std::max(w, maxRight - edit->x());
    }
    if (edit->x() + w > maxRight)
        w = maxRight - edit->x();
    w = std::max(w, minEditWidth_);
    edit->resize(std::max(w, 1), edit->height());
}

// An edit whose field has no grid column keeps its width. Others are cut at MaxRight: a column of
// 300 for an edit at x 108 with the limit 360 gives 252. The floor here is 1 pixel, not
// minEditWidth_, and an exception leaves the edits already done at their new widths.
bool TCustomDBRecordEdit::SetFieldWidths(TwexDBGrid *ADbGrid)
{
    if (!ADbGrid)
        return false;
    try {
        const int maxRight = MaxRight();
        for (TwexDBEdit *e : edits_) {
            // The grid column of the edit's own field, so hidden fields shift nothing.
            const int c = e->Field() ? ADbGrid->GridModel()->ColumnOfField(e->Field()) : -1;
            if (c < 0)
                continue;
            int w = ADbGrid->ColumnWidth(c);
            if (e->x() + w > maxRight)
                w = maxRight - e->x();
            e->resize(std::max(w, 1), e->height());
        }
    } catch (const std::exception &) {
    }
    return false;
}

// Detaches the edits but keeps the rows. EnableDatasource sets only the source again, so it relies
// on the bindings still holding their field names.
void TCustomDBRecordEdit::DisableDatasource()
{
    for (TwexDBEdit *e : edits_)
        e->Binding()->SetDataSource(nullptr);
}

void TCustomDBRecordEdit::EnableDatasource()
{
    for (TwexDBEdit *e : edits_)
        e->Binding()->SetDataSource(dataSource_);
}

// Compares names, not field objects. A boolean field has a check box instead of an edit and so
// gives null, as does a null AField.
TwexDBEdit *TCustomDBRecordEdit::GetEditForField(const TField *AField) const
{
    if (!AField)
        return nullptr;
    for (TwexDBEdit *e : edits_)
        if (e->Binding()->FieldName() == AField->FieldName())
            return e;
    return nullptr;
}

QList<QCheckBox *> TCustomDBRecordEdit::CheckBoxes() const
{
    QList<QCheckBox *> list;
    for (QWidget *w : rowControls_)
        if (auto *c = qobject_cast<QCheckBox *>(w))
            list << c;
    return list;
}

void TCustomDBRecordEdit::SetIsShowingDeleteRecord(bool v)
{
    showingDeleted_ = v;
    for (TwexDBEdit *e : edits_) {
        QFont f = e->font();
        f.setStrikeOut(v);
        e->setFont(f);
    }
}

void TCustomDBRecordEdit::ApplyColours()
{
    for (TwexDBEdit *e : edits_) {
        QPalette p = e->palette();
        if (recordSelected_) {
            p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Highlight));
            p.setColor(QPalette::Text, QApplication::palette().color(QPalette::HighlightedText));
        } else {
            p.setColor(QPalette::Base,
                       e->isReadOnly() ? QApplication::palette().color(QPalette::Button) : QColor(Qt::white));
            p.setColor(QPalette::Text,
                       e->ShowsLink() ? QColor(Qt::blue) : QApplication::palette().color(QPalette::Text));
        }
        e->setPalette(p);
    }
    for (QCheckBox *c : CheckBoxes())
        c->setEnabled(!readOnly_ && dataSource_ && dataSource_->DataSet() &&
                      dataSource_->DataSet()->CanModify());
}

void TCustomDBRecordEdit::SetRecordSelected(bool v)
{
    recordSelected_ = v;
    ApplyColours();
}

void TCustomDBRecordEdit::SetReadOnly(bool v)
{
    readOnly_ = v;
    for (TwexDBEdit *e : edits_) {
        const bool ro = v || (e->Field() && e->Field()->DataType() == ftAutoInc);
        e->setReadOnly(ro);
        e->Binding()->SetReadOnly(ro);
    }
    for (TDBFieldBinding *b : checkBindings_)
        b->SetReadOnly(v);
    ApplyColours();
    for (QCheckBox *c : CheckBoxes())
        c->setEnabled(!v);
}

void TCustomDBRecordEdit::Setflat(bool v)
{
    flat_ = v;
    for (QToolButton *b : widget()->findChildren<QToolButton *>())
        b->setAutoRaise(v);
}

// Edits are fitted only while no horizontal bar shows. The content widens with the viewport but is
// not narrowed here.
void TCustomDBRecordEdit::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (!horizontalScrollBar()->isVisible())
        for (TwexDBEdit *e : edits_)
            FitEditWidth(e);
    widget()->resize(std::max(viewport()->width(), widget()->width()), widget()->height());
}

// ---------------------------------------------------------------------------------- value list

bool TCustomDBRecordEdit::ValueListShowing() const
{
    return valueList_ && valueList_->isVisible();
}

void TCustomDBRecordEdit::HideValueList()
{
    if (valueList_)
        valueList_->hide();
}

// Does nothing without a selected edit or when that edit is read-only. The list is made on first
// use as a child of the content, so it scrolls with the rows and outlives ClearRows; the handler
// fills it afresh at each opening.
void TCustomDBRecordEdit::ShowValueListBox()
{
    TwexDBEdit *edit = selectedEdit_;
    if (!edit || edit->isReadOnly())
        return;
    if (!valueList_) {
        valueList_ = new QListWidget(widget());
        valueList_->setObjectName(u"ValuelistBox"_qs);
        valueList_->setFrameShape(QFrame::NoFrame);
        valueList_->installEventFilter(this);
        connect(valueList_, &QListWidget::itemDoubleClicked, this, [this] { TakeListEntry(); });
    }
    const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    valueList_->clear();
    if (OnShowValueListBox)
        OnShowValueListBox(edit, valueList_);
    // An empty list has no row to measure, so the font gives the height. At most 10 entries show:
    // at 18 pixels each, 3 entries make the list 58 high and 25 make it 184.
    const int itemH =
        valueList_->sizeHintForRow(0) > 0 ? valueList_->sizeHintForRow(0) : fontMetrics().height() + 2;
    const int n = valueList_->count();
    const int h = n == 0 ? itemH + 4 : itemH * std::min(n, 10) + 4;
    valueList_->setGeometry(edit->x(), edit->y() + edit->height(), edit->width() + sb, h);
    for (int i = 0; i < n; ++i)
        if (valueList_->item(i)->text().startsWith(edit->text(), Qt::CaseInsensitive)) {
            valueList_->setCurrentRow(i);
            break;
        }
    // Under a low row the list can reach past the content, which would clip it, so the content
    // grows first.
    if (widget()->height() < valueList_->geometry().bottom() + 1)
        widget()->resize(widget()->width(), valueList_->geometry().bottom() + 1);
    valueList_->show();
    valueList_->raise();
    ensureWidgetVisible(valueList_);
}

// Writes the current entry to the field, not straight into the edit, after putting a browsing data
// set into edit mode. Without a current entry nothing changes and the list stays as it is.
void TCustomDBRecordEdit::TakeListEntry()
{
    if (!valueList_ || !valueList_->currentItem())
        return;
    const QString text = valueList_->currentItem()->text();
    HideValueList();
    TwexDBEdit *edit = selectedEdit_;
    if (!edit || !edit->Field())
        return;
    TDataSet *ds = dataSource_ ? dataSource_->DataSet() : nullptr;
    RunDataAction([&] {
        if (ds && ds->State() == dsBrowse)
            ds->Edit();
        edit->Field()->SetAsString(text);
    });
    edit->setFocus();
}

// ---------------------------------------------------------------------------------- edit handlers

void TCustomDBRecordEdit::EditEntered(TwexDBEdit *edit)
{
    if (popupMenu_)
        popupMenu_->setProperty("PopupComponent", QVariant::fromValue<QObject *>(edit));
    SetRecordSelected(false);
    if (edit != selectedEdit_) {
        selectedEdit_ = edit;
        HideValueList();
    }
}

void TCustomDBRecordEdit::FocusEdit(int index)
{
    if (index >= 0 && index < edits_.size())
        edits_[index]->setFocus();
}

// True makes eventFilter swallow the key, so the line edit does not see it. With Ctrl the
// navigation keys act on the data set instead of the text cursor, and combinations not listed go
// on to the edit. i is the position among the edits alone, so Enter, Up and Down pass over check
// boxes.
bool TCustomDBRecordEdit::EditKeyDown(TwexDBEdit *edit, QKeyEvent *event)
{
    TDataSet *ds = dataSource_ ? dataSource_->DataSet() : nullptr;
    const int key = event->key();
    const int i = int(edits_.indexOf(edit));
    if (event->modifiers() & Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_Space:
            // The list opens after this key event is done, and whether it already shows is checked
            // then, not now.
            wex::gui::postCall(this, [this] {
                if (!ValueListShowing())
                    ShowValueListBox();
            });
            return true;
        case Qt::Key_PageUp:
            if (ds)
                RunDataAction([&] { ds->Prior(); });
            return true;
        case Qt::Key_PageDown:
            if (ds)
                RunDataAction([&] { ds->Next(); });
            return true;
        case Qt::Key_End:
            if (ds)
                RunDataAction([&] { ds->Last(); });
            return true;
        case Qt::Key_Home:
            if (ds)
                RunDataAction([&] { ds->First(); });
            return true;
        case Qt::Key_Insert:
            if (ds && ds->CanModify())
                RunDataAction([&] { ds->Insert(); });
            return true;
        case Qt::Key_Delete:
            if (ds && ds->CanModify())
                RunDataAction([&] { ds->Delete(); });
            return true;
        default:
            return false;
        }
    }
    // Goes from no current entry (-1) to entry 0 and stays on the last one. Down reaches the row
    // step below only while the list is closed.
    if (ValueListShowing() && key == Qt::Key_Down) {
        valueList_->setFocus();
        valueList_->setCurrentRow(std::min(valueList_->currentRow() + 1, valueList_->count() - 1));
        return true;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        // TakeListEntry gives the focus back to this edit, so the step to the next row must come
        // after it.
        if (ValueListShowing() && valueList_->currentItem())
            TakeListEntry();
        FocusEdit(std::min(i + 1, int(edits_.size()) - 1));
        return true;
    case Qt::Key_Up:
        FocusEdit(std::max(i - 1, 0));
        return true;
    case Qt::Key_Escape:
        if (ValueListShowing()) {
            HideValueList();
            return true;
        }
        return false;
    case Qt::Key_PageUp:
        verticalScrollBar()->setValue(verticalScrollBar()->value() - height());
        return true;
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + height());
        return true;
    default:
        return false;
    }
}

// Typed text only moves an open list to its first entry with that beginning, ignoring case. An
// emptied edit clears a text field at once if the data set is already in edit or insert state, and
// drops the list's current entry so that Enter does not bring it back.
void TCustomDBRecordEdit::EditChanged(TwexDBEdit *edit)
{
    const QString text = edit->text();
    if (!text.isEmpty()) {
        if (ValueListShowing())
            for (int i = 0; i < valueList_->count(); ++i)
                if (valueList_->item(i)->text().startsWith(text, Qt::CaseInsensitive)) {
                    valueList_->setCurrentRow(i);
                    valueList_->scrollToItem(valueList_->item(i), QAbstractItemView::PositionAtTop);
                    break;
                }
        return;
    }
    TDataSet *ds = dataSource_ ? dataSource_->DataSet() : nullptr;
    TField *f = edit->Field();
    if (ds && f && ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert) &&
        (f->DataType() == ftString || f->DataType() == ftMemo || f->DataType() == ftWideString)) {
        try {
            f->Clear();
        } catch (const std::exception &) {
        }
        if (valueList_)
            valueList_->setCurrentRow(-1);
    }
}

// The button of the current edit toggles the list. For another edit the focus goes first, so that
// EditEntered hides the old list; setting selectedEdit_ afterwards gives ShowValueListBox the
// right edit even if the focus change did not arrive.
void TCustomDBRecordEdit::ButtonClicked(TwexDBEdit *edit)
{
    if (edit == selectedEdit_) {
        if (ValueListShowing()) {
            HideValueList();
            return;
        }
        widget()->update();
    } else {
        edit->setFocus();
        wex::gui::processMessages();
        selectedEdit_ = edit;
        widget()->update();
    }
    ShowValueListBox();
}

bool TCustomDBRecordEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *edit = qobject_cast<TwexDBEdit *>(watched)) {
        switch (event->type()) {
        case QEvent::FocusIn:
            EditEntered(edit);
            break;
        case QEvent::KeyPress:
            if (EditKeyDown(edit, static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::MouseButtonPress: {
            HideValueList();
            SetRecordSelected(false);
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::RightButton && popupMenu_) {
                // Focus comes first so that EditEntered can set the menu's PopupComponent to this
                // edit before the menu opens.
                edit->setFocus();
                popupMenu_->popup(me->globalPosition().toPoint());
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (auto *label = qobject_cast<QLabel *>(watched)) {
        if (event->type() == QEvent::MouseButtonPress)
            if (auto *w = widget()->findChild<QWidget *>(label->objectName().mid(3)))
                w->setFocus();
    } else if (watched == valueList_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                TakeListEntry();
                return true;
            }
            if (key == Qt::Key_Escape) {
                HideValueList();
                if (selectedEdit_)
                    selectedEdit_->setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Covers focus moving from the list to a control inside the view, which the
            // focusChanged handler in the constructor ignores.
            HideValueList();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}
