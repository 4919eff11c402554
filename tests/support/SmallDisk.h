// A small file system of the test's own: a tmpfs of a given size mounted on a fresh temporary
// folder, where writes meet a full disk the way they do on a real one (ENOSPC from the write
// or the sync). Mounting needs the right to (root, as the tests run in CI); tests skip without.
#pragma once

#include "support/TestSupport.h"

#include <QString>

namespace testsupport {

class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    // The folder on the small disk, as a TempDir for the table builders.
    const TempDir &dir() const { return dir_; }
    QString file(const QString &name) const { return dir_.file(name); }
    qint64 freeBytes() const;
    // Fills the disk with a file of its own until at most `bytes` are free; fill(-1) removes it.
    void leaveFree(qint64 bytes);

private:
    TempDir dir_;
    bool mounted_ = false;
};

} // namespace testsupport

#define WEX_REQUIRE_SMALL_DISK(disk)                                                        \
    do {                                                                                    \
        if (!(disk).mounted())                                                              \
            GTEST_SKIP() << "no small file system can be mounted here (needs root)";        \
    } while (0)
