// Shared by the editor tests: the shipped English texts, and databases built by code.
#pragma once

#include "core/db/WrapFixtures.h"
#include "core/ui/Language.h"
#include "platform/ado/ADOConnection.h"
#include "platform/ado/Engine.h"

#include <gtest/gtest.h>

namespace edtest
{

using testsupport::TempDir;
using wraptest::makeAccessDb;
using wraptest::openConnection;

inline void loadEnglishTexts()
{
    ASSERT_TRUE(LoadRcFile(QStringLiteral(WEX_SOURCE_DIR "/lang/en_kvrdb.rc"))) << LastLanguageError().toStdString();
}

// Every row of a table of an SQL connection, ordered, each value as the engine gives it.
inline QList<QVariantList> sqlRows(TwexDBConnection *c, const QString &sql)
{
    QList<QVariantList> out;
    auto st = c->GETADOConnection()->Session()->prepare(sql);
    st->execute();
    while (st->next()) {
        QVariantList row;
        for (int i = 0; i < st->columnCount(); ++i)
            row << st->value(i);
        out << row;
    }
    return out;
}

} // namespace edtest
