/*
 * Asks the user for the largest expected load of a piece of equipment and returns it as a number.
 * AskMaxLoad fills a modal TEnterPowerdialog with the caller's texts and reads Value once the
 * dialog closes. OkBtnClick writes Value and closes the dialog only for a number above zero.
 */
#include "dimension/model/EnterPowerDlg.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "platform/gui/ModalRunner.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TEnterPowerdialog::TEnterPowerdialog(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("EnterPowerdialog"));
    setWindowTitle(QStringLiteral("EnterPowerdialog"));
    // CustomizeWindowHint with only the title hint drops the close button, which matches reject()
    // doing nothing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Label1 = new QLabel(QStringLiteral("Der er på tegningen fundet et udstyr -T?, der kan belastes med XX"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("Angiv den forventede største belastning i YY på udstyret"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(75);
    Edit1->setMaximumWidth(100);
    Label2->setBuddy(Edit1);
    OkBtn = new QPushButton(QStringLiteral("Ok"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->addWidget(OkBtn, 1, 2);
    grid->setColumnStretch(0, 1);
    connect(OkBtn, &QPushButton::clicked, this, &TEnterPowerdialog::OkBtnClick);
}

void TEnterPowerdialog::OkBtnClick()
{
    // Value is overwritten even by refused input, but the dialog then stays open, so the caller
    // does not see it.
    Value = StrToFloatAny(Edit1->text().trimmed());
    if (Value > 0)
        accept();
    else
        ShowErrorDlg(QStringLiteral("Fejl i indtastningen. Enten er det indtastede ikke et tal eller tallet er <= 0"));
}

double AskMaxLoad(const QString &ACaption, const QString &ALine1, const QString &ALine2)
{
    TEnterPowerdialog d;
    // The two label texts of the constructor are placeholders, replaced here before the dialog
    // shows.
    d.Edit1->clear();
    d.Value = 0;
    d.setWindowTitle(ACaption);
    d.Label1->setText(ALine1);
    d.Label2->setText(ALine2);
    wex::gui::execModal(d);
    return d.Value;
}
