// Shared by the editor tests: the shipped English texts, and databases built by code.
#pragma once

#include "core/db/WrapFixtures.h"
#include "core/ui/Language.h"
#include "editor/DBProperties.h"
#include "platform/ado/ADOConnection.h"
#include "platform/ado/Engine.h"

#include <gtest/gtest.h>

namespace edtest
{

using testsupport::TempDir;
using wraptest::makeAccessDb;
using wraptest::openConnection;

inline void loadEnglishTexts()
{
    ASSERT_TRUE(LoadRcFile(QStringLiteral(WEX_SOURCE_DIR "/lang/en_kvrdb.rc"))) << LastLanguageError().toStdString();
}

// A new dBase table in dir, opened for the caller to fill.
struct DbfField {
    QString name;
    db::TFieldType type;
    int size = 0;
    int decimals = 0;
    char native = 0;
};
// The same in any folder; a name ending in ".DB" makes a Paradox table.
inline std::unique_ptr<bde::TTable> createTableIn(const QString &folder, const QString &name,
                                                  const QList<DbfField> &fields,
                                                  const QStringList &indexes = {})
{
    wraptest::useOwnAliasFile();
    auto t = std::make_unique<bde::TTable>();
    t->SetDatabaseName(folder);
    t->SetTableName(name);
    for (const DbfField &f : fields) {
        db::TFieldDef &d = t->FieldDefs().Add(f.name, f.type, f.size);
        d.Precision = f.decimals;
        d.NativeType = f.native;
    }
    for (const QString &ix : indexes)
        t->IndexDefs().Add(ix, ix);
    t->CreateTable();
    t->Open();
    return t;
}
inline std::unique_ptr<bde::TTable> createDbf(const TempDir &dir, const QString &name,
                                              const QList<DbfField> &fields, const QStringList &indexes = {})
{
    return createTableIn(dir.path(), name, fields, indexes);
}

// Appends rows to an open table, one value per field in the table's order; an unset value (an
// invalid variant or a null string) leaves the field empty.
inline void appendRows(bde::TTable &t, const QList<QVariantList> &rows)
{
    for (const QVariantList &row : rows) {
        t.Append();
        for (int i = 0; i < row.size() && i < t.Fields().Count(); ++i) {
            const QVariant &v = row[i];
            if (!v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isNull()))
                continue;
            db::TField *f = t.Fields()[i];
            if (v.typeId() == QMetaType::Int)
                f->SetAsInteger(v.toInt());
            else
                f->SetAsString(v.toString());
        }
        t.Post();
    }
}

// A table of the connection, open.
inline std::unique_ptr<TwexTable> openTable(TwexDBConnection *c, const QString &name)
{
    auto t = std::make_unique<TwexTable>(nullptr, c);
    t->SetTableName(name);
    t->Open();
    return t;
}

// The structure editor's OK on a new table, without showing it: the modal result.
inline int defineTableWithoutWindow(const QString &table, TwexDBConnection *conn, const TDBFieldList *list)
{
    TDBProperties form;
    form.PrepareNewTable(table, conn, list);
    return form.ApplyOk() ? form.LastResult() : 2;
}

// Every row of a table of an SQL connection, ordered, each value as the engine gives it.
inline QList<QVariantList> sqlRows(TwexDBConnection *c, const QString &sql)
{
    QList<QVariantList> out;
    auto st = c->GETADOConnection()->Session()->prepare(sql);
    st->execute();
    while (st->next()) {
        QVariantList row;
        for (int i = 0; i < st->columnCount(); ++i)
            row << st->value(i);
        out << row;
    }
    return out;
}

} // namespace edtest
