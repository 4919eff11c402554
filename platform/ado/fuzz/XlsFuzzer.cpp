// Feeds arbitrary bytes to the .xls reader: it must answer with a workbook or an EOleException,
// never crash, hang or exceed its limits.
#include "platform/ado/ExcelSource.h"
#include "platform/ado/XlsReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (!ado::XlsReader::isBiff8(bytes, QStringLiteral("fuzz.xls")))
            return 0;
        ado::Workbook wb = ado::XlsReader::readData(bytes, QStringLiteral("fuzz.xls"));
        for (const ado::Sheet &s : wb.sheets) {
            if (s.rows.size() > 65536)
                std::abort();
            for (const auto &row : s.rows)
                for (const ado::Cell &c : row)
                    if (c.column < 0 || c.column > 65535)
                        std::abort();
        }
        // and the sheets load as tables
        auto session = ado::SqliteSession::openSource(ado::excelSource(std::move(wb), {}));
        for (const auto &t : session->tables()) {
            auto st = session->prepare(QStringLiteral("SELECT * FROM [%1]").arg(t.name));
            while (st->next())
                ;
        }
    } catch (const EOleException &) {
    }
    return 0;
}
