// The string table of Rubrix: every number the code asks for is in every shipped language, with
// the same placeholders; the texts load from beside the program and from the program itself.
#include "menuwizard/RubrixTexts.h"
#include "core/ui/Language.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <set>

using namespace rubrix;

namespace
{
const QString sourceDir = QString::fromUtf8(WEX_SOURCE_DIR);

std::set<int> numbersUsed()
{
    // A number is found only when it is written out as the first argument: Fmt(34, name) counts,
    // ResStr(n) does not. A number passed through a variable therefore escapes this check.
    static const QRegularExpression call(QStringLiteral("\\b(?:ResStr|Fmt|FixedText)\\s*\\(\\s*(\\d+)\\s*[,)]"));
    std::set<int> used;
    QDirIterator it(sourceDir + "/menuwizard", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString text = QString::fromUtf8(testsupport::readAll(it.next()));
        for (auto m = call.globalMatch(text); m.hasNext();)
            used.insert(m.next().captured(1).toInt());
    }
    return used;
}

RcTextList script(const QString &name)
{
    RcTextList list;
    QString error;
    // A script that cannot be read marks the test as failed but does not end it; the caller goes
    // on with whatever the list holds.
    EXPECT_TRUE(ReadRcFile(sourceDir + "/menuwizard/lang/" + name, list, error)) << error.toStdString();
    return list;
}

QStringList specifiers(const QString &text)
{
    // Flags, width and precision are skipped and only the type letter is kept: "%-10.3s" and "%s"
    // both give "s". The order is kept, so two languages that swap a "%s" and a "%d" differ.
    static const QRegularExpression spec(QStringLiteral("%[-0-9.]*([sdxuefgnmp])"));
    QStringList out;
    for (auto m = spec.globalMatch(text); m.hasNext();)
        out << m.next().captured(1);
    return out;
}
} // namespace

TEST(RubrixTexts, EveryNumberUsedIsInEveryLanguageWithTheSamePlaceholders)
{
    const std::set<int> used = numbersUsed();
    // Guards against an empty search: with a wrong folder or pattern the loop below would have
    // nothing to check and the test would pass.
    ASSERT_GT(used.size(), 30u);
    const RcTextList dk = script("dk_rubrix.rc");
    const RcTextList en = script("en_rubrix.rc");
    for (int n : used) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 52);
        EXPECT_FALSE(dk.text(n).isEmpty()) << "dk " << n;
        EXPECT_FALSE(en.text(n).isEmpty()) << "en " << n;
        EXPECT_EQ(specifiers(dk.text(n)), specifiers(en.text(n))) << n;
    }
    // Sets are compared, so the two scripts may list their numbers in different orders.
    std::set<int> dkNumbers(dk.numbers.begin(), dk.numbers.end());
    std::set<int> enNumbers(en.numbers.begin(), en.numbers.end());
    EXPECT_EQ(dkNumbers, enNumbers);
    // One language is enough here, since the line above has shown both sets to be equal.
    EXPECT_EQ(dkNumbers.count(0), 0u);
}

TEST(RubrixTexts, DanishIsTheDefaultAndEnglishLoads)
{
    // With neither folder nor code the texts come from the program itself, in Danish.
    ASSERT_TRUE(LoadRubrixTexts(QString(), QString()));
    EXPECT_EQ(RubrixLanguage(), QString("dk"));
    EXPECT_EQ(ResStr(26), QString("Fejl"));
    EXPECT_EQ(ResStr(13), QString::fromUtf8("&N\u00e6ste >"));
    EXPECT_EQ(ResStr(17), QString("Forkert fil extension, tabel filer skal have extensionen \".TAB\""));
    EXPECT_EQ(ResStr(34), QString("Database filen \"%s\"&& findes allerede, vil du overskrive den ?"));
    EXPECT_TRUE(ResStr(18).isEmpty());
    // from the copies shipped beside the programs
    ASSERT_TRUE(LoadRubrixTexts(QString::fromUtf8(WEX_BINARY_DIR) + "/bin", "EN"));
    // The code was given as "EN" and is reported in lower case.
    EXPECT_EQ(RubrixLanguage(), QString("en"));
    EXPECT_EQ(ResStr(26), QString("Error"));
    // The loaded texts are shared by the whole test program, so a test that changes them puts
    // Danish back at its end.
    ASSERT_TRUE(LoadRubrixTexts(QString(), "dk"));
}

// As in wexdb, a language without its script loads nothing, and the message names the script
// where it belongs; the texts in use stay.
TEST(RubrixTexts, ALanguageWithoutItsScriptIsNamed)
{
    testsupport::TempDir dir;
    // The folder is empty, yet English loads: the copy inside the program steps in. French has no
    // such copy, so the next call fails.
    ASSERT_TRUE(LoadRubrixTexts(dir.path(), "en"));
    EXPECT_FALSE(LoadRubrixTexts(dir.path(), "fr"));
    EXPECT_EQ(RubrixLanguageError(),
              QStringLiteral("Can't find \"%1\". Please Make sure the file is in the application "
                             "directory and try again!")
                  .arg(dir.file("fr_rubrix.rc")));
    EXPECT_EQ(RubrixLanguage(), QString("en"));
    EXPECT_EQ(ResStr(26), QString("Error"));
    dir.write("Language.ini", "[Language]\nLangCode=pt_BR\n");
    // The code is lowered before the file name is made, so "pt_BR" asks for pt_br_rubrix.rc.
    EXPECT_FALSE(LoadRubrixLanguage(dir.path()));
    EXPECT_TRUE(RubrixLanguageError().contains(dir.file("pt_br_rubrix.rc")))
        << RubrixLanguageError().toStdString();
    ASSERT_TRUE(LoadRubrixTexts(QString(), "dk"));
    // A load that succeeds clears the message of the one that failed before it.
    EXPECT_TRUE(RubrixLanguageError().isEmpty());
}

// The language wexdb hands over comes before the program folder's Language.ini.
TEST(RubrixTexts, TheLanguageOfTheStartingProgramComesFirst)
{
    testsupport::TempDir dir;
    dir.write("Language.ini", "[Language]\nLangCode=dk\n");
    qputenv(LanguageCodeVariable, "en");
    // The result is kept and checked only after the variable is removed. A failing ASSERT leaves
    // the test at once and would otherwise pass the variable on to the tests that follow.
    const bool loaded = LoadRubrixLanguage(dir.path());
    qunsetenv(LanguageCodeVariable);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(RubrixLanguage(), QString("en"));
    EXPECT_EQ(ResStr(12), QString("&Cancel"));
    // Same folder, now without the variable: this time its Language.ini decides.
    ASSERT_TRUE(LoadRubrixLanguage(dir.path()));
    EXPECT_EQ(RubrixLanguage(), QString("dk"));
}

// The program itself: started with a language that has no script it stops with the message
// naming the script, as wexdb does; with one it opens in that language.
TEST(RubrixTexts, TheProgramStopsOnALanguageWithoutItsScript)
{
    const QString program = QString::fromUtf8(WEX_BINARY_DIR) + "/bin/rubrix";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const struct {
        const char *code;
        int exitCode;
        QString line;
    } cases[] = {
        {"fr", 1, ": Can't find \"" + QString::fromUtf8(WEX_BINARY_DIR) + "/bin/fr_rubrix.rc\"."},
        {"en", 0, "window Kanvaro table to menu file wizard"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        QProcess p;
        // The child starts from the full environment of the test and only adds to it, so whatever
        // it needs from there stays in place.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test sends no input and closes no window; it relies on the program reporting on
        // standard output and ending by itself in this mode.
        env.insert("WEX_START_CHECK", "1");
        // The offscreen platform of Qt lets the program open its window on a machine without a
        // display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert(LanguageCodeVariable, c.code);
        p.setProcessEnvironment(env);
        p.start(program, {});
        // The wait also returns false when the program could not be started, so the exit code
        // below belongs to a real run.
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), c.exitCode) << out.toStdString();
        EXPECT_TRUE(out.contains(c.line)) << out.toStdString();
        // Checked in both directions: the output starts with a message for exit code 1, and must
        // not for 0.
        EXPECT_EQ(out.startsWith("message "), c.exitCode == 1) << out.toStdString();
    }
}

TEST(RubrixTexts, AScriptBesideTheProgramComesFirstAndTextsAreCut)
{
    testsupport::TempDir dir;
    dir.write("rubrix_ids.inc", "IDS_A = 1;\nIDS_B = 26;\n");
    // The first text is 300 characters long, to be cut to 255; the second replaces the built-in
    // "Fejl", which proves that this script was the one read.
    dir.write("dk_rubrix.rc", "#include \"rubrix_ids.inc\"\nSTRINGTABLE\n{\n IDS_A, \"" + QByteArray(300, 'x') +
                                  "\"\n IDS_B, \"Egen fejl\"\n}\n");
    ASSERT_TRUE(LoadRubrixTexts(dir.path(), "dk"));
    EXPECT_EQ(ResStr(26), QString("Egen fejl"));
    EXPECT_EQ(ResStr(1).size(), 255);
    ASSERT_TRUE(LoadRubrixTexts(QString(), "dk"));
}

TEST(RubrixTexts, LanguageIniOfTheProgramFolderChoosesTheLanguage)
{
    testsupport::TempDir dir;
    // File name in lower case and value in quotes: both spellings must work as well as the plain
    // form used in the other tests.
    dir.write("language.ini", "[Language]\nLangCode=\"en\"\n");
    ASSERT_TRUE(LoadRubrixLanguage(dir.path()));
    EXPECT_EQ(RubrixLanguage(), QString("en"));
    EXPECT_EQ(ResStr(12), QString("&Cancel"));
    testsupport::TempDir none;
    // A folder without the file is no error; the load succeeds with Danish.
    ASSERT_TRUE(LoadRubrixLanguage(none.path()));
    EXPECT_EQ(RubrixLanguage(), QString("dk"));
    EXPECT_EQ(ResStr(12), QString("&Afbryd"));
}

TEST(RubrixTexts, ALanguageCodeNeverLeadsOutOfTheProgramFolder)
{
    testsupport::TempDir dir;
    QDir(dir.path()).mkpath("prog");
    QDir(dir.path()).mkpath("evil");
    const QByteArray ids = "IDS_A = 1;\nIDS_B = 26;\n";
    const QByteArray evil = "#include \"rubrix_ids.inc\"\nSTRINGTABLE\n{\n IDS_A, \"EVIL\"\n IDS_B, \"EVIL\"\n}\n";
    // Both folders get the number file, so a script reached by a wrong path would load completely
    // and show its text, not fail for a lack of names.
    for (const char *folder : {"prog", "evil"})
        dir.write(QString(folder) + "/rubrix_ids.inc", ids);
    dir.write("evil/x_rubrix.rc", evil);
    const QString prog = dir.file("prog");
    // The four codes try a relative path, an absolute one, a doubled slash and a climb that begins
    // with a plain name.
    for (const QString &code : {QString("../evil/x"), dir.file("evil/x"), QString("..//evil/x"), QString("x/../../evil/x")}) {
        dir.write("prog/Language.ini", "[Language]\nLangCode=" + code.toUtf8() + "\n");
        // A refused code still loads, with Danish in its place. That differs from a well-formed
        // code without a script, such as "fr" above, which makes the load fail.
        ASSERT_TRUE(LoadRubrixLanguage(prog)) << code.toStdString();
        EXPECT_EQ(RubrixLanguage(), QString("dk")) << code.toStdString();
        EXPECT_EQ(ResStr(1), QString("Kanvaro tabel til menufil guide")) << code.toStdString();
        EXPECT_EQ(ResStr(26), QString("Fejl")) << code.toStdString();
    }
    // The same code is handed over directly, so the rule must hold without Language.ini as well.
    ASSERT_TRUE(LoadRubrixTexts(prog, "../evil/x"));
    EXPECT_EQ(ResStr(26), QString("Fejl"));
    ASSERT_TRUE(LoadRubrixTexts(QString(), "dk"));
}

// Any plain part of a file name is a language code, whose script beside the program is loaded;
// a code that could lead out of the folder, holds a control character or is overlong gives
// Danish.
TEST(RubrixTexts, AnyPlainFileNamePartIsALanguageCode)
{
    testsupport::TempDir dir;
    dir.write("rubrix_ids.inc", "IDS_A = 1;\nIDS_B = 26;\n");
    const struct {
        QString code;
        QString loaded; // the language loaded, "dk" when the code is refused
    } cases[] = {
        {"pt_BR", "pt_br"},
        {"en-GB", "en-gb"},
        {"sr-Latn-RS", "sr-latn-rs"},
        {"abcdefghi", "abcdefghi"},
        {"en..GB", "dk"},
        {"en\\GB", "dk"},
        {"en\tGB", "dk"},
        {QString(MaxLanguageCodeLength + 1, u'a'), "dk"},
    };
    for (const auto &c : cases) {
        const std::string what = c.code.toStdString();
        // Only accepted codes get a script. It is written as pt_BR_rubrix.rc, while the language
        // is reported as pt_br, so the search for the file has to disregard case.
        if (c.loaded != "dk")
            dir.write(c.code + "_rubrix.rc",
                      "#include \"rubrix_ids.inc\"\nSTRINGTABLE\n{\n IDS_A, \"A\"\n IDS_B, \"Fejl " + c.code.toUtf8() + "\"\n}\n");
        ASSERT_TRUE(LoadRubrixTexts(dir.path(), c.code)) << what;
        EXPECT_EQ(RubrixLanguage(), c.loaded) << what;
        // Text 26 carries the code itself, so a script left in the folder by an earlier case
        // cannot pass for the right one.
        EXPECT_EQ(ResStr(26), c.loaded == "dk" ? QString("Fejl") : "Fejl " + c.code) << what;
        // chosen in Language.ini as well
        dir.write("Language.ini", "[Language]\nLangCode=" + c.code.toUtf8() + "\n");
        ASSERT_TRUE(LoadRubrixLanguage(dir.path())) << what;
        EXPECT_EQ(RubrixLanguage(), c.loaded) << what;
    }
    ASSERT_TRUE(LoadRubrixTexts(QString(), "dk"));
}
