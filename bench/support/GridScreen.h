// A grid's first screen as the benchmarks read it: every field of each record the grid's link
// shows, as the grid draws them.
#pragma once

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace benchsupport
{

inline void readGridScreen(db::TDataLink &grid, db::TDataSet &set)
{
    QString text;
    for (int r = 0; r < grid.RecordCount(); ++r) {
        grid.SetActiveRecord(r);
        for (int i = 0; i < set.FieldCount(); ++i)
            text = set.Fields()[i]->DisplayText();
    }
    benchmark::DoNotOptimize(text);
}

} // namespace benchsupport
