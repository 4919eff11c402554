/*
 * Builds the text lines of the rating plate, lets the user confirm them and writes some of them
 * back to the project. RunDivData clears the lines, fetches the project fields and fills entries 1
 * to 5; BuildDivDataLines adds the rest, turns Kort4Data into the second list and shows the
 * dialog. Part 4 must therefore have filled its record before. The fetched fields live in
 * ProjectNames and ProjectValues, matched by index, and are emptied when the step ends.
 */
#include "dimension/shortcircuit/Kort6Unt.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymUnt.h"
#include "dimension/model/SymbolList.h"
#include "dimension/shortcircuit/DivDat.h"
#include "dimension/shortcircuit/DivDatDlg.h"
#include "dimension/shortcircuit/Dlg4_02.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"

#include <QDate>

TDivDataLines DivDataLines;
QStringList ProjectNames;
QStringList ProjectValues;

QString TDivDataLines::First(int n) const
{
    return n >= 1 && n <= FirstCount ? first_[n - 1] : QString();
}

QString TDivDataLines::Second(int n) const
{
    return n >= 1 && n <= SecondCount ? second_[n - 1] : QString();
}

void TDivDataLines::SetFirst(int n, const QString &AValue)
{
    // A number outside the list is ignored, so a wrong entry number loses the text without a sign.
    // Only the last entry may be 80 characters long.
    if (n >= 1 && n <= FirstCount)
        first_[n - 1] = AValue.left(n == FirstCount ? 80 : 50);
}

void TDivDataLines::SetSecond(int n, const QString &AValue)
{
    if (n >= 1 && n <= SecondCount)
        second_[n - 1] = AValue.left(50);
}

void TDivDataLines::Clear()
{
    for (QString &s : first_)
        s.clear();
    for (QString &s : second_)
        s.clear();
}

void ClearDivDataLines()
{
    DivDataLines.Clear();
}

void GetProjectValue(const QString &AName, QString &AValue)
{
    AValue.clear();
    // Both sizes bound the loop, so lists of unequal length are not read past the shorter one. Of
    // two fields with the same name the first is used.
    for (int i = 0; i < ProjectNames.size() && i < ProjectValues.size(); ++i)
        if (ProjectNames.at(i).compare(AName, Qt::CaseInsensitive) == 0) {
            AValue = ProjectValues.at(i);
            return;
        }
}

void SetProjectValue(const QString &AName, const QString &AValue)
{
    for (int i = 0; i < ProjectNames.size() && i < ProjectValues.size(); ++i)
        if (ProjectNames.at(i).compare(AName, Qt::CaseInsensitive) == 0) {
            ProjectValues[i] = AValue;
            return;
        }
}

namespace
{
// The working window of a step; it goes at the end of the scope, also when a step fails.
struct Working {
    Working()
    {
        // Removes a window that may still be open before ProgDlg is pointed at a new one.
        FreeProgDlg();
        ProgDlg = new TProgDlg;
        ShowProgress();
    }
    ~Working() { FreeProgDlg(); }
    Working(const Working &) = delete;
    Working &operator=(const Working &) = delete;
};

void releaseProject()
{
    ProjectNames.clear();
    ProjectValues.clear();
}

QString projectValueOr(const QString &AName, const QString &ADefault)
{
    QString v;
    GetProjectValue(AName, v);
    // A field that exists but is empty also gets the default, just like one that is missing.
    return v.isEmpty() ? ADefault : v;
}

QString enclosureValue(const TSymbol *ATavle, int ACol)
{
    QString v;
    if (ATavle)
        GetMatdat02Value(ATavle->TypeText, ACol, v);
    return v;
}

bool above0(const QString &AText)
{
    return StrToFloatAny(AText) > 0;
}

// The rating lines of the second list from part 4's record; each pair has its fixed entries.
void ratingLines()
{
    // Writes only the entries its kind needs and clears none, so it relies on RunDivData having
    // emptied the list. For the symbol "KORT_T" no branch applies and the second list stays empty.
    TDivDataLines &l = DivDataLines;
    const TKort4 &k = Kort4Data;
    const QString sym = k.ATypeSymbol;
    // A caption goes in an odd entry and its value in the next even one.
    auto pair = [&](int AEntry, const QString &ACaption, const QString &AValue) {
        l.SetSecond(AEntry, ACaption);
        l.SetSecond(AEntry + 1, AValue);
    };
    // The entry differs by kind because the line follows the last pair of that kind. A current of
    // zero or an empty text gives no line.
    auto minimum = [&](int AEntry) {
        if (above0(k.I2))
            pair(AEntry, QStringLiteral("Nødv. mindste kortslutningsstrøm"), k.I2 + " kA");
    };
    if (sym == QLatin1String("KORT_PU") || sym == QLatin1String("KORT_PT")) {
        pair(1, QStringLiteral("Mærkekortslutningsstrøm, Ieff"), k.A3 + " kA");
        // Part 4's "no peak value" (-1) is no rating: the plate gets no peak line then.
        if (above0(k.B3))
            pair(3, QStringLiteral("Mærkestødstrøm Ipk"), k.B3 + " kÂ");
        // Without an energy figure the minimum current takes entries 5 and 6; with "KORT_PT" those
        // are kept for I²t and it goes in 7 and 8.
        if (sym == QLatin1String("KORT_PU")) {
            minimum(5);
            return;
        }
        if (above0(k.C3))
            pair(5, QStringLiteral("Max. specifik energi I²t"), k.C3 + " kA²s");
        minimum(7);
    } else if (sym == QLatin1String("KORT_SS")) {
        pair(1, QStringLiteral("Mærkekortslutningsstrøm, Icf"), k.A3 + " kA");
        pair(3, QStringLiteral("Max. sikring"), k.C1);
        minimum(5);
    } else if (sym == QLatin1String("KORT_CE") || sym == QLatin1String("KORT_CT") ||
               sym == QLatin1String("KORT_MM") || sym == QLatin1String("KORT_MA")) {
        pair(1, QStringLiteral("Mærkekortslutningsstrøm, Icc"), k.A3 + " kA");
        pair(3,
             sym == QLatin1String("KORT_MA") ? QStringLiteral("Automatsikring")
                                             : QStringLiteral("Maksimalafbryder"),
             k.C1 + " " + k.D1);
        // Must match the choice in part 4, where the same two kinds have their long-time release
        // given as Ir and the others as In.
        const bool ir = sym == QLatin1String("KORT_CE") || sym == QLatin1String("KORT_CT");
        pair(5, ir ? QStringLiteral("LT-udløser, Ir") : QStringLiteral("LT-udløser, IN"), k.E2 + " A");
        // Only this kind has a short-time release. Its seven pairs, with the minimum current in 13
        // and 14, fill the second list to its end.
        if (sym == QLatin1String("KORT_CE")) {
            // The short-time setting is in kA, as dialog 4.02 shows it (not A).
            pair(7, QStringLiteral("ST-udløser, Irm"), k.F2 + " kA");
            pair(9, QStringLiteral("ST-udløser, tm"), k.G2 + " ms");
            pair(11, QStringLiteral("I-udløser, Im"), k.H2 + " kA");
            minimum(13);
        } else {
            // For the remaining breakers part 4 keeps the instantaneous setting in F2, not in H2.
            pair(7, QStringLiteral("I-udløser, Im"), k.F2 + " kA");
            minimum(9);
        }
    }
}
} // namespace

void RunDivData()
{
    ClearDivDataLines();
    {
        Working working;
        // Old fields must go first: without OleClient nothing is fetched, and the defaults should
        // then apply instead of values from an earlier project.
        releaseProject();
        if (OleClient)
            OleClient->GetProjectData(ProjectNames, ProjectValues);
        TDivDataLines &l = DivDataLines;
        QString norm;
        GetProjectValue(QStringLiteral("Norm"), norm);
        norm = norm.left(50);
        l.SetFirst(1, norm.isEmpty() ? QStringLiteral("EN 60439-3") : norm);
        l.SetFirst(2, StroemText(Global.StroemType));
        l.SetFirst(3, QStringLiteral("50 Hz"));
        // A search that finds no figure leaves its entries empty, never its start value.
        QString e4, e5;
        InsulationEntries(Global.StroemType, e4, e5);
        l.SetFirst(4, e4);
        l.SetFirst(5, e5);
    }
    BuildDivDataLines();
}

void BuildDivDataLines()
{
    {
        Working working;
        TDivDataLines &l = DivDataLines;
        const TSymbol *tavle = SymbolList ? SymbolList->GetTavle() : nullptr;
        l.SetFirst(6, ImpulseEntry());
        l.SetFirst(7, FloatToStrTrim(1, TavleIexSf) + " A");
        l.SetFirst(8, FloatToStrTrim(2, Sf));
        l.SetFirst(9, TemperatureEntry(OTemp));
        l.SetFirst(10, enclosureValue(tavle, 6));
        l.SetFirst(11, QStringLiteral("Form 1"));
        l.SetFirst(12, QStringLiteral("1"));
        // Dimensions come from the enclosure's own table row only when there is a single panel and
        // no MaaleTavle; otherwise the symbol list gives them for all panels together.
        if (SymbolList && SymbolList->TavleList.Count() == 1 && !SymbolList->MaaleTavle)
            l.SetFirst(13, enclosureValue(tavle, 7));
        else if (SymbolList)
            l.SetFirst(13, SymbolList->TavleGetAllMaal());
        // Sums the weight of the check's components and of the panels; a list that does not exist
        // counts as 0.
        const double grams =
            (KortSymList ? KortSymList->GetVgt() : 0) + (SymbolList ? SymbolList->TavleGetAllVgt() : 0);
        l.SetFirst(14, WeightEntry(grams));
        l.SetFirst(15, KortSymList ? KortSymList->GetFFF() : QString());
        l.SetFirst(16, projectValueOr(QStringLiteral("SystemJording"), QStringLiteral("TT eller TN-S")));
        l.SetFirst(17, enclosureValue(tavle, 8));
        l.SetFirst(18, projectValueOr(QStringLiteral("Ind. berøring, afg."),
                                      QStringLiteral("Aut. afbrydelse af forsyning i TT eller TN-S system")));
        ratingLines();
    }
    // Declared before the dialog so that the project fields are released on each way out, after
    // the write-back when there is one. A second call without RunDivData would find no fields and
    // use the defaults.
    struct Release {
        ~Release() { releaseProject(); }
    } release;
    ShowDivDataDialog();
    // Without an OK the project is left untouched; RunShortCircuitSteps reads the same flag to
    // decide how to go on.
    if (!DivDataAccepted)
        return;
    const TDivDataLines &l = DivDataLines;
    SetProjectValue(QStringLiteral("Norm"), l.First(1));
    // Spelt differently from the name used when reading entry 16, but the search ignores letter
    // case and finds the same field. A default that was shown is stored too, provided the project
    // has the field.
    SetProjectValue(QStringLiteral("Systemjording"), l.First(16));
    SetProjectValue(QStringLiteral("Ind. berøring, afg."), l.First(18));
    SetProjectValue(QStringLiteral("Fabrikations år"), QDate::currentDate().toString(QStringLiteral("yyyy")));
    // Only the values are sent, so their order must still be that of the fetched names.
    // SetProjectValue keeps it, as it changes values in place and adds none.
    if (OleClient && !ProjectNames.isEmpty())
        OleClient->SetProjectData(ProjectValues);
}
