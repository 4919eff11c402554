/*
 * Turns the symbol tree into rows of names, collects one check entry per name and answers the
 * first protection questions from the two. BuildSchema121 must run first, since CollectKortSyms
 * reads schema 1.21 to fill KortSymList. AnyProtectiveDevice and the path checks then look up the
 * names of the schema in that list. BuildList141 has to precede the three list checks, which each
 * replace the verdict row of the check before. All results live in the shared schemas and lists,
 * not in return values.
 */
#include "dimension/shortcircuit/Kort1Unt.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/model/SymbolList.h"
#include "dimension/shortcircuit/KortMain.h"

namespace
{
QString tavleType()
{
    return Global.Tavle ? Global.Tavle->TypeText : QString();
}

QString kbdat01List(const QString &AType, int ACol)
{
    QString v;
    GetKbdat01ListValue(AType, ACol, v);
    return v;
}

// The component after X in its supply's branch list: the second busbar outlet list first, then
// the first one unless the next entry there is an outgoing circuit.
QString follower(const TSymbol *X)
{
    const TSymbol *S = X->SupplySymbol;
    if (!S)
        return {};
    const TInOutList &out2 = S->SlList.OutList2;
    // The cast only serves indexOf, which wants the list's own pointer type; X is not changed. If
    // X is last in this list, the search goes on in the first one.
    const int i2 = out2.indexOf(const_cast<TSymbol *>(X));
    if (i2 >= 0 && i2 + 1 < out2.size())
        return out2.at(i2 + 1)->Name;
    const TInOutList &out1 = S->SlList.OutList1;
    const int i1 = out1.indexOf(const_cast<TSymbol *>(X));
    if (i1 >= 0 && i1 + 1 < out1.size() && !out1.at(i1 + 1)->IsOutput())
        return out1.at(i1 + 1)->Name;
    return {};
}

void addComponent(TSymbol *S)
{
    TKortSym *k = KortSymList->AddIt(S->Name);
    bool l1 = false, l2 = false, l3 = false, n = false;
    S->GetTilgangWires(l1, l2, l3, n);
    // Only wires that amount to STypeA give "230"; every other combination gives "400". The
    // voltage is taken from S itself, also when a fuse supplies the remaining data.
    k->Sp =
        StroemTypeFromWires(l1, l2, l3, n) != TStroem::STypeA ? QStringLiteral("400") : QStringLiteral("230");
    k->AfKode = follower(S);
    const TSymbol *c = S;
    // A fuse holder: the entry keeps the holder's name and takes the fuse for everything else.
    if (S->VarmeRecord.StrucCode == 46 && S->ExtraList.Count() > 0) {
        k->SikHolder = S;
        c = S->ExtraList.Items(0);
    }
    k->TypeText = c->TypeText;
    k->MatKode = kbdat01List(c->TypeText, 2);
    k->S_0910Col = kbdat01List(c->TypeText, 9);
    k->Besk = c->FunctionText;
    k->Fabrikat = c->Fabrikat;
    k->Vgt = c->Vgt;
    k->Ui = c->VarmeRecord.Ui;
    k->Ul = c->VarmeRecord.Ul;
    k->Uimp = c->VarmeRecord.Uimp;
    k->MinTemp2 = c->VarmeRecord.MinTemp2;
    k->FF_Kode = c->VarmeRecord.FF_Kode;
}

void addEndPoint(const QString &AName)
{
    // A path's end name has no symbol to copy from, so the entry gets fixed values (230 V, "PE",
    // class 23) and a type looked up by the panel's type. The description and column 9 lookups
    // need that type and must come after it.
    TKortSym *k = KortSymList->AddIt(AName);
    k->Sp = QStringLiteral("230");
    k->Art = QStringLiteral("PE");
    GetMatdat02Value(tavleType(), 5, k->TypeText);
    k->MatKode = QStringLiteral("23");
    k->S_0910Col = kbdat01List(k->TypeText, 9);
    GetMatdat01Value(k->TypeText, 6, k->Besk);
}

bool isWholeAbove0(const QString &AText)
{
    bool ok = false;
    const int v = AText.trimmed().toInt(&ok);
    return ok && v > 0;
}

// 1.41B and 1.41C: the first protective device on D's paths (before D only, when AUpstream)
// whose protection value for D is a whole number above 0; "NO" when there is none. False when a
// cell names a component without an entry.
bool pathVerdict(const QString &D, bool AUpstream, QString &AVerdict)
{
    const TKortSym *target = KortSymList->GetIt(D);
    AVerdict = QStringLiteral("NO");
    for (int r = 1; r <= Skema121->Count(); ++r) {
        const TRekke *row = Skema121->GetRekkeNo(r);
        const int own = row->HasValue(D);
        if (own == 0)
            continue;
        // HasValue gives D's column. With D in column 4, the upstream check tries columns 2 and 3,
        // while the other check tries the whole row. Column 1 is left out because it is reserved
        // for the device in front.
        const int last = AUpstream ? own - 1 : row->Count();
        for (int c = 2; c <= last; ++c) {
            const QString name = row->GetCol(c);
            if (name.isEmpty())
                continue;
            const TKortSym *p = KortSymList->GetIt(name);
            if (!p)
                return false;
            if (!p->IsItA11_12_13() || !target)
                continue;
            const QString v = target->CanItProMe(name);
            // A text such as "NO" or "0" does not end the search; the next device on the path, and
            // then the next path, is tried.
            if (isWholeAbove0(v)) {
                AVerdict = v;
                return true;
            }
        }
    }
    return true;
}

// The frame of the three 1.41 checks: a new row 3 of verdicts, the first "NO" failing.
template <typename Verdict> bool checkList141(QString &AText, Verdict AVerdict)
{
    if (List141->Count() < 2)
        return false;
    // Drops the verdicts of an earlier check so that the row added below becomes row 3 again.
    // Names and types in rows 1 and 2 are kept.
    List141->DeleteFromRekke(3);
    const TRekke *names = List141->GetRekkeNo(1);
    QStringList verdicts;
    for (const QString &D : names->Cells) {
        QString v;
        // Leaves before the verdict row is added and without touching AText.
        if (!AVerdict(D, v))
            return false;
        verdicts << v.toUpper();
    }
    List141->AddRekke()->Cells = verdicts;
    AText.clear();
    const qsizetype no = verdicts.indexOf(QStringLiteral("NO"));
    if (no < 0)
        return true;
    // indexOf counts from 0 and GetCol from 1: a "NO" at index 2 belongs to the name in column 3.
    AText = names->GetCol(int(no) + 1);
    return false;
}
} // namespace

void SetupExtSym()
{
    TKortSym *e = KortSymList->ExtSym;
    if (!HasExtSym) {
        e->ClearAllData();
        return;
    }
    // Everything here is looked up by TypeText, so the type must have been set by the device
    // choice before this call.
    e->MatKode = kbdat01List(e->TypeText, 2);
    e->Sp = StroemVoltage(Global.StroemType);
    CheckKbdat01Col9(e->TypeText, e->S_0910Col);
    GetMatdat01Value(e->TypeText, 6, e->Besk);
    GetMatdat01Value(e->TypeText, 2, e->Fabrikat);
}

void BuildSchema121()
{
    Skema121->Clear();
    const QList<TSymbol *> outs = SymbolList->GetNetOutSymbolsNotAfg();
    if (outs.isEmpty())
        return;
    QString format;
    GetMatdat02Value(tavleType(), 2, format);
    int n = 0;
    for (TSymbol *O : outs) {
        // Counts each outgoing symbol, also when several share one supply, so every row gets its
        // own number for the end name.
        ++n;
        // The walk starts at the supply of an outgoing circuit, so the circuit's own name does not
        // appear in the row.
        if (O->IsOutput() && O->SupplySymbol)
            O = O->SupplySymbol;
        TRekke *row = Skema121->AddRekke();
        // The walk is bounded by the list's size, so a supply loop cannot hang it.
        int steps = SymbolList->Count();
        // Walking from the load towards the supply while inserting in front gives supply-first
        // order. For a load fed by B, which is fed by A, the row ends up as first column, A, B,
        // end name.
        for (TSymbol *s = O; s && !s->IsTilgang() && steps-- > 0; s = s->SupplySymbol)
            row->InsertFirst(s->Name);
        // Added even when empty, so that the panel's own components begin in column 2 in every
        // row. Loops here and in part 2 rely on that.
        row->InsertFirst(HasExtSym ? QStringLiteral("EXT") : QString());
        row->InsertLast(FormatEndName(format, n));
    }
}

void CollectKortSyms()
{
    const int width = Skema121->GetMaxColNoms();
    // Going column by column puts entries nearest the supply first in KortSymList. The lookup
    // before adding gives a component shared by many paths a single entry.
    for (int c = 1; c <= width; ++c) {
        for (int r = 1; r <= Skema121->Count(); ++r) {
            const QString name = Skema121->GetRekkeNo(r)->GetCol(c);
            if (name.isEmpty() || KortSymList->GetIt(name))
                continue;
            if (TSymbol *s = SymbolList->GetSymbolByName(name))
                addComponent(s);
            else
                addEndPoint(name);
        }
    }
}

bool AnyProtectiveDevice()
{
    if (Skema121->Count() == 0)
        return false;
    for (int r = 1; r <= Skema121->Count(); ++r) {
        const TRekke *row = Skema121->GetRekkeNo(r);
        bool found = false;
        // Starts at column 2, so a device in front of the panel does not count as protection of a
        // path.
        for (int c = 2; c <= row->Count() && !found; ++c) {
            const QString name = row->GetCol(c);
            if (name.isEmpty())
                continue;
            const TKortSym *k = KortSymList->GetIt(name);
            if (!k)
                return false;
            found = k->IsItA11_12_13();
        }
        if (!found)
            return false;
    }
    return true;
}

void BuildList141()
{
    List141->Clear();
    for (int i = 0; i < KortSymList->Count(); ++i) {
        const TKortSym *k = KortSymList->Items(i);
        if (k->MatKode != QLatin1String("21"))
            continue;
        // The rows are created with the first match, so without class-21 entries the list stays at
        // zero rows. Names and types are added in step, which keeps one device in the same column
        // of both rows.
        if (List141->Count() == 0) {
            List141->AddRekke();
            List141->AddRekke();
        }
        List141->GetRekkeNo(1)->InsertLast(k->RefName);
        List141->GetRekkeNo(2)->InsertLast(k->TypeText);
    }
}

bool CheckList141A(QString &AText)
{
    return checkList141(AText, [](const QString &D, QString &v) {
        const TKortSym *k = KortSymList->GetIt(D);
        v = k ? k->CanItProMe(QStringLiteral("EXT")) : QStringLiteral("ERR");
        return true;
    });
}

bool CheckList141B(QString &AText)
{
    return checkList141(AText, [](const QString &D, QString &v) { return pathVerdict(D, false, v); });
}

bool CheckList141C(QString &AText)
{
    return checkList141(AText, [](const QString &D, QString &v) { return pathVerdict(D, true, v); });
}
