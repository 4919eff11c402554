#include "platform/bde/paradox/ParadoxBlobFile.h"
#include "platform/bde/ByteOrder.h"

#include "platform/bde/EngineError.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace bde::paradox
{

namespace
{

constexpr int BlockSize = 4096;
// sub-allocated blocks: the head, the entries and where the data begins, in 16-byte paragraphs
constexpr int SharedEntries = 64;
constexpr int SharedFirst = (12 + SharedEntries * 5 + 15) / 16;
constexpr int SharedLast = BlockSize / 16;
// the largest blob that shares a block, as the file's head says
constexpr int SharedThreshold = 2048;

const char *sharedEntry(const char *block, int index)
{
    return block + 12 + index * 5;
}

int paragraphsOf(qint64 length)
{
    return int((length + 15) / 16);
}

// The used paragraphs of a sub-allocated block, as (start, count) by start.
std::vector<std::pair<int, int>> sharedUsed(const char *block)
{
    std::vector<std::pair<int, int>> used;
    for (int i = 0; i < SharedEntries; ++i) {
        const auto *e = reinterpret_cast<const unsigned char *>(sharedEntry(block, i));
        if (e[0] != 0)
            used.emplace_back(e[0], e[1]);
    }
    std::sort(used.begin(), used.end());
    return used;
}

// The first run of n free paragraphs (-1: none); longest: the longest run.
int sharedGap(const char *block, int n, int *longest = nullptr)
{
    int at = SharedFirst, found = -1, best = 0;
    auto gap = [&](int end) {
        const int len = end - at;
        best = std::max(best, len);
        if (found < 0 && len >= n)
            found = at;
    };
    for (const auto &[start, count] : sharedUsed(block)) {
        if (start > at)
            gap(start);
        at = std::max(at, start + count);
    }
    if (at < SharedLast)
        gap(SharedLast);
    if (longest)
        *longest = best;
    return found;
}

int sharedFreeEntry(const char *block)
{
    for (int i = 0; i < SharedEntries; ++i)
        if (*sharedEntry(block, i) == 0)
            return i;
    return -1;
}

// The pointer of a blob field: the leader, where the data lies, its length and modification number.
void pointField(char *field, int fieldLen, const QByteArray &data, quint32 ptr, quint16 modNr)
{
    const int leader = fieldLen - 10;
    std::memset(field, 0, fieldLen);
    std::memcpy(field, data.constData(), std::min<qsizetype>(leader, data.size()));
    putLe32(field + leader, ptr);
    putLe32(field + leader + 4, quint32(data.size()));
    putLe16(field + leader + 8, modNr);
}

} // namespace

BlobPlace blobPlace(int fieldLen, qsizetype size, bool graphic)
{
    if (size == 0 || (!graphic && size <= fieldLen - 10))
        return BlobPlace::InRecord;
    return !graphic && size <= SharedThreshold ? BlobPlace::Shared : BlobPlace::OwnBlock;
}

namespace shared
{

QByteArray newBlock()
{
    QByteArray block(BlockSize, '\0');
    block[0] = 3;
    putLe16(block.data() + 1, 1);
    return block;
}

int room(const char *block)
{
    if (block[0] != 3 || sharedFreeEntry(block) < 0)
        return 0;
    int longest = 0;
    sharedGap(block, SharedLast, &longest);
    return longest;
}

bool put(QByteArray &block, qint64 at, char *field, int fieldLen, const QByteArray &data, quint16 modNr)
{
    const int n = paragraphsOf(data.size());
    const int index = block.size() == BlockSize && block[0] == 3 ? sharedFreeEntry(block.constData()) : -1;
    const int start = index < 0 ? -1 : sharedGap(block.constData(), n);
    if (start < 0)
        return false;
    char *e = block.data() + 12 + index * 5;
    e[0] = char(start);
    e[1] = char(n);
    putLe16(e + 2, modNr);
    e[4] = char(data.size() - (n - 1) * 16); // 1..16, as pxlib has it
    char *to = block.data() + start * 16;
    std::memset(to, 0, size_t(n) * 16);
    std::memcpy(to, data.constData(), size_t(data.size()));
    pointField(field, fieldLen, data, quint32(at) | quint32(index), modNr);
    return true;
}

bool drop(QByteArray &block, quint32 ptr, qint64 length)
{
    const int index = int(ptr & 0xFF);
    if (block.size() != BlockSize || block[0] != 3 || index >= SharedEntries)
        return false;
    char *e = block.data() + 12 + index * 5;
    const int n = static_cast<unsigned char>(e[1]);
    // an entry of that length, else the pointer does not lead here
    if (e[0] == 0 || length > qint64(n) * 16 || length <= qint64(n - 1) * 16)
        return false;
    std::memset(e, 0, 5);
    return true;
}

bool empty(const QByteArray &block)
{
    return sharedUsed(block.constData()).empty();
}

void RoomIndex::set(qint64 at, int room)
{
    erase(at);
    if (room > 0) {
        room_[at] = room;
        byRoom_.insert({room, at});
    }
}

void RoomIndex::erase(qint64 at)
{
    auto it = room_.find(at);
    if (it == room_.end())
        return;
    byRoom_.erase({it->second, at});
    room_.erase(it);
}

void RoomIndex::clear()
{
    room_.clear();
    byRoom_.clear();
}

} // namespace shared

BlobReader::BlobReader(const QString &path) : path_(path), file_(path)
{
    if (QFileInfo::exists(path) && file_.open(QIODevice::ReadOnly))
        size_ = file_.size();
}

QByteArray BlobReader::read(const char *field, int fieldLen, bool graphic)
{
    const int leader = fieldLen - 10;
    if (leader < 0)
        throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob field too short"), path_);
    const quint32 ptr = le32(field + leader);
    const qint64 length = le32(field + leader + 4);
    if (length == 0)
        return {};
    const quint32 offset = ptr & 0xFFFFFF00u;
    const int index = int(ptr & 0xFF);
    if (offset == 0) {
        if (length > leader)
            throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob pointer damaged"), path_);
        return QByteArray(field, int(length));
    }
    if (!file_.isOpen())
        throw fileError(dbierr::BLOBFILEMISSING, QStringLiteral("Blob file missing"), path_);
    if (length > size_ || qint64(offset) + 9 > size_)
        throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob pointer out of range"), path_);
    char head[12];
    if (!file_.seek(offset) || file_.read(head, 3) != 3)
        throw fileError(dbierr::READERR, QStringLiteral("Cannot read blob block"), path_);
    const int type = static_cast<unsigned char>(head[0]);
    qint64 dataPos = 0;
    if (type == 2) {
        if (index != 0xFF || file_.read(head + 3, 6) != 6)
            throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob block damaged"), path_);
        const qint64 blocks = le16(head + 1);
        if (le32(head + 3) != length || 9 + length > blocks * BlockSize)
            throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob length does not match"), path_);
        dataPos = qint64(offset) + 9;
    } else if (type == 3) {
        if (index >= 64)
            throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob index out of range"), path_);
        char entry[5];
        if (!file_.seek(qint64(offset) + 12 + index * 5) || file_.read(entry, 5) != 5)
            throw fileError(dbierr::READERR, QStringLiteral("Cannot read blob block"), path_);
        const int start = static_cast<unsigned char>(entry[0]) * 16;
        const int paragraphs = static_cast<unsigned char>(entry[1]);
        if (start < 12 + 64 * 5 || length > paragraphs * 16 || start + length > BlockSize)
            throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob entry damaged"), path_);
        dataPos = qint64(offset) + start;
    } else {
        throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob pointer leads to a free block"),
                             path_);
    }
    if (dataPos + length > size_)
        throw fileError(dbierr::MEMOCORRUPT, QStringLiteral("Blob runs past the end of the file"),
                             path_);
    if (!file_.seek(dataPos))
        throw fileError(dbierr::READERR, QStringLiteral("Cannot read blob"), path_);
    QByteArray data = file_.read(length);
    if (data.size() != length)
        throw fileError(dbierr::READERR, QStringLiteral("Cannot read blob"), path_);
    if (graphic && type == 2 && data.size() >= 8)
        data.remove(0, 8);
    return data;
}

QByteArray blobFileHead()
{
    QByteArray head(BlockSize, '\0');
    char *h = head.data();
    h[0] = 0;          // header block
    putLe16(h + 1, 1); // one 4 KB chunk
    putLe16(h + 3, 1); // modification count
    putLe16(h + 0x0B, BlockSize);
    putLe16(h + 0x0D, BlockSize);
    h[0x10] = 16;          // sub-allocation unit
    putLe16(h + 0x11, 64); // entries per sub-allocated block
    putLe16(h + 0x13, 2048);
    return head;
}

BlobWriter::BlobWriter(const QString &path) : path_(path), file_(path)
{
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot create blob file"), path_);
    const QByteArray head = blobFileHead();
    if (file_.write(head) != head.size())
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot write blob file"), path_);
}

BlobWriter::~BlobWriter() = default;

QByteArray placeBlob(char *field, int fieldLen, const QByteArray &input, bool graphic, qint64 at, quint16 modNr)
{
    std::memset(field, 0, fieldLen);
    if (input.isEmpty())
        return {};
    const QByteArray data = graphic ? QByteArray(8, '\0') + input : input;
    if (blobPlace(fieldLen, input.size(), graphic) == BlobPlace::InRecord) {
        pointField(field, fieldLen, data, 0, modNr);
        return {};
    }
    const qint64 total = 9 + data.size();
    const qint64 chunks = (total + BlockSize - 1) / BlockSize;
    if (at + chunks * BlockSize > 0xFFFFFF00LL)
        throw fileError(dbierr::WRITEERR, QStringLiteral("Blob file full"), QString());
    QByteArray block(chunks * BlockSize, '\0');
    char *b = block.data();
    b[0] = 2;
    putLe16(b + 1, quint16(chunks));
    putLe32(b + 3, quint32(data.size()));
    putLe16(b + 7, modNr);
    std::memcpy(b + 9, data.constData(), data.size());
    pointField(field, fieldLen, data, quint32(at) | 0xFFu, modNr);
    return block;
}

void BlobWriter::put(char *field, int fieldLen, const QByteArray &input, bool graphic)
{
    if (blobPlace(fieldLen, input.size(), graphic) == BlobPlace::Shared) {
        if (sharedAt_ < 0 || !shared::put(shared_, sharedAt_, field, fieldLen, input, modNr_)) {
            writeShared();
            if (nextBlock_ + BlockSize > 0xFFFFFF00LL)
                throw fileError(dbierr::WRITEERR, QStringLiteral("Blob file full"), path_);
            sharedAt_ = nextBlock_;
            nextBlock_ += BlockSize;
            shared_ = shared::newBlock();
            shared::put(shared_, sharedAt_, field, fieldLen, input, modNr_);
        }
        return;
    }
    QByteArray block;
    try {
        block = placeBlob(field, fieldLen, input, graphic, nextBlock_, modNr_);
    } catch (const EDBEngineError &) {
        throw fileError(dbierr::WRITEERR, QStringLiteral("Blob file full"), path_);
    }
    if (block.isEmpty())
        return;
    if (!file_.seek(nextBlock_) || file_.write(block) != block.size())
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot write blob file"), path_);
    nextBlock_ += block.size();
}

void BlobWriter::writeShared()
{
    if (sharedAt_ >= 0 && (!file_.seek(sharedAt_) || file_.write(shared_) != shared_.size()))
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot write blob file"), path_);
    sharedAt_ = -1;
}

void BlobWriter::finish()
{
    writeShared();
    if (!file_.flush())
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot write blob file"), path_);
    file_.close();
}

} // namespace bde::paradox
