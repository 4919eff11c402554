#include "dimension/cadlink/ErrorCodes.h"

#include "dimension/cadlink/NetErrDlg.h"
#include "platform/gui/ModalRunner.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

std::unique_ptr<QStringList> ErrorList;
QString ErrorText;
QString ParallelConnFmt = QStringLiteral(
    "Programmet har fundet en ulovlig forbindelse på tegningen.\r\nKomponent \"%s\" er parallelforbundet!!!");
QString ProgDir;
QString DataFilesDir;
QString ImgDir;
bool ShowBackupType = false;
TNetErrDlg *NetErrDlg = nullptr;

void CheckResult(int Code)
{
    if (Code < 0)
        throw ERecover(QStringLiteral("Initial Error!"), Code);
}

void CreateErrorList()
{
    ErrorList = std::make_unique<QStringList>();
}

QStringList ErrorCodeLines(int Code)
{
    // The drawing files and epautdat.csv: reading error, too few and too many fields.
    struct FileCodes {
        int read, few, many;
        const char *file;
    };
    static const FileCodes files[] = {
        {-10, -11, -12, "symbolDl.csv"}, {-15, -16, -17, "condl.csv"},  {-20, -21, -22, "linedl.csv"},
        {-25, -26, -27, "pointdl.csv"},  {-30, -31, -32, "pagedl.csv"}, {-34, -35, -36, "prodatDl.csv"},
        {-40, -42, -41, "epautdat.csv"},
    };
    for (const FileCodes &f : files) {
        const QString name = QString::fromLatin1(f.file);
        if (Code == f.read)
            return {QStringLiteral("Fejl ved indlæsning af : ") + name};
        if (Code == f.few)
            return {QStringLiteral("For få felter i filen : ") + name};
        if (Code == f.many)
            return {QStringLiteral("For mange felter i filen : ") + name};
    }
    switch (Code) {
    case -2:
    case -70:
    case -72:
    case -85:
    case -90:
    case -91:
    case -110:
        return {};
    case -5:
        return {QStringLiteral("Data mangler i opstarts filen : "),
                QStringLiteral("Mangler felt efter : ") + ErrorText};
    case -6:
        return {QStringLiteral("Fejl ved indlæsning af : ")};
    case -29:
        return {QStringLiteral("Side fejl, Side 3 er ingen styklisten side.\r\n"
                               "Brug en skabelon hvor styklisten er placeret korrekt.")};
    case -33:
        return {QStringLiteral(
            "Side fejl, For få sider i projektet.\r\nBrug en skabelon hvor der er min. 5 sider.")};
    case -43:
        return {QStringLiteral("Kunne ikke finde reducerings data for komponent ") + ErrorText};
    case -48:
        return {QStringLiteral("Kunne ikke finde maksimal tilladeligt varmetab for tavle.")};
    case -55:
        return {QStringLiteral("Kunne ikke finde Grundplans tegning")};
    case -56:
        return {QStringLiteral("Kunne ikke finde nogle symboler på Grundplans siden.")};
    case -57:
        return {QStringLiteral("Fejl ved opbygning af net lister")};
    case -60:
        return {QStringLiteral("Hukommelses allokerings fejl : ERR_NET_SYMBOL_LIST")};
    case -61:
        return {QStringLiteral("Hukommelses allokerings fejl : ERR_NET_CON_LIST")};
    case -62:
        return {QStringLiteral("Hukommelses allokerings fejl : ERR_NET_LINE_LIST")};
    case -63:
        return {QStringLiteral("Hukommelses allokerings fejl : ERR_NET_POINT_LIST")};
    case -64:
        return {QStringLiteral("Hukommelses allokerings fejl : ERR_NET_PAGE_LIST")};
    case -71:
        return {QStringLiteral("Kunne ikke finde nogle forbindelser til at opbygge net lister med.")};
    case -80:
        return {QStringLiteral("Tavle tilgangs symbol har ingen forbindelser.")};
    case -81:
        return {QStringLiteral("Fejl ved søgning efter tavle tilgangs symbol")};
    case -82:
        return {QStringLiteral("Kunne ikke finde tavle tilgangs symbol(PIL), med Navn = 'Tilgang'")};
    case -83:
        return {QStringLiteral("Fandt mere end et tavle tilgangs symbol(PIL), med Navn = 'Tilgang'")};
    case -100:
        return {QStringLiteral("Fejl ved søgning efter \"support\" symboler.")};
    case -84:
    case -101:
    case -102:
    case -120:
    case -121:
    case -130:
    case -200:
        return {ErrorText};
    case -103:
        return {QStringLiteral("Kan ikke oprette filen : kvrappin.cmd")};
    case -104:
        return {QStringLiteral("Fejl ved tildeling af værdiger til \"project data\".")};
    default:
        return {QStringLiteral("Fejl nummer : ") + QString::number(Code) + QLatin1Char('.')};
    }
}

void ShowErrorCode(int Code)
{
    // A code that comes before the list exists still shows its line.
    if (!ErrorList)
        CreateErrorList();
    ErrorList->append(ErrorCodeLines(Code));
    if (Code != ERR_USER_ABORT) {
        try {
            // Owned by the application, not by the window that happens to be active.
            auto dlg = std::make_unique<TNetErrDlg>(nullptr);
            NetErrDlg = dlg.get();
            NetErrDlg->ErrMemo->clear();
            NetErrDlg->ErrMemo->setPlainText(
                ErrorList->join(QLatin1Char('\n')).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            wex::gui::execModal(*NetErrDlg);
            NetErrDlg = nullptr;
        } catch (...) {
            NetErrDlg = nullptr;
            try {
                ShowMessageBox(QStringLiteral("TORVELIN, Fejl dialog"), ErrorList->value(0));
            } catch (...) {
            }
        }
    }
    ErrorList.reset();
}

void ClearErrorCodeGlobals()
{
    ParallelConnFmt.clear();
    ErrorText.clear();
    ProgDir.clear();
    DataFilesDir.clear();
    ImgDir.clear();
}

void ShowMessageBox(const QString &Caption, const QString &Text)
{
    wex::gui::MessageRequest request;
    request.kind = QStringLiteral("box");
    request.caption = Caption;
    request.text = Text;
    request.icon = wex::gui::MessageIcon::Custom;
    request.buttons = {QStringLiteral("OK")};
    if (wex::gui::scriptedMessageAnswer(request))
        return;
    QMessageBox box(QMessageBox::NoIcon, Caption, Text, QMessageBox::Ok, QApplication::activeWindow());
    wex::gui::execModal(box);
}

namespace
{

struct ButtonInfo {
    const char *caption;
    int result;
    QMessageBox::StandardButton standard;
};

const ButtonInfo &buttonInfo(TMsgDlgBtn b)
{
    static const ButtonInfo info[] = {
        {"&Yes", wex::gui::mrYes, QMessageBox::Yes},
        {"&No", wex::gui::mrNo, QMessageBox::No},
        {"OK", wex::gui::mrOk, QMessageBox::Ok},
        {"Cancel", wex::gui::mrCancel, QMessageBox::Cancel},
        {"&Abort", wex::gui::mrAbort, QMessageBox::Abort},
        {"&Retry", wex::gui::mrRetry, QMessageBox::Retry},
        {"&Ignore", wex::gui::mrIgnore, QMessageBox::Ignore},
        {"&All", wex::gui::mrAll, QMessageBox::YesToAll},
        {"N&o to All", 9, QMessageBox::NoToAll},
        {"Yes to &All", 10, QMessageBox::YesToAll},
        {"&Help", 0, QMessageBox::Help},
    };
    return info[int(b)];
}

QString dialogTitle(wex::gui::MessageIcon type)
{
    switch (type) {
    case wex::gui::MessageIcon::Warning:
        return QStringLiteral("Warning");
    case wex::gui::MessageIcon::Error:
        return QStringLiteral("Error");
    case wex::gui::MessageIcon::Information:
        return QStringLiteral("Information");
    case wex::gui::MessageIcon::Confirmation:
        return QStringLiteral("Confirm");
    default:
        return QCoreApplication::applicationName();
    }
}

} // namespace

int ShowCenteredMessageDlg(const QString &Msg, wex::gui::MessageIcon DlgType, const TMsgDlgButtons &Buttons,
                           int HelpCtx)
{
    Q_UNUSED(HelpCtx);
    // The buttons stand in the class library's order, whatever order the set was written in.
    TMsgDlgButtons buttons = Buttons;
    std::sort(buttons.begin(), buttons.end());
    buttons.erase(std::unique(buttons.begin(), buttons.end()), buttons.end());
    wex::gui::MessageRequest request;
    request.kind = QStringLiteral("message");
    request.caption = dialogTitle(DlgType);
    request.text = Msg;
    request.icon = DlgType;
    for (TMsgDlgBtn b : buttons)
        request.buttons.append(QString::fromLatin1(buttonInfo(b).caption));
    if (std::optional<wex::gui::MessageAnswer> a = wex::gui::scriptedMessageAnswer(request)) {
        if (a->result >= 1 && a->result <= buttons.size())
            return buttonInfo(buttons[a->result - 1]).result;
        return wex::gui::mrCancel;
    }
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(request.caption);
    box.setText(Msg);
    switch (DlgType) {
    case wex::gui::MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case wex::gui::MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case wex::gui::MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case wex::gui::MessageIcon::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    default:
        break;
    }
    QList<QAbstractButton *> made;
    for (TMsgDlgBtn b : buttons)
        made.append(box.addButton(QString::fromLatin1(buttonInfo(b).caption), QMessageBox::AcceptRole));
    wex::gui::execModal(box);
    const qsizetype k = made.indexOf(box.clickedButton());
    return k >= 0 ? buttonInfo(buttons[k]).result : int(wex::gui::mrCancel);
}

bool ConfirmYesNo(const QString &Msg)
{
    return ShowCenteredMessageDlg(Msg, wex::gui::MessageIcon::Confirmation, {mbYes, mbNo}, 0) ==
           wex::gui::mrYes;
}

void ShowInfoDlg(const QString &Msg)
{
    ShowCenteredMessageDlg(Msg, wex::gui::MessageIcon::Information, {mbOK}, 0);
}

void ShowErrorDlg(const QString &Msg)
{
    ShowCenteredMessageDlg(Msg, wex::gui::MessageIcon::Error, {mbOK}, 0);
}
