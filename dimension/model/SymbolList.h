// The one component list of a run (TSymbolList) with its side lists: the checks that make a
// drawing fit for dimensioning, the walk that turns the nets into a supply tree, and the
// queries the calculation, the short-circuit check and the dialogs use.
//
// Result codes follow the run's protocol: 0 passes, -2 stops after the check's own message,
// -200 a parallel connection (text in ErrorText). Some checks stop the run themselves through
// CheckResult (which raises ERecover).
#pragma once

#include "dimension/cadlink/ObjList.h"
#include "dimension/model/SymUnt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TSymbolList : public TObjList<TSymbol>
{
public:
    TSymbolList() = default;
    ~TSymbolList() override;

    // Kept settings read from the project's application data (-1: none).
    double OldOTemp = -1.0, OldDTemp = -1.0, OldDefSlS = -1.0, OldDefSlS2 = -1.0;
    int OldDefLType = -1;
    QStringList OldSlSide1, OldSlSide2, OldSlSide3, OldSlSide4;
    QStringList OldWire;
    QList<TSymbol *> SlList; // common units (references)
    double OldSf = -1.0;
    double MinSf = 1.0;
    QString MinSfStr;
    TObjList<TSymbol> TavleList;   // enclosures
    TSymbol *MaxTavle = nullptr;   // into TavleList
    TSymbol *MaaleTavle = nullptr; // the metering enclosure (in the main list)
    TObjList<TSymbol> InTavle;
    TObjList<TSymbol> OutTavle;       // not reached from the supply, other than busbars
    TObjList<TSymbol> SlSkinner;      // busbars not reached from the supply
    TObjList<TSymbol> IgnoreList;     // ignore-list items
    TObjList<TSymbol> NoneConnList;   // equipment that must not be connected (code 47)
    TObjList<TSymbol> BlockModulList; // block modules replaced by their per-output copies
    double DPKonst = 0, DPKomp = 0, DPKompAll = 0, DPILed = 0, DPYLed = 0, DPLedAll = 0, DPAll = 0;

    // symbolDl.csv, then (on success) the settings kept in the project.
    int ReadData();
    // Inserts in list order: by name stem, the supply first.
    void AddIt(TSymbol *ASymbol);

    // The checks, in the order the run calls them.
    int CheckForTilgang();
    int SetAfgangName();
    int CheckCopyName();
    int CheckForSikringer();
    int CheckForVigi();
    int CheckNoneConnNotConnected();
    void CheckForBlockSymbols();
    void SetSymbolList(const QList<TSymbol *> &AList);
    void CheckForVigiWireNames();
    int SetInOutList();
    void MoveToOutList();
    int SetSupplySymbol();
    int CheckForTilgangConn();
    void SetNetOutSymbols();
    int Trac();
    int CheckSupport();
    bool CheckWires();

    // Topology.
    void SetUsed(bool ABool);
    int FollowList(TSymbol *ASymbol, TInOutList &TmpList);
    int TracBack(TSymbol *ASymbol);

    // Queries; returned lists are new, their items references.
    TSymbol *GetSymbolByName(const QString &ASymbolName) const;
    TSymbol *GetSymbolByIndex(int APageIdx, int ASymbolIdx) const;
    TSymbol *GetSymbolByPosLeft(const TSymbol *AVigiSymbol) const;
    TSymbol *GetFirstSymbol() const;
    void TraceFromTilgang(QList<TSymbol *> &AList) const;
    void TraceOutList(QList<TSymbol *> &AList, TSymbol *ASymbol) const;
    QList<TSymbol *> GetNetOutSymbols() const;
    QList<TSymbol *> GetNetOutSymbolsNotAfg() const;
    QStringList GetSlSkinnerNames() const;
    TSymbol *GetSlSkinne(const QString &AName) const;
    void ResetSlSkinneText();
    void GetTilgangWires(bool &AL1, bool &AL2, bool &AL3, bool &AN) const;
    TSymbol *GetTilgang() const;

    // Thermal dimensioning: one pass, in this order: SetInTMax, SetLowIekomp, SetIeToInK,
    // CalcIeKomp, SetWireIe, SetLedTverAfgange, SetLedTver, SetSlTver, then SetDeltaP and SetRLed
    // with Sf := MinSf. A value that would not be finite, or a loss or resistance missing from the
    // data, stops the run through CheckResult (ERR_CALC_VALUE / ERR_CALC_DATA, text in ErrorText).
    void Reset();
    void SetInTMax();
    int SetLowIekomp();
    void SetIeToInK();
    int CalcIeKomp();
    int SetWireIe();
    void SetLedTverAfgange();
    void SetLedTver();
    void SetSlTver();
    void SetDeltaP(double ASf);
    void SetRLed(double ASf);
    double GetDeltaTempTavle() const;
    // The conductors that do not fit their terminals; null when all fit.
    std::unique_ptr<QStringList> CheckLedderMm();
    double GetMaxTemp() const;
    double GetMaxOverStrSlmm() const;

    // Conductor set-up and the choices kept in the project.
    void SetAsOld();
    void SetInitLeftRight();
    void SetInitWireData();
    void SetWireOrder();
    void SetMaxWireInOut();
    void SetLen();
    void SetDefaultLedType();
    QStringList GetWireData() const;
    void ResetUserData(bool TempToo, bool LenToo);

    // Enclosures.
    int CheckTavle();
    bool CheckTavleByggeKode() const;
    bool CheckTavlePeKlemmer();
    bool HasIgnorelistPEKlemme(const QString &AName) const;
    bool CheckNoneConnList();
    bool SetMaxTavle();
    TSymbol *GetTavle() const;
    double TavleGetAllMdlCount() const;
    double TavleGetAllVgt() const;
    QString TavleGetAllMaal() const;

private:
    void SetSlList();
    TSymbol *twice_ = nullptr; // the component the walk reached twice
};

// One line of the kept conductor choices: fields ended by "#" (see GetWireData).
void ParseWireDataLine(const QString &Line, QString &FromName, QString &Name, QString &TypeName, int &AType,
                       double &ALen, double &ASection);

// The run's one list; made by start-up, freed by clean-up.
extern TSymbolList *SymbolList;
