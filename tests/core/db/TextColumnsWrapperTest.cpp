// Memo and text columns of tables the program creates on an Access-type database keep texts
// that look like numbers exactly as written, through dataset posts and the batch move.
#include "WrapFixtures.h"
#include "core/db/wexBatchMove.h"
#include "core/db/wexTable.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/gui/MessageAnswerer.h"

#include <gtest/gtest.h>

using testsupport::TempDir;
using namespace wraptest;

namespace
{

const QStringList kTexts{u"007"_qs, u"12.50"_qs, u"1e3"_qs, u"-0"_qs, u"  5"_qs, u"12345678901234567890"_qs};

std::unique_ptr<TwexDBField> field(const QString &name, db::TFieldType type, int width = 0)
{
    auto f = std::make_unique<TwexDBField>();
    f->Name = name;
    f->datatype = type;
    f->Width = width;
    return f;
}

// K, then each text field, as the structure editor and the import's new tables make them
TwexDBFieldList textFields()
{
    TwexDBFieldList fields;
    fields.push_back(field(u"K"_qs, db::ftInteger));
    fields.push_back(field(u"M"_qs, db::ftMemo));
    fields.push_back(field(u"W"_qs, db::ftWideMemo));
    fields.push_back(field(u"S"_qs, db::ftString, 30));
    return fields;
}

const QStringList kTextColumns{u"M"_qs, u"W"_qs, u"S"_qs};

// every text column of t, row by row in order of K
void expectTexts(TwexTable &t)
{
    t.Open();
    QList<QPair<int, QStringList>> got;
    for (t.First(); !t.Eof(); t.Next()) {
        QStringList values;
        for (const QString &c : kTextColumns)
            values << t.Dataset()->FieldByName(c)->AsString();
        got.append({t.Dataset()->FieldByName(u"K"_qs)->AsInteger(), values});
    }
    t.Close();
    std::sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    ASSERT_EQ(got.size(), kTexts.size());
    for (int i = 0; i < kTexts.size(); ++i)
        EXPECT_EQ(got[i].second, QStringList(kTextColumns.size(), kTexts[i])) << i;
}

QMap<QString, QString> columnTypes(TwexDBConnection &c, const QString &table)
{
    adox::Catalog catalog(c.GETADOConnection());
    QMap<QString, QString> types;
    for (const adox::Column &col : catalog.Columns(table))
        types[col.Name] = col.TypeName;
    return types;
}

} // namespace

TEST(TextColumnsOnAccess, CreatedTablesKeepNumberLikeTextsThroughPostsAndTheBatchMove)
{
    wex::gui::ScriptedAnswers shown; // no message box may come up
    TempDir dir;
    QStringList sql{u"CREATE TABLE src (K LONG, M TEXT(30), W TEXT(30), S TEXT(30))"_qs};
    for (int i = 0; i < kTexts.size(); ++i)
        sql << u"INSERT INTO src VALUES (%1, '%2', '%2', '%2')"_qs.arg(i).arg(kTexts[i]);
    auto c = openConnection(makeAccessDb(dir, u"m.mdb"_qs, sql));

    TwexTable posted(nullptr, c.get());
    posted.SetTableName(u"Posted"_qs);
    ASSERT_TRUE(posted.CreateTable(textFields()));
    posted.Open();
    for (int i = 0; i < kTexts.size(); ++i) {
        posted.Append();
        posted.Dataset()->FieldByName(u"K"_qs)->SetAsInteger(i);
        for (const QString &col : kTextColumns)
            posted.Dataset()->FieldByName(col)->SetAsString(kTexts[i]);
        posted.Post();
    }
    posted.Close();
    {
        SCOPED_TRACE("dataset posts");
        expectTexts(posted);
    }

    TwexTable src(nullptr, c.get()), moved(nullptr, c.get());
    src.SetTableName(u"src"_qs);
    moved.SetTableName(u"Moved"_qs);
    ASSERT_TRUE(moved.CreateTable(textFields()));
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&moved);
    EXPECT_TRUE(move.Execute());
    EXPECT_EQ(shown.asked().size(), 0);
    {
        SCOPED_TRACE("batch move");
        expectTexts(moved);
    }

    // the columns are the Access types they always were
    for (const QString &table : {u"Posted"_qs, u"Moved"_qs}) {
        const auto types = columnTypes(*c, table);
        EXPECT_EQ(types.value(u"M"_qs), u"MEMO"_qs);
        EXPECT_EQ(types.value(u"W"_qs), u"MEMO"_qs);
        EXPECT_EQ(types.value(u"S"_qs), u"TEXT(30)"_qs);
    }
}
