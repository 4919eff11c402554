#include "core/ui/Language.h"

#include "core/StrDiv.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/InstallDirs.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UserStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <algorithm>

#include <cstdlib>
#include <utility>
#include <dlfcn.h>

namespace {

using LibTextFunc = int (*)(unsigned short, char16_t *, int);
using TextTarget = QString (*)(quint16);

// One loaded language: either a library or a text list.
struct LoadedLanguage {
    void *library = nullptr;
    LibTextFunc libText = nullptr;
    std::unique_ptr<RcTextList> texts;

    LoadedLanguage() = default;
    LoadedLanguage(LoadedLanguage &&o) noexcept
        : library(std::exchange(o.library, nullptr)), libText(std::exchange(o.libText, nullptr)),
          texts(std::move(o.texts))
    {
    }
    LoadedLanguage &operator=(LoadedLanguage &&o) noexcept
    {
        std::swap(library, o.library);
        std::swap(libText, o.libText);
        std::swap(texts, o.texts);
        return *this;
    }

    bool loaded() const { return library || texts; }
    void release()
    {
        if (library)
            dlclose(library);
        library = nullptr;
        libText = nullptr;
        texts.reset();
    }
};

struct LanguageState {
    QString langCode = QStringLiteral("dk");
    bool useRcFile = true;
    QString libraryName;
    QString rcFileName;
    QString programDir;
    LoadedLanguage current;
    // Kept by UnloadLanguage until the next load succeeds, so that a failed reload can fall back.
    LoadedLanguage previous;
    bool everLoaded = false;
    QString lastError;
    TextTarget target = nullptr;
    LanguageHooks hooks;
    bool initialized = false;
};

LanguageState &state();

QString LibraryText(quint16 Id);

// Lines end at CR LF, LF or CR.
QStringList splitLines(const QString &text)
{
    rtl::StringList lines;
    lines.SetText(text);
    return lines.ToQStringList();
}

bool readFile(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// A file of the program folder, found without regard to case; the plain name when it is missing.
QString programFile(const QString &folder, const QString &name)
{
    const QString found = rtl::FindFileNoCase(folder, name);
    return found.isEmpty() ? rtl::JoinPath(folder, name) : found;
}

QString rcTextTarget(quint16 Id) { return RcFileText(Id); }

void pointAt(LanguageState &s)
{
    s.target = s.current.texts ? &rcTextTarget : s.current.library ? &LibraryText : &FirstLangText;
}

LanguageState &state()
{
    static LanguageState s;
    if (!s.initialized) {
        s.initialized = true;
        s.hooks = DefaultLanguageHooks();
        s.programDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + u'/'
                                                    : QDir::currentPath() + u'/';
        s.target = &FirstLangText;
        // The unit start, for programs that fetch a text before calling InitLanguage.
        ReadLanguageIni(s.programDir);
    }
    return s;
}

QString LibraryText(quint16 Id)
{
    LanguageState &s = state();
    if (!s.current.libText)
        return QString();
    std::vector<char16_t> buffer(512);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int n = s.current.libText(Id, buffer.data(), static_cast<int>(buffer.size()));
        if (n < 0 || n > (1 << 20)) // no text, or not a text length
            return QString();
        if (static_cast<size_t>(n) <= buffer.size())
            return QString::fromUtf16(buffer.data(), n);
        buffer.resize(static_cast<size_t>(n));
    }
    return QString();
}

// Loads a language library into `into`; false when it cannot be loaded or lacks LangText.
bool loadLibrary(const QString &path, LoadedLanguage &into)
{
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto fn = reinterpret_cast<LibTextFunc>(dlsym(handle, "LangText"));
    if (!fn) {
        dlclose(handle);
        return false;
    }
    into.library = handle;
    into.libText = fn;
    return true;
}

// Makes `fresh` the loaded language; the language kept for a failed reload goes.
void install(LanguageState &s, LoadedLanguage &&fresh)
{
    s.current.release();
    s.previous.release();
    s.current = std::move(fresh);
    s.everLoaded = true;
    s.lastError.clear();
    pointAt(s);
}

} // namespace

bool ReadRcFile(const QString &FileName, RcTextList &result, QString &error)
{
    QByteArray bytes;
    if (!readFile(FileName, bytes)) {
        error = QStringLiteral("cannot read the file");
        return false;
    }
    const QString folder = QFileInfo(FileName).absolutePath();
    RcNumberFileLoader loader = [&folder](const QString &name, QStringList &lines) {
        const QString rel = rtl::ConvertStoredPath(name);
        const QString path = QFileInfo(rel).isAbsolute() ? rel : rtl::FindFileNoCase(folder, rel);
        // A text file: its byte-order mark, else the ANSI code page.
        rtl::StringList numberFile;
        if (!QFileInfo(path).isFile() || !numberFile.LoadFromFile(path))
            return false;
        lines = numberFile.ToQStringList();
        return true;
    };
    return ParseRcScript(splitLines(rtl::AnsiToString(bytes)), loader, result, error);
}

namespace {

bool readRcFileInto(const QString &FileName, LoadedLanguage &into, QString &error)
{
    auto list = std::make_unique<RcTextList>();
    if (!ReadRcFile(FileName, *list, error))
        return false;
    into.texts = std::move(list);
    return true;
}

} // namespace

QString RcTextList::text(int number) const
{
    const auto it = firstByNumber.constFind(number);
    return it == firstByNumber.constEnd() ? QString() : texts.value(*it);
}

QString UnescapeRcText(const QString &Text)
{
    QString t = Text;
    t.replace(QLatin1String("\\n"), QStringLiteral("\n"));
    t.replace(QLatin1String("\\042"), QStringLiteral("\""));
    t.replace(QLatin1String("\\251"), QString(QChar(0x00A9)));
    t.replace(QLatin1String("\\256"), QString(QChar(0x00AE)));
    t.replace(QLatin1String("\\260"), QString(QChar(0x00B0)));
    return t;
}

bool ParseRcScript(const QStringList &lines, const RcNumberFileLoader &loadNumberFile, RcTextList &result,
                   QString &error)
{
    enum class St { Head, ExpectOpen, Block, AfterBlock };
    St st = St::Head;
    QStringList numberLines;
    bool haveNumberFile = false;
    auto fail = [&error](qsizetype index, const QString &why) {
        error = QStringLiteral("line %1: %2").arg(index + 1).arg(why);
        return false;
    };

    qsizetype i = 0;
    for (; i < lines.size(); ++i) {
        const QString line = rtl::Trim(lines[i]);
        const bool isTable = line == QLatin1String("STRINGTABLE");
        const bool isOpen = line == QLatin1String("{");
        const bool isClose = line == QLatin1String("}");
        const bool isEmpty = line.isEmpty();
        if (st == St::Head) {
            if (line.contains(QLatin1String("#include "))) {
                const QString rest = line.mid(9);
                const QString name = rtl::AnsiDequotedStr(rest, u'"');
                if (!rest.isEmpty()) {
                    QStringList loaded;
                    if (!loadNumberFile || !loadNumberFile(name, loaded))
                        return fail(i, QStringLiteral("cannot load the number file \"%1\"").arg(name));
                    numberLines = loaded;
                    haveNumberFile = true;
                }
            }
            if (isTable)
                st = St::ExpectOpen;
            continue;
        }
        if (isEmpty)
            continue;
        bool stop = false;
        switch (st) {
        case St::ExpectOpen:
            if (!isOpen)
                return fail(i, QStringLiteral("\"{\" expected after STRINGTABLE"));
            st = St::Block;
            break;
        case St::Block:
            if (isTable)
                return fail(i, QStringLiteral("STRINGTABLE inside a block"));
            if (isOpen)
                return fail(i, QStringLiteral("\"{\" inside a block"));
            if (isClose) {
                st = St::AfterBlock;
            } else {
                // Without a comma the whole line is both name and text.
                const QString name = rtl::Trim(CutAtChar(line, true, u','));
                const QString text = rtl::Trim(CutAtChar(line, false, u','));
                result.names << name;
                result.texts << UnescapeRcText(rtl::AnsiDequotedStr(text, u'"'));
                result.numbers << 0;
            }
            break;
        case St::AfterBlock:
            if (isTable)
                st = St::ExpectOpen;
            else
                stop = true;
            break;
        case St::Head:
            break;
        }
        if (stop)
            break;
    }
    if (st != St::AfterBlock) {
        const QString why = st == St::Head ? QStringLiteral("no STRINGTABLE block")
                            : st == St::Block ? QStringLiteral("block not closed by \"}\"")
                                              : QStringLiteral("\"{\" expected after STRINGTABLE");
        qsizetype last = lines.size() - 1;
        while (last > 0 && rtl::Trim(lines[last]).isEmpty())
            --last;
        return fail(std::max<qsizetype>(last, 0), QStringLiteral("end of file: ") + why);
    }

    if (haveNumberFile) {
        QHash<QString, int> entryByName;
        for (qsizetype k = result.names.size() - 1; k >= 0; --k)
            entryByName.insert(result.names[k].toUpper(), static_cast<int>(k));
        for (const QString &raw : std::as_const(numberLines)) {
            const QString l = rtl::Trim(raw);
            const qsizetype eq = l.indexOf(u'=');
            if (eq < 0)
                continue;
            const QString name = rtl::Trim(l.left(eq));
            QString num = rtl::Trim(l.mid(eq + 1));
            num.chop(1);
            const auto it = entryByName.constFind(name.toUpper());
            int value = 0;
            if (it != entryByName.constEnd() && rtl::TryStrToInt(num, value))
                result.numbers[*it] = value;
        }
    }
    result.firstByNumber.clear();
    for (qsizetype k = 0; k < result.numbers.size(); ++k)
        if (!result.firstByNumber.contains(result.numbers[k]))
            result.firstByNumber.insert(result.numbers[k], static_cast<int>(k));
    return true;
}

QString LangText(quint16 Id) { return state().target(Id); }

bool IsLanguageCode(const QString &Code)
{
    // Any plain part of a file name ("en", "en-GB", "pt_BR"); one that could lead the file names
    // made from it out of their folder, or is no name at all, is none.
    if (Code.trimmed().isEmpty() || Code.size() > MaxLanguageCodeLength || Code.contains(QLatin1String("..")))
        return false;
    return std::none_of(Code.cbegin(), Code.cend(), [](QChar c) {
        return c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c.isNull();
    });
}

void SetLanguageFiles(const QString &Code)
{
    LanguageState &s = state();
    // A name from a file never leads the language files out of the program folder.
    const QString code = IsLanguageCode(Code) ? Code : QStringLiteral("dk");
    s.langCode = code;
    s.libraryName = QStringLiteral("kvrdb_") + code + QStringLiteral(".so");
    s.rcFileName = QStringLiteral("%1_kvrdb.rc").arg(code);
}

QString GetLanguageCode() { return state().langCode; }

QString QtLocaleOfLanguageCode(const QString &Code)
{
    // The codes of Language.ini follow country habits where they differ from the language's.
    static const QHash<QString, QString> countryCodes = {
        {QStringLiteral("dk"), QStringLiteral("da")}, {QStringLiteral("se"), QStringLiteral("sv")},
        {QStringLiteral("no"), QStringLiteral("nb")}, {QStringLiteral("uk"), QStringLiteral("en")},
        {QStringLiteral("gb"), QStringLiteral("en")}, {QStringLiteral("us"), QStringLiteral("en")},
        {QStringLiteral("cz"), QStringLiteral("cs")}, {QStringLiteral("gr"), QStringLiteral("el")},
        {QStringLiteral("jp"), QStringLiteral("ja")}, {QStringLiteral("ee"), QStringLiteral("et")},
    };
    // "en-GB" and "pt_BR" name a language and a region, as Qt's "en_GB" and "pt_BR"
    QString code = Code.trimmed();
    code.replace(u'-', u'_');
    const qsizetype cut = code.indexOf(u'_');
    const QString language = code.left(cut).toLower();
    const QString region = cut < 0 ? QString() : code.mid(cut).toUpper();
    return countryCodes.value(language, language) + region;
}

namespace
{
QTranslator *&qtTranslator()
{
    static QTranslator *t = nullptr;
    return t;
}
} // namespace

void RemoveQtTranslations()
{
    if (QTranslator *t = std::exchange(qtTranslator(), nullptr)) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

bool InstallQtTranslations(const QString &Folder)
{
    return InstallQtTranslationsFor(GetLanguageCode(), Folder);
}

bool InstallQtTranslationsFor(const QString &Code, const QString &Folder)
{
    RemoveQtTranslations();
    const QString locale = QtLocaleOfLanguageCode(Code);
    if (locale.isEmpty() || locale == QLatin1String("en") || !QCoreApplication::instance())
        return false;
    const QString folder = Folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Folder;
    auto *t = new QTranslator(QCoreApplication::instance());
    // qt_<locale> gathers the translations of every Qt module
    if (!t->load(QStringLiteral("qt_") + locale, folder)) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    qtTranslator() = t;
    return true;
}
QString GetLanguageLibraryName() { return state().libraryName; }
QString GetLanguageRcFileName() { return state().rcFileName; }
bool GetUseRcFile() { return state().useRcFile; }
QString LastLanguageError() { return state().lastError; }

QString LanguageFileMissingMessage(const QString &FileName)
{
    return QStringLiteral(
               "Can't find \"%1\". Please Make sure the file is in the application directory and try again!")
        .arg(FileName);
}

QString ShippedLanguageFile(const QString &Name, const QString &ProgramDir)
{
    const QString data = rtl::InstalledDataDir(ProgramDir);
    return rtl::JoinPath(data.isEmpty() ? ProgramDir : data, Name);
}

QString LanguageProgramDir() { return state().programDir; }

void SetLanguageProgramDir(const QString &Folder)
{
    QString f = Folder;
    if (!f.endsWith(u'/'))
        f += u'/';
    state().programDir = f;
}

LanguageHooks DefaultLanguageHooks()
{
    LanguageHooks h;
    h.showMessage = [](const QString &message) {
        QMessageBox::information(nullptr, QGuiApplication::applicationDisplayName(), message);
    };
    h.exitProgram = [](int code) { std::exit(code); };
    return h;
}

void SetLanguageHooks(const LanguageHooks &hooks)
{
    LanguageState &s = state();
    s.hooks = hooks;
    if (!s.hooks.showMessage)
        s.hooks.showMessage = DefaultLanguageHooks().showMessage;
    if (!s.hooks.exitProgram)
        s.hooks.exitProgram = DefaultLanguageHooks().exitProgram;
}

void ReadLanguageIni(const QString &Folder)
{
    LanguageState &s = state();
    // Read as the profile routines read it: a value in quotes comes without them.
    const rtl::IniFile ini(rtl::ProgramFileToRead(Folder, QStringLiteral("Language.ini")));
    SetLanguageFiles(ini.ReadString(QStringLiteral("Language"), QStringLiteral("LangCode"), QStringLiteral("dk")));
    // The text scripts are what this port ships, so they are used unless the ini says otherwise.
    s.useRcFile = ini.ReadBool(QStringLiteral("Language"), QStringLiteral("UseRCFile"), true);
}

bool LoadRcFile(const QString &FileName)
{
    LanguageState &s = state();
    LoadedLanguage fresh;
    QString error;
    if (!readRcFileInto(FileName, fresh, error)) {
        s.lastError = QStringLiteral("Error in : \"%1\n%2").arg(FileName, error);
        return false;
    }
    install(s, std::move(fresh));
    return true;
}

QString RcFileText(quint16 Id)
{
    const LanguageState &s = state();
    return s.current.texts ? s.current.texts->text(Id) : QString();
}

namespace {

// LoadLanguage without telling the user: the message for a failure is in lastError.
bool loadLanguageQuietly(LanguageState &s)
{
    if (s.useRcFile) {
        // beside the program, or in an installation's data folder
        const QString rc = rtl::FindShippedFile(s.rcFileName, s.programDir);
        if (!rc.isEmpty() && QFileInfo(rc).isFile())
            return LoadRcFile(rc);
    }
    const QString lib = programFile(s.programDir, s.libraryName);
    LoadedLanguage fresh;
    if (!loadLibrary(lib, fresh)) {
        // The library stands in for a missing script only: the script is what was looked for.
        s.lastError =
            LanguageFileMissingMessage(s.useRcFile ? ShippedLanguageFile(s.rcFileName, s.programDir) : lib);
        return false;
    }
    install(s, std::move(fresh));
    return true;
}

} // namespace

bool LoadLanguage()
{
    LanguageState &s = state();
    if (loadLanguageQuietly(s))
        return true;
    s.hooks.showMessage(s.lastError);
    return false;
}

QString FirstLangText(quint16 Id)
{
    LanguageState &s = state();
    if (loadLanguageQuietly(s))
        return s.target(Id);
    if (s.everLoaded && s.previous.loaded()) {
        // A reload failed: go on with the texts loaded before rather than end the program.
        std::swap(s.current, s.previous);
        s.previous.release();
        pointAt(s);
        s.hooks.showMessage(s.lastError + QStringLiteral("\n\nThe language texts could not be loaded again;"
                                                         " the texts loaded before stay in use."));
        return s.target(Id);
    }
    s.hooks.showMessage(s.lastError);
    s.hooks.exitProgram(1);
    return QString();
}

void UnloadLanguage()
{
    LanguageState &s = state();
    if (s.current.loaded()) {
        s.previous.release();
        std::swap(s.previous, s.current);
    }
    s.target = &FirstLangText;
}

void InitLanguage()
{
    LanguageState &s = state();
    s.current.release();
    s.previous.release();
    s.everLoaded = false;
    s.programDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + u'/'
                                                : QDir::currentPath() + u'/';
    ReadLanguageIni(s.programDir);
    s.target = &FirstLangText;
}
