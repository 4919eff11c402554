// The database login and its dialog, driven headless through the modal script and the
// scripted message answers.
#include "core/db/Logindlg.h"
#include "core/db/wexDBConnect.h"

#include "core/ui/Language.h"
#include "core/ui/kvrdbForms.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/bde/Database.h"
#include "platform/bde/Session.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "support/OdbcServers.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::TempDir;
using wex::gui::ScopedModalScript;
using wex::gui::ScriptedAnswers;

namespace
{

QString makeDb(const TempDir &dir, const QString &name, const QString &password)
{
    const QString file = dir.file(name);
    QString cs = JetProviderString() + u";Data Source="_qs + ado::quoteConnectionValue(file);
    if (!password.isEmpty())
        cs += u";Jet OLEDB:Database Password="_qs + ado::quoteConnectionValue(password);
    adox::Catalog::Create(cs);
    return file;
}

// Everything below the folder, as one text, to look for secrets.
QByteArray allFiles(const QString &folder)
{
    QByteArray all;
    for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        all += testsupport::readAll(fi.absoluteFilePath());
    return all;
}

class LoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DialogIniFile = dir.file(u"kvrdbdlg.ini"_qs);
        bde::Session().SetAliasFile(dir.file(u"aliases.ini"_qs));
    }
    void TearDown() override { DialogIniFile.clear(); }
    TempDir dir;
};

} // namespace

TEST_F(LoginTest, DialogLayoutAndNames)
{
    TDBLoginDialog dlg;
    EXPECT_EQ(dlg.objectName(), u"DBLoginDialog"_qs);
    EXPECT_EQ(dlg.size(), QSize(282, 184));
    EXPECT_EQ(dlg.windowTitle(), LangText(569));
    for (const char *name : {"Panel1", "DBLabel", "Bevel1", "Userlab", "UserEdit", "PasswordLab",
                             "PassWordEdit", "OkBtn", "CancelBtn"})
        EXPECT_NE(dlg.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(dlg.Userlab->text(), LangText(570));
    EXPECT_EQ(dlg.PasswordLab->text(), LangText(571));
    EXPECT_EQ(dlg.OkBtn->text(), LangText(42));
    EXPECT_EQ(dlg.CancelBtn->text(), LangText(20));
    EXPECT_EQ(dlg.PassWordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.PassWordEdit->geometry(), QRect(96, 104, 165, 21));

    // OK is the default button only with a password and a user name (or none asked)
    dlg.SetUserName(u"anna"_qs);
    dlg.SetPassword(QString());
    EXPECT_FALSE(dlg.OkBtn->isDefault());
    dlg.SetPassword(u"pw"_qs);
    EXPECT_TRUE(dlg.OkBtn->isDefault());
    dlg.SetUserName(QString());
    EXPECT_FALSE(dlg.OkBtn->isDefault());

    dlg.SetPasswordOnly();
    EXPECT_EQ(dlg.windowTitle(), LangText(578));
    EXPECT_TRUE(dlg.UserEdit->isHidden());
    EXPECT_TRUE(dlg.Userlab->isHidden());
    EXPECT_EQ(dlg.PassWordEdit->y(), 60);
    EXPECT_EQ(dlg.PasswordLab->y(), 68);
    EXPECT_EQ(dlg.height(), 184 - 44);
    EXPECT_EQ(dlg.Panel1->height(), 145 - 44);
    EXPECT_EQ(dlg.OkBtn->y(), 156 - 44);
    EXPECT_EQ(dlg.CancelBtn->y(), 156 - 44);
    // only a change of the fields decides the default button, hiding the user name does not;
    // with the user name hidden a password alone is enough
    EXPECT_FALSE(dlg.OkBtn->isDefault());
    dlg.SetPassword(u"pw2"_qs);
    EXPECT_TRUE(dlg.OkBtn->isDefault());

    TDBLoginDialog fresh;
    fresh.SetPasswordOnly();
    EXPECT_TRUE(fresh.OkBtn->isDefault());
    fresh.PassWordEdit->setText(u"x"_qs);
    fresh.PassWordEdit->clear();
    EXPECT_FALSE(fresh.OkBtn->isDefault());
}

TEST_F(LoginTest, DatabaseNameIsShortenedWithTheWholeNameAsHint)
{
    TDBLoginDialog dlg;
    dlg.SetDatabaseName(u"/a/b.mdb"_qs);
    EXPECT_EQ(dlg.DBLabel->text(), u"/a/b.mdb"_qs);
    EXPECT_TRUE(dlg.DBLabel->toolTip().isEmpty());
    const QString longName = u"/very/long/folder/name/that/does/not/fit/into/the/label/at/all/catalog.mdb"_qs;
    dlg.SetDatabaseName(longName);
    EXPECT_NE(dlg.DBLabel->text(), longName);
    EXPECT_TRUE(dlg.DBLabel->text().endsWith(u"catalog.mdb"_qs));
    EXPECT_EQ(dlg.DBLabel->toolTip(), longName);
}

TEST_F(LoginTest, EnterInTheUserFieldMovesToThePassword)
{
    TDBLoginDialog dlg;
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.UserEdit->setFocus();
    dlg.UserEdit->setText(u"anna"_qs);
    QTest::keyClick(dlg.UserEdit, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), dlg.PassWordEdit);
    dlg.PassWordEdit->setText(u"pw"_qs);
    dlg.UserEdit->setFocus();
    QTest::keyClick(dlg.UserEdit, Qt::Key_Return); // both filled: OK
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(LoginTest, AccessFileWithoutPasswordOpensWithoutDialog)
{
    TwexDBConnection c(nullptr, makeDb(dir, u"open.mdb"_qs, QString()));
    ScopedModalScript script([](QDialog &) { return std::optional<int>(wex::gui::mrCancel); });
    EXPECT_TRUE(LoginDBConnection(&c));
    EXPECT_EQ(script.runs(), 0);
    EXPECT_TRUE(c.Connected());
    // a second login closes first and opens again
    EXPECT_TRUE(LoginDBConnection(&c));
}

TEST_F(LoginTest, AccessFileWithDatabasePasswordAsksForItOnly)
{
    const QString secret = u"S3cr;et\"pw"_qs;
    const QString file = makeDb(dir, u"locked.mdb"_qs, secret);
    TwexDBConnection c(nullptr, file);
    QStringList typed{u"wrong"_qs, secret};
    QStringList captions;
    ScriptedAnswers answers;
    ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TDBLoginDialog &>(d);
        captions << dlg.windowTitle();
        EXPECT_TRUE(dlg.UserEdit->isHidden());
        EXPECT_EQ(dlg.DBLabel->toolTip().isEmpty() ? dlg.DBLabel->text() : dlg.DBLabel->toolTip(), file);
        if (typed.isEmpty())
            return wex::gui::mrCancel;
        dlg.PassWordEdit->setText(typed.takeFirst());
        return wex::gui::mrOk;
    });
    EXPECT_TRUE(LoginDBConnection(&c));
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(script.runs(), 2);
    EXPECT_EQ(captions, (QStringList{LangText(578), LangText(578)}));
    c.GETADOConnection()->Execute(u"CREATE TABLE T (A INTEGER)"_qs);
    QStringList names;
    c.GetTableNames(names);
    EXPECT_EQ(names, QStringList{u"T"_qs}); // the engine's password table is a system table
    ASSERT_EQ(answers.asked().size(), 1); // the wrong password's message
    EXPECT_FALSE(answers.last().text.isEmpty());
    // the password is in the connection string in memory only, as one value
    EXPECT_EQ(
        GetConnectStringValue(c.GETADOConnection()->ConnectionString(), u"JET OLEDB:DATABASE PASSWORD="_qs),
        secret);
    EXPECT_EQ(ado::ConnectionString::parse(c.GETADOConnection()->ConnectionString()).items().size(), 3);
    c.Close();
    // nothing typed reached a file (the dialog ini holds only the place)
    EXPECT_FALSE(allFiles(dir.path()).contains("S3cr"));
    EXPECT_FALSE(allFiles(dir.path()).contains(QStringView(u"S3cr").toUtf8()));
}

TEST_F(LoginTest, CancelAtTheFirstShowingLeavesTheConnectionClosed)
{
    TwexDBConnection c(nullptr, makeDb(dir, u"locked2.mdb"_qs, u"pw"_qs));
    Qt::CursorShape whileAsking = Qt::WaitCursor;
    ScopedModalScript script([&](QDialog &) {
        whileAsking = wex::gui::currentCursorShape();
        return std::optional<int>(wex::gui::mrCancel);
    });
    EXPECT_FALSE(LoginDBConnection(&c));
    EXPECT_EQ(script.runs(), 1);
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(whileAsking, Qt::ArrowCursor);
    EXPECT_EQ(wex::gui::currentCursorShape(), Qt::ArrowCursor);
}

TEST_F(LoginTest, ATableFileThatCannotOpenRaisesAndRestoresTheCursor)
{
    TwexDBConnection c(nullptr, dir.file(u"gone/PARTS.DBF"_qs));
    EXPECT_THROW(LoginDBConnection(&c), std::exception);
    EXPECT_EQ(wex::gui::currentCursorShape(), Qt::ArrowCursor);
}

TEST_F(LoginTest, AConnectionThatCannotOpenAsksUntilCancel)
{
    TwexDBConnection c(nullptr, dir.file(u"notes.txt"_qs));
    int runs = 0;
    ScopedModalScript script(
        [&](QDialog &) -> std::optional<int> { return ++runs < 3 ? wex::gui::mrOk : wex::gui::mrCancel; });
    EXPECT_FALSE(LoginDBConnection(&c));
    EXPECT_EQ(runs, 3);
}

TEST_F(LoginTest, TableFilesOpenWithoutAsking)
{
    WEX_REQUIRE_FIXTURES();
    const QString dbf = dir.file(u"dbase_03.dbf"_qs);
    QFile::copy(testsupport::fixture(u"dbase/dbase_03.dbf"_qs), dbf);
    TwexDBConnection c(nullptr, dbf);
    ScopedModalScript script([](QDialog &) { return std::optional<int>(wex::gui::mrCancel); });
    EXPECT_TRUE(LoginDBConnection(&c));
    EXPECT_EQ(script.runs(), 0);
}

TEST_F(LoginTest, ReadOnlyRetryOfAnAccessDriverAliasDoesNotStay)
{
    bde::Session().SetConfigMode(bde::cfmPersistent);
    bde::Session().AddAlias(u"AccAlias"_qs, u"MSACCESS"_qs, {u"PATH="_qs + dir.file(u"gone"_qs)});
    bde::Session().SaveConfigFile();
    bde::Session().SetConfigMode(bde::cmAll);
    const QByteArray aliasFileBefore = testsupport::readAll(bde::Session().AliasFile());
    TwexDBConnection c(nullptr, u"AccAlias"_qs, ctBDEAlias);
    EXPECT_EQ(c.SQLWildCat(), u"*"_qs);
    EXPECT_FALSE(c.RequireUserID());
    ScopedModalScript script([&](QDialog &) {
        // the failed read-only retry left nothing in the parameters
        EXPECT_FALSE(c.Params()->join(u'\n').contains(u"OPEN MODE"_qs, Qt::CaseInsensitive));
        return std::optional<int>(wex::gui::mrCancel);
    });
    EXPECT_FALSE(LoginDBConnection(&c));
    EXPECT_EQ(script.runs(), 1);
    QStringList params;
    bde::Session().GetAliasParams(u"AccAlias"_qs, params);
    EXPECT_FALSE(params.join(u'\n').contains(u"OPEN MODE"_qs, Qt::CaseInsensitive));
    EXPECT_EQ(testsupport::readAll(bde::Session().AliasFile()), aliasFileBefore);

    // once the folder exists the silent open works; a later login starts without the retry
    QDir().mkpath(dir.file(u"gone"_qs));
    EXPECT_TRUE(LoginDBConnection(&c));
    EXPECT_TRUE(c.CanModify());
    EXPECT_FALSE(c.Params()->join(u'\n').contains(u"OPEN MODE"_qs, Qt::CaseInsensitive));
}

TEST_F(LoginTest, SqlServerLogins)
{
    testsupport::PgTestServer pg;
    if (const QString why = testsupport::startPostgres(pg); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    // a data-link file that persists working credentials: no dialog
    const QString udl = dir.file(u"pg.udl"_qs);
    SaveUdlConnectionString(udl, pg.adoString(u"x"_qs) + u";Persist Security Info=True"_qs);
    {
        TwexDBConnection c(nullptr, udl);
        EXPECT_FALSE(c.RequireUserID());
        ScopedModalScript script([](QDialog &) { return std::optional<int>(wex::gui::mrCancel); });
        EXPECT_TRUE(LoginDBConnection(&c));
        EXPECT_EQ(script.runs(), 0);
        // names are quoted as the server behind "SQLOLEDB" takes them
        EXPECT_NO_THROW(c.GETADOConnection()->Execute(u"CREATE TABLE "_qs + c.QuoteTableName(u"a b"_qs) + u" ("_qs +
                                                      c.QuoteFieldName(u"n o"_qs) + u" INTEGER)"_qs));
        EXPECT_NO_THROW(c.GETADOConnection()->Execute(u"DROP TABLE "_qs + c.QuoteTableName(u"a b"_qs)));
    }

    // a connect string that needs a user: the dialog comes first, filled from the string
    TwexDBConnection c(nullptr, pg.adoString(QString()), ctADOConnectString);
    EXPECT_TRUE(c.RequireUserID());
    ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto &dlg = static_cast<TDBLoginDialog &>(d);
        EXPECT_EQ(dlg.windowTitle(), LangText(569));
        EXPECT_EQ(dlg.UserName(), u"postgres"_qs);
        dlg.SetPassword(u"Top;Secret"_qs);
        return wex::gui::mrOk;
    });
    EXPECT_TRUE(LoginDBConnection(&c));
    EXPECT_EQ(script.runs(), 1);
    EXPECT_FALSE(allFiles(dir.path()).contains("Top;Secret"));
}
