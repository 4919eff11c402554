#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/ByteOrder.h"
#include "platform/bde/FileSwap.h"

#include "platform/bde/paradox/ParadoxBlobFile.h"
#include "platform/bde/paradox/ParadoxJournal.h"
#include "platform/bde/dbase/FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <map>
#include <optional>
#include <set>
extern "C" {
#include <paradox.h> // no C++ guards of its own
}
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bde::paradox
{

namespace
{

// Days between the Julian day count and Paradox's day count (1 = 1 January 0001).
constexpr qint64 JulianOffset = 1721425;
constexpr qint64 MsPerDay = 86400000;

struct TypeInfo {
    int pxType;
    char letter;
    int fixedLen; // 0: declared by the table
};

constexpr TypeInfo Types[] = {
    {pxfAlpha, 'A', 0},    {pxfDate, 'D', 4},        {pxfShort, 'S', 2},   {pxfLong, 'I', 4},
    {pxfCurrency, '$', 8}, {pxfNumber, 'N', 8},      {pxfLogical, 'L', 1}, {pxfMemoBLOb, 'M', 0},
    {pxfBLOb, 'B', 0},     {pxfFmtMemoBLOb, 'F', 0}, {pxfOLE, 'O', 0},     {pxfGraphic, 'G', 0},
    {pxfTime, 'T', 4},     {pxfTimestamp, '@', 8},   {pxfAutoInc, '+', 4}, {pxfBCD, '#', 17},
    {pxfBytes, 'Y', 0},
};

const TypeInfo *typeByPx(int pxType)
{
    for (const TypeInfo &t : Types)
        if (t.pxType == pxType)
            return &t;
    return nullptr;
}

const TypeInfo *typeByLetter(char letter)
{
    const char up = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const TypeInfo &t : Types)
        if (t.letter == up)
            return &t;
    return nullptr;
}

bool isBlobType(int pxType)
{
    return pxType == pxfMemoBLOb || pxType == pxfBLOb || pxType == pxfFmtMemoBLOb || pxType == pxfOLE ||
           pxType == pxfGraphic;
}

bool allZero(const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

quint64 be(const char *p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

void putBe(char *p, int n, quint64 v)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = char(v & 0xFF);
        v >>= 8;
    }
}

// Paradox integers: big-endian with the sign bit flipped, so that bytes sort like numbers.
qint64 getInt(const char *p, int n)
{
    const quint64 flip = quint64(1) << (8 * n - 1);
    const quint64 u = be(p, n) ^ flip;
    const quint64 mask = n == 8 ? ~quint64(0) : (quint64(1) << (8 * n)) - 1;
    // sign-extend
    if (u & flip)
        return qint64(u | ~mask);
    return qint64(u);
}

void putInt(char *p, int n, qint64 v)
{
    const quint64 flip = quint64(1) << (8 * n - 1);
    putBe(p, n, quint64(v) ^ flip);
}

double getDouble(const char *p)
{
    quint64 u = be(p, 8);
    if (u & (quint64(1) << 63))
        u &= ~(quint64(1) << 63);
    else
        u = ~u;
    return std::bit_cast<double>(u);
}

void putDouble(char *p, double d)
{
    quint64 u = std::bit_cast<quint64>(d);
    if (u & (quint64(1) << 63))
        u = ~u;
    else
        u |= quint64(1) << 63;
    putBe(p, 8, u);
}

// BCD: byte 0 holds the sign (bit 7 set: positive), a bit that marks a value (bit 6) and the
// decimals; 32 nibbles follow from nibble 2, the last `decimals` of them after the point;
// negative numbers have every nibble inverted. A byte 0 of nothing is a null.
QVariant getBcd(const char *p, int decimals)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    if (u[0] == 0)
        return {};
    const bool positive = u[0] & 0x80;
    const unsigned char x = positive ? 0 : 0x0F;
    QString digits;
    for (int i = 2; i < 34; ++i) {
        const int nib = ((i % 2) ? (u[i / 2] & 0x0F) : (u[i / 2] >> 4)) ^ x;
        if (nib > 9)
            return {};
        if (i == 34 - decimals)
            digits += QLatin1Char('.');
        digits += QLatin1Char(char('0' + nib));
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok)
        return {};
    return positive ? v : -v;
}

// False, with nothing written, when the number has more digits before the point than the
// field holds.
bool putBcd(char *p, int decimals, double v)
{
    const QString text = QString::number(std::fabs(v), 'f', decimals);
    QString intPart = text.section(QLatin1Char('.'), 0, 0);
    const QString frac = text.section(QLatin1Char('.'), 1, 1);
    const int intDigits = 32 - decimals;
    if (intPart == QLatin1String("0"))
        intPart.clear();
    if (intPart.size() > intDigits)
        return false;
    const bool positive = v >= 0 || (intPart.isEmpty() && frac.count(QLatin1Char('0')) == frac.size());
    std::memset(p, 0, 17);
    const QString all =
        intPart.rightJustified(intDigits, QLatin1Char('0')) + frac.leftJustified(decimals, QLatin1Char('0'));
    auto *u = reinterpret_cast<unsigned char *>(p);
    u[0] = static_cast<unsigned char>((positive ? 0xC0 : 0x40) | (decimals & 0x3F));
    const unsigned char x = positive ? 0 : 0x0F;
    for (int i = 2; i < 34; ++i) {
        const int nib = (all.at(i - 2).unicode() - '0') ^ x;
        if (i % 2)
            u[i / 2] |= static_cast<unsigned char>(nib);
        else
            u[i / 2] |= static_cast<unsigned char>(nib << 4);
    }
    return true;
}

QByteArray iconvName(int codePage)
{
    if (codePage <= 0)
        return "CP1252";
    return "CP" + QByteArray::number(codePage);
}

// Converts between a table's code page and UTF-16 through iconv, with the descriptors kept.
class Codec
{
public:
    explicit Codec(int codePage)
    {
        dec_ = iconv_open("UTF-16LE", iconvName(codePage).constData());
        enc_ = iconv_open(iconvName(codePage).constData(), "UTF-16LE");
    }
    ~Codec()
    {
        if (dec_ != iconv_t(-1))
            iconv_close(dec_);
        if (enc_ != iconv_t(-1))
            iconv_close(enc_);
    }
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    QString decode(const char *p, int n) const
    {
        if (dec_ == iconv_t(-1) || n == 0)
            return QString::fromLatin1(p, n);
        QString out;
        out.resize(n * 2 + 4);
        char *in = const_cast<char *>(p);
        size_t inLeft = size_t(n);
        char *o = reinterpret_cast<char *>(out.data());
        size_t outLeft = size_t(out.size()) * 2;
        iconv(dec_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(dec_, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
                if (errno == EILSEQ || errno == EINVAL) {
                    // an undefined byte keeps its value, as Windows does
                    if (outLeft < 2)
                        break;
                    const unsigned char b = static_cast<unsigned char>(*in);
                    o[0] = char(b);
                    o[1] = 0;
                    o += 2;
                    outLeft -= 2;
                    ++in;
                    --inLeft;
                    continue;
                }
                break;
            }
        }
        out.resize(qsizetype((o - reinterpret_cast<char *>(out.data())) / 2));
        return out;
    }

    // Characters the page cannot hold become '?' (and *lossless false).
    QByteArray encode(const QString &s, bool *lossless = nullptr) const
    {
        if (lossless)
            *lossless = true;
        if (enc_ == iconv_t(-1))
            return s.toLatin1();
        QByteArray out(s.size() * 4 + 4, '\0');
        char *in = reinterpret_cast<char *>(const_cast<QChar *>(s.constData()));
        size_t inLeft = size_t(s.size()) * 2;
        char *o = out.data();
        size_t outLeft = size_t(out.size());
        iconv(enc_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(enc_, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
                if ((errno == EILSEQ || errno == EINVAL) && outLeft > 0 && inLeft >= 2) {
                    if (lossless)
                        *lossless = false;
                    *o++ = '?';
                    --outLeft;
                    in += 2;
                    inLeft -= 2;
                    continue;
                }
                break;
            }
        }
        out.resize(o - out.data());
        return out;
    }

private:
    iconv_t dec_ = iconv_t(-1);
    iconv_t enc_ = iconv_t(-1);
};

// pxlib hooks: plain malloc so that our field arrays can be handed over; errors are kept.
void pxErrorHandler(pxdoc_t *, int type, const char *msg, void *data)
{
    if (data && type != PX_Warning && msg)
        *static_cast<QString *>(data) = QString::fromLocal8Bit(msg);
}
void *pxAlloc(pxdoc_t *, size_t size, const char *)
{
    return std::calloc(1, size ? size : 1);
}
void *pxRealloc(pxdoc_t *, void *mem, size_t size, const char *)
{
    return std::realloc(mem, size ? size : 1);
}
void pxFree(pxdoc_t *, void *mem)
{
    std::free(mem);
}

pxdoc_t *newDoc(QString *errorText)
{
    return PX_new3(pxErrorHandler, pxAlloc, pxRealloc, pxFree, errorText);
}

// The fixed part of a .DB header, checked before pxlib sees the file.
struct Header {
    int recordSize = 0;
    int headerSize = 0;
    int fileType = 0;
    int blockSize = 0;
    int firstBlock = 0;
    int fileBlocks = 0;
    int numFields = 0;
    int pkFields = 0;
    int versionId = 0;
    bool writeProtected = false;
    int codePage = 0;
    qint64 autoInc = 0;
    int sortOrder = 0;
    struct Field {
        int pxType;
        int len;
    };
    std::vector<Field> fields;
};

[[noreturn]] void corrupt(const QString &path, const QString &what)
{
    throw fileError(dbierr::HEADERCORRUPT, QStringLiteral("Corrupt table header: %1").arg(what), path);
}

Header readHeader(QFile &file, const QString &path)
{
    const qint64 fileSize = file.size();
    if (fileSize < 0x58)
        corrupt(path, QStringLiteral("file too short"));
    file.seek(0);
    const QByteArray h = file.read(std::min<qint64>(fileSize, 0x78 + 255 * 2));
    const char *p = h.constData();
    Header hd;
    hd.recordSize = le16(p + 0x00);
    hd.headerSize = le16(p + 0x02);
    hd.fileType = static_cast<unsigned char>(p[0x04]);
    const int maxTableSize = static_cast<unsigned char>(p[0x05]);
    hd.fileBlocks = le16(p + 0x0C);
    hd.firstBlock = le16(p + 0x0E);
    hd.numFields = qint16(le16(p + 0x21));
    hd.pkFields = qint16(le16(p + 0x23));
    quint32 encryption = le32(p + 0x25);
    hd.sortOrder = static_cast<unsigned char>(p[0x29]);
    hd.writeProtected = p[0x38] != 0;
    hd.versionId = static_cast<unsigned char>(p[0x39]);
    hd.autoInc = qint32(le32(p + 0x49));
    if (hd.fileType != pxfFileTypIndexDB && hd.fileType != pxfFileTypNonIndexDB)
        corrupt(path, QStringLiteral("not a Paradox table"));
    if (maxTableSize < 1 || maxTableSize > 32)
        corrupt(path, QStringLiteral("bad block size"));
    hd.blockSize = maxTableSize * 0x400;
    if (hd.versionId < 3 || hd.versionId > 12)
        corrupt(path, QStringLiteral("unknown version"));
    if (hd.headerSize < 0x58 || hd.headerSize > fileSize)
        corrupt(path, QStringLiteral("bad header size"));
    if (hd.numFields < 1 || hd.numFields > 255)
        corrupt(path, QStringLiteral("bad field count"));
    if (hd.pkFields < 0 || hd.pkFields > hd.numFields)
        corrupt(path, QStringLiteral("bad key field count"));
    if (hd.recordSize < 1 || hd.recordSize > hd.blockSize - 6)
        corrupt(path, QStringLiteral("bad record size"));
    // the same rule pxlib follows: this filler means the value lies in the data header
    if (encryption == 0xFF00FF00u)
        encryption = (hd.versionId >= 5 && h.size() >= 0x60) ? le32(p + 0x5C) : 1;
    if (encryption != 0)
        throw fileError(dbierr::OSEACCES, QStringLiteral("Encrypted Paradox tables are not supported"),
                             path);
    const bool dataHeader = hd.versionId >= 5;
    const int infoPos = dataHeader ? 0x78 : 0x58;
    if (infoPos + hd.numFields * 2 > hd.headerSize || infoPos + hd.numFields * 2 > h.size())
        corrupt(path, QStringLiteral("field list outside the header"));
    if (dataHeader)
        hd.codePage = le16(p + 0x6A);
    int sum = 0;
    for (int i = 0; i < hd.numFields; ++i) {
        const int type = static_cast<unsigned char>(p[infoPos + 2 * i]);
        int len = static_cast<unsigned char>(p[infoPos + 2 * i + 1]);
        const TypeInfo *t = typeByPx(type);
        if (!t)
            corrupt(path, QStringLiteral("unknown field type %1").arg(type));
        // a BCD field's size byte holds its decimals; its value takes 17 bytes
        if (type == pxfBCD) {
            if (len > 32)
                corrupt(path, QStringLiteral("bad field size"));
            len = t->fixedLen;
        }
        // a blob field may be the bare 10-byte pointer, all its data then lying in the .MB
        if ((t->fixedLen && len != t->fixedLen) || len < 1 || (isBlobType(type) && (len < 10 || len > 250)))
            corrupt(path, QStringLiteral("bad field size"));
        hd.fields.push_back({type, len});
        sum += len;
    }
    if (sum != hd.recordSize)
        corrupt(path, QStringLiteral("field sizes do not add up to the record size"));
    return hd;
}

// A folder new files can be made in: the system allows it and its mode gives someone write
// permission (read-only media and shares, and folders marked so, count as read-only even for a
// user the system would let write).
bool writableDirectory(const QString &folder)
{
    struct stat st{};
    const QByteArray name = QFile::encodeName(folder);
    return ::stat(name.constData(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::access(name.constData(), W_OK) == 0;
}

QString siblingFile(const QString &path, const QString &ext)
{
    const QFileInfo fi(path);
    const QString base = fi.completeBaseName();
    const QDir dir = fi.dir();
    for (const QString &name : dir.entryList(QDir::Files)) {
        const QFileInfo n(name);
        if (n.completeBaseName().compare(base, Qt::CaseInsensitive) == 0 &&
            n.suffix().compare(ext, Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    }
    // files we create are spelled after the table's extension
    const bool upper = fi.suffix() == fi.suffix().toUpper();
    return dir.filePath(base + QLatin1Char('.') + (upper ? ext.toUpper() : ext.toLower()));
}

class ParadoxTable;

class PrimaryCursor final : public IndexCursor
{
public:
    PrimaryCursor(ParadoxTable &table, IndexDesc desc) : table_(table), desc_(std::move(desc)) {}
    const IndexDesc &desc() const override { return desc_; }
    void first() override
    {
        sync();
        setPos(-1);
    }
    void last() override
    {
        sync();
        setPos(size_);
    }
    bool next() override;
    bool prior() override;
    bool bof() const override { return pos_ < 0; }
    bool eof() const override { return pos_ >= size_; }
    qint64 recNo() const override { return at_; }
    bool seek(const QVariantList &key, bool exact) override;
    int compare(const QVariantList &key) const override;
    bool gotoRecNo(qint64 recNo) override;
    qint64 keyCount() const override
    {
        const_cast<PrimaryCursor *>(this)->sync();
        return size_;
    }

private:
    void sync();
    void setPos(qint64 pos);
    // a table whose records lie in key order (as written) is its own index
    qint64 recAt(qint64 pos) const;
    int compareAt(qint64 index, const QVariantList &key) const;

    ParadoxTable &table_;
    IndexDesc desc_;
    // the record numbers in key order: the table's own while it holds its records in memory
    // (kept as they change), else read here once per version of the files
    const std::vector<qint64> *order_ = &ownOrder_;
    std::vector<qint64> ownOrder_;
    bool identity_ = false;
    bool held_ = false; // a batch's order over the file's (ParadoxTable::heldOrder())
    quint64 generation_ = ~quint64(0);
    qint64 pos_ = -1;
    qint64 size_ = 0;
    qint64 at_ = 0; // the record at pos_, as of the last move
    // the key of at_, so that the entry is found again after another user moved records
    QByteArray atKey_;
    quint64 reloads_ = 0;
    // the entry at pos_ was taken out by another user: next() goes to pos_, prior() before it
    bool between_ = false;
};

// Guards the files of a table while they are replaced: a writer holds it from its first new file
// to its last rename, a reader while it reads the files' heads, and an opener while it finishes
// or cleans up a rewrite that a crash cut short. A byte of the lock file carries it (that file
// stays while the table's files are replaced).
class RewriteLock
{
public:
    // A write lock the file system refuses is an error naming the table (path): nothing is
    // written without it. A reader goes on without its lock then, as no writer gets one.
    RewriteLock(int fd, bool write, const QString &path = QString()) : fd_(fd)
    {
        if (fd_ < 0)
            return;
        struct flock l = {};
        l.l_type = write ? F_WRLCK : F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_start = 1;
        l.l_len = 1;
        if (!lockBytes(fd_, F_OFD_SETLKW, l)) {
            const int err = errno;
            fd_ = -1;
            if (write)
                throw lockRefusedError(path, err);
        }
    }
    ~RewriteLock()
    {
        if (fd_ < 0)
            return;
        struct flock u = {};
        u.l_type = F_UNLCK;
        u.l_whence = SEEK_SET;
        u.l_start = 1;
        u.l_len = 1;
        ::fcntl(fd_, F_OFD_SETLK, &u);
    }
    RewriteLock(const RewriteLock &) = delete;
    RewriteLock &operator=(const RewriteLock &) = delete;

private:
    int fd_;
};

// The rewrite lock held for writing, counted so that reads made meanwhile take no lock of their
// own (a read lock taken on the same descriptor would turn the write lock into a read lock).
class WriteHold
{
public:
    WriteHold(int fd, int &held, const QString &path) : lock_(fd, true, path), held_(held) { ++held_; }
    ~WriteHold() { --held_; }
    WriteHold(const WriteHold &) = delete;
    WriteHold &operator=(const WriteHold &) = delete;

private:
    RewriteLock lock_;
    int &held_;
};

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

class ParadoxTable final : public TableDriver, public BatchWrites, public BulkAppend
{
public:
    ParadoxTable(const QString &path, const OpenOptions &options);
    ~ParadoxTable() override;

    QString fileName() const override { return path_; }
    QString tableType() const override { return QStringLiteral("PARADOX"); }
    int level() const override { return level_; }
    bool isExclusive() const override { return options_.exclusive; }
    bool isReadOnly() const override { return readOnly_; }
    const QList<FieldDesc> &fields() const override { return fields_; }
    int fieldIndex(const QString &name) const override;
    int codePage() const override { return codePage_; }

    qint64 recordCount() const override;
    qint64 refreshRecordCount() override;
    void readRecord(qint64 recNo) override;
    bool rereadRecord(qint64 recNo) override;
    qint64 followRecord(qint64 recNo, bool *gone) override;
    quint64 numbering() override
    {
        noticeOtherWriters();
        return reloads_;
    }
    quint64 currentNumbering() const override { return currentReloads_; }
    qint64 findRecord(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone) override;
    QByteArray recordImage() const override;
    void writeRecordIfUnchanged(qint64 recNo, const QVariantList &values, const QByteArray &image) override;
    qint64 currentRecNo() const override { return current_; }
    QVariant value(int field) const override;
    bool isNull(int field) const override { return !value(field).isValid(); }
    bool isDeleted() const override { return currentDeleted_; }
    void writeRecord(qint64 recNo, const QVariantList &values) override;
    qint64 appendRecord(const QVariantList &values) override;
    void setDeleted(qint64 recNo, bool deleted) override;
    void flush() override;

    void pack(const ProgressCallback &progress) override;
    void emptyTable() override;

    QList<IndexDesc> indexes() const override;
    void addIndex(const IndexDesc &desc) override;
    void deleteIndex(const QString &name) override;
    void rebuildIndexes(const ProgressCallback &progress) override;
    std::unique_ptr<IndexCursor> openIndex(const QString &name) override;
    QVariantList keyOf(const QString &name, const QVariantList &recordValues) const override;

    void beginBatch() override
    {
        if (batchDepth_++ == 0)
            freshRec_ = 0;
    }
    void endBatch() override;
    void cancelBatch() override;
    bool batchKeptNumbers() const override { return batchKeptNumbers_; }

    int bulkRecordLength() const override { return header_.recordSize; }
    bool bulkWritable() const override { return !readOnly_; }
    void bulkEncode(const BulkValue *values, int count, char *rec) override;
    qint64 bulkAppend(const char *rec) override;
    void bulkRead(qint64 recNo, char *rec) override;
    void bulkEncodeFields(const BulkValue *values, const int *fields, int count, char *rec) override;
    void bulkWrite(qint64 recNo, const char *rec) override;
    QByteArray bulkReadNow(qint64 recNo, FieldSet compared) override;
    bool bulkWriteIfUnchanged(qint64 recNo, const QByteArray &image, FieldSet compared, const BulkValue *values,
                              FieldSet changed, char *rec) override;

    // for the index cursor
    quint64 generation() const { return generation_; }
    // How often the files were read again after other users' writes.
    quint64 reloads() const { return reloads_; }
    // Reads the block chain again when another user wrote since this handle last read it (the
    // change counter moved), so that record numbers map to where the records are now.
    void noticeOtherWriters() const;
    int keyLength() const { return keyLen_; }
    QByteArray rawRecord(qint64 recNo) const;
    // Whether the file holds its records in key order (checked once), so that record numbers
    // are index positions.
    bool fileInKeyOrder() const;
    bool rawDeleted(qint64 recNo) const
    {
        return materialized_ ? records_[size_t(recNo - 1)].deleted : pendingDeleted(recNo);
    }
    QByteArray encodeKeyField(int field, const QVariant &v, int *compareLen) const;
    int fieldOffset(int i) const { return offsets_[size_t(i)]; }
    int fieldLen(int i) const { return header_.fields[size_t(i)].len; }
    bool keyed() const { return header_.pkFields > 0; }
    // The numbers of the records in key order while the records are held in memory; nullptr
    // when they are read from the file.
    const std::vector<qint64> *keyOrder();
    // Whether record a's key sorts before b's (equal keys in record order).
    bool keyLess(qint64 a, qint64 b) const;
    // The key order while a batch holds appends, deletes or key changes and the records stay on
    // disk: the file's own order without the records the batch took out of their places
    // (deleted or moved), merged with the batch's appends and moved records at their new keys.
    // False when the table is not in that state. Positions cost binary searches over the batch
    // and one block of the file, never a read of the whole table.
    bool heldOrder();
    qint64 heldCount() const;
    qint64 heldRecAt(qint64 pos) const;
    qint64 heldPosOf(qint64 recNo) const; // -1: not in the order

private:
    struct Record {
        QByteArray raw;
        bool deleted = false;
        std::map<int, QByteArray> blobs; // blob fields whose data changed
    };

    void load();
    void walkBlocks();
    void reloadFromDisk();
    bool changedOnDisk() const { return stampOnDisk() != stamp_; }
    // The table file was replaced (pack, empty, restructure): record numbers mean nothing now.
    bool fileReplaced() const;
    quint64 changeCounter() const;
    void bumpChangeCounter();
    // the change counter's bytes as they are now (a look at the mapped lock file where it can)
    quint64 counterNow() const;
    void mapCounter();
    Journal::Files journalFiles() const { return {path_, pxPath_, mbPath_}; }
    void recoverJournal();
    void commitPatches(const std::vector<Journal::Patch> &patches, bool blobsWritten);
    qint64 recordOffset(qint64 recNo) const;
    bool writeInPlace(qint64 recNo, const QVariantList &values, const QByteArray *image = nullptr);
    // the data blocks in chain order: number, records, index of the first record
    struct BlockRef {
        int number;
        int count;
        qint64 first;
    };
    // The block chain of a file as header tells (the blocks, their first keys, the unused
    // blocks); the number of records in it.
    qint64 walkChain(int fd, qint64 fileSize, const Header &header, std::vector<BlockRef> &chain,
                     std::vector<char> &firstKeys, std::vector<int> *freeBlocks) const;
    // The chain of a table without a key as it was in earlier numberings (the last few), so
    // that a record read then is looked for in its block: such records keep their block and
    // their order, other users' deletes only move them towards its start.
    struct PastChain {
        quint64 reloads;
        std::vector<BlockRef> chain;
    };
    std::vector<PastChain> pastChains_;
    // The first record whose key is not below key (one past the last when none); *exact when
    // its key is key.
    qint64 placeOfKey(const char *key, bool *exact);
    qint64 placeOfImage(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone);
    // A change of the table's blocks made in memory and put on disk at once by commitEdit():
    // copies of the chain, its keys and the head's counts, and the images of touched blocks.
    struct Edit {
        std::vector<BlockRef> chain;
        std::vector<char> keys;
        std::vector<int> free;
        std::map<int, QByteArray> images;
        qint64 count = 0;
        int fileBlocks = 0;
        qint64 mbEnd = -1; // where the next blob block goes
        std::vector<Journal::Patch> patches;
        bool blobsWritten = false;
        std::set<qint64> mbTaken; // free blob chunks the edit fills
        std::vector<qint64> mbFreed; // blob chunks the edit marks free
        // sub-allocated blocks the edit changes, as they will be and as they were on disk (none
        // for a block the edit makes); the longest free run of those that have room
        std::map<qint64, QByteArray> mbShared;
        std::map<qint64, QByteArray> mbSharedWas;
        shared::RoomIndex mbSharedRoom;
        quint64 counter = 0; // the change counter when the edit began
    };
    bool canEditInPlace() const;
    Edit beginEdit() const;
    QByteArray &blockImage(Edit &e, int number) const;
    size_t chainIndexOf(const Edit &e, qint64 index) const;
    int takeBlock(Edit &e) const;
    qint64 editInsert(Edit &e, const QByteArray &raw) const;
    int keyPlace(const char *records, int count, const char *key) const;
    void editRemove(Edit &e, qint64 index) const;
    // Fills the blob pointers of raw for the changed blobs (old: the record before, whose
    // modification numbers they follow), putting their data into the edit's writes.
    void placeBlobs(Edit &e, QByteArray &raw, const std::map<int, QByteArray> &blobs,
                    const QByteArray *old = nullptr) const;
    void placeShared(Edit &e, char *field, int fieldLen, const QByteArray &data, quint16 modNr) const;
    // The edit's image of the sub-allocated block at (read from the file first); null when it
    // cannot be read.
    QByteArray *sharedImage(Edit &e, qint64 at) const;
    // The blob file offset of the next new block, the file made when the table has none.
    qint64 newBlobBlock(Edit &e, qint64 bytes) const;
    // The writes of the sub-allocated blocks the edit changed, into its patches.
    void sharedPatches(Edit &e) const;
    void makeBlobFile() const;
    // Marks free the blob blocks old points to and now does not (the whole record when now is
    // null), in the edit's writes: they are free once the edit is committed.
    void freeBlobs(Edit &e, const QByteArray &old, const QByteArray *now) const;
    // A run of chunks free blob chunks (freed by committed writes of this handle, still free on
    // disk); -1 when there is none.
    qint64 takeFreeBlob(Edit &e, qint64 chunks) const;
    // Whether blobFree_ and blobRoom_ are of the blob file as it is now: found again by a walk
    // over its blocks when another user wrote since (false: there is no blob file).
    bool knowBlobFile() const;
    void blobsCommitted(const Edit &e);
    // free blob chunks, as far as this handle knows still free, in the blob file of that inode
    // (a rewrite makes a new one)
    mutable std::set<qint64> blobFree_;
    // sub-allocated blocks with room (their longest free run of paragraphs)
    mutable shared::RoomIndex blobRoom_;
    mutable ino_t blobFreeInode_ = 0;
    // the change counter the list is true for: another user's write may have filled a chunk
    mutable quint64 blobFreeCounter_ = 0;
    bool indexPatches(const Edit &e, std::vector<Journal::Patch> &out) const;
    bool commitEdit(Edit &e);
    qint64 insertInPlace(const QByteArray &raw, const std::map<int, QByteArray> &blobs, qint64 savedAutoInc);
    // The record of that key on disk (0: none), found through the blocks' first keys.
    qint64 findOnDisk(const QByteArray &key) const;
    // The block where a key belongs (the last whose first key is not above it), its records in
    // the one-block cache; null when the key goes before the first block.
    const BlockRef *keyBlock(const char *key) const;
    // Appends of a batch wait here, the table's records staying on disk, until the batch ends
    // and they go into their blocks at once (appendPending(), commitPending()). Any other
    // write of the batch takes them into the records held in memory (materialize()).
    struct Pending {
        QByteArray raw;
        std::map<int, QByteArray> blobs;
        bool deleted = false; // deleted again in the batch: it keeps its number until the end
    };
    bool pendingMode() const { return batchDepth_ > 0 && !materialized_ && canEditInPlace(); }
    qint64 appendPending(const QByteArray &raw, std::map<int, QByteArray> &&blobs);
    void commitPending();
    void writeUnusedBlocks(Edit &e);
    // block images of the last batch, kept for the next one's new blocks
    static constexpr qint64 kSpareImageBytes = qint64(2) << 20;
    mutable std::vector<QByteArray> spareImages_;
    void writeBatch();
    std::vector<Pending> pending_;
    std::map<QByteArray, size_t> pendingKeys_; // key: index in pending_
    // Edits of a batch to records on disk that keep their keys: put into their blocks with the
    // appends; `old` is the record as it was on disk, so that a change by another user meanwhile
    // is noticed.
    struct PendingEdit {
        QByteArray old;
        QByteArray raw;
        std::map<int, QByteArray> blobs;
        bool deleted = false; // taken out of its block at the end; it keeps its number until then
    };
    std::map<qint64, PendingEdit> pendingEdits_;
    qint64 heldDeletes_ = 0; // records of pending_ and pendingEdits_ marked deleted
    // the new keys of records on disk whose key the batch changed (they move at the end): the record
    std::map<QByteArray, qint64> movedKeys_;
    bool keyTaken(const QByteArray &key) const { return pendingKeys_.count(key) || movedKeys_.count(key) || keyOnDisk(key); }
    bool pendingDeleted(qint64 recNo) const;
    // a key of a record on disk that the batch neither deletes nor moves to another key
    bool keyOnDisk(const QByteArray &key) const;
    bool deletePending(qint64 recNo, bool deleted);
    bool batchHeld() const { return !pending_.empty() || !pendingEdits_.empty(); }
    bool editPending(qint64 recNo, const QVariantList &values);
    const std::map<int, QByteArray> *pendingBlobs(qint64 recNo) const;
    const std::map<int, QByteArray> *heldBlobs(qint64 recNo) const;
    qint64 pendingBase_ = 0;                  // records on disk when the first append came
    // heldOrder(): the batch's records at their keys (key, number, records on disk before the
    // key), in key order, and the numbers of the records on disk out of their places; kept as
    // the batch changes once a cursor asked for them
    struct HeldEntry {
        QByteArray key;
        qint64 recNo;
        qint64 diskRank;
    };
    std::vector<HeldEntry> heldIn_;
    std::map<qint64, QByteArray> heldKeyOf_; // number: key of its entry in heldIn_
    std::vector<qint64> heldOut_;
    bool heldBuilt_ = false;
    bool holdsOrderChanges() const
    {
        return !materialized_ && keyed() && (!pending_.empty() || heldDeletes_ > 0 || !movedKeys_.empty());
    }
    void placeHeld(qint64 recNo);
    void dropHeld();
    qint64 diskRank(const char *key) const;
    qint64 outUpTo(qint64 recNo) const;
    qint64 heldMergedPos(size_t j) const;
    bool batchKeptNumbers_ = false;
    void materialize();
    QByteArray stampOnDisk() const;
    void syncWithDisk(bool byRecordNumber);
    void requireWritable() const;
    QVariant decode(int i, const char *rec, const std::map<int, QByteArray> *blobs) const;
    // forKey: a search key, in which a character the page lacks only fails to match
    void encode(int i, char *rec, const QVariant &v, bool forKey = false) const;
    QByteArray encodeText(int field, const QString &text) const;
    QByteArray buildRecord(const QVariantList &values, const QByteArray *old,
                           std::map<int, QByteArray> &blobs);
    void checkKey(const QByteArray &raw, qint64 exceptIndex);
    void keyInsert(qint64 recNo);
    void keyErase(qint64 recNo);
    QVariant bulkVariant(int i, const BulkValue &v) const;
    bool plainFields() const;
    bool bulkPut(int i, const BulkValue &v, char *rec) const;
    bool singleBytePage() const;
    std::vector<qint64> rewrite();
    void afterWrite(qint64 index, qint64 *newRecNo);
    EDBEngineError error(int code, const QString &msg) const { return fileError(code, msg, path_); }

    QString path_;
    QString mbPath_;
    QString pxPath_;
    OpenOptions options_;
    bool readOnly_ = false;
    int level_ = 7;
    int codePage_ = 0;
    Header header_;
    QString internalName_;
    QList<FieldDesc> fields_;
    std::vector<int> offsets_;
    int keyLen_ = 0;
    std::unique_ptr<Codec> codec_;
    mutable QFile file_;
    std::unique_ptr<BlobReader> blobs_;
    std::vector<BlockRef> chain_;
    std::vector<char> firstKeys_; // the key of each chain block's first record
    std::vector<int> freeBlocks_; // blocks of the file outside the chain
    qint64 onDiskCount_ = 0;
    mutable int keyOrderState_ = -1; // fileInKeyOrder(): -1 not yet known
    int writeHeld_ = 0;      // the rewrite lock is held for writing
    // the block of the file last read, so that a walk over the records reads each block once
    mutable QByteArray blockCache_;
    mutable qint64 blockCachePos_ = -1;
    bool materialized_ = false;
    QByteArray stamp_; // identity of the files as last read, to notice other writers
    mutable quint64 seenCounter_ = 0; // counterNow() when stamp_ was taken
    const volatile quint64 *counterMap_ = nullptr; // the counter in the lock file, mapped
    quint64 reloads_ = 0;
    mutable bool noticing_ = false;
    int lockFd_ = -1;  // the table's lock file, shared or exclusive
    QString lockPath_;
    void takeLock(bool writableFolder);
    void releaseLock();
    std::vector<Record> records_;
    // keyOrder_: numbers of the records that are not deleted, in key order (keyLess), kept as
    // records change while keyOrderBuilt_
    std::vector<qint64> keyOrder_;
    bool keyOrderBuilt_ = false;
    // a record made by bulkEncode(): its blobs and the counter before it
    std::map<int, QByteArray> bulkBlobs_;
    qint64 bulkAutoInc_ = 0;
    // the values of a change made by bulkEncodeFields() to the record bulkRead() read
    qint64 bulkRecNo_ = 0;
    QVariantList bulkValues_;
    // A batch's record as another user may have saved it since the batch read it: the record of
    // its key as the file holds it now, with the batch's own changes on it.
    struct RecordNow {
        QByteArray disk;
        QByteArray raw;
        std::map<int, QByteArray> blobs;
    };
    bool nowKey(qint64 recNo, QByteArray &key, quint64 &keyAt);
    bool recordNow(qint64 &no, const QByteArray &key, quint64 keyAt, RecordNow &out);
    QByteArray fieldsImage(const RecordNow &r, FieldSet fields) const;
    qint64 findIn(int fd, const Header &header, const std::vector<BlockRef> &chain, const std::vector<char> &firstKeys,
                  const QByteArray &key, QByteArray &out) const;
    // The file's blocks as they are now, read past a batch's own view (which keeps its numbers):
    // read again when the files changed.
    struct DiskView {
        QByteArray stamp;
        QFile file;
        Header header;
        std::vector<BlockRef> chain;
        std::vector<char> firstKeys;
    };
    std::unique_ptr<DiskView> diskView_;
    bool findNow(const QByteArray &key, QByteArray &out);
    // the record bulkReadNow() read: its number, its key and the numbering it is of
    qint64 bulkNowRec_ = 0;
    QByteArray bulkNowKey_;
    quint64 bulkNowReloads_ = 0;
    // the record bulkReadNow() read last as the batch reads it now, until the batch changes it
    qint64 freshRec_ = 0;
    QByteArray freshRaw_;
    bool dirty_ = false;
    int batchDepth_ = 0;
    quint64 generation_ = 0;
    qint64 autoInc_ = 0;

    qint64 current_ = 0;
    quint64 currentReloads_ = 0; // reloads_ when the current record was read
    quint64 syncedReloads_ = 0;  // reloads_ at the caller's last refreshRecordCount()
    // A write by number to a record this handle read before the files were last read again
    // (another user's write may have moved it): refused, as the number may mean another record.
    bool numberStale(qint64 recNo) const
    {
        return !(recNo == current_ && currentReloads_ == reloads_) && reloads_ != syncedReloads_;
    }
    QByteArray currentRaw_;
    bool currentDeleted_ = false;
    std::map<int, QByteArray> currentBlobs_;
};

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
            RewriteLock reading(lockFd_, false);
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
    header_ = readHeader(file_, path_);
    walkBlocks(); // before pxlib, which trusts the block chain
    // the names come from pxlib, which reads the rest of the header
    QString pxError;
    struct Guard {
        pxdoc_t *doc = nullptr;
        FILE *fp = nullptr;
        ~Guard()
        {
            if (doc)
                PX_delete(doc);
            if (fp)
                std::fclose(fp);
        }
    } g;
    g.doc = newDoc(&pxError);
    if (!g.doc)
        throw error(dbierr::HEADERCORRUPT, QStringLiteral("Out of memory"));
    g.fp = std::fopen(QFile::encodeName(path_).constData(), "rb");
    if (!g.fp)
        throw error(dbierr::OSEACCES, QStringLiteral("Cannot open table"));
    pxdoc_t *doc = g.doc;
    const int rc = PX_open_fp(doc, g.fp);
    if (rc < 0 || !doc->px_head || doc->px_head->px_numfields != header_.numFields)
        throw error(dbierr::HEADERCORRUPT, QStringLiteral("Corrupt table header: %1").arg(pxError));
    codePage_ = header_.codePage;
    if (codePage_ == 0)
        codePage_ = 1252;
    codec_ = std::make_unique<Codec>(codePage_);
    level_ = std::max(3, doc->px_head->px_fileversion / 10);
    if (doc->px_head->px_tablename)
        internalName_ = QString::fromLatin1(doc->px_head->px_tablename);
    fields_.clear();
    offsets_.clear();
    QSet<QString> seen;
    int off = 0;
    for (int i = 0; i < header_.numFields; ++i) {
        const pxfield_t *pf = PX_get_field(doc, i);
        FieldDesc fd;
        const Header::Field &hf = header_.fields[size_t(i)];
        if (!pf || pf->px_ftype != hf.pxType || pf->px_flen != hf.len)
            corrupt(path_, QStringLiteral("field list"));
        fd.name = pf->px_fname ? codec_->decode(pf->px_fname, int(strnlen(pf->px_fname, 300))) : QString();
        const TypeInfo *t = typeByPx(hf.pxType);
        fd.type = t->letter;
        fd.kind = kindOf(fd.type);
        if (isBlobType(hf.pxType))
            fd.size = hf.len - 10;
        else if (hf.pxType == pxfAlpha || hf.pxType == pxfBytes)
            fd.size = hf.len;
        else if (hf.pxType == pxfBCD)
            fd.size = fd.decimals = std::clamp(pf->px_fdc, 0, 32);
        fields_.append(fd);
        offsets_.push_back(off);
        off += hf.len;
        seen.insert(fd.name.toUpper());
    }
    keyLen_ = 0;
    for (int i = 0; i < header_.pkFields; ++i)
        keyLen_ += header_.fields[size_t(i)].len;
    autoInc_ = header_.autoInc;
    blobs_ = std::make_unique<BlobReader>(mbPath_);
}

void ParadoxTable::walkBlocks()
{
    freshRec_ = 0;
    blockCachePos_ = -1;
    keyOrderState_ = -1;
    dropHeld(); // its ranks are of the blocks as they were
    onDiskCount_ = walkChain(file_.handle(), file_.size(), header_, chain_, firstKeys_, &freeBlocks_);
}

qint64 ParadoxTable::walkChain(int fd, qint64 fileSize, const Header &header, std::vector<BlockRef> &chain,
                               std::vector<char> &firstKeys, std::vector<int> *freeBlocks) const
{
    chain.clear();
    qint64 records = 0;
    const qint64 physical = (fileSize - header.headerSize) / header.blockSize;
    const int perBlock = (header.blockSize - 6) / header.recordSize;
    std::vector<bool> visited(size_t(std::max<qint64>(physical, 0)) + 1, false);
    int block = header.firstBlock;
    int count = 0;
    int keyLen = 0;
    for (int i = 0; i < header.pkFields; ++i)
        keyLen += header.fields[size_t(i)].len;
    firstKeys.clear();
    if (freeBlocks)
        freeBlocks->clear();
    QByteArray head(6 + keyLen, '\0');
    // the whole chain must end within the file: pxlib follows it to its end without a bound
    while (block != 0) {
        if (block < 1 || block > physical || visited[size_t(block)] || count >= header.fileBlocks)
            throw error(dbierr::FILECORRUPT, QStringLiteral("Corrupt table: bad block chain"));
        visited[size_t(block)] = true;
        const qint64 pos = header.headerSize + qint64(block - 1) * header.blockSize;
        // the head and the first record's key in one read
        if (!dbase::preadAll(fd, head.data(), size_t(head.size()), pos))
            throw error(dbierr::READERR, QStringLiteral("Cannot read table"));
        const int next = le16(head.constData());
        const int add = qint16(le16(head.constData() + 4));
        int n = 0;
        if (add >= 0 && add % header.recordSize == 0)
            n = add / header.recordSize + 1;
        if (n > perBlock)
            n = 0; // an unused block: its records count as deleted
        chain.push_back({block, n, records});
        // an empty block takes its predecessor's key, so that the keys stay in order
        if (n > 0 || firstKeys.empty())
            firstKeys.insert(firstKeys.end(), head.constData() + 6, head.constData() + 6 + keyLen);
        else {
            const size_t at = firstKeys.size();
            firstKeys.resize(at + size_t(keyLen));
            std::copy_n(firstKeys.begin() + qsizetype(at - size_t(keyLen)), keyLen, firstKeys.begin() + qsizetype(at));
        }
        records += n;
        block = next;
        ++count;
    }
    if (freeBlocks)
        for (int b = 1; b <= header.fileBlocks && b <= physical; ++b)
            if (!visited[size_t(b)])
                freeBlocks->push_back(b);
    return records;
}

int ParadoxTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qint64 ParadoxTable::recordCount() const
{
    noticeOtherWriters();
    return materialized_ ? qint64(records_.size()) : onDiskCount_ + qint64(pending_.size());
}

qint64 ParadoxTable::refreshRecordCount()
{
    // a batch keeps its numbers: what others write is seen when it ends
    if (!materialized_ && !batchHeld()) {
        if (writeHeld_ == 0 && lockFd_ >= 0 && !readOnly_ && Journal::exists(path_)) {
            // a writer killed after its note: its writes are made before anyone reads on
            RewriteLock held(lockFd_, true, path_);
            recoverJournal();
        }
        if (writeHeld_ > 0) {
            if (changedOnDisk())
                reloadFromDisk();
        } else {
            RewriteLock reading(lockFd_, false);
            if (changedOnDisk())
                reloadFromDisk();
        }
        if (!noticing_)
            syncedReloads_ = reloads_;
    }
    return recordCount();
}

// Reads the head and the block chain again after another user changed the files (the caller
// holds the rewrite lock).
void ParadoxTable::reloadFromDisk()
{
    const bool replaced = !keyed() && fileReplaced();
    file_.close();
    blockCachePos_ = -1;
    if (!file_.open(QIODevice::ReadOnly))
        throw error(dbierr::OSEACCES, QStringLiteral("Cannot open table"));
    const Header fresh = readHeader(file_, path_);
    bool same = fresh.recordSize == header_.recordSize && fresh.fields.size() == header_.fields.size();
    for (size_t i = 0; same && i < fresh.fields.size(); ++i)
        same = fresh.fields[i].pxType == header_.fields[i].pxType && fresh.fields[i].len == header_.fields[i].len;
    if (!same)
        throw error(dbierr::FILECORRUPT, QStringLiteral("The table's structure was changed by another program"));
    header_ = fresh;
    autoInc_ = std::max(autoInc_, header_.autoInc);
    seenCounter_ = counterNow();
    stamp_ = stampOnDisk();
    if (replaced) {
        pastChains_.clear();
    } else if (!keyed()) {
        if (pastChains_.size() >= 4)
            pastChains_.erase(pastChains_.begin());
        pastChains_.push_back({reloads_, std::move(chain_)});
    }
    walkBlocks();
    blobs_ = std::make_unique<BlobReader>(mbPath_);
    ++generation_;
    ++reloads_;
    if (current_ > recordCount())
        current_ = 0;
}

qint64 ParadoxTable::recordOffset(qint64 recNo) const
{
    const qint64 index = recNo - 1;
    auto it = std::upper_bound(chain_.begin(), chain_.end(), index,
                               [](qint64 i, const BlockRef &b) { return i < b.first; });
    if (it == chain_.begin())
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    --it;
    while (it->count == 0 && it != chain_.begin()) // unused blocks share their first index
        --it;
    if (index - it->first >= it->count)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    return header_.headerSize + qint64(it->number - 1) * header_.blockSize + 6 +
           (index - it->first) * header_.recordSize;
}

QByteArray ParadoxTable::rawRecord(qint64 recNo) const
{
    noticeOtherWriters();
    if (recNo < 1 || recNo > recordCount())
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    if (materialized_)
        return records_[size_t(recNo - 1)].raw;
    if (recNo > onDiskCount_)
        return pending_[size_t(recNo - onDiskCount_ - 1)].raw;
    if (recNo == freshRec_ && batchDepth_ > 0)
        return freshRaw_;
    if (auto edited = pendingEdits_.find(recNo); edited != pendingEdits_.end())
        return edited->second.raw;
    const qint64 at = recordOffset(recNo);
    const qint64 block = header_.headerSize + (at - header_.headerSize) / header_.blockSize * header_.blockSize;
    if (block != blockCachePos_) {
        blockCachePos_ = -1;
        // not while a writer puts its bytes in place (its own reads hold the lock already)
        std::optional<RewriteLock> reading;
        if (writeHeld_ == 0)
            reading.emplace(lockFd_, false);
        blockCache_.resize(header_.blockSize);
        if (!dbase::preadAll(file_.handle(), blockCache_.data(), size_t(header_.blockSize), block))
            throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(recNo));
        blockCachePos_ = block;
    }
    if (at - block + header_.recordSize > blockCache_.size())
        throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(recNo));
    return blockCache_.mid(at - block, header_.recordSize);
}

void ParadoxTable::readRecord(qint64 recNo)
{
    currentRaw_ = rawRecord(recNo);
    current_ = recNo;
    currentReloads_ = reloads_;
    currentDeleted_ = rawDeleted(recNo);
    currentBlobs_ = materialized_           ? records_[size_t(recNo - 1)].blobs
                    : recNo > onDiskCount_ ? pending_[size_t(recNo - onDiskCount_ - 1)].blobs
                                           : std::map<int, QByteArray>{};
    if (!materialized_ && recNo <= onDiskCount_)
        if (const std::map<int, QByteArray> *b = pendingBlobs(recNo))
            currentBlobs_ = *b;
}

qint64 ParadoxTable::followRecord(qint64 recNo, bool *gone)
{
    *gone = false;
    noticeOtherWriters();
    if (recNo != current_ || currentReloads_ == reloads_)
        return recNo;
    const qint64 at = findRecord(recNo, currentReloads_, currentRaw_, gone);
    if (!*gone) {
        current_ = at;
        currentReloads_ = reloads_;
    }
    return at;
}

qint64 ParadoxTable::findRecord(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone)
{
    *gone = false;
    noticeOtherWriters();
    // a batch keeps its numbers
    if (seen == reloads_ || materialized_ || !pending_.empty() || image.size() != header_.recordSize)
        return recNo;
    if (!keyed())
        return placeOfImage(recNo, seen, image, gone);
    bool exact = false;
    const qint64 at = placeOfKey(image.constData(), &exact);
    *gone = !exact;
    return at;
}

qint64 ParadoxTable::placeOfKey(const char *key, bool *exact)
{
    *exact = false;
    const size_t kl = size_t(keyLen_);
    if (!fileInKeyOrder()) {
        // written so by another program: numbers follow the chain, not the keys
        for (qint64 r = 1; r <= onDiskCount_; ++r)
            if (std::memcmp(rawRecord(r).constData(), key, kl) == 0) {
                *exact = true;
                return r;
            }
        return onDiskCount_ + 1;
    }
    // through the blocks' first keys, then in its block
    size_t lo = 0, hi = chain_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (std::memcmp(firstKeys_.data() + mid * kl, key, kl) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    qint64 at = onDiskCount_ + 1;
    size_t ci = lo == 0 ? 0 : lo - 1;
    while (ci > 0 && chain_[ci].count == 0)
        --ci;
    if (ci < chain_.size()) {
        const BlockRef ref = chain_[ci];
        at = ref.first + ref.count + 1;
        for (int i = 0; i < ref.count; ++i) {
            const QByteArray r = rawRecord(ref.first + i + 1);
            const int c = std::memcmp(r.constData(), key, kl);
            if (c >= 0) {
                at = ref.first + i + 1;
                *exact = c == 0;
                break;
            }
        }
    }
    return at;
}

// A record of a table without a key is found by its image in the block it was in, at its slot
// or before it (by as many places as records left that block). One not found there was changed
// in place when nobody left its block; else it is taken as gone, its place the lowest its
// follower can have now (so that a move on shows a record again rather than passes one by).
// Identical records cannot be told apart: the one nearest its slot is taken.
qint64 ParadoxTable::placeOfImage(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone)
{
    const qint64 count = onDiskCount_;
    const PastChain *past = nullptr;
    for (const PastChain &p : pastChains_)
        if (p.reloads == seen)
            past = &p;
    const std::vector<BlockRef> *old = past ? &past->chain : nullptr;
    auto it = old ? std::upper_bound(old->begin(), old->end(), recNo - 1,
                                     [](qint64 i, const BlockRef &b) { return i < b.first; })
                  : std::vector<BlockRef>::const_iterator();
    if (old && it != old->begin()) {
        --it;
        while (it->count == 0 && it != old->begin())
            --it;
    }
    if (!old || it == old->end() || recNo - 1 - it->first >= it->count || it->count == 0) {
        // numbered before the file was replaced, or too long ago: at its number, or gone there
        if (recNo >= 1 && recNo <= count && rawRecord(recNo) == image)
            return recNo;
        *gone = true;
        return std::clamp<qint64>(recNo, 1, count + 1);
    }
    const auto inChain = [this](int number) -> const BlockRef * {
        for (const BlockRef &b : chain_)
            if (b.number == number && b.count > 0)
                return &b;
        return nullptr;
    };
    const qint64 slot = recNo - 1 - it->first;
    const BlockRef *nowRef = inChain(it->number);
    if (nowRef && nowRef != &chain_.front()) {
        // emptied, freed and taken again for later records: it follows a block that was after it
        const int before = (nowRef - 1)->number;
        const auto was = std::find_if(old->begin(), old->end(), [before](const BlockRef &b) { return b.number == before; });
        if (was == old->end() || was > it)
            nowRef = nullptr;
    }
    if (!nowRef) {
        // its block was emptied: the first record of a later block that stayed follows it
        *gone = true;
        for (auto next = it + 1; next != old->end(); ++next)
            if (const BlockRef *b = inChain(next->number))
                return b->first + 1;
        return count + 1;
    }
    const BlockRef now = *nowRef;
    // appends reach only the last block; other blocks only lose records
    const bool last = nowRef == &chain_.back() || it + 1 == old->end();
    const qint64 removed = std::max<qint64>(0, it->count - now.count);
    const qint64 lowest = last ? 0 : std::max<qint64>(0, slot - removed);
    for (qint64 j = std::min<qint64>(slot, now.count - 1); j >= lowest; --j)
        if (rawRecord(now.first + j + 1) == image)
            return now.first + j + 1;
    if (removed == 0 && slot < now.count)
        return now.first + slot + 1; // changed in place
    *gone = true;
    return now.first + std::clamp<qint64>(slot - removed + 1, 0, now.count) + 1;
}

bool ParadoxTable::fileReplaced() const
{
    struct stat open {
    }, named{};
    if (::fstat(file_.handle(), &open) != 0 || ::stat(QFile::encodeName(path_).constData(), &named) != 0)
        return true;
    return open.st_ino != named.st_ino || open.st_dev != named.st_dev;
}

bool ParadoxTable::rereadRecord(qint64 recNo)
{
    // records held in memory (a batch) or by this user alone: nobody else writes them
    if (options_.exclusive || materialized_ || batchHeld() || lockFd_ < 0) {
        readRecord(recNo);
        return false;
    }
    // what this handle held for the record: the current one, or the copy in the block read last
    std::optional<QByteArray> held;
    if (current_ == recNo && !currentRaw_.isEmpty()) {
        held = currentRaw_;
    } else if (recNo >= 1 && recNo <= onDiskCount_ && blockCachePos_ >= 0) {
        const qint64 at = recordOffset(recNo);
        if (at >= blockCachePos_ && at + header_.recordSize <= blockCachePos_ + blockCache_.size())
            held = blockCache_.mid(at - blockCachePos_, header_.recordSize);
    }
    if (writeHeld_ == 0 && !readOnly_ && Journal::exists(path_)) {
        // a writer killed after its note: its writes are made before anyone reads on
        RewriteLock writing(lockFd_, true, path_);
        recoverJournal();
    }
    // Another user's write may have moved records between blocks: the chain is read again
    // first, and the record read from its block in the file, not from the block read last.
    std::optional<RewriteLock> reading;
    if (writeHeld_ == 0)
        reading.emplace(lockFd_, false);
    bool replaced = false;
    if (changedOnDisk()) {
        replaced = fileReplaced();
        reloadFromDisk();
    }
    if (recNo < 1 || recNo > onDiskCount_) {
        // gone meanwhile: no record is current (a write to it fails as not found)
        current_ = 0;
        currentRaw_.clear();
        currentBlobs_.clear();
        currentDeleted_ = false;
        return true;
    }
    QByteArray fresh(header_.recordSize, '\0');
    if (!dbase::preadAll(file_.handle(), fresh.data(), size_t(fresh.size()), recordOffset(recNo)))
        throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(recNo));
    const bool changed = replaced || !held || *held != fresh;
    if (changed)
        blockCachePos_ = -1; // its neighbours may have changed too: their block is read again
    currentRaw_ = fresh;
    current_ = recNo;
    currentReloads_ = reloads_;
    currentDeleted_ = false;
    currentBlobs_.clear();
    return changed;
}

// A changed blob goes to new blocks of the blob file and the record's pointer to it changes,
// so the record's bytes tell every change.
QByteArray ParadoxTable::recordImage() const
{
    if (current_ <= 0 || materialized_ || current_ > onDiskCount_ || !currentBlobs_.empty())
        return QByteArray();
    return currentRaw_;
}

void ParadoxTable::writeRecordIfUnchanged(qint64 recNo, const QVariantList &values, const QByteArray &image)
{
    requireWritable();
    if (options_.exclusive || image.isEmpty()) {
        writeRecord(recNo, values);
        return;
    }
    if (batchDepth_ > 0 || !canEditInPlace()) {
        // the long way rewrites the table; it refuses when another user wrote meanwhile
        TableDriver::writeRecordIfUnchanged(recNo, values, image);
        return;
    }
    if (writeInPlace(recNo, values, &image))
        return;
    // compared and found unchanged, but the index needs the long way
    writeRecord(recNo, values);
}

QVariant ParadoxTable::value(int field) const
{
    if (field < 0 || field >= fields_.size() || current_ == 0)
        return {};
    if (!isBlobType(header_.fields[size_t(field)].pxType) || currentBlobs_.count(field) || materialized_ ||
        !pending_.empty() || writeHeld_ > 0 || lockFd_ < 0 || options_.exclusive)
        return decode(field, currentRaw_.constData(), &currentBlobs_);
    // Another user's write frees the blob blocks it replaces, and a later one may fill them:
    // a record read before such a write is read again (found by its key) before its blob, and
    // the blob is read while no writer puts its bytes in place.
    auto *self = const_cast<ParadoxTable *>(this);
    for (int attempt = 0;; ++attempt) {
        noticeOtherWriters();
        if (currentReloads_ != reloads_) {
            bool gone = false;
            const qint64 now = self->followRecord(current_, &gone);
            if (gone || now < 1 || now > onDiskCount_)
                return {};
            self->readRecord(now);
        }
        RewriteLock reading(lockFd_, false);
        if (counterNow() == seenCounter_ || attempt >= 3)
            return decode(field, currentRaw_.constData(), &currentBlobs_);
    }
}

QVariant ParadoxTable::decode(int i, const char *rec, const std::map<int, QByteArray> *blobs) const
{
    const Header::Field &f = header_.fields[size_t(i)];
    const char *p = rec + offsets_[size_t(i)];
    switch (f.pxType) {
    case pxfAlpha: {
        const int n = int(strnlen(p, size_t(f.len)));
        if (n == 0)
            return {};
        return codec_->decode(p, n);
    }
    case pxfBytes:
        if (allZero(p, f.len))
            return {};
        return QByteArray(p, f.len);
    case pxfMemoBLOb:
    case pxfFmtMemoBLOb:
    case pxfBLOb:
    case pxfOLE:
    case pxfGraphic: {
        QByteArray data;
        if (blobs) {
            auto it = blobs->find(i);
            if (it != blobs->end())
                data = it->second;
            else
                data = blobs_->read(p, f.len, f.pxType == pxfGraphic);
        } else {
            data = blobs_->read(p, f.len, f.pxType == pxfGraphic);
        }
        if (data.isEmpty())
            return {};
        if (f.pxType == pxfMemoBLOb || f.pxType == pxfFmtMemoBLOb)
            return codec_->decode(data.constData(), int(data.size()));
        return data;
    }
    default:
        break;
    }
    if (allZero(p, f.len))
        return {};
    switch (f.pxType) {
    case pxfShort:
        return getInt(p, 2);
    case pxfLong:
    case pxfAutoInc:
        return getInt(p, 4);
    case pxfCurrency:
    case pxfNumber:
        return getDouble(p);
    case pxfLogical:
        return (static_cast<unsigned char>(p[0]) & 0x7F) != 0;
    case pxfDate: {
        const QDate d = QDate::fromJulianDay(getInt(p, 4) + JulianOffset);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case pxfTime: {
        const qint64 ms = getInt(p, 4);
        if (ms < 0 || ms >= MsPerDay)
            return {};
        return QTime::fromMSecsSinceStartOfDay(int(ms));
    }
    case pxfTimestamp: {
        const double v = getDouble(p);
        if (!std::isfinite(v) || v < 0 || v > 1e16)
            return {};
        const qint64 ms = qint64(std::llround(v));
        const QDate d = QDate::fromJulianDay(ms / MsPerDay + JulianOffset);
        return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay)));
    }
    case pxfBCD:
        return getBcd(p, fields_[i].decimals);
    default:
        return {};
    }
}

QByteArray ParadoxTable::encodeText(int field, const QString &text) const
{
    // a text the table's code page cannot hold is refused, never stored with "?" in its place
    bool lossless = true;
    QByteArray b = codec_->encode(text, &lossless);
    if (!lossless)
        throw error(dbierr::OUTOFRANGE,
                    QStringLiteral("Field %1: the text holds characters that code page %2 of the table cannot store.")
                        .arg(fields_[field].name)
                        .arg(codePage_));
    return b;
}

void ParadoxTable::encode(int i, char *rec, const QVariant &v, bool forKey) const
{
    const Header::Field &f = header_.fields[size_t(i)];
    char *p = rec + offsets_[size_t(i)];
    std::memset(p, 0, size_t(f.len));
    if (!v.isValid() || v.isNull())
        return;
    const QString name = fields_[i].name;
    auto bad = [&]() {
        return error(dbierr::INVALIDPARAM,
                     QStringLiteral("Value out of range or of the wrong type for field %1").arg(name));
    };
    bool ok = true;
    switch (f.pxType) {
    case pxfAlpha: {
        const QByteArray b = forKey ? codec_->encode(v.toString()) : encodeText(i, v.toString());
        std::memcpy(p, b.constData(), std::min<size_t>(size_t(b.size()), size_t(f.len)));
        return;
    }
    case pxfBytes: {
        const QByteArray b = v.toByteArray();
        std::memcpy(p, b.constData(), std::min<size_t>(size_t(b.size()), size_t(f.len)));
        return;
    }
    case pxfShort: {
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < -32767 || n > 32767)
            throw bad();
        putInt(p, 2, n);
        return;
    }
    case pxfLong:
    case pxfAutoInc: {
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < -2147483647LL || n > 2147483647LL)
            throw bad();
        putInt(p, 4, n);
        return;
    }
    case pxfCurrency:
    case pxfNumber: {
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw bad();
        putDouble(p, d);
        return;
    }
    case pxfLogical:
        p[0] = char(0x80 | (v.toBool() ? 1 : 0));
        return;
    case pxfDate: {
        QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid())
            throw bad();
        putInt(p, 4, d.toJulianDay() - JulianOffset);
        return;
    }
    case pxfTime: {
        const QTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
        if (!t.isValid())
            throw bad();
        putInt(p, 4, t.msecsSinceStartOfDay());
        return;
    }
    case pxfTimestamp: {
        QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        if (!dt.isValid())
            throw bad();
        const qint64 days = dt.date().toJulianDay() - JulianOffset;
        putDouble(p, double(days * MsPerDay + dt.time().msecsSinceStartOfDay()));
        return;
    }
    case pxfBCD: {
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw bad();
        if (!putBcd(p, fields_[i].decimals, d))
            throw bad();
        return;
    }
    default:
        return; // blobs are placed when the table is written
    }
}

QByteArray ParadoxTable::encodeKeyField(int field, const QVariant &v, int *compareLen) const
{
    QByteArray rec(header_.recordSize, '\0');
    encode(field, rec.data(), v, true);
    QByteArray seg = rec.mid(offsets_[size_t(field)], header_.fields[size_t(field)].len);
    *compareLen = int(seg.size());
    if (header_.fields[size_t(field)].pxType == pxfAlpha)
        *compareLen = int(strnlen(seg.constData(), size_t(seg.size())));
    return seg;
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
// of the lock file rather than read: the file is made long enough to hold it first.
void ParadoxTable::mapCounter()
{
    struct stat st{};
    if (lockFd_ < 0 || ::fstat(lockFd_, &st) != 0)
        return;
    if (st.st_size < 16 && (::fcntl(lockFd_, F_GETFL) & O_ACCMODE) == O_RDWR) {
        // only ever grown: bumpChangeCounter() may write the counter meanwhile
        if (::ftruncate(lockFd_, 16) != 0 || ::fstat(lockFd_, &st) != 0)
            return;
    }
    if (st.st_size < 16)
        return;
    void *m = ::mmap(nullptr, 16, PROT_READ, MAP_SHARED, lockFd_, 0);
    if (m != MAP_FAILED)
        counterMap_ = static_cast<const volatile quint64 *>(m) + 1;
}

quint64 ParadoxTable::counterNow() const
{
    return counterMap_ ? *counterMap_ : changeCounter();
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

// Puts bytes in place in the table's files, crash-consistently: the note first, then the writes.
// The caller holds the rewrite lock for writing.
void ParadoxTable::commitPatches(const std::vector<Journal::Patch> &patches, bool blobsWritten)
{
    const Journal::Sizes room = Journal::reserve(patches, journalFiles());
    try {
        // the others notice writes in place by the counter: it moves first, so that a write it
        // cannot tell of is not made (they read only once the write lock is let go)
        bumpChangeCounter();
        Journal::write(path_, patches);
    } catch (...) {
        Journal::release(room, journalFiles());
        throw;
    }
    rewriteStep();
    Journal::apply(patches, journalFiles());
    Journal::remove(path_);
    rewriteStep();
    seenCounter_ = counterNow();
    stamp_ = stampOnDisk();
    blockCachePos_ = -1;
    if (blobsWritten)
        blobs_ = std::make_unique<BlobReader>(mbPath_);
    ++generation_;
}

// Paradox keeps a keyed table's blocks in key order and each block's records in key order; the
// blocks' first keys tell whether a file holds to it.
bool ParadoxTable::fileInKeyOrder() const
{
    if (!keyed())
        return false;
    if (keyOrderState_ < 0) {
        const size_t kl = size_t(keyLen_);
        const char *prev = nullptr;
        bool sorted = true;
        for (size_t i = 0; sorted && i < chain_.size(); ++i) {
            if (chain_[i].count == 0)
                continue;
            const char *k = firstKeys_.data() + i * kl;
            sorted = !prev || std::memcmp(prev, k, kl) < 0;
            prev = k;
        }
        keyOrderState_ = sorted ? 1 : 0;
    }
    return keyOrderState_ == 1;
}

// A write outside a batch while the records are on disk: one that keeps the record's key (or
// any write to a table without one) changes the bytes of its one record; one that changes the
// key moves the record to its new block. Blobs that changed go to new blocks at the end of the
// blob file. False, with nothing written, when the write must go the long way.
//
// With an image (the record as it was when the edit began), another user's writes in place are
// no reason to refuse: the record at recNo is read again under the write lock and the write goes
// on only when it is still that image (its key and blob pointers included, so a record that
// moved or whose blob changed is refused with RECCHANGED). A table rewritten whole is refused.
bool ParadoxTable::writeInPlace(qint64 recNo, const QVariantList &values, const QByteArray *image)
{
    if (batchDepth_ > 0 || !canEditInPlace())
        return false;
    WriteHold held(lockFd_, writeHeld_, path_);
    recoverJournal();
    if (changedOnDisk()) {
        const bool replaced = fileReplaced();
        reloadFromDisk();
        if (!image || replaced) {
            syncedReloads_ = reloads_; // told once: the caller's next write goes on its numbers
            throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
        }
    }
    if (!image && numberStale(recNo)) {
        syncedReloads_ = reloads_;
        throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
    }
    if (image) {
        blockCachePos_ = -1; // the compare reads the file itself
        const bool there = recNo >= 1 && recNo <= onDiskCount_;
        if (!there || rawRecord(recNo) != *image) {
            if (there)
                readRecord(recNo);
            throw recordChangedError(path_);
        }
        if (!canEditInPlace())
            return false;
    }
    if (recNo < 1 || recNo > onDiskCount_)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    const QByteArray old = rawRecord(recNo);
    std::map<int, QByteArray> blobs;
    const qint64 savedAutoInc = autoInc_;
    try {
        QByteArray raw = buildRecord(values, &old, blobs);
        Edit e = beginEdit();
        placeBlobs(e, raw, blobs, &old);
        freeBlobs(e, old, &raw);
        qint64 now = recNo;
        if (keyed() && std::memcmp(old.constData(), raw.constData(), size_t(keyLen_)) != 0) {
            editRemove(e, recNo - 1);
            now = editInsert(e, raw) + 1;
            if (!commitEdit(e)) {
                autoInc_ = savedAutoInc;
                return false;
            }
        } else {
            e.patches.push_back({Journal::TableFile, recordOffset(recNo), raw});
            if (autoInc_ != header_.autoInc) {
                char b[4];
                putLe32(b, quint32(autoInc_));
                e.patches.push_back({Journal::TableFile, 0x49, QByteArray(b, 4)});
            }
            sharedPatches(e);
            commitPatches(e.patches, e.blobsWritten || !e.mbFreed.empty());
            blobsCommitted(e);
            header_.autoInc = autoInc_;
        }
        readRecord(now);
    } catch (...) {
        autoInc_ = savedAutoInc;
        throw;
    }
    return true;
}

// --- writes in place: records go into their blocks, the chain and the index follow

namespace
{

void setBlockHead(QByteArray &image, int next, int prev, int count, int recordSize)
{
    char *h = image.data();
    putLe16(h, quint16(next));
    putLe16(h + 2, quint16(prev));
    putLe16(h + 4, quint16(qint16((count - 1) * recordSize)));
}

} // namespace

// Writes go in place outside a batch, while the records are on disk, for a table whose blocks
// are numbered within what a head can say and whose index (if any) has the form we write.
bool ParadoxTable::canEditInPlace() const
{
    // (a table that lost its blob file, or never had one, gets a new one from the first write
    // that puts a blob block there: makeBlobFile())
    return !(materialized_ || lockFd_ < 0 || readOnly_ || (keyed() && !fileInKeyOrder()));
}

ParadoxTable::Edit ParadoxTable::beginEdit() const
{
    Edit e;
    e.chain = chain_;
    e.keys = firstKeys_;
    e.free = freeBlocks_;
    e.count = onDiskCount_;
    e.fileBlocks = header_.fileBlocks;
    e.counter = counterNow();
    return e;
}

QByteArray &ParadoxTable::blockImage(Edit &e, int number) const
{
    auto it = e.images.find(number);
    if (it != e.images.end())
        return it->second;
    QByteArray image;
    if (!spareImages_.empty() && spareImages_.back().size() == header_.blockSize) {
        // memory a batch wrote before: fresh memory costs a fault per page
        image = std::move(spareImages_.back());
        spareImages_.pop_back();
        image.fill('\0');
    } else {
        image = QByteArray(header_.blockSize, '\0');
    }
    const qint64 pos = header_.headerSize + qint64(number - 1) * header_.blockSize;
    if (number <= header_.fileBlocks &&
        !dbase::preadAll(file_.handle(), image.data(), size_t(header_.blockSize), pos))
        throw error(dbierr::READERR, QStringLiteral("Cannot read table"));
    return e.images.emplace(number, std::move(image)).first->second;
}

size_t ParadoxTable::chainIndexOf(const Edit &e, qint64 index) const
{
    auto it = std::upper_bound(e.chain.begin(), e.chain.end(), index,
                               [](qint64 i, const BlockRef &b) { return i < b.first; });
    if (it == e.chain.begin())
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(index + 1));
    --it;
    while (it->count == 0 && it != e.chain.begin())
        --it;
    if (index - it->first >= it->count)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(index + 1));
    return size_t(it - e.chain.begin());
}

int ParadoxTable::takeBlock(Edit &e) const
{
    if (!e.free.empty()) {
        const int b = e.free.front();
        e.free.erase(e.free.begin());
        return b;
    }
    if (e.fileBlocks >= 0xFFFF)
        throw error(dbierr::WRITEERR, QStringLiteral("Table is full"));
    return ++e.fileBlocks;
}

// The place of a key among a block's records, which are in key order: the first record whose
// key is not below it (count when there is none).
int ParadoxTable::keyPlace(const char *records, int count, const char *key) const
{
    // past the last record (an import in key order) at one compare
    if (count > 0 && std::memcmp(records + qint64(count - 1) * header_.recordSize, key, size_t(keyLen_)) < 0)
        return count;
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (std::memcmp(records + qint64(mid) * header_.recordSize, key, size_t(keyLen_)) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Puts a record into its block (by key, or at the end of a table without one); a full block is
// split, or followed by a new one when the record goes at the table's end. Gives the record's
// index; KEYVIOL when its key is there already.
qint64 ParadoxTable::editInsert(Edit &e, const QByteArray &raw) const
{
    const int rs = header_.recordSize;
    const int perBlock = (header_.blockSize - 6) / rs;
    const size_t kl = size_t(keyLen_);
    if (e.chain.empty()) {
        const int b = takeBlock(e);
        QByteArray &image = blockImage(e, b);
        image.fill('\0');
        setBlockHead(image, 0, 0, 1, rs);
        std::memcpy(image.data() + 6, raw.constData(), size_t(rs));
        e.chain.push_back({b, 1, 0});
        e.keys.assign(raw.constData(), raw.constData() + kl);
        e.count = 1;
        return 0;
    }
    size_t ci = e.chain.size() - 1;
    if (keyed()) {
        size_t lo = 0, hi = e.chain.size();
        if (std::memcmp(e.keys.data() + (hi - 1) * kl, raw.constData(), kl) <= 0)
            lo = hi; // past the last block's first key, as an import in key order is
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (std::memcmp(e.keys.data() + mid * kl, raw.constData(), kl) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        ci = lo == 0 ? 0 : lo - 1;
        while (ci > 0 && e.chain[ci].count == 0)
            --ci;
    }
    BlockRef &ref = e.chain[ci];
    QByteArray &image = blockImage(e, ref.number);
    const int n = ref.count;
    int at = n;
    if (keyed()) {
        at = keyPlace(image.constData() + 6, n, raw.constData());
        if (at < n && std::memcmp(image.constData() + 6 + qint64(at) * rs, raw.constData(), kl) == 0)
            throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
    }
    const qint64 index = ref.first + at;
    for (size_t j = ci + 1; j < e.chain.size(); ++j)
        ++e.chain[j].first;
    ++e.count;
    const int next = le16(image.constData());
    const int prev = le16(image.constData() + 2);
    if (n < perBlock) {
        char *data = image.data() + 6;
        std::memmove(data + qint64(at + 1) * rs, data + qint64(at) * rs, size_t(n - at) * size_t(rs));
        std::memcpy(data + qint64(at) * rs, raw.constData(), size_t(rs));
        setBlockHead(image, next, prev, n + 1, rs);
        ++ref.count;
        if (at == 0)
            std::memcpy(e.keys.data() + ci * kl, raw.constData(), kl);
        return index;
    }
    // full: the records and the new one spread over this block and a new one after it
    QByteArray all;
    all.reserve(qsizetype(n + 1) * rs);
    all.append(image.constData() + 6, qsizetype(at) * rs);
    all.append(raw);
    all.append(image.constData() + 6 + qint64(at) * rs, qsizetype(n - at) * rs);
    const bool atEnd = at == n && ci + 1 == e.chain.size();
    const int keep = atEnd ? n : (n + 1 + 1) / 2;
    const int number = ref.number;
    const qint64 first = ref.first;
    const int b = takeBlock(e);
    QByteArray &image2 = blockImage(e, b); // may move the map's nodes: none is held by value
    QByteArray &left = e.images[number];
    left.fill('\0');
    std::memcpy(left.data() + 6, all.constData(), size_t(keep) * size_t(rs));
    setBlockHead(left, b, prev, keep, rs);
    image2.fill('\0');
    std::memcpy(image2.data() + 6, all.constData() + qint64(keep) * rs, size_t(n + 1 - keep) * size_t(rs));
    setBlockHead(image2, next, number, n + 1 - keep, rs);
    if (next != 0) {
        QByteArray &after = blockImage(e, next);
        putLe16(after.data() + 2, quint16(b));
    }
    e.chain[ci].count = keep;
    e.chain.insert(e.chain.begin() + qsizetype(ci + 1), BlockRef{b, n + 1 - keep, first + keep});
    e.keys.insert(e.keys.begin() + qsizetype((ci + 1) * kl), image2.constData() + 6, image2.constData() + 6 + kl);
    std::memcpy(e.keys.data() + ci * kl, left.constData() + 6, kl);
    return index;
}

// Takes a record out of its block; a block left empty leaves the chain and becomes free.
void ParadoxTable::editRemove(Edit &e, qint64 index) const
{
    const int rs = header_.recordSize;
    const size_t kl = size_t(keyLen_);
    const size_t ci = chainIndexOf(e, index);
    BlockRef &ref = e.chain[ci];
    QByteArray &image = blockImage(e, ref.number);
    const int n = ref.count;
    const int at = int(index - ref.first);
    const int next = le16(image.constData());
    const int prev = le16(image.constData() + 2);
    for (size_t j = ci + 1; j < e.chain.size(); ++j)
        --e.chain[j].first;
    --e.count;
    if (n > 1) {
        char *data = image.data() + 6;
        std::memmove(data + qint64(at) * rs, data + qint64(at + 1) * rs, size_t(n - at - 1) * size_t(rs));
        std::memset(data + qint64(n - 1) * rs, 0, size_t(rs));
        setBlockHead(image, next, prev, n - 1, rs);
        --ref.count;
        if (at == 0)
            std::memcpy(e.keys.data() + ci * kl, image.constData() + 6, kl);
        return;
    }
    const int number = ref.number;
    image.fill('\0');
    setBlockHead(image, 0, 0, 0, rs);
    if (prev != 0)
        putLe16(blockImage(e, prev).data(), quint16(next));
    if (next != 0)
        putLe16(blockImage(e, next).data() + 2, quint16(prev));
    e.chain.erase(e.chain.begin() + qsizetype(ci));
    e.keys.erase(e.keys.begin() + qsizetype(ci * kl), e.keys.begin() + qsizetype((ci + 1) * kl));
    e.free.insert(std::lower_bound(e.free.begin(), e.free.end(), number), number);
}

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

// The primary index as it must be after the edit, laid out as pxlib writes it (one entry per
// data block, with the key of its first record; a second level in the first block when one
// block cannot hold them), given as the writes that make the file so. pxlib writes no third
// level: when the second level would not fit the first block, that block holds as many of its
// entries as fit, and readers go by the entries of the first level.
bool ParadoxTable::indexPatches(const Edit &e, std::vector<Journal::Patch> &out) const
{
    QFile px(pxPath_);
    if (!px.open(QIODevice::ReadOnly))
        return false;
    const QByteArray old = px.readAll();
    if (old.size() < 0x58)
        return false;
    const int recSize = le16(old.constData());
    const int headSize = le16(old.constData() + 2);
    const int blockSize = static_cast<unsigned char>(old[5]) * 0x400;
    if (old[4] != char(pxfFileTypPrimIndex) || recSize != keyLen_ + 6 || headSize < 0x58 || headSize > old.size() ||
        blockSize < recSize + 6)
        return false;
    const int per = (blockSize - 6) / recSize;
    struct Entry {
        const char *key;
        int block;
        int count;
    };
    std::vector<Entry> level1;
    level1.reserve(e.chain.size());
    for (size_t i = 0; i < e.chain.size(); ++i)
        if (e.chain[i].count > 0)
            level1.push_back({e.keys.data() + i * size_t(keyLen_), e.chain[i].number, e.chain[i].count});
    const qint64 n1 = qint64(level1.size());
    const bool twoLevels = qint64(blockSize - 6) < n1 * recSize;
    const qint64 n2 = twoLevels ? std::min<qint64>((n1 + per - 1) / per, per) : 0;
    const qint64 places = twoLevels ? per + n1 : n1;
    const qint64 blocks = (places + per - 1) / per;
    if (blocks > 0xFFFF)
        return false;
    QByteArray img(headSize + blocks * blockSize, '\0');
    std::memcpy(img.data(), old.constData(), size_t(headSize));
    char *h = img.data();
    putLe32(h + 0x06, quint32(n1 + n2));
    putLe16(h + 0x0A, quint16(blocks));
    putLe16(h + 0x0C, quint16(blocks));
    putLe16(h + 0x0E, quint16(blocks > 0 ? 1 : 0));
    putLe16(h + 0x10, quint16(blocks));
    putLe16(h + 0x3A, quint16(blocks));
    putLe16(h + 0x1E, quint16(blocks > 0 ? 1 : 0));
    h[0x20] = char(blocks > 0 ? (twoLevels ? 2 : 1) : 0);
    auto put = [&](qint64 slot, const char *key, int block, int count) {
        char *r = img.data() + headSize + (slot / per) * blockSize + 6 + (slot % per) * recSize;
        std::memcpy(r, key, size_t(keyLen_));
        putInt(r + keyLen_, 2, block);
        putInt(r + keyLen_ + 2, 2, count);
        putInt(r + keyLen_ + 4, 2, 0);
    };
    for (qint64 k = 0; k < n2; ++k) {
        int sum = 0;
        for (qint64 i = k * per; i < std::min(n1, (k + 1) * per); ++i)
            sum += level1[size_t(i)].count;
        put(k, level1[size_t(k * per)].key, int(k + 2), sum);
    }
    for (qint64 i = 0; i < n1; ++i)
        put(twoLevels ? per + i : i, level1[size_t(i)].key, level1[size_t(i)].block, level1[size_t(i)].count);
    for (qint64 b = 0; b < blocks; ++b) {
        const qint64 used = twoLevels && b == 0 ? n2 : std::min<qint64>(per, places - b * per);
        char *bh = img.data() + headSize + b * blockSize;
        putLe16(bh, quint16(b + 1 < blocks ? b + 2 : 0));
        putLe16(bh + 2, quint16(b));
        putLe16(bh + 4, quint16(qint16((used - 1) * recSize)));
    }
    if (std::memcmp(img.constData(), old.constData(), size_t(headSize)) != 0)
        out.push_back({Journal::IndexFile, 0, img.left(headSize)});
    for (qint64 b = 0; b < blocks; ++b) {
        const qint64 at = headSize + b * blockSize;
        if (at + blockSize > old.size() || std::memcmp(img.constData() + at, old.constData() + at, size_t(blockSize)) != 0)
            out.push_back({Journal::IndexFile, at, img.mid(at, blockSize)});
    }
    if (old.size() > img.size())
        out.push_back({Journal::IndexFile, img.size(), {}, true});
    return true;
}

// Puts an edit on disk (the caller holds the rewrite lock for writing) and makes it the
// table's state. False, with nothing written, when the index cannot follow in place.
bool ParadoxTable::commitEdit(Edit &e)
{
    sharedPatches(e);
    std::vector<Journal::Patch> patches = std::move(e.patches);
    for (const auto &[number, image] : e.images)
        patches.push_back({Journal::TableFile, header_.headerSize + qint64(number - 1) * header_.blockSize, image});
    QByteArray head(0x12, '\0');
    {
        const QByteArray was = [&] {
            QByteArray b(0x12, '\0');
            // a head that cannot be read is not patched (zeros would be written over it)
            if (!dbase::preadAll(file_.handle(), b.data(), 0x12, 0))
                throw error(dbierr::READERR, QStringLiteral("Cannot read the table header"));
            return b;
        }();
        head = was;
        char *h = head.data();
        putLe32(h + 0x06, quint32(e.count));
        putLe16(h + 0x0A, quint16(e.fileBlocks));
        putLe16(h + 0x0C, quint16(e.fileBlocks));
        putLe16(h + 0x0E, quint16(e.chain.empty() ? 0 : e.chain.front().number));
        putLe16(h + 0x10, quint16(e.chain.empty() ? 0 : e.chain.back().number));
        if (head != was)
            patches.push_back({Journal::TableFile, 0, head});
    }
    if (e.fileBlocks != header_.fileBlocks) {
        char b[2];
        putLe16(b, quint16(e.fileBlocks));
        patches.push_back({Journal::TableFile, 0x3A, QByteArray(b, 2)});
    }
    if (autoInc_ != header_.autoInc) {
        char b[4];
        putLe32(b, quint32(autoInc_));
        patches.push_back({Journal::TableFile, 0x49, QByteArray(b, 4)});
    }
    if (keyed() && !indexPatches(e, patches))
        return false;
    commitPatches(patches, e.blobsWritten || !e.mbFreed.empty());
    blobsCommitted(e);
    chain_ = std::move(e.chain);
    firstKeys_ = std::move(e.keys);
    freeBlocks_ = std::move(e.free);
    onDiskCount_ = e.count;
    header_.fileBlocks = e.fileBlocks;
    header_.firstBlock = chain_.empty() ? 0 : chain_.front().number;
    header_.autoInc = autoInc_;
    return true;
}

// An append or a changed key outside a batch: the record goes into its block. 0 when it must
// go the long way (nothing written then).
qint64 ParadoxTable::insertInPlace(const QByteArray &record, const std::map<int, QByteArray> &blobs, qint64 savedAutoInc)
{
    try {
        Edit e = beginEdit();
        QByteArray raw = record;
        placeBlobs(e, raw, blobs);
        const qint64 index = editInsert(e, raw);
        if (!commitEdit(e)) {
            autoInc_ = savedAutoInc;
            return 0;
        }
        return index + 1;
    } catch (...) {
        autoInc_ = savedAutoInc;
        throw;
    }
}

void ParadoxTable::materialize()
{
    freshRec_ = 0;
    if (materialized_)
        return;
    std::vector<Record> recs;
    // room for the appends of a batch before the vector moves its records
    recs.reserve(size_t(onDiskCount_ + onDiskCount_ / 2 + 16));
    for (qint64 r = 1; r <= onDiskCount_; ++r) {
        const std::map<int, QByteArray> *blobs = pendingBlobs(r);
        recs.push_back({rawRecord(r), pendingDeleted(r), blobs ? *blobs : std::map<int, QByteArray>{}});
    }
    for (Pending &p : pending_)
        recs.push_back({std::move(p.raw), p.deleted, std::move(p.blobs)});
    pending_.clear();
    pendingKeys_.clear();
    pendingEdits_.clear();
    heldDeletes_ = 0;
    movedKeys_.clear();
    dropHeld();
    records_ = std::move(recs);
    materialized_ = true;
    keyOrder_.clear();
    keyOrderBuilt_ = false;
}

bool ParadoxTable::keyLess(qint64 a, qint64 b) const
{
    const int r = std::memcmp(records_[size_t(a - 1)].raw.constData(), records_[size_t(b - 1)].raw.constData(),
                              size_t(keyLen_));
    return r != 0 ? r < 0 : a < b;
}

const std::vector<qint64> *ParadoxTable::keyOrder()
{
    // a batch whose records stay on disk has its order from heldOrder()
    if (!materialized_ || !keyed())
        return nullptr;
    if (!keyOrderBuilt_) {
        keyOrder_.clear();
        keyOrder_.reserve(records_.size());
        for (size_t i = 0; i < records_.size(); ++i)
            if (!records_[i].deleted)
                keyOrder_.push_back(qint64(i) + 1);
        std::sort(keyOrder_.begin(), keyOrder_.end(), [this](qint64 a, qint64 b) { return keyLess(a, b); });
        keyOrderBuilt_ = true;
    }
    return &keyOrder_;
}

void ParadoxTable::keyInsert(qint64 recNo)
{
    if (!keyOrderBuilt_)
        return;
    const auto at = std::lower_bound(keyOrder_.begin(), keyOrder_.end(), recNo,
                                     [this](qint64 a, qint64 b) { return keyLess(a, b); });
    keyOrder_.insert(at, recNo);
}

void ParadoxTable::keyErase(qint64 recNo)
{
    if (!keyOrderBuilt_)
        return;
    const auto at = std::lower_bound(keyOrder_.begin(), keyOrder_.end(), recNo,
                                     [this](qint64 a, qint64 b) { return keyLess(a, b); });
    if (at != keyOrder_.end() && *at == recNo)
        keyOrder_.erase(at);
}

bool ParadoxTable::heldOrder()
{
    if (!holdsOrderChanges())
        return false;
    if (!fileInKeyOrder()) {
        // (a batch holds its records beside the file only for a file in key order)
        materialize();
        return false;
    }
    if (!heldBuilt_) {
        dropHeld();
        heldBuilt_ = true;
        for (const auto &[recNo, edit] : pendingEdits_)
            placeHeld(recNo);
        for (size_t i = 0; i < pending_.size(); ++i)
            placeHeld(onDiskCount_ + qint64(i) + 1);
    }
    return true;
}

void ParadoxTable::dropHeld()
{
    heldBuilt_ = false;
    heldIn_.clear();
    heldKeyOf_.clear();
    heldOut_.clear();
}

// The record's place in the held order follows its state in the batch (the caller changed it).
void ParadoxTable::placeHeld(qint64 recNo)
{
    if (!heldBuilt_)
        return;
    const size_t kl = size_t(keyLen_);
    const auto byKey = [kl](const HeldEntry &e, const char *k) { return std::memcmp(e.key.constData(), k, kl) < 0; };
    if (auto was = heldKeyOf_.find(recNo); was != heldKeyOf_.end()) {
        auto at = std::lower_bound(heldIn_.begin(), heldIn_.end(), was->second.constData(), byKey);
        while (at != heldIn_.end() && at->recNo != recNo)
            ++at;
        if (at != heldIn_.end())
            heldIn_.erase(at);
        heldKeyOf_.erase(was);
    }
    if (auto out = std::lower_bound(heldOut_.begin(), heldOut_.end(), recNo); out != heldOut_.end() && *out == recNo)
        heldOut_.erase(out);
    const QByteArray *raw = nullptr;
    if (recNo > onDiskCount_ && recNo <= onDiskCount_ + qint64(pending_.size())) {
        const Pending &p = pending_[size_t(recNo - onDiskCount_ - 1)];
        if (!p.deleted)
            raw = &p.raw;
    } else if (auto it = pendingEdits_.find(recNo); it != pendingEdits_.end()) {
        const bool moved = std::memcmp(it->second.raw.constData(), it->second.old.constData(), kl) != 0;
        if (it->second.deleted || moved)
            heldOut_.insert(std::lower_bound(heldOut_.begin(), heldOut_.end(), recNo), recNo);
        if (!it->second.deleted && moved)
            raw = &it->second.raw;
    }
    if (!raw)
        return;
    const QByteArray key = raw->left(keyLen_);
    auto at = std::lower_bound(heldIn_.begin(), heldIn_.end(), key.constData(), byKey);
    heldIn_.insert(at, HeldEntry{key, recNo, diskRank(key.constData())});
    heldKeyOf_.emplace(recNo, key);
}

// How many records on disk have keys below key: through the blocks' first keys and one block.
qint64 ParadoxTable::diskRank(const char *key) const
{
    const BlockRef *ref = keyBlock(key);
    if (!ref)
        return 0;
    if (ref->count == 0)
        return ref->first;
    return ref->first + keyPlace(blockCache_.constData() + 6, ref->count, key);
}

// records on disk out of their places whose numbers are at most recNo
qint64 ParadoxTable::outUpTo(qint64 recNo) const
{
    return qint64(std::upper_bound(heldOut_.begin(), heldOut_.end(), recNo) - heldOut_.begin());
}

qint64 ParadoxTable::heldMergedPos(size_t j) const
{
    const qint64 rank = heldIn_[j].diskRank;
    return rank - outUpTo(rank) + qint64(j);
}

qint64 ParadoxTable::heldCount() const
{
    return onDiskCount_ - qint64(heldOut_.size()) + qint64(heldIn_.size());
}

qint64 ParadoxTable::heldRecAt(qint64 pos) const
{
    // the batch's records before pos, and whether one is at pos
    size_t lo = 0, hi = heldIn_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (heldMergedPos(mid) < pos)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < heldIn_.size() && heldMergedPos(lo) == pos)
        return heldIn_[lo].recNo;
    // else the k-th record on disk left in its place: past the i records taken out before it
    const qint64 k = pos - qint64(lo);
    size_t a = 0, b = heldOut_.size();
    while (a < b) {
        const size_t mid = (a + b) / 2;
        if (heldOut_[mid] - qint64(mid) <= k + 1)
            a = mid + 1;
        else
            b = mid;
    }
    return k + 1 + qint64(a);
}

qint64 ParadoxTable::heldPosOf(qint64 recNo) const
{
    const size_t kl = size_t(keyLen_);
    const auto byKey = [kl](const HeldEntry &e, const char *k) { return std::memcmp(e.key.constData(), k, kl) < 0; };
    if (auto in = heldKeyOf_.find(recNo); in != heldKeyOf_.end()) {
        auto at = std::lower_bound(heldIn_.begin(), heldIn_.end(), in->second.constData(), byKey);
        while (at != heldIn_.end() && at->recNo != recNo)
            ++at;
        return at == heldIn_.end() ? -1 : heldMergedPos(size_t(at - heldIn_.begin()));
    }
    if (recNo < 1 || recNo > onDiskCount_ || std::binary_search(heldOut_.begin(), heldOut_.end(), recNo))
        return -1;
    const QByteArray key = rawRecord(recNo).left(keyLen_);
    const auto before = std::lower_bound(heldIn_.begin(), heldIn_.end(), key.constData(), byKey) - heldIn_.begin();
    return recNo - 1 - outUpTo(recNo - 1) + qint64(before);
}

QByteArray ParadoxTable::buildRecord(const QVariantList &values, const QByteArray *old,
                                     std::map<int, QByteArray> &blobs)
{
    QByteArray raw(header_.recordSize, '\0');
    for (int i = 0; i < fields_.size(); ++i) {
        const QVariant v = i < values.size() ? values[i] : QVariant();
        const Header::Field &f = header_.fields[size_t(i)];
        if (isBlobType(f.pxType)) {
            QByteArray data;
            if (v.isValid() && !v.isNull())
                data = (f.pxType == pxfMemoBLOb || f.pxType == pxfFmtMemoBLOb) ? encodeText(i, v.toString())
                                                                               : v.toByteArray();
            if (old) {
                // unchanged blobs keep their place in the blob file
                QByteArray was;
                auto it = blobs.find(i);
                if (it != blobs.end())
                    was = it->second;
                else
                    was = blobs_->read(old->constData() + offsets_[size_t(i)], f.len, f.pxType == pxfGraphic);
                if (was == data && it == blobs.end()) {
                    std::memcpy(raw.data() + offsets_[size_t(i)], old->constData() + offsets_[size_t(i)],
                                size_t(f.len));
                    continue;
                }
            }
            blobs[i] = data;
            continue;
        }
        if (f.pxType == pxfAutoInc && (!v.isValid() || v.isNull())) {
            if (old) {
                std::memcpy(raw.data() + offsets_[size_t(i)], old->constData() + offsets_[size_t(i)],
                            size_t(f.len));
            } else {
                ++autoInc_;
                encode(i, raw.data(), autoInc_);
            }
            continue;
        }
        encode(i, raw.data(), v);
        if (f.pxType == pxfAutoInc)
            autoInc_ = std::max(autoInc_, v.toLongLong());
    }
    return raw;
}

void ParadoxTable::checkKey(const QByteArray &raw, qint64 exceptIndex)
{
    // an empty key is allowed once, like any other value
    const std::vector<qint64> *order = keyOrder();
    if (!order)
        return;
    const auto keyOf = [this](qint64 r) { return records_[size_t(r - 1)].raw.constData(); };
    auto it = std::lower_bound(order->begin(), order->end(), raw.constData(), [&](qint64 r, const char *k) {
        return std::memcmp(keyOf(r), k, size_t(keyLen_)) < 0;
    });
    for (; it != order->end() && std::memcmp(keyOf(*it), raw.constData(), size_t(keyLen_)) == 0; ++it)
        if (*it - 1 != exceptIndex)
            throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
}

void ParadoxTable::afterWrite(qint64 index, qint64 *newRecNo)
{
    dirty_ = true;
    ++generation_;
    if (batchDepth_ > 0) {
        if (newRecNo)
            *newRecNo = index + 1;
        return;
    }
    const std::vector<qint64> moved = rewrite();
    if (newRecNo)
        *newRecNo = index < qint64(moved.size()) ? moved[size_t(index)] : 0;
}

void ParadoxTable::writeRecord(qint64 recNo, const QVariantList &values)
{
    requireWritable();
    if (writeInPlace(recNo, values))
        return;
    if (pendingMode() && editPending(recNo, values))
        return;
    syncWithDisk(true);
    materialize();
    if (recNo < 1 || recNo > qint64(records_.size()) || records_[size_t(recNo - 1)].deleted)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    Record &rec = records_[size_t(recNo - 1)];
    std::map<int, QByteArray> blobs = rec.blobs;
    const QByteArray raw = buildRecord(values, &rec.raw, blobs);
    checkKey(raw, recNo - 1);
    const bool keyMoves = keyed() && std::memcmp(rec.raw.constData(), raw.constData(), size_t(keyLen_)) != 0;
    if (keyMoves)
        keyErase(recNo);
    rec.raw = raw;
    rec.blobs = std::move(blobs);
    if (keyMoves)
        keyInsert(recNo);
    qint64 now = 0;
    afterWrite(recNo - 1, &now);
    // the written record is the current one, at its new number when its key moved it
    if (now > 0)
        readRecord(now);
}

qint64 ParadoxTable::appendRecord(const QVariantList &values)
{
    requireWritable();
    if (batchDepth_ == 0 && canEditInPlace()) {
        WriteHold held(lockFd_, writeHeld_, path_);
        recoverJournal();
        if (changedOnDisk())
            reloadFromDisk();
        if (canEditInPlace()) {
            std::map<int, QByteArray> blobs;
            const qint64 savedAutoInc = autoInc_;
            QByteArray raw;
            try {
                raw = buildRecord(values, nullptr, blobs);
            } catch (...) {
                autoInc_ = savedAutoInc;
                throw;
            }
            const qint64 recNo = insertInPlace(raw, blobs, savedAutoInc);
            if (recNo > 0) {
                readRecord(recNo);
                return recNo;
            }
        }
    }
    if (!batchHeld() && !options_.exclusive)
        syncWithDisk(false);
    if (pendingMode()) {
        std::map<int, QByteArray> blobs;
        const qint64 savedAutoInc = autoInc_;
        try {
            const QByteArray raw = buildRecord(values, nullptr, blobs);
            return appendPending(raw, std::move(blobs));
        } catch (...) {
            autoInc_ = savedAutoInc;
            throw;
        }
    }
    materialize();
    std::map<int, QByteArray> blobs;
    const qint64 savedAutoInc = autoInc_;
    QByteArray raw;
    try {
        raw = buildRecord(values, nullptr, blobs);
        checkKey(raw, -1);
    } catch (...) {
        autoInc_ = savedAutoInc;
        throw;
    }
    records_.push_back({raw, false, std::move(blobs)});
    keyInsert(qint64(records_.size()));
    qint64 recNo = 0;
    afterWrite(qint64(records_.size()) - 1, &recNo);
    if (recNo > 0)
        readRecord(recNo);
    return recNo;
}

// A bulk value as the dataset hands the field's value to appendRecord() and writeRecord().
QVariant ParadoxTable::bulkVariant(int i, const BulkValue &v) const
{
    switch (v.kind) {
    case BulkValue::Null:
        return {};
    case BulkValue::Number:
        if (fields_[i].kind == FieldKind::Integer || fields_[i].kind == FieldKind::AutoInc)
            return QVariant(qint64(v.number));
        return QVariant(v.number);
    case BulkValue::Date:
        return QVariant(QDate(v.year, v.month, v.day));
    case BulkValue::Boolean:
        return QVariant(v.boolean);
    case BulkValue::Text:
        return QVariant(v.text.toString());
    case BulkValue::Other:
        return v.other;
    }
    return {};
}

void ParadoxTable::bulkEncode(const BulkValue *values, int count, char *rec)
{
    requireWritable();
    // a batch keeps its numbers and a table held alone changes only here: nothing to look for
    if (!batchHeld() && !options_.exclusive)
        syncWithDisk(false);
    const int n = std::min<int>(int(fields_.size()), count);
    bulkBlobs_.clear();
    bulkAutoInc_ = autoInc_;
    if (plainFields()) {
        // the quick forms straight into the record; anything else as appendRecord() takes it
        std::memset(rec, 0, size_t(header_.recordSize));
        for (int i = 0; i < fields_.size(); ++i) {
            const BulkValue null;
            const BulkValue &v = i < n ? values[i] : null;
            if (!bulkPut(i, v, rec))
                encode(i, rec, bulkVariant(i, v));
        }
        return;
    }
    QVariantList list;
    list.reserve(n);
    for (int i = 0; i < n; ++i)
        list.append(bulkVariant(i, values[i]));
    try {
        const QByteArray raw = buildRecord(list, nullptr, bulkBlobs_);
        std::memcpy(rec, raw.constData(), size_t(raw.size()));
    } catch (...) {
        autoInc_ = bulkAutoInc_;
        bulkBlobs_.clear();
        throw;
    }
}

// No blob or counter field: each field's bytes come from its value alone.
bool ParadoxTable::plainFields() const
{
    for (const Header::Field &f : header_.fields)
        if (isBlobType(f.pxType) || f.pxType == pxfAutoInc)
            return false;
    return true;
}

// A value of a quick form put into its field as encode() puts it; false (nothing checked or
// written) for anything encode() is to decide, its errors included.
bool ParadoxTable::bulkPut(int i, const BulkValue &v, char *rec) const
{
    const Header::Field &f = header_.fields[size_t(i)];
    char *p = rec + offsets_[size_t(i)];
    switch (v.kind) {
    case BulkValue::Null:
        std::memset(p, 0, size_t(f.len));
        return true;
    case BulkValue::Text: {
        // plain ASCII reads the same in every single-byte page a table can have
        if (f.pxType != pxfAlpha || v.text.size() > f.len || !singleBytePage())
            return false;
        for (const QChar c : v.text)
            if (c.unicode() >= 0x80)
                return false;
        std::memset(p, 0, size_t(f.len));
        for (qsizetype k = 0; k < v.text.size(); ++k)
            p[k] = char(v.text[k].unicode());
        return true;
    }
    case BulkValue::Number: {
        if (f.pxType == pxfShort || f.pxType == pxfLong) {
            const double limit = f.pxType == pxfShort ? 32767.0 : 2147483647.0;
            if (fields_[i].kind != FieldKind::Integer || !(v.number > -limit - 1 && v.number < limit + 1))
                return false;
            const qint64 x = qint64(v.number);
            putInt(p, f.len, x);
            return true;
        }
        if ((f.pxType == pxfNumber || f.pxType == pxfCurrency) && std::isfinite(v.number)) {
            putDouble(p, v.number);
            return true;
        }
        return false;
    }
    case BulkValue::Date: {
        if (f.pxType != pxfDate)
            return false;
        const QDate d(v.year, v.month, v.day);
        if (!d.isValid())
            return false;
        putInt(p, 4, d.toJulianDay() - JulianOffset);
        return true;
    }
    case BulkValue::Boolean:
        if (f.pxType != pxfLogical)
            return false;
        p[0] = char(0x80 | (v.boolean ? 1 : 0));
        return true;
    default:
        return false;
    }
}

bool ParadoxTable::singleBytePage() const
{
    return codePage_ == 437 || codePage_ == 850 || codePage_ == 852 || codePage_ == 855 || codePage_ == 857 ||
           (codePage_ >= 860 && codePage_ <= 866) || codePage_ == 869 || (codePage_ >= 1250 && codePage_ <= 1258);
}

qint64 ParadoxTable::bulkAppend(const char *rec)
{
    requireWritable();
    if (batchDepth_ == 0 && canEditInPlace()) {
        WriteHold held(lockFd_, writeHeld_, path_);
        recoverJournal();
        if (changedOnDisk())
            reloadFromDisk();
        if (canEditInPlace()) {
            std::map<int, QByteArray> blobs = std::move(bulkBlobs_);
            bulkBlobs_.clear();
            const qint64 recNo = insertInPlace(QByteArray(rec, header_.recordSize), blobs, bulkAutoInc_);
            if (recNo > 0) {
                readRecord(recNo);
                return recNo;
            }
            bulkBlobs_ = std::move(blobs);
        }
    }
    if (pendingMode()) {
        try {
            std::map<int, QByteArray> blobs = std::move(bulkBlobs_);
            bulkBlobs_.clear();
            return appendPending(QByteArray(rec, header_.recordSize), std::move(blobs));
        } catch (...) {
            autoInc_ = bulkAutoInc_;
            throw;
        }
    }
    materialize();
    const QByteArray raw(rec, header_.recordSize);
    try {
        checkKey(raw, -1);
    } catch (...) {
        autoInc_ = bulkAutoInc_;
        bulkBlobs_.clear();
        throw;
    }
    records_.push_back({raw, false, std::move(bulkBlobs_)});
    bulkBlobs_.clear();
    keyInsert(qint64(records_.size()));
    qint64 recNo = 0;
    afterWrite(qint64(records_.size()) - 1, &recNo);
    if (recNo > 0)
        readRecord(recNo);
    return recNo;
}

void ParadoxTable::bulkRead(qint64 recNo, char *rec)
{
    freshRec_ = 0;
    requireWritable();
    // a batch whose records stay on disk reads them where they are (its view is its own)
    if (!pendingMode() || !batchHeld()) {
        syncWithDisk(true);
        if (!pendingMode())
            materialize();
    }
    if (recNo < 1 || recNo > recordCount() || rawDeleted(recNo))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    const QByteArray raw = rawRecord(recNo);
    const std::map<int, QByteArray> *blobs = heldBlobs(recNo);
    std::memcpy(rec, raw.constData(), size_t(header_.recordSize));
    bulkRecNo_ = recNo;
    bulkValues_.clear();
    for (int i = 0; i < fields_.size(); ++i)
        bulkValues_.append(decode(i, raw.constData(), blobs));
}

// The changed blobs a record holds in memory (a batch's), or nullptr.
const std::map<int, QByteArray> *ParadoxTable::heldBlobs(qint64 recNo) const
{
    if (materialized_)
        return &records_[size_t(recNo - 1)].blobs;
    if (recNo > onDiskCount_)
        return &pending_[size_t(recNo - onDiskCount_ - 1)].blobs;
    return pendingBlobs(recNo);
}

void ParadoxTable::bulkEncodeFields(const BulkValue *values, const int *fields, int count, char *rec)
{
    requireWritable();
    if (bulkRecNo_ < 1 || bulkRecNo_ > recordCount() || (!materialized_ && !pendingMode()))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(bulkRecNo_));
    for (int k = 0; k < count; ++k)
        if (fields[k] >= 0 && fields[k] < bulkValues_.size())
            bulkValues_[fields[k]] = bulkVariant(fields[k], values[k]);
    // the checks and errors of writeRecord(), on a copy: the record changes at bulkWrite()
    const QByteArray was = rawRecord(bulkRecNo_);
    const std::map<int, QByteArray> *held = heldBlobs(bulkRecNo_);
    std::map<int, QByteArray> blobs = held ? *held : std::map<int, QByteArray>{};
    const qint64 counter = autoInc_;
    QByteArray raw;
    try {
        raw = buildRecord(bulkValues_, &was, blobs);
    } catch (...) {
        autoInc_ = counter;
        throw;
    }
    autoInc_ = counter;
    std::memcpy(rec, raw.constData(), size_t(raw.size()));
}

void ParadoxTable::bulkWrite(qint64 recNo, const char *rec)
{
    (void)rec; // the values kept by bulkEncodeFields() make the record, blobs included
    if (recNo != bulkRecNo_)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    writeRecord(recNo, bulkValues_);
}

// The number of the record of that key in a file whose blocks are chain (0: none), its bytes
// into out. The caller holds the rewrite lock.
qint64 ParadoxTable::findIn(int fd, const Header &header, const std::vector<BlockRef> &chain,
                            const std::vector<char> &firstKeys, const QByteArray &key, QByteArray &out) const
{
    const size_t kl = size_t(keyLen_);
    bool sorted = true;
    for (size_t i = 1; sorted && i < chain.size(); ++i)
        sorted = chain[i].count == 0 || std::memcmp(firstKeys.data() + (i - 1) * kl, firstKeys.data() + i * kl, kl) <= 0;
    // the last block whose first key is not above it, or every block of a file out of key order
    size_t from = 0, to = chain.size();
    if (sorted) {
        size_t lo = 0, hi = chain.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (std::memcmp(firstKeys.data() + mid * kl, key.constData(), kl) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0)
            return 0;
        from = lo - 1;
        while (from > 0 && chain[from].count == 0)
            --from;
        to = from + 1;
    }
    QByteArray block(header.blockSize, '\0');
    for (size_t ci = from; ci < to; ++ci) {
        const BlockRef &ref = chain[ci];
        if (ref.count == 0)
            continue;
        const qint64 pos = header.headerSize + qint64(ref.number - 1) * header.blockSize;
        if (!dbase::preadAll(fd, block.data(), size_t(block.size()), pos))
            throw error(dbierr::READERR, QStringLiteral("Cannot read table"));
        for (int i = 0; i < ref.count; ++i) {
            const char *r = block.constData() + 6 + qint64(i) * header.recordSize;
            if (std::memcmp(r, key.constData(), kl) == 0) {
                out = QByteArray(r, header.recordSize);
                return ref.first + i + 1;
            }
        }
    }
    return 0;
}

// The record of that key as the file holds it now, past the view of a batch that holds changes
// (it keeps its numbers until it ends). The caller holds the rewrite lock.
bool ParadoxTable::findNow(const QByteArray &key, QByteArray &out)
{
    const QByteArray stamp = stampOnDisk();
    if (!diskView_ || diskView_->stamp != stamp) {
        auto v = std::make_unique<DiskView>();
        v->file.setFileName(path_);
        if (!v->file.open(QIODevice::ReadOnly))
            throw error(dbierr::OSEACCES, QStringLiteral("Cannot open table"));
        v->header = readHeader(v->file, path_);
        if (v->header.recordSize != header_.recordSize || v->header.pkFields != header_.pkFields)
            throw error(dbierr::FILECORRUPT, QStringLiteral("The table's structure was changed by another program"));
        walkChain(v->file.handle(), v->file.size(), v->header, v->chain, v->firstKeys, nullptr);
        v->stamp = stamp;
        diskView_ = std::move(v);
    }
    return findIn(diskView_->file.handle(), diskView_->header, diskView_->chain, diskView_->firstKeys, key, out) > 0;
}

// Whether a record found as recNo is read as the file holds it now (see recordNow()), and the
// key and the numbering (reloads_) it was found by.
bool ParadoxTable::nowKey(qint64 recNo, QByteArray &key, quint64 &keyAt)
{
    if (options_.exclusive || readOnly_ || lockFd_ < 0 || !pendingMode() || recNo < 1 || recNo > onDiskCount_)
        return false;
    if (pendingDeleted(recNo))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    if (!keyed())
        return true;
    if (const auto e = pendingEdits_.find(recNo); e != pendingEdits_.end()) {
        key = e->second.old.left(keyLen_);
        keyAt = reloads_;
    } else if (current_ == recNo && currentRaw_.size() == header_.recordSize &&
               (!batchHeld() || currentReloads_ == reloads_)) {
        // the record the caller's search made current, in the numbering it was found in
        key = currentRaw_.left(keyLen_);
        keyAt = currentReloads_;
    } else {
        const quint64 before = reloads_;
        key = rawRecord(recNo).left(keyLen_);
        if (reloads_ != before) // read again meanwhile: the number may mean another record now
            throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
        keyAt = reloads_;
    }
    return true;
}

// The batch's record no (of key, found in the numbering keyAt) as the file holds it now, with
// the batch's own changes on it. A batch that holds nothing yet reads the blocks again and finds
// the record there by its key (no tells its number then); one that holds changes keeps its
// numbers and finds it past them. False when the batch's view is all there is to read: a table
// without a key whose records another user moved (nothing tells which record is the batch's).
bool ParadoxTable::recordNow(qint64 &no, const QByteArray &key, quint64 keyAt, RecordNow &out)
{
    if (writeHeld_ == 0 && Journal::exists(path_)) {
        // a writer killed after its note: its writes are made before anyone reads on
        RewriteLock writing(lockFd_, true, path_);
        recoverJournal();
    }
    std::optional<RewriteLock> reading;
    if (writeHeld_ == 0)
        reading.emplace(lockFd_, false);
    const bool held = batchHeld();
    const bool changed = changedOnDisk();
    if (changed && !keyed())
        return false;
    if (!held) {
        if (changed)
            reloadFromDisk();
        if (keyed() && reloads_ != keyAt) {
            no = findIn(file_.handle(), header_, chain_, firstKeys_, key, out.disk);
            if (no <= 0)
                throw error(dbierr::RECNOTFOUND, QStringLiteral("Record/Key deleted."));
        }
    } else if (changed && !findNow(key, out.disk)) {
        // deleted by another user since the batch read it: not changed into a record nobody sees
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record/Key deleted."));
    }
    if (out.disk.isEmpty()) {
        if (no < 1 || no > onDiskCount_)
            throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(no));
        out.disk = QByteArray(header_.recordSize, '\0');
        if (!dbase::preadAll(file_.handle(), out.disk.data(), size_t(out.disk.size()), recordOffset(no)))
            throw error(dbierr::READERR, QStringLiteral("Cannot read record %1").arg(no));
    }
    out.raw = out.disk;
    out.blobs.clear();
    if (const auto edit = pendingEdits_.find(no); edit != pendingEdits_.end()) {
        // the batch's own changes go on it, as they will when the batch goes to disk
        const PendingEdit &e = edit->second;
        for (int i = 0; i < fields_.size(); ++i) {
            const int at = offsets_[size_t(i)], len = header_.fields[size_t(i)].len;
            if (std::memcmp(e.raw.constData() + at, e.old.constData() + at, size_t(len)) != 0 || e.blobs.count(i))
                std::memcpy(out.raw.data() + at, e.raw.constData() + at, size_t(len));
        }
        out.blobs = e.blobs;
    }
    return true;
}

QByteArray ParadoxTable::fieldsImage(const RecordNow &r, FieldSet fields) const
{
    // the key first: a record found again under another key is another record
    QByteArray out = r.raw.left(keyLen_);
    for (int k = 0; k < fields.count; ++k) {
        const int i = fields.fields[k];
        if (i < 0 || i >= fields_.size())
            continue;
        out.append(r.raw.constData() + offsets_[size_t(i)], header_.fields[size_t(i)].len);
        // a blob the batch changed is in memory; one on disk changes its pointer when it changes
        if (const auto b = r.blobs.find(i); b != r.blobs.end())
            out += '\1' + b->second;
    }
    out += '\0'; // never empty: an empty image writes without a compare
    return out;
}

// Within a batch that keeps its records on disk the record is compared as the file holds it now
// and becomes the current one so (at its number now); its change waits in the batch, made on
// that record, and goes onto the record as it is then when the batch goes to disk.
QByteArray ParadoxTable::bulkReadNow(qint64 recNo, FieldSet compared)
{
    requireWritable();
    freshRec_ = 0;
    bulkNowRec_ = 0;
    QByteArray key;
    quint64 keyAt = reloads_;
    if (!nowKey(recNo, key, keyAt))
        return BulkAppend::bulkReadNow(recNo, compared);
    if (!keyed() && !batchHeld())
        syncWithDisk(true); // the number the caller found it by is of a view it read before
    qint64 no = recNo;
    RecordNow now;
    if (!recordNow(no, key, keyAt, now))
        return BulkAppend::bulkReadNow(recNo, compared);
    bulkNowRec_ = no;
    bulkNowKey_ = key;
    bulkNowReloads_ = reloads_;
    // the batch reads it so until it changes it (the caller's dataset may read it too)
    freshRec_ = no;
    freshRaw_ = now.raw;
    readRecord(no);
    return fieldsImage(now, compared);
}

bool ParadoxTable::bulkWriteIfUnchanged(qint64 recNo, const QByteArray &image, FieldSet compared,
                                        const BulkValue *values, FieldSet changed, char *rec)
{
    requireWritable();
    if (image.isEmpty())
        return BulkAppend::bulkWriteIfUnchanged(recNo, image, compared, values, changed, rec);
    if (recNo != bulkNowRec_ || recNo < 1)
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    qint64 no = recNo;
    RecordNow now;
    if (!recordNow(no, bulkNowKey_, bulkNowReloads_, now))
        throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
    if (fieldsImage(now, compared) != image)
        return false;
    QVariantList all;
    all.reserve(fields_.size());
    for (int i = 0; i < fields_.size(); ++i)
        all.append(decode(i, now.raw.constData(), &now.blobs));
    for (int k = 0; k < changed.count; ++k)
        if (changed.fields[k] >= 0 && changed.fields[k] < fields_.size())
            all[changed.fields[k]] = bulkVariant(changed.fields[k], values[k]);
    const qint64 savedAutoInc = autoInc_;
    std::map<int, QByteArray> blobs = now.blobs;
    QByteArray raw;
    try {
        raw = buildRecord(all, &now.raw, blobs);
    } catch (...) {
        autoInc_ = savedAutoInc;
        throw;
    }
    if (keyed() && std::memcmp(raw.constData(), now.disk.constData(), size_t(keyLen_)) != 0) {
        // a key that changes moves the record: the batch's own way
        autoInc_ = savedAutoInc;
        return BulkAppend::bulkWriteIfUnchanged(no, QByteArray(), compared, values, changed, rec);
    }
    std::memcpy(rec, raw.constData(), size_t(raw.size()));
    if (!batchHeld())
        pendingBase_ = onDiskCount_;
    pendingEdits_[no] = PendingEdit{now.disk, raw, std::move(blobs)};
    freshRec_ = 0;
    placeHeld(no);
    dirty_ = true;
    ++generation_;
    readRecord(no);
    return true;
}

void ParadoxTable::setDeleted(qint64 recNo, bool deleted)
{
    requireWritable();
    if (deleted && batchDepth_ == 0 && canEditInPlace()) {
        WriteHold held(lockFd_, writeHeld_, path_);
        recoverJournal();
        if (changedOnDisk() || numberStale(recNo)) {
            if (changedOnDisk())
                reloadFromDisk();
            syncedReloads_ = reloads_; // told once: the caller's next write goes on its numbers
            throw error(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"));
        }
        if (recNo < 1 || recNo > onDiskCount_)
            throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
        Edit e = beginEdit();
        freeBlobs(e, rawRecord(recNo), nullptr);
        editRemove(e, recNo - 1);
        if (commitEdit(e)) {
            // the others move up one; the deleted record is gone
            if (current_ == recNo) {
                current_ = 0;
            } else if (current_ > recNo) {
                readRecord(current_ - 1);
            }
            return;
        }
    }
    if (pendingMode() && deletePending(recNo, deleted))
        return;
    syncWithDisk(true);
    materialize();
    if (recNo < 1 || recNo > qint64(records_.size()))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    Record &rec = records_[size_t(recNo - 1)];
    if (rec.deleted == deleted)
        return;
    if (!deleted)
        checkKey(rec.raw, recNo - 1);
    if (deleted)
        keyErase(recNo);
    rec.deleted = deleted;
    if (!deleted)
        keyInsert(recNo);
    if (current_ == recNo)
        currentDeleted_ = deleted;
    afterWrite(recNo - 1, nullptr);
    if (batchDepth_ == 0 && current_ == recNo)
        current_ = 0;
}

void ParadoxTable::flush()
{
    if (batchDepth_ == 0 && dirty_)
        writeBatch();
}

void ParadoxTable::endBatch()
{
    if (batchDepth_ > 0 && --batchDepth_ == 0 && dirty_) {
        try {
            writeBatch();
        } catch (...) {
            // a batch that cannot be written is dropped: the table stays as it was before it,
            // and nothing writes the batch later (at the close) behind the reported failure
            cancelBatch();
            throw;
        }
    }
}

// The writes of a batch go to disk: appends and edits that keep their keys into their blocks,
// anything else by a rewrite of the table.
void ParadoxTable::writeBatch()
{
    if (!materialized_ && batchHeld())
        commitPending();
    else
        rewrite();
}

void ParadoxTable::cancelBatch()
{
    freshRec_ = 0;
    batchDepth_ = 0;
    if (!dirty_)
        return;
    materialized_ = false;
    records_.clear();
    pending_.clear();
    pendingKeys_.clear();
    pendingEdits_.clear();
    heldDeletes_ = 0;
    movedKeys_.clear();
    dropHeld();
    keyOrder_.clear();
    keyOrderBuilt_ = false;
    dirty_ = false;
    current_ = 0;
    ++generation_;
    refreshRecordCount();
}

qint64 ParadoxTable::findOnDisk(const QByteArray &key) const
{
    const BlockRef *ref = keyBlock(key.constData());
    if (!ref || ref->count == 0)
        return 0;
    // the block's records are in key order: an import's new key, past them all, costs a few compares
    const int at = keyPlace(blockCache_.constData() + 6, ref->count, key.constData());
    if (at < ref->count &&
        std::memcmp(blockCache_.constData() + 6 + qint64(at) * header_.recordSize, key.constData(), size_t(keyLen_)) == 0)
        return ref->first + at + 1;
    return 0;
}

const ParadoxTable::BlockRef *ParadoxTable::keyBlock(const char *key) const
{
    const size_t kl = size_t(keyLen_);
    size_t lo = 0, hi = chain_.size();
    // an import in key order asks for keys past the last block's first one: looked at first
    if (hi > 0 && std::memcmp(firstKeys_.data() + (hi - 1) * kl, key, kl) <= 0)
        lo = hi;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (std::memcmp(firstKeys_.data() + mid * kl, key, kl) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return nullptr;
    size_t ci = lo - 1;
    while (ci > 0 && chain_[ci].count == 0)
        --ci;
    const BlockRef &ref = chain_[ci];
    if (ref.count == 0)
        return &ref;
    // through the one-block cache: the appends of an import in key order look at one block
    const qint64 pos = header_.headerSize + qint64(ref.number - 1) * header_.blockSize;
    if (blockCachePos_ != pos) {
        blockCachePos_ = -1;
        std::optional<RewriteLock> reading;
        if (writeHeld_ == 0 && !options_.exclusive)
            reading.emplace(lockFd_, false);
        blockCache_.resize(header_.blockSize);
        if (!dbase::preadAll(file_.handle(), blockCache_.data(), size_t(header_.blockSize), pos))
            throw error(dbierr::READERR, QStringLiteral("Cannot read table"));
        blockCachePos_ = pos;
    }
    return &ref;
}

const std::map<int, QByteArray> *ParadoxTable::pendingBlobs(qint64 recNo) const
{
    const auto it = pendingEdits_.find(recNo);
    return it != pendingEdits_.end() ? &it->second.blobs : nullptr;
}

// An edit in a batch whose records stay on disk: a record appended in the batch changes where
// it waits; one on disk that keeps its key waits beside it until the batch goes into its block.
// False, with nothing changed, for an edit that must go the long way (a key that changes).
bool ParadoxTable::editPending(qint64 recNo, const QVariantList &values)
{
    freshRec_ = 0;
    if (!batchHeld())
        syncWithDisk(true);
    if (recNo >= 1 && recNo <= recordCount() && pendingDeleted(recNo))
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    const qint64 savedAutoInc = autoInc_;
    auto build = [&](const QByteArray &was, std::map<int, QByteArray> &blobs) {
        try {
            return buildRecord(values, &was, blobs);
        } catch (...) {
            autoInc_ = savedAutoInc;
            throw;
        }
    };
    if (recNo > onDiskCount_ && recNo <= onDiskCount_ + qint64(pending_.size())) {
        Pending &p = pending_[size_t(recNo - onDiskCount_ - 1)];
        std::map<int, QByteArray> blobs = p.blobs;
        const QByteArray raw = build(p.raw, blobs);
        if (keyed() && std::memcmp(raw.constData(), p.raw.constData(), size_t(keyLen_)) != 0) {
            const QByteArray key = raw.left(keyLen_);
            if (keyTaken(key)) {
                autoInc_ = savedAutoInc;
                throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
            }
            pendingKeys_.erase(p.raw.left(keyLen_));
            pendingKeys_.emplace(key, size_t(recNo - onDiskCount_ - 1));
        }
        p.raw = raw;
        p.blobs = std::move(blobs);
        placeHeld(recNo);
    } else if (recNo >= 1 && recNo <= onDiskCount_) {
        const QByteArray was = rawRecord(recNo);
        auto it = pendingEdits_.find(recNo);
        std::map<int, QByteArray> blobs = it != pendingEdits_.end() ? it->second.blobs : std::map<int, QByteArray>{};
        const QByteArray raw = build(was, blobs);
        if (keyed() && std::memcmp(raw.constData(), was.constData(), size_t(keyLen_)) != 0) {
            // a key change: the record moves to its new key's block at the end
            const QByteArray key = raw.left(keyLen_);
            if (keyTaken(key)) {
                autoInc_ = savedAutoInc;
                throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
            }
            movedKeys_.erase(was.left(keyLen_));
            const QByteArray &disk = it != pendingEdits_.end() ? it->second.old : was;
            if (std::memcmp(disk.constData(), key.constData(), size_t(keyLen_)) != 0)
                movedKeys_.emplace(key, recNo);
        }
        if (it == pendingEdits_.end()) {
            if (!batchHeld())
                pendingBase_ = onDiskCount_;
            pendingEdits_.emplace(recNo, PendingEdit{was, raw, std::move(blobs)});
        } else {
            it->second.raw = raw;
            it->second.blobs = std::move(blobs);
        }
        placeHeld(recNo);
    } else {
        return false;
    }
    dirty_ = true;
    ++generation_;
    readRecord(recNo);
    return true;
}

bool ParadoxTable::pendingDeleted(qint64 recNo) const
{
    if (heldDeletes_ == 0)
        return false;
    if (recNo > onDiskCount_ && recNo <= onDiskCount_ + qint64(pending_.size()))
        return pending_[size_t(recNo - onDiskCount_ - 1)].deleted;
    const auto it = pendingEdits_.find(recNo);
    return it != pendingEdits_.end() && it->second.deleted;
}

bool ParadoxTable::keyOnDisk(const QByteArray &key) const
{
    const qint64 r = findOnDisk(key);
    if (r <= 0)
        return false;
    const auto it = pendingEdits_.find(r);
    return it == pendingEdits_.end() ||
           (!it->second.deleted && std::memcmp(it->second.raw.constData(), key.constData(), size_t(keyLen_)) == 0);
}

// A delete (or undelete) in a batch whose records stay on disk: the record keeps its number and
// reads as deleted until the batch ends; then one on disk leaves its block, and one appended in
// the batch is not written.
bool ParadoxTable::deletePending(qint64 recNo, bool deleted)
{
    freshRec_ = 0;
    if (!batchHeld())
        syncWithDisk(true);
    if (recNo > onDiskCount_ && recNo <= onDiskCount_ + qint64(pending_.size())) {
        Pending &p = pending_[size_t(recNo - onDiskCount_ - 1)];
        if (p.deleted == deleted)
            return true;
        if (keyed()) {
            const QByteArray key = p.raw.left(keyLen_);
            if (deleted) {
                pendingKeys_.erase(key);
            } else {
                if (keyTaken(key))
                    throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
                pendingKeys_.emplace(key, size_t(recNo - onDiskCount_ - 1));
            }
        }
        p.deleted = deleted;
    } else if (recNo >= 1 && recNo <= onDiskCount_) {
        auto it = pendingEdits_.find(recNo);
        const bool was = it != pendingEdits_.end() && it->second.deleted;
        if (was == deleted)
            return true; // a record on disk that the batch did not delete is not deleted
        const bool moved = it != pendingEdits_.end() && keyed() &&
                           std::memcmp(it->second.raw.constData(), it->second.old.constData(), size_t(keyLen_)) != 0;
        if (!deleted) {
            const QByteArray key = keyed() ? it->second.raw.left(keyLen_) : QByteArray();
            it->second.deleted = false; // so that its own key on disk counts as taken below only when moved
            if (keyed() && (pendingKeys_.count(key) || movedKeys_.count(key) || (moved && keyOnDisk(key)))) {
                it->second.deleted = true;
                throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
            }
            if (moved)
                movedKeys_.emplace(key, recNo);
        } else if (it != pendingEdits_.end()) {
            it->second.deleted = true;
            if (moved)
                movedKeys_.erase(it->second.raw.left(keyLen_));
        } else {
            if (!batchHeld())
                pendingBase_ = onDiskCount_;
            const QByteArray old = rawRecord(recNo);
            pendingEdits_.emplace(recNo, PendingEdit{old, old, {}, true});
        }
    } else {
        throw error(dbierr::RECNOTFOUND, QStringLiteral("Record %1 not found").arg(recNo));
    }
    heldDeletes_ += deleted ? 1 : -1;
    placeHeld(recNo);
    dirty_ = true;
    ++generation_;
    if (current_ == recNo)
        currentDeleted_ = deleted;
    return true;
}

// An append of a batch whose records stay on disk: kept until the batch ends, numbered after
// the table's records; its key is checked against the table and the batch.
qint64 ParadoxTable::appendPending(const QByteArray &raw, std::map<int, QByteArray> &&blobs)
{
    if (keyed()) {
        const QByteArray key = raw.left(keyLen_);
        if (keyTaken(key))
            throw error(dbierr::KEYVIOL, QStringLiteral("Key violation"));
        pendingKeys_.emplace(key, pending_.size());
    }
    if (!batchHeld())
        pendingBase_ = onDiskCount_;
    pending_.push_back({raw, std::move(blobs)});
    dirty_ = true;
    ++generation_;
    const qint64 recNo = onDiskCount_ + qint64(pending_.size());
    placeHeld(recNo);
    readRecord(recNo);
    return recNo;
}

// The appends of a batch go into their blocks (in key order), the index follows once.
void ParadoxTable::commitPending()
{
    freshRec_ = 0;
    requireWritable();
    const QByteArray currentKey = current_ > 0 && keyed() ? currentRaw_.left(keyLen_) : QByteArray();
    batchKeptNumbers_ = false;
    bool kept = true;
    {
        WriteHold held(lockFd_, writeHeld_, path_);
        recoverJournal();
        const bool othersWrote = changedOnDisk();
        if (othersWrote) {
            // another user wrote since this one last looked: its numbers were of that view
            kept = false;
            reloadFromDisk();
        }
        kept = kept && onDiskCount_ == pendingBase_;
        // each edited record is still on disk as the batch read it (found again by its key when
        // another user moved records meanwhile), else the batch is refused
        std::map<qint64, PendingEdit> placed;
        for (auto &[recNo, edit] : pendingEdits_) {
            const qint64 now = othersWrote && keyed() ? findOnDisk(edit.old.left(keyLen_)) : recNo;
            QByteArray disk(header_.recordSize, '\0');
            if (now < 1 || now > onDiskCount_ ||
                !dbase::preadAll(file_.handle(), disk.data(), size_t(disk.size()), recordOffset(now)))
                throw recordChangedError(path_);
            if (disk != edit.old) {
                // Another user saved the record since the batch read it: the batch's change goes
                // onto the record as it is now, field by field, so their other fields stay. A
                // delete or a key change of such a record is refused.
                if (edit.deleted || (keyed() && (std::memcmp(disk.constData(), edit.old.constData(), size_t(keyLen_)) != 0 ||
                                                 std::memcmp(edit.raw.constData(), edit.old.constData(), size_t(keyLen_)) != 0)))
                    throw recordChangedError(path_);
                QByteArray merged = disk;
                for (int i = 0; i < fields_.size(); ++i) {
                    const int at = offsets_[size_t(i)], len = header_.fields[size_t(i)].len;
                    if (std::memcmp(edit.raw.constData() + at, edit.old.constData() + at, size_t(len)) != 0 ||
                        edit.blobs.count(i))
                        std::memcpy(merged.data() + at, edit.raw.constData() + at, size_t(len));
                }
                edit.raw = std::move(merged);
                edit.old = std::move(disk);
            }
            placed.emplace(now, std::move(edit));
        }
        pendingEdits_ = std::move(placed);
        std::vector<size_t> order(pending_.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (keyed())
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return std::memcmp(pending_[a].raw.constData(), pending_[b].raw.constData(), size_t(keyLen_)) < 0;
            });
        Edit e = beginEdit();
        // the edits first, while the records have their numbers
        auto moves = [&](const PendingEdit &edit) {
            return keyed() && std::memcmp(edit.raw.constData(), edit.old.constData(), size_t(keyLen_)) != 0;
        };
        for (const auto &[recNo, edit] : pendingEdits_) {
            if (edit.deleted || moves(edit))
                continue;
            QByteArray raw = edit.raw;
            placeBlobs(e, raw, edit.blobs, &edit.old);
            freeBlobs(e, edit.old, &raw);
            const BlockRef &ref = e.chain[chainIndexOf(e, recNo - 1)];
            QByteArray &image = blockImage(e, ref.number);
            std::memcpy(image.data() + 6 + (recNo - 1 - ref.first) * header_.recordSize, raw.constData(),
                        size_t(header_.recordSize));
        }
        // then the deletes and the records whose key changed leave their blocks, from the last so
        // that the numbers before each stay; the latter go in again with the appends
        std::vector<QByteArray> moved;
        for (auto it = pendingEdits_.rbegin(); it != pendingEdits_.rend(); ++it) {
            if (it->second.deleted) {
                freeBlobs(e, it->second.old, nullptr);
            } else if (moves(it->second)) {
                QByteArray raw = it->second.raw;
                placeBlobs(e, raw, it->second.blobs, &it->second.old);
                freeBlobs(e, it->second.old, &raw);
                moved.push_back(std::move(raw));
            } else {
                continue;
            }
            editRemove(e, it->first - 1);
        }
        if (heldDeletes_ > 0 || !moved.empty())
            kept = false;
        for (const QByteArray &raw : moved)
            editInsert(e, raw);
        for (size_t j = 0; j < order.size(); ++j) {
            const size_t i = order[j];
            if (pending_[i].deleted)
                continue;
            QByteArray raw = pending_[i].raw;
            placeBlobs(e, raw, pending_[i].blobs);
            const qint64 end = e.count;
            kept = editInsert(e, raw) == end && i == j && kept;
        }
        writeUnusedBlocks(e);
        if (!commitEdit(e)) {
            materialize();
            rewrite();
            return;
        }
    }
    batchKeptNumbers_ = kept;
    const qint64 wasCurrent = current_;
    const bool deletes = heldDeletes_ > 0;
    pending_.clear();
    pendingKeys_.clear();
    pendingEdits_.clear();
    heldDeletes_ = 0;
    movedKeys_.clear();
    dropHeld();
    dirty_ = false;
    ++generation_;
    if (wasCurrent > 0) {
        // the current record keeps its place in the table, found again by its key
        const qint64 now = keyed() ? findOnDisk(currentKey) : deletes ? 0 : wasCurrent;
        current_ = 0;
        if (now > 0 && now <= onDiskCount_)
            readRecord(now);
    }
}

// The blocks of an edit that the table does not use yet (new at its end, or free) hold nothing
// anyone reads until the edit's note is applied: they are written and flushed before the note,
// which then carries only the changes to blocks in use, and leave the edit. A failure leaves the
// file as long as it was.
void ParadoxTable::writeUnusedBlocks(Edit &e)
{
    std::vector<int> unused;
    for (const auto &[number, image] : e.images)
        if (number > header_.fileBlocks || std::binary_search(freeBlocks_.begin(), freeBlocks_.end(), number))
            unused.push_back(number);
    if (unused.empty())
        return;
    const QByteArray name = QFile::encodeName(path_);
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw error(dbierr::WRITEERR, writeFailureText());
    struct stat st{};
    const qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
    bool ok = size >= 0;
    for (size_t k = 0; ok && k < unused.size(); ++k) {
        const QByteArray &image = e.images[unused[k]];
        ok = dbase::pwriteAll(fd, image.constData(), size_t(image.size()),
                              header_.headerSize + qint64(unused[k] - 1) * header_.blockSize);
    }
    ok = ok && ::fdatasync(fd) == 0;
    if (!ok && size >= 0 && ::ftruncate(fd, size) != 0) {
        // the header still names the old end: what lies past it is unused
    }
    ::close(fd);
    if (!ok)
        throw error(dbierr::WRITEERR, writeFailureText());
    for (const int number : unused) {
        auto it = e.images.find(number);
        if (qint64(spareImages_.size() + 1) * header_.blockSize <= kSpareImageBytes)
            spareImages_.push_back(std::move(it->second));
        e.images.erase(it);
    }
}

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

// --- primary index cursor

qint64 PrimaryCursor::recAt(qint64 pos) const
{
    return identity_ ? pos + 1 : held_ ? table_.heldRecAt(pos) : (*order_)[size_t(pos)];
}

void PrimaryCursor::setPos(qint64 pos)
{
    pos_ = pos;
    between_ = false;
    at_ = (pos_ >= 0 && pos_ < size_) ? recAt(pos_) : 0;
    atKey_ = at_ > 0 ? table_.rawRecord(at_).left(table_.keyLength()) : QByteArray();
}

void PrimaryCursor::sync()
{
    table_.noticeOtherWriters();
    if (generation_ == table_.generation())
        return;
    const qint64 keep = at_;
    // after another user's write the entry is found by its key: its number may be another's now
    const QByteArray keepKey = table_.reloads() != reloads_ ? atKey_ : QByteArray();
    const bool wasBetween = between_;
    reloads_ = table_.reloads();
    generation_ = table_.generation();
    identity_ = false;
    held_ = false;
    if (table_.heldOrder()) {
        held_ = true;
        ownOrder_.clear();
        order_ = &ownOrder_;
    } else if (const std::vector<qint64> *kept = table_.keyOrder()) {
        order_ = kept;
        ownOrder_.clear();
    } else if (table_.fileInKeyOrder()) {
        identity_ = true;
        ownOrder_.clear();
        order_ = &ownOrder_;
    } else {
        ownOrder_.clear();
        const qint64 n = table_.recordCount();
        std::vector<std::pair<QByteArray, qint64>> keys;
        keys.reserve(size_t(n));
        for (qint64 r = 1; r <= n; ++r) {
            if (table_.rawDeleted(r))
                continue;
            keys.emplace_back(table_.rawRecord(r).left(table_.keyLength()), r);
        }
        const auto less = [](const auto &a, const auto &b) { return a.first < b.first; };
        std::stable_sort(keys.begin(), keys.end(), less);
        ownOrder_.reserve(keys.size());
        for (const auto &k : keys)
            ownOrder_.push_back(k.second);
        order_ = &ownOrder_;
    }
    size_ = identity_ ? table_.recordCount() : held_ ? table_.heldCount() : qint64(order_->size());
    setPos(-1);
    if (!keepKey.isEmpty()) {
        qint64 lo = 0, hi = size_;
        while (lo < hi) {
            const qint64 mid = (lo + hi) / 2;
            if (table_.rawRecord(recAt(mid)).left(keepKey.size()) < keepKey)
                lo = mid + 1;
            else
                hi = mid;
        }
        const bool found = lo < size_ && table_.rawRecord(recAt(lo)).left(keepKey.size()) == keepKey;
        if (found && !wasBetween) {
            setPos(lo);
        } else {
            pos_ = lo;
            at_ = 0;
            atKey_ = keepKey;
            between_ = true;
        }
    } else if (keep > 0) {
        gotoRecNo(keep);
    }
}

bool PrimaryCursor::next()
{
    sync();
    if (between_)
        setPos(pos_);
    else if (pos_ < size_)
        setPos(pos_ + 1);
    return pos_ < size_;
}

bool PrimaryCursor::prior()
{
    sync();
    if (between_)
        setPos(pos_ - 1);
    else if (pos_ >= 0)
        setPos(pos_ - 1);
    return pos_ >= 0;
}

int PrimaryCursor::compareAt(qint64 index, const QVariantList &key) const
{
    const QByteArray raw = table_.rawRecord(recAt(index));
    const int n = std::min<int>(int(key.size()), desc_.fields.size());
    for (int i = 0; i < n; ++i) {
        int len = 0;
        const QByteArray want = table_.encodeKeyField(i, key[i], &len);
        const bool last = i == n - 1;
        const int cmpLen = last ? len : table_.fieldLen(i);
        const int r = std::memcmp(raw.constData() + table_.fieldOffset(i), want.constData(), size_t(cmpLen));
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    return 0;
}

int PrimaryCursor::compare(const QVariantList &key) const
{
    const_cast<PrimaryCursor *>(this)->sync();
    if (pos_ < 0 || pos_ >= size_)
        return pos_ < 0 ? -1 : 1;
    return compareAt(pos_, key);
}

bool PrimaryCursor::seek(const QVariantList &key, bool exact)
{
    sync();
    qint64 lo = 0, hi = size_;
    while (lo < hi) {
        const qint64 mid = (lo + hi) / 2;
        if (compareAt(mid, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    setPos(lo);
    if (lo >= size_)
        return false;
    return exact ? compareAt(lo, key) == 0 : true;
}

bool PrimaryCursor::gotoRecNo(qint64 recNo)
{
    sync();
    if (identity_) {
        if (recNo < 1 || recNo > size_)
            return false;
        setPos(recNo - 1);
        return true;
    }
    if (held_) {
        const qint64 pos = table_.heldPosOf(recNo);
        if (pos < 0)
            return false;
        setPos(pos);
        return true;
    }
    if (order_ != &ownOrder_) {
        // the table's order: found by the record's key
        if (recNo < 1 || recNo > table_.recordCount() || table_.rawDeleted(recNo))
            return false;
        const auto at = std::lower_bound(order_->begin(), order_->end(), recNo,
                                         [this](qint64 a, qint64 b) { return table_.keyLess(a, b); });
        if (at == order_->end() || *at != recNo)
            return false;
        setPos(qint64(at - order_->begin()));
        return true;
    }
    for (size_t i = 0; i < ownOrder_.size(); ++i)
        if (ownOrder_[i] == recNo) {
            setPos(qint64(i));
            return true;
        }
    return false;
}

} // namespace

FieldKind kindOf(char type)
{
    switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'A':
        return FieldKind::String;
    case 'S':
    case 'I':
        return FieldKind::Integer;
    case 'N':
        return FieldKind::Float;
    case '$':
    case '#':
        return FieldKind::Number;
    case 'L':
        return FieldKind::Boolean;
    case 'D':
        return FieldKind::Date;
    case 'T':
        return FieldKind::Time;
    case '@':
        return FieldKind::DateTime;
    case 'M':
    case 'F':
        return FieldKind::Memo;
    case 'B':
    case 'O':
    case 'G':
    case 'Y':
        return FieldKind::Blob;
    case '+':
        return FieldKind::AutoInc;
    default:
        return FieldKind::Unknown;
    }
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

namespace
{

struct NewFiles {
    QString db, px, mb; // where the files are written; their names come from the table's path
};

void writeNewTable(const QString &path, const NewFiles &out, const QList<FieldDesc> &fields,
                   const QList<IndexDesc> &indexes, const CreateOptions &options);

// The new table's files are written beside the old ones and take their places in one
// crash-consistent swap, while the table is held alone (its lock file locked exclusively): a
// table that others have open is left alone.
void replaceTable(const QString &path, const QList<FieldDesc> &fields, const QList<IndexDesc> &indexes,
                  const CreateOptions &options)
{
    const QFileInfo fi(path);
    if (!writableDirectory(fi.absolutePath()))
        throw fileError(dbierr::TABLEREADONLY, QStringLiteral("Table is read only"), path);
    const QString lockPath = siblingFile(path, QStringLiteral("LCK"));
    const int lockFd = openLocked(lockPath, O_RDWR | O_CREAT, LOCK_EX);
    if (lockFd == -2)
        throw fileError(dbierr::FILEBUSY, QStringLiteral("Table is busy"), path);
    if (lockFd < 0)
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot create table"), path);
    struct Release {
        int fd;
        QString lockPath;
        ~Release()
        {
            // the last user takes the lock file with it
            ::unlink(QFile::encodeName(lockPath).constData());
            ::close(fd);
        }
    } release{lockFd, lockPath};
    RewriteLock held(lockFd, true, path);
    FileSwap::recoverLocked(path);
    FileSwap swap(path);
    const NewFiles finals{path, siblingFile(path, QStringLiteral("PX")), siblingFile(path, QStringLiteral("MB"))};
    const NewFiles out{FileSwap::tempOf(finals.db), FileSwap::tempOf(finals.px), FileSwap::tempOf(finals.mb)};
    for (const QString &f : {out.db, out.px, out.mb})
        swap.scratch(f);
    CreateOptions fresh = options;
    fresh.replace = false;
    writeNewTable(path, out, fields, indexes, fresh);
    rewriteStep();
    QStringList placed;
    for (const QString &f : {finals.px, finals.mb, finals.db}) {
        if (!QFileInfo::exists(FileSwap::tempOf(f)))
            continue;
        swap.replace(f);
        placed << QFileInfo(f).fileName();
    }
    for (const QString &f : tableFiles(path)) {
        const QString name = QFileInfo(f).fileName();
        if (!placed.contains(name) && name != QFileInfo(lockPath).fileName())
            swap.remove(f);
    }
    swap.commit();
}

} // namespace

void createTable(const QString &path, const QList<FieldDesc> &fields, const QList<IndexDesc> &indexes,
                 const CreateOptions &options)
{
    if (QFileInfo::exists(path)) {
        if (!options.replace)
            throw fileError(dbierr::INVALIDFILENAME, QStringLiteral("Table already exists"), path);
        replaceTable(path, fields, indexes, options);
        return;
    }
    writeNewTable(path, {path, siblingFile(path, QStringLiteral("PX")), siblingFile(path, QStringLiteral("MB"))},
                  fields, indexes, options);
}

namespace
{

void writeNewTable(const QString &path, const NewFiles &outFiles, const QList<FieldDesc> &fields,
                   const QList<IndexDesc> &indexes, const CreateOptions &options)
{
    if (fields.isEmpty() || fields.size() > 255)
        throw fileError(dbierr::INVALIDFLDDESC, QStringLiteral("A table needs 1 to 255 fields"), path);
    QSet<QString> names;
    std::vector<Header::Field> hf;
    int recordSize = 0;
    for (const FieldDesc &f : fields) {
        const TypeInfo *t = typeByLetter(f.type);
        if (!t)
            throw fileError(dbierr::INVALIDFLDTYPE,
                                 QStringLiteral("Field type %1 not supported").arg(QChar(f.type)), path);
        const QString upper = f.name.trimmed().toUpper();
        if (upper.isEmpty() || f.name.size() > 25)
            throw fileError(dbierr::INVALIDFLDDESC, QStringLiteral("Invalid field name %1").arg(f.name),
                                 path);
        if (names.contains(upper))
            throw fileError(dbierr::NAMENOTUNIQUE, QStringLiteral("Duplicate field name %1").arg(f.name),
                                 path);
        names.insert(upper);
        int len = t->fixedLen;
        if (t->pxType == pxfAlpha || t->pxType == pxfBytes) {
            if (f.size < 1 || f.size > 255)
                throw fileError(dbierr::INVALIDFLDDESC,
                                     QStringLiteral("Invalid size for field %1").arg(f.name), path);
            len = f.size;
        } else if (isBlobType(t->pxType)) {
            const int leader = f.size <= 0 ? 10 : f.size;
            if (leader > 240)
                throw fileError(dbierr::INVALIDFLDDESC,
                                     QStringLiteral("Invalid size for field %1").arg(f.name), path);
            len = leader + 10;
        } else if (t->pxType == pxfBCD && (f.decimals < 0 || f.decimals > 32)) {
            throw fileError(dbierr::INVALIDFLDDESC,
                                 QStringLiteral("Invalid decimals for field %1").arg(f.name), path);
        }
        hf.push_back({t->pxType, len});
        recordSize += len;
    }
    if (recordSize > 32750)
        throw fileError(dbierr::INVALIDFLDDESC, QStringLiteral("Record too long"), path);
    int pk = 0;
    for (const IndexDesc &d : indexes) {
        if (!d.primary || pk)
            throw fileError(dbierr::INVALIDIDXDESC,
                                 QStringLiteral("Only a primary key can be created on a Paradox table"),
                                 path);
        if (d.fields.isEmpty() || d.fields.size() > fields.size())
            throw fileError(dbierr::INVALIDIDXDESC, QStringLiteral("Invalid primary key"), path);
        for (int i = 0; i < d.fields.size(); ++i) {
            if (d.fields[i].compare(fields[i].name, Qt::CaseInsensitive) != 0)
                throw fileError(dbierr::INVALIDIDXDESC,
                                     QStringLiteral("The primary key must be made of the first fields"),
                                     path);
            if (isBlobType(hf[size_t(i)].pxType) || hf[size_t(i)].pxType == pxfLogical)
                throw fileError(dbierr::INVALIDIDXDESC,
                                     QStringLiteral("Field %1 cannot be indexed").arg(fields[i].name), path);
        }
        pk = int(d.fields.size());
    }

    Codec codec(options.codePage);
    QString pxError;
    pxdoc_t *doc = newDoc(&pxError);
    FILE *fp = std::fopen(QFile::encodeName(outFiles.db).constData(), "w+b");
    if (!doc || !fp) {
        if (doc)
            PX_delete(doc);
        if (fp)
            std::fclose(fp);
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot create table"), path);
    }
    const int n = int(fields.size());
    auto *pf = static_cast<pxfield_t *>(std::calloc(size_t(n), sizeof(pxfield_t)));
    for (int i = 0; i < n; ++i) {
        pf[i].px_fname = strdup(codec.encode(fields[i].name).constData());
        pf[i].px_ftype = char(hf[size_t(i)].pxType);
        pf[i].px_flen = hf[size_t(i)].len;
        pf[i].px_fdc = hf[size_t(i)].pxType == pxfBCD ? fields[i].decimals : 0;
    }
    bool ok = PX_create_fp(doc, pf, n, fp, pk ? pxfFileTypIndexDB : pxfFileTypNonIndexDB) == 0;
    if (ok) {
        doc->px_head->px_doscodepage = options.codePage;
        doc->px_head->px_primarykeyfields = pk;
        ok = PX_set_tablename(doc, QFileInfo(path).fileName().toLatin1().constData()) == 0;
    }
    PX_delete(doc);
    ok = std::fflush(fp) == 0 && fsync(fileno(fp)) == 0 && ok;
    std::fclose(fp);
    if (ok && pk) {
        // an empty primary index, written the same way a table rewrite writes it
        QString idxError;
        pxdoc_t *idx = newDoc(&idxError);
        FILE *fpx = std::fopen(QFile::encodeName(outFiles.px).constData(), "w+b");
        if (idx && fpx) {
            auto *kf = static_cast<pxfield_t *>(std::calloc(size_t(pk), sizeof(pxfield_t)));
            for (int i = 0; i < pk; ++i) {
                kf[i].px_fname = strdup(codec.encode(fields[i].name).constData());
                kf[i].px_ftype = char(hf[size_t(i)].pxType);
                kf[i].px_flen = hf[size_t(i)].len;
                kf[i].px_fdc = hf[size_t(i)].pxType == pxfBCD ? fields[i].decimals : 0;
            }
            ok = PX_create_fp(idx, kf, pk, fpx, pxfFileTypPrimIndex) == 0;
        } else {
            ok = false;
        }
        if (idx)
            PX_delete(idx);
        if (fpx) {
            ok = std::fflush(fpx) == 0 && fsync(fileno(fpx)) == 0 && ok;
            std::fclose(fpx);
        }
    }
    bool blobs = false;
    for (const Header::Field &f : hf)
        blobs = blobs || isBlobType(f.pxType);
    if (ok && blobs) {
        try {
            BlobWriter mb(outFiles.mb);
            mb.finish();
            ok = syncFile(outFiles.mb);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        for (const QString &f : {outFiles.db, outFiles.px, outFiles.mb})
            QFile::remove(f);
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot create table: %1").arg(pxError), path);
    }
}

} // namespace

} // namespace bde::paradox
