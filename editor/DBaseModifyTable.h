// Restructuring of a dBase table: a new table with the edited columns is made beside the old
// one under a temporary name, the records are copied into it in their physical order (deleted
// ones and memos included, so that record numbers stay), its production index is built from the
// edited definitions, "~" backups of the table, memo and index files are copied, and only then
// do the new files take the table's places, in one crash-consistent swap (FileSwap) with the
// table held alone. A failed step before the swap leaves the table untouched; a crash at any
// point leaves the old or the new table, put right at the next open.
#pragma once

#include "core/db/wexBatchMove.h"
#include "core/ui/Waitfrm.h"
#include "editor/ADOModifyTable.h"

namespace bde
{
class TTable;
}

class TBatchMoveObj : public TCallBackObj
{
public:
    explicit TBatchMoveObj(TwexBatchMove *ABatchMove) : BatchMove(ABatchMove) {}
    bool Execute(TWaitForm *Sender) override;
    void onAppendRecord(int Count, bool &Cancel);
    TwexBatchMove *BatchMove;
    bool Succeeded = false;
};

class TCreateMDXObj : public TCallBackObj
{
public:
    TCreateMDXObj(bde::TTable *ATable, TDBFieldList *AFieldList) : Table(ATable), FieldList(AFieldList) {}
    bool Execute(TWaitForm *Sender) override;
    // Adds one index per indexed column that has none yet; a failing one is reported and the
    // others are still made, except after a write failure, which ends it (WriteFailed).
    void Run();
    bool WriteFailed = false;
    bde::TTable *Table;
    TDBFieldList *FieldList;
};

// The name of the temporary table in Folder: fixed, not a language text, and free of every
// file a table of that name would have.
QString DBaseTempTableName(const QString &Folder);

// The editor's OK on a dBase table (open exclusively). The table is open, not exclusive,
// afterwards in every case.
TApplyResult ApplyDBaseChanges(TwexTable *aTable, TDBFieldList &aFieldList, bool IsStructureChanged,
                               bool IsIndexDefsChanged, QWidget *owner);
