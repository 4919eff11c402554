// The filter state over a table shown through its tree menu: the tree and its commands go while
// filtering and come back, with the grid on the selected point's records, when it ends.
#include "MainTreeFixtures.h"

#include "core/db/filterdb.h"
#include "core/ui/CoolBar.h"
#include "core/ui/WeXToolBar.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace maintest;

namespace
{

// The part of an image that is drawn on.
QImage drawnPart(const QImage &img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                box |= QRect(x, y, 1, 1);
    return box.isNull() ? QImage() : img.copy(box);
}

// The marks the column titles carry, as the grid's title drawing puts them there: the field's
// name followed by "+" (ascending) or "-" (descending).
QStringList sortMarks(TMainForm *f)
{
    const QImage asc = drawnPart(f->SortAsc.toImage().convertToFormat(QImage::Format_ARGB32));
    const QImage desc = drawnPart(f->SortDesc.toImage().convertToFormat(QImage::Format_ARGB32));
    QStringList out;
    for (int c = 0; c < f->DBGrid->DataColumnCount(); ++c) {
        db::TField *field = f->DBGrid->ColumnField(c);
        if (!field)
            continue;
        QImage img(300, 30, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            f->DrawSortMark(&p, QRect(0, 0, 250, 20), c, field);
        }
        const QImage mark = drawnPart(img);
        if (mark.isNull())
            continue;
        out << field->FieldName() + (mark == asc ? u"+"_qs : mark == desc ? u"-"_qs : u"?"_qs);
    }
    return out;
}

} // namespace

class MainFilterTreeTest : public MainTreeParamTest
{
};

INSTANTIATE_TEST_SUITE_P(Engines, MainFilterTreeTest,
                         ::testing::Values(MenuEngine::DBase, MenuEngine::Access), menuEngineName);

TEST_P(MainFilterTreeTest, FilterHidesTheTreeAndLeavingShowsThePointAgain)
{
    openWithMenu(GetParam());
    ASSERT_TRUE(form->TreeMenu && form->TreeMenu->Active());
    select(u"0101"_qs);
    ASSERT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));

    ASSERT_NO_FATAL_FAILURE(enterFilter(form.get()));
    EXPECT_TRUE(form->TreeMenuPanel->isHidden());
    EXPECT_TRUE(form->SplitPanel->isHidden());
    EXPECT_FALSE(form->Menu1->menuAction()->isEnabled());
    EXPECT_FALSE(form->DBGridMoveTOMenu->isVisible());
    // the filter runs over the whole table, not the point
    chooseFilter(form.get(), u"NAME"_qs, fidBeginWith, u"E"_qs);
    form->FilterRunToolBtn->trigger();
    EXPECT_EQ(shownCodes(), (QStringList{u"R5"_qs, u"R7"_qs}));

    ASSERT_NO_FATAL_FAILURE(leaveFilter(form.get()));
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

// On an embedded (ADO) database a title click sorts the tree's records and a filter result from
// the first click on, whatever order the table had, and the titles carry one mark: that of the
// records shown, in their direction.
TEST_F(MainTreeTest, TitleClicksOnTreeAndFilterRecordsSortThemWithOneMark)
{
    openWithMenu(MenuEngine::Access);
    ASSERT_TRUE(form->TreeMenu && form->TreeMenu->Active());
    form->MenuActive->trigger(); // the whole table first
    ASSERT_FALSE(form->TreeMenu->Active());
    ASSERT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    clickTitle(form.get(), u"CODE"_qs);
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"CODE+"_qs});
    clickTitle(form.get(), u"CODE"_qs);
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"CODE-"_qs});
    EXPECT_EQ(shownInOrder(form.get(), u"CODE"_qs).first(), u"R8"_qs);

    // a tree point's records, clicked in the tree
    form->MenuActive->trigger();
    ASSERT_TRUE(form->TreeMenu->Active());
    QTreeWidgetItem *point = nodeByLink(u"01"_qs);
    ASSERT_TRUE(point);
    QTest::mouseClick(form->TreeMenu->viewport(), Qt::LeftButton, {}, pointOf(point));
    QApplication::processEvents();
    ASSERT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    ASSERT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs, u"R3"_qs}));
    EXPECT_TRUE(sortMarks(form.get()).isEmpty()) << sortMarks(form.get()).join(u","_qs).toStdString();
    clickTitle(form.get(), u"NAME"_qs);
    EXPECT_EQ(shownInOrder(form.get(), u"NAME"_qs), (QStringList{u"Alpha"_qs, u"Gamma"_qs, u"O'Brien"_qs}));
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"NAME+"_qs});
    clickTitle(form.get(), u"CODE"_qs);
    EXPECT_EQ(shownInOrder(form.get(), u"CODE"_qs), (QStringList{u"R1"_qs, u"R2"_qs, u"R3"_qs}));
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"CODE+"_qs});
    clickTitle(form.get(), u"CODE"_qs);
    EXPECT_EQ(shownInOrder(form.get(), u"CODE"_qs), (QStringList{u"R3"_qs, u"R2"_qs, u"R1"_qs}));
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"CODE-"_qs});
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet()) << "still the point's records";

    // a filter result, run by its button
    ASSERT_NO_FATAL_FAILURE(enterFilter(form.get()));
    chooseFilter(form.get(), u"NAME"_qs, fidBeginWith, u"E"_qs);
    QApplication::processEvents();
    QWidget *run = form->FilterToolBar->widgetForAction(form->FilterRunToolBtn);
    ASSERT_TRUE(run);
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_EQ(form->BoundDataSet(), form->dbFilter->Dataset());
    ASSERT_EQ(shownCodes(), (QStringList{u"R5"_qs, u"R7"_qs}));
    EXPECT_TRUE(sortMarks(form.get()).isEmpty()) << sortMarks(form.get()).join(u","_qs).toStdString();
    clickTitle(form.get(), u"CODE"_qs);
    EXPECT_EQ(shownInOrder(form.get(), u"CODE"_qs), (QStringList{u"R5"_qs, u"R7"_qs}));
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"CODE+"_qs});
    clickTitle(form.get(), u"CODE"_qs);
    EXPECT_EQ(shownInOrder(form.get(), u"CODE"_qs), (QStringList{u"R7"_qs, u"R5"_qs}));
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"CODE-"_qs});
    clickTitle(form.get(), u"NAME"_qs);
    EXPECT_EQ(shownInOrder(form.get(), u"NAME"_qs), (QStringList{u"Epsilon"_qs, u"Eta"_qs}));
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"NAME+"_qs});
    EXPECT_EQ(form->BoundDataSet(), form->dbFilter->Dataset()) << "still the filter's records";

    // back to the tree: its records in their own order, with its mark alone
    ASSERT_NO_FATAL_FAILURE(leaveFilter(form.get()));
    ASSERT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    EXPECT_EQ(shownInOrder(form.get(), u"CODE"_qs), (QStringList{u"R3"_qs, u"R2"_qs, u"R1"_qs}));
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"CODE-"_qs});
    EXPECT_FALSE(form->DBGrid->horizontalHeader()->isSortIndicatorShown());

    // and the table, once the menu is off, in the order chosen for it
    form->MenuActive->trigger();
    ASSERT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    EXPECT_EQ(shownInOrder(form.get(), u"CODE"_qs).first(), u"R1"_qs);
    EXPECT_EQ(sortMarks(form.get()), QStringList{u"CODE+"_qs});
}
