// The stages of the run after the thermal result: the short-circuit withstand check and the
// write-back into the drawing. Their units fill these hooks at start-up; while a hook is empty
// the run ends after the preliminary result is accepted.
#pragma once

#include <functional>

struct TRunStages {
    // Before each check: clears DivDataAccepted and ProgDlg.
    std::function<void()> ResetCheckState;
    // The check; True sends the run back to the thermal iteration.
    std::function<bool()> RunShortCircuitCheck;
    // After the check: frees a progress window it left behind.
    std::function<void()> FreeProgDlg;
    // Whether the check ended with its miscellaneous data accepted.
    std::function<bool()> DivDataAccepted;
    // Writes the documentation pages and application data into the drawing; a negative result
    // code ends the run with its message.
    std::function<int()> WriteBackToDrawing;
};

extern TRunStages RunStages;
