// Plain number texts (digits, sign, point, exponent) read with std::from_chars instead of the
// general parsers, which cost much per value on an import. A text these refuse goes the
// general way, so both give the same results.
#pragma once

#include <QStringView>

#include <charconv>

namespace rtl
{

constexpr qsizetype kPlainNumberMax = 40;

// Copies a plain number text into buf (kPlainNumberMax bytes); false for any other text.
inline bool PlainNumberChars(QStringView t, char *buf)
{
    if (t.isEmpty() || t.size() > kPlainNumberMax)
        return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'e' || c == u'E'))
            return false;
        buf[i] = char(c);
    }
    return true;
}

inline bool PlainDouble(QStringView t, double &d)
{
    char buf[kPlainNumberMax];
    if (!PlainNumberChars(t, buf))
        return false;
    const char *end = buf + t.size();
    const auto r = std::from_chars(buf, end, d, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end;
}

inline bool PlainInt(QStringView t, qint64 &n)
{
    char buf[kPlainNumberMax];
    if (!PlainNumberChars(t, buf))
        return false;
    const char *end = buf + t.size();
    const auto r = std::from_chars(buf, end, n);
    return r.ec == std::errc() && r.ptr == end;
}

} // namespace rtl
