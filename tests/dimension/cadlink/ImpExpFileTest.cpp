#include "dimension/cadlink/ImpExpFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

QStringList fields(const TImpExpFile &f) { return f.ToQStringList(); }

TEST(NextCsvField, QuotesBlanksAndDelimiters)
{
    const struct {
        const char *line;
        const char *field;
        const char *rest;
    } cases[] = {
        {"a;b", "a", "b"},
        {"  a  ;  b ", "a", "b"},
        {"\"a;b\";c", "a;b", "c"},
        {"\" a \" ; c", " a ", "c"},
        {"\"c\"\"d\";", "c\"d", ""},
        {"\"\"\"\"\"\";x", "\"\"", "x"},
        {"no delimiter", "no delimiter", ""},
        // an unbalanced quote loses no character of the field
        {"\"open;rest", "open;rest", ""},
        {"ab\"c;d", "ab\"c;d", ""},
        {"\"a\"b;c", "a\"b", "c"},
    };
    for (const auto &c : cases) {
        QString line = QString::fromUtf8(c.line), field;
        NextCsvField(line, ';', field);
        EXPECT_EQ(field, QString::fromUtf8(c.field)) << c.line;
        EXPECT_EQ(line, QString::fromUtf8(c.rest)) << c.line;
    }
}

TEST(TImpExpFile, ReadsRecordsFieldByField)
{
    testsupport::TempDir dir;
    TImpExpFile f;
    EXPECT_EQ(f.Delimit, QChar(';'));
    f.FFileName = dir.write("data.csv", "x;\"a;b\";\"c\"\"d\"\r\n"
                                        "a;\n"
                                        "a; ;b\r"  // CR alone ends a line
                                        "\r\n"
                                        "\xc3\xa6\xc3\xb8\n");
    ASSERT_EQ(f.OpenFile(), 0);
    bool first = true;
    const QList<QStringList> expected = {
        {"x", "a;b", "c\"d"}, {"a", ""}, {"a", "", "b"}, {""}, {"\u00c3\u00a6\u00c3\u00b8"},
    };
    for (const QStringList &record : expected) {
        ASSERT_EQ(f.ReadNextCSVRecord(first), 0);
        EXPECT_FALSE(first);
        EXPECT_EQ(fields(f), record);
    }
    EXPECT_EQ(f.ReadNextCSVRecord(first), -1);
    EXPECT_EQ(fields(f), expected.last()); // items stay at the end
    first = true;
    ASSERT_EQ(f.ReadNextCSVRecord(first), 0);
    EXPECT_EQ(fields(f), expected.first());
    EXPECT_EQ(f.CloseFile(), 0);
}

TEST(TImpExpFile, EncodingByMarkAndOtherDelimiter)
{
    testsupport::TempDir dir;
    TImpExpFile f;
    f.Delimit = ',';
    f.FFileName = dir.write("bom.csv", "\xEF\xBB\xBF\xC3\xA6,2\n");
    ASSERT_EQ(f.OpenFile(), 0);
    bool first = true;
    ASSERT_EQ(f.ReadNextCSVRecord(first), 0);
    EXPECT_EQ(fields(f), QStringList({"\u00e6", "2"}));
}

TEST(TImpExpFile, MissingFileGivesMinusOne)
{
    testsupport::TempDir dir;
    TImpExpFile f;
    f.FFileName = dir.file("none.csv");
    EXPECT_EQ(f.OpenFile(), -1);
    f.FFileName = dir.path();
    EXPECT_EQ(f.OpenFile(), -1);
    bool first = true;
    EXPECT_EQ(f.ReadNextCSVRecord(first), -1);
}

} // namespace
