// The net builder: turns the ground-plan page into electrical nets (which component pins the
// electrical lines join), makes sure no component has two pins of one name and every phase text
// is valid (asking the user and writing the fix into the drawing), and writes the net listing.
//
// Use: Init, BuiltCompleteNet, GetNrOfSubNet, TravNet, SetWireNames, SetSymbolList; later GetLen.
#pragma once

#include "dimension/cadlink/ObjList.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

struct TConn;
struct TDPoint;
class TConnList;
class TLineList;
class TNetSym;
class TPageList;
class TPointList;
class TSubNet;
class TSymbol;
class TSymbolList;

// A pin in a net.
struct TNetConn {
    TConn *AConn = nullptr;
    TSubNet *SubNetObj = nullptr;
    TNetSym *SymObj = nullptr;
};

// A set of pins joined by electrical lines.
class TSubNet
{
public:
    QString SubNetName;
    TObjList<TNetConn> AConList; // owned
    // The net's distinct components; -200 (text in ErrorText) when one that is not a block module
    // comes twice.
    int GetSymbolList(QList<TSymbol *> &AList) const;
};

// A component with its pins in nets.
class TNetSym
{
public:
    TSymbol *ASymbol = nullptr;
    QList<TNetConn *> AConList;
    QString WireNames;
    int WireCount = 0;
    QString GetWireNames() const { return QString(); }
};

class TNet
{
public:
    TNet() = default;
    ~TNet();
    TNet(const TNet &) = delete;
    TNet &operator=(const TNet &) = delete;

    QList<int> VisitedList;
    QList<TDPoint *> APointList; // first and last point of every electrical ground-plan line
    QList<TConn *> AConList;     // ground-plan pins with a join index >= 0
    QList<TSymbol *> ASymList;   // ground-plan components
    int NetNr = 0;
    TSubNet *CurSubNet = nullptr;
    TNetSym *SymNetObj = nullptr;
    TNetConn *ConNetObj = nullptr;
    int FollowNetIdx = 0;
    TObjList<TSubNet> SubNetList;
    QList<TNetConn *> ConNetList;
    TObjList<TNetSym> SymNetList;
    std::unique_ptr<QStringList> NetErrStringList;
    std::unique_ptr<QStringList> NetStringList;
    int MecPageIdx = -2;

    int Init(TLineList &LnList, TPointList &PtList, TConnList &CnList, TSymbolList &SmList, TPageList &PgList);
    bool BuiltCompleteNet();
    void BuiltNetStringList();
    bool WriteNetStringList(const QString &FileName, bool AddErr) const;
    int GetNrOfSubNet() const { return SubNetList.Count(); }
    QString GetSubNetName(int Index) const;
    TNetSym *GetNetSymbol(int PageIdx, int SymbolIndex) const;
    void TravNet() const;
    int SetWireNames();
    int SetSymbolList();
    int GetLen(TSymbol *FromSymbol, TSymbol *ToSymbol) const;

private:
    void FollowNet(int J);
    void AddToNet(int J);
    void CheckPinNames();
    QSet<int> visited_;
    TSymbolList *symList_ = nullptr; // the list Init was given
};

// The run's one net builder; made by start-up, freed by clean-up.
extern TNet *Net;
