// libFuzzer target over the database layer's own text parsers: connection-string values (read
// and set), the "database;table" splitters, the SQL filter's value lists, the type told by a
// file name, and the index list file reader. The input's first line is the text, the rest the
// list file.
#include "core/db/Dbutils.h"
#include "core/db/filterdb.h"
#include "core/db/wexDBConnect.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nl = bytes.indexOf('\n');
    const QString text = QString::fromUtf8(nl < 0 ? bytes : bytes.left(nl));

    for (const char *key : {"Provider", "Data Source", "Extended Properties", "DSN"})
        (void)GetConnectStringValue(text, QString::fromLatin1(key));
    (void)GetConnectStringValue(SetConnectStringValue(text, QStringLiteral("Data Source"), QStringLiteral("a;b=\"c\"")),
                                QStringLiteral("Data Source"));
    for (const QString &sep : {QStringLiteral(";"), QStringLiteral("|")}) {
        (void)ExtractDBPart(text, sep);
        (void)ExtractTablePart(text, sep);
    }
    (void)ConnectionTypeFromFileName(text);
    try {
        (void)TSQLFunction::SplitValueList(text);
    } catch (const std::exception &) {
    }

    if (nl >= 0) {
        const QString file = dir.filePath(QStringLiteral("list.idb"));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(bytes.mid(nl + 1));
            f.close();
            QStringList names;
            (void)ReadFileHeadNames(file, names);
        }
    }
    return 0;
}
