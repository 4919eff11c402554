#include "menuwizard/RubrixTexts.h"

#include "core/ui/Language.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/InstallDirs.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/UserStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <memory>

static void initRubrixResources()
{
    Q_INIT_RESOURCE(rubrix_texts);
}

namespace rubrix
{

namespace
{

constexpr int kMaxText = 255;
constexpr auto kBuiltIn = ":/rubrix/";

struct Loaded {
    RcTextList texts;
    QString code;
};
std::unique_ptr<Loaded> g_loaded;
QString g_error;

bool readFile(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return true;
}

// A script and its number file, both from folder (a folder of files or the built-in one).
bool readScript(const QString &folder, const QString &name, RcTextList &out)
{
    QByteArray bytes;
    const bool builtIn = folder.startsWith(QLatin1Char(':'));
    const QString path = builtIn ? folder + name : rtl::FindFileNoCase(folder, name);
    if (path.isEmpty() || !readFile(path, bytes))
        return false;
    auto loadNumbers = [&](const QString &numbers, QStringList &lines) {
        const QString file = builtIn ? folder + numbers : rtl::FindFileNoCase(folder, numbers);
        QByteArray data;
        if (file.isEmpty() || !readFile(file, data))
            return false;
        lines = rtl::DecodeCodePage(data, rtl::CP_WINDOWS1252).split(QLatin1Char('\n'));
        return true;
    };
    QStringList lines = rtl::DecodeCodePage(bytes, rtl::CP_WINDOWS1252).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    QString error;
    RcTextList list;
    if (!ParseRcScript(lines, loadNumbers, list, error))
        return false;
    out = std::move(list);
    return true;
}

void ensureLoaded()
{
    if (g_loaded)
        return;
    LoadRubrixLanguage(QCoreApplication::applicationDirPath());
}

} // namespace

bool LoadRubrixTexts(const QString &Folder, const QString &Code)
{
    initRubrixResources();
    // Anything but a language code is the default language: the script's name stays a name.
    const QString code = IsLanguageCode(Code) ? Code.toLower() : QStringLiteral("dk");
    const QString name = code + QStringLiteral("_rubrix.rc");
    auto loaded = std::make_unique<Loaded>();
    // beside the program, then in an installation's data folder, then the built-in copy
    const QString installed = Folder.isEmpty() ? QString() : rtl::InstalledDataDir(Folder);
    const bool ok = (!Folder.isEmpty() && readScript(Folder, name, loaded->texts)) ||
                    (!installed.isEmpty() && readScript(installed, name, loaded->texts)) ||
                    readScript(QLatin1String(kBuiltIn), name, loaded->texts);
    // As in wexdb, a language without its script stops the program, naming the script.
    if (!ok) {
        g_error = LanguageFileMissingMessage(
            ShippedLanguageFile(name, Folder.isEmpty() ? QCoreApplication::applicationDirPath() : Folder));
        return false;
    }
    loaded->code = code;
    g_error.clear();
    g_loaded = std::move(loaded);
    // Qt's own dialogs and buttons speak the same language, as in wexdb.
    InstallQtTranslationsFor(g_loaded->code);
    return true;
}

bool LoadRubrixLanguage(const QString &Folder)
{
    // Started from wexdb, its language; else the one Language.ini names.
    QString code = qEnvironmentVariable(LanguageCodeVariable);
    if (code.isEmpty()) {
        const QString iniFile = rtl::ProgramFileToRead(Folder, QStringLiteral("Language.ini"));
        code = QStringLiteral("dk");
        if (QFileInfo(iniFile).isFile())
            code = rtl::IniFile(iniFile).ReadString(QStringLiteral("Language"), QStringLiteral("LangCode"),
                                                    code);
    }
    return LoadRubrixTexts(Folder, code);
}

QString RubrixLanguageError()
{
    return g_error;
}

QString RubrixLanguage()
{
    return g_loaded ? g_loaded->code : QString();
}

QString ResStr(int Id)
{
    ensureLoaded();
    return g_loaded ? g_loaded->texts.text(Id).left(kMaxText) : QString();
}

} // namespace rubrix
