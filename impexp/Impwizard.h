// TImpwizard: the first page of an import. It holds the import filters (built-in formats and the
// "*.FLT" filter files of the program folder), decides whether a chosen file is a database or a
// text file, and for a text file shows where it comes from, the filter, code page, delimiter and
// field-names choice and a preview. It owns the import record that the later dialogs fill.
#pragma once

#include "core/ui/kvrdbForms.h"
#include "core/db/wexDBConnect.h"
#include "impexp/Dbimpexp.h"

#include <QDialog>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TwexTable;

// The folders the main window decided at start-up: the program folder (filter files, table
// set-up files of aliases) and the data folder (empty when it is the program folder).
void SetImportFolders(const QString &AProgramDir, const QString &ADataDir);
QString ImportProgramDir();
QString ImportDataDir();
// Frees the record's own source table and connection (a shared one is only let go).
void DropRecordSource(TDBImpRecord *rec);

class TImpwizard : public QDialog
{
    Q_OBJECT
public:
    explicit TImpwizard(QWidget *parent = nullptr);
    ~TImpwizard() override;

    void LoadImpFilters();
    void LoadControlFields(const QString &ainiFile);
    QString GetFileFilters() const;
    TImpFilterRec *GetDefaultFilter(const QString &AimpFile);
    int InitImp(TwexTable *ATable, const QString &AImpfile);
    void SetDelimitBox(QChar Adelimiter);
    void SetCodepageBox(int aCodepage);
    bool OpenSourceTable(const QString &AFile);
    bool OpenSourceDatabase(const QString &AFile);
    void FillPreview();

    int ImportFilterIndex() const { return fImpFilterIndex; }
    void SetImportFilterIndex(int v);
    TDBImpRecord *ImpRecord() const { return fImprecord.get(); }
    TImpFilterRec *impFilter() const { return fimpFilter; }
    void SetimpFilter(TImpFilterRec *Value);
    const std::vector<std::unique_ptr<TImpFilterRec>> &ImportFilters() const { return fImportFilters; }
    QChar Delimiter() const { return fDelimiter; }

    TwexTable *Table = nullptr;

    QGroupBox *ImportBox, *FileformatBox, *Filetypebox, *DelimiterBox, *PreviewBox;
    QLabel *ImpFileLab, *FromZipLab, *ZipLabel, *CodePageLab;
    QComboBox *FilterBox, *CodePageBox;
    QRadioButton *rbComma, *rbSEMI, *rbTab, *rbOther;
    QLineEdit *DelimitEdit;
    QPlainTextEdit *Memo1;
    QCheckBox *IgnoreFieldNames;
    QPushButton *PrevBtn, *NextBtn, *CancelBtn;

    void NextBtnClick();

private:
    void FilterBoxChange();
    void EnableDelimiters(bool on);
    void SelectFilter(TImpFilterRec *f);
    TwexDBConnection *NewSourceConnection(const QString &connect, TwexDBConnectionType t);

    std::vector<std::unique_ptr<TImpFilterRec>> fImportFilters;
    TImpFilterRec *fimpFilter = nullptr;
    int fImpFilterIndex = -1;
    std::unique_ptr<TDBImpRecord> fImprecord;
    QChar fDelimiter = QLatin1Char(',');
    bool filling_ = false;
    TFormGeometry geometry_;
};
