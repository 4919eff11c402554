/*
 * Holds the switchboard's components in order, checks them against the drawing's rules and turns
 * their joints into a supply tree. Names come first: CheckCopyName merges support symbols into
 * ExtraList, which CheckForSikringer then tests, and CheckForVigi sets the links that FollowList
 * and CheckForVigiWireNames read. SetSymbolList records who is joined to whom without direction;
 * SetInOutList then walks from TILGANG, marks each side IN or OUT and leaves Used set on what it
 * reached. MoveToOutList, the Trac check and the trace methods build on that result. Some checks
 * return an error code, others hand ERR_USER_ABORT to CheckResult and count on it not coming back.
 */
#include "dimension/model/SymbolList.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/AppData.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/FaseDlg.h"
#include "dimension/model/NetDlg.h"
#include "dimension/model/SikringsDlg.h"

#include <QSet>

TSymbolList *SymbolList = nullptr;

namespace
{

const QString CRLF = QStringLiteral("\r\n");
const QString Konstruktionsfejl = QStringLiteral("TORVELIN, Konstruktionsfejl.");
const QString Advarsel = QStringLiteral("TORVELIN, advarsel!");

// The name's stem for the list order: the name without its trailing number and without "-".
QString stemOf(const QString &AName, bool *hasNumber = nullptr)
{
    // Works on a copy, because SplitTrailingNumber and DeleteChar change their argument in place
    // and the component must keep its name.
    QString s = AName;
    QString num;
    SplitTrailingNumber(s, num);
    DeleteChar(s, QLatin1Char('-'));
    if (hasNumber)
        *hasNumber = !num.isEmpty();
    return s;
}

// PageIndex counts from 0 while the user counts pages from 1, so index 0 is shown as "side 1". The
// coordinates are shown as stored, in thousandths of a millimetre.
QString where(const TSymbol &S)
{
    return QStringLiteral("På side ") + QString::number(S.PageIndex + 1) + QStringLiteral(", position (x=") +
           QString::number(S.Position.X) + QStringLiteral(" y=") + QString::number(S.Position.Y) +
           QLatin1Char(')');
}

} // namespace

TSymbolList::~TSymbolList()
{
    // SlList only refers to components that sit in other lists, so it is emptied and not freed.
    // The lists below are freed one by one, so a component must be in just one of them at this
    // point; code that moves a component has to take it out of its old list.
    SlList.clear();
    TavleList.FreeData();
    InTavle.FreeData();
    OutTavle.FreeData();
    SlSkinner.FreeData();
    IgnoreList.FreeData();
    NoneConnList.FreeData();
    BlockModulList.FreeData();
    FreeData();
}

int TSymbolList::ReadData()
{
    const int r = ReadSymbolFile(*this);
    // The settings are read only after the symbols were read without error. The result is that of
    // the symbol file alone.
    if (r == 0)
        ReadAppSettings(*this);
    return r;
}

// Keeps TILGANG at the front and the rest sorted by name stem. Only stems are compared, never the
// numbers, so K10 and K2 stay in the order they were added.
void TSymbolList::AddIt(TSymbol *ASymbol)
{
    if (ASymbol->IsTilgang()) {
        Insert(0, ASymbol);
        return;
    }
    bool hasNumber = false;
    const QString stem = stemOf(ASymbol->Name, &hasNumber);
    for (int i = 0; i < Count(); ++i) {
        TSymbol *s = Items(i);
        if (s->IsTilgang())
            continue;
        const int cmp = QString::compare(stemOf(s->Name), stem, Qt::CaseSensitive);
        // With equal stems a name without a number goes before the others, and one with a number
        // goes after them. Given K1 and M1, adding K2 passes K1 (equal stem, has a number) and is
        // inserted before M1, while adding K lands before K1.
        if (cmp > 0 || (cmp == 0 && !hasNumber)) {
            Insert(i, ASymbol);
            return;
        }
    }
    Add(ASymbol);
}

TSymbol *TSymbolList::GetTilgang() const
{
    for (TSymbol *s : *this)
        if (s->IsTilgang())
            return s;
    return nullptr;
}

// Returns 0 only for exactly one supply symbol. GetTilgang takes the first it finds, so a second
// one would silently be left out of the tree.
int TSymbolList::CheckForTilgang()
{
    int count = 0;
    for (TSymbol *s : *this)
        if (s->IsTilgang())
            ++count;
    if (count == 1)
        return 0;
    if (count == 0)
        ShowMessageBox(Konstruktionsfejl, QStringLiteral("Programmet kan ikke finde et tilgangssymbol på tegningen\r\n"
                                                         "Tegningen skal være forsynet med et tilgangssymbol."));
    else
        ShowMessageBox(Konstruktionsfejl, QStringLiteral("Programmet har fundet ") + QString::number(count) +
                                              QStringLiteral(" tilgangssymboler på tegningen.") + CRLF +
                                              QStringLiteral("Tegningen må kun være forsynet med et tilgangssymbol."));
    return ERR_USER_ABORT;
}

// Gives outputs with a placeholder name a real one and reads their load into IbAfg. Stops at the
// first output whose load is missing or unreadable, so outputs after it are left untouched.
int TSymbolList::SetAfgangName()
{
    for (TSymbol *s : *this) {
        if (!s->IsOutput())
            continue;
        const qsizetype q = s->Name.indexOf(QLatin1Char('?'));
        if (q >= 0) {
            // The text before the question mark becomes the stem, in capitals: "m?" asks for the
            // next free name on "M". A bare "?" falls back to OUTPUT.
            QString stem = s->Name.left(q).toUpper();
            if (stem.isEmpty())
                stem = QStringLiteral("OUTPUT");
            s->Name = NextFreeSymbolName(stem);
            // Writes the new name back to the drawing, so that the drawing and the list agree.
            s->SetOleName();
        }
        const QString load = s->GetOleDataFieldValue(QStringLiteral("Belastning [A]"));
        if (load.isEmpty()) {
            ShowMessageBox(QStringLiteral("TORVELIN"), QStringLiteral("Belastningsangivelse for afgangen ") + s->Name +
                                                           QStringLiteral(" mangler!") + CRLF +
                                                           QStringLiteral("Indtast belastningen i symbolets data. Eks. 25A"));
            return ERR_USER_ABORT;
        }
        QString number = LeadingNumber(load);
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = number.toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            ShowMessageBox(QStringLiteral("TORVELIN"),
                           QStringLiteral("Fejl i Belastningsangivelse for afgangen ") + s->Name + CRLF +
                               QStringLiteral("Kan ikke oversætte \"") + load + QStringLiteral("\" til et tal."));
            return ERR_USER_ABORT;
        }
        s->IbAfg = v;
    }
    return 0;
}

// Makes names unique in three passes. Names are compared without regard to case, so "k1" and "K1"
// clash. Only a support symbol (type 15) paired with a type 0 component is merged; any other pair
// of equal names goes to the rename dialog. The merge must precede the second pass, which removes
// every type 15 symbol still in the list.
int TSymbolList::CheckCopyName()
{
    // 1. equal names: a support symbol joins its component, two components are renamed
    for (int i = 0; i < Count(); ++i) {
        // j is not advanced in the loop header, because a merge takes an item out and the next
        // candidate slides into its place.
        for (int j = i + 1; j < Count();) {
            TSymbol *a = Items(i);
            TSymbol *b = Items(j);
            if (a->Name.compare(b->Name, Qt::CaseInsensitive) != 0) {
                ++j;
                continue;
            }
            if (a->SymbolType == 15 && b->SymbolType == 0) {
                Delete(i);
                // Delete only takes the item out of this list; ownership passes to the ExtraList
                // of the component.
                b->ExtraList.Add(a);
                j = i + 1; // the item at i is new: compare it from its successor on
                continue;
            }
            if (b->SymbolType == 15 && a->SymbolType == 0) {
                Delete(j);
                a->ExtraList.Add(b);
                // j stays as it is: the successor of the removed item now has this index and has
                // not been compared yet.
                continue;
            }
            auto place = [](const TSymbol *s) {
                return s->Name + QStringLiteral(" på side ") + QString::number(s->PageIndex + 1) +
                       QStringLiteral(" (x=") + QString::number(s->Position.X) + QStringLiteral(" y=") +
                       QString::number(s->Position.Y) + QStringLiteral(" z=") + QString::number(s->Position.Z) +
                       QLatin1Char(')');
            };
            TRenameRequest req;
            req.Caption = QStringLiteral("Fejl. Komponenter med samme navn");
            req.Lb1 = QStringLiteral("To symboler med samme navn.");
            req.Lb2 = QStringLiteral("Vælg symbol der skal omdøbes :");
            req.LbFunc1 = QStringLiteral("Besk. : ") + a->FunctionText;
            req.RB1 = place(a);
            req.LbFunc2 = QStringLiteral("Besk. : ") + b->FunctionText;
            req.RB2 = place(b);
            req.Lb3 = QStringLiteral("Omdøb symbol til");
            req.Suggest = NextFreeSymbolName(b->Name);
            req.IsSymbol = true;
            const auto answer = AskRename(req);
            // The answer is dereferenced right after this, so the call must not return when the
            // user has cancelled.
            if (!answer)
                CheckResult(ERR_USER_ABORT);
            TSymbol *chosen = answer->First ? a : b;
            chosen->Name = answer->Name;
            chosen->SetOleName();
            ++j;
        }
    }
    // 2. support symbols left alone, warned about in list order
    for (int i = 0; i < Count();) {
        TSymbol *s = Items(i);
        if (s->SymbolType != 15) {
            ++i;
            continue;
        }
        ShowMessageBox(Advarsel, QStringLiteral("Programmet har fundet et support symbol, som ikke\r\ner tilknyttet et andet "
                                                "symbol.\r\n Navn : ") +
                                     s->Name + CRLF + QStringLiteral(" Type : ") + s->TypeText + CRLF +
                                     QStringLiteral(" Besk : ") + s->FunctionText + CRLF + where(*s));
        // Here nobody takes over the symbol, so it is both taken out and freed. The message above
        // has to come first since it reads the symbol's data.
        Delete(i);
        delete s;
    }
    // 3. a symbol without a name
    TSymbol *unnamed = nullptr;
    for (TSymbol *s : *this)
        if (s->Name.isEmpty()) {
            unnamed = s;
            break;
        }
    // Symbols set aside in IgnoreList must have a name too, but are looked at only when the main
    // list has no unnamed one.
    if (!unnamed)
        for (TSymbol *s : IgnoreList)
            if (s->Name.isEmpty()) {
                unnamed = s;
                break;
            }
    if (unnamed) {
        ShowMessageBox(Advarsel, QStringLiteral("Programmet har fundet et symbol uden navn.\r\nSymboler skal have et "
                                                "navn.\r\n Type : ") +
                                     unnamed->TypeText + CRLF + QStringLiteral(" Besk : ") + unnamed->FunctionText +
                                     CRLF + where(*unnamed));
        CheckResult(ERR_USER_ABORT);
    }
    return 0;
}

// For each component with code 46 that has no support symbol merged into it, lets the user choose
// a fuse and places a fuse symbol on the drawing. Must run after CheckCopyName, which fills
// ExtraList; before that, fuses already on the drawing would be asked for again.
int TSymbolList::CheckForSikringer()
{
    bool placed = false;
    // Each use of stop is followed by code that needs the data just tested, such as the ratings
    // pointer, so CheckResult must not return here.
    auto stop = [](const QString &text) {
        ShowErrorDlg(text);
        CheckResult(ERR_USER_ABORT);
    };
    for (TSymbol *s : *this) {
        if (s->VarmeRecord.StrucCode != 46 || s->ExtraList.Count() > 0)
            continue;
        QString text;
        // The article's table entry holds the number of the Matdat05 column that lists its
        // possible fuses. Text that is no number becomes -1, and with it anything from 0 down is
        // rejected.
        GetMatdat04Value(s->Article, 3, text);
        bool ok = false;
        int n = text.trimmed().toInt(&ok);
        if (!ok)
            n = -1;
        if (n <= 0)
            stop(QStringLiteral("Fejl i Matdat04 for type ") + s->TypeText + QStringLiteral(", ingen data fundet"));
        std::unique_ptr<QStringList> ratings = GetMatdat05Column(n);
        if (!ratings || ratings->isEmpty())
            stop(QStringLiteral("Fejl i Matdat05 for type ") + s->TypeText +
                 QStringLiteral(", ingen data fundet i kol. ") + QString::number(n));
        QString choice;
        SelectFuseRating(s->Name, *ratings, choice);
        if (choice.isEmpty())
            stop(QStringLiteral("Komponent ") + s->Name + QStringLiteral(" mangler sikringer"));
        QString article, fuseType;
        GetMatdat05Value(choice, 2, article);
        GetMatdat05Value(choice, 3, fuseType);
        if (article.isEmpty())
            stop(QStringLiteral("Fejl i Matdat05 for Sikring ") + choice + QStringLiteral(", ingen data fundet"));
        if (OleClient) {
            // The symbol is placed 1000 units, that is 1 mm, to the right of the component. It
            // gets the component's own name, which is what CheckCopyName matches on.
            const int h = OleClient->PlaceSymbol(QStringLiteral("SIKR"), s->PageIndex, s->Position.X + 1000,
                                                 s->Position.Y, 0, 1);
            OleClient->SetSymbolText(s->PageIndex, h, s->Name, fuseType, article, fuseType);
        }
        placed = true;
    }
    // The new fuses exist only on the drawing and not in this list, so the run ends once all
    // components have been handled and the user starts again.
    if (placed) {
        ShowInfoDlg(QStringLiteral("Start Torvelin igen for at opdatere med data for sikringer."));
        CheckResult(ERR_USER_ABORT);
    }
    return 0;
}

// Finds the component whose right edge lies strictly between M's left and right edges and whose
// height spans M's Y position. With M at X 20000 and a box from -5000 to 5000 the range is 15000
// to 25000: a component at X 12000 with Right 4000 has its edge at 16000 and matches, while an
// edge at exactly 15000 does not. The first match in list order wins; null if there is none.
TSymbol *TSymbolList::GetSymbolByPosLeft(const TSymbol *M) const
{
    const int left = M->Position.X + M->SymbolBox.Left;
    const int right = M->Position.X + M->SymbolBox.Right;
    for (TSymbol *s : *this) {
        if (s == M)
            continue;
        const int edge = s->Position.X + s->SymbolBox.Right;
        if (edge > left && edge < right && s->Position.Y + s->SymbolBox.Bottom < M->Position.Y &&
            s->Position.Y + s->SymbolBox.Top > M->Position.Y)
            return s;
    }
    return nullptr;
}

// Links each module both ways with the device to its left. FollowList uses VigiSymbol to bring the
// module into the tree, and CheckForVigiWireNames uses VigiConnTo to fetch the phases, so this
// must run before both. Code 42 only decides the wording of the error.
int TSymbolList::CheckForVigi()
{
    for (TSymbol *m : *this) {
        if (!m->IsVigi)
            continue;
        TSymbol *device = GetSymbolByPosLeft(m);
        m->VigiConnTo = device;
        if (device) {
            device->VigiSymbol = m;
            continue;
        }
        if (m->VarmeRecord.StrucCode == 42)
            ShowErrorDlg(QStringLiteral("Der er på tegningen fundet et fejlstrømsmodul ") + m->Name + CRLF + CRLF +
                         QStringLiteral("Torvelin kunne ikke til venstre for modulet finde hvilken automatsikring") +
                         CRLF + QStringLiteral("eller maksimalafbryder modulet skal benyttes sammen med"));
        else
            ShowErrorDlg(QStringLiteral("Der er på tegningen fundet et kiprelæ eller en kontaktor ") + m->Name + CRLF +
                         CRLF +
                         QStringLiteral("Torvelin kunne ikke til venstre for modulet finde hvilken automatsikring") +
                         CRLF + QStringLiteral("modulet skal benyttes sammen med"));
        CheckResult(ERR_USER_ABORT);
    }
    return 0;
}

// Gathers all offending components into one message, so the user can correct them together.
// Without a ConnList nothing counts as connected and the check passes.
int TSymbolList::CheckNoneConnNotConnected()
{
    QString text;
    for (const TObjList<TSymbol> *list : {&NoneConnList, &IgnoreList})
        for (TSymbol *s : *list)
            if (ConnList && ConnList->IsSymbolConn(s->PageIndex, s->SymbolIndex))
                text += CRLF + QStringLiteral("Komponent ") + s->Name +
                        QStringLiteral(" er forbundet. Denne type komponent (kode = ") +
                        QString::number(s->VarmeRecord.StrucCode) + QStringLiteral(") skal ikke forbindes!");
    if (!text.isEmpty()) {
        ShowErrorDlg(text);
        CheckResult(ERR_USER_ABORT);
    }
    return 0;
}

// Replaces each block module by one copy per input/output pair in use, so that the tree sees plain
// components with one way in and one way out. The modules move to BlockModulList, which keeps them
// alive for the copies' ParentModul pointers. A module with no connections is moved as well, but
// gets no copies.
void TSymbolList::CheckForBlockSymbols()
{
    // The modules are collected first because copies are added to this list further down; walking
    // the list itself would meet them.
    QList<TSymbol *> modules;
    for (TSymbol *s : *this)
        if (s->IsBlockModul) {
            modules.append(s);
            BlockModulList.Add(s);
        }
    int k = 0;
    for (TSymbol *m : modules) {
        if (!ConnList || !ConnList->IsSymbolConn(m->PageIndex, m->SymbolIndex))
            continue;
        const QList<TConn *> ins = ConnList->GetSymbolConnInList(m->PageIndex, m->SymbolIndex);
        const QList<TConn *> outs = ConnList->GetSymbolConnOutList(m->PageIndex, m->SymbolIndex);
        QList<QPair<TConn *, TConn *>> pairs;
        for (TConn *in : ins) {
            // Drops the "IN" of the pin name and looks for an output with the same ending: "IN2"
            // gives "2" and pairs with "OUT2".
            const QString suffix = in->PinName.mid(2);
            TConn *partner = nullptr;
            for (TConn *o : outs)
                if (o->PinName.compare(QStringLiteral("OUT") + suffix, Qt::CaseInsensitive) == 0) {
                    partner = o;
                    break;
                }
            // A pair is dropped only when neither pin is joined to anything; one joined pin is
            // enough to keep it.
            if (!partner || (in->JoinIndex < 0 && partner->JoinIndex < 0))
                continue;
            in->PinNameNo = suffix;
            partner->PinNameNo = suffix;
            pairs.append(qMakePair(in, partner));
        }
        for (const auto &[in, out] : pairs) {
            TSymbol *copy = m->CopyMe();
            copy->BlockModul.ParentModul = m;
            copy->Name = m->Name + QLatin1Char('.') + in->PinNameNo;
            // The copy needs an index of its own because connections refer to components by page
            // and symbol index. For a module with index 7 the first pair gets 1007 and the next
            // 1008. Both connections are then moved to the new index, so GetSymbolByIndex leads to
            // the copy and no longer to the module.
            copy->SymbolIndex = in->SymbolIndex + 1000 + k++;
            in->SymbolIndex = copy->SymbolIndex;
            out->SymbolIndex = copy->SymbolIndex;
            // The copy carries the data of a single channel, so the values for the whole module
            // are overwritten.
            copy->VarmeRecord.I_n = m->BlockModul.InInput;
            copy->VarmeRecord.DeltaP = m->BlockModul.DeltaPOutput;
            copy->VarmeRecord.PKonst = m->BlockModul.PKonstOutput;
            Add(copy);
        }
    }
    for (TSymbol *m : modules)
        Remove(m);
}

// Records one group of joined components: each member gets all the others as neighbours. The first
// group a component appears in fills ConnToSymList1, later ones go to ConnToSymList2. Groups {A,
// B} and then {B, C} leave B with A on one side and C on the other. Which side feeds it is still
// open; FollowList decides that.
void TSymbolList::SetSymbolList(const QList<TSymbol *> &AList)
{
    for (TSymbol *s : *this) {
        if (!AList.contains(s))
            continue;
        TInOutList &target = s->ConnToSymList1.isEmpty() ? s->ConnToSymList1 : s->ConnToSymList2;
        for (TSymbol *o : AList)
            if (o != s)
                target.append(o);
    }
}

void TSymbolList::CheckForVigiWireNames()
{
    for (TSymbol *s : *this)
        if (s->IsVigi && s->VigiConnTo)
            s->ASymbolWire->InitNames(s->VigiConnTo->ASymbolWire->WireNames);
}

void TSymbolList::SetUsed(bool ABool)
{
    for (TSymbol *s : *this)
        s->Used = ABool;
}

// Walks the tree from ASymbol through TmpList, its fed side, and labels both sides of every
// component it reaches. A component reached twice has two feeding paths or is part of a loop; it
// is kept in twice_ for the message and the walk ends with ERR_PARALLEL. Used must be cleared
// beforehand.
int TSymbolList::FollowList(TSymbol *ASymbol, TInOutList &TmpList)
{
    if (ASymbol->Used) {
        twice_ = ASymbol;
        return ERR_PARALLEL;
    }
    ASymbol->Used = true;
    if (TSymbol *m = ASymbol->VigiSymbol) {
        // A module attached to the device may have no line to it on the drawing. It is then added
        // as one more fed component, with the device on its first free side, so the loop below
        // visits it too. If the two are already joined nothing is added, as a second entry would
        // be reported as parallel.
        if (!m->ConnToSymList1.contains(ASymbol) && !m->ConnToSymList2.contains(ASymbol)) {
            TmpList.append(m);
            (m->ConnToSymList1.isEmpty() ? m->ConnToSymList1 : m->ConnToSymList2).append(ASymbol);
        }
    }
    for (qsizetype i = 0; i < TmpList.size(); ++i) {
        TSymbol *K = TmpList.at(i);
        // The side that contains ASymbol is where the walk came from, so it is the feeding side
        // and the other one is followed further.
        const bool first = K->ConnToSymList1.contains(ASymbol);
        (first ? K->ConnToSymList1 : K->ConnToSymList2).AType = QStringLiteral("IN");
        TInOutList &out = first ? K->ConnToSymList2 : K->ConnToSymList1;
        out.AType = QStringLiteral("OUT");
        const int r = FollowList(K, out);
        if (r != 0)
            return r;
    }
    return 0;
}

// Collects the components that feed more than one other. The fed side is known only after the walk
// in SetInOutList, which calls this at its end.
void TSymbolList::SetSlList()
{
    SlList.clear();
    for (TSymbol *s : *this)
        if (s->GetOutList().size() > 1)
            SlList.append(s);
}

// Gives every joint its direction, starting at the supply. On success Used tells which components
// are connected to the supply, and MoveToOutList relies on that. On error ErrorText holds the
// message and SlList is not renewed.
int TSymbolList::SetInOutList()
{
    SetUsed(false);
    TSymbol *supply = GetTilgang();
    if (!supply) {
        SetSlList();
        return 0;
    }
    if (!supply->ConnToSymList1.isEmpty() && !supply->ConnToSymList2.isEmpty()) {
        // Fed from both sides the supply has no direction: no tree can be built from it.
        ErrorText = QStringLiteral("Tilgangssymbolet ") + supply->Name +
                    QStringLiteral(" er forbundet på begge sider.\r\nTilgangssymbolet må kun være forbundet på den "
                                   "ene side.");
        return ERR_TILGANG_BOTH;
    }
    const bool outIsFirst = !supply->ConnToSymList1.isEmpty();
    TInOutList &out = outIsFirst ? supply->ConnToSymList1 : supply->ConnToSymList2;
    TInOutList &in = outIsFirst ? supply->ConnToSymList2 : supply->ConnToSymList1;
    out.AType = QStringLiteral("OUT");
    in.AType = QStringLiteral("IN");
    twice_ = nullptr;
    if (FollowList(supply, out) == ERR_PARALLEL) {
        ErrorText = ParallelConnFmt;
        ErrorText.replace(QStringLiteral("%s"), twice_ ? twice_->Name : QString());
        return ERR_PARALLEL;
    }
    SetSlList();
    return 0;
}

// Takes out every component the walk from the supply did not reach; those with code 45 go to
// SlSkinner, the others to OutTavle. Run before SetInOutList has set Used, it would empty the
// list.
void TSymbolList::MoveToOutList()
{
    // Going backwards keeps the remaining indexes valid after Delete, and inserting at the front
    // restores the original order in the target lists.
    for (int i = Count() - 1; i >= 0; --i) {
        TSymbol *s = Items(i);
        if (s->Used)
            continue;
        Delete(i);
        if (s->VarmeRecord.StrucCode == 45)
            SlSkinner.Insert(0, s);
        else
            OutTavle.Insert(0, s);
    }
}

int TSymbolList::SetSupplySymbol()
{
    for (TSymbol *s : *this)
        s->SetSupplySymbol();
    return 0;
}

// A missing supply passes here, since CheckForTilgang reports that case.
int TSymbolList::CheckForTilgangConn()
{
    TSymbol *supply = GetTilgang();
    if (supply && supply->GetOutList().isEmpty()) {
        ShowMessageBox(Konstruktionsfejl,
                       QStringLiteral("Tilgangssymbolet på tegningen er ikke forbundet til et andet symbol."));
        return ERR_USER_ABORT;
    }
    return 0;
}

void TSymbolList::SetNetOutSymbols()
{
    // True when exactly one side is joined, which marks the end of a branch. Components with no
    // joints at all are not marked, and TILGANG is left out because it too has only one side in
    // use.
    for (TSymbol *s : *this)
        if (!s->IsTilgang() && (s->ConnToSymList1.isEmpty() != s->ConnToSymList2.isEmpty()))
            s->State = ss_Out;
}

// Follows the feeders from ASymbol upwards and returns 0 at a component with nothing on its
// feeding side.
int TSymbolList::TracBack(TSymbol *ASymbol)
{
    // Each step goes one feeder up; more steps than components means a loop.
    TSymbol *s = ASymbol;
    // With 5 components at most 7 steps are made, which is more than any path without a loop can
    // need.
    for (int steps = 0; steps <= Count() + 1; ++steps) {
        TInOutList &in = s->GetInList();
        if (in.isEmpty())
            return 0;
        TSymbol *feeder = nullptr;
        // The feeding side may also hold components fed from the same point. Only one that lists s
        // on its own fed side is the feeder; if none does, the directions contradict each other.
        for (TSymbol *k : in)
            if (k->GetOutList().contains(s)) {
                feeder = k;
                break;
            }
        if (!feeder)
            return ERR_PARALLEL;
        s = feeder;
    }
    return ERR_PARALLEL;
}

// Checks from the branch ends marked by SetNetOutSymbols, so that method has to run first. The
// first error ends the check.
int TSymbolList::Trac()
{
    for (TSymbol *s : *this)
        if (s->State == ss_Out) {
            const int r = TracBack(s);
            if (r != 0)
                return r;
        }
    return 0;
}

int TSymbolList::CheckSupport()
{
    auto connected = [](const TSymbol *s) { return !s->ConnToSymList1.isEmpty() || !s->ConnToSymList2.isEmpty(); };
    for (TSymbol *s : *this) {
        // Support symbols already merged into a component are no longer in this list, so they are
        // looked up through its ExtraList.
        QList<TSymbol *> candidates(s->ExtraList.begin(), s->ExtraList.end());
        if (s->SymbolType == 15)
            candidates.append(s);
        for (TSymbol *c : candidates)
            if (connected(c)) {
                ShowMessageBox(Konstruktionsfejl,
                               QStringLiteral("Support symbol er forbundet til en streg.\r\nDet er ikke lovlig at "
                                              "forbinde et support symbol til en streg.\r\nSymbol :\r\n") +
                                   QStringLiteral("(%1), Besk. : %2").arg(c->Name, c->FunctionText));
                return ERR_USER_ABORT;
            }
    }
    return 0;
}

// Stops at the first component where the user cancels; corrections already made to earlier ones
// stay.
bool TSymbolList::CheckWires()
{
    for (TSymbol *s : *this)
        if (!s->CheckWires())
            return false;
    return true;
}

// Case matters here, unlike in CheckCopyName. Support symbols are skipped because they may carry
// the same name as their component.
TSymbol *TSymbolList::GetSymbolByName(const QString &ASymbolName) const
{
    for (TSymbol *s : *this)
        if (s->Name == ASymbolName && s->SymbolType != 15)
            return s;
    return nullptr;
}

TSymbol *TSymbolList::GetSymbolByIndex(int APageIdx, int ASymbolIdx) const
{
    for (TSymbol *s : *this)
        if (s->PageIndex == APageIdx && s->SymbolIndex == ASymbolIdx)
            return s;
    return nullptr;
}

// The first component in list order whose wire comes directly from the supply; null until
// PrevSymbol has been set.
TSymbol *TSymbolList::GetFirstSymbol() const
{
    for (TSymbol *s : *this)
        if (s->ASymbolWire->PrevSymbol && s->ASymbolWire->PrevSymbol->IsTilgang())
            return s;
    return nullptr;
}

namespace
{

// Appends S and then everything it feeds, finishing one branch before starting the next.
void traceFrom(QList<TSymbol *> &AList, TSymbol *S, QSet<TSymbol *> &seen)
{
    if (seen.contains(S))
        return; // a loop in the tree is followed once
    seen.insert(S);
    AList.append(S);
    // When the four branches are filled they replace the plain fed list, so the result follows the
    // physical order of the outlets.
    if (S->SlList.IsNotEmpty()) {
        for (int n = 1; n <= 4; ++n)
            for (TSymbol *o : S->SlList.GetListNo(n))
                traceFrom(AList, o, seen);
    } else {
        for (TSymbol *o : S->GetOutList())
            traceFrom(AList, o, seen);
    }
}

} // namespace

void TSymbolList::TraceFromTilgang(QList<TSymbol *> &AList) const
{
    AList.clear();
    if (TSymbol *supply = GetTilgang()) {
        QSet<TSymbol *> seen;
        traceFrom(AList, supply, seen);
    }
}

void TSymbolList::TraceOutList(QList<TSymbol *> &AList, TSymbol *ASymbol) const
{
    // Components already in AList count as visited: they are neither added again nor followed, and
    // if ASymbol is among them nothing is appended. Unlike TraceFromTilgang this does not clear
    // the list first.
    QSet<TSymbol *> seen(AList.begin(), AList.end());
    traceFrom(AList, ASymbol, seen);
}

QList<TSymbol *> TSymbolList::GetNetOutSymbols() const
{
    QList<TSymbol *> list;
    for (TSymbol *s : *this)
        if (s->State == ss_Out)
            list.append(s);
    return list;
}

// The branch ends without those outputs that the supply feeds directly. Needs both State and
// SupplySymbol, so SetNetOutSymbols and SetSupplySymbol must have run.
QList<TSymbol *> TSymbolList::GetNetOutSymbolsNotAfg() const
{
    QList<TSymbol *> list;
    for (TSymbol *s : *this)
        if (s->State == ss_Out && !(s->IsOutput() && s->SupplySymbol && s->SupplySymbol->IsTilgang()))
            list.append(s);
    return list;
}

QStringList TSymbolList::GetSlSkinnerNames() const
{
    QStringList names;
    for (TSymbol *s : SlSkinner)
        names.append(s->Name);
    return names;
}

// With equal names the last one is returned, whereas GetSymbolByName returns the first.
TSymbol *TSymbolList::GetSlSkinne(const QString &AName) const
{
    TSymbol *found = nullptr;
    for (TSymbol *s : SlSkinner)
        if (s->Name == AName)
            found = s;
    return found;
}

void TSymbolList::ResetSlSkinneText()
{
    for (TSymbol *s : SlSkinner)
        s->SlText.clear();
}

// Reports which phases are used by at least one component in the list. N and NP both count as
// neutral. The loop ends early once all four are found, since nothing can change after that.
void TSymbolList::GetTilgangWires(bool &AL1, bool &AL2, bool &AL3, bool &AN) const
{
    AL1 = AL2 = AL3 = AN = false;
    for (TSymbol *s : *this) {
        const TSymbolWire &w = *s->ASymbolWire;
        AL1 = AL1 || w.L1;
        AL2 = AL2 || w.L2;
        AL3 = AL3 || w.L3;
        AN = AN || w.N || w.NP;
        if (AL1 && AL2 && AL3 && AN)
            return;
    }
}
