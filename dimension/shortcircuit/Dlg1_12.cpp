/*
 * Asks for the kind of protective device and leaves it as an index in Dlg1_12Kind, with
 * Dlg1_12Back telling that the user went back. Both buttons accept the dialog, so the flag is what
 * tells them apart.
 */
#include "dimension/shortcircuit/Dlg1_12.h"

#include "dimension/shortcircuit/StepDlg.h"

int Dlg1_12Kind = 0;
bool Dlg1_12Back = false;

namespace
{
TDialog1_12 *Dialog1_12 = nullptr;
}

void ShowDialog1_12()
{
    TDialog1_12 d(QStringLiteral("Dialog1_12"),
                  QStringLiteral("TORVELIN, Valg af kortslutningsbeskyttelsesudstyr."));
    Dialog1_12 = &d;
    d.AddLines({QStringLiteral("Angiv hvilke af følgende arter af kortslutningsbeskyttelsesudstyr, der er"),
                QStringLiteral("eller vil blive installeret foran tavlen:")});
    // The order of these texts fixes the value of Dlg1_12Kind; inserting or moving one changes
    // what the stored index means.
    QButtonGroup *group = d.AddRadioGroup(
        QStringLiteral("RadioGroup1"), QStringLiteral("Kortslutningsbeskyttelsesudstyr"),
        {QStringLiteral("Compact maksimalafbryder"),
         QStringLiteral("Modulær maksimalafbryder eller automatsikring"), QStringLiteral("Smeltesikring")});
    QPushButton *ok = d.AddButton(QStringLiteral("OkBtn"), QStringLiteral("&OK"));
    QPushButton *back = d.AddButton(QStringLiteral("BackBtn"), QStringLiteral("&Tilbage"));
    d.Finish();
    // The kind is not reset: a close without OK goes on with the kind of the latest OK.
    d.OnShow = [group] {
        Dlg1_12Back = false;
        // The first kind is preselected at each showing, whatever was chosen before, so an OK
        // without a click stores 0.
        group->button(0)->setChecked(true);
    };
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        // RadioNumber counts from 1 here, so the third button, Smeltesikring, is stored as 2.
        Dlg1_12Kind = RadioNumber(group) - 1;
        d.accept();
    });
    QObject::connect(back, &QPushButton::clicked, &d, [&] {
        Dlg1_12Back = true;
        d.accept();
    });
    ShowStepDialog(d);
    Dialog1_12 = nullptr;
}
