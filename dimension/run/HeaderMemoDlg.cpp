/*
 * Builds a modal window with a bold heading above a read-only memo, and fills it anew on each
 * call. The constructor lays out the widgets without title, heading or button text. The free
 * function then sets those, chooses between a file and a given text as the content, and runs the
 * dialog until the user closes it.
 */
#include "dimension/run/HeaderMemoDlg.h"

#include "platform/gui/ModalRunner.h"
#include "platform/rtl/CodePage.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

THeaderMemoDialog::THeaderMemoDialog(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("HeaderMemoDialog"));
    resize(397, 307);
    setStyleSheet(QStringLiteral("THeaderMemoDialog { background: white; }"));
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 = new QLabel(GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont f = Label1->font();
    f.setBold(true);
    Label1->setFont(f);
    auto *gl = new QVBoxLayout(GroupBox1);
    gl->addWidget(Label1);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CloseBtn = new QPushButton(this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setDefault(true);
    // The button ends the dialog through reject, as Escape does; ShowHeaderMemoDialog does not
    // look at the result.
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    WaitLabel = new QLabel(QStringLiteral("Vent venligst..."), this);
    WaitLabel->setObjectName(QStringLiteral("WaitLabel"));
    LogoLabel1 = new QLabel(QStringLiteral("TORVELIN"), this);
    LogoLabel1->setObjectName(QStringLiteral("LogoLabel1"));
    LogoLabel2 = new QLabel(QStringLiteral("TORVELIN"), this);
    LogoLabel2->setObjectName(QStringLiteral("LogoLabel2"));
    // These labels are children of the dialog but stand in no layout, so without hide they would
    // appear on top of the other widgets when the dialog opens.
    for (QLabel *l : {WaitLabel, LogoLabel1, LogoLabel2})
        l->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto *v = new QVBoxLayout(this);
    v->addWidget(GroupBox1);
    v->addWidget(Memo1, 1);
    v->addLayout(buttons);
}

void ShowHeaderMemoDialog(const QString &ACaption, const QString &AGroupCaption, const QString &AHeading,
                          const QString &AFileName, const QString &AText, const QString &ACloseCaption)
{
    THeaderMemoDialog dlg;
    dlg.setWindowTitle(ACaption);
    dlg.GroupBox1->setTitle(AGroupCaption);
    dlg.GroupBox1->setFixedHeight(56);
    dlg.Label1->setText(AHeading);
    dlg.CloseBtn->setText(ACloseCaption);
    dlg.Memo1->clear();
    // A file name takes precedence over AText. A file that cannot be opened puts the message in
    // the memo itself, so the caller gets no sign of it.
    if (!AFileName.isEmpty()) {
        QFile f(AFileName);
        if (f.open(QIODevice::ReadOnly))
            dlg.Memo1->setPlainText(rtl::AnsiToString(f.readAll()));
        else
            dlg.Memo1->setPlainText(QStringLiteral("Error, can´t open file : \n\n    ") + AFileName);
    } else {
        // The text passes through the system code page, as the memo of the report always did.
        QString text = rtl::AnsiToString(rtl::StringToAnsi(AText));
        // RunDimensioning joins its lines with CR LF; each pair becomes a single LF before it
        // reaches the memo.
        dlg.Memo1->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    // Only the height changes, from 307 to 345; the memo has the stretch factor and takes up the
    // extra space.
    dlg.resize(dlg.width(), 345);
    wex::gui::execModal(dlg);
}
