#include "platform/bde/dbase/DbtMemo.h"
#include "platform/bde/ByteOrder.h"
#include "platform/bde/dbase/FileIo.h"

#include "platform/bde/EngineError.h"
#include "platform/bde/FileSwap.h"

#include <QFileInfo>
#include <QObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bde::dbase
{

namespace
{
// Largest memo we accept; guards against absurd lengths in damaged files.
constexpr quint32 kMaxMemo = 64u * 1024 * 1024;

} // namespace

DbtMemo::DbtMemo(const QString &path, bool writable, Format expected, bool shared)
    : path_(path), writable_(writable), shared_(shared), format_(expected)
{
    fd_ = ::open(QFile::encodeName(path).constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0)
        fail(dbierr::BLOBFILEMISSING, QObject::tr("Memo file not found."));
    try {
        readHeader();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

DbtMemo::~DbtMemo()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void DbtMemo::fail(int code, const QString &what) const
{
    throw EDBEngineError(code, what + QLatin1String("\nFile: ") + path_, path_);
}

void DbtMemo::readHeader()
{
    fileSize_ = ::lseek(fd_, 0, SEEK_END);
    uchar h[512];
    if (fileSize_ < 512 || !preadAll(fd_, h, 512, 0))
        fail(dbierr::MEMOCORRUPT, QObject::tr("Corrupt memo file header."));
    nextFree_ = le32(h);
    if (format_ == Format::FoxPro) {
        if (writable_)
            fail(dbierr::TABLEREADONLY, QObject::tr("FoxPro memo files are read only here."));
        nextFree_ = be32(h);
        blockSize_ = quint32(h[6]) << 8 | h[7];
        if (blockSize_ == 0)
            fail(dbierr::MEMOCORRUPT, QObject::tr("Corrupt memo file header."));
        return;
    }
    if (format_ == Format::DBase4) {
        const quint32 bs = quint32(h[20]) | quint32(h[21]) << 8;
        blockSize_ = bs == 0 ? 512 : bs;
        if (blockSize_ < 64 || blockSize_ > 65536)
            fail(dbierr::MEMOCORRUPT, QObject::tr("Corrupt memo file header."));
    } else {
        blockSize_ = 512;
    }
    const quint64 blocksInFile = (quint64(fileSize_) + blockSize_ - 1) / blockSize_;
    // A header that counts blocks the file does not have: the file was cut, and records may
    // point past its end, where a new memo would become theirs.
    cut_ = counts(nextFree_) ? Cut::No : Cut::HeaderAhead;
    // New memos go past every block the file holds, whatever a damaged header says.
    if (cut_ != Cut::No || nextFree_ < blocksInFile)
        nextFree_ = quint32(qMax<quint64>(blocksInFile, 1));
}

bool DbtMemo::counts(quint32 onDisk) const
{
    // The block before the next free one is the last memo's: the file reaches into it (another
    // program may leave it unpadded).
    return onDisk <= 1 || qint64(onDisk - 1) * blockSize_ < fileSize_;
}

void DbtMemo::failCut(quint32 block) const
{
    cut_ = Cut::InAMemo;
    fail(dbierr::MEMOCORRUPT, QObject::tr("The memo at block %1 runs past the end of the memo file.").arg(block));
}

bool DbtMemo::lastMemoWhole() const
{
    // The file ends inside its last block, which a new memo pads: the memo that reaches into
    // that block must end in it, else the padding would become the rest of a cut memo.
    const qint64 from = fileSize_ / blockSize_ * blockSize_;
    QByteArray tail(int(fileSize_ - from), Qt::Uninitialized);
    if (!preadAll(fd_, tail.data(), size_t(tail.size()), from))
        return false;
    const bool textEnds = tail.contains('\x1A');
    if (format_ != Format::DBase4)
        return textEnds;
    static const QByteArray head("\xFF\xFF\x08\x00", 4);
    const qint64 most = kMaxMemo / blockSize_ + 1;
    for (qint64 at = from, k = 0; at >= blockSize_ && k <= most; at -= blockSize_, ++k) {
        char h[8];
        const qint64 n = std::min<qint64>(8, fileSize_ - at);
        if (!preadAll(fd_, h, size_t(n), at))
            return false;
        if (n < 8) {
            if (head.startsWith(QByteArrayView(h, std::min<qint64>(n, 4))))
                return false; // a memo's head cut short
            continue;
        }
        if (std::memcmp(h, head.constData(), 4) != 0)
            continue;
        const qint64 end = at + le32(reinterpret_cast<const uchar *>(h) + 4);
        if (end > fileSize_)
            return false;
        if (end > from)
            return true;
        break; // the last dBase IV memo ends before that block: something else is there
    }
    return textEnds;
}

QByteArray DbtMemo::read(quint32 block) const
{
    if (block == 0)
        return QByteArray();
    const qint64 pos = qint64(block) * blockSize_;
    if (pos >= fileSize_) // another program may have added memos since we looked
        fileSize_ = ::lseek(fd_, 0, SEEK_END);
    if (pos >= fileSize_)
        fail(dbierr::MEMOCORRUPT, QObject::tr("Invalid memo block %1.").arg(block));
    uchar head[8];
    const qint64 avail = fileSize_ - pos;
    if (format_ == Format::FoxPro) {
        // a block begins with the memo's type (text, picture, object) and its length
        if (avail < 8 || !preadAll(fd_, head, 8, pos))
            fail(dbierr::MEMOCORRUPT, QObject::tr("Invalid memo block %1.").arg(block));
        const quint32 len = be32(head + 4);
        if (len > kMaxMemo || qint64(len) > avail - 8)
            fail(dbierr::MEMOCORRUPT, QObject::tr("Invalid memo length at block %1.").arg(block));
        QByteArray out(int(len), Qt::Uninitialized);
        if (len > 0 && !preadAll(fd_, out.data(), size_t(len), pos + 8))
            fail(dbierr::READERR, QObject::tr("Read failure."));
        return out;
    }
    // Runs past the end: first a fresh look, another program may be adding to the file.
    auto grew = [this] {
        const qint64 size = ::lseek(fd_, 0, SEEK_END);
        if (size <= fileSize_)
            return false;
        fileSize_ = size;
        return true;
    };
    if (format_ == Format::DBase4 && avail < 8) {
        // a dBase IV head cut short is no text
        const qint64 n = std::min<qint64>(avail, 4);
        if (preadAll(fd_, head, size_t(n), pos) && QByteArrayView("\xFF\xFF\x08\x00", 4).startsWith(
                                                          QByteArrayView(reinterpret_cast<const char *>(head), n))) {
            if (grew())
                return read(block);
            failCut(block);
        }
    }
    if (avail >= 8 && preadAll(fd_, head, 8, pos) && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 &&
        head[3] == 0x00) {
        // dBase IV block: length includes the 8-byte header.
        const quint32 len = le32(head + 4);
        if (len >= 8 && len - 8 <= kMaxMemo && qint64(len) > avail) {
            if (grew())
                return read(block);
            failCut(block);
        }
        if (len < 8 || len - 8 > kMaxMemo)
            fail(dbierr::MEMOCORRUPT, QObject::tr("Invalid memo length at block %1.").arg(block));
        QByteArray out(int(len - 8), Qt::Uninitialized);
        if (!preadAll(fd_, out.data(), size_t(out.size()), pos + 8))
            fail(dbierr::READERR, QObject::tr("Read failure."));
        return out;
    }
    // dBase III: text up to the first 0x1A.
    QByteArray out;
    QByteArray chunk(int(blockSize_), Qt::Uninitialized);
    qint64 at = pos;
    while (at < fileSize_ && quint32(out.size()) < kMaxMemo) {
        const qint64 n = qMin<qint64>(blockSize_, fileSize_ - at);
        if (!preadAll(fd_, chunk.data(), size_t(n), at))
            fail(dbierr::READERR, QObject::tr("Read failure."));
        // a block that begins a dBase IV memo is another memo: this one (damaged) has no end
        if (format_ == Format::DBase4 && at > pos && n >= 4 && chunk.startsWith("\xFF\xFF\x08\x00"))
            fail(dbierr::MEMOCORRUPT, QObject::tr("Invalid memo length at block %1.").arg(block));
        const int end = int(QByteArrayView(chunk.constData(), n).indexOf('\x1A'));
        if (end >= 0) {
            out.append(chunk.constData(), end);
            return out;
        }
        out.append(chunk.constData(), n);
        at += n;
    }
    // a text without its end mark at the end of the file was cut there
    if (at >= fileSize_) {
        if (grew())
            return read(block);
        failCut(block);
    }
    return out;
}

quint32 DbtMemo::write(const QByteArray &data)
{
    if (!writable_)
        fail(dbierr::TABLEREADONLY, QObject::tr("Table is read only."));
    if (data.isEmpty())
        return 0;
    auto refuse = [this](Cut why) {
        cut_ = why;
        fail(dbierr::MEMOCORRUPT,
             why == Cut::InAMemo
                 ? QObject::tr("The memo file ends inside a memo: no memo is written into it.")
                 : QObject::tr("The memo file is shorter than its header says: no memo is written into it."));
    };
    if (cut_ != Cut::No)
        refuse(cut_);
    QByteArray bytes;
    if (format_ == Format::DBase4) {
        bytes.resize(8);
        uchar *h = reinterpret_cast<uchar *>(bytes.data());
        h[0] = 0xFF;
        h[1] = 0xFF;
        h[2] = 0x08;
        h[3] = 0x00;
        putLe32(h + 4, quint32(data.size()) + 8);
        bytes.append(data);
    } else {
        bytes = data;
        bytes.replace('\x1A', ' ');
        bytes.append("\x1A\x1A", 2);
    }
    // A dBase IV text always ends in a 0x1F byte, where readers that ignore the length word
    // stop: a text that fills its blocks exactly takes one more.
    const quint32 endMark = format_ == Format::DBase4 ? 1 : 0;
    const quint32 need = (quint32(bytes.size()) + endMark + blockSize_ - 1) / blockSize_;
    // Shared files: hold the header lock while taking blocks from the end, after a fresh look
    // at where the end is.
    struct HeaderLock {
        int fd;
        bool held = false;
        ~HeaderLock()
        {
            if (held) {
                struct flock l = {};
                l.l_type = F_UNLCK;
                l.l_whence = SEEK_SET;
                l.l_len = 4;
                ::fcntl(fd, F_SETLK, &l);
            }
        }
    } lock{fd_};
    if (shared_) {
        struct flock l = {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_len = 4;
        // blocks are never taken without it: another user may take the same ones meanwhile
        if (!lockBytes(fd_, F_SETLKW, l))
            throw lockRefusedError(path_, errno);
        lock.held = true;
        uchar h[4];
        fileSize_ = ::lseek(fd_, 0, SEEK_END);
        if (preadAll(fd_, h, 4, 0)) {
            const quint32 onDisk = le32(h);
            const quint64 blocksInFile = (quint64(fileSize_) + blockSize_ - 1) / blockSize_;
            if (!counts(onDisk))
                refuse(Cut::HeaderAhead); // cut since we looked
            nextFree_ = quint32(std::max<quint64>({nextFree_, onDisk, blocksInFile}));
        }
    }
    if (fileSize_ % blockSize_ != 0 && tailChecked_ != fileSize_) {
        if (!lastMemoWhole())
            refuse(Cut::InAMemo);
        tailChecked_ = fileSize_;
    }
    // Always at the end, never over a memo a record points to: the record written after it is
    // what makes the new memo count, so a post cut short keeps the old record with its old memo.
    const quint32 block = nextFree_;
    // Pad to whole blocks so the file always ends on a block boundary.
    QByteArray pad(int(need * blockSize_) - int(bytes.size()), '\0');
    if (endMark)
        pad[0] = '\x1F';
    bytes.append(pad);
    if (!pwriteAll(fd_, bytes.constData(), size_t(bytes.size()), qint64(block) * blockSize_))
        fail(dbierr::WRITEERR, writeFailureText());
    rewriteStep();
    fileSize_ = qMax(fileSize_, qint64(block + need) * blockSize_);
    nextFree_ += need;
    uchar h[4];
    putLe32(h, nextFree_);
    if (!pwriteAll(fd_, h, 4, 0))
        fail(dbierr::WRITEERR, writeFailureText());
    rewriteStep();
    return block;
}

bool DbtMemo::sync()
{
    // (a file system that cannot sync this file has nothing to lose by it)
    return !writable_ || ::fdatasync(fd_) == 0 || (errno != ENOSPC && errno != EIO && errno != EDQUOT);
}

void DbtMemo::flush()
{
    if (!sync())
        fail(dbierr::WRITEERR, writeFailureText() + u' ' + QString::fromLocal8Bit(std::strerror(errno)) + u'.');
}

void DbtMemo::create(const QString &path, Format format, const QString &tableName)
{
    QByteArray h(512, '\0');
    uchar *p = reinterpret_cast<uchar *>(h.data());
    putLe32(p, 1);
    if (format == Format::DBase4) {
        const QByteArray name = QFileInfo(tableName).completeBaseName().toLatin1().left(8).toUpper();
        std::memcpy(p + 8, name.constData(), size_t(name.size()));
        p[18] = 0x02;
        p[19] = 0x01;
        p[20] = 0x00;
        p[21] = 0x02; // 512-byte blocks
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EDBEngineError(dbierr::OSEACCES, QObject::tr("Cannot create file.\nFile: ") + path, path);
    const bool ok = pwriteAll(fd, h.constData(), 512, 0) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        throw EDBEngineError(dbierr::WRITEERR, (writeFailureText() + QLatin1String("\nFile: ")) + path, path);
}

} // namespace bde::dbase
