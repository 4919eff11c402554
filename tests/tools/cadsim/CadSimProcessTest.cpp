#include "platform/automation/IApp.h"
#include "platform/automation/RunningObjectTable.h"
#include "platform/automation/SharedDataBlock.h"
#include "platform/automation/WindowMessages.h"
#include "support/CadSimRunner.h"
#include "support/TestSupport.h"
#include "tools/cadsim/CadSimProtocol.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace wex::automation;

namespace
{

int tableCount()
{
    SharedMemoryMapping m;
    return m.open() ? m.block()->InstanceCount : -1;
}

} // namespace

TEST(CadSimProcess, ListsItselfRegistersAndCleansUpOnQuit)
{
    testsupport::CadSimRunner sim;
    ASSERT_TRUE(sim.start({"--title", "Kanvaro CAD - [Tavle]"})) << sim.error().toStdString();
    {
        SharedMemoryMapping m;
        ASSERT_TRUE(m.open());
        ASSERT_EQ(m.block()->InstanceCount, 1);
        const TProgramInstance &e = m.block()->Instances[0];
        EXPECT_EQ(qint64(e.ProcessID), sim.pid());
        EXPECT_EQ(e.MainWindowHandle, sim.windowId());
        EXPECT_EQ(instanceFilename(e), sim.serverPath());
    }
    const QList<RotEntry> rot = RunningObjectTable::Enumerate();
    ASSERT_EQ(rot.size(), 1);
    EXPECT_EQ(rot[0].displayName, sim.serverPath());
    EXPECT_TRUE(RunningObjectTable::Bind(rot[0], IID_OrvalApp, 2000));
    EXPECT_TRUE(RunningObjectTable::Bind(rot[0], IID_TeskApp, 2000));
    EXPECT_FALSE(
        RunningObjectTable::Bind(rot[0], QStringLiteral("{00000000-0000-0000-0000-000000000001}"), 2000));
    EXPECT_EQ(GetWindowText(sim.windowId()), QStringLiteral("Kanvaro CAD - [Tavle]"));

    sim.stop();
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_EQ(tableCount(), 0);
    EXPECT_TRUE(RunningObjectTable::Enumerate().isEmpty());
}

TEST(CadSimProcess, RegistersOnlyWhenAskedAndAnswersWithTheGivenStatus)
{
    testsupport::CadSimRunner sim;
    ASSERT_TRUE(sim.start({"--no-register"})) << sim.error().toStdString();
    EXPECT_TRUE(RunningObjectTable::Enumerate().isEmpty());
    bool delivered = false;
    EXPECT_EQ(SendWindowMessage(sim.windowId(), WM_REGISTERSERVER, 0, 0, 3000, &delivered), 0);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(RunningObjectTable::Enumerate().size(), 1);

    testsupport::CadSimRunner refusing;
    ASSERT_TRUE(refusing.start({"--no-register", "--register-reply", "-2147467259"}));
    EXPECT_EQ(SendWindowMessage(refusing.windowId(), WM_REGISTERSERVER, 0, 0, 3000), E_FAIL);
    EXPECT_TRUE(RunningObjectTable::Enumerate().isEmpty());
}

TEST(CadSimProcess, KilledServerLeavesAStaleEntryThatIsIgnored)
{
    testsupport::CadSimRunner sim;
    ASSERT_TRUE(sim.start());
    sim.kill();
    EXPECT_EQ(tableCount(), 1); // the table still names the dead instance
    EXPECT_TRUE(RunningObjectTable::Enumerate().isEmpty());
}

TEST(CadSimProcess, LoadsExportFilesDumpsJsonAndWritesThemBack)
{
    testsupport::TempDir in;
    in.write("pagedl.csv", "0;1;0\n");
    in.write("symbolDl.csv", "0;4;Q1;C16;4711;;100;200;0;3;90;190;110;210;1;;0;;0;;;40/16\n");
    in.write("condl.csv", "0;4;0;7;IN;L1;90;200;0\n");
    in.write("prodatDl.csv", "Kunde;Jensen\n");
    testsupport::CadSimRunner sim;
    ASSERT_TRUE(sim.start({"--project", in.path()})) << sim.error().toStdString();
    const QJsonObject p = sim.project();
    ASSERT_EQ(p["symbols"].toArray().size(), 1);
    const QJsonObject q1 = p["symbols"].toArray()[0].toObject();
    EXPECT_EQ(q1["name"].toString(), QStringLiteral("Q1"));
    EXPECT_EQ(q1["heatData"].toString(), QStringLiteral("40/16"));
    EXPECT_EQ(p["projectData"].toArray()[0].toArray()[1].toString(), QStringLiteral("Jensen"));

    testsupport::TempDir out;
    ASSERT_TRUE(sim.writeExportFiles(out.path()));
    EXPECT_EQ(testsupport::readAll(out.file("condl.csv")), QByteArray("0;4;0;7;IN;L1;90;200;0\r\n"));
    EXPECT_EQ(testsupport::readAll(out.file("pagedl.csv")), QByteArray("0;1;0\r\n"));
    testsupport::TempDir bad;
    bad.write("linedl.csv", "0;0;W1;;TRUE;extra\n");
    EXPECT_FALSE(sim.loadExportFiles(bad.path()));
    EXPECT_EQ(sim.error(), QStringLiteral("linedl.csv, line 1: 6 fields, 5 expected"));
    EXPECT_EQ(sim.project()["symbols"].toArray().size(), 1); // the loaded project stays
}

TEST(CadSimProcess, RefusesArgumentsOfTheWrongAutomationType)
{
    testsupport::CadSimRunner sim;
    ASSERT_TRUE(sim.start());
    // SetPageExclIndexList takes a 16-bit Boolean, not an integer.
    QList<OleArg> args{OleArg::in(OleValue::fromInt(0)), OleArg::in(OleValue::fromInt(1))};
    QString text;
    EXPECT_EQ(sim.call(iapp::SetPageExclIndexList, args, &text), DISP_E_TYPEMISMATCH);
    QList<OleArg> few{OleArg::in(OleValue::fromInt(0))};
    EXPECT_EQ(sim.call(iapp::RemoveLay, few, &text), DISP_E_BADPARAMCOUNT);
    QList<OleArg> none;
    EXPECT_EQ(sim.call(7, none, &text), E_NOTIMPL);
}

TEST(CadSimProcess, ExitsInsideAGivenCall)
{
    testsupport::CadSimRunner sim;
    ASSERT_TRUE(sim.start({"--exit-in", "26"}));
    QList<OleArg> args{OleArg::out(OleValue::fromInt(0))};
    EXPECT_EQ(sim.call(iapp::GetPageCount, args), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_TRUE(sim.waitForExit(5000));
    EXPECT_EQ(sim.exitCode(), 3);
}

// The export files are split at the list separator of the locale the simulator runs in, the rule
// by which Torvelin reads them: "," where the decimal separator is a point, ";" where it is a
// comma. A field holding the separator is quoted.
TEST(CadSimProcess, ExportFilesFollowTheLocalesListSeparator)
{
    const QByteArray oldAll = qgetenv("LC_ALL");
    const bool hadAll = qEnvironmentVariableIsSet("LC_ALL");
    const struct {
        const char *locale;
        const char *pageLine;
    } cases[] = {{"C.UTF-8", "0,1,0"}, {"en_US.UTF-8", "0,1,0"}, {"da_DK.UTF-8", "0;1;0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        qputenv("LC_ALL", c.locale);
        testsupport::TempDir out;
        testsupport::CadSimRunner sim;
        const bool started =
            sim.start({"--project", QStringLiteral(WEX_SOURCE_DIR "/dimension/data/demo"), "--export", out.path()});
        if (hadAll)
            qputenv("LC_ALL", oldAll);
        else
            qunsetenv("LC_ALL");
        ASSERT_TRUE(started) << sim.error().toStdString();
        for (const QString &folder : {out.path(), out.path() + "/again"}) {
            if (folder != out.path())
                ASSERT_TRUE(sim.writeExportFiles(folder, QString())); // the control call without a delimiter
            QFile pages(folder + "/pagedl.csv");
            ASSERT_TRUE(pages.open(QIODevice::ReadOnly)) << folder.toStdString();
            EXPECT_EQ(pages.readLine().trimmed(), QByteArray(c.pageLine));
            QFile symbols(folder + "/symbolDl.csv");
            ASSERT_TRUE(symbols.open(QIODevice::ReadOnly));
            const QByteArray text = symbols.readAll();
            const char sep = c.pageLine[1];
            // Heat data with decimal commas: quoted where the comma separates fields.
            EXPECT_EQ(text.contains(",\"40/"), sep == ',') << text.left(400).toStdString();
            EXPECT_TRUE(text.contains(QByteArray(1, sep) + "Q1" + QByteArray(1, sep)));
        }
    }
}
