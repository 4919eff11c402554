// Rubrix's link cut short by a kill (SIGKILL) at every file step of the rebuild's swap and at
// moments spread over the filling of the codes: the data table opens afterwards with every
// record and memo, and each tag holds one right entry per record.
#include "menuwizard/MenuConvert.h"
#include "RubrixTestSupport.h"
#include "menuwizard/RubrixUtils.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/gui/MessageAnswerer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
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
// filled); the tables are closed at the end.
bool convertAndLink(const QString &tab, const std::function<void()> &beforeLink = {})
{
    RecordingView view;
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
int inChild(const std::function<bool()> &op, int killAfterMs = -1)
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
    if (killAfterMs >= 0) {
        ::usleep(useconds_t(killAfterMs) * 1000);
        ::kill(pid, SIGKILL);
    }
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
// old table or the new one, every record with its memo and deleted mark, MENULINK (when there)
// empty, "old" (when it was there before) or the record's code. Returns whether the table has
// MENULINK; linked counts the records holding their code.
bool expectWhole(const QString &path, int n, bool hadLink, int *linked = nullptr)
{
    auto t = bde::dbase::openTable(path);
    EXPECT_EQ(t->recordCount(), n);
    QStringList names;
    for (const bde::FieldDesc &f : t->fields())
        names << f.name;
    const bool withLink = names.contains("MENULINK");
    EXPECT_EQ(names, withLink ? QStringList({"NAME", "KOMPONENT", "NOTE", "MENULINK"})
                              : QStringList({"NAME", "KOMPONENT", "NOTE"}));
    if (linked)
        *linked = 0;
    for (int i = 0; i < n && i < t->recordCount(); ++i) {
        const Source s = sourceRow(i);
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
        EXPECT_TRUE(filled || link == (hadLink ? QStringLiteral("old") : QString())) << i << " " << link.toStdString();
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
    // The new link (rebuild, then the codes) and the filling of an existing MENULINK.
    useDanishTexts();
    constexpr int kRecords = 3000;
    for (const bool hadLink : {false, true}) {
        SCOPED_TRACE(hadLink);
        // The shortest of three whole runs: one slowed by a busy machine would put every kill
        // after the end.
        int runMs = std::numeric_limits<int>::max();
        for (int run = 0; run < 3; ++run) {
            TempDir dir;
            const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
            makeData(dir, kRecords, hadLink);
            QElapsedTimer clock;
            clock.start();
            ASSERT_EQ(inChild([&] { return convertAndLink(tab); }), 0);
            runMs = std::min(runMs, std::max(20, int(clock.elapsed())));
        }
        int killed = 0, partly = 0;
        for (int k = 1; k <= 12; ++k) {
            SCOPED_TRACE(k);
            TempDir dir;
            const QString tab = makeTab(dir, "KOMP.TAB", standardTab());
            const QString data = makeData(dir, kRecords, hadLink);
            const int code = inChild([&] { return convertAndLink(tab); }, runMs * (k + 3) / 16);
            ASSERT_TRUE(code == 86 || code == 0) << code;
            killed += code == 86 ? 1 : 0;
            int linked = 0;
            if (expectWhole(data, kRecords, hadLink, &linked) && linked > 0 && linked < liveWithCode(kRecords))
                ++partly;
        }
        EXPECT_GE(killed, 6);
        std::cout << "Rubrix link" << (hadLink ? " (existing MENULINK)" : "") << ": " << killed
                  << " kills over a run of " << runMs << " ms, " << partly << " in the middle of the codes\n";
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
