/*
 * Builds a table on a drawing page from library symbols and fills in its data fields, all through
 * the shared OleClient. Init must come first: it places the symbols, records their handles and
 * indexes the row's field names, which the setters then rely on. Y grows upwards, so the rows are
 * stacked by lowering it.
 */
#include "dimension/run/KVRSkema.h"

#include "dimension/cadlink/KVROle.h"

#include <algorithm>

namespace
{

constexpr int DefaultStartX = 22500;
constexpr int DefaultStartY = 275000;

TBox SymbolBox(int APageNo, int AHandle)
{
    TBox box;
    OleClient->GetSymbolBox(APageNo, AHandle, false, box.X1, box.Y1, box.X2, box.Y2);
    return box;
}

} // namespace

void TKVRSkema::Init(int ARowCount, int APageNo, int AStartX, int AStartY, const QString &AHeaderName,
                     const QString &ARowName, const QString &AFooterName)
{
    RowCount = ARowCount;
    PageNo = APageNo;
    HeaderName = AHeaderName;
    RowName = ARowName;
    FooterName = AFooterName;
    const int x = AStartX < 0 ? DefaultStartX : AStartX;
    const int y = AStartY < 0 ? DefaultStartY : AStartY;

    OleClient->RemoveLay(PageNo, 1);
    OleClient->RemoveLay(PageNo, 0);

    hHeader = OleClient->PlaceSymbol(HeaderName, PageNo, x, y, 0, 1);
    int hx = 0, hy = 0, hz = 0, hLayer = 0;
    OleClient->GetSymbolPos(PageNo, hHeader, hx, hy, hz, hLayer);
    HeaderBox = SymbolBox(PageNo, hHeader);

    // A trial row gives the field names and the height every row shares.
    hRow = OleClient->PlaceSymbol(RowName, PageNo, x, y, 0, 1);
    // Reads the names through hRow, so it has to run while the trial row is still on the page.
    SetRowDataFieldsIndex();
    RowBox = SymbolBox(PageNo, hRow);
    const int height = RowBox.Y2 - RowBox.Y1;
    OleClient->RemoveSymbol(PageNo, hRow);

    // Boxes are used as offsets from the insertion point: the first row's top edge meets the
    // header's bottom edge. With hy 275000, HeaderBox.Y1 -5000, RowBox.Y1 -4000 and RowBox.Y2 0,
    // the rows land at 270000, 266000 and so on.
    int rowY = hy + HeaderBox.Y1 - RowBox.Y2;
    for (int i = 0; i < RowCount; ++i) {
        const int h = OleClient->PlaceSymbol(RowName, PageNo, x, rowY, 0, 1);
        Add(new TRow(h, PageNo));
        rowY -= height;
    }

    if (!FooterName.isEmpty()) {
        hFooter = OleClient->PlaceSymbol(FooterName, PageNo, x, y, 0, 1);
        FooterBox = SymbolBox(PageNo, hFooter);
        // After the loop rowY is where one more row would go, so rowY + RowBox.Y2 is the bottom
        // edge of the last row, and the footer's top is moved there.
        OleClient->MoveSymbol(PageNo, hFooter, PageNo, x, rowY + RowBox.Y2 - FooterBox.Y2, 0, 0);
    }
    OleClient->UpdateDrawing();
}

void TKVRSkema::SetRowDataFieldsIndex()
{
    RowDataFieldCount = std::min(OleClient->GetSymbolDataFieldCount(PageNo, hRow), MaxRowDataFields);
    for (int i = 0; i < RowDataFieldCount; ++i) {
        QString name, text;
        OleClient->GetSymbolDataField(PageNo, hRow, i, name, text);
        ARowIndexArray[i] = name.toUpper();
    }
}

void TKVRSkema::SetOleDataFieldValue(int RowIdx, const QString &AFieldName, const QString &AValue)
{
    const TRow *row = GetRow(RowIdx);
    if (!row)
        return;
    const QString wanted = AFieldName.toUpper();
    for (int i = 0; i < RowDataFieldCount; ++i)
        if (ARowIndexArray[i] == wanted) {
            // The index learned from the trial row holds for each row because all are the same
            // symbol; no names are fetched from the CAD program here.
            OleClient->SetSymbolDataField(PageNo, row->hRow, i, AValue);
            return;
        }
}

void TKVRSkema::SetFooterDataFieldValue(const QString &AFieldName, const QString &AValue)
{
    if (hFooter < 0)
        return;
    SetSymbolDataFieldByName(hFooter, PageNo, AFieldName, AValue);
}

TRow *TKVRSkema::GetRow(int AIdx) const
{
    return AIdx >= 0 && AIdx < Count() ? Items(AIdx) : nullptr;
}

void SetSymbolDataFieldByName(int ASymbolHandle, int APageNo, const QString &AFieldName, const QString &AValue)
{
    if (ASymbolHandle < 0)
        return;
    // Unlike the row setter, this has no stored index and asks the CAD program for the field names
    // on each call.
    const QString wanted = AFieldName.toUpper();
    const int count = OleClient->GetSymbolDataFieldCount(APageNo, ASymbolHandle);
    for (int i = 0; i < count; ++i) {
        QString name, text;
        OleClient->GetSymbolDataField(APageNo, ASymbolHandle, i, name, text);
        if (name.toUpper() == wanted) {
            OleClient->SetSymbolDataField(APageNo, ASymbolHandle, i, AValue);
            return;
        }
    }
}
