// The start check's switch and what it writes about the windows on screen.
#include "platform/gui/StartCheck.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace wex::gui;

TEST(StartCheck, WithoutTheSwitchTheArgumentsStayAsTheyAre)
{
    QStringList args{QStringLiteral("wexdb"), QStringLiteral("/N/data"), QStringLiteral("parts.dbf")};
    EXPECT_FALSE(ArmStartCheck(args));
    EXPECT_EQ(args.size(), 3);
    // armed, the check would end this program at its next wait: the installation check runs it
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
