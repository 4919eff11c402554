#include "editor/DBaseModifyTable.h"

#include "core/Wexutils.h"
#include "core/db/WaitFormBDE.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/dbase/DbfTableSwap.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

namespace
{

bde::TTable *engineTable(TwexTable *t)
{
    return t ? dynamic_cast<bde::TTable *>(t->Dataset()) : nullptr;
}

// Silent end of the restructuring after a reported failure.
struct EAbortRestructure {
};

void removeTableFiles(const QString &path)
{
    for (const QString &f : bde::dbase::tableFiles(path))
        rtl::DeleteFile(f);
}

} // namespace

QString DBaseTempTableName(const QString &Folder)
{
    const QDir dir(Folder);
    for (int k = 0;; ++k) {
        const QString base = k == 0 ? u"_WEXRST"_qs : u"_WEXRS%1"_qs.arg(k);
        bool free = true;
        for (const char *ext : {".DBF", ".DBT", ".MDX"})
            for (const QString &name : dir.entryList(QDir::Files))
                if (name.compare(base + QLatin1String(ext), Qt::CaseInsensitive) == 0)
                    free = false;
        if (free)
            return dir.filePath(base + u".DBF"_qs);
    }
}

bool TBatchMoveObj::Execute(TWaitForm *Sender)
{
    QCoreApplication::processEvents();
    Succeeded = false;
    auto names = [this] {
        return std::pair{BatchMove->Destination() ? BatchMove->Destination()->TableName() : QString(),
                         BatchMove->Source() && dynamic_cast<TwexTable *>(BatchMove->Source())
                             ? static_cast<TwexTable *>(BatchMove->Source())->TableName()
                             : QString()};
    };
    try {
        RestructureStep(u"copy"_qs);
        Succeeded = BatchMove->Execute();
    } catch (const EDBEngineError &e) {
        const auto [dest, source] = names();
        wex::gui::showPlainMessage(rtl::Format(LangText(414), dest, source, e.errorCode(), rtl::ExceptionMessage(e)));
    } catch (const std::exception &e) {
        const auto [dest, source] = names();
        wex::gui::showPlainMessage(rtl::Format(LangText(415), dest, source, rtl::ExceptionMessage(e)));
    }
    TCallBackObj::Execute(Sender);
    return Succeeded;
}

void TBatchMoveObj::onAppendRecord(int, bool &)
{
    if (WaitForm)
        WaitForm->ProgressBar1->setValue(WaitForm->ProgressBar1->value() + 1);
}

void TCreateMDXObj::Run()
{
    Table->IndexDefs().Update();
    for (int i = 0; i < FieldList->Count(); ++i) {
        const TDBField *f = (*FieldList)[i];
        if (!f->IsIndex || f->datatype == db::ftBoolean)
            continue;
        if (Table->IndexDefs().GetIndexForFields(f->Name, false))
            continue;
        if (WaitForm)
            WaitForm->Info(QString(), LangText(222), f->Name, QString());
        try {
            RestructureStep(u"index "_qs + f->Name);
            Table->AddIndex(f->Name, f->Name, 0);
            Table->IndexDefs().Update();
        } catch (const EDBEngineError &e) {
            InfoMessage(LangText(21),
                        rtl::Format(LangText(e.errorCode() == 10023 ? TextNo(445) : TextNo(443)), f->Name, e.errorCode(),
                                    rtl::ExceptionMessage(e)),
                        mtError);
            // an index that could not be written (a full disk) is not one the table can do without
            if (e.errorCode() == dbierr::WRITEERR) {
                WriteFailed = true;
                return;
            }
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), rtl::Format(LangText(444), f->Name, rtl::ExceptionMessage(e)), mtError);
        }
    }
}

bool TCreateMDXObj::Execute(TWaitForm *Sender)
{
    try {
        Run();
    } catch (...) {
        TCallBackObj::Execute(Sender);
        throw;
    }
    TCallBackObj::Execute(Sender);
    return true;
}

namespace
{

// The new table's definitions: a kept column keeps its stored definition (numbers with their
// decimals, dates, memos); a text column takes the edited size.
void defineNewTable(bde::TTable &target, const TDBFieldList &list, const db::TFieldDefs &stored)
{
    target.FieldDefs().Clear();
    target.IndexDefs().Clear();
    for (int i = 0; i < list.Count(); ++i) {
        const TDBField *f = list[i];
        const db::TFieldDef *old = f->oldName.isEmpty() ? nullptr : stored.Find(f->oldName);
        if (old && f->datatype == f->oldDatatype) {
            db::TFieldDef &d = target.FieldDefs().Add(f->Name, old->DataType, old->Size, false);
            d.Precision = old->Precision;
            d.NativeType = old->NativeType;
            if (f->datatype == db::ftString || f->datatype == db::ftWideString)
                d.Size = f->Width;
        } else {
            const db::TFieldType type = f->datatype == db::ftWideString ? db::ftString : f->datatype;
            target.FieldDefs().Add(f->Name, type, f->Width > 0 ? f->Width : 0, false);
        }
    }
}

// Backups of every file of the table, copied so that the table stays where it is.
void makeBackups(const QStringList &files)
{
    for (const QString &file : files) {
        RestructureStep(u"backup "_qs + QFileInfo(file).suffix().toUpper());
        if (!MakeBackupFile(file, false)) {
            const bool isIndex = QFileInfo(file).suffix().compare(u"MDX"_qs, Qt::CaseInsensitive) == 0;
            const int answer = YesNoMessage(LangText(65),
                                            rtl::Format(LangText(isIndex ? TextNo(203) : TextNo(202)), BackupFileName(file)),
                                            mtWarning);
            if (answer == 2)
                throw EAbortRestructure{};
        }
    }
}

// The new files take the table's places in one crash-consistent swap, with the table held alone.
// The table was ours (exclusive) from the copy on; it is let go only for the swap to take it,
// and a change by anyone in that moment stops the restructuring before anything is replaced.
void swapInNewTable(bde::FileSwap &swap, TwexTable *aTable, const QString &tempPath, const QString &tablePath)
{
    bde::TTable *engine = engineTable(aTable);
    if (engine->Driver())
        engine->Driver()->flush();
    const bde::dbase::FileStamp copied = bde::dbase::fileStamp(tablePath);
    aTable->Close();
    swap.lockTable();
    if (bde::dbase::fileStamp(tablePath) != copied)
        throw EDBEngineError(dbierr::FILEBUSY, QObject::tr("The table was changed by another user.\nFile: ") + tablePath,
                             tablePath);
    for (const QString &f : bde::dbase::tableFiles(tempPath))
        RestructureStep(u"replace "_qs + QFileInfo(f).suffix().toUpper());
    bde::dbase::swapInTable(swap, tablePath, tempPath);
    RestructureStep(u"commit"_qs);
    swap.commit();
}

} // namespace

TApplyResult ApplyDBaseChanges(TwexTable *aTable, TDBFieldList &aFieldList, bool IsStructureChanged,
                               bool IsIndexDefsChanged, QWidget *owner)
{
    if (!IsStructureChanged && !IsIndexDefsChanged)
        return arNothing;
    bde::TTable *engine = engineTable(aTable);
    if (!engine)
        return arFailed;
    TwexBatchMove batchMove;
    std::unique_ptr<TWaitForm> form(new TWaitForm(owner));
    WaitForm = form.get();
    form->CancelBtn->setEnabled(false);
    std::unique_ptr<TwexTable> newTable;
    std::unique_ptr<bde::FileSwap> swap;
    QString tempPath;
    TApplyResult result = arDone;
    const QString tablePath = engine->FullFileName();
    try {
        if (IsStructureChanged) {
            aTable->Close();
            QStringList stored;
            aTable->GetFieldNames(stored);
            engine->FieldDefs().Update();
            const db::TFieldDefs defs = engine->FieldDefs();
            engine->IndexDefs().Update();
            for (int i = 0; i < stored.size(); ++i) {
                if (aFieldList.IndexOfFieldName(stored[i]) != -1)
                    continue;
                if (YesNoMessage(LangText(65), rtl::Format(LangText(200), stored[i]), mtWarning) != 1)
                    if (const db::TFieldDef *def = defs.Find(stored[i]))
                        aFieldList.Insert(i, StoredField(aTable, *def));
            }

            // The table is ours alone from here to the swap: nobody changes what is copied, and
            // nobody's open takes the new files for leftovers.
            aTable->SetIndexName(QString());
            aTable->Open();

            // the new table beside the old one; its files go with the swap unless they take the
            // table's places
            tempPath = DBaseTempTableName(QFileInfo(tablePath).absolutePath());
            swap = std::make_unique<bde::FileSwap>(tablePath);
            bde::dbase::reserveNewTable(*swap, tempPath);
            newTable = std::make_unique<TwexTable>(nullptr, aTable->DBConnection());
            newTable->SetTableName(QFileInfo(tempPath).fileName());
            bde::TTable *target = engineTable(newTable.get());
            defineNewTable(*target, aFieldList, defs);
            QStringList mappings;
            for (int i = 0; i < aFieldList.Count(); ++i)
                if (!aFieldList[i]->oldName.isEmpty())
                    mappings << aFieldList[i]->Name + u'=' + aFieldList[i]->oldName;
            RestructureStep(u"create"_qs);
            target->CreateTable();
            tempPath = target->FullFileName();
            newTable->Open();

            // the records, in their physical order and deleted ones too, so that every record
            // keeps its number (and its memo)
            batchMove.SetMappings(mappings);
            batchMove.SetDestination(newTable.get());
            batchMove.SetSource(aTable);
            {
                wex::gui::ScopedCursor cursor(Qt::WaitCursor);
                form->Info(QString(), LangText(221), aTable->TableName(), QString());
                engine->SetShowDeleted(true);
                form->ProgressBar1->setRange(0, qMax(1, aTable->RecordCount()));
                form->ProgressBar1->setValue(0);
                TBatchMoveObj job(&batchMove);
                batchMove.SetOnAppendRecord([&job, engine, target](int count, bool &cancel) {
                    if (engine->GetRecordProps().bDeleteFlag && target->Driver())
                        target->Driver()->setDeleted(target->Driver()->recordCount(), true);
                    job.onAppendRecord(count, cancel);
                });
                form->Execute(&job);
                QCoreApplication::processEvents();
                if (!job.Succeeded)
                    throw EAbortRestructure{};
            }
            // its production index, from the edited definitions
            form->ProgressBar1->setRange(0, 100);
            RestructureStep(u"index"_qs);
            TCreateMDXObj mdx(target, &aFieldList);
            TBDEProgressTable progress(target);
            form->Execute(&mdx, &progress);
            // a new table without the indexes it is to have does not replace the old one
            if (mdx.WriteFailed)
                throw EAbortRestructure{};
            newTable->Close();

            makeBackups(bde::dbase::tableFiles(tablePath));
            swapInNewTable(*swap, aTable, tempPath, tablePath);
            swap.reset();
            tempPath.clear();
        } else {
            // index flags only: the tags are made again in place
            aTable->Close();
            aTable->SetIndexName(QString());
            aTable->SetExclusive(true);
            aTable->Open();
            engine->IndexDefs().Update();
            QStringList names;
            aTable->GetIndexNames(names);
            for (const QString &name : std::as_const(names)) {
                try {
                    RestructureStep(u"drop index "_qs + name);
                    engine->DeleteIndex(name);
                } catch (const EDBEngineError &) {
                }
            }
            form->ProgressBar1->setRange(0, 100);
            TCreateMDXObj mdx(engine, &aFieldList);
            TBDEProgressTable progress(engine);
            form->Execute(&mdx, &progress);
        }
    } catch (const EAbortRestructure &) {
        result = arFailed;
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
        result = arFailed;
    }
    form->hide();
    WaitForm = nullptr;
    form.reset();
    if (newTable) {
        try {
            newTable->Close();
        } catch (...) {
        }
        newTable.reset();
    }
    // An uncommitted swap removes the new files; a committed one that could not finish needs
    // them for the next open to finish it.
    const bool committed = swap && swap->committed();
    swap.reset();
    if (!tempPath.isEmpty() && !committed)
        removeTableFiles(tempPath);
    try {
        aTable->Close();
        aTable->SetExclusive(false);
        aTable->Open();
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
    }
    return result;
}
