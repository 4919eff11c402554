#include "support/OtherUser.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool readAll(int fd, void *buf, size_t n)
{
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool writeAll(int fd, const void *buf, size_t n)
{
    const auto *p = static_cast<const char *>(buf);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

OtherUser::OtherUser(std::function<QString(int step)> step)
{
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        int32_t n = 0;
        while (readAll(down[0], &n, sizeof n) && n >= 0) {
            QString answer;
            try {
                answer = step(int(n));
            } catch (const std::exception &e) {
                answer = QStringLiteral("threw: ") + QString::fromUtf8(e.what());
            } catch (...) {
                answer = QStringLiteral("threw");
            }
            const QByteArray bytes = answer.toUtf8();
            const int32_t len = int32_t(bytes.size());
            if (!writeAll(up[1], &len, sizeof len) || !writeAll(up[1], bytes.constData(), size_t(len)))
                break;
        }
        ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
}

OtherUser::~OtherUser()
{
    if (pid_ <= 0)
        return;
    const int32_t stop = -1;
    writeAll(toChild_, &stop, sizeof stop);
    ::close(toChild_);
    ::close(fromChild_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

QString OtherUser::run(int n)
{
    start(n);
    return finish();
}

void OtherUser::start(int n)
{
    const int32_t step = n;
    if (pid_ > 0)
        writeAll(toChild_, &step, sizeof step);
}

bool OtherUser::answeredWithin(int millis)
{
    if (pid_ <= 0)
        return false;
    pollfd p = {fromChild_, POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, millis)) < 0 && errno == EINTR) {
    }
    return r > 0;
}

QString OtherUser::finish()
{
    if (pid_ <= 0)
        return QStringLiteral("no child process");
    int32_t len = 0;
    if (!readAll(fromChild_, &len, sizeof len))
        return QStringLiteral("the child process is gone");
    QByteArray bytes(len, '\0');
    if (len > 0 && !readAll(fromChild_, bytes.data(), size_t(len)))
        return QStringLiteral("the child process is gone");
    return QString::fromUtf8(bytes);
}

} // namespace testsupport
