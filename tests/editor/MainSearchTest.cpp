// The Search menu of the main window: find through the dialog, find again without it, the
// question at the end of the records, and replace and replace-all with their questions.
#include "MainDataFixtures.h"

#include "core/ui/Language.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBFindDialog.h"
#include "views/DBRecordEdit.h"
#include "views/DBSearchReplace.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace maintest;
using wex::gui::ScopedModalScript;
using wex::gui::ScriptedAnswers;

namespace
{

// What the find dialog is told to do while it shows.
struct DialogWork {
    QString find;
    QString replace;
    bool wholeField = false;
    enum { FindNext, Replace, ReplaceAll } press = FindNext;
};

} // namespace

class MainSearchTest : public MainDataTest
{
protected:
    // A modal script that works the find dialog once per showing.
    ScopedModalScript dialogScript(const DialogWork &work)
    {
        return ScopedModalScript([this, work](QDialog &d) -> std::optional<int> {
            auto *f = qobject_cast<TDBFindDialog *>(&d);
            if (!f)
                return wex::gui::mrCancel;
            dialogSeen = f->ReplaceMode() ? u"replace"_qs : u"find"_qs;
            f->FindBox->setText(work.find);
            f->ReplaceBox->setText(work.replace);
            f->WholeFieldChk->setChecked(work.wholeField);
            switch (work.press) {
            case DialogWork::FindNext: f->FindNextBtn->click(); break;
            case DialogWork::Replace: f->ReplaceBtn->click(); break;
            case DialogWork::ReplaceAll: f->ReplaceAllBtn->click(); break;
            }
            return wex::gui::mrCancel;
        });
    }
    QString current(const QString &field) const { return form->BoundDataSet()->FieldByName(field)->AsString(); }
    // The D records get their first names back.
    void resetDeltaNames()
    {
        db::TDataSet *ds = form->DBTable->Dataset();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const int qty = ds->FieldByName(u"QTY"_qs)->AsInteger();
            if (qty < 6)
                continue;
            ds->Edit();
            ds->FieldByName(u"NAME"_qs)->SetAsString(qty == 6 ? u"Delta"_qs : u"Delta two"_qs);
            ds->Post();
        }
        ds->First();
    }
    QString dialogSeen;
};

TEST_P(MainSearchTest, FindThenFindAgainWithoutTheDialog)
{
    openData();
    selectColumn(u"NAME"_qs);
    {
        auto script = dialogScript({u"delta"_qs});
        ScriptedAnswers answers;
        form->SearchFind->trigger();
        EXPECT_EQ(script.runs(), 1);
        EXPECT_EQ(dialogSeen, u"find"_qs);
        EXPECT_TRUE(answers.asked().isEmpty());
    }
    EXPECT_EQ(current(u"QTY"_qs), u"6"_qs);
    EXPECT_EQ(form->DBSearchRec->FindText(), u"delta"_qs);
    EXPECT_EQ(form->DBSearchRec->GetSearchField()->FieldName(), u"NAME"_qs);
    EXPECT_EQ(DBFindDialog, nullptr);

    // again: from the current record, no dialog
    ScopedModalScript noDialog([](QDialog &) -> std::optional<int> { return wex::gui::mrCancel; });
    ScriptedAnswers answers;
    form->SearchAgain->trigger();
    EXPECT_EQ(current(u"QTY"_qs), u"7"_qs);
    EXPECT_TRUE(answers.asked().isEmpty());

    // at the end: No ends the search where it stood
    answers.answer(2);
    form->SearchAgain->trigger();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(433), u"NAME"_qs, u"delta"_qs));
    EXPECT_EQ(answers.last().caption, LangText(24));
    EXPECT_EQ(current(u"QTY"_qs), u"7"_qs);

    // Yes starts again from the first record
    answers.answer(1);
    form->SearchAgain->trigger();
    ASSERT_EQ(answers.asked().size(), 2);
    EXPECT_EQ(current(u"QTY"_qs), u"6"_qs);
    EXPECT_EQ(noDialog.runs(), 0);
}

TEST_P(MainSearchTest, WholeFieldSearchAsksItsOwnQuestionAtTheEnd)
{
    openData();
    selectColumn(u"NAME"_qs);
    {
        DialogWork work{u"Delta"_qs};
        work.wholeField = true;
        auto script = dialogScript(work);
        form->SearchFind->trigger();
    }
    EXPECT_EQ(current(u"QTY"_qs), u"6"_qs);
    ScriptedAnswers answers;
    answers.answer(2);
    form->SearchAgain->trigger();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, rtl::Format(LangText(451), u"NAME"_qs, u"Delta"_qs));
    EXPECT_EQ(current(u"QTY"_qs), u"6"_qs);
}

TEST_P(MainSearchTest, SearchAgainWithoutAnEarlierSearchOpensTheDialog)
{
    openData();
    selectColumn(u"CODE"_qs);
    auto script = dialogScript({u"C"_qs});
    form->SearchAgain->trigger();
    EXPECT_EQ(script.runs(), 1);
    EXPECT_EQ(current(u"QTY"_qs), u"4"_qs);
    EXPECT_EQ(form->DBSearchRec->GetSearchField()->FieldName(), u"CODE"_qs);
}

TEST_P(MainSearchTest, FieldChosenInTheDialogSelectsTheGridColumn)
{
    openData();
    selectColumn(u"NAME"_qs);
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto *f = qobject_cast<TDBFindDialog *>(&d);
        if (f)
            f->FieldsBox->setCurrentIndex(f->FieldsBox->findText(u"QTY"_qs));
        return wex::gui::mrCancel;
    });
    form->SearchFind->trigger();
    EXPECT_EQ(form->DBGrid->SelectedField()->FieldName(), u"QTY"_qs);
}

TEST_P(MainSearchTest, FoundMatchIsNotCoveredByTheDialog)
{
    openData();
    form->show();
    selectColumn(u"NAME"_qs);
    ScriptedAnswers answers;
    QRect box;
    QRect dialog;
    ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto *f = qobject_cast<TDBFindDialog *>(&d);
        if (!f)
            return wex::gui::mrCancel;
        // the dialog starts over the cell the search will find (the last record's)
        db::TDataSet *ds = form->BoundDataSet();
        ds->Last();
        const QRect target = form->DBGrid->GetBoxRect();
        ds->First();
        f->move(form->DBGrid->mapToGlobal(target.topLeft()) - QPoint(10, 10));
        EXPECT_TRUE(f->frameGeometry().intersects(QRect(form->DBGrid->mapToGlobal(target.topLeft()), target.size())));
        f->FindBox->setText(u"Delta two"_qs);
        f->FindNextBtn->click();
        const QRect cell = form->DBGrid->GetBoxRect();
        box = QRect(form->DBGrid->mapToGlobal(cell.topLeft()), cell.size());
        dialog = f->frameGeometry();
        return wex::gui::mrCancel;
    });
    form->SearchFind->trigger();
    EXPECT_TRUE(answers.asked().isEmpty()) << texts(answers).join(u'|').toStdString();
    EXPECT_EQ(form->DBSearchRec->GetSearchField()->FieldName(), u"NAME"_qs);
    EXPECT_EQ(current(u"QTY"_qs), u"7"_qs);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_FALSE(dialog.intersects(box)) << dialog.y() << " " << box.y();
}

TEST_P(MainSearchTest, ReplaceAllAnswers)
{
    const struct {
        QList<int> answers; // replace, skip, replace the rest, stop
        int asked;
        QStringList names;  // the D records' names afterwards
    } cases[] = {
        {{1, 1}, 2, {u"Omega"_qs, u"Omega two"_qs}},
        {{2, 1}, 2, {u"Delta"_qs, u"Omega two"_qs}},
        {{3}, 1, {u"Omega"_qs, u"Omega two"_qs}},
        {{4}, 1, {u"Delta"_qs, u"Delta two"_qs}},
    };
    openData();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers.first());
        resetDeltaNames();
        selectColumn(u"NAME"_qs);
        ScriptedAnswers answers;
        for (int a : c.answers)
            answers.answer(a);
        {
            auto script = dialogScript({u"Delta"_qs, u"Omega"_qs, false, DialogWork::ReplaceAll});
            form->SearchReplace->trigger();
            EXPECT_EQ(dialogSeen, u"replace"_qs);
        }
        ASSERT_EQ(answers.asked().size(), c.asked) << texts(answers).join(u'|').toStdString();
        const auto &q = answers.asked().first();
        EXPECT_EQ(q.text, rtl::Format(LangText(434), u"Omega"_qs));
        EXPECT_EQ(q.caption, LangText(24));
        EXPECT_EQ(q.buttons, (QStringList{LangText(163), LangText(164), LangText(435), LangText(27)}));
        const QStringList names = tableValues(u"NAME"_qs);
        EXPECT_EQ(names.mid(5), c.names);
        EXPECT_EQ(names.mid(0, 5), (QStringList{u"Alpha"_qs, u"Beta"_qs, u"Alpha two"_qs, u"Gamma"_qs, u"beta small"_qs}));
    }
}

TEST_P(MainSearchTest, NewReplaceAsksAgainAndASingleReplacementAsksYesOrNo)
{
    openData();
    selectColumn(u"NAME"_qs);
    {
        ScriptedAnswers answers;
        answers.answer(3);
        auto script = dialogScript({u"Alpha"_qs, u"Zeta"_qs, false, DialogWork::ReplaceAll});
        form->SearchReplace->trigger();
        EXPECT_EQ(answers.asked().size(), 1);
        // the run ends at its last match without asking to start again
        for (const QString &t : texts(answers))
            EXPECT_NE(t, rtl::Format(LangText(433), u"NAME"_qs, u"Alpha"_qs));
    }
    EXPECT_EQ(tableValues(u"NAME"_qs).mid(0, 3), (QStringList{u"Zeta"_qs, u"Beta"_qs, u"Zeta two"_qs}));
    EXPECT_FALSE(form->DBSearchRec->ReplaceAllContinue());
    {
        // a single replacement after the replace-all: a yes-or-no question, asked again
        ScriptedAnswers answers;
        answers.answer(1);
        auto script = dialogScript({u"Beta"_qs, u"Eta"_qs, false, DialogWork::Replace});
        form->SearchReplace->trigger();
        ASSERT_EQ(answers.asked().size(), 1) << texts(answers).join(u'|').toStdString();
        EXPECT_EQ(answers.last().text, rtl::Format(LangText(434), u"Eta"_qs));
        EXPECT_EQ(answers.last().buttons.size(), 2);
    }
    const QStringList names = tableValues(u"NAME"_qs);
    EXPECT_EQ(names[1], u"Eta"_qs);
    // "beta small" is the next match: found, not replaced
    EXPECT_EQ(names[4], u"beta small"_qs);
    {
        // No keeps the match
        ScriptedAnswers answers;
        answers.answer(2);
        auto script = dialogScript({u"Gamma"_qs, u"Iota"_qs, false, DialogWork::Replace});
        form->SearchReplace->trigger();
        EXPECT_EQ(answers.asked().size(), 1);
    }
    EXPECT_EQ(tableValues(u"NAME"_qs)[3], u"Gamma"_qs);
}

TEST_P(MainSearchTest, RecordViewSearchesTheFieldOfItsSelectedEdit)
{
    openData();
    selectColumn(u"CODE"_qs);
    form->acRecordView->setChecked(true);
    ASSERT_TRUE(form->DBRecordEdit->isVisibleTo(form.get()));
    db::TField *qty = form->BoundDataSet()->FieldByName(u"QTY"_qs);
    TwexDBEdit *edit = form->DBRecordEdit->GetEditForField(qty);
    ASSERT_NE(edit, nullptr);
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(edit, &in);
    ASSERT_EQ(form->DBRecordEdit->SelectedEdit(), edit);
    EXPECT_EQ(form->SearchedFieldIndex(), qty->Index());
    ScriptedAnswers answers;
    auto script = dialogScript({u"5"_qs});
    form->SearchToolBtn->trigger();
    EXPECT_EQ(script.runs(), 1);
    EXPECT_EQ(form->DBSearchRec->GetSearchField()->FieldName(), u"QTY"_qs);
    EXPECT_EQ(current(u"CODE"_qs), u"b"_qs);
    // the grid follows the searched field
    EXPECT_EQ(form->DBGrid->SelectedField()->FieldName(), u"QTY"_qs);
    EXPECT_TRUE(answers.asked().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Tables, MainSearchTest,
                         ::testing::Values(TableKind::DBase, TableKind::Paradox, TableKind::Embedded), kindName);
