// The record view over real tables: its rows, editing and posting, the value list, widths
// taken from the grid, and the keys of its edits.
#include "views/DBRecordEdit.h"
#include "ViewFixtures.h"
#include "views/wexDBGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace viewtest;
using namespace db;

namespace
{

struct RecordFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<bde::TTable> table;
    TDataSource source;
    TDBRecordEdit view;

    void open(const QList<Row> &rows = sampleRows(3))
    {
        table = openDbf(makeDbf(dir, rows));
        source.SetDataSet(table.get());
        view.resize(700, 400);
        view.show();
        view.SetDataSource(&source);
        QCoreApplication::processEvents();
    }
    TwexDBEdit *edit(const char *field)
    {
        return view.GetEditForField(table->FieldByName(QLatin1String(field)));
    }
    void TearDown() override { view.SetDataSource(nullptr); }
};

} // namespace

TEST_F(RecordFixture, BuildsOneRowPerVisibleField)
{
    open();
    // CODE, NAME, LINK edits; ACTIVE a check box; QTY an edit: rows numbered over the fields.
    EXPECT_EQ(view.Edits().size(), 4);
    EXPECT_EQ(view.CheckBoxes().size(), 1);
    EXPECT_NE(view.Content()->findChild<QCheckBox *>(u"FieldCheckBox2"_qs), nullptr);
    auto *label = view.Content()->findChild<QLabel *>(u"LabFieldEdit1"_qs);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), u"NAME"_qs);
    EXPECT_EQ(view.DBLeftOffset(), 100);
    EXPECT_EQ(label->width(), 100);
    EXPECT_EQ(edit("NAME")->x(), 108);
    EXPECT_EQ(edit("CODE"), view.SelectedEdit());
    EXPECT_NE(edit("NAME")->Button(), nullptr);
    EXPECT_EQ(edit("NAME")->text(), u"Name 1"_qs);
    EXPECT_EQ(view.Content()->findChild<QToolButton *>(u"FieldButton2"_qs), nullptr);
    renderPng(view, u"recordedit"_qs);

    // A hidden field has no row; no data source removes every row.
    table->FieldByName(u"CODE"_qs)->SetVisible(false);
    view.SetDataSource(&source);
    EXPECT_EQ(view.Edits().size(), 3);
    EXPECT_EQ(edit("CODE"), nullptr);
    view.SetDataSource(nullptr);
    EXPECT_TRUE(view.Edits().isEmpty());
    EXPECT_TRUE(view.Content()->findChildren<QLabel *>().isEmpty());
}

TEST_F(RecordFixture, ReadOnlyTableGivesGreyEditsWithoutButtons)
{
    table = openDbf(makeDbf(dir, sampleRows(2)));
    table->Close();
    table->SetReadOnly(true);
    table->Open();
    source.SetDataSet(table.get());
    view.SetDataSource(&source);
    for (TwexDBEdit *e : view.Edits()) {
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_EQ(e->Button(), nullptr);
        EXPECT_EQ(e->focusPolicy(), Qt::ClickFocus);
    }
    EXPECT_FALSE(view.CheckBoxes().first()->isEnabled());
    QTest::keyClicks(view.Edits().first(), u"x"_qs);
    EXPECT_EQ(table->State(), dsBrowse);
}

TEST_F(RecordFixture, TypingEditsAndLeavingPostsOrCancels)
{
    open();
    TwexDBEdit *name = edit("NAME");
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, u"Renamed"_qs);
    EXPECT_EQ(table->State(), dsEdit);
    QTest::keyClick(name, Qt::Key_Return); // to the next edit: the text goes into the field
    EXPECT_NE(QApplication::focusWidget(), name);
    EXPECT_EQ(table->FieldByName(u"NAME"_qs)->AsString(), u"Renamed"_qs);
    table->Next(); // moving posts
    table->First();
    EXPECT_EQ(edit("NAME")->text(), u"Renamed"_qs);

    edit("CODE")->setFocus();
    QTest::keyClicks(edit("CODE"), u"Q"_qs);
    EXPECT_EQ(table->State(), dsEdit);
    table->Cancel();
    EXPECT_EQ(edit("CODE")->text(), u"C001"_qs);

    // The check box toggles the field through AutoEdit.
    QCheckBox *active = view.CheckBoxes().first();
    QTest::mouseClick(active, Qt::LeftButton);
    EXPECT_EQ(table->State(), dsEdit);
    EXPECT_TRUE(table->FieldByName(u"ACTIVE"_qs)->AsBoolean());
    table->Post();
    table->Close();
    table->Open();
    EXPECT_EQ(table->FieldByName(u"NAME"_qs)->AsString(), u"Renamed"_qs);
    EXPECT_TRUE(table->FieldByName(u"ACTIVE"_qs)->AsBoolean());
}

TEST_F(RecordFixture, ValueListIsFilledByTheOwnerAndTakesAnEntry)
{
    open();
    int asked = 0;
    view.OnShowValueListBox = [&](TwexDBEdit *, QListWidget *list) {
        ++asked;
        for (int i = 0; i < 25; ++i)
            list->addItem(u"Value %1"_qs.arg(i, 2, 10, QLatin1Char('0')));
    };
    TwexDBEdit *name = edit("NAME");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Space, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.ValueListShowing());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(name->text(), u"Name 1"_qs); // no blank typed
    const int item = view.ValueList()->sizeHintForRow(0);
    EXPECT_EQ(view.ValueList()->height(), item * 10 + 4);
    view.ValueList()->setCurrentRow(3);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(view.ValueListShowing());
    EXPECT_EQ(table->FieldByName(u"NAME"_qs)->AsString(), u"Value 03"_qs);
    table->Cancel();

    view.OnShowValueListBox = nullptr;
    name->setFocus();
    view.ShowValueListBox();
    EXPECT_EQ(view.ValueList()->height(), QFontMetrics(view.ValueList()->font()).height() + 2 + 4);
    QTest::keyClick(view.ValueList(), Qt::Key_Escape);
    EXPECT_FALSE(view.ValueListShowing());
}

// The list goes when the focus leaves the record view (the user clicks into another control),
// and stays while the user works in it.
TEST_F(RecordFixture, ValueListClosesWhenTheRecordViewLosesTheFocus)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(&view);
    layout->addWidget(other);
    struct GiveBack { // the fixture owns the view, not the window
        TDBRecordEdit &v;
        ~GiveBack() { v.setParent(nullptr); }
    } giveBack{view};
    window.resize(900, 400);
    window.show();
    open();
    QApplication::setActiveWindow(&window);
    view.OnShowValueListBox = [](TwexDBEdit *, QListWidget *list) { list->addItems({u"A"_qs, u"B"_qs}); };
    TwexDBEdit *name = edit("NAME");
    name->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.ValueListShowing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), view.ValueList());
    EXPECT_TRUE(view.ValueListShowing()) << "the focus went into the list itself";
    QTest::mouseClick(other, Qt::LeftButton);
    other->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), other);
    EXPECT_FALSE(view.ValueListShowing());

    // the same when the list is open and the focus is still in the edit
    name->setFocus();
    view.ShowValueListBox();
    ASSERT_TRUE(view.ValueListShowing());
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(view.ValueListShowing());
    view.OnShowValueListBox = nullptr;
}

// A memo shows its text in an edit as wide as the row allows, and typing at its end keeps the
// lines it has.
TEST(RecordEditMemo, MemoGetsTheWholeRowAndKeepsItsLines)
{
    testsupport::TempDir dir;
    useOwnAliasFile();
    {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"NOTES.DBF"_qs);
        t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
        t.FieldDefs().Add(u"NOTES"_qs, db::ftMemo);
        t.CreateTable();
        t.Open();
        t.Append();
        t.FieldByName(u"CODE"_qs)->SetAsString(u"K1"_qs);
        t.FieldByName(u"NOTES"_qs)->SetAsString(u"first line\nsecond line"_qs);
        t.Post();
    }
    auto table = openDbf(dir.file(u"NOTES.DBF"_qs));
    TDataSource source;
    source.SetDataSet(table.get());
    TDBRecordEdit view;
    view.resize(700, 300);
    view.show();
    view.SetDataSource(&source);
    QCoreApplication::processEvents();
    TwexDBEdit *code = view.GetEditForField(table->FieldByName(u"CODE"_qs));
    TwexDBEdit *notes = view.GetEditForField(table->FieldByName(u"NOTES"_qs));
    ASSERT_TRUE(code && notes);
    const int sb = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(notes->x() + notes->width(), view.viewport()->width() - 2 * sb - 8);
    EXPECT_GT(notes->width(), 3 * code->width());
    EXPECT_TRUE(notes->text().startsWith(u"first line"_qs)) << notes->text().toStdString();
    notes->setFocus();
    notes->end(false);
    QTest::keyClicks(notes, u" added"_qs);
    ASSERT_EQ(table->State(), dsEdit);
    table->Post();
    EXPECT_EQ(table->FieldByName(u"NOTES"_qs)->AsString(), u"first line\nsecond line added"_qs);
    view.SetDataSource(nullptr);
}

TEST_F(RecordFixture, EditWidthsFollowTheGridColumnOfTheirOwnField)
{
    open();
    table->FieldByName(u"CODE"_qs)->SetVisible(false);
    view.SetDataSource(&source);
    TwexDBGrid grid;
    grid.resize(900, 200);
    grid.SetDataSource(&source);
    const int nameCol = grid.GridModel()->ColumnOfField(table->FieldByName(u"NAME"_qs));
    const int qtyCol = grid.GridModel()->ColumnOfField(table->FieldByName(u"QTY"_qs));
    grid.SetColumnWidth(nameCol, 150);
    grid.SetColumnWidth(qtyCol, 60);
    EXPECT_FALSE(view.SetFieldWidths(&grid));
    EXPECT_EQ(edit("NAME")->width(), 150);
    EXPECT_EQ(edit("QTY")->width(), 60);
    // Never past the right edge of the view.
    grid.SetColumnWidth(nameCol, 5000);
    view.SetFieldWidths(&grid);
    const int sb = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(edit("NAME")->x() + edit("NAME")->width(), view.viewport()->width() - 2 * sb - 8);
    grid.SetDataSource(nullptr);
}

TEST_F(RecordFixture, ArrowKeysWalkTheEditsAndCtrlKeysMoveTheRecord)
{
    open();
    QList<TwexDBEdit *> edits = view.Edits();
    edits.first()->setFocus();
    QTest::keyClick(edits.first(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), edits[1]);
    QTest::keyClick(edits[1], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), edits[0]);
    edits.last()->setFocus();
    QTest::keyClick(edits.last(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), edits.last());
    QTest::keyClick(edits.last(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(table->FieldByName(u"CODE"_qs)->AsString(), u"C002"_qs);
    EXPECT_EQ(edit("CODE")->text(), u"C002"_qs);
    QTest::keyClick(edits.last(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(edit("CODE")->text(), u"C003"_qs);
}

TEST(RecordEditAdo, EditsAndPostsInTheEmbeddedEngine)
{
    testsupport::TempDir dir;
    AccessParts parts(dir, sampleRows(2));
    TwexTable &t = parts.table;
    TDataSource &source = parts.source;
    TDBRecordEdit view;
    view.resize(600, 400);
    view.show();
    view.SetDataSource(&source);
    TwexDBEdit *id = view.GetEditForField(t.Dataset()->FieldByName(u"ID"_qs));
    ASSERT_NE(id, nullptr);
    // the COUNTER key comes back as an AutoInc field, which the view never lets the user edit
    ASSERT_EQ(t.Dataset()->FieldByName(u"ID"_qs)->DataType(), ftAutoInc);
    EXPECT_TRUE(id->isReadOnly());
    EXPECT_EQ(id->Button(), nullptr);
    TwexDBEdit *name = view.GetEditForField(t.Dataset()->FieldByName(u"NAME"_qs));
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, u"Embedded"_qs);
    QTest::keyClick(name, Qt::Key_Return);
    t.Post();
    t.Close();
    t.Open();
    EXPECT_EQ(t.Dataset()->FieldByName(u"NAME"_qs)->AsString(), u"Embedded"_qs);
    view.SetDataSource(nullptr);
}
