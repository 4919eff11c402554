/*
 * Answers protection questions by joining two components: the type of the one to be protected and
 * the table column of the one that protects it. A question goes from the list to the component,
 * which uses its back pointer to look the protector up in the same list. Components and conductors
 * are stored under upper-case names, and adding one that exists returns the existing object, so a
 * name or a from/to pair added this way occurs once.
 */
#include "dimension/shortcircuit/KortSym.h"

#include "dimension/cadlink/DataTables.h"

#include <algorithm>

// Also run by the constructor, so a new component starts in this state. The back pointer to the
// list is left alone, since the protection lookups need it.
void TKortSym::ClearAllData()
{
    for (QString *s : {&RefName, &TypeText, &MatKode, &Besk, &Fabrikat, &Sp, &AfKode, &S_0910Col, &Art, &FF_Kode})
        s->clear();
    Vgt = 0;
    Ui = Ul = Uimp = MinTemp2 = -1;
    SikHolder = nullptr;
}

// Keeps TypeText, Art, FF_Kode and the four integer ratings, so the component can be filled again
// without choosing its type anew.
void TKortSym::ClearDataNotType()
{
    for (QString *s : {&RefName, &MatKode, &Besk, &Fabrikat, &Sp, &AfKode, &S_0910Col})
        s->clear();
    Vgt = 0;
    SikHolder = nullptr;
}

bool TKortSym::IsItA11_12_13() const { return MatKode == "11" || MatKode == "12" || MatKode == "13"; }

// The protector supplies only its column; the type looked up is this component's own. "ERR" means
// that there is no list or that the protector's name is unknown in it, and no table is read then.
QString TKortSym::protectionValue(const QString &ARefName, const QString &voltage) const
{
    const TKortSym *p = AKortSymList ? AKortSymList->GetIt(ARefName) : nullptr;
    if (!p)
        return QStringLiteral("ERR");
    QString value;
    GetKbdatByVoltage(TypeText, p->S_0910Col, voltage, value);
    return value;
}

QString TKortSym::CanItProMe(const QString &ARefName) const { return protectionValue(ARefName, Sp); }

QString TKortSym::CanItProMe2(const QString &ARefName, const QString &ASp) const
{
    // A 230 V component sits on one phase: the 400 V table does not apply to it.
    const QString voltage = ASp == "400" && Sp == "230" ? QStringLiteral("230") : ASp;
    return protectionValue(ARefName, voltage);
}

// ExtSym is tested first, so it hides an item of the same name. While its RefName is empty, an
// empty name finds it as well.
TKortSym *TKortSymList::GetIt(const QString &ARefName) const
{
    const QString name = ARefName.toUpper();
    if (ExtSym->RefName.toUpper() == name)
        return ExtSym;
    for (TKortSym *k : *this)
        if (k->RefName.toUpper() == name)
            return k;
    return nullptr;
}

// Since GetIt covers ExtSym, adding its name returns ExtSym and puts nothing in the list.
TKortSym *TKortSymList::AddIt(const QString &ARefName)
{
    if (TKortSym *k = GetIt(ARefName))
        return k;
    auto *k = new TKortSym(this);
    k->RefName = ARefName.toUpper();
    Add(k);
    return k;
}

QString TKortSymList::CanProtect(const QString &TagetSymName, const QString &ProtectSymName) const
{
    const TKortSym *k = GetIt(TagetSymName);
    return k ? k->CanItProMe(ProtectSymName) : QStringLiteral("ERR");
}

double TKortSymList::GetVgt() const
{
    double sum = 0;
    for (const TKortSym *k : *this)
        sum += k->Vgt;
    return sum;
}

// With K1 and K2 as "FFF" and another component as "FF_" the result is "K1,K2: FFF; Øvrige: FF_".
// The names are given only for "FFF"; without any, the answer is plain "FF_" or "NO".
QString TKortSymList::GetFFF() const
{
    QStringList fff;
    bool ff = false;
    for (const TKortSym *k : *this) {
        if (k->FF_Kode == "FFF")
            fff.append(k->RefName);
        else if (k->FF_Kode == "FF_")
            ff = true;
    }
    if (fff.isEmpty())
        return ff ? QStringLiteral("FF_") : QStringLiteral("NO");
    return fff.join(',') + (ff ? QStringLiteral(": FFF; Øvrige: FF_") : QStringLiteral(": FFF"));
}

bool TKortSymList::Has11_12() const
{
    return std::any_of(begin(), end(), [](const TKortSym *k) { return k->MatKode == "11" || k->MatKode == "12"; });
}

bool TKortSymList::Has13() const
{
    return std::any_of(begin(), end(), [](const TKortSym *k) { return k->MatKode == "13"; });
}

// Only the arguments are put in upper case, so names written directly to a conductor must already
// be upper case to be found. The direction counts: A to B is not B to A.
TKortLed *TKortLedList::GetIt(const QString &AFromSym, const QString &AToSym) const
{
    const QString from = AFromSym.toUpper(), to = AToSym.toUpper();
    for (TKortLed *l : *this)
        if (l->FromSym == from && l->ToSym == to)
            return l;
    return nullptr;
}

TKortLed *TKortLedList::AddIt(const QString &AFromSym, const QString &AToSym)
{
    if (TKortLed *l = GetIt(AFromSym, AToSym))
        return l;
    auto *l = new TKortLed;
    l->FromSym = AFromSym.toUpper();
    l->ToSym = AToSym.toUpper();
    Add(l);
    return l;
}

void TKortLedList::SetLedType(const QString &ATypeText)
{
    for (TKortLed *l : *this)
        l->TypeText = ATypeText;
}

double TKortLedList::GetMaxS() const
{
    double s = 0;
    for (const TKortLed *l : *this)
        s = std::max(s, l->S);
    return s;
}
