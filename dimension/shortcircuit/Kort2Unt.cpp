/*
 * Finds a back-up for the panel's components, writes the findings as rows of schema 2.02 and
 * derives the panel's rating from them. ResetPart2Lists sorts KortSymList into lists by class, and
 * schemas 2.03 and 2.04 repeat the paths of schema 1.21 as types and column codes.
 * SupplyDeviceLimit must set SupplyLimit before the checks compare with it. The checks share
 * schema 2.02, and CheckList11 and CheckFelles11 depend on the back-ups already in its column 10,
 * so their order changes the result. PanelShortCircuitRating reads the finished schema last.
 */
#include "dimension/shortcircuit/Kort2Unt.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"
#include "dimension/shortcircuit/Dlg1_51.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"

#include <cmath>

// Upper limit for using the device in front as back-up; -1 stands for no limit set. The checks
// compare protection values with it directly.
double SupplyLimit = -1;

namespace
{
constexpr double kNone = 99999;
const QString kCaption = QStringLiteral("TORVELIN, kortslutningsberegning.");
} // namespace

void ResetPart2Lists()
{
    if (Skema202)
        Skema202->Clear();
    Global.Felles.clear();
    Global.Felles11.clear();
    for (auto *l : {&Global.List11, &Global.List1213, &Global.List21, &Global.List22, &Global.List23})
        *l = std::make_unique<QStringList>();
    Global.CurIdx11 = Global.CurIdx1213 = Global.CurIdx21 = Global.CurIdx22 = Global.CurIdx23 = 0;
    // Column 2 is the first place inside the panel. If all paths name the same device there, it is
    // the common one, and it is also kept in Felles11 when its class is 11.
    if (Skema121 && Skema121->HasSameColValue(2)) {
        Global.Felles = Skema121->GetRekkeNo(1)->GetCol(2);
        const TKortSym *f = KortSymList ? KortSymList->GetIt(Global.Felles) : nullptr;
        if (f && f->MatKode == "11")
            Global.Felles11 = Global.Felles;
    }
    if (!KortSymList)
        return;
    for (const TKortSym *k : *KortSymList) {
        if (k->MatKode == "11") {
            // The common device is left out because CheckFelles11 treats it separately. Prepending
            // reverses the order: entries A, B, C give C, B, A, so with a list collected from the
            // supply outward the outermost devices are checked first.
            if (Global.Felles11.compare(k->RefName, Qt::CaseInsensitive) != 0)
                Global.List11->prepend(k->RefName);
        } else if (k->MatKode == "12" || k->MatKode == "13")
            Global.List1213->append(k->RefName);
        else if (k->MatKode == "21")
            Global.List21->append(k->RefName);
        else if (k->MatKode == "22")
            Global.List22->append(k->RefName);
        else if (k->MatKode == "23")
            Global.List23->append(k->RefName);
    }
}

void FreePart2Lists()
{
    // Leaves null pointers, which the list checks test for before they loop.
    for (auto *l : {&Global.List11, &Global.List1213, &Global.List21, &Global.List22, &Global.List23})
        l->reset();
}

void BuildSchemas203And204()
{
    Skema203->Clear();
    Skema204->Clear();
    if (!SymbolList || !KortSymList)
        return;
    // Takes the same symbols in the same order as BuildSchema121, so row k here describes the same
    // path as row k of schema 1.21. buildProtTable pairs the rows by that number.
    for (TSymbol *o : SymbolList->GetNetOutSymbolsNotAfg()) {
        if (o->IsOutput())
            o = o->SupplySymbol;
        TRekke *types = Skema203->AddRekke();
        TRekke *cols = Skema204->AddRekke();
        // The supply chain is a tree; the step limit only guards against a broken one.
        for (int steps = 0; o && !o->IsTilgang() && steps <= SymbolList->Count(); o = o->SupplySymbol, ++steps) {
            const TKortSym *k = KortSymList->GetIt(o->Name);
            if (!k)
                return;
            const bool protective = k->IsItA11_12_13();
            // A component that does not protect still gets an empty cell. Without it, later
            // columns would shift and no longer match the names in schema 1.21, which has just the
            // end name as an extra last column.
            types->InsertFirst(protective ? k->TypeText : QString());
            cols->InsertFirst(protective ? k->S_0910Col : QString());
        }
        types->InsertFirst(HasExtSym ? KortSymList->ExtSym->TypeText : QString());
        cols->InsertFirst(HasExtSym ? KortSymList->ExtSym->S_0910Col : QString());
    }
}

bool SupplyDeviceLimit()
{
    // Cleared first, so a limit from an earlier run does not remain when there is no device in
    // front or its value is invalid. False means that the lookup failed and the user has been
    // told.
    SupplyLimit = -1;
    if (!HasExtSym)
        return true;
    // Only column 6 bounds the back-up by the device in front; its 230 V column is not read.
    double limit = -1;
    if (!ExtDeviceCurrent(6, limit))
        return false;
    SupplyLimit = limit;
    return true;
}

void AddSchema202Row(TRekke *&ARekke, const QString &AName)
{
    const TKortSym *k = KortSymList ? KortSymList->GetIt(AName) : nullptr;
    ARekke = Skema202->AddRekke();
    // Cells counts from 0 and GetCol and SetCol from 1, so Cells[2] is column 3. The columns used
    // are 1 name, 3 type, 4 description, 5 voltage, 6 and 7 own withstand, 8 table value, 9
    // back-up value, 10 to 12 back-up name, type and description, and 14 note mark. An unknown
    // name keeps a row with only column 1 filled.
    ARekke->Cells = QStringList(14, QString());
    ARekke->Cells[0] = AName.toUpper();
    if (!k)
        return;
    ARekke->Cells[2] = k->TypeText;
    ARekke->Cells[3] = k->Besk;
    ARekke->Cells[4] = k->Sp;
    ARekke->Sym = k->SikHolder;
    ARekke->Sp = k->Sp;
}

namespace
{
void dataColumns(TRekke &ARekke, QString &AText, int Col400, int Col230)
{
    AText.clear();
    // Reads by the type in column 3 and the voltage in column 5. DataColumnsA on a "400" row takes
    // table column 4 and on a "230" row column 3; DataColumnsB takes 6 and 5.
    GetKbdat01Value(ARekke.GetCol(3), ARekke.GetCol(5) != "230" ? Col400 : Col230, AText);
    ARekke.SetCol(8, AText);
}
} // namespace

void DataColumnsA(TRekke &ARekke, QString &AText) { dataColumns(ARekke, AText, 4, 3); }
void DataColumnsB(TRekke &ARekke, QString &AText) { dataColumns(ARekke, AText, 6, 5); }

namespace
{
const QString kNoteA =
    QStringLiteral("a) Udstyrets kortslutningsholdbarhed er bestemt af automatsikring/maksimalafbryder, som det er monteret på.");
const QString kNoteUb = QStringLiteral("ub) uden betydning");

void addNote(QStringList *Notes, const QString &Line)
{
    if (Notes && !Notes->contains(Line))
        Notes->append(Line);
}

// Back-up device B with value text V on a row of schema 2.02.
void backupEntry(TRekke &Row, const TKortSym &B, const QString &V)
{
    // A 230 V back-up pulls a 400 V row down to 230, which later decides the column ExtLimitColumn
    // picks.
    if (Row.GetCol(5) == "400" && B.Sp == "230")
        Row.SetCol(5, "230");
    Row.SetCol(9, V);
    Row.SetCol(10, B.RefName);
    Row.SetCol(11, B.TypeText);
    Row.SetCol(12, B.Besk);
}

// The protection table of one device: the rows of its paths from schemas 2.05 (values), 1.21
// (names) and, for class 23, 2.03 (types); r is the device's column, e the value of the device
// in front (-1 when there is none).
struct ProtTable {
    QString X;
    const TKortSym *Sym = nullptr;
    // Copies of only the paths that hold the device, so row numbers here count from 1 within the
    // copies and are not those of schema 1.21. The types are filled for class 23 alone and are
    // null otherwise.
    std::unique_ptr<TSkema> values, names, types;
    int r = 0;
    double e = -1;

    // The device at (row, col) of the name copy; null when the list does not know it.
    const TKortSym *deviceAt(int Row, int Col) const
    {
        const TRekke *n = names->GetRekkeNo(Row);
        return n ? KortSymList->GetIt(n->GetCol(Col)) : nullptr;
    }
    QString valueText(int Row, int Col) const
    {
        const TRekke *v = values->GetRekkeNo(Row);
        return v ? v->GetCol(Col) : QString();
    }
};

// Texts such as "NO" and "ERR" fill a cell but must not count as protection, so code that needs a
// usable value tests with this and not for an empty cell.
bool isValue(const QString &Text) { return StrToFloatAny(Text) > 0; }

bool rowHasValue(const TRekke &Row)
{
    for (const QString &c : Row.Cells)
        if (isValue(c))
            return true;
    return false;
}

// Some path with a non-empty cell has no value at all.
bool somePathWithoutValue(const TSkema &Values)
{
    for (const TRekke *row : Values)
        if (row->HasAnyValue() && !rowHasValue(*row))
            return true;
    return false;
}

void buildProtTable(const QString &X, bool Class23, ProtTable &T)
{
    T.X = X;
    T.Sym = KortSymList->GetIt(X);
    const QStringList paths = Skema121->GetRekkeNoms(X);
    // Gives schema 2.05 the shape of 2.04 before cells are written, so that a value stands at the
    // same row and column as the device it belongs to.
    ShapeSkemaLike(*Skema205, *Skema204);
    for (const QString &p : paths) {
        const int k = p.toInt();
        const TRekke *cols = Skema204->GetRekkeNo(k);
        const TRekke *names = Skema121->GetRekkeNo(k);
        if (!cols || !names)
            continue;
        for (int c = 1; c <= cols->Count(); ++c) {
            // An empty cell marks a place without a protective device, so no value is asked for
            // and the place stays empty in schema 2.05.
            if (cols->GetCol(c).isEmpty())
                continue;
            const QString pName = names->GetCol(c);
            const TKortSym *P = KortSymList->GetIt(pName);
            QString v = QStringLiteral("ERR");
            if (T.Sym) {
                // Path end points carry the "PE" kind and are asked without a voltage. Other
                // devices are asked with the voltage of the protecting device, which is empty when
                // that device has no entry.
                if (Class23 && T.Sym->Art == "PE")
                    v = T.Sym->CanItProMe(pName);
                else
                    v = T.Sym->CanItProMe2(pName, P ? P->Sp : QString());
            }
            if (Class23 && v == "ERR")
                v = QStringLiteral("NO");
            Skema205->SetCell(k, c, v);
        }
    }
    Skema205->CopySkema(paths, T.values);
    Skema121->CopySkema(paths, T.names);
    if (Class23)
        Skema203->CopySkema(paths, T.types);
    // One column serves for all paths because a component has a single supply chain, so the same
    // number of places precedes it in each row.
    const TRekke *first = Skema121->HasValue(X);
    T.r = first ? first->HasValue(X) : 0;
    // The device in front is the same on every path, so the first path's column 1 is enough. The
    // users of e test for a value above 0.
    T.e = T.values->Count() > 0 ? T.values->GetRekkeNo(1)->GetColValue(1) : -1;
}

void message(const QString &Text) { ShowMessageBox(kCaption, Text); }

QString upstreamMessage(const QString &X, int R, const QString &Step)
{
    return QStringLiteral("Der findes ingen værdier for nogle foransiddende kortslutningsbeskyttelsesudstyr \r\n"
                          "foran komponent %1 kolonne %2 (%3)!")
        .arg(X)
        .arg(R)
        .arg(Step);
}

// The upstream back-up of a device (the device in front or a protective device before it).
void upstreamBackup(TRekke &Row, const ProtTable &T, const QString &Step)
{
    const TKortSym *ext = KortSymList->ExtSym;
    // The device in front has a value and nothing from column 2 up to the device has one, so the
    // device in front is the back-up.
    if (T.e > 0 && !T.values->AnyValueInCols(2, T.r)) {
        backupEntry(Row, *ext, FloatToStrTrim(2, T.e));
        return;
    }
    int col = 0, row = 0;
    bool found;
    if (T.e > 0) {
        found = T.values->GetHiColHiValueInColLes(1, T.r, col, row);
        if (found) {
            const TRekke *vr = T.values->GetRekkeNo(row);
            const double v = vr->GetColValue(col);
            // The device in front is preferred when it covers at least as much. With a SupplyLimit
            // of 25, a picked value of 15 and "20" in column 1 of that path, 15 is within both,
            // and EXT is entered with 20. A picked value of 22 would exceed the 20, and the inner
            // device would be used.
            if (v <= SupplyLimit && v <= vr->GetColValue(1)) {
                backupEntry(Row, *ext, vr->GetCol(1));
                return;
            }
        }
    } else
        found = T.values->GetHiValueInColLes(T.r, col, row);
    const TKortSym *b = found ? T.deviceAt(row, col) : nullptr;
    if (b) {
        backupEntry(Row, *b, T.valueText(row, col));
        return;
    }
    message(upstreamMessage(T.X, T.r, Step));
    // Nothing was found, so the row stays without a back-up and the user sees the values that were
    // searched.
    ShowSkemaDialog(*Skema205);
}

// The back-ups behind the device, one row of schema 2.02 each; paths without one are reported.
void downstreamBackups(TRekke *Row, const ProtTable &T, const QString &Step)
{
    bool first = true;
    for (int i = 1; i <= T.values->Count(); ++i) {
        int col = 0;
        // A path without a value behind the device is reported and passed over; the other paths
        // are still handled.
        if (T.values->GetRekkeNo(i)->GetHiValue(T.r, false, col).isEmpty()) {
            message(QStringLiteral("Der findes ingen værdier for efterfølgende kortslutningsbeskyttelsesudstyr \r\n"
                                   "foran komponent %1 række %2 (%3)!")
                        .arg(T.X)
                        .arg(i)
                        .arg(Step));
            ShowSkemaDialog(*T.values);
            continue;
        }
        const TKortSym *b = T.deviceAt(i, col);
        // Paths often share a back-up. A pair of device and back-up that schema 2.02 already holds
        // is not entered again.
        if (!b || Skema202->IsCompProtected(T.X.toUpper(), b->RefName))
            continue;
        // The caller has already added one row, which the first back-up fills; each further one
        // gets a new row for the same device.
        if (!first)
            AddSchema202Row(Row, T.X);
        first = false;
        backupEntry(*Row, *b, T.valueText(i, col));
    }
}

// The common back-up behind the device: the first column after r where every path names the
// same device with the same protection value.
bool commonBackup(TRekke &Row, const ProtTable &T)
{
    for (int g = T.r + 1; g <= T.names->GetMaxColNoms(); ++g) {
        // "ERR" or "NO" in every path is the same text, but it protects nothing.
        if (!T.names->HasSameColValue(g) || !T.values->HasSameColValue(g) || !isValue(T.valueText(1, g)))
            continue;
        if (const TKortSym *b = T.deviceAt(1, g)) {
            backupEntry(Row, *b, T.valueText(1, g));
            return true;
        }
    }
    return false;
}

// The middle paths (not the first and the last): the first whose highest value stands before r.
bool middleBackup(TRekke &Row, const ProtTable &T)
{
    // A quick way out when no device inside the panel stands before this one with a value; column
    // 1 is left out on purpose, since it belongs to the device in front.
    if (!T.values->AnyValueInCols(2, T.r - 1))
        return false;
    // With four paths this looks at rows 2 and 3; with fewer than three paths the loop does not
    // run.
    for (int i = 2; i < T.values->Count(); ++i) {
        int col = 0;
        T.values->GetRekkeNo(i)->GetHiValueInCols(2, -1, col);
        if (col <= 0 || col >= T.r)
            continue;
        if (const TKortSym *b = T.deviceAt(i, col)) {
            backupEntry(Row, *b, T.valueText(i, col));
            return true;
        }
    }
    return false;
}

// Own peak and short-time withstand of a class-23 device; False when it has none.
bool ownValues(TRekke &Row, const ProtTable &T)
{
    const QString type = T.Sym ? T.Sym->TypeText : QString();
    QString c7, c8;
    GetKbdat01Value(type, 7, c7);
    GetKbdat01Value(type, 8, c8);
    // "UB" counts as passed without a figure: the row gets a mark, and its explanation is added to
    // the notes once, however many devices share it.
    if (c7.toUpper() == "UB") {
        Row.SetCol(6, QStringLiteral("ub)"));
        addNote(Notes202.get(), kNoteUb);
        return true;
    }
    if (!isValue(c7))
        return false;
    Row.SetCol(6, c7);
    Row.SetCol(7, c8);
    return true;
}

enum class Verdict { Covered, Fails };

struct SwitchSteps {
    bool class23;
    // Step numbers quoted in the messages: mode2 for back-ups behind the device under policy 2,
    // mode34 for the same search under the default policy, and upstream for the search before the
    // device.
    QString mode2, mode34, upstream;
};

// Class 23 without an upstream value: its own values unless a protective device stands before it.
Verdict upstream23(TRekke &Row, const ProtTable &T)
{
    // In column 2 only the device in front stands before this one. The caller has found no value
    // there, so it exists but does not protect, and the check fails.
    if (T.r == 2 && HasExtSym)
        return Verdict::Fails;
    if (T.r > 2 && T.types->AnyInColLes(T.r))
        return Verdict::Fails;
    return ownValues(Row, T) ? Verdict::Covered : Verdict::Fails;
}

Verdict upstream(TRekke &Row, const ProtTable &T, const SwitchSteps &S)
{
    // Only class 23 can fail here. For class 21, and for class 23 with some value before it,
    // upstreamBackup reports a gap itself and the check goes on.
    if (S.class23 && !T.values->AnyValueInColLes(T.r))
        return upstream23(Row, T);
    upstreamBackup(Row, T, S.upstream);
    return Verdict::Covered;
}

// One device of class 21 or 23, by the laying policy of dialog 1.51.
Verdict checkSwitchgear(const QString &X, const SwitchSteps &S)
{
    TRekke *row = nullptr;
    // The row is added before anything is decided, so a device that fails still appears in schema
    // 2.02 with its own data.
    AddSchema202Row(row, X);
    ProtTable t;
    buildProtTable(X, S.class23, t);
    // No protective device stands on any of its paths, so the only thing that can cover it is its
    // own withstand. Testing class23 first keeps the null types of class 21 from being used.
    if (S.class23 && !t.types->AnyInAllCols())
        return ownValues(*row, t) ? Verdict::Covered : Verdict::Fails;
    const bool up = t.values->AnyValueInColLes(t.r);
    const bool pathWithoutDown = !t.values->AnyValueInAllColHi(t.r);
    // Policy 1 looks only before the device. Policy 2 prefers that side and turns to the devices
    // behind when it has no value. The default prefers the devices behind and looks before the
    // device first only if some path has no value behind it.
    switch (ScProofMode) {
    case 1:
        return upstream(*row, t, S);
    case 2:
        if (up)
            return upstream(*row, t, S);
        if (pathWithoutDown)
            return Verdict::Fails;
        if (!commonBackup(*row, t))
            downstreamBackups(row, t, S.mode2);
        return Verdict::Covered;
    default:
        if (up && pathWithoutDown)
            return upstream(*row, t, S);
        // Passing requires a value somewhere behind the device and at least one value on each path
        // that has any filled cell.
        if (!t.values->AnyValueInColHi(t.r) || somePathWithoutValue(*t.values))
            return Verdict::Fails;
        if (t.e > 0) {
            int col = 0, r = 0;
            const double h = t.values->GetHiValueInColHi(1, col, r) ? t.values->GetRekkeNo(r)->GetColValue(col) : 0;
            // The device in front wins over the devices behind when its value is at least their
            // highest. With e at 25 and h at 20 the upstream search is used, unless AllHier
            // already holds for SupplyLimit; with h at 30 the search goes on behind the device.
            if (!t.values->AllHier(2, SupplyLimit) && h > 0 && h <= t.e)
                return upstream(*row, t, S);
        }
        if (!middleBackup(*row, t))
            downstreamBackups(row, t, S.mode34);
        return Verdict::Covered;
    }
}

bool checkSwitchList(const QStringList *List, QString &AText, const SwitchSteps &S)
{
    TWorkingWindow progress;
    if (!List)
        return true;
    for (const QString &x : *List) {
        // Set before the check, so AText names the failing device on False. On True it holds the
        // last device checked.
        AText = x;
        if (checkSwitchgear(x, S) == Verdict::Fails)
            return false;
    }
    return true;
}
} // namespace

bool CheckList21(QString &AText)
{
    return checkSwitchList(Global.List21.get(), AText,
                           {false, QStringLiteral("2.45"), QStringLiteral("2.47"), QStringLiteral("2.41")});
}

bool CheckList23(QString &AText)
{
    return checkSwitchList(Global.List23.get(), AText,
                           {true, QStringLiteral("2.134"), QStringLiteral("2.140"), QStringLiteral("2.126")});
}

void CheckList11()
{
    TWorkingWindow progress;
    if (!Global.List11)
        return;
    const TKortSym *ext = KortSymList->ExtSym;
    for (const QString &x : *Global.List11) {
        TRekke *row = nullptr;
        AddSchema202Row(row, x);
        QString text;
        // The device already backs up another component, so its own table value is entered and no
        // back-up is sought. This only sees rows written earlier, including those of devices
        // handled before it in this loop.
        if (Skema202->GetRekke(10, x.toUpper())) {
            DataColumnsA(*row, text);
            continue;
        }
        ProtTable t;
        buildProtTable(x, false, t);
        // stopped means the device in front cannot serve and a device inside the panel must be
        // looked for; used tells whether the current row is already taken.
        bool stopped = t.e <= 0;
        bool used = false;
        if (t.e > 0) {
            for (const TRekke *v : *t.values) {
                int col = 0;
                v->GetHiValueInCols(1, -1, col);
                if (col <= 0)
                    continue;
                // One path above the limit ends the walk. With a SupplyLimit of 25 and path values
                // of 20 and 30, the first path writes a row and the second sets stopped.
                if (v->GetColValue(col) > SupplyLimit) {
                    stopped = true;
                    break;
                }
                if (used)
                    AddSchema202Row(row, x);
                used = true;
                if (row->GetCol(5) == "400" && ext->Sp == "230")
                    row->SetCol(5, "230");
                row->SetCol(9, v->GetCol(1));
                row->SetCol(10, QStringLiteral("EXT"));
                row->SetCol(11, ext->TypeText);
                row->SetCol(12, ext->Besk);
            }
        }
        if (!stopped)
            continue;
        // No device between the one in front and this one has a value, so the row gets the
        // device's own table value instead of a back-up.
        if (!t.values->AnyValueInCols(2, t.r - 1)) {
            DataColumnsA(*row, text);
            continue;
        }
        int col = 0, r = 0;
        const TKortSym *b = t.values->GetLowColHiValueInColLes(1, t.r, col, r) ? t.deviceAt(r, col) : nullptr;
        if (!b) {
            message(upstreamMessage(x, t.r, QStringLiteral("2.64")));
            ShowSkemaDialog(*t.values);
            continue;
        }
        // The back-up goes into the device's current row, also when the walk over the device
        // in front has written that row.
        backupEntry(*row, *b, t.valueText(r, col));
    }
}

void CheckFelles11()
{
    TWorkingWindow progress;
    if (Global.Felles11.isEmpty() || !KortSymList)
        return;
    const QString f = Global.Felles11;
    TRekke *row = nullptr;
    AddSchema202Row(row, f);
    QString text;
    // Nothing stands before the common device if there is no device in front, and nothing more is
    // needed if it already serves as a back-up. Both cases take its own value from the second pair
    // of table columns.
    if (!HasExtSym || Skema202->GetRekke(10, f.toUpper())) {
        DataColumnsB(*row, text);
        return;
    }
    const TKortSym *ext = KortSymList->ExtSym;
    const TKortSym *fs = KortSymList->GetIt(f);
    const QString v = fs ? fs->CanItProMe2(ext->RefName, ext->Sp) : QStringLiteral("ERR");
    if (isValue(v))
        backupEntry(*row, *ext, v);
    else if (Skema202->GetRekke(10, QStringLiteral("EXT")))
        DataColumnsA(*row, text);
    else
        DataColumnsB(*row, text);
}

void CheckList1213()
{
    if (!Global.List1213)
        return;
    for (const QString &x : *Global.List1213) {
        TRekke *row = nullptr;
        AddSchema202Row(row, x);
        QString text;
        DataColumnsA(*row, text);
    }
}

void CheckList22()
{
    if (!Global.List22)
        return;
    for (const QString &x : *Global.List22) {
        TRekke *row = nullptr;
        AddSchema202Row(row, x);
        // The mark in column 14 points to the note of the same letter, which is added to the notes
        // only once.
        row->SetCol(14, QStringLiteral("a)"));
        addNote(Notes202.get(), kNoteA);
    }
}

// Gives the smaller of the values above 0 and ignores one that is not: (10, 6) gives 6, (0, 6)
// gives 6 and (10, 0) gives 10. With neither above 0 the result is A.
double MinPositive(double A, double B)
{
    if (B > A && A > 0)
        return A;
    if (B > 0)
        return B;
    return A;
}

double PeakFactor(double Ipk)
{
    // Each bound belongs to the lower step: 7.5 gives 1.5, while 7.6 gives 1.7.
    if (Ipk <= 7.5)
        return 1.5;
    if (Ipk <= 17)
        return 1.7;
    if (Ipk <= 40)
        return 2.0;
    if (Ipk <= 105)
        return 2.1;
    return 2.2;
}

bool ExtDeviceCurrent(int Col, double &Value)
{
    // Value is -1 whenever the result is False, so a caller that passes its own variable loses the
    // former content. The user is told here, and callers need no message of their own.
    Value = -1;
    const QString type = KortSymList ? KortSymList->ExtSym->TypeText : QString();
    QString text;
    GetKbdat01Value(type, Col, text);
    const double v = StrToFloatAny(text);
    if (v > 0 && std::isfinite(v)) {
        Value = v;
        return true;
    }
    ShowMessageBox(kCaption, QStringLiteral("Det foransiddende kortslutningsbeskyttelsesudstyr type \"%1\" har ingen "
                                            "gyldig værdi i KBDATA01 kol. %2 (\"%3\").\r\n"
                                            "Vælg et andet foransiddende kortslutningsbeskyttelsesudstyr.")
                             .arg(type)
                             .arg(Col)
                             .arg(text));
    return false;
}

int ExtLimitColumn(const TSkema &ASkema, int AColNo, int AColNo2)
{
    const QString ext = QStringLiteral("EXT");
    const TRekke *r = ASkema.GetRekke(AColNo, ext);
    if (!r)
        return 0;
    // A single row backed up by EXT at another voltage than 230 is enough for column 6. Column 5
    // is returned only if all such rows are 230, and 0 if EXT backs up nothing.
    for (; r; r = ASkema.GetNextRekke(AColNo, ext, r))
        if (r->GetCol(AColNo2) != "230")
            return 6;
    return 5;
}

double PanelShortCircuitRating()
{
    if (!Skema202)
        return 0;
    const TSkema &s = *Skema202;
    // The starting point is the weakest link: the lowest back-up value or the lowest own table
    // value, whichever is smaller and above 0. Up to 10 it is the rating, before the limit by the
    // device in front.
    const double ik = MinPositive(s.GetColNoValueLow(9), s.GetColNoValueLow(8));
    double rating = ik;
    if (ik > 10) {
        if (HasExtSym && KortSymList) {
            const QString type = KortSymList->ExtSym->TypeText;
            QString col10;
            GetKbdat01Value(type, 10, col10);
            col10 = col10.toUpper();
            // For a column 10 above 15 or "AB", the rating is replaced by the value in column 11.
            // Otherwise the value from the schema stays.
            if ((StrToFloatAny(col10) > 15 || col10 == "AB") && !ExtDeviceCurrent(11, rating))
                return -1;
        } else {
            double ipk = s.GetColNoValueLow(6);
            double icw = s.GetColNoValueLow(7);
            // Turned into 0 so that MinPositive ignores a column without values instead of reading
            // it as a very high withstand.
            if (ipk == kNone)
                ipk = 0;
            if (icw == kNone)
                icw = 0;
            if (MinPositive(icw, ipk) > 0) {
                // Rated from the peak withstand, never above 10 kA.
                rating = 10;
                // A peak of 15 gives 15 / 1.7, about 8.8, which becomes the rating. A peak of 30
                // gives 30 / 2.0 = 15, so the 10 stays. With only a short-time value the rating is
                // 10 as well.
                if (ipk > 0 && ipk / PeakFactor(ipk) <= 10)
                    rating = ipk / PeakFactor(ipk);
            }
        }
    }
    // The limit by the device in front must be a real current, never a missing value read as 0.
    double limit = 0;
    const int col = ExtLimitColumn(s, 10, 5);
    // The call is made for its check and message; limit itself is not used afterwards. The result
    // is -1 when a value of the device in front is invalid, which callers must keep apart from the
    // 0 returned without a schema.
    if (col > 0 && !ExtDeviceCurrent(col, limit))
        return -1;
    return LimitByExtDevice(s, 10, 5, rating);
}
