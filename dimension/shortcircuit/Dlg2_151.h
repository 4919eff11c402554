// Step dialog 2.151: a switchgear device that no protective device covers.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog2_151 : public TStepDialog
{
public:
    using TStepDialog::TStepDialog;
};

#include <QString>

// 1: choose a suitable device in front of the panel; 2: another switchgear device; 3: another
// protective device. 1 by default and when the window is closed.
extern int Dlg2_151Choice;

void ShowDialog2_151(const QString &ARefName);
