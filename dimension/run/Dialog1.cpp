/*
 * Builds and runs the main input window of the temperature calculation: ambient temperature, rated
 * current, supply conductor, internal conductor defaults and the order of outlets on each common
 * unit's branches. The handlers write straight into the run's shared settings and into SymbolList
 * as soon as a field changes, so Cancel does not undo them; it only leaves Abort true. A refused
 * value is answered with a message and the field is set back from the stored one. List boxes
 * mirror the branch lists row by row, and moves there must be followed by SetWireOrder. Code that
 * fills a combo holds fUpdating so that its handler stays quiet.
 */
#include "dimension/run/Dialog1.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"
#include "dimension/run/WireDlg.h"
#include "platform/gui/ModalRunner.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace
{

// The supply is recognised by this component name, which is compared exactly, including case.
const QString Tilgang = QStringLiteral("TILGANG");
const QString LederFejl = QStringLiteral("TORVELIN, ikke mulig ledertilslutning");
const QString AlFejl = QStringLiteral("TORVELIN, ikke mulig tilslutning af AL");
const QString TempFejl = QStringLiteral("TORVELIN, temperaturfejl");
const QString CRLF = QStringLiteral("\r\n");

// The texts are matched against n2 output when a stored section is shown, so they must be written
// just as n2 writes a number.
const QStringList Sections = {"1,5", "2,5", "4", "6", "10", "16", "25", "35", "50", "70", "95", "120", "150", "185", "240"};
// The position in this list is the conductor type stored in WType and WChosenType; reordering the
// texts would change what they mean.
const QStringList SupplyTypes = {QStringLiteral("Bøjelig"), QStringLiteral("Stiv [Cu]"), QStringLiteral("Stiv [Al]")};

// The combo's text as a number ("," read as "."); false when it is none.
bool comboValue(const QComboBox *ACombo, double &AValue)
{
    QString t = ACombo->currentText().trimmed();
    ReplaceChar(t, QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    AValue = t.toDouble(&ok);
    return ok && std::isfinite(AValue);
}

QString n2(double v)
{
    return FloatToStrTrim(2, v);
}

} // namespace

// --- TBranchListBox ---

TBranchListBox::TBranchListBox(QWidget *AParent) : QListWidget(AParent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // With the action set to ignore, Qt does not remove the dragged row from the source list after
    // the drop; MoveOne does that itself.
    setDefaultDropAction(Qt::IgnoreAction);
}

void TBranchListBox::dragEnterEvent(QDragEnterEvent *e)
{
    e->acceptProposedAction();
}

void TBranchListBox::dragMoveEvent(QDragMoveEvent *e)
{
    e->acceptProposedAction();
}

void TBranchListBox::dropEvent(QDropEvent *e)
{
    // The lists move their items through the model, never through the drag's own data.
    auto *source = qobject_cast<TBranchListBox *>(e->source());
    // Set again on the event, since the drag may have proposed a move or copy. A drop from
    // something other than a branch list is accepted but does nothing.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    if (source && OnDropFrom)
        OnDropFrom(source);
}

// --- TDialog1 ---

TDialog1::TDialog1(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("Dialog1"));
    setMinimumHeight(328);
    // Typed combos take free text. NoInsert keeps Enter from adding raw text to the list; the
    // handlers insert the formatted value in its sorted place instead.
    auto combo = [this](QWidget *parent, const char *name, const QStringList &items, bool typed) {
        auto *c = new QComboBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
        c->setEditable(typed);
        if (typed) {
            c->setInsertPolicy(QComboBox::NoInsert);
            // The key reaches the combo box (its line edit only through it): both are watched.
            c->installEventFilter(this);
            c->lineEdit()->installEventFilter(this);
        }
        return c;
    };
    // The first entry asks for the rated current to be calculated; InputIeCbChange recognises it
    // by this text.
    QStringList temps, currents = {QStringLiteral("Beregnes")};
    for (int t = 10; t <= 40; t += 5)
        temps << QString::number(t);
    for (int i = 10; i <= 80; i += 5)
        currents << QString::number(i);

    auto *outer = new QGroupBox(QStringLiteral("Ydre forhold for tavle"), this);
    outer->setObjectName(QStringLiteral("GroupBox1"));
    OTempCb = combo(outer, "OTempCb", temps, true);
    OTempCb->setCurrentText(QStringLiteral("25"));
    InputIeCb = combo(outer, "InputIeCb", currents, true);
    auto *supply = new QGroupBox(QStringLiteral("Tilgangsledning for tavle"), outer);
    supply->setObjectName(QStringLiteral("GroupBox2"));
    InputTypeCb = combo(supply, "InputTypeCb", SupplyTypes, false);
    InputTvCb = combo(supply, "InputTvCb", Sections, false);
    // Labels beside their combos; the combos keep one width so that the texts fit the fixed width.
    auto rows = [this](QGridLayout *grid, const QList<QPair<QString, QComboBox *>> &pairs, int first) {
        for (int i = 0; i < pairs.size(); ++i) {
            auto *label = new QLabel(pairs[i].first, this);
            label->setBuddy(pairs[i].second);
            pairs[i].second->setFixedWidth(84);
            grid->addWidget(label, first + i, 0);
            grid->addWidget(pairs[i].second, first + i, 1);
        }
    };
    auto *sg = new QGridLayout(supply);
    rows(sg, {{QStringLiteral("Ledertype"), InputTypeCb}, {QStringLiteral("Ledertværsnit [mm²]"), InputTvCb}}, 0);
    auto *og = new QGridLayout(outer);
    rows(og, {{QStringLiteral("Aktuel omgivelsestemp. [°C]"), OTempCb},
              {QStringLiteral("Ønsket mærkestrøm for tavle [A]"), InputIeCb}},
         0);
    og->addWidget(supply, 2, 0, 1, 2);

    auto *internal = new QGroupBox(QStringLiteral("Interne ledere i tavlen"), this);
    internal->setObjectName(QStringLiteral("GroupBox3"));
    DTypeCb = combo(internal, "DTypeCb", {QStringLiteral("Bøjelig"), QStringLiteral("Stiv [Cu]")}, false);
    DSlTvCb = combo(internal, "DSlTvCb", Sections, false);
    CSlTvCb = combo(internal, "CSlTvCb", QStringList{QString()} + Sections, false);
    auto *ig = new QGridLayout(internal);
    rows(ig, {{QStringLiteral("Type"), DTypeCb},
              {QStringLiteral("Ønsket min. ledertværsnit foran\noverstrømsbeskyttelsesudstyr\nfor afgående kredse [mm²]"),
               DSlTvCb},
              {QStringLiteral("Ledertværsnit foran overstrøms-\nbeskyttelsesudstyr for afgåen-\nde kredse ønskes til [mm²]"),
               CSlTvCb}},
         0);
    ig->setRowStretch(3, 1);

    auto *units = new QGroupBox(QStringLiteral("Fællesenhed"), this);
    units->setObjectName(QStringLiteral("GroupBox4"));
    Sllistbox = new QListWidget(units);
    Sllistbox->setObjectName(QStringLiteral("Sllistbox"));
    (new QVBoxLayout(units))->addWidget(Sllistbox);
    Sllistbox->setMinimumWidth(80);

    auto *branches = new QHBoxLayout;
    // Pointers to the members, so that one loop can create the widgets and still fill the named
    // fields.
    TBranchListBox **lists[4] = {&Afg1LB, &Afg2LB, &Afg3LB, &Afg4LB};
    QPushButton **ups[4] = {&Up1Btn, &Up2Btn, &Up3Btn, &Up4Btn};
    QPushButton **downs[4] = {&Down1Btn, &Down2Btn, &Down3Btn, &Down4Btn};
    for (int n = 0; n < 4; ++n) {
        auto *g = new QGroupBox(QStringLiteral("Afgrening %1").arg(n + 1), this);
        g->setObjectName(QStringLiteral("AfgGroup%1").arg(n + 1));
        auto *lb = new TBranchListBox(g);
        lb->setObjectName(QStringLiteral("Afg%1LB").arg(n + 1));
        // A drop on the list itself changes nothing; order within a branch is changed with the
        // arrow buttons.
        lb->OnDropFrom = [this, lb](TBranchListBox *source) {
            if (source == lb || !source->currentItem())
                return;
            MoveOne(source, lb);
            // Replaces the selection MoveOne made in the source by its last row; for an emptied
            // list this is -1, no selection.
            source->setCurrentRow(source->count() - 1);
        };
        *lists[n] = lb;
        auto *up = new QPushButton(g);
        up->setObjectName(QStringLiteral("Up%1Btn").arg(n + 1));
        up->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
        up->setToolTip(QStringLiteral("Ryk op"));
        auto *down = new QPushButton(g);
        down->setObjectName(QStringLiteral("Down%1Btn").arg(n + 1));
        down->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
        down->setToolTip(QStringLiteral("Ryk ned"));
        *ups[n] = up;
        *downs[n] = down;
        connect(up, &QPushButton::clicked, this, [this, up] { MoveBtnClick(up); });
        connect(down, &QPushButton::clicked, this, [this, down] { MoveBtnClick(down); });
        auto *moves = new QHBoxLayout;
        moves->addWidget(up);
        moves->addWidget(down);
        moves->addStretch();
        auto *gv = new QVBoxLayout(g);
        gv->addWidget(lb, 1);
        gv->addLayout(moves);
        branches->addWidget(g);
    }

    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Otherwise a button with the focus would take over Enter from the OK button.
        b->setAutoDefault(false);
        return b;
    };
    OkBtn = button("OkBtn", QStringLiteral("&Ok"));
    CancelBtn = button("CancelBtn", QStringLiteral("&Annuller"));
    LedereBtn = button("LedereBtn", QStringLiteral("&Ledere..."));
    ResetBtn = button("ResetBtn", QStringLiteral("&Reset"));
    OkBtn->setDefault(true);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {OkBtn, CancelBtn, LedereBtn, ResetBtn})
        buttons->addWidget(b);
    buttons->addStretch();

    auto *top = new QHBoxLayout;
    top->addWidget(outer);
    top->addWidget(internal);
    branches->insertWidget(0, units);
    auto *left = new QVBoxLayout;
    left->addLayout(top);
    left->addLayout(branches, 1);
    auto *main = new QHBoxLayout(this);
    main->addLayout(left, 1);
    main->addLayout(buttons);

    // The activated signal comes only from the user's choice, so these four handlers do not run
    // when code sets the combo and must be called by hand, as showEvent does.
    connect(OTempCb, &QComboBox::activated, this, [this] { OTempCbChange(); });
    connect(InputIeCb, &QComboBox::activated, this, [this] { InputIeCbChange(); });
    connect(InputTypeCb, &QComboBox::activated, this, [this] { InputTypeCbChange(); });
    connect(InputTvCb, &QComboBox::activated, this, [this] { InputTvCbChange(); });
    // This signal also fires when code changes the index, hence the fUpdating test here and for
    // the two section combos.
    connect(DTypeCb, &QComboBox::currentIndexChanged, this, [this] {
        if (!fUpdating)
            DTypeCbChange();
    });
    connect(DSlTvCb, &QComboBox::currentIndexChanged, this, [this] {
        if (!fUpdating)
            DSlTvCbChange();
    });
    connect(CSlTvCb, &QComboBox::currentIndexChanged, this, [this] {
        if (!fUpdating)
            CSlTvCbChange();
    });
    connect(Sllistbox, &QListWidget::itemClicked, this, [this] { SllistboxClick(); });
    connect(OkBtn, &QPushButton::clicked, this, &TDialog1::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(LedereBtn, &QPushButton::clicked, this, &TDialog1::LedereBtnClick);
    connect(ResetBtn, &QPushButton::clicked, this, &TDialog1::ResetBtnClick);
}

// Needed because Enter in an editable combo would otherwise also press the default button and
// close the window with a half-checked value.
bool TDialog1::eventFilter(QObject *o, QEvent *e)
{
    // Enter in a typed combo applies its text and goes no further (not to the OK button).
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == OTempCb || o == OTempCb->lineEdit())
                OTempCbChange();
            else if (o == InputIeCb || o == InputIeCb->lineEdit())
                InputIeCbChange();
            else
                return QDialog::eventFilter(o, e);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Shows a stored value without running its handler. A text that is not in the list gives index -1,
// an empty selection. The old flag is put back rather than cleared, so a caller already updating
// stays so.
void TDialog1::selectText(QComboBox *ACombo, const QString &AText)
{
    const bool was = fUpdating;
    fUpdating = true;
    ACombo->setCurrentIndex(ACombo->findText(AText));
    fUpdating = was;
}

// Finds the first component in list order that the supply feeds directly. It relies on PrevSymbol,
// so SetWireOrder must have run, and gives null without a list or a match.
TSymbol *TDialog1::mainDevice() const
{
    if (!SymbolList)
        return nullptr;
    for (TSymbol *s : *SymbolList)
        if (s->ASymbolWire->PrevSymbol && s->ASymbolWire->PrevSymbol->Name == Tilgang && s->SupplySymbol)
            return s;
    return nullptr;
}

// The rows of the list box follow SymbolList->SlList, so the row is used as its index; a row
// outside the list gives null.
TSymbol *TDialog1::selectedUnit() const
{
    const int i = Sllistbox->currentRow();
    if (!SymbolList || i < 0 || i >= SymbolList->SlList.size())
        return nullptr;
    return SymbolList->SlList.at(i);
}

// With common units, the first one sets the limit; without them it comes from the whole component
// list. Without a list it is 0, which refuses any positive section.
double TDialog1::maxUsableSection() const
{
    if (!SymbolList)
        return 0;
    if (!SymbolList->SlList.isEmpty())
        return SymbolList->SlList.first()->GetMaxSlmm();
    return SymbolList->GetMaxOverStrSlmm();
}

// Shows the message itself, so a caller only has to restore its field. A section equal to the
// largest is accepted.
bool TDialog1::sectionRefused(double value) const
{
    const double largest = maxUsableSection();
    if (value <= largest)
        return false;
    ShowMessageBox(LederFejl, QStringLiteral("Et ledertværsnit på ") + n2(value) + QStringLiteral(" mm2 kan ikke anvendes.") +
                                  CRLF + QStringLiteral("Største anvendelige ledertværsnit er ") + n2(largest) +
                                  QStringLiteral(" mm2."));
    return true;
}

void TDialog1::setVisible(bool visible)
{
    // Centred on the screen at every showing, by its own area: left to the dialog, a showing
    // after the first is placed by a guess at the window manager's frame and lands lower.
    if (visible && !isVisible()) {
        // A window not yet given a size must get its natural one first, or it would be centred by
        // the wrong measure.
        if (!testAttribute(Qt::WA_Resized))
            adjustSize();
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s) {
            QRect r(QPoint(0, 0), size());
            r.moveCenter(s->availableGeometry().center());
            setGeometry(r);
        }
    }
    QDialog::setVisible(visible);
}

// Runs at each showing. The common units must be listed before the branches can be filled, and the
// model is read afresh for the supply conductor.
void TDialog1::showEvent(QShowEvent *e)
{
    setWindowTitle(QStringLiteral("TORVELIN 3 , Temperaturberegning og bestemmelse af mærkestrøm"));
    // Stays true unless OK is pressed, so closing the window in another way counts as a stop.
    Abort = true;
    ResetDialog();
    fUpdating = true;
    Sllistbox->clear();
    if (SymbolList)
        for (TSymbol *s : SymbolList->SlList)
            Sllistbox->addItem(s->Name);
    Sllistbox->setCurrentRow(Sllistbox->count() > 0 ? 0 : -1);
    // Makes the remembered row differ from the current one, or SllistboxClick would think the
    // branches already shown: for row 0 it becomes -1.
    OldSlLbIdx = Sllistbox->currentRow() - 1;
    fUpdating = false;
    SllistboxClick();
    // The supply conductor of the first device after the supply.
    TSymbol *main = nullptr;
    if (SymbolList)
        for (TSymbol *s : *SymbolList)
            if (s->SupplySymbol && s->SupplySymbol->Name == Tilgang) {
                main = s;
                break;
            }
    const QString tv = main ? n2(main->ASymbolWire->WireIn->SYdreChosen) : QString();
    // A section that is not chosen, or not in the list, is shown as 6, and the handler called next
    // writes the shown value to the model.
    selectText(InputTvCb, Sections.contains(tv) ? tv : QStringLiteral("6"));
    InputTvCbChange();
    const int type = main ? main->ASymbolWire->WireIn->WChosenType : 1;
    // Only types 0 to 2 have an entry here; any other stored value is shown as type 1.
    InputTypeCb->setCurrentIndex(type >= 0 && type <= 2 ? type : 1);
    InputTypeCbChange();
    QDialog::showEvent(e);
}

// Brings the defaults into range and shows them. It is called at each showing as well as by the
// Reset button, so the ambient temperature starts from 25.0 both times.
void TDialog1::ResetDialog()
{
    fUpdating = true;
    if (DefLType < 0 || DefLType > 1)
        DefLType = 0;
    // 240 is the largest section on offer and values under 0.75 count as unset, which includes -1;
    // both cases become 1.5.
    if (DefSlS < 0.75 || DefSlS > 240)
        DefSlS = 1.5;
    DTypeCb->setCurrentIndex(DefLType);
    selectText(DSlTvCb, n2(RoundTo2Dec(DefSlS)));
    // The first entry is the empty text and means no fixed section. A stored value that is not on
    // offer is shown the same way.
    if (DefSlS2 == -1.0 || CSlTvCb->findText(n2(DefSlS2)) < 0)
        CSlTvCb->setCurrentIndex(0);
    else
        selectText(CSlTvCb, n2(DefSlS2));
    fUpdating = false;
    // The handler was held back while updating, so it is called here to bring DefSlS2 and the
    // enabled state of the other combo in line.
    CSlTvCbChange();
    DTemp = MaxDTemp;
    OTemp = 25.0;
    const int i = ComboInsertSorted(OTempCb, FloatToStrTrim(1, OTemp));
    OTempCb->setCurrentIndex(i);
}

// Fills the four branch boxes from the selected unit. A second click on the same row returns early
// and so keeps the selections; the moves keep boxes and lists in step, so no refill is needed.
void TDialog1::SllistboxClick()
{
    const int i = Sllistbox->currentRow();
    TSymbol *unit = selectedUnit();
    if (i < 0 || i == OldSlLbIdx || !unit)
        return;
    const int order[4] = {2, 1, 3, 4};
    QListWidget *boxes[5] = {nullptr, Afg1LB, Afg2LB, Afg3LB, Afg4LB};
    for (int n = 1; n <= 4; ++n)
        boxes[n]->clear();
    for (int n : order)
        for (TSymbol *o : unit->SlList.GetListNo(n))
            boxes[n]->addItem(o->Name);
    OldSlLbIdx = i;
    for (int n = 1; n <= 4; ++n)
        boxes[n]->setCurrentRow(boxes[n]->count() > 0 ? 0 : -1);
}

// Accepts a comma or a point and stores the temperature only after the checks. On a refusal the
// field goes back to OTemp, which has not been changed.
void TDialog1::OTempCbChange()
{
    QString text = OTempCb->currentText();
    ReplaceChar(text, QLatin1Char(','), QLatin1Char('.'));
    OTempCb->setCurrentText(text);
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        ShowMessageBox(TempFejl, QLatin1Char('"') + text + QStringLiteral("\" er ikke en gyldig temperatur!"));
        OTempCb->setCurrentIndex(ComboInsertSorted(OTempCb, FloatToStrTrim(1, OTemp)));
        return;
    }
    if (v == OTemp) {
        // The setting stays; the field still shows it as every other temperature is shown.
        OTempCb->setCurrentText(FloatToStrTrim(1, v));
        return;
    }
    // DTemp is the wanted temperature inside the panel; an ambient temperature equal to it is
    // still accepted.
    if (v > DTemp) {
        ShowMessageBox(TempFejl, QStringLiteral("Omgivelsestemperaturen må ikke være større end den ønskede interne "
                                                "tavletemperatur."));
        OTempCb->setCurrentIndex(ComboInsertSorted(OTempCb, FloatToStrTrim(1, OTemp)));
        return;
    }
    // Shown with at most one decimal, while OTemp keeps the value as typed.
    const QString t = FloatToStrTrim(1, v);
    OTempCb->setCurrentIndex(ComboInsertSorted(OTempCb, t));
    OTemp = v;
    OTempCb->setCurrentText(t);
}

// Stores the wanted rated current. The text "Beregnes" is stored as 1000.0, so there is no
// separate flag for a calculated current.
void TDialog1::InputIeCbChange()
{
    QString text = InputIeCb->currentText().trimmed();
    ReplaceChar(text, QLatin1Char(','), QLatin1Char('.'));
    if (text == QLatin1String("Beregnes")) {
        InputIe = 1000.0;
        return;
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        ShowMessageBox(QStringLiteral("TORVELIN, indtastningsfejl"),
                       QLatin1Char('"') + text + QStringLiteral("\" er ikke en gyldig strøm!"));
        InputIeCb->setCurrentIndex(ComboInsertSorted(InputIeCb, FloatToStrTrim(1, InputIe)));
        return;
    }
    if (v != InputIe) {
        const QString t = FloatToStrTrim(1, v);
        InputIeCb->setCurrentIndex(ComboInsertSorted(InputIeCb, t));
        InputIe = v;
        InputIeCb->setCurrentText(t);
    }
}

// Shows the reason, then lets SetInputCb restore the fields. That call runs InputTvCbChange, which
// may refuse again and come back here; fInputRepair ends the circle.
void TDialog1::refusedInput(const QString &ACaption, const QString &AText)
{
    // Putting a refused value back must not ask again when the stored conductor itself fails
    // the same rule: one message per change.
    if (fInputRepair)
        return;
    ShowMessageBox(ACaption, AText);
    fInputRepair = true;
    SetInputCb();
    fInputRepair = false;
}

// Checks the new type against the shown section and the supply terminal before storing it. Without
// a main device the rules that can be checked still apply, but nothing is stored.
void TDialog1::InputTypeCbChange()
{
    double value = -1;
    if (!comboValue(InputTvCb, value))
        value = -1;
    const int type = SupplyTypes.indexOf(InputTypeCb->currentText());
    TSymbol *main = mainDevice();
    // Type 2 is aluminium, by the order of SupplyTypes: 10 mm² is refused, 16 mm² passes.
    if (type == 2 && value < 16) {
        refusedInput(AlFejl, QStringLiteral("Ved aluminiumledere må ledertværsnittet ikke være mindre end 16 mm2.") +
                                 CRLF + QStringLiteral("Sæt ledertværsnittet til 16 mm2 eller mere!"));
        return;
    }
    // More than one outlet on the supply means several conductors in its terminal, which is not
    // allowed for aluminium.
    if (type == 2 && main && main->SupplySymbol && main->SupplySymbol->GetOutList().size() > 1) {
        refusedInput(AlFejl, QStringLiteral("Ved aluminiumledere må der kun være en leder i en klemme."));
        return;
    }
    if (main && type >= 0) {
        main->ASymbolWire->WireIn->WType = type;
        main->ASymbolWire->WireIn->WChosenType = type;
    }
}

// Stores the supply section on the main device and raises the internal section of the devices fed
// by the supply to at least the same. Both limits are tested first, so a refusal leaves the model
// untouched.
void TDialog1::InputTvCbChange()
{
    double value = 0;
    if (!comboValue(InputTvCb, value))
        return;
    TSymbol *main = mainDevice();
    if (main && value > main->MaxSlIn) {
        refusedInput(LederFejl, QStringLiteral("Kan ikke ændre ledertværsnittet til ") + n2(value) +
                                    QStringLiteral(" mm2.") + CRLF + QStringLiteral("Største anvendelige ledertværsnit er ") +
                                    n2(main->MaxSlIn) + QStringLiteral(" mm2."));
        return;
    }
    if (InputTypeCb->currentText() == QLatin1String("Stiv [Al]") && value < 16) {
        refusedInput(LederFejl, QStringLiteral("Kan ikke ændre ledertværsnittet til ") + n2(value) +
                                    QStringLiteral(" mm2.") + CRLF +
                                    QStringLiteral("Ved aluminiumledere må ledertværsnittet ikke være mindre end 16 mm2."));
        return;
    }
    if (!main)
        return;
    TWireInOut &in = *main->ASymbolWire->WireIn;
    in.SYdreChosen = value;
    // When the chosen section is below the calculated one, the main device's internal section is
    // left alone. With SYdreCalc 10 and a choice of 6, the main device is skipped, while another
    // device at 4 goes up to 6.
    const bool skipMain = value < in.SYdreCalc;
    for (TSymbol *s : *SymbolList) {
        if (!s->SupplySymbol || s->SupplySymbol->Name != Tilgang || (skipMain && s == main))
            continue;
        TWireInOut &w = *s->ASymbolWire->WireIn;
        // Only ever raises: a larger choice made by the user is kept, and -1, not chosen, is
        // replaced.
        if (w.SIntChosen < value)
            w.SIntChosen = value;
    }
}

// Shows the stored supply conductor again, after a refusal, the conductor window or a reset. It
// ends in InputTvCbChange, so the shown section is also written back to the model.
void TDialog1::SetInputCb()
{
    TSymbol *main = mainDevice();
    if (!main) {
        selectText(InputTvCb, QStringLiteral("6"));
        InputTvCbChange();
        return;
    }
    const TWireInOut &in = *main->ASymbolWire->WireIn;
    // The type goes in before the section because InputTvCbChange reads this combo for its
    // aluminium rule.
    selectText(InputTypeCb, ConductorTypeName(in.WType, in.WChosenTypeName));
    const QString tv = n2(in.SYdreChosen);
    selectText(InputTvCb, Sections.contains(tv) ? tv : QStringLiteral("6"));
    InputTvCbChange();
}

// The combo has two entries, stored as 0 for flexible and 1 for rigid copper.
void TDialog1::DTypeCbChange()
{
    DefLType = DTypeCb->currentText() == QLatin1String("Bøjelig") ? 0 : 1;
}

// A new minimum section makes earlier conductor choices void, so they are cleared; temperatures
// and chosen lengths are kept.
void TDialog1::DSlTvCbChange()
{
    double value = 0;
    if (!comboValue(DSlTvCb, value))
        return;
    if (sectionRefused(value)) {
        selectText(DSlTvCb, n2(DefSlS));
        return;
    }
    if (SymbolList)
        SymbolList->ResetUserData(false, false);
    // Must follow the reset, which sets DefSlS to 4.0 itself.
    DefSlS = value;
    if (!Sections.contains(InputTvCb->currentText()))
        selectText(InputTvCb, QStringLiteral("6"));
    // The reset has also cleared the supply section, so it is written again from the combo.
    InputTvCbChange();
}

// A fixed section takes the place of the minimum: while one is chosen, the minimum combo is
// disabled. The empty entry stores -1.0 and enables it again.
void TDialog1::CSlTvCbChange()
{
    if (CSlTvCb->currentText().isEmpty()) {
        DefSlS2 = -1.0;
        DSlTvCb->setEnabled(true);
        return;
    }
    double value = 0;
    if (!comboValue(CSlTvCb, value))
        return;
    if (sectionRefused(value)) {
        // Goes back to the previous choice; -1.0 has no text of its own in the list and is shown
        // as the empty entry.
        if (DefSlS2 == -1.0)
            selectText(CSlTvCb, QString());
        else
            selectText(CSlTvCb, n2(DefSlS2));
        return;
    }
    DefSlS2 = value;
    DSlTvCb->setEnabled(false);
}

// Finds branch and direction from the button, then swaps two neighbours in the model and in the
// box: row 2 moved up changes places with row 1.
void TDialog1::MoveBtnClick(QPushButton *ABtn)
{
    QPushButton *ups[4] = {Up1Btn, Up2Btn, Up3Btn, Up4Btn};
    QPushButton *downs[4] = {Down1Btn, Down2Btn, Down3Btn, Down4Btn};
    QListWidget *boxes[4] = {Afg1LB, Afg2LB, Afg3LB, Afg4LB};
    int n = -1;
    bool up = false;
    for (int k = 0; k < 4; ++k) {
        if (ABtn == ups[k]) {
            n = k;
            up = true;
        } else if (ABtn == downs[k]) {
            n = k;
        }
    }
    TSymbol *unit = selectedUnit();
    if (n >= 0 && unit) {
        QListWidget *box = boxes[n];
        TInOutList &list = unit->SlList.GetListNo(n + 1);
        const int i = box->currentRow();
        const int j = up ? i - 1 : i + 1;
        // Both rows must exist in both places, so a press at the top or bottom, or without a
        // selection, moves nothing.
        if (i >= 0 && j >= 0 && j < box->count() && j < list.size() && i < list.size()) {
            list.swapItemsAt(i, j);
            QListWidgetItem *item = box->takeItem(i);
            box->insertItem(j, item);
            box->setCurrentRow(j);
        }
    }
    // The feeding chain follows the order in the branch, so links and lengths are set anew.
    if (SymbolList)
        SymbolList->SetWireOrder();
}

// Moves the selected outlet to the end of another branch of the same unit. The box row is used as
// the index in the branch list, so both must change together.
void TDialog1::MoveOne(QListWidget *ASource, QListWidget *ATarget)
{
    TSymbol *unit = selectedUnit();
    const int i = ASource->currentRow();
    if (i >= 0 && unit) {
        // The supply has a single branch, so the move is refused before the lists are touched.
        if (unit->Name == Tilgang) {
            ShowMessageBox(QStringLiteral("TORVELIN, Information"), QStringLiteral("Tilgangen kan kun have en afgrening."));
            return;
        }
        auto branchOf = [this](QListWidget *lb) { return lb == Afg1LB ? 1 : lb == Afg2LB ? 2 : lb == Afg3LB ? 3 : 4; };
        TInOutList &from = unit->SlList.GetListNo(branchOf(ASource));
        TInOutList &to = unit->SlList.GetListNo(branchOf(ATarget));
        if (i < from.size()) {
            to.append(from.takeAt(i));
            ATarget->addItem(ASource->item(i)->text());
            // takeItem hands the item over to the caller, which must delete it; its text has
            // already been copied to the target.
            delete ASource->takeItem(i);
            ASource->setCurrentRow(ASource->count() > 0 ? qMax(0, i - 1) : -1);
            ATarget->setCurrentRow(ATarget->count() - 1);
        }
    }
    if (SymbolList)
        SymbolList->SetWireOrder();
}

void TDialog1::LedereBtnClick()
{
    if (SymbolList) {
        // The order is needed: SetDefaultLedType tells supply conductors from internal ones by the
        // links SetWireOrder makes.
        SymbolList->SetWireOrder();
        SymbolList->SetDefaultLedType();
    }
    {
        TWireDialog dlg;
        wex::gui::execModal(dlg);
    }
    // The defaults and the supply conductor are shown again from the stored values, as they may
    // have changed while the conductor window was open.
    selectText(DSlTvCb, n2(DefSlS));
    fUpdating = true;
    DTypeCb->setCurrentIndex(DefLType >= 0 && DefLType <= 1 ? DefLType : 0);
    fUpdating = false;
    SetInputCb();
}

// The model is cleared first, then the fields are filled from it. The cleared supply section is
// -1, which is not on offer, so SetInputCb shows 6 and stores it.
void TDialog1::ResetBtnClick()
{
    if (SymbolList)
        SymbolList->ResetUserData(true, true);
    ResetDialog();
    SetInputCb();
}

// OK leads through the conductor window first, so its set-up is done before the calculation. Abort
// is cleared only after that, just before the dialog closes.
void TDialog1::OkBtnClick()
{
    LedereBtnClick();
    Abort = false;
    accept();
}
