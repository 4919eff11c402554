#include "core/db/Dbutils.h"

#include "platform/bde/BDEDataSet.h"
#include "platform/rtl/CodePage.h"

#include <QFile>

namespace
{

bde::TBDEDataSet *bdeOf(db::TDataSet *ds)
{
    return dynamic_cast<bde::TBDEDataSet *>(ds);
}

// Enables the controls again when the scope ends, also on failure.
class ControlsDisabled
{
public:
    explicit ControlsDisabled(db::TDataSet *ds) : ds_(ds) { ds_->DisableControls(); }
    ~ControlsDisabled() { ds_->EnableControls(); }
    ControlsDisabled(const ControlsDisabled &) = delete;
    ControlsDisabled &operator=(const ControlsDisabled &) = delete;

private:
    db::TDataSet *ds_;
};

} // namespace

bde::TTableType GetTableKind(db::TDataSet *DataSet)
{
    auto *table = dynamic_cast<bde::TTable *>(DataSet);
    if (!table)
        return bde::ttDefault;
    if (table->TableType() != bde::ttDefault)
        return table->TableType();
    const QString name = table->TableName().toUpper();
    const int dot = name.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    if (ext == u".DBF")
        return bde::ttDBase;
    if (ext == u".DB")
        return bde::ttParadox;
    return bde::ttASCII;
}

void SetShowDeleted(db::TDataSet *DataSet, bool Show)
{
    auto *bds = bdeOf(DataSet);
    if (!bds || !bds->Active())
        return;
    bds->DisableControls();
    try {
        bds->SetShowDeleted(Show);
    } catch (...) {
        bds->EnableControls();
        bds->Refresh();
        throw;
    }
    bds->EnableControls();
    bds->Refresh();
}

int GetPhysRecCount(db::TDataSet *DataSet)
{
    if (!DataSet)
        return -1;
    if (auto *bds = bdeOf(DataSet)) {
        try {
            return int(bds->QuickRecordCount());
        } catch (const db::EDatabaseError &) {
            return -1;
        }
    }
    return DataSet->RecordCount();
}

int GetPhysRecNo(db::TDataSet *DataSet)
{
    if (!DataSet)
        return -1;
    auto *bds = bdeOf(DataSet);
    if (!bds)
        return DataSet->RecNo();
    bde::RECProps props;
    try {
        props = bds->GetRecordProps();
    } catch (const EDBEngineError &e) {
        if (e.errorCode() == dbierr::BOF)
            return 1;
        if (e.errorCode() == dbierr::EOF_)
            return GetPhysRecCount(DataSet) + 1;
        return -1;
    } catch (const db::EDatabaseError &) {
        return -1;
    }
    switch (bds->RecordNumbering()) {
    case bde::rnDBase:
        return int(props.iPhyRecNum);
    case bde::rnParadox:
        return int(props.iSeqNum);
    default:
        return -1;
    }
}

int GetTableRecCount(db::TDataSet *DataSet)
{
    if (!DataSet)
        return -1;
    if (!DataSet->Active())
        return 0;
    if (auto *bds = bdeOf(DataSet)) {
        try {
            return int(bds->ExactRecordCount());
        } catch (const db::EDatabaseError &) {
            return -1;
        }
    }
    return DataSet->RecordCount();
}

bool IsRecordDeleted(db::TDataSet *DataSet)
{
    auto *bds = bdeOf(DataSet);
    if (!bds)
        return false;
    try {
        return bds->GetRecordProps().bDeleteFlag;
    } catch (const db::EDatabaseError &) {
        return false;
    }
}

bool UndeleteRecord(db::TDataSet *DataSet)
{
    auto *bds = bdeOf(DataSet);
    if (!bds)
        return false;
    try {
        bds->UndeleteRecord();
    } catch (const db::EDatabaseError &) {
        return false;
    }
    bds->Refresh();
    return true;
}

bool GotoPhysRecNo(db::TDataSet *DataSet, int RecNo)
{
    if (!DataSet)
        return false;
    ControlsDisabled scope(DataSet);
    const int p = GetPhysRecNo(DataSet);
    auto *bds = bdeOf(DataSet);
    // deleted records are shown meanwhile so that positions match physical numbers
    const bool switched = bds && bds->SoftDeleteSupported() && !bds->ShowDeleted();
    if (switched)
        SetShowDeleted(DataSet, true);
    bool result = true;
    try {
        DataSet->MoveBy(RecNo - p);
        if (switched && IsRecordDeleted(DataSet)) {
            DataSet->MoveBy(p - RecNo);
            result = false;
        }
    } catch (...) {
        if (switched)
            SetShowDeleted(DataSet, false);
        throw;
    }
    if (switched)
        SetShowDeleted(DataSet, false);
    return result;
}

int GetSeqRecNo(db::TDataSet *DataSet)
{
    if (!DataSet)
        return -1;
    auto *bds = bdeOf(DataSet);
    if (!bds)
        return DataSet->RecNo();
    try {
        return int(bds->GetRecordProps().iSeqNum);
    } catch (const EDBEngineError &e) {
        if (e.errorCode() == dbierr::BOF)
            return 1;
        if (e.errorCode() == dbierr::EOF_)
            return GetPhysRecCount(DataSet) + 1;
        return -1;
    } catch (const db::EDatabaseError &) {
        return -1;
    }
}

bool GotoSeqRecNo(db::TDataSet *DataSet, int RecNo)
{
    if (!DataSet)
        return false;
    ControlsDisabled scope(DataSet);
    const int p = GetSeqRecNo(DataSet);
    if (p < 0)
        return false;
    DataSet->MoveBy(RecNo - p);
    return true;
}

bool ReadFileHeadNames(const QString &FileName, QStringList &List)
{
    List.clear();
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(50);
    if (head.size() < 50)
        return false;
    for (int slot = 0; slot < 4; ++slot) {
        const int at = 6 + slot * 11;
        const int len = qMin(int(quint8(head[at])), 10);
        if (len > 0)
            List << rtl::AnsiToString(head.mid(at + 1, len));
    }
    return true;
}
