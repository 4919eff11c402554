// Feeds arbitrary files to the delimited reader: every code page route, quoting, empty lines,
// a header record, multi-record layouts chosen by a column.
#include "impexp/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    const QString file = impfuzz::writeInput(data + 1, size - 1, ".csv");
    TDBImpRecord rec;
    impfuzz::quietErrors(rec);
    rec.SetImportFileName(file);
    rec.SetImportType(impCSV);
    rec.SetCodePage(impfuzz::codePageOf(sel));
    rec.SetDelimit((sel & 4) ? QLatin1Char(';') : QLatin1Char(','));
    rec.FieldNamesInFirstRecord = (sel & 8) != 0;
    if (sel & 16) {
        // a multi-record layout set of two kinds keyed by column 0
        TImpFilterRec filter;
        filter.filtertype = ftMultiRecord;
        filter.delimit = rec.Delimit();
        filter.FileName = file + QStringLiteral(".none");
        rec.LoadFilterSetup(nullptr, filter);
    }
    if (rec.OpenImportFile() == 0) {
        rec.ImpRecord() ? (void)rec.SetSearchField(0) : (void)0;
        impfuzz::readAll(rec);
        (void)rec.ReadPreview();
    }
    rec.CloseImportFile();
    QFile::remove(file);
    return 0;
}
