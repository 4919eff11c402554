// The drawing as the CAD program exports it: pages, lines, line end points, symbol connections
// and project data fields, read from the six drawing export files of the current folder
// (pagedl.csv, linedl.csv, symbolDl.csv, condl.csv, pointdl.csv, prodatDl.csv), the heat-data
// parser of a component, the epautdat.csv check and the unique pin and symbol names.
//
// A bad record stops a reader with the file's result code; a line naming the file, the line
// number and the fault is then added to ErrorList, so that the error dialog says where.
#pragma once

#include "dimension/cadlink/ObjList.h"
#include "dimension/model/SymUnt.h"

#include <QChar>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class TImpExpFile;
class TSymbolList;

struct TPage {
    int PageIndex = 0;
    int PageType = 0; // 1: the ground-plan page
    int PageFunc = 0;
};

class TPageList : public TObjList<TPage>
{
public:
    int MecPageIdx = -2; // PageIndex of the ground-plan page, -2 when none
    // Reads pagedl.csv; -55 when no page is a ground plan. A read error raises through CheckResult.
    int ReadData();
    // Removes page 8 (0-based) once for each page beyond the first eight.
    int DeleteDataPages();
};

struct TLine {
    int PageIndex = 0, LineIndex = 0;
    QString Name, ArtNo;
    bool Electrical = false;
};

class TLineList : public TObjList<TLine>
{
public:
    int ReadData();
    void RemoveNonMecPage(int AMecPageIdx);
    TLine *GetLine(int APageIdx, int ALineIdx) const;
};

struct TDPoint {
    int PageIndex = 0, LineIndex = 0, PointIndex = 0, JoinIndex = -1;
    TLine *Line = nullptr; // set by the net builder
};

// Two entries per line, its first and its last point; a one-point line has that point twice.
// Every distinct point is owned once.
class TPointList
{
public:
    TPointList() = default;
    TPointList(const TPointList &) = delete;
    TPointList &operator=(const TPointList &) = delete;

    int ReadData();
    int Count() const { return int(entries_.size()); }
    TDPoint *Items(int i) const { return entries_.at(i); }
    TDPoint *operator[](int i) const { return entries_.at(i); }
    void Clear();
    // Appends a line's end points (the same point for both is allowed); takes ownership.
    void AddPair(TDPoint *AFirst, TDPoint *ALast);
    typename QList<TDPoint *>::const_iterator begin() const { return entries_.cbegin(); }
    typename QList<TDPoint *>::const_iterator end() const { return entries_.cend(); }

private:
    QList<TDPoint *> entries_;
    std::vector<std::unique_ptr<TDPoint>> owned_;
};

struct TConn {
    int PageIndex = 0, SymbolIndex = 0, PinIndex = 0, JoinIndex = -1;
    int KvrSymbolIndex = 0, KvrPinIndex = 0; // as the CAD program addresses the pin
    QString PinName;
    QString PinNameNo;
    QString LabelText; // on a component's phase connection: its phases, e.g. "L1 L2 L3 N"
    TPosition Position;
    bool InNet = false;
    TSymbol *ASymbol = nullptr;
};

class TConnList : public TObjList<TConn>
{
public:
    int ReadData();
    TConn *GetConnByIndex(int APageIdx, int ASymbolIdx, int APinIdx) const;
    // The first connection of the symbol with a label: its phase connection.
    TConn *GetFaseConn(int PageIndex, int SymbolIndex) const;
    QString GetFaseLabel(int PageIndex, int SymbolIndex) const;
    bool IsSymbolConn(int APageIdx, int ASymbolIdx) const;
    // New lists of references: all connections of a symbol, those whose pin name contains "IN",
    // those whose pin name contains "OUT" (upper-cased).
    QList<TConn *> GetSymbolConn(int APageIdx, int ASymbolIdx) const;
    QList<TConn *> GetSymbolConnInList(int APageIdx, int ASymbolIdx) const;
    QList<TConn *> GetSymbolConnOutList(int APageIdx, int ASymbolIdx) const;
};

struct TProData {
    QString FieldName, FieldText;
};

class TProDataList : public TObjList<TProData>
{
public:
    int ReadData();
};

// The process-wide model lists, made by the start-up of the run and freed by its clean-up. The
// symbol list and the net builder live beside them (SymbolList.h, Net.h).
extern TPageList *PageList;
extern TLineList *LineList;
extern TPointList *PointList;
extern TConnList *ConnList;
extern TProDataList *ProDataList;
// The working folder of the run, with a trailing separator.
extern QString WorkDir;

// The drawing files' delimiter: the list separator of the process's format settings (the
// user's locale unless the program overrides it), taken anew for every file.
QChar ExportDelimiter();
// A reader on the current folder's file AName with the export delimiter.
std::unique_ptr<TImpExpFile> OpenExportFile(const QString &AName);

// The file readers behind the lists' ReadData (each returns the file's result code).
int ReadPageFile(TPageList &AList);
int ReadLineFile(TLineList &AList);
int ReadPointFile(TPointList &AList);
int ReadConnFile(TConnList &AList);
int ReadProDataFile(TProDataList &AList);
// symbolDl.csv into the symbol list and its side lists; needs PageList for the ground plan.
int ReadSymbolFile(TSymbolList &AList);
// The heat-data text of a component into its VarmeRecord.
int ParseVarmeData(TSymbol &ASymbol);
// One heat-data field: its value, or false when it is no number.
bool ParseVarmeValue(const QString &AField, double &AValue, int *AErrorPos = nullptr);

// epautdat.csv of the current folder: records of eight Reals, held until FreeEpautdat.
using TEpautRecord = std::array<double, 8>;
extern QList<TEpautRecord> *EpautdatList;
int ReadEpautdat();
void FreeEpautdat();

bool PinNameExists(int APageIdx, int ASymbolIdx, const QString &AName);
QString NextFreePinName(int APageIdx, int ASymbolIdx, const QString &AName);
bool SymbolNameExists(const QString &AName);
QString NextFreeSymbolName(const QString &AName);
