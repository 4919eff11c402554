#include "dimension/run/DocWriteBack.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/AppData.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/SymbolList.h"
#include "dimension/run/KVRSkema.h"
#include "dimension/run/MainRun.h"
#include "dimension/shortcircuit/Kort3Unt.h"
#include "dimension/shortcircuit/Kort6Unt.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"

#include <QCoreApplication>
#include <QLabel>

#include <functional>

int PageOffset = 0;
QStringList DroppedRowsReport;

namespace
{

const QString TilgangName = QStringLiteral("TILGANG");
const QString OutputType = QStringLiteral("OUTPUT");
const QString Continued = QStringLiteral("   (Fortsættes på næste side)");

const QString TitleKomp = QStringLiteral("Temperaturstigning og mærkestrøm for tavle, effekttab i komponenter");
const QString TitleILed = QStringLiteral("Effekttab i interne ledere i tavle");
const QString TitleYLed = QStringLiteral("Effekttab i ydre ledere for tavle");
const QString Title202 = QStringLiteral("Kortslutningsdata for koblingsudstyr og interne ledere i tavle");
const QString Title302 = QStringLiteral("Kortslutningsdata for interne ledere i tavle");
const QString TitleDiv = QStringLiteral("Diverse data for tavle");

// The fields "21_1" .. "27_2" of the label and the data sheet, in list order.
QStringList ShortCircuitPairFields()
{
    QStringList names;
    for (int n = 21; n <= 27; ++n)
        names << QStringLiteral("%1_1").arg(n) << QStringLiteral("%1_2").arg(n);
    return names;
}

QString Num(int ADecimals, double AValue)
{
    return FloatToStrTrim(ADecimals, AValue);
}

void Progress(const QString &AText)
{
    if (!ProgDlg)
        return;
    ProgDlg->Panel3->setText(AText);
    ProgDlg->show();
    ProgDlg->repaint();
    QCoreApplication::processEvents();
}

bool IsSupplyOrOutput(const TSymbol *S)
{
    return S->Name == TilgangName || S->TypeText == OutputType;
}

QString PrevName(const TSymbol *S)
{
    const TSymbol *prev = S->ASymbolWire ? S->ASymbolWire->PrevSymbol : nullptr;
    return prev ? prev->Name : QString();
}

bool HasNeutral(const TSymbol *S)
{
    return S->ASymbolWire && (S->ASymbolWire->N || S->ASymbolWire->NP);
}

// Pages of an earlier write-back that the CAD program would not remove: where each stands now
// (moved on by every page inserted in front of it) and its title.
struct TKeptPage {
    int Page = 0;
    QString Title;
};
QList<TKeptPage> KeptPages;

// The documentation starts on page 7; pages kept in front of an earlier documentation (the
// user's, or ones the CAD program keeps) stay in front of it, and this moves it on past them.
int DocShift = 0;

int DocPage(int APage)
{
    return APage + DocShift;
}

void InsertPage(int APage)
{
    OleClient->NewPage(APage);
    for (TKeptPage &k : KeptPages)
        if (k.Page >= APage)
            ++k.Page;
}

QString PageTitle(int APage)
{
    QStringList names, values;
    OleClient->GetPageData(APage, names, values);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0)
            return values.value(i);
    return QString();
}

// A page as messages name it: its number as the user counts and its title.
QString PageLine(int APage, const QString &ATitle)
{
    return QStringLiteral("Side ") + QString::number(APage + 1) +
           (ATitle.isEmpty() ? QString() : QStringLiteral(" \"") + ATitle + QLatin1Char('"'));
}

// Removes a page of an earlier write-back; False, and the page noted, when the CAD program keeps it.
bool RemoveOldPage(int APage)
{
    const int before = OleClient->GetPageCount();
    const QString title = PageTitle(APage);
    OleClient->RemovePage(APage);
    if (OleClient->GetPageCount() < before)
        return true;
    KeptPages.append(TKeptPage{APage, title});
    return false;
}

// A page of its own documentation layout: inserted, function 0, header and title.
void NewDocPage(int APage, const QString &AHeader, const QString &ATitle)
{
    InsertPage(APage);
    OleClient->SetPageFunction(APage, 0);
    OleClient->PlaceHeader(APage, AHeader);
    OleClient->SetPageTitle(APage, ATitle);
}

void ReportDropped(const QString &ATitle, int ACapacity, const QStringList &ARows)
{
    if (ARows.isEmpty())
        return;
    DroppedRowsReport << QStringLiteral("\"%1\": tabellen har plads til %2 rækker; %3 række(r) kom ikke med: %4.")
                             .arg(ATitle)
                             .arg(ACapacity)
                             .arg(ARows.size())
                             .arg(ARows.join(QStringLiteral(", ")));
}

// The symbols of the supply trace that take part in the tables (not the supply, not outputs).
QList<TSymbol *> TracedComponents()
{
    QList<TSymbol *> trace;
    SymbolList->TraceFromTilgang(trace);
    QList<TSymbol *> result;
    for (TSymbol *s : trace)
        if (!IsSupplyOrOutput(s))
            result << s;
    return result;
}

void WriteComponentTable()
{
    QList<TSymbol *> rows;
    for (TSymbol *s : TracedComponents()) {
        rows << s;
        for (TSymbol *extra : s->ExtraList)
            rows << extra;
    }
    for (TSymbol *s : SymbolList->NoneConnList)
        if (s->VarmeRecord.StrucCode == 47)
            rows << s;
    for (TSymbol *s : SymbolList->BlockModulList)
        rows << s;

    TKVRSkema table;
    table.Init(ComponentTableRows, DocPage(7), 22500, 250000, QStringLiteral("HE_KOMP"), QStringLiteral("RE_KOMP"),
               QStringLiteral("FE_KOMP"));
    int rowNo = 1;
    QStringList dropped;
    for (TSymbol *s : rows) {
        if (rowNo > ComponentTableRows)
            dropped << s->Name;
        WriteComponentRow(table, s, rowNo);
    }
    ReportDropped(TitleKomp, ComponentTableRows, dropped);
    const TSymbolList &L = *SymbolList;
    table.SetFooterDataFieldValue(QStringLiteral("SF"), Num(2, Sf));
    table.SetFooterDataFieldValue(QStringLiteral("Delta P ialt"), Num(2, L.DPKompAll));
    table.SetFooterDataFieldValue(QStringLiteral("Delta P"), Num(2, L.DPKomp));
    table.SetFooterDataFieldValue(QStringLiteral("P Konst"), Num(2, L.DPKonst));
}

void WriteHeader3()
{
    const TSymbolList &L = *SymbolList;
    const int page = DocPage(7);
    const int h = OleClient->PlaceSymbol(QStringLiteral("HEADER3"), page, 22500, 275000, 0, 1);
    auto set = [h, page](const char *AField, const QString &AValue) {
        SetSymbolDataFieldByName(h, page, QString::fromUtf8(AField), AValue);
    };
    set("In tavle", Num(1, TavleIexSf));
    set("Delta PKomp", Num(2, L.DPKompAll));
    set("Delta Pled", Num(2, L.DPLedAll));
    set("Delta Ptavle", Num(2, L.DPAll));
    set("Omg. temp", Num(1, OTemp));
    const double T = RoundTo1Dec(L.GetDeltaTempTavle());
    set("Delta temp tavle", T > 0 ? Num(1, T) : QStringLiteral("##.#"));
    set("Drift temp tavle", T > 0 ? Num(1, OTemp + T) : QStringLiteral("##.#"));
    set("Ops temp", Num(1, DTemp));
}

// One row of a table: field name and value, in writing order.
using TRowValues = QList<QPair<QString, QString>>;

void WriteRows(TKVRSkema &ATable, int AFirstRow, const TRowValues &AValues)
{
    for (const auto &v : AValues)
        ATable.SetOleDataFieldValue(AFirstRow, v.first, v.second);
}

// A conductor loss table "HE_"/"RE_"/"FE_" + AKind on APage: the rows that fit, the others
// reported by name; ABeforeFooter runs between the rows and the footer.
void WriteConductorTable(int APage, const QString &AKind, const QString &ATitle, const QList<TRowValues> &ARows,
                         const QStringList &ARowNames, double ATotal, const std::function<void()> &ABeforeFooter)
{
    TKVRSkema table;
    table.Init(ConductorTableRows, APage, 22500, 275000, QStringLiteral("HE_") + AKind, QStringLiteral("RE_") + AKind,
               QStringLiteral("FE_") + AKind);
    for (int r = 0; r < ARows.size() && r < ConductorTableRows; ++r)
        WriteRows(table, r, ARows[r]);
    ReportDropped(ATitle, ConductorTableRows, ARowNames.mid(ConductorTableRows));
    ABeforeFooter();
    table.SetFooterDataFieldValue(QStringLiteral("SF"), Num(2, Sf));
    table.SetFooterDataFieldValue(QStringLiteral("Delta P ialt"), Num(2, ATotal));
}

void AddPhaseCurrents(TRowValues &ARow, const TSymbolWire &W)
{
    const double led[] = {W.L1Led, W.L2Led, W.L3Led, W.NLed};
    const char *names[] = {"I L1", "I L2", "I L3", "I N"};
    for (int i = 0; i < 4; ++i)
        if (led[i] > 0)
            ARow.append({QString::fromLatin1(names[i]), Num(1, led[i])});
}

// The internal-conductor table; returns the main device (the one fed from the supply).
TSymbol *WriteInternalConductorTable()
{
    SymbolList->ResetSlSkinneText();
    TSymbol *mainDevice = nullptr;
    QList<TRowValues> rows;
    QStringList rowNames;
    for (TSymbol *s : TracedComponents()) {
        if (PrevName(s) == TilgangName) {
            mainDevice = s;
            continue;
        }
        const TWireInOut &w = *s->ASymbolWire->WireIn;
        const TSymbolWire &sw = *s->ASymbolWire;
        const bool vigi = s->IsVigi;
        const bool busbar = w.WType == 3;
        TRowValues row;
        row.append({QStringLiteral("Fra"), PrevName(s)});
        row.append({QStringLiteral("Til"), s->Name});
        row.append({QStringLiteral("S"), vigi || busbar ? QString() : Num(2, w.GetUsedSInt())});
        row.append({QStringLiteral("IZ"), busbar ? Num(1, w.SkinneIe) : Num(1, ILedCurrent(DTemp, w.GetUsedSInt()))});
        row.append({QStringLiteral("LEN"), vigi ? QString() : Num(2, w.GetUsedLen())});
        row.append({QStringLiteral("LTYPE"), vigi ? QString() : ConductorTypeName(w.WType, w.WChosenTypeName)});
        row.append({QStringLiteral("R"), vigi || w.WChosenType == 3 ? QString() : Num(2, w.RLed)});
        AddPhaseCurrents(row, sw);
        row.append({QStringLiteral("Delta P"), Num(2, w.DPLed)});
        row.append({QStringLiteral("IexSf"), Num(1, RoundTo2Dec(sw.ImLed * Sf))});
        rows << row;
        rowNames << PrevName(s) + QLatin1Char('-') + s->Name;
        if (busbar)
            if (TSymbol *bar = SymbolList->GetSlSkinne(w.WChosenTypeName))
                for (const QString &name : {PrevName(s), s->Name})
                    if (!bar->SlText.contains(name))
                        bar->SlText += name + QLatin1Char(' ');
    }

    WriteConductorTable(DocPage(8), QStringLiteral("ILED"), TitleILed, rows, rowNames, SymbolList->DPILed, [] {
        for (TSymbol *bar : SymbolList->SlSkinner) {
            if (bar->hSymbol < 1)
                bar->hSymbol = OleClient->GetSymbolHandle(bar->PageIndex, bar->SymbolIndex);
            OleClient->SetSymbolDataField(bar->PageIndex, bar->hSymbol, 0, bar->SlText);
        }
    });
    return mainDevice;
}

void WriteExternalConductorTable(TSymbol *AMainDevice)
{
    QList<TRowValues> rows;
    QStringList rowNames;
    TRowValues first;
    if (AMainDevice) {
        const TWireInOut &w = *AMainDevice->ASymbolWire->WireIn;
        first.append({QStringLiteral("Fra"), PrevName(AMainDevice)});
        first.append({QStringLiteral("Til"), AMainDevice->Name});
        first.append({QStringLiteral("S"), Num(2, w.GetUsedSYdre())});
        first.append({QStringLiteral("LEN"), Num(2, w.GetUsedLen())});
        first.append({QStringLiteral("LTYPE"), ConductorTypeName(w.WType, w.WChosenTypeName)});
        first.append({QStringLiteral("R"), Num(4, w.RLed)});
        AddPhaseCurrents(first, *AMainDevice->ASymbolWire);
        first.append({QStringLiteral("Delta P"), Num(2, w.DPLed)});
    }
    rows << first << TRowValues();
    rowNames << QString() << QString();
    for (TSymbol *s : SymbolList->GetNetOutSymbols()) {
        if (s->Name == TilgangName)
            continue;
        const TSymbolWire &sw = *s->ASymbolWire;
        const TWireInOut &w = *sw.WireOut;
        TRowValues row;
        if (s->TypeText == OutputType) {
            row.append({QStringLiteral("Fra"), PrevName(s)});
            row.append({QStringLiteral("Til"), s->Name});
        } else {
            row.append({QStringLiteral("Fra"), s->Name});
        }
        row.append({QStringLiteral("S"), Num(2, w.GetUsedSYdre())});
        row.append({QStringLiteral("LEN"), Num(2, w.GetUsedLen())});
        row.append({QStringLiteral("LTYPE"), ConductorTypeName(w.WType, sw.WireIn->WChosenTypeName)});
        row.append({QStringLiteral("R"), Num(4, w.RLed)});
        const double tot[] = {sw.L1IeTot, sw.L2IeTot, sw.L3IeTot};
        const char *names[] = {"I L1", "I L2", "I L3"};
        for (int i = 0; i < 3; ++i)
            if (tot[i] != 0)
                row.append({QString::fromLatin1(names[i]), Num(1, tot[i])});
        if (HasNeutral(s))
            row.append({QStringLiteral("I N"), Num(1, sw.NIeTot)});
        row.append({QStringLiteral("Delta P"), Num(2, w.DPLed)});
        rows << row;
        rowNames << s->Name;
    }

    WriteConductorTable(DocPage(9), QStringLiteral("YLED"), TitleYLed, rows, rowNames, SymbolList->DPYLed, [] {});
}

// The notes of a last page: "Note1" .. "Note5" from the first five lines.
void WriteNotes(TKVRSkema &ATable, const QStringList *ANotes)
{
    for (int i = 0; ANotes && i < ANotes->size() && i < 5; ++i)
        ATable.SetFooterDataFieldValue(QStringLiteral("Note%1").arg(i + 1), ANotes->at(i));
}

// Pages of a short-circuit table: the first at PageOffset + ABasePage, each further one a
// continuation page that moves every later page on by one.
void WriteShortCircuitPages(const TSkema *ASkema, int ABasePage, const QString &ATitle, int AStartY,
                            const QString &AHeader, const QString &ARow, const QString &AFooter,
                            const std::function<int(const TRekke &)> &ATableRows,
                            const std::function<int(TKVRSkema &, int, const TRekke &)> &AWriteRow,
                            const std::function<void(TKVRSkema &)> &ALastFooter)
{
    QList<int> tableRows;
    const int count = ASkema ? ASkema->Count() : 0;
    for (int i = 0; i < count; ++i)
        tableRows << ATableRows(*ASkema->Items(i));
    const QList<TSchemaPage> pages = SplitIntoPages(tableRows, ShortCircuitTableRows);
    for (int P = 0; P < pages.size(); ++P) {
        if (P > 0)
            ++PageOffset;
        const int page = DocPage(PageOffset + ABasePage);
        NewDocPage(page, QStringLiteral("A4H"), ATitle);
        if (P > 0)
            OleClient->SetPageExclIndexList(page, true);
        TKVRSkema table;
        table.Init(ShortCircuitTableRows, page, 7500, AStartY, AHeader, ARow, AFooter);
        int R = 0;
        for (int i = pages[P].First; i < pages[P].First + pages[P].Count; ++i)
            R += AWriteRow(table, R, *ASkema->Items(i));
        if (P == pages.size() - 1)
            ALastFooter(table);
        else
            table.SetFooterDataFieldValue(QStringLiteral("Note3"), Continued);
    }
}

QString BackupColumn(const TRekke &ARow, int ACol)
{
    return ShowBackupType ? ARow.GetCol(ACol) : QStringLiteral("-");
}

// A schema 2.02 row: its own table row, and a second for the holder of a fuse.
int WriteSwitchgearRow(TKVRSkema &T, int R, const TRekke &Row)
{
    auto tail = [&](int r) {
        T.SetOleDataFieldValue(r, QStringLiteral("KOL8"), Row.GetCol(9));
        T.SetOleDataFieldValue(r, QStringLiteral("KOL9"), Row.GetCol(10));
        T.SetOleDataFieldValue(r, QStringLiteral("KOL10"), BackupColumn(Row, 11));
        for (int k = 11; k <= 13; ++k)
            T.SetOleDataFieldValue(r, QStringLiteral("KOL%1").arg(k), Row.GetCol(k + 1));
    };
    T.SetOleDataFieldValue(R, QStringLiteral("KOL1"), Row.GetCol(1));
    for (int k = 2; k <= 7; ++k)
        T.SetOleDataFieldValue(R, QStringLiteral("KOL%1").arg(k), Row.GetCol(k + 1));
    tail(R);
    if (!Row.Sym)
        return 1;
    const TSymbol *holder = Row.Sym;
    const int r = R + 1;
    T.SetOleDataFieldValue(r, QStringLiteral("KOL1"), holder->Name);
    T.SetOleDataFieldValue(r, QStringLiteral("KOL2"), holder->TypeText);
    T.SetOleDataFieldValue(r, QStringLiteral("KOL3"), holder->FunctionText);
    T.SetOleDataFieldValue(r, QStringLiteral("KOL4"), Row.GetCol(5));
    auto kb = [&](const char *AField, int ACol) {
        QString v;
        GetKbdat01Value(holder->TypeText, ACol, v);
        if (v.toUpper() != QLatin1String("NO"))
            T.SetOleDataFieldValue(r, QString::fromLatin1(AField), v);
    };
    kb("KOL5", 7);
    kb("KOL6", 8);
    kb("KOL7", Row.GetCol(5) == QLatin1String("230") ? 3 : 4);
    tail(r);
    return 2;
}

int WriteInternalShortCircuitRow(TKVRSkema &T, int R, const TRekke &Row)
{
    const TSymbol *to = SymbolList->GetSymbolByName(Row.GetCol(2));
    if (to && to->IsVigi) {
        T.SetOleDataFieldValue(R, QStringLiteral("KOL1"), Row.GetCol(1));
        T.SetOleDataFieldValue(R, QStringLiteral("KOL2"), Row.GetCol(2));
        T.SetOleDataFieldValue(R, QStringLiteral("KOL3"), QStringLiteral("Monteret"));
        return 1;
    }
    for (int k = 1; k <= 13; ++k)
        T.SetOleDataFieldValue(R, QStringLiteral("KOL%1").arg(k), k == 8 ? BackupColumn(Row, 8) : Row.GetCol(k));
    return 1;
}

void WriteMiscDataPage()
{
    const int page = DocPage(PageOffset + 12);
    NewDocPage(page, QStringLiteral("A4A"), TitleDiv);
    OleClient->RemoveLay(page, 1);
    const int h = OleClient->PlaceSymbol(QStringLiteral("BIL6_02"), page, 25000, 65000, 0, 1);
    static const char *first[] = {"Norm",
                                  "Maerkespaending",
                                  "Frekvens",
                                  "Isolationsmaerkespaending",
                                  "Forureningsgrad",
                                  "Maerkeimpulsholdespaending",
                                  "Maerkestroem",
                                  "Maerkesamtidighedsfaktor",
                                  "Omgivelsestemperatur",
                                  "Kapslingsklasse",
                                  "Intern opdeling",
                                  "EMC miljoe",
                                  "Tavlemaal",
                                  "Vaegt",
                                  "funktionsenheder",
                                  "Systemjording",
                                  "Beroering, tavle",
                                  "Beroering, afg. kredse"};
    for (int n = 1; n <= 18; ++n)
        SetSymbolDataFieldByName(h, page, QString::fromUtf8(first[n - 1]), DivDataLines.First(n));
    const QStringList pairs = ShortCircuitPairFields();
    for (int n = 1; n <= pairs.size(); ++n)
        SetSymbolDataFieldByName(h, page, pairs[n - 1], DivDataLines.Second(n));
}

void WriteLabel()
{
    OleClient->RemoveLay(5, 1);
    const QString name = DivDataLines.First(17).toUpper() == QLatin1String("TOTALISOLATION") ? QStringLiteral("BIL6_101")
                                                                                             : QStringLiteral("BLT6_101");
    const int h = OleClient->PlaceSymbol(name, 5, 47500, 165000, 0, 1);
    const struct {
        const char *field;
        int entry;
    } first[] = {{"Norm", 1}, {"Maerkespaending", 2}, {"Frekvens", 3}, {"Maerkestroem", 7}, {"Kapslingsklasse", 10}};
    for (const auto &f : first)
        SetSymbolDataFieldByName(h, 5, QString::fromLatin1(f.field), DivDataLines.First(f.entry));
    const QStringList pairs = ShortCircuitPairFields();
    for (int n = 1; n <= pairs.size(); ++n)
        SetSymbolDataFieldByName(h, 5, pairs[n - 1], DivDataLines.Second(n));
}

const QString Declaration = QStringLiteral("EF_ERKL");

// A symbol's library name as the CAD program gives it, without folder and extension.
QString LibraryName(const QString &AFileName)
{
    QString name = AFileName.trimmed();
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name;
}

// Whether a library symbol is one of those the write-back places.
bool IsOwnSymbolName(const QString &ALibraryName)
{
    static const QStringList names = {Declaration, "BLT6_101", "BIL6_101", "HEADER3", "BIL6_02",
                                      "HE_KOMP",   "RE_KOMP",  "FE_KOMP",  "HE_ILED", "RE_ILED",
                                      "FE_ILED",   "HE_YLED",  "RE_YLED",  "FE_YLED", "H2_02",
                                      "R2_02",     "F2_02",    "H3_02",    "R3_02",   "F3_02"};
    return names.contains(ALibraryName, Qt::CaseInsensitive);
}

// Calls AVisit with the handle, the library name (without folder and extension; read on layer 1
// only) and whether it is one the write-back placed (on layer 1, from its own library symbols)
// for each symbol on the page, until it returns false. Symbol indexes can have gaps where
// symbols were removed; a run of misses ends the walk.
void ForPageSymbols(int APage, const std::function<bool(int, const QString &, bool)> &AVisit)
{
    int misses = 0;
    for (int index = 0; misses < 32 && index < 100000; ++index) {
        int handle = 0;
        try {
            handle = OleClient->GetSymbolHandle(APage, index);
        } catch (const std::exception &) {
            return;
        }
        if (handle < 1) {
            ++misses;
            continue;
        }
        misses = 0;
        int x = 0, y = 0, z = 0, layer = 0;
        OleClient->GetSymbolPos(APage, handle, x, y, z, layer);
        // Only layer 1 holds the write-back's symbols; a symbol that cannot be named is not
        // known as ours.
        QString name;
        bool own = false;
        if (layer == 1) {
            try {
                name = LibraryName(OleClient->GetSymbolFileName(APage, handle));
                own = IsOwnSymbolName(name);
            } catch (const std::exception &) {
            }
        }
        if (!AVisit(handle, name, own))
            return;
    }
}

// The write-back's own symbols on the page, as ForPageSymbols.
void ForOwnSymbols(int APage, const std::function<bool(int, const QString &)> &AVisit)
{
    ForPageSymbols(
        APage, [&](int AHandle, const QString &AName, bool AOwn) { return !AOwn || AVisit(AHandle, AName); });
}

// A page that holds a symbol the write-back did not place is the user's.
bool HoldsUsersSymbols(int APage)
{
    bool found = false;
    ForPageSymbols(APage, [&](int, const QString &, bool AOwn) {
        found = !AOwn;
        return !found;
    });
    return found;
}

// What a page was made with: its title and header, its type and function.
struct TPageMarks {
    QString Title, Header;
    int Type = 0, Function = 0;
};

TPageMarks PageMarks(int APage)
{
    TPageMarks m;
    QStringList names, values;
    OleClient->GetPageData(APage, names, values);
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0)
            m.Title = values.value(i);
        else if (names[i].compare(QLatin1String("Header"), Qt::CaseInsensitive) == 0)
            m.Header = values.value(i);
    }
    int size = 0;
    double scale = 0;
    OleClient->GetPageParms(APage, size, m.Type, m.Function, scale);
    return m;
}

// A page of the documentation an earlier write-back made: one of its titles or the
// component-list header it puts on.
bool IsDocumentationPage(const TPageMarks &AMarks, const QStringList &ATitles)
{
    return ATitles.contains(AMarks.Title) || AMarks.Header.compare(QLatin1String("TOR_KOMP"), Qt::CaseInsensitive) == 0;
}

// A page as the template's blank pages and the ones the write-back inserts are: an ordinary page
// with no title and no header. Its own symbols on it (a label, a declaration) do not make a page
// the write-back's: a page of the user's is known by what the user gave it, symbols or not.
bool IsBlankPage(int APage, const TPageMarks &AMarks)
{
    return AMarks.Title.isEmpty() && AMarks.Header.isEmpty() && AMarks.Type == 0 && AMarks.Function == 0 &&
           !HoldsUsersSymbols(APage);
}

// A page an earlier write-back made, or a blank one it may fill. Any other page is the user's,
// whatever is on it.
bool IsProgramPage(int APage, const QStringList &ATitles)
{
    const TPageMarks marks = PageMarks(APage);
    return IsDocumentationPage(marks, ATitles) || IsBlankPage(APage, marks);
}

// A page in front of the documentation that the write-back may remove or write on: a blank one,
// or one of its own that holds nothing of the user's.
bool MayWriteOnPage(int APage, const QStringList &ATitles)
{
    const TPageMarks marks = PageMarks(APage);
    return IsBlankPage(APage, marks) || (IsDocumentationPage(marks, ATitles) && marks.Type == 0 &&
                                         marks.Function == 0 && !HoldsUsersSymbols(APage));
}

// Page 7 goes until 7 pages remain, so that every run leaves the pages one run leaves; a page
// of the user's among them stays, and so does a page the CAD program keeps. Pages that stay in
// front of the earlier documentation keep their place in front of the new one.
void RemoveEarlierDocumentation()
{
    const QStringList titles = DocumentationPageTitles();
    int page = 7;
    int count = OleClient->GetPageCount();
    int inFront = 0;
    bool docSeen = false;
    while (count > 7 && page < count) {
        docSeen = docSeen || titles.contains(PageTitle(page));
        if (IsProgramPage(page, titles) && RemoveOldPage(page)) {
            count = OleClient->GetPageCount();
            continue;
        }
        if (!docSeen)
            ++inFront;
        ++page;
    }
    // Page 6 comes in front of the kept pages when a page is inserted at 5; the documentation
    // goes in behind them.
    DocShift = docSeen && inFront > 0 ? inFront + 1 : 0;
}

// The declarations earlier runs placed: pages inserted in front of them since have moved them
// off page 3, where the new one goes. Only the first seven pages can still hold one (the
// pages behind them that are the program's are gone by now), and only from the program's own
// pages does it go: a page of the user's keeps what is on it.
void RemoveEarlierDeclarations()
{
    const QStringList titles = DocumentationPageTitles();
    const int count = qMin(OleClient->GetPageCount(), 7);
    for (int page = 0; page < count; ++page) {
        if (!MayWriteOnPage(page, titles))
            continue;
        QList<int> handles;
        ForOwnSymbols(page, [&](int AHandle, const QString &AName) {
            if (AName.compare(Declaration, Qt::CaseInsensitive) == 0)
                handles << AHandle;
            return true;
        });
        for (int h : handles)
            OleClient->RemoveSymbol(page, h);
    }
}

// The pages in front of the documentation that the write-back removes or writes on, by their
// numbers now: those an earlier write-back inserted at 2, then the declaration page 3, the label
// page 5 and the component-header page 6 behind them. Each is named ("Side N" and its title) that
// is the user's, empty or not: not blank and not one the write-back made.
QStringList UsersPagesInTheWay()
{
    const int count = OleClient->GetPageCount();
    const int inserted = qMax(0, PageList->MecPageIdx - 2);
    QList<int> written;
    for (int i = 0; i < inserted; ++i)
        written << 2 + i;
    written << inserted + 3 << inserted + 5 << inserted + 6;
    const QStringList titles = DocumentationPageTitles();
    QStringList lines;
    for (int page : written) {
        if (page < count && !MayWriteOnPage(page, titles))
            lines << PageLine(page, PageTitle(page));
    }
    return lines;
}

void FreeDocumentationSchemas()
{
    Skema202.reset();
    Notes202.reset();
    Skema302.reset();
    Notes302.reset();
}

} // namespace

QStringList DocumentationPageTitles()
{
    return {TitleKomp, TitleILed, TitleYLed, Title202, Title302, TitleDiv};
}

QList<TSchemaPage> SplitIntoPages(const QList<int> &ATableRows, int ACapacity)
{
    QList<TSchemaPage> pages{TSchemaPage{0, 0}};
    int used = 0;
    for (int i = 0; i < ATableRows.size(); ++i) {
        const int need = ATableRows[i];
        if (used > 0 && used + need > ACapacity) {
            pages.append(TSchemaPage{i, 0});
            used = 0;
        }
        ++pages.last().Count;
        used += need;
    }
    return pages;
}

void WriteComponentRow(TKVRSkema &ASkema, TSymbol *ASymbol, int &ARowNo)
{
    const int r = ARowNo - 1;
    const TSymbol &s = *ASymbol;
    const bool notNoneConn = s.VarmeRecord.StrucCode != 47;
    auto set = [&](const char *AField, const QString &AValue) {
        ASkema.SetOleDataFieldValue(r, QString::fromLatin1(AField), AValue);
    };
    set("Mrk", TruncStr(s.Name, 7));
    set("Type", TruncStr(s.TypeText, 8));
    set("Beskrivelse", TruncStr(s.FunctionText, 26));
    if (s.I_n > 0 && notNoneConn)
        set("In", Num(1, s.I_n));
    if (s.InT > 0 && notNoneConn)
        set("InT", Num(1, s.InT));
    if (s.VarmeRecord.DeltaP >= 0)
        set("Delta Pn/pol", Num(2, s.VarmeRecord.DeltaP));
    if (s.ASymbolWire) {
        const TSymbolWire &w = *s.ASymbolWire;
        if (w.L1IeTot != 0)
            set("I L1", Num(1, w.L1IeTot));
        if (w.L2IeTot != 0)
            set("I L2", Num(1, w.L2IeTot));
        if (w.L3IeTot != 0)
            set("I L3", Num(1, w.L3IeTot));
        if (HasNeutral(&s))
            set("I N", Num(1, w.NIeTot));
    }
    set("Delta P", Num(2, s.DPKomp));
    if (s.VarmeRecord.PKonst > 0)
        set("P Konst", Num(4, s.VarmeRecord.PKonst));
    if (s.IeKomp > 0 && notNoneConn)
        set("IexSf", Num(1, RoundTo2Dec(s.IeKomp * Sf)));
    ++ARowNo;
}

int WritePanelDocumentation()
{
    PageOffset = 0;
    DocShift = 0;
    KeptPages.clear();

    // The pages an earlier write-back inserted at 2; one the CAD program keeps stays in front.
    int at = 2;
    for (int i = 0; i < PageList->MecPageIdx - 2; ++i)
        if (!RemoveOldPage(at))
            ++at;
    RemoveEarlierDocumentation();
    RemoveEarlierDeclarations();

    OleClient->RemoveLay(3, 1);
    OleClient->PlaceSymbol(Declaration, 3, 25000, 285000, 0, 1);

    Progress(QStringLiteral("Label data for tavle."));
    WriteLabel();

    if (DocShift == 0) {
        OleClient->PlaceHeader(6, QString());
        OleClient->PlaceHeader(6, QStringLiteral("TOR_KOMP"));
        InsertPage(5);
    } else {
        // Pages kept in front of the documentation stay directly in front of it, and the
        // component-header page stays behind it: page 6 (the last label page, which would carry
        // the header in front of the kept pages) goes, and the header page is made where the
        // documentation is inserted in front of it.
        if (RemoveOldPage(6))
            --DocShift;
        InsertPage(5);
        InsertPage(DocPage(7));
        OleClient->PlaceHeader(DocPage(7), QString());
        OleClient->PlaceHeader(DocPage(7), QStringLiteral("TOR_KOMP"));
    }
    NewDocPage(DocPage(7), QStringLiteral("A4A"), TitleKomp);
    Progress(QStringLiteral("Effekttab i komponenter i tavle."));
    WriteComponentTable();
    WriteHeader3();

    Progress(QStringLiteral("Effekttab i interne ledere i tavle."));
    NewDocPage(DocPage(8), QStringLiteral("A4A"), TitleILed);
    TSymbol *mainDevice = WriteInternalConductorTable();

    Progress(QStringLiteral("Effekttab i ydre ledere for tavle."));
    NewDocPage(DocPage(9), QStringLiteral("A4A"), TitleYLed);
    WriteExternalConductorTable(mainDevice);

    Progress(QStringLiteral("Kort. data for koblingsudstyr og interne ledere i tavle."));
    WriteShortCircuitPages(
        Skema202.get(), 10, Title202, 180000, QStringLiteral("H2_02"), QStringLiteral("R2_02"),
        QStringLiteral("F2_02"), [](const TRekke &R) { return R.Sym ? 2 : 1; }, WriteSwitchgearRow,
        [](TKVRSkema &T) {
            T.SetFooterDataFieldValue(QStringLiteral("LedKol6"), LedKol6Text);
            T.SetFooterDataFieldValue(QStringLiteral("LedKol12"), LedKol12Text);
            T.SetFooterDataFieldValue(QStringLiteral("LedKol13"), LedKol13Text);
            T.SetFooterDataFieldValue(QStringLiteral("MaxKort"), Num(2, PanelIkMax) + QStringLiteral(" kA"));
            T.SetFooterDataFieldValue(QStringLiteral("MinKort"), Num(2, PanelIkMin) + QStringLiteral(" kA"));
            WriteNotes(T, Notes202.get());
        });

    Progress(QStringLiteral("Kortslutningsdata for interne ledere i tavle."));
    WriteShortCircuitPages(
        Skema302.get(), 11, Title302, 170000, QStringLiteral("H3_02"), QStringLiteral("R3_02"),
        QStringLiteral("F3_02"), [](const TRekke &) { return 1; }, WriteInternalShortCircuitRow,
        [](TKVRSkema &T) { WriteNotes(T, Notes302.get()); });

    Progress(QStringLiteral("Diverse data for tavle."));
    WriteMiscDataPage();

    FreeDocumentationSchemas();
    return 0;
}

int WriteBackToDrawing()
{
    // The event queue runs at each step; a second start from there is ignored, so it cannot
    // free the window or the schemas under the running write-back.
    const TProgressGuard guard;
    if (!guard)
        return 0;
    DroppedRowsReport.clear();
    int result = 0;
    try {
        FreeProgDlg();
        ProgDlg = new TProgDlg(nullptr);
        ProgDlg->setWindowTitle(QStringLiteral("TORVELIN"));
        ProgDlg->Panel3->clear();
        ProgDlg->show();
        ProgDlg->repaint();
        QCoreApplication::processEvents();

        // Nothing is written while a page of the user's stands where the write-back writes.
        const QStringList inTheWay = UsersPagesInTheWay();
        if (!inTheWay.isEmpty()) {
            ErrorText =
                QStringLiteral("Dokumentationen blev ikke skrevet i tegningen. Disse sider er brugerens og "
                               "står, hvor dokumentationen skrives:\r\n") +
                inTheWay.join(QStringLiteral("\r\n")) +
                QStringLiteral("\r\nFlyt dem i CAD-programmet, og kør beregningen igen.");
            result = ERR_WRITE_BACK;
        } else {
            WritePanelDocumentation();
            BuildAppSettings(DefLType, SymbolList->SlList, Sf, OTemp, DTemp, DefSlS, DefSlS2,
                             SymbolList->GetWireData());
            SaveAppSettings();
            OleClient->UpdateList(-1);
            InsertPage(2);
            OleClient->UpdateDrawing();
        }
    } catch (const std::exception &e) {
        ErrorText = QStringLiteral("Dokumentationen blev ikke skrevet færdig i tegningen:\r\n") + rtl::ExceptionMessage(e);
        result = ERR_WRITE_BACK;
    }
    FreeProgDlg();
    FreeDocumentationSchemas();
    delete AppData;
    AppData = nullptr;
    if (result == 0 && !KeptPages.isEmpty()) {
        QStringList lines;
        for (const TKeptPage &k : KeptPages)
            lines << PageLine(k.Page, k.Title);
        ShowMessageBox(QStringLiteral("TORVELIN, Dokumentation"),
                       QStringLiteral("CAD-programmet ville ikke fjerne disse sider fra en tidligere beregning:\r\n") +
                           lines.join(QStringLiteral("\r\n")) +
                           QStringLiteral("\r\nTegningen har dem nu sammen med de nye sider; fjern dem i CAD-programmet."));
    }
    KeptPages.clear();
    if (result == 0 && !DroppedRowsReport.isEmpty())
        ShowMessageBox(QStringLiteral("TORVELIN, Dokumentation"),
                       QStringLiteral("Ikke alle rækker kunne skrives i tegningens tabeller.\r\n") +
                           DroppedRowsReport.join(QStringLiteral("\r\n")));
    return result;
}
