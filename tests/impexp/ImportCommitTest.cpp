// A batch of an import into the embedded engine whose commit fails (another user reads the
// file meanwhile, so the write cannot finish) is rolled back: its records are counted as
// failed, not as added, and the log says so.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/ado/ADOConnection.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

using namespace imptest;
using namespace wraptest;

TEST(ImportCommitFails, TheRolledBackRecordsAreNotCountedAsAdded)
{
    TempDir dir;
    const QString db =
        makeAccessDb(dir, u"t.mdb"_qs, {u"CREATE TABLE T ([ID] INTEGER PRIMARY KEY, [S] TEXT(20))"_qs});
    // the other user: a read that holds the file until it is told to end
    std::unique_ptr<TwexDBConnection> reader;
    std::unique_ptr<TwexQuery> held;
    testsupport::OtherUser other([&](int step) {
        if (step == 1) {
            reader = openConnection(db);
            reader->GETADOConnection()->BeginTrans();
            held = std::make_unique<TwexQuery>(nullptr, reader.get());
            held->SQLAdd(u"SELECT COUNT(*) FROM T"_qs);
            held->Open();
            return QString();
        }
        held.reset();
        reader->GETADOConnection()->RollbackTrans();
        reader.reset();
        return QString();
    });

    QString text;
    for (int i = 1; i <= 6; ++i)
        text += u"%1;row %1\r\n"_qs.arg(i);
    QStringList log;
    TImportCounts counts;
    bool threw = false;
    {
        auto conn = openConnection(db);
        TwexTable table(nullptr, conn.get());
        table.SetTableName(u"T"_qs);
        table.Open();
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"in.csv"_qs, text));
        rec.SetImportType(impCSV);
        rec.SetDelimit(QLatin1Char(';'));
        setMap(rec, {0, 1});
        rec.AddAll = true;
        rec.DoUpdate = false;
        Calls calls;
        calls.answer = [](int, const QString &, TErrorTypes) { return int(ieSkipRecord); };
        rec.errorproc = calls.proc();
        TImportRun run(&rec, &table);
        run.BatchSize = 4;
        run.BatchMillis = 0;
        run.OnLog = [&](const QString &l) { log << l; };
        int seen = 0;
        QString otherSaid;
        // the other user starts reading in the middle of the first batch
        run.OnRecord = [&] {
            if (++seen == 2)
                otherSaid = other.run(1);
            return true;
        };
        try {
            run.Run();
        } catch (const std::exception &) {
            threw = true; // the failed commit stops the run
        }
        counts = run.Counts;
        EXPECT_EQ(otherSaid, QString());
    }
    ASSERT_EQ(other.run(2), QString());

    auto again = openConnection(db);
    TwexQuery q(nullptr, again.get());
    q.SQLAdd(u"SELECT ID FROM T ORDER BY ID"_qs);
    q.Open();
    const QStringList rows = rowsOf(q.Dataset());
    // what the counts say is what the file holds
    EXPECT_EQ(counts.Added, rows.size()) << rows.join(u',').toStdString() << " threw " << threw;
    EXPECT_GE(counts.Failed, 4 - int(rows.size()));
    EXPECT_TRUE(log.filter(u"rolled back"_qs).size() == 1) << log.join(u'\n').toStdString();
}
