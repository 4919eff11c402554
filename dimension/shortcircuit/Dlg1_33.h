// Dialog 1.33: no short-circuit protection for every outgoing circuit.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_33 : public TStepDialog
{
public:
    using TStepDialog::TStepDialog;
};

// The first choice ("build one in for all circuits") ends the check; default False.
extern bool Dlg1_33Stop;
void ShowDialog1_33();
