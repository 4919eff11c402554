// libFuzzer target over the memo window with a heading: the input is shown as the file it reads
// (in the system code page) and as the report text it is given, as Torvelin shows them.
#include "dimension/run/HeaderMemoDlg.h"
#include "platform/gui/ModalRunner.h"
#include "tests/fuzz/FuzzApp.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace
{
QTemporaryDir *folder;
qsizetype shown = -1;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = fuzzapp::startOffscreen(argc, argv);
    wex::gui::setModalScript([](QDialog &d) -> std::optional<int> {
        auto *dlg = qobject_cast<THeaderMemoDialog *>(&d);
        shown = dlg ? dlg->Memo1->toPlainText().size() : -1;
        return QDialog::Rejected;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = folder->filePath(QStringLiteral("NetList.Txt"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    shown = -1;
    ShowHeaderMemoDialog(QStringLiteral("Torvelin"), QString(), QStringLiteral("Net"), file, QString(),
                         QStringLiteral("Luk"));
    if (shown < 0)
        std::abort(); // the window showed the file
    shown = -1;
    ShowHeaderMemoDialog(QStringLiteral("Torvelin"), QString(), QStringLiteral("Ledertværsnit fejl"), QString(),
                         QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)),
                         QStringLiteral("Luk"));
    if (shown < 0)
        std::abort();
    return 0;
}
