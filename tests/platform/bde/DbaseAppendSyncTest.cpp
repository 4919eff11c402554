// A long run of new records into a dBase table held alone goes to the file in batches without
// waiting for the disk at each one: the table reaches the disk once, at its flush, with every
// record and its index entry; its numbers written as fixed notation writes them.
#include "platform/bde/BulkAppend.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/dbase/FileSwap.h"
#include "support/TestSupport.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<int> dataSyncs{0};

// A table file whose syncs are watched: before each, the count its header holds is compared
// with the records the sync before put on the disk (what a power cut keeps at the least).
struct SyncWatch {
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 headerLen = 0, recordLen = 0;
    qint64 synced = 0;       // records on the disk as of the last sync
    qint64 worstAhead = 0;   // most records counted past them
} watch;

qint64 countIn(int fd)
{
    unsigned char c[4] = {};
    if (::pread(fd, c, 4, 4) != 4)
        return -1;
    return qint64(c[0]) | qint64(c[1]) << 8 | qint64(c[2]) << 16 | qint64(c[3]) << 24;
}

bool watched(int fd, struct stat &st)
{
    return watch.ino != 0 && ::fstat(fd, &st) == 0 && st.st_dev == watch.dev && st.st_ino == watch.ino;
}
} // namespace

// Counts the data syncs of this test program, and does them.
extern "C" int fdatasync(int fd)
{
    ++dataSyncs;
    struct stat st{};
    const bool w = watched(fd, st);
    if (w)
        watch.worstAhead = std::max(watch.worstAhead, countIn(fd) - watch.synced);
    const int rc = int(::syscall(SYS_fdatasync, fd));
    if (w && rc == 0 && ::fstat(fd, &st) == 0)
        watch.synced = (qint64(st.st_size) - watch.headerLen) / watch.recordLen;
    return rc;
}

using namespace bde;
using testsupport::TempDir;

namespace
{
// ID N(10), NAME C(90): 101-byte records.
QList<FieldDesc> idAndName()
{
    QList<FieldDesc> fields = {{QStringLiteral("ID"), 'N', 10, 0}, {QStringLiteral("NAME"), 'C', 90, 0}};
    for (FieldDesc &f : fields)
        f.kind = dbase::kindOf(f.type, f.size, f.decimals);
    return fields;
}
} // namespace

TEST(DbaseAppends, ABatchOfNewRecordsWaitsForNoSyncTheFlushSyncsOnce)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    const QList<FieldDesc> fields = idAndName();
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

// A long import's batches into a table held alone, the disk room taken beforehand: the header
// never counts a record before it is on the disk, so a power cut at any moment leaves the
// counted records whole (records past the count are cut at the next open). One sync per batch.
TEST(DbaseAppends, ABatchIsOnTheDiskBeforeTheHeaderCountsIt)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("b.dbf"));
    const QList<FieldDesc> fields = idAndName();
    dbase::createTable(path, fields);
    {
        // the room is taken beforehand where this test runs
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 1 << 20, 4096), 0) << "no fallocate here";
        ::close(fd);
    }
    constexpr int kRecords = 30000; // about three megabytes: three batches and a part
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    const QByteArray head = testsupport::readAll(path);
    watch = {st.st_dev, st.st_ino, quint8(head[8]) | quint8(head[9]) << 8, quint8(head[10]) | quint8(head[11]) << 8};
    struct Unwatch {
        ~Unwatch() { watch = {}; }
    } unwatch;
    int batchSyncs = 0;
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        auto *bulk = dynamic_cast<BulkAppend *>(t.get());
        ASSERT_NE(bulk, nullptr);
        std::vector<char> rec(size_t(bulk->bulkRecordLength()));
        BulkValue values[2];
        values[0].kind = BulkValue::Number;
        values[1].kind = BulkValue::Text;
        const int before = dataSyncs;
        for (int i = 1; i <= kRecords; ++i) {
            const QString name = QStringLiteral("name %1").arg(i);
            values[0].number = i;
            values[1].text = name;
            bulk->bulkEncode(values, 2, rec.data());
            bulk->bulkAppend(rec.data());
        }
        batchSyncs = dataSyncs - before;
        t->flush();
    }
    EXPECT_EQ(watch.worstAhead, 0) << "the header counted records that were not on the disk";
    EXPECT_EQ(watch.synced, kRecords);
    // a sync per batch, not per record
    EXPECT_GE(batchSyncs, 2);
    EXPECT_LE(batchSyncs, 4);
    auto t = dbase::openTable(path, {.readOnly = true});
    ASSERT_EQ(t->recordCount(), kRecords);
    t->readRecord(kRecords);
    EXPECT_EQ(t->value(1).toString(), QStringLiteral("name %1").arg(kRecords));
}

// A flush whose header date cannot be written still puts the records and memos on the disk,
// and says that a write failed instead of reporting success.
TEST(DbaseAppends, AFlushWhoseDateCannotBeWrittenSyncsTheRestAndFails)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("d.dbf"));
    QList<FieldDesc> fields = {{QStringLiteral("NAME"), 'C', 20, 0}, {QStringLiteral("NOTES"), 'M', 10, 0}};
    for (FieldDesc &f : fields)
        f.kind = dbase::kindOf(f.type, f.size, f.decimals);
    dbase::createTable(path, fields, {}, {.level = 4});
    auto t = dbase::openTable(path, {.exclusive = true});
    t->appendRecord({QStringLiteral("first"), QStringLiteral("a memo")});
    t->writeRecord(1, {QStringLiteral("edited"), QStringLiteral("another memo")});
    const int before = dataSyncs;
    setFailingFile(path, 1); // the table file's next transfer, the date, fails
    struct Seam {
        ~Seam() { setFailingFile(QString(), 0); }
    } seam;
    try {
        t->flush();
        ADD_FAILURE() << "a flush whose date was not written reported success";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::WRITEERR);
        EXPECT_TRUE(e.message().contains(path)) << e.what();
    }
    EXPECT_GE(dataSyncs - before, 2) << "the memo file and the table were not synced";
    setFailingFile(QString(), 0);
    t->flush(); // the date goes in now
    t.reset();
    auto r = dbase::openTable(path, {.readOnly = true});
    ASSERT_EQ(r->recordCount(), 1);
    r->readRecord(1);
    EXPECT_EQ(r->value(0).toString(), QStringLiteral("edited"));
    EXPECT_EQ(r->value(1).toString(), QStringLiteral("another memo"));
}
