#include "dimension/shortcircuit/Dlg3_66.h"

#include "platform/gui/ModalRunner.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString Dlg3_66Answer = QStringLiteral("NEJ");

TDialog3_66::TDialog3_66(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("Dialog3_66"));
    setWindowTitle(QStringLiteral("PE-klemmer i tavle"));
    auto *label = new QLabel(QStringLiteral("Anvendes i tavlen mere end 1 klemrække for tilslutning af ydre PE-ledere?"), this);
    label->setObjectName(QStringLiteral("Label1"));
    auto *buttons = new QDialogButtonBox(this);
    JaBtn = buttons->addButton(QStringLiteral("&Ja"), QDialogButtonBox::YesRole);
    JaBtn->setObjectName(QStringLiteral("JaBtn"));
    NejBtn = buttons->addButton(QStringLiteral("&Nej"), QDialogButtonBox::NoRole);
    NejBtn->setObjectName(QStringLiteral("NejBtn"));
    NejBtn->setDefault(true);
    connect(JaBtn, &QPushButton::clicked, this, [this] {
        Dlg3_66Answer = QStringLiteral("JA");
        accept();
    });
    connect(NejBtn, &QPushButton::clicked, this, [this] {
        Dlg3_66Answer = QStringLiteral("NEJ");
        reject();
    });
    auto *top = new QVBoxLayout(this);
    top->addWidget(label);
    top->addWidget(buttons);
}

void TDialog3_66::showEvent(QShowEvent *e)
{
    Dlg3_66Answer = QStringLiteral("NEJ");
    QDialog::showEvent(e);
}

void ShowDialog3_66()
{
    TDialog3_66 d(QApplication::activeWindow());
    d.setWindowTitle(QStringLiteral("TORVELIN, PE-klemmer i tavle"));
    wex::gui::execModal(d);
}
