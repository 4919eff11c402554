// Paradox tables written anew: a write keeps the file's level and block size, and a write killed
// at any of its file steps leaves the table as it was or as it was meant to become, with its
// primary index and blobs in step (checked through pxlib, which refuses an index that does not
// match its table).
#include "platform/bde/FileSwap.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "support/PxlibIndex.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
extern "C" {
#include <paradox.h> // no C++ guards of its own
}
#include <sys/wait.h>
#include <unistd.h>

using namespace bde;
using testsupport::copyFixture;
using testsupport::TempDir;

namespace
{

// Only the companions found beside the fixture are copied: the last two letters of the path are
// swapped, so paradox/CUSTOMER.DB also brings CUSTOMER.MB and CUSTOMER.PX if they exist. Returns
// the path of the copied table.
QString copyTable(const TempDir &dir, const QString &relative)
{
    const QString table = copyFixture(dir, relative);
    for (const char *ext : {"MB", "PX"}) {
        const QString companion = relative.left(relative.size() - 2) + QLatin1String(ext);
        if (QFile::exists(testsupport::fixture(companion)))
            copyFixture(dir, companion);
    }
    return table;
}

// The bytes of a head that tell a file's level: block size, version, and the data part's
// version words.
QByteArray levelBytes(const QString &path)
{
    // A file shorter than 0x5C bytes gives an empty array, which the level test rejects before it
    // edits, so that two unreadable heads cannot compare as equal.
    const QByteArray h = testsupport::readAll(path).left(0x5C);
    if (h.size() < 0x5C)
        return {};
    QByteArray out = h.mid(0x05, 1) + h.mid(0x39, 1);
    // Only heads of version byte 5 and up with type byte 0 or 2 add the four bytes at 0x58. Other
    // heads, such as a level 3 table or a primary index (type 1), are compared by two bytes alone.
    if (static_cast<unsigned char>(h[0x39]) >= 5 && (h[0x04] == 0 || h[0x04] == 2))
        out += h.mid(0x58, 4);
    return out;
}

// A Paradox 3 table (version byte 3, no data part in its head) with 4 KB blocks.
QString makeLevel3(const TempDir &dir)
{
    const QString path = dir.file(QStringLiteral("OLD3.DB"));
    pxdoc_t *doc = PX_new();
    FILE *fp = std::fopen(QFile::encodeName(path).constData(), "w+b");
    // The array and the names are heap memory that is not freed here, because pxlib keeps the
    // field array in its own head.
    auto *f = static_cast<pxfield_t *>(std::calloc(2, sizeof(pxfield_t)));
    f[0] = {strdup("Code"), pxfAlpha, 6, 0};
    f[1] = {strdup("Name"), pxfAlpha, 20, 0};
    EXPECT_EQ(PX_create_fp(doc, f, 2, fp, pxfFileTypNonIndexDB), 0);
    // Set after the create call, which fills in the head, and before the first record is put.
    doc->px_head->px_fileversion = 30;
    doc->px_head->px_maxtablesize = 4;
    doc->px_head->px_doscodepage = 850;
    PX_set_tablename(doc, "OLD3.DB");
    for (int i = 0; i < 40; ++i) {
        // 26 bytes are the two alpha fields, 6 + 20, so Name starts at offset 6; the zeros pad the
        // short texts. Forty records take 1040 bytes and fit in one 4 KB block.
        char rec[26] = {};
        const QByteArray code = QByteArray::number(100 + i), name = "name " + QByteArray::number(i);
        std::memcpy(rec, code.constData(), size_t(code.size()));
        std::memcpy(rec + 6, name.constData(), size_t(name.size()));
        EXPECT_GE(PX_put_recordn(doc, rec, i), 0);
    }
    PX_delete(doc);
    // The head is patched only once pxlib has let go of the document, so that it cannot write its
    // own values over these bytes. The stream was opened here and is still open after PX_delete.
    std::fseek(fp, 0x39, SEEK_SET);
    std::fputc(3, fp);
    std::fseek(fp, 0x25, SEEK_SET); // not encrypted (pxlib leaves a level 5 filler there)
    std::fwrite("\0\0\0\0", 1, 4, fp);
    std::fclose(fp);
    return path;
}

// The defaults stand for a table pxlib could not open: records = -1 equals no real count, so the
// comparisons in the tests fail.
struct PxInfo {
    int version = 0, blockKb = 0, records = -1;
    bool indexMatches = false;
};

// What pxlib makes of a table, and whether it takes its primary index.
PxInfo pxlibRead(const QString &path, const QString &pxPath)
{
    PxInfo info;
    pxdoc_t *doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) != 0) {
        PX_delete(doc);
        return info;
    }
    info.version = doc->px_head->px_fileversion;
    info.blockKb = doc->px_head->px_maxtablesize;
    info.records = doc->px_head->px_numrecords;
    pxdoc_t *idx = nullptr;
    if (!pxPath.isEmpty()) {
        idx = PX_new();
        // The checks run in order and stop at the first failure: the index opens, its content is
        // read, and only then is it offered to the table.
        info.indexMatches = PX_open_file(idx, QFile::encodeName(pxPath).constData()) == 0 &&
                            PX_read_primary_index(idx) == 0 && testsupport::pxlibAddPrimaryIndex(doc, idx);
    }
    // The table goes first because it may still refer to the index.
    PX_delete(doc);
    if (idx)
        PX_delete(idx); // the table does not free the index it was given
    return info;
}

// longer than the field's leader, so that it lies in the blob file
const QString kLongMemo = QStringLiteral("a memo written in the rewrite, ").repeated(8);

} // namespace

// One table to edit and what pxlib must report of it afterwards. version is in pxlib's tenfold
// form: 30 is level 3, 40 is level 4.
struct LevelCase {
    const char *name;
    std::function<QString(const TempDir &)> make;
    int field; // a text field to edit
    int version, blockKb;
};

class ParadoxRewriteLevel : public testing::TestWithParam<LevelCase>
{
};

// Edits record 2 through the driver, then checks the result three ways: the head bytes against
// those taken before, pxlib's reading of table and index, and a second opening by the driver.
TEST_P(ParadoxRewriteLevel, EditingOneFieldKeepsLevelAndBlockSize)
{
    const LevelCase &c = GetParam();
    // The name prefix matters: a case that copies a fixture must start with "Fixture", while
    // Level3 builds its own table and needs none.
    if (QString::fromLatin1(c.name).startsWith(QLatin1String("Fixture")))
        WEX_REQUIRE_FIXTURES();
    TempDir dir;
    const QString path = c.make(dir);
    // An empty path means the table has no primary index, and the index checks below are skipped.
    const QString px = QFileInfo::exists(dir.file(QFileInfo(path).completeBaseName() + QStringLiteral(".PX")))
                           ? dir.file(QFileInfo(path).completeBaseName() + QStringLiteral(".PX"))
                           : QString();
    const QByteArray before = levelBytes(path);
    const QByteArray pxBefore = px.isEmpty() ? QByteArray() : levelBytes(px);
    ASSERT_FALSE(before.isEmpty());
    qint64 count = 0;
    {
        // The inner scope closes the table before its bytes are read back.
        auto t = paradox::openTable(path);
        count = t->recordCount();
        t->readRecord(2);
        QVariantList v = t->values();
        v[c.field] = QStringLiteral("changed");
        t->writeRecord(2, v);
        t->flush();
    }
    EXPECT_EQ(levelBytes(path).toHex().toStdString(), before.toHex().toStdString());
    if (!px.isEmpty())
        EXPECT_EQ(levelBytes(px).toHex().toStdString(), pxBefore.toHex().toStdString());
    const PxInfo info = pxlibRead(path, px);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.blockKb, c.blockKb);
    EXPECT_EQ(info.records, count);
    if (!px.isEmpty())
        EXPECT_TRUE(info.indexMatches);
    auto t = paradox::openTable(path, {.readOnly = true});
    EXPECT_EQ(t->level(), c.version / 10);
    // The edited record is looked for by its content rather than at number 2, so the check does
    // not depend on its position.
    bool found = false;
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        found = found || t->value(c.field).toString() == QLatin1String("changed");
    }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ParadoxRewriteLevel,
    testing::Values(LevelCase{"Level3", makeLevel3, 1, 30, 4},
                    LevelCase{"FixtureLevel4",
                              [](const TempDir &d) { return copyTable(d, QStringLiteral("paradox/AREA-PDX/AREACODE.DB")); },
                              1, 40, 2}),
    [](const testing::TestParamInfo<LevelCase> &i) { return std::string(i.param.name); });

// Each write is killed (SIGKILL) at every one of its file steps in turn.
struct KillCase {
    const char *name;
    std::function<void(const QString &)> op;
    // The untouched table has 20 records. An edit leaves 20, emptying or creating over it leaves
    // 0.
    qint64 after; // records once done
};

class ParadoxRewriteKilled : public testing::TestWithParam<KillCase>
{
};

// Each round takes a fresh copy, lets a forked child run the operation with the kill set for one
// step, and inspects the table in the parent. The first child to exit normally has outrun the last
// step: with 6 steps, round 7 ends the loop and steps becomes 6.
TEST_P(ParadoxRewriteKilled, AtEveryStepLeavesAWholeTable)
{
    WEX_REQUIRE_FIXTURES();
    const KillCase &c = GetParam();
    int steps = 0;
    for (int step = 1;; ++step) {
        // Ends the loop should the child be killed in every round.
        ASSERT_LT(step, 40);
        SCOPED_TRACE(step);
        TempDir dir;
        const QString path = copyTable(dir, QStringLiteral("paradox/CUSTOMER.DB"));
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Set in the child only, so the parent's own opening of the table below is not killed.
            setExitAtRewriteStep(step);
            try {
                // The child leaves through _exit on both ways out, so it never returns into the
                // test runner. An exception gives status 3, which fails the assertion in the
                // parent.
                c.op(path);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

        // opened as the next user would: the interrupted write is finished or undone
        auto t = paradox::openTable(path);
        const qint64 n = t->recordCount();
        // For EditOne both numbers are 20, so there the count of changed records has to tell old
        // from new.
        EXPECT_TRUE(n == 20 || n == c.after) << n;
        int changed = 0;
        for (qint64 r = 1; r <= n; ++r) {
            t->readRecord(r);
            const bool company = t->value(1).toString() == QLatin1String("Killed Ltd");
            const bool memo = t->value(8).toString() == kLongMemo;
            EXPECT_EQ(company, memo) << "record " << r << ": its blob is in step with it";
            changed += company ? 1 : 0;
        }
        // Closed before pxlib reads the files and the folder is searched for leftovers.
        t.reset();
        const PxInfo info = pxlibRead(path, dir.file(QStringLiteral("CUSTOMER.PX")));
        EXPECT_EQ(info.records, n);
        EXPECT_TRUE(info.indexMatches) << "the primary index belongs to the table";
        EXPECT_EQ(info.version, 70);
        const QStringList left =
            QDir(dir.path()).entryList({QStringLiteral("*.tmp"), QStringLiteral("*.commit"), QStringLiteral("*.rewrite"),
                                        QStringLiteral("*.new"), QStringLiteral("*.pxj")},
                                       QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        if (!killed) {
            EXPECT_EQ(n, c.after);
            // A finished edit shows in exactly one record; the other two operations leave none to
            // look at.
            EXPECT_EQ(changed, c.after == 0 ? 0 : 1);
            steps = step - 1;
            break;
        }
    }
    // Without this, an operation that never reached a kill step would pass in the first round with
    // steps at 0.
    EXPECT_GE(steps, 4);
    std::cout << "paradox " << c.name << ": killed at each of " << steps << " file steps, table whole every time\n";
}

INSTANTIATE_TEST_SUITE_P(
    Ops, ParadoxRewriteKilled,
    testing::Values(KillCase{"EditOne",
                             [](const QString &p) {
                                 auto t = paradox::openTable(p);
                                 t->readRecord(5);
                                 QVariantList v = t->values();
                                 v[1] = QStringLiteral("Killed Ltd");
                                 // The memo has 8 x 31 = 248 characters. Changing it together with
                                 // field 1 makes the write touch both the table and its blobs,
                                 // which the parent then compares record by record.
                                 v[8] = kLongMemo;
                                 t->writeRecord(5, v);
                                 t->flush();
                             },
                             20},
                    KillCase{"Empty",
                             [](const QString &p) {
                                 auto t = paradox::openTable(p, {.exclusive = true});
                                 t->emptyTable();
                                 t->flush();
                             },
                             0},
                    KillCase{"CreateOver",
                             [](const QString &p) {
                                 QList<FieldDesc> fields;
                                 QList<IndexDesc> indexes;
                                 {
                                     // The definitions are taken from the table itself, and the
                                     // reader is closed before the file is replaced.
                                     auto t = paradox::openTable(p, {.readOnly = true});
                                     fields = t->fields();
                                     indexes = t->indexes();
                                 }
                                 paradox::CreateOptions o;
                                 o.replace = true;
                                 paradox::createTable(p, fields, indexes, o);
                             },
                             0}),
    [](const testing::TestParamInfo<KillCase> &i) { return std::string(i.param.name); });
