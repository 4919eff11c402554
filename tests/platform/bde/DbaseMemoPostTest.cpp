// A post of a dBase record whose memo changes, cut short by a kill at any of its file steps or
// by a disk that fills up: the table holds the record as it was with its old memo, or as posted
// with its new one, never the old record with the new memo; a failure says the disk is full
// and is reported only for a post that is not on disk.
#include "DbaseIdTable.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/dbase/FileSwap.h"
#include "support/TestSupport.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bde;
using testsupport::TempDir;

namespace
{

const QString kOldNote = QString(700, QLatin1Char('a'));
const QString kNewNote = QString(600, QLatin1Char('b')); // fits in the old note's blocks

struct MemoCase {
    const char *name;
    bool shared;   // the table is open for others: the post compares under the record's lock
    bool indexed;  // an index on ID
    bool keyMoves; // the post changes the key as well
};

void PrintTo(const MemoCase &c, std::ostream *os)
{
    *os << c.name;
}

// ID C(6), NAME C(10), NOTES M; three records, the second NAME "old" with a long note.
QString makeTable(const TempDir &dir, const MemoCase &c)
{
    const QString path = dir.file(QStringLiteral("t.dbf"));
    dbaseidtable::create(path, 10, c.indexed);
    auto t = dbase::openTable(path, {.exclusive = true});
    t->appendRecord({QStringLiteral("A1"), QStringLiteral("first"), QStringLiteral("one")});
    t->appendRecord({QStringLiteral("B2"), QStringLiteral("old"), kOldNote});
    t->appendRecord({QStringLiteral("C3"), QStringLiteral("third"), QStringLiteral("three")});
    t->flush();
    return path;
}

// The post of record 2, as the dataset makes it: a shared table's compared under its lock.
void postRecord(const QString &path, const MemoCase &c)
{
    auto t = dbase::openTable(path, {.exclusive = !c.shared});
    t->rereadRecord(2);
    const QByteArray image = t->recordImage();
    const QVariantList values{c.keyMoves ? QStringLiteral("B9") : QStringLiteral("B2"), QStringLiteral("new"), kNewNote};
    if (c.shared)
        t->writeRecordIfUnchanged(2, values, image);
    else
        t->writeRecord(2, values);
    t->flush();
}

enum class State { Old, New, Mixed };

// What record 2 holds, read by the next user to open the table (the other records unchanged).
State stateOf(const QString &path, const MemoCase &c)
{
    auto t = dbase::openTable(path);
    EXPECT_EQ(t->recordCount(), 3);
    t->readRecord(1);
    EXPECT_EQ(t->value(2).toString(), QStringLiteral("one"));
    t->readRecord(3);
    EXPECT_EQ(t->value(2).toString(), QStringLiteral("three"));
    t->readRecord(2);
    const QString id = t->value(0).toString(), name = t->value(1).toString(), note = t->value(2).toString();
    if (c.indexed) {
        auto ix = t->openIndex(QStringLiteral("ID"));
        EXPECT_TRUE(ix->seek({id}, true)) << id.toStdString();
        EXPECT_EQ(ix->recNo(), 2);
    }
    if (id == QStringLiteral("B2") && name == QStringLiteral("old") && note == kOldNote)
        return State::Old;
    if (id == (c.keyMoves ? QStringLiteral("B9") : QStringLiteral("B2")) && name == QStringLiteral("new") &&
        note == kNewNote)
        return State::New;
    ADD_FAILURE() << "record 2 half posted: " << id.toStdString() << " " << name.toStdString() << " note of "
                  << note.size() << " '" << note.left(1).toStdString() << "'";
    return State::Mixed;
}

class DbaseMemoPost : public testing::TestWithParam<MemoCase>
{
};

TEST_P(DbaseMemoPost, KilledAtEveryFileStepLeavesTheRecordWithItsOwnMemo)
{
    const MemoCase &c = GetParam();
    int kills = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 40);
        SCOPED_TRACE(step);
        TempDir dir;
        const QString path = makeTable(dir, c);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dbase::setExitAtRewriteStep(step);
            try {
                postRecord(path, c);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const State s = stateOf(path, c);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(s, State::New);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++kills;
    }
    EXPECT_GE(kills, 2); // the memo's own steps at least
}

TEST_P(DbaseMemoPost, ADiskFillingUpAtAnyWriteFailsOnlyAPostThatIsNotOnDisk)
{
    const MemoCase &c = GetParam();
    int failures = 0;
    for (int write = 1;; ++write) {
        ASSERT_LT(write, 60);
        SCOPED_TRACE(write);
        TempDir dir;
        const QString path = makeTable(dir, c);
        bool threw = false;
        {
            struct Seam {
                ~Seam() { setFailWritesFrom(0); }
            } seam;
            setFailWritesFrom(write);
            try {
                postRecord(path, c);
            } catch (const EDBEngineError &e) {
                threw = true;
                EXPECT_TRUE(e.message().contains(QStringLiteral("The disk is full."))) << e.what();
            }
        }
        const State s = stateOf(path, c);
        if (!threw) {
            EXPECT_EQ(s, State::New);
            break;
        }
        // a failure is reported only for a post that is not on disk
        EXPECT_EQ(s, State::Old);
        ++failures;
    }
    EXPECT_GE(failures, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DbaseMemoPost,
                         testing::Values(MemoCase{"alone", false, false, false},
                                         MemoCase{"alone_indexed_key_moves", false, true, true},
                                         MemoCase{"shared", true, false, false},
                                         MemoCase{"shared_indexed", true, true, false},
                                         MemoCase{"shared_indexed_key_moves", true, true, true}),
                         [](const testing::TestParamInfo<MemoCase> &i) { return std::string(i.param.name); });

} // namespace
