// The new-database wizard: makes an Access-type database, a copy of one with its table set-up
// files, a data-link (.udl) file, or a table in an Access-type database or a dBase folder,
// defined in the structure editor, copied as a structure or copied with its records. It hands
// back what it made, with an open connection to it.
#pragma once

#include "editor/Dbprop.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;

enum TNewDBStates {
    stCreateDatabaseOrTable,
    stCreateAccessDB,
    stAccessDbCreated,
    stCreateTable,
    stCreateAccess,
    stCreatedBase,
    stCreateUDL,
    stCopyAccessDB
};
enum TNewDBModes { crAccessDB, crAccessTable, crdBaseTable, crUDLFile, crCopyAccessDB };
enum TResultTypes { resNewUDL, resNewAccessDB, resNewAccessTable, resNewDBase, resCancel, resCopyAccessDB };

// Asks for the connection string of a new data link (empty: cancelled). The program asks in a
// small dialog; tests put their own answer here.
using TDataLinkPrompt = std::function<QString(QWidget *parent)>;

// "Name|*.a;*.b|Other|*.c" as the file dialogs want it.
QString dialogFilter(const QString &text);
void SetDataLinkPrompt(const TDataLinkPrompt &prompt);

// The set-up files of database SourceDb (its folder, named after it) as they are named for
// TargetDb: source path -> target path. Files of another database whose name begins with
// SourceDb's are not among them.
QList<QPair<QString, QString>> SetupFilesToCopy(const QString &SourceDb, const QString &TargetDb);

class TNewDBWizard : public QDialog
{
    Q_OBJECT
public:
    explicit TNewDBWizard(QWidget *parent = nullptr);
    ~TNewDBWizard() override;

    bool Execute();
    bool Execute(TDBFieldList *aFieldList);
    // The first step without running modally (Execute does this, then runs).
    void Start(TDBFieldList *aFieldList);

    TwexTable *DefaultTable = nullptr;
    TwexDBConnection *DefaultDBConnection = nullptr;
    TResultTypes ResultType() const { return fResultType; }
    QString ResultDatabase() const { return fResultDatabase; }
    QString ResulttableName() const { return fResulttableName; }
    TwexDBConnection *ResultDBConnection() const { return fResultDBConnection; }
    bool SharedResultDBCOnnection = false;
    int JetEngineType = 5;
    TNewDBStates State() const { return state; }
    TNewDBModes Mode() const { return mode; }
    bool CancelFlag = false;
    // Table-structure editor's result for a new table, replaceable by tests (the editor is modal).
    std::function<int(const QString &table, TwexDBConnection *c, const TDBFieldList *list)> DefineTable;

    static bool DropTable(TwexDBConnection *c, const QString &name);

    QStackedWidget *PageControl;
    QWidget *DatabaseTablePage, *AccessDBPage, *Statuspage, *TablePage, *TableNamePage, *ProgressPage;
    QLabel *lbCreateNew;
    QRadioButton *rbAccessDB, *rbCopyAccessDB, *rbAccessTable, *rbCreateUDL, *rbdBaseTable;
    QLabel *lbCreateAccessDB, *LbNewDatabaseName;
    QRadioButton *rbAccess95, *rbAccess2007, *rbAccess2000;
    QLineEdit *NewAccessFile;
    QPushButton *btnBrowseDB;
    QLabel *LbStatus1, *LbStatus2, *LbStatus3, *LbStatus4;
    QLabel *lbNewtable;
    QRadioButton *rbNewTable, *rbCopyTableStructure, *rbCopyTable;
    QLabel *lbCopyTable;
    QWidget *FromPanel;
    QLabel *lbFromDB, *lbFromTable, *lbToDatabase, *lbToTable;
    QLineEdit *FromDbEdit, *ToDBedit;
    QPushButton *btnBrowseFrom, *btnBrowseTo;
    QComboBox *FromTableCombo, *ToTableCombo;
    QLabel *lbProgress1, *lbProgress2, *lbProgress3, *lbProgress4;
    QProgressBar *ProgressBar;
    QPushButton *Prevbtn, *NextBtn, *CancelBtn;

    void NextBtnClick();
    void PrevbtnClick();
    void CancelBtnClick();

private:
    void ShowWizardPage();
    void PrepareNewAccessDB();
    void UpdateAccessFileExt();
    bool CreateNewAccessDB();
    void NewADOResultConnection();
    void PrepareCopyAccessDB();
    bool CopyAccessDB();
    void CreateUDLFile();
    void PrepareTableNamePage();
    void OpenToDatabase(bool access);
    void OpenFromDatabase();
    void ReleaseResultConnection();
    void ReleaseSourceConnection();
    void SetSourceConnection(TwexDBConnection *c, bool owned);
    bool CheckSourceTable();
    bool CreateAccessTable();
    bool CreateDBaseTable();
    bool CreateChosenTable();
    bool DefineNewTable();
    bool CopyTableStructure();
    bool CopyTableData();
    void CopyProgress(int Count, bool &Cancel);
    void BrowseTo();
    void BrowseFrom();
    void FillTables(QComboBox *box, TwexDBConnection *c);
    bool Error(const QString &text, QWidget *focus = nullptr);

    TNewDBStates state = stCreateDatabaseOrTable;
    TNewDBModes mode = crdBaseTable;
    TResultTypes fResultType = resCancel;
    QString fResultDatabase;
    QString fResulttableName;
    TwexDBConnection *fResultDBConnection = nullptr;
    TwexDBConnection *fFromDBConnection = nullptr;
    bool ownsFromConnection_ = false;
    // DefaultDBConnection is the database this wizard made (there was none): it is the wizard's
    // to close unless the caller takes it as the result.
    bool ownsDefault_ = false;
    std::unique_ptr<TwexTable> fFromTable;
    std::unique_ptr<TwexTable> fToTable;
    int CancelResult = 2;
    TDBFieldList *FieldList = nullptr;
};
