// The delimited-text export: quoting, header line, preview, progress, zip, the set-up
// section, failures of the file, and an export that imports back into the same table.
#include "ImpFixtures.h"

#include "impexp/CSVExport.h"
#include "impexp/ImportRun.h"
#include "platform/bde/SharedPeople.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/db/DataSource.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"
#include "platform/zip/ZipArchive.h"
#include "support/OtherUser.h"

#include <QProgressBar>

#include <gtest/gtest.h>

using namespace imptest;
using namespace wraptest;

namespace
{
// The table gets nullptr as its owner, so the returned pointer alone frees it. It works over the
// connection passed in, so callers declare the connection first and it is destroyed last.
std::unique_ptr<TwexTable> openDbf(TwexDBConnection *c, const QString &name)
{
    auto t = std::make_unique<TwexTable>(nullptr, c);
    t->SetTableName(name);
    t->Open();
    return t;
}
} // namespace

TEST(CSVExport, QuotingRules)
{
    TCSVExport e;
    e.SetDelimit(QLatin1Char(';'));
    e.AllWaysUsePing = false;
    // With AllWaysUsePing off, a delimiter, a quote or a line break, even a lone LF, brings quotes
    // around a value, and quotes inside it are doubled: 5" becomes a quote, 5, two quotes and the
    // closing quote. Plain and null texts stay as they are.
    const struct {
        QString in, out;
    } cases[] = {{u"a;b"_qs, u"\"a;b\""_qs},       {u"5\""_qs, u"\"5\"\"\""_qs},
                 {u"plain"_qs, u"plain"_qs},       {u"two\r\nlines"_qs, u"\"two\r\nlines\""_qs},
                 {u"lf\nonly"_qs, u"\"lf\nonly\""_qs}, {QString(), QString()}};
    for (const auto &c : cases)
        EXPECT_EQ(e.QuoteValue(c.in), c.out) << c.in.toStdString();
    // With AllWaysUsePing on, even a null text becomes a pair of quotes. FormatLine quotes each
    // value by the same rule, puts the delimiter between them and adds no line end.
    e.AllWaysUsePing = true;
    EXPECT_EQ(e.QuoteValue(QString()), u"\"\""_qs);
    EXPECT_EQ(e.FormatLine({u"a"_qs, u"b"_qs}), u"\"a\";\"b\""_qs);
}

// An export of a shared Paradox table brings the user back to the record they were on, where
// another user's delete before it during the export moved its number.
TEST(CSVExport, ReturnsToTheRecordTheUserWasOnWhereAnotherUsersWriteMovedIt)
{
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "without a key");
        TempDir dir;
        const QString path = sharedpeople::makePeople(dir, keyed);
        testsupport::OtherUser other(
            [&](int) { return sharedpeople::otherStep(path, sharedpeople::Other::DeletesBefore); });
        bde::TTable table;
        db::TDataSource source;
        source.SetDataSet(&table);
        table.SetDatabaseName(dir.path());
        table.SetTableName(u"PEOPLE.DB"_qs);
        table.Open();
        // The position to come back to has to be set before the export; ID 20 is the record the
        // two checks at the end look for.
        ASSERT_TRUE(table.Locate(u"ID"_qs, db::Variant(20), 0));
        TCSVExport e;
        e.SetDelimit(QLatin1Char(';'));
        e.CodePage = 65001;
        // The start text differs from the empty answer expected below, so the test also fails if
        // the export never calls OnCheckAbort and the other user never gets to act.
        QString otherSaid = u"not asked"_qs;
        int checks = 0;
        // The other user acts inside the first abort check, so the delete falls in the middle of
        // the export. Returning false lets the export go on.
        e.OnCheckAbort = [&] {
            if (++checks == 1)
                otherSaid = other.run(1);
            return false;
        };
        ASSERT_EQ(e.ExportDatasetToFile(dir.file(u"out.txt"_qs), &table), 0);
        EXPECT_EQ(otherSaid, QString());
        // The record is recognised by its values and not by its number, because the delete before
        // it shifts the numbers.
        EXPECT_EQ(table.FieldByName(u"ID"_qs)->AsInteger(), 20);
        EXPECT_EQ(table.FieldByName(u"NAME"_qs)->AsString(), u"Bob"_qs);
    }
}

TEST(CSVExport, ExportImportsBackIntoTheSameTable)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    // Each row is hard on the format in its own way: the delimiter inside a value, double quotes,
    // a line break inside a value, an empty text beside a zero, and single quotes, which must come
    // back as ordinary characters.
    const QList<DbfRow> rows{{u"A1"_qs, u"Bolt; M6"_qs, 5},
                             {u"A2"_qs, u"Nut \"hex\""_qs, 7},
                             {u"A3"_qs, u"two\r\nlines"_qs, 9},
                             {u"A4"_qs, QString(), 0},
                             {u"A5"_qs, u"'quoted'"_qs, 1}};
    auto c = openConnection(makeDbf(dir, u"src.dbf"_qs, rows));
    auto src = openDbf(c.get(), u"src.dbf"_qs);
    for (bool ping : {false, true}) {
        for (bool zip : {false, true}) {
            TCSVExport e;
            e.SetDelimit(QLatin1Char(';'));
            e.AllWaysUsePing = ping;
            e.FieldNamesInFirstRecord = true;
            e.CodePage = 65002;
            // All four rounds use the same two file names, so a later export has to replace what
            // an earlier one left; lines left over would show up in the count of added records.
            const QString txt = dir.file(u"out.txt"_qs);
            const QString zipName = dir.file(u"out.zip"_qs);
            QStringList info;
            // Folders are cut off, because the temporary folder differs from run to run.
            e.setUpUserInfo = [&info](TInfotypes t, const QString &f, const QString &z) {
                info << QStringLiteral("%1:%2:%3").arg(int(t)).arg(rtl::ExtractFileName(f), rtl::ExtractFileName(z));
            };
            const int r = zip ? e.ExportDatasetToZipFile(zipName, txt, src->Dataset())
                              : e.ExportDatasetToFile(txt, src->Dataset());
            ASSERT_EQ(r, 0);
            if (zip) {
                // A zip export reports twice: first for the text file with no zip name, then for
                // the text file together with the zip.
                EXPECT_EQ(info, (QStringList{u"0:out.txt:"_qs, u"1:out.txt:out.zip"_qs}));
            }

            // import it into an empty copy of the table
            TempDir other;
            auto tc = openConnection(makeDbf(other, u"copy.dbf"_qs, {}));
            auto copy = openDbf(tc.get(), u"copy.dbf"_qs);
            TDBImpRecord rec;
            // The import is given the zip itself and has to find the text inside it; nothing is
            // unpacked here first.
            rec.SetImportFileName(zip ? zipName : txt);
            rec.SetImportType(impCSV);
            rec.SetDelimit(QLatin1Char(';'));
            // This must agree with the export's setting, or the header line would be read as a
            // sixth record.
            rec.FieldNamesInFirstRecord = true;
            setMap(rec, {0, 1, 2}, 0);
            TImportRun run(&rec, copy.get());
            ASSERT_EQ(run.Run(), 0);
            // The copy starts empty, so all five lines must be additions, none of them an update.
            EXPECT_EQ(run.Counts.Added, 5);
            EXPECT_EQ(rowsOf(copy->Dataset()), rowsOf(src->Dataset())) << ping << zip;
        }
    }
    EXPECT_EQ(shown.asked().size(), 0);
}

// Numbers, dates and logicals are written from the record in place: the lines are the fields'
// AsString texts, quoted by the export's rules, also at the edges of the fields' widths, with
// dates, logicals, empty fields and texts beyond ASCII.
TEST(CSVExport, ValuesOfEveryKindAreWrittenAsTheirTexts)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    const QString path = dir.file(u"kinds.dbf"_qs);
    // The widths are chosen so that values below fill them: -999 takes all 4 places of SMALL, and
    // -999999.99 all 10 places of MONEY.
    QList<bde::FieldDesc> fields = {{u"TEXT"_qs, 'C', 12, 0},  {u"SMALL"_qs, 'N', 4, 0}, {u"WIDE"_qs, 'N', 20, 0},
                                    {u"MONEY"_qs, 'N', 10, 2}, {u"FLT"_qs, 'F', 20, 10},  {u"OK"_qs, 'L', 1, 0},
                                    {u"BORN"_qs, 'D', 8, 0}};
    for (bde::FieldDesc &f : fields)
        f.kind = bde::dbase::kindOf(f.type, f.size, f.decimals);
    bde::dbase::createTable(path, fields, {}, {.codePage = 1252});
    {
        // The block closes this exclusive handle before the export's connection opens the same
        // file.
        auto d = bde::dbase::openTable(path, {.exclusive = true});
        // 99999999999999999 has no exact double; the nearest is 10 to the power 17, which is why
        // the line expected below says 1E17.
        d->appendRecord({u"plain"_qs, qint64(-999), 99999999999999999.0, -999999.99, 0.000123456, true,
                         QDate(2021, 3, 28)});
        d->appendRecord({u"a,b \"c\""_qs, qint64(9999), -9e18, 0.5, 12345678.5, false, QDate(1, 1, 1)});
        // The invalid QVariants leave their fields empty. They come out as nothing between two
        // delimiters, or as a pair of quotes when AllWaysUsePing is on.
        d->appendRecord({u"\u00e6\u00f8\u00e5"_qs, QVariant(), QVariant(), QVariant(), 1e-7, QVariant(),
                         QDate(9999, 12, 31)});
        d->flush();
    }
    auto c = openConnection(path);
    auto t = openDbf(c.get(), u"kinds.dbf"_qs);
    for (bool ping : {false, true}) {
        TCSVExport e;
        e.SetDelimit(QLatin1Char(','));
        e.AllWaysUsePing = ping;
        e.CodePage = 65001;
        const QString out = dir.file(u"kinds.csv"_qs);
        ASSERT_EQ(e.ExportDatasetToFile(out, t->Dataset()), 0);
        QStringList expected;
        db::TDataSet *ds = t->Dataset();
        // The expected lines are built the slow way, through AsString and QuoteValue, to compare
        // with what the export wrote. The walk leaves the dataset at its end, so the next round's
        // export must start from the first record by itself.
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList cells;
            for (int i = 0; i < ds->FieldCount(); ++i)
                cells << e.QuoteValue(ds->Fields()[i]->AsString());
            expected << cells.join(u',');
        }
        const QString written = QString::fromUtf8(testsupport::readAll(out));
        // The last line has its line end too, hence the extra one after the join.
        EXPECT_EQ(written, expected.join(u"\r\n"_qs) + u"\r\n"_qs);
        // The comparison above would accept a wrong AsString, since both sides could share it, so
        // one literal line for each setting pins the number, logical and day-month-year forms.
        if (!ping)
            EXPECT_TRUE(written.startsWith(u"plain,-999,1E17,-999999.99,0.000123456,True,28-03-2021\r\n"_qs))
                << written.toStdString();
        else
            EXPECT_TRUE(written.contains(u"\"\u00e6\u00f8\u00e5\",\"\",\"\",\"\",\"1E-7\",\"\",\"31-12-9999\""_qs))
                << written.toStdString();
    }
    EXPECT_EQ(shown.asked().size(), 0);
}

TEST(CSVExport, AFailedCloseIsAFailedExportAndLeavesTheOldFile)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    auto c = openConnection(makeDbf(dir, u"src.dbf"_qs, {{u"A1"_qs, u"x"_qs, 1}}));
    auto src = openDbf(c.get(), u"src.dbf"_qs);
    const QString target = dir.write(u"out.txt"_qs, "old");
    // This sink takes the open and every write and fails only in commit, so the error can come to
    // light only when the export finishes the file.
    struct CommitFails : TTextSink {
        bool open(const QString &) override { return true; }
        bool write(const char *, qint64) override { return true; }
        bool commit() override { return false; }
        void cancel() override {}
        QString errorString() const override { return u"No space left on device"_qs; }
    };
    TExpTextFile::SetSinkFactory([] { return std::make_unique<CommitFails>(); });
    TCSVExport e;
    Calls calls;
    e.errorproc = calls.proc();
    EXPECT_EQ(e.ExportDatasetToFile(target, src->Dataset()), feSaveError);
    // The factory is set on the class, not on one export, so it would stay for the export by d
    // below and for later tests. It is reset ahead of the next ASSERT, which can leave the test
    // early.
    TExpTextFile::SetSinkFactory({});
    ASSERT_EQ(calls.seen.size(), 1);
    EXPECT_EQ(calls.seen[0].type, EExpFile);
    EXPECT_TRUE(calls.seen[0].msg.contains(u"No space left"_qs));
    EXPECT_EQ(testsupport::readAll(target), QByteArray("old"));
    // the default callback shows the message with the file's name
    TCSVExport d;
    // No such folder exists, so this export fails when creating the file, with a different code
    // from the failed commit above.
    EXPECT_EQ(d.ExportDatasetToFile(dir.file(u"missing/folder/x.txt"_qs), src->Dataset()), feCreateError);
    // A count of one also shows that the first export, which had its own errorproc, put up no
    // message.
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_TRUE(shown.last().text.contains(u"x.txt"_qs));
}

TEST(CSVExport, UserAbortStopsAndSavesNothing)
{
    TempDir dir;
    QList<DbfRow> many;
    for (int i = 0; i < 50; ++i)
        many.append({QStringLiteral("K%1").arg(i), u"n"_qs, i});
    auto c = openConnection(makeDbf(dir, u"src.dbf"_qs, many));
    auto src = openDbf(c.get(), u"src.dbf"_qs);
    TCSVExport e;
    e.errorproc = nullptr;
    int n = 0;
    // The answer is true at the tenth check alone and false again after it, so the export must
    // stop at the first true.
    e.OnCheckAbort = [&n] { return ++n == 10; };
    EXPECT_EQ(e.ExportDatasetToFile(dir.file(u"a.txt"_qs), src->Dataset()), feUserAbort);
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"a.txt"_qs)));
}

TEST(CSVExport, PreviewProgressAndSetupSection)
{
    TempDir dir;
    QList<DbfRow> many;
    for (int i = 0; i < 250; ++i)
        many.append({QStringLiteral("K%1").arg(i), u"n"_qs, i});
    auto c = openConnection(makeDbf(dir, u"src.dbf"_qs, many));
    auto src = openDbf(c.get(), u"src.dbf"_qs);
    TCSVExport e;
    e.SetDelimit(QLatin1Char(','));
    e.AllWaysUsePing = false;
    QProgressBar bar;
    int moves = 0;
    // Qt emits valueChanged only when the value really changes, so setting the same value again is
    // not counted.
    QObject::connect(&bar, &QProgressBar::valueChanged, [&moves](int) { ++moves; });
    ASSERT_EQ(e.ExportDatasetToFile(dir.file(u"p.txt"_qs), src->Dataset(), &bar), 0);
    EXPECT_EQ(bar.maximum(), 250);
    EXPECT_EQ(bar.value(), 250);
    EXPECT_EQ(moves, 1 + 125); // the start at 0, then every 2 records
    EXPECT_TRUE(testsupport::readAll(dir.file(u"p.txt"_qs)).startsWith("K0,n,0\r\nK1,n,1\r\n"));

    // the preview starts at the current record: on the last record it shows that record only
    src->Dataset()->Last();
    EXPECT_EQ(e.GetPreviewRecord(src->Dataset()), u"K249,n,249\r\n"_qs);
    e.FieldNamesInFirstRecord = true;
    src->Dataset()->First();
    EXPECT_EQ(e.GetPreviewRecord(src->Dataset()).split(u"\r\n"_qs).size(), 7); // header, 5 records, end
    // The preview read several records ahead and has to put the dataset back where it was.
    EXPECT_EQ(src->Dataset()->FieldByName(u"CODE"_qs)->AsString(), u"K0"_qs);

    e.IDBFileName = dir.file(u"src.IDB"_qs);
    e.SetDataset(src->Dataset());
    e.CodePage = 850;
    e.InZipFIle = true;
    // The section is saved under the file name without its folder, and found again below whatever
    // the case: /x/p.txt is loaded as P.TXT.
    ASSERT_TRUE(e.SaveSetup(u"/x/p.txt"_qs));
    // A fresh object does the loading, so the settings checked below come from the file and not
    // from e.
    TCSVExport l;
    l.IDBFileName = e.IDBFileName;
    auto names = l.LoadSetup(u"P.TXT"_qs);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (QStringList{u"CODE"_qs, u"NAME"_qs, u"QTY"_qs}));
    EXPECT_EQ(l.Delimit(), QLatin1Char(','));
    EXPECT_EQ(l.CodePage, 850);
    EXPECT_TRUE(l.InZipFIle);
    EXPECT_FALSE(l.AllWaysUsePing);
    EXPECT_TRUE(l.FieldNamesInFirstRecord);
    // keys in another order come back in that order
    dir.write(u"o.IDB"_qs, "[Export_q.txt]\r\n$Delimit=;\r\nName=\r\n$UsePing=0\r\nSize=\r\n");
    l.IDBFileName = dir.file(u"o.IDB"_qs);
    EXPECT_EQ(*l.LoadSetup(u"q.txt"_qs), (QStringList{u"Name"_qs, u"Size"_qs}));
    // With no IDBFileName set there is nothing to load from, and the result is null rather than an
    // empty list.
    TCSVExport none;
    EXPECT_EQ(none.LoadSetup(u"q.txt"_qs), nullptr);
}
