/*
 * Runs a wizard that makes a database, a copy of one, a data link file or a table, as a small
 * state machine. Start sets the first state, ShowWizardPage shows the page for the current state,
 * and NextBtnClick does that state's work and picks the next one, while mode remembers what is
 * being made. The working methods return false after showing a message, and the wizard then stays
 * open so that the input can be corrected. Two connections run through it, the source and the
 * result, each with a flag that says whether the wizard must free it. Results reach the caller
 * through fResultType and the fields set beside it, so these are filled in before the dialog
 * closes.
 */
#include "editor/NewDBWiz.h"

#include "core/Wexutils.h"
#include "core/db/Logindlg.h"
#include "core/db/opendb.h"
#include "core/db/opendbwex.h"
#include "core/db/wexBatchMove.h"
#include "core/db/wexQuery.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/kvrdbForms.h"
#include "editor/DBProperties.h"
#include "platform/ado/JetCompact.h"
#include "platform/gui/ModalRunner.h"
#include "platform/bde/Table.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace
{

// Lives outside the class so that the position saved by one wizard's destructor is there for the
// next wizard's constructor.
TFormGeometry newDBWizardGeometry;

// Holds the one prompt that CreateUDLFile calls. It is a local static, so it is built on first
// use, and the returned reference lets SetDataLinkPrompt replace it.
TDataLinkPrompt &dataLinkPrompt()
{
    // The default is a plain input box. It gives an empty string when the user cancels, which
    // CreateUDLFile takes as giving up.
    static TDataLinkPrompt prompt = [](QWidget *parent) {
        return QInputDialog::getText(parent, LangText(502), u"Connection string:"_qs);
    };
    return prompt;
}

// Cuts the folder and the last extension, so "D:/data/shop.v2.mdb" gives "shop.v2".
QString withoutExtension(const QString &path)
{
    const QFileInfo fi(path);
    return fi.completeBaseName();
}

// Returns the widget it was given, with its own type, so that the constructor can create, name and
// store a control in one expression.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// Turns a filter of caption and pattern pairs parted by bars into Qt's form:
// "Access|*.mdb;*.accdb|All|*.*" becomes "Access (*.mdb *.accdb);;All (*.*)". A text with no bar
// in it comes back unchanged.
QString dialogFilter(const QString &text)
{
    const QStringList parts = text.split(u'|');
    QStringList out;
    // Steps by pairs and stops before a caption that has no pattern after it, so parts[i + 1]
    // stays within the list.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + u" ("_qs + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return out.isEmpty() ? text : out.join(u";;"_qs);
}

// Replaces the prompt for the whole program, not for one wizard, until it is set again.
void SetDataLinkPrompt(const TDataLinkPrompt &prompt)
{
    dataLinkPrompt() = prompt;
}

QList<QPair<QString, QString>> SetupFilesToCopy(const QString &SourceDb, const QString &TargetDb)
{
    QList<QPair<QString, QString>> out;
    const QDir folder = QFileInfo(SourceDb).absoluteDir();
    const QString s = withoutExtension(SourceDb);
    const QString t = withoutExtension(TargetDb);
    const QString targetFolder = QFileInfo(TargetDb).absolutePath();
    // other databases of the folder whose names go on from this one's: their files are theirs
    QStringList longer;
    // Collects the prefixes of sibling databases. With shop.mdb as the source and shop_old.mdb in
    // the same folder, "shop_old_" goes into the list, and shop_old_main.idb is then left out
    // although it also begins with "shop_".
    for (const QString &db : folder.entryList({u"*.mdb"_qs, u"*.accdb"_qs, u"*.mde"_qs, u"*.udl"_qs}, QDir::Files))
        if (withoutExtension(db) != s && withoutExtension(db).startsWith(s + u'_'))
            longer << withoutExtension(db) + u'_';
    for (const QString &name : folder.entryList(QDir::Files)) {
        if (!name.startsWith(s + u'_') || QFileInfo(name).suffix().compare(u"idb"_qs, Qt::CaseInsensitive) != 0)
            continue;
        bool theirs = false;
        for (const QString &other : std::as_const(longer))
            theirs = theirs || name.startsWith(other);
        if (theirs)
            continue;
        // Replaces just the leading database name; the rest, from the underscore to the extension,
        // is kept as it is.
        out << qMakePair(folder.filePath(name), QDir(targetFolder).filePath(t + name.mid(s.size())));
    }
    return out;
}

// Builds the six pages, the button row and the connections, and checks a default choice on each
// page that has choices. The wizard is not ready to be shown yet: Start has to set the state and
// the page first.
TNewDBWizard::TNewDBWizard(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"NewDBWizard"_qs);
    setWindowTitle(LangText(487));
    PageControl = named(new QStackedWidget(this), "PageControl");

    DatabaseTablePage = named(new QWidget, "DatabaseTablePage");
    {
        auto *l = new QVBoxLayout(DatabaseTablePage);
        lbCreateNew = named(new QLabel(LangText(488)), "lbCreateNew");
        rbAccessDB = named(new QRadioButton(LangText(489)), "rbAccessDB");
        rbCopyAccessDB = named(new QRadioButton(LangText(602)), "rbCopyAccessDB");
        rbAccessTable = named(new QRadioButton(LangText(490)), "rbAccessTable");
        rbCreateUDL = named(new QRadioButton(LangText(491)), "rbCreateUDL");
        rbdBaseTable = named(new QRadioButton(LangText(492)), "rbdBaseTable");
        l->addWidget(lbCreateNew);
        // Radio buttons with the same parent exclude each other, so each page's widget forms a
        // group of its own, and a choice on one page does not clear the choice on another.
        for (QRadioButton *b : {rbAccessDB, rbCopyAccessDB, rbAccessTable, rbCreateUDL, rbdBaseTable})
            l->addWidget(b);
        l->addStretch();
    }
    AccessDBPage = named(new QWidget, "AccessDBPage");
    {
        auto *l = new QVBoxLayout(AccessDBPage);
        lbCreateAccessDB = named(new QLabel(LangText(514)), "lbCreateAccessDB");
        rbAccess95 = named(new QRadioButton(u"Microsoft Access 95/97"_qs), "rbAccess95");
        // The button is hidden but still in use: PrepareNewAccessDB checks it when JetEngineType
        // is 4, and CreateNewAccessDB reads it.
        rbAccess95->hide();
        rbAccess2007 = named(new QRadioButton(u"Microsoft Access 2007"_qs), "rbAccess2007");
        rbAccess2000 = named(new QRadioButton(u"Microsoft Access 2000"_qs), "rbAccess2000");
        LbNewDatabaseName = named(new QLabel(LangText(505)), "LbNewDatabaseName");
        NewAccessFile = named(new QLineEdit, "NewAccessFile");
        btnBrowseDB = named(new QPushButton(LangText(100)), "btnBrowseDB");
        LbNewDatabaseName->setBuddy(NewAccessFile);
        l->addWidget(lbCreateAccessDB);
        for (QRadioButton *b : {rbAccess95, rbAccess2007, rbAccess2000}) {
            l->addWidget(b);
            // The clicked signal comes from the user and not from setChecked, so preselecting a
            // version in code leaves the file name alone.
            connect(b, &QRadioButton::clicked, this, &TNewDBWizard::UpdateAccessFileExt);
        }
        l->addSpacing(8);
        l->addWidget(LbNewDatabaseName);
        auto *row = new QHBoxLayout;
        row->addWidget(NewAccessFile, 1);
        row->addWidget(btnBrowseDB);
        l->addLayout(row);
        l->addStretch();
    }
    Statuspage = named(new QWidget, "Statuspage");
    {
        auto *l = new QVBoxLayout(Statuspage);
        l->addStretch();
        LbStatus1 = named(new QLabel, "LbStatus1");
        LbStatus2 = named(new QLabel, "LbStatus2");
        LbStatus3 = named(new QLabel, "LbStatus3");
        LbStatus4 = named(new QLabel, "LbStatus4");
        for (QLabel *x : {LbStatus1, LbStatus2, LbStatus3, LbStatus4}) {
            x->setAlignment(Qt::AlignCenter);
            x->setWordWrap(true);
            l->addWidget(x);
        }
        l->addStretch();
    }
    TablePage = named(new QWidget, "TablePage");
    {
        auto *l = new QVBoxLayout(TablePage);
        lbNewtable = named(new QLabel(LangText(493)), "lbNewtable");
        rbNewTable = named(new QRadioButton(LangText(494)), "rbNewTable");
        rbCopyTableStructure = named(new QRadioButton(LangText(495)), "rbCopyTableStructure");
        rbCopyTable = named(new QRadioButton(LangText(496)), "rbCopyTable");
        l->addWidget(lbNewtable);
        for (QRadioButton *b : {rbNewTable, rbCopyTableStructure, rbCopyTable})
            l->addWidget(b);
        l->addStretch();
    }
    TableNamePage = named(new QWidget, "TableNamePage");
    {
        auto *l = new QVBoxLayout(TableNamePage);
        lbCopyTable = named(new QLabel, "lbCopyTable");
        l->addWidget(lbCopyTable);
        FromPanel = named(new QWidget, "FromPanel");
        auto *from = new QGridLayout(FromPanel);
        from->setContentsMargins(0, 0, 0, 0);
        lbFromDB = named(new QLabel(LangText(499)), "lbFromDB");
        FromDbEdit = named(new QLineEdit, "FromDbEdit");
        btnBrowseFrom = named(new QPushButton(LangText(100)), "btnBrowseFrom");
        lbFromTable = named(new QLabel(LangText(500)), "lbFromTable");
        FromTableCombo = named(new QComboBox, "FromTableCombo");
        FromTableCombo->setEditable(true);
        lbFromDB->setBuddy(FromDbEdit);
        lbFromTable->setBuddy(FromTableCombo);
        from->addWidget(lbFromDB, 0, 0);
        from->addWidget(FromDbEdit, 0, 1);
        from->addWidget(btnBrowseFrom, 0, 2);
        from->addWidget(lbFromTable, 1, 0);
        from->addWidget(FromTableCombo, 1, 1);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        from->addWidget(line, 2, 0, 1, 3);
        l->addWidget(FromPanel);
        auto *to = new QGridLayout;
        lbToDatabase = named(new QLabel(LangText(501)), "lbToDatabase");
        ToDBedit = named(new QLineEdit, "ToDBedit");
        btnBrowseTo = named(new QPushButton(LangText(209)), "btnBrowseTo");
        lbToTable = named(new QLabel(LangText(500)), "lbToTable");
        ToTableCombo = named(new QComboBox, "ToTableCombo");
        ToTableCombo->setEditable(true);
        lbToDatabase->setBuddy(ToDBedit);
        lbToTable->setBuddy(ToTableCombo);
        to->addWidget(lbToDatabase, 0, 0);
        to->addWidget(ToDBedit, 0, 1);
        to->addWidget(btnBrowseTo, 0, 2);
        to->addWidget(lbToTable, 1, 0);
        to->addWidget(ToTableCombo, 1, 1);
        to->setColumnStretch(1, 1);
        from->setColumnStretch(1, 1);
        // both halves line up, whichever captions the page gets
        int labelWidth = 0;
        // The captions change at run time, to 210 and 211 for a database copy and to 505 for a new
        // table, so the width is measured over all of them. If the widest took 120 pixels, both
        // label columns would get 128.
        for (const int n : {TextNo(499), TextNo(500), TextNo(501), TextNo(505), TextNo(210), TextNo(211)})
            labelWidth = qMax(labelWidth, lbFromDB->fontMetrics().horizontalAdvance(LangText(quint16(n))) + 8);
        from->setColumnMinimumWidth(0, labelWidth);
        to->setColumnMinimumWidth(0, labelWidth);
        l->addLayout(to);
        l->addStretch();
    }
    ProgressPage = named(new QWidget, "ProgressPage");
    {
        auto *l = new QVBoxLayout(ProgressPage);
        l->addStretch();
        lbProgress1 = named(new QLabel, "lbProgress1");
        lbProgress2 = named(new QLabel, "lbProgress2");
        lbProgress3 = named(new QLabel, "lbProgress3");
        lbProgress4 = named(new QLabel, "lbProgress4");
        for (QLabel *x : {lbProgress1, lbProgress2, lbProgress3, lbProgress4}) {
            x->setAlignment(Qt::AlignCenter);
            l->addWidget(x);
        }
        ProgressBar = named(new QProgressBar, "ProgressBar");
        l->addWidget(ProgressBar);
        l->addStretch();
    }
    for (QWidget *p : {DatabaseTablePage, AccessDBPage, Statuspage, TablePage, TableNamePage, ProgressPage})
        PageControl->addWidget(p);

    Prevbtn = named(new QPushButton(LangText(60)), "Prevbtn");
    NextBtn = named(new QPushButton(LangText(35)), "NextBtn");
    CancelBtn = named(new QPushButton(LangText(20)), "CancelBtn");
    // Enter means Next. Buttons in a dialog otherwise take over Enter when they get the focus,
    // which is turned off for Back and Cancel below.
    NextBtn->setDefault(true);
    Prevbtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Prevbtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);
    setMinimumSize(420, 300);

    connect(NextBtn, &QPushButton::clicked, this, &TNewDBWizard::NextBtnClick);
    connect(Prevbtn, &QPushButton::clicked, this, &TNewDBWizard::PrevbtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TNewDBWizard::CancelBtnClick);
    connect(btnBrowseTo, &QPushButton::clicked, this, &TNewDBWizard::BrowseTo);
    connect(btnBrowseFrom, &QPushButton::clicked, this, &TNewDBWizard::BrowseFrom);
    // Only fills in the name; whether the file exists already is checked later by
    // CreateNewAccessDB.
    connect(btnBrowseDB, &QPushButton::clicked, this, [this] {
        int index = 1;
        const QString file = wex::gui::askSaveFileName(this, LangText(511), QString(), dialogFilter(LangText(476)), index);
        if (!file.isEmpty())
            NewAccessFile->setText(file);
    });

    rbAccessTable->setChecked(true);
    rbNewTable->setChecked(true);
    rbAccess2000->setChecked(true);
    // dBase tables need the BDE. Start looks at this enabled state before it preselects the
    // button.
    rbdBaseTable->setEnabled(BDEInstalled);
    RestoreDialogPos(this, newDBWizardGeometry, DialogIniFile);
}

// Frees what the wizard owns. The connection in DefaultDBConnection counts as owned when the
// wizard put it there itself (ownsDefault_), and it is handled apart from the result because both
// pointers may name the same object.
TNewDBWizard::~TNewDBWizard()
{
    // the caller takes the result by marking it shared
    TwexDBConnection *made = ownsDefault_ ? DefaultDBConnection : nullptr;
    // When the caller has taken the result and it is also the default connection, nothing may free
    // it here. If the user went on to another target, made is no longer the result and is freed
    // whatever the flag says.
    if (made && SharedResultDBCOnnection && fResultDBConnection == made)
        made = nullptr;
    // A result that is also the default connection is skipped here and left to made, otherwise it
    // would be freed twice.
    if (fResultDBConnection && !SharedResultDBCOnnection && fResultDBConnection != DefaultDBConnection)
        delete fResultDBConnection;
    fToTable.reset();
    // This also frees the source table, so both tables are gone before made, on which they may be
    // built, is deleted.
    ReleaseSourceConnection();
    delete made;
    SaveDialogPos(this, newDBWizardGeometry, DialogIniFile);
}

// Puts the wizard into its first state. A field list means that the columns are already defined,
// so the choices for a new database and a data link are hidden. The preselected kind of table
// follows the connection in use.
void TNewDBWizard::Start(TDBFieldList *aFieldList)
{
    FieldList = aFieldList;
    state = stCreateDatabaseOrTable;
    fResultType = resCancel;
    // The code Cancel closes the dialog with. It becomes 1 once a database has been made, and 0
    // while records are being copied, when Cancel must not close.
    CancelResult = 2;
    if (aFieldList) {
        rbAccessDB->hide();
        rbCreateUDL->hide();
    }
    TwexDBConnection *c = aFieldList ? DefaultDBConnection
                                     : (DefaultTable ? DefaultTable->DBConnection() : nullptr);
    if (c) {
        // Every type other than the two Access ones leads to the dBase choice, provided that
        // button is enabled; otherwise an Access table is proposed.
        if (c->ConnectionType() != ctAccess && c->ConnectionType() != ctAccess2007 && rbdBaseTable->isEnabled())
            rbdBaseTable->setChecked(true);
        else
            rbAccessTable->setChecked(true);
    }
    ShowWizardPage();
}

// True means the dialog closed with 1. That includes closing it with the second button after a new
// database was made, since CancelResult is 1 by then; fResultType tells what was made.
bool TNewDBWizard::Execute()
{
    Start(nullptr);
    return wex::gui::execModal(*this) == 1;
}

bool TNewDBWizard::Execute(TDBFieldList *aFieldList)
{
    Start(aFieldList);
    return wex::gui::execModal(*this) == 1;
}

// The result is false in every case, so that a check can show its message, set the focus and leave
// its method in one return statement.
bool TNewDBWizard::Error(const QString &text, QWidget *focus)
{
    InfoMessage(LangText(21), text, mtError);
    if (focus)
        focus->setFocus();
    return false;
}

// Brings page and buttons in line with state. It is also called after a failed step, to return
// from the progress page to the page with the input.
void TNewDBWizard::ShowWizardPage()
{
    switch (state) {
    case stCreateDatabaseOrTable:
        PageControl->setCurrentWidget(DatabaseTablePage);
        Prevbtn->hide();
        NextBtn->setText(LangText(35));
        NextBtn->setEnabled(true);
        break;
    case stCreateAccessDB:
        PageControl->setCurrentWidget(AccessDBPage);
        Prevbtn->show();
        NextBtn->setEnabled(true);
        break;
    // The database exists by now, so there is no way back from this page.
    case stAccessDbCreated:
        PageControl->setCurrentWidget(Statuspage);
        Prevbtn->hide();
        // the page tells the user to go on with Next or to close: the buttons read so
        NextBtn->setText(LangText(35));
        NextBtn->setEnabled(true);
        CancelBtn->setText(LangText(261));
        break;
    case stCreateTable:
        PageControl->setCurrentWidget(TablePage);
        Prevbtn->show();
        NextBtn->setEnabled(true);
        break;
    // The states for an Access table, a dBase table and a database copy share one page;
    // PrepareTableNamePage or PrepareCopyAccessDB has already set its captions and hidden what is
    // not needed. Showing Back here also undoes the hiding done by CopyTableData.
    default:
        PageControl->setCurrentWidget(TableNamePage);
        Prevbtn->show();
        NextBtn->setEnabled(true);
        break;
    }
}

// Carries out the current state and moves on. The page is prepared before it is shown, and a step
// that fails leaves state as it was, so the next click tries again.
void TNewDBWizard::NextBtnClick()
{
    switch (state) {
    case stCreateDatabaseOrTable:
        // Start may have hidden this button while it was checked, so its check mark alone does not
        // count. isHidden is used because it tells about the button itself and not about whether
        // its page is on screen.
        if (rbAccessDB->isChecked() && !rbAccessDB->isHidden()) {
            PrepareNewAccessDB();
            mode = crAccessDB;
            state = stCreateAccessDB;
        } else if (rbCopyAccessDB->isChecked()) {
            PrepareCopyAccessDB();
            mode = crCopyAccessDB;
            state = stCopyAccessDB;
        } else if (rbAccessTable->isChecked()) {
            mode = crAccessTable;
            // With a given field list the choice between new and copied is skipped. The button is
            // still checked in code, because PrepareTableNamePage, CheckSourceTable and
            // CreateChosenTable all read it.
            if (FieldList) {
                rbNewTable->setChecked(true);
                PrepareTableNamePage();
                state = stCreateAccess;
            } else {
                state = stCreateTable;
            }
        } else if (rbCreateUDL->isChecked()) {
            mode = crUDLFile;
            // A data link has no page of its own. The call closes the wizard itself on success;
            // after a cancel or an error the state is unchanged and the first page stays.
            CreateUDLFile();
            return;
        } else if (rbdBaseTable->isChecked()) {
            mode = crdBaseTable;
            if (FieldList) {
                rbNewTable->setChecked(true);
                PrepareTableNamePage();
                state = stCreatedBase;
            } else {
                state = stCreateTable;
            }
        }
        ShowWizardPage();
        break;
    case stCreateAccessDB:
        if (CreateNewAccessDB()) {
            state = stAccessDbCreated;
            // From here on closing the wizard counts as success, because the database has been
            // made even if no table follows.
            CancelResult = 1;
            LbStatus1->setText(LangText(515));
            LbStatus2->setText(fResultDBConnection->GetDBName());
            LbStatus3->setText(LangText(516));
            LbStatus4->setText(LangText(517));
            ShowWizardPage();
        }
        break;
    case stAccessDbCreated:
        NextBtn->setText(LangText(35));
        CancelBtn->setText(LangText(27));
        state = stCreateTable;
        // Without a current database the new one takes that place. ownsDefault_ records that the
        // wizard put it there, so that the destructor frees it unless the caller takes it.
        if (!DefaultDBConnection) {
            DefaultDBConnection = fResultDBConnection;
            ownsDefault_ = true;
        }
        // The wizard goes on with a table in the new database: fResultDBConnection is still set,
        // so PrepareTableNamePage proposes it as the target.
        mode = crAccessTable;
        rbAccessTable->setChecked(true);
        ShowWizardPage();
        break;
    case stCreateTable:
        PrepareTableNamePage();
        state = mode == crdBaseTable ? stCreatedBase : stCreateAccess;
        ShowWizardPage();
        break;
    case stCreateAccess:
        if (CreateAccessTable())
            done(1);
        else
            ShowWizardPage();
        break;
    case stCreatedBase:
        if (CreateDBaseTable())
            done(1);
        else
            ShowWizardPage();
        break;
    case stCopyAccessDB:
        if (CopyAccessDB())
            done(1);
        else
            ShowWizardPage();
        break;
    case stCreateUDL:
        break;
    }
}

// Goes back one page. With a field list the page for new or copied was skipped on the way in, so
// it is skipped on the way back too. States without a way back do nothing.
void TNewDBWizard::PrevbtnClick()
{
    switch (state) {
    case stCreateAccessDB:
    case stCreateTable:
    case stCopyAccessDB:
        state = stCreateDatabaseOrTable;
        break;
    case stCreateAccess:
    case stCreatedBase:
        state = FieldList ? stCreateDatabaseOrTable : stCreateTable;
        break;
    default:
        return;
    }
    ShowWizardPage();
}

// While CopyTableData runs, CancelResult is 0 and its loop is still on the stack, so the dialog
// must not close. The click just sets CancelFlag, which CopyProgress hands to the copy at the next
// record.
void TNewDBWizard::CancelBtnClick()
{
    if (CancelResult != 0)
        done(CancelResult);
    else
        CancelFlag = true;
}

// ---- a new Access-type database

void TNewDBWizard::PrepareNewAccessDB()
{
    // A name left from an earlier visit to the page is kept; otherwise the proposal is a file in
    // the current directory.
    if (NewAccessFile->text().trimmed().isEmpty())
        NewAccessFile->setText(QFileInfo(LangText(504) + u".mdb"_qs).absoluteFilePath());
    (JetEngineType == 4 ? rbAccess95 : rbAccess2000)->setChecked(true);
    rbAccess2007->setEnabled(TwexDBConnection::SupportOffice2007());
}

// Makes the extension fit the chosen version: "D:/data/shop.mdb" becomes "D:/data/shop.accdb" when
// Access 2007 is clicked. An empty name stays empty, so that no bare extension appears in the box.
void TNewDBWizard::UpdateAccessFileExt()
{
    const QString file = NewAccessFile->text();
    if (file.isEmpty())
        return;
    const QFileInfo fi(file);
    const QString ext = rbAccess2007->isChecked() ? u".accdb"_qs : u".mdb"_qs;
    NewAccessFile->setText(QDir(fi.path()).filePath(fi.completeBaseName() + ext));
}

// Makes sure that the result is an ADO connection owned by the wizard. A shared connection is let
// go without being freed, one of another engine is freed unless it is the default, and an own ADO
// connection from an earlier attempt is used again.
void TNewDBWizard::NewADOResultConnection()
{
    if (fResultDBConnection && SharedResultDBCOnnection) {
        fResultDBConnection = nullptr;
    } else if (fResultDBConnection && fResultDBConnection->DBEngineType() != engADO) {
        if (fResultDBConnection != DefaultDBConnection)
            delete fResultDBConnection;
        fResultDBConnection = nullptr;
    }
    // From here the wizard is responsible for freeing the connection.
    SharedResultDBCOnnection = false;
    if (!fResultDBConnection)
        fResultDBConnection = new TwexDBConnection(nullptr, QString(), ctADOConnectString, false);
}

bool TNewDBWizard::CreateNewAccessDB()
{
    QString file = NewAccessFile->text().trimmed();
    if (file.isEmpty())
        return Error(LangText(507), NewAccessFile);
    // The extension is added before the check for an existing file, so the check looks at the name
    // that will really be created. "shop" is tested as "shop.mdb" or "shop.accdb".
    if (QFileInfo(file).suffix().isEmpty()) {
        file += rbAccess2007->isChecked() ? u".accdb"_qs : u".mdb"_qs;
        NewAccessFile->setText(file);
    }
    if (QFileInfo::exists(file))
        return Error(rtl::Format(LangText(510), file), NewAccessFile);
    wex::gui::ScopedCursor cursor(Qt::BusyCursor);
    // The value is kept, and PrepareNewAccessDB reads it on the next visit: 4 preselects the 95/97
    // button, while 5 and 0 both lead to Access 2000.
    JetEngineType = rbAccess95->isChecked() ? 4 : rbAccess2000->isChecked() ? 5 : 0;
    try {
        NewADOResultConnection();
        if (rbAccess2007->isChecked())
            fResultDBConnection->CreateAccess2007Database(file, JetEngineType);
        else
            fResultDBConnection->CreateAccessDatabase(file, JetEngineType);
        // Opened at once, because the table page lists the tables of a connected database only.
        fResultDBConnection->Open();
    } catch (const std::exception &e) {
        InfoMessage(u"Error"_qs, rtl::ExceptionMessage(e), mtError);
        return false;
    }
    fResultType = resNewAccessDB;
    return true;
}

// ---- a copy of an Access-type database

void TNewDBWizard::PrepareCopyAccessDB()
{
    // The page for table names serves here too, with the controls for tables hidden;
    // PrepareTableNamePage shows them again.
    FromPanel->show();
    // The list type is spelled out because the combo boxes and labels have different pointer
    // types, from which the compiler could not deduce a common one.
    for (QWidget *w : std::initializer_list<QWidget *>{FromTableCombo, lbFromTable, ToTableCombo, lbToTable, lbCopyTable})
        w->hide();
    lbFromDB->setText(LangText(210));
    lbToDatabase->setText(LangText(211));
    if (DefaultDBConnection &&
        (DefaultDBConnection->ConnectionType() == ctAccess || DefaultDBConnection->ConnectionType() == ctAccess2007))
        FromDbEdit->setText(DefaultDBConnection->GetDBName());
    ToDBedit->setText(QFileInfo(LangText(504) + u".mdb"_qs).absoluteFilePath());
}

// Checks both names, copies the database and then its set-up files. An existing target is refused,
// not overwritten.
bool TNewDBWizard::CopyAccessDB()
{
    const QString source = FromDbEdit->text().trimmed();
    QString target = ToDBedit->text().trimmed();
    if (source.isEmpty())
        return Error(LangText(507), FromDbEdit);
    if (!rtl::FileExists(source))
        return Error(rtl::Format(LangText(506), source), FromDbEdit);
    if (target.isEmpty())
        return Error(LangText(507), ToDBedit);
    if (QFileInfo::exists(target))
        return Error(rtl::Format(LangText(510), target), ToDBedit);
    const QString ext = QFileInfo(source).suffix();
    // The copy has the source's file format, so it takes the source's extension: shop.accdb copied
    // to "D:/new.mdb" is written as "D:/new.accdb". The changed name was not covered by the check
    // above, so it is tested again.
    if (!ext.isEmpty() && ext != QFileInfo(target).suffix()) {
        target = QDir(QFileInfo(target).path()).filePath(QFileInfo(target).completeBaseName() + u'.' + ext);
        ToDBedit->setText(target);
        if (QFileInfo::exists(target))
            return Error(rtl::Format(LangText(510), target), ToDBedit);
    }
    wex::gui::ScopedCursor cursor(Qt::WaitCursor);
    bool result = false;
    try {
        // through the engine: the program may hold the source open, a transaction's lock with it
        ado::CopyDatabaseFile(source, target);
        fResultType = resCopyAccessDB;
        fResultDatabase = target;
        // Set before the set-up files are copied: if one of those fails, the message is shown but
        // the database copy stands, and the wizard still closes with it as its result.
        result = true;
        // the set-up files of exactly this database go with it, never over existing ones
        for (const auto &[from, to] : SetupFilesToCopy(source, target)) {
            // The first file that cannot be copied ends the loop; the files copied before it stay.
            if (QFileInfo::exists(to))
                throw std::runtime_error(rtl::Format(LangText(510), to).toStdString());
            if (!QFile::copy(from, to))
                throw std::runtime_error(QFile(from).errorString().toStdString());
        }
    } catch (const std::exception &e) {
        InfoMessage(u"Error"_qs, rtl::ExceptionMessage(e), mtError);
    }
    return result;
}

// ---- a data link

void TNewDBWizard::CreateUDLFile()
{
    // Asks for the connection string first and the file name second. Giving up at either leaves
    // the wizard open with nothing written.
    const QString connection = dataLinkPrompt()(this);
    if (connection.isEmpty())
        return;
    int index = 1;
    QString file = wex::gui::askSaveFileName(this, LangText(502), QString(), dialogFilter(LangText(477)), index);
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += u".udl"_qs;
    try {
        SaveUdlConnectionString(file, connection);
    } catch (const std::exception &e) {
        Error(rtl::ExceptionMessage(e));
        return;
    }
    // The result is just the file's name; no connection is opened for it here.
    fResultType = resNewUDL;
    fResultDatabase = file;
    done(1);
}

// ---- tables

void TNewDBWizard::FillTables(QComboBox *box, TwexDBConnection *c)
{
    // The typed name is saved because clearing and refilling the box would lose it. Without an
    // open connection the list ends up empty and the name still stays.
    const QString text = box->currentText();
    box->clear();
    if (c && c->Connected()) {
        QStringList tables;
        c->GetTableNames(tables);
        tables.sort(Qt::CaseInsensitive);
        box->addItems(tables);
    }
    // Adding items to an empty box selects the first one and puts its name into the edit field, so
    // the selection is removed before the saved text is put back.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

void TNewDBWizard::PrepareTableNamePage()
{
    const bool newTable = rbNewTable->isChecked();
    FromPanel->setVisible(!newTable);
    // Undoes the hiding done by PrepareCopyAccessDB, in case the user looked at the database copy
    // first and then went back.
    for (QWidget *w : std::initializer_list<QWidget *>{FromTableCombo, lbFromTable, ToTableCombo, lbToTable, lbCopyTable})
        w->show();
    // The current database is borrowed as the target. Marking it shared keeps
    // ReleaseResultConnection and the destructor from freeing it.
    if (!fResultDBConnection) {
        fResultDBConnection = DefaultDBConnection;
        SharedResultDBCOnnection = true;
    }
    TwexDBConnection *r = fResultDBConnection;
    // The target is proposed from the result connection only if that fits the kind of table
    // chosen; otherwise its list of tables would belong to the wrong kind of database.
    if (mode == crAccessTable || mode == crAccessDB) {
        if (r && (r->ConnectionType() == ctAccess || r->ConnectionType() == ctAccess2007)) {
            ToDBedit->setText(r->GetDBName());
            FillTables(ToTableCombo, r);
        } else {
            ToDBedit->setText(newTable ? QFileInfo(LangText(504) + u".mdb"_qs).absoluteFilePath() : QString());
            ToTableCombo->clear();
        }
        ToTableCombo->setEditText(LangText(504));
    } else {
        if (r && r->ConnectionType() == ctdBase) {
            ToDBedit->setText(r->GetDBName());
            FillTables(ToTableCombo, r);
        } else {
            ToDBedit->setText(rtl::IncludeTrailingPathDelimiter(QDir::currentPath()));
            ToTableCombo->clear();
        }
        ToTableCombo->setEditText(LangText(504) + u".dbf"_qs);
    }
    if (newTable) {
        lbCopyTable->setText(LangText(503));
        lbToDatabase->setText(LangText(505));
        lbToTable->setText(LangText(500));
        // A new table has no source, so the fields of the hidden upper half need no filling.
        return;
    }
    if (DefaultTable && DefaultTable->DBConnection()) {
        // The connection belongs to the open table, so it is passed as not owned.
        SetSourceConnection(DefaultTable->DBConnection(), false);
        FromDbEdit->setText(fFromDBConnection->GetDBName());
        FillTables(FromTableCombo, fFromDBConnection);
        FromTableCombo->setEditText(DefaultTable->TableName());
    } else {
        FromDbEdit->clear();
        FromTableCombo->clear();
    }
    lbCopyTable->setText(rbCopyTableStructure->isChecked() ? LangText(498) : LangText(497));
    lbFromDB->setText(LangText(499));
    lbFromTable->setText(LangText(500));
    lbToDatabase->setText(LangText(501));
    lbToTable->setText(LangText(500));
}

// For a database copy this just picks a file name. For a table it also connects to the chosen
// database, because the box below offers the tables found there.
void TNewDBWizard::BrowseTo()
{
    int index = 1;
    if (mode == crCopyAccessDB) {
        const QString file = wex::gui::askSaveFileName(this, LangText(211), QFileInfo(ToDBedit->text()).path(),
                                                       dialogFilter(LangText(476)), index);
        if (!file.isEmpty())
            ToDBedit->setText(file);
        return;
    }
    if (mode == crAccessTable) {
        const QString file =
            wex::gui::askOpenFileName(this, LangText(512), QString(), dialogFilter(LangText(476)), index);
        if (file.isEmpty())
            return;
        ToDBedit->setText(file);
        OpenToDatabase(true);
    } else {
        const QString file =
            wex::gui::askOpenFileName(this, LangText(513), QString(), dialogFilter(LangText(50)), index);
        if (file.isEmpty())
            return;
        // A dBase database is a folder, so the chosen file gives both parts: "D:/data/stock.dbf"
        // sets the folder D:/data as the database and "stock.dbf" as the table.
        ToDBedit->setText(rtl::IncludeTrailingPathDelimiter(QFileInfo(file).absolutePath()));
        ToTableCombo->setEditText(QFileInfo(file).completeBaseName() + u".dbf"_qs);
        OpenToDatabase(false);
    }
    // Also right after a failed open: the result connection is null then, so the list is emptied
    // and the typed table name kept.
    FillTables(ToTableCombo, fResultDBConnection);
}

// For a database copy this picks a file; otherwise the open dialog supplies a connection together
// with a table, and the target's name is proposed from that table.
void TNewDBWizard::BrowseFrom()
{
    int index = 1;
    if (mode == crCopyAccessDB) {
        const QString file = wex::gui::askOpenFileName(this, LangText(210), QFileInfo(FromDbEdit->text()).path(),
                                                       dialogFilter(LangText(476)), index);
        if (!file.isEmpty())
            FromDbEdit->setText(file);
        return;
    }
    InstallWexOpenDBServices();
    TOpenDBDialog dialog(this);
    dialog.filter = BDEInstalled ? LangText(456) : LangText(585);
    dialog.filterIndex = BDEInstalled ? 5 : 3;
    if (!dialog.Execute(dlgOpenDatabase, true))
        return;
    TwexDBConnection *chosen = TakeDialogConnection(dialog);
    if (!chosen)
        return;
    // The dialog may hand back the default connection, which the wizard must not free; another one
    // becomes its own.
    SetSourceConnection(chosen, chosen != DefaultDBConnection);
    FromTableCombo->setEditText(dialog.TableName);
    FromDbEdit->setText(fFromDBConnection->GetDBName());
    // Within one database the source's name is already taken, so it is proposed only when source
    // and target differ.
    if (ToDBedit->text().compare(FromDbEdit->text(), Qt::CaseInsensitive) != 0) {
        const QString target = ToTableCombo->currentText().trimmed();
        const QString proposal = LangText(504);
        if (fResultDBConnection && fResultDBConnection->ConnectionType() == ctdBase) {
            // Replaces the name only while it is empty or still the wizard's proposal, so a name
            // typed by the user survives. A source table "orders.db" proposes "orders.dbf" here.
            if (target.isEmpty() || target == proposal || target.compare(proposal + u".dbf"_qs, Qt::CaseInsensitive) == 0)
                ToTableCombo->setEditText(QFileInfo(dialog.TableName).completeBaseName() + u".dbf"_qs);
        } else if (fResultDBConnection && fResultDBConnection->ConnectionType() == ctParadox) {
            if (target.isEmpty() || target == proposal || target.compare(proposal + u".dbf"_qs, Qt::CaseInsensitive) == 0)
                ToTableCombo->setEditText(QFileInfo(dialog.TableName).completeBaseName() + u".db"_qs);
        } else if (fResultDBConnection) {
            // Tables in the other databases carry no file extension, so the name is cut at the
            // first dot: "orders.dbf" proposes "orders".
            if (target.isEmpty() || target == proposal)
                ToTableCombo->setEditText(dialog.TableName.section(u'.', 0, 0));
        } else if (ToDBedit->text().trimmed().isEmpty()) {
            // With no target connection and no target typed, copying within the source database is
            // proposed.
            ToDBedit->setText(FromDbEdit->text());
        }
    }
}

// Lets go of the result connection, freeing it only if it is the wizard's own. The default
// connection is left alone even when the wizard made it; the destructor sees to that one.
void TNewDBWizard::ReleaseResultConnection()
{
    if (fResultDBConnection && !SharedResultDBCOnnection && fResultDBConnection != DefaultDBConnection)
        delete fResultDBConnection;
    fResultDBConnection = nullptr;
}

void TNewDBWizard::ReleaseSourceConnection()
{
    // The table is built on the connection, so it goes first.
    fFromTable.reset();
    // a borrowed connection may be gone already when the wizard is freed: only the flag is read
    if (fFromDBConnection && ownsFromConnection_)
        delete fFromDBConnection;
    fFromDBConnection = nullptr;
    ownsFromConnection_ = false;
}

void TNewDBWizard::SetSourceConnection(TwexDBConnection *c, bool owned)
{
    // Setting the same connection again changes nothing, and above all not the ownership flag: a
    // connection the wizard owns would otherwise turn into a borrowed one and not be freed.
    if (c != fFromDBConnection) {
        ReleaseSourceConnection();
        fFromDBConnection = c;
        ownsFromConnection_ = owned && c;
    }
}

// Makes fResultDBConnection point to the database in ToDBedit, keeping the present connection if
// it already does. On failure the message is shown here and the pointer is null afterwards, so
// callers test the connection and need no message of their own.
void TNewDBWizard::OpenToDatabase(bool access)
{
    const QString db = ToDBedit->text().trimmed();
    if (fResultDBConnection && fResultDBConnection->ConnectString().compare(db, Qt::CaseInsensitive) == 0 &&
        fResultDBConnection->ConnectionType() != ctdBase)
        return;
    // dBase connections are compared by folder, as files and not as text, since the connection may
    // have been made with a table name joined to the folder.
    if (fResultDBConnection && fResultDBConnection->ConnectionType() == ctdBase && !access &&
        QFileInfo(fResultDBConnection->GetDBName()) == QFileInfo(db))
        return;
    wex::gui::ScopedCursor cursor(Qt::BusyCursor);
    ReleaseResultConnection();
    // Whatever is opened below belongs to the wizard, even if the connection before it was
    // borrowed.
    SharedResultDBCOnnection = false;
    try {
        if (access)
            fResultDBConnection = new TwexDBConnection(
                nullptr, db, ConnectionTypeFromFileName(db) == ctAccess2007 ? ctAccess2007 : ctAccess, false);
        else
            fResultDBConnection =
                new TwexDBConnection(nullptr, JoinPath(db, ToTableCombo->currentText().trimmed()), ctdBase, false);
        LoginDBConnection(fResultDBConnection);
    } catch (const std::exception &e) {
        Error(rtl::ExceptionMessage(e));
        // A connection whose login failed is not kept, so the next attempt starts afresh.
        ReleaseResultConnection();
    }
}

// The counterpart for the source. A connection to the same database is kept and logged in again if
// it was closed; otherwise a new one is made, with its type left as ctUnknown because the source
// is not limited to one kind.
void TNewDBWizard::OpenFromDatabase()
{
    const QString db = FromDbEdit->text().trimmed();
    if (fFromDBConnection && fFromDBConnection->GetDBName().compare(db, Qt::CaseInsensitive) == 0) {
        if (!fFromDBConnection->Connected())
            LoginDBConnection(fFromDBConnection);
        return;
    }
    wex::gui::ScopedCursor cursor(Qt::BusyCursor);
    ReleaseSourceConnection();
    try {
        fFromDBConnection = new TwexDBConnection(nullptr, db, ctUnknown, false);
        // Set before the login, so that a failed login frees the new connection in
        // ReleaseSourceConnection.
        ownsFromConnection_ = true;
        LoginDBConnection(fFromDBConnection);
    } catch (const std::exception &e) {
        Error(rtl::ExceptionMessage(e));
        ReleaseSourceConnection();
    }
}

bool TNewDBWizard::CheckSourceTable()
{
    // A new table has no source to check, so both table methods can call this first without asking
    // which choice was made.
    if (rbNewTable->isChecked())
        return true;
    if (FromDbEdit->text().trimmed().isEmpty())
        return Error(LangText(507), FromDbEdit);
    if (FromTableCombo->currentText().trimmed().isEmpty())
        return Error(LangText(508), FromTableCombo);
    OpenFromDatabase();
    if (!fFromDBConnection || !fFromDBConnection->Connected())
        return Error(LangText(518), FromDbEdit);
    // The list is read afresh so that the typed name is compared with the tables that exist now;
    // FillTables leaves the name itself in place. MatchFixedString ignores case by default, so
    // "orders" finds "ORDERS".
    FillTables(FromTableCombo, fFromDBConnection);
    if (FromTableCombo->findText(FromTableCombo->currentText(), Qt::MatchFixedString) < 0)
        return Error(rtl::Format(LangText(519), FromTableCombo->currentText(), FromDbEdit->text()), FromTableCombo);
    return true;
}

// Expects fResulttableName and the result connection to be set, and for the two copies also an
// open source, as CheckSourceTable leaves it.
bool TNewDBWizard::CreateChosenTable()
{
    if (rbNewTable->isChecked())
        return DefineNewTable();
    if (rbCopyTableStructure->isChecked())
        return CopyTableStructure();
    return CopyTableData();
}

// Checks source, database and table name in that order and connects before it asks about replacing
// a table, so that a mistake in the input is found before an existing table is dropped.
bool TNewDBWizard::CreateAccessTable()
{
    if (!CheckSourceTable())
        return false;
    const QString db = ToDBedit->text().trimmed();
    if (db.isEmpty())
        return Error(LangText(507), ToDBedit);
    if (!rtl::FileExists(db))
        return Error(rtl::Format(LangText(506), db), ToDBedit);
    const QString table = ToTableCombo->currentText().trimmed();
    if (table.isEmpty())
        return Error(LangText(508), ToTableCombo);
    OpenToDatabase(true);
    if (!fResultDBConnection || !fResultDBConnection->Connected())
        return false;
    // A table of that name has to go before the new one is made. If the user declines or the drop
    // fails, the focus goes to the name so that another can be typed.
    if (fResultDBConnection->TableExists(table)) {
        if (YesNoMessage(LangText(65), rtl::Format(LangText(509), table, db), mtWarning) != 1 ||
            !DropTable(fResultDBConnection, table)) {
            ToTableCombo->setFocus();
            return false;
        }
    }
    // Set before CreateChosenTable, whose branches all create the table under this name.
    fResulttableName = table;
    if (!CreateChosenTable())
        return false;
    fResultType = resNewAccessTable;
    return true;
}

bool TNewDBWizard::CreateDBaseTable()
{
    if (!CheckSourceTable())
        return false;
    const QString folder = ToDBedit->text().trimmed();
    if (folder.isEmpty())
        return Error(LangText(507), ToDBedit);
    if (!rtl::DirectoryExists(folder))
        return Error(rtl::Format(LangText(506), folder), ToDBedit);
    QString table = ToTableCombo->currentText().trimmed();
    // a table needs a name: ".dbf" alone is none
    if (QFileInfo(table).completeBaseName().trimmed().isEmpty())
        return Error(LangText(508), ToTableCombo);
    // Other extensions are replaced and a plain name is completed: "stock" and "stock.txt" both
    // become "stock.dbf".
    table = QFileInfo(table).completeBaseName() + u".dbf"_qs;
    // The box must hold the final name before OpenToDatabase runs, since that method joins the
    // folder with the text of the box.
    ToTableCombo->setEditText(table);
    fResulttableName = table;
    OpenToDatabase(false);
    if (!fResultDBConnection || !fResultDBConnection->Connected())
        return false;
    // A dBase table is a file, so its existence is tested in the folder and not by asking the
    // connection.
    if (QFileInfo::exists(JoinPath(folder, table))) {
        if (YesNoMessage(LangText(65), rtl::Format(LangText(509), table, folder), mtWarning) != 1 ||
            !DropTable(fResultDBConnection, table)) {
            ToTableCombo->setFocus();
            return false;
        }
    }
    if (!CreateChosenTable())
        return false;
    fResultType = resNewDBase;
    return true;
}

bool TNewDBWizard::DefineNewTable()
{
    // A DefineTable function that is set takes the place of the structure editor. Both report 1
    // when the table was made, and FieldList is null unless the wizard was started with fields.
    if (DefineTable)
        return DefineTable(fResulttableName, fResultDBConnection, FieldList) == 1;
    TDBProperties properties(this);
    return properties.MakeNewTable(fResulttableName, fResultDBConnection, FieldList) == 1;
}

bool TNewDBWizard::CopyTableStructure()
{
    wex::gui::ScopedCursor cursor(Qt::BusyCursor);
    try {
        // Kept as a member because CopyTableData reads its records from the same table object
        // after this method has returned.
        fFromTable = std::make_unique<TwexTable>(nullptr, fFromDBConnection);
        fFromTable->SetTableName(FromTableCombo->currentText().trimmed());
        return fResultDBConnection->CopyTableIndexDefs(fFromTable.get(), fResulttableName);
    } catch (const std::exception &e) {
        return Error(rtl::ExceptionMessage(e));
    }
}

// Copies the structure and then the records, with the progress page in front. Events are handled
// during the copy, so Back and Next are hidden to keep a click from starting a second step inside
// this one.
bool TNewDBWizard::CopyTableData()
{
    wex::gui::ScopedCursor cursor(Qt::BusyCursor);
    lbProgress1->setText(LangText(497) + u' ' + LangText(499));
    lbProgress2->setText(fFromDBConnection->GetDBAndTableName(FromTableCombo->currentText().trimmed()));
    lbProgress3->setText(LangText(501));
    lbProgress4->setText(fResultDBConnection->GetDBAndTableName(fResulttableName));
    Prevbtn->hide();
    NextBtn->hide();
    PageControl->setCurrentWidget(ProgressPage);
    // Has to be 0 before events are handled for the first time, so that a click on Cancel asks the
    // copy to stop instead of closing the dialog.
    CancelResult = 0;
    CancelFlag = false;
    QCoreApplication::processEvents();
    // without its structure there is nothing to copy into
    bool result = CopyTableStructure();
    if (result) {
        fToTable = std::make_unique<TwexTable>(nullptr, fResultDBConnection);
        fToTable->SetTableName(fResulttableName);
        TwexBatchMove move;
        try {
            // Remembered so that a source table that was already open is left open.
            const bool wasOpen = fFromTable->Active();
            if (!wasOpen)
                fFromTable->Open();
            // The upper end is at least 1, because a progress bar with the range 0 to 0 shows a
            // busy animation. An empty table gets 0 to 1, one with 250 records 0 to 250.
            ProgressBar->setRange(0, qMax(1, fFromTable->RecordCount()));
            ProgressBar->setValue(0);
            move.SetSource(fFromTable.get());
            move.SetDestination(fToTable.get());
            move.SetMode(dbatAppend);
            move.SetOnAppendRecord([this](int count, bool &cancel) { CopyProgress(count, cancel); });
            result = move.Execute();
            if (!wasOpen)
                fFromTable->Close();
        } catch (const std::exception &e) {
            result = Error(rtl::ExceptionMessage(e));
        }
    }
    // Cancel closes the dialog again. Back is not shown here: after a failure ShowWizardPage does
    // that, and after success the dialog closes.
    CancelResult = 2;
    NextBtn->show();
    return result;
}

// Runs for the records as they are appended. Events are handled before the flag is read, so a
// click on Cancel that is waiting takes effect at this record; the same call repaints the bar.
void TNewDBWizard::CopyProgress(int Count, bool &Cancel)
{
    ProgressBar->setValue(Count);
    QCoreApplication::processEvents();
    Cancel = CancelFlag;
}

// Removes a table before one of the same name is created. It reports failure by false, with a
// message if the engine raised an error, and the callers then stay on the page.
bool TNewDBWizard::DropTable(TwexDBConnection *c, const QString &name)
{
    if (!c || !c->Connected())
        return false;
    try {
        if (c->ConnectionType() == ctdBase) {
            // a dBase table is its files
            TwexTable t(nullptr, c);
            t.SetTableName(name);
            // When the connection works through a BDE table, the table object deletes the files.
            // With another kind of dataset the code goes on to the SQL statement below.
            if (auto *bt = dynamic_cast<bde::TTable *>(t.Dataset())) {
                bt->DeleteTable();
                return true;
            }
        }
        TwexQuery q(nullptr, c);
        // Parameter parsing is off so that a colon in the table name is not read as the start of a
        // parameter.
        q.SetParamCheck(false);
        q.SQLAdd(rtl::Format(u"DROP TABLE %s"_qs, c->QuoteTableName(name)));
        q.ExecSQL();
        return true;
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
        return false;
    }
}
