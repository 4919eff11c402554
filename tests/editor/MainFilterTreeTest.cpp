// The filter state over a table shown through its tree menu: the tree and its commands go while
// filtering and come back, with the grid on the selected point's records, when it ends.
#include "MainTreeFixtures.h"

#include "core/db/filterdb.h"
#include "core/ui/CoolBar.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

using namespace maintest;

class MainFilterTreeTest : public MainTreeTest, public ::testing::WithParamInterface<MenuEngine>
{
};

INSTANTIATE_TEST_SUITE_P(Engines, MainFilterTreeTest, ::testing::Values(MenuEngine::DBase, MenuEngine::Access),
                         [](const auto &info) { return std::string(engineName(info.param)); });

TEST_P(MainFilterTreeTest, FilterHidesTheTreeAndLeavingShowsThePointAgain)
{
    openWithMenu(GetParam());
    ASSERT_TRUE(form->TreeMenu && form->TreeMenu->Active());
    select(u"0101"_qs);
    ASSERT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));

    form->acDatasetFilter->trigger();
    ASSERT_EQ(form->state, psFilter);
    EXPECT_TRUE(form->TreeMenuPanel->isHidden());
    EXPECT_TRUE(form->SplitPanel->isHidden());
    EXPECT_FALSE(form->Menu1->menuAction()->isEnabled());
    EXPECT_FALSE(form->DBGridMoveTOMenu->isVisible());
    // the filter runs over the whole table, not the point
    form->FilterField->setCurrentIndex(form->FilterField->findText(u"NAME"_qs));
    form->FilterFunction->setCurrentIndex(form->dbFilter->GetFunctionIndex(fidBeginWith));
    form->FilterEdit->setText(u"E"_qs);
    form->FilterRunToolBtn->trigger();
    EXPECT_EQ(shownCodes(), (QStringList{u"R5"_qs, u"R7"_qs}));

    form->acDatasetFilter->trigger();
    EXPECT_EQ(form->state, psNormal);
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_FALSE(form->SplitPanel->isHidden());
    EXPECT_TRUE(form->Menu1->menuAction()->isEnabled());
    EXPECT_TRUE(form->DBGridMoveTOMenu->isVisible());
    EXPECT_FALSE(form->CoolBar1->Band(1).Visible);
    ASSERT_TRUE(form->TreeMenu->Active());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    // the grid shows the records of the point the tree stands on
    select(u"0102"_qs);
    EXPECT_EQ(shownCodes(), QStringList{u"R3"_qs});
    // the tree still orders the records: the sort menu stays off as before the filter
    ASSERT_FALSE(form->SortList.isEmpty());
    EXPECT_FALSE(form->EditSort->isEnabled());
    form->MenuActive->trigger();
    ASSERT_FALSE(form->TreeMenu->Active());
    if (GetParam() == MenuEngine::DBase) // an Access table opened table-direct has no client-side cursor
        EXPECT_TRUE(form->EditSort->isEnabled());
}
