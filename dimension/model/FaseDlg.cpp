/*
 * Lets the user pick a phase combination and a neutral, and turns the choice into a text such as
 * "L1 L3 N". AskPhaseDistribution enables the buttons the allowed phases permit, runs the dialog
 * modally and hands the text to the caller's TSymbolWire. While it runs, RadioClick rebuilds
 * WireNames from both button groups on each click, and UserAbort records whether OK ended the
 * dialog. HasNul and the enabled states must be set before the dialog is shown, because showEvent
 * reads them.
 */
#include "dimension/model/FaseDlg.h"

#include "dimension/model/DialogButtons.h"
#include "dimension/model/SymUnt.h"
#include "platform/gui/ModalRunner.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFaseDialog *FaseDialog = nullptr;

namespace
{

// The parent matters: Qt makes radio buttons with the same parent exclude each other, so the phase
// and neutral buttons need separate group boxes to be chosen independently.
QRadioButton *radio(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QRadioButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TFaseDialog::TFaseDialog(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("FaseDialog"));
    setWindowTitle(QStringLiteral("Manglende fasefordeling."));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    LbHeader = new QLabel(QStringLiteral("Fasefordeling ej udfyldt i Symbol. (F1)"), Panel1);
    LbHeader->setObjectName(QStringLiteral("LbHeader"));
    QFont bold = LbHeader->font();
    bold.setBold(true);
    QFont boldUnder = bold;
    boldUnder.setUnderline(true);
    LbHeader->setFont(boldUnder);
    LbHeader->setAlignment(Qt::AlignCenter);
    LbHeader->setWordWrap(true);
    LbFunc = new QLabel(QStringLiteral("Beskrivelse :"), Panel1);
    LbFunc->setObjectName(QStringLiteral("LbFunc"));
    Lb1 = new QLabel(Panel1);
    Lb1->setObjectName(QStringLiteral("Lb1"));
    Lb1->setWordWrap(true);
    Lb2 = new QLabel(Panel1);
    Lb2->setObjectName(QStringLiteral("Lb2"));
    Lb2->setWordWrap(true);

    RgFase = new QGroupBox(QStringLiteral("Vælg fasefordeling"), Panel1);
    RgFase->setObjectName(QStringLiteral("RgFase"));
    RbL1 = radio(RgFase, "RbL1", QStringLiteral("L1"));
    RbL2 = radio(RgFase, "RbL2", QStringLiteral("L2"));
    RbL3 = radio(RgFase, "RbL3", QStringLiteral("L3"));
    RbL1L2 = radio(RgFase, "RbL1L2", QStringLiteral("L1 L2"));
    RbL1L3 = radio(RgFase, "RbL1L3", QStringLiteral("L1 L3"));
    RbL2L3 = radio(RgFase, "RbL2L3", QStringLiteral("L2 L3"));
    RbL1L2L3 = radio(RgFase, "RbL1L2L3", QStringLiteral("L1 L2 L3"));
    auto *fase = new QGridLayout(RgFase);
    fase->addWidget(RbL1, 0, 0);
    fase->addWidget(RbL2, 1, 0);
    fase->addWidget(RbL3, 2, 0);
    fase->addWidget(RbL1L2, 0, 1);
    fase->addWidget(RbL1L3, 1, 1);
    fase->addWidget(RbL2L3, 2, 1);
    fase->addWidget(RbL1L2L3, 0, 2);

    RgNul = new QGroupBox(QStringLiteral("Nulleder"), Panel1);
    RgNul->setObjectName(QStringLiteral("RgNul"));
    RbNotNul = radio(RgNul, "RbNotNul", QStringLiteral("Ingen Nul"));
    RbNul = radio(RgNul, "RbNul", QStringLiteral("Med Nul (N)"));
    RbNulP = radio(RgNul, "RbNulP", QStringLiteral("Med ekstern Nul (N+)"));
    auto *nul = new QVBoxLayout(RgNul);
    nul->addWidget(RbNotNul);
    nul->addWidget(RbNul);
    nul->addWidget(RbNulP);

    LbNew = new QLabel(QStringLiteral("Ny fasefordeling : "), Panel1);
    LbNew->setObjectName(QStringLiteral("LbNew"));
    LbNew->setFont(bold);

    auto *groups = new QHBoxLayout;
    groups->addWidget(RgFase, 1);
    groups->addWidget(RgNul);
    auto *panel = new QVBoxLayout(Panel1);
    panel->addWidget(LbHeader);
    panel->addWidget(LbFunc);
    panel->addWidget(Lb1);
    panel->addWidget(Lb2);
    panel->addLayout(groups);
    panel->addWidget(LbNew);

    // OkBtn and CancelBtn get no value in this constructor before this call, so the connects below
    // must come after it.
    PlaceOkCancelColumn(this, Panel1, OkBtn, CancelBtn);
    resize(456, 203);

    // Both groups share one handler, since the resulting text depends on the phase and the neutral
    // together.
    for (QRadioButton *b : {RbL1, RbL2, RbL3, RbL1L2, RbL1L3, RbL2L3, RbL1L2L3, RbNotNul, RbNul, RbNulP})
        connect(b, &QRadioButton::clicked, this, &TFaseDialog::RadioClick);
    connect(OkBtn, &QPushButton::clicked, this, &TFaseDialog::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TFaseDialog::CancelBtnClick);
}

// Resets the answer to "aborted" at each showing, so that leaving by Esc or the close box counts
// as Cancel. With a neutral on offer, "N" is preselected unless the caller disabled it.
void TFaseDialog::showEvent(QShowEvent *event)
{
    UserAbort = true;
    RgNul->setVisible(HasNul);
    RgNul->setEnabled(HasNul);
    if (HasNul && RbNul->isEnabled())
        RbNul->setChecked(true);
    QDialog::showEvent(event);
}

// Builds the text anew from the checked buttons: L1 L3 with neutral gives "L1 L3 N", with external
// neutral "L1 L3 N+". RbNotNul adds nothing.
void TFaseDialog::RadioClick()
{
    WireNames.clear();
    for (QRadioButton *b : {RbL1, RbL2, RbL3, RbL1L2, RbL1L3, RbL2L3, RbL1L2L3})
        if (b->isChecked()) {
            WireNames = b->text();
            break;
        }
    // Taken before the neutral is appended, because a neutral alone would make WireNames " N" and
    // wrongly enable OK.
    const bool phase = !WireNames.isEmpty();
    if (HasNul) {
        if (RbNul->isChecked())
            WireNames += QStringLiteral(" N");
        else if (RbNulP->isChecked())
            WireNames += QStringLiteral(" N+");
    }
    LbNew->setText(QStringLiteral("Ny fasefordeling : ") + WireNames);
    OkBtn->setEnabled(phase);
}

void TFaseDialog::OkBtnClick()
{
    UserAbort = false;
    accept();
}

// UserAbort stays true from showEvent, which is how the caller recognises the cancel.
void TFaseDialog::CancelBtnClick()
{
    reject();
}

bool AskPhaseDistribution(const QString &ACaption, const QString &AHeading, const QString &ADescription,
                          const QString &ALine1, const QString &ALine2, bool AWithNeutral, TSymbolWire &AWire,
                          const TSymbolWire &AAllowed)
{
    TFaseDialog d;
    d.setWindowTitle(ACaption);
    d.LbHeader->setText(AHeading);
    d.LbFunc->setText(ADescription);
    d.Lb1->setText(ALine1);
    d.Lb2->setText(ALine2);
    d.HasNul = AWithNeutral;
    // A combination is offered only if each of its phases is allowed: with L1 and L3 allowed, the
    // choices are L1, L3 and L1 L3.
    const bool l1 = AAllowed.L1, l2 = AAllowed.L2, l3 = AAllowed.L3;
    d.RbL1->setEnabled(l1);
    d.RbL2->setEnabled(l2);
    d.RbL3->setEnabled(l3);
    d.RbL1L2->setEnabled(l1 && l2);
    d.RbL1L3->setEnabled(l1 && l3);
    d.RbL2L3->setEnabled(l2 && l3);
    d.RbL1L2L3->setEnabled(l1 && l2 && l3);
    d.RbNul->setEnabled(AAllowed.N);
    d.RbNul->setChecked(AAllowed.N);
    // The external neutral stays available even when AAllowed has no N.
    d.RbNulP->setEnabled(true);
    if (!d.RbNul->isChecked())
        d.RbNotNul->setChecked(true);
    d.LbNew->setText(QStringLiteral("Ny fasefordeling : "));
    // setChecked does not emit clicked, so RadioClick has not run yet. OK stays disabled until a
    // phase is picked, and WireNames is then filled.
    d.OkBtn->setEnabled(false);
    // Points at a local object, so it must be reset as soon as the modal run ends.
    FaseDialog = &d;
    wex::gui::execModal(d);
    FaseDialog = nullptr;
    if (d.UserAbort)
        return false;
    AWire.InitNames(d.WireNames);
    return true;
}
