#include "platform/bde/Session.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/WindowRaise.h"
#include "platform/rtl/SingleInstance.h"
#include "support/TestSupport.h"
#include "tools/aliasedit/AliasEditDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{

TEST(AliasEditor, EditsAndSavesTheAliasFile)
{
    testsupport::TempDir dir;
    const QString file =
        dir.write("aliases.ini", "[DEMO]\nTYPE=STANDARD\nPATH=/data/demo\nDEFAULT DRIVER=DBASE\n");
    bde::TSession session;
    TAliasEditor editor(session);
    editor.Load(file);
    EXPECT_EQ(editor.AliasNames(), QStringList({"DEMO"}));
    EXPECT_EQ(editor.AliasPath("demo"), "/data/demo");
    EXPECT_EQ(editor.AliasDefaultDriver("DEMO"), "DBASE");

    EXPECT_TRUE(editor.SetAlias("Katalog", "/data/kat", "paradox").isEmpty());
    EXPECT_TRUE(editor.SetAlias("DEMO", "/data/demo2", "").isEmpty());
    EXPECT_TRUE(editor.Modified());
    EXPECT_TRUE(editor.Save().isEmpty());

    bde::TSession reread;
    reread.SetAliasFile(file);
    QStringList names;
    reread.GetAliasNames(names);
    EXPECT_EQ(names, QStringList({"DEMO", "Katalog"}));
    TAliasEditor check(reread);
    EXPECT_EQ(check.AliasPath("DEMO"), "/data/demo2");
    EXPECT_EQ(check.AliasDefaultDriver("Katalog"), "PARADOX");

    EXPECT_TRUE(editor.DeleteAlias("demo").isEmpty());
    EXPECT_FALSE(editor.DeleteAlias("nosuch").isEmpty());
    EXPECT_TRUE(editor.Save().isEmpty());
    reread.LoadConfigFile();
    names.clear();
    reread.GetAliasNames(names);
    EXPECT_EQ(names, QStringList({"Katalog"}));
}

TEST(AliasEditor, NamesThatWouldBreakTheFileAreRefused)
{
    testsupport::TempDir dir;
    bde::TSession session;
    TAliasEditor editor(session);
    editor.Load(dir.file("none.ini"));
    for (const QString &bad :
         {QString(""), QString("  "), QString("a]b"), QString("[x"), QString("a=b"), QString("line\nbreak")})
        EXPECT_FALSE(editor.SetAlias(bad, "/x", "").isEmpty()) << bad.toStdString();
    EXPECT_FALSE(editor.SetAlias("ok", "/x\n[evil]", "").isEmpty());
    EXPECT_TRUE(editor.AliasNames().isEmpty());
    EXPECT_FALSE(editor.Modified());
}

TEST(AliasEditDialog, ApplyThenOkWritesCancelDoesNot)
{
    testsupport::TempDir dir;
    const QString file = dir.file("aliases.ini");
    bde::TSession session;
    TAliasEditor editor(session);
    editor.Load(file);
    {
        TAliasEditDialog dlg(editor);
        EXPECT_EQ(dlg.objectName(), "AliasEditDialog");
        dlg.NameEdit->setText("LAGER");
        dlg.PathEdit->setText("/data/lager");
        dlg.DriverCombo->setCurrentText("DBASE");
        dlg.ApplyBtn->click();
        ASSERT_EQ(dlg.AliasList->count(), 1);
        EXPECT_EQ(dlg.AliasList->currentItem()->text(), "LAGER");
        dlg.CancelBtn->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_FALSE(QFile::exists(file));

    TAliasEditDialog dlg(editor);
    wex::gui::ScriptedAnswers answers;
    dlg.NameEdit->setText("bad]name");
    dlg.ApplyBtn->click();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().icon, wex::gui::MessageIcon::Error);
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(testsupport::readAll(file).contains("[LAGER]"));
    EXPECT_TRUE(testsupport::readAll(file).contains("PATH=/data/lager"));
}

// The editor's window answers a request for this process's window: minimized, it is restored.
TEST(AliasEditDialog, RaisedWhenAnotherProgramAsks)
{
    testsupport::TempDir dir;
    bde::TSession session;
    TAliasEditor editor(session);
    editor.Load(dir.file("aliases.ini"));
    TAliasEditDialog dlg(editor);
    dlg.showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(dlg.isMinimized());
    const qint64 pid = QCoreApplication::applicationPid();
    EXPECT_FALSE(rtl::RequestWindowToFront(pid)); // nobody answers yet
    wex::gui::AnswerWindowRaiseRequests(&dlg);
    EXPECT_TRUE(rtl::RequestWindowToFront(pid));
    QElapsedTimer waited;
    waited.start();
    while (dlg.isMinimized() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(dlg.isMinimized());
    EXPECT_TRUE(dlg.isVisible());
}

} // namespace
