// libFuzzer target over the drawing-export-file readers: the first byte chooses the file (and the
// delimiter), the rest becomes its text in the current folder, and that file's reader runs.
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/SymbolList.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static bool init = [] {
        wex::gui::setMessageScript([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
        QDir::setCurrent(dir.path());
        DataFilesDir = dir.path() + QLatin1Char('/');
        return true;
    }();
    (void)init;
    if (size == 0)
        return 0;
    static const char *const names[] = {"pagedl.csv", "linedl.csv", "symbolDl.csv", "condl.csv",
                                        "pointdl.csv", "prodatDl.csv", "epautdat.csv"};
    const int which = data[0] % 7;
    rtl::FormatSettings fs = rtl::DefaultFormatSettings();
    fs.ListSeparator = (data[0] & 0x80) ? QLatin1Char(',') : QLatin1Char(';');
    rtl::SetDefaultFormatSettings(fs);
    for (const char *n : names)
        QFile::remove(QString::fromLatin1(n));
    QFile f(QString::fromLatin1(names[which]));
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    f.close();

    ErrorList.reset();
    TPageList pages;
    pages.MecPageIdx = 0;
    PageList = &pages;
    switch (which) {
    case 0:
        try {
            pages.ReadData();
        } catch (const ERecover &) {
        }
        break;
    case 1: {
        TLineList lines;
        ReadLineFile(lines);
        break;
    }
    case 2: {
        TSymbolList symbols;
        SymbolList = &symbols;
        ReadSymbolFile(symbols);
        SymbolList = nullptr;
        break;
    }
    case 3: {
        TConnList conns;
        ReadConnFile(conns);
        break;
    }
    case 4: {
        TPointList points;
        ReadPointFile(points);
        break;
    }
    case 5: {
        TProDataList data;
        ReadProDataFile(data);
        break;
    }
    default:
        ReadEpautdat();
        FreeEpautdat();
        break;
    }
    PageList = nullptr;
    ErrorList.reset();
    return 0;
}
