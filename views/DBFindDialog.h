// The find and replace dialog over a TDBSearchReplaceRec: it shows and edits the search, runs
// it, reports in its status bar, and moves itself off the found value.
#pragma once

#include "views/DBSearchReplace.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

class TDBFindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TDBFindDialog(QWidget *parent = nullptr);
    ~TDBFindDialog() override;

    bool ReplaceMode() const { return Replace; }
    void SetReplaceMode(bool on);
    TDBSearchReplaceRec *DBSearchRec() const { return fDBSearchRec; }
    void SetDBSearchRec(TDBSearchReplaceRec *rec);
    // Moves the dialog off a screen rectangle it covers.
    void MoveOutofRect(const QRect &ARect);
    // Where MoveOutofRect puts a dialog with the bounds D for the rectangle R on a screen of
    // the size given (D itself when it does not overlap R).
    static QRect PlaceOutOfRect(const QRect &D, const QRect &R, const QSize &screen, int captionHeight);

    QLabel *FindLbl, *ReplaceLbl, *FieldsLbl, *SearchDirLbl;
    QLineEdit *FindBox, *ReplaceBox;
    QComboBox *FieldsBox, *SearchDirBox;
    QCheckBox *CaseChk, *WholeFieldChk;
    QPushButton *FindNextBtn, *CloseBtn, *ReplaceBtn, *ReplaceAllBtn;
    QStatusBar *StatusBar;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void LimitEdits();
    void Restart();
    void RunFindNext();
    void RunReplace();
    void RunReplaceAll();

    bool Replace = false;
    TDBSearchReplaceRec *fDBSearchRec = nullptr;
    TSearchNotifyEvent SavedOnFindNext;
    TSearchNotifyEvent SavedOnFound;
    TNotFoundNotifyEvent SavedOnNotFound;
    bool binding_ = false;
};

// The dialog while ShowDBFindDialog runs, else none.
extern TDBFindDialog *DBFindDialog;

// Makes the dialog for the search, runs it modally and frees it.
void ShowDBFindDialog(bool ReplaceMode, TDBSearchReplaceRec *ASearchRec);
