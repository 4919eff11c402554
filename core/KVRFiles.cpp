#include "core/KVRFiles.h"

#include "platform/rtl/CodePage.h"
#include "platform/zip/ZipArchive.h"
#include "platform/zip/ZipUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QSaveFile>
#include <QStorageInfo>

#include <exception>
#include <new>

namespace
{
const QString kErrorClass = QStringLiteral("EKvrFileError");

QString className(const std::exception &e)
{
    if (dynamic_cast<const EKvrFileError *>(&e))
        return kErrorClass;
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("EOutOfMemory");
    return QStringLiteral("Exception");
}
} // namespace

TKvrEncoding TKvrEncoding::Ansi()
{
    return {CodePage, rtl::AnsiCodePage()};
}

// ---- TkvrCustomFile ----

TkvrCustomFile::TkvrCustomFile() : FCodePage(rtl::AnsiCodePage()) {}

TkvrCustomFile::~TkvrCustomFile() = default;

int TkvrCustomFile::fail(int code, const QString &msg, const QString &cls)
{
    fErrorMsg = msg;
    fErrorClass = cls;
    return code;
}

int TkvrCustomFile::failFrom(int code, const std::exception &e)
{
    if (auto *k = dynamic_cast<const EKvrFileError *>(&e))
        return fail(k->ErrorCode(), k->Message, kErrorClass);
    return fail(code, QString::fromUtf8(e.what()), className(e));
}

qint64 TkvrCustomFile::Size() const
{
    return fHasStream && fIsOpen ? FStream.size() : -1;
}

bool TkvrCustomFile::IsReadingASCII() const
{
    return fEncoding.kind == TKvrEncoding::CodePage && fEncoding.codePage != rtl::CP_UTF8;
}

void TkvrCustomFile::SetPosition(qint64 p)
{
    if (fHasStream)
        fPos = std::clamp<qint64>(p, 0, FStream.size());
}

void TkvrCustomFile::progress(int percent)
{
    if (!fProgressBar)
        return;
    try {
        fProgressBar->setValue(percent);
    } catch (...) {
        // the bar is only a courtesy
    }
}

QByteArray TkvrCustomFile::encode(const QString &s) const
{
    switch (fEncoding.kind) {
    case TKvrEncoding::Utf8:
        return s.toUtf8();
    case TKvrEncoding::Utf16LE:
        return rtl::EncodeCodePage(s, rtl::CP_UTF16LE);
    case TKvrEncoding::Utf16BE:
        return rtl::EncodeCodePage(s, rtl::CP_UTF16BE);
    case TKvrEncoding::CodePage:
        break;
    }
    return rtl::EncodeCodePage(s, fEncoding.codePage);
}

QString TkvrCustomFile::decode(const char *data, qsizetype size) const
{
    switch (fEncoding.kind) {
    case TKvrEncoding::Utf8:
        return QString::fromUtf8(data, size);
    case TKvrEncoding::Utf16LE:
        return rtl::DecodeCodePage(QByteArray::fromRawData(data, size), rtl::CP_UTF16LE);
    case TKvrEncoding::Utf16BE:
        return rtl::DecodeCodePage(QByteArray::fromRawData(data, size), rtl::CP_UTF16BE);
    case TKvrEncoding::CodePage:
        break;
    }
    return rtl::DecodeCodePage(QByteArray::fromRawData(data, size), fEncoding.codePage);
}

void TkvrCustomFile::setReader()
{
    unitSize_ = (fEncoding.kind == TKvrEncoding::Utf16LE || fEncoding.kind == TKvrEncoding::Utf16BE) ? 2 : 1;
    bigEndian_ = fEncoding.kind == TKvrEncoding::Utf16BE;
}

int TkvrCustomFile::OpenFile(const QString &AfileName)
{
    if (FUserAbort)
        return feUserAbort;
    fFileName = AfileName;
    fISDirty = false;
    if (fIsOpen && fHasStream) {
        // opened again: back to the start of the text, the encoding stays
        moveToStartOfText();
        return 0;
    }
    try {
        FStream.clear();
        fHasStream = true;
        fPos = 0;
        if (!(OnCachedLoadFromFile && OnCachedLoadFromFile(FStream, fFileName))) {
            QFile f(fFileName);
            if (!f.open(QIODevice::ReadOnly))
                throw EKvrFileError(
                    feOpenError,
                    QStringLiteral("Cannot open file \"%1\". %2").arg(fFileName, f.errorString()));
            FStream = f.readAll();
            if (f.error() != QFileDevice::NoError)
                throw EKvrFileError(
                    feOpenError,
                    QStringLiteral("Cannot read file \"%1\". %2").arg(fFileName, f.errorString()));
        }
        fIsOpen = true;
        fHasEncoding = false;
        return DetectEncoding();
    } catch (const EKvrFileError &e) {
        // the class the stream's own load failure carries
        return fail(feOpenError, e.Message, QStringLiteral("EFOpenError"));
    } catch (const std::exception &e) {
        return failFrom(feOpenError, e);
    }
}

int TkvrCustomFile::DetectEncoding()
{
    int result = 0;
    if (!fHasEncoding) {
        const QByteArray head = FStream.left(4).leftJustified(4, '\0');
        fBomSize = 0;
        FOwnEncoding = false;
        if (uchar(head[0]) == 0xFF && uchar(head[1]) == 0xFE) {
            fEncoding = TKvrEncoding::Unicode();
            fBomSize = 2;
        } else if (uchar(head[0]) == 0xFE && uchar(head[1]) == 0xFF) {
            fEncoding = TKvrEncoding::BigEndianUnicode();
            fBomSize = 2;
        } else if (uchar(head[0]) == 0xEF && uchar(head[1]) == 0xBB && uchar(head[2]) == 0xBF) {
            fEncoding = TKvrEncoding::UTF8();
            fBomSize = 3;
        } else {
            fEncoding = TKvrEncoding::Ansi();
        }
        fBomSize = int(std::min<qsizetype>(fBomSize, FStream.size()));
        fHasEncoding = true;
        moveToStartOfText();
        if (fBomSize == 0) {
            if (OnGetCodePage) {
                bool cancel = false;
                int cp = FCodePage;
                OnGetCodePage(this, cp, cancel);
                FCodePage = cp;
                if (cancel)
                    result = feUserAbort;
                moveToStartOfText();
            }
            if (FCodePage != 0 && FCodePage != rtl::AnsiCodePage()) {
                fEncoding = TKvrEncoding::ForCodePage(FCodePage);
                FOwnEncoding = true;
            }
        }
    }
    setReader();
    // lines of a file without mark are always split by the 8-bit reader
    if (fBomSize == 0)
        unitSize_ = 1;
    return result;
}

int TkvrCustomFile::CreateFile(const QString &AfileName, const TKvrEncoding &AEncoding, bool OwnEncoding)
{
    if (FUserAbort)
        return feUserAbort;
    try {
        fFileName = AfileName;
        fHasStream = true;
        fPos = 0;
        FStream = QByteArray(qsizetype(fbufsize), '\0');
        fEncoding = AEncoding;
        fHasEncoding = true;
        FOwnEncoding = OwnEncoding;
        QByteArray bom;
        switch (fEncoding.kind) {
        case TKvrEncoding::Utf8:
            bom = QByteArray("\xEF\xBB\xBF", 3);
            break;
        case TKvrEncoding::Utf16LE:
            bom = QByteArray("\xFF\xFE", 2);
            break;
        case TKvrEncoding::Utf16BE:
            bom = QByteArray("\xFE\xFF", 2);
            break;
        case TKvrEncoding::CodePage:
            break;
        }
        fBomSize = int(bom.size());
        fIsOpen = true;
        setReader();
        if (!bom.isEmpty()) {
            if (FStream.size() < bom.size())
                FStream.resize(bom.size());
            std::copy(bom.begin(), bom.end(), FStream.begin());
            fPos = bom.size();
        }
        fISDirty = true;
        return 0;
    } catch (const std::exception &e) {
        return failFrom(feCreateError, e);
    }
}

int TkvrCustomFile::CreateFile(const QString &AfileName, int ACodepage)
{
    if (ACodepage == kcpUnicode)
        return CreateFile(AfileName, TKvrEncoding::Unicode(), true);
    if (ACodepage == kcpUTF8)
        return CreateFile(AfileName, TKvrEncoding::UTF8(), true);
    return CreateFile(AfileName, TKvrEncoding::ForCodePage(ACodepage), true);
}

int TkvrCustomFile::ReadLN(QString &AStr)
{
    AStr.clear();
    if (FUserAbort)
        return feUserAbort;
    if (!fHasStream)
        return fail(feNotOpen, QStringLiteral("File not open"), kErrorClass);
    try {
        const qint64 size = FStream.size();
        const qint64 start = fPos;
        const int u = unitSize_;
        auto unitAt = [&](qint64 p) -> int {
            if (u == 1)
                return uchar(FStream[p]);
            const uchar a = uchar(FStream[p]), b = uchar(FStream[p + 1]);
            return bigEndian_ ? (a << 8) | b : (b << 8) | a;
        };
        qint64 p = start;
        int endLen = 0;
        while (p + u <= size) {
            const int c = unitAt(p);
            p += u;
            if (c == 13 || c == 10) {
                endLen = 1;
                if (p + u <= size) {
                    const int d = unitAt(p);
                    if (d == 13 || d == 10) {
                        p += u;
                        endLen = 2;
                    }
                }
                break;
            }
        }
        // an odd trailing byte of a UTF-16 file belongs to no unit
        if (endLen == 0 && p < size && u == 2)
            p = size;
        const qint64 textLen = (p - start) - qint64(endLen) * u;
        if (textLen > 0)
            AStr = decode(FStream.constData() + start, qsizetype(textLen - (textLen % u)));
        fPos = p;
        return 0;
    } catch (const std::exception &e) {
        return failFrom(feReadError, e);
    }
}

int TkvrCustomFile::WriteStr(const QString &AStr)
{
    if (FUserAbort)
        return feUserAbort;
    if (AStr.isEmpty())
        return 0;
    if (!fHasStream)
        return fail(feNotOpen, QStringLiteral("File not open"), kErrorClass);
    try {
        const QByteArray bytes = encode(AStr);
        const qint64 room = FStream.size() - fPos;
        if (room < bytes.size()) {
            const qint64 grow = fbufsize ? std::max<qint64>(fbufsize, bytes.size()) : bytes.size() - room;
            FStream.resize(qsizetype(FStream.size() + grow));
        }
        std::copy(bytes.begin(), bytes.end(), FStream.begin() + fPos);
        fPos += bytes.size();
        fISDirty = true;
        return 0;
    } catch (const std::exception &e) {
        return failFrom(feWriteError, e);
    }
}

int TkvrCustomFile::WriteLn(const QString &AStr)
{
    return WriteStr(AStr + QStringLiteral("\r\n"));
}

int TkvrCustomFile::Flush()
{
    if (FUserAbort)
        return feUserAbort;
    if (!fHasStream)
        return 0;
    try {
        FStream.truncate(qsizetype(fPos));
        return 0;
    } catch (const std::exception &e) {
        return failFrom(feFlushError, e);
    }
}

int TkvrCustomFile::CloseFile()
{
    if (FUserAbort)
        return feUserAbort;
    if (!(fIsOpen && fISDirty))
        return 0;
    int r = Flush();
    if (r != 0)
        return r;
    QSaveFile f(fFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(FStream) != FStream.size() || !f.commit())
        return fail(feSaveError, f.errorString(), QStringLiteral("EFCreateError"));
    fIsOpen = false;
    fISDirty = false;
    return 0;
}

bool TkvrCustomFile::Eof() const
{
    return !fHasStream || fPos >= FStream.size();
}

bool TkvrCustomFile::BOF() const
{
    return fHasStream && fPos == fBomSize;
}

int TkvrCustomFile::GotoStartOfFile()
{
    if (FUserAbort)
        return feUserAbort;
    if (!fHasStream || !fIsOpen)
        return fail(feNotOpen, QStringLiteral("File not open"), kErrorClass);
    moveToStartOfText();
    return 0;
}

QString TkvrCustomFile::asString()
{
    if (!fIsOpen || !fHasStream)
        return QString();
    const qint64 from = std::min<qint64>(fBomSize, FStream.size());
    fPos = FStream.size();
    return decode(FStream.constData() + from, qsizetype(FStream.size() - from));
}

QString TkvrCustomFile::GetEncodingName() const
{
    switch (fEncoding.kind) {
    case TKvrEncoding::Utf8:
        return QStringLiteral("UTF8");
    case TKvrEncoding::Utf16LE:
        return QStringLiteral("Unicode");
    case TKvrEncoding::Utf16BE:
        return QStringLiteral("Unicode BigEndian");
    case TKvrEncoding::CodePage:
        break;
    }
    return QString();
}

qint64 TkvrCustomFile::SizeLeftOnSaveDestination(const QString &ThisFileName)
{
    QFileInfo info(ThisFileName);
    QDir dir = info.absoluteDir();
    while (!dir.exists() && !dir.isRoot())
        if (!dir.cdUp())
            break;
    const QStorageInfo storage(dir.absolutePath());
    if (!storage.isValid())
        return 0;
    return storage.bytesAvailable();
}

void TkvrCustomFile::CheckIOError(int AioError) const
{
    if (AioError != 0)
        throw EKvrFileError(AioError,
                            QStringLiteral("IOError (%1) on file access to %2").arg(AioError).arg(fFileName));
}

// ---- TKvrFile ----

int TKvrFile::OpenFile(const QString &AfileName)
{
    fFileName = AfileName;
    fISDirty = false;
    fInZipFile = false;
    if (wex::zip::IsZipFile(AfileName)) {
        fInZipFile = true;
        const int r = ReadFromZip();
        fIsOpen = r == 0;
        return r;
    }
    return TkvrCustomFile::OpenFile(AfileName);
}

bool TKvrFile::unicodeComment() const
{
    // big-endian texts keep an ANSI comment like every other text
    return fEncoding.kind == TKvrEncoding::Utf8 || fEncoding.kind == TKvrEncoding::Utf16LE;
}

int TKvrFile::ReadFromZip()
{
    if (FUserAbort)
        return feUserAbort;
    fHasStream = true;
    fPos = 0;
    FStream.clear();
    try {
        const QString archive = ZipFileName();
        wex::zip::ZipReader reader;
        wex::zip::ZipResult r = reader.open(archive);
        if (!r.ok())
            throw std::runtime_error(r.message.toStdString());
        if (reader.entryCount() == 0)
            throw EKvrFileError(feNoFilesInZip, QStringLiteral("No files in zip file %1").arg(fFileName));
        r = reader.read(0, FStream, wex::zip::MaxEntrySize(), [this](int p) { progress(p); });
        switch (r.status) {
        case wex::zip::ZipStatus::Ok:
            break;
        case wex::zip::ZipStatus::CrcError:
            throw EKvrFileError(feZipCRCError,
                                QStringLiteral("CRC error in %1\rCalculated CRC %2 expected CRC %3")
                                    .arg(fFileName)
                                    .arg(QString::number(r.computedCrc, 16).toUpper())
                                    .arg(QString::number(r.expectedCrc, 16).toUpper()));
        case wex::zip::ZipStatus::BadPassword:
            throw EKvrFileError(feZipBadPassword, QStringLiteral("Bad password"));
        case wex::zip::ZipStatus::EntryOpen:
        case wex::zip::ZipStatus::TooLarge:
            throw EKvrFileError(feZipOpenError, QStringLiteral("Can't open %1").arg(fFileName));
        default:
            throw std::runtime_error(r.message.toStdString());
        }
        fExtractedFileName = reader.entry(0).name;
        fPos = 0;
        fIsOpen = true;
        fHasEncoding = false;
        const int result = DetectEncoding();
        QByteArray comment = reader.comment();
        if (unicodeComment()) {
            if (comment.startsWith(wex::zip::Utf8Bom()))
                comment.remove(0, 3);
            fComment = QString::fromUtf8(comment);
        } else {
            fComment = rtl::AnsiToString(comment);
        }
        return result;
    } catch (const EKvrFileError &e) {
        FStream.clear();
        return fail(e.ErrorCode(), e.Message, kErrorClass);
    } catch (const std::exception &e) {
        FStream.clear();
        return failFrom(feNoFilesInZip, e);
    }
}

int TKvrFile::WriteToZip()
{
    if (FUserAbort)
        return feUserAbort;
    try {
        const QString archive = ZipFileName();
        QString entry = QFileInfo(fFileName).fileName();
        if (archive.compare(fFileName, Qt::CaseInsensitive) == 0)
            entry = QFileInfo(fFileName).completeBaseName();
        QByteArray comment;
        if (!fComment.isEmpty())
            comment =
                unicodeComment() ? wex::zip::Utf8Bom() + fComment.toUtf8() : rtl::StringToAnsi(fComment);
        const wex::zip::ZipResult r = wex::zip::WriteSingleEntryArchive(archive, entry, FStream, comment,
                                                                        [this](int p) { progress(p); });
        switch (r.status) {
        case wex::zip::ZipStatus::Ok:
            return 0;
        case wex::zip::ZipStatus::CreateFailed:
            return fail(feZipCreateError, QStringLiteral("Can't create %1").arg(fFileName), kErrorClass);
        default:
            return fail(feZipWriteError, r.message, QStringLiteral("Exception"));
        }
    } catch (const std::exception &e) {
        return failFrom(feZipWriteError, e);
    }
}

int TKvrFile::CloseFile()
{
    if (FUserAbort)
        return feUserAbort;
    if (!fIsOpen)
        return 0;
    if (fISDirty) {
        const int f = Flush();
        if (f != 0)
            return f;
        if (fInZipFile) {
            const int r = WriteToZip();
            if (r == 0) {
                fIsOpen = false;
                fISDirty = false;
            }
            return r;
        }
        QSaveFile out(fFileName);
        if (!out.open(QIODevice::WriteOnly) || out.write(FStream) != FStream.size() || !out.commit()) {
            if (SizeLeftOnSaveDestination(fFileName) < FStream.size())
                return fail(feSaveError,
                            QStringLiteral("Not enough space available on drive, to complete operation."),
                            QStringLiteral(" "));
            return fail(feSaveError, out.errorString(), QStringLiteral("EFCreateError"));
        }
    }
    fIsOpen = false;
    fISDirty = false;
    return 0;
}
