// The string-grid printer: a string grid printed over as many pages as it needs, in bands of
// columns that fit the page width and, within each band, pages of rows that fit its height,
// with an optional title, page numbers, clipped or wrapped cell texts and grid lines.
//
// It prints on a TPrintTarget: a QPrinter (a printer, or a PDF file chosen in the print dialog),
// or any other paged device with its metrics.
#pragma once

#include <QFont>
#include <QPainter>
#include <QString>

#include <memory>
#include <vector>

class QPrinter;
namespace wex::gui
{
class TStringGrid;
}

enum TPagePosition {
    ppNone,
    ppTopLeft,
    ppTopMiddle,
    ppTopRight,
    ppBottomLeft,
    ppBottomMiddle,
    ppBottomRight
};
enum TColumnJustification { cjLeft, cjMiddle, cjRight };
enum THandleExcessText { hetClip, hetClipAndMark, hetCharWrap, hetWordWrap };

// A paged device: its metrics in device pixels and a painter for the current page.
class TPrintTarget
{
public:
    virtual ~TPrintTarget() = default;
    virtual int DpiX() const = 0;
    virtual int DpiY() const = 0;
    // The whole sheet and the part the device can print on.
    virtual QSize PhysicalPage() const = 0;
    virtual QSize PrintablePage() const = 0;
    // The device fonts are measured on.
    virtual QPaintDevice *Device() = 0;
    virtual bool BeginDoc(const QString &title) = 0;
    virtual void NewPage() = 0;
    virtual void EndDoc() = 0;
    virtual QPainter *Canvas() = 0;
    // Writes text with its top left corner at (x, y).
    virtual void TextOut(int x, int y, const QString &text);
};

// A QPrinter as the target.
class TPrinterTarget : public TPrintTarget
{
public:
    explicit TPrinterTarget(QPrinter *printer);
    int DpiX() const override;
    int DpiY() const override;
    QSize PhysicalPage() const override;
    QSize PrintablePage() const override;
    QPaintDevice *Device() override;
    bool BeginDoc(const QString &title) override;
    void NewPage() override;
    void EndDoc() override;
    QPainter *Canvas() override { return &painter_; }

private:
    QPrinter *printer_;
    QPainter painter_;
};

class TColumnFormat
{
public:
    TColumnJustification Justification = cjLeft;
    THandleExcessText HandleExcessText = hetClip;
    QString WordDelimChars = QStringLiteral(" -/\\,;:");
    TColumnJustification FixedJustification = cjLeft;
    THandleExcessText FixedHandleExcessText = hetWordWrap;
    QString FixedWordDelimChars = QStringLiteral(" -/\\,;:");

    // Takes the fixed-cell or the data-cell values for the cell.
    void SetCellFormatting(int fixedCols, int fixedRows, int Col, int Row);
    bool CellIsFixed = false;
    TColumnJustification CellJustification = cjLeft;
    THandleExcessText CellHandleExcessText = hetClip;
    QString CellWordDelimChars;
};

class TStringGridPrinter
{
public:
    // Prints on printer, or on the system's default printer when none is given.
    explicit TStringGridPrinter(QPrinter *printer = nullptr);
    explicit TStringGridPrinter(TPrintTarget *target);
    ~TStringGridPrinter();

    double LeftMarInInches = 1.0, RightMarInInches = 1.0, TopMarInInches = 1.0, BotMarInInches = 1.0;
    bool PrintGridLines = true;
    bool RepeatFixedCols = false, RepeatFixedRows = false;
    bool ShadeFixed = false;
    bool NoMorePages = false;
    TPagePosition TitlePosition = ppTopMiddle;
    TPagePosition PageNumPosition = ppTopRight;
    QString Title;
    QString PageNumText;
    QFont GridFont, PageNumFont, TitleFont, FixedCellFont;
    QColor ShadeFixedColor = QColor(0xF0, 0xF0, 0xF0);

    // Takes a copy of the grid; the copy.
    void SetAStringGrid(const wex::gui::TStringGrid *grid);
    const wex::gui::TStringGrid *AStringGrid() const { return FStringGrid.get(); }
    // The printable width in screen pixels.
    int GetMaxGridWidth();
    TColumnFormat *GetColumnFormat(int Col);
    void SetHandleExcessText(THandleExcessText HandleExcessText, THandleExcessText FixedHandleExcessText,
                             const QString &WordDelimChars);
    void Print();

    // What the last print job made: pages, and the column bands.
    int PagesPrinted() const { return pagesPrinted_; }
    int HPageCount() const { return HPageCount_; }
    // Cutting and wrapping texts to a width in device pixels of the target, in a font.
    QString CutText(const QString &text, int width, TColumnJustification j, const QFont &font);
    QStringList WrapText(const QString &text, int width, const QString &delims, const QFont &font);

private:
    struct Page {
        std::vector<int> cols, rows; // source indexes
        int fixedCols = 0, fixedRows = 0;
    };
    int TextWidth(const QString &text, const QFont &font);
    int TextHeight(const QString &text, const QFont &font);
    void ComputeFactors();
    void ComputeMargins();
    void ComputeBands();
    void WidenColumns();
    void FitRowHeights();
    int ColsThatFit(int start);
    int RowsThatFit(int start);
    Page BuildPage(int c1, int c2, int r1, int r2) const;
    void PrintPage(const Page &page, int x0, int y0);
    void PrintGridLinesAt(const Page &page, int x0, int y0);
    int PX(double screen) const { return int(std::lround(screen * ScreenToPrinterX)); }
    int PY(double screen) const { return int(std::lround(screen * ScreenToPrinterY)); }

    std::unique_ptr<QPrinter> ownPrinter_;
    std::unique_ptr<TPrintTarget> ownTarget_;
    TPrintTarget *target_;
    std::unique_ptr<wex::gui::TStringGrid> FStringGrid;
    std::vector<std::unique_ptr<TColumnFormat>> ColumnFormatList;
    THandleExcessText defaultHet_ = hetClip, defaultFixedHet_ = hetWordWrap;
    QString defaultDelims_ = QStringLiteral(" -/\\,;:");
    double ScreenToPrinterX = 1.0, ScreenToPrinterY = 1.0;
    int GridCellMarPix = 1;
    int LeftMarInPix = 0, RightMarInPix = 0, TopMarInPix = 0, BotMarInPix = 0;
    int PrintWidthInPix = 0, PrintHeightInPix = 0, GridTopInPix = 0, GridHeightInPix = 0;
    int TitleTopInPix = 0, TitleLeftInPix = 0, PageNumTopInPix = 0, PageNumLeftInPix = 0;
    int NonPrintLeftRight = 0, NonPrintTopBottom = 0;
    bool HasHorizontalPages = false;
    int VPageCount = 0, HPageCount_ = 0;
    int pagesPrinted_ = 0;
};
