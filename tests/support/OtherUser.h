// A second user of the same files: a child process, forked before the test opens anything,
// that takes the steps the test asks for one at a time, so that the two users' reads and
// writes interleave exactly as the test orders them.
#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>

namespace testsupport {

class OtherUser
{
public:
    // step(n) runs in the child; it returns an empty text when it did what it should, else a
    // text that says what went wrong (an exception's message is given back so too).
    explicit OtherUser(std::function<QString(int step)> step);
    ~OtherUser();
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;

    // Runs step n in the child and waits for it; its answer.
    QString run(int n);
    // Starts step n in the child without waiting for it; finish() waits for its answer.
    // answeredWithin(ms) tells whether the answer came within that time (the step did not
    // wait for something this process holds).
    void start(int n);
    bool answeredWithin(int millis);
    QString finish();

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

} // namespace testsupport
