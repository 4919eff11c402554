/*
 * Reads text files line by line and writes them through a replaceable sink, as plain files or as
 * the entry of a zip. For reading, OpenFile chooses the source, detectEncoding settles unit size
 * and tables, and scanLine cuts lines out of buf_, which fill tops up; pos_, atEnd_ and readError_
 * tie these together. For writing, CreateFile comes first, WriteStr encodes into a buffer that is
 * flushed when full, and CloseFile flushes the rest and commits. An export that is not closed is
 * given up. Failures come back as fe codes with the text in fErrorMsg.
 */
#include "impexp/ImpTextFile.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"
#include "platform/zip/ZipArchive.h"
#include "platform/zip/ZipUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace
{
// Small enough that the lines read are still in the processor's cache when they are parsed.
constexpr qsizetype kChunk = 64 << 10;
// A line longer than this is damaged input, not a record.
constexpr qsizetype kMaxLine = qsizetype(64) << 20;
// Encoded output gathers up to this size before it goes to the sink. The test follows the append,
// so one long string can carry the buffer past it.
constexpr qsizetype kWriteChunk = 256 << 10;

// Both numbers mean the same for reading; CreateFile tells them apart, since only kcpUTF8 writes a
// BOM.
bool isUtf8Page(int cp)
{
    return cp == 65001 || cp == kcpUTF8;
}

// The characters of the 256 bytes of a single-byte code page; false when the page is not one.
bool singleByteChars(int codePage, QString &chars)
{
    if (!rtl::IsSingleByteCodePage(codePage))
        return false;
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    // Decoding all bytes in one go makes the index in chars the byte value. That holds only for
    // exactly one UTF-16 unit per byte, hence the size test.
    chars = rtl::DecodeCodePage(all, codePage);
    return chars.size() == 256;
}
} // namespace

// ---- TImpTextFile ----

TImpTextFile::TImpTextFile() = default;

TImpTextFile::~TImpTextFile()
{
    closeSource();
}

int TImpTextFile::fail(int code, const QString &msg)
{
    fErrorMsg = msg;
    return code;
}

// The file name, fInZip and fIsOpen are left alone, so that openSource can start the same file
// again.
void TImpTextFile::closeSource()
{
    file_.reset();
    zip_.reset();
    buf_.clear();
    pos_ = 0;
    atEnd_ = false;
    readError_ = 0;
    fConsumed = 0;
}

int TImpTextFile::openSource()
{
    closeSource();
    if (fInZip) {
        zip_ = std::make_unique<wex::zip::ZipEntryStream>();
        const wex::zip::ZipResult r = zip_->open(fFileName, 0);
        switch (r.status) {
        case wex::zip::ZipStatus::Ok:
            break;
        case wex::zip::ZipStatus::BadPassword:
            return fail(feZipBadPassword, QStringLiteral("Bad password"));
        case wex::zip::ZipStatus::EntryOpen:
        case wex::zip::ZipStatus::TooLarge:
            return fail(feZipOpenError, QStringLiteral("Can't open %1").arg(fFileName));
        case wex::zip::ZipStatus::NoEntries:
            return fail(feNoFilesInZip, QStringLiteral("No files in zip file %1").arg(fFileName));
        default:
            return fail(feNoFilesInZip, r.message);
        }
        fEntryName = zip_->info().name;
        fSize = zip_->info().size;
        return 0;
    }
    file_ = std::make_unique<QFile>(fFileName);
    if (!file_->open(QIODevice::ReadOnly))
        return fail(feOpenError, QStringLiteral("Cannot open file \"%1\". %2").arg(fFileName, file_->errorString()));
    fSize = file_->size();
    return 0;
}

// Appends up to one chunk behind the unread bytes; false at the end or on a failure. With pos_ at
// 65000 of 65536 bytes, 536 move to the front and the buffer grows to at most 66072. Pointers and
// absolute indexes into buf_ are void after a call; offsets from pos_ stay good.
bool TImpTextFile::fill()
{
    if (atEnd_)
        return false;
    if (pos_ > 0) {
        // the unread rest to the front of the same memory, which is still in the processor's cache
        const qsizetype rest = buf_.size() - pos_;
        std::memmove(buf_.data(), buf_.constData() + pos_, size_t(rest));
        buf_.resize(rest);
        pos_ = 0;
    }
    const qsizetype old = buf_.size();
    buf_.resize(old + kChunk);
    qint64 n = -1;
    if (zip_)
        n = zip_->read(buf_.data() + old, kChunk);
    else if (file_)
        n = file_->read(buf_.data() + old, kChunk);
    // Zero is the end and a negative count a failure. Both set atEnd_, so the source is not read
    // again; readError_ keeps the two apart.
    if (n <= 0) {
        buf_.resize(old);
        atEnd_ = true;
        if (n < 0) {
            if (zip_) {
                const wex::zip::ZipResult e = zip_->lastError();
                readError_ = e.status == wex::zip::ZipStatus::CrcError ? feZipCRCError : feReadError;
                fErrorMsg = e.status == wex::zip::ZipStatus::CrcError
                                ? QStringLiteral("CRC error in %1").arg(fFileName)
                                : QStringLiteral("Cannot read %1: %2").arg(fFileName, e.message);
            } else {
                readError_ = feReadError;
                fErrorMsg = QStringLiteral("Cannot read file \"%1\". %2").arg(fFileName, file_->errorString());
            }
        }
        return false;
    }
    buf_.resize(old + qsizetype(n));
    return true;
}

// Must run with the source at its first byte. A BOM outranks FCodePage, which decides only when
// none is found.
int TImpTextFile::detectEncoding()
{
    // A read may deliver fewer bytes than asked for, so this repeats until the longest BOM fits or
    // the source ends.
    while (buf_.size() - pos_ < 3 && fill()) {
    }
    // Places past the end give 0, which is in none of the BOMs, so files shorter than three bytes
    // need no special case.
    const auto at = [this](int i) { return pos_ + i < buf_.size() ? uchar(buf_[pos_ + i]) : 0; };
    fBomSize = 0;
    if (at(0) == 0xFF && at(1) == 0xFE) {
        fEncoding = TKvrEncoding::Unicode();
        fBomSize = 2;
    } else if (at(0) == 0xFE && at(1) == 0xFF) {
        fEncoding = TKvrEncoding::BigEndianUnicode();
        fBomSize = 2;
    } else if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        fEncoding = TKvrEncoding::UTF8();
        fBomSize = 3;
    } else if (FCodePage == kcpUnicode) {
        fEncoding = TKvrEncoding::Unicode();
    } else if (FCodePage == rtl::CP_UTF16BE) {
        fEncoding = TKvrEncoding::BigEndianUnicode();
    } else if (isUtf8Page(FCodePage)) {
        fEncoding = TKvrEncoding::UTF8();
    } else {
        // Page 0 stands for the system's ANSI page.
        fEncoding = TKvrEncoding::ForCodePage(FCodePage == 0 ? rtl::AnsiCodePage() : FCodePage);
    }
    pos_ += fBomSize;
    fConsumed = fBomSize;
    // Line ends are searched in these units: in UTF-16 the character U+010A contains a byte 0A
    // that must not end a line.
    unitSize_ = (fEncoding.kind == TKvrEncoding::Utf16LE || fEncoding.kind == TKvrEncoding::Utf16BE) ? 2 : 1;
    bigEndian_ = fEncoding.kind == TKvrEncoding::Utf16BE;
    QString chars;
    singleByte_ = fEncoding.kind == TKvrEncoding::CodePage && singleByteChars(fEncoding.codePage, chars);
    if (singleByte_)
        for (int b = 0; b < 256; ++b)
            table_[size_t(b)] = chars[b].unicode();
    return 0;
}

// A file still open is dropped by openSource. fIsOpen is set only after the source has opened, so
// a failed call leaves the object closed.
int TImpTextFile::OpenFile(const QString &AfileName)
{
    if (FUserAbort)
        return feUserAbort;
    fFileName = AfileName;
    fIsOpen = false;
    fEntryName.clear();
    fComment.clear();
    fInZip = wex::zip::IsZipFile(AfileName);
    const int r = openSource();
    if (r != 0) {
        closeSource();
        return r;
    }
    if (fInZip) {
        QByteArray c = zip_->comment();
        if (c.startsWith(wex::zip::Utf8Bom()))
            fComment = QString::fromUtf8(c.mid(3));
        else
            fComment = rtl::AnsiToString(c);
    }
    fIsOpen = true;
    return detectEncoding();
}

int TImpTextFile::CloseFile()
{
    closeSource();
    fIsOpen = false;
    return 0;
}

// Opens the source anew, for plain files and zip entries alike, and skips the BOM again. The
// encoding is detected afresh, so an FCodePage changed since OpenFile takes effect here.
int TImpTextFile::GotoStartOfFile()
{
    if (FUserAbort)
        return feUserAbort;
    if (!fIsOpen)
        return fail(feNotOpen, QStringLiteral("File not open"));
    const TKvrEncoding enc = fEncoding;
    const int r = openSource();
    if (r != 0)
        return r;
    detectEncoding();
    (void)enc;
    return 0;
}

bool TImpTextFile::Eof()
{
    if (!fIsOpen)
        return true;
    // a failed read is reported by the next ReadLN, it is not the end of the file
    if (readError_ != 0)
        return false;
    if (buf_.size() - pos_ >= unitSize_)
        return false;
    // Reading ahead is the only way to know. A single byte left over in a UTF-16 file is no whole
    // unit and counts as the end.
    while (!atEnd_ && buf_.size() - pos_ < unitSize_)
        fill();
    return readError_ == 0 && buf_.size() - pos_ < unitSize_;
}

namespace
{
// True when the bytes are all ASCII, looked at eight at a time.
bool allAscii(const char *data, qsizetype size)
{
    // The mask tests the top bit of eight bytes together. Of 20 bytes, 16 are tested as two words
    // and the last four singly.
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, data + i, 8);
        if (w & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i)
        if (uchar(data[i]) >= 0x80)
            return false;
    return true;
}
} // namespace

void TImpTextFile::decodeInto(QString &out, const char *data, qsizetype size) const
{
    switch (fEncoding.kind) {
    case TKvrEncoding::Utf8:
        // ASCII bytes have the same values in UTF-16, so widening them is enough and reuses the
        // memory of out.
        if (allAscii(data, size)) {
            out.resize(size);
            char16_t *p = reinterpret_cast<char16_t *>(out.data());
            for (qsizetype i = 0; i < size; ++i)
                p[i] = uchar(data[i]);
        } else {
            out = QString::fromUtf8(data, size);
        }
        return;
    case TKvrEncoding::Utf16LE:
    case TKvrEncoding::Utf16BE:
        out = rtl::DecodeCodePage(QByteArray::fromRawData(data, size), bigEndian_ ? rtl::CP_UTF16BE : rtl::CP_UTF16LE);
        return;
    case TKvrEncoding::CodePage:
        break;
    }
    if (singleByte_) {
        out.resize(size);
        char16_t *p = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = 0; i < size; ++i)
            p[i] = table_[uchar(data[i])];
        return;
    }
    out = rtl::DecodeCodePage(QByteArray::fromRawData(data, size), fEncoding.codePage);
}

int TImpTextFile::readLine(QString &AStr, bool consume)
{
    // the caller's string keeps its buffer for the next line
    const int r = scanLine(AStr, consume);
    // On an error the caller must not find the previous line still in its string.
    if (r != 0)
        AStr.clear();
    return r;
}

int TImpTextFile::scanLine(QString &AStr, bool consume)
{
    if (FUserAbort)
        return feUserAbort;
    if (!fIsOpen)
        return fail(feNotOpen, QStringLiteral("File not open"));
    const int u = unitSize_;
    // Takes an absolute index; the caller makes sure that a whole unit lies there.
    auto unitAt = [&](qsizetype p) -> int {
        if (u == 1)
            return uchar(buf_[p]);
        const uchar a = uchar(buf_[p]), b = uchar(buf_[p + 1]);
        return bigEndian_ ? (a << 8) | b : (b << 8) | a;
    };
    // Kept relative to pos_ because fill moves the unread bytes. It also lets the next round go on
    // where the last one stopped.
    qsizetype off = 0; // scanned bytes after pos_
    bool found = false;
    for (;;) {
        const qsizetype size = buf_.size();
        qsizetype p = pos_ + off;
        if (u == 1) {
            // the first CR or LF, looked for a block at a time
            const char *d = buf_.constData();
            const char *from = d + p, *stop = d + size;
            const auto *lf = static_cast<const char *>(std::memchr(from, '\n', size_t(stop - from)));
            const char *end = lf ? lf : stop;
            // CR is searched only up to the LF, so the earlier of the two wins. In "ab\rcd\n" the
            // LF is at 5, the CR at 2, and the line is "ab".
            const auto *cr = static_cast<const char *>(std::memchr(from, '\r', size_t(end - from)));
            p = (cr ? cr : end) - d;
            found = p < size;
        } else {
            while (p + u <= size) {
                const int c = unitAt(p);
                if (c == 13 || c == 10) {
                    found = true;
                    break;
                }
                p += u;
            }
        }
        off = p - pos_;
        if (found || atEnd_)
            break;
        // Keeps a file without line ends from being loaded into memory whole.
        if (off > kMaxLine)
            return fail(feReadError, QStringLiteral("Line too long in %1").arg(fFileName));
        fill();
    }
    // A line completed before the failure is still delivered. The error is returned once the rest
    // holds no line end, and that rest is not passed off as a line.
    if (readError_ != 0 && !found)
        return readError_;
    qsizetype textLen = off;
    qsizetype next = off;
    if (found) {
        next += u;
        // A CR can be the last unit of one chunk and its LF the first of the next. Without this
        // fill the LF would be read as an empty line of its own. The offset next survives the
        // move.
        if (pos_ + next + u > buf_.size() && !atEnd_)
            fill();
        if (pos_ + next + u <= buf_.size()) {
            const int d = unitAt(pos_ + next);
            if (d == 13 || d == 10)
                next += u;
        }
    } else {
        textLen -= textLen % u;
        next = buf_.size() - pos_; // an odd trailing byte of a UTF-16 file belongs to no unit
    }
    if (textLen > 0)
        decodeInto(AStr, buf_.constData() + pos_, textLen);
    else
        AStr.clear();
    if (consume) {
        pos_ += next;
        fConsumed += next;
    }
    return 0;
}

// At the end of the file this returns 0 with an empty string, the same as for an empty line, so
// callers need Eof to tell them apart.
int TImpTextFile::ReadLN(QString &AStr)
{
    return readLine(AStr, true);
}

// Leaves pos_ and fConsumed as they are, so the next ReadLN scans and returns the same line.
int TImpTextFile::PeekLN(QString &AStr)
{
    return readLine(AStr, false);
}

// ---- TExpTextFile ----

namespace
{
// QSaveFile writes to a temporary file and replaces the target at commit, so a cancelled export
// leaves an existing file untouched.
class SaveFileSink : public TTextSink
{
public:
    bool open(const QString &fileName) override
    {
        file_ = std::make_unique<QSaveFile>(fileName);
        return file_->open(QIODevice::WriteOnly);
    }
    // A partial write counts as a failure.
    bool write(const char *data, qint64 size) override { return file_->write(data, size) == size; }
    bool commit() override { return file_->commit(); }
    void cancel() override
    {
        if (file_)
            file_->cancelWriting();
        file_.reset();
    }
    QString errorString() const override { return file_ ? file_->errorString() : QString(); }

private:
    std::unique_ptr<QSaveFile> file_;
};

// The static inside the function is built on first use, so a factory can be set even during
// start-up. While it is empty, CreateFile uses SaveFileSink.
TTextSinkFactory &sinkFactory()
{
    static TTextSinkFactory f;
    return f;
}
} // namespace

void TExpTextFile::SetSinkFactory(const TTextSinkFactory &factory)
{
    sinkFactory() = factory;
}

TExpTextFile::TExpTextFile() = default;

TExpTextFile::~TExpTextFile()
{
    Abandon();
}

// The first code sticks in fFailed until the next CreateFile and stops later writes; the message
// is that of the latest failure.
int TExpTextFile::fail(int code, const QString &msg)
{
    fErrorMsg = msg;
    if (fFailed == 0)
        fFailed = code;
    return code;
}

// Can be called at any stage and repeatedly. fFailed and fErrorMsg stay, so the reason can still
// be reported afterwards.
void TExpTextFile::Abandon()
{
    if (sink_)
        sink_->cancel();
    sink_.reset();
    if (!fTempName.isEmpty())
        QFile::remove(fTempName);
    fTempName.clear();
    buf_.clear();
}

int TExpTextFile::CreateFile(const QString &AfileName, int ACodepage)
{
    if (FUserAbort)
        return feUserAbort;
    Abandon();
    fFailed = 0;
    fErrorMsg.clear();
    fFileName = AfileName;
    QByteArray bom;
    if (ACodepage == kcpUnicode) {
        fEncoding = TKvrEncoding::Unicode();
        bom = QByteArray("\xFF\xFE", 2);
    } else if (ACodepage == kcpUTF8) {
        fEncoding = TKvrEncoding::UTF8();
        bom = QByteArray("\xEF\xBB\xBF", 3);
    } else if (ACodepage == 65001) {
        fEncoding = TKvrEncoding::UTF8();
    } else {
        fEncoding = TKvrEncoding::ForCodePage(ACodepage == 0 ? rtl::AnsiCodePage() : ACodepage);
    }
    QString chars;
    singleByte_ = fEncoding.kind == TKvrEncoding::CodePage && singleByteChars(fEncoding.codePage, chars);
    reverse_.clear();
    if (singleByte_) {
        reverse_ = QByteArray(65536, '\0');
        // Counting down lets the lowest byte win when several decode to the same character. Byte 0
        // is left out because 0 marks a character the page lacks.
        for (int b = 255; b >= 1; --b)
            reverse_[chars[b].unicode()] = char(b);
    }
    QString target = AfileName;
    if (!fZipFileName.isEmpty()) {
        const QFileInfo zi(fZipFileName);
        // The text is first written in full beside the zip and packed by CloseFile: "out.zip"
        // gives ".out.zip.export.tmp".
        fTempName = zi.absolutePath() + QStringLiteral("/.") + zi.fileName() + QStringLiteral(".export.tmp");
        target = fTempName;
    }
    sink_ = sinkFactory() ? sinkFactory()() : std::make_unique<SaveFileSink>();
    if (!sink_->open(target)) {
        // Fetched before Abandon, which destroys the sink and its message.
        const QString why = sink_->errorString();
        Abandon();
        return fail(feCreateError, QStringLiteral("Cannot create file \"%1\". %2").arg(AfileName, why));
    }
    buf_.reserve(kWriteChunk + 1024);
    // The BOM goes out with the first flush, so an export without any text still gets it.
    buf_ = bom;
    return 0;
}

void TExpTextFile::encodeInto(const QString &s)
{
    switch (fEncoding.kind) {
    case TKvrEncoding::Utf8: {
        // ASCII is written as it is; a line with any other character goes through Qt's encoder
        const qsizetype at = buf_.size();
        buf_.resize(at + s.size());
        char *o = buf_.data() + at;
        const QChar *c = s.constData();
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t u = c[i].unicode();
            if (u >= 0x80) {
                // The bytes stored so far are taken back and the whole string encoded again. For
                // "abé" the a and b are dropped, then four bytes are appended. A surrogate pair
                // must therefore not be split between two calls.
                buf_.truncate(at);
                buf_.append(s.toUtf8());
                return;
            }
            o[i] = char(u);
        }
        return;
    }
    case TKvrEncoding::Utf16LE:
    case TKvrEncoding::Utf16BE: {
        const bool be = fEncoding.kind == TKvrEncoding::Utf16BE;
        const qsizetype at = buf_.size();
        buf_.resize(at + s.size() * 2);
        char *o = buf_.data() + at;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t u = s[i].unicode();
            // U+20AC becomes AC 20 in little endian and 20 AC in big endian.
            o[2 * i + (be ? 1 : 0)] = char(u & 0xFF);
            o[2 * i + (be ? 0 : 1)] = char(u >> 8);
        }
        return;
    }
    case TKvrEncoding::CodePage:
        break;
    }
    if (singleByte_) {
        const qsizetype at = buf_.size();
        buf_.resize(at + s.size());
        char *o = buf_.data() + at;
        const char *rev = reverse_.constData();
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t u = s[i].unicode();
            const char b = u == 0 ? '\0' : rev[u];
            // A 0 from the table means that the page lacks the character, and "?" replaces it; a
            // real NUL passes through.
            o[i] = (b == 0 && u != 0) ? '?' : b;
        }
        return;
    }
    buf_.append(rtl::EncodeCodePage(s, fEncoding.codePage));
}

int TExpTextFile::flushBuffer()
{
    if (buf_.isEmpty())
        return 0;
    if (!sink_->write(buf_.constData(), buf_.size()))
        return fail(feWriteError, QStringLiteral("Cannot write file \"%1\". %2").arg(fFileName, sink_->errorString()));
    buf_.clear();
    return 0;
}

// Adds no line end. A result of 0 may only mean that the text is buffered, so the outcome of an
// export is known after CloseFile.
int TExpTextFile::WriteStr(const QString &AStr)
{
    if (FUserAbort)
        return feUserAbort;
    if (fFailed != 0)
        return fFailed;
    if (!sink_)
        return fail(feNotOpen, QStringLiteral("File not open"));
    encodeInto(AStr);
    if (buf_.size() >= kWriteChunk)
        return flushBuffer();
    return 0;
}

int TExpTextFile::CloseFile()
{
    if (FUserAbort) {
        Abandon();
        return feUserAbort;
    }
    // Nothing is open, as on a second call: the earlier failure is repeated, or 0 if there was
    // none.
    if (!sink_)
        return fFailed;
    if (fFailed != 0) {
        Abandon();
        return fFailed;
    }
    int r = flushBuffer();
    // Has to precede the packing, since with SaveFileSink the temporary file gets its name only at
    // commit.
    if (r == 0 && !sink_->commit())
        r = fail(feSaveError, QStringLiteral("Cannot save file \"%1\". %2").arg(fFileName, sink_->errorString()));
    if (r != 0) {
        Abandon();
        return r;
    }
    sink_.reset();
    if (!fTempName.isEmpty()) {
        // The entry gets the bare file name without folders. In this mode fFileName itself is not
        // created on disk.
        const wex::zip::ZipResult z = wex::zip::WriteSingleEntryArchiveFromFile(
            fZipFileName, rtl::ExtractFileName(fFileName), fTempName, QByteArray());
        // Removed whether or not the packing succeeded.
        QFile::remove(fTempName);
        fTempName.clear();
        if (!z.ok())
            return fail(feZipWriteError, QStringLiteral("Cannot write zip file %1: %2").arg(fZipFileName, z.message));
    }
    return 0;
}
