// The menu set-up dialog: what it shows for a table with and without a menu, its checks in
// order, and what OK writes in each mode.

#include "TreeMenuFixtures.h"
#include "core/ui/Language.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "views/Menusetu.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace menutest;

namespace
{

// Keeps the order of the box, so the comparisons below check the order of the fields as well as
// their names.
QStringList items(QComboBox *c)
{
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

// Runs the dialog on menu, doing work while it shows; the result of Execute.
bool runDialog(TMenuSetup &dialog, TDBTreeViewMenu &menu, bool onlyMenu, const std::function<void()> &work)
{
    // The script has to exist before Execute starts the modal dialog and until it returns. The
    // work may click buttons; d.result() then passes on what they set, or 0 when nothing closed
    // the dialog.
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        work();
        return d.result();
    });
    return dialog.Execute(&menu, onlyMenu);
}

} // namespace

TEST(MenuSetupDialog, ATableWithoutMenuShowsNoMenuAndItsIndexedFields)
{
    for (Engine e : {DBasePlain, Access}) {
        MenuSetupFiles files;
        files.build(e);
        // Without its set-up file the data table has no menu, and OpenMenu returns -1. The menu
        // object still knows the data table, from which the dialog fills its list of link fields.
        QFile::remove(files.idb);
        TDBTreeViewMenu menu;
        ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), -1);
        TMenuSetup dialog;
        runDialog(dialog, menu, false, [&] {
            EXPECT_EQ(dialog.MenuLab1->text(), LangText(247));
            EXPECT_TRUE(dialog.Menulab2->text().isEmpty());
            // The three boxes choose fields of the menu table and have nothing to offer while
            // there is none.
            for (QComboBox *c : {dialog.LinkComboBox, dialog.TextComboBox, dialog.IndexComboBox})
                EXPECT_FALSE(c->isEnabled());
            // the data table's own connection, its tables to choose from
            EXPECT_TRUE(dialog.TableComboBox->isEnabled());
            // Access may link by any field, here ID, CODE and MENULINK. The dBASE table is limited
            // to indexed fields, so the plain one offers CODE alone, while the indexed one in the
            // next test offers MENULINK too.
            if (e == Access)
                EXPECT_EQ(items(dialog.DBLinkCombo), (QStringList{u"ID"_qs, u"CODE"_qs, u"MENULINK"_qs}));
            else
                EXPECT_EQ(items(dialog.DBLinkCombo), (QStringList{u"CODE"_qs})); // only indexed fields
            EXPECT_TRUE(dialog.DBlab1->toolTip().endsWith(e == Access ? u"DATA"_qs : u"DATA.DBF"_qs))
                << dialog.DBlab1->toolTip().toStdString();
        });
    }
}

TEST(MenuSetupDialog, OkChecksTheChoiceInOrderThenWritesBothSections)
{
    MenuSetupFiles files;
    files.build(DBaseIndexed);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    TMenuSetup dialog;
    struct Case {
        QString link, text, index, dblink;
        QString message;
        // A pointer to member names the box that should get the focus; it is applied to the dialog
        // after each click.
        QComboBox *TMenuSetup::*focus;
    };
    // Builds the expected message from the labels of the two boxes, so the dialog has to be
    // constructed before the list of cases.
    auto same = [&](QLabel *a, QLabel *b) { return rtl::Format(LangText(526), a->text(), b->text()); };
    // Each case gets one step further than the one before: first a missing link, text or index,
    // then two boxes with the same field, and last a missing link field of the data table. Since
    // later boxes are still empty in the early cases, the message shows which check comes first.
    // For two equal fields the focus goes to the first of the pair.
    const QList<Case> cases = {
        {QString(), QString(), QString(), QString(), LangText(249), &TMenuSetup::LinkComboBox},
        {u"MENULINK"_qs, QString(), QString(), QString(), LangText(250), &TMenuSetup::TextComboBox},
        {u"MENULINK"_qs, u"MENUTEXT"_qs, QString(), QString(), LangText(248), &TMenuSetup::IndexComboBox},
        {u"MENULINK"_qs, u"MENULINK"_qs, u"MENUINDEX"_qs, QString(), same(dialog.LinkLab, dialog.TextLab),
         &TMenuSetup::LinkComboBox},
        {u"MENULINK"_qs, u"MENUTEXT"_qs, u"MENULINK"_qs, QString(), same(dialog.LinkLab, dialog.IndexLab),
         &TMenuSetup::LinkComboBox},
        {u"MENULINK"_qs, u"MENUTEXT"_qs, u"MENUTEXT"_qs, QString(), same(dialog.TextLab, dialog.IndexLab),
         &TMenuSetup::TextComboBox},
        {u"MENULINK"_qs, u"MENUTEXT"_qs, u"MENUINDEX"_qs, QString(), LangText(251), &TMenuSetup::DBLinkCombo},
    };
    const bool ok = runDialog(dialog, menu, false, [&] {
        EXPECT_TRUE(dialog.MenuLab1->toolTip().endsWith(u"MENU.DBF"_qs)) << dialog.MenuLab1->toolTip().toStdString();
        EXPECT_EQ(dialog.LinkComboBox->currentText(), u"MENULINK"_qs);
        EXPECT_EQ(dialog.DBLinkCombo->currentText(), u"MENULINK"_qs);
        EXPECT_EQ(items(dialog.DBLinkCombo), (QStringList{u"CODE"_qs, u"MENULINK"_qs}));
        viewtest::renderPng(dialog, u"menusetup"_qs);
        for (const Case &c : cases) {
            // findText gives -1 for a name that is not in the list, and setCurrentIndex(-1) leaves
            // the box without a choice.
            auto pick = [](QComboBox *box, const QString &v) { box->setCurrentIndex(box->findText(v)); };
            pick(dialog.LinkComboBox, c.link);
            pick(dialog.TextComboBox, c.text);
            pick(dialog.IndexComboBox, c.index);
            pick(dialog.DBLinkCombo, c.dblink);
            // New answers for each case, so the count of questions starts from zero and must be
            // exactly one.
            wex::gui::ScriptedAnswers answers;
            answers.answer(1);
            dialog.OkBtn->click();
            ASSERT_EQ(answers.asked().size(), 1) << c.message.toStdString();
            EXPECT_EQ(answers.last().text, c.message);
            EXPECT_EQ(answers.last().caption, LangText(21));
            EXPECT_EQ(answers.last().icon, wex::gui::MessageIcon::Error);
            EXPECT_EQ(dialog.focusWidget(), dialog.*(c.focus)) << c.message.toStdString();
            // The result is still 0: a failed check keeps the dialog open for the next case.
            EXPECT_EQ(dialog.result(), 0);
        }
        // Removes the set-up file, so the section read after the dialog can only come from what OK
        // writes.
        QFile::remove(files.idb);
        // The last case left valid choices in the other three boxes; only this one is still empty.
        dialog.DBLinkCombo->setCurrentIndex(dialog.DBLinkCombo->findText(u"MENULINK"_qs));
        wex::gui::ScriptedAnswers none;
        dialog.OkBtn->click();
        EXPECT_TRUE(none.asked().isEmpty());
    });
    EXPECT_TRUE(ok);
    // The data table's file says which menu table to use and through which field. Alias and table
    // name stay empty for a dBASE menu, which is named by its file.
    EXPECT_EQ(rtl::IniFile(files.idb).ReadSectionValues(u"MenuLink"_qs),
              (QStringList{u"File=MENU.DBF"_qs, u"Link=MENULINK"_qs, u"DBAlias="_qs, u"DBTable="_qs}));
    // The menu table has a set-up file of its own with the roles of its fields, so several data
    // tables could share one menu.
    EXPECT_EQ(rtl::IniFile(files.dir.file(u"MENU.IDB"_qs)).ReadSectionValues(u"MenuSetup"_qs),
              (QStringList{u"Index=MENUINDEX"_qs, u"Link=MENULINK"_qs, u"Text=MENUTEXT"_qs}));
    // the caller's menu was left alone
    EXPECT_EQ(menu.DBConnection(), files.conn.get());
}

TEST(MenuSetupDialog, NoMenuUnlinksTheTable)
{
    MenuSetupFiles files;
    files.build(DBaseIndexed);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    TMenuSetup dialog;
    const bool ok = runDialog(dialog, menu, false, [&] {
        // Clears the menu in the dialog only; the files change when OK is clicked. OK then skips
        // the checks on the field boxes, as there is no menu to describe.
        dialog.NoMenuBtn->click();
        EXPECT_EQ(dialog.MenuLab1->text(), LangText(247));
        EXPECT_FALSE(dialog.LinkComboBox->isEnabled());
        wex::gui::ScriptedAnswers none;
        dialog.OkBtn->click();
        EXPECT_TRUE(none.asked().isEmpty());
    });
    EXPECT_TRUE(ok);
    // File is emptied while Link keeps its old value. The empty File is what unlinks the table, as
    // the new menu object below gets -1 from the same set-up file.
    EXPECT_EQ(rtl::IniFile(files.idb).ReadSectionValues(u"MenuLink"_qs),
              (QStringList{u"File="_qs, u"Link=MENULINK"_qs, u"DBAlias="_qs, u"DBTable="_qs}));
    TDBTreeViewMenu again;
    EXPECT_EQ(again.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), -1);
}

TEST(MenuSetupDialog, MenuOnlyNamesTheFieldsAndWritesOnlyTheMenuSection)
{
    MenuSetupFiles files;
    files.build(Access);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    // Keeps the bytes of the data table's set-up file to show afterwards that this mode does not
    // touch it.
    const QByteArray dataIdb = testsupport::readAll(files.idb);
    TMenuSetup dialog;
    const bool ok = runDialog(dialog, menu, true, [&] {
        EXPECT_EQ(dialog.LinkMenuLab->text(), LangText(581));
        // These controls concern the link to the data table, which can't be changed in this mode.
        // isVisible can be used here because the work runs while the dialog is showing.
        for (QWidget *w : std::initializer_list<QWidget *>{dialog.Menulab2, dialog.DBlab1, dialog.DbLab2, dialog.ToLab,
                                                           dialog.DBLinkCombo, dialog.OpenBtn, dialog.NoMenuBtn})
            EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
        // The menu table is shown but fixed, so the field names are written for the menu that was
        // passed in.
        EXPECT_FALSE(dialog.TableComboBox->isEnabled());
        EXPECT_EQ(dialog.TableComboBox->currentText(), u"MENU"_qs);
        viewtest::renderPng(dialog, u"menusetup-menuonly"_qs);
        dialog.TextComboBox->setCurrentIndex(dialog.TextComboBox->findText(u"MENUTEXT"_qs));
        wex::gui::ScriptedAnswers none;
        dialog.OkBtn->click();
        EXPECT_TRUE(none.asked().isEmpty());
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(dialog.TreeMenu(), &menu);
    EXPECT_EQ(testsupport::readAll(files.idb), dataIdb);
    // The path is asked of the menu, which knows where the set-up file of its menu table lies.
    EXPECT_EQ(rtl::IniFile(menu.GetMEnuTableIDBFile()).ReadSectionValues(u"MenuSetup"_qs),
              (QStringList{u"Index=MENUINDEX"_qs, u"Link=MENULINK"_qs, u"Text=MENUTEXT"_qs}));
}

TEST(MenuSetupDialog, NoMenuGivesFalseAtOnce)
{
    TMenuSetup dialog;
    // The script would accept the dialog at once, so if it did open the test would fail on the
    // result instead of waiting for input.
    wex::gui::ScopedModalScript script([](QDialog &) -> std::optional<int> { return 1; });
    EXPECT_FALSE(dialog.Execute(nullptr));
    EXPECT_EQ(script.runs(), 0);
}
