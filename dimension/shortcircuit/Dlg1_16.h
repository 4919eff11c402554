// Dialog 1.16: a fuse in front of the panel.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_16 : public TChoiceDialog
{
public:
    using TChoiceDialog::TChoiceDialog;
};

extern bool Dlg1_16Ok;
void ShowDialog1_16();
