// The main window's commands on the open database or table as a whole: pack and compact, index
// rebuilds, empty and drop, import and export, the structure editor, the new-database wizard,
// opening an alias, data-link files, the SQL dialog and saving an ADO table as XML.
#include "editor/Dbmain.h"

#include "core/Wexutils.h"
#include "core/db/Dbutils.h"
#include "core/db/Logindlg.h"
#include "core/db/WaitFormBDE.h"
#include "core/db/opendbwex.h"
#include "core/db/wexQuery.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/Waitfrm.h"
#include "editor/DBProperties.h"
#include "editor/NewDBWiz.h"
#include "platform/ado/ADODataSet.h"
#include "platform/ado/AdoXml.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "views/DbTVMenu.h"
#include "views/SQLdialog.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QProgressBar>
#include <QPushButton>

using wex::gui::ScopedCursor;

namespace
{

// The editor is a function-local static, built on first use and handed out by reference, so
// SetUdlEditor can assign over it. The default asks for the connection string in one input line. A
// cancelled dialog gives nullopt, which keeps it apart from a string the user emptied and
// accepted.
TUdlEditor &udlEditor()
{
    static TUdlEditor editor = [](QWidget *parent, const QString &fileName, const QString &connectString) {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, QFileInfo(fileName).fileName(), u"Connection string:"_qs,
                                                   QLineEdit::Normal, connectString, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    return editor;
}

// Tells the wait form the job has ended, also when the job fails.
struct TJobEnd {
    TCallBackObj *job;
    TWaitForm *form;
    // The qualified name bypasses virtual dispatch. A plain Execute call would land in the derived
    // job's override again, which creates another TJobEnd, and so on without end.
    ~TJobEnd() { job->TCallBackObj::Execute(form); }
};

// Packs a dBase table: deleted records go and the indexes are rebuilt.
class TPackCallBackObj : public TCallBackObj
{
public:
    bde::TTable *Table = nullptr;
    bool Execute(TWaitForm *Sender) override
    {
        // Being a local object, it signals the form from its destructor, so an exception from
        // PackTable still ends the wait before it travels on.
        const TJobEnd finish{this, Sender};
        Table->PackTable();
        return true;
    }
};

// Compacts an Access-type file; the original is replaced only by a complete copy.
class TCompactCallBackObj : public TCallBackObj
{
public:
    QString scrMDB;
    QString DestMDB;
    int JetEngineType = 0;
    bool isAccess2007 = false;
    bool Done = false;
    bool Execute(TWaitForm *Sender) override
    {
        // Declared before the cursor guard and therefore destroyed after it: the normal cursor is
        // back by the time the form hears that the job has ended.
        const TJobEnd finish{this, Sender};
        ScopedCursor wait;
        // Lets waiting paint events through first, because the compaction below blocks this thread
        // until it returns.
        QApplication::processEvents();
        Done = isAccess2007 ? CompactAccess2007Database(scrMDB, DestMDB)
                            : CompactAccessDatabase(scrMDB, DestMDB, JetEngineType);
        return true;
    }
};

// Reads the exception text as UTF-8, so messages with non-ASCII characters reach the message box
// intact.
QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// FileUDLPropertiesClick looks the editor up at each use, so a replacement takes effect from the
// next command on.
void SetUdlEditor(const TUdlEditor &Editor)
{
    udlEditor() = Editor;
}

// ---------------------------------------------------------------- pack and compact

void TMainForm::FilePackClick()
{
    // Picks the operation by connection type: both Access types are compacted as whole files,
    // dBase packs the open table, and any other type gets a message. CompactDatabase lets its
    // exceptions escape, and the catch below reports them.
    if (!DBConnection)
        return;
    const TwexDBConnectionType t = DBConnection->ConnectionType();
    try {
        if (t == ctAccess || t == ctAccess2007)
            CompactDatabase();
        else if (t == ctdBase)
            PackDBaseTable();
        else
            InfoMessage(LangText(21), rtl::Format(LangText(522), DBConnection->ConnectString()), mtError);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
}

// Closes the database, compacts its file under a wait form and connects again to the same path,
// returning to the table that was open. It needs a non-null DBConnection and throws for types
// other than the two Access ones, so the caller must catch.
void TMainForm::CompactDatabase()
{
    const TwexDBConnectionType type = DBConnection->ConnectionType();
    if (type != ctAccess && type != ctAccess2007)
        throw db::EDatabaseError(rtl::Format(LangText(522), DBConnection->ConnectString()));
    // Path, table name and engine type are copied out before CloseDatabase, since the reconnect
    // below needs them when the old connection is gone.
    const QString file = DBConnection->ConnectString();
    const QString table = DBTable ? DBTable->TableName() : QString();
    const int jet = DBConnection->JetEngineType();
    CloseDatabase();
    {
        // The inner block ends the wait form and the job before the reconnect. The job is declared
        // first so that it outlives the form that was given a pointer to it.
        TCompactCallBackObj job;
        job.scrMDB = file;
        job.JetEngineType = jet;
        job.isAccess2007 = type == ctAccess2007;
        TWaitForm form(this);
        form.Info(std::nullopt, LangText(521), std::nullopt, file);
        form.ProgressBar1->hide();
        // The job has no point at which it could stop halfway, so the button is disabled.
        form.CancelBtn->setEnabled(false);
        form.Execute(&job);
    }
    CreateConnection(file, type);
    // Success is judged by the new connection itself; if it did not come up, the user is told
    // which file could not be opened.
    if (DBConnection && DBConnection->Connected()) {
        FileClose->setEnabled(true);
        FunctionSQL->setEnabled(true);
        // The second argument is true only when no table was open before the compaction.
        OpenTables(table, table.isEmpty());
        CreateQuery();
    } else {
        InfoMessage(LangText(21), rtl::Format(LangText(475), file), mtError);
    }
}

// Ends the exclusive use that PackDBaseTable and FileUpdateIndexClick begin. Both check beforehand
// that DBTable exists and wraps a bde::TTable; the cast result is used here without another test.
void TMainForm::ReopenNonExclusive()
{
    auto *table = dynamic_cast<bde::TTable *>(DBTable->Dataset());
    // The exclusive flag of a BDE table can only be changed while the table is closed.
    if (table->Active())
        table->Close();
    table->SetExclusive(false);
    table->Open();
    // The choice of showing deleted records has to be applied to the newly opened table, or the
    // view would disagree with the menu's check mark.
    if (Tabletype == dbtDBase)
        SetShowDeleted(table, acViewDeleted->isChecked());
}

// Packs the open dBase table under exclusive use. Errors are reported inside the function, so
// control goes on to the shared reopening and the views come back whether or not the pack worked.
void TMainForm::PackDBaseTable()
{
    auto *table = DBTable ? dynamic_cast<bde::TTable *>(DBTable->Dataset()) : nullptr;
    if (!table)
        return;
    ScopedCursor wait;
    try {
        table->Close();
        // Packing rewrites the table, which the BDE allows only to a sole user, hence the close
        // and reopen in exclusive mode. If someone else has the table open, Open throws and the
        // pack is never started.
        table->SetExclusive(true);
        table->Open();
        DBGrid->hide();
        DBRecordEdit->hide();
        TPackCallBackObj job;
        job.Table = table;
        TWaitForm form(this);
        form.Info(std::nullopt, LangText(129));
        // Created after the form and so destroyed before it, which keeps the progress link from
        // outliving the form it reports to.
        TBDEProgressTable progress(table);
        form.Execute(&job, &progress);
    } catch (const EDBEngineError &e) {
        // One engine exception can carry several entries, and each gets its own message. Code
        // 10243 selects text 237, any other code text 39. This handler must stand before the
        // std::exception one, which would otherwise take the error and show only its summary.
        for (const auto &entry : e.entries())
            InfoMessage(LangText(21),
                        rtl::Format(LangText(entry.code == 10243 ? 237 : 39), entry.code, entry.message), mtError);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    // Restored by hand because the guard would otherwise hold the wait cursor until the function
    // returns, over the reopening and its messages.
    wait.restore();
    try {
        ReopenNonExclusive();
        // reopening dropped the range of the point the tree shows
        if (TreeMenuActive())
            TreeMenu->SetRange();
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    DBGrid->show();
    ShowViews();
}

// Rebuilds the indexes of an open dBase or Paradox table under exclusive use. A failed rebuild and
// a failure to close, open or reopen the table are reported separately, with different texts.
void TMainForm::FileUpdateIndexClick()
{
    if (!DBTable || (Tabletype != dbtDBase && Tabletype != dbtParadox))
        return;
    auto *table = dynamic_cast<bde::TTable *>(DBTable->Dataset());
    if (!table)
        return;
    ScopedCursor wait;
    const QString name = DBTable->TableName();
    try {
        table->Close();
        table->SetExclusive(true);
        table->Open();
        DBGrid->hide();
        DBRecordEdit->hide();
        // Paints at once, where update() would only queue it; the rebuild then blocks the event
        // loop.
        repaint();
        try {
            // The inner try confines a failed rebuild to its own message, so the table still goes
            // through ReopenNonExclusive and does not stay locked to other users.
            table->RegenerateIndexes();
        } catch (const EDBEngineError &e) {
            InfoMessage(LangText(21), rtl::Format(LangText(56), e.errorCode()), mtError);
        }
        ReopenNonExclusive();
    } catch (const std::exception &) {
        InfoMessage(LangText(21), rtl::Format(LangText(57), name), mtError);
    }
    DBGrid->show();
    ShowViews();
}

// ---------------------------------------------------------------- empty and drop

void TMainForm::FileEmptyClick()
{
    if (!DBTable)
        return;
    const QString name = DBTable->TableName();
    // The value 1 stands for consent; any other answer leaves the table untouched.
    if (YesNoMessage(LangText(65), rtl::Format(LangText(121), name), mtWarning) != 1)
        return;
    ScopedCursor wait;
    try {
        db::TDataSet *ds = DBTable->Dataset();
        // The dataset is closed around the emptying and opened again, so no buffered records of
        // the old contents remain on display.
        ds->Close();
        DBTable->EmptyTable();
        ds->Open();
        if (Tabletype == dbtDBase && acViewDeleted->isChecked())
            SetShowDeleted(ds, true);
        db::TDataSet *shown = DataSource.DataSet();
        // The grid may be showing a different dataset, such as a query over this table. That one
        // is reopened too, or it would go on listing records that no longer exist.
        if (shown && shown != ds) {
            shown->Close();
            shown->Open();
        }
    } catch (const std::exception &) {
        InfoMessage(LangText(21), rtl::Format(LangText(120), name), mtError);
    }
}

void TMainForm::FileDeleteClick()
{
    if (!DBTable)
        return;
    if (YesNoMessage(LangText(65), rtl::Format(LangText(564), DBTable->TableName(), DBConnection->GetDBName()),
                     mtWarning) == 1)
        DropTable();
}

// Drops the open table by SQL. The local name doubles as the outcome: it is cleared once the
// statement has succeeded, and a name still present at the end means the table exists and is
// opened again.
void TMainForm::DropTable()
{
    QString name = DBTable->TableName();
    ClosePendingViews();
    TwexQuery query(qApp, DBTable->DBConnection());
    // The connection does the quoting, so names with spaces or reserved words are written in the
    // form its database accepts.
    query.SetSQLText(rtl::Format(u"DROP TABLE %s"_qs, DBTable->DBConnection()->QuoteTableName(name)));
    ClosePendingViews();
    try {
        query.ExecSQL();
        name.clear();
        const int i = cbTableNames->currentIndex();
        if (i >= 0)
            cbTableNames->removeItem(i);
        // Removing the current entry makes the combo box select a neighbour. Index -1 clears that,
        // since no table is open now.
        cbTableNames->setCurrentIndex(-1);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    if (!name.isEmpty()) {
        OpenTable(name);
    } else {
        DBGrid->hide();
        DBRecordEdit->hide();
        EnableTableUI(false);
    }
}

// ---------------------------------------------------------------- import and export

void TMainForm::FileImportClick()
{
    ImportIntoTable(true);
}

void TMainForm::FileImportAliasClick()
{
    ImportIntoTable(false);
}

// Runs an import with the window's record handlers, tree menu and deleted-record filter set aside,
// then puts them back. Import errors are caught in the middle, so the restoring half runs after a
// failure as well.
void TMainForm::ImportIntoTable(bool FromFile)
{
    if (!DBTable)
        return;
    const bool showDeleted = acViewDeleted->isEnabled() && !acViewDeleted->isChecked();
    // Read before the trigger below, which flips the check mark. Unchecked at the start:
    // showDeleted is true, the action is triggered now and again at the end, and wasChecked stays
    // false. Checked at the start: nothing is toggled, and wasChecked has the setting applied
    // again after the import.
    const bool wasChecked = acViewDeleted->isChecked();
    if (showDeleted)
        acViewDeleted->trigger();
    db::TDataSet *ds = DBTable->Dataset();
    ds->DisableControls();
    const auto beforeDelete = ds->BeforeDelete, afterDelete = ds->AfterDelete, beforePost = ds->BeforePost;
    const auto postError = ds->OnPostError;
    const auto afterPost = ds->AfterPost;
    // Handlers meant for single edits by the user must not run for every imported record; the
    // copies above are put back after the import.
    ds->BeforeDelete = nullptr;
    ds->AfterDelete = nullptr;
    ds->BeforePost = nullptr;
    ds->OnPostError = nullptr;
    // the view is read again when the run ends, not after every record it writes
    ds->AfterPost = nullptr;
    // The import may change the active order or reopen the table, so the index is remembered by
    // name and compared afterwards.
    const QString index = DBTable->IndexName();
    const bool menuActive = TreeMenuActive();
    // The action works as a toggle: this trigger switches the menu off, and the one at the end of
    // the function switches it on again.
    if (menuActive)
        MenuActive->trigger();
    try {
        if (DBConnection->isJetOLEDB() && !DBTable->TableDirect()) {
            // Cursor location and direct table access are settled when an ADO dataset opens, so
            // the table is closed before they are changed.
            DBTable->Close();
            DBTable->SetCursorLocation(clUseServer);
            DBTable->SetTableDirect(true);
            DBTable->Open();
        }
        if (FromFile) {
            // The import entry points are hooks that may be unset. Nothing is imported then, but
            // the clean-up below still takes place.
            if (ImpExpEntries().ImportFromFile)
                ImpExpEntries().ImportFromFile(DBTable, QString(), DBIniFileName);
        } else if (ImpExpEntries().ImportFromDatabase) {
            ImpExpEntries().ImportFromDatabase(DBTable, QString());
        }
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    ds->BeforeDelete = beforeDelete;
    ds->AfterDelete = afterDelete;
    ds->BeforePost = beforePost;
    ds->OnPostError = postError;
    ds->AfterPost = afterPost;
    try {
        if (DBTable->IndexName() != index)
            DBTable->SetIndexName(index);
        if (!ds->Active())
            ds->Open();
        else
            RequeryKeepingRecord(ds); // the import wrote past an ADO dataset: it shows what is stored now
        if (wasChecked)
            SetShowDeleted(ds, true);
        // the import may have opened the table anew, with fresh fields
        MarkIndexedFields();
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    // Loops until the disable count is zero instead of undoing one call, so disables left over
    // from an import that failed midway cannot leave the grid frozen.
    while (ds->ControlsDisabled())
        ds->EnableControls();
    if (showDeleted && acViewDeleted->isEnabled())
        acViewDeleted->trigger();
    if (menuActive)
        MenuActive->trigger();
}

void TMainForm::FileExportClick()
{
    db::TDataSet *ds = DataSource.DataSet();
    if (!ds || !DBTable || !ImpExpEntries().RunExportWizard)
        return;
    ds->DisableControls();
    try {
        const QString name = DBTable->TableName();
        // Proposes a text file beside the table. completeBaseName drops only the last suffix, so
        // "data/a.b.dbf" gives "data/a.b" and then "data/a.b.TXT". A bare name such as "Orders"
        // has the path ".", which absoluteFilePath resolves against the current directory.
        const QString base = QFileInfo(name).path() + QLatin1Char('/') + QFileInfo(name).completeBaseName();
        const QString file = QFileInfo(base + u".TXT"_qs).absoluteFilePath();
        ImpExpEntries().RunExportWizard(ds, file, DBTable->GetIDBFIleNAme(ProgramDir, DataDir));
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    // Balances the DisableControls above; the catch in between makes sure it is reached when the
    // wizard throws.
    ds->EnableControls();
    update();
}

// ---------------------------------------------------------------- structure and new databases

void TMainForm::FilePropertiesClick()
{
    if (!DBTable)
        return;
    db::TDataSet *ds = DataSource.DataSet();
    try {
        // A pending edit is stored before the structure can change under it. If the post fails,
        // the editor is not opened and the user keeps the edit.
        if (ds && (ds->State() == db::dsEdit || ds->State() == db::dsInsert))
            ds->Post();
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
        return;
    }
    TDBProperties editor(this);
    // Comes after the last early return, so the matching EnableDatasource at the end is always
    // reached.
    DBRecordEdit->DisableDatasource();
    const TwexDBConnectionType type = DBConnection->ConnectionType();
    const bool access = type == ctAccess || type == ctAccess2007;
    // Kept because the structure editor may leave the connection in another mode; reopenAccess
    // sets this one again.
    const TConnectMode mode = DBConnection->ADOConnectionMode();
    bool changed = false;
    try {
        // If the editor throws, changed stays false and the code below takes the path that merely
        // restores the connection and table.
        changed = editor.Execute(DBTable);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    ScopedCursor wait;
    try {
        const QString name = DBTable->TableName();
        // The connection mode applies at opening, so the connection is closed first. The lambda
        // stops after the login step: the changed path opens the connection explicitly, the other
        // path goes on to open the table.
        auto reopenAccess = [&] {
            DBConnection->Close();
            DBConnection->SetADOConnectionMode(mode);
            LoginDBConnection(DBConnection);
        };
        if (changed) {
            repaint();
            ClosePendingViews();
            if (access) {
                reopenAccess();
                DBConnection->Open();
            }
            // Exclusive use is given up here without reopening, because OpenTable follows and
            // opens the table afresh with its new fields.
            if (type == ctdBase && DBTable->Exclusive()) {
                DBTable->Close();
                DBTable->SetExclusive(false);
            }
            OpenTable(name);
            DBRecordEdit->SetFieldWidths(DBGrid);
        } else {
            if (access)
                reopenAccess();
            if (type == ctdBase && DBTable->Exclusive()) {
                DBTable->Close();
                DBTable->SetExclusive(false);
                DBTable->Open();
            }
            // Covers the Access case, where closing the connection closed its table, and an editor
            // that left the table closed.
            if (!DBTable->Active())
                DBTable->Open();
        }
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    DBRecordEdit->EnableDatasource();
}

void TMainForm::FileNewClick()
{
    if (DBTable)
        ClosePendingViews();
    // The wizard borrows the window's connection and table: it is freed before the window
    // lets go of them for its result.
    bool done = false;
    TResultTypes result = resCancel;
    QString database, tableName;
    TwexDBConnection *connection = nullptr;
    int jetEngineType = DefaultJetEngineType;
    {
        TNewDBWizard wizard(this);
        wizard.DefaultDBConnection = DBConnection;
        wizard.DefaultTable = DBTable;
        wizard.JetEngineType = DefaultJetEngineType;
        done = wizard.Execute();
        result = wizard.ResultType();
        database = wizard.ResultDatabase();
        tableName = wizard.ResulttableName();
        jetEngineType = wizard.JetEngineType;
        // For these results the window goes on using the wizard's connection. It is fetched while
        // the wizard still exists and marked as shared, so that it survives the end of this block.
        if (done && (result == resNewAccessDB || result == resNewAccessTable || result == resNewDBase)) {
            connection = wizard.ResultDBConnection();
            if (connection)
                wizard.SharedResultDBCOnnection = true;
        }
    }
    // ClosePendingViews ran before the wizard started, so a cancelled wizard has to bring back the
    // table selected in the list.
    const auto reopenSelected = [this] {
        if (DBTable && !cbTableNames->currentText().isEmpty())
            OpenTable(cbTableNames->currentText());
    };
    if (!done) {
        reopenSelected();
        return;
    }
    switch (result) {
    case resNewUDL:
        OpenDatabase(database, ctUDL, QString());
        break;
    case resNewAccessDB:
    case resNewAccessTable:
        // A new database without a table passes an empty name; the other results name the table to
        // show.
        if (connection)
            UseConnection(connection, result == resNewAccessTable ? tableName : QString());
        // The engine type chosen in the wizard becomes the default for later databases and is
        // saved only when it differs.
        if (jetEngineType != DefaultJetEngineType) {
            DefaultJetEngineType = jetEngineType;
            SaveJetEngineType();
        }
        break;
    case resNewDBase:
        if (connection)
            UseConnection(connection, tableName);
        break;
    case resCancel:
        reopenSelected();
        break;
    case resCopyAccessDB:
        OpenDatabase(database, ctUnknown, QString());
        break;
    }
}

// Lets the user choose an alias or a table. The present database stays open until a new connection
// is in hand, so a cancelled dialog or a missing connection changes nothing.
void TMainForm::FileOpenALiasClick()
{
    TOpenDBDialog dlg(this);
    std::unique_ptr<TwexOpenDBConnection> given;
    if (DBConnection) {
        // The dialog works with a wrapper around the window's connection. TakeConnection must run
        // before the wrapper is destroyed on every way out, or the wrapper would take the
        // connection with it.
        given = std::make_unique<TwexOpenDBConnection>(DBConnection);
        dlg.SetDBConnection(given.get());
    }
    const bool ok = dlg.Execute(dlgOpenAlias, false);
    if (given)
        given->TakeConnection(); // the current connection stays the main window's
    if (!ok)
        return;
    // The user stayed on the current connection, so only the table view is reset and the
    // connection is kept.
    if (dlg.SharedDBConnection() && DBConnection) {
        ResetTableView();
    } else {
        TwexDBConnection *chosen = TakeDialogConnection(dlg);
        if (!chosen)
            return;
        CloseDatabase();
        DBConnection = chosen;
    }
    FileClose->setEnabled(true);
    FunctionSQL->setEnabled(true);
    OpenTables(dlg.TableName, false);
    CreateQuery();
}

// Edits the connection string inside a data-link file. Reading, editing and saving share one try
// block, so a failure in any of them ends the command with a message.
void TMainForm::FileUDLPropertiesClick()
{
    const bool currentUdl = DBConnection && DBConnection->ConnectionType() == ctUDL;
    int index = 1;
    const QString start = currentUdl ? DBConnection->ConnectString() : QDir::currentPath();
    const QString parts = LangText(477);
    // The language text holds caption and pattern separated by a bar: "A|B" becomes "A (B)", the
    // form a file dialog filter takes. Text without a bar is used unchanged.
    QStringList p = parts.split(QLatin1Char('|'));
    const QString filter = p.size() >= 2 ? p[0] + u" ("_qs + p[1] + u")"_qs : parts;
    // The menu caption serves as the dialog title, without the ampersand that marks its shortcut
    // key.
    const QString file = wex::gui::askOpenFileName(this, LangText(566).remove(QLatin1Char('&')), start, filter, index);
    if (file.isEmpty())
        return;
    try {
        // A file that does not exist yet starts from an empty string and is first written when the
        // user accepts something else.
        const QString old = QFileInfo(file).exists() ? LoadUdlConnectionString(file) : QString();
        if (const std::optional<QString> edited = udlEditor()(this, file, old); edited && *edited != old)
            SaveUdlConnectionString(file, *edited);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
        return;
    }
    // The open connection was made from this file's earlier contents, so it is closed. Letter case
    // is ignored, as the same file may be spelled differently in the two paths.
    if (currentUdl && file.compare(DBConnection->ConnectString(), Qt::CaseInsensitive) == 0 && FileClose->isEnabled())
        FileCloseClick();
}

// ---------------------------------------------------------------- SQL and XML

void TMainForm::FunctionSQLClick()
{
    if (!DBConnection)
        return;
    // A pending edit is posted first: the dialog's statements would meet the record as it was,
    // and the refresh after them would write the old buffer back over an update. Should the post
    // fail (it has said why), the edit stays and the dialog does not open.
    if (db::TDataSet *shown = DataSource.DataSet();
        shown && (shown->State() == db::dsEdit || shown->State() == db::dsInsert)) {
        try {
            shown->Post();
        } catch (const db::EAbort &) {
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), errorText(e), mtError);
        }
        // The record state decides, not the exception: an aborted post is silent here, yet it
        // leaves the dataset in edit or insert mode.
        if (shown->State() == db::dsEdit || shown->State() == db::dsInsert)
            return;
    }
    // Created on first use and kept for later calls until FreeSQLDialog removes it.
    if (!SQLDialog)
        SQLDialog = new TSQLdialog(this);
    if (!SQLDialog->Execute(DBConnection, true)) {
        // the shown records must be what is stored, or the next edit writes old values back
        if (SQLDialog->DataMayHaveChanged())
            RefreshBtnClick();
        return;
    }
    try {
        ClosePendingViews();
        // The sort order is applied only after the query has opened, since it acts on the records
        // of DBQuery.
        if (OpenQuery(SQLDialog->SQL()) && !SQLDialog->Sort().isEmpty())
            DBQuery->SetSort(SQLDialog->Sort());
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
}

// Deleting a null pointer does nothing, so this may be called when no dialog was ever made.
// Clearing the pointer lets FunctionSQLClick create a new one.
void TMainForm::FreeSQLDialog()
{
    delete SQLDialog;
    SQLDialog = nullptr;
}

void TMainForm::acSaveAsXMLExecute()
{
    // The cast gives null both for a missing dataset and for one that is not ADO, so one test
    // covers the two.
    auto *ado = dynamic_cast<TCustomADODataSet *>(DataSource.DataSet());
    if (!ado || !ado->Active())
        return;
    int index = 1;
    QString file = wex::gui::askSaveFileName(this, QString(), QDir::currentPath(), u"ADO XML Data (*.XML)"_qs, index);
    if (file.isEmpty())
        return;
    // Only a name without any suffix is extended: "orders" becomes "orders.XML", while "orders.v2"
    // is kept as typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += u".XML"_qs;
    try {
        ado::SaveAsAdoXml(*ado, file);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
}
