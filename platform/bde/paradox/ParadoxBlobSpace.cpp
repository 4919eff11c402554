// Where changed blobs go in the blob file: its free chunks and its shared blocks.

#include "platform/bde/paradox/ParadoxTableDriver.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/paradox/ParadoxRewriteLock.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::paradox
{

void ParadoxTable::placeBlobs(Edit &e, QByteArray &raw, const std::map<int, QByteArray> &blobs,
                              const QByteArray *old) const
{
    for (const auto &[field, data] : blobs) {
        const Header::Field &f = header_.fields[size_t(field)];
        const bool graphic = f.pxType == pxfGraphic;
        char *p = raw.data() + offsets_[size_t(field)];
        // the next modification number: the record's bytes change with its blob even when the
        // data takes a place an earlier text of it had
        quint16 modNr = 1;
        if (old) {
            modNr = quint16(le16(old->constData() + offsets_[size_t(field)] + f.len - 2) + 1);
            modNr = std::max<quint16>(modNr, 1);
        }
        switch (blobPlace(f.len, data.size(), graphic)) {
        case BlobPlace::InRecord:
            placeBlob(p, f.len, data, graphic, 0, modNr);
            break;
        case BlobPlace::Shared:
            placeShared(e, p, f.len, data, modNr);
            break;
        case BlobPlace::OwnBlock: {
            const qint64 chunks = (9 + data.size() + (graphic ? 8 : 0) + 4095) / 4096;
            qint64 at = takeFreeBlob(e, chunks);
            if (at <= 0)
                at = newBlobBlock(e, chunks * 4096);
            QByteArray block;
            try {
                block = placeBlob(p, f.len, data, graphic, at, modNr);
            } catch (const EDBEngineError &) {
                throw error(dbierr::WRITEERR, QStringLiteral("Blob file full"));
            }
            e.patches.push_back({Journal::BlobFile, at, block});
            e.blobsWritten = true;
            break;
        }
        }
    }
}

qint64 ParadoxTable::newBlobBlock(Edit &e, qint64 bytes) const
{
    if (e.mbEnd < 0) {
        // 0: no blob file with a whole head; one is made when a block must go there
        const QFileInfo mb(mbPath_);
        e.mbEnd = mb.exists() && mb.size() >= 4096 ? (mb.size() + 4095) / 4096 * 4096 : 0;
    }
    const qint64 at = std::max<qint64>(e.mbEnd, 4096);
    if (at + bytes > 0xFFFFFF00LL)
        throw error(dbierr::WRITEERR, QStringLiteral("Blob file full"));
    if (e.mbEnd == 0)
        makeBlobFile();
    e.mbEnd = at + bytes;
    return at;
}

// A small blob shares a sub-allocated block with others: one the edit changes already, one
// with room in the file, else a new one in a free chunk or at the end of the file.
void ParadoxTable::placeShared(Edit &e, char *field, int fieldLen, const QByteArray &data, quint16 modNr) const
{
    const int need = int((data.size() + 15) / 16);
    auto putIn = [&](qint64 at) {
        QByteArray *block = sharedImage(e, at);
        if (!block)
            return false;
        const bool put = shared::put(*block, at, field, fieldLen, data, modNr);
        e.mbSharedRoom.set(at, shared::room(block->constData()));
        return put;
    };
    const qint64 touched = e.mbSharedRoom.fitting(need, [](qint64) { return false; });
    if (touched >= 0 && putIn(touched))
        return;
    // (a block the edit read is known by its image, not by what the handle knew of it)
    if (knowBlobFile())
        for (qint64 at; (at = blobRoom_.fitting(need, [&e](qint64 b) { return e.mbShared.count(b) > 0; })) >= 0;) {
            if (putIn(at))
                return;
            if (!e.mbShared.count(at))
                blobRoom_.erase(at); // unreadable: not a block to put blobs in
        }
    // a new block: one this edit left empty, a free chunk, or one at the end
    qint64 at = -1;
    for (const auto &[b, image] : e.mbShared)
        if (image[0] == 4) {
            at = b;
            e.mbFreed.erase(std::remove(e.mbFreed.begin(), e.mbFreed.end(), b), e.mbFreed.end());
            break;
        }
    if (at < 0)
        at = takeFreeBlob(e, 1);
    if (at <= 0)
        at = newBlobBlock(e, 4096);
    e.mbShared[at] = shared::newBlock();
    if (!putIn(at))
        throw error(dbierr::WRITEERR, QStringLiteral("Cannot write blob file"));
}

QByteArray *ParadoxTable::sharedImage(Edit &e, qint64 at) const
{
    auto it = e.mbShared.find(at);
    if (it != e.mbShared.end())
        return &it->second;
    if (!blobs_ || blobs_->handle() < 0)
        return nullptr;
    QByteArray image(4096, '\0');
    if (!dbase::preadAll(blobs_->handle(), image.data(), size_t(image.size()), at))
        return nullptr;
    e.mbSharedWas[at] = image;
    return &(e.mbShared[at] = std::move(image));
}

void ParadoxTable::sharedPatches(Edit &e) const
{
    for (const auto &[at, image] : e.mbShared) {
        auto was = e.mbSharedWas.find(at);
        if (was == e.mbSharedWas.end()) {
            e.patches.push_back({Journal::BlobFile, at, image});
            e.blobsWritten = true;
            continue;
        }
        // the bytes that changed: an entry and the data of a blob, as a rule
        qsizetype first = 0, last = image.size();
        while (first < last && image[first] == was->second[first])
            ++first;
        while (last > first && image[last - 1] == was->second[last - 1])
            --last;
        if (first < last) {
            e.patches.push_back({Journal::BlobFile, at + first, image.mid(first, last - first)});
            e.blobsWritten = true;
        }
    }
}

// A new, empty blob file (its head block alone) in place of a missing one or one cut short
// within its head: written beside, flushed and renamed into place before the edit's note, so
// that a kill leaves the table with its old blob file or an empty one, and every record reads.
// The caller holds the rewrite lock for writing.
void ParadoxTable::makeBlobFile() const
{
    const QString fresh = mbPath_ + QStringLiteral(".new");
    if (!writeFileSynced(fresh, blobFileHead()))
        throw error(dbierr::WRITEERR, QStringLiteral("Cannot create blob file"));
    rewriteStep();
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(mbPath_).constData()) != 0) {
        QFile::remove(fresh);
        throw error(dbierr::WRITEERR, QStringLiteral("Cannot create blob file"));
    }
    syncFolder(mbPath_);
    rewriteStep();
}

bool ParadoxTable::knowBlobFile() const
{
    struct stat st{};
    if (!blobs_ || blobs_->handle() < 0 || ::fstat(blobs_->handle(), &st) != 0)
        return false;
    const quint64 counter = counterNow();
    if (st.st_ino == blobFreeInode_ && counter == blobFreeCounter_)
        return true;
    // found again after another user's write (by a walk over the block heads, up to a size that
    // reads in a moment): a chunk inside their new blob may begin with the bytes of a free mark
    // or of a sub-allocated block, so what this handle knew from before cannot be trusted
    blobFree_.clear();
    blobRoom_.clear();
    blobFreeInode_ = st.st_ino;
    blobFreeCounter_ = counter;
    const qint64 end = std::min<qint64>(st.st_size, qint64(64) << 20) / 4096 * 4096;
    char head[12 + 64 * 5];
    for (qint64 at = 4096; at < end;) {
        if (!dbase::preadAll(blobs_->handle(), head, sizeof head, at))
            break;
        const int type = head[0];
        if (type == 4 && head[1] == 1 && head[2] == 0) {
            blobFree_.insert(at);
        } else if (type == 3) {
            blobRoom_.set(at, shared::room(head));
        }
        at += type == 2 || type == 4 ? std::max<qint64>(1, le16(head + 1)) * 4096 : 4096;
    }
    return true;
}

qint64 ParadoxTable::takeFreeBlob(Edit &e, qint64 chunks) const
{
    if (!knowBlobFile())
        return -1;
    // each chunk must still be free on disk, marked as freeBlobs() marks it
    auto freeOnDisk = [&](qint64 at) {
        char head[3] = {};
        return !e.mbTaken.count(at) && dbase::preadAll(blobs_->handle(), head, 3, at) && head[0] == 4 &&
               head[1] == 1 && head[2] == 0;
    };
    for (auto it = blobFree_.begin(); it != blobFree_.end(); ++it) {
        qint64 n = 0;
        for (auto run = it; run != blobFree_.end() && *run == *it + n * 4096 && n < chunks && freeOnDisk(*run); ++run)
            ++n;
        if (n == chunks) {
            for (qint64 i = 0; i < chunks; ++i)
                e.mbTaken.insert(*it + i * 4096);
            return *it;
        }
    }
    return -1;
}

void ParadoxTable::freeBlobs(Edit &e, const QByteArray &old, const QByteArray *now) const
{
    for (int i = 0; i < fields_.size(); ++i) {
        const Header::Field &f = header_.fields[size_t(i)];
        if (!isBlobType(f.pxType))
            continue;
        const int ptrAt = offsets_[size_t(i)] + f.len - 10;
        const quint32 ptr = le32(old.constData() + ptrAt);
        const qint64 at = qint64(ptr & 0xFFFFFF00u);
        if (at == 0 || (now && le32(now->constData() + ptrAt) == ptr))
            continue;
        if ((ptr & 0xFF) != 0xFF) {
            // a small blob's entry; a block left without any becomes a free chunk
            QByteArray *block = at % 4096 == 0 ? sharedImage(e, at) : nullptr;
            if (!block || !shared::drop(*block, ptr, le32(old.constData() + ptrAt + 4)))
                continue;
            if (shared::empty(*block)) {
                (*block)[0] = 4; // its entries are all clear; the chunk count stays 1
                e.mbFreed.push_back(at);
            }
            e.mbSharedRoom.set(at, shared::room(block->constData()));
            continue;
        }
        char head[3];
        if (!dbase::preadAll(blobs_->handle(), head, 3, at) || head[0] != 2)
            continue;
        const int chunks = le16(head + 1);
        for (int c = 0; c < chunks; ++c) {
            // each chunk a free block of its own, as a reader that walks the chunks expects
            char mark[3] = {4, 1, 0};
            e.patches.push_back({Journal::BlobFile, at + qint64(c) * 4096, QByteArray(mark, 3)});
            e.mbFreed.push_back(at + qint64(c) * 4096);
        }
    }
}

void ParadoxTable::blobsCommitted(const Edit &e)
{
    // a list not yet read from this file is read whole when first needed
    struct stat st{};
    if (!blobs_ || blobs_->handle() < 0 || ::fstat(blobs_->handle(), &st) != 0 || st.st_ino != blobFreeInode_ ||
        e.counter != blobFreeCounter_)
        return;
    for (const qint64 at : e.mbTaken)
        blobFree_.erase(at);
    blobFree_.insert(e.mbFreed.begin(), e.mbFreed.end());
    for (const auto &[at, image] : e.mbShared)
        blobRoom_.set(at, shared::room(image.constData()));
    blobFreeCounter_ = counterNow();
}

} // namespace bde::paradox
