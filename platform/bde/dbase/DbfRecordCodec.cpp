// The dBase table driver: the values of a record's fields, read from its bytes and written into
// them.
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

// Turns the bytes of a dBase record into values and values back into bytes. Reading starts from
// the current record in curData_: decode() builds a QVariant, while rawValue(), rawValues() and
// fieldValues() avoid that step by filling RawValue structures, with decodeScalar() and its small
// parsers doing the number, date and logical cells for both routes. Writing goes into a record
// buffer the caller supplies, through encodeField() or the direct encoders of the bulk calls. The
// record calls check texts against the code page first, then encode the plain fields, and encode
// memos last because those reach the memo file. A curRec_ of zero or less means there is no
// current record, and reads then give null.
QVariant DbfTable::value(int field) const
{
    if (curRec_ <= 0 || field < 0 || field >= fields_.size())
        return QVariant();
    return decode(field, curData_);
}

// Hands out the cell's own bytes without decoding or copying them. The pointer leads into curData_
// and the text has no terminator, so use the returned length and do not keep the pointer once the
// record changes. The result -1 means the text must be read another way; 0 is a blank cell.
int DbfTable::asciiText(int field, const char **text) const
{
    if (curRec_ <= 0 || field < 0 || field >= fields_.size() || !codec_->asciiIdentity())
        return -1;
    const RawField &f = raw_[size_t(field)];
    if (f.type != 'C')
        return -1;
    const char *p = curData_ + f.offset;
    int len = f.length;
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == 0))
        --len;
    // From 0x80 up the meaning of a byte depends on the table's code page, so a single such byte
    // rules out passing the cell on undecoded.
    for (int i = 0; i < len; ++i)
        if (quint8(p[i]) >= 0x80)
            return -1;
    *text = p;
    return len;
}

bool DbfTable::isNull(int field) const
{
    if (curRec_ <= 0 || field < 0 || field >= fields_.size())
        return true;
    const RawField &f = raw_[size_t(field)];
    if (isMemoField(f.type, f.length)) {
        // A memo is null without a block pointer; its text is not read for this.
        const char *p = curData_ + f.offset;
        if (f.length == 4)
            return le32(reinterpret_cast<const uchar *>(p)) == 0;
        // A pointer kept as text is non-zero as soon as it holds one digit from 1 to 9, so blanks
        // and "0000000000" both count as null and the number need not be computed.
        for (int i = 0; i < f.length; ++i)
            if (p[i] >= '1' && p[i] <= '9')
                return false;
        return true;
    }
    // Other types are null when their cell does not decode, so a date cell holding letters is
    // reported as null just like a blank one.
    return !decode(field, curData_).isValid();
}

namespace
{
// Text and Other come out as an invalid QVariant, the same as Null. decode() therefore uses this
// only for types whose values decodeScalar() produces itself.
QVariant rawToVariant(const RawValue &v)
{
    switch (v.kind) {
    case RawValue::Integer:
        return v.i;
    case RawValue::Float:
        return v.d;
    case RawValue::Boolean:
        return v.i != 0;
    case RawValue::Date:
        return QDate::fromJulianDay(v.i);
    case RawValue::Null:
    case RawValue::Text:
    case RawValue::Other:
        break;
    }
    return QVariant();
}
} // namespace

namespace
{
// Powers of ten up to 1e22 are exact in a double, which the single division in plainNumber()
// depends on. Its limit of 18 digits keeps the index inside the table.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr quint64 kSpaceWord = 0x2020202020202020ull;

// True when all eight bytes are decimal digits: each byte's high half is 3 and its low half at
// most 9 (adding 6 then leaves the high half 3).
inline bool allDigits(quint64 w)
{
    const quint64 high = (w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;
    // '9' is 0x39 and becomes 0x3F, still with high half 3, while ':' is 0x3A and becomes 0x40. A
    // carry out of a byte cannot produce a wrong yes, since a byte large enough to carry already
    // fails the first test.
    const quint64 low = ((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;
    return (high | low) == 0;
}

// The usual form of a number cell, right-aligned "-123.45", read in one pass: false for any
// other, which goes the long way.
inline bool plainNumber(const char *p, int len, bool integer, RawValue &out)
{
    const char *q = p, *end = p + len;
    // leading blanks a word at a time
    while (end - q >= 8) {
        quint64 w;
        std::memcpy(&w, q, 8);
        if (w != kSpaceWord) {
            // The XOR leaves zero bytes where there are blanks, so the count of trailing zero bits
            // divided by 8 is the number of leading blanks. For "   -12.5" the lowest set bit is
            // bit 24, and q moves on by 3. This takes the first character to be the lowest byte,
            // as on a little-endian machine.
            q += std::countr_zero(w ^ kSpaceWord) >> 3;
            break;
        }
        q += 8;
    }
    while (q < end && *q == ' ')
        ++q;
    const bool negative = q < end && *q == '-';
    q += negative ? 1 : 0;
    const char *start = q;
    quint64 digits = 0;
    // The sum may wrap on a very long run of digits. That does no harm, because the count is
    // checked before the sum is used.
    while (q < end && unsigned(*q - '0') < 10u)
        digits = digits * 10 + unsigned(*q++ - '0');
    // A scale of -1 means no point was seen, which differs from 0 for a point with nothing after
    // it, as in "12.".
    int count = int(q - start), scale = -1;
    if (q < end && *q == '.') {
        const char *fraction = ++q;
        while (q < end && unsigned(*q - '0') < 10u)
            digits = digits * 10 + unsigned(*q++ - '0');
        scale = int(q - fraction);
        count += scale;
    }
    // Anything left over, such as a trailing blank, a comma or an exponent, fails here, and so
    // does a cell without digits. Eighteen digits stay below 2^63, so the conversion to qint64 and
    // the change of sign cannot overflow.
    if (q != end || count <= 0 || count > 18)
        return false;
    if (integer && scale <= 0) {
        out.kind = RawValue::Integer;
        out.i = negative ? -qint64(digits) : qint64(digits);
        return true;
    }
    // At most 15 digits and an exact power of ten: the quotient is the correctly rounded value
    // of the text, as from_chars reads it.
    if (integer || digits >= 1000000000000000ull)
        return false;
    scale = std::max(scale, 0);
    // For "-123.45" the digits are 12345 and the scale is 2, so d is 12345 / 100 = 123.45 and the
    // sign is put on afterwards.
    const double d = double(digits) / kPow10[scale];
    out.kind = RawValue::Float;
    out.d = negative ? -d : d;
    // Scale and digits carry the decimal value exactly, here 2 and -12345, beside the rounded
    // double.
    out.scale = qint8(scale);
    out.digits = negative ? -qint64(digits) : qint64(digits);
    return true;
}

// Julian day of a date of the years 1 to 9999, 0 when there is no such day (as QDate counts).
inline qint64 julianDay(int y, int m, int d)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return 0;
    // 2000 is a leap year and 1900 is not, so 29 February 1900 is refused by the next test.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0))
        return 0;
    // The year is counted from March, which puts the leap day at its end: January and February
    // become months 10 and 11 of the year before. For 1 January 2000, a is 1, yy is 6799 and mm is
    // 10, and the sum gives 2451545.
    const int a = (14 - m) / 12;
    const qint64 yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// A date cell "YYYYMMDD": its day when the eight bytes are digits naming a day, else Null.
inline void plainDate(const char *p, int len, RawValue &out)
{
    if (len < 8)
        return;
    quint64 w;
    std::memcpy(&w, p, 8);
    if (!allDigits(w))
        return;
    // Character k of the cell is byte k of the word counted from the lowest, again the
    // little-endian order. The low half of an ASCII digit is its value.
    const auto digit = [w](int k) { return int((w >> (8 * k)) & 0x0F); };
    const int y = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    const int m = digit(4) * 10 + digit(5), d = digit(6) * 10 + digit(7);
    // When there is no such day, out is left untouched, so the caller must have set it to Null
    // beforehand. "20240315" gives ymd 20240315, and "20240230" gives nothing.
    if (const qint64 jd = julianDay(y, m, d)) {
        out.kind = RawValue::Date;
        out.i = jd;
        out.ymd = y * 10000 + m * 100 + d;
    }
}

// A logical cell: T, t, Y, y true; F, f, N, n false; anything else (blank, '?') Null.
inline void plainLogical(const char *p, RawValue &out)
{
    const char c = p[0];
    if (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'F' || c == 'f' || c == 'N' || c == 'n') {
        out.kind = RawValue::Boolean;
        out.i = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
    }
}
} // namespace

// The result tells whether the type is handled here, not whether the cell held a value. A blank or
// unreadable cell of a handled type returns true with kind Null, and keepUnreadCells() relies on
// that. The field index is not checked, so callers must pass a valid one.
bool DbfTable::decodeScalar(int field, const char *rec, RawValue &out) const
{
    const RawField &f = raw_[size_t(field)];
    const char *p = rec + f.offset;
    int len = f.length;
    // The parsers write to out only when they succeed, so a value left from an earlier cell has to
    // be cleared first.
    out.kind = RawValue::Null;
    // A scale of -1 says that no exact digits come with the value; only plainNumber() sets them.
    out.scale = -1;
    switch (f.type) {
    case 'N':
    case 'F': {
        const bool integer = fields_[field].kind == FieldKind::Integer;
        if (plainNumber(p, len, integer, out))
            return true;
        // The long way accepts zero bytes as padding as well as blanks, at both ends of the cell.
        int a = 0;
        while (a < len && (p[a] == ' ' || p[a] == 0))
            ++a;
        while (len > a && (p[len - 1] == ' ' || p[len - 1] == 0))
            --len;
        if (a == len)
            return true;
        // std::from_chars does not accept a leading plus sign, so it is skipped by hand.
        if (p[a] == '+')
            ++a;
        if (integer) {
            qint64 v = 0;
            const auto r = std::from_chars(p + a, p + len, v);
            // The whole text must be used up. "12.50" in an integer field stops at the point and
            // goes on to the floating-point reading below.
            if (r.ec == std::errc() && r.ptr == p + len) {
                out.kind = RawValue::Integer;
                out.i = v;
                return true;
            }
        }
        double d = 0;
        char buf[64];
        const int n = std::min(len - a, 63);
        // A comma is taken as the decimal point, so "3,14" reads as 3.14.
        for (int i = 0; i < n; ++i)
            buf[i] = p[a + i] == ',' ? '.' : p[a + i];
        const auto r = std::from_chars(buf, buf + n, d);
        // Letters, leftover characters and infinities leave the kind at Null, and the call still
        // returns true.
        if (r.ec != std::errc() || r.ptr != buf + n || !std::isfinite(d))
            return true;
        if (integer) {
            out.kind = RawValue::Integer;
            // The fraction is cut off, not rounded: "12.7" in an integer field becomes 12.
            out.i = qint64(d);
        } else {
            out.kind = RawValue::Float;
            out.d = d;
        }
        return true;
    }
    case 'L':
        plainLogical(p, out);
        return true;
    case 'D':
        plainDate(p, len, out);
        return true;
    case 'I':
    case '+': {
        if (len != 4)
            return true;
        const uchar *u = reinterpret_cast<const uchar *>(p);
        out.kind = RawValue::Integer;
        // With the sign bit flipped, the bytes 80 00 00 05 are 5 and 7F FF FF FF is -1. The other
        // tables store plain little-endian two's complement.
        if (level_ == 7 || f.type == '+') // big-endian with the sign bit flipped
            out.i = qint64(qint32(be32(u) ^ 0x80000000u));
        else
            out.i = qint64(qint32(le32(u)));
        return true;
    }
    default:
        return false;
    }
}

// False means the cell cannot be delivered as a RawValue, either because of its type or because
// the codec declined the text; value() is the other way to read it. A text result points into
// texts_, which belongs to the table and is reused by later calls. As this const method changes
// texts_, two threads must not call it on one table together.
bool DbfTable::rawValue(int field, RawValue &out) const
{
    if (curRec_ <= 0 || field < 0 || field >= fields_.size()) {
        out.kind = RawValue::Null;
        return true;
    }
    const RawField &f = raw_[size_t(field)];
    if (f.type != 'C')
        return decodeScalar(field, curData_, out);
    const char *p = curData_ + f.offset;
    const int len = trimmedLength(p, f.length);
    if (len == 0) {
        out.kind = RawValue::Null;
        return true;
    }
    // Two strings per field: the record before may still hold the one, the next text goes into
    // the other without a new allocation.
    if (texts_.size() < size_t(fields_.size()))
        texts_.resize(size_t(fields_.size()));
    auto &pair = texts_[size_t(field)];
    // A string is free for reuse when it is null or when nobody outside shares its data.
    const auto unused = [](const QString &s) { return s.isNull() || s.isDetached(); };
    // The first string is taken if it is free, otherwise the second. If both are still held
    // elsewhere the first is taken anyway, and implicit sharing keeps the other holder's text
    // intact at the price of an allocation.
    QString &text = unused(pair[0]) || !unused(pair[1]) ? pair[0] : pair[1];
    if (!codec_->decodeInto(p, len, text))
        return false;
    out.kind = RawValue::Text;
    out.text = &text;
    return true;
}

// Both arrays need room for one entry per field. The texts belong to the caller, and each Text
// value points at the entry of its own field, so texts must outlive the use of out.
void DbfTable::rawValues(RawValue *out, QString *texts) const
{
    const int n = int(fields_.size());
    for (int i = 0; i < n; ++i) {
        RawValue &v = out[i];
        v.kind = RawValue::Null;
        v.scale = -1;
        if (curRec_ <= 0)
            continue;
        const RawField &f = raw_[size_t(i)];
        if (f.type != 'C') {
            // Other marks a cell that has to be fetched by another route, unlike Null, which is a
            // final answer.
            if (!decodeScalar(i, curData_, v))
                v.kind = RawValue::Other;
            continue;
        }
        const char *p = curData_ + f.offset;
        const int len = trimmedLength(p, f.length);
        if (len == 0)
            continue;
        if (!codec_->decodeInto(p, len, texts[i])) {
            v.kind = RawValue::Other;
            continue;
        }
        v.kind = RawValue::Text;
        v.text = &texts[i];
    }
}

bool DbfTable::fieldValues(const db::TFieldType *types, db::TFieldValue *out, QString *texts) const
{
    // rawValues and the dataset's conversion in one pass, without a value in between
    const int n = int(fields_.size());
    for (int i = 0; i < n; ++i) {
        // A fresh value is needed for each field, because the direct parsers below leave it
        // untouched when the cell is blank or unreadable.
        RawValue v;
        if (curRec_ > 0) {
            const RawField &f = raw_[size_t(i)];
            const char *p = curData_ + f.offset;
            // The common types go straight to their parsers. A number that plainNumber() turns
            // down falls through to decodeScalar() at the end of the chain, which reads it the
            // long way.
            if (f.type == 'C') {
                const int len = trimmedLength(p, f.length);
                if (len > 0) {
                    if (codec_->decodeInto(p, len, texts[i])) {
                        v.kind = RawValue::Text;
                        v.text = &texts[i];
                    } else {
                        v.kind = RawValue::Other;
                    }
                }
            } else if ((f.type == 'N' || f.type == 'F') &&
                       plainNumber(p, f.length, fields_[i].kind == FieldKind::Integer, v)) {
            } else if (f.type == 'D') {
                plainDate(p, f.length, v);
            } else if (f.type == 'L') {
                plainLogical(p, v);
            } else if (!decodeScalar(i, curData_, v)) {
                v.kind = RawValue::Other;
            }
        }
        // A cell that could not be read here, or does not convert to the wanted type, is marked
        // Unassigned so that the caller can tell it from a null.
        if (v.kind == RawValue::Other || !TBDEDataSet::ToFieldValue(v, types[i], out[i]))
            out[i].type = rtl::VarType::Unassigned;
    }
    return true;
}

bool currentValue(const TableDriver &table, int field, RawValue &out)
{
    return table.rawValue(field, out);
}

// Works on any record buffer, not just the current one. Memo types follow their block pointer into
// the memo file, so this can be slow and can throw, while a malformed scalar cell just gives an
// invalid QVariant.
QVariant DbfTable::decode(int field, const char *rec) const
{
    const RawField &f = raw_[size_t(field)];
    const char *p = rec + f.offset;
    int len = f.length;
    switch (f.type) {
    case 'C': {
        while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == 0))
            --len;
        if (len == 0)
            return QVariant();
        return codec_->decode(p, len);
    }
    case 'N':
    case 'F':
    case 'L':
    case 'D': {
        RawValue v;
        decodeScalar(field, rec, v);
        return rawToVariant(v);
    }
    case 'M':
    case 'G':
    case 'B':
    case 'P':
    case 'W': {
        // An eight-byte B field holds a double in the record itself and must not be read as a
        // block pointer.
        if (f.type == 'B' && len == 8) {
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        quint32 block = 0;
        if (len == 4) {
            block = le32(reinterpret_cast<const uchar *>(p));
        } else {
            for (int i = 0; i < len; ++i) {
                if (p[i] >= '0' && p[i] <= '9')
                    block = block * 10 + quint32(p[i] - '0');
                else if (p[i] != ' ' && p[i] != 0)
                    fail(dbierr::MEMOCORRUPT,
                         QObject::tr("Invalid memo pointer in field %1.").arg(fields_[field].name));
                if (block > 0x7FFFFFFF)
                    fail(dbierr::MEMOCORRUPT,
                         QObject::tr("Invalid memo pointer in field %1.").arg(fields_[field].name));
            }
        }
        if (block == 0)
            return QVariant();
        if (!memo_) // a pointer without a memo file to follow is damage, not an empty memo
            fail(dbierr::MEMOCORRUPT,
                 QObject::tr("Field %1 points into a memo file the table does not have.").arg(fields_[field].name));
        // A memo that exists but is empty reads as null, the same as one without a pointer.
        const QByteArray data = memo_->read(block);
        if (data.isEmpty())
            return QVariant();
        // Only M is text in the table's code page; the other memo types are returned as raw bytes.
        if (f.type == 'M')
            return codec_->decode(data);
        return data;
    }
    case 'I':
    case '+': {
        RawValue v;
        decodeScalar(field, rec, v);
        return rawToVariant(v);
    }
    case 'O': {
        if (len != 8)
            return QVariant();
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | quint8(p[i]);
        // The stored form sorts bytewise in numeric order: positive numbers have the sign bit set,
        // negative ones have all bits inverted. So BF F0 and six zero bytes are 1.0, and 40 0F
        // followed by six FF bytes is -1.0.
        bits = (bits & (quint64(1) << 63)) ? bits & ~(quint64(1) << 63) : ~bits;
        return std::bit_cast<double>(bits);
    }
    case 'Y': {
        if (len != 8)
            return QVariant();
        qint64 v;
        std::memcpy(&v, p, 8);
        // The cell is a whole number of ten-thousandths, so 123400 stands for 12.34. The result is
        // a double and cannot tell every unit apart above 2^53 of them.
        return double(v) / 10000.0;
    }
    case 'T':
    case '@': {
        if (len != 8)
            return QVariant();
        const uchar *u = reinterpret_cast<const uchar *>(p);
        // The two types hold the same pair of 32-bit numbers, T with the low byte first and @ with
        // the high byte first.
        const QDateTime dt = f.type == 'T' ? dateTimeFromJulian(qint32(le32(u)), qint32(le32(u + 4)))
                                           : dateTimeFromJulian(qint32(be32(u)), qint32(be32(u + 4)));
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    default:
        return QVariant();
    }
}

// Throws when the text would not survive encoding. Byte arrays are exempt, as a memo stores them
// unchanged, and other field types are not written through the codec.
void DbfTable::checkEncodable(int field, const QVariant &v) const
{
    const char type = raw_[size_t(field)].type;
    if ((type == 'C' || type == 'M') && v.isValid() && !v.isNull() && v.typeId() != QMetaType::QByteArray &&
        !codec_->canEncode(v.toString()))
        fail(dbierr::OUTOFRANGE, QObject::tr("Field %1: the text holds characters that code page %2 of the "
                                             "table cannot store.")
                                     .arg(fields_[field].name)
                                     .arg(codec_->codePage()));
}

namespace
{
bool plainAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
} // namespace

void DbfTable::checkEncodable(int field, QStringView text) const
{
    // Plain ASCII is the same in such a code page, so no QVariant or QString has to be built for
    // the usual text.
    if (codec_->asciiIdentity() && plainAscii(text))
        return;
    checkEncodable(field, QVariant(text.toString()));
}

namespace
{
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// d times 10^decimals rounded to the nearest whole number, when that is surely the rounding of
// d's exact value (the product's error is a single rounding, far from a half); false otherwise.
bool scaledDigits(double d, int decimals, qint64 &out)
{
    if (decimals >= int(std::size(kPowersOfTen)))
        return false;
    const double p = kPowersOfTen[decimals];
    const double x = d * p;
    // Written as a negated comparison so that NaN is turned away too.
    if (!(std::abs(x) < 4503599627370496.0)) // 2^52: whole numbers and halves are exact below
        return false;
    const double r = std::nearbyint(x);
    // exactly d*p - r, rounded once
    const double rest = std::fma(d, p, -r);
    // Near a half the rounded product can mislead. 2.675 with 2 decimals multiplies to 267.5 and
    // rounds to 268, yet the double lies just below 2.675; the rest is about -0.5, so this returns
    // false and the general conversion writes 2.67.
    if (!(std::abs(rest) < 0.4999999))
        return false;
    out = qint64(r);
    return true;
}

// The text of scaled / 10^decimals in fixed notation (no "-" for zero).
std::string_view fixedText(qint64 scaled, int decimals, char *buf)
{
    char digits[24];
    const bool neg = scaled < 0;
    // The sign can be changed without overflow because scaledDigits() keeps the number within
    // 2^52.
    const auto r = std::to_chars(digits, digits + sizeof digits, neg ? -scaled : scaled);
    int n = int(r.ptr - digits);
    char *p = buf;
    if (neg)
        *p++ = '-';
    // at least one digit before the point
    const int lead = n - decimals;
    // With scaled 5 and 2 decimals there is 1 digit and lead is -1: "0." is followed by one
    // filling zero and the 5, giving "0.05".
    if (lead <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int k = lead; k < 0; ++k)
            *p++ = '0';
        std::memcpy(p, digits, size_t(n));
        p += n;
    } else {
        // With scaled 12345 and 2 decimals lead is 3, which gives "123", the point and "45". The
        // caller must pass at least one decimal, or the text would end in a point.
        std::memcpy(p, digits, size_t(lead));
        p += lead;
        *p++ = '.';
        std::memcpy(p, digits + lead, size_t(decimals));
        p += decimals;
    }
    return std::string_view(buf, size_t(p - buf));
}
} // namespace

// Writes the number right-aligned over blanks. The cell is blanked before the checks, so after an
// exception it no longer holds its old value and the buffer must not be stored.
void DbfTable::encodeNumber(int field, double d, char *rec) const
{
    const RawField &f = raw_[size_t(field)];
    char *p = rec + f.offset;
    std::memset(p, ' ', size_t(f.length));
    if (!std::isfinite(d))
        fail(dbierr::OUTOFRANGE, QObject::tr("Invalid number for field %1.").arg(fields_[field].name));
    // fixed notation, correctly rounded, as printf's %.*f writes it
    char buf[640]; // 309 digits, a point and at most 255 decimals
    std::string_view s;
    qint64 scaled = 0;
    // Below 2^53 the conversion to qint64 is exact, and it also turns -0.0 into a plain 0.
    if (f.decimals == 0 && std::abs(d) < 9007199254740992.0 && d == std::trunc(d)) {
        // a whole number: its digits (the same text, sooner)
        const auto r = std::to_chars(buf, buf + sizeof buf, qint64(d));
        s = std::string_view(buf, size_t(r.ptr - buf));
    } else if (f.decimals > 0 && scaledDigits(d, f.decimals, scaled)) {
        // the digits of the value rounded to the decimals, the point put in: the same text,
        // without the general conversion that took a tenth of a long import's time
        s = fixedText(scaled, f.decimals, buf);
    } else {
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, f.decimals);
        s = std::string_view(buf, size_t(r.ptr - buf));
    }
    // Rounding can leave a sign on nothing: -0.4 without decimals comes out as "-0" and is stored
    // as "0".
    if (s.size() >= 2 && s[0] == '-' && s.find_first_not_of("0.", 1) == std::string_view::npos)
        s.remove_prefix(1); // no negative zero
    // A number is refused rather than cut, because losing digits would change its value: 1234.5
    // with one decimal needs 6 characters and does not go into a width of 5.
    if (qsizetype(s.size()) > f.length)
        fail(dbierr::OUTOFRANGE, QObject::tr("Value %1 does not fit field %2.")
                                     .arg(QString::fromLatin1(s.data(), qsizetype(s.size())), fields_[field].name));
    std::memcpy(p + f.length - qsizetype(s.size()), s.data(), s.size());
}

void DbfTable::encodeDate(int field, int y, int m, int d, char *rec) const
{
    char *p = rec + raw_[size_t(field)].offset;
    // The cell has four places for the year, so a year outside 1 to 9999 is stored as a blank
    // date. Month and day are not checked here; the caller must pass a real date.
    if (y >= 1 && y <= 9999) {
        const int digits = y * 10000 + m * 100 + d;
        // The digits are filled in from the last place backwards, so a short year gets leading
        // zeros: 1 March 33 becomes "00330301".
        for (int k = 7, rest = digits; k >= 0; --k, rest /= 10)
            p[k] = char('0' + rest % 10);
    } else
        std::memset(p, ' ', 8);
}

// Fills the cell with blanks and copies as much of the text as fits; a longer text is cut without
// an error. Characters the code page lacks are not reported here, so checkEncodable() has to run
// first.
void DbfTable::encodeText(int field, QStringView text, char *rec) const
{
    const RawField &f = raw_[size_t(field)];
    char *p = rec + f.offset;
    std::memset(p, ' ', size_t(f.length));
    if (codec_->asciiIdentity() && plainAscii(text)) {
        const qsizetype n = std::min<qsizetype>(text.size(), f.length);
        for (qsizetype k = 0; k < n; ++k)
            p[k] = char(text[k].unicode());
        return;
    }
    const QByteArray b = codec_->encode(text.toString());
    std::memcpy(p, b.constData(), size_t(std::min<qsizetype>(b.size(), f.length)));
}

// Writes one value over its cell in rec. For a memo the old cell is read first, so rec must
// already hold either the stored record or blanks. Null becomes blanks for the types written here.
void DbfTable::encodeField(int i, const QVariant &v, char *rec) const
{
    const RawField &f = raw_[size_t(i)];
    char *p = rec + f.offset;
    const bool null = !v.isValid() || v.isNull();
    switch (f.type) {
    case 'C': {
        std::memset(p, ' ', size_t(f.length));
        if (!null) {
            const QByteArray b = codec_->encode(v.toString());
            std::memcpy(p, b.constData(), size_t(std::min<qsizetype>(b.size(), f.length)));
        }
        break;
    }
    case 'N':
    case 'F': {
        std::memset(p, ' ', size_t(f.length));
        // An empty or blank string counts as no number and leaves the cell blank instead of
        // raising an error.
        if (null || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()))
            break;
        bool ok = false;
        const double d = v.typeId() == QMetaType::QString
                             ? v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok)
                             : v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            fail(dbierr::OUTOFRANGE, QObject::tr("Invalid number for field %1.").arg(fields_[i].name));
        encodeNumber(i, d, rec);
        break;
    }
    case 'L':
        p[0] = null ? ' ' : (v.toBool() ? 'T' : 'F');
        break;
    case 'D': {
        QDate d;
        if (!null)
            d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (d.isValid()) {
            int y, m, day;
            d.getDate(&y, &m, &day);
            encodeDate(i, y, m, day, rec);
        } else
            std::memset(p, ' ', 8);
        break;
    }
    case 'M': {
        quint32 old = 0;
        // The block number the record points at now; a blank cell gives 0, meaning there is no
        // earlier memo.
        for (int k = 0; k < f.length; ++k)
            if (p[k] >= '0' && p[k] <= '9')
                old = old * 10 + quint32(p[k] - '0');
        QByteArray data;
        if (!null)
            data = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : codec_->encode(v.toString());
        quint32 block = 0;
        if (!data.isEmpty()) {
            if (old != 0) {
                QByteArray current;
                try {
                    current = memo_->read(old);
                } catch (const EDBEngineError &) {
                    old = 0; // damaged pointer: write a fresh memo
                }
                // Leaving before the cell is blanked keeps the old pointer, and the memo file is
                // not touched at all.
                if (old != 0 && current == data)
                    break; // unchanged: keep the block
            }
            block = memo_->write(data);
        }
        std::memset(p, ' ', size_t(f.length));
        // Empty data leaves block at 0, so the pointer stays blank and the field reads as null.
        if (block != 0) {
            const QByteArray s = QByteArray::number(block).rightJustified(f.length, ' ');
            std::memcpy(p, s.constData(), size_t(f.length));
        }
        break;
    }
    default:
        break; // read-only types keep their bytes
    }
}

// Fields beyond the end of values keep the bytes rec came with.
void DbfTable::encodeRecord(const QVariantList &values, char *rec) const
{
    // A text the table's code page cannot hold is refused before anything is written.
    for (int i = 0; i < fields_.size() && i < values.size(); ++i)
        checkEncodable(i, values[i]);
    // Memos last: a value that does not fit leaves the memo file as it was, as no memo is
    // written in place before the record is known to be whole.
    for (const bool memos : {false, true})
        for (int i = 0; i < fields_.size() && i < values.size(); ++i)
            if ((raw_[size_t(i)].type == 'M') == memos)
                encodeField(i, values[i], rec);
}

// These are the types encodeField() can write. With any other type bulkEncode() would leave a
// blank cell without a word, since it starts from an empty record.
bool DbfTable::bulkWritable() const
{
    for (const RawField &f : raw_)
        if (!std::strchr("CNFLDM", f.type))
            return false;
    return !readOnly_;
}

// A value whose kind matches the field type goes straight to its encoder without a QVariant. Mixed
// pairs, such as a number for a text field, take encodeField() and its conversions, so both routes
// must store the same bytes for the same value.
void DbfTable::encodeBulkValue(int i, const BulkValue &v, char *rec) const
{
    const char type = raw_[size_t(i)].type;
    switch (v.kind) {
    case BulkValue::Null:
        encodeField(i, QVariant(), rec);
        break;
    case BulkValue::Number:
        if (type == 'N' || type == 'F')
            encodeNumber(i, v.number, rec);
        else
            encodeField(i, QVariant(v.number), rec);
        break;
    case BulkValue::Date:
        if (type == 'D')
            encodeDate(i, v.year, v.month, v.day, rec);
        else
            encodeField(i, QVariant(QDate(v.year, v.month, v.day)), rec);
        break;
    case BulkValue::Boolean:
        if (type == 'L')
            rec[raw_[size_t(i)].offset] = v.boolean ? 'T' : 'F';
        else
            encodeField(i, QVariant(v.boolean), rec);
        break;
    case BulkValue::Text:
        if (type == 'C')
            encodeText(i, v.text, rec);
        else
            encodeField(i, QVariant(v.text.toString()), rec);
        break;
    case BulkValue::Other:
        encodeField(i, v.other, rec);
        break;
    }
}

void DbfTable::bulkEncode(const BulkValue *values, int count, char *rec)
{
    checkAppend();
    // Blanks also clear the deletion mark in the first byte and any field without a value. A memo
    // finds no old pointer here and so gets a block of its own.
    std::memset(rec, ' ', size_t(recordLen_));
    const int n = std::min<int>(int(fields_.size()), count);
    // the checks of encodeRecord(), in its order
    for (int i = 0; i < n; ++i) {
        const BulkValue &v = values[i];
        if (v.kind == BulkValue::Text)
            checkEncodable(i, v.text);
        else if (v.kind == BulkValue::Other)
            checkEncodable(i, v.other);
    }
    for (const bool memos : {false, true})
        for (int i = 0; i < n; ++i)
            if ((raw_[size_t(i)].type == 'M') == memos)
                encodeBulkValue(i, values[i], rec);
}

// Changes only the listed fields, with values[k] going to fields[k]. The buffer must hold the
// existing record, since the other cells are kept and a memo is compared with the one it points
// at. The field numbers are not checked.
void DbfTable::bulkEncodeFields(const BulkValue *values, const int *fields, int count, char *rec)
{
    requireWritable();
    for (int k = 0; k < count; ++k) {
        const BulkValue &v = values[k];
        if (v.kind == BulkValue::Text)
            checkEncodable(fields[k], v.text);
        else if (v.kind == BulkValue::Other)
            checkEncodable(fields[k], v.other);
    }
    for (const bool memos : {false, true})
        for (int k = 0; k < count; ++k)
            if ((raw_[size_t(fields[k])].type == 'M') == memos)
                encodeBulkValue(fields[k], values[k], rec);
}

// Has to run after the values were encoded into rec, because it puts old bytes back over the
// blanks written there.
void DbfTable::keepUnreadCells(const QVariantList &values, const char *oldRec, char *rec) const
{
    // A cell we could not read (a date "NotAYear", a number of letters) comes back as an empty
    // value; written back unchanged it keeps its stored bytes instead of becoming blanks.
    for (int i = 0; i < fields_.size() && i < values.size(); ++i) {
        const RawField &f = raw_[size_t(i)];
        if (!std::strchr("NFLD", f.type) || (values[i].isValid() && !values[i].isNull()))
            continue;
        RawValue old;
        // Only a cell that was already unreadable or blank is restored. If it held "20240315", the
        // old kind is Date, so the user really cleared it and the blanks stay.
        if (decodeScalar(i, oldRec, old) && old.kind == RawValue::Null)
            std::memcpy(rec + f.offset, oldRec + f.offset, size_t(f.length));
    }
}

} // namespace bde::dbase
