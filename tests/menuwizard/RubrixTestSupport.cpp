/*
 * Writes small dBASE tables row by row and reads tables back as strings, lists and an indented
 * tree, which a test can compare in one step. The makers define fields and tags first, then create
 * and open the table, append the rows and return the full path, which the readers take as their
 * argument. Each routine that touches a table works on a local TTable, so nothing but the file
 * passes from one to the next. The standard table and the standard tree are a pair, input and
 * expected result, and a change to one needs a change to the other.
 */
#include "RubrixTestSupport.h"

#include "menuwizard/RubrixTexts.h"
#include "platform/bde/Table.h"

#include <QFileInfo>

using namespace bde;
using namespace db;

namespace rubrixtest
{

QString makeTab(const testsupport::TempDir &dir, const QString &name, const QList<TabRow> &rows)
{
    TTable t;
    t.SetTableType(ttDBase);
    t.SetTableName(dir.file(name));
    t.FieldDefs().Add(QStringLiteral("TABLE_ID"), ftString, 20);
    for (int i = 1; i <= 11; ++i)
        t.FieldDefs().Add(QStringLiteral("ITEM_%1").arg(i), ftString, 150);
    t.CreateTable();
    t.Open();
    for (const TabRow &r : rows) {
        t.Append();
        t.FieldByName(QStringLiteral("TABLE_ID"))->SetAsString(r.tableId);
        // Only ITEM_1 to ITEM_11 exist, so a twelfth value would be dropped without a message.
        for (int i = 0; i < r.items.size() && i < 11; ++i)
            t.FieldByName(QStringLiteral("ITEM_%1").arg(i + 1))->SetAsString(r.items[i]);
        // The row is posted before it is deleted: it must first be a stored record, which Delete
        // then marks. That leaves a soft-deleted record in the file for the tests to find.
        t.Post();
        if (r.deleted)
            t.Delete();
    }
    t.Close();
    return dir.file(name);
}

QString makeDataTable(const testsupport::TempDir &dir, const QString &name, const QString &keyField,
                      const QList<DataRow> &rows, bool withMenuLink)
{
    TTable t;
    t.SetTableType(ttDBase);
    t.SetTableName(dir.file(name));
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    t.FieldDefs().Add(keyField, ftString, 10);
    if (withMenuLink)
        t.FieldDefs().Add(QStringLiteral("MENULINK"), ftString, 10);
    // The tag belongs to the table's definition and has to be added before CreateTable, which
    // builds it together with the file.
    t.IndexDefs().Add(QStringLiteral("NAME"), QStringLiteral("NAME"));
    t.CreateTable();
    t.Open();
    for (const DataRow &r : rows) {
        t.Append();
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(r.name);
        t.FieldByName(keyField)->SetAsString(r.key);
        if (withMenuLink)
            t.FieldByName(QStringLiteral("MENULINK"))->SetAsString(r.menuLink);
        t.Post();
        if (r.deleted)
            t.Delete();
    }
    t.Close();
    return dir.file(name);
}

QList<MenuRecord> readMenu(const QString &path, const QString &keyField)
{
    TTable t;
    t.SetTableType(ttDBase);
    t.SetTableName(path);
    // The index is chosen before Open, so First and Next walk the rows in tag order, however they
    // lie in the file.
    t.SetIndexName(QStringLiteral("MENUINDEX"));
    t.Open();
    QList<MenuRecord> out;
    for (t.First(); !t.Eof(); t.Next())
        out << MenuRecord{t.FieldByName(QStringLiteral("MENUINDEX"))->AsString(),
                          t.FieldByName(QStringLiteral("MENUTEXT"))->AsString(),
                          t.FieldByName(QStringLiteral("MENULINK"))->AsString(),
                          t.FieldByName(keyField)->AsString()};
    return out;
}

QString menuTree(const QString &path)
{
    struct Node {
        int level;
        QString line;
    };
    TTable t;
    t.SetTableType(ttDBase);
    t.SetTableName(path);
    t.SetIndexName(QStringLiteral("MENUINDEX"));
    t.Open();
    QStringList lines;
    int current = -1; // level of the current node, -1: none
    for (t.First(); !t.Eof(); t.Next()) {
        const QString index = t.FieldByName(QStringLiteral("MENUINDEX"))->AsString();
        // Each level takes two characters of the index: "01" gives 4 / 2 - 1 only when it grows to
        // "0102", that is level 1, while "01" alone gives 0. An empty index gives -1, which the
        // last branch lifts to 0.
        const int target = int(index.size()) / 2 - 1;
        // placement: sibling at the same level, child of a lower one, else climb to the level
        int level;
        if (current < 0)
            level = 0;
        else if (current == target)
            level = current;
        else if (current < target)
            level = current + 1;
        else
            level = std::max(target, 0);
        // The level kept is the one where the row was placed, not the one it asked for. For "01",
        // "010203", "010204" the targets are 0, 2, 2 but the levels become 0, 1, 2, since a row
        // goes down only one step at a time.
        current = level;
        lines << QString(level * 2, QLatin1Char(' ')) + t.FieldByName(QStringLiteral("MENUTEXT"))->AsString() +
                     QStringLiteral(" (") + t.FieldByName(QStringLiteral("MENULINK"))->AsString() +
                     QLatin1Char(')');
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList fieldNames(const QString &path)
{
    TTable t;
    t.SetTableType(ttDBase);
    t.SetTableName(path);
    t.Open();
    QStringList names;
    t.GetFieldNames(names);
    return names;
}

QStringList tagNames(const QString &path)
{
    TTable t;
    t.SetTableType(ttDBase);
    t.SetTableName(path);
    t.Open();
    // Update fills the definitions from the table; the loop below depends on that list.
    t.IndexDefs().Update();
    QStringList out;
    // An entry is the tag's name, a colon and its fields, with ":unique" added for a unique tag.
    // The tag from makeDataTable reads "NAME:NAME".
    for (int i = 0; i < t.IndexDefs().Count(); ++i)
        out << t.IndexDefs()[i].Name + QStringLiteral(":") + t.IndexDefs()[i].Fields +
                   (t.IndexDefs()[i].Has(ixUnique) ? QStringLiteral(":unique") : QString());
    return out;
}

QStringList physicalValues(const QString &path, const QString &field)
{
    TTable t;
    t.SetTableType(ttDBase);
    t.SetTableName(path);
    t.Open();
    // Deleted records are switched on after Open, and Refresh makes the cursor take the change in.
    // No index is set, so the rows come in the order of the file.
    t.SetShowDeleted(true);
    t.Refresh();
    QStringList out;
    for (t.First(); !t.Eof(); t.Next())
        out << (t.GetRecordProps().bDeleteFlag ? QStringLiteral("*") : QString()) +
                   t.FieldByName(field)->AsString();
    return out;
}

QList<TabRow> standardTab()
{
    // A row's TABLE_ID is the letter path of the parent, empty for the top points. The letter
    // before the semicolon sets the number, not the place in the row: "C;Store" is second under A
    // and still becomes 0103, and there is no 0101.
    return {
        {QStringLiteral(">KOMPONENT"), {QStringLiteral("$$$ header")}},
        {QString(), {QStringLiteral("A;Motorer"), QStringLiteral("B;Kabler"), QStringLiteral("C;Lamper")}},
        {QStringLiteral("A"), {QStringLiteral("B;Sm\u00e5"), QStringLiteral("C;Store")}},
        {QStringLiteral("B"), {QStringLiteral("A;Kobber")}},
    };
}

QString standardTree()
{
    return QStringLiteral("Motorer (01)\n"
                          "  Sm\u00e5 (0102)\n"
                          "  Store (0103)\n"
                          "Kabler (02)\n"
                          "  Kobber (0201)\n"
                          "Lamper (03)");
}

void useDanishTexts()
{
    // The texts stay loaded after the call, so later tests in the same program see them too.
    rubrix::LoadRubrixTexts(QStringLiteral(WEX_SOURCE_DIR "/menuwizard/lang"), QStringLiteral("dk"));
}

} // namespace rubrixtest
