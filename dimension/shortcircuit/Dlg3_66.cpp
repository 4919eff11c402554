#include "dimension/shortcircuit/Dlg3_66.h"

#include "dimension/shortcircuit/StepDlg.h"

QString Dlg3_66Answer = QStringLiteral("NEJ");

void ShowDialog3_66()
{
    TDialog3_66 d(QStringLiteral("Dialog3_66"), QStringLiteral("TORVELIN, PE-klemmer i tavle"));
    d.AddLines({QStringLiteral("Anvendes i tavlen mere end 1 klemrække for tilslutning af ydre PE-ledere?")});
    d.Body->addStretch();
    QPushButton *ja = d.AddButton(QStringLiteral("JaBtn"), QStringLiteral("&Ja"));
    QPushButton *nej = d.AddButton(QStringLiteral("NejBtn"), QStringLiteral("&Nej"));
    // "NEJ" is the safe answer: it is the default button, and Esc and the close box give it too.
    ja->setDefault(false);
    nej->setDefault(true);
    d.Finish();
    d.OnShow = [] { Dlg3_66Answer = QStringLiteral("NEJ"); };
    QObject::connect(ja, &QPushButton::clicked, &d, [&] {
        Dlg3_66Answer = QStringLiteral("JA");
        d.accept();
    });
    QObject::connect(nej, &QPushButton::clicked, &d, [&] { d.reject(); });
    ShowStepDialog(d);
}
