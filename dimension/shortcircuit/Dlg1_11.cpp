/*
 * Asks whether a protective device in front of the panel is to be taken into account and leaves
 * the answer in two globals. All three buttons accept the dialog, so the caller must read the
 * flags and not a dialog result: Dlg1_11Yes for Ja, Dlg1_11Back for Tilbage, and neither for Nej.
 */
#include "dimension/shortcircuit/Dlg1_11.h"

#include "dimension/shortcircuit/StepDlg.h"

bool Dlg1_11Yes = false;
bool Dlg1_11Back = false;

namespace
{
TDialog1_11 *Dialog1_11 = nullptr;
}

void ShowDialog1_11()
{
    TDialog1_11 d(QStringLiteral("Dialog1_11"),
                  QStringLiteral("TORVELIN, Kortslutningsbeskyttelsesudstyr foran tavle"));
    Dialog1_11 = &d;
    d.AddLines({QStringLiteral("Type og mærkestrøm for kortslutningsbeskyttelsesudstyret foran"),
                QStringLiteral("tavlen kan være kendt eller der kan være en mulighed for at vælge "),
                QStringLiteral("et kortslutningsbeskyttelsesudstyr foran tavlen."),
                QStringLiteral("Ønskes der ved bestemmelse af tavlens kortslutningsdata taget"),
                QStringLiteral("hensyn til et kortslutningsbeskyttelsesudstyr foran tavlen?")});
    d.Body->addStretch();
    QPushButton *yes = d.AddButton(QStringLiteral("YesBtn"), QStringLiteral("&Ja"));
    QPushButton *no = d.AddButton(QStringLiteral("NoBtn"), QStringLiteral("&Nej"));
    QPushButton *back = d.AddButton(QStringLiteral("BackBtn"), QStringLiteral("&Tilbage"));
    d.Finish();
    // Both answers are cleared on showing, so a Ja or Tilbage from an earlier round cannot be
    // mistaken for the new one.
    d.OnShow = [] {
        Dlg1_11Yes = false;
        Dlg1_11Back = false;
    };
    QObject::connect(yes, &QPushButton::clicked, &d, [&] {
        Dlg1_11Yes = true;
        d.accept();
    });
    // Nej sets nothing: the two cleared flags are its answer.
    QObject::connect(no, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(back, &QPushButton::clicked, &d, [&] {
        Dlg1_11Back = true;
        d.accept();
    });
    // The handlers hold references to the local d, so the dialog has to be finished when this call
    // returns.
    ShowStepDialog(d);
    Dialog1_11 = nullptr;
}
