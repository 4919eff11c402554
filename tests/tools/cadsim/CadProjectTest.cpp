#include "tools/cadsim/CadProject.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

using namespace cadsim;

namespace
{

// A small switchboard: a ground-plan page with a supply, a breaker and one line between them.
void writeSample(const testsupport::TempDir &dir)
{
    dir.write("pagedl.csv", "0;0;0\r\n1;1;5\r\n");
    dir.write("symbolDl.csv",
              "1;0;TILGANG;PIL;;;1000;2000;0;10;900;1900;1100;2100;1;;0;;0;;;\r\n"
              "1;1;Q1;\"C16; 3P\";123456;Afgang;5000;2000;0;3;4900;1900;5100;2100;1,0;bem;0,25;ABB;1;;MCB;"
              "40/16/2,5/0/30/70/-5/1/1/A/1,5/4/3N/400/400/4000/0/X/0\r\n");
    dir.write(
        "condl.csv",
        "1;0;0;3;OUT;;1100;2000;0\r\n1;1;0;3;IN;L1 L2 L3 N;4900;2000;0\r\n1;1;1;-1;OUT;;5100;2000;0\r\n");
    dir.write("linedl.csv", "1;0;W1;;TRUE\r\n");
    dir.write("pointdl.csv", "1;0;0;3;1100;2000;0\r\n1;0;1;3;4900;2000;0\r\n");
    dir.write("prodatDl.csv", "Kunde;\"Jensen \"\"El\"\" A/S\"\r\nNorm;EN 61439\r\n");
}

} // namespace

TEST(CadProjectFiles, SplitAndJoinFollowTheQuotingRules)
{
    EXPECT_EQ(splitDelimited(" a ; \"b;c\" ;\"d\"\"e\"", ';'), QStringList({"a", "b;c", "d\"e"}));
    EXPECT_EQ(splitDelimited("", ';'), QStringList({""}));
    const QStringList fields{"plain", "with;delim", "with \"quote\"", " padded ", ""};
    EXPECT_EQ(splitDelimited(joinDelimited(fields, ';'), ';'),
              QStringList({"plain", "with;delim", "with \"quote\"", "padded", ""}));
    EXPECT_EQ(joinDelimited({"0,25", "x"}, ','), QStringLiteral("\"0,25\",x"));
}

TEST(CadProjectFiles, LoadsTheSixFilesAndWritesThemBackUnchanged)
{
    testsupport::TempDir in;
    writeSample(in);
    CadProject p;
    QString error;
    ASSERT_TRUE(p.loadExportFiles(in.path(), ';', &error)) << error.toStdString();
    ASSERT_EQ(p.pages.size(), 2);
    EXPECT_EQ(p.pages[1].type, 1);
    EXPECT_EQ(p.pages[1].function, 5);
    ASSERT_EQ(p.symbols.size(), 2);
    const CadSymbol &q1 = p.symbols[1];
    EXPECT_EQ(q1.name, QStringLiteral("Q1"));
    EXPECT_EQ(q1.typeText, QStringLiteral("C16; 3P"));
    EXPECT_EQ(q1.boxRight, 5100);
    EXPECT_EQ(q1.weight, QStringLiteral("0,25"));
    ASSERT_EQ(q1.connections.size(), 2);
    EXPECT_EQ(q1.connections[0].labelText, QStringLiteral("L1 L2 L3 N"));
    EXPECT_GT(q1.handle, 0);
    EXPECT_NE(q1.handle, p.symbols[0].handle);
    EXPECT_EQ(p.symbolHandle(1, 1), q1.handle);
    EXPECT_EQ(p.symbolHandle(0, 1), 0);
    ASSERT_EQ(p.lines.size(), 1);
    EXPECT_EQ(p.lines[0].points.size(), 2);
    ASSERT_EQ(p.projectData.size(), 2);
    EXPECT_EQ(p.projectData[0].second, QStringLiteral("Jensen \"El\" A/S"));

    testsupport::TempDir out;
    ASSERT_TRUE(p.writeExportFiles(out.path(), ';', &error));
    CadProject again;
    ASSERT_TRUE(again.loadExportFiles(out.path(), ';', &error)) << error.toStdString();
    again.name = p.name;
    EXPECT_EQ(again.toJson(), p.toJson());
    // Written with ',' the decimal commas are quoted and read back the same.
    testsupport::TempDir comma;
    ASSERT_TRUE(p.writeExportFiles(comma.path(), ',', &error));
    EXPECT_TRUE(testsupport::readAll(comma.file("symbolDl.csv")).contains("\"0,25\""));
    CadProject viaComma;
    ASSERT_TRUE(viaComma.loadExportFiles(comma.path(), ',', &error)) << error.toStdString();
    viaComma.name = p.name;
    EXPECT_EQ(viaComma.toJson(), p.toJson());
}

TEST(CadProjectFiles, SymbolDataFieldsTravelBesideTheExportFiles)
{
    testsupport::TempDir in;
    writeSample(in);
    in.write("datafields.csv", "1;1;Belastning [A];\"12,5A\"\r\n1;1;Kabel;\r\n");
    CadProject p;
    QString error;
    ASSERT_TRUE(p.loadExportFiles(in.path(), ';', &error)) << error.toStdString();
    ASSERT_EQ(p.symbols[1].dataFields.size(), 2);
    EXPECT_EQ(p.symbols[1].dataFields[0].name, QStringLiteral("Belastning [A]"));
    EXPECT_EQ(p.symbols[1].dataFields[0].text, QStringLiteral("12,5A"));
    EXPECT_TRUE(p.symbols[0].dataFields.isEmpty());
    testsupport::TempDir out;
    ASSERT_TRUE(p.writeExportFiles(out.path(), ';', &error));
    CadProject again;
    ASSERT_TRUE(again.loadExportFiles(out.path(), ';', &error)) << error.toStdString();
    again.name = p.name;
    EXPECT_EQ(again.toJson(), p.toJson());
    // a project without fields writes no such file; a field of a missing symbol is refused
    CadProject plain;
    testsupport::TempDir none;
    ASSERT_TRUE(plain.writeExportFiles(none.path(), ';', &error));
    EXPECT_FALSE(QFile::exists(none.file("datafields.csv")));
    in.write("datafields.csv", "1;7;X;y\r\n");
    EXPECT_FALSE(again.loadExportFiles(in.path(), ';', &error));
    EXPECT_TRUE(error.startsWith("datafields.csv, line 1: no symbol 7")) << error.toStdString();
}

TEST(CadProjectFiles, TextsAreInTheAnsiCodePage)
{
    testsupport::TempDir dir;
    // 0x80 is the euro sign in code page 1252 and a control character in Latin-1.
    dir.write("prodatDl.csv", "Pris;100 \x80\r\nKunde;S\xf8ren\r\n");
    CadProject p;
    QString error;
    ASSERT_TRUE(p.loadExportFiles(dir.path(), ';', &error)) << error.toStdString();
    ASSERT_EQ(p.projectData.size(), 2);
    EXPECT_EQ(p.projectData[0].second, QString::fromUtf8("100 \u20ac"));
    EXPECT_EQ(p.projectData[1].second, QString::fromUtf8("S\u00f8ren"));
    testsupport::TempDir out;
    ASSERT_TRUE(p.writeExportFiles(out.path(), ';', &error));
    EXPECT_EQ(testsupport::readAll(out.file("prodatDl.csv")),
              QByteArray("Pris;100 \x80\r\nKunde;S\xf8ren\r\n"));
}

TEST(CadProjectFiles, BadRecordIsRefusedWithFileAndLineAndLeavesTheProject)
{
    struct Case {
        const char *file;
        QByteArray content;
        const char *message;
    };
    const Case cases[] = {
        {"pagedl.csv", "0;1;0\r\n1;x;0\r\n", "pagedl.csv, line 2"},
        {"pagedl.csv", "0;1\r\n", "pagedl.csv, line 1: 2 fields, 3 expected"},
        {"condl.csv", "0;9;0;1;IN;;0;0;0\r\n", "condl.csv, line 1: no symbol 9"},
        {"pointdl.csv", "0;0;0;1;0;0;0\r\n", "pointdl.csv, line 1: no line 0"},
    };
    for (const Case &c : cases) {
        testsupport::TempDir dir;
        dir.write(c.file, c.content);
        CadProject p;
        p.name = "kept";
        QString error;
        EXPECT_FALSE(p.loadExportFiles(dir.path(), ';', &error)) << c.file;
        EXPECT_TRUE(error.startsWith(QLatin1String(c.message))) << error.toStdString();
        EXPECT_EQ(p.name, QStringLiteral("kept"));
    }
}

TEST(CadProjectModel, PagesShiftOnInsertAndRemoveAndLayersEmpty)
{
    CadProject p;
    p.pages = {CadPage(), CadPage(), CadPage()};
    const int a = p.placeSymbol("A", nullptr, 1, 0, 0, 0, 0);
    const int b = p.placeSymbol("B", nullptr, 2, 0, 0, 0, 1);
    p.insertPage(1);
    EXPECT_EQ(p.pages.size(), 4);
    EXPECT_TRUE(p.symbol(2, a));
    EXPECT_TRUE(p.symbol(3, b));
    p.removePage(1);
    p.removePage(1); // the same number again removes the next page
    EXPECT_EQ(p.pages.size(), 2);
    EXPECT_FALSE(p.symbol(1, a));
    EXPECT_TRUE(p.symbol(1, b));
    EXPECT_EQ(p.removeLayer(1, 0), 0);
    EXPECT_EQ(p.removeLayer(1, 1), 1);
    EXPECT_TRUE(p.symbols.isEmpty());
}

TEST(CadProjectModel, JsonDumpRoundTrips)
{
    testsupport::TempDir in;
    writeSample(in);
    CadProject p;
    QString error;
    ASSERT_TRUE(p.loadExportFiles(in.path(), ';', &error));
    p.symbols[1].dataFields = {{"IN", "16"}, {"TYPE", "C"}};
    p.applicationData = {"[GENERAL]", "OTemp=25"};
    p.pages[0].title = "Forside";
    CadProject q;
    ASSERT_TRUE(q.fromJson(p.toJson(), &error));
    EXPECT_EQ(q.toJson(), p.toJson());
    EXPECT_EQ(q.nextHandle, p.nextHandle);
}

TEST(CadProjectJson, HandlesOutOfRangeAreReplacedAndNewOnesDoNotOverflow)
{
    // A given handle is kept; one so large that the next new handle would not fit in an int,
    // a duplicate, or one that is not a number gets a fresh handle above the kept ones.
    const QJsonObject o{
        {"pages", QJsonArray{QJsonObject{}}},
        {"symbols", QJsonArray{QJsonObject{{"page", 0}, {"index", 0}, {"handle", 2147483647}},
                               QJsonObject{{"page", 0}, {"index", 1}, {"handle", 7}},
                               QJsonObject{{"page", 0}, {"index", 2}, {"handle", 7}},
                               QJsonObject{{"page", 0}, {"index", 3}, {"handle", 1e300}}}}};
    CadProject p;
    QString error;
    ASSERT_TRUE(p.fromJson(o, &error)) << error.toStdString();
    ASSERT_EQ(p.symbols.size(), 4);
    EXPECT_EQ(p.symbols[1].handle, 7);
    QSet<int> seen;
    for (const CadSymbol &s : p.symbols) {
        EXPECT_GT(s.handle, 0);
        EXPECT_LT(s.handle, 1000);
        seen.insert(s.handle);
    }
    EXPECT_EQ(seen.size(), 4);
    const int placed = p.placeSymbol(QStringLiteral("LIB"), nullptr, 0, 0, 0, 0, 2);
    EXPECT_GT(placed, 0);
    EXPECT_FALSE(seen.contains(placed));
}
