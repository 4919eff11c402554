// A table in the drawing built from library symbols: a header, identical row symbols stacked
// below it and an optional footer below the last row. Values go into the symbols' data fields
// by field name, in any letter case. Every call goes through OleClient.
#pragma once

#include "dimension/cadlink/ObjList.h"

#include <QString>

#include <array>

struct TBox {
    int X1 = 0;
    int Y1 = 0;
    int X2 = 0;
    int Y2 = 0;
};

class TRow
{
public:
    TRow(int AhRow, int APageNo) : hRow(AhRow), PageNo(APageNo) {}
    int hRow;
    int PageNo;
};

// Only this many data fields of a row symbol are indexed.
constexpr int MaxRowDataFields = 21;
using TRowIndexArray = std::array<QString, MaxRowDataFields>;

class TKVRSkema : public TObjList<TRow>
{
public:
    TKVRSkema() = default;

    // Empties layers 1 and 0 of the page and places the table there; a negative X or Y takes
    // the default position.
    void Init(int ARowCount, int APageNo, int AStartX, int AStartY, const QString &AHeaderName,
              const QString &ARowName, const QString &AFooterName);
    void SetRowDataFieldsIndex();
    // Nothing for a row outside the table or a field the row symbol does not have.
    void SetOleDataFieldValue(int RowIdx, const QString &AFieldName, const QString &AValue);
    // Nothing when there is no footer or it lacks the field.
    void SetFooterDataFieldValue(const QString &AFieldName, const QString &AValue);
    TRow *GetRow(int AIdx) const;

    int RowCount = 0;
    int PageNo = 0;
    QString HeaderName;
    int hHeader = -1;
    TBox HeaderBox;
    int RowDataFieldCount = -1;
    TRowIndexArray ARowIndexArray;
    QString RowName;
    int hRow = -1;
    TBox RowBox;
    QString FooterName;
    int hFooter = -1;
    TBox FooterBox;
};

// Writes AValue into the first data field of a placed symbol whose name matches AFieldName
// in any letter case; nothing for a negative handle or when no field matches.
void SetSymbolDataFieldByName(int ASymbolHandle, int APageNo, const QString &AFieldName, const QString &AValue);
