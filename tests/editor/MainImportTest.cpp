// File/Import as a user starts it from the main window: the filter files of the program folder
// are offered, fixed-width and multi-record files import through them, the file dialog lists
// the files of each of its filters, and a table of another database comes in through an alias.
#include "MainFixtures.h"

#include "core/ui/Language.h"
#include "impexp/ExpWizard.h"
#include "impexp/ImportForm.h"
#include "impexp/Impsetup.h"
#include "impexp/Impwizard.h"
#include "core/db/opendb.h"
#include "platform/bde/Session.h"
#include "platform/db/DBError.h"
#include "platform/gui/FileDialogs.h"
#include "platform/bde/dbase/DbfTable.h"
#include "support/SmallDisk.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

using namespace maintest;

namespace
{

void pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Each modal form answered by the step named after it; any other form is cancelled.
struct Forms {
    std::map<QString, std::function<std::optional<int>(QDialog &)>> steps;
    std::map<QString, int> runs;
    wex::gui::ScopedModalScript script{[this](QDialog &d) -> std::optional<int> {
        ++runs[d.objectName()];
        auto it = steps.find(d.objectName());
        return it == steps.end() ? std::optional<int>(2) : it->second(d);
    }};
};

std::optional<int> resultOf(QDialog &d)
{
    return d.result() == 0 ? 2 : d.result();
}

std::optional<int> runAndClose(QDialog &d)
{
    auto &f = static_cast<TImportForm &>(d);
    f.StartBtn->click();
    f.CancelBtn->click();
    return resultOf(d);
}

void chooseKey(TImportSetupForm &s, const QString &key)
{
    s.KeyComboBox->setCurrentIndex(s.KeyComboBox->findText(key, Qt::MatchFixedString));
}

// The set-up form of a file import: every field, updated or added by CODE, then Import.
std::optional<int> importEveryFieldByCode(QDialog &d)
{
    auto &s = static_cast<TImportSetupForm &>(d);
    s.NextBtn->click();
    pump();
    s.SelectAllBtn->click();
    s.NextBtn->click();
    chooseKey(s, u"CODE"_qs);
    s.ImportBtn->click();
    return resultOf(d);
}

QStringList tableRows(db::TDataSet *d)
{
    QStringList rows;
    for (d->First(); !d->Eof(); d->Next())
        rows << d->FieldByName(u"CODE"_qs)->AsString() + u'|' + d->FieldByName(u"NAME"_qs)->AsString() + u'|' +
                    d->FieldByName(u"QTY"_qs)->AsString();
    rows.sort();
    return rows;
}

// The files a file dialog of the toolkit lists in folder under one entry of its filter. Its model
// reads folders on a thread of its own, the folder it starts in first, and applies a chosen entry
// on a timer: the rows are read once the model has loaded this folder and, within 10 s, as soon
// as they are the expected ones.
QStringList listedFiles(const QString &folder, const QString &filter, const QString &entry,
                        const QStringList &expected)
{
    QFileDialog d;
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setNameFilters(filter.split(u";;"_qs));
    auto *model = d.findChild<QFileSystemModel *>();
    if (!model)
        return {u"<no model>"_qs};
    bool loaded = false;
    QObject::connect(model, &QFileSystemModel::directoryLoaded,
                     [&loaded, &folder](const QString &path) { loaded = loaded || QDir(path) == QDir(folder); });
    d.setDirectory(folder);
    d.selectNameFilter(entry);
    auto rows = [model, &folder] {
        const QModelIndex root = model->index(folder);
        QStringList out;
        for (int r = 0; r < model->rowCount(root); ++r) {
            const QModelIndex i = model->index(r, 0, root);
            if (!model->isDir(i))
                out << model->fileName(i);
        }
        out.sort(Qt::CaseInsensitive);
        return out;
    };
    if (!QTest::qWaitFor([&loaded] { return loaded; }, 10000))
        return {u"<folder not loaded>"_qs};
    if (QTest::qWaitFor([&] { return rows() == expected; }, 10000))
        return expected;
    return rows();
}

class MainImportTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        setProgramType();
        ImpExpEntries() = DefaultImpExpEntries();
        dir.write(u"prog/fixed.flt"_qs, "[FILTER]\r\nNAME=Fixed parts\r\nFileExtension=.FIX\r\nType=FIXED\r\nFilterType=0\r\n"
                                        "[IMPORT]\r\nCODE=S,2\r\nNAME=S,6\r\nQTY=N,2\r\n");
        dir.write(u"prog/orders.flt"_qs,
                  "[FILTER]\r\nNAME=Orders\r\nFileExtension=.ORD\r\nType=FIXED\r\nFilterType=1\r\nID_Length=1\r\n"
                  "[DELETE]\r\n$TYPEID=D\r\nID=S,1\r\nCODE=S,2\r\n"
                  "[CHANGE]\r\n$TYPEID=C\r\nID=S,1\r\nCODE=S,2\r\nNAME=S,4\r\nQTY=N,1\r\n"
                  "[UPDATE]\r\n$TYPEID=U\r\nID=S,1\r\nCODE=S,2\r\nNAME=S,4\r\nQTY=N,1\r\n"
                  "[HEADER]\r\n$TYPEID=H\r\nID=S,1\r\nX=S,4\r\n");
        startWith({makeParts()});
    }
    void TearDown() override
    {
        wex::gui::clearFileDialogScript();
        MainWindowTest::TearDown();
    }
    // The file dialog of File/Import names this file.
    void chooseFile(const QString &file)
    {
        wex::gui::setFileDialogScript([file, this](const wex::gui::FileDialogRequest &r) {
            filter = r.filter;
            return wex::gui::FileDialogAnswer{file, 0};
        });
    }
    QString filter;
};

} // namespace

TEST_F(MainImportTest, FixedWidthFileThroughAFilterFileOfTheProgramFolder)
{
    wex::gui::ScriptedAnswers shown;
    // a data folder in use: the import's set-up is kept there, as the window's own settings are
    DataDir = dir.file(u"work/"_qs);
    QDir().mkpath(DataDir);
    chooseFile(dir.write(u"data/in.fix"_qs, "C2Nut M6 8\r\nD1Disc  12\r\n"));
    Forms forms;
    QStringList offered;
    forms.steps[u"Impwizard"_qs] = [&offered](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        for (int i = 0; i < w.FilterBox->count(); ++i)
            offered << w.FilterBox->itemText(i);
        EXPECT_EQ(w.impFilter() ? w.impFilter()->Name : QString(), u"Fixed parts"_qs);
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = importEveryFieldByCode;
    forms.steps[u"ImportForm"_qs] = runAndClose;
    // the window's hook after a post is not run for every record the import writes, and is
    // there again afterwards
    db::TDataSet *ds = form->DBTable->Dataset();
    int afterPosts = 0;
    ds->AfterPost = [&afterPosts, hook = ds->AfterPost](db::TDataSet *d) {
        ++afterPosts;
        if (hook)
            hook(d);
    };
    ASSERT_TRUE(form->FileImport->isEnabled());
    form->FileImport->trigger();
    EXPECT_EQ(afterPosts, 0);
    ASSERT_TRUE(bool(ds->AfterPost));
    EXPECT_TRUE(offered.contains(u"Fixed parts"_qs)) << offered.join(u", "_qs).toStdString();
    EXPECT_TRUE(offered.contains(u"Orders"_qs));
    EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
    EXPECT_EQ(tableRows(form->DBTable->Dataset()),
              (QStringList{u"C1|Name 1|10"_qs, u"C2|Nut M6|8"_qs, u"C3|Name 3|30"_qs, u"D1|Disc|12"_qs}));
    EXPECT_EQ(shown.asked().size(), 0) << (shown.asked().isEmpty() ? "" : shown.last().text.toStdString());
    const QString setup = form->DBTable->GetIDBFIleNAme(ProgramDir, DataDir);
    EXPECT_TRUE(setup.startsWith(DataDir)) << setup.toStdString();
    rtl::MemIniFile ini(setup);
    EXPECT_EQ(ini.ReadString(u"import_in.fix"_qs, u"$KeyField"_qs, QString()), u"CODE"_qs);
    DataDir.clear();
}

// Behind the export wizard the grid keeps showing the records it showed.
TEST_F(MainImportTest, TheGridKeepsItsRowsBehindTheExportWizard)
{
    form->show();
    pump();
    auto *m = form->DBGrid->GridModel();
    const auto cells = [m] {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                out << m->index(r, c).data().toString();
        return out;
    };
    const QStringList before = cells();
    ASSERT_TRUE(before.contains(u"C3"_qs)) << before.join(u", "_qs).toStdString();
    const QImage shownBefore = form->DBGrid->grab().toImage();
    QStringList behind;
    QImage shownBehind;
    Forms forms;
    forms.steps[u"ExpWizard"_qs] = [&](QDialog &d) {
        d.show();
        pump();
        behind = cells();
        shownBehind = form->DBGrid->grab().toImage();
        testsupport::keepRender(shownBehind, u"main-grid-behind-export"_qs);
        return std::optional<int>(2);
    };
    form->FileExport->trigger();
    ASSERT_EQ(forms.runs[u"ExpWizard"_qs], 1);
    EXPECT_EQ(behind, before);
    EXPECT_EQ(shownBehind, shownBefore);
    EXPECT_EQ(cells(), before);
}

// File/Export chosen from the File menu twice in a row: each time the wizard opens on its first
// page, and Next, Next writes the file named there.
TEST_F(MainImportTest, TwoExportsInARowFromTheFileMenuWriteBothFiles)
{
    form->show();
    QApplication::setActiveWindow(form.get());
    pump();
    QMenu *fileMenu = nullptr;
    for (QObject *o : form->FileExport->associatedObjects())
        if (auto *m = qobject_cast<QMenu *>(o))
            fileMenu = m;
    ASSERT_TRUE(fileMenu);
    const QStringList targets = {dir.file(u"data/first.txt"_qs), dir.file(u"data/second.txt"_qs)};
    QList<bool> openedOnFirstPage;
    int round = 0;
    Forms forms;
    forms.steps[u"ExpWizard"_qs] = [&](QDialog &d) {
        auto &w = static_cast<TExpWizard &>(d);
        pump();
        openedOnFirstPage << (w.SetupPanel->isVisible() && w.NextBtn->isVisible());
        // the file name typed over the proposed one
        QTest::mouseClick(w.FIleNameEdit, Qt::LeftButton);
        QTest::keyClick(w.FIleNameEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w.FIleNameEdit, targets[round++]);
        QTest::mouseClick(w.NextBtn, Qt::LeftButton);
        pump();
        QTest::mouseClick(w.NextBtn, Qt::LeftButton);
        pump();
        return resultOf(d);
    };
    for (int i = 0; i < 2; ++i) {
        fileMenu->popup(form->mapToGlobal(QPoint(10, 10)));
        pump();
        ASSERT_TRUE(fileMenu->isVisible());
        ASSERT_TRUE(form->FileExport->isVisible() && form->FileExport->isEnabled());
        fileMenu->setActiveAction(form->FileExport);
        QTest::keyClick(fileMenu, Qt::Key_Return);
        pump();
        ASSERT_EQ(forms.runs[u"ExpWizard"_qs], i + 1);
    }
    EXPECT_EQ(openedOnFirstPage, (QList<bool>{true, true}));
    for (const QString &t : targets) {
        QFile f(t);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << t.toStdString() << " was not written";
        const QByteArray text = f.readAll();
        for (const char *code : {"C1", "C2", "C3"})
            EXPECT_TRUE(text.contains(code)) << t.toStdString() << ": " << text.toStdString();
    }
}

// The titles of indexed columns keep their " [i]" mark through an import, as when the table
// was opened.
TEST_F(MainImportTest, IndexedColumnsKeepTheirMarkThroughAnImport)
{
    chooseFile(dir.write(u"data/in.fix"_qs, "C2Nut M6 8\r\nD1Disc  12\r\n"));
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        static_cast<TImpwizard &>(d).NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = importEveryFieldByCode;
    forms.steps[u"ImportForm"_qs] = runAndClose;
    const auto titles = [this] {
        QStringList out;
        auto *m = form->DBGrid->GridModel();
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return out;
    };
    const QStringList before = titles();
    ASSERT_TRUE(before.contains(u"CODE [i]"_qs)) << before.join(u", "_qs).toStdString();
    form->FileImport->trigger();
    ASSERT_EQ(forms.runs[u"ImportForm"_qs], 1);
    EXPECT_EQ(tableRows(form->DBTable->Dataset()),
              (QStringList{u"C1|Name 1|10"_qs, u"C2|Nut M6|8"_qs, u"C3|Name 3|30"_qs, u"D1|Disc|12"_qs}));
    EXPECT_EQ(titles(), before);
}

// The filter file chosen in the file dialog is the wizard's filter, whatever the file is called:
// a fixed-width file named .TXT is read through it, not as delimited text.
TEST_F(MainImportTest, TheFilterChosenInTheFileDialogIsTheWizardsFilter)
{
    wex::gui::ScriptedAnswers shown;
    const QString file = dir.write(u"data/in.txt"_qs, "C2Nut M6 8\r\nD1Disc  12\r\n");
    wex::gui::setFileDialogScript([file](const wex::gui::FileDialogRequest &r) {
        const QStringList entries = r.filter.split(u";;"_qs);
        int index = 0;
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].startsWith(u"Fixed parts"_qs))
                index = i + 1;
        EXPECT_GT(index, 0) << r.filter.toStdString();
        return wex::gui::FileDialogAnswer{file, index};
    });
    Forms forms;
    QString filterShown;
    forms.steps[u"Impwizard"_qs] = [&](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        filterShown = w.FilterBox->currentText();
        EXPECT_EQ(w.impFilter() ? w.impFilter()->Name : QString(), u"Fixed parts"_qs);
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = importEveryFieldByCode;
    forms.steps[u"ImportForm"_qs] = runAndClose;
    form->FileImport->trigger();
    EXPECT_EQ(filterShown, u"Fixed parts"_qs);
    EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
    EXPECT_EQ(tableRows(form->DBTable->Dataset()),
              (QStringList{u"C1|Name 1|10"_qs, u"C2|Nut M6|8"_qs, u"C3|Name 3|30"_qs, u"D1|Disc|12"_qs}));
    EXPECT_EQ(shown.asked().size(), 0) << (shown.asked().isEmpty() ? "" : shown.last().text.toStdString());
}

// An import named on the command line into a table opened read-only is refused before the
// wizard asks anything.
TEST_F(MainImportTest, ACommandLineImportIntoAReadOnlyTableIsRefusedFirst)
{
    const QString parts = dir.file(u"data/PARTS.DBF"_qs);
    form.reset();
    const QString file = dir.write(u"data/in.fix"_qs, "C2Nut M6 8\r\nD1Disc  12\r\n");
    wex::gui::ScriptedAnswers shown;
    Forms forms;
    startWith({u"/R"_qs, parts, file});
    ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    EXPECT_EQ(forms.runs[u"Impwizard"_qs], 0);
    EXPECT_EQ(forms.runs[u"ImportSetupForm"_qs], 0);
    ASSERT_EQ(shown.asked().size(), 1);
    // the refusal names the table's file
    EXPECT_TRUE(shown.last().text.startsWith(QString::fromLatin1(db::msg::DataSetReadOnly)) &&
                shown.last().text.contains(u"\nFile: "_qs) && shown.last().text.contains(u"PARTS.DBF"_qs))
        << shown.last().text.toStdString();
    EXPECT_EQ(tableRows(form->DBTable->Dataset()),
              (QStringList{u"C1|Name 1|10"_qs, u"C2|Name 2|20"_qs, u"C3|Name 3|30"_qs}));
}

// The import window closed by Escape or its title bar, before or after the run, ends File/Import
// as Cancel does: the wizard does not come back for the same file.
TEST_F(MainImportTest, ClosingTheImportWindowEndsTheImport)
{
    struct Case {
        const char *name;
        bool run;
        QString folder;
        QStringList rows;
    };
    const QStringList before{u"C1|Name 1|10"_qs, u"C2|Name 2|20"_qs, u"C3|Name 3|30"_qs};
    const QStringList after{u"C1|Name 1|10"_qs, u"C2|Nut M6|8"_qs, u"C3|Name 3|30"_qs, u"D1|Disc|12"_qs};
    for (const Case &c : {Case{"closed before the run", false, u"first"_qs, before},
                         Case{"closed after the run", true, u"second"_qs, after}}) {
        SCOPED_TRACE(c.name);
        form.reset();
        startWith({makeParts(u"PARTS.DBF"_qs, c.folder)});
        wex::gui::ScriptedAnswers shown;
        chooseFile(dir.write(c.folder + u"/in.fix"_qs, "C2Nut M6 8\r\nD1Disc  12\r\n"));
        Forms forms;
        forms.steps[u"Impwizard"_qs] = [&forms](QDialog &d) -> std::optional<int> {
            if (forms.runs[u"Impwizard"_qs] > 1)
                return 2; // back again: give up rather than loop
            static_cast<TImpwizard &>(d).NextBtn->click();
            return resultOf(d);
        };
        forms.steps[u"ImportSetupForm"_qs] = importEveryFieldByCode;
        forms.steps[u"ImportForm"_qs] = [&c](QDialog &d) -> std::optional<int> {
            if (c.run)
                static_cast<TImportForm &>(d).StartBtn->click();
            QTest::keyClick(&d, Qt::Key_Escape);
            EXPECT_FALSE(d.isVisible());
            return std::nullopt; // the form ended itself
        };
        form->FileImport->trigger();
        EXPECT_EQ(forms.runs[u"Impwizard"_qs], 1);
        EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
        EXPECT_EQ(tableRows(form->DBTable->Dataset()), c.rows);
        EXPECT_EQ(shown.asked().size(), 0);
    }
}

TEST_F(MainImportTest, MultiRecordFileThroughAFilterFileOfTheProgramFolder)
{
    wex::gui::ScriptedAnswers shown;
    chooseFile(dir.write(u"data/in.ord"_qs, "HHEAD\r\nDC1\r\nCC2Two 9\r\nUC4Four4\r\n"));
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        EXPECT_EQ(w.impFilter() ? w.impFilter()->Name : QString(), u"Orders"_qs);
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        EXPECT_EQ(s.Step, ssMultiMode);
        s.NextBtn->click(); // change records
        pump();
        s.NextBtn->click();
        chooseKey(s, u"CODE"_qs);
        s.NextBtn->click(); // update-or-add records
        pump();
        s.NextBtn->click();
        chooseKey(s, u"CODE"_qs);
        s.NextBtn->click(); // delete records
        pump();
        s.NextBtn->click();
        chooseKey(s, u"CODE"_qs);
        s.ImportBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportForm"_qs] = [](QDialog &d) {
        auto &f = static_cast<TImportForm &>(d);
        f.StartBtn->click();
        EXPECT_EQ(f.TotalNrLabel->text(), u"3"_qs); // the header is not counted
        EXPECT_EQ(f.DeleteNrLabel->text(), u"1"_qs);
        EXPECT_EQ(f.UpdateNrLabel->text(), u"1"_qs);
        EXPECT_EQ(f.AddNrLabel->text(), u"1"_qs);
        f.CancelBtn->click();
        return resultOf(d);
    };
    form->FileImport->trigger();
    EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
    // deleted records are shown, as the menu says: the deleted C1 stays in the view
    ASSERT_TRUE(form->acViewDeleted->isChecked());
    EXPECT_EQ(tableRows(form->DBTable->Dataset()),
              (QStringList{u"C1|Name 1|10"_qs, u"C2|Two|9"_qs, u"C3|Name 3|30"_qs, u"C4|Four|4"_qs}));
    form->acViewDeleted->trigger();
    EXPECT_EQ(tableRows(form->DBTable->Dataset()),
              (QStringList{u"C2|Two|9"_qs, u"C3|Name 3|30"_qs, u"C4|Four|4"_qs}));
    // the set-up went to the table's set-up file beside the table (no data folder in use)
    EXPECT_TRUE(QFileInfo::exists(form->DBTable->GetIDBFIleNAme(ProgramDir, DataDir)));
}

TEST_F(MainImportTest, TheFileDialogListsTheFilesOfEachOfItsFilters)
{
    for (const char *name : {"a.csv", "b.TXT", "c.mdb", "d.fix", "noext"})
        dir.write(u"files/"_qs + QString::fromLatin1(name), "x\r\n");
    chooseFile(QString()); // the dialog is cancelled
    form->FileImport->trigger();
    ASSERT_FALSE(filter.isEmpty());
    const QStringList entries = filter.split(u";;"_qs);
    auto entryOf = [&entries](const QString &name) {
        for (const QString &e : entries)
            if (e.startsWith(name + u" ("_qs))
                return e;
        return QString();
    };
    const QString folder = dir.file(u"files"_qs);
    const struct {
        QString entry;
        QStringList files;
    } cases[] = {
        {entryOf(LangText(109)), {u"a.csv"_qs, u"b.TXT"_qs}},
        {entryOf(LangText(457)), {u"c.mdb"_qs}},
        {entryOf(u"Fixed parts"_qs), {u"d.fix"_qs}},
        {entryOf(LangText(583)), {u"a.csv"_qs, u"b.TXT"_qs, u"c.mdb"_qs, u"d.fix"_qs}},
        {entries.last(), {u"a.csv"_qs, u"b.TXT"_qs, u"c.mdb"_qs, u"d.fix"_qs, u"noext"_qs}},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.entry.isEmpty()) << filter.toStdString();
        EXPECT_EQ(listedFiles(folder, filter, c.entry, c.files), c.files) << c.entry.toStdString();
    }
}

TEST_F(MainImportTest, DbaseTableOfAnAliasThroughTheOpenDatabaseDialog)
{
    wex::gui::ScriptedAnswers shown;
    // a folder of its own, reached only through the alias: neither the program's current folder
    // nor the open table's folder holds the source
    makeParts(u"stock.dbf"_qs, u"elsewhere/stock"_qs);
    {
        bde::TTable t;
        t.SetDatabaseName(dir.file(u"elsewhere/stock"_qs));
        t.SetTableName(u"stock.dbf"_qs);
        t.Open();
        t.First();
        t.Edit();
        t.FieldByName(u"NAME"_qs)->SetAsString(u"Stock bolt"_qs);
        t.Post();
        t.Last();
        t.Edit();
        t.FieldByName(u"CODE"_qs)->SetAsString(u"S9"_qs);
        t.FieldByName(u"NAME"_qs)->SetAsString(u"Stock pin"_qs);
        t.FieldByName(u"QTY"_qs)->SetAsInteger(99);
        t.Post();
        t.Close();
    }
    bde::TSession &session = bde::Session();
    const bde::TConfigMode mode = session.ConfigMode();
    session.SetConfigMode(bde::cfmPersistent);
    session.AddStandardAlias(u"IMPSRC"_qs, dir.file(u"elsewhere/stock"_qs), u"DBASE"_qs);
    session.SetConfigMode(mode);
    QDir::setCurrent(dir.file(u"prog"_qs));

    Forms forms;
    QStringList tables;
    forms.steps[u"OpenDBDialog"_qs] = [&tables, &forms](QDialog &d) -> std::optional<int> {
        if (forms.runs[d.objectName()] > 1)
            return 2; // offered again: the import did not run through
        auto &o = static_cast<TOpenDBDialog &>(d);
        const auto aliases = o.AliasList->findItems(u"IMPSRC"_qs, Qt::MatchExactly);
        if (aliases.isEmpty()) {
            ADD_FAILURE() << "the alias is not offered";
            return 2;
        }
        o.AliasList->setCurrentItem(aliases.first());
        o.NextBtn->click();
        for (int i = 0; i < o.Tablelist->count(); ++i)
            tables << o.Tablelist->item(i)->text();
        const auto stock = o.Tablelist->findItems(u"stock.dbf"_qs, Qt::MatchFixedString);
        if (stock.isEmpty())
            return 2;
        o.Tablelist->setCurrentItem(stock.first());
        o.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = [](QDialog &d) {
        auto &s = static_cast<TImportSetupForm &>(d);
        EXPECT_EQ(s.Step, ssTableMode);
        s.NextBtn->click();
        pump();
        s.NextBtn->click();
        chooseKey(s, u"CODE"_qs);
        s.ImportBtn->click();
        return resultOf(d);
    };
    QString total, added;
    forms.steps[u"ImportForm"_qs] = [&](QDialog &d) {
        auto &f = static_cast<TImportForm &>(d);
        f.StartBtn->click();
        total = f.TotalNrLabel->text();
        added = f.AddNrLabel->text();
        f.CancelBtn->click();
        return resultOf(d);
    };
    ASSERT_TRUE(form->FileImportAlias->isVisible());
    ASSERT_TRUE(form->FileImportAlias->isEnabled());
    form->FileImportAlias->trigger();
    EXPECT_TRUE(tables.contains(u"stock.dbf"_qs, Qt::CaseInsensitive)) << tables.join(u", "_qs).toStdString();
    EXPECT_EQ(forms.runs[u"OpenDBDialog"_qs], 1);
    EXPECT_EQ(forms.runs[u"ImportForm"_qs], 1);
    EXPECT_EQ(texts(shown).join(u" | "_qs).toStdString(), "");
    EXPECT_EQ(total, u"3"_qs);
    EXPECT_EQ(added, u"1"_qs);
    EXPECT_EQ(tableRows(form->DBTable->Dataset()),
              (QStringList{u"C1|Stock bolt|10"_qs, u"C2|Name 2|20"_qs, u"C3|Name 3|30"_qs, u"S9|Stock pin|99"_qs}));
}

// File/Import into a dBase table on a disk with no room left for new records: the run window
// counts none of them as added, logs each with the write failure and says it; the table holds
// what it held, whole.
TEST_F(MainImportTest, AnImportOnAFullDiskCountsNoRecordThatIsNotOnDisk)
{
    testsupport::SmallDisk disk(1 << 20);
    WEX_REQUIRE_SMALL_DISK(disk);
    form.reset();
    dir.write(u"prog/wide.flt"_qs, "[FILTER]\r\nNAME=Wide parts\r\nFileExtension=.WID\r\nType=FIXED\r\nFilterType=0\r\n"
                                   "[IMPORT]\r\nCODE=S,6\r\nNAME=S,6\r\nQTY=N,2\r\n");
    const QString path = [&] {
        auto t = edtest::createTableIn(
            disk.dir().path(), u"PARTS.DBF"_qs,
            {{u"CODE"_qs, db::ftString, 10}, {u"NAME"_qs, db::ftString, 20}, {u"QTY"_qs, db::ftInteger, 6}},
            {u"CODE"_qs});
        edtest::appendRows(*t, {{u"C1"_qs, u"Name 1"_qs, 10}});
        t->Close();
        return disk.file(u"PARTS.DBF"_qs);
    }();
    startWith({path});
    QByteArray lines;
    constexpr int news = 2000;
    for (int i = 0; i < news; ++i)
        lines += QStringLiteral("N%1Added  5\r\n").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
    chooseFile(dir.write(u"data/in.wid"_qs, lines));
    wex::gui::ScriptedAnswers shown;
    shown.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        auto &w = static_cast<TImpwizard &>(d);
        EXPECT_EQ(w.impFilter() ? w.impFilter()->Name : QString(), u"Wide parts"_qs);
        w.NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = importEveryFieldByCode;
    QString added, skipped, log;
    forms.steps[u"ImportForm"_qs] = [&](QDialog &d) {
        auto &f = static_cast<TImportForm &>(d);
        disk.leaveFree(0);
        f.StartBtn->click();
        added = f.AddNrLabel->text();
        skipped = f.SkipNrLabel->text();
        log = f.LogMemo->toPlainText();
        disk.leaveFree(-1);
        f.CancelBtn->click();
        return resultOf(d);
    };
    form->FileImport->trigger();
    ASSERT_EQ(forms.runs[u"ImportForm"_qs], 1);
    const int stored = int(tableRows(form->DBTable->Dataset()).size());
    EXPECT_EQ(added.toInt(), stored - 1) << "added as shown and on disk";
    EXPECT_EQ(skipped.toInt(), news - (stored - 1));
    EXPECT_LT(stored - 1, news) << "the disk was not full";
    EXPECT_TRUE(log.contains(u"Write failure."_qs)) << log.left(200).toStdString();
    EXPECT_TRUE(log.contains(u"Add Error skip N01999"_qs));
    bool said = false;
    for (const auto &m : shown.asked())
        said = said || m.text.contains(u"Write failure."_qs);
    EXPECT_TRUE(said);
    form.reset();
    auto t = bde::dbase::openTable(path, {.readOnly = true});
    EXPECT_EQ(t->recordCount(), stored);
}

// With deleted records shown, File/Import leaves them shown: a record deleted afterwards stays
// in the view, marked, as the checked menu item says.
TEST_F(MainImportTest, DeletedRecordsStayShownAfterAnImport)
{
    ASSERT_TRUE(form->acViewDeleted->isChecked());
    chooseFile(dir.write(u"data/in.fix"_qs, "C2Nut M6 8\r\nD1Disc  12\r\n"));
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        static_cast<TImpwizard &>(d).NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = importEveryFieldByCode;
    forms.steps[u"ImportForm"_qs] = runAndClose;
    form->FileImport->trigger();
    ASSERT_EQ(forms.runs[u"ImportForm"_qs], 1);
    EXPECT_TRUE(form->acViewDeleted->isChecked());
    db::TDataSet *ds = form->BoundDataSet();
    ds->First();
    ds->Next(); // C2
    ASSERT_EQ(ds->FieldByName(u"CODE"_qs)->AsString(), u"C2"_qs);
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1);
        form->acDataSetDelete->trigger();
        EXPECT_EQ(answers.asked().size(), 1);
    }
    EXPECT_EQ(recordCount(), 4) << "the deleted record went out of the view";
    EXPECT_TRUE(form->acViewDeleted->isChecked());
}

// The grid and the record count show at once what File/Import added, on every engine, into a
// table with records and into an empty one.
class ImportShownTest : public MainWindowTest, public ::testing::WithParamInterface<TableKind>
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ImpExpEntries() = DefaultImpExpEntries();
        dir.write(u"prog/fixed.flt"_qs, "[FILTER]\r\nNAME=Fixed parts\r\nFileExtension=.FIX\r\nType=FIXED\r\nFilterType=0\r\n"
                                        "[IMPORT]\r\nCODE=S,2\r\nNAME=S,6\r\nQTY=N,2\r\n");
    }
    void TearDown() override
    {
        wex::gui::clearFileDialogScript();
        MainWindowTest::TearDown();
    }
    // File/Import of the lines, every field, added or updated by CODE.
    void importLines(const QByteArray &lines)
    {
        const QString file = dir.write(u"data/in.fix"_qs, lines);
        wex::gui::setFileDialogScript(
            [file](const wex::gui::FileDialogRequest &) { return wex::gui::FileDialogAnswer{file, 0}; });
        Forms forms;
        forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
            static_cast<TImpwizard &>(d).NextBtn->click();
            return resultOf(d);
        };
        forms.steps[u"ImportSetupForm"_qs] = importEveryFieldByCode;
        forms.steps[u"ImportForm"_qs] = runAndClose;
        form->FileImport->trigger();
        ASSERT_EQ(forms.runs[u"ImportForm"_qs], 1);
    }
    // The codes the grid shows, row by row, without moving the table.
    QStringList gridCodes() const
    {
        QStringList out;
        auto *m = form->DBGrid->GridModel();
        const int c = columnOf(form.get(), u"CODE"_qs);
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, c).data().toString().trimmed();
        return out;
    }
};

TEST_P(ImportShownTest, TheGridAndTheCountShowTheImportedRecords)
{
    openParts(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    form->show();
    QApplication::processEvents();
    importLines("D1Disc  12\r\nD2Disk  13\r\n");
    QApplication::processEvents();
    EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(form->RecofText, 5));
    const QStringList shown = gridCodes();
    EXPECT_TRUE(shown.contains(u"D1"_qs) && shown.contains(u"D2"_qs)) << shown.join(u", "_qs).toStdString();
    EXPECT_EQ(recordCount(), 5);
}

TEST_P(ImportShownTest, AnImportIntoAnEmptyTableShowsItsRecords)
{
    if (GetParam() == TableKind::Embedded) {
        openEmbedded(u"shop.mdb"_qs,
                     {u"CREATE TABLE PARTS (ID COUNTER PRIMARY KEY, CODE TEXT(10) UNIQUE, NAME TEXT(20), QTY INTEGER)"_qs},
                     u"PARTS"_qs);
    } else {
        const QString name = u"EMPTY.DBF"_qs;
        QDir().mkpath(dir.file(u"data"_qs));
        auto t = edtest::createTableIn(
            dir.file(u"data"_qs), name,
            {{u"CODE"_qs, db::ftString, 10}, {u"NAME"_qs, db::ftString, 20}, {u"QTY"_qs, db::ftInteger, 6}},
            {u"CODE"_qs});
        t->Close();
        openTable(dir.file(u"data/"_qs + name));
    }
    ASSERT_FALSE(HasFatalFailure());
    form->show();
    QApplication::processEvents();
    importLines("D1Disc  12\r\nD2Disk  13\r\n");
    QApplication::processEvents();
    EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(form->RecofText, 2));
    EXPECT_EQ(gridCodes(), (QStringList{u"D1"_qs, u"D2"_qs}));
    EXPECT_EQ(form->RecNoEdit->text(), u"1"_qs);
}

// (a Paradox table of the fixture has no index on CODE, the key this import updates by)
INSTANTIATE_TEST_SUITE_P(Engines, ImportShownTest, ::testing::Values(TableKind::DBase, TableKind::Embedded), kindName);

// The grid's scroll thumb stands where the current record is: on the first record at the top,
// behind and after the export wizard and after a step down and back up alike.
TEST_F(MainImportTest, TheScrollThumbStaysOnTheFirstRecordThroughTheExportWizard)
{
    form->show();
    QApplication::setActiveWindow(form.get());
    pump();
    QScrollBar *bar = form->DBGrid->RecordScrollBar();
    db::TDataSet *ds = form->BoundDataSet();
    ds->First();
    pump();
    const QString first = ds->FieldByName(u"CODE"_qs)->AsString();
    ASSERT_EQ(bar->value(), bar->minimum());
    int behind = -1;
    Forms forms;
    forms.steps[u"ExpWizard"_qs] = [&](QDialog &d) {
        d.show();
        pump();
        behind = bar->value();
        return std::optional<int>(2);
    };
    form->FileExport->trigger();
    pump();
    ASSERT_EQ(forms.runs[u"ExpWizard"_qs], 1);
    EXPECT_EQ(ds->FieldByName(u"CODE"_qs)->AsString(), first);
    EXPECT_EQ(behind, bar->minimum());
    EXPECT_EQ(bar->value(), bar->minimum()) << "maximum " << bar->maximum();
    // a step down and back up by the keys
    form->DBGrid->setFocus();
    QTest::keyClick(form->DBGrid, Qt::Key_Down);
    QTest::keyClick(form->DBGrid, Qt::Key_Up);
    pump();
    EXPECT_EQ(ds->FieldByName(u"CODE"_qs)->AsString(), first);
    EXPECT_EQ(bar->value(), bar->minimum());
    // and the last record at the bottom, reached again by a step up and down
    QTest::keyClick(form->DBGrid, Qt::Key_End, Qt::ControlModifier);
    pump();
    ASSERT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(form->DBGrid, Qt::Key_Up);
    QTest::keyClick(form->DBGrid, Qt::Key_Down);
    pump();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// File/Import into an Access-type table on a full disk names the database file in what it says,
// as the dBase road names its table file.
TEST_F(MainImportTest, AFullDiskOnAnAccessImportNamesTheFile)
{
    testsupport::SmallDisk disk(1 << 20);
    WEX_REQUIRE_SMALL_DISK(disk);
    form.reset();
    dir.write(u"prog/wide.flt"_qs, "[FILTER]\r\nNAME=Wide parts\r\nFileExtension=.WID\r\nType=FIXED\r\nFilterType=0\r\n"
                                   "[IMPORT]\r\nCODE=S,6\r\nNAME=S,6\r\nQTY=N,2\r\n");
    const QString mdb = disk.file(u"shop.mdb"_qs);
    QFile::copy(wraptest::makeAccessDb(dir, u"shop.mdb"_qs,
                                       {u"CREATE TABLE PARTS (ID COUNTER PRIMARY KEY, CODE TEXT(10) UNIQUE, NAME TEXT(20), QTY INTEGER)"_qs,
                                        u"INSERT INTO PARTS (CODE, NAME, QTY) VALUES ('C1', 'Name 1', 10)"_qs}),
                mdb);
    startWith({mdb + u";PARTS"_qs});
    ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    QByteArray lines;
    for (int i = 0; i < 2000; ++i)
        lines += QStringLiteral("N%1Added  5\r\n").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
    chooseFile(dir.write(u"data/in.wid"_qs, lines));
    wex::gui::ScriptedAnswers shown;
    shown.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
    Forms forms;
    forms.steps[u"Impwizard"_qs] = [](QDialog &d) {
        static_cast<TImpwizard &>(d).NextBtn->click();
        return resultOf(d);
    };
    forms.steps[u"ImportSetupForm"_qs] = importEveryFieldByCode;
    QString log;
    forms.steps[u"ImportForm"_qs] = [&](QDialog &d) {
        auto &f = static_cast<TImportForm &>(d);
        disk.leaveFree(0);
        f.StartBtn->click();
        log = f.LogMemo->toPlainText();
        disk.leaveFree(-1);
        f.CancelBtn->click();
        return resultOf(d);
    };
    form->FileImport->trigger();
    ASSERT_EQ(forms.runs[u"ImportForm"_qs], 1);
    QStringList said{log};
    for (const auto &m : shown.asked())
        said << m.text;
    const QString all = said.join(u'\n');
    EXPECT_TRUE(all.contains(u"The disk is full."_qs)) << all.left(400).toStdString();
    EXPECT_TRUE(all.contains(u"File: "_qs + mdb)) << all.left(400).toStdString();
}
