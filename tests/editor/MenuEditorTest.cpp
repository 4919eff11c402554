// The menu-table editor: the tree of points, editing a point's record, and writing exactly
// that record back.
#include "editor/dbTVMenuEditor.h"

#include "editor/DBProperties.h"
#include "editor/NewDBWiz.h"

#include "EditorFixtures.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeWidget>

using namespace edtest;

namespace
{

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

struct MenuEditor : ::testing::Test {
    void SetUp() override
    {
        loadEnglishTexts();
        c = openConnection(makeAccessDb(dir, u"menu.mdb"_qs, menuSql));
    }
    wex::gui::ScriptedAnswers answers;
    TempDir dir;
    std::unique_ptr<TwexDBConnection> c;
};

TEST_F(MenuEditor, TreeAndRecordOfAPoint)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Menu"_qs, c.get(), false);
    EXPECT_EQ(editor.windowTitle(), LangText(524) + u" - "_qs + c->GetDBName());
    ASSERT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 2);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->text(0), u"Tools"_qs);
    ASSERT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->child(0)->text(0), u"Hammers"_qs);
    EXPECT_EQ(editor.RecOfLabel->text(), rtl::Format(LangText(172), 3));
    ASSERT_NE(editor.MenuIndexEdit, nullptr);
    EXPECT_TRUE(editor.MenuIndexEdit->isReadOnly());
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Tools"_qs);
    auto *id = qobject_cast<QLineEdit *>(editor.FieldControl(u"ID"_qs));
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->isReadOnly()) << "a counter is never written";
    EXPECT_EQ(editor.findChild<QWidget *>(u"LabField_0"_qs)->objectName(), u"LabField_0"_qs);
    EXPECT_FALSE(editor.RegPostBtn->isEnabled());
    editor.resize(640, 480);
    editor.show();
    QApplication::processEvents();
    editor.grab().save(u"/tmp/i18_menueditor.png"_qs);
    EXPECT_LE(editor.MenuTextEdit->geometry().right(), editor.RecordEdit->viewport()->width()) << "nothing is cut off";
}

TEST_F(MenuEditor, EditsRoundTripToTheOneRecord)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Menu"_qs, c.get(), false);
    editor.DBTreeViewMenu->setCurrentItem(editor.DBTreeViewMenu->topLevelItem(0)->child(0));
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Hammers"_qs);
    editor.MenuTextEdit->setFocus();
    editor.MenuTextEdit->selectAll();
    QTest::keyClicks(editor.MenuTextEdit, u"Mallets"_qs);
    EXPECT_TRUE(editor.IsDirty());
    EXPECT_EQ(editor.DBTreeViewMenu->currentItem()->text(0), u"Mallets"_qs) << "the caption follows the text";
    auto *note = qobject_cast<QLineEdit *>(editor.FieldControl(u"Note (dk)"_qs));
    note->setText(u"soft"_qs);
    emit note->textEdited(u"soft"_qs);
    // leaving the point posts it
    editor.DBTreeViewMenu->setCurrentItem(editor.DBTreeViewMenu->topLevelItem(1));
    EXPECT_FALSE(editor.IsDirty());
    EXPECT_EQ(answers.asked().size(), 0);
    EXPECT_EQ(sqlRows(c.get(), u"SELECT MENUINDEX, MENUTEXT, [Note (dk)] FROM Menu ORDER BY ID"_qs),
              (QList<QVariantList>{{u"01"_qs, u"Tools"_qs, QVariant()},
                                   {u"0101"_qs, u"Mallets"_qs, u"soft"_qs},
                                   {u"02"_qs, u"Parts"_qs, u"x"_qs}}));
    const QString sql = editor.Record()->BuildModifySQL({u"MENUTEXT"_qs, u"Note (dk)"_qs});
    EXPECT_EQ(sql, u"update Menu\nset [MENUTEXT] = :MENUTEXT, [Note (dk)] = :Note2020dk20\nwhere [ID] = :OLD_ID"_qs);
}

TEST_F(MenuEditor, IdenticalRowsAreNeverChangedTogether)
{
    TDBTreeViewMenuEditor editor;
    editor.Prepare(u"Twins"_qs, c.get(), false);
    ASSERT_NE(editor.MenuTextEdit, nullptr);
    editor.MenuTextEdit->setText(u"Changed"_qs);
    emit editor.MenuTextEdit->textEdited(u"Changed"_qs);
    EXPECT_FALSE(editor.Post());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.contains(u"cannot be told apart"_qs)) << answers.last().text.toStdString();
    EXPECT_EQ(answers.last().caption, LangText(21));
    EXPECT_TRUE(editor.IsDirty()) << "the change stays on screen";
    EXPECT_EQ(editor.MenuTextEdit->text(), u"Changed"_qs);
    EXPECT_EQ(sqlRows(c.get(), u"SELECT MENUTEXT FROM Twins"_qs),
              (QList<QVariantList>{{u"Same"_qs}, {u"Same"_qs}}));
}

TEST_F(MenuEditor, DBaseRecordsAreWrittenByRecordNumber)
{
    {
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
    ASSERT_TRUE(record.ReadRecord(u"01"_qs, values));
    values[u"MENUTEXT"_qs] = u"Changed"_qs;
    EXPECT_EQ(record.PostRecord(values), QString());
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
    EXPECT_GE(editor.cbTableNames->count(), 3);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 0) << "no table named: nothing opened";
    EXPECT_FALSE(editor.OpenMenuTable(u"NoText"_qs));
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(529), LangText(135), u"MENUTEXT"_qs, u"NoText"_qs));
}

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
    wizard.DefineTable = defineTableWithoutWindow;
    wizard.Start(&list);
    wizard.NextBtn->click();
    wizard.ToTableCombo->setEditText(u"NewMenu"_qs);
    wizard.NextBtn->click();
    ASSERT_EQ(wizard.ResultType(), resNewAccessTable);
    editor.TakeNewTable(wizard);
    EXPECT_EQ(editor.cbTableNames->currentText(), u"NewMenu"_qs);
    ASSERT_EQ(editor.DBTreeViewMenu->topLevelItemCount(), 1);
    EXPECT_EQ(editor.DBTreeViewMenu->topLevelItem(0)->text(0), u"New Item"_qs);
    EXPECT_EQ(editor.MenuIndexEdit->text(), u"01"_qs);
    EXPECT_EQ(qobject_cast<QComboBox *>(editor.FieldControl(u"MENULINK"_qs))->currentText(), u"01"_qs);
}

} // namespace
