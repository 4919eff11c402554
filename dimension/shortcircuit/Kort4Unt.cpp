/*
 * Decides what the panel's short-circuit rating rests on and fills Kort4Data with the captions and
 * values for dialog 4.02. FillKort4 resets the texts, then takes the device in front, else the
 * common device, else the panel's own withstand. For a device, CheckArtKode gives the kind and
 * deviceFields writes the lines for it; the withstand branch writes its own. The record is read
 * again when the rating plate lines are built, so the meaning of a field must agree in both
 * places.
 */
#include "dimension/shortcircuit/Kort4Unt.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/shortcircuit/Dlg4_02.h"
#include "dimension/shortcircuit/Kort3Unt.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"

namespace
{
// Marks "no figure" for the lowest value of a schema column. LedKol6Value has its own, larger
// marker below, so each value must be compared with its own constant.
constexpr double kNoValue = 99999;
constexpr double kNoLedValue = 999999;

QString matdat01(const TKortSym &D, int ACol)
{
    QString v;
    GetMatdat01Value(D.TypeText, ACol, v);
    return v;
}

// Peak factor of the panel's own withstand for a maximum short-circuit current of b kA.
double peakFactor(double b)
{
    // The upper bound belongs to its band: 10 kA gives 1.7 and a peak of 17, while 16 kA gives 2.0
    // and a peak of 32.
    if (b <= 5)
        return 1.5;
    if (b <= 10)
        return 1.7;
    if (b <= 20)
        return 2.0;
    if (b <= 50)
        return 2.1;
    return 2.2;
}

// Names the schema ANo rows with AName in cell ACol (exact text)?
bool named(const std::unique_ptr<TSkema> &ASkema, int ACol, const QString &AName)
{
    return ASkema && ASkema->GetRekke(ACol, AName);
}

// The kind's fields that come from the protective device D.
void deviceFields(TTypeKode AKind, const TKortSym &D)
{
    TKort4 &k = Kort4Data;
    // Indexed by the kind, so the order must follow TTypeKode. TK_91 has no entry; FillKort4
    // passes only kinds from CheckArtKode, which end at TK_81.
    static const char *const symbols[] = {"KORT_T", "KORT_CE", "KORT_CT", "KORT_MM", "KORT_MA", "KORT_SS"};
    k.ATypeSymbol = QString::fromLatin1(symbols[AKind]);
    k.A2 = matdat01(D, 11);
    switch (AKind) {
    case TK_41:
    case TK_51:
    case TK_61:
        k.B1 = QStringLiteral("Maksimalafbryder:");
        break;
    case TK_71:
        k.B1 = QStringLiteral("Automatsikring:");
        break;
    default:
        k.B1 = QStringLiteral("Smeltesikring:");
        // A fuse is told by its description alone, which goes in C1 where a breaker has its make.
        // The early return leaves the release lines empty.
        k.C1 = D.Besk;
        return;
    }
    k.C1 = D.Fabrikat;
    k.D1 = D.Besk;
    const bool rated = AKind == TK_41 || AKind == TK_51;
    k.E1 = rated ? QStringLiteral("LT-udl.Ir") : QStringLiteral("LT-udl.In");
    k.E2 = matdat01(D, 7);
    k.E3 = QStringLiteral("A");
    // The F fields change meaning here: for TK_41 they hold the short-time setting and the
    // instantaneous one moves to H, for the other breakers F is the instantaneous setting itself.
    if (AKind == TK_41) {
        k.F1 = QStringLiteral("ST-udl.Irm");
        k.F2 = matdat01(D, 8);
        k.F3 = QStringLiteral("kA");
        k.G1 = QStringLiteral("ST-udl.tm");
        k.G2 = matdat01(D, 9);
        k.G3 = QStringLiteral("ms");
        k.H1 = QStringLiteral("I-udl.Im");
        k.H2 = matdat01(D, 10);
        k.H3 = QStringLiteral("kA");
    } else {
        k.F1 = QStringLiteral("I-udl.Im");
        k.F2 = matdat01(D, 10);
        k.F3 = QStringLiteral("kA");
    }
}
} // namespace

TTypeKode CheckArtKode(const TKortSym &Sym)
{
    QString code;
    GetMatdat01Value(Sym.TypeText, 5, code);
    code = code.toUpper();
    static const struct {
        const char *code;
        TTypeKode kind;
    } known[] = {{"CE", TK_41}, {"CT", TK_51}, {"MM", TK_61}, {"MA", TK_71}, {"SS", TK_81}};
    for (const auto &k : known)
        if (code == QLatin1String(k.code))
            return k.kind;
    ShowMessageBox(QStringLiteral("TORVELIN, advarsel!"),
                   QStringLiteral("Ukendt art kode for kortslutningsbeskyttelsesudstyret \"") + Sym.RefName +
                       QStringLiteral("\"(4.32)\r\nArt kode = ") + code +
                       QStringLiteral("\r\nLovlige art koder = CE, CT, MM, MA og SS."));
    return TK_NONE;
}

void FillKort4Texts()
{
    TKort4 &k = Kort4Data;
    for (const QString &name : TKort4::FieldNames())
        k.Field(name)->clear();
    k.A1 = QStringLiteral("Mærkekortslutningsstrøm");
    k.A4 = QStringLiteral("kA");
    k.I1 = QStringLiteral("Nødv. mindste kortslutningsstrøm");
    k.I3 = QStringLiteral("kA");
}

void FillKort4(const QString &IkMaxText, const QString &IkMinText)
{
    {
        // The working window goes when the record is filled, also when a step fails.
        struct Progress {
            Progress()
            {
                FreeProgDlg();
                ProgDlg = new TProgDlg;
                ShowProgress();
            }
            ~Progress() { FreeProgDlg(); }
        } progress;

        double Ipk = kNoValue;
        double I2t = kNoValue;
        FillKort4Texts();
        TKort4 &k = Kort4Data;
        k.A3 = IkMaxText;
        k.I2 = IkMinText;

        // A device in front counts only when schema 2.02 or 3.02 names it as "EXT"; one that was
        // chosen but protects nothing there does not rate the panel.
        const bool extUsed = HasExtSym && (named(Skema202, 10, QStringLiteral("EXT")) ||
                                           named(Skema302, 7, QStringLiteral("EXT")));
        TKortSym *F = nullptr;
        bool fellesUsed = false;
        if (!Global.Felles.isEmpty() && KortSymList) {
            F = KortSymList->GetIt(Global.Felles);
            // The common device must also be of class 11, 12 or 13 and be named in one of the two
            // schemas.
            fellesUsed = F && F->IsItA11_12_13() &&
                         (named(Skema202, 10, F->RefName) || named(Skema302, 7, F->RefName));
        }
        const TKortSym *D = nullptr;
        if (extUsed && KortSymList)
            D = KortSymList->ExtSym;
        else if (fellesUsed)
            D = F;
        if (D) {
            k.AType = CheckArtKode(*D);
            // Set first so that an unknown art code, which skips deviceFields, still leaves a
            // valid symbol; a known kind overwrites it.
            k.ATypeSymbol = QStringLiteral("KORT_T");
            if (k.AType != TK_NONE)
                deviceFields(k.AType, *D);
        } else {
            // The panel's own withstand.
            k.AType = TK_91;
            Ipk = Skema202 ? Skema202->GetColNoValueLow(6) : kNoValue;
            // Without a peak figure in the schema it is worked out from the maximum current: 16 kA
            // gives 16 * 2.0 = 32. With no usable current it becomes -1, which the rating lines
            // later leave out.
            if (Ipk == kNoValue) {
                const double b = StrToFloatAny(k.A3);
                Ipk = b > 0 ? b * peakFactor(b) : -1;
            }
            I2t = Skema202 ? Skema202->GetColNoValueLow(7) : kNoValue;
            // The weaker of components and internal conductors decides: 12.5 in the schema and 9
            // for the conductors gives 9. With no figure in the schema, I2t is still 99999 and the
            // conductors' value is taken.
            if (LedKol6Value != kNoLedValue && LedKol6Value < I2t)
                I2t = LedKol6Value;
            k.ATypeSymbol = I2t != kNoValue ? QStringLiteral("KORT_PT") : QStringLiteral("KORT_PU");
            k.A2 = QStringLiteral("Ieff");
            k.B1 = QStringLiteral("Mærkestødstrøm");
            k.B2 = QStringLiteral("Îpk");
            k.B3 = FloatToStrTrim(2, Ipk);
            k.B4 = QStringLiteral("kÂ");
            if (I2t != kNoValue) {
                k.C1 = QStringLiteral("Max. specifik energi");
                k.C2 = QStringLiteral("I²t");
                k.C3 = FloatToStrTrim(2, I2t);
                k.C4 = QStringLiteral("kA²s");
            }
        }
    }
    // Stands outside the block so that the working window is gone before the dialog opens.
    ShowDialog4_02();
}
