// Step dialog 2.151: a switchgear device that no protective device covers.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QRadioButton;
class QPushButton;

// 1: choose a suitable device in front of the panel; 2: another switchgear device; 3: another
// protective device. 1 by default and when the window is closed.
extern int Dlg2_151Choice;

class TDialog2_151 : public QDialog
{
public:
    explicit TDialog2_151(QWidget *AOwner = nullptr);
    QLabel *RefLb;
    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3;
    QPushButton *OkBtn;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void OkBtnClick();
};

void ShowDialog2_151(const QString &ARefName);
