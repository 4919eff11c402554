// An import that updates a dBase table another user has open and saves into meanwhile: each
// update changes only the fields the import brings, on the record as it is on disk when it is
// written, so the other user's saved changes of other fields stay; what the import counts as
// done is in the file.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"
#include "support/OtherUser.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace imptest;
using namespace wraptest;

namespace
{

using bde::FieldDesc;
using bde::FieldKind;

QString keyOf(int i)
{
    return QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
}

// ID C(6), NAME C(10), CITY C(10); records K00001 .. with NAME "old" and CITY "c0".
QString makeTable(const TempDir &dir, int records, bool keyIndex)
{
    const QString path = dir.file(u"t.dbf"_qs);
    bde::dbase::CreateOptions o;
    o.level = 4;
    QList<bde::IndexDesc> tags;
    if (keyIndex)
        tags << bde::IndexDesc{u"ID"_qs, u"ID"_qs, {u"ID"_qs}};
    bde::dbase::createTable(path,
                            {FieldDesc{u"ID"_qs, 'C', 6, 0, FieldKind::String, false},
                             FieldDesc{u"NAME"_qs, 'C', 10, 0, FieldKind::String, false},
                             FieldDesc{u"CITY"_qs, 'C', 10, 0, FieldKind::String, false}},
                            tags, o);
    auto t = bde::dbase::openTable(path, {.exclusive = true});
    for (int i = 1; i <= records; ++i)
        t->appendRecord({keyOf(i), u"old"_qs, u"c0"_qs});
    t->flush();
    return path;
}

// The same on a Paradox table t.db, keyed by ID or without a key.
QString makeParadoxTable(const TempDir &dir, int records, bool keyed = true)
{
    const QString path = dir.file(u"t.db"_qs);
    const QList<FieldDesc> fields = {
        {u"ID"_qs, 'A', 6, 0, bde::paradox::kindOf('A'), false},
        {u"NAME"_qs, 'A', 10, 0, bde::paradox::kindOf('A'), false},
        {u"CITY"_qs, 'A', 10, 0, bde::paradox::kindOf('A'), false},
    };
    bde::IndexDesc key;
    key.primary = true;
    key.unique = true;
    key.fields = {u"ID"_qs};
    bde::paradox::createTable(path, fields, keyed ? QList<bde::IndexDesc>{key} : QList<bde::IndexDesc>{});
    auto t = bde::paradox::openTable(path, {.exclusive = true});
    for (int i = 1; i <= records; ++i)
        t->appendRecord({keyOf(i), u"old"_qs, u"c0"_qs});
    t->flush();
    return path;
}

std::unique_ptr<bde::TableDriver> openShared(const QString &path, bool readOnly = false)
{
    return path.endsWith(u".db"_qs) ? bde::paradox::openTable(path, {.readOnly = readOnly})
                                    : bde::dbase::openTable(path, {.readOnly = readOnly});
}

// A user's post of one record of a shared table: read as it is now, changed, and written under
// the record's lock only when nobody changed it since (else refused).
void post(bde::TableDriver &t, qint64 recNo, const QString &name, const QString &city)
{
    t.rereadRecord(recNo);
    const QByteArray image = t.recordImage();
    QVariantList v{t.value(0), t.value(1), t.value(2)};
    if (!name.isEmpty())
        v[1] = name;
    if (!city.isEmpty())
        v[2] = city;
    t.writeRecordIfUnchanged(recNo, v, image);
}

// Every record as "ID|NAME|CITY", by its number.
QStringList recordsOf(const QString &path)
{
    QStringList out;
    auto t = openShared(path, true);
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        out << QStringLiteral("%1|%2|%3").arg(t->value(0).toString(), t->value(1).toString(), t->value(2).toString());
    }
    return out;
}

struct Outcome {
    int result = -1;
    TImportCounts counts;
    int bulkUpdated = 0;
    QStringList asked;
    QString failure; // what stopped the run
};

// Imports the lines (ID;NAME, CITY not mapped) as updates by key into the table, which stays
// shared; ask answers the run's questions.
Outcome importUpdates(const TempDir &dir, const QString &path, const QStringList &lines,
                  const std::function<int(int, const QString &)> &ask, bool viaDataset = false, bool add = false,
                  qint64 batchBytes = 0, const std::function<void(db::TDataSet &)> &prepare = {})
{
    wex::gui::ScriptedAnswers shown;
    Outcome out;
    auto conn = openConnection(path);
    TwexTable table(nullptr, conn.get());
    table.SetTableName(QFileInfo(path).fileName());
    table.Open();
    if (viaDataset) // a handler on the dataset sends every record through its edit and post
        table.Dataset()->AfterPost = [](db::TDataSet *) {};
    if (prepare)
        prepare(*table.Dataset());
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"in.csv"_qs, lines.join(u"\r\n"_qs) + u"\r\n"_qs));
    rec.SetImportType(impCSV);
    rec.SetDelimit(QLatin1Char(';'));
    setMap(rec, {0, 1, -1}, 0);
    rec.DoUpdate = true;
    rec.DoAdd = add;
    if (batchBytes > 0)
        rec.BulkBatchBytes = batchBytes;
    Calls calls;
    calls.answer = [&](int code, const QString &m, TErrorTypes) {
        out.asked << m;
        return ask(code, m);
    };
    rec.errorproc = calls.proc();
    TImportRun run(&rec, &table);
    out.result = run.Run();
    out.counts = run.Counts;
    out.failure = run.Failure;
    out.bulkUpdated = rec.BulkUpdated();
    table.Close();
    return out;
}

// Another user (a child process) posting into the table at path until told to stop: each step
// gets the table, the step's number and the lines it reports as done. Started, it holds the
// table open; finished, it hands back what it reported.
class PostingUser
{
public:
    using Step = std::function<void(bde::TableDriver &, int, QStringList &)>;
    PostingUser(const TempDir &dir, const QString &path, const Step &step)
        : stop_(dir.file(u"stop"_qs)), log_(dir.file(u"posted.txt"_qs))
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            int code = 0;
            try {
                auto t = openShared(path);
                char one = 1;
                if (::write(ready[1], &one, 1) != 1)
                    ::_exit(4);
                QStringList posted;
                // posts until told to stop (bounded, should the parent be gone)
                for (int n = 0; n < 2000000 && !QFile::exists(stop_); ++n) {
                    try {
                        step(*t, n, posted);
                    } catch (const std::exception &) {
                        // refused: another write came in between; not reported as done
                    }
                }
                t->flush();
                QFile f(log_);
                if (!f.open(QIODevice::WriteOnly) || f.write(posted.join(u'\n').toUtf8()) < 0)
                    code = 5;
            } catch (...) {
                code = 3;
            }
            ::_exit(code);
        }
        ::close(ready[1]);
        char one = 0;
        started_ = child_ > 0 && ::read(ready[0], &one, 1) == 1;
        ::close(ready[0]);
    }
    ~PostingUser()
    {
        if (child_ > 0 && !finished_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    bool started() const { return started_; }
    // Stops it: the lines it reported, or an error text in place of them.
    bool finish(QList<QByteArray> &lines, QString &error)
    {
        QFile(stop_).open(QIODevice::WriteOnly);
        int status = 0;
        finished_ = true;
        if (::waitpid(child_, &status, 0) != child_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            error = u"the posting user ended with status %1"_qs.arg(status);
            return false;
        }
        QFile f(log_);
        if (!f.open(QIODevice::ReadOnly)) {
            error = u"no log of the posting user"_qs;
            return false;
        }
        lines = f.readAll().split('\n');
        return true;
    }

private:
    QString stop_, log_;
    pid_t child_ = -1;
    bool started_ = false, finished_ = false;
};

} // namespace

// The import is held at a question about record 3 (its name is too long) after it has read the
// records around it; meanwhile the other user saves the city of that record and of the next
// ones, a name of their own into record 10, and into record 11 the name the import brings.
// Every city the other user saved stays; the import's name wins where the import writes it;
// record 11, already as the import would make it, is skipped. On Paradox the other user also
// inserts a record before them all, so that every record the import holds by its number has
// moved on disk.
TEST(SharedDbaseImport, AnotherUsersSaveDuringAQuestionOfTheImportStays)
{
    for (const int kind : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(kind == 0   ? "dBase, key index"
                     : kind == 1 ? "dBase, keys in a map"
                     : kind == 2 ? "Paradox"
                     : kind == 3 ? "dBase, through the dataset"
                                 : "Paradox, a record inserted before them");
        const bool paradox = kind == 2 || kind == 4;
        TempDir dir;
        const QString path = paradox ? makeParadoxTable(dir, 300) : makeTable(dir, 300, kind != 1);
        std::unique_ptr<bde::TableDriver> theirs;
        testsupport::OtherUser other([&](int step) -> QString {
            if (step == 0) {
                theirs = openShared(path);
                return QString();
            }
            post(*theirs, 3, QString(), u"b3"_qs);
            for (int r = 4; r <= 9; ++r)
                post(*theirs, r, QString(), QStringLiteral("b%1").arg(r));
            post(*theirs, 10, u"bname"_qs, u"b10"_qs);
            post(*theirs, 11, u"new"_qs, u"b11"_qs);
            if (kind == 4)
                theirs->appendRecord({keyOf(0), u"ins"_qs, u"ci"_qs});
            theirs->flush();
            return QString();
        });
        ASSERT_EQ(other.run(0), QString()); // the other user has the table open

        QStringList lines;
        for (int i = 1; i <= 300; ++i)
            lines << keyOf(i) + (i == 3 ? u";newnewnewnew"_qs : u";new"_qs);
        int questions = 0;
        const Outcome run = importUpdates(dir, path, lines, [&](int code, const QString &) {
            if (++questions == 1)
                EXPECT_EQ(other.run(1), QString());
            if (code == dbierr::RECCHANGED)
                return 0; // go on: the record is read again and the change made on it
            return code == ieValueTooLong ? ieSkipRecord : code; // take the value as it fits
        }, kind == 3);
        EXPECT_EQ(run.result, 0);
        // (through the dataset the record asked about is in its edit already: its post is
        // refused as changed by the other user, and the go-on answer makes the record again,
        // asking about its value again)
        EXPECT_EQ(questions, kind == 3 ? 3 : 1) << run.asked.join(u'\n').toStdString();
        if (kind == 3)
            EXPECT_EQ(run.bulkUpdated, 0);
        else
            EXPECT_GT(run.bulkUpdated, 0); // the driver's quick way was taken
        // record 11 is compared as it is on disk now, not as the import read it before
        EXPECT_EQ(run.counts.Updated, 299);
        EXPECT_EQ(run.counts.Skipped, 1);
        EXPECT_EQ(run.counts.Failed, 0);

        QStringList rows = recordsOf(path);
        if (kind == 4) {
            ASSERT_EQ(rows.size(), 301);
            EXPECT_EQ(rows.takeFirst(), keyOf(0) + u"|ins|ci"_qs);
        }
        ASSERT_EQ(rows.size(), 300);
        EXPECT_EQ(rows[2], keyOf(3) + u"|newnewnewn|b3"_qs);
        for (int r = 4; r <= 9; ++r)
            EXPECT_EQ(rows[r - 1], keyOf(r) + QStringLiteral("|new|b%1").arg(r));
        EXPECT_EQ(rows[9], keyOf(10) + u"|new|b10"_qs);
        EXPECT_EQ(rows[10], keyOf(11) + u"|new|b11"_qs);
        EXPECT_EQ(rows[11], keyOf(12) + u"|new|c0"_qs);
        EXPECT_EQ(rows[0], keyOf(1) + u"|new|c0"_qs);
        EXPECT_EQ(rows[299], keyOf(300) + u"|new|c0"_qs);
    }
}

// The other user deletes a record while the import is held at a question about an earlier one:
// the import does not write its change into the deleted record (where nobody would see it) and
// count it as done. Found by the key index, looked up after the delete, it is not there; nor is
// its bookmark in the map of keys made before, which reads the record as stored now: nothing to
// update.
TEST(SharedDbaseImport, ARecordAnotherUserDeletesMeanwhileIsNotUpdated)
{
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "key index" : "keys in a map");
        TempDir dir;
        const QString path = makeTable(dir, 50, kind != 1);
        std::unique_ptr<bde::TableDriver> theirs;
        testsupport::OtherUser other([&](int step) -> QString {
            if (step == 0) {
                theirs = openShared(path);
                return QString();
            }
            theirs->setDeleted(10, true);
            theirs->flush();
            return QString();
        });
        ASSERT_EQ(other.run(0), QString());
        QStringList lines;
        for (int i = 1; i <= 50; ++i)
            lines << keyOf(i) + (i == 3 ? u";newnewnewnew"_qs : u";new"_qs);
        QList<int> codes;
        const Outcome run = importUpdates(
            dir, path, lines,
            [&](int code, const QString &) {
                codes << code;
                if (codes.size() == 1)
                    EXPECT_EQ(other.run(1), QString());
                return code == ieValueTooLong ? ieSkipRecord : code; // stop at anything else
            });
        EXPECT_EQ(run.result, 0) << run.asked.join(u'\n').toStdString();
        EXPECT_EQ(codes.size(), 1);
        EXPECT_EQ(run.counts.Updated, 49);
        EXPECT_EQ(run.counts.Skipped, 1);
        EXPECT_EQ(run.counts.Failed, 0);
        auto t = bde::dbase::openTable(path, {.readOnly = true});
        t->readRecord(10);
        EXPECT_TRUE(t->isDeleted());
        EXPECT_EQ(t->value(1).toString(), u"old"_qs);
        t->readRecord(9);
        EXPECT_EQ(t->value(1).toString(), u"new"_qs);
    }
}

// A Paradox table without a key, the import held at a question about record 8 (its name is too
// long) with its changes of records 5 to 7 waiting in its batch; meanwhile the other user writes.
// Each update lands on the record the import found, as the file holds it then: a delete before
// them moves every record, an append adds one at the end, the other user's cities stay, the
// import's name wins over theirs and one already as the import makes it is skipped. A record
// deleted meanwhile is refused and counted as failed, and nothing is written in its place. A record
// whose change waits in the batch, deleted meanwhile, is counted as failed when the batch goes to
// disk; the batch's other changes are made (on a keyed table too). A record whose city (a field
// the import does not bring) the other user saved is updated wherever it moved, the city kept;
// one deleted where another user appended (the block counts as many records) is refused, never
// taken for the record that now has its place.
TEST(SharedDbaseImport, AnImportIntoAParadoxTableWithoutAKeyUpdatesTheRecordsItFound)
{
    struct Case {
        const char *name;
        std::function<void(bde::TableDriver &)> write; // the other user's writes, at the question
        QList<int> deleted;                            // records the other user deletes
        QHash<int, QString> cities, names;             // and the cities and names they save
        bool appends = false;
        QList<int> refused;                            // updates refused, each asked about once
        int refusedCode = 0;
        int skipped = 0;
        QList<int> lost; // updates the batch held, not made when it went to disk
        bool keyed = false;
    };
    const auto del = [](bde::TableDriver &t, int r) {
        t.rereadRecord(r);
        t.setDeleted(r, true);
    };
    const QList<Case> cases = {
        {"a record deleted before them", [&](bde::TableDriver &t) { del(t, 2); }, {2}},
        {"a record appended, one deleted before them",
         [&](bde::TableDriver &t) {
             t.appendRecord({u"K00999"_qs, u"app"_qs, u"ca"_qs});
             del(t, 3);
         },
         {3}, {}, {}, true},
        {"cities and names saved",
         [&](bde::TableDriver &t) {
             for (const int r : {6, 8, 9, 12})
                 post(t, r, QString(), QStringLiteral("b%1").arg(r));
             post(t, 10, u"bname"_qs, u"b10"_qs);
             post(t, 11, u"n11"_qs, QString());
         },
         {}, {{6, u"b6"_qs}, {8, u"b8"_qs}, {9, u"b9"_qs}, {10, u"b10"_qs}, {12, u"b12"_qs}},
         {{10, u"bname"_qs}, {11, u"n11"_qs}}, false, {}, 0, 1},
        {"a record the import comes to deleted", [&](bde::TableDriver &t) { del(t, 10); }, {10}, {}, {}, false,
         {10}, dbierr::RECNOTFOUND},
        {"a record's city saved after a delete before it",
         [&](bde::TableDriver &t) {
             del(t, 2);
             post(t, 8, QString(), u"b9"_qs); // record 9, moved to 8 by the delete
         },
         {2}, {{9, u"b9"_qs}}},
        // (the table's last block holds records 79 to 120: appends go there too)
        {"a record the import comes to deleted and one appended, in the last block",
         [&](bde::TableDriver &t) {
             del(t, 100);
             t.appendRecord({u"K00999"_qs, u"app"_qs, u"ca"_qs});
         },
         {100}, {}, {}, true, {100}, dbierr::RECNOTFOUND},
        {"cities saved in blocks that lost records, one waiting in the batch, one in the last block",
         [&](bde::TableDriver &t) {
             del(t, 2);
             post(t, 5, QString(), u"b6"_qs); // record 6, whose change waits in the batch
             post(t, 8, QString(), u"b9"_qs);
             del(t, 99); // record 100
             t.appendRecord({u"K00999"_qs, u"app"_qs, u"ca"_qs});
             post(t, 102, QString(), u"b104"_qs); // record 104, moved back two
             post(t, 117, QString(), u"b119"_qs);
         },
         {2, 100}, {{6, u"b6"_qs}, {9, u"b9"_qs}, {104, u"b104"_qs}, {119, u"b119"_qs}}, {}, true, {100},
         dbierr::RECNOTFOUND},
        {"a record whose change waits in the batch deleted", [&](bde::TableDriver &t) { del(t, 6); }, {6}, {}, {},
         false, {}, 0, 0, {6}},
        {"a record whose change waits in the batch deleted, keyed", [&](bde::TableDriver &t) { del(t, 6); }, {6}, {},
         {}, false, {}, 0, 0, {6}, true},
    };
    constexpr int kRecords = 120;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = makeParadoxTable(dir, kRecords, c.keyed);
        std::unique_ptr<bde::TableDriver> theirs;
        testsupport::OtherUser other([&](int step) -> QString {
            if (step == 0) {
                theirs = openShared(path);
                return QString();
            }
            c.write(*theirs);
            theirs->flush();
            return QString();
        });
        ASSERT_EQ(other.run(0), QString());

        QStringList lines;
        for (int i = 5; i <= kRecords; ++i)
            lines << keyOf(i) + (i == 8 ? u";toolongname8"_qs : QStringLiteral(";n%1").arg(i));
        int questions = 0;
        QList<int> codes;
        const Outcome run = importUpdates(dir, path, lines, [&](int code, const QString &) {
            if (++questions == 1)
                EXPECT_EQ(other.run(1), QString());
            if (code == ieValueTooLong)
                return int(ieSkipRecord); // take the value as it fits
            codes << code;
            return int(ieRecordFailed); // this record is not written; go on
        });
        EXPECT_EQ(run.result, 0);
        EXPECT_GT(run.bulkUpdated, 0); // the driver's quick way was taken
        QList<int> expectedCodes;
        for (int k = 0; k < c.refused.size(); ++k)
            expectedCodes << c.refusedCode;
        EXPECT_EQ(codes, expectedCodes) << run.asked.join(u'\n').toStdString();
        EXPECT_EQ(run.counts.Failed, c.refused.size() + c.lost.size());
        EXPECT_EQ(run.counts.Skipped, c.skipped);
        EXPECT_EQ(run.counts.Updated, kRecords - 4 - int(c.refused.size() + c.lost.size()) - c.skipped);

        QStringList expected;
        for (int i = 1; i <= kRecords; ++i) {
            if (c.deleted.contains(i))
                continue;
            QString name = c.names.value(i, u"old"_qs);
            if (i >= 5 && !c.refused.contains(i) && !c.lost.contains(i))
                name = i == 8 ? u"toolongnam"_qs : QStringLiteral("n%1").arg(i);
            expected << keyOf(i) + u'|' + name + u'|' + c.cities.value(i, u"c0"_qs);
        }
        if (c.appends)
            expected << u"K00999|app|ca"_qs;
        const QStringList rows = recordsOf(path);
        EXPECT_EQ(rows, expected);
    }
}

// The import asks about the record it adds first (its name is too long), before it has changed
// any; meanwhile the other user deletes a record before the ones it updates next, which moves
// them all. The import finds each again as numbered now, not by the numbers it read before.
TEST(SharedDbaseImport, AnImportIntoAParadoxTableWithoutAKeyFindsItsRecordsAsNumberedNow)
{
    TempDir dir;
    const QString path = makeParadoxTable(dir, 40, false);
    std::unique_ptr<bde::TableDriver> theirs;
    testsupport::OtherUser other([&](int step) -> QString {
        if (step == 0) {
            theirs = openShared(path);
            return QString();
        }
        theirs->rereadRecord(2);
        theirs->setDeleted(2, true);
        theirs->flush();
        return QString();
    });
    ASSERT_EQ(other.run(0), QString());
    QStringList lines{u"K00999;toolongname"_qs};
    for (int i = 5; i <= 40; ++i)
        lines << keyOf(i) + QStringLiteral(";n%1").arg(i);
    int questions = 0;
    const Outcome run = importUpdates(dir, path, lines, [&](int code, const QString &) {
        if (++questions == 1)
            EXPECT_EQ(other.run(1), QString());
        return code == ieValueTooLong ? int(ieSkipRecord) : code;
    }, false, true);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(questions, 1) << run.asked.join(u'\n').toStdString();
    EXPECT_EQ(run.counts.Added, 1);
    EXPECT_EQ(run.counts.Updated, 36);
    EXPECT_EQ(run.counts.Failed, 0);
    QStringList expected;
    for (int i = 1; i <= 40; ++i)
        if (i != 2)
            expected << keyOf(i) + u'|' + (i >= 5 ? QStringLiteral("n%1").arg(i) : u"old"_qs) + u"|c0"_qs;
    expected << u"K00999|toolongnam|"_qs;
    EXPECT_EQ(recordsOf(path), expected);
}

// The other user posts cities into random records all the while an import renames every record;
// every post it was told succeeded is in the file at the end, and so is every rename the import
// counted.
TEST(SharedDbaseImport, EveryReportedSaveOfAUserPostingBesideAnImportIsInTheFile)
{
    for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind == 0 ? "dBase" : kind == 1 ? "Paradox" : "Paradox without a key");
    const bool paradox = kind != 0;
    // (a Paradox post rewrites its block: fewer records keep the run short)
    const int kRecords = paradox ? 800 : 6000;
    TempDir dir;
    const QString path = paradox ? makeParadoxTable(dir, kRecords, kind == 1) : makeTable(dir, kRecords, true);
    QRandomGenerator random(7);
    PostingUser other(dir, path, [&](bde::TableDriver &t, int n, QStringList &posted) {
        const qint64 r = 1 + random.bounded(kRecords);
        const QString city = QStringLiteral("p%1").arg(n);
        post(t, r, QString(), city);
        posted << QStringLiteral("%1;%2").arg(r).arg(city);
    });
    ASSERT_TRUE(other.started());

    QStringList lines;
    for (int i = 1; i <= kRecords; ++i)
        lines << keyOf(i) + QStringLiteral(";n%1").arg(i);
    const Outcome run = importUpdates(dir, path, lines, [](int code, const QString &) { return code; });
    QList<QByteArray> reported;
    QString error;
    ASSERT_TRUE(other.finish(reported, error)) << error.toStdString();

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.counts.Updated, kRecords);
    EXPECT_EQ(run.counts.Failed, 0);
    QHash<qint64, QString> lastCity;
    int posts = 0;
    for (const QByteArray &l : reported) {
        const QList<QByteArray> parts = l.split(';');
        if (parts.size() != 2)
            continue;
        lastCity.insert(parts[0].toLongLong(), QString::fromUtf8(parts[1]));
        ++posts;
    }
    EXPECT_GT(posts, paradox ? 5 : 100); // the other user kept posting during the import
    const QStringList rows = recordsOf(path);
    ASSERT_EQ(rows.size(), kRecords);
    int lost = 0, renamesLost = 0;
    for (int r = 1; r <= kRecords; ++r) {
        const QStringList cells = rows[r - 1].split(u'|');
        if (cells.value(2) != lastCity.value(r, u"c0"_qs))
            ++lost;
        if (cells.value(1) != QStringLiteral("n%1").arg(r))
            ++renamesLost;
    }
    EXPECT_EQ(lost, 0) << "saved cities undone, of " << posts << " posts";
    EXPECT_EQ(renamesLost, 0);
    }
}

// Beside an import into a Paradox table without a key, in batches of a few dozen records, the
// other user deletes records before the ones it updates (which moves them all) and posts cities
// into any. Every city the other user was told it saved is in its record at the end, every
// record the import renamed carries its own name, and none was refused.
TEST(SharedDbaseImport, AnImportIntoAParadoxTableWithoutAKeyBesideAUserDeletingAndPostingLandsRight)
{
    constexpr int kRecords = 600;
    constexpr int kFirstImported = 101; // the deletes take records 1..40, in the first block
    TempDir dir;
    const QString path = makeParadoxTable(dir, kRecords, false);
    QRandomGenerator random(11);
    int deleted = 0;
    PostingUser other(dir, path, [&](bde::TableDriver &t, int n, QStringList &posted) {
        if (n % 10 == 0 && deleted < 40) {
            // one of the first records left, by its number now
            const qint64 r = 1 + random.bounded(40 - deleted);
            t.rereadRecord(r);
            const QString id = t.value(0).toString();
            t.setDeleted(r, true);
            ++deleted;
            posted << u"-;"_qs + id;
            return;
        }
        const qint64 r = 1 + random.bounded(qint64(t.refreshRecordCount()));
        const QString city = QStringLiteral("p%1").arg(n);
        t.rereadRecord(r);
        const QString id = t.value(0).toString();
        post(t, r, QString(), city);
        posted << id + u';' + city;
    });
    ASSERT_TRUE(other.started());

    QStringList lines;
    for (int i = kFirstImported; i <= kRecords; ++i)
        lines << keyOf(i) + QStringLiteral(";n%1").arg(i);
    const Outcome run = importUpdates(dir, path, lines, [](int code, const QString &) { return code; }, false, false,
                                      40 * 26);
    QList<QByteArray> reported;
    QString error;
    ASSERT_TRUE(other.finish(reported, error)) << error.toStdString();

    EXPECT_EQ(run.result, 0) << run.failure.toStdString() << run.asked.join(u'\n').toStdString();
    EXPECT_EQ(run.counts.Updated, kRecords - kFirstImported + 1);
    EXPECT_EQ(run.counts.Failed, 0);
    QHash<QString, QString> lastCity;
    QSet<QString> gone;
    int posts = 0, deletes = 0;
    for (const QByteArray &l : reported) {
        const QList<QByteArray> parts = l.split(';');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "-") {
            gone.insert(QString::fromUtf8(parts[1]));
            ++deletes;
        } else {
            lastCity.insert(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]));
            ++posts;
        }
    }
    EXPECT_GT(deletes, 1); // the other user moved the records during the import
    EXPECT_GT(posts, 5);
    QStringList expected;
    for (int i = 1; i <= kRecords; ++i)
        if (!gone.contains(keyOf(i)))
            expected << keyOf(i) + u'|' + (i >= kFirstImported ? QStringLiteral("n%1").arg(i) : u"old"_qs) + u'|' +
                            lastCity.value(keyOf(i), u"c0"_qs);
    EXPECT_EQ(recordsOf(path), expected);
}

// Another user writes while the import reads its map of keys, again and again (here at every
// 40th record the map's read passes): the import then reads the map keeping that user's writes
// waiting, finds its records and goes on. Nothing is refused and every write lands.
TEST(SharedDbaseImport, AKeyMapThatAnotherUsersWritesOvertakeEveryTimeIsReadWithTheWritesWaiting)
{
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "without a key");
        constexpr int kRecords = 200, kImported = 20;
        TempDir dir;
        const QString path = makeParadoxTable(dir, kRecords, keyed);
        int ask[2], told[2];
        ASSERT_EQ(::pipe(ask), 0);
        ASSERT_EQ(::pipe(told), 0);
        // the other user writes a city each time it is asked, and says when it is written; never
        // into a record the import renames, whose post through the dataset would be refused then
        PostingUser other(dir, path, [&](bde::TableDriver &t, int n, QStringList &posted) {
            if (n == 0) { // the parent's ends: asked no more is the end of the pipe
                ::close(ask[1]);
                ::close(told[0]);
            }
            char c = 0;
            if (::read(ask[0], &c, 1) != 1) {
                QFile(dir.file(u"stop"_qs)).open(QIODevice::WriteOnly);
                return;
            }
            const qint64 r = kImported + 1 + n % (kRecords - kImported);
            const QString city = QStringLiteral("p%1").arg(n);
            char done = 'r'; // refused
            try {
                post(t, r, QString(), city);
                posted << QStringLiteral("%1;%2").arg(r).arg(city);
                done = 'w';
            } catch (const std::exception &) {
            }
            if (::write(told[1], &done, 1) != 1)
                ::_exit(6);
        });
        ::close(ask[0]);
        ::close(told[1]);
        ASSERT_TRUE(other.started());
        const quint64 lockFile = testsupport::inodeOf(dir.file(u"t.lck"_qs));
        ASSERT_NE(lockFile, 0u);

        int scrolls = 0, asked = 0, done = 0, refused = 0;
        const auto tell = [&](int waitMs) {
            pollfd p{told[0], POLLIN, 0};
            char c = 0;
            if (::poll(&p, 1, waitMs) == 1 && ::read(told[0], &c, 1) == 1) {
                ++done;
                refused += c == 'r' ? 1 : 0;
            }
        };
        // done, or waiting for the import's hold
        const auto awaitWrite = [&] {
            while (done < asked && !testsupport::aLockWaitsOn(lockFile))
                tell(1);
        };
        QStringList lines;
        for (int i = 1; i <= kImported; ++i)
            lines << keyOf(i) + QStringLiteral(";n%1").arg(i);
        const Outcome run = importUpdates(
            dir, path, lines, [](int code, const QString &) { return code; }, false, false, 0,
            [&](db::TDataSet &d) {
                d.AfterScroll = [&](db::TDataSet *) {
                    if (++scrolls % 40 != 0)
                        return;
                    ASSERT_EQ(::write(ask[1], "a", 1), 1);
                    ++asked;
                    awaitWrite();
                };
            });
        while (done < asked) // the writes that waited for the import's last hold
            tell(-1);
        ::close(ask[1]);
        QList<QByteArray> reported;
        QString error;
        ASSERT_TRUE(other.finish(reported, error)) << error.toStdString();
        ::close(told[0]);

        EXPECT_EQ(run.result, 0) << run.failure.toStdString() << run.asked.join(u'\n').toStdString();
        EXPECT_EQ(run.counts.Updated, kImported);
        EXPECT_EQ(run.counts.Failed, 0);
        EXPECT_GT(asked, 3 * kRecords / 40); // the map was overtaken before it was held
        QHash<qint64, QString> lastCity;
        for (const QByteArray &l : reported)
            if (const QList<QByteArray> parts = l.split(';'); parts.size() == 2)
                lastCity.insert(parts[0].toLongLong(), QString::fromUtf8(parts[1]));
        EXPECT_EQ(refused, 0); // nobody else wrote the records it wrote
        EXPECT_EQ(reported.size(), asked);
        const QStringList rows = recordsOf(path);
        ASSERT_EQ(rows.size(), kRecords);
        for (int r = 1; r <= kRecords; ++r)
            EXPECT_EQ(rows[r - 1], keyOf(r) + u'|' + (r <= kImported ? QStringLiteral("n%1").arg(r) : u"old"_qs) +
                                       u'|' + lastCity.value(r, u"c0"_qs));
    }
}
