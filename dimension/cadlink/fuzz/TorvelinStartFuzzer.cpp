// libFuzzer target over what Torvelin makes of its command line and of the CAD product's
// DIRIVU.INI: the input is the command line (one argument a line), a line "==", then the
// ini's text, which lies in the folder a "/N" switch names (the program's folder without one).
// The switches are read and the configured server is looked for as at start; no CAD program
// runs, so the search ends with its error.
#include "dimension/cadlink/KVRComClient.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/SysUtils.h"
#include "tests/fuzz/FuzzApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <exception>

namespace
{
QTemporaryDir *folder;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = fuzzapp::startOffscreen(argc, argv);
    // a dialog (a login, say) is answered at once, never waited for
    wex::gui::setModalScript([](QDialog &) -> std::optional<int> { return wex::gui::mrCancel; });
    // a table and an instance block of its own: nothing of a real CAD program is touched
    QDir().mkpath(folder->filePath(QStringLiteral("rot")));
    qputenv("WEX_CAD_RUNTIME_DIR", QFile::encodeName(folder->filePath(QStringLiteral("rot"))));
    qputenv("WEX_CAD_SHM_NAME", QStringLiteral("/wexfuzz-%1").arg(QCoreApplication::applicationPid()).toLatin1());
    QDir().mkpath(folder->filePath(QStringLiteral("prog")));
    SetComClientModulePath(folder->filePath(QStringLiteral("prog/torvelin")));
    SetConnectRetryDelay(0);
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
        QFile ini(folder->filePath(QStringLiteral("prog/DIRIVU.INI")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        ini.write(cut < 0 ? QByteArray() : text.mid(cut + 4).toUtf8());
    }
    SetComClientArguments(args);
    (void)KillServersSwitchGiven(args);
    const QString dataDir = GetDataDirSwitch();
    if (!dataDir.endsWith(QLatin1Char('/')))
        std::abort();
    (void)GetSwitchValue(QStringLiteral("/SERVERPATH"));
    try {
        IAppRef server;
        ConnectConfiguredServer(server);
    } catch (const std::exception &) {
        // "not running", "wrong server" and the like: shown to the user
    }
    ResetComClientArguments();
    return 0;
}
