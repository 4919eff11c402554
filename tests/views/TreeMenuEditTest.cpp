// Editing a menu table through the tree menu: free indexes and codes, adding, inserting,
// deleting and renumbering, each as one unit that a failure half-way leaves undone.

#include "TreeMenuFixtures.h"

#include <gtest/gtest.h>

using namespace menutest;

namespace
{

QList<MenuRow> rowsOf(const QStringList &indexes)
{
    QList<MenuRow> rows;
    int n = 0;
    for (const QString &i : indexes) {
        // A, B, C ... then AA, AB ...
        const int k = n++;
        rows.append({i, i, k < 26 ? QString(QChar(u'A' + k)) : QString(QChar(u'A' + k / 26 - 1)) + QChar(u'A' + k % 26)});
    }
    return rows;
}

// A menu table opened for editing, as the menu-table editor opens it.
struct EditMenu {
    testsupport::TempDir dir;
    std::unique_ptr<TwexDBConnection> conn;
    QString table;
    TDBTreeViewMenu menu;

    void load(Engine e, const QList<MenuRow> &rows)
    {
        if (e == Access) {
            conn = std::make_unique<TwexDBConnection>(nullptr, makeAccessMenu(dir, rows, {}));
            table = u"MENU"_qs;
        } else {
            conn = std::make_unique<TwexDBConnection>(nullptr, makeDbfMenu(dir, rows));
            table = u"MENU.DBF"_qs;
        }
        conn->Open();
        menu.SetShowRoot(false);
        menu.SetSharedDBCOnnection(true);
        ASSERT_EQ(menu.OpenMenuTable(table, conn.get()), 0);
        ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    }
    QStringList rows() { return menuRows(*conn, table); }
    QTreeWidgetItem *node(const QString &index)
    {
        EXPECT_TRUE(menu.SelectNodeWithMenuIndex(index)) << index.toStdString();
        return menu.currentItem();
    }
};

class MenuEditing : public ::testing::TestWithParam<Engine>, public EditMenu
{
protected:
    void load(const QList<MenuRow> &rows) { EditMenu::load(GetParam(), rows); }
};

} // namespace

TEST_P(MenuEditing, FreeIndexesAndLinkCodes)
{
    load(rowsOf({u"03"_qs, u"0301"_qs, u"0302"_qs, u"030201"_qs, u"05"_qs}));
    EXPECT_EQ(menu.GetNextFreeMenuIndex(u"03"_qs), u"0303"_qs);
    EXPECT_EQ(menu.GetNextFreeMenuIndex(u"05"_qs), u"0501"_qs);
    EXPECT_EQ(menu.GetNextFreeMenuIndex(u"0302"_qs), u"030202"_qs);
    EXPECT_EQ(menu.GetNextFreeMenuIndex(QString()), u"06"_qs);
    const QStringList top = menu.GetFreeLinkCodes(QString());
    EXPECT_EQ(top.size(), 97);
    EXPECT_EQ(top.first(), u"01"_qs);
    EXPECT_FALSE(top.contains(u"03"_qs));
    EXPECT_EQ(menu.GetNextFreeLink(u"03"_qs), u"0303"_qs);
    menu.SetIsTornu(true);
    const QStringList tornu = menu.GetFreeLinkCodes(QString());
    EXPECT_EQ(tornu.mid(0, 2), (QStringList{u"0100"_qs, u"0200"_qs}));
    EXPECT_EQ(menu.GetFreeLinkCodes(u"09"_qs).first(), u"0901"_qs);
    EXPECT_EQ(menu.GetFreeLinkCodes(u"09"_qs).last(), u"0999"_qs);
}

TEST_P(MenuEditing, AnEmptyMenuStartsAtOne)
{
    load({});
    EXPECT_EQ(menu.GetNextFreeMenuIndex(QString()), u"01"_qs);
    menu.AddMenuPoint(menu.GetNextFreeMenuIndex(QString()));
    EXPECT_EQ(rows(), (QStringList{u"01 01 New Item"_qs}));
    EXPECT_EQ(menu.topLevelItemCount(), 1);
}

TEST_P(MenuEditing, NewPointsTakeTheirTextAsAValueAndAFreeCodeBelowTheirParent)
{
    load(rowsOf({u"01"_qs, u"0101"_qs, u"02"_qs}));
    menu.SetNewItemText(u"Bob's \"big\" 100% _x"_qs);
    node(u"01"_qs);
    menu.AddSubMenuPoint(menu.GetNextFreeMenuIndex(u"01"_qs));
    EXPECT_EQ(menu.currentItem()->parent(), menu.topLevelItem(0));
    node(u"02"_qs);
    menu.AddMenuPoint(menu.GetNextFreeMenuIndex(QString()));
    EXPECT_EQ(rows(), (QStringList{u"01 01 A"_qs, u"0101 0101 B"_qs, u"0102 0102 Bob's \"big\" 100% _x"_qs,
                                   u"02 02 C"_qs, u"03 03 Bob's \"big\" 100% _x"_qs}));
    EXPECT_EQ(menu.topLevelItemCount(), 3);
}

TEST_P(MenuEditing, InsertingMovesTheLaterSiblingsOnAndKeepsTheirCodes)
{
    load(rowsOf({u"01"_qs, u"02"_qs, u"03"_qs, u"0301"_qs, u"04"_qs}));
    menu.InsertMenuPoint(node(u"03"_qs));
    EXPECT_EQ(rows(), (QStringList{u"01 01 A"_qs, u"02 02 B"_qs, u"03 05 New Item"_qs, u"04 03 C"_qs,
                                   u"0401 0301 D"_qs, u"05 04 E"_qs}));
    ASSERT_NE(menu.GetMenuPoint(), nullptr);
    EXPECT_EQ(menu.GetMenuPoint()->menuindex, u"03"_qs);
    EXPECT_EQ(menu.topLevelItemCount(), 5);
    EXPECT_THROW(menu.InsertMenuPoint(nullptr), ETreeViewError);
}

TEST_P(MenuEditing, DeletingRemovesTheSubtreeAndRenumbers)
{
    load(rowsOf({u"01"_qs, u"02"_qs, u"0201"_qs, u"03"_qs, u"0301"_qs}));
    EXPECT_TRUE(menu.DeleteMenuPoint(node(u"02"_qs)));
    EXPECT_EQ(rows(), (QStringList{u"01 01 A"_qs, u"02 03 D"_qs, u"0201 0301 E"_qs}));
    EXPECT_EQ(dumpTree(menu), (QStringList{u"01 A"_qs, u"02 D"_qs, u"  0201 E"_qs}));
}

TEST_P(MenuEditing, AFullLevelRaisesTheRangeErrorAndChangesNothing)
{
    QStringList indexes;
    for (int i = 1; i <= 99; ++i)
        indexes << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    load(rowsOf(indexes));
    const QStringList before = rows();
    EXPECT_THROW(menu.GetNextFreeMenuIndex(QString()), ERangeError);
    EXPECT_THROW(menu.InsertMenuPoint(node(u"98"_qs)), ERangeError);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(menu.GetNextFreeMenuIndex(u"99"_qs), u"9901"_qs);
}

TEST_P(MenuEditing, AFailureHalfWayLeavesTheMenuAsItWas)
{
    const QStringList indexes = {u"01"_qs, u"02"_qs, u"0201"_qs, u"03"_qs, u"0301"_qs, u"04"_qs};
    struct Case {
        const char *name;
        std::function<void(EditMenu &)> run;
    };
    const QList<Case> cases = {
        {"delete", [](EditMenu &t) { t.menu.DeleteMenuPoint(t.node(u"02"_qs)); }},
        {"insert", [](EditMenu &t) { t.menu.InsertMenuPoint(t.node(u"02"_qs)); }},
        // deleting the first point renumbers everything behind it
        {"renumber", [](EditMenu &t) { t.menu.DeleteMenuPoint(t.node(u"01"_qs)); }},
    };
    for (const Case &c : cases) {
        EditMenu t;
        t.load(GetParam(), rowsOf(indexes));
        const QStringList before = t.rows();
        const QStringList tree = dumpTree(t.menu);
        int writes = 0;
        t.menu.BeforeMenuWrite = [&writes](const QString &) {
            if (++writes == 3)
                throw db::EDatabaseError(u"disk full"_qs);
        };
        EXPECT_THROW(c.run(t), db::EDatabaseError) << c.name;
        EXPECT_EQ(writes, 3) << c.name;
        t.menu.BeforeMenuWrite = nullptr;
        EXPECT_EQ(t.rows(), before) << c.name;
        EXPECT_EQ(dumpTree(t.menu), tree) << c.name;
    }
}

TEST_P(MenuEditing, TwoRowsWithOneIndexAreRefusedNotMovedTogether)
{
    load({{u"01"_qs, u"01"_qs, u"A"_qs},
          {u"03"_qs, u"02"_qs, u"B"_qs},
          {u"03"_qs, u"03"_qs, u"Twin"_qs},
          {u"04"_qs, u"04"_qs, u"C"_qs}});
    const QStringList before = rows();
    EXPECT_THROW(menu.ReIndexMenuIndex(), db::EDatabaseError);
    EXPECT_EQ(rows(), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, MenuEditing, ::testing::Values(DBaseIndexed, Access),
                         [](const auto &info) { return engineName(info.param).toStdString(); });
