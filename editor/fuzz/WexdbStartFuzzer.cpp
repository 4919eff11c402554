// libFuzzer target over what wexdb makes of its start-up input: its command line, the CAD
// product's DIRIVU.INI, Language.ini, its own wexdb.INI and a workstation's ws.id. The input is
// those five texts in that order, each ended by a line "==" (the command line one argument a
// line). The folders are settled as at start, the command line read as the main window reads
// it, and the main window's settings loaded from the two ini files.
#include "core/Wexutils.h"
#include "core/db/opendbwex.h"
#include "core/ui/DBGuiModule.h"
#include "core/ui/Language.h"
#include "core/ui/kvrdbForms.h"
#include "editor/Dbmain.h"
#include "editor/WexdbProgram.h"
#include "platform/bde/Session.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "tests/fuzz/FuzzApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace
{

QTemporaryDir *folder;
TMainForm *form;

void writeFile(const QString &file, const QString &text)
{
    QFile f(file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = fuzzapp::startOffscreen(argc, argv);
    bde::Session().SetAliasFile(folder->filePath(QStringLiteral("aliases.ini")));
    wex::gui::setMessageScript([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
    wex::gui::setModalScript([](QDialog &) -> std::optional<int> { return wex::gui::mrCancel; });
    LanguageHooks hooks;
    hooks.showMessage = [](const QString &) {};
    hooks.exitProgram = [](int) {};
    SetLanguageHooks(hooks);
    InstallWexOpenDBServices();
    for (const char *sub : {"prog", "data", "home/KANVARO/workstation1"})
        QDir().mkpath(folder->filePath(QString::fromLatin1(sub)));
    ProgramDir = folder->filePath(QStringLiteral("prog/"));
    DialogIniFile = folder->filePath(QStringLiteral("prog/kvrdbdlg.ini"));
    Gui = new TGui;
    form = new TMainForm({QStringLiteral("wexdb")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList parts = text.split(QLatin1String("\n==\n"));
    while (parts.size() < 5)
        parts.append(QString());
    const QString prog = folder->filePath(QStringLiteral("prog"));
    const QString station = folder->filePath(QStringLiteral("home/KANVARO/workstation1"));
    writeFile(prog + QStringLiteral("/DIRIVU.INI"), parts[1]);
    writeFile(prog + QStringLiteral("/Language.ini"), parts[2]);
    writeFile(station + QStringLiteral("/Language.ini"), parts[2]);
    writeFile(prog + QStringLiteral("/wexdb.INI"), parts[3]);
    writeFile(station + QStringLiteral("/ws.id"), parts[4]);

    QStringList args{prog + QStringLiteral("/wexdb")};
    if (!parts[0].isEmpty())
        args += parts[0].split(QLatin1Char('\n')).mid(0, 16);

    SetupStartupFolders(args, prog, folder->filePath(QStringLiteral("home")));
    const TWexCommandLine line = ParseWexCommandLine(args);
    if (line.Positional.size() > 3)
        std::abort();
    for (const QString &a : line.Positional)
        if (!args.contains(a))
            std::abort();
    (void)GetLanguageCode();

    form->DBIniFileName = prog + QStringLiteral("/wexdb.INI");
    form->KVRiniFileName = prog + QStringLiteral("/DIRIVU.INI");
    form->LoadSettings();
    return 0;
}
