// Assigning records to menu points in the main window: a record dropped on a point, Move
// Record followed by Insert Record, and the records whose code matches no point.
#include "MainTreeFixtures.h"

#include "views/wexDBGrid.h"
#include "views/wexGrid.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace maintest;

// Runs the main form on a small table of records and a menu tree, and changes the records' link
// codes by dropping a record on a node, by Move Record with Insert Record, or by dropping a whole
// unmatched code. A typical test opens the data, selects a point to limit the grid to its range,
// stands on a record and calls the form's handlers. It then reads the codes back with storedLinks
// and the refreshed grid with shownCodes. Order matters: a drop from the grid acts on its current
// record, and Insert Record needs a statement waiting in MoveRecord.
class MainAssignTest : public MainTreeParamTest
{
protected:
    // Moves the grid to the record with that code.
    void standOnCode(const QString &code)
    {
        // A fatal assertion inside a helper returns from the helper only; the calling test runs on
        // unless it checks HasFatalFailure().
        ASSERT_TRUE(standOn(code)) << code.toStdString();
    }
    // Drops the grid's current record on the node (none: an empty place of the tree).
    void dropOn(QTreeWidgetItem *node)
    {
        // Stays in viewport coordinates, which is what both itemAt() and the drop handler are
        // given.
        QPoint at;
        if (node) {
            at = pointOf(node);
        } else {
            // below the last node
            at = QPoint(5, form->TreeMenu->viewport()->height() - 2);
            // If the tree filled its viewport, this point would hit a node and the drop would
            // store a code instead of emptying it, so the helper stops before dropping.
            ASSERT_FALSE(form->TreeMenu->itemAt(at));
        }
        // Calls the handler directly with the grid as the source, so no real drag and no event
        // loop is involved.
        form->TreeMenuDragDrop(form->DBGrid, at.x(), at.y());
    }
};

// Each TEST_P below runs once with a dBase menu and once with an Access menu, so expectations that
// differ have to ask engine().
INSTANTIATE_TEST_SUITE_P(Engines, MainAssignTest, ::testing::Values(MenuEngine::DBase, MenuEngine::Access),
                         menuEngineName);

// A record is dragged by its indicator cell as well: pressing it takes that record, and moving
// the mouse the system's distance starts the drag of the grid.
TEST_P(MainAssignTest, ARecordIsDraggedByItsIndicatorCell)
{
    openWithMenu(engine());
    select(u"0101"_qs);
    ASSERT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));
    standOnCode(u"R1"_qs);
    QList<QObject *> sources;
    // The runner notes the drag's source and never calls exec(), which would wait in its own loop
    // for a mouse that the test does not move.
    SetRecordDragRunner([&](QDrag *drag) {
        sources << drag->source();
        EXPECT_TRUE(drag->mimeData() && !drag->mimeData()->formats().isEmpty());
        // Deletion waits for the event loop, because the code that called the runner may still be
        // using the drag.
        drag->deleteLater();
    });
    auto *model = form->DBGrid->model();
    // Stays -1 when no cell matches, which the assertion after the loops catches before the value
    // is used as a section number.
    int row = -1;
    // The column is found by its field name, not by a fixed number. ColumnField can give null for
    // a column, so that is tested before the name is read.
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            if (form->DBGrid->ColumnField(c) && form->DBGrid->ColumnField(c)->FieldName() == u"CODE"_qs &&
                model->data(model->index(r, c)).toString() == u"R2"_qs)
                row = r;
    ASSERT_GE(row, 0);
    QHeaderView *indicator = form->DBGrid->verticalHeader();
    // The middle of the row's section in the header's viewport, clear of the section borders where
    // a press could mean resizing.
    const QPoint at(indicator->width() / 2, indicator->sectionViewportPosition(row) + indicator->sectionSize(row) / 2);
    QTest::mousePress(indicator->viewport(), Qt::LeftButton, {}, at);
    // The grid stood on R1 until now, so the press alone must move the current record before any
    // drag begins.
    EXPECT_EQ(currentCode(), u"R2"_qs) << "the pressed row's record is the one dragged";
    // One pixel of travel is below the drag distance, so the press still counts as a click.
    QTest::mouseMove(indicator->viewport(), at + QPoint(0, 1));
    EXPECT_TRUE(sources.isEmpty()) << "not before the system's drag distance";
    // Four pixels past the threshold: with a distance of 10 the mouse travels 14, and the drag
    // starts during this move.
    QTest::mouseMove(indicator->viewport(), at + QPoint(QApplication::startDragDistance() + 4, 0));
    QTest::mouseRelease(indicator->viewport(), Qt::LeftButton, {}, at + QPoint(QApplication::startDragDistance() + 4, 0));
    // The runner holds a reference to the local list, so it must be removed before the test
    // returns.
    SetRecordDragRunner({});
    // Exactly one drag, even though a release followed the move; it must hold before sources[0] is
    // read.
    ASSERT_EQ(sources.size(), 1);
    // The source is the grid itself and not its header, the same object that the drop handler
    // receives in dropOn.
    EXPECT_EQ(sources[0], form->DBGrid);
    // the drop on a point then moves that record
    wex::gui::ScriptedAnswers answers;
    // R2 is still the current record from the press, so the drop moves R2 and leaves R1 on 0101.
    dropOn(nodeByLink(u"02"_qs));
    EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();
    EXPECT_EQ(storedLinks(engine())[u"R2"_qs], u"02"_qs);
    EXPECT_EQ(storedLinks(engine())[u"R1"_qs], u"0101"_qs);
}

TEST_P(MainAssignTest, ARecordDroppedOnAPointTakesItsCodeAndTheGridStandsOnItsNeighbour)
{
    openWithMenu(engine());
    // The handler's result says whether the tree accepts a drag from that source.
    EXPECT_TRUE(form->TreeMenuDragOver(form->DBGrid));
    EXPECT_FALSE(form->TreeMenuDragOver(form->CheckListGrid)) << "only while hidden records are shown";

    select(u"0101"_qs);
    ASSERT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));
    // not the last record of the range: the grid stands on the one after it
    standOnCode(u"R1"_qs);
    wex::gui::ScriptedAnswers answers;
    // R1 goes from 0101 to 02 and so leaves the shown range, which then holds R2 alone.
    dropOn(nodeByLink(u"02"_qs));
    EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();
    EXPECT_EQ(storedLinks(engine())[u"R1"_qs], u"02"_qs);
    EXPECT_EQ(shownCodes(), QStringList{u"R2"_qs});
    EXPECT_EQ(currentCode(), u"R2"_qs);
    // Compares only whether each dataset has a handler, not which one it is.
    EXPECT_EQ(form->BoundDataSet()->BeforePost != nullptr, form->DBTable->Dataset()->BeforePost != nullptr)
        << "the hook is put back";
    // A disable without its matching enable would leave the grid no longer following the dataset.
    EXPECT_FALSE(form->BoundDataSet()->ControlsDisabled());

    // the last record of the range: the grid stands on the one before it
    select(u"01"_qs);
    ASSERT_EQ(shownCodes(), (QStringList{u"R2"_qs, u"R3"_qs}));
    standOnCode(u"R3"_qs);
    dropOn(nodeByLink(u"04"_qs));
    EXPECT_EQ(storedLinks(engine())[u"R3"_qs], u"04"_qs);
    // Nothing follows R3 in the range, so the grid falls back to R2.
    EXPECT_EQ(currentCode(), u"R2"_qs);

    // a point without a code and a place without a point both empty the link
    select(u"02"_qs);
    // R1 arrived here with the first drop and joins R4, which had this code from the start.
    ASSERT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R4"_qs}));
    standOnCode(u"R4"_qs);
    dropOn(nodeByText(u"No code"_qs));
    // Both engines must read back as null here, so the link is emptied and not given some blank
    // code of its own.
    EXPECT_EQ(storedLinks(engine())[u"R4"_qs], u"<null>"_qs);
    // R4 has left the range, so R1 is the one record that can still be dropped.
    standOnCode(u"R1"_qs);
    dropOn(nullptr);
    EXPECT_EQ(storedLinks(engine())[u"R1"_qs], u"<null>"_qs);
    EXPECT_TRUE(shownCodes().isEmpty());
    // the untouched records keep their codes
    const auto links = storedLinks(engine());
    EXPECT_EQ(links[u"R2"_qs], u"0101"_qs);
    // 77 matches no point, so this shows that the drops did not sweep up records outside the tree
    // either.
    EXPECT_EQ(links[u"R6"_qs], u"77"_qs);
}

TEST_P(MainAssignTest, MoveRecordThenInsertRecordReassignsEveryMatchingRecord)
{
    QList<DataRow> rows = dataRows();
    // a twin of R2 (its quotation mark and all) and one that differs only by a null quantity
    rows << DataRow{u"R2"_qs, u"O'Brien"_qs, 20, u"0101"_qs} << DataRow{u"R2"_qs, u"O'Brien"_qs, QVariant(), u"0101"_qs};
    openWithMenu(engine(), true, rows);
    // openWithMenu may have stopped at a fatal assertion of its own, and the form could not be
    // used then.
    ASSERT_FALSE(HasFatalFailure());
    // Nothing has been taken by Move Record yet, so neither insert command may be offered.
    EXPECT_FALSE(form->TreeMenuInsert->isEnabled());
    EXPECT_FALSE(form->DBGridInsertRecord->isEnabled());

    select(u"0101"_qs);
    db::TDataSet *ds = form->BoundDataSet();
    // Code R2 alone is not enough, because the twin without a quantity shares it; the loop stops
    // at the first R2 that has one.
    for (ds->First(); !ds->Eof(); ds->Next())
        if (ds->FieldByName(u"CODE"_qs)->AsString() == u"R2"_qs && !ds->FieldByName(u"QTY"_qs)->IsNull())
            break;
    ASSERT_FALSE(ds->Eof());
    // Builds the UPDATE for the current record and keeps it in MoveRecord; no record changes until
    // Insert Record runs.
    form->DBGridMoveTOMenu->trigger();
    ASSERT_TRUE(form->MoveRecord);
    EXPECT_TRUE(form->TreeMenuInsert->isEnabled());
    EXPECT_TRUE(form->DBGridInsertRecord->isEnabled());
    // The statement is kept as a list of lines, joined here so that a search can cross line ends.
    const QString statement = form->MoveRecord->join(u' ');
    EXPECT_FALSE(statement.contains(u"O'Brien"_qs)) << "values travel as parameters: " << statement.toStdString();
    // A comparison with = NULL is never true in SQL, so a condition written that way would match
    // no record.
    EXPECT_FALSE(statement.contains(u"= NULL"_qs, Qt::CaseInsensitive)) << statement.toStdString();
    // Looks for the quoted name followed by a parameter, so neither a bare name nor a literal
    // value would pass.
    for (const QString &name : {u"NAME"_qs, u"QTY"_qs, u"MENULINK"_qs})
        EXPECT_TRUE(statement.contains(form->DBConnection->QuoteFieldName(name) + u" = :"_qs))
            << "names quoted by the connection's rules: " << statement.toStdString();

    // The target is whatever point is selected when Insert Record runs, so it has to be chosen
    // after Move Record.
    select(u"04"_qs);
    wex::gui::ScriptedAnswers answers;
    form->TreeMenuInsert->trigger();
    EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();
    // The statement serves once: after the insert it is gone and both commands are off again.
    EXPECT_FALSE(form->MoveRecord);
    EXPECT_FALSE(form->TreeMenuInsert->isEnabled());
    EXPECT_FALSE(form->DBGridInsertRecord->isEnabled());

    // both R2 records with quantity 20 moved; the one with no quantity stayed
    auto conn = wraptest::openConnection(engine() == MenuEngine::DBase ? dir.file(u"data/DATA.DBF"_qs)
                                                                       : dir.file(u"data/menu.mdb"_qs));
    // No owner is passed because the query lives on the stack and ends with the test.
    TwexQuery q(nullptr, conn.get());
    q.SQLAdd(u"SELECT QTY, MENULINK FROM "_qs +
             conn->QuoteTableName(engine() == MenuEngine::DBase ? u"DATA.DBF"_qs : u"DATA"_qs) + u" WHERE CODE = 'R2'"_qs);
    q.Open();
    QStringList got;
    // Writes each record as quantity:link, with a dash for a null quantity, so 20 on point 04
    // becomes 20:04.
    for (q.Dataset()->First(); !q.Dataset()->Eof(); q.Dataset()->Next())
        got << (q.Dataset()->FieldByName(u"QTY"_qs)->IsNull() ? u"-"_qs : q.Dataset()->FieldByName(u"QTY"_qs)->AsString()) +
                   u':' + q.Dataset()->FieldByName(u"MENULINK"_qs)->AsString().trimmed();
    // The query has no ORDER BY, so the order is fixed here. A dash sorts before digits, and
    // 20:0101 before 20:04, which is the order of the expected lists.
    got.sort();
    // the embedded table's counter tells the twins apart; the dBase twins move together
    const QStringList moved = engine() == MenuEngine::DBase ? QStringList{u"-:0101"_qs, u"20:04"_qs, u"20:04"_qs}
                                                            : QStringList{u"-:0101"_qs, u"20:0101"_qs, u"20:04"_qs};
    EXPECT_EQ(got, moved);
    EXPECT_EQ(storedLinks(engine())[u"R1"_qs], u"0101"_qs);
    EXPECT_TRUE(standOn(u"R2"_qs)) << "the shown range was refreshed";
    select(u"04"_qs);
    // The same difference seen in the grid: point 04 shows both dBase twins but just the one
    // embedded record.
    EXPECT_EQ(shownCodes().size(), engine() == MenuEngine::DBase ? 2 : 1);
}

TEST_P(MainAssignTest, InsertRecordWithoutASelectedPointEmptiesTheLinkOfTheNullComparedRecord)
{
    openWithMenu(engine());
    form->MenuActiveClick(); // the whole table
    ASSERT_TRUE(standOn(u"R4"_qs)); // its quantity is null
    // Called without selecting a point first: Move Record takes the current record, wherever its
    // code belongs.
    form->DBGridMoveTOMenuClick();
    ASSERT_TRUE(form->MoveRecord);
    // The null quantity has to become an IS NULL condition, or the update would miss R4.
    EXPECT_TRUE(form->MoveRecord->join(u' ').contains(u"IS NULL"_qs, Qt::CaseInsensitive));
    // Without a current node the tree's link code is empty, and Insert Record then stores null
    // instead of a code.
    form->TreeMenu->setCurrentItem(nullptr);
    ASSERT_TRUE(form->TreeMenu->GetDBLinkCode().isEmpty());
    wex::gui::ScriptedAnswers answers;
    form->TreeMenuInsertClick();
    EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();
    const auto links = storedLinks(engine());
    EXPECT_EQ(links[u"R4"_qs], u"<null>"_qs);
    // R1 and R6 keeping their codes shows that the condition picked out R4 and did not reach the
    // rest.
    EXPECT_EQ(links[u"R1"_qs], u"0101"_qs);
    EXPECT_EQ(links[u"R6"_qs], u"77"_qs);
}

TEST_P(MainAssignTest, AStatementWithoutAConditionIsRefusedAndChangesNothing)
{
    openWithMenu(engine());
    select(u"02"_qs);
    const auto before = storedLinks(engine());
    // An UPDATE with a SET line but no WHERE. Run as it stands, it would write one code to every
    // record of the table.
    form->MoveRecord = new QStringList{u"UPDATE "_qs + form->DBConnection->QuoteTableName(form->DBTable->TableName()),
                                       u"SET MENULINK = :DBLINK"_qs};
    form->MoveRecordValues.clear();
    // Switched on by hand because Move Record did not run; otherwise the last check of this test
    // would pass without proving anything.
    form->TreeMenuInsert->setEnabled(true);
    wex::gui::ScriptedAnswers answers;
    form->TreeMenuInsertClick();
    const QStringList asked = texts(answers);
    ASSERT_EQ(asked.size(), 1);
    // The fixed start of the message and its reason are checked apart, the reason by its number in
    // the language texts.
    EXPECT_TRUE(asked[0].startsWith(u"The record could not be moved to the menu point. Error 0: "_qs))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(LangText(1730))) << asked[0].toStdString();
    EXPECT_EQ(storedLinks(engine()), before);
    // The statement is dropped after a refusal too, so a second Insert Record cannot run it again.
    EXPECT_FALSE(form->MoveRecord);
    EXPECT_FALSE(form->TreeMenuInsert->isEnabled());
}

TEST_P(MainAssignTest, HiddenCodesAreListedAndTheirRecordsDroppedOnAPoint)
{
    openWithMenu(engine());
    form->MenuHiddenRecord->trigger();
    ASSERT_TRUE(form->MenuHiddenRecord->isChecked());
    EXPECT_FALSE(form->CheckListPanel->isHidden());
    // One heading row plus two codes. R6 and R7 share 77, so three records give only two lines.
    ASSERT_EQ(form->CheckListGrid->RowCount(), 3);
    EXPECT_EQ(form->CheckListGrid->Cells(0, 0), u"MENULINK"_qs);
    QStringList codes{form->CheckListGrid->Cells(0, 1).trimmed(), form->CheckListGrid->Cells(0, 2).trimmed()};
    // Sorted so that the test does not depend on the order in which the codes are listed.
    codes.sort();
    EXPECT_EQ(codes, (QStringList{u"77"_qs, u"88"_qs}));
    EXPECT_FALSE(form->TreeMenu->Active());
    EXPECT_TRUE(form->MenuActive->isChecked()) << "the check stays";
    // The opposite of the answer given while the view is off: the list of codes is now a valid
    // source.
    EXPECT_TRUE(form->TreeMenuDragOver(form->CheckListGrid));

    // the records of the code in row 1, and of the other one when it is chosen
    form->CheckListGrid->SetRow(codes.indexOf(u"77"_qs) + 1);
    form->SelectHiddenLinkCode(u"77"_qs);
    // The records of an unmatched code come from DBQuery, so the grid changes over from the tree's
    // dataset.
    EXPECT_EQ(form->BoundDataSet(), form->DBQuery->Dataset());
    EXPECT_EQ(shownCodes(), (QStringList{u"R6"_qs, u"R7"_qs}));

    wex::gui::ScriptedAnswers answers;
    // A drop from the list of codes moves every record with that code, here R6 and R7, and not
    // just the grid's current one.
    form->TreeMenuDragDrop(form->CheckListGrid, pointOf(nodeByLink(u"0102"_qs)).x(),
                           pointOf(nodeByLink(u"0102"_qs)).y());
    EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();
    const auto links = storedLinks(engine());
    EXPECT_EQ(links[u"R6"_qs], u"0102"_qs);
    EXPECT_EQ(links[u"R7"_qs], u"0102"_qs);
    // 88 was the other listed code, so its record must stay as it was.
    EXPECT_EQ(links[u"R8"_qs], u"88"_qs);
    EXPECT_TRUE(shownCodes().isEmpty()) << "the code has no records left";

    // switching the view off gives the tree its dataset back
    form->MenuHiddenRecord->trigger();
    EXPECT_FALSE(form->MenuHiddenRecord->isChecked());
    EXPECT_TRUE(form->CheckListPanel->isHidden());
    EXPECT_TRUE(form->TreeMenu->Active());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    select(u"0102"_qs);
    // R3 was already on 0102; the two moved records now count as ordinary records of that point.
    EXPECT_EQ(shownCodes(), (QStringList{u"R3"_qs, u"R6"_qs, u"R7"_qs}));
}

TEST_P(MainAssignTest, HidingTheTreeEndsTheHiddenRecordsView)
{
    openWithMenu(engine());
    form->MenuHiddenRecord->trigger();
    ASSERT_TRUE(form->MenuHiddenRecord->isChecked());
    // Hides the tree. The list of codes needs a point to drop on, so the view ends and its command
    // is disabled too.
    form->MenuShowClick();
    EXPECT_FALSE(form->MenuHiddenRecord->isChecked());
    EXPECT_FALSE(form->MenuHiddenRecord->isEnabled());
    EXPECT_TRUE(form->CheckListPanel->isHidden());
    EXPECT_FALSE(form->TreeMenu->Active());
    // With the tree gone the grid is bound to the table itself and shows every record again,
    // whatever its code.
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    EXPECT_EQ(shownCodes().size(), dataRows().size());
}

TEST_P(MainAssignTest, ATableWhoseCodesAllMatchAPointSaysSo)
{
    QList<DataRow> rows;
    // Leaves out R6, R7 and R8, so that no record has a code without a point.
    for (const DataRow &r : dataRows())
        if (r.link != u"77"_qs && r.link != u"88"_qs)
            rows << r;
    openWithMenu(engine(), false, rows);
    ASSERT_FALSE(HasFatalFailure());
    wex::gui::ScriptedAnswers answers;
    form->MenuHiddenRecordClick();
    const QStringList asked = texts(answers);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], LangText(339));
    // The command takes itself back: its check is cleared, the panel stays closed and the tree
    // remains active.
    EXPECT_FALSE(form->MenuHiddenRecord->isChecked());
    EXPECT_TRUE(form->CheckListPanel->isHidden());
    EXPECT_TRUE(form->TreeMenu->Active());
}

TEST_F(MainTreeTest, TheGridsRightButtonOffersMoveRecordOnlyWhileTheTreeIsShownAndTheRecordBrowsed)
{
    openWithMenu(MenuEngine::DBase);
    select(u"0101"_qs);
    // Returns whether Move Record was offered, read before the popup is closed so that the next
    // call starts with no menu open.
    const auto rightClick = [this] {
        form->DBGridMouseDown(Qt::RightButton, 40, 30);
        const bool offered = form->DBGridMoveTOMenu->isEnabled();
        form->DBGridPopupMenu->hide();
        return offered;
    };
    EXPECT_TRUE(rightClick());
    form->BoundDataSet()->Edit();
    EXPECT_FALSE(rightClick()) << "a record in edit";
    // Cancel returns the dataset to browsing, and the command must come back with it.
    form->BoundDataSet()->Cancel();
    EXPECT_TRUE(rightClick());
    form->MenuShowClick();
    ASSERT_FALSE(form->MenuShow->isChecked());
    EXPECT_FALSE(rightClick()) << "the tree hidden";
}

TEST_F(MainTreeTest, HiddenCodesOfAMenuInAnotherDatabaseAreFoundByLookup)
{
    setProgramType();
    const QString folder = dir.file(u"data"_qs);
    const QString data = makeDbfData(folder, dataRows());
    QStringList sql{u"CREATE TABLE MENU (ID COUNTER PRIMARY KEY, MENUINDEX TEXT(10), MENULINK TEXT(10), MENUTEXT TEXT(60))"_qs};
    // arg() with three values fills the places in one pass, so a percent sign inside a menu text
    // is not taken for another place.
    for (const MenuRow &r : menuRows())
        sql << u"INSERT INTO MENU (MENUINDEX, MENULINK, MENUTEXT) VALUES (%1, %2, %3)"_qs.arg(sqlText(r.index), sqlText(r.link),
                                                                                           sqlText(r.text));
    const QString mdb = wraptest::makeAccessDb(dir, u"data/menus.mdb"_qs, sql);
    // The data folder's settings point the menu link at the Access file, while the records stay in
    // the dBase table.
    writeText(idbFileOf(data, u"DATA.DBF"_qs), u"[MenuLink]\nFile=%1\nLink=MENULINK\nDBAlias=\nDBTable=MENU\n"_qs.arg(mdb));
    startWith({data});
    ASSERT_FALSE(form->TreeMenuPanel->isHidden());
    // The case needs two connections: one statement cannot join the menu with the data, so
    // unmatched codes have to be looked up.
    ASSERT_FALSE(form->TreeMenu->SharedDBCOnnection());

    wex::gui::ScriptedAnswers answers;
    form->MenuHiddenRecordClick();
    EXPECT_TRUE(texts(answers).isEmpty()) << texts(answers).join(u'|').toStdString();
    ASSERT_TRUE(form->MenuHiddenRecord->isChecked());
    QStringList codes;
    // Row 0 holds the heading, so the codes begin at row 1.
    for (int r = 1; r < form->CheckListGrid->RowCount(); ++r)
        codes << form->CheckListGrid->Cells(0, r).trimmed();
    codes.sort();
    EXPECT_EQ(codes, (QStringList{u"77"_qs, u"88"_qs}));
    EXPECT_EQ(form->BoundDataSet(), form->DBQuery->Dataset());
    // the records of the code in row 1
    const QStringList expected = form->CheckListGrid->Cells(0, 1).trimmed() == u"77"_qs
                                     ? QStringList{u"R6"_qs, u"R7"_qs}
                                     : QStringList{u"R8"_qs};
    EXPECT_EQ(shownCodes(), expected);
}

TEST_F(MainTreeTest, TheFilterModeHandsTheTreeAndTheHiddenRecordsViewBack)
{
    openWithMenu(MenuEngine::DBase);
    select(u"0101"_qs);
    // Passes on a fatal failure inside the helper, which would otherwise end only the helper.
    ASSERT_NO_FATAL_FAILURE(enterFilter(form.get()));
    EXPECT_TRUE(form->TreeMenuPanel->isHidden());
    ASSERT_NO_FATAL_FAILURE(leaveFilter(form.get()));
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    // The selection survives the filter mode, so the range of 0101 is back and not the whole
    // table.
    EXPECT_EQ(shownCodes(), (QStringList{u"R1"_qs, u"R2"_qs}));

    form->MenuHiddenRecordClick();
    ASSERT_TRUE(form->MenuHiddenRecord->isChecked());
    // The first trigger enters the filter mode and the second leaves it; the view is only put
    // aside in between.
    form->acDatasetFilter->trigger();
    EXPECT_TRUE(form->CheckListPanel->isHidden());
    form->acDatasetFilter->trigger();
    EXPECT_TRUE(form->MenuHiddenRecord->isChecked());
    EXPECT_FALSE(form->CheckListPanel->isHidden());
    // The grid must be bound to the query again, not merely have the panel shown next to the
    // tree's records.
    EXPECT_EQ(form->BoundDataSet(), form->DBQuery->Dataset());
    EXPECT_EQ(form->CheckListGrid->Cells(0, 0), u"MENULINK"_qs);
}

TEST_F(MainTreeTest, TheTreesRightButtonSelectsThePointUnderTheMouseAndOpensItsMenu)
{
    openWithMenu(MenuEngine::DBase);
    QTreeWidgetItem *cables = nodeByLink(u"02"_qs);
    ASSERT_TRUE(cables);
    const QPoint at = pointOf(cables);
    form->TreeMenuMouseDown(Qt::RightButton, at.x(), at.y());
    // The press has to select the node first, since the menu's commands work on the current point.
    EXPECT_EQ(form->TreeMenu->currentItem(), cables);
    EXPECT_TRUE(form->TreePopupMenu->isVisible());
    form->TreePopupMenu->hide();
    // Selecting by the right button also moves the range: point 02 shows R4.
    EXPECT_EQ(shownCodes(), QStringList{u"R4"_qs});
}
