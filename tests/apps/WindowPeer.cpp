// The other user of the real-window checks: makes their tables and, while wexdb shows one,
// changes it from a process of its own, then reads back what the file holds.
//   wexwindowpeer paradox FOLDER       PARTS.DB: CODE, NAME, QTY; P1 "Part 1" 10 .. P6
//   wexwindowpeer access FILE          the same rows in table PARTS of a new Access-type file
//   wexwindowpeer delete DATABASE TABLE CODE
//   wexwindowpeer dump DATABASE TABLE  one "CODE NAME" line a record, in CODE order
#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "platform/bde/Table.h"
#include "platform/db/Field.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace
{

const int kRows = 6;

void makeParadox(const QString &folder)
{
    QDir().mkpath(folder);
    bde::TTable t;
    t.SetDatabaseName(folder);
    t.SetTableName(QStringLiteral("PARTS.DB"));
    t.FieldDefs().Add(QStringLiteral("CODE"), db::ftString, 10);
    t.FieldDefs().Add(QStringLiteral("NAME"), db::ftString, 20);
    t.FieldDefs().Add(QStringLiteral("QTY"), db::ftInteger);
    t.CreateTable();
    t.Open();
    for (int i = 1; i <= kRows; ++i) {
        t.Append();
        t.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("P%1").arg(i));
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Part %1").arg(i));
        t.FieldByName(QStringLiteral("QTY"))->SetAsInteger(i * 10);
        t.Post();
    }
    t.Close();
}

void makeAccess(const QString &file)
{
    TwexDBConnection c(nullptr, QString(), ctAccess);
    c.CreateAccessDatabase(file, 5);
    c.Open();
    c.GETADOConnection()->Execute(
        QStringLiteral("CREATE TABLE PARTS (ID COUNTER PRIMARY KEY, CODE TEXT(10), NAME TEXT(20), QTY INTEGER)"));
    for (int i = 1; i <= kRows; ++i)
        c.GETADOConnection()->Execute(
            QStringLiteral("INSERT INTO PARTS (CODE, NAME, QTY) VALUES ('P%1', 'Part %1', %2)").arg(i).arg(i * 10));
    c.Close();
}

void deleteRecord(const QString &database, const QString &table, const QString &code)
{
    TwexDBConnection c(nullptr, database);
    c.Open();
    TwexTable t(nullptr, &c);
    t.SetTableName(table);
    t.Open();
    if (!t.Locate(QStringLiteral("CODE"), db::Variant(code), 0))
        throw std::runtime_error("no record " + code.toStdString());
    t.Dataset()->Delete();
    t.Close();
    c.Close();
}

void dump(const QString &database, const QString &table)
{
    TwexDBConnection c(nullptr, database);
    c.Open();
    TwexQuery q(nullptr, &c);
    q.SetSQLText(QStringLiteral("SELECT CODE, NAME FROM %1 ORDER BY CODE").arg(c.QuoteTableName(table)));
    q.Open();
    for (q.Dataset()->First(); !q.Dataset()->Eof(); q.Dataset()->Next())
        std::printf("%s %s\n", qPrintable(q.Dataset()->Fields()[0]->AsString()),
                    qPrintable(q.Dataset()->Fields()[1]->AsString()));
    q.Close();
    c.Close();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    try {
        if (a.size() == 2 && a[0] == u"paradox")
            makeParadox(a[1]);
        else if (a.size() == 2 && a[0] == u"access")
            makeAccess(a[1]);
        else if (a.size() == 4 && a[0] == u"delete")
            deleteRecord(a[1], a[2], a[3]);
        else if (a.size() == 3 && a[0] == u"dump")
            dump(a[1], a[2]);
        else {
            std::fprintf(stderr, "usage: wexwindowpeer paradox|access|delete|dump ...\n");
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wexwindowpeer: %s\n", e.what());
        return 1;
    }
    return 0;
}
