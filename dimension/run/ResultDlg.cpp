/*
 * Shows the results held in the global SymbolList as two read-only grids, one for components and
 * one for conductors, with the loss totals and the panel temperature around them. The constructor
 * builds only the empty window; showEvent has fill read the model anew and then sizes the window
 * to what was written, so the filling must come first. Rows are put together from the trace that
 * starts at the supply, followed by the lists of symbols outside it. Showing the window is not
 * purely reading: fill stores the temperature-corrected current of a busbar back in its conductor
 * record.
 */
#include "dimension/run/ResultDlg.h"

#include "dimension/cadlink/GridColumns.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"
#include "dimension/run/Dialog2.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

// Expects one width for each title, in the same order. The grid belongs to the parent, which
// deletes it.
QTableWidget *makeGrid(QWidget *parent, const char *name, const QStringList &titles, const QList<int> &widths)
{
    auto *g = new QTableWidget(9, int(titles.size()), parent); // rows below the header row
    g->setObjectName(QString::fromLatin1(name));
    // The constructor adds the pictures themselves later, when the column labels set below are in
    // place.
    UsePictureHeader(g);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(17);
    g->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < widths.size(); ++c)
        g->setColumnWidth(c, widths[c]);
    return g;
}

// Row 0 is the header row: grid rows count from 1.
void cell(QTableWidget *g, int row, int col, const QString &text)
{
    // The grid grows only when a row past its end is written, so writing row 10 extends the
    // initial nine rows by one. Row 0 must not be passed, as it would become index -1.
    if (row > g->rowCount())
        g->setRowCount(row);
    // The table owns its items and deletes the one it replaces, so filling the grid again leaks
    // nothing.
    g->setItem(row - 1, col, new QTableWidgetItem(text));
}


// Used for currents and temperatures; losses, sections and lengths go through f2, and conductor
// resistances are formatted with 4 where they are written.
QString f1(double v)
{
    return FloatToStrTrim(1, v);
}
QString f2(double v)
{
    return FloatToStrTrim(2, v);
}

// Either flag is enough. The result decides whether a neutral current is printed, even when it is
// zero, or left blank.
bool hasNeutral(const TSymbol *s)
{
    return s->ASymbolWire->N || s->ASymbolWire->NP;
}

} // namespace

// Creates the widgets and their layout but puts no results in; that waits for showEvent, when the
// model is read.
TResultDlg::TResultDlg(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("ResultDlg"));
    setWindowTitle(QStringLiteral("TORVELIN, mellemresultater"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(700, 457);
    setMinimumSize(700, 410);
    auto label = [&](const char *name, const QString &text = QString()) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    LbKompTotal = label("LbKompTotal");
    LbLedTotal = label("LbLedTotal");
    LbCalcDeltaP = label("LbCalcDeltaP");
    LbDeltaP = label("LbDeltaP");
    LbCalcDeltaTemp = label("LbCalcDeltaTemp");
    LbDeltaTemp = label("LbDeltaTemp");
    StringGrid2 = makeGrid(this, "StringGrid2",
                           {"Mrk.", "Typenr.", "Art", "In", "InT", "DPn/pol", "Ie L1", "Ie L2", "Ie L3", "Ie 0", "DP",
                            "DP Konst", "IexSf"},
                           {40, 40, 135, 35, 40, 40, 34, 34, 34, 34, 35, 40, 45});
    // Thirteen columns have to fit across the window, so the component grid gets a font at 90 % of
    // its normal size.
    QFont small = StringGrid2->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    StringGrid2->setFont(small);
    StringGrid1 = makeGrid(this, "StringGrid1",
                           {"Fra", "Til", "S", "Iz", "Lgd", "Type", "R/Led", "Ie L1", "Ie L2", "Ie L3", "Ie 0", "Pv",
                            "IeLMxSf"},
                           {55, 55, 35, 35, 35, 50, 40, 35, 35, 35, 35, 35, 45});
    const QStringList kompPics = {"", "", "", "IN.bmp", "IET.bmp", "dp_pol.bmp", "IL1.bmp", "IL2.bmp", "IL3.bmp",
                                  "IL0.bmp", "delta_p.bmp", "delta_pk.bmp", "ilmax_sf.bmp"};
    const QStringList ledPics = {"", "", "", "IZ.bmp", "LGD.bmp", "", "R_LED.bmp", "IL1.bmp", "IL2.bmp", "IL3.bmp",
                                 "IL0.bmp", "delta_p.bmp", "ilmax_sf.bmp"};
    // The 13 is the length of both picture lists and the column count of both grids. A column
    // added to either grid has to be carried through its titles, widths and pictures and the cell
    // writes in fill.
    for (int c = 0; c < 13; ++c) {
        // A column without a picture name keeps its text title.
        if (!kompPics[c].isEmpty())
            SetHeaderPicture(StringGrid2, c, kompPics[c]);
        if (!ledPics[c].isEmpty())
            SetHeaderPicture(StringGrid1, c, ledPics[c]);
    }
    CloseBtn = new QPushButton(QStringLiteral("Luk"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    // Puts a caption and its value side by side; the stretch at the end keeps the value next to
    // the caption when the window widens.
    auto row = [&](const QString &text, QLabel *value) {
        auto *h = new QHBoxLayout;
        h->addWidget(new QLabel(text, this));
        h->addWidget(value);
        h->addStretch();
        return h;
    };
    auto *sums = new QGridLayout;
    sums->addWidget(new QLabel(QStringLiteral("Samlet effekttab i tavle "), this), 0, 0);
    sums->addWidget(new QLabel(QStringLiteral(":"), this), 0, 1);
    sums->addWidget(LbCalcDeltaP, 0, 2);
    sums->addWidget(new QLabel(QStringLiteral("="), this), 0, 3);
    sums->addWidget(LbDeltaP, 0, 4);
    sums->addWidget(new QLabel(QStringLiteral("Beregnet intern tavletemp."), this), 1, 0);
    sums->addWidget(new QLabel(QStringLiteral(":"), this), 1, 1);
    sums->addWidget(LbCalcDeltaTemp, 1, 2);
    sums->addWidget(new QLabel(QStringLiteral("="), this), 1, 3);
    sums->addWidget(LbDeltaTemp, 1, 4);
    // Column 5 holds nothing and takes the spare width, which keeps the parts of both sums
    // together on the left.
    sums->setColumnStretch(5, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(sums, 1);
    bottom->addWidget(CloseBtn, 0, Qt::AlignBottom);
    auto *v = new QVBoxLayout(this);
    v->addLayout(row(QStringLiteral("Effekttab i komponenter i tavle :"), LbKompTotal));
    v->addWidget(StringGrid2, 1);
    v->addWidget(line);
    v->addLayout(row(QStringLiteral("Effekttab i ledere i tavle :"), LbLedTotal));
    v->addWidget(StringGrid1, 1);
    v->addLayout(bottom);
}

// Runs at each showing, so a window opened again after a new calculation presents the new figures.
void TResultDlg::showEvent(QShowEvent *e)
{
    fill();
    // Open large enough to show both grids whole, each taking height after its rows.
    if (auto *v = qobject_cast<QVBoxLayout *>(layout())) {
        // The content height serves as the stretch factor: a grid with twice the content height of
        // the other gets about twice the room. It needs the filled rows, hence fill above.
        v->setStretchFactor(StringGrid2, GridContentSize(StringGrid2).height());
        v->setStretchFactor(StringGrid1, GridContentSize(StringGrid1).height());
    }
    GrowWindowForGrids(this, {StringGrid2, StringGrid1});
    QDialog::showEvent(e);
}

// Writes the grids from row 1 down and then the labels. Without a symbol list it leaves the window
// as it stands.
void TResultDlg::fill()
{
    if (!SymbolList)
        return;
    TSymbolList &L = *SymbolList;
    QList<TSymbol *> trace;
    L.TraceFromTilgang(trace);
    // Components.
    // The supply and the outgoing circuits get no row of their own; their support symbols
    // (which carry their names) do.
    auto ownRow = [](const TSymbol *s) { return !s->IsTilgang() && !s->IsOutput(); };
    QList<TSymbol *> comps;
    for (TSymbol *s : trace) {
        if (ownRow(s))
            comps << s;
        // Added outside the ownRow test, so the support symbols of a skipped symbol are still
        // listed, at the place where their owner would have stood.
        comps << QList<TSymbol *>(s->ExtraList.begin(), s->ExtraList.end());
    }
    // Of the symbols in NoneConnList, only those with structure code 47 count as components here;
    // the same code blanks two columns further down.
    for (TSymbol *s : L.NoneConnList)
        if (s->VarmeRecord.StrucCode == 47 && ownRow(s))
            comps << s;
    for (TSymbol *s : L.BlockModulList)
        if (ownRow(s))
            comps << s;
    int row = 1;
    for (TSymbol *s : comps) {
        const bool c47 = s->VarmeRecord.StrucCode == 47;
        const TSymbolWire &w = *s->ASymbolWire;
        QStringList c(13);
        c[0] = s->Name;
        c[1] = s->TypeText;
        c[2] = s->FunctionText;
        // A negative rated current or pole loss means there is no value and gives a blank cell,
        // while zero is printed.
        c[3] = s->I_n >= 0 ? f1(s->I_n) : QString();
        c[4] = c47 ? QString() : f1(s->InT);
        c[5] = s->VarmeRecord.DeltaP >= 0 ? f2(s->VarmeRecord.DeltaP) : QString();
        // Phase currents are blank at exactly zero, whereas the neutral below depends on whether
        // the symbol has one and may show a zero.
        c[6] = w.L1IeTot != 0 ? f1(w.L1IeTot) : QString();
        c[7] = w.L2IeTot != 0 ? f1(w.L2IeTot) : QString();
        c[8] = w.L3IeTot != 0 ? f1(w.L3IeTot) : QString();
        c[9] = hasNeutral(s) ? f1(w.NIeTot) : QString();
        c[10] = f2(s->DPKomp);
        c[11] = s->VarmeRecord.PKonst > 0 ? f2(s->VarmeRecord.PKonst) : QString();
        // The current is multiplied by Sf and rounded before formatting: 10.5 with an Sf of 0.8
        // becomes 8.4.
        c[12] = c47 ? QString() : f1(RoundTo2Dec(s->IeKomp * Sf));
        for (int k = 0; k < 13; ++k)
            cell(StringGrid2, row, k, c[k]);
        ++row;
    }
    // Here row is one past the last component: 12 components leave 13, and the grid gets 14 rows,
    // two of them empty at the bottom. Up to nine components fit the rows made by makeGrid.
    if (row > 10)
        StringGrid2->setRowCount(row + 1);
    // Conductors: internal ones, an empty row, the supply conductor, two empty rows, the outgoing.
    row = 1;
    // The first traced symbol fed straight from the supply. Its incoming conductor is the supply
    // conductor and is written after the internal ones.
    TSymbol *main = nullptr;
    // Fills columns 7 to 12 for internal and supply conductors from the currents of the conductor
    // itself. Outgoing rows write these columns on their own because they use the symbol's total
    // currents.
    auto wireCells = [&](int r, double l1, double l2, double l3, double n, bool neutral, double pv, double imax) {
        cell(StringGrid1, r, 7, l1 > 0 ? f1(l1) : QString());
        cell(StringGrid1, r, 8, l2 > 0 ? f1(l2) : QString());
        cell(StringGrid1, r, 9, l3 > 0 ? f1(l3) : QString());
        cell(StringGrid1, r, 10, neutral ? f1(n) : QString());
        cell(StringGrid1, r, 11, f2(pv));
        cell(StringGrid1, r, 12, f1(RoundTo2Dec(imax * Sf)));
    };
    for (TSymbol *s : trace) {
        if (s->IsTilgang() || s->IsOutput())
            continue;
        TSymbolWire &w = *s->ASymbolWire;
        // A conductor coming from the supply is not internal, so it takes no row in this loop;
        // only the first such symbol is remembered.
        if (w.PrevSymbol && w.PrevSymbol->IsTilgang()) {
            if (!main)
                main = s;
            continue;
        }
        // Taken by reference because the busbar branch below writes to it.
        TWireInOut &in = *w.WireIn;
        cell(StringGrid1, row, 0, w.PrevSymbol ? w.PrevSymbol->Name : QString());
        cell(StringGrid1, row, 1, s->Name);
        // Type 3 is a busbar, identified by WChosenTypeName instead of a section; the other types
        // are wires with a section.
        const bool bus = in.WType == 3;
        cell(StringGrid1, row, 2, s->IsVigi ? QStringLiteral("Fast") : bus ? QString() : f2(in.GetUsedSInt()));
        if (bus) {
            if (const TSymbol *B = L.GetSlSkinne(in.WChosenTypeName)) {
                // Converts the busbar's rated current from its reference temperature to the
                // assumed panel temperature DTemp and keeps the result in the model. If the name
                // is not found, no Iz is written.
                in.SkinneIe = TempCorrectCurrent(B->VarmeRecord.I_n, B->VarmeRecord.O2, DTemp, B->VarmeRecord.RefTemp);
                cell(StringGrid1, row, 3, f1(in.SkinneIe));
            }
        } else {
            // Internal wires are rated at DTemp with their inner section. The supply and outgoing
            // rows below use YLedCurrent with OTemp and the outer section.
            cell(StringGrid1, row, 3, f1(ILedCurrent(DTemp, in.GetUsedSInt())));
        }
        cell(StringGrid1, row, 4, s->IsVigi ? QStringLiteral("Fast") : f2(in.GetUsedLen()));
        cell(StringGrid1, row, 5,
             s->IsVigi ? QStringLiteral("Fast") : ConductorTypeName(in.WType, in.WChosenTypeName));
        cell(StringGrid1, row, 6, s->IsVigi || bus ? QString() : FloatToStrTrim(4, in.RLed));
        wireCells(row, w.L1Led, w.L2Led, w.L3Led, w.NLed, w.NLed > 0, in.DPLed, w.ImLed);
        ++row;
    }
    // With three internal conductors row is 4 here: row 4 stays empty, the supply conductor goes
    // to row 5, rows 6 and 7 stay empty and the outgoing circuits start at row 8.
    ++row;
    // Without a supply conductor its row stays empty, and the outgoing circuits keep their
    // distance.
    if (main) {
        TSymbolWire &w = *main->ASymbolWire;
        TWireInOut &in = *w.WireIn;
        cell(StringGrid1, row, 0, QStringLiteral("TILGANG"));
        cell(StringGrid1, row, 1, main->Name);
        cell(StringGrid1, row, 2, f2(in.GetUsedSYdre()));
        cell(StringGrid1, row, 3, f1(YLedCurrent(OTemp, in.GetUsedSYdre())));
        cell(StringGrid1, row, 4, f2(in.GetUsedLen()));
        cell(StringGrid1, row, 5, ConductorTypeName(in.WType, in.WChosenTypeName));
        cell(StringGrid1, row, 6, FloatToStrTrim(4, in.RLed));
        wireCells(row, w.L1Led, w.L2Led, w.L3Led, w.NLed, w.NLed > 0, in.DPLed, w.ImLed);
    }
    row += 3;
    for (TSymbol *e : L.GetNetOutSymbols()) {
        if (e->IsTilgang())
            continue;
        TSymbolWire &w = *e->ASymbolWire;
        TWireInOut &out = *w.WireOut;
        // An output has a named symbol at both ends. Any other end symbol names only where the
        // conductor starts, and its Til cell is not written.
        if (e->IsOutput()) {
            cell(StringGrid1, row, 0, w.PrevSymbol ? w.PrevSymbol->Name : QString());
            cell(StringGrid1, row, 1, e->Name);
        } else {
            cell(StringGrid1, row, 0, e->Name);
        }
        cell(StringGrid1, row, 2, f2(out.GetUsedSYdre()));
        cell(StringGrid1, row, 3, f1(YLedCurrent(OTemp, out.GetUsedSYdre())));
        cell(StringGrid1, row, 4, f2(out.GetUsedLen()));
        cell(StringGrid1, row, 5, ConductorTypeName(out.WType, w.WireIn->WChosenTypeName));
        cell(StringGrid1, row, 6, FloatToStrTrim(4, out.RLed));
        // These are the total currents of the symbol, tested against zero as in the component
        // grid, not the conductor currents that wireCells prints.
        cell(StringGrid1, row, 7, w.L1IeTot != 0 ? f1(w.L1IeTot) : QString());
        cell(StringGrid1, row, 8, w.L2IeTot != 0 ? f1(w.L2IeTot) : QString());
        cell(StringGrid1, row, 9, w.L3IeTot != 0 ? f1(w.L3IeTot) : QString());
        cell(StringGrid1, row, 10, hasNeutral(e) ? f1(w.NIeTot) : QString());
        cell(StringGrid1, row, 11, f2(out.DPLed));
        cell(StringGrid1, row, 12, f1(RoundTo2Dec(e->IeKomp * Sf)));
        ++row;
    }
    // Here row is one past the last outgoing circuit, so a long list ends with one empty row.
    if (row > 10)
        StringGrid1->setRowCount(row);
    LbKompTotal->setText(f2(L.DPKompAll) + QStringLiteral(" W"));
    LbLedTotal->setText(f2(L.DPLedAll) + QStringLiteral(" W"));
    LbCalcDeltaP->setText(f2(L.DPKompAll) + QStringLiteral(" W + ") + f2(L.DPLedAll) + QStringLiteral(" W"));
    // The total is the model's own DPAll, not an addition of the two figures shown to its left.
    LbDeltaP->setText(f2(L.DPAll) + QStringLiteral(" W"));
    // This is the rise above OTemp, not the temperature itself, and it is rounded before the test
    // so that the sum shown agrees with the decision.
    const double T = RoundTo1Dec(L.GetDeltaTempTavle());
    if (T > 0) {
        LbCalcDeltaTemp->setText(f1(OTemp) + QStringLiteral(" °C + ") + f1(T) + QStringLiteral(" °C"));
        LbDeltaTemp->setText(f1(T + OTemp) + QStringLiteral(" °C"));
        // Red marks a calculated temperature above the assumed one: OTemp 35 and a rise of 20 give
        // 55, which is red when DTemp is 50. The empty style removes the red from an earlier
        // filling.
        LbDeltaTemp->setStyleSheet(T + OTemp > DTemp ? QStringLiteral("color: red;") : QString());
    } else {
        // With no positive rise there is no temperature to show, so placeholders stand in for the
        // figures.
        LbCalcDeltaTemp->setText(f1(OTemp) + QStringLiteral(" °C + DT °C"));
        LbDeltaTemp->setText(QStringLiteral("##.#"));
    }
    // The widths repeat those given to makeGrid, in the same column order, and must be changed
    // together with them.
    FitGridColumns(StringGrid2, {40, 40, 135, 35, 40, 40, 34, 34, 34, 34, 35, 40, 45});
    FitGridColumns(StringGrid1, {55, 55, 35, 35, 35, 50, 40, 35, 35, 35, 35, 35, 45});
    // Recalculates the layout at once, since showEvent goes on to measure the window's contents.
    layout()->activate();
}
