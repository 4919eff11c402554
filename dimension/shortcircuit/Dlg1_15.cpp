/*
 * Lets the user pick a modular breaker by device on the left and by rating and characteristic on
 * the right. The devices offered, and the type code as well, depend on Global.StroemType, which
 * must be set before the dialog is shown. The outcome of the run is kept in Dlg1_15Ok.
 */
#include "dimension/shortcircuit/Dlg1_15.h"

#include "dimension/shortcircuit/ExtChoice.h"
#include "dimension/shortcircuit/StepDlg.h"

#include <QListWidget>

bool Dlg1_15Ok = false;

namespace
{
TDialog1_15 *Dialog1_15 = nullptr;

void EntryClick(TChoiceDialog &d)
{
    if (d.LeftList->currentRow() < 0 || d.RightList->currentRow() < 0)
        return;
    QString capacity;
    // The capacity comes back together with the code, since here it is looked up for the pair of
    // choices and not for the left one alone.
    const QString code = ModularTypeCode(d.LeftText(), d.RightText(), Global.StroemType, capacity);
    d.LbBrydeEv->setText(capacity);
    d.SetType(code);
}

void DeviceClick(TChoiceDialog &d)
{
    if (d.LeftList->currentRow() < 0)
        return;
    d.Fill(d.RightList, ModularEntries(d.LeftText()));
    // Cleared first, because EntryClick returns without setting a type when the refilled list has
    // no selected row.
    d.SetType(QString());
    EntryClick(d);
}
} // namespace

void ShowDialog1_15()
{
    TDialog1_15 d(
        QStringLiteral("Dialog1_15"),
        QStringLiteral("TORVELIN, Valg af kortslutningsbeskyttelsesudstyr foran tavle"),
        {QStringLiteral("Vælg en automatsikring"), QStringLiteral("eller maksimalafbryder med"),
         QStringLiteral("det ønskede poltal")},
        {QStringLiteral("Vælg mærkestrøm og udløse-"), QStringLiteral("karakteristik for automatsikring"),
         QStringLiteral("eller maksimalafbryder")},
        QStringLiteral("Kortslutningsbrydeevnen for den valgte automatsikring/maksimalafbryder:"), true);
    Dialog1_15 = &d;
    d.OnSelect(d.LeftList, [&d] { DeviceClick(d); });
    d.OnSelect(d.RightList, [&d] { EntryClick(d); });
    d.OnShow = [&d] {
        Dlg1_15Ok = false;
        // The left list is filled at each showing, so it follows the supply kind in force at that
        // time.
        d.Fill(d.LeftList, ModularDevices(Global.StroemType));
        DeviceClick(d);
    };
    Dlg1_15Ok = d.Run();
    Dialog1_15 = nullptr;
}
