// Report 2.02: the short-circuit data of the panel's switchgear with the panel's summary values,
// shown to the user before the check goes on.
#pragma once

#include "dimension/shortcircuit/BReport.h"

class QLabel;
class QLineEdit;

// The report was left with "&Tilbage".
extern bool B2_02Back;

// Shows schema 2.02, its notes and the panel's summary values modally.
void ShowB2_02Dlg(const TSkema &Skema, const QStringList &Notes, const QString &LedTermText, double IkMin,
                  double IkMax, const QString &BemText, const QString &LedMinKortText);

class TB2_02Dlg : public TBReportDlg
{
public:
    explicit TB2_02Dlg(QWidget *AOwner = nullptr);

    QLabel *LedTermLB;
    QLabel *LedMinKortLb;
    QLabel *BemLb;
    QLabel *LbMax;
    QLabel *LbMin;
    QLineEdit *EdMax;
    QLineEdit *EdMin;

    void FormShow() override;
};

extern TB2_02Dlg *B2_02Dlg;
