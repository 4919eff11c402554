#include "editor/WexdbProgram.h"

#include "core/Wexutils.h"
#include "core/db/opendbwex.h"
#include "core/ui/DBGuiModule.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/kvrdbForms.h"
#include "editor/DBworkstation.h"
#include "editor/Dbmain.h"
#include "platform/gui/GuardedApplication.h"
#include "platform/gui/WindowRaise.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UserStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

void SetupStartupFolders(const QStringList &Arguments, const QString &ProgramFolder, const QString &WorkstationBase)
{
    QString work, exe;
    GetStartupFolders(work, exe, Arguments, ProgramFolder);
    ProgramDir = exe;
    DataDir = ResolveDataDir(Arguments, ProgramDir, work, WorkstationBase);
    // An installed program's folder is not the user's: the user's settings folder stands in
    // for it as the data folder, where the settings files are read and written. A folder the
    // user named with /N is theirs to choose.
    const bool dataDirGiven = std::any_of(Arguments.cbegin() + qMin<qsizetype>(1, Arguments.size()),
                                          Arguments.cend(), IsDataDirSwitch);
    if (!dataDirGiven && QDir::cleanPath(DataDir).compare(QDir::cleanPath(ProgramDir), Qt::CaseInsensitive) == 0 &&
        rtl::IsProtectedFolder(ProgramDir)) {
        DataDir = rtl::IncludeTrailingPathDelimiter(rtl::UserSettingsFolder());
        QDir().mkpath(DataDir);
    }
    // the data folder's Language.ini decides the language; without one the defaults apply
    ReadLanguageIni(DataDir);
    // Qt's own dialogs (file, print, colour) speak the same language
    InstallQtTranslations();
    DialogIniFile = JoinPath(DataDir, QStringLiteral("kvrdbdlg.ini"));
    if (ProgramDir.compare(DataDir, Qt::CaseInsensitive) == 0)
        DataDir.clear();
}

int WexdbMain(const QStringList &Arguments)
{
    InitLanguage();
    InstallWexOpenDBServices();
    if (ActivatePrevInstance(false))
        return 0;
    SetupStartupFolders(Arguments, QCoreApplication::applicationDirPath());
    int result = 0;
    wex::gui::TGuardedApplication::SetErrorHandler(
        [](const QString &text) { InfoMessage(LangText(21), text, mtError); });
    {
        TGui gui;
        Gui = &gui;
        auto *form = new TMainForm(Arguments);
        wex::gui::AnswerWindowRaiseRequests(form);
        form->show();
        result = QApplication::exec();
        delete form;
        Gui = nullptr;
    }
    ReleaseInstanceSemaphore();
    return result;
}
