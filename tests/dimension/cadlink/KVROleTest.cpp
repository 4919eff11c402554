#include "CadLinkFixture.h"

#include "dimension/cadlink/KVROle.h"
#include "platform/automation/IApp.h"
#include "platform/automation/WindowMessages.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

using namespace wex::automation;

namespace
{

// Two pages; page 1 holds Q1 (export index 3) with two pins and two data fields.
QJsonObject sampleProject()
{
    QJsonObject q1{
        {"page", 1},
        {"index", 3},
        {"name", "Q1"},
        {"typeText", "C16"},
        {"article", "4711"},
        {"functionText", "Afgang"},
        {"x", 1000},
        {"y", 2000},
        {"z", 0},
        {"layer", 2},
        {"box", QJsonArray{900, 1900, 1100, 2600}},
        {"connections", QJsonArray{QJsonObject{{"pin", 0}, {"name", "IN"}, {"label", "L1 L2 L3"}},
                                   QJsonObject{{"pin", 1}, {"name", "OUT"}, {"description", "ud"}}}},
        {"dataFields", QJsonArray{QJsonObject{{"name", "IB"}, {"text", "12,5"}},
                                  QJsonObject{{"name", "Kabel"}, {"text", ""}}}}};
    return QJsonObject{
        {"pages", QJsonArray{QJsonObject{{"type", 0}}, QJsonObject{{"type", 1}, {"scale", 0.5}}}},
        {"symbols", QJsonArray{q1}},
        {"projectData",
         QJsonArray{QJsonArray{"Kunde", "Jensen"}, QJsonArray{"Norm", ""}, QJsonArray{"År", "2025"}}},
        {"applicationData", QJsonArray{"[GENERAL]", "OTemp=25"}}};
}

QJsonObject symbolOf(const QJsonObject &project, int handle)
{
    for (const QJsonValue &v : project["symbols"].toArray())
        if (v.toObject()["handle"].toInt() == handle)
            return v.toObject();
    return {};
}

class KVROleTest : public CadLinkTest
{
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ASSERT_TRUE(sim.start({"--title", "Kanvaro CAD - [Tavle 7]"})) << sim.error().toStdString();
        ASSERT_TRUE(sim.loadProject(sampleProject()));
        ASSERT_TRUE(sim.loadLibrary(QJsonObject{
            {"symbols", QJsonObject{{"TOR_ROW", QJsonObject{{"box", QJsonArray{0, -4000, 180000, 0}},
                                                            {"fields", QJsonArray{"KOMP", "IB"}}}}}}}));
        client = std::make_unique<TKVROle>();
        q1 = client->GetSymbolHandle(1, 3);
        sim.clearCallLog();
    }
    std::unique_ptr<TKVROle> client;
    int q1 = 0;
};

} // namespace

TEST_F(KVROleTest, SymbolHandleTextsAndPosition)
{
    EXPECT_GT(q1, 0);
    EXPECT_EQ(client->GetSymbolHandle(1, 99), 0);
    QString name, type, article, function;
    client->GetSymbolText(1, q1, name, type, article, function);
    EXPECT_EQ(QStringList({name, type, article, function}), QStringList({"Q1", "C16", "4711", "Afgang"}));
    client->SetSymbolText(1, q1, "Q7", type, "", function);
    const QJsonObject s = symbolOf(sim.project(), q1);
    EXPECT_EQ(s["name"].toString(), QStringLiteral("Q7"));
    EXPECT_EQ(s["article"].toString(), QString());
    EXPECT_EQ(sim.callLog().last(), QStringLiteral("31(1, %1, \"Q7\", \"C16\", null, \"Afgang\")").arg(q1));

    int x = -1, y = -1, z = -1, layer = -1;
    client->GetSymbolPos(1, q1, x, y, z, layer);
    EXPECT_EQ(QList<int>({x, y, z, layer}), QList<int>({1000, 2000, 0, 2}));
    int x1, y1, x2, y2;
    client->GetSymbolBox(1, q1, false, x1, y1, x2, y2);
    EXPECT_EQ(QList<int>({x1, y1, x2, y2}), QList<int>({900, 1900, 1100, 2600}));
    EXPECT_EQ(sim.callLog().last(), QStringLiteral("35(1, %1, 0, out, out, out, out)").arg(q1));

    client->MoveSymbol(1, q1, 0, 1500, 2500, 0, 1);
    client->GetSymbolPos(0, q1, x, y, z, layer);
    EXPECT_EQ(QList<int>({x, y, z, layer}), QList<int>({1500, 2500, 0, 1}));
    client->GetSymbolBox(0, q1, true, x1, y1, x2, y2);
    EXPECT_EQ(QList<int>({x1, y1, x2, y2}), QList<int>({1400, 2400, 1600, 3100}));
    EXPECT_TRUE(sim.callLog().last().startsWith(QStringLiteral("35(0, %1, 1,").arg(q1)));
}

TEST_F(KVROleTest, ConnectionsAndDataFields)
{
    EXPECT_EQ(client->GetSymbolConnectionCount(1, q1), 2);
    QString name, function, label, description;
    client->GetSymbolConnectionText(1, q1, 1, name, function, label, description);
    EXPECT_EQ(QStringList({name, function, label, description}), QStringList({"OUT", "", "", "ud"}));
    client->SetSymbolConnectionText(1, q1, 0, "L1", "", "N1", "");
    client->GetSymbolConnectionText(1, q1, 0, name, function, label, description);
    EXPECT_EQ(QStringList({name, function, label, description}), QStringList({"L1", "", "N1", ""}));

    EXPECT_EQ(client->GetSymbolDataFieldCount(1, q1), 2);
    QString field, text;
    client->GetSymbolDataField(1, q1, 0, field, text);
    EXPECT_EQ(field, QStringLiteral("IB"));
    EXPECT_EQ(text, QStringLiteral("12,5"));
    client->SetSymbolDataField(1, q1, 1, "5G2,5 PVIKJ");
    client->GetSymbolDataField(1, q1, 1, field, text);
    EXPECT_EQ(text, QStringLiteral("5G2,5 PVIKJ"));
}

TEST_F(KVROleTest, PlacingAndRemovingTableSymbols)
{
    const int row = client->PlaceSymbol("tor_row", 0, 10000, 50000, 0, 1);
    EXPECT_GT(row, q1);
    int x1, y1, x2, y2;
    client->GetSymbolBox(0, row, false, x1, y1, x2, y2);
    EXPECT_EQ(y2 - y1, 4000);
    EXPECT_EQ(client->GetSymbolDataFieldCount(0, row), 2);
    client->RemoveSymbol(0, row);
    EXPECT_TRUE(symbolOf(sim.project(), row).isEmpty());
    const int another = client->PlaceSymbol("TOR_ROW", 1, 0, 0, 0, 0);
    client->PlaceSymbol("TOR_ROW", 1, 0, 0, 0, 1);
    client->RemoveLay(1, 0);
    EXPECT_TRUE(symbolOf(sim.project(), another).isEmpty());
    EXPECT_EQ(sim.project()["symbols"].toArray().size(), 2);
    try {
        client->PlaceSymbol("NO_SUCH", 0, 0, 0, 0, 0);
        FAIL() << "placed an unknown symbol";
    } catch (const EOleException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Symbol NO_SUCH not found in the library"));
        EXPECT_EQ(e.ErrorCode(), E_FAIL);
    }
}

TEST_F(KVROleTest, PagesTitlesHeadersAndParameters)
{
    EXPECT_EQ(client->GetPageCount(), 2);
    client->NewPage(2);
    client->SetPageTitle(2, "Erklæring");
    client->SetPageFunction(2, 7);
    client->SetPageExclIndexList(2, true);
    EXPECT_TRUE(client->PlaceHeader(2, "A4A"));
    QJsonObject page = sim.project()["pages"].toArray()[2].toObject();
    EXPECT_EQ(page["title"].toString(), QStringLiteral("Erklæring"));
    EXPECT_TRUE(page["excludeFromIndex"].toBool());
    EXPECT_EQ(page["headers"].toArray(), QJsonArray{"A4A"});
    const QStringList log = sim.callLog();
    EXPECT_TRUE(log.contains("139(2, bool16:-1)"));
    const qsizetype first = log.indexOf("55(2, null, out)");
    ASSERT_GE(first, 0);
    EXPECT_EQ(log.value(first + 1), QStringLiteral("55(2, \"A4A\", out)"));
    // The page's data fields: its title and its header.
    QStringList names, values;
    client->GetPageData(2, names, values);
    EXPECT_EQ(names, QStringList({"Title", "Header"}));
    EXPECT_EQ(values, QStringList({"Erklæring", "A4A"}));
    EXPECT_THROW(client->GetPageData(9, names, values), EOleException);

    int size = 0, type = 0, function = -1;
    double scale = 0;
    client->GetPageParms(2, size, type, function, scale);
    EXPECT_EQ(function, 7);
    EXPECT_EQ(size, 4);
    client->GetPageParms(1, size, type, function, scale);
    EXPECT_EQ(type, 1);
    EXPECT_DOUBLE_EQ(scale, 0.5);

    client->RemovePage(0);
    EXPECT_EQ(client->GetPageCount(), 2);
    EXPECT_EQ(client->GetSymbolHandle(0, 3), q1); // Q1's page moved down
    client->UpdateList(-1);
    client->UpdateDrawing();
    EXPECT_EQ(sim.project()["updateListCalls"].toArray(), QJsonArray{-1});
    EXPECT_EQ(sim.project()["updateDrawingCount"].toInt(), 1);
}

TEST_F(KVROleTest, PlaceHeaderIsFalseWhenEitherCallFails)
{
    sim.failCall(iapp::PlaceHeader, 1);
    EXPECT_FALSE(client->PlaceHeader(1, "A4H"));
    EXPECT_EQ(sim.callLog().size(), 1); // the first call failed, the second was not made
    sim.clearFaults();
    EXPECT_TRUE(client->PlaceHeader(1, "A4H"));
    EXPECT_FALSE(client->PlaceHeader(7, "A4H")); // no such page
}

TEST_F(KVROleTest, ProjectAndApplicationData)
{
    QStringList names, values;
    client->GetProjectData(names, values);
    EXPECT_EQ(names, QStringList({"Kunde", "Norm", "År"}));
    EXPECT_EQ(values, QStringList({"Jensen", "", "2025"}));
    values[1] = "EN 61439-2";
    client->SetProjectData(values);
    client->GetProjectData(names, values);
    EXPECT_EQ(values[1], QStringLiteral("EN 61439-2"));

    QStringList app;
    client->GetApplicationData(app);
    EXPECT_EQ(app, QStringList({"[GENERAL]", "OTemp=25"}));
    client->SetApplicationData({});
    EXPECT_EQ(sim.callLog().last(), QStringLiteral("109([0:])"));
    client->GetApplicationData(app);
    EXPECT_TRUE(app.isEmpty());
    client->SetApplicationData({"[WIRE]", "", "Q1=2,5"});
    client->GetApplicationData(app);
    EXPECT_EQ(app, QStringList({"[WIRE]", "", "Q1=2,5"}));
}

TEST_F(KVROleTest, EnvironmentAndMainWindow)
{
    sim.setEnv("SysDir", "/opt/kanvaro/");
    EXPECT_EQ(client->GetProgramEnv("SysDir"), QStringLiteral("/opt/kanvaro/"));
    for (const QString &field : ProgramEnvFieldNames)
        EXPECT_FALSE(client->GetProgramEnv(field).isEmpty()) << field.toStdString();
    const int wnd = client->GetMainWindowHandle();
    EXPECT_EQ(quint32(wnd), sim.windowId());
    EXPECT_EQ(GetWindowText(quint32(wnd), 99), QStringLiteral("Kanvaro CAD - [Tavle 7]"));
    EXPECT_EQ(client->GetActiveProject(), 1);
}

TEST_F(KVROleTest, FailedCallRaisesWithTheServersDescription)
{
    try {
        client->GetSymbolConnectionCount(1, 9999);
        FAIL() << "no exception";
    } catch (const EOleException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Symbol 9999 not found on page 1"));
        EXPECT_LT(e.ErrorCode(), 0);
    }
    sim.failCall(iapp::GetPageCount, -1, "Projektet er låst");
    try {
        client->GetPageCount();
        FAIL() << "no exception";
    } catch (const EOleException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Projektet er låst"));
    }
}

TEST_F(KVROleTest, SlowAnswerTimesOutWithoutHanging)
{
    sim.slowCall(iapp::GetPageCount, 3000);
    client->SetCallTimeout(300);
    QElapsedTimer t;
    t.start();
    try {
        client->GetPageCount();
        FAIL() << "no timeout";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.ErrorCode(), RPC_E_TIMEOUT);
        EXPECT_EQ(e.Message(), SysErrorMessage(RPC_E_TIMEOUT));
    }
    EXPECT_LT(t.elapsed(), 2000);
    client->SetCallTimeout(5000);
    EXPECT_EQ(client->GetActiveProject(), 1); // the channel still works
}

TEST_F(KVROleTest, ServerDyingMidCallRaisesAndLaterCallsFailToo)
{
    sim.exitInCall(iapp::UpdateDrawing);
    QElapsedTimer t;
    t.start();
    try {
        client->UpdateDrawing();
        FAIL() << "no exception";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.ErrorCode(), RPC_S_SERVER_UNAVAILABLE);
    }
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_THROW(client->GetPageCount(), EOleSysError);
}

namespace
{

// A server in another thread that answers GetProjectData and GetApplicationData with arrays
// of the shapes a CAD program may deliver.
class ShapeServer : public QThread
{
public:
    explicit ShapeServer(QString path) : path_(std::move(path)) {}
    ~ShapeServer() override
    {
        quit();
        wait(5000);
    }
    bool startAndWait()
    {
        start();
        for (int i = 0; i < 500 && !ready_; ++i)
            QThread::msleep(10);
        return ready_;
    }

protected:
    void run() override
    {
        OleCallServer server;
        server.setInterfaces({IID_OrvalApp});
        server.setHandler([](OleCall &call) {
            if (call.position == iapp::GetProjectData) {
                call.args[0].value = OleValue::array(
                    1, {OleValue::fromString("A"), OleValue::fromString("B"), OleValue::fromString("C")});
                call.args[1].value = OleValue::array(1, {OleValue::fromString("a"), OleValue::fromInt(2)});
            } else if (call.position == iapp::GetApplicationData) {
                call.args[0].value = OleValue::array(5, {});
            }
        });
        ready_ = server.listen(path_);
        exec();
    }

private:
    QString path_;
    std::atomic<bool> ready_{false};
};

} // namespace

TEST(KVROleArrays, PairsFollowTheFirstArrayAndEmptyArraysGiveEmptyLists)
{
    testsupport::TempDir dir;
    const QString path = dir.path() + "/shape.sock";
    ShapeServer server(path);
    ASSERT_TRUE(server.startAndWait());
    TKVROle client(OleCallChannel::bind(path, IID_OrvalApp, 2000));
    QStringList names, values;
    client.GetProjectData(names, values);
    EXPECT_EQ(names, QStringList({"A", "B", "C"}));
    EXPECT_EQ(values, QStringList({"a", "2", ""})); // the second array is shorter
    QStringList app{"old"};
    client.GetApplicationData(app);
    EXPECT_TRUE(app.isEmpty());
}
