// Whole-buffer positioned reads and writes on a file descriptor (short transfers and EINTR
// are retried); false on an error or at end of file.
#pragma once

#include <QtGlobal>
#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace bde
{
// The full-disk seam of the tests (FileSwap.h): true when this write is to fail.
bool writeRefused(int fd, qint64 end);
} // namespace bde

namespace bde::dbase
{

// Fault injection for tests (setFailingFile, platform/bde/FileSwap.h): set while transfers on
// one file are to fail; ioSeamFails tells whether this one does.
inline bool gIoSeam = false;
bool ioSeamFails(int fd);

// Repeats op(fd, p, n, pos) over what is left until all of it is transferred.
template <typename Ptr, typename Op> bool transferAll(int fd, Ptr p, size_t n, qint64 pos, Op op)
{
    while (n > 0) {
        const ssize_t r = op(fd, p, n, pos);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
        pos += r;
    }
    return true;
}

inline bool preadAll(int fd, void *buf, size_t n, qint64 pos)
{
    if (gIoSeam && ioSeamFails(fd)) {
        errno = EIO;
        return false;
    }
    return transferAll(fd, static_cast<char *>(buf), n, pos, ::pread);
}

inline bool pwriteAll(int fd, const void *buf, size_t n, qint64 pos)
{
    if (gIoSeam && ioSeamFails(fd)) {
        errno = EIO;
        return false;
    }
    if (writeRefused(fd, pos + qint64(n))) {
        errno = ENOSPC;
        return false;
    }
    return transferAll(fd, static_cast<const char *>(buf), n, pos, ::pwrite);
}

} // namespace bde::dbase
