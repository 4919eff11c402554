// Rubrix's link cut short by a kill (SIGKILL) at every file step of the rebuild's swap and at
// moments spread over its copy and the filling of the codes, placed by the link's own progress
// so that a busy machine moves none of them past the end: the data table opens afterwards with every
// record and memo, and each tag holds one right entry per record.
#include "menuwizard/MenuConvert.h"
#include "RubrixTestSupport.h"
#include "menuwizard/RubrixTexts.h"
#include "menuwizard/RubrixUtils.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/gui/MessageAnswerer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace rubrix;
using namespace rubrixtest;
using testsupport::TempDir;

namespace
{

// The standard menu's codes by letter path.
const QMap<QString, QString> kCodes{{"A", "01"}, {"AB", "0102"}, {"AC", "0103"}, {"B", "02"}, {"BA", "0201"}, {"C", "03"}};

struct Source {
    QString key, name, note;
    bool deleted;
};

// Record i of the data tables: keys the menu has and one it lacks, a memo on most, every
// seventh deleted.
Source sourceRow(int i)
{
    static const QStringList keys{"AB", "B", "ZZ", "C", "BA", "AC", "A"};
    return {keys[i % keys.size()], QStringLiteral("record %1").arg(i),
            i % 5 == 4 ? QString() : QStringLiteral("memo of record %1").arg(i), i % 7 == 3};
}

// KOMP.DBF: NAME (tagged), KOMPONENT, NOTE (memo) and, when asked, MENULINK (tagged) holding
// "old".
QString makeData(const TempDir &dir, int n, bool withLink)
{
    QList<bde::FieldDesc> fields{{"NAME", 'C', 20, 0, bde::FieldKind::String, false},
                                 {"KOMPONENT", 'C', 10, 0, bde::FieldKind::String, false},
                                 {"NOTE", 'M', 10, 0, bde::FieldKind::Memo, false}};
    QList<bde::IndexDesc> tags{{"NAME", "NAME", {"NAME"}}};
    if (withLink) {
        fields << bde::FieldDesc{"MENULINK", 'C', 10, 0, bde::FieldKind::String, false};
        tags << bde::IndexDesc{"MENULINK", "MENULINK", {"MENULINK"}};
    }
    const QString path = dir.file("KOMP.DBF");
    bde::dbase::createTable(path, fields, tags);
    bde::OpenOptions alone;
    alone.exclusive = true;
    auto t = bde::dbase::openTable(path, alone);
    for (int i = 0; i < n; ++i) {
        const Source s = sourceRow(i);
        QVariantList row{s.name, s.key, s.note.isEmpty() ? QVariant() : QVariant(s.note)};
        if (withLink)
            row << QStringLiteral("old");
        const qint64 r = t->appendRecord(row);
        if (s.deleted)
            t->setDeleted(r, true);
    }
    t->flush();
    return path;
}

// Converts the standard DOS table file and links KOMP.DBF to it (an existing MENULINK is
// filled); the tables are closed at the end. onProgress sees the view at every step it is shown.
bool convertAndLink(const QString &tab, const std::function<void()> &beforeLink = {},
                    const std::function<void(const RecordingView &)> &onProgress = {})
{
    RecordingView view;
    if (onProgress)
        view.onProcess = [&] { onProgress(view); };
    TMenuConverter conv(&view);
    wex::gui::ScriptedAnswers answers;
    answers.setFallback([](const wex::gui::MessageRequest &) {
        wex::gui::MessageAnswer yes;
        yes.result = 1;
        return yes;
    });
    conv.SetTabFile(tab);
    if (!conv.CheckTabTable() || !conv.CheckMenuTable() || !conv.ConvertTable())
        return false;
    if (beforeLink)
        beforeLink();
    const bool ok = conv.LinkDataTable();
    conv.Table.Close();
    conv.MenuTable.Close();
    conv.TabTable.Close();
    return ok;
}

// Runs op in a child process; 86 when it was killed, else its exit code.
int inChild(const std::function<bool()> &op)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = false;
        try {
            ok = op();
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return 86;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A moment of the link, told by the link's own progress: the copy of the rebuild or the filling
// of the codes, and how far its gauge got.
enum class Stage { Copy, Fill };
struct Moment {
    Stage stage;
    int position;
};

// Links as convertAndLink does in a child process, which waits where it first reaches the moment
// until it is let go; it is killed afterUs microseconds after that, in the middle of whatever it
// writes then (a load that slows it makes the kill land earlier, never after the end), or, with
// afterUs < 0, right where it waits. 86 when it was killed, else its exit code; reached tells
// whether it came to the moment.
int linkKilledAt(const QString &tab, Moment at, int afterUs, bool *reached)
{
    int toParent[2], toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        const QString copying = ResStr(47), filling = ResStr(48);
        bool waited = false;
        bool ok = false;
        try {
            ok = convertAndLink(tab, {}, [&](const RecordingView &view) {
                if (waited || view.commands.isEmpty())
                    return;
                const QString &now = view.commands.last();
                const bool there = (at.stage == Stage::Copy ? now == copying : now == filling) &&
                                   view.gauge.Position >= at.position;
                if (!there)
                    return;
                waited = true;
                char c = 'r';
                if (::write(toParent[1], &c, 1) == 1)
                    (void)::read(toChild[0], &c, 1);
            });
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char c = 0;
    // end of file: the child ended without coming to the moment
    *reached = ::read(toParent[0], &c, 1) == 1;
    if (*reached && afterUs >= 0) {
        c = 'g';
        (void)::write(toChild[1], &c, 1);
        // a sleep this short would last as long as the timer's slack: the wait spins
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(afterUs);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    if (*reached)
        ::kill(pid, SIGKILL);
    ::close(toParent[0]);
    ::close(toChild[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return 86;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every tag walked whole: one entry per record, whose key is the record's value.
void expectTagInStep(bde::TableDriver &t, const QString &tag, int field)
{
    auto c = t.openIndex(tag);
    std::vector<int> seen(size_t(t.recordCount() + 1), 0);
    QString previous;
    c->first();
    while (c->next()) {
        const qint64 r = c->recNo();
        ASSERT_TRUE(r >= 1 && r <= t.recordCount()) << tag.toStdString() << " " << r;
        ++seen[size_t(r)];
        t.readRecord(r);
        const QString key = t.value(field).toString();
        // an empty key matches any entry as a prefix: the order tells where it stands
        EXPECT_EQ(c->compare({key}), 0) << tag.toStdString() << " record " << r << " " << key.toStdString();
        EXPECT_LE(previous.compare(key), 0) << tag.toStdString() << " record " << r << " " << key.toStdString();
        previous = key;
    }
    for (qint64 r = 1; r <= t.recordCount(); ++r)
        EXPECT_EQ(seen[size_t(r)], 1) << tag.toStdString() << " record " << r;
}

// Opens the data table as the next user does and compares it with what it was made with: the
// old table with every record, its memo and deleted mark, or the new one with the records not
// deleted, each with its memo; MENULINK (when there) "old" (when it was there before) or the
// record's code, and in a new table the code of every record the menu has. Returns whether the
// table has MENULINK; linked counts the records holding their code.
bool expectWhole(const QString &path, int n, bool hadLink, int *linked = nullptr)
{
    auto t = bde::dbase::openTable(path);
    QStringList names;
    for (const bde::FieldDesc &f : t->fields())
        names << f.name;
    const bool withLink = names.contains("MENULINK");
    EXPECT_EQ(names, withLink ? QStringList({"NAME", "KOMPONENT", "NOTE", "MENULINK"})
                              : QStringList({"NAME", "KOMPONENT", "NOTE"}));
    const bool rebuilt = withLink && !hadLink;
    QList<Source> expected;
    for (int i = 0; i < n; ++i)
        if (!rebuilt || !sourceRow(i).deleted)
            expected << sourceRow(i);
    EXPECT_EQ(t->recordCount(), expected.size());
    if (linked)
        *linked = 0;
    for (int i = 0; i < expected.size() && i < t->recordCount(); ++i) {
        const Source &s = expected[i];
        t->readRecord(i + 1);
        EXPECT_EQ(t->value(0).toString(), s.name) << i;
        EXPECT_EQ(t->value(1).toString(), s.key) << i;
        EXPECT_EQ(t->value(2).toString(), s.note) << i;
        EXPECT_EQ(t->isDeleted(), s.deleted) << i;
        if (!withLink)
            continue;
        const QString link = t->value(3).toString();
        const QString code = kCodes.value(s.key);
        const bool filled = !code.isEmpty() && !s.deleted && link == code;
        if (rebuilt)
            EXPECT_EQ(link, code) << i;
        else
            EXPECT_TRUE(filled || link == QStringLiteral("old")) << i << " " << link.toStdString();
        if (linked && filled)
            ++*linked;
    }
    expectTagInStep(*t, "NAME", 0);
    if (withLink)
        expectTagInStep(*t, "MENULINK", 3);
    t.reset();
    // nothing of the cut run is left once the table was opened (the menu table's notes are
    // its own, for its next open)
    const QStringList left =
        QDir(QFileInfo(path).absolutePath())
            .entryList({"TMPDB*", "KOMP.*.tmp", "KOMP.*.commit", "KOMP.*.rewrite", "KOMP.*.ixj"}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    return withLink;
}

// The records the filling walks: those not deleted.
int live(int n)
{
    int k = 0;
    for (int i = 0; i < n; ++i)
        k += sourceRow(i).deleted ? 0 : 1;
    return k;
}

int liveWithCode(int n)
{
    int k = 0;
    for (int i = 0; i < n; ++i)
        k += !sourceRow(i).deleted && kCodes.contains(sourceRow(i).key) ? 1 : 0;
    return k;
}

} // namespace

TEST(LinkKilled, AtEveryFileStepLeavesTheOldOrTheNewTableWhole)
{
    useDanishTexts();
    constexpr int kRecords = 60;
    int steps = 0;
    bool sawOld = false, sawNew = false;
    for (int step = 1; step <= 400; ++step) {
        SCOPED_TRACE(step);
        TempDir dir;
        const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
        const QString data = makeData(dir, kRecords, false);
        const int code = inChild([&] { return convertAndLink(tab, [step] { bde::setExitAtRewriteStep(step); }); });
        ASSERT_TRUE(code == 86 || code == 0) << code;
        int linked = 0;
        (expectWhole(data, kRecords, false, &linked) ? sawNew : sawOld) = true;
        if (code == 0) {
            EXPECT_EQ(linked, liveWithCode(kRecords));
            steps = step - 1;
            break;
        }
    }
    EXPECT_TRUE(sawOld && sawNew);
    EXPECT_GE(steps, 8);
    std::cout << "Rubrix link: killed at each of " << steps << " file steps, table whole every time\n";
}

TEST(LinkKilled, AtSpreadMomentsOfTheFillLeavesTheIndexInStep)
{
    // The new link (the rebuild that brings the codes) and the filling of an existing MENULINK.
    useDanishTexts();
    constexpr int kRecords = 3000;
    // After the moment the child runs on this long before the kill (a record's codes take a
    // microsecond or two): within one record's writing, a few records on, or (the last) the
    // index after the codes.
    constexpr int kAfterUs[] = {0, 2, 5, 10, 20, 40};
    for (const bool hadLink : {false, true}) {
        SCOPED_TRACE(hadLink);
        qint64 runMs = 0;
        {
            TempDir dir;
            const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
            const QString data = makeData(dir, kRecords, hadLink);
            QElapsedTimer clock;
            clock.start();
            ASSERT_EQ(inChild([&] { return convertAndLink(tab); }), 0);
            runMs = clock.elapsed();
            int linked = 0;
            EXPECT_TRUE(expectWhole(data, kRecords, hadLink, &linked));
            EXPECT_EQ(linked, liveWithCode(kRecords));
        }

        QList<Moment> moments;
        const int inFill = hadLink ? 12 : 0, walked = live(kRecords);
        if (!hadLink) {
            // the new table is built with its codes: a kill while it is copied leaves the old one
            for (int k = 0; k < 9; ++k)
                moments << Moment{Stage::Copy, 100 + k * (kRecords - 400) / 8};
        } else {
            for (int k = 0; k < inFill; ++k)
                moments << Moment{Stage::Fill, 100 + k * (walked - 400) / (inFill - 1)};
            // after the last record: the codes are all there, their index is being written
            moments << Moment{Stage::Fill, walked};
        }

        int killed = 0, partly = 0, attempts = 0;
        for (int k = 0; k < moments.size(); ++k) {
            const Moment at = moments[k];
            const bool midFill = at.stage == Stage::Fill && at.position < walked;
            SCOPED_TRACE(k);
            // A kill that a busy machine let come too late (after the end, after the copy or
            // the codes it was meant for: a single core may run the child a whole time slice
            // on) is tried again, at once after the moment, the last time right at it.
            for (int attempt = 0; attempt < 4; ++attempt) {
                SCOPED_TRACE(attempt);
                ++attempts;
                TempDir dir;
                const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
                const QString data = makeData(dir, kRecords, hadLink);
                bool reached = false;
                const int afterUs = attempt == 0 ? kAfterUs[k % std::size(kAfterUs)] : attempt < 3 ? 0 : -1;
                const int code = linkKilledAt(tab, at, afterUs, &reached);
                ASSERT_TRUE(reached);
                ASSERT_TRUE(code == 86 || code == 0) << code;
                int linked = 0;
                const bool withLink = expectWhole(data, kRecords, hadLink, &linked);
                const bool middle = withLink && linked > 0 && linked < liveWithCode(kRecords);
                // killed while copying, the old table is still the one in place
                const bool inTime = at.stage == Stage::Copy ? !withLink : !midFill || middle;
                if (code == 86 && inTime) {
                    ++killed;
                    partly += middle ? 1 : 0;
                    break;
                }
                std::cout << "Rubrix link: kill " << k << " came too late (exit " << code << ", " << linked
                          << " codes), again\n";
            }
        }
        EXPECT_EQ(killed, moments.size());
        EXPECT_EQ(partly, inFill);
        std::cout << "Rubrix link" << (hadLink ? " (existing MENULINK)" : "") << ": " << killed
                  << " kills in " << attempts << " runs (a whole one " << runMs << " ms), " << partly
                  << " in the middle of the codes\n";
    }
}

TEST(LinkBackup, TheTableItsMemosAndItsIndexAreBackedUpBeforeTheRebuild)
{
    useDanishTexts();
    TempDir dir;
    const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
    const QString data = makeData(dir, 40, false);
    const QByteArray dbf = testsupport::readAll(data), dbt = testsupport::readAll(dir.file("KOMP.DBT")),
                     mdx = testsupport::readAll(dir.file("KOMP.MDX"));
    ASSERT_FALSE(dbt.isEmpty());
    ASSERT_TRUE(convertAndLink(tab));
    EXPECT_EQ(testsupport::readAll(dir.file("KOMP.~DB")), dbf);
    EXPECT_EQ(testsupport::readAll(dir.file("KOMP.~MD")), mdx);
    // the short form of the memo file's backup would be the table's
    EXPECT_EQ(testsupport::readAll(dir.file("KOMP.~DBT")), dbt);
    EXPECT_TRUE(expectWhole(data, 40, false));
}
