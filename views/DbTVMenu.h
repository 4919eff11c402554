// The tree-view menu: a hierarchical menu kept in a menu table (one row per point: menu index,
// link code, text) shown as a tree, which restricts a data table to the records whose link
// field begins with the selected point's link code. In table mode the restriction is an index
// range on the data table's link index; in SQL mode it is a query over the data table.
//
// The menu learns which menu table belongs to a data table from the table set-up files
// (sections MenuLink and MenuSetup), opens it on the data table's connection or a connection
// of its own, and offers the editing operations of the menu-table editor. Edits that touch
// several rows run as one unit: inside a transaction where the engine has one, otherwise
// (dBase and Paradox tables) with the changed rows written back on failure.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class QProgressBar;
class TwexDBConnection;
class TwexQuery;
class TwexTable;

namespace db
{
class TDataSet;
}

class TMenuPoint
{
public:
    QString menuindex;
    QString Text;
    QString link;
    bool IsUsed = false;

    QString DisplayText(bool ShowLink) const;
};

class TDBTreeViewMenu;
using TMenuNotifyEvent = std::function<void(TDBTreeViewMenu *)>;

// The result codes of opening and set-up.
enum TMenuResult {
    mrNoMenu = -1,
    mrSetupNotWritten = -2,
    mrNoDataLinkField = -4,
    mrNoMenuLinkField = -5,
    mrNoMenuTextField = -6,
    mrNoMenuIndexField = -7,
    mrNoMenuTable = -8,
    mrNoMenuTableName = -9,
    mrNeedsBDE = -12
};

// Raised by the editing operations for a tree without nodes and an index beyond "99".
class ETreeViewError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
class ERangeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TDBTreeViewMenu : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TDBTreeViewMenu(QWidget *AOwner = nullptr);
    ~TDBTreeViewMenu() override;

    // --- properties
    QString MenuTableName() const { return fMenuTableName; }
    void SetMenuTableName(const QString &Value) { fMenuTableName = Value; }
    TwexTable *Table() const { return fTable; }
    void SetTable(TwexTable *Value);
    db::TDataSet *DataSet() const { return fDataset; }
    // The query that holds the selected point's records on SQL databases (none on BDE tables).
    TwexQuery *RangeQuery() const { return fSQLRange.get(); }
    bool Active() const { return fActive; }
    void SetActive(bool Value);
    QString MenuIndexFieldName() const { return fMenuIndexFieldName; }
    void SetMenuIndexFieldName(const QString &Value) { fMenuIndexFieldName = Value; }
    QString MenuLinkName() const { return fMenuLinkName; }
    void SetMenuLinkName(const QString &Value) { fMenuLinkName = Value; }
    QString MenuTextName() const { return fMenuTextName; }
    void SetMenuTextName(const QString &Value) { fMenuTextName = Value; }
    int MenuLinkWidth() const { return fMenuLinkWidth; }
    void SetMenuLinkWidth(int Value) { fMenuLinkWidth = Value; }
    QString DBLinkName() const { return fdblinkName; }
    void SetDBLinkName(const QString &Value);
    QString DBLinkIndex() const { return fdblinkIndex; }
    bool SingleRoot() const { return fOffSet == 1; }
    void SetSingleRoot(bool Value) { fOffSet = Value ? 1 : 0; }
    QString RootName() const { return fRootName; }
    void SetRootName(const QString &Value) { fRootName = Value; }
    bool ShowRoot() const { return fShowRoot; }
    void SetShowRoot(bool Value) { fShowRoot = Value; }
    bool ShowLink() const { return fShowLink; }
    void SetShowLink(bool Value) { fShowLink = Value; }
    QString NewItemText() const { return fNewItemText; }
    void SetNewItemText(const QString &Value) { fNewItemText = Value; }
    bool IsTornu() const { return fIsTornu; }
    void SetIsTornu(bool Value) { fIsTornu = Value; }
    QProgressBar *ProgressBar() const { return fProgressBar; }
    void SetProgressBar(QProgressBar *Value) { fProgressBar = Value; }
    QString DBSetupFileExt() const { return fDBSetupFileExt; }
    void SetDBSetupFileExt(const QString &Value) { fDBSetupFileExt = Value; }
    QString MenuAlias() const { return fMenuAlias; }
    void SetMenuAlias(const QString &Value) { fMenuAlias = Value; }
    TwexDBConnection *DBConnection() const { return fdbConnection; }
    // A connection the menu does not own (the caller keeps it).
    void SetDBConnection(TwexDBConnection *Value) { fdbConnection = Value; }
    bool SharedDBCOnnection() const { return fSharedDBConnection; }
    void SetSharedDBCOnnection(bool Value) { fSharedDBConnection = Value; }
    QString SystemDir() const { return fSystemDir; }
    void SetSystemDir(const QString &Value) { fSystemDir = Value; }
    QString HomeDir() const { return fHomeDir; }
    void SetHomeDir(const QString &Value) { fHomeDir = Value; }
    bool Updating() const { return FUpdating; }
    QString Filter() const { return fFilter; }
    void SetFilter(const QString &Value) { fFilter = Value; }
    QString SQLFilter() const { return fSQLFilter; }
    void SetSQLFilter(const QString &Value) { fSQLFilter = Value; }
    bool UseSQL() const { return fUseSQL; }
    bool SQLonStdDriver() const { return fSQLonStdDriver; }

    TMenuNotifyEvent BeforeActivate, AfterActivate, BeforeDeActivate, AfterDeActivate;
    // After every change of the selected point (the owner's change handler).
    TMenuNotifyEvent OnChange;

    // --- nodes and selection
    static TMenuPoint *PointOf(QTreeWidgetItem *Node);
    // 0 for top-level nodes.
    static int NodeLevel(const QTreeWidgetItem *Node);
    QTreeWidgetItem *Selected() const { return currentItem(); }
    void SetSelected(QTreeWidgetItem *Node);
    int Level() const;
    QString StartRange() const;
    QString LinkCode() const { return StartRange(); }
    // StartRange padded up to MenuLinkWidth with a character above every character a link code
    // holds, so that the range takes every code that begins with StartRange.
    QString EndRange() const;
    QString MenuText() const;
    void SetMenuText(const QString &Value);
    TMenuPoint *SelectedMenu() const { return GetMenuPoint(); }
    TMenuPoint *GetMenuPoint() const;
    QString GetDBLinkCode() const;
    QString GetDBLinkCodeAtPos(int X, int Y) const;
    bool SelectMenuByLink(const QString &ALinkCode);
    bool SelectNodeWithMenuIndex(const QString &Menuindex);
    void UpdateMenuPoint();
    // A four-character code ending in "00" counts as its first two characters in Tornu mode.
    QString EffectiveLink(const QString &link) const;
    // The code that filters for Node: effective for top-level points, stored below.
    QString NodeLink(QTreeWidgetItem *Node) const;

    // --- loading
    bool UpdateMenu(bool Showall, const QString &menuFilter);
    void LoadMenu(bool Showall, const QString &menuFilter);
    void LoadChildMenu(QTreeWidgetItem *atNode);
    void ClearChildMenu(QTreeWidgetItem *atNode);
    void Clear();
    int SetRange();

    // --- set-up and opening
    int OpenMenu(const QString &aSysDir, const QString &aHomeDir, TwexTable *ATable);
    int OpenMenuTable(const QString &aMenuTable, TwexDBConnection *aDBConnection);
    int Open();
    int CloseMenu();
    int ReadMenuInfo();
    int SaveMenuInfo();
    int ReadDBInfo();
    int SaveDBInfo();
    QString GetTableIDBFile() const;
    QString GetMEnuTableIDBFile() const;
    QString GetDBandTableName() const;
    void GetFieldNames(QStringList &Alist) const;
    QString GetFieldsForIndex(const QString &AindexName, TwexTable *ATable) const;
    QString GetDBFieldsForIndex(const QString &AindexName) const { return GetFieldsForIndex(AindexName, fTable); }
    QString DecodeSysDir(const QString &astr) const;
    QString EncodeSysDir(const QString &astr) const;

    // --- editing
    QString GetNextFreeMenuIndex(const QString &startindex);
    QStringList GetFreeLinkCodes(const QString &parentlink);
    QStringList GetFreeLinkCodes(QTreeWidgetItem *aNode);
    QString GetNextFreeLink(const QString &parentlink);
    void AddMenuPoint(const QString &MIndex);
    void AddSubMenuPoint(const QString &MIndex);
    void InsertMenuPoint(QTreeWidgetItem *atNode);
    // The menu takes MenuPoint over.
    void InsertMenuPoint(QTreeWidgetItem *atNode, TMenuPoint *MenuPoint);
    bool DeleteMenuPoint(QTreeWidgetItem *Node);
    void ReIndexMenuIndex();

    // Called before every statement that changes the menu table (with its text); a throw
    // makes the statement fail. For tests that break an edit half-way.
    std::function<void(const QString &)> BeforeMenuWrite;

protected:
    // Runs SetRange unless loading, then OnChange.
    virtual void Change();

private:
    class EditUnit;
    friend class EditUnit;
    struct MenuRow {
        QString index, link, text;
    };

    void ApplyFontColour();
    void FreeOwnConnection();
    void CloseRangeQuery();
    bool MakeOwnConnection(const QString &ConnectText, bool Alias);
    QTreeWidgetItem *NewNode(std::unique_ptr<TMenuPoint> Point, bool WithLink) const;
    // Places a node by the placement rule; top-level nodes go to Tops when given.
    QTreeWidgetItem *AddNode(QTreeWidgetItem *&Current, std::unique_ptr<TMenuPoint> Point,
                             QList<QTreeWidgetItem *> *Tops = nullptr);
    QTreeWidgetItem *FirstNode() const { return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr; }
    void SetProgress(int Max);
    void StepProgress(int Counter);
    QString ParentLink(QTreeWidgetItem *Node) const;
    void AppendNewPoint(QTreeWidgetItem *Parent, std::unique_ptr<TMenuPoint> Point);
    // Statements of the editing operations.
    std::unique_ptr<TwexQuery> MenuQuery() const;
    QStringList ReadColumn(const QString &Field, const QString &Prefix);
    void InsertRow(EditUnit &Unit, const TMenuPoint &Point);
    int RunMove(const QString &OldIndex, const QString &NewIndex, EditUnit *Unit);
    void MoveIndex(EditUnit &Unit, const QString &OldIndex, const QString &NewIndex);
    void DeleteRows(EditUnit &Unit, const QString &MenuIndex);
    std::vector<std::pair<TMenuPoint *, QString>> NumberingPlan(QTreeWidgetItem *Skip) const;

    QString fMenuTableName;
    TwexTable *fTable = nullptr;
    db::TDataSet *fDataset = nullptr;
    std::unique_ptr<TwexQuery> fSQLRange;
    bool fActive = false;
    QString fTableOldIndexName;
    QString fMenuIndexFieldName;
    QString fMenuLinkName;
    int fMenuLinkWidth = 10;
    QString fMenuTextName;
    QString fdblinkName;
    QString fdblinkIndex;
    int fOffSet = 0;
    QString fRootName;
    bool fShowRoot = true;
    bool fShowLink = false;
    QString fNewItemText;
    bool fIsTornu = false;
    QProgressBar *fProgressBar = nullptr;
    QString fDBSetupFileExt;
    QString fMenuAlias;
    TwexDBConnection *fdbConnection = nullptr;
    std::unique_ptr<TwexDBConnection> fOwnConnection;
    bool fUseSQL = false;
    bool fSQLonStdDriver = false;
    bool fSharedDBConnection = false;
    QString fSystemDir;
    QString fHomeDir;
    bool FUpdating = false;
    QString fFilter;
    QString fSQLFilter;
    QIcon fPointIcon;
};

// The LIKE pattern that matches the texts beginning with Prefix, its "_", "%", "[" and the
// escape character taken literally; use it with " ESCAPE '!'".
QString LikePrefixPattern(const QString &Prefix, const QString &WildCard);

// Sorted distinct link codes and the test whether any begins with a given code.
class TLinkCodeSet
{
public:
    void Add(const QString &Code);
    // Sorts and removes repeats; call once after adding.
    void Seal();
    bool HasPrefix(const QString &Code) const;
    int Count() const { return int(codes_.size()); }

private:
    std::vector<QString> codes_;
};
