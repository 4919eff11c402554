// The key-filtered string grid: its rules, the editor's limits and the cell check.
#include "views/wexGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

TEST(WexGrid, RulesAcceptTheirCharacters)
{
    TwexGrid g;
    struct Case {
        TEditAcceptKeyTypes rule;
        QString accepted, refused;
    } cases[] = {
        {eaNum, u"0123456789"_qs, u"-,. aé٣"_qs},    {eaAlfa, u"aZéæß"_qs, u"1_ -."_qs},
        {eaAlfaNum, u"aZé19"_qs, u"_ -"_qs},         {eaAlfaNumUnderscore, u"a9_"_qs, u" -."_qs},
        {eaAccess, u" -éa1#$ƒ"_qs, u"!\".[]`\t"_qs}, {eaAll, u"!. []`"_qs, u""_qs},
    };
    for (const Case &c : cases) {
        g.SetEditAcceptKeys(c.rule);
        for (QChar ch : c.accepted)
            EXPECT_TRUE(g.CanEditAcceptKey(ch)) << int(c.rule) << " " << int(ch.unicode());
        for (QChar ch : c.refused)
            EXPECT_FALSE(g.CanEditAcceptKey(ch)) << int(c.rule) << " " << int(ch.unicode());
    }
}

TEST(WexGrid, ValidateCellGivesTheFirstBadPositionAndKeepsTheRule)
{
    TwexGrid g;
    g.SetColCount(2);
    g.SetRowCount(2);
    g.SetEditAcceptKeys(eaNum);
    g.SetCells(1, 1, u"abcd.5"_qs);
    EXPECT_EQ(g.ValidateCell(1, 1, eaAccess), 5);
    EXPECT_EQ(g.ValidateCell(1, 1, eaAll), 0);
    EXPECT_EQ(g.ValidateCell(0, 0, eaNum), 0); // empty
    EXPECT_EQ(g.EditAcceptKeys(), eaNum);
}

TEST(WexGrid, EditorDropsRefusedKeysAndKeepsTheLimit)
{
    TwexGrid g;
    g.setObjectName(u"CheckList"_qs);
    g.SetColCount(2);
    g.SetRowCount(3);
    g.SetEditing(true);
    g.SetEditAcceptKeys(eaNum);
    g.SetEditMaxLength(3);
    g.resize(300, 200);
    g.show();
    g.setCurrentCell(1, 1);
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_F2);
    auto *editor = g.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), 3);
    QTest::keyClicks(editor, u"1-2 a34"_qs);
    EXPECT_EQ(editor->text(), u"123"_qs);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->text(), u"12"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(g.Cells(1, 1), u"12"_qs);
    // No limit: the editor keeps its default length.
    g.SetEditMaxLength(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g.setCurrentCell(2, 1);
    QTest::keyClick(&g, Qt::Key_F2);
    editor = g.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), QLineEdit().maxLength());
}
