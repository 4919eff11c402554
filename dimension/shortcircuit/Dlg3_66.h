// Step dialog 3.66: more than one terminal row for outer protective earth conductors?
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog3_66 : public TStepDialog
{
public:
    using TStepDialog::TStepDialog;
};

#include <QString>

// "JA" or "NEJ"; "NEJ" when the dialog opens.
extern QString Dlg3_66Answer;

void ShowDialog3_66();
