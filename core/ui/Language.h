// Language texts: every caption, hint and message of wexdb that is not a fixed English text is
// fetched by number through LangText. The language comes from Language.ini; the texts come from
// a text script "<code>_kvrdb.rc" or from a language library "kvrdb_<code>.so", both in the
// program folder.
//
// Text numbers in code: fetch a text with a literal number, LangText(<number>); where a number is
// stored (tables of captions) or handed to a helper, write it as TextNo(<number>). A test scans
// the source tree for both forms and checks that every shipped text script (lang/) holds each
// number, so new texts are added to lang/kvrdb_ids.inc and to every <code>_kvrdb.rc there.
//
// The language library exports, with C linkage, the function
//     int LangText(unsigned short id, char16_t *buffer, int bufferSize);
// It writes the UTF-16 text of number id into buffer (without a terminating zero, at most
// bufferSize units) and returns the full length of the text in UTF-16 units; the loader calls it
// again with a larger buffer when the text did not fit. A negative result means "no text".
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The text of number Id in the loaded language; loads the language at the first call.
QString LangText(quint16 Id);

// A text number kept for later LangText: marks the number for the shipped-texts check.
constexpr quint16 TextNo(quint16 Id) { return Id; }

// Reads Language.ini of Folder (section Language: LangCode, default "dk"; UseRCFile, default
// on: the text scripts are what this port ships; with it off, or without the script, the
// library is used). Loads and unloads nothing; a change takes effect at the next load.
void ReadLanguageIni(const QString &Folder);
// Language code := Code, and both language file names from it. A code that is not a language
// code (IsLanguageCode) gives the default "dk": the files are always the program folder's own.
void SetLanguageFiles(const QString &Code);
// A language code is any plain part of a file name ("en", "en-GB", "pt_BR"), so that the file
// names made from it stay in the folder they are looked for in: not empty, at most
// MaxLanguageCodeLength characters, no folder separator, no "..", no control character.
constexpr int MaxLanguageCodeLength = 35; // the longest language tag in common use
bool IsLanguageCode(const QString &Code);
QString GetLanguageCode();
// Name of the language library ("kvrdb_<code>.so") and of the text script ("<code>_kvrdb.rc"),
// both without folder.
QString GetLanguageLibraryName();
QString GetLanguageRcFileName();
bool GetUseRcFile();

// Loads the language (text script when switched on and present, else the library) and points
// LangText at it. On failure shows why and gives false; the texts loaded before stay in use.
bool LoadLanguage();
// Reads a text script into a new text list and points LangText at it on success. On failure the
// reason, with the line, is in LastLanguageError() and the texts in use do not change.
bool LoadRcFile(const QString &FileName);
// The text of the first entry of the loaded text script with number Id; empty when none.
QString RcFileText(quint16 Id);
// The initial target of LangText: loads the language and answers through it. When the very
// first load fails the program ends with exit code 1; when a later load (after UnloadLanguage)
// fails, the texts loaded before stay in use and a message says so.
QString FirstLangText(quint16 Id);
// Frees the loaded language; the next text requested loads it again with the settings then in
// force.
void UnloadLanguage();
// Unit start: nothing loaded, Language.ini of the program folder read. Programs call it once the
// application object exists; the first use of the unit does the same when they have not.
void InitLanguage();

// Qt's own texts (file, print and colour dialogs, standard buttons) in the chosen language: the
// locale name of Qt's translation files for a language code ("dk" is Danish, "da"), and the
// installing of those translations for the current code into the application. True when Qt has
// a translation for the language; a language without one (or English) leaves Qt's English.
QString QtLocaleOfLanguageCode(const QString &Code);
bool InstallQtTranslations(const QString &Folder = QString());
// The same for the language Code (Rubrix keeps its language apart from wexdb's).
bool InstallQtTranslationsFor(const QString &Code, const QString &Folder = QString());
void RemoveQtTranslations();

// The escapes of entry texts: \n, \042, \251, \256, \260.
QString UnescapeRcText(const QString &Text);

// The reason of the last failed load ("" after a successful one).
QString LastLanguageError();

// The message of a language file that is not there, naming it with its folder, and where a
// shipped language file Name belongs: the installation's data folder, else ProgramDir. Rubrix
// says the same of its own scripts.
QString LanguageFileMissingMessage(const QString &FileName);
QString ShippedLanguageFile(const QString &Name, const QString &ProgramDir);

// The environment variable by which wexdb hands its language code to the Rubrix it starts, so
// that both speak one language whichever Language.ini each would read.
constexpr char LanguageCodeVariable[] = "WEX_LANGUAGE";

// Folder the language files are taken from (the program folder, with a trailing '/'); tests
// point it elsewhere.
QString LanguageProgramDir();
void SetLanguageProgramDir(const QString &Folder);

// How the unit tells the user of a failed load and how it ends the program; tests replace them.
struct LanguageHooks {
    std::function<void(const QString &message)> showMessage; // default: a plain message box
    std::function<void(int exitCode)> exitProgram;           // default: std::exit
};
void SetLanguageHooks(const LanguageHooks &hooks);
LanguageHooks DefaultLanguageHooks();

// ---- Text-script reading, without files: what LoadRcFile does after reading the lines. ----

// The texts of a text script: entry texts in file order with their numbers (0 when the number
// file gives none).
struct RcTextList {
    QStringList names;
    QStringList texts;
    QList<int> numbers;
    // First entry per number, built after reading.
    QHash<int, int> firstByNumber;
    QString text(int number) const;
};

// Loads the number file named by an "#include " line (name as written, already unquoted);
// gives false when it does not exist or cannot be loaded.
using RcNumberFileLoader = std::function<bool(const QString &name, QStringList &lines)>;

// Reads the lines of a text script. On failure gives false and sets error to a message naming
// the line ("line 12: ..."); the lines are already decoded text.
bool ParseRcScript(const QStringList &lines, const RcNumberFileLoader &loadNumberFile, RcTextList &result,
                   QString &error);

// Reads a text script file (ANSI code page; "#include " names a number file relative to it)
// without making it the loaded language. On failure error names the line.
bool ReadRcFile(const QString &FileName, RcTextList &result, QString &error);
