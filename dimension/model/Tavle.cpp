// The panel's enclosures: the enclosure check of the model checks, the enclosure that sets the
// temperature rise, equipment that loads the panel without being connected, and the weight and
// outer dimensions of all enclosures.
#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/EnterPowerDlg.h"
#include "dimension/model/SymbolList.h"

namespace
{

const QString TavleFejl = QStringLiteral("*************** Tavle fejl på grundplanen side 1 ***************");

} // namespace

// Stops at the first check that fails. A missing enclosure or mixed basic types leave their text
// in ErrorList and give ERR_TAVLE; a refusal by the PE terminal check gives ERR_USER_ABORT without
// touching ErrorList. MaxTavle is renewed only on the way to returning 0, so after a failure it
// keeps what it had before.
int TSymbolList::CheckTavle()
{
    if (TavleList.Count() == 0) {
        if (!ErrorList)
            CreateErrorList();
        *ErrorList << TavleFejl << QStringLiteral("Programmet har ikke fundet en tavlekapsling på tegningen.")
                   << QStringLiteral("Tegningen skal indeholde en tavlekapsling.");
        return ERR_TAVLE;
    }
    if (!CheckTavleByggeKode()) {
        if (!ErrorList)
            CreateErrorList();
        *ErrorList << TavleFejl
                   << QStringLiteral("På tegningen er placeret tavlekapsling af forskellige grundtype/udførelse.")
                   << QStringLiteral("Opbygges tavlen af flere delkapslinger skal alle være af samme grundtype.");
        return ERR_TAVLE;
    }
    // The order matters to the user: when the PE terminal check refuses, the load questions of
    // CheckNoneConnList are not asked.
    if (!CheckTavlePeKlemmer() || !CheckNoneConnList())
        return ERR_USER_ABORT;
    // Only a warning, shown once per component of symbol type 0 that the supply does not reach;
    // the result stays 0.
    for (TSymbol *s : OutTavle)
        if (s->SymbolType == 0)
            ShowMessageBox(QStringLiteral("TORVELIN, advarsel!"),
                           QStringLiteral("Symbol ") + s->Name + QStringLiteral(", der er placeret på grundplanen side 1, ") +
                               QStringLiteral("er ikke forbundet i tavlen."));
    SetMaxTavle();
    return 0;
}

// Compares the enclosures with the first code that is not empty. Enclosures ahead of it with an
// empty code are passed over, and a list without codes passes.
bool TSymbolList::CheckTavleByggeKode() const
{
    bool haveRef = false;
    QString ref;
    for (TSymbol *t : TavleList) {
        const QString &k = t->VarmeRecord.ByggeKode;
        if (!haveRef) {
            if (!k.isEmpty()) {
                ref = k;
                haveRef = true;
            }
            continue;
        }
        if (k != ref)
            return false;
    }
    return true;
}

// Name and structure code 100 must match on the same item; another ignore-list item with that name
// does not count.
bool TSymbolList::HasIgnorelistPEKlemme(const QString &AName) const
{
    for (TSymbol *s : IgnoreList)
        if (s->Name == AName && s->VarmeRecord.StrucCode == 100)
            return true;
    return false;
}

// Also fills in data used later: PEKode for the enclosures and the metering enclosure, and the
// module count of the latter.
bool TSymbolList::CheckTavlePeKlemmer()
{
    TSymbol *noted = nullptr;
    // Keeps only the first enclosure that has code "U" and no matching terminal, so the user gets
    // one question, but goes on storing PEKode for those after it.
    auto check = [&](TSymbol *t) {
        QString code;
        GetMatdat02Value(t->TypeText, 5, code);
        t->VarmeRecord.PEKode = code;
        if (code == QLatin1String("U") && !HasIgnorelistPEKlemme(t->Name) && !noted)
            noted = t;
    };
    if (MaaleTavle) {
        check(MaaleTavle);
        QString mdl;
        // TavleGetAllMdlCount adds this count, so the check has to run before that sum is asked
        // for.
        GetMatdat02Value(MaaleTavle->TypeText, 10, mdl);
        MaaleTavle->Mdl = StrToFloatAny(mdl);
    }
    for (TSymbol *t : TavleList)
        check(t);
    if (!noted)
        return true;
    // Yes means the user wants a terminal and must first choose one in the database, so the check
    // fails and the run stops. No accepts the enclosure as drawn.
    if (ConfirmYesNo(QStringLiteral("På tegningen er anvendt en afdækning ") + noted->Name +
                     QStringLiteral(" unden medleveret PE-klemme.") + QStringLiteral("\r\n") +
                     QStringLiteral("Ønskes anvendt en PE-klemme i kapslingen?."))) {
        ShowInfoDlg(QStringLiteral("Vælg i databasen en egnet PE-klemme til afdækning  ") + noted->Name);
        return false;
    }
    return true;
}

// Scales the listed loss by the square of the load ratio, as for a current through a resistance.
// With a rating of 10, an answer of 5 and a DeltaP of 8, x is 0.5 and DPKomp becomes 2.
bool TSymbolList::CheckNoneConnList()
{
    for (TSymbol *s : NoneConnList) {
        if (s->VarmeRecord.StrucCode != 47)
            continue;
        QString loadText, unitText, rated;
        GetMatdat06Value(s->Article, 3, loadText);
        GetMatdat06Value(s->Article, 4, unitText);
        GetMatdat06Value(s->Article, 5, rated);
        s->VarmeRecord.MaxWat =
            AskMaxLoad(QStringLiteral("Torvelin"),
                       QStringLiteral("Der er på tegningen fundet et udstyr ") + s->Name +
                           QStringLiteral(", der kan belastes med ") + loadText,
                       QStringLiteral("Angiv den forventede største belastning i ") + unitText + QStringLiteral(" på udstyret"));
        // A rating that is zero or negative cannot be divided by, so the loss is then set to 0.
        const double r = StrToFloatAny(rated);
        if (r > 0) {
            const double x = s->VarmeRecord.MaxWat / r;
            s->DPKomp = x * x * s->VarmeRecord.DeltaP;
        } else {
            s->DPKomp = 0;
        }
    }
    return true;
}

// The comparison is strict, so among enclosures with equal module counts the first in the list
// wins. An empty list leaves MaxTavle null.
bool TSymbolList::SetMaxTavle()
{
    MaxTavle = nullptr;
    for (TSymbol *t : TavleList)
        if (!MaxTavle || t->Mdl > MaxTavle->Mdl)
            MaxTavle = t;
    // K3 is set to 1.0 only for an enclosure that stands alone, with no metering enclosure beside
    // it.
    if (TavleList.Count() == 1 && !MaaleTavle)
        TavleList.Items(0)->VarmeRecord.K3 = 1.0;
    return true;
}

// Tests the list as well as the pointer, so null comes back when there is no enclosure. The value
// is the one from the last SetMaxTavle.
TSymbol *TSymbolList::GetTavle() const
{
    return TavleList.Count() > 0 ? MaxTavle : nullptr;
}

// The metering enclosure is held outside TavleList, so the sums here and in TavleGetAllVgt add it
// separately.
double TSymbolList::TavleGetAllMdlCount() const
{
    double sum = 0;
    for (TSymbol *t : TavleList)
        sum += t->Mdl;
    if (MaaleTavle && MaaleTavle->Mdl > 0)
        sum += MaaleTavle->Mdl;
    return sum;
}

double TSymbolList::TavleGetAllVgt() const
{
    double sum = 0;
    for (TSymbol *t : TavleList)
        sum += t->Vgt;
    if (MaaleTavle)
        sum += MaaleTavle->Vgt;
    return sum;
}

// Height and width come from the rectangle around the enclosures on the drawing, gaps included;
// depth is the largest found in the article data, since a front view does not show it.
QString TSymbolList::TavleGetAllMaal() const
{
    QList<TSymbol *> all(TavleList.begin(), TavleList.end());
    if (MaaleTavle)
        all.append(MaaleTavle);
    double minX = 9999999, maxX = 0, minY = 9999999, maxY = 0, depth = 0;
    for (TSymbol *t : all) {
        // Bottom goes into the minimum and Top into the maximum because the symbol box counts Y
        // upwards.
        minX = qMin(minX, double(t->Position.X) + t->SymbolBox.Left);
        maxX = qMax(maxX, double(t->Position.X) + t->SymbolBox.Right);
        minY = qMin(minY, double(t->Position.Y) + t->SymbolBox.Bottom);
        maxY = qMax(maxY, double(t->Position.Y) + t->SymbolBox.Top);
        QString text;
        GetMatdat02Value(t->TypeText, 7, text);
        text = TrimCtl(text.toUpper());
        // Takes the number between the first D and MM: from "D 210 MM" the cut at d + 2 drops the
        // D and the character after it, and the cut at MM leaves 210. A text without a D is
        // emptied.
        const qsizetype d = text.indexOf(QLatin1Char('D'));
        if (d < 0)
            text.clear();
        else
            text = TrimCtl(text.mid(d + 2));
        const qsizetype mm = text.indexOf(QStringLiteral("MM"));
        if (mm >= 0)
            text = text.left(mm);
        depth = qMax(depth, StrToFloatAny(TrimCtl(text)));
    }
    const int page = TavleList.Count() > 0 ? TavleList.Items(TavleList.Count() - 1)->PageIndex : 2;
    // Divides by 1000, then by the page scale if a positive one is known: an extent of 30000 at
    // scale 0.1 gives 30, then 300 mm.
    double height = (maxY - minY) / 1000.0;
    double width = (maxX - minX) / 1000.0;
    if (OleClient) {
        int size = 0, type = 0, function = 0;
        double scale = 0;
        OleClient->GetPageParms(page, size, type, function, scale);
        if (scale > 0) {
            height /= scale;
            width /= scale;
        }
    }
    return QStringLiteral("H ") + FloatToStrDec(0, height) + QStringLiteral(" mm, B ") + FloatToStrDec(0, width) +
           QStringLiteral(" mm, D ") + FloatToStrDec(0, depth) + QStringLiteral(" mm");
}
