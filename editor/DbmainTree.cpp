// The main window's tree menu: opening it with each table, showing and hiding it, coupling the
// grid to the selected point, reloading it, its set-up and editor, and the conversion of a DOS
// table file by Rubrix with the table reopened afterwards.
#include "editor/Dbmain.h"
#include "editor/DbmainHooks.h"

#include "core/AppCall.h"
#include "core/Wexutils.h"
#include "core/db/wexQuery.h"
#include "core/ui/Language.h"
#include "core/UniCodeUtils.h"
#include "core/ui/Msgdlg.h"
#include "editor/dbTVMenuEditor.h"
#include "platform/db/DataSet.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "views/DbTVMenu.h"
#include "views/Menusetu.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>

#include <functional>

using wex::gui::ScopedCursor;

namespace
{

// Hands the events of one object to a function.
class TEventHook : public TWindowHook
{
public:
    // The hook takes parent as its Qt parent and f as the judge of each event it filters.
    TEventHook(QObject *parent, std::function<bool(QObject *, QEvent *)> f) : TWindowHook(parent), f_(std::move(f)) {}

protected:
    // Returning true from the function stops the event before it reaches the watched object; false
    // lets it go on.
    bool eventFilter(QObject *watched, QEvent *event) override { return f_(watched, event); }

private:
    std::function<bool(QObject *, QEvent *)> f_;
};

// Looks the action up by object name. The callers use the result without testing it, so the names
// they pass must match the form's object names exactly, case included.
QAction *popupItem(QObject *owner, const char *name)
{
    return owner->findChild<QAction *>(QLatin1String(name));
}

} // namespace

// Creates TreeMenu and wires it, so it has to run before the other methods that use the pointer
// untested, such as OpenTreeMenu. A command with an item in both the main menu and the tree's
// popup gets the same handler for both; the handlers keep the two check marks equal.
void TMainForm::BuildTreeMenu()
{
    TreeMenu = new TDBTreeViewMenu(TreeMenuPanel);
    TreeMenu->setObjectName(QStringLiteral("TreeMenu"));
    TreeMenu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeMenu->SetShowRoot(true);
    const QString root = LangText(595);
    TreeMenu->SetRootName(root.isEmpty() ? QStringLiteral("Blank") : root);
    TreeMenu->SetActive(false);
    TreeMenuPanel->layout()->addWidget(TreeMenu);
    // With this policy Qt makes no context menu event and delivers the right button as a plain
    // mouse press, which TreeEventFilter uses to open the popup.
    TreeMenu->setContextMenuPolicy(Qt::PreventContextMenu);
    TreeMenu->setAcceptDrops(true);
    TreeMenu->viewport()->setAcceptDrops(true);
    // An item view gets its mouse and drop events on the viewport, so the filter sits there and
    // its positions are viewport coordinates, as itemAt expects.
    TreeMenu->viewport()->installEventFilter(
        new TEventHook(this, [this](QObject *o, QEvent *e) { return TreeEventFilter(o, e); }));
    connect(TreeMenu, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *n) { TreeMenuExpanding(n); });

    // Looked up before the handler calls below and before EnableTreeMenuCommands, which both use
    // the pointer.
    DBGridMoveTOMenu = popupItem(this, "DBGridMoveTOMenu");
    for (QAction *a : {MenuShowUsed, MenuHiddenRecord})
        a->setCheckable(true);
    for (const char *name : {"TreeMenuActive", "TreeMenuShow", "TreeMEnuShowUsed", "TreeMenuShowhiddenRecords"})
        popupItem(this, name)->setCheckable(true);
    // A checkable item has toggled itself before its handler runs: the handlers do the toggling.
    const auto handler = [this](QAction *item, void (TMainForm::*run)()) {
        // Undoing Qt's own toggle gives the handler the old state. An unchecked MenuShow becomes
        // checked by the click, is set back to unchecked here, and MenuShowClick then checks it
        // together with its popup twin. setChecked does not emit triggered, so this does not call
        // the handler again.
        connect(item, &QAction::triggered, this, [this, item, run] {
            if (item->isCheckable())
                item->setChecked(!item->isChecked());
            (this->*run)();
        });
    };
    handler(MenuActive, &TMainForm::MenuActiveClick);
    handler(popupItem(this, "TreeMenuActive"), &TMainForm::MenuActiveClick);
    handler(MenuShow, &TMainForm::MenuShowClick);
    handler(popupItem(this, "TreeMenuShow"), &TMainForm::MenuShowClick);
    handler(MenuShowUsed, &TMainForm::MenuShowUsedClick);
    handler(popupItem(this, "TreeMEnuShowUsed"), &TMainForm::MenuShowUsedClick);
    handler(MenuHiddenRecord, &TMainForm::MenuHiddenRecordClick);
    handler(popupItem(this, "TreeMenuShowhiddenRecords"), &TMainForm::MenuHiddenRecordClick);
    handler(MenuRefresh, &TMainForm::MenuRefreshClick);
    handler(popupItem(this, "TreeMenuReload"), &TMainForm::MenuRefreshClick);
    handler(MenuProperties, &TMainForm::MenuPropertiesClick);
    handler(MenuEditor, &TMainForm::MenuEditorClick);
    handler(MenuRubrix, &TMainForm::MenuRubrixClick);
    handler(DBGridMoveTOMenu, &TMainForm::DBGridMoveTOMenuClick);
    handler(TreeMenuInsert, &TMainForm::TreeMenuInsertClick);
    handler(DBGridInsertRecord, &TMainForm::TreeMenuInsertClick);
    // the Menu menu shows whether Rubrix can run for the table now
    connect(Menu1, &QMenu::aboutToShow, this, [this] {
        // Tested as the menu opens, because the .TAB file can appear or vanish while the table
        // stays open.
        MenuRubrix->setEnabled(DBTable && isEnabled() && !RubrixTabFile().isEmpty());
    });
    MenuRubrix->setEnabled(false);
    MenuEditor->setEnabled(true);
    // Passes ShowAll as false whatever MenuShowUsed says, unlike MenuRefreshClick, which follows
    // that item.
    RebuildTreeMenuUsed = [this] { return RebuildTreeMenu(false); };
}

// Receives the viewport's events from the hook set in BuildTreeMenu. True means the event is dealt
// with and the tree does not see it.
bool TMainForm::TreeEventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint p = me->position().toPoint();
        TreeMenuMouseDown(me->button(), p.x(), p.y());
        // The right press ends here, since TreeMenuMouseDown has already selected the item and
        // opened the popup. Other buttons go on to the tree for its normal selection.
        return me->button() == Qt::RightButton;
    }
    case QEvent::MouseButtonDblClick:
        TreeMenuDblClick();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto *de = static_cast<QDragMoveEvent *>(event);
        if (TreeMenuDragOver(de->source()))
            de->acceptProposedAction();
        else
            de->ignore();
        // Consumed whether accepted or ignored, so that the tree's own drag handling cannot change
        // the answer.
        return true;
    }
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(event);
        if (!TreeMenuDragOver(de->source())) {
            de->ignore();
            return true;
        }
        de->acceptProposedAction();
        const QPoint p = de->position().toPoint();
        // Source and position are copied out because the event object no longer exists when the
        // posted call runs.
        QObject *source = de->source();
        // the drop ends the drag's own loop first; the record moves afterwards
        wex::gui::postCall(this, [this, source, p] { TreeMenuDragDrop(source, p.x(), p.y()); });
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- opening and closing

int TMainForm::OpenTreeMenu()
{
    // Returns 0 when the menu opened, otherwise the code from OpenMenu or mrNoMenu. IsTornu is
    // handed over before OpenMenu runs.
    TreeMenu->SetIsTornu(IsTornu);
    int code;
    try {
        code = TreeMenu->OpenMenu(ProgramDir, DataDir, DBTable);
    } catch (const std::exception &) {
        // An exception is turned into a code, so that both kinds of failure take the same clean-up
        // below.
        code = mrNoMenu;
    }
    if (code != 0) {
        // MenuShowClick toggles, hence the test: it is called just to hide a tree that is showing.
        // The marks and the active state are then cleared explicitly, whatever that call left.
        if (MenuShow->isChecked())
            MenuShowClick();
        EnableTreeMenuCommands(false);
        MenuActive->setChecked(false);
        popupItem(this, "TreeMenuActive")->setChecked(false);
        TreeMenu->SetActive(false);
        return code;
    }
    try {
        TreeMenu->SetActive(MenuActive->isChecked());
        // isHidden tells whether the panel itself was hidden, not whether it can be seen, so the
        // test also holds while the main window is not on screen yet. MenuShowClick then shows the
        // panel and activates the menu if it was inactive.
        if (TreeMenuPanel->isHidden())
            MenuShowClick();
        // MenuShowUsed unchecked means ShowAll is true.
        RebuildTreeMenu(!MenuShowUsed->isChecked());
        if (TreeMenu->topLevelItemCount() > 0)
            TreeMenu->setCurrentItem(TreeMenu->topLevelItem(0));
        EnableTreeMenuCommands(true);
        // Applied again from the item, because MenuShowClick may have changed MenuActive since the
        // first call.
        TreeMenu->SetActive(MenuActive->isChecked());
    } catch (const std::exception &) {
        MenuActiveClick();
    }
    return code;
}

// Does nothing before BuildTreeMenu has run. The order matters: the views leave the menu's dataset
// first, then the menu closes, and last it drops its table and connection.
void TMainForm::CloseTreeMenu()
{
    if (!TreeMenu)
        return;
    // the views go back to the table before the menu frees its range query
    db::TDataSet *table = DBTable ? DBTable->Dataset() : nullptr;
    db::TDataSet *shown = DataSource.DataSet();
    // The views are rebound just when they show the menu's dataset, or the query's dataset while
    // hidden records are listed. A view already on the table, or on some other dataset, is left
    // alone.
    if (shown && shown != table &&
        (shown == TreeMenu->DataSet() || (DBQuery && shown == DBQuery->Dataset() && MenuHiddenRecord->isChecked()))) {
        // Posted while the old dataset is still bound, as the edit belongs to that one.
        PostPendingEdit();
        DBRecordEdit->SetDataSource(nullptr);
        BindDataSource(table);
        DBRecordEdit->SetDataSource(&DataSource);
    }
    if (MenuHiddenRecord->isChecked()) {
        // The marks are set directly. The handlers hang on triggered, which setChecked does not
        // emit, so no command runs during the close.
        MenuHiddenRecord->setChecked(false);
        popupItem(this, "TreeMenuShowhiddenRecords")->setChecked(false);
        CheckListPanel->hide();
    }
    TreeMenuPanel->hide();
    SplitPanel->hide();
    // The panel and this mark must change together. OpenTreeMenu finds the panel hidden and calls
    // MenuShowClick, which toggles the mark: were it still checked, that call would hide the tree
    // instead of showing it.
    MenuShow->setChecked(false);
    MenuActive->setChecked(false);
    for (const char *name : {"TreeMenuShow", "TreeMenuActive"})
        popupItem(this, name)->setChecked(false);
    try {
        TreeMenu->SetActive(false);
        TreeMenu->CloseMenu();
    } catch (const std::exception &) {
        // the menu goes with the table anyway
    }
    // the table and a shared connection may be freed after this
    TreeMenu->SetTable(nullptr);
    TreeMenu->SetDBConnection(nullptr);
    EnableTreeMenuCommands(false);
}

// Needs both the tree's own state and the menu item, so a state changed halfway through a switch
// counts as inactive.
bool TMainForm::TreeMenuActive() const
{
    return TreeMenu && TreeMenu->Active() && MenuActive->isChecked();
}

QString TMainForm::TreeMenuTableName() const
{
    return TreeMenu ? TreeMenu->GetDBandTableName() : QString();
}

// Null while the menu is inactive, even if the tree still holds a dataset.
db::TDataSet *TMainForm::TreeMenuDataSet() const
{
    return TreeMenu && TreeMenu->Active() ? TreeMenu->DataSet() : nullptr;
}

// Value turns the tree commands on or off as a group. The hidden-records and move commands also
// need the tree to be showing, while MenuRubrix ignores Value and depends on the table and its
// .TAB file.
void TMainForm::EnableTreeMenuCommands(bool Value)
{
    for (QAction *a : {MenuShow, MenuShowUsed, MenuActive, MenuRefresh})
        a->setEnabled(Value);
    MenuHiddenRecord->setEnabled(Value && MenuShow->isChecked());
    MenuRubrix->setEnabled(DBTable && isEnabled() && !RubrixTabFile().isEmpty());
    for (const char *name : {"TreeMenuShow", "TreeMEnuShowUsed", "TreeMenuActive", "TreeMenuReload"})
        popupItem(this, name)->setEnabled(Value);
    // Copied from the main menu's item, so the popup cannot differ from it.
    popupItem(this, "TreeMenuShowhiddenRecords")->setEnabled(MenuHiddenRecord->isEnabled());
    DBGridMoveTOMenu->setEnabled(Value && MenuShow->isChecked());
}

// Returns what UpdateMenu reports, or false if it throws. Callers get no exception from the update
// itself, and the cursor goes back when the scope ends.
bool TMainForm::RebuildTreeMenu(bool ShowAll)
{
    ScopedCursor wait(Qt::BusyCursor);
    ShowProgressBar();
    TreeMenu->SetProgressBar(ProgressBar);
    bool result = false;
    try {
        result = TreeMenu->UpdateMenu(ShowAll, QString());
    } catch (const std::exception &) {
        result = false;
    }
    // The tree has the progress bar just for the update; since the catch swallows the exception,
    // this and the hide also run after a failure.
    TreeMenu->SetProgressBar(nullptr);
    ProgressBar->hide();
    return result;
}

// ---------------------------------------------------------------- commands

void TMainForm::MenuShowClick()
{
    // Posted first, because the steps below can bind the views to another dataset.
    PostPendingEdit();
    // Must change before MenuActiveClick is called. That method calls back here when the tree is
    // active and MenuShow is unchecked; with the mark already set, the two end after one round.
    MenuShow->setChecked(!MenuShow->isChecked());
    popupItem(this, "TreeMenuShow")->setChecked(MenuShow->isChecked());
    if (MenuShow->isChecked()) {
        if (!MenuActive->isChecked())
            MenuActiveClick();
        SplitPanel->show();
        TreeMenuPanel->show();
        MenuHiddenRecord->setEnabled(true);
        popupItem(this, "TreeMenuShowhiddenRecords")->setEnabled(true);
        update();
    } else {
        TreeMenuPanel->hide();
        SplitPanel->hide();
        MenuHiddenRecord->setEnabled(false);
        popupItem(this, "TreeMenuShowhiddenRecords")->setEnabled(false);
        // Hidden records are listed just while the tree shows, so hiding the tree also ends that
        // list, before the menu itself is deactivated.
        if (MenuHiddenRecord->isChecked()) {
            MenuHiddenRecord->setChecked(false);
            popupItem(this, "TreeMenuShowhiddenRecords")->setChecked(false);
            ShowHiddenRecords(false);
        }
        update();
        // Hiding the tree also releases the grid: MenuActiveClick binds it back to the whole
        // table. MenuActive is unchecked by then, so it does not call back here.
        if (MenuActive->isChecked())
            MenuActiveClick();
    }
    DBGridMoveTOMenu->setEnabled(MenuShow->isEnabled() && MenuShow->isChecked());
}

// Couples the grid to the tree or returns it to the table. The new state is the opposite of
// MenuActive's mark, so the mark must still show the old one on entry.
void TMainForm::MenuActiveClick()
{
    PostPendingEdit();
    ScopedCursor wait(Qt::BusyCursor);
    try {
        TreeMenu->SetActive(!MenuActive->isChecked());
    } catch (const std::exception &) {
        // the menu stays inactive when it cannot activate
    }
    // Read back from the tree rather than assumed, so a failed activation leaves both items
    // unchecked.
    MenuActive->setChecked(TreeMenu->Active());
    popupItem(this, "TreeMenuActive")->setChecked(MenuActive->isChecked());
    // Sorting is offered while the views are on the table itself, and just if there are orders to
    // choose from.
    if (!SortList.isEmpty())
        EditSort->setEnabled(!TreeMenu->Active());
    if (TreeMenu->Active()) {
        if (DataSource.DataSet() != TreeMenu->DataSet()) {
            // the record view lets go of the fields before the views change dataset
            DBRecordEdit->SetDataSource(nullptr);
            BindDataSource(TreeMenu->DataSet());
            DBRecordEdit->SetDataSource(&DataSource);
        }
    } else if (DBTable) {
        db::TDataSet *table = DBTable->Dataset();
        try {
            // The views were on another dataset, so the table is read again before they return to
            // it. A failed refresh is ignored and the views come back all the same.
            if (DataSource.DataSet() != table && table->Active())
                table->Refresh();
        } catch (const std::exception &) {
        }
        DBRecordEdit->hide();
        DBRecordEdit->SetDataSource(nullptr);
        BindDataSource(table);
        DBRecordEdit->SetDataSource(&DataSource);
        ShowViews();
        // Disabling can be nested, so one EnableControls call may not be enough: three outstanding
        // disables take three passes.
        while (table->ControlsDisabled())
            table->EnableControls();
        // the order chosen before the menu took the table over
        QAction *checked = nullptr;
        for (QAction *a : EditSortMenu->actions())
            if (a->isChecked()) {
                checked = a;
                break;
            }
        if (checked) {
            // The action's data is the position of its entry in SortList.
            const QString entry = SortList.value(checked->data().toInt());
            try {
                // An engine table takes the entry as an index name. An ADO dataset with a client
                // cursor, not opened table-direct, takes it as a sort text: NAME becomes "NAME
                // ASC". Other cases cannot restore the order, so the mark is removed and sorting
                // is switched off.
                if (ShowsBDETable()) {
                    DBTable->SetIndexName(entry);
                } else if (ShowsADODataset() && DBTable->CursorLocation() == clUseClient && !DBTable->TableDirect()) {
                    DBTable->SetSort(entry + u" ASC"_qs);
                } else {
                    checked->setChecked(false);
                    EditSort->setEnabled(false);
                }
            } catch (const std::exception &) {
                checked->setChecked(false);
                EditSort->setEnabled(false);
            }
        }
    }
    // Activating a hidden tree also shows it. MenuActive is already checked here, so MenuShowClick
    // does not call this method again.
    if (!MenuShow->isChecked() && MenuActive->isChecked())
        MenuShowClick();
}

void TMainForm::MenuShowUsedClick()
{
    PostPendingEdit();
    MenuShowUsed->setChecked(!MenuShowUsed->isChecked());
    popupItem(this, "TreeMEnuShowUsed")->setChecked(MenuShowUsed->isChecked());
    // Repaints and handles waiting messages first, so that the window shows the new state before
    // the rebuild keeps the thread busy.
    repaint();
    wex::gui::processMessages();
    MenuRefreshClick();
}

void TMainForm::MenuRefreshClick()
{
    PostPendingEdit();
    RebuildTreeMenu(!MenuShowUsed->isChecked());
}

void TMainForm::MenuPropertiesClick()
{
    TMenuSetup dialog(this);
    if (!dialog.Execute(TreeMenu))
        return;
    repaint();
    // The name is taken before the views close, because it is needed to open the table again with
    // the new set-up. The tree's own table comes first, then DBTable; with neither, nothing is
    // reopened.
    const QString name = TreeMenu->Table() ? TreeMenu->Table()->TableName()
                         : DBTable        ? DBTable->TableName()
                                          : QString();
    ClosePendingViews();
    if (DBTable && !name.isEmpty())
        OpenTable(name);
}

void TMainForm::MenuEditorClick()
{
    TDBTreeViewMenuEditor editor(nullptr);
    editor.SetFlatBtn(GetFlatButtons());
    // Pairs the editor's help items with the main window's, so they show the same text and run the
    // same commands.
    const struct {
        QAction *item, *from;
        void (TMainForm::*run)();
    } help[] = {{editor.MHelpAbout, HelpAbout, &TMainForm::HelpAboutClick},
                {editor.MhelpManual, HelpManual, &TMainForm::HelpManualClick},
                {editor.Mhelpweb, HelpWeb, &TMainForm::HelpWebClick}};
    for (const auto &h : help) {
        if (!h.item)
            continue;
        h.item->setText(h.from->text());
        // The manual item alone takes over the shortcut as well.
        if (h.item == editor.MhelpManual)
            h.item->setShortcut(h.from->shortcut());
        // Drops whatever was connected to the item, so one click runs just the main window's
        // command.
        QObject::disconnect(h.item, &QAction::triggered, nullptr, nullptr);
        connect(h.item, &QAction::triggered, this, [this, run = h.run] { (this->*run)(); });
    }
    // Prefers the menu's own table and connection. Without them the editor starts with no table
    // name, on the main window's connection if there is one.
    if (TreeMenu->DBConnection())
        editor.Execute(TreeMenu->MenuTableName(), TreeMenu->DBConnection(), TreeMenu->IsTornu());
    else if (DBConnection)
        editor.Execute(QString(), DBConnection, TreeMenu->IsTornu());
    else
        editor.Execute(QString(), nullptr, TreeMenu->IsTornu());
}

// ---------------------------------------------------------------- Rubrix

QString TMainForm::RubrixTabFile() const
{
    // Table name CLIENTS.DBF gives CLIENTS.TAB. A relative name is resolved against the current
    // folder, an absolute one stays. If the exact spelling is not there, the folder is searched
    // without regard to case, so clients.tab is found too; an empty result means there is no such
    // file.
    if (!DBTable)
        return QString();
    const QString name = DBTable->TableName();
    if (name.isEmpty())
        return QString();
    const QString full = QDir::current().absoluteFilePath(rtl::ChangeFileExt(name, QStringLiteral(".TAB")));
    const QFileInfo fi(full);
    if (fi.isFile())
        return full;
    return rtl::FindFileNoCase(fi.absolutePath(), fi.fileName());
}

QString TMainForm::RubrixProgram() const
{
    // When nothing is found the expected path is returned anyway, so that the failure message in
    // MenuRubrixClick can name it.
    const QString found = rtl::FindFileNoCase(ProgramDir, QStringLiteral("rubrix"));
    return found.isEmpty() ? JoinPath(ProgramDir, QStringLiteral("rubrix")) : found;
}

namespace
{

// What Rubrix leaves in a set-up file: its menu link, and whether the file was written.
struct RubrixLink {
    // The defaults describe a missing file, so two missing files compare as equal.
    bool exists = false;
    QDateTime written;
    QStringList values;
};

RubrixLink rubrixLinkIn(const QString &file)
{
    RubrixLink link;
    const QFileInfo fi(file);
    if (file.isEmpty() || !fi.isFile())
        return link;
    // Existence and time are set before the read, so a file that cannot be parsed still counts as
    // present, with no values.
    link.exists = true;
    link.written = fi.lastModified();
    try {
        link.values = rtl::IniFile(file).ReadSectionValues(QStringLiteral("MenuLink"));
    } catch (const std::exception &) {
    }
    return link;
}

} // namespace

// Notes the link beside the table, lets go of the table and menu, runs Rubrix and waits, copies a
// new link into the program's own set-up file, and opens the table again.
void TMainForm::MenuRubrixClick()
{
    if (!DBTable)
        return;
    // Kept as a copy, since the table is closed before the name is used to reopen it.
    const QString name = DBTable->TableName();
    QString tab = RubrixTabFile();
    if (tab.isEmpty())
        tab = QDir::current().absoluteFilePath(rtl::ChangeFileExt(name, QStringLiteral(".TAB")));
    const QString program = RubrixProgram();
    // Rubrix links the menu in the set-up file beside the table; with a data folder in use this
    // program reads its own copy there, which then has to learn the new link.
    QString ownSetup, besideSetup;
    if (DBTable->DBConnection()) {
        ownSetup = DBTable->GetIDBFIleNAme(ProgramDir, DataDir);
        besideSetup = DBTable->DBConnection()->GetIDBFileName(ProgramDir, QString(), name);
    }
    // Compared as absolute paths, so two spellings of one file do not count as a separate copy.
    const bool ownCopy = !ownSetup.isEmpty() && !besideSetup.isEmpty() &&
                         QFileInfo(ownSetup).absoluteFilePath() != QFileInfo(besideSetup).absoluteFilePath();
    const RubrixLink before = ownCopy ? rubrixLinkIn(besideSetup) : RubrixLink();
    // Rubrix rewrites the menu table and the data table: nothing of ours may hold them
    DBRecordEdit->SetDataSource(nullptr);
    CloseTreeMenu();
    CloseTable(DBTable);
    // Rubrix speaks this program's language, whichever Language.ini it would read itself.
    const bool hadLanguage = qEnvironmentVariableIsSet(LanguageCodeVariable);
    const QByteArray oldLanguage = qgetenv(LanguageCodeVariable);
    // A started program inherits this process's environment, so the variable is set here and put
    // back after the wait.
    qputenv(LanguageCodeVariable, GetLanguageCode().toUtf8());
    bool started = false;
    try {
        started = ExecAndWait(program, {tab});
    } catch (const std::exception &) {
        started = false;
    }
    // qgetenv gives an empty array both for an empty variable and for a missing one; hadLanguage
    // tells which of the two to restore.
    if (hadLanguage)
        qputenv(LanguageCodeVariable, oldLanguage);
    else
        qunsetenv(LanguageCodeVariable);
    if (started && ownCopy) {
        const RubrixLink after = rubrixLinkIn(besideSetup);
        // The copy is updated when a link is present and the file's values, time or existence
        // changed during the run. Equal values with a newer time therefore count as written; an
        // empty section leaves the copy as it is.
        if (!after.values.isEmpty() && (after.values != before.values || after.written != before.written ||
                                        after.exists != before.exists)) {
            try {
                if (EnsureUnicodeFile(ownSetup)) {
                    rtl::IniFile own(ownSetup);
                    // Erased first, so that keys absent from the new link do not linger.
                    own.EraseSection(QStringLiteral("MenuLink"));
                    for (const QString &line : after.values) {
                        const qsizetype eq = line.indexOf(u'=');
                        // Splits at the first equals sign: "A=B=C" gives key A and value "B=C".
                        // Lines without one, or with nothing before it, are skipped.
                        if (eq > 0)
                            own.WriteString(QStringLiteral("MenuLink"), line.left(eq), line.mid(eq + 1));
                    }
                }
            } catch (const std::exception &) {
                // the menu shows as the copy has it
            }
        }
    }
    // in every case the table opens again, with the menu Rubrix wrote
    OpenTable(name);
    // Shown after the table is open again. A throw from ExecAndWait counts as not started.
    if (!started)
        InfoMessage(LangText(21), rtl::Format(LangText(473), program), mtError);
}

// ---------------------------------------------------------------- tree events

void TMainForm::TreeMenuMouseDown(Qt::MouseButton Button, int X, int Y)
{
    if (Button != Qt::RightButton)
        return;
    // The item under the pointer becomes the current one before the popup opens, so the popup's
    // commands apply to the item clicked and not to the earlier selection.
    TreeMenu->setCurrentItem(TreeMenu->itemAt(QPoint(X, Y)));
    TreePopupMenu->popup(TreeMenu->viewport()->mapToGlobal(QPoint(X, Y)));
}

void TMainForm::TreeMenuDblClick()
{
    // Moves the keyboard to the grid. The filter passes the double click on, so the tree still
    // reacts to it.
    DBGrid->setFocus();
}

void TMainForm::TreeMenuExpanding(QTreeWidgetItem *Node)
{
    // Gives a node the open-folder icon when it expands.
    if (Node)
        Node->setIcon(0, style()->standardIcon(QStyle::SP_DirOpenIcon));
}
