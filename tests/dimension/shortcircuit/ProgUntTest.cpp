#include "dimension/shortcircuit/ProgUnt.h"

#include "platform/gui/ModalRunner.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

TEST(ProgUntTest, ProgressWindowShowsWorkAndIgnoresReentry)
{
    ProgDlg = new TProgDlg;
    int nested = 0;
    // A queued event that lands in ShowProgress again while it lets the queue run.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            ++nested;
            ProgDlg->Panel2->setText("changed");
            ShowProgress();
        },
        Qt::QueuedConnection);
    ShowProgress();
    EXPECT_EQ(nested, 1);
    EXPECT_TRUE(ProgDlg->isVisible());
    EXPECT_EQ(ProgDlg->windowTitle(), "TORVELIN");
    // The nested call returned at once and left the text of the event.
    EXPECT_EQ(ProgDlg->Panel2->text(), "changed");
    ShowProgress();
    EXPECT_EQ(ProgDlg->Panel2->text(), "Arbejder");
    EXPECT_TRUE(ProgDlg->Label1->text().isEmpty());
    FreeProgDlg();
    EXPECT_EQ(ProgDlg, nullptr);
    ShowProgress(); // no window: nothing
}

TEST(ProgUntTest, SchemaViewerShowsRowsAndColumnsNumbered)
{
    TSkema s("Int.skema 2.02");
    s.AddRekke()->Cells = {"EXT", "Q1", "6"};
    s.AddRekke()->Cells = {"F1"};
    QString caption, head, side, cell, empty;
    int rows = 0, cols = 0;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto *g = d.findChild<QTableWidget *>("StrG");
        caption = d.windowTitle();
        rows = g->rowCount();
        cols = g->columnCount();
        head = g->horizontalHeaderItem(2)->text();
        side = g->verticalHeaderItem(1)->text();
        cell = g->item(0, 2)->text();
        empty = g->item(1, 1) ? g->item(1, 1)->text() : QString();
        EXPECT_EQ(SkemaDialog, &d);
        d.resize(609, 406);
        return wex::gui::mrCancel;
    });
    ShowSkemaDialog(s);
    EXPECT_EQ(script.runs(), 1);
    EXPECT_EQ(caption, "Int.skema 2.02");
    // Row count = rows + 2 and column count = widest + 2, counting the fixed row and column.
    EXPECT_EQ(rows + 1, 2 + 2);
    EXPECT_EQ(cols + 1, 3 + 2);
    EXPECT_EQ(head, "kol. 3");
    EXPECT_EQ(side, "Rek. 2");
    EXPECT_EQ(cell, "6");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(SkemaDialog, nullptr);
}
