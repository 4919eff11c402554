/*
 * Runs the first page of an import, from the chosen file to the set-up dialog. LoadImpFilters has
 * to run before InitImp or OpenSourceTable, since both choose from its filter list. Text files go
 * through InitImp, which opens the file and sets the controls, and then NextBtnClick, which passes
 * the import record to TImportSetupForm; databases go through OpenSourceTable or
 * OpenSourceDatabase, which give the record a connection and a source table. The record is the
 * shared state: the controls write code page and field names to it at once, but the delimiter
 * waits in fDelimiter until Next. The filling_ flag mutes the combo box handlers while code
 * changes the boxes.
 */
#include "impexp/Impwizard.h"

#include "core/UniCodeUtils.h"
#include "core/Wexutils.h"
#include "core/db/Logindlg.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "impexp/Impsetup.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UserStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
// Set these before a TImpwizard is made: its constructor copies both into the record, and a later
// change does not reach that copy.
QString gProgramDir, gDataDir;

// Returns the widget it was given, so that creating, naming and storing it fit in one expression.
template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

using WaitCursor = wex::gui::ScopedCursor;

int AnsiCodePage()
{
    return 1252;
}
} // namespace

void SetImportFolders(const QString &AProgramDir, const QString &ADataDir)
{
    gProgramDir = AProgramDir;
    gDataDir = ADataDir;
}
QString ImportProgramDir()
{
    return gProgramDir;
}
QString ImportDataDir()
{
    return gDataDir;
}

// Leaves the record with no source table, no connection and the shared flag off, so a second call
// finds nothing to delete.
void DropRecordSource(TDBImpRecord *rec)
{
    // The table goes first because it was built on the connection that may be deleted next.
    rec->SetSourceTable(nullptr);
    if (rec->DBConnection() && !rec->SharedDBConnection)
        delete rec->DBConnection();
    rec->SetDBConnection(nullptr);
    rec->SharedDBConnection = false;
}

// The code page list is filled before the signals are connected, so building the page starts no
// preview. The import record already exists by then, as the handlers write to it without a check.
TImpwizard::TImpwizard(QWidget *parent) : QDialog(parent), fImprecord(std::make_unique<TDBImpRecord>())
{
    setObjectName(QStringLiteral("Impwizard"));
    fImprecord->SysDir = gProgramDir;
    fImprecord->HomeDir = gDataDir;
    setWindowTitle(LangText(58));
    auto *top = new QVBoxLayout(this);

    ImportBox = named(new QGroupBox(LangText(309), this), "ImportBox");
    auto *ib = new QGridLayout(ImportBox);
    ImpFileLab = named(new QLabel(ImportBox), "ImpFileLab");
    FromZipLab = named(new QLabel(ImportBox), "FromZipLab");
    ZipLabel = named(new QLabel(ImportBox), "ZipLabel");
    ImpFileLab->setMinimumWidth(560);
    ib->addWidget(ImpFileLab, 0, 0, 1, 2);
    ib->addWidget(FromZipLab, 1, 0);
    ib->addWidget(ZipLabel, 1, 1);
    ib->setColumnStretch(1, 1);
    top->addWidget(ImportBox);

    auto *row = new QHBoxLayout;
    FileformatBox = named(new QGroupBox(LangText(307), this), "FileformatBox");
    auto *fb = new QVBoxLayout(FileformatBox);
    FilterBox = named(new QComboBox(FileformatBox), "FilterBox");
    fb->addWidget(FilterBox);
    IgnoreFieldNames = named(new QCheckBox(LangText(441), FileformatBox), "IgnoreFieldNames");
    fb->addWidget(IgnoreFieldNames);
    row->addWidget(FileformatBox, 2);

    Filetypebox = named(new QGroupBox(LangText(306), this), "Filetypebox");
    auto *tb = new QVBoxLayout(Filetypebox);
    CodePageBox = named(new QComboBox(Filetypebox), "CodePageBox");
    CodePageLab = named(new QLabel(Filetypebox), "CodePageLab");
    CodePageLab->hide();
    tb->addWidget(CodePageBox);
    tb->addWidget(CodePageLab);
    tb->addStretch();
    row->addWidget(Filetypebox, 2);

    DelimiterBox = named(new QGroupBox(LangText(308), this), "DelimiterBox");
    auto *db = new QGridLayout(DelimiterBox);
    rbComma = named(new QRadioButton(LangText(311), DelimiterBox), "rbComma");
    rbSEMI = named(new QRadioButton(LangText(312), DelimiterBox), "rbSEMI");
    rbTab = named(new QRadioButton(LangText(313), DelimiterBox), "rbTab");
    rbOther = named(new QRadioButton(LangText(314), DelimiterBox), "rbOther");
    DelimitEdit = named(new QLineEdit(DelimiterBox), "DelimitEdit");
    QFont bold = DelimitEdit->font();
    bold.setBold(true);
    DelimitEdit->setFont(bold);
    DelimitEdit->setMaximumWidth(60);
    db->addWidget(rbComma, 0, 0);
    db->addWidget(rbSEMI, 0, 1);
    db->addWidget(rbTab, 1, 0);
    db->addWidget(rbOther, 1, 1);
    db->addWidget(DelimitEdit, 1, 2);
    row->addWidget(DelimiterBox, 3);
    top->addLayout(row);

    PreviewBox = named(new QGroupBox(LangText(310), this), "PreviewBox");
    auto *pb = new QVBoxLayout(PreviewBox);
    Memo1 = named(new QPlainTextEdit(PreviewBox), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pb->addWidget(Memo1);
    top->addWidget(PreviewBox, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    PrevBtn = named(new QPushButton(LangText(60), this), "PrevBtn");
    NextBtn = named(new QPushButton(LangText(35), this), "NextBtn");
    CancelBtn = named(new QPushButton(LangText(27), this), "CancelBtn");
    NextBtn->setDefault(true);
    buttons->addWidget(PrevBtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);
    resize(620, 425);

    {
        WaitCursor wait;
        rtl::StringList cps;
        GetCodePageList(cps, false);
        // Each item carries its code page number as data; the change handler reads it from there
        // and SetCodepageBox searches by it.
        for (int i = 0; i < cps.Count(); ++i)
            CodePageBox->addItem(cps[i], cps.Objects(i));
        CodePageBox->setCurrentIndex(CodePageBox->count() > 0 ? 0 : -1);
    }

    connect(FilterBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            FilterBoxChange();
    });
    // An index of -1 means that no listed code page is selected, and the record then keeps the one
    // it has.
    connect(CodePageBox, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_ || CodePageBox->currentIndex() < 0)
            return;
        fImprecord->SetCodePage(CodePageBox->currentData().toInt());
        FillPreview();
    });
    // toggled also fires for the button that goes off, so each of these handlers acts only on the
    // one that goes on.
    connect(rbComma, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            fDelimiter = u',';
            DelimitEdit->setEnabled(false);
        }
    });
    connect(rbSEMI, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            fDelimiter = u';';
            DelimitEdit->setEnabled(false);
        }
    });
    connect(rbTab, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            fDelimiter = u'\t';
            DelimitEdit->setEnabled(false);
        }
    });
    // Choosing this button leaves fDelimiter as it was until the text in DelimitEdit changes.
    // Focus moves only on a visible page, because InitImp can check the button before the dialog
    // is shown.
    connect(rbOther, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            DelimitEdit->setEnabled(true);
            if (isVisible())
                DelimitEdit->setFocus();
        }
    });
    connect(DelimitEdit, &QLineEdit::textChanged, this,
            [this](const QString &t) { fDelimiter = StrToDelimit(t); });
    // A tick means that the first record holds field names, whatever the widget's name suggests.
    connect(IgnoreFieldNames, &QCheckBox::toggled, this,
            [this](bool on) { fImprecord->FieldNamesInFirstRecord = on; });
    connect(NextBtn, &QPushButton::clicked, this, &TImpwizard::NextBtnClick);
    // NextBtnClick keeps the wizard open when the set-up dialog ends with 4, the code that Prev
    // returns here; Cancel returns 2.
    connect(PrevBtn, &QPushButton::clicked, this, [this] { done(4); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    RestoreDialogPos(this, geometry_, DialogIniFile);
}

TImpwizard::~TImpwizard()
{
    SaveDialogPos(this, geometry_, DialogIniFile);
    // the record goes before the filters it may point at
    fImprecord.reset();
}

// An index outside the list becomes -1, meaning no filter was picked, so OpenSourceTable can use
// the stored value without a range check. Call it after LoadImpFilters, which resets the index.
void TImpwizard::SetImportFilterIndex(int v)
{
    fImpFilterIndex = v >= 0 && v < int(fImportFilters.size()) ? v : -1;
}

// Rebuilds the list from the built-in formats and then the filter files. Pointers to the old
// filters are dead afterwards, which is why fimpFilter is cleared before the list.
void TImpwizard::LoadImpFilters()
{
    filling_ = true;
    fimpFilter = nullptr;
    fImportFilters.clear();
    fImpFilterIndex = -1;
    const QChar sep = ListSeparatorChar();
    struct Builtin {
        quint16 text;
        const char *ext;
        TImportTypes type;
        TimportFilterTypes ft;
        bool needsBDE;
    };
    // The order matters: GetDefaultFilter falls back to the first entry and takes the first one
    // whose extension fits.
    const Builtin builtins[] = {
        {TextNo(457), ".MDB;.MDE;.ACCDB", impAccess, ftTable, false},
        {TextNo(533), ".XLS;.XLSX", impExcel, ftTable, false},
        {TextNo(458), ".UDL", impUDL, ftTable, false},
        {TextNo(233), ".DBF", impDBASE, ftTable, true},
        {TextNo(459), ".DB", impParadox, ftTable, true},
        {TextNo(109), ".TXT;.CSV", impCSV, ftStandard, false},
    };
    const bool bde = IsBDEInstalled();
    for (const Builtin &b : builtins) {
        // Leaving these two out moves the later entries up: the text filter has index 5 with the
        // BDE and 3 without it.
        if (b.needsBDE && !bde)
            continue;
        auto f = std::make_unique<TImpFilterRec>();
        f->Name = LangText(b.text);
        f->DefaultExt = QString::fromLatin1(b.ext);
        f->imptype = b.type;
        f->filtertype = b.ft;
        f->delimit = sep;
        f->CodePage = AnsiCodePage();
        fImportFilters.push_back(std::move(f));
    }
    if (!gProgramDir.isEmpty()) {
        // an installed program's own filters and the user's
        const QStringList flt = rtl::ProgramFolderFiles(gProgramDir, {QStringLiteral("*.FLT"), QStringLiteral("*.flt")});
        for (const QString &path : flt) {
            auto f = std::make_unique<TImpFilterRec>();
            // A filter file that cannot be read is left out without a message.
            if (!ReadImportFilter(path, *f))
                continue;
            // A non-empty FileName marks a filter that came from a file; NextBtnClick chooses its
            // path by this.
            f->FileName = path;
            fImportFilters.push_back(std::move(f));
        }
    }
    FilterBox->clear();
    // Box rows and list entries share the same index, and FilterBoxChange relies on that.
    for (const auto &f : fImportFilters)
        FilterBox->addItem(f->Name);
    FilterBox->setCurrentIndex(-1);
    filling_ = false;
}

// A missing file leaves the record's four revision fields as they are, while an existing file
// without one of the keys sets that field to empty.
void TImpwizard::LoadControlFields(const QString &ainiFile)
{
    if (ainiFile.isEmpty() || !QFileInfo::exists(ainiFile))
        return;
    rtl::MemIniFile ini(ainiFile);
    const QString sys = QStringLiteral("System");
    fImprecord->AddRevField = ini.ReadString(sys, QStringLiteral("RowAddRev"), QString());
    fImprecord->UpdateRevField = ini.ReadString(sys, QStringLiteral("RowUpdateRev"), QString());
    fImprecord->TimeStampField = ini.ReadString(sys, QStringLiteral("RowTimeStamp"), QString());
    fImprecord->RevGroupField = ini.ReadString(sys, QStringLiteral("RowGroup"), QString());
}

// Builds "name (patterns)|patterns" entries in list order, so an entry's position is also its
// filter index. Two more follow, one with all patterns joined and one general. With four filters
// these are positions 4 and 5 counted from 0, which SetImportFilterIndex turns into -1.
QString TImpwizard::GetFileFilters() const
{
    QStringList entries, all;
    for (const auto &f : fImportFilters) {
        const QString p = f->GetFilterStr();
        entries << f->Name + QStringLiteral(" (") + p + QStringLiteral(")|") + p;
        all << p;
    }
    if (entries.isEmpty())
        return LangText(110) + u'|' + LangText(105);
    const QString a = all.join(u';');
    return entries.join(u'|') + u'|' + LangText(583) + QStringLiteral(" (") + a + QStringLiteral(")|") + a + u'|' +
           LangText(110) + u'|' + LangText(105);
}

namespace
{
// The extension is one of the filter's, compared whole (".DB" is not ".DBF").
bool FilterHasExt(const TImpFilterRec &f, const QString &ext)
{
    // ".TXT;.CSV" is compared as two parts, and ext must bring its leading dot.
    const QStringList exts = f.DefaultExt.split(u';', Qt::SkipEmptyParts);
    for (const QString &e : exts)
        if (e.trimmed().compare(ext, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

// Finds the filter by extension and shows it in the box, but leaves it to the caller to make it
// current with SetimpFilter. For "orders.csv" the suffix becomes ".CSV", which fits the text
// filter. Without a fitting extension the first filter is returned, and with an empty list null.
TImpFilterRec *TImpwizard::GetDefaultFilter(const QString &AimpFile)
{
    if (fImportFilters.empty())
        return nullptr;
    const QString suffix = QFileInfo(AimpFile).suffix();
    const QString e = suffix.isEmpty() ? QString() : u'.' + suffix.toUpper();
    TImpFilterRec *result = fImportFilters.front().get();
    int index = 0;
    if (!e.isEmpty())
        for (int i = 0; i < int(fImportFilters.size()); ++i)
            if (FilterHasExt(*fImportFilters[size_t(i)], e)) {
                result = fImportFilters[size_t(i)].get();
                index = i;
                break;
            }
    // Muted because FilterBoxChange would otherwise apply the filter's code page and read a
    // preview in the middle of InitImp.
    filling_ = true;
    FilterBox->setCurrentIndex(index);
    filling_ = false;
    return result;
}

void TImpwizard::EnableDelimiters(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(rbComma), static_cast<QWidget *>(rbSEMI),
                       static_cast<QWidget *>(rbTab), static_cast<QWidget *>(rbOther)})
        w->setEnabled(on);
    // The free text field is open only while its own radio button is checked, even when delimiters
    // are allowed.
    DelimitEdit->setEnabled(on && rbOther->isChecked());
}

// Value is borrowed from fImportFilters and must stay in that list while it is current. Null only
// clears the pointer; the record and the controls keep their last settings.
void TImpwizard::SetimpFilter(TImpFilterRec *Value)
{
    fimpFilter = Value;
    if (!Value)
        return;
    fImprecord->SetImportType(Value->imptype);
    fImprecord->SetImportFilterType(Value->filtertype);
    EnableDelimiters(Value->imptype == impCSV || Value->imptype == impCSVZIP);
    IgnoreFieldNames->setEnabled(IsTextImportType(Value->imptype) && Value->filtertype == ftStandard);
}

// Runs when the user picks another filter; the record must have the new type and code page before
// the preview is read.
void TImpwizard::FilterBoxChange()
{
    const int i = FilterBox->currentIndex();
    NextBtn->setEnabled(i >= 0);
    if (i < 0 || i >= int(fImportFilters.size()))
        return;
    TImpFilterRec *f = fImportFilters[size_t(i)].get();
    SetimpFilter(f);
    // SetimpFilter looks at the import type alone; this switches the delimiter controls off again
    // for a delimited filter that is not ftStandard.
    EnableDelimiters((f->imptype == impCSV || f->imptype == impCSVZIP) && f->filtertype == ftStandard);
    SetCodepageBox(f->CodePage);
    // SetCodepageBox mutes the box's handler, so the record has to be given the code page here.
    fImprecord->SetCodePage(f->CodePage);
    FillPreview();
}

void TImpwizard::FillPreview()
{
    Memo1->clear();
    Memo1->setPlainText(fImprecord->ReadPreview());
}

// Shows the delimiter in the controls and stores it. The signals fired on the way also write
// fDelimiter, while a button that is already checked fires none, so the value is not left to the
// handlers.
void TImpwizard::SetDelimitBox(QChar c)
{
    DelimitEdit->clear();
    fDelimiter = c;
    if (c == u'\t')
        rbTab->setChecked(true);
    else if (c == u',')
        rbComma->setChecked(true);
    else if (c == u';')
        rbSEMI->setChecked(true);
    else {
        rbOther->setChecked(true);
        DelimitEdit->setText(DelimitToStr(c));
    }
    // For '|' the text goes into DelimitEdit and its handler stores whatever StrToDelimit makes of
    // it; this last assignment makes sure that c itself remains.
    fDelimiter = c;
}

// Changes only the box; callers see to the record. 0 selects the first entry, and a code page not
// in the list gives -1, an empty box.
void TImpwizard::SetCodepageBox(int cp)
{
    filling_ = true;
    CodePageBox->setCurrentIndex(cp != 0 ? CodePageBox->findData(cp) : 0);
    filling_ = false;
}

// Opens the file and sets the page up for it: source labels, encoding, filter, then delimiter and
// code page. It does not fill the preview, and it returns 0 on every path.
int TImpwizard::InitImp(TwexTable *ATable, const QString &AImpfile)
{
    Table = ATable;
    // A starting value for opening the file; SetimpFilter replaces it once a filter is known.
    fImprecord->SetImportType(impCSV);
    fImprecord->SetTargetTable(ATable);
    fImprecord->SetImportFileName(AImpfile);
    fImprecord->OpenImportFile();
    QString name = AImpfile;
    TImpTextFile *file = fImprecord->ImpFile();
    if (file && file->InZip()) {
        FromZipLab->setText(LangText(111));
        ZipLabel->setText(ShortenPath(AImpfile, ZipLabel->fontMetrics(), std::max(100, ZipLabel->width())));
        // From here on the packed file's name counts, so a zip holding "orders.csv" gets its
        // default filter by ".CSV".
        name = file->ExtractedFileName();
    } else {
        FromZipLab->clear();
        ZipLabel->clear();
    }
    ImpFileLab->setText(ShortenPath(name, ImpFileLab->fontMetrics(), std::max(ImpFileLab->minimumWidth(), ImpFileLab->width())));
    // The user can choose a code page only if the file's encoding kind is CodePage or no file is
    // open; otherwise a label names the encoding instead.
    const bool ascii = !file || file->Encoding().kind == TKvrEncoding::CodePage;
    CodePageBox->setVisible(ascii);
    CodePageLab->setVisible(!ascii);
    if (!ascii)
        CodePageLab->setText(file->Encoding().kind == TKvrEncoding::Utf8 ? QStringLiteral("UTF-8")
                             : file->Encoding().kind == TKvrEncoding::Utf16BE ? QStringLiteral("Unicode (big endian)")
                                                                              : QStringLiteral("Unicode"));
    if (fImpFilterIndex >= 0 && fImpFilterIndex < int(fImportFilters.size())) {
        // the filter the user picked in the file dialog, whatever the file's extension
        filling_ = true;
        FilterBox->setCurrentIndex(fImpFilterIndex);
        filling_ = false;
        SetimpFilter(fImportFilters[size_t(fImpFilterIndex)].get());
    } else {
        SetimpFilter(GetDefaultFilter(name));
    }
    TImpFilterRec *f = fimpFilter;
    if (f) {
        // the set-up is kept under the name the file is opened by (a zip's own name)
        if (fImprecord->LoadSetup(ATable, fImprecord->SetupFileName())) {
            // A stored set-up wins over the filter's defaults. The record already holds these
            // values after LoadSetup, so only the controls need them.
            SetDelimitBox(fImprecord->Delimit());
            SetCodepageBox(fImprecord->CodePage());
            IgnoreFieldNames->setChecked(fImprecord->FieldNamesInFirstRecord);
        } else {
            SetDelimitBox(f->delimit);
            SetCodepageBox(f->CodePage);
            fImprecord->SetCodePage(f->CodePage);
        }
        // A multi-record filter brings its own delimiter and code page, which replace even those
        // of a stored set-up.
        if (f->filtertype == ftMultiRecord) {
            SetDelimitBox(f->delimit);
            SetCodepageBox(f->CodePage);
            fImprecord->SetCodePage(f->CodePage);
        }
    }
    ImportBox->setTitle(LangText(59));
    NextBtn->setEnabled(FilterBox->currentIndex() >= 0);
    return 0;
}

// Checks the filter, completes the record and runs the set-up dialog, whose result becomes the
// wizard's own. r starts as 2, the Cancel code, and keeps it if a filter file's source does not
// open.
void TImpwizard::NextBtnClick()
{
    int r = 2;
    TImpFilterRec *f = fimpFilter;
    if (!f)
        return;
    // Only fixed-width and delimited text go on from this page; for a database filter the user
    // gets a message and the page stays open.
    if (f->imptype != ImpFixed && f->imptype != impCSV) {
        InfoMessage(LangText(21), rtl::Format(LangText(386), f->Name), mtError);
        return;
    }
    TImportTypes t = f->imptype;
    // A name ending in ZIP turns ImpFixed into impFixedZip and impCSV into impCSVZIP.
    if (QFileInfo(fImprecord->ImportFileName()).suffix().compare(QLatin1String("ZIP"), Qt::CaseInsensitive) == 0)
        t = t == ImpFixed ? impFixedZip : impCSVZIP;
    fImprecord->SetImportType(t);
    if (f->FileName.isEmpty()) {
        // Fixed-width text is refused unless its filter came from a file.
        if (f->imptype == ImpFixed) {
            InfoMessage(LangText(21), LangText(385), mtError);
            return;
        }
        // The page's delimiter reaches the record here and only for a filter without a file; the
        // other branch loads the filter's set-up instead.
        fImprecord->SetDelimit(fDelimiter);
        fImprecord->SetImportFilterType(ftStandard);
        TImportSetupForm setup(this);
        setup.ImportCSVToTable(fImprecord.get(), Table);
        r = setup.result();
    } else if (fImprecord->OpenImportFile() == 0) {
        fImprecord->LoadFilterSetup(Table, *f);
        TImportSetupForm setup(this);
        setup.ImportFilterToTable(fImprecord.get(), Table, f);
        r = setup.result();
    }
    if (r != 4)
        done(r);
}

// The record gets the connection before the login, so DropRecordSource can free it even if the
// login fails. Callers must have dropped the old source first, and they test Connected()
// afterwards because the login result is not passed on.
TwexDBConnection *TImpwizard::NewSourceConnection(const QString &connect, TwexDBConnectionType t)
{
    auto *c = new TwexDBConnection(nullptr, connect, t, false);
    fImprecord->SetDBConnection(c);
    fImprecord->SharedDBConnection = false;
    LoginDBConnection(c);
    return c;
}

// Opens AFile as a database table and gives the record its connection, source table and table
// name. False covers a file that is no database, a missing filter, a failed connection, no table
// chosen and an exception.
bool TImpwizard::OpenSourceTable(const QString &AFile)
{
    WaitCursor wait;
    TDBImpRecord *rec = fImprecord.get();
    try {
        DropRecordSource(rec);
        if (fImpFilterIndex != -1)
            SetimpFilter(fImportFilters[size_t(fImpFilterIndex)].get());
        const QString dbPart = ExtractDBPart(AFile);
        const TwexDBConnectionType t = ConnectionTypeFromFileName(dbPart);
        // An int rather than TImportTypes, so that -1 can stand for no database type.
        int want = -1;
        switch (t) {
        case ctAccess:
        case ctAccess2007:
            want = impAccess;
            break;
        case ctUDL:
            want = impUDL;
            break;
        case ctdBase:
            want = impDBASE;
            break;
        case ctParadox:
            want = impParadox;
            break;
        case ctExcel:
        case ctExcel2007:
            want = impExcel;
            break;
        default:
            break;
        }
        if (want < 0) {
            // not a database: a table filter chosen for it says so; the caller reads it as text
            if (fimpFilter && fimpFilter->filtertype == ftTable)
                InfoMessage(LangText(21), rtl::Format(LangText(386), fimpFilter->Name), mtError);
            return false;
        }
        // The type found from the file name wins over the picked filter: with the text filter
        // picked and a ctAccess file, the first impAccess filter becomes current. Without the BDE
        // there is no built-in filter for dBase or Paradox, and the search can end with nothing.
        if (!fimpFilter || fimpFilter->imptype != want) {
            TImpFilterRec *found = nullptr;
            for (const auto &f : fImportFilters)
                if (f->imptype == want) {
                    found = f.get();
                    break;
                }
            if (!found)
                return false;
            SetimpFilter(found);
        }
        const TImportTypes cur = fimpFilter->imptype;
        TwexDBConnection *target = Table ? Table->DBConnection() : nullptr;
        if (cur == impDBASE || cur == impParadox) {
            const TwexDBConnectionType ct = cur == impDBASE ? ctdBase : ctParadox;
            // For these two types the folder decides: a source in the same folder as the target,
            // with the same type, uses the target's open connection.
            if (target && target->ConnectionType() == ct &&
                QFileInfo(target->ConnectString()).absolutePath().compare(QFileInfo(AFile).absolutePath(),
                                                                          Qt::CaseInsensitive) == 0) {
                rec->SetDBConnection(target);
                // The flag keeps DropRecordSource from deleting a connection that the target table
                // still uses.
                rec->SharedDBConnection = true;
            } else
                NewSourceConnection(AFile, ct);
            if (!rec->DBConnection()->Connected())
                return false;
            rec->SetSourceTable(std::make_unique<TwexTable>(nullptr, rec->DBConnection()));
            rec->SetImportFileName(QFileInfo(AFile).fileName());
            return true;
        }
        TwexDBConnectionType ct = ctAccess;
        if (cur == impAccess)
            ct = t == ctAccess2007 ? ctAccess2007 : ctAccess;
        else if (cur == impUDL)
            ct = ctUDL;
        else if (cur == impExcel)
            ct = t == ctExcel2007 ? ctExcel2007 : ctExcel;
        // Here the whole connect string must match the database part, apart from case.
        if (target && target->ConnectionType() == ct &&
            target->ConnectString().compare(dbPart, Qt::CaseInsensitive) == 0) {
            rec->SetDBConnection(target);
            rec->SharedDBConnection = true;
        } else
            NewSourceConnection(dbPart, ct);
        if (!rec->DBConnection()->Connected())
            return false;
        QString table = ExtractTablePart(AFile);
        if (table.isEmpty()) {
            // the database's tables to choose from (the open-database dialog owns the
            // connections it shows; this one stays the record's)
            QStringList names;
            rec->DBConnection()->GetTableNames(names);
            int index = 0;
            // A single table is taken without asking. If the choice is cancelled, table stays
            // empty and the method returns false.
            if (names.size() == 1)
                table = names.first();
            else if (!names.isEmpty() && RadioChoiceDialog(LangText(8), AFile, mtConfirmation, names, index))
                table = names.value(index);
        }
        if (table.isEmpty())
            return false;
        rec->SetSourceTable(std::make_unique<TwexTable>(nullptr, rec->DBConnection()));
        rec->SetImportFileName(table);
        return true;
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), QString::fromUtf8(e.what()), mtError);
        return false;
    }
}

// Opens a database without messages, filters or a table choice, and makes a new connection even
// where the target has the same one. After a failed login the record keeps the new type and
// connection until the source is dropped.
bool TImpwizard::OpenSourceDatabase(const QString &AFile)
{
    TDBImpRecord *rec = fImprecord.get();
    try {
        const QString dbPart = ExtractDBPart(AFile);
        const TwexDBConnectionType t = ConnectionTypeFromFileName(dbPart);
        TImportTypes it;
        switch (t) {
        case ctAccess:
        case ctAccess2007:
            it = impAccess;
            break;
        case ctUDL:
            it = impUDL;
            break;
        case ctdBase:
            it = impDBASE;
            break;
        case ctParadox:
            it = impParadox;
            break;
        case ctExcel:
        case ctExcel2007:
            it = impExcel;
            break;
        default:
            // Leaves before the record is touched, so its earlier source stays in place.
            return false;
        }
        rec->SetImportType(it);
        DropRecordSource(rec);
        // dBase and Paradox connect by the full file path, the other types by the database part
        // alone.
        auto *c = new TwexDBConnection(nullptr, (t == ctdBase || t == ctParadox) ? AFile : dbPart, t, false);
        rec->SetDBConnection(c);
        rec->SharedDBConnection = false;
        // A failed login result counts only if the connection is not open either.
        if (!LoginDBConnection(c) && !c->Connected())
            return false;
        rec->SetSourceTable(std::make_unique<TwexTable>(nullptr, c));
        rec->SetImportFileName((t == ctdBase || t == ctParadox) ? QFileInfo(AFile).fileName() : ExtractTablePart(AFile));
        return true;
    } catch (...) {
        // Unlike in OpenSourceTable, an exception is not shown; the caller learns of it only
        // through false.
        return false;
    }
}
