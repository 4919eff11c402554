// Report 3.02: the short-circuit protection of the panel's internal conductors.
#pragma once

#include "dimension/shortcircuit/BReport.h"

// The report was left with "&Tilbage".
extern bool B3_02Back;

// Shows schema 3.02 and its notes modally.
void ShowB3_02Dlg(const TSkema &Skema, const QStringList &Notes);

class TB3_02Dlg : public TBReportDlg
{
public:
    explicit TB3_02Dlg(QWidget *AOwner = nullptr);
};

extern TB3_02Dlg *B3_02Dlg;
