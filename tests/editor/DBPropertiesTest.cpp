// The table-structure editor's window: what it shows, which edits count as changes, its
// read-only view and the design of a new table.
#include "editor/DBProperties.h"
#include "support/TestSupport.h"

#include "EditorFixtures.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QTest>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace edtest;

namespace
{

// Each test gets its own PARTS.DBF with the columns CODE, NAME and QTY and two records, A1/Bolt/3
// and B2/empty/4. The tests build a TDBProperties on the open table, edit through its grid or
// buttons, and then look at the form's result and at the file on disk.
struct DBPropertiesForm : ::testing::Test {
    void SetUp() override
    {
        loadEnglishTexts();
        c = openConnection(wraptest::makeDbf(dir, u"PARTS.DBF"_qs, {{u"A1"_qs, u"Bolt"_qs, 3}, {u"B2"_qs, QString(), 4}}));
        table = std::make_unique<TwexTable>(nullptr, c.get());
        table->SetTableName(u"PARTS.DBF"_qs);
        table->Open();
    }
    // A grid row is one field of the table: column 0 holds the key mark, 1 the name, 2 the type
    // and 3 the size. The item must exist, as its pointer is not checked.
    QString cell(TDBProperties &f, int row, int col) { return f.StringGrid1->item(row, col)->text(); }
    // The dark pixels of a cell as the grid draws it.
    static int inkIn(TDBProperties &f, int row, int col)
    {
        // A selected cell is painted with the highlight colour, which could count as dark.
        f.StringGrid1->clearSelection();
        // visualRect is in viewport coordinates, so the picture has to be grabbed from the
        // viewport and not from the grid itself.
        const QRect r = f.StringGrid1->visualRect(f.StringGrid1->model()->index(row, col));
        const QImage img = f.StringGrid1->viewport()->grab(r).toImage();
        int n = 0;
        // A pixel counts as dark when its grey value is in the lower half of 0 to 255.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 128;
        return n;
    }
    // Shows the form active, as on screen.
    static void showActive(TDBProperties &f)
    {
        f.show();
        // Key presses are sent to the application's focus widget, which exists only in an active
        // window.
        QApplication::setActiveWindow(&f);
        QApplication::processEvents();
    }
    // Opens the cell's editor with F2, selects its text and types keys as a user does, each to
    // the widget that has the focus; gives what the editor holds before Enter, then presses it.
    static QString typeIntoCell(TDBProperties &f, int row, int col, const QString &keys)
    {
        f.StringGrid1->setFocus();
        f.StringGrid1->setCurrentCell(row, col);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        // The marker text equals none of the expected values, so a cell that opens no editor fails
        // the caller's comparison.
        if (!editor)
            return u"<no editor>"_qs;
        // With the old text selected, the first accepted key replaces it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        for (const QChar ch : keys)
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        // Read before Enter, because committing closes the editor and the cell may then show
        // another form of the text, for example in upper case.
        const QString typed = editor->text();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
        return typed;
    }

    // Takes the message boxes of each test, so a test can prove that nothing was asked by finding
    // the list empty.
    wex::gui::ScriptedAnswers answers;
    // Declared ahead of the connection and the table, so both are destroyed before the directory
    // that holds their files.
    TempDir dir;
    std::unique_ptr<TwexDBConnection> c;
    std::unique_ptr<TwexTable> table;
};

TEST_F(DBPropertiesForm, ShowsTheColumnsOfAnEditableDBaseTable)
{
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(table.get()));
    EXPECT_TRUE(form.IsEditable());
    EXPECT_TRUE(table->Exclusive()) << "the table is reopened for exclusive use";
    EXPECT_EQ(form.windowTitle(), rtl::Format(LangText(140), u"PARTS.DBF"_qs));
    ASSERT_EQ(form.StringGrid1->rowCount(), 3);
    EXPECT_EQ(form.StringGrid1->horizontalHeaderItem(1)->text(), LangText(191));
    EXPECT_EQ(cell(form, 0, 1), u"CODE"_qs);
    EXPECT_EQ(cell(form, 0, 2), ::FieldTypeName(db::ftString));
    EXPECT_EQ(cell(form, 0, 3), u"10"_qs);
    EXPECT_EQ(cell(form, 0, 4), LangText(194));
    EXPECT_EQ(cell(form, 1, 4), LangText(195));
    // isVisibleTo tells whether the button would show along with the form; isVisible would be
    // false for any button here, since the form is not shown yet.
    EXPECT_FALSE(form.Pkeybtn->isVisibleTo(&form)) << "no primary key on dBase";
    EXPECT_EQ(form.FieldComboBox->count(), 2);
    // Widgets are looked up by object name, so renaming one in the form breaks this list even if
    // the member stays.
    for (const char *name : {"Panel1", "StringGrid1", "FieldComboBox", "ComboBox1", "OkBtn", "CancelBtn",
                             "AddNewField", "InsertField", "DeleteField", "Pkeybtn"})
        EXPECT_NE(form.findChild<QWidget *>(QLatin1String(name)), nullptr) << name;
    form.resize(form.sizeHint());
    form.show();
    testsupport::keepRender(form, u"i18_dbproperties"_qs);
}

TEST_F(DBPropertiesForm, AnEditorClosedUnchangedRewritesNothing)
{
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(table.get()));
    // The typed name is brought to upper case and then equals the stored CODE. The size is the one
    // already there, so neither edit may count as a change.
    form.StringGrid1->item(0, 1)->setText(u"code"_qs); // the same name, as typed in lower case
    form.StringGrid1->item(0, 3)->setText(u"10"_qs);
    EXPECT_FALSE(form.Edit()->IsStructureChanged);
    ASSERT_TRUE(form.ApplyOk());
    EXPECT_EQ(form.LastResult(), int(QDialog::Rejected)) << "nothing to apply closes like Cancel";
    // An applied change leaves the old table as PARTS.~DBF, so its absence shows that the file was
    // not rewritten.
    EXPECT_FALSE(QFile::exists(dir.file(u"PARTS.~DBF"_qs)));
    EXPECT_EQ(answers.asked().size(), 0);
}

TEST_F(DBPropertiesForm, ARejectedCellKeepsTheDialogOpen)
{
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(table.get()));
    // Setting the item's text goes through the same check as a finished edit, which refuses a name
    // starting with a digit.
    form.StringGrid1->item(1, 1)->setText(u"1abc"_qs);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(197), u"1abc"_qs));
    EXPECT_EQ(answers.last().caption, LangText(21));
    // The rejected cell blocks OK, and the grid's current cell is the faulty one, row 1 and column
    // 1, for the user to correct.
    EXPECT_FALSE(form.ApplyOk());
    EXPECT_EQ(form.StringGrid1->currentRow(), 1);
    EXPECT_EQ(form.StringGrid1->currentColumn(), 1);
    EXPECT_FALSE(QFile::exists(dir.file(u"PARTS.~DBF"_qs)));
}

TEST_F(DBPropertiesForm, EscAbandonsANewRow)
{
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(table.get()));
    form.show();
    form.AddNewField->click();
    ASSERT_EQ(form.StringGrid1->rowCount(), 4);
    // Lets the new row's editor open and take the focus, since the next line asks for the focus
    // widget.
    QApplication::processEvents();
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    // The grid and the field list both go from four entries back to three. They are parallel by
    // row, so a row removed from just one of them would shift the later edits onto wrong fields.
    EXPECT_EQ(form.StringGrid1->rowCount(), 3);
    EXPECT_EQ(form.FieldList().Count(), 3);
}

TEST_F(DBPropertiesForm, ARenamedColumnIsApplied)
{
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(table.get()));
    form.StringGrid1->item(1, 1)->setText(u"title"_qs);
    EXPECT_EQ(cell(form, 1, 1), u"TITLE"_qs) << "dBase names are upper-cased";
    ASSERT_TRUE(form.ApplyOk());
    EXPECT_EQ(form.LastResult(), int(QDialog::Accepted));
    QStringList names;
    // Asked through the same table object that the form restructured, which shows that it is
    // usable after the change.
    table->GetFieldNames(names);
    EXPECT_EQ(names, (QStringList{u"CODE"_qs, u"TITLE"_qs, u"QTY"_qs}));
    EXPECT_TRUE(QFile::exists(dir.file(u"PARTS.~DBF"_qs)));
    // The form had the table opened for exclusive use, so it is closed before the file is read
    // directly.
    table->Close();
    auto t = bde::dbase::openTable(dir.file(u"PARTS.DBF"_qs), {.readOnly = true});
    // Record numbers start at 1 but values are counted from 0, so this reads the renamed second
    // column of the first record.
    t->readRecord(1);
    EXPECT_EQ(t->value(1).toString(), u"Bolt"_qs);
}

TEST_F(DBPropertiesForm, AccessTableWithKeyIsEditedAndApplied)
{
    auto a = openConnection(makeAccessDb(dir, u"a.mdb"_qs,
                                         {u"CREATE TABLE Parts (Code TEXT(10), Name TEXT(20), Qty INTEGER)"_qs,
                                          u"INSERT INTO Parts VALUES ('A1', 'Bolt', 3)"_qs}));
    auto t = openTable(a.get(), u"Parts"_qs);
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(t.get()));
    EXPECT_TRUE(form.IsEditable());
    EXPECT_EQ(a->ADOConnectionMode(), cmShareExclusive) << "the database is held exclusively while editing";
    EXPECT_TRUE(form.Pkeybtn->isVisibleTo(&form));
    EXPECT_FALSE(form.InsertField->isEnabled()) << "an INTEGER column allows no insertion";
    EXPECT_EQ(form.FieldComboBox->count(), 3);
    // The key button acts on the current row, so the row has to be chosen before the click.
    form.StringGrid1->setCurrentCell(0, 1);
    form.Pkeybtn->click();
    EXPECT_TRUE(form.FieldList()[0]->IsPKey);
    EXPECT_GT(inkIn(form, 0, 0), 0) << "the key row is marked";
    // The new key and a renamed column go through one OK, so both kinds of change have to work
    // together in a single run.
    form.StringGrid1->item(1, 1)->setText(u"Title"_qs);
    ASSERT_TRUE(form.ApplyOk());
    EXPECT_EQ(form.LastResult(), int(QDialog::Accepted));
    EXPECT_EQ(sqlRows(a.get(), u"SELECT Code, Title, Qty FROM Parts"_qs),
              (QList<QVariantList>{{u"A1"_qs, u"Bolt"_qs, qint64(3)}}));
    adox::Catalog catalog(a->GETADOConnection());
    // The key is recognised by its flag and its column, whatever name the index was given.
    bool key = false;
    for (const adox::Index &ix : catalog.Indexes(u"Parts"_qs))
        key = key || (ix.PrimaryKey && ix.Columns == QStringList{u"Code"_qs});
    EXPECT_TRUE(key);
}

TEST_F(DBPropertiesForm, OtherTablesAreShownReadOnly)
{
    WEX_REQUIRE_FIXTURES();
    const QString px = wraptest::copyFixture(dir, u"paradox/CUSTOMER.DB"_qs);
    // The .PX file is the table's primary index and the .MB file holds its memo values; they are
    // copied so that the table opens complete.
    wraptest::copyFixture(dir, u"paradox/CUSTOMER.PX"_qs);
    wraptest::copyFixture(dir, u"paradox/CUSTOMER.MB"_qs);
    auto p = openConnection(px);
    auto t = openTable(p.get(), u"CUSTOMER.DB"_qs);
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(t.get()));
    EXPECT_FALSE(form.IsEditable());
    EXPECT_FALSE(form.OkBtn->isVisibleTo(&form));
    EXPECT_FALSE(form.AddNewField->isVisibleTo(&form));
    EXPECT_EQ(form.CancelBtn->text(), LangText(261));
    EXPECT_EQ(form.FieldComboBox->count(), 0);
    // Hiding the OK button is not enough: a direct call has to refuse as well.
    EXPECT_FALSE(form.ApplyOk());
}

// The key row carries a key symbol the window can draw: no character that no installed font has
// (it showed as an empty box), and the other rows' cell stays blank.
TEST_F(DBPropertiesForm, TheKeyRowShowsAKeySymbol)
{
    auto a = openConnection(makeAccessDb(dir, u"k.mdb"_qs,
                                         {u"CREATE TABLE Parts (Code TEXT(10) PRIMARY KEY, Name TEXT(20), Qty INTEGER)"_qs}));
    auto t = openTable(a.get(), u"Parts"_qs);
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(t.get()));
    // Without a key in the field list the drawing checks below would say nothing about the mark.
    ASSERT_TRUE(form.FieldList()[0]->IsPKey);
    showActive(form);
    const QString text = cell(form, 0, 0);
    const QFontMetrics metrics(form.StringGrid1->font());
    for (const QChar ch : text)
        EXPECT_TRUE(metrics.inFont(ch)) << "U+" << QString::number(ch.unicode(), 16).toStdString()
                                        << " is in no font of the grid";
    testsupport::keepRender(form, u"dbproperties-key-mark"_qs);
    // Asks for more than a few stray dark pixels in the key row, while the row without a key must
    // have none.
    EXPECT_GT(inkIn(form, 0, 0), 8) << "the key symbol is drawn";
    EXPECT_EQ(inkIn(form, 1, 0), 0);
    EXPECT_EQ(form.StringGrid1->item(0, 0)->toolTip(), LangText(582));
}

TEST_F(DBPropertiesForm, NewAccessTableGetsAnIdKey)
{
    auto a = openConnection(makeAccessDb(dir, u"menu.mdb"_qs, {}));
    TDBFieldList menu;
    // Fills in the three menu fields. The form puts an ID counter in front as the key, which makes
    // four rows. A new dBase table made from the same list gets no such field.
    MenuTableFields(menu);
    TDBProperties form;
    form.PrepareNewTable(u"Menu"_qs, a.get(), &menu);
    ASSERT_EQ(form.StringGrid1->rowCount(), 4);
    EXPECT_EQ(cell(form, 0, 1), u"ID"_qs);
    EXPECT_EQ(cell(form, 0, 2), ::FieldTypeName(db::ftAutoInc));
    EXPECT_TRUE(form.FieldList()[0]->IsPKey);
    EXPECT_EQ(cell(form, 3, 2), ::FieldTypeName(db::ftWideString));
    ASSERT_TRUE(form.ApplyOk());
    EXPECT_EQ(form.LastResult(), int(QDialog::Accepted));
    QStringList names;
    a->GetFieldNames(u"Menu"_qs, names);
    EXPECT_EQ(names, (QStringList{u"ID"_qs, u"MENUINDEX"_qs, u"MENULINK"_qs, u"MENUTEXT"_qs}));
}


// A dBase name the engine refuses brings the save dialog; an existing file is replaced only
// after the user agrees, and cancelling gives up with the dialog still usable.
TEST_F(DBPropertiesForm, RefusedDBaseNameAsksForAFile)
{
    // Closed because the fixture's files are copied for each case below.
    table->Close();
    TDBFieldList menu;
    MenuTableFields(menu);
    // In the second case NEWMENU is free and no question follows. In the third, 1 agrees to
    // replace PARTS.DBF. In the last, 2 refuses that, so the save dialog comes a second time and
    // OTHER.dbf is made. The first case cancels at once, and ApplyOk gives false.
    struct Case {
        const char *name;
        QStringList files; // what the save dialog gives, in turn; "" cancels
        QList<int> answers; // to the overwrite question
        bool made;
        const char *file;  // the file expected with the menu columns
    } cases[] = {
        {"cancelled", {QString()}, {}, false, nullptr},
        {"new name", {u"NEWMENU"_qs}, {}, true, "NEWMENU.DBF"},
        {"replace agreed", {u"PARTS.DBF"_qs}, {1}, true, "PARTS.DBF"},
        {"replace refused, then new", {u"PARTS.dbf"_qs, u"OTHER.dbf"_qs}, {2}, true, "OTHER.dbf"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case works on its own copy, as one of them replaces PARTS.DBF and would spoil the
        // next.
        TempDir d;
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files))
            QFile::copy(dir.file(f), d.file(f));
        auto conn = openConnection(d.file(u"PARTS.DBF"_qs));
        wex::gui::ScriptedAnswers asked;
        // The first answer belongs to the engine's refusal of the name; the overwrite answers have
        // to be queued after it.
        asked.answer(1); // the engine's message
        for (int a : k.answers)
            asked.answer(a);
        QList<wex::gui::FileDialogRequest> requests;
        int turn = 0;
        wex::gui::setFileDialogScript([&](const wex::gui::FileDialogRequest &r) {
            requests << r;
            // Once the names are used up the script cancels, so a form that keeps asking cannot
            // loop without end.
            const QString f = turn < k.files.size() ? k.files[turn++] : QString();
            // A cancel has to stay empty; joined with the directory it would look like a chosen
            // path.
            return wex::gui::FileDialogAnswer{f.isEmpty() ? f : d.file(f)};
        });
        TDBProperties form;
        form.PrepareNewTable(u"BAD?NAME"_qs, conn.get(), &menu);
        EXPECT_EQ(form.ApplyOk(), k.made);
        // The script is installed globally and refers to locals of this round, so it is removed
        // before they go.
        wex::gui::clearFileDialogScript();
        ASSERT_GE(asked.asked().size(), 1);
        EXPECT_EQ(asked.asked()[0].caption, LangText(21));
        // Only the first 30 characters are compared, because the engine's own detail, passed here
        // as an empty string, is not known to the test.
        EXPECT_TRUE(asked.asked()[0].text.startsWith(rtl::Format(LangText(226), u"BAD?NAME"_qs, 9987, QString()).left(30)))
            << asked.asked()[0].text.toStdString();
        EXPECT_TRUE(asked.asked()[0].text.contains(u"9987"_qs));
        // One save dialog per entry in files: a refused replacement brings another one, an agreed
        // one does not.
        ASSERT_EQ(requests.size(), qMax(1, int(k.files.size())));
        EXPECT_TRUE(requests[0].save);
        EXPECT_EQ(requests[0].title, LangText(228));
        EXPECT_EQ(asked.asked().size(), 1 + k.answers.size());
        if (!k.answers.isEmpty()) {
            EXPECT_EQ(asked.asked()[1].caption, LangText(65));
            EXPECT_TRUE(asked.asked()[1].text.contains(u"PARTS"_qs));
        }
        EXPECT_TRUE(form.OkBtn->isEnabled()) << "the dialog stays usable";
        EXPECT_TRUE(form.CancelBtn->isEnabled());
        QStringList parts;
        conn->GetFieldNames(u"PARTS.DBF"_qs, parts);
        // file is null in the cancelled case and is tested first. Comparing as byte arrays
        // compares the text and not the pointers.
        const bool partsReplaced = k.file && QByteArray(k.file) == "PARTS.DBF";
        EXPECT_EQ(parts.contains(u"MENUINDEX"_qs), partsReplaced) << "PARTS.DBF is replaced only when agreed";
        if (k.file) {
            QStringList names;
            // This table has just the three menu columns, without an ID in front.
            conn->GetFieldNames(QString::fromLatin1(k.file), names);
            EXPECT_EQ(names, (QStringList{u"MENUINDEX"_qs, u"MENULINK"_qs, u"MENUTEXT"_qs}));
        }
    }
}

// The grid's editor takes only what a column can hold: the characters of the engine's name
// rule up to the name length, and up to three digits for a size; nothing is refused afterwards.
TEST_F(DBPropertiesForm, TheGridsEditorFiltersKeysByColumn)
{
    auto a = openConnection(makeAccessDb(dir, u"a.mdb"_qs, {u"CREATE TABLE Parts (Code TEXT(10), Name TEXT(20))"_qs}));
    auto access = openTable(a.get(), u"Parts"_qs);
    // Six characters more than the 64 that an Access name may have.
    const QString long70 = QString(70, u'x');
    // In the first case the keys . ! and [ are dropped, leaving abcd_e12345. That is 11 characters
    // and the limit is 10, so the last 5 is dropped too; the cell then shows the name in upper
    // case. A blank is dropped from a dBase name but kept in an Access name. For a size, 1x5-
    // leaves 15, and 2000 stops at 200 after three digits.
    struct Case {
        const char *name;
        bool dBase;
        int col;
        QString keys;
        QString typed; // what the editor holds
        QString cell;  // what the cell shows afterwards
    } cases[] = {
        {"dBase name", true, 1, u"a.b!c[d_e12345"_qs, u"abcd_e1234"_qs, u"ABCD_E1234"_qs},
        {"dBase name blank", true, 1, u"ab cd"_qs, u"abcd"_qs, u"ABCD"_qs},
        {"dBase size", true, 3, u"1x5-"_qs, u"15"_qs, u"15"_qs},
        {"dBase size length", true, 3, u"2000"_qs, u"200"_qs, u"200"_qs},
        {"Access name", false, 1, u"a.b c]d!e`f"_qs, u"ab cdef"_qs, u"ab cdef"_qs},
        {"Access name length", false, 1, long70, QString(64, u'x'), QString(64, u'x')},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The fixture's answers are shared by all cases, so an earlier message would otherwise be
        // blamed on this one.
        answers.clear();
        TDBProperties form;
        ASSERT_TRUE(form.Prepare(k.dBase ? table.get() : access.get()));
        showActive(form);
        EXPECT_EQ(typeIntoCell(form, 1, k.col, k.keys), k.typed);
        EXPECT_EQ(cell(form, 1, k.col), k.cell);
        // Reports each message with its text, which says more than a failed count.
        for (const auto &m : answers.asked())
            ADD_FAILURE() << "refused afterwards: " << m.text.toStdString();
        form.close();
    }
}

// A narrower text column cuts stored values: OK says how many would be cut and asks first; No
// keeps the table as it was and the dialog open, Yes restructures.
TEST_F(DBPropertiesForm, ShrinkingAColumnAsksBeforeValuesAreCut)
{
    // No comes first: it must leave the table untouched, so the Yes round starts from the same
    // data, and the checks after the loop see the result of Yes.
    for (const int answer : {2, 1}) {
        SCOPED_TRACE(answer == 1 ? "yes" : "no");
        answers.clear();
        answers.answer(answer);
        // The whole file is kept as bytes, so that No can be shown to have changed nothing at all.
        const QByteArray before = testsupport::readAll(dir.file(u"PARTS.DBF"_qs));
        TDBProperties form;
        ASSERT_TRUE(form.Prepare(table.get()));
        showActive(form);
        // At width 1 both A1 and B2 lose a character, which makes 2. At width 3 Bolt is cut and
        // the empty name is not, which makes 1. The question names the total of 3 and the count of
        // each column.
        EXPECT_EQ(typeIntoCell(form, 0, 3, u"1"_qs), u"1"_qs);
        EXPECT_EQ(typeIntoCell(form, 1, 3, u"3"_qs), u"3"_qs);
        // Narrowing the cells alone asks nothing; the stored values are counted when OK is
        // pressed.
        ASSERT_TRUE(answers.asked().isEmpty());
        form.OkBtn->click();
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().caption, LangText(65));
        EXPECT_EQ(answers.last().icon, wex::gui::MessageIcon::Warning);
        EXPECT_EQ(answers.last().text, rtl::Format(LangText(1740), 3, u"CODE (1): 2, NAME (3): 1"_qs));
        if (answer == 2) {
            EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
            EXPECT_TRUE(form.OkBtn->isEnabled());
            EXPECT_EQ(testsupport::readAll(dir.file(u"PARTS.DBF"_qs)), before);
            EXPECT_FALSE(QFile::exists(dir.file(u"PARTS.~DBF"_qs)));
            continue;
        }
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.LastResult(), int(QDialog::Accepted));
    }
    table->Close();
    auto t = bde::dbase::openTable(dir.file(u"PARTS.DBF"_qs), {.readOnly = true});
    t->readRecord(1);
    // A1 is cut to its first character and Bolt to its first three.
    EXPECT_EQ(t->value(0).toString(), u"A"_qs);
    EXPECT_EQ(t->value(1).toString(), u"Bol"_qs);
}

// The restructure copies deleted records with their values: a value a narrower column cuts in
// a deleted record is counted in the question as well, and is cut as counted.
TEST_F(DBPropertiesForm, ShrinkingAColumnCountsValuesOfDeletedRecords)
{
    // The record is added by opening the file exclusively, so the fixture's table has to let go of
    // it first.
    table->Close();
    {
        auto t = bde::dbase::openTable(dir.file(u"PARTS.DBF"_qs), {.exclusive = true});
        const qint64 rn = t->appendRecord({u"C3"_qs, u"Washer"_qs, 5});
        // A dBase deletion only marks the record; its values stay in the file, which is why they
        // can still be cut.
        t->setDeleted(rn, true);
        t->flush();
    }
    // Opened again only after the block above has released its exclusive hold on the file.
    table->Open();
    answers.answer(1);
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(table.get()));
    showActive(form);
    EXPECT_EQ(typeIntoCell(form, 1, 3, u"3"_qs), u"3"_qs);
    form.OkBtn->click();
    ASSERT_EQ(answers.asked().size(), 1);
    // Bolt in the first record and Washer in the deleted one are both longer than 3. Without the
    // deleted record the count would be 1.
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(1740), 2, u"NAME (3): 2"_qs));
    EXPECT_EQ(form.LastResult(), int(QDialog::Accepted));
    table->Close();
    auto t = bde::dbase::openTable(dir.file(u"PARTS.DBF"_qs), {.readOnly = true});
    // The deleted record is still counted: the restructure keeps it in its place as number 3, with
    // its mark.
    ASSERT_EQ(t->recordCount(), 3);
    t->readRecord(3);
    EXPECT_TRUE(t->isDeleted());
    EXPECT_EQ(t->value(1).toString(), u"Was"_qs);
}

// A narrower column that every stored value still fits is changed without a question.
TEST_F(DBPropertiesForm, ShrinkingAColumnThatCutsNothingAsksNothing)
{
    TDBProperties form;
    ASSERT_TRUE(form.Prepare(table.get()));
    showActive(form);
    // Bolt has exactly four characters, so this is the narrowest width that cuts nothing.
    EXPECT_EQ(typeIntoCell(form, 1, 3, u"4"_qs), u"4"_qs);
    form.OkBtn->click();
    // last() needs at least one message, so the text is fetched only when there is one.
    EXPECT_TRUE(answers.asked().isEmpty()) << (answers.asked().isEmpty() ? "" : answers.last().text.toStdString());
    EXPECT_EQ(form.LastResult(), int(QDialog::Accepted));
    table->Close();
    auto t = bde::dbase::openTable(dir.file(u"PARTS.DBF"_qs), {.readOnly = true});
    t->readRecord(1);
    EXPECT_EQ(t->value(1).toString(), u"Bolt"_qs);
}

} // namespace
