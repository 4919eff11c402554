#include "dimension/run/Dialog2.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/GridColumns.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"
#include "dimension/run/ResultDlg.h"
#include "platform/gui/ModalRunner.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QTextDocument>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

// The header pictures this program draws itself: the quantity with its index.
QString headerFormula(const QString &AFileName)
{
    static const QHash<QString, QString> formulas = {
        {"IN.bmp", "I<sub>n</sub>"},         {"IET.bmp", "I<sub>nT</sub>"},       {"dp_pol.bmp", "ΔP<sub>n</sub>/pol"},
        {"IL1.bmp", "I<sub>e</sub> L1"},     {"IL2.bmp", "I<sub>e</sub> L2"},     {"IL3.bmp", "I<sub>e</sub> L3"},
        {"IL0.bmp", "I<sub>e</sub> 0"},      {"delta_p.bmp", "ΔP"},               {"delta_pk.bmp", "ΔP<sub>k</sub>"},
        {"ilmax_sf.bmp", "I<sub>e</sub>·Sf"}, {"IZ.bmp", "I<sub>z</sub>"},         {"LGD.bmp", "L"},
        {"R_LED.bmp", "R/km"},
    };
    return formulas.value(AFileName);
}

QPixmap drawHeaderPicture(const QString &AFormula, const QFont &AFont)
{
    QTextDocument doc;
    doc.setDefaultFont(AFont);
    doc.setDocumentMargin(1);
    doc.setHtml(AFormula);
    const QSize size = doc.size().toSize();
    QPixmap pix(size.isEmpty() ? QSize(1, 1) : size);
    pix.fill(Qt::transparent);
    QPainter painter(&pix);
    doc.drawContents(&painter);
    return pix;
}

// Header pictures are kept as data of the header item and drawn at the section's left edge,
// one pixel below its top, at their own size (a style draws icons at small-icon size).
constexpr int PictureRole = Qt::UserRole + 1;

class TPictureHeader : public QHeaderView
{
public:
    explicit TPictureHeader(QWidget *AParent) : QHeaderView(Qt::Horizontal, AParent) { setSectionsClickable(false); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        const QPixmap pix = model()->headerData(logicalIndex, orientation(), PictureRole).value<QPixmap>();
        if (pix.isNull())
            return;
        painter->save();
        painter->setClipRect(rect);
        painter->drawPixmap(rect.left() + 2, rect.top() + 1, pix);
        painter->restore();
    }
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
        const QPixmap pix = model()->headerData(logicalIndex, orientation(), PictureRole).value<QPixmap>();
        if (!pix.isNull())
            s = s.expandedTo(pix.size() + QSize(6, 2));
        return s;
    }
};

} // namespace

void UsePictureHeader(QTableWidget *AGrid)
{
    AGrid->setHorizontalHeader(new TPictureHeader(AGrid));
}

void SetHeaderPicture(QTableWidget *AGrid, int ACol, const QString &AFileName)
{
    QTableWidgetItem *item = AGrid->horizontalHeaderItem(ACol);
    if (!item)
        return;
    // The installation's picture when it has one, else the one drawn here; either replaces
    // the title, which stays as the tool tip.
    QPixmap pix;
    const QString path = ImgDir + AFileName;
    if (!(QFileInfo::exists(path) && pix.load(path)) && !headerFormula(AFileName).isEmpty())
        pix = drawHeaderPicture(headerFormula(AFileName), AGrid->horizontalHeader()->font());
    if (pix.isNull())
        return;
    item->setToolTip(item->text());
    item->setText(QString());
    item->setData(PictureRole, pix);
}

QPixmap HeaderPicture(const QTableWidget *AGrid, int ACol)
{
    const QTableWidgetItem *h = AGrid->horizontalHeaderItem(ACol);
    return h ? h->data(PictureRole).value<QPixmap>() : QPixmap();
}

TDialog2::TDialog2(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("Dialog2"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(595, 351);
    setMinimumSize(595, 350);
    auto *group = new QGroupBox(QStringLiteral("Foreløbigt resultat af beregninger"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *form = new QFormLayout(group);
    auto edit = [&](const char *name, const QString &label) {
        auto *e = new QLineEdit(group);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setBackgroundRole(QPalette::Button);
        e->setMaximumWidth(90);
        form->addRow(label, e);
        return e;
    };
    DTempEd = edit("DTempEd", QStringLiteral("Mærkestrøm for strømkredse \nbestemt ved [°C]"));
    Edit2 = edit("Edit2", QStringLiteral("Beregnet intern tavletemp. [°C]"));
    TavleIexSfEd = edit("TavleIexSfEd", QStringLiteral("Mærkestrøm for tavle [A]"));
    TavleIeEd = edit("TavleIeEd", QStringLiteral("Samlet driftsmærkestrøm [A]"));
    SfEd = edit("SfEd", QStringLiteral("Samtidighedsfaktor"));
    Label5 = new QLabel(group);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->hide();
    form->addRow(Label5);
    SfReasonLb = new QLabel(group);
    SfReasonLb->setObjectName(QStringLiteral("SfReasonLb"));
    SfReasonLb->setWordWrap(true);
    SfReasonLb->hide();
    form->addRow(SfReasonLb);
    auto *lower = new QGroupBox(QStringLiteral("Tavleindgang og afgående kredse"), this);
    lower->setObjectName(QStringLiteral("GroupBox2"));
    ComGrid = new QTableWidget(9, 6, lower); // rows below the header row
    ComGrid->setObjectName(QStringLiteral("ComGrid"));
    ComGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UsePictureHeader(ComGrid);
    ComGrid->verticalHeader()->hide();
    ComGrid->verticalHeader()->setDefaultSectionSize(17);
    auto *ll = new QVBoxLayout(lower);
    ll->addWidget(ComGrid);
    auto button = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    OkBtn = button("OkBtn", QStringLiteral("&Ok"));
    OkBtn->setDefault(true);
    CancelBtn = button("CancelBtn", QStringLiteral("&Annuller"));
    BackBtn = button("BackBtn", QStringLiteral("&Tilbage"));
    MellemResBtn = button("MellemResBtn", QStringLiteral("&Mellem res."));
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {OkBtn, CancelBtn, BackBtn, MellemResBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *left = new QVBoxLayout;
    left->addWidget(group);
    left->addWidget(lower, 1);
    auto *h = new QHBoxLayout(this);
    h->addLayout(left, 1);
    h->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        Abort = false;
        accept();
    });
    connect(BackBtn, &QPushButton::clicked, this, [this] {
        Back = true;
        reject();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(MellemResBtn, &QPushButton::clicked, this, [this] {
        TResultDlg dlg(this);
        wex::gui::execModal(dlg);
    });
}

void FitGridColumns(QTableWidget *AGrid, const QList<int> &AWidths)
{
    AGrid->resizeColumnsToContents();
    for (int c = 0; c < AGrid->columnCount(); ++c) {
        int w = qMax(c < AWidths.size() ? AWidths[c] : 0, AGrid->columnWidth(c));
        const QPixmap pix = HeaderPicture(AGrid, c);
        if (!pix.isNull())
            w = qMax(w, pix.width() + 6);
        AGrid->setColumnWidth(c, w);
    }
    SpreadColumnsOverView(AGrid);
}

void TDialog2::InitComGridText()
{
    const QStringList titles = {QStringLiteral("Mrk."), QStringLiteral("Typenr."), QStringLiteral("Koblingsudstyr"),
                                QStringLiteral("In"),   QStringLiteral("Længde"),  QStringLiteral("IexSf")};
    const int widths[] = {70, 50, 155, 50, 50, 50};
    ComGrid->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < 6; ++c)
        ComGrid->setColumnWidth(c, widths[c]);
    SetHeaderPicture(ComGrid, 3, QStringLiteral("IN.bmp"));
    SetHeaderPicture(ComGrid, 5, QStringLiteral("ilmax_sf.bmp"));
}

void TDialog2::ShowComGridValues(const QString &AMrk, const QString &AType, const QString &AFuncText,
                                 const QString &AIn, const QString &ALen, const QString &AIexSf, int Row)
{
    // Row 0 is the header row: grid rows count from 1.
    if (Row > ComGrid->rowCount())
        ComGrid->setRowCount(Row);
    const QString cells[] = {AMrk, AType, AFuncText, AIn, ALen, AIexSf};
    for (int c = 0; c < 6; ++c)
        ComGrid->setItem(Row - 1, c, new QTableWidgetItem(cells[c]));
}

void TDialog2::InitComGridValues()
{
    if (!SymbolList)
        return;
    QList<TSymbol *> trace;
    SymbolList->TraceFromTilgang(trace);
    if (trace.size() <= 1)
        return;
    TSymbol *supply = trace.at(0);
    TSymbol *main = trace.at(1);
    const double ie = RoundTo2Dec(supply->IeKomp);
    const double iexsf = RoundTo2Dec(ie * Sf);
    ShowComGridValues(supply->Name, QString(), QString(), QString(),
                      FloatToStrTrim(2, main->ASymbolWire->WireIn->GetUsedLen()), FloatToStrTrim(1, iexsf), 1);
    TavleIexSfEd->setText(FloatToStrTrim(1, iexsf));
    TavleIeEd->setText(FloatToStrTrim(1, ie));
    TavleIexSf = iexsf;
    int row = 3;
    for (TSymbol *out : SymbolList->GetNetOutSymbols()) {
        TSymbol *R = out;
        TSymbol *S = nullptr;
        if (R->IsOutput() && R->SupplySymbol && !R->SupplySymbol->IsTilgang()) {
            S = R;
            R = R->SupplySymbol;
        }
        const TSymbol *lenOf = S ? S : R;
        const QString len = FloatToStrTrim(2, lenOf->ASymbolWire->WireOut->GetUsedLen());
        const QString iex = FloatToStrTrim(1, RoundTo2Dec(R->IeKomp * Sf));
        if ((R->SupplySymbol && !R->SupplySymbol->IsTilgang()) || !S)
            ShowComGridValues(R->Name, R->TypeText, R->FunctionText, FloatToStrTrim(2, R->I_n), len, iex, row);
        else
            ShowComGridValues(R->Name, QString(), QString(), QString(), len, iex, row);
        ++row;
    }
    if (row > 10)
        ComGrid->setRowCount(row);
    FitGridColumns(ComGrid, {70, 50, 155, 50, 50, 50});
    const double T = RoundTo1Dec(SymbolList->GetDeltaTempTavle());
    Label5->hide();
    OkBtn->setEnabled(true);
    Edit2->setStyleSheet(QString());
    if (T > 0) {
        Edit2->setText(FloatToStrTrim(1, T + OTemp));
        if (T + OTemp > MaxDTemp) {
            Edit2->setStyleSheet(QStringLiteral("color: red;"));
            OkBtn->setEnabled(false);
            // The limit always with its one decimal: "70,0", never "70".
            QString limit = FormatFixedDec(1, MaxDTemp);
            ReplaceChar(limit, QLatin1Char('.'), QLatin1Char(','));
            Label5->setText(QStringLiteral("Max. tavle temperatur er ") + limit + QStringLiteral(" [°C]"));
            Label5->show();
        }
    } else {
        Edit2->setText(QStringLiteral("###.##"));
    }
}

void TDialog2::showEvent(QShowEvent *e)
{
    Back = false;
    Abort = true;
    setWindowTitle(QStringLiteral("TORVELIN 3 , Foreløbigt resultat af beregninger."));
    DTempEd->setText(FloatToStrTrim(1, DTemp));
    SfEd->setText(FloatToStrTrim(2, Sf));
    // A factor below 1 names what limits the panel.
    const QString reason = SymbolList && Sf < 1.0 ? SymbolList->MinSfStr : QString();
    SfReasonLb->setText(reason);
    SfReasonLb->setVisible(!reason.isEmpty());
    InitComGridText();
    InitComGridValues();
    // Open large enough to show every row of the grid.
    GrowWindowForGrids(this, {ComGrid});
    QDialog::showEvent(e);
}
