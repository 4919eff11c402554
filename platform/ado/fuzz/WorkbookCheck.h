// What every workbook reader's fuzz target checks of a workbook read from arbitrary bytes.
#pragma once

#include "platform/ado/ExcelSource.h"

#include <cstdlib>

// Aborts when a sheet exceeds the reader's limits; then loads the sheets as tables and reads
// them whole.
inline void checkWorkbook(ado::Workbook wb, qsizetype maxRows, int maxColumns)
{
    for (const ado::Sheet &s : wb.sheets) {
        if (s.rows.size() > maxRows)
            std::abort();
        for (const auto &row : s.rows)
            for (const ado::Cell &c : row)
                if (c.column < 0 || c.column >= maxColumns)
                    std::abort();
    }
    auto session =
        ado::SqliteSession::openSource(ado::excelSource(std::move(wb), {}, QStringLiteral("input")));
    for (const auto &t : session->tables()) {
        auto st = session->prepare(QStringLiteral("SELECT * FROM [%1]").arg(t.name));
        while (st->next())
            ;
    }
}
