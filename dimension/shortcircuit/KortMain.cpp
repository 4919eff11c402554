/*
 * Turns the wires in use into a supply kind, holds the globals the steps of the check share, and
 * works out two values for the schema steps: a current limited by the device in front of the
 * panel, and the end name of a path. The schema and note pointers are null until
 * CreateWorkingSchemas has run, and eight of them are null again after FreeWorkingSchemas, so code
 * that dereferences them must run between the two calls. The limit is taken from ExtSym in
 * KortSymList, which has to be filled before the limit means anything.
 */
#include "dimension/shortcircuit/KortMain.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/TextUtils.h"
#include "platform/rtl/Exceptions.h"

TGlobal Global;
bool HasExtSym = false;
double PanelRating = 0;
int Part3Code = 0;
std::unique_ptr<TSkema> Skema121, List141, Skema202, Skema203, Skema204, Skema205;
std::unique_ptr<TSkema> Skema302, Skema304, Skema305, Skema3LED;
std::unique_ptr<QStringList> Notes202, Notes302;
std::unique_ptr<TKortSymList> KortSymList;

TStroem StroemTypeFromWires(bool L1, bool L2, bool L3, bool AN)
{
    const int phases = int(L1) + int(L2) + int(L3);
    if (phases == 3)
        return AN ? TStroem::STypeE : TStroem::STypeD;
    if (phases == 2)
        return AN ? TStroem::STypeC : TStroem::STypeB;
    // One phase and no phase both end here, and the neutral makes no difference to them.
    return TStroem::STypeA;
}

QString StroemText(TStroem S)
{
    switch (S) {
    case TStroem::STypeB:
        return QStringLiteral("400 V");
    case TStroem::STypeC:
        return QStringLiteral("400/230 V");
    case TStroem::STypeD:
        return QStringLiteral("3 X 400 V");
    case TStroem::STypeE:
        return QStringLiteral("3 X 400/230 V");
    case TStroem::STypeA:
        // Leaves the switch for the shared return below, which also serves a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("230 V");
}

QString StroemVoltage(TStroem S) { return S == TStroem::STypeA ? QStringLiteral("230") : QStringLiteral("400"); }

void CreateWorkingSchemas()
{
    // Assigning a new object frees the one from an earlier run, so pointers kept to old schemas or
    // rows are dangling afterwards.
    Skema121 = std::make_unique<TSkema>(QStringLiteral("Int.skema 1.21, afspejler den elek. opbyg.(Ref)"));
    List141 = std::make_unique<TSkema>(QStringLiteral("Int.liste med uds. 21, fundet i 1.41."));
    Skema202 = std::make_unique<TSkema>(QStringLiteral("Int.skema 2.02"));
    Skema203 = std::make_unique<TSkema>(
        QStringLiteral("Int.skema 2.03, afspejler den elek. opbyg.(Type for EXT/11/12/13)"));
    Skema204 = std::make_unique<TSkema>(
        QStringLiteral("Int.skema 2.04, afspejler den elek. opbyg.(Kol for EXT/11/12/13)"));
    Skema205 = std::make_unique<TSkema>(
        QStringLiteral("Int.skema 2.05, afspejler den elek. opbyg.(Res. for EXT/11/12/13)"));
    Skema302 = std::make_unique<TSkema>(QStringLiteral("Int.skema 3.02"));
    Skema304 = std::make_unique<TSkema>(
        QStringLiteral("Int.skema 3.04, afspejler den elek. opbyg.(Kol for EXT/11/12/13)"));
    Skema305 = std::make_unique<TSkema>(
        QStringLiteral("Int.skema 3.05, afspejler den elek. opbyg.(Res. for EXT/11/12/13)"));
    Skema3LED = std::make_unique<TSkema>(QStringLiteral("Int.skema 3.LED, afspejler den elek. opbyg."));
    Notes202 = std::make_unique<QStringList>();
    Notes302 = std::make_unique<QStringList>();
}

void FreeWorkingSchemas()
{
    for (auto *s : {&Skema121, &List141, &Skema203, &Skema204, &Skema205, &Skema304, &Skema305, &Skema3LED})
        s->reset();
}

// Without an "EXT" row the value comes back unchanged and no table is read. Otherwise the smaller
// of value and limit is returned: with a limit of 10, 16 becomes 10 and 6 stays 6.
double LimitByExtDevice(const TSkema &ASkema, int AColNo, int AColNo2, double AValue)
{
    const QString ext = QStringLiteral("EXT");
    const TRekke *r = ASkema.GetRekke(AColNo, ext);
    if (!r)
        return AValue;
    int col = 5;
    // One row is enough to switch to column 6, and no later row switches back. A row too short to
    // have the voltage cell reads as empty text, so it counts as not "230" too.
    for (; r; r = ASkema.GetNextRekke(AColNo, ext, r))
        if (r->GetCol(AColNo2) != "230")
            col = 6;
    QString text;
    GetKbdat01Value(KortSymList ? KortSymList->ExtSym->TypeText : QString(), col, text);
    const double limit = StrToFloatAny(text);
    return AValue > limit ? limit : AValue;
}

// Copies the text character by character and replaces the placeholder: "W%03d" with row 7 gives
// "W007". A text without a placeholder comes back without the row number.
QString FormatEndName(const QString &AFormat, int ARow)
{
    QString out;
    bool used = false;
    const auto reject = [&AFormat]() {
        return rtl::Exception(QStringLiteral("Ukendt format for endepunktsnavn: \"%1\"").arg(AFormat));
    };
    for (qsizetype i = 0; i < AFormat.size(); ++i) {
        const QChar c = AFormat.at(i);
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < AFormat.size() && AFormat.at(i + 1) == '%') {
            out += '%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        const bool zero = j < AFormat.size() && AFormat.at(j) == '0';
        if (zero)
            ++j;
        int width = 0, digits = 0;
        // At most two digits are read, so a third one stands where the 'd' must be and the text is
        // rejected.
        while (j < AFormat.size() && AFormat.at(j).isDigit() && digits < 2) {
            width = width * 10 + AFormat.at(j).digitValue();
            ++j;
            ++digits;
        }
        // A precision is the least number of digits of the integer ("%.3d" gives 007).
        int precision = 0;
        bool hasPrecision = false;
        if (j < AFormat.size() && AFormat.at(j) == '.') {
            hasPrecision = true;
            ++j;
            int pdigits = 0;
            while (j < AFormat.size() && AFormat.at(j).isDigit() && pdigits < 2) {
                precision = precision * 10 + AFormat.at(j).digitValue();
                ++j;
                ++pdigits;
            }
        }
        // Rejects a second placeholder, a text that ends inside one, a conversion other than 'd',
        // "%0d" without a width, and a zero flag together with a precision.
        if (used || j >= AFormat.size() || AFormat.at(j) != 'd' || (zero && digits == 0) || (zero && hasPrecision))
            throw reject();
        // Widening to 64 bits first keeps the absolute value of the smallest int in range.
        // Precision is applied before the sign and width after it: "%6.3d" with -7 goes from "007"
        // to "-007" and then gets two leading spaces.
        QString number = QString::number(qAbs(qint64(ARow))).rightJustified(precision, QLatin1Char('0'));
        if (ARow < 0)
            number.prepend(QLatin1Char('-'));
        out += number.rightJustified(width, QChar(zero ? '0' : ' '));
        used = true;
        // Leaves i on the 'd'; the loop's own step then moves past it.
        i = j;
    }
    return out;
}
