// Dialog 1.15: a modular circuit breaker or miniature circuit breaker in front of the panel.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_15 : public TChoiceDialog
{
public:
    using TChoiceDialog::TChoiceDialog;
};

extern bool Dlg1_15Ok;
void ShowDialog1_15();
