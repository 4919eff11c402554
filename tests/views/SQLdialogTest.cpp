// The SQL dialog over an embedded-engine database: queries and commands, the history, errors
// in the message memo, table names, sorting, files, and returning a query.
#include "views/SQLdialog.h"
#include "support/TestSupport.h"
#include "ViewFixtures.h"
#include "core/db/wexQuery.h"
#include "core/ui/Language.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/SysUtils.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace viewtest;
using namespace db;

namespace
{

struct SqlFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<TwexDBConnection> conn;
    TSQLdialog dialog;

    void SetUp() override
    {
        conn = std::make_unique<TwexDBConnection>(nullptr, makeAccess(dir, sampleRows(6)));
        conn->Open();
    }
    // Runs the dialog modally; work drives it and says how it ends. The checks inside work count
    // only when the dialog really came up, once.
    bool run(const std::function<void()> &work)
    {
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            d.resize(720, 520);
            d.show();
            work();
            return d.result();
        });
        const bool result = dialog.Execute(conn.get(), false);
        EXPECT_EQ(script.runs(), 1) << "the dialog did not come up once";
        return result;
    }
    void sql(const QString &text)
    {
        dialog.Memo1->setPlainText(text);
        dialog.RunSQL->trigger();
    }
    QStringList memo() { return dialog.MessageMemo->toPlainText().split(u'\n', Qt::SkipEmptyParts); }
};

} // namespace

TEST(SqlDialog, ANotConnectedConnectionReturnsAtOnce)
{
    TSQLdialog dialog;
    wex::gui::ScopedModalScript script([](QDialog &) -> std::optional<int> { return 1; });
    EXPECT_FALSE(dialog.Execute(nullptr, false));
    testsupport::TempDir dir;
    TwexDBConnection c(nullptr, makeAccess(dir, sampleRows(1)));
    EXPECT_FALSE(dialog.Execute(&c, false));
    EXPECT_EQ(script.runs(), 0);
}

TEST_F(SqlFixture, AQueryShowsItsRecordsAndACommandItsRows)
{
    run([&] {
        EXPECT_FALSE(dialog.RunSQL->isEnabled());
        sql(u"-- the parts\nSELECT * FROM PARTS ORDER BY CODE"_qs);
        ASSERT_TRUE(dialog.QueryObject()->Active());
        EXPECT_EQ(dialog.DBGrid->GridModel()->rowCount(), 6);
        EXPECT_EQ(dialog.PageControl1->currentWidget(), dialog.TabDBGrid);
        EXPECT_TRUE(memo().contains(rtl::Format(LangText(539), 6)));
        EXPECT_EQ(dialog.StatusPanel2->text(), rtl::Format(LangText(539), 6));
        EXPECT_EQ(dialog.RecNoEdit->text(), u"1"_qs);
        EXPECT_EQ(dialog.RecOfLabel->text(), rtl::Format(LangText(172), 6));
        testsupport::keepRender(dialog, u"wexviews-sqldialog"_qs);

        sql(u"UPDATE PARTS SET NAME = 'x' WHERE QTY > 6"_qs);
        EXPECT_TRUE(memo().contains(rtl::Format(LangText(540), 2)));
        EXPECT_TRUE(memo().contains(rtl::Format(LangText(541), 2)));
        EXPECT_EQ(dialog.RecNoEdit->text(), u"0"_qs);
        EXPECT_FALSE(dialog.DBGrid->GridModel()->Active());
        // No deciding word: run as a command.
        sql(u"CREATE TABLE T2 (A INTEGER)"_qs);
        EXPECT_EQ(memo().size(), 2) << memo().join(u'|').toStdString();
        dialog.reject();
    });
    QStringList tables;
    conn->GetTableNames(tables);
    EXPECT_TRUE(tables.contains(u"T2"_qs, Qt::CaseInsensitive));
}

TEST_F(SqlFixture, HistoryKeepsEachTextOnce)
{
    run([&] {
        sql(u"SELECT CODE FROM PARTS"_qs);
        sql(u"SELECT CODE FROM PARTS"_qs);
        EXPECT_EQ(dialog.History().size(), 1);
        EXPECT_FALSE(dialog.SQLPrev->isEnabled());
        sql(u"SELECT NAME FROM PARTS"_qs);
        EXPECT_EQ(dialog.History().size(), 2);
        EXPECT_EQ(dialog.HistoryIndex(), 1);
        EXPECT_TRUE(dialog.SQLPrev->isEnabled());
        EXPECT_FALSE(dialog.SQLNext->isEnabled());
        dialog.SQLPrev->trigger();
        EXPECT_EQ(dialog.Memo1->toPlainText(), u"SELECT CODE FROM PARTS"_qs);
        EXPECT_TRUE(dialog.SQLNext->isEnabled());
        dialog.NewSQL->trigger();
        EXPECT_TRUE(dialog.Memo1->toPlainText().isEmpty());
        EXPECT_FALSE(dialog.ReturnSQL->isEnabled());
        dialog.reject();
    });
}

TEST_F(SqlFixture, AFailureListsTheEngineErrorsAndRunsNothingElse)
{
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    run([&] {
        sql(u"SELECT * FROM PARTS"_qs);
        const int history = int(dialog.History().size());
        sql(u"SELECT * FROM NO_SUCH_TABLE"_qs);
        EXPECT_EQ(dialog.PageControl1->currentWidget(), dialog.TabMessage);
        EXPECT_EQ(answers.asked().size(), 1);
        const QStringList lines = memo();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().contains(u"NO_SUCH_TABLE"_qs, Qt::CaseInsensitive))
            << lines.last().toStdString();
        EXPECT_EQ(dialog.History().size(), history);
        EXPECT_EQ(dialog.Memo1->toPlainText(), u"SELECT * FROM NO_SUCH_TABLE"_qs);
        dialog.reject();
    });
}

TEST_F(SqlFixture, TableNamesAreInsertedQuoted)
{
    run([&] {
        ASSERT_TRUE(dialog.Tables().contains(u"PARTS"_qs));
        const int i = int(dialog.Tables().indexOf(u"PARTS"_qs));
        QMenu *tables = dialog.InsertMenu->findChild<QMenu *>(u"Tablename"_qs);
        ASSERT_NE(tables, nullptr);
        QAction *item = tables->findChild<QAction *>(u"TABLENAME%1"_qs.arg(i));
        ASSERT_NE(item, nullptr);
        item->trigger();
        const QString quoted = conn->QuoteTableName(u"PARTS"_qs);
        EXPECT_EQ(dialog.Memo1->toPlainText(), u"Select * from "_qs + quoted);
        dialog.Memo1->moveCursor(QTextCursor::End);
        dialog.Memo1->insertPlainText(u" JOIN "_qs);
        item->trigger();
        EXPECT_EQ(dialog.Memo1->toPlainText(), u"Select * from "_qs + quoted + u" JOIN "_qs + quoted);
        dialog.reject();
    });
}

TEST_F(SqlFixture, TitleClicksSortAscendingThenDescending)
{
    run([&] {
        sql(u"SELECT * FROM PARTS"_qs);
        const int code = dialog.DBGrid->GridModel()->ColumnOfField(
            dialog.QueryObject()->Dataset()->FieldByName(u"CODE"_qs));
        QStringList sorts;
        for (int k = 0; k < 3; ++k) {
            dialog.DBGrid->horizontalHeader()->sectionClicked(code);
            sorts << dialog.QueryObject()->Sort();
        }
        EXPECT_EQ(sorts, (QStringList{u"CODE ASC"_qs, u"CODE DESC"_qs, u"CODE ASC"_qs}))
            << sorts.join(u'|').toStdString() << code;
        dialog.DBGrid->horizontalHeader()->sectionClicked(code);
        EXPECT_EQ(dialog.DBGrid->GridModel()->index(0, code).data().toString(), u"C006"_qs);
        dialog.ReturnSQL->trigger();
    });
    EXPECT_EQ(dialog.Sort(), u"CODE DESC"_qs);
}

TEST_F(SqlFixture, ReturningAnEmptyResultCountsAsCancelled)
{
    EXPECT_FALSE(run([&] {
        sql(u"SELECT * FROM PARTS WHERE CODE = 'none'"_qs);
        dialog.ReturnSQL->trigger();
    }));
    EXPECT_TRUE(run([&] {
        sql(u"SELECT * FROM PARTS"_qs);
        dialog.ReturnSQL->trigger();
    }));
    EXPECT_EQ(dialog.SQL().trimmed(), u"SELECT * FROM PARTS"_qs);
    // The query is closed when the dialog closes.
    EXPECT_FALSE(dialog.QueryObject()->Active());
}

TEST_F(SqlFixture, SqlFilesAreSavedAndLoaded)
{
    const QString file = dir.file(u"q.sql"_qs);
    wex::gui::setFileDialogScript(
        [&](const wex::gui::FileDialogRequest &) { return wex::gui::FileDialogAnswer{file}; });
    run([&] {
        dialog.Memo1->setPlainText(u"SELECT *\nFROM PARTS"_qs);
        dialog.SaveAsSQL->trigger();
        dialog.NewSQL->trigger();
        dialog.OpenSQL->trigger();
        EXPECT_EQ(dialog.Memo1->toPlainText().trimmed(), u"SELECT *\nFROM PARTS"_qs);
        dialog.reject();
    });
    wex::gui::clearFileDialogScript();
    EXPECT_TRUE(testsupport::readAll(file).startsWith("SELECT *\nFROM PARTS"));
}

// A name typed without ".sql" gets it after the file dialog's own overwrite check: the
// dialog asks before it replaces an existing file of that name, for Save and Save as alike.
TEST_F(SqlFixture, SavingOverAnExistingFileAsksFirst)
{
    struct Case {
        const char *action;
        int answer; // 1 yes, 2 no, 0 closed
        bool replaced;
    };
    const Case cases[] = {{"SaveSQL", 1, true}, {"SaveSQL", 2, false}, {"SaveAsSQL", 1, true},
                          {"SaveAsSQL", 2, false}, {"SaveAsSQL", 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " answer " + std::to_string(c.answer));
        const QString existing = dir.write(u"old.sql"_qs, "SELECT OLD\n");
        QString suffix;
        wex::gui::setFileDialogScript([&](const wex::gui::FileDialogRequest &r) {
            suffix = r.defaultSuffix;
            return wex::gui::FileDialogAnswer{dir.file(u"old"_qs)};
        });
        wex::gui::ScriptedAnswers answers;
        answers.answer(c.answer);
        run([&] {
            dialog.Memo1->setPlainText(u"SELECT NEW"_qs);
            dialog.findChild<QAction *>(QString::fromLatin1(c.action))->trigger();
            dialog.reject();
        });
        wex::gui::clearFileDialogScript();
        EXPECT_EQ(suffix, u"sql"_qs);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, rtl::Format(LangText(207), existing));
        EXPECT_EQ(answers.last().icon, wex::gui::MessageIcon::Warning);
        EXPECT_EQ(testsupport::readAll(existing).startsWith("SELECT NEW"), c.replaced);
        EXPECT_FALSE(QFileInfo::exists(dir.file(u"old"_qs)));
    }
    // A new name is written without a question.
    wex::gui::setFileDialogScript(
        [&](const wex::gui::FileDialogRequest &) { return wex::gui::FileDialogAnswer{dir.file(u"fresh"_qs)}; });
    wex::gui::ScriptedAnswers answers;
    run([&] {
        dialog.Memo1->setPlainText(u"SELECT NEW"_qs);
        dialog.SaveAsSQL->trigger();
        dialog.reject();
    });
    wex::gui::clearFileDialogScript();
    EXPECT_TRUE(answers.asked().isEmpty());
    EXPECT_TRUE(testsupport::readAll(dir.file(u"fresh.sql"_qs)).startsWith("SELECT NEW"));
}

TEST_F(SqlFixture, APostErrorOfTheResultAsksWhetherToCancelTheNewRecord)
{
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    run([&] {
        sql(u"SELECT * FROM PARTS"_qs);
        TDataSet *ds = dialog.QueryObject()->Dataset();
        ds->FieldByName(u"NAME"_qs)->SetRequired(true);
        ds->Insert();
        ds->FieldByName(u"CODE"_qs)->SetAsString(u"NEW"_qs);
        EXPECT_THROW(ds->Post(), EAbort);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_TRUE(answers.last().text.contains(LangText(594))) << answers.last().text.toStdString();
        EXPECT_TRUE(answers.last().text.contains(u"NAME"_qs));
        EXPECT_EQ(ds->State(), dsBrowse);
        dialog.reject();
    });
    TwexQuery q(nullptr, conn.get());
    q.SetSQLText(u"SELECT COUNT(*) AS N FROM PARTS WHERE CODE = 'NEW'"_qs);
    q.Open();
    EXPECT_EQ(q.Dataset()->FieldByName(u"N"_qs)->AsInteger(), 0);
}

// The file dialogs of Open, Save and Save as carry their command's name as the title, without
// the menu's mnemonic mark.
TEST_F(SqlFixture, TheFileDialogsAreTitledWithoutTheMnemonicMark)
{
    const QString file = dir.write(u"q.sql"_qs, "SELECT 1\n");
    QStringList titles;
    wex::gui::setFileDialogScript([&](const wex::gui::FileDialogRequest &r) {
        titles << r.title;
        return wex::gui::FileDialogAnswer{file};
    });
    QStringList captions;
    run([&] {
        for (QAction *a : {dialog.OpenSQL, dialog.SaveSQL, dialog.SaveAsSQL}) {
            captions << a->text();
            a->trigger();
        }
        dialog.reject();
    });
    wex::gui::clearFileDialogScript();
    ASSERT_EQ(titles.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(captions[i].toStdString());
        ASSERT_TRUE(captions[i].contains(u'&')) << "the caption has a mnemonic to leave out";
        EXPECT_FALSE(titles[i].contains(u'&')) << titles[i].toStdString();
        EXPECT_EQ(titles[i], QString(captions[i]).remove(u'&'));
    }
}
