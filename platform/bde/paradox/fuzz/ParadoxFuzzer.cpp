// libFuzzer target: a Paradox table (.DB), its blob file (.MB) and its primary index (.PX) read
// from one input through the driver (its own reader of the table's head and block chain), split
// as DriverFuzz.h describes (DB, MB, then the PX).
#include "platform/bde/fuzz/DriverFuzz.h"
#include "platform/bde/paradox/ParadoxTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString db = bde::fuzz::putParts(data, size, QStringLiteral("paradox"), QStringLiteral("T.DB"),
                                           QStringLiteral("T.MB"), QStringLiteral("T.PX"));
    if (db.isEmpty())
        return 0;
    try {
        bde::OpenOptions options;
        options.readOnly = true;
        auto t = bde::paradox::openTable(db, options);
        bde::fuzz::readRecords(*t, 2000);
        if (!t->indexes().isEmpty()) {
            auto c = t->openIndex(QString());
            c->first();
            while (c->next()) {
            }
            c->seek({QStringLiteral("A")}, false);
        }
    } catch (const EDBEngineError &) {
        // damaged input must end here, never in a crash
    }
    return 0;
}
