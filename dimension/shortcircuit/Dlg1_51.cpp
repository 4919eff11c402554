/*
 * Asks which of four guidelines to follow for short-circuit-proof laid conductors ahead of the
 * protective devices, and stores the answer as a number in ScProofMode. The form is built, shown
 * and destroyed within one call, while the chosen mode outlives it in the global. The mode returns
 * to 1 on every show, so an earlier answer is not kept when the user closes the window without OK.
 */
#include "dimension/shortcircuit/Dlg1_51.h"

#include "dimension/shortcircuit/StepDlg.h"

int ScProofMode = 1;

namespace
{
TDialog1_51 *Dialog1_51 = nullptr;
}

void ShowDialog1_51()
{
    TDialog1_51 d(QStringLiteral("Dialog1_51"),
                  QStringLiteral("TORVELIN, Oplægning af interne ledere i tavle"));
    Dialog1_51 = &d;
    d.AddLines(
        {QStringLiteral("I henhold til standarden EN60439-1, 7.5.5.1.2 og 7.5.5.3, kan i tavler anvendes "
                        "kortslutningssikkert"),
         QStringLiteral(
             "oplagte interne ledere foran kortslutningsbeskyttelsesudstyr for afgående kredse i tavler."),
         QStringLiteral(
             "Brugen af kortslutningssikkert oplagte ledere foran kortslutningsbeskyttelsesudstyret for "
             "afgående kredse kan,"),
         QStringLiteral("- enten være nødvendig ved visse elektriske opbygninger af tavler,"),
         QStringLiteral(
             "- eller i visse tilfælde betyde en forøgelse af den største tilladte kortslutningsstrøm, der "
             "må forekomme ved tavletilgangen."),
         QStringLiteral(
             "Angiv nedenfor, hvilken af de følgende retningslinier der ønskes fulgt ved bestemmelse af "
             "tavlens kortslutningsdata:")});
    QButtonGroup *group = d.AddRadioGroup(
        QStringLiteral("RadioGroup1"),
        QStringLiteral("Kortslutningssikkert oplagte ledere ønskes efter følgende retningslinier "),
        {QStringLiteral("Ikke benyttet."), QStringLiteral("Kun benyttet, hvor det er nødvendigt."),
         QStringLiteral(
             "Benyttet, hvis en forøgelse af den største tilladte kortlslutningsstrøm ved tavlen herved "
             "opnås."),
         QStringLiteral("Generelt benyttet foran kortslutningsbeskyttelsesudstyr for afgående kredse.")});
    QPushButton *ok = d.AddButton(QStringLiteral("OkBtn"), QStringLiteral("&OK"));
    d.Finish();
    d.OnShow = [] { ScProofMode = 1; };
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        // RadioNumber counts from 1 in the order of the texts above, so the third guideline gives
        // 3. Reordering the texts would change what each stored number means.
        ScProofMode = RadioNumber(group);
        d.accept();
    });
    ShowStepDialog(d);
    Dialog1_51 = nullptr;
}
