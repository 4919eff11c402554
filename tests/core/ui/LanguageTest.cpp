#include "core/ui/Language.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Parses script lines with an in-memory set of number files.
struct Parsed {
    bool ok = false;
    QString error;
    RcTextList list;
};

Parsed parse(const QString &script, const QHash<QString, QString> &numberFiles = {})
{
    Parsed p;
    RcNumberFileLoader loader = [&numberFiles](const QString &name, QStringList &lines) {
        if (!numberFiles.contains(name))
            return false;
        lines = numberFiles.value(name).split(u'\n');
        return true;
    };
    p.ok = ParseRcScript(script.split(u'\n'), loader, p.list, p.error);
    return p;
}

TEST(RcScript, ReadsEveryBlockAndStopsAfterTheLast)
{
    const Parsed p = parse("// header lines are ignored\n"
                           "#define X 1\n"
                           "STRINGTABLE\n"
                           "{\n"
                           "  A, \"First\"\n"
                           "\n"
                           "  B , \"Second, with comma\"\n"
                           "}\n"
                           "\n"
                           "\tSTRINGTABLE \t\n"
                           "{\n"
                           "C,\"Third\"\n"
                           "}\n"
                           "// comment ends reading\n"
                           "{ this is never read\n");
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.list.names, QStringList({"A", "B", "C"}));
    EXPECT_EQ(p.list.texts, QStringList({"First", "Second, with comma", "Third"}));
    EXPECT_EQ(p.list.numbers, QList<int>({0, 0, 0}));
}

TEST(RcScript, MalformedScriptsFailWithTheLine)
{
    struct Case {
        const char *script;
        int line;
        const char *what;
    } cases[] = {
        {"STRINGTABLE\n{\nA,\"x\"\n{\n}\n", 4, "inside a block"},
        {"STRINGTABLE\nA,\"x\"\n{\n}\n", 2, "expected after STRINGTABLE"},
        {"STRINGTABLE\n}\n", 2, "expected after STRINGTABLE"},
        {"STRINGTABLE\n{\nSTRINGTABLE\n}\n", 3, "STRINGTABLE inside a block"},
        {"STRINGTABLE\n{\nA,\"x\"\n", 3, "not closed"},
        {"just text\n", 1, "no STRINGTABLE"},
        {"STRINGTABLE\n{\n}\nSTRINGTABLE\n\n", 4, "expected after STRINGTABLE"},
        {"stringtable\n{\n}\n", 3, "no STRINGTABLE"},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(QString::fromUtf8(c.script));
        EXPECT_FALSE(p.ok) << c.script;
        EXPECT_TRUE(p.error.startsWith(QStringLiteral("line %1:").arg(c.line)) ||
                    p.error.startsWith(QStringLiteral("line %1: end of file").arg(c.line)))
            << c.script << " -> " << p.error.toStdString();
        EXPECT_TRUE(p.error.contains(QLatin1String(c.what))) << p.error.toStdString();
    }
}

TEST(RcScript, EntryTextsAreDequotedAndUnescaped)
{
    const Parsed p = parse("STRINGTABLE\n{\n"
                           "Q, \"Say \\042hi\\042 now\"\n"
                           "C, \"\\251 and \\256 at 20\\260\"\n"
                           "N, \"two\\nlines\"\n"
                           "D, \"a \"\"quoted\"\" word\"\n"
                           "U, unquoted text \\x stays\n"
                           "O, \"open quote only\n"
                           "T, \"quoted\" // what follows the quotes goes\n"
                           "}\n");
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.list.texts[0], QString("Say \"hi\" now"));
    EXPECT_EQ(p.list.texts[1], QString::fromUtf8("\u00a9 and \u00ae at 20\u00b0"));
    EXPECT_EQ(p.list.texts[2], QString("two\nlines"));
    EXPECT_EQ(p.list.texts[3], QString("a \"quoted\" word"));
    EXPECT_EQ(p.list.texts[4], QString("unquoted text \\x stays"));
    EXPECT_EQ(p.list.texts[5], QString("\"open quote only"));
    EXPECT_EQ(p.list.texts[6], QString("quoted"));
}

TEST(RcScript, NumberFileGivesTheNumbers)
{
    const QHash<QString, QString> files = {
        {"numbers.h", "IDS_X = 17;\n"
                      "ids_y=  18;\n"
                      "IDS_Z = 19\n"
                      "IDS_UNKNOWN = 20;\n"
                      "no equals sign here\n"
                      "IDS_BAD = abc;\n"
                      "IDS_HEX = $1F;\n"},
        {"other.h", "IDS_X = 5;\n"},
    };
    const Parsed p = parse("#include \"other.h\"\n"
                           "#include \"numbers.h\"\n"
                           "STRINGTABLE\n{\n"
                           "IDS_X, \"x\"\nIDS_Y, \"y\"\nIDS_Z, \"z\"\nIDS_BAD, \"bad\"\nIDS_X, \"second x\"\n"
                           "IDS_HEX, \"hex\"\n}\n",
                           files);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    // the later #include replaces the earlier; the ";" is cut, so "19" becomes 1
    EXPECT_EQ(p.list.numbers, QList<int>({17, 18, 1, 0, 0, 31}));
    EXPECT_EQ(p.list.text(17), QString("x"));
    EXPECT_EQ(p.list.text(1), QString("z"));
    EXPECT_EQ(p.list.text(0), QString("bad")); // the first entry without a number
    EXPECT_EQ(p.list.text(99), QString());
}

TEST(RcScript, EntryWithoutCommaIsNameAndText)
{
    const Parsed p =
        parse("#include \"ids.h\"\nSTRINGTABLE\n{\n  IDS_ALONE  \n}\n", {{"ids.h", "IDS_ALONE = 40;"}});
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.list.names, QStringList({"IDS_ALONE"}));
    EXPECT_EQ(p.list.texts, QStringList({"IDS_ALONE"}));
    EXPECT_EQ(p.list.text(40), QString("IDS_ALONE"));
}

TEST(RcScript, MissingNumberFileFails)
{
    const Parsed p = parse("\n#include \"gone.h\"\nSTRINGTABLE\n{\n}\n");
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.error.startsWith("line 2:")) << p.error.toStdString();
    EXPECT_TRUE(p.error.contains("gone.h"));
    // an empty name is ignored, and #include only counts before the first table
    EXPECT_TRUE(parse("#include \nSTRINGTABLE\n{\n}\n").ok);
    // a name that is empty only once its quotes are gone names no file
    EXPECT_FALSE(parse("#include \"\"\nSTRINGTABLE\n{\n}\n").ok);
    EXPECT_TRUE(parse("STRINGTABLE\n{\nA, \"#include x\"\n}\n").ok);
}

// Process-wide language state, reset for each test, with a program folder of its own.
class LanguageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLanguage();
        SetLanguageProgramDir(dir.path());
        LanguageHooks hooks;
        hooks.showMessage = [this](const QString &m) { messages << m; };
        hooks.exitProgram = [this](int code) { exitCodes << code; };
        SetLanguageHooks(hooks);
    }
    void TearDown() override
    {
        UnloadLanguage();
        InitLanguage();
        SetLanguageHooks(DefaultLanguageHooks());
    }
    void installLibrary(const QString &built, const QString &as)
    {
        QFile::remove(dir.file(as));
        ASSERT_TRUE(QFile::copy(QStringLiteral(WEX_TEST_LANGLIB_DIR "/") + built, dir.file(as)));
    }

    testsupport::TempDir dir;
    QStringList messages;
    QList<int> exitCodes;
};

TEST_F(LanguageFixture, DefaultsWithoutLanguageIni)
{
    ReadLanguageIni(dir.path());
    EXPECT_EQ(GetLanguageCode(), QString("dk"));
    EXPECT_EQ(GetLanguageLibraryName(), QString("kvrdb_dk.so"));
    EXPECT_EQ(GetLanguageRcFileName(), QString("dk_kvrdb.rc"));
    EXPECT_TRUE(GetUseRcFile()); // the shipped text scripts come first
    SetLanguageFiles("uk");
    EXPECT_EQ(GetLanguageLibraryName(), QString("kvrdb_uk.so"));
    EXPECT_EQ(GetLanguageRcFileName(), QString("uk_kvrdb.rc"));
}

TEST_F(LanguageFixture, LanguageIniChoosesCodeAndRoute)
{
    const struct {
        const char *ini;
        const char *code;
        bool useRc;
    } cases[] = {
        {"[Language]\nLangCode=uk\nUseRCFile=0\n", "uk", false},
        {"[LANGUAGE]\r\nlangcode = en\r\nuserCfile=1\r\n", "en", true},
        {"[Other]\nLangCode=uk\n", "dk", true},
        {"[Language]\nLangCode=\"uk\"\n", "uk", true},
    };
    for (const auto &c : cases) {
        testsupport::TempDir folder;
        folder.write("language.INI", c.ini); // found without regard to case
        ReadLanguageIni(folder.path());
        EXPECT_EQ(GetLanguageCode(), QString(c.code)) << c.ini;
        EXPECT_EQ(GetUseRcFile(), c.useRc) << c.ini;
        EXPECT_EQ(GetLanguageRcFileName(), QString(c.code) + "_kvrdb.rc");
    }
}

// A language code names files in the program folder: any plain part of a file name is one;
// a code that could lead out of the folder, holds a control character or is overlong gives the
// default language, and no file outside the folder is read.
TEST_F(LanguageFixture, AnyPlainFileNamePartIsALanguageCodeAndNothingElse)
{
    const QString tooLong(MaxLanguageCodeLength + 1, u'a');
    const QString bad[] = {u"../../evil/x"_qs, u"../x"_qs, u"x/y"_qs, u"/tmp/x"_qs, u".."_qs, u"en..GB"_qs,
                           u"x\\y"_qs, u"en\tGB"_qs, u"en\u0001"_qs, u"en\u007f"_qs, u"en\u0085"_qs,
                           tooLong, QString(), u"  "_qs};
    for (const QString &code : bad) {
        const std::string what = code.toStdString();
        EXPECT_FALSE(IsLanguageCode(code)) << what;
        SetLanguageFiles(code);
        EXPECT_EQ(GetLanguageCode(), QString("dk")) << what;
        EXPECT_EQ(GetLanguageLibraryName(), QString("kvrdb_dk.so")) << what;
        EXPECT_EQ(GetLanguageRcFileName(), QString("dk_kvrdb.rc")) << what;
    }
    for (const char *text : {"../../evil/x", "x/y", "..", "en..GB", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
        testsupport::TempDir folder;
        folder.write("Language.ini", QByteArray("[Language]\nLangCode=") + text + "\n");
        ReadLanguageIni(folder.path());
        EXPECT_EQ(GetLanguageCode(), QString("dk")) << text;
    }
    const QString longest(MaxLanguageCodeLength, u'a');
    const QString good[] = {u"en"_qs, u"UK"_qs, u"de2"_qs, u"abcdefgh"_qs, u"abcdefghi"_qs, u"en-GB"_qs,
                            u"pt_BR"_qs, u"zh-Hans-CN"_qs, u"d k"_qs, u"\u00e6\u00f8"_qs, longest};
    for (const QString &code : good) {
        const std::string what = code.toStdString();
        EXPECT_TRUE(IsLanguageCode(code)) << what;
        SetLanguageFiles(code);
        EXPECT_EQ(GetLanguageCode(), code) << what;
        EXPECT_EQ(GetLanguageRcFileName(), code + u"_kvrdb.rc"_qs) << what;
        EXPECT_EQ(GetLanguageLibraryName(), u"kvrdb_"_qs + code + u".so"_qs) << what;
    }
    // a script of such a language, chosen in Language.ini, is the one loaded
    for (const char *code : {"en-GB", "pt_BR", "abcdefghi"}) {
        dir.write(QString(code) + "_kvrdb.rc", QByteArray("STRINGTABLE\n{\nA, \"text of ") + code + "\"\n}\n");
        dir.write("Language.ini", QByteArray("[Language]\nLangCode=") + code + "\n");
        ReadLanguageIni(dir.path());
        UnloadLanguage();
        EXPECT_EQ(GetLanguageCode(), QString(code));
        EXPECT_EQ(LangText(0), QString("text of ") + code);
    }
    EXPECT_EQ(QtLocaleOfLanguageCode(u"en-GB"_qs), u"en_GB"_qs);
    EXPECT_EQ(QtLocaleOfLanguageCode(u"pt_br"_qs), u"pt_BR"_qs);
    EXPECT_EQ(QtLocaleOfLanguageCode(u"dk-DK"_qs), u"da_DK"_qs);
    UnloadLanguage();
    // a script outside the program folder is not loaded
    testsupport::TempDir outside;
    outside.write("x_kvrdb.rc", "STRINGTABLE\n{\nA, \"EVIL\"\n}\n");
    dir.write("dk_kvrdb.rc", "STRINGTABLE\n{\nA, \"own\"\n}\n");
    dir.write("Language.ini", "[Language]\nLangCode=" + QDir(dir.path()).relativeFilePath(outside.file("x")).toUtf8() + "\n");
    ReadLanguageIni(dir.path());
    EXPECT_EQ(LangText(0), QString("own"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LanguageFixture, ScriptSwitchedOffOrMissingUsesTheLibrary)
{
    installLibrary("kvrdb_tl.so", "kvrdb_dk.so");
    dir.write("dk_kvrdb.rc", "STRINGTABLE\n{\nA, \"from script\"\n}\n");
    dir.write("Language.ini", "[Language]\nUseRCFile=0\n");
    ReadLanguageIni(dir.path());
    EXPECT_EQ(LangText(0), QString());
    EXPECT_EQ(LangText(9), QString("Library text 9"));
    UnloadLanguage();
    dir.write("Language.ini", "[Language]\nUseRCFile=1\n");
    ReadLanguageIni(dir.path());
    EXPECT_EQ(LangText(0), QString("from script"));
    UnloadLanguage();
    ASSERT_TRUE(QFile::remove(dir.file("dk_kvrdb.rc")));
    EXPECT_EQ(LangText(9), QString("Library text 9"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LanguageFixture, BrokenScriptAtFirstLoadEndsWithoutTryingTheLibrary)
{
    installLibrary("kvrdb_tl.so", "kvrdb_dk.so");
    const QString rc = dir.write("dk_kvrdb.rc", "STRINGTABLE\nIDS_A, \"x\"\n{\n}\n");
    EXPECT_EQ(LangText(9), QString());
    EXPECT_EQ(exitCodes, QList<int>({1}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Error in : \"%1\nline 2: \"{\" expected after STRINGTABLE").arg(rc));
}

TEST_F(LanguageFixture, LibraryRouteGivesTextsByNumber)
{
    installLibrary("kvrdb_tl.so", "kvrdb_dk.so");
    EXPECT_EQ(LangText(21), QString("Library text 21"));
    EXPECT_EQ(LangText(65535), QString("Library text 65535"));
    EXPECT_EQ(LangText(999), QString(2000, QChar(0xE6))); // longer than the first buffer
    EXPECT_EQ(LangText(0), QString());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(exitCodes.isEmpty());
}

// The message names the file looked for: the text script, unless Language.ini chose the library.
TEST_F(LanguageFixture, FirstLoadFailureEndsTheProgram)
{
    struct Case {
        const char *library; // built library to install as kvrdb_<code>.so, or none
        const char *ini;     // Language.ini, or none
        const char *missing; // the file the message names
    } cases[] = {
        {nullptr, nullptr, "dk_kvrdb.rc"},
        {"kvrdb_bad.so", nullptr, "dk_kvrdb.rc"},
        {nullptr, "[Language]\nLangCode=fr\n", "fr_kvrdb.rc"},
        {nullptr, "[Language]\nUseRCFile=0\n", "kvrdb_dk.so"},
        {"kvrdb_bad.so", "[Language]\nUseRCFile=0\n", "kvrdb_dk.so"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing);
        SetUp();
        QFile::remove(dir.file("Language.ini"));
        if (c.ini)
            dir.write("Language.ini", c.ini);
        ReadLanguageIni(dir.path());
        if (c.library)
            installLibrary(c.library, GetLanguageLibraryName());
        EXPECT_EQ(LangText(5), QString());
        EXPECT_EQ(exitCodes, QList<int>({1}));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0],
                  QStringLiteral("Can't find \"%1\". Please Make sure the file is in the application "
                                 "directory and try again!")
                      .arg(dir.file(c.missing)));
        messages.clear();
        exitCodes.clear();
        QFile::remove(dir.file(GetLanguageLibraryName()));
    }
}

TEST_F(LanguageFixture, UnloadThenNextTextLoadsAgain)
{
    installLibrary("kvrdb_tl.so", "kvrdb_dk.so");
    EXPECT_EQ(LangText(7), QString("Library text 7"));
    UnloadLanguage();
    // a text script now takes over: the settings then in force decide
    const QString rc = dir.write("script.rc", "STRINGTABLE\n{\nA, \"from script\"\n}\n");
    ASSERT_TRUE(LoadRcFile(rc));
    EXPECT_EQ(LangText(0), QString("from script"));
    UnloadLanguage();
    EXPECT_EQ(LangText(7), QString("Library text 7"));
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(LanguageFixture, FailedReloadKeepsTheTextsAndSaysSo)
{
    installLibrary("kvrdb_tl.so", "kvrdb_dk.so");
    EXPECT_EQ(LangText(3), QString("Library text 3"));
    UnloadLanguage();
    SetLanguageFiles("en"); // a language that is not installed
    EXPECT_EQ(LangText(3), QString("Library text 3"));
    EXPECT_TRUE(exitCodes.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Can't find"));
    EXPECT_TRUE(messages[0].contains("stay in use"));
    // the kept texts go on answering without asking again
    EXPECT_EQ(LangText(4), QString("Library text 4"));
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(LanguageFixture, FailedScriptLoadKeepsTheTextsInUse)
{
    const QString good = dir.write("good.rc", "STRINGTABLE\n{\nA, \"kept\"\n}\n");
    const QString bad = dir.write("bad.rc", "STRINGTABLE\n{\nA, \"x\"\n{\n");
    ASSERT_TRUE(LoadRcFile(good));
    EXPECT_FALSE(LoadRcFile(bad));
    EXPECT_EQ(LastLanguageError(), QStringLiteral("Error in : \"%1\nline 4: \"{\" inside a block").arg(bad));
    EXPECT_EQ(LangText(0), QString("kept"));
    EXPECT_FALSE(LoadRcFile(dir.file("missing.rc")));
}

TEST_F(LanguageFixture, ScriptIsReadInTheAnsiCodePageWithNumbersFromTheIncludedFile)
{
    dir.write("sub/ids.h", QByteArray("\xEF\xBB\xBF") + "IDS_A = 21;\r\nIDS_B = 24;\r\n");
    const QString rc =
        dir.write("dk_kvrdb.rc", "#include \"sub\\ids.h\"\r\nSTRINGTABLE\r\n{\r\nIDS_A, \"Fejl \x96 \xe6\xf8\xe5\"\r\n"
                                 "IDS_B, \"Sp\xf8rgsm\xe5l\"\r\n}\r\n");
    ASSERT_TRUE(LoadRcFile(rc)) << LastLanguageError().toStdString();
    EXPECT_EQ(LangText(21), QString::fromUtf8("Fejl \u2013 \u00e6\u00f8\u00e5"));
    EXPECT_EQ(LangText(24), QString::fromUtf8("Sp\u00f8rgsm\u00e5l"));
    EXPECT_EQ(RcFileText(22), QString());
}

} // namespace
