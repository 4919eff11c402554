/*
 * Holds the formulas of the check: breaking capacity from table constants, the smallest conductor
 * section for a let-through energy, and the section at which the devices' minimum currents are
 * met. CurrentColumns picks the table columns, BreakingCapacityData reads them and
 * BreakingCapacity calculates. Sections move along the fixed ladder, and failed calculations are
 * reported as -1, which callers must test for.
 */
#include "dimension/shortcircuit/KortFormel.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymUnt.h"
#include "dimension/shortcircuit/KortMain.h"

#include <cmath>

namespace
{
const QString kCaption = QStringLiteral("TORVELIN, kortslutningsberegning.");
constexpr double kLadder[] = {1.5, 2.5, 4, 6, 10, 16, 25, 35, 50, 70, 95, 120, 150};
} // namespace

double NextLargerCrossSection(double S)
{
    for (double v : kLadder)
        if (v > S)
            return v;
    // From 150 upwards the result does not grow, so a loop that steps up the ladder needs a stop
    // of its own.
    return 150;
}

int CrossSectionColumn(int Kind, double S)
{
    if (Kind != 2 && Kind != 3)
        return 0;
    // A section equal to a bound belongs to the class above it: 2.5 passes three bounds, so kind 2
    // gives column 6 and kind 3 gives 14. From 16 upwards the last class is used, column 10 or 18.
    static constexpr double bounds[] = {1, 1.5, 2.5, 4, 6, 10, 16};
    int cls = 0;
    while (cls < 7 && S >= bounds[cls])
        ++cls;
    return (Kind == 2 ? 3 : 11) + cls;
}

TCurrentColumns CurrentColumns(double I)
{
    // The last number scales the current so that its logarithm starts from 0 in the band: 0.5 * 10
    // and 5 * 1 both give 5, and 20 * 0.1 gives 2.
    if (I <= 1)
        return {4, 5, 3, 10};
    if (I <= 10)
        return {8, 9, 7, 1};
    if (I <= 25)
        return {10, 11, 7, 0.1};
    if (I <= 50)
        return {12, 13, 7, 0.1};
    return {14, 15, 7, 0.1};
}

TBreakingData BreakingCapacityData(const QString &TypeText, const QString &Voltage, double I)
{
    const TCurrentColumns c = CurrentColumns(I);
    TBreakingData d;
    d.F = c.F;
    // kbdat15/16 fail one column at a time and keep what was read before; the fifth value is
    // column 16, so the column before Y goes in the fourth slot and is not used.
    double a = 1, b = 1, y = 1, before = 1, floor = 1;
    if (Voltage == "230")
        d.Found = GetKbdat15Values(TypeText, c.A, c.B, c.Y, c.Y - 1, a, b, y, before, floor);
    else
        d.Found = GetKbdat16Values(TypeText, c.A, c.B, c.Y, c.Y - 1, a, b, y, before, floor);
    d.A = a;
    d.B = b;
    d.Y = y;
    d.Floor = floor;
    return d;
}

double BreakingCapacity(const QString &TypeText, const QString &Voltage, double I, double &Floor, bool *Found)
{
    TBreakingData d = BreakingCapacityData(TypeText, Voltage, I);
    // Floor and Found are handed over before the checks, so they are set even when the result is
    // -1.
    Floor = d.Floor;
    if (Found)
        *Found = d.Found;
    // The logarithm below needs a positive, finite number.
    if (!std::isfinite(I) || I * d.F <= 0) {
        ShowMessageBox(kCaption, QStringLiteral("Fejl i udregning af bryde evne, kan ikke regne når Ik <= 0.\r\n"
                                                "Type = %1 %2 og Ik = %3 (3.59/3.64/3.69)!")
                                     .arg(TypeText, Voltage, FloatToStrTrim(2, std::isfinite(I) ? I : 0)));
        return -1;
    }
    if (d.Y == 0) {
        ShowMessageBox(kCaption, QStringLiteral("Fejl i udregning af bryde evne, kan ikke regne når Y = 0.\r\n"
                                                "Type = %1 %2 og Ik = %3 (3.59/3.64/3.69)!\r\nY sættes = 1.")
                                     .arg(TypeText, Voltage, FloatToStrTrim(2, I)));
        d.Y = 1;
    }
    // Interpolates on a logarithmic scale: at L = 0 the exponent is A / Y, at L = 1 it is B / Y.
    // For I = 20 the factor 0.1 gives L = log10(2), about 0.3, so the exponent lies three tenths
    // of the way from A to B. Currents above 100 go beyond B.
    const double L = std::log10(I * d.F);
    const double r = std::pow(10.0, (d.A + L * (d.B - d.A)) / d.Y) / 1000;
    return std::isfinite(r) ? r : -1;
}

double MinCrossSectionK143(double LetThrough)
{
    if (!std::isfinite(LetThrough) || LetThrough < 0)
        return -1;
    // 20449 is 143 squared, so this is the root of the energy divided by 143. A let-through of 100
    // gives the root of 100000 / 20449, about 2.21, before it goes to NextCrossSection; results
    // below 1.5 are raised to 1.5.
    const double s = NextCrossSection(std::sqrt(LetThrough * 1000 / 20449));
    return s < 1.5 ? 1.5 : s;
}

double MinCrossSection25(double LetThrough)
{
    const double s = MinCrossSectionK143(LetThrough);
    // The -1 for bad input is passed on and not raised to 2.5.
    return s < 0 ? s : (s < 2.5 ? 2.5 : s);
}

double IterateCrossSection(double Start, double IkMin)
{
    // Raises the section until the largest minimum current among the devices is at most IkMin.
    // From 1.5 it tries 1.5, 2.5, 4 and 6, and then returns 10 without looking it up. A start of
    // 10 or more comes back unchanged, so the loop always ends.
    double a = Start;
    for (;;) {
        const int col = CrossSectionColumn(3, a);
        double d = 0;
        if (Skema304) {
            for (const TRekke *r : *Skema304) {
                const QString last = r->GetLastValue();
                if (last.isEmpty())
                    continue; // a path without a protective device has nothing to look up
                const TKortSym *k = KortSymList ? KortSymList->GetIt(last) : nullptr;
                QString v;
                // A name that is not in the component list is itself used as the type for the
                // lookup.
                GetKbdat13Value(k ? k->TypeText : last, col, v);
                d = std::max(d, StrToFloatAny(v));
            }
        }
        if (d <= IkMin || a >= 10)
            return a;
        a = NextLargerCrossSection(a);
        if (a == 10)
            return a;
    }
}
