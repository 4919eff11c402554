#include "core/db/wexBatchMove.h"

#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "platform/bde/BDEDataSet.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/Database.h"
#include "platform/bde/Table.h"
#include "platform/db/DataSet.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <utility>

namespace
{

bool isParamName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    return true;
}

int fieldDefIndex(db::TFieldDefs *defs, const QString &name)
{
    return defs ? defs->IndexOf(name) : -1;
}

// The destination's driver, when records can go to it straight as record buffers: a table
// whose dataset nothing watches (no event, no field handler, controls off), with no transaction
// to undo them.
bde::BulkAppend *directTarget(TwexTable *dest)
{
    auto *t = dynamic_cast<bde::TTable *>(dest->Dataset());
    if (!t || !t->Active() || t->State() != db::dsBrowse || !t->ControlsDisabled())
        return nullptr;
    if (t->BeforeInsert || t->AfterInsert || t->BeforePost || t->AfterPost || t->BeforeScroll || t->AfterScroll ||
        t->BeforeCancel || t->AfterCancel || t->OnNewRecord || t->OnCalcFields || t->OnPostError)
        return nullptr;
    bde::TableDriver *driver = t->Driver();
    if (!driver || driver->isReadOnly())
        return nullptr;
    if (TwexDBConnection *c = dest->DBConnection())
        if (bde::TDatabase *db = c->GetBDEDatabase(); db && db->InTransaction())
            return nullptr;
    auto *bulk = dynamic_cast<bde::BulkAppend *>(driver);
    if (!bulk || !bulk->bulkWritable() || t->FieldCount() != int(driver->fields().size()))
        return nullptr;
    for (int i = 0; i < t->FieldCount(); ++i) {
        const db::TField *f = t->Fields()[i];
        if (f->FieldNo() != i + 1 || f->Required() || f->ReadOnly() || f->OnChange || f->OnValidate)
            return nullptr;
    }
    return bulk;
}

// The destination's table driver (a dBase or Paradox table), else nullptr.
bde::TableDriver *destDriver(TwexTable *dest)
{
    auto *t = dynamic_cast<bde::TTable *>(dest->Dataset());
    return t && t->Active() ? t->Driver() : nullptr;
}

} // namespace

void TwexBatchMove::SetMappings(const QStringList &Value)
{
    fResolved.clear();
    fMappings = Value;
}

void TwexBatchMove::ResolveMappings()
{
    fResolved.clear();
    db::TFieldDefs *sourceDefs = fSource->FieldDefs();
    db::TFieldDefs *destDefs = fDestination->FieldDefs();
    if (fMappings.isEmpty()) {
        if (sourceDefs) {
            sourceDefs->Update();
            for (int i = 0; i < sourceDefs->Count(); ++i)
                if (fieldDefIndex(destDefs, (*sourceDefs)[i].Name) >= 0)
                    fMappings << (*sourceDefs)[i].Name;
        }
        if (fMappings.isEmpty())
            db::DatabaseError(u"No Equal FieldNames in source and destination tables !!"_qs);
    }
    for (const QString &line : std::as_const(fMappings)) {
        const int eq = line.indexOf(u'=');
        const QString dest = eq >= 0 ? line.left(eq) : line;
        const QString source = eq >= 0 ? line.mid(eq + 1).left(255) : line;
        const int sourceNo = fieldDefIndex(sourceDefs, source);
        if (sourceNo < 0)
            db::DatabaseError(u"Source table has no %1 field"_qs.arg(source));
        const int destNo = fieldDefIndex(destDefs, dest);
        if (destNo < 0)
            db::DatabaseError(u"Destination table has no %1 field"_qs.arg(dest));
        fResolved.emplace_back(source, sourceNo, dest, destNo);
    }
}

bool TwexBatchMove::Execute()
{
    if (!fSource || !fDestination || static_cast<TwexDataset *>(fDestination) == fSource)
        db::DatabaseError(u"Invalid Batchmove source or destination parameter"_qs);
    fOk = true;
    fCancelled = false;
    fCount = 0;
    fDirect = 0;
    fLastError.clear();
    fInsertSQL.clear();
    fSourceOpen = fSource->Active();
    fDestinationOpen = fDestination->Active();
    auto restore = [this] {
        fSource->EnableControls();
        fDestination->EnableControls();
        if (fSource->Active() != fSourceOpen)
            fSource->SetActive(fSourceOpen);
        if (fDestination->Active() != fDestinationOpen)
            fDestination->SetActive(fDestinationOpen);
    };
    try {
        if (!fSourceOpen)
            fSource->Open();
        if (!fDestinationOpen)
            fDestination->Open();
    } catch (...) {
        if (fSource->Active() != fSourceOpen)
            fSource->SetActive(fSourceOpen);
        throw;
    }
    fSource->DisableControls();
    fDestination->DisableControls();
    try {
        ResolveMappings();
        if (fmode != dbatAppend) {
            wex::gui::showPlainMessage(u"Not implementet"_qs);
            fOk = false;
            fLastError = u"Not implementet"_qs;
        } else if (fDestination->DBConnection() && fDestination->DBConnection()->DBEngineType() == engADO) {
            ADOAppend();
        } else {
            BDEAppend();
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return fOk;
}

void TwexBatchMove::CopyFailed(const QString &message, int transaction)
{
    fOk = false;
    fLastError = message;
    db::TDataSet *dest = fDestination->Dataset();
    if (dest && (dest->State() == db::dsInsert || dest->State() == db::dsEdit)) {
        try {
            dest->Cancel();
        } catch (...) {
        }
    }
    wex::gui::showPlainMessage(message);
    if (transaction != -1) {
        try {
            fDestination->DBConnection()->RollBackTrans();
        } catch (const std::exception &e) {
            fLastError += u"\n"_qs + rtl::ExceptionMessage(e);
        }
    }
}

void TwexBatchMove::BDEAppend()
{
    TwexDBConnection *connection = fDestination->DBConnection();
    const int transaction = connection && connection->isSQLBased() ? connection->BeginTrans() : -1;
    if (transaction == -1) {
        if (bde::BulkAppend *bulk = directTarget(fDestination)) {
            DirectAppend(bulk);
            return;
        }
    }
    bde::TableDriver *driver = transaction == -1 ? destDriver(fDestination) : nullptr;
    const qint64 start = driver ? driver->recordCount() : 0;
    try {
        fSource->First();
        bool cancel = false;
        db::TFields *sourceFields = fSource->Fields();
        db::TFields *destFields = fDestination->Fields();
        while (!fSource->Eof() && !cancel) {
            fDestination->Append();
            for (const TBatchMoveFieldNo &m : fResolved)
                (*destFields)[m.DestFieldNo]->SetValue((*sourceFields)[m.SourceFieldNo]->Value());
            fDestination->Post();
            ++fCount;
            if (fonAppendRecord)
                fonAppendRecord(fCount, cancel);
            fSource->Next();
        }
        fCancelled = cancel;
        if (transaction != -1)
            connection->CommitTrans();
        // records the table holds in memory go to disk here, where a failure is reported
        if (driver)
            driver->flush();
    } catch (const std::exception &e) {
        CountStored(driver, start);
        CopyFailed(rtl::ExceptionMessage(e), transaction);
    }
}

void TwexBatchMove::CountStored(bde::TableDriver *driver, qint64 start)
{
    // a failed write drops the records the table held in memory: the count is what is on disk
    if (!driver)
        return;
    try {
        const qint64 stored = std::max<qint64>(0, driver->recordCount() - start);
        fCount = int(std::min<qint64>(fCount, stored));
        fDirect = std::min(fDirect, fCount);
    } catch (...) {
    }
}

void TwexBatchMove::DirectAppend(bde::BulkAppend *bulk)
{
    // The values as the destination's fields take them and as its dataset hands them to the
    // driver; the record goes to the driver as one buffer.
    auto *table = static_cast<bde::TTable *>(fDestination->Dataset());
    const QList<bde::FieldDesc> &descs = table->Driver()->fields();
    const int n = table->FieldCount();
    std::vector<db::Variant> values(static_cast<size_t>(n));
    std::vector<bde::BulkValue> record(static_cast<size_t>(n));
    std::vector<char> buffer(static_cast<size_t>(bulk->bulkRecordLength()));
    bool wrote = false;
    // A table that renumbers its records as it writes them (Paradox), ours alone or shared,
    // takes them in batches that go to disk every megabyte or so, as a dBase table's appends do.
    auto *batch = dynamic_cast<bde::BatchWrites *>(table->Driver());
    if (batch && !bde::batchesShared(*table->Driver()))
        batch = nullptr;
    qint64 batchBytes = 0;
    bde::TableDriver *driver = table->Driver();
    const qint64 start = driver->recordCount();
    if (batch)
        batch->beginBatch();
    try {
        fSource->First();
        bool cancel = false;
        db::TFields *sourceFields = fSource->Fields();
        while (!fSource->Eof() && !cancel) {
            std::fill(values.begin(), values.end(), db::Variant::Null());
            for (const TBatchMoveFieldNo &m : fResolved)
                values[size_t(m.DestFieldNo)] =
                    table->Fields()[m.DestFieldNo]->Coerce((*sourceFields)[m.SourceFieldNo]->Value());
            for (int i = 0; i < n; ++i) {
                bde::BulkValue &v = record[size_t(i)];
                v.other = bde::TBDEDataSet::ToDriverValue(values[size_t(i)], descs[i].kind);
                v.kind = v.other.isValid() ? bde::BulkValue::Other : bde::BulkValue::Null;
            }
            bulk->bulkEncode(record.data(), n, buffer.data());
            bulk->bulkAppend(buffer.data());
            wrote = true;
            ++fCount;
            ++fDirect;
            if (batch && (batchBytes += qint64(buffer.size())) >= bde::kBulkBatchBytes) {
                batchBytes = 0;
                batch->endBatch();
                batch->beginBatch();
            }
            if (fonAppendRecord)
                fonAppendRecord(fCount, cancel);
            fSource->Next();
        }
        fCancelled = cancel;
        if (batch)
            std::exchange(batch, nullptr)->endBatch();
        // records the table holds in memory go to disk here, where a failure is reported
        driver->flush();
    } catch (const std::exception &e) {
        // the records before the failure go to disk, as each would have on its own
        QString message = rtl::ExceptionMessage(e);
        if (batch) {
            try {
                std::exchange(batch, nullptr)->endBatch();
            } catch (const std::exception &late) {
                // the batch is dropped: its records are not in the table
                message += u"\n"_qs + rtl::ExceptionMessage(late);
            }
        }
        try {
            driver->flush();
        } catch (const std::exception &late) {
            message += u"\n"_qs + rtl::ExceptionMessage(late);
        }
        CountStored(driver, start);
        CopyFailed(message, -1);
    }
    if (wrote && table->Active() && table->State() == db::dsBrowse) {
        try {
            table->Refresh();
        } catch (...) {
            // the records are on disk; the view catches up when it is next read
        }
    }
}

void TwexBatchMove::ADOAppend()
{
    TwexDBConnection *connection = fDestination->DBConnection();
    TwexQuery query(nullptr, connection);
    int transaction = -1;
    try {
        transaction = connection->BeginTrans();
        QStringList columns, values, names;
        for (const TBatchMoveFieldNo &m : fResolved) {
            columns << connection->QuoteFieldName(m.DestField);
            // a name the statement cannot carry as a parameter ("State/Prov") gets one by position
            QString name = FieldToParamName(m.SourceField);
            if (!isParamName(name))
                name = u"P%1"_qs.arg(names.size() + 1);
            names << name;
            values << u':' + name;
        }
        query.SetParamCheck(true);
        query.SQLAdd(u"INSERT INTO %1 (%2)"_qs.arg(connection->QuoteTableName(fDestination->TableName()),
                                                   columns.join(u", "_qs)));
        query.SQLAdd(u"Values (%1)"_qs.arg(values.join(u", "_qs)));
        fInsertSQL = query.SQLText();
        query.PrePare();
        fSource->First();
        bool cancel = false;
        db::TFields *sourceFields = fSource->Fields();
        while (!fSource->Eof() && !cancel) {
            // by name, so that one source field mapped twice is one parameter
            for (size_t i = 0; i < fResolved.size(); ++i)
                query.SetParamByName(names[int(i)], (*sourceFields)[fResolved[i].SourceFieldNo]->Value());
            query.ExecSQL();
            ++fCount;
            if (fonAppendRecord)
                fonAppendRecord(fCount, cancel);
            fSource->Next();
        }
        fCancelled = cancel;
        connection->CommitTrans();
    } catch (const std::exception &e) {
        CopyFailed(rtl::ExceptionMessage(e), transaction);
    }
    try {
        if (query.Active())
            query.Close();
    } catch (...) {
    }
}
