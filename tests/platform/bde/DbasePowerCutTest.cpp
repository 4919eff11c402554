// A dBase table after a power cut: single posts write their record and then the header's count
// without waiting for the disk, so the header may reach the disk while the records it counts do
// not (the file's tail holds zeros where it grew, or ends before them). Such records are not
// counted; a writer sets the count and the file's end back before it appends; the index and the
// memos stay with the records that are there. And a post whose count cannot be written leaves
// the table as it was.
#include "DbaseIdTable.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/DbfTable.h"
#include "support/TestSupport.h"

#include <QFile>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace bde;
using testsupport::TempDir;

namespace
{

struct Row {
    QString id, name, note;
};

Row rowOf(int i)
{
    // every other record has a memo, a long one now and then
    const QString note = i % 2 ? QString() : i % 3 ? QStringLiteral("note %1").arg(i) : QString(600 + i, QLatin1Char('x'));
    return {QStringLiteral("N%1").arg(i), QStringLiteral("name %1").arg(i), note};
}

QVariantList valuesOf(const Row &r)
{
    return {r.id, r.name, r.note.isEmpty() ? QVariant() : QVariant(r.note)};
}

struct Layout {
    qint64 headerLen = 0, recordLen = 0;
};

Layout layoutOf(const QString &path)
{
    const QByteArray h = testsupport::readAll(path).left(12);
    return {quint8(h[8]) | quint8(h[9]) << 8, quint8(h[10]) | quint8(h[11]) << 8};
}

quint32 headerCount(const QString &path)
{
    const QByteArray h = testsupport::readAll(path).left(8);
    return quint8(h[4]) | quint8(h[5]) << 8 | quint8(h[6]) << 16 | quint32(quint8(h[7])) << 24;
}

// ID C(6) with an index tag, NAME C(20), NOTES memo; `synced` records put on the disk, then
// `posted` more posted one by one and the table closed, its index covering them all.
QString makeTable(const TempDir &dir, int synced, int posted)
{
    const QString path = dir.file(QStringLiteral("cut.dbf"));
    dbaseidtable::create(path);
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        for (int i = 1; i <= synced; ++i)
            t->appendRecord(valuesOf(rowOf(i)));
        t->flush();
        for (int i = synced + 1; i <= synced + posted; ++i)
            t->appendRecord(valuesOf(rowOf(i)));
    }
    return path;
}

// What the disk holds when the header's page got there and the records after `synced` did not:
// `zeros` of them as zero bytes where the file grew (a part of one more when `partial`), the rest
// past the file's end.
QByteArray cutAsAPowerCutLeavesIt(const QString &path, int synced, int zeros, bool partial)
{
    const Layout l = layoutOf(path);
    QByteArray disk = testsupport::readAll(path).left(l.headerLen + synced * l.recordLen);
    disk.append(QByteArray(zeros * l.recordLen + (partial ? l.recordLen / 2 : 0), '\0'));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(disk);
    return disk;
}

void expectRows(TableDriver &t, int count, const char *who)
{
    SCOPED_TRACE(who);
    ASSERT_EQ(t.recordCount(), count);
    for (int r = 1; r <= count; ++r) {
        t.readRecord(r);
        const Row want = rowOf(r);
        EXPECT_EQ(t.value(0).toString(), want.id) << r;
        EXPECT_EQ(t.value(1).toString(), want.name) << r;
        EXPECT_EQ(t.value(2).toString(), want.note) << r;
    }
    // the index holds the records there are, and no other
    auto ix = t.openIndex(QStringLiteral("ID"));
    EXPECT_EQ(ix->keyCount(), count);
    for (int r = 1; r <= count; ++r) {
        ASSERT_TRUE(ix->seek({rowOf(r).id}, true)) << r;
        EXPECT_EQ(ix->recNo(), r);
    }
    EXPECT_FALSE(ix->seek({rowOf(count + 1).id}, true)) << "the index keeps a record that is not there";
}

struct CutCase {
    const char *name;
    int zeros;    // counted records the file holds as zeros
    bool partial; // and part of one more
    int opener;   // 0 read only, 1 shared writer, 2 writer alone
};

void PrintTo(const CutCase &c, std::ostream *os)
{
    *os << c.name;
}

class DbasePowerCut : public testing::TestWithParam<CutCase>
{
};

} // namespace

TEST_P(DbasePowerCut, CountedRecordsThatNeverReachedTheDiskAreNotCounted)
{
    const CutCase &c = GetParam();
    constexpr int kSynced = 7, kPosted = 6;
    TempDir dir;
    const QString path = makeTable(dir, kSynced, kPosted);
    ASSERT_EQ(headerCount(path), quint32(kSynced + kPosted));
    const QByteArray disk = cutAsAPowerCutLeavesIt(path, kSynced, c.zeros, c.partial);
    const Layout l = layoutOf(path);
    {
        auto t = dbase::openTable(path, {.exclusive = c.opener == 2, .readOnly = c.opener == 0});
        expectRows(*t, kSynced, "as opened");
        EXPECT_EQ(t->refreshRecordCount(), kSynced) << "the count read again counts them";
        if (c.opener == 0) {
            EXPECT_EQ(testsupport::readAll(path), disk) << "a reader changed the file";
            return;
        }
        // the count and the file's end are set back before anything is appended
        EXPECT_EQ(headerCount(path), quint32(kSynced));
        EXPECT_EQ(QFileInfo(path).size(), l.headerLen + kSynced * l.recordLen + 1);
        EXPECT_EQ(testsupport::readAll(path).right(1), QByteArray("\x1A"));
        t->appendRecord(valuesOf(rowOf(kSynced + 1)));
        t->flush();
    }
    // the new record right after the last real one, with its memo and its key
    EXPECT_EQ(headerCount(path), quint32(kSynced + 1));
    const QByteArray file = testsupport::readAll(path);
    ASSERT_EQ(file.size(), l.headerLen + (kSynced + 1) * l.recordLen + 1);
    EXPECT_EQ(file.mid(l.headerLen + kSynced * l.recordLen, 1 + 6 + 20),
              QByteArray(" ") + rowOf(kSynced + 1).id.leftJustified(6).toLatin1() +
                  rowOf(kSynced + 1).name.leftJustified(20).toLatin1());
    auto after = dbase::openTable(path, {.readOnly = true});
    expectRows(*after, kSynced + 1, "after an append");
}

INSTANTIATE_TEST_SUITE_P(Cases, DbasePowerCut,
                         testing::Values(CutCase{"ZerosReadOnly", 6, false, 0}, CutCase{"ZerosShared", 6, false, 1},
                                         CutCase{"ZerosAlone", 6, false, 2}, CutCase{"CutShortReadOnly", 0, false, 0},
                                         CutCase{"CutShortShared", 0, false, 1}, CutCase{"CutShortAlone", 0, false, 2},
                                         CutCase{"ZerosThenCutReadOnly", 3, true, 0},
                                         CutCase{"ZerosThenCutShared", 3, true, 1},
                                         CutCase{"ZerosThenCutAlone", 3, true, 2}),
                         [](const testing::TestParamInfo<CutCase> &i) { return std::string(i.param.name); });

// An index file of another program does not say which records it covers: when counted records
// were left out, it may hold entries of them, and is built again from the records there.
TEST(DbasePowerCut, AnIndexOfAnotherProgramIsBuiltAgainWhenCountedRecordsWereLeftOut)
{
    for (const int opener : {0, 1, 2}) {
        SCOPED_TRACE(opener);
        TempDir dir;
        const QString path = makeTable(dir, 7, 6);
        cutAsAPowerCutLeavesIt(path, 7, 3, false);
        // the header bytes where this program marks what its index covers, as others leave them
        QByteArray mdx = testsupport::readAll(dir.file(QStringLiteral("cut.mdx")));
        mdx.replace(48, 212, QByteArray(212, '\0'));
        dir.write(QStringLiteral("cut.mdx"), mdx);
        {
            auto t = dbase::openTable(path, {.exclusive = opener == 2, .readOnly = opener == 0});
            expectRows(*t, 7, "as opened");
            if (opener == 0)
                continue;
            t->appendRecord(valuesOf(rowOf(8)));
            t->flush();
        }
        auto after = dbase::openTable(path, {.readOnly = true});
        expectRows(*after, 8, "after an append");
    }
}

// Only whole records of zero bytes at the end are left out: a record of zeros before a real one
// stays, and so does a real record whose fields hold zero bytes (its first byte is the mark).
TEST(DbasePowerCut, OnlyRecordsOfZerosAtTheEndAreLeftOut)
{
    TempDir dir;
    const QString path = makeTable(dir, 6, 0);
    const Layout l = layoutOf(path);
    QByteArray bytes = testsupport::readAll(path);
    auto zero = [&](int recNo, int from) {
        const qint64 at = l.headerLen + (recNo - 1) * l.recordLen;
        bytes.replace(at + from, l.recordLen - from, QByteArray(l.recordLen - from, '\0'));
    };
    zero(2, 0); // zeros, but a real record follows
    zero(4, 1); // a real record of zero bytes
    zero(5, 0);
    zero(6, 0);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    auto t = dbase::openTable(path, {.readOnly = true});
    EXPECT_EQ(t->recordCount(), 4);
    t->readRecord(3);
    EXPECT_EQ(t->value(0).toString(), rowOf(3).id);
}

// New records whose header count cannot be written are refused and leave the table as it was:
// the user who wrote them counts no more records than the file does, the next post lands after
// the last counted one, and the index holds no other. A post's record is never counted after its
// refusal; an import's batch is there whole (only its flush failing) or not at all.
TEST(DbasePowerCut, NewRecordsWhoseCountIsNotWrittenLeaveTheTableAsItWas)
{
    enum Road { SharedPost, PostAlone, BatchAlone };
    constexpr int kBefore = 3;
    for (const Road road : {SharedPost, PostAlone, BatchAlone}) {
        const int added = road == BatchAlone ? 4 : 1;
        int refused = 0;
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 20);
            SCOPED_TRACE(QStringLiteral("road %1, failing from transfer %2").arg(int(road)).arg(n).toStdString());
            TempDir dir;
            const QString path = makeTable(dir, kBefore, 0);
            const Layout l = layoutOf(path);
            auto t = dbase::openTable(path, {.exclusive = road != SharedPost});
            auto *bulk = dynamic_cast<BulkAppend *>(t.get());
            ASSERT_NE(bulk, nullptr);
            std::vector<char> rec(size_t(bulk->bulkRecordLength()));
            setFailingFile(path, n);
            bool failed = false;
            int posted = 0;
            try {
                for (int i = kBefore + 1; i <= kBefore + added; ++i) {
                    if (road != BatchAlone) {
                        t->appendRecord(valuesOf(rowOf(i)));
                        ++posted;
                        continue;
                    }
                    const Row r = rowOf(i);
                    BulkValue v[3];
                    v[0].kind = v[1].kind = BulkValue::Text;
                    v[0].text = r.id;
                    v[1].text = r.name;
                    v[2].kind = r.note.isEmpty() ? BulkValue::Null : BulkValue::Text;
                    v[2].text = r.note;
                    bulk->bulkEncode(v, 3, rec.data());
                    bulk->bulkAppend(rec.data());
                }
                t->flush();
            } catch (const EDBEngineError &e) {
                failed = true;
                EXPECT_TRUE(e.message().contains(path)) << e.what();
            }
            setFailingFile(QString(), 0);
            if (!failed)
                break;
            ++refused;
            const qint64 count = t->recordCount();
            EXPECT_EQ(headerCount(path), quint32(count)) << "counted here, not in the file";
            if (road == BatchAlone)
                EXPECT_TRUE(count == kBefore || count == kBefore + added) << count;
            else
                EXPECT_EQ(count, kBefore + posted) << "a refused post is counted, or one that returned is not";
            // no part of a record past the count (the end mark too may fail to be written)
            EXPECT_GE(QFileInfo(path).size(), l.headerLen + count * l.recordLen);
            EXPECT_LE(QFileInfo(path).size(), l.headerLen + count * l.recordLen + 1);
            t->appendRecord(valuesOf(rowOf(int(count) + 1)));
            t->flush();
            t.reset();
            auto r = dbase::openTable(path, {.readOnly = true});
            expectRows(*r, int(count) + 1, "after the next post");
        }
        // the record (or the batch), and the count after it
        EXPECT_GE(refused, 2);
    }
}

// Records of zeros are left out only where a cut left them: another user's append writes its
// record before it raises the count, so a reader that looks while it appends never counts fewer
// records than before, and the last record it counts is always the one written there.
TEST(DbasePowerCut, AReaderBesideAWriterCountsEveryRecordTheWriterCounted)
{
    constexpr int kBefore = 3, kAppended = 1500;
    TempDir dir;
    const QString path = makeTable(dir, kBefore, 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            auto t = dbase::openTable(path);
            for (int i = kBefore + 1; i <= kBefore + kAppended; ++i)
                t->appendRecord(valuesOf(rowOf(i)));
            t->flush();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    auto reader = dbase::openTable(path, {.readOnly = true});
    qint64 last = reader->recordCount();
    int looks = 0, grew = 0;
    int status = 0;
    for (bool running = true; running;) {
        running = ::waitpid(pid, &status, WNOHANG) == 0;
        const qint64 n = reader->refreshRecordCount();
        ++looks;
        ASSERT_GE(n, last) << "a counted record was left out";
        if (n > last)
            ++grew;
        last = n;
        reader->readRecord(n);
        ASSERT_EQ(reader->value(0).toString(), rowOf(int(n)).id) << n;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(last, kBefore + kAppended);
    EXPECT_GT(grew, 1) << "the reader never looked while the writer appended (" << looks << " looks)";
}
