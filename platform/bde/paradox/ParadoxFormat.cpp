#include "platform/bde/paradox/ParadoxFormat.h"
#include "platform/bde/paradox/ParadoxTable.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace bde::paradox
{

namespace
{

constexpr TypeInfo Types[] = {
    {pxfAlpha, 'A', 0},    {pxfDate, 'D', 4},        {pxfShort, 'S', 2},   {pxfLong, 'I', 4},
    {pxfCurrency, '$', 8}, {pxfNumber, 'N', 8},      {pxfLogical, 'L', 1}, {pxfMemoBLOb, 'M', 0},
    {pxfBLOb, 'B', 0},     {pxfFmtMemoBLOb, 'F', 0}, {pxfOLE, 'O', 0},     {pxfGraphic, 'G', 0},
    {pxfTime, 'T', 4},     {pxfTimestamp, '@', 8},   {pxfAutoInc, '+', 4}, {pxfBCD, '#', 17},
    {pxfBytes, 'Y', 0},
};

} // namespace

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

namespace
{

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

} // namespace

pxdoc_t *newDoc(QString *errorText)
{
    return PX_new3(pxErrorHandler, pxAlloc, pxRealloc, pxFree, errorText);
}

[[noreturn]] void corrupt(const QString &path, const QString &what)
{
    throw fileError(dbierr::HEADERCORRUPT, QStringLiteral("Corrupt table header: %1").arg(what), path);
}

namespace
{

// The names after the field list: a pointer to the table name, one per field name (in tables),
// the table name in a space of its own, then the field names one after the other, each ended by
// a zero; all within the head.
void readNames(const QByteArray &h, const Header &hd, int infoPos, const QString &path, HeaderNames &out)
{
    const qint64 end = std::min<qint64>(hd.headerSize, h.size());
    qint64 at = infoPos + qint64(hd.numFields) * 2 + 4 + qint64(hd.numFields) * 4;
    const int tableNameSpace = hd.versionId >= 12 ? 261 : 79;
    if (at + tableNameSpace > end)
        corrupt(path, QStringLiteral("table name outside the header"));
    const char *p = h.constData();
    out.table = QByteArray(p + at, int(strnlen(p + at, size_t(tableNameSpace))));
    at += tableNameSpace;
    out.fields.clear();
    for (int i = 0; i < hd.numFields; ++i) {
        const void *zero = std::memchr(p + at, 0, size_t(end - at));
        if (!zero)
            corrupt(path, QStringLiteral("field names outside the header"));
        const qint64 len = static_cast<const char *>(zero) - (p + at);
        out.fields.emplace_back(p + at, int(std::min<qint64>(len, 299)));
        at += len + 1;
    }
}

} // namespace

int levelOfVersion(int versionId)
{
    if (versionId >= 12)
        return 7;
    if (versionId >= 10)
        return 5;
    return versionId >= 5 ? 4 : 3;
}

Header readHeader(QFile &file, const QString &path, HeaderNames *names)
{
    const qint64 fileSize = file.size();
    if (fileSize < 0x58)
        corrupt(path, QStringLiteral("file too short"));
    file.seek(0);
    // the fixed part and the field list; with the names, the whole head as tables usually have it
    QByteArray h = file.read(std::min<qint64>(fileSize, names ? 0x800 : 0x78 + 255 * 2));
    const char *p = h.constData();
    Header hd;
    hd.recordSize = le16(p + 0x00);
    hd.headerSize = le16(p + 0x02);
    hd.fileType = static_cast<unsigned char>(p[0x04]);
    const int maxTableSize = static_cast<unsigned char>(p[0x05]);
    hd.records = le32(p + 0x06);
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
        int decimals = 0;
        const TypeInfo *t = typeByPx(type);
        if (!t)
            corrupt(path, QStringLiteral("unknown field type %1").arg(type));
        // a BCD field's size byte holds its decimals; its value takes 17 bytes
        if (type == pxfBCD) {
            if (len > 32)
                corrupt(path, QStringLiteral("bad field size"));
            decimals = len;
            len = t->fixedLen;
        }
        // a blob field may be the bare 10-byte pointer, all its data then lying in the .MB
        if ((t->fixedLen && len != t->fixedLen) || len < 1 || (isBlobType(type) && (len < 10 || len > 250)))
            corrupt(path, QStringLiteral("bad field size"));
        hd.fields.push_back({type, len, decimals});
        sum += len;
    }
    if (sum != hd.recordSize)
        corrupt(path, QStringLiteral("field sizes do not add up to the record size"));
    if (names) {
        if (h.size() < hd.headerSize) {
            h += file.read(hd.headerSize - h.size());
            p = h.constData();
        }
        readNames(h, hd, infoPos, path, *names);
    }
    return hd;
}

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

} // namespace bde::paradox
