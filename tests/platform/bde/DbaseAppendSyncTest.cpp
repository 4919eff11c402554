// A long run of new records into a dBase table held alone goes to the file in batches without
// waiting for the disk at each one: the table reaches the disk once, at its flush, with every
// record and its index entry.
#include "platform/bde/dbase/DbfTable.h"
#include "support/TestSupport.h"

#include <atomic>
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
