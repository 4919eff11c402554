/*
 * Lets the user pick a fuse for the position in front of the panel: first a fuse kind by radio
 * button, then a rated current from the right-hand list. A new kind refills the ratings and clears
 * the type, and a rating together with its kind gives the type code. The result of the run is left
 * in Dlg1_16Ok.
 */
#include "dimension/shortcircuit/Dlg1_16.h"

#include "dimension/shortcircuit/ExtChoice.h"
#include "dimension/shortcircuit/StepDlg.h"

#include <QListWidget>

bool Dlg1_16Ok = false;

namespace
{
TDialog1_16 *Dialog1_16 = nullptr;

const QStringList kKinds = {QStringLiteral("Knivsikringer, DIN00, gG"), QStringLiteral("Do sikringer, gG"),
                            QStringLiteral("Dz sikringer, gG")};

void RatingClick(TChoiceDialog &d, const QButtonGroup &kinds)
{
    // Without a selected rating the type stays as KindClick left it, which is empty.
    if (d.RightList->currentRow() < 0)
        return;
    d.SetType(FuseTypeCode(d.RightText(), kKinds.value(RadioNumber(&kinds) - 1)));
}

void KindClick(TChoiceDialog &d, const QButtonGroup &kinds)
{
    QString capacity;
    d.Fill(d.RightList, FuseRatings(RadioNumber(&kinds) - 1, capacity));
    d.LbBrydeEv->setText(capacity);
    d.SetType(QString());
    RatingClick(d, kinds);
}
} // namespace

void ShowDialog1_16()
{
    TDialog1_16 d(QStringLiteral("Dialog1_16"),
                    QStringLiteral("TORVELIN, Valg af smeltesikring foran tavle"),
                    {QStringLiteral("Angiv hvilken af nævnte sikringstyper,"),
                     QStringLiteral("der ønskes benyttet foran tavlen")},
                    {QStringLiteral("Vælg den ønskede mærkestrøm"), QStringLiteral("for smeltesikringen")},
                    QStringLiteral("Kortslutningsbrydeevnen for sikringen forudsættes at være"), false);
    Dialog1_16 = &d;
    QButtonGroup *kinds =
        d.AddRadioGroup(QStringLiteral("RadioGroup1"), QStringLiteral("Sikringstyper"), kKinds, d.LeftColumn);
    d.LeftColumn->addStretch();
    QObject::connect(kinds, &QButtonGroup::idClicked, &d, [&d, kinds] { KindClick(d, *kinds); });
    d.OnSelect(d.RightList, [&d, kinds] { RatingClick(d, *kinds); });
    d.OnShow = [&d, kinds] {
        Dlg1_16Ok = false;
        // Checking a button in code does not emit idClicked, so KindClick is called by hand to
        // fill the list for the first kind.
        kinds->button(0)->setChecked(true);
        KindClick(d, *kinds);
    };
    Dlg1_16Ok = d.Run();
    Dialog1_16 = nullptr;
}
