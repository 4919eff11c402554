/*
 * Runs imports into a database table from four starting points: a command-line merge, a run over a
 * folder of zip archives, a file and a database alias. In each case a TDBImpRecord receives the
 * source and the field set-up, and TImportForm then imports from that record into the target
 * table. For zip archives, TGaugeMonitorForm opens the file from inside a modal window and leaves
 * the outcome in UnzipResult, which ImportTableZip reads after the window has closed. The two
 * interactive imports go round their dialogs until one of them yields 1, 2 or 3, and that number
 * is what the caller gets.
 */
#include "impexp/ImportEntry.h"

#include "core/Wexutils.h"
#include "core/db/Logindlg.h"
#include "core/db/opendb.h"
#include "core/db/opendbwex.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "impexp/ExpWizard.h"
#include "impexp/ImportForm.h"
#include "impexp/Impsetup.h"
#include "impexp/Impwizard.h"
#include "platform/bde/EngineError.h"
#include "platform/db/DBError.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace
{
void ErrorBox(const QString &text)
{
    InfoMessage(LangText(21), text, mtError);
}

using WaitCursor = wex::gui::ScopedCursor;

// The name as the database spells it, found without regard to case; empty when absent.
QString FindName(const QStringList &names, const QString &name)
{
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return QString();
}

// Only the last suffix is replaced: "customer.db" has 11 characters, loses 2 for the suffix and 1
// for the dot, and gives "customer.ZIP". A name without a suffix just gets ".ZIP" appended.
QString ZipNameOf(const QString &table)
{
    const QFileInfo fi(table);
    return (fi.suffix().isEmpty() ? table : table.left(table.size() - fi.suffix().size() - 1)) + QStringLiteral(".ZIP");
}

// "name|*.A;*.B|..." (name and pattern pairs) as the file dialog wants it: "name (*.A *.B);;...".
// The dialog separates a filter's patterns by blanks, and "*.*" would leave out names without
// an extension.
QString DialogFilter(const QString &pairs)
{
    // Parts are taken two at a time, so a last part without a partner, such as the empty one after
    // a closing bar, is dropped. "Text (*.txt)|*.txt;*.*|" becomes "Text (*.txt *)".
    const QStringList parts = pairs.split(u'|');
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == u"*.*")
                p = QStringLiteral("*");
        }
        // A name that already ends in a bracketed pattern list loses it here, because the list is
        // appended again below in the dialog's own form and would otherwise show twice.
        QString name = parts[i];
        if (const qsizetype open = name.lastIndexOf(QStringLiteral(" ("));
            open > 0 && name.endsWith(u')'))
            name.truncate(open);
        entries << name + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

int RunImportDialog(TImpwizard &w, TwexTable *table)
{
    // The result is read after Import has returned. Callers loop on any value but 1, 2 and 3, so
    // what is returned here decides whether the user sees the earlier dialogs again.
    TImportForm f;
    f.impFilter = w.impFilter();
    f.Import(w.ImpRecord(), table);
    // closed by Escape or the title bar (no result): that ends the import as Cancel does,
    // rather than bringing the wizard back for the same file
    return f.result() == wex::gui::mrNone ? int(wex::gui::mrCancel) : f.result();
}
} // namespace

// ------------------------------------------------------------------ the progress window

TGaugeMonitorForm::TGaugeMonitorForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GaugeMonitorForm"));
    auto *l = new QVBoxLayout(this);
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    // This width is also the room setImprec shortens the path to, so a long file name does not
    // widen the window.
    InfoLabel->setMinimumWidth(374);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    CancelBtn = new QPushButton(LangText(27), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setDefault(true);
    l->addWidget(InfoLabel);
    l->addWidget(ProgressBar);
    l->addWidget(CancelBtn, 0, Qt::AlignHCenter);
    // A click only asks for the stop; the window is closed by StartUnZip once OpenImportFile has
    // returned. Two routes are needed: the flag covers a click before the opening starts, when
    // there may be no ImpFile yet, and UserAbort reaches a file object that already exists. The
    // button is then disabled so that the request is made once.
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        cancelled_ = true;
        if (fimprec && fimprec->ImpFile())
            fimprec->ImpFile()->UserAbort();
        setWindowTitle(LangText(108));
        CancelBtn->setEnabled(false);
    });
    RestoreDialogPos(this, geometry_, DialogIniFile);
}

TGaugeMonitorForm::~TGaugeMonitorForm()
{
    SaveDialogPos(this, geometry_, DialogIniFile);
}

// Call this before the window is shown, with a record that is not null, since its file name is
// read at once. The caller keeps ownership; ImportTableZip holds the record in a unique_ptr that
// outlives the window.
void TGaugeMonitorForm::setImprec(TDBImpRecord *rec)
{
    fimprec = rec;
    InfoLabel->setText(ShortenPath(rec->ImportFileName(), InfoLabel->fontMetrics(), InfoLabel->minimumWidth()));
    setWindowTitle(LangText(107));
    CancelBtn->setText(LangText(27));
}

void TGaugeMonitorForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The work is started by a zero timer and not called directly, so that it runs from the event
    // loop after the show event has been handled; done() then ends a modal loop that is already
    // running. started_ keeps a second show event, as after hiding and showing again, from opening
    // the file twice.
    if (!started_) {
        started_ = true;
        QTimer::singleShot(0, this, [this] { StartUnZip(); });
    }
}

void TGaugeMonitorForm::StartUnZip()
{
    // Without a record there is nothing to open: the window closes with 2 and UnzipResult is left
    // untouched.
    if (!fimprec) {
        done(2);
        return;
    }
    ProgressBar->setValue(0);
    // Lets the window paint and delivers a click on Cancel that is already waiting. It has to come
    // before cancelled_ is tested on the next line, where such a click yields 20099 without the
    // file being opened.
    QCoreApplication::processEvents();
    const int r = cancelled_ ? 20099 : fimprec->OpenImportFile();
    ProgressBar->setValue(100);
    // Failures are made negative whatever sign they came with, so both 5 and -5 are stored as -5.
    // 0 stays success and 20099 stays the user's cancel, which lets ImportTableZip tell a failure
    // by the sign alone.
    UnzipResult = r == 0 || r == 20099 ? r : -std::abs(r);
    done(r == 0 ? 1 : 2);
}

// ------------------------------------------------------------------ the command-line merge

void RunMergeImport(const QString &Target, const QString &Source, const QString &KeyField)
{
    // Both files are tested before the return below, so a run with two wrong paths reports both of
    // them.
    bool ok = true;
    const QString targetDB = ExtractDBPart(Target);
    const QString sourceDB = ExtractDBPart(Source);
    if (!QFileInfo(targetDB).isFile()) {
        ErrorBox(rtl::Format(LangText(406), targetDB));
        ok = false;
    }
    if (!QFileInfo(sourceDB).isFile()) {
        ErrorBox(rtl::Format(LangText(407), sourceDB));
        ok = false;
    }
    if (!ok)
        return; // nothing has been made; the messages said why
    TImpwizard wizard;
    // The table is given a plain pointer to this connection. Declared after it, the table is
    // destroyed first; keep this order.
    auto conn = std::make_unique<TwexDBConnection>(nullptr, targetDB, ctUnknown, false);
    std::unique_ptr<TwexTable> table;
    try {
        LoginDBConnection(conn.get());
        table = std::make_unique<TwexTable>(nullptr, conn.get());
        const TwexDBConnectionType ct = conn->ConnectionType();
        QString name;
        // For dBase and Paradox the file itself is the table, so its name with the suffix serves
        // as the table name. Other databases hold many tables and need the table part of Target.
        if (ct == ctdBase || ct == ctParadox)
            name = QFileInfo(targetDB).fileName();
        else {
            // a table the database has, by its own spelling: the name from the command line
            // is never pasted into a statement
            QStringList names;
            conn->GetTableNames(names);
            name = FindName(names, ExtractTablePart(Target));
            if (name.isEmpty()) {
                ErrorBox(rtl::Format(LangText(412), ExtractTablePart(Target)));
                ok = false;
            }
        }
        QString key;
        if (ok) {
            table->SetTableName(name);
            QStringList fields;
            try {
                table->GetFieldNames(fields);
                // KeyField may differ in case from the real field; from here on the table's own
                // spelling is used. An empty result means that the target has no such field, and
                // ok then stops the later steps.
                key = FindName(fields, KeyField);
                if (key.isEmpty()) {
                    ErrorBox(rtl::Format(LangText(408), KeyField));
                    ok = false;
                }
            } catch (const EDBEngineError &e) {
                // reading the fields is the first step of opening the table
                ErrorBox(rtl::Format(LangText(411), e.errorCode(), e.errorCount() > 0 ? e.errors(0).message : e.message()));
                ok = false;
            }
        }
        if (ok) {
            try {
                // ReadOnly is asked only once the table is open. The merge writes into this table,
                // so a read-only one ends the run before the source is opened.
                table->Open();
                if (table->ReadOnly()) {
                    ErrorBox(rtl::Format(LangText(410), Target));
                    ok = false;
                }
            } catch (const EDBEngineError &e) {
                ErrorBox(rtl::Format(LangText(411), e.errorCode(), e.errorCount() > 0 ? e.errors(0).message : e.message()));
                ok = false;
            } catch (const std::exception &e) {
                ErrorBox(rtl::Format(LangText(412), QString::fromUtf8(e.what())));
                ok = false;
            }
        }
        wizard.SetImportFilterIndex(-1);
        if (ok) {
            // The source is opened only when the target, its key and its write access have passed.
            // MergeSetup comes next, because it matches the key against the source that
            // OpenSourceDatabase has put into the record.
            if (wizard.OpenSourceDatabase(Source)) {
                TDBImpRecord *rec = wizard.ImpRecord();
                rec->SetImportFilterType(ftTable);
                // the key as the target spells it: the set-up compares names by one rule
                if (rec->MergeSetup(table.get(), key)) {
                    TImportForm f;
                    f.Import(rec, table.get());
                } else
                    ErrorBox(rtl::Format(LangText(409), KeyField));
            } else
                ErrorBox(rtl::Format(LangText(387), Source, -1));
        }
    } catch (...) {
        // Closes the table before the exception goes on to the caller. The pointer is still null
        // when the login failed, hence the test before Active().
        if (table && table->Active())
            table->Close();
        throw;
    }
    if (table && table->Active())
        table->Close();
}

// ------------------------------------------------------------------ the zip-folder import

bool ImportTableZip(TwexTable *Table, const QString &Folder)
{
    // The return value steers AutoImportZipDir: true goes on to the next table, even when this one
    // was skipped or its archive could not be opened, and false ends the whole run.
    auto rec = std::make_unique<TDBImpRecord>();
    rec->SysDir = ImportProgramDir();
    rec->HomeDir = ImportDataDir();
    QString zip = JoinPath(Folder, ZipNameOf(Table->TableName()));
    // the archive is found whatever the case of its name
    if (const QString found = rtl::FindFileNoCase(Folder, ZipNameOf(Table->TableName())); !found.isEmpty())
        zip = found;
    for (;;) {
        // Answer 1 looks for the same path again, for example after a disk has been inserted, 2
        // skips this table, and anything else ends the run.
        if (!FolderReady(zip, false)) {
            const int a = YesNoCancelMessage(LangText(24), rtl::Format(LangText(53), zip), mtConfirmation);
            if (a == 1)
                continue;
            if (a == 2)
                return true;
            return false;
        }
        if (QFileInfo(zip).isFile()) {
            rec->SetImportFileName(zip);
            rec->SetImportType(impCSVZIP);
            TGaugeMonitorForm monitor;
            monitor.setImprec(rec.get());
            wex::gui::execModal(monitor);
            // A failed or cancelled opening costs only this table, so the run goes on. A cancel
            // gets no error box, since the user asked for it.
            if (monitor.UnzipResult < 0 || monitor.UnzipResult == 20099 || !rec->IsImportFileOpen()) {
                if (monitor.UnzipResult != 20099)
                    ErrorBox(rtl::Format(LangText(106), rec->ImportFileName()));
                return true;
            }
            break;
        }
        bool checked = false;
        const int a = ShowMessageDialog(LangText(24), rtl::Format(LangText(53), zip), mtConfirmation, 3, LangText(26),
                                        LangText(100), LangText(27), QString(), false, QString(), checked);
        // The archive is missing: 1 skips the table, 2 lets the user pick another file, and 3 or a
        // closed box ends the run.
        if (a == 1)
            return true;
        if (a == 3 || a == 0)
            return false; // Cancel, or the box closed
        if (a == 2) {
            int index = 1;
            const QString f = wex::gui::askOpenFileName(nullptr, LangText(58), QFileInfo(zip).absolutePath(),
                                                        DialogFilter(LangText(110)), index);
            // The chosen file goes through the checks at the top of the loop like the first one.
            // When the file dialog is cancelled the old path stays, and the question appears
            // again.
            if (!f.isEmpty())
                zip = f;
        }
    }
    // Reached only through the break above, so the archive is open by now. The table has to be
    // open for LoadSetup and Import, and it is left open on return; AutoImportZipDir closes it.
    Table->Open();
    // the set-up is loaded only for the open file
    if (rec->IsImportFileOpen() && rec->LoadSetup(Table, rec->SetupFileName())) {
        TImportForm f;
        f.AutoImport = true;
        WaitCursor wait;
        f.Import(rec.get(), Table);
        return true;
    }
    // No set-up fits, so the file is released before the user is asked. OK goes on with the next
    // table, any other answer ends the run.
    rec->CloseImportFile();
    return OkCancelMessage(LangText(21),
                           rtl::Format(LangText(54), QFileInfo(zip).fileName(), Table->GetDBAndTableName()),
                           mtError) == 1;
}

void AutoImportZipDir(const QString &Database, const QString &Folder)
{
    QStringList names;
    std::unique_ptr<TwexDBConnection> conn;
    if (QFileInfo(Database).suffix().compare(QLatin1String("mdb"), Qt::CaseInsensitive) == 0) {
        if (QFileInfo(Database).isFile()) {
            try {
                conn = std::make_unique<TwexDBConnection>(nullptr, Database, ctAccess, false);
                LoginDBConnection(conn.get());
                conn->GetTableNames(names);
                if (names.isEmpty())
                    ErrorBox(rtl::Format(LangText(534), Database));
            } catch (const std::exception &e) {
                ErrorBox(QString::fromUtf8(e.what()));
                return;
            }
        } else
            ErrorBox(rtl::Format(LangText(535), Database));
    } else if (QFileInfo(Database).isDir()) {
        // The connection is made from a file path, as for the other database kinds, so a folder
        // gets a placeholder file name joined to it. The real tables come from GetTableNames.
        conn = std::make_unique<TwexDBConnection>(nullptr, JoinPath(Database, QStringLiteral("dummy.dbf")), ctdBase,
                                                  false);
        LoginDBConnection(conn.get());
        conn->GetTableNames(names);
        if (names.isEmpty())
            ErrorBox(rtl::Format(LangText(52), Database, QStringLiteral("*.DBF")));
    } else
        ErrorBox(rtl::Format(LangText(536), Database));
    // The one exit for the failures above whose message has already been shown; conn is still null
    // when the path was neither an .mdb file nor a folder.
    if (!conn || !conn->Connected() || names.isEmpty())
        return;
    TwexTable table(nullptr, conn.get());
    for (const QString &name : names) {
        // One table object serves all names. The previous import may have left it open, and it
        // must be closed before it is given another name.
        if (table.Active())
            table.Close();
        table.SetTableName(name);
        if (!ImportTableZip(&table, Folder))
            break;
    }
    if (table.Active())
        table.Close();
}

// ------------------------------------------------------------------ interactive imports

namespace
{
// A table opened read-only takes no import: said before any wizard asks for anything.
bool RefuseReadOnlyTarget(TwexTable *Table)
{
    // A missing or closed table is let through, since only an open one can say whether it takes
    // changes. True means that the message has been shown and the caller must stop.
    if (!Table || !Table->Active() || Table->CanModify())
        return false;
    InfoMessage(LangText(21), Table->Dataset()->ReadOnlyText(), mtError);
    return true;
}
} // namespace

int ImportFromFile(TwexTable *Table, const QString &FileName, const QString &IniFile)
{
    if (RefuseReadOnlyTarget(Table))
        return 2;
    TImpwizard w;
    w.LoadImpFilters();
    w.LoadControlFields(IniFile);
    w.Table = Table;
    TDBImpRecord *rec = w.ImpRecord();
    rec->SysDir = ImportProgramDir();
    rec->HomeDir = ImportDataDir();
    QString name = FileName;
    int r = 2;
    // An r of 1, 2 or 3 ends the loop. Otherwise name decides the next round: cleared, it brings
    // up the file dialog; still set, as after RunImportDialog, it opens the same file again.
    do {
        if (name.isEmpty()) {
            // The dialog counts filters from 1 and the wizard from 0. With 5 import filters the
            // dialog starts at entry 6, and leaving it there hands 5 to the wizard, one past its
            // last filter; picking the first entry hands over 0.
            int index = int(w.ImportFilters().size()) + 1;
            name = wex::gui::askOpenFileName(nullptr, LangText(58), QString(), DialogFilter(w.GetFileFilters()), index);
            w.SetImportFilterIndex(index - 1);
            QCoreApplication::processEvents();
        }
        if (name.isEmpty())
            return 3;
        // A file that opens as a table has named fields and goes straight to the field set-up. Any
        // other file goes through the wizard pages first.
        if (w.OpenSourceTable(name)) {
            rec->SetImportFilterType(ftTable);
            rec->LoadSetup(Table, rec->SourceTable()->IDBSectionName());
            {
                // The inner block destroys the set-up form before the import dialog opens, so its
                // result is copied out first. A 4 asks for another file.
                TImportSetupForm s;
                s.ImportTableNew(rec, Table);
                r = s.result();
            }
            if (r == 4)
                name.clear();
            else if (r == 1)
                r = RunImportDialog(w, Table);
        } else {
            // The preview needs the table and file that InitImp is given, so this order must stay.
            w.InitImp(Table, name);
            w.FillPreview();
            r = wex::gui::execModal(w);
            if (r == 1)
                r = RunImportDialog(w, Table);
            else {
                // Leaving the wizard closes the file it had opened. For 2 and 3 the loop then
                // ends; with another result the user chooses a new file.
                name.clear();
                rec->CloseImportFile();
            }
        }
    } while (r != 1 && r != 2 && r != 3);
    return r;
}

int ImportFromDatabase(TwexTable *Table, const QString &AliasName)
{
    if (RefuseReadOnlyTarget(Table))
        return 2;
    TImpwizard w;
    w.LoadImpFilters();
    w.Table = Table;
    TDBImpRecord *rec = w.ImpRecord();
    rec->SysDir = ImportProgramDir();
    rec->HomeDir = ImportDataDir();
    QString alias = AliasName;
    int r = 2;
    do {
        TOpenDBDialog dlg;
        dlg.InitialAliasName = alias;
        if (dlg.Execute(dlgOpenAlias, false)) {
            // The same record is used in every round, so the source of an earlier round is dropped
            // before a new one is set.
            DropRecordSource(rec);
            const bool shared = dlg.SharedDBConnection();
            // The dialog is destroyed at the end of the round while the record lives on in the
            // wizard, so the connection is taken out of the dialog. Without one the import ends
            // with 2, as after Cancel.
            TwexDBConnection *c = TakeDialogConnection(dlg);
            if (!c) {
                r = 2;
                break;
            }
            rec->SharedDBConnection = shared;
            rec->SetDBConnection(c);
            rec->SetSourceTable(std::make_unique<TwexTable>(nullptr, c));
            rec->SetImportFileName(dlg.TableName);
            rec->SetImportFilterType(ftTable);
            rec->SetImportType(impBDEALias);
            // The section name comes from the source table, which therefore has to be set before
            // this call.
            rec->LoadSetup(Table, rec->SourceTable()->IDBSectionName());
            {
                TImportSetupForm s;
                s.ImportTableNew(rec, Table);
                r = s.result();
            }
            // A 4 returns to the database dialog without the alias preset, so that the user can
            // choose another one.
            if (r == 4)
                alias.clear();
            else if (r == 1)
                r = RunImportDialog(w, Table);
        } else
            r = 2;
    } while (r != 1 && r != 2 && r != 3);
    return r;
}
