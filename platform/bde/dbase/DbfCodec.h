// Texts of dBase files: the language driver byte, its Windows code page, and conversion of
// texts (single-byte pages through a table of the page, others through the run-time library).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>

namespace bde::dbase
{

// Windows code page of a DBF language driver byte; 0 when the byte is 0 or unknown.
int codePageOfLanguageDriver(quint8 ldid);
// Language driver byte for a Windows or DOS code page; 0 when there is none.
quint8 languageDriverOfCodePage(int codePage);

// Converts between a code page and QString. Single-byte pages go through a 256-entry table.
class DbfCodec
{
public:
    // Page 0 (no language driver byte) means the ANSI page setting.
    explicit DbfCodec(int codePage);
    ~DbfCodec();
    DbfCodec(const DbfCodec &) = delete;
    DbfCodec &operator=(const DbfCodec &) = delete;

    int codePage() const { return codePage_; }
    // Bytes below 128 are the ASCII characters of the same codes.
    bool asciiIdentity() const { return asciiIdentity_; }
    QString decode(const char *data, int len) const;
    QString decode(const QByteArray &bytes) const { return decode(bytes.constData(), int(bytes.size())); }
    // The same into out, reusing its storage; false for multi-byte pages (out untouched).
    bool decodeInto(const char *data, int len, QString &out) const;
    // Characters the page cannot hold become '?'.
    QByteArray encode(const QString &text) const;
    // Whether the page holds every character of text.
    bool canEncode(const QString &text) const;
    // Upper case as dBase's UPPER() does it for this page (through Unicode).
    QByteArray upper(const QByteArray &bytes) const;

private:
    int codePage_;
    bool singleByte_ = true;
    bool asciiIdentity_ = false;
    std::array<char16_t, 256> table_{};
    QHash<char16_t, char> reverse_; // single-byte pages: character -> byte
};

} // namespace bde::dbase
