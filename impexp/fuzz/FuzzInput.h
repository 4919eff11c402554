// Shared by the import fuzz targets: the input's first byte chooses options, the rest is the
// file, written to a file of this process because the readers read files.
#pragma once

#include "impexp/Dbimpexp.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace impfuzz
{

inline QString writeInput(const uint8_t *data, size_t size, const char *ext)
{
    const QString path = QDir::tempPath() + QStringLiteral("/wex_impfuzz_%1%2").arg(getpid()).arg(QLatin1String(ext));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// Code pages the readers are offered, chosen by two bits.
inline int codePageOf(uint8_t selector)
{
    static const int pages[] = {0, 850, 1200, 65002};
    return pages[selector & 3];
}

// Errors are answered without dialogs: skip a bad line, stop on anything else.
inline void quietErrors(TDBImpRecord &rec)
{
    rec.errorproc = [](int code, const QString &, TErrorTypes) { return code == ieTooFewFields || code == ieTooManyFields || code == ieLineTooShort ? int(ieSkipRecord) : code; };
}

// Reads every record, with a guard against a reader that does not move on.
inline void readAll(TDBImpRecord &rec)
{
    bool first = true;
    for (int guard = 0; guard < 100000; ++guard) {
        const int r = rec.GetNextRecord(first);
        if (r != 0 && r != ieSkipRecord)
            break;
        (void)rec.SearchStr();
    }
}

} // namespace impfuzz
