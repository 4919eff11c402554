/*
 * Shows a menu table as a tree and restricts a data table, or a query over it, to the records
 * whose link field begins with the selected point's code. A row's menu index holds two digits per
 * level, so the rows read in index order are enough to build the tree. OpenMenu finds the menu
 * through the set-up files and picks index range or SQL; SetActive and UpdateMenu then switch the
 * restriction on and load the nodes. From there each selection change runs through Change into
 * SetRange, unless FUpdating holds it back. Edits write to the menu table inside an EditUnit first
 * and touch the tree after the commit.
 */
#include "views/DbTVMenu.h"

#include "core/UniCodeUtils.h"
#include "core/Wexutils.h"
#include "core/db/Logindlg.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/bde/Table.h"
#include "platform/db/DataSet.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Paths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressBar>
#include <QStyle>
#include <QTreeWidgetItemIterator>

#include <algorithm>

using wex::gui::ScopedCursor;

namespace
{

// MenuSetup is the section of the menu table's set-up file that names its fields; MenuLink is the
// section of the data table's file that says where the menu is.
const QString kMenuSetup = QStringLiteral("MenuSetup");
const QString kMenuLink = QStringLiteral("MenuLink");
// Thrown when a level's two digits cannot be counted up any further.
const QString kRangeError = QStringLiteral("Error: menu out off range (max. 99 point)");
const QString kInsertError = QStringLiteral("Error: Can't Insert into an empty Treeview");
// Above every character a link code holds: the top of a prefix range.
constexpr char16_t kRangeTop = u'\xFFFF';

// A tree node that owns its menu point.
class TMenuNode : public QTreeWidgetItem
{
public:
    explicit TMenuNode(std::unique_ptr<TMenuPoint> p) : point(std::move(p)) {}
    // Deleting the node frees the point, so a pointer got from PointOf is good only as long as its
    // node lives.
    std::unique_ptr<TMenuPoint> point;
};

// Stored paths may use either separator, so both are accepted whatever the platform.
bool isSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// The leading zero makes text order equal number order: 7 becomes "07" and sorts before "10".
// Sorting and comparing menu indexes relies on this.
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The two characters at positions 2d-1 and 2d (1-based) of index increased by one.
QString nextAtLevel(const QString &index, int d)
{
    // For index "010203" and d = 2, at is 2, the pair is "02" and the result is "010303". What
    // follows the pair is kept, so a descendant moves along with its ancestor's level.
    const int at = 2 * (d - 1);
    bool ok = false;
    const int n = index.mid(at, 2).toInt(&ok);
    // A full pair that is no number is refused. A level beyond the end of the index counts as 0,
    // so "01" with d = 2 gives "0101".
    if (!ok && index.mid(at, 2).size() == 2)
        throw ERangeError(kRangeError.toStdString());
    // A hundredth point would need three digits and break the two-per-level layout.
    if (n >= 99)
        throw ERangeError(kRangeError.toStdString());
    return index.left(at) + twoDigits(n + 1) + index.mid(at + 2);
}

// Counts up the deepest level the index has: "0102" has two levels and becomes "0103".
QString nextAtLastLevel(const QString &index)
{
    return nextAtLevel(index, int(index.size() + 1) / 2);
}

// A missing field and a NULL value both read as empty text, so callers need no check of their own.
QString fieldText(db::TDataSet *ds, const QString &name)
{
    db::TField *f = ds->FindField(name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Field names are compared without regard to case, since a set-up file may spell them differently
// from the table.
bool listHas(const QStringList &list, const QString &name)
{
    return list.contains(name, Qt::CaseInsensitive);
}

QString folderPart(const QString &path)
{
    return GetFileNamePart(4, path);
}

QString namePart(const QString &path)
{
    return GetFileNamePart(2, path);
}

// A stored name without a folder is taken by ReadDBInfo as lying in the data table's own database.
bool hasFolder(const QString &path)
{
    return std::any_of(path.begin(), path.end(), isSeparator);
}

bool sameFolder(const QString &a, const QString &b)
{
    // Slash direction, trailing slashes and case are levelled out: "C:\Data\" and "c:/data" are
    // the same folder.
    auto norm = [](QString s) {
        s.replace(u'\\', u'/');
        while (s.endsWith(u'/'))
            s.chop(1);
        return s;
    };
    return norm(a).compare(norm(b), Qt::CaseInsensitive) == 0;
}

// Writes the keys in order into a set-up file made UTF-16 first; 0, or -2 on any failure.
int writeSection(const QString &file, const QString &section, const QList<std::pair<QString, QString>> &keys)
{
    try {
        // The file name is empty when there is no table or connection to derive it from; that
        // counts as not written. The conversion has to come before the IniFile opens the file.
        if (file.isEmpty() || !EnsureUnicodeFile(file))
            return mrSetupNotWritten;
        rtl::IniFile ini(file);
        for (const auto &[key, value] : keys)
            ini.WriteString(section, key, value);
    } catch (const std::exception &) {
        return mrSetupNotWritten;
    }
    return 0;
}

// The data table while the menu reads it: no filter, no repaints; both given back afterwards.
struct TableScope {
    db::TDataSet *ds;
    bool filtered;
    // The filter state is taken in the initializer list, before the body switches the filter off.
    explicit TableScope(db::TDataSet *d) : ds(d), filtered(d->Filtered())
    {
        ds->DisableControls();
        ds->SetFiltered(false);
    }
    ~TableScope()
    {
        // An exception leaving a destructor would end the program, and it would also skip
        // EnableControls below, leaving the controls frozen.
        try {
            ds->SetFiltered(filtered);
        } catch (...) {
        }
        ds->EnableControls();
    }
    // A copy would restore the filter and enable the controls a second time.
    TableScope(const TableScope &) = delete;
    TableScope &operator=(const TableScope &) = delete;
};

void showError(const QString &text)
{
    InfoMessage(LangText(21), text, mtError);
}

} // namespace

// ---------------------------------------------------------------- small helpers

QString TMenuPoint::DisplayText(bool ShowLink) const
{
    // With the text "Sales" and the link "0102" the caption is "Sales (0102)".
    return ShowLink ? Text + u" ("_qs + link + u')' : Text;
}

// Builds the pattern for a "begins with" condition. It belongs with ESCAPE '!' in the statement:
// "A_1" with the wildcard "%" becomes "A!_1%", so the underscore matches only itself. An empty
// prefix leaves the bare wildcard.
QString LikePrefixPattern(const QString &Prefix, const QString &WildCard)
{
    QString pattern;
    for (const QChar c : Prefix) {
        // The escape character itself is escaped too, and so are * and ?, which some engines use
        // as wildcards.
        if (c == u'!' || c == u'%' || c == u'_' || c == u'[' || c == u'*' || c == u'?')
            pattern += u'!';
        pattern += c;
    }
    return pattern + WildCard;
}

// Codes may be added in any order and repeatedly; Seal puts them right.
void TLinkCodeSet::Add(const QString &Code)
{
    if (!Code.isEmpty())
        codes_.push_back(Code);
}

// Has to run after the last Add and before the first HasPrefix, whose binary search needs sorted
// codes.
void TLinkCodeSet::Seal()
{
    std::sort(codes_.begin(), codes_.end());
    codes_.erase(std::unique(codes_.begin(), codes_.end()), codes_.end());
}

bool TLinkCodeSet::HasPrefix(const QString &Code) const
{
    // Empty text is a prefix of everything, so without this test a point with no link would count
    // as having data.
    if (Code.isEmpty())
        return false;
    // every code beginning with Code sorts at or right after Code itself
    auto it = std::lower_bound(codes_.begin(), codes_.end(), Code);
    // With the codes "0102" and "0201", "01" lands on "0102" and is found, while "03" lands at the
    // end and is not.
    return it != codes_.end() && it->startsWith(Code);
}

// ---------------------------------------------------------------- construction

TDBTreeViewMenu::TDBTreeViewMenu(QWidget *AOwner) : QTreeWidget(AOwner)
{
    setObjectName(u"TreeMenu"_qs);
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // These names hold until ReadMenuInfo reads others from the menu table's set-up file.
    fMenuIndexFieldName = u"MENUINDEX"_qs;
    fMenuLinkName = u"MENULINK"_qs;
    fMenuTextName = u"MENUTEXT"_qs;
    fRootName = u"Blank"_qs;
    fNewItemText = u"New Item"_qs;
    fDBSetupFileExt = u".IDB"_qs;
    // OpenMenu replaces both folders with the ones its caller passes.
    fSystemDir = QCoreApplication::applicationDirPath();
    if (!fSystemDir.endsWith(u'/'))
        fSystemDir += u'/';
    fHomeDir = fSystemDir;
    fPointIcon = style()->standardIcon(QStyle::SP_DirIcon);
    ApplyFontColour();
    // The signal also comes when code moves the selection, so loading and editing set FUpdating to
    // keep the data range still.
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { Change(); });
}

TDBTreeViewMenu::~TDBTreeViewMenu()
{
    try {
        // Deactivating gives the data table back its own index and lifts the range.
        if (fActive)
            SetActive(false);
    } catch (...) {
        // going anyway
    }
    fSQLRange.reset();
    // The nodes go while this is still a whole TDBTreeViewMenu, since clearing can move the
    // selection and call Change.
    Clear();
}

void TDBTreeViewMenu::ApplyFontColour()
{
    // the inactive colour comes from the application: our own palette holds the last one we set
    QPalette p = palette();
    const QColor text = fActive ? QColor(Qt::black) : QApplication::palette(this).color(QPalette::Disabled, QPalette::Text);
    // Both colour groups are set, so the text does not change colour when the window loses the
    // focus.
    p.setColor(QPalette::Active, QPalette::Text, text);
    p.setColor(QPalette::Inactive, QPalette::Text, text);
    setPalette(p);
}

// The index in use now is remembered, and SetActive(false) puts it back. The table must therefore
// still have its own index at this call.
void TDBTreeViewMenu::SetTable(TwexTable *Value)
{
    fTable = Value;
    fTableOldIndexName = fTable ? fTable->IndexName() : QString();
}

// Also looks up the index that covers the link field, so the table has to be set first. An empty
// fdblinkIndex means there is none, and OpenMenu then chooses SQL.
void TDBTreeViewMenu::SetDBLinkName(const QString &Value)
{
    fdblinkName = Value;
    // Without a link field there is nothing to restrict by, so an active menu is switched off
    // before the index name goes.
    if (Value.isEmpty()) {
        if (fActive)
            SetActive(false);
        fdblinkIndex.clear();
        return;
    }
    fdblinkIndex.clear();
    try {
        if (fTable && fTable->IndexDefs()) {
            fTable->IndexDefs()->Update();
            if (const db::TIndexDef *d = fTable->IndexDefs()->GetIndexForFields(Value, false))
                fdblinkIndex = d->Name;
        }
    } catch (const std::exception &) {
        // A table whose indexes cannot be read is treated like one without a link index.
        fdblinkIndex.clear();
    }
}

// ---------------------------------------------------------------- nodes and selection

TMenuPoint *TDBTreeViewMenu::PointOf(QTreeWidgetItem *Node)
{
    // The cast gives null for a null node and for a node that is not a TMenuNode; callers rely on
    // that null.
    auto *n = dynamic_cast<TMenuNode *>(Node);
    return n ? n->point.get() : nullptr;
}

// Counts the ancestors, so a top-level node is at level 0. It follows parent pointers alone and so
// works for nodes not yet in the tree.
int TDBTreeViewMenu::NodeLevel(const QTreeWidgetItem *Node)
{
    int level = 0;
    for (const QTreeWidgetItem *p = Node ? Node->parent() : nullptr; p; p = p->parent())
        ++level;
    return level;
}

void TDBTreeViewMenu::SetSelected(QTreeWidgetItem *Node)
{
    setCurrentItem(Node);
}

int TDBTreeViewMenu::Level() const
{
    // Points whose index has a single pair stand at tree level fOffSet and so report 0. Without a
    // selection the result is -1.
    return currentItem() ? NodeLevel(currentItem()) - fOffSet : -1;
}

QString TDBTreeViewMenu::EffectiveLink(const QString &link) const
{
    // With fIsTornu set, a four-character code ending in "00" stands for its whole group: "0300"
    // is cut to "03", which also takes in "0301" and "0315".
    if (fIsTornu && link.size() == 4 && link.endsWith(u"00"_qs))
        return link.left(2);
    return link;
}

QString TDBTreeViewMenu::NodeLink(QTreeWidgetItem *Node) const
{
    TMenuPoint *p = PointOf(Node);
    if (!p)
        return QString();
    // The shortening applies to the first menu level; further down, a code ending in "00" is taken
    // literally.
    return NodeLevel(Node) == fOffSet ? EffectiveLink(p->link) : p->link;
}

QString TDBTreeViewMenu::StartRange() const
{
    return NodeLink(currentItem());
}

QString TDBTreeViewMenu::EndRange() const
{
    const QString start = StartRange();
    // An empty start gives an empty end, and SetRange turns both into Null bounds.
    if (start.isEmpty())
        return QString();
    // With the start "03" and a field width of 10, eight top characters are added, so everything
    // beginning with "03" sorts between the two bounds.
    QString end = start;
    // at least one top character, so that a code as long as the field still falls inside
    end += QString(std::max<qsizetype>(1, fMenuLinkWidth - start.size()), QChar(kRangeTop));
    return end;
}

QString TDBTreeViewMenu::MenuText() const
{
    TMenuPoint *p = GetMenuPoint();
    return p ? p->Text : QString();
}

void TDBTreeViewMenu::SetMenuText(const QString &Value)
{
    // Changes the point in memory alone; the caption follows with UpdateMenuPoint.
    if (TMenuPoint *p = GetMenuPoint())
        p->Text = Value;
}

TMenuPoint *TDBTreeViewMenu::GetMenuPoint() const
{
    return PointOf(currentItem());
}

// Gives the code as stored, without the shortening that StartRange applies: "0300" stays "0300".
QString TDBTreeViewMenu::GetDBLinkCode() const
{
    TMenuPoint *p = GetMenuPoint();
    return p ? p->link : QString();
}

QString TDBTreeViewMenu::GetDBLinkCodeAtPos(int X, int Y) const
{
    // The position is relative to the tree's viewport, as itemAt expects; empty space yields an
    // empty code.
    TMenuPoint *p = PointOf(itemAt(QPoint(X, Y)));
    return p ? p->link : QString();
}

bool TDBTreeViewMenu::SelectMenuByLink(const QString &ALinkCode)
{
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        // Compares the effective code, so a top point stored as "0300" is found under "03" when
        // fIsTornu is set. The first match in tree order wins.
        if (PointOf(*it) && NodeLink(*it) == ALinkCode) {
            setCurrentItem(*it);
            scrollToItem(*it);
            return true;
        }
    }
    return false;
}

bool TDBTreeViewMenu::SelectNodeWithMenuIndex(const QString &Menuindex)
{
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        TMenuPoint *p = PointOf(*it);
        // The root point has an empty menu index, so an empty argument selects it when it is
        // shown.
        if (p && p->menuindex.compare(Menuindex, Qt::CaseInsensitive) == 0) {
            setCurrentItem(*it);
            scrollToItem(*it);
            return true;
        }
    }
    return false;
}

void TDBTreeViewMenu::UpdateMenuPoint()
{
    // Rebuilds the caption from the point, for use after its text or link was changed.
    if (TMenuPoint *p = GetMenuPoint())
        currentItem()->setText(0, p->DisplayText(fShowLink));
}

void TDBTreeViewMenu::Change()
{
    // FUpdating holds back the range alone; OnChange is still told of the change. Errors are shown
    // here because an exception must not travel up through Qt's signal call.
    if (!FUpdating) {
        try {
            SetRange();
        } catch (const std::exception &e) {
            showError(QString::fromUtf8(e.what()));
        }
    }
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------- loading

void TDBTreeViewMenu::Clear()
{
    // The old value is put back rather than false, because LoadMenu calls this with the flag
    // already set.
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    try {
        QTreeWidget::clear();
    } catch (...) {
        // a point that cannot be freed is dropped with its node
    }
    FUpdating = wasUpdating;
}

QTreeWidgetItem *TDBTreeViewMenu::NewNode(std::unique_ptr<TMenuPoint> Point, bool WithLink) const
{
    auto *node = new TMenuNode(std::move(Point));
    // The caption is read through the node, as Point was emptied by the move above.
    node->setText(0, node->point->DisplayText(WithLink));
    node->setIcon(0, fPointIcon);
    return node;
}

// Places a point by the length of its index, relative to the node added before it. The rows
// therefore have to arrive in index order. Current moves on to the new node, ready for the next
// call.
QTreeWidgetItem *TDBTreeViewMenu::AddNode(QTreeWidgetItem *&Current, std::unique_ptr<TMenuPoint> Point,
                                          QList<QTreeWidgetItem *> *Tops)
{
    // The tree level the point belongs on: "010203" has three pairs and gives 2 when fOffSet is 0.
    // It is worked out before Point is moved away.
    const int t = int(Point->menuindex.size()) / 2 + fOffSet - 1;
    QTreeWidgetItem *node = NewNode(std::move(Point), fShowLink);
    auto addTop = [&] {
        if (Tops)
            Tops->append(node); // added to the tree in one go at the end
        else
            addTopLevelItem(node);
    };
    if (!Current) {
        addTop();
    } else {
        const int level = NodeLevel(Current);
        // A deeper point becomes a child of the previous one even when levels are missing:
        // "010203" straight after "01" hangs directly under "01".
        if (level < t) {
            Current->addChild(node);
        } else {
            QTreeWidgetItem *at = Current;
            // Climbs to the level the point belongs on, whose parent then takes it: after
            // "010203", "0103" climbs to the ancestor "0102" and is added beside it.
            while (NodeLevel(at) > t && at->parent())
                at = at->parent();
            if (at->parent())
                at->parent()->addChild(node);
            else
                addTop();
        }
    }
    Current = node;
    return node;
}

void TDBTreeViewMenu::SetProgress(int Max)
{
    if (fProgressBar) {
        fProgressBar->setMinimum(0);
        // A negative maximum, as from an unknown record count, is raised to 0.
        fProgressBar->setMaximum(std::max(Max, 0));
        fProgressBar->setValue(0);
    }
}

void TDBTreeViewMenu::StepProgress(int Counter)
{
    // The bar moves at every tenth row, which keeps its repainting from slowing the load.
    if (fProgressBar && Counter % 10 == 0)
        fProgressBar->setValue(Counter);
}

// Loads the menu without intermediate painting and returns false when LoadMenu throws. An error in
// restoring the range is shown but does not change the result.
bool TDBTreeViewMenu::UpdateMenu(bool Showall, const QString &menuFilter)
{
    bool ok = true;
    setUpdatesEnabled(false);
    try {
        LoadMenu(Showall, menuFilter);
    } catch (const std::exception &) {
        ok = false;
    }
    setUpdatesEnabled(true);
    if (currentItem())
        scrollToItem(currentItem());
    // loading let the data table go: the selected point restricts it again
    if (ok && fActive) {
        try {
            SetRange();
        } catch (const std::exception &e) {
            showError(QString::fromUtf8(e.what()));
        }
    }
    return ok;
}

// Reads all menu rows, decides which have data, then rebuilds the tree. It throws when the menu
// table cannot be read, and as that happens before Clear, the old tree survives. With Showall the
// data table is not looked at.
void TDBTreeViewMenu::LoadMenu(bool Showall, const QString &menuFilter)
{
    // Keeps selection changes from setting the range during the load, and drops the flag when an
    // exception leaves the method too.
    struct UpdatingScope {
        bool &flag;
        explicit UpdatingScope(bool &f) : flag(f) { flag = true; }
        ~UpdatingScope() { flag = false; }
    } updating(FUpdating);

    // 1. the menu rows, in index order
    std::vector<MenuRow> rows;
    bool opened = false;
    if (fdbConnection) {
        TwexQuery q(nullptr, fdbConnection);
        q.SQLAdd(u"Select *"_qs);
        q.SQLAdd(u"FROM "_qs + q.QuoteTableName(fMenuTableName));
        q.SQLAdd(u"ORDER BY "_qs + q.QuoteFieldName(fMenuIndexFieldName));
        // The message is shown here; opened stays false and the throw below then ends the load, as
        // it does without a connection.
        try {
            q.Open();
            opened = true;
        } catch (const std::exception &e) {
            wex::gui::showPlainMessage(QString::fromUtf8(e.what()));
        }
        if (opened) {
            // 2. the width of the link field sets the top of a range
            fMenuLinkWidth = 10;
            // The size of a text field is its length in characters. Other field types leave the
            // width at 10.
            if (db::TField *f = q.Dataset()->FindField(fMenuLinkName))
                if ((f->DataType() == db::ftString || f->DataType() == db::ftWideString) && f->Size() > 0)
                    fMenuLinkWidth = f->Size();
            db::TDataSet *ds = q.Dataset();
            for (ds->First(); !ds->Eof(); ds->Next())
                rows.push_back({fieldText(ds, fMenuIndexFieldName), fieldText(ds, fMenuLinkName),
                                fieldText(ds, fMenuTextName)});
        }
    }
    if (!opened)
        throw db::EDatabaseError(u"The menu table cannot be read"_qs);

    // 4. progress
    SetProgress(int(rows.size()));

    // 5. remember the selection
    QString selectedLink;
    // The code is copied because Clear frees the point. The selection is found again by its code,
    // as the nodes themselves are replaced.
    if (TMenuPoint *p = GetMenuPoint())
        selectedLink = p->link;
    Clear();

    // 6. the root point; the nodes are built apart from the tree and handed over at the end
    QTreeWidgetItem *current = nullptr;
    QList<QTreeWidgetItem *> tops;
    struct Handover {
        TDBTreeViewMenu *menu;
        QList<QTreeWidgetItem *> &tops;
        ~Handover() { menu->addTopLevelItems(tops); } // also what a failure left half-built
    } handover{this, tops};
    // The root has neither index nor link. NumberingPlan recognises it by the empty index and
    // numbers its children as top level.
    if (fShowRoot) {
        auto root = std::make_unique<TMenuPoint>();
        root->Text = fRootName;
        root->IsUsed = true;
        current = NewNode(std::move(root), fShowLink);
        tops.append(current);
    }

    // 7 and 8. which points have data: one grouped query, or one probe of the link index per code
    QStringList withData; // menu indexes, upper case, sorted
    if (!Showall) {
        TLinkCodeSet codes;
        bool haveCodes = false;
        // The grouped query yields each link code in use once. A menuFilter forces this way even
        // for an indexed table, since it is a condition in SQL.
        if ((fUseSQL || !menuFilter.isEmpty()) && fTable && fTable->DBConnection()) {
            ScopedCursor cursor;
            try {
                TwexQuery cq(nullptr, fTable->DBConnection());
                if (fTable->DBConnection()->ConnectionType() == ctAccess)
                    cq.SetCursorLocation(clUseClient);
                const QString qlink = cq.QuoteFieldName(fdblinkName);
                cq.SQLAdd(u"SELECT "_qs + qlink);
                cq.SQLAdd(u"FROM "_qs + cq.QuoteTableName(fTable->TableName()));
                if (!menuFilter.isEmpty())
                    cq.SQLAdd(u"Where "_qs + menuFilter);
                cq.SQLAdd(u"GROUP BY "_qs + qlink);
                cq.Open();
                db::TDataSet *ds = cq.Dataset();
                db::TField *f = ds->Fields().Count() > 0 ? ds->Fields()[0] : nullptr;
                for (ds->First(); f && !ds->Eof(); ds->Next())
                    if (!f->IsNull())
                        codes.Add(f->AsString());
                haveCodes = true;
            } catch (const std::exception &) {
                // no codes: no point has data
                haveCodes = true;
            }
        } else if (fTable && fTable->Active() && !fdblinkIndex.isEmpty() &&
                   dynamic_cast<bde::TTable *>(fTable->Dataset())) {
            // the nearest key on the link index, once per distinct code: a few index pages per
            // point instead of reading every record
            try {
                db::TDataSet *ds = fTable->Dataset();
                // The selected point's range has to go first, or the probes would see its records
                // alone. UpdateMenu sets it again afterwards.
                fTable->CancelRange();
                TableScope scope(ds);
                if (fTable->IndexName() != fdblinkIndex)
                    fTable->SetIndexName(fdblinkIndex);
                // Sorted and without duplicates, so a code shared by several points is probed
                // once.
                std::vector<QString> wanted;
                for (const MenuRow &r : rows)
                    if (!EffectiveLink(r.link).isEmpty())
                        wanted.push_back(EffectiveLink(r.link));
                std::sort(wanted.begin(), wanted.end());
                wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
                db::TField *f = ds->FieldByName(fdblinkName);
                for (const QString &code : wanted) {
                    // Lands on the first key at or after the code. With the keys "0101" and
                    // "0203", the code "02" lands on "0203" and has data, while "0202" lands there
                    // too but is no prefix of it.
                    fTable->FindNearest({db::Variant(code)});
                    if (!ds->Eof() && !f->IsNull() && f->AsString().startsWith(code))
                        codes.Add(code);
                }
                ds->First();
                haveCodes = true;
            } catch (const std::exception &) {
                // Codes found before the error still count; the others are taken as having no
                // data.
                haveCodes = true;
            }
        } else if (fTable && fTable->Active()) {
            // one pass over the link field
            try {
                db::TDataSet *ds = fTable->Dataset();
                fTable->CancelRange();
                TableScope scope(ds);
                if (db::TField *f = ds->FindField(fdblinkName)) {
                    // on the link index, equal codes come together
                    if (!fdblinkIndex.isEmpty() && fTable->IndexName() != fdblinkIndex)
                        fTable->SetIndexName(fdblinkIndex);
                    // Skips runs of equal codes. Without the link index repeats may be scattered,
                    // and Seal then removes them.
                    QString last;
                    for (ds->First(); !ds->Eof(); ds->Next()) {
                        if (f->IsNull())
                            continue;
                        const QString v = f->AsString();
                        if (v != last) {
                            codes.Add(v);
                            last = v;
                        }
                    }
                    ds->First();
                }
                haveCodes = true;
            } catch (const std::exception &) {
                haveCodes = true;
            }
        }
        // HasPrefix below depends on this.
        codes.Seal();
        if (haveCodes)
            for (const MenuRow &r : rows)
                if (codes.HasPrefix(EffectiveLink(r.link)))
                    withData << r.index.toUpper();
        // Sorted for the binary search that decides which points to keep.
        withData.sort();
    }

    // 9. the points, placed in row order
    QTreeWidgetItem *noted = nullptr;
    int counter = 0;
    for (const MenuRow &r : rows) {
        bool keep = Showall;
        if (!keep) {
            const QString key = r.index.toUpper();
            auto it = std::lower_bound(withData.begin(), withData.end(), key);
            // A point stays when it or something below it has data: the key "01" is kept because
            // of "0102", so no point with data loses its parent.
            keep = it != withData.end() && it->startsWith(key);
        }
        if (keep) {
            auto p = std::make_unique<TMenuPoint>();
            p->menuindex = r.index;
            p->link = r.link;
            p->Text = r.text;
            QTreeWidgetItem *node = AddNode(current, std::move(p), &tops);
            if (!selectedLink.isEmpty() && r.link == selectedLink)
                noted = node;
        }
        // Counts the rows left out as well, because the progress maximum is the number of all
        // rows.
        ++counter;
        StepProgress(counter);
    }

    addTopLevelItems(tops);
    // Emptied so that the destructor of handover does not add the same nodes a second time.
    tops.clear();

    // 10. selection
    if (noted)
        setCurrentItem(noted);
    else if (FirstNode())
        setCurrentItem(FirstNode());
    if (currentItem())
        scrollToItem(currentItem());

    // 11.
    SetProgress(0);
    if (!SingleRoot() && currentItem()) {
        // Collapses the selected node and everything below it, with a list of nodes still to do in
        // place of recursion.
        QList<QTreeWidgetItem *> stack{currentItem()};
        while (!stack.isEmpty()) {
            QTreeWidgetItem *n = stack.takeLast();
            n->setExpanded(false);
            for (int i = 0; i < n->childCount(); ++i)
                stack << n->child(i);
        }
    }
}

void TDBTreeViewMenu::ClearChildMenu(QTreeWidgetItem *atNode)
{
    if (!atNode)
        return;
    const bool wasUpdating = FUpdating;
    // Deleting the selected child would otherwise move the selection and set the range in the
    // middle of the removal.
    FUpdating = true;
    for (QTreeWidgetItem *child : atNode->takeChildren())
        delete child;
    FUpdating = wasUpdating;
}

// Reads the points below atNode afresh from the menu table, whether they have data or not. Earlier
// child nodes are deleted, so pointers to them are dead after the call; atNode itself stays.
void TDBTreeViewMenu::LoadChildMenu(QTreeWidgetItem *atNode)
{
    if (!atNode) {
        LoadMenu(true, QString());
        return;
    }
    ClearChildMenu(atNode);
    TMenuPoint *ap = PointOf(atNode);
    if (!ap || !fdbConnection)
        return;
    ScopedCursor cursor;
    TwexQuery q(nullptr, fdbConnection);
    q.SQLAdd(u"Select *"_qs);
    q.SQLAdd(u"FROM "_qs + q.QuoteTableName(fMenuTableName));
    // The prefix matches all levels below the node and also the node's own row, which the loop
    // passes over.
    q.SQLAdd(u"WHERE "_qs + q.QuoteFieldName(fMenuIndexFieldName) + u" LIKE :Prefix ESCAPE '!'"_qs);
    q.SQLAdd(u"ORDER BY "_qs + q.QuoteFieldName(fMenuIndexFieldName));
    q.SetParam(0, LikePrefixPattern(ap->menuindex, q.SQLWildCat()));
    q.Open();
    if (!q.Active())
        return;
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    db::TDataSet *ds = q.Dataset();
    // Starting at atNode makes the first row its child; AddNode places the rest from there.
    QTreeWidgetItem *current = atNode;
    int counter = 0;
    SetProgress(q.RecordCount());
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const QString index = fieldText(ds, fMenuIndexFieldName);
        if (index.compare(ap->menuindex, Qt::CaseInsensitive) != 0) {
            auto p = std::make_unique<TMenuPoint>();
            p->menuindex = index;
            p->link = fieldText(ds, fMenuLinkName);
            p->Text = fieldText(ds, fMenuTextName);
            AddNode(current, std::move(p));
        }
        StepProgress(++counter);
    }
    SetProgress(0);
    FUpdating = wasUpdating;
}

// ---------------------------------------------------------------- range and activation

int TDBTreeViewMenu::SetRange()
{
    if (!fActive)
        return 0;
    ScopedCursor cursor;
    if (fUseSQL) {
        if (!fSQLRange)
            return 0;
        db::TDataSet *ds = fSQLRange->Dataset();
        ds->DisableControls();
        struct Enable {
            db::TDataSet *ds;
            ~Enable() { ds->EnableControls(); }
        } enable{ds};
        ds->SetFiltered(false);
        // The sort order is read before the query is closed, to be set again after it is opened.
        const QString sort = fSQLRange->Sort();
        // the extra condition
        if (!fSQLFilter.isEmpty()) {
            if (fSQLRange->SQLCount() < 4)
                fSQLRange->SQLAdd(u"and "_qs + fSQLFilter);
            else
                fSQLRange->SetSQLLine(3, u"and "_qs + fSQLFilter);
        } else if (fSQLRange->SQLCount() > 3) {
            // The line is blanked rather than removed, so the count stays at four and a later
            // condition overwrites it.
            fSQLRange->SetSQLLine(3, QString());
        }
        const QString qlink = fSQLRange->QuoteFieldName(fdblinkName);
        QTreeWidgetItem *sel = currentItem();
        // With the root shown, selecting it or nothing asks for the records without a link; any
        // other selection asks for those beginning with its code.
        const bool like = (sel && sel != FirstNode()) || !fShowRoot;
        // an empty link is no link, as the table's index sees it
        const QString wanted = like ? u"WHERE "_qs + qlink + u" LIKE :Value ESCAPE '!'"_qs
                                    : u"WHERE ("_qs + qlink + u" IS NULL OR "_qs + qlink + u" = '')"_qs;
        // The query is prepared again when the form of the condition changes. Moving between two
        // ordinary points changes just the parameter.
        if (fSQLRange->GetSQLLine(2) != wanted) {
            if (fSQLRange->Active())
                fSQLRange->Close();
            fSQLRange->UnPrePare();
            fSQLRange->SetSQLLine(2, wanted);
            fSQLRange->PrePare();
        }
        if (like)
            fSQLRange->SetParam(0, LikePrefixPattern(StartRange(), fSQLRange->SQLWildCat()));
        if (fSQLRange->Active()) {
            // An open query keeps its old rows, so it has to be opened again for the new parameter
            // to count.
            fSQLRange->Close();
            fSQLRange->Open();
        } else {
            fSQLRange->Open();
            if (!sort.isEmpty())
                fSQLRange->SetSort(sort);
        }
        return 0;
    }
    if (!fTable || !fTable->Active())
        return 0;
    // The range applies to the current index, so the link index has to be set before SetRange.
    if (fTable->IndexName() != fdblinkIndex)
        fTable->SetIndexName(fdblinkIndex);
    const QString start = StartRange();
    const QString end = EndRange();
    // For the code "03" the range runs from "03" to "03" followed by top characters. Without a
    // code both bounds are Null.
    fTable->SetRange({start.isEmpty() ? db::Variant::Null() : db::Variant(start)},
                     {end.isEmpty() ? db::Variant::Null() : db::Variant(end)});
    db::TDataSet *ds = fTable->Dataset();
    // The filter narrows the range further; with fFilter empty, a filter left on is switched off.
    if (!fFilter.isEmpty()) {
        ds->SetFilter(fFilter);
        ds->SetFiltered(true);
    } else if (ds->Filtered()) {
        ds->SetFiltered(false);
    }
    return 0;
}

// Switches the restriction on or off, with an event before and after. A true Value without a table
// takes the path that deactivates. Errors while activating are shown, leave the menu inactive and
// do not reach the caller.
void TDBTreeViewMenu::SetActive(bool Value)
{
    if (Value && fTable) {
        if (BeforeActivate)
            BeforeActivate(this);
        if (fUseSQL) {
            try {
                // The query is created once and reused by later activations until CloseRangeQuery
                // drops it.
                if (!fSQLRange) {
                    fSQLRange = std::make_unique<TwexQuery>(nullptr, fTable->DBConnection());
                    fSQLRange->SetEventHandler(fTable->Dataset());
                    fSQLRange->SetRequestLive(fTable->CanModify());
                }
                if (fSQLRange->Active())
                    fSQLRange->Close();
                const QString qlink = fSQLRange->QuoteFieldName(fdblinkName);
                fSQLRange->SQLClear();
                fSQLRange->SQLAdd(u"SELECT  *"_qs);
                fSQLRange->SQLAdd(u"FROM "_qs + fSQLRange->QuoteTableName(fTable->TableName()));
                fSQLRange->SQLAdd(u"WHERE ("_qs + qlink + u" IS NULL OR "_qs + qlink + u" = '')"_qs);
                fDataset = fSQLRange->Dataset();
                fActive = true;
                SetRange();
            } catch (const std::exception &e) {
                fActive = false;
                ApplyFontColour();
                showError(QString::fromUtf8(e.what()));
            }
        } else if (!fdblinkIndex.isEmpty()) {
            try {
                if (fTable->IndexName() != fdblinkIndex)
                    fTable->SetIndexName(fdblinkIndex);
                // Set before SetRange, which returns at once while the menu is inactive.
                fActive = true;
                fDataset = fTable->Dataset();
                SetRange();
            } catch (const std::exception &e) {
                fActive = false;
                try {
                    // A failure to lift the range is ignored so that the error which caused it is
                    // the one shown.
                    fTable->CancelRange();
                } catch (const std::exception &) {
                }
                showError(QString::fromUtf8(e.what()));
            }
        }
        ApplyFontColour();
        if (AfterActivate)
            AfterActivate(this);
        return;
    }
    if (BeforeDeActivate)
        BeforeDeActivate(this);
    fActive = false;
    // A bde::TTable is the kind of table whose range and index are given back here; a range query
    // is left to CloseRangeQuery.
    if (fTable && dynamic_cast<bde::TTable *>(fTable->Dataset())) {
        try {
            fTable->CancelRange();
            fTable->SetIndexName(fTableOldIndexName);
        } catch (const std::exception &) {
            // the table stays as it is
        }
    }
    ApplyFontColour();
    if (AfterDeActivate)
        AfterDeActivate(this);
}

// ---------------------------------------------------------------- %SYSDIR%

QString TDBTreeViewMenu::EncodeSysDir(const QString &astr) const
{
    if (fSystemDir.isEmpty() || !astr.startsWith(fSystemDir, Qt::CaseInsensitive))
        return astr;
    const int n = int(fSystemDir.size());
    const bool dirEndsWithSep = isSeparator(fSystemDir.back());
    if (!dirEndsWithSep && n < astr.size() && !isSeparator(astr.at(n)))
        return astr; // a longer folder name that merely begins the same
    QString rest = astr.mid(n);
    // The tag stands for the folder with its separator, so "C:/App" and "C:/App/" encode a path
    // alike.
    if (!rest.isEmpty() && isSeparator(rest.front()))
        rest.remove(0, 1);
    return u"%SYSDIR%"_qs + rest;
}

// Puts the system folder in place of the tag, wherever it occurs and in any case. With the folder
// "C:/App", both "%SYSDIR%data" and "%SYSDIR%/data" give "C:/App/data".
QString TDBTreeViewMenu::DecodeSysDir(const QString &astr) const
{
    if (fSystemDir.isEmpty())
        return astr;
    static const QString tag = u"%SYSDIR%"_qs;
    // A backslash is used when the folder is written with backslashes alone; otherwise a slash.
    const QChar sep = fSystemDir.contains(u'\\') && !fSystemDir.contains(u'/') ? u'\\' : u'/';
    QString result;
    int from = 0;
    for (;;) {
        const int at = int(astr.indexOf(tag, from, Qt::CaseInsensitive));
        if (at < 0) {
            result += astr.mid(from);
            break;
        }
        result += astr.mid(from, at - from);
        const int after = at + int(tag.size());
        QString dir = fSystemDir;
        // The text brings its own separator, so those at the end of the folder are dropped to
        // avoid a double one.
        if (after < astr.size() && isSeparator(astr.at(after))) {
            while (!dir.isEmpty() && isSeparator(dir.back()))
                dir.chop(1);
        } else if (!isSeparator(dir.back())) {
            dir += sep;
        }
        result += dir;
        // The search goes on behind the tag in the source text, so the inserted folder is not
        // searched again.
        from = after;
    }
    return result;
}

// ---------------------------------------------------------------- set-up files

QString TDBTreeViewMenu::GetTableIDBFile() const
{
    // Empty without a table; callers take that as having no set-up file.
    return fTable ? fTable->GetIDBFIleNAme(fSystemDir, fHomeDir) : QString();
}

QString TDBTreeViewMenu::GetMEnuTableIDBFile() const
{
    return fdbConnection ? fdbConnection->GetIDBFileName(fSystemDir, fHomeDir, fMenuTableName) : QString();
}

QString TDBTreeViewMenu::GetDBandTableName() const
{
    if (!fdbConnection || fMenuTableName.isEmpty())
        return QString();
    return fdbConnection->GetDBAndTableName(fMenuTableName);
}

void TDBTreeViewMenu::GetFieldNames(QStringList &Alist) const
{
    // Cleared first, so without a connection the caller gets an empty list and not its old
    // contents.
    Alist.clear();
    if (fdbConnection)
        fdbConnection->GetFieldNames(fMenuTableName, Alist);
}

// Returns the field list of the index with exactly this name, after refreshing the definitions;
// empty when there is no such index.
QString TDBTreeViewMenu::GetFieldsForIndex(const QString &AindexName, TwexTable *ATable) const
{
    if (!ATable || !ATable->IndexDefs())
        return QString();
    db::TIndexDefs *defs = ATable->IndexDefs();
    defs->Update();
    for (int i = 0; i < defs->Count(); ++i)
        if ((*defs)[i].Name == AindexName)
            return (*defs)[i].Fields;
    return QString();
}

int TDBTreeViewMenu::ReadMenuInfo()
{
    if (fMenuTableName.isEmpty() || !fdbConnection || !fdbConnection->TableExists(fMenuTableName))
        return mrNoMenu;
    const QString file = GetMEnuTableIDBFile();
    // Having no set-up file is no error: the field names stay as they are.
    if (file.isEmpty())
        return 0;
    rtl::IniFile ini(file);
    // A key missing from the file falls back to the standard name, not to the name set before.
    fMenuIndexFieldName = ini.ReadString(kMenuSetup, u"Index"_qs, u"MENUINDEX"_qs);
    fMenuLinkName = ini.ReadString(kMenuSetup, u"Link"_qs, u"MENULINK"_qs);
    fMenuTextName = ini.ReadString(kMenuSetup, u"Text"_qs, u"MENUTEXT"_qs);
    return 0;
}

int TDBTreeViewMenu::SaveMenuInfo()
{
    if (fMenuTableName.isEmpty() || !fdbConnection || !fdbConnection->TableExists(fMenuTableName))
        return mrNoMenu;
    return writeSection(GetMEnuTableIDBFile(), kMenuSetup,
                        {{u"Index"_qs, fMenuIndexFieldName}, {u"Link"_qs, fMenuLinkName}, {u"Text"_qs, fMenuTextName}});
}

// Replaces the menu's own connection by a new one and logs in. On failure the new object stays in
// place unconnected, which Open later reports as mrNoMenuTable.
bool TDBTreeViewMenu::MakeOwnConnection(const QString &ConnectText, bool Alias)
{
    FreeOwnConnection();
    fOwnConnection = std::make_unique<TwexDBConnection>(nullptr, ConnectText, Alias ? ctBDEAlias : ctUnknown);
    fdbConnection = fOwnConnection.get();
    fSharedDBConnection = false;
    // A file that does not exist is not opened; an alias is no path and goes to the login
    // directly.
    if (Alias || QFileInfo::exists(ConnectText))
        return LoginDBConnection(fdbConnection);
    return false;
}

void TDBTreeViewMenu::FreeOwnConnection()
{
    if (fOwnConnection) {
        // The restriction is taken down while the connection still exists.
        CloseRangeQuery();
        // Cleared before the reset, so that fdbConnection does not point to a deleted object.
        if (fdbConnection == fOwnConnection.get())
            fdbConnection = nullptr;
        fOwnConnection.reset();
    }
}

void TDBTreeViewMenu::CloseRangeQuery()
{
    // SetActive may still use the query's surroundings, so it comes before the reset. fDataset can
    // point into the query and is cleared with it.
    if (fActive)
        SetActive(false);
    fSQLRange.reset();
    fDataset = nullptr;
}

// Reads where the menu of the data table is kept and sets the connection, the menu table name and
// the link field. Three layouts are told apart: an alias, a database file with a table name, and a
// file that is itself the table. A failed login is not reported here; Open finds it.
int TDBTreeViewMenu::ReadDBInfo()
{
    if (!fTable || fTable->TableName().isEmpty() || !fTable->DBConnection() ||
        !fTable->DBConnection()->TableExists(fTable->TableName()))
        return mrNoMenu;
    TwexDBConnection *data = fTable->DBConnection();
    QString file, dbTable;
    {
        const QString idb = GetTableIDBFile();
        if (idb.isEmpty())
            return mrNoMenu;
        rtl::IniFile ini(idb);
        fMenuAlias = ini.ReadString(kMenuLink, u"DBAlias"_qs, QString());
        dbTable = ini.ReadString(kMenuLink, u"DBTable"_qs, QString());
        file = ini.ReadString(kMenuLink, u"File"_qs, QString());
        if (!dbTable.isEmpty())
            dbTable = DecodeSysDir(dbTable);
        if (!file.isEmpty())
            file = rtl::ConvertStoredPath(DecodeSysDir(file));
        // Goes through the setter because that also finds the link index, which OpenMenu needs to
        // choose between range and SQL.
        SetDBLinkName(ini.ReadString(kMenuLink, u"Link"_qs, u"MENULINK"_qs));
    }
    // Uses the data table's connection for the menu as well. An own connection is freed first,
    // unless the data table's is already in use.
    auto share = [&] {
        if (fdbConnection != data)
            FreeOwnConnection();
        fdbConnection = data;
        fSharedDBConnection = true;
    };
    if (!fMenuAlias.isEmpty()) {
        if (!BDEInstalled)
            return mrNeedsBDE;
        if (fMenuAlias.compare(data->GetAliasName(), Qt::CaseInsensitive) == 0)
            share();
        else
            MakeOwnConnection(fMenuAlias, true);
        // The table name may be stored under either key, DBTable taking precedence.
        fMenuTableName = dbTable.isEmpty() ? file : dbTable;
        return 0;
    }
    if (!file.isEmpty() && !dbTable.isEmpty()) {
        const QString cs = data->ConnectString();
        // The same database is recognised by its full path or by its bare file name, in which case
        // no second connection is opened.
        if (file.compare(cs, Qt::CaseInsensitive) == 0 ||
            (!hasFolder(file) && file.compare(namePart(cs), Qt::CaseInsensitive) == 0))
            share();
        else
            MakeOwnConnection(file, false);
        fMenuTableName = dbTable;
        return 0;
    }
    if (!file.isEmpty()) {
        if (!BDEInstalled)
            return mrNeedsBDE;
        // A bare name lies beside the data table; a full path is shared when the data connection
        // is a BDE one on the same folder.
        if (!hasFolder(file) || (data->isBDE() && sameFolder(folderPart(file), folderPart(data->ConnectString()))))
            share();
        else
            MakeOwnConnection(file, false);
        fMenuTableName = namePart(file);
        return 0;
    }
    return mrNoMenu;
}

// Writes the keys that ReadDBInfo reads back. Without a menu table the File, DBAlias and DBTable
// entries are written empty, and ReadDBInfo then answers mrNoMenu.
int TDBTreeViewMenu::SaveDBInfo()
{
    if (!fTable || fTable->TableName().isEmpty() || !fTable->DBConnection() ||
        !fTable->DBConnection()->TableExists(fTable->TableName()))
        return mrNoMenu;
    QString file, alias, dbTable;
    if (fdbConnection && !fMenuTableName.isEmpty()) {
        const TwexDBConnectionType type = fdbConnection->ConnectionType();
        if (type == ctBDEAlias) {
            alias = fdbConnection->GetAliasName();
            dbTable = fMenuTableName;
        } else if (type == ctBDEFile || type == ctdBase || type == ctParadox) {
            // With a shared connection the bare table name is enough, since ReadDBInfo looks for a
            // name without a folder in the data table's database. Otherwise the full path is
            // stored, relative to the system folder where possible.
            file = fSharedDBConnection
                       ? fMenuTableName
                       : EncodeSysDir(JoinPath(folderPart(fdbConnection->ConnectString()), fMenuTableName));
        } else {
            file = fSharedDBConnection ? namePart(fdbConnection->GetDBName()) : EncodeSysDir(fdbConnection->GetDBName());
            alias = fdbConnection->GetAliasName();
            dbTable = fMenuTableName;
        }
    }
    return writeSection(GetTableIDBFile(), kMenuLink,
                        {{u"File"_qs, file}, {u"Link"_qs, fdblinkName}, {u"DBAlias"_qs, alias}, {u"DBTable"_qs, dbTable}});
}

// Checks that the menu table is there and has its three fields, and returns a code for the first
// thing missing. It loads no nodes.
int TDBTreeViewMenu::Open()
{
    if (fMenuTableName.isEmpty())
        return mrNoMenuTableName;
    if (!fdbConnection || !fdbConnection->Connected() || !fdbConnection->TableExists(fMenuTableName))
        return mrNoMenuTable;
    // Has to come before the field checks, because it sets the names they look for.
    if (const int r = ReadMenuInfo())
        return r;
    QStringList fields;
    fdbConnection->GetFieldNames(fMenuTableName, fields);
    if (!listHas(fields, fMenuLinkName))
        return mrNoMenuLinkField;
    if (!listHas(fields, fMenuTextName))
        return mrNoMenuTextField;
    if (!listHas(fields, fMenuIndexFieldName))
        return mrNoMenuIndexField;
    return 0;
}

// Connects the menu to a data table and returns 0 or a code for what is missing. It neither loads
// the tree nor activates the range; UpdateMenu and SetActive do that.
int TDBTreeViewMenu::OpenMenu(const QString &aSysDir, const QString &aHomeDir, TwexTable *ATable)
{
    fSystemDir = aSysDir;
    fHomeDir = aHomeDir;
    SetTable(ATable);
    CloseRangeQuery(); // it belongs to the data table of before
    FreeOwnConnection();
    // Needs the table set above; it finds the connection, the menu table and the link index used
    // below.
    if (const int r = ReadDBInfo())
        return r;
    TwexDBConnection *data = fTable->DBConnection();
    QStringList indexNames;
    fTable->GetIndexNames(indexNames);
    // An index range needs a link index on a table that is not SQL based; in all other cases the
    // query is used.
    fUseSQL = data->isSQLBased() || fdblinkIndex.isEmpty() || !indexNames.contains(fdblinkIndex, Qt::CaseInsensitive);
    const TwexDBConnectionType type = data->ConnectionType();
    fSQLonStdDriver = type == ctBDEFile || type == ctdBase || type == ctParadox;
    if (const int r = Open())
        return r;
    QStringList fields;
    fTable->GetFieldNames(fields);
    if (!listHas(fields, fdblinkName))
        return mrNoDataLinkField;
    return 0;
}

// Opens a given menu table directly, without reading the link entries of the data table.
int TDBTreeViewMenu::OpenMenuTable(const QString &aMenuTable, TwexDBConnection *aDBConnection)
{
    // Handing in the connection already owned must not free it, so that case is left out.
    if (fOwnConnection && fOwnConnection.get() != aDBConnection)
        FreeOwnConnection();
    fdbConnection = aDBConnection;
    if (fTable)
        fSharedDBConnection = aDBConnection == fTable->DBConnection();
    if (aDBConnection && !fSharedDBConnection && fOwnConnection.get() != aDBConnection)
        fOwnConnection.reset(aDBConnection); // the menu takes it over
    fMenuAlias = aDBConnection ? aDBConnection->GetAliasName() : QString();
    fMenuTableName = aMenuTable;
    const int r = ReadMenuInfo();
    return r == 0 ? Open() : r;
}

int TDBTreeViewMenu::CloseMenu()
{
    Clear();
    CloseRangeQuery();
    FreeOwnConnection();
    // A shared connection belongs to the data table and is kept for a later load.
    if (!fSharedDBConnection)
        fdbConnection = nullptr;
    return 0;
}

// ---------------------------------------------------------------- editing

// One editing operation as a unit: inside a transaction where the engine has one; otherwise
// each change is noted with how to take it back, and the notes run backwards on failure.
class TDBTreeViewMenu::EditUnit
{
public:
    explicit EditUnit(TDBTreeViewMenu &m) : menu(m), conn(m.fdbConnection)
    {
        // Thrown from the constructor, so no edit starts without a menu table.
        if (!conn)
            db::DatabaseError(u"No menu table is open"_qs);
        if (conn->isADO()) {
            conn->BeginTrans();
            inTransaction = true;
        }
    }
    ~EditUnit()
    {
        // Leaving the scope without Commit, as an exception does, takes the edit back.
        if (!done)
            Undo();
    }
    void Commit()
    {
        // done is set after this call, so a commit that throws still leads to a rollback.
        if (inTransaction)
            conn->CommitTrans();
        done = true;
        undo.clear();
    }
    void Note(std::function<void()> step)
    {
        // Inside a transaction the rollback does this work, so no steps are collected.
        if (!inTransaction)
            undo.push_back(std::move(step));
    }
    // Runs a statement that changes the menu table.
    int Exec(TwexQuery &q)
    {
        // The owner sees the statement text before it runs. Statements that undo an edit do not
        // come through here.
        if (menu.BeforeMenuWrite)
            menu.BeforeMenuWrite(q.SQLText());
        return q.ExecSQL();
    }

    TDBTreeViewMenu &menu;
    TwexDBConnection *conn;

private:
    void Undo()
    {
        if (inTransaction) {
            try {
                conn->RollBackTrans();
            } catch (...) {
            }
            return;
        }
        // The newest change goes back first. After "03" to "04" and then "02" to "03", the index
        // "03" has to be vacated again before "04" can return to it.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            try {
                (*it)();
            } catch (...) {
                // the other rows are restored all the same
            }
        }
    }
    bool inTransaction = false;
    bool done = false;
    std::vector<std::function<void()>> undo;
};

std::unique_ptr<TwexQuery> TDBTreeViewMenu::MenuQuery() const
{
    // Editing methods get a clear error in place of a query without a connection.
    if (!fdbConnection)
        db::DatabaseError(u"No menu table is open"_qs);
    return std::make_unique<TwexQuery>(nullptr, fdbConnection);
}

// Values of Field (descending) of the rows whose Field begins with Prefix.
QStringList TDBTreeViewMenu::ReadColumn(const QString &Field, const QString &Prefix)
{
    auto q = MenuQuery();
    const QString qf = q->QuoteFieldName(Field);
    q->SQLAdd(u"SELECT "_qs + qf + u" FROM "_qs + q->QuoteTableName(fMenuTableName));
    if (!Prefix.isEmpty()) {
        q->SQLAdd(u"WHERE "_qs + qf + u" LIKE :Prefix ESCAPE '!'"_qs);
        q->SetParam(0, LikePrefixPattern(Prefix, q->SQLWildCat()));
    }
    // Callers depend on this order: GetNextFreeMenuIndex takes the first value as the highest, and
    // InsertMenuPoint moves the highest index first.
    q->SQLAdd(u"ORDER BY "_qs + qf + u" DESC"_qs);
    q->Open();
    QStringList values;
    db::TDataSet *ds = q->Dataset();
    db::TField *f = ds->Fields().Count() > 0 ? ds->Fields()[0] : nullptr;
    for (ds->First(); f && !ds->Eof(); ds->Next())
        values << (f->IsNull() ? QString() : f->AsString());
    return values;
}

// Gives the index after the last child of startindex. With "0103" and "010302" below "01", the
// highest is "010302", its first two levels are "0103" and the result is "0104". Gaps are not
// filled, and past 99 it throws.
QString TDBTreeViewMenu::GetNextFreeMenuIndex(const QString &startindex)
{
    const int k = int(startindex.size()) / 2 + 1;
    ScopedCursor cursor;
    const QStringList values = ReadColumn(fMenuIndexFieldName, startindex);
    const QString highest = values.isEmpty() ? QString() : values.first();
    if (!values.isEmpty() && highest.compare(startindex, Qt::CaseInsensitive) != 0)
        return nextAtLastLevel(highest.left(2 * k));
    // Nothing lies below startindex, so its first child is numbered.
    return startindex + u"01"_qs;
}

// Lists the unused codes one level below parentlink in ascending order. Unlike menu indexes, gaps
// are offered again: with "0101" and "0103" taken, "0102" comes first.
QStringList TDBTreeViewMenu::GetFreeLinkCodes(const QString &parentlink)
{
    QStringList candidates;
    // First-level codes in this mode have four characters, so the candidates run from "0100" to
    // "9900".
    const QString suffix = parentlink.isEmpty() && fIsTornu ? u"00"_qs : QString();
    for (int n = 1; n <= 99; ++n)
        candidates << parentlink + twoDigits(n) + suffix;
    candidates.removeAll(parentlink);
    ScopedCursor cursor;
    for (const QString &used : ReadColumn(fMenuLinkName, parentlink))
        for (int i = int(candidates.size()) - 1; i >= 0; --i)
            if (candidates[i].compare(used, Qt::CaseInsensitive) == 0)
                candidates.removeAt(i);
    candidates.sort();
    return candidates;
}

QStringList TDBTreeViewMenu::GetFreeLinkCodes(QTreeWidgetItem *aNode)
{
    // The free codes for a sibling of aNode, not for a child.
    return GetFreeLinkCodes(ParentLink(aNode));
}

QString TDBTreeViewMenu::GetNextFreeLink(const QString &parentlink)
{
    const QStringList free = GetFreeLinkCodes(parentlink);
    // Empty when all 99 codes are taken; InsertRow then stores NULL.
    return free.isEmpty() ? QString() : free.first();
}

// The code of Node's parent, effective for a top-level parent; empty without a parent.
QString TDBTreeViewMenu::ParentLink(QTreeWidgetItem *Node) const
{
    // A top-level parent with the code "0300" gives "03" when fIsTornu is set, so its children are
    // numbered "0301" and on.
    return Node && Node->parent() ? NodeLink(Node->parent()) : QString();
}

void TDBTreeViewMenu::InsertRow(EditUnit &Unit, const TMenuPoint &Point)
{
    auto q = MenuQuery();
    q->SQLAdd(u"INSERT INTO "_qs + q->QuoteTableName(fMenuTableName) + u" ("_qs +
              q->QuoteFieldName(fMenuIndexFieldName) + u',' + q->QuoteFieldName(fMenuTextName) + u',' +
              q->QuoteFieldName(fMenuLinkName) + u')');
    q->SQLAdd(u"VALUES (:"_qs + FieldToParamName(fMenuIndexFieldName) + u",:"_qs + FieldToParamName(fMenuTextName) +
              u",:"_qs + FieldToParamName(fMenuLinkName) + u')');
    // Parameters are numbered as they stand in the statement: index, text, link.
    q->SetParam(0, Point.menuindex);
    q->SetParam(1, Point.Text);
    // An empty link is stored as NULL, the form a record or point without a link has.
    q->SetParam(2, Point.link.isEmpty() ? db::Variant::Null() : db::Variant(Point.link));
    Unit.Exec(*q);
    // Copied, since the caller may change or free the point before an undo runs.
    const QString index = Point.menuindex;
    Unit.Note([this, index] {
        auto d = MenuQuery();
        d->SQLAdd(u"DELETE FROM "_qs + d->QuoteTableName(fMenuTableName));
        d->SQLAdd(u"WHERE "_qs + d->QuoteFieldName(fMenuIndexFieldName) + u" = :"_qs +
                  FieldToParamName(fMenuIndexFieldName));
        d->SetParam(0, index);
        d->ExecSQL();
    });
}

// "UPDATE table SET index = :new WHERE index = :OLD_VALUE"; the rows it changed.
int TDBTreeViewMenu::RunMove(const QString &OldIndex, const QString &NewIndex, EditUnit *Unit)
{
    // Without a Unit the statement runs directly. The undo steps use this, so they neither call
    // the write hook nor note anything further.
    auto q = MenuQuery();
    const QString qi = q->QuoteFieldName(fMenuIndexFieldName);
    q->SQLAdd(u"UPDATE "_qs + q->QuoteTableName(fMenuTableName));
    q->SQLAdd(u"SET "_qs + qi + u" = :"_qs + FieldToParamName(fMenuIndexFieldName));
    q->SQLAdd(u"WHERE "_qs + qi + u" = :OLD_VALUE"_qs);
    q->SetParam(0, NewIndex);
    q->SetParam(1, OldIndex);
    return Unit ? Unit->Exec(*q) : q->ExecSQL();
}

void TDBTreeViewMenu::MoveIndex(EditUnit &Unit, const QString &OldIndex, const QString &NewIndex)
{
    const int moved = RunMove(OldIndex, NewIndex, &Unit);
    // A point with no row in the table is passed over, and there is nothing to take back.
    if (moved == 0)
        return;
    // Noted before the test for duplicates, so that the throw below also returns the rows just
    // moved.
    Unit.Note([this, OldIndex, NewIndex] { RunMove(NewIndex, OldIndex, nullptr); });
    // two rows of one index would be moved together and never told apart again
    if (moved > 1)
        db::DatabaseError(u"The menu index %1 is used by %2 rows of the menu table %3; nothing was changed."_qs.arg(
            OldIndex, QString::number(moved), fMenuTableName));
}

// Deletes the point's row and all rows below it, as their indexes begin with its own. An empty
// MenuIndex addresses the rows whose index is NULL.
void TDBTreeViewMenu::DeleteRows(EditUnit &Unit, const QString &MenuIndex)
{
    auto q = MenuQuery();
    const QString qi = q->QuoteFieldName(fMenuIndexFieldName);
    const QString table = q->QuoteTableName(fMenuTableName);
    const QString where = MenuIndex.isEmpty() ? u"WHERE "_qs + qi + u" is NULL"_qs
                                              : u"WHERE "_qs + qi + u" LIKE :Prefix ESCAPE '!'"_qs;
    const QString pattern = LikePrefixPattern(MenuIndex, q->SQLWildCat());
    // the rows as they are, to write back should a later step fail
    struct Row {
        QStringList names;
        db::VariantList values;
    };
    std::vector<Row> saved;
    {
        auto s = MenuQuery();
        s->SQLAdd(u"SELECT * FROM "_qs + table);
        s->SQLAdd(where);
        if (!MenuIndex.isEmpty())
            s->SetParam(0, pattern);
        s->Open();
        db::TDataSet *ds = s->Dataset();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            Row r;
            for (int i = 0; i < ds->Fields().Count(); ++i) {
                db::TField *f = ds->Fields()[i];
                // The engine assigns such a field itself, so its value is left out when the row is
                // written back.
                if (f->DataType() == db::ftAutoInc)
                    continue;
                r.names << f->FieldName();
                r.values.push_back(f->Value());
            }
            saved.push_back(std::move(r));
        }
    }
    q->SQLAdd(u"DELETE FROM "_qs + table);
    q->SQLAdd(where);
    if (!MenuIndex.isEmpty())
        q->SetParam(0, pattern);
    Unit.Exec(*q);
    // The rows are captured by value, because the step may run after this method has returned.
    Unit.Note([this, saved] {
        for (const Row &r : saved) {
            auto i = MenuQuery();
            QStringList names, params;
            for (const QString &n : r.names) {
                names << i->QuoteFieldName(n);
                params << u':' + FieldToParamName(n);
            }
            i->SQLAdd(u"INSERT INTO "_qs + i->QuoteTableName(fMenuTableName) + u" ("_qs + names.join(u',') + u')');
            i->SQLAdd(u"VALUES ("_qs + params.join(u',') + u')');
            // Position k belongs to the same field in names, params and values, as all three were
            // filled in one order.
            for (int k = 0; k < int(r.values.size()); ++k)
                i->SetParam(k, r.values[size_t(k)]);
            i->ExecSQL();
        }
    });
}

// Writes the row first and adds the node after the commit, so a failed insert leaves the tree as
// it was. Point is freed with the exception.
void TDBTreeViewMenu::AppendNewPoint(QTreeWidgetItem *Parent, std::unique_ptr<TMenuPoint> Point)
{
    {
        ScopedCursor cursor;
        EditUnit unit(*this);
        InsertRow(unit, *Point);
        unit.Commit();
    }
    // captioned with the text alone, whatever ShowLink says
    QTreeWidgetItem *node = NewNode(std::move(Point), false);
    if (Parent)
        Parent->addChild(node);
    else
        addTopLevelItem(node);
    // Selecting the node runs Change, which restricts the data to the new code.
    setCurrentItem(node);
}

// Adds a child of the selected point, or a top-level point without a selection. MIndex is used as
// given; GetNextFreeMenuIndex supplies a fitting one.
void TDBTreeViewMenu::AddSubMenuPoint(const QString &MIndex)
{
    auto p = std::make_unique<TMenuPoint>();
    p->Text = fNewItemText;
    p->menuindex = MIndex;
    QTreeWidgetItem *sel = currentItem();
    p->link = GetNextFreeLink(sel ? NodeLink(sel) : QString());
    AppendNewPoint(sel, std::move(p));
}

// Adds a sibling of the selected point, placed last under the same parent, with a code from that
// parent's range.
void TDBTreeViewMenu::AddMenuPoint(const QString &MIndex)
{
    auto p = std::make_unique<TMenuPoint>();
    p->Text = fNewItemText;
    p->menuindex = MIndex;
    QTreeWidgetItem *sel = currentItem();
    p->link = GetNextFreeLink(ParentLink(sel));
    AppendNewPoint(sel ? sel->parent() : nullptr, std::move(p));
}

void TDBTreeViewMenu::InsertMenuPoint(QTreeWidgetItem *atNode)
{
    if (!atNode)
        throw ETreeViewError(kInsertError.toStdString());
    // Handed over as a bare pointer: the overload called below takes ownership.
    auto *p = new TMenuPoint;
    p->Text = fNewItemText;
    InsertMenuPoint(atNode, p);
}

// Puts a point in front of atNode and takes ownership of MenuPoint, even when it throws. The later
// rows are renumbered in the table, and the affected part of the tree is then read anew, so atNode
// must not be used afterwards.
void TDBTreeViewMenu::InsertMenuPoint(QTreeWidgetItem *atNode, TMenuPoint *MenuPoint)
{
    std::unique_ptr<TMenuPoint> point(MenuPoint);
    if (!atNode)
        throw ETreeViewError(kInsertError.toStdString());
    if (point->link.isEmpty())
        point->link = GetNextFreeLink(ParentLink(atNode));
    TMenuPoint *ap = PointOf(atNode);
    const QString target = ap ? ap->menuindex : QString();
    // The level counted from 1, without the root point: a first-level node under a shown root
    // gives 1.
    int d = NodeLevel(atNode) + 1;
    if (fShowRoot && d > 0)
        d -= 1;
    // The rows to renumber share the parent's index: "01" for the target "0102". On the first
    // level the prefix is empty and all rows are read.
    const QString prefix = d <= 1 ? QString() : target.left(2 * (d - 1));
    QTreeWidgetItem *parent = atNode->parent();
    {
        ScopedCursor cursor;
        EditUnit unit(*this);
        const QStringList indexes = ReadColumn(fMenuIndexFieldName, prefix);
        for (const QString &index : indexes) {
            if (index.compare(target, Qt::CaseInsensitive) < 0)
                break;
            // For the target "0102" at level 2, "0103" becomes "0104", then "010201" becomes
            // "010301" and "0102" becomes "0103"; "0101" ends the loop. Working down from the
            // highest leaves each new index free when it is needed.
            MoveIndex(unit, index, nextAtLevel(index, d));
        }
        if (!point->menuindex.isEmpty()) {
            MoveIndex(unit, point->menuindex, target);
            point->menuindex = target;
        } else {
            // A point without an index has no row yet, so one is inserted at the place just
            // vacated.
            point->menuindex = target;
            InsertRow(unit, *point);
        }
        unit.Commit();
    }
    // Not needed any more: the reload creates its own point from the row.
    point.reset();
    LoadChildMenu(parent); // the whole tree for a top-level node
    // Found by index, because the reload replaced the nodes.
    SelectNodeWithMenuIndex(target);
}

// Gap-free menu indexes in tree order, parent before children, for every point but Skip and
// what lies below it.
std::vector<std::pair<TMenuPoint *, QString>> TDBTreeViewMenu::NumberingPlan(QTreeWidgetItem *Skip) const
{
    // Pairs each point with its new index and changes nothing itself, so callers can finish the
    // table before they touch the points.
    std::vector<std::pair<TMenuPoint *, QString>> plan;
    std::function<void(QTreeWidgetItem *, const QString &)> number = [&](QTreeWidgetItem *parent,
                                                                          const QString &parentIndex) {
        int n = 0;
        const int count = parent ? parent->childCount() : topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem *child = parent ? parent->child(i) : topLevelItem(i);
            TMenuPoint *cp = PointOf(child);
            // Skipped before counting, so the siblings behind it close the gap.
            if (child == Skip)
                continue;
            if (!cp || cp->menuindex.isEmpty()) {
                number(child, parentIndex); // the root point holds the top level
                continue;
            }
            // Top points "01" and "03" with a child "0302" are planned as "01", "02" and "0201".
            const QString index = parentIndex + twoDigits(++n);
            plan.emplace_back(cp, index);
            number(child, index);
        }
    };
    number(nullptr, QString());
    return plan;
}

// Deletes a point with everything below it and closes the gap in the numbering, first in the table
// and then in the tree. If the table part throws, nodes and points are unchanged.
bool TDBTreeViewMenu::DeleteMenuPoint(QTreeWidgetItem *Node)
{
    if (!Node)
        return false;
    TMenuPoint *p = PointOf(Node);
    // the new numbering of everything that stays, worked out before anything changes
    const auto plan = NumberingPlan(Node);
    {
        ScopedCursor cursor;
        EditUnit unit(*this);
        DeleteRows(unit, p ? p->menuindex : QString());
        // Plan order matters: once "02" is deleted, "03" moves to "02" before "04" moves to "03",
        // so each target has been vacated. Points whose index stays cause no statement.
        for (const auto &[point, index] : plan)
            if (point->menuindex != index)
                MoveIndex(unit, point->menuindex, index);
        unit.Commit();
    }
    const bool wasUpdating = FUpdating;
    // Removing the node moves the selection; the flag keeps that from setting the range.
    FUpdating = true;
    delete Node;
    FUpdating = wasUpdating;
    // The points in the plan are still alive, as the deleted node and its descendants were left
    // out of it.
    for (const auto &[point, index] : plan)
        point->menuindex = index;
    return true;
}

// Closes the gaps in the numbering of the tree as it stands, without deleting anything.
void TDBTreeViewMenu::ReIndexMenuIndex()
{
    const auto plan = NumberingPlan(nullptr);
    {
        ScopedCursor cursor;
        EditUnit unit(*this);
        for (const auto &[point, index] : plan)
            if (point->menuindex != index)
                MoveIndex(unit, point->menuindex, index);
        unit.Commit();
    }
    // Done after the commit, so the points keep matching the table if a move fails.
    for (const auto &[point, index] : plan)
        point->menuindex = index;
}
