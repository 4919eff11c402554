// The menu-table editor: the tree of points, editing a point's record, and writing exactly
// that record back.
#include "editor/dbTVMenuEditor.h"
#include "support/TestSupport.h"

#include "editor/DBProperties.h"
#include "editor/NewDBWiz.h"

#include "EditorFixtures.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "views/Menusetu.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QAbstractItemView>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeWidget>

using namespace edtest;

namespace
{

// Menu has a counter as its primary key and a field name that must stand in brackets. Twins has no
// key and two rows alike in every field. NoText lacks MENUTEXT, one of the fields a menu table
// needs.
const QStringList menuSql = {
    u"CREATE TABLE Menu (ID COUNTER CONSTRAINT PK_ID PRIMARY KEY, MENUINDEX TEXT(10), MENULINK TEXT(10), "
    u"MENUTEXT TEXT(100), [Note (dk)] TEXT(20))"_qs,
    u"INSERT INTO Menu (MENUINDEX, MENULINK, MENUTEXT) VALUES ('01', '01', 'Tools')"_qs,
    u"INSERT INTO Menu (MENUINDEX, MENULINK, MENUTEXT) VALUES ('0101', '0101', 'Hammers')"_qs,
    u"INSERT INTO Menu (MENUINDEX, MENULINK, MENUTEXT, [Note (dk)]) VALUES ('02', '02', 'Parts', 'x')"_qs,
    u"CREATE TABLE Twins (MENUINDEX TEXT(10), MENULINK TEXT(10), MENUTEXT TEXT(100))"_qs,
    u"INSERT INTO Twins VALUES ('01', '01', 'Same')"_qs,
    u"INSERT INTO Twins VALUES ('01', '01', 'Same')"_qs,
    u"CREATE TABLE NoText (MENUINDEX TEXT(10), MENULINK TEXT(10))"_qs,
};

// GoogleTest builds a new fixture object for each test, so changes to the tables do not carry over
// to the next one. Members are destroyed in reverse order: the connection goes before the
// directory that holds its file, and answers outlives both.
struct MenuEditor : ::testing::Test {
    void SetUp() override
    {
        // Expectations mix LangText lookups with English literals such as "New Item", so the
        // English texts must be loaded before an editor is made.
        loadEnglishTexts();
        c = openConnection(makeAccessDb(dir, u"menu.mdb"_qs, menuSql));
    }
    wex::gui::ScriptedAnswers answers;
    TempDir dir;
    std::unique_ptr<TwexDBConnection> c;
};

// The tree is built from MENUINDEX, two digits a level: "0101" starts with "01" and so becomes a
// child of Tools, while "02" stands beside it. After Prepare the first record is already shown.
TEST_F(MenuEditor, TreeAndRecordOfAPoint)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Menu"_qs, c.get(), false);
    EXPECT_EQ(editor.windowTitle(), LangText(524) + u" - "_qs + c->GetDBName());
    ASSERT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 2);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->text(0), u"Tools"_qs);
    ASSERT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->child(0)->text(0), u"Hammers"_qs);
    // The label counts records at all depths, hence 3, although the tree has two top-level items.
    EXPECT_EQ(editor.RecOfLabel->text(), rtl::Format(LangText(172), 3));
    ASSERT_NE(editor.MenuIndexEdit, nullptr);
    EXPECT_TRUE(editor.MenuIndexEdit->isReadOnly());
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Tools"_qs);
    auto *id = qobject_cast<QLineEdit *>(editor.FieldControl(u"ID"_qs));
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->isReadOnly()) << "a counter is never written";
    EXPECT_EQ(editor.findChild<QWidget *>(u"LabField_0"_qs)->objectName(), u"LabField_0"_qs);
    EXPECT_FALSE(editor.RegPostBtn->isEnabled());
    // Widget geometry is only settled once the window has been shown and its events processed, so
    // the width check below has to come after both.
    editor.resize(640, 480);
    editor.show();
    QApplication::processEvents();
    testsupport::keepRender(editor, u"i18_menueditor"_qs);
    EXPECT_LE(editor.MenuTextEdit->geometry().right(), editor.RecordEdit->viewport()->width()) << "nothing is cut off";
}

// Post is never called here: moving to another point does the writing. The test changes one field
// by real key presses and another through its signal.
TEST_F(MenuEditor, EditsRoundTripToTheOneRecord)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Menu"_qs, c.get(), false);
    editor.DBTreeViewMenu->setCurrentItem(editor.DBTreeViewMenu->topLevelItem(0)->child(0));
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Hammers"_qs);
    editor.MenuTextEdit->setFocus();
    // With all the text selected, the first typed key replaces "Hammers" and the rest append,
    // leaving exactly "Mallets".
    editor.MenuTextEdit->selectAll();
    QTest::keyClicks(editor.MenuTextEdit, u"Mallets"_qs);
    EXPECT_TRUE(editor.IsDirty());
    EXPECT_EQ(editor.DBTreeViewMenu->currentItem()->text(0), u"Mallets"_qs) << "the caption follows the text";
    auto *note = qobject_cast<QLineEdit *>(editor.FieldControl(u"Note (dk)"_qs));
    note->setText(u"soft"_qs);
    // QLineEdit::setText does not emit textEdited, which Qt keeps for input by the user. The
    // signal is sent by hand so that the editor takes the new text as a change.
    emit note->textEdited(u"soft"_qs);
    // leaving the point posts it
    editor.DBTreeViewMenu->setCurrentItem(editor.DBTreeViewMenu->topLevelItem(1));
    EXPECT_FALSE(editor.IsDirty());
    EXPECT_EQ(answers.asked().size(), 0);
    // The whole table is read back by separate SQL, so a write that also hit a neighbour would
    // show. The note of Tools was never set and must still be null, not an empty string.
    EXPECT_EQ(sqlRows(c.get(), u"SELECT MENUINDEX, MENUTEXT, [Note (dk)] FROM Menu ORDER BY ID"_qs),
              (QList<QVariantList>{{u"01"_qs, u"Tools"_qs, QVariant()},
                                   {u"0101"_qs, u"Mallets"_qs, u"soft"_qs},
                                   {u"02"_qs, u"Parts"_qs, u"x"_qs}}));
    // A parameter name cannot hold a blank or parentheses, so each such character becomes "20":
    // "Note (dk)" gives Note, 20, 20, dk, 20. The where clause needs just the key, under its value
    // from before the edit, so the update meets one row.
    const QString sql = editor.Record()->BuildModifySQL({u"MENUTEXT"_qs, u"Note (dk)"_qs});
    EXPECT_EQ(sql, u"update Menu\nset [MENUTEXT] = :MENUTEXT, [Note (dk)] = :Note2020dk20\nwhere [ID] = :OLD_ID"_qs);
}

// Without a key a row can only be found by its field values, and here both rows have the same
// ones. An update would change the two together, so Post has to refuse and leave the table as it
// was.
TEST_F(MenuEditor, IdenticalRowsAreNeverChangedTogether)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Twins"_qs, c.get(), false);
    ASSERT_NE(editor.MenuTextEdit, nullptr);
    editor.MenuTextEdit->setText(u"Changed"_qs);
    emit editor.MenuTextEdit->textEdited(u"Changed"_qs);
    // A refused Post returns false and raises one message. The record stays dirty, so the typed
    // text is not lost.
    EXPECT_FALSE(editor.Post());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.contains(u"cannot be told apart"_qs)) << answers.last().text.toStdString();
    EXPECT_EQ(answers.last().caption, LangText(21));
    EXPECT_TRUE(editor.IsDirty()) << "the change stays on screen";
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Changed"_qs);
    EXPECT_EQ(sqlRows(c.get(), u"SELECT MENUTEXT FROM Twins"_qs),
              (QList<QVariantList>{{u"Same"_qs}, {u"Same"_qs}}));
}

// Here too the two records are alike in every field, but a dBase record also has its number in the
// file. That number tells them apart, so the write that Twins refuses succeeds here.
TEST_F(MenuEditor, DBaseRecordsAreWrittenByRecordNumber)
{
    {
        // The inner scope closes and releases the table before the connection opens the same file.
        auto table = createDbf(dir, u"MENU.DBF"_qs,
                               {{u"MENUINDEX"_qs, db::ftString, 10},
                                {u"MENULINK"_qs, db::ftString, 10},
                                {u"MENUTEXT"_qs, db::ftString, 100}});
        bde::TTable &t = *table;
        for (int i = 0; i < 2; ++i) {
            t.Append();
            t.FieldByName(u"MENUINDEX"_qs)->SetAsString(u"01"_qs);
            t.FieldByName(u"MENULINK"_qs)->SetAsString(u"01"_qs);
            t.FieldByName(u"MENUTEXT"_qs)->SetAsString(u"Same"_qs);
            t.Post();
        }
        t.Close();
    }
    auto d = openConnection(dir.file(u"MENU.DBF"_qs));
    TMenuRecordEditor record(d.get(), u"MENU.DBF"_qs);
    record.Load();
    EXPECT_TRUE(record.UseRecNo);
    QVariantMap values;
    // The index "01" fits both records. The checks at the end show that the first is the one read,
    // and PostRecord then writes back to that one.
    ASSERT_TRUE(record.ReadRecord(u"01"_qs, values));
    values[u"MENUTEXT"_qs] = u"Changed"_qs;
    // PostRecord reports through its return value: an empty string means success.
    EXPECT_EQ(record.PostRecord(values), QString());
    // The file is opened anew and read directly, past the connection under test. Record numbers
    // start at 1 but field positions at 0, so value(2) is MENUTEXT.
    auto t = bde::dbase::openTable(dir.file(u"MENU.DBF"_qs), {.readOnly = true});
    t->readRecord(1);
    EXPECT_EQ(t->value(2).toString(), u"Changed"_qs);
    t->readRecord(2);
    EXPECT_EQ(t->value(2).toString(), u"Same"_qs) << "only the record read is written";
}

TEST_F(MenuEditor, MissingMenuFieldIsNamed)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(QString(), c.get(), false);
    // The list must offer at least the three tables of menuSql. The check is not for an exact
    // count, so further tables in the database do no harm.
    EXPECT_GE(editor.cbTableNames->count(), 3);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 0) << "no table named: nothing opened";
    // OpenMenuTable returns false and raises one message that names both the absent field and the
    // table.
    EXPECT_FALSE(editor.OpenMenuTable(u"NoText"_qs));
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(529), LangText(135), u"MENUTEXT"_qs, u"NoText"_qs));
}

// Record numbers follow the tree from top to bottom, sub points included: Tools is 1, Hammers 2
// and Parts 3. One step back from Parts therefore lands on the child of Tools, not on Tools.
TEST_F(MenuEditor, NavigationAndRecordNumbers)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Menu"_qs, c.get(), false);
    for (const char *name : {"EditMenu", "Firstbtn", "PriorBtn", "Nextbtn", "LastBtn", "RecNoEdit", "MHelpAbout"})
        EXPECT_TRUE(editor.findChild<QObject *>(QLatin1String(name))) << name;
    editor.LastBtn->click();
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Parts"_qs);
    EXPECT_EQ(editor.RecNoEdit->text(), u"3"_qs);
    editor.PriorBtn->click();
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Hammers"_qs);
    editor.SelectRecordNumber(0);
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Hammers"_qs) << "0 selects nothing";
    // A number past the end brings a message with the number asked for and the highest one, here 4
    // and 3. Zero, just before, is ignored without a message, as the count of one shows.
    editor.SelectRecordNumber(4);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(47), 4, 3));
    editor.SelectRecordNumber(1);
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Tools"_qs);
}

TEST_F(MenuEditor, NewMenuTableStartsWithOnePoint)
{
    TDBFieldList list;
    for (const QString &name : {u"MENUINDEX"_qs, u"MENULINK"_qs, u"MENUTEXT"_qs}) {
        // Each field is handed to the list by moving its unique_ptr, so the list owns it and f
        // must not be used after Add.
        auto f = std::make_unique<TDBField>();
        f->Name = name;
        f->datatype = db::ftString;
        f->Width = 10;
        list.Add(std::move(f));
    }
    TDBTreeViewMenuEditor editor;
    editor.Prepare(QString(), c.get(), false);
    TNewDBWizard wizard;
    wizard.DefaultDBConnection = c.get();
    // The step that defines the table is a replaceable function. The one set here takes the place
    // of a dialog, so the wizard can run through without a modal window.
    wizard.DefineTable = defineTableWithoutWindow;
    wizard.Start(&list);
    // The first click leads to the page with the table name, the second finishes. The name has to
    // be entered between them.
    wizard.NextBtn->click();
    wizard.ToTableCombo->setEditText(u"NewMenu"_qs);
    wizard.NextBtn->click();
    ASSERT_EQ(wizard.ResultType(), resNewAccessTable);
    // TakeNewTable gets its facts from the wizard, so the wizard must have finished first. It
    // opens the new table and, since that is empty, adds one point with the index and link code
    // "01".
    editor.TakeNewTable(wizard);
    EXPECT_EQ(editor.cbTableNames->currentText(), u"NewMenu"_qs);
    ASSERT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 1);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->text(0), u"New Item"_qs);
    EXPECT_EQ(editor.MenuIndexEdit->text(), u"01"_qs);
    EXPECT_EQ(qobject_cast<QComboBox *>(editor.FieldControl(u"MENULINK"_qs))->currentText(), u"01"_qs);
}


// File/New of the editor: the wizard makes the table, the structure editor takes the offered
// fields, and the first point gets the link code Add gives (in Tornu mode a top-level "..00").
TEST_F(MenuEditor, NewMenuTableThroughFileNewGetsTheFirstFreeLinkCode)
{
    struct Case {
        bool tornu;
        const char *table;
        const char *link;
    };
    // Both passes work in the same database, so each needs a table name of its own. The mode
    // changes only the link code expected for the first point: "01" in plain mode, "0100" in Tornu
    // mode.
    for (const Case &k : {Case{false, "PlainMenu", "01"}, Case{true, "TornuMenu", "0100"}}) {
        SCOPED_TRACE(k.tornu ? "Tornu" : "plain");
        TDBTreeViewMenuEditor editor;
        editor.Prepare(QString(), c.get(), k.tornu);
        int wizards = 0, structures = 0;
        // The script stands in for the user whenever a dialog would run modally, and the value it
        // returns is that dialog's result. A dialog of another kind is cancelled, so the test
        // cannot hang waiting for input.
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            if (auto *w = qobject_cast<TNewDBWizard *>(&d)) {
                ++wizards;
                w->NextBtn->click();
                w->ToTableCombo->setEditText(QString::fromLatin1(k.table));
                w->NextBtn->click();
                // The last click has already set the wizard's own result. Passing that on lets the
                // caller see how the wizard really ended.
                return d.result();
            }
            if (auto *p = qobject_cast<TDBProperties *>(&d)) {
                ++structures;
                return p->ApplyOk() ? p->LastResult() : 2;
            }
            return wex::gui::mrCancel;
        });
        editor.MFileNew->trigger();
        // No message is expected, so one that came up is reported with its text. The list belongs
        // to the fixture and is cleared so that the second pass starts with an empty one.
        for (const auto &m : answers.asked())
            ADD_FAILURE() << m.text.toStdString();
        answers.clear();
        EXPECT_EQ(wizards, 1);
        EXPECT_EQ(structures, 1);
        EXPECT_EQ(editor.cbTableNames->currentText(), QString::fromLatin1(k.table));
        ASSERT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 1);
        EXPECT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->text(0), u"New Item"_qs);
        EXPECT_EQ(sqlRows(c.get(), u"SELECT MENUINDEX, MENULINK, MENUTEXT FROM "_qs + QString::fromLatin1(k.table)),
                  (QList<QVariantList>{{u"01"_qs, QString::fromLatin1(k.link), u"New Item"_qs}}));
        // the next top-level point gets a code of its own
        editor.MenuRegAddExecute();
        // Add writes its record at once, so plain SQL already finds two rows. Ordered by index,
        // the first point comes first, and the new one must not share its link code.
        const QList<QVariantList> rows = sqlRows(
            c.get(), u"SELECT MENULINK FROM "_qs + QString::fromLatin1(k.table) + u" ORDER BY MENUINDEX"_qs);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_NE(rows[1].value(0), rows[0].value(0));
    }
}

// The same menu as a dBase table or a table of the embedded engine; rows read back by a reader
// of their own (the dBase file itself, or plain SQL), as index|link|text in index order.
struct MenuTables : MenuEditor {
    // Filled only when makeMenu builds the dBase table, so conn(true) gives a null pointer before
    // that. As a member of the derived fixture it is destroyed before the directory in the base.
    std::unique_ptr<TwexDBConnection> dbf;
    // Each row holds index, link and text, in that order. The return value is the table name to
    // hand to Prepare; the connection that goes with it comes from conn.
    QString makeMenu(bool dBase, const QList<QStringList> &rows)
    {
        if (!dBase) {
            // The values are placed between quotes as they stand, so rows given to this helper
            // must not contain an apostrophe.
            QStringList sql{u"CREATE TABLE Tree (ID COUNTER CONSTRAINT PK_ID PRIMARY KEY, MENUINDEX TEXT(10), "
                            u"MENULINK TEXT(10), MENUTEXT TEXT(100))"_qs};
            for (const QStringList &r : rows)
                sql << u"INSERT INTO Tree (MENUINDEX, MENULINK, MENUTEXT) VALUES ('%1', '%2', '%3')"_qs.arg(r[0], r[1], r[2]);
            for (const QString &q : sql)
                c->GETADOConnection()->Execute(q);
            return u"Tree"_qs;
        }
        {
            auto table = createDbf(dir, u"TREE.DBF"_qs,
                                   {{u"MENUINDEX"_qs, db::ftString, 10},
                                    {u"MENULINK"_qs, db::ftString, 10},
                                    {u"MENUTEXT"_qs, db::ftString, 100}});
            for (const QStringList &r : rows) {
                table->Append();
                // The strings of a row are stored by position, so the field order in createDbf has
                // to match the order in the rows.
                for (int i = 0; i < 3; ++i)
                    table->Fields()[i]->SetAsString(r[i]);
                table->Post();
            }
            table->Close();
        }
        dbf = openConnection(dir.file(u"TREE.DBF"_qs));
        return u"TREE.DBF"_qs;
    }
    TwexDBConnection *conn(bool dBase) { return dBase ? dbf.get() : c.get(); }
    QStringList rowsOf(bool dBase)
    {
        QStringList out;
        if (dBase) {
            auto t = bde::dbase::openTable(dir.file(u"TREE.DBF"_qs), {.readOnly = true});
            // Record numbers run from 1 up to and including the count. A deleted dBase record
            // stays in the file with a mark and is still counted, so it has to be skipped here.
            for (qint64 r = 1; r <= t->recordCount(); ++r) {
                t->readRecord(r);
                if (!t->isDeleted())
                    out << u"%1|%2|%3"_qs.arg(t->value(0).toString().trimmed(), t->value(1).toString().trimmed(),
                                              t->value(2).toString().trimmed());
            }
        } else {
            for (const QVariantList &r : sqlRows(c.get(), u"SELECT MENUINDEX, MENULINK, MENUTEXT FROM Tree"_qs))
                out << u"%1|%2|%3"_qs.arg(r[0].toString(), r[1].toString(), r[2].toString());
        }
        // Only the index is compared, because "|" sorts after the digits: as whole strings
        // "0101|..." would come before "01|...". By index alone the parent "01" precedes its child
        // "0101".
        std::sort(out.begin(), out.end(),
                  [](const QString &a, const QString &b) { return a.section(u'|', 0, 0) < b.section(u'|', 0, 0); });
        return out;
    }
    // The search covers all levels, as sub points would otherwise be missed. If several points
    // share a caption, such as "New Item", the first match is returned; if none does, null.
    QTreeWidgetItem *node(TDBTreeViewMenuEditor &e, const QString &caption)
    {
        const auto found = e.DBTreeViewMenu->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
};

const QList<QStringList> startRows{{u"01"_qs, u"01"_qs, u"Tools"_qs},
                                   {u"0101"_qs, u"0101"_qs, u"Hammers"_qs},
                                   {u"02"_qs, u"02"_qs, u"Parts"_qs}};

// One long run of add, add below, insert and delete, where each step builds on the rows left by
// the one before. Both engines must end up with the same rows.
TEST_F(MenuTables, EditsRoundTripOnBothEngines)
{
    for (const bool dBase : {false, true}) {
        SCOPED_TRACE(dBase ? "dBase" : "embedded engine");
        // A fresh set of answers in each pass lets the message counts below start at zero for both
        // engines.
        wex::gui::ScriptedAnswers asked;
        const QString table = makeMenu(dBase, startRows);
        TDBTreeViewMenuEditor editor;
        editor.Prepare(table, conn(dBase), false);
        ASSERT_NE(node(editor, u"Parts"_qs), nullptr);

        // add: after the last point of the level, with the next free code
        editor.DBTreeViewMenu->setCurrentItem(node(editor, u"Parts"_qs));
        editor.MenuRegAddExecute();
        EXPECT_EQ(editor.MenuIndexEdit->text(), u"03"_qs) << "the new point is shown";
        // add sub menu below Tools
        editor.DBTreeViewMenu->setCurrentItem(node(editor, u"Tools"_qs));
        editor.MenuRegAddSubExecute();
        // Tools already has the sub point "0101", so the next one below it is "0102".
        EXPECT_EQ(editor.MenuIndexEdit->text(), u"0102"_qs);
        EXPECT_EQ(editor.RecOfLabel->text(), rtl::Format(LangText(172), 5));
        // a new point's text posts like any other change
        editor.MenuTextEdit->setText(u"Saws"_qs);
        emit editor.MenuTextEdit->textEdited(u"Saws"_qs);
        EXPECT_FALSE(editor.MenuRegAdd->isEnabled()) << "a pending change comes first";
        ASSERT_TRUE(editor.Post());
        // insert before Parts: Parts and what follows move down
        editor.DBTreeViewMenu->setCurrentItem(node(editor, u"Parts"_qs));
        editor.MenuRegInsertExecute();
        EXPECT_EQ(editor.MenuIndexEdit->text(), u"02"_qs);
        EXPECT_EQ(asked.asked().size(), 0);
        // Inserting moves the indexes but not the links. Parts goes from 02 to 03 and keeps link
        // 02; the point added earlier goes from 03 to 04 and keeps 03. The inserted point takes
        // index 02 and the first free top-level link, 04.
        EXPECT_EQ(rowsOf(dBase), (QStringList{u"01|01|Tools"_qs, u"0101|0101|Hammers"_qs, u"0102|0102|Saws"_qs,
                                              u"02|04|New Item"_qs, u"03|02|Parts"_qs, u"04|03|New Item"_qs}));

        // delete a point with sub points: asked with the extra line; No keeps everything
        editor.DBTreeViewMenu->setCurrentItem(node(editor, u"Tools"_qs));
        // The two queued answers serve the two delete calls below: with 2 all six rows remain,
        // with 1 the point is deleted.
        asked.answer(2).answer(1);
        editor.MenuRegDeleteExecute();
        ASSERT_EQ(asked.asked().size(), 1);
        EXPECT_EQ(asked.last().caption, LangText(24));
        EXPECT_EQ(asked.last().text, LangText(161) + u"&&Tools&&"_qs + LangText(162));
        EXPECT_EQ(rowsOf(dBase).size(), 6);
        editor.MenuRegDeleteExecute();
        // Tools takes its sub points 0101 and 0102 with it. The remaining 02, 03 and 04 become 01,
        // 02 and 03, while their links 04, 02 and 03 stay as they were.
        EXPECT_EQ(rowsOf(dBase), (QStringList{u"01|04|New Item"_qs, u"02|02|Parts"_qs, u"03|03|New Item"_qs}))
            << "the rest is renumbered";
        EXPECT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 3);
        EXPECT_EQ(editor.RecOfLabel->text(), rtl::Format(LangText(172), 3));
        EXPECT_EQ(editor.MenuTextEdit->text(), editor.DBTreeViewMenu->currentItem()->text(0));
    }
}

TEST_F(MenuTables, RenumberClosesGaps)
{
    for (const bool dBase : {false, true}) {
        SCOPED_TRACE(dBase ? "dBase" : "embedded engine");
        const QString table = makeMenu(dBase, {{u"01"_qs, u"01"_qs, u"A"_qs},
                                               {u"0105"_qs, u"0101"_qs, u"B"_qs},
                                               {u"07"_qs, u"02"_qs, u"C"_qs}});
        TDBTreeViewMenuEditor editor;
        editor.Prepare(table, conn(dBase), false);
        // Each level is counted anew from 01: "0105", the only child of A, becomes "0101", and
        // "07" becomes "02". The links are left alone.
        editor.MenuReIndexClick();
        EXPECT_EQ(rowsOf(dBase), (QStringList{u"01|01|A"_qs, u"0101|0101|B"_qs, u"02|02|C"_qs}));
        editor.DBTreeViewMenu->setCurrentItem(node(editor, u"C"_qs));
        EXPECT_EQ(editor.MenuIndexEdit->text(), u"02"_qs) << "the record follows the new index";
    }
}

TEST_F(MenuTables, FreeLinkCodesAndTornuCodes)
{
    const QString table = makeMenu(false, startRows);
    {
        TDBTreeViewMenuEditor editor;
        editor.Prepare(table, c.get(), false);
        editor.DBTreeViewMenu->setCurrentItem(node(editor, u"Hammers"_qs));
        editor.FillLinkCodes();
        ASSERT_NE(editor.MenuLinkCombo, nullptr);
        ASSERT_GE(editor.MenuLinkCombo->count(), 2);
        EXPECT_EQ(editor.MenuLinkCombo->itemText(0), u"0101"_qs) << "its own code is offered";
        EXPECT_EQ(editor.MenuLinkCombo->itemText(1), u"0102"_qs);
        // A code below "01" is that prefix and two digits, 0101 to 0199, which makes 99. None
        // drops out, since the only one in use belongs to the point being edited.
        EXPECT_EQ(editor.MenuLinkCombo->count(), 99);
        EXPECT_FALSE(editor.IsDirty()) << "filling the list changes nothing";
        EXPECT_EQ(editor.MenuLinkCombo->currentText(), u"0101"_qs);
        editor.DBTreeViewMenu->setCurrentItem(node(editor, u"Parts"_qs));
        editor.MenuRegAddExecute();
    }
    {
        TDBTreeViewMenuEditor editor;
        // The second editor opens the same table in Tornu mode, with the point just added in plain
        // mode already in it.
        editor.Prepare(table, c.get(), true);
        editor.DBTreeViewMenu->setCurrentItem(node(editor, u"Parts"_qs));
        editor.MenuRegAddExecute();
        editor.FillLinkCodes();
        EXPECT_EQ(editor.MenuLinkCombo->itemText(0), u"0100"_qs) << "top-level codes of Tornu end in 00";
    }
    // The index goes on from 03 to 04 whatever the mode. Only the form of the link code differs.
    EXPECT_EQ(rowsOf(false), (QStringList{u"01|01|Tools"_qs, u"0101|0101|Hammers"_qs, u"02|02|Parts"_qs,
                                          u"03|03|New Item"_qs, u"04|0100|New Item"_qs}));
}

// Two digits go to each level, so the index of L5 fills the ten characters of MENUINDEX. A sixth
// level would need twelve.
TEST_F(MenuTables, SubMenusStopAtTheDepthLimit)
{
    const QString table = makeMenu(false, {{u"01"_qs, u"01"_qs, u"L1"_qs},
                                           {u"0101"_qs, u"0101"_qs, u"L2"_qs},
                                           {u"010101"_qs, u"010101"_qs, u"L3"_qs},
                                           {u"01010101"_qs, u"01010101"_qs, u"L4"_qs},
                                           {u"0101010101"_qs, u"0101010101"_qs, u"L5"_qs}});
    TDBTreeViewMenuEditor editor;
    editor.Prepare(table, c.get(), false);
    for (const auto &[caption, offered] : {std::pair{u"L1"_qs, true}, {u"L4"_qs, true}, {u"L5"_qs, false}}) {
        editor.DBTreeViewMenu->setCurrentItem(node(editor, caption));
        // Sending the signal by hand brings the actions up to date for the selected point without
        // opening the popup.
        editor.RegMenuPopup->aboutToShow();
        EXPECT_EQ(editor.MenuRegAddSub->isEnabled(), offered) << caption.toStdString();
        EXPECT_TRUE(editor.MenuRegDelete->isEnabled());
    }
    editor.CloseMenuTable();
    editor.RegMenuPopup->aboutToShow();
    EXPECT_FALSE(editor.MenuRegAdd->isEnabled());
    EXPECT_FALSE(editor.MenuRegInsert->isEnabled());
}

TEST_F(MenuEditor, KeysOfTheRecordControls)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Menu"_qs, c.get(), false);
    editor.show();
    QApplication::processEvents();
    // ID, MENUINDEX, MENULINK, MENUTEXT, Note (dk)
    QWidget *link = editor.FieldControl(u"MENULINK"_qs);
    QWidget *note = editor.FieldControl(u"Note (dk)"_qs);
    editor.MenuTextEdit->setFocus();
    QTest::keyClick(editor.MenuTextEdit, Qt::Key_Down);
    // QWidget::focusWidget gives the child of this window that last took the focus, even when the
    // window itself is not active. The test therefore does not depend on the desktop.
    EXPECT_EQ(editor.focusWidget(), note);
    QTest::keyClick(note, Qt::Key_Down);
    EXPECT_EQ(editor.focusWidget(), note) << "Down in the last control stays";
    QTest::keyClick(note, Qt::Key_Up);
    QTest::keyClick(editor.MenuTextEdit, Qt::Key_Up);
    // MENULINK is a combo box, and the focus may sit on the line edit inside it, so a parent that
    // is the combo counts as well.
    EXPECT_TRUE(editor.focusWidget() == link || editor.focusWidget()->parentWidget() == link);
    // Enter in an edit goes on to the next control
    editor.MenuTextEdit->setFocus();
    QTest::keyClick(editor.MenuTextEdit, Qt::Key_Return);
    EXPECT_EQ(editor.focusWidget(), note);
    // a hyphen never reaches the link code
    auto *combo = qobject_cast<QComboBox *>(link);
    QTest::keyClicks(combo->lineEdit(), u"-"_qs);
    EXPECT_EQ(combo->currentText(), u"01"_qs);
    // Esc undoes the typing of an edit; Ctrl+Enter posts
    editor.MenuTextEdit->setFocus();
    QTest::keyClicks(editor.MenuTextEdit, u"X"_qs);
    EXPECT_TRUE(editor.IsDirty());
    // The first use of Esc is the edit's own undo. It must leave nothing more to undo, so the
    // typing that follows starts from a clean state.
    QTest::keyClick(editor.MenuTextEdit, Qt::Key_Escape);
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Tools"_qs);
    EXPECT_FALSE(editor.MenuTextEdit->isUndoAvailable());
    QTest::keyClicks(editor.MenuTextEdit, u"Y"_qs);
    QTest::keyClick(editor.MenuTextEdit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(editor.IsDirty());
    // The stored text is compared with what the edit shows, not with a fixed string, because where
    // the typed letter lands depends on the cursor and the selection at that moment.
    EXPECT_EQ(sqlRows(c.get(), u"SELECT MENUTEXT FROM Menu WHERE MENUINDEX = '01'"_qs),
              (QList<QVariantList>{{editor.MenuTextEdit->text()}}));
    EXPECT_NE(editor.MenuTextEdit->text(), u"Tools"_qs);
    // Esc while dirty, with nothing to undo, cancels the record
    note->setFocus();
    // QLineEdit::setText clears the undo history. Esc then finds nothing to undo in the edit and
    // goes on to drop the changes of the whole record.
    qobject_cast<QLineEdit *>(note)->setText(u"zz"_qs);
    emit qobject_cast<QLineEdit *>(note)->textEdited(u"zz"_qs);
    QTest::keyClick(note, Qt::Key_Escape);
    EXPECT_FALSE(editor.IsDirty());
    EXPECT_EQ(qobject_cast<QLineEdit *>(note)->text(), QString());
    EXPECT_EQ(answers.asked().size(), 0);
}


TEST_F(MenuEditor, MenuPropertiesRenameTheMenuFields)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Menu"_qs, c.get(), false);
    ASSERT_TRUE(editor.Menuproperties->isEnabled());
    int runs = 0;
    // The script handles only the setup dialog and gives no result for others. Counting the runs
    // proves that the dialog really came up.
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto *setup = qobject_cast<TMenuSetup *>(&d);
        if (!setup)
            return std::nullopt;
        ++runs;
        EXPECT_EQ(setup->SetupMode(), msMenuOnly);
        setup->TextComboBox->setCurrentText(u"Note (dk)"_qs);
        // The dialog's own OK handler is called first, so that the chosen field is taken over
        // before the modal run ends with mrOk.
        setup->OkBtnClick();
        return wex::gui::mrOk;
    });
    editor.MenupropertiesClick();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(answers.asked().size(), 0);
    // The tree and the record editor each keep the name of the text field. Both must change, or
    // captions and records would come from different fields.
    EXPECT_EQ(editor.DBTreeViewMenu->MenuTextName(), u"Note (dk)"_qs);
    EXPECT_EQ(editor.Record()->MenuTextName, u"Note (dk)"_qs);
    ASSERT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 2);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItem(1)->text(0), u"x"_qs) << "the reopened menu shows the new text field";
}

} // namespace
