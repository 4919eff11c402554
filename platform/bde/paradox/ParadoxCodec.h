// Texts of a Paradox table in its code page.
#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <iconv.h>

namespace bde::paradox
{

inline QByteArray iconvName(int codePage)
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

} // namespace bde::paradox
