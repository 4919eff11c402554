/*
 * Drives one run from finding the CAD program to releasing everything again. MainRun connects,
 * lets StartUp create the global model lists, reads and checks the model, and hands over to
 * RunDimensioning, a state machine that alternates between dialogs and calculation. The stages
 * share their data through globals such as SymbolList, Net and DTemp, so their order matters.
 * Failures travel as result codes that CheckResult turns into exceptions, and MainRun reports them
 * in one place.
 */
#include "dimension/run/MainRun.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/Net.h"
#include "dimension/model/SymbolList.h"
#include "dimension/run/Dialog1.h"
#include "dimension/run/Dialog2.h"
#include "dimension/run/HeaderMemoDlg.h"
#include "dimension/run/RunStages.h"
#include "platform/automation/WindowMessages.h"
#include "dimension/shortcircuit/ProgUnt.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/InstallDirs.h"
#include "platform/rtl/UserStore.h"

#include <QComboBox>
#include <QLabel>
#include <QCoreApplication>
#include <QDir>

TDialog1 *Dialog1 = nullptr;

namespace
{

// Empty means the application's own folder, so passing an empty string to SetRunProgramDir
// restores the default.
QString programDirOverride;

QString withSlash(const QString &ADir)
{
    return ADir.endsWith(QLatin1Char('/')) ? ADir : ADir + QLatin1Char('/');
}

// A folder of the data tables: beside the program, or in an installation's data folder; the
// place beside the program when neither has it, so that messages name it.
QString shippedFolder(const QString &ProgramDir, const QString &Name)
{
    const QString found = rtl::FindShippedFile(Name, ProgramDir);
    return withSlash(found.isEmpty() ? ProgramDir + Name : found);
}

template <class T> void freeAndNil(T *&p)
{
    delete p;
    p = nullptr;
}

} // namespace

QString RunProgramDir()
{
    return withSlash(programDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : programDirOverride);
}

void SetRunProgramDir(const QString &ADir)
{
    programDirOverride = ADir;
}

namespace
{
// Finding the running CAD program can take seconds (or end in a message when there is none):
// meanwhile the working window says so under the wait cursor.
TKVROle *ConnectToCadProgram()
{
    const wex::gui::ScopedCursor wait;
    TProgDlg searching;
    searching.setWindowTitle(QStringLiteral("TORVELIN"));
    searching.Panel2->setText(QStringLiteral("Søger efter CAD-programmet"));
    searching.Label1->hide();
    wex::gui::showPainted(searching);
    // The client is constructed before the locals are destroyed, so the window and wait cursor
    // last for the whole search.
    return new TKVROle();
}
} // namespace

void MainRun()
{
    InitCrossSections();
    try {
        OleClient = ConnectToCadProgram();
        CheckResult(StartUp());
        ReadIniSettings(rtl::ProgramFileToWrite(ProgDir, QStringLiteral("TORVELIN.INI")));
        OleClient->GetActiveProject();
        CheckResult(ReadModel());
        CheckResult(CheckSymbols());
        CheckResult(CheckSupportAndTemp());
        CheckResult(RunDimensioning());
    } catch (const ERecover &e) {
        // A user abort ends the run without a message here; the OLE conflict in StartUp, for one,
        // has already shown its own.
        if (e.ErrorCode != ERR_USER_ABORT)
            ShowErrorCode(e.ErrorCode);
    } catch (const std::exception &e) {
        ShowMessageBox(QStringLiteral("TORVELIN, Fejl dialog!"),
                       QStringLiteral("Uventet fejl i program :\r\n") + QString::fromUtf8(e.what()));
    }
    // Runs after success and after the failures caught above. Its own try keeps an error in
    // CleanUp from skipping the release of OleClient, which comes after the model lists.
    try {
        CheckResult(CleanUp());
    } catch (...) {
    }
    freeAndNil(OleClient);
    FreeCrossSections();
}

int StartUp()
{
    int result = 0;
    try {
        ProgDir = RunProgramDir();
        if (!QDir::setCurrent(ProgDir))
            throw rtl::Exception(QStringLiteral("I/O error: ") + ProgDir);
        WorkDir = GetWorkDir();
        ProgDir = withSlash(ProgDir);
        // the data tables beside the program, or in an installation's data folder
        DataFilesDir = shippedFolder(ProgDir, QStringLiteral("DATA/DATA_FILES"));
        ImgDir = shippedFolder(ProgDir, QStringLiteral("DATA/IMG"));
        CreateErrorList();
        QString title;
        if (!CheckOleServerConflict(OleClient, title)) {
            ShowMessageBox(QStringLiteral("TORVELIN, OLE Server konflikt!"),
                           QStringLiteral("TORVELIN kan ikke køre når ") + title + QStringLiteral(" er startet.\r\n") +
                               QStringLiteral("Afslut ") + title + QStringLiteral(" og prøv igen."));
            return ERR_USER_ABORT;
        }
        result = ReadEpautdat();
        CheckResult(result);
        SymbolList = new TSymbolList;
        ConnList = new TConnList;
        PointList = new TPointList;
        LineList = new TLineList;
        PageList = new TPageList;
        ProDataList = new TProDataList;
        Net = new TNet;
    } catch (...) {
        // A negative code from ReadEpautdat is kept as it is. An exception thrown while result is
        // still 0, such as a folder that cannot be entered, becomes -1, so that a failed start is
        // not returned as success.
        if (result >= 0)
            result = -1;
    }
    return result;
}

// Accepts the CAD program when its SysDir is this program's folder, or when both paths contain
// TORVELIN; cleaning and upper-casing make trailing slashes and letter case irrelevant. Otherwise
// it shows both paths and returns the window title for StartUp's message. An exception, including
// the one for a null client, counts as a conflict with the title "***".
bool CheckOleServerConflict(TKVROle *AClient, QString &ATitle)
{
    try {
        if (!AClient)
            throw rtl::Exception(QStringLiteral("no CAD client"));
        QString own = QDir::cleanPath(RunProgramDir()).toUpper();
        QString sys = QDir::cleanPath(AClient->GetProgramEnv(QStringLiteral("SysDir"))).toUpper();
        if (own == sys)
            return true;
        if (own.contains(QStringLiteral("TORVELIN")) && sys.contains(QStringLiteral("TORVELIN")))
            return true;
        ShowMessageBox(QStringLiteral("TORVELIN, OLE Server konflikt!"),
                       QStringLiteral("KLIENT = ") + own + QStringLiteral("\r\nSERVER = ") + sys);
        QString title = wex::automation::GetWindowText(quint32(AClient->GetMainWindowHandle()), 99);
        // Cuts the document part off the title: "Program - [Page 1]" becomes "Program".
        const qsizetype p = title.indexOf(QStringLiteral(" - ["));
        if (p >= 0)
            title.truncate(p);
        ATitle = title;
        return false;
    } catch (...) {
        ATitle = QStringLiteral("***");
        return false;
    }
}

void ReadIniSettings(const QString &AFileName)
{
    rtl::IniFile ini(AFileName);
    ini.WriteString(QStringLiteral("SYSTEM"), QStringLiteral("VERSION"), QStringLiteral("3"));
    // A missing entry reads as empty and gives false; YES counts in any letter case.
    ShowBackupType = ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("BK_TYPE_SHOW"), QString()).toUpper() ==
                     QLatin1String("YES");
}

int ReadModel()
{
    CheckResult(PageList->ReadData());
    CheckResult(LineList->ReadData());
    CheckResult(SymbolList->ReadData());
    CheckResult(ConnList->ReadData());
    CheckResult(PointList->ReadData());
    const int r = ProDataList->ReadData();
    CheckResult(r);
    return r;
}

int BuildNet()
{
    CheckResult(Net->Init(*LineList, *PointList, *ConnList, *SymbolList, *PageList));
    if (!Net->BuiltCompleteNet()) {
        // Leaves the net as a text file in the work folder before giving up, so the user has
        // something to trace the break with.
        Net->WriteNetStringList(rtl::ProgramFileToWrite(WorkDir, QStringLiteral("NetList.Txt")), true);
        return ERR_NET_INCOMPLETE;
    }
    if (Net->GetNrOfSubNet() < 1)
        return ERR_NO_SUBNETS;
    Net->TravNet();
    int result = Net->SetWireNames();
    if (result == 0)
        result = Net->SetSymbolList();
    return result;
}

int CheckSymbols()
{
    TSymbolList &L = *SymbolList;
    CheckResult(L.CheckForTilgang());
    CheckResult(L.SetAfgangName());
    CheckResult(L.CheckCopyName());
    CheckResult(L.CheckForSikringer());
    CheckResult(L.CheckForVigi());
    CheckResult(L.CheckNoneConnNotConnected());
    L.CheckForBlockSymbols();
    // Divides the checks in two: BuildNet calls SetWireNames and SetSymbolList, so the steps below
    // it run with the net built and the wires named, while those above must do without.
    CheckResult(BuildNet());
    L.CheckForVigiWireNames();
    CheckResult(L.SetInOutList());
    L.MoveToOutList();
    CheckResult(L.CheckTavle());
    CheckResult(L.SetSupplySymbol());
    CheckResult(L.CheckForTilgangConn());
    L.SetNetOutSymbols();
    return L.Trac();
}

int CheckSupportAndTemp()
{
    const int r = SymbolList->CheckSupport();
    CheckResult(r);
    MaxDTemp = SymbolList->GetMaxTemp();
    // A limit of 75 becomes 69, while 70 and 62 stay as they are. DTemp starts at this limit, and
    // TempConverged moves it from there.
    if (MaxDTemp > 70.0)
        MaxDTemp = 69.0;
    DTemp = MaxDTemp;
    if (!SymbolList->CheckWires())
        return ERR_USER_ABORT;
    return r;
}

// Compares the calculated panel temperature T with DTemp, the temperature the pass assumed, and
// adjusts DTemp for the next pass. With DTemp at 60, a T of 61.2 raises it to 61, a T of 58 lowers
// it to 59.9, and a T of 59.6 is accepted because it lies at most 0.5 below.
bool TempConverged(int APass)
{
    const double T = RoundTo1Dec(SymbolList->GetDeltaTempTavle()) + OTemp;
    bool result;
    if (T > DTemp) {
        DTemp += 1.0;
        result = false;
    } else if (T + 0.5 >= DTemp) {
        result = true;
    } else {
        DTemp -= 0.1;
        result = false;
    }
    // Ends the iteration at pass 10001 even if the two temperatures have not met, so the loop
    // cannot run forever.
    return result || APass > 10000;
}

void RunIterationPass()
{
    TSymbolList &L = *SymbolList;
    L.SetInTMax();
    L.SetLowIekomp();
    L.SetIeToInK();
    L.CalcIeKomp();
    L.SetWireIe();
    L.SetLedTverAfgange();
    L.SetLedTver();
    L.SetSlTver();
    // Sf is read after the steps above, so SetDeltaP and SetRLed both use the factor as this pass
    // left it.
    Sf = L.MinSf;
    L.SetDeltaP(Sf);
    L.SetRLed(Sf);
}

int RunDimensioning()
{
    // The normal path is Init, Input, Iterate, SizeCheck, Preliminary, Check, End. SizeCheck and
    // Preliminary can lead back to Input, and Check can lead back to Iterate.
    enum class State { Init, Input, Iterate, SizeCheck, Preliminary, Check, End };
    TSymbolList &L = *SymbolList;
    State state = State::Init;
    while (state != State::End) {
        switch (state) {
        case State::Init:
            L.Reset();
            L.SetAsOld();
            L.SetWireOrder();
            L.SetInitWireData();
            if (Dialog1)
                Dialog1->InputTvCb->setCurrentIndex(-1);
            state = State::Input;
            break;
        case State::Input: {
            // Stays true when there is no Dialog1, so a run without the input dialog ends here
            // instead of calculating.
            bool abort = true;
            if (Dialog1) {
                wex::gui::execModal(*Dialog1);
                abort = Dialog1->Abort;
            }
            L.SetWireOrder();
            L.SetDefaultLedType();
            state = abort ? State::End : State::Iterate;
            break;
        }
        case State::Iterate: {
            // The count starts afresh on each visit, but DTemp is not reset here: a second round
            // continues from the temperature the last one reached.
            int pass = 0;
            do {
                RunIterationPass();
                ++pass;
            } while (!TempConverged(pass));
            state = State::SizeCheck;
            break;
        }
        case State::SizeCheck: {
            // A panel hotter than its limit is shown as such in the preliminary result (red, OK
            // off): the conductor sizes at a temperature it may not reach are not the fault. Nor
            // are they at 70 °C and above, where a conductor carries nothing: each one with
            // current got the largest section its terminal takes and the factor went to 0, and
            // the result shows the temperature the panel reaches.
            const double T = RoundTo1Dec(L.GetDeltaTempTavle());
            // With OTemp 35 and MaxDTemp 55, a rise of 22.4 gives 57.4 and counts as too hot.
            const bool tooHot = T > 0 && T + OTemp > MaxDTemp;
            // Written as a negation so that a DTemp that is not a number also skips the size
            // check.
            const bool beyondFormulas = !(DTemp < 70.0);
            // A null list means either that the check was skipped or that it had nothing to
            // report; both go on to the preliminary result.
            std::unique_ptr<QStringList> list = tooHot || beyondFormulas ? nullptr : L.CheckLedderMm();
            if (list) {
                ShowHeaderMemoDialog(QStringLiteral("Torvelin"), QString(), QStringLiteral("Ledertværsnit fejl"),
                                     QString(), list->join(QStringLiteral("\r\n")), QStringLiteral("Luk"));
                state = State::Input;
            } else {
                state = State::Preliminary;
            }
            break;
        }
        case State::Preliminary: {
            TDialog2 dlg;
            wex::gui::execModal(dlg);
            // Back is tested before Abort, so it wins if both are set.
            state = dlg.Back ? State::Input : dlg.Abort ? State::End : State::Check;
            break;
        }
        case State::Check: {
            // The short-circuit stage is attached through RunStages; when none is set, the run
            // ends after the preliminary result.
            if (!RunStages.RunShortCircuitCheck) {
                state = State::End;
                break;
            }
            if (RunStages.ResetCheckState)
                RunStages.ResetCheckState();
            const bool again = RunStages.RunShortCircuitCheck();
            if (RunStages.FreeProgDlg)
                RunStages.FreeProgDlg();
            // Write-back happens only after the data are accepted, and before another round if one
            // was asked for. A refused write-back leaves through CheckResult, and then the value
            // of again no longer counts.
            if (RunStages.DivDataAccepted && RunStages.DivDataAccepted() && RunStages.WriteBackToDrawing)
                CheckResult(RunStages.WriteBackToDrawing());
            state = again ? State::Iterate : State::End;
            break;
        }
        case State::End:
            break;
        }
    }
    return 0;
}

int CleanUp()
{
    try {
        // Guarded separately so that an exception here does not keep the model below from being
        // released.
        ErrorList.reset();
    } catch (...) {
    }
    FreeEpautdat();
    // Deleting a null pointer does nothing, and each pointer is null afterwards, so a repeated
    // CleanUp does not delete twice.
    freeAndNil(SymbolList);
    freeAndNil(ConnList);
    freeAndNil(PointList);
    freeAndNil(LineList);
    freeAndNil(PageList);
    freeAndNil(ProDataList);
    freeAndNil(Net);
    return 0;
}
