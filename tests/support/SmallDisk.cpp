#include "support/SmallDisk.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr const char *kFiller = ".filler";
}

SmallDisk::SmallDisk(qint64 bytes)
{
    const QByteArray where = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs s{};
    if (::statvfs(QFile::encodeName(dir_.path()).constData(), &s) != 0)
        return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

void SmallDisk::leaveFree(qint64 bytes)
{
    const QByteArray filler = QFile::encodeName(dir_.file(QString::fromLatin1(kFiller)));
    ::unlink(filler.constData());
    if (bytes < 0)
        return;
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'x');
    qint64 free = freeBytes();
    while (free > bytes) {
        const qint64 n = std::min<qint64>(block.size(), free - bytes);
        if (::write(fd, block.constData(), size_t(n)) <= 0)
            break;
        ::fsync(fd);
        free = freeBytes();
    }
    ::close(fd);
}

} // namespace testsupport
