// A working folder made current, the drawing lists of a run, ";" as list separator and the
// demo data tables; ModelCadTest adds a running cadsim bound through OleClient.
#pragma once

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/KVRComClient.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/model/DrawingModel.h"
#include "dimension/model/Net.h"
#include "dimension/model/SymbolList.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"
#include "support/CadSimRunner.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// Records of a small drawing on the ground-plan page 0.
inline QString sym(int idx, const QString &name, int type, const QString &heat, int x = 0, const QString &article = "4711")
{
    return QStringLiteral("0;%1;%2;T;%6;Funk %2;%3;0;0;%4;-5000;5000;5000;-5000;1;;0;F;0;;T;%5")
        .arg(idx)
        .arg(name)
        .arg(x)
        .arg(type)
        .arg(heat, article);
}

inline QString pin(int sym, int pin, int join, const QString &name, const QString &label = {}, int x = 0, int y = 0)
{
    return QStringLiteral("0;%1;%2;%3;%4;%5;%6;%7;0").arg(sym).arg(pin).arg(join).arg(name, label).arg(x).arg(y);
}

class ModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldCwd_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        oldFs_ = rtl::DefaultFormatSettings();
        rtl::FormatSettings fs = oldFs_;
        fs.ListSeparator = QLatin1Char(';');
        rtl::SetDefaultFormatSettings(fs);
        DataFilesDir = QStringLiteral(WEX_SOURCE_DIR "/dimension/data/DATA/DATA_FILES/");
        ResetCalcSettings();
        ErrorList.reset();
        ErrorText.clear();
        newModel();
    }
    // Fresh, empty model lists, installed as the program's globals.
    void newModel()
    {
        pages = std::make_unique<TPageList>();
        lines = std::make_unique<TLineList>();
        points = std::make_unique<TPointList>();
        conns = std::make_unique<TConnList>();
        prodata = std::make_unique<TProDataList>();
        symbols = std::make_unique<TSymbolList>();
        net = std::make_unique<TNet>();
        PageList = pages.get();
        LineList = lines.get();
        PointList = points.get();
        ConnList = conns.get();
        ProDataList = prodata.get();
        SymbolList = symbols.get();
        Net = net.get();
    }
    void TearDown() override
    {
        PageList = nullptr;
        LineList = nullptr;
        PointList = nullptr;
        ConnList = nullptr;
        ProDataList = nullptr;
        SymbolList = nullptr;
        Net = nullptr;
        FreeEpautdat();
        ErrorList.reset();
        rtl::SetDefaultFormatSettings(oldFs_);
        QDir::setCurrent(oldCwd_);
    }
    // Writes a file of the working folder, lines ended by CR LF, in the ANSI code page.
    void write(const QString &name, const QStringList &lines)
    {
        QByteArray bytes;
        for (const QString &l : lines)
            bytes += rtl::StringToAnsi(l) + "\r\n";
        work.write(name, bytes);
    }
    // The demo panel's drawing files into the working folder.
    void copyDemo()
    {
        QDir demo(demoDir());
        for (const QString &f : demo.entryList({"*.csv"}, QDir::Files)) {
            QFile::remove(work.file(f));
            ASSERT_TRUE(QFile::copy(demo.filePath(f), work.file(f))) << f.toStdString();
            QFile(work.file(f)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    static QString demoDir() { return QStringLiteral(WEX_SOURCE_DIR "/dimension/data/demo"); }
    // Reads the whole model as the run does (pages, lines, symbols, connections, points, data).
    void readModel()
    {
        ASSERT_EQ(pages->ReadData(), 0);
        ASSERT_EQ(lines->ReadData(), 0);
        ASSERT_EQ(symbols->ReadData(), 0);
        ASSERT_EQ(conns->ReadData(), 0);
        ASSERT_EQ(points->ReadData(), 0);
        ASSERT_EQ(prodata->ReadData(), 0);
    }

public:
    testsupport::TempDir work;
    std::unique_ptr<TPageList> pages;
    std::unique_ptr<TLineList> lines;
    std::unique_ptr<TPointList> points;
    std::unique_ptr<TConnList> conns;
    std::unique_ptr<TProDataList> prodata;
    std::unique_ptr<TSymbolList> symbols;
    std::unique_ptr<TNet> net;

private:
    QString oldCwd_;
    rtl::FormatSettings oldFs_;
};

// The same with cadsim running the demo panel (or what a test loads) and OleClient bound to it.
class ModelCadTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        SetConnectRetryDelay(5);
        ini.write("DIRIVU.INI", "[SystemData]\r\nProgramOLEServerType=ORVAL\r\nOleServerFilename=\r\n");
        SetComClientArguments({"/N" + ini.path(), "/SERVERPATH:" + sim.serverDir()});
        ASSERT_TRUE(sim.start({"--library", demoDir() + "/symbols.json"})) << sim.error().toStdString();
        ASSERT_TRUE(sim.loadExportFiles(demoDir()));
        client = std::make_unique<TKVROle>();
        OleClient = client.get();
    }
    void TearDown() override
    {
        OleClient = nullptr;
        client.reset();
        FinalizeComClient();
        ResetComClientArguments();
        SetConnectRetryDelay(200);
        ModelTest::TearDown();
    }
    // Writes a drawing (lines given as join pairs) into the working folder and loads it into cadsim.
    void drawing(const QStringList &symbolLines, const QStringList &pinLines, const QList<QPair<int, int>> &wires,
                 const QStringList &dataFields = {})
    {
        QStringList lineRecs, pointRecs;
        for (int i = 0; i < wires.size(); ++i) {
            lineRecs << QStringLiteral("0;%1;;;TRUE").arg(i);
            pointRecs << QStringLiteral("0;%1;0;%2;0;0;0").arg(i).arg(wires[i].first)
                      << QStringLiteral("0;%1;1;%2;0;0;0").arg(i).arg(wires[i].second);
        }
        for (const char *f : {"pagedl.csv", "linedl.csv", "symbolDl.csv", "condl.csv", "pointdl.csv",
                              "prodatDl.csv", "datafields.csv", "epautdat.csv"})
            QFile::remove(work.file(QString::fromLatin1(f)));
        write("pagedl.csv", {"0;1;0"});
        write("symbolDl.csv", symbolLines);
        write("condl.csv", pinLines);
        write("linedl.csv", lineRecs);
        write("pointdl.csv", pointRecs);
        if (!dataFields.isEmpty())
            write("datafields.csv", dataFields);
        ASSERT_TRUE(sim.loadExportFiles(work.path()));
    }
    // The symbol of the dump with that name on that page.
    QJsonObject dumpedSymbol(const QString &name, int page = 0)
    {
        for (const QJsonValue &v : sim.project()["symbols"].toArray())
            if (v.toObject()["name"].toString() == name && v.toObject()["page"].toInt() == page)
                return v.toObject();
        return {};
    }

    testsupport::CadSimRunner sim; // first: it sets the runtime folder and block name
    testsupport::TempDir ini;
    std::unique_ptr<TKVROle> client;
};
