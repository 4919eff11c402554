// The small dBase table of the tests of kills, power cuts, memo posts and hostile files: ID C(6),
// NAME C(nameWidth), NOTES memo, dBase IV, with an index tag on ID when asked.
#pragma once

#include "platform/bde/dbase/DbfTable.h"

#include <QString>

namespace dbaseidtable
{

inline void create(const QString &path, int nameWidth = 20, bool indexed = true)
{
    using namespace bde;
    QList<IndexDesc> tags;
    if (indexed)
        tags << IndexDesc{QStringLiteral("ID"), QStringLiteral("ID"), {QStringLiteral("ID")}};
    dbase::createTable(path,
                       {{QStringLiteral("ID"), 'C', 6, 0, dbase::kindOf('C', 6, 0), false},
                        {QStringLiteral("NAME"), 'C', nameWidth, 0, dbase::kindOf('C', nameWidth, 0), false},
                        {QStringLiteral("NOTES"), 'M', 10, 0, dbase::kindOf('M', 10, 0), false}},
                       tags, {.level = 4});
}

} // namespace dbaseidtable
