// The tree-view menu over a menu table: loading and placement, the "has data" marks, the
// restriction of the data table in table mode and SQL mode, reselection and activation.

#include "TreeMenuFixtures.h"
#include "core/ui/Language.h"
#include "platform/gui/MessageAnswerer.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace menutest;

namespace
{

// The dumped tree has one line per point: the index, a blank and the text, indented by two blanks
// per level. Against kTreeAll this list lacks "02 Cables" and "10 Empty", the two points whose
// codes no sample record carries. "0305 Orphan" has no "03" point above it and still sits on the
// second level.
const QStringList kTreeWithData = {
    u"? Blank"_qs,       u"01 Motors"_qs,    u"  0101 Small motors"_qs, u"  0102 Big motors"_qs,
    u"  0305 Orphan"_qs, u"05 Underscore"_qs, u"06 Percent"_qs,          u"07 Letters"_qs,
    u"08 Tornu"_qs,      u"09 No code"_qs,   u"  0901 Below no code"_qs};
const QStringList kTreeAll = {u"? Blank"_qs,       u"01 Motors"_qs,   u"  0101 Small motors"_qs,
                              u"  0102 Big motors"_qs, u"02 Cables"_qs,   u"  0305 Orphan"_qs,
                              u"05 Underscore"_qs, u"06 Percent"_qs,  u"07 Letters"_qs,
                              u"08 Tornu"_qs,      u"09 No code"_qs,  u"  0901 Below no code"_qs,
                              u"10 Empty"_qs};

// Takes the list by value, so the caller's copy stays as it was. It gives the root line the "?"
// that the expected trees use; lines that begin otherwise pass through unchanged.
QStringList fixRoot(QStringList lines)
{
    // the root point has no index: its line starts with a blank
    for (QString &l : lines)
        if (l.startsWith(u" Blank"_qs))
            l = u"? Blank"_qs;
    return lines;
}

// Runs each TEST_P below once per engine on freshly built files. Members are destroyed in reverse
// order, so menu goes before files, which holds the table that menu was opened on; keep the two in
// this order.
class MenuModes : public ::testing::TestWithParam<Engine>
{
protected:
    MenuSetupFiles files;
    TDBTreeViewMenu menu;

    void SetUp() override
    {
        // A skip or a failed ASSERT here keeps gtest from running the test body, so the bodies can
        // rely on an open menu.
        if (GetParam() == Odbc && !testsupport::odbcEnvironment().haveSqlite)
            GTEST_SKIP() << "SQLite ODBC driver not installed";
        files.build(GetParam());
        // The folder is passed with its trailing slash. OpenMenu returns 0 when the data table has
        // a menu; the set-up dialog tests get -1 for a table without one.
        ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    }
};

} // namespace

TEST_P(MenuModes, TheSameMenuGivesTheSameTreeInEveryMode)
{
    // Of the four engines, DBaseIndexed is the one that works on the table itself; the other three
    // restrict the data through SQL. The expected trees are the same for both ways.
    EXPECT_EQ(menu.UseSQL(), GetParam() != DBaseIndexed);
    // The flag chooses what is loaded: false drops the points without data, true loads every
    // point. Calling it twice on the same menu also shows that a second load replaces the tree
    // instead of adding to it.
    ASSERT_TRUE(menu.UpdateMenu(false, QString()));
    EXPECT_EQ(fixRoot(dumpTree(menu)), kTreeWithData);
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    EXPECT_EQ(fixRoot(dumpTree(menu)), kTreeAll);
}

TEST_P(MenuModes, EachPointShowsTheRecordsWhoseLinkBeginsWithItsCode)
{
    // Loaded with all points, because C1 has no records and could not be selected in the tree that
    // leaves such points out.
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    menu.SetActive(true);
    ASSERT_TRUE(menu.Active());
    const QList<std::pair<QString, QStringList>> cases = {
        // the root: no link, also an empty text
        {QString(), {u"<null>"_qs, u"<null>"_qs, u"<null>"_qs}},
        // codes above "z" belong to their point as well
        {u"01"_qs, {u"0101"_qs, u"0101"_qs, u"0102"_qs, u"01~"_qs, u"01\u00e9"_qs}},
        {u"0101"_qs, {u"0101"_qs, u"0101"_qs}},
        {u"0305"_qs, {u"0305"_qs}},
        // "_" and "%" are taken literally
        {u"A_"_qs, {u"A_1"_qs}},
        {u"A%"_qs, {u"A%2"_qs}},
        {u"AX"_qs, {u"AX1"_qs}},
        {u"0900"_qs, {u"0900"_qs}},
        {u"C1"_qs, {}},
    };
    for (const auto &[code, expected] : cases) {
        // The root has no code to look up, so it is taken by position; with the root shown it is
        // the first top-level item.
        if (code.isEmpty())
            menu.SetSelected(menu.topLevelItem(0));
        else
            ASSERT_TRUE(menu.SelectMenuByLink(code)) << code.toStdString();
        EXPECT_EQ(shownLinks(menu), expected) << "point " << code.toStdString();
    }
}

TEST_P(MenuModes, TornuReadsAFourCharacterTopCodeEndingInDoubleZeroAsItsFirstTwo)
{
    // With the switch on, the point with code 0900 answers to "09", so its range takes both 0900
    // and 0901. With it off the same point stands for 0900 and shows one record.
    menu.SetIsTornu(true);
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    menu.SetActive(true);
    ASSERT_TRUE(menu.SelectMenuByLink(u"09"_qs));
    EXPECT_EQ(menu.StartRange(), u"09"_qs);
    EXPECT_EQ(shownLinks(menu), (QStringList{u"0900"_qs, u"0901"_qs}));
    menu.SetIsTornu(false);
    // No reload lies between the switch and this lookup, so the code is read anew at each lookup
    // and is not fixed when the tree is loaded.
    EXPECT_FALSE(menu.SelectMenuByLink(u"09"_qs));
    ASSERT_TRUE(menu.SelectMenuByLink(u"0900"_qs));
    // Restricts the data again under the changed reading of the code, without relying on the
    // selection to have changed: from the prefix "09" to the prefix "0900".
    menu.SetRange();
    EXPECT_EQ(shownLinks(menu), (QStringList{u"0900"_qs}));
}

TEST_P(MenuModes, LoadingKeepsTheSelectedPointAndDeactivatingGivesTheWholeTableBack)
{
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    // 0102 has records, so the point is still there after the reload without empty points and must
    // be selected again by its index. The items themselves are new after a load, so don't hold a
    // pointer to one across UpdateMenu.
    ASSERT_TRUE(menu.SelectMenuByLink(u"0102"_qs));
    ASSERT_TRUE(menu.UpdateMenu(false, QString()));
    ASSERT_NE(menu.GetMenuPoint(), nullptr);
    EXPECT_EQ(menu.GetMenuPoint()->menuindex, u"0102"_qs);
    // a point that is no longer loaded: the first node
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    // C1 shows no records in the test above, so the next load drops it and the selection has to
    // fall back.
    ASSERT_TRUE(menu.SelectMenuByLink(u"C1"_qs));
    ASSERT_TRUE(menu.UpdateMenu(false, QString()));
    EXPECT_EQ(menu.currentItem(), menu.topLevelItem(0));

    // Activated after the reloads, so the part above checks the selection alone, and the part
    // below checks the selection together with the restricted data.
    menu.SetActive(true);
    ASSERT_TRUE(menu.SelectMenuByLink(u"0101"_qs));
    EXPECT_EQ(shownLinks(menu).size(), 2);
    // reloading while active keeps the data restricted to the point
    ASSERT_TRUE(menu.UpdateMenu(false, QString()));
    EXPECT_EQ(menu.StartRange(), u"0101"_qs);
    EXPECT_EQ(shownLinks(menu).size(), 2);
    menu.SetActive(false);
    EXPECT_FALSE(menu.Active());
    // In table mode the menu restricts the data table itself, so deactivating has to lift the
    // range and also take back the index it had set. The empty index name stands for the table's
    // natural order. In SQL mode this count is not checked.
    if (!menu.UseSQL()) {
        int n = 0;
        db::TDataSet *ds = files.table->Dataset();
        for (ds->First(); !ds->Eof(); ds->Next())
            ++n;
        EXPECT_EQ(n, sampleLinks().size());
        EXPECT_EQ(files.table->IndexName(), QString());
    }
}

// The last argument builds the suffix of each test name from the engine. gtest needs these names
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, MenuModes, ::testing::Values(DBaseIndexed, DBasePlain, Access, Odbc),
                         [](const auto &info) { return engineName(info.param).toStdString(); });

TEST(TreeMenuPlacement, LevelsFollowTheIndexLengthAndTheRowOrder)
{
    MenuSetupFiles files;
    // Four menu rows and no data records, so the loads below ask for all points; the checks
    // concern placement alone.
    files.build(DBaseIndexed,
                {{u"01"_qs, u"01"_qs, u"A"_qs},
                 {u"0101"_qs, u"0101"_qs, u"B"_qs},
                 {u"0102"_qs, u"0102"_qs, u"C"_qs},
                 {u"02"_qs, u"02"_qs, u"D"_qs}},
                {});
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    struct Case {
        bool showRoot, singleRoot;
        QStringList tree;
    };
    // Two characters of index make a first-level point and four a point below it. With a single
    // root the whole tree hangs below the blank point, so each other line moves in by one level:
    // "01 A" gets two blanks and "0101 B" four.
    const QList<Case> cases = {
        {true, false, {u"? Blank"_qs, u"01 A"_qs, u"  0101 B"_qs, u"  0102 C"_qs, u"02 D"_qs}},
        {true, true, {u"? Blank"_qs, u"  01 A"_qs, u"    0101 B"_qs, u"    0102 C"_qs, u"  02 D"_qs}},
        {false, false, {u"01 A"_qs, u"  0101 B"_qs, u"  0102 C"_qs, u"02 D"_qs}},
    };
    for (const Case &c : cases) {
        // Both settings are made before UpdateMenu, which builds the tree from them; the same menu
        // object is used for all three cases.
        menu.SetShowRoot(c.showRoot);
        menu.SetSingleRoot(c.singleRoot);
        ASSERT_TRUE(menu.UpdateMenu(true, QString()));
        QStringList tree = dumpTree(menu);
        for (QString &l : tree)
            if (l.trimmed() == u"Blank"_qs)
                l = u"? Blank"_qs;
        EXPECT_EQ(tree, c.tree) << c.showRoot << c.singleRoot;
    }
    // The last case left the root hidden, so top-level item 0 is now the point 01 and not the
    // blank one. Reordering the cases would break this check.
    menu.SetShowLink(true);
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    EXPECT_EQ(menu.topLevelItem(0)->text(0), u"A (01)"_qs);
}

TEST(TreeMenuRange, EndRangeTakesEveryCodeThatBeginsWithTheStart)
{
    MenuSetupFiles files;
    files.build(DBaseIndexed);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    // The width of the link field sets the length of the end code: 0102 takes four characters and
    // the fill the other six.
    EXPECT_EQ(menu.MenuLinkWidth(), 10);
    ASSERT_TRUE(menu.SelectMenuByLink(u"0102"_qs));
    const QString end = menu.EndRange();
    EXPECT_EQ(end.size(), 10);
    EXPECT_TRUE(end.startsWith(u"0102"_qs));
    for (const QString &code : {u"0102zzzzzz"_qs, u"0102~"_qs, u"0102\u00ff"_qs})
        EXPECT_LT(code, end) << code.toStdString();
    // The root has no code to begin with, so both ends are empty.
    menu.SetSelected(menu.topLevelItem(0));
    EXPECT_EQ(menu.StartRange(), QString());
    EXPECT_EQ(menu.EndRange(), QString());
}

TEST(TreeMenuActivation, AFailureIsShownAndLeavesTheMenuInactive)
{
    MenuSetupFiles files;
    files.build(DBasePlain);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    ASSERT_TRUE(menu.UseSQL());
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    int before = 0, after = 0;
    // The hooks are counted because both have to run once even though the activation between them
    // fails.
    menu.BeforeActivate = [&](TDBTreeViewMenu *) { ++before; };
    menu.AfterActivate = [&](TDBTreeViewMenu *) { ++after; };
    // The wrong field name is not noticed here; the failure comes when SetActive uses it.
    menu.SetDBLinkName(u"NOSUCHFIELD"_qs);
    wex::gui::ScriptedAnswers answers;
    // The answer is queued before SetActive, since the message is asked and answered inside that
    // call.
    answers.answer(1);
    menu.SetActive(true);
    // A failed activation leaves the menu inactive, so a caller can tell it by Active() after the
    // message.
    EXPECT_FALSE(menu.Active());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, LangText(21));
    EXPECT_TRUE(answers.last().text.contains(u"NOSUCHFIELD"_qs, Qt::CaseInsensitive)) << answers.last().text.toStdString();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
}

TEST(TreeMenuActivation, AFailureWhenAPointIsSelectedIsShown)
{
    MenuSetupFiles files;
    files.build(DBasePlain);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    ASSERT_TRUE(menu.UpdateMenu(true, QString()));
    menu.SetActive(true);
    ASSERT_TRUE(menu.Active());
    int changes = 0;
    menu.OnChange = [&](TDBTreeViewMenu *) { ++changes; };
    // Set while the menu is active and before the scripted answers exist, so the setter is not
    // expected to run the query; the failure belongs to the next selection.
    menu.SetSQLFilter(u"NOSUCHFIELD = 1"_qs);
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    // The selection itself succeeds although its data can't be read: the call returns true and
    // OnChange still runs once.
    ASSERT_TRUE(menu.SelectMenuByLink(u"0101"_qs));
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, LangText(21));
    EXPECT_TRUE(answers.last().text.contains(u"NOSUCHFIELD"_qs, Qt::CaseInsensitive)) << answers.last().text.toStdString();
    EXPECT_EQ(changes, 1);
}

TEST(TreeMenuActivation, ALinkFieldNameFromTheSetUpFileIsQuoted)
{
    MenuSetupFiles files;
    // Built by hand instead of with build(), because the link field needs a name with a blank in
    // it. Put into an SQL statement without quotes, "Menu link" would be read as two words.
    makeAccessMenu(files.dir, sampleMenu(), sampleLinks(), u"Menu link"_qs);
    files.open(files.dir.file(u"menu.mdb"_qs), u"DATA"_qs);
    // The set-up file names the field as it is, without quotes; quoting it is left to the menu.
    // Loading without empty points also needs this field, so the tree check covers the quoting
    // there too.
    writeText(files.idb, u"[MenuLink]\nFile=menu.mdb\nLink=Menu link\nDBTable=MENU\n"_qs);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    ASSERT_TRUE(menu.UpdateMenu(false, QString()));
    EXPECT_EQ(fixRoot(dumpTree(menu)), kTreeWithData);
    // No answer is queued, since no message is expected from activation or selection.
    wex::gui::ScriptedAnswers answers;
    menu.SetActive(true);
    ASSERT_TRUE(menu.Active());
    ASSERT_TRUE(menu.SelectMenuByLink(u"0101"_qs));
    EXPECT_EQ(shownLinks(menu, u"Menu link"_qs), (QStringList{u"0101"_qs, u"0101"_qs}));
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST(TreeMenuLinkCodes, TheCodeSetFindsPrefixesLiterally)
{
    TLinkCodeSet set;
    // Five codes go in and three count: the second 0101 is a duplicate and the empty text is left
    // out.
    for (const QString &c : {u"0101"_qs, u"A_1"_qs, u"0101"_qs, u"01~"_qs, u""_qs})
        set.Add(c);
    // Seal stands between the last Add and the first question; keep to this order when using the
    // set.
    set.Seal();
    EXPECT_EQ(set.Count(), 3);
    EXPECT_TRUE(set.HasPrefix(u"01"_qs));
    EXPECT_TRUE(set.HasPrefix(u"01~"_qs));
    EXPECT_TRUE(set.HasPrefix(u"A_"_qs));
    EXPECT_FALSE(set.HasPrefix(u"AX"_qs));
    EXPECT_FALSE(set.HasPrefix(u"02"_qs));
    // An empty prefix finds nothing, although each text begins with it. A point without a code is
    // thus not marked as having data through this set.
    EXPECT_FALSE(set.HasPrefix(QString()));
    // "!" is the escape sign and is escaped itself: "_", "%", "!" and "[" each get a "!" before
    // them, and the wildcard passed as second argument follows unescaped at the end.
    EXPECT_EQ(LikePrefixPattern(u"A_%!["_qs, u"%"_qs), u"A!_!%!!![%"_qs);
}

TEST(TreeMenuRange, TheExtraFilterNarrowsThePointInEitherMode)
{
    for (Engine e : {DBaseIndexed, Access}) {
        MenuSetupFiles files;
        files.build(e);
        TDBTreeViewMenu menu;
        ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
        ASSERT_TRUE(menu.UpdateMenu(true, QString()));
        // records R4 and R5 carry 0101
        if (e == Access)
            menu.SetSQLFilter(u"CODE = 'R4'"_qs);
        else
            menu.SetFilter(u"CODE = 'R4'"_qs);
        menu.SetActive(true);
        ASSERT_TRUE(menu.SelectMenuByLink(u"0101"_qs));
        EXPECT_EQ(shownLinks(menu), QStringList{u"0101"_qs}) << engineName(e).toStdString();
        // Clearing the filters alone is not relied on; SetRange applies the restriction again, and
        // the point then shows both records, R4 and R5.
        menu.SetFilter(QString());
        menu.SetSQLFilter(QString());
        menu.SetRange();
        EXPECT_EQ(shownLinks(menu).size(), 2) << engineName(e).toStdString();
    }
}
