#pragma once
// The Ok/Annuller column at the right edge of the model's question dialogs.
#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QWidget>

inline void PlaceOkCancelColumn(QDialog *Dialog, QWidget *Panel, QPushButton *&OkBtn, QPushButton *&CancelBtn)
{
    OkBtn = new QPushButton(QStringLiteral("&Ok"), Dialog);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Annuller"), Dialog);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto *top = new QHBoxLayout(Dialog);
    top->addWidget(Panel, 1);
    top->addLayout(buttons);
}
