// TBDEDataSet: the base of the table engine's datasets (TTable, TQuery), with the cursor
// services below the dataset model: physical record numbers, sequence numbers, the deleted
// flag and the soft-delete view, quick and exact record counts, undelete, pack and index
// rebuild. Also the conversions between driver values and dataset values.
#pragma once

#include "platform/bde/EngineError.h"
#include "platform/bde/TableDriver.h"
#include "platform/db/DataSet.h"

namespace bde
{

using db::Variant;

// Cursor property that shows soft-deleted dBase records (True shows them).
constexpr int curSOFTDELETEON = 0x50009;

// Record numbering of a cursor: physical numbers (dBase), sequence numbers (Paradox).
constexpr int rnDBase = 0;
constexpr int rnParadox = 1;

// Properties of the current record.
struct RECProps {
    qint64 iSeqNum = 0;
    qint64 iPhyRecNum = 0;
    bool bDeleteFlag = false;
};

using TUpdateErrorEvent =
    std::function<void(db::TDataSet *, db::EDatabaseError &, db::TUpdateKind, db::TUpdateAction &)>;
using TUpdateRecordEvent = std::function<void(db::TDataSet *, db::TUpdateKind, db::TUpdateAction &)>;

class TBDEDataSet : public db::TDataSet
{
public:
    // Events of cached updates (datasets that cache their changes fire them when applying).
    TUpdateErrorEvent OnUpdateError;
    TUpdateRecordEvent OnUpdateRecord;

    // Table files keep blank texts as no value.
    bool EmptyTextIsNull() const override { return true; }
    // Record numbering kind (rnDBase, rnParadox, or -1 when the cursor has none).
    virtual int RecordNumbering() const { return -1; }
    // Properties of the record the dataset stands on. Raises EDBEngineError 8705 when the
    // cursor is before the first record (an empty dataset), 8706 after the last (a new record).
    virtual RECProps GetRecordProps();
    // Record count from the table header (dBase: deleted records included).
    virtual qint64 QuickRecordCount();
    // Records the cursor shows (range, filter and soft-delete view applied); counts by walking.
    virtual qint64 ExactRecordCount();
    // Soft-delete view (cursor property curSOFTDELETEON); only dBase tables support it.
    virtual bool SoftDeleteSupported() const { return false; }
    virtual bool ShowDeleted() const { return false; }
    // Changes the view; the caller refreshes. Raises for cursors without soft deletes.
    virtual void SetShowDeleted(bool show);
    // Removes the deleted mark of the current record.
    virtual void UndeleteRecord();
    // Removes deleted records and rebuilds the indexes (exclusive tables only).
    virtual void PackTable();
    // Rebuilds the table's indexes (exclusive tables only).
    virtual void RegenerateIndexes();

    // Conversions between driver values and dataset values.
    static db::TFieldType FieldTypeOf(const FieldDesc &f, const QString &tableType);
    static Variant ToVariant(const QVariant &v, db::TFieldType type);
    // The same for a value read in place, as the field reads it; a text points at the driver's
    // string. False for the values that are read as Variants only (money fields).
    static bool ToFieldValue(const RawValue &v, db::TFieldType type, db::TFieldValue &out);
    static QVariant ToDriverValue(const Variant &v, FieldKind kind);

protected:
    [[noreturn]] void NotSupported() const;
    // Reports progress to the session's progress callback of this cursor; false to abort.
    bool ReportProgress(int percent, const QString &text);
    ProgressCallback ProgressFunction();
};

inline bool TBDEDataSet::ToFieldValue(const RawValue &v, db::TFieldType type, db::TFieldValue &out)
{
    // as ToVariant converts the driver's qint64, double, bool, QDate and QString
    if (type == db::ftCurrency || type == db::ftBCD)
        return false;
    out.text = nullptr;
    out.scale = -1;
    out.ymd = 0;
    switch (v.kind) {
    case RawValue::Null:
        out.type = rtl::VarType::Null;
        return true;
    case RawValue::Integer:
        if (type == db::ftFloat) {
            out.type = rtl::VarType::Double;
            out.d = double(v.i);
        } else if (type == db::ftLargeint) {
            out.type = rtl::VarType::Int64;
            out.i = v.i;
        } else {
            out.type = rtl::VarType::Integer;
            out.i = int(v.i);
        }
        return true;
    case RawValue::Float:
        if (type == db::ftSmallint || type == db::ftInteger) {
            out.type = rtl::VarType::Integer;
            out.i = int(v.d);
        } else {
            out.type = rtl::VarType::Double;
            out.d = v.d;
            if (v.scale >= 0) {
                out.scale = v.scale;
                out.i = v.digits;
            }
        }
        return true;
    case RawValue::Boolean:
        out.type = rtl::VarType::Bool;
        out.i = v.i != 0 ? 1 : 0;
        return true;
    case RawValue::Date:
        // days since 1899-12-30, as Variant(QDate) counts them
        out.type = rtl::VarType::Date;
        out.d = double(v.i - 2415019);
        out.ymd = v.ymd;
        return true;
    case RawValue::Text:
        out.type = rtl::VarType::String;
        out.text = v.text;
        return true;
    case RawValue::Other:
        break;
    }
    return false;
}

} // namespace bde
