// Feeds arbitrary filter files (.FLT) to the filter reader and the layout parser.
#include "impexp/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = impfuzz::writeInput(data, size, ".FLT");
    TImpFilterRec filter;
    if (ReadImportFilter(file, filter)) {
        (void)filter.GetFilterStr();
        TDBImpRecord rec;
        impfuzz::quietErrors(rec);
        rec.SetImportType(filter.imptype);
        rec.SetIDLength(filter.idlength);
        rec.LoadFilterSetup(nullptr, filter);
        if (rec.ImpRecords())
            for (const auto &r : *rec.ImpRecords())
                (void)r->IndexOf(QStringLiteral("X"));
    }
    QFile::remove(file);
    return 0;
}
