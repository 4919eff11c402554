// Restructuring of an Access-type table of the embedded engine: the edited column list is
// compared with the stored table; renamed, retyped and resized columns, new columns at the end,
// deleted columns and index changes are made in place, while moved or inserted columns and a
// column that becomes AutoInc rebuild the table through a temporary one. Either way the whole
// change runs in one transaction of the connection: a failure leaves the table as it was.
#pragma once

#include "core/ui/Waitfrm.h"
#include "editor/Dbprop.h"

#include <QStringList>

class QWidget;

class TADOModifyTableObj : public TCallBackObj
{
public:
    // Closes the table.
    TADOModifyTableObj(TwexTable *aTable, TDBFieldList *aFieldlist, const QStringList &aDeleteFields,
                       bool doBatchmove);
    bool Execute(TWaitForm *Sender) override;
    // The change itself, with or without a wait form; the result is Succeeded.
    bool Run();

    TwexTable *Table;
    TDBFieldList *FieldList;
    QStringList DeleteFields;
    bool BatchMove;

    bool Succeeded = false;
    QString ErrorMessage;
    QStringList Statements; // every statement sent, in order
    QString TempName;       // the rebuild's temporary table

private:
    void RebuildADOTable();
    void AlterADOTable();
    void Exec(const QString &sql);
};

// A file of the real Jet or ACE format: opened read-only here, never changed.
bool IsForeignJetDatabase(TwexDBConnection *c);

enum TApplyResult { arNothing, arDone, arFailed };

// The editor's OK on an Access-type table: asks about deleted columns (a declined one returns
// to the list at its stored place), decides between in place and rebuild, runs the job under
// the wait form. arFailed after a reported failure (the table is unchanged).
TApplyResult ApplyADOChanges(TwexTable *aTable, TDBFieldList &aFieldList, bool IsStructureChanged,
                             bool IsIndexDefsChanged, QWidget *owner, bool *rebuilt = nullptr);
