/*
 * Judges the internal conductors of the panel against short circuits and shows the result as
 * schema 3.02. RunPart3 copies the paths of schema 1.21 into 3.04 (device names) and 3.05 (their
 * needed currents), lists the conductors and picks protecting devices for them.
 * CheckInternalConductors then fills in withstand, let-through values, earth rows and note marks,
 * and starts another pass when the user gives a new current for the "c)" rows. PanelIkMax is the
 * shared state: it must be set before a let-through value is worked out, since deviceCurrent caps
 * with it. The return codes tell the caller whether the check is done, restarts or goes back to an
 * earlier choice.
 */
#include "dimension/shortcircuit/Kort3Unt.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"
#include "dimension/shortcircuit/Dlg1_51.h"
#include "dimension/shortcircuit/Dlg3_66.h"
#include "dimension/shortcircuit/Dlg3_82.h"
#include "dimension/shortcircuit/Dlg3_83.h"
#include "dimension/shortcircuit/DlgB2_02.h"
#include "dimension/shortcircuit/DlgB3_02.h"
#include "dimension/shortcircuit/Kort2Unt.h"
#include "dimension/shortcircuit/Kort4Unt.h"
#include "dimension/shortcircuit/KortFormel.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"

#include <QSet>

#include <algorithm>
#include <cmath>

// PanelIkMax starts at PanelRating, can be lowered by the device in front and can be replaced by
// the user's value in dialog 3.82. It is held in kA.
double PanelIkMax = 0;
double PanelIkMin = 0;
// 999999 stands for "no conductor marked a)"; CheckInternalConductors tests for exactly this
// value, so the two places must change together.
double LedKol6Value = 999999;
QString LedKol6Text, LedKol12Text, LedKol13Text;
std::unique_ptr<TKortLedList> KortLedList;

namespace
{
const QString kCaption = QStringLiteral("TORVELIN, kortslutningsberegning.");
const QString kFejl = QStringLiteral("-FEJL-");
const QString kNoteA = QStringLiteral("a) Lederens termiske kortslutningsholdbarhed medregnes i tavlens samlede kortslutningsdata.");
const QString kNoteB = QStringLiteral("b) Alle interne ledere er beskyttet af et kortslutningsbeskyttelsesudstyr.");
const QString kNoteC = QStringLiteral("c) Lederen er ikke beskyttet ved den foreløbigt bestemte Ik,max for tavlen.");
const QString kNoteD = QStringLiteral("d) Lederen er ikke beskyttet af det valgte kortslutningsbeskyttelsesudstyr.");
// Start value for both sides of the comparison in assignConductor. Being equal, two missing values
// never make the device in front win.
constexpr double kNoValue = 9999999;

// Keeps each note once, however many rows carry its mark; a null list is accepted and ignored.
void addNote(QStringList *Notes, const QString &Line)
{
    if (Notes && !Notes->contains(Line))
        Notes->append(Line);
}

// Gives null for an empty name or a list not yet built, so callers can pass a cell of a schema
// directly and test only the result.
const TKortSym *findSym(const QString &Name) { return KortSymList && !Name.isEmpty() ? KortSymList->GetIt(Name) : nullptr; }

// The column of Name in the first path of schema 1.21 that holds it; 0 when none does.
int pathColumn(const QString &Name)
{
    const TRekke *r = Skema121->HasValue(Name);
    return r ? r->HasValue(Name) : 0;
}

// Thermal withstand k²S²/1000 of an internal conductor (k = 115, S to two decimals) and of a
// protective earth conductor (k = 143).
double withstand115(double S)
{
    // With S = 2.5: 6.25 * 13225 / 1000 = 82.66, where 13225 is 115².
    const double s = RoundTo2Dec(S);
    return s * s * 13225 / 1000;
}
// With S = 2.5: 6.25 / 1000 * 20449 = 127.81, where 20449 is 143². S is not rounded first here.
double withstand143(double S) { return S * S / 1000 * 20449; }

QString kbdat13Text(const QString &Type, int Col)
{
    QString v;
    GetKbdat13Value(Type, Col, v);
    return v;
}

// The prospective current for a let-through value: kbdat01 column 4 (3 at 230 V) of the device,
// rounded, at most PanelIkMax.
double deviceCurrent(const QString &Type, int Col)
{
    // Example: a table value of 25 with PanelIkMax at 10 gives 10; a table value of 6 stays 6. A
    // pass with another PanelIkMax can therefore give other let-through values.
    QString text;
    GetKbdat01Value(Type, Col, text);
    return std::min(RoundTo2Dec(StrToFloatAny(text)), PanelIkMax);
}

// A let-through value the device tables can give; -1 when they cannot (a current that is no
// positive number, a missing row): the conductor then counts as not protected.
double letThrough(const QString &Type, const QString &Voltage, double I, double &Floor)
{
    Floor = 0;
    bool found = false;
    const double p = BreakingCapacity(Type, Voltage, I, Floor, &found);
    // Written as !(p > 0) so that a NaN is refused together with zero and negative values.
    if (!found || !(p > 0))
        return -1;
    return p;
}

bool isClass1112(const TKortSym *D) { return D && (D->MatKode == "11" || D->MatKode == "12"); }

// Appends at the end of schema 3.02 with the 13 cells already in place, so later SetCol calls have
// cells to write to. The schema keeps the row; callers only borrow the pointer.
TRekke *addConductorRow(const QString &From, const QString &To)
{
    TRekke *r = Skema302->AddRekke();
    AddEmptyColumns(*r);
    r->SetCol(1, From);
    r->SetCol(2, To);
    return r;
}

// Writes a device into the conductor's current row, or into a new row when it already has one.
void protectBy(TRekke *&Row, bool &HasDevice, const QString &From, const QString &To, const QString &Name)
{
    // Row is a reference, so after this the caller's pointer stands on the new row. One conductor
    // thus gets one row per protecting device, and the first device uses the row assignConductor
    // made beforehand.
    if (HasDevice)
        Row = addConductorRow(From, To);
    HasDevice = true;
    Row->SetCol(4, QStringLiteral("Ja"));
    Row->SetCol(7, Name);
}

// Turns a position found in the value schema into the device name at the same position in the name
// schema; a missing row gives an empty name.
QString nameAt(const TSkema &Names, int Row, int Col)
{
    const TRekke *r = Names.GetRekkeNo(Row);
    return r ? r->GetCol(Col) : QString();
}

// The paths of a conductor ending at To: those through To and through every component that
// follows it in its branch list.
QStringList relevantPaths(const QString &To)
{
    // The set drops paths reached through several components, and the sort below restores path
    // order, so the copies of 3.05 and 1.21 are made from the same ordered list.
    QSet<int> rows;
    QSet<QString> seen;
    QString name = To;
    // Follows AfKode from component to component. The upper-cased names already visited end the
    // walk if the chain leads back to one of them.
    while (!name.isEmpty() && !seen.contains(name.toUpper())) {
        seen.insert(name.toUpper());
        for (const QString &n : Skema121->GetRekkeNoms(name))
            rows.insert(n.toInt());
        const TKortSym *k = findSym(name);
        name = k ? k->AfKode : QString();
    }
    QList<int> sorted(rows.begin(), rows.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList out;
    for (int r : sorted)
        out << QString::number(r);
    return out;
}

void message(const QString &Text) { ShowMessageBox(kCaption, Text); }

// Decides which device protects the conductor From -> To (schema 3.02 cells 4 and 7).
void assignConductor(const TKortLed &L)
{
    // Works on two copies made from the same path list: values (3.05) and names (1.21). A row and
    // column found in one are used directly in the other, so both must be copied from the same
    // list. c is the column of the conductor's end; devices in smaller columns lie in front of it,
    // and those from c on lie at or behind it.
    const QString from = L.FromSym, to = L.ToSym;
    TRekke *row = addConductorRow(from, to);
    bool hasDevice = false;
    const QStringList paths = relevantPaths(to);
    std::unique_ptr<TSkema> values, names;
    Skema305->CopySkema(paths, values);
    Skema121->CopySkema(paths, names);
    const QString title = QStringLiteral("Intern skema med rækker hvor %1 forekommer").arg(to);
    values->Title = title;
    names->Title = title;
    const int c = pathColumn(to);
    const bool behind = c > 0 && names->AnyInColHi(c - 1);
    // While this stays true, the part after the switch looks for protection in front of the
    // conductor. Mode 1 goes straight there, modes 2 and 3 only when nothing behind was found, and
    // the default mode decides everything itself.
    bool upstream = true;
    switch (ScProofMode) {
    case 1:
        break;
    case 2:
    case 3:
        if (!behind)
            break;
        for (int g = 1; g <= names->Count(); ++g) {
            const TRekke *nr = names->GetRekkeNo(g);
            for (int k = c; k <= nr->Count(); ++k) {
                const QString n = nr->GetCol(k).toUpper();
                if (n.isEmpty())
                    continue;
                // Column 10 of schema 2.02 is searched for the device n. The conductor counts as
                // protected by n when a component whose row names n sits in front of the
                // conductor, so n must lie behind it and that component before it. IsWireProtected
                // stops the same device from being entered twice when several paths share it.
                for (const TRekke *b = Skema202->GetRekke(10, n); b; b = Skema202->GetNextRekke(10, n, b)) {
                    const int o = pathColumn(b->GetCol(1));
                    if (o > 0 && o < c && !Skema302->IsWireProtected(from, to, n))
                        protectBy(row, hasDevice, from, to, n);
                }
            }
        }
        upstream = Skema302->GetColNomsValue(1, 2, 4, from, to).toUpper() != "JA";
        break;
    default: {
        upstream = false;
        int col = 0, r = 0;
        // Nothing lies at or behind the conductor's end, so only a device in front can protect it:
        // the one with the lowest value, or "-FEJL-" when there is none, which markRows turns into
        // "d)".
        if (!behind) {
            row->SetCol(4, QStringLiteral("Ja"));
            row->SetCol(7, values->GetLowValueInColLes(c, col, r) ? nameAt(*names, r, col) : kFejl);
            break;
        }
        if (names->AnyInColLes(c + 1)) {
            double x = kNoValue, y = kNoValue;
            int xc = 0, xr = 0, yc = 0, yr = 0;
            if (values->GetLowValueInColLes(c, xc, xr))
                x = values->GetRekkeNo(xr)->GetColValue(xc);
            if (values->GetHiValueInColHi(c - 1, yc, yr))
                y = values->GetRekkeNo(yr)->GetColValue(yc);
            // One device in front is enough when its lowest value is below the highest value
            // behind. With 50 in front and 60 and 80 behind, 50 < 80 and the front device takes
            // the conductor alone. With 90 in front, the loop below picks a device on each path
            // instead.
            if (x < y) {
                row->SetCol(4, QStringLiteral("Ja"));
                row->SetCol(7, nameAt(*names, xr, xc));
                break;
            }
        }
        // Takes the device with the lowest value at or behind the conductor on each path, adding a
        // row for each different device. A path without such a value is reported and skipped, and
        // the other paths are still handled.
        for (int g = 1; g <= values->Count(); ++g) {
            int vc = 0;
            if (values->GetRekkeNo(g)->GetLowValue(c - 1, false, vc).isEmpty()) {
                message(QStringLiteral("Der findes ingen værdier for efterfølgende kortslutningsbeskyttelsesudstyr \r\n"
                                       "foran komponent %1 række %2 (3.45)!")
                            .arg(to)
                            .arg(g));
                ShowSkemaDialog(*values);
                continue;
            }
            const QString n = nameAt(*names, g, vc);
            if (!Skema302->IsWireProtected(from, to, n))
                protectBy(row, hasDevice, from, to, n);
        }
        break;
    }
    }
    if (!upstream)
        return;
    // Protection from in front of the conductor.
    if (values->GetMoreCountInColLes(c) == 0) {
        row->SetCol(4, QStringLiteral("Nej"));
        row->SetCol(7, QString());
        return;
    }
    int col = 0, r = 0;
    if (values->GetLowValueInColLes(c, col, r)) {
        row->SetCol(4, QStringLiteral("Nej"));
        row->SetCol(7, nameAt(*names, r, col));
    } else {
        row->SetCol(4, kFejl);
        row->SetCol(7, kFejl);
    }
}

// Conductor type, cross-section, withstand and the protecting device's data of every row.
void describeConductors()
{
    for (TRekke *row : *Skema302) {
        TKortLed *L = KortLedList->GetIt(row->GetCol(1), row->GetCol(2));
        if (!L)
            continue;
        const bool ja = row->GetCol(4).toUpper() == "JA";
        const bool busbar = L->WType == 3;
        // Cell 4 decides the type: "Ja" gives the "2" variant, such as H07 V2-K instead of H07
        // V-K. The cell must therefore be filled by assignConductor before this runs.
        if (!busbar && ConductorTypeName(L->WType, QString()) == QStringLiteral("Bøjelig"))
            L->TypeText = ja ? QStringLiteral("H07 V2-K") : QStringLiteral("H07 V-K");
        else if (busbar)
            L->TypeText = QStringLiteral("Skinne");
        else
            L->TypeText = ja ? QStringLiteral("H07 U2-K") : QStringLiteral("H07 U-K");
        row->SetCol(3, L->TypeText);
        // A busbar is set to "Ja" whatever assignConductor found and shows no cross-section.
        if (busbar) {
            row->SetCol(4, QStringLiteral("Ja"));
            row->SetCol(5, QString());
        } else
            row->SetCol(5, FloatToStrTrim(2, L->S));
        L->Termisk = withstand115(L->S);
        // A busbar of known type takes its withstand from the table instead of from k²S².
        if (busbar && !L->SkinneTypeText.isEmpty()) {
            QString v;
            GetKbdat01Value(L->SkinneTypeText, 8, v);
            L->Termisk = StrToFloatAny(v);
        }
        row->SetCol(6, FloatToStrTrim(2, L->Termisk));
        const TKortSym *D = findSym(row->GetCol(7));
        // A name that is neither empty nor known, such as "-FEJL-", falls through both branches
        // and leaves cells 8, 9 and 11 as they are.
        if (D) {
            row->SetCol(8, D->TypeText);
            row->SetCol(9, D->Besk);
            const TKortSym *T = findSym(row->GetCol(2));
            // The voltage is that of the component at the conductor's end, except that a 400
            // component behind a 230 device is reckoned at 230.
            row->SetCol(11, !T ? QString() : (T->Sp == "400" && D->Sp == "230") ? QStringLiteral("230") : T->Sp);
        } else if (row->GetCol(7).isEmpty()) {
            row->SetCol(8, QString());
            row->SetCol(9, QString());
            row->SetCol(11, QString());
        }
    }
}

// PanelIkMax limited by the device in front where 3.02 names it; False when that device has no
// usable value (already told).
bool limitByExt()
{
    // The device's value is checked before LimitByExtDevice uses it, so a missing value ends the
    // check instead of giving a limit. With no row naming "EXT" the column is 0 and the check is
    // skipped.
    const int col = ExtLimitColumn(*Skema302, 7, 11);
    double v = 0;
    if (col > 0 && !ExtDeviceCurrent(col, v))
        return false;
    PanelIkMax = LimitByExtDevice(*Skema302, 7, 11, PanelIkMax);
    return true;
}

// Cell 12: the smallest current the device needs at the conductor (kbdat13). Without a value
// ("ERR", a missing column) the device cannot be shown to protect it: "d)".
void setIkMin(TRekke &Row, const QString &Type, int Col)
{
    const QString ik = kbdat13Text(Type, Col);
    if (StrToFloatAny(ik) > 0)
        Row.SetCol(12, ik);
    else {
        Row.SetCol(12, QString());
        Row.SetCol(13, QStringLiteral("d)"));
    }
}

// Let-through value (cell 10) and the needed minimum current (cell 12) of rows 1 .. N.
void letThroughValues(int N)
{
    // Cells 10, 12 and 13 are cleared first because the rows are used again in each pass; an old
    // "d)" would otherwise survive, since markRows keeps that mark.
    for (int i = 1; i <= N; ++i) {
        TRekke *row = Skema302->GetRekkeNo(i);
        row->SetCol(10, QString());
        row->SetCol(12, QString());
        row->SetCol(13, QString());
        const TKortLed *L = KortLedList->GetIt(row->GetCol(1), row->GetCol(2));
        const TKortSym *D = findSym(row->GetCol(7));
        if (!L || !D)
            continue;
        // Only classes 11 and 12 get a let-through value; for other devices cell 10 stays empty
        // and cell 12 alone is decided here.
        if (isClass1112(D)) {
            const double v = deviceCurrent(D->TypeText, D->Sp == "230" ? 3 : 4);
            double floor = 0;
            const double p = letThrough(D->TypeText, row->GetCol(11), v, floor);
            if (p < 0) {
                row->SetCol(13, QStringLiteral("d)"));
                continue;
            }
            // The let-through value is never shown below the floor reported with it: 40 with a
            // floor of 55 gives 55.
            row->SetCol(10, FloatToStrTrim(2, std::max(p, floor)));
        }
        setIkMin(*row, D->TypeText, CrossSectionColumn(2, L->S));
    }
}

QString peType() { return DefLType != 0 ? QStringLiteral("H07 V-U") : QStringLiteral("H07 V-K"); }

// A protective earth row; P < 0 (no let-through value) leaves the device unable to protect it.
TRekke *addPeRow(const QString &To, const QString &Type, double S, const TKortSym *D, const QString &Name, double P,
                 bool K143)
{
    // P above 0 is written to cell 10, 0 means no let-through value applies, and below 0 marks the
    // row "d)" when there is a device. An S of 0 or less leaves the cells that depend on the
    // cross-section empty; terminalEarth uses this and fills them later.
    TRekke *r = addConductorRow(QStringLiteral("X1:PE.xx"), To);
    r->SetCol(3, Type);
    r->SetCol(4, QStringLiteral("Nej"));
    if (S > 0) {
        r->SetCol(5, FloatToStrTrim(2, S));
        if (K143)
            r->SetCol(6, FloatToStrTrim(2, withstand143(S)));
    }
    if (D) {
        r->SetCol(7, Name);
        r->SetCol(8, D->TypeText);
        r->SetCol(9, D->Besk);
        if (S > 0)
            setIkMin(*r, D->TypeText, CrossSectionColumn(3, S));
    }
    if (P > 0)
        r->SetCol(10, FloatToStrTrim(2, P));
    else if (P < 0 && D)
        r->SetCol(13, QStringLiteral("d)"));
    r->SetCol(11, QStringLiteral("230"));
    return r;
}

double extPeLetThrough(const TKortSym *Ext)
{
    double floor = 0;
    return letThrough(Ext->TypeText, QStringLiteral("230"), deviceCurrent(Ext->TypeText, 3), floor);
}

// The protective earth of an enclosure of class 1 to its exposed parts.
void enclosureEarth()
{
    const TKortSym *ext = HasExtSym ? KortSymList->ExtSym : nullptr;
    // With a class 11 or 12 device in front, the cross-section follows from its let-through value,
    // and a failed lookup leaves it blank. Otherwise the largest conductor cross-section in the
    // panel is used.
    if (isClass1112(ext)) {
        const double p = extPeLetThrough(ext);
        const double s = p > 0 ? MinCrossSectionK143(p) : -1;
        addPeRow(QStringLiteral("Udsatte dele"), peType(), s, ext, QStringLiteral("EXT"), p, true);
        return;
    }
    addPeRow(QStringLiteral("Udsatte dele"), peType(), KortLedList->GetMaxS(), ext, QStringLiteral("EXT"), 0, true);
}

// The protective earth between more than one terminal row (dialog 3.66 answered "JA").
void terminalEarth(bool Has1112, bool Has13)
{
    const QString type = peType();
    if (Global.TavleKlasse == "1") {
        const TKortSym *ext = HasExtSym ? KortSymList->ExtSym : nullptr;
        const double p = ext ? extPeLetThrough(ext) : 0;
        const double s = p >= 0 ? MinCrossSectionK143(p) : -1;
        addPeRow(QStringLiteral("X2:PE.xx"), type, s, ext, QStringLiteral("EXT"), p, true);
        return;
    }
    // Read before the earth rows are added, so the highest needed current comes from the rows
    // already in 3.02.
    const int hiRow = Skema302->GetHiValueInCol(12);
    const double ikHi = hiRow > 0 ? Skema302->GetRekkeNo(hiRow)->GetColValue(12) : -1;
    double pMax = 0;
    QList<TRekke *> added;
    // The last device of each path gives its let-through value to pMax. The common cross-section
    // is known only after the last path, so rows are added with S = -1 and finished in the loop
    // below. A failed lookup (-1) cannot lower pMax, which starts at 0.
    for (const TRekke *path : *Skema304) {
        // A path without a protective device still gets its earth row, with no device.
        const QString name = path->GetLastValue();
        const TKortSym *D = findSym(name);
        double p = 0;
        if (isClass1112(D)) {
            double floor = 0;
            p = letThrough(D->TypeText, QStringLiteral("230"), deviceCurrent(D->TypeText, 3), floor);
            pMax = std::max(pMax, p);
        }
        added << addPeRow(QStringLiteral("X2:PE.xx"), type, -1, D, name, p, false);
    }
    double s = MinCrossSection25(pMax);
    // Class 13 devices are sized by the needed current and classes 11 and 12 by let-through value;
    // with both in the panel the larger cross-section is used. If they give 4 and 6, the rows get
    // 6.
    if (Has13 && !Has1112)
        s = IterateCrossSection(2.5, ikHi);
    else if (Has13 && Has1112)
        s = std::max(s, IterateCrossSection(2.5, ikHi));
    for (TRekke *r : added) {
        r->SetCol(5, FloatToStrTrim(2, s));
        const TKortSym *D = findSym(r->GetCol(7));
        if (!D)
            continue;
        if (isClass1112(D))
            r->SetCol(6, FloatToStrTrim(2, withstand143(s)));
        setIkMin(*r, D->TypeText, CrossSectionColumn(3, s));
    }
}

// Note marks; true when some row got the mark.
void markRows(bool &AnyC, bool &AnyD)
{
    AnyC = AnyD = false;
    for (TRekke *row : *Skema302) {
        const QString dev = row->GetCol(7);
        // The order of the tests matters: "-FEJL-" is not an empty name and must not become "a)",
        // and a "d)" set earlier must not be overwritten by the comparison. A let-through value
        // equal to the withstand is still "OK"; against 82.66, a value of 90 gives "c)" and 80
        // gives "OK".
        if (dev == kFejl) {
            // No device could be decided: the conductor is not protected, never a valid row.
            row->SetCol(13, QStringLiteral("d)"));
        } else if (dev.isEmpty()) {
            row->SetCol(13, QStringLiteral("a)"));
            addNote(Notes302.get(), kNoteA);
            continue;
        } else if (row->GetCol(13) != "d)")
            row->SetCol(13, row->GetColValue(10) > row->GetColValue(6) ? QStringLiteral("c)") : QStringLiteral("OK"));
        if (row->GetCol(13) == "c)") {
            AnyC = true;
            addNote(Notes302.get(), kNoteC);
        } else if (row->GetCol(13) == "d)") {
            AnyD = true;
            addNote(Notes302.get(), kNoteD);
        }
    }
}
} // namespace

// Gives a new row cells 1 to 13, the ones the other functions fill by number.
void AddEmptyColumns(TRekke &ARekke)
{
    for (int i = 0; i < 13; ++i)
        ARekke.InsertLast(QString());
}

void CopySchemaForPart3()
{
    // Both schemas get the shape of 1.21 first, so a device keeps its row and column in all three.
    // An unknown component is reported and its cell left empty; one refused by IsItA11_12_13 is
    // left out silently.
    ShapeSkemaLike(*Skema304, *Skema121);
    ShapeSkemaLike(*Skema305, *Skema121);
    for (int k = 1; k <= Skema121->Count(); ++k) {
        const TRekke *r = Skema121->GetRekkeNo(k);
        for (int c = 1; c <= r->Count(); ++c) {
            const QString name = r->GetCol(c);
            if (name.isEmpty())
                continue;
            const TKortSym *s = findSym(name);
            if (!s) {
                message(QStringLiteral("Fejl i skema 1.21, kan ikke finde komponent %1 række %2 (3.04-305)!").arg(name).arg(k));
                ShowSkemaDialog(*Skema121);
                continue;
            }
            if (!s->IsItA11_12_13())
                continue;
            Skema304->SetCell(k, c, name);
            Skema305->SetCell(k, c, kbdat13Text(s->TypeText, 2));
        }
    }
}

void BuildKortLedList()
{
    // Replaces an earlier list, and leaves an empty one when there is no SymbolList, so later code
    // can rely on the pointer.
    KortLedList = std::make_unique<TKortLedList>();
    if (!SymbolList)
        return;
    QList<TSymbol *> trace;
    SymbolList->TraceFromTilgang(trace);
    for (TSymbol *k : trace) {
        const TSymbol *prev = k->ASymbolWire->PrevSymbol;
        // Conductors leaving the incoming supply and those leading to an output are left out; the
        // rest run from the previous component to this one.
        if (k->IsTilgang() || k->IsOutput() || !prev || prev->IsTilgang())
            continue;
        TKortLed *L = KortLedList->AddIt(prev->Name, k->Name);
        const TWireInOut &w = *k->ASymbolWire->WireIn;
        L->WType = w.WType;
        if (w.WType == 3)
            if (const TSymbol *b = SymbolList->GetSlSkinne(w.WChosenTypeName))
                L->SkinneTypeText = b->TypeText;
        L->S = w.GetUsedSInt();
    }
}

int RunPart3()
{
    {
        // The inner block ends the working window before CheckInternalConductors opens its own.
        TWorkingWindow progress;
        // A rating of 0 or less means the device in front lacked a value (already told); no
        // conductor can be judged against it.
        if (!(PanelRating > 0) || !std::isfinite(PanelRating)) {
            progress.Close();
            message(QStringLiteral("Tavlens kortslutningsdata kan ikke bestemmes med det valgte foransiddende "
                                   "kortslutningsbeskyttelsesudstyr (3.01)!"));
            return Part3ChangeExt;
        }
        CopySchemaForPart3();
        BuildKortLedList();
        // assignConductor only appends, so rows from an earlier run must go first.
        Skema302->Clear();
        for (const TKortLed *L : *KortLedList)
            assignConductor(*L);
    }
    return CheckInternalConductors();
}

int CheckInternalConductors()
{
    auto progress = std::make_unique<TWorkingWindow>();
    if (!KortLedList)
        BuildKortLedList();
    describeConductors();
    PanelIkMax = PanelRating;
    bool named = false;
    for (const TRekke *r : *Skema302)
        named = named || findSym(r->GetCol(7));
    // Without a known device in 3.02, at most 10 kA is assumed: a rating of 25 becomes 10, one of
    // 6 stays 6.
    if (PanelIkMax > 10 && !named)
        PanelIkMax = 10;
    if (!limitByExt())
        return Part3ChangeExt;
    bool has1112 = false, has13 = false;
    for (const TRekke *path : *Skema304) {
        const TKortSym *d = findSym(path->GetLastValue());
        if (!d)
            continue;
        has1112 = has1112 || isClass1112(d);
        has13 = has13 || d->MatKode == "13";
    }
    // Rows 1 to n are the conductors. Earth rows are added behind them in each pass and deleted at
    // the start of the next, so n must be taken before the loop.
    const int n = Skema302->Count();
    for (;;) {
        Notes302->clear();
        Skema302->DeleteFromRekke(n + 1);
        // Repeated in each pass because the user may have entered a PanelIkMax above the limit of
        // the device in front.
        if (!limitByExt())
            return Part3ChangeExt;
        letThroughValues(n);
        if (Global.TavleKlasse == "1")
            enclosureEarth();
        progress->Close();
        ShowDialog3_66();
        progress->Show();
        if (Dlg3_66Answer == "JA")
            terminalEarth(has1112, has13);
        bool anyC = false, anyD = false;
        markRows(anyC, anyD);
        progress->Close();
        ShowB3_02Dlg(*Skema302, *Notes302);
        if (B3_02Back)
            return Part3Restart;
        if (anyC) {
            QString ik = FloatToStrTrim(2, PanelIkMax);
            ShowDialog3_82(ik);
            // Only choice 5 stays here, with the current from the dialog as the new PanelIkMax;
            // other choices go to the caller as the result.
            if (Dlg3_82Choice != 5)
                return Dlg3_82Choice;
            PanelIkMax = StrToFloatAny(ik);
            progress->Show();
            continue;
        }
        if (anyD) {
            ShowDialog3_83();
            // An answer outside 1 to 3 is returned as 4.
            return Dlg3_83Choice >= 1 && Dlg3_83Choice <= 3 ? Dlg3_83Choice : 4;
        }
        LedKol6Text.clear();
        LedKol12Text.clear();
        LedKol13Text.clear();
        LedKol6Value = 999999;
        // Reached only without "c)" and "d)" rows. The smallest withstand among the "a)" rows is
        // kept, earth rows included: 82.66 and 211.6 give 82.66. With none, note b) is used
        // instead.
        for (const TRekke *r : *Skema302) {
            const double v = r->GetColValue(6);
            if (r->GetCol(13) == "a)" && v > 0 && v < LedKol6Value)
                LedKol6Value = v;
        }
        if (LedKol6Value != 999999)
            LedKol6Text = FloatToStrTrim(2, LedKol6Value);
        else {
            LedKol13Text = QStringLiteral("b)");
            addNote(Notes202.get(), kNoteB);
        }
        // The highest needed currents of 3.02 and 2.02 are compared before they are scaled by 1000
        // to match the kA of PanelIkMax: 800 and 1200 give 0.8 for the conductors and 1.2 for
        // PanelIkMin.
        double l12 = std::max(0.0, Skema302->GetColNoValueHi(12));
        PanelIkMin = std::max(l12, Skema202->GetColNoValueHi(13));
        if (l12 != 0)
            l12 /= 1000;
        if (PanelIkMin != 0)
            PanelIkMin /= 1000;
        LedKol12Text = FloatToStrTrim(2, l12);
        ShowB2_02Dlg(*Skema202, *Notes202, LedKol6Text, PanelIkMin, PanelIkMax, LedKol13Text, LedKol12Text);
        if (B2_02Back)
            return Part3Restart;
        FillKort4(FloatToStrTrim(2, PanelIkMax), FloatToStrTrim(2, PanelIkMin));
        return Part3Done;
    }
}
