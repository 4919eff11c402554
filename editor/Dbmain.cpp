// The main window's shell: creation, menus, tool bars, status bar, the enabling of the
// table-dependent commands, the split bar, the painted background, Help and the close sequence;
// and the program's settings and modes.
#include "editor/Dbmain.h"
#include "editor/DbmainHooks.h"

#include "core/UniCodeUtils.h"
#include "core/Wexutils.h"
#include "core/db/Dbutils.h"
#include "core/db/filterdb.h"
#include "core/db/wexQuery.h"
#include "core/ui/CBarPos.h"
#include "core/ui/CoolBar.h"
#include "core/ui/DBGuiModule.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/WeXToolBar.h"
#include "core/ui/kvrdbForms.h"
#include "editor/About.h"
#include "impexp/ExpWizard.h"
#include "impexp/ImportEntry.h"
#include "impexp/ImportForm.h"
#include "impexp/Impwizard.h"
#include "platform/gui/KeyState.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ScreenMetrics.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UserStore.h"
#include "views/DBRecordEdit.h"
#include "views/DBSearchReplace.h"
#include "views/LinkCells.h"
#include "views/SQLdialog.h"
#include "views/wexDBGrid.h"
#include "views/wexGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

// ProgramDir and DataDir must be set before a TMainForm is made: its constructor looks for the
// logo in the first and for the settings files in the second, or in the program folder when
// DataDir is empty.
QString ProgramDir;
QString DataDir;
QString HomePageURL;
QString ManualFileName;
TMainForm *MainForm = nullptr;

// The folders lambda captures nothing and reads ProgramDir and DataDir at each call of an entry.
// The table can therefore be built before the two are known, and a later change of them still
// reaches the import and export.
TImpExpEntries DefaultImpExpEntries()
{
    // the import and export find their filter files and keep their set-ups in the folders
    // decided at start-up, as the rest of the window does
    auto folders = [] { SetImportFolders(ProgramDir, DataDir); };
    TImpExpEntries e;
    e.RunMergeImport = [folders](const QString &Target, const QString &Source, const QString &KeyField) {
        folders();
        ::RunMergeImport(Target, Source, KeyField);
    };
    e.AutoImportZipDir = [folders](const QString &Database, const QString &Folder) {
        folders();
        ::AutoImportZipDir(Database, Folder);
    };
    e.ImportFromFile = [folders](TwexTable *Table, const QString &FileName, const QString &IniFileName) {
        folders();
        return ::ImportFromFile(Table, FileName, IniFileName);
    };
    e.ImportFromDatabase = [folders](TwexTable *Table, const QString &AliasName) {
        folders();
        return ::ImportFromDatabase(Table, AliasName);
    };
    e.RunExportWizard = [folders](db::TDataSet *DataSet, const QString &FileName, const QString &SetupFile) {
        folders();
        return ::RunExportWizard(DataSet, FileName, SetupFile);
    };
    return e;
}

// Built at the first call and handed out by reference, so a caller can replace an entry or empty
// it. EnableTableUI tests three of the entries and hides the menu command of one that is empty.
TImpExpEntries &ImpExpEntries()
{
    static TImpExpEntries entries = DefaultImpExpEntries();
    return entries;
}

// ---------------------------------------------------------------- documents and links

namespace
{

// A static inside a function is made at its first use, so it does not depend on the order in which
// globals are initialised.
TDocumentOpener &documentOpener()
{
    static TDocumentOpener opener = DefaultDocumentOpener();
    return opener;
}

const QString kDefaultHomePage = QStringLiteral("https://www.kanvaro.dk");

} // namespace

// The result follows the convention HelpManualClick tests: up to 32 is a failure, above it a
// success. A missing file gives 2, a target the desktop refuses gives 31, and 42 stands for
// success.
TDocumentOpener DefaultDocumentOpener()
{
    return [](const QString &Target, bool IsUrl) {
        const QUrl url = IsUrl ? QUrl(Target) : QUrl::fromLocalFile(Target);
        if (!IsUrl && !QFileInfo::exists(Target))
            return 2;
        return QDesktopServices::openUrl(url) ? 42 : 31;
    };
}

void SetDocumentOpener(const TDocumentOpener &Opener)
{
    // An empty function puts the default back. The stored opener is thus never empty, and the Help
    // commands can call it without a test; calling an empty std::function would throw.
    documentOpener() = Opener ? Opener : DefaultDocumentOpener();
}

bool IsOpenableManual(const QString &FileName)
{
    if (FileName.isEmpty() || FileName.contains(QLatin1String("://")))
        return false;
    const QFileInfo fi(FileName);
    // A folder or other non-file is refused, but a name that does not exist passes.
    // HelpManualClick then gets the opener's 2 for it and can show a reason, where a refusal here
    // would give the general message.
    if (fi.exists() && !fi.isFile())
        return false;
    return !IsExecutableTarget(FileName);
}

bool IsOpenableWebAddress(const QString &Address)
{
    const QUrl url(Address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// ---------------------------------------------------------------- the command line

bool IsWexSwitch(const QString &Argument)
{
    // A lone "/" or "-" is no switch. The length test also guards the look at the second character
    // further down.
    if (Argument.size() < 2 || (Argument[0] != QLatin1Char('/') && Argument[0] != QLatin1Char('-')))
        return false;
    // Both the whole argument and the part that ExtractDBPart takes from it have to look like a
    // switch; if either does not, the argument is kept as a positional one.
    if (!rtl::IsCommandSwitch(Argument) || !rtl::IsCommandSwitch(ExtractDBPart(Argument)))
        return false; // names an existing file or folder
    // "/N" is followed by its folder, which may hold further separators
    if (Argument[1].toUpper() == QLatin1Char('N'))
        return true;
    // a further '/' makes it a path ("/home/u/parts.dbf"), not a switch
    return !Argument.mid(1).contains(QLatin1Char('/'));
}

// Sorts the arguments into flags and at most three positional values. Index 0, the program, is
// skipped, and a fourth positional value is dropped without a message. The order of flags and
// values does not matter, since each argument is judged alone.
TWexCommandLine ParseWexCommandLine(const QStringList &Arguments)
{
    TWexCommandLine c;
    for (int i = 1; i < Arguments.size(); ++i) {
        const QString &a = Arguments[i];
        if (IsWexSwitch(a)) {
            // The whole rest of the argument is compared, not its first letter: "/a" and "-A" both
            // set AutoImport, while "/AX" matches nothing and is ignored rather than read as two
            // switches.
            const QString sw = a.mid(1).toUpper();
            if (sw == QLatin1String("A"))
                c.AutoImport = true;
            else if (sw == QLatin1String("T"))
                c.Times = true;
            else if (sw == QLatin1String("B"))
                c.Alias = true;
            else if (sw == QLatin1String("R"))
                c.ReadOnly = true;
            else if (sw == QLatin1String("X"))
                c.CloseAfter = true;
            // /N (the data folder), /D and anything else: nothing here
            continue;
        }
        if (c.Positional.size() < 3)
            c.Positional.append(a);
    }
    return c;
}

// ---------------------------------------------------------------- navigator

class TDBNavigator::Link : public db::TDataLink
{
public:
    // The navigator owns this link through link_, so the plain pointer back to it stays valid for
    // as long as the link lives.
    explicit Link(TDBNavigator *nav) : nav_(nav) {}
    // Each notification works out all ten buttons anew instead of adjusting the ones it might
    // concern. No state is carried from one event to the next, so their order does not matter.
    void ActiveChanged() override { nav_->UpdateButtons(); }
    void DataSetChanged() override { nav_->UpdateButtons(); }
    void EditingChanged() override { nav_->UpdateButtons(); }
    void RecordChanged(db::TField *) override { nav_->UpdateButtons(); }
    void DataSetScrolled(int) override { nav_->UpdateButtons(); }

private:
    TDBNavigator *nav_;
};

// names, icons and buttons_ share one index, which is also cast to Button. A button added or moved
// in the enumeration has to be added or moved in both tables, and in the hint table of
// TranslateForm, or a button gets the wrong image, hint or action.
TDBNavigator::TDBNavigator(QWidget *parent) : QWidget(parent), link_(std::make_unique<Link>(this))
{
    static const char *const names[] = {"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert",
                                        "nbDelete", "nbEdit", "nbPost", "nbCancel", "nbRefresh"};
    static const QStyle::StandardPixmap icons[] = {
        QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
        QStyle::SP_MediaSkipForward,  QStyle::SP_FileIcon,          QStyle::SP_TrashIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogApplyButton, QStyle::SP_DialogCancelButton,
        QStyle::SP_BrowserReload};
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    for (int i = 0; i < 10; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(names[i]));
        b->setIcon(style()->standardIcon(icons[i]));
        b->setAutoRaise(true);
        // Without focus the button leaves the keyboard where it was, so a click on it does not by
        // itself take the focus out of a cell or field being edited.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { Click(Button(i)); });
        lay->addWidget(b);
        buttons_[i] = b;
    }
    UpdateButtons();
}

// Defined here because the unique_ptr needs the complete Link class to delete it, and the class is
// only complete in this source.
TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSource(db::TDataSource *Source)
{
    link_->SetDataSource(Source);
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(const QList<Button> &Buttons)
{
    // The list is the full set of shown buttons, not an addition to it: a button left out is
    // hidden, and an empty list hides all ten, as the main window does with DBNavigator4 at start.
    for (int i = 0; i < 10; ++i)
        buttons_[i]->setVisible(Buttons.contains(Button(i)));
    // the new width counts at once for whoever lays the navigator out next
    layout()->invalidate();
    updateGeometry();
}

void TDBNavigator::SetFlat(bool Flat)
{
    for (QToolButton *b : buttons_)
        b->setAutoRaise(Flat);
}

// Derives the enabling from the dataset's state. Having no source, no dataset or a closed one
// makes "active" false, and the tests below then stop before they touch the dataset pointer. The
// link calls this on each change; Click and the setters call it directly.
void TDBNavigator::UpdateButtons()
{
    db::TDataSource *src = link_->DataSource();
    db::TDataSet *ds = src ? src->DataSet() : nullptr;
    const bool active = ds && ds->Active();
    const bool editing = active && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
    // A link marked read-only blocks insert, delete and edit even on a dataset that could be
    // modified. Post and cancel depend only on the editing state, so an edit begun elsewhere can
    // still be finished from here.
    const bool canModify = active && ds->CanModify() && !link_->ReadOnly();
    // A closed dataset counts as being at both ends, which disables the four movement buttons. On
    // an open one at its first record, First and Prior are off while Next and Last stay on unless
    // it is at the end too.
    const bool bof = !active || ds->Bof();
    const bool eof = !active || ds->Eof();
    buttons_[nbFirst]->setEnabled(active && !bof);
    buttons_[nbPrior]->setEnabled(active && !bof);
    buttons_[nbNext]->setEnabled(active && !eof);
    buttons_[nbLast]->setEnabled(active && !eof);
    buttons_[nbInsert]->setEnabled(canModify);
    buttons_[nbDelete]->setEnabled(canModify && !ds->IsEmpty());
    buttons_[nbEdit]->setEnabled(canModify && !editing);
    buttons_[nbPost]->setEnabled(editing);
    buttons_[nbCancel]->setEnabled(editing);
    buttons_[nbRefresh]->setEnabled(active);
}

// Looks the dataset up again instead of relying on the button having been disabled, as Click can
// also be called directly. Exceptions end here, because one that leaves a slot would pass through
// Qt's event loop, which does not support that.
void TDBNavigator::Click(Button b)
{
    db::TDataSource *src = link_->DataSource();
    db::TDataSet *ds = src ? src->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    try {
        switch (b) {
        case nbFirst: ds->First(); break;
        case nbPrior: ds->Prior(); break;
        case nbNext: ds->Next(); break;
        case nbLast: ds->Last(); break;
        case nbInsert: ds->Insert(); break;
        case nbDelete: ds->Delete(); break;
        case nbEdit: ds->Edit(); break;
        case nbPost: ds->Post(); break;
        case nbCancel: ds->Cancel(); break;
        case nbRefresh: ds->Refresh(); break;
        }
    } catch (const db::EAbort &) {
        // stopped by a hook that has spoken or asked already
    } catch (const std::exception &e) {
        wex::gui::showPlainMessage(QString::fromUtf8(e.what()));
    }
    // Reached after a failure too, so the buttons show the state the dataset was really left in,
    // such as still editing after a rejected Post.
    UpdateButtons();
}

// ---------------------------------------------------------------- status bar

TMainStatusBar::TMainStatusBar(TMainForm *Owner) : QStatusBar(Owner), owner_(Owner)
{
    // The grip would take room at the right edge, where LayoutStatusBar works with its own reserve
    // of one scroll bar width.
    setSizeGripEnabled(false);
}

void TMainStatusBar::resizeEvent(QResizeEvent *event)
{
    // The panels are placed by coordinates and not by QStatusBar's layout, so each new size needs
    // the owner's layout to run after the base class has handled it.
    QStatusBar::resizeEvent(event);
    owner_->LayoutStatusBar();
}

// ---------------------------------------------------------------- the client area

namespace
{

// Paints the gradient and the logo where no grid covers the window.
class TClientArea : public QWidget
{
public:
    TClientArea(TMainForm *owner, QWidget *parent) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent *) override { owner_->PaintBackground(this); }
    void resizeEvent(QResizeEvent *) override
    {
        // Each child widget gets the whole area, so the grid and the record view lie over one
        // another and their visibility decides which is seen. Hidden ones are sized too and have
        // the right size when they are shown.
        for (QObject *o : children())
            if (auto *w = qobject_cast<QWidget *>(o))
                w->setGeometry(rect());
    }

private:
    TMainForm *owner_;
};

int scrollBarWidth(const QWidget *w)
{
    return w->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// Rounds halves to even, as the class library's Round does.
int roundEven(double v)
{
    // nearbyint follows the current rounding mode, which by default takes a half to the even
    // neighbour. At a factor of 1.25 the bar height 26 gives 32.5 and becomes 32, while the panel
    // width 150 gives 187.5 and becomes 188.
    return int(std::nearbyint(v));
}

} // namespace

// ---------------------------------------------------------------- creation

TMainForm::TMainForm(const QStringList &Arguments_, QWidget *parent) : QMainWindow(parent), Arguments(Arguments_)
{
    // The order of the steps matters. The controls are built first, as everything after works on
    // them; texts and default states follow; the settings are read when their file names are
    // known; the shared look comes last, because it uses colours and icon sizes the settings may
    // have changed.
    setObjectName(QStringLiteral("MainForm"));
    MainForm = this;
    // Closing only hides the window. Whoever made it deletes it, and the destructor finishes what
    // the close has not done.
    setAttribute(Qt::WA_DeleteOnClose, false);
    BuildComponents();

    // 1. the logo
    LogoImage = std::make_unique<QPixmap>();
    // The file name's extension is not one Qt knows, so the format is named first. A file that is
    // not a BMP gets a second try in which Qt determines the format itself. If that fails too
    // LogoImage is null, and PaintBackground draws the gradient alone.
    const QString logo = rtl::ProgramFileToRead(ProgramDir, QStringLiteral("KVRDB.SPL"));
    if (!QFileInfo(logo).isFile() || !LogoImage->load(logo, "BMP"))
        if (!QFileInfo(logo).isFile() || !LogoImage->load(logo))
            LogoImage.reset();
    // 2. geometry and panels
    resize(733, 526 + menuBar()->sizeHint().height());
    // The size set just before is the default that a stored geometry may replace. The tool bars
    // are fitted afterwards, so that a stored window too narrow for them is widened as well.
    RestoreMainFormGeometry(this, DialogIniFile);
    FitToolBars();
    state = psNormal;
    SplitPanel->hide();
    TreeMenuPanel->hide();
    // 3.
    TranslateForm();
    // Marks the start-up phase: while it is set, changeEvent ignores activations, and the first
    // showEvent posts FormActivate.
    StartProg = true;
    DBGrid->hide();
    // 4.
    SortList.clear();
    EditSort->setEnabled(false);
    UndeleteBtn->setEnabled(false);
    UndeleteBtn->hide();
    acUndeleteRecord->setEnabled(false);
    DBGridUndelete->setEnabled(false);
    // 5.
    EnableTableUI(false);
    // These menu actions are disabled one by one because, apart from MenuProperties, EnableTableUI
    // does not handle them.
    for (QAction *a : {MenuActive, MenuShow, MenuShowUsed, MenuHiddenRecord, MenuRefresh, MenuProperties})
        a->setEnabled(false);
    // 6.
    acViewDeleted->setEnabled(false);
    acViewDeleted->setChecked(true);
    StatusLabel->clear();
    RecNoEdit->setText(QStringLiteral("0"));
    RecNoEdit->setReadOnly(true);
    // 7. the settings files
    const QString folder = DataDir.isEmpty() ? ProgramDir : DataDir;
    // The settings file takes its name from the executable, so a renamed program reads and writes
    // another file: "wexdb" uses "wexdb.INI".
    const QString iniName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + u".INI"_qs;
    // An existing file is found whatever the case of its name. If there is none, the name is still
    // composed, so that SaveSettings has a file to write to.
    DBIniFileName = rtl::FindFileNoCase(folder, iniName);
    if (DBIniFileName.isEmpty())
        DBIniFileName = JoinPath(folder, iniName);
    KVRiniFileName = rtl::FindFileNoCase(folder, QStringLiteral("DIRIVU.INI"));
    if (KVRiniFileName.isEmpty())
        KVRiniFileName = JoinPath(folder, QStringLiteral("DIRIVU.INI"));
    HintPanel->setText(DBIniFileName);
    // 8.
    MoveRecord = nullptr;
    DBGridInsertRecord->setEnabled(false);
    TreeMenuInsert->setEnabled(false);
    DBNavigator4->SetVisibleButtons({});
    RefreshBtn->hide();
    CheckListPanel->hide();
    dbFilter = nullptr;
    SetUpCheckList();
    ViewRecord->setChecked(false);
    ViewTable->setChecked(true);
    // 9. settings
    ReadOnly = false;
    OptionsQuoteTableNames->setChecked(true);
    UseQuotedTableNames = true;
    // The defaults for ReadOnly and the quoting have to be set before this call. LoadSettings
    // overwrites them from the files, and through SetProgType may make the window read-only, which
    // a later assignment would undo.
    LoadSettings();
    HelpWeb->setText(HomePageURL);
    // 10. the find engine
    DBSearchRec = std::make_unique<TDBSearchReplaceRec>();
    // The search engine keeps a pointer to the DataSource member; FormClose takes it away again.
    DBSearchRec->SetDatasource(&DataSource);
    AskBeforeReplace = true;
    SetUpSearchCommands();
    // 12.
    ADOInsertRequery = false;
    SQLDialog = nullptr;
    DBRecordEdit->hide();
    // 13. the status bar
    LayoutStatusBar();
    // 14.
    OptionsQuoteTableNames->setVisible(false);
    FileOpenALias->setEnabled(BDEInstalled);
    // 15.
    BandsInfopos = std::make_unique<TCoolBarBandsInfo>(CoolBar1);
    // 16. the shared look
    if (Gui) {
        // Gui may be null, and the window then keeps Qt's plain look.
        for (TWeXToolBar *bar : {MainToolBar, FilterToolBar}) {
            Gui->ThemeToolBar(bar);
            Gui->UpdateToolBarTheme(bar, true);
        }
        Gui->CreateBitmapGradient(CoolBar1);
        for (TDBNavigator *n : {DBNavigator1, DBNavigator2, DBNavigator4})
            Gui->UpdateDBNavigatorImages(n);
        Gui->UpdateSpeedButtonImage(RefreshBtn, giNavRefresh);
        Gui->UpdateSpeedButtonImage(UndeleteBtn, giNavCancel);
        // the button shows its action: the action carries the image
        acUndeleteRecord->setIcon(UndeleteBtn->icon());
    }
    // each band as wide as its tool bar now that the look is set
    CoolBar1->SetControlWidth(0, MainToolBar->sizeHint().width());
    CoolBar1->SetControlWidth(1, FilterToolBar->sizeHint().width());
    ShowDeletedCommands(false);
    ApplyFlatButtons();
}

namespace
{

// The controls go after the window's own part, one by one, and what reaches them on the way
// (the focus leaving, a last key, a current cell let go) must not run the window's handlers,
// whose members are gone by then: its event filters go first, and the connections made to it.
void detachFromControls(TMainForm *form)
{
    // The hooks are collected first and deleted afterwards, because deleting a child changes the
    // list that children() refers to while the loop walks over it.
    QList<QObject *> hooks;
    for (QObject *child : form->children())
        if (dynamic_cast<TWindowHook *>(child))
            hooks << child;
    qDeleteAll(hooks);
    // These are the widgets on which the build methods shown here install the window itself as
    // event filter. One more such widget has to be added to this list. The cast gives the list a
    // single element type.
    for (QWidget *watched : {form->SplitPanel, form->ClientArea, static_cast<QWidget *>(form->cbTableNames)})
        if (watched)
            watched->removeEventFilter(form);
    // The search goes through all levels below the window. A disconnect with the form as receiver
    // also removes lambda connections that were made with the form as context, and leaves
    // connections between the controls themselves in place.
    const QList<QObject *> controls = form->findChildren<QObject *>();
    for (QObject *control : controls)
        QObject::disconnect(control, nullptr, form, nullptr);
    // The application object is not a child of the window, so its focusChanged connection is not
    // reached by the loop.
    QObject::disconnect(qApp, nullptr, form, nullptr);
}

} // namespace

// FormClose does nothing when the window was closed before; otherwise it frees table, datasets and
// connection now. The controls are detached last, since the two steps before still use the window
// in working order.
TMainForm::~TMainForm()
{
    FormClose();
    SaveMainFormGeometry(this, DialogIniFile);
    // The global pointer is cleared only when it still means this window, so that a second window
    // made meanwhile keeps it.
    if (MainForm == this)
        MainForm = nullptr;
    detachFromControls(this);
}

QString TMainForm::ApplicationTitle() const
{
    QString t = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (t.isEmpty())
        t = QStringLiteral("wexdb");
    // The first letter is kept as it is and the rest made lower case: "WEXDB" gives "Wexdb", and
    // "wexdb" stays unchanged.
    return t.left(1) + t.mid(1).toLower();
}

namespace
{

// Items are made without text, which TranslateForm supplies later. The object name matters beyond
// debugging: TranslateForm finds several items by it, and a changed name there would silently
// leave the item blank.
QAction *menuItem(QMenu *menu, const char *name)
{
    auto *a = menu->addAction(QString());
    a->setObjectName(QLatin1String(name));
    return a;
}

QAction *separator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(QLatin1String(name));
    return a;
}

// The image number is stored only as a property of the action; a negative one means that the
// action has none.
QAction *action(QObject *owner, const char *name, int image = -1)
{
    auto *a = new QAction(owner);
    a->setObjectName(QLatin1String(name));
    if (image >= 0)
        a->setProperty("ImageIndex", image);
    return a;
}

} // namespace

void TMainForm::BuildComponents()
{
    // actions
    DBFileOpenDialog = action(this, "DBFileOpenDialog", giOpen);
    DBFileOpenDialog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    acViewDeleted = action(this, "acViewDeleted");
    acViewDeleted->setCheckable(true);
    acDataSetDelete = action(this, "acDataSetDelete", giNavDelete);
    acDataSetDelete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acUndeleteRecord = action(this, "acUndeleteRecord");
    acDataSetInsert = action(this, "acDataSetInsert", giNavInsert);
    acDataSetInsert->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    acSaveAsXML = action(this, "acSaveAsXML");
    acSaveAsXML->setText(QStringLiteral("Save As XML"));
    acSaveAsXML->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
    // The action is in no menu and on no tool bar, so it has to be added to the window itself for
    // its shortcut to work.
    addAction(acSaveAsXML);
    acRecordView = action(this, "acRecordView", giRecordView);
    acRecordView->setCheckable(true);
    acDatasetFilter = action(this, "acDatasetFilter", giFilter);
    acDatasetFilter->setCheckable(true);
    acCaseSentive = action(this, "acCaseSentive", giCaseSensitive);
    acCaseSentive->setCheckable(true);
    acPrintRecord = action(this, "acPrintRecord", giPrint);
    connect(DBFileOpenDialog, &QAction::triggered, this, [this] { DBFileOpenDialogExecute(); });
    connect(acSaveAsXML, &QAction::triggered, this, [this] { acSaveAsXMLExecute(); });

    // The menus need the actions made above and come before the other parts: the tool bars reuse
    // the same actions, and the record view is given DBGridPopupMenu, which is made in here.
    BuildMenus();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Panel4"));
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    CoolBar1 = new TCoolBar(central);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    v->addWidget(CoolBar1);
    BuildToolBars();

    WorkArea = new QWidget(central);
    WorkArea->setObjectName(QStringLiteral("WorkArea"));
    auto *h = new QHBoxLayout(WorkArea);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    TreeMenuPanel = new QWidget(WorkArea);
    TreeMenuPanel->setObjectName(QStringLiteral("TreeMenuPanel"));
    TreeMenuPanel->resize(200, 100);
    new QVBoxLayout(TreeMenuPanel);
    TreeMenuPanel->layout()->setContentsMargins(0, 0, 0, 0);
    CheckListPanel = new QWidget(WorkArea);
    CheckListPanel->setObjectName(QStringLiteral("CheckListPanel"));
    auto *cl = new QVBoxLayout(CheckListPanel);
    cl->setContentsMargins(0, 0, 0, 0);
    CheckListGrid = new TwexGrid(CheckListPanel);
    CheckListGrid->setObjectName(QStringLiteral("CheckListGrid"));
    cl->addWidget(CheckListGrid);
    SplitPanel = new QWidget(WorkArea);
    SplitPanel->setObjectName(QStringLiteral("SplitPanel"));
    SplitPanel->setFixedWidth(4);
    SplitPanel->setCursor(Qt::SplitHCursor);
    // Mouse events of the bar reach SplitPanelMouseDown, SplitPanelMouseMove and SplitPanelMouseUp
    // through the window's eventFilter.
    SplitPanel->installEventFilter(this);
    ClientArea = new TClientArea(this, WorkArea);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->installEventFilter(this);
    h->addWidget(TreeMenuPanel);
    h->addWidget(CheckListPanel);
    h->addWidget(SplitPanel);
    h->addWidget(ClientArea, 1);
    v->addWidget(WorkArea, 1);
    setCentralWidget(central);

    DBGrid = new TwexDBGrid(ClientArea);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetDataSource(&DataSource);
    DBGrid->SetShowBooleanCheckBox(true);
    DBGrid->SetAutoRowSelect(true);
    DBGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    DBGrid->OnTitleClick = [this](TwexDBGrid *, int col) { DBGridTitleClick(col); };
    // Title cells get the sort mark first and are then passed on like the others, so
    // DBGridDrawColumnCell is called for fixed cells too.
    DBGrid->OnDrawColumnCell = [this](TwexDBGrid *, QPainter *p, const QRect &r, int col, db::TField *f,
                                      TGridDrawState st) {
        if (st & gdFixed)
            DrawSortMark(p, r, col, f);
        DBGridDrawColumnCell(p, r, col, f, st);
    };
    DBRecordEdit = new TDBRecordEdit(ClientArea);
    DBRecordEdit->setObjectName(QStringLiteral("DBRecordEdit"));
    DBRecordEdit->SetDBTopOffset(4);
    DBRecordEdit->SetDBOffset(4);
    DBRecordEdit->SetDBLeftOffset(4);
    DBRecordEdit->SetminDBEditWidth(0);
    // The record view shares the grid's popup menu, so enabling or hiding one of its items takes
    // effect in both views.
    DBRecordEdit->SetPopUpMenu(DBGridPopupMenu);

    BuildStatusBar();
    BuildTreeMenu();
    BuildRecordDrag();
    ConnectRecordEditing();
    ConnectRecordClipboard();
    // Shows the tool tip of the widget that gets the focus. isAncestorOf is false for widgets of
    // other windows, so dialogs do not write here, and a widget without a tip leaves the last hint
    // standing.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && !now->toolTip().isEmpty() && isAncestorOf(now))
            ApplicationHint(now->toolTip());
    });
}

void TMainForm::BuildMenus()
{
    QMenuBar *bar = menuBar();
    Fil = bar->addMenu(QString());
    Fil->setObjectName(QStringLiteral("Fil"));
    // FileOpen is a second name for the same action and not a copy, and OpenFileToolBtn is a
    // third. A change of its text, enabling or visibility therefore shows in the menu and on the
    // tool bar at once. Several items below are shared in the same way.
    FileOpen = DBFileOpenDialog;
    Fil->addAction(FileOpen);
    FileOpenALias = menuItem(Fil, "FileOpenALias");
    FileClose = menuItem(Fil, "FileClose");
    FileNew = menuItem(Fil, "FileNew");
    FileLine1 = separator(Fil, "FileLine1");
    FileUDLProperties = menuItem(Fil, "FileUDLProperties");
    N5 = separator(Fil, "N5");
    FilePack = menuItem(Fil, "FilePack");
    N4 = separator(Fil, "N4");
    FileDelete = menuItem(Fil, "FileDelete");
    FileEmpty = menuItem(Fil, "FileEmpty");
    FileUpdateIndex = menuItem(Fil, "FileUpdateIndex");
    FileProperties = menuItem(Fil, "FileProperties");
    FIleLine2 = separator(Fil, "FIleLine2");
    FileImport = menuItem(Fil, "FileImport");
    FileImportAlias = menuItem(Fil, "FileImportAlias");
    FileExport = menuItem(Fil, "FileExport");
    FileLine3 = separator(Fil, "FileLine3");
    FileExit = menuItem(Fil, "FileExit");
    // The visibility of Empty and Delete depends on the Shift key at the moment the menu opens, so
    // it is settled each time just before.
    connect(Fil, &QMenu::aboutToShow, this, [this] { FilClick(); });
    connect(FileOpenALias, &QAction::triggered, this, [this] { FileOpenALiasClick(); });
    connect(FileClose, &QAction::triggered, this, [this] { FileCloseClick(); });
    connect(FileNew, &QAction::triggered, this, [this] { FileNewClick(); });
    connect(FileUDLProperties, &QAction::triggered, this, [this] { FileUDLPropertiesClick(); });
    connect(FilePack, &QAction::triggered, this, [this] { FilePackClick(); });
    connect(FileDelete, &QAction::triggered, this, [this] { FileDeleteClick(); });
    connect(FileEmpty, &QAction::triggered, this, [this] { FileEmptyClick(); });
    connect(FileUpdateIndex, &QAction::triggered, this, [this] { FileUpdateIndexClick(); });
    connect(FileProperties, &QAction::triggered, this, [this] { FilePropertiesClick(); });
    connect(FileImport, &QAction::triggered, this, [this] { FileImportClick(); });
    connect(FileImportAlias, &QAction::triggered, this, [this] { FileImportAliasClick(); });
    connect(FileExport, &QAction::triggered, this, [this] { FileExportClick(); });
    connect(FileExit, &QAction::triggered, this, [this] { FileExitClick(); });

    Edit = bar->addMenu(QString());
    Edit->setObjectName(QStringLiteral("Edit"));
    EditCut = menuItem(Edit, "EditCut");
    EditCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    EditCopy = menuItem(Edit, "EditCopy");
    EditCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    EditPaste = menuItem(Edit, "EditPaste");
    EditPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    EditLine1 = separator(Edit, "EditLine1");
    DeleteRecord1 = acDataSetDelete;
    Edit->addAction(DeleteRecord1);
    EditUndeleteRecord = acUndeleteRecord;
    Edit->addAction(EditUndeleteRecord);
    Insert1 = acDataSetInsert;
    Edit->addAction(Insert1);
    EditLine2 = separator(Edit, "EditLine2");
    EditSortMenu = new QMenu(this);
    EditSortMenu->setObjectName(QStringLiteral("EditSortMenu"));
    // EditSort is the entry that opens the submenu, and EditSortMenu the submenu itself: the first
    // is enabled or disabled, the second carries the title.
    EditSort = Edit->addMenu(EditSortMenu);
    EditSort->setObjectName(QStringLiteral("EditSort"));
    connect(Edit, &QMenu::aboutToShow, this, [this] { UpdateSortEnabledOnEditMenu(); });

    Search = bar->addMenu(QString());
    Search->setObjectName(QStringLiteral("Search"));
    SearchFind = menuItem(Search, "SearchFind");
    SearchFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    SearchAgain = menuItem(Search, "SearchAgain");
    SearchAgain->setShortcut(QKeySequence(Qt::Key_F3));
    SearchReplace = menuItem(Search, "SearchReplace");
    SearchReplace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    SearchLine1 = separator(Search, "SearchLine1");
    SearchGoto = menuItem(Search, "SearchGoto");

    View = bar->addMenu(QString());
    View->setObjectName(QStringLiteral("View"));
    ViewRecord = acRecordView;
    View->addAction(ViewRecord);
    ViewTable = menuItem(View, "ViewTable");
    ViewTable->setCheckable(true);
    ViewLine1 = separator(View, "ViewLine1");
    ViewDeleted = acViewDeleted;
    View->addAction(ViewDeleted);

    Functions = bar->addMenu(QString());
    Functions->setObjectName(QStringLiteral("Functions"));
    FunctionFilter = acDatasetFilter;
    Functions->addAction(FunctionFilter);
    N2 = separator(Functions, "N2");
    FunctionSQL = menuItem(Functions, "FunctionSQL");
    connect(FunctionSQL, &QAction::triggered, this, [this] { FunctionSQLClick(); });

    Menu1 = bar->addMenu(QString());
    Menu1->setObjectName(QStringLiteral("Menu1"));
    MenuActive = menuItem(Menu1, "MenuActive");
    MenuActive->setCheckable(true);
    MenuShow = menuItem(Menu1, "MenuShow");
    MenuShow->setCheckable(true);
    MenuShowUsed = menuItem(Menu1, "MenuShowUsed");
    MenuShowUsed->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    MenuHiddenRecord = menuItem(Menu1, "MenuHiddenRecord");
    MenuRefresh = menuItem(Menu1, "MenuRefresh");
    MenuLIne1 = separator(Menu1, "MenuLIne1");
    MenuProperties = menuItem(Menu1, "MenuProperties");
    MenuEditor = menuItem(Menu1, "MenuEditor");
    MenuLIne2 = separator(Menu1, "MenuLIne2");
    MenuRubrix = menuItem(Menu1, "MenuRubrix");

    // This menu is created but not put on the menu bar. Its checkable items still hold settings:
    // LoadSettings sets them, and ApplyFlatButtons and GetFlatButtons read OptionsFlatBtn.
    Options = new QMenu(this);
    Options->setObjectName(QStringLiteral("Options"));
    OptionsQuoteTableNames = menuItem(Options, "OptionsQuoteTableNames");
    OptionsQuoteTableNames->setCheckable(true);
    N1 = separator(Options, "N1");
    OptionsFlatBtn = menuItem(Options, "OptionsFlatBtn");
    OptionsFlatBtn->setCheckable(true);

    Help = bar->addMenu(QString());
    Help->setObjectName(QStringLiteral("Help"));
    HelpManual = menuItem(Help, "HelpManual");
    HelpManual->setShortcut(QKeySequence(Qt::Key_F1));
    N3 = separator(Help, "N3");
    HelpAbout = menuItem(Help, "HelpAbout");
    HelpWeb = menuItem(Help, "HelpWeb");
    connect(HelpManual, &QAction::triggered, this, [this] { HelpManualClick(); });
    connect(HelpAbout, &QAction::triggered, this, [this] { HelpAboutClick(); });
    connect(HelpWeb, &QAction::triggered, this, [this] { HelpWebClick(); });

    // Most items of the two popup menus are not kept in members. TranslateForm reaches them by
    // object name, so the names here and in its table have to agree.
    DBGridPopupMenu = new QMenu(this);
    DBGridPopupMenu->setObjectName(QStringLiteral("DBGridPopupMenu"));
    menuItem(DBGridPopupMenu, "DBGridCut");
    menuItem(DBGridPopupMenu, "DBGridCopy");
    menuItem(DBGridPopupMenu, "DBGridPaste");
    DBGridPopupMenu->addSeparator();
    DBGridPopupMenu->addAction(acViewDeleted);
    DBGridPopupMenu->addAction(acDataSetDelete);
    DBGridUndelete = menuItem(DBGridPopupMenu, "DBGridUndelete");
    DBGridPopupMenu->addSeparator();
    menuItem(DBGridPopupMenu, "DBGridMoveTOMenu");
    DBGridInsertRecord = menuItem(DBGridPopupMenu, "DBGridInsertRecord");
    TreePopupMenu = new QMenu(this);
    TreePopupMenu->setObjectName(QStringLiteral("TreePopupMenu"));
    menuItem(TreePopupMenu, "TreeMenuActive");
    menuItem(TreePopupMenu, "TreeMenuShow");
    menuItem(TreePopupMenu, "TreeMEnuShowUsed");
    menuItem(TreePopupMenu, "TreeMenuShowhiddenRecords");
    menuItem(TreePopupMenu, "TreeMenuReload");
    TreePopupMenu->addSeparator();
    TreeMenuInsert = menuItem(TreePopupMenu, "TreeMenuInsert");
}

void TMainForm::BuildToolBars()
{
    MainToolBar = new TWeXToolBar(CoolBar1);
    MainToolBar->setObjectName(QStringLiteral("MainToolBar"));
    FilterToolBar = new TWeXToolBar(CoolBar1);
    FilterToolBar->setObjectName(QStringLiteral("FilterToolBar"));

    OpenFileToolBtn = DBFileOpenDialog;
    MainToolBar->addAction(OpenFileToolBtn);
    TablePanel = new QWidget(MainToolBar);
    TablePanel->setObjectName(QStringLiteral("TablePanel"));
    auto *tl = new QHBoxLayout(TablePanel);
    tl->setContentsMargins(4, 0, 4, 0);
    auto *tableLabel = new QLabel(TablePanel);
    tableLabel->setObjectName(QStringLiteral("TablePanelLabel"));
    cbTableNames = new QComboBox(TablePanel);
    cbTableNames->setObjectName(QStringLiteral("cbTableNames"));
    cbTableNames->setMinimumContentsLength(18);
    // The box keeps the width of its minimum contents length instead of following the longest
    // table name, so the tool bar does not change width when another database is opened.
    cbTableNames->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    tableLabel->setBuddy(cbTableNames);
    tl->addWidget(tableLabel);
    tl->addWidget(cbTableNames);
    MainToolBar->addWidget(TablePanel);
    // activated comes only when the user picks an entry. Filling the list or selecting an entry
    // from code does not emit it, and so does not start a change of table.
    connect(cbTableNames, &QComboBox::activated, this, [this](int) { cbTableNamesChange(); });
    cbTableNames->installEventFilter(this);
    MainToolBar->addSeparator();
    auto tool = [this](const char *name, int image) {
        QAction *a = action(this, name, image);
        MainToolBar->addAction(a);
        return a;
    };
    // Cut, copy and paste have actions of their own on the tool bar, apart from those of the Edit
    // menu. Both sets have to be enabled and hidden together, as EnableTableUI and SetProgType do.
    CutToolBtn = tool("CutToolBtn", giCut);
    CopyToolBtn = tool("CopyToolBtn", giCopy);
    PasteToolBtn = tool("PasteToolBtn", giPaste);
    MainToolBar->addSeparator();
    SearchToolBtn = tool("SearchToolBtn", giFind);
    FilterToolBtn = acDatasetFilter;
    MainToolBar->addAction(FilterToolBtn);
    MainToolBar->addSeparator();
    RecordViewToolBtn = acRecordView;
    MainToolBar->addAction(RecordViewToolBtn);
    PrintRecordToolBtn = acPrintRecord;
    MainToolBar->addAction(PrintRecordToolBtn);

    BuildFilterToolBar();

    CoolBar1->AddBand(MainToolBar);
    CoolBar1->AddBand(FilterToolBar, true);
    // The filter band is built at once but stays hidden until it is wanted; FitToolBars leaves a
    // hidden second band out of its width.
    CoolBar1->SetBandVisible(1, false);
}

void TMainForm::BuildStatusBar()
{
    StatusBar1 = new TMainStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);
    // Heights and widths here are given for a factor of 1 and scaled once at creation.
    const double f = wex::gui::GetDPIFactor();
    StatusBar1->setFixedHeight(roundEven(26 * f));
    StatusBar1->SetPanelWidth(0, roundEven(250 * f));
    StatusBar1->SetPanelWidth(1, roundEven(150 * f));

    RecordNoPanel = new QWidget(StatusBar1);
    RecordNoPanel->setObjectName(QStringLiteral("RecordNoPanel"));
    auto *rl = new QHBoxLayout(RecordNoPanel);
    rl->setContentsMargins(2, 0, 2, 0);
    rl->setSpacing(2);
    RecordNoLabel = new QLabel(RecordNoPanel);
    RecordNoLabel->setObjectName(QStringLiteral("RecordNoLabel"));
    DBNavigator1 = new TDBNavigator(RecordNoPanel);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->SetVisibleButtons({TDBNavigator::nbFirst, TDBNavigator::nbPrior});
    RecNoEdit = new QLineEdit(RecordNoPanel);
    RecNoEdit->setObjectName(QStringLiteral("RecNoEdit"));
    RecNoEdit->setFixedHeight(18);
    {
        // seven digits whole: a million records
        QStyleOptionFrame frame;
        frame.initFrom(RecNoEdit);
        const QFontMetrics fm(RecNoEdit->font());
        const QSize text(fm.horizontalAdvance(QStringLiteral("0000000")) + 6, fm.height());
        const int w = RecNoEdit->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, RecNoEdit).width();
        RecNoEdit->setMinimumWidth(w);
        // The upper limit is 70 pixels unless the seven digits need more. A width of 62 gives a
        // field of 62 to 70, while 84 with a large font sets both limits to 84; a maximum below
        // the minimum would cut the digits.
        RecNoEdit->setMaximumWidth(std::max(70, w));
    }
    RecNoEdit->setAlignment(Qt::AlignRight);
    DBNavigator2 = new TDBNavigator(RecordNoPanel);
    DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
    DBNavigator2->SetVisibleButtons({TDBNavigator::nbNext, TDBNavigator::nbLast});
    RecOfLabel = new QLabel(RecordNoPanel);
    RecOfLabel->setObjectName(QStringLiteral("RecOfLabel"));
    rl->addWidget(RecordNoLabel);
    rl->addWidget(DBNavigator1);
    rl->addWidget(RecNoEdit);
    rl->addWidget(DBNavigator2);
    rl->addWidget(RecOfLabel, 1);

    StatusPanel = new QWidget(StatusBar1);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    auto *sl = new QHBoxLayout(StatusPanel);
    sl->setContentsMargins(2, 0, 2, 0);
    sl->setSpacing(2);
    StatusLabel = new QLabel(StatusPanel);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    DBNavigator4 = new TDBNavigator(StatusPanel);
    DBNavigator4->setObjectName(QStringLiteral("DBNavigator4"));
    RefreshBtn = new QToolButton(StatusPanel);
    RefreshBtn->setObjectName(QStringLiteral("RefreshBtn"));
    UndeleteBtn = new QToolButton(StatusPanel);
    UndeleteBtn->setObjectName(QStringLiteral("UndeleteBtn"));
    // As default action it gives the button its text, icon, tip and enabled state, so these are
    // set on acUndeleteRecord. Only the visibility is handled on the button itself.
    UndeleteBtn->setDefaultAction(acUndeleteRecord);
    sl->addWidget(StatusLabel, 1);
    sl->addWidget(DBNavigator4);
    sl->addWidget(RefreshBtn);
    sl->addWidget(UndeleteBtn);

    HintPanel = new QLabel(StatusBar1);
    HintPanel->setObjectName(QStringLiteral("HintPanel"));
    ProgressBar = new QProgressBar(StatusBar1);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->hide();
    // The three navigators look at the same data source and differ only in the buttons they show,
    // so they move and edit the same record.
    for (TDBNavigator *n : {DBNavigator1, DBNavigator2, DBNavigator4}) {
        n->SetDataSource(&DataSource);
        n->setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
}

void TMainForm::TranslateForm()
{
    setWindowTitle(ApplicationTitle());
    auto cap = [](QAction *a, int n) { a->setText(LangText(n)); };
    Fil->setTitle(LangText(148));
    cap(FileOpen, 149);
    cap(FileOpenALias, 480);
    cap(FileClose, 261);
    cap(FileNew, 262);
    cap(FileUDLProperties, 566);
    cap(FilePack, 263);
    FilePack->setStatusTip(LangText(157));
    cap(FileDelete, 565);
    cap(FileEmpty, 264);
    cap(FileUpdateIndex, 265);
    cap(FileProperties, 266);
    cap(FileImport, 267);
    cap(FileImportAlias, 486);
    cap(FileExport, 268);
    cap(FileExit, 269);
    Edit->setTitle(LangText(270));
    cap(EditCut, 271);
    cap(EditCopy, 272);
    cap(EditPaste, 273);
    cap(acDataSetDelete, 325);
    acDataSetDelete->setToolTip(LangText(12));
    cap(acUndeleteRecord, 274);
    acUndeleteRecord->setToolTip(LangText(14));
    cap(acDataSetInsert, 579);
    acDataSetInsert->setToolTip(LangText(10));
    EditSortMenu->setTitle(LangText(275));
    Search->setTitle(LangText(276));
    cap(SearchFind, 277);
    cap(SearchAgain, 278);
    cap(SearchReplace, 424);
    cap(SearchGoto, 279);
    View->setTitle(LangText(280));
    cap(ViewRecord, 587);
    ViewRecord->setToolTip(LangText(326));
    cap(ViewTable, 586);
    cap(acViewDeleted, 281);
    Functions->setTitle(LangText(380));
    cap(FunctionFilter, 381);
    FunctionFilter->setToolTip(LangText(379));
    cap(FunctionSQL, 537);
    Menu1->setTitle(LangText(282));
    cap(MenuActive, 285);
    cap(MenuShow, 283);
    cap(MenuShowUsed, 284);
    cap(MenuHiddenRecord, 338);
    cap(MenuRefresh, 286);
    cap(MenuProperties, 287);
    cap(MenuEditor, 288);
    cap(MenuRubrix, 331);
    Options->setTitle(LangText(567));
    cap(OptionsQuoteTableNames, 568);
    cap(OptionsFlatBtn, 452);
    Help->setTitle(LangText(289));
    cap(HelpManual, 485);
    cap(HelpAbout, 290);
    DBFileOpenDialog->setToolTip(LangText(8));
    CutToolBtn->setToolTip(LangText(342));
    CopyToolBtn->setToolTip(LangText(343));
    PasteToolBtn->setToolTip(LangText(344));
    SearchToolBtn->setToolTip(LangText(345));
    acPrintRecord->setToolTip(LangText(603));
    acPrintRecord->setText(LangText(603));
    acCaseSentive->setToolTip(LangText(371));
    // The results of these lookups are used without a test, so the labels and filter buttons must
    // exist under exactly these names. The form is therefore translated only after
    // BuildComponents. The popup items below are tested and passed over when they are missing.
    findChild<QLabel *>(QStringLiteral("TablePanelLabel"))->setText(u"  "_qs + LangText(527));
    findChild<QLabel *>(QStringLiteral("FilterPanelLabel"))->setText(u"  "_qs + LangText(368));
    findChild<QLabel *>(QStringLiteral("EditAndPanel"))->setText(LangText(369));
    findChild<QAction *>(QStringLiteral("FilterRunToolBtn"))->setToolTip(LangText(370));
    findChild<QAction *>(QStringLiteral("DeleteFilterRecordsToolBtn"))->setToolTip(LangText(588));
    const struct {
        const char *name;
        int text;
    } popups[] = {{"DBGridCut", 271},        {"DBGridCopy", 272},        {"DBGridPaste", 273},
                  {"DBGridUndelete", 274},   {"DBGridMoveTOMenu", 185},  {"DBGridInsertRecord", 186},
                  {"TreeMenuActive", 285},   {"TreeMenuShow", 283},      {"TreeMEnuShowUsed", 284},
                  {"TreeMenuShowhiddenRecords", 338}, {"TreeMenuReload", 286}, {"TreeMenuInsert", 186}};
    for (const auto &p : popups)
        if (auto *a = findChild<QAction *>(QLatin1String(p.name)))
            a->setText(LangText(quint16(p.text)));
    // first, prior, next, last, insert, delete, edit, post, cancel, refresh
    static const quint16 navHints[] = {TextNo(2), TextNo(5), TextNo(4), TextNo(3), TextNo(10),
                                       TextNo(12), TextNo(13), TextNo(6), TextNo(7), TextNo(11)};
    for (TDBNavigator *n : {DBNavigator1, DBNavigator2, DBNavigator4})
        for (int i = 0; i < 10; ++i)
            n->ButtonOf(TDBNavigator::Button(i))->setToolTip(LangText(navHints[i]));
    RefreshBtn->setToolTip(LangText(11));
    RecordNoLabel->setText(LangText(173));
    // The text is kept as a pattern with a place for the number, so that the count can be filled
    // in again without another look into the language texts.
    RecofText = LangText(172);
    RecOfLabel->setText(rtl::Format(RecofText, 0));
    // Runs when all tips are set and copies each tool tip to the status tip, which event() shows
    // in the hint panel. A tip set on purpose, such as that of FilePack, is kept. An action
    // without its own tool tip derives one from its text; if the two are equal there is nothing to
    // add.
    for (QAction *a : findChildren<QAction *>())
        if (a->statusTip().isEmpty() && !a->toolTip().isEmpty() && a->toolTip() != a->text())
            a->setStatusTip(a->toolTip());
}

// ---------------------------------------------------------------- enabling

void TMainForm::EnableTableUI(bool Value)
{
    // Called with true only makes sense once Tabletype and the grid's row selection describe the
    // opened table, since both are read here. The three menus are hidden as a whole without a
    // table, while the other commands stay visible and are disabled.
    View->menuAction()->setVisible(Value);
    Search->menuAction()->setVisible(Value);
    Edit->menuAction()->setVisible(Value);
    for (QAction *a : {FileImport, FileExport, FileClose, FilePack, FileEmpty, FileDelete, FileProperties,
                       MenuProperties, SearchFind, SearchAgain, SearchGoto, EditCut, EditCopy, FunctionSQL,
                       FunctionFilter})
        a->setEnabled(Value);
    FileImportAlias->setEnabled(Value && BDEInstalled);
    FileUpdateIndex->setEnabled(Value && (Tabletype == dbtDBase || Tabletype == dbtParadox));
    acViewDeleted->setEnabled(Value && Tabletype == dbtDBase);
    const bool record = ClipboardHasRecord();
    // Text can be pasted into a cell but not onto a whole selected row, whereas a copied record
    // can go to either. With text alone on the clipboard and row selection on, Paste is off; with
    // a record it is on.
    const bool text = ClipboardHasText() && !DBGrid->RowSelect();
    EditPaste->setEnabled(Value && (record || text));
    PasteToolBtn->setEnabled(EditPaste->isEnabled());
    for (QAction *a : {SearchToolBtn, RecordViewToolBtn, CopyToolBtn, FilterToolBtn, acPrintRecord})
        a->setEnabled(Value);
    CutToolBtn->setEnabled(Value && !DBGrid->RowSelect());
    // commands whose engine is not linked stay hidden
    FileImport->setVisible(FileImport->isVisible() && bool(ImpExpEntries().ImportFromFile));
    // Because the present visibility is part of the condition, this can only hide an item and
    // never show it again. A command that SetProgType has hidden therefore stays hidden when a
    // table is opened.
    FileImportAlias->setVisible(FileImportAlias->isVisible() && bool(ImpExpEntries().ImportFromDatabase));
    FileExport->setVisible(FileExport->isVisible() && bool(ImpExpEntries().RunExportWizard));
}

void TMainForm::FilClick()
{
    // Emptying and deleting a table are offered only in the full program type and only while Shift
    // is held as the menu opens. Whether they are enabled is a separate matter that EnableTableUI
    // decides.
    const bool show = fProgtype == ptKVRDB && wex::gui::IsShiftDown();
    FileEmpty->setVisible(show);
    FileDelete->setVisible(show);
}

// ---------------------------------------------------------------- status bar, split bar, paint

void TMainForm::LayoutStatusBar()
{
    // The bar can be resized while the window is still being built, before the panels exist.
    if (!StatusBar1 || !RecordNoPanel)
        return;
    // One scroll bar width is kept free at the right end and is subtracted from each limit below.
    const int sb = scrollBarWidth(this);
    const int w = StatusBar1->width();
    const int h = StatusBar1->height();
    int p0 = StatusBar1->PanelWidth(0);
    // the record number and the count beside it are never cut: a large table widens the panel
    const int recordNeed = RecordNoPanel->minimumSizeHint().width() + 6;
    // The panel only grows here. With a need of 276 against a stored width of 250 it becomes 276,
    // and it stays so when a smaller table follows. The 6 added to the need is the margin of 3 on
    // each side.
    if (recordNeed > p0) {
        p0 = recordNeed;
        StatusBar1->SetPanelWidth(0, p0);
    }
    if (p0 > w - sb)
        RecordNoPanel->setGeometry(3, 3, std::max(0, w - sb), h - 6);
    else
        RecordNoPanel->setGeometry(3, 3, p0 - 6, h - 6);
    // the panel ends after its last shown button: its layout's natural width. The buttons'
    // current places come from the last layout, whose stretch would add to it each time.
    // Buttons just shown or hidden count at once, not at the layout's next pass.
    StatusPanel->layout()->invalidate();
    int statusWidth = StatusPanel->sizeHint().width();
    // The status panel gives way before the record panel does: it gets at most what is left of the
    // bar after the first panel, and nothing when that panel already fills it.
    statusWidth = std::min(statusWidth, std::max(0, w - p0 - sb));
    StatusBar1->SetPanelWidth(1, statusWidth + 6);
    StatusPanel->setGeometry(p0 + 3, 3, statusWidth, h - 6);
    const int p1 = StatusBar1->PanelWidth(1);
    // The hint panel takes the rest. With a bar of 800, a scroll bar of 16, a first panel of 276
    // and a status panel of 120 plus 6, it gets 800 - 276 - 126 - 16 = 382.
    StatusBar1->SetPanelWidth(2, std::max(0, w - p0 - p1 - sb));
    HintPanel->setGeometry(p0 + p1 + 3, 3, StatusBar1->PanelWidth(2), h - 6);
    // A hidden progress bar is not moved, since ShowProgressBar works out the same place itself
    // when it is needed.
    if (ProgressBar->isVisible())
        ProgressBar->setGeometry(p0 + p1 + 3, 3, StatusBar1->PanelWidth(2), h - 6);
}

void TMainForm::FitToolBars()
{
    // A maximised or full-screen window has its size from the desktop, and a resize would take it
    // out of that state.
    if (isMaximized() || isFullScreen() || !CoolBar1)
        return;
    int need = 0;
    // Each band is taken to have a row to itself, so the widest one counts and not their sum. The
    // main tool bar is counted even when its band is hidden.
    for (int i = 0; i < CoolBar1->BandCount(); ++i)
        if (QWidget *bar = CoolBar1->Band(i).Control; bar && (i == 0 || CoolBar1->Band(i).Visible))
            need = std::max(need, bar->sizeHint().width());
    // the bar's own margins and the window's frame
    need += 2 * CoolBar1->contentsMargins().left() + 12;
    if (need <= width())
        return;
    // The frame is taken off the screen width because resize() sets the inner size. A need of 900
    // on a screen 800 wide with a frame of 10 in total gives 790. The window is only widened,
    // never narrowed.
    int most = need;
    if (QScreen *s = screen())
        most = std::min(need, s->availableGeometry().width() - (frameGeometry().width() - width()));
    if (most > width())
        resize(most, height());
}

void TMainForm::ShowProgressBar()
{
    const int p0 = StatusBar1->PanelWidth(0), p1 = StatusBar1->PanelWidth(1);
    // The progress bar covers the hint panel's place, so it has to be raised above it after being
    // shown.
    ProgressBar->setGeometry(p0 + p1 + 3, 3, std::max(0, StatusBar1->width() - p0 - p1 - scrollBarWidth(this)),
                             StatusBar1->height() - 6);
    ProgressBar->show();
    ProgressBar->raise();
}

void TMainForm::ApplicationHint(const QString &Hint)
{
    HintPanel->setText(Hint);
}

bool TMainForm::event(QEvent *event)
{
    // Hints of menu items come as status tips: they go to the hint panel, not into the status
    // bar's own message line, which would be written over the record number.
    if (event->type() == QEvent::StatusTip) {
        ApplicationHint(static_cast<QStatusTipEvent *>(event)->tip());
        // Returning true ends the handling here; the base class would otherwise show the tip in
        // the status bar as well.
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::SplitPanelMouseDown()
{
    StartSplit = true;
    // The drag starts from the tree panel's present width. Its moves do not add to that value but
    // set the width from the mouse position.
    SplitFromX = TreeMenuPanel->width();
}

void TMainForm::SplitPanelMouseMove(int X)
{
    if (!StartSplit)
        return;
    // The limits are applied in this order so that the minimum of 50 wins. In a work area of 800 a
    // position of 900 becomes 795 and then 750, and 10 becomes 50. In one of only 80 a position of
    // 60 is cut to 30 and raised again to 50.
    const int client = WorkArea->width();
    int w = X;
    w = std::min(w, client - SplitPanel->width() - 1);
    w = std::max(w, 0);
    w = std::min(w, client - 50);
    w = std::max(w, 50);
    SplitFromX = w;
    // The tree and the check list stand at the same side of the bar, so both get the width and
    // switching between them does not move it.
    TreeMenuPanel->setFixedWidth(w);
    CheckListPanel->setFixedWidth(w);
    CheckListGrid->setColumnWidth(0, std::max(0, w - 5));
}

void TMainForm::SplitPanelMouseUp()
{
    StartSplit = false;
}

void TMainForm::Panel4Resize()
{
    // A window made narrower takes the room from the tree panel once bar and panel no longer fit.
    // The panel is not widened again when the window grows.
    const int room = WorkArea->width() - SplitPanel->width() - 2;
    if (room < TreeMenuPanel->width())
        TreeMenuPanel->setFixedWidth(std::max(0, room));
    // The logo is centred and the gradient spans the whole height, so a new size needs the whole
    // area painted, not just the strip that was uncovered.
    ClientArea->update();
}

void TMainForm::PaintBackground(QWidget *Target)
{
    try {
        QPainter p(Target);
        // The values are in the order of a Windows COLORREF, with red in the lowest byte: the top
        // colour has red D2, green E3 and blue 91.
        const QColor top = ColorFromColorRef(0x91E3D2), bottom = ColorFromColorRef(0x4B7369);
        PaintGradient(p, Target->rect(), top, bottom, gdVertical);
        if (LogoImage && !LogoImage->isNull()) {
            // In an area smaller than the logo the position becomes negative, which cuts the
            // picture equally on both sides instead of moving it.
            const QPoint at((Target->width() - LogoImage->width()) / 2, (Target->height() - LogoImage->height()) / 2);
            p.drawPixmap(at, *LogoImage);
        }
    } catch (...) {
        // drawing errors are ignored
    }
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SplitPanel) {
        // the panel gets other events too: only a mouse event is read as one
        const QEvent::Type type = event->type();
        // Moves are converted to the coordinates of WorkArea, because the bar itself travels with
        // the mouse and a position within it would say nothing about the panel's width. Moves made
        // with another button held are dropped by SplitPanelMouseMove, since no split was started.
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            SplitPanelMouseDown();
        else if (type == QEvent::MouseMove)
            SplitPanelMouseMove(
                SplitPanel->mapTo(WorkArea, static_cast<QMouseEvent *>(event)->position().toPoint()).x());
        else if (type == QEvent::MouseButtonRelease)
            SplitPanelMouseUp();
    } else if (watched == cbTableNames && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
            ReloadTableNames();
            // F5 is used up here and does not reach the combo box. The other watched events are
            // only observed and go on to the base class.
            return true;
        }
    } else if (watched == ClientArea && event->type() == QEvent::Resize) {
        Panel4Resize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    LayoutStatusBar();
    // The filter panel depends on the width alone, so a change of height does not lay it out
    // again.
    if (event->size().width() != event->oldSize().width())
        FitFilterPanel();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    LayoutStatusBar();
    // Only the first show counts: activated_ stops a second start-up when the window is hidden and
    // shown again. FormActivate is posted rather than called, so it runs after the show event has
    // been handled and may open dialogs over a finished window.
    if (StartProg && !activated_) {
        activated_ = true;
        wex::gui::postCall(this, [this] { FormActivate(); });
    }
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Coming to the front is ignored while the program is starting, so the check done on
    // activation does not run before the first table could be opened.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !StartProg)
        ApplicationEvents1Activate();
}

// ---------------------------------------------------------------- Help

void TMainForm::HelpWebClick()
{
    // The address comes from the settings file and could be any text, so it is tested before it
    // goes to the desktop. The result of the opening itself is not reported.
    if (!IsOpenableWebAddress(HomePageURL)) {
        InfoMessage(LangText(21), rtl::Format(LangText(691), HomePageURL), mtError);
        return;
    }
    documentOpener()(HomePageURL, true);
}

void TMainForm::HelpManualClick()
{
    if (!IsOpenableManual(ManualFileName)) {
        InfoMessage(LangText(21), rtl::Format(LangText(690), ManualFileName), mtError);
        return;
    }
    const int result = documentOpener()(ManualFileName, false);
    // The reason is cut to 256 characters and the file name follows it, so that a long system text
    // cannot push the name out of the message.
    if (result <= 32) {
        QString reason = ShellErrorMessage(result, QString()).trimmed();
        if (reason.isEmpty())
            reason = QStringLiteral("The file could not be opened.");
        InfoMessage(LangText(21), rtl::Format(u"%s&&%s"_qs, reason.left(256), ManualFileName), mtError);
    }
}

void TMainForm::HelpAboutClick()
{
    TAboutBox box(this);
    box.Execute();
}

// ---------------------------------------------------------------- close

void TMainForm::FileExitClick()
{
    // The table is closed by its own command first, so that its questions and saving come while
    // the window is still complete. The close event then finds no table and goes straight to the
    // clean-up.
    if (DBTable)
        FileCloseClick();
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The table's command has to run before FormClose, which closes a remaining table directly.
    // The event is not refused in this method, so the window closes in any case.
    FormCloseQuery();
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainForm::FormCloseQuery()
{
    if (DBTable && !closed_)
        FileCloseClick();
}

void TMainForm::FormClose()
{
    if (closed_)
        return;
    // Set before the work begins, so that a second call, from the destructor or from something set
    // off below, returns at once and frees nothing twice.
    closed_ = true;
    // The record view and the data source let go of the dataset first. Whatever is freed below
    // would otherwise still be shown, and its closing would send notifications to the controls.
    DBRecordEdit->SetDataSource(nullptr);
    DataSource.SetDataSet(nullptr);
    delete dbFilter;
    dbFilter = nullptr;
    CloseTreeMenu();
    if (DBTable)
        CloseTable(DBTable);
    // A settings file that cannot be written is reported and the clean-up goes on. The destructor
    // calls this method too, and an exception that left it there would end the program.
    try {
        SaveSettings();
    } catch (const std::exception &e) {
        wex::gui::showPlainMessage(QString::fromUtf8(e.what()));
    }
    // The users are freed before what they use: first the SQL dialog, then the datasets, and the
    // connection they work over last.
    FreeSQLDialog();
    FreeDataSets();
    FreeConnection();
    SortList.clear();
    DBSearchRec->SetDatasource(nullptr);
    UnloadLanguage();
    LinkEnvList.reset();
}

// ---------------------------------------------------------------- settings

void TMainForm::LoadSettings()
{
    // The program type is read with the first file but applied at the very end. SetProgType may
    // force ReadOnly on, and the DBReadOnly entry of the second file would otherwise overwrite
    // that.
    QString progType;
    {
        rtl::IniFile ini(DBIniFileName);
        const QString sys = QStringLiteral("System");
        progType = ini.ReadString(sys, QStringLiteral("ProgramType"), QString());
        OptionsFlatBtn->setChecked(ini.ReadBool(sys, QStringLiteral("FlatButton"), true));
        UseQuotedTableNames = ini.ReadBool(sys, QStringLiteral("UseQuotedTableNames"), true);
        OptionsQuoteTableNames->setChecked(UseQuotedTableNames);
        HomePageURL = ini.ReadString(sys, QStringLiteral("WeXHomePage"), kDefaultHomePage);
        // Three forms are accepted. An empty entry means the manual of the current language in the
        // program folder; a bare name such as "guide.pdf" is looked for in the program folder; an
        // entry that holds a '/' after conversion is taken as a path of its own.
        const QString manual = ini.ReadString(sys, QStringLiteral("Manual"), QString());
        DefaultJetEngineType = 5;
        if (manual.isEmpty())
            ManualFileName = rtl::ProgramFileToRead(ProgramDir, rtl::Format(u"DBMAN_%s.PDF"_qs, GetLanguageCode()));
        else if (!rtl::ConvertStoredPath(manual).contains(QLatin1Char('/')))
            ManualFileName = rtl::ProgramFileToRead(ProgramDir, manual);
        else
            ManualFileName = rtl::ConvertStoredPath(manual);
        IsTornu = ini.ReadBool(sys, QStringLiteral("IsTornu"), true);
        ApplyFlatButtons();
        const QString flt = QStringLiteral("Filter");
        LastFilterField = ini.ReadString(flt, QStringLiteral("Field"), QString());
        LastFilterFunction = ini.ReadInteger(flt, QStringLiteral("Function"), 0);
        LastFilterValue1 = ini.ReadString(flt, QStringLiteral("Value1"), QString());
        LastFilterValue2 = ini.ReadString(flt, QStringLiteral("Value2"), QString());
    }
    if (QFileInfo(KVRiniFileName).isFile()) {
        rtl::IniFile kvr(KVRiniFileName);
        QString dbPath = kvr.ReadString(QStringLiteral("Libraries"), QStringLiteral("DatabasePath"), QString());
        static const QRegularExpression sysdir(QStringLiteral("%sysdir%"), QRegularExpression::CaseInsensitiveOption);
        // The folder goes in with its trailing delimiter, so an entry that has its own separator
        // gets two: with /opt/app, "%sysdir%/data" becomes "/opt/app//data". The next line reduces
        // them to one.
        dbPath.replace(sysdir, rtl::IncludeTrailingPathDelimiter(ProgramDir));
        dbPath = rtl::ConvertStoredPath(dbPath).replace(u"//"_qs, u"/"_qs);
        LinkDefaultDir = dbPath;
        // The value read from the first file serves as the default here, so this file overrides it
        // only when it has the entry.
        IsTornu = kvr.ReadBool(QStringLiteral("Database"), QStringLiteral("IsTornu"), IsTornu);
        // Only the word "Yes", in any case, makes the data read-only; "1" or "True" does not, nor
        // does a missing entry.
        ReadOnly = kvr.ReadString(QStringLiteral("SystemData"), QStringLiteral("DBReadOnly"), QStringLiteral("No"))
                       .compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
        bool made = false;
        for (const QString &key : kvr.ReadSection(QStringLiteral("Database"))) {
            if (!key.startsWith(QLatin1String("LINKENV"), Qt::CaseInsensitive))
                continue;
            const QString value = kvr.ReadString(QStringLiteral("Database"), key, QString());
            if (value.isEmpty())
                continue;
            // The list is made and emptied at the first usable entry, not before the loop. A file
            // without any LINKENV value thus leaves an existing list as it is, and one with values
            // replaces it whole.
            if (!made) {
                if (!LinkEnvList)
                    LinkEnvList = std::make_unique<rtl::StringList>();
                LinkEnvList->Clear();
                made = true;
            }
            LinkEnvList->Add(value);
        }
        if (Gui) {
            // A missing entry counts as "Yes", so both display options are on unless the file says
            // something else.
            const auto yes = [&](const QString &sec, const QString &key) {
                return kvr.ReadString(sec, key, QStringLiteral("Yes")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
            };
            Gui->UseLargeIcons = yes(QStringLiteral("DisplaySetup"), QStringLiteral("UseLargeIcons"));
            Gui->GradientEnable = yes(QStringLiteral("DisplaySetup"), QStringLiteral("GradientBars"));
            // The present colour is passed as the default, so a missing entry leaves it unchanged.
            Gui->GradientEndColor = ColorFromColorRef(kvr.ReadInteger(
                QStringLiteral("ColorSetup"), QStringLiteral("GradientBarColor"), ColorToColorRef(Gui->GradientEndColor)));
            Gui->GradientHotTrackColor = ColorFromColorRef(kvr.ReadInteger(QStringLiteral("ColorSetup"),
                                                                           QStringLiteral("HotTrackColor"),
                                                                           ColorToColorRef(Gui->GradientHotTrackColor)));
        }
    }
    // The comparison ignores case. A missing or unknown type ends as ptNone, which is read-only:
    // full use needs the entry to say so.
    if (progType.compare(QLatin1String("Ostrel"), Qt::CaseInsensitive) == 0)
        SetProgType(ptOstrel);
    else if (progType.compare(QLatin1String("KVRDB"), Qt::CaseInsensitive) == 0)
        SetProgType(ptKVRDB);
    else
        SetProgType(ptNone);
}

// Narrows the window to what the program type allows. Hiding goes one way: nothing here shows an
// item again, so a later call with ptKVRDB would not bring back what an earlier one took away. The
// constructor therefore runs it once, by way of LoadSettings.
void TMainForm::SetProgType(TProgType Value)
{
    fProgtype = Value;
    if (Value == ptKVRDB)
        return;
    // Both restricted types are read-only, whatever the settings file says about it.
    ReadOnly = true;
    for (QAction *a :
         {FileNew, FilePack, FileUpdateIndex, FileImport, FileExport, FileLine3, CutToolBtn, CopyToolBtn, PasteToolBtn})
        a->setVisible(false);
    if (Value == ptOstrel) {
        for (QAction *a : {FileOpen, FileClose, FileLine1, FileProperties, FIleLine2})
            a->setVisible(false);
        Menu1->menuAction()->setVisible(false);
        // the tool button shares the open action; the partner mode shows no open command at all
    } else {
        for (QAction *a : {EditCut, EditCopy, EditPaste, EditLine1, acUndeleteRecord, EditLine2, MenuEditor, MenuLIne2,
                           MenuRubrix, DBGridUndelete})
            a->setVisible(false);
        // The button has a visibility of its own, so hiding its action in the loop above is not
        // relied on.
        UndeleteBtn->hide();
    }
}

// Passes the one setting to the buttons that do not follow it by themselves. The constructor calls
// it again after the shared look is applied, so that the setting has the last word over the look.
void TMainForm::ApplyFlatButtons()
{
    const bool flat = OptionsFlatBtn->isChecked();
    for (TDBNavigator *n : {DBNavigator1, DBNavigator2, DBNavigator4})
        n->SetFlat(flat);
    for (QToolButton *b : {RefreshBtn, UndeleteBtn})
        b->setAutoRaise(flat);
    DBRecordEdit->Setflat(flat);
}

bool TMainForm::GetFlatButtons() const
{
    return OptionsFlatBtn->isChecked();
}

// Writes back only the last filter. The other values LoadSettings reads are left in the file as
// they were. Errors are not caught here; FormClose shows them.
void TMainForm::SaveSettings()
{
    EnsureUnicodeFile(DBIniFileName);
    // The in-memory form collects the four values and writes them in one go at UpdateFile; without
    // that call nothing would reach the disk.
    rtl::MemIniFile ini(DBIniFileName);
    const QString flt = QStringLiteral("Filter");
    ini.WriteInteger(flt, QStringLiteral("Function"), LastFilterFunction);
    ini.WriteString(flt, QStringLiteral("Field"), LastFilterField);
    ini.WriteString(flt, QStringLiteral("Value1"), LastFilterValue1);
    ini.WriteString(flt, QStringLiteral("Value2"), LastFilterValue2);
    ini.UpdateFile();
}

void TMainForm::SaveDatabaseDir()
{
    QString folder;
    const QString name = DBTable ? DBTable->TableName() : QString();
    // A table name with a '/' is a path, and its folder is taken. A bare name, or no table at all,
    // gives the current directory, which RestoreDatabaseDir sets at the next start.
    if (!name.isEmpty() && name.contains(QLatin1Char('/')))
        folder = QFileInfo(name).absolutePath();
    else
        folder = QDir::currentPath();
    try {
        EnsureUnicodeFile(DBIniFileName);
        rtl::IniFile ini(DBIniFileName);
        ini.WriteString(QStringLiteral("System"), QStringLiteral("DatabaseDir"), folder);
    } catch (...) {
        // the folder is remembered the next time
    }
}

void TMainForm::RestoreDatabaseDir()
{
    try {
        rtl::IniFile ini(DBIniFileName);
        const QString dir =
            rtl::ConvertStoredPath(ini.ReadString(QStringLiteral("System"), QStringLiteral("DatabaseDir"), QString()));
        // A stored folder on a drive that is not ready is passed over, and the current directory
        // then stays as it is. The same holds for an empty entry or a file that cannot be read.
        if (!dir.isEmpty() && IsDriveReady(dir))
            QDir::setCurrent(dir);
    } catch (...) {
    }
}

// A failure to write is ignored, so that a read-only settings file does not disturb the work with
// the database.
void TMainForm::SaveJetEngineType()
{
    try {
        rtl::IniFile ini(DBIniFileName);
        ini.WriteInteger(QStringLiteral("System"), QStringLiteral("JetEngineType"), DefaultJetEngineType);
    } catch (...) {
    }
}
