/*
 * Lists the panel's conductors in a grid and lets the user change section, length or type through
 * one combo box laid over the clicked cell. showEvent fills the rows from the global SymbolList; a
 * click goes to SelectCell, which loads the combo box, and a choice or Enter goes to
 * CbChangeValue, which checks it and writes it to both the model and the cell. No row keeps a
 * pointer to its symbol: the names in the first two columns are looked up again for each change,
 * so the cell texts are working data and not mere display. EditRow and the combo box's "col"
 * property remember which cell is being edited.
 */
#include "dimension/run/WireDlg.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/GridColumns.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

// Beregnes and Fast are also read back from the cells: the first stands for a value left to the
// calculation, the second for a conductor that cannot be edited. Changing a text changes those
// tests too.
const QString Beregnes = QStringLiteral("Beregnes");
const QString Fast = QStringLiteral("Fast");
const QString Tilgang = QStringLiteral("TILGANG");
const QString LederFejl = QStringLiteral("TORVELIN, ikke mulig ledertilslutning");
const QString AlFejl = QStringLiteral("TORVELIN, ikke mulig tilslutning af AL");
const QString CRLF = QStringLiteral("\r\n");
// Written with decimal commas; number() turns them into points before converting.
const QStringList Sections = {"1,5", "2,5", "4", "6", "10", "16", "25", "35", "50", "70", "95", "120", "150", "185", "240"};
const QStringList Lengths = {"0,05", "0,1", "0,15", "0,2", "0,25", "0,3", "0,35", "0,4", "0,45", "0,5", "0,55", "0,6"};
// The position in this list is the conductor type stored in the model: 0, 1 or 2. A text found
// nowhere in it is taken as a busbar name, type 3.
const QStringList Types = {QStringLiteral("Bøjelig"), QStringLiteral("Stiv [Cu]"), QStringLiteral("Stiv [Al]")};

QString n2(double v)
{
    return FloatToStrTrim(2, v);
}

// A cell's or editor's number ("," read as "."); -1 when it is none.
double number(QString t, bool *ok = nullptr)
{
    t = t.trimmed();
    ReplaceChar(t, QLatin1Char(','), QLatin1Char('.'));
    bool good = false;
    const double v = t.toDouble(&good);
    if (ok)
        *ok = good && std::isfinite(v);
    return good && std::isfinite(v) ? v : -1.0;
}

// Recognises the supply by its name. A symbol without a predecessor gives false.
bool prevIsTilgang(const TSymbol *s)
{
    return s->ASymbolWire->PrevSymbol && s->ASymbolWire->PrevSymbol->Name == Tilgang;
}

} // namespace

// Builds the window and connects the editor; the rows come when the dialog is shown.
TWireDialog::TWireDialog(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("WireDialog"));
    setWindowTitle(QStringLiteral("Lederdata"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(484, 356);
    setMinimumSize(484, 240);
    auto *heading = new QLabel(QStringLiteral("Ledere i tavlen"), this);
    heading->setObjectName(QStringLiteral("Panel1"));
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignCenter);
    LedGrid = new QTableWidget(19, 5, this); // rows below the header row
    LedGrid->setObjectName(QStringLiteral("LedGrid"));
    LedGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LedGrid->verticalHeader()->hide();
    LedGrid->verticalHeader()->setDefaultSectionSize(17);
    LedGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // A child of the viewport, so that the cell rectangles from visualRect can be used directly as
    // its position.
    Cb = new QComboBox(LedGrid->viewport());
    Cb->setObjectName(QStringLiteral("Cb"));
    // A typed length must not be added to the list by the combo box itself; SelectCell decides
    // what the list holds.
    Cb->setInsertPolicy(QComboBox::NoInsert);
    Cb->hide();
    Cb->setEnabled(false);
    Cb->installEventFilter(this);
    OkBtn = new QPushButton(QStringLiteral("Ok"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    ResetBtn = new QPushButton(QStringLiteral("&Reset ledere"), this);
    ResetBtn->setObjectName(QStringLiteral("ResetBtn"));
    // Otherwise Enter, which ends an edit, could press one of these buttons.
    for (QPushButton *b : {OkBtn, ResetBtn})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ResetBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    auto *v = new QVBoxLayout(this);
    v->addWidget(heading);
    v->addWidget(LedGrid, 1);
    v->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ResetBtn, &QPushButton::clicked, this, [this] {
        // The editor goes first, since it would still show a value from before the reset. The grid
        // is then written again from the model.
        hideEditor();
        if (SymbolList)
            SymbolList->ResetUserData(false, true);
        InitLedGridValues();
    });
    // The table counts its rows from 0, while this class counts from 1 and leaves 0 for the
    // header.
    connect(LedGrid, &QTableWidget::cellClicked, this, [this](int r, int c) { SelectCell(r + 1, c); });
    // This signal comes from a user's choice only, so loading the list in SelectCell changes no
    // data.
    connect(Cb, &QComboBox::activated, this, [this] { CbChangeValue(); });
    // The combo box does not follow the cells by itself: it is moved along while its cell can be
    // seen and hidden once the cell has scrolled out.
    connect(LedGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const int col = LedGrid->currentColumn();
        const QRect r = LedGrid->visualRect(LedGrid->model()->index(EditRow - 1, col < 0 ? 0 : col));
        const bool visible = EditRow > 0 && r.isValid() && LedGrid->viewport()->rect().intersects(r);
        if (visible && col >= 2 && col <= 4 && (!cellText(EditRow, 0).isEmpty() || !cellText(EditRow, 1).isEmpty()))
            placeEditor(EditRow, Cb->property("col").toInt(), 15);
        else
            hideEditor();
    });
}

// The header row and cells never written give an empty text, which the callers read as "not
// filled".
QString TWireDialog::cellText(int ARow, int ACol) const
{
    const QTableWidgetItem *item = ARow > 0 ? LedGrid->item(ARow - 1, ACol) : nullptr;
    return item ? item->text() : QString();
}

void TWireDialog::setCell(int ARow, int ACol, const QString &AText)
{
    // Row 0 is the header row: grid rows count from 1.
    if (ARow > LedGrid->rowCount())
        LedGrid->setRowCount(ARow);
    LedGrid->setItem(ARow - 1, ACol, new QTableWidgetItem(AText));
}

void TWireDialog::showEvent(QShowEvent *e)
{
    const QStringList titles = {QStringLiteral("Fra"), QStringLiteral("Til"), QStringLiteral("Tværsnit [mm2]"),
                                QStringLiteral("Længde [m]"), QStringLiteral("Type")};
    const int widths[] = {65, 65, 80, 70, 60};
    LedGrid->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < 5; ++c)
        LedGrid->setColumnWidth(c, widths[c]);
    // Fetched at each showing, before any cell can be clicked, because SelectCell offers these
    // names as types.
    SkinneNames = SymbolList ? SymbolList->GetSlSkinnerNames() : QStringList();
    InitLedGridValues();
    // The designed widths, wider where the titles or texts need it.
    LedGrid->resizeColumnsToContents();
    for (int c = 0; c < 5; ++c)
        LedGrid->setColumnWidth(c, qMax(widths[c], LedGrid->columnWidth(c)));
    SpreadColumnsOverView(LedGrid);
    GrowWindowForGrids(this, {LedGrid});
    QDialog::showEvent(e);
}

// Writes three groups: internal conductors, the supply conductor and the outgoing circuits, with
// empty rows between them that SelectCell refuses to edit.
void TWireDialog::InitLedGridValues()
{
    if (!SymbolList)
        return;
    int row = 1;
    TSymbol *main = nullptr;
    QList<TSymbol *> trace;
    SymbolList->TraceFromTilgang(trace);
    for (TSymbol *s : trace) {
        if (s->IsTilgang() || s->IsOutput())
            continue;
        // Symbols fed by the supply are left out of the internal group; the first of them supplies
        // the row for the supply conductor.
        if (!prevIsTilgang(s))
            AddLedGridValues(s, row);
        else if (!main)
            main = s;
    }
    // Three internal conductors leave row at 4, so the supply conductor goes to row 5. It moves
    // row to 6, and the step of 2 below starts the outgoing circuits at row 8.
    ++row;
    // With nullptr as the second argument the symbol cannot match it, so the incoming conductor is
    // shown.
    if (main)
        AddAfgLedGridValues(main, nullptr, row);
    row += 2;
    for (TSymbol *e : SymbolList->GetNetOutSymbols())
        if (!e->IsTilgang())
            AddAfgLedGridValues(e, main, row);
    if (row > 10)
        LedGrid->setRowCount(row);
}

void TWireDialog::AddLedGridValues(TSymbol *ASymbol, int &Row)
{
    const TWireInOut &in = *ASymbol->ASymbolWire->WireIn;
    const TSymbol *prev = ASymbol->ASymbolWire->PrevSymbol;
    setCell(Row, 0, prev ? prev->Name : QString());
    setCell(Row, 1, ASymbol->Name);
    // Such a conductor is fixed in all three columns, and SelectCell recognises the row by this
    // text.
    if (ASymbol->IsVigi) {
        for (int c = 2; c <= 4; ++c)
            setCell(Row, c, Fast);
    } else {
        const bool bus = in.WType == 3;
        // Only a section above zero counts as chosen by the user; -1 shows as Beregnes. A busbar
        // has no section to show.
        setCell(Row, 2, bus ? QString() : in.SIntChosen > 0 ? n2(in.SIntChosen) : Beregnes);
        setCell(Row, 3, bus ? Beregnes : n2(in.GetUsedLen()));
        setCell(Row, 4, ConductorTypeName(in.WType, in.WChosenTypeName));
    }
    ++Row;
}

void TWireDialog::AddAfgLedGridValues(TSymbol *ASymbol, TSymbol *ATilSym, int &Row)
{
    const TSymbolWire &w = *ASymbol->ASymbolWire;
    // Chooses the conductor to show: the outgoing one for an ordinary end symbol or for ATilSym
    // itself, otherwise the incoming one from the supply.
    if (!prevIsTilgang(ASymbol) || ASymbol == ATilSym) {
        if (ASymbol->IsOutput()) {
            setCell(Row, 0, w.PrevSymbol ? w.PrevSymbol->Name : QString());
            setCell(Row, 1, ASymbol->Name);
        } else {
            setCell(Row, 0, ASymbol->Name);
            // The empty Til cell is a marker: CbChangeValue then finds the symbol by the Fra name
            // and treats the row as outgoing.
            setCell(Row, 1, QString());
        }
        setCell(Row, 2, w.WireOut->SYdreChosen > 0 ? n2(w.WireOut->SYdreChosen) : Beregnes);
        setCell(Row, 3, n2(w.WireOut->GetUsedLen()));
        setCell(Row, 4, ConductorTypeName(w.WireOut->WType, w.WireIn->WChosenTypeName));
    } else {
        // PrevSymbol cannot be null here, as prevIsTilgang has already required it.
        setCell(Row, 0, w.PrevSymbol->Name);
        setCell(Row, 1, ASymbol->Name);
        setCell(Row, 2, w.WireIn->SYdreChosen > 0 ? n2(w.WireIn->SYdreChosen) : Beregnes);
        setCell(Row, 3, n2(w.WireIn->GetUsedLen()));
        setCell(Row, 4, ConductorTypeName(w.WireIn->WType, w.WireIn->WChosenTypeName));
    }
    ++Row;
}

// Internal means that both ends are named and the Til symbol is neither an output nor fed by the
// supply. SelectCell offers busbars on such rows only.
bool TWireDialog::GridRowIsIntWires(int ARow) const
{
    if (cellText(ARow, 0).isEmpty() || cellText(ARow, 1).isEmpty() || !SymbolList)
        return false;
    const TSymbol *s = SymbolList->GetSymbolByName(cellText(ARow, 1));
    return s && !prevIsTilgang(s) && !s->IsOutput();
}

void TWireDialog::hideEditor()
{
    Cb->hide();
    Cb->setEnabled(false);
}

void TWireDialog::placeEditor(int ARow, int ACol, int AExtra)
{
    const QRect r = LedGrid->visualRect(LedGrid->model()->index(ARow - 1, ACol));
    // The width is at least 65: a 40 wide cell with 15 extra would give 55 and is raised. The
    // height follows the combo box where the low grid rows are too small for it.
    Cb->setGeometry(r.x(), r.y(), qMax(r.width() + AExtra, 65), qMax(r.height(), Cb->sizeHint().height()));
    Cb->show();
    Cb->setEnabled(true);
}

void TWireDialog::SelectCell(int ARow, int ACol)
{
    const bool filled = !cellText(ARow, 0).isEmpty() || !cellText(ARow, 1).isEmpty();
    if (ACol < 2 || ACol > 4 || !filled) {
        hideEditor();
        return;
    }
    EditRow = ARow;
    const QString type = cellText(ARow, 4);
    // Any type text outside the three wire types counts as a busbar here, which includes the text
    // of a fixed row.
    const bool busRow = !type.isEmpty() && !Types.contains(type);
    // A busbar row allows only its type to be changed. The test for Fast also closes the type
    // column of a fixed row, which the first half lets through.
    if ((ACol != 4 && busRow) || cellText(ARow, 3) == Fast) {
        hideEditor();
        return;
    }
    // Kept with the editor because CbChangeValue and the scroll handler need the column later.
    Cb->setProperty("col", ACol);
    Cb->clear();
    // Only lengths may be typed freely; sections and types must come from the list.
    Cb->setEditable(ACol == 3);
    if (ACol == 2)
        Cb->addItems(QStringList{Beregnes} + Sections);
    else if (ACol == 3)
        Cb->addItems(Lengths);
    else
        Cb->addItems(GridRowIsIntWires(ARow) ? Types + SkinneNames : Types);
    // Turning the combo box editable gives it a new line edit, so the filter is installed at each
    // opening; installing it twice on the same object has no added effect.
    if (Cb->isEditable())
        Cb->lineEdit()->installEventFilter(this);
    const QString value = cellText(ARow, ACol);
    // A value outside the standard list, such as a length of 0.33, is added so that the editor
    // opens on what the cell shows.
    if ((ACol == 2 && value != Beregnes) || ACol == 3) {
        bool ok = false;
        number(value, &ok);
        if (ok && Cb->findText(value) < 0)
            ComboInsertSorted(Cb, value);
    }
    const int i = Cb->findText(value);
    Cb->setCurrentIndex(i >= 0 ? i : 0);
    placeEditor(ARow, ACol, 20);
    LedGrid->setCurrentCell(ARow - 1, ACol);
    // The editor takes the keys typed after the click; a typed length replaces the shown one.
    Cb->setFocus(Qt::MouseFocusReason);
    if (Cb->isEditable())
        Cb->lineEdit()->selectAll();
}

// Enter stores the value and is consumed here, so it reaches neither the combo box nor the dialog,
// where it could act a second time.
bool TWireDialog::eventFilter(QObject *o, QEvent *e)
{
    if ((o == Cb || (Cb->isEditable() && o == Cb->lineEdit())) && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CbChangeValue();
            hideEditor();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Carries out one edit. A refused value returns before anything is written, leaving both the model
// and the cell as they were.
void TWireDialog::CbChangeValue()
{
    // Row, column and text are copied before the editor is hidden, so the rest does not depend on
    // its state.
    const int row = EditRow;
    const int col = Cb->property("col").toInt();
    const QString text = Cb->currentText();
    hideEditor();
    if (!SymbolList || row < 1)
        return;
    const QString til = cellText(row, 1);
    TSymbol *s = SymbolList->GetSymbolByName(til.isEmpty() ? cellText(row, 0) : til);
    if (!s)
        return;
    TSymbolWire &w = *s->ASymbolWire;
    // Three cases follow: outgoing uses WireOut, internal uses WireIn with its inner section, and
    // what remains is the supply conductor, using WireIn with its outer section.
    const bool outgoing = til.isEmpty() || s->IsOutput();
    const bool internal = !outgoing && !prevIsTilgang(s) && !s->IsOutput();
    const bool al = cellText(row, 4) == QLatin1String("Stiv [Al]");
    auto refuse = [](const QString &caption, const QString &t) { ShowMessageBox(caption, t); };
    if (col == 2) {
        bool ok = false;
        const double v = number(text, &ok);
        // Tested before ok because this text is no number. The -1 hands the section back to the
        // calculation.
        if (text == Beregnes) {
            (outgoing ? w.WireOut->SYdreChosen : internal ? w.WireIn->SIntChosen : w.WireIn->SYdreChosen) = -1.0;
            setCell(row, 2, text);
            return;
        }
        if (!ok)
            return;
        // An outgoing conductor without a Til name is limited by the symbol's output side, all
        // others by its input side. With a limit of 35, a choice of 50 is refused.
        const double limit = outgoing ? (til.isEmpty() ? s->MaxSlOut : s->MaxSlIn) : s->MaxSlIn;
        const QString head = QStringLiteral("Kan ikke ændre ledertværsnittet til ") + n2(v) + QStringLiteral(" mm2.") + CRLF;
        if (v > limit) {
            refuse(LederFejl, head + QStringLiteral("Største anvendelige ledertværsnit er ") + n2(limit) +
                                  QStringLiteral(" mm2."));
            return;
        }
        // The wished minimum DefSlS applies to internal conductors only.
        if (internal && v < DefSlS) {
            refuse(LederFejl, head + QStringLiteral("Da ønsket min. ledertværsnit er ") + n2(DefSlS) + QStringLiteral(" mm2."));
            return;
        }
        // For aluminium 10 is refused and 16 accepted; the type branch below applies the same rule
        // from the other side.
        if (al && v < 16) {
            refuse(LederFejl, head + QStringLiteral("Ved aluminiumledere må ledertværsnittet ikke være mindre end 16 mm2."));
            return;
        }
        (outgoing ? w.WireOut->SYdreChosen : internal ? w.WireIn->SIntChosen : w.WireIn->SYdreChosen) = v;
        setCell(row, 2, text);
    } else if (col == 3) {
        bool ok = false;
        const double v = number(text, &ok);
        if (!ok)
            return;
        (outgoing ? w.WireOut : w.WireIn)->SLenChosen = v;
        setCell(row, 3, text);
    } else if (col == 4) {
        // Beregnes and the blank cell of a busbar both read as -1, so aluminium can be picked only
        // after a section of at least 16 has been chosen.
        const double section = number(cellText(row, 2));
        const int idx = Types.indexOf(text);
        const int type = idx >= 0 ? idx : 3;
        const QString alText = QStringLiteral("Ved aluminiumledere må ledertværsnittet ikke være mindre end 16 mm2.") +
                               CRLF + QStringLiteral("Sæt ledertværsnittet til 16 mm2 eller mere!");
        if (type == 2 && section < 16) {
            refuse(AlFejl, alText);
            return;
        }
        if (outgoing) {
            w.WireOut->WType = w.WireOut->WChosenType = type;
        } else if (!internal) {
            // Aluminium needs a terminal to itself, so it is refused when the feeding symbol has
            // more than one entry in its out list.
            if (type == 2 && s->SupplySymbol && s->SupplySymbol->GetOutList().size() > 1) {
                refuse(AlFejl, QStringLiteral("Ved aluminiumledere må der kun være en leder i en klemme."));
                return;
            }
            w.WireIn->WType = w.WireIn->WChosenType = type;
        } else {
            TWireInOut &in = *w.WireIn;
            // Must run before WType is overwritten. Leaving a busbar drops the section and length
            // that belonged to it, so the new conductor starts with calculated values.
            if (in.WType == 3) {
                in.SIntCalc = in.SIntChosen = in.SLenChosen = -1.0;
                setCell(row, 2, Beregnes);
                setCell(row, 3, n2(in.GetUsedLen()));
            }
            in.WType = in.WChosenType = type;
            // Cleared for each new type and set again only for a busbar, so no wire keeps an old
            // busbar name.
            in.WChosenTypeName.clear();
            if (type == 3) {
                in.WChosenTypeName = text;
                // A busbar gets the section SkinneS in the model, while the cells show it as
                // AddLedGridValues does: blank section and calculated length.
                in.SIntChosen = SkinneS;
                setCell(row, 3, Beregnes);
                setCell(row, 2, QString());
            }
        }
        setCell(row, 4, text);
    }
}
