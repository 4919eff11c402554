// The blob file (.MB) of a Paradox table: 4 KB blocks; a header block, blocks that hold one
// blob each and sub-allocated blocks that hold up to 64 small ones. Read and written here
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

// Fills the pointer (and leader) of a blob field for data as BlobWriter::put() does, for a
// blob block placed at offset at of the file; gives the bytes of that block (none when the data
// fits the leader). Throws WRITEERR when the file would grow past what a pointer reaches.
QByteArray placeBlob(char *field, int fieldLen, const QByteArray &data, bool graphic, qint64 at, quint16 modNr);

// The head block of an empty blob file, as pxlib and Paradox write it.
QByteArray blobFileHead();

class BlobWriter
{
public:
    // Creates (truncates) the file and writes its header block. Throws WRITEERR.
    explicit BlobWriter(const QString &path);
    ~BlobWriter();
    // Fills the pointer (and leader) of a blob field for data: in the leader when it fits, else
    // in a block of its own.
    void put(char *field, int fieldLen, const QByteArray &data, bool graphic);
    // Flushes and closes; throws WRITEERR.
    void finish();

private:
    QString path_;
    QFile file_;
    qint64 nextBlock_ = 4096;
    quint16 modNr_ = 1;
};

} // namespace bde::paradox
