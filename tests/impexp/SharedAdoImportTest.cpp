// An import that updates a table of an Access-type database (the embedded engine) another user
// has open and saves into meanwhile: each update changes only the columns the import brings, on
// the row as it is stored when it is written, so the other user's saved changes of other columns
// stay; the other user's saves are not refused while the import waits for its user; what the
// import counts as done is in the file.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/ado/ADOConnection.h"
#include "platform/ado/ADODataSet.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/SqliteSession.h"
#include "support/OtherUser.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace imptest;
using namespace wraptest;

namespace
{

QString keyOf(int i)
{
    return QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
}

// t.mdb: T (ID TEXT(6) key, NAME TEXT(10), CITY TEXT(10)); rows K00001 .. with NAME "old" and
// CITY "c0".
QString makeDb(const TempDir &dir, int rows)
{
    const QString path = makeAccessDb(dir, u"t.mdb"_qs,
                                      {u"CREATE TABLE T ([ID] TEXT(6) CONSTRAINT [PK_ID] PRIMARY KEY, "
                                       "[NAME] TEXT(10), [CITY] TEXT(10))"_qs});
    auto c = openConnection(path);
    c->GETADOConnection()->BeginTrans();
    for (int i = 1; i <= rows; ++i)
        c->GETADOConnection()->Execute(u"INSERT INTO T (ID, NAME, CITY) VALUES ('%1', 'old', 'c0')"_qs.arg(keyOf(i)));
    c->GETADOConnection()->CommitTrans();
    c->Close();
    return path;
}

// The other user: the table opened as wexdb opens it, a row found by its key, changed and posted.
struct Poster {
    TADOConnection conn;
    TADOTable table;
    explicit Poster(const QString &path)
    {
        ado::ConnectionString cs;
        cs.set(u"Provider"_qs, u"Microsoft.Jet.OLEDB.4.0"_qs);
        cs.set(u"Data Source"_qs, path);
        conn.SetConnectionString(cs.toString());
        conn.LoginPrompt = false;
        conn.Open();
        table.SetConnection(&conn);
        table.CursorLocation = clUseServer;
        table.TableDirect = true;
        table.SetTableName(u"T"_qs);
        table.Open();
    }
    // The row found and its new values typed, not posted yet.
    void type(int row, const QString &name, const QString &city)
    {
        if (!table.Locate(u"ID"_qs, rtl::Variant(keyOf(row)), 0))
            throw std::runtime_error("row not found");
        table.Edit();
        if (!name.isEmpty())
            table.FieldByName(u"NAME"_qs)->SetAsString(name);
        if (!city.isEmpty())
            table.FieldByName(u"CITY"_qs)->SetAsString(city);
    }
    void post(int row, const QString &name, const QString &city, int typingMs = 0)
    {
        type(row, name, city);
        if (typingMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(typingMs));
        try {
            table.Post();
        } catch (...) {
            table.Cancel();
            throw;
        }
    }
};

// Every row as "ID|NAME|CITY", in key order.
QStringList rowsOf(const QString &path)
{
    auto s = ado::SqliteSession::openFile(path, {});
    auto st = s->prepareRaw(u"SELECT ID, NAME, CITY FROM T ORDER BY ID"_qs);
    QStringList out;
    while (st->next())
        out << st->value(0).toString() + u'|' + st->value(1).toString() + u'|' + st->value(2).toString();
    return out;
}

struct Outcome {
    int result = -1;
    TImportCounts counts;
    QStringList asked;
};

// Imports the lines (ID;NAME, CITY not mapped) as updates by key into the table; ask answers
// the run's questions; batch: records per transaction (0: the run's own); afterRecord runs
// after each record.
Outcome importUpdates(const TempDir &dir, const QString &path, const QStringList &lines,
                      const std::function<int(int, const QString &)> &ask, int batch = 0,
                      const std::function<void()> &afterRecord = {})
{
    Outcome out;
    auto conn = openConnection(path);
    TwexTable table(nullptr, conn.get());
    table.SetTableName(u"T"_qs);
    table.Open();
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"in.csv"_qs, lines.join(u"\r\n"_qs) + u"\r\n"_qs));
    rec.SetImportType(impCSV);
    rec.SetDelimit(QLatin1Char(';'));
    setMap(rec, {0, 1, -1}, 0);
    rec.DoUpdate = true;
    Calls calls;
    calls.answer = [&](int code, const QString &m, TErrorTypes) {
        out.asked << m;
        return ask(code, m);
    };
    rec.errorproc = calls.proc();
    TImportRun run(&rec, &table);
    if (batch > 0) {
        run.BatchSize = batch;
        run.BatchMillis = 0;
    }
    run.OnRecord = [&] {
        if (afterRecord)
            afterRecord();
        return true;
    };
    out.result = run.Run();
    out.counts = run.Counts;
    table.Close();
    return out;
}

} // namespace

// The import is held at a question about row 3 (its name is too long) after it has updated rows
// 1 and 2; meanwhile the other user saves the city of that row and of the next ones, a name of
// their own into row 10, and into row 11 the name the import brings. The other user's saves are
// done (not refused while the import waits); every city they saved stays; the import's name wins
// where the import writes it; row 11, already as the import would make it, is skipped.
TEST(SharedAdoImport, AnotherUsersSaveDuringAQuestionOfTheImportIsDoneAndStays)
{
    TempDir dir;
    const QString path = makeDb(dir, 300);
    std::unique_ptr<Poster> theirs;
    testsupport::OtherUser other([&](int step) -> QString {
        if (step == 0) {
            theirs = std::make_unique<Poster>(path);
            return QString();
        }
        theirs->post(3, QString(), u"b3"_qs);
        for (int r = 4; r <= 9; ++r)
            theirs->post(r, QString(), QStringLiteral("b%1").arg(r));
        theirs->post(10, u"bname"_qs, u"b10"_qs);
        theirs->post(11, u"new"_qs, u"b11"_qs);
        return QString();
    });
    ASSERT_EQ(other.run(0), QString()); // the other user has the table open

    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines << keyOf(i) + (i == 3 ? u";newnewnewnew"_qs : u";new"_qs);
    int questions = 0;
    QString otherSaid = u"not asked"_qs;
    const Outcome run = importUpdates(dir, path, lines, [&](int code, const QString &) {
        if (++questions == 1)
            otherSaid = other.run(1);
        return code == ieValueTooLong ? ieSkipRecord : code; // take the value as it fits
    });
    EXPECT_EQ(otherSaid, QString()); // the other user's saves were done
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(questions, 1) << run.asked.join(u'\n').toStdString();
    EXPECT_EQ(run.counts.Updated, 299);
    EXPECT_EQ(run.counts.Skipped, 1);
    EXPECT_EQ(run.counts.Failed, 0);

    const QStringList rows = rowsOf(path);
    ASSERT_EQ(rows.size(), 300);
    EXPECT_EQ(rows[0], keyOf(1) + u"|new|c0"_qs);
    EXPECT_EQ(rows[2], keyOf(3) + u"|newnewnewn|b3"_qs);
    for (int r = 4; r <= 9; ++r)
        EXPECT_EQ(rows[r - 1], keyOf(r) + QStringLiteral("|new|b%1").arg(r));
    EXPECT_EQ(rows[9], keyOf(10) + u"|new|b10"_qs);
    EXPECT_EQ(rows[10], keyOf(11) + u"|new|b11"_qs);
    EXPECT_EQ(rows[299], keyOf(300) + u"|new|c0"_qs);
}

// The other user has typed a city into row 5 when the import renames every row; their post
// then is done (the import changed only NAME), and the row holds the import's name and their
// city.
TEST(SharedAdoImport, AUsersPostAfterTheImportRenamedTheRowIsDone)
{
    TempDir dir;
    const QString path = makeDb(dir, 20);
    std::unique_ptr<Poster> theirs;
    testsupport::OtherUser other([&](int step) -> QString {
        if (step == 0) {
            theirs = std::make_unique<Poster>(path);
            theirs->type(5, QString(), u"b5"_qs);
            return QString();
        }
        try {
            theirs->table.Post();
        } catch (const std::exception &e) {
            theirs->table.Cancel();
            return QString::fromUtf8(e.what());
        }
        return QString();
    });
    ASSERT_EQ(other.run(0), QString()); // typed, not posted

    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines << keyOf(i) + u";new"_qs;
    const Outcome run = importUpdates(dir, path, lines, [](int code, const QString &) { return code; });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.counts.Updated, 20);

    // Before: "Row cannot be located for updating. Some values may have been changed since it
    // was last read."
    EXPECT_EQ(other.run(1).toStdString(), "");
    const QStringList rows = rowsOf(path);
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows[4], keyOf(5) + u"|new|b5"_qs);
    EXPECT_EQ(rows[5], keyOf(6) + u"|new|c0"_qs);
}

namespace
{

// The other user posts cities into rows all the while an import renames every row (NAME; CITY
// is not mapped), typing for typingMs between the edit and the post; ahead: each post goes to a
// row just ahead of the import's last rename, so that the import renames it while the user types;
// batch: records per transaction of the import (0: the run's own); minPosts: the posts the user
// makes at least; recordMs: the time each record of the import takes besides its write (a slow
// machine, or a slow source), inside its batch.
// Every post the user was told succeeded is in the file at the end, and so is every rename the
// import counted; no post is refused.
void postBesideAnImport(int kRows, int typingMs, bool ahead, int batch = 50, int minPosts = 20, int recordMs = 0)
{
    TempDir dir;
    const QString path = makeDb(dir, kRows);
    const QString stop = dir.file(u"stop"_qs);
    testsupport::OtherUser other([&](int step) -> QString {
        if (step == 0)
            return QString();
        Poster u(path);
        QRandomGenerator random(7);
        QStringList posted;
        // posts until told to stop (bounded, should the test be gone)
        for (int n = 0; n < 200000 && !QFile::exists(stop); ++n) {
            int r = 1 + int(random.bounded(kRows));
            if (ahead) {
                // one of the rows of the batch the import renames next, as stored now
                TADOQuery next;
                next.SetConnection(&u.conn);
                next.SQL = QStringList{u"SELECT MIN(ID) FROM T WHERE NAME = 'old'"_qs};
                next.Open();
                if (!next.Fields()[0]->IsNull())
                    r = qMin(kRows, next.Fields()[0]->AsString().mid(1).toInt() + int(random.bounded(50)));
            }
            const QString city = QStringLiteral("p%1").arg(n);
            try {
                u.post(r, QString(), city, typingMs);
                posted << QStringLiteral("%1;%2").arg(r).arg(city);
            } catch (const std::exception &e) {
                // refused: not reported as saved
                posted << u"refused: "_qs + QString::fromUtf8(e.what());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a user's pace
        }
        return posted.join(u'\n');
    });
    ASSERT_EQ(other.run(0), QString());
    QString answer;
    std::thread poster([&] { answer = other.run(1); });

    QStringList lines;
    for (int i = 1; i <= kRows; ++i)
        lines << keyOf(i) + QStringLiteral(";n%1").arg(i);
    Outcome run;
    try {
        // short transactions, and a pause after each (a slow source), so that the other user's
        // posts come in between them
        int done = 0;
        run = importUpdates(dir, path, lines, [](int code, const QString &) { return code; }, batch, [&] {
            if (recordMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(recordMs));
            if (batch > 0 && ++done % batch == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
        });
    } catch (...) {
        ADD_FAILURE() << "the import threw";
    }
    QFile(stop).open(QIODevice::WriteOnly);
    poster.join();

    EXPECT_EQ(run.result, 0) << run.asked.join(u'\n').toStdString();
    EXPECT_EQ(run.counts.Updated, kRows);
    EXPECT_EQ(run.counts.Failed, 0);
    QHash<int, QString> lastCity;
    int posts = 0;
    QStringList refused;
    for (const QString &l : answer.split(u'\n')) {
        if (l.startsWith(u"refused: "_qs)) {
            refused << l;
            continue;
        }
        const QStringList parts = l.split(u';');
        if (parts.size() != 2)
            continue;
        lastCity.insert(parts[0].toInt(), parts[1]);
        ++posts;
    }
    EXPECT_GT(posts, minPosts); // the other user kept posting during the import
    // Before: "Row cannot be located for updating" where the import renamed the row meanwhile.
    EXPECT_EQ(refused.size(), 0) << refused.join(u'\n').toStdString() << "\nof " << posts + refused.size()
                                 << " posts";
    const QStringList rows = rowsOf(path);
    ASSERT_EQ(rows.size(), kRows);
    int lost = 0, renamesLost = 0;
    for (int r = 1; r <= kRows; ++r) {
        const QStringList cells = rows[r - 1].split(u'|');
        if (cells.value(2) != lastCity.value(r, u"c0"_qs))
            ++lost;
        if (cells.value(1) != QStringLiteral("n%1").arg(r))
            ++renamesLost;
    }
    EXPECT_EQ(lost, 0) << "saved cities undone, of " << posts << " posts";
    EXPECT_EQ(renamesLost, 0);
}

} // namespace

TEST(SharedAdoImport, EveryReportedSaveOfAUserPostingBesideAnImportIsInTheFile)
{
    postBesideAnImport(2000, 0, false);
}

TEST(SharedAdoImport, AUserTypingIntoRowsTheImportRenamesMeanwhileIsNeverRefused)
{
    postBesideAnImport(2000, 10, true);
}

// The import's own batches (thousands of records each) one after another for several seconds:
// the user's save waits for its turn between two batches, also where the import's records come
// slowly (2 ms each: its thousands of records would hold the file longer than the save waits).
TEST(SharedAdoImport, AUsersSaveBesideAnImportOfLargeBatchesGetsInBetweenThem)
{
    struct Case {
        int rows;
        int recordMs;
    };
    for (const Case &k : {Case{60000, 0}, Case{6000, 2}}) {
        SCOPED_TRACE(k.recordMs);
        // Before: "Could not use '...'; file already in use." after the save's wait.
        postBesideAnImport(k.rows, 0, false, 0, 2, k.recordMs);
    }
}
