// The program as run.sh starts it: the sample maker's database opened from the command line with
// the data folder switch. Every mode of the main window is reached on it and rendered to
// /tmp/wexdb-mode-*.png, where its look is checked by eye.
#include "MainTreeFixtures.h"

#include "core/db/filterdb.h"
#include "core/ui/CoolBar.h"
#include "views/DBRecordEdit.h"
#include "views/wexDBGrid.h"
#include "views/wexGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>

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
        shot.save(u"/tmp/wexdb-mode-%1.png"_qs.arg(QLatin1String(mode)));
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

TEST_F(MainSampleTest, TheSampleOpensWithItsTreeMenuOnTheFirstPoint)
{
    startOnSample();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(form->MenuShow->isChecked());
    ASSERT_TRUE(form->TreeMenu->Active());
    EXPECT_FALSE(form->TreeMenuPanel->isHidden());
    EXPECT_EQ(form->BoundDataSet(), form->TreeMenu->DataSet());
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
    EXPECT_EQ(shownCount(), 13);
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
    EXPECT_EQ(shownCount(), 6);
    EXPECT_TRUE(form->DeleteFilterRecordsToolBtn->isEnabled());
    render("filter-values");
    form->acDatasetFilter->trigger();
    EXPECT_EQ(form->state, psNormal);
}
