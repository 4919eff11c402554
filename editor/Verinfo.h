// The version information of a program file. Programs of this system carry it as one text
// block inside the file: a marker line, then "name=value" lines ending with a zero byte. The
// names are those of the version resource: "\VarFileInfo\Translation" (language and code page,
// four hexadecimal digits each), "\StringFileInfo\<language><code page>\<key>" for the strings,
// and "\FileVersion" / "\ProductVersion" (four dotted numbers) for the fixed part.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

// The marker that opens the block (written as two parts in the sources, so that a source file
// is never mistaken for a block).
QByteArray VersionBlockMarker();

struct Tvs_FixedFileInfo {
    uint32_t dwSignature = 0xFEEF04BD;
    uint32_t dwStrucVersion = 0x00010000;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0;
    uint32_t dwFileType = 0;
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};

class TVersionInfo
{
public:
    explicit TVersionInfo(const QString &FileName);
    virtual ~TVersionInfo();

    bool LoadVersionInfo(const QString &FileName);
    QString GetVersionInfoStr(const QString &Name) const;

    bool VersionInfoFound = false;
    QString LanguageName = QStringLiteral("040904E4");
    // The block as read.
    QByteArray Buffer;
    int BufferSize = 0;

    QString FileVersion() const { return GetVersionInfoStr(QStringLiteral("FileVersion")); }
    QString FileDescription() const { return GetVersionInfoStr(QStringLiteral("FileDescription")); }
    QString FileCopyRigths() const { return GetVersionInfoStr(QStringLiteral("LegalCopyright")); }
    QString CompanyName() const { return GetVersionInfoStr(QStringLiteral("CompanyName")); }
    QString InternalName() const { return GetVersionInfoStr(QStringLiteral("InternalName")); }
    QString LegalTradeMarks() const { return GetVersionInfoStr(QStringLiteral("LegalTradeMarks")); }
    QString OriginalFilename() const { return GetVersionInfoStr(QStringLiteral("OriginalFilename")); }
    QString ProductName() const { return GetVersionInfoStr(QStringLiteral("ProductName")); }
    QString ProductVersion() const { return GetVersionInfoStr(QStringLiteral("ProductVersion")); }
    QString Comments() const { return GetVersionInfoStr(QStringLiteral("Comments")); }

    // None when no block is loaded.
    const Tvs_FixedFileInfo *GetFixedInfo() const;
    uint32_t FixedFileVersion() const;
    uint32_t FixedFileBuild() const;
    uint32_t FixedProductVersion() const;
    uint32_t FixedProductBuild() const;
    static QString FixedVersionToString(uint32_t Version);
    static QString FixedVersionAndBuildToString(uint32_t Version, uint32_t Build);
    QString FixedFileVersionStr() const { return FixedVersionToString(FixedFileVersion()); }
    QString FixedFileVersionBuildStr() const { return FixedVersionAndBuildToString(FixedFileVersion(), FixedFileBuild()); }
    QString FixedProductVersionStr() const { return FixedVersionToString(FixedProductVersion()); }
    QString FixedProductVersionBuildStr() const
    {
        return FixedVersionAndBuildToString(FixedProductVersion(), FixedProductBuild());
    }

private:
    QHash<QString, QString> values_;
    std::optional<Tvs_FixedFileInfo> fixed_;
};

// The block of wexdb's own version information (what the program file carries).
QByteArray WexdbVersionBlock();
