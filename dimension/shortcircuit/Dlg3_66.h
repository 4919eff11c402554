// Step dialog 3.66: more than one terminal row for outer protective earth conductors?
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

// "JA" or "NEJ"; "NEJ" when the dialog opens.
extern QString Dlg3_66Answer;

class TDialog3_66 : public QDialog
{
public:
    explicit TDialog3_66(QWidget *AOwner = nullptr);
    QPushButton *JaBtn, *NejBtn;

protected:
    void showEvent(QShowEvent *e) override;
};

void ShowDialog3_66();
