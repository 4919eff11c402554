// Dialog 1.51: how short-circuit-proof laid internal conductors may be used.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_51 : public TStepDialog
{
public:
    using TStepDialog::TStepDialog;
};

// 1 "Ikke benyttet.", 2 only where needed, 3 where it raises the panel's rating, 4 generally.
// Set to 1 when the dialog is shown and to the choice on OK; parts 2 and 3 read it.
extern int ScProofMode;
void ShowDialog1_51();
