// The check driver and its step sequencer: the states of the check and the moves between them
// by the user's answers and the parts' results.
#include "dimension/shortcircuit/KortMain.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/model/SymbolList.h"
#include "dimension/shortcircuit/DivDatDlg.h"
#include "dimension/shortcircuit/Dlg1_11.h"
#include "dimension/shortcircuit/Dlg1_12.h"
#include "dimension/shortcircuit/Dlg1_13.h"
#include "dimension/shortcircuit/Dlg1_15.h"
#include "dimension/shortcircuit/Dlg1_16.h"
#include "dimension/shortcircuit/Dlg1_33.h"
#include "dimension/shortcircuit/Dlg1_45.h"
#include "dimension/shortcircuit/Dlg1_51.h"
#include "dimension/shortcircuit/Dlg1_56.h"
#include "dimension/shortcircuit/Dlg2_151.h"
#include "dimension/shortcircuit/Kort1Unt.h"
#include "dimension/shortcircuit/Kort2Unt.h"
#include "dimension/shortcircuit/Kort3Unt.h"
#include "dimension/shortcircuit/Kort6Unt.h"
#include "dimension/shortcircuit/ProgUnt.h"

TStroem GetStroemType()
{
    // Without a symbol list all four wires stay false, and the type is derived from that.
    bool l1 = false, l2 = false, l3 = false, n = false;
    if (SymbolList)
        SymbolList->GetTilgangWires(l1, l2, l3, n);
    return StroemTypeFromWires(l1, l2, l3, n);
}

namespace
{
// R asks for a device in front, K chooses it, P runs part 1 and the 1.41 checks, and L asks about
// the laying of the conductors. Part2, Rating and Misc then run the later parts.
enum class TStep { R, K, P, L, Part2, Rating, Misc };

// State K after the chosen kind's dialog: Ok makes the device in front known with its class,
// voltage and protection-table column.
bool ChooseExtDevice()
{
    bool ok = false;
    switch (Dlg1_12Kind) {
    case 1:
        ShowDialog1_15();
        ok = Dlg1_15Ok;
        break;
    case 2:
        ShowDialog1_16();
        ok = Dlg1_16Ok;
        break;
    default:
        ShowDialog1_13();
        ok = Dlg1_13Ok;
        break;
    }
    if (!ok)
        return false;
    // Reached only after an OK, so a cancelled dialog does not set HasExtSym. The voltage comes
    // from Global.StroemType, which RunShortCircuitCheck must have set before the steps start.
    TKortSym *e = KortSymList->ExtSym;
    HasExtSym = true;
    GetKbdat01ListValue(e->TypeText, 2, e->MatKode);
    e->Sp = StroemVoltage(Global.StroemType);
    GetKbdat01ListValue(e->TypeText, 9, e->S_0910Col);
    return true;
}

// State P: part 1 under the working window, which is gone before any dialog follows.
void RunPart1()
{
    struct Window {
        Window()
        {
            FreeProgDlg();
            ProgDlg = new TProgDlg;
            ShowProgress();
        }
        ~Window() { FreeProgDlg(); }
    } window;
    // The device in front is set up first, then schema 1.21 is built, and the devices are
    // collected last.
    SetupExtSym();
    BuildSchema121();
    CollectKortSyms();
}

bool HasItems(const std::unique_ptr<QStringList> &AList)
{
    return AList && !AList->isEmpty();
}

// The checks of part 2 in their order; False with the failing device's name when a class-21 or
// class-23 device cannot be covered.
bool RunPart2(QString &AText)
{
    // A failure ends part 2 at once with the device's name in AText, and the later lists are not
    // checked. The three checks in between return no verdict here.
    if (HasItems(Global.List21) && !CheckList21(AText))
        return false;
    if (HasItems(Global.List11))
        CheckList11();
    if (!Global.Felles11.isEmpty())
        CheckFelles11();
    if (HasItems(Global.List1213))
        CheckList1213();
    if (HasItems(Global.List22))
        CheckList22();
    if (HasItems(Global.List23) && !CheckList23(AText))
        return false;
    return true;
}
} // namespace

bool RunShortCircuitSteps()
{
    // A state machine that leaves the loop only by return. True comes from Tilbage in the first
    // dialog and from the wish for larger sections; false ends the check, whether it was completed
    // or stopped. KortSymList must exist, since R uses its ExtSym at once.
    TStep step = TStep::R;
    bool passed141A = false; // check 1.41A passed in the latest pass through P
    QString text;
    for (;;) {
        switch (step) {
        case TStep::R:
            passed141A = false;
            // R is the one state that forgets the device in front. The jumps back to K keep
            // HasExtSym as it was, and a cancelled choice in K leads here, where it is reset.
            KortSymList->ExtSym->ClearAllData();
            HasExtSym = false;
            ShowDialog1_11();
            if (Dlg1_11Yes)
                step = TStep::K;
            else if (Dlg1_11Back)
                return true;
            else
                step = TStep::P;
            break;
        case TStep::K:
            ShowDialog1_12();
            if (Dlg1_12Back)
                step = TStep::R;
            else
                step = ChooseExtDevice() ? TStep::P : TStep::R;
            break;
        case TStep::P: {
            RunPart1();
            // With no device in front and none in the panel there is nothing to check, so the user
            // must choose one in K or stop.
            if (!HasExtSym && !AnyProtectiveDevice()) {
                ShowDialog1_33();
                if (Dlg1_33Stop)
                    return false;
                step = TStep::K;
                break;
            }
            BuildList141();
            // An empty list has nothing to prove, so the 1.41 checks are skipped.
            if (List141->Count() == 0) {
                step = TStep::L;
                break;
            }
            bool passed = false;
            if (HasExtSym) {
                passed141A = CheckList141A(text);
                passed = passed141A;
            }
            // Check B is a second chance: it runs when there is no device in front or when check A
            // failed. Only when it fails as well does the user get dialog 1.45.
            if (!passed)
                passed = CheckList141B(text);
            if (passed) {
                step = TStep::L;
                break;
            }
            ShowDialog1_45(text);
            if (!Dlg1_45NewExt)
                return false;
            step = TStep::K;
            break;
        }
        case TStep::L:
            ShowDialog1_51();
            // Check C is needed only in proof mode 1, with devices in the list and without a pass
            // of check A by the device in front. The call stands last in the condition so that it
            // does not run, and sets no text, when one of these rules it out.
            if (ScProofMode == 1 && List141->Count() > 0 && !(HasExtSym && passed141A) &&
                !CheckList141C(text)) {
                ShowDialog1_56(text);
                if (Dlg1_56Choice == 1)
                    step = TStep::K;
                else if (Dlg1_56Choice == 2)
                    return false;
                else
                    step = TStep::L;
                break;
            }
            step = TStep::Part2;
            break;
        case TStep::Part2:
            // Part 2 can be entered several times, from K or L, so its lists are reset before the
            // schemas are built again.
            ResetPart2Lists();
            BuildSchemas203And204();
            // A device in front without the currents the check needs: choose another one.
            if (!SupplyDeviceLimit()) {
                step = TStep::K;
                break;
            }
            if (!RunPart2(text)) {
                ShowDialog2_151(text);
                if (Dlg2_151Choice == 1)
                    step = TStep::K;
                else
                    return false;
                break;
            }
            step = TStep::Rating;
            break;
        case TStep::Rating:
            PanelRating = PanelShortCircuitRating();
            // No rating (the device in front lacks a value, already reported): choose again.
            if (PanelRating < 0) {
                // Part 3 must not start with a negative rating, so this leaves the state before
                // RunPart3 is called.
                step = TStep::K;
                break;
            }
            Part3Code = RunPart3();
            // The result code picks the next state: Part3OtherLaying repeats from L, so the device
            // in front is kept, while Part3Restart goes to R and loses it.
            switch (Part3Code) {
            case Part3LargerSections:
                return true;
            case Part3ChangeDevice:
                return false;
            case Part3ChangeExt:
                step = TStep::K;
                break;
            case Part3OtherLaying:
                step = TStep::L;
                break;
            case Part3Restart:
                step = TStep::R;
                break;
            default:
                step = TStep::Misc;
                break;
            }
            break;
        case TStep::Misc:
            RunDivData();
            if (DivDataAccepted)
                return false;
            // Tilbage starts over from R. A dialog closed without OK or Tilbage ends the check
            // just as an OK does, but nothing has been written back.
            if (DivDataBack) {
                step = TStep::R;
                break;
            }
            return false;
        }
    }
}

bool RunShortCircuitCheck()
{
    Global.List11.reset();
    Global.List1213.reset();
    Global.List21.reset();
    Global.List22.reset();
    Global.List23.reset();
    Global.Felles.clear();
    Global.Felles11.clear();
    CreateWorkingSchemas();
    Global.StroemType = GetStroemType();
    Global.Tavle = SymbolList ? SymbolList->GetTavle() : nullptr;
    // Emptied before the lookup so that the class of an earlier panel cannot remain when no row is
    // found.
    Global.TavleKlasse.clear();
    GetMatdat02Value(Global.Tavle ? Global.Tavle->TypeText : QString(), 4, Global.TavleKlasse);
    LoadKbdat01();
    // What the check made is freed also when an error leaves it for the run's handler.
    struct CleanUp {
        ~CleanUp()
        {
            // Runs after the result of the steps has been worked out, and also when a step throws.
            // The component list goes first, before the tables and schemas.
            KortSymList.reset();
            FreeKbdat01();
            FreePart2Lists();
            FreeWorkingSchemas();
        }
    } cleanUp;
    KortSymList = std::make_unique<TKortSymList>();
    return RunShortCircuitSteps();
}
