// A temporary DataFilesDir with small tables written by the test, and scripted message answers.
#pragma once

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/shortcircuit/KortMain.h"
#include "platform/gui/MessageAnswerer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

class TablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DataFilesDir = dir.path() + "/";
        answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
    }
    void TearDown() override
    {
        FreeKbdat01();
        DataFilesDir.clear();
    }
    void table(const QString &name, const QString &text) { dir.write(name, text.toUtf8()); }

    testsupport::TempDir dir;
    wex::gui::ScriptedAnswers answers;
};

// The check's component list, whose device in front the choice of that device fills; the sample
// tables on request.
class ExtSymTest : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        KortSymList = std::make_unique<TKortSymList>();
    }
    void TearDown() override
    {
        KortSymList.reset();
        TablesTest::TearDown();
    }
    void useSampleTables()
    {
        DataFilesDir = QStringLiteral(WEX_SOURCE_DIR "/dimension/data/DATA/DATA_FILES/");
        ASSERT_TRUE(LoadKbdat01());
    }
    TKortSym *ext() const { return KortSymList->ExtSym; }
};
