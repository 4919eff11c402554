/*
 * Runs a file conversion as a four-page wizard on the GUI thread. The constructor builds the
 * widgets, sets their texts and picks the first page; after that the button handlers branch on
 * Page. Next on page 2 checks the files and then blocks in RunConversion, while the engine reports
 * back through the view methods at the end. Clicks and close requests reach the form during a run
 * only through ProcessMessages, so they just set CancelRequested or fCloseRequested, and the run
 * acts on them as it unwinds. Whoever changes the page must set Page and call ShowPage, since
 * neither does the other's work.
 */
#include "menuwizard/RubrixMain.h"

#include "core/Wexutils.h"
#include "menuwizard/RubrixMsgDlg.h"
#include "menuwizard/RubrixTexts.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ScreenCursor.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace rubrix
{

namespace
{

// The format is plain text because Qt otherwise guesses it: a file name or caption that looks like
// markup would be rendered instead of shown as written.
QLabel *makeLabel(QWidget *parent, const char *name, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align);
    return l;
}

// A label that shows a path shortened to its width (".../" for leading folders), again whenever
// its width changes; a long path never widens the window.
class TPathLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // Keeps the full path, since every refit must start from it; shortening the text already shown
    // would lose folders that a wider label has room for.
    void SetPath(const QString &path, bool shorten)
    {
        fPath = path;
        fShorten = shorten;
        Refit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        Refit();
    }

private:
    // Measures with the label's own font and the width inside its margins, so the result fits what
    // is really drawn.
    void Refit()
    {
        setText(fShorten ? ShortenPath(fPath, fontMetrics(), contentsRect().width()) : fPath);
    }
    QString fPath;
    bool fShorten = false;
};

// The form holds its path labels as plain QLabel pointers, so the real type is found at run time.
// A label that is not a TPathLabel shows the whole path and ignores the shorten flag.
void setPath(QLabel *label, const QString &path, bool shorten = true)
{
    if (auto *p = dynamic_cast<TPathLabel *>(label))
        p->SetPath(path, shorten);
    else
        label->setText(path);
}

QLabel *makePathLabel(QWidget *parent, const char *name)
{
    auto *l = new TPathLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    // The Ignored policy keeps the text's length out of the layout. With another policy a long
    // path would widen the window, and setting the text during a resize could change the width
    // again.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setMinimumWidth(40);
    return l;
}

QPushButton *makeButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumWidth(80);
    return b;
}

// Created without a parent: the page stack takes ownership when BuildForm adds the panel. The
// object name matters, because ShowPage finds the panel by it.
QWidget *makePanel(const char *name)
{
    auto *w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The captions fixed in the form: the string table's translation, else the form's own Danish.
QString FixedText(int Id, const QString &Danish)
{
    const QString text = ResStr(Id);
    return text.isEmpty() ? Danish : text;
}

// Shared by SetTexts and ShowResultPage, because a cancelled run overwrites the caption and the
// next complete run must put it back.
QString FinishedText()
{
    return FixedText(50, QStringLiteral("Kanvaro tabel til menufil konvertering er f\u00e6rdig!"));
}

} // namespace

// Reads the parts in pairs of text and patterns and drops an unpaired last part. "Tables
// (*.TAB)|*.TAB" becomes "Tables (*.TAB *.tab)", the form Qt expects, and several filters are
// joined by ";;". Input without a "|" gives an empty filter.
QString DialogFilter(const QString &DelphiFilter)
{
    const QStringList parts = DelphiFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        // The old pattern list in the text is cut off, since the patterns are appended anew below.
        // A text that starts with the parenthesis (index 0) is kept whole, so the filter never
        // loses its name that way.
        const qsizetype paren = text.indexOf(QLatin1Char('('));
        if (paren > 0)
            text = text.left(paren).trimmed();
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p.trimmed();
            // The lower-case form is added only when it differs, so "*.*" is listed once. It is
            // needed on file systems that tell upper from lower case.
            if (p.trimmed().toLower() != p.trimmed())
                patterns << p.trimmed().toLower();
        }
        filters << QStringLiteral("%1 (%2)").arg(text, patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

// The converter gets this form as its view before any widget exists. BuildForm must therefore come
// before FormCreate, which may call the converter and so reach the edit boxes.
TMainForm::TMainForm(const QStringList &Arguments, QWidget *parent) : QDialog(parent), Converter(this)
{
    setObjectName(QStringLiteral("MainForm"));
    BuildForm();
    FormCreate(Arguments);
}

// Takes back the arrow cursors still pushed by NormalCursor. Qt's override stack belongs to the
// application, so leftovers would outlive the form.
TMainForm::~TMainForm()
{
    while (fNormalCursors-- > 0)
        QGuiApplication::restoreOverrideCursor();
}

void TMainForm::BuildForm()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 8, 8);
    fPages = new QStackedWidget(this);
    fPages->setObjectName(QStringLiteral("Pages"));
    fPages->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(fPages, 1);

    // 1 welcome
    Panel1 = makePanel("Panel1");
    {
        auto *v = new QVBoxLayout(Panel1);
        v->setContentsMargins(8, 24, 8, 8);
        Label1 = makeLabel(Panel1, "Label1", Qt::AlignCenter);
        QFont bold = Label1->font();
        bold.setBold(true);
        Label1->setFont(bold);
        Label1->setWordWrap(true);
        Label2 = makeLabel(Panel1, "Label2", Qt::AlignCenter);
        Label2->setWordWrap(true);
        Label3 = makeLabel(Panel1, "Label3", Qt::AlignCenter);
        Label3->setWordWrap(true);
        Nextlab1 = makeLabel(Panel1, "Nextlab1", Qt::AlignRight | Qt::AlignVCenter);
        Nextlab1->setWordWrap(true);
        v->addWidget(Label1);
        v->addSpacing(8);
        v->addWidget(Label2);
        v->addWidget(Label3);
        v->addStretch(1);
        v->addWidget(Nextlab1);
    }
    // 2 files
    Panel2 = makePanel("Panel2");
    {
        auto *v = new QVBoxLayout(Panel2);
        v->setContentsMargins(8, 24, 8, 8);
        FromLab2 = makeLabel(Panel2, "FromLab2");
        TabFileEdit = new QLineEdit(Panel2);
        TabFileEdit->setObjectName(QStringLiteral("TabFileEdit"));
        BrowseFromBtn = makeButton(Panel2, "BrowseFromBtn");
        ToLab2 = makeLabel(Panel2, "ToLab2");
        MenuFileEdit = new QLineEdit(Panel2);
        MenuFileEdit->setObjectName(QStringLiteral("MenuFileEdit"));
        BrowseToBtn = makeButton(Panel2, "BrowseToBtn");
        MenuFileRemarkLab = makeLabel(Panel2, "MenuFileRemarkLab");
        MenuFileRemarkLab->setWordWrap(true);
        NextLab2 = makeLabel(Panel2, "NextLab2", Qt::AlignRight | Qt::AlignVCenter);
        NextLab2->setWordWrap(true);
        FromLab2->setBuddy(TabFileEdit);
        ToLab2->setBuddy(MenuFileEdit);
        auto *from = new QHBoxLayout;
        from->addWidget(TabFileEdit, 1);
        from->addWidget(BrowseFromBtn);
        auto *to = new QHBoxLayout;
        to->addWidget(MenuFileEdit, 1);
        to->addWidget(BrowseToBtn);
        v->addWidget(FromLab2);
        v->addLayout(from);
        v->addSpacing(16);
        v->addWidget(ToLab2);
        v->addLayout(to);
        v->addWidget(MenuFileRemarkLab);
        v->addStretch(1);
        v->addWidget(NextLab2);
    }
    // 3 progress
    Panel3 = makePanel("Panel3");
    {
        auto *v = new QVBoxLayout(Panel3);
        v->setContentsMargins(8, 24, 8, 8);
        CmdLab = makeLabel(Panel3, "CmdLab");
        // A long command text is clipped instead of widening the window.
        CmdLab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        infolab = makePathLabel(Panel3, "infolab");
        Gauge = new QProgressBar(Panel3);
        Gauge->setObjectName(QStringLiteral("Gauge"));
        Gauge->setTextVisible(false);
        Gauge->setMinimumHeight(24);
        QPalette pal = Gauge->palette();
        pal.setColor(QPalette::Highlight, palette().color(QPalette::Highlight));
        Gauge->setPalette(pal);
        v->addStretch(1);
        v->addWidget(CmdLab);
        v->addWidget(infolab);
        v->addSpacing(12);
        v->addWidget(Gauge);
        v->addStretch(2);
    }
    // 4 result
    Panel4 = makePanel("Panel4");
    {
        auto *v = new QVBoxLayout(Panel4);
        v->setContentsMargins(8, 24, 8, 8);
        FinishLab = makeLabel(Panel4, "FinishLab", Qt::AlignCenter);
        QFont bold = FinishLab->font();
        bold.setBold(true);
        FinishLab->setFont(bold);
        FinishLab->setWordWrap(true);
        TabLab = makeLabel(Panel4, "TabLab");
        TabFileLab = makePathLabel(Panel4, "TabFileLab");
        MenuLab = makeLabel(Panel4, "MenuLab");
        menufilelab = makePathLabel(Panel4, "menufilelab");
        DBLab = makeLabel(Panel4, "DBLab");
        DBFileLab = makePathLabel(Panel4, "DBFileLab");
        Label5 = makeLabel(Panel4, "Label5", Qt::AlignRight | Qt::AlignVCenter);
        Label5->setWordWrap(true);
        v->addWidget(FinishLab);
        v->addSpacing(16);
        // Captions and paths are laid out in reading order, each path in a row of its own,
        // indented by 12 pixels. The stretch gives the path label the rest of the row, as its own
        // size hint is ignored.
        for (QLabel *l : {TabLab, TabFileLab, MenuLab, menufilelab, DBLab, DBFileLab}) {
            if (l == TabFileLab || l == menufilelab || l == DBFileLab) {
                auto *row = new QHBoxLayout;
                row->addSpacing(12);
                row->addWidget(l, 1);
                v->addLayout(row);
            } else {
                v->addWidget(l);
            }
        }
        v->addStretch(1);
        v->addWidget(Label5);
    }
    // Adding a panel makes it a descendant of the form; before this step ShowPage could not find
    // it.
    for (QWidget *p : {Panel1, Panel2, Panel3, Panel4})
        fPages->addWidget(p);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BackBtn = makeButton(this, "BackBtn");
    Nextbtn = makeButton(this, "Nextbtn");
    CancelBtn = makeButton(this, "CancelBtn");
    // Enter in one of the file name boxes acts as Next, provided that Next is enabled.
    Nextbtn->setDefault(true);
    buttons->addWidget(BackBtn);
    buttons->addWidget(Nextbtn);
    buttons->addSpacing(4);
    buttons->addWidget(CancelBtn);
    outer->addLayout(buttons);

    // Each call places the second widget right after the first, so the chain has to be built in
    // this order.
    setTabOrder(TabFileEdit, BrowseFromBtn);
    setTabOrder(BrowseFromBtn, MenuFileEdit);
    setTabOrder(MenuFileEdit, BrowseToBtn);
    setTabOrder(BrowseToBtn, BackBtn);
    setTabOrder(BackBtn, Nextbtn);
    setTabOrder(Nextbtn, CancelBtn);

    connect(Nextbtn, &QPushButton::clicked, this, &TMainForm::NextbtnClick);
    connect(BackBtn, &QPushButton::clicked, this, &TMainForm::BackBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TMainForm::CancelBtnClick);
    connect(BrowseFromBtn, &QPushButton::clicked, this, &TMainForm::BrowseFromBtnClick);
    connect(BrowseToBtn, &QPushButton::clicked, this, &TMainForm::BrowseToBtnClick);
    // textChanged also fires when the text is set by code, so names filled in by the engine or a
    // browse dialog update Next just as typing does.
    connect(TabFileEdit, &QLineEdit::textChanged, this, &TMainForm::MenuFileEditChange);
    connect(MenuFileEdit, &QLineEdit::textChanged, this, &TMainForm::MenuFileEditChange);

    resize(QSize(424, 296).expandedTo(minimumSizeHint()));
}

// Sets the captions for the start of the wizard. Those of Next and Cancel are not fixed:
// ShowResultPage replaces them, and NextbtnClick restores texts 13 and 12 when it leaves page 4.
void TMainForm::SetTexts()
{
    setWindowTitle(ResStr(1));
    Label1->setText(ResStr(2));
    Label2->setText(ResStr(3));
    Label3->setText(ResStr(4));
    Nextlab1->setText(ResStr(5));
    FromLab2->setText(ResStr(6));
    ToLab2->setText(ResStr(7));
    NextLab2->setText(ResStr(11));
    CancelBtn->setText(ResStr(12));
    Nextbtn->setText(ResStr(13));
    BackBtn->setText(ResStr(14));
    BrowseFromBtn->setText(ResStr(16));
    BrowseToBtn->setText(ResStr(16));
    TabLab->setText(ResStr(42));
    MenuLab->setText(ResStr(43));
    DBLab->setText(ResStr(44));
    // Fixed in the form, not in the string table.
    FinishLab->setText(FinishedText());
    Label5->setText(FixedText(51, QStringLiteral("Tryk p\u00e5 Start for at starte en ny konvertering")));
    MenuFileRemarkLab->setText(FixedText(
        52, QStringLiteral("Bem\u00e6rk: Menufile kan ikke hedde det samme som den database den skal tilkobles.")));
}

void TMainForm::FormCreate(const QStringList &Arguments)
{
    ShowPage(1);
    SetTexts();
    Page = 1;
    BackBtn->hide();
    if (!Arguments.isEmpty()) {
        // The boxes change while Page is still 1, so their change signals leave Next alone. The
        // MenuFileEditChange call below, made once Page is 2, sets the button's state.
        Converter.SetTabFile(Arguments.first());
        Page = 2;
        ShowPage(2);
    }
    MenuFileEditChange();
    // The welcome page asks for no file names, so Next is available there unconditionally.
    if (Page == 1)
        Nextbtn->setEnabled(true);
    CmdLab->clear();
    setPath(infolab, QString());
    CancelRequested = false;
    Converter.Converting = false;
}

// Changes only what is displayed. A number without a matching panel leaves the current page in
// place.
void TMainForm::ShowPage(int N)
{
    if (QWidget *panel = findChild<QWidget *>(QStringLiteral("Panel%1").arg(N)))
        fPages->setCurrentWidget(panel);
}

bool TMainForm::FilesGiven() const
{
    return !TabFileEdit->text().isEmpty() && !MenuFileEdit->text().isEmpty();
}

// Acts on page 2 alone, because the file names have no say in whether Next is enabled on the other
// pages.
void TMainForm::MenuFileEditChange()
{
    if (Page == 2)
        Nextbtn->setEnabled(FilesGiven());
}

// Page 3 has no case of its own: Next is hidden there, and a stray call does nothing.
void TMainForm::NextbtnClick()
{
    switch (Page) {
    case 1:
        ShowPage(2);
        BackBtn->show();
        Page = 2;
        Nextbtn->setEnabled(FilesGiven());
        break;
    case 2: {
        // Clears the lines of an earlier run. RunConversion later shows only those that apply to
        // the new one.
        for (QLabel *l : {TabLab, MenuLab, DBLab})
            l->hide();
        for (QLabel *l : {TabFileLab, menufilelab, DBFileLab})
            setPath(l, QString());
        Converter.TabTable.Close();
        Converter.TabTable.SetTableName(TabFileEdit->text());
        // The order matters. The table file is checked first, as the data table check takes the
        // key field from it, and CheckMenuTable comes last because it moves an existing menu file
        // to its backup; a failure here leaves that file untouched. The checks report their own
        // errors, so only the focus is set.
        if (!Converter.CheckTabTable() || !Converter.CheckDataTable()) {
            TabFileEdit->setFocus();
            Converter.TabTable.Close();
            return;
        }
        Converter.MenuTable.Close();
        Converter.MenuTable.SetTableName(MenuFileEdit->text());
        if (!Converter.CheckMenuTable()) {
            Converter.TabTable.Close();
            MenuFileEdit->setFocus();
            return;
        }
        Nextbtn->hide();
        BackBtn->hide();
        // Painted at once, since control does not return to the event loop before the conversion
        // has ended.
        repaint();
        // Set before the run starts, so that a Cancel click during it is taken as a request to
        // stop and not as an order to close.
        Page = 3;
        RunConversion();
        break;
    }
    case 4:
        // Starting over keeps both names in their boxes, so Next is normally enabled at once for
        // another run.
        CloseTables();
        Page = 2;
        ShowPage(2);
        Nextbtn->setText(ResStr(13));
        CancelBtn->setText(ResStr(12));
        Nextbtn->setEnabled(FilesGiven());
        break;
    default:
        break;
    }
}

// Ends in one of four ways: the result page after a full run, the same page marked as cancelled,
// the file page after a failure, or still on page 3 after an exception.
void TMainForm::RunConversion()
{
    CancelRequested = false;
    ShowPage(3);
    repaint();
    wex::gui::ScopedCursor cursor(Qt::WaitCursor);
    Converter.Converting = true;
    // Stays set as long as this function is on the stack. closeEvent refuses to close the window
    // meanwhile, which keeps the form and its tables alive under the running loops.
    fRunning = true;
    try {
        // The menu table is complete from here on, so its lines are shown even if the user cancels
        // the linking that follows.
        if (Converter.ConvertTable()) {
            setPath(TabFileLab, Converter.TabFileName());
            setPath(menufilelab, Converter.MenuTable.TableName());
            TabLab->show();
            MenuLab->show();
            const QString dataTable = Converter.DataTableFileName();
            // The data-table line says where the menu was linked, or why it was not.
            if (dataTable.isEmpty()) {
                DBLab->setText(ResStr(24));
                DBLab->show();
                setPath(DBFileLab, Converter.DataTableDefaultName());
            } else if (Converter.LinkDataTable()) {
                DBLab->setText(ResStr(44));
                DBLab->show();
                setPath(DBFileLab, dataTable);
            } else if (CancelRequested) {
                DBLab->setText(ResStr(25));
                DBLab->show();
                setPath(DBFileLab, dataTable);
            }
            // Copied before the reset, since the result page needs the answer and the flag must
            // not leak into the next run.
            const bool cancelled = CancelRequested;
            CancelRequested = false;
            ShowResultPage(cancelled);
        } else if (CancelRequested) {
            CancelRequested = false;
            ShowResultPage(true);
        } else {
            // A failure without a cancel leads back to the file page, where the names can be
            // corrected and tried again.
            Converter.TabTable.Close();
            ShowPage(2);
            Page = 2;
            Nextbtn->show();
            BackBtn->show();
        }
    } catch (const std::exception &e) {
        // What the engine does not handle itself goes to the program's plain error report; the
        // wizard stays where it is, so only closing the window remains.
        cursor.restore();
        wex::gui::showPlainMessage(QString::fromUtf8(e.what()));
    }
    cursor.restore();
    Converter.Converting = false;
    fRunning = false;
    // Carries out a close that closeEvent put off. fRunning has to be false by now, or the event
    // would be refused again.
    if (fCloseRequested)
        close();
}

// Takes the outcome as a parameter because the callers have already cleared CancelRequested. Next
// returns with a new caption, and the focus goes to Cancel, so the keyboard does not start another
// conversion by accident.
void TMainForm::ShowResultPage(bool Cancelled)
{
    FinishLab->setText(Cancelled ? ResStr(23) : FinishedText());
    Nextbtn->setText(ResStr(41));
    CancelBtn->setText(ResStr(15));
    ShowPage(4);
    Page = 4;
    Nextbtn->setEnabled(true);
    Nextbtn->show();
    CancelBtn->setFocus();
    repaint();
}

// Each table has its own try block, so one that fails to close does not keep the others open.
// Nothing is thrown on, which closeEvent relies on: an exception must not pass through Qt's event
// handling.
void TMainForm::CloseTables()
{
    for (bde::TTable *t : {&Converter.TabTable, &Converter.MenuTable, &Converter.Table}) {
        try {
            t->Close();
        } catch (...) {
        }
    }
}

void TMainForm::BackBtnClick()
{
    if (Page != 2)
        return;
    Page = 1;
    ShowPage(1);
    BackBtn->hide();
    Nextbtn->setEnabled(true);
}

// During a run this is called from inside the engine's own loop, by way of ProcessMessages. It may
// therefore only raise the flag and return; closing here would pull the tables from under that
// loop.
void TMainForm::CancelBtnClick()
{
    if (Page == 3 && fRunning) {
        if (Converter.Converting)
            CancelRequested = true;
        return;
    }
    // On page 3 with nothing running (an error stopped the run) the button ends the program too.
    fTerminated = true;
    close();
}

void TMainForm::reject()
{
    // Esc is the Cancel button.
    CancelBtnClick();
}

// Does not call QDialog's version, which would call reject and so lead back through CancelBtnClick
// to another close.
void TMainForm::closeEvent(QCloseEvent *event)
{
    if (fRunning) {
        // The running loop is asked to stop; the window closes when it has.
        if (Converter.Converting)
            CancelRequested = true;
        fCloseRequested = true;
        event->ignore();
        return;
    }
    CloseTables();
    fTerminated = true;
    event->accept();
}

// The dialog opens in the folder taken from the menu file box. A file with the wrong extension is
// reported and the question repeated; leaving the dialog changes nothing.
void TMainForm::BrowseFromBtnClick()
{
    int filterIndex = 1;
    const QString startDir = GetFileNamePart(4, MenuFileEdit->text());
    for (;;) {
        const QString name = wex::gui::askOpenFileName(this, ResStr(29), startDir, DialogFilter(ResStr(28)), filterIndex);
        if (name.isEmpty())
            return;
        // Compared in upper case, so "menu.tab" is accepted as well as "MENU.TAB".
        if (GetFileNamePart(1, name).toUpper() != QLatin1String(".TAB")) {
            rubrix::InfoMessage(ResStr(26), ResStr(17), mtError);
            continue;
        }
        // Passed to the engine and not just written into the box, because the default menu file
        // name is derived there too.
        Converter.SetTabFile(name);
        Nextbtn->setEnabled(FilesGiven());
        return;
    }
}

void TMainForm::BrowseToBtnClick()
{
    int filterIndex = 1;
    const QString startDir = GetFileNamePart(4, TabFileEdit->text());
    for (;;) {
        QString name = wex::gui::askSaveFileName(this, ResStr(31), startDir, DialogFilter(ResStr(30)), filterIndex);
        if (name.isEmpty())
            return;
        // A bare name gets the extension, so "menu" becomes "menu.DBF", while "menu.txt" keeps its
        // own and is refused below.
        if (QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".DBF");
        if (GetFileNamePart(1, name).toUpper() != QLatin1String(".DBF")) {
            rubrix::InfoMessage(ResStr(26), ResStr(32), mtError);
            continue;
        }
        // The box remains the source that counts: Next on page 2 names the menu table again from
        // it, so later typing is not lost.
        MenuFileEdit->setText(name);
        Converter.MenuTable.Close();
        Converter.MenuTable.SetTableName(name);
        Nextbtn->setEnabled(FilesGiven());
        return;
    }
}

// ------------------------------------------------------------------------------ the view

void TMainForm::ShowCommand(const QString &Text)
{
    CmdLab->setText(Text);
}

void TMainForm::ShowInfo(const QString &FileName, bool Shorten)
{
    setPath(infolab, FileName, Shorten);
}

void TMainForm::ShowGauge(const TGauge &G)
{
    // The range must come first, because QProgressBar ignores a value outside its current one:
    // with 0 to 100 still set, position 500 of 1000 would be dropped. A range of 0 to 0 makes Qt
    // show a busy indicator.
    Gauge->setRange(G.Min, G.Max);
    Gauge->setValue(G.Position);
}

// Button and close handlers can run inside this call, nested in the conversion. Code added to them
// must allow for a run in progress.
void TMainForm::ProcessMessages()
{
    wex::gui::processMessages();
}

void TMainForm::ShowTabFile(const QString &FileName)
{
    TabFileEdit->setText(FileName);
}

void TMainForm::ShowMenuFile(const QString &FileName)
{
    MenuFileEdit->setText(FileName);
    // While the constructor runs the form is not yet visible, so a name given at start-up does not
    // move the focus.
    if (MenuFileEdit->isEnabled() && MenuFileEdit->isVisible())
        MenuFileEdit->setFocus();
}

// Override cursors form a stack: the arrow is laid over the wait cursor, and removing it brings
// the wait cursor back. The count makes an unmatched "off" harmless; without it, the wait cursor
// of RunConversion would be popped.
void TMainForm::NormalCursor(bool On)
{
    if (On) {
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        ++fNormalCursors;
    } else if (fNormalCursors > 0) {
        QGuiApplication::restoreOverrideCursor();
        --fNormalCursors;
    }
}

} // namespace rubrix
