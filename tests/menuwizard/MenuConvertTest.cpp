// Checking a DOS table file and converting it into a menu table that the tree menu reads.
#include "menuwizard/MenuConvert.h"
#include "RubrixTestSupport.h"
#include "menuwizard/RubrixTexts.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace rubrix;
using namespace rubrixtest;
using testsupport::TempDir;
using wex::gui::ScriptedAnswers;

namespace
{

// Takes a DOS table file through SetTabFile, CheckTabTable, CheckMenuTable and ConvertTable in a
// temporary folder, then reads the written files back to compare codes, keys and texts. The order
// matters: SetTabFile proposes the menu file name that the later steps use, and CheckMenuTable
// moves an existing menu file to its backup before ConvertTable writes. The recording view stands
// in for the form and its gauge, while a ScriptedAnswers object in each test supplies the replies
// to message boxes and keeps what was asked. The converter leaves its tables open, so tests close
// the menu table before reading its file.
class Conversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected messages are compared word for word in Danish.
        useDanishTexts();
        // The flag is global and outlives a test: the cancel test leaves it true, which would stop
        // the next conversion early.
        CancelRequested = false;
    }
    // Checks and converts the DOS table file into the menu file as the wizard does.
    bool convert(const QString &tab, const QString &menu = QString())
    {
        // SetTabFile also sets the proposed menu name, so a name of the caller's own has to be set
        // after it or it would be overwritten.
        conv.SetTabFile(tab);
        if (!menu.isEmpty())
            conv.MenuTable.SetTableName(menu);
        // The first refusal ends the run, so a wrong table file leaves an existing menu file in
        // place instead of moving it to the backup.
        if (!conv.CheckTabTable() || !conv.CheckMenuTable())
            return false;
        return conv.ConvertTable();
    }
    // Only names are set here, so the table file need not exist.
    QString menuOf(const QString &tab)
    {
        conv.SetTabFile(tab);
        return conv.MenuTable.TableName();
    }

    // The order of these members matters: conv holds a pointer to view, so view is built before it
    // and destroyed after it, and the folder outlives both.
    TempDir dir;
    RecordingView view;
    TMenuConverter conv{&view};
};

// Packs a file with the mscompress program, which writes its result beside the source with an
// underscore added to the name. A non-zero exit gives an empty string, which the caller turns into
// a failed assertion.
QString compress(const QString &file)
{
    QProcess p;
    p.start("mscompress", {file});
    p.waitForFinished(30000);
    return p.exitCode() == 0 ? file + "_" : QString();
}

} // namespace

// The fresh folder holds no menu file yet, so the conversion has nothing to ask about.
TEST_F(Conversion, HeaderRecordNamesTheKeyAndTheRestBecomesTheTree)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    ScriptedAnswers answers;
    ASSERT_TRUE(convert(tab));
    EXPECT_TRUE(answers.asked().isEmpty());
    conv.MenuTable.Close();
    const QString menu = dir.file("KOMPMENU.DBF");
    EXPECT_EQ(fieldNames(menu), QStringList({"MENUINDEX", "MENUTEXT", "MENULINK", "KOMPONENT"}));
    EXPECT_EQ(tagNames(menu), QStringList({"MENUINDEX:MENUINDEX:unique", "KOMPONENT:KOMPONENT:unique"}));
    EXPECT_EQ(menuTree(menu), standardTree());
    // The records come back in code order rather than file order: 0102 is second here, though it
    // is the fourth one written.
    const QList<MenuRecord> recs = readMenu(menu, "KOMPONENT");
    ASSERT_EQ(recs.size(), 6);
    EXPECT_EQ(recs[1].menuIndex, "0102");
    EXPECT_EQ(recs[1].menuLink, "0102");
    EXPECT_EQ(recs[1].key, "AB");
    EXPECT_EQ(recs[1].text, QString::fromUtf8("Sm\u00e5"));
    // the points come in the order of the file
    EXPECT_EQ(physicalValues(menu, "MENUINDEX"), QStringList({"01", "02", "03", "0102", "0103", "0201"}));
    // the widths the tree menu relies on
    bde::TTable t;
    t.SetTableName(menu);
    t.Open();
    EXPECT_EQ(t.FieldByName("MENUINDEX")->Size(), 10);
    EXPECT_EQ(t.FieldByName("MENUTEXT")->Size(), 100);
    EXPECT_EQ(t.FieldByName("MENULINK")->Size(), 10);
    EXPECT_EQ(t.FieldByName("KOMPONENT")->Size(), 10);
    // value(0) gives an empty string when no command was shown, so a failure is reported instead
    // of reading past the end of the list.
    EXPECT_EQ(view.commands.value(0), QString("Konverterer tablefil til:"));
    // The gauge counts records of the table file, not points: the maximum is 4 although six points
    // are written.
    EXPECT_EQ(view.gauge.Max, 4);
    EXPECT_EQ(view.gauge.Position, 4); // six points, clamped to the records
}

// Runs the same converter twice on one table name, with different points, to show that neither
// records nor index entries of the first menu remain.
TEST_F(Conversion, ASecondRunReplacesTheMenuAndItsIndexAfterTheBackup)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    {
        ScriptedAnswers answers;
        ASSERT_TRUE(convert(tab));
        // Both tables are closed because the files under them are removed and replaced for the
        // second run.
        conv.MenuTable.Close();
        conv.TabTable.Close();
    }
    const QByteArray firstMenu = testsupport::readAll(dir.file("KOMPMENU.DBF"));
    // the second file has other points: the index must be the new one's, not the old one's
    ASSERT_TRUE(QFile::remove(tab));
    makeTab(dir, "KOMP.TAB", {{">KOMPONENT", {"$$$"}}, {"", {"D;Dioder", "E;Elmotorer"}}});
    ScriptedAnswers answers;
    answers.answer(1); // replace the existing menu file
    ASSERT_TRUE(convert(tab));
    conv.MenuTable.Close();
    EXPECT_EQ(testsupport::readAll(dir.file("KOMPMENU.~DB")), firstMenu);
    // A code follows the letter, not the place in the file: D and E are the first two points but
    // get 04 and 05.
    EXPECT_EQ(menuTree(dir.file("KOMPMENU.DBF")), QString("Dioder (04)\nElmotorer (05)"));
    const QList<MenuRecord> recs = readMenu(dir.file("KOMPMENU.DBF"), "KOMPONENT");
    ASSERT_EQ(recs.size(), 2);
    bde::TTable t;
    t.SetTableName(dir.file("KOMPMENU.DBF"));
    t.SetIndexName("KOMPONENT");
    t.Open();
    // A found key also moves the table to its record, so the next line reads the MENULINK that
    // belongs to E. A was a key of the first menu only and would still be found through a stale
    // index.
    EXPECT_TRUE(t.FindKey({db::Variant(QString("E"))}));
    EXPECT_EQ(t.FieldByName("MENULINK")->AsString(), QString("05"));
    EXPECT_FALSE(t.FindKey({db::Variant(QString("A"))}));
}

// Reads the menu with the dbview program, so that a mistake shared by this library's own writer
// and reader cannot hide itself.
TEST_F(Conversion, AnIndependentReaderSeesTheSameMenuTable)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    ScriptedAnswers answers;
    ASSERT_TRUE(convert(tab));
    conv.MenuTable.Close();
    const QString menu = dir.file("KOMPMENU.DBF");
    // If the program cannot be started its output is empty, no field line matches, and the
    // assertion further down names the missing tool.
    auto dbview = [](const QStringList &args) {
        QProcess p;
        p.start("dbview", args);
        p.waitForFinished(30000);
        // Latin-1 maps each byte to the character of the same number, so the byte E5 of the file
        // can be compared directly.
        return QString::fromLatin1(p.readAllStandardOutput());
    };
    // structure: four character fields of widths 10, 100, 10, 10
    static const QRegularExpression field(QStringLiteral("^(\\S+)\\s+(\\S)\\s+(\\d+)\\s+0$"));
    QStringList fields;
    for (const QString &line : dbview({"-e", "-o", menu}).split('\n')) {
        const QRegularExpressionMatch m = field.match(line.trimmed());
        // Names are compared in upper case, whatever case the tool prints them in; MENUTEXT, type
        // C and width 100 become "MENUTEXT C100".
        if (m.hasMatch())
            fields << m.captured(1).toUpper() + " " + m.captured(2) + m.captured(3);
    }
    ASSERT_FALSE(fields.isEmpty()) << "dbview (scripts/debian-packages.txt) is missing";
    EXPECT_EQ(fields, QStringList({"MENUINDEX C10", "MENUTEXT C100", "MENULINK C10", "KOMPONENT C10"}));
    // records in the file's order; the letters of Små in the ANSI code page
    const QStringList records = dbview({"-b", "-t", "-d", "|", menu}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(records.join('\n'), QString::fromLatin1("01|Motorer|01|A|\n02|Kabler|02|B|\n03|Lamper|03|C|\n"
                                                     "0102|Sm\xe5|0102|AB|\n0103|Store|0103|AC|\n"
                                                     "0201|Kobber|0201|BA|"));
}

// Without a "$$$" entry the first record holds points itself, and they go to the top level. A
// point's path is its record's letters followed by its own, and each letter gives two digits by
// its place in the alphabet, whatever its case.
TEST_F(Conversion, FirstRecordWithoutHeaderGivesTopLevelPointsAndDeletedRecordsCount)
{
    const QList<TabRow> rows = {
        {">KEY", {"A;Alpha", "b;beta", "", "12;no letters"}},
        {"A", {"B;Motorer", "CD;deep", "c;Lower"}, true}, // a deleted record is converted too
        {"AB", {"Zz;Two letters"}},
        {"AB-CD", {QString(120, QLatin1Char('t')).prepend("X;")}},
    };
    const QString tab = makeTab(dir, "AB.TAB", rows);
    ScriptedAnswers answers;
    ASSERT_TRUE(convert(tab));
    conv.MenuTable.Close();
    const QString menu = dir.file("AB__MENU.DBF");
    EXPECT_TRUE(QFile::exists(menu));
    // The first record's four entries give three rows, one of them with a blank index and key. For
    // the others, A with CD gives 01 03 04, AB with Zz gives 01 02 26 26, and AB-CD with X skips
    // the hyphen and gives 01 02 03 04 24.
    EXPECT_EQ(physicalValues(menu, "MENUINDEX"),
              QStringList({"01", "02", "", "0102", "010304", "0103", "01022626", "0102030424"}));
    // The key keeps the letters as they are typed, so "b" and "Ac" stay in mixed case while their
    // codes are the same as for capitals.
    EXPECT_EQ(physicalValues(menu, "KEY"), QStringList({"A", "b", "", "AB", "ACD", "Ac", "ABZz", "ABCDX"}));
    const QList<MenuRecord> recs = readMenu(menu, "KEY");
    // Finds a record by its code, since the order of the list differs from the file's. A missing
    // code gives an empty record, so the comparisons below fail instead of crashing.
    const auto byIndex = [&](const QString &index) {
        for (const MenuRecord &r : recs)
            if (r.menuIndex == index)
                return r;
        return MenuRecord{};
    };
    // The text was 120 characters long and is cut to the width of MENUTEXT.
    EXPECT_EQ(byIndex("0102030424").text.size(), 100);
    EXPECT_EQ(byIndex("02").text, "beta");
}

// The path has 18 letters, which would need 36 digits. Both fields are 10 wide, so the index
// reaches only the fifth letter (01 to 05 for A to E) while the key reaches the tenth.
TEST_F(Conversion, DeepCodesAreCutToTenDigitsAndTenLetters)
{
    const QList<TabRow> rows = {
        {">KEY", {"$$$"}},
        {"ABCDEFGHIJKLMNOP", {"QR;deep"}},
    };
    const QString tab = makeTab(dir, "DEEP.TAB", rows);
    ScriptedAnswers answers;
    ASSERT_TRUE(convert(tab));
    conv.MenuTable.Close();
    const QList<MenuRecord> recs = readMenu(dir.file("DEEPMENU.DBF"), "KEY");
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].menuIndex, "0102030405");
    EXPECT_EQ(recs[0].key, "ABCDEFGHIJ");
}

// The packed file is renamed to a plain .TAB name, so the compression has to be recognised from
// the content and not from the extension.
TEST_F(Conversion, CompressedTableFileIsExpandedAndConverted)
{
    const QString plain = makeTab(dir, "PLAIN.TAB", standardTab());
    const QString packed = compress(plain);
    ASSERT_FALSE(packed.isEmpty()) << "mscompress is missing";
    const QString tab = dir.file("KOMP.TAB");
    ASSERT_TRUE(QFile::rename(packed, tab));
    const QByteArray compressedBytes = testsupport::readAll(tab);
    ScriptedAnswers answers;
    ASSERT_TRUE(convert(tab));
    conv.MenuTable.Close();
    // The converter still reports the name the user gave, not that of an expanded copy; the data
    // table and menu names are derived from it.
    EXPECT_EQ(conv.TabFileName(), tab);
    EXPECT_EQ(conv.DataTableDefaultName(), dir.file("KOMP.DBF"));
    EXPECT_EQ(menuTree(dir.file("KOMPMENU.DBF")), standardTree());
    EXPECT_EQ(testsupport::readAll(tab), compressedBytes); // the source stays as it was
    // a damaged compressed file is refused with the open message
    dir.write("BAD.TAB", compressedBytes.left(compressedBytes.size() / 3));
    conv.SetTabFile(dir.file("BAD.TAB"));
    EXPECT_FALSE(conv.CheckTabTable());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.startsWith("Kan ikke \u00e5bne tabel filen&&" + dir.file("BAD.TAB")));
}

// The name is the part before the first dot, cut or filled with underscores to four characters,
// then MENU.DBF: MOTORER gives MOTO, AB gives AB__ and a.b gives a___.
TEST_F(Conversion, TheDefaultMenuNameComesFromTheTableName)
{
    const std::pair<QString, QString> cases[] = {
        {"KOMP.TAB", "KOMPMENU.DBF"},
        {"AB.TAB", "AB__MENU.DBF"},
        {"MOTORER.TAB", "MOTOMENU.DBF"},
        {"a.b.TAB", "a___MENU.DBF"},
    };
    for (const auto &[tab, menu] : cases) {
        EXPECT_EQ(menuOf(dir.file(tab)), dir.file(menu)) << tab.toStdString();
        // SetTabFile passes both names on to the view at once, before a check has run.
        EXPECT_EQ(view.menuFile, dir.file(menu));
        EXPECT_EQ(view.tabFile, dir.file(tab));
    }
}

// Each fault must show exactly one error box and make the check return false.
TEST_F(Conversion, CheckTabTableReportsEachFault)
{
    QList<TabRow> rows = standardTab();
    // a dBase table with other fields
    {
        // A valid dBase table whose fields are not those of a table file: it can be opened, so
        // only the look at its structure can refuse it.
        bde::TTable t;
        t.SetTableType(bde::ttDBase);
        t.SetTableName(dir.file("OTHER.TAB"));
        t.FieldDefs().Add("TABLE_ID", db::ftString, 10);
        t.FieldDefs().Add("ITEM_1", db::ftString, 10);
        t.CreateTable();
    }
    dir.write("JUNK.TAB", "this is no table at all, just some text that is long enough to be a header");
    struct Case {
        QString file;
        QString message;
    };
    // KOMP.DBF does not exist either, yet the message is about its extension: the extension is
    // checked before the file is looked for.
    const Case cases[] = {
        {dir.file("KOMP.DBF"), "Forkert fil extension, tabel filer skal have extensionen \".TAB\""},
        {dir.file("NONE.TAB"), "Kan ikke finde filen&&" + dir.file("NONE.TAB")},
        {dir.file("OTHER.TAB"),
         "Kan ikke genkende " + dir.file("OTHER.TAB") + "&& som en tabelfil fra DOS versionen af Kanvaro "},
    };
    for (const Case &c : cases) {
        ScriptedAnswers answers;
        conv.SetTabFile(c.file);
        EXPECT_FALSE(conv.CheckTabTable()) << c.file.toStdString();
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().caption, "Fejl");
        EXPECT_EQ(answers.last().text, c.message);
        EXPECT_EQ(answers.last().icon, wex::gui::MessageIcon::Error);
        conv.TabTable.Close();
    }
    // Kept out of the list above because this message goes on with the engine's error number, so
    // only its beginning is compared.
    ScriptedAnswers answers;
    conv.SetTabFile(dir.file("JUNK.TAB"));
    EXPECT_FALSE(conv.CheckTabTable());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.last().text.startsWith("Kan ikke \u00e5bne tabel filen&&" + dir.file("JUNK.TAB") + "&&(BDE fejl "))
        << answers.last().text.toStdString();
}

// Follows one existing menu file through a refusal, a successful backup and a backup that fails.
// Answer 1 stands for yes and 2 for no.
TEST_F(Conversion, CheckMenuTableAsksBeforeReplacingAndKeepsABackup)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    const QString menu = dir.write("KOMPMENU.DBF", "the old menu");
    {
        ScriptedAnswers answers;
        answers.answer(2); // Nej
        conv.SetTabFile(tab);
        ASSERT_TRUE(conv.CheckTabTable());
        EXPECT_FALSE(conv.CheckMenuTable());
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().caption, "Advarsel");
        EXPECT_EQ(answers.last().text,
                  "Database filen \"" + menu + "\"&& findes allerede, vil du overskrive den ?");
        EXPECT_EQ(testsupport::readAll(menu), QByteArray("the old menu"));
    }
    {
        ScriptedAnswers answers;
        answers.answer(1);
        // The converter still has the names from the block above, so the check can simply be
        // repeated.
        EXPECT_TRUE(conv.CheckMenuTable());
        EXPECT_FALSE(QFile::exists(menu));
        EXPECT_EQ(testsupport::readAll(dir.file("KOMPMENU.~DB")), QByteArray("the old menu"));
    }
    // the move fails (a folder is in the backup's place): question 37 decides
    dir.write("KOMPMENU.DBF", "the old menu");
    // The backup of the previous step goes first, since a folder of the same name could not be
    // made beside it.
    QFile::remove(dir.file("KOMPMENU.~DB"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("KOMPMENU.~DB"));
    // The refusal has to come first: the menu file is not written anew between the passes, so the
    // second pass relies on no having left it there to ask about.
    for (int answer : {2, 1}) {
        ScriptedAnswers answers;
        // The first reply agrees to replace the file, the second answers the question about the
        // failed backup.
        answers.answer(1).answer(answer);
        EXPECT_EQ(conv.CheckMenuTable(), answer == 1);
        ASSERT_EQ(answers.asked().size(), 2);
        EXPECT_EQ(answers.last().text,
                  "Kan ikke oprette bakupfil af&&" + menu + "&&Vil du overskrive den alligevel ?");
    }
    // a wrong extension
    ScriptedAnswers answers;
    conv.MenuTable.SetTableName(dir.file("MENU.TXT"));
    EXPECT_FALSE(conv.CheckMenuTable());
    EXPECT_EQ(answers.last().text, "Forkert fil extension, Menu filer skal have extensionen \".DBF\"");
}

// Replacing the menu file here would destroy the table it is to be linked to, so the check must
// refuse before it asks or moves anything.
TEST_F(Conversion, MenuFileThatIsTheDataTableIsRefused)
{
    // KOMPMENU.TAB proposes KOMPMENU.DBF, which is its own data table
    const QString tab = makeTab(dir, "KOMPMENU.TAB", standardTab());
    const QString data = makeDataTable(dir, "KOMPMENU.DBF", "KOMPONENT", {{"AB", "motor"}});
    const QByteArray before = testsupport::readAll(data);
    ScriptedAnswers answers;
    // With these replies waiting, a check that asked about replacing first would go ahead, and the
    // comparisons of the data file and its backup would show it.
    answers.answer(1).answer(1); // would say yes to replacing it
    conv.SetTabFile(tab);
    EXPECT_EQ(conv.MenuTable.TableName(), data);
    ASSERT_TRUE(conv.CheckTabTable());
    EXPECT_FALSE(conv.CheckMenuTable());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, "Fejl");
    EXPECT_EQ(answers.last().text,
              "Menufilen kan ikke hedde det samme som den database den skal tilkobles:&&" + data);
    EXPECT_EQ(testsupport::readAll(data), before);
    EXPECT_FALSE(QFile::exists(dir.file("KOMPMENU.~DB")));
    // another spelling of the same name is the same table
    ScriptedAnswers again;
    // The names are compared without regard to case, even where the file system tells them apart.
    conv.MenuTable.SetTableName(dir.file("kompmenu.dbf"));
    EXPECT_FALSE(conv.CheckMenuTable());
    EXPECT_EQ(again.asked().size(), 1);
}

// KOMPONENTER has 11 characters, one more than a dBase field name may have, and the key name
// becomes a field of the menu table.
TEST_F(Conversion, KeyNameLongerThanADbaseFieldNameIsRefusedBeforeAnythingIsWritten)
{
    const QString tab = makeTab(dir, "LANG.TAB", {{"KOMPONENTER", {"$$$"}}, {"", {"A;x"}}});
    const QString oldMenu = makeTab(dir, "LANGMENU.DBF", {}); // an older file that must survive
    const QByteArray before = testsupport::readAll(oldMenu);
    ScriptedAnswers answers;
    conv.SetTabFile(tab);
    ASSERT_TRUE(conv.CheckTabTable());
    // CheckMenuTable is left out on purpose: it would have asked about the older file, while here
    // ConvertTable itself has to refuse before it touches that file.
    EXPECT_FALSE(conv.ConvertTable());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, "Fejl");
    EXPECT_EQ(answers.last().text,
              QString::fromUtf8("N\u00f8glefeltet \"KOMPONENTER\" i tabel filen er for langt:&&et feltnavn i en "
                                "dBase fil m\u00e5 h\u00f8jst have 10 tegn."));
    EXPECT_EQ(testsupport::readAll(oldMenu), before);
}

// These faults pass CheckTabTable, which accepts even a table without records; they come to light
// only when ConvertTable reads the key name.
TEST_F(Conversion, EmptyOrReservedKeyNamesAreReportedAndMakeNoFile)
{
    struct Case {
        QList<TabRow> rows;
        QString message; // %1: the table file
    };
    const QString reserved = QString::fromUtf8("N\u00f8glefeltet \"%1\" i tabel filen hedder som et af menufilens egne "
                                               "felter&&(MENUINDEX, MENUTEXT og MENULINK), s\u00e5 menufilen kan ikke "
                                               "oprettes.");
    const QString notATable = "Kan ikke genkende %1&& som en tabelfil fra DOS versionen af Kanvaro ";
    // The reserved names are recognised in upper, lower and mixed case, with or without the
    // leading ">", and the message repeats the spelling in the file. The last case has no first
    // record to take a name from.
    const QList<Case> cases = {
        {{{">", {"$$$"}}, {"", {"A;x"}}}, notATable},
        {{{">menulink", {"A;x"}}}, reserved.arg("menulink")},
        {{{">MENUTEXT", {"$$$"}}, {"A", {"B;x"}}}, reserved.arg("MENUTEXT")},
        {{{"MenuIndex", {"A;x"}}}, reserved.arg("MenuIndex")},
        {{}, notATable},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new number for each case also gives a new menu name (K0__MENU.DBF, K1__MENU.DBF), so
        // the check for a missing file cannot be upset by an earlier case.
        const QString tab = makeTab(dir, QStringLiteral("K%1.TAB").arg(n++), c.rows);
        ScriptedAnswers answers;
        conv.SetTabFile(tab);
        ASSERT_TRUE(conv.CheckTabTable());
        EXPECT_FALSE(conv.ConvertTable());
        ASSERT_EQ(answers.asked().size(), 1) << tab.toStdString();
        EXPECT_EQ(answers.last().caption, "Fejl");
        EXPECT_EQ(answers.last().icon, wex::gui::MessageIcon::Error);
        // The reserved messages already have their name filled in; only the other text still holds
        // %1, which becomes the path of the table file.
        EXPECT_EQ(answers.last().text, c.message.contains("%1") ? c.message.arg(tab) : c.message);
        EXPECT_FALSE(QFile::exists(conv.MenuTable.TableName()));
        conv.TabTable.Close();
    }
}

// A cancel makes ConvertTable return false without a message, yet it is not undone.
TEST_F(Conversion, CancelStopsAndKeepsThePointsWrittenSoFar)
{
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    int points = 0;
    // The view calls this as the conversion handles events. The flag is raised at the second call,
    // and the point being handled then is still kept, so two rows remain.
    view.onProcess = [&] {
        if (++points == 2)
            CancelRequested = true;
    };
    ScriptedAnswers answers;
    conv.SetTabFile(tab);
    ASSERT_TRUE(conv.CheckTabTable());
    ASSERT_TRUE(conv.CheckMenuTable());
    EXPECT_FALSE(conv.ConvertTable());
    EXPECT_TRUE(conv.MenuTable.Active()); // stays open after a cancel
    conv.MenuTable.Close();
    EXPECT_EQ(physicalValues(dir.file("KOMPMENU.DBF"), "MENUINDEX"), QStringList({"01", "02"}));
    EXPECT_TRUE(answers.asked().isEmpty());
}

// Covers paths beyond 200 characters for the whole run: converting, linking, the backup and the
// settings file.
TEST_F(Conversion, TableFileInAFolderWithAVeryLongPathConvertsAndLinks)
{
    QString folder = dir.path();
    // Each part adds 42 characters, so five add 210 to the temporary folder's own path.
    for (int i = 0; i < 5; ++i)
        folder += QStringLiteral("/en mappe med et meget langt navn nummer %1").arg(i);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_GT(folder.size(), 200);
    // The files are made under a short path and copied, so that only the converter's work depends
    // on the long one.
    TempDir made;
    const QString tab = folder + "/KOMP.TAB";
    ASSERT_TRUE(QFile::copy(makeTab(made, "KOMP.TAB", standardTab()), tab));
    makeDataTable(made, "KOMP.DBF", "KOMPONENT", {{"AB", "motor"}, {"C", "lamp", true}});
    // The index file has to travel with its table, or the copied table would be without its tags.
    for (const QString &name : {QStringLiteral("KOMP.DBF"), QStringLiteral("KOMP.MDX")})
        ASSERT_TRUE(QFile::copy(made.file(name), folder + "/" + name));
    ScriptedAnswers answers;
    ASSERT_TRUE(convert(tab));
    ASSERT_TRUE(conv.LinkDataTable());
    conv.MenuTable.Close();
    conv.Table.Close();
    EXPECT_EQ(menuTree(folder + "/KOMPMENU.DBF"), standardTree());
    EXPECT_EQ(physicalValues(folder + "/KOMP.DBF", "MENULINK"), QStringList({"0102"})); // the deleted one went
    EXPECT_TRUE(QFile::exists(folder + "/KOMP.~DB"));
    // Linking notes the full path of the menu file in an INI file named after the data table.
    rtl::IniFile ini(folder + "/KOMP.IDB");
    EXPECT_EQ(ini.ReadString("MenuLink", "FILE", ""), folder + "/KOMPMENU.DBF");
    EXPECT_TRUE(answers.asked().isEmpty());
}

// Calls the callback directly with each kind of report, then through the session as the engine
// would. A percent of zero or more wins over the text; with -1 the number is taken from the
// message.
TEST(ProgressCallback, ReadsAPercentOrTheNumberAfterTheLabel)
{
    struct Case {
        int percent;
        const char *message;
        int position; // the gauge (0 to 200, at 7 before the call)
    };
    const Case cases[] = {
        {50, "", 50},
        {0, "Records copied: 120", 0},
        {250, "", 200},                        // clamped to the gauge
        {-1, "Records copied: 120", 120},      // the text after the first ": "
        {-1, "Records copied: 3000", 200},     // clamped
        {-1, "Records copied: -5", 0},         // a whole number, clamped
        {-1, "X45", 45},                       // no ": ": only the first character goes
        {-1, "45", 5},                         // likewise
        {-1, "Copied: 120 of 300", 7},         // not a whole number: unchanged
        {-1, "a: b: 60", 7},                   // only the first label goes
        {-1, "Step: ", 7},                     // nothing remains
        {-1, "", 7},
        {-1, "Copied: 12x", 7},
    };
    RecordingView view;
    TMenuConverter conv(&view);
    // This test does not use the fixture, so it has to clear a cancel left by an earlier test
    // itself.
    CancelRequested = false;
    for (const Case &c : cases) {
        // Starting from 7 tells an ignored message, which leaves 7, from one read as zero.
        conv.Gauge.SetRange(0, 200, 7);
        // The counts are taken after SetRange, so that only what the callback itself adds is
        // measured.
        const int updates = view.gaugeUpdates, processed = view.processed;
        EXPECT_EQ(conv.BdeProgressCallback(c.percent, QString::fromUtf8(c.message)), bde::cbrCONTINUE) << c.message;
        EXPECT_EQ(conv.Gauge.Position, c.position) << c.percent << " " << c.message;
        // the form repaints and pending events run at every call
        EXPECT_EQ(view.gauge.Position, c.position) << c.message;
        EXPECT_EQ(view.gaugeUpdates, updates + 1) << c.message;
        EXPECT_EQ(view.processed, processed + 1) << c.message;
    }
    // A cancel asked for while events ran aborts the engine's work; the gauge has moved all the same.
    conv.Gauge.SetRange(0, 200, 7);
    // The request arrives during the callback's own event handling, so the flag has to be read
    // after the events have run for this same call to abort.
    view.onProcess = [] { CancelRequested = true; };
    EXPECT_EQ(conv.BdeProgressCallback(-1, "Records copied: 90"), bde::cbrABORT);
    EXPECT_EQ(conv.Gauge.Position, 90);
    CancelRequested = false;
    // Without this the call through the session below would raise the flag again and return an
    // abort.
    view.onProcess = nullptr;

    // Registered for every cursor, the engine reaches it; unregistered, nothing does.
    bde::TTable table;
    // Registering also sets the gauge back to zero; it stood at 90 after the aborted call.
    conv.RegisterProgress(nullptr);
    EXPECT_EQ(view.gauge.Position, 0);
    // This table was never handed to the converter, so finding a callback for it shows that the
    // registration with nullptr covers other cursors too.
    bde::TProgressCallbackFn fn = bde::Session().ProgressCallbackFor(&table);
    // The test stops here if there is no callback, since the call below needs one.
    ASSERT_TRUE(bool(fn));
    conv.Gauge.SetRange(0, 200, 0);
    EXPECT_EQ(fn(-1, "Records copied: 33"), bde::cbrCONTINUE);
    EXPECT_EQ(conv.Gauge.Position, 33);
    conv.UnregisterProgress(nullptr);
    EXPECT_FALSE(bool(bde::Session().ProgressCallbackFor(&table)));
}
