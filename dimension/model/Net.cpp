/*
 * Builds the electrical nets of the ground-plan page and answers questions about them. Init picks
 * out that page's line ends, connections and symbols; BuiltCompleteNet then follows the lines from
 * join index to join index and makes one TSubNet for each connected group. Each TNetConn ties a
 * drawing connection to its subnet and to the TNetSym of its symbol, so the nets can be walked
 * from either side. SetWireNames, SetSymbolList and GetLen work on these links and therefore need
 * the net to be built first. The net objects point into the drawing lists passed to Init, which
 * must outlive their use here.
 */
#include "dimension/model/Net.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/FaseDlg.h"
#include "dimension/model/NetDlg.h"
#include "dimension/model/SymbolList.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/CodePage.h"

#include <QHash>
#include <QSaveFile>

#include <cmath>

TNet *Net = nullptr;

TNet::~TNet() = default;

// Returns 0 or an error code. symList_ is set only on success, after all checks have passed.
int TNet::Init(TLineList &LnList, TPointList &PtList, TConnList &CnList, TSymbolList &SmList, TPageList &PgList)
{
    try {
        MecPageIdx = -2;
        for (TPage *p : PgList)
            if (p->PageType == 1) {
                MecPageIdx = p->PageIndex;
                break;
            }
        if (MecPageIdx == -2)
            return ERR_NO_MEC_PAGE;
        APointList.clear();
        AConList.clear();
        // P only moves forward across all lines, so the point list must hold the lines in the same
        // order as LnList.
        int P = 0;
        const int n = PtList.Count();
        for (TLine *line : LnList) {
            if (!line->Electrical || line->PageIndex != MecPageIdx)
                continue;
            while (P < n && !(PtList[P]->PageIndex == line->PageIndex && PtList[P]->LineIndex == line->LineIndex))
                ++P;
            if (P >= n)
                continue;
            TDPoint *first = PtList[P];
            first->Line = line;
            APointList.append(first);
            ++P;
            // A line's first point has index 0 and later ones are higher, so this stops at the
            // next line. For a one-point line the second entry is also 0: P stops at once and the
            // first point is taken as the last too. APointList thus always grows by two.
            while (P < n && PtList[P]->PointIndex > 0)
                ++P;
            TDPoint *last = PtList[P - 1];
            last->Line = line;
            APointList.append(last);
        }
        for (TConn *c : CnList)
            if (c->PageIndex == MecPageIdx && c->JoinIndex >= 0)
                AConList.append(c);
        // The user has already been told here, so the result is the abort code rather than one
        // with its own message.
        if (AConList.size() < 2) {
            ShowMessageBox(QStringLiteral("TORVELIN, Konstruktionsfejl."),
                           QStringLiteral("Programmet kan ikke finde nogle forbindelser!"));
            return ERR_USER_ABORT;
        }
        ASymList.clear();
        for (TSymbol *s : SmList)
            if (s->PageIndex == MecPageIdx)
                ASymList.append(s);
        if (ASymList.isEmpty())
            return ERR_NO_MEC_SYMBOLS;
        symList_ = &SmList;
        return 0;
    } catch (const ERecover &) {
        // ERecover passes through unchanged; the handler below turns any other exception into
        // ERR_NET_BUILD.
        throw;
    } catch (...) {
        return ERR_NET_BUILD;
    }
}

// Enters the first connection with join index J into CurSubNet, which must be set. The symbol's
// TNetSym is made at its first connection and reused for later ones.
void TNet::AddToNet(int J)
{
    TConn *K = nullptr;
    for (TConn *c : AConList)
        if (c->JoinIndex == J) {
            K = c;
            break;
        }
    if (!K) {
        wex::gui::showPlainMessage(QStringLiteral("Error in AddToNet : FindConnection "));
        return;
    }
    TSymbol *S = nullptr;
    for (TSymbol *s : ASymList)
        if (s->PageIndex == K->PageIndex && s->SymbolIndex == K->SymbolIndex) {
            S = s;
            break;
        }
    if (!S) {
        wex::gui::showPlainMessage(QStringLiteral("Error in AddToNet : FindMecSymbol "));
        return;
    }
    // Such a symbol only gives the subnet its name and adds no connection. A later one in the same
    // net overwrites the name.
    if (S->SymbolType == 10 && !S->Name.isEmpty() && !S->IsTilgang()) {
        CurSubNet->SubNetName = S->Name;
        return;
    }
    // The symbol adds no connection, but its join index is already marked visited and the lines
    // beyond it are still followed.
    if (S->SymbolType == 2)
        return;
    TNetSym *NS = GetNetSymbol(S->PageIndex, S->SymbolIndex);
    if (!NS) {
        // Checked only when the symbol first enters the net. The lines go to ErrorList before
        // CheckResult, so that they are there when the error is raised.
        if (S->PageIndex == MecPageIdx && !S->IsOutput() && S->Article.isEmpty() && S->SymbolType != 10) {
            if (!ErrorList)
                CreateErrorList();
            const QString page = QString::number(MecPageIdx + 1);
            ErrorList->append(QStringLiteral("*********************** Symbol fejl på grundplanen side ") + page +
                              QStringLiteral(" ***********************"));
            ErrorList->append(QStringLiteral("Kunne ikke finde varenummer på symbol ") + S->Name +
                              QStringLiteral(" på grundplanen side ") + page);
            CheckResult(ERR_NO_ARTICLE);
        }
        NS = new TNetSym;
        NS->ASymbol = S;
        SymNetList.Add(NS);
    }
    SymNetObj = NS;
    // The same TNetConn goes into the symbol's, the whole net's and the subnet's list, so a change
    // through one is seen through all.
    auto *NC = new TNetConn{K, CurSubNet, NS};
    ConNetObj = NC;
    NS->AConList.append(NC);
    ConNetList.append(NC);
    CurSubNet->AConList.Add(NC);
}

void TNet::FollowNet(int J)
{
    // Depth first over the join indices, with its own stack: a long or looped net cannot
    // exhaust the call stack, and every join index is entered once.
    QHash<int, QList<int>> entries; // join index -> point entries, in list order
    for (int i = 0; i < APointList.size(); ++i)
        entries[APointList[i]->JoinIndex].append(i);
    // Marks the index before anything else, so that a loop cannot enter it twice. Indices without
    // a connection are only marked.
    auto visit = [&](int j) {
        VisitedList.append(j);
        visited_.insert(j);
        for (TConn *c : AConList)
            if (c->JoinIndex == j) {
                AddToNet(j);
                break;
            }
    };
    QList<int> stack{J};
    visit(J);
    while (!stack.isEmpty()) {
        const int top = stack.last();
        int next = -1;
        for (int i : entries.value(top)) {
            // End points lie in pairs at 2k and 2k+1, so flipping the lowest bit finds the other
            // end: 4 gives 5 and 5 gives 4. A negative join index means the end is joined to
            // nothing.
            const int partner = APointList[i ^ 1]->JoinIndex;
            if (partner >= 0 && !visited_.contains(partner)) {
                next = partner;
                break;
            }
        }
        // A dead end: step back to the previous index, whose entries are scanned again for an
        // unvisited partner.
        if (next < 0) {
            stack.removeLast();
            continue;
        }
        visit(next);
        stack.append(next);
    }
}

// Starts a subnet at each join index not yet visited, until none is left. Every pass marks at
// least its start index, so the loop ends.
bool TNet::BuiltCompleteNet()
{
    for (;;) {
        int start = -1;
        for (TDPoint *p : APointList)
            if (p->JoinIndex >= 0 && !visited_.contains(p->JoinIndex)) {
                start = p->JoinIndex;
                break;
            }
        if (start < 0)
            break;
        ++NetNr;
        CurSubNet = new TSubNet;
        SubNetList.Add(CurSubNet);
        FollowNet(start);
        // Lines that reach no countable connection make no net: the subnet is taken off the list
        // and freed, and its number is used again.
        if (CurSubNet->AConList.Count() == 0) {
            SubNetList.Remove(CurSubNet);
            delete CurSubNet;
            --NetNr;
        } else if (CurSubNet->SubNetName.isEmpty()) {
            // Without a naming symbol the net is called after its first connection, for example
            // "Q1-2" for pin 2 of symbol Q1.
            TNetConn *first = CurSubNet->AConList.First();
            CurSubNet->SubNetName = first->SymObj->ASymbol->Name + QLatin1Char('-') + first->AConn->PinName;
        }
        CurSubNet = nullptr;
    }
    BuiltNetStringList();
    if (SubNetList.Count() > 0)
        CheckPinNames();
    return true;
}

// Compares every pair of connections and has the user rename one where two different pins of one
// symbol share a name, ignoring case.
void TNet::CheckPinNames()
{
    auto skipped = [](const TNetConn *c) {
        const int t = c->SymObj->ASymbol->SymbolType;
        return t == 10 || t == 11 || t == 17;
    };
    for (int a = 0; a < ConNetList.size(); ++a) {
        for (int b = a + 1; b < ConNetList.size(); ++b) {
            TNetConn *A = ConNetList[a];
            TNetConn *B = ConNetList[b];
            if (skipped(A) || skipped(B))
                continue;
            if (A->SymObj != B->SymObj || A->AConn == B->AConn ||
                A->AConn->PinName.compare(B->AConn->PinName, Qt::CaseInsensitive) != 0)
                continue;
            TSymbol *S = A->SymObj->ASymbol;
            const QString side = QStringLiteral(". Side ") + QString::number(S->PageIndex + 1);
            TRenameRequest req;
            req.Caption = QStringLiteral("Fejl. Komponent forbindelser med samme navn");
            req.Lb1 = QStringLiteral("To ens pin navne på samme symbol.");
            req.Lb2 = QStringLiteral("Vælg pin navn der skal omdøbes :");
            req.LbFunc1 = QStringLiteral("Besk. : ") + S->FunctionText;
            req.RB1 = S->Name + QLatin1Char(' ') + A->AConn->PinName + side;
            req.RB2 = S->Name + QLatin1Char(' ') + B->AConn->PinName + side;
            req.Lb3 = QStringLiteral("Omdøb pin navn til");
            req.Suggest = NextFreePinName(S->PageIndex, S->SymbolIndex, A->AConn->PinName);
            req.IsSymbol = false;
            req.SymNetObj = A->SymObj;
            const auto answer = AskRename(req);
            // CheckResult has to leave by exception here, because the answer is dereferenced right
            // after.
            if (!answer)
                CheckResult(ERR_USER_ABORT);
            TConn *chosen = answer->First ? A->AConn : B->AConn;
            chosen->PinName = answer->Name;
            // The CAD side knows the pin by KvrPinIndex, not by PinIndex.
            S->SetOlePinName(chosen->KvrPinIndex, answer->Name);
        }
    }
}

// Writes one line per subnet, such as "Q1-2 : Q1 2;F1 1;", below a heading. A new call replaces
// the former list.
void TNet::BuiltNetStringList()
{
    auto list = std::make_unique<QStringList>();
    list->append(QStringLiteral("****** Net Lister ******"));
    for (TSubNet *net : SubNetList) {
        QString line = net->SubNetName + QStringLiteral(" : ");
        for (TNetConn *c : net->AConList)
            line += c->SymObj->ASymbol->Name + QLatin1Char(' ') + c->AConn->PinName + QLatin1Char(';');
        list->append(line);
    }
    NetStringList = std::move(list);
}

// QSaveFile replaces the target only at commit, so an earlier return with false leaves an existing
// file as it was. AddErr puts the error lines before the net list.
bool TNet::WriteNetStringList(const QString &FileName, bool AddErr) const
{
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    if (AddErr && NetErrStringList)
        for (const QString &l : *NetErrStringList)
            bytes += rtl::StringToAnsi(l) + "\r\n";
    if (NetStringList)
        for (const QString &l : *NetStringList)
            bytes += rtl::StringToAnsi(l) + "\r\n";
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

QString TNet::GetSubNetName(int Index) const
{
    return Index >= 0 && Index < SubNetList.Count() ? SubNetList[Index]->SubNetName : QString();
}

TNetSym *TNet::GetNetSymbol(int PageIdx, int SymbolIndex) const
{
    for (TNetSym *ns : SymNetList)
        if (ns->ASymbol->PageIndex == PageIdx && ns->ASymbol->SymbolIndex == SymbolIndex)
            return ns;
    return nullptr;
}

void TNet::TravNet() const
{
    int visited = 0;
    for (TSubNet *net : SubNetList)
        visited += net->AConList.Count();
    Q_UNUSED(visited);
}

// Takes each symbol's phase text from its phase connection and asks the user when InitNames
// refuses it. Stops with ERR_USER_ABORT at the first cancelled dialog, leaving later symbols
// unset.
int TNet::SetWireNames()
{
    for (TSubNet *net : SubNetList) {
        for (TNetConn *NC : net->AConList) {
            TConn *K = NC->AConn;
            TNetSym *NS = NC->SymObj;
            TSymbol *S = NS->ASymbol;
            NS->WireNames.clear();
            S->FaseConn = ConnList ? ConnList->GetFaseConn(K->PageIndex, K->SymbolIndex) : nullptr;
            if (S->FaseConn)
                NS->WireNames = S->FaseConn->LabelText.trimmed();
            // Without a phase connection the text is blank and ends here, so FaseConn is not null
            // below.
            if (IsBlank(NS->WireNames) || S->ASymbolWire->InitNames(NS->WireNames))
                continue;
            // All three phases and the neutral are offered, since only the wording is in question
            // here, not what the supplier has.
            TSymbolWire allowed;
            allowed.InitNames(QStringLiteral("L1 L2 L3 N"));
            const QString rejected = NS->WireNames;
            const QString desc = S->Name + QStringLiteral(", Besk. : ") + S->FunctionText;
            bool ok;
            // "L" alone is treated as a distribution not filled in; other refused texts are shown
            // with the part that was not understood.
            if (S->ASymbolWire->WireNames == QLatin1String("L")) {
                ok = AskPhaseDistribution(QStringLiteral("TORVELIN, Manglende fasefordeling."),
                                          QStringLiteral("Fasefordeling ej udfyldt på komponent (") + S->Name +
                                              QStringLiteral(")!"),
                                          desc, QString(), QString(), true, *S->ASymbolWire, allowed);
            } else {
                const QChar q = QLatin1Char('"');
                ok = AskPhaseDistribution(
                    QStringLiteral("TORVELIN, Fejl i fasebeskrivelse."),
                    QStringLiteral("Fejl i fasebeskrivelse på komponent (") + S->Name + QStringLiteral(")!"), desc,
                    QStringLiteral("Fasebeskrivelse ") + q + rejected + q + QStringLiteral(", hvor ") + q +
                        S->ASymbolWire->Rest + q + QStringLiteral(" ikke er lovlig."),
                    QStringLiteral("Lovlige fasebeskrivelser er ") + q +
                        QStringLiteral("L1 og L2 og L3 og N og N+") + q,
                    true, *S->ASymbolWire, allowed);
            }
            NS->WireNames = S->ASymbolWire->WireNames;
            if (!ok) {
                NS->WireNames = QStringLiteral("L");
                return ERR_USER_ABORT;
            }
            K->LabelText = NS->WireNames;
            // A symbol comes up once per connection. Storing the answer in the label lets the next
            // round read the corrected text instead of the refused one.
            S->FaseConn->LabelText = NS->WireNames;
            if (OleClient)
                OleClient->SetSymbolConnectionText(S->PageIndex, S->hSymbol, S->FaseConn->PinIndex,
                                                   S->FaseConn->PinName, QString(), NS->WireNames, QString());
        }
    }
    return 0;
}

// Lists each symbol of the subnet once. A second connection of the same symbol is accepted only
// for a block module; otherwise the list is emptied, ErrorText names the symbol and ERR_PARALLEL
// is returned.
int TSubNet::GetSymbolList(QList<TSymbol *> &AList) const
{
    AList.clear();
    for (TNetConn *c : AConList) {
        TSymbol *s = c->SymObj->ASymbol;
        if (!AList.contains(s)) {
            AList.append(s);
        } else if (!s->IsBlockModul) {
            ErrorText = ParallelConnFmt;
            ErrorText.replace(QStringLiteral("%s"), s->Name);
            AList.clear();
            return ERR_PARALLEL;
        }
    }
    return 0;
}

// Hands the symbols over one subnet at a time. Subnets before a parallel connection have already
// been passed on when the error returns.
int TNet::SetSymbolList()
{
    for (TSubNet *net : SubNetList) {
        QList<TSymbol *> list;
        if (net->GetSymbolList(list) == ERR_PARALLEL)
            return ERR_PARALLEL;
        if (symList_)
            symList_->SetSymbolList(list);
    }
    return 0;
}

// Straight-line distance between the connections of two symbols in a shared subnet, in thousandths
// of the position unit. Returns 0 when a symbol is null or not in the net, and -1 when they share
// no subnet, so callers must tell these apart.
int TNet::GetLen(TSymbol *FromSymbol, TSymbol *ToSymbol) const
{
    if (!FromSymbol || !ToSymbol)
        return 0;
    TNetSym *from = GetNetSymbol(FromSymbol->PageIndex, FromSymbol->SymbolIndex);
    TNetSym *to = GetNetSymbol(ToSymbol->PageIndex, ToSymbol->SymbolIndex);
    if (!from || !to)
        return 0;
    // The first pair found in a common subnet decides, not the nearest one.
    for (TNetConn *a : from->AConList)
        for (TNetConn *b : to->AConList)
            if (a->SubNetObj == b->SubNetObj) {
                const double dx = std::fabs(double(a->AConn->Position.X) - b->AConn->Position.X) / 1000.0;
                const double dy = std::fabs(double(a->AConn->Position.Y) - b->AConn->Position.Y) / 1000.0;
                // The fraction is cut off: offsets of 3000 and 4000 give 5, and 1500 and 0 give 1.
                // The limit below keeps the conversion to int from overflowing.
                const double d = std::trunc(std::sqrt(dx * dx + dy * dy));
                return d < 2147483647.0 ? int(d) : 2147483647;
            }
    return -1;
}
