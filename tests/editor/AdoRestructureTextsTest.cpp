// A rebuild by the structure editor of a table from an older file: the memo column's values
// read as before, and afterwards it keeps number-like texts as written.
#include "editor/ADOModifyTable.h"

#include "EditorFixtures.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/ado/SqliteSession.h"
#include "platform/gui/MessageAnswerer.h"

using namespace edtest;

namespace
{

const QStringList kTexts{u"007"_qs, u"12.50"_qs, u"1e3"_qs, u"-0"_qs, u"  5"_qs, u"12345678901234567890"_qs};

} // namespace

TEST(AdoRestructureTexts, AnOlderMemoColumnReadsTheSameAfterARebuildAndThenKeepsTexts)
{
    loadEnglishTexts();
    wex::gui::ScriptedAnswers answers;
    TempDir dir;
    auto c = openConnection(makeAccessDb(dir, u"old.mdb"_qs, {}));
    auto *lite = static_cast<ado::SqliteSession *>(c->GETADOConnection()->Session());
    // the declarations the engine wrote before, and what such a file holds
    lite->execRaw(u"CREATE TABLE \"Parts\" (\"ID\" INTEGER CONSTRAINT \"PK_ID\" PRIMARY KEY AUTOINCREMENT, "
                  "\"Code\" TEXT(10), \"Notes\" MEMO)"_qs);
    for (int i = 0; i < kTexts.size(); ++i)
        lite->execRaw(u"INSERT INTO \"Parts\" (\"Code\", \"Notes\") VALUES ('c%1', '%2')"_qs.arg(i).arg(kTexts[i]));
    const QString everyRow = u"SELECT ID, Code, Notes FROM Parts ORDER BY ID"_qs;
    const QList<QVariantList> before = sqlRows(c.get(), everyRow);
    ASSERT_EQ(before.size(), kTexts.size());

    auto table = std::make_unique<TwexTable>(nullptr, c.get());
    table->SetTableName(u"Parts"_qs);
    table->Open();
    TDBFieldList list;
    list.LoadFromTable(table.get());
    list.Exchange(list.IndexOfFieldName(u"Code"_qs), list.IndexOfFieldName(u"Notes"_qs));
    bool rebuilt = false;
    ASSERT_EQ(ApplyADOChanges(table.get(), list, true, false, nullptr, &rebuilt), arDone);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(answers.asked().size(), 0);
    EXPECT_EQ(sqlRows(c.get(), everyRow), before);
    adox::Catalog catalog(c->GETADOConnection());
    QString notesType;
    for (const adox::Column &col : catalog.Columns(u"Parts"_qs))
        if (col.Name == u"Notes"_qs)
            notesType = col.TypeName;
    EXPECT_EQ(notesType, u"MEMO"_qs);

    // written anew, the texts stay as they are
    for (int i = 0; i < kTexts.size(); ++i)
        c->GETADOConnection()->Execute(u"UPDATE Parts SET Notes = '%1' WHERE Code = 'c%2'"_qs.arg(kTexts[i]).arg(i));
    const QList<QVariantList> after = sqlRows(c.get(), u"SELECT Notes, typeof(Notes) FROM Parts ORDER BY ID"_qs);
    ASSERT_EQ(after.size(), kTexts.size());
    for (int i = 0; i < kTexts.size(); ++i) {
        EXPECT_EQ(after[i].value(0).toString(), kTexts[i]);
        EXPECT_EQ(after[i].value(1).toString(), u"text"_qs);
    }
}
