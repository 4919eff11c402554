// Conductor set-up before the thermal passes: the outlet order of each common unit's branches,
// the chain of feeding components, conductor types and lengths, and the choices a previous run
// kept in the project ("[WIRE]" lines: FromName#Name#Section#Length#Type#TypeName#).
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/Net.h"
#include "dimension/model/SymbolList.h"

namespace
{

// PrevSymbol is set by SetWireOrder, so this answers correctly only after that has run. Without a
// feeder the answer is false.
bool fedFromSupply(const TSymbol *S)
{
    const TSymbol *p = S->ASymbolWire->PrevSymbol;
    return p && p->IsTilgang();
}

// The value -1 means "not chosen" and is written as an empty field, which ParseWireDataLine turns
// back into -1.
QString numField(double v)
{
    return v == -1 ? QString() : FloatToStrTrim(2, v);
}

} // namespace

// Brings kept text back into the ranges the calculation expects; whatever is unusable becomes -1,
// "not chosen", instead of an error.
void ParseWireDataLine(const QString &Line, QString &FromName, QString &Name, QString &TypeName, int &AType,
                       double &ALen, double &ASection)
{
    FromName = GetHashField(Line, 1);
    Name = GetHashField(Line, 2);
    ASection = RoundTo2Dec(StrToFloatAny(GetHashField(Line, 3)));
    ALen = RoundTo2Dec(StrToFloatAny(GetHashField(Line, 4)));
    bool ok = false;
    AType = GetHashField(Line, 5).toInt(&ok);
    if (!ok)
        AType = -1;
    TypeName = GetHashField(Line, 6);
    if (AType < 3)
        TypeName.clear();
    // Written as a negated test so that a NaN is caught along with zero and negative numbers.
    if (!(ASection > 0))
        ASection = -1;
    if (!(ALen > 0))
        ALen = -1;
    if (AType < 0 || AType > 3)
        AType = -1;
    // Type 3 has no section of its own: SkinneS replaces whatever the line held, so this must come
    // after the test above.
    if (AType == 3)
        ASection = SkinneS;
}

// Makes the kept settings the current ones, then deals the outlets out to the branches.
void TSymbolList::SetAsOld()
{
    OTemp = OldOTemp;
    DTemp = OldDTemp;
    DefLType = OldDefLType;
    // Also catches the -1 that stands for no kept value. The default is written to OldDefSlS
    // itself, so both variables agree afterwards.
    if (OldDefSlS < 0.75)
        OldDefSlS = 4.0;
    DefSlS = OldDefSlS;
    DefSlS2 = OldDefSlS2;
    SetInitLeftRight();
}

// Each kept line is a unit name, a "#" and the rest for that branch. Names are compared without
// regard to case, and lines without "#" are skipped.
void TSymbolList::SetInitLeftRight()
{
    const QStringList *sides[4] = {&OldSlSide1, &OldSlSide2, &OldSlSide3, &OldSlSide4};
    for (TSymbol *D : SlList) {
        TInOutList work;
        // The kept lines are applied to a copy, so the unit's own outlet list is not used up.
        work.CopyList(&D->GetOutList());
        // The supply can have only one branch, so kept lines are ignored for it and its outlets go
        // to branch 1.
        if (!D->IsTilgang())
            for (int n = 1; n <= 4; ++n)
                for (const QString &line : *sides[n - 1]) {
                    const qsizetype p = line.indexOf(QLatin1Char('#'));
                    if (p < 0)
                        continue;
                    if (line.left(p).compare(D->Name, Qt::CaseInsensitive) == 0)
                        D->SlList.GetListNo(n).SetAsOld(work, line.mid(p + 1));
                }
        // What is still in the working copy goes to branch 1, so outlets that no kept line placed,
        // such as newly drawn ones, are not lost. The append adds to what the list already holds.
        D->SlList.OutList1.append(work);
    }
}

// Reads back what GetWireData wrote. The marker lines switch the block, and the block decides
// which conductor and which section field a line fills. Lines naming a component that is no longer
// on the drawing are dropped.
void TSymbolList::SetInitWireData()
{
    const qsizetype start = OldWire.indexOf(QStringLiteral("INTWIRES"));
    if (start < 0)
        return;
    enum { Int, ExtIn, ExtOut } block = Int;
    for (qsizetype i = start + 1; i < OldWire.size(); ++i) {
        const QString &line = OldWire.at(i);
        if (line == QLatin1String("EXTINWIRES")) {
            block = ExtIn;
            continue;
        }
        if (line == QLatin1String("EXTOUTWIRES")) {
            block = ExtOut;
            continue;
        }
        QString from, name, typeName;
        int type = -1;
        double len = -1, section = -1;
        ParseWireDataLine(line, from, name, typeName, type, len, section);
        if (block == Int) {
            TSymbol *s = GetSymbolByName(name);
            if (!s)
                continue;
            TWireInOut &w = *s->ASymbolWire->WireIn;
            w.SIntChosen = section;
            w.SLenChosen = len;
            w.WChosenType = type;
            if (type == 3)
                w.WChosenTypeName = typeName;
        } else if (block == ExtIn) {
            // The supply conductor is restored only when both ends still match the line; otherwise
            // the choice would land on a different conductor.
            TSymbol *s = GetFirstSymbol();
            if (!s || s->Name != name || s->ASymbolWire->PrevSymbol->Name != from)
                continue;
            TWireInOut &w = *s->ASymbolWire->WireIn;
            w.SYdreChosen = section;
            w.SLenChosen = len;
            w.WChosenType = type;
        } else {
            // An outgoing conductor from a component that is not an output is written with an
            // empty second name, so the component is then found by the first.
            TSymbol *s = GetSymbolByName(name.isEmpty() ? from : name);
            if (!s)
                continue;
            TWireInOut &w = *s->ASymbolWire->WireOut;
            w.SYdreChosen = section;
            w.SLenChosen = len;
            w.WChosenType = type;
        }
    }
}

// Chains each branch: the unit feeds the first outlet, that one the second, and so on. Call it
// after a change to the branch lists, since lengths, default types and kept lines depend on
// PrevSymbol.
void TSymbolList::SetWireOrder()
{
    for (TSymbol *s : *this) {
        TSymbolWire &sw = *s->ASymbolWire;
        // Works on the calculated length as it stands before SetLen below renews it: 0.30 gives a
        // chosen length of 0.25.
        if (!sw.WireIn->WChosenTypeName.isEmpty())
            sw.WireIn->SLenChosen = sw.WireIn->SLenCalc - 0.05;
        for (int n = 1; n <= 4; ++n) {
            TSymbol *prev = s;
            for (TSymbol *o : s->SlList.GetListNo(n)) {
                o->ASymbolWire->PrevSymbol = prev;
                prev->ASymbolWire->NextSymbol = o;
                prev = o;
            }
        }
        TInOutList &in = s->GetInList();
        // With no inlet or several there is no single feeder to take, so PrevSymbol is left as it
        // is.
        if (in.size() == 1)
            sw.PrevSymbol = in.first();
    }
    SetMaxWireInOut();
    // Has to come last, because it measures along the PrevSymbol links set above.
    SetLen();
}

void TSymbolList::SetMaxWireInOut()
{
    for (TSymbol *s : *this) {
        s->SetMaxSlOut();
        s->SetMaxSlIn();
    }
}

// Needs the PrevSymbol links. Components with IsVigi get length 0, those fed straight from the
// supply a fixed 0.2, and the rest a length from the distance in the nets.
void TSymbolList::SetLen()
{
    // Without nets the distance is -1, the same value used below for an output without a feeder.
    auto distance = [](TSymbol *from, TSymbol *to) { return Net ? Net->GetLen(from, to) : -1; };
    for (TSymbol *s : *this) {
        TWireInOut &in = *s->ASymbolWire->WireIn;
        if (s->IsVigi) {
            in.SLenCalc = 0;
            continue;
        }
        TSymbol *prev = s->ASymbolWire->PrevSymbol;
        if (!prev)
            continue;
        in.SLenCalc = prev->IsTilgang() ? 0.2 : ConductorLength(true, distance(prev, s));
    }
    for (TSymbol *e : *this) {
        if (e->State != ss_Out)
            continue;
        TSymbol *prev = e->ASymbolWire->PrevSymbol;
        const int d = e->IsOutput() ? (prev ? distance(prev, e) : -1) : 200;
        e->ASymbolWire->WireOut->SLenCalc = ConductorLength(false, d);
    }
}

// Gives each conductor its chosen type or a default: DefLType inside the panel, 1 for the supply
// and outgoing conductors. WNormalType records the fallback that ResetUserData puts back, and 0
// for internal conductors agrees with the DefLType it sets.
void TSymbolList::SetDefaultLedType()
{
    QList<TSymbol *> trace;
    TraceFromTilgang(trace);
    for (TSymbol *s : trace) {
        if (s->IsTilgang() || s->IsOutput() || fedFromSupply(s))
            continue;
        TWireInOut &w = *s->ASymbolWire->WireIn;
        w.WType = w.WChosenType != -1 ? w.WChosenType : DefLType;
        w.WNormalType = 0;
    }
    if (TSymbol *first = GetFirstSymbol()) {
        TWireInOut &w = *first->ASymbolWire->WireIn;
        w.WType = w.WChosenType != -1 ? w.WChosenType : 1;
        w.WNormalType = 1;
    }
    for (TSymbol *e : *this) {
        if (e->State != ss_Out || e->IsTilgang())
            continue;
        TWireInOut &w = *e->ASymbolWire->WireOut;
        w.WType = w.WChosenType != -1 ? w.WChosenType : 1;
        w.WNormalType = 1;
    }
}

// Writes the three blocks with the same selection of conductors as SetDefaultLedType. The marker
// lines are written even when a block is empty, because SetInitWireData finds its way by them.
QStringList TSymbolList::GetWireData() const
{
    QStringList lines;
    // A line only when something was chosen; an empty type empties the type name.
    auto line = [&lines](const QString &from, const QString &to, double section, double len, int type,
                         const QString &typeName, bool withTypeName) {
        const QString s = numField(section), l = numField(len);
        const QString t = type == -1 ? QString() : QString::number(type);
        if (s.isEmpty() && l.isEmpty() && t.isEmpty())
            return;
        // A section of 4 and type 1 from F1 to F2, with no length and no type name, gives
        // "F1#F2#4##1##".
        QString text = from + QLatin1Char('#') + to + QLatin1Char('#') + s + QLatin1Char('#') + l + QLatin1Char('#') +
                       t + QLatin1Char('#');
        if (withTypeName)
            text += (t.isEmpty() ? QString() : typeName) + QLatin1Char('#');
        lines << text;
    };
    QList<TSymbol *> trace;
    TraceFromTilgang(trace);
    lines << QStringLiteral("INTWIRES");
    for (TSymbol *s : trace) {
        if (s->IsTilgang() || s->IsOutput() || fedFromSupply(s))
            continue;
        const TWireInOut &w = *s->ASymbolWire->WireIn;
        const TSymbol *prev = s->ASymbolWire->PrevSymbol;
        line(prev ? prev->Name : QString(), s->Name, w.SIntChosen, w.SLenChosen, w.WChosenType, w.WChosenTypeName,
             true);
    }
    lines << QStringLiteral("EXTINWIRES");
    if (TSymbol *first = GetFirstSymbol()) {
        const TWireInOut &w = *first->ASymbolWire->WireIn;
        line(first->ASymbolWire->PrevSymbol->Name, first->Name, w.SYdreChosen, w.SLenChosen, w.WChosenType, QString(),
             false);
    }
    lines << QStringLiteral("EXTOUTWIRES");
    for (TSymbol *e : *this) {
        if (e->State != ss_Out || e->IsTilgang())
            continue;
        const TWireInOut &w = *e->ASymbolWire->WireOut;
        const TSymbol *prev = e->ASymbolWire->PrevSymbol;
        if (e->IsOutput())
            line(prev ? prev->Name : QString(), e->Name, w.SYdreChosen, w.SLenChosen, w.WChosenType, QString(), false);
        else
            line(e->Name, QString(), w.SYdreChosen, w.SLenChosen, w.WChosenType, QString(), false);
    }
    return lines;
}

// Clears the conductor choices; the flags add the temperatures with the safety factor, and the
// chosen lengths. DefSlS is set to 4.0 in any case, so a caller with another value must store it
// afterwards.
void TSymbolList::ResetUserData(bool TempToo, bool LenToo)
{
    if (TempToo) {
        DTemp = MaxDTemp;
        OTemp = 25.0;
        MinSf = 1.0;
        MinSfStr.clear();
        Sf = 1.0;
        OldSf = 1.0;
    }
    DefLType = 0;
    DefSlS = 4.0;
    for (TSymbol *s : *this)
        for (TWireInOut *w : {s->ASymbolWire->WireIn.get(), s->ASymbolWire->WireOut.get()}) {
            w->SIntCalc = w->SIntChosen = w->SYdreCalc = w->SYdreChosen = -1;
            if (LenToo)
                w->SLenChosen = -1;
            // Falls back to the normal type noted by SetDefaultLedType, so external conductors
            // return to 1 and internal ones to 0.
            w->WType = w->WNormalType;
            w->WChosenType = -1;
            w->WChosenTypeName.clear();
            w->SMax = 0;
        }
}
