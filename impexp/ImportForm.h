// TImportForm: the import run dialog. It shows where the records come from and go, the search
// key, five counters and the start and end times; Start drives the prepared import record
// through the headless run (ImportRun) and answers the record's error callback with dialogs.
// The run can be cancelled between records; the log of skipped records stays after the run.
#pragma once

#include "core/ui/kvrdbForms.h"
#include "impexp/ImportRun.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TwexTable;

// Set for the /T switch before any import dialog is created.
extern bool ShowImportTimes;

class TImportForm : public QDialog
{
    Q_OBJECT
public:
    explicit TImportForm(QWidget *parent = nullptr);
    ~TImportForm() override;

    // Fills the labels and shows the dialog modally; always 0 (read result()).
    int Import(TDBImpRecord *AImpRecord, TwexTable *ATable);
    int ImportErrorProc(int errorcode, const QString &ErrorMsg, TErrorTypes ErrorType);

    const TImpFilterRec *impFilter = nullptr;
    bool AutoImport = false;

    int TotalNr = 0, UpDateNr = 0, AddNr = 0, SkipNr = 0, DeleteNr = 0, FailNr = 0;
    bool Finish = false;
    bool IsImporting = false;
    bool IgnoreDataLengthError = false;
    // The user chose to skip every further record with a value its field cannot take.
    bool IgnoreBadValues = false;
    // Called after each record of a run (tests use it to press Cancel mid-run).
    std::function<void()> OnRecordHook;

    QLabel *StartLabel, *SlutLabel, *FromFileLabel, *ToFileLabel, *SearchLabel;
    QLabel *TotalLabel, *UpDateLabel, *ADDLabel, *SkipLabel, *DelLabel;
    QLabel *TotalNrLabel, *UpdateNrLabel, *AddNrLabel, *SkipNrLabel, *DeleteNrLabel;
    QPushButton *StartBtn, *CancelBtn;
    QPlainTextEdit *LogMemo;

    void StartBtnClick();
    void CancelBtnClick();

protected:
    void done(int r) override;
    void showEvent(QShowEvent *e) override;

private:
    void RunImport();
    void ShowCounts(const TImportCounts &c);
    QString ShortText(QLabel *l, const QString &prefix, const QString &name) const;

    TDBImpRecord *ImpRec = nullptr;
    TwexTable *ImpTable = nullptr;
    bool startQueued = false;
    TFormGeometry geometry_;
};
