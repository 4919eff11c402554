// The import's key map against a plain hash of the same keys: adds, look-ups, removals and
// keys added again, through many growths of the map, with keys long and short.
#include "impexp/ImpKeyMap.h"

#include <QHash>

#include <gtest/gtest.h>

TEST(ImpKeyMap, AgreesWithAPlainHashThroughGrowthsAndRemovals)
{
    TImpKeyMap map;
    QHash<QString, QByteArray> plain;
    auto keyOf = [](int i) {
        // short and long texts, an empty one, and texts a block of the map cannot hold
        if (i % 997 == 0)
            return QString(40000 + i % 7, QChar(u'a' + i % 26));
        return i % 5 == 0 ? QStringLiteral("k%1 é").arg(i) : QString::number(i);
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 30000; ++i) {
            const QString k = keyOf(i * 7 % 20011);
            const QByteArray mark = QByteArray::number(i) + (i % 3 ? QByteArray(i % 11, 'x') : QByteArray());
            const bool added = !plain.contains(k);
            if (added)
                plain.insert(k, mark);
            ASSERT_EQ(map.insert(k, mark), added) << i;
            if (i % 4 == 0) {
                const QString gone = keyOf(i * 3 % 20011);
                plain.remove(gone);
                map.remove(gone);
            }
        }
        ASSERT_EQ(map.size(), plain.size());
        for (int i = -5; i < 20100; ++i) {
            const QString k = keyOf(i);
            const std::optional<QByteArray> v = map.value(k);
            ASSERT_EQ(v.has_value(), plain.contains(k)) << i;
            ASSERT_EQ(map.contains(k), plain.contains(k)) << i;
            if (v)
                EXPECT_EQ(*v, plain.value(k)) << i;
        }
        EXPECT_FALSE(map.contains(QString()));
        EXPECT_TRUE(map.insert(QString(), QByteArray("empty")));
        EXPECT_EQ(map.value(QString()).value_or(QByteArray()), QByteArray("empty"));
        map.clear();
        plain.clear();
        EXPECT_EQ(map.size(), 0);
        EXPECT_FALSE(map.contains(keyOf(1)));
    }
}
