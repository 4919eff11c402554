// The tree menu over what Rubrix writes: its menu table, the MENULINK field and tag it adds to
// the data table and the MenuLink section of the data table's set-up file.

#include "../menuwizard/RubrixTestSupport.h"
#include "TreeMenuFixtures.h"
#include "platform/gui/MessageAnswerer.h"

#include <QDir>
#include <QFileInfo>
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

namespace
{
// Converts and links a DOS table file with Rubrix's engine.
void convertAndLink(const QString &tab)
{
    rubrixtest::RecordingView view;
    rubrix::TMenuConverter conv(&view);
    conv.SetTabFile(tab);
    ASSERT_TRUE(conv.CheckTabTable());
    ASSERT_TRUE(conv.CheckMenuTable());
    ASSERT_TRUE(conv.ConvertTable());
    wex::gui::ScriptedAnswers answers;
    ASSERT_TRUE(conv.LinkDataTable()) << (answers.asked().isEmpty() ? std::string() : answers.last().text.toStdString());
}

// The whole tree of a data table's menu as the main window opens it (program and data folder).
QString treeOf(const QString &data, const QString &sysDir, const QString &homeDir)
{
    TwexDBConnection conn(nullptr, data);
    conn.Open();
    TwexTable table(nullptr, &conn);
    table.SetTableName(QFileInfo(data).fileName());
    table.Open();
    TDBTreeViewMenu menu;
    if (menu.OpenMenu(sysDir, homeDir, &table) != 0)
        return u"no menu"_qs;
    menu.SetShowRoot(false);
    menu.SetShowLink(true);
    menu.UpdateMenu(true, QString());
    QStringList lines;
    for (QTreeWidgetItemIterator it(&menu); *it; ++it)
        lines << QString(2 * TDBTreeViewMenu::NodeLevel(*it), u' ') + (*it)->text(0);
    menu.CloseMenu();
    return lines.join(u'\n');
}
} // namespace

TEST(TreeMenuOverRubrix, TablesOfOneNameInTwoFoldersKeepTheirOwnMenusInTheDataFolder)
{
    rubrixtest::useDanishTexts();
    rubrix::CancelRequested = false;
    viewtest::useOwnAliasFile();
    testsupport::TempDir dir;
    QDir().mkpath(dir.file(u"a"_qs));
    QDir().mkpath(dir.file(u"b"_qs));
    QDir().mkpath(dir.file(u"home"_qs));
    QDir().mkpath(dir.file(u"sys"_qs));
    const QString sys = dir.file(u"sys"_qs) + u'/', home = dir.file(u"home"_qs) + u'/';
    const QList<rubrixtest::TabRow> pumps = {{u">KOMPONENT"_qs, {u"$$$ header"_qs}}, {QString(), {u"P;Pumper"_qs}}};
    const QString tabA = rubrixtest::makeTab(dir, u"a/KOMP.TAB"_qs, rubrixtest::standardTab());
    const QString tabB = rubrixtest::makeTab(dir, u"b/KOMP.TAB"_qs, pumps);
    const QString dataA = rubrixtest::makeDataTable(dir, u"a/KOMP.DBF"_qs, u"KOMPONENT"_qs, {{u"AB"_qs, u"motor"_qs}});
    const QString dataB = rubrixtest::makeDataTable(dir, u"b/KOMP.DBF"_qs, u"KOMPONENT"_qs, {{u"P"_qs, u"pump"_qs}});
    convertAndLink(tabA);
    convertAndLink(tabB);

    EXPECT_EQ(treeOf(dataA, sys, home), rubrixtest::standardTree());
    EXPECT_EQ(treeOf(dataB, sys, home), u"Pumper (16)"_qs);
    // again, now that both have their copies in the data folder
    EXPECT_EQ(treeOf(dataA, sys, home), rubrixtest::standardTree());
    EXPECT_EQ(treeOf(dataB, sys, home), u"Pumper (16)"_qs);
    // the copies lie in the data folder, the tables' own files are as Rubrix wrote them
    const QStringList copies = QDir(home).entryList({u"*.IDB"_qs}, QDir::Files);
    EXPECT_EQ(copies.size(), 2) << copies.join(u' ').toStdString();
    EXPECT_TRUE(copies.contains(u"KOMP.IDB"_qs));
}
