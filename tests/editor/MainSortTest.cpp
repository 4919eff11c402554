// The sort menu of the main window: stepping the entries, title clicks and the sort marks.
#include "MainFixtures.h"

#include "core/db/wexTable.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

using namespace maintest;

namespace
{

QString firstValue(TMainForm *f, const QString &field)
{
    db::TDataSet *ds = f->BoundDataSet();
    ds->First();
    return ds->FieldByName(field)->AsString();
}

QStringList checkedEntries(TMainForm *f)
{
    QStringList out;
    for (QAction *a : f->EditSortMenu->actions())
        if (a->isChecked())
            out << a->text();
    return out;
}

// The leftmost x the title hook drew at in a transparent image; -1 when it drew nothing.
int markLeft(TMainForm *f, int col, int width)
{
    QImage img(400, 30, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        f->DrawSortMark(&p, QRect(0, 0, width, 20), col, f->DBGrid->ColumnField(col));
    }
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qAlpha(img.pixel(x, y)) != 0)
                return x;
    return -1;
}

bool markDrawn(TMainForm *f, int col, int width)
{
    return markLeft(f, col, width) >= 0;
}

// The region painted on a widget while it is watched.
struct PaintWatch : QObject {
    QRegion painted;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

} // namespace

class MainSortTest : public MainWindowTest
{
protected:
    // PARTS.DBF with two indexes and a record that sorts first by code but is stored last.
    void openParts()
    {
        setProgramType();
        const QString parts = makeParts();
        {
            bde::TTable t;
            t.SetTableName(parts);
            t.Open();
            t.AddIndex(u"NAME"_qs, u"NAME"_qs, {});
            t.Append();
            t.FieldByName(u"CODE"_qs)->SetAsString(u"A0"_qs);
            t.FieldByName(u"NAME"_qs)->SetAsString(u"Zed"_qs);
            t.Post();
            t.Close();
        }
        startWith({parts});
        ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    }
};

TEST_F(MainSortTest, IndexEntriesStepBetweenIndexAndNaturalOrder)
{
    openParts();
    ASSERT_TRUE(form->SortList.contains(u"CODE"_qs, Qt::CaseInsensitive)) << form->SortList.join(u',').toStdString();
    ASSERT_EQ(form->EditSortMenu->actions().size(), form->SortList.size());
    for (int i = 0; i < form->SortList.size(); ++i) {
        QAction *a = form->EditSortMenu->actions()[i];
        EXPECT_EQ(a->objectName(), u"SortItem%1"_qs.arg(i));
        EXPECT_EQ(a->data().toInt(), i);
        EXPECT_EQ(a->text(), form->SortList[i]);
    }
    form->DBTable->SetIndexName(QString());
    for (QAction *a : form->EditSortMenu->actions())
        a->setChecked(false);
    EXPECT_EQ(firstValue(form.get(), u"CODE"_qs), u"C1"_qs);

    form->ClickSortItem(u"code"_qs);
    EXPECT_EQ(form->DBTable->IndexName().toUpper(), u"CODE"_qs);
    EXPECT_EQ(checkedEntries(form.get()).join(u',').toUpper(), u"CODE"_qs);
    EXPECT_EQ(firstValue(form.get(), u"CODE"_qs), u"A0"_qs);

    // another entry replaces the order and takes the check
    ASSERT_TRUE(form->SortList.contains(u"NAME"_qs, Qt::CaseInsensitive));
    form->ClickSortItem(u"NAME"_qs);
    EXPECT_EQ(form->DBTable->IndexName().toUpper(), u"NAME"_qs);
    EXPECT_EQ(checkedEntries(form.get()).join(u',').toUpper(), u"NAME"_qs);
    EXPECT_EQ(firstValue(form.get(), u"CODE"_qs), u"C1"_qs);
    form->ClickSortItem(u"CODE"_qs);
    // the checked entry again: natural order
    form->ClickSortItem(u"CODE"_qs);
    EXPECT_TRUE(form->DBTable->IndexName().isEmpty());
    EXPECT_TRUE(checkedEntries(form.get()).isEmpty());
    EXPECT_EQ(firstValue(form.get(), u"CODE"_qs), u"C1"_qs);

    // an unknown name and the parent item change nothing
    form->ClickSortItem(u"NOSUCH"_qs);
    form->EditSortClick(form->EditSort);
    EXPECT_TRUE(form->DBTable->IndexName().isEmpty());
}

TEST_F(MainSortTest, TitleClickSortsByTheColumnsIndexAndMarksIt)
{
    openParts();
    form->DBTable->SetIndexName(QString());
    for (QAction *a : form->EditSortMenu->actions())
        a->setChecked(false);
    form->EditSort->setEnabled(true);
    const int code = columnOf(form.get(), u"CODE"_qs);
    const int qty = columnOf(form.get(), u"QTY"_qs);
    ASSERT_GE(code, 0);
    ASSERT_GE(qty, 0);
    EXPECT_FALSE(markDrawn(form.get(), code, 150));

    form->DBGridTitleClick(code);
    EXPECT_EQ(form->DBTable->IndexName().toUpper(), u"CODE"_qs);
    EXPECT_EQ(firstValue(form.get(), u"CODE"_qs), u"A0"_qs);
    EXPECT_TRUE(markDrawn(form.get(), code, 150));
    EXPECT_FALSE(markDrawn(form.get(), code, 12)) << "no mark in a cell too narrow for caption and mark";
    // the mark stands right of the caption as the title draws it, never on it
    const QString caption = form->DBGrid->model()->headerData(code, Qt::Horizontal).toString();
    const int captionWidth = QFontMetrics(form->DBGrid->horizontalHeader()->font()).horizontalAdvance(caption);
    const Qt::Alignment aligned = form->DBGrid->horizontalHeader()->defaultAlignment();
    for (const int width : {150, 300}) {
        const int captionRight =
            aligned & Qt::AlignHCenter ? (width + captionWidth) / 2 : aligned & Qt::AlignRight ? width : captionWidth;
        EXPECT_GE(markLeft(form.get(), code, width), captionRight) << width;
    }
    EXPECT_FALSE(markDrawn(form.get(), qty, 150));

    // a column without an index does nothing
    form->DBGridTitleClick(qty);
    EXPECT_EQ(form->DBTable->IndexName().toUpper(), u"CODE"_qs);
}

TEST_F(MainSortTest, ClientSideFieldEntriesStepAscendingDescendingOff)
{
    openEmbedded(u"shop.mdb"_qs,
                 {u"CREATE TABLE ITEMS (ID COUNTER PRIMARY KEY, CODE TEXT(10), NAME TEXT(30))"_qs,
                  u"INSERT INTO ITEMS (CODE, NAME) VALUES ('B', 'Beta')"_qs,
                  u"INSERT INTO ITEMS (CODE, NAME) VALUES ('A', 'Alpha')"_qs,
                  u"INSERT INTO ITEMS (CODE, NAME) VALUES ('C', 'Gamma')"_qs},
                 u"ITEMS"_qs);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(form->SortList.contains(u"NAME"_qs, Qt::CaseInsensitive));
    const int name = columnOf(form.get(), u"NAME"_qs);
    ASSERT_GE(name, 0);

    form->DBGridTitleClick(name);
    EXPECT_EQ(form->DBTable->Sort(), u"NAME ASC"_qs);
    EXPECT_EQ(form->DBTable->CursorLocation(), clUseClient);
    EXPECT_EQ(firstValue(form.get(), u"NAME"_qs), u"Alpha"_qs);
    EXPECT_EQ(checkedEntries(form.get()), QStringList{u"NAME"_qs});
    EXPECT_TRUE(markDrawn(form.get(), name, 150));

    form->ClickSortItem(u"NAME"_qs);
    EXPECT_EQ(form->DBTable->Sort(), u"NAME DESC"_qs);
    EXPECT_EQ(firstValue(form.get(), u"NAME"_qs), u"Gamma"_qs);
    EXPECT_EQ(checkedEntries(form.get()), QStringList{u"NAME"_qs});
    EXPECT_TRUE(markDrawn(form.get(), name, 150));

    form->ClickSortItem(u"NAME"_qs);
    EXPECT_TRUE(form->DBTable->Sort().isEmpty());
    EXPECT_TRUE(checkedEntries(form.get()).isEmpty());
    EXPECT_FALSE(markDrawn(form.get(), name, 150));

    // another entry takes over
    form->ClickSortItem(u"NAME"_qs);
    form->ClickSortItem(u"CODE"_qs);
    EXPECT_EQ(form->DBTable->Sort(), u"CODE ASC"_qs);
    EXPECT_EQ(checkedEntries(form.get()), QStringList{u"CODE"_qs});
    EXPECT_EQ(firstValue(form.get(), u"CODE"_qs), u"A"_qs);

    // opening the Edit menu never changes the order
    emit form->Edit->aboutToShow();
    form->EditSortClick(form->EditSort);
    EXPECT_EQ(form->DBTable->Sort(), u"CODE ASC"_qs);
}

// A title click that moves the order to another column repaints every title, so the mark of the
// column sorted before goes: two marks never show at once.
TEST_F(MainSortTest, AnotherColumnsTitleClickTakesTheOldMarkAway)
{
    openEmbedded(u"shop.mdb"_qs,
                 {u"CREATE TABLE ITEMS (ID COUNTER PRIMARY KEY, CODE TEXT(10), NAME TEXT(30))"_qs,
                  u"INSERT INTO ITEMS (CODE, NAME) VALUES ('B', 'Alpha')"_qs,
                  u"INSERT INTO ITEMS (CODE, NAME) VALUES ('A', 'Beta')"_qs},
                 u"ITEMS"_qs);
    ASSERT_FALSE(HasFatalFailure());
    form->show();
    QApplication::processEvents();
    const int name = columnOf(form.get(), u"NAME"_qs);
    const int code = columnOf(form.get(), u"CODE"_qs);
    ASSERT_GE(name, 0);
    ASSERT_GE(code, 0);
    clickTitle(form.get(), name);
    QApplication::processEvents();
    ASSERT_EQ(form->DBTable->Sort(), u"NAME ASC"_qs);
    QHeaderView *h = form->DBGrid->horizontalHeader();
    PaintWatch watch;
    h->viewport()->installEventFilter(&watch);
    clickTitle(form.get(), code);
    QApplication::processEvents();
    h->viewport()->removeEventFilter(&watch);
    EXPECT_EQ(form->DBTable->Sort(), u"CODE ASC"_qs);
    EXPECT_EQ(firstValue(form.get(), u"CODE"_qs), u"A"_qs);
    const QRect nameTitle(h->sectionViewportPosition(name), 0, h->sectionSize(name), h->height());
    EXPECT_TRUE(watch.painted.contains(nameTitle)) << "the title that loses its mark is drawn again";
    EXPECT_FALSE(markDrawn(form.get(), name, 150));
    EXPECT_TRUE(markDrawn(form.get(), code, 150));
}
