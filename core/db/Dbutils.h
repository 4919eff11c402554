// Table engine utilities below the datasets: the kind of a table, the soft-delete view of dBase
// tables, physical record numbers and counts, the deleted mark, moving to a physical record
// number, and the index list file (.IDX) that can lie beside a dBase table. They take the
// engine dataset; for other datasets they fall back to its own record number and count.
#pragma once

#include "platform/bde/Table.h"

#include <QString>
#include <QStringList>

namespace db
{
class TDataSet;
}

bde::TTableType GetTableKind(db::TDataSet *DataSet);
void SetShowDeleted(db::TDataSet *DataSet, bool Show);
int GetPhysRecNo(db::TDataSet *DataSet);
int GetPhysRecCount(db::TDataSet *DataSet);
int GetTableRecCount(db::TDataSet *DataSet);
bool IsRecordDeleted(db::TDataSet *DataSet);
bool UndeleteRecord(db::TDataSet *DataSet);
bool GotoPhysRecNo(db::TDataSet *DataSet, int RecNo);
// The place of the current record within the dataset itself, from 1 (a query's result counts
// its own rows: the physical number of a live result belongs to the table behind it), and the
// move to such a place.
int GetSeqRecNo(db::TDataSet *DataSet);
bool GotoSeqRecNo(db::TDataSet *DataSet, int RecNo);
// The non-empty name slots of an index list file, in slot order; false when it cannot be read.
bool ReadFileHeadNames(const QString &FileName, QStringList &List);
