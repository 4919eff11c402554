// The numeric routines of part 3 of the check: the ladder of cross-sections, the choice of
// device-table columns by cross-section and by current, the let-through value interpolated on
// logarithmic scales from the device tables, and the cross-sections derived from it. Currents in
// kA, cross-sections in mm², let-through values in the tables' unit / 1000.
#pragma once

#include <QString>

// Smallest ladder value above S; 150 from 120 on.
double NextLargerCrossSection(double S);
// kbdat13 column of the cross-section class for Kind 2 (phase) or 3 (protective earth); else 0.
int CrossSectionColumn(int Kind, double S);

struct TCurrentColumns {
    int A = 0;
    int B = 0;
    int Y = 0;
    double F = 1;
};
TCurrentColumns CurrentColumns(double I);

struct TBreakingData {
    double A = 1, B = 1, Y = 1, Floor = 1, F = 1;
    bool Found = false; // the table gave all five values
};
// A, B, Y and column 16 of the device's kbdat15 ("230") or kbdat16 row; unread values stay 1.
TBreakingData BreakingCapacityData(const QString &TypeText, const QString &Voltage, double I);
// The interpolated let-through value; Floor gets column 16. A current that is no positive
// number cannot be interpolated: the user is told and the result is -1 (not set), which the
// callers treat as not protected. Found (when given) tells whether the device table held the
// values; a result made of the stand-in values protects nothing.
double BreakingCapacity(const QString &TypeText, const QString &Voltage, double I, double &Floor,
                        bool *Found = nullptr);
// Smallest protective earth cross-section for a let-through value, at least 1.5 (2.5); -1 for a
// value below 0 or no number.
double MinCrossSectionK143(double LetThrough);
double MinCrossSection25(double LetThrough);
// From Start up to 10: the first cross-section for which the path-end devices of schema 3.04
// need no more than IkMin.
double IterateCrossSection(double Start, double IkMin);
