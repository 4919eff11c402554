// The menu-table editor: the points of a menu table as a tree and, beside it, one label and
// control per field of the selected point's record, written back on Post.
// TMenuRecordEditor is its record side without a window: it reads the record of a menu index
// and writes changed values to exactly that record: by its key on SQL databases (primary key
// or counter; without either only when the old values match one row alone), by its physical
// record number on dBase. Names are quoted by the connection, values bound as parameters.
#pragma once

#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "views/DbTVMenu.h"

#include <QDialog>
#include <QVariantMap>

#include <memory>

class QAction;
class QComboBox;
class QMenu;
class QMenuBar;
class QToolButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TNewDBWizard;

struct TMenuFieldInfo {
    QString Name;
    db::TFieldType DataType = db::ftUnknown;
    int Size = 0;
    bool AutoInc = false;
};

class TMenuRecordEditor
{
public:
    TMenuRecordEditor(TwexDBConnection *Connection, const QString &MenuTable);

    // Reads the table's fields and how a record is told apart. Raises when the table cannot be
    // read.
    void Load();
    // The menu points: menu index, text and link code, in menu-index order.
    QList<QStringList> MenuPoints();
    // The record of the menu index as field name -> value; false when there is none.
    bool ReadRecord(const QString &MenuIndex, QVariantMap &Values);
    // The update statement of the SQL side for these fields.
    QString BuildModifySQL(const QStringList &FieldNames) const;
    // Writes Values (field name -> text) into the record read last. Empty on success, else the
    // message; on failure nothing has changed.
    QString PostRecord(const QVariantMap &Values);

    QList<TMenuFieldInfo> Fields;
    QStringList KeyFields; // what identifies a row on the SQL side; empty: the old values
    bool UseRecNo = false; // dBase and other table files: the physical record number
    QString MenuIndexName = QStringLiteral("MENUINDEX");
    QString MenuLinkName = QStringLiteral("MENULINK");
    QString MenuTextName = QStringLiteral("MENUTEXT");

private:
    bool isKey(const QString &name) const;
    TwexDBConnection *fConnection;
    QString fTable;
    QVariantMap fOld;
    qint64 fRecNo = 0;
};

class TDBTreeViewMenuEditor : public QDialog
{
    Q_OBJECT
public:
    explicit TDBTreeViewMenuEditor(QWidget *parent = nullptr);
    ~TDBTreeViewMenuEditor() override;

    // The editor on the caller's connection (never freed here); with a table name that table is
    // opened. True when it ends with OK.
    bool Execute(const QString &MenuTableName, TwexDBConnection *DBConn, bool istornu);
    // Execute without the modal run.
    void Prepare(const QString &MenuTableName, TwexDBConnection *DBConn, bool istornu);
    bool OpenMenuTable(const QString &Table);
    void CloseMenuTable();
    // Posts the generated controls; false (with the message shown, the changes kept) on failure.
    bool Post();
    void CancelEdit();
    bool IsDirty() const { return fIsDirty; }
    void SetFlatBtn(bool Value);
    // The control of a field (its hint is the field name).
    QWidget *FieldControl(const QString &FieldName) const;
    TMenuRecordEditor *Record() const { return fRecord.get(); }

    // The main window gives the help items their captions and handlers before Execute.
    QAction *MhelpManual, *MHelpAbout, *Mhelpweb;
    QAction *MFileNew, *MFileOpen, *MFileClose, *MFileProperties, *MFileExit;
    QMenuBar *EditMenu;
    QToolButton *Firstbtn, *PriorBtn, *Nextbtn, *LastBtn;
    QLineEdit *RecNoEdit;
    // File menu
    void MFileNewClick();
    void MFileOpenClick();
    void MFilePropertiesClick();
    // What File/New does once the wizard has made a table (tests drive the wizard themselves).
    void TakeNewTable(TNewDBWizard &wizard) { OpenNewTable(wizard); }
    // Selects point n (1 = the first, counting every point in tree order); a number above the
    // count is reported, one below 1 selects nothing.
    void SelectRecordNumber(int n);
    // Edit menu and popup; the editing itself is the tree menu's.
    void MenuRegAddExecute();
    void MenuRegAddSubExecute();
    void MenuRegInsertExecute();
    void MenuRegDeleteExecute();
    // Menu menu
    void MenupropertiesClick();
    void MenuReIndexClick();
    // What the Edit menu and the popup offer for the selected point (run when they open).
    void UpdateEditActions();
    // The link box's choices: the free codes below the selected point's parent and its own.
    void FillLinkCodes();
    QAction *MenuRegInsert, *MenuRegAdd, *MenuRegAddSub, *MenuRegDelete, *Menuproperties, *MenuReIndex;
    QMenu *RegMenuPopup;
    QPushButton *RegInsertBtn, *RegDeleteBtn;
    // A sub menu is offered below this many levels (one less without a single root).
    static constexpr int MaxMenuDepth = 5;

    QComboBox *cbTableNames;
    TDBTreeViewMenu *DBTreeViewMenu;
    QScrollArea *RecordEdit;
    QStatusBar *StatusBar1;
    QLabel *RecOfLabel, *StatusPanel;
    QPushButton *RegPostBtn, *RegCancelBtn;
    QLineEdit *MenuIndexEdit = nullptr;
    QLineEdit *MenuTextEdit = nullptr;
    QComboBox *MenuLinkCombo = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetDirty(bool Value);
    void ShowOpenMenuError(int Code);
    // After the tree menu changed the table: the count and the selected point's record.
    void AfterTreeEdit();
    // The generated controls' keys; true when the key is consumed.
    bool FieldControlKeyDown(QWidget *Control, QKeyEvent *Event);
    void FocusFieldControl(QWidget *From, bool Forward);
    void BuildRecordEditor();
    void ClearRecordEditor();
    void ShowRecord();
    void LoadMenuTree();
    void SelectionChanging(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    QVariantMap ControlValues() const;

    void TakeConnection(TwexDBConnection *c);
    void OpenNewTable(TNewDBWizard &wizard);
    void ListTables();
    QList<QTreeWidgetItem *> AllItems() const;
    TwexDBConnection *fDBConnection = nullptr;
    TwexDBConnection *savedDBConnection = nullptr;
    std::unique_ptr<TwexDBConnection> fOwnConnection;
    std::unique_ptr<TMenuRecordEditor> fRecord;
    QList<QWidget *> fControls;
    bool fIsDirty = false;
    bool fIsTornu = false;
    bool fShowing = false;
    bool fReverting = false;
};
