// TImportSetupForm: the step dialog in which the user decides how the records of an import
// source go into the target table: which records are taken, which target field receives which
// source field (the mapping grid, by buttons, by name or by drag and drop), the search key and,
// where the target has revision fields, the revision settings. Import stores the choices in
// the target's table set-up file through the import record and closes with 1.
#pragma once

#include "core/ui/kvrdbForms.h"
#include "impexp/Dbimpexp.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class TwexTable;

enum TsetupStates {
    ssMode,
    ssField,
    ssKey,
    ssMultiMode,
    ssChangeField,
    ssChangeKey,
    ssUpdateField,
    ssUpdateKey,
    ssDeleteField,
    ssDeleteKey,
    ssTableMode,
    ssTableField,
    ssTableKey,
    ssRevData
};

class TImportSetupForm : public QDialog
{
    Q_OBJECT
public:
    explicit TImportSetupForm(QWidget *parent = nullptr);
    ~TImportSetupForm() override;

    int ImportCSVToTable(TDBImpRecord *AImpRec, TwexTable *ATable);
    int ImportFilterToTable(TDBImpRecord *AImpRec, TwexTable *ATable, TImpFilterRec *AimpFilter);
    int ImportTableNew(TDBImpRecord *AImpRec, TwexTable *ATable);

    TsetupStates Step = ssMode;
    TsetupStates ImportStep = ssKey;
    TsetupStates BackStep = ssKey;
    bool isDBimport = false;
    bool doRevisionControl = false;
    bool busy = false;
    bool FirstRec = true;
    int DragFromIndex = -1;
    int DragFromRow = -1;
    TImpRecord *MultiImpRecord = nullptr;

    // buttons and steps
    void NextBtnClick();
    void PrevBtnClick();
    void ImportBtnClick();
    void MoreBtnClick();
    // the mapping grid
    void SelectBtnClick();
    void DeSelectBtnClick();
    void SelectAllBtnClick();
    void DeSelectAllBtnClick();
    bool IsAutoIncField(int index, bool ask);
    bool AutoMatchFieldNames(bool quiet);
    void SelectMappingCell(int col, int row);
    void FocusFreeFieldList();
    // drops, as the drag handlers make them
    void DropListOnGrid(int row);
    void DropGridOnGrid(int fromRow, int toRow);
    void DropGridOnList(int fromRow, int listIndex);
    void DropListOnList(int toIndex);
    // the size mark of a mapped row ("<" and the source's size), empty when none
    QString SizeMark(int row);
    // the revision page
    void FillRevisionBoxes(const QStringList &fields);
    void FillRevGroupValues();
    void FindLastRevision();
    void NextFreeRevision();
    void EnableRevisionControls(bool on);

    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString &text);
    int FixedCols() const { return fixedCols_; }

    QWidget *ImportModePanel, *FieldsetupPanel, *revpanel, *DBListPanel, *DbKeyPanel;
    QStackedWidget *pages_;
    QLabel *ImportModeLab1, *ImportModeLab2, *Fieldsetuplab, *ToPanel, *FromPanel, *FreePanel, *KeyLabel;
    QCheckBox *chkUpdate, *chkAddNew, *chkDelete, *chkNullUpdates;
    QRadioButton *rbUpdate, *rbUpdateAppend;
    QListWidget *ListBox1;
    QToolButton *SelectBtn, *DeSelectBtn, *SelectAllBtn, *DeSelectAllBtn;
    QComboBox *KeyComboBox;
    QTableWidget *StringGrid1;
    QPushButton *NextBtn, *MoreBtn, *PrevBtn, *ImportBtn, *CancelBtn;
    // revision page
    QGroupBox *GroupBox1, *GroupBox2;
    QLabel *Label1, *Label2, *Label3, *Label4, *RevisionLab;
    QComboBox *AddrevFieldBox, *UpdateRevFieldBox, *TimeStampFieldBox, *RevGroupfieldBox, *RevGroupDatabox;
    QCheckBox *chkRevisionControl;
    QLineEdit *RevEdit;
    QPushButton *Button1, *Button2;

protected:
    void done(int r) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void ShowSetupPage(int n);
    void ShowImportButton(bool on);
    void ShowImportModeOptions(int kind);
    void UpdateModeNext();
    void SetCaptions();
    int ErrorOnOpen(int r);
    void FillTextFieldPage();
    void FillTableFieldPage();
    void OpenMultiRecordType(TimpCmd cmd);
    void SelectRecordType(TimpCmd cmd);
    void FillRecordTypeGrid();
    void FillRecordTypeFieldPage(TimpCmd cmd);
    void BuildTextFieldMap();
    void BuildTableFieldMap();
    void BuildRecordTypeFieldMap(TimpCmd cmd);
    void BuildMap(TImpRecord *r, bool withNames);
    void ShowKeyPage();
    // Next from the key page: the revision page where revisions are kept, else the import.
    void LeaveKeyPageTo(TsetupStates keyStep);
    void SyncKeyBox();
    void SelectKeyRow();
    void SelectStoredKey(TimpCmd cmd);
    void SelectTableKey();
    bool ConfirmKeyField(const QString &name);
    bool HasIndexForFields(const QString &names);
    bool SetRecordTypeKey(TimpCmd cmd);
    void ReturnToKeyPage(TimpCmd cmd);
    void OpenNextRecordType(TimpCmd from);
    void ShowRecordTypeKeyPage(TimpCmd cmd, bool last);
    void PlaceStored(const QString &field, int row);
    void AskRestartPreview();
    void ShowPreviewColumn(int c, bool first);
    bool ReadPreviewRecord();
    void StoreRevisionValues();
    void ReportSetupNotSaved();
    void SetRowCount(int n);
    void SetFixedCols(int n);
    void Queue(QPushButton *b);
    QStringList TargetFields() const;
    int RowOf(const QString &name) const;
    TsetupStates KeyStepOf(TimpCmd cmd) const;
    bool SourceHasNames() const;

    TDBImpRecord *ImpRecord = nullptr;
    TwexTable *ImpToTable = nullptr;
    TImpFilterRec *impFilter = nullptr;
    int fixedCols_ = 1;
    int multiKind_ = 0;
    QPoint pressPos_;
    QObject *pressFrom_ = nullptr;
    TFormGeometry geometry_;
};
