/*
 * Gives one interface to a whole table, held by a BDE or an ADO engine table that the connection
 * creates. Most methods cast the dataset to find the engine and forward the call; names, table
 * creation and key searches also depend on the connection type. The table name has to be set
 * before a table is created or emptied or its catalog is read, because those steps take it from
 * TableName(). Access tables are created with SQL run through TwexQuery, dBase tables from the
 * field and index definitions of the BDE table.
 */
#include "core/db/wexTable.h"

#include "core/db/Dbutils.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "platform/ado/ADODataSet.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/gui/ScreenCursor.h"

#include <exception>

// Copies the description field by field; a null source leaves this one as it was.
void TwexDBField::Assign(const TwexDBField *aField)
{
    if (!aField)
        return;
    IsIndex = aField->IsIndex;
    IsPKey = aField->IsPKey;
    Name = aField->Name;
    Width = aField->Width;
    datatype = aField->datatype;
}

namespace
{

bde::TTable *bdeTable(db::TDataSet *ds)
{
    return dynamic_cast<bde::TTable *>(ds);
}

TADOTable *adoTable(db::TDataSet *ds)
{
    return dynamic_cast<TADOTable *>(ds);
}

// dBase and Paradox table names go to the engine without quotes. Without a connection the answer
// is false, so TableName and SetTableName test for that case themselves.
bool takesNamesAsStored(const TwexDBConnection *c)
{
    return c && (c->ConnectionType() == ctdBase || c->ConnectionType() == ctParadox);
}

// The Jet declaration of a field type; empty when an Access table cannot hold the type.
QString jetType(const TwexDBField &f)
{
    switch (f.datatype) {
    case db::ftString:
    case db::ftWideString:
    case db::ftFixedChar:
    case db::ftFixedWideChar:
        // A text field without a usable width gets 255 characters: Width 0 gives TEXT(255), Width
        // 40 gives TEXT(40).
        return u"TEXT(%1)"_qs.arg(f.Width > 0 ? f.Width : 255);
    case db::ftBoolean:
        return u"YESNO"_qs;
    case db::ftAutoInc:
        return u"COUNTER"_qs;
    case db::ftByte:
        return u"BYTE"_qs;
    case db::ftSmallint:
    // A signed 8-bit value can be negative, which BYTE cannot hold, so it takes the next larger
    // type.
    case db::ftShortint:
        return u"SHORT"_qs;
    case db::ftInteger:
    // An unsigned 16-bit value reaches 65535, beyond the 32767 of SHORT, hence LONG.
    case db::ftWord:
        return u"LONG"_qs;
    case db::ftSingle:
        return u"SINGLE"_qs;
    case db::ftFloat:
    case db::ftExtended:
    case db::ftBCD:
    case db::ftFMTBcd:
        return u"DOUBLE"_qs;
    case db::ftCurrency:
        return u"CURRENCY"_qs;
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
    case db::ftTimeStamp:
        return u"DATETIME"_qs;
    case db::ftMemo:
    case db::ftWideMemo:
    case db::ftFmtMemo:
        return u"MEMO"_qs;
    case db::ftBlob:
    case db::ftGraphic:
        return u"LONGBINARY"_qs;
    case db::ftGuid:
        return u"GUID"_qs;
    // The empty result is what CreateAccessTable turns into an error naming the field and its
    // type.
    default:
        return QString();
    }
}

} // namespace

TwexTable::TwexTable(QObject *AOwner, TwexDBConnection *ADBConnection)
    : TwexCustomDataset(AOwner, ADBConnection)
{
    if (ADBConnection)
        fDataset = ADBConnection->CreateTableObj(AOwner);
}

TwexTable::~TwexTable()
{
    // Closing may fail, and no exception may leave a destructor.
    try {
        if (Active())
            Close();
    } catch (...) {
        // the engine table is freed all the same
    }
}

bool TwexTable::isBDETable() const
{
    return bdeTable(fDataset.get()) != nullptr;
}

bool TwexTable::isADOTable() const
{
    return adoTable(fDataset.get()) != nullptr;
}

void TwexTable::Open()
{
    // Both the buffer and the callback must be set for questions from the engine to be passed on;
    // otherwise the table opens in the ordinary way.
    if (isBDETable() && pCBinfo && pDBASESafeOPenCallBack) {
        bde::CBInputDesc *buffer = pCBinfo;
        const bde::TInputRequestCallback callback = pDBASESafeOPenCallBack;
        // The handler is registered with the session, not with this table, so it is in force only
        // around the open. It copies the engine's request into the caller's buffer, lets the
        // callback answer there, and copies back just the selection and the save flag; other
        // changes to the buffer do not reach the engine.
        bde::Session().RegisterInputRequestCallback([buffer, callback](bde::CBInputDesc &request) {
            *buffer = request;
            const bde::CBRType answer = callback(*buffer);
            request.iSelection = buffer->iSelection;
            request.bSave = buffer->bSave;
            return answer;
        });
        try {
            TwexCustomDataset::Open();
        } catch (...) {
            // The handler holds a bare pointer to the caller's buffer, so it is removed on failure
            // too, before the exception travels on.
            bde::Session().RegisterInputRequestCallback({});
            throw;
        }
        bde::Session().RegisterInputRequestCallback({});
        return;
    }
    if (auto *table = adoTable(fDataset.get())) {
        // Excel sources are recognised by the word "Excel" in the connection string, matched with
        // case. TableDirect is only switched on here; for other sources it keeps the value it had.
        if (fDBConnection && fDBConnection->GETADOConnection() &&
            fDBConnection->GETADOConnection()->ConnectionString().contains(u"Excel"_qs))
            table->TableDirect = true;
    }
    TwexCustomDataset::Open();
}

// Tries a normal open first and falls back to read-only just when a BDE table reports that it is
// read-only; other errors go to the caller. The result tells which it was: true means the table
// cannot be written.
bool TwexTable::OpenReadOnly()
{
    bde::TTable *table = bdeTable(fDataset.get());
    // The BDE session is opened beforehand if it is not active yet.
    if (table && !bde::Session().Active())
        bde::Session().Open();
    try {
        Open();
    } catch (const EDBEngineError &e) {
        if (!table || e.errorCode() != dbierr::TABLEREADONLY)
            throw;
        // These two settings stay on the table after the call, so a later Open is read-only as
        // well.
        table->SetExclusive(false);
        table->SetReadOnly(true);
        // Opens the engine table directly, so the input callback that Open registers is not in
        // place for this second attempt.
        table->Open();
    }
    return ReadOnly();
}

// The counterpart of SetTableName: quotes are taken off again, except where names are kept as
// stored or there is no connection to define the quoting.
QString TwexTable::TableName() const
{
    if (auto *table = bdeTable(fDataset.get())) {
        if (takesNamesAsStored(fDBConnection) || !fDBConnection)
            return table->TableName();
        return fDBConnection->UnQuoteTableName(table->TableName());
    }
    if (auto *table = adoTable(fDataset.get()))
        return fDBConnection ? fDBConnection->UnQuoteTableName(table->TableName()) : table->TableName();
    return QString();
}

void TwexTable::SetTableName(const QString &Value)
{
    if (auto *table = bdeTable(fDataset.get())) {
        if (takesNamesAsStored(fDBConnection) || !fDBConnection)
            table->SetTableName(Value);
        else
            table->SetTableName(fDBConnection->QuoteTableName(Value));
    } else if (auto *table = adoTable(fDataset.get())) {
        // Among ADO connections just the two Excel 2007 types get a quoted name; the others
        // receive it as given.
        const bool excel2007 = fDBConnection && (fDBConnection->ConnectionType() == ctExcel2007 ||
                                                 fDBConnection->ConnectionType() == ctExcel2007imp);
        table->SetTableName(excel2007 ? fDBConnection->QuoteTableName(Value) : Value);
    }
}

QString TwexTable::QTableName() const
{
    // Quotes the result of TableName() and not the engine's own name, which may already carry
    // quotes.
    return fDBConnection ? fDBConnection->QuoteTableName(TableName()) : TableName();
}

QString TwexTable::GetDBAndTableName() const
{
    return fDBConnection ? fDBConnection->GetDBAndTableName(TableName()) : TableName();
}

QString TwexTable::IndexName() const
{
    if (auto *table = bdeTable(fDataset.get()))
        return table->IndexName();
    if (auto *table = adoTable(fDataset.get()))
        return table->IndexName();
    return QString();
}

void TwexTable::SetIndexName(const QString &Value)
{
    if (auto *table = bdeTable(fDataset.get()))
        table->SetIndexName(Value);
    else if (auto *table = adoTable(fDataset.get())) {
        if (table->IndexName() != Value)
            table->SetIndexName(Value);
    }
}

QString TwexTable::IndexFieldNames() const
{
    if (auto *table = bdeTable(fDataset.get()))
        return table->IndexFieldNames();
    if (auto *table = adoTable(fDataset.get()))
        return table->IndexFieldNames();
    return QString();
}

void TwexTable::SetIndexFieldNames(const QString &Value)
{
    if (auto *table = bdeTable(fDataset.get()))
        table->SetIndexFieldNames(Value);
    else if (auto *table = adoTable(fDataset.get())) {
        if (table->IndexFieldNames() != Value)
            table->SetIndexFieldNames(Value);
    }
}

// Without an engine table the answer is true, so callers do not take the table for writable.
bool TwexTable::ReadOnly() const
{
    if (auto *table = bdeTable(fDataset.get()))
        return table->ReadOnly();
    if (auto *table = adoTable(fDataset.get()))
        return table->ReadOnly;
    return true;
}

void TwexTable::SetReadOnly(bool Value)
{
    if (auto *table = bdeTable(fDataset.get()))
        table->SetReadOnly(Value);
    else if (auto *table = adoTable(fDataset.get()))
        table->ReadOnly = Value;
}

// For ADO, exclusive use is a mode of the whole connection, not of one table. That is why
// SetExclusive acts on BDE tables only.
bool TwexTable::Exclusive() const
{
    if (auto *table = bdeTable(fDataset.get()))
        return table->Exclusive();
    if (isADOTable() && fDBConnection)
        return fDBConnection->ADOConnectionMode() == cmShareExclusive;
    return false;
}

void TwexTable::SetExclusive(bool Value)
{
    if (auto *table = bdeTable(fDataset.get()))
        table->SetExclusive(Value);
}

// A BDE table counts as direct at all times; only ADO has a switch for it.
bool TwexTable::TableDirect() const
{
    if (auto *table = adoTable(fDataset.get()))
        return table->TableDirect;
    return isBDETable();
}

void TwexTable::SetTableDirect(bool Value)
{
    if (auto *table = adoTable(fDataset.get()))
        table->TableDirect = Value;
}

// Only BDE tables are told apart by kind; an ADO table is dbtUnknown even when it is open.
TwexTableType TwexTable::TableType() const
{
    if (!isBDETable())
        return dbtUnknown;
    switch (GetTableKind(fDataset.get())) {
    case bde::ttParadox:
        return dbtParadox;
    case bde::ttDBase:
        return dbtDBase;
    default:
        return dbtUnknown;
    }
}

db::TIndexDefs *TwexTable::IndexDefs() const
{
    if (auto *table = bdeTable(fDataset.get()))
        return &table->IndexDefs();
    if (auto *table = adoTable(fDataset.get()))
        return &table->IndexDefs();
    return nullptr;
}

int TwexTable::GetIndexNames(QStringList &alist)
{
    alist.clear();
    if (auto *table = bdeTable(fDataset.get())) {
        // The definitions are refreshed first so that the names come from the table as it is now.
        table->IndexDefs().Update();
        table->GetIndexNames(alist);
    } else if (auto *table = adoTable(fDataset.get())) {
        table->IndexDefs().Update();
        table->GetIndexNames(alist);
    }
    return int(alist.size());
}

int TwexTable::GetFieldNames(QStringList &alist)
{
    alist.clear();
    if (!fDataset)
        return 0;
    db::TFieldDefs &defs = fDataset->FieldDefs();
    defs.Update();
    for (int i = 0; i < defs.Count(); ++i)
        alist << defs[i].Name;
    // Jet adds columns of its own to replicated tables. They are left out here, so the returned
    // count can be smaller than the number of field definitions. GetWexFieldDefs does not filter
    // them.
    if (isADOTable() && fDBConnection && fDBConnection->isJetOLEDB())
        alist.erase(std::remove_if(alist.begin(), alist.end(),
                                   [this](const QString &f) { return fDBConnection->isReplicationField(f); }),
                    alist.end());
    return int(alist.size());
}

// Fills alist, which owns the new descriptions, and returns the same list. Old entries are freed
// first, so pointers taken from an earlier call are no longer valid.
TwexDBFieldList &TwexTable::GetWexFieldDefs(TwexDBFieldList &alist)
{
    alist.clear();
    if (!fDataset)
        return alist;
    db::TFieldDefs &defs = fDataset->FieldDefs();
    defs.Update();
    // Index information comes from the ADOX catalog for ADO and from the index definitions
    // otherwise.
    const bool ado = fDBConnection && fDBConnection->DBEngineType() == engADO;
    std::unique_ptr<adox::Catalog> catalog;
    bool tableFound = false;
    QList<adox::Index> adoIndexes;
    for (int i = 0; i < defs.Count(); ++i) {
        try {
            auto field = std::make_unique<TwexDBField>();
            field->Name = defs[i].Name;
            field->Width = defs[i].Size;
            field->datatype = defs[i].DataType;
            if (ado) {
                // The catalog is opened at the first field and reused for the rest. If opening it
                // raises, that field is left out and the next one tries again.
                if (!catalog) {
                    catalog = std::make_unique<adox::Catalog>(fDBConnection->GETADOConnection());
                    tableFound = catalog->FindTable(TableName());
                    if (tableFound)
                        adoIndexes = catalog->Indexes(TableName());
                }
                // Any index that contains the column marks it, including one over several columns;
                // a table the catalog does not know leaves its fields unmarked.
                if (tableFound)
                    for (const adox::Index &index : adoIndexes)
                        if (index.Columns.contains(field->Name)) {
                            field->IsIndex = true;
                            field->IsPKey = index.PrimaryKey;
                            break;
                        }
            } else if (db::TIndexDefs *indexDefs = IndexDefs()) {
                // One refresh serves all fields, so it is done at the first one only.
                if (i == 0)
                    indexDefs->Update();
                for (int k = 0; k < indexDefs->Count(); ++k) {
                    const QStringList fields = (*indexDefs)[k].FieldList();
                    // Here only an index over this single field counts: an index on "City;Name"
                    // marks neither City nor Name. IsPKey is not set on this path.
                    if (fields.size() == 1 && fields.first().compare(field->Name, Qt::CaseInsensitive) == 0) {
                        field->IsIndex = true;
                        break;
                    }
                }
            }
            alist.push_back(std::move(field));
        } catch (const std::exception &) {
            // a field whose description cannot be completed is left out
        }
    }
    return alist;
}

bool TwexTable::CreateTable(const TwexDBFieldList &wexDBFields, bool ReplaceExisting)
{
    // Borrowed pointers: the descriptions stay owned by the caller's list, which outlives the
    // call.
    QList<TwexDBField *> fields;
    for (const auto &f : wexDBFields)
        fields << f.get();
    return CreateTable(fields, ReplaceExisting);
}

bool TwexTable::CreateTable(const QList<TwexDBField *> &wexDBFields, bool ReplaceExisting)
{
    // False means that nothing was attempted: no fields, no table name, no connection or, below, a
    // connection type without support. Failures while creating an Access table are raised instead.
    if (wexDBFields.isEmpty() || TableName().isEmpty() || !fDBConnection)
        return false;
    switch (fDBConnection->ConnectionType()) {
    case ctAccess:
    case ctAccess2007:
        return CreateAccessTable(wexDBFields, ReplaceExisting);
    case ctdBase:
        return CreateDBaseTable(wexDBFields, ReplaceExisting);
    default:
        return false;
    }
}

namespace
{

// A name in the connection's brackets (the connection doubles a "]" inside).
QString bracketName(const TwexDBConnection *c, const QString &name)
{
    // The connection is used unchecked; CreateTable has already turned away a missing one.
    return c->QuoteFieldName(name);
}

} // namespace

bool TwexTable::CreateAccessTable(const QList<TwexDBField *> &fields, bool ReplaceExisting)
{
    const TwexDBConnection *c = fDBConnection;
    const QString table = TableName();
    // All column declarations are built before any statement runs, so a nameless field or an
    // unsupported type is reported while an existing table is still untouched.
    QStringList columns;
    for (const TwexDBField *f : fields) {
        if (!f)
            continue;
        if (f->Name.trimmed().isEmpty())
            throw db::EDatabaseError(u"A field of table \"%1\" has no name"_qs.arg(table));
        const QString type = jetType(*f);
        if (type.isEmpty())
            throw db::EDatabaseError(
                u"Field \"%1\" of table \"%2\" has the type %3, which an Access table cannot hold"_qs.arg(
                    f->Name, table, ::FieldTypeName(f->datatype)));
        QString line = bracketName(c, f->Name) + u' ' + type;
        // For a key field ID of type ftAutoInc the line reads [ID] COUNTER CONSTRAINT [pk_ID]
        // PRIMARY KEY.
        if (f->IsPKey)
            line += u" CONSTRAINT "_qs + bracketName(c, u"pk_"_qs + f->Name) + u" PRIMARY KEY"_qs;
        columns << line;
    }
    // Null entries are skipped above, so a list that was not empty can still yield no columns.
    if (columns.isEmpty())
        throw db::EDatabaseError(u"Table \"%1\" cannot be created without fields"_qs.arg(table));

    wex::gui::ScopedCursor cursor(Qt::BusyCursor);
    TwexQuery query(nullptr, fDBConnection);
    // Names go into the statement text, and with the check on a colon in one could be read as the
    // start of a parameter.
    query.SetParamCheck(false);
    // Without ReplaceExisting an existing table is not dropped, and the CREATE TABLE below is left
    // to fail on it.
    if (ReplaceExisting && fDBConnection->TableExists(table)) {
        query.SQLAdd(u"DROP TABLE "_qs + bracketName(c, table));
        query.ExecSQL();
        // SQLAdd appends, so the finished statement has to be removed before the next one is
        // built.
        query.SQLClear();
    }
    query.SQLAdd(u"CREATE TABLE "_qs + bracketName(c, table) + u" ("_qs);
    // Each column takes a line ending in a comma, and the last one closes the bracket: for two
    // columns "a," and then "b)".
    for (int i = 0; i < columns.size(); ++i)
        query.SQLAdd(columns[i] + (i + 1 < columns.size() ? u","_qs : u")"_qs));
    query.ExecSQL();
    for (const TwexDBField *f : fields) {
        // The primary key constraint already brings its own index, so a key field gets no second
        // one.
        if (!f || !f->IsIndex || f->IsPKey)
            continue;
        query.SQLClear();
        query.SQLAdd(u"CREATE INDEX %1 on %2 (%3)"_qs.arg(bracketName(c, u"ix_"_qs + f->Name),
                                                          bracketName(c, table), bracketName(c, f->Name)));
        query.ExecSQL();
    }
    return true;
}

bool TwexTable::CreateDBaseTable(const QList<TwexDBField *> &fields, bool ReplaceExisting)
{
    bde::TTable *table = bdeTable(fDataset.get());
    if (!table)
        return false;
    // Definitions left from an earlier use of this table object would otherwise end up in the new
    // table.
    table->FieldDefs().Clear();
    table->IndexDefs().Clear();
    for (const TwexDBField *f : fields) {
        if (!f)
            continue;
        // dBase character fields are not wide, so wide strings are declared as plain ones; other
        // types pass unchanged.
        const db::TFieldType type = f->datatype == db::ftWideString ? db::ftString : f->datatype;
        try {
            // A negative width is passed as 0.
            table->FieldDefs().Add(f->Name, type, f->Width > 0 ? f->Width : 0, false);
        } catch (const db::EDatabaseError &) {
            throw db::EDatabaseError(u"Error: Dublicated fieldname \"%1\""_qs.arg(f->Name));
        }
    }
    // Each index bears the name of its field. Boolean fields get none even if IsIndex is set, and
    // IsPKey plays no part for dBase.
    for (const TwexDBField *f : fields)
        if (f && f->IsIndex && f->datatype != db::ftBoolean)
            table->IndexDefs().Add(f->Name, f->Name, 0);
    // Comes last because the engine builds the table from the definitions collected above.
    table->CreateTable(ReplaceExisting);
    return true;
}

// A BDE table is emptied by the engine, an ADO table by a delete statement that removes the rows
// and keeps the structure.
void TwexTable::EmptyTable()
{
    if (auto *table = bdeTable(fDataset.get())) {
        table->EmptyTable();
    } else if (isADOTable() && fDBConnection) {
        TADOCommand command;
        command.Connection = fDBConnection->GETADOConnection();
        // "DELETE * FROM" is Jet's own form; other servers take only the standard one
        command.CommandText = (fDBConnection->isAceOrJetOLEDB() ? u"DELETE * FROM "_qs : u"DELETE FROM "_qs) +
                              fDBConnection->QuoteTableName(TableName());
        command.Execute();
    }
}

// Returns the name of the primary index, not of its field. An empty string can mean another
// engine, a table the catalog does not find or a table without a primary key.
QString TwexTable::GetPrimaryKeyName()
{
    if (!fDBConnection || fDBConnection->DBEngineType() != engADO || !fDBConnection->GETADOConnection())
        return QString();
    adox::Catalog catalog(fDBConnection->GETADOConnection());
    if (!catalog.FindTable(TableName()))
        return QString();
    for (const adox::Index &index : catalog.Indexes(TableName()))
        if (index.PrimaryKey)
            return index.Name;
    return QString();
}

// Chooses the index that a following FindKey or FindNearest searches. On false nothing was changed
// and the previous index still applies.
bool TwexTable::SetFindKeyIndexName(const QString &FindKeyField)
{
    if (!fDBConnection || fDBConnection->DBEngineType() == engADO)
        return false;
    bde::TTable *table = bdeTable(fDataset.get());
    if (!table)
        return false;
    // On SQL servers the order is given by field names, so no index has to be looked up.
    if (fDBConnection->isSQLBased()) {
        table->SetIndexFieldNames(FindKeyField);
        return true;
    }
    table->IndexDefs().Update();
    const db::TIndexDef *index = table->IndexDefs().GetIndexForFields(FindKeyField, true);
    // The second lookup differs only in its flag and runs when the first finds nothing, so a match
    // of the first kind is preferred.
    if (!index)
        index = table->IndexDefs().GetIndexForFields(FindKeyField, false);
    if (!index)
        return false;
    table->SetIndexName(index->Name);
    return true;
}

// The values belong to the fields of the current index, in their order, so SetFindKeyIndexName
// comes first. On ADO the result is false without a search and says nothing about whether the key
// exists.
bool TwexTable::FindKey(const db::VariantList &KeyValues)
{
    if (auto *table = bdeTable(fDataset.get()))
        return table->FindKey(KeyValues);
    return false;
}

void TwexTable::FindNearest(const db::VariantList &KeyValues)
{
    if (auto *table = bdeTable(fDataset.get()))
        table->FindNearest(KeyValues);
}

void TwexTable::CancelRange()
{
    if (auto *table = bdeTable(fDataset.get()))
        table->CancelRange();
}

// Raises on ADO, where CancelRange and FindNearest do nothing: a range ignored in silence would
// leave the caller working on rows outside it.
void TwexTable::SetRange(const db::VariantList &StartValues, const db::VariantList &EndValues)
{
    if (auto *table = bdeTable(fDataset.get())) {
        table->SetRange(StartValues, EndValues);
        return;
    }
    db::DatabaseError(u"SetRange Not Supported"_qs);
}

// The connection works out the file name from both directories and the unquoted table name;
// without a connection it is empty.
QString TwexTable::GetIDBFIleNAme(const QString &aSysDir, const QString &aHomeDir) const
{
    return fDBConnection ? fDBConnection->GetIDBFileName(aSysDir, aHomeDir, TableName()) : QString();
}

QString TwexTable::IDBSectionName() const
{
    return fDBConnection ? fDBConnection->GetIDBSectionName(TableName()) : QString();
}
