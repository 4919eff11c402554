// The passes of the thermal dimensioning over the symbol list: rated currents at the assumed
// panel temperature, the currents of every phase and conductor, the cross-sections, the factor
// by which the weakest part limits the panel, and the losses that give its temperature rise.
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <limits>

namespace
{

const QString CRLF = QStringLiteral("\r\n");

// Stops the run: a value of the calculation has no finite result.
[[noreturn]] void calcFault(const QString &AName, const QString &AWhat)
{
    ErrorText = QStringLiteral("Beregningsfejl ved komponent ") + AName + QStringLiteral(" :") + CRLF + AWhat;
    CheckResult(ERR_CALC_VALUE);
    throw ERecover(ErrorText, ERR_CALC_VALUE); // not reached
}

// Stops the run: data the calculation needs is missing.
[[noreturn]] void dataFault(const QString &AName, const QString &AWhat)
{
    ErrorText = QStringLiteral("Manglende data for ") + AName + QStringLiteral(" :") + CRLF + AWhat;
    CheckResult(ERR_CALC_DATA);
    throw ERecover(ErrorText, ERR_CALC_DATA); // not reached
}

QString num(double v)
{
    return FloatToStrTrim(2, v);
}

// A / B where B carries current; a component that carries nothing is not limited.
double ratio(double A, double B)
{
    return B > 0 ? A / B : 1.0;
}

bool isEnd(const TSymbol *S)
{
    return S->State == ss_Out;
}

TSymbol *prevOf(const TSymbol *S)
{
    return S->ASymbolWire->PrevSymbol;
}

bool fedFromSupply(const TSymbol *S)
{
    const TSymbol *p = prevOf(S);
    return p && p->IsTilgang();
}

// Σ (a × current)² of the four currents, each rounded to 2 decimals and 0 when not above 0.
double currentSquares(double a, double c1, double c2, double c3, double c4)
{
    double sum = 0;
    for (double c : {c1, c2, c3, c4}) {
        const double x = a * (c > 0 ? RoundTo2Dec(c) : 0.0);
        sum += x * x;
    }
    return sum;
}

QString wireName(const TSymbol *S)
{
    const TSymbol *p = prevOf(S);
    return QStringLiteral("lederen fra ") + (p ? p->Name : QString()) + QStringLiteral(" til ") + S->Name;
}

// The section a conductor needs for its current at a temperature (the outer formula or the
// internal one). From 70 °C on a conductor carries nothing (its formulas would divide by zero
// or take the root of a negative number): one with current to carry needs more than any section
// and gets the largest the sizing gives; where its terminal holds it smaller, the terminal's cap
// then lowers the factor to 0, so the run goes on and shows the temperature it reaches.
double neededSection(bool AOuter, double T, double I)
{
    if (I > 0 && !(T < 70.0))
        return NextCrossSection(std::numeric_limits<double>::infinity());
    return AOuter ? YLedCrossSection(T, I) : ILedCrossSection(T, I);
}

// The loss of a component (or a support symbol) from its four current paths.
double componentLoss(const TSymbol &S, double ASf)
{
    const TVarmeRecord &V = S.VarmeRecord;
    const TSymbolWire &W = *S.ASymbolWire;
    const double currents[4] = {W.L1IeTot, W.L2IeTot, W.L3IeTot, W.NIeTot};
    bool carries = false;
    for (double c : currents)
        carries = carries || c != 0;
    // Without heat data (a label symbol) or without current there is no loss.
    if (V.StrucCode < 0 || !carries)
        return 0;
    if (V.DeltaP < 0)
        dataFault(S.Name, QStringLiteral("Effekttabet (DeltaP) mangler i komponentens varmedata."));
    if (!(S.I_n > 0))
        calcFault(S.Name, QStringLiteral("Mærkestrømmen In er ") + num(S.I_n) +
                              QStringLiteral(" A; effekttabet kan ikke beregnes."));
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
        double dp = V.DeltaP;
        if (k == 3 && V.DeltaPNul > 0 && V.DeltaPNul != V.DeltaP)
            dp = V.DeltaPNul;
        const double x = ASf * currents[k] / S.I_n;
        sum += dp * x * x;
    }
    if (!std::isfinite(sum))
        calcFault(S.Name, QStringLiteral("Effekttabet har ingen endelig værdi."));
    return sum;
}

} // namespace

void TSymbol::SetInTMax()
{
    const TVarmeRecord &V = VarmeRecord;
    const int code = V.StrucCode;
    if (code == 40 || (code >= 42 && code <= 49)) {
        const double limit = V.RefTemp >= DTemp ? V.O1 : V.O2;
        if (limit == -3) {
            InT = RoundTo1Dec(V.I_n);
        } else {
            const double den = limit - V.RefTemp;
            double q = den != 0 ? (limit - DTemp) / den : -1;
            if (den == 0)
                calcFault(Name, QStringLiteral("Grænsetemperaturen ") + num(limit) +
                                    QStringLiteral(" °C er lig med referencetemperaturen; mærkestrømmen kan ikke "
                                                   "omregnes."));
            // At and beyond its limit the component carries nothing: the formula's 0 at the
            // limit holds above it too, so a panel that gets that hot still shows its result.
            if (den > 0 && DTemp >= limit)
                q = 0;
            if (!(q >= 0) || !std::isfinite(q))
                calcFault(Name, QStringLiteral("Den antagne tavletemperatur ") + num(DTemp) +
                                    QStringLiteral(" °C ligger uden for komponentens grænsetemperatur ") +
                                    num(limit) + QStringLiteral(" °C."));
            InT = RoundTo1Dec(V.I_n * std::sqrt(q));
        }
        I_n = V.I_n;
    } else if (IsTilgang()) {
        InT = InputIe;
        if (SymbolList && SymbolList->MaaleTavle && SymbolList->MaaleTavle->VarmeRecord.I_n > 1)
            InT = SymbolList->MaaleTavle->VarmeRecord.I_n;
        I_n = InT;
    } else if (IsOutput()) {
        InT = RoundTo1Dec(IbAfg);
        I_n = InT;
    }
    IeB = InT;
}

void TSymbolList::Reset()
{
    MinSf = 1.0;
    MinSfStr.clear();
    for (TSymbol *s : *this)
        s->Reset();
}

void TSymbolList::SetInTMax()
{
    for (TSymbol *s : *this) {
        s->SetInTMax();
        s->ASymbolWire->ResetFaseIe();
        for (TSymbol *x : s->ExtraList) {
            x->ASymbolWire->Antal = s->ASymbolWire->Antal;
            x->SetInTMax();
            if (x->InT > 0 && x->InT < s->InT)
                s->InT = x->InT;
            x->ASymbolWire->ResetFaseIe();
        }
    }
}

int TSymbolList::SetLowIekomp()
{
    const int maxSteps = Count() + 1; // the chain was checked free of loops; stay bounded anyway
    for (TSymbol *e : *this) {
        if (!isEnd(e))
            continue;
        double low = e->InT;
        int steps = 0;
        for (TSymbol *p = e->SupplySymbol; p && steps < maxSteps; p = p->SupplySymbol, ++steps)
            if (p->InT > 0 && p->InT < low)
                low = p->InT;
        e->InK = low;
        TSymbolWire &w = *e->ASymbolWire;
        w.SetFaseIe(low);
        steps = 0;
        for (TSymbol *p = e->SupplySymbol; p && steps < maxSteps; p = p->SupplySymbol, ++steps) {
            TSymbolWire &pw = *p->ASymbolWire;
            pw.L1Ie += w.L1Ie;
            pw.L2Ie += w.L2Ie;
            pw.L3Ie += w.L3Ie;
            pw.L1L2Ie += w.L1L2Ie;
            pw.L2L3Ie += w.L2L3Ie;
            pw.L3L1Ie += w.L3L1Ie;
        }
    }
    return 0;
}

void TSymbolList::SetIeToInK()
{
    for (TSymbol *s : *this)
        s->Ie = s->InK > 0 ? s->InK : s->InT;
}

int TSymbolList::CalcIeKomp()
{
    for (TSymbol *s : *this) {
        s->ASymbolWire->CalcTotIe(); // Im: the largest line total
        s->IeKomp = s->ASymbolWire->Im;
    }
    return 0;
}

int TSymbolList::SetWireIe()
{
    for (TSymbol *s : *this) {
        for (int n = 1; n <= 4; ++n) {
            TInOutList &branch = s->SlList.GetListNo(n);
            if (branch.isEmpty())
                continue;
            // The loads of an outlet and of all after it: summed from the end of the chain, so
            // that a long branch costs one walk.
            TSymbolWire sum;
            for (qsizetype i = branch.size() - 1; i >= 0; --i) {
                TSymbol *o = branch.at(i);
                const TSymbolWire &ow = *o->ASymbolWire;
                sum.L1Ie += ow.L1Ie;
                sum.L2Ie += ow.L2Ie;
                sum.L3Ie += ow.L3Ie;
                sum.L1L2Ie += ow.L1L2Ie;
                sum.L2L3Ie += ow.L2L3Ie;
                sum.L3L1Ie += ow.L3L1Ie;
                sum.CalcTotIe();
                TSymbolWire &w = *o->ASymbolWire;
                w.PrevSymbol = i == 0 ? s : branch.at(i - 1);
                w.ImLed = sum.Im;
                w.L1Led = sum.L1IeTot;
                w.L2Led = sum.L2IeTot;
                w.L3Led = sum.L3IeTot;
                w.NLed = sum.NIeTot;
                w.AntalSlLed = sum.AntalSlLed;
            }
        }
        TInOutList &in = s->GetInList();
        if (in.size() == 1) {
            TSymbolWire &w = *s->ASymbolWire;
            w.ImLed = s->IeKomp;
            w.L1Led = w.L1IeTot;
            w.L2Led = w.L2IeTot;
            w.L3Led = w.L3IeTot;
            w.NLed = w.NIeTot;
            w.PrevSymbol = in.first();
        }
    }
    return 0;
}

void TSymbolList::SetLedTverAfgange()
{
    MinSf = 1.0;
    MinSfStr.clear();
    for (TSymbol *e : *this) {
        if (!isEnd(e))
            continue;
        e->IeB = e->IeKomp;
        double current;
        if (e->IsOutput()) {
            current = e->IeKomp;
        } else if (e->VarmeRecord.Kode == QLatin1Char('A')) {
            current = e->VarmeRecord.I_n;
        } else {
            current = e->VarmeRecord.I_n;
            int steps = 0;
            for (TSymbol *p = e->SupplySymbol; p && steps <= Count(); p = p->SupplySymbol, ++steps)
                if (p->VarmeRecord.Kode == QLatin1Char('A')) {
                    current = p->VarmeRecord.I_n;
                    break;
                }
        }
        double a = NextCrossSection(
            neededSection(true, OTemp, current));
        double c;
        if (e->IsOutput())
            c = e->SupplySymbol ? e->SupplySymbol->GetMaxSlmm() : -1;
        else
            c = e->VarmeRecord.SMax1;
        if (c > 0 && c < a) {
            a = c;
            const double d = RoundTo1Dec(YLedCurrent(OTemp, c));
            if (e->InT > d) {
                e->IeB = d;
                e->CurSf = ratio(e->IeB, e->IeKomp);
                if (e->CurSf < MinSf) {
                    MinSf = e->CurSf;
                    // A capped conductor limits the panel: say which.
                    MinSfStr = QStringLiteral("Da afgående leder fra ") + e->Name + QStringLiteral(" Iz(") +
                               FloatToStrTrim(2, d) + QStringLiteral(") < Ie(") + FloatToStrTrim(2, e->IeKomp) +
                               QLatin1Char(')');
                }
            }
        }
        TWireInOut &out = *e->ASymbolWire->WireOut;
        out.SYdreCalc = a;
        out.SMax = c > 0 ? c : 1000;
    }
}

void TSymbolList::SetLedTver()
{
    // The common units and their usable sections, looked up once per call: a unit with a long
    // branch is the feeder of every outlet on it.
    const QSet<TSymbol *> units(SlList.begin(), SlList.end());
    QHash<TSymbol *, double> unitMax;
    auto maxOfUnit = [&unitMax](TSymbol *u) {
        auto it = unitMax.find(u);
        if (it == unitMax.end())
            it = unitMax.insert(u, u->GetMaxSlmm());
        return it.value();
    };
    for (TSymbol *s : *this) {
        s->IeB = s->IeKomp;
        if (s->IsOutput())
            continue;
        if (!isEnd(s)) {
            s->CurSf = 1.0;
            if (s->InT < s->IeKomp) {
                s->IeB = s->InT;
                s->CurSf = ratio(s->InT, s->IeKomp);
                if (s->CurSf < MinSf) {
                    MinSf = s->CurSf;
                    MinSfStr = QStringLiteral("Da ") + s->Name + QStringLiteral(" InT(") + FloatToStrTrim(2, s->InT) +
                               QStringLiteral(") < Ie(") + FloatToStrTrim(2, s->IeKomp) + QLatin1Char(')');
                }
            }
        }
        if (s->IsTilgang())
            continue;
        const bool fed = fedFromSupply(s);
        TSymbolWire &w = *s->ASymbolWire;
        double S;
        const double sizing = s->InT >= w.ImLed ? (fed ? s->VarmeRecord.I_n : w.ImLed) : s->InT;
        S = neededSection(fed, fed ? OTemp : DTemp, sizing);
        S = NextCrossSection(S);
        TSymbol *prev = w.PrevSymbol;
        const double own = s->VarmeRecord.SMax1;
        double M = own;
        if (prev)
            M = units.contains(prev) ? maxOfUnit(prev) : prev->VarmeRecord.SMax1;
        if (M > own || M < 1)
            M = own;
        // A limit not above 0 is not known: the terminal does not cap the conductor.
        if (M > 0 && M < S) {
            S = M;
            const double d = RoundTo1Dec(fed ? YLedCurrent(OTemp, M) : ILedCurrent(DTemp, M));
            if (s->InT > d) {
                s->IeB = d;
                s->CurSf = ratio(s->IeB, s->IeKomp);
                if (s->CurSf < MinSf) {
                    MinSf = s->CurSf;
                    MinSfStr = QStringLiteral("Da leder til ") + s->Name + QStringLiteral(" Iz(") + FloatToStrTrim(2, d) +
                               QStringLiteral(") < Ie(") + FloatToStrTrim(2, s->IeKomp) + QLatin1Char(')');
                }
            }
        }
        S = NextCrossSection(S);
        if (fed)
            w.WireIn->SYdreCalc = S;
        else
            w.WireIn->SIntCalc = S;
        w.WireIn->SMax = M;
    }
}

void TSymbolList::SetSlTver()
{
    for (TSymbol *D : SlList) {
        const bool hasA = D->GetOutList().HasOutlistCodeA();
        bool fixed = false;
        D->CurSf = 1.0;
        if (D->IsTilgang())
            continue;
        if (D->InT < D->IeKomp) {
            D->IeB = D->InT;
            D->CurSf = ratio(D->InT, D->IeKomp);
            if (D->CurSf < MinSf) {
                MinSf = D->CurSf;
                MinSfStr = QStringLiteral("Da ") + D->Name + QStringLiteral(" InT(") + FloatToStrTrim(2, D->InT) +
                           QStringLiteral(") < Ie(") + FloatToStrTrim(2, D->IeKomp) + QLatin1Char(')');
            }
        }
        double Imax = 0;
        for (int n = 1; n <= 4; ++n)
            Imax = qMax(Imax, D->SlList.GetListNo(n).GetMaxIe());
        double S = neededSection(false, DTemp, D->InT >= Imax ? Imax : D->InT);
        double MaxS = D->GetMaxSlmm();
        if (hasA && DefSlS <= MaxS && DefSlS > S)
            S = DefSlS;
        if (hasA && DefSlS2 > 0 && DefSlS2 <= MaxS) {
            S = DefSlS2;
            MaxS = DefSlS2;
            fixed = true;
        } else if (hasA && DefSlS > S && MaxS <= DefSlS && MaxS > S) {
            S = MaxS;
        }
        const bool limited =
            (MaxS > 0 && NextCrossSection(S) > MaxS) || (fixed && ILedCurrent(DTemp, MaxS) < Imax);
        if (limited) {
            S = MaxS;
            const double d = ILedCurrent(DTemp, MaxS);
            if (D->InT > d) {
                if (D->SlList.GetUsedOuts() > 1) {
                    D->CurSf = ratio(d, Imax);
                } else {
                    D->IeB = d;
                    D->CurSf = ratio(D->IeB, D->IeKomp);
                }
                if (D->CurSf < MinSf) {
                    MinSf = D->CurSf;
                    MinSfStr = QStringLiteral("Da ") + D->Name + QStringLiteral(" Ieb(") + FloatToStrTrim(2, D->IeB) +
                               QStringLiteral(") < Ie(") + FloatToStrTrim(2, D->IeKomp) + QLatin1Char(')');
                }
            }
        }
        S = NextCrossSection(S);
        D->GetOutList().SetAllSmm(S);
    }
}

void TSymbolList::SetDeltaP(double ASf)
{
    DPKonst = 0;
    DPKomp = 0;
    QList<TSymbol *> trace;
    TraceFromTilgang(trace);
    auto add = [&](TSymbol &s) {
        s.DPKomp = componentLoss(s, ASf);
        DPKomp += RoundTo2Dec(s.DPKomp);
        if (s.VarmeRecord.PKonst > 0)
            DPKonst += RoundTo2Dec(s.VarmeRecord.PKonst);
    };
    for (TSymbol *s : trace) {
        if (s->IsTilgang() || s->IsOutput())
            continue;
        add(*s);
        for (TSymbol *x : s->ExtraList) {
            x->IeKomp = s->IeKomp;
            TSymbolWire &xw = *x->ASymbolWire;
            const TSymbolWire &sw = *s->ASymbolWire;
            xw.L1IeTot = sw.L1IeTot;
            xw.L2IeTot = sw.L2IeTot;
            xw.L3IeTot = sw.L3IeTot;
            xw.NIeTot = sw.NIeTot;
            add(*x);
        }
    }
    for (TSymbol *s : NoneConnList)
        if (s->VarmeRecord.StrucCode == 47) {
            if (s->DPKomp > 0)
                DPKomp += RoundTo2Dec(s->DPKomp);
            if (s->VarmeRecord.PKonst > 0)
                DPKonst += RoundTo2Dec(s->VarmeRecord.PKonst);
        }
    for (TSymbol *s : BlockModulList)
        if (s->BlockModul.PKonstComp > 0)
            DPKonst += RoundTo2Dec(s->BlockModul.PKonstComp);
    DPKompAll = DPKomp + DPKonst;
}

void TSymbolList::SetRLed(double ASf)
{
    const double a = RoundTo2Dec(ASf);
    DPILed = 0;
    DPYLed = 0;
    QList<TSymbol *> trace;
    TraceFromTilgang(trace);
    // The loss of a conductor of a table type; its resistance must be in the table.
    auto cableLoss = [&](const QString &AName, TWireInOut &W, double ASection, double sq) {
        W.RLed = ConductorResistance(W.WType, ASection);
        if (W.RLed < 0) {
            if (sq > 0)
                dataFault(AName, QStringLiteral("Ingen modstand for ledertype ") + ConductorTypeName(W.WType, W.WChosenTypeName) +
                                     QStringLiteral(" med tværsnittet ") + num(ASection) + QStringLiteral(" mm2."));
            W.DPLed = 0;
            return;
        }
        W.DPLed = RoundTo2Dec(sq * W.RLed * W.GetUsedLen() * 0.001);
        if (!std::isfinite(W.DPLed))
            calcFault(AName, QStringLiteral("Ledertabet har ingen endelig værdi."));
    };
    for (TSymbol *s : trace) {
        if (s->IsTilgang() || s->IsOutput() || fedFromSupply(s))
            continue;
        TSymbolWire &w = *s->ASymbolWire;
        TWireInOut &in = *w.WireIn;
        const double sq = currentSquares(1.0, w.L1Led, w.L2Led, w.L3Led, w.NLed);
        if (in.WType == 3) {
            const TSymbol *B = GetSlSkinne(in.WChosenTypeName);
            if (!B)
                continue;
            const TVarmeRecord &V = B->VarmeRecord;
            in.SkinneIe = TempCorrectCurrent(V.I_n, V.O2, DTemp, V.RefTemp);
            if (sq > 0 && V.DeltaP < 0)
                dataFault(B->Name, QStringLiteral("Effekttabet (DeltaP) mangler i samleskinnens varmedata."));
            if (sq > 0 && !(in.SkinneIe > 0))
                calcFault(B->Name, QStringLiteral("Samleskinnens mærkestrøm er ") + num(in.SkinneIe) +
                                       QStringLiteral(" A; tabet i ") + wireName(s) + QStringLiteral(" kan ikke beregnes."));
            const double r = in.SkinneIe > 0 ? a / in.SkinneIe : 0;
            in.DPLed = RoundTo2Dec(V.DeltaP * in.SLenCalc * sq * r * r);
        } else if (s->IsVigi) {
            in.RLed = ConductorResistance(in.WType, in.GetUsedSInt());
            in.DPLed = 0;
        } else {
            cableLoss(wireName(s), in, in.GetUsedSInt(), a * a * sq);
        }
        DPILed += in.DPLed;
    }
    for (TSymbol *s : *this) {
        if (s->IsOutput() || !fedFromSupply(s))
            continue;
        TSymbolWire &w = *s->ASymbolWire;
        cableLoss(wireName(s), *w.WireIn, w.WireIn->GetUsedSYdre(),
                  currentSquares(a, w.L1Led, w.L2Led, w.L3Led, w.NLed));
        DPYLed += w.WireIn->DPLed;
    }
    for (TSymbol *e : *this) {
        if (!isEnd(e) || e->IsTilgang())
            continue;
        TSymbolWire &w = *e->ASymbolWire;
        cableLoss(QStringLiteral("den afgående leder fra ") + e->Name, *w.WireOut, w.WireOut->GetUsedSYdre(),
                  currentSquares(a, w.L1IeTot, w.L2IeTot, w.L3IeTot, w.NIeTot));
        DPYLed += w.WireOut->DPLed;
    }
    DPLedAll = DPILed + DPYLed;
    DPAll = RoundTo2Dec(DPKompAll) + RoundTo2Dec(DPLedAll);
}

double TSymbolList::GetDeltaTempTavle() const
{
    if (!MaxTavle)
        return 0;
    const double all = TavleGetAllMdlCount();
    const double den = all * MaxTavle->VarmeRecord.K3;
    if (!(den > 0))
        calcFault(MaxTavle->Name, QStringLiteral("Modulantal ") + num(all) + QStringLiteral(" og faktor K3 ") +
                                      num(MaxTavle->VarmeRecord.K3) +
                                      QStringLiteral(" giver ingen temperaturstigning for tavlen."));
    const double rise = MaxTavle->Mdl * MaxTavle->VarmeRecord.K2 / den * DPAll;
    if (!std::isfinite(rise))
        calcFault(MaxTavle->Name, QStringLiteral("Temperaturstigningen har ingen endelig værdi."));
    return rise;
}

std::unique_ptr<QStringList> TSymbolList::CheckLedderMm()
{
    auto list = std::make_unique<QStringList>();
    QList<TSymbol *> trace;
    TraceFromTilgang(trace);
    for (TSymbol *s : trace) {
        if (s->IsTilgang() || s->IsOutput())
            continue;
        const double smax = s->VarmeRecord.SMax1;
        // A terminal size not above 0 is not known: the size checks have nothing to compare
        // with, the step check does not need it.
        const bool known = smax > 0;
        double mn = 0, mx = 0, total = 0;
        s->SlList.GetMinMaxSlmm(mn, mx, total);
        if (known && total > smax)
            *list << QStringLiteral("Leder(e) fra ") + s->Name + QStringLiteral(" er for stor(e) : ") +
                         FloatToStrTrim(2, total) + QStringLiteral(" mm2.") + CRLF +
                         QStringLiteral("Største anvendelige ledertværsnit er ") + FloatToStrTrim(2, smax) +
                         QStringLiteral(" mm2.")
                  << QString();
        if (mn > 0 && mx > 0 && mn != 9999 && !CrossSectionStepOk(mn, mx))
            *list << QStringLiteral("Spring på ledere fra ") + s->Name + QStringLiteral(" er for stor : ") +
                         FloatToStrTrim(2, mn) + QStringLiteral(" og ") + FloatToStrTrim(2, mx) +
                         QStringLiteral(" mm2.") + CRLF + QStringLiteral("Ledertværsnittene må maks. springe med et trin.")
                  << QString();
        if (!fedFromSupply(s)) {
            TSymbolWire &w = *s->ASymbolWire;
            s->SIn = s->IsVigi ? 0 : w.WireIn->GetUsedSInt();
            double b = s->SIn;
            TSymbol *next = w.NextSymbol;
            if (next && next->ASymbolWire->PrevSymbol == s)
                b += next->ASymbolWire->WireIn->GetUsedSInt();
            if (known && b > smax)
                *list << QStringLiteral("Leder(e) til ") + s->Name + QStringLiteral(" er for stor(e) : ") +
                             FloatToStrTrim(2, b) + QStringLiteral(" mm2.") + CRLF +
                             QStringLiteral("Største anvendelige ledertværsnit er ") + FloatToStrTrim(2, smax) +
                             QStringLiteral(" mm2.")
                      << QString();
        }
    }
    if (list->isEmpty())
        return nullptr;
    return list;
}

double TSymbolList::GetMaxTemp() const
{
    double result = 1000;
    for (TSymbol *s : *this)
        if (s->VarmeRecord.MaxTemp > 0 && s->VarmeRecord.MaxTemp < result)
            result = s->VarmeRecord.MaxTemp;
    return result;
}

double TSymbolList::GetMaxOverStrSlmm() const
{
    double result = 999;
    for (TSymbol *s : *this)
        if (s->VarmeRecord.Kode == QLatin1Char('A') && s->VarmeRecord.SMax1 > 0 && s->VarmeRecord.SMax1 < result)
            result = s->VarmeRecord.SMax1;
    return result == 999 ? 0 : result;
}
