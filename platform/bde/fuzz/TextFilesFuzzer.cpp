// libFuzzer target over text files read by the run-time layer and the table engine: a string
// list loaded from a file (every encoding route), the code-page helpers (a single-byte page
// must give its bytes back), and the table engine's alias file.
#include "platform/bde/Session.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString file = dir.filePath(QStringLiteral("input.txt"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
    }
    rtl::StringList list;
    if (list.LoadFromFile(file))
        (void)list.CommaText();

    for (int page : {1252, 850, 1251, 65001, 932}) {
        const QString text = rtl::DecodeCodePage(bytes, page);
        bool lossless = false;
        const QByteArray back = rtl::EncodeCodePage(text, page, &lossless);
        if (rtl::IsSingleByteCodePage(page) && back != bytes)
            std::abort(); // ANSI and OEM text survives a round trip
        (void)rtl::CanEncode(text, page);
    }

    bde::TSession session;
    session.SetAliasFile(file);
    try {
        session.LoadConfigFile();
        QStringList names;
        session.GetAliasNames(names);
        for (const QString &n : names) {
            QStringList params;
            session.GetAliasParams(n, params);
            (void)session.GetAliasDriverName(n);
        }
    } catch (const std::exception &) {
    }
    return 0;
}
