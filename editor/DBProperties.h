// The table-structure editor: one grid row per column with its name, type, size and index
// flag (and, for Access-type tables, the primary key). Execute shows an open table, editable
// for Access-type and dBase tables that can be opened exclusively, and applies the changes on
// OK through the restructuring jobs; MakeNewTable designs and creates a table that does not
// exist yet. The checks and choices are TStructureEdit's; this form only shows them.
#pragma once

#include "editor/Dbprop.h"

#include <QDialog>

#include <functional>

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

#include "views/wexGrid.h"

// The grid of the editor: a key-filtered string grid (the rule and length follow the column)
// that tells whether a cell editor is open and can commit it.
class TStructureGrid : public TwexGrid
{
public:
    explicit TStructureGrid(QWidget *parent = nullptr);
    bool IsEditing() const { return state() == EditingState; }
    void CommitEditor();
    // Esc in a cell editor.
    std::function<void()> OnEditCancelled;

protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
};

class TDBProperties : public QDialog
{
    Q_OBJECT
public:
    explicit TDBProperties(QWidget *parent = nullptr);
    ~TDBProperties() override;

    // True when the dialog closed with OK after the changes were applied. The table stays
    // exclusive (dBase) and the connection share-exclusive (Access) afterwards: the caller
    // reopens them in its own mode.
    bool Execute(TwexTable *ATAble);
    // Designs the new table ATableName from FieldList (or a default column) and creates it on
    // OK; the modal result (1 when made).
    int MakeNewTable(const QString &ATableName, TwexDBConnection *aDBConnection, const TDBFieldList *FieldList);
    // Design mode on aTable, which the form frees.
    int MakeNewDB(TwexTable *aTable);

    // Builds the view without running it (tests and Execute).
    bool Prepare(TwexTable *ATAble);
    void PrepareNewTable(const QString &ATableName, TwexDBConnection *aDBConnection, const TDBFieldList *FieldList);
    // What OK does: stays open (false) when a cell fails its check or the table cannot be made.
    bool ApplyOk();

    TDBFieldList &FieldList() { return fFieldList; }
    TStructureEdit *Edit() const { return fEdit.get(); }
    bool IsEditable() const;
    bool IsMakeNew() const { return fIsMakeNew; }
    int LastResult() const { return fResult; }

    QFrame *Panel1;
    TStructureGrid *StringGrid1;
    QComboBox *FieldComboBox;
    QComboBox *ComboBox1;
    QLabel *Image1;
    QPushButton *OkBtn, *CancelBtn, *AddNewField, *InsertField, *DeleteField, *Pkeybtn;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowFieldList();
    void ShowFieldRow(int Row);
    void SetReadOnlyView();
    void SetTypes(TwexDBConnectionType type);
    void CellChanged(int row, int col);
    void CurrentCellChanged(int row, int col);
    void PlaceBox(QComboBox *box, int row, int col);
    void FieldComboBoxChange();
    void ComboBox1Change();
    void PkeybtnClick();
    void AddNewFieldClick();
    void InsertFieldClick();
    void DeleteFieldClick();
    bool ValidateAllCells();
    bool CreateNewTable();
    // After an invalid file name: the save dialog until a name is taken; false when cancelled.
    bool AskTableFileName(bool &Replace);
    void Fail(int row, int col, const QString &message);

    TwexTable *fTable = nullptr;
    std::unique_ptr<TwexTable> fOwnTable;
    TDBFieldList fFieldList;
    std::unique_ptr<TStructureEdit> fEdit;
    bool fIsMakeNew = false;
    bool fEditable = false;
    bool fShowing = false; // rows are being written: not the user's edits
    int fResult = 0;
    int fDragRow = -1;
};
