// Feeds arbitrary bytes to the .xls reader: it must answer with a workbook or an EOleException,
// never crash, hang or exceed its limits.
#include "platform/ado/XlsReader.h"
#include "platform/ado/fuzz/WorkbookCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (!ado::XlsReader::isBiff8(bytes, QStringLiteral("fuzz.xls")))
            return 0;
        checkWorkbook(ado::XlsReader::readData(bytes, QStringLiteral("fuzz.xls")), 65536, 65536);
    } catch (const EOleException &) {
    }
    return 0;
}
