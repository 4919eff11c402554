#include "platform/rtl/CodePage.h"

#include <QHash>
#include <QMap>
#include <QStringDecoder>
#include <QStringEncoder>

#include <atomic>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <mutex>

namespace rtl
{

namespace
{

struct PageEntry {
    int number;
    const char *label; // Windows' name without the number
    const char *iconv; // candidate iconv names, '|' separated
    bool singleByte;
    bool system; // listed by Windows as a valid code page
};

// Windows code pages with iconv counterparts. Pages iconv lacks on a machine drop out at run time.
const PageEntry kPages[] = {
    {37, "(IBM EBCDIC - U.S./Canada)", "IBM037", true, true},
    {437, "(OEM - United States)", "CP437|IBM437", true, true},
    {500, "(IBM EBCDIC - International)", "IBM500", true, true},
    {708, "(Arabic - ASMO)", "ASMO-708|ISO-8859-6", true, true},
    {737, "(OEM - Greek 437G)", "CP737", true, true},
    {775, "(OEM - Baltic)", "CP775|IBM775", true, true},
    {850, "(OEM - Multilingual Latin I)", "CP850|IBM850", true, true},
    {852, "(OEM - Latin II)", "CP852|IBM852", true, true},
    {855, "(OEM - Cyrillic)", "CP855|IBM855", true, true},
    {857, "(OEM - Turkish)", "CP857|IBM857", true, true},
    {858, "(OEM - Multilingual Latin I + Euro)", "CP858|IBM858", true, true},
    {860, "(OEM - Portuguese)", "CP860|IBM860", true, true},
    {861, "(OEM - Icelandic)", "CP861|IBM861", true, true},
    {862, "(OEM - Hebrew)", "CP862|IBM862", true, true},
    {863, "(OEM - Canadian French)", "CP863|IBM863", true, true},
    {864, "(OEM - Arabic)", "CP864|IBM864", true, true},
    {865, "(OEM - Nordic)", "CP865|IBM865", true, true},
    {866, "(OEM - Russian)", "CP866|IBM866", true, true},
    {869, "(OEM - Modern Greek)", "CP869|IBM869", true, true},
    {874, "(ANSI/OEM - Thai)", "CP874", true, true},
    {875, "(IBM EBCDIC - Modern Greek)", "IBM875", true, true},
    {932, "(ANSI/OEM - Japanese Shift-JIS)", "CP932|SHIFT_JIS", false, true},
    {936, "(ANSI/OEM - Simplified Chinese GBK)", "CP936|GBK", false, true},
    {949, "(ANSI/OEM - Korean)", "CP949|UHC", false, true},
    {950, "(ANSI/OEM - Traditional Chinese Big5)", "CP950|BIG5", false, true},
    {1026, "(IBM EBCDIC - Turkish Latin-5)", "IBM1026", true, true},
    {1200, "(Unicode UTF-16, little endian)", "UTF-16LE", false, false},
    {1201, "(Unicode UTF-16, big endian)", "UTF-16BE", false, false},
    {1250, "(ANSI - Central Europe)", "CP1250", true, true},
    {1251, "(ANSI - Cyrillic)", "CP1251", true, true},
    {1252, "(ANSI - Latin I)", "CP1252", true, true},
    {1253, "(ANSI - Greek)", "CP1253", true, true},
    {1254, "(ANSI - Turkish)", "CP1254", true, true},
    {1255, "(ANSI - Hebrew)", "CP1255", true, true},
    {1256, "(ANSI - Arabic)", "CP1256", true, true},
    {1257, "(ANSI - Baltic)", "CP1257", true, true},
    {1258, "(ANSI/OEM - Viet Nam)", "CP1258", false, true},
    {1361, "(Korean - Johab)", "JOHAB|CP1361", false, true},
    {10000, "(MAC - Roman)", "MACINTOSH|MAC", true, true},
    {10006, "(MAC - Greek I)", "MAC-GREEK|MACGREEK", true, true},
    {10007, "(MAC - Cyrillic)", "MAC-CYRILLIC|MACCYRILLIC", true, true},
    {10029, "(MAC - Latin II)", "MAC-CENTRALEUROPE|MACCENTRALEUROPE", true, true},
    {10079, "(MAC - Icelandic)", "MAC-IS|MACICELAND", true, true},
    {10081, "(MAC - Turkish)", "MAC-TURKISH|MACTURKISH", true, true},
    {12000, "(Unicode UTF-32, little endian)", "UTF-32LE", false, false},
    {12001, "(Unicode UTF-32, big endian)", "UTF-32BE", false, false},
    {20127, "(US-ASCII)", "ASCII|US-ASCII", true, true},
    {20866, "(Russian - KOI8)", "KOI8-R", true, true},
    {20932, "(JIS X 0208-1990 & 0212-1990)", "EUC-JP", false, true},
    {21866, "(Ukrainian - KOI8-U)", "KOI8-U", true, true},
    {28591, "(ISO 8859-1 Latin I)", "ISO-8859-1", true, true},
    {28592, "(ISO 8859-2 Central Europe)", "ISO-8859-2", true, true},
    {28593, "(ISO 8859-3 Latin 3)", "ISO-8859-3", true, true},
    {28594, "(ISO 8859-4 Baltic)", "ISO-8859-4", true, true},
    {28595, "(ISO 8859-5 Cyrillic)", "ISO-8859-5", true, true},
    {28596, "(ISO 8859-6 Arabic)", "ISO-8859-6", true, true},
    {28597, "(ISO 8859-7 Greek)", "ISO-8859-7", true, true},
    {28598, "(ISO 8859-8 Hebrew: Visual Ordering)", "ISO-8859-8", true, true},
    {28599, "(ISO 8859-9 Latin 5)", "ISO-8859-9", true, true},
    {28603, "(ISO 8859-13 Estonian)", "ISO-8859-13", true, true},
    {28605, "(ISO 8859-15 Latin 9)", "ISO-8859-15", true, true},
    {38598, "(ISO 8859-8 Hebrew: Logical Ordering)", "ISO-8859-8", true, true},
    {51932, "(EUC - Japanese)", "EUC-JP", false, true},
    {51936, "(EUC - Simplified Chinese)", "EUC-CN|GB2312", false, true},
    {51949, "(EUC - Korean)", "EUC-KR", false, true},
    {54936, "(GB18030 Simplified Chinese)", "GB18030", false, true},
    {65000, "(UTF-7)", "UTF-7", false, true},
    {65001, "(UTF-8)", "UTF-8", false, true},
};

std::atomic<int> gAnsi{1252};
std::atomic<int> gOem{850};

const PageEntry *findEntry(int number)
{
    for (const PageEntry &e : kPages)
        if (e.number == number)
            return &e;
    return nullptr;
}

// The first candidate name that iconv can open, cached per page.
QByteArray resolveIconvName(const PageEntry &e)
{
    static std::mutex mutex;
    static QHash<int, QByteArray> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(e.number);
    if (it != cache.end())
        return *it;
    QByteArray found;
    for (const QByteArray &name : QByteArray(e.iconv).split('|')) {
        iconv_t a = iconv_open("UTF-16LE", name.constData());
        if (a == iconv_t(-1))
            continue;
        iconv_close(a);
        iconv_t b = iconv_open(name.constData(), "UTF-16LE");
        if (b == iconv_t(-1))
            continue;
        iconv_close(b);
        found = name;
        break;
    }
    cache.insert(e.number, found);
    return found;
}

bool isQtPage(int cp)
{
    return cp == 1200 || cp == 1201 || cp == 65001 || cp == 12000 || cp == 12001;
}

// Byte table of a single-byte page, built once through iconv.
struct SingleByteTable {
    char16_t toUnicode[256];
    QHash<char16_t, uchar> fromUnicode;
};

const SingleByteTable *singleByteTable(int cp)
{
    static std::mutex mutex;
    static QHash<int, std::shared_ptr<SingleByteTable>> tables;
    const PageEntry *e = findEntry(cp);
    if (!e || !e->singleByte)
        return nullptr;
    QByteArray name = resolveIconvName(*e);
    if (name.isEmpty())
        return nullptr;
    std::lock_guard lock(mutex);
    auto it = tables.find(cp);
    if (it != tables.end())
        return it->get();
    auto t = std::make_shared<SingleByteTable>();
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    bool defined[256];
    for (int b = 0; b < 256; ++b) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = char(b);
        char out[8];
        char *inp = &in, *outp = out;
        size_t inLeft = 1, outLeft = sizeof out;
        size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        if (r != size_t(-1) && inLeft == 0 && sizeof out - outLeft == 2) {
            t->toUnicode[b] = char16_t(uchar(out[0]) | (uchar(out[1]) << 8));
            defined[b] = true;
        } else {
            t->toUnicode[b] = char16_t(b);
            defined[b] = false;
        }
    }
    iconv_close(cd);
    for (int b = 0; b < 256; ++b)
        if (defined[b] && !t->fromUnicode.contains(t->toUnicode[b]))
            t->fromUnicode.insert(t->toUnicode[b], uchar(b));
    // Undefined bytes keep their value as a character, or a private-use one when another byte
    // already stands for that character, so that every byte survives a round trip.
    for (int b = 0; b < 256; ++b) {
        if (defined[b])
            continue;
        if (t->fromUnicode.contains(t->toUnicode[b]))
            t->toUnicode[b] = char16_t(0xF700 + b);
        t->fromUnicode.insert(t->toUnicode[b], uchar(b));
    }
    tables.insert(cp, t);
    return t.get();
}

QStringConverter::Encoding qtEncoding(int cp)
{
    switch (cp) {
    case 1200:
        return QStringConverter::Utf16LE;
    case 1201:
        return QStringConverter::Utf16BE;
    case 12000:
        return QStringConverter::Utf32LE;
    case 12001:
        return QStringConverter::Utf32BE;
    default:
        return QStringConverter::Utf8;
    }
}

QString decodeIconv(const QByteArray &bytes, const QByteArray &name)
{
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes);
    QString result;
    result.reserve(bytes.size());
    char *inp = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char buf[4096];
    while (inLeft > 0) {
        char *outp = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        int produced = int(sizeof buf - outLeft) / 2;
        result.append(reinterpret_cast<const QChar *>(buf), produced);
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // Invalid or truncated sequence: one replacement character per bad byte.
            result.append(QChar(0xFFFD));
            ++inp;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char *outp = buf;
    size_t outLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &outp, &outLeft);
    result.append(reinterpret_cast<const QChar *>(buf), int(sizeof buf - outLeft) / 2);
    iconv_close(cd);
    return result;
}

QByteArray encodeIconv(const QString &text, const QByteArray &name, bool &lossless)
{
    iconv_t cd = iconv_open(name.constData(), "UTF-16LE");
    if (cd == iconv_t(-1)) {
        lossless = false;
        return text.toLatin1();
    }
    QByteArray result;
    result.reserve(text.size());
    char *inp = const_cast<char *>(reinterpret_cast<const char *>(text.utf16()));
    size_t inLeft = size_t(text.size()) * 2;
    char buf[4096];
    while (inLeft > 0) {
        char *outp = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        result.append(buf, qsizetype(sizeof buf - outLeft));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            lossless = false;
            result.append('?');
            // Skip one character: a surrogate pair counts as one.
            size_t skip = 2;
            if (inLeft >= 4) {
                char16_t u = char16_t(uchar(inp[0]) | (uchar(inp[1]) << 8));
                if (QChar::isHighSurrogate(u))
                    skip = 4;
            }
            skip = std::min(skip, inLeft);
            inp += skip;
            inLeft -= skip;
        }
    }
    char *outp = buf;
    size_t outLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &outp, &outLeft);
    result.append(buf, qsizetype(sizeof buf - outLeft));
    iconv_close(cd);
    return result;
}

} // namespace

int AnsiCodePage()
{
    return gAnsi.load();
}
void SetAnsiCodePage(int codePage)
{
    gAnsi.store(codePage);
}
int OemCodePage()
{
    return gOem.load();
}
void SetOemCodePage(int codePage)
{
    gOem.store(codePage);
}

bool IsValidCodePage(int codePage)
{
    if (isQtPage(codePage))
        return true;
    const PageEntry *e = findEntry(codePage);
    return e && !resolveIconvName(*e).isEmpty();
}

bool IsSystemCodePage(int codePage)
{
    const PageEntry *e = findEntry(codePage);
    return e && e->system && IsValidCodePage(codePage);
}

QString CodePageName(int codePage)
{
    const PageEntry *e = findEntry(codePage);
    if (!e)
        return QString();
    return QStringLiteral("%1 %2").arg(codePage, -5).arg(QLatin1String(e->label));
}

QList<int> SupportedCodePages()
{
    QList<int> list;
    for (const PageEntry &e : kPages)
        if (IsValidCodePage(e.number))
            list.append(e.number);
    return list;
}

QByteArray CodePageIconvName(int codePage)
{
    const PageEntry *e = findEntry(codePage);
    return e ? resolveIconvName(*e) : QByteArray();
}

bool IsSingleByteCodePage(int codePage)
{
    const PageEntry *e = findEntry(codePage);
    return e && e->singleByte;
}

QString DecodeCodePage(const QByteArray &bytes, int codePage)
{
    if (bytes.isEmpty())
        return QString();
    if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) {
        // Code unit for code unit, so that even lone surrogates survive.
        QString s(bytes.size() / 2, Qt::Uninitialized);
        const bool le = codePage == CP_UTF16LE;
        const char *in = bytes.constData();
        QChar *out = s.data();
        for (qsizetype i = 0; i < s.size(); ++i) {
            const uchar a = uchar(in[2 * i]), b = uchar(in[2 * i + 1]);
            out[i] = QChar(le ? char16_t(a | (b << 8)) : char16_t(b | (a << 8)));
        }
        return s;
    }
    if (isQtPage(codePage)) {
        QStringDecoder dec(qtEncoding(codePage), QStringConverter::Flag::Stateless);
        return dec.decode(bytes);
    }
    if (const SingleByteTable *t = singleByteTable(codePage)) {
        QString s(bytes.size(), Qt::Uninitialized);
        QChar *out = s.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = QChar(t->toUnicode[uchar(bytes[i])]);
        return s;
    }
    const PageEntry *e = findEntry(codePage);
    QByteArray name = e ? resolveIconvName(*e) : QByteArray();
    if (name.isEmpty())
        return QString::fromLatin1(bytes);
    return decodeIconv(bytes, name);
}

QByteArray EncodeCodePage(const QString &text, int codePage, bool *lossless)
{
    bool ok = true;
    QByteArray result;
    if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) {
        result.resize(text.size() * 2);
        const bool le = codePage == CP_UTF16LE;
        const QChar *in = text.constData();
        char *out = result.data();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = in[i].unicode();
            out[2 * i] = char(le ? (u & 0xFF) : (u >> 8));
            out[2 * i + 1] = char(le ? (u >> 8) : (u & 0xFF));
        }
    } else if (isQtPage(codePage)) {
        QStringEncoder enc(qtEncoding(codePage), QStringConverter::Flag::Stateless);
        result = enc.encode(text);
        // Lone surrogates are the only thing a Unicode form cannot carry.
        for (qsizetype i = 0; i < text.size(); ++i) {
            QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                ok = false;
        }
    } else if (const SingleByteTable *t = singleByteTable(codePage)) {
        result.resize(text.size());
        qsizetype n = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char16_t u = text[i].unicode();
            auto it = t->fromUnicode.constFind(u);
            if (it != t->fromUnicode.constEnd()) {
                result[n++] = char(*it);
            } else {
                ok = false;
                result[n++] = '?';
                if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                    ++i;
            }
        }
        result.resize(n);
    } else {
        const PageEntry *e = findEntry(codePage);
        QByteArray name = e ? resolveIconvName(*e) : QByteArray();
        if (name.isEmpty()) {
            for (QChar c : text)
                if (c.unicode() > 0xFF)
                    ok = false;
            result = text.toLatin1();
        } else {
            result = encodeIconv(text, name, ok);
        }
    }
    if (lossless)
        *lossless = ok;
    return result;
}

bool CanEncode(const QString &text, int codePage)
{
    bool ok = true;
    EncodeCodePage(text, codePage, &ok);
    return ok;
}

TextEncoding DetectTextEncoding(const QByteArray &bytes, int *bomLength)
{
    int len = 0;
    TextEncoding enc = TextEncoding::Ansi;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        enc = TextEncoding::Utf8;
        len = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        enc = TextEncoding::Utf16LE;
        len = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        enc = TextEncoding::Utf16BE;
        len = 2;
    }
    if (bomLength)
        *bomLength = len;
    return enc;
}

QByteArray ByteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case TextEncoding::Utf16LE:
        return QByteArray("\xFF\xFE", 2);
    case TextEncoding::Utf16BE:
        return QByteArray("\xFE\xFF", 2);
    case TextEncoding::Ansi:
        break;
    }
    return QByteArray();
}

QString DecodeText(const QByteArray &bytes, TextEncoding *encoding, int ansiCodePage)
{
    int bom = 0;
    TextEncoding enc = DetectTextEncoding(bytes, &bom);
    if (encoding)
        *encoding = enc;
    QByteArray body = bytes.mid(bom);
    switch (enc) {
    case TextEncoding::Utf8:
        return DecodeCodePage(body, CP_UTF8);
    case TextEncoding::Utf16LE:
        return DecodeCodePage(body, CP_UTF16LE);
    case TextEncoding::Utf16BE:
        return DecodeCodePage(body, CP_UTF16BE);
    case TextEncoding::Ansi:
        break;
    }
    return DecodeCodePage(body, ansiCodePage ? ansiCodePage : AnsiCodePage());
}

QByteArray EncodeText(const QString &text, TextEncoding encoding, bool *lossless, int ansiCodePage,
                      bool withBom)
{
    QByteArray out = withBom ? ByteOrderMark(encoding) : QByteArray();
    switch (encoding) {
    case TextEncoding::Utf8:
        out += EncodeCodePage(text, CP_UTF8, lossless);
        break;
    case TextEncoding::Utf16LE:
        out += EncodeCodePage(text, CP_UTF16LE, lossless);
        break;
    case TextEncoding::Utf16BE:
        out += EncodeCodePage(text, CP_UTF16BE, lossless);
        break;
    case TextEncoding::Ansi:
        out += EncodeCodePage(text, ansiCodePage ? ansiCodePage : AnsiCodePage(), lossless);
        break;
    }
    return out;
}

} // namespace rtl
