// A child process killed (SIGKILL) once it has got so far in its work. The child counts what it
// has done and tells the parent through shared memory and a pipe, so a kill lands at the same
// point of its writing however fast or busy the machine is, never after the child's end.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

// The child's side of the run.
class ChildProgress
{
public:
    // The count of work done; the parent kills once it reaches the kill point.
    void report(int64_t count);
    // A point of note the parent gets back (the first 256).
    void mark(int64_t count);

private:
    friend struct ProgressRun;
    struct Shared *shared_ = nullptr;
    int64_t killAt_ = -1;
    int tell_ = -1;
};

struct ChildEnd {
    bool killed = false;         // killed by us before it ended
    int exitCode = -1;           // when it ended on its own (3: it threw)
    int64_t progress = 0;        // the count it had reported by its end
    std::vector<int64_t> marks;  // what it marked
};

// Runs work in a forked child; its result is the child's exit code. Once the child reported a
// count of at least killAt, it is killed thenMicros later; killAt < 0 lets it finish.
ChildEnd runKilledAtProgress(int64_t killAt, int thenMicros, const std::function<int(ChildProgress &)> &work);

struct KillMoment {
    int64_t at;
    int thenMicros;
};

// count moments spread evenly from first to last, with a short delay after the count that
// changes from one moment to the next: kills fall between writes and inside them.
std::vector<KillMoment> spreadMoments(int64_t first, int64_t last, int count);

// Kills a fresh child at each moment: prepare makes its files, work is the child, check looks
// at the files after each run. A child that ended before the kill came (a busy machine let it
// run on to its end) is run again, up to three times, killed straight at a count a quarter
// earlier each time. Gives the number of kills that landed.
int killAtMoments(const std::vector<KillMoment> &moments, const std::function<void()> &prepare,
                  const std::function<int(ChildProgress &)> &work,
                  const std::function<void(const KillMoment &, const ChildEnd &)> &check);

} // namespace testsupport
