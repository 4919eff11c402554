/*
 * Shows the program's logo, its version details and the name of the operating system in a modal
 * box. The constructor builds the widgets, then loads the picture and the version details and
 * sizes the box to fit. Clicks on child widgets arrive through the event filter and clicks on the
 * bare dialog through the mouse handler; both end in FormMouseDown, which closes the box or, with
 * Alt held, shows the diagnostic text.
 */
#include "editor/About.h"

#include "core/OSVersionStr.h"
#include "core/Wexutils.h"
#include "core/ui/Language.h"
#include "core/ui/WeXPanel.h"
#include "core/ui/kvrdbForms.h"
#include "editor/Dbmain.h"
#include "editor/Verinfo.h"
#include "platform/gui/KeyState.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UserStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace
{
TFormGeometry aboutGeometry;
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    Panel1 = new TWeXPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->SetDrawingStyle(dsGradient);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel1);
    auto *v = new QVBoxLayout(Panel1);
    v->setContentsMargins(12, 0, 12, 12);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    v->addWidget(Image1);
    v->addStretch(1);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    // The labels are passed by reference because the lambda creates the widgets and stores them in
    // the class's fields. A value starts as "Unknown" and keeps that word if the reading below
    // throws before its turn.
    auto row = [&](int r, QLabel *&caption, QLabel *&value, const char *cName, const char *vName) {
        caption = new QLabel(Panel1);
        caption->setObjectName(QLatin1String(cName));
        value = new QLabel(QStringLiteral("Unknown"), Panel1);
        value->setObjectName(QLatin1String(vName));
        value->setTextInteractionFlags(Qt::NoTextInteraction);
        value->setAttribute(Qt::WA_TranslucentBackground);
        grid->addWidget(caption, r, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(value, r, 1, Qt::AlignLeft | Qt::AlignTop);
    };
    row(0, Label1, FileVersionLab, "Label1", "FileVersionLab");
    row(1, Label2, FileDescriptionLab, "Label2", "FileDescriptionLab");
    row(2, Label3, FileCopyRightsLab, "Label3", "FileCopyRightsLab");
    row(3, Label4, OSVerLab, "Label4", "OSVerLab");
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    // Runs after the labels exist, since findChildren sees only widgets already created.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    // FormCreate
    RestoreFormGeometry(this, aboutGeometry, DialogIniFile);
    Label1->setText(LangText(145));
    Label2->setText(LangText(146));
    Label3->setText(LangText(147));
    const QString logo = rtl::ProgramFileToRead(ProgramDir, QStringLiteral("KVRDB.SPL"));
    // Stays null, with width and height 0, if no picture can be loaded; the box then becomes 320
    // wide.
    QPixmap picture;
    if (QFileInfo(logo).isFile() && (picture.load(logo, "BMP") || picture.load(logo)))
        Image1->setPixmap(picture);
    try {
        // Pictures up to 320 wide give 320 and wider ones set the width themselves: 200 gives 320,
        // 400 gives 400.
        const int width = picture.width() < 321 ? 320 : picture.width();
        resize(width, picture.height() + 80 + grid->sizeHint().height());
        fVersionInfo = std::make_unique<TVersionInfo>(QCoreApplication::applicationFilePath());
        setWindowTitle(rtl::Format(LangText(144), fVersionInfo->FileDescription()));
        FileVersionLab->setText(fVersionInfo->FileVersion());
        FileDescriptionLab->setText(fVersionInfo->FileDescription());
        FileCopyRightsLab->setText(fVersionInfo->FileCopyRigths());
        QString os;
        GetOSVersionString(os);
        OSVerLab->setText(os);
    } catch (...) {
        // the labels keep what they show
    }
    setMinimumWidth(320);
}

TAboutBox::~TAboutBox()
{
    fVersionInfo.reset();
    SaveFormGeometry(this, aboutGeometry, DialogIniFile);
}

void TAboutBox::Execute()
{
    wex::gui::execModal(*this);
}

QString TAboutBox::DiagnosticText() const
{
    // One call to arg fills all three markers in a single pass, so a percent sign in a folder name
    // is not taken for a marker.
    return QStringLiteral("Qt version = %1\rSystemdirectory = %2\rHomeDirectory = %3")
        .arg(QString::fromLatin1(qVersion()), ProgramDir, DataDir);
}

void TAboutBox::FormMouseDown()
{
    if (wex::gui::IsAltDown())
        wex::gui::showPlainMessage(DiagnosticText());
    else
        reject();
}

void TAboutBox::keyPressEvent(QKeyEvent *event)
{
    // Modifier keys alone produce no text, so Alt can be held down for the click without closing
    // the box.
    if (!event->text().isEmpty() || event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::mousePressEvent(QMouseEvent *)
{
    FormMouseDown();
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched != this) {
        FormMouseDown();
        // Stops the event here; an ignored click would pass on to the parent widget and be handled
        // a second time.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
