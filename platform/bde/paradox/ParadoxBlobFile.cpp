#include "platform/bde/paradox/ParadoxBlobFile.h"
#include "platform/bde/ByteOrder.h"

#include "platform/bde/EngineError.h"

#include <QFileInfo>
#include <cstring>

namespace bde::paradox
{

namespace
{

constexpr int BlockSize = 4096;

} // namespace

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
    const int leader = fieldLen - 10;
    std::memset(field, 0, fieldLen);
    if (input.isEmpty())
        return {};
    const QByteArray data = graphic ? QByteArray(8, '\0') + input : input;
    std::memcpy(field, data.constData(), std::min<qsizetype>(leader, data.size()));
    putLe32(field + leader + 4, quint32(data.size()));
    putLe16(field + leader + 8, modNr);
    if (data.size() <= leader && !graphic)
        return {};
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
    putLe32(field + leader, quint32(at) | 0xFFu);
    return block;
}

void BlobWriter::put(char *field, int fieldLen, const QByteArray &input, bool graphic)
{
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

void BlobWriter::finish()
{
    if (!file_.flush())
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot write blob file"), path_);
    file_.close();
}

} // namespace bde::paradox
