// An import into a Paradox table that another user has open: the import cannot have the table
// alone, and still goes to disk in batches, each under the table's write lock, while the other
// user's own posts go on; each sees the other's records.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace imptest;
using namespace wraptest;

namespace
{

QString keyOf(int i)
{
    return QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString makeTable(const TempDir &dir)
{
    const QString path = dir.file(u"t.db"_qs);
    const QList<bde::FieldDesc> fields = {
        {u"Code"_qs, 'A', 6, 0, bde::paradox::kindOf('A'), false},
        {u"Name"_qs, 'A', 20, 0, bde::paradox::kindOf('A'), false},
    };
    bde::IndexDesc key;
    key.primary = true;
    key.unique = true;
    key.fields = {u"Code"_qs};
    bde::paradox::createTable(path, fields, {key});
    return path;
}

// The counter the table's users bump in its lock file at every write that goes to disk.
quint64 writesSoFar(const TempDir &dir)
{
    QFile f(dir.file(u"t.lck"_qs));
    if (!f.open(QIODevice::ReadOnly) || !f.seek(8))
        return 0;
    const QByteArray b = f.read(8);
    quint64 n = 0;
    for (int i = b.size() - 1; i >= 0; --i)
        n = n << 8 | static_cast<unsigned char>(b[i]);
    return n;
}

struct Imported {
    int result = -1;
    TImportCounts counts;
    int bulk = 0;
};

// Imports lines "code;name" into the table through its own connection, the way the import
// window runs it.
Imported importLines(const TempDir &dir, const QString &path, const QStringList &lines, qint64 batchBytes,
                     bool update = false)
{
    wex::gui::ScriptedAnswers shown;
    Imported out;
    auto conn = openConnection(path);
    TwexTable table(nullptr, conn.get());
    table.SetTableName(u"t.db"_qs);
    table.Open();
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"in.csv"_qs, lines.join(u"\r\n"_qs) + u"\r\n"_qs));
    rec.SetImportType(impCSV);
    rec.SetDelimit(QLatin1Char(';'));
    setMap(rec, {0, 1}, 0);
    if (batchBytes > 0)
        rec.BulkBatchBytes = batchBytes;
    rec.DoUpdate = update;
    TImportRun run(&rec, &table);
    out.result = run.Run();
    out.counts = run.Counts;
    out.bulk = rec.BulkAppended();
    table.Close();
    return out;
}

// Every key is found through the table's primary index, and the records lie in key order.
void expectKeys(const QString &path, const QStringList &keys)
{
    auto t = bde::paradox::openTable(path, {.readOnly = true});
    ASSERT_EQ(t->recordCount(), keys.size());
    auto cur = t->openIndex(QString());
    for (const QString &k : keys)
        EXPECT_TRUE(cur->seek({k}, true)) << k.toStdString();
    QString prev;
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        EXPECT_LT(prev, t->value(0).toString()) << r;
        prev = t->value(0).toString();
    }
}

} // namespace

// Another user has the table open: the import shares it, and its records still go to disk a
// batch at a time (a handful of writes for two thousand records, not one each).
TEST(SharedParadoxImport, GoesToDiskInBatchesWhileAnotherUserHasTheTableOpen)
{
    TempDir dir;
    const QString path = makeTable(dir);
    auto other = bde::paradox::openTable(path); // the other user's grid
    QStringList lines, keys;
    for (int i = 0; i < 2000; ++i) {
        lines << keyOf(i) + u";name "_qs + QString::number(i);
        keys << keyOf(i);
    }
    const quint64 before = writesSoFar(dir);
    const Imported r = importLines(dir, path, lines, 0);
    const quint64 writes = writesSoFar(dir) - before;
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.counts.Added, 2000);
    EXPECT_EQ(r.bulk, 2000);
    EXPECT_LE(writes, 3u) << "the import wrote its records one by one";
    EXPECT_EQ(other->refreshRecordCount(), 2000);
    other->readRecord(1235);
    EXPECT_EQ(other->value(1).toString(), u"name 1234"_qs);
    other.reset();
    expectKeys(path, keys);
}

// One process imports into a shared keyed table in many batches while another appends records
// and edits one, each post on its own: both processes' records end in the table, each process
// finds the other's keys, and the import's batches are few beside the other's posts.
TEST(SharedParadoxImport, ImportsInBatchesWhileAnotherProcessPosts)
{
    TempDir dir;
    const QString path = makeTable(dir);
    QStringList lines, keys;
    for (int i = 0; i < 1500; ++i) {
        lines << keyOf(i * 2) + u";import"_qs;
        keys << keyOf(i * 2);
    }
    constexpr int kPosts = 150;
    for (int i = 0; i < kPosts; ++i)
        keys << keyOf(i * 20 + 1);
    keys.sort();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const quint64 before = writesSoFar(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 0;
        try {
            auto t = bde::paradox::openTable(path);
            ::close(ready[0]);
            (void)!::write(ready[1], "x", 1); // the table is open: the import shares it
            ::close(ready[1]);
            for (int i = 0; i < kPosts; ++i) {
                t->appendRecord({keyOf(i * 20 + 1), QStringLiteral("other %1").arg(i)});
                for (int attempt = 0; attempt < 100; ++attempt) {
                    try {
                        t->refreshRecordCount();
                        t->readRecord(1);
                        QVariantList v = t->values();
                        v[1] = QStringLiteral("edited %1").arg(i);
                        t->writeRecord(1, v);
                        break;
                    } catch (const EDBEngineError &e) {
                        if (e.errorCode() != dbierr::FILEBUSY)
                            throw;
                    }
                }
            }
            // the import's records come: every one of its keys is found
            for (int wait = 0; wait < 4000 && t->refreshRecordCount() < 1500 + kPosts; ++wait)
                ::usleep(5000);
            if (t->recordCount() != 1500 + kPosts)
                rc = 4;
            auto cur = t->openIndex(QString());
            for (int i = 0; i < 1500 && rc == 0; ++i)
                if (!cur->seek({keyOf(i * 2)}, true))
                    rc = 5;
        } catch (...) {
            rc = 3;
        }
        ::_exit(rc);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // a batch every fifty records or so
    const Imported r = importLines(dir, path, lines, 50 * 26);
    // this process sees the other's records as well
    {
        auto t = bde::paradox::openTable(path);
        for (int wait = 0; wait < 4000 && t->refreshRecordCount() < 1500 + kPosts; ++wait)
            ::usleep(5000);
        auto cur = t->openIndex(QString());
        for (int i = 0; i < kPosts; ++i)
            EXPECT_TRUE(cur->seek({keyOf(i * 20 + 1)}, true)) << i;
        const quint64 writes = writesSoFar(dir) - before;
        EXPECT_LE(writes, quint64(2 * kPosts + 1500 / 50 + 10)) << "the import wrote its records one by one";
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.counts.Added, 1500);
    EXPECT_GT(r.bulk, 0);
    expectKeys(path, keys);
}

// A merge by key into a table another user has open: the changed records and the new ones go to
// disk a batch at a time, the changes into the blocks where their records lie.
TEST(SharedParadoxImport, MergesByKeyInBatchesWhileAnotherUserHasTheTableOpen)
{
    TempDir dir;
    const QString path = makeTable(dir);
    QStringList base, keys;
    for (int i = 0; i < 1000; ++i) {
        base << keyOf(i * 2) + u";old "_qs + QString::number(i);
        keys << keyOf(i * 2);
    }
    ASSERT_EQ(importLines(dir, path, base, 0).counts.Added, 1000);
    auto other = bde::paradox::openTable(path); // the other user's grid
    QStringList merge;
    for (int i = 0; i < 1000; i += 2)
        merge << keyOf(i * 2) + u";new "_qs + QString::number(i);
    for (int i = 0; i < 500; ++i) {
        merge << keyOf(5000 + i) + u";added"_qs;
        keys << keyOf(5000 + i);
    }
    const quint64 before = writesSoFar(dir);
    const quint64 inode = testsupport::inodeOf(path);
    const Imported r = importLines(dir, path, merge, 0, true);
    const quint64 writes = writesSoFar(dir) - before;
    EXPECT_EQ(testsupport::inodeOf(path), inode) << "the table was rewritten";
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.counts.Updated, 500);
    EXPECT_EQ(r.counts.Added, 500);
    EXPECT_LE(writes, 3u) << "the merge wrote its records one by one";
    EXPECT_EQ(other->refreshRecordCount(), 1500);
    for (const qint64 r : {1, 2, 3, 1000}) {
        other->readRecord(r);
        const int i = int(r - 1);
        EXPECT_EQ(other->value(1).toString(), (i % 2 == 0 ? u"new "_qs : u"old "_qs) + QString::number(i)) << r;
    }
    other.reset();
    expectKeys(path, keys);
}
