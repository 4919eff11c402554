/*
 * Fills the grid of report 3.02 from the schema passed in. ShowB3_02Dlg gives RunReport the dialog
 * pointer and a callback that sets the title, notes, headings and cells. Rows that name an add-on
 * module are reworded while they are copied, so the schema itself is left as it was. The
 * constructor ties the form to B3_02Back and lays out the grid above the note box.
 */
#include "dimension/shortcircuit/DlgB3_02.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/model/SymbolList.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

bool B3_02Back = false;
TB3_02Dlg *B3_02Dlg = nullptr;

TB3_02Dlg::TB3_02Dlg(QWidget *AOwner) : TBReportDlg(&B3_02Back, AOwner)
{
    setObjectName(QStringLiteral("B3_02Dlg"));
    MarkNoteRows = true;
    auto *layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(SG, 1);
    layout->addWidget(NoteMemo);
    NoteMemo->setFixedHeight(76);
    resize(850, 439);
    setMinimumSize(850, 432);
}

namespace
{
// A component of the drawing that is an add-on module (mounted on the device before it).
bool isAddOnModule(const QString &AName)
{
    // Without a symbol list, or for an empty or unknown name, the answer is false and the row is
    // shown like that of an ordinary component.
    const TSymbol *s = SymbolList && !AName.isEmpty() ? SymbolList->GetSymbolByName(AName) : nullptr;
    return s && s->IsVigi;
}
} // namespace

void ShowB3_02Dlg(const TSkema &Skema, const QStringList &Notes)
{
    RunReport(B3_02Dlg, [&](TB3_02Dlg &d) {
        d.setWindowTitle(QStringLiteral("TORVELIN, Kortslutningsbeskyttelse af interne ledere i tavle"));
        d.NoteMemo->setPlainText(Notes.join('\n'));

        static const TReportHeading headings[13] = {
            {"    Fra", 55, nullptr},
            {"    Til", 50, nullptr},
            {" Ledertype", 60, nullptr},
            {"Op. kort. sikker", 60, "3col4.bmp"},
            {"S", 40, "3col5.bmp"},
            {"Icw", 60, "3col6.bmp"},
            {"   Ref.", 80, nullptr},
            {"Typenr.", 0, nullptr},
            {"    Art af kb.-udstyr", 130, nullptr},
            {"I2t", 60, "3col10.bmp"},
            {"U", 60, "3col11.bmp"},
            {"Ikmin", 60, "3col12.bmp"},
            {"Bem", 55, "3col13.bmp"},
        };
        d.SetHeadings(headings);

        const int rows = Skema.Count();
        // A schema of 5 rows gives 20 grid rows, one of 30 rows gives 32.
        d.SG->SetRowCount(std::max(20, rows + 2));
        // Schema rows and columns count from 1 and grid columns from 0, so schema cell (n, c) goes
        // to grid cell (c - 1, n). Grid row 0 is not written by this loop.
        for (int n = 1; n <= rows; ++n) {
            const TRekke *row = Skema.GetRekkeNo(n);
            const int cells = std::min(13, row->Count());
            const bool module = isAddOnModule(row->GetCol(2));
            for (int c = 1; c <= cells; ++c) {
                QString text = row->GetCol(c);
                // A module keeps columns 1 and 2, says "Monteret" in column 3 and is blank from
                // column 4 on. For other components column 8 turns into "-" when ShowBackupType is
                // off.
                if (module && c == 3)
                    text = QStringLiteral("Monteret");
                else if (module && c > 3)
                    text.clear();
                else if (!module && c == 8 && !ShowBackupType)
                    text = QStringLiteral("-");
                d.SG->SetCells(c - 1, n, text);
            }
        }
    });
}
