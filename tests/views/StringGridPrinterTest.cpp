// The string-grid printer: pagination over fake page metrics, cutting and wrapping, and one
// real PDF whose pages are counted.
#include "views/StringGridPrinter.h"
#include "platform/gui/ScreenMetrics.h"
#include "platform/gui/StringGrid.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using wex::gui::TStringGrid;

namespace
{

// A paged device of 8.5 x 11 inches at 100 pixels per inch, printable inside 0.25 inch; it
// records every text written, with its page.
class FakeTarget : public TPrintTarget
{
public:
    FakeTarget() : image_(850, 1100, QImage::Format_RGB32)
    {
        image_.setDotsPerMeterX(3937);
        image_.setDotsPerMeterY(3937);
    }
    int DpiX() const override { return 100; }
    int DpiY() const override { return 100; }
    QSize PhysicalPage() const override { return {850, 1100}; }
    QSize PrintablePage() const override { return {800, 1050}; }
    QPaintDevice *Device() override { return &image_; }
    bool BeginDoc(const QString &) override
    {
        image_.fill(Qt::white);
        pages = 1;
        return painter_.begin(&image_);
    }
    void NewPage() override
    {
        ++pages;
        image_.fill(Qt::white);
    }
    void EndDoc() override
    {
        painter_.end();
        if (pages == 1)
            firstPage = image_;
    }
    QPainter *Canvas() override { return &painter_; }
    void TextOut(int x, int y, const QString &text) override
    {
        texts.append({pages, x, y, text});
        TPrintTarget::TextOut(x, y, text);
        if (pages == 1)
            firstPage = image_;
    }
    struct Text {
        int page, x, y;
        QString text;
    };
    QList<Text> texts;
    int pages = 0;
    QImage firstPage;
    bool printed(const QString &t) const
    {
        for (const Text &x : texts)
            if (x.text == t)
                return true;
        return false;
    }
    QStringList onPage(int page) const
    {
        QStringList out;
        for (const Text &x : texts)
            if (x.page == page)
                out << x.text;
        return out;
    }

private:
    QImage image_;
    QPainter painter_;
};

std::unique_ptr<TStringGrid> grid(int cols, int rows, int colWidth, int rowHeight)
{
    auto g = std::make_unique<TStringGrid>();
    g->SetColCount(cols);
    g->SetRowCount(rows);
    for (int c = 0; c < cols; ++c)
        g->SetColWidths(c, colWidth);
    for (int r = 0; r < rows; ++r)
        g->SetRowHeights(r, rowHeight);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            g->SetCells(c, r, QStringLiteral("r%1c%2").arg(r).arg(c));
    return g;
}

double factor()
{
    return 100.0 / wex::gui::screenDpi();
}

} // namespace

TEST(StringGridPrinter, MaxGridWidthIsThePrintableWidthInScreenPixels)
{
    FakeTarget t;
    TStringGridPrinter p(&t);
    // 800 printable - (100 - 25) for each margin, in screen pixels.
    EXPECT_EQ(p.GetMaxGridWidth(), int(650 / factor()));
}

TEST(StringGridPrinter, AGridThatFitsPrintsOnePageNumberedWithoutBand)
{
    FakeTarget t;
    TStringGridPrinter p(&t);
    auto g = grid(3, 4, 60, 20);
    p.SetAStringGrid(g.get());
    p.PageNumText = u"Page"_qs;
    p.Title = u"Parts"_qs;
    p.Print();
    EXPECT_EQ(t.pages, 1);
    EXPECT_EQ(p.PagesPrinted(), 1);
    EXPECT_TRUE(t.printed(u"Page 1"_qs));
    EXPECT_TRUE(t.printed(u"Parts"_qs));
    EXPECT_TRUE(t.printed(u"r3c2"_qs));
    testsupport::keepRender(t.firstPage, u"wexviews-printpage"_qs);
}

TEST(StringGridPrinter, BandsAndPagesAreNumberedAndKeepTheLastRowAndColumn)
{
    FakeTarget t;
    TStringGridPrinter p(&t);
    // 650 printable pixels: three 200-pixel columns a band; five columns make two bands.
    const int colW = int(std::floor(200 / factor()));
    // The grid area: 850 printable rows less the bands; 30 rows of 40 pixels a page at most.
    const int rowH = int(std::floor(40 / factor()));
    auto g = grid(5, 50, colW, rowH);
    p.SetAStringGrid(g.get());
    p.PageNumText = u"P"_qs;
    p.Print();
    ASSERT_EQ(t.pages, 6);
    const QStringList numbers = {u"P 1/1"_qs, u"P 2/1"_qs, u"P 3/1"_qs,
                                 u"P 1/2"_qs, u"P 2/2"_qs, u"P 3/2"_qs};
    for (int page = 1; page <= 6; ++page)
        EXPECT_TRUE(t.onPage(page).contains(numbers[page - 1])) << page;
    EXPECT_TRUE(t.printed(u"r49c4"_qs));
    EXPECT_TRUE(t.printed(u"r49c0"_qs));
    EXPECT_TRUE(t.printed(u"r0c4"_qs));
    EXPECT_TRUE(t.onPage(4).contains(u"r0c3"_qs));
}

TEST(StringGridPrinter, AColumnWiderThanThePageIsPrintedCutAndMarked)
{
    FakeTarget t;
    TStringGridPrinter p(&t);
    auto g = grid(2, 2, 2000, 20);
    const QString longText = QString(u"wide "_qs).repeated(200).trimmed();
    g->SetCells(0, 1, longText);
    p.SetAStringGrid(g.get());
    p.PageNumPosition = ppNone;
    p.Print();
    EXPECT_EQ(p.PagesPrinted(), 2); // each column on a page of its own
    QString printed;
    for (const auto &x : t.texts)
        if (x.text.startsWith(u"wide"_qs))
            printed = x.text;
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_LT(printed.size(), longText.size());
    // The cut is marked: silver right of the text, inside the page.
    const int rowH = int(std::lround(20 * factor()));
    const int y = 75 + rowH + rowH / 2; // the grid starts at the top margin, 100 - 25 pixels
    bool silver = false;
    for (int x = 500; x < 725 && !silver; ++x)
        silver = t.firstPage.pixelColor(x, y).rgb() == QColor(Qt::lightGray).rgb();
    EXPECT_TRUE(silver);
}

TEST(StringGridPrinter, ASlightOverflowWidensTheColumnInsteadOfCutting)
{
    FakeTarget t;
    TStringGridPrinter p(&t);
    auto g = grid(2, 2, 60, 20);
    p.SetAStringGrid(g.get());
    const QFontMetrics fm(p.GridFont, t.Device());
    // A text that overflows the inner width by one printer pixel.
    QString text = u"m"_qs;
    while (fm.horizontalAdvance(text) < 10)
        text += u"m"_qs;
    const int margin = std::max(1, QFontMetrics(p.GridFont, g.get()).horizontalAdvance(u'x') / 2);
    // The widest column whose inner width (in printer pixels) is just short of the text.
    auto overflow = [&](int w) {
        return fm.horizontalAdvance(text) - int(std::lround((w - 2 * margin) * factor()));
    };
    int width = 2 * margin + 200;
    while (overflow(width) <= 0)
        --width;
    ASSERT_LT(overflow(width), int(std::lround(margin * factor())));
    g->SetColWidths(1, width);
    g->SetCells(1, 0, QString());
    g->SetCells(1, 1, text);
    p.SetAStringGrid(g.get());
    p.Print();
    EXPECT_GT(p.AStringGrid()->ColWidths(1), width);
    EXPECT_TRUE(t.printed(text));
}

TEST(StringGridPrinter, DefaultsClipDataCellsAndWordWrapFixedCells)
{
    FakeTarget t;
    TStringGridPrinter p(&t);
    auto g = grid(2, 2, 60, 20);
    g->SetFixedRows(1);
    g->SetFixedCols(0);
    g->SetCells(0, 0, u"long title/with,many;parts"_qs);
    g->SetCells(0, 1, u"long data text that is cut"_qs);
    p.SetAStringGrid(g.get());
    p.Print();
    const QStringList page = t.onPage(1);
    EXPECT_FALSE(page.contains(u"long data text that is cut"_qs));
    EXPECT_TRUE(
        std::any_of(page.begin(), page.end(), [](const QString &s) { return s.startsWith(u"long d"_qs); }));
    EXPECT_TRUE(page.contains(u"long "_qs) || page.contains(u"long title/"_qs));
    // The wrap breaks after delimiters.
    const QStringList lines = p.WrapText(
        u"alpha beta/gamma"_qs, QFontMetrics(p.GridFont, t.Device()).horizontalAdvance(u"alpha beta/g"_qs),
        u" -/\\,;:"_qs, p.GridFont);
    EXPECT_EQ(lines, (QStringList{u"alpha beta/"_qs, u"gamma"_qs}));
}

TEST(StringGridPrinter, ARealPdfHasThePagesOfTheJob)
{
    testsupport::TempDir dir;
    const QString file = dir.file(u"grid.pdf"_qs);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    TStringGridPrinter p(&printer);
    const int maxWidth = p.GetMaxGridWidth();
    // Two bands of columns, two pages of rows each.
    auto g = grid(4, 2, maxWidth / 2 - 2, 20);
    const int rowsPerPage = int(9.5 * 96 / 20) + 5;
    g->SetRowCount(rowsPerPage * 3 / 2);
    for (int r = 0; r < g->RowCount(); ++r)
        g->SetRowHeights(r, 20);
    p.SetAStringGrid(g.get());
    p.PageNumText = u"Side"_qs;
    p.Print();
    EXPECT_EQ(p.PagesPrinted(), 4);
    const QByteArray pdf = testsupport::readAll(file);
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const auto pages = QRegularExpression(u"/Type\\s*/Page[^s]"_qs).globalMatch(QString::fromLatin1(pdf));
    int n = 0;
    for (auto it = pages; it.hasNext(); it.next())
        ++n;
    EXPECT_EQ(n, 4);
}
