/*
 * Looks up code pages by language driver byte and back, and turns record bytes into UTF-16 text
 * and back. The constructor decodes all 256 byte values of a single-byte page once, into a table
 * and its reverse, and the const methods only read them afterwards. For a multi-byte page both
 * stay unfilled, so each conversion branches on singleByte_ first and goes to the run-time library
 * instead. Upper-casing of non-ASCII bytes is built on decode and encode and inherits their
 * substitutions.
 */
#include "platform/bde/dbase/DbfCodec.h"

#include "platform/rtl/CodePage.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace bde::dbase
{

namespace
{

struct LdidPage {
    quint8 ldid;
    int page;
};

// Language driver bytes as dBase, FoxPro and the BDE write them.
constexpr LdidPage kLdids[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437}, {0x0A, 850},
    {0x0B, 437},  {0x0D, 437},  {0x0E, 850},  {0x0F, 437},   {0x10, 850},  {0x11, 437}, {0x12, 850},
    {0x13, 932},  {0x14, 850},  {0x15, 437},  {0x16, 850},   {0x17, 865},  {0x18, 437}, {0x19, 437},
    {0x1A, 850},  {0x1B, 437},  {0x1C, 863},  {0x1D, 850},   {0x1F, 852},  {0x22, 852}, {0x23, 852},
    {0x24, 860},  {0x25, 850},  {0x26, 866},  {0x37, 850},   {0x40, 852},  {0x4D, 936}, {0x4E, 949},
    {0x4F, 950},  {0x50, 874},  {0x57, 1252}, {0x58, 1252},  {0x59, 1252}, {0x64, 852}, {0x65, 866},
    {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},   {0x6C, 863},  {0x78, 950}, {0x79, 949},
    {0x7A, 936},  {0x7B, 932},  {0x7C, 874},  {0x86, 737},   {0x87, 852},  {0x88, 857}, {0xC8, 1250},
    {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

// Preferred byte per page when writing.
constexpr LdidPage kWrite[] = {
    {0x01, 437},  {0x02, 850}, {0x03, 1252}, {0xC8, 1250}, {0xC9, 1251}, {0xCB, 1253}, {0xCA, 1254},
    {0xCC, 1257}, {0x64, 852}, {0x65, 866},  {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},
    {0x6C, 863},  {0x24, 860}, {0x7C, 874},  {0x7B, 932},  {0x7A, 936},  {0x79, 949},  {0x78, 950},
};

} // namespace

int codePageOfLanguageDriver(quint8 ldid)
{
    for (const auto &e : kLdids)
        if (e.ldid == ldid)
            return e.page;
    return 0;
}

// Several bytes share a page, so a round trip may not give back the same byte: 0x57 reads as 1252,
// and 1252 is written as 0x03. Page 10000 can be read but has no entry here, so it yields 0.
quint8 languageDriverOfCodePage(int codePage)
{
    for (const auto &e : kWrite)
        if (e.page == codePage)
            return e.ldid;
    return 0;
}

// A page that is 0 or not valid on this system falls back to the ANSI page, so codePage() may
// differ from the argument.
DbfCodec::DbfCodec(int codePage)
    : codePage_(codePage && rtl::IsValidCodePage(codePage) ? codePage : rtl::AnsiCodePage())
{
    singleByte_ = rtl::IsSingleByteCodePage(codePage_);
    if (!singleByte_)
        return;
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    const QString chars = rtl::DecodeCodePage(all, codePage_);
    // The table is indexed by byte, so a decoded text of any other length than 256 would misalign
    // it; each byte then stands for the character of its own code.
    for (int b = 0; b < 256; ++b)
        table_[b] = chars.size() == 256 ? chars[b].unicode() : char16_t(b);
    // Runs downwards because insert() replaces an earlier entry: when two bytes decode to the same
    // character, the lower byte is the one written.
    for (int b = 255; b >= 0; --b)
        reverse_.insert(table_[b], char(b));
    asciiIdentity_ = true;
    for (int b = 0; b < 128; ++b)
        asciiIdentity_ = asciiIdentity_ && table_[b] == char16_t(b);
}

DbfCodec::~DbfCodec() = default;

QString DbfCodec::decode(const char *data, int len) const
{
    if (len <= 0)
        return QString();
    if (!singleByte_)
        return rtl::DecodeCodePage(QByteArray(data, len), codePage_);
    QString out(len, Qt::Uninitialized);
    QChar *d = out.data();
    for (int i = 0; i < len; ++i)
        d[i] = QChar(table_[quint8(data[i])]);
    return out;
}

// A false return means the caller has to use decode(). A negative length counts as 0 and empties
// out.
bool DbfCodec::decodeInto(const char *data, int len, QString &out) const
{
    if (!singleByte_)
        return false;
    len = std::max(len, 0);
    if (out.size() != len)
        out.resize(len);
    // data() detaches when a caller still holds the previous text
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    const auto *u = reinterpret_cast<const unsigned char *>(data);
    if (asciiIdentity_) {
        int i = 0;
        unsigned char high = 0;
#ifdef __SSE2__
        // sixteen bytes at a time, widened to UTF-16; the rest as the last sixteen (or eight)
        // bytes again, overlapping what is done, instead of byte by byte
        int highBits = 0;
        // Interleaving with zero bytes turns each byte into a little-endian UTF-16 unit, which is
        // right only for bytes below 128; highBits collects the top bits to tell whether that
        // held.
        const __m128i zero = _mm_setzero_si128();
        const auto widen16 = [&](int at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + at));
            highBits |= _mm_movemask_epi8(bytes);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + at), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + at + 8), _mm_unpackhi_epi8(bytes, zero));
        };
        const auto widen8 = [&](int at) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + at));
            highBits |= _mm_movemask_epi8(bytes);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + at), _mm_unpacklo_epi8(bytes, zero));
        };
        for (; i + 16 <= len; i += 16)
            widen16(i);
        // With 20 bytes, the loop did 0 to 15 and this redoes 4 to 19. With 11 bytes, the branch
        // below does 0 to 7 and then 3 to 10. Neither reads or writes past the end, and overlapped
        // units get the same value twice.
        if (i < len && len >= 16) {
            widen16(len - 16);
            i = len;
        } else if (len - i >= 8) {
            widen8(i);
            widen8(len - 8);
            i = len;
        }
        if (highBits != 0)
            high = 0x80;
#endif
        for (; i < len; ++i) {
            high |= u[i];
            d[i] = u[i];
        }
        // One byte of 128 or more anywhere sends the whole text through the table below,
        // overwriting what was widened.
        if (high < 0x80)
            return true;
    }
    for (int i = 0; i < len; ++i)
        d[i] = table_[u[i]];
    return true;
}

QByteArray DbfCodec::encode(const QString &text) const
{
    if (!singleByte_)
        return rtl::EncodeCodePage(text, codePage_);
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    const QChar *s = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = s[i].unicode();
        // Works per UTF-16 unit, so a character stored as a surrogate pair becomes two '?'.
        d[i] = (c < 128 && table_[c] == c) ? char(c) : reverse_.value(c, '?');
    }
    return out;
}

bool DbfCodec::canEncode(const QString &text) const
{
    if (!singleByte_)
        return rtl::CanEncode(text, codePage_);
    // Applies the same test as encode(), so true means that encode() substitutes nothing.
    for (const QChar c : text)
        if (!(c.unicode() < 128 && table_[c.unicode()] == c.unicode()) && !reverse_.contains(c.unicode()))
            return false;
    return true;
}

QByteArray DbfCodec::upper(const QByteArray &bytes) const
{
    bool ascii = true;
    for (char c : bytes)
        if (quint8(c) >= 128) {
            ascii = false;
            break;
        }
    if (ascii)
        return bytes.toUpper();
    QByteArray out = encode(decode(bytes).toUpper());
    // Upper-casing can change the length: in page 1252 "aß" becomes "ASS", which is cut back to
    // "AS". A shorter result is padded with blanks.
    if (out.size() != bytes.size()) // keep key widths fixed
        out = out.leftJustified(bytes.size(), ' ', true);
    return out;
}

} // namespace bde::dbase
