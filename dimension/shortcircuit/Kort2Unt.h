// Part 2 of the check: what covers the short-circuit withstand of every device of the panel
// (schema 2.02), the path schemas 2.03 to 2.05 it is decided on, and the panel's rating.
#pragma once

#include "dimension/shortcircuit/SkeUnt.h"

#include <QString>

// Column 6 of the device in front's kbdat01 row when above 0; -1 without a device in front.
extern double SupplyLimit;

// Empties schema 2.02 and sorts the components into the device groups of Global.
void ResetPart2Lists();
// Frees the five device lists of Global.
void FreePart2Lists();
// Schemas 2.03 (types) and 2.04 (protection-table columns) of the protective devices on the paths.
void BuildSchemas203And204();
// Sets SupplyLimit. A device in front whose kbdat01 row gives no positive current in column 5
// or 6 cannot rate the panel: the user is told and the result is False (the check must go back
// to the choice of the device in front); True otherwise, also without a device in front.
bool SupplyDeviceLimit();
// Appends a 14-cell row of schema 2.02 for the component AName and returns it in ARekke.
void AddSchema202Row(TRekke *&ARekke, const QString &AName);
// The device's own breaking capacity from kbdat01 (A: column 4, or 3 at "230"; B: column 6, or 5
// at "230") for the type in cell 3; AText gets it and cell 8 is set to it.
void DataColumnsA(TRekke &ARekke, QString &AText);
void DataColumnsB(TRekke &ARekke, QString &AText);
// The class-21 and class-23 devices; False when one cannot be covered, its name then in AText.
bool CheckList21(QString &AText);
bool CheckList23(QString &AText);
// The class-11, the common class-11, the class-12/13 and the class-22 devices; they never fail.
void CheckList11();
void CheckFelles11();
void CheckList1213();
void CheckList22();

// Column Col of the device in front's kbdat01 row as a current above 0; when the row or the value
// is missing, the user is told and the result is False (Value -1).
bool ExtDeviceCurrent(int Col, double &Value);
// The kbdat01 column LimitByExtDevice reads on ASkema (5 or 6); 0 when no row names "EXT".
int ExtLimitColumn(const TSkema &ASkema, int AColNo, int AColNo2);

// A when it is above 0 and below B; else B when B is above 0; else A.
double MinPositive(double A, double B);
// Ratio between peak and r.m.s. short-circuit current for a peak value Ipk (kA).
double PeakFactor(double Ipk);
// The panel's rating in kA from schema 2.02 (columns 6 to 9), the device in front's kbdat01
// columns 10 and 11, and finally the limit by that device (columns 10 and 5). A device in front
// whose kbdat01 row lacks a value the rating needs gives -1 after a message: no rating.
double PanelShortCircuitRating();
