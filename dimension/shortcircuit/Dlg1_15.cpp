#include "dimension/shortcircuit/Dlg1_15.h"

#include "dimension/shortcircuit/ExtChoice.h"
#include "dimension/shortcircuit/StepDlg.h"

#include <QListWidget>

bool Dlg1_15Ok = false;

namespace
{
TChoiceDialog *Dialog1_15 = nullptr;

QString current(const QListWidget *AList)
{
    return AList->currentItem() ? AList->currentItem()->text() : QString();
}

void EntryClick(TChoiceDialog &d)
{
    if (d.LeftList->currentRow() < 0 || d.RightList->currentRow() < 0)
        return;
    QString capacity;
    const QString code =
        ModularTypeCode(current(d.LeftList), current(d.RightList), Global.StroemType, capacity);
    d.LbBrydeEv->setText(capacity);
    d.SetType(code);
}

void DeviceClick(TChoiceDialog &d)
{
    if (d.LeftList->currentRow() < 0)
        return;
    d.Fill(d.RightList, ModularEntries(current(d.LeftList)));
    d.SetType(QString());
    EntryClick(d);
}
} // namespace

void ShowDialog1_15()
{
    TChoiceDialog d(
        QStringLiteral("Dialog1_15"),
        QStringLiteral("TORVELIN, Valg af kortslutningsbeskyttelsesudstyr foran tavle"),
        {QStringLiteral("Vælg en automatsikring"), QStringLiteral("eller maksimalafbryder med"),
         QStringLiteral("det ønskede poltal")},
        {QStringLiteral("Vælg mærkestrøm og udløse-"), QStringLiteral("karakteristik for automatsikring"),
         QStringLiteral("eller maksimalafbryder")},
        QStringLiteral("Kortslutningsbrydeevnen for den valgte automatsikring/maksimalafbryder:"), true);
    Dialog1_15 = &d;
    QObject::connect(d.LeftList, &QListWidget::currentRowChanged, &d, [&d] {
        if (!d.Filling)
            DeviceClick(d);
    });
    QObject::connect(d.RightList, &QListWidget::currentRowChanged, &d, [&d] {
        if (!d.Filling)
            EntryClick(d);
    });
    d.OnShow = [&d] {
        Dlg1_15Ok = false;
        d.Fill(d.LeftList, ModularDevices(Global.StroemType));
        DeviceClick(d);
    };
    ShowStepDialog(d);
    Dlg1_15Ok = d.Ok;
    if (Dlg1_15Ok)
        AcceptExtSym();
    else
        RejectExtSym();
    Dialog1_15 = nullptr;
}
