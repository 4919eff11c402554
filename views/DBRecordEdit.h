// The record view: the current record of a data source as a form, one row per visible field
// with a right-aligned label and an edit (a check box for a boolean field). Editable edits carry
// a button that opens a list of values the owner fills; link texts are drawn as links and open
// on double-click.
#pragma once

#include "platform/gui/DBFieldLink.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;

class QToolButton;
class TwexDBGrid;
class TCustomDBRecordEdit;

// The field edit of one row.
class TwexDBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TwexDBEdit(QWidget *parent = nullptr);
    wex::gui::TDBFieldBinding *Binding() const { return binding_; }
    db::TField *Field() const { return binding_->Field(); }
    QToolButton *Button() const { return button_; }
    void SetButton(QToolButton *b) { button_ = b; }
    // The text is drawn as a link.
    bool ShowsLink() const { return showsLink_; }
    void PlaceButton();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void UpdateLinkLook();
    wex::gui::TDBFieldBinding *binding_;
    QToolButton *button_ = nullptr;
    bool showsLink_ = false;
};

// The field edit of a memo's row: several lines, the memo's text with its line breaks. Enter
// goes on to the next field as in every row; Ctrl+Enter (or Shift+Enter) starts a new line.
class TwexDBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TwexDBMemo(QWidget *parent = nullptr);
    wex::gui::TDBFieldBinding *Binding() const { return binding_; }
    db::TField *Field() const { return binding_->Field(); }
    // Lines a memo's row shows.
    static constexpr int kLines = 4;

private:
    wex::gui::TDBFieldBinding *binding_;
};

using TValueListBoxEvent = std::function<void(TwexDBEdit *Sender, QListWidget *ListBox)>;

class TCustomDBRecordEdit : public QScrollArea
{
    Q_OBJECT
public:
    explicit TCustomDBRecordEdit(QWidget *parent = nullptr);
    ~TCustomDBRecordEdit() override;

    db::TDataSource *DataSource() const { return dataSource_; }
    void SetDataSource(db::TDataSource *source);
    int DBTopOffset() const { return topOffset_; }
    void SetDBTopOffset(int v) { topOffset_ = v; }
    int DBOffset() const { return offset_; }
    void SetDBOffset(int v) { offset_ = v; }
    int DBLeftOffset() const { return leftOffset_; }
    void SetDBLeftOffset(int v) { leftOffset_ = v; }
    int minDBEditWidth() const { return minEditWidth_; }
    void SetminDBEditWidth(int v) { minEditWidth_ = v; }
    QMenu *PopUpMenu() const { return popupMenu_; }
    void SetPopUpMenu(QMenu *menu) { popupMenu_ = menu; }
    bool IsShowingDeleteRecord() const { return showingDeleted_; }
    void SetIsShowingDeleteRecord(bool v);
    bool RecordSelected() const { return recordSelected_; }
    void SetRecordSelected(bool v);
    TwexDBEdit *SelectedEdit() const { return selectedEdit_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    bool flat() const { return flat_; }
    void Setflat(bool v);
    TValueListBoxEvent OnShowValueListBox;

    // Each field edit takes the width of the grid column that shows its own field.
    bool SetFieldWidths(TwexDBGrid *ADbGrid);
    void DisableDatasource();
    void EnableDatasource();
    void ShowValueListBox();
    bool ValueListShowing() const;
    QListWidget *ValueList() const { return valueList_; }
    TwexDBEdit *GetEditForField(const db::TField *AField) const;
    QList<TwexDBEdit *> Edits() const { return edits_; }
    QList<TwexDBMemo *> Memos() const { return memos_; }
    QList<QCheckBox *> CheckBoxes() const;
    // The area the rows are placed in.
    QWidget *Content() const { return widget(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildRows();
    void ClearRows();
    void FitEditWidth(TwexDBEdit *edit);
    int MaxRight() const;
    void EditEntered(TwexDBEdit *edit);
    bool EditKeyDown(TwexDBEdit *edit, QKeyEvent *event);
    void EditChanged(TwexDBEdit *edit);
    void ButtonClicked(TwexDBEdit *edit);
    void TakeListEntry();
    void HideValueList();
    // Enter, Up and Down go from one text row (field edit or memo) to the next, in row order.
    void FocusTextRow(QWidget *from, int step);
    bool MemoKeyDown(TwexDBMemo *memo, QKeyEvent *event);
    bool DataSetKey(int key);
    void FitMemoWidth(TwexDBMemo *memo);
    void ApplyColours();

    db::TDataSource *dataSource_ = nullptr;
    int topOffset_ = 8;
    int offset_ = 8;
    int leftOffset_ = 100;
    int minEditWidth_ = 20;
    QPointer<QMenu> popupMenu_;
    bool showingDeleted_ = false;
    bool recordSelected_ = false;
    TwexDBEdit *selectedEdit_ = nullptr;
    bool readOnly_ = false;
    bool flat_ = false;
    QListWidget *valueList_ = nullptr;
    QList<TwexDBEdit *> edits_;
    QList<TwexDBMemo *> memos_;
    QList<QWidget *> textRows_; // edits and memos in row order
    QList<QWidget *> rowControls_; // in row order: edits and check boxes
    QList<wex::gui::TDBFieldBinding *> checkBindings_;
    QList<QLabel *> labels_;
};

class TDBRecordEdit : public TCustomDBRecordEdit
{
    Q_OBJECT
public:
    using TCustomDBRecordEdit::TCustomDBRecordEdit;
};
