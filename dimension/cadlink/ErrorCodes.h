// Result codes of Torvelin and what the user sees of them: CheckResult raises ERecover for a
// negative code, ShowErrorCode appends the code's text to the error list and shows the list in
// the error dialog. Also the message boxes and the folder globals every part reads.
#pragma once

#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/Exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TNetErrDlg;

constexpr int ERR_USER_ABORT = -2;
constexpr int ERR_SYMBOL_READ = -10;
constexpr int ERR_SYMBOL_FEW = -11;
constexpr int ERR_SYMBOL_MANY = -12;
constexpr int ERR_CON_READ = -15;
constexpr int ERR_LINE_READ = -20;
constexpr int ERR_POINT_READ = -25;
constexpr int ERR_PAGE_READ = -30;
constexpr int ERR_PRODAT_READ = -34;
constexpr int ERR_EPAUT_READ = -40;
constexpr int ERR_EPAUT_MANY = -41;
constexpr int ERR_EPAUT_FEW = -42;
constexpr int ERR_NO_MEC_PAGE = -55;
constexpr int ERR_NO_MEC_SYMBOLS = -56;
constexpr int ERR_NET_BUILD = -57;
constexpr int ERR_NET_SYMBOL_LIST = -60;
constexpr int ERR_NET_CON_LIST = -61;
constexpr int ERR_NET_LINE_LIST = -62;
constexpr int ERR_NET_POINT_LIST = -63;
constexpr int ERR_NET_PAGE_LIST = -64;
constexpr int ERR_NET_INCOMPLETE = -70;
constexpr int ERR_NO_SUBNETS = -71;
// The supply is connected on both of its sides (text in ErrorText).
constexpr int ERR_TILGANG_BOTH = -84;
constexpr int ERR_TAVLE = -90;
constexpr int ERR_NO_ARTICLE = -91;
constexpr int ERR_VARME_VALUE = -101;
constexpr int ERR_VARME_CODE = -102;
// The calculation met a value with no finite result, or data it needs is missing (text in
// ErrorText, naming the component).
constexpr int ERR_CALC_VALUE = -120;
constexpr int ERR_CALC_DATA = -121;
// The documentation write-back was stopped by a refused call (text in ErrorText).
constexpr int ERR_WRITE_BACK = -130;
constexpr int ERR_PARALLEL = -200;

class ERecover : public rtl::Exception
{
public:
    ERecover(const QString &Msg, int ErrorNum) : rtl::Exception(Msg), ErrorCode(ErrorNum) {}
    int ErrorCode;
};

// The collected error lines; null when absent.
extern std::unique_ptr<QStringList> ErrorList;
extern QString ErrorText;
extern QString ParallelConnFmt;
extern QString ProgDir;
extern QString DataFilesDir;
extern QString ImgDir;
// Whether the reports show the back-up device columns (set from TORVELIN.INI by the run).
extern bool ShowBackupType;
// The error dialog while it is on screen.
extern TNetErrDlg *NetErrDlg;

void CheckResult(int Code);
void CreateErrorList();
void ShowErrorCode(int Code);
// The line(s) ShowErrorCode appends for Code.
QStringList ErrorCodeLines(int Code);
// Clears the texts and folders (program end).
void ClearErrorCodeGlobals();

// The buttons of the standard message dialog, in the class library's order.
enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};
using TMsgDlgButtons = QList<TMsgDlgBtn>;

// The plain modal message box: one OK button, no icon.
void ShowMessageBox(const QString &Caption, const QString &Text);
// The standard message dialog centred on its owner; gives the modal result of the button.
int ShowCenteredMessageDlg(const QString &Msg, wex::gui::MessageIcon DlgType, const TMsgDlgButtons &Buttons,
                           int HelpCtx);
bool ConfirmYesNo(const QString &Msg);
void ShowInfoDlg(const QString &Msg);
void ShowErrorDlg(const QString &Msg);
