/*
 * Names a switching device that the chosen device in front cannot protect and offers three ways
 * on, left in Dlg1_56Choice as 1, 2 or 3. The first and third go back to earlier decisions, the
 * second to the switching device itself.
 */
#include "dimension/shortcircuit/Dlg1_56.h"

#include "dimension/shortcircuit/StepDlg.h"

int Dlg1_56Choice = 1;

namespace
{
TDialog1_56 *Dialog1_56 = nullptr;
}

void ShowDialog1_56(const QString &ARefNr)
{
    TDialog1_56 d(QStringLiteral("Dialog1_56"),
                  QStringLiteral("TORVELIN, Manglende beskyttelse af koblingsudstyr"));
    Dialog1_56 = &d;
    d.AddRefLine(QStringLiteral("Koblingsudstyr med referencenummer:"));
    d.AddLines({QStringLiteral("Kan ikke kortslutningsbeskyttes med det valgte foransiddende"),
                QStringLiteral("kortslutningsbeskyttelsesudstyr.")});
    QButtonGroup *group =
        d.AddRadioGroup(QStringLiteral("GroupBox1"), QStringLiteral("Det er nødvendigt"),
                        {QStringLiteral("at vælge et egnet kortslutningsbeskyttelsesudstyr foran tavlen"),
                         QStringLiteral("at foretage en ændring af det i tavlen anvendte koblingsudstyr"),
                         QStringLiteral("at ændre tidligere beslutning om retningslinier for beskyttelse af\n"
                                        "kortslutningssikker ledningsoplægning i tavlen")});
    QPushButton *ok = d.AddButton(QStringLiteral("OkBtn"), QStringLiteral("&OK"));
    d.Finish();
    d.SetRefNr(ARefNr);
    // Set on each show and not just at start-up, so an answer given for an earlier device does not
    // survive when this window is closed without OK.
    d.OnShow = [] { Dlg1_56Choice = 1; };
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        Dlg1_56Choice = RadioNumber(group);
        d.accept();
    });
    ShowStepDialog(d);
    Dialog1_56 = nullptr;
}
