// Feeds arbitrary bytes to the SZDD expander and to the DOS table file reader. The first byte
// chooses: even, the rest is a compressed (or plain) source for the file copy; odd, the rest is
// a .TAB file that is opened, checked and walked into menu points as the conversion does.
#include "menuwizard/LZExpand.h"
#include "menuwizard/TabFile.h"
#include "platform/bde/Table.h"
#include "platform/bde/fuzz/DriverFuzz.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if ((data[0] & 1) == 0) {
        QBuffer src;
        src.setData(rest);
        src.open(QIODevice::ReadOnly);
        QBuffer dst;
        dst.open(QIODevice::WriteOnly);
        const qint64 n = rubrix::LZCopyStream(src, dst);
        if (n >= 0 && n != dst.size())
            __builtin_trap(); // the count must be what was written
        return 0;
    }
    const QString path = bde::fuzz::workDir(QStringLiteral("rubrix")) + QStringLiteral("/FUZZ.TAB");
    bde::fuzz::putFile(path, data + 1, size - 1);
    try {
        bde::TTable tab;
        tab.SetTableType(bde::ttDBase);
        tab.SetTableName(path);
        tab.SetReadOnly(true);
        tab.Open();
        tab.SetShowDeleted(true);
        tab.Refresh();
        QStringList names;
        tab.GetFieldNames(names);
        (void)rubrix::IsDosTabStructure(names);
        int points = 0;
        tab.First();
        if (!tab.Eof() && tab.FieldCount() > 0)
            (void)rubrix::KeyFieldNameOf(tab.Fields()[0]->AsString());
        rubrix::ForEachTabPoint(tab, [&points](const rubrix::TTabMenuPoint &p) {
            if (p.menuIndex.size() > rubrix::kMenuCodeWidth || p.key.size() > rubrix::kMenuCodeWidth ||
                p.text.size() > rubrix::kMenuTextWidth)
                __builtin_trap();
            return ++points < 10000;
        });
    } catch (const std::exception &) {
        // damaged files are refused with an engine error
    }
    return 0;
}
