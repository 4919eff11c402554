#include "dimension/shortcircuit/DivDatDlg.h"

#include "dimension/shortcircuit/Kort6Unt.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>

// ShowDivDataDialog only ever sets this flag and does not clear it at the start, so a caller has
// to reset it before it can tell a new OK from an earlier one.
bool DivDataAccepted = false;
bool DivDataBack = false;
TDivDataDialog *DivDataDialog = nullptr;

TDivDataDialog::TDivDataDialog()
    : TStepDialog(QStringLiteral("DivDataDialog"), QStringLiteral("Diverse data for tavle"))
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *column = new QVBoxLayout(Panel1);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    // Adds one input with its label above it. The inputs are stacked in the order of the calls, so
    // that order is the layout.
    auto field = [&](QWidget *AInput, const char *AName, const QString &ALabel) {
        AInput->setObjectName(QString::fromLatin1(AName));
        AInput->setMinimumWidth(401);
        auto *label = new QLabel(ALabel, Panel1);
        // The buddy makes the letter after & in the label a shortcut that moves the focus to the
        // input.
        label->setBuddy(AInput);
        // The extra gap separates a label from the input before it, so the first field gets none.
        if (column->count() > 0)
            column->addSpacing(6);
        column->addWidget(label);
        column->addWidget(AInput);
    };
    auto combo = [&](bool AEditable, const QStringList &AItems) {
        auto *cb = new QComboBox(Panel1);
        cb->setEditable(AEditable);
        cb->addItems(AItems);
        return cb;
    };
    // The norm can only be picked from the list, unlike the other two combo boxes, which also take
    // free text. ShowDivDataDialog therefore has to find the item that matches the stored line.
    NormCb = combo(false, {QStringLiteral("EN 60439-3"), QStringLiteral("EN 60439-1"),
                           QStringLiteral("EN 60439-1 og EN 60439-3")});
    field(NormCb, "NormCb", QStringLiteral("&Norm"));
    KapEd = new QLineEdit(Panel1);
    field(KapEd, "KapEd", QStringLiteral("&Kapslingsklasse"));
    SysCb = combo(true, {QStringLiteral("TT eller TN-S"), QStringLiteral("TT"), QStringLiteral("TN-S")});
    field(SysCb, "SysCb", QStringLiteral("&Systemjording"));
    BeTavleEd = new QLineEdit(Panel1);
    field(BeTavleEd, "BeTavleEd", QStringLiteral("Beskyttelse mod indirekte berøring, ta&vle"));
    BeAfgCb = combo(true, {QStringLiteral("Aut. afbrydelse af forsyning i TT eller TN-S system"),
                           QStringLiteral("Aut. afbrydelse af forsyning i TT system"),
                           QStringLiteral("Aut. afbrydelse af forsyning i TN-S system")});
    field(BeAfgCb, "BeAfgCb", QStringLiteral("Beskyttelse mod indirekte berøring, afgående k&redse"));
    Body->addWidget(Panel1);

    CloseBtn = AddButton(QStringLiteral("CloseBtn"), QStringLiteral("&OK"));
    CancelBtn = AddButton(QStringLiteral("CancelBtn"), QStringLiteral("&Annuller"));
    BackBtn = AddButton(QStringLiteral("BackBtn"), QStringLiteral("&Tilbage"));
    for (QPushButton *b : {CloseBtn, CancelBtn, BackBtn})
        b->setMinimumWidth(75);
    Finish();
    OnShow = [this] { FormShow(); };
    // IsOk is set before the dialog ends because ShowDivDataDialog decides by it, and not by the
    // dialog's result, whether to store the fields.
    connect(CloseBtn, &QPushButton::clicked, this, [this] {
        IsOk = true;
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(BackBtn, &QPushButton::clicked, this, [this] {
        DivDataBack = true;
        reject();
    });
}

void TDivDataDialog::FormShow()
{
    // Clears the flag of an earlier showing, so that Annuller is not taken for Tilbage.
    DivDataBack = false;
}

void ShowDivDataDialog()
{
    // A second show while the dialog is up (an event that lands here again) returns at once.
    if (DivDataDialog)
        return;
    // Frees the dialog on every way out of the function, an exception included, and nulls the
    // global, without which the check above would block all later shows.
    struct Reset {
        ~Reset()
        {
            delete DivDataDialog;
            DivDataDialog = nullptr;
        }
    } reset;
    DivDataDialog = new TDivDataDialog;
    TDivDataDialog &d = *DivDataDialog;
    d.setWindowTitle(QStringLiteral("TORVELIN, Diverse oplysninger om tavle"));
    d.IsOk = false;
    TDivDataLines &lines = DivDataLines;
    // The comparison ignores case, so "en 60439-1" selects index 1. A line that matches no item
    // selects index 0, and OK then stores that item's text in its place.
    int norm = 0;
    for (int i = 0; i < d.NormCb->count(); ++i)
        if (d.NormCb->itemText(i).compare(lines.First(1), Qt::CaseInsensitive) == 0) {
            norm = i;
            break;
        }
    d.NormCb->setCurrentIndex(norm);
    d.KapEd->setText(lines.First(10));
    // Sets the text itself and not an index, so a stored value that is not among the items still
    // appears.
    d.SysCb->setEditText(lines.First(16));
    d.BeTavleEd->setText(lines.First(17));
    d.BeAfgCb->setEditText(lines.First(18));
    ShowStepDialog(d);
    // The fields are read while the dialog object still exists; reset deletes it at the end of the
    // function.
    if (d.IsOk) {
        lines.SetFirst(1, d.NormCb->currentText());
        lines.SetFirst(10, d.KapEd->text());
        lines.SetFirst(16, d.SysCb->currentText());
        lines.SetFirst(17, d.BeTavleEd->text());
        lines.SetFirst(18, d.BeAfgCb->currentText());
        DivDataAccepted = true;
    }
}
