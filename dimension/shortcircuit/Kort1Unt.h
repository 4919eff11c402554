// Part 1 of the check: the panel as paths from the supply to every outgoing circuit (schema
// 1.21), the check's component list built from them, and the questions whether there is
// short-circuit protection at all and whether every class-21 switching device can be protected.
#pragma once

#include <QString>

// Fills ExtSym from the device data when a device in front has been chosen, else clears it.
void SetupExtSym();
// Schema 1.21: one row per outgoing component, "EXT" or empty, the names from the supply
// outward, and the path's end name.
void BuildSchema121();
// Adds an entry to KortSymList for every name of schema 1.21 it does not hold yet.
void CollectKortSyms();
// Every path has a component of class 11, 12 or 13; False for an empty schema.
bool AnyProtectiveDevice();
// List 1.41: the names (row 1) and types (row 2) of the class-21 entries.
void BuildList141();
// The three protection checks of list 1.41: True when every class-21 device passes; on False
// AText names the first one that fails (unchanged when the list has fewer than two rows).
bool CheckList141A(QString &AText);
bool CheckList141B(QString &AText);
bool CheckList141C(QString &AText);
