// Dialog 1.11: whether a short-circuit protective device in front of the panel is considered.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_11 : public TStepDialog
{
public:
    using TStepDialog::TStepDialog;
};

extern bool Dlg1_11Yes;  // Ja
extern bool Dlg1_11Back; // Tilbage
void ShowDialog1_11();
