// Dialog 1.56: a class-21 switching device that the chosen device in front cannot protect.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_56 : public TStepDialog
{
public:
    using TStepDialog::TStepDialog;
};

#include <QString>

// 1 choose another device in front, 2 change the switching device, 3 change the conductor
// layout choice of dialog 1.51; default 1.
extern int Dlg1_56Choice;
void ShowDialog1_56(const QString &ARefNr);
