// Step dialog 3.82: internal conductors that the chosen devices do not protect at the panel's
// preliminary maximum current. Its form also serves dialog 3.83, which lacks the fifth item.
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

// The chosen item, 1 to 5.
extern int Dlg3_82Choice;

// 3.82 with Five (the fifth item reduces the panel's maximum current) and 3.83 without.
class TDialog3_82 : public QDialog
{
public:
    TDialog3_82(bool Five, QWidget *AOwner = nullptr);
    QLabel *IkLb = nullptr; // red current (3.82 only)
    QButtonGroup *Choices;
    QLineEdit *IkEd = nullptr; // the reduced current (3.82 only)
    QPushButton *OkBtn;
    int Choice = 1;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void OkBtnClick();
    bool five_;
};

// IkText: the current shown (kA, two decimals); afterwards the typed value when the fifth item
// was chosen. OK with the fifth item takes only a number above 0.
void ShowDialog3_82(QString &IkText);
