// The dialog "Diverse data for tavle": the user confirms or changes five of the miscellaneous
// panel data lines.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

class QComboBox;
class QFrame;
class QLineEdit;

// The dialog was closed with OK and its values taken over (cleared by the run loop).
extern bool DivDataAccepted;
// The dialog was left with Tilbage.
extern bool DivDataBack;

// Shows the dialog over the current lines; OK takes its values into the lines.
void ShowDivDataDialog();

class TDivDataDialog : public TStepDialog
{
public:
    TDivDataDialog();

    bool IsOk = false;
    QFrame *Panel1;
    QComboBox *NormCb;
    QLineEdit *KapEd;
    QComboBox *SysCb;
    QLineEdit *BeTavleEd;
    QComboBox *BeAfgCb;
    QPushButton *CloseBtn;
    QPushButton *CancelBtn;
    QPushButton *BackBtn;

    void FormShow();
};

extern TDivDataDialog *DivDataDialog;
