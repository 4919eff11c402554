#include "dimension/shortcircuit/Kort2Unt.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/shortcircuit/KortMain.h"

namespace
{
constexpr double kNone = 99999;
}

double MinPositive(double A, double B)
{
    if (B > A && A > 0)
        return A;
    if (B > 0)
        return B;
    return A;
}

double PeakFactor(double Ipk)
{
    if (Ipk <= 7.5)
        return 1.5;
    if (Ipk <= 17)
        return 1.7;
    if (Ipk <= 40)
        return 2.0;
    if (Ipk <= 105)
        return 2.1;
    return 2.2;
}

double PanelShortCircuitRating()
{
    if (!Skema202)
        return 0;
    const TSkema &s = *Skema202;
    const double ik = MinPositive(s.GetColNoValueLow(9), s.GetColNoValueLow(8));
    double rating = ik;
    if (ik > 10) {
        if (HasExtSym && KortSymList) {
            const QString type = KortSymList->ExtSym->TypeText;
            QString col10, col11;
            GetKbdat01Value(type, 10, col10);
            col10 = col10.toUpper();
            if (StrToFloatAny(col10) > 15 || col10 == "AB") {
                GetKbdat01Value(type, 11, col11);
                rating = StrToFloatAny(col11);
            }
        } else {
            double ipk = s.GetColNoValueLow(6);
            double icw = s.GetColNoValueLow(7);
            if (ipk == kNone)
                ipk = 0;
            if (icw == kNone)
                icw = 0;
            if (MinPositive(icw, ipk) > 0) {
                // Rated from the peak withstand, never above 10 kA.
                rating = 10;
                if (ipk > 0 && ipk / PeakFactor(ipk) <= 10)
                    rating = ipk / PeakFactor(ipk);
            }
        }
    }
    return LimitByExtDevice(s, 10, 5, rating);
}
