// A dBase table held alone (exclusive), killed (SIGKILL) at every file step of a mix of posts:
// every post that returned is in the file, with its memo and its index entry, and the post the
// kill cut short is there whole or not at all.
#include "DbaseIdTable.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/dbase/FileSwap.h"
#include "support/TestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bde;
using testsupport::TempDir;

namespace
{

struct Row {
    QString id, name, note;
    bool deleted = false;
};

struct Post {
    enum Kind { Append, Edit, Delete } kind;
    int recNo; // Edit, Delete
    Row row;   // Append, Edit
};

const QString kLong = QString(700, QLatin1Char('m'));

// Twelve posts: appends with and without memos, edits of old and new records (a key that
// moves, a memo that grows) and deletes.
const std::vector<Post> &posts()
{
    static const std::vector<Post> list = {
        {Post::Append, 0, {QStringLiteral("N4"), QStringLiteral("fourth"), QString()}},
        {Post::Append, 0, {QStringLiteral("N5"), QStringLiteral("fifth"), QStringLiteral("memo five")}},
        {Post::Edit, 1, {QStringLiteral("A9"), QStringLiteral("first again"), QStringLiteral("one")}},
        {Post::Append, 0, {QStringLiteral("N6"), QStringLiteral("sixth"), kLong}},
        {Post::Delete, 2, {}},
        {Post::Append, 0, {QStringLiteral("N7"), QStringLiteral("seventh"), QString()}},
        {Post::Edit, 4, {QStringLiteral("N4"), QStringLiteral("fourth edited"), QStringLiteral("now a memo")}},
        {Post::Append, 0, {QStringLiteral("N8"), QStringLiteral("eighth"), QStringLiteral("memo eight")}},
        {Post::Append, 0, {QStringLiteral("N9"), QStringLiteral("ninth"), QString()}},
        {Post::Edit, 3, {QStringLiteral("C3"), QStringLiteral("third"), kLong}},
        {Post::Append, 0, {QStringLiteral("NA"), QStringLiteral("tenth"), QStringLiteral("memo ten")}},
        {Post::Delete, 5, {}},
    };
    return list;
}

std::vector<Row> initialRows()
{
    return {{QStringLiteral("A1"), QStringLiteral("first"), QStringLiteral("one")},
            {QStringLiteral("B2"), QStringLiteral("second"), QString()},
            {QStringLiteral("C3"), QStringLiteral("third"), QStringLiteral("three")}};
}

// The table after the first n posts.
std::vector<Row> model(size_t n)
{
    std::vector<Row> rows = initialRows();
    for (size_t i = 0; i < n; ++i) {
        const Post &p = posts()[i];
        if (p.kind == Post::Append)
            rows.push_back(p.row);
        else if (p.kind == Post::Edit)
            rows[size_t(p.recNo - 1)] = {p.row.id, p.row.name, p.row.note, rows[size_t(p.recNo - 1)].deleted};
        else
            rows[size_t(p.recNo - 1)].deleted = true;
    }
    return rows;
}

QVariantList valuesOf(const Row &r)
{
    return {r.id, r.name, r.note.isEmpty() ? QVariant() : QVariant(r.note)};
}

QString makeTable(const TempDir &dir)
{
    const QString path = dir.file(QStringLiteral("t.dbf"));
    dbaseidtable::create(path);
    auto t = dbase::openTable(path, {.exclusive = true});
    for (const Row &r : initialRows())
        t->appendRecord(valuesOf(r));
    t->flush();
    return path;
}

// The table as the next user to open it reads it.
std::vector<Row> readBack(const QString &path)
{
    auto t = dbase::openTable(path);
    std::vector<Row> rows;
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        rows.push_back({t->value(0).toString(), t->value(1).toString(), t->value(2).toString(), t->isDeleted()});
    }
    // every record is found by its key where it is
    auto ix = t->openIndex(QStringLiteral("ID"));
    EXPECT_EQ(ix->keyCount(), qint64(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(ix->seek({rows[i].id}, true)) << rows[i].id.toStdString();
        EXPECT_EQ(ix->recNo(), qint64(i + 1)) << rows[i].id.toStdString();
    }
    return rows;
}

bool sameRows(const std::vector<Row> &a, const std::vector<Row> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].note != b[i].note || a[i].deleted != b[i].deleted)
            return false;
    return true;
}

std::string describe(const std::vector<Row> &rows)
{
    std::string out;
    for (const Row &r : rows)
        out += (r.deleted ? "*" : "") + r.id.toStdString() + "/" + r.name.toStdString() + "/" +
               std::to_string(r.note.size()) + " ";
    return out;
}

TEST(DbaseHeldAlone, KilledAtEveryFileStepOfPostsKeepsEveryPostThatReturned)
{
    int kills = 0;
    int killsAfterAPost = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 200);
        SCOPED_TRACE(step);
        TempDir dir;
        const QString path = makeTable(dir);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            dbase::setExitAtRewriteStep(step);
            try {
                auto t = dbase::openTable(path, {.exclusive = true});
                for (const Post &p : posts()) {
                    if (p.kind == Post::Append) {
                        t->appendRecord(valuesOf(p.row));
                    } else if (p.kind == Post::Edit) {
                        t->readRecord(p.recNo);
                        t->writeRecord(p.recNo, valuesOf(p.row));
                    } else {
                        t->setDeleted(p.recNo, true);
                    }
                    // the post returned: the parent may count on it from here
                    const char done = 1;
                    if (::write(pipeFds[1], &done, 1) != 1)
                        ::_exit(4);
                }
                t->flush();
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        size_t returned = 0;
        char buf[64];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            returned += size_t(n);
        ::close(pipeFds[0]);
        const std::vector<Row> got = readBack(path);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(returned, posts().size());
            EXPECT_TRUE(sameRows(got, model(posts().size()))) << describe(got);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++kills;
        if (returned > 0)
            ++killsAfterAPost;
        // the posts that returned, and the one cut short whole or not at all
        const bool asReturned = sameRows(got, model(returned));
        const bool withNext = returned < posts().size() && sameRows(got, model(returned + 1));
        EXPECT_TRUE(asReturned || withNext) << returned << " posts returned; the table: " << describe(got);
    }
    // every post has a step of its own, the appends too
    EXPECT_GE(kills, int(posts().size()));
    EXPECT_GE(killsAfterAPost, int(posts().size()) - 1);
}

} // namespace
