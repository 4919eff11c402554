/*
 * Runs a three-page dialog that writes a dataset to a delimited text file, optionally inside a
 * zip. RunExportWizard saves the fields' visibility, loads the setup stored for the file name and
 * shows the dialog. Page 0 edits the format, page 1 picks and orders the fields, and page 2 shows
 * progress while CSVExport does the writing. The widgets, the Visible flags of the dataset's
 * fields and CSVExport's settings describe the same choice, so a change to one is carried to the
 * others and the preview is redrawn. ExportWizardPage steers which page and buttons show.
 */
#include "impexp/ExpWizard.h"

#include "core/UniCodeUtils.h"
#include "core/Wexutils.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "impexp/Impwizard.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Index of the current page: 0 format, 1 fields, 2 progress. ShowPage passes it straight to the
// stacked widget, so these numbers must match the order in which the constructor adds the pages.
int ExportWizardPage = 0;

namespace
{
// Returns the pointer it was given, so a widget can be created, named and stored in one
// expression.
template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

using WaitCursor = wex::gui::ScopedCursor;

// Private mime type for drags between the two field lists. The payload is just "free" or "export",
// naming the source list; the fields themselves are read from that list's selection when the drop
// arrives.
const char *kFieldMime = "application/x-wex-exportfields";

// Replaces the last suffix or appends ext, which must bring its own dot. For "data.txt" the suffix
// has 3 characters, so 8 - 3 - 1 = 4 are kept and ".ZIP" gives "data.ZIP"; "data" has no suffix
// and also becomes "data.ZIP". Only the last suffix goes: "a.b.txt" becomes "a.b.ZIP".
QString WithExt(const QString &name, const QString &ext)
{
    const QFileInfo fi(name);
    if (fi.suffix().isEmpty())
        return name + ext;
    return name.left(name.size() - fi.suffix().size() - 1) + ext;
}
} // namespace

// Tests the folder that holds the file, not the file, so a name that does not exist yet passes. An
// empty name fails, and the drive is asked before the folder is looked at. With ForWrite false, a
// folder that is only readable is enough.
bool FolderReady(const QString &AFileName, bool ForWrite)
{
    if (AFileName.isEmpty() || !IsDriveReady(AFileName))
        return false;
    const QFileInfo dir(QFileInfo(AFileName).absolutePath());
    return dir.isDir() && dir.isReadable() && (!ForWrite || dir.isWritable());
}

// Builds all pages first, then sets the initial widget states, and connects the signals last. That
// order keeps the initial setChecked and addItem calls from running handlers that would write back
// into CSVExport or redraw the preview.
TExpWizard::TExpWizard(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ExpWizard"));
    setWindowTitle(LangText(61));
    auto *top = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    top->addWidget(pages_, 1);

    // page 0
    SetupPanel = named(new QWidget, "SetupPanel");
    auto *sl = new QGridLayout(SetupPanel);
    FilenameLab = named(new QLabel(LangText(99), SetupPanel), "FilenameLab");
    FIleNameEdit = named(new QLineEdit(SetupPanel), "FIleNameEdit");
    FilenameLab->setBuddy(FIleNameEdit);
    BrowseBtn = named(new QPushButton(LangText(100), SetupPanel), "BrowseBtn");
    LoadsetupBtn = named(new QPushButton(LangText(442), SetupPanel), "LoadsetupBtn");
    LoadsetupBtn->setEnabled(false);
    ZipChkBox = named(new QCheckBox(LangText(453), SetupPanel), "ZipChkBox");
    ZipNameEdit = named(new QLineEdit(SetupPanel), "ZipNameEdit");
    ZipNameEdit->setEnabled(false);
    ZipNameEdit->hide();
    sl->addWidget(FilenameLab, 0, 0);
    sl->addWidget(FIleNameEdit, 0, 1, 1, 3);
    sl->addWidget(BrowseBtn, 1, 2);
    sl->addWidget(LoadsetupBtn, 1, 3);
    sl->addWidget(ZipChkBox, 1, 0);
    sl->addWidget(ZipNameEdit, 1, 1);
    DelimiterBox = named(new QGroupBox(LangText(308), SetupPanel), "DelimiterBox");
    auto *dl = new QGridLayout(DelimiterBox);
    rbComma = named(new QRadioButton(LangText(311), DelimiterBox), "rbComma");
    rbSEMI = named(new QRadioButton(LangText(312), DelimiterBox), "rbSEMI");
    rbTab = named(new QRadioButton(LangText(313), DelimiterBox), "rbTab");
    rbOther = named(new QRadioButton(LangText(314), DelimiterBox), "rbOther");
    DelimitEdit = named(new QLineEdit(DelimiterBox), "DelimitEdit");
    DelimitEdit->setMaxLength(1);
    DelimitEdit->setMaximumWidth(40);
    dl->addWidget(rbComma, 0, 0);
    dl->addWidget(rbSEMI, 0, 1);
    dl->addWidget(rbTab, 1, 0);
    dl->addWidget(rbOther, 1, 1);
    dl->addWidget(DelimitEdit, 1, 2);
    Filetypebox = named(new QGroupBox(LangText(306), SetupPanel), "Filetypebox");
    auto *tl = new QVBoxLayout(Filetypebox);
    CodepageBox = named(new QComboBox(Filetypebox), "CodepageBox");
    ExportFieldNames = named(new QCheckBox(LangText(440), Filetypebox), "ExportFieldNames");
    AllWaysUsePing = named(new QCheckBox(LangText(316), Filetypebox), "AllWaysUsePing");
    tl->addWidget(CodepageBox);
    tl->addWidget(ExportFieldNames);
    tl->addWidget(AllWaysUsePing);
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(DelimiterBox, 1);
    boxes->addWidget(Filetypebox, 1);
    sl->addLayout(boxes, 2, 0, 1, 4);
    PreviewLab = named(new QLabel(LangText(330), SetupPanel), "PreviewLab");
    PreviewMemo = named(new QPlainTextEdit(SetupPanel), "PreviewMemo");
    sl->addWidget(PreviewLab, 3, 0, 1, 4);
    sl->addWidget(PreviewMemo, 4, 0, 1, 4);
    sl->setRowStretch(4, 1);
    sl->setColumnStretch(1, 1);
    pages_->addWidget(SetupPanel);

    // page 1
    FieldSetupPanel = named(new QWidget, "FieldSetupPanel");
    auto *fl = new QGridLayout(FieldSetupPanel);
    SelFieldInfoLab = named(new QLabel(LangText(327), FieldSetupPanel), "SelFieldInfoLab");
    SelFieldInfoLab->setWordWrap(true);
    FreeFieldLab = named(new QLabel(LangText(329), FieldSetupPanel), "FreeFieldLab");
    ExportFieldLab = named(new QLabel(LangText(328), FieldSetupPanel), "ExportFieldLab");
    FreeFieldList = named(new QListWidget(FieldSetupPanel), "FreeFieldList");
    ExportFieldList = named(new QListWidget(FieldSetupPanel), "ExportFieldList");
    for (QListWidget *l : {FreeFieldList, ExportFieldList}) {
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Mouse and drop events of a list reach its viewport, so the filter sits there. Both lists
        // must exist before it is installed, because eventFilter dereferences both pointers on
        // each call.
        l->viewport()->installEventFilter(this);
        l->viewport()->setAcceptDrops(true);
    }
    auto *arrows = new QVBoxLayout;
    AddBtn = named(new QToolButton(FieldSetupPanel), "AddBtn");
    RemoveBtn = named(new QToolButton(FieldSetupPanel), "RemoveBtn");
    AddAllBtn = named(new QToolButton(FieldSetupPanel), "AddAllBtn");
    RemoveAllBtn = named(new QToolButton(FieldSetupPanel), "RemoveAllBtn");
    AddBtn->setText(QStringLiteral(">"));
    RemoveBtn->setText(QStringLiteral("<"));
    AddAllBtn->setText(QStringLiteral(">>"));
    RemoveAllBtn->setText(QStringLiteral("<<"));
    arrows->addStretch();
    for (QToolButton *b : {AddBtn, RemoveBtn, AddAllBtn, RemoveAllBtn}) {
        b->setMinimumWidth(32);
        arrows->addWidget(b);
    }
    arrows->addStretch();
    auto *updown = new QVBoxLayout;
    MoveFieldUpBtn = named(new QToolButton(FieldSetupPanel), "MoveFieldUpBtn");
    MoveFieldDownBtn = named(new QToolButton(FieldSetupPanel), "MoveFieldDownBtn");
    MoveFieldUpBtn->setArrowType(Qt::UpArrow);
    MoveFieldDownBtn->setArrowType(Qt::DownArrow);
    updown->addStretch();
    updown->addWidget(MoveFieldUpBtn);
    updown->addWidget(MoveFieldDownBtn);
    updown->addStretch();
    fl->addWidget(SelFieldInfoLab, 0, 0, 1, 4);
    fl->addWidget(FreeFieldLab, 1, 0);
    fl->addWidget(ExportFieldLab, 1, 2);
    fl->addWidget(FreeFieldList, 2, 0);
    fl->addLayout(arrows, 2, 1);
    fl->addWidget(ExportFieldList, 2, 2);
    fl->addLayout(updown, 2, 3);
    Previewlab1 = named(new QLabel(LangText(330), FieldSetupPanel), "Previewlab1");
    PreviewMemo1 = named(new QPlainTextEdit(FieldSetupPanel), "PreviewMemo1");
    fl->addWidget(Previewlab1, 3, 0, 1, 4);
    fl->addWidget(PreviewMemo1, 4, 0, 1, 4);
    fl->setRowStretch(2, 2);
    fl->setRowStretch(4, 1);
    fl->setColumnStretch(0, 1);
    fl->setColumnStretch(2, 1);
    pages_->addWidget(FieldSetupPanel);
    for (QPlainTextEdit *m : {PreviewMemo, PreviewMemo1}) {
        m->setReadOnly(true);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }

    // page 2
    MonitorPanel = named(new QWidget, "MonitorPanel");
    auto *mon = new QVBoxLayout(MonitorPanel);
    JobLabel = named(new QLabel(LangText(101), MonitorPanel), "JobLabel");
    JobFilLabel = named(new QLabel(MonitorPanel), "JobFilLabel");
    ProgressBar = named(new QProgressBar(MonitorPanel), "ProgressBar");
    mon->addStretch();
    mon->addWidget(JobLabel);
    mon->addWidget(JobFilLabel);
    mon->addWidget(ProgressBar);
    mon->addStretch();
    pages_->addWidget(MonitorPanel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BackBtn = named(new QPushButton(LangText(60), this), "BackBtn");
    NextBtn = named(new QPushButton(LangText(35), this), "NextBtn");
    CancelBtn = named(new QPushButton(LangText(27), this), "CancelBtn");
    NextBtn->setDefault(true);
    buttons->addWidget(BackBtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);
    resize(540, 375);

    CSVExport = std::make_unique<TCSVExport>();
    // Errors raised during the export come back through this callback and are shown by
    // KVRFileErrorProc.
    CSVExport->errorproc = [this](int c, const QString &m, TErrorTypes t) { return KVRFileErrorProc(c, m, t); };
    // The export runs inside NextBtnClick on the GUI thread, so a click on Cancel can only be
    // delivered when events are pumped here. The flag is read after the pumping, which lets a
    // click that has just arrived count at once.
    CSVExport->OnCheckAbort = [this] {
        QCoreApplication::processEvents();
        return AbortRequested;
    };
    const QChar d = CSVExport->Delimit();
    (d == u'\t' ? rbTab : d == u',' ? rbComma : d == u';' ? rbSEMI : rbOther)->setChecked(true);
    if (rbOther->isChecked())
        DelimitEdit->setText(QString(d));
    // The edit stays usable whichever radio button is on, since typing in it is itself a way to
    // select rbOther.
    DelimitEdit->setEnabled(true);
    {
        WaitCursor wait;
        rtl::StringList cps;
        GetCodePageList(cps, true);
        // Each entry carries its code page as item data; the change handler reads it back with
        // toInt and LoadExportSetup finds the entry through findData, so the shown text plays no
        // part.
        for (int i = 0; i < cps.Count(); ++i)
            CodepageBox->addItem(cps[i], cps.Objects(i));
        CodepageBox->setCurrentIndex(CodepageBox->count() ? 0 : -1);
    }
    AllWaysUsePing->setChecked(CSVExport->AllWaysUsePing);

    // Redraws nothing before the dialog is visible or while a setup is being loaded;
    // LoadExportSetup does one redraw of its own at the end.
    auto refresh = [this] {
        if (isVisible() && !loading_)
            RefreshPreview();
    };
    // A switch between radio buttons emits toggled twice, once for the button going off and once
    // for the one going on. Testing "on" makes the delimiter change once. The loading_ test keeps
    // LoadExportSetup from writing back the value it has just read.
    connect(rbComma, &QRadioButton::toggled, this, [this, refresh](bool on) {
        if (on && !loading_) {
            CSVExport->SetDelimit(u',');
            refresh();
        }
    });
    connect(rbSEMI, &QRadioButton::toggled, this, [this, refresh](bool on) {
        if (on && !loading_) {
            CSVExport->SetDelimit(u';');
            refresh();
        }
    });
    connect(rbTab, &QRadioButton::toggled, this, [this, refresh](bool on) {
        if (on && !loading_) {
            CSVExport->SetDelimit(u'\t');
            refresh();
        }
    });
    connect(rbOther, &QRadioButton::toggled, this, [this, refresh](bool on) {
        if (on && !loading_) {
            CSVExport->SetDelimit(StrToDelimit(DelimitEdit->text()));
            refresh();
        }
    });
    // textEdited fires for typing only, not for clear or setText, so LoadExportSetup can fill this
    // box without changing the delimiter. SetDelimit is still needed after setChecked, because
    // rbOther emits nothing when it was already on.
    connect(DelimitEdit, &QLineEdit::textEdited, this, [this, refresh](const QString &t) {
        rbOther->setChecked(true);
        CSVExport->SetDelimit(StrToDelimit(t));
        refresh();
    });
    connect(AllWaysUsePing, &QCheckBox::toggled, this, [this, refresh](bool on) {
        if (!loading_) {
            CSVExport->AllWaysUsePing = on;
            refresh();
        }
    });
    connect(ExportFieldNames, &QCheckBox::toggled, this, [this, refresh](bool on) {
        if (!loading_) {
            CSVExport->FieldNamesInFirstRecord = on;
            refresh();
        }
    });
    connect(CodepageBox, &QComboBox::currentIndexChanged, this, [this, refresh] {
        if (!loading_ && CodepageBox->currentIndex() >= 0) {
            CSVExport->CodePage = CodepageBox->currentData().toInt();
            refresh();
        }
    });
    // Uses clicked, which setChecked does not emit; code that changes the box itself must call
    // ZipChkBoxClick afterwards, as LoadExportSetup does.
    connect(ZipChkBox, &QCheckBox::clicked, this, &TExpWizard::ZipChkBoxClick);
    // A new name may have its own stored setup, so the load button is enabled and made the
    // default, and Enter then loads that setup before moving on. Names set while loading_ is on
    // are ignored.
    auto nameChanged = [this] {
        if (loading_)
            return;
        LoadsetupBtn->setEnabled(true);
        LoadsetupBtn->setDefault(true);
        UpdateNextBtn();
    };
    connect(FIleNameEdit, &QLineEdit::textChanged, this, nameChanged);
    connect(ZipNameEdit, &QLineEdit::textChanged, this, nameChanged);
    connect(LoadsetupBtn, &QPushButton::clicked, this, [this] {
        LoadExportSetup();
        LoadsetupBtn->setEnabled(false);
        NextBtn->setDefault(true);
        NextBtn->setFocus();
    });
    connect(BrowseBtn, &QPushButton::clicked, this, [this] {
        int index = 1;
        const bool zip = ZipChkBox->isChecked();
        QString filter = LangText(zip ? 62 : 63);
        // The language text separates filters with a bar, while Qt's file dialogs expect two
        // semicolons.
        filter.replace(u'|', QStringLiteral(";;"));
        QLineEdit *edit = zip ? ZipNameEdit : FIleNameEdit;
        const QString f = wex::gui::askSaveFileName(this, LangText(61), QFileInfo(edit->text()).absolutePath(), filter, index);
        if (f.isEmpty())
            return;
        // Setting the text runs nameChanged, and the setup is then loaded without a further click.
        // LoadExportSetup reads FIleNameEdit even when the name picked here was the zip's.
        edit->setText(f);
        LoadExportSetup();
        NextBtn->setDefault(true);
        NextBtn->setFocus();
    });
    connect(AddBtn, &QToolButton::clicked, this, &TExpWizard::AddBtnClick);
    connect(RemoveBtn, &QToolButton::clicked, this, &TExpWizard::RemoveBtnClick);
    connect(AddAllBtn, &QToolButton::clicked, this, &TExpWizard::AddAllBtnClick);
    connect(RemoveAllBtn, &QToolButton::clicked, this, &TExpWizard::RemoveAllBtnClick);
    connect(MoveFieldUpBtn, &QToolButton::clicked, this, &TExpWizard::MoveFieldUpBtnClick);
    connect(MoveFieldDownBtn, &QToolButton::clicked, this, &TExpWizard::MoveFieldDownBtnClick);
    connect(NextBtn, &QPushButton::clicked, this, &TExpWizard::NextBtnClick);
    connect(BackBtn, &QPushButton::clicked, this, &TExpWizard::BackBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TExpWizard::CancelBtnClick);
    // the page left by the last export is no start for this one
    ExportWizardPage = 0;
    ShowPage();
    RestoreDialogPos(this, geometry_, DialogIniFile);
}

TExpWizard::~TExpWizard()
{
    SaveDialogPos(this, geometry_, DialogIniFile);
}

// Remembers each field's name and Visible flag so that RestoreFields can undo what the wizard does
// to the dataset. It must run before LoadExportSetup, which already changes the flags. Returns
// false and leaves the list empty without a dataset.
bool TExpWizard::SaveFields()
{
    fSavedFields.clear();
    if (!fDataset)
        return false;
    for (int i = 0; i < fDataset->FieldCount(); ++i)
        fSavedFields.push_back({fDataset->Fields()[i]->FieldName(), fDataset->Fields()[i]->Visible()});
    return true;
}

bool TExpWizard::RestoreFields()
{
    if (fSavedFields.empty() || !fDataset)
        return false;
    // Fields are matched by name rather than position, so a changed field order does no harm and a
    // name that is no longer found is skipped.
    for (const TFieldInfo &s : fSavedFields)
        if (db::TField *f = fDataset->Fields().FindField(s.FieldName))
            f->SetVisible(s.Visible);
    return true;
}

void TExpWizard::SetVisible(const QString &name, bool on)
{
    if (fDataset)
        if (db::TField *f = fDataset->Fields().FindField(name))
            f->SetVisible(on);
}

// Rebuilds both lists from the dataset: the export list takes its fields and their order from
// CSVExport, the free list takes the fields that are not visible, in dataset order. Visible flags
// and CSVExport->FieldOrder must therefore be set before the call.
void TExpWizard::InitFieldSetupPanel()
{
    FreeFieldList->clear();
    ExportFieldList->clear();
    if (fDataset) {
        CSVExport->SetDataset(fDataset);
        for (const db::TField *f : CSVExport->ExportFieldList())
            ExportFieldList->addItem(f->FieldName());
        for (int i = 0; i < fDataset->FieldCount(); ++i)
            if (!fDataset->Fields()[i]->Visible())
                FreeFieldList->addItem(fDataset->Fields()[i]->FieldName());
    }
    UpdateNextBtn();
}

// Copies the export list, top to bottom, into CSVExport. The list widget is the master for the
// order; whatever FieldOrder held before is replaced.
void TExpWizard::ApplyFieldOrder()
{
    QStringList order;
    for (int i = 0; i < ExportFieldList->count(); ++i)
        order << ExportFieldList->item(i)->text();
    CSVExport->FieldOrder = order;
}

// Loads the setup stored for the file name, applies it to the dataset's fields and then brings the
// widgets in line with CSVExport. While loading_ is on, the change handlers stay quiet, so
// half-loaded states are neither written back nor previewed.
void TExpWizard::LoadExportSetup()
{
    loading_ = true;
    CSVExport->IDBFileName = IDBFIleName;
    std::unique_ptr<QStringList> list = CSVExport->LoadSetup(FIleNameEdit->text());
    if (fDataset) {
        bool any = false;
        // With stored names A and X and a dataset of A and B, everything is hidden first, A is
        // shown again, X is skipped because no field has that name, and B ends up in the free
        // list.
        if (list && !list->isEmpty()) {
            for (int i = 0; i < fDataset->FieldCount(); ++i)
                fDataset->Fields()[i]->SetVisible(false);
            for (const QString &n : *list)
                if (db::TField *f = fDataset->Fields().FindField(n)) {
                    f->SetVisible(true);
                    any = true;
                }
            CSVExport->FieldOrder = *list;
        }
        // With no stored list, or one in which no name matches, all fields are exported in their
        // default order, so the user doesn't start with an empty export list.
        if (!any) {
            for (int i = 0; i < fDataset->FieldCount(); ++i)
                fDataset->Fields()[i]->SetVisible(true);
            CSVExport->FieldOrder.clear();
        }
    }
    InitFieldSetupPanel();
    // ZipChkBoxClick is called by hand because setChecked does not emit clicked. It runs only on a
    // real change, so a zip name already entered is not overwritten when the state stays the same.
    if (CSVExport->InZipFIle != ZipChkBox->isChecked()) {
        ZipChkBox->setChecked(CSVExport->InZipFIle);
        ZipChkBoxClick();
    }
    AllWaysUsePing->setChecked(CSVExport->AllWaysUsePing);
    ExportFieldNames->setChecked(CSVExport->FieldNamesInFirstRecord);
    CodepageBox->setCurrentIndex(CodepageBox->findData(CSVExport->CodePage));
    // Cleared first so that a character left from an earlier setup does not linger when the new
    // delimiter is a comma, semicolon or tab.
    DelimitEdit->clear();
    const QChar d = CSVExport->Delimit();
    (d == u'\t' ? rbTab : d == u',' ? rbComma : d == u';' ? rbSEMI : rbOther)->setChecked(true);
    if (rbOther->isChecked())
        DelimitEdit->setText(DelimitToStr(d));
    // Must be reset before returning, or the option and name handlers would go on ignoring the
    // user's input.
    loading_ = false;
    RefreshPreview();
}

// Pushes the current list order into CSVExport, then shows the same text on both pages. Without a
// dataset it returns before touching FieldOrder, which is why some callers run ApplyFieldOrder
// themselves.
void TExpWizard::RefreshPreview()
{
    if (!fDataset)
        return;
    ApplyFieldOrder();
    const QString text = CSVExport->GetPreviewRecord(fDataset);
    PreviewMemo->setPlainText(text);
    PreviewMemo1->setPlainText(text);
}

// Takes the state from the check box, so it serves both a click and a call from LoadExportSetup.
// Switching on derives the zip name from the text file's name, replacing any earlier one;
// switching off hides the edit but keeps its text.
void TExpWizard::ZipChkBoxClick()
{
    const bool on = ZipChkBox->isChecked();
    if (on)
        ZipNameEdit->setText(WithExt(FIleNameEdit->text(), QStringLiteral(".ZIP")));
    CSVExport->InZipFIle = on;
    ZipNameEdit->setEnabled(on);
    ZipNameEdit->setVisible(on);
    UpdateNextBtn();
}

// Page 0 needs a file name, and a zip name too if zipping is on; page 1 needs at least one field
// to export. The test depends on ExportWizardPage, so a page change must set that first.
void TExpWizard::UpdateNextBtn()
{
    if (ExportWizardPage == 0)
        NextBtn->setEnabled(!FIleNameEdit->text().isEmpty() &&
                            (!ZipChkBox->isChecked() || !ZipNameEdit->text().isEmpty()));
    else if (ExportWizardPage == 1)
        NextBtn->setEnabled(ExportFieldList->count() > 0);
}

// Back is offered on page 1 only and Next disappears during the export, which leaves Cancel as the
// one button on page 2.
void TExpWizard::ShowPage()
{
    pages_->setCurrentIndex(ExportWizardPage);
    BackBtn->setVisible(ExportWizardPage == 1);
    NextBtn->setVisible(ExportWizardPage != 2);
}

// Common end of the operations that move fields between the lists or drop them at a new place. The
// order is stored here explicitly because RefreshPreview skips that step when there is no dataset.
void TExpWizard::AfterListChange()
{
    UpdateNextBtn();
    ApplyFieldOrder();
    RefreshPreview();
}

namespace
{
// The selected entries of a list, top to bottom.
QList<int> SelectedRows(QListWidget *l)
{
    QList<int> rows;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->isSelected())
            rows << i;
    return rows;
}

// Moves the selected entries of one list in front of row index of the other, or of the same list,
// keeping their relative order. A negative index, as for a drop on empty space, appends them.
void MoveSelected(QListWidget *from, QListWidget *to, int index, bool sameList)
{
    const QList<int> rows = SelectedRows(from);
    if (rows.isEmpty())
        return;
    QStringList names;
    for (int r : rows)
        names << from->item(r)->text();
    // Removing rows shifts the target index within one list, so the target is remembered by its
    // text. Dragging A onto C in A, B, C, D leaves B, C, D, finds C at row 1 and gives B, A, C, D.
    QString anchor;
    if (index >= 0 && index < to->count())
        anchor = to->item(index)->text();
    // Goes from the bottom up so that the remaining row numbers stay valid. takeItem hands the
    // item over to the caller, hence the delete.
    for (int k = int(rows.size()) - 1; k >= 0; --k)
        delete from->takeItem(rows[k]);
    int at = to->count();
    if (!anchor.isEmpty() && !names.contains(anchor)) {
        const auto found = to->findItems(anchor, Qt::MatchExactly);
        if (!found.isEmpty())
            at = to->row(found.first());
    } else if (sameList && index >= 0 && index < to->count() + int(names.size())) {
        at = std::min(index, to->count());
    }
    to->clearSelection();
    for (int k = 0; k < names.size(); ++k)
        to->insertItem(at + k, names[k]);
    const int sel = std::min(at, to->count() - 1);
    if (sel >= 0) {
        to->item(sel)->setSelected(true);
        // NoUpdate moves the current row without disturbing the selection just made.
        to->setCurrentRow(sel, QItemSelectionModel::NoUpdate);
    }
}
} // namespace

// Refuses a drop from the free list onto itself, since only the order of the export list has a
// meaning. A move inside the export list changes no Visible flag.
void TExpWizard::DropFields(QListWidget *from, QListWidget *to, int index)
{
    if (from->count() == 0 || (from == to && to != ExportFieldList))
        return;
    if (from != to) {
        const bool visible = to == ExportFieldList;
        // Must come before MoveSelected, which takes the selected entries out of the source list
        // and so loses the names needed here.
        for (int r : SelectedRows(from))
            SetVisible(from->item(r)->text(), visible);
    }
    MoveSelected(from, to, index, from == to);
    AfterListChange();
}

void TExpWizard::AddBtnClick()
{
    const QList<int> rows = SelectedRows(FreeFieldList);
    if (rows.isEmpty())
        return;
    // Read before the rows are removed, so the cursor can stay near its old place. With 5 rows,
    // current row 4 and rows 3 and 4 removed, 3 remain and the clamp gives row 2.
    const int focus = FreeFieldList->currentRow();
    for (int r : rows) {
        ExportFieldList->addItem(FreeFieldList->item(r)->text());
        SetVisible(FreeFieldList->item(r)->text(), true);
    }
    // The names are copied top to bottom above to keep their order; the deletion runs the other
    // way so that each stored row number still fits.
    for (int k = int(rows.size()) - 1; k >= 0; --k)
        delete FreeFieldList->takeItem(rows[k]);
    if (FreeFieldList->count() > 0)
        FreeFieldList->setCurrentRow(std::clamp(focus, 0, FreeFieldList->count() - 1));
    AfterListChange();
}

// Mirror of AddBtnClick: the fields are appended to the free list and hidden in the dataset, and
// their place in the export order is given up.
void TExpWizard::RemoveBtnClick()
{
    const QList<int> rows = SelectedRows(ExportFieldList);
    if (rows.isEmpty())
        return;
    const int focus = ExportFieldList->currentRow();
    for (int r : rows) {
        FreeFieldList->addItem(ExportFieldList->item(r)->text());
        SetVisible(ExportFieldList->item(r)->text(), false);
    }
    for (int k = int(rows.size()) - 1; k >= 0; --k)
        delete ExportFieldList->takeItem(rows[k]);
    if (ExportFieldList->count() > 0)
        ExportFieldList->setCurrentRow(std::clamp(focus, 0, ExportFieldList->count() - 1));
    AfterListChange();
}

void TExpWizard::AddAllBtnClick()
{
    for (int i = 0; i < FreeFieldList->count(); ++i) {
        ExportFieldList->addItem(FreeFieldList->item(i)->text());
        SetVisible(FreeFieldList->item(i)->text(), true);
    }
    FreeFieldList->clear();
    AfterListChange();
}

// Rebuilds the free list from the dataset instead of moving entries. The outer loop counts up the
// field number and the inner one finds its field, so numbers 3, 1, 2 are listed as second, third,
// first. The empty export list then disables Next on page 1.
void TExpWizard::RemoveAllBtnClick()
{
    FreeFieldList->clear();
    ExportFieldList->clear();
    if (fDataset)
        for (int n = 1; n <= fDataset->FieldCount(); ++n)
            for (int i = 0; i < fDataset->FieldCount(); ++i)
                if (fDataset->Fields()[i]->FieldNo() == n) {
                    fDataset->Fields()[i]->SetVisible(false);
                    FreeFieldList->addItem(fDataset->Fields()[i]->FieldName());
                }
    CSVExport->FieldOrder.clear();
    UpdateNextBtn();
    RefreshPreview();
}

void TExpWizard::MoveFieldUpBtnClick()
{
    const QList<int> rows = SelectedRows(ExportFieldList);
    // A selection that touches the top row does not move at all, not even its lower entries;
    // otherwise r - 1 would become -1.
    if (rows.isEmpty() || rows.first() == 0)
        return;
    // Works from the top down, so each entry moves into a place already vacated. With rows 1 and 2
    // of A, B, C selected, the steps are B, A, C and then B, C, A. A taken item loses its
    // selection, so it is selected again for repeated clicks.
    for (int r : rows) {
        QListWidgetItem *it = ExportFieldList->takeItem(r);
        ExportFieldList->insertItem(r - 1, it);
        it->setSelected(true);
    }
    ApplyFieldOrder();
    RefreshPreview();
}

void TExpWizard::MoveFieldDownBtnClick()
{
    const QList<int> rows = SelectedRows(ExportFieldList);
    if (rows.isEmpty() || rows.last() == ExportFieldList->count() - 1)
        return;
    // Runs from the bottom up, the reverse of moving up, so that neighbours in the selection don't
    // swap with each other: rows 0 and 1 of A, B, C give A, C, B and then C, A, B.
    for (int k = int(rows.size()) - 1; k >= 0; --k) {
        QListWidgetItem *it = ExportFieldList->takeItem(rows[k]);
        ExportFieldList->insertItem(rows[k] + 1, it);
        it->setSelected(true);
    }
    ApplyFieldOrder();
    RefreshPreview();
}

// Progress callback for zip exports, hooked up in NextBtnClick. The iMakeMemFile step shows the
// text file's name; other steps show the zip's path, shortened to the label's width but to no less
// than 200 pixels.
void TExpWizard::ExportProgressInfo(TInfotypes InfoType, const QString &filename, const QString &zipname)
{
    if (InfoType == iMakeMemFile) {
        JobLabel->setText(LangText(103));
        JobFilLabel->setText(filename);
    } else {
        JobLabel->setText(rtl::Format(LangText(104), filename));
        JobFilLabel->setText(ShortenPath(zipname, JobFilLabel->fontMetrics(), std::max(200, JobFilLabel->width())));
    }
    // Lets the changed labels be painted and Cancel clicks come in while the export holds the GUI
    // thread.
    QCoreApplication::processEvents();
}

// On page 0 it just moves on to the fields. On page 1 it checks the folder, stores the setup, runs
// the export to its end and closes the dialog with 1 for success or 2 otherwise.
void TExpWizard::NextBtnClick()
{
    if (ExportWizardPage == 0) {
        ApplyFieldOrder();
        ExportWizardPage = 1;
        ShowPage();
        RefreshPreview();
        UpdateNextBtn();
        return;
    }
    if (ExportWizardPage != 1)
        return;
    const bool zip = ZipChkBox->isChecked();
    const QString target = zip ? ZipNameEdit->text() : FIleNameEdit->text();
    // the target's folder must be there and writable before anything is stored
    while (!FolderReady(target, true)) {
        if (OkCancelMessage(LangText(24), rtl::Format(LangText(98), target), mtInformation) != 1)
            return;
    }
    ExportWizardPage = 2;
    AdvanceView = false;
    // Marks an export as running: from here CancelBtnClick requests an abort instead of closing
    // the dialog, and BackBtnClick does nothing. It must be set before the export starts to pump
    // events.
    CancelCSVExport = true;
    CSVExport->IDBFileName = IDBFIleName;
    CSVExport->SetDataset(fDataset);
    ApplyFieldOrder();
    // A setup that can't be stored is reported, but the export still goes ahead.
    if (!CSVExport->SaveSetup(FIleNameEdit->text()))
        InfoMessage(LangText(21), rtl::Format(LangText(259), IDBFIleName), mtError);
    ShowPage();
    {
        WaitCursor wait;
        if (zip) {
            CSVExport->setUpUserInfo = [this](TInfotypes t, const QString &f, const QString &z) {
                ExportProgressInfo(t, f, z);
            };
            // The zip variant gets only the bare file name for the entry, without its folder; the
            // path of the archive itself comes from ZipNameEdit.
            ExportResult = CSVExport->ExportDatasetToZipFile(ZipNameEdit->text(),
                                                              QFileInfo(FIleNameEdit->text()).fileName(), fDataset,
                                                              ProgressBar);
        } else {
            JobFilLabel->setText(ShortenPath(FIleNameEdit->text(), JobFilLabel->fontMetrics(),
                                             std::max(200, JobFilLabel->width())));
            ExportResult = CSVExport->ExportDatasetToFile(FIleNameEdit->text(), fDataset, ProgressBar);
        }
    }
    CancelCSVExport = false;
    // a failed or cancelled export is no success; its failure has been shown
    done(ExportResult == 0 ? 1 : 2);
}

void TExpWizard::BackBtnClick()
{
    if (ExportWizardPage > 0 && !CancelCSVExport) {
        --ExportWizardPage;
        ShowPage();
        UpdateNextBtn();
    }
}

// Closes with 2 when no export is running. During one it only raises the flag, which OnCheckAbort
// passes to the export; the dialog is then closed by NextBtnClick once the export has returned,
// not from inside its callback.
void TExpWizard::CancelBtnClick()
{
    if (!CancelCSVExport) {
        done(2);
        return;
    }
    AbortRequested = true;
}

// Turns an error code into a message naming the file concerned. The name follows the error type,
// and for types without a file it is ErrorMsg itself; rows marked zip name the archive whatever
// the type. Code 20008 thus shows ZipNameEdit's text. A code outside the table shows no message,
// and the code is returned unchanged in either case.
int TExpWizard::KVRFileErrorProc(int ErrorCode, const QString &ErrorMsg, TErrorTypes ErrorType)
{
    QString byType = ErrorMsg;
    if (ErrorType == EExpFile || ErrorType == EMemFile)
        byType = FIleNameEdit->text();
    else if (ErrorType == EZipFile)
        byType = ZipNameEdit->text();
    struct Row {
        int code;
        quint16 text;
        bool zip;
    };
    static const Row rows[] = {
        {20000, TextNo(93), false},  {20002, TextNo(596), false}, {20003, TextNo(73), false},
        {20004, TextNo(74), false},  {20005, TextNo(597), false}, {20006, TextNo(68), false},
        {20007, TextNo(95), false},  {20008, TextNo(598), true},  {20009, TextNo(599), true},
        {20010, TextNo(600), false}, {20011, TextNo(82), true},   {20012, TextNo(95), true},
        {20013, TextNo(91), true},   {20014, TextNo(601), true},
    };
    for (const Row &r : rows)
        if (r.code == ErrorCode) {
            const QString name = r.zip ? ZipNameEdit->text() : byType;
            InfoMessage(LangText(21), rtl::Format(LangText(r.text), name) + QStringLiteral("&&(") + ErrorMsg + u')',
                        mtError);
            break;
        }
    return ErrorCode;
}

bool TExpWizard::eventFilter(QObject *o, QEvent *e)
{
    QListWidget *list = o == FreeFieldList->viewport() ? FreeFieldList
                        : o == ExportFieldList->viewport() ? ExportFieldList
                                                           : nullptr;
    if (!list)
        return QDialog::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        pressPos_ = static_cast<QMouseEvent *>(e)->position().toPoint();
        // Returning false lets the list process the press as well, so selecting with the mouse
        // still works.
        return false;
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(e);
        // A drag starts only with the left button held, after the pointer has moved the platform's
        // drag distance from the press, and with something selected. Until then the list handles
        // the move itself.
        if (!(me->buttons() & Qt::LeftButton) ||
            (me->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance() ||
            SelectedRows(list).isEmpty())
            return false;
        auto *drag = new QDrag(list);
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(kFieldMime), list == FreeFieldList ? "free" : "export");
        drag->setMimeData(mime);
        // Blocks until the drop is done, so the Drop case below runs inside this call and may
        // already have removed the dragged entries when it returns.
        drag->exec(Qt::MoveAction);
        return true;
    }
    case QEvent::DragEnter:
    // Enter events derive from move events, so one cast serves both. Returning true keeps the
    // list's own drag handling out.
    case QEvent::DragMove: {
        auto *de = static_cast<QDragMoveEvent *>(e);
        if (!de->mimeData()->hasFormat(QString::fromLatin1(kFieldMime))) {
            de->ignore();
            return true;
        }
        QListWidget *from = de->mimeData()->data(QString::fromLatin1(kFieldMime)) == "free" ? FreeFieldList
                                                                                           : ExportFieldList;
        (from->count() > 0 && (from != list || list == ExportFieldList)) ? de->acceptProposedAction() : de->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(e);
        QListWidget *from = de->mimeData()->data(QString::fromLatin1(kFieldMime)) == "free" ? FreeFieldList
                                                                                           : ExportFieldList;
        // Over empty space there is no item, and the index -1 makes DropFields append.
        QListWidgetItem *it = list->itemAt(de->position().toPoint());
        DropFields(from, list, it ? list->row(it) : -1);
        de->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

// Entry point: prepares the dialog for one dataset and file, then runs it modally. The order
// counts: the dataset must be set before SaveFields, and the visibility saved before
// LoadExportSetup changes it.
int RunExportWizard(db::TDataSet *ADataset, const QString &AFileName, const QString &AIDBFileName)
{
    TExpWizard w;
    ExportWizardPage = 0;
    w.IDBFIleName = AIDBFileName;
    w.setDataset(ADataset);
    w.SaveFields();
    // the grid's fields come back whatever ends the wizard, an exception included
    struct Restore {
        TExpWizard &w;
        ~Restore() { w.RestoreFields(); }
    } restore{w};
    w.InitFieldSetupPanel();
    QString name = AFileName;
    if (name.isEmpty()) {
        // Without a name, EXPFILE.TXT is proposed in the import data folder, else in the import
        // program folder, else in the current directory.
        const QString folder = !ImportDataDir().isEmpty() ? ImportDataDir() : ImportProgramDir();
        name = JoinPath(folder.isEmpty() ? QDir::currentPath() : folder, QStringLiteral("EXPFILE.TXT"));
    }
    w.FIleNameEdit->setText(name);
    w.ZipNameEdit->setText(WithExt(name, QStringLiteral(".ZIP")));
    w.LoadExportSetup();
    // Setting the names above enabled this button through nameChanged; the setup for that name has
    // just been loaded, so it goes off until the name changes again.
    w.LoadsetupBtn->setEnabled(false);
    return wex::gui::execModal(w);
}
