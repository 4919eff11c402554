// libFuzzer target over dataset filter expressions: the input is a filter, applied to a small
// table of text, number, date and Boolean fields; it must be taken or refused with an error.
#include "platform/db/DBError.h"
#include "tests/platform/db/MemDataSet.h"

#include <QDate>

#include <cstddef>
#include <cstdint>

using namespace db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static MemDataSet *ds = [] {
        auto *d = new MemDataSet;
        d->AddField(QStringLiteral("NAME"), ftString, 20);
        d->AddField(QStringLiteral("QTY"), ftInteger);
        d->AddField(QStringLiteral("PRICE"), ftFloat);
        d->AddField(QStringLiteral("SINCE"), ftDate);
        d->AddField(QStringLiteral("OK"), ftBoolean);
        const char *names[] = {"Bolt", "nut", "Screw*", "", "O'Brien"};
        for (int i = 0; i < 5; ++i)
            d->AddRow({Variant(QString::fromLatin1(names[i])), Variant(i * 3 - 2), Variant(i * 1.5),
                       i == 3 ? Variant::Null() : Variant(QDate(2020, 1 + i, 1)), Variant(i % 2 == 0)});
        d->Open();
        return d;
    }();
    const QString filter = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        ds->SetFiltered(false);
        ds->SetFilterOptions(size > 0 && (data[0] & 1) ? TFilterOptions(foCaseInsensitive) : TFilterOptions());
        ds->SetFilter(filter);
        ds->SetFiltered(true);
        ds->First();
        for (int i = 0; i < 10 && !ds->Eof(); ++i)
            ds->Next();
    } catch (const rtl::Exception &) {
        // refused with a message
    }
    return 0;
}
