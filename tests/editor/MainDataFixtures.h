// The main window over one table with known duplicates, as a dBase table, a Paradox table and a
// table of an embedded database, for the filter, duplicate and search tests.
#pragma once

#include "MainFixtures.h"

#include "core/db/Dbutils.h"
#include "core/db/wexTable.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "views/wexDBGrid.h"

#include <gtest/gtest.h>

namespace maintest
{

// CODE holds A and D twice, B once and b once (a duplicate only when case is ignored); QTY holds
// no duplicate.
inline const QList<DbfRow> &dataRows()
{
    static const QList<DbfRow> rows = {{u"A"_qs, u"Alpha"_qs, 1}, {u"B"_qs, u"Beta"_qs, 2},
                                       {u"A"_qs, u"Alpha two"_qs, 3}, {u"C"_qs, u"Gamma"_qs, 4},
                                       {u"b"_qs, u"beta small"_qs, 5}, {u"D"_qs, u"Delta"_qs, 6},
                                       {u"D"_qs, u"Delta two"_qs, 7}};
    return rows;
}

class MainDataTest : public MainWindowTest, public ::testing::WithParamInterface<TableKind>
{
protected:
    // Opens the table of the parameter's kind in the full editor.
    void openData()
    {
        QString arg;
        switch (GetParam()) {
        case TableKind::DBase:
            arg = wraptest::makeDbf(dir, u"PARTS.DBF"_qs, dataRows());
            break;
        case TableKind::Paradox:
            arg = wraptest::makeDbf(dir, u"PARTS.DB"_qs, dataRows(), false);
            break;
        case TableKind::Embedded: {
            QStringList sql = {u"CREATE TABLE PARTS (ID COUNTER PRIMARY KEY, CODE TEXT(10), NAME TEXT(20), QTY INTEGER)"_qs};
            for (const DbfRow &r : dataRows())
                sql << u"INSERT INTO PARTS (CODE, NAME, QTY) VALUES ('%1', '%2', %3)"_qs.arg(r.code, r.name).arg(r.qty);
            // a second table to switch to
            sql << u"CREATE TABLE OTHER (ID COUNTER PRIMARY KEY, CODE TEXT(10), NOTE TEXT(20))"_qs
                << u"INSERT INTO OTHER (CODE, NOTE) VALUES ('D', 'first')"_qs
                << u"INSERT INTO OTHER (CODE, NOTE) VALUES ('E', 'second')"_qs;
            arg = wraptest::makeAccessDb(dir, u"shop.mdb"_qs, sql) + u";PARTS"_qs;
            break;
        }
        }
        openTable(arg);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    }
    bool isDBase() const { return GetParam() == TableKind::DBase; }
    // The values of a field in a dataset, soft-deleted records left out.
    static QStringList liveValues(db::TDataSet *ds, const QString &field)
    {
        QStringList out;
        if (!ds || !ds->Active())
            return out;
        for (ds->First(); !ds->Eof(); ds->Next())
            if (!IsRecordDeleted(ds))
                out << ds->FieldByName(field)->AsString();
        ds->First();
        return out;
    }
    // ... in the shown dataset.
    QStringList shownValues(const QString &field) const { return liveValues(form->BoundDataSet(), field); }
    // ... in the table itself, read afresh.
    QStringList tableValues(const QString &field) const
    {
        db::TDataSet *ds = form->DBTable->Dataset();
        ds->Refresh();
        return liveValues(ds, field);
    }
    void selectColumn(const QString &field) const { maintest::selectColumn(form.get(), field); }
};

} // namespace maintest
