// The main window over a data table with a tree menu: a menu table and a data table linked by
// the data table's set-up file, built by code as dBase tables or as two tables of an
// Access-type database of the embedded engine.
#pragma once

#include "MainFixtures.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "platform/bde/Table.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "views/DbTVMenu.h"

#include <QFile>
#include <QTreeWidgetItemIterator>

namespace maintest
{

enum class MenuEngine { DBase, Access };

inline const char *engineName(MenuEngine e)
{
    return e == MenuEngine::DBase ? "DBase" : "Access";
}

struct MenuRow {
    QString index, link, text;
};

struct DataRow {
    QString code, name;
    QVariant qty; // null: no value
    QString link; // a null string: no link
};

class MainTreeTest : public MainWindowTest
{
protected:
    static QList<MenuRow> menuRows()
    {
        return {{u"01"_qs, u"01"_qs, u"Motors"_qs},
                {u"0101"_qs, u"0101"_qs, u"Small motors"_qs},
                {u"0102"_qs, u"0102"_qs, u"Big motors"_qs},
                {u"02"_qs, u"02"_qs, u"Cables"_qs},
                {u"03"_qs, QString(), u"No code"_qs},
                {u"04"_qs, u"04"_qs, u"Lamps"_qs}};
    }
    // Two records under 0101, one under 0102 and 02, none under 04, one without a link, three of two codes
    // that match no point (77 and 88).
    static QList<DataRow> dataRows()
    {
        return {{u"R1"_qs, u"Alpha"_qs, 10, u"0101"_qs},   {u"R2"_qs, u"O'Brien"_qs, 20, u"0101"_qs},
                {u"R3"_qs, u"Gamma"_qs, 30, u"0102"_qs},   {u"R4"_qs, u"Delta"_qs, QVariant(), u"02"_qs},
                {u"R5"_qs, u"Epsilon"_qs, 50, QString()},  {u"R6"_qs, u"Zeta"_qs, 60, u"77"_qs},
                {u"R7"_qs, u"Eta"_qs, 70, u"77"_qs},       {u"R8"_qs, u"Theta"_qs, 80, u"88"_qs}};
    }

    static void writeText(const QString &file, const QString &text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    static QString sqlText(const QString &v)
    {
        return v.isNull() ? u"NULL"_qs : u'\'' + QString(v).replace(u'\'', u"''"_qs) + u'\'';
    }

    void makeDbfMenu(const QString &folder, const QList<MenuRow> &rows, const QString &name = u"MENU.DBF"_qs)
    {
        auto t = edtest::createTableIn(folder, name,
                                       {{u"MENUINDEX"_qs, db::ftString, 10},
                                        {u"MENULINK"_qs, db::ftString, 10},
                                        {u"MENUTEXT"_qs, db::ftString, 60}},
                                       {u"MENUINDEX"_qs});
        QList<QVariantList> values;
        for (const MenuRow &r : rows)
            values << QVariantList{r.index, r.link, r.text};
        edtest::appendRows(*t, values);
        t->Close();
    }

    QString makeDbfData(const QString &folder, const QList<DataRow> &rows, const QString &name = u"DATA.DBF"_qs)
    {
        auto t = edtest::createTableIn(folder, name,
                                       {{u"CODE"_qs, db::ftString, 10},
                                        {u"NAME"_qs, db::ftString, 20},
                                        {u"QTY"_qs, db::ftInteger, 6},
                                        {u"MENULINK"_qs, db::ftString, 10}},
                                       {u"CODE"_qs, u"MENULINK"_qs});
        QList<QVariantList> values;
        for (const DataRow &r : rows)
            values << QVariantList{r.code, r.name, r.qty, r.link};
        edtest::appendRows(*t, values);
        t->Close();
        return QDir(folder).filePath(name);
    }

    QString makeAccessData(const QList<MenuRow> &menu, const QList<DataRow> &rows)
    {
        QStringList sql{
            u"CREATE TABLE MENU (ID COUNTER PRIMARY KEY, MENUINDEX TEXT(10), MENULINK TEXT(10), MENUTEXT TEXT(60))"_qs,
            u"CREATE TABLE DATA (ID COUNTER PRIMARY KEY, CODE TEXT(10), NAME TEXT(20), QTY INTEGER, MENULINK TEXT(10))"_qs};
        for (const MenuRow &r : menu)
            sql << u"INSERT INTO MENU (MENUINDEX, MENULINK, MENUTEXT) VALUES (%1, %2, %3)"_qs.arg(
                sqlText(r.index), sqlText(r.link), sqlText(r.text));
        for (const DataRow &r : rows)
            sql << u"INSERT INTO DATA (CODE, NAME, QTY, MENULINK) VALUES (%1, %2, %3, %4)"_qs.arg(
                sqlText(r.code), sqlText(r.name), r.qty.isValid() ? QString::number(r.qty.toInt()) : u"NULL"_qs,
                sqlText(r.link));
        return wraptest::makeAccessDb(dir, u"data/menu.mdb"_qs, sql);
    }

    // The set-up file of a table, as the main window's menu finds it.
    QString idbFileOf(const QString &connectText, const QString &table)
    {
        auto conn = wraptest::openConnection(connectText);
        TwexTable t(nullptr, conn.get());
        t.SetTableName(table);
        return t.GetIDBFIleNAme(ProgramDir, DataDir);
    }

    // Builds the menu and the data table for an engine and gives the command-line argument that
    // opens the data table.
    QString buildMenu(MenuEngine e, const QList<MenuRow> &menu = menuRows(), const QList<DataRow> &rows = dataRows())
    {
        const QString folder = dir.file(u"data"_qs);
        if (e == MenuEngine::DBase) {
            makeDbfMenu(folder, menu);
            const QString data = makeDbfData(folder, rows);
            writeText(idbFileOf(data, u"DATA.DBF"_qs), u"[MenuLink]\nFile=MENU.DBF\nLink=MENULINK\n"_qs);
            return data;
        }
        const QString mdb = makeAccessData(menu, rows);
        writeText(idbFileOf(mdb, u"DATA"_qs), u"[MenuLink]\nFile=menu.mdb\nLink=MENULINK\nDBAlias=\nDBTable=MENU\n"_qs);
        return mdb + u";DATA"_qs;
    }

    // The command-line argument of the last table built by openWithMenu.
    QString menuArg;
    // Opens the window on the table with its menu, laid out as on screen (or never shown).
    void openWithMenu(MenuEngine e, bool onScreen = true, const QList<DataRow> &rows = dataRows())
    {
        menuArg = buildMenu(e, menuRows(), rows);
        openTable(menuArg);
        ASSERT_FALSE(HasFatalFailure());
        if (onScreen)
            form->show();
        QCoreApplication::processEvents();
    }

    QTreeWidgetItem *nodeByLink(const QString &link) const
    {
        for (QTreeWidgetItemIterator it(form->TreeMenu); *it; ++it)
            if (TMenuPoint *p = TDBTreeViewMenu::PointOf(*it); p && p->link == link)
                return *it;
        return nullptr;
    }
    QTreeWidgetItem *nodeByText(const QString &text) const
    {
        for (QTreeWidgetItemIterator it(form->TreeMenu); *it; ++it)
            if (TMenuPoint *p = TDBTreeViewMenu::PointOf(*it); p && p->Text == text)
                return *it;
        return nullptr;
    }
    QStringList nodeTexts() const
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(form->TreeMenu); *it; ++it)
            if (TMenuPoint *p = TDBTreeViewMenu::PointOf(*it))
                out << p->Text;
        return out;
    }
    void select(const QString &link)
    {
        QTreeWidgetItem *n = nodeByLink(link);
        ASSERT_TRUE(n) << link.toStdString();
        form->TreeMenu->setCurrentItem(n);
    }
    // The centre of a node in the tree's viewport.
    QPoint pointOf(QTreeWidgetItem *n) const
    {
        form->TreeMenu->scrollToItem(n);
        return form->TreeMenu->visualItemRect(n).center();
    }

    // The codes of the records the grid shows now, sorted.
    QStringList shownCodes() const
    {
        QStringList out;
        db::TDataSet *ds = form->BoundDataSet();
        if (!ds || !ds->Active())
            return out;
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->FieldByName(u"CODE"_qs)->AsString();
        ds->First();
        out.sort();
        return out;
    }
    bool standOn(const QString &code) const
    {
        db::TDataSet *ds = form->BoundDataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(u"CODE"_qs)->AsString() == code)
                return true;
        return false;
    }
    QString currentCode() const { return form->BoundDataSet()->FieldByName(u"CODE"_qs)->AsString(); }

    // CODE -> link as stored, read through a connection of its own ("<null>" for none).
    QMap<QString, QString> storedLinks(MenuEngine e) const
    {
        QMap<QString, QString> out;
        const QString file = e == MenuEngine::DBase ? dir.file(u"data/DATA.DBF"_qs) : dir.file(u"data/menu.mdb"_qs);
        auto conn = wraptest::openConnection(file);
        TwexQuery q(nullptr, conn.get());
        q.SQLAdd(u"SELECT CODE, MENULINK FROM "_qs + conn->QuoteTableName(e == MenuEngine::DBase ? u"DATA.DBF"_qs : u"DATA"_qs));
        q.Open();
        db::TDataSet *ds = q.Dataset();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            db::TField *l = ds->FieldByName(u"MENULINK"_qs);
            out[ds->FieldByName(u"CODE"_qs)->AsString().trimmed()] =
                l->IsNull() || l->AsString().trimmed().isEmpty() ? u"<null>"_qs : l->AsString().trimmed();
        }
        return out;
    }
};

// The same on each engine of the menu.
class MainTreeParamTest : public MainTreeTest, public ::testing::WithParamInterface<MenuEngine>
{
protected:
    MenuEngine engine() const { return GetParam(); }
};

inline std::string menuEngineName(const ::testing::TestParamInfo<MenuEngine> &info)
{
    return engineName(info.param);
}

} // namespace maintest
