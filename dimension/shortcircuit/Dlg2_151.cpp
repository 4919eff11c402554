/*
 * Reports a switchgear device that the chosen protective devices do not cover and stores one of
 * three remedies in Dlg2_151Choice. OK writes the answer; a closed window leaves the 1 set on
 * show.
 */
#include "dimension/shortcircuit/Dlg2_151.h"

#include "dimension/shortcircuit/StepDlg.h"

#include <QHBoxLayout>

int Dlg2_151Choice = 1;

void ShowDialog2_151(const QString &ARefName)
{
    TDialog2_151 d(QStringLiteral("Dialog2_151"), QStringLiteral("TORVELIN, Manglende beskyttelse af koblingsudstyr"));
    // The row is put together by hand so that the reference stands right after the text. The
    // stretch at its end takes up the spare width, and the row goes into Body before the lines
    // that continue the sentence.
    auto *refLine = new QHBoxLayout;
    refLine->addWidget(new QLabel(QStringLiteral("Koblingsudstyr med referencebetegnelsen"), &d));
    d.AddRefLabel(refLine);
    refLine->addStretch();
    d.Body->addLayout(refLine);
    d.AddLines({QStringLiteral("Kan ikke beskyttes med det i tavlen eller eventuelt foran tavlen valgte"),
                QStringLiteral("kortslutningsbeskyttelsesudstyr.")});
    QButtonGroup *group =
        d.AddRadioGroup(QStringLiteral("GroupBox1"), QStringLiteral("Det er nødvendigt"),
                        {QStringLiteral("at vælge et egnet kortslutningsbeskyttelsesudstyr foran tavlen"),
                         QStringLiteral("at vælge et andet koblingsudstyr"),
                         QStringLiteral("at vælge et andet kortslutningsbeskyttelsesudstyr til beskyttelse\n"
                                        "af koblingsudstyret")});
    QPushButton *ok = d.AddButton(QStringLiteral("OkBtn"), QStringLiteral("&OK"));
    d.Finish();
    d.SetRefNr(ARefName);
    d.OnShow = [] { Dlg2_151Choice = 1; };
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        Dlg2_151Choice = RadioNumber(group);
        d.accept();
    });
    ShowStepDialog(d);
}
