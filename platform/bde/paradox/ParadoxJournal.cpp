#include "platform/bde/paradox/ParadoxJournal.h"
#include "platform/bde/ByteOrder.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/paradox/ParadoxBlobFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::paradox
{

namespace
{

constexpr char kHead[4] = {'W', 'X', 'P', '1'};
constexpr char kTail[4] = {'W', 'X', 'P', 'E'};
constexpr int kEntryHead = 16; // target, 3 spare, offset (8), length (4)

quint64 fnv1a(const char *p, qsizetype n)
{
    quint64 h = 1469598103934665603ULL;
    for (qsizetype i = 0; i < n; ++i) {
        h ^= quint8(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

[[noreturn]] void writeFailure(const QString &file)
{
    throw fileError(dbierr::WRITEERR, QStringLiteral("Write failure."), file);
}

} // namespace

bool Journal::exists(const QString &tablePath)
{
    struct stat st{};
    return ::stat(QFile::encodeName(pathOf(tablePath)).constData(), &st) == 0;
}

void Journal::write(const QString &tablePath, const std::vector<Patch> &patches)
{
    QByteArray out;
    out.append(kHead, 4);
    uchar word[8];
    putLe32(word, 0);
    out.append(reinterpret_cast<const char *>(word), 4);
    putLe32(word, quint32(patches.size()));
    out.append(reinterpret_cast<const char *>(word), 4);
    for (const Patch &p : patches) {
        uchar h[kEntryHead] = {};
        h[0] = quint8(p.target | (p.truncate ? 0x80 : 0));
        putLe32(h + 4, quint32(quint64(p.offset)));
        putLe32(h + 8, quint32(quint64(p.offset) >> 32));
        putLe32(h + 12, quint32(p.bytes.size()));
        out.append(reinterpret_cast<const char *>(h), kEntryHead);
        out.append(p.bytes);
    }
    const quint64 sum = fnv1a(out.constData(), out.size());
    putLe32(word, quint32(sum));
    putLe32(word + 4, quint32(sum >> 32));
    out.append(reinterpret_cast<const char *>(word), 8);
    out.append(kTail, 4);
    const QString path = pathOf(tablePath);
    if (!writeFileSynced(path, out))
        writeFailure(path);
    syncFolder(path);
}

Journal::Note Journal::read(const QString &tablePath)
{
    Note note;
    QFile f(pathOf(tablePath));
    if (!f.open(QIODevice::ReadOnly))
        return note;
    const QByteArray in = f.readAll();
    note.state = State::Torn;
    const qsizetype n = in.size();
    if (n < 12 + 12 || std::memcmp(in.constData(), kHead, 4) != 0 ||
        std::memcmp(in.constData() + n - 4, kTail, 4) != 0)
        return note;
    const uchar *u = reinterpret_cast<const uchar *>(in.constData());
    const quint64 sum = quint64(le32(u + n - 12)) | quint64(le32(u + n - 8)) << 32;
    if (sum != fnv1a(in.constData(), n - 12))
        return note;
    const quint32 count = le32(u + 8);
    qsizetype at = 12;
    std::vector<Patch> patches;
    for (quint32 i = 0; i < count; ++i) {
        if (at + kEntryHead > n - 12)
            return note;
        Patch p;
        if ((u[at] & 0x7F) > BlobFile)
            return note;
        p.target = Target(u[at] & 0x7F);
        p.truncate = u[at] & 0x80;
        p.offset = qint64(quint64(le32(u + at + 4)) | quint64(le32(u + at + 8)) << 32);
        const quint32 len = le32(u + at + 12);
        at += kEntryHead;
        if (p.offset < 0 || len > quint32(n - 12 - at))
            return note;
        p.bytes = in.mid(at, len);
        at += len;
        patches.push_back(std::move(p));
    }
    if (at != n - 12)
        return note;
    note.state = State::Complete;
    note.patches = std::move(patches);
    return note;
}

void Journal::apply(const std::vector<Patch> &patches, const Files &files)
{
    int fds[3] = {-1, -1, -1};
    const QString *names[3] = {&files.table, &files.index, &files.blobs};
    struct Closer {
        int *fds;
        ~Closer()
        {
            for (int i = 0; i < 3; ++i)
                if (fds[i] >= 0)
                    ::close(fds[i]);
        }
    } closer{fds};
    for (const Patch &p : patches) {
        const int t = p.target;
        if (fds[t] < 0) {
            fds[t] = ::open(QFile::encodeName(*names[t]).constData(), O_WRONLY | O_CLOEXEC);
            if (fds[t] < 0)
                writeFailure(*names[t]);
        }
        if (p.truncate ? ::ftruncate(fds[t], p.offset) != 0
                       : !dbase::pwriteAll(fds[t], p.bytes.constData(), size_t(p.bytes.size()), p.offset))
            writeFailure(*names[t]);
        rewriteStep();
    }
    // on disk before the note that could make these writes again goes
    for (int i = 0; i < 3; ++i)
        if (fds[i] >= 0 && ::fdatasync(fds[i]) != 0)
            writeFailure(*names[i]);
}

Journal::Sizes Journal::reserve(const std::vector<Patch> &patches, const Files &files)
{
    const QString *names[3] = {&files.table, &files.index, &files.blobs};
    qint64 ends[3] = {-1, -1, -1};
    for (const Patch &p : patches)
        if (!p.truncate)
            ends[p.target] = std::max(ends[p.target], p.offset + qint64(p.bytes.size()));
    Sizes was(3, -1);
    for (int t = 0; t < 3; ++t) {
        if (ends[t] < 0)
            continue;
        const QByteArray name = QFile::encodeName(*names[t]);
        struct stat st{};
        if (::stat(name.constData(), &st) != 0 || st.st_size >= ends[t])
            continue;
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        const int rc = fd < 0 ? errno : ::posix_fallocate(fd, st.st_size, ends[t] - st.st_size);
        if (fd >= 0 && rc == 0)
            was[size_t(t)] = st.st_size;
        if (fd >= 0 && rc != 0 && ::ftruncate(fd, st.st_size) != 0) {
            // nothing more to do: the header still names the old end
        }
        if (fd >= 0)
            ::close(fd);
        if (rc != 0) {
            release(was, files);
            errno = rc;
            writeFailure(*names[t]);
        }
    }
    return was;
}

void Journal::release(const Sizes &sizes, const Files &files)
{
    const QString *names[3] = {&files.table, &files.index, &files.blobs};
    for (int t = 0; t < 3 && t < int(sizes.size()); ++t)
        if (sizes[size_t(t)] >= 0 && ::truncate(QFile::encodeName(*names[t]).constData(), sizes[size_t(t)]) != 0) {
            // the header still names the old end: the extra room is unused
        }
}

void Journal::remove(const QString &tablePath)
{
    ::unlink(QFile::encodeName(pathOf(tablePath)).constData());
}

bool Journal::recover(const Files &files)
{
    if (!exists(files.table))
        return false;
    const Note note = read(files.table);
    if (note.state == State::Complete)
        apply(note.patches, files);
    remove(files.table);
    syncFolder(pathOf(files.table));
    return note.state == State::Complete;
}

} // namespace bde::paradox
