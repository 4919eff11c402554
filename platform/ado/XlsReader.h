// Reader of Excel 97-2003 workbooks (.xls, BIFF8 in a compound file): every cell as its maker
// saved it, formulas by their saved results. Runs in the reader program only (ForeignReader.h);
// damaged input raises an error that names the file, limits keep a hostile file from taking
// the memory.
#pragma once

#include "platform/ado/Workbook.h"

#include <QByteArray>

namespace ado
{

class XlsReader
{
public:
    static constexpr qint64 MaxFileSize = 1024LL * 1024 * 1024;

    // True when the workbook stream of the compound file is BIFF8 (Excel 97 and later); older
    // workbooks (Excel 5/95) are left to freexl. Raises on a damaged compound file.
    static bool isBiff8(const QByteArray &file, const QString &displayName);

    // Raises EOleException naming displayName on damaged or unsupported input.
    static Workbook readData(const QByteArray &file, const QString &displayName);
};

} // namespace ado
