// The blob file (.MB) of a Paradox table: 4 KB blocks; a header block, blocks that hold one
// blob each, sub-allocated blocks that hold up to 64 small ones, and free blocks. Read and written here
// rather than by pxlib, whose blob reader fails on valid files.
//
// A blob field in the record ends with a 10-byte pointer: offset in the .MB (low byte: the
// index in a sub-allocated block, 0xFF for a single blob block), length, modification number.
// The bytes before it (the leader) hold the start of the data; a blob that fits the leader is
// not written to the .MB at all (offset 0).
#pragma once

#include "platform/bde/EngineError.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <map>
#include <set>
#include <utility>

namespace bde::paradox
{

// An engine error whose text names the file, as every error of the table engine does.
inline EDBEngineError fileError(int code, const QString &message, const QString &file)
{
    return EDBEngineError(code, message + QStringLiteral("\nFile: ") + file, file);
}

class BlobReader
{
public:
    // Opens the file when it exists; a missing file is reported only when a blob needs it.
    explicit BlobReader(const QString &path);
    // The data of the blob field bytes (leader + pointer, fieldLen bytes). graphic: the .MB
    // data carries 8 more header bytes. Throws MEMOCORRUPT or BLOBFILEMISSING naming the file.
    QByteArray read(const char *field, int fieldLen, bool graphic);
    // The open file's descriptor (-1 when it is missing).
    int handle() const { return file_.isOpen() ? file_.handle() : -1; }

private:
    QString path_;
    QFile file_;
    qint64 size_ = 0;
};

// Where the data of a blob goes: nowhere (empty, or all of it in the field's leader), into a
// sub-allocated block shared with other small blobs, or into a blob block of its own.
enum class BlobPlace { InRecord, Shared, OwnBlock };
BlobPlace blobPlace(int fieldLen, qsizetype size, bool graphic);

// Fills the pointer (and leader) of a blob field for data as BlobWriter::put() does, for a
// blob block placed at offset at of the file; gives the bytes of that block (none when the data
// fits the leader). Throws WRITEERR when the file would grow past what a pointer reaches.
QByteArray placeBlob(char *field, int fieldLen, const QByteArray &data, bool graphic, qint64 at, quint16 modNr);

// Sub-allocated blocks: a head of 12 bytes, 64 entries of 5 bytes (start and length in 16-byte
// paragraphs, modification number, bytes used of the last paragraph; start 0: unused), the
// data from byte 336. pxlib writes and reads them so.
namespace shared
{
QByteArray newBlock();
// The longest run of free paragraphs of a sub-allocated block with an unused entry (0 when
// there is none, or the bytes are no sub-allocated block).
int room(const char *block);
// Puts data (a blob that blobPlace() gives Shared) into the block and fills the field's
// pointer, whose offset is at; false when it does not fit.
bool put(QByteArray &block, qint64 at, char *field, int fieldLen, const QByteArray &data, quint16 modNr);
// Frees the entry the pointer ptr/length names; false when the block holds no such entry.
bool drop(QByteArray &block, quint32 ptr, qint64 length);
bool empty(const QByteArray &block);

// Sub-allocated blocks by their room, so that the one a blob goes into is found at once.
class RoomIndex
{
public:
    void set(qint64 at, int room);
    void erase(qint64 at);
    void clear();
    // The block with the least room of at least n paragraphs (and the lowest offset among
    // equals) that skip() does not refuse; -1 when there is none.
    template <typename Skip>
    qint64 fitting(int n, Skip skip) const
    {
        for (auto it = byRoom_.lower_bound({n, 0}); it != byRoom_.end(); ++it)
            if (!skip(it->second))
                return it->second;
        return -1;
    }

private:
    std::map<qint64, int> room_;
    std::set<std::pair<int, qint64>> byRoom_;
};
} // namespace shared

// The head block of an empty blob file, as pxlib and Paradox write it.
QByteArray blobFileHead();

class BlobWriter
{
public:
    // Creates (truncates) the file and writes its header block. Throws WRITEERR.
    explicit BlobWriter(const QString &path);
    ~BlobWriter();
    // Fills the pointer (and leader) of a blob field for data: in the leader when it fits, a
    // small blob in a block shared with others, else in a block of its own.
    void put(char *field, int fieldLen, const QByteArray &data, bool graphic);
    // Flushes and closes; throws WRITEERR.
    void finish();

private:
    void writeShared();

    QString path_;
    QFile file_;
    qint64 nextBlock_ = 4096;
    quint16 modNr_ = 1;
    // the sub-allocated block being filled, and its place (-1: none)
    QByteArray shared_;
    qint64 sharedAt_ = -1;
};

} // namespace bde::paradox
