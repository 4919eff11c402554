// libFuzzer target over what Rubrix makes of its command line and of the Language.ini in its
// folder: the input is the command line (one argument a line), a line "==", then the ini's
// text. The texts are loaded in the chosen language and the wizard is built as at start, on its
// file page with the names derived from the first argument.
#include "menuwizard/RubrixMain.h"
#include "menuwizard/RubrixTexts.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "tests/fuzz/FuzzApp.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace
{
QTemporaryDir *folder;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = fuzzapp::startOffscreen(argc, argv);
    // a dialog (a login, say) is answered at once, never waited for
    wex::gui::setModalScript([](QDialog &) -> std::optional<int> { return wex::gui::mrCancel; });
    wex::gui::setMessageScript([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = text.indexOf(QLatin1String("\n==\n"));
    QStringList args;
    if (cut > 0)
        args = text.left(cut).split(QLatin1Char('\n')).mid(0, 16);
    {
        QFile ini(folder->filePath(QStringLiteral("Language.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        ini.write(cut < 0 ? QByteArray() : text.mid(cut + 4).toUtf8());
    }
    // A language without a script stops the program with a message naming the script.
    if (!rubrix::LoadRubrixLanguage(folder->path())) {
        if (!rubrix::RubrixLanguageError().contains(QLatin1String("_rubrix.rc")))
            std::abort();
        return 0;
    }
    rubrix::TMainForm form(args);
    (void)form.MenuFileEdit->text();
    return 0;
}
