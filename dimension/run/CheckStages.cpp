#include "dimension/run/CheckStages.h"

#include "dimension/run/RunStages.h"
#include "dimension/shortcircuit/DivDatDlg.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"

void InstallCheckStages()
{
    RunStages.ResetCheckState = [] {
        DivDataAccepted = false;
        // A window cannot be left from before the check; freeing it rather than forgetting it
        // costs nothing and leaks nothing.
        FreeProgDlg();
    };
    RunStages.RunShortCircuitCheck = [] { return RunShortCircuitCheck(); };
    RunStages.FreeProgDlg = [] { FreeProgDlg(); };
    RunStages.DivDataAccepted = [] { return DivDataAccepted; };
}
