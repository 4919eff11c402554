// A long run of new records into a dBase table held alone goes to the file in batches without
// waiting for the disk at each one: the table reaches the disk once, at its flush, with every
// record and its index entry; its numbers written as fixed notation writes them.
#include "platform/bde/dbase/DbfTable.h"
#include "support/TestSupport.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<int> dataSyncs{0};
} // namespace

// Counts the data syncs of this test program, and does them.
extern "C" int fdatasync(int fd)
{
    ++dataSyncs;
    return int(::syscall(SYS_fdatasync, fd));
}

using namespace bde;
using testsupport::TempDir;

TEST(DbaseAppends, ABatchOfNewRecordsWaitsForNoSyncTheFlushSyncsOnce)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    QList<FieldDesc> fields = {{QStringLiteral("ID"), 'N', 10, 0}, {QStringLiteral("NAME"), 'C', 90, 0}};
    for (FieldDesc &f : fields)
        f.kind = dbase::kindOf(f.type, f.size, f.decimals);
    IndexDesc id;
    id.name = QStringLiteral("ID");
    id.expression = QStringLiteral("ID");
    id.fields = {QStringLiteral("ID")};
    dbase::createTable(path, fields, {id});
    // 101-byte records: about five megabytes, several batches
    constexpr int kRecords = 50000;
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        const int before = dataSyncs;
        for (int i = 1; i <= kRecords; ++i)
            t->appendRecord({i, QStringLiteral("name %1").arg(i)});
        EXPECT_EQ(dataSyncs - before, 0) << "the batches waited for the disk";
        const int beforeFlush = dataSyncs;
        t->flush();
        EXPECT_GE(dataSyncs - beforeFlush, 1) << "the flush did not put the table on the disk";
    }
    auto t = dbase::openTable(path, {.readOnly = true});
    ASSERT_EQ(t->recordCount(), kRecords);
    for (const int r : {1, 6000, 6001, kRecords}) {
        t->readRecord(r);
        EXPECT_EQ(t->value(0).toInt(), r);
        EXPECT_EQ(t->value(1).toString(), QStringLiteral("name %1").arg(r));
    }
    auto index = t->openIndex(QStringLiteral("ID"));
    EXPECT_EQ(index->keyCount(), kRecords);
    ASSERT_TRUE(index->seek({QVariant(6001)}, true));
    EXPECT_EQ(index->recNo(), 6001);
}

// The numbers of N fields with decimals are written as printf's "%.*f" writes them, ties and
// near-ties of the binary value included, whatever way the driver takes to their digits.
TEST(DbaseAppends, NumbersWithDecimalsAreWrittenAsFixedNotationRoundsThem)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("n.dbf"));
    QList<FieldDesc> fields = {{QStringLiteral("A"), 'N', 14, 2}, {QStringLiteral("B"), 'N', 18, 5},
                               {QStringLiteral("C"), 'N', 20, 1}};
    for (FieldDesc &f : fields)
        f.kind = dbase::kindOf(f.type, f.size, f.decimals);
    dbase::createTable(path, fields);
    std::vector<double> values = {0.0,       -0.0,      0.005,       0.015,     1.005,       2.675,       1.125,
                                  -1.125,    -0.001,    -0.005,      0.1 + 0.2, 1e-7,        -1234.5,     123456.785,
                                  99999.995, 0.004999,  -0.0049999,  1e9 + 0.5, 0.045,       4.35,        -4.35,
                                  1.0 / 3.0, 2.0 / 3.0, 987654.3215, 5e-6,      4503.599627, 450359962.7}; // near 2^52 / 10^5
    std::uint64_t seed = 12345;
    auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 11;
    };
    for (int i = 0; i < 3000; ++i) {
        const double unit = double(next()) / double(1ULL << 53);
        const double scale = std::pow(10.0, double(next() % 10) - 4.0);
        values.push_back((unit - 0.5) * scale);
        // values on a half of the last decimal as typed, which binary holds near a tie
        values.push_back(double(qint64(next() % 2000000) - 1000000) / 1000.0 + 0.005);
    }
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        for (const double v : values)
            t->appendRecord({v, v, v});
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    const int headerLen = quint8(all[8]) | quint8(all[9]) << 8;
    const int recordLen = quint8(all[10]) | quint8(all[11]) << 8;
    ASSERT_EQ(all.size(), headerLen + recordLen * qsizetype(values.size()) + 1);
    int offset = 1;
    for (const FieldDesc &fd : fields) {
        for (size_t i = 0; i < values.size(); ++i) {
            char want[64];
            std::snprintf(want, sizeof want, "%*.*f", fd.size, fd.decimals, values[i]);
            QByteArray expected(want);
            // no negative zero
            const QByteArray text = expected.trimmed();
            if (text.startsWith('-') && std::all_of(text.begin() + 1, text.end(), [](char c) { return c == '0' || c == '.'; }))
                expected.replace('-', ' ');
            const QByteArray got = all.mid(headerLen + qsizetype(i) * recordLen + offset, fd.size);
            ASSERT_EQ(got, expected) << fd.name.toStdString() << " " << std::setprecision(17) << values[i];
        }
        offset += fd.size;
    }
}
