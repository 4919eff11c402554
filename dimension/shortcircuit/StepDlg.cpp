/*
 * Builds modal forms out of a text column and a button column, and a device picker on top of them.
 * The helpers append widgets in call order, so a dialog is put together from top to bottom and
 * closed with Finish once its buttons are in. In the picker a selection reaches the caller's
 * handler through OnSelect, SetType stores the code and can unlock Ok, and Run turns the way the
 * form was closed into AcceptExtSym or RejectExtSym. The Filling flag keeps changes made by Fill
 * out of that path.
 */
#include "dimension/shortcircuit/StepDlg.h"

#include "dimension/shortcircuit/ExtChoice.h"
#include "platform/gui/ModalRunner.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

TStepDialog::TStepDialog(const QString &AName, const QString &ACaption) : QDialog(nullptr)
{
    setObjectName(AName);
    setWindowTitle(ACaption);
    auto *top = new QHBoxLayout(this);
    Body = new QVBoxLayout;
    Buttons = new QVBoxLayout;
    top->addLayout(Body, 1);
    top->addLayout(Buttons);
}

// An empty ALines adds nothing and gives null, so test the result before using it as a buddy.
QLabel *TStepDialog::AddLines(const QStringList &ALines)
{
    QLabel *last = nullptr;
    for (const QString &line : ALines) {
        last = new QLabel(line, this);
        Body->addWidget(last);
    }
    return last;
}

QLabel *TStepDialog::AddRefLabel(QBoxLayout *ALayout)
{
    RefLb = new QLabel(QStringLiteral("%RefNr%"), this);
    RefLb->setObjectName(QStringLiteral("RefLb"));
    RefLb->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    RefLb->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ALayout->addWidget(RefLb);
    return RefLb;
}

QLabel *TStepDialog::AddRefLine(const QString &AText)
{
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(AText, this));
    AddRefLabel(line);
    line->addStretch();
    Body->addLayout(line);
    return RefLb;
}

QButtonGroup *TStepDialog::AddRadioGroup(const QString &AName, const QString &ATitle,
                                         const QStringList &AItems, QBoxLayout *ALayout)
{
    auto *box = new QGroupBox(ATitle, this);
    box->setObjectName(AName);
    auto *column = new QVBoxLayout(box);
    auto *group = new QButtonGroup(box);
    for (int i = 0; i < AItems.size(); ++i) {
        auto *radio = new QRadioButton(AItems.at(i), box);
        // Ids count from 0 but object names from 1: with AName "Group" the first button has id 0
        // and the name "GroupItem1".
        radio->setObjectName(QStringLiteral("%1Item%2").arg(AName).arg(i + 1));
        group->addButton(radio, i);
        column->addWidget(radio);
    }
    if (!AItems.isEmpty())
        group->button(0)->setChecked(true);
    (ALayout ? ALayout : Body)->addWidget(box);
    return group;
}

QPushButton *TStepDialog::AddButton(const QString &AName, const QString &AText)
{
    auto *b = new QPushButton(AText, this);
    b->setObjectName(AName);
    // The stretch added by Finish counts as an item too, so a first button added after Finish
    // would not become the default.
    if (Buttons->count() == 0)
        b->setDefault(true);
    Buttons->addWidget(b);
    return b;
}

void TStepDialog::Finish()
{
    Buttons->addStretch();
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
}

// The first call uses up the placeholder; a later one finds nothing to replace and leaves the
// first name standing.
void TStepDialog::SetRefNr(const QString &ARefNr)
{
    if (RefLb)
        RefLb->setText(RefLb->text().replace(QStringLiteral("%RefNr%"), ARefNr));
}

void TStepDialog::showEvent(QShowEvent *AEvent)
{
    if (OnShow)
        OnShow();
    QDialog::showEvent(AEvent);
}

int RadioNumber(const QButtonGroup *AGroup)
{
    // checkedId is -1 when no button is on, which gives 1; id 2 gives 3.
    const int id = AGroup->checkedId();
    return id < 0 ? 1 : id + 1;
}

void ShowStepDialog(TStepDialog &ADialog)
{
    wex::gui::execModal(ADialog);
}

TChoiceDialog::TChoiceDialog(const QString &AName, const QString &ACaption, const QStringList &ALeftLines,
                             const QStringList &ARightLines, const QString &ACapacityText, bool ALeftList)
    : TStepDialog(AName, ACaption)
{
    auto *columns = new QHBoxLayout;
    LeftColumn = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    for (const QString &line : ALeftLines)
        LeftColumn->addWidget(new QLabel(line, this));
    if (ALeftList) {
        LeftList = new QListWidget(this);
        LeftList->setObjectName(QStringLiteral("ListBox1"));
        LeftColumn->addWidget(LeftList, 1);
    }
    QLabel *last = nullptr;
    for (const QString &line : ARightLines) {
        last = new QLabel(line, this);
        right->addWidget(last);
    }
    RightList = new QListWidget(this);
    RightList->setObjectName(QStringLiteral("ListBox2"));
    right->addWidget(RightList, 1);
    columns->addLayout(LeftColumn, 1);
    columns->addLayout(right, 1);
    Body->addLayout(columns, 1);
    auto *capacity = new QHBoxLayout;
    capacity->addWidget(new QLabel(ACapacityText, this));
    LbBrydeEv = new QLabel(QStringLiteral("###.# kA"), this);
    LbBrydeEv->setObjectName(QStringLiteral("LbBrydeEv"));
    QFont f = LbBrydeEv->font();
    f.setBold(true);
    LbBrydeEv->setFont(f);
    capacity->addWidget(LbBrydeEv);
    capacity->addStretch();
    Body->addLayout(capacity);
    LbType = new QLabel(this);
    LbType->setObjectName(QStringLiteral("LbType"));
    LbType->hide();
    OkBtn = AddButton(QStringLiteral("OkBtn"), QStringLiteral("&Ok"));
    BackBtn = AddButton(QStringLiteral("BackBtn"), QStringLiteral("&Tilbage"));
    Finish();
    // Ok must be set before accept ends the modal loop, because Run reads it as soon as the form
    // returns.
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        Ok = true;
        accept();
    });
    connect(BackBtn, &QPushButton::clicked, this, &QDialog::reject);
    OkBtn->setEnabled(false);
    resize(560, 360);
}

void TChoiceDialog::Fill(QListWidget *AList, const QStringList &AItems)
{
    // Emptying the list and setting the row emit currentRowChanged at once, so the flag has to
    // cover all of these calls. The OnSelect handler therefore does not run for the preselected
    // entry; a caller that needs its effect must bring it about itself.
    Filling = true;
    AList->clear();
    AList->addItems(AItems);
    if (!AItems.isEmpty())
        AList->setCurrentRow(0);
    Filling = false;
}

void TChoiceDialog::SetType(const QString &ACode)
{
    LbType->setText(ACode);
    // An empty right list has current row -1, which keeps Ok off whatever ACode is.
    OkBtn->setEnabled(RightList->currentRow() >= 0);
}

void TChoiceDialog::OnSelect(QListWidget *AList, std::function<void()> AClick)
{
    // The handler is copied into the connection, and each call adds one more; earlier handlers
    // stay connected.
    connect(AList, &QListWidget::currentRowChanged, this, [this, AClick] {
        if (!Filling)
            AClick();
    });
}

QString TChoiceDialog::LeftText() const
{
    return LeftList && LeftList->currentItem() ? LeftList->currentItem()->text() : QString();
}

QString TChoiceDialog::RightText() const
{
    return RightList->currentItem() ? RightList->currentItem()->text() : QString();
}

// Blocks until the form is closed. Escape, the close box and Tilbage leave Ok untouched, so from
// its initial false they end in RejectExtSym.
bool TChoiceDialog::Run()
{
    ShowStepDialog(*this);
    if (Ok)
        AcceptExtSym();
    else
        RejectExtSym();
    return Ok;
}
