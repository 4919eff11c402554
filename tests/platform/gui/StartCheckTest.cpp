// The start check's setting and what it writes about the windows on screen.
#include "platform/gui/StartCheck.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace wex::gui;

// Only WEX_START_CHECK=1 arms it; armed, the check would end this program at its next wait, so
// the installation check and the programs' start tests run it in a program of their own.
TEST(StartCheck, OnlyTheSettingOneArmsIt)
{
    for (const char *value : {"", "0", "yes", "--start-check"}) {
        qputenv("WEX_START_CHECK", value);
        EXPECT_FALSE(ArmStartCheck()) << value;
    }
    qunsetenv("WEX_START_CHECK");
    EXPECT_FALSE(ArmStartCheck());
}

TEST(StartCheck, DescribesTheWindowsAndTheMenusOnScreen)
{
    QStringList lines;
    EXPECT_FALSE(DescribeWindows(lines));
    EXPECT_TRUE(lines.isEmpty());

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("wexdb - parts.dbf"));
    main.menuBar()->addMenu(QStringLiteral("&Filer"));
    main.menuBar()->addMenu(QStringLiteral("&Hjælp"));
    main.show();
    QMainWindow hidden;
    hidden.setWindowTitle(QStringLiteral("not shown"));
    EXPECT_FALSE(DescribeWindows(lines));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("window wexdb - parts.dbf"), QStringLiteral("menu &Filer"),
                                  QStringLiteral("menu &Hjælp")}));

    QMessageBox box(QMessageBox::Critical, QStringLiteral("wexdb"), QStringLiteral("No texts"));
    box.show();
    lines.clear();
    EXPECT_TRUE(DescribeWindows(lines));
    EXPECT_TRUE(lines.contains(QStringLiteral("message wexdb: No texts")));
}
