#include "support/ProgressKill.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

struct Shared {
    std::atomic<int64_t> count{0};
    std::atomic<int> marks{0};
    int64_t mark[256];
};

void ChildProgress::report(int64_t count)
{
    shared_->count.store(count, std::memory_order_relaxed);
    if (tell_ >= 0 && count >= killAt_) {
        // one byte wakes the parent, which then kills us wherever we are
        const char c = 1;
        while (::write(tell_, &c, 1) < 0 && errno == EINTR) {
        }
        ::close(tell_);
        tell_ = -1;
    }
}

void ChildProgress::mark(int64_t count)
{
    const int i = shared_->marks.load(std::memory_order_relaxed);
    if (i < 256) {
        shared_->mark[i] = count;
        shared_->marks.store(i + 1, std::memory_order_release);
    }
}

struct ProgressRun {
    static ChildEnd run(int64_t killAt, int thenMicros, const std::function<int(ChildProgress &)> &work)
    {
        ChildEnd end;
        void *mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) {
            ADD_FAILURE() << "no shared memory";
            return end;
        }
        auto *shared = new (mem) Shared;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            ::munmap(mem, sizeof(Shared));
            return end;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ChildProgress progress;
            progress.shared_ = shared;
            progress.killAt_ = killAt;
            progress.tell_ = killAt >= 0 ? fds[1] : -1;
            if (killAt < 0)
                ::close(fds[1]);
            int code = 3;
            try {
                code = work(progress);
            } catch (...) {
                code = 3;
            }
            ::_exit(code);
        }
        ::close(fds[1]);
        // a byte: the kill point is reached; end of file: the child ended first
        char c = 0;
        ssize_t got;
        do
            got = ::read(fds[0], &c, 1);
        while (got < 0 && errno == EINTR);
        ::close(fds[0]);
        if (got == 1) {
            if (thenMicros > 0)
                ::usleep(useconds_t(thenMicros));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        end.progress = shared->count.load();
        const int marks = shared->marks.load(std::memory_order_acquire);
        end.marks.assign(shared->mark, shared->mark + marks);
        shared->~Shared();
        ::munmap(mem, sizeof(Shared));
        return end;
    }
};

ChildEnd runKilledAtProgress(int64_t killAt, int thenMicros, const std::function<int(ChildProgress &)> &work)
{
    return ProgressRun::run(killAt, thenMicros, work);
}

std::vector<KillMoment> spreadMoments(int64_t first, int64_t last, int count)
{
    static const int delays[] = {0, 40, 150, 400};
    std::vector<KillMoment> out;
    for (int k = 0; k < count; ++k)
        out.push_back({first + (count > 1 ? (last - first) * k / (count - 1) : 0), delays[k % 4]});
    return out;
}

int killAtMoments(const std::vector<KillMoment> &moments, const std::function<void()> &prepare,
                  const std::function<int(ChildProgress &)> &work,
                  const std::function<void(const KillMoment &, const ChildEnd &)> &check)
{
    int landed = 0;
    for (const KillMoment &m : moments) {
        SCOPED_TRACE(testing::Message() << "kill at " << m.at << " +" << m.thenMicros << " us");
        for (int attempt = 0; attempt < 4; ++attempt) {
            // a retry kills straight at the count, and earlier each time
            const KillMoment now = attempt == 0 ? m : KillMoment{m.at * (4 - attempt) / 4, 0};
            prepare();
            const ChildEnd end = runKilledAtProgress(now.at, now.thenMicros, work);
            // a child that was not killed must have done all of its work
            EXPECT_TRUE(end.killed || end.exitCode == 0) << "exit code " << end.exitCode;
            if (end.killed)
                EXPECT_GE(end.progress, now.at);
            check(now, end);
            if (end.killed) {
                ++landed;
                break;
            }
            std::cout << "kill at " << now.at << " +" << now.thenMicros << " us came after the end, tried again\n";
        }
    }
    return landed;
}

} // namespace testsupport
