// The filter state of the main window: entering and leaving it, filter runs, the duplicate list
// with the records of the selected value, and deleting every filtered record.
#include "MainDataFixtures.h"

#include "core/db/filterdb.h"
#include "core/ui/CoolBar.h"
#include "core/ui/Language.h"
#include "core/ui/WeXToolBar.h"
#include "platform/db/DBError.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "views/wexGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

using namespace maintest;
using wex::gui::ScriptedAnswers;

namespace
{

QStringList checkListValues(TMainForm *f)
{
    QStringList out;
    for (int r = 1; r < f->CheckListGrid->RowCount(); ++r)
        out << f->CheckListGrid->Cells(0, r);
    return out;
}

QAction *popupItem(TMainForm *f, const char *name)
{
    return f->findChild<QAction *>(QLatin1String(name));
}

} // namespace

class MainFilterTest : public MainDataTest
{
protected:
    void enterFilter() { maintest::enterFilter(form.get()); }
    void choose(const QString &field, TSQLFunctionID id, const QString &v1 = {}, const QString &v2 = {})
    {
        chooseFilter(form.get(), field, id, v1, v2);
    }
    void chooseIndex(const QString &field, int function, const QString &v1 = {}, const QString &v2 = {})
    {
        chooseFilterAt(form.get(), field, function, v1, v2);
    }
    int functionAt(int textNo) const { return filterFunctionAt(form.get(), textNo); }
    // Chooses and runs a filter with the run button.
    void runFilter(const QString &field, TSQLFunctionID id, const QString &v1 = {}, const QString &v2 = {})
    {
        choose(field, id, v1, v2);
        form->FilterRunToolBtn->trigger();
    }
};

TEST_P(MainFilterTest, EnteringAndLeavingSwitchesToolBarsCommandsAndData)
{
    openData();
    EXPECT_FALSE(form->CoolBar1->Band(1).Visible);
    EXPECT_TRUE(form->Menu1->menuAction()->isEnabled());
    enterFilter();
    EXPECT_TRUE(form->FunctionFilter->isChecked());
    EXPECT_TRUE(form->CoolBar1->Band(1).Visible);
    EXPECT_FALSE(form->TreeMenuPanel->isVisibleTo(form.get()));
    EXPECT_FALSE(form->CheckListPanel->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Menu1->menuAction()->isEnabled());
    for (QAction *a : {form->FileEmpty, form->FileDelete, form->FileProperties, form->FileImport, form->FilePack,
                       form->FileUpdateIndex, form->EditSort})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(popupItem(form.get(), "DBGridMoveTOMenu")->isVisible());
    EXPECT_FALSE(popupItem(form.get(), "DBGridInsertRecord")->isVisible());
    EXPECT_FALSE(form->DeleteFilterRecordsToolBtn->isEnabled());
    // the function list is the filter query's, in its order
    QStringList names;
    form->dbFilter->GetFunctionNames(names);
    ASSERT_EQ(form->FilterFunction->count(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(form->FilterFunction->itemText(i), names[i]);
    QStringList fields;
    form->DBTable->GetFieldNames(fields);
    EXPECT_EQ(form->FilterField->count(), fields.size());
    // the grid keeps the table until the first run
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());

    ASSERT_NO_FATAL_FAILURE(leaveFilter(form.get()));
    EXPECT_FALSE(form->FunctionFilter->isChecked());
    EXPECT_FALSE(form->CoolBar1->Band(1).Visible);
    EXPECT_TRUE(form->Menu1->menuAction()->isEnabled());
    EXPECT_TRUE(form->FileProperties->isEnabled());
    EXPECT_TRUE(popupItem(form.get(), "DBGridInsertRecord")->isVisible());
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    EXPECT_EQ(form->RecordNoLabel->text(), LangText(173));
}

TEST_P(MainFilterTest, ValueEditsFollowTheFunctionAndTheRunButtonTheirTexts)
{
    openData();
    enterFilter();
    const struct {
        int function;  // text number of the function
        int values;    // value edits shown
    } cases[] = {{347, 1}, {355, 2}, {365, 0}, {361, 1}};
    for (const auto &c : cases) {
        const int at = functionAt(c.function);
        ASSERT_GE(at, 0) << c.function;
        chooseIndex(u"NAME"_qs, at);
        SCOPED_TRACE(c.function);
        EXPECT_EQ(!form->Edit1Panel->isHidden(), c.values >= 1);
        EXPECT_EQ(!form->EditAndPanel->isHidden(), c.values == 2);
        EXPECT_EQ(!form->Edit2Panel->isHidden(), c.values == 2);
        // without values the run is possible at once, with values only once they are typed
        EXPECT_EQ(form->FilterRunToolBtn->isEnabled(), c.values == 0);
        form->FilterEdit->setText(u"x"_qs);
        EXPECT_EQ(form->FilterRunToolBtn->isEnabled(), c.values <= 1);
        form->FilterEdit2->setText(u"y"_qs);
        EXPECT_TRUE(form->FilterRunToolBtn->isEnabled());
    }
    // the width is kept between one and two values: the tool buttons stay put
    chooseIndex(u"NAME"_qs, functionAt(347));
    const int one = form->Panel2->width();
    chooseIndex(u"NAME"_qs, functionAt(355));
    EXPECT_EQ(form->Panel2->width(), one);
    chooseIndex(u"NAME"_qs, functionAt(365));
    EXPECT_LT(form->Panel2->width(), one);
}

TEST_P(MainFilterTest, RunShowsTheMatchingRecordsAndCounts)
{
    openData();
    enterFilter();
    choose(u"CODE"_qs, fidEqual, u"D"_qs);
    ASSERT_TRUE(form->FilterRunToolBtn->isEnabled());
    ScriptedAnswers answers;
    form->FilterRunToolBtn->trigger();
    EXPECT_TRUE(answers.asked().isEmpty()) << texts(answers).join(u'|').toStdString();
    ASSERT_EQ(form->BoundDataSet(), form->dbFilter->Dataset());
    EXPECT_EQ(shownValues(u"NAME"_qs), (QStringList{u"Delta"_qs, u"Delta two"_qs}));
    EXPECT_EQ(form->DBGrid->toolTip(), rtl::Format(LangText(372), 2));
    EXPECT_EQ(form->DBRecordEdit->toolTip(), rtl::Format(LangText(372), 2));
    EXPECT_EQ(form->DBGrid->SelectedField()->FieldName(), u"CODE"_qs);
    EXPECT_TRUE(form->DeleteFilterRecordsToolBtn->isEnabled());
    EXPECT_TRUE(form->RecOfLabel->text().contains(u'2')) << form->RecOfLabel->text().toStdString();
    // run once per value: the button comes back when the value or the case choice changes
    EXPECT_FALSE(form->FilterRunToolBtn->isEnabled());
    form->acCaseSentive->trigger();
    EXPECT_TRUE(form->FilterRunToolBtn->isEnabled());
    // the last run is remembered
    EXPECT_EQ(form->LastFilterField, u"CODE"_qs);
    EXPECT_EQ(form->LastFilterFunction, form->dbFilter->GetFunctionIndex(fidEqual));
    EXPECT_EQ(form->LastFilterValue1, u"D"_qs);

    // case: ignored unless asked for, on string fields
    form->acCaseSentive->setChecked(false);
    runFilter(u"CODE"_qs, fidEqual, u"b"_qs);
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"2"_qs, u"5"_qs}));
    form->acCaseSentive->trigger(); // checks it and allows the run again
    ASSERT_TRUE(form->acCaseSentive->isChecked());
    form->FilterRunToolBtn->trigger();
    EXPECT_EQ(shownValues(u"QTY"_qs), QStringList{u"5"_qs});

    // two values
    chooseIndex(u"QTY"_qs, functionAt(355), u"3"_qs, u"5"_qs);
    form->FilterRunToolBtn->trigger();
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"3"_qs, u"4"_qs, u"5"_qs}));
}

// On an SQL database a title click sorts the filter result like the table, ascending then
// descending.
TEST_P(MainFilterTest, ATitleClickSortsTheFilterResultOnAnSqlDatabase)
{
    if (GetParam() != TableKind::Embedded)
        GTEST_SKIP() << "title clicks on dBase and Paradox follow the table's indexes";
    openData();
    form->show();
    enterFilter();
    runFilter(u"CODE"_qs, fidEqual, u"D"_qs);
    ASSERT_EQ(form->BoundDataSet(), form->dbFilter->Dataset());
    ASSERT_EQ(shownValues(u"NAME"_qs), (QStringList{u"Delta"_qs, u"Delta two"_qs}));
    ASSERT_NO_FATAL_FAILURE(clickTitle(form.get(), u"QTY"_qs));
    EXPECT_EQ(form->dbFilter->Sort(), u"QTY ASC"_qs);
    clickTitle(form.get(), u"QTY"_qs);
    EXPECT_EQ(form->dbFilter->Sort(), u"QTY DESC"_qs);
    EXPECT_EQ(shownValues(u"NAME"_qs), (QStringList{u"Delta two"_qs, u"Delta"_qs}));
    EXPECT_EQ(form->BoundDataSet(), form->dbFilter->Dataset());
}

TEST_P(MainFilterTest, ValueIsBoundNotSpliced)
{
    openData();
    enterFilter();
    // a quote in the value is a character to look for, never SQL
    choose(u"NAME"_qs, fidEqual, u"x' OR '1'='1"_qs);
    ScriptedAnswers answers;
    answers.answer(1);
    form->FilterRunToolBtn->trigger();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, LangText(374));
    EXPECT_EQ(answers.last().caption, LangText(24));
    EXPECT_EQ(form->RecNoEdit->text(), u"0"_qs);
    EXPECT_EQ(form->BoundDataSet(), form->dbFilter->Dataset());
    EXPECT_TRUE(shownValues(u"NAME"_qs).isEmpty());
    EXPECT_FALSE(form->DeleteFilterRecordsToolBtn->isEnabled());
    EXPECT_EQ(tableValues(u"CODE"_qs).size(), dataRows().size());
}

TEST_P(MainFilterTest, FailedRunSaysWhyAndLeavesTheGridUnbound)
{
    openData();
    enterFilter();
    // a list with an unclosed quote cannot be read
    chooseIndex(u"CODE"_qs, functionAt(353), u"'A, 'B"_qs);
    ScriptedAnswers answers;
    answers.answer(1);
    form->FilterRunToolBtn->trigger();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, LangText(21));
    const QString prefix = LangText(377).section(u"%s"_qs, 0, 0);
    EXPECT_TRUE(answers.last().text.startsWith(prefix)) << answers.last().text.toStdString();
    EXPECT_EQ(form->BoundDataSet(), nullptr);
    EXPECT_FALSE(form->DeleteFilterRecordsToolBtn->isEnabled());
    // a good run binds it again
    chooseIndex(u"CODE"_qs, functionAt(353), u"'A', 'C'"_qs);
    form->FilterRunToolBtn->trigger();
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"1"_qs, u"3"_qs, u"4"_qs}));
}

// The window at its first size (no saved geometry) is widened as the filter bar comes, as far as
// the screen allows; where the screen is narrower than the bar the field lists and the value
// edits give way, so that the bar's buttons show whole. The test runs on the offscreen screen
// and again on the screens CMakeLists.txt names.
TEST_P(MainFilterTest, TheFilterBarsButtonsShowWholeInTheFirstWindow)
{
    openData();
    form->resize(733, 526 + form->menuBar()->sizeHint().height());
    form->show();
    QApplication::processEvents();
    const QRect screen = form->screen()->availableGeometry();
    if (const QString want = qEnvironmentVariable("WEX_TEST_SCREEN"); !want.isEmpty())
        ASSERT_EQ(u"%1x%2"_qs.arg(screen.width()).arg(screen.height()), want) << "the screen was not set up";
    enterFilter();
    form->FilterFunction->setCurrentIndex(functionAt(355)); // two values
    QApplication::processEvents();
    // the bar's own width: the lists and two value edits
    const int designed = form->FilterPanel->sizeHint().width() + 2 * form->Edit2Panel->sizeHint().width() +
                         form->EditAndPanel->sizeHint().width() + 8;
    EXPECT_LE(form->frameGeometry().width(), screen.width());
    if (form->Panel2->width() < designed)
        EXPECT_EQ(form->frameGeometry().width(), screen.width())
            << "the panel gives way on a full-width window only";
    else
        EXPECT_EQ(form->Panel2->width(), designed);
    for (QAction *a : {form->CaseSentiveToolBtn, form->FilterRunToolBtn, form->DeleteFilterRecordsToolBtn}) {
        QWidget *button = form->FilterToolBar->widgetForAction(a);
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->isVisible()) << a->objectName().toStdString();
        const QRect r(button->mapTo(form.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(form->rect().contains(r)) << a->objectName().toStdString() << " at " << r.x() << "+"
                                              << r.width() << " in " << form->width();
        EXPECT_TRUE(form->FilterToolBar->rect().contains(QRect(button->pos(), button->size())));
    }
    // the lists and edits stay usable
    for (QWidget *w : std::initializer_list<QWidget *>{form->FilterField, form->FilterFunction,
                                                       form->FilterEdit, form->FilterEdit2}) {
        EXPECT_GE(w->width(), 70) << w->objectName().toStdString();
        EXPECT_TRUE(form->rect().contains(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size())))
            << w->objectName().toStdString();
    }
    testsupport::keepRender(*form, u"main-filter-bar-%1x%2"_qs.arg(screen.width()).arg(screen.height()));
}

// The record box counts a filter's records by their place in its result, as the count beside it
// does ("2 of 2", not the table's record number 7), and goes to a place typed into it.
TEST_P(MainFilterTest, RecordBoxCountsTheFiltersOwnRecords)
{
    openData();
    enterFilter();
    runFilter(u"CODE"_qs, fidEqual, u"D"_qs);
    db::TDataSet *ds = form->BoundDataSet();
    ASSERT_TRUE(ds && ds == form->dbFilter->Dataset());
    ds->Last();
    EXPECT_EQ(form->RecNoEdit->text(), u"2"_qs);
    EXPECT_EQ(form->RecOfLabel->text(), rtl::Format(LangText(172), 2));
    ds->First();
    EXPECT_EQ(form->RecNoEdit->text(), u"1"_qs);
    form->RecNoEdit->setFocus();
    form->RecNoEdit->selectAll();
    QTest::keyClicks(form->RecNoEdit, u"2"_qs);
    QTest::keyClick(form->RecNoEdit, Qt::Key_Return);
    EXPECT_EQ(ds->FieldByName(u"QTY"_qs)->AsInteger(), 7);
    EXPECT_EQ(form->RecNoEdit->text(), u"2"_qs);
}

TEST_P(MainFilterTest, DuplicateListShowsRepeatedValuesAndTheirRecords)
{
    openData();
    enterFilter();
    form->acCaseSentive->setChecked(false);
    form->SearchToolBtn->setEnabled(true);
    choose(u"CODE"_qs, fidDobbeltRecords);
    // choosing duplicates turns case-sensitive comparison on and the find button off
    EXPECT_TRUE(form->acCaseSentive->isChecked());
    EXPECT_FALSE(form->SearchToolBtn->isEnabled());
    EXPECT_TRUE(form->Edit1Panel->isHidden());
    ScriptedAnswers answers;
    form->FilterRunToolBtn->trigger();
    EXPECT_TRUE(answers.asked().isEmpty()) << texts(answers).join(u'|').toStdString();
    EXPECT_TRUE(form->CheckListPanel->isVisibleTo(form.get()));
    EXPECT_EQ(form->CheckListGrid->Cells(0, 0), rtl::Format(LangText(378), u"CODE"_qs));
    EXPECT_EQ(checkListValues(form.get()), (QStringList{u"A"_qs, u"D"_qs}));
    EXPECT_EQ(form->CheckListGrid->Row(), 1);
    // the first value's records
    ASSERT_EQ(form->BoundDataSet(), form->dbFilter->Dataset());
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"1"_qs, u"3"_qs}));
    EXPECT_EQ(form->DBGrid->toolTip(), rtl::Format(LangText(373), 2, u"CODE"_qs, u"A"_qs));
    EXPECT_EQ(form->CheckListGrid->toolTip(), form->DBGrid->toolTip());
    EXPECT_FALSE(form->DeleteFilterRecordsToolBtn->isEnabled());
    // the duplicates run has no values: it may run again at once
    EXPECT_TRUE(form->FilterRunToolBtn->isEnabled());

    // selecting another value shows its records
    form->CheckListGrid->setCurrentCell(2, 0);
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"6"_qs, u"7"_qs}));
    EXPECT_EQ(form->DBGrid->toolTip(), rtl::Format(LangText(373), 2, u"CODE"_qs, u"D"_qs));

    // without case: B and b are one value
    form->acCaseSentive->setChecked(false);
    form->FilterRunToolBtn->trigger();
    EXPECT_EQ(checkListValues(form.get()), (QStringList{u"A"_qs, u"B"_qs, u"D"_qs}));
    form->CheckListGrid->setCurrentCell(2, 0);
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"2"_qs, u"5"_qs}));

    // an ordinary run hides the list again
    runFilter(u"CODE"_qs, fidEqual, u"C"_qs);
    EXPECT_FALSE(form->CheckListPanel->isVisibleTo(form.get()));
    EXPECT_TRUE(form->SearchToolBtn->isEnabled());

    // leaving resets the list and the hints
    choose(u"CODE"_qs, fidDobbeltRecords);
    form->acDatasetFilter->trigger();
    EXPECT_EQ(form->CheckListGrid->RowCount(), 2);
    EXPECT_TRUE(form->CheckListGrid->Cells(0, 1).isEmpty());
    EXPECT_TRUE(form->DBGrid->toolTip().isEmpty());
    EXPECT_TRUE(form->SearchToolBtn->isEnabled());
}

// Another value clicked in the duplicate list: the status bar names that value's records, not
// the first one's.
TEST_P(MainFilterTest, TheStatusBarNamesTheDuplicateValuePicked)
{
    openData();
    enterFilter();
    choose(u"CODE"_qs, fidDobbeltRecords);
    form->show();
    QApplication::setActiveWindow(form.get());
    ScriptedAnswers answers;
    form->FilterRunToolBtn->trigger();
    ASSERT_EQ(checkListValues(form.get()), (QStringList{u"A"_qs, u"D"_qs}));
    QApplication::processEvents();
    const auto clickValue = [this](int row) {
        QWidget *cells = form->CheckListGrid->viewport();
        const QRect r = form->CheckListGrid->visualRect(form->CheckListGrid->model()->index(row, 0));
        QTest::mouseClick(cells, Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    };
    clickValue(1);
    ASSERT_TRUE(form->CheckListGrid->hasFocus());
    EXPECT_EQ(form->HintPanel->text(), rtl::Format(LangText(373), 2, u"CODE"_qs, u"A"_qs));
    clickValue(2);
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"6"_qs, u"7"_qs}));
    EXPECT_EQ(form->HintPanel->text(), rtl::Format(LangText(373), 2, u"CODE"_qs, u"D"_qs));
    testsupport::keepRender(*form->StatusBar1, u"main-status-bar-duplicate"_qs);
    EXPECT_TRUE(answers.asked().isEmpty()) << texts(answers).join(u'|').toStdString();
}

// After a filter run, a duplicate run on another field and a click on another listed value, the
// grid's columns never point at the fields the reopened result freed, and the checked field's
// column is the current one.
TEST_P(MainFilterTest, AnotherDuplicateValueAfterAFilterRunKeepsTheGridOnLiveFields)
{
    openData();
    enterFilter();
    runFilter(u"NAME"_qs, fidQuery, u"a"_qs);
    ASSERT_EQ(form->BoundDataSet(), form->dbFilter->Dataset());
    choose(u"CODE"_qs, fidDobbeltRecords);
    form->FilterRunToolBtn->trigger();
    ASSERT_EQ(checkListValues(form.get()), (QStringList{u"A"_qs, u"D"_qs}));
    db::TDataSet *ds = form->dbFilter->Dataset();
    ASSERT_EQ(form->BoundDataSet(), ds);
    QStringList names;
    for (int c = 0; c < form->DBGrid->DataColumnCount(); ++c)
        names << form->DBGrid->ColumnField(c)->FieldName();
    selectColumn(u"QTY"_qs);
    // as the reopened result is there, before the window takes it up again
    int opened = 0;
    QStringList stale;
    const db::TDataSetNotifyEvent before = ds->AfterOpen;
    ds->AfterOpen = [&](db::TDataSet *d) {
        if (before)
            before(d);
        ++opened;
        for (int c = 0; c < form->DBGrid->DataColumnCount(); ++c) {
            db::TField *f = form->DBGrid->ColumnField(c);
            // only pointers are compared: a freed field is not read
            if (f && (d->Fields().IndexOf(f) < 0 || f->FieldName() != names.value(c)))
                stale << names.value(c);
        }
    };
    form->CheckListGrid->setCurrentCell(2, 0);
    ds->AfterOpen = before;
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u',').toStdString();
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"6"_qs, u"7"_qs}));
    EXPECT_EQ(form->DBGrid->SelectedField(), ds->FieldByName(u"CODE"_qs));
    EXPECT_EQ(form->DBGrid->toolTip(), rtl::Format(LangText(373), 2, u"CODE"_qs, u"D"_qs));
    for (int c = 0; c < form->DBGrid->DataColumnCount(); ++c)
        EXPECT_EQ(form->DBGrid->ColumnField(c), ds->FieldByName(names.value(c))) << c;
    // and back to the first value
    form->CheckListGrid->setCurrentCell(1, 0);
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"1"_qs, u"3"_qs}));
    EXPECT_EQ(form->DBGrid->SelectedField(), ds->FieldByName(u"CODE"_qs));
}

TEST_P(MainFilterTest, FieldWithoutDuplicatesSaysSoAndShowsNothing)
{
    openData();
    enterFilter();
    choose(u"QTY"_qs, fidDobbeltRecords);
    ScriptedAnswers answers;
    answers.answer(1);
    form->FilterRunToolBtn->trigger();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, LangText(374));
    EXPECT_EQ(form->BoundDataSet(), nullptr);
    EXPECT_EQ(form->CheckListGrid->RowCount(), 2);
    EXPECT_TRUE(form->CheckListGrid->Cells(0, 1).isEmpty());
}

TEST_P(MainFilterTest, LastRunIsOfferedAgainOnEnteringAndKeptInTheIni)
{
    openData();
    enterFilter();
    runFilter(u"NAME"_qs, fidBeginWith, u"Del"_qs);
    EXPECT_EQ(shownValues(u"QTY"_qs), (QStringList{u"6"_qs, u"7"_qs}));
    form->acDatasetFilter->trigger();
    // the edits are changed outside the filter state; entering puts the last run back
    form->FilterEdit->setText(u"zz"_qs);
    form->FilterField->setCurrentIndex(0);
    enterFilter();
    EXPECT_EQ(form->FilterField->currentText(), u"NAME"_qs);
    EXPECT_EQ(form->FilterFunction->currentIndex(), form->dbFilter->GetFunctionIndex(fidBeginWith));
    EXPECT_EQ(form->FilterEdit->text(), u"Del"_qs);
    EXPECT_TRUE(form->FilterRunToolBtn->isEnabled());
    form->close();
    rtl::IniFile ini(programIni());
    EXPECT_EQ(ini.ReadString(u"Filter"_qs, u"Field"_qs, QString()), u"NAME"_qs);
    EXPECT_EQ(ini.ReadString(u"Filter"_qs, u"Value1"_qs, QString()), u"Del"_qs);
    EXPECT_EQ(ini.ReadInteger(u"Filter"_qs, u"Function"_qs, -1), form->LastFilterFunction);
}

TEST_P(MainFilterTest, DeletingTheFilteredRecordsAsksTwiceAndNeverPerRecord)
{
    openData();
    enterFilter();
    runFilter(u"CODE"_qs, fidEqual, u"A"_qs);
    ASSERT_EQ(shownValues(u"QTY"_qs), (QStringList{u"1"_qs, u"3"_qs}));
    db::TDataSet *ds = form->BoundDataSet();
    // the filter's dataset carries the table's single-record question
    ASSERT_TRUE(bool(ds->BeforeDelete));
    {
        // No to the second question keeps everything
        ScriptedAnswers answers;
        answers.answer(1).answer(2);
        form->DeleteFilterRecordsToolBtn->trigger();
        ASSERT_EQ(answers.asked().size(), 2);
        EXPECT_EQ(answers.asked()[0].text, rtl::Format(LangText(590), 2));
        EXPECT_EQ(answers.asked()[1].text, rtl::Format(LangText(591), 2));
        EXPECT_EQ(answers.asked()[0].caption, LangText(589));
        EXPECT_EQ(shownValues(u"QTY"_qs).size(), 2);
    }
    {
        ScriptedAnswers answers;
        answers.answer(1).answer(1);
        form->DeleteFilterRecordsToolBtn->trigger();
        EXPECT_EQ(answers.asked().size(), 2) << texts(answers).join(u'|').toStdString();
    }
    EXPECT_TRUE(shownValues(u"QTY"_qs).isEmpty());
    {
        // the question is back for single deletes
        ASSERT_TRUE(bool(ds->BeforeDelete));
        ScriptedAnswers answers;
        answers.answer(2);
        EXPECT_THROW(ds->BeforeDelete(ds), db::EAbort);
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, LangText(1));
    }
    form->acDatasetFilter->trigger();
    EXPECT_EQ(tableValues(u"QTY"_qs), (QStringList{u"2"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs}));
}

INSTANTIATE_TEST_SUITE_P(Tables, MainFilterTest,
                         ::testing::Values(TableKind::DBase, TableKind::Paradox, TableKind::Embedded), kindName);

// A table with a date field whose values repeat.
class MainFilterDateTest : public MainDataTest
{
protected:
    struct Row {
        QString code;
        QDate date;
        int qty;
    };
    static QList<Row> rows()
    {
        const QDate newYear(2015, 1, 1), march(2014, 3, 15), december(2014, 12, 2);
        return {{u"A"_qs, newYear, 1},  {u"B"_qs, march, 2},    {u"C"_qs, newYear, 3},
                {u"D"_qs, december, 4}, {u"E"_qs, march, 5},    {u"F"_qs, newYear, 6},
                {u"G"_qs, december, 7}, {u"H"_qs, QDate(2016, 1, 1), 8}, {u"I"_qs, newYear, 9}};
    }
    void openDates()
    {
        QString arg;
        if (GetParam() == TableKind::Embedded) {
            QStringList sql = {u"CREATE TABLE DATES (ID COUNTER PRIMARY KEY, CODE TEXT(10), DATO DATETIME, QTY INTEGER)"_qs};
            for (const Row &r : rows())
                sql << u"INSERT INTO DATES (CODE, DATO, QTY) VALUES ('%1', '%2 00:00:00', %3)"_qs.arg(
                           r.code, r.date.toString(Qt::ISODate))
                           .arg(r.qty);
            arg = wraptest::makeAccessDb(dir, u"dates.mdb"_qs, sql) + u";DATES"_qs;
        } else {
            const QString name = GetParam() == TableKind::DBase ? u"DATES.DBF"_qs : u"DATES.DB"_qs;
            auto t = edtest::createTableIn(dir.file(u"data"_qs), name,
                                           {{u"CODE"_qs, db::ftString, 10},
                                            {u"DATO"_qs, db::ftDate},
                                            {u"QTY"_qs, db::ftInteger, 6}});
            for (const Row &r : rows()) {
                t->Append();
                t->FieldByName(u"CODE"_qs)->SetAsString(r.code);
                t->FieldByName(u"DATO"_qs)->SetAsDateTime(r.date.startOfDay());
                t->FieldByName(u"QTY"_qs)->SetAsInteger(r.qty);
                t->Post();
            }
            t->Close();
            arg = QDir(dir.file(u"data"_qs)).filePath(name);
        }
        openTable(arg);
    }
};

// The repeated dates are listed in time order, and a listed date shows the records that hold it.
TEST_P(MainFilterDateTest, DuplicateDatesAreFoundAndListedInTimeOrder)
{
    openDates();
    ASSERT_FALSE(HasFatalFailure());
    maintest::enterFilter(form.get());
    chooseFilter(form.get(), u"DATO"_qs, fidDobbeltRecords);
    ScriptedAnswers answers;
    form->FilterRunToolBtn->trigger();
    EXPECT_TRUE(answers.asked().isEmpty()) << texts(answers).join(u'|').toStdString();
    const QStringList listed = checkListValues(form.get());
    ASSERT_EQ(listed.size(), 3) << listed.join(u'|').toStdString();
    const struct {
        QDate date;
        QStringList qty;
    } expected[] = {{QDate(2014, 3, 15), {u"2"_qs, u"5"_qs}},
                    {QDate(2014, 12, 2), {u"4"_qs, u"7"_qs}},
                    {QDate(2015, 1, 1), {u"1"_qs, u"3"_qs, u"6"_qs, u"9"_qs}}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(listed[i].toStdString());
        form->CheckListGrid->setCurrentCell(i + 1, 0);
        db::TDataSet *ds = form->BoundDataSet();
        ASSERT_EQ(ds, form->dbFilter->Dataset());
        QStringList qty = shownValues(u"QTY"_qs);
        qty.sort();
        EXPECT_EQ(qty, expected[i].qty);
        for (ds->First(); !ds->Eof(); ds->Next())
            EXPECT_EQ(ds->FieldByName(u"DATO"_qs)->AsDateTime().date(), expected[i].date);
        EXPECT_EQ(form->DBGrid->toolTip(),
                  rtl::Format(LangText(373), int(expected[i].qty.size()), u"DATO"_qs, listed[i]));
    }
    EXPECT_TRUE(answers.asked().isEmpty()) << texts(answers).join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tables, MainFilterDateTest,
                         ::testing::Values(TableKind::DBase, TableKind::Paradox, TableKind::Embedded), kindName);

// dBase keeps a deleted record in a result that shows deleted records.
class MainFilterDBaseTest : public MainFilterTest
{
};

TEST_P(MainFilterDBaseTest, DeletingWithDeletedRecordsShownEnds)
{
    openData();
    ASSERT_TRUE(form->acViewDeleted->isChecked());
    // one of the D records is soft-deleted before the filter runs
    {
        db::TDataSet *table = form->DBTable->Dataset();
        for (table->First(); !table->Eof(); table->Next())
            if (table->FieldByName(u"QTY"_qs)->AsInteger() == 7)
                break;
        ASSERT_FALSE(table->Eof());
        table->BeforeDelete = nullptr;
        table->Delete();
    }
    enterFilter();
    runFilter(u"CODE"_qs, fidEqual, u"D"_qs);
    db::TDataSet *ds = form->BoundDataSet();
    ASSERT_EQ(ds, form->dbFilter->Dataset());
    // the deleted record is in the result
    int shown = 0;
    for (ds->First(); !ds->Eof(); ds->Next())
        ++shown;
    ASSERT_EQ(shown, 2);
    ScriptedAnswers answers;
    answers.answer(1).answer(1);
    form->DeleteFilterRecordsToolBtn->trigger(); // must come back
    EXPECT_EQ(answers.asked().size(), 2) << texts(answers).join(u'|').toStdString();
    for (ds->First(); !ds->Eof(); ds->Next())
        EXPECT_TRUE(IsRecordDeleted(ds));
    form->acDatasetFilter->trigger();
    EXPECT_EQ(tableValues(u"QTY"_qs), (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs}));
}

TEST_P(MainFilterDBaseTest, DuplicatesCountDeletedRecordsOnlyWhenShown)
{
    openData();
    // C gets a deleted twin
    {
        db::TDataSet *table = form->DBTable->Dataset();
        table->Append();
        table->FieldByName(u"CODE"_qs)->SetAsString(u"C"_qs);
        table->FieldByName(u"QTY"_qs)->SetAsInteger(8);
        table->Post();
        for (table->First(); !table->Eof(); table->Next())
            if (table->FieldByName(u"QTY"_qs)->AsInteger() == 8)
                break;
        table->BeforeDelete = nullptr;
        table->Delete();
    }
    enterFilter();
    runFilter(u"CODE"_qs, fidDobbeltRecords);
    EXPECT_EQ(checkListValues(form.get()), (QStringList{u"A"_qs, u"C"_qs, u"D"_qs}));
    form->acViewDeleted->setChecked(false);
    form->FilterRunToolBtn->trigger();
    EXPECT_EQ(checkListValues(form.get()), (QStringList{u"A"_qs, u"D"_qs}));
}

// A window made narrower than the filter bar keeps the bar's buttons in sight: the lists and the
// value edits give way, and take their width back when the window is wide enough again.
TEST_P(MainFilterDBaseTest, FilterBarButtonsStayInSightOnANarrowWindow)
{
    openData();
    form->resize(1400, 700);
    form->show();
    enterFilter();
    chooseIndex(u"NAME"_qs, functionAt(355)); // the widest bar: two values
    QApplication::processEvents();
    ASSERT_FALSE(form->Edit2Panel->isHidden());
    const int designed = form->Panel2->width();
    for (const QSize size : {QSize(640, 480), QSize(800, 600), QSize(1024, 768)}) {
        SCOPED_TRACE(size.width());
        form->resize(size);
        QApplication::processEvents();
        ASSERT_EQ(form->width(), size.width());
        EXPECT_LE(form->Panel2->width(), designed);
        for (QAction *a :
             {form->CaseSentiveToolBtn, form->FilterRunToolBtn, form->DeleteFilterRecordsToolBtn}) {
            QWidget *button = form->FilterToolBar->widgetForAction(a);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible()) << a->objectName().toStdString();
            const QRect at(button->mapTo(form.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(form->rect().contains(at)) << a->objectName().toStdString() << " at " << at.x() << "+"
                                                   << at.width() << " in " << form->width();
        }
        for (QWidget *w : std::initializer_list<QWidget *>{form->FilterField, form->FilterFunction,
                                                           form->FilterEdit, form->FilterEdit2})
            EXPECT_GE(w->width(), 70) << w->objectName().toStdString();
        testsupport::keepRender(*form, u"main-filter-bar-window-%1"_qs.arg(size.width()));
    }
    // wide enough again: the bar's own width
    form->resize(1400, 700);
    QApplication::processEvents();
    EXPECT_EQ(form->Panel2->width(), designed);
}

INSTANTIATE_TEST_SUITE_P(Tables, MainFilterDBaseTest, ::testing::Values(TableKind::DBase), kindName);

// A database with more than one table.
class MainFilterTablesTest : public MainFilterTest
{
};

TEST_P(MainFilterTablesTest, AnotherTableLeavesTheFilterStateAndKeepsTheLastRun)
{
    openData();
    enterFilter();
    runFilter(u"CODE"_qs, fidEqual, u"D"_qs);
    ASSERT_EQ(form->BoundDataSet(), form->dbFilter->Dataset());
    // the grid's hint (the filter's count) shows in the status bar while the grid has the focus
    form->show();
    QApplication::setActiveWindow(form.get());
    form->FilterEdit->setFocus();
    form->DBGrid->setFocus();
    const QString filterHint = form->DBGrid->toolTip();
    ASSERT_FALSE(filterHint.isEmpty());
    ASSERT_EQ(form->HintPanel->text(), filterHint);
    form->cbTableNames->setCurrentIndex(form->cbTableNames->findText(u"OTHER"_qs, Qt::MatchFixedString));
    form->cbTableNamesChange();
    ASSERT_TRUE(form->DBTable->Active());
    EXPECT_NE(form->HintPanel->text(), filterHint) << "the filter's count stays after another table opened";
    EXPECT_EQ(form->state, psNormal);
    EXPECT_FALSE(form->acDatasetFilter->isChecked());
    EXPECT_FALSE(form->CoolBar1->Band(1).Visible);
    EXPECT_EQ(form->dbFilter, nullptr);
    EXPECT_EQ(form->BoundDataSet(), form->DBTable->Dataset());
    QStringList items;
    for (int i = 0; i < form->FilterField->count(); ++i)
        items << form->FilterField->itemText(i);
    EXPECT_TRUE(items.contains(u"NOTE"_qs)) << items.join(u',').toStdString();
    // the new table's filter offers the last run again
    enterFilter();
    EXPECT_EQ(form->FilterField->currentText(), u"CODE"_qs);
    EXPECT_EQ(form->FilterFunction->currentIndex(), form->dbFilter->GetFunctionIndex(fidEqual));
    EXPECT_EQ(form->FilterEdit->text(), u"D"_qs);
    form->FilterRunToolBtn->trigger();
    EXPECT_EQ(shownValues(u"NOTE"_qs), QStringList{u"first"_qs});
}

INSTANTIATE_TEST_SUITE_P(Tables, MainFilterTablesTest, ::testing::Values(TableKind::Embedded), kindName);
