/*
 * Edits the column list of a table in a grid, for an existing table or one still to be created.
 * Prepare, PrepareNewTable and MakeNewDB fill the field list and create the edit object that works
 * on that same list; the grid's handlers rely on both. Cells, the two floating combo boxes,
 * buttons, keys and row drags change the list, and the rows are redrawn from it. ApplyOk checks
 * the cells, then creates the table or hands the list to the dBase or Access restructuring, and
 * leaves the dialog's result in fResult.
 */
#include "editor/DBProperties.h"

#include "core/Wexutils.h"
#include "core/db/Logindlg.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/kvrdbForms.h"
#include "editor/DBaseModifyTable.h"
#include "editor/NewDBWiz.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/ModalRunner.h"
#include "platform/bde/EngineError.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TStructureGrid::TStructureGrid(QWidget *parent) : TwexGrid(parent)
{
    // rows are the fields from the first on; the titles are the header's
    SetFixedRows(0);
    SetRowCount(0);
    horizontalHeader()->show();
}

// Puts the text of an open editor into its cell, because ApplyOk checks the cells and not the
// editor. The widget with the focus is taken to be that editor. NoHint keeps closeEditor from
// treating this as a cancelled edit.
void TStructureGrid::CommitEditor()
{
    if (!IsEditing())
        return;
    if (QWidget *editor = QApplication::focusWidget()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Qt's item delegate passes RevertModelCache when Esc is pressed, so this hint marks an abandoned
// edit. The base class closes the editor before the callback looks at the row.
void TStructureGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableWidget::closeEditor(editor, hint);
    if (hint == QAbstractItemDelegate::RevertModelCache && OnEditCancelled)
        OnEditCancelled();
}

namespace
{
TFormGeometry dbPropertiesGeometry;

// The key symbol of the primary-key rows, drawn here: no font the program ships has a key glyph.
QPixmap keyMark(const QColor &ink)
{
    // Eleven strings of nine characters, one character for each pixel. The pixmap's size and both
    // loops rely on these numbers, so a new drawing must change them together.
    static const char *const rows[] = {"..#####..", ".##...##.", ".#.....#.", ".##...##.", "..#####..", "....#....",
                                       "....#....", "....###..", "....#....", "....##...", "....###.."};
    QPixmap mark(9, 11);
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setPen(ink);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 9; ++x)
            if (rows[y][x] == '#')
                p.drawPoint(x, y);
    return mark;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}
} // namespace

TDBProperties::TDBProperties(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"DBProperties"_qs);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(u"Panel1"_qs);
    Panel1->setFrameShape(QFrame::StyledPanel);
    StringGrid1 = new TStructureGrid(Panel1);
    StringGrid1->setObjectName(u"StringGrid1"_qs);
    StringGrid1->setHorizontalHeaderLabels({QString(), LangText(191), LangText(520), LangText(192), LangText(190)});
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {14, 122, 96, 64, 42};
    // The widths are for a scale of 1, and adding 0.5 rounds to the nearest pixel: at 1.25, 122
    // becomes 152.5 and ends as 153.
    for (int c = 0; c < 5; ++c)
        StringGrid1->setColumnWidth(c, int(widths[c] * GetDPIFactor() + 0.5));
    StringGrid1->setMinimumSize(360, 272);
    StringGrid1->installEventFilter(this);
    StringGrid1->viewport()->installEventFilter(this);
    FieldComboBox = new QComboBox(StringGrid1->viewport());
    FieldComboBox->setObjectName(u"FieldComboBox"_qs);
    FieldComboBox->setEditable(true);
    FieldComboBox->hide();
    ComboBox1 = new QComboBox(StringGrid1->viewport());
    ComboBox1->setObjectName(u"ComboBox1"_qs);
    // The order matters: entry 0 stands for an indexed field and entry 1 for one without an index,
    // as CurrentCellChanged and ComboBox1Change assume.
    ComboBox1->addItems({LangText(194), LangText(195)});
    ComboBox1->setFocusPolicy(Qt::ClickFocus);
    ComboBox1->hide();
    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_qs);
    Image1->hide();
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(6, 6, 6, 6);
    panelLayout->addWidget(StringGrid1);

    OkBtn = button(this, "OkBtn", LangText(26));
    OkBtn->setDefault(true);
    CancelBtn = button(this, "CancelBtn", LangText(27));
    AddNewField = button(this, "AddNewField", LangText(254));
    InsertField = button(this, "InsertField", LangText(256));
    DeleteField = button(this, "DeleteField", LangText(255));
    Pkeybtn = button(this, "Pkeybtn", LangText(582));
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addSpacing(16);
    buttons->addWidget(AddNewField);
    buttons->addWidget(InsertField);
    buttons->addWidget(DeleteField);
    buttons->addSpacing(8);
    buttons->addWidget(Pkeybtn);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Panel1, 1);
    layout->addLayout(buttons);
    setTabOrder(StringGrid1, OkBtn);
    setTabOrder(OkBtn, CancelBtn);

    // The dialog closes only when ApplyOk returns true; after a failed check or a declined
    // question it stays open with the edits kept.
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        if (ApplyOk())
            done(fResult);
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(AddNewField, &QPushButton::clicked, this, &TDBProperties::AddNewFieldClick);
    connect(InsertField, &QPushButton::clicked, this, &TDBProperties::InsertFieldClick);
    connect(DeleteField, &QPushButton::clicked, this, &TDBProperties::DeleteFieldClick);
    connect(Pkeybtn, &QPushButton::clicked, this, &TDBProperties::PkeybtnClick);
    connect(StringGrid1, &QTableWidget::cellChanged, this, &TDBProperties::CellChanged);
    // Esc in the name of a row just added abandons the row
    StringGrid1->OnEditCancelled = [this] {
        // The deletion is queued because it rebuilds the rows, and the grid is still inside
        // closeEditor when this callback runs.
        const int row = StringGrid1->currentRow();
        if (fEditable && row >= 0 && row < fFieldList.Count() && StringGrid1->currentColumn() == 1 &&
            fFieldList[row]->Name.isEmpty() && fFieldList[row]->oldName.isEmpty())
            QMetaObject::invokeMethod(this, &TDBProperties::DeleteFieldClick, Qt::QueuedConnection);
    };
    connect(StringGrid1, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int, int) { CurrentCellChanged(row, col); });
    connect(FieldComboBox, &QComboBox::textActivated, this, [this] { FieldComboBoxChange(); });
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    RestoreFormGeometry(this, dbPropertiesGeometry, DialogIniFile);
}

TDBProperties::~TDBProperties()
{
    SaveFormGeometry(this, dbPropertiesGeometry, DialogIniFile);
}

bool TDBProperties::IsEditable() const
{
    return fEditable;
}

void TDBProperties::SetTypes(TwexDBConnectionType type)
{
    FieldComboBox->clear();
    FieldComboBox->addItems(TStructureEdit::FieldTypeChoices(type));
}

// Takes a table that is already open and, if it can be restructured here, reopens it for exclusive
// use, or shared when that fails. False means the table is not open at the end. True means the
// list is loaded, though perhaps for viewing only, as IsEditable tells.
bool TDBProperties::Prepare(TwexTable *ATAble)
{
    if (!ATAble || !ATAble->Active())
        return false;
    fTable = ATAble;
    TwexDBConnection *c = fTable->DBConnection();
    const TwexDBConnectionType type = c ? c->ConnectionType() : ctUnknown;
    const bool access = type == ctAccess || type == ctAccess2007;
    const bool foreignJet = IsForeignJetDatabase(c);
    if (foreignJet)
        InfoMessage(LangText(24),
                    u"%1 is a file of the Microsoft Jet/ACE format, which is read-only here: its tables cannot be changed."_qs
                        .arg(c->GetDBName()),
                    mtInformation);
    if (fTable->CanModify() && !foreignJet && (access || type == ctdBase)) {
        wex::gui::ScopedCursor cursor(Qt::BusyCursor);
        SetTypes(type);
        TConnectMode mode = cmUnknown;
        try {
            if (type == ctdBase) {
                // For dBase the exclusive setting belongs to the table, so only the table is
                // reopened. For Access it belongs to the connection, which is closed as a whole,
                // and its former mode is kept for the way back.
                fTable->Close();
                fTable->SetExclusive(true);
                fTable->Open();
            } else {
                c->Close();
                mode = c->ADOConnectionMode();
                c->SetADOConnectionMode(cmShareExclusive);
                if (c->RequireUserID())
                    LoginDBConnection(c);
                else
                    c->Open();
                fTable->Open();
            }
        } catch (const std::exception &) {
            InfoMessage(LangText(24), LangText(324), mtInformation);
        }
        // The second attempt goes back to shared access. Its exceptions are swallowed because the
        // check of Active below decides the outcome.
        if (!fTable->Active()) {
            try {
                if (type == ctdBase) {
                    fTable->SetExclusive(false);
                    fTable->Open();
                } else {
                    c->Close();
                    c->SetADOConnectionMode(mode);
                    if (c->RequireUserID())
                        LoginDBConnection(c);
                    else
                        c->Open();
                    fTable->Open();
                }
            } catch (...) {
            }
        }
    }
    if (!fTable->Active())
        return false;
    QString caption = rtl::Format(LangText(140), QFileInfo(fTable->TableName()).fileName());
    if (!fTable->CanModify())
        caption += u' ' + LangText(302);
    setWindowTitle(caption);
    fFieldList.LoadFromTable(fTable);
    fEdit = std::make_unique<TStructureEdit>(fFieldList, type, c && (c->isAceOrJetOLEDB() || access));
    InsertField->setEnabled(fFieldList.SupportInsert);
    // Must come before SetReadOnlyView, which hides this button with the others; in the reverse
    // order it would reappear on a read-only Access table.
    Pkeybtn->setVisible(access);
    // A dBase table must be held exclusively to be edited, so one reopened shared is only shown.
    fEditable = (access || type == ctdBase) && !foreignJet && fTable->CanModify() &&
                (type != ctdBase || fTable->Exclusive());
    if (!fEditable)
        SetReadOnlyView();
    ShowFieldList();
    return true;
}

void TDBProperties::SetReadOnlyView()
{
    for (QPushButton *b : {OkBtn, AddNewField, InsertField, DeleteField, Pkeybtn})
        b->hide();
    CancelBtn->setText(LangText(261));
    CancelBtn->setDefault(true);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette p = StringGrid1->palette();
    p.setColor(QPalette::Text, palette().color(QPalette::Disabled, QPalette::Text));
    StringGrid1->setPalette(p);
}

bool TDBProperties::Execute(TwexTable *ATAble)
{
    if (!Prepare(ATAble))
        return false;
    return wex::gui::execModal(*this) == QDialog::Accepted;
}

// Sets up the dialog for a table that is not created until OK. The table object belongs to the
// dialog and is deleted with it. A null or empty FieldList gives one blank field, preceded by an
// ID field for Access.
void TDBProperties::PrepareNewTable(const QString &ATableName, TwexDBConnection *aDBConnection,
                                    const TDBFieldList *FieldList)
{
    fIsMakeNew = true;
    fEditable = true;
    if (!aDBConnection->Connected())
        LoginDBConnection(aDBConnection);
    fOwnTable = std::make_unique<TwexTable>(nullptr, aDBConnection);
    fOwnTable->SetTableName(ATableName);
    fTable = fOwnTable.get();
    setWindowTitle(rtl::Format(LangText(140), ATableName));
    const TwexDBConnectionType type = aDBConnection->ConnectionType();
    const bool access = type == ctAccess || type == ctAccess2007;
    SetTypes(type);
    fFieldList.Clear();
    fEdit = std::make_unique<TStructureEdit>(fFieldList, type, aDBConnection->isAceOrJetOLEDB() || access);
    auto idField = [] {
        auto f = std::make_unique<TDBField>();
        f->Name = u"ID"_qs;
        f->datatype = db::ftAutoInc;
        f->IsIndex = f->IsPKey = true;
        return f;
    };
    if (FieldList && FieldList->Count() > 0) {
        fFieldList.Assign(*FieldList);
        // Access gets wide strings and at least one key field: NAME and CITY without a key become
        // ID, NAME, CITY, with ID as an AutoInc primary key in row 0.
        if (access) {
            bool hasKey = false;
            for (int i = 0; i < fFieldList.Count(); ++i) {
                if (fFieldList[i]->datatype == db::ftString)
                    fFieldList[i]->datatype = db::ftWideString;
                hasKey = hasKey || fFieldList[i]->IsPKey;
            }
            if (!hasKey)
                fFieldList.Insert(0, idField());
        }
    } else {
        if (access)
            fFieldList.Add(idField());
        fFieldList.Add(fEdit->NewField());
    }
    ShowFieldList();
    StringGrid1->setCurrentCell(StringGrid1->rowCount() - 1, 1);
    StringGrid1->setFocus();
}

int TDBProperties::MakeNewTable(const QString &ATableName, TwexDBConnection *aDBConnection,
                                const TDBFieldList *FieldList)
{
    try {
        PrepareNewTable(ATableName, aDBConnection, FieldList);
        return wex::gui::execModal(*this);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
        // Rejected is 0, so this returns 2, which differs from a plain cancel (0) and from a
        // created table (1).
        return QDialog::Rejected + 2; // Cancel
    }
}

// Takes ownership of aTable, which is deleted with the dialog. The list starts with one blank
// field and, unlike in PrepareNewTable, no ID field for Access.
int TDBProperties::MakeNewDB(TwexTable *aTable)
{
    fIsMakeNew = true;
    fEditable = true;
    fOwnTable.reset(aTable);
    fTable = aTable;
    const TwexDBConnectionType type = aTable->DBConnection()->ConnectionType();
    SetTypes(type);
    fEdit = std::make_unique<TStructureEdit>(fFieldList, type, aTable->DBConnection()->isAceOrJetOLEDB());
    fFieldList.Clear();
    fFieldList.Add(fEdit->NewField());
    ShowFieldList();
    return wex::gui::execModal(*this);
}

void TDBProperties::ShowFieldList()
{
    // Marks the program's own writes to the cells, which raise cellChanged just as typing does;
    // CellChanged returns at once while this is set.
    fShowing = true;
    StringGrid1->setRowCount(fFieldList.Count());
    for (int r = 0; r < fFieldList.Count(); ++r)
        ShowFieldRow(r);
    fShowing = false;
}

void TDBProperties::ShowFieldRow(int Row)
{
    // The former value is put back at the end, because ShowFieldList calls this with its own guard
    // already set.
    const bool was = fShowing;
    fShowing = true;
    const TDBField *f = fFieldList[Row];
    // The columns are key mark, name, type, size and index. Only the name, and the size of a
    // string field, can be typed; type and index are chosen in the combo boxes that
    // CurrentCellChanged lays over the cell.
    for (int c = 0; c < 5; ++c) {
        auto *item = new QTableWidgetItem(c == 0 ? QString() : FieldCellText(*f, c));
        if (c == 0 && f->IsPKey)
            item->setData(Qt::DecorationRole, keyMark(StringGrid1->palette().color(QPalette::Text)));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const bool sized = f->datatype == db::ftString || f->datatype == db::ftWideString;
        if (fEditable && (c == 1 || (c == 3 && sized)))
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        if (c == 0)
            item->setToolTip(f->IsPKey ? LangText(582) : QString());
        StringGrid1->setItem(Row, c, item);
    }
    fShowing = was;
}

void TDBProperties::Fail(int row, int col, const QString &message)
{
    StringGrid1->setCurrentCell(row, col);
    InfoMessage(LangText(21), message, mtError);
}

// Passes a typed name or size to the edit object, which answers with an empty string when it
// accepts the text. The row is then redrawn from the field, so the cell shows what the list holds.
void TDBProperties::CellChanged(int row, int col)
{
    if (fShowing || !fEditable || row < 0 || row >= fFieldList.Count())
        return;
    const QString text = StringGrid1->item(row, col)->text();
    QString message;
    if (col == 1)
        message = fEdit->ValidateName(row, text);
    else if (col == 3)
        message = fEdit->ValidateSize(row, text);
    else
        return;
    if (!message.isEmpty()) {
        Fail(row, col, message);
        // the cell keeps what the user typed until it passes (OK checks every cell again)
        return;
    }
    ShowFieldRow(row);
}

void TDBProperties::PlaceBox(QComboBox *box, int row, int col)
{
    // The rectangle is in viewport coordinates, which fit because the boxes are children of the
    // viewport. The height never falls below the box's own need: a row of 20 and a hint of 26 give
    // 26.
    const QRect r = StringGrid1->visualRect(StringGrid1->model()->index(row, col));
    box->setGeometry(r.x(), r.y(), r.width(), qMax(r.height(), box->sizeHint().height()));
    box->show();
    box->raise();
}

void TDBProperties::CurrentCellChanged(int row, int col)
{
    // Both boxes belong to the cell just left, so they go first; one comes back only on a type or
    // index cell of an editable table.
    FieldComboBox->hide();
    ComboBox1->hide();
    // the editor takes only what the column can hold, and no more of it
    if (fEdit && col == 1) {
        StringGrid1->SetEditAcceptKeys(fEdit->NameAccept());
        StringGrid1->SetEditMaxLength(fEdit->MaxNameLength());
    } else if (col == 3) {
        StringGrid1->SetEditAcceptKeys(TStructureEdit::SizeAccept);
        StringGrid1->SetEditMaxLength(TStructureEdit::MaxSizeLength);
    } else {
        StringGrid1->SetEditAcceptKeys(eaAll);
        StringGrid1->SetEditMaxLength(0);
    }
    if (!fEditable || row < 0 || row >= fFieldList.Count())
        return;
    const TDBField *f = fFieldList[row];
    if (col == 2 && FieldComboBox->count() > 0) {
        FieldComboBox->setCurrentIndex(FieldComboBox->findText(::FieldTypeName(f->datatype)));
        PlaceBox(FieldComboBox, row, col);
    } else if (col == 4) {
        ComboBox1->setCurrentIndex(f->IsIndex ? 0 : 1);
        PlaceBox(ComboBox1, row, col);
    }
}

void TDBProperties::FieldComboBoxChange()
{
    const int row = StringGrid1->currentRow();
    if (row < 0 || row >= fFieldList.Count())
        return;
    // A message means the type was refused, and the box returns to the field's present type. The
    // row is redrawn either way, because the type also decides whether the size can be typed.
    const QString message = fEdit->ChooseType(row, FieldComboBox->currentText());
    if (!message.isEmpty()) {
        wex::gui::showPlainMessage(message);
        FieldComboBox->setCurrentIndex(FieldComboBox->findText(::FieldTypeName(fFieldList[row]->datatype)));
    }
    ShowFieldRow(row);
}

void TDBProperties::ComboBox1Change()
{
    const int row = StringGrid1->currentRow();
    if (row < 0 || row >= fFieldList.Count())
        return;
    const QString message = fEdit->ChooseIndex(row, ComboBox1->currentIndex() == 0);
    if (!message.isEmpty())
        InfoMessage(LangText(21), message, mtError);
    // Set from the field and not from the user's choice, so a refused change shows the old state
    // again.
    ComboBox1->setCurrentIndex(fFieldList[row]->IsIndex ? 0 : 1);
    ShowFieldRow(row);
}

void TDBProperties::PkeybtnClick()
{
    const int row = StringGrid1->currentRow();
    if (row < 0 || row >= fFieldList.Count())
        return;
    fEdit->TogglePKey(row);
    ShowFieldList();
}

// Opens the editor on the new row's name at once; Esc there, with the name still empty, removes
// the row again through OnEditCancelled.
void TDBProperties::AddNewFieldClick()
{
    fEdit->AddField();
    ShowFieldList();
    StringGrid1->setCurrentCell(fFieldList.Count() - 1, 1);
    StringGrid1->setFocus();
    StringGrid1->editItem(StringGrid1->currentItem());
}

void TDBProperties::InsertFieldClick()
{
    // Without a current cell the row is -1, and the new field goes in at row 0.
    const int row = qMax(0, StringGrid1->currentRow());
    fEdit->InsertField(row);
    ShowFieldList();
    StringGrid1->setCurrentCell(row, 1);
    StringGrid1->setFocus();
    StringGrid1->editItem(StringGrid1->currentItem());
}

void TDBProperties::DeleteFieldClick()
{
    const int row = StringGrid1->currentRow();
    if (row < 0 || row >= fFieldList.Count())
        return;
    fEdit->DeleteField(row);
    ShowFieldList();
    // Stays on the same row number, or moves up after the last row was deleted: deleting row 4 of
    // five leaves four fields, and qMin(4, 3) gives 3.
    StringGrid1->setCurrentCell(qMin(row, fFieldList.Count() - 1), 1);
    StringGrid1->setFocus();
}

// Checks the cells again because a text that CellChanged refused stays in its cell. The break ends
// only the current column, so a bad name and a bad size are both reported, and the cursor ends on
// the size.
bool TDBProperties::ValidateAllCells()
{
    bool ok = true;
    for (const int col : {1, 3}) {
        for (int r = 0; r < fFieldList.Count(); ++r) {
            const QString text = StringGrid1->item(r, col) ? StringGrid1->item(r, col)->text() : QString();
            const QString message = col == 1 ? fEdit->ValidateName(r, text) : fEdit->ValidateSize(r, text);
            if (!message.isEmpty()) {
                Fail(r, col, message);
                ok = false;
                break;
            }
        }
    }
    return ok;
}

// Creates the table and tries again as long as the engine objects to the file name and the user
// picks another. Each entry of an engine error is shown. A false result keeps the dialog open.
bool TDBProperties::CreateNewTable()
{
    QList<TwexDBField *> fields;
    for (int i = 0; i < fFieldList.Count(); ++i)
        fields << fFieldList[i];
    bool replace = false;
    for (;;) {
        try {
            return fTable->CreateTable(fields, replace);
        } catch (const EDBEngineError &e) {
            bool badName = false;
            for (const EDBEngineError::Entry &entry : e.entries()) {
                InfoMessage(LangText(21), rtl::Format(LangText(226), fTable->TableName(), entry.code, entry.message),
                            mtError);
                badName = badName || entry.code == dbierr::INVALIDFILENAME;
            }
            if (!badName || !AskTableFileName(replace))
                return false;
        } catch (const std::exception &e) {
            InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
            return false;
        }
    }
}

// Asks until it has a free name or a yes to replacing a file, then sets the table's name and
// Replace. Cancelling the file dialog returns false with both untouched; a no to replacing opens
// it again.
bool TDBProperties::AskTableFileName(bool &Replace)
{
    const QString folder = fTable->DBConnection()->GetDBName();
    for (;;) {
        int index = 1;
        QString file = wex::gui::askSaveFileName(nullptr, LangText(228), folder, dialogFilter(LangText(50)), index);
        if (file.isEmpty())
            return false;
        // Another extension, or none, gives way to .DBF, and only the last part is cut:
        // my.list.txt becomes my.list.DBF, while cust.dbf stays as typed.
        const QFileInfo fi(file);
        if (fi.suffix().compare(u"dbf"_qs, Qt::CaseInsensitive) != 0)
            file = fi.absolutePath() + u'/' + fi.completeBaseName() + u".DBF"_qs;
        // the engine finds table files whatever the case of their names
        const QDir dir = QFileInfo(file).absoluteDir();
        // Takes over the spelling of the file on disk, so the exists check below finds it on a
        // case-sensitive file system too: CUST.DBF typed for cust.dbf becomes cust.dbf.
        for (const QString &present : dir.entryList(QDir::Files))
            if (present.compare(QFileInfo(file).fileName(), Qt::CaseInsensitive) == 0)
                file = dir.filePath(present);
        // a table in the database's own folder keeps a plain name
        const QString name = QFileInfo(file).absolutePath() == QFileInfo(folder).absoluteFilePath()
                                 ? QFileInfo(file).fileName()
                                 : file;
        if (!QFileInfo::exists(file)) {
            fTable->SetTableName(name);
            Replace = false;
            return true;
        }
        // an existing file is replaced only when the user says so
        if (YesNoMessage(LangText(65), rtl::Format(LangText(207), file), mtWarning) == 1) {
            fTable->SetTableName(name);
            Replace = true;
            return true;
        }
    }
}

bool TDBProperties::ApplyOk()
{
    if (!fEditable)
        return false;
    // Read first, since the key may be up again by the time the work ends.
    const bool timed = IsCtrlDown();
    StringGrid1->CommitEditor();
    if (!ValidateAllCells()) {
        StringGrid1->setFocus();
        return false;
    }
    const QList<QPushButton *> buttons{OkBtn, CancelBtn, AddNewField, InsertField, DeleteField, Pkeybtn};
    QList<bool> enabled;
    // The states are remembered one by one because InsertField may already be disabled and must
    // stay so afterwards. Disabling keeps a second click from starting the work again, and the
    // exits below call restore.
    for (QPushButton *b : buttons) {
        enabled << b->isEnabled();
        b->setEnabled(false);
    }
    auto restore = [&] {
        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setEnabled(enabled[i]);
    };
    if (fIsMakeNew) {
        const bool made = CreateNewTable();
        restore();
        fResult = made ? QDialog::Accepted : 0;
        return made;
    }
    // With nothing to apply, the dialog closes as if cancelled, and Execute returns false.
    if (!fEdit->IsStructureChanged && !fEdit->IsIndexDefsChanged) {
        restore();
        fResult = QDialog::Rejected;
        return true;
    }
    const TwexDBConnectionType type = fTable->DBConnection()->ConnectionType();
    // the dBase copy cuts what a narrower column cannot hold: say how much and ask first
    if (type == ctdBase) {
        QString question;
        try {
            wex::gui::ScopedCursor cursor(Qt::BusyCursor);
            question = fEdit->CutValuesQuestion(fTable);
        } catch (const std::exception &e) {
            restore();
            InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
            return false;
        }
        // An empty question means there is nothing to ask. Any answer but yes returns to the grid
        // with the edits kept.
        if (!question.isEmpty() && YesNoMessage(LangText(65), question, mtWarning) != 1) {
            restore();
            StringGrid1->setFocus();
            return false;
        }
    }
    QElapsedTimer timer;
    timer.start();
    TApplyResult result = arNothing;
    if (type == ctdBase)
        result = ApplyDBaseChanges(fTable, fFieldList, fEdit->IsStructureChanged, fEdit->IsIndexDefsChanged, this);
    else
        result = ApplyADOChanges(fTable, fFieldList, fEdit->IsStructureChanged, fEdit->IsIndexDefsChanged, this);
    restore();
    // The clock starts after the question about cut values; 65300 ms is shown as 00:01:05.
    if (timed)
        wex::gui::showPlainMessage(u"Process time: "_qs + QTime(0, 0).addMSecs(int(timer.elapsed())).toString(u"hh:mm:ss"_qs));
    // a failed restructuring has been reported and left the table as it was
    fResult = result == arFailed ? 3 : QDialog::Accepted;
    // The dialog closes after a failure too. The result 3 then tells the caller, and Execute
    // counts it as not accepted.
    return true;
}

bool TDBProperties::eventFilter(QObject *watched, QEvent *event)
{
    if (!fEditable)
        return QDialog::eventFilter(watched, event);
    // Keys are taken only while no cell editor is open, so Delete and Insert keep their usual
    // meaning inside the text being typed.
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress &&
        !StringGrid1->IsEditing()) {
        auto *k = static_cast<QKeyEvent *>(event);
        // This also holds for an empty list, where the current row and the count less one are both
        // -1, so Down adds the first field.
        if (k->key() == Qt::Key_Down && StringGrid1->currentRow() == fFieldList.Count() - 1) {
            AddNewFieldClick();
            return true;
        }
        if (k->key() == Qt::Key_Insert) {
            if (k->modifiers() & Qt::ControlModifier)
                AddNewFieldClick();
            else if (InsertField->isEnabled())
                InsertFieldClick();
            // Insert is consumed even when inserting is disabled, so the grid does not get the
            // key.
            return true;
        }
        if (k->key() == Qt::Key_Delete) {
            DeleteFieldClick();
            return true;
        }
    }
    // a row dragged by its marker or name onto another changes places with it
    if (watched == StringGrid1->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const QModelIndex ix = StringGrid1->indexAt(static_cast<QMouseEvent *>(event)->pos());
            // A press outside the first two columns stores -1, so the release does nothing. The
            // press itself still goes on to the grid, which selects the cell as usual.
            fDragRow = ix.isValid() && ix.column() <= 1 ? ix.row() : -1;
        } else if (event->type() == QEvent::MouseButtonRelease && fDragRow >= 0) {
            const QModelIndex ix = StringGrid1->indexAt(static_cast<QMouseEvent *>(event)->pos());
            // A release on the starting row is a plain click, and one outside the cells has no
            // valid index; neither moves a field.
            if (ix.isValid() && ix.row() != fDragRow && !StringGrid1->IsEditing()) {
                fEdit->MoveField(fDragRow, ix.row());
                ShowFieldList();
                StringGrid1->setCurrentCell(ix.row(), ix.column());
            }
            fDragRow = -1;
        }
    }
    return QDialog::eventFilter(watched, event);
}
