#include "views/StringGridPrinter.h"

#include "platform/gui/ScreenMetrics.h"
#include "platform/gui/StringGrid.h"

#include <QFontMetrics>

#include <QPrinter>
#include <functional>

using wex::gui::TStringGrid;

// ---------------------------------------------------------------------------------- targets

void TPrintTarget::TextOut(int x, int y, const QString &text)
{
    QPainter *p = Canvas();
    const QFontMetrics fm(p->font(), Device());
    p->drawText(x, y + fm.ascent(), text);
}

TPrinterTarget::TPrinterTarget(QPrinter *printer) : printer_(printer) {}

int TPrinterTarget::DpiX() const
{
    return printer_->logicalDpiX();
}

int TPrinterTarget::DpiY() const
{
    return printer_->logicalDpiY();
}

QSize TPrinterTarget::PhysicalPage() const
{
    return printer_->paperRect(QPrinter::DevicePixel).size().toSize();
}

QSize TPrinterTarget::PrintablePage() const
{
    return printer_->pageRect(QPrinter::DevicePixel).size().toSize();
}

QPaintDevice *TPrinterTarget::Device()
{
    return printer_;
}

bool TPrinterTarget::BeginDoc(const QString &title)
{
    printer_->setDocName(title);
    return painter_.begin(printer_);
}

void TPrinterTarget::NewPage()
{
    printer_->newPage();
}

void TPrinterTarget::EndDoc()
{
    if (painter_.isActive())
        painter_.end();
}

// ---------------------------------------------------------------------------------- column format

void TColumnFormat::SetCellFormatting(int fixedCols, int fixedRows, int Col, int Row)
{
    CellIsFixed = Col < fixedCols || Row < fixedRows;
    CellJustification = CellIsFixed ? FixedJustification : Justification;
    CellHandleExcessText = CellIsFixed ? FixedHandleExcessText : HandleExcessText;
    CellWordDelimChars = CellHandleExcessText == hetWordWrap
                             ? (CellIsFixed ? FixedWordDelimChars : WordDelimChars)
                             : QString();
}

// ---------------------------------------------------------------------------------- printer

TStringGridPrinter::TStringGridPrinter(QPrinter *printer)
{
    if (!printer) {
        ownPrinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = ownPrinter_.get();
    }
    ownTarget_ = std::make_unique<TPrinterTarget>(printer);
    target_ = ownTarget_.get();
}

TStringGridPrinter::TStringGridPrinter(TPrintTarget *target) : target_(target) {}

TStringGridPrinter::~TStringGridPrinter() = default;

int TStringGridPrinter::TextWidth(const QString &text, const QFont &font)
{
    return QFontMetrics(font, target_->Device()).horizontalAdvance(text);
}

int TStringGridPrinter::TextHeight(const QString &, const QFont &font)
{
    return QFontMetrics(font, target_->Device()).height();
}

void TStringGridPrinter::SetAStringGrid(const TStringGrid *grid)
{
    FStringGrid.reset();
    ColumnFormatList.clear();
    if (!grid)
        return;
    auto copy = std::make_unique<TStringGrid>();
    copy->setFont(grid->font());
    copy->SetColCount(grid->ColCount());
    copy->SetRowCount(grid->RowCount());
    copy->SetFixedCols(grid->FixedCols());
    copy->SetFixedRows(grid->FixedRows());
    GridFont = TitleFont = FixedCellFont = PageNumFont = grid->font();
    GridCellMarPix = std::max(1, QFontMetrics(GridFont, copy.get()).horizontalAdvance(QLatin1Char('x')) / 2);
    for (int c = 0; c < grid->ColCount(); ++c)
        copy->SetColWidths(c, grid->ColWidths(c));
    for (int r = 0; r < grid->RowCount(); ++r)
        copy->SetRowHeights(r, grid->RowHeights(r));
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 0; c < grid->ColCount(); ++c)
            copy->SetCells(c, r, grid->Cells(c, r));
    TitleFont.setBold(true);
    if (TitleFont.pointSizeF() > 0)
        TitleFont.setPointSizeF(TitleFont.pointSizeF() + 2);
    FStringGrid = std::move(copy);
    for (int c = 0; c < FStringGrid->ColCount(); ++c)
        ColumnFormatList.push_back(std::make_unique<TColumnFormat>());
    SetHandleExcessText(defaultHet_, defaultFixedHet_, defaultDelims_);
}

TColumnFormat *TStringGridPrinter::GetColumnFormat(int Col)
{
    if (!FStringGrid || Col < 0 || Col >= int(ColumnFormatList.size()))
        return nullptr;
    return ColumnFormatList[size_t(Col)].get();
}

void TStringGridPrinter::SetHandleExcessText(THandleExcessText HandleExcessText,
                                             THandleExcessText FixedHandleExcessText,
                                             const QString &WordDelimChars)
{
    defaultHet_ = HandleExcessText;
    defaultFixedHet_ = FixedHandleExcessText;
    defaultDelims_ = WordDelimChars;
    for (auto &f : ColumnFormatList) {
        f->HandleExcessText = HandleExcessText;
        f->FixedHandleExcessText = FixedHandleExcessText;
        f->WordDelimChars = WordDelimChars;
    }
}

void TStringGridPrinter::ComputeFactors()
{
    ScreenToPrinterX = ScreenToPrinterY = 1.0;
    const double screen = wex::gui::screenDpi();
    if (target_->DpiX() && target_->DpiY() && screen > 0) {
        ScreenToPrinterX = target_->DpiX() / screen;
        ScreenToPrinterY = target_->DpiY() / screen;
    }
}

void TStringGridPrinter::ComputeMargins()
{
    const QSize phys = target_->PhysicalPage();
    const QSize page = target_->PrintablePage();
    NonPrintLeftRight = (phys.width() - page.width()) / 2;
    NonPrintTopBottom = (phys.height() - page.height()) / 2;
    LeftMarInPix = int(std::lround(target_->DpiX() * LeftMarInInches)) - NonPrintLeftRight;
    RightMarInPix = int(std::lround(target_->DpiX() * RightMarInInches)) - NonPrintLeftRight;
    TopMarInPix = int(std::lround(target_->DpiY() * TopMarInInches)) - NonPrintTopBottom;
    BotMarInPix = int(std::lround(target_->DpiY() * BotMarInInches)) - NonPrintTopBottom;
    PrintWidthInPix = page.width() - LeftMarInPix - RightMarInPix;
    PrintHeightInPix = page.height() - TopMarInPix - BotMarInPix;
    LeftMarInPix = std::max(0, LeftMarInPix);
    RightMarInPix = std::max(0, RightMarInPix);
    TopMarInPix = std::max(0, TopMarInPix);
    BotMarInPix = std::max(0, BotMarInPix);
    GridTopInPix = TopMarInPix;
    GridHeightInPix = PrintHeightInPix;
}

void TStringGridPrinter::ComputeBands()
{
    const bool hasTitle = TitlePosition != ppNone && !Title.isEmpty();
    const bool hasPageNum = PageNumPosition != ppNone;
    const QString sample = PageNumText + u" 9999/9999"_qs;
    const int titleH = hasTitle ? TextHeight(Title, TitleFont) : 0;
    const int pageNumH = hasPageNum ? TextHeight(sample, PageNumFont) : 0;
    const int titleBand = 2 * titleH, pageNumBand = 2 * pageNumH;
    auto isTop = [](TPagePosition p) { return p == ppTopLeft || p == ppTopMiddle || p == ppTopRight; };
    auto isBottom = [](TPagePosition p) {
        return p == ppBottomLeft || p == ppBottomMiddle || p == ppBottomRight;
    };
    int top = hasTitle && isTop(TitlePosition) ? titleBand : 0;
    int bottom = hasTitle && isBottom(TitlePosition) ? titleBand : 0;
    if (hasPageNum && isTop(PageNumPosition))
        top = std::max(top, pageNumBand);
    if (hasPageNum && isBottom(PageNumPosition))
        bottom = std::max(bottom, pageNumBand);
    if (top || bottom) {
        GridTopInPix = TopMarInPix + top;
        GridHeightInPix = PrintHeightInPix - top - bottom;
    }
    const int gridBottom = GridTopInPix + GridHeightInPix;
    TitleTopInPix = isTop(TitlePosition) ? TopMarInPix : gridBottom + titleH;
    PageNumTopInPix = isTop(PageNumPosition) ? TopMarInPix : gridBottom + pageNumH;
    auto leftFor = [&](TPagePosition p, int width) {
        int l = LeftMarInPix;
        if (p == ppTopMiddle || p == ppBottomMiddle)
            l = LeftMarInPix + PrintWidthInPix / 2 - width / 2;
        else if (p == ppTopRight || p == ppBottomRight)
            l = LeftMarInPix + PrintWidthInPix - width;
        return std::max(0, l);
    };
    TitleLeftInPix = leftFor(TitlePosition, hasTitle ? TextWidth(Title, TitleFont) : 0);
    PageNumLeftInPix = leftFor(PageNumPosition, TextWidth(sample, PageNumFont));
}

int TStringGridPrinter::GetMaxGridWidth()
{
    ComputeFactors();
    ComputeMargins();
    return int(PrintWidthInPix / ScreenToPrinterX);
}

QString TStringGridPrinter::CutText(const QString &text, int width, TColumnJustification j, const QFont &font)
{
    if (text.isEmpty())
        return text;
    const int len = int(text.size());
    const int avg = std::max(1, TextWidth(text, font) / len);
    int n = std::clamp(width / avg, 0, len);
    auto take = [&](int k) {
        k = std::clamp(k, 0, len);
        if (j == cjLeft)
            return text.left(k);
        if (j == cjRight)
            return text.right(k);
        return text.mid(std::max(0, (len - k) / 2), k);
    };
    QString part = take(n);
    while (TextWidth(part, font) < width && part != text)
        part = take(++n);
    while (TextWidth(part, font) > width && !part.isEmpty())
        part = take(--n);
    return part.isEmpty() ? text.left(1) : part;
}

QStringList TStringGridPrinter::WrapText(const QString &text, int width, const QString &delims,
                                         const QFont &font)
{
    QStringList lines;
    QString rest = text;
    while (!rest.isEmpty()) {
        if (TextWidth(rest, font) <= width) {
            lines << rest;
            break;
        }
        QString part = CutText(rest, width, cjLeft, font);
        if (part != rest && !delims.isEmpty()) {
            int last = -1;
            for (int i = int(part.size()) - 1; i >= 0 && last < 0; --i)
                if (delims.contains(part[i]))
                    last = i;
            if (last >= 0)
                part = part.left(last + 1);
        }
        lines << part;
        rest = rest.mid(part.size()).trimmed();
    }
    return lines;
}

void TStringGridPrinter::WidenColumns()
{
    TStringGrid &g = *FStringGrid;
    const int m = PX(GridCellMarPix);
    for (int c = 0; c < g.ColCount(); ++c) {
        const int inner = PX(g.ColWidths(c) - 2 * GridCellMarPix);
        int overflow = 0;
        for (int r = 0; r < g.RowCount(); ++r) {
            const bool fixed = c < g.FixedCols() || r < g.FixedRows();
            overflow = std::max(overflow, TextWidth(g.Cells(c, r), fixed ? FixedCellFont : GridFont) - inner);
        }
        if (overflow > 0 && overflow < m)
            g.SetColWidths(c, g.ColWidths(c) + int(std::lround(overflow / ScreenToPrinterX)) + 1);
    }
}

void TStringGridPrinter::FitRowHeights()
{
    TStringGrid &g = *FStringGrid;
    const int lineH = TextHeight(u"X"_qs, GridFont);
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < g.ColCount(); ++c) {
            const QString text = g.Cells(c, r);
            if (text.isEmpty())
                continue;
            TColumnFormat *f = ColumnFormatList[size_t(c)].get();
            f->SetCellFormatting(g.FixedCols(), g.FixedRows(), c, r);
            if (f->CellHandleExcessText != hetCharWrap && f->CellHandleExcessText != hetWordWrap)
                continue;
            const QFont &font = f->CellIsFixed ? FixedCellFont : GridFont;
            const int inner = PX(g.ColWidths(c) - 2 * GridCellMarPix);
            if (TextWidth(text, font) <= inner)
                continue;
            const int lines = int(WrapText(text, inner, f->CellWordDelimChars, font).size());
            if (lines > 1) {
                const int h =
                    int(std::lround((lines * lineH + 2 * PY(GridCellMarPix)) / ScreenToPrinterY)) + 1;
                if (g.RowHeights(r) < h)
                    g.SetRowHeights(r, h);
            }
        }
}

namespace
{

// How many of count lines from start fit in limit, the fixed lines first when they repeat;
// a line larger than the page still gets its page (it is printed cut).
int linesThatFit(int start, int count, int fixed, bool repeat, int limit, const std::function<int(int)> &size)
{
    if (start >= count)
        return 0;
    int sum = 0;
    if (repeat && start > 0)
        for (int i = 0; i < fixed; ++i)
            sum += size(i);
    int n = 0;
    for (int i = start; i < count; ++i) {
        sum += size(i);
        if (sum > limit)
            break;
        ++n;
    }
    return std::max(n, 1);
}

} // namespace

int TStringGridPrinter::ColsThatFit(int start)
{
    const TStringGrid &g = *FStringGrid;
    return linesThatFit(start, g.ColCount(), g.FixedCols(), RepeatFixedCols, PrintWidthInPix,
                        [&](int c) { return PX(g.ColWidths(c)); });
}

int TStringGridPrinter::RowsThatFit(int start)
{
    const TStringGrid &g = *FStringGrid;
    return linesThatFit(start, g.RowCount(), g.FixedRows(), RepeatFixedRows, GridHeightInPix,
                        [&](int r) { return PY(g.RowHeights(r)); });
}

TStringGridPrinter::Page TStringGridPrinter::BuildPage(int c1, int c2, int r1, int r2) const
{
    const TStringGrid &g = *FStringGrid;
    Page p;
    p.fixedCols = c1 == 0 || RepeatFixedCols ? g.FixedCols() : 0;
    p.fixedRows = r1 == 0 || RepeatFixedRows ? g.FixedRows() : 0;
    if (RepeatFixedCols && g.FixedCols() > 0 && c1 > 0)
        for (int c = 0; c < g.FixedCols(); ++c)
            p.cols.push_back(c);
    if (RepeatFixedRows && g.FixedRows() > 0 && r1 > 0)
        for (int r = 0; r < g.FixedRows(); ++r)
            p.rows.push_back(r);
    for (int c = c1; c <= c2; ++c)
        p.cols.push_back(c);
    for (int r = r1; r <= r2; ++r)
        p.rows.push_back(r);
    // Fixed cells of the page are those the page starts with.
    p.fixedCols = std::min(p.fixedCols, int(p.cols.size()));
    p.fixedRows = std::min(p.fixedRows, int(p.rows.size()));
    return p;
}

void TStringGridPrinter::PrintPage(const Page &page, int x0, int y0)
{
    QPainter *p = target_->Canvas();
    p->setBrush(Qt::NoBrush);
    if (!Title.isEmpty() && TitlePosition != ppNone) {
        p->setFont(TitleFont);
        target_->TextOut(TitleLeftInPix, TitleTopInPix, Title);
    }
    if (PageNumPosition != ppNone) {
        p->setFont(PageNumFont);
        QString text = PageNumText + u" "_qs + QString::number(VPageCount);
        if (HasHorizontalPages)
            text += u"/"_qs + QString::number(HPageCount_);
        target_->TextOut(PageNumLeftInPix, PageNumTopInPix, text);
    }
    const TStringGrid &g = *FStringGrid;
    const int lineH = TextHeight(u"X"_qs, GridFont);
    const int mx = PX(GridCellMarPix), my = PY(GridCellMarPix);
    const int right = LeftMarInPix + PrintWidthInPix;
    p->save();
    p->setClipRect(
        QRect(LeftMarInPix, GridTopInPix, std::max(0, PrintWidthInPix), std::max(0, GridHeightInPix)));
    int x = x0;
    for (size_t ci = 0; ci < page.cols.size(); ++ci) {
        const int c = page.cols[ci];
        int w = PX(g.ColWidths(c));
        // A column wider than the page is cut at its edge and marked as cut.
        const bool tooWide = x + w > right && ci == 0;
        if (tooWide)
            w = std::max(0, right - x);
        const int inner = w - 2 * mx;
        TColumnFormat *fmt = ColumnFormatList[size_t(c)].get();
        int y = y0;
        for (size_t ri = 0; ri < page.rows.size(); ++ri) {
            const int r = page.rows[ri];
            const int h = PY(g.RowHeights(r));
            fmt->SetCellFormatting(page.fixedCols, page.fixedRows, int(ci), int(ri));
            THandleExcessText rule = fmt->CellHandleExcessText;
            if (tooWide && rule == hetClip)
                rule = hetClipAndMark;
            const QFont &font = fmt->CellIsFixed ? FixedCellFont : GridFont;
            if (fmt->CellIsFixed && ShadeFixed) {
                p->fillRect(QRect(x, y, w, h), ShadeFixedColor);
                p->setBrush(Qt::NoBrush);
            }
            p->setFont(font);
            const QString text = g.Cells(c, r).trimmed();
            const int ox = x + mx, oy = y + my;
            auto place = [&](const QString &t) {
                const int tw = TextWidth(t, font);
                if (fmt->CellJustification == cjMiddle)
                    return ox + (inner - tw) / 2;
                if (fmt->CellJustification == cjRight)
                    return ox + inner - tw;
                return ox;
            };
            if (!text.isEmpty()) {
                if (rule == hetClip || rule == hetClipAndMark) {
                    QString t = text;
                    bool cut = false;
                    if (TextWidth(t, font) > inner) {
                        t = CutText(t, inner, fmt->CellJustification, font).trimmed();
                        cut = true;
                    }
                    const int tx = place(t);
                    if (cut && rule == hetClipAndMark) {
                        const int tw = TextWidth(t, font);
                        const QRect band(x, y + my, w, std::max(0, h - 2 * my));
                        if (fmt->CellJustification != cjRight)
                            p->fillRect(QRect(tx + tw, band.top(), x + w - (tx + tw), band.height()),
                                        Qt::lightGray);
                        if (fmt->CellJustification != cjLeft)
                            p->fillRect(QRect(x, band.top(), tx - x, band.height()), Qt::lightGray);
                    }
                    target_->TextOut(tx, oy, t);
                } else if (TextWidth(text, font) > inner) {
                    int ly = oy;
                    for (const QString &line : WrapText(text, inner, fmt->CellWordDelimChars, font)) {
                        target_->TextOut(place(line), ly, line);
                        ly += lineH;
                    }
                } else {
                    target_->TextOut(place(text), oy, text);
                }
            }
            y += h;
        }
        x += w;
    }
    p->restore();
}

void TStringGridPrinter::PrintGridLinesAt(const Page &page, int x0, int y0)
{
    QPainter *p = target_->Canvas();
    const TStringGrid &g = *FStringGrid;
    const int right = LeftMarInPix + PrintWidthInPix;
    int bottom = y0, x = x0;
    for (int r : page.rows)
        bottom += PY(g.RowHeights(r));
    for (size_t ci = 0; ci < page.cols.size(); ++ci) {
        x += PX(g.ColWidths(page.cols[ci]));
        if (ci == 0 && x > right)
            x = right;
    }
    const int lastX = x;
    p->save();
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(Qt::black, 0));
    x = x0;
    for (size_t ci = 0; ci < page.cols.size(); ++ci) {
        x = std::min(x + PX(g.ColWidths(page.cols[ci])), ci == 0 ? right : INT_MAX);
        p->drawLine(x, y0, x, bottom);
    }
    int y = y0;
    for (int r : page.rows) {
        y += PY(g.RowHeights(r));
        p->drawLine(x0, y, lastX, y);
    }
    p->drawRect(QRect(QPoint(x0, y0), QPoint(lastX, bottom)));
    p->restore();
}

void TStringGridPrinter::Print()
{
    pagesPrinted_ = 0;
    HPageCount_ = 0;
    if (!FStringGrid)
        return;
    if (!target_->BeginDoc(Title))
        return;
    ComputeFactors();
    ComputeMargins();
    ComputeBands();
    WidenColumns();
    FitRowHeights();
    HasHorizontalPages = false;
    bool first = true;
    const int cols = FStringGrid->ColCount(), rows = FStringGrid->RowCount();
    for (int c = 0; c < cols && !NoMorePages;) {
        const int n = ColsThatFit(c);
        if (n == 0)
            break;
        if (c == 0 && n < cols)
            HasHorizontalPages = true;
        ++HPageCount_;
        VPageCount = 0;
        for (int r = 0; r < rows;) {
            const int m = RowsThatFit(r);
            if (m == 0)
                break;
            ++VPageCount;
            if (!first)
                target_->NewPage();
            first = false;
            const Page page = BuildPage(c, c + n - 1, r, r + m - 1);
            PrintPage(page, LeftMarInPix, GridTopInPix);
            if (PrintGridLines)
                PrintGridLinesAt(page, LeftMarInPix, GridTopInPix);
            ++pagesPrinted_;
            r += m;
            if (NoMorePages)
                break;
        }
        c += n;
    }
    target_->EndDoc();
}
