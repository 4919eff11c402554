// PARTS.DB, the Paradox table the driver's tests build on: Code A6 (the primary key unless
// unkeyed), Name A20, Price $, Notes M (10 bytes in the record, the rest in the .MB). Made
// empty in dir; its path.
#pragma once

#include "platform/bde/paradox/ParadoxTable.h"
#include "support/TestSupport.h"

namespace testsupport {

inline QString createParadoxParts(const TempDir &dir, bool keyed = true)
{
    const QString path = dir.file(QStringLiteral("PARTS.DB"));
    QList<bde::FieldDesc> fields = {{QStringLiteral("Code"), 'A', 6},
                                    {QStringLiteral("Name"), 'A', 20},
                                    {QStringLiteral("Price"), '$', 0},
                                    {QStringLiteral("Notes"), 'M', 10}};
    QList<bde::IndexDesc> idx;
    if (keyed) {
        bde::IndexDesc pk;
        pk.primary = true;
        pk.fields = {QStringLiteral("Code")};
        idx << pk;
    }
    bde::paradox::createTable(path, fields, idx);
    return path;
}

} // namespace testsupport
