// TExpWizard: the export wizard. Page 0 chooses the file (optionally packed into a zip),
// delimiter, code page, quoting and header line; page 1 the exported fields and their order;
// page 2 shows the progress of the export. The choices are kept per export file name in the
// table set-up file; the dataset's field visibility is restored when the wizard closes.
#pragma once

#include "core/ui/kvrdbForms.h"
#include "impexp/CSVExport.h"

#include <QDialog>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;

struct TFieldInfo {
    QString FieldName;
    bool Visible = true;
};

extern int ExportWizardPage;

class TExpWizard : public QDialog
{
    Q_OBJECT
public:
    explicit TExpWizard(QWidget *parent = nullptr);
    ~TExpWizard() override;

    db::TDataSet *dataset() const { return fDataset; }
    void setDataset(db::TDataSet *d) { fDataset = d; }
    void InitFieldSetupPanel();
    bool SaveFields();
    bool RestoreFields();
    void LoadExportSetup();
    void RefreshPreview();
    int KVRFileErrorProc(int ErrorCode, const QString &ErrorMsg, TErrorTypes ErrorType);

    // page 1
    void AddBtnClick();
    void RemoveBtnClick();
    void AddAllBtnClick();
    void RemoveAllBtnClick();
    void MoveFieldUpBtnClick();
    void MoveFieldDownBtnClick();
    // a drop of the selected entries of one list onto another (or the same) at an index
    // (-1: the end)
    void DropFields(QListWidget *from, QListWidget *to, int index);
    void NextBtnClick();
    void BackBtnClick();
    void CancelBtnClick();
    void ShowPage();
    void UpdateNextBtn();

    bool CancelCSVExport = false;
    bool AdvanceView = true;
    bool AbortRequested = false;
    // the result of the export step: 0 written
    int ExportResult = -1;
    QString IDBFIleName;
    std::unique_ptr<TCSVExport> CSVExport;

    QStackedWidget *pages_;
    QWidget *SetupPanel, *FieldSetupPanel, *MonitorPanel;
    QLabel *FilenameLab, *PreviewLab, *SelFieldInfoLab, *FreeFieldLab, *ExportFieldLab, *Previewlab1, *JobLabel,
        *JobFilLabel;
    QLineEdit *FIleNameEdit, *ZipNameEdit, *DelimitEdit;
    QCheckBox *ZipChkBox, *ExportFieldNames, *AllWaysUsePing;
    QPushButton *BrowseBtn, *LoadsetupBtn, *BackBtn, *NextBtn, *CancelBtn;
    QGroupBox *DelimiterBox, *Filetypebox;
    QRadioButton *rbComma, *rbSEMI, *rbTab, *rbOther;
    QComboBox *CodepageBox;
    QPlainTextEdit *PreviewMemo, *PreviewMemo1;
    QListWidget *FreeFieldList, *ExportFieldList;
    QToolButton *AddBtn, *RemoveBtn, *AddAllBtn, *RemoveAllBtn, *MoveFieldUpBtn, *MoveFieldDownBtn;
    QProgressBar *ProgressBar;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void ApplyFieldOrder();
    void ZipChkBoxClick();
    void SetVisible(const QString &name, bool on);
    void AfterListChange();
    void ExportProgressInfo(TInfotypes InfoType, const QString &filename, const QString &zipname);

    db::TDataSet *fDataset = nullptr;
    std::vector<TFieldInfo> fSavedFields;
    bool loading_ = false;
    QPoint pressPos_;
    TFormGeometry geometry_;
};

// Runs the wizard over the dataset; 1 after a written export, 2 cancelled or failed.
int RunExportWizard(db::TDataSet *ADataset, const QString &AFileName, const QString &AIDBFileName);
// A file's folder exists and can be read (and written, for a target): the drive letters of
// stored paths mean nothing here.
bool FolderReady(const QString &AFileName, bool ForWrite);
