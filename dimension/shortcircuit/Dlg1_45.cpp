/*
 * Reports a switching device, named by its reference number, for which no suitable protective
 * device was found, and asks whether to choose one in front of the panel or change the switching
 * device. Dlg1_45NewExt becomes true after OK with the first choice; showing the form resets it.
 */
#include "dimension/shortcircuit/Dlg1_45.h"

#include "dimension/shortcircuit/StepDlg.h"

bool Dlg1_45NewExt = false;

namespace
{
TDialog1_45 *Dialog1_45 = nullptr;
}

void ShowDialog1_45(const QString &ARefNr)
{
    TDialog1_45 d(QStringLiteral("Dialog1_45"),
                  QStringLiteral("TORVELIN, Manglende beskyttelse af koblingsudstyr"));
    Dialog1_45 = &d;
    d.AddLines({QStringLiteral("Der er i tavlen anvendt koblingsudstyr, som kun kan beskyttes af bestem-"),
                QStringLiteral("te typer kortslutningsbeskyttelsesudstyr."),
                QStringLiteral("Programmet kan ikke finde relevant kortslutningsbeskyttelsesudstyr for")});
    d.AddRefLine(QStringLiteral("koblingsudstyr med følgende ref. nr."));
    QButtonGroup *group =
        d.AddRadioGroup(QStringLiteral("GroupBox1"), QStringLiteral("Det er nødvendigt"),
                        {QStringLiteral("at vælge et egnet kortslutningsbeskyttelsesudstyr foran tavlen"),
                         QStringLiteral("at foretage en ændring af det i tavlen anvendte koblingsudstyr")});
    QPushButton *ok = d.AddButton(QStringLiteral("OkBtn"), QStringLiteral("&OK"));
    d.Finish();
    d.SetRefNr(ARefNr);
    d.OnShow = [] { Dlg1_45NewExt = false; };
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        Dlg1_45NewExt = group->checkedId() == 0;
        d.accept();
    });
    ShowStepDialog(d);
    // The form is a local of this routine, so the pointer is cleared before the form goes out of
    // scope.
    Dialog1_45 = nullptr;
}
