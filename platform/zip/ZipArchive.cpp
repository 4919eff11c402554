#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <functional>

namespace wex::zip
{

namespace
{
std::atomic<qint64> maxEntrySize{qint64(1) << 30};

QString zipErrorText(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString s = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return s;
}

ZipResult fail(ZipStatus status, const QString &message)
{
    ZipResult r;
    r.status = status;
    r.message = message;
    return r;
}
// The archive ends with the end-of-directory record (22 bytes, comment length at 20) and no
// comment: set the length and append the bytes.
bool appendRawComment(const QString &path, const QByteArray &comment)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() < 22)
        return false;
    if (!f.seek(f.size() - 22))
        return false;
    const QByteArray eocd = f.read(22);
    if (!eocd.startsWith(QByteArray("PK\x05\x06", 4)) || eocd[20] != 0 || eocd[21] != 0)
        return false;
    const char len[2] = {char(comment.size() & 0xFF), char((comment.size() >> 8) & 0xFF)};
    if (!f.seek(f.size() - 2) || f.write(len, 2) != 2 || !f.seek(f.size()))
        return false;
    return f.write(comment) == comment.size() && f.flush();
}
// What the archive's directory says of an entry (nothing for an archive that is not open).
ZipEntryInfo statEntry(zip_t *archive, int index)
{
    ZipEntryInfo info;
    zip_stat_t st;
    zip_stat_init(&st);
    if (!archive || zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0)
        return info;
    if (st.valid & ZIP_STAT_NAME)
        info.name = QString::fromUtf8(st.name);
    if (st.valid & ZIP_STAT_SIZE)
        info.size = qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(INT64_MAX)));
    if (st.valid & ZIP_STAT_CRC)
        info.crc = st.crc;
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
        info.encrypted = st.encryption_method != ZIP_EM_NONE;
    return info;
}
} // namespace

qint64 MaxEntrySize()
{
    return maxEntrySize.load();
}

void SetMaxEntrySize(qint64 bytes)
{
    maxEntrySize.store(bytes);
}

struct ZipReader::Impl {
    zip_t *archive = nullptr;
};

ZipReader::ZipReader() : d(std::make_unique<Impl>()) {}

ZipReader::~ZipReader()
{
    close();
}

void ZipReader::close()
{
    if (d->archive) {
        zip_discard(d->archive);
        d->archive = nullptr;
    }
}

ZipResult ZipReader::open(const QString &archive)
{
    close();
    int err = 0;
    const QByteArray path = QFile::encodeName(archive);
    d->archive = zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!d->archive)
        return fail(ZipStatus::OpenFailed, zipErrorText(err));
    return {};
}

ZipResult ZipReader::openBytes(const QByteArray &bytes)
{
    close();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!src) {
        const QString m = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(ZipStatus::OpenFailed, m);
    }
    d->archive = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!d->archive) {
        const QString m = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_source_free(src);
        zip_error_fini(&error);
        return fail(ZipStatus::OpenFailed, m);
    }
    zip_error_fini(&error);
    return {};
}

int ZipReader::entryCount() const
{
    if (!d->archive)
        return 0;
    const zip_int64_t n = zip_get_num_entries(d->archive, 0);
    return n < 0 ? 0 : int(std::min<zip_int64_t>(n, INT_MAX));
}

ZipEntryInfo ZipReader::entry(int index) const
{
    return statEntry(d->archive, index);
}

QByteArray ZipReader::comment() const
{
    if (!d->archive)
        return {};
    int len = 0;
    const char *c = zip_get_archive_comment(d->archive, &len, ZIP_FL_ENC_RAW);
    return c ? QByteArray(c, len) : QByteArray();
}

ZipResult ZipReader::read(int index, QByteArray &out, qint64 limit, const ZipProgress &progress)
{
    out.clear();
    if (!d->archive)
        return fail(ZipStatus::OpenFailed, QStringLiteral("archive not open"));
    if (index < 0 || index >= entryCount())
        return fail(ZipStatus::NoEntries, QStringLiteral("no entry %1").arg(index));
    const ZipEntryInfo info = entry(index);
    if (info.encrypted)
        return fail(ZipStatus::BadPassword, QStringLiteral("encrypted entry"));
    if (info.size > limit || info.size < 0)
        return fail(
            ZipStatus::TooLarge,
            QStringLiteral("entry of %1 bytes is beyond the limit of %2 bytes").arg(info.size).arg(limit));
    zip_file_t *f = zip_fopen_index(d->archive, zip_uint64_t(index), 0);
    if (!f)
        return fail(ZipStatus::EntryOpen, QString::fromLocal8Bit(zip_strerror(d->archive)));
    out.resize(qsizetype(info.size));
    qint64 done = 0;
    int lastPercent = -1;
    ZipResult result;
    while (done < info.size) {
        const zip_int64_t n =
            zip_fread(f, out.data() + done, zip_uint64_t(std::min<qint64>(info.size - done, 1 << 20)));
        if (n < 0) {
            zip_error_t *e = zip_file_get_error(f);
            if (zip_error_code_zip(e) == ZIP_ER_CRC) {
                result.status = ZipStatus::CrcError;
                result.expectedCrc = info.crc;
                result.computedCrc =
                    quint32(crc32(0L, reinterpret_cast<const Bytef *>(out.constData()), uInt(done)));
            } else {
                result.status = ZipStatus::EntryOpen;
            }
            result.message = QString::fromLocal8Bit(zip_error_strerror(e));
            break;
        }
        if (n == 0)
            break;
        done += n;
        if (progress && info.size > 0) {
            const int percent = int(done * 100 / info.size);
            if (percent != lastPercent)
                progress(lastPercent = percent);
        }
    }
    if (result.ok()) {
        // a short entry: its data ended before the declared size, or a trailing read finds the CRC wrong
        char probe;
        const zip_int64_t n = done == info.size ? zip_fread(f, &probe, 1) : -1;
        if (n != 0) {
            zip_error_t *e = zip_file_get_error(f);
            const bool crc = zip_error_code_zip(e) == ZIP_ER_CRC;
            result.status = crc ? ZipStatus::CrcError : ZipStatus::EntryOpen;
            result.expectedCrc = info.crc;
            result.computedCrc =
                quint32(crc32(0L, reinterpret_cast<const Bytef *>(out.constData()), uInt(done)));
            result.message = n > 0 ? QStringLiteral("entry longer than declared")
                                   : QString::fromLocal8Bit(zip_error_strerror(e));
        }
    }
    zip_fclose(f);
    if (!result.ok())
        out.clear();
    return result;
}

namespace
{
// Builds the archive beside the target with the source makeSource gives, then renames it over.
ZipResult writeSingleEntry(const QString &archive, const QString &entryName, const QByteArray &comment,
                           const ZipProgress &progress, const std::function<zip_source_t *(zip_t *)> &makeSource)
{
    const QFileInfo target(archive);
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                       QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        return fail(ZipStatus::CreateFailed, tmp.errorString());
    tmp.close();
    const QByteArray tmpPath = QFile::encodeName(tmp.fileName());

    int err = 0;
    zip_t *z = zip_open(tmpPath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return fail(ZipStatus::CreateFailed, zipErrorText(err));
    auto abandon = [&](ZipStatus status) {
        const QString m = QString::fromLocal8Bit(zip_strerror(z));
        zip_discard(z);
        return fail(status, m);
    };
    zip_source_t *src = makeSource(z);
    if (!src)
        return abandon(ZipStatus::CreateFailed);
    const QByteArray name = entryName.toUtf8();
    if (zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(src);
        return abandon(ZipStatus::CreateFailed);
    }
    if (comment.size() > 0xFFFF)
        return abandon(ZipStatus::WriteFailed);
    if (progress) {
        zip_register_progress_callback_with_state(
            z, 0.01,
            [](zip_t *, double p, void *ud) { (*static_cast<const ZipProgress *>(ud))(int(p * 100)); },
            nullptr, const_cast<ZipProgress *>(&progress));
    }
    if (zip_close(z) != 0)
        return abandon(ZipStatus::WriteFailed);

    // libzip accepts only UTF-8 comments; an ANSI comment is stored as its raw bytes
    if (!comment.isEmpty() && !appendRawComment(tmp.fileName(), comment))
        return fail(ZipStatus::WriteFailed, QStringLiteral("cannot store the archive comment"));

    // read the new archive back before it replaces the old one
    {
        ZipReader check;
        if (!check.open(tmp.fileName()).ok() || check.entryCount() != 1)
            return fail(ZipStatus::WriteFailed,
                        QStringLiteral("the new archive does not hold exactly one entry"));
    }
    // the new archive keeps the old one's permissions
    const QFile::Permissions perms = target.exists()
                                         ? QFile::permissions(target.absoluteFilePath())
                                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                               QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(tmp.fileName(), perms);
    if (std::rename(tmpPath.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(ZipStatus::WriteFailed, QString::fromLocal8Bit(strerror(errno)));
    tmp.setAutoRemove(false);
    return {};
}
} // namespace

ZipResult WriteSingleEntryArchive(const QString &archive, const QString &entryName, const QByteArray &data,
                                  const QByteArray &comment, const ZipProgress &progress)
{
    return writeSingleEntry(archive, entryName, comment, progress, [&data](zip_t *z) {
        return zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
    });
}

ZipResult WriteSingleEntryArchiveFromFile(const QString &archive, const QString &entryName,
                                          const QString &dataFile, const QByteArray &comment,
                                          const ZipProgress &progress)
{
    const QByteArray path = QFile::encodeName(dataFile);
    return writeSingleEntry(archive, entryName, comment, progress, [&path](zip_t *z) {
        return zip_source_file(z, path.constData(), 0, -1);
    });
}

// ---- ZipEntryStream ----

struct ZipEntryStream::Impl {
    zip_t *archive = nullptr;
    zip_file_t *file = nullptr;
    ZipEntryInfo info;
    qint64 done = 0;
    ZipResult error;
};

ZipEntryStream::ZipEntryStream() : d(std::make_unique<Impl>()) {}

ZipEntryStream::~ZipEntryStream()
{
    close();
}

void ZipEntryStream::close()
{
    if (d->file) {
        zip_fclose(d->file);
        d->file = nullptr;
    }
    if (d->archive) {
        zip_discard(d->archive);
        d->archive = nullptr;
    }
    d->done = 0;
}

bool ZipEntryStream::isOpen() const
{
    return d->file != nullptr;
}

ZipEntryInfo ZipEntryStream::info() const
{
    return d->info;
}

QByteArray ZipEntryStream::comment() const
{
    if (!d->archive)
        return {};
    int len = 0;
    const char *c = zip_get_archive_comment(d->archive, &len, ZIP_FL_ENC_RAW);
    return c ? QByteArray(c, len) : QByteArray();
}

ZipResult ZipEntryStream::lastError() const
{
    return d->error;
}

ZipResult ZipEntryStream::open(const QString &archive, int index)
{
    close();
    d->error = {};
    int err = 0;
    const QByteArray path = QFile::encodeName(archive);
    d->archive = zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!d->archive)
        return d->error = fail(ZipStatus::OpenFailed, zipErrorText(err));
    const zip_int64_t n = zip_get_num_entries(d->archive, 0);
    if (index < 0 || index >= n)
        return d->error = fail(ZipStatus::NoEntries, QStringLiteral("no entry %1").arg(index));
    d->info = statEntry(d->archive, index);
    if (d->info.encrypted)
        return d->error = fail(ZipStatus::BadPassword, QStringLiteral("encrypted entry"));
    d->file = zip_fopen_index(d->archive, zip_uint64_t(index), 0);
    if (!d->file)
        return d->error = fail(ZipStatus::EntryOpen, QString::fromLocal8Bit(zip_strerror(d->archive)));
    return {};
}

qint64 ZipEntryStream::read(char *data, qint64 max)
{
    if (!d->file)
        return -1;
    const zip_int64_t n = zip_fread(d->file, data, zip_uint64_t(max));
    if (n < 0) {
        zip_error_t *e = zip_file_get_error(d->file);
        d->error.status = zip_error_code_zip(e) == ZIP_ER_CRC ? ZipStatus::CrcError : ZipStatus::EntryOpen;
        d->error.expectedCrc = d->info.crc;
        d->error.message = QString::fromLocal8Bit(zip_error_strerror(e));
        return -1;
    }
    d->done += n;
    if (n == 0 && d->done != d->info.size) {
        d->error = fail(ZipStatus::EntryOpen, QStringLiteral("entry shorter than declared"));
        return -1;
    }
    return n;
}

} // namespace wex::zip
