/*
 * Brings a stored table into line with an edited field list, through SQL over ADO and catalog
 * calls. ApplyADOChanges compares the stored columns with the list, asks before a column is
 * dropped, and chooses between altering the table in place and rebuilding it under a temporary
 * name, the latter when columns change places or one becomes a counter. The wait form then
 * executes a TADOModifyTableObj, whose Run puts the whole change in one transaction and reports
 * failures. ApplyADOChanges sets the shared WaitForm for the length of its work; the job tests it
 * for null before each use.
 */
#include "editor/ADOModifyTable.h"

#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/ado/MdbSource.h"
#include "platform/db/DBError.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

namespace
{

// These are the types whose Width goes into the column declaration; a changed width alone alters a
// column only for them.
bool isText(db::TFieldType t)
{
    return t == db::ftString || t == db::ftWideString || t == db::ftFixedChar || t == db::ftFixedWideChar;
}

void pumpMessages()
{
    QCoreApplication::processEvents();
}

} // namespace

// The file format is looked up only for the two Access connection types. A null connection gives
// false, so false does not mean that there is something to write to; Run tests for the connection
// first.
bool IsForeignJetDatabase(TwexDBConnection *c)
{
    if (!c || (c->ConnectionType() != ctAccess && c->ConnectionType() != ctAccess2007))
        return false;
    switch (ado::detectFileFormat(c->GetDBName())) {
    case ado::FileFormat::Jet3:
    case ado::FileFormat::Jet4:
    case ado::FileFormat::Ace:
        return true;
    default:
        return false;
    }
}

// The table is closed here so that its own open cursor does not hold it while the structure
// changes. The field list is used through the caller's pointer and must outlive the job.
TADOModifyTableObj::TADOModifyTableObj(TwexTable *aTable, TDBFieldList *aFieldlist, const QStringList &aDeleteFields,
                                       bool doBatchmove)
    : Table(aTable), FieldList(aFieldlist), DeleteFields(aDeleteFields), BatchMove(doBatchmove)
{
    if (Table)
        Table->Close();
}

bool TADOModifyTableObj::Execute(TWaitForm *Sender)
{
    wex::gui::ScopedCursor cursor(Qt::BusyCursor);
    pumpMessages();
    try {
        Run();
    } catch (...) {
        // Run handles std::exception from the restructuring itself; whatever still gets here must
        // pass through the base's Execute before it travels on, as on the normal path.
        TCallBackObj::Execute(Sender);
        throw;
    }
    // The base call stands on the left of && so that it is made even when Run has failed.
    return TCallBackObj::Execute(Sender) && Succeeded;
}

void TADOModifyTableObj::Exec(const QString &sql)
{
    RestructureStep(sql);
    // Recorded before execution, so a statement that fails is the last one in the list.
    Statements << sql;
    TADOCommand command;
    command.Connection = Table->DBConnection()->GETADOConnection();
    command.CommandText = sql;
    command.Execute();
}

// Failures of the restructuring are shown to the user and kept in ErrorMessage instead of being
// thrown; the caller looks at the result or at Succeeded.
bool TADOModifyTableObj::Run()
{
    Succeeded = false;
    ErrorMessage.clear();
    TwexDBConnection *c = Table ? Table->DBConnection() : nullptr;
    if (!c || !c->GETADOConnection()) {
        ErrorMessage = u"The table has no open connection"_qs;
        wex::gui::showPlainMessage(ErrorMessage);
        return false;
    }
    // ApplyADOChanges makes the same test, but a job that is run directly has to be refused as
    // well.
    if (IsForeignJetDatabase(c)) {
        ErrorMessage = u"%1 is a file of the Microsoft Jet/ACE format, which is read-only here: its tables cannot be changed."_qs
                           .arg(c->GetDBName());
        wex::gui::showPlainMessage(ErrorMessage);
        return false;
    }
    if (WaitForm)
        WaitForm->Info(QString(), LangText(221), c->GetDBAndTableName(Table->TableName()), QString());
    pumpMessages();
    bool inTransaction = false;
    try {
        RestructureStep(u"begin"_qs);
        c->BeginTrans();
        inTransaction = true;
        if (BatchMove)
            RebuildADOTable();
        else
            AlterADOTable();
        RestructureStep(u"commit"_qs);
        c->CommitTrans();
        // Cleared only after CommitTrans has returned: if the commit throws, the flag is still
        // true and the rollback is tried. If BeginTrans throws, it is still false and nothing is
        // rolled back.
        inTransaction = false;
        Succeeded = true;
    } catch (const std::exception &e) {
        ErrorMessage = rtl::ExceptionMessage(e);
        if (inTransaction) {
            try {
                c->RollBackTrans();
            } catch (const std::exception &r) {
                // A failing rollback adds its text below the first error, so the original cause
                // stays visible.
                ErrorMessage += u"\n"_qs + rtl::ExceptionMessage(r);
            }
        }
        wex::gui::showPlainMessage(ErrorMessage);
    }
    return Succeeded;
}

// Creates the new table under a free name, copies the rows, then drops the old table and gives the
// new one its name. DeleteFields plays no part here: a dropped column is simply absent from
// FieldList and so is neither declared nor copied.
void TADOModifyTableObj::RebuildADOTable()
{
    TwexDBConnection *c = Table->DBConnection();
    const QString table = Table->TableName();
    adox::Catalog catalog(c->GETADOConnection());
    const QList<adox::Table> tables = catalog.Tables();
    // the engine's table names ignore case, so the free name must too
    auto taken = [&](const QString &name) {
        for (const adox::Table &t : tables)
            if (t.Name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // For a table "Parts" the names tried are "tmpParts", "tmp1Parts", "tmp2Parts" and so on,
    // until one is not taken.
    TempName = u"tmp"_qs + table;
    for (int k = 1; taken(TempName); ++k)
        TempName = u"tmp%1"_qs.arg(k) + table;

    if (!catalog.FindTable(table))
        throw db::EDatabaseError(rtl::Format(u"Table not found : %s"_qs, table));
    const QList<adox::Column> stored = catalog.Columns(table);
    // The result points into the list read above, which must stay unchanged while the pointer is
    // in use; null means no such column.
    auto storedColumn = [&](const QString &name) -> const adox::Column * {
        for (const adox::Column &col : stored)
            if (col.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &col;
        return nullptr;
    };

    // Every field gives a clause, but only fields with an oldName give a target and a select, and
    // those two lists must stay in step. With "Nr" renamed to "No" and a new field "Extra", the
    // table gets No and Extra, while the copy fills only No from "Nr AS No".
    QStringList clauses, targets, selects;
    for (int i = 0; i < FieldList->Count(); ++i) {
        const TDBField *f = (*FieldList)[i];
        const QString name = c->QuoteFieldName(f->Name);
        QString clause;
        if (f->datatype == db::ftAutoInc) {
            clause = name + u" COUNTER"_qs;
            if (f->IsPKey)
                clause += u" CONSTRAINT "_qs + c->QuoteFieldName(u"PK_"_qs + f->Name) + u" PRIMARY KEY"_qs;
        } else {
            // The order of the tests matters: text is handled before the stored declaration is
            // reused, so that an edited width takes effect. A column stored with 20 characters and
            // now 40 wide becomes TEXT(40), not its old type.
            QString type;
            const adox::Column *col = f->oldName.isEmpty() ? nullptr : storedColumn(f->oldName);
            if (f->datatype == db::ftBoolean)
                type = u"YESNO"_qs;
            else if (isText(f->datatype))
                type = u"TEXT(%1)"_qs.arg(f->Width);
            else if (col && f->datatype == f->oldDatatype && !col->TypeName.isEmpty())
                type = col->TypeName; // memo, numbers, dates keep their stored declaration
            else if (col)
                type = adox::Catalog::JetDeclaration(*col);
            else
                type = u"TEXT(%1)"_qs.arg(f->Width);
            clause = name + u' ' + type;
            if (f->IsPKey)
                clause += u" CONSTRAINT "_qs + c->QuoteFieldName(u"pk_"_qs + f->Name) + u" PRIMARY KEY"_qs;
        }
        clauses << clause;
        if (!f->oldName.isEmpty()) {
            targets << name;
            selects << (f->oldName != f->Name ? c->QuoteFieldName(f->oldName) + u" AS "_qs + name : name);
        }
    }
    const QString temp = c->QuoteTableName(TempName);
    Exec(u"Create Table "_qs + temp + u" ("_qs + clauses.join(u", "_qs) + u")"_qs);
    for (int i = 0; i < FieldList->Count(); ++i) {
        const TDBField *f = (*FieldList)[i];
        // The PRIMARY KEY constraint in the column's clause already brings an index, so key fields
        // are left out.
        if (f->IsIndex && !f->IsPKey)
            Exec(u"CREATE INDEX %1 on %2 (%3)"_qs.arg(c->QuoteFieldName(u"ix_"_qs + f->Name), temp,
                                                      c->QuoteFieldName(f->Name)));
    }
    if (WaitForm)
        WaitForm->ProgressBar1->setValue(30);
    pumpMessages();
    // the columns are named: new columns have no source and must not shift the others
    if (!targets.isEmpty())
        Exec(u"INSERT INTO %1 (%2) SELECT %3 FROM %4"_qs.arg(temp, targets.join(u", "_qs), selects.join(u", "_qs),
                                                             c->QuoteTableName(table)));
    // These are the old table's indexes; the new table got its own above. The old table is taken
    // apart only after the copy has succeeded.
    const QList<adox::Index> indexes = catalog.Indexes(table);
    for (int k = int(indexes.size()) - 1; k >= 0; --k) {
        RestructureStep(u"drop index "_qs + indexes[k].Name);
        catalog.DeleteIndex(table, indexes[k].Name);
    }
    RestructureStep(u"drop table"_qs);
    catalog.DeleteTable(table);
    RestructureStep(u"rename table"_qs);
    // Must come last, since the name becomes free only when the old table is gone.
    catalog.RenameTable(TempName, table);
}

// Drops columns first, then takes each field through type, name and index in that order. The type
// is altered under the old name and the indexes are looked up under the new one, so the rename has
// to stay between them.
void TADOModifyTableObj::AlterADOTable()
{
    TwexDBConnection *c = Table->DBConnection();
    const QString table = Table->TableName();
    const QString qtable = c->QuoteTableName(table);
    adox::Catalog catalog(c->GETADOConnection());
    if (WaitForm) {
        // One step per dropped column and one per field: 2 deletions and 8 fields give a range of
        // 10.
        WaitForm->ProgressBar1->setRange(0, FieldList->Count() + int(DeleteFields.size()));
        WaitForm->ProgressBar1->setValue(0);
    }
    auto step = [] {
        if (WaitForm)
            WaitForm->ProgressBar1->setValue(WaitForm->ProgressBar1->value() + 1);
    };
    pumpMessages();
    if (!catalog.FindTable(table))
        throw db::EDatabaseError(rtl::Format(u"Table not found : %s"_qs, table));
    auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };

    for (const QString &name : std::as_const(DeleteFields)) {
        // Read again for each name, because an index over several columns may already have gone
        // with an earlier one. The engine refuses to drop a column that an index still uses, hence
        // the indexes go first.
        const QList<adox::Index> indexes = catalog.Indexes(table);
        for (int k = int(indexes.size()) - 1; k >= 0; --k)
            for (const QString &col : indexes[k].Columns)
                if (same(col, name)) {
                    RestructureStep(u"drop index "_qs + indexes[k].Name);
                    catalog.DeleteIndex(table, indexes[k].Name);
                    break;
                }
        Exec(u"ALTER TABLE %1 DROP COLUMN %2"_qs.arg(qtable, c->QuoteFieldName(name)));
        step();
    }
    for (int i = 0; i < FieldList->Count(); ++i) {
        const TDBField *f = (*FieldList)[i];
        step();
        const adox::Column *col = nullptr;
        // Read afresh for each field, since earlier rounds may have renamed or added columns. The
        // pointer col refers into this list and is valid for this round only.
        const QList<adox::Column> columns = catalog.Columns(table);
        if (!f->oldName.isEmpty())
            for (const adox::Column &cc : columns)
                if (same(cc.Name, f->oldName)) {
                    col = &cc;
                    break;
                }
        auto typeOf = [&](const TDBField *x) {
            if (x->datatype == db::ftBoolean)
                return u"YESNO"_qs;
            if (x->datatype == db::ftAutoInc)
                return u"COUNTER"_qs;
            return u"TEXT(%1)"_qs.arg(x->Width);
        };
        if (col) {
            const QString old = c->QuoteFieldName(f->oldName);
            if (f->datatype != f->oldDatatype)
                Exec(u"ALTER TABLE %1 ALTER COLUMN %2 %3"_qs.arg(qtable, old, typeOf(f)));
            else if (isText(f->datatype) && col->DefinedSize != f->Width)
                Exec(u"ALTER TABLE %1 ALTER COLUMN %2 TEXT(%3)"_qs.arg(qtable, old).arg(f->Width));
            // This comparison respects case, unlike the lookup above, so a change from "nr" to
            // "Nr" is also carried out as a rename.
            if (f->oldName != f->Name) {
                RestructureStep(u"rename column "_qs + f->oldName);
                Statements << u"rename %1 to %2"_qs.arg(f->oldName, f->Name);
                catalog.RenameColumn(table, f->oldName, f->Name);
            }
        } else {
            Exec(u"ALTER TABLE %1 ADD COLUMN %2 %3"_qs.arg(qtable, c->QuoteFieldName(f->Name), typeOf(f)));
        }
        // the first index over the column decides; one of the wrong kind goes
        QString hasIndex;
        // The loop runs over a list fetched once, so deleting an index inside it does not disturb
        // the iteration. For a key field with a plain index followed by the primary one, the plain
        // index is dropped and the primary one ends the search. An index over several columns
        // counts if this column is among them.
        for (const adox::Index &ix : catalog.Indexes(table)) {
            bool holds = false;
            for (const QString &colName : ix.Columns)
                holds = holds || same(colName, f->Name);
            if (!holds)
                continue;
            if (ix.PrimaryKey == f->IsPKey) {
                hasIndex = ix.Name;
                break;
            }
            RestructureStep(u"drop index "_qs + ix.Name);
            Statements << u"drop index "_qs + ix.Name;
            catalog.DeleteIndex(table, ix.Name);
        }
        if (f->IsIndex && hasIndex.isEmpty()) {
            if (f->IsPKey)
                Exec(u"CREATE INDEX %1 ON %2 (%3) WITH PRIMARY"_qs.arg(c->QuoteFieldName(u"pk_"_qs + f->Name), qtable,
                                                                       c->QuoteFieldName(f->Name)));
            else
                Exec(u"CREATE INDEX %1 ON %2 (%3)"_qs.arg(c->QuoteFieldName(u"ix_"_qs + f->Name), qtable,
                                                          c->QuoteFieldName(f->Name)));
        } else if (!f->IsIndex && !hasIndex.isEmpty()) {
            // The field is no longer to be indexed, so the index found by the loop is removed.
            RestructureStep(u"drop index "_qs + hasIndex);
            Statements << u"drop index "_qs + hasIndex;
            catalog.DeleteIndex(table, hasIndex);
        }
    }
}

// Needs a non-null aTable. The caller's aFieldList may grow: a column whose deletion the user
// declines is put back into it.
TApplyResult ApplyADOChanges(TwexTable *aTable, TDBFieldList &aFieldList, bool IsStructureChanged,
                             bool IsIndexDefsChanged, QWidget *owner, bool *rebuilt)
{
    if (!IsStructureChanged && !IsIndexDefsChanged)
        return arNothing;
    if (IsForeignJetDatabase(aTable->DBConnection())) {
        InfoMessage(LangText(21),
                    u"%1 is a file of the Microsoft Jet/ACE format, which is read-only here: its tables cannot be changed."_qs
                        .arg(aTable->DBConnection()->GetDBName()),
                    mtError);
        return arFailed;
    }
    std::unique_ptr<TWaitForm> form(new TWaitForm(owner));
    WaitForm = form.get();
    // Declared after the form's owner and so destroyed before it: on every way out, WaitForm is
    // null before the form is deleted.
    struct Clear {
        ~Clear() { WaitForm = nullptr; }
    } clear;
    form->CancelBtn->setEnabled(false);

    QStringList stored;
    aTable->GetFieldNames(stored);
    aTable->FieldDefs()->Update();
    const db::TFieldDefs defs = *aTable->FieldDefs();
    bool rebuild = false;
    QStringList deleted;
    for (int i = 0; i < stored.size(); ++i) {
        const QString &name = stored[i];
        const db::TFieldDef *def = defs.Find(name);
        // A column that becomes a counter needs the rebuild, where COUNTER is part of the new
        // table's declaration.
        if (aFieldList.FieldType(name) == db::ftAutoInc && def && def->DataType != db::ftAutoInc)
            rebuild = true;
        const int n = aFieldList.IndexOfFieldName(name);
        if (n == -1) {
            // Only answer 1 marks the column for deletion; any other answer restores it from its
            // stored definition, if there is one.
            if (YesNoMessage(LangText(65), rtl::Format(LangText(200), name), mtWarning) == 1) {
                deleted << name;
            } else if (def) {
                aFieldList.Insert(i, StoredField(aTable, *def));
            }
        } else if (n != i - int(deleted.size())) {
            // Each confirmed deletion moves the later columns up by one. With A, B, C stored and B
            // deleted, C is expected at 2 - 1 = 1; found elsewhere, it has been moved, and
            // altering in place cannot reorder columns.
            rebuild = true;
        }
    }
    // a column inserted before stored ones shifts them: that is a move as well
    for (int i = 0; i < aFieldList.Count() && !rebuild; ++i)
        if (aFieldList[i]->oldName.isEmpty())
            for (int k = i + 1; k < aFieldList.Count(); ++k)
                if (!aFieldList[k]->oldName.isEmpty())
                    rebuild = true;
    // Set before the job runs, so it tells which way was chosen even if the job fails; the early
    // returns above leave it untouched.
    if (rebuilt)
        *rebuilt = rebuild;
    TADOModifyTableObj job(aTable, &aFieldList, deleted, rebuild);
    form->Execute(&job);
    QCoreApplication::processEvents();
    form->hide();
    // The outcome is read from the job, not from the form's Execute; Run has already shown the
    // error text.
    return job.Succeeded ? arDone : arFailed;
}
