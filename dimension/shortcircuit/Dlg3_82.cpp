/*
 * One form class serves two questions about unprotected internal conductors: with Five it shows
 * the panel's current and a fifth item for a lower one, without Five it has four items and no
 * current. Each show resets the choice to 1, and OK checks the input before it writes the choice
 * to the global that belongs to the variant. The show routines run the form modally and ignore its
 * result, so the answer is read from the globals and, for 3.82, from the text handed back.
 */
#include "dimension/shortcircuit/Dlg3_82.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/shortcircuit/Dlg3_83.h"
#include "platform/gui/ModalRunner.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

int Dlg3_82Choice = 1;
// Declared in Dlg3_83.h but defined here, beside the form that writes it.
int Dlg3_83Choice = 1;

namespace
{
const QString kTitle = QStringLiteral("Manglende beskyttelse af interne ledere");
const QStringList kItems = {
    QStringLiteral("Der ønskes anvendt interne ledere med et større ledertværsnit."),
    QStringLiteral("Der ønskes foretaget ændring af det valgte kortslutningsbeskyttelsesudstyr i tavlen."),
    QStringLiteral("Der ønskes foretaget ændring af kortslutningsbeskyttelsesudstyr, der eventuelt er valgt foran tavlen."),
    QStringLiteral("Der ønskes valgt en anden oplægningsmåde for interne ledere foran beskyttelsesudstyret for afgående "
                   "kredse."),
};
const QString kReduce = QStringLiteral("Den maks. tilladte kortslutningsstrøm for tavlen ønskes reduceret til");
} // namespace

// IkLb and IkEd are created only with Five and stay null otherwise. Code outside the Five branches
// must test them or first make sure that item 5 is chosen.
TDialog3_82::TDialog3_82(bool Five, QWidget *AOwner) : QDialog(AOwner), five_(Five)
{
    setObjectName(Five ? QStringLiteral("Dialog3_82") : QStringLiteral("Dialog3_83"));
    setWindowTitle(kTitle);
    auto *top = new QVBoxLayout(this);
    if (Five) {
        auto *label1 = new QLabel(QStringLiteral("Der findes i tavlen ledere, som ikke er kortslutningsbeskyttet af det "
                                                 "valgte kortslutningsbeskyttelsesudstyr ved den for"),
                                  this);
        label1->setObjectName(QStringLiteral("Label1"));
        auto *label2 = new QLabel(QStringLiteral("tavlen foreløbig bestemte maks. tilladte kortslutningsstrøm = "), this);
        label2->setObjectName(QStringLiteral("Label2"));
        IkLb = new QLabel(this);
        IkLb->setObjectName(QStringLiteral("IkLb"));
        IkLb->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
        auto *label3 = new QLabel(QStringLiteral(" kA"), this);
        label3->setObjectName(QStringLiteral("Label3"));
        top->addWidget(label1);
        auto *line = new QHBoxLayout;
        line->setSpacing(0);
        line->addWidget(label2);
        line->addWidget(IkLb);
        line->addWidget(label3);
        line->addStretch();
        top->addLayout(line);
    } else {
        auto *label1 = new QLabel(QStringLiteral("Der findes i tavlen ledere, som ikke er kortslutningsbeskyttet af det "
                                                 "valgte kortslutningsbeskyttelsesudstyr."),
                                  this);
        label1->setObjectName(QStringLiteral("Label1"));
        top->addWidget(label1);
    }
    auto *group = new QGroupBox(QStringLiteral("Vælg det ønskede"), this);
    group->setObjectName(QStringLiteral("RadioGroup1"));
    auto *gl = new QVBoxLayout(group);
    Choices = new QButtonGroup(this);
    for (int i = 0; i < kItems.size(); ++i) {
        auto *b = new QRadioButton(kItems[i], group);
        b->setObjectName(QStringLiteral("Item%1").arg(i + 1));
        // Ids start at 1 so that checkedId is the choice number itself: the four texts give 1 to
        // 4, and the extra item below takes 5.
        Choices->addButton(b, i + 1);
        gl->addWidget(b);
    }
    if (Five) {
        auto *b = new QRadioButton(kReduce, group);
        b->setObjectName(QStringLiteral("Item5"));
        Choices->addButton(b, 5);
        IkEd = new QLineEdit(group);
        IkEd->setObjectName(QStringLiteral("IkEd"));
        IkEd->setMaximumWidth(80);
        auto *ka = new QLabel(QStringLiteral("kA"), group);
        ka->setObjectName(QStringLiteral("KaLb"));
        auto *line = new QHBoxLayout;
        line->addWidget(b);
        line->addWidget(IkEd);
        line->addWidget(ka);
        line->addStretch();
        gl->addLayout(line);
        // The value counts only with the fifth item; the edit box is greyed out otherwise.
        connect(Choices, &QButtonGroup::idToggled, this, [this](int id, bool on) {
            // Leaving item 5 also emits idToggled for id 5, with on false, so this one branch both
            // opens and locks the box.
            if (id == 5) {
                IkEd->setEnabled(on);
                IkEd->setBackgroundRole(on ? QPalette::Base : QPalette::Button);
            }
        });
    }
    top->addWidget(group);
    auto *buttons = new QDialogButtonBox(this);
    OkBtn = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TDialog3_82::OkBtnClick);
    top->addWidget(buttons);
}

void TDialog3_82::showEvent(QShowEvent *e)
{
    Choice = 1;
    (five_ ? Dlg3_82Choice : Dlg3_83Choice) = 1;
    Choices->button(1)->setChecked(true);
    // On a fresh form item 5 has never been checked, so checking the first item emits no idToggled
    // for id 5. The edit box is therefore locked by hand.
    if (IkEd) {
        IkEd->clear();
        IkEd->setEnabled(false);
        IkEd->setBackgroundRole(QPalette::Button);
    }
    QDialog::showEvent(e);
}

void TDialog3_82::OkBtnClick()
{
    // checkedId is -1 when nothing is checked; that counts as item 1.
    const int id = std::max(1, Choices->checkedId());
    if (id == 5) {
        // A reduced current must be a number above 0 and no more than the current it reduces;
        // anything else would rate the panel with a value nobody chose.
        const QString text = IkEd->text().trimmed();
        const double v = StrToFloatAny(text);
        const double shown = StrToFloatAny(IkLb->text());
        // With 12.5 shown, 12.5 and 10 pass, while 13, 0 and a negative number are refused. The
        // upper limit applies only when the shown text itself gives a number above 0.
        if (!std::isfinite(v) || v <= 0 || (shown > 0 && v > shown)) {
            ShowMessageBox(QStringLiteral("TORVELIN, kortslutningsberegning."),
                           QStringLiteral("Den maks. tilladte kortslutningsstrøm skal angives som et tal større end 0 "
                                          "og højst %1 kA.")
                               .arg(IkLb->text()));
            IkEd->setFocus();
            // Returning without accept keeps the form open and both choice values untouched.
            return;
        }
    }
    Choice = id;
    (five_ ? Dlg3_82Choice : Dlg3_83Choice) = id;
    accept();
}

void ShowDialog3_82(QString &IkText)
{
    TDialog3_82 d(true, QApplication::activeWindow());
    d.setWindowTitle(QStringLiteral("TORVELIN, ") + kTitle);
    d.IkLb->setText(IkText);
    wex::gui::execModal(d);
    // IkText is overwritten whatever was chosen, and is empty when nothing was typed. It is a
    // current to use only when Dlg3_82Choice is 5.
    IkText = d.IkEd->text().trimmed();
}

void ShowDialog3_83()
{
    TDialog3_82 d(false, QApplication::activeWindow());
    d.setWindowTitle(QStringLiteral("TORVELIN, ") + kTitle);
    wex::gui::execModal(d);
}
