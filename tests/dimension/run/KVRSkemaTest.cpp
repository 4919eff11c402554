/*
 * Checks how TKVRSkema builds a table of header, rows and footer on a drawing page, and how text
 * reaches named fields of the placed symbols. Each test starts from a simulated CAD project and
 * symbol library, makes calls through TKVRSkema or the client, then reads the result back from the
 * simulator's project JSON instead of trusting the table object alone. The tests hand no client to
 * TKVRSkema or SetSymbolDataFieldByName; the fixture sets the global OleClient before a test body
 * runs. Handles such as hRow and hFooter link the table's own state to the symbols in the JSON.
 */
#include "../cadlink/CadLinkFixture.h"

#include "dimension/cadlink/KVROle.h"
#include "dimension/run/KVRSkema.h"
#include "platform/automation/IApp.h"

#include <QJsonArray>
#include <QJsonObject>

namespace
{

// Names count from zero, so fieldNames(23) gives F0 to F22.
QJsonArray fieldNames(int count)
{
    QJsonArray a;
    for (int i = 0; i < count; ++i)
        a.append(QStringLiteral("F%1").arg(i));
    return a;
}

// Googletest makes a new fixture object for each test, so client is not carried from one test to
// the next.
class KVRSkemaTest : public CadLinkTest
{
protected:
    // A failed ASSERT here leaves SetUp early and the test body is skipped, but TearDown still
    // runs, possibly with client still null.
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ASSERT_TRUE(sim.start()) << sim.error().toStdString();
        // Page 2 holds an old table part on layer 1, a frame on layer 0 and a user note on layer 2.
        auto placed = [](int index, int layer) {
            return QJsonObject{{"page", 2}, {"index", index}, {"name", QStringLiteral("S%1").arg(index)},
                               {"x", 0}, {"y", 0}, {"z", 0}, {"layer", layer},
                               {"box", QJsonArray{0, 0, 10, 10}}};
        };
        ASSERT_TRUE(sim.loadProject(QJsonObject{
            {"pages", QJsonArray{QJsonObject{{"type", 0}}, QJsonObject{{"type", 1}}, QJsonObject{{"type", 0}}}},
            {"symbols", QJsonArray{placed(1, 1), placed(2, 0), placed(3, 2)}}}));
        QJsonArray wide = fieldNames(23);
        // Boxes read left, bottom, right, top relative to the placing point, and all hang below
        // it: TH is 15000 high, TR 4000 and TF 30000. TW has more fields than the row index takes.
        ASSERT_TRUE(sim.loadLibrary(QJsonObject{{"symbols", QJsonObject{
            {"TH", QJsonObject{{"box", QJsonArray{0, -15000, 270000, 0}}, {"fields", QJsonArray{}}}},
            {"TR", QJsonObject{{"box", QJsonArray{0, -4000, 270000, 0}},
                               {"fields", QJsonArray{"Kol1", "KOL2", "Delta P"}}}},
            {"TF", QJsonObject{{"box", QJsonArray{0, -30000, 270000, 0}},
                               {"fields", QJsonArray{"Note1", "Note3", "MaxKort"}}}},
            {"TW", QJsonObject{{"box", QJsonArray{0, -4000, 270000, 0}}, {"fields", wide}}}}}}));
        client = std::make_unique<TKVROle>();
        OleClient = client.get();
    }
    void TearDown() override
    {
        // The global is cleared before its object is destroyed, so it never points at a deleted
        // client.
        OleClient = nullptr;
        client.reset();
        CadLinkTest::TearDown();
    }
    QList<QJsonObject> symbolsOf(const QString &library)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : sim.project()["symbols"].toArray())
            if (v.toObject()["library"].toString() == library)
                out.append(v.toObject());
        return out;
    }
    // An unknown handle gives an empty object, whose numbers then read as 0 and whose arrays read
    // as empty.
    QJsonObject symbolOf(int handle)
    {
        for (const QJsonValue &v : sim.project()["symbols"].toArray())
            if (v.toObject()["handle"].toInt() == handle)
                return v.toObject();
        return {};
    }
    QString fieldText(int handle, const QString &name)
    {
        for (const QJsonValue &v : symbolOf(handle)["dataFields"].toArray())
            if (v.toObject()["name"].toString() == name)
                return v.toObject()["text"].toString();
        return QStringLiteral("<none>");
    }
    std::unique_ptr<TKVROle> client;
};

} // namespace

// Header at the start point, rows stacked edge to edge below it, the footer below the last row
// (below the header when there are none); the trial row is gone afterwards.
TEST_F(KVRSkemaTest, PlacesHeaderRowsAndFooterEdgeToEdge)
{
    for (const int rows : {0, 1, 3}) {
        SCOPED_TRACE(rows);
        TKVRSkema table;
        table.Init(rows, 2, 7500, 180000, "TH", "TR", "TF");
        EXPECT_EQ(table.Count(), rows);
        EXPECT_EQ(table.RowCount, rows);
        // A trial row left on the page would make this count one too high.
        EXPECT_EQ(symbolsOf("TR").size(), rows);
        const QJsonObject header = symbolOf(table.hHeader);
        EXPECT_EQ(header["x"].toInt(), 7500);
        EXPECT_EQ(header["y"].toInt(), 180000);
        EXPECT_EQ(header["layer"].toInt(), 1);
        // The edge starts at the header's bottom, 165000, and moves to each row's bottom in turn.
        // With three rows of 4000 the row tops are 165000, 161000 and 157000, and the footer's top
        // is 153000; with no rows the footer's top is 165000.
        int edge = 180000 - 15000;
        for (int i = 0; i < rows; ++i) {
            const QJsonObject row = symbolOf(table.GetRow(i)->hRow);
            EXPECT_EQ(row["page"].toInt(), 2);
            EXPECT_EQ(table.GetRow(i)->PageNo, 2);
            EXPECT_EQ(row["x"].toInt(), 7500);
            EXPECT_EQ(row["box"].toArray()[3].toInt(), edge) << "row " << i;
            edge = row["box"].toArray()[1].toInt();
        }
        const QJsonObject footer = symbolOf(table.hFooter);
        EXPECT_EQ(footer["box"].toArray()[3].toInt(), edge);
        EXPECT_EQ(footer["layer"].toInt(), 0);
        EXPECT_EQ(table.RowDataFieldCount, 3);
        // Row field names are indexed in upper case, in the symbol's field order.
        EXPECT_EQ(table.ARowIndexArray[2], QStringLiteral("DELTA P"));
    }
    EXPECT_TRUE(sim.callLog().contains(QStringLiteral("45()")));
}

// Layers 0 and 1 of the page (an earlier table among them) are emptied; other layers and pages stay.
TEST_F(KVRSkemaTest, EmptiesOnlyLayersZeroAndOneOfItsPage)
{
    TKVRSkema first;
    first.Init(2, 2, -1, -1, "TH", "TR", "");
    TKVRSkema second;
    second.Init(1, 2, -1, -1, "TH", "TR", "");
    QStringList names;
    for (const QJsonValue &v : sim.project()["symbols"].toArray())
        names << v.toObject()["name"].toString() + "/" + v.toObject()["library"].toString();
    // The preset symbols carry no library, so their entries end in a bare slash.
    EXPECT_FALSE(names.contains("S1/"));
    EXPECT_FALSE(names.contains("S2/"));
    EXPECT_TRUE(names.contains("S3/"));
    EXPECT_EQ(symbolsOf("TH").size(), 1);
    EXPECT_EQ(symbolsOf("TR").size(), 1);
    // An empty footer name places no footer and leaves the handle at -1.
    EXPECT_EQ(second.hFooter, -1);
}

// Each coordinate is judged on its own: (-5, 100) becomes (22500, 100).
TEST_F(KVRSkemaTest, NegativeStartTakesTheDefaultAndZeroIsKept)
{
    struct Case { int x, y, wantX, wantY; };
    for (const Case c : {Case{-1, -1, 22500, 275000}, Case{0, 0, 0, 0}, Case{-5, 100, 22500, 100}}) {
        TKVRSkema table;
        table.Init(0, 2, c.x, c.y, "TH", "TR", "");
        const QJsonObject header = symbolOf(table.hHeader);
        EXPECT_EQ(header["x"].toInt(), c.wantX);
        EXPECT_EQ(header["y"].toInt(), c.wantY);
    }
}

TEST_F(KVRSkemaTest, WritesRowAndFooterFieldsByNameInAnyCase)
{
    TKVRSkema table;
    table.Init(2, 2, -1, -1, "TH", "TR", "TF");
    table.SetOleDataFieldValue(0, "kol1", "Q1");
    table.SetOleDataFieldValue(1, "Delta p", "1,25");
    // Unknown field names and row indexes outside 0 to 1 must pass without an exception and leave
    // the fields checked below as they were.
    table.SetOleDataFieldValue(1, "Missing", "x");
    table.SetOleDataFieldValue(2, "KOL1", "beyond");
    table.SetOleDataFieldValue(-1, "KOL1", "before");
    table.SetFooterDataFieldValue("note3", "   (Fortsættes på næste side)");
    table.SetFooterDataFieldValue("Nope", "x");
    EXPECT_EQ(fieldText(table.GetRow(0)->hRow, "Kol1"), QStringLiteral("Q1"));
    EXPECT_EQ(fieldText(table.GetRow(0)->hRow, "Delta P"), QString());
    EXPECT_EQ(fieldText(table.GetRow(1)->hRow, "Delta P"), QStringLiteral("1,25"));
    EXPECT_EQ(fieldText(table.GetRow(1)->hRow, "Kol1"), QString());
    EXPECT_EQ(fieldText(table.hFooter, "Note3"), QStringLiteral("   (Fortsættes på næste side)"));
    EXPECT_EQ(fieldText(table.hFooter, "Note1"), QString());
    EXPECT_EQ(table.GetRow(2), nullptr);

    const int before = sim.callLog().size();
    TKVRSkema bare;
    bare.Init(0, 2, -1, -1, "TH", "TR", "");
    // The log is cleared after Init, so it can hold only calls made by the footer setter, which
    // must make none without a footer.
    sim.clearCallLog();
    bare.SetFooterDataFieldValue("Note1", "x");
    EXPECT_TRUE(sim.callLog().isEmpty()) << before;
}

// Only the first 21 fields of a row symbol are indexed.
TEST_F(KVRSkemaTest, RowFieldsBeyondTwentyOneAreNotIndexed)
{
    TKVRSkema table;
    table.Init(1, 2, -1, -1, "TH", "TW", "");
    EXPECT_EQ(table.RowDataFieldCount, 21);
    table.SetOleDataFieldValue(0, "F20", "last");
    table.SetOleDataFieldValue(0, "F21", "over");
    EXPECT_EQ(fieldText(table.GetRow(0)->hRow, "F20"), QStringLiteral("last"));
    EXPECT_EQ(fieldText(table.GetRow(0)->hRow, "F21"), QString());
}

// Works on a symbol placed directly through the client, without a table; the name is again matched
// in any case.
TEST_F(KVRSkemaTest, SingleSymbolFieldByName)
{
    const int h = client->PlaceSymbol("TF", 0, 0, 0, 0, 1);
    SetSymbolDataFieldByName(h, 0, "MAXKORT", "12,5 kA");
    SetSymbolDataFieldByName(h, 0, "Absent", "x");
    EXPECT_EQ(fieldText(h, "MaxKort"), QStringLiteral("12,5 kA"));
    sim.clearCallLog();
    // A handle of -1 must return before any call goes to the CAD program.
    SetSymbolDataFieldByName(-1, 0, "MaxKort", "x");
    EXPECT_TRUE(sim.callLog().isEmpty());
}

// A call the CAD program refuses surfaces as the client's exception.
TEST_F(KVRSkemaTest, RefusedPlacingRaises)
{
    // The refusal is set up before Init, and only Init stands inside EXPECT_THROW, so the
    // exception must come out of Init itself.
    sim.failCall(27, 1, "no such symbol");
    TKVRSkema table;
    EXPECT_THROW(table.Init(1, 2, -1, -1, "TH", "TR", ""), wex::automation::EOleException);
}
