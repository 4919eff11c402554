// TwexBatchMove: copies all records of a source dataset wrapper into a destination table
// wrapper, field by field: row by row through the destination table on the table engine, and
// through one prepared INSERT with parameters on ADO.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TwexDataset;
class TwexTable;
namespace bde
{
class BulkAppend;
class TableDriver;
}

enum TwexBatchMoveMode { dbatAppend, dbatUpdate, dbatUpdateAppend, dbatDelete };

using TBatchMoveNotify = std::function<void(int Count, bool &Cancel)>;

// One resolved field mapping; the numbers are positions among the field definitions.
class TBatchMoveFieldNo
{
public:
    TBatchMoveFieldNo(const QString &aSourceName, int aSourceNo, const QString &aDestName, int aDestNo)
        : SourceField(aSourceName), DestField(aDestName), SourceFieldNo(aSourceNo), DestFieldNo(aDestNo)
    {
    }
    QString SourceField;
    QString DestField;
    int SourceFieldNo;
    int DestFieldNo;
};

class TwexBatchMove
{
public:
    TwexBatchMove() = default;

    TwexDataset *Source() const { return fSource; }
    void SetSource(TwexDataset *Value) { fSource = Value; }
    TwexTable *Destination() const { return fDestination; }
    void SetDestination(TwexTable *Value) { fDestination = Value; }
    // Lines "destination=source" or a single field name; empty: the common field names.
    QStringList Mappings() const { return fMappings; }
    void SetMappings(const QStringList &Value);
    QStringList KeyFields() const { return fKeyFields; }
    void SetKeyFields(const QStringList &Value) { fKeyFields = Value; }
    TwexBatchMoveMode Mode() const { return fmode; }
    void SetMode(TwexBatchMoveMode Value) { fmode = Value; }
    // Called after each copied record with the count; setting Cancel ends the copy.
    TBatchMoveNotify OnAppendRecord() const { return fonAppendRecord; }
    void SetOnAppendRecord(const TBatchMoveNotify &Value) { fonAppendRecord = Value; }

    // Copies. Wrong parameters and mapping errors raise before anything is copied. A failure
    // while copying is shown in a message box and gives false (an SQL-based destination has
    // then been rolled back); a mode that is not implemented is shown and gives false too.
    bool Execute();
    // The message of the failure that made Execute give false (empty after success).
    QString LastError() const { return fLastError; }
    // Records copied by the last Execute, and whether the handler stopped it.
    int Count() const { return fCount; }
    // Of those, the records that went to the destination's driver as whole record buffers.
    int DirectCount() const { return fDirect; }
    bool Cancelled() const { return fCancelled; }
    // The mappings as resolved by the last Execute.
    const std::vector<TBatchMoveFieldNo> &ResolvedMappings() const { return fResolved; }
    // The INSERT statement of the last ADO copy.
    QString InsertSQL() const { return fInsertSQL; }

private:
    void ResolveMappings();
    void BDEAppend();
    void DirectAppend(bde::BulkAppend *bulk);
    void ADOAppend();
    void CopyFailed(const QString &message, int transaction);
    void CountStored(bde::TableDriver *driver, qint64 start);

    TwexDataset *fSource = nullptr;
    TwexTable *fDestination = nullptr;
    QStringList fMappings;
    std::vector<TBatchMoveFieldNo> fResolved;
    QStringList fKeyFields;
    TwexBatchMoveMode fmode = dbatAppend;
    TBatchMoveNotify fonAppendRecord;
    bool fSourceOpen = false;
    bool fDestinationOpen = false;
    bool fOk = true;
    bool fCancelled = false;
    int fCount = 0;
    int fDirect = 0;
    QString fLastError;
    QString fInsertSQL;
};
