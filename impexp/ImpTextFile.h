// Text files of the import and the export, read and written piece by piece so that memory does
// not grow with the file. The reader takes a plain file or the first entry of a zip archive and
// decodes it by its byte-order mark or, without one, by the chosen code page (UTF-16 and UTF-8
// included); lines end at CR or LF as in the text-file layer (a CR LF pair is one break). The
// writer encodes in a code page and replaces the target only once the whole text is written.
// Both report KvrFileResultCode values (core/KVRFiles.h).
#pragma once

#include "core/KVRFiles.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace wex::zip
{
class ZipEntryStream;
}
class QFile;

class TImpTextFile
{
public:
    TImpTextFile();
    ~TImpTextFile();
    TImpTextFile(const TImpTextFile &) = delete;
    TImpTextFile &operator=(const TImpTextFile &) = delete;

    // A zip archive (by name or signature) is read from its first entry.
    int OpenFile(const QString &AfileName);
    int CloseFile();
    int ReadLN(QString &AStr);
    // The next line without taking it; 0 and an empty line at the end.
    int PeekLN(QString &AStr);
    bool Eof();
    int GotoStartOfFile();

    QString FileName() const { return fFileName; }
    bool ISOpen() const { return fIsOpen; }
    bool InZip() const { return fInZip; }
    QString ExtractedFileName() const { return fEntryName; }
    QString Comment() const { return fComment; }
    // Code page of a file without byte-order mark: 0 the ANSI page, 1200/1201 UTF-16, 65001 and
    // 65002 UTF-8, any other a Windows code page.
    int CodePage() const { return FCodePage; }
    void SetCodePage(int cp) { FCodePage = cp; }
    TKvrEncoding Encoding() const { return fEncoding; }
    int BomSize() const { return fBomSize; }
    QString ErrorMsg() const { return fErrorMsg; }
    // Bytes of the (unpacked) text and bytes taken so far, for progress.
    qint64 Size() const { return fSize; }
    qint64 Position() const { return fConsumed; }
    void UserAbort() { FUserAbort = true; }

private:
    int fail(int code, const QString &msg);
    int openSource();
    void closeSource();
    // Reads more bytes behind the unread ones; false at the end of the data or on failure.
    bool fill();
    int detectEncoding();
    // Decodes into out, in out's own buffer when it has one to spare.
    void decodeInto(QString &out, const char *data, qsizetype size) const;
    int readLine(QString &AStr, bool consume);
    int scanLine(QString &AStr, bool consume);

    QString fFileName;
    QString fEntryName;
    QString fComment;
    bool fIsOpen = false;
    bool fInZip = false;
    int FCodePage = 0;
    bool FUserAbort = false;
    QString fErrorMsg;
    TKvrEncoding fEncoding;
    int fBomSize = 0;
    int unitSize_ = 1;
    bool bigEndian_ = false;
    bool singleByte_ = false;
    std::array<char16_t, 256> table_{};
    std::unique_ptr<QFile> file_;
    std::unique_ptr<wex::zip::ZipEntryStream> zip_;
    QByteArray buf_;
    qsizetype pos_ = 0; // first unread byte of buf_
    bool atEnd_ = false;
    int readError_ = 0;
    qint64 fSize = 0;
    qint64 fConsumed = 0;
};

// Where the writer's bytes go: a file written beside the target and renamed over it on commit.
class TTextSink
{
public:
    virtual ~TTextSink() = default;
    virtual bool open(const QString &fileName) = 0;
    virtual bool write(const char *data, qint64 size) = 0;
    virtual bool commit() = 0;
    virtual void cancel() = 0;
    virtual QString errorString() const = 0;
};
using TTextSinkFactory = std::function<std::unique_ptr<TTextSink>()>;

class TExpTextFile
{
public:
    TExpTextFile();
    ~TExpTextFile();
    TExpTextFile(const TExpTextFile &) = delete;
    TExpTextFile &operator=(const TExpTextFile &) = delete;

    // 1200 UTF-16 with mark, 65002 UTF-8 with mark, 0 the ANSI page, other a Windows code page.
    int CreateFile(const QString &AfileName, int ACodepage);
    // The text becomes the single entry (named after the file) of this archive on close.
    void SetZip(const QString &AZipFileName) { fZipFileName = AZipFileName; }
    int WriteStr(const QString &AStr);
    // Writes what is buffered and puts the file (or the archive) in place; the target is
    // untouched when anything failed before.
    int CloseFile();
    // Drops the file being written; the target stays as it was.
    void Abandon();
    bool ISOpen() const { return sink_ != nullptr; }
    QString FileName() const { return fFileName; }
    QString ZipFileName() const { return fZipFileName; }
    QString ErrorMsg() const { return fErrorMsg; }
    void UserAbort() { FUserAbort = true; }

    // Tests replace where the bytes go (the default writes real files).
    static void SetSinkFactory(const TTextSinkFactory &factory);

private:
    int fail(int code, const QString &msg);
    int flushBuffer();
    void encodeInto(const QString &s);

    QString fFileName;
    QString fZipFileName;
    QString fTempName;
    QString fErrorMsg;
    bool FUserAbort = false;
    int fFailed = 0;
    TKvrEncoding fEncoding;
    bool singleByte_ = false;
    QByteArray reverse_; // char16 -> byte for single-byte pages, 0 where the page has none
    std::unique_ptr<TTextSink> sink_;
    QByteArray buf_;
};
