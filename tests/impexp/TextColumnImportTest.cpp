// An import into a memo or text column of a table the program created on an Access-type
// database lands number-like texts as written, with and without the bulk SQL writer.
#include "ImpFixtures.h"

#include "impexp/ImportRun.h"
#include "platform/gui/MessageAnswerer.h"

#include <gtest/gtest.h>

using namespace imptest;
using namespace wraptest;

namespace
{

// Each text would change if it were stored as a number: 007 would become 7, 12.50 would become
// 12.5, 1e3 would become 1000, the blanks before 5 would go, and the twenty digits exceed a signed
// 64-bit integer.
const QStringList kTexts{u"007"_qs, u"12.50"_qs, u"1e3"_qs, u"-0"_qs, u"  5"_qs, u"12345678901234567890"_qs};

std::unique_ptr<TwexDBField> field(const QString &name, db::TFieldType type, int width = 0, bool key = false)
{
    auto f = std::make_unique<TwexDBField>();
    f->Name = name;
    f->datatype = type;
    f->Width = width;
    f->IsPKey = key;
    return f;
}

} // namespace

TEST(TextColumnImport, NumberLikeTextsLandAsWrittenInNewMemoAndTextColumns)
{
    // Each round creates its own folder and database, so the second way of writing never meets
    // rows left by the first.
    for (bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bulk" : "parameters");
        wex::gui::ScriptedAnswers shown;
        TempDir dir;
        const QString db = makeAccessDb(dir, u"t.mdb"_qs, {});
        QString csv;
        // The second arg fills both %2 places, so M and S get the same text: the first line is
        // 1;007;007.
        for (int i = 0; i < kTexts.size(); ++i)
            csv += u"%1;%2;%2\r\n"_qs.arg(i + 1).arg(kTexts[i]);
        {
            // This block ends before the check, so the importing table and connection are gone
            // when the rows are read back.
            auto conn = openConnection(db);
            TwexTable table(nullptr, conn.get());
            table.SetTableName(u"T"_qs);
            TwexDBFieldList fields;
            fields.push_back(field(u"ID"_qs, db::ftInteger, 0, true));
            fields.push_back(field(u"M"_qs, db::ftMemo));
            fields.push_back(field(u"S"_qs, db::ftString, 30));
            ASSERT_TRUE(table.CreateTable(fields));
            table.Open();
            TDBImpRecord rec;
            rec.SetImportFileName(writeText(dir, u"in.csv"_qs, csv, u"utf8"_qs));
            rec.SetImportType(impCSV);
            rec.SetDelimit(QLatin1Char(';'));
            setMap(rec, {0, 1, 2});
            rec.AddAll = true;
            rec.DoUpdate = false;
            rec.BulkSQLInserts = bulk;
            Calls calls;
            rec.errorproc = calls.proc();
            TImportRun run(&rec, &table);
            EXPECT_EQ(run.Run(), 0);
            EXPECT_EQ(run.Counts.Added, kTexts.size());
            EXPECT_TRUE(calls.seen.isEmpty());
        }
        auto again = openConnection(db);
        TwexQuery q(nullptr, again.get());
        // typeof shows how the value is stored: a 007 turned into a number would read integer:7,
        // not text:007. The IDs follow kTexts, so ordering by them lines the rows up with the
        // wanted list.
        q.SQLAdd(u"SELECT typeof(M) || ':' || M, typeof(S) || ':' || S FROM T ORDER BY ID"_qs);
        q.Open();
        QStringList want;
        for (const QString &t : kTexts)
            want << u"text:%1|text:%1"_qs.arg(t);
        EXPECT_EQ(rowsOf(q.Dataset()), want);
    }
}
