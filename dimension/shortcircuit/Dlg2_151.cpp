#include "dimension/shortcircuit/Dlg2_151.h"

#include "platform/gui/ModalRunner.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

int Dlg2_151Choice = 1;

namespace
{
TDialog2_151 *Dialog2_151 = nullptr;
}

TDialog2_151::TDialog2_151(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("Dialog2_151"));
    setWindowTitle(QStringLiteral("Manglende beskyttelse af koblingsudstyr"));
    auto *label1 = new QLabel(QStringLiteral("Koblingsudstyr med referencebetegnelsen"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    RefLb = new QLabel(QStringLiteral("%RefNr%"), this);
    RefLb->setObjectName(QStringLiteral("RefLb"));
    RefLb->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    auto *label2 = new QLabel(QStringLiteral("Kan ikke beskyttes med det i tavlen eller eventuelt foran tavlen valgte"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    auto *label3 = new QLabel(QStringLiteral("kortslutningsbeskyttelsesudstyr."), this);
    label3->setObjectName(QStringLiteral("Label3"));
    auto *group = new QGroupBox(QStringLiteral("Det er nødvendigt"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    RadioButton1 = new QRadioButton(QStringLiteral("at vælge et egnet kortslutningsbeskyttelsesudstyr foran tavlen"), group);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("at vælge et andet koblingsudstyr"), group);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton3 = new QRadioButton(
        QStringLiteral("at vælge et andet kortslutningsbeskyttelsesudstyr til beskyttelse\naf koblingsudstyret"), group);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    RadioButton1->setChecked(true);
    auto *gl = new QVBoxLayout(group);
    gl->addWidget(RadioButton1);
    gl->addWidget(RadioButton2);
    gl->addWidget(RadioButton3);
    auto *buttons = new QDialogButtonBox(this);
    OkBtn = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TDialog2_151::OkBtnClick);
    auto *top = new QVBoxLayout(this);
    auto *ref = new QHBoxLayout;
    ref->addWidget(label1);
    ref->addWidget(RefLb);
    ref->addStretch();
    top->addLayout(ref);
    top->addWidget(label2);
    top->addWidget(label3);
    top->addWidget(group);
    top->addWidget(buttons);
}

void TDialog2_151::showEvent(QShowEvent *e)
{
    Dlg2_151Choice = 1;
    QDialog::showEvent(e);
}

void TDialog2_151::OkBtnClick()
{
    Dlg2_151Choice = RadioButton2->isChecked() ? 2 : RadioButton3->isChecked() ? 3 : 1;
    accept();
}

void ShowDialog2_151(const QString &ARefName)
{
    struct Reset {
        ~Reset()
        {
            delete Dialog2_151;
            Dialog2_151 = nullptr;
        }
    } reset;
    Dialog2_151 = new TDialog2_151(QApplication::activeWindow());
    Dialog2_151->setWindowTitle(QStringLiteral("TORVELIN, Manglende beskyttelse af koblingsudstyr"));
    Dialog2_151->RefLb->setText(QString(Dialog2_151->RefLb->text()).replace(QStringLiteral("%RefNr%"), ARefName));
    wex::gui::execModal(*Dialog2_151);
}
