// The main window of wexdb: one table of one database at a time in the data grid or the record
// view, with the menus, tool bars and status bar around them, the program's settings and modes,
// the command line, the opening and closing of databases and tables, and the commands that work
// on a database or table as a whole. The record editing, tree menu, filter, search, clipboard,
// sort and assigning commands build on the members and operations declared here.
#pragma once

#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "platform/bde/Session.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"

#include <QMainWindow>
#include <QPixmap>
#include <QStatusBar>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QDrag;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QMenu;
class QProgressBar;
class QToolButton;
class QTreeWidgetItem;
class TCoolBar;
class TCoolBarBandsInfo;
class TDBRecordEdit;
class TDBSearchReplaceRec;
class TDBTreeViewMenu;
class TFilterDB;
class TMainForm;
class TSQLdialog;
class TStringGridPrinter;
class TWeXToolBar;
class TwexDBEdit;
class TwexDBGrid;
class TwexGrid;
class TwexQuery;
class TwexDataset;
class QPainter;

namespace db
{
class TDataSet;
class TField;
}

// ---- process-wide state of the main-window unit

// The program folder (with a trailing '/') and the data folder (empty: the program folder).
extern QString ProgramDir;
extern QString DataDir;
// The home-page address and the manual's full name (from wexdb.INI).
extern QString HomePageURL;
extern QString ManualFileName;
// The one main window while it exists.
extern TMainForm *MainForm;
// The import window shows its start and end times (the /T switch).
extern bool ShowImportTimes;

enum TProgType { ptKVRDB, ptOstrel, ptNone };
enum TProgStates { psNormal, psCheckDobbelt, psCheckNull, psCheckNotNull, psEditMenu, psFilter };

// The entry points of the import and export engine. The main window calls them by these names;
// a command whose entry is not linked into the program is hidden.
struct TImpExpEntries {
    std::function<void(const QString &DBAndTable, const QString &SourceFile, const QString &KeyField)> RunMergeImport;
    std::function<void(const QString &Database, const QString &Folder)> AutoImportZipDir;
    std::function<int(TwexTable *Table, const QString &FileName, const QString &IniFileName)> ImportFromFile;
    std::function<int(TwexTable *Table, const QString &AliasName)> ImportFromDatabase;
    std::function<int(db::TDataSet *DataSet, const QString &FileName, const QString &SetupFile)> RunExportWizard;
};
TImpExpEntries &ImpExpEntries();
// The import and export engine's own entry points (what ImpExpEntries starts with).
TImpExpEntries DefaultImpExpEntries();

// Opening the manual (a document) and the home page (an http or https address). The default
// hands the file or address to the desktop's opener; it answers like the shell (above 32 is
// success). Tests replace it.
using TDocumentOpener = std::function<int(const QString &Target, bool IsUrl)>;
void SetDocumentOpener(const TDocumentOpener &Opener);
TDocumentOpener DefaultDocumentOpener();
// The manual may be opened: an existing document that is not a program or script.
bool IsOpenableManual(const QString &FileName);
// The home page may be opened: an http or https address with a host.
bool IsOpenableWebAddress(const QString &Address);

// Editing a data-link file's connection string: gives the new string, or none when cancelled.
// The default asks in a small dialog; tests replace it.
using TUdlEditor = std::function<std::optional<QString>(QWidget *Parent, const QString &FileName,
                                                        const QString &ConnectString)>;
void SetUdlEditor(const TUdlEditor &Editor);

// Runs the drag of a record or a hidden code once it has begun; the default is the system's
// drag (QDrag::exec with the move action). Tests replace it.
using TRecordDragRunner = std::function<void(QDrag *Drag)>;
void SetRecordDragRunner(const TRecordDragRunner &Runner);

// The filter of File/Open and its preselected entry (by whether the table engine is there).
QString MainFormOpenFilter(int &FilterIndex);

// ---- the command line

struct TWexCommandLine {
    bool AutoImport = false; // /A
    bool Times = false;      // /T
    bool Alias = false;      // /B
    bool ReadOnly = false;   // /R
    bool CloseAfter = false; // /X
    QStringList Positional;  // up to three: database, import file, key field
};
// Reads the arguments (Arguments[0] is the program). Switches start with '/' or '-'; an
// argument that names an existing file or folder (or whose database part does) is never a
// switch, and one that holds a further '/' is a path.
TWexCommandLine ParseWexCommandLine(const QStringList &Arguments);
// Whether the argument is a switch rather than a positional argument.
bool IsWexSwitch(const QString &Argument);

// ---- the main window

// The status bar: it places its panels' controls itself.
class TMainStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit TMainStatusBar(TMainForm *Owner);
    int PanelWidth(int i) const { return panelWidths_[i]; }
    void SetPanelWidth(int i, int w) { panelWidths_[i] = w; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TMainForm *owner_;
    int panelWidths_[3] = {250, 150, 0};
};

// A record navigator: the chosen buttons of first, prior, next, last, insert, delete, edit,
// post, cancel and refresh over a data source.
class TDBNavigator : public QWidget
{
    Q_OBJECT
public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
    explicit TDBNavigator(QWidget *parent = nullptr);
    ~TDBNavigator() override;
    void SetDataSource(db::TDataSource *Source);
    void SetVisibleButtons(const QList<Button> &Buttons);
    QToolButton *ButtonOf(Button b) const { return buttons_[b]; }
    void SetFlat(bool Flat);
    void UpdateButtons();
    void Click(Button b);

private:
    class Link;
    std::unique_ptr<Link> link_;
    QToolButton *buttons_[10];
};

class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // FormCreate. Arguments is the command line (Arguments[0] the program), handled at the
    // first activation.
    explicit TMainForm(const QStringList &Arguments = QStringList(), QWidget *parent = nullptr);
    // FormDestroy.
    ~TMainForm() override;

    // ---- members
    TProgType fProgtype = ptNone;
    bool StartProg = true;
    QStringList SortList;
    QString DBIniFileName;
    QString KVRiniFileName;
    TwexTableType Tabletype = dbtUnknown;
    bool StartSplit = false;
    int SplitFromX = 0;
    QString RecofText;
    QStringList IdxNames;
    int ShowAfterDrag = 0;
    QStringList *MoveRecord = nullptr;
    // The last record copied: one value per field of the dataset it came from; none before.
    std::optional<db::VariantList> CopyRecord;
    TProgStates state = psNormal;
    TFilterDB *dbFilter = nullptr;
    bool ReadOnly = false;
    bool ADOInsertRequery = false;
    std::unique_ptr<TDBSearchReplaceRec> DBSearchRec;
    bool AskBeforeReplace = true;
    TwexTable *DBTable = nullptr;
    TwexQuery *DBQuery = nullptr;
    TwexDBConnection *DBConnection = nullptr;
    int DefaultJetEngineType = 5;
    TSQLdialog *SQLDialog = nullptr;
    bool UseQuotedTableNames = true;
    std::unique_ptr<TCoolBarBandsInfo> BandsInfopos;
    std::unique_ptr<QPixmap> LogoImage;
    QString LastFilterField;
    int LastFilterFunction = 0;
    QString LastFilterValue1;
    QString LastFilterValue2;
    QStringList Arguments;
    // The tree menu's settings read at start (the tree menu takes them when it is made).
    bool IsTornu = true;
    // The input-request buffer the table engine fills for the table's questions.
    bde::CBInputDesc CBInfo;

    // ---- components
    TCoolBar *CoolBar1;
    TWeXToolBar *MainToolBar;
    TWeXToolBar *FilterToolBar;
    QWidget *WorkArea;
    QWidget *TreeMenuPanel;
    QWidget *CheckListPanel;
    TwexGrid *CheckListGrid;
    // The event filter compares against these while the window is still being built.
    QWidget *SplitPanel = nullptr;
    QWidget *ClientArea = nullptr;
    TwexDBGrid *DBGrid;
    TDBRecordEdit *DBRecordEdit;
    TMainStatusBar *StatusBar1;
    QWidget *RecordNoPanel;
    QLabel *RecordNoLabel;
    TDBNavigator *DBNavigator1, *DBNavigator2, *DBNavigator4;
    QLineEdit *RecNoEdit;
    QLabel *RecOfLabel;
    QWidget *StatusPanel;
    QLabel *StatusLabel;
    QToolButton *RefreshBtn;
    QToolButton *UndeleteBtn;
    QLabel *HintPanel;
    QProgressBar *ProgressBar;
    QComboBox *cbTableNames = nullptr;
    QWidget *TablePanel;
    db::TDataSource DataSource;

    QMenu *Fil, *Edit, *Search, *View, *Functions, *Menu1, *Options, *Help;
    QMenu *EditSortMenu;
    QAction *FileOpen, *FileOpenALias, *FileClose, *FileNew, *FileLine1, *FileUDLProperties, *N5, *FilePack, *N4,
        *FileDelete, *FileEmpty, *FileUpdateIndex, *FileProperties, *FIleLine2, *FileImport, *FileImportAlias,
        *FileExport, *FileLine3, *FileExit;
    QAction *EditCut, *EditCopy, *EditPaste, *EditLine1, *DeleteRecord1, *EditUndeleteRecord, *Insert1, *EditLine2,
        *EditSort;
    QAction *SearchFind, *SearchAgain, *SearchReplace, *SearchLine1, *SearchGoto;
    QAction *ViewRecord, *ViewTable, *ViewLine1, *ViewDeleted;
    QAction *FunctionFilter, *N2, *FunctionSQL;
    QAction *MenuActive, *MenuShow, *MenuShowUsed, *MenuHiddenRecord, *MenuRefresh, *MenuLIne1, *MenuProperties,
        *MenuEditor, *MenuLIne2, *MenuRubrix;
    QAction *OptionsQuoteTableNames, *N1, *OptionsFlatBtn;
    QAction *HelpManual, *N3, *HelpAbout, *HelpWeb;
    // tool buttons of the main tool bar
    QAction *OpenFileToolBtn, *CutToolBtn, *CopyToolBtn, *PasteToolBtn, *SearchToolBtn, *FilterToolBtn,
        *RecordViewToolBtn, *PrintRecordToolBtn;
    // actions
    QAction *DBFileOpenDialog, *acViewDeleted, *acDataSetDelete, *acUndeleteRecord, *acDataSetInsert, *acSaveAsXML,
        *acRecordView, *acDatasetFilter, *acCaseSentive, *acPrintRecord;
    QMenu *DBGridPopupMenu, *TreePopupMenu;
    QAction *DBGridUndelete, *DBGridInsertRecord, *TreeMenuInsert;

    // ---- shell
    void TranslateForm();
    void EnableTableUI(bool Value);
    void LayoutStatusBar();
    void ShowProgressBar();
    // Widens the window, within the screen, until its shown tool bars fit whole.
    void FitToolBars();
    void FileExitClick();
    void HelpManualClick();
    void HelpWebClick();
    void HelpAboutClick();
    void SplitPanelMouseDown();
    void SplitPanelMouseMove(int X);
    void SplitPanelMouseUp();
    // Puts a hint into the last status panel.
    void ApplicationHint(const QString &Hint);
    QString ApplicationTitle() const;
    // The command menus' shown state, for the program modes.
    void FilClick();

    // ---- settings and modes
    void LoadSettings();
    void SetProgType(TProgType Value);
    void ApplyFlatButtons();
    bool GetFlatButtons() const;
    void SaveSettings();
    void SaveDatabaseDir();
    void RestoreDatabaseDir();
    void SaveJetEngineType();

    // ---- command line
    void FormActivate();

    // ---- opening and closing
    void DBFileOpenDialogExecute();
    void OpenDatabase(const QString &ConnectText, TwexDBConnectionType ConnectionType, const QString &TableName);
    void CreateConnection(const QString &ConnectText, TwexDBConnectionType ConnectionType);
    void UseConnection(TwexDBConnection *Connection, const QString &TableName);
    void OpenTables(const QString &TableName, bool Ask);
    void CreateQuery();
    void CloseDatabase();
    void ResetTableView();
    void ClosePendingViews();
    bool OpenTable(const QString &TableName);
    void MarkIndexedFields();
    bool DoOpenTable(const QString &TableName);
    bool CloseTable(TwexTable *Table);
    bool OpenQuery(const QString &SQLText);
    void UpdateTableCommands(bool TableShown);
    bool UpdateIndexFromIdxFile();
    bde::CBRType MdxMissingCallback(bde::CBInputDesc &Desc);
    void FileCloseClick();
    void cbTableNamesChange();
    void ReloadTableNames();
    // The deleted-record commands are shown only for dBase connections.
    void ShowDeletedCommands(bool Show);
    // The engine dataset the views show now.
    db::TDataSet *BoundDataSet() const { return DataSource.DataSet(); }
    // The tree menu: opened with each table (result 0, or a negative code) and closed.
    int OpenTreeMenu();
    void CloseTreeMenu();
    bool TreeMenuActive() const;
    // The menu table's database-and-table name, and the dataset the active tree menu shows.
    QString TreeMenuTableName() const;
    db::TDataSet *TreeMenuDataSet() const;

    // ---- tree menu
    TDBTreeViewMenu *TreeMenu = nullptr;
    QAction *DBGridMoveTOMenu = nullptr;
    void EnableTreeMenuCommands(bool Value);
    bool RebuildTreeMenu(bool ShowAll);
    void MenuShowClick();
    void MenuActiveClick();
    void MenuShowUsedClick();
    void MenuRefreshClick();
    void MenuPropertiesClick();
    void MenuEditorClick();
    void MenuRubrixClick();
    void TreeMenuMouseDown(Qt::MouseButton Button, int X, int Y);
    void TreeMenuDblClick();
    void TreeMenuExpanding(QTreeWidgetItem *Node);
    // The open table's DOS table file (its name with ".TAB"), found without regard to case.
    QString RubrixTabFile() const;
    // The program file of Rubrix in the program folder.
    QString RubrixProgram() const;

    // ---- assigning records to menu points
    // The values Move Record compares, in the order of the statement's parameters after DBLINK.
    QList<db::Variant> MoveRecordValues;
    void DBGridMouseDown(Qt::MouseButton Button, int X, int Y);
    bool DBGridDragOver(QObject *Source, int X, int Y);
    void DBGridEndDrag();
    bool TreeMenuDragOver(QObject *Source);
    void TreeMenuDragDrop(QObject *Source, int X, int Y);
    void CheckListGridMouseDown(Qt::MouseButton Button);
    void DBGridMoveTOMenuClick();
    void TreeMenuInsertClick();
    void MenuHiddenRecordClick();
    void ShowHiddenRecords(bool On);
    void ListOrphanLinksSQL(QStringList &List);
    void ListOrphanLinksByLookup(QStringList &List);
    void SelectHiddenLinkCode(const QString &Code);

    // ---- database and table commands
    void FilePackClick();
    void CompactDatabase();
    void PackDBaseTable();
    void FileUpdateIndexClick();
    void FileEmptyClick();
    void FileDeleteClick();
    void DropTable();
    void FileImportClick();
    void FileImportAliasClick();
    void ImportIntoTable(bool FromFile);
    void FileExportClick();
    void FilePropertiesClick();
    void FileNewClick();
    void FileOpenALiasClick();
    void FileUDLPropertiesClick();
    void FunctionSQLClick();
    void FreeSQLDialog();
    void acSaveAsXMLExecute();

    // ---- filter and duplicate-check mode
    QWidget *Panel2, *FilterPanel, *Panel3, *Edit1Panel, *Edit2Panel;
    QLabel *EditAndPanel;
    QComboBox *FilterField, *FilterFunction;
    QLineEdit *FilterEdit, *FilterEdit2;
    QAction *CaseSentiveToolBtn, *FilterRunToolBtn, *DeleteFilterRecordsToolBtn;
    void acDatasetFilterExecute();
    void SetProgState(TProgStates Value);
    void EnableFileCommands(bool Value);
    void FilterFunctionChange();
    void SetFilterValueEdits(int Count);
    // The filter bar at the width its value edits want, the window widened for it as far as the
    // screen allows; then FitFilterPanel.
    void FitFilterBar();
    // Panel2 at its designed width, or narrower while the window is too narrow for the bar.
    void FitFilterPanel();
    void FilterEditChange();
    void acCaseSentiveExecute();
    void FilterRunBtnClick();
    void ShowDuplicateList(const QStringList &List);
    void SetDuplicateHint(const QString &Hint);
    void ClearCheckList();
    void FillCheckList(const QStringList &List, const QString &Title);
    void CheckListGridSelectCell(int ACol, int ARow);
    void DeleteFilterRecordsBtnClick();

    // ---- search and replace
    void SearchFindClick();
    void SearchAgainClick();
    void SearchReplaceClick();
    void FindDialogOnFound(TDBSearchReplaceRec *Sender);
    void FindDialogOnNotFound(TDBSearchReplaceRec *Sender, bool &Continue);
    void FindDialogOnChangeField(TDBSearchReplaceRec *Sender);
    void FindDialogBeforeReplace(TDBSearchReplaceRec *Sender, const QString &OldText, const QString &NewText,
                                 bool &CanReplace);
    // The index of the field Find and Replace search: the record view's selected edit's, else
    // the grid's selected column's; -1 without one.
    int SearchedFieldIndex() const;

    // ---- sort menu and sort marks
    // The ascending and descending marks of a sorted column's title.
    QPixmap SortAsc = MakeSortMark(true);
    QPixmap SortDesc = MakeSortMark(false);
    void BuildSortMenu(const QStringList &List, const QString &CurrentIndex);
    void EditSortClick(QAction *Sender);
    void ClickSortItem(const QString &Name);
    void DBGridTitleClick(int DataCol);
    void DrawSortMark(QPainter *Painter, const QRect &Rect, int DataCol, db::TField *Field);
    // The Edit menu opens: the sort menu's state on ADO datasets.
    void UpdateSortEnabledOnEditMenu();
    // The wrapper of the dataset the views show (the table or the query), if any.
    TwexDataset *ShownWexDataset() const;
    bool ShowsBDETable() const;
    bool ShowsADODataset() const;
    static QPixmap MakeSortMark(bool Ascending);

    // The painted background (gradient and logo) of the empty window.
    void PaintBackground(QWidget *Target);
    // The record number, count and state display of the bound data set.
    void UpdateRecordPanel();

    // ---- record editing
    // Which of the main window's dataset hooks a dataset carries.
    enum THookSet { hsTable, hsQuery, hsFilter };
    // Puts the hooks on a dataset: the table's and the query's when they are made, the filter's
    // dataset when the filter opens it.
    void InstallDataSetHooks(db::TDataSet *DataSet, THookSet Set);
    void TableBeforePost(db::TDataSet *DataSet);
    void TableAfterPost(db::TDataSet *DataSet);
    void TablePostError(db::TDataSet *DataSet, db::EDatabaseError &E, db::TDataAction &Action);
    void TableBeforeDelete(db::TDataSet *DataSet);
    void TableAfterDelete(db::TDataSet *DataSet);
    void DBDeleteError(db::TDataSet *DataSet, db::EDatabaseError &E, db::TDataAction &Action);
    void TableAfterOpen(db::TDataSet *DataSet);
    void TableAfterClose(db::TDataSet *DataSet);
    void DataSourceStateChange();
    void DataSourceDataChange();
    void UpdateRecordCount();
    // Set by the tree menu: rebuilds it with only the used points; false when that fails.
    std::function<bool()> RebuildTreeMenuUsed;
    // Posts an edit or insert in progress; never raises.
    void PostPendingEdit();
    void SearchGotoClick();
    // A key typed into RecNoEdit; true when it is taken (discarded or handled).
    bool RecNoEditKeyPress(int Key, const QString &Text);
    void DBGridDeleteRecordClick();
    void RefreshBtnClick();
    // Reads an ADO dataset again from its database, back on the record it stood on.
    void RequeryKeepingRecord(db::TDataSet *ds);
    void ViewDeletedClick();
    void UndeleteBtnClick();
    void DBGridDrawColumnCell(QPainter *Painter, const QRect &Rect, int DataCol, db::TField *Field, int State);
    void DBGridCellClick(int DataCol);
    void acRecordViewExecute();
    void DBRecordEditResize();
    void DBRecordEditMouseDown(int Y);
    void DBRecordEditShowValueListBox(TwexDBEdit *Edit, QListWidget *ListBox);
    // A new hidden two-column string grid (owned by the window) holding the current record.
    TwexGrid *RecordToStringGrid();
    void acPrintRecordExecute();
    // Title, page numbers and column widths of the record print; the printer takes the grid.
    void SetupRecordPrinter(TStringGridPrinter &Printer, TwexGrid *Grid);
    // The printer the record print goes to after the print dialog; tests replace it.
    std::function<bool(QPrinter &Printer)> RecordPrintDialog;

    // ---- record clipboard
    // The private clipboard format that marks a copied record.
    static QString RecordClipboardFormat();
    bool ClipboardHasRecord() const;
    bool ClipboardHasText() const;
    void CopyRecordToClipboard();
    void PasteRecord();
    void PasteRecordField(int Index);
    void EditCopyClick();
    void EditCutClick();
    void EditPasteClick();
    void CopyBtnClick();
    void CutBtnClick();
    void PasteBtnClick();
    void EditClick();
    void DBGridPopupMenuPopup();
    void DBGridEnter();
    void DBGridRowSelect();
    void ApplicationEvents1Activate();
    // Whole-record mode of the grid or the record view.
    bool RecordMode() const;
    // Ctrl with the copy or paste button: the record view's whole record, or the grid's row.
    void SelectWholeRecord();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildComponents();
    void BuildMenus();
    void BuildToolBars();
    void BuildStatusBar();
    // The tree menu in its panel and the handlers of the Menu commands and pop-up items.
    void BuildTreeMenu();
    // The drag of a record from the grid or of a code from the check list.
    void BuildRecordDrag();
    bool TreeEventFilter(QObject *watched, QEvent *event);
    bool DragEventFilter(QObject *watched, QEvent *event);
    QPoint dragStart_;
    QObject *dragPending_ = nullptr;
    void BuildFilterToolBar();
    void SetUpCheckList();
    void SetUpSearchCommands();
    // Shows a dataset of the filter mode (or none) with the record view detached meanwhile.
    void ShowFilterDataSet(db::TDataSet *DataSet);
    void SelectGridField(const QString &FieldName);
    void ShowFilterError(const std::exception &E);
    void FormCloseQuery();
    void FormClose();
    void Panel4Resize();
    void ShowErrorText(int TextNo, const QString &Text);
    void BindDataSource(db::TDataSet *DataSet);
    bool DataSetCanModify(db::TDataSet *DataSet) const;
    void ReopenNonExclusive();
    void ShowViews();
    // Closes and frees the current connection.
    void FreeConnection();
    // Closes and frees query, table and filter.
    void FreeDataSets();
    // Connects the record-editing and clipboard handlers (once, when the window is built).
    void ConnectRecordEditing();
    void ConnectRecordClipboard();
    // Sets the command states of one menu's cut, copy and paste items.
    void UpdateClipboardItems(QAction *Cut, QAction *Copy, QAction *Paste);
    // Closes and opens a dataset again with the views detached, then places it.
    void ReopenDataSet(db::TDataSet *DataSet, const std::function<void(db::TDataSet *)> &Place);
    bool closed_ = false;
    bool activated_ = false;
    int filterPanelWidth_ = 0; // Panel2's designed width
};
