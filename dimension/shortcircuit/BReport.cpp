/*
 * Builds the window the short-circuit reports share and draws its grid. The heading row exists
 * twice: as row 0 of the grid, hidden but still holding the texts, and as the column header, which
 * paints those texts or the pictures kept in pictures_. Header sections and data cells both end up
 * in SGDrawCell, by way of TReportHeader and TReportDelegate. A caller sets the headings and fills
 * the rows first and then calls ExecReport, because the columns are fitted to their texts just
 * before the modal run. The back flag is the caller's variable, reached by pointer, so it must
 * outlive the form.
 */
#include "dimension/shortcircuit/BReport.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/GridColumns.h"
#include "platform/gui/ModalRunner.h"

#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

namespace
{

// What the heading pictures of the reports show, drawn here: the quantity's name in a few short
// lines and its symbol with index and unit.
QString headingDrawing(const QString &AFileName)
{
    static const QHash<QString, QString> drawings = {
        {"2col5.bmp", "Mærke-<br>spænding<br><b>U<sub>n</sub></b><br>[V]"},
        {"2col6.bmp", "Mærke-<br>stødstrøm<br><b>I<sub>pk</sub></b><br>[kÂ]"},
        {"2col7.bmp", "Korttids-<br>holdbarhed<br><b>I<sub>cw</sub></b><br>[kA]"},
        {"2col8.bmp", "Bryde-<br>evne<br><b>I<sub>cn</sub></b><br>[kA]"},
        {"2col9.bmp", "Betinget<br>kort.strøm<br><b>I<sub>cc</sub></b><br>[kA]"},
        {"2col13.bmp", "Nødv.<br>mindste<br><b>I<sub>k,min</sub></b><br>[A]"},
        {"2col14.bmp", "<br><br><b>Bem.</b>"},
        {"3col4.bmp", "Oplagt<br>kortslut-<br>nings-<br>sikker<br><b>Ja/Nej</b>"},
        {"3col5.bmp", "Tvær-<br>snit<br><b>S</b><br>[mm²]"},
        {"3col6.bmp", "Termisk<br>holdbarhed<br><b>k²S²</b><br>[kA²s]"},
        {"3col10.bmp", "Gennem-<br>sluppen<br><b>I²t</b><br>[kA²s]"},
        {"3col11.bmp", "Spæn-<br>ding<br><b>U</b><br>[V]"},
        {"3col12.bmp", "Nødv.<br>mindste<br><b>I<sub>k,min</sub></b><br>[A]"},
        {"3col13.bmp", "<br><br><b>Bem.</b>"},
    };
    // The keys are in lower case to match this lookup; a new entry with a capital letter would not
    // be found. An unlisted name gives an empty string, which ReportHeadingPicture takes as no
    // drawing.
    return drawings.value(AFileName.toLower());
}

// Sends the painting of the data cells to the form's SGDrawCell, which comes back through
// drawDefault for the normal look and then adds its own marks.
class TReportDelegate : public QStyledItemDelegate
{
public:
    explicit TReportDelegate(const TBReportDlg *AForm)
        : QStyledItemDelegate(const_cast<TBReportDlg *>(AForm)), form_(AForm)
    {
    }

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
               const QModelIndex &AIndex) const override
    {
        form_->SGDrawCell(APainter, AOption, AIndex.column(), AIndex.row());
    }
    void drawDefault(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
    {
        // The qualified call matters: a plain paint() would land in the override above, go to
        // SGDrawCell and from there come back here without end.
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
    }

private:
    const TBReportDlg *form_;
};

// The grid's heading row stays in view and lets the user size the columns: it is drawn as the
// grid's column header, each section by the form's cell drawing for row 0.
class TReportHeader : public QHeaderView
{
public:
    explicit TReportHeader(const TBReportDlg *AForm, QWidget *AParent)
        : QHeaderView(Qt::Horizontal, AParent), form_(AForm)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
        // Lets a column be as narrow as its heading asks; otherwise the style's own minimum could
        // keep it wider.
        setMinimumSectionSize(0);
    }

    QSize sizeHint() const override { return {QHeaderView::sizeHint().width(), kReportHeadingHeight}; }

protected:
    void paintSection(QPainter *APainter, const QRect &ARect, int ALogical) const override
    {
        QHeaderView::paintSection(APainter, ARect, ALogical); // the section's face and edges
        // SGDrawCell reads only the rectangle, the state and the font from this option. The state
        // comes from the header widget, the font from the grid, so headings and cells are set in
        // the same type.
        QStyleOptionViewItem opt;
        opt.initFrom(this);
        opt.rect = ARect;
        opt.font = form_->SG->font();
        form_->SGDrawCell(APainter, opt, ALogical, 0);
    }

private:
    const TBReportDlg *form_;
};

} // namespace

QPixmap ReportHeadingPicture(const QString &AFileName, const QFont &AFont, int AWidth)
{
    QPixmap pix;
    const QString path = ImgDir + AFileName;
    if (!ImgDir.isEmpty() && QFileInfo::exists(path) && pix.load(path) && !pix.isNull())
        return pix;
    // No installation picture: the drawing, or the file's own name so that the cell is not blank.
    QString html = headingDrawing(AFileName);
    if (html.isEmpty())
        html = AFileName.toHtmlEscaped();
    // A hidden column has width 0, which SetHeading passes on as -1. The floor of 8 pixels still
    // gives a valid pixmap, where a width below 1 would give a null one.
    const int width = std::max(AWidth, 8);
    QTextDocument doc;
    doc.setDefaultFont(AFont);
    doc.setDocumentMargin(1);
    doc.setTextWidth(width);
    doc.setHtml("<div align=\"center\">" + html + "</div>");
    // The height is that of the laid-out text, but at least 74 (76 - 2), so a short drawing still
    // fills the heading.
    pix = QPixmap(width, std::max(int(doc.size().height()), kReportHeadingHeight - 2));
    // A new pixmap has undefined content. Transparent filling also lets the button colour that
    // SGDrawCell paints first show through.
    pix.fill(Qt::transparent);
    QPainter painter(&pix);
    doc.drawContents(&painter);
    return pix;
}

TBReportDlg::TBReportDlg(bool *ABackFlag, QWidget *AOwner) : QDialog(AOwner), backFlag_(ABackFlag)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    SG = new wex::gui::TStringGrid(Panel1);
    SG->setObjectName(QStringLiteral("SG"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(7);
    SG->setFont(f);
    SG->SetFixedCols(0);
    SG->SetFixedRows(1);
    SG->SetColCount(13);
    SG->SetRowCount(20);
    SG->SetDefaultColWidth(40);
    SG->SetDefaultRowHeight(15);
    SG->SetRowHeights(0, kReportHeadingHeight);
    SG->setShowGrid(true);
    SG->setWordWrap(false);
    // Row 0 keeps the heading texts; the header shows them.
    SG->setHorizontalHeader(new TReportHeader(this, SG));
    // Creates the header items on which SetHeading puts its tool tips. Their labels are empty so
    // that the base class paints no column numbers beneath the form's own headings.
    SG->setHorizontalHeaderLabels(QStringList(13, QString()));
    SG->horizontalHeader()->setFont(f);
    SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SG->horizontalHeader()->setDefaultSectionSize(40);
    SG->horizontalHeader()->show();
    // Hidden, not removed: Cells(column, 0) still gives the heading text, and the data rows start
    // at 1.
    SG->setRowHidden(0, true);
    SG->setItemDelegate(new TReportDelegate(this));
    // One picture for each of the 13 columns. SetHeading checks its column against ColCount and
    // then indexes this vector, so the two sizes must stay equal.
    pictures_.resize(13);

    NoteMemo = new QPlainTextEdit(Panel1);
    NoteMemo->setObjectName(QStringLiteral("NoteMemo"));
    NoteMemo->setReadOnly(true);
    NoteMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The notes wrap at the memo's width: only the vertical bar is needed.
    NoteMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(41);
    OkBtn = new QPushButton(QStringLiteral("&OK"), Panel2);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("&Tilbage"), Panel2);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    for (QPushButton *b : {OkBtn, CancelBtn}) {
        b->setFixedSize(75, 25);
        // Only the y position of 8 lasts; Panel2Resize sets x and keeps y.
        b->move(0, 8);
    }
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    // The buttons sit at places computed from the panel's width, as the resize handler says.
    Panel2->installEventFilter(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(Panel1, 1);
    outer->addWidget(Panel2);
    setTabOrder(SG, NoteMemo);
    setTabOrder(NoteMemo, OkBtn);
    setTabOrder(OkBtn, CancelBtn);
}

// A column outside the grid is ignored. Calling it again for a column replaces the earlier
// heading, and an empty picture name puts the text heading back.
void TBReportDlg::SetHeading(int ACol, const QString &AText, int AWidth, const QString &APicture)
{
    if (ACol < 0 || ACol >= SG->ColCount())
        return;
    SG->SetColWidths(ACol, AWidth);
    SG->setColumnHidden(ACol, AWidth <= 0);
    SG->SetCells(ACol, 0, AText);
    if (QTableWidgetItem *it = SG->horizontalHeaderItem(ACol))
        it->setToolTip(AText.trimmed());
    // One pixel less than the column, so that the drawing leaves the section's right edge free.
    pictures_[ACol] = APicture.isEmpty() ? QPixmap() : ReportHeadingPicture(APicture, SG->font(), AWidth - 1);
}

void TBReportDlg::SetHeadings(const TReportHeading (&AHeadings)[13])
{
    for (int c = 0; c < 13; ++c)
        SetHeading(c, QString::fromUtf8(AHeadings[c].Text), AHeadings[c].Width,
                   AHeadings[c].Picture ? QString::fromLatin1(AHeadings[c].Picture) : QString());
}

void ExecReport(QDialog &AForm)
{
    // Forms that are not a TBReportDlg skip the fitting and are just run.
    if (auto *report = dynamic_cast<TBReportDlg *>(&AForm))
        report->FitColumnsToContents();
    wex::gui::execModal(AForm);
}

void TBReportDlg::FitColumnsToContents()
{
    // Each column at least as wide as its heading gives and as its widest text needs (a type
    // code is longer than the 40 pixels of its heading); a wider window widens them all.
    const QAbstractItemView *view = SG;
    // Widths only grow here: a column of 40 whose widest text needs 62 becomes 62, while one of 55
    // that needs 30 stays at 55. Hidden columns are passed over.
    for (int c = 0; c < SG->ColCount(); ++c)
        if (!SG->isColumnHidden(c))
            SG->setColumnWidth(c, std::max(SG->columnWidth(c), view->sizeHintForColumn(c)));
    SpreadColumnsOverView(SG);
    GrowWindowForGrids(this, {SG});
}

QPixmap TBReportDlg::HeadingPicture(int ACol) const
{
    // The null pixmap for a column out of range makes SGDrawCell fall back to the text heading.
    return ACol >= 0 && ACol < pictures_.size() ? pictures_[ACol] : QPixmap();
}

void TBReportDlg::FormShow()
{
    // Clears what an earlier Tilbage left, so that after the modal run the flag tells about this
    // showing. A form without a back flag passes null.
    if (backFlag_)
        *backFlag_ = false;
}

void TBReportDlg::OkBtnClick()
{
    accept();
}

void TBReportDlg::CancelBtnClick()
{
    // Set before reject so that the caller finds it when the modal run returns. Closing the window
    // from its title bar also rejects but leaves the flag false, which keeps the two ways out
    // apart.
    if (backFlag_)
        *backFlag_ = true;
    reject();
}

void TBReportDlg::Panel2Resize()
{
    // Places the buttons on both sides of the middle. With a panel 400 wide and buttons of 75, OK
    // goes to 200 - 2 * 37 - 2 = 124 and ends before 199, and Tilbage starts at 202.
    const int w = Panel2->width();
    OkBtn->move(w / 2 - 2 * (OkBtn->width() / 2) - 2, OkBtn->y());
    CancelBtn->move(w / 2 + 2, CancelBtn->y());
}

// Row 0 is a heading and is drawn completely here; other rows get the standard cell drawing first
// and the note line on top of it.
void TBReportDlg::SGDrawCell(QPainter *APainter, const QStyleOptionViewItem &AOption, int ACol, int ARow) const
{
    const QRect rect = AOption.rect;
    if (ARow == 0) {
        APainter->save();
        // An installation picture keeps its own size and a heading text is not wrapped, so either
        // can be wider than the section; the clip keeps it out of the neighbouring one.
        APainter->setClipRect(rect);
        const QPixmap pix = HeadingPicture(ACol);
        if (!pix.isNull()) {
            // The section's right and bottom edges stay, as on the text headings.
            APainter->fillRect(rect.adjusted(0, 0, -1, -1), SG->palette().button());
            APainter->drawPixmap(rect.left(), rect.top() + 1, pix);
            if (AOption.state & QStyle::State_HasFocus) {
                APainter->setPen(QPen(SG->palette().color(QPalette::Highlight), 1, Qt::DotLine));
                APainter->drawRect(rect.adjusted(0, 0, -1, -1));
            }
        } else {
            APainter->setFont(AOption.font);
            APainter->setPen(SG->palette().color(QPalette::ButtonText));
            APainter->drawText(rect.adjusted(2, 0, -2, -3), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                               SG->Cells(ACol, 0));
        }
        APainter->restore();
        return;
    }
    // The cast relies on the delegate the constructor installs. Putting another kind of delegate
    // on SG would make it invalid.
    const auto *delegate = static_cast<const TReportDelegate *>(SG->itemDelegate());
    delegate->drawDefault(APainter, AOption, SG->model()->index(ARow, ACol));
    if (MarkNoteRows) {
        // The mark is read from column 12 whichever column is being drawn, so each cell of the row
        // adds its own piece and the pieces join into one line.
        const QString mark = SG->Cells(12, ARow);
        if (mark == QLatin1String("c)") || mark == QLatin1String("d)")) {
            APainter->save();
            APainter->setPen(QPen(Qt::red, 1));
            APainter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
            APainter->restore();
        }
    }
}

void TBReportDlg::showEvent(QShowEvent *AEvent)
{
    if (const QScreen *screen = this->screen()) {
        // The frame geometry includes the title bar, so the whole window is centred and not just
        // its contents.
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    FormShow();
    QDialog::showEvent(AEvent);
}

bool TBReportDlg::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AObject == Panel2 && AEvent->type() == QEvent::Resize)
        Panel2Resize();
    // The resize is only observed: the base class result is passed on, so Panel2 still gets the
    // event itself.
    return QDialog::eventFilter(AObject, AEvent);
}
