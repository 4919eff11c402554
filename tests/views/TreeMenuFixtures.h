// Menus for the tree-menu tests: one menu table and one data table, built by code either as
// dBase tables (with or without an index on the data table's link field) or as two tables of
// an Access-type database of the embedded engine, with the set-up file that links them.
#pragma once

#include "ViewFixtures.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "support/OdbcServers.h"
#include "views/DbTVMenu.h"

#include <QFile>
#include <QTreeWidgetItemIterator>

#include <functional>

namespace menutest
{

struct MenuRow {
    QString index, link, text;
};

// Orphans, special codes, "_" and "%" inside codes, a Tornu top-level code and a point without
// a code.
inline QList<MenuRow> sampleMenu()
{
    return {{u"01"_qs, u"01"_qs, u"Motors"_qs},        {u"0101"_qs, u"0101"_qs, u"Small motors"_qs},
            {u"0102"_qs, u"0102"_qs, u"Big motors"_qs}, {u"02"_qs, u"02"_qs, u"Cables"_qs},
            {u"0305"_qs, u"0305"_qs, u"Orphan"_qs},     {u"05"_qs, u"A_"_qs, u"Underscore"_qs},
            {u"06"_qs, u"A%"_qs, u"Percent"_qs},        {u"07"_qs, u"AX"_qs, u"Letters"_qs},
            {u"08"_qs, u"0900"_qs, u"Tornu"_qs},        {u"09"_qs, QString(), u"No code"_qs},
            {u"0901"_qs, u"B1"_qs, u"Below no code"_qs}, {u"10"_qs, u"C1"_qs, u"Empty"_qs}};
}

// Link values of the data records; a null QString is a record without a link.
inline QStringList sampleLinks()
{
    return {QString(),   QString(),   u""_qs,      u"0101"_qs, u"0101"_qs, u"0102"_qs,
            u"01~"_qs,   u"01\u00e9"_qs, u"0305"_qs, u"A_1"_qs,  u"AX1"_qs,  u"A%2"_qs,
            u"0900"_qs,  u"0901"_qs,  u"B1"_qs,    u"99"_qs};
}

enum Engine { DBaseIndexed, DBasePlain, Access, Odbc };

inline QString engineName(Engine e)
{
    return e == DBaseIndexed ? u"DBaseIndexed"_qs
           : e == DBasePlain ? u"DBasePlain"_qs
           : e == Access     ? u"Access"_qs
                             : u"Odbc"_qs;
}

inline void writeText(const QString &file, const QString &text)
{
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
}

inline QString makeDbfMenu(const testsupport::TempDir &dir, const QList<MenuRow> &rows,
                           const QString &name = u"MENU.DBF"_qs, const QStringList &fields = {})
{
    viewtest::useOwnAliasFile();
    bde::TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(name);
    const QStringList f = fields.isEmpty() ? QStringList{u"MENUINDEX"_qs, u"MENULINK"_qs, u"MENUTEXT"_qs} : fields;
    t.FieldDefs().Add(f[0], db::ftString, 10);
    t.FieldDefs().Add(f[1], db::ftString, 10);
    t.FieldDefs().Add(f[2], db::ftString, 100);
    t.IndexDefs().Add(f[0], f[0]);
    t.CreateTable();
    t.Open();
    for (const MenuRow &r : rows) {
        t.Append();
        t.FieldByName(f[0])->SetAsString(r.index);
        if (!r.link.isEmpty())
            t.FieldByName(f[1])->SetAsString(r.link);
        t.FieldByName(f[2])->SetAsString(r.text);
        t.Post();
    }
    t.Close();
    return dir.file(name);
}

inline QString makeDbfData(const testsupport::TempDir &dir, const QStringList &links, bool indexLink,
                           const QString &name = u"DATA.DBF"_qs)
{
    viewtest::useOwnAliasFile();
    bde::TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(name);
    t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
    t.FieldDefs().Add(u"MENULINK"_qs, db::ftString, 10);
    t.IndexDefs().Add(u"CODE"_qs, u"CODE"_qs);
    if (indexLink)
        t.IndexDefs().Add(u"MENULINK"_qs, u"MENULINK"_qs);
    t.CreateTable();
    t.Open();
    int n = 0;
    for (const QString &l : links) {
        t.Append();
        t.FieldByName(u"CODE"_qs)->SetAsString(QStringLiteral("R%1").arg(++n));
        if (!l.isNull())
            t.FieldByName(u"MENULINK"_qs)->SetAsString(l);
        t.Post();
    }
    t.Close();
    return dir.file(name);
}

inline QString sqlText(const QString &v)
{
    return v.isNull() ? u"NULL"_qs : u'\'' + QString(v).replace(u'\'', u"''"_qs) + u'\'';
}

// menu.mdb with tables MENU and DATA (its link field named dataLink).
inline QString makeAccessMenu(const testsupport::TempDir &dir, const QList<MenuRow> &rows, const QStringList &links,
                              const QString &dataLink = u"MENULINK"_qs)
{
    viewtest::useOwnAliasFile();
    const QString file = dir.file(u"menu.mdb"_qs);
    TwexDBConnection c(nullptr, QString(), ctAccess);
    c.CreateAccessDatabase(file, 5);
    c.Open();
    auto *ado = c.GETADOConnection();
    ado->Execute(u"CREATE TABLE MENU (ID COUNTER PRIMARY KEY, MENUINDEX TEXT(10), MENULINK TEXT(10), MENUTEXT TEXT(100))"_qs);
    ado->Execute(u"CREATE TABLE DATA (ID COUNTER PRIMARY KEY, CODE TEXT(10), [%1] TEXT(10))"_qs.arg(dataLink));
    for (const MenuRow &r : rows)
        ado->Execute(u"INSERT INTO MENU (MENUINDEX, MENULINK, MENUTEXT) VALUES (%1, %2, %3)"_qs.arg(
            sqlText(r.index), sqlText(r.link.isEmpty() ? QString() : r.link), sqlText(r.text)));
    int n = 0;
    for (const QString &l : links)
        ado->Execute(u"INSERT INTO DATA (CODE, [%1]) VALUES ('R%2', %3)"_qs.arg(dataLink).arg(++n).arg(sqlText(l)));
    c.Close();
    return file;
}

// The same two tables in an SQLite database reached through ODBC, named by a data-link file
// (menu.udl) so that the tables have set-up files.
inline QString makeOdbcMenu(const testsupport::TempDir &dir, const QList<MenuRow> &rows, const QStringList &links)
{
    viewtest::useOwnAliasFile();
    const QString cs = testsupport::sqliteOdbcString(dir.file(u"menu.db"_qs));
    TwexDBConnection c(nullptr, cs, ctADOConnectString);
    c.Open();
    auto *ado = c.GETADOConnection();
    ado->Execute(u"CREATE TABLE MENU (MENUINDEX VARCHAR(10), MENULINK VARCHAR(10), MENUTEXT VARCHAR(100))"_qs);
    ado->Execute(u"CREATE TABLE DATA (CODE VARCHAR(10), MENULINK VARCHAR(10))"_qs);
    for (const MenuRow &r : rows)
        ado->Execute(u"INSERT INTO MENU (MENUINDEX, MENULINK, MENUTEXT) VALUES (%1, %2, %3)"_qs.arg(
            sqlText(r.index), sqlText(r.link.isEmpty() ? QString() : r.link), sqlText(r.text)));
    int n = 0;
    for (const QString &l : links)
        ado->Execute(u"INSERT INTO DATA (CODE, MENULINK) VALUES ('R%1', %2)"_qs.arg(++n).arg(sqlText(l)));
    c.Close();
    const QString udl = dir.file(u"menu.udl"_qs);
    SaveUdlConnectionString(udl, cs);
    return udl;
}

// A data table, its connection and a menu over it.
struct MenuSetupFiles {
    testsupport::TempDir dir;
    std::unique_ptr<TwexDBConnection> conn;
    std::unique_ptr<TwexTable> table;
    QString idb; // the data table's set-up file

    void open(const QString &connectText, const QString &tableName)
    {
        viewtest::useOwnAliasFile();
        conn = std::make_unique<TwexDBConnection>(nullptr, connectText);
        conn->Open();
        table = std::make_unique<TwexTable>(nullptr, conn.get());
        table->SetTableName(tableName);
        table->Open();
        idb = table->GetIDBFIleNAme(dir.path() + u'/', QString());
    }

    // Builds the sample menu for an engine and links it in the set-up file.
    void build(Engine e, const QList<MenuRow> &rows = sampleMenu(), const QStringList &links = sampleLinks())
    {
        if (e == Access) {
            const QString file = makeAccessMenu(dir, rows, links);
            open(file, u"DATA"_qs);
            writeText(idb, u"[MenuLink]\nFile=menu.mdb\nLink=MENULINK\nDBAlias=\nDBTable=MENU\n"_qs);
        } else if (e == Odbc) {
            open(makeOdbcMenu(dir, rows, links), u"DATA"_qs);
            writeText(idb, u"[MenuLink]\nFile=menu.udl\nLink=MENULINK\nDBTable=MENU\n"_qs);
        } else {
            makeDbfMenu(dir, rows);
            const QString data = makeDbfData(dir, links, e == DBaseIndexed);
            open(data, u"DATA.DBF"_qs);
            writeText(idb, u"[MenuLink]\nFile=MENU.DBF\nLink=MENULINK\n"_qs);
        }
    }
};

// The tree as text: one line per node, two blanks per level, the caption with its code.
inline QStringList dumpTree(TDBTreeViewMenu &menu)
{
    QStringList lines;
    for (QTreeWidgetItemIterator it(&menu); *it; ++it) {
        TMenuPoint *p = TDBTreeViewMenu::PointOf(*it);
        lines << QString(2 * TDBTreeViewMenu::NodeLevel(*it), u' ') + (p ? p->menuindex + u' ' + p->Text : u"?"_qs);
    }
    return lines;
}

// The link values of the records the menu's dataset shows now, sorted; empty for none.
inline QStringList shownLinks(TDBTreeViewMenu &menu, const QString &field = u"MENULINK"_qs)
{
    QStringList links;
    db::TDataSet *ds = menu.DataSet();
    if (!ds || !ds->Active())
        return links;
    db::TField *f = ds->FieldByName(field);
    for (ds->First(); !ds->Eof(); ds->Next())
        links << (f->IsNull() ? u"<null>"_qs : f->AsString().isEmpty() ? u"<null>"_qs : f->AsString());
    links.sort();
    return links;
}

// The rows of a menu table as "index link text", in index order.
inline QStringList menuRows(TwexDBConnection &conn, const QString &table = u"MENU"_qs)
{
    TwexQuery wq(nullptr, &conn);
    wq.SQLAdd(u"SELECT MENUINDEX, MENULINK, MENUTEXT FROM "_qs + conn.QuoteTableName(table) + u" ORDER BY MENUINDEX"_qs);
    wq.Open();
    QStringList rows;
    db::TDataSet *ds = wq.Dataset();
    for (ds->First(); !ds->Eof(); ds->Next())
        rows << ds->FieldByName(u"MENUINDEX"_qs)->AsString() + u' ' + ds->FieldByName(u"MENULINK"_qs)->AsString() +
                    u' ' + ds->FieldByName(u"MENUTEXT"_qs)->AsString();
    return rows;
}

} // namespace menutest
