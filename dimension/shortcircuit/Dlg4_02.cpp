/*
 * Shows the collected short-circuit data of the panel as lines of labels fed from the global
 * record Kort4Data. Labels and record fields are tied together by name alone: the constructor
 * names each label Lb plus line and column, and FormShow walks FieldNames and copies each text to
 * the label of that name. FormShow runs from showEvent, so the record must be filled before
 * ShowDialog4_02 is called. That routine keeps a single form alive for the length of the modal run
 * and deletes it afterwards.
 */
#include "dimension/shortcircuit/Dlg4_02.h"

#include "dimension/cadlink/TextUtils.h"
#include "platform/gui/ModalRunner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TKort4 Kort4Data;
TDialog4_02 *Dialog4_02 = nullptr;

const QStringList &TKort4::FieldNames()
{
    static const QStringList names = {"A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4", "C1", "C2",
                                      "C3", "C4", "D1", "E1", "E2", "E3", "F1", "F2", "F3", "G1",
                                      "G2", "G3", "H1", "H2", "H3", "I1", "I2", "I3"};
    return names;
}

QString *TKort4::Field(const QString &AName)
{
    // The order must match FieldNames exactly, because the position found there picks the pointer
    // here: B1 is at index 4 in both. The array cannot be static like the names, since the
    // addresses belong to this one record.
    QString *const fields[] = {&A1, &A2, &A3, &A4, &B1, &B2, &B3, &B4, &C1, &C2, &C3, &C4, &D1, &E1,
                               &E2, &E3, &F1, &F2, &F3, &G1, &G2, &G3, &H1, &H2, &H3, &I1, &I2, &I3};
    const qsizetype i = FieldNames().indexOf(AName);
    return i < 0 ? nullptr : fields[i];
}

namespace
{
QFrame *whitePanel(QWidget *AParent, const char *AName)
{
    auto *p = new QFrame(AParent);
    p->setObjectName(QString::fromLatin1(AName));
    p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without this the white Window colour of the palette would not be painted.
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    p->setPalette(pal);
    return p;
}
} // namespace

TDialog4_02::TDialog4_02(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("Dialog4_02"));
    setWindowTitle(QStringLiteral("Samlede kortslutningsdata"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    LbHead = new QLabel(Panel1);
    LbHead->setObjectName(QStringLiteral("LbHead"));
    QFont head = LbHead->font();
    head.setBold(true);
    head.setPointSize(10);
    LbHead->setFont(head);
    Panel2 = whitePanel(Panel1, "Panel2");
    Panel2->setMinimumSize(265, 141);
    Panel3 = whitePanel(Panel1, "Panel3");
    Panel3->setMinimumSize(265, 30);

    auto make = [](QWidget *AParent, const QString &AName) {
        auto *l = new QLabel(AParent);
        l->setObjectName("Lb" + AName);
        l->setAutoFillBackground(true);
        return l;
    };
    // Lines A to H: the wide lines A to C with symbol, value and unit at the right; the release
    // lines E to H with setting and unit after a short name; D the description alone.
    auto *lines = new QVBoxLayout(Panel2);
    lines->setContentsMargins(8, 6, 8, 6);
    lines->setSpacing(2);
    // A byte array is walked instead of the bare literal, whose closing zero byte would otherwise
    // count as a ninth line.
    for (const char line : QByteArrayLiteral("ABCDEFGH")) {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        const QString l = QString(QLatin1Char(line));
        QLabel *c1 = make(Panel2, l + "1");
        // A to C give columns 1 to 4, D only column 1, and E to H columns 1 to 3, which matches
        // the fields of TKort4. FormShow silently skips a field that has no label here.
        if (line <= 'C') {
            row->addWidget(c1, 1);
            for (int c = 2; c <= 4; ++c) {
                QLabel *x = make(Panel2, l + QString::number(c));
                x->setMinimumWidth(36);
                row->addWidget(x);
            }
        } else if (line == 'D') {
            row->addWidget(c1, 1);
        } else {
            c1->setMinimumWidth(60);
            row->addWidget(c1);
            QLabel *v = make(Panel2, l + "2");
            v->setMinimumWidth(52);
            row->addWidget(v);
            row->addWidget(make(Panel2, l + "3"));
            row->addStretch(1);
        }
        lines->addLayout(row);
    }
    auto *lineI = new QHBoxLayout(Panel3);
    lineI->setContentsMargins(8, 6, 8, 6);
    lineI->setSpacing(4);
    lineI->addWidget(make(Panel3, "I1"), 1);
    QLabel *i2 = make(Panel3, "I2");
    i2->setMinimumWidth(36);
    lineI->addWidget(i2);
    QLabel *i3 = make(Panel3, "I3");
    i3->setMinimumWidth(36);
    lineI->addWidget(i3);

    auto *inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(8, 6, 8, 8);
    inner->addWidget(LbHead);
    inner->addWidget(Panel2);
    inner->addWidget(Panel3);

    OkBtn = new QPushButton(QStringLiteral("&Ok"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    BackBtn = new QPushButton(QStringLiteral("<< &Tilbage"), this);
    BackBtn->setObjectName(QStringLiteral("BackBtn"));
    BackBtn->hide();
    BackBtn->setEnabled(false);
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(BackBtn, &QPushButton::clicked, this, [this] { BackBtnClick(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(BackBtn);
    buttons->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 6);
    outer->addWidget(Panel1);
    outer->addLayout(buttons);
    // The form follows its size hint and the user cannot resize it; longer texts set in FormShow
    // therefore widen the window itself.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel *TDialog4_02::Label(const QString &AName) const
{
    // Null when no such label exists; FormShow tests for that.
    return findChild<QLabel *>("Lb" + AName);
}

void TDialog4_02::FormShow()
{
    LbHead->clear();
    TKort4 &k = Kort4Data;
    // Settings read from the table keep a decimal comma from here on, in the record as well.
    for (QString *s : {&k.E2, &k.F2, &k.G2, &k.H2})
        ReplaceChar(*s, QLatin1Char('.'), QLatin1Char(','));
    for (const QString &name : TKort4::FieldNames())
        if (QLabel *l = Label(name))
            l->setText(*k.Field(name));
    OkBtn->setText(QStringLiteral("&Ok"));
    BackBtn->setText(QStringLiteral("<< &Tilbage"));
    // Both colours are set on every pass, so a label that was red goes back to its parent's
    // background once its text is no longer -FEJL-. The match is exact; a longer text containing
    // the word does not turn red.
    for (QLabel *l : findChildren<QLabel *>()) {
        QPalette pal = l->palette();
        if (l->text() == QLatin1String("-FEJL-"))
            pal.setColor(QPalette::Window, Qt::red);
        else
            pal.setColor(QPalette::Window, l->parentWidget()->palette().color(QPalette::Window));
        l->setPalette(pal);
    }
    // The texts arrive while the form is shown: fit the form to them now.
    layout()->activate();
}

void TDialog4_02::OkBtnClick()
{
    accept();
}

void TDialog4_02::BackBtnClick()
{
    reject();
}

void TDialog4_02::showEvent(QShowEvent *AEvent)
{
    FormShow();
    QDialog::showEvent(AEvent);
}

int ShowDialog4_02()
{
    // A second show while the dialog is up (an event that lands here again) returns at once.
    if (Dialog4_02)
        return 0;
    // The guard comes after the early return, so a nested call cannot delete the open form. It
    // frees the form and clears the pointer on the way out, also by an exception; if the form's
    // constructor throws, the pointer is still null and delete does nothing.
    struct Reset {
        ~Reset()
        {
            delete Dialog4_02;
            Dialog4_02 = nullptr;
        }
    } reset;
    Dialog4_02 = new TDialog4_02;
    Dialog4_02->setWindowTitle(QStringLiteral("TORVELIN, Samlede kortslutningsdata"));
    // The result is dropped, so OK and a closed window are not told apart.
    wex::gui::execModal(*Dialog4_02);
    return 0;
}
