// Dialog 1.12: the kind of the protective device in front of the panel.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_12 : public TStepDialog
{
public:
    using TStepDialog::TStepDialog;
};

// Item index 0..2 of the kind chosen by the latest OK (compact breaker, modular breaker, fuse);
// kept between showings.
extern int Dlg1_12Kind;
extern bool Dlg1_12Back; // Tilbage
void ShowDialog1_12();
