// Linking the data table to the menu: the MENULINK field, the rebuild that keeps every record,
// the backups, and the set-up file that wexdb reads.
#include "menuwizard/MenuConvert.h"
#include "RubrixTestSupport.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace rubrix;
using namespace rubrixtest;
using testsupport::TempDir;
using wex::gui::ScriptedAnswers;

namespace
{

// The data records of the tests: keys that the standard menu has, one it lacks, deleted ones.
QList<DataRow> dataRows()
{
    // A third value of true marks the record as deleted, so AC and BA are deleted here. AB, B and
    // C get a code from the menu and ZZ finds none, which covers both outcomes of the key lookup.
    return {
        {"AB", "small motor"}, {"AC", "big motor", true}, {"B", "cable"},
        {"BA", "copper", true}, {"ZZ", "unknown"},     {"C", "lamp"},
    };
}

// Each test first writes its data table into dir, then calls convert() to build the menu from the
// table file, and then runs LinkDataTable() under a ScriptedAnswers object that supplies the
// replies and records the messages. Tables are closed before the data files are compared. Tests
// that loop over several cases build their own folder, view and converter for each pass, since one
// converter stays tied to its tab file.
class Link : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useDanishTexts();
        // The cancel flag is global and outlives a test, so a cancel left set by an earlier one
        // would stop the next link.
        CancelRequested = false;
        tab = makeTab(dir, "KOMP.TAB", standardTab());
    }
    // Converts the standard table file; the menu table stays open as after the progress page.
    void convert()
    {
        // The order matters: the file name is set first, both checks come next and the conversion
        // last. An ASSERT in a helper returns from the helper only, so a test carries on after a
        // failure here.
        conv.SetTabFile(tab);
        ASSERT_TRUE(conv.CheckTabTable());
        ASSERT_TRUE(conv.CheckMenuTable());
        ASSERT_TRUE(conv.ConvertTable());
    }
    // Releases the three tables the converter holds, so that a test can then open or compare the
    // files itself.
    void closeAll()
    {
        conv.Table.Close();
        conv.MenuTable.Close();
        conv.TabTable.Close();
    }
    // Lists hidden files and folders too, so that a leftover is found whatever form it has.
    QStringList tableFiles() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }

    // Members are destroyed in reverse order, so the folder outlives the converter and its open
    // tables. The view must likewise stay declared before conv, which keeps a pointer to it.
    TempDir dir;
    QString tab;
    RecordingView view;
    TMenuConverter conv{&view};
};

} // namespace

TEST_F(Link, NewMenuLinkDropsDeletedRecordsWhichTheBackupsKeep)
{
    const QString data = makeDataTable(dir, "KOMP.DBF", "KOMPONENT", dataRows());
    // Both files are read before the converter touches them, as the backups are later compared
    // with them byte for byte.
    const QByteArray dbf = testsupport::readAll(data);
    const QByteArray mdx = testsupport::readAll(dir.file("KOMP.MDX"));
    convert();
    // No answer is scripted, because a table without a MENULINK field must be linked without a
    // question.
    ScriptedAnswers answers;
    ASSERT_TRUE(conv.LinkDataTable());
    EXPECT_TRUE(answers.asked().isEmpty());
    closeAll();

    EXPECT_EQ(fieldNames(data), QStringList({"NAME", "KOMPONENT", "MENULINK"}));
    EXPECT_EQ(tagNames(data), QStringList({"NAME:NAME", "MENULINK:MENULINK"}));
    // the records not marked as deleted, in their order; codes for those found in the menu
    EXPECT_EQ(physicalValues(data, "NAME"), QStringList({"small motor", "cable", "unknown", "lamp"}));
    // Of the six records, AC and BA are gone. AB gets 0102, B gets 02 and C gets 03, while ZZ
    // stays in the table with an empty code.
    EXPECT_EQ(physicalValues(data, "MENULINK"), QStringList({"0102", "02", "", "03"}));
    // the tag on the new field serves the tree menu's ranges
    bde::TTable t;
    t.SetTableName(data);
    t.SetIndexName("MENULINK");
    t.Open();
    // The upper bound of 01 followed by z's takes in the codes that begin with 01. Of the four
    // values only 0102 lies inside; the empty one sorts before 01, and 02 and 03 come after the
    // range.
    t.SetRange({db::Variant(QString("01"))}, {db::Variant(QString("01zzzzzzzz"))});
    EXPECT_EQ(t.ExactRecordCount(), 1);
    t.Close();
    // backups of the table (with its deleted records) and its index as they were
    EXPECT_EQ(testsupport::readAll(dir.file("KOMP.~DB")), dbf);
    EXPECT_EQ(testsupport::readAll(dir.file("KOMP.~MD")), mdx);
    // no temporary table left
    EXPECT_TRUE(tableFiles().filter("TMPDB", Qt::CaseInsensitive).isEmpty()) << tableFiles().join(",").toStdString();
    // the set-up file names the menu as chosen and the link field
    rtl::IniFile ini(dir.file("KOMP.IDB"));
    EXPECT_EQ(ini.ReadString("MenuLink", "File", ""), dir.file("KOMPMENU.DBF"));
    EXPECT_EQ(ini.ReadString("MenuLink", "Link", ""), QString("MENULINK"));
    // the new table gets its codes as it is built
    EXPECT_EQ(view.commands, QStringList({"Konverterer tablefil til:", "Tilf\u00f8jer Menulink felt til database filen.:"}));
}

TEST(LinkRebuild, KeepsFieldTypesMemosTagsAndTheCodePage)
{
    // dBase IV with an expression tag, and dBase III (no tags there), which becomes dBase IV for
    // its new tag
    for (const int level : {4, 3}) {
        // Each level gets its own folder, so the backups and set-up file of the first pass cannot
        // affect the second.
        TempDir dir;
        useDanishTexts();
        const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
        const QString data = dir.file("KOMP.DBF");
        QList<bde::FieldDesc> fields;
        fields << bde::FieldDesc{"NAME", 'C', 20, 0, bde::FieldKind::String, false}
               << bde::FieldDesc{"KOMPONENT", 'C', 10, 0, bde::FieldKind::String, false}
               << bde::FieldDesc{"PRICE", 'N', 9, 2, bde::FieldKind::Number, false}
               << bde::FieldDesc{"MADE", 'D', 8, 0, bde::FieldKind::Date, false}
               << bde::FieldDesc{"OK", 'L', 1, 0, bde::FieldKind::Boolean, false}
               << bde::FieldDesc{"NOTE", 'M', 10, 0, bde::FieldKind::Memo, false};
        QList<bde::IndexDesc> tags;
        // Only level 4 gets the expression tag. It shows that the rebuild carries over the
        // expression itself and not just a field name.
        if (level == 4) {
            bde::IndexDesc upper;
            upper.name = "UNAME";
            upper.expression = "UPPER(NAME)";
            upper.fields = QStringList{"NAME"};
            upper.caseInsensitive = true;
            tags << upper;
        }
        bde::dbase::CreateOptions options;
        options.level = level;
        // A code page set explicitly, together with a name that starts with a non-ASCII letter,
        // shows whether the rebuild keeps both the mark and the text.
        options.codePage = 850;
        bde::dbase::createTable(data, fields, tags, options);
        {
            // The inner block destroys this handle before the converter opens the same file.
            auto t = bde::dbase::openTable(data, bde::OpenOptions{});
            t->appendRecord({QString::fromUtf8("\u00c6bler"), "AB", 12.5, QDate(2001, 2, 3), true, "en lang note"});
            // The returned record number is what setDeleted needs. This record has a memo as well,
            // so the rebuild also meets a deleted record with memo text.
            const qint64 gone = t->appendRecord({"gone", "C", 1.0, QDate(2002, 1, 1), false, "slettet note"});
            t->setDeleted(gone, true);
            t->flush();
        }
        RecordingView view;
        TMenuConverter conv(&view);
        ScriptedAnswers answers;
        conv.SetTabFile(tab);
        ASSERT_TRUE(conv.CheckTabTable());
        ASSERT_TRUE(conv.CheckMenuTable());
        ASSERT_TRUE(conv.ConvertTable());
        ASSERT_TRUE(conv.LinkDataTable()) << level;
        conv.Table.Close();
        conv.MenuTable.Close();
        auto t = bde::dbase::openTable(data, bde::OpenOptions{});
        EXPECT_EQ(t->codePage(), 850);
        EXPECT_EQ(t->level(), 4);
        // This is an ASSERT because the lines below index up to field 6: the six original fields
        // are 0 to 5 and MENULINK is appended after them.
        ASSERT_EQ(t->fields().size(), 7);
        EXPECT_EQ(t->fields()[2].type, 'N');
        EXPECT_EQ(t->fields()[2].decimals, 2);
        EXPECT_EQ(t->fields()[5].type, 'M');
        EXPECT_EQ(t->fields()[6].name, "MENULINK");
        QStringList expressions;
        for (const bde::IndexDesc &x : t->indexes())
            expressions << x.expression;
        // At level 3 there was no tag to carry over, so the new one stands alone; at level 4 the
        // old tag comes first.
        EXPECT_EQ(expressions, level == 4 ? QStringList({"UPPER(NAME)", "MENULINK"}) : QStringList({"MENULINK"}));
        ASSERT_EQ(t->recordCount(), 1); // the deleted record stays in the backup only
        // Record numbers start at 1. The values below come from the record loaded here.
        t->readRecord(1);
        EXPECT_EQ(t->value(0).toString(), QString::fromUtf8("\u00c6bler"));
        EXPECT_DOUBLE_EQ(t->value(2).toDouble(), 12.5);
        EXPECT_EQ(t->value(3).toDate(), QDate(2001, 2, 3));
        EXPECT_TRUE(t->value(4).toBool());
        EXPECT_EQ(t->value(5).toString(), "en lang note");
        EXPECT_EQ(t->value(6).toString(), "0102");
        EXPECT_FALSE(t->isDeleted());
        EXPECT_TRUE(QDir(dir.path()).entryList({"TMPDB*"}).isEmpty());
    }
}

TEST_F(Link, ExistingMenuLinkIsFilledWithoutRebuildWhenTheUserAgrees)
{
    // Every record starts with the same marker, so any value other than "old" afterwards was
    // written by the link.
    QList<DataRow> rows = dataRows();
    for (DataRow &r : rows)
        r.menuLink = "old";
    const QString data = makeDataTable(dir, "KOMP.DBF", "KOMPONENT", rows, true);
    convert();
    {
        ScriptedAnswers answers;
        answers.answer(2); // Nej: nothing more is done
        // Refusing makes the link return false, yet the same converter can be asked again below
        // without a new conversion.
        EXPECT_FALSE(conv.LinkDataTable());
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, "MENULINK felter eksistere allerede, vil du overskrive dette felt ?");
        EXPECT_EQ(answers.last().caption, "Advarsel");
    }
    EXPECT_FALSE(QFile::exists(dir.file("KOMP.IDB")));
    {
        ScriptedAnswers answers;
        answers.answer(1);
        EXPECT_TRUE(conv.LinkDataTable());
    }
    closeAll();
    // The star marks a deleted record. AB, B and C are overwritten; AC and BA are skipped as
    // deleted, and ZZ keeps "old" because the menu has no code for it. All six records remain,
    // since nothing was rebuilt.
    EXPECT_EQ(physicalValues(data, "MENULINK"), QStringList({"0102", "*old", "02", "*old", "old", "03"}));
    EXPECT_FALSE(QFile::exists(dir.file("KOMP.~DB"))); // no rebuild, no backups
    EXPECT_TRUE(QFile::exists(dir.file("KOMP.IDB")));
}

TEST_F(Link, SetupFileKeepsItsEncodingAndOtherSectionsAndMatchesKeysWithoutCase)
{
    const QString data = makeDataTable(dir, "KOMP.DBF", "KOMPONENT", dataRows());
    // The section and key names differ in case from those the converter writes, and the Cyrillic
    // letter in Navn would be lost if the file were saved in a Western single-byte encoding.
    const QString text = QString::fromUtf8("[MenuSetup]\r\nIndex=MENUINDEX\r\n[menulink]\r\nfile=gammel.dbf\r\n"
                                           "link=GAMMEL\r\nDBAlias=\r\n[import_x.txt]\r\n$Sep=;\r\nNavn=\u0416\u00e6\r\n");
    QByteArray utf16 = rtl::EncodeText(text, rtl::TextEncoding::Utf16LE);
    dir.write("KOMP.IDB", utf16);
    convert();
    ScriptedAnswers answers;
    ASSERT_TRUE(conv.LinkDataTable());
    closeAll();
    const QByteArray after = testsupport::readAll(dir.file("KOMP.IDB"));
    ASSERT_GE(after.size(), 2);
    EXPECT_EQ(after.left(2), QByteArray("\xff\xfe", 2)); // still UTF-16 with its mark
    // The lookups below use different spellings of the same section and keys on purpose. The count
    // of three then shows that the old entries were replaced in place.
    rtl::MemIniFile ini(dir.file("KOMP.IDB"));
    EXPECT_EQ(ini.ReadString("MENULINK", "FILE", ""), dir.file("KOMPMENU.DBF"));
    EXPECT_EQ(ini.ReadString("MenuLink", "link", ""), QString("MENULINK"));
    EXPECT_EQ(ini.ReadSection("MenuLink").size(), 3); // File, Link, DBAlias: no second FILE key
    EXPECT_EQ(ini.ReadString("import_x.txt", "Navn", ""), QString::fromUtf8("\u0416\u00e6"));
    EXPECT_EQ(ini.ReadString("MenuSetup", "Index", ""), QString("MENUINDEX"));
}

TEST_F(Link, NewSetupFileIsAPlainSingleByteIniFile)
{
    makeDataTable(dir, "KOMP.DBF", "KOMPONENT", dataRows());
    convert();
    ScriptedAnswers answers;
    ASSERT_TRUE(conv.LinkDataTable());
    const QByteArray bytes = testsupport::readAll(dir.file("KOMP.IDB"));
    // Starting directly with the section name also rules out a byte order mark.
    EXPECT_TRUE(bytes.startsWith("[MenuLink]")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("FILE=" + dir.file("KOMPMENU.DBF").toUtf8()));
    EXPECT_TRUE(bytes.contains("LINK=MENULINK"));
}

TEST_F(Link, FailedBackupStopsWithAMessageAndChangesNothing)
{
    const QString data = makeDataTable(dir, "KOMP.DBF", "KOMPONENT", dataRows());
    const QByteArray before = testsupport::readAll(data);
    // A folder already has the backup's name, so no file can be created under it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("KOMP.~MD")); // the index's backup cannot be made
    convert();
    ScriptedAnswers answers;
    EXPECT_FALSE(conv.LinkDataTable());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, "Fejl");
    EXPECT_EQ(answers.last().text, "Kan ikke oprette bakupfil af&&" + dir.file("KOMP.MDX") +
                                       QString::fromUtf8("&&Databasen er ikke \u00e6ndret."));
    closeAll();
    EXPECT_EQ(testsupport::readAll(data), before);
    EXPECT_FALSE(QFile::exists(dir.file("KOMP.IDB")));
}

TEST_F(Link, FailedRebuildLeavesTheTableAsItWas)
{
    // One way to make the rebuild fail. arrange prepares the folder before the converter starts,
    // while during acts on the view after the conversion, so that only the link is disturbed.
    // Either may be empty, and is then skipped.
    struct Fault {
        const char *what;
        std::function<void(TempDir &)> arrange;
        std::function<void(RecordingView &)> during;
        bool message; // an engine error is reported
    };
    const Fault faults[] = {
        {"no temporary name is free",
         [](TempDir &d) {
             // Takes all 1000 names from TMPDB0 to TMPDB999.
             for (int n = 0; n <= 999; ++n)
                 d.write(QStringLiteral("TMPDB%1.DBF").arg(n), "x");
         },
         {}, false},
        {"the new files cannot take the table's place",
         [](TempDir &d) { QDir(d.path()).mkpath("KOMP.DBF.commit.tmp/x"); }, {}, false},
        {"the copy is cancelled", {}, [](RecordingView &v) { v.onProcess = [] { CancelRequested = true; }; }, false},
    };
    for (const Fault &f : faults) {
        TempDir d;
        const QString tabFile = makeTab(d, "KOMP.TAB", standardTab());
        QList<DataRow> many;
        // Keys alternate between C and AB, and every seventh record is deleted, starting with the
        // first: 36 of the 250.
        for (int i = 0; i < 250; ++i)
            many << DataRow{i % 2 ? "AB" : "C", QStringLiteral("record %1").arg(i), i % 7 == 0};
        const QString data = makeDataTable(d, "KOMP.DBF", "KOMPONENT", many);
        const QByteArray dbf = testsupport::readAll(data);
        const QByteArray mdx = testsupport::readAll(d.file("KOMP.MDX"));
        if (f.arrange)
            f.arrange(d);
        // Taken after arrange, so the obstacles count as files that must still be there at the
        // end.
        const QStringList filesBefore = QDir(d.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        RecordingView v;
        TMenuConverter c(&v);
        c.SetTabFile(tabFile);
        ASSERT_TRUE(c.CheckTabTable());
        ASSERT_TRUE(c.CheckMenuTable());
        ASSERT_TRUE(c.ConvertTable());
        if (f.during)
            f.during(v);
        ScriptedAnswers answers;
        EXPECT_FALSE(c.LinkDataTable()) << f.what;
        EXPECT_EQ(answers.asked().size(), f.message ? 1 : 0) << f.what;
        // SetUp runs once per test and not per pass, so the flag set by the cancel case has to be
        // cleared here.
        CancelRequested = false;
        c.Table.Close();
        c.MenuTable.Close();
        EXPECT_EQ(testsupport::readAll(data), dbf) << f.what;
        EXPECT_EQ(testsupport::readAll(d.file("KOMP.MDX")), mdx) << f.what;
        EXPECT_FALSE(QFile::exists(d.file("KOMP.IDB"))) << f.what;
        QStringList filesAfter = QDir(d.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The menu table comes from the conversion, and backups may remain after a failed rebuild.
        // removeAll does nothing for a name that is absent, so the same list serves every case.
        for (const char *made : {"KOMPMENU.DBF", "KOMPMENU.MDX", "KOMP.~DB", "KOMP.~MD"})
            filesAfter.removeAll(QString::fromLatin1(made));
        EXPECT_EQ(filesAfter, filesBefore) << f.what;
    }
}

TEST_F(Link, TableInUseElsewhereIsReportedAndLeftAlone)
{
    const QString data = makeDataTable(dir, "KOMP.DBF", "KOMPONENT", dataRows());
    const QByteArray before = testsupport::readAll(data);
    convert();
    bde::TTable other;
    other.SetTableName(data);
    // Holding the table exclusively makes the converter's own attempt to use it fail with an
    // engine error.
    other.SetExclusive(true);
    other.Open();
    ScriptedAnswers answers;
    EXPECT_FALSE(conv.LinkDataTable());
    ASSERT_EQ(answers.asked().size(), 1);
    // Only the start of the message is compared, which leaves the error number open.
    EXPECT_TRUE(answers.last().text.startsWith("Kan ikke tilf\u00f8je menu koderne til&&" + data + "&&(BDE fejl "))
        << answers.last().text.toStdString();
    other.Close();
    closeAll();
    EXPECT_EQ(testsupport::readAll(data), before);
}

// A cancel at any moment of the link leaves the data table as it was: a new MENULINK is built
// into the new table, which never takes the table's place; codes filled into an existing MENULINK
// are put back.
TEST_F(Link, CancelDuringTheLinkLeavesTheTableAsItWas)
{
    for (const bool withMenuLink : {false, true}) {
        SCOPED_TRACE(withMenuLink);
        TempDir d;
        const QString tabFile = makeTab(d, "KOMP.TAB", standardTab());
        QList<DataRow> rows;
        // Keys and old links run in different cycles, so some records already hold their right
        // code and others do not. Record 10 is AB with 0102 and would not change; record 15 is C
        // with 0102 and would become 03.
        for (int i = 0; i < 450; ++i)
            rows << DataRow{i % 3 ? "AB" : "C", QStringLiteral("record %1").arg(i), i % 7 == 0,
                            withMenuLink ? (i % 5 ? "old" : "0102") : QString()};
        const QString data = makeDataTable(d, "KOMP.DBF", "KOMPONENT", rows, withMenuLink);
        const QByteArray dbf = testsupport::readAll(data);
        const QStringList names = physicalValues(data, "NAME");
        const QStringList links = withMenuLink ? physicalValues(data, "MENULINK") : QStringList();
        RecordingView v;
        TMenuConverter c(&v);
        c.SetTabFile(tabFile);
        ASSERT_TRUE(c.CheckTabTable());
        ASSERT_TRUE(c.CheckMenuTable());
        ASSERT_TRUE(c.ConvertTable());
        // Afbryd once a few hundred records have been worked on
        v.onProcess = [&] {
            // Position 200 lies well inside the 450 records, so the cancel comes when part of the
            // work is done. The hook is set after ConvertTable, so the conversion itself is not
            // cancelled.
            if (c.Converting && v.gauge.Position >= 200)
                CancelRequested = true;
        };
        ScriptedAnswers answers;
        // In the pass without MENULINK this answer stays unused, as the count of questions below
        // confirms.
        answers.answer(1); // an existing MENULINK is filled
        EXPECT_FALSE(c.LinkDataTable());
        EXPECT_EQ(answers.asked().size(), withMenuLink ? 1 : 0);
        // Shows that the link stopped because of the cancel and not for some other reason before
        // it, and that the link leaves the flag set.
        EXPECT_TRUE(CancelRequested);
        CancelRequested = false;
        c.Table.Close();
        c.MenuTable.Close();
        EXPECT_FALSE(QFile::exists(d.file("KOMP.IDB")));
        EXPECT_EQ(physicalValues(data, "NAME"), names);
        if (withMenuLink) {
            // Here codes were written into the table itself and put back, so the field values are
            // compared. Without a MENULINK the original file must be identical byte for byte.
            EXPECT_EQ(physicalValues(data, "MENULINK"), links);
        } else {
            EXPECT_EQ(testsupport::readAll(data), dbf);
            EXPECT_EQ(fieldNames(data), QStringList({"NAME", "KOMPONENT"}));
        }
        EXPECT_TRUE(QDir(d.path()).entryList({"TMPDB*"}).isEmpty());
    }
}

TEST_F(Link, DataTableWithoutTheKeyFieldIsReportedAndLeftAlone)
{
    // with and without a MENULINK field of its own: neither question nor rebuild comes first
    for (const bool withMenuLink : {false, true}) {
        TempDir d;
        const QString tabFile = makeTab(d, "KOMP.TAB", standardTab());
        // The key field is named OTHERKEY, while the menu is linked through KOMPONENT.
        const QString data = makeDataTable(d, "KOMP.DBF", "OTHERKEY", dataRows(), withMenuLink);
        const QByteArray dbf = testsupport::readAll(data);
        const QByteArray mdx = testsupport::readAll(d.file("KOMP.MDX"));
        RecordingView v;
        TMenuConverter c(&v);
        c.SetTabFile(tabFile);
        ASSERT_TRUE(c.CheckTabTable());
        ASSERT_TRUE(c.CheckMenuTable());
        ASSERT_TRUE(c.ConvertTable());
        ScriptedAnswers answers;
        EXPECT_FALSE(c.LinkDataTable());
        // Exactly one message also means that the question about overwriting MENULINK was not
        // asked in the second pass.
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().caption, "Fejl");
        EXPECT_EQ(answers.last().icon, wex::gui::MessageIcon::Error);
        EXPECT_EQ(answers.last().text, "Databasen&&" + data +
                                           "&&har intet felt ved navn KOMPONENT, s\u00e5 menuen kan ikke tilkobles "
                                           "den.&&Databasen er ikke \u00e6ndret.");
        // The failed link must have closed the data table itself; the test closes only the other
        // two.
        EXPECT_FALSE(c.Table.Active());
        c.MenuTable.Close();
        c.TabTable.Close();
        EXPECT_EQ(testsupport::readAll(data), dbf);
        EXPECT_EQ(testsupport::readAll(d.file("KOMP.MDX")), mdx);
        for (const char *none : {"KOMP.~DB", "KOMP.~MD", "KOMP.IDB"})
            EXPECT_FALSE(QFile::exists(d.file(QString::fromLatin1(none)))) << none;
        EXPECT_TRUE(QDir(d.path()).entryList({"TMPDB*"}).isEmpty());
    }
}
