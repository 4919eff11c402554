#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/paradox/ParadoxCursor.h"
#include "platform/bde/paradox/ParadoxRewriteLock.h"
#include "platform/bde/paradox/ParadoxTableDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::paradox
{

ParadoxTable::ParadoxTable(const QString &path, const OpenOptions &options)
    : path_(path), options_(options), file_(path)
{
    mbPath_ = siblingFile(path, QStringLiteral("MB"));
    pxPath_ = siblingFile(path, QStringLiteral("PX"));
    if (!QFileInfo::exists(path))
        throw error(dbierr::OSENOENT, QStringLiteral("Table does not exist"));
    const QString folder = QFileInfo(path).absolutePath();
    const bool writableFolder = writableDirectory(folder);
    lockPath_ = siblingFile(path, QStringLiteral("LCK"));
    takeLock(writableFolder);
    try {
        if (writableFolder) {
            // a rewrite that a crash cut short: finished when committed, else its files go
            std::optional<WriteHold> held;
            try {
                held.emplace(lockFd_, writeHeld_, path_);
            } catch (const EDBEngineError &) {
                if (!options.readOnly)
                    throw; // where locks are refused nothing is written
            }
            if (held) {
                FileSwap::recoverLocked(path_);
                Journal::recover(journalFiles());
                QFile::remove(mbPath_ + QStringLiteral(".new")); // a blob file a kill left unfinished
            }
        }
        {
            ReadHold reading(lockFd_, readHeld_);
            if (!file_.open(QIODevice::ReadOnly))
                throw error(dbierr::OSEACCES, QStringLiteral("Cannot open table"));
            load();
        }
        // a file without write permission counts as read-only even for a user who could write it
        auto writableFile = [](const QString &f) {
            const QFileInfo fi(f);
            return fi.isWritable() && (fi.permissions() & QFileDevice::WriteOwner);
        };
        bool writable = !header_.writeProtected && writableFile(path) && writableFolder;
        for (const QString &f : {mbPath_, pxPath_})
            if (QFileInfo::exists(f) && !writableFile(f))
                writable = false;
        if (!writable && !options.readOnly)
            throw error(dbierr::TABLEREADONLY, QStringLiteral("Table is read only"));
        readOnly_ = options.readOnly || !writable;
    } catch (...) {
        releaseLock();
        throw;
    }
}

// Users of a table share a lock on its lock file, and an exclusive user holds it alone. The
// table file itself cannot carry the lock, as writes replace it. The last user removes the
// file; so an opener checks that the file it locked is still the one of that name. In a folder
// that cannot be written no lock file is made (one left there is still honoured).
void ParadoxTable::takeLock(bool writableFolder)
{
    const QByteArray name = QFile::encodeName(lockPath_);
    const int kind = options_.exclusive ? LOCK_EX : LOCK_SH;
    for (int attempt = 0; attempt < 200; ++attempt) {
        lockFd_ = writableFolder ? ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                                 : ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (lockFd_ < 0) {
            if (options_.exclusive && writableFolder)
                throw error(dbierr::NEEDEXCLACCESS, QStringLiteral("Cannot open the table exclusively"));
            return;
        }
        const bool locked = ::flock(lockFd_, kind | LOCK_NB) == 0;
        struct stat held{}, named{};
        const bool same = ::fstat(lockFd_, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
                          held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        if (locked && same) {
            mapCounter();
            return;
        }
        ::close(lockFd_);
        lockFd_ = -1;
        if (locked || (!same && attempt < 199)) {
            continue; // the last user removed the file meanwhile: lock the new one
        }
        if (attempt < 20) {
            // a user who is closing holds the file alone for a moment before removing it
            ::usleep(2000);
            continue;
        }
        break;
    }
    throw error(dbierr::FILEBUSY, QStringLiteral("Table is busy"));
}

void ParadoxTable::releaseLock()
{
    if (counterMap_) {
        ::munmap(const_cast<quint64 *>(counterMap_ - 1), 16);
        counterMap_ = nullptr;
    }
    if (lockFd_ < 0)
        return;
    // The last user (the one that gets the lock alone) removes the file before letting it go.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        struct stat held{}, named{};
        const QByteArray name = QFile::encodeName(lockPath_);
        if (::fstat(lockFd_, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev &&
            writableDirectory(QFileInfo(lockPath_).absolutePath()))
            ::unlink(name.constData());
    }
    ::close(lockFd_);
    lockFd_ = -1;
}

ParadoxTable::~ParadoxTable()
{
    try {
        batchDepth_ = 0;
        if (dirty_)
            writeBatch();
    } catch (...) {
        // a failed write at close leaves the old files as they were
    }
    releaseLock();
}

void ParadoxTable::load()
{
    seenCounter_ = counterNow();
    stamp_ = stampOnDisk();
    // the head once, names and all: nothing else is read before the block chain
    HeaderNames names;
    header_ = readHeader(file_, path_, &names);
    walkBlocks(false);
    codePage_ = header_.codePage;
    if (codePage_ == 0)
        codePage_ = 1252;
    codec_ = std::make_unique<Codec>(codePage_);
    level_ = levelOfVersion(header_.versionId);
    internalName_ = QString::fromLatin1(names.table);
    fields_.clear();
    offsets_.clear();
    int off = 0;
    for (int i = 0; i < header_.numFields; ++i) {
        FieldDesc fd;
        const Header::Field &hf = header_.fields[size_t(i)];
        const QByteArray &name = names.fields[size_t(i)];
        fd.name = codec_->decode(name.constData(), int(name.size()));
        const TypeInfo *t = typeByPx(hf.pxType);
        fd.type = t->letter;
        fd.kind = kindOf(fd.type);
        if (isBlobType(hf.pxType))
            fd.size = hf.len - 10;
        else if (hf.pxType == pxfAlpha || hf.pxType == pxfBytes)
            fd.size = hf.len;
        else if (hf.pxType == pxfBCD)
            fd.size = fd.decimals = std::clamp(hf.decimals, 0, 32);
        fields_.append(fd);
        offsets_.push_back(off);
        off += hf.len;
    }
    keyLen_ = 0;
    for (int i = 0; i < header_.pkFields; ++i)
        keyLen_ += header_.fields[size_t(i)].len;
    autoInc_ = header_.autoInc;
    blobs_ = std::make_unique<BlobReader>(mbPath_);
}

int ParadoxTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ParadoxTable::requireWritable() const
{
    if (readOnly_)
        throw error(dbierr::TABLEREADONLY, QStringLiteral("Table is read only"));
}

// Every write bumps a counter kept in the lock file that the table's users share, so that
// writes in place come to the others' notice even within one tick of the files' clock.
quint64 ParadoxTable::changeCounter() const
{
    char b[8] = {};
    if (lockFd_ < 0 || !dbase::preadAll(lockFd_, b, 8, 8))
        return 0;
    return quint64(le32(b)) | quint64(le32(b + 4)) << 32;
}

// The counter is read with every record a reader reads, so it is looked at in a shared mapping
// of the lock file rather than read. Its page is given room on the disk before it is mapped: a
// mapped page the disk has no room for ends the program (SIGBUS) when it is first read.
void ParadoxTable::mapCounter()
{
    if (lockFd_ < 0)
        return;
    if ((::fcntl(lockFd_, F_GETFL) & O_ACCMODE) == O_RDWR) {
        // only ever grown: bumpChangeCounter() may write the counter meanwhile
        const int rc = ::posix_fallocate(lockFd_, 0, 16);
        if (rc == ENOSPC || rc == EDQUOT) {
            errno = rc;
            const QString text = QStringLiteral("Cannot make the table's lock file. ") + writeFailureText();
            const QString lock = lockPath_;
            releaseLock();
            throw fileError(dbierr::WRITEERR, text, lock);
        }
        if (rc != 0)
            return; // read through the file instead
    }
    struct stat st{};
    if (::fstat(lockFd_, &st) != 0 || st.st_size < 16)
        return;
    void *m = ::mmap(nullptr, 16, PROT_READ, MAP_SHARED, lockFd_, 0);
    if (m != MAP_FAILED)
        counterMap_ = static_cast<const volatile quint64 *>(m) + 1;
}

quint64 ParadoxTable::counterNow() const
{
    return counterMap_ ? *counterMap_ : changeCounter();
}

std::shared_ptr<void> ParadoxTable::holdNumbering()
{
    if (options_.exclusive || lockFd_ < 0 || writeHeld_ > 0 || materialized_)
        return nullptr;
    // writers take the lock for writing: they wait for this read hold to go
    auto hold = std::make_shared<ReadHold>(lockFd_, readHeld_);
    noticeOtherWriters();
    return hold;
}

void ParadoxTable::noticeOtherWriters() const
{
    // a batch keeps its numbers, a writer has read the files under its lock, and nobody else
    // writes a table held exclusively
    if (noticing_ || materialized_ || !pending_.empty() || writeHeld_ > 0 || lockFd_ < 0 || options_.exclusive ||
        counterNow() == seenCounter_)
        return;
    const quint64 now = counterNow();
    const quint64 reloads = reloads_;
    noticing_ = true;
    try {
        const_cast<ParadoxTable *>(this)->refreshRecordCount();
    } catch (...) {
        noticing_ = false;
        throw;
    }
    noticing_ = false;
    // the files were as last read after all (the counter moved while they were being read)
    if (reloads_ == reloads)
        seenCounter_ = now;
}

void ParadoxTable::bumpChangeCounter()
{
    if (lockFd_ < 0)
        return;
    char b[8] = {};
    if (::lseek(lockFd_, 0, SEEK_END) >= 16 && !dbase::preadAll(lockFd_, b, 8, 8))
        throw error(dbierr::READERR, QStringLiteral("Cannot read the table's lock file %1").arg(lockPath_));
    const quint64 n = (quint64(le32(b)) | quint64(le32(b + 4)) << 32) + 1;
    putLe32(b, quint32(n));
    putLe32(b + 4, quint32(n >> 32));
    if (!dbase::pwriteAll(lockFd_, b, 8, 8))
        throw error(dbierr::WRITEERR, QStringLiteral("Cannot write the table's lock file %1").arg(lockPath_));
}

QByteArray ParadoxTable::stampOnDisk() const
{
    QByteArray out = QByteArray::number(changeCounter()) + ';';
    for (const QString &f : {path_, mbPath_}) {
        struct stat st {
        };
        if (::stat(QFile::encodeName(f).constData(), &st) == 0)
            out += QByteArray::number(qulonglong(st.st_ino)) + ':' +
                   QByteArray::number(qlonglong(st.st_size)) + ':' +
                   QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
                   QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ';';
    }
    return out;
}

// Before a write: a table another handle rewrote is read again, so that its changes are not
// overwritten; a write by record number then fails, as that number may mean another record now.
void ParadoxTable::syncWithDisk(bool byRecordNumber)
{
    if (materialized_ || !changedOnDisk())
        return;
    refreshRecordCount();
    if (byRecordNumber)
        throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
}

// The note of a writer that was killed: its writes are made again (the caller holds the rewrite
// lock for writing).
void ParadoxTable::recoverJournal()
{
    if (!Journal::exists(path_))
        return;
    // the others see the writes made again by the counter, which moves first: writes it cannot
    // tell of are not made
    bumpChangeCounter();
    Journal::recover(journalFiles());
}

QList<IndexDesc> ParadoxTable::indexes() const
{
    if (!keyed())
        return {};
    IndexDesc d;
    d.primary = true;
    d.unique = true;
    QStringList names;
    for (int i = 0; i < header_.pkFields; ++i)
        names << fields_[i].name;
    d.fields = names;
    d.expression = names.join(QLatin1Char(';'));
    return {d};
}

void ParadoxTable::addIndex(const IndexDesc &)
{
    throw error(dbierr::INVALIDIDXDESC,
                QStringLiteral("Secondary indexes on Paradox tables are not supported"));
}

void ParadoxTable::deleteIndex(const QString &name)
{
    throw error(dbierr::NOSUCHINDEX, QStringLiteral("Index %1 does not exist").arg(name));
}

void ParadoxTable::rebuildIndexes(const ProgressCallback &progress)
{
    if (keyed())
        pack(progress);
}

std::unique_ptr<IndexCursor> ParadoxTable::openIndex(const QString &name)
{
    if (!keyed() || !(name.isEmpty() || name.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0))
        throw error(dbierr::NOSUCHINDEX, QStringLiteral("Index %1 does not exist").arg(name));
    return std::make_unique<PrimaryCursor>(*this, indexes().first());
}

QVariantList ParadoxTable::keyOf(const QString &name, const QVariantList &recordValues) const
{
    if (!keyed() || !(name.isEmpty() || name.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0))
        throw error(dbierr::NOSUCHINDEX, QStringLiteral("Index %1 does not exist").arg(name));
    return recordValues.mid(0, header_.pkFields);
}

std::unique_ptr<TableDriver> openTable(const QString &path, const OpenOptions &options)
{
    return std::make_unique<ParadoxTable>(path, options);
}

QStringList tableFiles(const QString &path)
{
    const QFileInfo fi(path);
    const QString base = fi.completeBaseName();
    static const QRegularExpression extra(
        QStringLiteral("^(DB|MB|PX|VAL|TV|FAM|LCK|[XY][0-9A-F]{2}|[XY]G[0-9A-F])$"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString &name : fi.dir().entryList(QDir::Files, QDir::Name)) {
        const QFileInfo n(name);
        if (n.completeBaseName().compare(base, Qt::CaseInsensitive) == 0 &&
            extra.match(n.suffix()).hasMatch())
            out << fi.dir().filePath(name);
    }
    return out;
}

} // namespace bde::paradox
