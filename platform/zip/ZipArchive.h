// Reading and writing zip archives of text entries on libzip. Reading refuses entries whose
// declared size is beyond a limit instead of allocating it; writing builds the new archive
// beside the old one and replaces it only once it is complete.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace wex::zip
{

// Why an archive operation failed.
enum class ZipStatus {
    Ok,
    OpenFailed,   // missing, incomplete or damaged archive (counts as no zip archive)
    NoEntries,    // an archive without entries
    CrcError,     // the entry's data does not match its CRC
    BadPassword,  // an encrypted entry
    EntryOpen,    // the entry cannot be opened or read
    TooLarge,     // the entry's declared size is beyond the limit
    CreateFailed, // the new archive cannot be made
    WriteFailed,  // writing the new archive failed
};

struct ZipResult {
    ZipStatus status = ZipStatus::Ok;
    QString message;         // libzip's reason, for the record
    quint32 computedCrc = 0; // with CrcError
    quint32 expectedCrc = 0;
    bool ok() const { return status == ZipStatus::Ok; }
};

// Largest declared entry size a reader accepts (default 1 GiB); a process-wide setting.
qint64 MaxEntrySize();
void SetMaxEntrySize(qint64 bytes);

// Percent done (0 to 100) while reading or writing.
using ZipProgress = std::function<void(int percent)>;

struct ZipEntryInfo {
    QString name;
    qint64 size = 0;
    quint32 crc = 0;
    bool encrypted = false;
};

class ZipReader
{
public:
    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    ZipResult open(const QString &archive);
    // Reads an archive held in memory (the bytes must outlive the reader).
    ZipResult openBytes(const QByteArray &bytes);
    void close();

    int entryCount() const;
    ZipEntryInfo entry(int index) const;
    // The archive comment as stored (raw bytes).
    QByteArray comment() const;
    // Reads an entry whole; refused when its declared size is beyond limit.
    ZipResult read(int index, QByteArray &out, qint64 limit = MaxEntrySize(),
                   const ZipProgress &progress = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Reads one entry piece by piece, so that memory does not grow with the entry; a damaged
// entry (bad CRC, short data) is reported by the read that reaches its end.
class ZipEntryStream
{
public:
    ZipEntryStream();
    ~ZipEntryStream();
    ZipEntryStream(const ZipEntryStream &) = delete;
    ZipEntryStream &operator=(const ZipEntryStream &) = delete;

    ZipResult open(const QString &archive, int index = 0);
    void close();
    bool isOpen() const;
    ZipEntryInfo info() const;
    QByteArray comment() const;
    // Up to max bytes into data; 0 at the end of the entry, -1 on failure (see lastError).
    qint64 read(char *data, qint64 max);
    ZipResult lastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes a new archive holding exactly one entry and the comment (raw bytes), built beside the
// target and renamed over it when complete; on failure the old archive is left as it was.
ZipResult WriteSingleEntryArchive(const QString &archive, const QString &entryName, const QByteArray &data,
                                  const QByteArray &comment, const ZipProgress &progress = {});

// The same with the entry's data taken from a file, read while the archive is written.
ZipResult WriteSingleEntryArchiveFromFile(const QString &archive, const QString &entryName,
                                          const QString &dataFile, const QByteArray &comment,
                                          const ZipProgress &progress = {});

} // namespace wex::zip
