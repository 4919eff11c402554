/*
 * Turns dBase index expressions into sortable keys, keeps each tag's entries in order in memory,
 * and reads and writes the index file that holds them as page trees. KeyExpr compiles an
 * expression and builds keys from raw records or from values, TagStore holds the sorted (key,
 * record number) pairs, and MdxFile moves entries between store and pages. Keys have two forms, a
 * memory form that memcmp can order and a disk form, converted on the way in and out. readHeader
 * must have set up the tags before pages are read or tags loaded. A whole save rebuilds the file
 * from the stores, while in-place commits only exchange header and roots; a generation number and
 * the inode show other users the change.
 */
#include "platform/bde/dbase/MdxIndex.h"
#include "platform/bde/ByteOrder.h"

#include "platform/bde/dbase/DbfCodec.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/dbase/FileSwap.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace bde::dbase
{

namespace
{

// appendSorted opens a new chunk at this count, while insert lets a chunk grow to twice as many
// (1024) and splits it at 1025.
constexpr int kChunk = 512;        // entries per in-memory chunk before it splits
constexpr int kMaxKeyLength = 100; // dBase IV limit for character keys
// The tag table starts at byte 544 with 32 bytes a tag, so 47 tags end exactly at 2048, where the
// header stops and page 4 begins.
constexpr int kMaxTags = 47;
// The block size save writes, two 512-byte pages. Files with other block sizes can be read, but
// canEditInPlace accepts only this one.
constexpr quint32 kBlockSize = 1024;
// Our mark in the unused part of the header: record count the index covers, and a number that
// grows with every write (so that other users see a change).
constexpr int kStampAt = 48;
constexpr char kStamp[4] = {'W', 'X', 'I', '1'};
// Then the pages the file had when it was last written whole, and the root page of every tag
// (in tag-table order) with a checksum: shared writers change the index by writing new pages
// and then this one stretch, which readers take as a whole or read again.
constexpr int kBaselineAt = 60;
constexpr int kRootsAt = 64;
constexpr char kRootsMark[4] = {'W', 'X', 'R', '1'};
// 64 + 4 + 4 * 47 = 256, so the stretch written by a commit is 260 bytes with its sum and stays
// clear of the tag table at 544.
constexpr int kSumAt = kRootsAt + 4 + 4 * kMaxTags;

// Covers every header byte before the sum itself, so whoever alters one of those bytes must store
// the sum anew as the last step. The unsigned arithmetic wraps on purpose, and the multiply after
// each byte makes the order of bytes count.
quint32 headerSum(const uchar *h)
{
    quint32 s = 2166136261u;
    for (int i = 0; i < kSumAt; ++i) {
        s ^= h[i];
        s *= 16777619u;
    }
    return s;
}

// It must stay noreturn: fieldOf in KeyExpr::compile ends with this call and has no value to
// return after it.
[[noreturn]] void badExpression(const QString &expr, const QString &why)
{
    throw EDBEngineError(dbierr::INVALIDIDXDESC, QObject::tr("Invalid index descriptor.") +
                                                     QLatin1String("\n") + why + QLatin1String(": ") + expr);
}

// Doubles as 8 bytes that sort like the numbers under memcmp.
void orderedDouble(double d, char *out)
{
    if (d == 0)
        d = 0; // fold -0
    quint64 bits = std::bit_cast<quint64>(d);
    // Setting the top bit lifts non-negative numbers above the negative ones, and flipping all
    // bits of a negative makes a larger magnitude sort lower. 1.0 goes from 3FF0... to BFF0...,
    // and -1.0 from BFF0... to 400FFF..., which is smaller.
    bits = (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
    // The highest byte goes first whatever the machine's byte order, because memcmp decides at the
    // first byte that differs.
    for (int i = 0; i < 8; ++i)
        out[i] = char(bits >> (56 - 8 * i));
}

double fromOrderedDouble(const char *in)
{
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | quint8(in[i]);
    // Undoes orderedDouble: a set top bit now means the number was not negative.
    bits = (bits & (quint64(1) << 63)) ? bits & ~(quint64(1) << 63) : ~bits;
    return std::bit_cast<double>(bits);
}

// Reads a numeric field's text by dropping its blanks and taking a comma as the decimal point. A
// blank field gives 0 and so shares its key with a stored zero; text that strtod cannot read, or
// reads as infinite or NaN, gives 0 too.
double parseNumber(const char *p, int len)
{
    char buf[40];
    int n = 0;
    for (int i = 0; i < len && n < 39; ++i)
        if (p[i] != ' ')
            buf[n++] = p[i] == ',' ? '.' : p[i];
    buf[n] = 0;
    if (n == 0)
        return 0;
    char *end = nullptr;
    const double d = std::strtod(buf, &end);
    return std::isfinite(d) ? d : 0;
}

// Takes eight digits, year, month and day, so "20000101" becomes 2451545. A blank, malformed or
// impossible date gives 0, which sorts before dates with a positive day number; keyOfValues maps
// null dates to the same 0.
double julianOf(const char *p)
{
    int v[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    int at = 0;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < widths[k]; ++i, ++at) {
            if (p[at] < '0' || p[at] > '9')
                return 0;
            v[k] = v[k] * 10 + (p[at] - '0');
        }
    }
    const QDate d(v[0], v[1], v[2]);
    return d.isValid() ? double(d.toJulianDay()) : 0;
}

// dBase numeric keys: 12 bytes, an exponent byte, a sign and digit-count byte, then packed
// decimal digits.
void doubleToBcd(double d, uchar *out)
{
    // The digits are OR-ed in below, so the bytes must start at zero, and unused digits stay zero.
    std::memset(out, 0, 12);
    // Zero is stored as one digit with the value 0. Infinite and NaN values have no decimal digits
    // and are stored the same way.
    if (d == 0 || !std::isfinite(d)) {
        out[0] = 0x34;
        out[1] = 0x04;
        return;
    }
    const bool neg = d < 0;
    char mant[20];
    // Twenty digits at two a byte fill the ten bytes after the exponent and sign bytes.
    int count = 20;
    int exp10 = 0; // value = 0.mant * 10^exp10
    const double a = std::fabs(d);
    // The limit is 2^53. Below it a whole double fits a qint64 exactly, so no rounding enters its
    // digits.
    if (a < 9007199254740992.0 && a == std::trunc(a)) {
        // a whole number (most keys): its digits are the exact ones
        const auto r = std::to_chars(mant, mant + sizeof mant, qint64(a));
        // For a whole number the exponent is its digit count: 150 is 0.150 * 10^3. The rest of the
        // buffer is then filled with '0' so that the trimming below works alike for both branches.
        exp10 = int(r.ptr - mant);
        std::memset(r.ptr, '0', size_t(mant + count - r.ptr));
    } else {
        // "d.ddddddddddddddddddde+XX", as printf's %.19e writes it
        char digits[40];
        const auto r = std::to_chars(digits, digits + sizeof digits, a, std::chars_format::scientific, 19);
        *r.ptr = '\0';
        mant[0] = digits[0];
        std::memcpy(mant + 1, digits + 2, 19);
        // The text has one digit before the point while the key has none, hence the extra 1: 2.5
        // prints with exponent 0 and is kept as 0.25 * 10^1.
        exp10 = std::atoi(std::strchr(digits, 'e') + 1) + 1;
    }
    // Trailing zeros are not counted, but one digit always stays. 150 keeps the digits 1 and 5 and
    // is stored as 37 08 15; -150 differs only in the second byte, 88.
    while (count > 1 && mant[count - 1] == '0')
        --count;
    out[0] = uchar(0x34 + exp10);
    out[1] = uchar((count << 2) | (neg ? 0x80 : 0));
    // The first digit of each pair takes the high half of its byte.
    for (int i = 0; i < count; ++i) {
        const int nib = mant[i] - '0';
        out[2 + i / 2] |= uchar(i % 2 == 0 ? nib << 4 : nib);
    }
}

double bcdToDouble(const uchar *in)
{
    // Read as the decimal number it is, correctly rounded: the key of a record read from the
    // file is then the very value its record holds, and an exact seek finds it.
    const int count = (in[1] >> 2) & 0x1F;
    // The exponent belongs to 0.digits, so the digit count is taken off when the digits are read
    // as a whole number. 37 08 15 has exponent 3 and two digits, which makes "15e1", or 150.
    const int exp10 = int(in[0]) - 0x34;
    char text[48];
    int n = 0;
    // The count has five bits and could say up to 31; stopping at 20 keeps the reads inside the
    // 12-byte key. A half-byte above 9 is taken as 0.
    for (int i = 0; i < count && i < 20; ++i) {
        const int nib = i % 2 == 0 ? in[2 + i / 2] >> 4 : in[2 + i / 2] & 0x0F;
        text[n++] = char('0' + (nib > 9 ? 0 : nib));
    }
    if (n == 0)
        text[n++] = '0';
    text[n] = 'e'; // value = digits * 10^(exp10 - count)
    const auto w = std::to_chars(text + n + 1, text + sizeof text, exp10 - count);
    double v = 0;
    std::from_chars(text, w.ptr, v);
    return (in[1] & 0x80) ? -v : v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KeyExpr

KeyExpr KeyExpr::compile(const QString &expression, const QList<FieldDesc> &fields,
                         const std::vector<RawField> &raw)
{
    // Works in two stages. A recursive descent parser first flattens the expression into a list of
    // terms, where a term is a field, UPPER(...) around further terms, or DTOS or STR of one
    // field, all joined by '+'. The types of those terms then decide whether the key is a number,
    // a date or text, and how long it is. Any problem throws through badExpression.
    KeyExpr k;
    k.raw_ = raw;
    const QString src = expression.trimmed();
    int pos = 0;
    auto skip = [&] {
        while (pos < src.size() && src[pos].isSpace())
            ++pos;
    };
    auto ident = [&]() -> QString {
        skip();
        const int start = pos;
        while (pos < src.size() && (src[pos].isLetterOrNumber() || src[pos] == QLatin1Char('_')))
            ++pos;
        return src.mid(start, pos - start);
    };
    auto expect = [&](QChar c) {
        skip();
        if (pos >= src.size() || src[pos] != c)
            badExpression(expression, QObject::tr("Syntax error"));
        ++pos;
    };
    auto fieldOf = [&](const QString &name) {
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        badExpression(expression, QObject::tr("Unknown field"));
    };
    // parseTerm and parseExpr call each other, so this one is declared first and parseTerm
    // captures it by reference. It has to be assigned before the first call.
    std::function<void(bool)> parseExpr;
    auto parseTerm = [&](bool upper) {
        const QString name = ident();
        if (name.isEmpty())
            badExpression(expression, QObject::tr("Syntax error"));
        skip();
        if (pos < src.size() && src[pos] == QLatin1Char('(')) {
            ++pos;
            const QString fn = name.toUpper();
            if (fn == QLatin1String("UPPER")) {
                // The flag passes down to every field inside the brackets, so UPPER(A+B) yields
                // two upper-case terms and no term for UPPER itself.
                parseExpr(true);
            } else if (fn == QLatin1String("DTOS") || fn == QLatin1String("STR")) {
                // Exactly one field name is taken. Further arguments, as in STR(F,5,2), fail at
                // the comma when the closing bracket is expected.
                const int f = fieldOf(ident());
                const char t = fields[f].type;
                Term term;
                term.field = f;
                if (fn == QLatin1String("DTOS")) {
                    if (t != 'D')
                        badExpression(expression, QObject::tr("Type mismatch"));
                    term.func = Term::Dtos;
                    term.width = 8;
                } else {
                    if (t != 'N' && t != 'F')
                        badExpression(expression, QObject::tr("Type mismatch"));
                    term.func = Term::Str;
                    // STR takes the field's own width, because keyOfRecord copies the stored text
                    // of the number as it is.
                    term.width = raw[size_t(f)].length;
                }
                k.terms_.push_back(term);
            } else {
                badExpression(expression, QObject::tr("Unsupported function"));
            }
            expect(QLatin1Char(')'));
            return;
        }
        const int f = fieldOf(name);
        Term term;
        term.field = f;
        term.func = upper ? Term::Upper : Term::Plain;
        term.width = raw[size_t(f)].length;
        k.terms_.push_back(term);
    };
    parseExpr = [&](bool upper) {
        parseTerm(upper);
        skip();
        while (pos < src.size() && src[pos] == QLatin1Char('+')) {
            ++pos;
            parseTerm(upper);
            skip();
        }
    };
    if (src.isEmpty())
        badExpression(expression, QObject::tr("Empty expression"));
    parseExpr(false);
    skip();
    if (pos != src.size())
        badExpression(expression, QObject::tr("Syntax error"));

    // fieldNames lists each field once, but fieldIndex_ has one entry per term. UPPER(NAME)+NAME
    // gives one name and two index entries, which valuesOfRecord needs to line up with the terms.
    for (const Term &t : k.terms_) {
        const QString n = fields[t.field].name;
        if (!k.fieldNames.contains(n, Qt::CaseInsensitive))
            k.fieldNames << n;
        k.fieldIndex_.push_back(t.field);
    }
    k.onlyField = k.terms_.size() == 1 && k.terms_[0].func == Term::Plain;
    // A single bare number or date field gets a numeric key. Inside a longer expression such a
    // field has to go through STR or DTOS, since the key is then text; one left bare is refused
    // further down.
    if (k.terms_.size() == 1 && k.terms_[0].func != Term::Dtos && k.terms_[0].func != Term::Str) {
        const char t = fields[k.terms_[0].field].type;
        if (t == 'N' || t == 'F') {
            if (k.terms_[0].func == Term::Upper)
                badExpression(expression, QObject::tr("Type mismatch"));
            k.type = 'N';
            // The one key type whose two forms differ in length: 12 bytes of packed decimal on
            // disk, an 8-byte ordered double in memory.
            k.diskLength = 12;
            k.keyLength = 8;
            return k;
        }
        if (t == 'D') {
            if (k.terms_[0].func == Term::Upper)
                badExpression(expression, QObject::tr("Type mismatch"));
            k.type = 'D';
            k.diskLength = 8;
            k.keyLength = 8;
            return k;
        }
    }
    int width = 0;
    for (const Term &t : k.terms_) {
        const char ft = fields[t.field].type;
        if ((t.func == Term::Plain || t.func == Term::Upper) && ft != 'C')
            badExpression(expression, QObject::tr("Field cannot be indexed"));
        width += t.width;
    }
    if (width <= 0 || width > kMaxKeyLength)
        badExpression(expression, QObject::tr("Key too long"));
    k.type = 'C';
    k.diskLength = width;
    k.keyLength = width;
    return k;
}

// Writes exactly keyLength bytes to out, taken from the raw bytes of the record. A text key is the
// terms laid end to end at fixed widths, without separators.
void KeyExpr::keyOfRecord(const char *record, const DbfCodec &codec, char *out) const
{
    // compile gives the types N and D only to expressions with a single term, so the first term is
    // the whole key.
    if (type != 'C') {
        const RawField &f = raw_[size_t(terms_[0].field)];
        const double d = type == 'N' ? parseNumber(record + f.offset, f.length) : julianOf(record + f.offset);
        orderedDouble(d, out);
        return;
    }
    for (const Term &t : terms_) {
        const RawField &f = raw_[size_t(t.field)];
        const char *src = record + f.offset;
        if (t.func == Term::Upper) {
            // Plain ASCII is converted on the spot. The first byte of 128 or more sends the whole
            // term through the codec, which overwrites what was already written. The copy there
            // reads t.width bytes, so the converted text must not be shorter than the term.
            bool ascii = true;
            for (int i = 0; i < t.width; ++i) {
                const char c = src[i];
                if (quint8(c) >= 128) {
                    ascii = false;
                    break;
                }
                out[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
            }
            if (!ascii) {
                const QByteArray up = codec.upper(QByteArray(src, t.width));
                std::memcpy(out, up.constData(), size_t(t.width));
            }
        } else {
            // STR and DTOS need no conversion here: the record already holds a number as text and
            // a date as eight digits.
            std::memcpy(out, src, size_t(t.width));
        }
        out += t.width;
    }
}

// Builds a search key, one value per term in term order, and ignores surplus values. Fewer values,
// or partial set, give a key shorter than keyLength, which TagStore::lowerBound compares as a
// prefix. With a 10-byte first term, "AB" becomes 10 bytes padded with blanks, but with partial
// set just the 2 bytes "AB".
QByteArray KeyExpr::keyOfValues(const QVariantList &values, bool partial, const DbfCodec &codec) const
{
    QByteArray key;
    if (type != 'C') {
        key.resize(8);
        double d = 0;
        // A missing or null value becomes 0, the same key that a blank field gets in keyOfRecord.
        // Number and date keys always have their full 8 bytes, and partial has no effect on them.
        if (!values.isEmpty() && values[0].isValid()) {
            const QVariant &v = values[0];
            if (type == 'D') {
                const QDate date = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
                d = date.isValid() ? double(date.toJulianDay()) : 0;
            } else {
                d = v.toDouble();
            }
        }
        orderedDouble(d, key.data());
        return key;
    }
    const int n = int(std::min<qsizetype>(values.size(), qsizetype(terms_.size())));
    for (int i = 0; i < n; ++i) {
        const Term &t = terms_[size_t(i)];
        const QVariant &v = values[i];
        const bool lastPartial = partial && i == n - 1;
        QByteArray part;
        if (!v.isValid()) {
            part = QByteArray();
        } else if (t.func == Term::Dtos) {
            const QDate date = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
            part = date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")).toLatin1() : QByteArray();
        } else if (t.func == Term::Str) {
            const RawField &f = raw_[size_t(t.field)];
            // This must match the text in the record byte for byte: right-aligned, with the
            // field's decimals. 12.5 in a field of width 8 with 2 decimals becomes three blanks
            // and "12.50".
            part = QByteArray::number(v.toDouble(), 'f', f.decimals).rightJustified(t.width, ' ', true);
        } else {
            // The text is encoded before it is cut, because the term's width counts bytes of the
            // table's character set.
            part = codec.encode(v.toString()).left(t.width);
            if (t.func == Term::Upper)
                part = codec.upper(part);
        }
        // Padding puts the next term at its fixed offset. A null value thus becomes blanks, except
        // as the last value of a partial key, where it adds nothing.
        if (!lastPartial)
            part = part.leftJustified(t.width, ' ', true);
        key.append(part);
    }
    return key;
}

// Returns one value per term, in the order keyOfValues expects them. recordValues is indexed by
// field number, and a number outside it yields an invalid QVariant.
QVariantList KeyExpr::valuesOfRecord(const QVariantList &recordValues) const
{
    QVariantList out;
    if (type != 'C') {
        out << recordValues.value(fieldIndex_[0]);
        return out;
    }
    for (int f : fieldIndex_)
        out << recordValues.value(f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// TagStore

TagStore::TagStore(int keyLength, bool descending) : keyLength_(keyLength), descending_(descending) {}

// Descending order is made here alone, by turning the sign. Chunks are kept in index order, so the
// searches and the walks need no second version.
int TagStore::compareKeys(const char *a, const char *b, int len) const
{
    const int r = std::memcmp(a, b, size_t(len));
    return descending_ ? -r : r;
}

// Entries are ordered by key, then by rising record number, also in a descending tag. With len
// below keyLength_ just the start of the key counts.
int TagStore::compareEntry(const Chunk &c, int i, const char *key, int len, quint32 recno) const
{
    const int r = compareKeys(c.keys.data() + size_t(i) * size_t(keyLength_), key, len);
    if (r != 0)
        return r;
    const quint32 er = c.recs[size_t(i)];
    return er < recno ? -1 : (er > recno ? 1 : 0);
}

// Finds the first entry that is not before (key, recno), by one binary search over the chunks'
// last entries and one inside the chunk found. Among (A,3), (A,7), (B,1) a search for (A,4) lands
// on (A,7). Record numbers in an index start at 1, so recno 0 finds the first entry with the key.
// It relies on no chunk being empty.
TagStore::Pos TagStore::lowerBound(const char *key, int len, quint32 recno) const
{
    len = std::min(len, keyLength_);
    // First chunk whose last entry is not before the target.
    int lo = 0, hi = int(chunks_.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const Chunk &c = chunks_[size_t(mid)];
        if (compareEntry(c, int(c.recs.size()) - 1, key, len, recno) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == int(chunks_.size()))
        return end();
    const Chunk &c = chunks_[size_t(lo)];
    int a = 0, b = int(c.recs.size());
    while (a < b) {
        const int mid = (a + b) / 2;
        if (compareEntry(c, mid, key, len, recno) < 0)
            a = mid + 1;
        else
            b = mid;
    }
    return {lo, a};
}

TagStore::Pos TagStore::last() const
{
    if (chunks_.empty())
        return end();
    return {int(chunks_.size()) - 1, int(chunks_.back().recs.size()) - 1};
}

// Moving past the last entry of a chunk leads to the first of the next one; after the final entry
// the position is left one chunk past the list and the result is false.
bool TagStore::next(Pos &p) const
{
    if (p.chunk >= int(chunks_.size()))
        return false;
    if (++p.index >= int(chunks_[size_t(p.chunk)].recs.size())) {
        ++p.chunk;
        p.index = 0;
    }
    return valid(p);
}

// Also steps back from one past the final chunk to the last entry. At the first entry, or in an
// empty store, it returns false and leaves the position alone.
bool TagStore::prior(Pos &p) const
{
    if (p.index > 0) {
        --p.index;
        return true;
    }
    if (p.chunk == 0)
        return false;
    --p.chunk;
    p.index = int(chunks_[size_t(p.chunk)].recs.size()) - 1;
    return true;
}

// Returns false and changes nothing when the entry is there already, or, for a unique tag, when
// its key is there under any record number.
bool TagStore::insert(const char *key, quint32 recno, bool unique)
{
    if (!chunks_.empty()) {
        // Appends mostly come in key order: an entry after the last one goes at the end.
        const Chunk &tail = chunks_.back();
        const int r = compareKeys(tail.keys.data() + (tail.recs.size() - 1) * size_t(keyLength_), key, keyLength_);
        // An equal key in a unique tag must not take this short way, or the duplicate check below
        // would be passed over.
        if (r < 0 || (r == 0 && !unique && tail.recs.back() < recno)) {
            appendSorted(key, recno);
            return true;
        }
    }
    if (unique) {
        // Record number 0 comes before every real one, so this finds the first entry with the key,
        // whichever record it belongs to.
        const Pos f = lowerBound(key, keyLength_, 0);
        if (valid(f) && std::memcmp(keyAt(f), key, size_t(keyLength_)) == 0)
            return false;
    }
    if (chunks_.empty()) {
        ++version_;
        appendSorted(key, recno);
        return true;
    }
    Pos p = lowerBound(key, keyLength_, recno);
    if (valid(p) && recAt(p) == recno && std::memcmp(keyAt(p), key, size_t(keyLength_)) == 0)
        return false; // that very entry is there already
    ++version_;
    if (p.chunk == int(chunks_.size())) {
        p.chunk = int(chunks_.size()) - 1;
        p.index = int(chunks_.back().recs.size());
    }
    Chunk &c = chunks_[size_t(p.chunk)];
    c.keys.insert(c.keys.begin() + ptrdiff_t(p.index) * keyLength_, key, key + keyLength_);
    c.recs.insert(c.recs.begin() + p.index, recno);
    ++size_;
    // 1025 entries are split into 512 and 513. The right half is copied out before the left is
    // cut, and c is not used once chunks_ grows, since that may move it.
    if (c.recs.size() > size_t(2 * kChunk)) {
        Chunk right;
        const size_t half = c.recs.size() / 2;
        right.recs.assign(c.recs.begin() + ptrdiff_t(half), c.recs.end());
        right.keys.assign(c.keys.begin() + ptrdiff_t(half * size_t(keyLength_)), c.keys.end());
        c.recs.resize(half);
        c.keys.resize(half * size_t(keyLength_));
        chunks_.insert(chunks_.begin() + p.chunk + 1, std::move(right));
    }
    return true;
}

// Removes just the exact pair of key and record number, and returns false when it is not there.
bool TagStore::remove(const char *key, quint32 recno)
{
    const Pos p = lowerBound(key, keyLength_, recno);
    if (!valid(p) || recAt(p) != recno || std::memcmp(keyAt(p), key, size_t(keyLength_)) != 0)
        return false;
    ++version_;
    Chunk &c = chunks_[size_t(p.chunk)];
    c.keys.erase(c.keys.begin() + ptrdiff_t(p.index) * keyLength_,
                 c.keys.begin() + ptrdiff_t(p.index + 1) * keyLength_);
    c.recs.erase(c.recs.begin() + p.index);
    // An empty chunk must go, because lowerBound, last and prior read a chunk's last entry without
    // checking.
    if (c.recs.empty())
        chunks_.erase(chunks_.begin() + p.chunk);
    --size_;
    return true;
}

// For when the key is not known: it scans the record numbers of all chunks and takes out the first
// match, which costs time in proportion to the store's size.
bool TagStore::removeRecord(quint32 recno)
{
    for (size_t c = 0; c < chunks_.size(); ++c) {
        const auto &recs = chunks_[c].recs;
        const auto it = std::find(recs.begin(), recs.end(), recno);
        if (it != recs.end()) {
            const Pos p{int(c), int(it - recs.begin())};
            // A copy is needed, as remove erases the very bytes keyAt points to.
            const QByteArray key(keyAt(p), keyLength_);
            return remove(key.constData(), recno);
        }
    }
    return false;
}

void TagStore::clear()
{
    chunks_.clear();
    size_ = 0;
    ++version_;
}

// Does not check the order: the caller must pass entries that come after the last one. insert
// tests this first, and load compares each entry with the one before. Filling chunks to 512 leaves
// room for later inserts before a split.
void TagStore::appendSorted(const char *key, quint32 recno)
{
    if (chunks_.empty() || chunks_.back().recs.size() >= size_t(kChunk))
        chunks_.emplace_back();
    Chunk &c = chunks_.back();
    c.keys.insert(c.keys.end(), key, key + keyLength_);
    c.recs.push_back(recno);
    ++size_;
    ++version_;
}

// ---------------------------------------------------------------------------------------------
// MdxFile

MdxFile::MdxFile(const QString &path, const QList<FieldDesc> &fields, const std::vector<RawField> &raw,
                 const DbfCodec &codec)
    : path_(path), fields_(fields), raw_(raw), codec_(codec)
{
}

MdxFile::MdxFile(const QString &path, const QList<FieldDesc> &fields, const std::vector<RawField> &raw,
                 const DbfCodec &codec, quint32 recordCount)
    : path_(path), fields_(fields), raw_(raw), codec_(codec), recordCount_(recordCount)
{
    // Of the two constructors this one alone reads the file, and so can throw when the index is
    // absent or damaged. recordCount_ is set before, as the upper limit for record numbers found
    // in the pages.
    readHeader();
}

// Reads the header and every tag's header page, checks them against the table's fields, and only
// then takes over the new descriptor and tags. If it throws, fd_ stays -1 and tags_ still holds
// the previous tags.
void MdxFile::readHeader()
{
    // The file stays open: its pages are read from this same file, even after another user
    // replaced it under its name.
    closeFile();
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EDBEngineError(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist.\nFile: ") + path_, path_);
    // Closes the descriptor on every throw below; keep is set once fd_ owns it.
    struct Closer {
        int fd;
        bool keep = false;
        ~Closer()
        {
            if (!keep)
                ::close(fd);
        }
    } closer{fd};
    struct stat st {};
    ::fstat(fd, &st);
    uchar h[2048];
    std::vector<std::shared_ptr<MdxTag>> tags;
    bool rootsStamped = false;
    // Up to 200 further tries with half a millisecond between them give a writer about a tenth of
    // a second to finish its commit.
    for (int attempt = 0;; ++attempt) {
        // A shared writer may be committing this very moment: a torn header, or roots that the
        // header and the tag headers do not agree on, are read again.
        const bool last = attempt == 200;
        if (attempt > 0)
            ::usleep(500);
        fileSize_ = ::lseek(fd, 0, SEEK_END);
        if (fileSize_ < 2048 || ::pread(fd, h, 2048, 0) != 2048)
            fail(QObject::tr("Corrupt index header."));
        rootsStamped = std::memcmp(h + kStampAt, kStamp, 4) == 0 && std::memcmp(h + kRootsAt, kRootsMark, 4) == 0;
        // Only a header with both marks carries a sum. Without them it is taken as read, and the
        // roots come from the tag headers alone.
        if (rootsStamped && le32(h + kSumAt) != headerSum(h)) {
            if (last)
                fail(QObject::tr("Corrupt index header."));
            continue;
        }
        // The size in bytes at offset 22 comes first; where it is 0, the size is worked out from
        // the count of 512-byte units at offset 20.
        blockSize_ = le16(h + 22);
        if (blockSize_ == 0)
            blockSize_ = quint32(le16(h + 20)) * 512;
        if (blockSize_ < 512 || blockSize_ > 32768 || blockSize_ % 512 != 0)
            fail(QObject::tr("Corrupt index header."));
        const int tagCount = le16(h + 28);
        // More tags would make the table run past the 2048 bytes read into h.
        if (tagCount > kMaxTags)
            fail(QObject::tr("Corrupt index header."));
        tags.clear();
        bool agree = true;
        for (int i = 0; i < tagCount; ++i) {
            const uchar *e = h + 544 + 32 * i;
            auto tag = std::make_shared<MdxTag>();
            tag->headerPage = le32(e);
            char name[12] = {};
            std::memcpy(name, e + 4, 11);
            tag->desc.name = QString::fromLatin1(name).trimmed();
            const qint64 at = qint64(tag->headerPage) * 512;
            uchar th[512];
            // Pages 0 to 3 are the file header itself, so no tag or tree page may have a number
            // below 4.
            if (tag->headerPage < 4 || at + 512 > fileSize_ || ::pread(fd, th, 512, at) != 512)
                fail(QObject::tr("Corrupt tag header (%1).").arg(tag->desc.name));
            char expr[221] = {};
            std::memcpy(expr, th + 24, 220);
            tag->desc.expression = codec_.decode(expr, int(std::strlen(expr))).trimmed();
            const quint8 format = th[8];
            tag->desc.descending = format & 0x08;
            tag->desc.unique = (format & 0x40) || th[23] != 0;
            try {
                tag->expr = KeyExpr::compile(tag->desc.expression, fields_, raw_);
            } catch (const EDBEngineError &) {
                fail(QObject::tr("Unsupported index expression %1 (%2).")
                         .arg(tag->desc.expression, tag->desc.name));
            }
            // The stored lengths and type must agree with the compiled expression, because the key
            // readers go by expr.diskLength. An item needs 4 bytes for its number besides the key,
            // and a block must hold at least two items.
            const int keyLen = le16(th + 12);
            const int itemLen = le16(th + 18);
            if (keyLen != tag->expr.diskLength || char(th[9]) != tag->expr.type || itemLen < keyLen + 4 ||
                quint32(itemLen) * 2 + 12 > blockSize_)
                fail(QObject::tr("Corrupt tag header (%1).").arg(tag->desc.name));
            tag->desc.fields = tag->expr.fieldNames;
            tag->desc.caseInsensitive =
                tag->desc.expression.startsWith(QLatin1String("UPPER("), Qt::CaseInsensitive);
            tag->store = TagStore(tag->expr.keyLength, tag->desc.descending);
            tag->root = le32(th);
            // A shared writer may have added the root's page after the size was taken, so the size
            // is measured again before the root is refused.
            if (tag->root >= 4 && qint64(tag->root) * 512 + blockSize_ > fileSize_)
                fileSize_ = ::lseek(fd, 0, SEEK_END);
            if (tag->root < 4 || qint64(tag->root) * 512 + blockSize_ > fileSize_)
                fail(QObject::tr("Invalid root page %1 (tag %2).").arg(tag->root).arg(tag->desc.name));
            // Roots that differ mean the tag headers and the file header come from different
            // moments of a commit, so everything is read again.
            if (rootsStamped && le32(h + kRootsAt + 4 + 4 * i) != tag->root)
                agree = false;
            tag->itemLen = itemLen;
            tags.push_back(std::move(tag));
        }
        if (agree)
            break;
        if (last) {
            // With this off, canEditInPlace returns false for the file.
            rootsStamped = false; // the tag headers were written since by someone else: theirs hold
            break;
        }
    }
    // Tag objects live on across a reload (cursors hold them): the same names take the new
    // places and come back unloaded.
    for (auto &t : tags) {
        for (const auto &old : tags_) {
            if (old->desc.name.compare(t->desc.name, Qt::CaseInsensitive) == 0 &&
                old->desc.expression == t->desc.expression) {
                old->desc = t->desc;
                old->headerPage = t->headerPage;
                old->root = t->root;
                old->itemLen = t->itemLen;
                old->store.clear();
                old->loaded = false;
                t = old;
                break;
            }
        }
    }
    tags_ = std::move(tags);
    closer.keep = true;
    fd_ = fd;
    stamped_ = std::memcmp(h + kStampAt, kStamp, 4) == 0;
    indexedCount_ = stamped_ ? le32(h + kStampAt + 4) : 0;
    generation_ = stamped_ ? le32(h + kStampAt + 8) : 0;
    rootsStamped_ = rootsStamped;
    pageCount_ = le32(h + 32);
    // Without stamped roots there is no record of the last whole write, so the present page count
    // serves as the starting point.
    baseline_ = rootsStamped ? le32(h + kBaselineAt) : pageCount_;
    // These first 260 bytes are what commitHeader later copies and patches.
    header_ = QByteArray(reinterpret_cast<const char *>(h), kSumAt + 4);
    inode_ = quint64(st.st_ino);
}

// Opens the file by its name, not through fd_, since fd_ would go on showing a replaced file. A
// different inode tells of a replacement, a different generation of a commit made inside the same
// file.
bool MdxFile::changedOnDisk() const
{
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // gone: the next read reports it
    struct stat st {};
    uchar h[kStampAt + 12];
    const bool read = ::fstat(fd, &st) == 0 && ::pread(fd, h, sizeof h, 0) == qint64(sizeof h);
    ::close(fd);
    if (!read)
        return false;
    if (quint64(st.st_ino) != inode_)
        return true;
    return std::memcmp(h + kStampAt, kStamp, 4) == 0 && le32(h + kStampAt + 8) != generation_;
}

// epoch_ also moves in adoptReplaced and adoptCommit, that is, wherever page numbers or roots held
// from before may no longer apply.
void MdxFile::reload()
{
    readHeader();
    ++epoch_;
}

void MdxFile::adoptReplaced()
{
    // The file at our path was replaced by the one we wrote: read its pages from now on.
    closeFile();
    // If this open fails, fd_ stays -1 and the next page read tries again through openFile.
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
        inode_ = quint64(st.st_ino);
        fileSize_ = st.st_size;
    }
    ++epoch_;
}

MdxFile::~MdxFile()
{
    closeFile();
}

void MdxFile::openFile()
{
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw EDBEngineError(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist.\nFile: ") + path_, path_);
    fileSize_ = ::lseek(fd_, 0, SEEK_END);
}

// The cached pages go with the descriptor, since their numbers mean something only in that file.
void MdxFile::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pages_.clear();
}

// Returns a page with its key count and kind worked out, from the cache when it is there. The
// result is a copy, so it stays good when the cache is emptied.
MdxFile::Node MdxFile::node(const MdxTag &tag, quint32 page)
{
    const auto hit = pages_.constFind(page);
    if (hit != pages_.constEnd())
        return *hit;
    if (fd_ < 0)
        openFile();
    Node n;
    n.block = readBlock(fd_, page);
    const uchar *b = reinterpret_cast<const uchar *>(n.block.constData());
    n.count = int(le32(b));
    const int maxItems = int((blockSize_ - 8) / quint32(tag.itemLen));
    if (n.count < 0 || n.count > maxItems)
        fail(QObject::tr("Invalid key count at index page %1.").arg(page));
    // An interior page has one more child than keys, and that last child stands right after the
    // last item. Zero there marks a leaf. A page too full for those 4 bytes must be a leaf: at 8
    // bytes an item, 127 items and the 8-byte page head fill 1024 bytes completely.
    const bool hasTail = 8 + n.count * tag.itemLen + 4 <= int(blockSize_);
    n.leaf = !hasTail || le32(b + 8 + n.count * tag.itemLen) == 0;
    // The cache is dropped as a whole at 256 pages, which limits memory without keeping track of
    // use.
    if (pages_.size() >= 256)
        pages_.clear();
    pages_.insert(page, n);
    return n;
}

// In an interior page i may equal n.count, which is the last child. In a leaf the same 4 bytes are
// the record number, and recAt uses that.
quint32 MdxFile::child(const MdxTag &tag, const Node &n, int i) const
{
    return le32(reinterpret_cast<const uchar *>(n.block.constData()) + 8 + i * tag.itemLen);
}

// Record numbers run from 1 to recordCount_; anything else throws, so a caller cannot be led to a
// record outside the table.
quint32 MdxFile::recAt(const MdxTag &tag, const Node &n, int i) const
{
    const quint32 rec = child(tag, n, i);
    if (rec == 0 || rec > recordCount_)
        fail(QObject::tr("Invalid record number %1 in tag %2.").arg(rec).arg(tag.desc.name));
    return rec;
}

// Gives the memory form of a stored key, keyLength bytes. Dates are kept on disk as a plain
// double, low half first, and numbers as packed decimal.
void MdxFile::keyAt(const MdxTag &tag, const Node &n, int i, char *out) const
{
    const uchar *item = reinterpret_cast<const uchar *>(n.block.constData()) + 8 + i * tag.itemLen;
    if (tag.expr.type == 'C')
        std::memcpy(out, item + 4, size_t(tag.expr.diskLength));
    else if (tag.expr.type == 'N')
        orderedDouble(bcdToDouble(item + 4), out);
    else
        orderedDouble(std::bit_cast<double>(quint64(le32(item + 4)) | quint64(le32(item + 8)) << 32), out);
}

// Counts entries by walking the tree's pages, without filling the tag's store. Each page may be
// met once, so a loop in a damaged file ends in an error and not in an endless walk.
qint64 MdxFile::countOnDisk(const MdxTag &tag)
{
    qint64 total = 0;
    std::unordered_set<quint32> seen;
    std::vector<quint32> todo{tag.root};
    while (!todo.empty()) {
        const quint32 page = todo.back();
        todo.pop_back();
        if (!seen.insert(page).second)
            fail(QObject::tr("Index page %1 is linked twice (tag %2).").arg(page).arg(tag.desc.name));
        const Node n = node(tag, page);
        if (n.leaf) {
            total += n.count;
            continue;
        }
        for (int i = 0; i <= n.count; ++i)
            todo.push_back(child(tag, n, i));
    }
    return total;
}

void MdxFile::fail(const QString &what) const
{
    throw EDBEngineError(dbierr::INDEXCORRUPT, what + QLatin1String("\nFile: ") + path_, path_);
}

std::shared_ptr<MdxTag> MdxFile::tag(const QString &name)
{
    for (auto &t : tags_)
        if (t->desc.name.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

QByteArray MdxFile::readBlock(int fd, quint32 page) const
{
    // Page numbers count 512-byte units whatever the block size, so page 4 starts at byte 2048 and
    // a 1024-byte block spans two numbers.
    const qint64 at = qint64(page) * 512;
    if (page >= 4 && at + blockSize_ > fileSize_)
        fileSize_ = ::lseek(fd, 0, SEEK_END); // shared writers add pages at the end
    if (page < 4 || at + blockSize_ > fileSize_)
        fail(QObject::tr("Invalid index page %1.").arg(page));
    QByteArray b(int(blockSize_), Qt::Uninitialized);
    if (::pread(fd, b.data(), blockSize_, at) != qint64(blockSize_))
        fail(QObject::tr("Read failure at index page %1.").arg(page));
    return b;
}

// Fills the tag's store from its pages once; later calls return at once. loaded is set only at the
// end, so after a throw the next call clears the partial store and starts over.
void MdxFile::load(MdxTag &tag)
{
    if (tag.loaded)
        return;
    tag.store.clear();
    if (tag.headerPage == 0) { // new tag, not in a file yet
        tag.loaded = true;
        return;
    }
    if (fd_ < 0)
        openFile();
    const int fd = fd_;
    // The root as of the header we read: a shared writer may have committed a newer one since.
    const quint32 root = tag.root;
    const int diskLen = tag.expr.diskLength;
    const int itemLen = tag.itemLen;
    const int maxItems = int((blockSize_ - 8) / quint32(itemLen));
    const int kl = tag.expr.keyLength;
    std::vector<char> key(size_t(kl) + 1);
    std::vector<char> prev(size_t(kl) + 1);
    bool havePrev = false;
    quint32 prevRec = 0;
    std::unordered_set<quint32> seen;
    // Depth-first walk in key order with an explicit stack of (page, next child).
    struct Frame {
        QByteArray block;
        int count;
        int next;
    };
    std::vector<Frame> stack;
    auto push = [&](quint32 page) {
        // A page met twice or a depth above 64 cannot come from a sound tree, and either would
        // otherwise keep the walk going.
        if (!seen.insert(page).second || stack.size() > 64)
            fail(QObject::tr("Index page %1 is linked twice (tag %2).").arg(page).arg(tag.desc.name));
        QByteArray b = readBlock(fd, page);
        const int n = int(le32(reinterpret_cast<const uchar *>(b.constData())));
        if (n < 0 || n > maxItems)
            fail(QObject::tr("Invalid key count at index page %1.").arg(page));
        stack.push_back({std::move(b), n, 0});
    };
    push(root);
    while (!stack.empty()) {
        Frame &f = stack.back();
        const uchar *b = reinterpret_cast<const uchar *>(f.block.constData());
        const bool hasTail = 8 + f.count * itemLen + 4 <= int(blockSize_);
        const quint32 tail = hasTail ? le32(b + 8 + f.count * itemLen) : 0;
        if (tail == 0) {
            // Leaf: record numbers and keys.
            for (int i = 0; i < f.count; ++i) {
                const uchar *item = b + 8 + i * itemLen;
                const quint32 rec = le32(item);
                if (rec == 0 || rec > recordCount_)
                    fail(QObject::tr("Invalid record number %1 in tag %2.").arg(rec).arg(tag.desc.name));
                const char *dk = reinterpret_cast<const char *>(item + 4);
                if (tag.expr.type == 'C')
                    std::memcpy(key.data(), dk, size_t(diskLen));
                else if (tag.expr.type == 'N')
                    orderedDouble(bcdToDouble(item + 4), key.data());
                else
                    orderedDouble(
                        std::bit_cast<double>(quint64(le32(item + 4)) | quint64(le32(item + 8)) << 32),
                        key.data());
                // appendSorted trusts its caller, so the order is checked here. Equal keys must
                // have rising record numbers, and in a unique tag they may not occur at all.
                if (havePrev) {
                    const int c = tag.store.compareKeys(prev.data(), key.data(), kl);
                    if (c > 0 || (c == 0 && (tag.desc.unique || prevRec >= rec)))
                        fail(QObject::tr("Keys out of order in tag %1.").arg(tag.desc.name));
                }
                tag.store.appendSorted(key.data(), rec);
                std::swap(prev, key);
                prevRec = rec;
                havePrev = true;
            }
            stack.pop_back();
            continue;
        }
        // next runs from 0 to count inclusive, as there is one child more than keys. The keys of
        // interior pages are not read, since every entry is in a leaf.
        if (f.next > f.count) {
            stack.pop_back();
            continue;
        }
        const quint32 child = le32(b + 8 + f.next * itemLen);
        // Advance before the push: push may move the stack's frames, after which f and b must not
        // be used.
        ++f.next;
        push(child);
    }
    tag.loaded = true;
}

void MdxFile::loadAll()
{
    for (auto &t : tags_)
        load(*t);
}

bool MdxFile::canEditInPlace() const
{
    // Pages replaced by copies are not used again (another user's cursor may still walk the
    // tree they belong to); the next whole write drops them. It comes once they are as many
    // as the pages in use and a few more, so that a small file does not grow many times over.
    return stamped_ && rootsStamped_ && blockSize_ == kBlockSize && !tags_.empty() &&
           pageCount_ >= 4 && quint64(pageCount_) <= 2 * quint64(baseline_) + 32;
}

QByteArray MdxFile::block(quint32 page)
{
    if (fd_ < 0)
        openFile();
    return readBlock(fd_, page);
}

// The reverse of keyAt; dst must have room for expr.diskLength bytes.
void MdxFile::toDiskKey(const MdxTag &tag, const char *key, uchar *dst) const
{
    if (tag.expr.type == 'C') {
        std::memcpy(dst, key, size_t(tag.expr.diskLength));
    } else if (tag.expr.type == 'N') {
        doubleToBcd(fromOrderedDouble(key), dst);
    } else {
        const quint64 bits = std::bit_cast<quint64>(fromOrderedDouble(key));
        putLe32(dst, quint32(bits));
        putLe32(dst + 4, quint32(bits >> 32));
    }
}

// Gives a number key the exact bytes that keyAt would return after a trip through the file, so
// that comparing it with stored keys can find equality. Other key types keep their bytes on disk
// and need nothing.
void MdxFile::normalizeKey(const MdxTag &tag, char *key) const
{
    // Numbers go through the packed decimal form and may come back a little different.
    if (tag.expr.type != 'N')
        return;
    uchar bcd[12];
    doubleToBcd(fromOrderedDouble(key), bcd);
    orderedDouble(bcdToDouble(bcd), key);
}

// Builds the header of the next commit but writes nothing and leaves this object as it is;
// adoptCommit takes it over afterwards. roots must be in the order of tags_. The baseline is left
// alone, so that canEditInPlace goes on measuring growth from the last whole write.
QByteArray MdxFile::commitHeader(quint32 indexedCount, quint32 pages, const std::vector<quint32> &roots) const
{
    QByteArray out = header_;
    uchar *h = reinterpret_cast<uchar *>(out.data());
    const QDate today = QDate::currentDate();
    h[44] = uchar(today.year() - 1900);
    h[45] = uchar(today.month());
    h[46] = uchar(today.day());
    putLe32(h + 32, pages);
    putLe32(h + kStampAt + 4, indexedCount);
    putLe32(h + kStampAt + 8, generation_ + 1);
    for (size_t i = 0; i < roots.size() && i < size_t(kMaxTags); ++i)
        putLe32(h + kRootsAt + 4 + 4 * i, roots[i]);
    // Must come after every other change, because the sum covers them all.
    putLe32(h + kSumAt, headerSum(h));
    return out;
}

// Patches the 16-byte table name in an existing file, so "orders.dbf" is stored as ORDERS followed
// by zeros. The generation is not raised, so changedOnDisk does not report this change. Returns
// false when the file cannot be opened, read or written.
bool MdxFile::setTableName(const QString &path, const QString &tableName)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    uchar h[kSumAt + 4];
    bool ok = ::pread(fd, h, sizeof h, 0) == ssize_t(sizeof h);
    if (ok) {
        const bool rootsStamped = std::memcmp(h + kStampAt, kStamp, 4) == 0 && std::memcmp(h + kRootsAt, kRootsMark, 4) == 0;
        // A header whose sum is wrong is left untouched; a new sum over it would make the damage
        // look valid.
        if (rootsStamped && le32(h + kSumAt) != headerSum(h)) {
            ok = false;
        } else {
            const QByteArray base = QFileInfo(tableName).completeBaseName().toUpper().toLatin1().left(16);
            std::memset(h + 4, 0, 16);
            std::memcpy(h + 4, base.constData(), size_t(base.size()));
            if (rootsStamped)
                putLe32(h + kSumAt, headerSum(h));
            ok = pwriteAll(fd, h, sizeof h, 0) && ::fsync(fd) == 0;
        }
    }
    ::close(fd);
    return ok;
}

// To be called with the header that has been written. It needs the full 260 bytes and roots in the
// order of tags_. Cached pages are dropped, while loaded stores are not touched.
void MdxFile::adoptCommit(const QByteArray &header)
{
    const uchar *h = reinterpret_cast<const uchar *>(header.constData());
    header_ = header;
    pageCount_ = le32(h + 32);
    indexedCount_ = le32(h + kStampAt + 4);
    generation_ = le32(h + kStampAt + 8);
    for (size_t i = 0; i < tags_.size(); ++i)
        tags_[i]->root = le32(h + kRootsAt + 4 + 4 * i);
    pages_.clear();
    ++epoch_;
}

// Makes a loaded, empty tag from a description. A given expression wins over the field list;
// otherwise the fields are joined, so A and B without regard to case become UPPER(A+B).
std::unique_ptr<MdxTag> MdxFile::makeTag(const IndexDesc &d) const
{
    auto tag = std::make_unique<MdxTag>();
    tag->desc = d;
    QString expr = d.expression.trimmed();
    if (expr.isEmpty()) {
        if (d.fields.isEmpty())
            badExpression(d.name, QObject::tr("No fields"));
        expr = d.fields.join(QLatin1Char('+'));
        if (d.caseInsensitive)
            expr = QLatin1String("UPPER(") + expr + QLatin1Char(')');
    }
    tag->expr = KeyExpr::compile(expr, fields_, raw_);
    tag->desc.expression = expr;
    tag->desc.fields = tag->expr.fieldNames;
    tag->desc.caseInsensitive = expr.startsWith(QLatin1String("UPPER("), Qt::CaseInsensitive);
    // A tag without a name takes that of its first field. Either way it must have at most 10
    // characters, start with a letter and be plain ASCII, which fits the 10 bytes save writes in
    // the tag table.
    QString name = d.name.trimmed().toUpper();
    if (name.isEmpty())
        name = tag->expr.fieldNames.value(0).toUpper();
    if (name.size() > 10 || name.isEmpty() || !name[0].isLetter())
        throw EDBEngineError(dbierr::INVALIDIDXDESC, QObject::tr("Invalid index name: %1").arg(d.name));
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127)
            throw EDBEngineError(dbierr::INVALIDIDXDESC, QObject::tr("Invalid index name: %1").arg(d.name));
    tag->desc.name = name;
    tag->desc.primary = false;
    tag->store = TagStore(tag->expr.keyLength, d.descending);
    tag->loaded = true;
    return tag;
}

// Builds the complete file in memory, writes it to a .tmp file beside the index and syncs it. It
// then either renames it into place or, for SaveMode::Beside, returns its path for the caller to
// do so.
QString MdxFile::save(const QString &tableName, quint32 indexedCount, SaveMode mode)
{
    // The new file is made from the stores alone, so a tag that was not loaded would lose its
    // entries.
    loadAll();
    const int ppb = int(kBlockSize / 512);
    QByteArray out(2048, '\0');
    uchar *h = reinterpret_cast<uchar *>(out.data());
    const QDate today = QDate::currentDate();
    auto putDate = [&](uchar *p) {
        p[0] = uchar(today.year() - 1900);
        p[1] = uchar(today.month());
        p[2] = uchar(today.day());
    };
    h[0] = 2;
    putDate(h + 1);
    const QByteArray base = QFileInfo(tableName).completeBaseName().toUpper().toLatin1().left(16);
    std::memcpy(h + 4, base.constData(), size_t(base.size()));
    putLe16(h + 20, quint16(ppb));
    putLe16(h + 22, quint16(kBlockSize));
    h[24] = 1;
    h[25] = 0x30;
    h[26] = 0x20;
    putLe16(h + 28, quint16(tags_.size()));
    putDate(h + 44);
    const quint32 generation = generation_ + 1;
    std::memcpy(h + kStampAt, kStamp, 4);
    putLe32(h + kStampAt + 4, indexedCount);
    putLe32(h + kStampAt + 8, generation);

    {
        // room for every tag's pages at once: the file is built in memory without moving it
        qint64 blocks = 0;
        for (const auto &t : tags_) {
            // 4 bytes of number plus the key, rounded up to a multiple of 4: a 10-byte key takes
            // 16.
            const int itemLen = (t->expr.diskLength + 4 + 3) / 4 * 4;
            const qint64 perPage = std::max<qint64>(2, (qint64(kBlockSize) - 12) / itemLen);
            const qint64 leaves = t->store.size() / perPage + 1;
            blocks += 2 + leaves + leaves / (perPage - 1) + 8;
        }
        out.reserve(qsizetype(2048 + blocks * qint64(kBlockSize)));
    }
    // Appending may move the buffer, so a pointer from at() must be fetched again after each
    // newBlock. Numbers rise by two, starting at page 4.
    auto newBlock = [&]() -> quint32 {
        const quint32 page = quint32(out.size() / 512);
        out.append(qsizetype(kBlockSize), '\0');
        return page;
    };
    auto at = [&](quint32 page) { return reinterpret_cast<uchar *>(out.data()) + qint64(page) * 512; };

    // Tag table entries form a binary tree by name (left, right, parent threads).
    std::vector<int> left(tags_.size(), 0), right(tags_.size(), 0), parent(tags_.size(), 0);
    // Links are tag positions counted from 1, with 0 for none. Tags M, C, T in this order give M
    // left 2 and right 3, and both others parent 1.
    for (size_t i = 1; i < tags_.size(); ++i) {
        size_t cur = 0;
        for (;;) {
            const bool less = tags_[i]->desc.name < tags_[cur]->desc.name;
            int &slot = less ? left[cur] : right[cur];
            if (slot == 0) {
                slot = int(i) + 1;
                parent[i] = int(cur) + 1;
                break;
            }
            cur = size_t(slot - 1);
        }
    }

    for (size_t ti = 0; ti < tags_.size(); ++ti) {
        MdxTag &tag = *tags_[ti];
        const int diskLen = tag.expr.diskLength;
        const int itemLen = (diskLen + 4 + 3) / 4 * 4;
        // 12 bytes are set aside: 8 for the page head and 4 after the last item, where an interior
        // page has its last child and a leaf the zero that marks it. A number key with 16-byte
        // items gets 63 a page.
        const int maxKeys = int((kBlockSize - 12) / quint32(itemLen));
        const quint8 format = quint8((tag.expr.onlyField ? 0x10 : 0) | (tag.desc.descending ? 0x08 : 0) |
                                     (tag.desc.unique ? 0x40 : 0));
        // The tag header gets its page first but is filled last, when the root is known.
        const quint32 headerPage = newBlock();
        tag.headerPage = headerPage;

        auto writeDiskKey = [&](uchar *dst, const char *key) {
            if (tag.expr.type == 'C') {
                std::memcpy(dst, key, size_t(diskLen));
            } else if (tag.expr.type == 'N') {
                doubleToBcd(fromOrderedDouble(key), dst);
            } else {
                const quint64 bits = std::bit_cast<quint64>(fromOrderedDouble(key));
                putLe32(dst, quint32(bits));
                putLe32(dst + 4, quint32(bits >> 32));
            }
        };

        // Leaves, filled evenly.
        struct Node {
            quint32 page;
            TagStore::Pos lastPos;
        };
        std::vector<Node> level;
        const qint64 n = tag.store.size();
        // An empty tag still gets one empty leaf, so that its root is a real page.
        const qint64 leafCount = std::max<qint64>(1, (n + maxKeys - 1) / maxKeys);
        TagStore::Pos pos = tag.store.begin();
        quint32 prevLeaf = 0;
        for (qint64 l = 0; l < leafCount; ++l) {
            // The remainder goes one each to the first leaves: 130 entries at 63 a page make
            // leaves of 44, 43 and 43.
            const qint64 take = n / leafCount + (l < n % leafCount ? 1 : 0);
            const quint32 page = newBlock();
            uchar *b = at(page);
            putLe32(b, quint32(take));
            // Each leaf points back to the one before it, and the first holds 0.
            putLe32(b + 4, prevLeaf);
            TagStore::Pos lastPos = pos;
            for (qint64 i = 0; i < take; ++i) {
                uchar *item = b + 8 + i * itemLen;
                putLe32(item, tag.store.recAt(pos));
                writeDiskKey(item + 4, tag.store.keyAt(pos));
                lastPos = pos;
                tag.store.next(pos);
            }
            level.push_back({page, lastPos});
            prevLeaf = page;
        }
        // Interior levels: n keys and n+1 child pointers; key i is the last key below child i.
        while (level.size() > 1) {
            std::vector<Node> up;
            // Rounds up to pages of at most maxKeys + 1 children. 65 children at 63 keys become 33
            // and 32; filling the first page would leave the second with one child and no key.
            const size_t groups = (level.size() + size_t(maxKeys)) / size_t(maxKeys + 1);
            size_t from = 0;
            for (size_t g = 0; g < groups; ++g) {
                const size_t take = level.size() / groups + (g < level.size() % groups ? 1 : 0);
                const quint32 page = newBlock();
                uchar *b = at(page);
                putLe32(b, quint32(take - 1));
                for (size_t i = 0; i < take; ++i) {
                    uchar *item = b + 8 + i * size_t(itemLen);
                    putLe32(item, level[from + i].page);
                    // The last child has no key of its own here; its last key goes up to the
                    // parent level through lastPos.
                    if (i + 1 < take)
                        writeDiskKey(item + 4, tag.store.keyAt(level[from + i].lastPos));
                }
                up.push_back({page, level[from + take - 1].lastPos});
                from += take;
            }
            level.swap(up);
        }
        uchar *th = at(headerPage);
        putLe32(th, level.front().page);
        tag.root = level.front().page;
        tag.itemLen = itemLen;
        th[8] = format;
        th[9] = quint8(tag.expr.type);
        putLe16(th + 12, quint16(diskLen));
        putLe16(th + 14, quint16(maxKeys));
        putLe16(th + 18, quint16(itemLen));
        th[23] = tag.desc.unique ? 0x40 : 0;
        // Cutting at 219 leaves a zero at the end of the 220 bytes that readHeader takes.
        const QByteArray expr = codec_.encode(tag.desc.expression).left(219);
        std::memcpy(th + 24, expr.constData(), size_t(expr.size()));

        uchar *e = reinterpret_cast<uchar *>(out.data()) + 544 + 32 * ti; // out may have moved
        putLe32(e, headerPage);
        const QByteArray name = tag.desc.name.toLatin1().left(10);
        std::memcpy(e + 4, name.constData(), size_t(name.size()));
        e[15] = format;
        e[16] = uchar(left[ti]);
        e[17] = uchar(right[ti]);
        e[18] = uchar(parent[ti]);
        e[19] = 0x02;
        e[20] = quint8(tag.expr.type);
    }
    const quint32 pages = quint32(out.size() / 512);
    h = reinterpret_cast<uchar *>(out.data());
    putLe32(h + 32, pages);
    for (auto &t : tags_)
        putLe32(at(t->headerPage) + 4, pages);
    putLe32(h + kBaselineAt, pages);
    std::memcpy(h + kRootsAt, kRootsMark, 4);
    for (size_t ti = 0; ti < tags_.size(); ++ti)
        putLe32(h + kRootsAt + 4 + 4 * ti, tags_[ti]->root);
    // Comes last, once the page count, the baseline and all roots are in the header.
    putLe32(h + kSumAt, headerSum(h));

    const QString tmp = path_ + QLatin1String(".tmp");
    const int fd = ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EDBEngineError(dbierr::OSEACCES, QObject::tr("Cannot create file.\nFile: ") + tmp, tmp);
    // The data must be on disk before the file takes the index's name, or a crash could leave that
    // name on an incomplete file.
    const bool ok = pwriteAll(fd, out.constData(), size_t(out.size()), 0) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(QFile::encodeName(tmp).constData());
        throw EDBEngineError(dbierr::WRITEERR, (writeFailureText() + QLatin1String("\nFile: ")) + path_, path_);
    }
    // From here on this object describes the new file. After SaveMode::Beside an open fd_ still
    // reads the old one until adoptReplaced is called.
    generation_ = generation;
    indexedCount_ = indexedCount;
    stamped_ = true;
    rootsStamped_ = true;
    pageCount_ = pages;
    baseline_ = pages;
    header_ = out.left(kSumAt + 4);
    blockSize_ = kBlockSize;
    dirty = false;
    if (mode == SaveMode::Beside)
        return tmp; // the caller puts it in place with the table's other new files
    rewriteStep();
    // rename swaps the file in one step, so other users find either the old index or the new one
    // under the name, and those with the old one open can go on reading it.
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path_).constData()) != 0) {
        ::unlink(QFile::encodeName(tmp).constData());
        throw EDBEngineError(dbierr::WRITEERR, (writeFailureText() + QLatin1String("\nFile: ")) + path_, path_);
    }
    adoptReplaced(); // page numbers of the old file mean nothing now
    return path_;
}

} // namespace bde::dbase
