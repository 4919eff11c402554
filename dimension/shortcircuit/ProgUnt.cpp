/*
 * Builds and manages two dialogs, each reached through one global pointer: a modeless progress
 * window and a modal grid of a schema. A TWorkingWindow creates the progress window if there is
 * none, remembers whether it did, and frees only its own. ShowProgress paints the window and pumps
 * the event queue under a guard, because events handled there may call it again. The schema viewer
 * exists only while ShowSkemaDialog runs.
 */
#include "dimension/shortcircuit/ProgUnt.h"

#include "platform/gui/ModalRunner.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TProgDlg *ProgDlg = nullptr;
TSkemaDialog *SkemaDialog = nullptr;

namespace
{
QLabel *sunken(QWidget *parent, const QString &name, int pointSize, bool bold)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    return l;
}
} // namespace

TProgDlg::TProgDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName("ProgDlg");
    setWindowTitle("ProgDlg");
    auto *panel1 = new QFrame(this);
    panel1->setObjectName("Panel1");
    panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2 = sunken(panel1, "Panel2", 10, true);
    Panel2->setText(QStringLiteral("Skriver data til projekt"));
    Panel3 = sunken(panel1, "Panel3", 8, false);
    // Label1 is a child of Panel3, which has no layout, so it keeps the position set by move
    // below.
    Label1 = new QLabel(QStringLiteral("Skriver data for :"), Panel3);
    Label1->setObjectName("Label1");
    QFont f = Label1->font();
    f.setBold(true);
    Label1->setFont(f);
    Label1->move(4, 8);
    auto *inner = new QVBoxLayout(panel1);
    inner->setContentsMargins(4, 4, 4, 4);
    inner->addWidget(Panel2);
    inner->addWidget(Panel3, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(panel1);
    Panel2->setMinimumHeight(25);
    Panel3->setMinimumHeight(57);
    resize(288, 98);
}

// The pointer has to be nulled, since Show and ShowProgress take any non-null value for a living
// window. Calling this without a window does nothing.
void FreeProgDlg()
{
    delete ProgDlg;
    ProgDlg = nullptr;
}

void ShowProgress()
{
    // The guard must be a named object that lives to the end of the function: it has to be held
    // while processEvents runs below.
    const TProgressGuard guard;
    if (!guard || !ProgDlg)
        return;
    ProgDlg->setWindowTitle(QStringLiteral("TORVELIN"));
    ProgDlg->Label1->clear();
    ProgDlg->Panel2->setText(QStringLiteral("Arbejder"));
    ProgDlg->show();
    // Paints at once, as the long step that follows may not return to the event loop for a while.
    ProgDlg->repaint();
    // A handler run here could free the window, so ProgDlg is not touched after this call.
    QCoreApplication::processEvents();
}

TSkemaDialog::TSkemaDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName("SkemaDialog");
    setSizeGripEnabled(true);
    StrG = new QTableWidget(this);
    StrG->setObjectName("StrG");
    StrG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StrG->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StrG->horizontalHeader()->setDefaultSectionSize(45);
    StrG->verticalHeader()->setDefaultSectionSize(16);
    StrG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName("CloseBtn");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(StrG, 1);
    layout->addWidget(buttons);
    resize(609, 406);
}

// Does nothing unless the viewer exists, so ShowSkemaDialog creates it first. Schema rows and
// columns count from 1 and grid cells from 0, hence the r - 1 and c - 1 below.
void FillSkemaGrid(const TSkema &Skema)
{
    if (!SkemaDialog)
        return;
    SkemaDialog->setWindowTitle(Skema.Title);
    QTableWidget *g = SkemaDialog->StrG;
    const int n = Skema.GetMaxColNoms();
    // The grid's own headers are the fixed row and column: "kol. c" and "Rek. r".
    g->clear();
    // The counts must be set before the labels, because the grid takes labels only for columns and
    // rows it has. One blank row and column are added at the end: a schema of 3 rows by 5 columns
    // gives a 4 by 6 grid.
    g->setRowCount(Skema.Count() + 1);
    g->setColumnCount(n + 1);
    QStringList cols, rows;
    for (int c = 1; c <= n + 1; ++c)
        cols << (c <= n ? QStringLiteral("kol. %1").arg(c) : QString());
    for (int r = 1; r <= Skema.Count() + 1; ++r)
        rows << (r <= Skema.Count() ? QStringLiteral("Rek. %1").arg(r) : QString());
    g->setHorizontalHeaderLabels(cols);
    g->setVerticalHeaderLabels(rows);
    for (int r = 1; r <= Skema.Count(); ++r) {
        const TRekke *row = Skema.GetRekkeNo(r);
        // The grid takes ownership of each item. Rows shorter than the widest one leave their last
        // cells without an item.
        for (int c = 1; c <= row->Count(); ++c)
            g->setItem(r - 1, c - 1, new QTableWidgetItem(row->GetCol(c)));
    }
}

void ShowSkemaDialog(const TSkema &Skema)
{
    // Deletes the dialog and clears the pointer on every way out, also when filling or running it
    // throws.
    struct Reset {
        ~Reset()
        {
            delete SkemaDialog;
            SkemaDialog = nullptr;
        }
    } reset;
    SkemaDialog = new TSkemaDialog(QApplication::activeWindow());
    FillSkemaGrid(Skema);
    wex::gui::execModal(*SkemaDialog);
}

TWorkingWindow::TWorkingWindow() { Show(); }

TWorkingWindow::~TWorkingWindow() { Close(); }

// Ownership is taken only when the window is made here. With nested scopes the inner one just
// refreshes the outer one's window and leaves it open at its end.
void TWorkingWindow::Show()
{
    if (!ProgDlg) {
        ProgDlg = new TProgDlg(QApplication::activeWindow());
        own_ = true;
    }
    ShowProgress();
}

// Clearing own_ makes a second call harmless, so the destructor may follow an explicit Close. A
// later Show can take ownership again.
void TWorkingWindow::Close()
{
    if (own_)
        FreeProgDlg();
    own_ = false;
}
