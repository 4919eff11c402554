// Record editing in the main window over a dBase table, a Paradox table and an embedded
// database: posting and cancelling through the grid and the record view, the state display,
// soft delete and undelete, going to a record number, the value list and record printing.
#include "MainFixtures.h"
#include "support/TestSupport.h"

#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "platform/ado/ADODataSet.h"
#include "platform/bde/Table.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "views/SQLdialog.h"
#include "views/StringGridPrinter.h"
#include "views/wexDBGrid.h"
#include "views/wexGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPrinter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace maintest;

namespace
{

// The values of one field over a table, read by a connection of its own.
QStringList storedValues(const QString &database, const QString &table, const QString &field)
{
    // The connection sits on the stack without an owner. Callers destroy the window first, so what
    // is read is what reached the file and not what the window still holds.
    TwexDBConnection c(nullptr, database);
    c.Open();
    TwexQuery q(nullptr, &c);
    // The connection quotes the names itself, because the quoting differs between the engines.
    q.SetSQLText(u"SELECT "_qs + c.QuoteFieldName(field) + u" FROM "_qs + c.QuoteTableName(table));
    q.Open();
    QStringList out;
    for (q.Dataset()->First(); !q.Dataset()->Eof(); q.Dataset()->Next())
        out << q.Dataset()->Fields()[0]->AsString();
    q.Close();
    c.Close();
    // Sorted as text, so the result does not depend on record order. Expected lists must be
    // written in that order too: "Changed", "Inserted", "Name 2".
    out.sort();
    return out;
}

// Whether the dBase file marks its record i (from 0) as deleted.
bool dbfRecordDeleted(const QString &file, int i)
{
    // Reads the raw bytes and not the engine's view, so the mark is checked as it stands on disk.
    // The record must exist: the index is not checked here.
    const QByteArray b = testsupport::readAll(file);
    // Header length at bytes 8 and 9, record length at 10 and 11, low byte first. The casts to
    // quint8 matter where char is signed: a byte of 0x81 would otherwise turn negative and spoil
    // the sum.
    const int header = quint8(b[8]) | (quint8(b[9]) << 8);
    const int length = quint8(b[10]) | (quint8(b[11]) << 8);
    // A record begins with its deletion flag, '*' for deleted and a space for live. With a header
    // of 129 and a length of 37, record 1 begins at 129 + 37 = 166.
    return b.at(header + i * length) == '*';
}

// The stored bytes of one cell of a dBase file: record i (from 0), field by name.
QByteArray dbfCell(const QByteArray &file, int i, const QByteArray &field, int *offset = nullptr)
{
    const int header = quint8(file[8]) | (quint8(file[9]) << 8);
    const int length = quint8(file[10]) | (quint8(file[11]) << 8);
    // Starts at 1 to step over the deletion flag in front of the first field.
    int at = 1;
    // Field descriptors are 32 bytes each and begin at offset 32; a carriage return ends the list.
    // The length test keeps the loop inside the header if that mark is missing.
    for (int d = 32; d + 32 <= header && file[d] != '\r'; d += 32) {
        const int size = quint8(file[d + 16]);
        // The name takes 11 bytes filled up with zeros, so the part before the first zero is
        // compared.
        if (file.mid(d, 11).split('\0').first() == field) {
            // Written only when the field is found; otherwise the caller's value stays as it was.
            if (offset)
                *offset = header + i * length + at;
            return file.mid(header + i * length + at, size);
        }
        // Adds up the widths of the fields passed: after CODE (10) and NAME (20) the next cell
        // begins at 1 + 10 + 20 = 31 within the record.
        at += size;
    }
    // An unknown field gives an empty array, which the callers' size checks catch before they use
    // the offset.
    return {};
}

} // namespace

// Fixture for editing one record: open() brings up the window on an engine, typeIntoGrid() starts
// an edit, clickNavigator() posts or cancels it, and the small readers report the state. After
// form.reset() the tests read the file through storedValues() or the raw byte helpers.
class MainEditTest : public MainWindowTest
{
protected:
    // The three-record table of the fixture on the engine, on its first record.
    void open(TableKind e)
    {
        openParts(e);
        // A failed ASSERT only leaves this helper, not the test, so each test checks
        // HasFatalFailure() again after calling open().
        ASSERT_FALSE(HasFatalFailure()) << kindText(e);
        ds = form->BoundDataSet();
        ds->First();
    }
    int column(const QString &field) const { return columnOf(form.get(), field); }
    // Types a value into the current record's cell as the grid's editor hands it over.
    bool typeIntoGrid(const QString &field, const QString &text)
    {
        // ActiveRow can be negative when no row is active; row 0 is used then. The call starts an
        // edit but does not post it, and gives false when the model refuses the value.
        auto *m = form->DBGrid->GridModel();
        return m->setData(m->index(std::max(0, m->ActiveRow()), column(field)), text, Qt::EditRole);
    }
    // The value list the record view shows for a field (a stale entry must go).
    QStringList valueList(const QString &field)
    {
        // The action toggles, so it is triggered only while the view is off; a second call would
        // otherwise switch the view away.
        if (!form->acRecordView->isChecked())
            form->acRecordView->trigger();
        // A list of the test's own is filled in place of the window's. The entry put in beforehand
        // shows whether the handler clears the list first.
        QListWidget list;
        list.addItem(u"stale"_qs);
        TwexDBEdit *edit = form->DBRecordEdit->GetEditForField(ds->FieldByName(field));
        EXPECT_NE(edit, nullptr);
        form->DBRecordEditShowValueListBox(edit, &list);
        QStringList items;
        for (int i = 0; i < list.count(); ++i)
            items << list.item(i)->text();
        return items;
    }
    // Presses the real button, so a disabled one does nothing, just as for the user.
    void clickNavigator(TDBNavigator::Button b) { form->DBNavigator4->ButtonOf(b)->click(); }
    QString status() const { return form->StatusLabel->text(); }
    // Asks whether the button would show inside its navigator, which also works while the window
    // itself has not been shown.
    bool navigatorShows(TDBNavigator::Button b) const { return form->DBNavigator4->ButtonOf(b)->isVisibleTo(form->DBNavigator4); }
    QString field(const QString &name) const { return ds->FieldByName(name)->AsString(); }
    // Brings the window up with the keyboard focus in it.
    void showActive()
    {
        // Focus and isVisible() checks need a shown, active window; handling the events lets the
        // focus and layout settle.
        form->show();
        QApplication::setActiveWindow(form.get());
        QApplication::processEvents();
    }

    // Borrowed from the window and dangling after form.reset(), so it has to be fetched again
    // whenever a new window is opened.
    db::TDataSet *ds = nullptr;
};

TEST_F(MainEditTest, GridEditsPostAndCancelOnEveryEngine)
{
    // Each round opens a window of its own and drops it at the end, so the engines do not share a
    // state.
    for (TableKind e : {TableKind::DBase, TableKind::Paradox, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        // The status texts used throughout: 320 while browsing, 319 while editing, 321 while
        // inserting.
        EXPECT_EQ(status(), LangText(320));
        EXPECT_TRUE(navigatorShows(TDBNavigator::nbInsert));
        EXPECT_FALSE(navigatorShows(TDBNavigator::nbPost));
        EXPECT_TRUE(form->acPrintRecord->isEnabled());

        // typed and posted: the file holds it
        ASSERT_TRUE(typeIntoGrid(u"NAME"_qs, u"Changed"_qs));
        EXPECT_EQ(ds->State(), db::dsEdit);
        EXPECT_EQ(status(), LangText(319));
        // The navigator swaps its buttons with the state: posting is offered only during an edit,
        // inserting only outside one.
        EXPECT_TRUE(navigatorShows(TDBNavigator::nbPost));
        EXPECT_FALSE(navigatorShows(TDBNavigator::nbInsert));
        // Printing is off during an edit, when the record on screen is not yet the stored one.
        EXPECT_FALSE(form->acPrintRecord->isEnabled());
        clickNavigator(TDBNavigator::nbPost);
        EXPECT_EQ(ds->State(), db::dsBrowse);
        EXPECT_EQ(status(), LangText(320));
        // typed and cancelled: the old value comes back
        ASSERT_TRUE(typeIntoGrid(u"NAME"_qs, u"Dropped"_qs));
        clickNavigator(TDBNavigator::nbCancel);
        // Cancelling goes back to the last posted value, "Changed", and not to the one the test
        // began with.
        EXPECT_EQ(field(u"NAME"_qs), u"Changed"_qs);

        // a new record through the insert command
        form->acDataSetInsert->trigger();
        EXPECT_EQ(ds->State(), db::dsInsert);
        EXPECT_EQ(status(), LangText(321));
        // The code is set through the field and the name through the grid; both must end up in the
        // same new record.
        ds->FieldByName(u"CODE"_qs)->SetAsString(u"C9"_qs);
        ASSERT_TRUE(typeIntoGrid(u"NAME"_qs, u"Inserted"_qs));
        clickNavigator(TDBNavigator::nbPost);
        EXPECT_EQ(ds->State(), db::dsBrowse);
        // Closing the window first makes the file the only source for the check: three old
        // records, one of them renamed, and the new one.
        form.reset();
        EXPECT_EQ(storedValues(database, table, u"NAME"_qs),
                  (QStringList{u"Changed"_qs, u"Inserted"_qs, u"Name 2"_qs, u"Name 3"_qs}));
    }
}

// The main window's record view starts its rows 4 pixels down with 4 pixels between them.
TEST_F(MainEditTest, RecordViewRowsStartAndFollowFourPixelsApart)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    // The positions are final only after the view has been laid out on screen.
    showActive();
    form->acRecordView->trigger();
    const QList<TwexDBEdit *> edits = form->DBRecordEdit->Edits();
    ASSERT_GE(edits.size(), 3);
    EXPECT_EQ(edits[0]->y(), 4);
    // Each row begins 4 pixels below the end of the one before: with boxes 20 high the tops are at
    // 4, 28 and 52.
    for (int i = 1; i < edits.size(); ++i)
        EXPECT_EQ(edits[i]->y() - edits[i - 1]->y(), edits[i - 1]->height() + 4) << i;
}

// A memo in the record view is a box of several lines over the whole row: Enter goes on to the
// next field as in every row, Ctrl+Enter starts a new line, the arrows leave it past its first
// and last line, and what was typed is stored with its line breaks.
TEST_F(MainEditTest, MemoInTheRecordViewIsEditedOverSeveralLines)
{
    {
        // Field order matters here: the memo lies between CODE and QTY, so the keys can be
        // followed into it and out of it on both sides.
        auto t = edtest::createTableIn(
            dir.file(u"data"_qs), u"NOTES.DBF"_qs,
            {{u"CODE"_qs, db::ftString, 10}, {u"NOTES"_qs, db::ftMemo}, {u"QTY"_qs, db::ftInteger, 6}});
        edtest::appendRows(*t, {{u"K1"_qs, u"first line\nsecond line"_qs, 4}});
        t->Close();
    }
    openTable(dir.file(u"data/NOTES.DBF"_qs));
    ASSERT_FALSE(HasFatalFailure());
    ds = form->BoundDataSet();
    showActive();
    form->acRecordView->trigger();
    ASSERT_TRUE(form->DBRecordEdit->isVisible());
    TwexDBEdit *code = form->DBRecordEdit->GetEditForField(ds->FieldByName(u"CODE"_qs));
    TwexDBEdit *qty = form->DBRecordEdit->GetEditForField(ds->FieldByName(u"QTY"_qs));
    ASSERT_TRUE(code && qty);
    // Memos are kept in a list apart from the single-line boxes, so GetEditForField is not used
    // for this field.
    ASSERT_EQ(form->DBRecordEdit->Memos().size(), 1);
    TwexDBMemo *memo = form->DBRecordEdit->Memos().first();
    EXPECT_EQ(memo->Field(), ds->FieldByName(u"NOTES"_qs));
    // several lines high, over the whole row, and the next row below it
    EXPECT_GE(memo->height(), TwexDBMemo::kLines * memo->fontMetrics().lineSpacing());
    // Compared with the CODE box, which is only as wide as its field; the memo has to take the
    // whole row.
    EXPECT_GT(memo->width(), 3 * code->width());
    EXPECT_GE(qty->y(), memo->y() + memo->height());
    EXPECT_EQ(memo->toPlainText(), u"first line\nsecond line"_qs);
    testsupport::keepRender(*form, u"wexdb-record-view-memo"_qs);

    // Sends the key to whichever widget has the focus at that moment, so the sequence follows the
    // focus as a keyboard would. Without a focused widget the ASSERT ends this lambda only.
    auto key = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(k), m);
    };
    code->setFocus();
    QApplication::processEvents();
    key(Qt::Key_Return); // on to the memo
    ASSERT_EQ(QApplication::focusWidget(), memo);
    // The cursor enters on the first line of two, so the first Down stays in the memo.
    key(Qt::Key_Down); // its second line
    EXPECT_EQ(QApplication::focusWidget(), memo);
    // Moves behind "second line", so the typing is added at its end.
    key(Qt::Key_End);
    QTest::keyClicks(QApplication::focusWidget(), u" added"_qs);
    // Ctrl+Enter breaks the line; a plain Enter here would go on to QTY, and "third" would be
    // typed into the wrong field.
    key(Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), u"third"_qs);
    EXPECT_EQ(ds->State(), db::dsEdit);
    EXPECT_EQ(memo->toPlainText(), u"first line\nsecond line added\nthird"_qs);
    // The cursor is on "third", the last line, so Down has nowhere to go within the memo.
    key(Qt::Key_Down); // past the last line: the next row
    EXPECT_EQ(QApplication::focusWidget(), qty);
    key(Qt::Key_Up); // back, and up out of it past its first line
    EXPECT_EQ(QApplication::focusWidget(), memo);
    // Up leaves the memo only from its first line, so the cursor is put there first.
    memo->moveCursor(QTextCursor::Start);
    key(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), code);
    clickNavigator(TDBNavigator::nbPost);
    EXPECT_EQ(ds->State(), db::dsBrowse);
    // The field must hold both line breaks, the old one and the one typed.
    EXPECT_EQ(field(u"NOTES"_qs), u"first line\nsecond line added\nthird"_qs);

    // Escape drops what was typed into the memo
    memo->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(memo, u"x"_qs);
    EXPECT_EQ(ds->State(), db::dsEdit);
    key(Qt::Key_Escape);
    // Whatever Escape left of the edit is cancelled, and the memo must show the posted text again
    // without the x.
    clickNavigator(TDBNavigator::nbCancel);
    EXPECT_EQ(memo->toPlainText(), u"first line\nsecond line added\nthird"_qs);

    form.reset();
    // Read back by a separate table after the window is gone, which shows that the line breaks
    // were stored and not just kept in the box.
    bde::TTable t;
    t.SetDatabaseName(dir.file(u"data"_qs));
    t.SetTableName(u"NOTES.DBF"_qs);
    t.Open();
    EXPECT_EQ(t.FieldByName(u"NOTES"_qs)->AsString(), u"first line\nsecond line added\nthird"_qs);
}

// An UPDATE run in the SQL dialog shows in the grid after going back to the table, and the next
// edit of that record keeps it instead of writing the old value back.
TEST_F(MainEditTest, AnSqlUpdateIsShownAndKeptByTheNextGridEdit)
{
    for (TableKind e : {TableKind::DBase, TableKind::Paradox, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        // The test works on the second record, so a reload that fell back to the first would be
        // noticed as well.
        ds->Next();
        ASSERT_EQ(field(u"CODE"_qs), u"C2"_qs);
        const QString update = u"UPDATE "_qs + form->DBConnection->QuoteTableName(table) +
                               u" SET NAME = 'Updated' WHERE CODE = 'C2'"_qs;
        QString result;
        {
            wex::gui::ScopedModalScript sql([&](QDialog &d) -> std::optional<int> {
                auto *dlg = qobject_cast<TSQLdialog *>(&d);
                if (!dlg)
                    return wex::gui::mrCancel;
                dlg->Memo1->setPlainText(update);
                // The action is triggered, as from the button, and its message is read while the
                // dialog still exists.
                dlg->RunSQL->trigger();
                result = dlg->StatusPanel2->text();
                // back to the table: no query to hand over
                dlg->ReturnSQL->trigger();
                // The script hands on the result that the dialog set when it was closed, instead
                // of choosing one.
                return d.result();
            });
            form->FunctionSQL->trigger();
        }
        // The message counts one changed record, so the UPDATE really hit C2 before the grid is
        // looked at.
        EXPECT_EQ(result, rtl::Format(LangText(540), 1));
        ASSERT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
        // Fetched again after the dialog, since the window decides anew which dataset it shows.
        ds = form->BoundDataSet();
        EXPECT_EQ(field(u"CODE"_qs), u"C2"_qs);
        // Asks for the text the grid displays in the active row, not for the field's value,
        // because an outdated row on screen is what this guards against.
        auto *m = form->DBGrid->GridModel();
        EXPECT_EQ(m->data(m->index(m->ActiveRow(), column(u"NAME"_qs)), Qt::DisplayRole).toString(),
                  u"Updated"_qs);
        // another field of the same record typed and posted
        ASSERT_TRUE(typeIntoGrid(u"QTY"_qs, u"99"_qs));
        // Posting QTY sends the record again. Had the window kept the old buffer, "Name 2" would
        // now overwrite "Updated".
        clickNavigator(TDBNavigator::nbPost);
        EXPECT_EQ(ds->State(), db::dsBrowse);
        form.reset();
        EXPECT_EQ(storedValues(database, table, u"NAME"_qs),
                  (QStringList{u"Name 1"_qs, u"Name 3"_qs, u"Updated"_qs}));
        EXPECT_EQ(storedValues(database, table, u"QTY"_qs), (QStringList{u"10"_qs, u"30"_qs, u"99"_qs}));
    }
}

// A cell typed and not yet posted when Functions/SQL opens is posted first: an UPDATE of the
// same record in the dialog is neither undone nor refused, and the typed value is kept.
TEST_F(MainEditTest, AnEditPendingWhenTheSqlDialogOpensIsPostedAndTheUpdateKept)
{
    for (TableKind e : {TableKind::DBase, TableKind::Paradox, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        ds->Next();
        ASSERT_EQ(field(u"CODE"_qs), u"C2"_qs);
        // Left unposted on purpose: the dialog opens while the dataset is still in dsEdit.
        ASSERT_TRUE(typeIntoGrid(u"QTY"_qs, u"99"_qs));
        ASSERT_EQ(ds->State(), db::dsEdit);
        const QString update = u"UPDATE "_qs + form->DBConnection->QuoteTableName(table) +
                               u" SET NAME = 'Updated' WHERE CODE = 'C2'"_qs;
        QString result;
        // Outlives the dialog block, so a question asked on the way in, during the run or on the
        // way back is noticed.
        wex::gui::ScriptedAnswers answers;
        {
            wex::gui::ScopedModalScript sql([&](QDialog &d) -> std::optional<int> {
                auto *dlg = qobject_cast<TSQLdialog *>(&d);
                if (!dlg)
                    return wex::gui::mrCancel;
                dlg->Memo1->setPlainText(update);
                dlg->RunSQL->trigger();
                result = dlg->StatusPanel2->text();
                dlg->ReturnSQL->trigger();
                return d.result();
            });
            form->FunctionSQL->trigger();
        }
        EXPECT_EQ(result, rtl::Format(LangText(540), 1));
        EXPECT_TRUE(answers.asked().isEmpty()) << answers.last().text.toStdString();
        ASSERT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
        ds = form->BoundDataSet();
        // Back in dsBrowse without a click on Post: the window finished the edit itself.
        EXPECT_EQ(ds->State(), db::dsBrowse);
        auto *m = form->DBGrid->GridModel();
        EXPECT_EQ(m->data(m->index(m->ActiveRow(), column(u"NAME"_qs)), Qt::DisplayRole).toString(),
                  u"Updated"_qs);
        // Both changes must stand side by side: NAME from the UPDATE and QTY from the typing.
        EXPECT_EQ(m->data(m->index(m->ActiveRow(), column(u"QTY"_qs)), Qt::DisplayRole).toString(), u"99"_qs);
        form.reset();
        EXPECT_EQ(storedValues(database, table, u"NAME"_qs),
                  (QStringList{u"Name 1"_qs, u"Name 3"_qs, u"Updated"_qs}));
        EXPECT_EQ(storedValues(database, table, u"QTY"_qs), (QStringList{u"10"_qs, u"30"_qs, u"99"_qs}));
    }
}

// Cells the engine cannot read (a date "NotAYear", a number of letters) keep their stored bytes
// when another field of the record is changed through the grid.
TEST_F(MainEditTest, EditingOneFieldKeepsTheBytesOfCellsThatCouldNotBeRead)
{
    const QString folder = dir.file(u"data"_qs);
    {
        // The dates start out empty; the wanted bytes are patched in afterwards, since the engine
        // would not write an unreadable date.
        auto t = edtest::createTableIn(folder, u"DATES.DBF"_qs,
                                       {{u"CODE"_qs, db::ftString, 10},
                                        {u"NAME"_qs, db::ftString, 20},
                                        {u"DATO"_qs, db::ftDate},
                                        {u"QTY"_qs, db::ftInteger, 6}});
        edtest::appendRows(*t, {{u"D1"_qs, u"Name 1"_qs, QVariant(), 1},
                                {u"D2"_qs, u"Name 2"_qs, QVariant(), 2},
                                {u"D3"_qs, u"Name 3"_qs, QVariant(), 3}});
        t->Close();
    }
    const QString file = QDir(folder).filePath(u"DATES.DBF"_qs);
    QByteArray bytes = testsupport::readAll(file);
    // Each entry is exactly 8 characters, the width of a dBase date, so a replacement moves no
    // other byte of the file.
    const QByteArray dates[] = {"20150101", "NotAYear", "20150102"};
    for (int i = 0; i < 3; ++i) {
        int at = 0;
        // A missing field would give size 0 and leave the offset at 0, so the test stops here
        // before it overwrites the file header.
        ASSERT_EQ(dbfCell(bytes, i, "DATO", &at).size(), 8);
        bytes.replace(at, 8, dates[i]);
    }
    int qtyAt = 0;
    const QByteArray qty = dbfCell(bytes, 1, "QTY", &qtyAt);
    ASSERT_EQ(qty.size(), 6);
    // Again the full width of the field, 6 bytes, with letters among the digits so that it does
    // not read as a number.
    bytes.replace(qtyAt, 6, "  x1y2");
    {
        // The block closes the file, and so writes it out, before the window opens it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // This test does not go through open(), so the inherited names and ds are set by hand.
    database = file;
    table = u"DATES.DBF"_qs;
    openTable(file);
    ASSERT_FALSE(HasFatalFailure());
    ds = form->BoundDataSet();
    ds->First();
    ds->Next();
    ASSERT_EQ(field(u"CODE"_qs), u"D2"_qs);
    // The unreadable date reads as null. A post that wrote back every field from its value would
    // therefore blank these bytes, which is what the test rules out.
    ASSERT_TRUE(ds->FieldByName(u"DATO"_qs)->IsNull());
    ASSERT_TRUE(typeIntoGrid(u"NAME"_qs, u"Changed"_qs));
    clickNavigator(TDBNavigator::nbPost);
    EXPECT_EQ(ds->State(), db::dsBrowse);
    // a readable date cleared by the user is written empty
    ds->First();
    // The other side of the rule: here the user empties a readable date, and that change must
    // reach the file.
    ASSERT_TRUE(typeIntoGrid(u"DATO"_qs, QString()));
    clickNavigator(TDBNavigator::nbPost);
    form.reset();
    const QByteArray after = testsupport::readAll(file);
    // Character fields are filled up with spaces to their width, here 20.
    EXPECT_EQ(dbfCell(after, 1, "NAME"), QByteArray("Changed").leftJustified(20, ' '));
    EXPECT_EQ(dbfCell(after, 1, "DATO"), QByteArray("NotAYear"));
    EXPECT_EQ(dbfCell(after, 1, "QTY"), QByteArray("  x1y2"));
    // An empty dBase date is stored as eight spaces.
    EXPECT_EQ(dbfCell(after, 0, "DATO"), QByteArray(8, ' '));
    // The third record was never edited and keeps its patched date.
    EXPECT_EQ(dbfCell(after, 2, "DATO"), QByteArray("20150102"));
}

TEST_F(MainEditTest, RecordViewEditsPostAndCancel)
{
    for (TableKind e : {TableKind::DBase, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        // Real key clicks follow, and isVisible() is true only when the window itself is shown.
        showActive();
        form->acRecordView->trigger();
        ASSERT_TRUE(form->acRecordView->isChecked());
        EXPECT_TRUE(form->DBRecordEdit->isVisible());
        // The table and record views exclude each other, so switching one on must uncheck the
        // other.
        EXPECT_FALSE(form->ViewTable->isChecked());
        TwexDBEdit *name = form->DBRecordEdit->GetEditForField(ds->FieldByName(u"NAME"_qs));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        // With the old text selected, typing replaces it instead of adding to it.
        name->selectAll();
        QTest::keyClicks(name, u"Typed"_qs);
        EXPECT_EQ(ds->State(), db::dsEdit);
        EXPECT_EQ(status(), LangText(319));
        clickNavigator(TDBNavigator::nbPost);
        EXPECT_EQ(field(u"NAME"_qs), u"Typed"_qs);
        name->selectAll();
        QTest::keyClicks(name, u"Gone"_qs);
        clickNavigator(TDBNavigator::nbCancel);
        EXPECT_EQ(field(u"NAME"_qs), u"Typed"_qs);
        // Both the field and the box must return to the old text; a box that kept "Gone" would
        // show a value the record does not have.
        EXPECT_EQ(name->text(), u"Typed"_qs);
        // back to the table
        form->ViewTable->trigger();
        EXPECT_FALSE(form->acRecordView->isChecked());
        EXPECT_TRUE(form->ViewTable->isChecked());
        EXPECT_FALSE(form->DBRecordEdit->isVisible());
        form.reset();
        EXPECT_TRUE(storedValues(database, table, u"NAME"_qs).contains(u"Typed"_qs));
    }
}

TEST_F(MainEditTest, AnAllEmptyNewRecordIsDroppedWithAWord)
{
    for (TableKind e : {TableKind::DBase, TableKind::Paradox, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        wex::gui::ScriptedAnswers answers;
        // One answer for the one message expected, whose only effect is to confirm it.
        answers.answer(1);
        form->acDataSetInsert->trigger();
        ASSERT_EQ(ds->State(), db::dsInsert);
        clickNavigator(TDBNavigator::nbPost);
        EXPECT_EQ(ds->State(), db::dsBrowse);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, LangText(720));
        // Still the three original records: the empty one never reached the table.
        EXPECT_EQ(recordCount(), 3);
        // a record with one value is kept without a word
        answers.clear();
        form->acDataSetInsert->trigger();
        // A single value is enough to count as a record, even with CODE left empty, so the table
        // grows from 3 to 4.
        ds->FieldByName(u"QTY"_qs)->SetAsInteger(7);
        clickNavigator(TDBNavigator::nbPost);
        EXPECT_TRUE(answers.asked().isEmpty());
        EXPECT_EQ(recordCount(), 4);
    }
}

TEST_F(MainEditTest, AProviderErrorAsksWhetherToDropTheEdit)
{
    open(TableKind::Embedded);
    ASSERT_FALSE(HasFatalFailure());
    // Answer 2 keeps the edit open so the value can be corrected; answer 1 gives it up and returns
    // to browsing.
    struct Case {
        int answer;
        db::TDataSetState after;
    } cases[] = {{2, db::dsEdit}, {1, db::dsBrowse}};
    for (const Case &c : cases) {
        ds->First();
        wex::gui::ScriptedAnswers answers;
        answers.answer(c.answer);
        // The current record is C1, so typing C2 collides with the second record when it is
        // posted.
        ASSERT_TRUE(typeIntoGrid(u"CODE"_qs, u"C2"_qs)); // the code is unique
        clickNavigator(TDBNavigator::nbPost);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().caption, LangText(21));
        EXPECT_TRUE(answers.last().text.contains(LangText(593))) << answers.last().text.toStdString();
        // The engine's own wording has to reach the user beside the window's question.
        EXPECT_TRUE(answers.last().text.contains(u"UNIQUE"_qs, Qt::CaseInsensitive)) << answers.last().text.toStdString();
        EXPECT_EQ(ds->State(), c.after);
        // Ends the edit that was kept, so the next round starts from browsing.
        if (ds->State() == db::dsEdit)
            ds->Cancel();
    }
    // Neither answer may change the stored codes.
    EXPECT_EQ(storedValues(database, table, u"CODE"_qs), (QStringList{u"C1"_qs, u"C2"_qs, u"C3"_qs}));
}

TEST_F(MainEditTest, AnEngineErrorThatDropsTheEditIsShownBeforeTheReload)
{
    open(TableKind::Embedded);
    ASSERT_FALSE(HasFatalFailure());
    // The event used below exists on the ADO dataset only, hence the cast and the embedded
    // database.
    auto *ado = dynamic_cast<TCustomADODataSet *>(ds);
    ASSERT_NE(ado, nullptr);
    // Fails the change from inside the post, as a provider does when someone else changed the
    // record. The error is entered on the connection before it is thrown, so it is there when the
    // window builds its message.
    ado->OnWillChangeRecord = [ado](TCustomADODataSet *, TEventReason, int, TEventStatus &) {
        EOleException e(u"The record was changed by another user."_qs, ado::E_FAIL_, QString(), 1009, u"HY000"_qs);
        ado->Connection()->RecordError(e);
        throw e;
    };
    ds->First();
    ds->Next(); // on C2
    wex::gui::ScriptedAnswers answers;
    ASSERT_TRUE(typeIntoGrid(u"NAME"_qs, u"Lost"_qs));
    clickNavigator(TDBNavigator::nbPost);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, LangText(21));
    EXPECT_TRUE(answers.last().text.contains(u"changed by another user"_qs)) << answers.last().text.toStdString();
    // The provider's own number must appear in the message along with its text.
    EXPECT_TRUE(answers.last().text.contains(u"1009"_qs));
    // the edit is gone, the table read again and the position kept
    EXPECT_TRUE(ds->Active());
    // Unlike a duplicate code, this error leaves no choice: the window shows it, drops the edit
    // and stays on C2 with the stored name.
    EXPECT_EQ(ds->State(), db::dsBrowse);
    EXPECT_EQ(field(u"CODE"_qs), u"C2"_qs);
    EXPECT_EQ(field(u"NAME"_qs), u"Name 2"_qs);
    // Taken off again so that no later change in this window is refused.
    ado->OnWillChangeRecord = nullptr;
}

TEST_F(MainEditTest, APendingEditThatFailsToPostIsReported)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    // Making the field required gives a post that fails inside the dataset, without a second user
    // or a unique index.
    ds->FieldByName(u"NAME"_qs)->SetRequired(true);
    ASSERT_TRUE(typeIntoGrid(u"NAME"_qs, QString()));
    wex::gui::ScriptedAnswers answers;
    form->PostPendingEdit();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.contains(u"NAME"_qs)) << answers.last().text.toStdString();
    // The edit stays open, so the typing is not lost with the message.
    EXPECT_EQ(ds->State(), db::dsEdit);
    // Ends the edit before the window is torn down, so closing it has nothing left to post.
    ds->Cancel();
}

TEST_F(MainEditTest, SoftDeleteAndUndeleteOfADBaseRecord)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(form->acViewDeleted->isVisible());
    EXPECT_TRUE(form->acViewDeleted->isChecked());
    ds->Next(); // C2
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(2); // No: nothing is deleted
        form->acDataSetDelete->trigger();
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().caption, LangText(17));
        EXPECT_EQ(answers.last().text, LangText(1));
        // Index 1 is C2: the raw file counts its records from 0.
        EXPECT_FALSE(dbfRecordDeleted(database, 1));
    }
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1);
        form->acDataSetDelete->trigger();
        // Nothing left over in the queue means the question was really asked and took the answer.
        EXPECT_EQ(answers.unanswered(), 0);
    }
    EXPECT_TRUE(dbfRecordDeleted(database, 1));
    // deleted records are shown: the record stays, marked
    EXPECT_EQ(recordCount(), 3);
    // The position is set afresh, so the checks do not depend on where the cursor stood after the
    // delete.
    ds->First();
    ds->Next();
    EXPECT_EQ(field(u"CODE"_qs), u"C2"_qs);
    EXPECT_TRUE(form->acUndeleteRecord->isEnabled());
    EXPECT_TRUE(form->UndeleteBtn->isEnabled());
    EXPECT_TRUE(form->DBGridUndelete->isEnabled());
    EXPECT_TRUE(form->DBRecordEdit->IsShowingDeleteRecord());
    // the grid strikes the deleted record out
    const int row = form->DBGrid->GridModel()->ActiveRow();
    const QRect cell = form->DBGrid->visualRect(form->DBGrid->GridModel()->index(row, column(u"NAME"_qs)));
    // The picture is only something to draw on; what counts is the font the handler leaves on the
    // grid's canvas.
    QImage img(200, 40, QImage::Format_ARGB32);
    {
        QPainter p(&img);
        // Set back to the grid's plain font first, so a strike-out found afterwards can only come
        // from this call.
        form->DBGrid->CellCanvas().Font = form->DBGrid->font();
        form->DBGridDrawColumnCell(&p, cell, column(u"NAME"_qs), ds->FieldByName(u"NAME"_qs), 0);
    }
    EXPECT_TRUE(form->DBGrid->CellCanvas().Font.strikeOut());
    // hidden: it goes out of the view
    form->acViewDeleted->trigger();
    EXPECT_FALSE(form->acViewDeleted->isChecked());
    // Three records less the hidden one; showing deleted records again brings the count back to 3.
    EXPECT_EQ(recordCount(), 2);
    form->acViewDeleted->trigger();
    EXPECT_EQ(recordCount(), 3);
    ds->First();
    ds->Next();
    form->acUndeleteRecord->trigger();
    EXPECT_FALSE(dbfRecordDeleted(database, 1));
    EXPECT_FALSE(form->acUndeleteRecord->isEnabled());
    EXPECT_FALSE(form->DBRecordEdit->IsShowingDeleteRecord());
    // The canvas still carries the struck-out font from the first drawing, so it is reset before
    // the undeleted record is drawn.
    form->DBGrid->CellCanvas().Font = form->DBGrid->font();
    {
        QPainter p(&img);
        form->DBGridDrawColumnCell(&p, cell, column(u"NAME"_qs), ds->FieldByName(u"NAME"_qs), 0);
    }
    EXPECT_FALSE(form->DBGrid->CellCanvas().Font.strikeOut());
}

// A closed table takes the undelete button away, also in a window not on screen yet.
TEST_F(MainEditTest, TheUndeleteButtonFollowsTheTablesState)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    // The window has not been shown, so isVisible() would be false for the button in both cases;
    // isVisibleTo() gives its own setting.
    ASSERT_FALSE(form->isVisible());
    ASSERT_TRUE(form->acViewDeleted->isChecked());
    EXPECT_TRUE(form->UndeleteBtn->isVisibleTo(form->StatusPanel));
    // The dataset is closed directly and not by a command, so the window has to notice it through
    // the dataset's own events.
    ds->Close();
    EXPECT_FALSE(form->UndeleteBtn->isVisibleTo(form->StatusPanel));
    EXPECT_FALSE(form->RefreshBtn->isVisibleTo(form->StatusPanel));
    ds->Open();
    EXPECT_TRUE(form->UndeleteBtn->isVisibleTo(form->StatusPanel));
}

TEST_F(MainEditTest, TheSoftDeleteCommandsBelongToDBaseOnly)
{
    for (TableKind e : {TableKind::Paradox, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(form->acViewDeleted->isVisible());
        EXPECT_FALSE(form->acUndeleteRecord->isVisible());
        // With these engines a delete leaves nothing to bring back, so the commands are hidden and
        // not just disabled.
        EXPECT_FALSE(form->UndeleteBtn->isVisibleTo(form->StatusPanel));
    }
}

TEST_F(MainEditTest, GoingToARecordNumber)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    showActive();
    EXPECT_FALSE(form->RecNoEdit->isReadOnly());
    EXPECT_EQ(form->RecNoEdit->text(), u"1"_qs);
    EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(LangText(172), 3));
    form->SearchGoto->trigger();
    EXPECT_TRUE(form->RecNoEdit->hasFocus());
    // The number comes up selected, so the first digit typed replaces it instead of turning 1 into
    // 13.
    EXPECT_EQ(form->RecNoEdit->selectedText(), u"1"_qs);
    // only digits go into the box
    QTest::keyClicks(form->RecNoEdit, u"3x-"_qs);
    // The 3 replaces the selected 1, while x and - are dropped.
    EXPECT_EQ(form->RecNoEdit->text(), u"3"_qs);
    QTest::keyClick(form->RecNoEdit, Qt::Key_Return);
    EXPECT_EQ(field(u"CODE"_qs), u"C3"_qs);
    EXPECT_EQ(form->RecNoEdit->text(), u"3"_qs);
    EXPECT_TRUE(form->DBGrid->hasFocus());
    {
        wex::gui::ScriptedAnswers answers;
        // 9 lies past the last of 3 records: the message names both numbers and the position does
        // not move.
        form->RecNoEdit->setText(u"9"_qs);
        QTest::keyClick(form->RecNoEdit, Qt::Key_Return);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, rtl::Format(LangText(47), 9, 3));
        EXPECT_EQ(field(u"CODE"_qs), u"C3"_qs);
    }
    // an empty box counts as 0: the first record
    form->RecNoEdit->clear();
    QTest::keyClick(form->RecNoEdit, Qt::Key_Return);
    EXPECT_EQ(field(u"CODE"_qs), u"C1"_qs);

    // a deleted record while deleted records are hidden: asked, and shown on Yes
    ds->Next();
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1);
        form->acDataSetDelete->trigger();
    }
    // Hides C2, just deleted, so that going to record 2 aims at a record that is out of view.
    form->acViewDeleted->trigger();
    ASSERT_FALSE(form->acViewDeleted->isChecked());
    // The order of the cases matters: Yes switches the deleted records on for good, after which
    // the question for No would no longer come.
    struct Case {
        int answer;
        bool shown;
    } cases[] = {{2, false}, {1, true}};
    for (const Case &c : cases) {
        wex::gui::ScriptedAnswers answers;
        answers.answer(c.answer);
        form->RecNoEdit->setText(u"2"_qs);
        QTest::keyClick(form->RecNoEdit, Qt::Key_Return);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, rtl::Format(LangText(48), 2, 2));
        EXPECT_EQ(form->acViewDeleted->isChecked(), c.shown);
        // Compares two truths: C2 is the current record exactly when the deleted records were
        // shown.
        EXPECT_EQ(field(u"CODE"_qs) == u"C2"_qs, c.shown);
    }
    // Esc gives the grid the focus and moves nowhere
    form->RecNoEdit->setFocus();
    // The 3 would lead to C3 if Esc acted like Enter; staying on C2 shows that the number was
    // ignored.
    form->RecNoEdit->setText(u"3"_qs);
    QTest::keyClick(form->RecNoEdit, Qt::Key_Escape);
    EXPECT_TRUE(form->DBGrid->hasFocus());
    EXPECT_EQ(field(u"CODE"_qs), u"C2"_qs);
}

TEST_F(MainEditTest, TheRecordCountIsLeftEmptyOnlyForACETablesThemselves)
{
    openEmbedded(u"new.accdb"_qs,
                 {u"CREATE TABLE T (ID COUNTER PRIMARY KEY, NAME TEXT(10))"_qs,
                  u"INSERT INTO T (NAME) VALUES ('a')"_qs, u"INSERT INTO T (NAME) VALUES ('b')"_qs},
                 u"T"_qs);
    ASSERT_FALSE(HasFatalFailure());
    // The rest applies only to this provider, so the test stops if the .accdb file was opened by
    // another one.
    ASSERT_TRUE(form->DBConnection->isAceOLEDB());
    EXPECT_TRUE(form->RecOfLabel->text().isEmpty()) << form->RecOfLabel->text().toStdString();
    // A query over the same table does show its count, so the label is left empty for the table
    // itself and not for the connection as a whole.
    ASSERT_TRUE(form->OpenQuery(u"SELECT * FROM T"_qs));
    EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(LangText(172), 2));
}

TEST_F(MainEditTest, TheValueListHoldsTheTablesDistinctValues)
{
    for (TableKind e : {TableKind::DBase, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        int n = 0;
        // Adds two names already present and one record without a name. Of the six records the
        // list must keep three names, each once, sorted and with no empty entry.
        for (const QString &name : {u"Name 2"_qs, QString(), u"Name 1"_qs}) {
            ds->Append();
            // Each code is new (X1, X2, X3), because the embedded table refuses duplicates.
            ds->FieldByName(u"CODE"_qs)->SetAsString(u"X"_qs + QString::number(++n));
            if (!name.isEmpty())
                ds->FieldByName(u"NAME"_qs)->SetAsString(name);
            ds->Post();
        }
        EXPECT_EQ(valueList(u"NAME"_qs), (QStringList{u"Name 1"_qs, u"Name 2"_qs, u"Name 3"_qs}));
    }
}

TEST_F(MainEditTest, TheValueListOfAFieldWithoutValuesIsEmpty)
{
    openEmbedded(u"e.mdb"_qs,
                 {u"CREATE TABLE T (ID COUNTER PRIMARY KEY, NOTE TEXT(10))"_qs,
                  u"INSERT INTO T (NOTE) VALUES (NULL)"_qs, u"INSERT INTO T (NOTE) VALUES ('')"_qs},
                 u"T"_qs);
    ASSERT_FALSE(HasFatalFailure());
    ds = form->BoundDataSet();
    // NULL and an empty text both count as no value, and the entry put in by valueList() must be
    // gone too.
    EXPECT_TRUE(valueList(u"NOTE"_qs).isEmpty());
}

TEST_F(MainEditTest, TheRecordIsPrintedAsNameValueRows)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    ds->Next();
    // Hidden fields are not printed, so the three-field record gives two rows.
    ds->FieldByName(u"QTY"_qs)->SetVisible(false);
    // The grid returned belongs to the caller, which the unique_ptr takes care of.
    std::unique_ptr<TwexGrid> grid(form->RecordToStringGrid());
    ASSERT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->ColCount(), 2);
    EXPECT_EQ(grid->FixedCols(), 1);
    EXPECT_FALSE(grid->isVisible());
    EXPECT_EQ(grid->Cells(0, 0), u"CODE"_qs);
    EXPECT_EQ(grid->Cells(1, 0), u"C2"_qs);
    EXPECT_EQ(grid->Cells(0, 1), u"NAME"_qs);
    EXPECT_EQ(grid->Cells(1, 1), u"Name 2"_qs);

    // The cast picks the constructor that takes a QPrinter pointer, since a bare nullptr could fit
    // others. No real printer is needed to check the setup.
    TStringGridPrinter printer(static_cast<QPrinter *>(nullptr));
    form->SetupRecordPrinter(printer, grid.get());
    EXPECT_EQ(printer.Title, form->DBTable->TableName());
    EXPECT_EQ(printer.PageNumText, form->DBConnection->GetDBName() + u"  -  "_qs + LangText(604) + u" "_qs);
    EXPECT_EQ(printer.PageNumPosition, ppBottomMiddle);
    ASSERT_NE(printer.AStringGrid(), nullptr);
    EXPECT_EQ(printer.AStringGrid()->Cells(1, 1), u"Name 2"_qs);
    // The value column gets at least the width the name column leaves: with 700 in all and 100 for
    // the names, 600 or more.
    EXPECT_GE(printer.AStringGrid()->ColWidths(1), printer.GetMaxGridWidth() - grid->ColWidths(0));

    // the print command: nothing without the dialog's OK, a document with it
    const QString pdf = dir.file(u"record.pdf"_qs);
    form->acPrintRecord->trigger(); // the test's modal script cancels the dialog
    EXPECT_FALSE(QFile::exists(pdf));
    // Takes the place of the print dialog: sends the output to a PDF file and returns true, as OK
    // would.
    form->RecordPrintDialog = [&](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    form->acPrintRecord->trigger();
    // A PDF file begins with these characters, so a document was really written and not just an
    // empty file.
    EXPECT_TRUE(testsupport::readAll(pdf).startsWith("%PDF"));
}

TEST_F(MainEditTest, TabLeavesTheGrid)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    showActive();
    form->DBGrid->setFocus();
    ASSERT_TRUE(form->DBGrid->hasFocus());
    QTest::keyClick(form->DBGrid, Qt::Key_Tab);
    EXPECT_FALSE(form->DBGrid->hasFocus());
    // The focus has to go to another control of this window and not vanish, and the current record
    // must stay the same.
    EXPECT_EQ(QApplication::focusWidget()->window(), form.get());
    EXPECT_EQ(field(u"CODE"_qs), u"C1"_qs);
}

// Tab and Shift+Tab in the record-number box move the focus on like in any other box, and the
// box still drops letters.
TEST_F(MainEditTest, TabLeavesTheRecordNumberBox)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    showActive();
    // Both directions are tried, because Shift+Tab reaches a widget as a different key from Tab.
    for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        form->RecNoEdit->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(form->RecNoEdit->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, mods);
        QApplication::processEvents();
        EXPECT_FALSE(form->RecNoEdit->hasFocus()) << (mods ? "Shift+Tab" : "Tab");
        EXPECT_NE(QApplication::focusWidget(), nullptr);
        // The box filters what is typed, and a Tab handled there as a character would end up in
        // its text.
        EXPECT_FALSE(form->RecNoEdit->text().contains(u'\t'));
    }
    form->RecNoEdit->setFocus();
    form->RecNoEdit->selectAll();
    // The whole number is selected, so the 2 replaces it and the x is dropped.
    QTest::keyClicks(QApplication::focusWidget(), u"2x"_qs);
    EXPECT_EQ(form->RecNoEdit->text(), u"2"_qs);
}

TEST_F(MainEditTest, TheIndicatorColumnMarksADeletedRecordWithAStar)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(form->acViewDeleted->isChecked());
    ds->Next(); // C2
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1);
        form->acDataSetDelete->trigger();
        EXPECT_EQ(answers.asked().size(), 1);
    }
    ASSERT_TRUE(dbfRecordDeleted(database, 1));
    // Puts the current-record marker on row 0. The same is done before the second picture, so the
    // marker cannot cause the difference being measured.
    ds->First();
    form->show();
    QApplication::processEvents();
    testsupport::keepRender(*form, u"i20a_deleted_record"_qs);
    // the indicator cell of C2 (deleted) against itself undeleted; C3's cell stays as it is
    QHeaderView *indicator = form->DBGrid->verticalHeader();
    // Cuts one row out of a picture of the row header, using the header's own position and height
    // for that row.
    const auto cell = [&](int row) {
        const QImage img = indicator->viewport()->grab().toImage();
        return img.copy(QRect(0, indicator->sectionViewportPosition(row), img.width(), indicator->sectionSize(row)));
    };
    const QImage deleted = cell(1);
    // C3 serves as a control: it is never deleted, so its cell must look the same in both
    // pictures.
    const QImage other = cell(2);
    ds->Next();
    form->acUndeleteRecord->trigger();
    ASSERT_FALSE(dbfRecordDeleted(database, 1));
    ds->First();
    QApplication::processEvents();
    const QImage undeleted = cell(1);
    // The pixel loop reads both pictures at the same coordinates, so their sizes have to match.
    ASSERT_EQ(deleted.size(), undeleted.size());
    int marked = 0;
    for (int y = 0; y < deleted.height(); ++y)
        for (int x = 0; x < deleted.width(); ++x)
            marked += deleted.pixel(x, y) != undeleted.pixel(x, y);
    EXPECT_GT(marked, 0) << "no star on the deleted record";
    // With the neighbour unchanged, the pixels counted come from the deletion mark and not from a
    // redraw of the whole header.
    EXPECT_EQ(cell(2), other);
}

TEST_F(MainEditTest, DeletingTheLastRecordOfAnEmbeddedTableReopensIt)
{
    const QString mdb = makeAccess();
    openTable(mdb + u";ORDERS"_qs);
    ASSERT_FALSE(HasFatalFailure());
    ds = form->BoundDataSet();
    ASSERT_EQ(recordCount(), 1);
    int opens = 0;
    // The window's own handler is kept and called from the counting one; replacing it outright
    // would stop the window from following the reopen.
    const db::TDataSetNotifyEvent afterOpen = ds->AfterOpen;
    ds->AfterOpen = [&opens, afterOpen](db::TDataSet *d) {
        ++opens;
        if (afterOpen)
            afterOpen(d);
    };
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    form->acDataSetDelete->trigger();
    EXPECT_EQ(answers.asked().size(), 1);
    // Exactly one: the delete that empties the table reopens it, and does not do so repeatedly.
    EXPECT_EQ(opens, 1) << "the table was not reopened";
    EXPECT_TRUE(ds->Active());
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(form->BoundDataSet(), ds);
    EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(LangText(172), 0));
    form.reset();
    // The record is gone from the file too, read after the window has let go of it.
    EXPECT_TRUE(storedValues(mdb, u"ORDERS"_qs, u"ITEM"_qs).isEmpty());
}

TEST_F(MainEditTest, AnEmbeddedDeleteErrorNamesEachProviderError)
{
    // The trigger makes the database itself refuse each delete on T, which gives an error that
    // begins in the engine and not in the window.
    openEmbedded(
        u"kept.mdb"_qs,
        {u"CREATE TABLE T (ID COUNTER PRIMARY KEY, NAME TEXT(10))"_qs,
         u"INSERT INTO T (NAME) VALUES ('a')"_qs,
         u"CREATE TRIGGER KEEP BEFORE DELETE ON T BEGIN SELECT RAISE(ABORT, 'records of T are kept'); END"_qs},
        u"T"_qs);
    ASSERT_FALSE(HasFatalFailure());
    ds = form->BoundDataSet();
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    form->acDataSetDelete->trigger();
    const QStringList asked = texts(answers);
    // The question comes first and the errors follow as messages of their own, so there are at
    // least two entries.
    ASSERT_GE(asked.size(), 2) << asked.join(u" | "_qs).toStdString();
    EXPECT_EQ(asked[0], LangText(1));
    // The provider's errors are numbered from 0.
    EXPECT_TRUE(asked[1].startsWith(u"Error 0"_qs)) << asked[1].toStdString();
    EXPECT_TRUE(asked[1].contains(u"records of T are kept"_qs)) << asked[1].toStdString();
    EXPECT_EQ(ds->State(), db::dsBrowse);
    // The refused delete leaves the record in place and the window browsing.
    EXPECT_EQ(recordCount(), 1);
}

TEST_F(MainEditTest, ACellHoldingTheMarkCharacterIsLeftUndrawn)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    const int name = column(u"NAME"_qs);
    // Draws the active NAME cell through the window's handler and tells whether the handler left
    // the grid's default drawing on. The flag is set before each call, so an earlier result cannot
    // carry over.
    const auto drawnByDefault = [&] {
        const int row = form->DBGrid->GridModel()->ActiveRow();
        const QRect cell = form->DBGrid->visualRect(form->DBGrid->GridModel()->index(row, name));
        QImage img(300, 60, QImage::Format_ARGB32);
        QPainter p(&img);
        form->DBGrid->CellCanvas().DefaultDrawing = true;
        form->DBGridDrawColumnCell(&p, cell, name, ds->FieldByName(u"NAME"_qs), 0);
        return form->DBGrid->CellCanvas().DefaultDrawing;
    };
    EXPECT_TRUE(drawnByDefault());
    ds->Edit();
    // A value made of just character 1, the mark that the handler looks for.
    ds->FieldByName(u"NAME"_qs)->SetAsString(QString(QChar(1)));
    ds->Post();
    EXPECT_FALSE(drawnByDefault());
}

TEST_F(MainEditTest, AReadOnlyTableAsksNothingAndDeletesNothing)
{
    setProgramType();
    database = makeParts();
    // /R on the command line opens the table read-only.
    startWith({u"/R"_qs, database});
    ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    ds = form->BoundDataSet();
    wex::gui::ScriptedAnswers answers;
    form->acDataSetDelete->trigger();
    // Not even the question may come, because a Yes could not be carried out.
    EXPECT_TRUE(answers.asked().isEmpty());
    EXPECT_FALSE(dbfRecordDeleted(database, 0));
    EXPECT_FALSE(form->DBNavigator4->isEnabled());
    // With AutoEdit off, typing into a bound control does not start an edit.
    EXPECT_FALSE(form->DataSource.AutoEdit());
}

TEST_F(MainEditTest, RefreshReadsChangesAndKeepsTheRecord)
{
    for (TableKind e : {TableKind::DBase, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        form->acRecordView->trigger(); // the record view stays bound through the reload
        ds->Next();
        if (e == TableKind::Embedded) {
            // another user's change, through the window's own connection (the file is in use)
            form->DBConnection->GETADOConnection()->Execute(u"UPDATE PARTS SET NAME = 'Elsewhere' WHERE CODE = 'C2'"_qs);
        } else {
            // For dBase the other user is a second connection on the same shared file, closed
            // again before the window refreshes.
            TwexDBConnection c(nullptr, database);
            c.Open();
            TwexTable t(nullptr, &c);
            t.SetTableName(table);
            t.Open();
            ASSERT_TRUE(t.Locate(u"CODE"_qs, db::Variant(u"C2"_qs), 0));
            t.Edit();
            t.Fields()->FieldByName(u"NAME"_qs)->SetAsString(u"Elsewhere"_qs);
            t.Post();
            t.Close();
            c.Close();
        }
        form->RefreshBtn->click();
        EXPECT_EQ(field(u"CODE"_qs), u"C2"_qs);
        EXPECT_EQ(field(u"NAME"_qs), u"Elsewhere"_qs);
        // The box is looked up after the reload and must show the new text too, which proves that
        // the record view is still bound to the field.
        TwexDBEdit *name = form->DBRecordEdit->GetEditForField(ds->FieldByName(u"NAME"_qs));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), u"Elsewhere"_qs);
    }
}

// A post refused because another user changed the record meanwhile: Refresh shows the record
// as that user left it with the typing kept on it, and the next post writes it.
TEST_F(MainEditTest, RefreshAfterARefusedPostShowsTheRecordAsItIsNowWithTheTyping)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    ds->Next();
    ASSERT_EQ(field(u"CODE"_qs), u"C2"_qs);
    // Only typed, not posted: the window now holds an edit based on the record as it was before
    // the other user came.
    ASSERT_TRUE(typeIntoGrid(u"QTY"_qs, u"99"_qs));
    ASSERT_EQ(ds->State(), db::dsEdit);
    {
        TwexDBConnection c(nullptr, database);
        c.Open();
        TwexTable t(nullptr, &c);
        t.SetTableName(table);
        t.Open();
        ASSERT_TRUE(t.Locate(u"CODE"_qs, db::Variant(u"C2"_qs), 0));
        t.Edit();
        t.Fields()->FieldByName(u"NAME"_qs)->SetAsString(u"Elsewhere"_qs);
        // The other user changes the very field being typed into as well as NAME, so the test
        // shows which value wins in each.
        t.Fields()->FieldByName(u"QTY"_qs)->SetAsString(u"55"_qs);
        t.Post();
        t.Close();
        c.Close();
    }
    {
        wex::gui::ScriptedAnswers answers;
        clickNavigator(TDBNavigator::nbPost);
        // Only the refusal itself is asserted here; its wording is left open.
        ASSERT_FALSE(answers.asked().isEmpty()) << "the post was not refused";
    }
    ASSERT_EQ(ds->State(), db::dsEdit);
    {
        wex::gui::ScriptedAnswers answers;
        form->RefreshBtn->click();
        // Refresh has to bring in the new record without a question, although there is an edit it
        // could not post.
        EXPECT_TRUE(answers.asked().isEmpty()) << answers.last().text.toStdString();
    }
    EXPECT_EQ(ds->State(), db::dsEdit);
    EXPECT_EQ(field(u"CODE"_qs), u"C2"_qs);
    // The two sources are merged field by field: NAME, not typed into, takes the other user's
    // value, while QTY keeps the typed 99 over the stored 55.
    EXPECT_EQ(field(u"NAME"_qs), u"Elsewhere"_qs);
    EXPECT_EQ(field(u"QTY"_qs), u"99"_qs);
    {
        wex::gui::ScriptedAnswers answers;
        // The edit now rests on the record as the other user left it, so the same post that was
        // refused goes through.
        clickNavigator(TDBNavigator::nbPost);
        EXPECT_TRUE(answers.asked().isEmpty()) << answers.last().text.toStdString();
    }
    EXPECT_EQ(ds->State(), db::dsBrowse);
    form.reset();
    EXPECT_EQ(storedValues(database, table, u"NAME"_qs),
              (QStringList{u"Elsewhere"_qs, u"Name 1"_qs, u"Name 3"_qs}));
    EXPECT_EQ(storedValues(database, table, u"QTY"_qs), (QStringList{u"10"_qs, u"30"_qs, u"99"_qs}));
}

// Typing in a cell, then Refresh: the typing is posted first on every engine (a reload that
// dropped it would lose it without a word), and the record shows what was typed.
TEST_F(MainEditTest, RefreshPostsTheTypingFirst)
{
    for (TableKind e : {TableKind::DBase, TableKind::Paradox, TableKind::Embedded}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        ds->Next();
        ASSERT_EQ(field(u"CODE"_qs), u"C2"_qs);
        ASSERT_TRUE(typeIntoGrid(u"NAME"_qs, u"Typed"_qs));
        ASSERT_EQ(ds->State(), db::dsEdit);
        {
            wex::gui::ScriptedAnswers answers;
            form->RefreshBtn->click();
            EXPECT_TRUE(answers.asked().isEmpty()) << answers.last().text.toStdString();
        }
        // Refresh ended the edit by posting it; still being in dsEdit would mean the typing was
        // only carried along.
        EXPECT_EQ(ds->State(), db::dsBrowse);
        EXPECT_EQ(status(), LangText(320));
        EXPECT_EQ(field(u"CODE"_qs), u"C2"_qs);
        EXPECT_EQ(field(u"NAME"_qs), u"Typed"_qs);
        form.reset();
        // The file is read as well, since the text on screen alone would not show that the typing
        // was posted.
        EXPECT_EQ(storedValues(database, table, u"NAME"_qs), (QStringList{u"Name 1"_qs, u"Name 3"_qs, u"Typed"_qs}));
    }
}

// Another user deletes the record being typed into: the post is refused "Record/Key deleted."
// with the file's name, and Refresh then says the record is gone, ends the edit and shows the
// table as it is now (dBase, whose deleted records show, shows it deleted): nothing typed is
// written, and the window is not left in an edit only Cancel ends.
TEST_F(MainEditTest, RefreshAfterTheRecordWentEndsTheEdit)
{
    for (TableKind e : {TableKind::DBase, TableKind::Paradox}) {
        SCOPED_TRACE(kindText(e));
        open(e);
        ASSERT_FALSE(HasFatalFailure());
        ds->Next();
        ASSERT_EQ(field(u"CODE"_qs), u"C2"_qs);
        ASSERT_TRUE(typeIntoGrid(u"NAME"_qs, u"Typed"_qs));
        ASSERT_EQ(ds->State(), db::dsEdit);
        {
            TwexDBConnection c(nullptr, database);
            c.Open();
            TwexTable t(nullptr, &c);
            t.SetTableName(table);
            t.Open();
            ASSERT_TRUE(t.Locate(u"CODE"_qs, db::Variant(u"C2"_qs), 0));
            // Deletes through a second connection while the window still holds its edit of the
            // same record.
            t.Dataset()->Delete();
            t.Close();
            c.Close();
        }
        const QString file = QFileInfo(database).fileName();
        {
            wex::gui::ScriptedAnswers answers;
            clickNavigator(TDBNavigator::nbPost);
            ASSERT_EQ(answers.asked().size(), 1) << "the post was not refused once";
            EXPECT_TRUE(answers.last().text.contains(u"Record/Key deleted."_qs)) << answers.last().text.toStdString();
            EXPECT_TRUE(answers.last().text.contains(file)) << answers.last().text.toStdString();
        }
        // The refused post leaves the edit open; it is the Refresh below that has to end it.
        ASSERT_EQ(ds->State(), db::dsEdit);
        {
            wex::gui::ScriptedAnswers answers;
            form->RefreshBtn->click();
            ASSERT_EQ(answers.asked().size(), 1) << "Refresh did not say the record is gone";
            EXPECT_TRUE(answers.last().text.contains(u"Record/Key deleted."_qs)) << answers.last().text.toStdString();
        }
        EXPECT_EQ(ds->State(), db::dsBrowse);
        EXPECT_EQ(status(), LangText(320));
        EXPECT_TRUE(navigatorShows(TDBNavigator::nbDelete));
        // The engines differ here: dBase keeps the record in its place, marked, so the window
        // stays on C2, number 2 of 3. Paradox removes it, so C3 moves up and becomes number 2 of
        // 2.
        if (e == TableKind::DBase) {
            EXPECT_EQ(field(u"CODE"_qs), u"C2"_qs);
            EXPECT_EQ(field(u"NAME"_qs), u"Name 2"_qs);
            EXPECT_TRUE(form->UndeleteBtn->isEnabled()); // shown as deleted
            EXPECT_EQ(form->RecNoEdit->text(), u"2"_qs);
            EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(LangText(172), 3));
        } else {
            EXPECT_EQ(field(u"CODE"_qs), u"C3"_qs);
            EXPECT_EQ(form->RecNoEdit->text(), u"2"_qs);
            EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(LangText(172), 2));
        }
        EXPECT_FALSE(navigatorShows(TDBNavigator::nbPost));
        form.reset();
        // Neither "Typed" nor "Name 2" comes back for either engine: dBase leaves the marked
        // record out of the query.
        EXPECT_EQ(storedValues(database, table, u"NAME"_qs), (QStringList{u"Name 1"_qs, u"Name 3"_qs}));
        if (e == TableKind::DBase) {
            EXPECT_TRUE(dbfRecordDeleted(database, 1));
            // The raw cell still holds the old name, so the typing was not written into the
            // deleted record either.
            EXPECT_EQ(dbfCell(testsupport::readAll(database), 1, "NAME").trimmed(), QByteArray("Name 2"));
        }
    }
}

// A value typed into a deleted record's cell, then the record undeleted from the grid's pop-up
// menu: the undelete is this user's own change, so the typing is posted with it, no error.
TEST_F(MainEditTest, UndeletingTheRecordBeingTypedInKeepsTheTyping)
{
    open(TableKind::DBase);
    ASSERT_FALSE(HasFatalFailure());
    ds->Next(); // C2
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1);
        form->acDataSetDelete->trigger();
    }
    ASSERT_TRUE(dbfRecordDeleted(database, 1));
    // Real mouse and key events follow, and these need a window on screen.
    showActive();
    ds->First();
    ds->Next();
    ASSERT_EQ(field(u"CODE"_qs), u"C2"_qs);
    auto *m = form->DBGrid->GridModel();
    const QPoint cell = form->DBGrid->visualRect(m->index(m->ActiveRow(), column(u"NAME"_qs))).center();
    QTest::mouseClick(form->DBGrid->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_EQ(field(u"CODE"_qs), u"C2"_qs);
    // The first key goes to the grid and opens the cell's editor, which takes the rest; so the
    // focused widget is looked up anew for each key.
    for (QChar c : u"Typed"_qs)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QApplication::processEvents();
    // If the grid still had the focus there would be no open editor, and the case being tested
    // would not arise.
    ASSERT_NE(QApplication::focusWidget(), form->DBGrid) << "no editor took the keys";

    wex::gui::ScriptedAnswers answers;
    // The right click comes while the typed text is still in the editor and not yet posted.
    QTest::mouseClick(form->DBGrid->viewport(), Qt::RightButton, {}, cell);
    ASSERT_TRUE(form->DBGridPopupMenu->isVisible());
    ASSERT_TRUE(form->DBGridUndelete->isEnabled());
    const QRect item = form->DBGridPopupMenu->actionGeometry(form->DBGridUndelete);
    // The menu item is clicked where it is drawn, as a user would do it, and an exception from the
    // undelete must not escape.
    EXPECT_NO_THROW(QTest::mouseClick(form->DBGridPopupMenu, Qt::LeftButton, {}, item.center()));
    QApplication::processEvents();
    EXPECT_TRUE(answers.asked().isEmpty()) << answers.last().text.toStdString();
    EXPECT_FALSE(dbfRecordDeleted(database, 1));
    EXPECT_EQ(ds->State(), db::dsBrowse);
    form.reset();
    // The name counts among the live records again, so both the undelete and the typing reached
    // the file.
    EXPECT_EQ(storedValues(database, table, u"NAME"_qs), (QStringList{u"Name 1"_qs, u"Name 3"_qs, u"Typed"_qs}));
}
