#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "platform/gui/MessageAnswerer.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using wex::gui::ScriptedAnswers;

namespace
{

class DataTablesTest : public ::testing::Test
{
protected:
    void SetUp() override { DataFilesDir = dir.path() + "/"; }
    void TearDown() override
    {
        FreeKbdat01();
        DataFilesDir.clear();
    }
    QString path(const QString &name) const { return DataFilesDir + name; }

    testsupport::TempDir dir;
    ScriptedAnswers answers;
};

QString lookup(void (*f)(const QString &, int, QString &), const QString &key, int col)
{
    QString v = "untouched";
    f(key, col, v);
    return v;
}

} // namespace

TEST_F(DataTablesTest, KeyedLookupIgnoresCaseAndTakesTheFirstRow)
{
    dir.write("kbdat13.csv", "Q1;10;20\r\nq1;11;21\r\n\"Q;2\";\"a \"\"b\"\"\";  c  \r\n\r\nShort\r\n");
    EXPECT_EQ(lookup(GetKbdat13Value, "q1", 2), QStringLiteral("10"));
    EXPECT_EQ(lookup(GetKbdat13Value, "Q1", 3), QStringLiteral("20"));
    EXPECT_EQ(lookup(GetKbdat13Value, "q;2", 2), QStringLiteral("a \"b\""));
    EXPECT_EQ(lookup(GetKbdat13Value, "Q;2", 3), QStringLiteral("c"));
    EXPECT_TRUE(answers.asked().isEmpty());
    // A row shorter than the column: empty, no message.
    EXPECT_EQ(lookup(GetKbdat13Value, "short", 2), QString());
    EXPECT_EQ(lookup(GetKbdat13Value, "Q1", 0), QString());
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST_F(DataTablesTest, MissingKeyGivesErrAndOneMessage)
{
    dir.write("matdat02.csv", "\r\nSKAB-600;x\r\n");
    EXPECT_EQ(lookup(GetMatdat02Value, "SKAB-800", 2), QStringLiteral("ERR"));
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, QStringLiteral("TORVELIN, kortslutningsberegning."));
    EXPECT_EQ(answers.last().text, "Fejl i fil " + path("matdat02.csv") + " kol. 1 for type SKAB-800");
    // The blank line never matches a key that is not empty.
    EXPECT_EQ(lookup(GetMatdat02Value, "", 1), QString());
}

TEST_F(DataTablesTest, MissingTableIsEmptyWithoutMessage)
{
    EXPECT_EQ(lookup(GetMatdat06Value, "8100100", 3), QString());
    EXPECT_FALSE(GetKbdat03Column(1));
    EXPECT_FALSE(GetKbdat02Types());
    EXPECT_FALSE(LoadKbdat01());
    double v = 7;
    EXPECT_FALSE(GetKbdat15Values("x", 2, 3, 4, 5, v, v, v, v, v));
    EXPECT_TRUE(answers.asked().isEmpty());
    EXPECT_FALSE(OpenMatdat01());
    CloseMatdat01();
}

TEST_F(DataTablesTest, FileNamesAreFoundWithoutRegardToCase)
{
    dir.write("MATDAT04.CSV", "4711016;C16;4\r\n");
    QString v;
    GetMatdat04Value("4711016", 3, v);
    EXPECT_EQ(v, QStringLiteral("4"));
    EXPECT_TRUE(OpenMatdat04());
    CloseMatdat04();
}

TEST_F(DataTablesTest, TableChangedOnDiskIsReadAnew)
{
    dir.write("kbdat17.csv", "16;SIK-16\r\n");
    EXPECT_EQ(lookup(GetKbdat17Value, "16", 2), QStringLiteral("SIK-16"));
    dir.write("kbdat17.csv", "16;SIK-16-NY\r\n");
    EXPECT_EQ(lookup(GetKbdat17Value, "16", 2), QStringLiteral("SIK-16-NY"));
}

TEST_F(DataTablesTest, ColumnListsAreTrimmedWithoutEmptiesAndShortRowsGiveErr)
{
    dir.write("kbdat06.csv", "B;C\r\n 6 ;6\r\n10;\r\n\r\n16;16\r\n");
    auto col1 = GetKbdat06Column(1);
    ASSERT_TRUE(col1);
    EXPECT_EQ(*col1, QStringList({"B", "6", "10", "16"}));
    EXPECT_TRUE(answers.asked().isEmpty());
    auto col2 = GetKbdat06Column(2);
    ASSERT_TRUE(col2);
    EXPECT_EQ(*col2, QStringList({"C", "6", "ERR", "16"}));
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, "Fejl i fil " + path("kbdat06.csv") + " kol. 2 ikke fundet, i pos.4");
    auto none = GetKbdat06Column(0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(DataTablesTest, NamedColumnsOfKbdat02And05)
{
    dir.write("kbdat02.csv", "TK-63;2;2;25\r\nTK-125;3;3;36\r\n");
    dir.write("kbdat05.csv", "TM-B;TM-B;TM-B;2;2\r\n");
    QString v;
    GetKbdat02Col2("tk-125", v);
    EXPECT_EQ(v, QStringLiteral("3"));
    GetKbdat02Col4("TK-63", v);
    EXPECT_EQ(v, QStringLiteral("25"));
    GetKbdat05Col5("TM-B", v);
    EXPECT_EQ(v, QStringLiteral("2"));
    EXPECT_EQ(*GetKbdat02Types(), QStringList({"TK-63", "TK-125"}));
}

TEST_F(DataTablesTest, ByVoltageChoosesTheTableAndChecksTheColumn)
{
    dir.write("kbdat09.csv", "TM-C16;a09;b09\r\n");
    dir.write("kbdat10.csv", "TM-C16;a10;b10\r\n");
    struct Case {
        const char *col, *voltage, *value;
    };
    const Case cases[] = {{"2", "230", "a09"},     {"3", "400", "b10"},     {"2", "230V", "a10"},
                          {"0", "230", "ERR_COL"}, {"x", "230", "ERR_COL"}, {"-1", "400", "ERR_COL"}};
    for (const Case &c : cases) {
        QString v;
        GetKbdatByVoltage("tm-c16", c.col, c.voltage, v);
        EXPECT_EQ(v, QString::fromLatin1(c.value)) << c.col << " " << c.voltage;
    }
}

TEST_F(DataTablesTest, LetThroughValuesAreRoundedAndNameTheMissingColumn)
{
    QByteArray row16 = "D1";
    for (int c = 2; c <= 16; ++c)
        row16 += ";" + QByteArray::number(c) + ",125";
    QByteArray row15 = "D2";
    for (int c = 2; c <= 15; ++c)
        row15 += ";" + QByteArray::number(c);
    dir.write("kbdat15.csv", row16 + "\r\n" + row15 + "\r\n");
    double v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0;
    EXPECT_TRUE(GetKbdat15Values("d1", 2, 3, 4, 5, v1, v2, v3, v4, v5));
    EXPECT_DOUBLE_EQ(v1, 2.13);
    EXPECT_DOUBLE_EQ(v4, 5.13);
    EXPECT_DOUBLE_EQ(v5, 16.13);
    EXPECT_TRUE(answers.asked().isEmpty());

    v1 = v5 = -1;
    EXPECT_FALSE(GetKbdat15Values("D2", 2, 3, 4, 5, v1, v2, v3, v4, v5));
    EXPECT_DOUBLE_EQ(v1, 2); // read before the failing step
    EXPECT_DOUBLE_EQ(v5, -1);
    EXPECT_EQ(answers.last().text, "Fejl i fil " + path("kbdat15.csv") + " kol. 16 for type D2");
    EXPECT_FALSE(GetKbdat15Values("D9", 2, 3, 4, 5, v1, v2, v3, v4, v5));
    EXPECT_EQ(answers.last().text, "Fejl i fil " + path("kbdat15.csv") + " kol. 1 for type D9");
}

TEST_F(DataTablesTest, Kbdat01ListsHoldTheMainColumns)
{
    QString v;
    GetKbdat01ListValue("TM-C16", 2, v);
    EXPECT_EQ(v, QStringLiteral("ERR")); // not loaded
    dir.write("kbdat01.csv",
              "TM-C16;21;6;6;0,4;6;0,7;1,6;2;1;16\r\nKORT;11;1;2\r\nTK-63;11;25;;2,0;25;5,2;9,0;x\r\n");
    ASSERT_TRUE(LoadKbdat01());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, "Fejl i fil " + path("kbdat01.csv") + " kol. 9 ikke fundet, i pos.2");
    struct Case {
        const char *type;
        int col;
        const char *value;
    };
    const Case cases[] = {{"tm-c16", 2, "21"},     {"TM-C16", 4, "6"},        {"TM-C16", 6, "6"},
                          {"TM-C16", 9, "2"},      {"TM-C16", 3, "NO VALUE"}, {"TK-63", 4, "NO VALUE"},
                          {"NONE", 2, "NO VALUE"}, {"ERR", 2, "ERR"}};
    for (const Case &c : cases) {
        GetKbdat01ListValue(c.type, c.col, v);
        EXPECT_EQ(v, QString::fromLatin1(c.value)) << c.type << " " << c.col;
    }
    answers.clear();
    CheckKbdat01Col9("TM-C16", v);
    EXPECT_TRUE(answers.asked().isEmpty());
    CheckKbdat01Col9("TK-63", v);
    EXPECT_EQ(v, QStringLiteral("x"));
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, QStringLiteral("Fejl i fil KBDATA01 kol. 9 for type TK-63"));
    FreeKbdat01();
    GetKbdat01ListValue("TM-C16", 2, v);
    EXPECT_EQ(v, QStringLiteral("ERR"));
}

TEST_F(DataTablesTest, MessagesTakeFolderAndTypeTextsLiterally)
{
    // A folder name with place markers in it must come through as written.
    ASSERT_TRUE(QDir(dir.path()).mkdir("tab%1%2"));
    DataFilesDir = dir.path() + "/tab%1%2/";
    dir.write("tab%1%2/kbdat06.csv", "B;C\r\n10\r\n");
    dir.write("tab%1%2/kbdat15.csv", "D1;2\r\n");
    dir.write("tab%1%2/kbdat01.csv", "TM;1;2\r\n");
    ASSERT_TRUE(GetKbdat06Column(2));
    EXPECT_EQ(answers.last().text, "Fejl i fil " + DataFilesDir + "kbdat06.csv kol. 2 ikke fundet, i pos.2");
    double v = 0;
    EXPECT_FALSE(GetKbdat15Values("D%1", 2, 3, 4, 5, v, v, v, v, v));
    EXPECT_EQ(answers.last().text, "Fejl i fil " + DataFilesDir + "kbdat15.csv kol. 1 for type D%1");
    ASSERT_TRUE(LoadKbdat01());
    EXPECT_EQ(answers.last().text, "Fejl i fil " + DataFilesDir + "kbdat01.csv kol. 9 ikke fundet, i pos.1");
}

TEST(DataTableValues, IsValidKbValue)
{
    EXPECT_FALSE(IsValidKbValue(""));
    EXPECT_FALSE(IsValidKbValue("ERR"));
    EXPECT_FALSE(IsValidKbValue("NO VALUE"));
    EXPECT_TRUE(IsValidKbValue("err"));
    EXPECT_TRUE(IsValidKbValue("0"));
}
