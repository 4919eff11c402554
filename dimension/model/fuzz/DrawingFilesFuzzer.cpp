// libFuzzer target over the drawing-export-file readers: the first byte chooses the file (and the
// delimiter), the rest becomes its text in the current folder, and that file's reader runs. The
// readers read the current folder, so each input runs in a folder of its own and the folder the
// fuzzer started in is restored after it: corpus paths given relative to it keep working, and
// an input that fails is written there as well.
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/SymbolList.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Paths on the command line become absolute, and failing inputs go to the starting folder
// unless told otherwise, before libFuzzer reads its arguments.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static std::vector<std::string> args;
    static std::vector<char *> pointers;
    bool prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i > 0 && !a.empty() && a[0] != '-')
            a = QFileInfo(QString::fromLocal8Bit(a.c_str())).absoluteFilePath().toStdString();
        for (const char *flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
            const size_t n = std::strlen(flag);
            if (a.compare(0, n, flag) == 0 && a.size() > n && a[n] != '/') {
                const std::string value = a.substr(n);
                a = flag + QDir::current().absoluteFilePath(QString::fromLocal8Bit(value.c_str())).toStdString() +
                    (value.back() == '/' ? "/" : "");
            }
        }
        prefix = prefix || a.compare(0, 17, "-artifact_prefix=") == 0;
        args.push_back(a);
    }
    if (!prefix)
        args.push_back("-artifact_prefix=" + QDir::currentPath().toStdString() + "/");
    for (std::string &a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = int(args.size());
    *argv = pointers.data();
    return 0;
}

namespace
{
// Runs in the target's folder, back in the starting one at the end.
struct InFolder {
    QString before = QDir::currentPath();
    explicit InFolder(const QString &folder) { QDir::setCurrent(folder); }
    ~InFolder() { QDir::setCurrent(before); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static bool init = [] {
        wex::gui::setMessageScript([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
        DataFilesDir = dir.path() + QLatin1Char('/');
        return true;
    }();
    (void)init;
    if (size == 0)
        return 0;
    InFolder folder(dir.path());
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
