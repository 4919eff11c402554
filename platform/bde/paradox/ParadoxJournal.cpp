#include "platform/bde/paradox/ParadoxJournal.h"
#include "platform/bde/RedoNote.h"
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

[[noreturn]] void writeFailure(const QString &file)
{
    throw fileError(dbierr::WRITEERR, writeFailureText(), file);
}

} // namespace

bool Journal::exists(const QString &tablePath)
{
    struct stat st{};
    return ::stat(QFile::encodeName(pathOf(tablePath)).constData(), &st) == 0;
}

void Journal::write(const QString &tablePath, const std::vector<Patch> &patches)
{
    std::vector<RedoNote::Entry> entries;
    entries.reserve(patches.size());
    for (const Patch &p : patches)
        entries.push_back({quint8(p.target | (p.truncate ? 0x80 : 0)), p.offset, p.bytes});
    const QString path = pathOf(tablePath);
    if (!RedoNote::write(path, kHead, kTail, 0, entries))
        writeFailure(path);
}

Journal::Note Journal::read(const QString &tablePath)
{
    Note note;
    RedoNote in = RedoNote::read(pathOf(tablePath), kHead, kTail);
    if (in.state == RedoNote::State::None)
        return note;
    note.state = State::Torn;
    if (in.state != RedoNote::State::Complete)
        return note;
    std::vector<Patch> patches;
    for (RedoNote::Entry &e : in.entries) {
        if ((e.kind & 0x7F) > BlobFile)
            return note;
        patches.push_back({Target(e.kind & 0x7F), e.offset, std::move(e.bytes), (e.kind & 0x80) != 0});
    }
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
