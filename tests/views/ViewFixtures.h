// Tables for the view tests: a dBase table and a table of the embedded engine with the same
// fields and rows, built by code in a temporary folder.
#pragma once

#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/db/DataSource.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace viewtest
{

struct Row {
    QString code;
    QString name;
    bool active = false;
    double qty = 0;
    QString link;
};

inline QList<Row> sampleRows(int n = 5)
{
    QList<Row> rows;
    for (int i = 1; i <= n; ++i)
        rows.append({QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Name %1").arg(i),
                     i % 2 == 0, i * 1.5, QString()});
    return rows;
}

inline void useOwnAliasFile()
{
    static testsupport::TempDir dir;
    static bool done = false;
    if (!done) {
        bde::Session().SetAliasFile(dir.file(QStringLiteral("aliases.ini")));
        done = true;
    }
}

// PARTS.DBF: CODE C(10), NAME C(30), ACTIVE L, QTY N(10,2), LINK C(60).
inline QString makeDbf(const testsupport::TempDir &dir, const QList<Row> &rows,
                       const QString &name = u"PARTS.DBF"_qs)
{
    useOwnAliasFile();
    bde::TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(name);
    t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
    t.FieldDefs().Add(u"NAME"_qs, db::ftString, 30);
    t.FieldDefs().Add(u"ACTIVE"_qs, db::ftBoolean);
    t.FieldDefs().Add(u"QTY"_qs, db::ftFloat).Precision = 2;
    t.FieldDefs().Add(u"LINK"_qs, db::ftString, 60);
    t.CreateTable();
    t.Open();
    for (const Row &r : rows) {
        t.Append();
        t.FieldByName(u"CODE"_qs)->SetAsString(r.code);
        t.FieldByName(u"NAME"_qs)->SetAsString(r.name);
        t.FieldByName(u"ACTIVE"_qs)->SetAsBoolean(r.active);
        t.FieldByName(u"QTY"_qs)->SetAsFloat(r.qty);
        if (!r.link.isEmpty())
            t.FieldByName(u"LINK"_qs)->SetAsString(r.link);
        t.Post();
    }
    t.Close();
    return dir.file(name);
}

// An open dBase table over a file made by makeDbf.
inline std::unique_ptr<bde::TTable> openDbf(const QString &file)
{
    auto t = std::make_unique<bde::TTable>();
    t->SetTableName(file);
    t->Open();
    return t;
}

// An Access-type database of the embedded engine holding table PARTS with the same fields.
inline QString makeAccess(const testsupport::TempDir &dir, const QList<Row> &rows)
{
    useOwnAliasFile();
    const QString file = dir.file(u"parts.mdb"_qs);
    TwexDBConnection c(nullptr, QString(), ctAccess);
    c.CreateAccessDatabase(file, 5);
    c.Open();
    auto *ado = c.GETADOConnection();
    ado->Execute(u"CREATE TABLE PARTS (ID COUNTER PRIMARY KEY, CODE TEXT(10), NAME TEXT(30), ACTIVE BIT, "
                 "QTY DOUBLE, LINK TEXT(60))"_qs);
    for (const Row &r : rows)
        ado->Execute(
            QStringLiteral(
                "INSERT INTO PARTS (CODE, NAME, ACTIVE, QTY, LINK) VALUES ('%1', '%2', %3, %4, '%5')")
                .arg(r.code, r.name, r.active ? u"-1"_qs : u"0"_qs, QString::number(r.qty), r.link));
    c.Close();
    return file;
}

// Table PARTS of a new embedded-engine database, open, with a data source over it.
struct AccessParts {
    AccessParts(const testsupport::TempDir &dir, const QList<Row> &rows)
        : connection(nullptr, makeAccess(dir, rows)), table(nullptr, &connection)
    {
        connection.Open();
        table.SetTableName(QStringLiteral("PARTS"));
        table.Open();
        source.SetDataSet(table.Dataset());
    }
    db::TDataSet *dataSet() const { return table.Dataset(); }
    TwexDBConnection connection;
    TwexTable table;
    db::TDataSource source;
};

// Renders a widget offscreen into a PNG for a look (only when WEX_RENDER_DIR is set).
inline void renderPng(QWidget &w, const QString &name)
{
    testsupport::keepRender(w, QStringLiteral("wexviews-%1").arg(name));
}

} // namespace viewtest
