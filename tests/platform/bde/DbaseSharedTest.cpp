// The dBase driver with several users and through crashes: a shared table's index takes every
// user's changes, and a rewrite (pack, empty, index rebuild, a table created over another)
// killed at any step leaves a table that opens with all its records and a matching index.
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/dbase/FileSwap.h"
#include "platform/bde/Table.h"
#include "support/ProgressKill.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <set>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace bde;
using testsupport::TempDir;

namespace
{

QList<FieldDesc> fields()
{
    return {{QStringLiteral("KEY"), 'C', 10, 0}, {QStringLiteral("N"), 'N', 8, 0}, {QStringLiteral("NOTE"), 'M', 10, 0}};
}

QList<IndexDesc> tags()
{
    IndexDesc key;
    key.name = QStringLiteral("KEY");
    key.expression = QStringLiteral("KEY");
    IndexDesc num;
    num.name = QStringLiteral("NUM");
    num.expression = QStringLiteral("N");
    num.descending = true;
    return {key, num};
}

QString keyOf(const QString &prefix, int i)
{
    return prefix + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
}

// A table of n records (every third deleted, every fifth with a note).
QString makeTable(const TempDir &dir, int n)
{
    const QString path = dir.file(QStringLiteral("t.dbf"));
    dbase::createTable(path, fields(), tags());
    auto t = dbase::openTable(path, {.exclusive = true});
    for (int i = 1; i <= n; ++i) {
        t->appendRecord({keyOf(QStringLiteral("K"), i), i, i % 5 == 0 ? QVariant(QStringLiteral("note %1").arg(i)) : QVariant()});
        if (i % 3 == 0)
            t->setDeleted(i, true);
    }
    t->flush();
    return path;
}

// Runs op in a child process that is killed (SIGKILL) at rewrite step exitAt (0: never);
// returns 86 when it was killed at the step, else its exit code (0 when op finished, 3 when op
// threw).
int inChild(int exitAt, const std::function<void()> &op)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        dbase::setExitAtRewriteStep(exitAt);
        try {
            op();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return 86;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Opens the table as a second user would and checks that every record is readable and that
// each tag holds exactly one entry per record, found by its key. A read-only user comes first:
// it cannot mend the files, and must still see an index in step with the records.
qint64 expectConsistent(const QString &path, bool readOnlyFirst = true)
{
    if (readOnlyFirst) {
        auto ro = dbase::openTable(path, {.readOnly = true});
        for (const QString &tag : {QStringLiteral("KEY"), QStringLiteral("NUM")}) {
            auto c = ro->openIndex(tag);
            qint64 walked = 0;
            c->first();
            while (c->next())
                ++walked;
            EXPECT_EQ(walked, ro->recordCount()) << "read only " << tag.toStdString();
            for (qint64 r = 1; r <= ro->recordCount(); ++r)
                EXPECT_TRUE(c->gotoRecNo(r)) << "read only " << tag.toStdString() << " record " << r;
        }
    }
    auto t = dbase::openTable(path);
    const qint64 n = t->recordCount();
    for (const QString &tag : {QStringLiteral("KEY"), QStringLiteral("NUM")}) {
        auto c = t->openIndex(tag);
        qint64 walked = 0;
        c->first();
        while (c->next())
            ++walked;
        EXPECT_EQ(walked, n) << tag.toStdString();
        for (qint64 r = 1; r <= n; ++r) {
            t->readRecord(r);
            const QVariant key = tag == QLatin1String("KEY") ? t->value(0) : t->value(1);
            EXPECT_TRUE(c->seek({key}, true)) << tag.toStdString() << " record " << r;
            EXPECT_TRUE(c->gotoRecNo(r)) << tag.toStdString() << " record " << r;
        }
    }
    // Nothing of an interrupted rewrite is left beside the table.
    const QStringList left = QDir(QFileInfo(path).absolutePath())
                                 .entryList({QStringLiteral("t.*.tmp"), QStringLiteral("t.*.commit"),
                                             QStringLiteral("t.*.rewrite"), QStringLiteral("t.*.ixj")},
                                            QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    return n;
}

} // namespace

TEST(DbaseShared, TwoUsersOfOneProcessBothKeepTheirKeys)
{
    TempDir dir;
    const QString path = makeTable(dir, 3);
    auto reader = dbase::openTable(path);
    auto readerKeys = reader->openIndex(QStringLiteral("KEY"));
    {
        auto a = dbase::openTable(path);
        auto b = dbase::openTable(path);
        a->appendRecord({QStringLiteral("A1"), 101, QVariant()});
        b->appendRecord({QStringLiteral("B1"), 102, QVariant()});
        a->appendRecord({QStringLiteral("A2"), 103, QVariant()});
        // The other users see the new keys at once, through the index.
        EXPECT_TRUE(readerKeys->seek({QStringLiteral("B1")}, true));
        EXPECT_EQ(readerKeys->recNo(), 5);
        b->readRecord(1);
        b->writeRecord(1, {QStringLiteral("B0"), 1, QVariant()});
        a->flush();
        b->flush();
    }
    EXPECT_TRUE(readerKeys->seek({QStringLiteral("A2")}, true));
    EXPECT_FALSE(readerKeys->seek({keyOf(QStringLiteral("K"), 1)}, true));
    reader.reset();
    EXPECT_EQ(expectConsistent(path), 6);
    auto t = dbase::openTable(path);
    auto c = t->openIndex(QStringLiteral("KEY"));
    for (const char *k : {"A1", "A2", "B0", "B1"})
        EXPECT_TRUE(c->seek({QString::fromLatin1(k)}, true)) << k;
}

TEST(DbaseShared, TwoProcessesAppendingKeepEveryKey)
{
    TempDir dir;
    const QString path = makeTable(dir, 10);
    constexpr int kEach = 250;
    auto appender = [&](const QString &prefix) {
        return [&, prefix] {
            auto t = dbase::openTable(path);
            for (int i = 1; i <= kEach; ++i)
                t->appendRecord({keyOf(prefix, i), 1000 + i, QVariant()});
            t->flush();
        };
    };
    // Both run at once: two children, then both are waited for.
    std::vector<pid_t> pids;
    for (const QString &prefix : {QStringLiteral("A"), QStringLiteral("B")}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                appender(prefix)();
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(expectConsistent(path), 10 + 2 * kEach);
    auto t = dbase::openTable(path, {.readOnly = true});
    auto c = t->openIndex(QStringLiteral("KEY"));
    int found = 0;
    for (const QString &prefix : {QStringLiteral("A"), QStringLiteral("B")})
        for (int i = 1; i <= kEach; ++i)
            found += c->seek({keyOf(prefix, i)}, true) ? 1 : 0;
    EXPECT_EQ(found, 2 * kEach);
}

TEST(DbaseShared, AnotherProcessFindsANewRecordBeforeTheWriterCloses)
{
    TempDir dir;
    const QString path = makeTable(dir, 5);
    auto writer = dbase::openTable(path);
    writer->appendRecord({QStringLiteral("NEWKEY"), 77, QStringLiteral("fresh")});
    const int code = inChild(0, [&] {
        auto t = dbase::openTable(path, {.readOnly = true});
        auto c = t->openIndex(QStringLiteral("KEY"));
        if (!c->seek({QStringLiteral("NEWKEY")}, true))
            ::_exit(10);
        t->readRecord(c->recNo());
        ::_exit(t->value(2).toString() == QLatin1String("fresh") && c->recNo() == 6 ? 0 : 11);
    });
    EXPECT_EQ(code, 0);
}

// Each rewrite is killed at every one of its steps in turn; the table must then open with the
// records of before or of after, and an index that matches them.
struct RewriteCase {
    const char *name;
    std::function<void(const QString &path)> op;
    qint64 after; // record count once done (before: 30)
    int steps;    // at least this many steps to be killed at
    bool partial = false; // record by record: any count from before to after is whole
};

class DbaseRewriteKilled : public testing::TestWithParam<RewriteCase>
{
};

TEST_P(DbaseRewriteKilled, AtEveryStepLeavesAConsistentTable)
{
    const RewriteCase &c = GetParam();
    int steps = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 40);
        TempDir dir;
        const QString path = makeTable(dir, 30);
        const int code = inChild(step, [&] { c.op(path); });
        SCOPED_TRACE(step);
        const qint64 n = expectConsistent(path);
        if (code == 0) {
            EXPECT_EQ(n, c.after);
            steps = step - 1;
            break;
        }
        ASSERT_EQ(code, 86);
        if (c.partial)
            EXPECT_TRUE(n >= 30 && n <= c.after) << n;
        else
            EXPECT_TRUE(n == 30 || n == c.after) << n;
    }
    EXPECT_GE(steps, c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Ops, DbaseRewriteKilled,
    testing::Values(
        RewriteCase{"Pack",
                    [](const QString &p) {
                        auto t = dbase::openTable(p, {.exclusive = true});
                        t->pack({});
                    },
                    20, 5},
        RewriteCase{"Empty",
                    [](const QString &p) {
                        auto t = dbase::openTable(p, {.exclusive = true});
                        t->emptyTable();
                    },
                    0, 7},
        RewriteCase{"Rebuild",
                    [](const QString &p) {
                        auto t = dbase::openTable(p, {.exclusive = true});
                        t->rebuildIndexes({});
                    },
                    30, 1},
        RewriteCase{"AppendExclusive",
                    [](const QString &p) {
                        auto t = dbase::openTable(p, {.exclusive = true});
                        for (int i = 0; i < 10; ++i)
                            t->appendRecord({keyOf(QStringLiteral("X"), i), i, QVariant()});
                        t->flush();
                    },
                    40, 10, true},
        RewriteCase{"AppendShared",
                    [](const QString &p) {
                        auto t = dbase::openTable(p);
                        for (int i = 0; i < 10; ++i)
                            t->appendRecord({keyOf(QStringLiteral("S"), i), i, QVariant()});
                        t->flush();
                    },
                    40, 11, true},
        // An import into the table: keys of records changed in place, exclusive and shared.
        RewriteCase{"ImportUpdatesExclusive",
                    [](const QString &p) {
                        auto t = dbase::openTable(p, {.exclusive = true});
                        for (int r = 1; r <= 30; r += 3)
                            t->writeRecord(r, {keyOf(QStringLiteral("U"), 100 - r), 500 + r, QVariant()});
                        t->flush();
                    },
                    30, 12},
        RewriteCase{"ImportUpdatesAndAppendsExclusive",
                    [](const QString &p) {
                        auto t = dbase::openTable(p, {.exclusive = true});
                        for (int i = 0; i < 10; ++i) {
                            t->writeRecord(2 + 2 * i, {keyOf(QStringLiteral("U"), i), 700 - i, QVariant()});
                            t->appendRecord({keyOf(QStringLiteral("X"), i), i, QVariant()});
                        }
                        t->flush();
                    },
                    40, 12, true},
        RewriteCase{"EditShared",
                    [](const QString &p) {
                        auto t = dbase::openTable(p);
                        for (int r = 1; r <= 30; r += 6)
                            t->writeRecord(r, {keyOf(QStringLiteral("E"), 100 - r), 900 + r, QVariant()});
                        t->flush();
                    },
                    30, 20},
        RewriteCase{"AppendAndEditShared",
                    [](const QString &p) {
                        auto t = dbase::openTable(p);
                        for (int i = 0; i < 4; ++i)
                            t->appendRecord({keyOf(QStringLiteral("S"), i), i, QVariant()});
                        t->writeRecord(32, {QStringLiteral("CHANGED32"), 32, QVariant()});
                        t->writeRecord(7, {QStringLiteral("CHANGED7"), -7, QVariant()});
                        t->flush();
                    },
                    34, 10, true},
        RewriteCase{"CreateOver",
                    [](const QString &p) {
                        dbase::CreateOptions o;
                        o.replace = true;
                        dbase::createTable(p, fields(), tags(), o);
                    },
                    0, 7}),
    [](const testing::TestParamInfo<RewriteCase> &i) { return std::string(i.param.name); });

TEST(DbaseShared, IndexBehindItsTableIsRepairedEvenReadOnly)
{
    // A table whose index covers fewer records than it has (a crash between the two): a
    // read-only user gets a complete index in memory, the next exclusive user mends the file.
    TempDir dir;
    const QString path = makeTable(dir, 12);
    const QString mdx = dir.file(QStringLiteral("t.mdx"));
    const QByteArray oldIndex = testsupport::readAll(mdx);
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        t->appendRecord({QStringLiteral("ZZ"), 9, QVariant()});
        t->flush();
    }
    QFile f(mdx);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(oldIndex);
    f.close();
    {
        auto ro = dbase::openTable(path, {.readOnly = true});
        EXPECT_TRUE(ro->openIndex(QStringLiteral("KEY"))->seek({QStringLiteral("ZZ")}, true));
    }
    EXPECT_EQ(testsupport::readAll(mdx), oldIndex);
    EXPECT_EQ(expectConsistent(path), 13); // shared users index the record as they read
    dbase::openTable(path, {.exclusive = true}).reset();
    EXPECT_NE(testsupport::readAll(mdx), oldIndex);
    EXPECT_EQ(expectConsistent(path), 13);
}

TEST(DbaseShared, LeftoversOfAnUncommittedRewriteGoWhenNobodyUsesTheTable)
{
    TempDir dir;
    const QString path = makeTable(dir, 4);
    const QByteArray table = testsupport::readAll(path);
    auto leaveLeftovers = [&] {
        for (const char *name : {"t.dbf.tmp", "t.mdx.tmp", "t.dbt.tmp", "t.dbf.commit.tmp"})
            dir.write(QString::fromLatin1(name), "half written");
    };
    dir.write(QStringLiteral("other.dbf.tmp"), "not ours");
    {
        // While another user has the table open, nothing is touched.
        auto user = dbase::openTable(path);
        leaveLeftovers();
        auto second = dbase::openTable(path);
        EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("t.mdx.tmp"))));
        EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("t.dbf.commit.tmp"))));
    }
    EXPECT_EQ(expectConsistent(path), 4); // opened alone: the leftovers go
    EXPECT_EQ(testsupport::readAll(path), table);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("other.dbf.tmp"))));
}

TEST(DbaseShared, PackingWhileAnotherProcessAppendsLosesNoSavedRecord)
{
    // One process packs again and again while another opens the table shared, appends a record,
    // deletes every fourth one it added, and closes; whatever it closed with must still be there.
    TempDir dir;
    const QString path = makeTable(dir, 10);
    constexpr int kRounds = 60;
    constexpr int kAppends = 300;
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    auto retryBusy = [](const std::function<void()> &op) {
        for (;;) {
            try {
                op();
                return true;
            } catch (const EDBEngineError &e) {
                if (e.errorCode() != dbierr::FILEBUSY)
                    return false;
                ::usleep(200);
            }
        }
    };
    auto report = [&](bool gone, const QString &key) {
        const QByteArray line = (gone ? QByteArray("-") : QByteArray("+")) + key.toLatin1() + '\n';
        return ::write(pipeFd[1], line.constData(), size_t(line.size())) == line.size();
    };
    const pid_t packer = ::fork();
    if (packer == 0) {
        // The packer goes on with the table after each pack, as the exclusive user it still is.
        ::close(pipeFd[0]);
        for (int round = 1; round <= kRounds; ++round) {
            const QString key = keyOf(QStringLiteral("P"), round);
            if (!retryBusy([&] {
                    auto t = dbase::openTable(path, {.exclusive = true});
                    t->pack({});
                    t->appendRecord({key, round, QStringLiteral("memo %1").arg(round)});
                    t->flush();
                }) ||
                !report(false, key))
                ::_exit(4);
        }
        ::_exit(0);
    }
    const pid_t appender = ::fork();
    if (appender == 0) {
        ::close(pipeFd[0]);
        for (int i = 1; i <= kAppends; ++i) {
            const QString key = keyOf(QStringLiteral("A"), i);
            const bool gone = i % 4 == 0;
            if (!retryBusy([&] {
                    auto t = dbase::openTable(path);
                    const qint64 n = t->appendRecord({key, i, QStringLiteral("memo %1").arg(i)});
                    if (gone)
                        t->setDeleted(n, true);
                    t->flush();
                }))
                ::_exit(5);
            // saved: the table is closed
            if (!report(gone, key))
                ::_exit(6);
        }
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    QByteArray reported;
    char buf[4096];
    for (ssize_t r; (r = ::read(pipeFd[0], buf, sizeof buf)) > 0;)
        reported.append(buf, r);
    ::close(pipeFd[0]);
    for (pid_t pid : {packer, appender}) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    QStringList kept, dropped;
    for (const QByteArray &line : reported.split('\n'))
        if (!line.isEmpty())
            (line[0] == '+' ? kept : dropped) << QString::fromLatin1(line.mid(1));
    ASSERT_EQ(kept.size() + dropped.size(), kAppends + kRounds);

    const qint64 n = expectConsistent(path);
    auto t = dbase::openTable(path, {.readOnly = true});
    std::set<QString> live;
    qint64 liveRecords = 0;
    for (qint64 r = 1; r <= n; ++r) {
        t->readRecord(r);
        if (t->isDeleted())
            continue;
        ++liveRecords;
        live.insert(t->value(0).toString().trimmed());
        if (!t->value(0).toString().startsWith(QLatin1Char('K')))
            EXPECT_EQ(t->value(2).toString(), QStringLiteral("memo %1").arg(t->value(1).toInt()));
    }
    int lost = 0;
    auto keys = t->openIndex(QStringLiteral("KEY"));
    for (const QString &k : std::as_const(kept)) {
        const bool found = live.count(k) == 1 && keys->seek({k}, true);
        lost += found ? 0 : 1;
    }
    for (const QString &k : std::as_const(dropped))
        EXPECT_EQ(live.count(k), 0u) << k.toStdString();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(liveRecords, 7 + kept.size()); // 10 made, every third deleted
    std::cout << "pack race: " << kRounds << " packs each followed by an exclusive append, " << kAppends
              << " shared appends, " << kept.size() << " records kept, " << lost << " lost\n";
}

namespace
{

// Walks a tag and gives its entries, (key values, record) in index order.
std::vector<std::pair<QString, qint64>> entriesOf(TableDriver &t, const QString &tag)
{
    std::vector<std::pair<QString, qint64>> out;
    auto c = t.openIndex(tag);
    c->first();
    while (c->next()) {
        t.readRecord(c->recNo());
        out.emplace_back(t.value(tag == QLatin1String("KEY") ? 0 : 1).toString(), c->recNo());
    }
    return out;
}

// A table of n records whose keys repeat (every key five times), so that equal keys span pages.
QString makeBigTable(const TempDir &dir, int n)
{
    const QString path = dir.file(QStringLiteral("t.dbf"));
    dbase::createTable(path, fields(), tags());
    auto t = dbase::openTable(path, {.exclusive = true});
    for (int i = 1; i <= n; ++i)
        t->appendRecord({keyOf(QStringLiteral("K"), (i * 7919) % (n / 5)), (i * 31) % 997, QVariant()});
    t->flush();
    return path;
}

} // namespace

TEST(DbaseShared, SharedChangesThatSplitPagesMatchARebuiltIndex)
{
    // Many shared edits and appends change the index page by page (equal keys across pages,
    // a descending numeric tag, pages split up to a new root); the result must be exactly the
    // index a rebuild makes of the same records.
    TempDir dir;
    const QString path = makeBigTable(dir, 3000);
    {
        auto a = dbase::openTable(path);
        auto b = dbase::openTable(path);
        for (int i = 0; i < 400; ++i) {
            TableDriver &t = i % 2 ? *a : *b;
            const qint64 r = 1 + (qint64(i) * 4099) % t.recordCount();
            t.writeRecord(r, {keyOf(QStringLiteral("K"), (i * 13) % 40), (i * 17) % 50 - 25, QVariant()});
            if (i % 4 == 0)
                t.appendRecord({keyOf(QStringLiteral("K"), i % 40), i, QVariant()});
            if (i % 50 == 0)
                t.flush();
        }
        a->flush();
        b->flush();
    }
    EXPECT_EQ(expectConsistent(path), 3100);
    std::vector<std::pair<QString, qint64>> key, num;
    {
        auto t = dbase::openTable(path, {.readOnly = true});
        key = entriesOf(*t, QStringLiteral("KEY"));
        num = entriesOf(*t, QStringLiteral("NUM"));
    }
    auto t = dbase::openTable(path, {.exclusive = true});
    t->rebuildIndexes({});
    EXPECT_EQ(entriesOf(*t, QStringLiteral("KEY")), key);
    EXPECT_EQ(entriesOf(*t, QStringLiteral("NUM")), num);
}

TEST(DbaseShared, SharedEditWritesOnlyThePagesItChanges)
{
    TempDir dir;
    const QString path = makeBigTable(dir, 20000);
    const QString mdx = dir.file(QStringLiteral("t.mdx"));
    const QByteArray before = testsupport::readAll(mdx);
    auto t = dbase::openTable(path);
    auto other = dbase::openTable(path);
    for (int i = 0; i < 20; ++i)
        t->writeRecord(1 + i * 997, {keyOf(QStringLiteral("E"), i), i, QVariant()});
    // The pages in use stay as they were (another user may be reading them): only the file
    // header and the two tag headers change in place; the changed pages are new ones behind.
    const QByteArray after = testsupport::readAll(mdx);
    ASSERT_GT(after.size(), before.size());
    EXPECT_LE(after.size() - before.size(), 20 * 2 * 6 * 1024);
    int changedInPlace = 0;
    for (qsizetype at = 0; at < before.size(); at += 512)
        changedInPlace += before.mid(at, 512) != after.mid(at, 512) ? 1 : 0;
    EXPECT_LE(changedInPlace, 3);
    auto c = other->openIndex(QStringLiteral("KEY"));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(c->seek({keyOf(QStringLiteral("E"), i)}, true)) << i;
        EXPECT_EQ(c->recNo(), 1 + i * 997);
    }
}

// An import killed at moments spread over its run: records changed in place and appended,
// exclusive (the import's way) and shared.
class DbaseImportKilled : public testing::TestWithParam<bool>
{
};

TEST_P(DbaseImportKilled, AtSpreadMomentsLeavesTheIndexInStep)
{
    const bool exclusive = GetParam();
    constexpr int kRecords = 2000;
    const int rounds = exclusive ? kRecords : kRecords / 10;
    // each record changed is reported; the last report comes before the final flush
    auto import = [&](const QString &p, testsupport::ChildProgress &progress) {
        auto t = dbase::openTable(p, {.exclusive = exclusive});
        int done = 0;
        for (int r = 1; r <= kRecords; r += exclusive ? 1 : 10) {
            t->writeRecord(r, {keyOf(QStringLiteral("I"), kRecords - r), -r, QVariant()});
            if (r % 20 == 1)
                t->appendRecord({keyOf(QStringLiteral("A"), r), r, QVariant()});
            progress.report(++done);
        }
        t->flush();
        return 0;
    };
    {
        TempDir model;
        const QString modelPath = makeBigTable(model, kRecords);
        QElapsedTimer clock;
        clock.start();
        const auto whole = testsupport::runKilledAtProgress(-1, 0, [&](auto &p) { return import(modelPath, p); });
        std::cout << "whole run: " << clock.elapsed() << " ms\n";
        ASSERT_EQ(whole.exitCode, 0);
        ASSERT_EQ(whole.progress, rounds);
        EXPECT_EQ(expectConsistent(modelPath), kRecords + kRecords / 20);
    }
    std::optional<TempDir> dir;
    QString path;
    int midway = 0;
    // Over the whole run, the last moment at its last record or its final flush.
    const auto moments = testsupport::spreadMoments(rounds / 12, rounds - 1, 12);
    const int killed = testsupport::killAtMoments(
        moments,
        [&] {
            dir.reset();
            dir.emplace();
            path = makeBigTable(*dir, kRecords);
        },
        [&](auto &p) { return import(path, p); },
        [&](const testsupport::KillMoment &, const testsupport::ChildEnd &end) {
            const qint64 n = expectConsistent(path);
            EXPECT_TRUE(n >= kRecords && n <= kRecords + kRecords / 20) << n;
            midway += end.killed && n > kRecords && n < kRecords + kRecords / 20 ? 1 : 0;
        });
    EXPECT_EQ(killed, int(moments.size()));
    std::cout << (exclusive ? "exclusive" : "shared") << " import: " << killed << " kills over " << rounds
              << " records, " << midway << " with part of the new records written\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, DbaseImportKilled, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Exclusive" : "Shared");
                         });

// Closing a shared table whose new records the index file does not cover yet, on a disk with
// no room for the index's note: the records are on disk and every user indexes them as they
// read the index, so nothing is lost and nothing is said; the next writer brings the index up.
TEST(DbaseShared, ClosingOnAFullDiskSaysNothingWhereNothingIsLost)
{
    for (const qint64 free : {qint64(0), qint64(8 * 1024), qint64(32 * 1024)}) {
        SCOPED_TRACE(free);
        testsupport::SmallDisk disk(4 << 20);
        WEX_REQUIRE_SMALL_DISK(disk);
        const QString path = makeTable(disk.dir(), 3000);
        TTable t;
        t.SetDatabaseName(disk.dir().path());
        t.SetTableName(QStringLiteral("t.dbf"));
        t.Open();
        for (int i = 1; i <= 5; ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("KEY"))->SetAsString(keyOf(QStringLiteral("A"), i));
            t.FieldByName(QStringLiteral("N"))->SetAsInteger(100000 + i);
            t.Post();
        }
        disk.leaveFree(free);
        try {
            t.Close();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the close said: " << e.what();
        }
        disk.leaveFree(-1);
        EXPECT_EQ(expectConsistent(path), 3005);
        auto r = dbase::openTable(path, {.readOnly = true});
        auto c = r->openIndex(QStringLiteral("KEY"));
        for (int i = 1; i <= 5; ++i)
            EXPECT_TRUE(c->seek({keyOf(QStringLiteral("A"), i)}, true)) << i;
    }
}
