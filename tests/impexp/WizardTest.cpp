// The import and export dialogs driven headless through whole runs: delimited, fixed-width,
// multi-record, zipped, database and sheet sources into dBase and the embedded engine, with the
// saved set-up found again on the next run; the export wizard's file imported back; cancel
// paths and the faults of the entry routines.
#include "ImpFixtures.h"
#include "../platform/ado/BiffWriter.h"

#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/db/opendb.h"
#include "core/db/opendbwex.h"
#include "core/db/wexDBConnect.h"
#include "impexp/ExpWizard.h"
#include "impexp/ImportEntry.h"
#include "impexp/ImportForm.h"
#include "impexp/Impsetup.h"
#include "impexp/Impwizard.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Session.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/zip/ZipArchive.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include <xlsxwriter.h>

#include <gtest/gtest.h>

#include <map>

using namespace imptest;
using namespace wraptest;

namespace
{

using FormStep = std::function<std::optional<int>(QDialog &)>;

// A workbook whose sheet "Parts" names Code, Name and Qty in its first row, one part below.
lxw_error writePartsSheet(const QString &path)
{
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Parts");
    worksheet_write_string(ws, 0, 0, "Code", nullptr);
    worksheet_write_string(ws, 0, 1, "Name", nullptr);
    worksheet_write_string(ws, 0, 2, "Qty", nullptr);
    worksheet_write_string(ws, 1, 0, "X1", nullptr);
    worksheet_write_string(ws, 1, 1, "Sheet bolt", nullptr);
    worksheet_write_number(ws, 1, 2, 4, nullptr);
    return workbook_close(wb);
}

// The same sheet as a workbook in the format name's extension gives (.xls or .xlsx); false when
// it could not be written.
bool writePartsBook(const TempDir &dir, const QString &name)
{
    if (!name.endsWith(u".xls"_qs))
        return writePartsSheet(dir.file(name)) == LXW_NO_ERROR;
    using testbiff::Cell;
    dir.write(name, testbiff::xlsFile({{u"Parts"_qs,
                                        {Cell{0, 0, u"Code"_qs}, Cell{0, 1, u"Name"_qs}, Cell{0, 2, u"Qty"_qs},
                                         Cell{1, 0, u"X1"_qs}, Cell{1, 1, u"Sheet bolt"_qs}, Cell{1, 2, 4.0}}}}));
    return true;
}

void pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Saves a picture of a form when WEX_FORM_SHOTS names a folder.
void shot(QWidget &w, const char *name)
{
    const QByteArray dir = qgetenv("WEX_FORM_SHOTS");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// Every modal form of a run answered by the step registered for its name; a form without a
// step is cancelled. File dialogs are cancelled unless a test says otherwise.
struct Forms {
    std::map<QString, FormStep> steps;
    std::map<QString, int> runs;
    wex::gui::ScopedModalScript script{[this](QDialog &d) -> std::optional<int> {
        ++runs[d.objectName()];
        auto it = steps.find(d.objectName());
        if (it == steps.end())
            return 2;
        return it->second(d);
    }};
    Forms()
    {
        wex::gui::setFileDialogScript([](const wex::gui::FileDialogRequest &) { return wex::gui::FileDialogAnswer{}; });
    }
    ~Forms() { wex::gui::clearFileDialogScript(); }
};

std::optional<int> resultOf(QDialog &d)
{
    return d.result() == 0 ? std::optional<int>(2) : std::optional<int>(d.result());
}

// The run dialog: Start, then close.
std::optional<int> runAndClose(QDialog &d)
{
    auto &f = static_cast<TImportForm &>(d);
    if (f.AutoImport) {
        for (int i = 0; i < 50 && f.StartBtn->isEnabled(); ++i)
            pump();
    } else
        f.StartBtn->click();
    shot(f, "ImportForm");
    f.CancelBtn->click();
    return resultOf(d);
}

void selectKey(TImportSetupForm &s, const QString &key)
{
    s.KeyComboBox->setCurrentIndex(s.KeyComboBox->findText(key, Qt::MatchFixedString));
}

// From the field page: on to the key page, choose the key, Import.
std::optional<int> importByKey(TImportSetupForm &s, const QString &key)
{
    s.NextBtn->click();
    selectKey(s, key);
    s.ImportBtn->click();
    return resultOf(s);
}

// The text road: mode page, field page (names mapped by themselves), key page, Import.
std::optional<int> textSetup(QDialog &d, const QString &key)
{
    auto &s = static_cast<TImportSetupForm &>(d);
    s.NextBtn->click();
    pump();
    shot(s, "ImportSetupForm-fields");
    return importByKey(s, key);
}

// The file wizard of a delimited file: semicolons, the first line names the fields.
std::optional<int> semicolonsWithNames(QDialog &d)
{
    auto &w = static_cast<TImpwizard &>(d);
    w.rbSEMI->setChecked(true);
    w.IgnoreFieldNames->setChecked(true);
    w.NextBtn->click();
    return resultOf(d);
}

// A delimited file read by the run dialog alone: three fields mapped in order, the first the key.
void csvFile(TDBImpRecord &rec, const QString &file)
{
    rec.SetImportFileName(file);
    rec.SetImportType(impCSV);
    rec.SetDelimit(u';');
    setMap(rec, {0, 1, 2}, 0);
}

std::unique_ptr<TwexTable> openTable(TwexDBConnection *c, const QString &name)
{
    auto t = std::make_unique<TwexTable>(nullptr, c);
    t->SetTableName(name);
    t->Open();
    return t;
}

QStringList sortedRows(TwexTable *t)
{
    t->SetIndexName(QString());
    QStringList rows = rowsOf(t->Dataset());
    rows.sort();
    return rows;
}

const QList<DbfRow> kParts{{u"A1"_qs, u"Bolt"_qs, 5}, {u"A2"_qs, u"Nut"_qs, 7}, {u"A3"_qs, u"Washer"_qs, 9}};

std::unique_ptr<TwexDBConnection> accessTarget(const TempDir &dir)
{
    return openConnection(makeAccessDb(dir, u"t.mdb"_qs,
                                       {u"CREATE TABLE Parts ([Code] TEXT(10) PRIMARY KEY, [Name] TEXT(20), [Qty] INTEGER)"_qs,
                                        u"INSERT INTO Parts VALUES ('A1','Bolt',5)"_qs,
                                        u"INSERT INTO Parts VALUES ('A2','Nut',7)"_qs}));
}

struct Folders {
    explicit Folders(const TempDir &dir) { SetImportFolders(dir.path(), QString()); }
    ~Folders() { SetImportFolders(QString(), QString()); }
};

} // namespace

// ------------------------------------------------------------------ text sources

// The set-up every wizard run shares: messages answered by script, and a temporary folder that
// is the program's folder, where the set-up files go.
class ImportWizards : public ::testing::Test
{
protected:
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    Folders folders{dir};
};

TEST_F(ImportWizards, DelimitedFileIntoDbaseAndItsSetupIsFoundOnTheNextRun)
{
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString csv = writeText(dir, u"in.csv"_qs, u"code;name;qty\r\nA1;Bolt long;5\r\nB7;Clip;2\r\n"_qs);
    {
        Forms forms;
        forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
            auto &w = static_cast<TImpwizard &>(d);
            EXPECT_EQ(w.impFilter()->DefaultExt, u".TXT;.CSV"_qs);
            EXPECT_FALSE(w.Memo1->toPlainText().isEmpty());
            w.rbSEMI->setChecked(true);
            w.IgnoreFieldNames->setChecked(true);
            shot(w, "Impwizard");
            w.NextBtn->click();
            return resultOf(d);
        };
        forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) { return textSetup(d, u"CODE"_qs); };
        forms.steps[u"ImportForm"_qs] = [](QDialog &d) {
            auto &f = static_cast<TImportForm &>(d);
            f.StartBtn->click();
            EXPECT_EQ(f.TotalNrLabel->text(), u"2"_qs);
            EXPECT_EQ(f.UpdateNrLabel->text(), u"1"_qs);
            EXPECT_EQ(f.AddNrLabel->text(), u"1"_qs);
            return runAndClose(d);
        };
        EXPECT_EQ(ImportFromFile(t.get(), csv, QString()), 1);
        EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
    }
    EXPECT_EQ(sortedRows(t.get()),
              (QStringList{u"A1|Bolt long|5"_qs, u"A2|Nut|7"_qs, u"A3|Washer|9"_qs, u"B7|Clip|2"_qs}));

    // the next run of the same file shows the stored delimiter, names flag and map
    writeText(dir, u"in.csv"_qs, u"code;name;qty\r\nA2;Nut M6;8\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        EXPECT_TRUE(w.rbSEMI->isChecked());
        EXPECT_TRUE(w.IgnoreFieldNames->isChecked());
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        EXPECT_EQ(s.Cell(0, 1), u"CODE"_qs);
        EXPECT_EQ(s.Cell(0, 3), u"QTY"_qs);
        EXPECT_EQ(s.ListBox1->count(), 0);
        s.NextBtn->click();
        EXPECT_EQ(s.KeyComboBox->currentText(), u"CODE"_qs);
        s.ImportBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), csv, QString()), 1);
    EXPECT_EQ(sortedRows(t.get()),
              (QStringList{u"A1|Bolt long|5"_qs, u"A2|Nut M6|8"_qs, u"A3|Washer|9"_qs, u"B7|Clip|2"_qs}));
}

TEST_F(ImportWizards, DelimitedFileIntoTheEmbeddedEngine)
{
    auto c = accessTarget(dir);
    auto t = openTable(c.get(), u"Parts"_qs);
    const QString csv = writeText(dir, u"in.txt"_qs, u"CODE;NAME;QTY\r\nA2;Nut M6;8\r\nC1;Cap;1\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = semicolonsWithNames;
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) { return textSetup(d, u"Code"_qs); };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), csv, QString()), 1);
    EXPECT_EQ(sortedRows(t.get()), (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut M6|8"_qs, u"C1|Cap|1"_qs}));
    EXPECT_EQ(shown.asked().size(), 0) << shown.last().text.toStdString();
}

TEST_F(ImportWizards, FixedWidthFileThroughAFilterFile)
{
    dir.write(u"parts.flt"_qs, "[FILTER]\r\nNAME=Fixed parts\r\nFileExtension=.FIX\r\nType=FIXED\r\nFilterType=0\r\n"
                               "[IMPORT]\r\nCODE=S,2\r\nNAME=S,6\r\nQTY=N,2\r\n");
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString fix = writeText(dir, u"in.fix"_qs, u"A3Wsh M8 4\r\nD1Disc  12\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        EXPECT_EQ(w.impFilter()->Name, u"Fixed parts"_qs);
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        EXPECT_EQ(s.Cell(1, 1), u"CODE"_qs);
        s.SelectAllBtn->click(); // pairs the layout's names with the target's
        EXPECT_EQ(s.Cell(0, 2), u"NAME"_qs);
        return importByKey(s, u"CODE"_qs);
    };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), fix, QString()), 1);
    EXPECT_EQ(sortedRows(t.get()),
              (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut|7"_qs, u"A3|Wsh M8|4"_qs, u"D1|Disc|12"_qs}));
}

TEST_F(ImportWizards, MultiRecordFileSetsUpEachRecordTypeAndRefusesAKeyStepWithoutKey)
{
    dir.write(u"orders.flt"_qs, "[FILTER]\r\nNAME=Orders\r\nFileExtension=.ORD\r\nType=FIXED\r\nFilterType=1\r\nID_Length=1\r\n"
                                "[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nCODE=S,2\r\n"
                                "[CHANGE]\r\n$TYPEID=C\r\nID=S,1\r\nCODE=S,2\r\nNAME=S,3\r\nQTY=N,1\r\n"
                                "[UPDATE]\r\n$TYPEID=U\r\nID=S,1\r\nCODE=S,2\r\nNAME=S,3\r\nQTY=N,1\r\n"
                                "[HEADER]\r\n$TYPEID=H\r\nID=S,1\r\nX=S,4\r\n");
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString ord = writeText(dir, u"in.ord"_qs, u"HHEAD\r\nDA1\r\nCA2Nut9\r\nUA4Pin4\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        static_cast<TImpwizard &>(d).NextBtn->click();
        return resultOf(d);
    };
    int refused = 0;
    forms.steps[u"ImportSetupForm"_qs] = [this, &refused](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        EXPECT_EQ(s.Step, ssMultiMode);
        shot(s, "ImportSetupForm-mode");
        s.NextBtn->click();
        EXPECT_EQ(s.Step, ssChangeField);
        pump();
        EXPECT_EQ(s.Cell(0, 2), u"CODE"_qs);
        s.NextBtn->click();
        EXPECT_EQ(s.Step, ssChangeKey);
        // no key chosen: refused with a message, the step stays
        s.KeyComboBox->setCurrentIndex(-1);
        const int before = int(shown.asked().size());
        s.NextBtn->click();
        EXPECT_EQ(s.Step, ssChangeKey);
        if (int(shown.asked().size()) == before + 1)
            ++refused;
        selectKey(s, u"CODE"_qs);
        s.NextBtn->click();
        EXPECT_EQ(s.Step, ssUpdateField);
        s.NextBtn->click();
        selectKey(s, u"CODE"_qs);
        s.NextBtn->click();
        EXPECT_EQ(s.Step, ssDeleteField);
        return importByKey(s, u"CODE"_qs);
    };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), ord, QString()), 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(sortedRows(t.get()), (QStringList{u"A2|Nut|9"_qs, u"A3|Washer|9"_qs, u"A4|Pin|4"_qs}));
}

// ------------------------------------------------------------------ database sources

TEST_F(ImportWizards, DbaseTableIntoTheEmbeddedEngineKeepsItsMapForTheNextRun)
{
    auto c = accessTarget(dir);
    auto t = openTable(c.get(), u"Parts"_qs);
    const QString src = makeDbf(dir, u"src.dbf"_qs, {{u"A1"_qs, u"Bolt M8"_qs, 6}, {u"Z9"_qs, u"Zip"_qs, 1}});
    auto setup = [](bool again) {
        return [again](QDialog &d) -> std::optional<int> {
            auto &s = static_cast<TImportSetupForm &>(d);
            EXPECT_EQ(s.Step, ssTableMode);
            s.NextBtn->click();
            pump();
            EXPECT_EQ(s.Cell(1, 1), u"CODE"_qs);
            EXPECT_EQ(s.Cell(0, 1), u"Code"_qs); // names matched without regard to case
            if (!again) {
                // QTY is not imported
                s.SelectMappingCell(0, 3);
                s.DeSelectBtn->click();
                EXPECT_EQ(s.ListBox1->count(), 1);
            } else
                EXPECT_EQ(s.Cell(0, 3), QString()); // the stored map, not a new match
            return importByKey(s, u"Code"_qs);
        };
    };
    {
        Forms forms;
        forms.steps[u"ImportSetupForm"_qs] = setup(false);
        forms.steps[u"ImportForm"_qs] = runAndClose;
        EXPECT_EQ(ImportFromFile(t.get(), src, QString()), 1);
    }
    EXPECT_EQ(sortedRows(t.get()), (QStringList{u"A1|Bolt M8|5"_qs, u"A2|Nut|7"_qs, u"Z9|Zip|<null>"_qs}));
    Forms forms;
    forms.steps[u"ImportSetupForm"_qs] = setup(true);
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), src, QString()), 1);
}

TEST_F(ImportWizards, XlsxSheetIntoDbase)
{
    shown.setFallback([](const wex::gui::MessageRequest &r) {
        wex::gui::MessageAnswer a;
        a.result = 1;
        for (int i = 0; i < r.items.size(); ++i)
            if (r.items[i].contains(u"Parts"_qs))
                a.index = i;
        return a;
    });
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString xlsx = dir.file(u"book.xlsx"_qs);
    ASSERT_EQ(writePartsSheet(xlsx), LXW_NO_ERROR);
    Forms forms;
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        return importByKey(s, u"CODE"_qs);
    };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), xlsx, QString()), 1);
    EXPECT_EQ(sortedRows(t.get()),
              (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut|7"_qs, u"A3|Washer|9"_qs, u"X1|Sheet bolt|4"_qs}));
}

// The same sheet saved as .xls and as .xlsx: the set-up page lists its first row as the field
// names, matches them to the table's at once and imports the rows below it.
TEST_F(ImportWizards, AWorkbooksFirstRowNamesTheFieldsInBothFormats)
{
    shown.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
    for (const QString name : {u"book.xls"_qs, u"book.xlsx"_qs}) {
        SCOPED_TRACE(name.toStdString());
        TempDir here;
        auto c = openConnection(makeDbf(here, u"parts.dbf"_qs, kParts));
        auto t = openTable(c.get(), u"parts.dbf"_qs);
        const QString book = here.file(name);
        ASSERT_TRUE(writePartsBook(here, name));
        QStringList listed;
        bool nextOn = false;
        Forms forms;
        forms.steps[u"ImportSetupForm"_qs] = [&](QDialog &d) {
            auto &s = static_cast<TImportSetupForm &>(d);
            s.NextBtn->click();
            pump();
            for (int r = 1; r < s.StringGrid1->rowCount(); ++r)
                listed << s.Cell(1, r);
            nextOn = s.NextBtn->isEnabled();
            if (!nextOn)
                return std::optional<int>(2); // nothing matched: no import
            return importByKey(s, u"CODE"_qs);
        };
        forms.steps[u"ImportForm"_qs] = runAndClose;
        EXPECT_EQ(ImportFromFile(t.get(), book, QString()), 1);
        EXPECT_EQ(listed, (QStringList{u"Code"_qs, u"Name"_qs, u"Qty"_qs}));
        EXPECT_TRUE(nextOn) << "the names were not matched";
        EXPECT_EQ(sortedRows(t.get()),
                  (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut|7"_qs, u"A3|Washer|9"_qs, u"X1|Sheet bolt|4"_qs}));
    }
}

// The same sheet saved as .xls and as .xlsx: the set-up page heads the row it shows with the
// same record number in both formats, the sheet's row, as the heading row is the first.
TEST_F(ImportWizards, AWorkbooksRowsHaveTheSameRecordNumbersInBothFormats)
{
    shown.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
    QMap<QString, QStringList> headings;
    for (const QString name : {u"book.xls"_qs, u"book.xlsx"_qs}) {
        SCOPED_TRACE(name.toStdString());
        TempDir here;
        auto c = openConnection(makeDbf(here, u"parts.dbf"_qs, kParts));
        auto t = openTable(c.get(), u"parts.dbf"_qs);
        const QString book = here.file(name);
        ASSERT_TRUE(writePartsBook(here, name));
        Forms forms;
        forms.steps[u"ImportSetupForm"_qs] = [&](QDialog &d) {
            auto &s = static_cast<TImportSetupForm &>(d);
            s.NextBtn->click();
            pump();
            // each shown row: its heading over its code
            for (int col = 2; col < s.StringGrid1->columnCount(); ++col)
                if (!s.Cell(col, 0).isEmpty())
                    headings[name] << s.Cell(col, 0) + u' ' + s.Cell(col, 1);
            shot(d, name.endsWith(u".xls"_qs) ? "import-setup-xls-records" : "import-setup-xlsx-records");
            return importByKey(s, u"CODE"_qs);
        };
        forms.steps[u"ImportForm"_qs] = runAndClose;
        EXPECT_EQ(ImportFromFile(t.get(), book, QString()), 1);
    }
    EXPECT_EQ(headings.value(u"book.xls"_qs), (QStringList{rtl::Format(LangText(46), 2) + u" X1"_qs}));
    EXPECT_EQ(headings.value(u"book.xlsx"_qs), headings.value(u"book.xls"_qs));
}

// The set-up page and the run dialog of a workbook import name the workbook and its sheet
// after "From:".
TEST_F(ImportWizards, AWorkbookImportNamesItsSourceOnEveryPage)
{
    shown.setFallback([](const wex::gui::MessageRequest &r) {
        wex::gui::MessageAnswer a;
        a.result = 1;
        for (int i = 0; i < r.items.size(); ++i)
            if (r.items[i].contains(u"Parts"_qs))
                a.index = i;
        return a;
    });
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString xlsx = dir.file(u"book.xlsx"_qs);
    {
        lxw_workbook *wb = workbook_new(xlsx.toUtf8().constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Parts");
        worksheet_write_string(ws, 0, 0, "Code", nullptr);
        worksheet_write_string(ws, 1, 0, "X1", nullptr);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    QString setupFrom, runFrom;
    Forms forms;
    forms.steps[u"ImportSetupForm"_qs] = [&setupFrom](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.resize(900, s.height());
        s.NextBtn->click();
        pump();
        setupFrom = s.FromPanel->text();
        shot(s, "ImportSetupForm-workbook");
        return importByKey(s, u"CODE"_qs);
    };
    forms.steps[u"ImportForm"_qs] = [&runFrom](QDialog &d) {
        auto &f = static_cast<TImportForm &>(d);
        f.resize(900, f.height());
        runFrom = f.FromFileLabel->text();
        return runAndClose(d);
    };
    EXPECT_EQ(ImportFromFile(t.get(), xlsx, QString()), 1);
    for (const QString &from : {setupFrom, runFrom}) {
        SCOPED_TRACE(from.toStdString());
        EXPECT_TRUE(from.contains(u"book.xlsx"_qs));
        EXPECT_TRUE(from.contains(u"Parts"_qs));
    }
}

// ------------------------------------------------------------------ zipped files

TEST_F(ImportWizards, ZipFolderRunImportsEachTableWithItsSavedSetup)
{
    QDir().mkpath(dir.file(u"db"_qs));
    QDir().mkpath(dir.file(u"zips"_qs));
    TempDir dbDir; // the tables
    auto c = openConnection(makeDbf(dbDir, u"parts.dbf"_qs, kParts));
    const QString zip = dir.file(u"zips/PARTS.ZIP"_qs);
    ASSERT_TRUE(wex::zip::WriteSingleEntryArchive(zip, u"parts.txt"_qs, QByteArray("A1;Bolt zip;5\r\nZ1;Zed;3\r\n"),
                                                  QByteArray())
                    .ok());
    {
        // the first, interactive import of the zip stores its set-up
        auto t = openTable(c.get(), u"parts.dbf"_qs);
        Forms forms;
        forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
            auto &w = static_cast<TImpwizard &>(d);
            EXPECT_FALSE(w.ZipLabel->text().isEmpty());
            w.rbSEMI->setChecked(true);
            w.NextBtn->click();
            return resultOf(d);
        };
        forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
            auto &s = static_cast<TImportSetupForm &>(d);
            s.NextBtn->click();
            pump();
            s.SelectAllBtn->click(); // no names: the free fields in order
            return importByKey(s, u"CODE"_qs);
        };
        forms.steps[u"ImportForm"_qs] = runAndClose;
        EXPECT_EQ(ImportFromFile(t.get(), zip, QString()), 1);
        EXPECT_EQ(sortedRows(t.get()),
                  (QStringList{u"A1|Bolt zip|5"_qs, u"A2|Nut|7"_qs, u"A3|Washer|9"_qs, u"Z1|Zed|3"_qs}));
        t->Close();
    }
    ASSERT_TRUE(wex::zip::WriteSingleEntryArchive(zip, u"parts.txt"_qs, QByteArray("A2;Nut zip;7\r\n"), QByteArray()).ok());
    {
        Forms forms;
        forms.steps[u"GaugeMonitorForm"_qs] = [](QDialog &d) {
            for (int i = 0; i < 20 && d.isVisible(); ++i)
                pump();
            return resultOf(d);
        };
        bool automatic = false;
        forms.steps[u"ImportForm"_qs] = [&automatic](QDialog &d) {
            automatic = static_cast<TImportForm &>(d).AutoImport;
            return runAndClose(d);
        };
        AutoImportZipDir(dbDir.path(), dir.file(u"zips"_qs));
        EXPECT_TRUE(automatic);
        EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
    }
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    EXPECT_EQ(sortedRows(t.get()),
              (QStringList{u"A1|Bolt zip|5"_qs, u"A2|Nut zip|7"_qs, u"A3|Washer|9"_qs, u"Z1|Zed|3"_qs}));
}

TEST(ImportEntryRoutines, ZipFolderQuestionsSkipOrEndTheRun)
{
    // a folder that cannot be read is no ready drive: No skips the table, Cancel ends all
    for (int answer : {2, 3}) {
        wex::gui::ScriptedAnswers shown;
        shown.answer(answer);
        TempDir dbDir;
        auto c = openConnection(makeDbf(dbDir, u"parts.dbf"_qs, kParts));
        makeDbf(dbDir, u"other.dbf"_qs, kParts);
        c.reset();
        Forms forms;
        AutoImportZipDir(dbDir.path(), dbDir.file(u"no-such-folder"_qs));
        // No: both tables are asked about; Cancel: only the first
        EXPECT_EQ(shown.asked().size(), answer == 2 ? 2 : 1);
    }
    wex::gui::ScriptedAnswers shown;
    AutoImportZipDir(u"/no/such/place.txt"_qs, u"/tmp"_qs);
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text, rtl::Format(LangText(536), u"/no/such/place.txt"_qs));
}

// ------------------------------------------------------------------ the command-line merge

TEST(ImportEntryRoutines, MergeMatchesAMixedCaseKeyAndReportsWhatIsMissing)
{
    {
        wex::gui::ScriptedAnswers shown;
        RunMergeImport(u"/no/target.dbf"_qs, u"/no/source.dbf"_qs, u"CODE"_qs);
        ASSERT_EQ(shown.asked().size(), 2);
        EXPECT_EQ(shown.asked()[0].text, rtl::Format(LangText(406), u"/no/target.dbf"_qs));
        EXPECT_EQ(shown.asked()[1].text, rtl::Format(LangText(407), u"/no/source.dbf"_qs));
    }
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    const QString target = makeDbf(dir, u"parts.dbf"_qs, kParts);
    TempDir other;
    const QString source = makeDbf(other, u"news.dbf"_qs, {{u"A3"_qs, u"Washer M8"_qs, 9}, {u"N1"_qs, u"New"_qs, 1}});
    Forms forms;
    forms.steps[u"ImportForm"_qs] = runAndClose;
    RunMergeImport(target, source, u"Code"_qs);
    EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
    EXPECT_EQ(shown.asked().size(), 0);
    auto c = openConnection(target);
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    EXPECT_EQ(sortedRows(t.get()),
              (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut|7"_qs, u"A3|Washer M8|9"_qs, u"N1|New|1"_qs}));
    t->Close();
    c.reset();
    // a key the target lacks, and a table name that is no table of the database
    RunMergeImport(target, source, u"NOPE"_qs);
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text, rtl::Format(LangText(408), u"NOPE"_qs));
    auto ac = accessTarget(dir);
    ac.reset();
    RunMergeImport(dir.file(u"t.mdb"_qs) + u";Parts; DROP TABLE Parts"_qs, source, u"Code"_qs);
    ASSERT_EQ(shown.asked().size(), 2);
    EXPECT_EQ(shown.last().text, rtl::Format(LangText(412), u"Parts; DROP TABLE Parts"_qs));
    auto again = openConnection(dir.file(u"t.mdb"_qs));
    QStringList names;
    again->GetTableNames(names);
    EXPECT_TRUE(names.contains(u"Parts"_qs, Qt::CaseInsensitive));
}

// ------------------------------------------------------------------ the import file wizard

TEST(ImportFileWizard, DefaultFilterMatchesWholeExtensions)
{
    TempDir dir;
    Folders folders(dir);
    dir.write(u"orders.flt"_qs, "[FILTER]\r\nNAME=Orders\r\nFileExtension=.ORD;.DBX\r\nType=FIXED\r\nFilterType=0\r\n");
    TImpwizard w;
    w.LoadImpFilters();
    const bool bde = IsBDEInstalled();
    ASSERT_EQ(int(w.ImportFilters().size()), bde ? 7 : 5);
    struct Case {
        const char *file;
        const char *ext;
    } cases[] = {{"a.db", ".DB"},          {"a.DBF", ".DBF"},        {"a.csv", ".TXT;.CSV"},
                 {"a.dbx", ".ORD;.DBX"},   {"a.xlsx", ".XLS;.XLSX"}, {"a.xyz", ".MDB;.MDE;.ACCDB"},
                 {"noext", ".MDB;.MDE;.ACCDB"}, {"a.DBFX", ".MDB;.MDE;.ACCDB"}};
    for (const Case &c : cases) {
        if (!bde && QString::fromLatin1(c.ext).startsWith(u".DB"_qs) && !QString::fromLatin1(c.ext).contains(u"X"_qs))
            continue;
        TImpFilterRec *f = w.GetDefaultFilter(QString::fromLatin1(c.file));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->DefaultExt, QString::fromLatin1(c.ext)) << c.file;
        EXPECT_EQ(w.FilterBox->currentText(), f->Name);
    }
    const QString filters = w.GetFileFilters();
    EXPECT_TRUE(filters.contains(u"(*.TXT;*.CSV)|*.TXT;*.CSV"_qs)) << filters.toStdString();
    EXPECT_TRUE(filters.endsWith(LangText(110) + u'|' + LangText(105)));
    w.SetImportFilterIndex(99);
    EXPECT_EQ(w.ImportFilterIndex(), -1);
}

TEST(ImportFileWizard, AFileThatIsNoDatabaseSaysSoForATableFilter)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    Folders folders(dir);
    TImpwizard w;
    w.LoadImpFilters();
    w.SetImportFilterIndex(0); // Access chosen in the open dialog
    EXPECT_FALSE(w.OpenSourceTable(writeText(dir, u"data.txt"_qs, u"a;b\r\n"_qs)));
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text, rtl::Format(LangText(386), w.ImportFilters()[0]->Name));
}

// ------------------------------------------------------------------ the run dialog

TEST(ImportRunDialog, CancelLeavesTheRecordsImportedSoFarAndTheLogReadable)
{
    TempDir dir;
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("N%1;Name %1;%1\r\n").arg(i, 2, 10, QLatin1Char('0'));
    text += u"A1;Bolt;5\r\n"_qs;
    TDBImpRecord rec;
    csvFile(rec, writeText(dir, u"in.csv"_qs, text));
    wex::gui::ScriptedAnswers shown;
    shown.answer(1); // yes, stop the import
    Forms forms;
    int added = -1;
    forms.steps[u"ImportForm"_qs] = [&added](QDialog &d) -> std::optional<int> {
        auto &f = static_cast<TImportForm &>(d);
        f.OnRecordHook = [&f] {
            if (f.TotalNr == 10)
                f.CancelBtn->click();
        };
        f.StartBtn->click();
        added = f.AddNr;
        EXPECT_FALSE(f.Finish);
        EXPECT_TRUE(f.CancelBtn->isEnabled());
        f.CancelBtn->click(); // a cancelled run closes with 2
        return resultOf(d);
    };
    TImportForm form;
    form.Import(&rec, t.get());
    EXPECT_EQ(form.result(), 2);
    EXPECT_EQ(added, 10);
    EXPECT_EQ(sortedRows(t.get()).size(), 3 + added);
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text, LangText(29));
}

// The counts are kept for every record but drawn a few times a second, so that a long run does
// not wait for the window; at the end they are all shown.
TEST(ImportRunDialog, CountersAreDrawnAFewTimesASecondAndShownWholeAtTheEnd)
{
    TempDir dir;
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    constexpr int n = 3000;
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("M%1;Name %1;%1\r\n").arg(i, 5, 10, QLatin1Char('0'));
    TDBImpRecord rec;
    csvFile(rec, writeText(dir, u"in.csv"_qs, text));
    Forms forms;
    QSet<QString> drawn;
    int counted = 0;
    qint64 ms = 0;
    forms.steps[u"ImportForm"_qs] = [&](QDialog &d) -> std::optional<int> {
        auto &f = static_cast<TImportForm &>(d);
        f.OnRecordHook = [&] {
            drawn.insert(f.TotalNrLabel->text());
            counted += f.TotalNr == counted + 1; // the count is right after every record
        };
        QElapsedTimer timer;
        timer.start();
        f.StartBtn->click();
        ms = timer.elapsed();
        EXPECT_EQ(f.TotalNrLabel->text(), QString::number(n));
        EXPECT_EQ(f.AddNrLabel->text(), QString::number(n));
        EXPECT_EQ(f.SkipNrLabel->text(), u"0"_qs);
        f.CancelBtn->click();
        return resultOf(d);
    };
    TImportForm form;
    form.Import(&rec, t.get());
    EXPECT_EQ(counted, n);
    EXPECT_LE(drawn.size(), 2 + ms / TImportForm::DrawIntervalMs) << ms << " ms";
    EXPECT_EQ(sortedRows(t.get()).size(), 3 + n);
}

TEST(ImportRunDialog, RefusedRecordsAreCountedAndLoggedAndTheTargetComesBack)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    t->Dataset()->Last();
    const QString before = t->Dataset()->FieldByName(u"CODE"_qs)->AsString();
    TDBImpRecord rec;
    csvFile(rec, writeText(dir, u"in.csv"_qs, u"A1;Bolt;5\r\nA2;Nut;7\r\nA9;New;1\r\n"_qs));
    rec.DoUpdate = false; // found records are skipped and logged
    Forms forms;
    QString log;
    forms.steps[u"ImportForm"_qs] = [&log](QDialog &d) {
        auto &f = static_cast<TImportForm &>(d);
        f.StartBtn->click();
        log = f.LogMemo->toPlainText();
        EXPECT_TRUE(f.LogMemo->isVisible());
        EXPECT_EQ(f.SkipNrLabel->text(), u"2"_qs);
        EXPECT_EQ(f.AddNrLabel->text(), u"1"_qs);
        EXPECT_EQ(f.TotalNrLabel->text(), u"3"_qs);
        f.CancelBtn->click();
        return resultOf(d);
    };
    TImportForm form;
    form.Import(&rec, t.get());
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(log, u"Update skip A1\nUpdate skip A2"_qs);
    EXPECT_EQ(t->Dataset()->FieldByName(u"CODE"_qs)->AsString(), before);
    EXPECT_FALSE(t->Dataset()->ControlsDisabled());
}

TEST(ImportRunDialog, ASourceThatCannotBeOpenedClosesWithCancel)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    TDBImpRecord rec;
    rec.SetImportFileName(dir.file(u"gone.csv"_qs));
    rec.SetImportType(impCSV);
    setMap(rec, {0, 1, 2}, 0);
    Forms forms;
    forms.steps[u"ImportForm"_qs] = [](QDialog &d) {
        static_cast<TImportForm &>(d).StartBtn->click();
        return std::optional<int>(d.result());
    };
    TImportForm form;
    form.Import(&rec, t.get());
    EXPECT_EQ(form.result(), 2);
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text, rtl::Format(LangText(31), dir.file(u"gone.csv"_qs)));
}

// ------------------------------------------------------------------ the revision page

TEST(ImportRevisionPage, LookupsQuoteNamesBindValuesAndCompareNumbersAsNumbers)
{
    TempDir dir;
    auto c = openConnection(makeAccessDb(dir, u"r.mdb"_qs,
                                         {u"CREATE TABLE [Rev Parts] ([Code] TEXT(10) PRIMARY KEY, [Grp Name] TEXT(10), [AddRev] TEXT(5), [UpdRev] TEXT(5))"_qs,
                                          u"INSERT INTO [Rev Parts] VALUES ('A1','g''1','9',NULL)"_qs,
                                          u"INSERT INTO [Rev Parts] VALUES ('A2','g''1','8','10')"_qs,
                                          u"INSERT INTO [Rev Parts] VALUES ('A3','other','99',NULL)"_qs}));
    auto t = openTable(c.get(), u"Rev Parts"_qs);
    TDBImpRecord rec;
    rec.AddRevField = u"addrev"_qs;
    rec.UpdateRevField = u"UpdRev"_qs;
    rec.RevGroupField = u"Grp Name"_qs;
    rec.SetImportType(impCSV);
    Forms forms;
    forms.steps[u"ImportSetupForm"_qs] = [&t](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        QStringList fields;
        t->GetFieldNames(fields);
        s.FillRevisionBoxes(fields);
        EXPECT_TRUE(s.doRevisionControl);
        EXPECT_EQ(s.AddrevFieldBox->currentText(), u"AddRev"_qs);
        EXPECT_EQ(s.RevGroupfieldBox->currentText(), u"Grp Name"_qs);
        s.FillRevGroupValues();
        EXPECT_EQ(s.RevGroupDatabox->count(), 2);
        struct Case {
            QString group;
            QString last;
            QString next;
        } cases[] = {{u"g'1"_qs, u"10"_qs, u"11"_qs}, {u"other"_qs, u"99"_qs, u"100"_qs}, {u"none"_qs, QString(), u"1"_qs}};
        for (const Case &c : cases) {
            s.RevGroupDatabox->setEditText(c.group);
            s.FindLastRevision();
            EXPECT_EQ(s.RevEdit->text(), c.last) << c.group.toStdString();
            s.NextFreeRevision();
            EXPECT_EQ(s.RevEdit->text(), c.next) << c.group.toStdString();
        }
        s.EnableRevisionControls(false);
        EXPECT_FALSE(s.RevEdit->isEnabled());
        EXPECT_TRUE(s.chkRevisionControl->isEnabled());
        s.pages_->setCurrentWidget(s.revpanel);
        s.EnableRevisionControls(true);
        shot(s, "ImportSetupForm-revision");
        return std::optional<int>(2);
    };
    TImportSetupForm s;
    s.ImportCSVToTable(&rec, t.get());
    EXPECT_EQ(forms.runs[u"ImportSetupForm"_qs], 1);
}

// ------------------------------------------------------------------ the export wizard

// In each language no two controls of one page of the import and export dialogs, their buttons
// included, answer to one key: every page as a user reaches it on the text and multi-record
// roads and through the export wizard.
TEST_F(ImportWizards, EachPageGivesEveryKeyOnce)
{
    dir.write(u"orders.flt"_qs, "[FILTER]\r\nNAME=Orders\r\nFileExtension=.ORD\r\nType=FIXED\r\nFilterType=1\r\nID_Length=1\r\n"
                                "[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nCODE=S,2\r\n"
                                "[CHANGE]\r\n$TYPEID=C\r\nID=S,1\r\nCODE=S,2\r\nNAME=S,3\r\nQTY=N,1\r\n");
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString csv = writeText(dir, u"in.csv"_qs, u"code;name;qty\r\nA1;Bolt long;5\r\n"_qs);
    const QString ord = writeText(dir, u"in.ord"_qs, u"DA1\r\nCA2Nut9\r\n"_qs);
    const QString src = makeDbf(dir, u"src.dbf"_qs, {{u"A1"_qs, u"Bolt M8"_qs, 6}});
    const auto check = [](QDialog &d, const char *page) {
        pump();
        const QStringList clashes = testsupport::accessKeyClashes(&d);
        EXPECT_TRUE(clashes.isEmpty()) << d.objectName().toStdString() << ", " << page << ": "
                                       << clashes.join(u"; "_qs).toStdString();
    };
    for (const char *language : {"en", "dk"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(LoadRcFile(QStringLiteral(WEX_SOURCE_DIR "/lang/%1_kvrdb.rc").arg(QLatin1String(language))));
        {
            Forms forms;
            forms.steps[u"ExpWizard"_qs] = [&](QDialog &d) {
                auto &w = static_cast<TExpWizard &>(d);
                check(w, "file");
                w.NextBtn->click();
                check(w, "fields");
                w.CancelBtn->click();
                return resultOf(d);
            };
            RunExportWizard(t->Dataset(), dir.file(u"out.txt"_qs), QString());
            EXPECT_EQ(forms.runs[u"ExpWizard"_qs], 1);
        }
        {
            Forms forms;
            forms.steps[u"Impwizard"_qs] = [&](QDialog &d) {
                check(d, "file");
                return semicolonsWithNames(d);
            };
            forms.steps[u"ImportSetupForm"_qs] = [&](QDialog &d) {
                auto &s = static_cast<TImportSetupForm &>(d);
                check(s, "mode");
                s.NextBtn->click();
                check(s, "fields");
                s.NextBtn->click();
                check(s, "key");
                s.ImportBtn->click();
                return resultOf(d);
            };
            forms.steps[u"ImportForm"_qs] = [&](QDialog &d) {
                check(d, "run");
                return std::optional<int>(2);
            };
            ImportFromFile(t.get(), csv, QString());
            EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
        }
        {
            Forms forms;
            forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
                static_cast<TImpwizard &>(d).NextBtn->click();
                return resultOf(d);
            };
            forms.steps[u"ImportSetupForm"_qs] = [&](QDialog &d) {
                auto &s = static_cast<TImportSetupForm &>(d);
                EXPECT_EQ(s.Step, ssMultiMode);
                check(s, "record types");
                s.NextBtn->click();
                check(s, "fields of a record type");
                return std::optional<int>(2);
            };
            ImportFromFile(t.get(), ord, QString());
            EXPECT_EQ(forms.runs[u"ImportSetupForm"_qs], 1);
        }
        {
            Forms forms;
            forms.steps[u"ImportSetupForm"_qs] = [&](QDialog &d) {
                auto &s = static_cast<TImportSetupForm &>(d);
                EXPECT_EQ(s.Step, ssTableMode);
                check(s, "table mode");
                s.NextBtn->click();
                EXPECT_EQ(s.Step, ssTableField);
                check(s, "table fields");
                s.NextBtn->click();
                EXPECT_EQ(s.Step, ssTableKey);
                check(s, "table key");
                s.CancelBtn->click();
                return resultOf(d);
            };
            ImportFromFile(t.get(), src, QString());
            EXPECT_EQ(forms.runs[u"ImportSetupForm"_qs], 1);
        }
    }
    UnloadLanguage();
}

TEST(ExportWizard, WritesAFileThatImportsBackAndKeepsItsChoices)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    Folders folders(dir);
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString idb = t->GetIDBFIleNAme(dir.path(), QString());
    const QString out = dir.file(u"parts.txt"_qs);
    t->Dataset()->FieldByName(u"QTY"_qs)->SetVisible(false); // as the grid had it
    {
        Forms forms;
        forms.steps[u"ExpWizard"_qs] = [](QDialog &d) {
            auto &w = static_cast<TExpWizard &>(d);
            // no saved choices: every field is exported
            EXPECT_EQ(w.ExportFieldList->count(), 3);
            w.rbSEMI->setChecked(true);
            w.ExportFieldNames->setChecked(true);
            w.AllWaysUsePing->setChecked(false);
            shot(w, "ExpWizard-setup");
            w.NextBtn->click();
            w.ExportFieldList->item(1)->setSelected(true); // NAME first
            w.MoveFieldUpBtn->click();
            EXPECT_TRUE(w.PreviewMemo1->toPlainText().startsWith(u"NAME;CODE;QTY\nBolt;A1;5"_qs))
                << w.PreviewMemo1->toPlainText().toStdString();
            shot(w, "ExpWizard-fields");
            w.NextBtn->click();
            return resultOf(d);
        };
        EXPECT_EQ(RunExportWizard(t->Dataset(), out, idb), 1);
    }
    EXPECT_EQ(QString::fromLatin1(testsupport::readAll(out)),
              u"NAME;CODE;QTY\r\nBolt;A1;5\r\nNut;A2;7\r\nWasher;A3;9\r\n"_qs);
    EXPECT_FALSE(t->Dataset()->FieldByName(u"QTY"_qs)->Visible());
    EXPECT_TRUE(t->Dataset()->FieldByName(u"NAME"_qs)->Visible());

    // the file imports back into an empty table of the same kind
    TempDir back;
    auto bc = openConnection(makeDbf(back, u"parts.dbf"_qs, {}));
    auto bt = openTable(bc.get(), u"parts.dbf"_qs);
    {
        Forms forms;
        forms.steps[u"Impwizard"_qs] = semicolonsWithNames;
        forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) { return textSetup(d, u"CODE"_qs); };
        forms.steps[u"ImportForm"_qs] = runAndClose;
        EXPECT_EQ(ImportFromFile(bt.get(), out, QString()), 1);
    }
    t->Dataset()->FieldByName(u"QTY"_qs)->SetVisible(true);
    EXPECT_EQ(sortedRows(bt.get()), sortedRows(t.get()));

    // the next run finds the choices of this file
    Forms forms;
    forms.steps[u"ExpWizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TExpWizard &>(d);
        EXPECT_TRUE(w.rbSEMI->isChecked());
        EXPECT_TRUE(w.ExportFieldNames->isChecked());
        EXPECT_EQ(w.ExportFieldList->item(0)->text(), u"NAME"_qs);
        w.CancelBtn->click();
        return resultOf(d);
    };
    EXPECT_EQ(RunExportWizard(t->Dataset(), out, idb), 2);
}

TEST(ExportWizard, AnExportThatCannotBeWrittenStoresNothingAndRestoresTheFields)
{
    wex::gui::ScriptedAnswers shown;
    shown.answer(2); // the folder question: Cancel
    TempDir dir;
    Folders folders(dir);
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString idb = t->GetIDBFIleNAme(dir.path(), QString());
    const QString out = dir.file(u"missing/parts.txt"_qs);
    t->Dataset()->FieldByName(u"NAME"_qs)->SetVisible(false);
    Forms forms;
    forms.steps[u"ExpWizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TExpWizard &>(d);
        w.NextBtn->click();
        w.NextBtn->click(); // asks about the folder; cancelled, the wizard stays
        EXPECT_TRUE(w.isVisible());
        w.CancelBtn->click();
        return resultOf(d);
    };
    EXPECT_EQ(RunExportWizard(t->Dataset(), out, idb), 2);
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text, rtl::Format(LangText(98), out));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(rtl::MemIniFile(idb).SectionExists(u"Export_parts.txt"_qs));
    EXPECT_FALSE(t->Dataset()->FieldByName(u"NAME"_qs)->Visible());

    // a write that fails is no success either
    wex::gui::ScriptedAnswers failed;
    const QString blocked = dir.file(u"blocked.txt"_qs);
    QDir().mkpath(blocked); // a folder where the file should go
    Forms again;
    again.steps[u"ExpWizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TExpWizard &>(d);
        w.NextBtn->click();
        w.NextBtn->click();
        return std::optional<int>(d.result());
    };
    EXPECT_EQ(RunExportWizard(t->Dataset(), blocked, idb), 2);
    EXPECT_GE(failed.asked().size(), 1);
    EXPECT_FALSE(t->Dataset()->FieldByName(u"NAME"_qs)->Visible());
}

// A set-up file that cannot be written is reported; the export itself is still made.
TEST(ExportWizard, ASetupThatCannotBeSavedIsReported)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    Folders folders(dir);
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString idb = dir.file(u"setups/parts.IDB"_qs);
    QDir().mkpath(idb); // a folder where the set-up file should go
    const QString out = dir.file(u"parts.txt"_qs);
    Forms forms;
    forms.steps[u"ExpWizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TExpWizard &>(d);
        w.NextBtn->click();
        w.NextBtn->click();
        return resultOf(d);
    };
    EXPECT_EQ(RunExportWizard(t->Dataset(), out, idb), 1);
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text, rtl::Format(LangText(259), idb));
    EXPECT_TRUE(QString::fromLatin1(testsupport::readAll(out)).contains(u"Bolt"_qs));
}

TEST(ExportWizard, WithoutAFileNameItProposesTheDataFolder)
{
    TempDir dir;
    SetImportFolders(dir.path(), dir.file(u"data"_qs));
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    Forms forms;
    QString proposed;
    forms.steps[u"ExpWizard"_qs] = [&proposed](QDialog &d) {
        proposed = static_cast<TExpWizard &>(d).FIleNameEdit->text();
        return std::optional<int>(2);
    };
    RunExportWizard(t->Dataset(), QString(), QString());
    SetImportFolders(QString(), QString());
    EXPECT_EQ(proposed, dir.file(u"data/EXPFILE.TXT"_qs));
}

TEST(ImportEntryRoutines, AMergeSourceThatCannotBeOpenedSaysSo)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    const QString target = makeDbf(dir, u"parts.dbf"_qs, kParts);
    const QString source = writeText(dir, u"notes.txt"_qs, u"no table here\r\n"_qs);
    Forms forms;
    RunMergeImport(target, source, u"code"_qs);
    EXPECT_EQ(forms.runs[u"ImportForm"_qs], 0);
    ASSERT_EQ(shown.asked().size(), 1);
    EXPECT_EQ(shown.last().text, rtl::Format(LangText(387), source, -1));
}

TEST(ImportRunDialog, DeletingTheRecordTheTableStoodOnLeavesAWorkingTable)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    t->Dataset()->First(); // on A1, which the import deletes
    TDBImpRecord rec;
    rec.SetImportFileName(writeText(dir, u"m.txt"_qs, u"DA1\r\nUA4Pin4\r\n"_qs));
    rec.SetImportType(ImpFixed);
    rec.SetIDLength(1);
    TImpFilterRec filter;
    filter.imptype = ImpFixed;
    filter.filtertype = ftMultiRecord;
    filter.idlength = 1;
    filter.FileName = dir.write(u"m.flt"_qs, "[FILTER]\r\nFilterType=1\r\n[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nK=S,2\r\n"
                                             "[UPDATE]\r\n$TYPEID=U\r\nID=S,1\r\nK=S,2\r\nN=S,3\r\nQ=N,1\r\n");
    ASSERT_EQ(rec.LoadFilterSetup(t.get(), filter), 2);
    for (TimpCmd cmd : {DeleteCmd, UpdateCmd}) {
        TImpRecord *l = rec.GetImpRecord(cmd);
        ASSERT_NE(l, nullptr);
        l->ClearMapList();
        for (int from : {1, cmd == DeleteCmd ? -1 : 2, cmd == DeleteCmd ? -1 : 3}) {
            auto e = std::make_unique<TimpFieldno>();
            e->impFromfield = from;
            l->MapList.push_back(std::move(e));
        }
        l->SetSearchField(0);
    }
    Forms forms;
    forms.steps[u"ImportForm"_qs] = [](QDialog &d) {
        auto &f = static_cast<TImportForm &>(d);
        f.StartBtn->click();
        EXPECT_EQ(f.DeleteNrLabel->text(), u"1"_qs);
        EXPECT_EQ(f.AddNrLabel->text(), u"1"_qs);
        f.CancelBtn->click();
        return resultOf(d);
    };
    TImportForm form;
    form.impFilter = &filter;
    form.Import(&rec, t.get());
    EXPECT_EQ(form.result(), 1);
    EXPECT_TRUE(t->Active());
    EXPECT_FALSE(t->Dataset()->ControlsDisabled());
    EXPECT_EQ(sortedRows(t.get()), (QStringList{u"A2|Nut|7"_qs, u"A3|Washer|9"_qs, u"A4|Pin|4"_qs}));
}

// ------------------------------------------------------------------ the roads of a user

namespace
{
// A dBase table built field by field: (name, type, size) and rows of texts (empty: no value).
struct Col {
    QString name;
    db::TFieldType type;
    int size;
};
std::unique_ptr<TwexDBConnection> makeTable(const TempDir &dir, const QString &name, const QList<Col> &cols,
                                            const QList<QStringList> &rows, const QString &index = QString())
{
    useOwnAliasFile();
    bde::TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(name);
    for (const Col &c : cols)
        t.FieldDefs().Add(c.name, c.type, c.size);
    if (!index.isEmpty())
        t.IndexDefs().Add(index, index);
    t.CreateTable();
    t.Open();
    for (const QStringList &r : rows) {
        t.Append();
        for (int i = 0; i < r.size(); ++i)
            if (!r[i].isEmpty())
                t.Fields()[i]->SetAsString(r[i]);
        t.Post();
    }
    t.Close();
    return openConnection(dir.file(name));
}

bool countsAddUp(const TImportForm &f)
{
    const int total = f.TotalNrLabel->text().toInt();
    return total == f.UpdateNrLabel->text().toInt() + f.AddNrLabel->text().toInt() +
                        f.SkipNrLabel->text().toInt() + f.DeleteNrLabel->text().toInt();
}

QStringList askedTexts(const wex::gui::ScriptedAnswers &a)
{
    QStringList out;
    for (const auto &r : a.asked())
        out << r.text;
    return out;
}

struct DataFolders {
    DataFolders(const QString &prog, const QString &data) { SetImportFolders(prog, data); }
    ~DataFolders() { SetImportFolders(QString(), QString()); }
};
} // namespace

TEST(ImportRunDialog, AnUnclosedQuoteMidFileIsCountedAsFailedAndTheRecordsAfterItAreImported)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    TDBImpRecord rec;
    csvFile(rec, writeText(dir, u"in.csv"_qs, u"B1;Bolt;1\r\nB2;\"Nut;2\r\nB3;Pin;3\r\nB4;Cap;4\r\n"_qs));
    Forms forms;
    forms.steps[u"ImportForm"_qs] = [](QDialog &d) {
        auto &f = static_cast<TImportForm &>(d);
        f.StartBtn->click();
        EXPECT_EQ(f.TotalNrLabel->text(), u"4"_qs);
        EXPECT_EQ(f.AddNrLabel->text(), u"3"_qs);
        EXPECT_EQ(f.SkipNrLabel->text(), u"1"_qs);
        EXPECT_TRUE(countsAddUp(f));
        EXPECT_TRUE(f.LogMemo->toPlainText().contains(u"ERROR: Unclosed quote in line 2"_qs))
            << f.LogMemo->toPlainText().toStdString();
        f.CancelBtn->click();
        return resultOf(d);
    };
    TImportForm form;
    form.Import(&rec, t.get());
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(sortedRows(t.get()), (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut|7"_qs, u"A3|Washer|9"_qs, u"B1|Bolt|1"_qs,
                                                u"B3|Pin|3"_qs, u"B4|Cap|4"_qs}));
    EXPECT_EQ(shown.asked().size(), 0);
}

TEST(ImportRunDialog, AValueTheFieldCannotTakeIsAskedOncePerRecordInTheProgramsWords)
{
    // a dBase target (written through the dataset) and an embedded-engine one (by statements)
    for (bool sql : {false, true}) {
        wex::gui::ScriptedAnswers shown;
        shown.answer(1).answer(2); // skip this record; then skip all such records
        TempDir dir;
        std::unique_ptr<TwexDBConnection> c;
        QString table;
        if (sql) {
            c = openConnection(makeAccessDb(dir, u"dated.mdb"_qs,
                                            {u"CREATE TABLE Dated ([CODE] TEXT(10) PRIMARY KEY, [DATO] DATETIME)"_qs,
                                             u"INSERT INTO Dated VALUES ('A1', '2020-01-31')"_qs}));
            table = u"Dated"_qs;
        } else {
            c = makeTable(dir, u"dated.dbf"_qs, {{u"CODE"_qs, db::ftString, 10}, {u"DATO"_qs, db::ftDate, 0}},
                          {{u"A1"_qs, u"2020-01-31"_qs}}, u"CODE"_qs);
            table = u"dated.dbf"_qs;
        }
        auto t = openTable(c.get(), table);
        TDBImpRecord rec;
        rec.SetImportFileName(writeText(dir, u"in.csv"_qs, u"A1;31.02.2020\r\nB1;xx\r\nB2;yy\r\nC1;2021-03-04\r\n"_qs));
        rec.SetImportType(impCSV);
        rec.SetDelimit(u';');
        setMap(rec, {0, 1}, 0);
        Forms forms;
        forms.steps[u"ImportForm"_qs] = [sql](QDialog &d) {
            auto &f = static_cast<TImportForm &>(d);
            f.StartBtn->click();
            EXPECT_EQ(f.TotalNrLabel->text(), u"4"_qs) << sql;
            EXPECT_EQ(f.AddNrLabel->text(), u"1"_qs) << sql;
            EXPECT_EQ(f.UpdateNrLabel->text(), u"0"_qs) << sql;
            EXPECT_EQ(f.SkipNrLabel->text(), u"3"_qs) << sql;
            EXPECT_TRUE(countsAddUp(f)) << sql;
            f.CancelBtn->click();
            return resultOf(d);
        };
        TImportForm form;
        form.Import(&rec, t.get());
        ASSERT_EQ(shown.asked().size(), 2) << sql;
        EXPECT_EQ(askedTexts(shown), (QStringList{rtl::Format(LangText(1745), u"31.02.2020"_qs, u"DATO"_qs),
                                                  rtl::Format(LangText(1745), u"xx"_qs, u"DATO"_qs)}));
        EXPECT_EQ(shown.last().caption, LangText(65));
        EXPECT_EQ(shown.last().buttons, (QStringList{LangText(164), LangText(454), LangText(223)}));
        t->SetIndexName(QString());
        t->Dataset()->Refresh();
        QStringList codes;
        db::TDataSet *d = t->Dataset();
        for (d->First(); !d->Eof(); d->Next())
            codes << d->FieldByName(u"CODE"_qs)->AsString() + u'|' +
                         d->FieldByName(u"DATO"_qs)->AsDateTime().date().toString(Qt::ISODate);
        codes.sort();
        EXPECT_EQ(codes, (QStringList{u"A1|2020-01-31"_qs, u"C1|2021-03-04"_qs})) << sql;
    }
}

TEST_F(ImportWizards, AZipImportedTwiceInARowFindsItsSetupAgain)
{
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString zip = dir.file(u"parts.zip"_qs);
    ASSERT_TRUE(
        wex::zip::WriteSingleEntryArchive(zip, u"parts.txt"_qs, QByteArray("A1\tBolt zip\t5\r\nZ1\tZed\t3\r\n"), QByteArray())
            .ok());
    {
        Forms forms;
        forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
            auto &w = static_cast<TImpwizard &>(d);
            w.rbTab->setChecked(true);
            w.NextBtn->click();
            return resultOf(d);
        };
        forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
            auto &s = static_cast<TImportSetupForm &>(d);
            s.NextBtn->click();
            pump();
            s.SelectAllBtn->click();
            return importByKey(s, u"CODE"_qs);
        };
        forms.steps[u"ImportForm"_qs] = runAndClose;
        ASSERT_EQ(ImportFromFile(t.get(), zip, QString()), 1);
    }
    ASSERT_TRUE(wex::zip::WriteSingleEntryArchive(zip, u"parts.txt"_qs, QByteArray("A2\tNut zip\t8\r\n"), QByteArray()).ok());
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        EXPECT_TRUE(w.rbTab->isChecked()); // the saved delimiter
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        // the saved map, without a click
        EXPECT_EQ(s.Cell(0, 1), u"CODE"_qs);
        EXPECT_EQ(s.Cell(0, 2), u"NAME"_qs);
        EXPECT_EQ(s.ListBox1->count(), 0);
        s.NextBtn->click();
        EXPECT_EQ(s.KeyComboBox->currentText(), u"CODE"_qs);
        s.ImportBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), zip, QString()), 1);
    EXPECT_EQ(sortedRows(t.get()),
              (QStringList{u"A1|Bolt zip|5"_qs, u"A2|Nut zip|8"_qs, u"A3|Washer|9"_qs, u"Z1|Zed|3"_qs}));
    EXPECT_EQ(shown.asked().size(), 0);
}

TEST(ImportSetups, ASetupGoesToTheDataFolderAndOneThatCannotBeWrittenIsReported)
{
    TempDir dir;
    QDir().mkpath(dir.file(u"prog"_qs));
    QDir().mkpath(dir.file(u"data"_qs));
    QDir().mkpath(dir.file(u"tables"_qs));
    DataFolders folders(dir.file(u"prog/"_qs), dir.file(u"data/"_qs));
    TempDir tables;
    auto c = openConnection(makeDbf(tables, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString csv = writeText(dir, u"in.csv"_qs, u"code;name;qty\r\nA1;Bolt data;5\r\n"_qs);
    const QString idb = t->GetIDBFIleNAme(dir.file(u"prog/"_qs), dir.file(u"data/"_qs));
    ASSERT_EQ(QFileInfo(idb).absolutePath(), QFileInfo(dir.file(u"data"_qs)).absoluteFilePath());
    for (bool writable : {true, false}) {
        wex::gui::ScriptedAnswers shown;
        if (!writable) {
            // something that is no file stands where the set-up file goes
            QFile::remove(idb);
            ASSERT_TRUE(QDir().mkpath(idb));
        }
        Forms forms;
        forms.steps[u"Impwizard"_qs] = semicolonsWithNames;
        forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) { return textSetup(d, u"CODE"_qs); };
        forms.steps[u"ImportForm"_qs] = runAndClose;
        EXPECT_EQ(ImportFromFile(t.get(), csv, QString()), 1);
        // the import runs either way
        EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
        if (writable) {
            EXPECT_EQ(shown.asked().size(), 0);
            rtl::MemIniFile ini(idb);
            EXPECT_EQ(ini.ReadString(u"import_in.csv"_qs, u"$KeyField"_qs, QString()), u"CODE"_qs);
            EXPECT_FALSE(QFileInfo::exists(tables.file(u"parts.IDB"_qs)));
        } else {
            ASSERT_EQ(shown.asked().size(), 1);
            EXPECT_EQ(shown.last().text, rtl::Format(LangText(259), idb));
        }
    }
    EXPECT_EQ(sortedRows(t.get()).first(), u"A1|Bolt data|5"_qs);
}

TEST_F(ImportWizards, DelimitedFilterOfOneLayoutTakesNumbersAsWritten)
{
    dir.write(u"prices.flt"_qs, "[FILTER]\r\nNAME=Prices\r\nFileExtension=.PRC\r\nDelimiter=;\r\nFilterType=0\r\n"
                                "[IMPORT]\r\nCODE=S,10\r\nNAME=N:2,10\r\nQTY=N,6\r\n");
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString prc = writeText(dir, u"in.prc"_qs, u"B1;12.50;3\r\nB2;00042;0004\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        EXPECT_EQ(w.impFilter()->Name, u"Prices"_qs);
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        s.SelectAllBtn->click();
        return importByKey(s, u"CODE"_qs);
    };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), prc, QString()), 1);
    EXPECT_EQ(sortedRows(t.get()),
              (QStringList{u"A1|Bolt|5"_qs, u"A2|Nut|7"_qs, u"A3|Washer|9"_qs, u"B1|12.50|3"_qs, u"B2|00042|4"_qs}));
}

TEST(ImportSetupForm, KeyWithoutIndexAsks405AndNoKeepsTheStep)
{
    wex::gui::ScriptedAnswers shown;
    shown.answer(2).answer(1); // No: stay; then Yes
    TempDir dir;
    Folders folders(dir);
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts, false));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString csv = writeText(dir, u"in.csv"_qs, u"CODE;NAME;QTY\r\nA9;New;1\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = semicolonsWithNames;
    forms.steps[u"ImportSetupForm"_qs] = [&shown](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        s.NextBtn->click();
        selectKey(s, u"CODE"_qs);
        s.ImportBtn->click();
        EXPECT_EQ(s.Step, ssKey); // No: the step stays, nothing is stored
        EXPECT_EQ(s.result(), 0);
        EXPECT_EQ(shown.asked().size(), 1);
        s.ImportBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), csv, QString()), 1);
    EXPECT_EQ(askedTexts(shown), (QStringList{rtl::Format(LangText(405), u"CODE"_qs), rtl::Format(LangText(405), u"CODE"_qs)}));
    EXPECT_EQ(shown.last().caption, LangText(65));
    EXPECT_EQ(sortedRows(t.get()).size(), 4);
}

TEST(ImportSetupForm, SelectAllAsks455ForNamesThatDifferAnd577ForAnAutoIncrementField)
{
    TempDir dir;
    Folders folders(dir);
    {
        // names that differ: asked, and mapped on yes
        wex::gui::ScriptedAnswers shown;
        shown.answer(1);
        auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
        auto t = openTable(c.get(), u"parts.dbf"_qs);
        const QString csv = writeText(dir, u"in.csv"_qs, u"code;title;qty\r\nA9;New;1\r\n"_qs);
        Forms forms;
        forms.steps[u"Impwizard"_qs] = semicolonsWithNames;
        forms.steps[u"ImportSetupForm"_qs] = [&shown](QDialog &d) {
            auto &s = static_cast<TImportSetupForm &>(d);
            s.NextBtn->click();
            pump();
            EXPECT_EQ(s.Cell(0, 2), QString()); // "title" matches no field by itself
            EXPECT_EQ(shown.asked().size(), 0);
            s.SelectAllBtn->click();
            EXPECT_EQ(s.Cell(0, 2), u"NAME"_qs);
            return importByKey(s, u"CODE"_qs);
        };
        forms.steps[u"ImportForm"_qs] = runAndClose;
        EXPECT_EQ(ImportFromFile(t.get(), csv, QString()), 1);
        EXPECT_EQ(askedTexts(shown), QStringList{rtl::Format(LangText(455), u"NAME"_qs, u"title"_qs)});
        EXPECT_EQ(shown.last().buttons, (QStringList{LangText(26), LangText(454)}));
        EXPECT_TRUE(sortedRows(t.get()).contains(u"A9|New|1"_qs));
    }
    // an auto-increment target field: asked whether to fill it all the same, and left out on no
    wex::gui::ScriptedAnswers shown;
    shown.answer(2);
    auto c = openConnection(makeAccessDb(
        dir, u"items.mdb"_qs, {u"CREATE TABLE Items ([ID] COUNTER PRIMARY KEY, [CODE] TEXT(10), [NAME] TEXT(20))"_qs}));
    auto t = openTable(c.get(), u"Items"_qs);
    const QString csv = writeText(dir, u"items.csv"_qs, u"X1;Thing\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        w.rbSEMI->setChecked(true);
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = [&shown](QDialog &d) -> std::optional<int> {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        s.SelectAllBtn->click();
        EXPECT_EQ(askedTexts(shown), QStringList{rtl::Format(LangText(577), u"ID"_qs)});
        EXPECT_EQ(s.ListBox1->findItems(u"ID"_qs, Qt::MatchExactly).size(), 1); // left out
        EXPECT_NE(s.Cell(0, 1), u"ID"_qs);
        return 2;
    };
    EXPECT_EQ(ImportFromFile(t.get(), csv, QString()), 2);
    EXPECT_EQ(shown.asked().size(), 1);
}

TEST(ImportSetupForm, MoreDataShowsTheNextRecordsAndAtTheEndAsks33ToStartAgain)
{
    wex::gui::ScriptedAnswers shown;
    shown.answer(1); // yes, from the beginning
    TempDir dir;
    Folders folders(dir);
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    const QString csv = writeText(dir, u"in.csv"_qs, u"P1;One;1\r\nP2;Two;2\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        w.rbSEMI->setChecked(true);
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = [&shown](QDialog &d) -> std::optional<int> {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump(); // the queued click on More data fills the preview
        EXPECT_TRUE(s.MoreBtn->isVisible());
        EXPECT_EQ(s.Cell(1, 0), rtl::Format(LangText(46), 1));
        EXPECT_EQ(s.Cell(1, 1), u"P1"_qs);
        EXPECT_EQ(s.Cell(2, 0), rtl::Format(LangText(46), 2));
        EXPECT_EQ(s.Cell(2, 2), u"Two"_qs);
        EXPECT_EQ(shown.asked().size(), 0);
        // nothing more to read: asked whether to start again
        s.MoreBtn->click();
        pump();
        EXPECT_EQ(askedTexts(shown), QStringList{LangText(33)});
        EXPECT_EQ(shown.last().caption, LangText(24));
        EXPECT_EQ(s.Cell(1, 0), rtl::Format(LangText(46), 1));
        EXPECT_EQ(s.Cell(1, 3), u"1"_qs);
        return 2;
    };
    EXPECT_EQ(ImportFromFile(t.get(), csv, QString()), 2);
}

TEST(ImportSetupForm, RevisionStepThroughTheStepDialogWritesTheRevision)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    Folders folders(dir);
    auto c = makeTable(dir, u"rev.dbf"_qs,
                       {{u"CODE"_qs, db::ftString, 10}, {u"NAME"_qs, db::ftString, 20}, {u"REV"_qs, db::ftString, 5}},
                       {{u"A1"_qs, u"Bolt"_qs, u"3"_qs}}, u"CODE"_qs);
    auto t = openTable(c.get(), u"rev.dbf"_qs);
    const QString ini = dir.write(u"wexdb.INI"_qs, "[System]\r\nRowAddRev=REV\r\nRowUpdateRev=REV\r\n");
    const QString csv = writeText(dir, u"in.csv"_qs, u"CODE;NAME\r\nA1;Bolt M8\r\nB1;Nut\r\n"_qs);
    Forms forms;
    forms.steps[u"Impwizard"_qs] = semicolonsWithNames;
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        EXPECT_TRUE(s.doRevisionControl);
        s.NextBtn->click(); // the key page
        selectKey(s, u"CODE"_qs);
        EXPECT_TRUE(s.NextBtn->isVisible()); // the revision page follows
        s.NextBtn->click();
        EXPECT_EQ(s.Step, ssRevData);
        EXPECT_EQ(s.AddrevFieldBox->currentText(), u"REV"_qs);
        s.chkRevisionControl->setChecked(true);
        s.RevEdit->setText(u"7"_qs);
        shot(s, "ImportSetupForm-revision");
        s.ImportBtn->click();
        pump(); // the queued click completes the key step
        return resultOf(d);
    };
    forms.steps[u"ImportForm"_qs] = runAndClose;
    EXPECT_EQ(ImportFromFile(t.get(), csv, ini), 1);
    EXPECT_EQ(sortedRows(t.get()), (QStringList{u"A1|Bolt M8|7"_qs, u"B1|Nut|7"_qs}));
}

TEST(ImportSetupForm, ALongerSourceFieldIsMarkedWithTheSourcesSize)
{
    wex::gui::ScriptedAnswers shown;
    TempDir dir;
    Folders folders(dir);
    auto c = openConnection(makeDbf(dir, u"parts.dbf"_qs, kParts));
    auto t = openTable(c.get(), u"parts.dbf"_qs);
    TempDir srcDir;
    makeTable(srcDir, u"wide.dbf"_qs, {{u"CODE"_qs, db::ftString, 10}, {u"NAME"_qs, db::ftString, 30}},
              {{u"W1"_qs, u"Wide"_qs}});
    Forms forms;
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) -> std::optional<int> {
        auto &s = static_cast<TImportSetupForm &>(d);
        s.NextBtn->click();
        pump();
        EXPECT_EQ(s.Cell(0, 2), u"NAME"_qs);
        EXPECT_EQ(s.SizeMark(2), u"<30"_qs); // the source's size, not the target's 20
        EXPECT_EQ(s.SizeMark(1), QString()); // CODE fits
        shot(s, "ImportSetupForm-sizemark");
        s.CancelBtn->click();
        return resultOf(d);
    };
    EXPECT_EQ(ImportFromFile(t.get(), srcDir.file(u"wide.dbf"_qs), QString()), 2);
}

TEST(ImportEntryRoutines, AMergeTargetTheEngineCannotOpenShowsTheEnginesError)
{
    TempDir dir;
    // a table whose memo file is gone: its fields can be read, the table cannot be opened
    makeTable(dir, u"memo.dbf"_qs, {{u"CODE"_qs, db::ftString, 10}, {u"NOTE"_qs, db::ftMemo, 0}},
              {{u"A1"_qs, u"text"_qs}});
    const QStringList memos = QDir(dir.path()).entryList({u"*.dbt"_qs, u"*.DBT"_qs}, QDir::Files);
    ASSERT_EQ(memos.size(), 1);
    ASSERT_TRUE(QFile::remove(dir.file(memos.first())));
    TempDir other;
    const QString source = makeDbf(other, u"parts.dbf"_qs, kParts);
    QString expected;
    try {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"memo.dbf"_qs);
        t.Open();
    } catch (const EDBEngineError &e) {
        expected = rtl::Format(LangText(411), e.errorCode(), e.errors(0).message);
    }
    ASSERT_FALSE(expected.isEmpty());
    wex::gui::ScriptedAnswers shown;
    RunMergeImport(dir.file(u"memo.dbf"_qs), source, u"CODE"_qs);
    EXPECT_EQ(askedTexts(shown), QStringList{expected});
}
