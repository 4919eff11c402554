// The tree menu over what Rubrix writes: its menu table, the MENULINK field and tag it adds to
// the data table and the MenuLink section of the data table's set-up file.

#include "../menuwizard/RubrixTestSupport.h"
#include "TreeMenuFixtures.h"
#include "platform/gui/MessageAnswerer.h"

#include <gtest/gtest.h>

using namespace menutest;

TEST(TreeMenuOverRubrix, TheConvertedMenuOpensInTableModeAndRestrictsTheData)
{
    rubrixtest::useDanishTexts();
    rubrix::CancelRequested = false;
    testsupport::TempDir dir;
    const QString tab = rubrixtest::makeTab(dir, u"KOMP.TAB"_qs, rubrixtest::standardTab());
    const QString data = rubrixtest::makeDataTable(dir, u"KOMP.DBF"_qs, u"KOMPONENT"_qs,
                                                   {{u"AB"_qs, u"small motor"_qs},
                                                    {u"B"_qs, u"cable"_qs},
                                                    {u"ZZ"_qs, u"unknown"_qs},
                                                    {u"C"_qs, u"lamp"_qs}});
    {
        rubrixtest::RecordingView view;
        rubrix::TMenuConverter conv(&view);
        conv.SetTabFile(tab);
        ASSERT_TRUE(conv.CheckTabTable());
        ASSERT_TRUE(conv.CheckMenuTable());
        ASSERT_TRUE(conv.ConvertTable());
        wex::gui::ScriptedAnswers answers;
        ASSERT_TRUE(conv.LinkDataTable());
        conv.Table.Close();
        conv.MenuTable.Close();
        conv.TabTable.Close();
    }

    viewtest::useOwnAliasFile();
    TwexDBConnection conn(nullptr, data);
    conn.Open();
    TwexTable table(nullptr, &conn);
    table.SetTableName(u"KOMP.DBF"_qs);
    table.Open();
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(dir.path() + u'/', QString(), &table), 0);
    EXPECT_FALSE(menu.UseSQL());
    EXPECT_EQ(menu.DBLinkName(), u"MENULINK"_qs);
    menu.SetShowRoot(false);
    menu.SetShowLink(true);
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    QStringList lines;
    for (QTreeWidgetItemIterator it(&menu); *it; ++it)
        lines << QString(2 * TDBTreeViewMenu::NodeLevel(*it), u' ') + (*it)->text(0);
    EXPECT_EQ(lines.join(u'\n'), rubrixtest::standardTree());

    // only the points with records, and their ancestors
    ASSERT_TRUE(menu.UpdateMenu(false, QString()));
    lines.clear();
    for (QTreeWidgetItemIterator it(&menu); *it; ++it)
        lines << QString(2 * TDBTreeViewMenu::NodeLevel(*it), u' ') + (*it)->text(0);
    EXPECT_EQ(lines, (QStringList{u"Motorer (01)"_qs, u"  Sm\u00e5 (0102)"_qs, u"Kabler (02)"_qs, u"Lamper (03)"_qs}));

    menu.SetActive(true);
    ASSERT_TRUE(menu.Active());
    ASSERT_TRUE(menu.SelectMenuByLink(u"01"_qs));
    EXPECT_EQ(shownLinks(menu), QStringList{u"0102"_qs});
    ASSERT_TRUE(menu.SelectMenuByLink(u"02"_qs));
    EXPECT_EQ(shownLinks(menu), QStringList{u"02"_qs});
}
