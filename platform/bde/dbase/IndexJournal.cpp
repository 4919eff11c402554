#include "platform/bde/dbase/IndexJournal.h"
#include "platform/bde/RedoNote.h"

#include "platform/bde/EngineError.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/dbase/FileSwap.h"

#include <QFile>
#include <QObject>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::dbase
{

namespace
{

constexpr char kHead[4] = {'W', 'X', 'J', '1'};
constexpr char kTail[4] = {'W', 'X', 'J', 'E'};

[[noreturn]] void writeFailure(const QString &file)
{
    throw EDBEngineError(dbierr::WRITEERR, (writeFailureText() + QLatin1String("\nFile: ")) + file, file);
}

} // namespace

bool IndexJournal::exists(const QString &tablePath)
{
    struct stat st {};
    return ::stat(QFile::encodeName(pathOf(tablePath)).constData(), &st) == 0;
}

void IndexJournal::write(const QString &tablePath, const std::vector<Patch> &patches, bool rebuild)
{
    std::vector<RedoNote::Entry> entries;
    entries.reserve(patches.size());
    for (const Patch &p : patches)
        entries.push_back({p.target, p.offset, p.bytes});
    const QString path = pathOf(tablePath);
    if (!RedoNote::write(path, kHead, kTail, rebuild ? 1 : 0, entries))
        writeFailure(path);
}

IndexJournal::Note IndexJournal::read(const QString &tablePath)
{
    Note note;
    RedoNote in = RedoNote::read(pathOf(tablePath), kHead, kTail);
    note.state = in.state == RedoNote::State::Complete ? State::Complete
                 : in.state == RedoNote::State::Torn    ? State::Torn
                                                        : State::None;
    if (note.state != State::Complete)
        return note;
    note.rebuild = in.flags & 1;
    for (RedoNote::Entry &e : in.entries)
        note.patches.push_back({e.kind == IndexFile ? IndexFile : TableFile, e.offset, std::move(e.bytes)});
    return note;
}

void IndexJournal::apply(const std::vector<Patch> &patches, int tableFd, const QString &indexPath)
{
    int indexFd = -1;
    struct Closer {
        int &fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{indexFd};
    for (const Patch &p : patches) {
        int fd = tableFd;
        if (p.target == IndexFile) {
            if (indexFd < 0) {
                indexFd = ::open(QFile::encodeName(indexPath).constData(), O_WRONLY | O_CLOEXEC);
                if (indexFd < 0)
                    writeFailure(indexPath);
            }
            fd = indexFd;
        }
        if (!pwriteAll(fd, p.bytes.constData(), size_t(p.bytes.size()), p.offset))
            writeFailure(p.target == IndexFile ? indexPath : QString());
        rewriteStep();
    }
    // On disk before the note that could make these writes again goes.
    if (indexFd >= 0)
        ::fdatasync(indexFd);
    ::fdatasync(tableFd);
}

void IndexJournal::remove(const QString &tablePath)
{
    ::unlink(QFile::encodeName(pathOf(tablePath)).constData());
}

} // namespace bde::dbase
