// Part 4 of the check: what the panel's rated short-circuit data rest on (the device in front,
// the common device after the supply, or the panel's own withstand), gathered in Kort4Data.
#pragma once

#include <QString>

#include <cstdint>

class TKortSym;

// What rates the panel; the art code of column 5 of the device type's matdat01 row.
enum TTypeKode : std::uint8_t {
    TK_NONE, // nothing decided: "KORT_T"
    TK_41,   // "CE": breaker with long-time, short-time and instantaneous releases
    TK_51,   // "CT": breaker with long-time and instantaneous releases
    TK_61,   // "MM": breaker, long-time release given as In
    TK_71,   // "MA": miniature circuit breaker
    TK_81,   // "SS": fuse
    TK_91,   // the panel's own peak (and I²t) withstand
};

// Fills Kort4Data from schemas 2.02 and 3.02 and shows dialog 4.02; called by part 3 with the
// panel's maximum and minimum short-circuit currents as texts.
void FillKort4(const QString &IkMaxText, const QString &IkMinText);
// The kind for Sym's art code; an unknown code warns (4.32) and gives TK_NONE.
TTypeKode CheckArtKode(const TKortSym &Sym);
// Resets Kort4Data's texts to the fixed lines (AType and ATypeSymbol are left).
void FillKort4Texts();
