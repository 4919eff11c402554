// Part 3 of the check: which protective device protects every internal conductor of the panel
// and whether the energy it lets through stays within what the conductor carries (schema 3.02),
// the panel's maximum and minimum short-circuit currents, and the reports 3.02 and 2.02.
#pragma once

#include "dimension/shortcircuit/KortSym.h"
#include "dimension/shortcircuit/SkeUnt.h"

#include <QString>

#include <memory>

// Read by part 4 and the documentation writer.
extern double PanelIkMax;    // the panel's maximum permitted short-circuit current, kA
extern double PanelIkMin;    // the smallest short-circuit current needed at the panel, kA
extern double LedKol6Value;  // smallest withstand of the conductors marked "a)"; 999999: none
extern QString LedKol6Text;  // LedKol6Value with two decimals, empty when none
extern QString LedKol12Text; // the largest Ikmin of schema 3.02 in kA, two decimals
extern QString LedKol13Text; // "b)" when no conductor is marked "a)"

// The internal conductors; made anew by every run of part 3.
extern std::unique_ptr<TKortLedList> KortLedList;

// Result codes of part 3.
enum : int {
    Part3Done = 0,           // part 4 was shown
    Part3LargerSections = 1, // back to the thermal calculation
    Part3ChangeDevice = 2,   // change a protective device in the panel: the check stops
    Part3ChangeExt = 3,      // change the device in front of the panel
    Part3OtherLaying = 4,    // another laying of the internal conductors
    Part3Restart = 10,       // Tilbage in a report: start the check again
};

int RunPart3();
// Schemas 3.04 (names) and 3.05 (ranking values) of the protective devices on the paths.
void CopySchemaForPart3();
void BuildKortLedList();
// Appends 13 empty cells.
void AddEmptyColumns(TRekke &ARekke);
int CheckInternalConductors();
