/*
 * Stores a schema as rows of text cells and answers questions about them by reading the cells as
 * numbers when needed. Row and column numbers count from 1, and reading outside a row gives empty
 * text instead of failing. Most searches for a low or high value go through one column search in
 * the row, and the schema then compares the rows' results. Tests for text and tests for a value
 * differ: a cell "0" is filled, but only numbers above 0 count as values. Several tests over all
 * rows are true for a schema without rows.
 */
#include "dimension/shortcircuit/SkeUnt.h"

#include "dimension/cadlink/TextUtils.h"

#include <algorithm>

namespace
{
// Sentinels of the low-value searches: no value at all reads 99999.
constexpr double kNoLow = 99999;
// Higher than kNoLow, so that a cell of 99999, which the Low2 search accepts, can still win the
// comparison between rows.
constexpr double kNoLowRows = 999999;

bool nonEmpty(const QString &s) { return !s.isEmpty(); }
} // namespace

// The caller owns the copy until it is added to a schema.
TRekke *TRekke::CopyRekke() const
{
    auto *r = new TRekke;
    r->Cells = Cells;
    return r;
}

QString TRekke::GetCol(int AColNo) const
{
    if (AColNo < 1 || AColNo > Count())
        return {};
    return Cells.at(AColNo - 1);
}

double TRekke::GetColValue(int AColNo) const { return StrToFloatAny(GetCol(AColNo)); }

// Gives the column number of the first match, ignoring case, or 0 when there is none. An empty
// AValue finds the first empty cell.
int TRekke::HasValue(const QString &AValue) const
{
    for (int i = 0; i < Count(); ++i)
        if (Cells.at(i).compare(AValue, Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

bool TRekke::HasAnyValue() const { return std::any_of(Cells.cbegin(), Cells.cend(), nonEmpty); }

// Unlike HasValue this respects case. A column outside the row is false even for an empty AValue,
// although GetCol would read it as empty.
bool TRekke::HasColValue(int AColNo, const QString &AValue) const
{
    return AColNo >= 1 && AColNo <= Count() && Cells.at(AColNo - 1) == AValue;
}

// A write outside the row is dropped; the row does not grow. Cells must have been inserted before
// they can be set.
void TRekke::SetCol(int AColNo, const QString &AValue)
{
    if (AColNo >= 1 && AColNo <= Count())
        Cells[AColNo - 1] = AValue;
}

QString TRekke::GetLastValue() const
{
    for (int i = Count() - 1; i >= 0; --i)
        if (!Cells.at(i).isEmpty())
            return Cells.at(i);
    return {};
}

// Looks through columns from..to, both included and clamped to the row, and skips cells that are
// not above 0. The pick decides ties: for the cells 6, 3, 3, 6, Low gives column 2, Low2 column 3,
// HiFirst column 1 and HiLast column 4. When nothing is found the result is empty and NewColIdx
// keeps its old value, so callers set it beforehand or test the text.
QString TRekke::search(int from, int to, Pick pick, int &NewColIdx) const
{
    from = std::max(from, 1);
    to = std::min(to, Count());
    int best = 0;
    double bestValue = 0;
    for (int c = from; c <= to; ++c) {
        const double v = GetColValue(c);
        if (v <= 0)
            continue;
        bool take = false;
        switch (pick) {
        case Pick::Low:
            // The strict limit makes a cell of 99999 count as no value here, while Low2 accepts
            // it.
            take = v < kNoLow && (best == 0 || v < bestValue);
            break;
        case Pick::Low2:
            take = v <= kNoLow && (best == 0 || v <= bestValue);
            break;
        case Pick::HiFirst:
            take = best == 0 || v > bestValue;
            break;
        case Pick::HiLast:
            take = best == 0 || v >= bestValue;
            break;
        }
        if (take) {
            best = c;
            bestValue = v;
        }
    }
    if (best == 0)
        return {};
    NewColIdx = best;
    return GetCol(best);
}

// FromStart searches the columns left of ACol, otherwise those right of it; ACol itself is left
// out either way. The other directional searches below work the same.
QString TRekke::GetLowValue(int ACol, bool FromStart, int &NewColIdx) const
{
    return FromStart ? search(1, ACol - 1, Pick::Low, NewColIdx) : search(ACol + 1, Count(), Pick::Low, NewColIdx);
}

QString TRekke::GetLowValue2(int ACol, bool FromStart, int &NewColIdx) const
{
    return FromStart ? search(1, ACol - 1, Pick::Low2, NewColIdx) : search(ACol + 1, Count(), Pick::Low2, NewColIdx);
}

QString TRekke::GetHiValue(int ACol, bool FromStart, int &NewColIdx) const
{
    return FromStart ? search(1, ACol - 1, Pick::HiFirst, NewColIdx)
                     : search(ACol + 1, Count(), Pick::HiFirst, NewColIdx);
}

// AStart matters only with FromStart, and is itself left out: AStart 2 and ACol 6 search columns 3
// to 5. Of equal highest values the rightmost wins, whereas GetLowColHiValue takes the leftmost.
QString TRekke::GetHIColHiValue(int AStart, int ACol, bool FromStart, int &NewColIdx) const
{
    return FromStart ? search(AStart + 1, ACol - 1, Pick::HiLast, NewColIdx)
                     : search(ACol + 1, Count(), Pick::HiLast, NewColIdx);
}

QString TRekke::GetLowColHiValue(int AStart, int ACol, bool FromStart, int &NewColIdx) const
{
    return FromStart ? search(AStart + 1, ACol - 1, Pick::HiFirst, NewColIdx)
                     : search(ACol + 1, Count(), Pick::HiFirst, NewColIdx);
}

// AToCol is left out of the search, and -1 stands for the row's cell count, so the last cell is
// not looked at then. NewCol is unchanged when no value is found.
void TRekke::GetHiValueInCols(int AFromCol, int AToCol, int &NewCol) const
{
    const int to = AToCol == -1 ? Count() : AToCol;
    search(AFromCol, to - 1, Pick::HiLast, NewCol);
}

// --- TSkema

TRekke *TSkema::AddRekke()
{
    auto *r = new TRekke;
    Add(r);
    return r;
}

// Removes row ARekkeNo and all after it: with 5 rows, 3 leaves the first two. A number below 1
// empties the schema.
void TSkema::DeleteFromRekke(int ARekkeNo)
{
    const int first = std::max(ARekkeNo, 1) - 1;
    while (Count() > first) {
        // The pointer must be fetched before the list entry goes, as Last would name another row
        // afterwards.
        TRekke *r = Last();
        Delete(Count() - 1);
        delete r;
    }
}

void TSkema::SetCell(int ARekkeNo, int ACol, const QString &AValue)
{
    if (TRekke *r = GetRekkeNo(ARekkeNo))
        r->SetCol(ACol, AValue);
}

TRekke *TSkema::GetRekkeNo(int ANo) const { return ANo >= 1 && ANo <= Count() ? Items(ANo - 1) : nullptr; }

int TSkema::GetMaxColNoms() const
{
    int n = 0;
    for (const TRekke *r : *this)
        n = std::max(n, r->Count());
    return n;
}

// Gives one entry per row, empty for a row that is too short, so the positions match the row
// order.
QStringList TSkema::GetColNo(int ANo) const
{
    QStringList l;
    for (const TRekke *r : *this)
        l.append(r->GetCol(ANo));
    return l;
}

// The numbers are row numbers as text, counted from 1, the form in which CopySkema expects its
// list.
QStringList TSkema::GetRekkeNoms(const QString &AValue) const
{
    QStringList l;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->HasValue(AValue) > 0)
            l.append(QString::number(i + 1));
    return l;
}

// Copies the chosen rows in this schema's order, each once even if its number is listed twice; the
// title is not copied. ACopySkema must not hold this very schema, since its old content is freed
// before the rows are read.
void TSkema::CopySkema(const QStringList &ARekkeNumList, std::unique_ptr<TSkema> &ACopySkema) const
{
    ACopySkema = std::make_unique<TSkema>();
    for (int i = 0; i < Count(); ++i)
        if (ARekkeNumList.contains(QString::number(i + 1)))
            ACopySkema->Add(Items(i)->CopyRekke());
}

TRekke *TSkema::GetRekke(int AColNo, const QString &AValue) const { return GetNextRekke(AColNo, AValue, nullptr); }

// Starts at the first row for a null APrev, else just after it. Passing each result back in visits
// all matching rows, as long as the rows stay in the schema; an APrev that is not in it ends the
// walk with null.
TRekke *TSkema::GetNextRekke(int AColNo, const QString &AValue, const TRekke *APrev) const
{
    int i = 0;
    if (APrev) {
        i = IndexOf(APrev);
        if (i < 0)
            return nullptr;
        ++i;
    }
    for (; i < Count(); ++i)
        if (Items(i)->HasColValue(AColNo, AValue))
            return Items(i);
    return nullptr;
}

TRekke *TSkema::HasValue(const QString &AValue) const
{
    for (TRekke *r : *this)
        if (r->HasValue(AValue) > 0)
            return r;
    return nullptr;
}

QString TSkema::GetColNomsValue(int ASNo1, int ASNo2, int AVNo, const QString &AS1, const QString &AS2) const
{
    for (const TRekke *r : *this)
        if (r->HasColValue(ASNo1, AS1) && r->HasColValue(ASNo2, AS2))
            return r->GetCol(AVNo);
    return {};
}

bool TSkema::HasColNoValue(int ANo) const
{
    return std::any_of(begin(), end(), [ANo](const TRekke *r) { return r->GetColValue(ANo) > 0; });
}

// Gives 99999 when no row has a value above 0, so callers must not take that for a real low value.
double TSkema::GetColNoValueLow(int ANo) const
{
    double low = kNoLow;
    for (const TRekke *r : *this) {
        const double v = r->GetColValue(ANo);
        if (v > 0 && v < low)
            low = v;
    }
    return low;
}

double TSkema::GetColNoValueHi(int ANo) const
{
    double hi = 0;
    for (const TRekke *r : *this)
        hi = std::max(hi, r->GetColValue(ANo));
    return hi;
}

// The first row wins a tie, and -1 means that no row has a value above 0.
int TSkema::GetHiValueInCol(int ACol) const
{
    int row = -1;
    double hi = 0;
    for (int i = 0; i < Count(); ++i) {
        const double v = Items(i)->GetColValue(ACol);
        if (v > hi) {
            hi = v;
            row = i + 1;
        }
    }
    return row;
}

// True only when all rows hold the same text, compared with case, and that text is not empty. The
// marker stands for "no row read yet", which makes a schema without rows false.
bool TSkema::HasSameColValue(int AColNo) const
{
    static const QString kNone = QStringLiteral("KALMO");
    QString seen = kNone;
    bool same = true;
    for (int i = 0; i < Count() && same; ++i) {
        const QString cell = Items(i)->GetCol(AColNo);
        if (seen == kNone)
            seen = cell;
        else
            same = cell == seen;
    }
    return seen.isEmpty() || seen == kNone ? false : same;
}

// Ignores case, and a row too short for the column reads as empty. A schema without rows gives
// true.
bool TSkema::HasSameColThisValue(int AColNo, const QString &AValue) const
{
    return std::all_of(begin(), end(), [&](const TRekke *r) {
        return r->GetCol(AColNo).compare(AValue, Qt::CaseInsensitive) == 0;
    });
}

// The test goes by row: every row needs at least one filled cell, in whatever column.
bool TSkema::AnyInAllCols() const
{
    return std::all_of(begin(), end(), [](const TRekke *r) { return r->HasAnyValue(); });
}

namespace
{
// Counts filled cells left of ACol, whether or not they hold a number, so "0" counts.
int nonEmptyBefore(const TRekke *r, int ACol)
{
    int n = 0;
    for (int c = 1; c < ACol && c <= r->Count(); ++c)
        if (!r->GetCol(c).isEmpty())
            ++n;
    return n;
}

// Both ends are included, and only numbers above 0 count. Callers that mean "before ACol"
// therefore pass ACol - 1.
bool valueIn(const TRekke *r, int from, int to)
{
    for (int c = std::max(from, 1); c <= to && c <= r->Count(); ++c)
        if (r->GetColValue(c) > 0)
            return true;
    return false;
}
} // namespace

int TSkema::GetCountInColLes(int ACol) const
{
    int n = 0;
    for (const TRekke *r : *this)
        n += nonEmptyBefore(r, ACol);
    return n;
}

// The largest count in one row, not the sum: rows with 2 and 3 filled cells left of ACol give 3
// here and 5 from GetCountInColLes.
int TSkema::GetMoreCountInColLes(int ACol) const
{
    int n = 0;
    for (const TRekke *r : *this)
        n = std::max(n, nonEmptyBefore(r, ACol));
    return n;
}

bool TSkema::AnyValueInColLes(int ACol) const
{
    return std::any_of(begin(), end(), [ACol](const TRekke *r) { return valueIn(r, 1, ACol - 1); });
}

bool TSkema::AnyInColHi(int ACol) const
{
    for (const TRekke *r : *this)
        for (int c = ACol + 1; c <= r->Count(); ++c)
            if (!r->GetCol(c).isEmpty())
                return true;
    return false;
}

bool TSkema::AnyValueInColHi(int ACol) const
{
    return std::any_of(begin(), end(), [ACol](const TRekke *r) { return valueIn(r, ACol + 1, r->Count()); });
}

// Rows that are wholly empty are passed over, so they do not make the answer false.
bool TSkema::AnyValueInAllColHi(int ACol) const
{
    return std::all_of(begin(), end(), [ACol](const TRekke *r) {
        return !r->HasAnyValue() || valueIn(r, ACol + 1, r->Count());
    });
}

// AFromCol is included and AToCol is not: 3 and 6 test columns 3 to 5.
bool TSkema::AnyValueInCols(int AFromCol, int AToCol) const
{
    return std::any_of(begin(), end(), [=](const TRekke *r) { return valueIn(r, AFromCol, AToCol - 1); });
}

// True when ATestCol holds a value in some row and no other column left of ACol holds one in any
// row. Without any value there the answer is false.
bool TSkema::OnlyValueInColLes(int ATestCol, int ACol) const
{
    bool inTest = false;
    for (const TRekke *r : *this) {
        for (int c = 1; c < ACol && c <= r->Count(); ++c) {
            if (r->GetColValue(c) <= 0)
                continue;
            if (c == ATestCol)
                inTest = true;
            else
                return false;
        }
    }
    return inTest;
}

// Each row's highest value from AStart on must be strictly above AIcs. With 10, a row of 6 and 16
// passes and a row whose highest is 10 fails.
bool TSkema::AllHier(int AStart, double AIcs) const
{
    return std::all_of(begin(), end(), [=](const TRekke *r) {
        // Starting below 0 makes a row without cells from AStart on fail against a limit of 0.
        double hi = -1;
        for (int c = std::max(AStart, 1); c <= r->Count(); ++c)
            hi = std::max(hi, r->GetColValue(c));
        return hi > AIcs;
    });
}

// One row must match in all three cells, from in column 1, to in column 2 and protector in column
// 7, with the same case and direction.
bool TSkema::IsWireProtected(const QString &AFrom, const QString &ATo, const QString &APro) const
{
    return std::any_of(begin(), end(), [&](const TRekke *r) {
        return r->HasColValue(1, AFrom) && r->HasColValue(2, ATo) && r->HasColValue(7, APro);
    });
}

bool TSkema::IsCompProtected(const QString &AKomp, const QString &APro) const
{
    return std::any_of(begin(), end(),
                       [&](const TRekke *r) { return r->HasColValue(1, AKomp) && r->HasColValue(10, APro); });
}

// Takes each row's lowest value left of ACol and keeps the lowest of them. On a tie the rightmost
// column within a row and the last row win: 3 in rows 1 and 4 gives row 4. NewCol and NewRow are
// unchanged when the result is false.
bool TSkema::GetLowValueInColLes(int ACol, int &NewCol, int &NewRow) const
{
    bool found = false;
    double low = kNoLowRows;
    for (int i = 0; i < Count(); ++i) {
        int col = 0;
        const QString t = Items(i)->GetLowValue2(ACol, true, col);
        if (t.isEmpty())
            continue;
        const double v = StrToFloatAny(t);
        if (v <= low) { // the later row wins a tie
            low = v;
            NewCol = col;
            NewRow = i + 1;
            found = true;
        }
    }
    return found;
}

namespace
{
// Asks perRow for each row's best cell and keeps the highest. With 25 in column 3 of row 1 and in
// column 5 of row 2, higherColumnWinsTie picks row 2; without it row 1 stays. Equal values in the
// same column leave the earlier row in place in both cases.
template <class PerRow>
bool highestOverRows(const TSkema &s, int &NewCol, int &NewRow, PerRow perRow, bool higherColumnWinsTie)
{
    bool found = false;
    double hi = 0;
    int hiCol = 0;
    for (int i = 0; i < s.Count(); ++i) {
        int col = 0;
        const QString t = perRow(s.Items(i), col);
        if (t.isEmpty())
            continue;
        const double v = StrToFloatAny(t);
        if (!found || v > hi || (higherColumnWinsTie && v == hi && col > hiCol)) {
            hi = v;
            hiCol = col;
            NewCol = col;
            NewRow = i + 1;
            found = true;
        }
    }
    return found;
}
} // namespace

bool TSkema::GetHiValueInColLes(int ACol, int &NewCol, int &NewRow) const
{
    return highestOverRows(
        *this, NewCol, NewRow, [ACol](const TRekke *r, int &c) { return r->GetHiValue(ACol, true, c); }, false);
}

bool TSkema::GetHiValueInColHi(int ACol, int &NewCol, int &NewRow) const
{
    return highestOverRows(
        *this, NewCol, NewRow, [ACol](const TRekke *r, int &c) { return r->GetHiValue(ACol, false, c); }, false);
}

bool TSkema::GetHiColHiValueInColLes(int AStart, int ACol, int &NewCol, int &NewRow) const
{
    // Column 0 tells the caller that nothing was found; NewRow is not reset. The two plain high
    // searches above leave both unchanged.
    NewCol = 0;
    return highestOverRows(
        *this, NewCol, NewRow,
        [=](const TRekke *r, int &c) { return r->GetHIColHiValue(AStart, ACol, true, c); }, true);
}

// The leftmost of equal values is chosen only within a row. Between rows the earlier row wins a
// tie, even if a later one has the value further left.
bool TSkema::GetLowColHiValueInColLes(int AStart, int ACol, int &NewCol, int &NewRow) const
{
    NewCol = 0;
    return highestOverRows(
        *this, NewCol, NewRow,
        [=](const TRekke *r, int &c) { return r->GetLowColHiValue(AStart, ACol, true, c); }, false);
}

// Gives ASkema as many rows as ASource, each as wide as its widest row, with empty cells: source
// rows of 4 and 7 cells give two rows of 7. The cells must exist because SetCell ignores columns a
// row does not have. ASource must be another schema, as ASkema is cleared before the rows are
// counted.
void ShapeSkemaLike(TSkema &ASkema, const TSkema &ASource)
{
    const int width = ASource.GetMaxColNoms();
    ASkema.Clear();
    for (int i = 0; i < ASource.Count(); ++i) {
        TRekke *r = ASkema.AddRekke();
        for (int c = 0; c < width; ++c)
            r->InsertLast(QString());
    }
}
