/*
 * Dialog that ties a data table to a menu table: it picks the menu table, its link, text and index
 * fields, and the data table's link field. With msAll it works on a menu object of its own, opened
 * with the caller's directories and table; with msMenuOnly it works directly on the caller's menu
 * and hides the data table side. Execute sets the mode and fTreeMenu first, because the fill
 * methods read both. Choosing another table, opening a database or dropping the menu changes
 * fTreeMenu and then refills the lists, and OK checks the choices before saving them.
 */
#include "views/Menusetu.h"

#include "core/Wexutils.h"
#include "core/db/opendbwex.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/kvrdbForms.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/SysUtils.h"
#include "views/DbTVMenu.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Lives outside the dialog, so the position saved by one instance is there for the next.
TFormGeometry menuSetupGeometry;

// The widths the names are shortened to.
constexpr int kLongLabel = 341;
// In pixels. Used both as the minimum width of the labels and as the limit for shortening their
// text, so the two must stay equal for the text to fit.
constexpr int kShortLabel = 113;
} // namespace

// Builds the widgets, the layout and the signal connections. The lists stay empty until Execute,
// since the menu to show is not known here. Qt's parent links own the widgets, so the destructor
// does not delete them.
TMenuSetup::TMenuSetup(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"MenuSetup"_qs);
    setWindowTitle(LangText(28));
    // Sets the object name and hands back the same pointer with its own type, so creation, naming
    // and assignment fit in one statement.
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Bevel1 = named(new QFrame(this), "Bevel1");
    Bevel1->setFrameShape(QFrame::StyledPanel);
    Bevel1->setFrameShadow(QFrame::Raised);
    LinkMenuLab = named(new QLabel(LangText(246), Bevel1), "LinkMenuLab");
    QFont bold = LinkMenuLab->font();
    bold.setBold(true);
    LinkMenuLab->setFont(bold);
    MenuLab1 = named(new QLabel(Bevel1), "MenuLab1");
    ToLab = named(new QLabel(LangText(245), Bevel1), "ToLab");
    ToLab->setFont(bold);
    DBlab1 = named(new QLabel(Bevel1), "DBlab1");
    Menulab2 = named(new QLabel(Bevel1), "Menulab2");
    DbLab2 = named(new QLabel(Bevel1), "DbLab2");
    for (QLabel *l : {MenuLab1, DBlab1})
        l->setMinimumWidth(kLongLabel);
    for (QLabel *l : {Menulab2, DbLab2}) {
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(kShortLabel);
    }
    LinkLab = named(new QLabel(LangText(134), Bevel1), "LinkLab");
    LinkComboBox = named(new QComboBox(Bevel1), "LinkComboBox");
    LinkComboBox->setToolTip(LangText(138));
    TextLab = named(new QLabel(LangText(135), Bevel1), "TextLab");
    TextComboBox = named(new QComboBox(Bevel1), "TextComboBox");
    TextComboBox->setToolTip(LangText(139));
    IndexLab = named(new QLabel(LangText(133), Bevel1), "IndexLab");
    IndexComboBox = named(new QComboBox(Bevel1), "IndexComboBox");
    IndexComboBox->setToolTip(LangText(137));
    TableLab = named(new QLabel(LangText(483), Bevel1), "TableLab");
    TableComboBox = named(new QComboBox(Bevel1), "TableComboBox");
    TableComboBox->setToolTip(LangText(484));
    DBLinkCombo = named(new QComboBox(Bevel1), "DBLinkCombo");
    DBLinkCombo->setToolTip(LangText(253));
    LinkLab->setBuddy(LinkComboBox);
    TextLab->setBuddy(TextComboBox);
    IndexLab->setBuddy(IndexComboBox);
    TableLab->setBuddy(TableComboBox);
    // The width follows a fixed count of 12 characters instead of the longest entry, so long field
    // or table names cannot stretch the dialog.
    for (QComboBox *c : {LinkComboBox, TextComboBox, IndexComboBox, TableComboBox, DBLinkCombo}) {
        c->setMinimumWidth(129);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(12);
    }

    auto *frame = new QVBoxLayout(Bevel1);
    frame->addWidget(LinkMenuLab);
    frame->addWidget(MenuLab1);
    frame->addSpacing(6);
    frame->addWidget(ToLab);
    frame->addWidget(DBlab1);
    frame->addSpacing(8);
    // Column 0 holds the captions, column 1 the menu table's fields and column 2 the data table's.
    // Row 1 puts the two link fields side by side, as these are the pair that joins the tables.
    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(Menulab2, 0, 1);
    grid->addWidget(DbLab2, 0, 2);
    grid->addWidget(LinkLab, 1, 0);
    grid->addWidget(LinkComboBox, 1, 1);
    grid->addWidget(DBLinkCombo, 1, 2);
    grid->addWidget(TextLab, 2, 0);
    grid->addWidget(TextComboBox, 2, 1);
    grid->addWidget(IndexLab, 3, 0);
    grid->addWidget(IndexComboBox, 3, 1);
    grid->addWidget(TableLab, 4, 0);
    grid->addWidget(TableComboBox, 4, 1);
    frame->addLayout(grid);
    frame->addStretch(1);

    OkBtn = named(new QPushButton(LangText(26), this), "OkBtn");
    OkBtn->setDefault(true);
    OkBtn->setIcon(QIcon::fromTheme(u"dialog-ok"_qs));
    CancelBtn = named(new QPushButton(LangText(27), this), "CancelBtn");
    CancelBtn->setIcon(QIcon::fromTheme(u"dialog-cancel"_qs));
    OpenBtn = named(new QPushButton(LangText(142), this), "OpenBtn");
    OpenBtn->setToolTip(LangText(136));
    OpenBtn->setIcon(QIcon::fromTheme(u"document-open"_qs));
    NoMenuBtn = named(new QPushButton(LangText(252), this), "NoMenuBtn");
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addSpacing(16);
    buttons->addWidget(OpenBtn);
    buttons->addWidget(NoMenuBtn);
    buttons->addStretch(1);
    auto *top = new QHBoxLayout(this);
    top->addWidget(Bevel1, 1);
    top->addLayout(buttons);

    // Each call starts from the widget the last one ended on; a gap would break the chain.
    // DBLinkCombo comes after the other lists although it stands in the first row of them.
    setTabOrder(LinkComboBox, TextComboBox);
    setTabOrder(TextComboBox, IndexComboBox);
    setTabOrder(IndexComboBox, TableComboBox);
    setTabOrder(TableComboBox, DBLinkCombo);
    setTabOrder(DBLinkCombo, OkBtn);
    setTabOrder(OkBtn, CancelBtn);
    setTabOrder(CancelBtn, OpenBtn);
    setTabOrder(OpenBtn, NoMenuBtn);

    connect(OkBtn, &QPushButton::clicked, this, &TMenuSetup::OkBtnClick);
    // Leaves without saving; Execute then returns false.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(wex::gui::mrCancel); });
    connect(OpenBtn, &QPushButton::clicked, this, &TMenuSetup::OpenBtnClick);
    connect(NoMenuBtn, &QPushButton::clicked, this, &TMenuSetup::NoMenuBtnClick);
    // The signal also fires when code clears or fills the list. Without the flag, filling would
    // set the menu's table name to a passing value and start another fill from within the first.
    connect(TableComboBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            TableComboBoxChange();
    });
    RestoreDialogPos(this, menuSetupGeometry, DialogIniFile);
}

TMenuSetup::~TMenuSetup()
{
    SaveDialogPos(this, menuSetupGeometry, DialogIniFile);
    // The dialog's own menu is closed here. In msMenuOnly mode the caller's menu is left open, as
    // it is not the dialog's to close.
    if (fOwnMenu)
        fOwnMenu->CloseMenu();
}

bool TMenuSetup::Execute(TDBTreeViewMenu *DBTreeMEnu)
{
    return Execute(DBTreeMEnu, false);
}

// Returns true only if the dialog was left with OK, and false at once for a null menu. The same
// dialog may be run again in either mode, which is why a menu left from an earlier run is closed
// first.
bool TMenuSetup::Execute(TDBTreeViewMenu *DBTreeMEnu, bool OnlyMenuProperties)
{
    if (!DBTreeMEnu)
        return false;
    fCallerMenu = DBTreeMEnu;
    if (OnlyMenuProperties) {
        setupmode = msMenuOnly;
        // The own menu can still be open from an earlier msAll run. It is closed before fTreeMenu
        // moves to the caller's menu.
        if (fOwnMenu && fTreeMenu == fOwnMenu)
            fOwnMenu->CloseMenu();
        fTreeMenu = DBTreeMEnu;
        SetModeControls();
        FillMenuLists();
    } else {
        setupmode = msAll;
        // The own menu is created once and reused, so a second run has to close what the first one
        // opened.
        if (fOwnMenu) {
            fOwnMenu->CloseMenu();
        } else {
            fOwnMenu = new TDBTreeViewMenu(this);
            fOwnMenu->setObjectName(u"SetupMenu"_qs);
        }
        // It serves as a holder of settings for this dialog and is not meant to be seen.
        fOwnMenu->hide();
        fTreeMenu = fOwnMenu;
        fOwnMenu->SetIsTornu(DBTreeMEnu->IsTornu());
        fOwnMenu->OpenMenu(DBTreeMEnu->SystemDir(), DBTreeMEnu->HomeDir(), DBTreeMEnu->Table());
        // With no menu connection yet, the data table's connection is borrowed, so the table list
        // can offer the tables of that database. The shared flag marks it as not the menu's own.
        if (!fOwnMenu->DBConnection() && fOwnMenu->Table()) {
            fOwnMenu->SetDBConnection(fOwnMenu->Table()->DBConnection());
            fOwnMenu->SetSharedDBCOnnection(true);
            if (fOwnMenu->DBConnection())
                fOwnMenu->SetMenuAlias(fOwnMenu->DBConnection()->GetAliasName());
        }
        // From here on the order counts: the mode and fTreeMenu must be set, since these calls
        // read them.
        SetModeControls();
        FillDBLinkList();
        FillMenuLists();
        SetDataLabels();
    }
    return wex::gui::execModal(*this) == wex::gui::mrOk;
}

void TMenuSetup::SetModeControls()
{
    const bool all = setupmode == msAll;
    // The hidden widgets are those that concern the data table or would swap the menu's database.
    // The list type is spelled out because the pointers are of different classes and none could be
    // deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{Menulab2, DBlab1, DbLab2, ToLab, DBLinkCombo, OpenBtn, NoMenuBtn})
        w->setVisible(all);
    LinkMenuLab->setText(all ? LangText(246) : LangText(581));
}

// Cuts the text to the given width in the label's own font and keeps the full text as the tooltip.
// A caller that wants another tooltip must set it after this call.
void TMenuSetup::ShowShortened(QLabel *Label, const QString &Text, int Width)
{
    const QString shown = ShortenPath(Text, Label->fontMetrics(), Width);
    Label->setText(shown);
    Label->setToolTip(Text);
}

void TMenuSetup::SetDataLabels()
{
    TwexTable *table = fTreeMenu ? fTreeMenu->Table() : nullptr;
    const QString full = table ? table->GetDBAndTableName() : QString();
    ShowShortened(DBlab1, full, kLongLabel);
    ShowShortened(DbLab2, table ? table->TableName() : QString(), kShortLabel);
    // Replaces the tooltip just set, which held the bare table name, with the database and table
    // name.
    DbLab2->setToolTip(full);
}

// Offers the fields of the data table that can serve as link. On an SQL connection that is every
// field; elsewhere a field must have an index to be listed.
void TMenuSetup::FillDBLinkList()
{
    DBLinkCombo->clear();
    TwexTable *table = fTreeMenu ? fTreeMenu->Table() : nullptr;
    if (!table)
        return;
    QStringList fields;
    table->GetFieldNames(fields);
    if (table->DBConnection() && table->DBConnection()->isSQLBased()) {
        DBLinkCombo->addItems(fields);
    } else if (db::TIndexDefs *defs = table->IndexDefs()) {
        try {
            // A failed update is ignored on purpose of the loop below, which still tries each
            // field with the definitions at hand.
            defs->Update();
        } catch (const std::exception &) {
        }
        for (const QString &f : fields) {
            try {
                if (defs->GetIndexForFields(f, false))
                    DBLinkCombo->addItem(f);
            } catch (const std::exception &) {
                // a field whose index cannot be looked up is left out
            }
        }
    }
    // The match ignores letter case. A name that is not in the list gives -1, so nothing is
    // selected and OK will ask for a choice.
    DBLinkCombo->setCurrentIndex(DBLinkCombo->findText(fTreeMenu->DBLinkName(), Qt::MatchFixedString));
}

// Rebuilds the lists and menu labels from the present state of fTreeMenu, so callers change the
// menu first and then call this.
void TMenuSetup::FillMenuLists()
{
    // Holds off the table list's change handler until the end of the method. A new early return
    // would have to reset the flag, or later choices of a table would go unheeded.
    filling_ = true;
    for (QComboBox *c : {IndexComboBox, LinkComboBox, TextComboBox, TableComboBox})
        c->clear();
    TwexDBConnection *conn = fTreeMenu ? fTreeMenu->DBConnection() : nullptr;
    if (conn) {
        QStringList tables;
        conn->GetTableNames(tables);
        TableComboBox->addItems(tables);
        TableComboBox->setCurrentIndex(TableComboBox->findText(fTreeMenu->MenuTableName(), Qt::MatchFixedString));
        // In msMenuOnly mode the table is shown but cannot be changed; only its fields can.
        TableComboBox->setEnabled(setupmode != msMenuOnly);
    } else {
        TableComboBox->setEnabled(false);
    }
    // An empty table name means there is no menu. The field lists then stay empty and disabled,
    // and the label shows a fixed text in place of a name.
    if (fTreeMenu && !fTreeMenu->MenuTableName().isEmpty()) {
        // Called before the menu's field names are used below to preselect the lists.
        fTreeMenu->ReadMenuInfo();
        for (QComboBox *c : {IndexComboBox, LinkComboBox, TextComboBox})
            c->setEnabled(true);
        ShowShortened(MenuLab1, fTreeMenu->GetDBandTableName(), kLongLabel);
        ShowShortened(Menulab2, fTreeMenu->MenuTableName(), kShortLabel);
        Menulab2->setToolTip(fTreeMenu->GetDBandTableName());
        QStringList fields;
        // A menu table whose fields cannot be read is reported, and the dialog stays usable so
        // that another table can be chosen.
        try {
            fTreeMenu->GetFieldNames(fields);
        } catch (const std::exception &e) {
            wex::gui::showPlainMessage(QString::fromUtf8(e.what()) + u'\r' + QString::fromLatin1(typeid(e).name()));
        }
        for (QComboBox *c : {IndexComboBox, LinkComboBox, TextComboBox})
            c->addItems(fields);
        IndexComboBox->setCurrentIndex(IndexComboBox->findText(fTreeMenu->MenuIndexFieldName(), Qt::MatchFixedString));
        LinkComboBox->setCurrentIndex(LinkComboBox->findText(fTreeMenu->MenuLinkName(), Qt::MatchFixedString));
        TextComboBox->setCurrentIndex(TextComboBox->findText(fTreeMenu->MenuTextName(), Qt::MatchFixedString));
    } else {
        ShowShortened(MenuLab1, LangText(247), kLongLabel);
        // ShowShortened has just made the placeholder text the tooltip as well, which would add
        // nothing here.
        MenuLab1->setToolTip(QString());
        Menulab2->clear();
        Menulab2->setToolTip(QString());
        for (QComboBox *c : {IndexComboBox, LinkComboBox, TextComboBox})
            c->setEnabled(false);
    }
    filling_ = false;
}

// Runs on the user's choice, not during filling. The field lists belong to the old table, so
// everything is refilled after the name is set.
void TMenuSetup::TableComboBoxChange()
{
    if (!fTreeMenu)
        return;
    fTreeMenu->SetMenuTableName(TableComboBox->currentText());
    FillMenuLists();
}

// Lets the user pick a menu table from another database. Cancelling, or getting no connection from
// the dialog, returns before the current menu is closed, so it stays as it was.
void TMenuSetup::OpenBtnClick()
{
    if (!fTreeMenu)
        return;
    TOpenDBDialog dialog(this);
    dialog.SetTitle(LangText(132));
    if (BDEInstalled) {
        dialog.filter = LangText(456);
        dialog.filterIndex = 5;
    } else {
        dialog.filter = LangText(585);
        dialog.filterIndex = 3;
    }
    if (!dialog.Execute(dlgOpenDatabase, false))
        return;
    repaint();
    const QString table = dialog.TableName;
    TwexDBConnection *conn = TakeDialogConnection(dialog);
    if (!conn)
        return;
    // The old menu is closed before the new table and its connection are handed over.
    fTreeMenu->CloseMenu();
    fTreeMenu->OpenMenuTable(table, conn);
    FillMenuLists();
}

// Drops the menu table. The menu then falls back to the data table's connection, as in Execute, so
// the table list shows that database again and a new menu table can be chosen from it.
void TMenuSetup::NoMenuBtnClick()
{
    if (!fTreeMenu)
        return;
    fTreeMenu->CloseMenu();
    fTreeMenu->SetMenuTableName(QString());
    if (TwexTable *table = fTreeMenu->Table()) {
        fTreeMenu->SetDBConnection(table->DBConnection());
        fTreeMenu->SetSharedDBCOnnection(true);
        // A data table without a connection gives an empty alias, so the alias of the dropped menu
        // does not linger.
        fTreeMenu->SetMenuAlias(table->DBConnection() ? table->DBConnection()->GetAliasName() : QString());
    }
    FillMenuLists();
}

bool TMenuSetup::Fail(int Text, QComboBox *Focus)
{
    return Fail(LangText(quint16(Text)), Focus);
}

// Shows the error, puts the focus on the list to correct if one is given, and returns false. It
// does not close the dialog, so the user can go on from there.
bool TMenuSetup::Fail(const QString &Text, QComboBox *Focus)
{
    InfoMessage(LangText(21), Text, mtError);
    if (Focus)
        Focus->setFocus();
    return false;
}

// Checks and stores the choices one by one, then saves. The first failure shows its message and
// returns with the dialog still open; only the calls to done close it.
void TMenuSetup::OkBtnClick()
{
    if (!fTreeMenu)
        return;
    auto caption = [](QLabel *l) { return l->text(); };
    // With no menu table there are no fields to check, so after the no-menu button this whole
    // block is skipped.
    if (!fTreeMenu->MenuTableName().isEmpty()) {
        if (LinkComboBox->currentText().isEmpty()) {
            Fail(TextNo(249), LinkComboBox);
            return;
        }
        // Each name goes into the menu once it is known not to be empty. The comparisons below
        // read the names back from there.
        fTreeMenu->SetMenuLinkName(LinkComboBox->currentText());
        if (TextComboBox->currentText().isEmpty()) {
            Fail(TextNo(250), TextComboBox);
            return;
        }
        fTreeMenu->SetMenuTextName(TextComboBox->currentText());
        if (IndexComboBox->currentText().isEmpty()) {
            Fail(TextNo(248), IndexComboBox);
            return;
        }
        fTreeMenu->SetMenuIndexFieldName(IndexComboBox->currentText());
        const QString link = fTreeMenu->MenuLinkName(), text = fTreeMenu->MenuTextName(),
                      index = fTreeMenu->MenuIndexFieldName();
        // Letter case is ignored, so "Name" and "NAME" count as one field. Link, text and index
        // must be three different fields.
        auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
        if (same(link, text)) {
            Fail(rtl::Format(LangText(526), caption(LinkLab), caption(TextLab)), LinkComboBox);
            return;
        }
        if (same(link, index)) {
            Fail(rtl::Format(LangText(526), caption(LinkLab), caption(IndexLab)), LinkComboBox);
            return;
        }
        if (same(text, index)) {
            Fail(rtl::Format(LangText(526), caption(TextLab), caption(IndexLab)), TextComboBox);
            return;
        }
        // In msMenuOnly mode this list is hidden and not filled, so requiring a choice from it
        // would block OK for good.
        if (setupmode == msAll) {
            if (DBLinkCombo->currentText().isEmpty()) {
                Fail(TextNo(251), DBLinkCombo);
                return;
            }
            fTreeMenu->SetDBLinkName(DBLinkCombo->currentText());
        }
        // A negative result means the menu settings could not be written. No list is at fault, so
        // the focus stays where it is.
        if (fTreeMenu->SaveMenuInfo() < 0) {
            Fail(rtl::Format(LangText(259), fTreeMenu->GetMEnuTableIDBFile()), nullptr);
            return;
        }
    }
    // Here only the menu's own settings were open to change, so the data table's settings are not
    // written.
    if (setupmode == msMenuOnly) {
        done(wex::gui::mrOk);
        return;
    }
    // Comes after the menu settings, so a failure there leaves the data table's settings
    // unwritten. It also runs with an empty menu table name, which is how a dropped menu gets
    // saved.
    if (fTreeMenu->SaveDBInfo() < 0) {
        Fail(rtl::Format(LangText(259), fTreeMenu->GetTableIDBFile()), nullptr);
        return;
    }
    done(wex::gui::mrOk);
}
