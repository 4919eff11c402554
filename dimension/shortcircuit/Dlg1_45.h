// Dialog 1.45: a class-21 switching device that no protective device can protect.
#pragma once

#include "dimension/shortcircuit/StepDlg.h"

// The form of this step; the show routine below makes, shows and frees it.
class TDialog1_45 : public TStepDialog
{
public:
    using TStepDialog::TStepDialog;
};

#include <QString>

// The first choice (choose a device in front of the panel); default False.
extern bool Dlg1_45NewExt;
void ShowDialog1_45(const QString &ARefNr);
