#include "dimension/shortcircuit/Kort2Unt.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/shortcircuit/KortMain.h"

#include <cmath>

double SupplyLimit = -1;

namespace
{
constexpr double kNone = 99999;
const QString kCaption = QStringLiteral("TORVELIN, kortslutningsberegning.");
} // namespace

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

bool ExtDeviceCurrent(int Col, double &Value)
{
    Value = -1;
    const QString type = KortSymList ? KortSymList->ExtSym->TypeText : QString();
    QString text;
    GetKbdat01Value(type, Col, text);
    const double v = StrToFloatAny(text);
    if (v > 0 && std::isfinite(v)) {
        Value = v;
        return true;
    }
    ShowMessageBox(kCaption, QStringLiteral("Det foransiddende kortslutningsbeskyttelsesudstyr type \"%1\" har ingen "
                                            "gyldig værdi i KBDATA01 kol. %2 (\"%3\").\r\n"
                                            "Vælg et andet foransiddende kortslutningsbeskyttelsesudstyr.")
                             .arg(type)
                             .arg(Col)
                             .arg(text));
    return false;
}

int ExtLimitColumn(const TSkema &ASkema, int AColNo, int AColNo2)
{
    const QString ext = QStringLiteral("EXT");
    const TRekke *r = ASkema.GetRekke(AColNo, ext);
    if (!r)
        return 0;
    for (; r; r = ASkema.GetNextRekke(AColNo, ext, r))
        if (r->GetCol(AColNo2) != "230")
            return 6;
    return 5;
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
            QString col10;
            GetKbdat01Value(type, 10, col10);
            col10 = col10.toUpper();
            if ((StrToFloatAny(col10) > 15 || col10 == "AB") && !ExtDeviceCurrent(11, rating))
                return -1;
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
    // The limit by the device in front must be a real current, never a missing value read as 0.
    double limit = 0;
    const int col = ExtLimitColumn(s, 10, 5);
    if (col > 0 && !ExtDeviceCurrent(col, limit))
        return -1;
    return LimitByExtDevice(s, 10, 5, rating);
}
