// The ways into an import: the command-line merge of the partner mode, the zip-folder
// auto-import of the /A switch (one zipped text file per table, with its saved set-up), and the
// interactive imports from a file and from a table of another database. Each creates the
// dialogs in order, passes one import record from dialog to dialog and frees everything.
#pragma once

#include "core/ui/kvrdbForms.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class TDBImpRecord;
class TwexTable;

void RunMergeImport(const QString &Target, const QString &Source, const QString &KeyField);
void AutoImportZipDir(const QString &Database, const QString &Folder);
// False when the user chose to end the whole zip-folder run.
bool ImportTableZip(TwexTable *Table, const QString &Folder);
int ImportFromFile(TwexTable *Table, const QString &FileName, const QString &IniFile);
int ImportFromDatabase(TwexTable *Table, const QString &AliasName);

// The progress window of opening (unpacking) a zipped import file.
class TGaugeMonitorForm : public QDialog
{
    Q_OBJECT
public:
    explicit TGaugeMonitorForm(QWidget *parent = nullptr);
    ~TGaugeMonitorForm() override;
    void setImprec(TDBImpRecord *rec);
    // 0 opened; negative: the file's failure code negated; 20099 the user cancelled.
    int UnzipResult = 0;
    QLabel *InfoLabel;
    QProgressBar *ProgressBar;
    QPushButton *CancelBtn;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void StartUnZip();
    TDBImpRecord *fimprec = nullptr;
    bool started_ = false;
    bool cancelled_ = false;
    TFormGeometry geometry_;
};
