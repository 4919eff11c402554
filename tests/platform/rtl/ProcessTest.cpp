#include "platform/rtl/Process.h"
#include "support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace rtl;

TEST(Process, WaitsForTheExitCode)
{
    ProcessWaitResult r = StartAndWait("/bin/sh", {"-c", "exit 3"});
    EXPECT_TRUE(r.Started);
    EXPECT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_GT(r.ProcessId, 0);
}

TEST(Process, ArgumentsAreNotParsedByAShell)
{
    // One argument with blanks and shell characters arrives as it is.
    ProcessWaitResult r = StartAndWait("/bin/sh", {"-c", "test \"$1\" = 'a b;$x' && exit 7", "sh", "a b;$x"});
    EXPECT_EQ(r.ExitCode, 7);
}

TEST(Process, EventsAreHandledWhileWaiting)
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    StartAndWait("/bin/sh", {"-c", "sleep 0.2"});
    EXPECT_TRUE(fired);
}

TEST(Process, AbortEndsTheWaitAndLeavesTheProgramRunning)
{
    bool abort = false;
    qint64 pid = 0;
    QTimer::singleShot(0, [&] { abort = true; });
    ProcessWaitResult r = StartAndWait(
        "/bin/sleep", {"30"}, [&] { return abort; }, [&](qint64 p) { pid = p; });
    EXPECT_TRUE(r.Started);
    EXPECT_FALSE(r.Finished);
    EXPECT_EQ(r.ProcessId, pid);
    EXPECT_EQ(::kill(pid_t(pid), 0), 0) << "the abandoned program still runs";
    // Once it ends, its process object reaps it (no zombie is left) and goes.
    EXPECT_TRUE(testsupport::endAbandonedProgram(pid)) << "the ended program was not reaped";
}

TEST(Process, ProgramThatCannotStart)
{
    ProcessWaitResult r = StartAndWait("/nonexistent/program", {});
    EXPECT_FALSE(r.Started);
    EXPECT_FALSE(r.Error.isEmpty());
}
