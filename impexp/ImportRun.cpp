#include "impexp/ImportRun.h"

#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/bde/EngineError.h"

#include <QElapsedTimer>

#include <chrono>
#include <exception>
#include <thread>

TImportRun::TImportRun(TDBImpRecord *ARecord, TwexTable *ATarget) : rec_(ARecord), target_(ATarget) {}

void TImportRun::Log(const char *fmt)
{
    if (OnLog)
        OnLog(QString::fromLatin1(fmt).arg(rec_->SearchStr()));
}

int TImportRun::FindFailed()
{
    // the search itself failed: an error of this record, never "not found"
    const int code = rec_->LastFindError();
    const int ans = rec_->errorproc ? rec_->errorproc(code, rec_->LastFindErrorMsg(), ETable) : code;
    ++Counts.Failed;
    Log("Find error skip %1");
    return ans;
}

int TImportRun::Settle(int r, bool ok, int &counter, const char *line)
{
    if (ok) {
        ++counter;
        return 0;
    }
    if (r == ieSkipRecord) {
        ++Counts.Skipped;
        Log(line);
        return 0;
    }
    // a record that was not written is a failure, also when it stops the run
    ++Counts.Failed;
    Log(line);
    return r == ieRecordFailed ? 0 : r;
}

int TImportRun::StandardTableRecord()
{
    const bool found = rec_->FindRecord();
    if (!found && rec_->LastFindError() != 0)
        return FindFailed();
    if (found) {
        const int r = rec_->DoUpdate ? rec_->UpdateTable() : ieSkipRecord;
        return Settle(r, r == 0, Counts.Updated, "Update skip %1");
    }
    const int r = rec_->DoAdd ? rec_->AddToTable() : ieSkipRecord;
    return Settle(r, r == 0, Counts.Added, "Add Error skip %1");
}

int TImportRun::StandardSQLRecord()
{
    if (rec_->DoUpdate) {
        const int r = rec_->SQLUpdateTable();
        if (r == ieNotFound && rec_->DoAdd) {
            const int a = rec_->SQLAddToTable();
            return Settle(a, a >= 1, Counts.Added, "Add error skip %1");
        }
        if (r == ieNotFound) {
            ++Counts.Skipped;
            Log("Nothing to update %1");
            return 0;
        }
        return Settle(r, r >= 1, Counts.Updated, "Nothing to update %1");
    }
    bool add = rec_->AddAll;
    if (!add && rec_->DoAdd) {
        const bool found = rec_->FindRecord();
        if (!found && rec_->LastFindError() != 0)
            return FindFailed();
        add = !found;
    }
    if (add) {
        const int a = rec_->SQLAddToTable();
        return Settle(a, a >= 1, Counts.Added, "AddAll Errors skip %1");
    }
    ++Counts.Skipped;
    Log("Record Exists Skip %1");
    return 0;
}

bool TImportRun::Wanted(TimpCmd cmd) const
{
    switch (cmd) {
    case DeleteCmd:
        return rec_->DoDelete;
    case ChangeCmd:
        return rec_->DoChange;
    case UpdateCmd:
        return rec_->DoUpdateAdd;
    default:
        return true;
    }
}

int TImportRun::MultiRecord(bool sql, TimpCmd &lastCmd)
{
    TImpRecord *layout = rec_->ImpRecord();
    // a line without a layout and a header line are passed over and not counted
    if (!layout) {
        uncounted_ = true;
        if (OnLog)
            OnLog(QStringLiteral("Unknown record type skip line %1").arg(rec_->RecordNo()));
        return 0;
    }
    const TimpCmd cmd = layout->Cmd;
    if (cmd != DeleteCmd && cmd != ChangeCmd && cmd != UpdateCmd) {
        uncounted_ = true;
        return 0;
    }
    if (cmd != lastCmd) {
        lastCmd = cmd;
        rec_->SetTargetTable(target_);
        if (OnLayoutChange)
            OnLayoutChange(layout);
    }
    const char *kind = cmd == DeleteCmd ? "Delete" : cmd == ChangeCmd ? "Change" : "Update";
    auto skip = [&](const QString &why) {
        ++Counts.Skipped;
        if (OnLog)
            OnLog(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(kind), why, rec_->SearchStr()));
    };
    auto failed = [&] {
        ++Counts.Failed;
        if (OnLog)
            OnLog(QStringLiteral("%1 error skip %2").arg(QString::fromLatin1(kind), rec_->SearchStr()));
    };
    if (!Wanted(cmd)) {
        skip(QStringLiteral("skip"));
        return 0;
    }
    // the outcome of one write: counted, logged, and whether the run goes on. A change or a
    // delete that fails is logged and the run goes on unless the map names a column the line
    // lacks; a failed update-or-add is reported and stops the run, unless the answer to the
    // failure was already to go on.
    auto settle = [&](int r, bool ok, int &counter) {
        if (ok) {
            ++counter;
            return 0;
        }
        if (r == ieSkipRecord) {
            skip(QStringLiteral("skip"));
            return 0;
        }
        failed();
        if (r == ieRecordFailed)
            return 0;
        if (cmd != UpdateCmd)
            return r == ieBadColumn ? r : 0;
        if (r != ieBadColumn)
            InfoMessage(LangText(21), LangText(30), mtError);
        return r;
    };
    if (sql) {
        if (cmd == DeleteCmd) {
            const int r = rec_->SQLDeleteFromTable();
            if (r == 0) {
                skip(QStringLiteral("Record not found skip"));
                return 0;
            }
            return settle(r, r >= 1, Counts.Deleted);
        }
        int r = rec_->SQLUpdateTable();
        if (r == ieNotFound && cmd == UpdateCmd) {
            r = rec_->SQLAddToTable();
            return settle(r, r >= 1, Counts.Added);
        }
        if (r == ieNotFound) {
            skip(QStringLiteral("record not found skip"));
            return 0;
        }
        return settle(r, r >= 1, Counts.Updated);
    }
    const bool found = rec_->FindRecord();
    if (!found && rec_->LastFindError() != 0)
        return FindFailed();
    if (cmd == DeleteCmd) {
        if (!found) {
            skip(QStringLiteral("Record not found skip"));
            return 0;
        }
        const int r = rec_->DeleteFromTable();
        return settle(r, r == 0, Counts.Deleted);
    }
    if (found) {
        const int r = rec_->UpdateTable();
        return settle(r, r == 0, Counts.Updated);
    }
    if (cmd == ChangeCmd) {
        skip(QStringLiteral("record not found skip"));
        return 0;
    }
    const int r = rec_->AddToTable();
    return settle(r, r == 0, Counts.Added);
}

void TImportRun::SettleLost()
{
    const QList<TDBImpRecord::TLostWrite> lost = rec_->TakeLostWrites();
    if (lost.isEmpty())
        return;
    // counted as written when they were handed over, they never reached the disk
    if (OnLog)
        OnLog(rec_->LostWritesError());
    for (const TDBImpRecord::TLostWrite &l : lost) {
        --(l.Added ? Counts.Added : Counts.Updated);
        ++Counts.Failed;
        if (OnLog)
            OnLog((l.Added ? QStringLiteral("Add Error skip %1") : QStringLiteral("Update skip %1")).arg(l.Key));
    }
}

bool TImportRun::ReopenTarget(bool exclusive)
{
    try {
        target_->Close();
        target_->SetExclusive(exclusive);
        target_->Open();
        return true;
    } catch (...) {
        // someone else has it open: go on as it was
        try {
            target_->SetExclusive(!exclusive);
            if (!target_->Active())
                target_->Open();
        } catch (...) {
        }
        return false;
    }
}

int TImportRun::Run()
{
    Counts = {};
    Cancelled = false;
    Failure.clear();
    int result = rec_->OpenImportFileEx();
    if (result != 0)
        return result;
    TwexDBConnection *c = target_->DBConnection();
    const bool sql = c && c->isSQLBased();
    const bool reopened = ExclusiveWrites && c && c->isBDE() && !sql && target_->Active() &&
                          !target_->Exclusive() && ReopenTarget(true);
    struct Shared {
        TImportRun *run;
        bool on;
        ~Shared()
        {
            if (on)
                run->ReopenTarget(false);
        }
    } shared{this, reopened};
    const bool multi = rec_->ImportFilterType() == ftMultiRecord;
    if (!multi)
        rec_->SetTargetTable(target_);
    // SQL targets are written in batches, each inside a transaction
    const bool batches = sql && c->isADO();
    bool inTrans = false;
    QElapsedTimer batchClock;
    TImportCounts atBegin; // the counts when the open transaction began
    auto begin = [&] {
        if (batches && c->BeginTrans() >= 0) {
            inTrans = true;
            atBegin = Counts;
            batchClock.start();
        }
    };
    auto commit = [&] {
        if (inTrans) {
            c->CommitTrans();
            inTrans = false;
        }
    };
    // A batch whose commit failed is rolled back: its records are not on disk, and not counted so.
    auto rolledBack = [&] {
        try {
            c->RollBackTrans();
        } catch (...) {
        }
        inTrans = false;
        const int lost = (Counts.Added - atBegin.Added) + (Counts.Updated - atBegin.Updated) +
                         (Counts.Deleted - atBegin.Deleted);
        Counts.Added = atBegin.Added;
        Counts.Updated = atBegin.Updated;
        Counts.Deleted = atBegin.Deleted;
        Counts.Failed += lost;
        if (OnLog && lost > 0)
            OnLog(QStringLiteral("%1 records rolled back: the transaction could not be committed").arg(lost));
    };
    // The user may take a while to answer a question: what the batch wrote so far goes to disk
    // first, so that the transaction does not hold other users' saves meanwhile. A commit that
    // fails there stops the run after the question's record.
    std::exception_ptr commitFailed;
    const TErrorProc asked = rec_->errorproc;
    struct RestoreAsk {
        TDBImpRecord *rec;
        TErrorProc proc;
        bool on;
        ~RestoreAsk()
        {
            if (on)
                rec->errorproc = std::move(proc);
        }
    } restoreAsk{rec_, asked, batches && bool(asked)};
    if (restoreAsk.on)
        rec_->errorproc = [&](int code, const QString &msg, TErrorTypes type) {
            const bool held = inTrans;
            if (held && !commitFailed) {
                try {
                    commit();
                } catch (...) {
                    commitFailed = std::current_exception();
                    rolledBack();
                }
            }
            const int answer = asked(code, msg, type);
            if (held && !commitFailed)
                begin();
            return answer;
        };
    db::TDataSet *d = target_->Dataset();
    if (d)
        d->DisableControls();
    // The records held in memory go to disk before the table is let go, so that a failure is
    // reported with the records it lost, not swallowed by a close. After a failure of the run
    // (quiet: the first failure is the one reported) what could not be written is counted too.
    auto finish = [&](bool quiet) {
        std::exception_ptr failed;
        try {
            rec_->FinishBulkWrites();
            rec_->SaveWrites();
        } catch (...) {
            if (!quiet)
                failed = std::current_exception();
        }
        SettleLost();
        if (d)
            d->EnableControls();
        rec_->CloseImportFile();
        if (failed)
            std::rethrow_exception(failed);
    };
    TimpCmd lastCmd = UnknownCmd;
    bool first = true;
    int inBatch = 0;
    try {
        begin();
        for (;;) {
            const int r = rec_->GetNextRecord(first);
            if (r != 0) {
                // a line passed over is counted; -1 is the end; a failure of the file or a
                // refused line stops the run
                if (r == ieSkipRecord) {
                    ++Counts.Skipped;
                    ++Counts.Total;
                    continue;
                }
                if (r == ieRecordFailed) {
                    ++Counts.Failed;
                    ++Counts.Total;
                    if (OnLog)
                        OnLog(rec_->LastReadError());
                    continue;
                }
                if (r != -1 && r != feEndOfFile)
                    result = r;
                break;
            }
            uncounted_ = false;
            int h;
            if (multi)
                h = MultiRecord(sql, lastCmd);
            else
                h = sql ? StandardSQLRecord() : StandardTableRecord();
            SettleLost();
            // the record that stops the run was read and is counted with the others
            if (!uncounted_)
                ++Counts.Total;
            if (commitFailed)
                std::rethrow_exception(commitFailed);
            if (h != 0) {
                result = h;
                break;
            }
            // past its records a batch looks at its least time every 64 records, not after each
            ++inBatch;
            const bool full = inBatch >= BatchSize &&
                              (!inTrans || ((inBatch - BatchSize) % 64 == 0 && batchClock.elapsed() >= BatchMillis));
            if (full || (inTrans && batchClock.elapsed() >= BatchMostMillis)) {
                commit();
                // another user's save waiting for the batch's lock gets in before the next one
                if (batches)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                begin();
                inBatch = 0;
            }
            if (OnRecord && !OnRecord()) {
                Cancelled = true;
                break;
            }
        }
        commit();
    } catch (...) {
        // What was written stays: each record is complete on its own. A batch whose commit
        // fails is rolled back: its records are not on disk, and not counted so.
        try {
            commit();
        } catch (...) {
            rolledBack();
        }
        finish(true);
        // the failure that stopped the run is the one reported: the run ends as a stopped one,
        // with its counts and the failure in its log
        try {
            throw;
        } catch (const std::exception &e) {
            return Stopped(e);
        }
    }
    try {
        finish(false);
    } catch (const std::exception &e) {
        return Stopped(e);
    }
    return result;
}

int TImportRun::Stopped(const std::exception &e)
{
    const auto *be = dynamic_cast<const EDBEngineError *>(&e);
    Failure = be ? be->message() : QString::fromUtf8(e.what());
    if (OnLog)
        OnLog(Failure);
    return be && be->errorCode() != 0 ? be->errorCode() : -1;
}
