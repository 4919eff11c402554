// The data grid over real tables: the window of rows on screen, moving, editing and posting,
// check-box cells, link cells, row selection, hints and DisableControls.
#include "ViewFixtures.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "views/LinkCells.h"
#include "views/wexDBGrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace viewtest;
using namespace db;

namespace
{

// A grid shown over the source; a failure it would show in a box fails the test.
void showGrid(TwexDBGrid &grid, TDataSource *source, int width)
{
    grid.resize(width, 300);
    grid.SetDataSource(source);
    grid.GridModel()->OnError = [](const QString &m) { ADD_FAILURE() << m.toStdString(); };
    grid.show();
}

struct GridFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<bde::TTable> table;
    TDataSource source;
    TwexDBGrid grid;
    int width = 600;

    void open(const QList<Row> &rows)
    {
        table = openDbf(makeDbf(dir, rows));
        source.SetDataSet(table.get());
        showGrid(grid, &source, width);
        QCoreApplication::processEvents();
    }
    QRect cellRect(int row, int dataCol) { return grid.visualRect(grid.GridModel()->index(row, dataCol)); }
    QString cell(int row, int dataCol) { return grid.GridModel()->index(row, dataCol).data().toString(); }
    int col(const char *name)
    {
        return grid.GridModel()->ColumnOfField(table->FieldByName(QLatin1String(name)));
    }
    void TearDown() override { grid.SetDataSource(nullptr); }
};

} // namespace

TEST_F(GridFixture, ShowsOnlyTheRowsOnScreenAndFollowsTheCurrentRecord)
{
    open(sampleRows(200));
    const int onScreen = grid.GridModel()->RowsOnScreen();
    ASSERT_GT(onScreen, 3);
    EXPECT_LT(onScreen, 30);
    EXPECT_EQ(grid.GridModel()->rowCount(), onScreen);
    EXPECT_EQ(cell(0, col("CODE")), u"C001"_qs);
    EXPECT_EQ(grid.Row(), 1);

    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(table->FieldByName(u"CODE"_qs)->AsString(), u"C003"_qs);
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(grid.currentIndex().row(), 2);

    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(table->FieldByName(u"CODE"_qs)->AsString(), u"C200"_qs);
    EXPECT_EQ(grid.GridModel()->rowCount(), onScreen);
    EXPECT_EQ(cell(onScreen - 1, col("CODE")), u"C200"_qs);
    EXPECT_EQ(grid.currentIndex().row(), onScreen - 1);
    // A dBase table in natural order numbers its records: the bar shows the exact place.
    EXPECT_EQ(grid.RecordScrollBar()->maximum(), 199);
    EXPECT_EQ(grid.RecordScrollBar()->value(), 199);

    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(table->FieldByName(u"CODE"_qs)->AsString(), u"C001"_qs);
    EXPECT_EQ(grid.RecordScrollBar()->value(), 0);

    // A click on another row makes its record current.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellRect(4, col("NAME")).center());
    EXPECT_EQ(table->FieldByName(u"CODE"_qs)->AsString(), u"C005"_qs);
    renderPng(grid, u"grid"_qs);
}

TEST_F(GridFixture, TypingEditsAndLeavingTheRowPosts)
{
    open(sampleRows(5));
    grid.setFocus();
    grid.SetCol(col("NAME") + 1);
    QTest::keyClick(&grid, Qt::Key_F2);
    auto *editor = grid.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(table->State(), dsEdit);
    editor->selectAll();
    QTest::keyClicks(editor, u"Changed"_qs);
    QTest::keyClick(editor, Qt::Key_Down);
    // Down in the editor commits it and moves on; the record has been posted.
    if (table->State() != dsBrowse)
        QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(table->State(), dsBrowse);
    table->First();
    EXPECT_EQ(table->FieldByName(u"NAME"_qs)->AsString(), u"Changed"_qs);
    table->Close();
    table->Open();
    EXPECT_EQ(table->FieldByName(u"NAME"_qs)->AsString(), u"Changed"_qs);
}

TEST_F(GridFixture, EscapeCancelsAndAutoEditOffRefusesTyping)
{
    open(sampleRows(5));
    grid.setFocus();
    grid.SetCol(col("NAME") + 1);
    QTest::keyClicks(&grid, u"X"_qs);
    ASSERT_EQ(table->State(), dsEdit);
    auto *editor = grid.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), u"X"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits a Return queued
    EXPECT_EQ(table->FieldByName(u"NAME"_qs)->AsString(), u"X"_qs);
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->FieldByName(u"NAME"_qs)->AsString(), u"Name 1"_qs);

    source.SetAutoEdit(false);
    QTest::keyClicks(&grid, u"Y"_qs);
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(cell(0, col("NAME")), u"Name 1"_qs);
}

TEST_F(GridFixture, CheckBoxCellsToggleOnlyWhereTheRecordMayChange)
{
    open(sampleRows(3));
    grid.setFocus();
    const int active = col("ACTIVE");
    grid.SetCol(active + 1);
    // Click: edit state and the value toggled in the same click.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellRect(0, active).center());
    EXPECT_EQ(table->State(), dsEdit);
    EXPECT_TRUE(table->FieldByName(u"ACTIVE"_qs)->AsBoolean());
    // Space toggles back; no in-place editor for a check-box cell.
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_FALSE(table->FieldByName(u"ACTIVE"_qs)->AsBoolean());
    EXPECT_EQ(grid.findChild<QLineEdit *>(), nullptr);
    table->Cancel();

    struct Case {
        const char *what;
        std::function<void()> set, undo;
    } cases[] = {
        {"read-only grid", [&] { grid.SetReadOnly(true); }, [&] { grid.SetReadOnly(false); }},
        {"read-only field", [&] { table->FieldByName(u"ACTIVE"_qs)->SetReadOnly(true); },
         [&] { table->FieldByName(u"ACTIVE"_qs)->SetReadOnly(false); }},
        {"AutoEdit off", [&] { source.SetAutoEdit(false); }, [&] { source.SetAutoEdit(true); }},
    };
    for (const Case &c : cases) {
        c.set();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellRect(0, active).center());
        QTest::keyClick(&grid, Qt::Key_Space);
        EXPECT_EQ(table->State(), dsBrowse) << c.what;
        EXPECT_FALSE(table->FieldByName(u"ACTIVE"_qs)->AsBoolean()) << c.what;
        c.undo();
    }
    // With ShowBooleanCheckBox off the field is an ordinary cell: Space does not toggle it.
    grid.SetShowBooleanCheckBox(false);
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_FALSE(table->FieldByName(u"ACTIVE"_qs)->AsBoolean());
}

TEST_F(GridFixture, LinkCellsOpenOnDoubleClickOtherCellsFireTheEvent)
{
    QList<Row> rows = sampleRows(2);
    rows[0].link = u"http://example.com/a"_qs;
    width = 1200;
    open(rows);
    QStringList opened;
    SetLinkOpener([&](const TLinkOpenRequest &r) {
        opened << r.Target;
        return 42;
    });
    int dbl = 0;
    grid.OnDblClick = [&](TwexDBGrid *) { ++dbl; };
    const int link = col("LINK");
    grid.viewport()->update();
    QCoreApplication::processEvents();
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellRect(0, link).center());
    EXPECT_EQ(grid.MouseDownCell().X, link + 1) << cellRect(0, link).center().x();
    EXPECT_EQ(opened, QStringList{u"http://example.com/a"_qs});
    EXPECT_EQ(dbl, 0);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellRect(0, col("NAME")).center());
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(opened.size(), 1);
    // The link cell was drawn as a link: the hand cursor over it.
    grid.viewport()->repaint();
    QTest::mouseMove(grid.viewport(), cellRect(0, link).center());
    EXPECT_TRUE(grid.IsUrlCell(link + 1, 1));
    EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::PointingHandCursor);
    SetLinkOpener(nullptr);
}

TEST_F(GridFixture, IndicatorPressSelectsRowsOnce)
{
    open(sampleRows(3));
    grid.SetAutoRowSelect(true);
    int fired = 0, downs = 0;
    grid.OnRowSelect = [&](TwexDBGrid *) { ++fired; };
    grid.OnMouseDownCell = [&](TwexDBGrid *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    QWidget *indicator = grid.verticalHeader()->viewport();
    const QPoint p(indicator->width() / 2, cellRect(1, 0).center().y());
    QTest::mousePress(indicator, Qt::LeftButton, {}, p);
    EXPECT_TRUE(grid.RowSelect());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(table->FieldByName(u"CODE"_qs)->AsString(), u"C002"_qs);
    QTest::mousePress(indicator, Qt::LeftButton, {}, p);
    EXPECT_EQ(fired, 1);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, cellRect(1, 1).center());
    EXPECT_FALSE(grid.RowSelect());
    EXPECT_EQ(downs, 3);
    EXPECT_EQ(grid.MouseDownCell().X, 2);
    EXPECT_EQ(grid.MouseDownCell().Y, 2);
}

TEST_F(GridFixture, CutOffTextBecomesTheHint)
{
    QList<Row> rows = sampleRows(2);
    rows[0].name = u"A long name cut off here"_qs;
    open(rows);
    const int name = col("NAME");
    grid.SetColumnWidth(name, 40);
    grid.viewport()->repaint();
    EXPECT_EQ(grid.CellHint(name + 1, 1), rows[0].name);
    QTest::mouseMove(grid.viewport(), cellRect(0, name).center());
    EXPECT_EQ(grid.Hint(), rows[0].name);
    QTest::mouseMove(grid.viewport(), cellRect(1, col("CODE")).center());
    EXPECT_EQ(grid.Hint(), QString());
}

TEST_F(GridFixture, DisabledControlsLeaveTheGridUntilEnabled)
{
    open(sampleRows(50));
    table->DisableControls();
    table->MoveBy(3);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    table->EnableControls();
    EXPECT_EQ(grid.currentIndex().row(), 3);
    EXPECT_EQ(cell(3, col("CODE")), u"C004"_qs);
}

TEST(GridAdo, EditsAndPostsInTheEmbeddedEngine)
{
    testsupport::TempDir dir;
    AccessParts parts(dir, sampleRows(4));
    TwexTable &t = parts.table;
    TwexDBGrid grid;
    showGrid(grid, &parts.source, 600);
    const int name = grid.GridModel()->ColumnOfField(t.Dataset()->FieldByName(u"NAME"_qs));
    ASSERT_GE(name, 0);
    EXPECT_EQ(grid.GridModel()->rowCount(), 4);
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down);
    grid.SetCol(name + 1);
    QTest::keyClicks(&grid, u"Z"_qs);
    auto *editor = grid.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits a Return queued
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(t.Dataset()->State(), dsBrowse);
    t.Close();
    t.Open();
    t.Next();
    EXPECT_EQ(t.Dataset()->FieldByName(u"NAME"_qs)->AsString(), u"Z"_qs);
    grid.SetDataSource(nullptr);
}

TEST(GridMemo, MemoCellsShowOneLineAndEditInATextEditor)
{
    testsupport::TempDir dir;
    useOwnAliasFile();
    {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"NOTES.DBF"_qs);
        t.FieldDefs().Add(u"CODE"_qs, ftString, 10);
        t.FieldDefs().Add(u"NOTE"_qs, ftMemo);
        t.CreateTable();
        t.Open();
        t.Append();
        t.FieldByName(u"CODE"_qs)->SetAsString(u"A"_qs);
        t.FieldByName(u"NOTE"_qs)->SetAsString(u"first line\nsecond line"_qs);
        t.Post();
        t.Close();
    }
    auto table = openDbf(dir.file(u"NOTES.DBF"_qs));
    TDataSource source;
    source.SetDataSet(table.get());
    TwexDBGrid grid;
    showGrid(grid, &source, 500);
    const int note = grid.GridModel()->ColumnOfField(table->FieldByName(u"NOTE"_qs));
    EXPECT_EQ(grid.GridModel()->index(0, note).data().toString(), u"first line\nsecond line"_qs);
    grid.setFocus();
    grid.SetCol(note + 1);
    QTest::keyClick(&grid, Qt::Key_F2);
    auto *editor = grid.findChild<QPlainTextEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), u"first line\nsecond line"_qs);
    editor->appendPlainText(u"third"_qs);
    grid.SetCol(1); // leaving the cell commits the editor
    EXPECT_EQ(table->State(), dsEdit);
    EXPECT_EQ(table->FieldByName(u"NOTE"_qs)->AsString(), u"first line\nsecond line\nthird"_qs);
    table->Post();
    table->Close();
    table->Open();
    EXPECT_EQ(table->FieldByName(u"NOTE"_qs)->AsString(), u"first line\nsecond line\nthird"_qs);
    grid.SetDataSource(nullptr);
}

TEST_F(GridFixture, ThePopUpMenuPopsByItselfOnlyWhileEditing)
{
    open(sampleRows(2));
    QMenu menu;
    menu.addAction(u"Undelete"_qs);
    grid.SetPopupMenu(&menu);
    grid.setFocus();
    grid.SetCol(col("NAME") + 1);
    QTest::keyClick(&grid, Qt::Key_F2);
    auto *editor = grid.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellRect(1, col("CODE")).center());
    EXPECT_TRUE(grid.AutoPopup());
    table->Cancel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellRect(1, col("CODE")).center());
    EXPECT_FALSE(grid.AutoPopup());
}

// A value the field cannot take: the message shows once (its box takes the focus from the
// editor, as a real box does), and the cell keeps its stored value.
TEST_F(GridFixture, ARefusedValueShowsItsMessageOnce)
{
    open(sampleRows(3));
    grid.GridModel()->OnError = nullptr; // the real box
    wex::gui::clearMessageScript();
    QStringList shown;
    wex::gui::ScopedModalScript box([&](QDialog &d) -> std::optional<int> {
        auto *box = qobject_cast<QMessageBox *>(&d);
        shown << (box ? box->text() : d.windowTitle());
        QApplication::setActiveWindow(&d); // the box takes the focus
        d.setFocus();
        QCoreApplication::processEvents();
        d.hide();
        QApplication::setActiveWindow(&grid);
        return 0;
    });
    const QString before = cell(0, col("QTY"));
    ASSERT_FALSE(before.isEmpty());
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    grid.SetCol(col("QTY") + 1);
    QTest::keyClick(&grid, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, u"abc"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 1) << shown.join(u" | "_qs).toStdString();
    EXPECT_TRUE(shown[0].contains(u"abc"_qs)) << shown[0].toStdString();
    EXPECT_DOUBLE_EQ(table->FieldByName(u"QTY"_qs)->AsFloat(), 1.5);
    EXPECT_EQ(cell(0, col("QTY")), before);
}

// A press on a column title reaches the owner like a press on a cell (the main window opens its
// pop-up menu on the right button); a press on the sizing border between two titles does not.
TEST_F(GridFixture, TitlePressesReachTheOwnerExceptOnASizingBorder)
{
    open(sampleRows(3));
    QList<TGridCoord> pressed;
    QList<Qt::MouseButton> buttons;
    grid.OnMouseDownCell = [&](TwexDBGrid *g, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        pressed << g->MouseCoord(x, y);
        buttons << b;
    };
    QHeaderView *titles = grid.horizontalHeader();
    const int name = col("NAME");
    const int left = titles->sectionViewportPosition(name);
    const QPoint middle(left + titles->sectionSize(name) / 2, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::RightButton, {}, middle);
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed[0].X, name + 1);
    EXPECT_EQ(pressed[0].Y, 0);
    EXPECT_EQ(buttons[0], Qt::RightButton);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(pressed.size(), 2);
    // the border at the right end of the title starts a column sizing
    const QPoint border(left + titles->sectionSize(name) - 1, titles->height() / 2);
    QTest::mousePress(titles->viewport(), Qt::LeftButton, {}, border);
    QTest::mouseRelease(titles->viewport(), Qt::LeftButton, {}, border);
    EXPECT_EQ(pressed.size(), 2);
    grid.OnMouseDownCell = nullptr;
}

// Digits are wider than the average character: a date or a number of its field's display width
// fits its column whole.
TEST(GridColumns, DatesAndNumbersFitTheirColumns)
{
    useOwnAliasFile();
    testsupport::TempDir dir;
    {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"DATES.DBF"_qs);
        t.FieldDefs().Add(u"ADDED"_qs, ftDate);
        t.FieldDefs().Add(u"PRICE"_qs, ftFloat).Precision = 2;
        t.CreateTable();
        t.Open();
        t.Append();
        t.FieldByName(u"ADDED"_qs)->SetAsDateTime(QDateTime(QDate(2024, 12, 28), QTime()));
        t.FieldByName(u"PRICE"_qs)->SetAsFloat(8888888.88);
        t.Post();
        t.Close();
    }
    auto table = openDbf(dir.file(u"DATES.DBF"_qs));
    TDataSource source;
    source.SetDataSet(table.get());
    TwexDBGrid grid;
    showGrid(grid, &source, 600);
    QCoreApplication::processEvents();
    const QFontMetrics fm = grid.fontMetrics();
    for (const char *name : {"ADDED", "PRICE"}) {
        SCOPED_TRACE(name);
        TField *f = table->FieldByName(QLatin1String(name));
        const int c = grid.GridModel()->ColumnOfField(f);
        ASSERT_GE(c, 0);
        const QString text = grid.GridModel()->index(0, c).data().toString();
        ASSERT_FALSE(text.isEmpty());
        EXPECT_GE(grid.columnWidth(c), fm.horizontalAdvance(text) + 6) << text.toStdString();
    }
    grid.SetDataSource(nullptr);
}

// Short text columns hold their codes whole: digits are wider than the average character, and
// the cell keeps a margin on each side.
TEST(GridColumns, ShortTextsFitTheirColumns)
{
    useOwnAliasFile();
    testsupport::TempDir dir;
    const QList<std::tuple<QString, int, QString>> columns = {
        {u"NR"_qs, 4, u"1001"_qs}, {u"ID"_qs, 10, u"K0000001"_qs}, {u"NO"_qs, 10, u"0123456789"_qs}};
    {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"SHORT.DBF"_qs);
        for (const auto &[name, size, value] : columns)
            t.FieldDefs().Add(name, ftString, size);
        t.CreateTable();
        t.Open();
        t.Append();
        for (const auto &[name, size, value] : columns)
            t.FieldByName(name)->SetAsString(value);
        t.Post();
        t.Close();
    }
    auto table = openDbf(dir.file(u"SHORT.DBF"_qs));
    TDataSource source;
    source.SetDataSet(table.get());
    TwexDBGrid grid;
    showGrid(grid, &source, 600);
    QCoreApplication::processEvents();
    const QImage shot = grid.grab().toImage();
    testsupport::keepRender(shot, u"grid-short-text-columns"_qs);
    for (const auto &[name, size, value] : columns) {
        SCOPED_TRACE(name.toStdString());
        const int c = grid.GridModel()->ColumnOfField(table->FieldByName(name));
        ASSERT_GE(c, 0);
        ASSERT_EQ(grid.GridModel()->index(0, c).data().toString(), value);
        // the grid marks a cut-off cell by giving its whole text as the hint
        EXPECT_TRUE(grid.CellHint(c + 1, 1).isEmpty()) << "cut off at width " << grid.columnWidth(c);
    }
    grid.SetDataSource(nullptr);
}
