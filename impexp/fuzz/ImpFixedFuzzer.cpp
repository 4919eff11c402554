// Feeds arbitrary files to the fixed-width reader, with one layout or with several chosen by a
// record-type code at the start of each line, and numbers with implied decimals.
#include "impexp/fuzz/FuzzInput.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t sel = data[0];
    const uint8_t widths = data[1];
    const QString file = impfuzz::writeInput(data + 2, size - 2, ".txt");
    TDBImpRecord rec;
    impfuzz::quietErrors(rec);
    rec.SetImportFileName(file);
    rec.SetImportType(ImpFixed);
    rec.SetCodePage(impfuzz::codePageOf(sel));
    rec.FieldNamesInFirstRecord = (sel & 8) != 0;
    auto field = [](const char *name, int len, TFieldTypes t, int dec) {
        auto f = std::make_unique<TimpField>();
        f->name = QString::fromLatin1(name);
        f->Length = len;
        f->fType = t;
        f->Decimals = dec;
        return f;
    };
    TImpRecord *layout = rec.ImpRecord();
    layout->impFields.push_back(field("A", 1 + (widths & 7), fString, 0));
    layout->impFields.push_back(field("B", 1 + ((widths >> 3) & 7), fNumber, widths >> 6));
    if (sel & 16) {
        // two layouts keyed by the first character: the multi-record route
        TImpFilterRec filter;
        filter.imptype = ImpFixed;
        filter.filtertype = ftMultiRecord;
        filter.FileName = file + QStringLiteral(".none");
        rec.SetIDLength(1);
        rec.LoadFilterSetup(nullptr, filter);
        for (const char *id : {"D", "U"}) {
            auto r = std::make_unique<TImpRecord>();
            r->Typeid = QString::fromLatin1(id);
            r->Cmd = id[0] == 'D' ? DeleteCmd : UpdateCmd;
            r->impFields.push_back(field("ID", 1, fString, 0));
            r->impFields.push_back(field("N", 1 + (widths & 7), fNumber, (widths >> 3) & 3));
            rec.ImpRecords()->push_back(std::move(r));
        }
    }
    if (rec.OpenImportFile() == 0)
        impfuzz::readAll(rec);
    rec.CloseImportFile();
    QFile::remove(file);
    return 0;
}
