// Imports and batch moves into tables on a disk that fills up: what the counts and the log call
// added is on disk, every record that is not is counted as failed and logged by its key, with
// the engine's write failure, and the table on disk stays whole.
#include "ImpFixtures.h"

#include "core/db/wexBatchMove.h"
#include "impexp/ImportForm.h"
#include "impexp/ImportRun.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "support/SmallDisk.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>

#include <array>

#include <gtest/gtest.h>

using namespace imptest;
using namespace wraptest;

namespace
{

using bde::FieldDesc;
using testsupport::SmallDisk;

FieldDesc dbfField(const char *name, char type, int size, int decimals = 0)
{
    const bde::FieldKind kind = type == 'C' ? bde::FieldKind::String : bde::FieldKind::Integer;
    return {QString::fromLatin1(name), type, size, decimals, kind, false};
}

// CODE C(10) indexed, NAME C(20), QTY N(6) with the records E00000 .. below the codes given.
QString makeDbfAt(const QString &path, int stored)
{
    bde::dbase::CreateOptions o;
    o.level = 4;
    bde::dbase::createTable(path, {dbfField("CODE", 'C', 10), dbfField("NAME", 'C', 20), dbfField("QTY", 'N', 6)},
                            {bde::IndexDesc{u"CODE"_qs, u"CODE"_qs, {u"CODE"_qs}}}, o);
    auto t = bde::dbase::openTable(path, {.exclusive = true});
    for (int i = 0; i < stored; ++i)
        t->appendRecord({QStringLiteral("E%1").arg(i, 5, 10, QLatin1Char('0')), u"Old"_qs, i});
    t->flush();
    return path;
}

QString makeDbfOn(const SmallDisk &disk, int stored)
{
    return makeDbfAt(disk.file(u"t.dbf"_qs), stored);
}

// The keys of the records a table file holds, and whether the file is whole: its records as
// its header counts them, and nothing half written after them.
QSet<QString> storedKeys(const QString &path, bool *whole = nullptr)
{
    QSet<QString> keys;
    auto t = path.endsWith(u".db"_qs) ? bde::paradox::openTable(path, {.readOnly = true})
                                      : bde::dbase::openTable(path, {.readOnly = true});
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        keys.insert(t->value(0).toString());
    }
    if (whole && path.endsWith(u".dbf"_qs)) {
        const QByteArray b = testsupport::readAll(path);
        const int header = uchar(b[8]) | uchar(b[9]) << 8, length = uchar(b[10]) | uchar(b[11]) << 8;
        *whole = b.size() == header + t->recordCount() * length + 1 && b.endsWith('\x1A');
    }
    return keys;
}

QString importLines(const TempDir &dir, int updates, int news)
{
    QString text;
    for (int i = 0; i < updates; ++i)
        text += QStringLiteral("E%1;New;%1\r\n").arg(i, 5, 10, QLatin1Char('0'));
    for (int i = 0; i < news; ++i)
        text += QStringLiteral("N%1;Added;%1\r\n").arg(i, 5, 10, QLatin1Char('0'));
    return writeText(dir, u"in.csv"_qs, text);
}

// The import reads those lines as CSV into CODE, NAME and QTY, found by CODE.
void readLines(TDBImpRecord &rec, const TempDir &dir, int updates, int news)
{
    rec.SetImportFileName(importLines(dir, updates, news));
    rec.SetImportType(impCSV);
    rec.SetDelimit(u';');
    setMap(rec, {0, 1, 2}, 0);
}

// What the run dialog showed.
struct Shown {
    int total = -1, updated = -1, added = -1, skipped = -1;
    QString log;
};

Shown runDialog(TDBImpRecord &rec, TwexTable &table)
{
    Shown out;
    wex::gui::ScopedModalScript script{[&out](QDialog &d) -> std::optional<int> {
        auto &f = static_cast<TImportForm &>(d);
        f.StartBtn->click();
        out.total = f.TotalNrLabel->text().toInt();
        out.updated = f.UpdateNrLabel->text().toInt();
        out.added = f.AddNrLabel->text().toInt();
        out.skipped = f.SkipNrLabel->text().toInt();
        out.log = f.LogMemo->toPlainText();
        EXPECT_TRUE(testsupport::keepRender(f, u"ImportForm-full-disk"_qs));
        f.CancelBtn->click();
        return d.result() == 0 ? 2 : d.result();
    }};
    TImportForm form;
    form.Import(&rec, &table);
    return out;
}

// The keys of the lines "Add Error skip KEY" of a log.
QSet<QString> loggedAdds(const QString &log)
{
    QSet<QString> keys;
    for (const QString &l : log.split(u'\n'))
        if (l.startsWith(u"Add Error skip "_qs))
            keys.insert(l.mid(15));
    return keys;
}

// An import of changed and new records into a dBase table on a disk with little room left,
// through the run dialog, the records going straight to the driver or through the dataset: the
// new records that do not fit are dropped and counted as failed, each logged, with the write
// failure reported; the changed ones (written in place) and the new ones that fit are counted
// and on disk.
TEST(FullDisk, AnImportIntoADBaseTableCountsExactlyTheRecordsOnDisk)
{
    struct Case {
        const char *name;
        int stored, updates, news;
        qint64 disk, free;
        bool viaDataset;
    } cases[] = {
        // the appends are held to the end of the run and none fits
        {"all at the end", 2500, 2500, 2500, 1 << 20, 16 * 1024, false},
        {"all at the end, dataset", 2500, 2500, 2500, 1 << 20, 16 * 1024, true},
        // a megabyte of appends goes to disk in the run, the rest does not fit at the end
        {"some in the run", 0, 0, 36000, 3 << 20, 1200 * 1024, false},
        // the first megabyte does not fit: the failure is asked about in the run, which goes on
        {"failure in the run", 0, 0, 36000, 3 << 20, 600 * 1024, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(c.disk);
        WEX_REQUIRE_SMALL_DISK(disk);
        const QString path = makeDbfOn(disk, c.stored);
        TempDir dir;
        TDBImpRecord rec;
        rec.SetImportFileName(importLines(dir, c.updates, c.news));
        rec.SetImportType(impCSV);
        rec.SetDelimit(u';');
        setMap(rec, {0, 1, 2}, 0);
        wex::gui::ScriptedAnswers shown;
        shown.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
        Shown out;
        {
            auto conn = openConnection(path);
            TwexTable table(nullptr, conn.get());
            table.SetTableName(u"t.dbf"_qs);
            table.Open();
            if (c.viaDataset)
                table.Dataset()->AfterPost = [](db::TDataSet *) {};
            disk.leaveFree(c.free);
            out = runDialog(rec, table);
            table.Close();
        }
        disk.leaveFree(-1);
        bool whole = false;
        const QSet<QString> keys = storedKeys(path, &whole);
        EXPECT_TRUE(whole);
        QSet<QString> missing;
        for (int i = 0; i < c.news; ++i)
            if (const QString k = QStringLiteral("N%1").arg(i, 5, 10, QLatin1Char('0')); !keys.contains(k))
                missing.insert(k);
        ASSERT_FALSE(missing.isEmpty()) << "the disk was not full";
        EXPECT_EQ(out.total, c.updates + c.news);
        EXPECT_EQ(out.updated, c.updates);
        EXPECT_EQ(out.added, keys.size() - c.stored) << "added as shown and on disk";
        EXPECT_EQ(out.skipped, int(missing.size()));
        // every record that is not on disk is logged, and no other; a record refused in the
        // run is logged by the loop's line, the ones it took with them by theirs
        const QSet<QString> logged = loggedAdds(out.log);
        EXPECT_EQ(logged, missing) << (logged - missing).size() << " logged but stored, "
                                   << (missing - logged).size() << " missing but not logged";
        EXPECT_TRUE(out.log.contains(u"Write failure."_qs)) << out.log.left(300).toStdString();
        // the failure was said
        bool said = false;
        for (const auto &m : shown.asked())
            said = said || m.text.contains(u"Write failure."_qs);
        EXPECT_TRUE(said);
        // the updates reached the disk, and the index has the stored records, no dropped one
        auto t = bde::dbase::openTable(path, {.readOnly = true});
        auto index = t->openIndex(u"CODE"_qs);
        EXPECT_EQ(index->keyCount(), t->recordCount());
        for (index->first(); index->next();)
            EXPECT_LE(index->recNo(), t->recordCount());
        if (c.stored > 0) {
            t->readRecord(c.stored);
            EXPECT_EQ(t->value(1).toString(), u"New"_qs);
        }
    }
}

FieldDesc pxField(const char *name, char type, int size = 0)
{
    return {QString::fromLatin1(name), type, size, 0, bde::paradox::kindOf(type), false};
}

// CODE A(10) the key, NAME A(20), QTY I, with the records E00000 .. below stored.
QString makeParadoxOn(const SmallDisk &disk, int stored)
{
    const QString path = disk.file(u"t.db"_qs);
    bde::IndexDesc key;
    key.primary = true;
    key.unique = true;
    key.fields = {u"CODE"_qs};
    bde::paradox::createTable(path, {pxField("CODE", 'A', 10), pxField("NAME", 'A', 20), pxField("QTY", 'I')}, {key});
    auto t = bde::paradox::openTable(path, {.exclusive = true});
    auto *batch = dynamic_cast<bde::BatchWrites *>(t.get());
    batch->beginBatch();
    for (int i = 0; i < stored; ++i)
        t->appendRecord({QStringLiteral("E%1").arg(i, 5, 10, QLatin1Char('0')), u"Old"_qs, i});
    batch->endBatch();
    return path;
}

// An import into a Paradox table held alone goes to disk in batches; on a disk that fills up
// a batch that cannot be written is dropped whole (the table stays as the batch before left it,
// and nothing writes the batch at the close): its records are counted as failed and logged.
TEST(FullDisk, AnImportIntoAParadoxTableDropsABatchThatCannotBeWritten)
{
    SmallDisk disk(1 << 20);
    WEX_REQUIRE_SMALL_DISK(disk);
    const QString path = makeParadoxOn(disk, 300);
    const qint64 size = QFileInfo(path).size();
    constexpr int news = 3000;
    TempDir dir;
    TDBImpRecord rec;
    rec.SetImportFileName(importLines(dir, 0, news));
    rec.SetImportType(impCSV);
    rec.SetDelimit(u';');
    setMap(rec, {0, 1, 2}, 0);
    rec.BulkBatchBytes = 8 * 1024; // batches of a few hundred records
    wex::gui::ScriptedAnswers shown;
    shown.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
    Shown out;
    QByteArray afterRun;
    {
        auto conn = openConnection(path);
        TwexTable table(nullptr, conn.get());
        table.SetTableName(u"t.db"_qs);
        table.Open();
        // room for the table written beside itself a few batches on, not to its end
        disk.leaveFree(2 * size + 16 * 1024);
        out = runDialog(rec, table);
        afterRun = testsupport::readAll(path);
        disk.leaveFree(-1);
        table.Close();
    }
    EXPECT_EQ(testsupport::readAll(path), afterRun) << "nothing is written at the close";
    const QSet<QString> keys = storedKeys(path);
    QSet<QString> missing;
    for (int i = 0; i < news; ++i)
        if (const QString k = QStringLiteral("N%1").arg(i, 5, 10, QLatin1Char('0')); !keys.contains(k))
            missing.insert(k);
    ASSERT_FALSE(missing.isEmpty()) << "the disk was not full";
    EXPECT_GT(out.added, 0) << "the batches that fitted are on disk";
    EXPECT_EQ(out.total, news);
    EXPECT_EQ(out.added, keys.size() - 300) << "added as shown and on disk";
    EXPECT_EQ(out.skipped, int(missing.size()));
    EXPECT_EQ(loggedAdds(out.log), missing);
    EXPECT_TRUE(out.log.contains(u"Write failure."_qs)) << out.log.left(300).toStdString();
}

// The batch move (the restructure's and the new-database wizard's copy) into a table held alone
// on a disk that fills up: the failure is said, and its count is the records on disk.
TEST(FullDisk, ABatchMoveCountsOnlyTheRecordsOnDisk)
{
    TempDir src;
    const QString source = src.file(u"s.dbf"_qs);
    {
        bde::dbase::CreateOptions o;
        o.level = 4;
        bde::dbase::createTable(source, {dbfField("CODE", 'C', 10), dbfField("NAME", 'C', 20), dbfField("QTY", 'N', 6)},
                                {}, o);
        auto t = bde::dbase::openTable(source, {.exclusive = true});
        for (int i = 0; i < 40000; ++i)
            t->appendRecord({QStringLiteral("N%1").arg(i, 5, 10, QLatin1Char('0')), u"Copied"_qs, i});
        t->flush();
    }
    struct Case {
        const char *name;
        bool paradox;
        bool viaDataset;
        qint64 free;
    } cases[] = {
        {"dBase, none fits", false, false, 16 * 1024},
        {"dBase, a megabyte fits", false, false, 1200 * 1024},
        {"dBase, dataset", false, true, 16 * 1024},
        {"Paradox", true, false, 64 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(4 << 20);
        WEX_REQUIRE_SMALL_DISK(disk);
        const QString dest = c.paradox ? makeParadoxOn(disk, 10) : makeDbfOn(disk, 10);
        wex::gui::ScriptedAnswers shown;
        shown.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
        bool ok = true;
        int count = -1;
        QString error;
        {
            auto sc = openConnection(source);
            TwexTable from(nullptr, sc.get());
            from.SetTableName(u"s.dbf"_qs);
            auto dc = openConnection(dest);
            TwexTable to(nullptr, dc.get());
            to.SetTableName(QFileInfo(dest).fileName());
            to.SetExclusive(true);
            to.Open();
            if (c.viaDataset)
                to.Dataset()->AfterPost = [](db::TDataSet *) {};
            disk.leaveFree(c.free);
            TwexBatchMove move;
            move.SetSource(&from);
            move.SetDestination(&to);
            ok = move.Execute();
            count = move.Count();
            error = move.LastError();
            disk.leaveFree(-1);
            const QByteArray copied = testsupport::readAll(dest);
            to.Close();
            EXPECT_EQ(testsupport::readAll(dest), copied) << "nothing is written at the close";
        }
        bool whole = true;
        const QSet<QString> keys = storedKeys(dest, &whole);
        EXPECT_TRUE(whole);
        EXPECT_LT(keys.size(), 40010) << "the disk was not full";
        EXPECT_FALSE(ok);
        EXPECT_EQ(count, keys.size() - 10) << "copied as counted and on disk";
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(shown.asked().isEmpty());
        if (!shown.asked().isEmpty())
            EXPECT_EQ(shown.last().text, error);
    }
}

} // namespace

// A disk that is full from the first write that needs room (a seam in the table's writes, so
// it runs everywhere): the run ends as a stopped one, with its counts and its log, never with
// an exception; every question about a failed record says that the disk is full; what the
// counts call written is on disk.
TEST(FullDisk, ARunOntoAFullDiskEndsWithItsCountsAndLog)
{
    struct Case {
        const char *name;
        int updates, news;
        bool goOn; // the answer to the go-on question
        bool viaDataset;
    } cases[] = {
        {"go on", 200, 3000, true, false},
        {"go on, dataset", 200, 300, true, true},
        {"stop at the first", 200, 3000, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = makeDbfAt(dir.file(u"t.dbf"_qs), c.updates);
        TDBImpRecord rec;
        readLines(rec, dir, c.updates, c.news);
        QStringList asked, log;
        rec.errorproc = [&](int code, const QString &m, TErrorTypes) {
            asked << m;
            return c.goOn ? 0 : code;
        };
        int result = 0;
        TImportCounts counts;
        bool threw = false;
        {
            auto conn = openConnection(path);
            TwexTable table(nullptr, conn.get());
            table.SetTableName(u"t.dbf"_qs);
            table.Open();
            if (c.viaDataset)
                table.Dataset()->AfterPost = [](db::TDataSet *) {};
            TImportRun run(&rec, &table);
            run.OnLog = [&log](const QString &l) { log << l; };
            struct Seam {
                ~Seam() { bde::setFailWritesFrom(0); }
            } seam;
            bde::setFailWritesFrom(1);
            try {
                result = run.Run();
            } catch (const std::exception &e) {
                threw = true;
                ADD_FAILURE() << "the run threw: " << e.what();
            }
            counts = run.Counts;
            try {
                table.Close();
            } catch (...) {
            }
        }
        bool whole = false;
        const QSet<QString> keys = storedKeys(path, &whole);
        EXPECT_TRUE(whole);
        EXPECT_FALSE(threw);
        // the changes in place went through; the new records counted are the ones on disk
        if (c.goOn)
            EXPECT_EQ(counts.Updated, c.updates);
        EXPECT_EQ(counts.Added, keys.size() - c.updates);
        EXPECT_LT(keys.size(), c.updates + c.news) << "the disk was not full";
        // a stopped run gives the code that stopped it, a run that went on its failures
        if (!c.goOn)
            EXPECT_EQ(result, dbierr::WRITEERR);
        else
            EXPECT_GT(counts.Failed, 0);
        // records held past their lines fail together, said in the log; a post through the
        // dataset is refused at its line, where it is asked about
        if (!c.viaDataset)
            EXPECT_TRUE(log.join(u'\n').contains(u"The disk is full."_qs)) << log.join(u'\n').left(400).toStdString();
        else if (c.goOn)
            EXPECT_EQ(asked.size(), counts.Failed);
        for (const QString &m : asked)
            EXPECT_TRUE(m.contains(u"The disk is full."_qs)) << m.toStdString();
        if (!c.goOn)
            EXPECT_LE(asked.size(), 1);
    }
}

// An import onto a full disk, every question answered with "go on": no line is asked about
// twice, a post refused at its line is asked about there, and each is counted as failed once.
TEST(FullDisk, EachFailedLineIsAskedAboutOnce)
{
    struct Case {
        const char *name;
        int updates, news;
        bool viaDataset;
    } cases[] = {
        {"to the driver", 20, 500, false},
        {"through the dataset", 20, 500, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = makeDbfAt(dir.file(u"t.dbf"_qs), c.updates);
        TDBImpRecord rec;
        readLines(rec, dir, c.updates, c.news);
        QMap<QString, int> askedPerLine;
        int asked = 0;
        rec.errorproc = [&](int, const QString &, TErrorTypes) {
            ++asked;
            ++askedPerLine[rec.SearchStr()];
            return 0;
        };
        TImportCounts counts;
        {
            auto conn = openConnection(path);
            TwexTable table(nullptr, conn.get());
            table.SetTableName(u"t.dbf"_qs);
            table.Open();
            if (c.viaDataset)
                table.Dataset()->AfterPost = [](db::TDataSet *) {};
            TImportRun run(&rec, &table);
            struct Seam {
                ~Seam() { bde::setFailWritesFrom(0); }
            } seam;
            bde::setFailWritesFrom(1);
            try {
                run.Run();
            } catch (const std::exception &e) {
                ADD_FAILURE() << "the run threw: " << e.what();
            }
            counts = run.Counts;
            try {
                table.Close();
            } catch (...) {
            }
        }
        const QSet<QString> keys = storedKeys(path);
        EXPECT_EQ(counts.Added, keys.size() - c.updates);
        EXPECT_EQ(counts.Updated, c.updates);
        EXPECT_EQ(counts.Failed, c.updates + c.news - keys.size());
        EXPECT_GT(counts.Failed, 0) << "the disk was not full";
        // no line asked about twice; a post refused at its line is asked about there (the
        // driver's batch, written past the lines, fails once for all of them)
        if (c.viaDataset)
            EXPECT_EQ(asked, counts.Failed);
        EXPECT_LE(asked, counts.Failed);
        for (auto it = askedPerLine.begin(); it != askedPerLine.end(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    }
}

namespace
{

QString memoOf(int i, const char *what)
{
    const QString word = QStringLiteral("%1 %2 ").arg(QLatin1String(what)).arg(i);
    QString text;
    while (text.size() < 100 + (i * 137) % 901)
        text += word;
    return text.left(100 + (i * 137) % 901);
}

// CODE C(10) indexed, NAME C(20), QTY N(6), NOTES M with the records E00000 .. and their memos.
QString makeDbfWithMemosOn(const SmallDisk &disk, int stored)
{
    const QString path = disk.file(u"t.dbf"_qs);
    bde::dbase::CreateOptions o;
    o.level = 4;
    bde::dbase::createTable(path,
                            {dbfField("CODE", 'C', 10), dbfField("NAME", 'C', 20), dbfField("QTY", 'N', 6),
                             {u"NOTES"_qs, 'M', 10, 0, bde::dbase::kindOf('M', 10, 0), false}},
                            {bde::IndexDesc{u"CODE"_qs, u"CODE"_qs, {u"CODE"_qs}}}, o);
    auto t = bde::dbase::openTable(path, {.exclusive = true});
    for (int i = 0; i < stored; ++i)
        t->appendRecord({QStringLiteral("E%1").arg(i, 5, 10, QLatin1Char('0')), u"Old"_qs, i, memoOf(i, "old")});
    t->flush();
    return path;
}

} // namespace

// An import whose lines each set a memo, into a shared table with an index and a memo field on
// a disk with little room left, every question answered with "go on": a failed line is asked
// about at most once, and every line counted as done is in the file with its memo.
TEST(FullDisk, AnImportOfMemosAsksAtMostOnceAFailedLine)
{
    constexpr int kStored = 200, kNews = 300;
    for (int round = 0; round < 6; ++round) {
        const qint64 free = std::array<qint64, 3>{0, 32 * 1024, 128 * 1024}[size_t(round % 3)];
        const bool viaDataset = round >= 3;
        SCOPED_TRACE(std::to_string(free) + (viaDataset ? " bytes free, through the dataset" : " bytes free"));
        SmallDisk disk(2 << 20);
        WEX_REQUIRE_SMALL_DISK(disk);
        const QString path = makeDbfWithMemosOn(disk, kStored);
        TempDir dir;
        QString text;
        for (int i = 0; i < kStored; ++i)
            text += QStringLiteral("E%1;New;%2;%3\r\n").arg(i, 5, 10, QLatin1Char('0')).arg(i).arg(memoOf(i, "new"));
        for (int i = 0; i < kNews; ++i)
            text += QStringLiteral("N%1;Added;%2;%3\r\n").arg(i, 5, 10, QLatin1Char('0')).arg(i).arg(memoOf(i, "add"));
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"in.csv"_qs, text));
        rec.SetImportType(impCSV);
        rec.SetDelimit(u';');
        setMap(rec, {0, 1, 2, 3}, 0);
        wex::gui::ScriptedAnswers shown;
        shown.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
        Shown out;
        {
            auto conn = openConnection(path);
            TwexTable table(nullptr, conn.get());
            table.SetTableName(u"t.dbf"_qs);
            table.Open();
            if (viaDataset)
                table.Dataset()->AfterPost = [](db::TDataSet *) {};
            disk.leaveFree(free);
            out = runDialog(rec, table);
            try {
                table.Close();
            } catch (const std::exception &e) {
                ADD_FAILURE() << "the close: " << e.what();
            }
        }
        disk.leaveFree(-1);
        const int failed = out.total - out.updated - out.added;
        int questions = 0;
        for (const auto &m : shown.asked())
            questions += m.text.contains(u"Write failure."_qs) ? 1 : 0;
        RecordProperty("questions", questions);
        RecordProperty("failed", failed);
        EXPECT_EQ(out.total, kStored + kNews);
        EXPECT_GT(failed, 0) << "the disk was not full";
        EXPECT_GT(questions, 0) << "the failure was not said";
        EXPECT_LE(questions, failed) << questions << " questions for " << failed << " failed lines";
        // every line not logged as failed is in the file with its values and memo, and no other
        QSet<QString> logged;
        for (const QString &l : out.log.split(u'\n'))
            for (const QString &head : {u"Add Error skip "_qs, u"Update skip "_qs})
                if (l.startsWith(head))
                    logged.insert(l.mid(head.size()));
        EXPECT_EQ(logged.size(), failed) << out.log.left(400).toStdString();
        auto t = bde::dbase::openTable(path, {.readOnly = true});
        QMap<QString, qint64> at;
        for (qint64 r = 1; r <= t->recordCount(); ++r) {
            t->readRecord(r);
            at.insert(t->value(0).toString(), r);
        }
        int updated = 0, added = 0;
        for (int i = 0; i < kStored + kNews; ++i) {
            const bool isNew = i >= kStored;
            const int n = isNew ? i - kStored : i;
            const QString key = (isNew ? u"N%1"_qs : u"E%1"_qs).arg(n, 5, 10, QLatin1Char('0'));
            SCOPED_TRACE(key.toStdString());
            if (!at.contains(key)) {
                EXPECT_TRUE(isNew);
                EXPECT_TRUE(logged.contains(key)) << "neither in the file nor logged";
                continue;
            }
            t->readRecord(at.value(key));
            const QString notes = t->value(3).toString();
            if (logged.contains(key)) {
                // a failed update leaves the record as it was
                EXPECT_FALSE(isNew) << "logged as failed but in the file";
                EXPECT_EQ(t->value(1).toString(), u"Old"_qs);
                EXPECT_EQ(notes, memoOf(n, "old"));
                continue;
            }
            EXPECT_EQ(t->value(1).toString(), isNew ? u"Added"_qs : u"New"_qs);
            EXPECT_EQ(notes, memoOf(n, isNew ? "add" : "new"));
            ++(isNew ? added : updated);
        }
        EXPECT_EQ(updated, out.updated);
        EXPECT_EQ(added, out.added);
    }
}
