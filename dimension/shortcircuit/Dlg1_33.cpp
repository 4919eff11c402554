/*
 * Tells the user that not all outgoing circuits have short-circuit protection and asks for one of
 * two remedies, leaving the answer in Dlg1_33Stop. Showing the form clears the flag and OK sets it
 * from the choice, so closing the window counts as the second choice.
 */
#include "dimension/shortcircuit/Dlg1_33.h"

#include "dimension/shortcircuit/StepDlg.h"

bool Dlg1_33Stop = false;

namespace
{
TDialog1_33 *Dialog1_33 = nullptr;
}

void ShowDialog1_33()
{
    TDialog1_33 d(QStringLiteral("Dialog1_33"),
                  QStringLiteral("TORVELIN, Kortslutningsbeskyttelse af afgående kreds"));
    Dialog1_33 = &d;
    d.AddLines({QStringLiteral("Der findes ikke foran eller i tavlen et kortslutningsbeskyttelsesudstyr"),
                QStringLiteral("for alle afgående kredse")});
    QButtonGroup *group = d.AddRadioGroup(QStringLiteral("RadioGroup1"), QStringLiteral("Det er nødvendigt"),
                                          {QStringLiteral("- at indbygge et for alle kredse i tavlen"),
                                           QStringLiteral("- at vælge et foran tavlen")});
    QPushButton *ok = d.AddButton(QStringLiteral("OkBtn"), QStringLiteral("&OK"));
    d.Finish();
    d.OnShow = [] { Dlg1_33Stop = false; };
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        // With nothing checked checkedId is -1, which gives false like the second choice.
        Dlg1_33Stop = group->checkedId() == 0;
        d.accept();
    });
    ShowStepDialog(d);
    Dialog1_33 = nullptr;
}
