// The new-database wizard's paths: a new database, a copy with its set-up files, a data link,
// a table defined from a field list, a structure copy and a data copy with Cancel.
#include "editor/NewDBWiz.h"
#include "support/EngineWrite.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include "EditorFixtures.h"
#include "editor/DBProperties.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

using namespace edtest;

namespace
{

// Works the wizard as a user would: each test sets its widgets, clicks its buttons, then checks
// the step it reached, its result and what is on disk or in the tables. A test builds its own
// wizard and calls Start first, with null for a free choice or with a field list for a table of
// those fields; settings such as DefaultDBConnection go in before Start. Next then does the work
// of the current page inside the click, so answers, scripts and connections must be in place
// before it. The fixture's answers holds the messages asked and dir the files. Language texts, the
// file dialog script and the data link prompt live outside the fixture, so they are set or cleared
// around each test.
struct NewDBWiz : ::testing::Test {
    void SetUp() override
    {
        loadEnglishTexts();
        BDEInstalled = true;
    }
    void TearDown() override
    {
        // The script and the prompt would outlast the test that set them. DataLinkFile's script
        // captures a local variable by reference, so left in place it would refer to a variable
        // that is gone.
        wex::gui::clearFileDialogScript();
        SetDataLinkPrompt({});
    }
    // googletest builds a new fixture for each test, so the messages are counted from that test's
    // start. Checks such as asked().size() being 1 rest on this.
    wex::gui::ScriptedAnswers answers;
    TempDir dir;
};

TEST_F(NewDBWiz, NewAccessDatabase)
{
    TNewDBWizard w;
    w.Start(nullptr);
    EXPECT_EQ(w.PageControl->currentWidget(), w.DatabaseTablePage);
    EXPECT_FALSE(w.Prevbtn->isVisibleTo(&w));
    w.rbAccessDB->setChecked(true);
    w.NextBtn->click();
    EXPECT_EQ(w.State(), stCreateAccessDB);
    // The file's content is no database: that a file of this name exists is enough for the wizard
    // to ask and to stay on its page.
    dir.write(u"taken.mdb"_qs, "x");
    w.NewAccessFile->setText(dir.file(u"taken.mdb"_qs));
    w.NextBtn->click();
    // An ASSERT, because the next line reads the last message and there must be one.
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(510), dir.file(u"taken.mdb"_qs)));
    EXPECT_EQ(w.State(), stCreateAccessDB);

    w.NewAccessFile->setText(dir.file(u"fresh"_qs));
    w.NextBtn->click();
    EXPECT_EQ(w.State(), stAccessDbCreated);
    EXPECT_TRUE(QFile::exists(dir.file(u"fresh.mdb"_qs))) << "no extension: .mdb is put on";
    EXPECT_EQ(w.ResultType(), resNewAccessDB);
    ASSERT_NE(w.ResultDBConnection(), nullptr);
    EXPECT_TRUE(w.ResultDBConnection()->Connected());
    EXPECT_EQ(w.LbStatus1->text(), LangText(515));
    // The test picks no engine type, so 5 is what the wizard comes to by itself.
    EXPECT_EQ(w.JetEngineType, 5);
    w.CancelBtn->click();
    EXPECT_EQ(w.result(), 1) << "once the database is made, Cancel finishes";
}

// Once the database is made the page says to click Next for a table or to close: the two
// buttons read what the page names, in English and in Danish.
TEST_F(NewDBWiz, TheCreatedPageNamesItsButtons)
{
    for (const bool danish : {false, true}) {
        SCOPED_TRACE(danish ? "Danish" : "English");
        ASSERT_TRUE(LoadRcFile(danish ? QStringLiteral(WEX_SOURCE_DIR "/lang/dk_kvrdb.rc")
                                      : QStringLiteral(WEX_SOURCE_DIR "/lang/en_kvrdb.rc")));
        // Built after the language is loaded, so that the captions on its controls and the
        // LangText values they are compared with are in the same language.
        TNewDBWizard w;
        w.Start(nullptr);
        w.rbAccessDB->setChecked(true);
        w.NextBtn->click();
        // One name for each language: both passes share dir, and a name already taken would hold
        // the second wizard on this page.
        w.NewAccessFile->setText(dir.file(danish ? u"dk.mdb"_qs : u"en.mdb"_qs));
        w.NextBtn->click();
        ASSERT_EQ(w.State(), stAccessDbCreated);
        // The sentence is spread over two labels. Joined, a button's name counts wherever it
        // stands in them.
        const QString page = w.LbStatus3->text() + u' ' + w.LbStatus4->text();
        // Strips a caption to the words the page would use: "&Next >" loses the ampersand and the
        // arrow, then the space left at the end, and gives "Next". The text is taken by value
        // because remove changes it in place.
        const auto bare = [](QString t) { return t.remove(u'&').remove(u'>').trimmed(); };
        EXPECT_TRUE(page.contains(bare(w.NextBtn->text()))) << w.NextBtn->text().toStdString();
        EXPECT_TRUE(page.contains(bare(w.CancelBtn->text()))) << w.CancelBtn->text().toStdString();
        EXPECT_EQ(w.NextBtn->text(), LangText(35));
        w.show();
        testsupport::keepRender(w, danish ? u"newdb-created-dk"_qs : u"newdb-created-en"_qs);
        // Next goes on to a table, Close finishes with the database made
        w.NextBtn->click();
        EXPECT_EQ(w.State(), stCreateTable);
        EXPECT_EQ(w.CancelBtn->text(), LangText(27));
    }
    // The loop ends on Danish, and the loaded texts outlive the wizard. This fixture's SetUp loads
    // English again, but tests outside it do not pass through there.
    loadEnglishTexts();
}

TEST_F(NewDBWiz, CopiedDatabaseTakesOnlyItsOwnSetupFiles)
{
    const QString source = makeAccessDb(dir, u"db1.mdb"_qs, {u"CREATE TABLE Parts (Code TEXT(5))"_qs});
    // With this database in the folder, db1_x_Other.IDB belongs to db1_x although its name also
    // starts with "db1_". Without it the file could be read as a set-up file of db1.
    makeAccessDb(dir, u"db1_x.mdb"_qs, {});
    dir.write(u"db1_Parts.IDB"_qs, "mine");
    dir.write(u"db1_zz.IDB"_qs, "comes last");
    // Starts with "db1" but not with "db1_", so it catches a match that forgets the underscore.
    dir.write(u"db1x_Parts.IDB"_qs, "another database's");
    dir.write(u"db1_x_Other.IDB"_qs, "db1_x's");
    TempDir target;
    // Holds the name that db1_zz.IDB would get in the target folder, so that this one copy meets
    // an existing file.
    target.write(u"db2_zz.IDB"_qs, "in the way");

    TNewDBWizard w;
    w.Start(nullptr);
    w.rbCopyAccessDB->setChecked(true);
    w.NextBtn->click();
    EXPECT_EQ(w.State(), stCopyAccessDB);
    w.FromDbEdit->setText(source);
    w.ToDBedit->setText(target.file(u"db2"_qs));
    // The copy swaps the database's name at the front of each set-up file: db1_Parts.IDB becomes
    // db2_Parts.IDB. db1_zz.IDB would become db2_zz.IDB, which is there already, so it is left out
    // and gives the single message counted below.
    w.NextBtn->click();
    EXPECT_EQ(w.ResultType(), resCopyAccessDB);
    EXPECT_EQ(w.ResultDatabase(), target.file(u"db2.mdb"_qs)) << "the target takes the source's extension";
    EXPECT_EQ(w.result(), 1) << "the copy counts as made";
    EXPECT_TRUE(QFile::exists(target.file(u"db2.mdb"_qs)));
    EXPECT_EQ(testsupport::readAll(target.file(u"db2_Parts.IDB"_qs)), "mine");
    EXPECT_EQ(testsupport::readAll(target.file(u"db2_zz.IDB"_qs)), "in the way") << "never overwritten";
    // This name and the next are what the two foreign files would have been called, had they been
    // taken along.
    EXPECT_FALSE(QFile::exists(target.file(u"db2x_Parts.IDB"_qs)));
    EXPECT_FALSE(QFile::exists(target.file(u"db2_x_Other.IDB"_qs)));
    ASSERT_EQ(answers.asked().size(), 1) << "the file in the way is reported";
    EXPECT_EQ(answers.last().caption, u"Error"_qs);
}

// The copy's source is the database the program has open, its transaction under way: the
// copy is the file as last committed, and the transaction keeps its lock (B's write is held
// off) and commits whole.
TEST_F(NewDBWiz, ACopyOfADatabaseInUseKeepsItsUsersLock)
{
    const QString source = dir.file(u"db1.mdb"_qs);
    // B changes row 'b', which the open transaction does not touch. Being refused therefore shows
    // a lock wider than the changed rows.
    testsupport::OtherUser b([&](int) {
        return testsupport::writeAsAnotherUser(source, u"UPDATE Parts SET Code = 'B' WHERE Code = 'b'"_qs, 300);
    });
    makeAccessDb(dir, u"db1.mdb"_qs,
                 {u"CREATE TABLE Parts (Code TEXT(5))"_qs, u"INSERT INTO Parts VALUES ('a')"_qs,
                  u"INSERT INTO Parts VALUES ('b')"_qs});
    auto c = openConnection(source);
    // Left open across the whole copy. The changed 'a' and the new 'c' are uncommitted while the
    // wizard reads the file, which is what tells the two results apart at the end.
    c->GETADOConnection()->BeginTrans();
    c->GETADOConnection()->Execute(u"UPDATE Parts SET Code = 'A' WHERE Code = 'a'"_qs);
    c->GETADOConnection()->Execute(u"INSERT INTO Parts VALUES ('c')"_qs);

    TempDir target;
    TNewDBWizard w;
    w.Start(nullptr);
    w.rbCopyAccessDB->setChecked(true);
    w.NextBtn->click();
    w.FromDbEdit->setText(source);
    w.ToDBedit->setText(target.file(u"db2.mdb"_qs));
    w.NextBtn->click();
    EXPECT_EQ(w.ResultType(), resCopyAccessDB);
    EXPECT_EQ(answers.asked().size(), 0);

    // Before: the copy's close let go of the transaction's lock; B's write was done and A's
    // commit failed.
    EXPECT_EQ(b.run(1).toStdString(), "busy");
    // Comes after B's attempt: once committed, the transaction no longer holds its lock, and B's
    // write would prove nothing.
    EXPECT_NO_THROW(c->GETADOConnection()->CommitTrans());
    c->Close();
    EXPECT_EQ(testsupport::integrityOf(source).toStdString(), "ok");
    EXPECT_EQ(testsupport::integrityOf(target.file(u"db2.mdb"_qs)).toStdString(), "ok");
    const QString rows = u"SELECT Code FROM Parts ORDER BY Code"_qs;
    auto after = openConnection(source);
    // The source has both changes of the transaction, and the small 'b' shows that B's write never
    // got in. The copy below has 'a' and 'b' only, the rows as they stood before BeginTrans.
    EXPECT_EQ(sqlRows(after.get(), rows), (QList<QVariantList>{{u"A"_qs}, {u"b"_qs}, {u"c"_qs}}));
    auto copy = openConnection(target.file(u"db2.mdb"_qs));
    EXPECT_EQ(sqlRows(copy.get(), rows), (QList<QVariantList>{{u"a"_qs}, {u"b"_qs}}));
}

TEST_F(NewDBWiz, DataLinkFile)
{
    SetDataLinkPrompt([](QWidget *) { return u"Provider=MSDASQL.1;Data Source=Parts"_qs; });
    const QString file = dir.file(u"parts"_qs);
    // Answers with a name without extension, so the ".udl" checked below must come from the
    // wizard.
    wex::gui::setFileDialogScript([&](const wex::gui::FileDialogRequest &r) {
        EXPECT_TRUE(r.save);
        EXPECT_EQ(r.title, LangText(502));
        return wex::gui::FileDialogAnswer{file};
    });
    TNewDBWizard w;
    w.Start(nullptr);
    w.rbCreateUDL->setChecked(true);
    // This one click takes the connection string from the prompt, asks for the file, writes it and
    // finishes; the wizard has no further page for a data link.
    w.NextBtn->click();
    EXPECT_EQ(w.ResultType(), resNewUDL);
    EXPECT_EQ(w.ResultDatabase(), file + u".udl"_qs);
    EXPECT_EQ(w.result(), 1);
    EXPECT_EQ(LoadUdlConnectionString(file + u".udl"_qs), u"Provider=MSDASQL.1;Data Source=Parts"_qs);
}

TEST_F(NewDBWiz, TableDefinedFromAFieldList)
{
    // Menu exists already, with a column X that the field list lacks. That brings up the question
    // about replacing it and lets the column names show whether it was replaced.
    auto c = openConnection(makeAccessDb(dir, u"m.mdb"_qs, {u"CREATE TABLE Menu (X TEXT(1))"_qs}));
    TDBFieldList menu;
    auto f = std::make_unique<TDBField>();
    f->Name = u"MENUINDEX"_qs;
    f->datatype = db::ftString;
    f->Width = 10;
    menu.Add(std::move(f));
    TNewDBWizard w;
    // The wizard gets plain pointers to the connection and to the list. Both are declared before
    // it and so are destroyed after it.
    w.DefaultDBConnection = c.get();
    w.DefineTable = defineTableWithoutWindow;
    w.Start(&menu);
    EXPECT_FALSE(w.rbAccessDB->isVisibleTo(&w));
    EXPECT_TRUE(w.rbAccessTable->isChecked());
    // With a field list the table can only be a new one, so Next goes straight to the name page
    // and leaves out the step on how the table is made.
    w.NextBtn->click();
    EXPECT_EQ(w.State(), stCreateAccess);
    EXPECT_EQ(w.ToDBedit->text(), c->GetDBName());
    w.ToTableCombo->setEditText(u"Menu"_qs);
    // Queued before the click, because the question is asked and answered inside it.
    answers.answer(1); // replace the existing table
    w.NextBtn->click();
    ASSERT_GE(answers.asked().size(), 1);
    EXPECT_EQ(answers.asked()[0].text, rtl::Format(LangText(509), u"Menu"_qs, c->GetDBName()));
    EXPECT_EQ(w.ResultType(), resNewAccessTable);
    EXPECT_EQ(w.ResulttableName(), u"Menu"_qs);
    QStringList names;
    c->GetFieldNames(u"Menu"_qs, names);
    // X is gone, so the old table was replaced and not extended. ID is not in the list: it is put
    // in while the table is defined.
    EXPECT_EQ(names, (QStringList{u"ID"_qs, u"MENUINDEX"_qs}));
    w.PrevbtnClick();
    EXPECT_EQ(w.State(), stCreateDatabaseOrTable) << "with a field list, back goes to the first step";
}

// The wizard taken to its table-name page for a copy into Access database target.
void toCopyPage(TNewDBWizard &w, bool data, const QString &from, const QString &table, const QString &to,
                const QString &name)
{
    w.Start(nullptr);
    w.rbAccessTable->setChecked(true);
    w.NextBtn->click();
    (data ? w.rbCopyTable : w.rbCopyTableStructure)->setChecked(true);
    w.NextBtn->click();
    // A failed ASSERT in a helper ends the helper and not the test that called it, and it needs a
    // function returning void.
    ASSERT_EQ(w.State(), stCreateAccess);
    w.FromDbEdit->setText(from);
    w.FromTableCombo->setEditText(table);
    w.ToDBedit->setText(to);
    // Nothing is copied yet: the caller clicks Next, and can first connect to the progress bar.
    w.ToTableCombo->setEditText(name);
}

TEST_F(NewDBWiz, StructureCopy)
{
    const QString from = makeAccessDb(dir, u"from.mdb"_qs,
                                      {u"CREATE TABLE Parts (Code TEXT(5), Qty INTEGER)"_qs,
                                       u"INSERT INTO Parts VALUES ('a', 1)"_qs});
    const QString to = makeAccessDb(dir, u"to.mdb"_qs, {});
    TNewDBWizard w;
    toCopyPage(w, false, from, u"Parts"_qs, to, u"Copy"_qs);
    w.NextBtn->click();
    ASSERT_EQ(w.ResultType(), resNewAccessTable);
    EXPECT_EQ(w.result(), 1);
    // The source has one row, so a count of 0 tells a structure copy from a data copy.
    EXPECT_EQ(sqlRows(w.ResultDBConnection(), u"SELECT COUNT(*) FROM Copy"_qs).value(0).value(0).toInt(), 0);
    QStringList names;
    w.ResultDBConnection()->GetFieldNames(u"Copy"_qs, names);
    EXPECT_EQ(names, (QStringList{u"Code"_qs, u"Qty"_qs}));
}

TEST_F(NewDBWiz, DataCopyStopsAtCancel)
{
    QStringList sql{u"CREATE TABLE Parts (Code TEXT(5), Qty INTEGER)"_qs};
    // Both places of %1 take the same number, giving ('c1', 1) to ('c6', 6).
    for (int i = 1; i <= 6; ++i)
        sql << u"INSERT INTO Parts VALUES ('c%1', %1)"_qs.arg(i);
    const QString from = makeAccessDb(dir, u"from.mdb"_qs, sql);
    const QString to = makeAccessDb(dir, u"to.mdb"_qs, {});
    {
        // In a block of its own, so that this wizard is gone before the next one works on the same
        // two databases.
        TNewDBWizard w;
        toCopyPage(w, true, from, u"Parts"_qs, to, u"Everything"_qs);
        w.NextBtn->click();
        // Prints any message the wizard gave before the ASSERT below can end the test, so that the
        // log holds the reason for a failed copy.
        for (const auto &m : answers.asked())
            ADD_FAILURE() << m.text.toStdString();
        ASSERT_EQ(w.ResultType(), resNewAccessTable);
        EXPECT_EQ(sqlRows(w.ResultDBConnection(), u"SELECT Code, Qty FROM Everything ORDER BY Qty"_qs).size(), 6);
        EXPECT_EQ(w.lbProgress3->text(), LangText(501));
    }
    TNewDBWizard w;
    toCopyPage(w, true, from, u"Parts"_qs, to, u"Some"_qs);
    // valueChanged is emitted during the copy, inside the Next click, so Cancel can be pressed
    // midway without a second thread. At 2 the click sets CancelFlag and the copy stops with 2 of
    // the 6 rows in Some.
    QObject::connect(w.ProgressBar, &QProgressBar::valueChanged, &w, [&](int v) {
        if (v == 2)
            w.CancelBtn->click();
    });
    w.NextBtn->click();
    EXPECT_TRUE(w.CancelFlag);
    EXPECT_EQ(w.result(), 1) << "what was copied stays";
    EXPECT_EQ(sqlRows(w.ResultDBConnection(), u"SELECT Code FROM Some"_qs).size(), 2);
}

TEST_F(NewDBWiz, FailedCopiesAndEmptyNamesAreRefused)
{
    // The column's name has 19 characters, while a dBase field name holds at most 10. An Access
    // table takes it without trouble.
    const QString from = makeAccessDb(dir, u"from.mdb"_qs,
                                      {u"CREATE TABLE Parts (AVeryLongColumnName TEXT(5))"_qs,
                                       u"INSERT INTO Parts VALUES ('a')"_qs});
    TNewDBWizard w;
    w.Start(nullptr);
    w.rbdBaseTable->setChecked(true);
    w.NextBtn->click();
    w.rbCopyTable->setChecked(true);
    w.NextBtn->click();
    ASSERT_EQ(w.State(), stCreatedBase);
    w.FromDbEdit->setText(from);
    w.FromTableCombo->setEditText(u"Parts"_qs);
    // For dBase the target is a folder, and each table is a file in it.
    w.ToDBedit->setText(dir.path());
    // Only an extension, with nothing before it: it must count as no name and not make a file
    // called ".dbf".
    w.ToTableCombo->setEditText(u".dbf"_qs);
    w.NextBtn->click();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, LangText(508)) << "a table needs a name";
    EXPECT_EQ(w.ResultType(), resCancel);

    // dBase cannot take the column's name: the structure fails and with it the copy
    w.ToTableCombo->setEditText(u"parts"_qs);
    w.NextBtn->click();
    // At least one more message than the refusal above; how many the failed copy gives is left
    // open.
    EXPECT_GE(answers.asked().size(), 2);
    EXPECT_EQ(w.ResultType(), resCancel);
    EXPECT_EQ(w.State(), stCreatedBase) << "the wizard stays on its step";
    // The failure must leave no half-made table behind.
    EXPECT_FALSE(QFile::exists(dir.file(u"parts.dbf"_qs)));
}

// In each language no two controls of one page of the wizard, its buttons below the page
// included, answer to one key: every page as the user reaches it.
TEST_F(NewDBWiz, EachPageGivesEveryKeyOnce)
{
    for (const char *language : {"en", "dk"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(LoadRcFile(QStringLiteral(WEX_SOURCE_DIR "/lang/%1_kvrdb.rc").arg(QLatin1String(language))));
        // An EXPECT, so a clash on one page does not keep the later pages from being checked. The
        // message names the page and lists all its clashes.
        const auto check = [](TNewDBWizard &w, const char *page) {
            const QStringList clashes = testsupport::accessKeyClashes(&w);
            EXPECT_TRUE(clashes.isEmpty()) << page << ": " << clashes.join(u"; "_qs).toStdString();
        };
        {
            TNewDBWizard w;
            w.Start(nullptr);
            check(w, "what to make");
            w.rbAccessDB->setChecked(true);
            w.NextBtn->click();
            ASSERT_EQ(w.State(), stCreateAccessDB);
            check(w, "new Access database");
            // The language is part of the file's name because both passes use the same folder.
            w.NewAccessFile->setText(dir.file(QString::fromLatin1(language) + u".mdb"_qs));
            w.NextBtn->click();
            ASSERT_EQ(w.State(), stAccessDbCreated);
            check(w, "database made");
            w.NextBtn->click();
            ASSERT_EQ(w.State(), stCreateTable);
            check(w, "how the table is made");
            w.NextBtn->click();
            ASSERT_EQ(w.State(), stCreateAccess);
            check(w, "new table's name");
            // Back to the step on how the table is made, so that the same wizard can show the name
            // page a second time with the fields for a source table.
            w.PrevbtnClick();
            w.rbCopyTable->setChecked(true);
            w.NextBtn->click();
            ASSERT_EQ(w.State(), stCreateAccess);
            check(w, "table to copy");
        }
        {
            TNewDBWizard w;
            w.Start(nullptr);
            w.rbCopyAccessDB->setChecked(true);
            w.NextBtn->click();
            ASSERT_EQ(w.State(), stCopyAccessDB);
            check(w, "database to copy");
        }
        {
            TNewDBWizard w;
            w.Start(nullptr);
            w.rbdBaseTable->setChecked(true);
            w.NextBtn->click();
            w.rbCopyTableStructure->setChecked(true);
            w.NextBtn->click();
            ASSERT_EQ(w.State(), stCreatedBase);
            check(w, "dBase table to copy");
        }
        // a table of a database or a dBase folder, each way of making it, the new one up to
        // its set-up form
        const QString mdb = makeAccessDb(dir, QString::fromLatin1(language) + u"t.mdb"_qs, {});
        for (const bool dbase : {false, true}) {
            for (const int how : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << (dbase ? "dBase" : "database") << " way " << how);
                TNewDBWizard w;
                w.Start(nullptr);
                (dbase ? w.rbdBaseTable : w.rbAccessTable)->setChecked(true);
                w.NextBtn->click();
                ASSERT_EQ(w.State(), stCreateTable);
                check(w, "how the table is made");
                // The order gives how its meaning: 0 a new table, 1 a structure copy, 2 a data
                // copy.
                QRadioButton *const ways[] = {w.rbNewTable, w.rbCopyTableStructure, w.rbCopyTable};
                ways[how]->setChecked(true);
                w.NextBtn->click();
                ASSERT_EQ(w.State(), dbase ? stCreatedBase : stCreateAccess);
                check(w, "table name");
                // Only a new table leads on to the set-up form; for the two copies the name page
                // is the last one to check.
                if (how != 0)
                    continue;
                int setups = 0;
                // The set-up form runs modally inside the Next click, so the script must be in
                // place before it. It closes every dialog with 2, but checks and counts only the
                // one named DBProperties.
                wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
                    if (d.objectName() == u"DBProperties"_qs) {
                        ++setups;
                        const QStringList clashes = testsupport::accessKeyClashes(&d);
                        EXPECT_TRUE(clashes.isEmpty()) << "new table's set-up: " << clashes.join(u"; "_qs).toStdString();
                    }
                    return 2;
                });
                w.ToDBedit->setText(dbase ? dir.path() : mdb);
                w.ToTableCombo->setEditText(u"fresh"_qs);
                w.NextBtn->click();
                // Without this count, a form that never opened would pass as one without clashes.
                EXPECT_EQ(setups, 1);
            }
        }
        {
            // a table for a field list: the first page without the choices it cannot take
            TDBFieldList fields;
            auto f = std::make_unique<TDBField>();
            f->Name = u"CODE"_qs;
            f->datatype = db::ftString;
            f->Width = 10;
            fields.Add(std::move(f));
            TNewDBWizard w;
            w.Start(&fields);
            check(w, "what to make for a field list");
            w.NextBtn->click();
            ASSERT_EQ(w.State(), stCreateAccess);
            check(w, "field list's table name");
        }
    }
    loadEnglishTexts();
}

TEST_F(NewDBWiz, PageRendering)
{
    TNewDBWizard w;
    w.Start(nullptr);
    // Sized from the wizard's own hint before it is shown, so the picture's size follows the
    // content.
    w.resize(w.sizeHint());
    w.show();
    testsupport::keepRender(w, u"i18_newdbwiz0"_qs);
    // This button belongs to a later page and is set ahead of time. The two clicks on Next then go
    // through that page to the table names.
    w.rbCopyTable->setChecked(true);
    w.rbAccessTable->setChecked(true);
    w.NextBtn->click();
    w.NextBtn->click();
    testsupport::keepRender(w, u"i18_newdbwiz4"_qs);
    EXPECT_EQ(w.PageControl->currentWidget(), w.TableNamePage);
}

} // namespace
