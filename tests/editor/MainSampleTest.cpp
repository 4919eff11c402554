// The program as run.sh starts it: the sample maker's database opened from the command line with
// the data folder switch. Every mode of the main window is reached on it and rendered as
// wexdb-mode-*.png into WEX_RENDER_DIR when it is set, where its look is checked by eye.
#include "MainTreeFixtures.h"
#include "support/TestSupport.h"

#include "core/db/filterdb.h"
#include "core/ui/CoolBar.h"
#include "views/DBRecordEdit.h"
#include "views/wexDBGrid.h"
#include "views/wexGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace maintest;

class MainSampleTest : public MainTreeTest
{
protected:
    // Makes the sample in a folder of the test and starts the window on it as run.sh does.
    void startOnSample()
    {
        sample = dir.file(u"sample"_qs);
        const QString program = QString::fromUtf8(WEX_BINARY_DIR) + u"/bin/wexsample"_qs;
        if (!QFileInfo(program).isExecutable())
            GTEST_SKIP() << "the sample maker is not part of this build";
        QProcess maker;
        maker.start(program, {sample});
        ASSERT_TRUE(maker.waitForFinished(60000));
        ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
        setProgramType();
        startWith({u"/N"_qs + sample, sample + u"/parts.dbf"_qs});
        ASSERT_TRUE(form->DBTable && form->DBTable->Active());
        form->resize(1000, 560);
        form->show();
        QApplication::processEvents();
    }
    void render(const char *mode)
    {
        QApplication::processEvents();
        const QImage shot = form->grab().toImage();
        EXPECT_EQ(shot.size(), form->size());
        testsupport::keepRender(shot, u"wexdb-mode-%1"_qs.arg(QLatin1String(mode)));
    }
    QString partNo() const { return form->BoundDataSet()->FieldByName(u"PARTNO"_qs)->AsString().trimmed(); }
    int shownCount() const
    {
        db::TDataSet *ds = form->BoundDataSet();
        int n = 0;
        for (ds->First(); !ds->Eof(); ds->Next())
            ++n;
        ds->First();
        return n;
    }
    QString sample;
};

// The first window shows the first record on the grid's first row: its record scroll bar stands
// at the top, also after the reads that follow the opening.
TEST_F(MainSampleTest, TheFirstWindowsScrollBarStandsAtTheTop)
{
    startOnSample();
    if (IsSkipped() || HasFatalFailure())
        return;
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    TwexDBGrid *grid = form->DBGrid;
    ASSERT_EQ(grid->GridModel()->ActiveRow(), 0);
    QScrollBar *bar = grid->RecordScrollBar();
    ASSERT_GT(bar->maximum(), bar->minimum());
    EXPECT_EQ(bar->value(), bar->minimum());
    // a step down moves it off the top
    QTest::keyClick(grid, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_GT(bar->value(), bar->minimum());
}

TEST_F(MainSampleTest, TheSampleOpensWithItsTreeMenuOnTheRoot)
{
    startOnSample();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(form->MenuShow->isChecked());
    ASSERT_TRUE(form->TreeMenu->Active());
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    // the tree starts on its root: the parts without a code
    ASSERT_TRUE(form->TreeMenu->currentItem());
    EXPECT_EQ(form->TreeMenu->currentItem(), form->TreeMenu->topLevelItem(0));
    EXPECT_EQ(shownCount(), 2);
    EXPECT_TRUE(partNo().startsWith(u"Z-900"_qs));
    render("start");
    // four groups under the root; the grid shows the first group's parts
    EXPECT_EQ(nodeTexts().mid(1, 5), (QStringList{u"Protection"_qs, u"Circuit breakers 1-pole"_qs,
                                                  u"Circuit breakers 3-pole"_qs, u"Residual current devices"_qs,
                                                  u"Fuses"_qs}));
    select(u"01"_qs);
    EXPECT_EQ(shownCount(), 4);
    select(u"02.02"_qs);
    EXPECT_EQ(shownCount(), 2);
    EXPECT_TRUE(partNo().startsWith(u"B-200"_qs));
    render("tree");

    form->MenuShow->trigger();
    ASSERT_TRUE(form->TreeMenuPanel->isHidden());
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    EXPECT_EQ(shownCount(), 15);
    render("table");
}

TEST_F(MainSampleTest, TheSampleInEachModeOfTheWindow)
{
    startOnSample();
    if (IsSkipped() || HasFatalFailure())
        return;

    // the record view on a point's record
    select(u"01.03"_qs);
    form->acRecordView->trigger();
    EXPECT_TRUE(form->acRecordView->isChecked());
    EXPECT_FALSE(form->DBRecordEdit->isHidden());
    EXPECT_EQ(partNo(), u"A-1004"_qs);
    render("record");
    form->acRecordView->trigger();
    EXPECT_TRUE(form->DBRecordEdit->isHidden());

    // the one part whose code no point has
    form->MenuHiddenRecord->trigger();
    ASSERT_TRUE(form->MenuHiddenRecord->isChecked());
    EXPECT_FALSE(form->CheckListPanel->isHidden());
    EXPECT_EQ(form->CheckListGrid->Cells(0, 1).trimmed(), u"05.01"_qs);
    EXPECT_EQ(shownCount(), 1);
    EXPECT_EQ(partNo(), u"E-5001"_qs);
    // the tree is inactive meanwhile, and looks it
    EXPECT_FALSE(form->TreeMenu->Active());
    const QColor inactive = QApplication::palette(form->TreeMenu).color(QPalette::Disabled, QPalette::Text);
    ASSERT_NE(inactive, QColor(Qt::black));
    EXPECT_EQ(form->TreeMenu->palette().color(QPalette::Active, QPalette::Text), inactive);
    render("hidden");
    form->MenuHiddenRecord->trigger();
    EXPECT_TRUE(form->CheckListPanel->isHidden());

    // the filter state with the duplicate list of the link codes
    form->acDatasetFilter->trigger();
    ASSERT_EQ(form->state, psFilter);
    form->FilterField->setCurrentIndex(form->FilterField->findText(u"MENULINK"_qs));
    form->FilterFunction->setCurrentIndex(form->dbFilter->GetFunctionIndex(fidDobbeltRecords));
    form->FilterRunToolBtn->trigger();
    EXPECT_FALSE(form->CheckListPanel->isHidden());
    EXPECT_EQ(form->CheckListGrid->RowCount(), 4); // title and 01.01, 02.02, 03.01
    EXPECT_EQ(shownCount(), 2);
    render("filter");
    // a function of two values over a number field
    form->FilterField->setCurrentIndex(form->FilterField->findText(u"PRICE"_qs));
    form->FilterFunction->setCurrentIndex(form->FilterFunction->findText(LangText(355)));
    ASSERT_EQ(form->dbFilter->GetFunctionValuesCount(form->FilterFunction->currentIndex()), 2);
    form->FilterEdit->setText(u"10"_qs);
    form->FilterEdit2->setText(u"50"_qs);
    ASSERT_TRUE(form->FilterRunToolBtn->isEnabled());
    form->FilterRunToolBtn->trigger();
    EXPECT_TRUE(form->CheckListPanel->isHidden());
    EXPECT_EQ(shownCount(), 7);
    EXPECT_TRUE(form->DeleteFilterRecordsToolBtn->isEnabled());
    render("filter-values");
    form->acDatasetFilter->trigger();
    EXPECT_EQ(form->state, psNormal);
    // back on the point the tree stood on, with its records
    ASSERT_TRUE(form->TreeMenu->currentItem());
    EXPECT_EQ(TDBTreeViewMenu::PointOf(form->TreeMenu->currentItem())->link, u"01.03"_qs);
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
    EXPECT_EQ(shownCount(), 1);
    EXPECT_EQ(partNo(), u"A-1004"_qs);
}

TEST_F(MainSampleTest, EditingUnderTheTreeOnTheSample)
{
    startOnSample();
    if (IsSkipped() || HasFatalFailure())
        return;
    select(u"03.02"_qs);
    ASSERT_EQ(shownCount(), 1);

    // a new part under the selected point: its link is the point's code when posted
    form->acDataSetInsert->trigger();
    db::TDataSet *ds = form->BoundDataSet();
    ASSERT_EQ(ds->State(), db::dsInsert);
    EXPECT_EQ(form->StatusLabel->text(), LangText(321));
    EXPECT_TRUE(form->DBNavigator4->ButtonOf(TDBNavigator::nbPost)->isVisibleTo(form->DBNavigator4));
    ds->FieldByName(u"PARTNO"_qs)->SetAsString(u"C-3004"_qs);
    ds->FieldByName(u"NAME"_qs)->SetAsString(u"Busbar Cu 20x5 mm"_qs);
    render("insert");
    form->DBNavigator4->ButtonOf(TDBNavigator::nbPost)->click();
    ASSERT_EQ(ds->State(), db::dsBrowse);
    EXPECT_EQ(form->StatusLabel->text(), LangText(320));
    EXPECT_EQ(shownCount(), 2);
    bool found = false;
    for (ds->First(); !ds->Eof(); ds->Next())
        if (partNo() == u"C-3004"_qs) {
            found = true;
            EXPECT_EQ(ds->FieldByName(u"MENULINK"_qs)->AsString().trimmed(), u"03.02"_qs);
            break;
        }
    EXPECT_TRUE(found);

    // a soft-deleted part stays in view, marked, and can be brought back
    ASSERT_TRUE(form->acViewDeleted->isChecked());
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1);
        form->acDataSetDelete->trigger();
        EXPECT_EQ(answers.unanswered(), 0);
    }
    EXPECT_EQ(shownCount(), 2);
    for (ds->First(); !ds->Eof() && partNo() != u"C-3004"_qs; ds->Next()) {
    }
    ASSERT_FALSE(ds->Eof());
    EXPECT_TRUE(form->acUndeleteRecord->isEnabled());
    EXPECT_FALSE(form->UndeleteBtn->isHidden());
    render("deleted");
    // the state panel holds its texts and buttons with no gap between them
    EXPECT_LE(form->DBNavigator4->x(), form->StatusLabel->x() + form->StatusLabel->sizeHint().width() + 8);
    form->acUndeleteRecord->trigger();
    EXPECT_FALSE(form->acUndeleteRecord->isEnabled());
}

// The export wizard opened from the File menu and closed leaves the current record where it was
// and the record scroll bar's thumb with it: at the top on the first record, under the tree and
// on the whole table.
TEST_F(MainSampleTest, TheExportWizardLeavesTheScrollThumbOnTheCurrentRecord)
{
    ImpExpEntries() = DefaultImpExpEntries();
    startOnSample();
    if (IsSkipped() || HasFatalFailure())
        return;
    TwexDBGrid *grid = form->DBGrid;
    QScrollBar *bar = grid->RecordScrollBar();
    QMenu *fileMenu = nullptr;
    for (QObject *o : form->FileExport->associatedObjects())
        if (auto *m = qobject_cast<QMenu *>(o))
            fileMenu = m;
    ASSERT_TRUE(fileMenu);
    for (const bool tree : {true, false}) {
        SCOPED_TRACE(tree ? "under the tree" : "the whole table");
        if (!tree) {
            form->MenuShow->trigger();
            ASSERT_TRUE(form->TreeMenuPanel->isHidden());
        }
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        form->BoundDataSet()->First();
        QApplication::processEvents();
        const QString first = partNo();
        ASSERT_GT(bar->maximum(), bar->minimum());
        ASSERT_EQ(bar->value(), bar->minimum());
        int shown = 0, behind = -1;
        wex::gui::ScopedModalScript script{[&](QDialog &d) -> std::optional<int> {
            if (d.objectName() != u"ExpWizard"_qs)
                return 2;
            ++shown;
            d.show();
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            behind = bar->value();
            d.reject();
            return 2;
        }};
        fileMenu->popup(form->mapToGlobal(QPoint(10, 10)));
        QApplication::processEvents();
        ASSERT_TRUE(fileMenu->isVisible());
        ASSERT_TRUE(form->FileExport->isVisible() && form->FileExport->isEnabled());
        fileMenu->setActiveAction(form->FileExport);
        QTest::keyClick(fileMenu, Qt::Key_Return);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        ASSERT_EQ(shown, 1);
        EXPECT_EQ(partNo(), first);
        EXPECT_EQ(grid->GridModel()->ActiveRow(), 0);
        EXPECT_EQ(behind, bar->minimum());
        EXPECT_EQ(bar->value(), bar->minimum()) << "maximum " << bar->maximum();
    }
}
