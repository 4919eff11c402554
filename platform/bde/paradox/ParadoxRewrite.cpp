// The whole-table rewrite: the table written beside its files and swapped in.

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
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace bde::paradox
{

namespace
{

// The level a rewritten file is stored at: pxlib writes level 7 (or 5) heads, so the version
// byte and, in heads with a data part, its version words are put back as the old file had them.
struct FileLevel {
    int pxVersion = 70; // pxlib's numbering: 30, 35, 40, 50, 70
    int maxTableSize = 0;
    QByteArray versionByte;  // 0x39
    QByteArray dataVersions; // 0x58..0x5B, in heads with a data part
    QByteArray encryption;   // 0x25..0x28 in heads without one (pxlib writes a filler there)
};

FileLevel levelOf(const QString &path)
{
    FileLevel l;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return l;
    const QByteArray h = f.read(0x5C);
    if (h.size() < 0x5C)
        return l;
    const int v = static_cast<unsigned char>(h[0x39]);
    l.pxVersion = v == 3 ? 30 : v == 4 ? 35 : v <= 9 ? 40 : v <= 11 ? 50 : 70;
    l.maxTableSize = static_cast<unsigned char>(h[0x05]);
    l.versionByte = h.mid(0x39, 1);
    if (v >= 5 && (h[0x04] == 0 || h[0x04] == 2))
        l.dataVersions = h.mid(0x58, 4);
    if (v < 5)
        l.encryption = h.mid(0x25, 4);
    return l;
}

bool restoreLevel(FILE *fp, const FileLevel &l)
{
    if (l.versionByte.isEmpty())
        return true;
    bool ok = std::fseek(fp, 0x39, SEEK_SET) == 0 && std::fwrite(l.versionByte.constData(), 1, 1, fp) == 1;
    if (ok && !l.dataVersions.isEmpty())
        ok = std::fseek(fp, 0x58, SEEK_SET) == 0 && std::fwrite(l.dataVersions.constData(), 1, 4, fp) == 4;
    if (ok && !l.encryption.isEmpty())
        ok = std::fseek(fp, 0x25, SEEK_SET) == 0 && std::fwrite(l.encryption.constData(), 1, 4, fp) == 4;
    return ok;
}

// Writes the records of a new table (made by PX_create_fp on fp, still empty) in order, as
// PX_put_recordn() one by one lays them out: full blocks one after the other, each block's head
// linking its neighbours. pxlib adds a block a byte at a time and rewrites the header for every
// record, which makes a table of many records slow to write; so the blocks are written here
// whole and the last record goes through pxlib, which puts the header in step with them.
bool putRecords(pxdoc_t *doc, FILE *fp, std::vector<QByteArray> &records)
{
    pxhead_t *h = doc->px_head;
    const int recordSize = h->px_recordsize;
    const int blockSize = h->px_maxtablesize * 0x400;
    const int perBlock = (blockSize - 6) / recordSize;
    if (perBlock < 1 || records.size() > size_t(std::numeric_limits<int>::max()))
        return false;
    const qint64 n = qint64(records.size());
    const qint64 blocks = (n + perBlock - 1) / perBlock;
    if (blocks > 0xFFFF)
        return false;
    std::vector<char> block(static_cast<size_t>(blockSize));
    for (qint64 b = 0; b < blocks; ++b) {
        std::fill(block.begin(), block.end(), 0);
        const qint64 first = b * perBlock;
        const int count = int(std::min<qint64>(perBlock, n - first));
        const int stored = b == blocks - 1 ? count - 1 : count; // the last record: pxlib's
        const int next = b + 1 < blocks ? int(b + 2) : 0;
        const int prev = int(b);
        const int addDataSize = (stored - 1) * recordSize;
        block[0] = char(next & 0xFF);
        block[1] = char((next >> 8) & 0xFF);
        block[2] = char(prev & 0xFF);
        block[3] = char((prev >> 8) & 0xFF);
        block[4] = char(addDataSize & 0xFF);
        block[5] = char((addDataSize >> 8) & 0xFF);
        for (int i = 0; i < stored; ++i)
            std::memcpy(block.data() + 6 + qint64(i) * recordSize, records[size_t(first + i)].constData(),
                        size_t(recordSize));
        if (std::fseek(fp, long(h->px_headersize + b * blockSize), SEEK_SET) != 0 ||
            std::fwrite(block.data(), 1, block.size(), fp) != block.size())
            return false;
    }
    h->px_fileblocks = unsigned(blocks);
    h->px_firstblock = 1;
    h->px_lastblock = unsigned(blocks);
    h->px_numrecords = int(n - 1);
    return PX_put_recordn(doc, records.back().data(), int(n - 1)) >= 0 && h->px_numrecords == int(n);
}

} // namespace

// Writes the table beside the old files and renames it over them; returns the new number of
// every record (0 for dropped ones).
std::vector<qint64> ParadoxTable::rewrite()
{
    requireWritable();
    materialize();
    std::vector<qint64> order;
    for (size_t i = 0; i < records_.size(); ++i)
        if (!records_[i].deleted)
            order.push_back(qint64(i));
    if (keyed())
        std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) {
            return std::memcmp(records_[size_t(a)].raw.constData(), records_[size_t(b)].raw.constData(),
                               size_t(keyLen_)) < 0;
        });

    bool hasBlobs = false;
    for (const Header::Field &f : header_.fields)
        hasBlobs = hasBlobs || isBlobType(f.pxType);

    // Other users' rewrites wait until this one has put its files in place.
    WriteHold held(lockFd_, writeHeld_, path_);
    // the records held in memory are of the files as last read: written over another user's
    // change, they would undo it
    if (!options_.exclusive && changedOnDisk())
        throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
    FileSwap swap(path_);
    const QString dbTmp = swap.replace(path_);
    const QString mbTmp = hasBlobs ? swap.replace(mbPath_) : QString();
    const QString pxTmp = keyed() ? swap.replace(pxPath_) : QString();
    auto cleanup = [&]() { swap.discard(); };
    // the files keep their level and block size
    const FileLevel dbLevel = levelOf(path_);
    const FileLevel pxLevel = keyed() ? levelOf(pxPath_) : FileLevel();

    std::vector<QByteArray> out;
    out.reserve(order.size());
    try {
        std::unique_ptr<BlobWriter> mb;
        if (hasBlobs)
            mb = std::make_unique<BlobWriter>(mbTmp);
        for (qint64 idx : order) {
            const Record &rec = records_[size_t(idx)];
            QByteArray raw = rec.raw;
            for (int i = 0; i < fields_.size(); ++i) {
                const Header::Field &f = header_.fields[size_t(i)];
                if (!isBlobType(f.pxType))
                    continue;
                auto it = rec.blobs.find(i);
                QByteArray data;
                if (it != rec.blobs.end()) {
                    data = it->second;
                } else {
                    data = blobs_->read(rec.raw.constData() + offsets_[size_t(i)], f.len,
                                        f.pxType == pxfGraphic);
                }
                mb->put(raw.data() + offsets_[size_t(i)], f.len, data, f.pxType == pxfGraphic);
            }
            out.push_back(raw);
        }
        if (mb) {
            mb->finish();
            if (!syncFile(mbTmp))
                throw error(dbierr::WRITEERR, QStringLiteral("Cannot write blob file"));
            rewriteStep();
        }
    } catch (...) {
        cleanup();
        throw;
    }

    QString pxError;
    auto fail = [&](const QString &what) {
        cleanup();
        return error(dbierr::WRITEERR,
                     QStringLiteral("Cannot write table: %1 %2").arg(what, pxError).trimmed());
    };
    pxdoc_t *doc = newDoc(&pxError);
    FILE *fp = std::fopen(QFile::encodeName(dbTmp).constData(), "w+b");
    if (!doc || !fp) {
        if (doc)
            PX_delete(doc);
        if (fp)
            std::fclose(fp);
        throw fail(QStringLiteral("cannot create file"));
    }
    const int n = int(fields_.size());
    auto *pf = static_cast<pxfield_t *>(std::calloc(size_t(n), sizeof(pxfield_t)));
    for (int i = 0; i < n; ++i) {
        const QByteArray name = codec_->encode(fields_[i].name);
        pf[i].px_fname = strdup(name.constData());
        pf[i].px_ftype = char(header_.fields[size_t(i)].pxType);
        pf[i].px_flen = header_.fields[size_t(i)].len;
        pf[i].px_fdc = fields_[i].decimals;
    }
    bool ok = PX_create_fp(doc, pf, n, fp, keyed() ? pxfFileTypIndexDB : pxfFileTypNonIndexDB) == 0;
    if (ok) {
        doc->px_head->px_fileversion = dbLevel.pxVersion;
        if (dbLevel.maxTableSize > 0 && dbLevel.maxTableSize * 0x400 - 6 >= header_.recordSize)
            doc->px_head->px_maxtablesize = dbLevel.maxTableSize;
        doc->px_head->px_doscodepage = codePage_;
        doc->px_head->px_primarykeyfields = header_.pkFields;
        doc->px_head->px_autoinc = int(autoInc_);
        const QByteArray tableName =
            (internalName_.isEmpty() ? QFileInfo(path_).fileName() : internalName_).toLatin1();
        ok = PX_set_tablename(doc, tableName.constData()) == 0;
    }
    if (ok && !out.empty())
        ok = putRecords(doc, fp, out);
    if (ok && keyed()) {
        QString idxError;
        pxdoc_t *idx = newDoc(&idxError);
        FILE *fpx = std::fopen(QFile::encodeName(pxTmp).constData(), "w+b");
        if (!idx || !fpx) {
            ok = false;
        } else {
            auto *kf = static_cast<pxfield_t *>(std::calloc(size_t(header_.pkFields), sizeof(pxfield_t)));
            for (int i = 0; i < header_.pkFields; ++i) {
                kf[i] = pf[i];
                kf[i].px_fname = strdup(pf[i].px_fname ? pf[i].px_fname : "");
            }
            ok = PX_create_fp(idx, kf, header_.pkFields, fpx, pxfFileTypPrimIndex) == 0;
            if (ok) {
                idx->px_head->px_fileversion = pxLevel.pxVersion;
                if (pxLevel.maxTableSize > 0)
                    idx->px_head->px_maxtablesize = pxLevel.maxTableSize;
            }
            if (ok && !out.empty())
                ok = PX_write_primary_index(doc, idx) == 0;
            if (!ok)
                pxError = idxError;
        }
        if (idx)
            PX_delete(idx);
        if (fpx) {
            ok = restoreLevel(fpx, pxLevel) && std::fflush(fpx) == 0 && fsync(fileno(fpx)) == 0 && ok;
            std::fclose(fpx);
        }
    }
    PX_delete(doc);
    ok = restoreLevel(fp, dbLevel) && std::fflush(fp) == 0 && fsync(fileno(fp)) == 0 && ok;
    std::fclose(fp);
    if (!ok)
        throw fail(QString());
    rewriteStep();

    file_.close();
    blockCachePos_ = -1;
    try {
        swap.commit();
    } catch (...) {
        file_.open(QIODevice::ReadOnly);
        throw;
    }

    std::vector<qint64> newNumbers(records_.size(), 0);
    for (size_t i = 0; i < order.size(); ++i)
        newNumbers[size_t(order[i])] = qint64(i) + 1;
    materialized_ = false;
    records_.clear();
    keyOrder_.clear();
    keyOrderBuilt_ = false;
    dirty_ = false;
    ++generation_;
    try {
        bumpChangeCounter();
    } catch (const EDBEngineError &) {
        // the files are replaced: the others see it by the new file, counter or not
    }
    if (!file_.open(QIODevice::ReadOnly))
        throw error(dbierr::OSEACCES, QStringLiteral("Cannot open table"));
    header_ = readHeader(file_, path_);
    seenCounter_ = counterNow();
    stamp_ = stampOnDisk();
    walkBlocks();
    blobs_ = std::make_unique<BlobReader>(mbPath_);
    if (current_ > 0) {
        const qint64 moved = current_ <= qint64(newNumbers.size()) ? newNumbers[size_t(current_ - 1)] : 0;
        current_ = moved;
        if (moved > 0)
            readRecord(moved);
    }
    return newNumbers;
}

void ParadoxTable::pack(const ProgressCallback &progress)
{
    requireWritable();
    syncWithDisk(false);
    if (progress && !progress(0, QString()))
        throw error(dbierr::ABORTED, QStringLiteral("Operation aborted"));
    dirty_ = true;
    rewrite();
    if (progress)
        progress(100, QString());
}

void ParadoxTable::emptyTable()
{
    requireWritable();
    syncWithDisk(false);
    materialize();
    records_.clear();
    keyOrder_.clear();
    current_ = 0;
    dirty_ = true;
    ++generation_;
    if (batchDepth_ == 0)
        rewrite();
}

} // namespace bde::paradox
