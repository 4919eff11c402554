#include "core/AppCall.h"

#include "platform/rtl/Process.h"
#include "platform/rtl/SingleInstance.h"

TProcessInformation ExecProcessInfo;
bool ExecAbort = false;

bool ExecAndWait(const QString &Program, const QStringList &Arguments)
{
    ExecProcessInfo.hProcess = 0;
    rtl::ProcessWaitResult r = rtl::StartAndWait(
        Program, Arguments, [] { return ExecAbort; },
        [](qint64 pid) {
            ExecAbort = false;
            ExecProcessInfo.hProcess = pid;
            ExecProcessInfo.dwProcessId = pid;
            ExecProcessInfo.ExitCode = -1;
        });
    ExecProcessInfo.hProcess = 0;
    if (r.Finished)
        ExecProcessInfo.ExitCode = r.ExitCode;
    return r.Started;
}

bool BringProcessWindowToFront(qint64 ProcessId)
{
    // The programs started this way (the alias editor) answer a local request to raise their
    // window. As with a window search, true means no window was found.
    return !rtl::RequestWindowToFront(ProcessId);
}
