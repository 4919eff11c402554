// The switchboard's components as Torvelin dimensions them: a component (TSymbol) with its heat
// data, its phases and currents (TSymbolWire), the conductors on its two sides (TWireInOut), the
// components joined to it (TInOutList) and the four branches of a common unit (TSlLister). Also
// the calculation settings every part of the run shares, the standard cross-sections and the
// conductor formulas.
//
// Units: A, mm², m, °C, W; drawing positions in thousandths of a millimetre. A Real of -1 and an
// Integer of -1 mean "not set".
#pragma once

#include "dimension/cadlink/ObjList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TSymbol;
struct TConn;

// The calculation settings (one set per process; the dialogs of the run edit them).
extern double OTemp;      // ambient temperature around the panel
extern double DTemp;      // assumed internal temperature, moved by the iteration
extern double MaxDTemp;   // highest permitted internal temperature
extern double TavleIexSf; // rated current of the panel times Sf
extern double Sf;         // factor on all currents in the loss calculation
extern int DefLType;      // default internal conductor type: 0 flexible, 1 rigid Cu, 2 rigid Al
extern double DefSlS;     // wanted minimum cross-section from a common unit
extern double DefSlS2;    // cross-section the user fixes there; -1 = not given
extern double SkinneS;    // cross-section recorded for a busbar piece (type 3)
extern double InputIe;    // wanted rated current of the panel; 1000 = calculated
// Puts every setting back to its start value.
void ResetCalcSettings();

// The 15 standard cross-section texts ("1.5" .. "240"); null outside InitCrossSections and
// FreeCrossSections.
extern std::unique_ptr<QStringList> CrossSectionList;
void InitCrossSections();
void FreeCrossSections();

// Smallest of 1.5 .. 70 at least A; anything above 70 gives 95.
double NextCrossSection(double A);
// True when either value is not a standard section or both are at most one step apart.
bool CrossSectionStepOk(double A, double B);
QString ConductorTypeName(int AType, const QString &AText);
// Ω per km; -1 when the type or the section is not in the table.
double ConductorResistance(int AType, double ASection);
// Current capacity of a supply or outgoing (Y) and an internal (I) conductor of section A at T.
// At or above 70 °C a conductor carries nothing: 0.
double YLedCurrent(double T, double A);
double ILedCurrent(double T, double A);
// Section needed for current I at T; -1 at or above 70 °C, where no section suffices.
double YLedCrossSection(double T, double I);
double ILedCrossSection(double T, double I);
// Rated current I valid at T2 carried over to T1 with the limit temperature TMax; I itself when
// the limits leave no real value.
double TempCorrectCurrent(double I, double TMax, double T1, double T2);
// Conductor length in m from a distance in mm (rounded up to 50 mm, plus 50 mm allowance).
double ConductorLength(bool AddAllowance, int ADistance);

enum TSymbolState { ss_None, ss_Out };

struct TPosition {
    int X = -1, Y = -1, Z = -1;
};

struct TLongBoxRec {
    int Left = -1, Top = -1, Right = -1, Bottom = -1;
};

// Heat and rating data of a component, parsed from its heat-data text.
struct TVarmeRecord {
    int StrucCode = -1;
    double I_n = -1.0;
    double DeltaP = -1.0;
    double DeltaPNul = -1.0;
    double PKonst = -1.0;
    double RefTemp = -1.0;
    double MaxTemp = -1.0;
    double MinTemp = -1.0;
    double O1 = -1.0;
    double O2 = -1.0;
    QChar Kode = QLatin1Char('N');
    double SMax1 = -1.0;
    double SMax2 = -1.0;
    int FaseTal = -1;
    int NulTal = -1;
    int Ui = -1;
    int Ul = -1;
    int Uimp = -1;
    int MinTemp2 = -1;
    QString FF_Kode;
    int Dubde = 0;
    double K2 = 0.0;
    double K3 = 0.0;
    QString ByggeKode;
    QString PEKode;
    double MaxWat = 0.0;
};

// A component with several inputs and outputs.
struct TBlockModul {
    int InputCount = 0, OutputCount = 0;
    double InInput = 0, InOutput = 0;
    double PKonstComp = 0, PKonstOutput = 0, DeltaPOutput = 0;
    TSymbol *ParentModul = nullptr; // the module a per-output copy was made from
    bool ParentUsed = false;
};

// The conductor on one side of a component.
class TWireInOut
{
public:
    virtual ~TWireInOut() = default;
    double SIntCalc = -1.0;
    double SIntChosen = -1.0;
    double SYdreCalc = -1.0;
    double SYdreChosen = -1.0;
    double SLenCalc = -1.0;
    double SLenChosen = -1.0;
    int WType = 0;
    int WNormalType = -1;
    int WChosenType = -1;
    QString WChosenTypeName;
    double SkinneIe = 0.0;
    double SMax = 0.0;
    double RLed = -1.0;
    double DPLed = -1.0;

    double GetUsedSInt() const { return SIntChosen > 0 ? SIntChosen : SIntCalc; }
    double GetUsedSYdre() const { return SYdreChosen > 0 ? SYdreChosen : SYdreCalc; }
    double GetUsedLen() const { return SLenChosen > 0 ? SLenChosen : SLenCalc; }
};

// Phase assignment, currents and the two conductors of a component.
class TSymbolWire
{
public:
    TSymbolWire();
    ~TSymbolWire();
    TSymbolWire(const TSymbolWire &) = delete;
    TSymbolWire &operator=(const TSymbolWire &) = delete;

    QString WireNames;
    QString Rest;
    bool L1 = false, L2 = false, L3 = false, N = false, NP = false;
    int Antal = 0;
    int AntalSlLed = 0;
    double L1IeTot = 0, L2IeTot = 0, L3IeTot = 0;
    double L1Ie = 0, L2Ie = 0, L3Ie = 0;
    double NIeTot = 0;
    double L1L2Ie = 0, L2L3Ie = 0, L3L1Ie = 0;
    double Im = 0;
    std::unique_ptr<TWireInOut> WireIn, WireOut;
    TSymbol *PrevSymbol = nullptr;
    TSymbol *NextSymbol = nullptr;
    double ImLed = 0;
    double L1Led = 0, L2Led = 0, L3Led = 0, NLed = 0;

    void Reset();
    // Reads a phase text such as "L1 L2 L3 N"; True when nothing unknown is left in Rest.
    bool InitNames(const QString &Names);
    // The first of L1, L2, L3, N that this assignment has and ASymbolWire lacks; empty if none.
    QString HasSymbolWires(const TSymbolWire &ASymbolWire) const;
    void ResetFaseIe();
    void SetFaseIe(double AInt);
    void CalcTotIe();
};

// The components joined on one side of a component (references). AType is "IN" for the
// feeding side, "OUT" for the fed side, empty before the topology step.
class TInOutList : public QList<TSymbol *>
{
public:
    QString AType;

    double GetMaxLedmm() const;
    double GetAllIe2(TSymbolWire &ASymbolWire) const;
    void CopyList(const QList<TSymbol *> *AList);
    void SetAllSmm(double ASmm);
    bool HasOutlistCodeA() const;
    int GetIndexByName(const QString &AName) const;
    // Moves the items named in AString ("A#B#...") from AList into this list, in that order.
    void SetAsOld(TInOutList &AList, const QString &AString);
    double GetMaxIe() const;
};

// The four branches of a common unit; the order of each list is the outlets' physical order.
class TSlLister
{
public:
    TInOutList OutList1, OutList2, OutList3, OutList4;

    bool IsNotEmpty() const;
    // 1, 2, 3 give their list; any other number the fourth.
    TInOutList &GetListNo(int ANo);
    void GetMinMaxSlmm(double &AMin, double &AMax, double &ATotal) const;
    int GetUsedOuts() const;
};

// One component of the switchboard.
class TSymbol
{
public:
    TSymbol();
    virtual ~TSymbol();
    TSymbol(const TSymbol &) = delete;
    TSymbol &operator=(const TSymbol &) = delete;

    int hSymbol = 0;
    int PageIndex = -1, SymbolIndex = -1;
    QString Name, TypeText, Article, FunctionText;
    TPosition Position;
    int SymbolType = 0; // 0..255
    TLongBoxRec SymbolBox;
    double Quantity = 0;
    TObjList<TSymbol> ExtraList; // support symbols merged into this one (owned)
    QString Bemerk, Fabrikat;
    double Mdl = 0;
    QString Tornu;
    double Vgt = 0;
    QString VarmeData;
    TVarmeRecord VarmeRecord;
    TBlockModul BlockModul;
    TSymbol *SupplySymbol = nullptr;
    double IbAfg = 0;
    TSymbol *MaxAfgang = nullptr;
    double I_n = -1.0;
    double InT = 0;
    double InK = 0;
    double IeKomp = 0;
    double IeB = 0;
    double Ie = 0;
    double DPKomp = 0;
    TSymbolState State = ss_None;
    TConn *FaseConn = nullptr;
    std::unique_ptr<TSymbolWire> ASymbolWire;
    TInOutList ConnToSymList1, ConnToSymList2;
    TSlLister SlList;
    double SIn = 0;
    QString SlText;
    bool Used = false, IeSet = false, LedSet = false, Sl = false;
    double CurSf = 1.0;
    double MaxSlIn = -1.0, MaxSlOut = -1.0;
    bool IsBlockModul = false, IsVigi = false;
    TSymbol *VigiConnTo = nullptr;
    TSymbol *VigiSymbol = nullptr;

    // A new component with this one's data and its own empty lists and wire.
    TSymbol *CopyMe() const;
    void Reset();
    void GetTilgangWires(bool &AL1, bool &AL2, bool &AL3, bool &AN) const;
    TInOutList &GetInList();
    TInOutList &GetOutList();
    void SetSupplySymbol();
    double GetMaxSlmm();
    void SetMaxSlOut();
    void SetMaxSlIn();
    // Through OleClient, only when the symbol has a handle.
    void SetOleName();
    void SetOlePinName(int APinIndex, const QString &AName);
    QString GetOleDataFieldValue(const QString &AFieldName) const;
    // Phases of this component against its supplier's; False when the user cancels the fix.
    bool CheckWires();
    // The rated current at DTemp (InT) and I_n from the heat data; IeB := InT.
    void SetInTMax();

    bool IsTilgang() const { return Name == QLatin1String("TILGANG"); }
    bool IsOutput() const { return TypeText == QLatin1String("OUTPUT"); }
};
