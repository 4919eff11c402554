// The lock that keeps readers out while a writer replaces or patches a Paradox table's files.
#pragma once

#include "platform/bde/FileSwap.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>

namespace bde::paradox
{

// Guards the files of a table while they are replaced: a writer holds it from its first new file
// to its last rename, a reader while it reads the files' heads, and an opener while it finishes
// or cleans up a rewrite that a crash cut short. A byte of the lock file carries it (that file
// stays while the table's files are replaced).
class RewriteLock
{
public:
    // A write lock the file system refuses is an error naming the table (path): nothing is
    // written without it. A reader goes on without its lock then, as no writer gets one.
    RewriteLock(int fd, bool write, const QString &path = QString()) : fd_(fd)
    {
        if (fd_ < 0)
            return;
        struct flock l = {};
        l.l_type = write ? F_WRLCK : F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_start = 1;
        l.l_len = 1;
        if (!lockBytes(fd_, F_OFD_SETLKW, l)) {
            const int err = errno;
            fd_ = -1;
            if (write)
                throw lockRefusedError(path, err);
        }
    }
    ~RewriteLock()
    {
        if (fd_ < 0)
            return;
        struct flock u = {};
        u.l_type = F_UNLCK;
        u.l_whence = SEEK_SET;
        u.l_start = 1;
        u.l_len = 1;
        ::fcntl(fd_, F_OFD_SETLK, &u);
    }
    RewriteLock(const RewriteLock &) = delete;
    RewriteLock &operator=(const RewriteLock &) = delete;

private:
    int fd_;
};

// The rewrite lock held for writing, counted so that reads made meanwhile take no lock of their
// own (a read lock taken on the same descriptor would turn the write lock into a read lock).
class WriteHold
{
public:
    WriteHold(int fd, int &held, const QString &path) : lock_(fd, true, path), held_(held) { ++held_; }
    ~WriteHold() { --held_; }
    WriteHold(const WriteHold &) = delete;
    WriteHold &operator=(const WriteHold &) = delete;

private:
    RewriteLock lock_;
    int &held_;
};

// The rewrite lock held for reading, counted so that reads made meanwhile that would take one
// of their own do not: letting theirs go would let this one go too.
class ReadHold
{
public:
    ReadHold(int fd, int &held) : lock_(held == 0 ? fd : -1, false), held_(held) { ++held_; }
    ~ReadHold() { --held_; }
    ReadHold(const ReadHold &) = delete;
    ReadHold &operator=(const ReadHold &) = delete;

private:
    RewriteLock lock_;
    int &held_;
};

} // namespace bde::paradox
