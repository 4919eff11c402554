/*
 * Holds the calculation settings, conductor tables and formulas, and the electrical behaviour of
 * drawing components. For a component, InitNames turns the phase text into flags, SetFaseIe
 * spreads a current over those phases, and CalcTotIe combines phase and line-to-line currents into
 * totals; GetAllIe2 does the last step for a whole list. Supply links come from SetSupplySymbol,
 * which must run before SetMaxSlIn and CheckWires because both read the link. Changes to names and
 * pin labels are written back to the drawing through OleClient.
 */
#include "dimension/model/SymUnt.h"

#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/FaseDlg.h"

#include <cmath>

// These starting values are repeated in ResetCalcSettings; a changed default must be changed in
// both places, or a reset gives other results than a fresh start.
double OTemp = 25.0;
double DTemp = 45.0;
double MaxDTemp = 45.0;
double TavleIexSf = 0.0;
double Sf = 1.0;
int DefLType = 0;
double DefSlS = 4.0;
double DefSlS2 = -1.0;
double SkinneS = 6.0;
double InputIe = 1000.0;

std::unique_ptr<QStringList> CrossSectionList;

void ResetCalcSettings()
{
    OTemp = 25.0;
    DTemp = 45.0;
    MaxDTemp = 45.0;
    TavleIexSf = 0.0;
    Sf = 1.0;
    DefLType = 0;
    DefSlS = 4.0;
    DefSlS2 = -1.0;
    SkinneS = 6.0;
    InputIe = 1000.0;
}

namespace
{

// Ordered by size, since CrossSectionStepOk counts steps by position. Each text must be spelled as
// FloatToStrG writes the number, because sectionPos searches by string.
const QStringList StandardSections = {
    QStringLiteral("1.5"), QStringLiteral("2.5"), QStringLiteral("4"),   QStringLiteral("6"),
    QStringLiteral("10"),  QStringLiteral("16"),  QStringLiteral("25"),  QStringLiteral("35"),
    QStringLiteral("50"),  QStringLiteral("70"),  QStringLiteral("95"),  QStringLiteral("120"),
    QStringLiteral("150"), QStringLiteral("185"), QStringLiteral("240")};

// r is indexed by conductor type 0 to 2, as in ConductorTypeName: flexible, rigid copper, rigid
// aluminium. -1 means there is no value for that type at that section, such as aluminium below 16.
struct ResistanceRow {
    int key; // section × 100
    double r[3];
};

const ResistanceRow ResistanceTable[] = {
    {75, {31.2, -1, -1}},
    {100, {23.4, -1, -1}},
    {150, {15.96, 14.52, -1}},
    {250, {9.576, 8.892, -1}},
    {400, {5.94, 5.532, -1}},
    {600, {3.96, 3.696, -1}},
    {1000, {2.292, 2.196, -1}},
    {1600, {1.452, 1.38, 2.292}},
    {2500, {0.9364, 0.8729, 1.44}},
    {3500, {0.6654, 0.6295, 1.0418}},
    {5000, {0.4642, 0.4654, 0.7696}},
    {7000, {0.3278, 0.323, 0.5322}},
    {9500, {0.2491, 0.2335, 0.3848}},
    {12000, {0.1956, 0.1861, 0.3047}},
    {15000, {0.1578, 0.1519, 0.2485}},
    {18500, {0.13092, 0.1228, 0.1985}},
    {24000, {0.10092, 0.0955, 0.1523}},
};

// Trunc(v × 100) kept within an int; values out of range give 0 (found nowhere).
long long hundredths(double v)
{
    const double x = std::trunc(v * 100.0);
    // Converting a non-finite or too large double to an integer is undefined, so such values are
    // turned into 0 before the cast.
    if (!std::isfinite(x) || std::fabs(x) > 1e15)
        return 0;
    return static_cast<long long>(x);
}

// √((70 − T) / 40); 0 at or above 70 °C.
double tempFactor(double T)
{
    return T < 70.0 ? std::sqrt((70.0 - T) / 40.0) : 0.0;
}

// Position in the standard row, or -1 for a section that is zero, negative or not standard. For
// example 2.5 becomes 250 hundredths, then the text 2.5, which is position 1.
int sectionPos(double v)
{
    const long long h = hundredths(v);
    if (h <= 0)
        return -1;
    return int(StandardSections.indexOf(FloatToStrG(double(h) / 100.0)));
}

} // namespace

void InitCrossSections()
{
    CrossSectionList = std::make_unique<QStringList>(StandardSections);
}

void FreeCrossSections()
{
    CrossSectionList.reset();
}

// Rounds up to the nearest listed size, so 11 gives 16 and zero or less gives 1.5. The largest
// answer is 95.
double NextCrossSection(double A)
{
    static const double steps[] = {1.5, 2.5, 4, 6, 10, 16, 25, 35, 50, 70};
    for (double s : steps)
        if (s >= A)
            return s;
    return 95;
}

// Two sections may differ by at most one standard size: 16 and 25 are neighbours and pass, 10 and
// 25 are two positions apart and fail. A section outside the standard row cannot be judged and
// passes.
bool CrossSectionStepOk(double A, double B)
{
    const int a = sectionPos(A);
    const int b = sectionPos(B);
    if (a < 0 || b < 0)
        return true;
    return std::abs(a - b) <= 1;
}

QString ConductorTypeName(int AType, const QString &AText)
{
    switch (AType) {
    case 0:
        return QStringLiteral("Bøjelig");
    case 2:
        return QStringLiteral("Stiv [Al]");
    case 3:
        return AText;
    default:
        return QStringLiteral("Stiv [Cu]");
    }
}

// Only an exact table section matches; there is no interpolation. Type 1 at 25 looks up key 2500
// and gives 0.8729, while an unknown section or type gives -1, which callers must not use as a
// resistance.
double ConductorResistance(int AType, double ASection)
{
    if (AType < 0 || AType > 2)
        return -1;
    const long long key = hundredths(ASection);
    for (const ResistanceRow &row : ResistanceTable)
        if (row.key == key)
            return row.r[AType];
    return -1;
}

// A power law in the section, scaled by temperature. The factor is 1 at 30 °C, so section 1 gives
// 11.84 there, and the result falls to 0 at 70 °C.
double YLedCurrent(double T, double A)
{
    if (A <= 0)
        return 0;
    return 11.84 * std::pow(A, 0.628) * tempFactor(T);
}

double ILedCurrent(double T, double A)
{
    if (A <= 0)
        return 0;
    return 12.9 * std::pow(A, 0.64) * tempFactor(T);
}

// Uses its own constants and exponent, so it is not the exact inverse of YLedCurrent. The
// temperature is tested first: at 70 °C or above the answer is -1 even for zero current.
double YLedCrossSection(double T, double I)
{
    const double f = tempFactor(T);
    if (f <= 0)
        return -1;
    if (I <= 0)
        return 0;
    return std::pow(I / (11.65 * f), 1.0 / 0.6005);
}

// Inverts ILedCurrent with the same 12.9 and 0.64, so the two constants must be changed together
// in both functions.
double ILedCrossSection(double T, double I)
{
    const double f = tempFactor(T);
    if (f <= 0)
        return -1;
    if (I <= 0)
        return 0;
    return std::pow(I / (12.9 * f), 1.0 / 0.64);
}

// Scales a current given at temperature T2 to temperature T1 by the root of the remaining margins
// to TMax. With TMax 70, T1 61 and T2 34 the margins are 9 and 36, so the current is halved.
double TempCorrectCurrent(double I, double TMax, double T1, double T2)
{
    const double den = TMax - T2;
    // At and beyond its limit temperature the part carries nothing: the formula's 0 at the
    // limit holds above it too.
    if (den > 0 && T1 >= TMax)
        return 0;
    // With T2 equal to TMax there is no ratio; -1 marks that, and the test below then returns the
    // current unchanged. The negated comparison also catches NaN.
    const double q = den != 0 ? (TMax - T1) / den : -1;
    if (!(q >= 0) || !std::isfinite(q))
        return I;
    return I * std::sqrt(q);
}

// Rounds the distance up to a whole 50, adds 50 for the allowance and divides by 1000. A distance
// of 120 becomes 150, with allowance 200, so 0.2 is returned; a distance below 1 counts as 10 and
// becomes 50.
double ConductorLength(bool AddAllowance, int ADistance)
{
    long long d = ADistance < 1 ? 10 : ADistance;
    d = (d + 49) / 50 * 50;
    if (AddAllowance)
        d += 50;
    return RoundTo2Dec(double(d) / 1000.0);
}

// --- TSymbolWire ---

TSymbolWire::TSymbolWire() : WireIn(std::make_unique<TWireInOut>()), WireOut(std::make_unique<TWireInOut>()) {}

TSymbolWire::~TSymbolWire() = default;

// Clears the calculated values only. The phase flags and names from InitNames stay, so a new
// calculation can start without parsing the text again.
void TSymbolWire::Reset()
{
    for (TWireInOut *w : {WireIn.get(), WireOut.get()}) {
        w->SIntCalc = -1;
        w->SYdreCalc = -1;
    }
    L1IeTot = L2IeTot = L3IeTot = 0;
    L1Ie = L2Ie = L3Ie = 0;
    L1L2Ie = L2L3Ie = L3L1Ie = 0;
    NIeTot = Im = ImLed = 0;
    L1Led = L2Led = L3Led = NLed = 0;
}

// Each recognised part is cut out of a working copy, and what remains decides the result: anything
// but blanks at the ends makes the text invalid. "L1 L2 N" leaves only blanks and is valid; "L1,N"
// leaves a comma in Rest and returns false.
bool TSymbolWire::InitNames(const QString &Names)
{
    WireNames = Names;
    L1 = L2 = L3 = N = NP = false;
    QString work = Names;
    auto take = [&work](const QString &part) {
        const qsizetype p = work.indexOf(part);
        if (p < 0)
            return false;
        work.remove(p, part.size());
        return true;
    };
    L1 = take(QStringLiteral("L1"));
    L2 = take(QStringLiteral("L2"));
    L3 = take(QStringLiteral("L3"));
    // N+ must be taken before N, otherwise N would match inside it and leave a stray plus sign in
    // Rest.
    NP = take(QStringLiteral("N+"));
    N = take(QStringLiteral("N"));
    Rest = work.trimmed();
    // N and N+ count as one conductor together, and the count stops at 3: L1, L2, L3 and N give 3,
    // not 4.
    Antal = qMin(3, int(L1) + int(L2) + int(L3) + ((N || NP) ? 1 : 0));
    return Rest.isEmpty();
}

// Returns the first conductor this component uses that the other lacks, or an empty string when
// none is found. A need for N is met by either N or N+ on the other side.
QString TSymbolWire::HasSymbolWires(const TSymbolWire &ASymbolWire) const
{
    if (L1 && !ASymbolWire.L1)
        return QStringLiteral("L1");
    if (L2 && !ASymbolWire.L2)
        return QStringLiteral("L2");
    if (L3 && !ASymbolWire.L3)
        return QStringLiteral("L3");
    if (N && !ASymbolWire.N && !ASymbolWire.NP)
        return QStringLiteral("N");
    return QString();
}

void TSymbolWire::ResetFaseIe()
{
    L1Ie = L2Ie = L3Ie = 0;
    L1L2Ie = L2L3Ie = L3L1Ie = 0;
}

// Two phases without N form a line-to-line load, so the current is stored once for the pair: 10 on
// L1 and L2 sets L1L2Ie to 10 and leaves L1Ie at 0. In other cases each connected phase gets the
// full current.
void TSymbolWire::SetFaseIe(double AInt)
{
    ResetFaseIe();
    const int lines = int(L1) + int(L2) + int(L3);
    if (!N && lines == 2) {
        if (L1 && L2)
            L1L2Ie = AInt;
        else if (L2 && L3)
            L2L3Ie = AInt;
        else
            L3L1Ie = AInt;
        return;
    }
    if (L1)
        L1Ie = AInt;
    if (L2)
        L2Ie = AInt;
    if (L3)
        L3Ie = AInt;
}

void TSymbolWire::CalcTotIe()
{
    const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
    // The two pair currents lie 30 degrees to either side of the phase's own current, so they are
    // added as components along and across it. L1L2Ie of 10 alone gives 8.66 and -5, total 10 in
    // L1; three equal pairs of 10 cancel across and give 17.3.
    auto total = [&](double own, double pa, double pb, double bPlus, double bMinus) {
        const double a = own + c30 * (pa + pb);
        const double b = s30 * (bPlus - bMinus);
        return RoundTo1Dec(std::sqrt(a * a + b * b));
    };
    L1IeTot = total(L1Ie, L1L2Ie, L3L1Ie, L3L1Ie, L1L2Ie);
    L2IeTot = total(L2Ie, L2L3Ie, L1L2Ie, L1L2Ie, L2L3Ie);
    L3IeTot = total(L3Ie, L3L1Ie, L2L3Ie, L2L3Ie, L3L1Ie);
    const double c240 = std::cos(4 * M_PI / 3), s240 = std::sin(4 * M_PI / 3);
    const double c120 = std::cos(2 * M_PI / 3), s120 = std::sin(2 * M_PI / 3);
    // The neutral carries the vector sum of the phase currents at 0, 240 and 120 degrees, so equal
    // loads cancel to 0 and 10 on L1 alone gives 10. Pair currents return through the other phase
    // and are left out.
    const double C = L1Ie + c240 * L2Ie + c120 * L3Ie;
    const double S = s240 * L2Ie + s120 * L3Ie;
    NIeTot = RoundTo1Dec(std::sqrt(C * C + S * S));
    // One more than the number of loaded phases, at most 3: a single loaded phase gives 2.
    AntalSlLed = qMin(3, 1 + int(L1IeTot != 0) + int(L2IeTot != 0) + int(L3IeTot != 0));
    Im = L1IeTot;
    if (L2IeTot > Im)
        Im = L2IeTot;
    if (L3IeTot > Im)
        Im = L3IeTot;
}

// --- TInOutList ---

double TInOutList::GetMaxLedmm() const
{
    // 1000 stands for no limit, and remains the answer for an empty list or one without positive
    // limits.
    double result = 1000;
    for (qsizetype i = 0; i < size(); ++i) {
        const TVarmeRecord &v = at(i)->VarmeRecord;
        // The last symbol is limited by SMax1 and those before it by SMax2, so the order of the
        // list affects the result.
        const double s = i + 1 < size() ? v.SMax2 : v.SMax1;
        if (s > 0 && s < result)
            result = s;
    }
    return result;
}

// Adds to whatever W already holds, so W must start with zero phase currents. Currents are summed
// per phase before totalling because totals cannot simply be added: 10 on L1 and 10 on L2 give a
// highest current of 10, not 20.
double TInOutList::GetAllIe2(TSymbolWire &W) const
{
    for (TSymbol *s : *this) {
        const TSymbolWire &o = *s->ASymbolWire;
        W.L1Ie += o.L1Ie;
        W.L2Ie += o.L2Ie;
        W.L3Ie += o.L3Ie;
        W.L1L2Ie += o.L1L2Ie;
        W.L2L3Ie += o.L2L3Ie;
        W.L3L1Ie += o.L3L1Ie;
    }
    W.CalcTotIe();
    return W.Im;
}

void TInOutList::CopyList(const QList<TSymbol *> *AList)
{
    clear();
    if (AList)
        append(*AList);
}

void TInOutList::SetAllSmm(double ASmm)
{
    for (TSymbol *s : *this)
        s->ASymbolWire->WireIn->SIntCalc = ASmm;
}

bool TInOutList::HasOutlistCodeA() const
{
    for (TSymbol *s : *this)
        if (s->VarmeRecord.Kode == QLatin1Char('A'))
            return true;
    return false;
}

int TInOutList::GetIndexByName(const QString &AName) const
{
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i)->Name.compare(AName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Moves symbols from AList to this list in the order of the names in AString. A name counts only
// when closed by #, so "F1#F2" moves F1 alone. Unknown names are skipped, and symbols not named
// stay in AList.
void TInOutList::SetAsOld(TInOutList &AList, const QString &AString)
{
    QString rest = AString;
    qsizetype p;
    while ((p = rest.indexOf(QLatin1Char('#'))) >= 0) {
        const QString name = rest.left(p).toUpper();
        rest.remove(0, p + 1);
        const int i = AList.GetIndexByName(name);
        if (i >= 0) {
            append(AList.at(i));
            AList.removeAt(i);
        }
    }
}

double TInOutList::GetMaxIe() const
{
    return isEmpty() ? 0 : first()->ASymbolWire->ImLed;
}

// --- TSlLister ---

bool TSlLister::IsNotEmpty() const
{
    return !OutList1.isEmpty() || !OutList2.isEmpty() || !OutList3.isEmpty() || !OutList4.isEmpty();
}

// Any number other than 1 to 3 gives the fourth list, so a wrong number is not reported.
TInOutList &TSlLister::GetListNo(int ANo)
{
    switch (ANo) {
    case 1:
        return OutList1;
    case 2:
        return OutList2;
    case 3:
        return OutList3;
    default:
        return OutList4;
    }
}

// Each non-empty list is represented by its first symbol, with a vigi counted as 0. Sections of 4
// and 6 give minimum 4, maximum 6 and total 10; when no section is positive AMin stays 9999.
void TSlLister::GetMinMaxSlmm(double &AMin, double &AMax, double &ATotal) const
{
    AMin = 9999;
    AMax = 0;
    ATotal = 0;
    for (const TInOutList *l : {&OutList1, &OutList2, &OutList3, &OutList4}) {
        if (l->isEmpty())
            continue;
        const TSymbol *first = l->first();
        const double s = first->IsVigi ? 0 : first->ASymbolWire->WireIn->GetUsedSInt();
        ATotal += s;
        if (s > 0 && s < AMin)
            AMin = s;
        if (s > AMax)
            AMax = s;
    }
}

int TSlLister::GetUsedOuts() const
{
    return int(!OutList1.isEmpty()) + int(!OutList2.isEmpty()) + int(!OutList3.isEmpty()) +
           int(!OutList4.isEmpty());
}

// --- TSymbol ---

TSymbol::TSymbol() : ASymbolWire(std::make_unique<TSymbolWire>()) {}

TSymbol::~TSymbol() = default;

// The caller owns the copy. Pointers such as SupplySymbol and FaseConn are shared with the
// original, while the wires, the connection lists and SlList are not copied and start fresh. A new
// member has to be added here by hand to be carried over.
TSymbol *TSymbol::CopyMe() const
{
    auto *c = new TSymbol;
    c->hSymbol = hSymbol;
    c->PageIndex = PageIndex;
    c->SymbolIndex = SymbolIndex;
    c->Name = Name;
    c->TypeText = TypeText;
    c->Article = Article;
    c->FunctionText = FunctionText;
    c->Position = Position;
    c->SymbolType = SymbolType;
    c->SymbolBox = SymbolBox;
    c->Quantity = Quantity;
    c->Bemerk = Bemerk;
    c->Fabrikat = Fabrikat;
    c->Mdl = Mdl;
    c->Tornu = Tornu;
    c->Vgt = Vgt;
    c->VarmeData = VarmeData;
    c->VarmeRecord = VarmeRecord;
    c->BlockModul = BlockModul;
    c->SupplySymbol = SupplySymbol;
    c->IbAfg = IbAfg;
    c->MaxAfgang = MaxAfgang;
    c->I_n = I_n;
    c->InT = InT;
    c->InK = InK;
    c->IeKomp = IeKomp;
    c->IeB = IeB;
    c->Ie = Ie;
    c->DPKomp = DPKomp;
    c->State = State;
    c->FaseConn = FaseConn;
    c->SIn = SIn;
    c->SlText = SlText;
    c->Used = Used;
    c->IeSet = IeSet;
    c->LedSet = LedSet;
    c->Sl = Sl;
    c->CurSf = CurSf;
    c->MaxSlIn = MaxSlIn;
    c->MaxSlOut = MaxSlOut;
    c->IsBlockModul = IsBlockModul;
    c->IsVigi = IsVigi;
    c->VigiConnTo = VigiConnTo;
    c->VigiSymbol = VigiSymbol;
    return c;
}

void TSymbol::Reset()
{
    ASymbolWire->Reset();
    MaxAfgang = nullptr;
    IeB = InT = Ie = 0;
    IeSet = false;
    CurSf = 1.0;
}

void TSymbol::GetTilgangWires(bool &AL1, bool &AL2, bool &AL3, bool &AN) const
{
    AL1 = ASymbolWire->L1;
    AL2 = ASymbolWire->L2;
    AL3 = ASymbolWire->L3;
    AN = ASymbolWire->N || ASymbolWire->NP;
}

// Both list getters test only the first list's AType and otherwise fall back to the second, so the
// two lists must carry opposite types.
TInOutList &TSymbol::GetInList()
{
    return ConnToSymList1.AType == QLatin1String("IN") ? ConnToSymList1 : ConnToSymList2;
}

TInOutList &TSymbol::GetOutList()
{
    return ConnToSymList1.AType == QLatin1String("OUT") ? ConnToSymList1 : ConnToSymList2;
}

// A supplier is accepted only if the link exists both ways: it is in this symbol's in-list and has
// this symbol in its out-list. Both sides must be filled first. The first match wins, and the link
// is null without one.
void TSymbol::SetSupplySymbol()
{
    SupplySymbol = nullptr;
    for (TSymbol *s : GetInList())
        if (s->GetOutList().contains(this)) {
            SupplySymbol = s;
            return;
        }
}

double TSymbol::GetMaxSlmm()
{
    // An incoming supply sets no limit of its own, which 1000 expresses.
    const double own1 = IsTilgang() ? 1000 : VarmeRecord.SMax1;
    if (SlList.IsNotEmpty()) {
        double m = 1000, t = 0;
        if (!SlList.OutList2.isEmpty())
            m = SlList.OutList2.GetMaxLedmm();
        if (!SlList.OutList1.isEmpty())
            t = SlList.OutList1.GetMaxLedmm();
        if (m > t)
            m = t;
        if (!SlList.OutList3.isEmpty())
            t = SlList.OutList3.GetMaxLedmm();
        if (m > t)
            m = t;
        if (!SlList.OutList4.isEmpty())
            t = SlList.OutList4.GetMaxLedmm();
        double result = qMin(m, t);
        double cap = own1;
        // With both the first and second lists in use, the component's own limit is SMax2 instead
        // of SMax1. A cap of zero or less is ignored.
        if (!IsTilgang() && !SlList.OutList1.isEmpty() && !SlList.OutList2.isEmpty())
            cap = VarmeRecord.SMax2;
        if (cap > 0 && cap < result)
            result = cap;
        return result;
    }
    double result = own1;
    TInOutList &out = GetOutList();
    // Without such lists, only the first outgoing symbol can lower the limit: own 25 and outgoing
    // 16 give 16.
    if (!out.isEmpty()) {
        const double s = out.first()->VarmeRecord.SMax1;
        if (s > 0 && s < result)
            result = s;
    }
    return result;
}

void TSymbol::SetMaxSlOut()
{
    MaxSlOut = GetMaxSlmm();
}

// Recalculates the supplier's MaxSlOut as a side effect rather than trusting a stored value.
// Without a supplier the limit is 1000.
void TSymbol::SetMaxSlIn()
{
    if (!SupplySymbol) {
        MaxSlIn = 1000;
        return;
    }
    SupplySymbol->SetMaxSlOut();
    MaxSlIn = SupplySymbol->MaxSlOut;
}

// SetSymbolText writes all four texts at once, so the other three are read first and passed back
// to keep them. A handle below 1 means no drawing symbol to write to.
void TSymbol::SetOleName()
{
    if (hSymbol < 1 || !OleClient)
        return;
    QString name, typeText, article, functionText;
    OleClient->GetSymbolText(PageIndex, hSymbol, name, typeText, article, functionText);
    OleClient->SetSymbolText(PageIndex, hSymbol, Name, typeText, article, functionText);
}

// The index is checked against the drawing's own connection count before use; the pin's other
// texts are read and written back unchanged.
void TSymbol::SetOlePinName(int APinIndex, const QString &AName)
{
    if (hSymbol < 1 || !OleClient)
        return;
    if (APinIndex < 0 || APinIndex >= OleClient->GetSymbolConnectionCount(PageIndex, hSymbol))
        return;
    QString name, functionText, labelText, description;
    OleClient->GetSymbolConnectionText(PageIndex, hSymbol, APinIndex, name, functionText, labelText, description);
    OleClient->SetSymbolConnectionText(PageIndex, hSymbol, APinIndex, AName, functionText, labelText,
                                       description);
}

// An empty string can mean a missing field, an empty field or no drawing connection; callers
// cannot tell them apart.
QString TSymbol::GetOleDataFieldValue(const QString &AFieldName) const
{
    if (hSymbol < 1 || !OleClient)
        return QString();
    const int count = OleClient->GetSymbolDataFieldCount(PageIndex, hSymbol);
    for (int i = 0; i < count; ++i) {
        QString name, text;
        OleClient->GetSymbolDataField(PageIndex, hSymbol, i, name, text);
        if (name.compare(AFieldName, Qt::CaseInsensitive) == 0)
            return text;
    }
    return QString();
}

// Nothing is checked without a supplier or when the supplier is the incoming supply. Otherwise a
// conductor the supplier lacks brings up the phase dialog, and false means it was not confirmed.
bool TSymbol::CheckWires()
{
    if (!SupplySymbol || SupplySymbol->IsTilgang())
        return true;
    const TSymbolWire &supplier = *SupplySymbol->ASymbolWire;
    const QString missing = ASymbolWire->HasSymbolWires(supplier);
    if (missing.isEmpty())
        return true;
    const QChar q = QLatin1Char('"');
    const QString oldText = ASymbolWire->WireNames;
    const bool ok = AskPhaseDistribution(
        QStringLiteral("TORVELIN, Fasefordelingsfejl"),
        QStringLiteral("Fasefordelingsfejl på komponent (%1)!").arg(Name),
        QStringLiteral("%1, Besk. : %2").arg(Name, FunctionText),
        QStringLiteral("Kan ikke tilsluttet ") + Name + QStringLiteral(" til ") + q + oldText + q +
            QLatin1Char('.'),
        QStringLiteral("Da ") + SupplySymbol->Name + QStringLiteral(" kun er tilsluttet faserne ") + q +
            supplier.WireNames + q + QStringLiteral(" og ikke ") + q + missing + q,
        true, *ASymbolWire, supplier);
    if (!ok)
        return false;
    // The names are read after the dialog so the label gets the confirmed distribution; model and
    // drawing are updated together to stay in step.
    if (FaseConn) {
        FaseConn->LabelText = ASymbolWire->WireNames;
        if (OleClient)
            OleClient->SetSymbolConnectionText(PageIndex, hSymbol, FaseConn->PinIndex, FaseConn->PinName,
                                               QString(), FaseConn->LabelText, QString());
    }
    return true;
}
