#include "platform/automation/SharedDataBlock.h"

#include "platform/automation/AutomationEnv.h"
#include "platform/rtl/CodePage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wex::automation
{

QString instanceFilename(const TProgramInstance &instance)
{
    const int len = instance.Filename[0];
    return rtl::AnsiToString(QByteArray(reinterpret_cast<const char *>(instance.Filename + 1), len));
}

void setInstanceFilename(TProgramInstance &instance, const QString &name)
{
    QByteArray bytes = rtl::StringToAnsi(name);
    bytes.truncate(255);
    std::memset(instance.Filename, 0, sizeof instance.Filename);
    instance.Filename[0] = uint8_t(bytes.size());
    std::memcpy(instance.Filename + 1, bytes.constData(), size_t(bytes.size()));
}

int validInstanceCount(const TSharedDataBlock &block)
{
    const int32_t count = block.InstanceCount;
    return count >= 0 && count <= MaxProgramInstances ? int(count) : 0;
}

bool listsRunningProgram(const TSharedDataBlock &block)
{
    const int count = validInstanceCount(block);
    for (int i = 0; i < count; ++i)
        if (processAlive(block.Instances[i].ProcessID))
            return true;
    return false;
}

SharedMemoryMapping::~SharedMemoryMapping()
{
    close();
}

bool SharedMemoryMapping::open(const QString &name)
{
    if (block_)
        return true;
    name_ = name.isEmpty() ? sharedBlockName() : name;
    const QByteArray shmName = name_.toLocal8Bit();
    const auto fail = [this](int fd, const QString &why) {
        error_ = why;
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    // The last holder of a block removes it when it closes (see close()); a block found removed
    // between opening and locking is opened anew.
    for (int attempt = 0; attempt < 50; ++attempt) {
        created_ = false;
        int fd = ::shm_open(shmName.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            created_ = true;
        } else if (errno == EEXIST) {
            fd = ::shm_open(shmName.constData(), O_RDWR, 0600);
            if (fd < 0 && errno == ENOENT)
                continue;
        }
        if (fd < 0)
            return fail(-1, QString::fromLocal8Bit(std::strerror(errno)));
        // Every holder keeps a shared lock, so that a closing one can tell whether it is the last.
        while (::flock(fd, LOCK_SH) != 0) {
            if (errno != EINTR)
                return fail(fd, QString::fromLocal8Bit(std::strerror(errno)));
        }
        struct stat st {
        };
        if (::fstat(fd, &st) != 0)
            return fail(fd, QString::fromLocal8Bit(std::strerror(errno)));
        if (st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // Another user's block under this user's name is never read or written.
        if (st.st_uid != ::geteuid())
            return fail(fd, QStringLiteral("the block %1 belongs to another user").arg(name_));
        // A block that is too short (new, or cut by someone else) is extended with zeros, so that
        // every byte of the layout can be read.
        if (st.st_size < off_t(sizeof(TSharedDataBlock)) && ::ftruncate(fd, sizeof(TSharedDataBlock)) != 0)
            return fail(fd, QString::fromLocal8Bit(std::strerror(errno)));
        void *view = ::mmap(nullptr, sizeof(TSharedDataBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED)
            return fail(fd, QString::fromLocal8Bit(std::strerror(errno)));
        fd_ = fd;
        block_ = static_cast<TSharedDataBlock *>(view);
        if (created_)
            std::memset(block_, 0, sizeof(TSharedDataBlock));
        return true;
    }
    error_ = QStringLiteral("the block %1 was removed each time it was opened").arg(name_);
    return false;
}

bool SharedMemoryMapping::read(TSharedDataBlock &out) const
{
    std::memset(&out, 0, sizeof out);
    if (fd_ < 0)
        return false;
    auto *p = reinterpret_cast<char *>(&out);
    size_t done = 0;
    while (done < sizeof out) {
        const ssize_t n = ::pread(fd_, p + done, sizeof out - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break; // cut short: the rest stays zero
        done += size_t(n);
    }
    return true;
}

bool SharedMemoryMapping::write(const TSharedDataBlock &in)
{
    if (fd_ < 0)
        return false;
    const auto *p = reinterpret_cast<const char *>(&in);
    size_t done = 0;
    while (done < sizeof in) {
        const ssize_t n = ::pwrite(fd_, p + done, sizeof in - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool SharedMemoryMapping::close(bool *unmapFailed, bool *handleFailed)
{
    bool unmapBad = false;
    bool handleBad = false;
    // Unlike a Windows mapping, a named block outlives its last holder: the last one removes it
    // unless it still lists a running program (which need not hold it open). A block left by a
    // killed program goes with the next holder of that session.
    bool last = false;
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        struct stat st {
        };
        TSharedDataBlock b;
        last = ::fstat(fd_, &st) == 0 && st.st_nlink > 0 && read(b) && !listsRunningProgram(b);
    }
    if (block_) {
        unmapBad = ::munmap(block_, sizeof(TSharedDataBlock)) != 0;
        block_ = nullptr;
    }
    if (last)
        ::shm_unlink(name_.toLocal8Bit().constData()); // still under the exclusive lock
    if (fd_ >= 0) {
        handleBad = ::close(fd_) != 0;
        fd_ = -1;
    }
    if (unmapFailed)
        *unmapFailed = unmapBad;
    if (handleFailed)
        *handleFailed = handleBad;
    return !unmapBad && !handleBad;
}

bool SharedMemoryMapping::unlink(const QString &name)
{
    const QByteArray shmName = (name.isEmpty() ? sharedBlockName() : name).toLocal8Bit();
    return ::shm_unlink(shmName.constData()) == 0;
}

} // namespace wex::automation
