// The phase-distribution dialog: a component's phase text is missing, wrong, or asks for a
// phase its supplier lacks; the user picks the phases (and the neutral) from those allowed.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TSymbolWire;

class TFaseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TFaseDialog(QWidget *AOwner = nullptr);

    bool HasNul = false;   // the neutral choice is offered
    bool UserAbort = true; // unless the user confirmed
    QString WireNames;     // the chosen distribution

    QFrame *Panel1;
    QLabel *LbHeader, *LbFunc, *Lb1, *Lb2, *LbNew;
    QGroupBox *RgFase, *RgNul;
    QRadioButton *RbL1, *RbL2, *RbL3, *RbL1L2, *RbL1L3, *RbL2L3, *RbL1L2L3;
    QRadioButton *RbNotNul, *RbNul, *RbNulP;
    QPushButton *OkBtn, *CancelBtn;

    void RadioClick();
    void OkBtnClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
};

// The dialog while it is shown.
extern TFaseDialog *FaseDialog;

// Offers the phases AAllowed has; on OK AWire takes the chosen text (InitNames) and the result
// is true. Cancel leaves AWire as it was.
bool AskPhaseDistribution(const QString &ACaption, const QString &AHeading, const QString &ADescription,
                          const QString &ALine1, const QString &ALine2, bool AWithNeutral, TSymbolWire &AWire,
                          const TSymbolWire &AAllowed);
