// The filter state over a table shown through its tree menu: the tree and its commands go while
// filtering and come back, with the grid on the selected point's records, when it ends.
#include "MainTreeFixtures.h"

#include "core/db/filterdb.h"
#include "core/ui/CoolBar.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QTest>
#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

using namespace maintest;

namespace
{

// The fields whose column title carries a sort mark, as the grid's title drawing puts it there.
QStringList markedColumns(TMainForm *f)
{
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
        bool drawn = false;
        for (int x = 0; x < img.width() && !drawn; ++x)
            for (int y = 0; y < img.height() && !drawn; ++y)
                drawn = qAlpha(img.pixel(x, y)) != 0;
        if (drawn)
            out << field->FieldName();
    }
    return out;
}

// Clicks the title of a field's column as a user does.
void clickTitle(TMainForm *f, const QString &field)
{
    for (int c = 0; c < f->DBGrid->DataColumnCount(); ++c)
        if (db::TField *fd = f->DBGrid->ColumnField(c); fd && fd->FieldName() == field) {
            QHeaderView *h = f->DBGrid->horizontalHeader();
            const QPoint at(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2);
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
            QApplication::processEvents();
            return;
        }
    ADD_FAILURE() << "no column " << field.toStdString();
}

QStringList shownInOrder(TMainForm *f, const QString &field)
{
    QStringList out;
    db::TDataSet *ds = f->BoundDataSet();
    for (ds->First(); !ds->Eof(); ds->Next())
        out << ds->FieldByName(field)->AsString();
    ds->First();
    return out;
}

} // namespace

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

// On an embedded (ADO) database a title click sorts the tree's records and a filter result, and
// the titles never carry two sort marks at once: the mark is that of the records shown.
TEST_F(MainTreeTest, TitleClicksOnTreeAndFilterRecordsShowOneSortMark)
{
    openWithMenu(MenuEngine::Access);
    ASSERT_TRUE(form->TreeMenu && form->TreeMenu->Active());
    form->MenuActive->trigger(); // the whole table first
    ASSERT_FALSE(form->TreeMenu->Active());
    ASSERT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    clickTitle(form.get(), u"NAME"_qs);
    EXPECT_EQ(markedColumns(form.get()), QStringList{u"NAME"_qs});

    // a tree point's records: sorted by the next click, one mark
    form->MenuActive->trigger();
    ASSERT_TRUE(form->TreeMenu->Active());
    select(u"0101"_qs);
    ASSERT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));
    EXPECT_LE(markedColumns(form.get()).size(), 1) << markedColumns(form.get()).join(u","_qs).toStdString();
    clickTitle(form.get(), u"CODE"_qs);
    EXPECT_EQ(markedColumns(form.get()), QStringList{u"CODE"_qs});
    QStringList codes = shownInOrder(form.get(), u"CODE"_qs);
    QStringList sorted = codes;
    sorted.sort();
    EXPECT_EQ(codes, sorted);

    // a filter result: the same
    form->acDatasetFilter->trigger();
    ASSERT_EQ(form->state, psFilter);
    form->FilterField->setCurrentIndex(form->FilterField->findText(u"NAME"_qs));
    form->FilterFunction->setCurrentIndex(form->dbFilter->GetFunctionIndex(fidBeginWith));
    form->FilterEdit->setText(u"E"_qs);
    form->FilterRunToolBtn->trigger();
    ASSERT_EQ(shownCodes(), (QStringList{u"R5"_qs, u"R7"_qs}));
    EXPECT_LE(markedColumns(form.get()).size(), 1) << markedColumns(form.get()).join(u","_qs).toStdString();
    clickTitle(form.get(), u"CODE"_qs);
    EXPECT_EQ(markedColumns(form.get()), QStringList{u"CODE"_qs});
    clickTitle(form.get(), u"CODE"_qs); // again: descending
    EXPECT_EQ(markedColumns(form.get()), QStringList{u"CODE"_qs});
    EXPECT_EQ(shownInOrder(form.get(), u"CODE"_qs), (QStringList{u"R7"_qs, u"R5"_qs}));
    clickTitle(form.get(), u"NAME"_qs);
    EXPECT_EQ(markedColumns(form.get()), QStringList{u"NAME"_qs});

    // back to the tree: its records' own mark, never two
    form->acDatasetFilter->trigger();
    ASSERT_EQ(form->state, psNormal);
    EXPECT_LE(markedColumns(form.get()).size(), 1) << markedColumns(form.get()).join(u","_qs).toStdString();
    EXPECT_FALSE(form->DBGrid->horizontalHeader()->isSortIndicatorShown());
}
