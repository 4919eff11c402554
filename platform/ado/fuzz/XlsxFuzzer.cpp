// Feeds arbitrary bytes to the .xlsx reader: it must answer with a workbook or an
// EOleException, never crash, hang or exceed its limits.
#include "platform/ado/XlsxReader.h"
#include "platform/ado/fuzz/WorkbookCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        checkWorkbook(ado::XlsxReader::readData(bytes), ado::XlsxReader::MaxRows, ado::XlsxReader::MaxColumns);
    } catch (const EOleException &) {
    }
    return 0;
}
