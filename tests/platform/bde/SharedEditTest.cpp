// An edit on a shared table starts from the record the user is on, whatever other users write
// while it starts, and its post writes that record alone: another user's write that lands
// while the edit reads the record again, a record another user deleted, and several users
// editing, appending and deleting at once.
#include "SharedPeople.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/db/DataSource.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <atomic>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace bde;
using namespace db;
using testsupport::OtherUser;
using testsupport::TempDir;

namespace
{

QString makePeopleDb(const TempDir &dir)
{
    return sharedpeople::makePeople(dir, true);
}

// "NAME|CITY|NOTE" of the record of that ID as the file holds it now, by a fresh opening.
QString dbRecordText(const QString &path, int id)
{
    auto d = paradox::openTable(path, {.readOnly = true});
    for (qint64 r = 1; r <= d->recordCount(); ++r) {
        d->readRecord(r);
        if (d->value(0).toInt() == id)
            return d->value(1).toString() + u'|' + d->value(2).toString() + u'|' + d->value(3).toString();
    }
    return QStringLiteral("no record %1").arg(id);
}

std::string dbRecord(const QString &path, int id)
{
    return dbRecordText(path, id).toStdString();
}

std::string field(TTable &t, const char *name)
{
    return t.FieldByName(QString::fromLatin1(name))->AsString().toStdString();
}

// What the other user does while A's edit reads Bob (ID 20) again.
using OtherStep = sharedpeople::Other;
using sharedpeople::RereadPause;

struct PauseCase {
    const char *name;
    OtherStep step;
    int pauseAt; // 1: the refresh that starts Edit, 2: the edit's own read
    bool grid;   // A's table shows a window of rows (else one record, as a script's)
};
void PrintTo(const PauseCase &c, std::ostream *os)
{
    *os << c.name;
}

QString otherStep(const TempDir &dir, OtherStep step)
{
    return sharedpeople::otherStep(dir.file(QStringLiteral("PEOPLE.DB")), step);
}

class EditWhileOtherUserWrites : public ::testing::TestWithParam<PauseCase>
{
};

} // namespace

TEST_P(EditWhileOtherUserWrites, StartsFromTheRecordTheUserIsOnOrIsRefused)
{
    const PauseCase c = GetParam();
    TempDir dir;
    const QString path = makePeopleDb(dir);
    OtherUser b([&](int) { return otherStep(dir, c.step); });

    TTable a;
    // a grid's window of rows, each row holding its own record
    TDataSource source;
    TDataLink grid;
    if (c.grid) {
        grid.SetBufferCount(20);
        grid.SetDataSource(&source);
        source.SetDataSet(&a);
    }
    a.SetDatabaseName(dir.path());
    a.SetTableName(QStringLiteral("PEOPLE.DB"));
    a.Open();
    ASSERT_TRUE(a.Locate(QStringLiteral("ID"), Variant(20), 0));
    ASSERT_EQ(field(a, "NAME"), "Bob");

    int calls = 0;
    QString otherSaid = QStringLiteral("B's write did not land inside the edit's read");
    int code = 0;
    QString message;
    {
        RereadPause pause([&] {
            if (++calls == c.pauseAt)
                otherSaid = b.run(1);
        });
        try {
            a.Edit();
        } catch (const EDBEngineError &e) {
            code = e.errorCode();
            message = e.message();
        }
    }
    ASSERT_EQ(otherSaid.toStdString(), "");

    if (c.step == OtherStep::DeletesIt) {
        EXPECT_EQ(code, dbierr::RECNOTFOUND);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Record/Key deleted."))) << message.toStdString();
        EXPECT_NE(a.State(), dsEdit);
        a.Close();
        EXPECT_EQ(dbRecord(path, 10), "Ann|Oslo|note of Ann");
        EXPECT_EQ(dbRecord(path, 30), "Cid|Bonn|note of Cid");
        return;
    }
    ASSERT_EQ(code, 0) << message.toStdString();
    ASSERT_EQ(a.State(), dsEdit);
    const std::string name = c.step == OtherStep::ChangesIt ? "Bobby" : "Bob";
    EXPECT_EQ(field(a, "ID"), "20");   // the record the user is on
    EXPECT_EQ(field(a, "NAME"), name); // as it is on disk now
    a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    a.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("A's note"));
    a.Post();
    a.Close();

    EXPECT_EQ(dbRecord(path, 20), name + "|Pisa|A's note");
    EXPECT_EQ(dbRecord(path, 30), "Cid|Bonn|note of Cid"); // nobody else's record
    if (c.step != OtherStep::DeletesBefore)
        EXPECT_EQ(dbRecord(path, 10), "Ann|Oslo|note of Ann");
    if (c.step == OtherStep::AppendsBefore)
        EXPECT_EQ(dbRecord(path, 5), "Abe|Kiel|note of Abe");
    if (c.step == OtherStep::AppendsAfter)
        EXPECT_EQ(dbRecord(path, 25), "Ida|Gent|note of Ida");
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, EditWhileOtherUserWrites,
    ::testing::Values(PauseCase{"AppendBeforeDuringRefresh", OtherStep::AppendsBefore, 1, false},
                      PauseCase{"AppendBeforeDuringEditRead", OtherStep::AppendsBefore, 2, false},
                      PauseCase{"AppendBeforeInGrid", OtherStep::AppendsBefore, 1, true},
                      PauseCase{"DeleteBeforeDuringRefresh", OtherStep::DeletesBefore, 1, false},
                      PauseCase{"DeleteBeforeDuringEditRead", OtherStep::DeletesBefore, 2, false},
                      PauseCase{"DeleteBeforeInGrid", OtherStep::DeletesBefore, 2, true},
                      PauseCase{"AppendAfterDuringRefresh", OtherStep::AppendsAfter, 1, false},
                      PauseCase{"ChangeItDuringEditRead", OtherStep::ChangesIt, 2, false},
                      PauseCase{"DeleteItDuringRefresh", OtherStep::DeletesIt, 1, false},
                      PauseCase{"DeleteItDuringEditRead", OtherStep::DeletesIt, 2, true}),
    [](const ::testing::TestParamInfo<PauseCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- four and eight users at once
// Four or eight processes on one Paradox table with memos (keyed, or without a key) or one dBase
// table, each looking records up by key and editing them (NAME, a version and the memo),
// appending its own and deleting anyone's, for a while; every success each reported is then
// checked in the file. Each search is checked to stand on the key asked for; a user pauses
// between search and edit at times, and presses Delete again after a refusal, which must take
// out the record it then shows. Each user also notes when it searched, wrote, deleted and was
// refused (one clock for all): no search may find a record deleted before it began, and every
// refusal must have another user's write or delete of that record between the user's read of it
// and the refusal.

namespace
{

QString stressName(int id)
{
    return QStringLiteral("init %1").arg(id);
}

// STRESS.DB: ID (the key), NAME A30, VER I, NOTE M; NOKEY.DB and STRESS.DBF: the same fields,
// no index.
void makeStressTable(const TempDir &dir, const QString &table, int records)
{
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(table);
    t.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 30);
    t.FieldDefs().Add(QStringLiteral("VER"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    if (table == QLatin1String("STRESS.DB"))
        t.IndexDefs().Add(QString(), QStringLiteral("ID"), ixPrimary);
    t.CreateTable();
    t.Open();
    for (int id = 1; id <= records; ++id) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(stressName(id));
        t.FieldByName(QStringLiteral("VER"))->SetAsInteger(0);
        t.FieldByName(QStringLiteral("NOTE"))->SetAsString(stressName(id) + QStringLiteral(" v0"));
        t.Post();
    }
    t.Close();
}

// One user's run: a line per success ("E id fromVersion name", "A id name", "D id"), "L id
// shown" when a search stood on another record than the one asked for, "W id shown" when an edit
// started on another record than the one looked up, "Q id text" for a refused edit, "R ..." for a
// refused post, "P id text" for a refused delete, "N id text" for a refused append, "X text" for
// a failure that is no refusal.
// Its times, in user%1.times: "S id from to" a search that found id, "W id from to" a post and
// "D id from to" a delete of id that succeeded, "F id read at" a refusal of a write of id that
// the user read at read (the search, or the Edit of a refused post).
// Hot: the users work on the same records, the last `records` ones appended by anyone (numbered
// from `next`, shared by all users), so that the table keeps about that many records in play.
void stressUser(const TempDir &dir, const QString &table, int user, qint64 millis, int records, bool window,
                std::atomic<int> *next)
{
    QFile log(dir.file(QStringLiteral("user%1.log").arg(user)));
    QFile times(dir.file(QStringLiteral("user%1.times").arg(user)));
    if (!log.open(QIODevice::WriteOnly) || !times.open(QIODevice::WriteOnly))
        return;
    const auto line = [&](const QString &s) {
        log.write(s.toUtf8() + '\n');
        log.flush();
    };
    // one clock for every process
    const auto now = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    };
    const auto timed = [&](char kind, int id, qint64 from, qint64 to) {
        times.write(QByteArray(1, kind) + ' ' + QByteArray::number(id) + ' ' + QByteArray::number(from) + ' ' +
                    QByteArray::number(to) + '\n');
        times.flush();
    };
    QRandomGenerator rng(quint32(1234 + user));
    std::vector<int> own;
    TTable t;
    // a grid's window of rows, each row holding its own record
    TDataSource source;
    TDataLink grid;
    if (window) {
        grid.SetBufferCount(20);
        grid.SetDataSource(&source);
        source.SetDataSet(&t);
    }
    try {
        t.SetDatabaseName(dir.path());
        t.SetTableName(table);
        t.Open();
    } catch (const std::exception &e) {
        line(QStringLiteral("X open: ") + QString::fromUtf8(e.what()));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; clock.elapsed() < millis; ++n) {
        const int op = int(rng.bounded(100));
        const auto pick = [&] {
            if (!own.empty() && rng.bounded(4) == 0)
                return own[rng.bounded(quint32(own.size()))];
            if (next) {
                const int last = next->load();
                return std::max(1, last - records) + int(rng.bounded(quint32(records)));
            }
            return int(rng.bounded(quint32(records))) + 1;
        };
        qint64 readAt = 0; // when the user read the record it acts on
        try {
            const auto search = [&](int id) {
                readAt = now();
                if (!t.Locate(QStringLiteral("ID"), Variant(id), 0))
                    return false;
                timed('S', id, readAt, now());
                const int shown = t.FieldByName(QStringLiteral("ID"))->AsInteger();
                if (shown != id) {
                    line(QStringLiteral("L %1 %2").arg(id).arg(shown));
                    return false;
                }
                // a user reads before acting: other users write meanwhile
                if (rng.bounded(4) == 0)
                    ::usleep(useconds_t(rng.bounded(20000)));
                return true;
            };
            const auto why = [](const EDBEngineError &e) {
                return QString::fromUtf8(e.what()).simplified().section(QStringLiteral(" File:"), 0, 0);
            };
            if (op < 70) {
                const int id = pick();
                if (!search(id))
                    continue;
                const qint64 editAt = now();
                try {
                    t.Edit();
                } catch (const EDBEngineError &e) {
                    timed('F', id, readAt, now());
                    line(QStringLiteral("Q %1 %2").arg(id).arg(why(e))); // changed or deleted meanwhile
                    continue;
                }
                const int shown = t.FieldByName(QStringLiteral("ID"))->AsInteger();
                if (shown != id)
                    line(QStringLiteral("W %1 %2").arg(id).arg(shown));
                const int ver = t.FieldByName(QStringLiteral("VER"))->AsInteger();
                const QString name = QStringLiteral("u%1 e%2").arg(user).arg(n);
                t.FieldByName(QStringLiteral("NAME"))->SetAsString(name);
                t.FieldByName(QStringLiteral("VER"))->SetAsInteger(ver + 1);
                t.FieldByName(QStringLiteral("NOTE"))
                    ->SetAsString(name + QStringLiteral(" v%1").arg(ver + 1));
                const qint64 postAt = now();
                try {
                    t.Post();
                } catch (const EDBEngineError &e) {
                    timed('F', id, editAt, now());
                    line(QStringLiteral("R %1 %2 %3 | %4 state %5")
                             .arg(id)
                             .arg(ver)
                             .arg(name, QString::fromUtf8(e.what()).simplified())
                             .arg(int(t.State())));
                    t.Cancel();
                    continue;
                }
                timed('W', id, postAt, now());
                line(QStringLiteral("E %1 %2 %3").arg(id).arg(ver).arg(name));
            } else if (op < 90) {
                const int id = next ? next->fetch_add(1) : 100000 * (user + 1) + n;
                const QString name = QStringLiteral("u%1 a%2").arg(user).arg(n);
                t.Append();
                t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
                t.FieldByName(QStringLiteral("NAME"))->SetAsString(name);
                t.FieldByName(QStringLiteral("VER"))->SetAsInteger(0);
                t.FieldByName(QStringLiteral("NOTE"))->SetAsString(name + QStringLiteral(" v0"));
                try {
                    t.Post();
                } catch (const EDBEngineError &e) {
                    line(QStringLiteral("N %1 %2").arg(id).arg(why(e)));
                    t.Cancel();
                    continue;
                }
                own.push_back(id);
                line(QStringLiteral("A %1 %2").arg(id).arg(name));
            } else {
                const int id = pick();
                if (!search(id))
                    continue;
                qint64 deleteAt = now();
                try {
                    t.Delete();
                    timed('D', id, deleteAt, now());
                    line(QStringLiteral("D %1").arg(id));
                    continue;
                } catch (const EDBEngineError &e) {
                    timed('F', id, readAt, now());
                    line(QStringLiteral("P %1 %2").arg(id).arg(why(e)));
                }
                // pressed again: the record the dataset shows now goes, and only it
                if (t.IsEmpty())
                    continue;
                const int shown = t.FieldByName(QStringLiteral("ID"))->AsInteger();
                deleteAt = now();
                try {
                    t.Delete();
                } catch (const EDBEngineError &e) {
                    timed('F', shown, readAt, now());
                    line(QStringLiteral("P %1 %2").arg(shown).arg(why(e)));
                    continue;
                }
                timed('D', shown, deleteAt, now());
                line(QStringLiteral("D %1").arg(shown));
            }
        } catch (const std::exception &e) {
            if (t.State() == dsEdit || t.State() == dsInsert)
                t.Cancel();
            if (!dynamic_cast<const EDBEngineError *>(&e))
                line(QStringLiteral("X ") + QString::fromUtf8(e.what()).simplified());
        }
    }
    t.Close();
}

struct Stored {
    QString name;
    int ver = 0;
    QString note;
};

struct StressCase {
    const char *name;
    const char *table;
    int users;
    int records = 400;
    bool window = false; // each user's table shows a window of rows
    bool hot = false;    // the users work on the same recent records (see stressUser())
};

// One user's times (see stressUser()).
struct Timed {
    int user;
    char kind;
    int id;
    qint64 from, to;
};
void PrintTo(const StressCase &c, std::ostream *os)
{
    *os << c.name;
}

class FourUsersPosting : public ::testing::TestWithParam<StressCase>
{
};

} // namespace

TEST_P(FourUsersPosting, EverySuccessIsInTheFileAndNoEditLandsElsewhere)
{
    const QString table = QString::fromLatin1(GetParam().table);
    const int kStressUsers = GetParam().users;
    TempDir dir;
    const int kStressRecords = GetParam().records;
    makeStressTable(dir, table, kStressRecords);
    const qint64 millis = qEnvironmentVariableIsSet("WEX_STRESS_SECONDS")
                              ? qEnvironmentVariableIntValue("WEX_STRESS_SECONDS") * 1000
                              : 3000;
    // the next appended record's ID, shared by the users' processes
    std::atomic<int> *next = nullptr;
    void *shared = MAP_FAILED;
    if (GetParam().hot) {
        shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        next = new (shared) std::atomic<int>(kStressRecords + 1);
    }
    std::vector<pid_t> users;
    for (int u = 0; u < kStressUsers; ++u) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            stressUser(dir, table, u, millis, kStressRecords, GetParam().window, next);
            ::_exit(0);
        }
        users.push_back(pid);
    }
    for (pid_t pid : users) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "user process " << pid << " died";
    }

    if (shared != MAP_FAILED)
        ::munmap(shared, sizeof(std::atomic<int>));

    // what the users were told
    std::map<int, std::map<int, QString>> edits; // id -> from version -> name written
    std::map<int, QString> appended;
    std::set<int> deleted;
    int editCount = 0;
    QStringList wrong, landed, twice, failures;
    std::map<QString, int> refusals;    // "edit|post|delete: cause" -> how many
    std::map<QString, QString> refused; // name a refused post would have written -> its line
    std::map<int, QStringList> refusedOf;
    std::map<int, QString> refusedAppend; // id -> the line of its refused append
    std::vector<Timed> timeline;
    std::map<int, QStringList> refusalsOfUser; // in the order of the user's "F" times
    for (int u = 0; u < kStressUsers; ++u) {
        QFile times(dir.file(QStringLiteral("user%1.times").arg(u)));
        ASSERT_TRUE(times.open(QIODevice::ReadOnly));
        for (const QByteArray &raw : times.readAll().split('\n')) {
            const QList<QByteArray> p = raw.split(' ');
            if (p.size() == 4)
                timeline.push_back({u, p[0][0], p[1].toInt(), p[2].toLongLong(), p[3].toLongLong()});
        }
    }
    for (int u = 0; u < kStressUsers; ++u) {
        QFile log(dir.file(QStringLiteral("user%1.log").arg(u)));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        for (const QByteArray &raw : log.readAll().split('\n')) {
            const QString l = QString::fromUtf8(raw);
            const QStringList p = l.split(u' ');
            if (p[0] == u"E") {
                ++editCount;
                const int id = p[1].toInt(), from = p[2].toInt();
                const QString name = p.mid(3).join(u' ');
                if (edits[id].count(from))
                    twice << QStringLiteral("%1 from v%2: %3 and %4")
                                 .arg(id)
                                 .arg(from)
                                 .arg(edits[id][from], name);
                edits[id][from] = name;
            } else if (p[0] == u"A") {
                appended[p[1].toInt()] = p.mid(2).join(u' ');
            } else if (p[0] == u"D") {
                deleted.insert(p[1].toInt());
            } else if (p[0] == u"R") {
                refused[p.mid(3).join(u' ').section(QStringLiteral(" | "), 0, 0)] = l;
                refusedOf[p[1].toInt()] << l;
                const QString what = QStringLiteral("post: ") +
                                     l.section(QStringLiteral(" | "), 1).section(QStringLiteral(" File:"), 0, 0);
                ++refusals[what];
                refusalsOfUser[u] << what;
            } else if (p[0] == u"Q") {
                ++refusals[QStringLiteral("edit: ") + p.mid(2).join(u' ')];
                refusalsOfUser[u] << QStringLiteral("edit: ") + p.mid(2).join(u' ');
            } else if (p[0] == u"P") {
                ++refusals[QStringLiteral("delete: ") + p.mid(2).join(u' ')];
                refusalsOfUser[u] << QStringLiteral("delete: ") + p.mid(2).join(u' ');
            } else if (p[0] == u"N") {
                refusedAppend[p[1].toInt()] = l;
                ++refusals[QStringLiteral("append: ") + p.mid(2).join(u' ')];
            } else if (p[0] == u"L") {
                landed << l;
            } else if (p[0] == u"W") {
                wrong << l;
            } else if (p[0] == u"X") {
                failures << l;
            }
        }
    }

    // what the file holds
    std::map<int, Stored> stored;
    QStringList lost, changedByNobody;
    {
        const QString file = dir.file(table);
        auto d = table.endsWith(QLatin1String(".DB")) ? paradox::openTable(file, {.readOnly = true})
                                                      : dbase::openTable(file, {.readOnly = true});
        for (qint64 r = 1; r <= d->recordCount(); ++r) {
            d->readRecord(r);
            if (d->isDeleted())
                continue;
            const int id = d->value(0).toInt();
            if (stored.count(id))
                lost << QStringLiteral("%1 twice in the file").arg(id);
            stored[id] = {d->value(1).toString(), d->value(2).toInt(), d->value(3).toString()};
        }
    }

    const auto check = [&](int id, const QString &initial) {
        const bool gone = !stored.count(id);
        if (deleted.count(id)) {
            if (!gone)
                lost << QStringLiteral("%1 deleted but still there").arg(id);
            return;
        }
        if (gone) {
            lost << QStringLiteral("%1 gone, nobody deleted it").arg(id);
            return;
        }
        const Stored &s = stored[id];
        const auto &chain = edits[id];
        // every successful edit read the version the one before wrote
        QString want = initial;
        int ver = 0;
        while (chain.count(ver))
            want = chain.at(ver++);
        if (s.ver != ver || s.name != want || s.note != want + QStringLiteral(" v%1").arg(ver)) {
            const QString what = QStringLiteral("%1: stored v%2 '%3' '%4', told v%5 '%6' (%7 edits)")
                                     .arg(id)
                                     .arg(s.ver)
                                     .arg(s.name, s.note)
                                     .arg(ver)
                                     .arg(want)
                                     .arg(chain.size());
            if (!refusedOf[id].isEmpty())
                lost << what + QStringLiteral(" refused: ") + refusedOf[id].join(QStringLiteral("; "));
            else if (refused.count(s.name))
                lost << what + QStringLiteral(", written by a post that was refused: ") + refused[s.name];
            else
                (chain.empty() ? changedByNobody : lost) << what;
        } else if (int(chain.size()) != ver) {
            lost
                << QStringLiteral("%1: %2 edits told, %3 stored in a row").arg(id).arg(chain.size()).arg(ver);
        }
    };
    for (int id = 1; id <= kStressRecords; ++id)
        check(id, stressName(id));
    for (const auto &[id, name] : appended)
        check(id, name);
    for (const auto &[id, s] : stored)
        if (id > kStressRecords && !appended.count(id))
            lost << QStringLiteral("%1 there, nobody appended it").arg(id) +
                        (refusedAppend.count(id) ? QStringLiteral(" (its append was refused: %1)").arg(refusedAppend[id])
                                                 : QString());

    // Every search against the deletes: none found a record whose delete was done before it
    // began. Every refusal against the other users' writes: one had a cause where another user's
    // write or delete of that record was under way between the user's read and the refusal.
    std::map<int, std::vector<const Timed *>> writesOf;
    for (const Timed &e : timeline)
        if (e.kind == 'W' || e.kind == 'D')
            writesOf[e.id].push_back(&e);
    QStringList stale;
    std::map<QString, int> byCause;
    QStringList without;
    std::map<int, int> refusalNo;
    for (const Timed &e : timeline) {
        if (e.kind == 'S' && deleted.count(e.id)) {
            for (const Timed *w : writesOf[e.id])
                if (w->kind == 'D' && w->to < e.from && !stored.count(e.id)) {
                    stale << QStringLiteral("user %1 found %2 %3 ms after its delete")
                                 .arg(e.user)
                                 .arg(e.id)
                                 .arg((e.from - w->to) / 1000);
                    break;
                }
        } else if (e.kind == 'F') {
            bool cause = false, goneBefore = false;
            for (const Timed *w : writesOf[e.id]) {
                if (w->user != e.user && w->to >= e.from && w->from <= e.to)
                    cause = true;
                if (w->kind == 'D' && w->to < e.from && !stored.count(e.id))
                    goneBefore = true;
            }
            const int k = refusalNo[e.user]++;
            const QString what = k < refusalsOfUser[e.user].size() ? refusalsOfUser[e.user][k] : QString();
            if (cause) {
                ++byCause[QStringLiteral("with cause (another user wrote or deleted that record since the read), ") +
                          what];
            } else {
                const QString why = goneBefore ? QStringLiteral("without cause (read after its delete), ")
                                               : QStringLiteral("without cause, ");
                ++byCause[why + what];
                without << QStringLiteral("user %1, record %2, %3").arg(e.user).arg(e.id).arg(what);
            }
        }
    }
    std::cout << GetParam().name << ", " << kStressRecords << " records: " << stale.size()
              << " searches found a record deleted before\n";
    for (const auto &[cause, n] : byCause)
        std::cout << "  refusals " << cause.toStdString() << ": " << n << '\n';
    EXPECT_TRUE(stale.isEmpty()) << stale.size() << " searches found a deleted record: "
                                 << stale.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(without.isEmpty()) << without.size() << " refusals without cause: "
                                   << without.mid(0, 10).join(QStringLiteral("; ")).toStdString();

    EXPECT_TRUE(landed.isEmpty()) << landed.size() << " searches stood on another record: "
                                  << landed.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " edits started on another record: "
                                 << wrong.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(twice.isEmpty()) << twice.size() << " versions edited twice: "
                                 << twice.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(changedByNobody.isEmpty())
        << changedByNobody.size() << " records changed by edits nobody made: "
        << changedByNobody.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " successes not as told: "
                                << lost.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    // the users did work together
    EXPECT_GE(editCount, 20);
    EXPECT_GE(int(appended.size()), 10);
    RecordProperty("edits", editCount);
    RecordProperty("appends", int(appended.size()));
    RecordProperty("deletes", int(deleted.size()));
    // the refusals that remain, by cause
    std::cout << GetParam().name << ": " << editCount << " edits, " << appended.size() << " appends, "
              << deleted.size() << " deletes\n";
    for (const auto &[cause, n] : refusals)
        std::cout << "  refused " << n << " x " << cause.toStdString() << '\n';
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FourUsersPosting,
    ::testing::Values(StressCase{"Paradox", "STRESS.DB", 4}, StressCase{"ParadoxEightUsers", "STRESS.DB", 8},
                      StressCase{"ParadoxWithoutKey", "NOKEY.DB", 4},
                      StressCase{"ParadoxWithoutKeyEightUsers", "NOKEY.DB", 8},
                      StressCase{"ParadoxOnTheSameRecords", "STRESS.DB", 4, 30, false, true},
                      StressCase{"ParadoxWithoutKeyThirtyRecords", "NOKEY.DB", 4, 30, false, true},
                      StressCase{"ParadoxWithoutKeyThirtyRecordsEightUsers", "NOKEY.DB", 8, 30, false, true},
                      StressCase{"ParadoxWithoutKeyThreeThousandRecords", "NOKEY.DB", 4, 3000, false, true},
                      StressCase{"ParadoxWithoutKeyThirtyRecordsInGrids", "NOKEY.DB", 4, 30, true, true},
                      StressCase{"DbaseOnTheSameRecords", "STRESS.DBF", 4, 30, false, true},
                      StressCase{"Dbase", "STRESS.DBF", 4}, StressCase{"DbaseEightUsers", "STRESS.DBF", 8}),
    [](const ::testing::TestParamInfo<StressCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- dBase: a record another user deleted
// A dBase record keeps its place when it is deleted; an edit of it would write into a record
// nobody sees. It is refused as a Paradox one is, and the typing stays when the delete lands
// while A types.

namespace
{

// PEOPLE.DBF: NAME C(20), CITY C(20), NOTE M; Ann, Bob, Cid; with an index on NAME when asked.
QString makePeopleDbf(const TempDir &dir, bool indexed)
{
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("PEOPLE.DBF"));
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("CITY"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    if (indexed)
        t.IndexDefs().Add(QStringLiteral("NAME"), QStringLiteral("NAME"));
    t.CreateTable();
    t.Open();
    const char *names[] = {"Ann", "Bob", "Cid"};
    const char *cities[] = {"Oslo", "Rome", "Bonn"};
    for (int i = 0; i < 3; ++i) {
        t.Append();
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(names[i]));
        t.FieldByName(QStringLiteral("CITY"))->SetAsString(QString::fromLatin1(cities[i]));
        t.FieldByName(QStringLiteral("NOTE"))
            ->SetAsString(QStringLiteral("note of %1").arg(QLatin1String(names[i])));
        t.Post();
    }
    t.Close();
    return dir.file(QStringLiteral("PEOPLE.DBF"));
}

// "NAME|CITY|NOTE" of record n, with "*" before it when it is deleted, by a fresh opening.
std::string dbfRecord(const QString &path, qint64 n)
{
    auto d = dbase::openTable(path, {.readOnly = true});
    d->readRecord(n);
    return ((d->isDeleted() ? QStringLiteral("*") : QString()) + d->value(0).toString() + u'|' +
            d->value(1).toString() + u'|' + d->value(2).toString())
        .toStdString();
}

struct DeletedCase {
    const char *name;
    bool indexed;
    bool grid;
    bool whileTyping; // B deletes between A's Edit and Post (else before A's Edit)
};
void PrintTo(const DeletedCase &c, std::ostream *os)
{
    *os << c.name;
}

class DbaseRecordDeletedByOtherUser : public ::testing::TestWithParam<DeletedCase>
{
};

} // namespace

TEST_P(DbaseRecordDeletedByOtherUser, IsRefusedAndTheTypingStays)
{
    const DeletedCase c = GetParam();
    TempDir dir;
    const QString path = makePeopleDbf(dir, c.indexed);
    OtherUser b([&](int) {
        TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(QStringLiteral("PEOPLE.DBF"));
        t.Open();
        t.SetRecNo(2);
        if (t.FieldByName(QStringLiteral("NAME"))->AsString() != QLatin1String("Bob"))
            return QStringLiteral("B is not on Bob");
        t.Delete();
        t.Close();
        return QString();
    });

    TTable a;
    TDataSource grid;
    if (c.grid)
        grid.SetDataSet(&a);
    a.SetDatabaseName(dir.path());
    a.SetTableName(QStringLiteral("PEOPLE.DBF"));
    if (c.indexed)
        a.SetIndexName(QStringLiteral("NAME"));
    a.Open();
    a.First();
    a.Next();
    ASSERT_EQ(field(a, "NAME"), "Bob");

    int code = 0;
    QString message;
    const auto attempt = [&](const std::function<void()> &step) {
        try {
            step();
        } catch (const EDBEngineError &e) {
            code = e.errorCode();
            message = e.message();
        }
    };
    if (!c.whileTyping) {
        ASSERT_EQ(b.run(1).toStdString(), "");
        attempt([&] { a.Edit(); });
        EXPECT_NE(a.State(), dsEdit);
    } else {
        a.Edit();
        a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
        ASSERT_EQ(b.run(1).toStdString(), "");
        attempt([&] { a.Post(); });
        EXPECT_EQ(a.State(), dsEdit);        // still editing
        EXPECT_EQ(field(a, "CITY"), "Pisa"); // the typing stays
        a.Cancel();
    }
    EXPECT_EQ(code, dbierr::RECNOTFOUND);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Record/Key deleted."))) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString(); // the file named
    a.Close();
    EXPECT_EQ(dbfRecord(path, 2), "*Bob|Rome|note of Bob"); // deleted, and nothing written into it
    EXPECT_EQ(dbfRecord(path, 1), "Ann|Oslo|note of Ann");
    EXPECT_EQ(dbfRecord(path, 3), "Cid|Bonn|note of Cid");
}

INSTANTIATE_TEST_SUITE_P(Dbase, DbaseRecordDeletedByOtherUser,
                         ::testing::Values(DeletedCase{"BeforeTheEdit", false, false, false},
                                           DeletedCase{"BeforeTheEditIndexedInGrid", true, true, false},
                                           DeletedCase{"WhileTyping", false, false, true},
                                           DeletedCase{"WhileTypingIndexedInGrid", true, true, true}),
                         [](const ::testing::TestParamInfo<DeletedCase> &i) {
                             return std::string(i.param.name);
                         });

// ------------------------------------------------------------- a file system that refuses locks
// Where the file system refuses a lock (ENOLCK, as some network shares do), a write that needs
// it is refused with an error that names the file; nothing is written without the lock, and
// the typing stays.

namespace
{

struct LockFailure {
    explicit LockFailure(int err) { setLockFailure(err); }
    ~LockFailure() { setLockFailure(0); }
};

struct LockCase {
    const char *name;
    bool paradox;
    bool indexed;
    bool append; // else an edit of Bob
};
void PrintTo(const LockCase &c, std::ostream *os)
{
    *os << c.name;
}

class LockRefused : public ::testing::TestWithParam<LockCase>
{
};

} // namespace

TEST_P(LockRefused, TheWriteIsRefusedNamingTheFileAndTheTypingStays)
{
    const LockCase c = GetParam();
    TempDir dir;
    const QString path = c.paradox ? makePeopleDb(dir) : makePeopleDbf(dir, c.indexed);
    const QByteArray before = testsupport::readAll(path);
    const auto stored = [&](int k) { return c.paradox ? dbRecord(path, k * 10) : dbfRecord(path, k); };

    TTable a;
    a.SetDatabaseName(dir.path());
    a.SetTableName(QFileInfo(path).fileName());
    if (c.indexed)
        a.SetIndexName(QStringLiteral("NAME"));
    a.Open(); // shared
    a.First();
    a.Next();
    ASSERT_EQ(field(a, "NAME"), "Bob");

    int code = 0;
    QString message;
    {
        LockFailure refused(ENOLCK);
        if (c.append) {
            a.Append();
            if (c.paradox)
                a.FieldByName(QStringLiteral("ID"))->SetAsInteger(40);
            a.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Dan"));
        } else {
            a.Edit();
            a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
        }
        try {
            a.Post();
        } catch (const EDBEngineError &e) {
            code = e.errorCode();
            message = e.message();
        }
    }
    EXPECT_NE(code, 0) << "the post went on without its lock";
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(strerror(ENOLCK)))) << message.toStdString();
    EXPECT_EQ(a.State(), c.append ? dsInsert : dsEdit); // the typing stays
    EXPECT_EQ(field(a, c.append ? "NAME" : "CITY"), c.append ? "Dan" : "Pisa");

    // with locks back, the same post goes through
    a.Post();
    a.Close();
    if (c.append) {
        EXPECT_EQ(stored(2), "Bob|Rome|note of Bob");
    } else {
        EXPECT_EQ(stored(2), "Bob|Pisa|note of Bob");
    }
    EXPECT_EQ(stored(1), "Ann|Oslo|note of Ann");
    EXPECT_NE(testsupport::readAll(path), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, LockRefused,
                         ::testing::Values(LockCase{"DbaseEdit", false, false, false},
                                           LockCase{"DbaseIndexedEdit", false, true, false},
                                           LockCase{"DbaseAppend", false, false, true},
                                           LockCase{"DbaseIndexedAppend", false, true, true},
                                           LockCase{"ParadoxEdit", true, false, false},
                                           LockCase{"ParadoxAppend", true, false, true}),
                         [](const ::testing::TestParamInfo<LockCase> &i) {
                             return std::string(i.param.name);
                         });

// A memo of a new record of a shared dBase table (an import's append, whose record buffers hold
// their memos' blocks before the records are written) takes its blocks at the memo file's end
// under the memo file's lock: where it is refused, the record is refused naming the memo file,
// which stays as it was; with locks back the same record goes in.
TEST(LockRefusedMemo, AMemoOfANewRecordIsRefusedNamingTheMemoFile)
{
    TempDir dir;
    const QString path = makePeopleDbf(dir, false);
    const QString memo = dir.file(QStringLiteral("PEOPLE.DBT"));
    ASSERT_TRUE(QFile::exists(memo));
    const QByteArray before = testsupport::readAll(memo);
    auto t = dbase::openTable(path); // shared
    auto *bulk = dynamic_cast<BulkAppend *>(t.get());
    ASSERT_NE(bulk, nullptr);
    const QString texts[3] = {QStringLiteral("Dan"), QStringLiteral("Pisa"), QStringLiteral("note of Dan")};
    BulkValue values[3];
    for (int i = 0; i < 3; ++i) {
        values[i].kind = BulkValue::Text;
        values[i].text = texts[i];
    }
    std::vector<char> rec(size_t(bulk->bulkRecordLength()));
    int code = 0;
    QString message;
    {
        LockFailure refused(ENOLCK);
        try {
            bulk->bulkEncode(values, 3, rec.data());
        } catch (const EDBEngineError &e) {
            code = e.errorCode();
            message = e.message();
        }
    }
    EXPECT_NE(code, 0) << "the memo's blocks were taken without the lock";
    EXPECT_TRUE(message.contains(memo)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(strerror(ENOLCK)))) << message.toStdString();
    EXPECT_EQ(testsupport::readAll(memo), before);

    bulk->bulkEncode(values, 3, rec.data());
    bulk->bulkAppend(rec.data());
    t->flush();
    t.reset();
    EXPECT_EQ(dbfRecord(path, 4), "Dan|Pisa|note of Dan");
    EXPECT_EQ(dbfRecord(path, 2), "Bob|Rome|note of Bob");
}

// Opening a Paradox table finishes a rewrite a crash cut short under the write lock: where the
// file system refuses it, a writer's open fails naming the file, and a reader's goes on.
TEST(LockRefusedAtOpen, AParadoxWriterIsRefusedAndAReaderOpens)
{
    TempDir dir;
    const QString path = makePeopleDb(dir);
    LockFailure refused(ENOLCK);
    int code = 0;
    QString message;
    try {
        paradox::openTable(path);
    } catch (const EDBEngineError &e) {
        code = e.errorCode();
        message = e.message();
    }
    EXPECT_NE(code, 0);
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    auto reader = paradox::openTable(path, {.readOnly = true});
    reader->readRecord(2);
    EXPECT_EQ(reader->value(1).toString().toStdString(), "Bob");
}

// ------------------------------------------------------------- dBase: a batch of appends killed
// An exclusive writer (an import) writes its appends in batches, the records first and the
// header's count after: a kill between leaves records past the count, which other programs
// list. A reader leaves the file as it is; the next writer to open the table cuts them off.

namespace
{

// Records the file holds by its size, as a program that ignores the header's count lists them.
qint64 recordsBySize(const QString &path, qint64 headerLen, qint64 recordLen)
{
    return (QFileInfo(path).size() - headerLen) / recordLen;
}

} // namespace

TEST(DbaseKilledAppends, TheNextWriterCutsTheUncountedRecords)
{
    TempDir dir;
    const QString path = makePeopleDbf(dir, false);
    const QByteArray head = testsupport::readAll(path).left(12);
    const qint64 headerLen = quint8(head[8]) | quint8(head[9]) << 8;
    const qint64 recordLen = quint8(head[10]) | quint8(head[11]) << 8;
    ASSERT_EQ(recordsBySize(path, headerLen, recordLen), 3);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto t = dbase::openTable(path, {.exclusive = true});
        auto *bulk = dynamic_cast<BulkAppend *>(t.get());
        setExitAtRewriteStep(1); // killed once the records are written, before their count
        std::vector<char> rec(size_t(bulk->bulkRecordLength()));
        const QString place = QStringLiteral("Nowhere");
        for (int i = 0; i < 50; ++i) {
            const QString name = QStringLiteral("Killed %1").arg(i);
            BulkValue values[3];
            values[0].kind = values[1].kind = BulkValue::Text;
            values[0].text = name;
            values[1].text = place;
            bulk->bulkEncode(values, 3, rec.data());
            bulk->bulkAppend(rec.data());
        }
        t->flush();
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer was not killed at its step";
    ASSERT_EQ(recordsBySize(path, headerLen, recordLen), 53); // what other programs list

    {
        auto reader = dbase::openTable(path, {.readOnly = true});
        EXPECT_EQ(reader->recordCount(), 3);
    }
    EXPECT_EQ(recordsBySize(path, headerLen, recordLen), 53); // a reader changes nothing

    {
        auto writer = dbase::openTable(path); // shared
        EXPECT_EQ(writer->recordCount(), 3);
    }
    EXPECT_EQ(QFileInfo(path).size(), headerLen + 3 * recordLen + 1);
    EXPECT_EQ(testsupport::readAll(path).right(1), QByteArray("\x1A"));

    // and the table goes on from its last counted record
    {
        auto writer = dbase::openTable(path);
        writer->appendRecord({QStringLiteral("Dan"), QStringLiteral("Kiel"), QVariant()});
        writer->flush();
    }
    EXPECT_EQ(recordsBySize(path, headerLen, recordLen), 4);
    EXPECT_EQ(dbfRecord(path, 4), "Dan|Kiel|");
    EXPECT_EQ(dbfRecord(path, 3), "Cid|Bonn|note of Cid");
}

// ------------------------------------------------------------- Paradox: a read or write that fails
// A Paradox write in place where a read or write of the table file or of its lock file (which
// carries the counter that tells the other users of a change) fails at each step in turn: the
// table stays whole, and a write reported done is in the file and the counter moved with it.

namespace
{

quint64 counterIn(const QString &lockFile)
{
    const QByteArray b = testsupport::readAll(lockFile).mid(8, 8);
    return b.size() == 8 ? qFromLittleEndian<quint64>(b.constData()) : 0;
}

} // namespace

TEST(ParadoxWriteFailures, AtEveryStepTheTableStaysWholeAndADoneWriteIsToldToTheOthers)
{
    for (const bool lockFile : {false, true}) {
        for (const bool append : {true, false}) {
            for (int n = 1; n < 200; ++n) {
                SCOPED_TRACE(QStringLiteral("%1 %2, failing from transfer %3")
                                 .arg(lockFile ? u"lock file" : u"table file", append ? u"append" : u"edit")
                                 .arg(n)
                                 .toStdString());
                TempDir dir;
                const QString path = makePeopleDb(dir);
                const QString lck = dir.file(QStringLiteral("PEOPLE.LCK"));
                auto other = paradox::openTable(path); // keeps the lock file while the writer works
                auto t = paradox::openTable(path);
                const quint64 before = counterIn(lck);
                bool done = true;
                setFailingFile(lockFile ? lck : path, n);
                try {
                    if (append) {
                        t->appendRecord({40, QStringLiteral("Dan"), QStringLiteral("Kiel"), QVariant()});
                    } else {
                        t->readRecord(2);
                        QVariantList v = t->values();
                        v[2] = QStringLiteral("Pisa");
                        t->writeRecordIfUnchanged(2, v, t->recordImage());
                    }
                } catch (const EDBEngineError &) {
                    done = false;
                }
                const int transfers = setFailingFile(QString(), 0);
                t.reset();
                const quint64 after = counterIn(lck);
                other.reset();

                // whole: a fresh writer (which finishes a noted write) reads every record
                EXPECT_EQ(dbRecord(path, 10), "Ann|Oslo|note of Ann");
                EXPECT_EQ(dbRecord(path, 30), "Cid|Bonn|note of Cid");
                const std::string bob = dbRecord(path, 20);
                const std::string dan = dbRecord(path, 40);
                if (append) {
                    EXPECT_EQ(bob, "Bob|Rome|note of Bob");
                    EXPECT_TRUE(dan == "no record 40" || dan == "Dan|Kiel|") << dan;
                    if (done)
                        EXPECT_EQ(dan, "Dan|Kiel|");
                } else {
                    EXPECT_TRUE(bob == "Bob|Rome|note of Bob" || bob == "Bob|Pisa|note of Bob") << bob;
                    if (done)
                        EXPECT_EQ(bob, "Bob|Pisa|note of Bob");
                }
                if (done)
                    EXPECT_GT(after, before) << "a write the others are not told of";
                if (transfers < n)
                    break; // no transfer failed: every step was tried
            }
        }
    }
}
