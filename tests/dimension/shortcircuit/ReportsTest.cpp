// The switchgear and internal-conductor reports: what their grids hold, how their cells are
// drawn, and the Tilbage / OK answers.
#include "TablesFixture.h"
#include "support/TestSupport.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/model/SymbolList.h"
#include "dimension/shortcircuit/DlgB2_02.h"
#include "dimension/shortcircuit/DlgB3_02.h"
#include "platform/gui/ModalRunner.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>

namespace
{

// Runs AWork inside the report's modal run, then presses the named button (empty: close box).
wex::gui::ModalScript press(const QString &AButton, std::function<void(QDialog &)> AWork = {})
{
    // The button name and AWork are captured by value because the script runs after press has
    // returned. What AWork itself captures by reference must outlive the ScopedModalScript, so the
    // tests declare their result variables before it.
    return [AButton, AWork](QDialog &d) -> std::optional<int> {
        if (AWork)
            AWork(d);
        if (AButton.isEmpty())
            d.close();
        else
            d.findChild<QPushButton *>(AButton)->click();
        // No answer is forced here: the dialog ends by its own button or close handling, which is
        // what sets the Back flags that BackFlagFollowsTheButtons checks.
        return std::nullopt;
    };
}

// A 3.02 row: From, To and cells 3 to 13.
QStringList row302(const QString &AFrom, const QString &ATo, const QString &AMark)
{
    // Thirteen cells, indices 0 to 12. "T-Q1" stands at index 7, the backup type that the report
    // replaces by "-" unless ShowBackupType is set, and AMark at index 12, which decides the red
    // underline.
    return {AFrom,  ATo,        "H07 V-K", "Nej", "2,5", "82,66", "Q1",
            "T-Q1", "Afbryder", "40",      "400", "120", AMark};
}

// True when a red pixel lies on the bottom edge of the grid cell (ARow, ACol).
bool redUnderline(wex::gui::TStringGrid &AGrid, int ARow, int ACol)
{
    // The viewport is grabbed, not the whole grid, because visualRect gives viewport coordinates.
    // They are used directly as image pixels, which takes a device pixel ratio of 1.
    const QImage img = AGrid.viewport()->grab().toImage();
    const QRect r = AGrid.visualRect(AGrid.model()->index(ARow, ACol));
    // QRect::bottom() is the last row inside the cell, so one row either side is accepted as well.
    // Only the pixel at the horizontal middle is sampled, so a line counts only if it reaches the
    // cell's centre. The bounds test keeps a cell at the viewport's edge from reading outside the
    // image.
    for (int y = r.bottom() - 1; y <= r.bottom() + 1; ++y)
        if (y >= 0 && y < img.height() && img.pixelColor(r.center().x(), y) == QColor(Qt::red))
            return true;
    return false;
}

// Gives each test its own symbol list and puts the globals that steer the reports (SymbolList,
// ImgDir, ShowBackupType) into a known state before and after it, so that no setting leaks into
// the next test.
class ReportsTest : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        // The global points into the fixture object, so TearDown has to clear it before the member
        // list is destroyed.
        SymbolList = &symbols;
        ImgDir.clear();
        ShowBackupType = false;
    }
    void TearDown() override
    {
        SymbolList = nullptr;
        ImgDir.clear();
        ShowBackupType = false;
        TablesTest::TearDown();
    }
    TSymbol *symbol(const QString &AName, const QString &AType, bool AVigi = false)
    {
        // The function text is derived from the name, so a symbol "F2H" shows up in a report as
        // "Funk F2H". The returned pointer lets a test attach the symbol to a schema row.
        auto *s = new TSymbol;
        s->Name = AName;
        s->TypeText = AType;
        s->FunctionText = "Funk " + AName;
        s->IsVigi = AVigi;
        symbols.AddIt(s);
        return s;
    }
    TSymbolList symbols;
};

} // namespace

TEST_F(ReportsTest, ConductorReportShowsCellsModulesAndHiddenType)
{
    // The symbols are matched to the rows by the name in the To cell: F1 is an ordinary symbol and
    // keeps its full row, while RCD1 carries the module flag and cuts its row down to three cells.
    symbol("F1", "T-F1");
    symbol("RCD1", "T-RCD", true); // an add-on module
    TSkema s("Int.skema 3.02");
    s.AddRekke()->Cells = row302("Q1", "F1", "OK");
    s.AddRekke()->Cells = row302("F1", "RCD1", "OK");
    s.AddRekke()->Cells = {"X1:PE.xx", "Udsatte dele", "H07 V-K"}; // shorter row
    // ShowBackupType changes only the text of cell 7. The column is expected to be hidden in both
    // cases, so the text has to be read through Cells and cannot be seen in the render.
    struct Case {
        bool show;
        QString typeCell;
    } cases[] = {{false, "-"}, {true, "T-Q1"}};
    for (const Case &c : cases) {
        ShowBackupType = c.show;
        QStringList grid[5];
        QString caption, memo, heading;
        int rows = 0;
        bool hidden = false;
        wex::gui::ScopedModalScript script(press("OkBtn", [&](QDialog &d) {
            auto *r = static_cast<TB3_02Dlg *>(&d);
            caption = d.windowTitle();
            memo = r->NoteMemo->toPlainText();
            rows = r->SG->RowCount();
            hidden = r->SG->isColumnHidden(7);
            heading = r->SG->Cells(6, 0);
            // Cells takes the column first and the row second, the reverse of redUnderline. Rows 0
            // to 4 cover the heading, the three data rows and the first empty row after them.
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 13; ++col)
                    grid[row] << r->SG->Cells(col, row);
            testsupport::keepRender(d, "report302");
        }));
        ShowB3_02Dlg(s, {"a) first note", "c) second note"});
        // An assertion and not an expectation: without a run the captured values would still be
        // the initial ones and the checks below would mean nothing.
        ASSERT_EQ(script.runs(), 1);
        EXPECT_EQ(caption, "TORVELIN, Kortslutningsbeskyttelse af interne ledere i tavle");
        EXPECT_EQ(memo, "a) first note\nc) second note");
        EXPECT_EQ(rows, 20); // 3 rows + 2 is less than the least 20
        EXPECT_TRUE(hidden);
        EXPECT_EQ(heading, "   Ref.");
        EXPECT_EQ(grid[1], (QStringList{"Q1", "F1", "H07 V-K", "Nej", "2,5", "82,66", "Q1", c.typeCell,
                                        "Afbryder", "40", "400", "120", "OK"}));
        // The module row: From, To and "Monteret" only.
        EXPECT_EQ(grid[2], (QStringList{"F1", "RCD1", "Monteret", "", "", "", "", "", "", "", "", "", ""}));
        // A short row fills only its own cells.
        EXPECT_EQ(grid[3].mid(0, 3), (QStringList{"X1:PE.xx", "Udsatte dele", "H07 V-K"}));
        // The "-" that stands for a hidden type is not written into a row that has no cell 7, so
        // this stays empty in both cases.
        EXPECT_EQ(grid[3][7], "");
        EXPECT_EQ(grid[4].join(""), "");
    }
    EXPECT_EQ(B3_02Dlg, nullptr);
}

TEST_F(ReportsTest, LongNotesWrapInTheMemoWithoutAHorizontalBar)
{
    TSkema s("Int.skema 3.02");
    s.AddRekke()->Cells = row302("Q1", "F1", "OK");
    const QString note = "a) Udstyrets kortslutningsholdbarhed er bestemt af automatsikring/maksimalafbryder, "
                         "som det er monteret på, og noten fortsætter ud over memofeltets bredde.";
    // Both start values are the failing ones, so the test cannot pass on values the script never
    // filled in.
    bool horizontal = true;
    int lines = 0;
    wex::gui::ScopedModalScript script(press("OkBtn", [&](QDialog &d) {
        auto *r = static_cast<TB3_02Dlg *>(&d);
        horizontal = r->NoteMemo->horizontalScrollBar()->isVisible();
        // A note is one text block however often it wraps. The wrapped lines are counted in the
        // block's layout, so more than one line there means a soft wrap and not a line break in
        // the text.
        const QTextBlock block = r->NoteMemo->document()->firstBlock();
        lines = block.layout() ? block.layout()->lineCount() : 0;
        testsupport::keepRender(d, "report302-longnote");
    }));
    ShowB3_02Dlg(s, {note});
    ASSERT_EQ(script.runs(), 1);
    EXPECT_FALSE(horizontal);
    EXPECT_GT(lines, 1);
}

TEST_F(ReportsTest, ConductorReportGrowsPastTwentyRows)
{
    TSkema s;
    // Grid row 0 is the heading, so the row made with i lands in grid row i + 1: i = 24 gives
    // "F24" in row 25. With the heading and one empty row, 25 data rows make 27.
    for (int i = 0; i < 25; ++i)
        s.AddRekke()->Cells = row302("Q1", QString("F%1").arg(i), "OK");
    int rows = 0;
    QString last;
    wex::gui::ScopedModalScript script(press("OkBtn", [&](QDialog &d) {
        auto *r = static_cast<TB3_02Dlg *>(&d);
        rows = r->SG->RowCount();
        last = r->SG->Cells(1, 25);
    }));
    ShowB3_02Dlg(s, {});
    EXPECT_EQ(rows, 27);
    EXPECT_EQ(last, "F24");
}

TEST_F(ReportsTest, ConductorRowsMarkedCOrDAreUnderlinedInRed)
{
    TSkema s;
    for (const char *mark : {"a)", "c)", "OK", "d)"})
        s.AddRekke()->Cells = row302("Q1", QString("F_%1").arg(mark), mark);
    bool red[5][2] = {};
    wex::gui::ScopedModalScript script(press("OkBtn", [&](QDialog &d) {
        auto *r = static_cast<TB3_02Dlg *>(&d);
        for (int row = 1; row <= 4; ++row) {
            // The first and the last column are both sampled to show that the line runs under the
            // whole row and not just under the mark.
            red[row][0] = redUnderline(*r->SG, row, 0);
            red[row][1] = redUnderline(*r->SG, row, 12);
        }
        testsupport::keepRender(*r->SG, "report302-marks");
    }));
    ShowB3_02Dlg(s, {});
    // Indexed by grid row, so entry 0 belongs to the heading and is not checked. Rows 1 to 4 hold
    // "a)", "c)", "OK" and "d)", of which only the second and the fourth are to be red.
    const bool expected[5] = {false, false, true, false, true};
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(red[row][0], expected[row]) << row;
        EXPECT_EQ(red[row][1], expected[row]) << row;
    }
}

TEST_F(ReportsTest, HeadingPicturesAreDrawnOrLoadedAndPaintedOnButtonFace)
{
    // One installation picture in the picture folder; the others are drawn here.
    ImgDir = dir.path() + "/IMG/";
    // QImage::save does not create folders, so the path must exist first. The file number is one
    // more than the grid column: "3col5.bmp" is what HeadingPicture(4) loads, while column 3 has
    // no file and gets a drawn picture.
    QDir().mkpath(ImgDir);
    QImage own(12, 30, QImage::Format_RGB32);
    own.fill(Qt::blue);
    ASSERT_TRUE(own.save(ImgDir + "3col5.bmp", "BMP"));
    TSkema s;
    s.AddRekke()->Cells = row302("Q1", "F1", "OK");
    QSize loaded, drawn;
    bool textHeadPicture = true, blueAt = false, faceAt = false;
    QList<bool> blueColumn; // rows top .. top + 32 of the cell, at x + 5
    int headerHeight = 0;
    bool headingRowHidden = false, userSizing = false;
    QString headingText;
    wex::gui::ScopedModalScript script(press("OkBtn", [&](QDialog &d) {
        auto *r = static_cast<TB3_02Dlg *>(&d);
        loaded = r->HeadingPicture(4).size();
        drawn = r->HeadingPicture(3).size();
        // Column 0 has a plain text heading, for which HeadingPicture returns a null pixmap.
        textHeadPicture = !r->HeadingPicture(0).isNull();
        // The heading row is the grid's column header.
        QHeaderView *h = r->SG->horizontalHeader();
        const QImage img = h->grab().toImage();
        const QRect pictureCell(h->sectionViewportPosition(4), 0, h->sectionSize(4), h->height());
        headerHeight = h->height();
        blueAt = img.pixelColor(pictureCell.left() + 5, pictureCell.top() + 10) == QColor(Qt::blue);
        // Takes 33 samples, offsets 0 to 32. With the 30-pixel picture starting at offset 1,
        // samples 1 to 30 are blue, and 0 and 31 show that it is neither shifted nor stretched.
        for (int y = pictureCell.top(); y <= pictureCell.top() + 32; ++y)
            blueColumn << (img.pixelColor(pictureCell.left() + 5, y) == QColor(Qt::blue));
        // Below the 30-pixel picture the cell shows the button face.
        faceAt = img.pixelColor(pictureCell.left() + 5, pictureCell.top() + 50) ==
                 r->SG->palette().color(QPalette::Button);
        // Row 0 still holds the heading texts, which is why Cells(6, 0) works, but it is hidden
        // since the header shows them already.
        headingRowHidden = r->SG->isRowHidden(0);
        userSizing = h->sectionResizeMode(0) == QHeaderView::Interactive && h->isVisible();
        headingText = r->SG->Cells(6, 0);
    }));
    ShowB3_02Dlg(s, {});
    EXPECT_EQ(loaded, QSize(12, 30));
    EXPECT_TRUE(blueAt);
    EXPECT_EQ(headerHeight, kReportHeadingHeight);
    EXPECT_TRUE(headingRowHidden);
    EXPECT_TRUE(userSizing);
    EXPECT_EQ(headingText, "   Ref.");
    // Drawn one pixel below the cell's top: rows 1 to 30 of the cell are the picture.
    ASSERT_EQ(blueColumn.size(), 33);
    EXPECT_FALSE(blueColumn[0]);
    EXPECT_TRUE(blueColumn[1]);
    EXPECT_TRUE(blueColumn[30]);
    EXPECT_FALSE(blueColumn[31]);
    EXPECT_TRUE(faceAt);
    EXPECT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn.width(), 59); // the column's width less one
    EXPECT_FALSE(textHeadPicture);
}

TEST_F(ReportsTest, DrawnHeadingPicturesShowTheirQuantity)
{
    QFont f;
    f.setPointSize(7);
    const QImage known = ReportHeadingPicture("2col6.bmp", f, 54).toImage();
    const QImage unknown = ReportHeadingPicture("nothing.bmp", f, 54).toImage();
    // Something is drawn on each: not every pixel transparent.
    auto inked = [](const QImage &img) {
        // One pixel that is not fully transparent is enough; the test asks whether something was
        // drawn, not what.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y).alpha() > 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(known));
    EXPECT_TRUE(inked(unknown));
    // A name the routine knows must give a picture of its own, different from the one drawn for an
    // unknown name.
    EXPECT_NE(known, unknown);
    EXPECT_GE(known.height(), kReportHeadingHeight - 2);
}

TEST_F(ReportsTest, BackFlagFollowsTheButtons)
{
    TSkema s;
    s.AddRekke()->Cells = row302("Q1", "F1", "OK");
    // The close box counts like OK: only the Tilbage button, CancelBtn, asks to go back.
    struct Case {
        QString button;
        bool back;
    } cases[] = {{"CancelBtn", true}, {"OkBtn", false}, {"", false}};
    for (const Case &c : cases) {
        // Both flags start at the opposite of the expected value, so a report that leaves its flag
        // untouched fails. For OkBtn they start true and have to become false.
        B3_02Back = !c.back;
        B2_02Back = !c.back;
        {
            // One script serves both reports in turn, hence two runs. The inner block ends it
            // before the next case installs its own.
            wex::gui::ScopedModalScript script(press(c.button));
            ShowB3_02Dlg(s, {});
            ShowB2_02Dlg(s, {}, "", 0, 0, "", "");
            EXPECT_EQ(script.runs(), 2);
        }
        EXPECT_EQ(B3_02Back, c.back) << c.button.toStdString();
        EXPECT_EQ(B2_02Back, c.back) << c.button.toStdString();
    }
}

TEST_F(ReportsTest, ButtonsStayCentredWhenThePanelResizes)
{
    TB3_02Dlg d;
    // Lets show() run the normal show and layout steps without a window appearing on the screen.
    d.setAttribute(Qt::WA_DontShowOnScreen);
    d.show();
    for (int w : {834, 1001}) {
        d.resize(w, 439);
        // The panel is sized by hand and the handler called directly, so the positions do not
        // depend on when resize events arrive.
        d.Panel2->resize(w, d.Panel2->height());
        d.Panel2Resize();
        // All divisions are integer, and the widths cover an even and an odd case. For 834 this is
        // 417 - 74 - 2 = 341 with CancelBtn at 419; for 1001 it is 500 - 74 - 2 = 424 with
        // CancelBtn at 502.
        EXPECT_EQ(d.OkBtn->x(), w / 2 - 2 * (75 / 2) - 2);
        EXPECT_EQ(d.CancelBtn->x(), w / 2 + 2);
    }
    EXPECT_EQ(d.CancelBtn->text(), "&Tilbage");
    EXPECT_EQ(d.OkBtn->text(), "&OK");
}

TEST_F(ReportsTest, SwitchgearReportAddsHolderRowsAndSummary)
{
    // Fuse holder types: columns 3, 4, 7 and 8 of kbdat01.
    table("kbdat01.csv", "HOLD1;12;50;80;x;x;25;no;x\r\n"
                         "HOLD2;12;33;44;x;x;NO;7;x\r\n");
    TSymbol *h1 = symbol("F2H", "HOLD1");
    TSymbol *h2 = symbol("F3H", "HOLD2");
    TSkema s("Int.skema 2.02");
    // 15 rows, 10 of them fuses in holders.
    for (int i = 1; i <= 15; ++i) {
        TRekke *r = s.AddRekke();
        // The schema row has 14 cells but the grid 13 columns: cell 1 is left out, so each later
        // cell moves one column to the left. "T-EXT" in cell 10 thus belongs to column 9, where
        // "-" replaces it.
        r->Cells = {QString("F%1").arg(i), "", "T-F", "Sikring", "400", "", "", "", "50", "EXT", "T-EXT",
                    "Forsikring",          "", ""};
        if (i <= 10) {
            // A row with Sym set gets an extra grid row right below it, with name, type and
            // function from the symbol and the voltage from Sp. Odd rows use HOLD1 at 230 and even
            // rows HOLD2 at 400, so both voltage branches are covered.
            r->Sym = i % 2 ? h1 : h2;
            r->Sp = i % 2 ? "230" : "400";
        }
    }
    QStringList row1, row2, row3, row4;
    QString caption, ledTerm, ledMin, bem, edMax, edMin, lbMax, lbMin, memo;
    int rows = 0;
    wex::gui::ScopedModalScript script(press("OkBtn", [&](QDialog &d) {
        auto *r = static_cast<TB2_02Dlg *>(&d);
        caption = d.windowTitle();
        for (int col = 0; col < 13; ++col) {
            row1 << r->SG->Cells(col, 1);
            row2 << r->SG->Cells(col, 2);
            row3 << r->SG->Cells(col, 3);
            row4 << r->SG->Cells(col, 4);
        }
        rows = r->SG->RowCount();
        ledTerm = r->LedTermLB->text();
        ledMin = r->LedMinKortLb->text();
        bem = r->BemLb->text();
        edMax = r->EdMax->text();
        edMin = r->EdMin->text();
        lbMax = r->LbMax->text();
        lbMin = r->LbMin->text();
        memo = r->NoteMemo->toPlainText();
        testsupport::keepRender(d, "report202");
    }));
    // The smaller current is passed before the larger one: 1.234 goes to EdMin as "1,23" and 12.5
    // to EdMax as "12,5", with a decimal comma, at most two decimals and no padding zero.
    ShowB2_02Dlg(s, {"b) note"}, "40,5", 1.234, 12.5, "b)", "0,12");
    EXPECT_EQ(caption, "TORVELIN, Kortslutningsbeskyttelse af koblingsudstyr i tavle");
    // 25 data rows, the heading row and one empty row.
    EXPECT_EQ(rows, 27);
    EXPECT_EQ(row1, (QStringList{"F1", "T-F", "Sikring", "400", "", "", "", "50", "EXT", "-", "Forsikring",
                                 "", ""}));
    // Holder HOLD1 at 230: columns 7 "25" and 8 "no" (empty), column 3 "50" for the capacity.
    EXPECT_EQ(row2, (QStringList{"F2H", "HOLD1", "Funk F2H", "230", "25", "", "50", "50", "EXT", "-",
                                 "Forsikring", "", ""}));
    // The second fuse is in grid row 3, not 2, because the holder row of the first one was
    // inserted between them.
    EXPECT_EQ(row3[0], "F2");
    // Holder HOLD2 at 400: column 7 "NO" (empty), 8 "7" and column 4 "44".
    EXPECT_EQ(row4, (QStringList{"F3H", "HOLD2", "Funk F3H", "400", "", "7", "44", "50", "EXT", "-",
                                 "Forsikring", "", ""}));
    EXPECT_EQ(ledTerm, "40,5");
    EXPECT_EQ(ledMin, "0,12");
    EXPECT_EQ(bem, "b)");
    EXPECT_EQ(edMax, "12,5");
    EXPECT_EQ(edMin, "1,23");
    EXPECT_EQ(lbMax, "Maks. kortslutningsstrøm for tavlen er");
    EXPECT_EQ(lbMin, "Mindste nødvendige kortslutningsstrøm ved tavlen er");
    EXPECT_EQ(memo, "b) note");
    EXPECT_EQ(B2_02Dlg, nullptr);
}

TEST_F(ReportsTest, SwitchgearReportShowsBackupTypeWhenSet)
{
    ShowBackupType = true;
    TSkema s;
    // No Sym is set, so no holder row is added and the grid keeps its least size of 20 rows.
    // "T-F1" in cell 10 appears as text in column 9, although that column stays hidden.
    s.AddRekke()->Cells = {"Q1", "", "T-Q1", "Afbryder", "400",     "", "",
                           "",   "", "F1",   "T-F1",     "Sikring", "", "a)"};
    QStringList row1;
    int rows = 0;
    bool hidden = false;
    wex::gui::ScopedModalScript script(press("OkBtn", [&](QDialog &d) {
        auto *r = static_cast<TB2_02Dlg *>(&d);
        for (int col = 0; col < 13; ++col)
            row1 << r->SG->Cells(col, 1);
        rows = r->SG->RowCount();
        hidden = r->SG->isColumnHidden(9);
    }));
    ShowB2_02Dlg(s, {}, "", 0, 0, "", "");
    EXPECT_EQ(row1, (QStringList{"Q1", "T-Q1", "Afbryder", "400", "", "", "", "", "F1", "T-F1", "Sikring", "",
                                 "a)"}));
    EXPECT_EQ(rows, 20);
    EXPECT_TRUE(hidden);
}

TEST_F(ReportsTest, SecondShowWhileUpReturnsAtOnce)
{
    TSkema s;
    s.AddRekke()->Cells = row302("Q1", "F1", "OK");
    const TB3_02Dlg *first = nullptr;
    const TB3_02Dlg *after = nullptr;
    wex::gui::ScopedModalScript script(press("CancelBtn", [&](QDialog &d) {
        first = B3_02Dlg;
        // An event that lands in the show routines again while the reports are up.
        ShowB3_02Dlg(s, {});
        // This opens the other report, whose run enters this same script again. There both shows
        // return at once, as both reports are up by then, so the nesting ends after two runs and
        // each run presses its own CancelBtn.
        ShowB2_02Dlg(s, {}, "", 0, 0, "", "");
        after = B3_02Dlg;
    }));
    ShowB3_02Dlg(s, {});
    // The nested 3.02 show did nothing; the 2.02 one, not up yet, ran its own report.
    EXPECT_EQ(script.runs(), 2);
    EXPECT_NE(first, nullptr);
    // The same pointer before and after shows that the nested call neither replaced nor freed the
    // report on show.
    EXPECT_EQ(after, first);
    EXPECT_TRUE(B3_02Back);
    EXPECT_EQ(B3_02Dlg, nullptr);
}

// Both reports open at least at their least sizes (850 x 430 and 850 x 432); a type code is
// never cut by the 40 pixels of its heading; a wider window widens the columns.
TEST_F(ReportsTest, ReportsOpenLargeEnoughAndTheirColumnsWidenWithTheWindow)
{
    TSkema s("Int.skema");
    TRekke *r = s.AddRekke();
    // Both reports get the same schema. The type code in cell 2 is in column 1 of the 2.02 grid,
    // which drops cell 1, but in column 2 of the 3.02 grid, hence the different typeColumn values.
    r->Cells = {"Q1", "", "COMPACT-TK-250-250", "Kompaktafbryder justerbar", "400", "", "", "36", "", "", "", "",
                "", ""};
    TRekke *c = s.AddRekke();
    c->Cells = {"Q1", "F1", "H07 V-K", "Nej", "2,5", "82,66", "Q1", "T-Q1", "Afbryder", "40", "400", "120", "OK"};
    const struct {
        const char *name;
        QSize least;
        int typeColumn;
        QString typeCode;
    } cases[] = {{"B2_02Dlg", {850, 430}, 1, "COMPACT-TK-250-250"}, {"B3_02Dlg", {850, 432}, 2, "H07 V-K"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        bool seen = false;
        wex::gui::ScopedModalScript script(press("OkBtn", [&](QDialog &d) {
            seen = true;
            EXPECT_EQ(d.objectName(), k.name);
            EXPECT_EQ(d.minimumSize(), k.least);
            EXPECT_GE(d.width(), k.least.width());
            EXPECT_GE(d.height(), k.least.height());
            // A cast to a reference throws if the dialog is not a TBReportDlg, so a wrong dialog
            // cannot go on to a null grid.
            auto &report = dynamic_cast<TBReportDlg &>(d);
            wex::gui::TStringGrid *g = report.SG;
            const int need = g->fontMetrics().horizontalAdvance(k.typeCode);
            EXPECT_GT(g->columnWidth(k.typeColumn), need);
            QList<int> before;
            int total = 0;
            for (int col = 0; col < 13; ++col) {
                // Every column is recorded, hidden ones too, so that the index matches col below;
                // the total counts only the visible ones.
                before << g->columnWidth(col);
                total += g->isColumnHidden(col) ? 0 : g->columnWidth(col);
            }
            d.resize(d.width() + 400, d.height());
            // Layout work after a resize can be queued, so the events are processed before the new
            // widths are read.
            QCoreApplication::processEvents();
            int wider = 0;
            for (int col = 0; col < 13; ++col) {
                if (g->isColumnHidden(col))
                    continue;
                EXPECT_GE(g->columnWidth(col), before[col]) << col;
                wider += g->columnWidth(col);
            }
            // Of the 400 pixels added, at least 300 must reach the visible columns; the next check
            // allows one pixel short of the full view.
            EXPECT_GE(wider, total + 300);
            EXPECT_GE(wider, g->viewport()->width() - 1); // the columns fill the view
        }));
        // The name is a plain C string, so it is wrapped in a QString to compare the text and not
        // the addresses.
        if (QString(k.name) == "B2_02Dlg")
            ShowB2_02Dlg(s, {}, "", 0, 0, "", "");
        else
            ShowB3_02Dlg(s, {});
        EXPECT_TRUE(seen);
    }
}
