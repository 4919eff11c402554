/*
 * Embeds a version text block in the running program and reads such a block back out of a file on
 * disk. Loading scans the file for the marker, cuts the text after it into name and value pairs,
 * and derives the packed version numbers and the language key from them. The string and number
 * getters answer from that stored state, so they reflect the last load and give empty strings or
 * zeros when it found nothing.
 */
#include "editor/Verinfo.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace
{

// Kept in the program file; the marker is split so that only this array holds it whole.
#define WEX_VERSION_MARKER_A "\x01WEXVERSION"
#define WEX_VERSION_MARKER_B "INFO\x01\n"
// The used attribute keeps the array in the object file even if nothing refers to it. The
// literal's own terminating zero byte is what ends the block for the reader.
[[gnu::used]] const char kWexdbVersion[] = WEX_VERSION_MARKER_A WEX_VERSION_MARKER_B
    "\\VarFileInfo\\Translation=0409 04E4\n"
    "\\FileVersion=0.1.0.0\n"
    "\\ProductVersion=0.1.0.0\n"
    "\\StringFileInfo\\040904E4\\CompanyName=Kanvaro\n"
    "\\StringFileInfo\\040904E4\\FileDescription=wexdb database table editor\n"
    "\\StringFileInfo\\040904E4\\FileVersion=0.1.0.0\n"
    "\\StringFileInfo\\040904E4\\InternalName=wexdb\n"
    "\\StringFileInfo\\040904E4\\LegalCopyright=Copyright (C) Kanvaro\n"
    "\\StringFileInfo\\040904E4\\OriginalFilename=wexdb\n"
    "\\StringFileInfo\\040904E4\\ProductName=wexsuite\n"
    "\\StringFileInfo\\040904E4\\ProductVersion=0.1\n";

bool parseVersion(const QString &text, uint32_t &ms, uint32_t &ls)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    uint32_t v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        if (!ok || n > 0xFFFF)
            return false;
        v[i] = n;
    }
    ms = (v[0] << 16) | v[1];
    ls = (v[2] << 16) | v[3];
    return true;
}

} // namespace

QByteArray VersionBlockMarker()
{
    // joined at run time, so that only the block itself holds the whole marker
    return QByteArray(WEX_VERSION_MARKER_A) + QByteArray(WEX_VERSION_MARKER_B);
}

QByteArray WexdbVersionBlock()
{
    return QByteArray(kWexdbVersion);
}

// The load result is dropped here; VersionInfoFound tells whether a block was read.
TVersionInfo::TVersionInfo(const QString &FileName)
{
    if (!FileName.isEmpty() && QFileInfo::exists(FileName))
        LoadVersionInfo(FileName);
}

TVersionInfo::~TVersionInfo() = default;

bool TVersionInfo::LoadVersionInfo(const QString &FileName)
{
    VersionInfoFound = false;
    Buffer.clear();
    BufferSize = 0;
    values_.clear();
    fixed_.reset();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // the block lies in the file's data; files of any size are searched in pieces
    const QByteArray marker = VersionBlockMarker();
    QByteArray carry;
    qint64 found = -1;
    QByteArray data;
    while (!f.atEnd()) {
        data = carry + f.read(1 << 20);
        const qsizetype at = data.indexOf(marker);
        if (at >= 0) {
            data = data.mid(at);
            found = at;
            break;
        }
        // Keeps the tail of this piece, so that a marker split across two reads is still found
        // whole in the next one.
        carry = data.right(marker.size());
    }
    if (found < 0)
        return false;
    // The marker may lie near the end of a piece, so reading goes on until the closing zero byte,
    // the end of the file or 64 KiB.
    while (!data.contains('\0') && !f.atEnd() && data.size() < (1 << 16))
        data += f.read(4096);
    const qsizetype end = data.indexOf('\0');
    Buffer = data.left(end < 0 ? std::min<qsizetype>(data.size(), 1 << 16) : end);
    BufferSize = int(Buffer.size());
    const QStringList lines = QString::fromUtf8(Buffer.mid(marker.size())).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Splitting at the first equals sign lets a value contain more of them. Names are stored
        // in upper case, so lookups must use upper case too; a repeated name keeps its last value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values_.insert(line.left(eq).toUpper(), line.mid(eq + 1));
    }
    Tvs_FixedFileInfo fixed;
    if (parseVersion(values_.value(u"\\FILEVERSION"_qs), fixed.dwFileVersionMS, fixed.dwFileVersionLS)) {
        // A bad or absent product version leaves its two words at zero, while the file version
        // alone decides whether fixed_ is set.
        parseVersion(values_.value(u"\\PRODUCTVERSION"_qs), fixed.dwProductVersionMS, fixed.dwProductVersionLS);
        fixed_ = fixed;
    }
    const QStringList translation =
        values_.value(u"\\VARFILEINFO\\TRANSLATION"_qs).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (translation.size() >= 2) {
        bool ok1 = false, ok2 = false;
        const uint lang = translation[0].toUInt(&ok1, 16), cp = translation[1].toUInt(&ok2, 16);
        // "0409 04E4" becomes "040904E4", the key part under which the strings are looked up.
        if (ok1 && ok2 && lang <= 0xFFFF && cp <= 0xFFFF)
            LanguageName = QStringLiteral("%1%2").arg(lang, 4, 16, QLatin1Char('0')).arg(cp, 4, 16, QLatin1Char('0')).toUpper();
    }
    VersionInfoFound = true;
    return true;
}

QString TVersionInfo::GetVersionInfoStr(const QString &Name) const
{
    if (!VersionInfoFound)
        return QString();
    return values_.value((u"\\StringFileInfo\\"_qs + LanguageName + u"\\"_qs + Name).toUpper());
}

const Tvs_FixedFileInfo *TVersionInfo::GetFixedInfo() const
{
    // The pointer refers into this object, so a new load or its destruction ends its use. It is
    // also null when a block was read without a valid file version.
    return fixed_ ? &*fixed_ : nullptr;
}

uint32_t TVersionInfo::FixedFileVersion() const
{
    return fixed_ ? fixed_->dwFileVersionMS : 0;
}
uint32_t TVersionInfo::FixedFileBuild() const
{
    return fixed_ ? fixed_->dwFileVersionLS : 0;
}
uint32_t TVersionInfo::FixedProductVersion() const
{
    return fixed_ ? fixed_->dwProductVersionMS : 0;
}
uint32_t TVersionInfo::FixedProductBuild() const
{
    return fixed_ ? fixed_->dwProductVersionLS : 0;
}

QString TVersionInfo::FixedVersionToString(uint32_t Version)
{
    return QStringLiteral("%1.%2").arg(Version >> 16).arg(Version & 0xFFFF);
}

QString TVersionInfo::FixedVersionAndBuildToString(uint32_t Version, uint32_t Build)
{
    return FixedVersionToString(Version) + QLatin1Char('.') + FixedVersionToString(Build);
}
