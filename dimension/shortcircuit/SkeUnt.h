// Schemas of the short-circuit check: small tables of text cells, one row per path, device or
// conductor, columns counted from 1. Numbers are kept as the texts the data tables gave and
// read back with StrToFloatAny, so a marker ("EXT", "ERR", "NO", a note mark) is a non-empty
// cell of value 0. A "value" below is a cell whose number is above 0.
#pragma once

#include "dimension/cadlink/ObjList.h"

#include <QString>
#include <QStringList>

#include <memory>

class TSymbol;

// One schema row; cell n is Cells[n - 1].
class TRekke
{
public:
    TRekke() = default;
    virtual ~TRekke() { Cells.clear(); }

    QStringList Cells;
    TSymbol *Sym = nullptr; // fuse holder of a row of schema 2.02; not owned
    QString Sp;             // voltage text of a row of schema 2.02

    int Count() const { return static_cast<int>(Cells.size()); }
    // A copy of the cells only (no Sym, no Sp); the caller owns it.
    TRekke *CopyRekke() const;
    void InsertFirst(const QString &AValue) { Cells.prepend(AValue); }
    void InsertLast(const QString &AValue) { Cells.append(AValue); }
    QString GetCol(int AColNo) const;
    double GetColValue(int AColNo) const;
    // Number of the first cell equal to AValue ignoring case; 0 when none.
    int HasValue(const QString &AValue) const;
    bool HasAnyValue() const;
    bool HasColValue(int AColNo, const QString &AValue) const;
    // Replaces a cell; a row never grows this way.
    void SetCol(int AColNo, const QString &AValue);
    QString GetLastValue() const;

    // Value searches: FromStart searches 1 .. ACol - 1, else ACol + 1 .. last. The column of the
    // chosen cell goes to NewColIdx only when one qualifies; the result is its own text.
    QString GetLowValue(int ACol, bool FromStart, int &NewColIdx) const;
    QString GetLowValue2(int ACol, bool FromStart, int &NewColIdx) const;
    QString GetHiValue(int ACol, bool FromStart, int &NewColIdx) const;
    // FromStart searches AStart + 1 .. ACol - 1.
    QString GetHIColHiValue(int AStart, int ACol, bool FromStart, int &NewColIdx) const;
    QString GetLowColHiValue(int AStart, int ACol, bool FromStart, int &NewColIdx) const;
    // Largest value in AFromCol .. AToCol - 1 (AToCol -1: the number of cells), last on ties.
    void GetHiValueInCols(int AFromCol, int AToCol, int &NewCol) const;

private:
    enum class Pick { Low, Low2, HiFirst, HiLast };
    QString search(int from, int to, Pick pick, int &NewColIdx) const;
};

class TSkema : public TObjList<TRekke>
{
public:
    explicit TSkema(QString ATitle = {}) : Title(std::move(ATitle)) {}

    QString Title;

    // Frees every row (the base's Clear would only forget them).
    void Clear() { FreeData(); }
    TRekke *AddRekke();
    void DeleteFromRekke(int ARekkeNo);
    void SetCell(int ARekkeNo, int ACol, const QString &AValue);
    TRekke *GetRekkeNo(int ANo) const;
    int GetMaxColNoms() const;
    QStringList GetColNo(int ANo) const;
    QStringList GetRekkeNoms(const QString &AValue) const;
    // A new untitled schema with copies of the rows whose numbers are listed.
    void CopySkema(const QStringList &ARekkeNumList, std::unique_ptr<TSkema> &ACopySkema) const;
    TRekke *GetRekke(int AColNo, const QString &AValue) const;
    TRekke *GetNextRekke(int AColNo, const QString &AValue, const TRekke *APrev) const;
    TRekke *HasValue(const QString &AValue) const;
    QString GetColNomsValue(int ASNo1, int ASNo2, int AVNo, const QString &AS1, const QString &AS2) const;
    bool HasColNoValue(int ANo) const;
    double GetColNoValueLow(int ANo) const;
    double GetColNoValueHi(int ANo) const;
    int GetHiValueInCol(int ACol) const;
    bool HasSameColValue(int AColNo) const;
    bool HasSameColThisValue(int AColNo, const QString &AValue) const;
    bool AnyInAllCols() const;
    int GetCountInColLes(int ACol) const;
    bool AnyInColLes(int ACol) const { return GetCountInColLes(ACol) > 0; }
    int GetMoreCountInColLes(int ACol) const;
    bool AnyValueInColLes(int ACol) const;
    bool AnyInColHi(int ACol) const;
    bool AnyValueInColHi(int ACol) const;
    bool AnyValueInAllColHi(int ACol) const;
    bool AnyValueInCols(int AFromCol, int AToCol) const;
    bool OnlyValueInColLes(int ATestCol, int ACol) const;
    bool AllHier(int AStart, double AIcs) const;
    bool IsWireProtected(const QString &AFrom, const QString &ATo, const QString &APro) const;
    bool IsCompProtected(const QString &AKomp, const QString &APro) const;

    bool GetLowValueInColLes(int ACol, int &NewCol, int &NewRow) const;
    bool GetHiValueInColLes(int ACol, int &NewCol, int &NewRow) const;
    bool GetHiValueInColHi(int ACol, int &NewCol, int &NewRow) const;
    bool GetHiColHiValueInColLes(int AStart, int ACol, int &NewCol, int &NewRow) const;
    bool GetLowColHiValueInColLes(int AStart, int ACol, int &NewCol, int &NewRow) const;
};

// Empties ASkema and gives it one row per row of ASource, each as wide as ASource's widest row.
void ShapeSkemaLike(TSkema &ASkema, const TSkema &ASource);
