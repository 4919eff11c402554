// TwexTable: the table of wexdb, the dataset wrapper around the engine table (TTable or
// TADOTable) of one connection. It keeps table names free of quotes for its callers, opens
// dBase tables with the caller's input-request callback, falls back to read-only for
// write-protected tables, describes and creates tables through TwexDBField lists and offers
// the index operations of both engines.
#pragma once

#include "core/db/wexDataset.h"
#include "platform/bde/Session.h"
#include "platform/db/Field.h"
#include "platform/db/IndexDefs.h"

#include <QList>

#include <memory>
#include <vector>

enum TwexTableType { dbtDBase, dbtParadox, dbtUnknown };

// One field description for creating or copying a table.
class TwexDBField
{
public:
    TwexDBField() = default;
    virtual ~TwexDBField() = default;
    virtual void Assign(const TwexDBField *aField);

    bool IsIndex = false;
    bool IsPKey = false;
    QString Name;
    int Width = 0; // characters for text fields; 0 when the type has no size
    db::TFieldType datatype = db::ftUnknown;
};

using TwexDBFieldList = std::vector<std::unique_ptr<TwexDBField>>;

class TwexTable : public TwexCustomDataset
{
public:
    TwexTable(QObject *AOwner, TwexDBConnection *ADBConnection);
    ~TwexTable() override;

    void Open() override;
    // Opens; a table the engine refuses as write-protected is opened read-only. Result: ReadOnly.
    bool OpenReadOnly();

    QString TableName() const;
    void SetTableName(const QString &Value);
    QString QTableName() const;
    QString GetDBAndTableName() const;
    QString IndexName() const;
    void SetIndexName(const QString &Value);
    QString IndexFieldNames() const;
    void SetIndexFieldNames(const QString &Value);
    bool ReadOnly() const;
    void SetReadOnly(bool Value);
    bool Exclusive() const;
    void SetExclusive(bool Value);
    bool TableDirect() const;
    void SetTableDirect(bool Value);
    TwexTableType TableType() const;
    db::TIndexDefs *IndexDefs() const;

    // The caller's buffer and callback for the table engine's input requests (a missing dBase
    // production index); registered only while Open runs, and only when both are set.
    bde::CBInputDesc *CBInfo() const { return pCBinfo; }
    void SetCBInfo(bde::CBInputDesc *Value) { pCBinfo = Value; }
    bde::TInputRequestCallback DBaseSafeOPenCallBack() const { return pDBASESafeOPenCallBack; }
    void SetDBaseSafeOPenCallBack(const bde::TInputRequestCallback &Value) { pDBASESafeOPenCallBack = Value; }

    int GetIndexNames(QStringList &alist);
    // Field names from the field definitions (the table need not be open).
    int GetFieldNames(QStringList &alist);
    TwexDBFieldList &GetWexFieldDefs(TwexDBFieldList &alist);
    // Creates the table TableName from the descriptions (Access-type and dBase connections).
    // An existing table is never replaced unless ReplaceExisting, which a caller sets only after
    // the user confirmed it.
    bool CreateTable(const QList<TwexDBField *> &wexDBFields, bool ReplaceExisting = false);
    bool CreateTable(const TwexDBFieldList &wexDBFields, bool ReplaceExisting = false);
    void EmptyTable();
    QString GetPrimaryKeyName();

    bool SetFindKeyIndexName(const QString &FindKeyField);
    bool FindKey(const db::VariantList &KeyValues);
    void FindNearest(const db::VariantList &KeyValues);
    void CancelRange();
    void SetRange(const db::VariantList &StartValues, const db::VariantList &EndValues);

    QString GetIDBFIleNAme(const QString &aSysDir, const QString &aHomeDir) const;
    QString IDBSectionName() const;

private:
    bool isBDETable() const;
    bool isADOTable() const;
    bool CreateAccessTable(const QList<TwexDBField *> &fields, bool ReplaceExisting);
    bool CreateDBaseTable(const QList<TwexDBField *> &fields, bool ReplaceExisting);

    bde::CBInputDesc *pCBinfo = nullptr;
    bde::TInputRequestCallback pDBASESafeOPenCallBack;
};
