/*
 * Runs the modal set-up dialog for one import: the user picks the mode, maps source fields to
 * target fields, chooses the key field and, where revision fields exist, a revision number. An
 * entry function binds the record and the table, sets the first Step and runs the dialog; from
 * then on Step decides what Next, Back and Import do. On the field pages a target field sits
 * either in ListBox1 (free) or in column 0 of StringGrid1 beside its source field, and Next is
 * enabled once something is mapped. Leaving a field page turns the grid into the record's MapList,
 * which the key page and the saved set-up rely on. The preview columns are read from the open
 * source by MoreBtnClick, mostly through queued clicks that run after the page is built. The
 * dialog ends with 1 to import, 2 for cancel and 4 for going back from the first page.
 */
#include "impexp/Impsetup.h"

#include "core/StrDiv.h"
#include "core/Wexutils.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/db/IndexDefs.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// Hands the same pointer back with its own type, so a widget can be created, named and assigned in
// one expression.
template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

using WaitCursor = wex::gui::ScopedCursor;

// Marks a drag as one started by this dialog; eventFilter refuses drags without it. The data is
// just "list" or "grid", the side the drag came from. Which entry is dragged travels in
// DragFromIndex or DragFromRow instead.
const char *kDragMime = "application/x-wex-importfield";

// Draws the warning mark of a target field shorter than its source at the cell's right edge.
class MarkDelegate : public QStyledItemDelegate
{
public:
    // The form is the parent because a view does not take ownership of its delegate; the delegate
    // is thus freed with the form.
    MarkDelegate(TImportSetupForm *form) : QStyledItemDelegate(form), form_(form) {}
    // The standard cell is painted first so that the mark lies on top of it. The mark is worked
    // out at each paint and stored nowhere, so after a change of mapping a repaint is enough.
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(p, opt, index);
        // Row 0 is the heading, and column 0 alone holds target fields.
        if (index.column() != 0 || index.row() < 1)
            return;
        const QString mark = form_->SizeMark(index.row());
        if (mark.isEmpty())
            return;
        const QFontMetrics fm(opt.font);
        // The box is 2 pixels wider than the text and leaves a narrow gap at the right. With a
        // right edge of 138 and a text 30 wide it starts at 104, is 32 wide and so ends at 135.
        QRect r(opt.rect.right() - fm.horizontalAdvance(mark) - 4, opt.rect.top() + 2,
                fm.horizontalAdvance(mark) + 2, opt.rect.height() - 4);
        // The painter is shared with the other cells of the view, so pen changes have to be undone
        // before returning.
        p->save();
        p->fillRect(r, Qt::red);
        p->setPen(Qt::white);
        p->drawText(r, Qt::AlignCenter, mark);
        p->restore();
    }

private:
    TImportSetupForm *form_;
};

// Surrounding spaces are allowed: " 12 " gives 12. An empty text, "12a", "1.5" or a number beyond
// 64 bits returns false, and v must not be used then.
bool IsWholeNumber(const QString &s, qlonglong &v)
{
    bool ok = false;
    v = s.trimmed().toLongLong(&ok);
    return ok;
}

// Revision numbers compare as numbers when both are numbers, else in natural order.
bool RevisionGreater(const QString &a, const QString &b)
{
    // x and y are read only when both conversions succeeded; when the first fails the second is
    // not even tried. As numbers "10" is greater than "9", which a plain text comparison would
    // turn round.
    qlonglong x, y;
    if (IsWholeNumber(a, x) && IsWholeNumber(b, y))
        return x > y;
    return NaturalGreater(a, b);
}
} // namespace

// Builds the pages once and wires the signals. No import is bound at this point, the entry
// functions do that later, which is why the handlers storing into ImpRecord test it first.
TImportSetupForm::TImportSetupForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportSetupForm"));
    setWindowTitle(LangText(32));
    auto *top = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    top->addWidget(pages_, 1);

    // mode page
    ImportModePanel = named(new QWidget, "ImportModePanel");
    auto *ml = new QVBoxLayout(ImportModePanel);
    ImportModeLab1 = named(new QLabel(ImportModePanel), "ImportModeLab1");
    ImportModeLab2 = named(new QLabel(ImportModePanel), "ImportModeLab2");
    for (QLabel *l : {ImportModeLab1, ImportModeLab2}) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
    }
    chkUpdate = named(new QCheckBox(ImportModePanel), "chkUpdate");
    chkNullUpdates = named(new QCheckBox(ImportModePanel), "chkNullUpdates");
    chkAddNew = named(new QCheckBox(ImportModePanel), "chkAddNew");
    chkDelete = named(new QCheckBox(ImportModePanel), "chkDelete");
    rbUpdate = named(new QRadioButton(ImportModePanel), "rbUpdate");
    rbUpdateAppend = named(new QRadioButton(ImportModePanel), "rbUpdateAppend");
    // The two radio buttons are put into no layout, and ShowImportModeOptions hides them again
    // each time it runs.
    rbUpdate->hide();
    rbUpdateAppend->hide();
    ml->addStretch();
    ml->addWidget(ImportModeLab1);
    ml->addWidget(ImportModeLab2);
    auto *boxes = new QGridLayout;
    boxes->setColumnStretch(0, 1);
    boxes->setColumnStretch(3, 1);
    // Column 1 serves as an indent: the other boxes span columns 1 and 2, while chkNullUpdates
    // starts in column 2 and so appears as a sub-option of chkUpdate.
    boxes->setColumnMinimumWidth(1, 18);
    boxes->addWidget(chkUpdate, 0, 1, 1, 2);
    boxes->addWidget(chkNullUpdates, 1, 2);
    boxes->addWidget(chkAddNew, 2, 1, 1, 2);
    boxes->addWidget(chkDelete, 3, 1, 1, 2);
    ml->addLayout(boxes);
    ml->addStretch();
    // Done before the signals are connected, so no handler runs. ShowImportModeOptions replaces
    // these states with those of the record.
    for (QCheckBox *c : {chkUpdate, chkAddNew, chkDelete, chkNullUpdates})
        c->setChecked(true);
    pages_->addWidget(ImportModePanel);

    // field and key page
    FieldsetupPanel = named(new QWidget, "FieldsetupPanel");
    auto *fl = new QGridLayout(FieldsetupPanel);
    Fieldsetuplab = named(new QLabel(LangText(436), FieldsetupPanel), "Fieldsetuplab");
    Fieldsetuplab->setWordWrap(true);
    fl->addWidget(Fieldsetuplab, 0, 0, 1, 3);
    DBListPanel = named(new QWidget(FieldsetupPanel), "DBListPanel");
    auto *dl = new QVBoxLayout(DBListPanel);
    dl->setContentsMargins(0, 0, 0, 0);
    FreePanel = named(new QLabel(LangText(44), DBListPanel), "FreePanel");
    FreePanel->setFrameShape(QFrame::StyledPanel);
    ListBox1 = named(new QListWidget(DBListPanel), "ListBox1");
    ListBox1->setMinimumWidth(130);
    dl->addWidget(FreePanel);
    dl->addWidget(ListBox1, 1);
    DbKeyPanel = named(new QWidget(FieldsetupPanel), "DbKeyPanel");
    auto *kl = new QVBoxLayout(DbKeyPanel);
    kl->setContentsMargins(0, 0, 0, 0);
    KeyLabel = named(new QLabel(LangText(241), DbKeyPanel), "KeyLabel");
    KeyLabel->setWordWrap(true);
    KeyComboBox = named(new QComboBox(DbKeyPanel), "KeyComboBox");
    KeyLabel->setBuddy(KeyComboBox);
    kl->addWidget(KeyLabel);
    kl->addWidget(KeyComboBox);
    kl->addStretch();
    // Shares the left side with DBListPanel. ShowKeyPage and ShowSetupPage show one and hide the
    // other, and other methods take the visibility of DBListPanel as the sign of a field page.
    DbKeyPanel->hide();
    auto *left = new QVBoxLayout;
    left->addWidget(DBListPanel, 1);
    left->addWidget(DbKeyPanel, 1);
    fl->addLayout(left, 1, 0, 2, 1);
    auto *arrows = new QVBoxLayout;
    SelectBtn = named(new QToolButton(FieldsetupPanel), "SelectBtn");
    DeSelectBtn = named(new QToolButton(FieldsetupPanel), "DeSelectBtn");
    SelectAllBtn = named(new QToolButton(FieldsetupPanel), "SelectAllBtn");
    DeSelectAllBtn = named(new QToolButton(FieldsetupPanel), "DeSelectAllBtn");
    SelectBtn->setText(QStringLiteral(">"));
    DeSelectBtn->setText(QStringLiteral("<"));
    SelectAllBtn->setText(QStringLiteral(">>"));
    DeSelectAllBtn->setText(QStringLiteral("<<"));
    arrows->addStretch();
    for (QToolButton *b : {SelectBtn, DeSelectBtn, SelectAllBtn, DeSelectAllBtn}) {
        b->setMinimumWidth(32);
        arrows->addWidget(b);
    }
    arrows->addStretch();
    fl->addLayout(arrows, 1, 1, 2, 1);
    auto *caps = new QHBoxLayout;
    ToPanel = named(new QLabel(FieldsetupPanel), "ToPanel");
    FromPanel = named(new QLabel(FieldsetupPanel), "FromPanel");
    for (QLabel *l : {ToPanel, FromPanel}) {
        l->setFrameShape(QFrame::StyledPanel);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    caps->addWidget(ToPanel, 1);
    caps->addWidget(FromPanel, 1);
    fl->addLayout(caps, 1, 2);
    // Row 0 is the heading. Column 0 takes the target field, column 1 the source field name when
    // there is one, and the columns after that, up to 5, the preview records. MoreBtnClick and
    // FillRecordTypeGrid count on 5 being the last column.
    StringGrid1 = named(new QTableWidget(16, 6, FieldsetupPanel), "StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    // Sizes are scaled and rounded to the nearest pixel: at a factor of 1.25 the width 139 becomes
    // 173.75 and then 174, the height 20 becomes 25.
    const double dpi = GetDPIFactor();
    StringGrid1->horizontalHeader()->setDefaultSectionSize(int(139 * dpi + 0.5));
    StringGrid1->verticalHeader()->setDefaultSectionSize(int(20 * dpi + 0.5));
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing into cells is off because a mapped field must leave the free list at the same moment;
    // the buttons and the drops change both together.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setItemDelegate(new MarkDelegate(this));
    fl->addWidget(StringGrid1, 2, 2);
    fl->setColumnStretch(0, 1);
    fl->setColumnStretch(2, 3);
    fl->setRowStretch(2, 1);
    pages_->addWidget(FieldsetupPanel);

    // revision page (its captions are fixed texts)
    revpanel = named(new QWidget, "revpanel");
    auto *rl = new QVBoxLayout(revpanel);
    GroupBox1 = named(new QGroupBox(QStringLiteral("Revision Control Fields"), revpanel), "GroupBox1");
    auto *g1 = new QGridLayout(GroupBox1);
    Label2 = named(new QLabel(QStringLiteral("Add Revision field"), GroupBox1), "Label2");
    Label3 = named(new QLabel(QStringLiteral("Update Revision field"), GroupBox1), "Label3");
    Label4 = named(new QLabel(QStringLiteral("Timestamp field"), GroupBox1), "Label4");
    AddrevFieldBox = named(new QComboBox(GroupBox1), "AddrevFieldBox");
    UpdateRevFieldBox = named(new QComboBox(GroupBox1), "UpdateRevFieldBox");
    TimeStampFieldBox = named(new QComboBox(GroupBox1), "TimeStampFieldBox");
    chkRevisionControl = named(new QCheckBox(QStringLiteral("Enable Revision control"), GroupBox1), "chkRevisionControl");
    g1->addWidget(chkRevisionControl, 0, 0, 1, 2);
    g1->addWidget(Label2, 1, 0);
    g1->addWidget(AddrevFieldBox, 1, 1);
    g1->addWidget(Label3, 2, 0);
    g1->addWidget(UpdateRevFieldBox, 2, 1);
    g1->addWidget(Label4, 3, 0);
    g1->addWidget(TimeStampFieldBox, 3, 1);
    g1->setColumnStretch(1, 1);
    GroupBox2 = named(new QGroupBox(QStringLiteral("Revision No"), revpanel), "GroupBox2");
    auto *g2 = new QGridLayout(GroupBox2);
    RevisionLab = named(new QLabel(QStringLiteral("Use revision no for"), GroupBox2), "RevisionLab");
    RevGroupfieldBox = named(new QComboBox(GroupBox2), "RevGroupfieldBox");
    RevGroupDatabox = named(new QComboBox(GroupBox2), "RevGroupDatabox");
    Label1 = named(new QLabel(QStringLiteral("revision no"), GroupBox2), "Label1");
    RevEdit = named(new QLineEdit(GroupBox2), "RevEdit");
    Button2 = named(new QPushButton(QStringLiteral("Find first free"), GroupBox2), "Button2");
    Button1 = named(new QPushButton(QStringLiteral("Find last used "), GroupBox2), "Button1");
    for (QComboBox *c : {AddrevFieldBox, UpdateRevFieldBox, TimeStampFieldBox, RevGroupfieldBox, RevGroupDatabox})
        c->setEditable(true);
    g2->addWidget(RevisionLab, 0, 0);
    g2->addWidget(RevGroupfieldBox, 0, 1);
    g2->addWidget(RevGroupDatabox, 0, 2);
    g2->addWidget(Label1, 1, 0);
    g2->addWidget(RevEdit, 1, 1);
    g2->addWidget(Button2, 2, 1);
    g2->addWidget(Button1, 2, 2);
    g2->setColumnStretch(1, 1);
    g2->setColumnStretch(2, 1);
    rl->addWidget(GroupBox1);
    rl->addWidget(GroupBox2);
    rl->addStretch();
    pages_->addWidget(revpanel);

    auto *buttons = new QHBoxLayout;
    MoreBtn = named(new QPushButton(LangText(34), this), "MoreBtn");
    MoreBtn->setToolTip(LangText(1710));
    PrevBtn = named(new QPushButton(LangText(60), this), "PrevBtn");
    NextBtn = named(new QPushButton(LangText(35), this), "NextBtn");
    ImportBtn = named(new QPushButton(LangText(36), this), "ImportBtn");
    CancelBtn = named(new QPushButton(LangText(223), this), "CancelBtn");
    NextBtn->setDefault(true);
    buttons->addWidget(MoreBtn);
    buttons->addStretch();
    buttons->addWidget(PrevBtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(ImportBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);
    resize(620, 425);

    connect(NextBtn, &QPushButton::clicked, this, &TImportSetupForm::NextBtnClick);
    connect(PrevBtn, &QPushButton::clicked, this, &TImportSetupForm::PrevBtnClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TImportSetupForm::ImportBtnClick);
    connect(MoreBtn, &QPushButton::clicked, this, &TImportSetupForm::MoreBtnClick);
    // 2 tells cancel apart from 1 (import) and 4 (back from the first page). The call goes through
    // this class's done, which also closes a text source.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(SelectBtn, &QToolButton::clicked, this, &TImportSetupForm::SelectBtnClick);
    connect(DeSelectBtn, &QToolButton::clicked, this, &TImportSetupForm::DeSelectBtnClick);
    connect(SelectAllBtn, &QToolButton::clicked, this, &TImportSetupForm::SelectAllBtnClick);
    connect(DeSelectAllBtn, &QToolButton::clicked, this, &TImportSetupForm::DeSelectAllBtnClick);
    // One box serves two flags: in a multi-record import it stands for DoChange, otherwise for
    // DoUpdate. multiKind_ must therefore be right before the box is toggled.
    connect(chkUpdate, &QCheckBox::toggled, this, [this](bool on) {
        if (!ImpRecord)
            return;
        if (multiKind_ == 1)
            ImpRecord->DoChange = on;
        else
            ImpRecord->DoUpdate = on;
        // Whether null values are ignored matters only when existing records are written, so the
        // sub-option follows the update box.
        chkNullUpdates->setEnabled(on);
        UpdateModeNext();
    });
    connect(chkAddNew, &QCheckBox::toggled, this, [this](bool on) {
        if (!ImpRecord)
            return;
        if (multiKind_ == 1)
            ImpRecord->DoUpdateAdd = on;
        else
            ImpRecord->DoAdd = on;
        UpdateModeNext();
    });
    // Deleting exists only in the multi-record import; in the other modes the box is hidden and
    // its state is not stored.
    connect(chkDelete, &QCheckBox::toggled, this, [this](bool on) {
        if (ImpRecord && multiKind_ == 1)
            ImpRecord->DoDelete = on;
        UpdateModeNext();
    });
    connect(chkNullUpdates, &QCheckBox::toggled, this, [this](bool on) {
        if (ImpRecord)
            ImpRecord->IgnoreNullValues = on;
    });
    // Keeps the current cell in column 0 of the data rows, so the arrow buttons have a mapping
    // cell to work on. A click on column 3 of row 5 moves to column 0 of row 5. SelectMappingCell
    // blocks the grid's signals, so the correction does not call this handler again.
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
        // only column 0 of data rows can be chosen
        if (row >= 1 && col == 0)
            return;
        if (row < 1 && col == 0 && StringGrid1->rowCount() > 1)
            SelectMappingCell(0, 1);
        else if (row >= 1)
            SelectMappingCell(0, row);
    });
    // Choosing a key in the box moves the grid to its row. SyncKeyBox does the reverse with the
    // box's signals blocked, so the two do not chase each other.
    connect(KeyComboBox, &QComboBox::currentIndexChanged, this, [this] { SelectKeyRow(); });
    connect(chkRevisionControl, &QCheckBox::toggled, this, &TImportSetupForm::EnableRevisionControls);
    connect(AddrevFieldBox, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (ImpRecord)
            ImpRecord->AddRevField = t;
    });
    connect(UpdateRevFieldBox, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (ImpRecord)
            ImpRecord->UpdateRevField = t;
    });
    connect(TimeStampFieldBox, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (ImpRecord)
            ImpRecord->TimeStampField = t;
    });
    // The values are queried from the target, so this waits until the revision step is reached;
    // before that a change in the box starts no query.
    connect(RevGroupfieldBox, &QComboBox::currentTextChanged, this, [this] {
        if (Step == ssRevData)
            FillRevGroupValues();
    });
    // The order matters: FindLastRevision writes the highest used number into RevEdit, and
    // NextFreeRevision then counts up from what it finds there.
    connect(RevGroupDatabox, &QComboBox::currentTextChanged, this, [this] {
        if (Step == ssRevData) {
            FindLastRevision();
            NextFreeRevision();
        }
    });
    // Stops after the search, so RevEdit shows the last used number itself; the other button adds
    // the step to the next one.
    connect(Button1, &QPushButton::clicked, this, &TImportSetupForm::FindLastRevision);
    connect(Button2, &QPushButton::clicked, this, [this] {
        FindLastRevision();
        NextFreeRevision();
    });
    // Item views get their mouse and drag events on the viewport, not on the view, so the filter
    // is installed there and drops are enabled there. eventFilter compares its object with the
    // same two viewports.
    for (QWidget *w : {static_cast<QWidget *>(ListBox1->viewport()), static_cast<QWidget *>(StringGrid1->viewport())}) {
        w->installEventFilter(this);
        w->setAcceptDrops(true);
    }
    RestoreFormGeometry(this, geometry_, DialogIniFile);
}

TImportSetupForm::~TImportSetupForm()
{
    SaveFormGeometry(this, geometry_, DialogIniFile);
}

// ------------------------------------------------------------------ grid helpers

QString TImportSetupForm::Cell(int col, int row) const
{
    // The arguments are column first, Qt's are row first. A cell that has no item yet reads as
    // empty, the same as a cleared one.
    const QTableWidgetItem *it = StringGrid1->item(row, col);
    return it ? it->text() : QString();
}

// A place beyond the last column or row is passed over silently, which lets callers write without
// checking the grid's size.
void TImportSetupForm::SetCell(int col, int row, const QString &text)
{
    if (col >= StringGrid1->columnCount() || row >= StringGrid1->rowCount())
        return;
    QTableWidgetItem *it = StringGrid1->item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        // Data cells of column 0 are the only selectable ones; the others are enabled for display
        // but cannot be selected.
        it->setFlags(Qt::ItemIsEnabled | (col == 0 && row > 0 ? Qt::ItemIsSelectable : Qt::NoItemFlags));
        // The shading is set only when the item is made. If the number of fixed columns changes
        // later, SetFixedCols repaints the existing items.
        if (row == 0 || col < fixedCols_) {
            it->setBackground(palette().button());
            if (row == 0) {
                QFont f = it->font();
                f.setBold(true);
                it->setFont(f);
            }
        }
        StringGrid1->setItem(row, col, it);
    }
    it->setText(text);
}

void TImportSetupForm::SetRowCount(int n)
{
    // The heading row is kept even for a count of 0. Rows that are cut off lose their items, and
    // rows added later start without any, which Cell reads as empty.
    StringGrid1->setRowCount(std::max(n, 1));
}

void TImportSetupForm::SetFixedCols(int n)
{
    // fixedCols_ is more than a colour: MoreBtnClick starts its preview at this column, and a
    // value of 2 tells SourceHasNames and AutoMatchFieldNames that column 1 holds source names.
    fixedCols_ = n;
    for (int r = 0; r < StringGrid1->rowCount(); ++r)
        for (int c = 0; c < StringGrid1->columnCount(); ++c)
            if (QTableWidgetItem *it = StringGrid1->item(r, c))
                it->setBackground(r == 0 || c < n ? palette().button() : palette().base());
}

QStringList TImportSetupForm::TargetFields() const
{
    // The position in this list is the field number used elsewhere: SetSearchField receives it,
    // and BuildMap writes one MapList entry per name in this order. Without a table the list is
    // empty.
    QStringList l;
    if (ImpToTable)
        ImpToTable->GetFieldNames(l);
    return l;
}

int TImportSetupForm::RowOf(const QString &name) const
{
    // The search starts below the heading and ignores case. An empty name gives -1 instead of the
    // first unmapped row.
    for (int r = 1; r < StringGrid1->rowCount(); ++r)
        if (Cell(0, r).compare(name, Qt::CaseInsensitive) == 0 && !name.isEmpty())
            return r;
    return -1;
}

void TImportSetupForm::Queue(QPushButton *b)
{
    // The click is delivered by the event loop after the current handler has returned and its page
    // is complete. Clicking a disabled button does nothing, so the button has to be enabled by the
    // time the click arrives.
    QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
}

bool TImportSetupForm::SourceHasNames() const
{
    return isDBimport || ImpRecord->FieldNamesInFirstRecord || fixedCols_ == 2;
}

// ------------------------------------------------------------------ entry functions

void TImportSetupForm::SetCaptions()
{
    // Needs ImpRecord and ImpToTable, so the entry functions call it after binding them.
    FreePanel->setText(LangText(44));
    QFont bold = font();
    bold.setBold(true);
    // The captions are drawn bold, so their paths are shortened with bold metrics. At a dialog
    // width of 620 each gets 206 - 4 = 202 pixels, and 120 is the least.
    const QFontMetrics fm(bold);
    const int w = std::max(120, width() / 3 - 4);
    ToPanel->setText(ShortenPath(LangText(45) + u' ' + ImpToTable->TableName(), fm, w));
    FromPanel->setText(ShortenPath(LangText(238) + u' ' + ImpRecord->ImportSourceName(), fm, w));
}

// Text import with a plain layout. The record is bound before ShowImportModeOptions, which reads
// its flags. The return value is 0 whatever the user did; the outcome is the dialog's result code.
int TImportSetupForm::ImportCSVToTable(TDBImpRecord *AImpRec, TwexTable *ATable)
{
    isDBimport = false;
    Step = ssMode;
    ImpRecord = AImpRec;
    ImpToTable = ATable;
    ShowImportModeOptions(0);
    SetCaptions();
    SetCell(0, 0, LangText(239));
    ShowSetupPage(0);
    wex::gui::execModal(*this);
    return 0;
}

// Import by a filter. A multi-record filter starts the chain of record types; another filter takes
// the same steps as ImportCSVToTable, but with its field names already in column 1.
int TImportSetupForm::ImportFilterToTable(TDBImpRecord *AImpRec, TwexTable *ATable, TImpFilterRec *AimpFilter)
{
    impFilter = AimpFilter;
    isDBimport = false;
    ImpRecord = AImpRec;
    ImpToTable = ATable;
    // The filter's settings are handed over here because the source is opened later, by the Next
    // button.
    ImpRecord->SetDelimit(AimpFilter->delimit);
    ImpRecord->SetIDLength(AimpFilter->idlength);
    SetCaptions();
    SetCell(0, 0, LangText(239));
    if (ImpRecord->ImportFilterType() == ftMultiRecord) {
        Step = ssMultiMode;
        ShowImportModeOptions(1);
        ShowSetupPage(1);
    } else {
        Step = ssMode;
        ShowImportModeOptions(0);
        FillRecordTypeGrid();
        ShowSetupPage(0);
    }
    wex::gui::execModal(*this);
    return 0;
}

// Import from a database table. Column 1 takes the source's field names, which are known in full,
// so two columns are fixed from the start.
int TImportSetupForm::ImportTableNew(TDBImpRecord *AImpRec, TwexTable *ATable)
{
    isDBimport = true;
    Step = ssTableMode;
    ImpRecord = AImpRec;
    ImpToTable = ATable;
    ShowImportModeOptions(2);
    SetCell(0, 0, LangText(239));
    SetCell(1, 0, LangText(239));
    SetCaptions();
    SetFixedCols(2);
    ShowSetupPage(2);
    wex::gui::execModal(*this);
    return 0;
}

// ------------------------------------------------------------------ pages

void TImportSetupForm::UpdateModeNext()
{
    // On the later steps Next depends on the mapping, so a mode box must not change it there.
    if (Step != ssMode && Step != ssMultiMode && Step != ssTableMode)
        return;
    // At least one action must be chosen. chkDelete counts only in the multi-record import, since
    // elsewhere it is hidden and can still be checked.
    const bool any = chkUpdate->isChecked() || chkAddNew->isChecked() || (multiKind_ == 1 && chkDelete->isChecked());
    NextBtn->setEnabled(any);
}

// kind 1 is the multi-record import; 0 and 2 share the plain options. It is kept in multiKind_, by
// which the box handlers choose the flag to write.
void TImportSetupForm::ShowImportModeOptions(int kind)
{
    multiKind_ = kind;
    rbUpdate->hide();
    rbUpdateAppend->hide();
    // Loading the boxes from the record must not run their toggled handlers. The enabled state of
    // chkNullUpdates, which a handler would have set, is therefore set by hand at the end.
    const QSignalBlocker b1(chkUpdate), b2(chkAddNew), b3(chkDelete), b4(chkNullUpdates);
    if (kind == 1) {
        ImportModeLab1->setText(LangText(392));
        ImportModeLab2->setText(LangText(393));
        chkUpdate->setText(LangText(394));
        chkAddNew->setText(LangText(395));
        chkDelete->setText(LangText(396));
        chkUpdate->setChecked(ImpRecord->DoChange);
        chkAddNew->setChecked(ImpRecord->DoUpdateAdd);
        chkDelete->setChecked(ImpRecord->DoDelete);
        chkDelete->show();
    } else {
        ImportModeLab1->clear();
        ImportModeLab2->setText(LangText(389));
        chkUpdate->setText(LangText(390));
        chkAddNew->setText(LangText(391));
        chkUpdate->setChecked(ImpRecord->DoUpdate);
        chkAddNew->setChecked(ImpRecord->DoAdd);
        chkDelete->hide();
    }
    chkNullUpdates->setChecked(ImpRecord->IgnoreNullValues);
    chkNullUpdates->setText(LangText(584));
    chkNullUpdates->setEnabled(chkUpdate->isChecked());
}

void TImportSetupForm::ShowImportButton(bool on)
{
    // Next and Import take turns in the same role: one is visible, enabled and the default for
    // Enter, the other is hidden and disabled.
    NextBtn->setVisible(!on);
    NextBtn->setEnabled(!on);
    ImportBtn->setVisible(on);
    ImportBtn->setEnabled(on);
    (on ? ImportBtn : NextBtn)->setDefault(true);
}

// Pages 0, 1 and 2 are the mode page for text, multi-record and table imports; 3, 5 and 6 the
// field page for the same three; 8 is the revision page. Step is left alone, so the caller has to
// set it.
void TImportSetupForm::ShowSetupPage(int n)
{
    switch (n) {
    case 0:
    case 1:
    case 2:
        ImportBtn->hide();
        ImportBtn->setEnabled(false);
        NextBtn->show();
        NextBtn->setDefault(true);
        MoreBtn->hide();
        pages_->setCurrentWidget(ImportModePanel);
        UpdateModeNext();
        break;
    case 3:
    case 5:
    case 6:
        MoreBtn->show();
        // Page 5 gets its heading from SelectRecordType, which has run before, so it must not be
        // overwritten here.
        if (n == 3)
            Fieldsetuplab->setText(LangText(436));
        pages_->setCurrentWidget(FieldsetupPanel);
        DBListPanel->show();
        DbKeyPanel->hide();
        // Next is brought back here for the text import, but FillTextFieldPage disables it again
        // until a field is mapped.
        if (n == 3) {
            ImportBtn->hide();
            ImportBtn->setEnabled(false);
            NextBtn->setEnabled(true);
            NextBtn->show();
        }
        break;
    case 8:
        pages_->setCurrentWidget(revpanel);
        break;
    }
}

int TImportSetupForm::ErrorOnOpen(int r)
{
    // Code 1 has a text of its own; any other code is shown with its number.
    if (r == 1)
        InfoMessage(LangText(21), rtl::Format(LangText(388), ImpRecord->ImportSourceName()), mtError);
    else
        InfoMessage(LangText(21), rtl::Format(LangText(387), ImpRecord->ImportSourceName(), r), mtError);
    // The preview must not read from a source that did not open. The next successful opening
    // enables the button again.
    MoreBtn->setEnabled(false);
    return r;
}

// ------------------------------------------------------------------ steps

TsetupStates TImportSetupForm::KeyStepOf(TimpCmd cmd) const
{
    // A command other than change or update counts as delete.
    return cmd == ChangeCmd ? ssChangeKey : cmd == UpdateCmd ? ssUpdateKey : ssDeleteKey;
}

// Each step finishes its own page (builds the map or stores the key), prepares the next page and
// then moves Step on. A step that fails leaves Step as it was, so the user can try again.
void TImportSetupForm::NextBtnClick()
{
    // Set while MoreBtnClick reads from the source; moving on then would reopen or close the
    // source in the middle of a read.
    if (busy)
        return;
    switch (Step) {
    case ssMode: {
        ShowSetupPage(3);
        const int r = ImpRecord->OpenImportFile();
        if (r != 0) {
            ErrorOnOpen(r);
            ShowSetupPage(0);
            return;
        }
        // This reads one record to learn the number of fields and then reopens the file, so the
        // field names are read from its start.
        FillTextFieldPage();
        // When names are found they fill column 1 and the preview starts in column 2. Otherwise
        // the columns stay as they were, and column 1 can take preview data.
        if (ImpRecord->ReadFieldNames() != -1 && IsTextImportType(ImpRecord->ImportType())) {
            SetCell(1, 0, rtl::Format(LangText(46), ImpRecord->RecordNo()));
            SetRowCount(ImpRecord->Count() + 1);
            for (int i = 0; i < ImpRecord->Count(); ++i)
                SetCell(1, i + 1, ImpRecord->Strings(i));
            SetFixedCols(2);
            // A stored mapping has priority: names are matched automatically only when
            // FillTextFieldPage placed nothing and Next is still disabled.
            if (!NextBtn->isEnabled())
                NextBtn->setEnabled(AutoMatchFieldNames(true));
        }
        // Enabled before the click is queued, as a disabled button would ignore it.
        MoreBtn->setEnabled(true);
        Queue(MoreBtn);
        if (ListBox1->count() > 0)
            ListBox1->setCurrentRow(0);
        SelectMappingCell(0, 1);
        Step = ssField;
        break;
    }
    case ssField:
        // The map has to be built first: the lines below look up the stored key in it.
        BuildTextFieldMap();
        ShowKeyPage();
        if (ImpRecord->SearchField() >= 0 && ImpRecord->xMapList() &&
            ImpRecord->SearchField() < int(ImpRecord->xMapList()->MapList.size())) {
            // The search field is a target field number and thus also an index into MapList. If it
            // is 2 and that entry comes from source field 4, grid row 5 is selected, as row 0 is
            // the heading.
            const int from = ImpRecord->xMapList()->MapList[size_t(ImpRecord->SearchField())]->impFromfield;
            if (from >= 0)
                SelectMappingCell(0, from + 1);
        }
        // ShowKeyPage left the box on the first mapped field; this moves it to the row just
        // selected.
        SyncKeyBox();
        LeaveKeyPageTo(ssKey);
        break;
    case ssMultiMode:
        OpenNextRecordType(ChangeCmd);
        break;
    case ssChangeField:
        // The second argument says whether this is the last chosen record type. If so the key page
        // offers Import instead of Next.
        ShowRecordTypeKeyPage(ChangeCmd, !ImpRecord->DoUpdateAdd && !ImpRecord->DoDelete);
        break;
    case ssChangeKey:
        // A missing or refused key keeps the user on this page. Otherwise the search for the next
        // chosen type starts with update-or-add.
        if (SetRecordTypeKey(ChangeCmd))
            OpenNextRecordType(UpdateCmd);
        break;
    case ssUpdateField:
        ShowRecordTypeKeyPage(UpdateCmd, !ImpRecord->DoDelete);
        break;
    case ssUpdateKey:
        if (SetRecordTypeKey(UpdateCmd))
            OpenNextRecordType(DeleteCmd);
        break;
    case ssDeleteField:
        ShowRecordTypeKeyPage(DeleteCmd, true);
        break;
    // The source is opened in a block of its own so that the wait cursor is gone before an error
    // message appears.
    case ssTableMode: {
        int r;
        {
            WaitCursor wait;
            r = ImpRecord->OpenImportFileEx();
        }
        if (r != 0) {
            InfoMessage(LangText(21), rtl::Format(LangText(387), ImpRecord->ImportSourceName(), r), mtError);
            MoreBtn->setEnabled(false);
            return;
        }
        ShowSetupPage(6);
        FillTableFieldPage();
        MoreBtn->setEnabled(true);
        Queue(MoreBtn);
        Step = ssTableField;
        break;
    }
    case ssTableField:
        BuildTableFieldMap();
        ShowKeyPage();
        SelectTableKey();
        // The stored key may be absent or no longer mapped, which leaves the box without a choice.
        // The first mapped field is then offered, and the grid is moved to it.
        if (KeyComboBox->count() > 0 && KeyComboBox->currentIndex() < 0) {
            KeyComboBox->setCurrentIndex(0);
            SelectKeyRow();
        }
        LeaveKeyPageTo(ssTableKey);
        break;
    case ssRevData:
        // Next on the key page of a road with revision fields: the revision page
        MoreBtn->hide();
        FillRevGroupValues();
        ShowSetupPage(8);
        ShowImportButton(true);
        break;
    default:
        break;
    }
}

// Starts with the type given in from itself. With change and delete chosen, the change key page
// calls this with UpdateCmd: update-or-add is passed over and the delete page opens. When nothing
// is left to open, nothing happens.
void TImportSetupForm::OpenNextRecordType(TimpCmd from)
{
    // the record types in their order: change, update-or-add, delete; the first chosen from
    // the given one on
    const TimpCmd order[] = {ChangeCmd, UpdateCmd, DeleteCmd};
    bool reached = false;
    for (TimpCmd cmd : order) {
        reached = reached || cmd == from;
        const bool chosen = cmd == ChangeCmd   ? ImpRecord->DoChange
                            : cmd == UpdateCmd ? ImpRecord->DoUpdateAdd
                                               : ImpRecord->DoDelete;
        if (reached && chosen) {
            Step = cmd == ChangeCmd ? ssChangeField : cmd == UpdateCmd ? ssUpdateField : ssDeleteField;
            OpenMultiRecordType(cmd);
            return;
        }
    }
}

void TImportSetupForm::ShowRecordTypeKeyPage(TimpCmd cmd, bool last)
{
    // The order is fixed: the map is read from the grid, ShowKeyPage fills the box with the mapped
    // fields, and only then can the stored key be found in it.
    BuildRecordTypeFieldMap(cmd);
    ShowKeyPage();
    SelectStoredKey(cmd);
    if (last)
        ShowImportButton(true);
    Step = KeyStepOf(cmd);
}

// Used when Back leaves a later record type: the earlier type's fields are loaded again and its
// key page is put on top of them.
void TImportSetupForm::ReturnToKeyPage(TimpCmd cmd)
{
    // Step is set first because the preview click handled by processEvents below takes the wanted
    // record type from it.
    Step = KeyStepOf(cmd);
    OpenMultiRecordType(cmd);
    ShowKeyPage();
    // Lets the click queued by OpenMultiRecordType run now, so the preview is filled before the
    // stored key is selected.
    QCoreApplication::processEvents();
    SelectStoredKey(cmd);
}

void TImportSetupForm::PrevBtnClick()
{
    switch (Step) {
    case ssMode:
    case ssMultiMode:
    case ssTableMode:
        // There is no page before the mode page, so the dialog ends and the caller can tell from 4
        // that the user went back.
        done(4);
        break;
    case ssField:
        ShowSetupPage(0);
        Step = ssMode;
        break;
    case ssKey:
        ShowSetupPage(3);
        ShowImportButton(false);
        Step = ssField;
        break;
    case ssChangeField:
        // The mapping is stored before leaving, with the source names, so that it can be placed
        // again when this page is reopened.
        BuildRecordTypeFieldMap(ChangeCmd);
        ShowSetupPage(1);
        Step = ssMultiMode;
        break;
    case ssChangeKey:
    case ssUpdateKey:
    case ssDeleteKey: {
        const TimpCmd cmd = Step == ssChangeKey ? ChangeCmd : Step == ssUpdateKey ? UpdateCmd : DeleteCmd;
        // Going back stores the key as well, so it needs a valid choice; without one the key page
        // stays. The grid is then filled again from the map built on the way here.
        if (SetRecordTypeKey(cmd)) {
            OpenMultiRecordType(cmd);
            ShowImportButton(false);
            Step = cmd == ChangeCmd ? ssChangeField : cmd == UpdateCmd ? ssUpdateField : ssDeleteField;
        }
        break;
    }
    case ssUpdateField:
        BuildRecordTypeFieldMap(UpdateCmd);
        // Returns to the nearest chosen type before this one, or to the mode page when there is
        // none.
        if (ImpRecord->DoChange)
            ReturnToKeyPage(ChangeCmd);
        else {
            ShowSetupPage(1);
            Step = ssMultiMode;
        }
        break;
    case ssDeleteField:
        BuildRecordTypeFieldMap(DeleteCmd);
        // With all three types chosen, delete goes back to update-or-add; with only change before
        // it, straight to change.
        if (ImpRecord->DoUpdateAdd)
            ReturnToKeyPage(UpdateCmd);
        else if (ImpRecord->DoChange)
            ReturnToKeyPage(ChangeCmd);
        else {
            ShowSetupPage(1);
            Step = ssMultiMode;
        }
        break;
    case ssTableField:
        BuildTableFieldMap();
        ShowSetupPage(2);
        Step = ssTableMode;
        break;
    case ssTableKey:
        ShowSetupPage(6);
        ShowImportButton(false);
        Step = ssTableField;
        break;
    case ssRevData:
        // The key step is restored and Back is pressed once more, so its usual handling leads to
        // the field page. MoreBtn is shown again because the revision page had hidden it.
        Step = BackStep;
        MoreBtn->show();
        Queue(PrevBtn);
        break;
    }
}

void TImportSetupForm::ImportBtnClick()
{
    switch (Step) {
    case ssKey:
    case ssTableKey: {
        const QString key = KeyComboBox->currentText();
        // Without a key the click is ignored and the page stays open.
        if (KeyComboBox->currentIndex() < 0 || key.isEmpty())
            return;
        // The key is stored as its position among all target fields, not among the mapped ones in
        // the box. The position is set before the confirmation, so a refusal leaves it set, but
        // the dialog stays open.
        ImpRecord->SetSearchField(TargetFields().indexOf(key));
        if (!ConfirmKeyField(key))
            return;
        const bool saved = Step == ssKey ? ImpRecord->SaveSetup(ImpToTable) : ImpRecord->SaveTableSetup(ImpToTable);
        // a set-up that cannot be stored does not stop the import, but the user hears of it
        if (!saved)
            ReportSetupNotSaved();
        done(1);
        break;
    }
    case ssChangeKey:
    case ssUpdateKey:
    case ssDeleteKey: {
        const TimpCmd cmd = Step == ssChangeKey ? ChangeCmd : Step == ssUpdateKey ? UpdateCmd : DeleteCmd;
        // The earlier record types stored their keys when their pages were left, so just the last
        // one is taken here before the whole filter set-up is saved.
        if (SetRecordTypeKey(cmd)) {
            if (!ImpRecord->SaveFilterSetup(ImpToTable))
                ReportSetupNotSaved();
            done(1);
        }
        break;
    }
    case ssRevData:
        // The revision values are stored, then Step goes back to the key step and Import is
        // clicked again. Key check, saving and closing thus stay in the branches above.
        StoreRevisionValues();
        Step = ImportStep;
        Queue(ImportBtn);
        break;
    default:
        break;
    }
}

void TImportSetupForm::ReportSetupNotSaved()
{
    InfoMessage(LangText(21), rtl::Format(LangText(259), ImpRecord->SetupIniFileName(ImpToTable)), mtError);
}

// The buttons' exits and Escape come through here, so a text source is closed however the dialog
// ends. A source opened for a table import is left open.
void TImportSetupForm::done(int r)
{
    if (!isDBimport && ImpRecord)
        ImpRecord->CloseImportFile();
    QDialog::done(r);
}

// ------------------------------------------------------------------ key field

bool TImportSetupForm::HasIndexForFields(const QString &names)
{
    // Any error while the index list is read counts as "no index", which leads to a question to
    // the user and not to a failure.
    try {
        db::TIndexDefs *defs = ImpToTable->IndexDefs();
        if (!defs)
            return false;
        defs->Update();
        // The look-up is made with the flag on and then off; a hit in either is enough.
        return defs->GetIndexForFields(names, true) || defs->GetIndexForFields(names, false);
    } catch (...) {
        return false;
    }
}

bool TImportSetupForm::ConfirmKeyField(const QString &name)
{
    // No question is asked when the table type is unknown or the field has an index. Otherwise the
    // user is warned, and only answer 1 accepts the field as the key.
    if (ImpToTable->TableType() == dbtUnknown)
        return true;
    if (HasIndexForFields(name))
        return true;
    return YesNoMessage(LangText(65), rtl::Format(LangText(405), name), mtWarning) == 1;
}

bool TImportSetupForm::SetRecordTypeKey(TimpCmd cmd)
{
    // MultiImpRecord stays on this record type afterwards; SizeMark uses it to judge the field
    // lengths.
    MultiImpRecord = ImpRecord->GetImpRecord(cmd);
    if (!MultiImpRecord)
        return false;
    const QString key = KeyComboBox->currentText();
    // a record type needs its key: without one it cannot find a record
    if (KeyComboBox->currentIndex() < 0 || key.isEmpty()) {
        InfoMessage(LangText(21), LangText(1711), mtError);
        return false;
    }
    // Key and SearchIsIndex are stored even when the user declines the warning. The result alone
    // tells the caller whether it may leave the page.
    MultiImpRecord->SetSearchField(TargetFields().indexOf(key));
    const bool ok = ConfirmKeyField(key);
    MultiImpRecord->SearchIsIndex = HasIndexForFields(key);
    return ok;
}

// With revision fields in the target, Step moves to ssRevData while the key page is still on
// screen and Next stays visible. The next click on it opens the revision page. The real key step
// is kept in ImportStep and BackStep for the way forward and back.
void TImportSetupForm::LeaveKeyPageTo(TsetupStates keyStep)
{
    if (doRevisionControl) {
        ImportStep = BackStep = keyStep;
        Step = ssRevData;
    } else {
        ShowImportButton(true);
        Step = keyStep;
    }
}

void TImportSetupForm::ShowKeyPage()
{
    {
        // Clearing the box changes its index, which would call SelectKeyRow while the page is half
        // built.
        const QSignalBlocker b(KeyComboBox);
        KeyComboBox->clear();
    }
    DBListPanel->hide();
    DbKeyPanel->show();
    SelectMappingCell(0, 1);
    const QSignalBlocker b(KeyComboBox);
    // Only mapped target fields can be the key, listed in the order of their grid rows.
    for (int r = 1; r < StringGrid1->rowCount(); ++r)
        if (!Cell(0, r).isEmpty())
            KeyComboBox->addItem(Cell(0, r));
    KeyComboBox->setCurrentIndex(KeyComboBox->count() > 0 ? 0 : -1);
    SyncKeyBox();
}

// Makes the box follow the grid. When the current row has no target field there is nothing to
// follow, and the grid follows the box instead.
void TImportSetupForm::SyncKeyBox()
{
    const int row = StringGrid1->currentRow();
    if (row <= 0 || Cell(0, row).isEmpty()) {
        SelectKeyRow();
        return;
    }
    // Blocked so that the new index does not call SelectKeyRow, which would set the grid in turn.
    const QSignalBlocker b(KeyComboBox);
    KeyComboBox->setCurrentIndex(KeyComboBox->findText(Cell(0, row), Qt::MatchFixedString));
}

void TImportSetupForm::SelectKeyRow()
{
    // Makes the grid follow the box; an empty box leaves the grid where it is.
    if (KeyComboBox->currentIndex() >= 0) {
        const int r = RowOf(KeyComboBox->currentText());
        if (r > 0)
            SelectMappingCell(0, r);
    }
    if (DbKeyPanel->isVisible())
        KeyComboBox->setFocus();
}

void TImportSetupForm::SelectStoredKey(TimpCmd cmd)
{
    TImpRecord *r = ImpRecord->GetImpRecord(cmd);
    const QStringList fields = TargetFields();
    // A stored field number can lie outside the fields of the current table; it is then left
    // unused and the present choice stays.
    if (!r || r->SearchField < 0 || r->SearchField >= fields.size())
        return;
    const QString name = fields[r->SearchField];
    const int k = KeyComboBox->findText(name, Qt::MatchFixedString);
    const int row = RowOf(name);
    // Box and grid change only when both know the field, so they cannot end up on different
    // fields.
    if (k >= 0 && row > 0) {
        KeyComboBox->setCurrentIndex(k);
        SelectMappingCell(0, row);
    }
}

void TImportSetupForm::SelectTableKey()
{
    // The same number is used as an index into MapList and into the target fields, which holds
    // because BuildMap writes one entry for each field in table order.
    const int sf = ImpRecord->SearchField();
    if (sf < 0 || !ImpRecord->xMapList() || sf >= int(ImpRecord->xMapList()->MapList.size()))
        return;
    const int from = ImpRecord->xMapList()->MapList[size_t(sf)]->impFromfield;
    if (from >= 0)
        SelectMappingCell(0, from + 1);
    const QStringList fields = TargetFields();
    if (sf < fields.size())
        KeyComboBox->setCurrentIndex(KeyComboBox->findText(fields[sf], Qt::MatchFixedString));
}

// ------------------------------------------------------------------ filling the field pages

void TImportSetupForm::PlaceStored(const QString &field, int row)
{
    // Maps one stored field and takes it out of the free list, so it is in one place only.
    // Deleting a list item also removes it from its list.
    SetCell(0, row, field);
    NextBtn->setEnabled(true);
    const auto items = ListBox1->findItems(field, Qt::MatchExactly | Qt::MatchCaseSensitive);
    for (QListWidgetItem *it : items)
        delete it;
}

void TImportSetupForm::FillTextFieldPage()
{
    const QStringList fields = TargetFields();
    FillRevisionBoxes(fields);
    ListBox1->clear();
    ListBox1->addItems(fields);
    NextBtn->setEnabled(false);
    FirstRec = true;
    // One record is read just to learn how many fields the source has: 7 fields give 8 rows with
    // the heading. FirstRec is set again afterwards because the preview starts over.
    bool first = true;
    ImpRecord->GetNextRecord(first);
    FirstRec = true;
    SetRowCount(ImpRecord->Count() + 1);
    for (int r = 1; r < StringGrid1->rowCount(); ++r)
        SetCell(0, r, QString());
    // Stored entries are placed by position. The limits guard against a table with fewer fields
    // than the stored map and a file with fewer columns; -1 marks a field without a source.
    if (TImpRecord *m = ImpRecord->xMapList())
        for (int i = 0; i < int(m->MapList.size()) && i < fields.size(); ++i) {
            const int from = m->MapList[size_t(i)]->impFromfield;
            if (from != -1 && from < ImpRecord->Count())
                PlaceStored(fields[i], from + 1);
        }
    // the file is read again from its start by the preview
    ImpRecord->CloseImportFile();
    ImpRecord->OpenImportFile();
}

void TImportSetupForm::FillTableFieldPage()
{
    const QStringList fields = TargetFields();
    FillRevisionBoxes(fields);
    ListBox1->clear();
    ListBox1->addItems(fields);
    FirstRec = true;
    // Must come before the stored fields are placed: PlaceStored enables Next, and the end of the
    // method reads from it whether anything was placed.
    NextBtn->setEnabled(false);
    QStringList src;
    ImpRecord->GetSourceFieldNames(src);
    SetRowCount(int(src.size()) + 1);
    SetFixedCols(2);
    for (int r = 1; r <= src.size(); ++r) {
        SetCell(0, r, QString());
        SetCell(1, r, src[r - 1]);
    }
    if (TImpRecord *m = ImpRecord->xMapList())
        for (int i = 0; i < int(m->MapList.size()) && i < fields.size(); ++i) {
            // Stored entries are matched by source name, so a source whose fields have moved still
            // fits. If "City" is now src[3], impFromfield becomes 3 and the field goes to row 4. A
            // name that is gone gives -1 and its target field stays free.
            TimpFieldno *e = m->MapList[size_t(i)].get();
            int p = -1;
            if (!e->FieldName.isEmpty())
                for (int k = 0; k < src.size(); ++k)
                    if (src[k].compare(e->FieldName, Qt::CaseInsensitive) == 0) {
                        p = k;
                        break;
                    }
            e->impFromfield = p;
            if (p >= 0)
                PlaceStored(fields[i], p + 1);
        }
    if (!NextBtn->isEnabled())
        NextBtn->setEnabled(AutoMatchFieldNames(true));
}

// The record type is selected first, since it decides the rows and the heading. If the source
// cannot be opened, the page stays without a mapping and the preview is disabled.
void TImportSetupForm::OpenMultiRecordType(TimpCmd cmd)
{
    SelectRecordType(cmd);
    ShowSetupPage(5);
    const int r = ImpRecord->OpenImportFile();
    if (r != 0) {
        ErrorOnOpen(r);
        return;
    }
    MoreBtn->setEnabled(true);
    Queue(MoreBtn);
    FillRecordTypeFieldPage(cmd);
    if (ListBox1->count() > 0)
        ListBox1->setCurrentRow(0);
    if (StringGrid1->rowCount() > 1)
        SelectMappingCell(0, 1);
}

void TImportSetupForm::SelectRecordType(TimpCmd cmd)
{
    ImpRecord->SelectImpRecord(cmd);
    FillRecordTypeGrid();
    // Indexed by the value of cmd, so the order of the numbers has to follow the enum. A command
    // beyond HeaderCmd keeps the previous heading.
    const quint16 texts[] = {TextNo(400), TextNo(398), TextNo(399), TextNo(401)};
    if (cmd <= HeaderCmd)
        Fieldsetuplab->setText(LangText(texts[cmd]));
}

void TImportSetupForm::FillRecordTypeGrid()
{
    SetFixedCols(2);
    SetCell(1, 0, LangText(239));
    QFont bold = font();
    bold.setBold(true);
    FromPanel->setText(ShortenPath(LangText(238) + u' ' + ImpRecord->ImportFileName(), QFontMetrics(bold),
                                   std::max(120, width() / 3 - 4)));
    TImpRecord *r = ImpRecord->ImpRecord();
    if (!r)
        return;
    // The grid only grows here; FillRecordTypeFieldPage sets the exact number of rows beforehand.
    if (StringGrid1->rowCount() < int(r->impFields.size()) + 1)
        SetRowCount(int(r->impFields.size()) + 1);
    for (int k = 0; k < int(r->impFields.size()); ++k) {
        // Field k of the layout goes to row k + 1. Columns 2 to 5 are emptied because they may
        // show records of the type shown before.
        SetCell(1, k + 1, r->impFields[size_t(k)]->name);
        for (int c = 2; c <= 5; ++c)
            SetCell(c, k + 1, QString());
    }
}

void TImportSetupForm::FillRecordTypeFieldPage(TimpCmd cmd)
{
    const QStringList fields = TargetFields();
    ListBox1->clear();
    ListBox1->addItems(fields);
    MultiImpRecord = ImpRecord->GetImpRecord(cmd);
    const int n = MultiImpRecord ? int(MultiImpRecord->impFields.size()) : 0;
    // One data row is kept even for a layout without fields, so the grid has a cell to select.
    SetRowCount(std::max(n, 1) + 1);
    for (int r = 1; r < StringGrid1->rowCount(); ++r)
        SetCell(0, r, QString());
    FillRecordTypeGrid();
    NextBtn->setEnabled(false);
    if (MultiImpRecord)
        for (int i = 0; i < int(MultiImpRecord->MapList.size()) && i < fields.size(); ++i) {
            TimpFieldno *e = MultiImpRecord->MapList[size_t(i)].get();
            // The stored source name is looked up in the layout, so a field that moved is found at
            // its new place. An unknown name is passed over, and its target field remains in the
            // free list.
            const int p = e->FieldName.isEmpty() ? -1 : MultiImpRecord->IndexOf(e->FieldName);
            if (p < 0)
                continue;
            e->impFromfield = p;
            PlaceStored(fields[i], p + 1);
        }
    if (!NextBtn->isEnabled())
        NextBtn->setEnabled(AutoMatchFieldNames(true));
}

// ------------------------------------------------------------------ reading the map back

void TImportSetupForm::BuildMap(TImpRecord *r, bool withNames)
{
    // Rebuilds the map from the grid. Each target field gets an entry in table order, mapped or
    // not, so an index into MapList is also a target field number.
    if (!r)
        return;
    r->ClearMapList();
    for (const QString &f : TargetFields()) {
        auto e = std::make_unique<TimpFieldno>();
        // The first row holding the field wins, and the source field number is the row less the
        // heading: row 3 gives 2. A field found in no row keeps its entry as constructed.
        for (int row = 1; row < StringGrid1->rowCount(); ++row)
            if (Cell(0, row) == f) {
                e->impFromfield = row - 1;
                // With the name stored, the field can be found again when the source's order
                // changes; the plain text map goes by position alone.
                if (withNames)
                    e->FieldName = Cell(1, row);
                break;
            }
        r->MapList.push_back(std::move(e));
    }
}

void TImportSetupForm::BuildTextFieldMap()
{
    BuildMap(ImpRecord->ImpRecord(), false);
}

void TImportSetupForm::BuildTableFieldMap()
{
    BuildMap(ImpRecord->ImpRecord(), true);
}

void TImportSetupForm::BuildRecordTypeFieldMap(TimpCmd cmd)
{
    MultiImpRecord = ImpRecord->GetImpRecord(cmd);
    BuildMap(MultiImpRecord, true);
}

// ------------------------------------------------------------------ preview

bool TImportSetupForm::ReadPreviewRecord()
{
    // What GetNextRecord leaves in the flag is carried over to the next read, so consecutive calls
    // continue one pass through the source.
    bool first = FirstRec;
    const int r = ImpRecord->GetNextRecord(first);
    FirstRec = first;
    // a damaged line is shown as it was read: the run passes it over and counts it
    return r == 0 || r == ieRecordFailed;
}

void TImportSetupForm::ShowPreviewColumn(int c, bool first)
{
    if (IsTextImportType(ImpRecord->ImportType())) {
        SetCell(c, 0, rtl::Format(LangText(46), ImpRecord->RecordNo()));
        // The first record may have more fields than the grid has rows, and the grid then grows.
        // On the record type pages the layout fixes the rows, so a longer record is cut off there.
        if (first && Step != ssChangeField && Step != ssUpdateField && Step != ssDeleteField)
            SetRowCount(std::max(StringGrid1->rowCount(), ImpRecord->Count() + 1));
        for (int i = 0; i < ImpRecord->Count() && i + 1 < StringGrid1->rowCount(); ++i)
            SetCell(c, i + 1, ImpRecord->Strings(i));
    } else if (TwexTable *s = ImpRecord->SourceTable(); s && s->Dataset()) {
        // The record's number comes from the data set's position, so this must run before the next
        // record is read.
        db::TDataSet *d = s->Dataset();
        int no = d->RecNo();
        // a workbook opened with its heading row as the field names has that row as no record:
        // counted in, a sheet's row has the same number in an .xlsx as in an .xls
        const TwexDBConnectionType ct = s->DBConnection() ? s->DBConnection()->ConnectionType() : ctUnknown;
        // For such a workbook the first data record has RecNo 1 and is headed as record 2.
        if (ImpRecord->ImportType() == impExcel && (ct == ctExcel || ct == ctExcel2007))
            ++no;
        SetCell(c, 0, rtl::Format(LangText(46), no));
        for (int i = 0; i < d->FieldCount() && i + 1 < StringGrid1->rowCount(); ++i)
            SetCell(c, i + 1, d->Fields()[i]->AsString());
    }
}

// Each click shows the next records, one to a column from fixedCols_ to 5: with 2 fixed columns
// that is four records. The source is not rewound between clicks.
void TImportSetupForm::MoreBtnClick()
{
    if (busy || !MoreBtn->isEnabled())
        return;
    busy = true;
    WaitCursor wait;
    StringGrid1->horizontalScrollBar()->setValue(0);
    int filled = 0;
    const bool multi = ImpRecord->ImportFilterType() == ftMultiRecord;
    // The record type to show follows from the step. Records of other types are read and passed
    // over.
    TimpCmd want = UnknownCmd;
    if (Step == ssChangeField || Step == ssChangeKey)
        want = ChangeCmd;
    else if (Step == ssUpdateField || Step == ssUpdateKey)
        want = UpdateCmd;
    else if (Step == ssDeleteField || Step == ssDeleteKey)
        want = DeleteCmd;
    bool askRestart = false;
    for (int c = fixedCols_; c <= 5; ++c) {
        const bool first = FirstRec;
        if (multi) {
            bool found = false;
            int n = 0;
            bool ended = false;
            // At most 100 records are searched for one column, so a rare type cannot hold up the
            // dialog for long; the next click goes on from there. ended tells the end of the
            // source apart from this limit.
            for (; n < 100; ++n) {
                if (!ReadPreviewRecord()) {
                    ended = true;
                    break;
                }
                if (ImpRecord->ImpRecord() && ImpRecord->ImpRecord()->Cmd == want) {
                    found = true;
                    break;
                }
            }
            // back to the layout of the step
            ImpRecord->SelectImpRecord(want);
            // Starting again is offered only when this click showed nothing and the source has
            // ended. After a few filled columns, or at the limit of 100, the click simply stops.
            if (!found) {
                askRestart = filled == 0 && ended;
                break;
            }
        } else if (!ReadPreviewRecord()) {
            askRestart = filled == 0;
            break;
        }
        ShowPreviewColumn(c, first);
        ++filled;
    }
    busy = false;
    if (askRestart)
        AskRestartPreview();
}

void TImportSetupForm::AskRestartPreview()
{
    // Any answer but 1 leaves the source at its end and the old columns on view. Otherwise the
    // source is closed and reopened, and the queued click overwrites the columns from the first
    // record on.
    if (YesNoMessage(LangText(24), LangText(33), mtInformation) != 1)
        return;
    ImpRecord->CloseImportFile();
    ImpRecord->OpenImportFileEx();
    FirstRec = true;
    Queue(MoreBtn);
}

// ------------------------------------------------------------------ the mapping grid

void TImportSetupForm::SelectMappingCell(int col, int row)
{
    // A row outside the grid is ignored, so callers may pass the result of a calculation
    // unchecked.
    if (row < 0 || row >= StringGrid1->rowCount())
        return;
    // Blocked because the currentCellChanged handler itself calls this method. The viewport is
    // then redrawn by hand.
    const QSignalBlocker b(StringGrid1);
    StringGrid1->setCurrentCell(row, col);
    StringGrid1->viewport()->update();
}

void TImportSetupForm::FocusFreeFieldList()
{
    // On the key page the list is hidden and must not take the focus. Before the dialog is shown
    // nothing is visible yet, so the test then lets the call through.
    if (!DBListPanel->isVisible() && isVisible())
        return;
    if (ListBox1->currentRow() < 0 && ListBox1->count() > 0)
        ListBox1->setCurrentRow(0);
    ListBox1->setFocus();
}

// True means the free field is to be left out. Without ask that is any auto-increment field; with
// ask the user decides, and true comes back only when they refuse. An ordinary field or an invalid
// index gives false.
bool TImportSetupForm::IsAutoIncField(int index, bool ask)
{
    QListWidgetItem *it = ListBox1->item(index);
    if (!it || !ImpToTable || !ImpToTable->Dataset())
        return false;
    const db::TField *f = ImpToTable->Dataset()->Fields().FindField(it->text());
    if (!f || f->DataType() != db::ftAutoInc)
        return false;
    if (!ask)
        return true;
    return YesNoMessage(LangText(65), rtl::Format(LangText(577), it->text()), mtWarning) != 1;
}

void TImportSetupForm::SelectBtnClick()
{
    const int row = StringGrid1->currentRow();
    const int sel = ListBox1->currentRow();
    // The button fills empty cells only; a drop on an occupied cell exchanges the two fields
    // instead.
    if (row < 1 || sel < 0 || !Cell(0, row).isEmpty())
        return;
    if (IsAutoIncField(sel, true))
        return;
    SetCell(0, row, ListBox1->item(sel)->text());
    // takeItem hands the item to the caller, who has to delete it. Its text was copied into the
    // grid in the line before.
    delete ListBox1->takeItem(sel);
    // Moves on to the next row, so repeated clicks map the free fields one after another.
    if (row < StringGrid1->rowCount() - 1) {
        SelectMappingCell(0, row + 1);
        FocusFreeFieldList();
    }
    NextBtn->setEnabled(true);
}

void TImportSetupForm::DeSelectBtnClick()
{
    const int row = StringGrid1->currentRow();
    if (row < 1 || StringGrid1->currentColumn() != 0 || Cell(0, row).isEmpty())
        return;
    ListBox1->addItem(Cell(0, row));
    SetCell(0, row, QString());
    SelectMappingCell(0, row);
    FocusFreeFieldList();
    // When the list holds as many names as the table has fields, nothing is mapped any more and
    // Next has no map to go on with.
    if (ListBox1->count() == TargetFields().size())
        NextBtn->setEnabled(false);
}

void TImportSetupForm::DeSelectAllBtnClick()
{
    // The list is refilled from the table instead of appended to, which also brings it back to
    // table order.
    ListBox1->clear();
    ListBox1->addItems(TargetFields());
    NextBtn->setEnabled(false);
    for (int r = 1; r < StringGrid1->rowCount(); ++r)
        SetCell(0, r, QString());
}

// Pairs free target fields with source fields of the same name, ignoring case, and tells whether
// any was placed. With quiet, auto-increment fields are left free without a question; otherwise
// the user is asked about each.
bool TImportSetupForm::AutoMatchFieldNames(bool quiet)
{
    if (ListBox1->count() == 0)
        return false;
    // Without source names column 1 can hold preview data, and comparing that with field names
    // would be meaningless.
    if (!isDBimport && !ImpRecord->FieldNamesInFirstRecord && fixedCols_ != 2)
        return false;
    bool any = false;
    for (int r = 1; r < StringGrid1->rowCount(); ++r) {
        if (!Cell(0, r).isEmpty())
            continue;
        const QString src = Cell(1, r);
        int b = -1;
        for (int i = 0; i < ListBox1->count(); ++i)
            if (ListBox1->item(i)->text().compare(src, Qt::CaseInsensitive) == 0) {
                b = i;
                break;
            }
        if (b < 0 || IsAutoIncField(b, !quiet))
            continue;
        SetCell(0, r, ListBox1->item(b)->text());
        // Taking the field out of the list also means that a second source field of the same name
        // finds nothing and stays unmapped.
        delete ListBox1->takeItem(b);
        any = true;
    }
    return any;
}

// Maps by name first, then gives the remaining free fields in list order to the rows still empty.
void TImportSetupForm::SelectAllBtnClick()
{
    if (AutoMatchFieldNames(false))
        NextBtn->setEnabled(true);
    const bool named = SourceHasNames();
    // Without source names there is nothing to compare, so no questions about differing names are
    // asked.
    bool quiet = !named;
    if (ListBox1->count() == 0)
        return;
    int i = 0;
    for (int r = 1; r < StringGrid1->rowCount() && i < ListBox1->count(); ++r) {
        if (!Cell(0, r).isEmpty())
            continue;
        // A free field that still has this row's name was refused in the name matching above, so
        // the row is not offered it a second time.
        if (named && ListBox1->item(i)->text().compare(Cell(1, r), Qt::CaseInsensitive) == 0)
            continue;
        // A refused auto-increment field is stepped over and the row stays empty with it. With ID
        // and Name free and ID refused, this row gets nothing and the next one gets Name.
        bool refused = false;
        while (i < ListBox1->count() && IsAutoIncField(i, true)) {
            ++i;
            refused = true;
        }
        if (refused || i >= ListBox1->count())
            continue;
        const QString entry = ListBox1->item(i)->text();
        // Pairing different names is a guess, so it is put to the user; answer 2 ends the
        // questions for the remaining rows.
        if (!quiet && entry.compare(Cell(1, r), Qt::CaseInsensitive) != 0) {
            bool checked = false;
            const int a = ShowMessageDialog(LangText(65), rtl::Format(LangText(455), entry, Cell(1, r)), mtWarning, 2,
                                            LangText(26), LangText(454), QString(), QString(), false, QString(),
                                            checked);
            quiet = a == 2;
        }
        NextBtn->setEnabled(true);
        SetCell(0, r, entry);
        // Removing the item moves the next one to index i, so i is not advanced here.
        delete ListBox1->takeItem(i);
    }
}

void TImportSetupForm::DropListOnGrid(int row)
{
    if (row < 1 || DragFromIndex < 0 || DragFromIndex >= ListBox1->count())
        return;
    if (IsAutoIncField(DragFromIndex, true))
        return;
    const QString dragged = ListBox1->item(DragFromIndex)->text();
    const QString held = Cell(0, row);
    SetCell(0, row, dragged);
    // An empty cell takes the field out of the list. An occupied one exchanges: the field it held
    // takes the dragged field's place in the list, so none is lost.
    if (held.isEmpty())
        delete ListBox1->takeItem(DragFromIndex);
    else
        ListBox1->item(DragFromIndex)->setText(held);
    NextBtn->setEnabled(true);
}

void TImportSetupForm::DropGridOnGrid(int fromRow, int toRow)
{
    // Drags that began on the heading or below the last row, and drops there, are ignored.
    if (fromRow < 1 || toRow < 1)
        return;
    // The two cells change places, and either may be empty. The free list and the number of mapped
    // fields stay the same, so Next needs no change.
    const QString a = Cell(0, fromRow), b = Cell(0, toRow);
    SetCell(0, fromRow, b);
    SetCell(0, toRow, a);
    SelectMappingCell(0, toRow);
    FocusFreeFieldList();
}

void TImportSetupForm::DropGridOnList(int fromRow, int listIndex)
{
    try {
        const QString text = Cell(0, fromRow);
        if (fromRow < 1 || text.isEmpty())
            return;
        // A drop on empty space appends the field and a drop on an entry inserts it before that
        // entry. The cell is cleared only afterwards.
        if (listIndex < 0 || listIndex >= ListBox1->count()) {
            ListBox1->addItem(text);
            ListBox1->setCurrentRow(ListBox1->count() - 1);
        } else {
            ListBox1->insertItem(listIndex, text);
            ListBox1->setCurrentRow(listIndex);
        }
        SetCell(0, fromRow, QString());
        if (ListBox1->count() == TargetFields().size())
            NextBtn->setEnabled(false);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), QString::fromUtf8(e.what()), mtError);
    }
}

void TImportSetupForm::DropListOnList(int toIndex)
{
    const int sel = ListBox1->currentRow();
    // While dragging, the current row follows the pointer, so at the drop sel is the entry under
    // it and DragFromIndex the one picked up. The two texts are exchanged. The order counts
    // because SelectAllBtnClick hands out the free fields from the top.
    if (sel >= 0 && toIndex >= 0 && toIndex < ListBox1->count() && sel != DragFromIndex && DragFromIndex >= 0 &&
        DragFromIndex < ListBox1->count()) {
        const QString a = ListBox1->item(sel)->text();
        ListBox1->item(sel)->setText(ListBox1->item(DragFromIndex)->text());
        ListBox1->item(DragFromIndex)->setText(a);
    }
    if (toIndex >= 0 && toIndex < ListBox1->count())
        ListBox1->setCurrentRow(toIndex);
}

QString TImportSetupForm::SizeMark(int row)
{
    const QString to = Cell(0, row);
    if (to.isEmpty() || !ImpRecord || !ImpToTable)
        return QString();
    int size = 0, minSize = 0;
    bool violated = false;
    try {
        // Table imports and multi-record imports have lengths to compare; for a plain text import
        // the mark stays empty.
        if (isDBimport)
            violated = ImpRecord->FieldLengtViolatedTable(ImpToTable, to, Cell(1, row), size, minSize);
        else if (ImpRecord->ImportFilterType() == ftMultiRecord && MultiImpRecord)
            violated = ImpRecord->FieldLengtViolatedMultiRec(ImpToTable, MultiImpRecord, to, Cell(1, row), size, minSize);
    } catch (...) {
        // This runs during painting, where an exception must not escape, so an error just means no
        // mark.
        return QString();
    }
    // The mark shows the length needed: a source needing 40 in a shorter target gives "<40".
    return violated ? u'<' + QString::number(minSize) : QString();
}

// Takes over mouse and drag handling of the list and the grid. Returning true keeps the event from
// the view, false lets the view handle it as usual.
bool TImportSetupForm::eventFilter(QObject *o, QEvent *e)
{
    const bool fromList = o == ListBox1->viewport();
    const bool fromGrid = o == StringGrid1->viewport();
    if (!fromList && !fromGrid)
        return QDialog::eventFilter(o, e);
    // Drags may change the mapping on the field pages only; on the key pages the map has already
    // been built from the grid.
    const bool fieldStep =
        Step == ssField || Step == ssChangeField || Step == ssUpdateField || Step == ssDeleteField || Step == ssTableField;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        pressPos_ = me->position().toPoint();
        pressFrom_ = o;
        // The event is consumed, so the view does not select the entry itself; it is done here.
        // DragFromIndex keeps the entry while the current row moves during a drag.
        if (fromList) {
            QListWidgetItem *it = ListBox1->itemAt(pressPos_);
            if (it)
                ListBox1->setCurrentItem(it);
            DragFromIndex = ListBox1->currentRow();
            return true;
        }
        const int row = StringGrid1->rowAt(pressPos_.y());
        if (!DBListPanel->isVisible()) {
            // key page: a mapped cell chooses the key
            if (row >= 1 && !Cell(0, row).isEmpty()) {
                SelectMappingCell(0, row);
                KeyComboBox->setCurrentIndex(KeyComboBox->findText(Cell(0, row), Qt::MatchFixedString));
                KeyComboBox->setFocus();
            }
            return true;
        }
        // A press on the heading selects row 1, but DragFromRow keeps the real row, so the heading
        // itself cannot be dragged.
        if (fieldStep) {
            DragFromRow = row;
            SelectMappingCell(0, row < 1 ? 1 : row);
            FocusFreeFieldList();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(e);
        // A drag starts only with the left button held, from the view where it was pressed and
        // after the usual drag distance, so a slightly shaky click is no drag.
        if (!(me->buttons() & Qt::LeftButton) || pressFrom_ != o ||
            (me->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return false;
        if (fromGrid && !fieldStep)
            return false;
        auto *drag = new QDrag(o);
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(kDragMime), fromList ? "list" : "grid");
        drag->setMimeData(mime);
        // Cleared before exec, which runs until the drop, so that later mouse moves do not start a
        // second drag from the same press.
        pressFrom_ = nullptr;
        drag->exec(Qt::MoveAction);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *de = static_cast<QDragMoveEvent *>(e);
        if (!de->mimeData()->hasFormat(QString::fromLatin1(kDragMime))) {
            de->ignore();
            return true;
        }
        const bool dragFromList = de->mimeData()->data(QString::fromLatin1(kDragMime)) == "list";
        const QPoint p = de->position().toPoint();
        if (fromGrid) {
            const int row = StringGrid1->rowAt(p.y());
            // Only the target column takes a drop. Over another column or the heading the pointer
            // shows that it is refused.
            const bool ok = fieldStep && row >= 1 && StringGrid1->columnAt(p.x()) == 0;
            if (ok && dragFromList)
                SelectMappingCell(0, row);
            if (fieldStep && row >= 1) {
                // scroll while dragging near the edges
                if (p.y() > StringGrid1->viewport()->height() - 18)
                    StringGrid1->verticalScrollBar()->setValue(StringGrid1->verticalScrollBar()->value() + 1);
                else if (p.y() < 28 && row >= 2)
                    StringGrid1->verticalScrollBar()->setValue(StringGrid1->verticalScrollBar()->value() - 1);
            }
            ok ? de->acceptProposedAction() : de->ignore();
        } else {
            const bool ok = !dragFromList || ListBox1->currentRow() >= 0;
            // The current row follows the pointer; DropListOnList relies on this to know the entry
            // dropped on.
            if (QListWidgetItem *it = ListBox1->itemAt(p))
                ListBox1->setCurrentItem(it);
            ok ? de->acceptProposedAction() : de->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(e);
        const bool dragFromList = de->mimeData()->data(QString::fromLatin1(kDragMime)) == "list";
        const QPoint p = de->position().toPoint();
        if (fromGrid) {
            const int row = StringGrid1->rowAt(p.y());
            if (dragFromList)
                DropListOnGrid(row);
            else
                DropGridOnGrid(DragFromRow, row);
        } else {
            QListWidgetItem *it = ListBox1->itemAt(p);
            // -1 stands for empty space below the entries: a field from the grid is then appended,
            // a drag within the list changes nothing.
            const int idx = it ? ListBox1->row(it) : -1;
            if (dragFromList)
                DropListOnList(idx);
            else
                DropGridOnList(DragFromRow, idx);
        }
        de->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

// ------------------------------------------------------------------ the revision page

void TImportSetupForm::FillRevisionBoxes(const QStringList &fields)
{
    // Found anew for each field page: true when at least one of the record's revision fields
    // exists in the target. It decides whether the revision page is part of the way, independent
    // of the RevisionControl flag.
    doRevisionControl = false;
    auto fill = [&fields](QComboBox *box, const QString &value) {
        // Filling a box changes its text, and the connected handler would then overwrite the
        // record's field name with the first entry.
        const QSignalBlocker b(box);
        box->clear();
        box->addItems(fields);
        int k = -1;
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].compare(value, Qt::CaseInsensitive) == 0 && !value.isEmpty())
                k = i;
        box->setCurrentIndex(k);
        if (k < 0)
            box->setEditText(QString());
    };
    fill(AddrevFieldBox, ImpRecord->AddRevField);
    fill(UpdateRevFieldBox, ImpRecord->UpdateRevField);
    fill(TimeStampFieldBox, ImpRecord->TimeStampField);
    for (const QString &f : fields)
        for (const QString &v : {ImpRecord->AddRevField, ImpRecord->UpdateRevField, ImpRecord->TimeStampField})
            if (!v.isEmpty() && f.compare(v, Qt::CaseInsensitive) == 0)
                doRevisionControl = true;
    if (doRevisionControl)
        fill(RevGroupfieldBox, ImpRecord->RevGroupField);
    // toggled is sent only when the state really changes, so the controls are also set directly in
    // the next line.
    chkRevisionControl->setChecked(ImpRecord->RevisionControl);
    EnableRevisionControls(ImpRecord->RevisionControl);
}

void TImportSetupForm::EnableRevisionControls(bool on)
{
    if (ImpRecord)
        ImpRecord->RevisionControl = on;
    for (QWidget *w : GroupBox1->findChildren<QWidget *>())
        if (w != chkRevisionControl)
            w->setEnabled(on);
    for (QWidget *w : GroupBox2->findChildren<QWidget *>())
        w->setEnabled(on);
}

// Fills the box with the group values present in the target, selects the one of the current source
// record and works out the revision numbers for it. Without a group field or a connection, the
// number stays empty.
void TImportSetupForm::FillRevGroupValues()
{
    RevEdit->clear();
    {
        const QSignalBlocker b(RevGroupDatabox);
        RevGroupDatabox->clear();
    }
    const QString group = RevGroupfieldBox->currentText().trimmed();
    if (group.isEmpty() || !ImpToTable || !ImpToTable->DBConnection())
        return;
    {
        // Each added entry could change the text and start the revision queries; they run once, at
        // the end.
        const QSignalBlocker b(RevGroupDatabox);
        TwexQuery q(nullptr, ImpToTable->DBConnection());
        q.SetSQLText(QStringLiteral("Select distinct %1 from %2")
                         .arg(q.QuoteFieldName(group), q.QuoteTableName(ImpToTable->TableName())));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            RevGroupDatabox->addItem(q.Dataset()->Fields()[0]->AsString().trimmed());
        q.Close();
        // the group value of the current source record
        QString value;
        bool have = false;
        // A table source is searched for the map entry whose source name equals the group field,
        // and the value comes from its current record.
        if (TwexTable *s = ImpRecord->SourceTable(); s && ImpRecord->xMapList()) {
            for (const auto &e : ImpRecord->xMapList()->MapList)
                if (e->FieldName.compare(group, Qt::CaseInsensitive) == 0 && e->impFromfield >= 0 && s->Dataset() &&
                    e->impFromfield < s->Dataset()->FieldCount()) {
                    value = s->Dataset()->Fields()[e->impFromfield]->AsString().trimmed();
                    have = true;
                    break;
                }
        } else if (ImpRecord->xMapList()) {
            // A text source goes by position: the box lists the target fields in table order, so
            // its index is also the index into MapList, whose entry names the source column.
            const int k = RevGroupfieldBox->currentIndex();
            if (k >= 0 && k < int(ImpRecord->xMapList()->MapList.size())) {
                const int from = ImpRecord->xMapList()->MapList[size_t(k)]->impFromfield;
                if (from != -1) {
                    value = ImpRecord->Strings(from);
                    have = true;
                }
            }
        }
        if (have)
            RevGroupDatabox->setCurrentIndex(RevGroupDatabox->findText(value));
    }
    // Called by hand, since the box's signals were blocked while the value was chosen.
    FindLastRevision();
    NextFreeRevision();
}

void TImportSetupForm::FindLastRevision()
{
    // Leaves the field empty when no group value is chosen or no number is in use;
    // NextFreeRevision turns that into 1.
    RevEdit->clear();
    QString last;
    const QString group = RevGroupfieldBox->currentText().trimmed();
    const QString value = RevGroupDatabox->currentText().trimmed();
    if (group.isEmpty() || value.isEmpty() || !ImpToTable || !ImpToTable->DBConnection())
        return;
    TwexQuery q(nullptr, ImpToTable->DBConnection());
    const db::TDataSet *t = ImpToTable->Dataset();
    // Both revision fields count, and the highest number of the two wins: with 3 and 9 in one and
    // 10 in the other the result is 10. A field missing from the target is passed over, as a query
    // on it would fail.
    for (const QString &field : {ImpRecord->AddRevField, ImpRecord->UpdateRevField}) {
        if (field.isEmpty() || !t || !t->Fields().FindField(field))
            continue;
        // names quoted, the value bound; every used number is read, as numbers sort as text
        q.SetSQLText(QStringLiteral("Select distinct %1 from %2 where %3=:p1")
                         .arg(q.QuoteFieldName(field), q.QuoteTableName(ImpToTable->TableName()),
                              q.QuoteFieldName(group)));
        q.SetParamByName(QStringLiteral("p1"), db::Variant(value));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const QString v = q.Dataset()->Fields()[0]->AsString().trimmed();
            if (!v.isEmpty() && (last.isEmpty() || RevisionGreater(v, last)))
                last = v;
        }
        q.Close();
    }
    RevEdit->setText(last);
}

void TImportSetupForm::NextFreeRevision()
{
    qlonglong n;
    // A number is raised by one, 10 to 11, and an empty field becomes 1. Any other text, such as
    // "B", has no plain successor and is left for the user.
    if (!IsWholeNumber(RevEdit->text(), n)) {
        if (RevEdit->text().trimmed().isEmpty())
            RevEdit->setText(QStringLiteral("1"));
        return;
    }
    RevEdit->setText(QString::number(n + 1));
}

void TImportSetupForm::StoreRevisionValues()
{
    ImpRecord->RevisionControl = chkRevisionControl->isChecked();
    // Taken as text, so a revision that is not a number is kept as typed.
    ImpRecord->Revision = RevEdit->text();
    auto take = [](QComboBox *box, QString &value) {
        if (box->currentText() != value)
            value = box->currentIndex() >= 0 && box->itemText(box->currentIndex()) == box->currentText()
                        ? box->currentText()
                        : QString();
    };
    take(AddrevFieldBox, ImpRecord->AddRevField);
    take(UpdateRevFieldBox, ImpRecord->UpdateRevField);
    take(TimeStampFieldBox, ImpRecord->TimeStampField);
}
