// A new record posted while the tree menu is shown belongs to the selected menu point.
#include "MainTreeFixtures.h"

#include <QAction>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace maintest;

class MainEditTreeTest : public MainTreeParamTest
{
protected:
    // Inserts a record with a code (and a typed link) while the point of `link` is selected.
    void insertUnder(const QString &point, const QString &code, const QString &typedLink = QString())
    {
        if (point.isNull())
            form->TreeMenu->setCurrentItem(nodeByText(u"No code"_qs));
        else
            select(point);
        form->acDataSetInsert->trigger();
        db::TDataSet *ds = form->BoundDataSet();
        ASSERT_EQ(ds->State(), db::dsInsert);
        ds->FieldByName(u"CODE"_qs)->SetAsString(code);
        if (!typedLink.isEmpty())
            ds->FieldByName(u"MENULINK"_qs)->SetAsString(typedLink);
        form->DBNavigator4->ButtonOf(TDBNavigator::nbPost)->click();
        EXPECT_EQ(ds->State(), db::dsBrowse);
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, MainEditTreeTest, ::testing::Values(MenuEngine::DBase, MenuEngine::Access),
                         menuEngineName);

// On screen and in a window never shown: the tree's panel counts, not the screen.
TEST_P(MainEditTreeTest, ANewRecordTakesTheSelectedPointsLinkCode)
{
    for (const bool onScreen : {true, false}) {
        SCOPED_TRACE(onScreen ? "on screen" : "never shown");
        const QString tag = onScreen ? u"S"_qs : u"H"_qs;
        if (!onScreen) {
            form.reset();
            openTable(menuArg);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_FALSE(form->isVisible());
        } else {
            openWithMenu(GetParam());
        }
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(form->TreeMenu && form->TreeMenu->Active());
        insertUnder(u"0102"_qs, tag + u"1"_qs);
        insertUnder(u"0102"_qs, tag + u"2"_qs, u"02"_qs); // a typed code is kept
        insertUnder(QString(), tag + u"3"_qs);            // a point without a code: none
        const QMap<QString, QString> links = storedLinks(GetParam());
        EXPECT_EQ(links.value(tag + u"1"_qs), u"0102"_qs);
        EXPECT_EQ(links.value(tag + u"2"_qs), u"02"_qs);
        EXPECT_EQ(links.value(tag + u"3"_qs), u"<null>"_qs);
    }
}

TEST_P(MainEditTreeTest, ANewRecordKeepsAnEmptyLinkWhileTheTreeIsHidden)
{
    openWithMenu(GetParam(), false);
    ASSERT_FALSE(HasFatalFailure());
    select(u"0102"_qs);
    form->MenuShow->trigger(); // hides the tree and lets go of its range
    ASSERT_TRUE(form->TreeMenuPanel->isHidden());
    form->acDataSetInsert->trigger();
    db::TDataSet *ds = form->BoundDataSet();
    ASSERT_EQ(ds->State(), db::dsInsert);
    ds->FieldByName(u"CODE"_qs)->SetAsString(u"N4"_qs);
    form->DBNavigator4->ButtonOf(TDBNavigator::nbPost)->click();
    EXPECT_EQ(ds->State(), db::dsBrowse);
    EXPECT_EQ(storedLinks(GetParam()).value(u"N4"_qs), u"<null>"_qs);
}
