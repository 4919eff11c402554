// The main window's command line (first activation) and the road by which it opens and closes
// databases and tables.
#include "editor/Dbmain.h"

#include "core/Wexutils.h"
#include "core/db/Dbutils.h"
#include "core/db/Logindlg.h"
#include "core/db/WaitFormBDE.h"
#include "core/db/filterdb.h"
#include "core/db/opendbwex.h"
#include "core/db/wexQuery.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/Waitfrm.h"
#include "platform/bde/BDEDataSet.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "views/DBSearchReplace.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>

using wex::gui::ScopedCursor;

namespace
{

// "Text|*.txt|All|*.*" as the file dialogs spell it.
QString qtFilter(const QString &vcl)
{
    const QStringList parts = vcl.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + u" ("_qs + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + u")"_qs;
    return out.join(u";;"_qs);
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

QString MainFormOpenFilter(int &FilterIndex)
{
    FilterIndex = BDEInstalled ? 5 : 3;
    return qtFilter(LangText(BDEInstalled ? 456 : 585));
}

void TMainForm::ShowErrorText(int TextNo, const QString &Text)
{
    Q_UNUSED(TextNo);
    InfoMessage(LangText(21), Text, mtError);
}

// ---------------------------------------------------------------- first activation

void TMainForm::FormActivate()
{
    if (!StartProg)
        return;
    update();
    StartProg = false;
    // the program ends with its last window
    const auto endProgram = [this] { close(); };
    if (Arguments.size() <= 1) {
        if (fProgtype == ptOstrel) {
            InfoMessage(LangText(21), LangText(413), mtError);
            endProgram();
            return;
        }
        RestoreDatabaseDir();
        return;
    }
    RestoreDatabaseDir();
    const TWexCommandLine cmd = ParseWexCommandLine(Arguments);
    if (cmd.Times)
        ShowImportTimes = true;
    if (cmd.ReadOnly)
        ReadOnly = true;
    const QString arg1 = cmd.Positional.value(0), arg2 = cmd.Positional.value(1), arg3 = cmd.Positional.value(2);
    if (fProgtype == ptOstrel) {
        if (cmd.Positional.size() == 3) {
            if (ImpExpEntries().RunMergeImport)
                ImpExpEntries().RunMergeImport(arg1, arg2, arg3);
        } else {
            InfoMessage(LangText(21), LangText(413), mtError);
        }
        endProgram();
        return;
    }
    if (cmd.AutoImport) {
        if (!arg1.isEmpty() && !arg2.isEmpty()) {
            ScopedCursor wait;
            if (ImpExpEntries().AutoImportZipDir)
                ImpExpEntries().AutoImportZipDir(arg1, arg2);
        } else {
            QString line;
            for (const QString &a : Arguments)
                line += a + QLatin1Char(' ');
            InfoMessage(LangText(21), rtl::Format(LangText(51), line), mtError);
        }
        FileExitClick();
        return;
    }
    if (!arg1.isEmpty()) {
        const QString dbPart = ExtractDBPart(arg1), tablePart = ExtractTablePart(arg1);
        const bool aliasRoad = cmd.Alias || (!dbPart.isEmpty() && !QFileInfo::exists(dbPart) && !dbPart.contains(QLatin1Char('/')));
        if (aliasRoad) {
            CloseDatabase();
            try {
                DBConnection = new TwexDBConnection(qApp, dbPart, ctBDEAlias, false);
            } catch (const std::exception &e) {
                wex::gui::showPlainMessage(errorText(e));
                DBConnection = nullptr;
            }
            if (DBConnection) {
                LoginDBConnection(DBConnection);
                if (DBConnection->Connected()) {
                    FileClose->setEnabled(true);
                    FunctionSQL->setEnabled(true);
                    OpenTables(tablePart, false);
                    CreateQuery();
                } else {
                    InfoMessage(LangText(21), rtl::Format(LangText(475), dbPart), mtError);
                }
            }
        } else {
            const QString full = QFileInfo(dbPart).absoluteFilePath();
            const QString folder = QFileInfo(full).absolutePath();
            if (!IsDriveReady(folder)) {
                InfoMessage(LangText(21), rtl::Format(LangText(123), folder), mtError);
                return;
            }
            if (!QFileInfo(folder).isDir() || !QDir::setCurrent(folder)) {
                InfoMessage(LangText(21), rtl::Format(LangText(97), 3, folder), mtError);
                return;
            }
            OpenDatabase(full, ConnectionTypeFromFileName(full), tablePart);
        }
    }
    // the import of the second argument
    if (DBTable && DBTable->Active() && !arg2.isEmpty()) {
        const QString importArg = QFileInfo(ExtractDBPart(arg2)).isAbsolute() ? arg2 : QDir::current().absoluteFilePath(arg2);
        for (;;) {
            const QString importDb = ExtractDBPart(importArg);
            if (IsDriveReady(importDb)) {
                if (QFileInfo::exists(importDb)) {
                    if (ImpExpEntries().ImportFromFile)
                        ImpExpEntries().ImportFromFile(DBTable, importArg, DBIniFileName);
                } else {
                    InfoMessage(LangText(21), rtl::Format(LangText(40), importDb), mtError);
                }
                if (cmd.CloseAfter)
                    FileExitClick();
                break;
            }
            const QString name = QFileInfo(importDb).fileName();
            if (OkCancelMessage(LangText(24), rtl::Format(LangText(43), name, importDb.left(1)), mtWarning) != 1)
                break;
        }
    }
}

// ---------------------------------------------------------------- opening

void TMainForm::DBFileOpenDialogExecute()
{
    int index = 1;
    const QString filter = MainFormOpenFilter(index);
    const QString file = wex::gui::askOpenFileName(this, LangText(131), QDir::currentPath(), filter, index);
    if (file.isEmpty())
        return;
    repaint();
    OpenDatabase(file, ctUnknown, QString());
}

void TMainForm::OpenDatabase(const QString &ConnectText, TwexDBConnectionType ConnectionType, const QString &TableName)
{
    CreateConnection(ConnectText, ConnectionType);
    update();
    if (!DBConnection)
        return;
    if (DBConnection->Connected()) {
        FileClose->setEnabled(true);
        FunctionSQL->setEnabled(true);
        const QString table = TableName.isEmpty() ? DBConnection->DefaultTable() : TableName;
        OpenTables(table, true);
        CreateQuery();
        ShowDeletedCommands(DBConnection->ConnectionType() == ctdBase);
    } else {
        // the engine's reason on a line of its own
        QString why;
        try {
            DBConnection->Open();
        } catch (const std::exception &e) {
            why = errorText(e);
        }
        if (DBConnection->Connected()) {
            OpenDatabase(ConnectText, ConnectionType, TableName);
            return;
        }
        InfoMessage(LangText(21), rtl::Format(LangText(475), ConnectText) + (why.isEmpty() ? QString() : u"&&"_qs + why),
                    mtError);
    }
}

void TMainForm::CreateConnection(const QString &ConnectText, TwexDBConnectionType ConnectionType)
{
    CloseDatabase();
    const bool isFile = ConnectionType != ctBDEAlias && ConnectionType != ctADOConnectString &&
                        ConnectionType != ctBDEFile &&
                        (ConnectionType != ctUnknown || ConnectionTypeFromFileName(ConnectText) != ctUnknown);
    if (isFile && !QFileInfo(ConnectText).isFile()) {
        // nothing to log in to: say so instead of asking for a password
        InfoMessage(LangText(21), rtl::Format(LangText(40), ConnectText), mtError);
        return;
    }
    ScopedCursor wait;
    try {
        DBConnection = new TwexDBConnection(qApp, ConnectText, ConnectionType, ReadOnly);
        LoginDBConnection(DBConnection);
        if (DBConnection->Connected()) {
            const TwexDBConnectionType t = DBConnection->ConnectionType();
            if (t == ctAccess || t == ctAccess2007) {
                FilePack->setStatusTip(LangText(523));
                FilePack->setVisible(true);
                FilePack->setEnabled(true);
            } else if (t == ctdBase) {
                FilePack->setStatusTip(LangText(157));
                FilePack->setVisible(true);
                FilePack->setEnabled(false);
            } else {
                FilePack->setVisible(false);
            }
        }
    } catch (const std::exception &e) {
        wait.restore();
        delete DBConnection;
        DBConnection = nullptr;
        wex::gui::showPlainMessage(errorText(e));
    }
}

void TMainForm::UseConnection(TwexDBConnection *Connection, const QString &TableName)
{
    if (Connection != DBConnection) {
        CloseDatabase();
        DBConnection = Connection;
    } else if (DBTable) {
        ResetTableView();
    }
    if (!DBConnection)
        return;
    if (!DBConnection->Connected()) {
        ScopedCursor wait;
        LoginDBConnection(DBConnection);
    }
    if (DBConnection->Connected()) {
        FileClose->setEnabled(true);
        FunctionSQL->setEnabled(true);
        OpenTables(TableName.isEmpty() ? DBConnection->DefaultTable() : TableName, false);
        CreateQuery();
        ShowDeletedCommands(DBConnection->ConnectionType() == ctdBase);
    } else {
        InfoMessage(LangText(21), rtl::Format(LangText(475), DBConnection->ConnectString()), mtError);
    }
}

void TMainForm::OpenTables(const QString &TableName, bool Ask)
{
    DBConnection->SetUseQuotes(UseQuotedTableNames);
    delete DBTable;
    DBTable = new TwexTable(this, DBConnection);
    DBTable->SetCBInfo(&CBInfo);
    DBTable->SetDBaseSafeOPenCallBack([this](bde::CBInputDesc &d) { return MdxMissingCallback(d); });
    InstallDataSetHooks(DBTable->Dataset(), hsTable);
    BindDataSource(DBTable->Dataset());
    QString caption = ApplicationTitle() + u" - "_qs + DBConnection->GetDBName();
    if (DBConnection->ConnectionType() == ctAccess && DBConnection->JetEngineType() < 5)
        caption += u" (Access 95/97)"_qs;
    setWindowTitle(caption);
    QStringList names;
    try {
        DBConnection->GetTableNames(names);
    } catch (const std::exception &e) {
        wex::gui::showPlainMessage(errorText(e));
    }
    cbTableNames->clear();
    cbTableNames->addItems(names);
    cbTableNames->setCurrentIndex(-1);
    if (!TableName.isEmpty()) {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(TableName, Qt::CaseInsensitive) == 0) {
                cbTableNames->setCurrentIndex(i);
                break;
            }
        // a table file of its own connection is listed under its file name
        if (cbTableNames->currentIndex() < 0 && DBConnection->DefaultTable() == TableName && names.size() == 1)
            cbTableNames->setCurrentIndex(0);
    } else if (Ask) {
        TOpenDBDialog dlg(this);
        auto shared = std::make_unique<TwexOpenDBConnection>(DBConnection);
        dlg.SetDBConnection(shared.get());
        const bool ok = dlg.Execute(dlgOpenTable, true);
        shared->TakeConnection();
        if (ok)
            cbTableNames->setCurrentIndex(cbTableNames->findText(dlg.TableName, Qt::MatchFixedString));
    }
    if (!cbTableNames->currentText().isEmpty()) {
        ScopedCursor wait;
        OpenTable(cbTableNames->currentText());
    }
}

void TMainForm::CreateQuery()
{
    delete DBQuery;
    DBQuery = new TwexQuery(this, DBConnection);
    InstallDataSetHooks(DBQuery->Dataset(), hsQuery);
}

void TMainForm::BindDataSource(db::TDataSet *DataSet)
{
    DataSource.SetDataSet(DataSet);
    UpdateRecordPanel();
}

// The first field of every index of a BDE table gets " [i]" after its title; fields made anew
// (the table opened again) get it again.
void TMainForm::MarkIndexedFields()
{
    if (!DBTable || !DBConnection || !DBConnection->isBDE() || !DBTable->Dataset()->Active())
        return;
    db::TDataSet *ds = DBTable->Dataset();
    if (db::TIndexDefs *defs = DBTable->IndexDefs()) {
        defs->Update();
        for (int i = 0; i < defs->Count(); ++i) {
            const QString first = defs->Items(i).Fields.section(QLatin1Char(';'), 0, 0);
            if (db::TField *f = ds->FindField(first))
                if (!f->DisplayLabel().endsWith(QLatin1String(" [i]")))
                    f->SetDisplayLabel(f->DisplayLabel() + u" [i]"_qs);
        }
    }
}

bool TMainForm::OpenTable(const QString &TableName)
{
    ScopedCursor wait;
    db::TDataSet *bound = DataSource.DataSet();
    if (bound)
        bound->DisableControls();
    DBRecordEdit->SetDataSource(nullptr);
    const bool ok = DoOpenTable(TableName);
    if (ok) {
        CutToolBtn->setEnabled(!DBGrid->RowSelect());
        DBRecordEdit->SetDataSource(&DataSource);
        DBRecordEdit->SetReadOnly(ReadOnly);
    }
    if (bound)
        bound->EnableControls();
    if (db::TDataSet *now = DataSource.DataSet(); now && now != bound && now->ControlsDisabled())
        now->EnableControls();
    if (ok)
        DBRecordEdit->SetFieldWidths(DBGrid);
    ShowViews();
    return ok;
}

bool TMainForm::DataSetCanModify(db::TDataSet *DataSet) const
{
    return DataSet && DataSet->Active() && DataSet->CanModify();
}

bool TMainForm::DoOpenTable(const QString &TableName)
{
    EnableTableUI(true);
    try {
        db::TDataSet *ds = DBTable->Dataset();
        if (ds->Active())
            ds->Close();
        DBTable->SetTableName(TableName);
        DBTable->SetIndexName(QString());
        DBTable->SetReadOnly(ReadOnly);
        if (DBConnection->isADO() && DBConnection->isJetOLEDB() && DBTable->TableDirect())
            DBTable->SetIndexName(DBTable->GetPrimaryKeyName());
        DBTable->OpenReadOnly();
        BindDataSource(ds);
        const bool canModify = DataSetCanModify(ds);
        if (!canModify)
            setWindowTitle(ApplicationTitle() + u" - "_qs + DBConnection->GetDBName() + u" "_qs + LangText(302));
        SearchReplace->setEnabled(canModify);
        Tabletype = DBTable->TableType();
        if (Tabletype == dbtDBase) {
            acViewDeleted->setEnabled(true);
            if (acViewDeleted->isChecked())
                SetShowDeleted(ds, true);
        } else {
            acViewDeleted->setEnabled(false);
        }
        UpdateTableCommands(true);
        const int menu = OpenTreeMenu();
        if (menu == -8) {
            InfoMessage(LangText(21), rtl::Format(LangText(181), TreeMenuTableName()), mtError);
            CloseTreeMenu();
        } else if (menu == 0 && MenuActive->isChecked()) {
            BindDataSource(TreeMenuDataSet());
        }
        EditPaste->setEnabled(ClipboardHasRecord() || (ClipboardHasText() && !DBGrid->RowSelect()));
        PasteToolBtn->setEnabled(EditPaste->isEnabled());
    } catch (const std::exception &e) {
        DBGrid->hide();
        try {
            if (DBTable->Dataset()->Active())
                DBTable->Dataset()->Close();
            DBTable->SetTableName(QString());
        } catch (...) {
        }
        EnableTableUI(false);
        setWindowTitle(ApplicationTitle());
        // the table's name, and why it did not open
        InfoMessage(LangText(21), rtl::Format(LangText(38), TableName) + u"&&"_qs + errorText(e), mtError);
        return false;
    }
    try {
        SortList.clear();
        if (DBConnection->isBDE())
            DBTable->GetIndexNames(SortList);
        else
            DBTable->GetFieldNames(SortList);
        if (SortList.isEmpty() && Tabletype == dbtDBase && DBConnection->ConnectionType() == ctBDEFile &&
            UpdateIndexFromIdxFile()) {
            SortList.clear();
            DBTable->GetIndexNames(SortList);
        }
        EditSort->setData(-1);
        BuildSortMenu(SortList, DBTable->IndexName());
        EditSort->setEnabled(!SortList.isEmpty() && !TreeMenuActive());
        MarkIndexedFields();
        if (dbFilter) {
            dbFilter->Close();
            delete dbFilter;
            dbFilter = nullptr;
        }
        if (acDatasetFilter->isChecked())
            acDatasetFilter->trigger();
        if (auto *field = findChild<QComboBox *>(QStringLiteral("FilterField"))) {
            QStringList names;
            DBTable->GetFieldNames(names);
            field->clear();
            field->addItems(names);
            field->setCurrentIndex(names.isEmpty() ? -1 : 0);
        }
        DBGrid->show();
        DBGrid->viewport()->update();
    } catch (const std::exception &) {
        InfoMessage(LangText(21), LangText(22), mtError);
    }
    return true;
}

bool TMainForm::CloseTable(TwexTable *Table)
{
    try {
        if (db::TDataSet *bound = DataSource.DataSet())
            if (bound->State() == db::dsEdit || bound->State() == db::dsInsert) {
                if (Table && Table->Dataset()->Active() &&
                    (Table->Dataset()->State() == db::dsEdit || Table->Dataset()->State() == db::dsInsert))
                    Table->Dataset()->Post();
                else
                    bound->Post();
            }
        if (Table) {
            if (Table->Dataset()->Active())
                Table->Dataset()->Close();
            SaveDatabaseDir();
        }
        delete MoveRecord;
        MoveRecord = nullptr;
        if (!SortList.isEmpty()) {
            EditSortMenu->clear();
            SortList.clear();
            EditSort->setEnabled(false);
        }
        EnableTableUI(false);
        return true;
    } catch (const std::exception &e) {
        wex::gui::showPlainMessage(errorText(e));
        return false;
    }
}

void TMainForm::ResetTableView()
{
    RecNoEdit->setText(QStringLiteral("0"));
    RecOfLabel->setText(rtl::Format(RecofText, 0));
    CloseTreeMenu();
    if (DBTable)
        CloseTable(DBTable);
    BindDataSource(nullptr);
    DBRecordEdit->SetDataSource(nullptr);
    cbTableNames->clear();
    DBGrid->hide();
    DBSearchRec->SetFieldIndex(-1);
    if (state != psNormal && acDatasetFilter->isChecked())
        acDatasetFilter->trigger();
    state = psNormal;
    FreeDataSets();
    ShowViews();
}

void TMainForm::CloseDatabase()
{
    ResetTableView();
    FreeSQLDialog();
    FreeConnection();
    // the title names an open database only: one that fails to open is not named either
    setWindowTitle(ApplicationTitle());
}

void TMainForm::FreeConnection()
{
    if (DBConnection) {
        try {
            DBConnection->Close();
        } catch (...) {
        }
        delete DBConnection;
        DBConnection = nullptr;
    }
}

void TMainForm::FreeDataSets()
{
    delete DBQuery;
    DBQuery = nullptr;
    delete DBTable;
    DBTable = nullptr;
    delete dbFilter;
    dbFilter = nullptr;
}

void TMainForm::ClosePendingViews()
{
    ScopedCursor wait;
    if (acDatasetFilter->isChecked())
        acDatasetFilter->trigger();
    CloseTreeMenu();
    if (DBTable && DBTable->Active())
        CloseTable(DBTable);
    if (DBQuery && DBQuery->Active())
        DBQuery->Close();
    if (dbFilter) {
        if (dbFilter->Active())
            dbFilter->Close();
        delete dbFilter;
        dbFilter = nullptr;
    }
    wex::gui::processMessages();
}

bool TMainForm::OpenQuery(const QString &SQLText)
{
    ScopedCursor wait;
    db::TDataSet *before = DataSource.DataSet();
    if (before)
        before->DisableControls();
    DBRecordEdit->SetDataSource(nullptr);
    cbTableNames->setCurrentIndex(-1);
    bool ok = false;
    try {
        if (DBQuery->Active())
            DBQuery->Close();
        DBQuery->SetSQLText(SQLText);
        DBQuery->Open();
        ok = DBQuery->Active();
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    if (ok) {
        CutToolBtn->setEnabled(!DBGrid->RowSelect());
        EnableTableUI(true);
        BindDataSource(DBQuery->Dataset());
        DBRecordEdit->SetDataSource(&DataSource);
        DBRecordEdit->SetReadOnly(ReadOnly);
        EditSortMenu->clear();
        SortList.clear();
        if (DBConnection->isADO())
            DBQuery->GetFieldNames(SortList);
        BuildSortMenu(SortList, QString());
        UpdateTableCommands(false);
        DBGrid->show();
    }
    // the table's dataset, no longer shown, gets its controls back too: left disabled, it would
    // show only its first record when the table box brings it back
    if (before && before != DataSource.DataSet() && before->ControlsDisabled())
        before->EnableControls();
    if (db::TDataSet *bound = DataSource.DataSet())
        while (bound->ControlsDisabled())
            bound->EnableControls();
    FilterToolBtn->setEnabled(false);
    ShowViews();
    return ok;
}

void TMainForm::UpdateTableCommands(bool TableShown)
{
    const TwexDBConnectionType ct = DBConnection ? DBConnection->ConnectionType() : ctUnknown;
    const bool access = ct == ctAccess || ct == ctAccess2007;
    const bool canModify = DataSetCanModify(DataSource.DataSet());
    const bool ado = DBConnection && DBConnection->isADO();
    if (TableShown) {
        EditSort->setEnabled(!SortList.isEmpty() && (!ado || DBTable->CursorLocation() == clUseClient));
        FilePack->setEnabled(Tabletype == dbtDBase ? canModify : access);
        FileProperties->setEnabled(true);
        FileUpdateIndex->setEnabled(canModify && (Tabletype == dbtDBase || Tabletype == dbtParadox));
        FileImport->setEnabled(canModify);
        FileImportAlias->setEnabled(canModify && BDEInstalled);
    } else {
        EditSort->setEnabled(ado && DBQuery && DBQuery->CursorLocation() == clUseClient && !SortList.isEmpty());
        FilePack->setEnabled(access);
        FileProperties->setEnabled(false);
        FileUpdateIndex->setEnabled(false);
        FileImport->setEnabled(false);
        FileImportAlias->setEnabled(false);
    }
}

void TMainForm::ShowDeletedCommands(bool Show)
{
    acViewDeleted->setVisible(Show);
    if (fProgtype != ptNone)
        acUndeleteRecord->setVisible(Show);
    UndeleteBtn->setVisible(Show && fProgtype != ptNone && acViewDeleted->isChecked());
    LayoutStatusBar();
}

// ---------------------------------------------------------------- dBase safeguards

namespace
{

// Adds an index per listed field under the wait form.
class TIdxCallBackObj : public TCallBackObj
{
public:
    bde::TTable *Table = nullptr;
    QStringList AIdxList;
    bool Execute(TWaitForm *Sender) override
    {
        for (const QString &name : AIdxList) {
            if (!Table->FindField(name) && Table->FieldDefs().IndexOf(name) < 0)
                continue;
            Sender->Info(std::nullopt, LangText(222), std::nullopt, name);
            try {
                Table->AddIndex(name, name, {});
            } catch (const std::exception &) {
                InfoMessage(LangText(21), rtl::Format(LangText(333), name), mtError);
            }
        }
        return TCallBackObj::Execute(Sender);
    }
};

} // namespace

bool TMainForm::UpdateIndexFromIdxFile()
{
    auto *table = dynamic_cast<bde::TTable *>(DBTable->Dataset());
    if (!table)
        return false;
    const QString base = DBTable->TableName();
    QString idx = QFileInfo(base).path() + QLatin1Char('/') + QFileInfo(base).completeBaseName() + u".IDX"_qs;
    const QString found = rtl::FindFileNoCase(QFileInfo(idx).path(), QFileInfo(idx).fileName());
    if (found.isEmpty())
        return false;
    idx = found;
    IdxNames.clear();
    while (!ReadFileHeadNames(idx, IdxNames)) {
        if (YesNoMessage(LangText(21), rtl::Format(LangText(301), idx), mtError) != 1)
            return false;
    }
    if (IdxNames.isEmpty())
        return false;
    const bool wasActive = table->Active();
    const bool wasExclusive = table->Exclusive();
    if (wasActive && !wasExclusive) {
        try {
            table->Close();
        } catch (const EDBEngineError &e) {
            InfoMessage(LangText(21), rtl::Format(LangText(299), e.errorCode(), e.message()), mtError);
            return false;
        }
    }
    bool result = false;
    for (;;) {
        try {
            if (!table->Active()) {
                table->SetExclusive(true);
                table->Open();
            }
            break;
        } catch (const db::EDatabaseError &) {
            if (YesNoMessage(LangText(21), LangText(300), mtError) != 1)
                break;
        }
    }
    if (table->Active()) {
        TIdxCallBackObj job;
        job.Table = table;
        job.AIdxList = IdxNames;
        TWaitForm form(this);
        TBDEProgressTable progress(table);
        try {
            form.Execute(&job, &progress);
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), errorText(e), mtError);
        }
        result = true;
    }
    try {
        if (table->Exclusive() != wasExclusive) {
            if (table->Active())
                table->Close();
            table->SetExclusive(wasExclusive);
        }
        if (wasActive && !table->Active())
            table->Open();
        else if (!wasActive && table->Active())
            table->Close();
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), errorText(e), mtError);
    }
    return result;
}

bde::CBRType TMainForm::MdxMissingCallback(bde::CBInputDesc &Desc)
{
    if (Desc.eCbInputId != bde::cbiMDXMISSING)
        return bde::cbrUSEDEF;
    int index = 0;
    // the user chooses every time: no answer is kept for later opens
    Desc.bSave = false;
    if (!RadioChoiceDialog(LangText(65), LangText(334), mtWarning, {LangText(335), LangText(336)}, index)) {
        Desc.iSelection = 2;
    } else if (index == 0) {
        Desc.iSelection = 1;
    } else {
        Desc.iSelection = 3;
        // the user chose to detach the index: a stale index file of that name goes too
        const QString mdx = Desc.fileName.isEmpty()
                                ? QString()
                                : QFileInfo(Desc.fileName).path() + QLatin1Char('/') +
                                      QFileInfo(Desc.fileName).completeBaseName() + u".mdx"_qs;
        if (!mdx.isEmpty() && QFileInfo(mdx).isFile())
            QFile::remove(mdx);
    }
    return bde::cbrCHKINPUT;
}

// ---------------------------------------------------------------- table list and File/Close

void TMainForm::cbTableNamesChange()
{
    ScopedCursor wait;
    const QString name = cbTableNames->currentText();
    ClosePendingViews();
    if (DBTable && !name.isEmpty())
        OpenTable(name);
}

void TMainForm::ReloadTableNames()
{
    if (!DBConnection || !DBConnection->Connected())
        return;
    ScopedCursor wait;
    const QString current = cbTableNames->currentText();
    QStringList names;
    try {
        DBConnection->GetTableNames(names);
    } catch (const std::exception &e) {
        wex::gui::showPlainMessage(errorText(e));
        return;
    }
    cbTableNames->clear();
    cbTableNames->addItems(names);
    cbTableNames->setCurrentIndex(cbTableNames->findText(current, Qt::MatchFixedString));
}

void TMainForm::FileCloseClick()
{
    if (acDatasetFilter->isChecked())
        acDatasetFilter->trigger();
    CloseTreeMenu();
    if (DBTable)
        CloseTable(DBTable);
    DBRecordEdit->SetDataSource(nullptr);
    BindDataSource(nullptr);
    DBGrid->hide();
    for (QAction *a : {EditCut, EditCopy, EditPaste, CutToolBtn, CopyToolBtn, PasteToolBtn})
        a->setEnabled(false);
    RecNoEdit->setText(QStringLiteral("0"));
    RecOfLabel->setText(rtl::Format(RecofText, 0));
    RecordNoLabel->setText(LangText(173));
    cbTableNames->clear();
    for (QAction *a : {MenuActive, MenuShow, MenuShowUsed, MenuHiddenRecord, MenuRefresh, MenuProperties})
        a->setEnabled(false);
    FreeSQLDialog();
    FreeDataSets();
    FreeConnection();
    setWindowTitle(ApplicationTitle());
    if (acRecordView->isChecked())
        acRecordView->setChecked(false);
    DBRecordEdit->hide();
    ShowViews();
}

void TMainForm::ShowViews()
{
    const bool record = acRecordView->isChecked() && DataSource.DataSet();
    DBRecordEdit->setVisible(record);
    if (record)
        DBRecordEdit->raise();
    ClientArea->update();
}
