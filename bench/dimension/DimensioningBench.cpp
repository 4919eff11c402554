// The run's thermal calculation on generated panels: one pass, and the whole iteration to
// convergence, for panels of about 100 and 1,000 components. The cost must grow at most
// linearly with the panel (1,000 components within 12 times 100).
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"
#include "dimension/run/MainRun.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

TSymbol *device(TSymbolList &L, const QString &name, double in, char kode, double smax1, double smax2)
{
    auto *s = new TSymbol;
    s->Name = name;
    TVarmeRecord &v = s->VarmeRecord;
    v.StrucCode = 40;
    v.I_n = in;
    v.DeltaP = 1.5;
    v.RefTemp = 30;
    v.O1 = v.O2 = 70;
    v.Kode = QLatin1Char(kode);
    v.SMax1 = smax1;
    v.SMax2 = smax2;
    v.MaxTemp = 60;
    s->ASymbolWire->InitNames(QStringLiteral("L1 L2 L3 N"));
    L.Add(s);
    return s;
}

// Supply -> main breaker -> groups of nine: a common unit with four breakers on one branch,
// each feeding an outgoing circuit. The enclosure's K2 shrinks with the panel so that every
// size settles near the same temperature.
std::unique_ptr<TSymbolList> makePanel(int AComponents)
{
    auto L = std::make_unique<TSymbolList>();
    SymbolList = L.get();
    auto *t = new TSymbol;
    t->Name = QStringLiteral("TILGANG");
    t->ASymbolWire->InitNames(QStringLiteral("L1 L2 L3 N"));
    L->Add(t);
    TSymbol *q = device(*L, QStringLiteral("Q1"), 2500, 'N', 240, 240);
    L->SetSymbolList({t, q});
    const int groups = qMax(1, (AComponents - 2) / 9);
    QList<TSymbol *> mainNet{q};
    for (int g = 0; g < groups; ++g) {
        TSymbol *u = device(*L, QStringLiteral("G%1").arg(g), 125, 'N', 50, 35);
        mainNet << u;
        QList<TSymbol *> net{u};
        for (int k = 0; k < 4; ++k) {
            TSymbol *f = device(*L, QStringLiteral("F%1.%2").arg(g).arg(k), 20, 'A', 16, 10);
            net << f;
            auto *w = new TSymbol;
            w->Name = QStringLiteral("W%1.%2").arg(g).arg(k);
            w->TypeText = QStringLiteral("OUTPUT");
            w->IbAfg = 6 + k;
            w->ASymbolWire->InitNames(QStringLiteral("L1 L2 L3 N"));
            L->Add(w);
            L->SetSymbolList({f, w});
        }
        L->SetSymbolList(net);
    }
    L->SetSymbolList(mainNet);
    auto *e = new TSymbol;
    e->Name = QStringLiteral("SKAB1");
    e->Mdl = 48;
    e->VarmeRecord.StrucCode = 41;
    e->VarmeRecord.K2 = 0.02 * 100.0 / AComponents;
    L->TavleList.Add(e);
    L->SetInOutList();
    L->MoveToOutList();
    L->SetSupplySymbol();
    L->SetNetOutSymbols();
    L->SetMaxTavle();
    L->Reset();
    L->SetInitLeftRight();
    L->SetWireOrder();
    L->SetDefaultLedType();
    return L;
}

void BM_OnePass(benchmark::State &state)
{
    ResetCalcSettings();
    auto L = makePanel(int(state.range(0)));
    for (auto _ : state) {
        RunIterationPass();
        benchmark::DoNotOptimize(L->DPAll);
    }
    state.counters["components"] = L->Count();
    SymbolList = nullptr;
}

void BM_IterationToConvergence(benchmark::State &state)
{
    ResetCalcSettings();
    auto L = makePanel(int(state.range(0)));
    int passes = 0;
    for (auto _ : state) {
        DTemp = 45;
        passes = 0;
        do {
            RunIterationPass();
            ++passes;
        } while (!TempConverged(passes));
        auto report = L->CheckLedderMm();
        benchmark::DoNotOptimize(report);
    }
    state.counters["components"] = L->Count();
    state.counters["passes"] = passes;
    SymbolList = nullptr;
}

} // namespace

BENCHMARK(BM_OnePass)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IterationToConvergence)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
