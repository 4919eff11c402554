// The Paradox table format as the driver reads and writes it: field types, how values are laid
// out in records, the fixed part of a table's head, and the files beside a table.
#pragma once

#include "platform/bde/ByteOrder.h"
#include "platform/bde/paradox/ParadoxBlobFile.h"

#include <QFile>
#include <QString>
#include <QVariant>

#include <bit>
#include <vector>
extern "C" {
#include <paradox.h> // no C++ guards of its own
}

namespace bde::paradox
{

// Days between the Julian day count and Paradox's day count (1 = 1 January 0001).
constexpr qint64 JulianOffset = 1721425;
constexpr qint64 MsPerDay = 86400000;

struct TypeInfo {
    int pxType;
    char letter;
    int fixedLen; // 0: declared by the table
};

const TypeInfo *typeByPx(int pxType);

const TypeInfo *typeByLetter(char letter);

inline bool isBlobType(int pxType)
{
    return pxType == pxfMemoBLOb || pxType == pxfBLOb || pxType == pxfFmtMemoBLOb || pxType == pxfOLE ||
           pxType == pxfGraphic;
}

inline bool allZero(const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

inline quint64 be(const char *p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

inline void putBe(char *p, int n, quint64 v)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = char(v & 0xFF);
        v >>= 8;
    }
}

// Paradox integers: big-endian with the sign bit flipped, so that bytes sort like numbers.
inline qint64 getInt(const char *p, int n)
{
    const quint64 flip = quint64(1) << (8 * n - 1);
    const quint64 u = be(p, n) ^ flip;
    const quint64 mask = n == 8 ? ~quint64(0) : (quint64(1) << (8 * n)) - 1;
    // sign-extend
    if (u & flip)
        return qint64(u | ~mask);
    return qint64(u);
}

inline void putInt(char *p, int n, qint64 v)
{
    const quint64 flip = quint64(1) << (8 * n - 1);
    putBe(p, n, quint64(v) ^ flip);
}

inline double getDouble(const char *p)
{
    quint64 u = be(p, 8);
    if (u & (quint64(1) << 63))
        u &= ~(quint64(1) << 63);
    else
        u = ~u;
    return std::bit_cast<double>(u);
}

inline void putDouble(char *p, double d)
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
QVariant getBcd(const char *p, int decimals);

// False, with nothing written, when the number has more digits before the point than the
// field holds.
bool putBcd(char *p, int decimals, double v);

pxdoc_t *newDoc(QString *errorText);

// The fixed part of a .DB header, checked as it is read.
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
    qint64 records = 0; // as the head counts them
    int sortOrder = 0;
    struct Field {
        int pxType;
        int len;
        int decimals = 0; // a BCD field's
    };
    std::vector<Field> fields;
};

// The names a table's head holds after its fields, as stored (in the table's code page).
struct HeaderNames {
    QByteArray table;
    std::vector<QByteArray> fields;
};

[[noreturn]] void corrupt(const QString &path, const QString &what);

// The head of a table; with names, its table and field names too, from the same read.
Header readHeader(QFile &file, const QString &path, HeaderNames *names = nullptr);

// The driver level of a table's version byte: 3 (Paradox 3 and 3.5), 4, 5 or 7.
int levelOfVersion(int versionId);

// A folder new files can be made in: the system allows it and its mode gives someone write
// permission (read-only media and shares, and folders marked so, count as read-only even for a
// user the system would let write).
bool writableDirectory(const QString &folder);

QString siblingFile(const QString &path, const QString &ext);

} // namespace bde::paradox
