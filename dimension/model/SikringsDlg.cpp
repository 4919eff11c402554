/*
 * Lets the user pick one fuse rating from a list in a modal dialog. SelectFuseRating puts the
 * device name and ratings into the widgets, runs the dialog and copies SikValue out; SikValue is
 * filled only by the OK handler, which refuses to close while nothing is chosen.
 */
#include "dimension/model/SikringsDlg.h"

#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace
{
// The %s is replaced as plain text in SelectFuseRating, so the marker must stay in the sentence
// for the device name to appear.
const QString Label1Design =
    QStringLiteral("Der er på tegningen fundet et koblingsudstyr %s, hvori skal benyttes smeltesikring(er).");
}

TSikringsDialog::TSikringsDialog(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("SikringsDialog"));
    setWindowTitle(QStringLiteral("SikringsDialog"));
    Label1 = new QLabel(Label1Design, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("Vælg mærkestrøm for sikringen eller sikringerne."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setMaxVisibleItems(20);
    ComboBox1->setMinimumWidth(121);
    Label2->setBuddy(ComboBox1);
    OkBtn = new QPushButton(QStringLiteral("Ok"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(ComboBox1, 1, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(OkBtn, 2, 2, Qt::AlignRight);
    connect(OkBtn, &QPushButton::clicked, this, &TSikringsDialog::OkBtnClick);
}

// An empty rating list leaves the current text empty, so OK then only shows the message and
// closing the window is the way out.
void TSikringsDialog::OkBtnClick()
{
    SikValue = ComboBox1->currentText();
    if (!SikValue.isEmpty())
        accept();
    else
        wex::gui::showPlainMessage(QStringLiteral("Ingen sikring valgt!"));
}

void SelectFuseRating(const QString &ADeviceName, const QStringList &ARatings, QString &ARating)
{
    ARating.clear();
    TSikringsDialog d;
    d.SikValue.clear();
    QString text = Label1Design;
    d.Label1->setText(text.replace(QStringLiteral("%s"), ADeviceName));
    d.ComboBox1->addItems(ARatings);
    // The first rating is preselected; -1 means no selection when there are no ratings.
    d.ComboBox1->setCurrentIndex(ARatings.isEmpty() ? -1 : 0);
    wex::gui::execModal(d);
    ARating = d.SikValue;
}
