/*
 * Lets the user pick a compact breaker in two linked lists. A choice in the left list refills the
 * right one and shows the breaking capacity; the pair of choices then gives the type code. The
 * outcome of the run is kept in Dlg1_13Ok.
 */
#include "dimension/shortcircuit/Dlg1_13.h"

#include "dimension/shortcircuit/ExtChoice.h"
#include "dimension/shortcircuit/StepDlg.h"

#include <QListWidget>

bool Dlg1_13Ok = false;

namespace
{
TDialog1_13 *Dialog1_13 = nullptr;

void RatingClick(TChoiceDialog &d)
{
    // A type code needs a choice on both sides; with either one lacking, the type stays as it is.
    if (d.LeftList->currentRow() < 0 || d.RightList->currentRow() < 0)
        return;
    d.SetType(CompactTypeCode(d.LeftText(), d.RightText()));
}

void FamilyClick(TChoiceDialog &d)
{
    if (d.LeftList->currentRow() < 0)
        return;
    QString capacity;
    const QStringList ratings = CompactFamilyRatings(d.LeftText(), capacity);
    d.Fill(d.RightList, ratings);
    d.LbBrydeEv->setText(capacity);
    // Emptied before RatingClick, so that the code of the former family does not remain when the
    // new list has no row selected.
    d.SetType(QString());
    RatingClick(d);
}
} // namespace

void ShowDialog1_13()
{
    TDialog1_13 d(QStringLiteral("Dialog1_13"),
                    QStringLiteral("TORVELIN, Valg af maksimalafbryder foran tavle"),
                    {QStringLiteral("Vælg en Compact"), QStringLiteral("maksimalafbryder i"),
                     QStringLiteral("3- eller 4-pol. udførelse")},
                    {QStringLiteral("Vælg en relætype med"), QStringLiteral("ønsket mærkestrøm"), QString()},
                    QStringLiteral("Kortslutningsbrydeevnen for den valgte maksimalafbryder er:"), true);
    Dialog1_13 = &d;
    d.OnSelect(d.LeftList, [&d] { FamilyClick(d); });
    d.OnSelect(d.RightList, [&d] { RatingClick(d); });
    d.OnShow = [&d] {
        Dlg1_13Ok = false;
        d.Fill(d.LeftList, CompactFamilies());
        // Brings the right list, the capacity and the type in line with the freshly filled left
        // list.
        FamilyClick(d);
    };
    Dlg1_13Ok = d.Run();
    Dialog1_13 = nullptr;
}
