/*
 * Runs a step-by-step dialog that picks a database, by file or by alias, and then a table in it.
 * Execute derives the first step from the dialog type, ShowPage brings the pages and buttons in
 * line with the current state, and the Next and Prev handlers change the state and call ShowPage
 * again. Connections are made and logged in through the replaceable functions of OpenDBServices.
 * The flag fSharedDBConnection decides whether the dialog deletes the connection it holds. While
 * the alias editor runs, Next, Prev and Cancel first ask the user through AskWhileAdminRuns.
 */
#include "core/db/opendb.h"

#include "core/AppCall.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/bde/Session.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <exception>

namespace
{
// Kept outside the dialog so the position outlives one dialog object: the constructor restores
// from it and the destructor saves into it.
TFormGeometry openDBGeometry;

// The page owns the label; its fixed rectangle fills the left column, beside the list that
// pageList places from x = 140.
QLabel *pageLabel(QWidget *page, const char *name)
{
    auto *l = new QLabel(page);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(8, 8, 126, 150);
    return l;
}

QListWidget *pageList(QWidget *page, const char *name)
{
    auto *l = new QListWidget(page);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(140, 4, 205, 185);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    return l;
}
} // namespace

// Built on the first call and returned by reference, so the program can replace single functions.
// MakeConnection and LoginDBConnection get no function here, which is why the dialog tests them
// for empty before it calls them.
TOpenDBServices &OpenDBServices()
{
    static TOpenDBServices s = [] {
        TOpenDBServices d;
        d.PersistentAliasNames = [] {
            bde::TSession &session = bde::Session();
            if (!session.Active())
                session.Open();
            // The mode belongs to the shared session, so it is put back both after a normal read
            // and when GetAliasNames raises.
            const bde::TConfigMode mode = session.ConfigMode();
            session.SetConfigMode(bde::cfmPersistent);
            QStringList names;
            try {
                session.GetAliasNames(names);
            } catch (...) {
                session.SetConfigMode(mode);
                throw;
            }
            session.SetConfigMode(mode);
            return names;
        };
        d.BDEInstalled = [] { return true; };
        d.AliasEditorProgram = [] {
            return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("aliasedit"));
        };
        // Hands the editor the alias file the session itself uses, so that reloading the session's
        // configuration afterwards can pick up the edits.
        d.AliasEditorArguments = [] {
            return QStringList{QStringLiteral("--alias-file"), bde::Session().AliasFile()};
        };
        return d;
    }();
    return s;
}

TOpenDBDialog::TOpenDBDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OpenDBDialog"));
    setFixedSize(364, 240);

    OpenPage = new QStackedWidget(this);
    OpenPage->setObjectName(QStringLiteral("OpenPage"));
    OpenPage->setGeometry(4, 4, 357, 205);

    // The pages are created without a parent; addWidget below hands them to OpenPage, which then
    // deletes them with the dialog.
    DatabasePage = new QWidget;
    DatabasePage->setObjectName(QStringLiteral("DatabasePage"));
    Databaselab = pageLabel(DatabasePage, "Databaselab");
    rbFIle = new QRadioButton(DatabasePage);
    rbFIle->setObjectName(QStringLiteral("rbFIle"));
    rbFIle->setGeometry(150, 40, 195, 22);
    rbFIle->setChecked(true);
    rbAlias = new QRadioButton(DatabasePage);
    rbAlias->setObjectName(QStringLiteral("rbAlias"));
    rbAlias->setGeometry(150, 70, 195, 22);

    AliasPage = new QWidget;
    AliasPage->setObjectName(QStringLiteral("AliasPage"));
    AliasLab = pageLabel(AliasPage, "AliasLab");
    AliasList = pageList(AliasPage, "AliasList");
    BDEAdminBtn = new QPushButton(AliasPage);
    BDEAdminBtn->setObjectName(QStringLiteral("BDEAdminBtn"));
    BDEAdminBtn->setGeometry(8, 164, 120, 25);
    BDEAdminBtn->setAutoDefault(false);

    Tablepage = new QWidget;
    Tablepage->setObjectName(QStringLiteral("Tablepage"));
    TableLab = pageLabel(Tablepage, "TableLab");
    Tablelist = pageList(Tablepage, "Tablelist");

    OpenPage->addWidget(DatabasePage);
    OpenPage->addWidget(AliasPage);
    OpenPage->addWidget(Tablepage);

    PrevBtn = new QPushButton(this);
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    PrevBtn->setGeometry(112, 212, 80, 25);
    NextBtn = new QPushButton(this);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setGeometry(196, 212, 80, 25);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(280, 212, 80, 25);
    // Push buttons in a QDialog are auto-default, so Enter would press whichever has the focus.
    // With that off, Enter works Next once a list handler or ReloadTableList has made it the
    // default.
    for (QPushButton *b : {PrevBtn, NextBtn, CancelBtn})
        b->setAutoDefault(false);

    connect(NextBtn, &QPushButton::clicked, this, &TOpenDBDialog::NextBtnClick);
    connect(PrevBtn, &QPushButton::clicked, this, &TOpenDBDialog::PrevBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOpenDBDialog::CancelBtnClick);
    connect(BDEAdminBtn, &QPushButton::clicked, this, &TOpenDBDialog::BDEAdminBtnClick);
    // The selection signal is used instead of a click signal, so choosing with the arrow keys
    // updates Next as well.
    connect(Tablelist, &QListWidget::itemSelectionChanged, this, &TOpenDBDialog::TablelistClick);
    connect(AliasList, &QListWidget::itemSelectionChanged, this, &TOpenDBDialog::AliasListClick);
    connect(Tablelist, &QListWidget::itemDoubleClicked, this, [this] { ListDblClick(Tablelist); });
    connect(AliasList, &QListWidget::itemDoubleClicked, this, [this] { ListDblClick(AliasList); });

    // create handler
    RestoreFormGeometry(this, openDBGeometry, DialogIniFile);
    setWindowTitle(LangText(460));
    NextBtn->setText(LangText(461));
    PrevBtn->setText(LangText(462));
    CancelBtn->setText(LangText(20));
    Databaselab->setText(LangText(463));
    rbFIle->setText(LangText(464));
    rbAlias->setText(LangText(465));
    AliasLab->setText(LangText(466));
    BDEAdminBtn->setText(LangText(467));
    BDEAdminBtn->setToolTip(LangText(468));
    TableLab->setText(LangText(469));
    const TOpenDBServices &services = OpenDBServices();
    // An empty BDEInstalled function counts as not installed and leaves just the file choice open.
    rbAlias->setEnabled(services.BDEInstalled && services.BDEInstalled());
    filterIndex = 1;
}

TOpenDBDialog::~TOpenDBDialog()
{
    // A shared connection is also held by the caller, and deleting it here would leave that
    // pointer dangling.
    if (!fSharedDBConnection)
        delete fDBConnection;
    fDBConnection = nullptr;
    SaveFormGeometry(this, openDBGeometry, DialogIniFile);
}

// Reading a connection also gives up ownership: after a non-null result the dialog no longer
// deletes it, so the caller must see to its lifetime. A null result leaves the flag as it was.
TOpenDBConnection *TOpenDBDialog::DBConnection()
{
    if (fDBConnection)
        fSharedDBConnection = true;
    return fDBConnection;
}

// Lends the dialog a connection that it uses but does not delete. An owned connection is deleted
// first unless it is the very one passed in, which just changes to shared; null leaves the dialog
// without a connection.
void TOpenDBDialog::SetDBConnection(TOpenDBConnection *connection)
{
    if (connection != fDBConnection && !fSharedDBConnection)
        delete fDBConnection;
    fDBConnection = connection;
    fSharedDBConnection = connection != nullptr;
}

// Forgets the connection, deleting it when the dialog owns it, and clears the flag so that the
// next one made here counts as owned.
void TOpenDBDialog::DropConnection()
{
    if (!fSharedDBConnection)
        delete fDBConnection;
    fDBConnection = nullptr;
    fSharedDBConnection = false;
}

// Takes ownership of the new connection. Do not pass the one already held: DropConnection may
// delete it before it is stored.
void TOpenDBDialog::ReplaceConnection(TOpenDBConnection *connection)
{
    DropConnection();
    fDBConnection = connection;
    fSharedDBConnection = false;
}

// Call this after each change of state, since the visible page and the buttons follow from state
// alone when it runs.
void TOpenDBDialog::ShowPage()
{
    // There is nothing to go back to on the first step. The table page therefore hides Prev for
    // dlgOpenTable, but shows it when the user came from the database page.
    PrevBtn->setVisible(state != StartState);
    switch (state) {
    case stOpenDatabase:
        OpenPage->setCurrentWidget(DatabasePage);
        NextBtn->setEnabled(true);
        break;
    case stOpenFile:
        OpenPage->setCurrentWidget(Tablepage);
        NextBtn->setEnabled(true);
        break;
    case stOpenAlias:
        // The reload must come before the selection is read. It blocks the list's signals, so
        // AliasListClick does not run and Next has to be set here.
        ReloadAliasList();
        OpenPage->setCurrentWidget(AliasPage);
        NextBtn->setEnabled(AliasList->currentRow() >= 0 && !AliasList->selectedItems().isEmpty());
        break;
    case stOPenTable:
        ReloadTableList();
        OpenPage->setCurrentWidget(Tablepage);
        NextBtn->setEnabled(!Tablelist->selectedItems().isEmpty() || AcceptBlankTableName);
        break;
    }
}

// Returns true when the user accepted a choice. The state starts as stOpenDatabase, so cancelling
// the file dialog under dlgOpenFile leads to the database page.
bool TOpenDBDialog::Execute(TopenDBDialogtype dlgType, bool AllowBlankTableName)
{
    fDialogType = dlgType;
    state = stOpenDatabase;
    AcceptBlankTableName = AllowBlankTableName;
    switch (dlgType) {
    case dlgOpenDatabase:
        StartState = stOpenDatabase;
        break;
    case dlgOpenFile:
        StartState = stOpenFile;
        if (OPenFileDialog()) {
            // A table file names both database and table, so nothing is left to ask and the dialog
            // is not shown at all.
            if (fDBConnection && fDBConnection->IsTableFileConnection())
                return true;
            state = stOPenTable;
        }
        break;
    case dlgOpenAlias:
        StartState = state = stOpenAlias;
        break;
    case dlgOpenTable:
        StartState = state = stOPenTable;
        break;
    }
    ShowPage();
    return wex::gui::execModal(*this) == wex::gui::mrOk;
}

// Returns true when the chosen file has a usable connection, either reused or newly logged in;
// cancelling, a refused login or an error gives false.
bool TOpenDBDialog::OPenFileDialog()
{
    const QString file = wex::gui::askOpenFileName(this, LangText(460), InitialDIR, filter, filterIndex);
    if (file.isEmpty())
        return false;
    bool result = false;
    bool reused = false;
    if (fDBConnection) {
        const QFileInfo chosen(file), current(fDBConnection->ConnectString());
        // One table file connection serves a folder and file type: connected to /data/a.dbf,
        // choosing /data/b.DBF reuses it, while /data/c.db does not. Other databases must match by
        // full path.
        if (fDBConnection->IsTableFileConnection())
            reused = chosen.absolutePath() == current.absolutePath() &&
                     chosen.suffix().compare(current.suffix(), Qt::CaseInsensitive) == 0;
        else
            reused = chosen.absoluteFilePath() == current.absoluteFilePath();
        result = reused;
    }
    if (!reused) {
        wex::gui::ScopedCursor wait;
        TOpenDBConnection *made = nullptr;
        try {
            const TOpenDBServices &services = OpenDBServices();
            if (!services.MakeConnection || !services.LoginDBConnection)
                throw std::runtime_error("No database layer is available to open " + file.toStdString());
            made = services.MakeConnection(file, false);
            result = services.LoginDBConnection(made);
            // a database left unopened (login cancelled) is not kept, or choosing it again would
            // count as reusing an open connection
            if (result)
                ReplaceConnection(made);
            else
                delete made;
            made = nullptr;
        } catch (const std::exception &e) {
            // Frees a connection whose login raised; if MakeConnection itself raised, the pointer
            // is still null and the delete does nothing. The earlier connection has not been
            // touched.
            delete made;
            // Ends the wait cursor before the message, which would otherwise wait for the user
            // under it.
            wait.restore();
            InfoMessage(LangText(572), QString::fromUtf8(e.what()), mtError);
            return false;
        }
    }
    if (fDBConnection) {
        // For table files the chosen file is itself the table, so /data/b.dbf gives b.dbf. In
        // other databases the table is picked on the table page.
        if (fDBConnection->IsTableFileConnection())
            TableName = QFileInfo(file).fileName();
        else
            TableName.clear();
    }
    return result;
}

// Tells a button handler whether it may go on; true at once when no editor is running. Answers 1
// and 2 keep the dialog where it is, 1 also bringing the editor forward. Answer 3 goes on and sets
// ExecAbort, which makes BDEAdminBtnClick skip its reload.
bool TOpenDBDialog::AskWhileAdminRuns()
{
    if (!WaitOnBDEAdmin_)
        return true;
    bool unused = false;
    switch (ShowMessageDialog(LangText(573), LangText(472), mtInformation, 3, LangText(18), LangText(19),
                              LangText(474), QString(), false, QString(), unused)) {
    case 1:
        BringProcessWindowToFront(ExecProcessInfo.dwProcessId);
        return false;
    case 2:
        return false;
    case 3:
        ExecAbort = true;
        return true;
    default:
        return true;
    }
}

void TOpenDBDialog::NextBtnClick()
{
    if (!AskWhileAdminRuns())
        return;
    switch (state) {
    case stOpenDatabase:
        if (rbAlias->isChecked()) {
            state = stOpenAlias;
            ShowPage();
        } else if (OPenFileDialog()) {
            // The table is already known from the file name, so the table page is skipped.
            if (fDBConnection && fDBConnection->IsTableFileConnection()) {
                done(wex::gui::mrOk);
                return;
            }
            state = stOPenTable;
            ShowPage();
        }
        break;
    case stOpenAlias: {
        QListWidgetItem *item = AliasList->currentItem();
        // A list can have a current item that is not selected, so both are tested here and in the
        // other handlers.
        if (!item || !item->isSelected())
            return;
        const QString alias = item->text();
        // Keeps the connection only if it is for the same alias, ignoring case: "Sales" and
        // "SALES" match. A file connection or another alias is dropped so that a new one is made
        // below.
        if (fDBConnection && !(fDBConnection->IsAliasConnection() &&
                               fDBConnection->ConnectString().compare(alias, Qt::CaseInsensitive) == 0))
            DropConnection();
        const TOpenDBServices &services = OpenDBServices();
        if (!fDBConnection) {
            try {
                if (!services.MakeConnection)
                    throw std::runtime_error("No database layer is available to open " + alias.toStdString());
                // The connection is stored before login, unlike in OPenFileDialog. After a
                // cancelled login the page stays, and pressing Next on the same alias tries the
                // login again with this object.
                ReplaceConnection(services.MakeConnection(alias, true));
            } catch (const std::exception &e) {
                InfoMessage(LangText(572), QString::fromUtf8(e.what()), mtError);
                return;
            }
        }
        bool connected = fDBConnection->Connected();
        if (!connected) {
            try {
                connected = services.LoginDBConnection && services.LoginDBConnection(fDBConnection);
            } catch (const std::exception &e) {
                InfoMessage(LangText(572), QString::fromUtf8(e.what()), mtError);
                return;
            }
        }
        if (connected) {
            // The table page reads its names from the connection, so the state moves on only once
            // login has succeeded.
            state = stOPenTable;
            ShowPage();
        }
        break;
    }
    case stOpenFile:
    case stOPenTable: {
        // A selected table wins; without one, Next closes the dialog with an empty TableName if
        // blank names are allowed, and otherwise does nothing.
        QListWidgetItem *item = Tablelist->currentItem();
        if (item && item->isSelected())
            TableName = item->text();
        else if (AcceptBlankTableName)
            TableName.clear();
        else
            return;
        done(wex::gui::mrOk);
        break;
    }
    }
}

void TOpenDBDialog::PrevBtnClick()
{
    if (!AskWhileAdminRuns())
        return;
    switch (state) {
    case stOpenDatabase:
        if (rbFIle->isChecked())
            OPenFileDialog();
        break;
    case stOpenFile:
        OpenPage->setCurrentWidget(Tablepage);
        NextBtn->setVisible(true);
        PrevBtn->setVisible(true);
        break;
    case stOpenAlias:
        // The database page comes before this one only when the dialog began there; under other
        // dialog types the alias page stays.
        if (fDialogType == dlgOpenDatabase) {
            state = stOpenDatabase;
            ShowPage();
        } else {
            NextBtn->setVisible(true);
            PrevBtn->setVisible(true);
        }
        break;
    case stOPenTable:
        // Goes back to the page the connection came from: the alias list for an alias, otherwise
        // the database page, also when there is no connection.
        state = fDBConnection && fDBConnection->IsAliasConnection() ? stOpenAlias : stOpenDatabase;
        ShowPage();
        break;
    }
}

void TOpenDBDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc works the cancel button, so the question while the alias editor runs comes first
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        CancelBtn->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TOpenDBDialog::CancelBtnClick()
{
    if (!AskWhileAdminRuns())
        return;
    done(wex::gui::mrCancel);
}

void TOpenDBDialog::BDEAdminBtnClick()
{
    // One editor at a time: a second click while it runs brings its window to the front instead of
    // starting another.
    if (WaitOnBDEAdmin_) {
        try {
            BringProcessWindowToFront(ExecProcessInfo.dwProcessId);
        } catch (const std::exception &e) {
            InfoMessage(QString(), QString::fromUtf8(e.what()), mtCustom);
        }
        return;
    }
    const TOpenDBServices &services = OpenDBServices();
    if (!services.AliasEditorProgram)
        return;
    const QString program = services.AliasEditorProgram();
    const QStringList arguments =
        services.AliasEditorArguments ? services.AliasEditorArguments() : QStringList();
    // Raised for the whole time ExecAndWait runs, because the other button handlers consult it
    // through AskWhileAdminRuns. It must be lowered again also when the start fails.
    WaitOnBDEAdmin_ = true;
    if (!ExecAndWait(program, arguments))
        InfoMessage(LangText(572), rtl::Format(LangText(473), program), mtError);
    WaitOnBDEAdmin_ = false;
    // After an abort the user has chosen to go on without the editor, so its changes are not read
    // back.
    if (!ExecAbort) {
        // the editor may have changed the alias file
        try {
            bde::Session().LoadConfigFile();
        } catch (...) {
        }
        ReloadAliasList();
        // ReloadAliasList blocks the selection signal, so Next is brought in line with the
        // restored selection by hand.
        NextBtn->setEnabled(!AliasList->selectedItems().isEmpty());
    }
}

// Keeps TableName in step with the selection, which lets ReloadTableList select the same table
// again later. Losing the selection leaves the last name in place.
void TOpenDBDialog::TablelistClick()
{
    QListWidgetItem *item = Tablelist->currentItem();
    const bool selected = item && item->isSelected();
    if (selected)
        TableName = item->text();
    // a blank choice is offered as the page opens; a click that leaves no table picked takes it back
    NextBtn->setEnabled(selected);
    NextBtn->setDefault(selected);
}

void TOpenDBDialog::AliasListClick()
{
    QListWidgetItem *item = AliasList->currentItem();
    const bool selected = item && item->isSelected();
    NextBtn->setEnabled(selected);
    NextBtn->setDefault(selected);
}

// A double click counts as picking the item and pressing Next, with the same checks as the button.
void TOpenDBDialog::ListDblClick(QListWidget *list)
{
    QListWidgetItem *item = list->currentItem();
    if (item && item->isSelected())
        NextBtnClick();
}

void TOpenDBDialog::ReloadTableList()
{
    // Blocked until the method returns, so that clearing and refilling do not run TablelistClick,
    // which would change TableName and the Next button midway.
    const QSignalBlocker block(Tablelist);
    Tablelist->clear();
    if (fDBConnection) {
        try {
            Tablelist->addItems(fDBConnection->GetTableNames());
        } catch (const std::exception &e) {
            InfoMessage(LangText(572), QString::fromUtf8(e.what()), mtError);
        }
    }
    // MatchFixedString compares whole names without regard to case, so a TableName of b.dbf finds
    // B.DBF. If reading the names failed, the list is empty and nothing is selected.
    const QList<QListWidgetItem *> found = Tablelist->findItems(TableName, Qt::MatchFixedString);
    if (!TableName.isEmpty() && !found.isEmpty()) {
        Tablelist->setCurrentItem(found.first());
        found.first()->setSelected(true);
        NextBtn->setDefault(true);
    }
}

// Refills the list and restores a selection, preferring the alias selected before, then the
// connection's alias if listed, then InitialAliasName.
void TOpenDBDialog::ReloadAliasList()
{
    QString select;
    // The text is copied first because clear deletes the items.
    if (QListWidgetItem *item = AliasList->currentItem(); item && item->isSelected())
        select = item->text();
    const QSignalBlocker block(AliasList);
    AliasList->clear();
    try {
        const TOpenDBServices &services = OpenDBServices();
        if (services.PersistentAliasNames)
            AliasList->addItems(services.PersistentAliasNames());
    } catch (const std::exception &e) {
        InfoMessage(LangText(572), QString::fromUtf8(e.what()), mtError);
    }
    if (select.isEmpty()) {
        // the connection's alias when it is listed, else the caller's choice
        const QString connected =
            fDBConnection && fDBConnection->IsAliasConnection() ? fDBConnection->ConnectString() : QString();
        if (!connected.isEmpty() && !AliasList->findItems(connected, Qt::MatchFixedString).isEmpty())
            select = connected;
        else
            select = InitialAliasName;
    }
    const QList<QListWidgetItem *> found = AliasList->findItems(select, Qt::MatchFixedString);
    if (!select.isEmpty() && !found.isEmpty()) {
        AliasList->setCurrentItem(found.first());
        found.first()->setSelected(true);
    }
}
