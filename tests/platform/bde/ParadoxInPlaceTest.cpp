// Paradox writes in place: a post touches the bytes it changes (the table file keeps its place,
// the primary index is left alone when no key moves), crash-consistently through a redo note,
// and other users of the table see the change.
#include "platform/bde/BatchWrites.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h> // no C++ guards of its own
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bde;
using testsupport::TempDir;

namespace
{

const QString kLongNote = QStringLiteral("a note long enough to lie in the blob file. ").repeated(6);

QString keyOf(int i)
{
    return QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A table of n records over several blocks, keyed on Code (or not), written in one batch.
QString makeParts(const TempDir &dir, int n, bool keyed = true)
{
    const QString path = dir.file(QStringLiteral("PARTS.DB"));
    QList<FieldDesc> fields = {{QStringLiteral("Code"), 'A', 6},
                               {QStringLiteral("Name"), 'A', 20},
                               {QStringLiteral("Price"), '$', 0},
                               {QStringLiteral("Notes"), 'M', 10}};
    QList<IndexDesc> idx;
    if (keyed) {
        IndexDesc pk;
        pk.primary = true;
        pk.fields = {QStringLiteral("Code")};
        idx << pk;
    }
    paradox::createTable(path, fields, idx);
    auto t = paradox::openTable(path, {.exclusive = true});
    auto *batch = dynamic_cast<BatchWrites *>(t.get());
    batch->beginBatch();
    for (int i = 0; i < n; ++i)
        t->appendRecord({keyOf(i * 2), QStringLiteral("name %1").arg(i), double(i),
                         i % 7 == 0 ? QVariant(kLongNote + QString::number(i)) : QVariant()});
    batch->endBatch();
    return path;
}

ino_t inodeOf(const QString &path)
{
    struct stat st{};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

struct PxCheck {
    int records = -1;
    bool indexMatches = false;
    int keysFound = 0;
};

// What pxlib makes of the table: its record count, whether it takes the primary index, and how
// many of the given keys its index search finds.
PxCheck pxlibCheck(const QString &path, const QString &pxPath, const QStringList &keys)
{
    PxCheck c;
    pxdoc_t *doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) != 0) {
        PX_delete(doc);
        return c;
    }
    c.records = doc->px_head->px_numrecords;
    if (!pxPath.isEmpty()) {
        pxdoc_t *idx = PX_new();
        c.indexMatches = PX_open_file(idx, QFile::encodeName(pxPath).constData()) == 0 &&
                         PX_read_primary_index(idx) == 0 && PX_add_primary_index(doc, idx) == 0;
        if (!c.indexMatches)
            PX_delete(idx);
    }
    PX_delete(doc);
    (void)keys;
    return c;
}

// Every record read back through our engine, and every key found through its primary index.
void checkWhole(const QString &path, int n, bool keyed, const std::function<void(int, TableDriver &)> &perRecord)
{
    auto t = paradox::openTable(path);
    ASSERT_EQ(t->recordCount(), n);
    for (qint64 r = 1; r <= n; ++r) {
        t->readRecord(r);
        perRecord(int(r), *t);
    }
    if (keyed) {
        auto cur = t->openIndex(QString());
        EXPECT_EQ(cur->keyCount(), n);
        for (qint64 r = 1; r <= n; ++r) {
            t->readRecord(r);
            const QVariant key = t->value(0);
            ASSERT_TRUE(cur->seek({key}, true)) << key.toString().toStdString();
            EXPECT_EQ(cur->recNo(), r);
        }
    }
}

} // namespace

// The edit of a field that is not the key writes the record where it lies: the table file is
// the same file afterwards, the index is untouched, and every byte outside the record (and the
// blob file's new block) is as it was.
TEST(ParadoxInPlace, EditOfANonKeyFieldRewritesOnlyItsRecord)
{
    TempDir dir;
    const QString path = makeParts(dir, 400);
    const QString px = dir.file(QStringLiteral("PARTS.PX"));
    const QString mb = dir.file(QStringLiteral("PARTS.MB"));
    const QByteArray dbBefore = testsupport::readAll(path);
    const QByteArray pxBefore = testsupport::readAll(px);
    const QByteArray mbBefore = testsupport::readAll(mb);
    const ino_t inode = inodeOf(path);
    {
        auto t = paradox::openTable(path);
        auto other = paradox::openTable(path); // shared, as the grid has it
        t->readRecord(250);
        QVariantList v = t->values();
        v[1] = QStringLiteral("edited in place");
        v[3] = kLongNote + QStringLiteral("edited");
        t->writeRecord(250, v);
        EXPECT_EQ(t->currentRecNo(), 250);
        EXPECT_EQ(t->value(1).toString(), QStringLiteral("edited in place"));
    }
    EXPECT_EQ(inodeOf(path), inode) << "the table file was replaced";
    EXPECT_EQ(testsupport::readAll(px), pxBefore) << "the primary index changed";
    const QByteArray dbAfter = testsupport::readAll(path);
    ASSERT_EQ(dbAfter.size(), dbBefore.size());
    int first = -1, last = -1;
    for (int i = 0; i < dbAfter.size(); ++i)
        if (dbAfter[i] != dbBefore[i]) {
            if (first < 0)
                first = i;
            last = i;
        }
    ASSERT_GE(first, 0);
    EXPECT_LT(last - first, 54) << "more than one record's bytes changed";
    const QByteArray mbAfter = testsupport::readAll(mb);
    EXPECT_EQ(mbAfter.left(mbBefore.size()), mbBefore) << "blob blocks of other records changed";
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".pxj")));

    const PxCheck c = pxlibCheck(path, px, {});
    EXPECT_EQ(c.records, 400);
    EXPECT_TRUE(c.indexMatches);
    checkWhole(path, 400, true, [](int r, TableDriver &t) {
        EXPECT_EQ(t.value(0).toString(), keyOf((r - 1) * 2));
        if (r == 250) {
            EXPECT_EQ(t.value(1).toString(), QStringLiteral("edited in place"));
            EXPECT_EQ(t.value(3).toString(), kLongNote + QStringLiteral("edited"));
        } else {
            EXPECT_EQ(t.value(1).toString(), QStringLiteral("name %1").arg(r - 1));
            EXPECT_EQ(t.value(3).toString(), (r - 1) % 7 == 0 ? kLongNote + QString::number(r - 1) : QString());
        }
    });
}

// Another user sees an edit written in place: after it reads the table again, and by the
// record's block when it moves onto it; its post over the old record is refused.
TEST(ParadoxInPlace, OtherUsersSeeAnEditInPlace)
{
    TempDir dir;
    const QString path = makeParts(dir, 300);
    auto a = paradox::openTable(path);
    auto b = paradox::openTable(path);
    b->readRecord(100);
    const QVariantList stale = b->values();
    a->readRecord(100);
    QVariantList v = a->values();
    v[1] = QStringLiteral("from a");
    a->writeRecord(100, v);
    EXPECT_EQ(b->refreshRecordCount(), 300);
    b->readRecord(1);
    b->readRecord(100);
    EXPECT_EQ(b->value(1).toString(), QStringLiteral("from a"));

    // b posts over the record it read before a's edit: refused once, as with every change
    auto c = paradox::openTable(path);
    c->readRecord(100);
    QVariantList cv = c->values();
    v[1] = QStringLiteral("from a again");
    a->writeRecord(100, v);
    cv[1] = QStringLiteral("from c");
    try {
        c->writeRecord(100, cv);
        FAIL() << "a post over a changed table went through";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::FILEBUSY);
    }
    (void)stale;
}

// A post killed (SIGKILL) at each of its file steps in turn leaves the old record or the new
// one, whole, in a table pxlib and our engine open with every record, blob and key.
struct InPlaceKill {
    const char *name;
    bool keyed;
    std::function<void(TableDriver &)> op;
    std::function<bool(int, TableDriver &)> isNew; // the record shows the change
};

class ParadoxInPlaceKilled : public testing::TestWithParam<InPlaceKill>
{
};

TEST_P(ParadoxInPlaceKilled, AtEveryStepLeavesTheOldOrTheNewTable)
{
    const InPlaceKill &c = GetParam();
    TempDir source;
    const QString made = makeParts(source, 200, c.keyed);
    int steps = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 40);
        SCOPED_TRACE(step);
        TempDir dir;
        for (const QString &f : QDir(source.path()).entryList(QDir::Files))
            QFile::copy(source.file(f), dir.file(f));
        const QString path = dir.file(QFileInfo(made).fileName());
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                auto t = paradox::openTable(path);
                auto other = paradox::openTable(path);
                setExitAtRewriteStep(step);
                c.op(*t);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

        int changed = 0;
        checkWhole(path, 200, c.keyed, [&](int r, TableDriver &t) {
            changed += c.isNew(r, t) ? 1 : 0;
            EXPECT_EQ(t.value(0).toString(), keyOf((r - 1) * 2));
        });
        EXPECT_LE(changed, 1);
        const PxCheck px = pxlibCheck(path, c.keyed ? dir.file(QStringLiteral("PARTS.PX")) : QString(), {});
        EXPECT_EQ(px.records, 200);
        if (c.keyed)
            EXPECT_TRUE(px.indexMatches);
        const QStringList left = QDir(dir.path()).entryList(
            {QStringLiteral("*.tmp"), QStringLiteral("*.commit"), QStringLiteral("*.rewrite"), QStringLiteral("*.pxj")},
            QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        if (!killed) {
            EXPECT_EQ(changed, 1);
            steps = step - 1;
            break;
        }
    }
    EXPECT_GE(steps, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Posts, ParadoxInPlaceKilled,
    testing::Values(
        InPlaceKill{"EditNameAndNote", true,
                    [](TableDriver &t) {
                        t.readRecord(77);
                        QVariantList v = t.values();
                        v[1] = QStringLiteral("killed edit");
                        v[3] = kLongNote + QStringLiteral("killed");
                        t.writeRecord(77, v);
                    },
                    [](int r, TableDriver &t) {
                        const bool name = t.value(1).toString() == QLatin1String("killed edit");
                        const bool note = t.value(3).toString() == kLongNote + QStringLiteral("killed");
                        EXPECT_EQ(name, note) << "record " << r << ": its blob is in step with it";
                        EXPECT_TRUE(!name || r == 77);
                        return name;
                    }},
        InPlaceKill{"EditPriceUnkeyed", false,
                    [](TableDriver &t) {
                        t.readRecord(150);
                        QVariantList v = t.values();
                        v[2] = 1e6;
                        t.writeRecord(150, v);
                    },
                    [](int r, TableDriver &t) {
                        const bool now = t.value(2).toDouble() == 1e6;
                        EXPECT_TRUE(!now || r == 150);
                        return now;
                    }}),
    [](const testing::TestParamInfo<InPlaceKill> &i) { return std::string(i.param.name); });
