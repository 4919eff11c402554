/*
 * Shows one rename question and hands back a checked answer. AskRename fills the widgets from the
 * request, runs the dialog modally, then reads the Ok flag and the widgets of its local dialog.
 * Showing the dialog stores the proposed name, so every text must be set before that. OK validates
 * the entry and closes the dialog only when the name is usable; after a rejected entry the
 * proposal is put back and the user can try again.
 */
#include "dimension/model/NetDlg.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/model/DialogButtons.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/Net.h"
#include "platform/gui/ModalRunner.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TNetNameDialog::TNetNameDialog(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("NetNameDialog"));
    setWindowTitle(QStringLiteral("Net fejl"));
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, Panel1);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    Lb1 = label("Lb1", QStringLiteral("To symboler med samme navn."));
    QFont f = Lb1->font();
    f.setBold(true);
    f.setUnderline(true);
    Lb1->setFont(f);
    Lb1->setAlignment(Qt::AlignHCenter);
    Lb2 = label("Lb2", QStringLiteral("Vælg symbol der skal omdøbes :"));
    RB1 = new QRadioButton(QStringLiteral("F2 på side 1 (x= , y= ,z= )."), Panel1);
    RB1->setObjectName(QStringLiteral("RB1"));
    // One button is checked from the start, so a confirmed answer has a definite choice even if
    // the user touches neither.
    RB1->setChecked(true);
    RB2 = new QRadioButton(QStringLiteral("F2 på side 1 (x= , y= ,z= )."), Panel1);
    RB2->setObjectName(QStringLiteral("RB2"));
    LbFunc1 = label("LbFunc1", QStringLiteral("Besk.:"));
    LbFunc2 = label("LbFunc2", QStringLiteral("Besk.:"));
    Lb3 = label("Lb3", QStringLiteral("Omdøb symbol til"));
    LbColon = label("LbColon", QStringLiteral(":"));
    EdName = new QLineEdit(Panel1);
    EdName->setObjectName(QStringLiteral("EdName"));
    Lb3->setBuddy(EdName);

    auto *grid = new QGridLayout(Panel1);
    grid->addWidget(Lb1, 0, 0, 1, 3);
    grid->addWidget(Lb2, 1, 0, 1, 3);
    grid->addWidget(RB1, 2, 0, 1, 3);
    grid->addWidget(LbFunc1, 3, 0, 1, 3);
    grid->addWidget(RB2, 4, 0, 1, 3);
    grid->addWidget(LbFunc2, 5, 0, 1, 3);
    grid->addWidget(Lb3, 6, 0);
    grid->addWidget(LbColon, 6, 1);
    grid->addWidget(EdName, 6, 2);
    grid->setColumnStretch(2, 1);

    PlaceOkCancelColumn(this, Panel1, OkBtn, CancelBtn);
    resize(430, 171);
    setTabOrder(RB1, RB2);
    setTabOrder(RB2, EdName);
    setTabOrder(EdName, OkBtn);
    setTabOrder(OkBtn, CancelBtn);
    connect(OkBtn, &QPushButton::clicked, this, &TNetNameDialog::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TNetNameDialog::CancelBtnClick);
}

// Ok is cleared and the proposal remembered at the moment of showing, so whatever EdName holds
// then is what a rejected entry falls back to.
void TNetNameDialog::showEvent(QShowEvent *event)
{
    Ok = false;
    OrgName = EdName->text();
    QDialog::showEvent(event);
}

// The mode decides what counts as a duplicate: a component name is looked up by name alone, a pin
// name within the component behind SymNetObj. Without a component there is nothing to compare
// with, so a pin name only has to be non-empty.
void TNetNameDialog::OkBtnClick()
{
    const QString name = EdName->text().trimmed();
    const QString caption = IsSymbol ? QStringLiteral("Forkert navn") : QStringLiteral("Net Fejl");
    if (name.isEmpty()) {
        ShowMessageBox(caption, QStringLiteral("Navnet må ikke være tomt!"));
    } else if (IsSymbol) {
        if (SymbolNameExists(name))
            ShowMessageBox(caption, QStringLiteral("Et symbol med navnet '") + name + QStringLiteral("' findes allerede!"));
        else
            Ok = true;
    } else {
        const TSymbol *s = SymNetObj ? SymNetObj->ASymbol : nullptr;
        if (s && PinNameExists(s->PageIndex, s->SymbolIndex, name))
            ShowMessageBox(caption, QStringLiteral("Pin navn '") + name + QStringLiteral("' findes allerede!"));
        else
            Ok = true;
    }
    if (Ok) {
        accept();
        return;
    }
    // Reached only after a message about an unusable name; the dialog stays open with the proposal
    // restored.
    EdName->setText(OrgName);
}

void TNetNameDialog::CancelBtnClick()
{
    reject();
}

std::optional<TRenameAnswer> AskRename(const TRenameRequest &R)
{
    TNetNameDialog d;
    d.setWindowTitle(R.Caption);
    d.IsSymbol = R.IsSymbol;
    d.SymNetObj = R.SymNetObj;
    d.Lb1->setText(R.Lb1);
    d.Lb2->setText(R.Lb2);
    d.LbFunc1->setText(R.LbFunc1);
    d.RB1->setText(R.RB1);
    d.LbFunc2->setText(R.LbFunc2);
    d.RB2->setText(R.RB2);
    d.Lb3->setText(R.Lb3);
    d.EdName->setText(R.Suggest);
    wex::gui::execModal(d);
    // Ok, not the dialog's result code, tells a confirmed name from Cancel or a closed window.
    if (!d.Ok)
        return std::nullopt;
    // The check was made on the trimmed name while EdName keeps the raw text, so it is trimmed
    // again to return exactly what was validated.
    return TRenameAnswer{d.RB1->isChecked(), d.EdName->text().trimmed()};
}
