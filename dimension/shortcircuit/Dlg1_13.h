// Dialog 1.13: a compact circuit breaker in front of the panel.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_13 : public TChoiceDialog
{
public:
    using TChoiceDialog::TChoiceDialog;
};

extern bool Dlg1_13Ok;
void ShowDialog1_13();
