/*
 * Drives the dialog that picks a database file, an alias and a table, with no real database behind
 * it. The fixture swaps entries of OpenDBServices() for lambdas that build FakeConn objects and
 * count connections and logins, while file choices come from a queue. A test installs its scripts
 * before calling Execute(), since the modal script then plays the user: it clicks buttons, checks
 * pages and returns the modal result. TearDown restores the services and expects FakeConn::alive
 * to be zero, so a test that creates or takes over a connection has to delete it itself.
 */
#include "core/AppCall.h"
#include "core/db/opendb.h"
#include "platform/bde/Session.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ModalRunner.h"
#include "support/TestSupport.h"

#include "core/ui/DialogTestTexts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QThread>

#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

using namespace wex::gui;

namespace
{

// Stands in for a database connection and derives its kind and its table list from the connect
// string alone. Counting live objects lets the tests see who frees a connection and when.
struct FakeConn : TOpenDBConnection {
    static inline int alive = 0;
    bool tableFile = false, alias = false, connected = false;
    QString cs;
    QStringList tables;
    // With isAlias false, "/data/kunder.dbf" becomes a table file whose only table is
    // "kunder.dbf", while "/data/firma.mdb" gets the tables Kunder and Ordrer. An alias gets those
    // two as well, whatever its name looks like.
    FakeConn(QString c, bool isAlias) : cs(std::move(c))
    {
        ++alive;
        alias = isAlias;
        // Lower-casing the suffix makes "B.DBF" count as a table file too.
        const QString ext = QFileInfo(cs).suffix().toLower();
        // Reads alias, so alias has to be assigned first.
        tableFile = !alias && (ext == "dbf" || ext == "db");
        tables = tableFile ? QStringList{QFileInfo(cs).fileName()} : QStringList{"Kunder", "Ordrer"};
    }
    ~FakeConn() override { --alive; }
    bool IsTableFileConnection() const override { return tableFile; }
    bool IsAliasConnection() const override { return alias; }
    QString ConnectString() const override { return cs; }
    bool Connected() const override { return connected; }
    QStringList GetTableNames() override { return tables; }
};

class OpenDB : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expectations read text 460 as "T460" and so on. Text 473 gets real wording because a
        // test checks the program name filled in at %s.
        dialogtest::loadTexts(
            {18, 19, 20, 42, 460, 461, 462, 463, 464, 465, 466, 467, 468, 469, 472, 473, 474, 572, 573},
            {{473, "The program %s could not be started."}});
        // The services are shared by the whole program, so they are copied before any entry is
        // replaced.
        saved = OpenDBServices();
        TOpenDBServices &s = OpenDBServices();
        // The count goes up before the throw, so a failed attempt is counted in made as well. A
        // name ending in ".bad" plays a database that cannot be opened, and the exception's text
        // is what the user should see.
        s.MakeConnection = [this](const QString &text, bool alias) -> TOpenDBConnection * {
            ++made;
            if (text.endsWith(".bad"))
                throw std::runtime_error("Cannot open " + text.toStdString());
            return new FakeConn(text, alias);
        };
        // The cast holds because the connections in these tests are all FakeConn objects. The
        // lambda captures the fixture, so loginOk is read at each login and a test can still
        // change it after SetUp.
        s.LoginDBConnection = [this](TOpenDBConnection *c) {
            ++logins;
            static_cast<FakeConn *>(c)->connected = loginOk;
            return loginOk;
        };
        s.PersistentAliasNames = [] { return QStringList{"DEMO", "KATALOG"}; };
        s.BDEInstalled = [] { return true; };
        // Starts from zero so that a leak in one test does not fail the next one too.
        FakeConn::alive = 0;
    }
    void TearDown() override
    {
        OpenDBServices() = saved;
        clearFileDialogScript();
        // Dialogs are locals of the test bodies and are gone by now, so connections they free in
        // their destructors have already been counted off.
        EXPECT_EQ(FakeConn::alive, 0) << "a connection leaked";
    }
    void chooseFiles(QStringList files)
    {
        // Held by shared pointer so that copies of the lambda draw from one queue. Each request
        // takes the next name, and an exhausted queue answers with an empty one.
        auto queue = std::make_shared<QStringList>(files);
        setFileDialogScript([queue](const FileDialogRequest &) {
            return FileDialogAnswer{queue->isEmpty() ? QString() : queue->takeFirst(), 0};
        });
    }
    // Also lets a test put a single original service back, as the alias file test does.
    TOpenDBServices saved;
    int made = 0, logins = 0;
    bool loginOk = true;
};

TEST_F(OpenDB, FormHasItsComponentsAndTexts)
{
    TOpenDBDialog dlg;
    EXPECT_EQ(dlg.objectName(), "OpenDBDialog");
    for (const char *name :
         {"OpenPage", "DatabasePage", "AliasPage", "Tablepage", "Databaselab", "rbFIle", "rbAlias",
          "AliasLab", "AliasList", "BDEAdminBtn", "TableLab", "Tablelist", "PrevBtn", "NextBtn", "CancelBtn"})
        EXPECT_NE(dlg.findChild<QWidget *>(name), nullptr) << name;
    EXPECT_EQ(dlg.windowTitle(), "T460");
    EXPECT_EQ(dlg.NextBtn->text(), "T461");
    EXPECT_EQ(dlg.BDEAdminBtn->toolTip(), "T468");
    EXPECT_TRUE(dlg.rbFIle->isChecked());
    EXPECT_TRUE(dlg.rbAlias->isEnabled());
    EXPECT_EQ(dlg.size(), QSize(364, 240));
    EXPECT_EQ(dlg.filterIndex, 1);

    // The button is checked without running the dialog, so the service has to be replaced before
    // the second dialog is built.
    OpenDBServices().BDEInstalled = [] { return false; };
    TOpenDBDialog without;
    EXPECT_FALSE(without.rbAlias->isEnabled());
}

TEST_F(OpenDB, TableFileChosenAtOnceEndsWithoutShowingTheDialog)
{
    chooseFiles({"/data/kunder.dbf"});
    // A table file already names its table, so no page is needed. Should the dialog appear after
    // all, the script fails the test and ends the modal run.
    ScopedModalScript never([](QDialog &) -> std::optional<int> {
        ADD_FAILURE() << "the dialog was shown";
        return 2;
    });
    TOpenDBDialog dlg;
    ASSERT_TRUE(dlg.Execute(dlgOpenFile, false));
    EXPECT_EQ(dlg.TableName, "kunder.dbf");
    // DBConnection() hands the connection over, after which SharedDBConnection() is true and the
    // dialog no longer frees it. PeekDBConnection(), used in other tests, leaves ownership where
    // it was.
    TOpenDBConnection *c = dlg.DBConnection();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsTableFileConnection());
    EXPECT_TRUE(dlg.SharedDBConnection());
    delete c; // the caller took it
}

TEST_F(OpenDB, DatabaseFileShowsItsTablesAndNextEndsWithTheSelectedTable)
{
    chooseFiles({"/data/firma.mdb"});
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        EXPECT_EQ(dlg.OpenPage->currentWidget(), dlg.Tablepage);
        EXPECT_EQ(dlg.Tablelist->count(), 2);
        EXPECT_FALSE(dlg.NextBtn->isEnabled()); // nothing selected, no blank names
        // Row 1 is "Ordrer", the second of the fake's two tables.
        dlg.Tablelist->setCurrentRow(1);
        EXPECT_TRUE(dlg.NextBtn->isEnabled());
        dlg.NextBtn->click();
        return d.result();
    });
    TOpenDBDialog dlg;
    ASSERT_TRUE(dlg.Execute(dlgOpenFile, false));
    EXPECT_EQ(dlg.TableName, "Ordrer");
    // not taken by the caller: freed with the dialog
}

TEST_F(OpenDB, SecondTableFileInTheSameFolderReusesTheConnection)
{
    // The first two files share /data, so the second pick only changes TableName and made stays 1.
    // The third lies in /other and needs a new connection, which raises made to 2.
    chooseFiles({"/data/a.dbf", "/data/B.DBF", "/other/c.dbf"});
    TOpenDBDialog dlg;
    ASSERT_TRUE(dlg.OPenFileDialog());
    TOpenDBConnection *first = dlg.PeekDBConnection();
    ASSERT_TRUE(dlg.OPenFileDialog());
    EXPECT_EQ(dlg.PeekDBConnection(), first);
    EXPECT_EQ(dlg.TableName, "B.DBF");
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(dlg.OPenFileDialog());
    EXPECT_NE(dlg.PeekDBConnection(), first);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(FakeConn::alive, 1); // the replaced one was freed
}

TEST_F(OpenDB, BlankTableNameIsAcceptedWhenAllowed)
{
    FakeConn *given = new FakeConn("/data/firma.mdb", false);
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        EXPECT_TRUE(dlg.NextBtn->isEnabled());
        EXPECT_FALSE(dlg.PrevBtn->isVisible());
        dlg.NextBtn->click();
        return d.result();
    });
    {
        // The inner block destroys the dialog before alive is read, so the count also covers what
        // its destructor does.
        TOpenDBDialog dlg;
        dlg.SetDBConnection(given);
        // A leftover name has to be cleared when Next is pressed with nothing selected, or the
        // caller would take it for the user's choice.
        dlg.TableName = "stale";
        ASSERT_TRUE(dlg.Execute(dlgOpenTable, true));
        EXPECT_TRUE(dlg.TableName.isEmpty());
    }
    EXPECT_EQ(FakeConn::alive, 1); // the caller's connection is never freed by the dialog
    delete given;
}

// With a blank choice allowed the table page opens with Next on; once a click in the list
// leaves no table picked, Next is off until one is picked again.
TEST_F(OpenDB, AClickThatLeavesNoTablePickedTurnsNextOff)
{
    FakeConn *given = new FakeConn("/data/firma.mdb", false);
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        EXPECT_TRUE(dlg.NextBtn->isEnabled());
        EXPECT_EQ(dlg.Tablelist->count(), 2);
        const QRect first = dlg.Tablelist->visualItemRect(dlg.Tablelist->item(0));
        QTest::mouseClick(dlg.Tablelist->viewport(), Qt::LeftButton, {}, first.center());
        EXPECT_TRUE(dlg.NextBtn->isEnabled());
        // Ctrl+click on the selected row removes the selection, but a list can keep a current item
        // that is not selected. The check therefore looks at selectedItems().
        QTest::mouseClick(dlg.Tablelist->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
        EXPECT_TRUE(dlg.Tablelist->selectedItems().isEmpty());
        EXPECT_FALSE(dlg.NextBtn->isEnabled()) << "Next is on with no table picked";
        QTest::mouseClick(dlg.Tablelist->viewport(), Qt::LeftButton, {}, first.center());
        EXPECT_TRUE(dlg.NextBtn->isEnabled());
        return wex::gui::mrCancel;
    });
    {
        TOpenDBDialog dlg;
        dlg.SetDBConnection(given);
        EXPECT_FALSE(dlg.Execute(dlgOpenTable, true));
    }
    delete given;
}

TEST_F(OpenDB, SwitchingToAnotherAliasLeavesTheCallersConnectionAlone)
{
    FakeConn *given = new FakeConn("DEMO", true);
    // Already connected, so the one login counted below belongs to the new alias connection.
    given->connected = true;
    ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        EXPECT_EQ(dlg.AliasList->currentItem()->text(), "DEMO"); // the connection's alias preselected
        dlg.AliasList->setCurrentRow(1);
        dlg.NextBtn->click();
        EXPECT_EQ(dlg.OpenPage->currentWidget(), dlg.Tablepage);
        EXPECT_TRUE(dlg.PrevBtn->isVisible());
        dlg.PrevBtn->click(); // back to the aliases for an alias connection
        EXPECT_EQ(dlg.OpenPage->currentWidget(), dlg.AliasPage);
        dlg.NextBtn->click();
        dlg.Tablelist->setCurrentRow(0);
        dlg.NextBtn->click();
        return d.result();
    });
    {
        TOpenDBDialog dlg;
        dlg.SetDBConnection(given);
        ASSERT_TRUE(dlg.Execute(dlgOpenAlias, false));
        EXPECT_NE(dlg.PeekDBConnection(), given);
        EXPECT_EQ(dlg.PeekDBConnection()->ConnectString(), "KATALOG");
        EXPECT_FALSE(dlg.SharedDBConnection());
        // Next is pressed twice on the alias page with KATALOG chosen, yet one connection and one
        // login are expected: the second press reuses the first result.
        EXPECT_EQ(made, 1);
        EXPECT_EQ(logins, 1);
    }
    EXPECT_EQ(FakeConn::alive, 1);
    delete given;
}

TEST_F(OpenDB, DatabaseThatCannotBeOpenedShowsTheMessageAndStays)
{
    chooseFiles({"/data/broken.bad"});
    ScriptedAnswers answers;
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        EXPECT_EQ(dlg.OpenPage->currentWidget(), dlg.DatabasePage);
        dlg.NextBtn->click(); // file step again: fails again
        EXPECT_EQ(dlg.State(), stOpenDatabase);
        dlg.CancelBtn->click();
        return d.result();
    });
    // Two names are needed, one for the file choice Execute() starts with and one for the Next
    // click in the script. Each throws in MakeConnection, which gives the two messages counted
    // below.
    chooseFiles({"/data/broken.bad", "/data/broken.bad"});
    TOpenDBDialog dlg;
    EXPECT_FALSE(dlg.Execute(dlgOpenFile, false));
    ASSERT_EQ(answers.asked().size(), 2);
    EXPECT_EQ(answers.asked()[0].caption, "T572");
    EXPECT_EQ(answers.asked()[0].text, "Cannot open /data/broken.bad");
    EXPECT_EQ(answers.asked()[0].icon, MessageIcon::Error);
    EXPECT_EQ(dlg.PeekDBConnection(), nullptr);
}

TEST_F(OpenDB, CancelledLoginLeavesTheDialogOnItsPage)
{
    loginOk = false;
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        // The checked radio button decides where Next leads from the database page, here to the
        // alias list.
        dlg.rbAlias->setChecked(true);
        dlg.NextBtn->click();
        dlg.AliasList->setCurrentRow(0);
        dlg.NextBtn->click();
        EXPECT_EQ(dlg.OpenPage->currentWidget(), dlg.AliasPage);
        dlg.PrevBtn->click();
        EXPECT_EQ(dlg.OpenPage->currentWidget(), dlg.DatabasePage);
        dlg.CancelBtn->click();
        return d.result();
    });
    TOpenDBDialog dlg;
    EXPECT_FALSE(dlg.Execute(dlgOpenDatabase, false));
    EXPECT_EQ(logins, 1);
}

TEST_F(OpenDB, DatabaseFileWithACancelledLoginIsNotReusedNextTime)
{
    loginOk = false;
    chooseFiles({"/data/kunder.mdb", "/data/kunder.mdb"});
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        dlg.NextBtn->click(); // the same file again: asked again, and again not opened
        EXPECT_EQ(dlg.State(), stOpenDatabase);
        // The refused connection must be dropped at once. If it were kept, the second pick of the
        // same path could match it and skip the login.
        EXPECT_EQ(dlg.PeekDBConnection(), nullptr);
        dlg.CancelBtn->click();
        return d.result();
    });
    TOpenDBDialog dlg;
    EXPECT_FALSE(dlg.Execute(dlgOpenFile, false));
    EXPECT_EQ(logins, 2);
    // The dialog still exists here, so zero shows that the refused connections were freed during
    // the run and not by its destructor.
    EXPECT_EQ(FakeConn::alive, 0);
}

TEST_F(OpenDB, AliasOfAConnectionNotListedFallsBackToTheInitialAlias)
{
    FakeConn *given = new FakeConn("GONE", true);
    given->connected = true;
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        EXPECT_TRUE(dlg.AliasList->currentItem() && dlg.AliasList->currentItem()->isSelected());
        if (dlg.AliasList->currentItem())
            EXPECT_EQ(dlg.AliasList->currentItem()->text(), "KATALOG");
        return 2;
    });
    {
        TOpenDBDialog dlg;
        dlg.SetDBConnection(given);
        // "GONE" is not among DEMO and KATALOG, so the initial alias decides, and it is matched
        // without regard to case.
        dlg.InitialAliasName = "katalog";
        EXPECT_FALSE(dlg.Execute(dlgOpenAlias, false));
    }
    delete given;
}

TEST_F(OpenDB, AliasListComesFromTheEngineAliasFile)
{
    testsupport::TempDir dir;
    const QString file =
        dir.write("aliases.ini", "[Zeta]\nTYPE=STANDARD\nPATH=/z\n\n[alfa]\nTYPE=STANDARD\nPATH=/a\n");
    bde::Session().SetAliasFile(file);
    // Puts the original alias reader back in place of the fixture's fixed list, so the names come
    // from the file set above.
    OpenDBServices().PersistentAliasNames = saved.PersistentAliasNames;
    TOpenDBDialog dlg;
    dlg.InitialAliasName = "ZETA";
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TOpenDBDialog &>(d);
        QStringList names;
        for (int i = 0; i < dlg.AliasList->count(); ++i)
            names << dlg.AliasList->item(i)->text();
        // The file lists Zeta first. The expected order ignores case, as a plain character
        // comparison would put "Zeta" before "alfa".
        EXPECT_EQ(names, QStringList({"alfa", "Zeta"}));
        EXPECT_EQ(dlg.AliasList->currentItem()->text(), "Zeta");
        EXPECT_TRUE(dlg.NextBtn->isEnabled());
        return 2;
    });
    EXPECT_FALSE(dlg.Execute(dlgOpenAlias, false));
}

TEST_F(OpenDB, AliasEditorThatCannotStartIsReported)
{
    ScriptedAnswers answers;
    OpenDBServices().AliasEditorProgram = [] { return QString("/no/such/aliasedit"); };
    TOpenDBDialog dlg;
    dlg.BDEAdminBtn->click();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, "The program /no/such/aliasedit could not be started.");
    // A failed start must not leave the dialog waiting for an editor that is not running.
    EXPECT_FALSE(dlg.WaitOnBDEAdmin());
}

TEST_F(OpenDB, CancelWhileTheAliasEditorRunsAsksAndCanStopWaiting)
{
    testsupport::TempDir dir;
    const QString marker = dir.file("args.txt");
    // The script records its arguments, then exec replaces the shell with sleep, so the process id
    // stays the same and the process lives on through the checks.
    const QString script = dir.write(
        "editor.sh", QString("#!/bin/sh\necho \"$@\" > '%1'\nexec sleep 30\n").arg(marker).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OpenDBServices().AliasEditorProgram = [script] { return script; };
    OpenDBServices().AliasEditorArguments = [] { return QStringList{"--alias-file", "/tmp/x y.ini"}; };

    ScriptedAnswers answers;
    answers.answer(2).answer(3); // keep waiting, then stop waiting
    TOpenDBDialog dlg;
    // Both actions are posted before the button is clicked, because that click does not return
    // until the waiting ends. Escape brings the first question, answered with 2, and Cancel brings
    // the second, answered with 3.
    ScopedModalScript run([&](QDialog &d) -> std::optional<int> {
        // what the user does while the editor runs: Esc (which works the cancel button), then Cancel
        postCall(&dlg, [&] {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &esc);
        });
        postCall(&dlg, [&] { postClick(dlg.CancelBtn); });
        dlg.BDEAdminBtn->click(); // waits for the editor, handling the clicks meanwhile
        return d.result();
    });
    EXPECT_FALSE(dlg.Execute(dlgOpenAlias, false));
    ASSERT_EQ(answers.asked().size(), 2);
    EXPECT_EQ(answers.asked()[0].caption, "T573");
    EXPECT_EQ(answers.asked()[0].text, "T472");
    EXPECT_EQ(answers.asked()[0].buttons, QStringList({"T18", "T19", "T474"}));
    EXPECT_EQ(dlg.result(), mrCancel);
    // the editor was started with its argument list and keeps running
    const qint64 pid = ExecProcessInfo.dwProcessId;
    // Has to stop the test on failure, since kill() with 0 addresses the caller's whole process
    // group instead of one process.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only reports whether the process exists.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);
    // the editor writes its arguments once it gets to run
    QElapsedTimer waited;
    waited.start();
    // A new QFileInfo is built each round because one object may cache the size. The loop gives up
    // after 10 seconds, and the comparison below then fails.
    while (!QFileInfo(marker).size() && waited.elapsed() < 10000)
        QThread::msleep(10);
    EXPECT_EQ(QString(testsupport::readAll(marker)).trimmed(), "--alias-file /tmp/x y.ini");
    // Ends the sleeping process so that it does not outlive the test.
    EXPECT_TRUE(testsupport::endAbandonedProgram(pid));
    // This flag is not part of the fixture, so TearDown would not reset it for later tests.
    ExecAbort = false;
}

} // namespace
