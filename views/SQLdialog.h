// The SQL dialog: SQL typed against the open database, run as a query (its records in a data
// grid) or as a command (the rows it changed), a history of the statements run, ".sql" files,
// table names to insert, and a query handed back to the caller with its sort order.
//
// The SQL is the user's own by design; a failure lists the engine's errors in the message memo
// and runs nothing else.
#pragma once

#include "platform/db/DataSource.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;
class TwexDBConnection;
class TwexDBGrid;
class TwexQuery;

class TSQLdialog : public QDialog
{
    Q_OBJECT
public:
    explicit TSQLdialog(QWidget *parent = nullptr);
    ~TSQLdialog() override;

    // Runs the dialog on a connected connection; true when it was closed by returning a query.
    bool Execute(TwexDBConnection *aDBConnection, bool FlatBtn);
    QString SQL() const;
    QString Sort() const { return fsort; }
    // Whether a statement that may change stored data ran during the last Execute.
    bool DataMayHaveChanged() const { return dataChanged_; }

    // The statement history and the place in it.
    QStringList History() const { return SQLList; }
    int HistoryIndex() const { return SQLListIndex; }
    TwexQuery *QueryObject() const { return Query.get(); }
    QStringList Tables() const { return TableList; }

    QPlainTextEdit *Memo1;
    QSplitter *Splitter1;
    QTabWidget *PageControl1;
    QWidget *TabDBGrid;
    QWidget *TabMessage;
    TwexDBGrid *DBGrid;
    QPlainTextEdit *MessageMemo;
    QToolBar *ToolBar1;
    QStatusBar *StatusBar1;
    QWidget *RecordNoPanel;
    QLineEdit *RecNoEdit;
    QLabel *RecOfLabel;
    QLabel *StatusPanel2;
    QMenu *InsertMenu;
    QAction *ReturnSQL, *OpenSQL, *SaveSQL, *SaveAsSQL, *NewSQL, *RunSQL, *SQLPrev, *SQLNext, *ExitSQL,
        *Tablename;

    void RunSQLExecute();
    void ReturnSQLExecute();
    void PrevExecute();
    void NextExecute();
    void NewExecute();
    void OpenExecute();
    void SaveExecute();
    void SaveAsExecute();
    // Inserts the table named in the Insert menu's entry i.
    void InsertTableName(int i);
    // A click on a result column's title: the sort of an ADO result (ascending, then descending).
    void TitleClick(int dataCol);

private:
    void FillInsertMenu();
    void UpdateHistoryActions();
    void UpdateRecordPanel();
    void EditorChanged();
    void ShowFailure(const std::exception *e);
    bool IsADO() const;
    QString AskSqlSaveFile(const QString &Title, const QString &Start);

    QString fsort;
    QStringList SQLList;
    int SQLListIndex = -1;
    std::unique_ptr<TwexQuery> Query;
    TwexDBConnection *connection_ = nullptr;
    QStringList TableList;
    QString RecofText;
    QString FileNAme;
    db::TDataSource DataSource;
    int recordCount_ = 0;
    bool dataChanged_ = false;
};
