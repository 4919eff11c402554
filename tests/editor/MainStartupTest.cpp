// Start-up folders, the workstation redirection, the command-line grammar and the version
// information of the about box.
#include "MainFixtures.h"

#include "core/ui/Language.h"
#include "editor/DBworkstation.h"
#include "editor/Verinfo.h"
#include "editor/WexdbProgram.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace maintest;

namespace
{

void writeWsId(const TempDir &dir, const QString &entry, const QString &id)
{
    QDir().mkpath(dir.file(u"KANVARO/"_qs + entry));
    rtl::IniFile ini(dir.file(u"KANVARO/"_qs + entry + u"/ws.id"_qs));
    ini.WriteString(u"System"_qs, u"ID"_qs, id);
}

struct StartupGuard {
    ~StartupGuard()
    {
        ProgramDir.clear();
        DataDir.clear();
        ReadLanguageIni(QString());
        RemoveQtTranslations();
    }
};

// The caption of the folder list of Qt's own file dialog, as it shows.
QString fileDialogLookIn()
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *label = dialog.findChild<QLabel *>(u"lookInLabel"_qs);
    return label ? label->text() : QString();
}

} // namespace

TEST(StartupFolders, DataFolderFromTheCommandLineAndItsComparisonWithTheProgramFolder)
{
    StartupGuard guard;
    TempDir dir;
    const QString prog = dir.file(u"prog"_qs);
    const QString data = dir.file(u"My Data"_qs);
    QDir().mkpath(prog);
    QDir().mkpath(data);
    struct Case {
        QStringList args;
        QString dataDir;
        QString dialogIni;
    } cases[] = {
        // no /N: the program folder, then cleared
        {{u"wexdb"_qs}, QString(), prog + u"/kvrdbdlg.ini"_qs},
        // /N with a folder keeps its case and blanks
        {{u"wexdb"_qs, u"/N"_qs + data}, data, data + u"/kvrdbdlg.ini"_qs},
        {{u"wexdb"_qs, u"-n:"_qs + data}, data, data + u"/kvrdbdlg.ini"_qs},
        // /N naming the program folder with its trailing '/': cleared; without it: kept
        {{u"wexdb"_qs, u"/N"_qs + prog + u"/"_qs}, QString(), prog + u"/kvrdbdlg.ini"_qs},
        {{u"wexdb"_qs, u"/N"_qs + prog}, prog, prog + u"/kvrdbdlg.ini"_qs},
    };
    for (const Case &c : cases) {
        SetupStartupFolders(c.args, prog);
        EXPECT_EQ(ProgramDir, prog + u"/"_qs);
        EXPECT_EQ(DataDir, c.dataDir) << c.args.join(u' ').toStdString();
        EXPECT_EQ(DialogIniFile, c.dialogIni) << c.args.join(u' ').toStdString();
    }
}

// An installed wexdb's folder is not the user's: without /N the user's settings folder is the
// data folder; a folder named with /N and a writable program folder stay.
TEST(StartupFolders, AProtectedProgramFolderGivesTheUsersSettingsFolder)
{
    StartupGuard guard;
    TempDir dir;
    const QString prog = dir.file(u"usr/bin"_qs), data = dir.file(u"data"_qs);
    const QString config = dir.file(u"home/.config"_qs);
    QDir().mkpath(prog);
    QDir().mkpath(data);
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    struct Restore {
        QString prog;
        QByteArray config;
        ~Restore()
        {
            QFile::setPermissions(prog, QFile::permissions(prog) | QFileDevice::WriteOwner);
            if (config.isEmpty())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", config);
        }
    } restore{prog, oldConfig};
    // the shipped Language.ini beside the program; the user's own in the settings folder
    rtl::IniFile(prog + u"/Language.ini"_qs).WriteString(u"Language"_qs, u"LangCode"_qs, u"en"_qs);
    QFile::setPermissions(prog, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString user = config + u"/wexsuite/"_qs;
    // a folder named with /N wins, the program folder too (named as the program's own folder,
    // it is no separate data folder: what is written there goes to the user's store)
    struct Case {
        QStringList args;
        QString dataDir;
        QString dialogIni;
    } cases[] = {
        {{u"wexdb"_qs}, user, user + u"kvrdbdlg.ini"_qs},
        {{u"wexdb"_qs, u"/N"_qs + prog}, prog, prog + u"/kvrdbdlg.ini"_qs},
        {{u"wexdb"_qs, u"/N"_qs + prog + u"/"_qs}, QString(), prog + u"/kvrdbdlg.ini"_qs},
        {{u"wexdb"_qs, u"-n"_qs + prog + u"/"_qs}, QString(), prog + u"/kvrdbdlg.ini"_qs},
        {{u"wexdb"_qs, u"/N"_qs + data}, data, data + u"/kvrdbdlg.ini"_qs},
        {{u"wexdb"_qs, u"/N"_qs + user}, user, user + u"kvrdbdlg.ini"_qs},
    };
    for (const Case &c : cases) {
        SetupStartupFolders(c.args, prog, dir.file(u"nobase"_qs));
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(DataDir, c.dataDir) << what;
        EXPECT_EQ(QDir::cleanPath(DialogIniFile), QDir::cleanPath(c.dialogIni)) << what;
    }
    EXPECT_TRUE(QFileInfo(user).isDir()) << "the user's settings folder is made";
    EXPECT_EQ(GetLanguageCode(), u"dk"_qs) << "the data folder has no Language.ini";
    rtl::IniFile(user + u"Language.ini"_qs).WriteString(u"Language"_qs, u"LangCode"_qs, u"en"_qs);
    SetupStartupFolders({u"wexdb"_qs}, prog, dir.file(u"nobase"_qs));
    EXPECT_EQ(GetLanguageCode(), u"en"_qs) << "the user's Language.ini decides";

    // the program folder the user may write to (the build folder) keeps its files
    QFile::setPermissions(prog, QFile::permissions(prog) | QFileDevice::WriteOwner);
    SetupStartupFolders({u"wexdb"_qs}, prog, dir.file(u"nobase"_qs));
    EXPECT_EQ(DataDir, QString());
    EXPECT_EQ(DialogIniFile, prog + u"/kvrdbdlg.ini"_qs);
}

TEST(StartupFolders, LanguageOfTheDataFolderWinsAndDefaultsToDanish)
{
    StartupGuard guard;
    TempDir dir;
    const QString prog = dir.file(u"prog"_qs), data = dir.file(u"data"_qs);
    QDir().mkpath(prog);
    QDir().mkpath(data);
    rtl::IniFile(prog + u"/Language.ini"_qs).WriteString(u"Language"_qs, u"LangCode"_qs, u"en"_qs);
    SetupStartupFolders({u"wexdb"_qs, u"/N"_qs + data}, prog);
    EXPECT_EQ(GetLanguageCode(), u"dk"_qs) << "a data folder without Language.ini gives the default";
    rtl::IniFile(data + u"/Language.ini"_qs).WriteString(u"Language"_qs, u"LangCode"_qs, u"en"_qs);
    SetupStartupFolders({u"wexdb"_qs, u"/N"_qs + data}, prog);
    EXPECT_EQ(GetLanguageCode(), u"en"_qs);
}

// Qt's own dialogs follow the language of Language.ini: Danish by default, English for "en".
TEST(StartupFolders, QtsOwnDialogsSpeakTheChosenLanguage)
{
    StartupGuard guard;
    TempDir dir;
    const QString prog = dir.file(u"prog"_qs), data = dir.file(u"data"_qs);
    QDir().mkpath(prog);
    QDir().mkpath(data);
    SetupStartupFolders({u"wexdb"_qs, u"/N"_qs + data}, prog);
    ASSERT_EQ(GetLanguageCode(), u"dk"_qs);
    EXPECT_EQ(fileDialogLookIn(), u"Kig i:"_qs);
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), u"Annuller"_qs);

    rtl::IniFile(data + u"/Language.ini"_qs).WriteString(u"Language"_qs, u"LangCode"_qs, u"en"_qs);
    SetupStartupFolders({u"wexdb"_qs, u"/N"_qs + data}, prog);
    EXPECT_EQ(fileDialogLookIn(), u"Look in:"_qs);

    EXPECT_EQ(QtLocaleOfLanguageCode(u"dk"_qs), u"da"_qs);
    EXPECT_EQ(QtLocaleOfLanguageCode(u"DE"_qs), u"de"_qs);
}

TEST(Workstation, FolderNamedByWsIdInTheUsersDataFolder)
{
    TempDir base;
    const QString prog = u"/opt/wexdb/"_qs;
    // nothing there: the default
    EXPECT_EQ(FindWorkstationDir(prog, u"dflt"_qs, base.path()), u"dflt"_qs);
    writeWsId(base, u"workstation2"_qs, prog);
    writeWsId(base, u"workstation1"_qs, u"/opt/wexdb"_qs); // lacks the trailing '/': no match
    writeWsId(base, u"workstation3"_qs, u"/OPT/WEXDB/"_qs);
    writeWsId(base, u"other"_qs, prog);
    EXPECT_EQ(FindWorkstationDir(prog, u"dflt"_qs, base.path()), base.file(u"KANVARO/workstation2/"_qs));
    EXPECT_TRUE(IsInProgramFiles(prog));
    EXPECT_FALSE(IsInProgramFiles(base.path()));
    // a program under /opt gets the workstation folder; /N always wins
    EXPECT_EQ(ResolveDataDir({u"wexdb"_qs}, prog, prog, base.path()), base.file(u"KANVARO/workstation2/"_qs));
    EXPECT_EQ(ResolveDataDir({u"wexdb"_qs, u"/N/srv/data"_qs}, prog, u"/srv/data"_qs, base.path()), u"/srv/data"_qs);
}

TEST(Workstation, WorkstationOnlyFromTheProgramFoldersDirivuIni)
{
    TempDir base, prog;
    const QString folder = prog.path() + u"/"_qs;
    writeWsId(base, u"workstation"_qs, folder);
    EXPECT_EQ(ResolveDataDir({u"wexdb"_qs}, folder, folder, base.path()), folder) << "not installed, not asked";
    rtl::IniFile(prog.file(u"dirivu.ini"_qs)).WriteString(u"SystemData"_qs, u"WorkstationOnly"_qs, u"1"_qs);
    EXPECT_TRUE(IsWorkstationOnly(folder));
    EXPECT_EQ(ResolveDataDir({u"wexdb"_qs}, folder, folder, base.path()), base.file(u"KANVARO/workstation/"_qs));
}

TEST(CommandLine, SwitchesAndPathsAreToldApart)
{
    TempDir dir;
    const QString existing = dir.write(u"-odd name.dbf"_qs, "x");
    struct Case {
        QStringList args;
        QStringList positional;
        bool readOnly, closeAfter, alias, autoImport, times;
    } cases[] = {
        {{u"/r"_qs, u"parts.dbf"_qs}, {u"parts.dbf"_qs}, true, false, false, false, false},
        {{u"-X"_qs, u"-b"_qs, u"/T"_qs, u"/a"_qs}, {}, false, true, true, true, true},
        // a path with '/' is a path, even when it does not exist (yet)
        {{u"/home/u/missing.dbf"_qs}, {u"/home/u/missing.dbf"_qs}, false, false, false, false, false},
        {{u"/srv/db.mdb;ITEMS"_qs, u"sub/import.txt"_qs}, {u"/srv/db.mdb;ITEMS"_qs, u"sub/import.txt"_qs}},
        // an existing file is never a switch, whatever it starts with
        {{existing}, {existing}},
        // the data folder, /D and unknown switches are no positional arguments
        {{u"/N/home/u/data"_qs, u"/d"_qs, u"/Xyz"_qs, u"-q"_qs}, {}},
        // a fourth positional argument is ignored; blanks stay in an argument
        {{u"a b.dbf"_qs, u"f2"_qs, u"f3"_qs, u"f4"_qs}, {u"a b.dbf"_qs, u"f2"_qs, u"f3"_qs}},
    };
    for (const Case &c : cases) {
        QStringList args = {u"wexdb"_qs};
        args += c.args;
        const TWexCommandLine cmd = ParseWexCommandLine(args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(cmd.Positional, c.positional) << what;
        EXPECT_EQ(cmd.ReadOnly, c.readOnly) << what;
        EXPECT_EQ(cmd.CloseAfter, c.closeAfter) << what;
        EXPECT_EQ(cmd.Alias, c.alias) << what;
        EXPECT_EQ(cmd.AutoImport, c.autoImport) << what;
        EXPECT_EQ(cmd.Times, c.times) << what;
    }
}

TEST(VersionInfo, BlockStringsTranslationAndFixedNumbers)
{
    EXPECT_EQ(TVersionInfo::FixedVersionToString(851968), u"13.0"_qs);
    EXPECT_EQ(TVersionInfo::FixedVersionAndBuildToString(851968, 131072), u"13.0.2.0"_qs);
    TempDir dir;
    const QByteArray danish = VersionBlockMarker() +
                              "\\VarFileInfo\\Translation=0406 04E4\n\\FileVersion=13.0.2.0\n"
                              "\\StringFileInfo\\040604E4\\FileDescription=Dansk\n" +
                              QByteArray(1, '\0') + "trailing data";
    TVersionInfo dk(dir.write(u"dk.bin"_qs, QByteArray(5000, 'z') + danish));
    ASSERT_TRUE(dk.VersionInfoFound);
    EXPECT_EQ(dk.LanguageName, u"040604E4"_qs);
    EXPECT_EQ(dk.FileDescription(), u"Dansk"_qs);
    EXPECT_EQ(dk.FixedFileVersionStr(), u"13.0"_qs);
    EXPECT_EQ(dk.FixedFileVersionBuildStr(), u"13.0.2.0"_qs);
    const QByteArray noTranslation =
        VersionBlockMarker() + "\\StringFileInfo\\040904E4\\FileVersion=1.2\n" + QByteArray(1, '\0');
    TVersionInfo en(dir.write(u"en.bin"_qs, noTranslation));
    EXPECT_EQ(en.LanguageName, u"040904E4"_qs);
    EXPECT_EQ(en.FileVersion(), u"1.2"_qs);
    EXPECT_EQ(en.GetFixedInfo(), nullptr);
    TVersionInfo none(dir.write(u"none.bin"_qs, "no block here"));
    EXPECT_FALSE(none.VersionInfoFound);
    EXPECT_TRUE(none.FileDescription().isEmpty());
    // the program carries its own
    TVersionInfo self(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(self.VersionInfoFound);
    EXPECT_FALSE(self.FileDescription().isEmpty());
    EXPECT_EQ(QString::fromUtf8(WexdbVersionBlock()).count(u"FileDescription"_qs), 1);
}

TEST(ImportExportEntries, TheEngineIsLinkedIn)
{
    const TImpExpEntries e = DefaultImpExpEntries();
    EXPECT_TRUE(e.RunMergeImport && e.AutoImportZipDir && e.ImportFromFile && e.ImportFromDatabase &&
                e.RunExportWizard);
}
