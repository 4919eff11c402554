// Feeds arbitrary bytes, as the reader program's result file, to the loader the parent uses:
// every listed table loads or raises an EOleException naming the file, never a crash.
#include "platform/ado/ForeignReader.h"
#include "platform/ado/JetDialect.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("read.sqlite"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QString path = QStringLiteral("/data/hostile.mdb");
    try {
        auto session = ado::SqliteSession::openSource(ado::childResultSource(file, path));
        for (const auto &t : session->tables()) {
            try {
                auto st = session->prepare(QStringLiteral("SELECT * FROM ") + ado::JetDialect::quote(t.name));
                for (int n = 0; n < 1000 && st->next(); ++n)
                    for (int i = 0; i < st->columnCount(); ++i)
                        (void)st->value(i);
            } catch (const EOleException &) {
                // a table listed with its error, or one the file does not hold as listed
            }
        }
    } catch (const EOleException &e) {
        if (!e.Message().contains(path))
            std::abort();
    }
    return 0;
}
