// libFuzzer target over the SQL texts the engines take apart themselves: the Jet dialect's
// translation, parameter markers (:name) in dataset SQL, and the local SQL engine's helpers
// (the keyword scan, live-result detection and module arguments) over a folder with one table.
#include "platform/ado/JetDialect.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/sql/LocalSqlEngine.h"
#include "platform/bde/sql/TableModule.h"
#include "platform/db/Params.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static bde::sql::LocalSqlEngine *engine = [] {
        bde::dbase::createTable(dir.filePath(QStringLiteral("parts.dbf")),
                                {{QStringLiteral("NAME"), 'C', 10, 0}, {QStringLiteral("QTY"), 'N', 5, 0}});
        return new bde::sql::LocalSqlEngine(dir.path());
    }();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString sql = QString::fromUtf8(bytes);

    try {
        (void)ado::JetDialect::translate(sql);
    } catch (const std::exception &) {
    }
    db::TParams params;
    const QString plain = params.ParseSQL(sql, true);
    (void)plain;
    const QString words = bde::sql::sqlKeywordsOnly(sql);
    if (words.size() != sql.size())
        std::abort(); // positions must carry over
    (void)bde::sql::unquoteModuleArgument(bytes.constData());
    // Only statements that read: the fuzzer must not write the table away.
    if (words.trimmed().startsWith(QLatin1String("SELECT"))) {
        try {
            (void)engine->liveSelect(sql);
        } catch (const std::exception &) {
        }
    }
    return 0;
}
