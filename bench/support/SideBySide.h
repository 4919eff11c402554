// Figures of one case measured at a small and a large size in the same run, reported side by
// side with their ratios.
#pragma once

#include "bench/support/BenchTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace benchsupport
{

struct Screen {
    double ms = 1e9;
    long peakKb = 0;
};

// The best time and the highest peak over the rounds, so that a cold page cache or a busy
// machine counts least.
inline void keepBest(Screen &best, const Screen &round)
{
    best = {std::min(best.ms, round.ms), std::max(best.peakKb, round.peakKb)};
}

inline void reportSideBySide(benchmark::State &state, const Screen &small, const Screen &large)
{
    state.counters["ms_1k"] = small.ms;
    state.counters["ms_1M"] = large.ms;
    state.counters["time_ratio"] = large.ms / std::max(small.ms, 1e-3);
    state.counters["peak_kb_1k"] = double(small.peakKb);
    state.counters["peak_kb_1M"] = double(large.peakKb);
    // peak growth over the process's resident memory before the open
    state.counters["mem_ratio"] =
        double(rssKb() + large.peakKb) / double(rssKb() + std::max(small.peakKb, 1L));
}

} // namespace benchsupport
