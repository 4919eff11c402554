// TImportRun: the headless run of one prepared import. It drives a TDBImpRecord record by
// record through the standard loop (find, update or add) or the multi-record loop (delete,
// change, update-or-add by record type), through the navigational or the SQL writers as the
// target's connection asks, counts every outcome, logs every record that is not written, and
// writes SQL targets in batches inside transactions. The import window shows its counters and
// log; benchmarks and tests run it as it is.
#pragma once

#include "impexp/Dbimpexp.h"

#include <QString>

#include <functional>

class TwexTable;

struct TImportCounts {
    int Total = 0;   // records read and handled
    int Updated = 0;
    int Added = 0;
    int Deleted = 0;
    int Skipped = 0; // not wanted or unchanged
    int Failed = 0;  // refused by the target or in error, the run went on
};

class TImportRun
{
public:
    TImportRun(TDBImpRecord *ARecord, TwexTable *ATarget);

    // Records per transaction of an SQL target. A batch also runs at least BatchMillis: every
    // commit waits for the disk, and a quick run would otherwise spend its time waiting.
    int BatchSize = 5000;
    int BatchMillis = 250;
    // A batch ends after BatchMostMillis whatever its records, however slow the machine or the
    // source: it holds the file meanwhile, and another user's save waits for it only 5 s.
    int BatchMostMillis = 1000;
    // A dBase or Paradox target shared with others is opened exclusively for the run when it
    // can be (its writes are then batched instead of each going to disk on its own), and
    // opened shared again afterwards.
    bool ExclusiveWrites = true;
    // A log line for every record that is not written.
    std::function<void(const QString &Line)> OnLog;
    // After every record (pending window messages may run here); false cancels the run.
    std::function<bool()> OnRecord;
    // Multi-record loops: the layout of a new record kind became current.
    std::function<void(TImpRecord *Layout)> OnLayoutChange;

    // Opens the source, runs the loop, closes the source. 0 when every record was handled or
    // the run was cancelled; otherwise the code that stopped it (an open failure included, and
    // a failure of the target, whose message goes to the log).
    int Run();
    TImportCounts Counts;
    bool Cancelled = false;
    // The message of a failure of the target that ended the run (also in its log), or empty.
    QString Failure;

private:
    int StandardTableRecord();
    int StandardSQLRecord();
    int MultiRecord(bool sql, TimpCmd &lastCmd);
    int FindFailed();
    int Settle(int r, bool ok, int &counter, const char *line);
    void Log(const char *fmt);
    bool Wanted(TimpCmd cmd) const;
    bool ReopenTarget(bool exclusive);
    // A failure that ends the run (a target that cannot be written): logged; its code.
    int Stopped(const std::exception &e);
    // Writes counted as done that never reached the disk become failures, each logged.
    void SettleLost();

    TDBImpRecord *rec_;
    TwexTable *target_;
    bool uncounted_ = false; // the record just handled is not one of the counted records
};
