/*
 * Presents the short-circuit protection of the panel's switching devices as a report: a grid, a
 * line of conductor data, notes, and the largest and smallest panel currents. The constructor
 * arranges the grid, memo and button inherited from TBReportDlg together with its own fields.
 * ShowB2_02Dlg hands RunReport a routine that fills the form from Skema, writing one grid row for
 * each of its rows and a second one for the holder when there is one.
 */
#include "dimension/shortcircuit/DlgB2_02.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymUnt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

bool B2_02Back = false;
TB2_02Dlg *B2_02Dlg = nullptr;

namespace
{
QLabel *label(QWidget *AParent, const char *AName, const QString &AText = {})
{
    auto *l = new QLabel(AText, AParent);
    if (AName)
        l->setObjectName(QString::fromLatin1(AName));
    return l;
}

QLabel *valueLabel(QWidget *AParent, const char *AName)
{
    QLabel *l = label(AParent, AName);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(70);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}
} // namespace

TB2_02Dlg::TB2_02Dlg(QWidget *AOwner) : TBReportDlg(&B2_02Back, AOwner)
{
    setObjectName(QStringLiteral("B2_02Dlg"));

    // The conductors' summary beside the memo's heading.
    auto *ledPanel = new QFrame(Panel1);
    ledPanel->setObjectName(QStringLiteral("Panel3"));
    auto *ledRow = new QHBoxLayout(ledPanel);
    ledRow->setContentsMargins(0, 0, 0, 0);
    QLabel *head = label(ledPanel, "Label3", QStringLiteral("Interne ledere i tavle :"));
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    ledRow->addWidget(head);
    ledRow->addSpacing(12);
    ledRow->addWidget(label(ledPanel, "Label4", QStringLiteral("Max. termisk påvirkning")));
    LedTermLB = valueLabel(ledPanel, "LedTermLB");
    ledRow->addWidget(LedTermLB);
    ledRow->addSpacing(12);
    ledRow->addWidget(label(ledPanel, "Label5", QStringLiteral("Nødv. mindste kort.strøm")));
    LedMinKortLb = valueLabel(ledPanel, "LedMinKortLb");
    ledRow->addWidget(LedMinKortLb);
    ledRow->addSpacing(12);
    BemLb = label(ledPanel, "BemLb");
    BemLb->setMinimumWidth(24);
    ledRow->addWidget(BemLb);
    ledRow->addStretch(1);

    // The panel's values below the memo.
    auto *sumPanel = new QFrame(Panel1);
    sumPanel->setObjectName(QStringLiteral("Panel4"));
    auto *sum = new QGridLayout(sumPanel);
    sum->setContentsMargins(0, 0, 0, 0);
    LbMax = label(sumPanel, "LbMax");
    LbMin = label(sumPanel, "LbMin");
    EdMax = new QLineEdit(sumPanel);
    EdMax->setObjectName(QStringLiteral("EdMax"));
    EdMin = new QLineEdit(sumPanel);
    EdMin->setObjectName(QStringLiteral("EdMin"));
    int r = 0;
    for (auto [lb, ed] : {std::pair{LbMax, EdMax}, std::pair{LbMin, EdMin}}) {
        ed->setReadOnly(true);
        ed->setFixedWidth(70);
        ed->setAlignment(Qt::AlignRight);
        lb->setBuddy(ed);
        sum->addWidget(lb, r, 0);
        sum->addWidget(ed, r, 1);
        sum->addWidget(label(sumPanel, nullptr, QStringLiteral("kA")), r, 2);
        ++r;
    }
    // The empty fourth column takes the spare width, so the values stay next to their texts.
    sum->setColumnStretch(3, 1);

    auto *layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(4, 4, 4, 4);
    // Only the grid has a stretch factor, and the memo's height is fixed below, so extra window
    // height goes to the grid.
    layout->addWidget(SG, 1);
    layout->addWidget(ledPanel);
    layout->addWidget(NoteMemo);
    layout->addWidget(sumPanel);
    NoteMemo->setFixedHeight(64);
    // Each call places the second widget after the first, so the chain must be written in this
    // order, from SG to OkBtn.
    setTabOrder(SG, NoteMemo);
    setTabOrder(NoteMemo, EdMax);
    setTabOrder(EdMax, EdMin);
    setTabOrder(EdMin, OkBtn);
    resize(850, 518);
    setMinimumSize(850, 430);
}

void TB2_02Dlg::FormShow()
{
    TBReportDlg::FormShow();
    LbMax->setText(QStringLiteral("Maks. kortslutningsstrøm for tavlen er"));
    LbMin->setText(QStringLiteral("Mindste nødvendige kortslutningsstrøm ved tavlen er"));
    // The texts arrive while the form is being shown: size their column now, not on the next pass.
    LbMax->parentWidget()->layout()->activate();
}

namespace
{
// A value of the holder's type from kbdat01; "NO" (any case) shows as nothing.
QString holderValue(const QString &AType, int ACol)
{
    QString v;
    GetKbdat01Value(AType, ACol, v);
    return v.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0 ? QString() : v;
}
} // namespace

void ShowB2_02Dlg(const TSkema &Skema, const QStringList &Notes, const QString &LedTermText, double IkMin,
                  double IkMax, const QString &BemText, const QString &LedMinKortText)
{
    // The routine captures by reference, so it works on this call's own arguments and must run
    // before the call returns.
    RunReport(B2_02Dlg, [&](TB2_02Dlg &d) {
        d.setWindowTitle(QStringLiteral("TORVELIN, Kortslutningsbeskyttelse af koblingsudstyr i tavle"));
        d.LedTermLB->setText(LedTermText);
        d.LedMinKortLb->setText(LedMinKortText);
        d.BemLb->setText(BemText);
        d.EdMax->setText(FloatToStrTrim(2, IkMax));
        d.EdMin->setText(FloatToStrTrim(2, IkMin));
        d.NoteMemo->setPlainText(Notes.join('\n'));

        // The order is that of report columns 0 to 12 filled below; a heading moved here needs the
        // cell mapping moved with it.
        static const TReportHeading headings[13] = {
            {"   Ref.", 50, nullptr},
            {"Typenr.", 40, nullptr},
            {"          Art", 100, nullptr},
            {"Un", 60, "2Col5.bmp"},
            {"Ipk", 55, "2col6.bmp"},
            {"Icw", 60, "2Col7.bmp"},
            {"Icn", 60, "2col8.bmp"},
            {"Icc", 60, "2col9.bmp"},
            {" Ref.", 80, nullptr},
            {"Typenr.", 0, nullptr},
            {"   Back-up udstyr", 130, nullptr},
            {"Ikmin", 60, "2col13.bmp"},
            {"Bem", 40, "2col14.bmp"},
        };
        d.SetHeadings(headings);

        // Grid rows are written one by one; the count grows ahead so that one empty row follows.
        int g = 0;
        auto nextRow = [&] {
            ++g;
            // Counting starts above row 0, so the first data row is 1. At g 18 the 20 rows are
            // enough; at g 19 it takes 21, and row 20 is the empty one. The present count is part
            // of the maximum so that filling never shrinks the grid.
            d.SG->SetRowCount(std::max({20, g + 2, d.SG->RowCount()}));
            return g;
        };
        for (int n = 1; n <= Skema.Count(); ++n) {
            const TRekke *row = Skema.GetRekkeNo(n);
            const int r = nextRow();
            // Cells 1 and 3 to 14 in report columns 0 to 12.
            for (int col = 0; col < 13; ++col) {
                // Column 0 takes cell 1, column 1 takes cell 3 and column 12 takes cell 14; cell 2
                // is not shown.
                const int cell = col == 0 ? 1 : col + 2;
                QString text = row->GetCol(cell);
                // Column 9 is the type number of the back-up device, from cell 11; a dash replaces
                // it when ShowBackupType is off.
                if (col == 9 && !ShowBackupType)
                    text = QStringLiteral("-");
                d.SG->SetCells(col, r, text);
            }
            if (const TSymbol *holder = row->Sym) {
                const int h = nextRow();
                d.SG->SetCells(0, h, holder->Name);
                d.SG->SetCells(1, h, holder->TypeText);
                d.SG->SetCells(2, h, holder->FunctionText);
                d.SG->SetCells(3, h, row->Sp);
                d.SG->SetCells(4, h, holderValue(holder->TypeText, 7));
                d.SG->SetCells(5, h, holderValue(holder->TypeText, 8));
                // Only the exact text 230 picks table column 3; every other text, an empty one
                // too, picks 4.
                d.SG->SetCells(6, h, holderValue(holder->TypeText, row->Sp == QLatin1String("230") ? 3 : 4));
                // Columns 7 to 11 repeat the device's row just above, including a dash in column
                // 9; column 12 is not written for the holder.
                for (int col = 7; col <= 11; ++col)
                    d.SG->SetCells(col, h, d.SG->Cells(col, r));
            }
        }
        // The present count is left out here, so a grid that was longer is cut back: g 6 gives 20
        // rows, g 25 gives 27.
        d.SG->SetRowCount(std::max(20, g + 2));
    });
}
