// The wizard form of Rubrix: four pages (welcome, files, progress, result) over the conversion
// engine, with Back, Next and Cancel below them. Started with a DOS table file as argument it
// opens on the file page with both names filled in.
#pragma once

#include "menuwizard/MenuConvert.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace rubrix
{

class TMainForm : public QDialog, public TConversionView
{
    Q_OBJECT
public:
    // Arguments: the command line without the program name; the first is the DOS table file.
    explicit TMainForm(const QStringList &Arguments = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Page 1 welcome
    QWidget *Panel1;
    QLabel *Label1, *Label2, *Label3, *Nextlab1;
    // Page 2 files
    QWidget *Panel2;
    QLabel *FromLab2;
    QLineEdit *TabFileEdit;
    QPushButton *BrowseFromBtn;
    QLabel *ToLab2;
    QLineEdit *MenuFileEdit;
    QPushButton *BrowseToBtn;
    QLabel *MenuFileRemarkLab, *NextLab2;
    // Page 3 progress
    QWidget *Panel3;
    QLabel *CmdLab, *infolab;
    QProgressBar *Gauge;
    // Page 4 result
    QWidget *Panel4;
    QLabel *FinishLab, *TabLab, *TabFileLab, *MenuLab, *menufilelab, *DBLab, *DBFileLab, *Label5;
    // Buttons
    QPushButton *BackBtn, *Nextbtn, *CancelBtn;

    // The conversion engine with the three tables.
    TMenuConverter Converter;
    // The page shown (1 to 4).
    int Page = 1;
    // True once the program was told to end (Cancel on pages 1, 2 and 4, or the window closed).
    bool Terminated() const { return fTerminated; }

    void NextbtnClick();
    void BackBtnClick();
    void CancelBtnClick();
    void BrowseFromBtnClick();
    void BrowseToBtnClick();
    void MenuFileEditChange();
    bool FilesGiven() const;

    // TConversionView
    void ShowCommand(const QString &Text) override;
    void ShowInfo(const QString &FileName, bool Shorten) override;
    void ShowGauge(const TGauge &Gauge) override;
    void ProcessMessages() override;
    void ShowTabFile(const QString &FileName) override;
    void ShowMenuFile(const QString &FileName) override;
    void NormalCursor(bool On) override;

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate(const QStringList &Arguments);
    void BuildForm();
    void SetTexts();
    void ShowPage(int N);
    void RunConversion();
    // The result page; Cancelled: the run was stopped by the user.
    void ShowResultPage(bool Cancelled);
    void CloseTables();

    QStackedWidget *fPages;
    bool fTerminated = false;
    bool fRunning = false;
    bool fCloseRequested = false;
    int fNormalCursors = 0;
};

// The file-dialog filter of a string-table filter "Text (*.X)|*.X": the patterns in both cases.
QString DialogFilter(const QString &DelphiFilter);

} // namespace rubrix
