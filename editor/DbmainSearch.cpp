// The main window's Search menu: find, find again and replace over one field of the shown
// records through the search engine and its dialog, and the hooks through which the engine asks
// the window where the match is, whether to start again and whether to replace.
#include "editor/Dbmain.h"

#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/gui/DBGridModel.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBFindDialog.h"
#include "views/DBRecordEdit.h"
#include "views/DBSearchReplace.h"
#include "views/wexDBGrid.h"

#include <QAction>

// Connects the window's search actions to one search object, DBSearchRec, and handles what that
// object calls back during a run. The find and replace commands hand it the index of the selected
// field and then open the dialog; find again repeats with the field and text it already holds. The
// callbacks move the dialog off the match, offer a restart, move the grid column and settle each
// replacement. AskBeforeReplace links the replace command to the replacement callback: the command
// turns it on, and one answer there turns it off.
void TMainForm::SetUpSearchCommands()
{
    DBSearchRec->OnFound = [this](TDBSearchReplaceRec *s) { FindDialogOnFound(s); };
    DBSearchRec->OnNotFound = [this](TDBSearchReplaceRec *s, bool &c) { FindDialogOnNotFound(s, c); };
    DBSearchRec->OnChangeField = [this](TDBSearchReplaceRec *s) { FindDialogOnChangeField(s); };
    DBSearchRec->BeforeReplace = [this](TDBSearchReplaceRec *s, const QString &o, const QString &n, bool &r) {
        FindDialogBeforeReplace(s, o, n, r);
    };
    connect(SearchFind, &QAction::triggered, this, [this] { SearchFindClick(); });
    connect(SearchToolBtn, &QAction::triggered, this, [this] { SearchFindClick(); });
    connect(SearchAgain, &QAction::triggered, this, [this] { SearchAgainClick(); });
    connect(SearchReplace, &QAction::triggered, this, [this] { SearchReplaceClick(); });
}

// Returns -1 when nothing is selected. In the record view the grid's selection is no fallback, so
// having no selected edit there also gives -1.
int TMainForm::SearchedFieldIndex() const
{
    db::TField *field = nullptr;
    if (acRecordView->isChecked()) {
        if (TwexDBEdit *edit = DBRecordEdit->SelectedEdit())
            field = edit->Field();
    } else {
        field = DBGrid->SelectedField();
    }
    return field ? field->Index() : -1;
}

void TMainForm::SearchFindClick()
{
    if (!DataSource.DataSet())
        return;
    DBSearchRec->SetFieldIndex(SearchedFieldIndex());
    ShowDBFindDialog(false, DBSearchRec.get());
}

void TMainForm::SearchReplaceClick()
{
    if (!DataSource.DataSet())
        return;
    // An earlier run may have switched the question off; without this reset the next run would
    // replace unasked.
    AskBeforeReplace = true;
    DBSearchRec->SetFieldIndex(SearchedFieldIndex());
    ShowDBFindDialog(true, DBSearchRec.get());
}

void TMainForm::SearchAgainClick()
{
    // Index 0 is a valid field, hence >= 0. Lacking a field or a text, the command opens the
    // dialog instead.
    if (DBSearchRec->FieldIndex() >= 0 && !DBSearchRec->FindText().isEmpty())
        wex::gui::RunDataAction([this] { DBSearchRec->FindNext(); },
                                [](const QString &m) { InfoMessage(LangText(21), m, mtError); });
    else
        SearchFindClick();
}

void TMainForm::FindDialogOnFound(TDBSearchReplaceRec *)
{
    if (!DBFindDialog || !DBFindDialog->isVisible())
        return;
    try {
        QRect box;
        if (acRecordView->isChecked() && DBRecordEdit->isVisible()) {
            TwexDBEdit *edit = DBRecordEdit->GetEditForField(DBGrid->SelectedField());
            if (!edit)
                return;
            // Edit and grid cell are both turned into screen coordinates, so MoveOutofRect gets
            // the same kind of box from either view.
            box = QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size());
        } else {
            const QRect cell = DBGrid->GetBoxRect();
            box = QRect(DBGrid->mapToGlobal(cell.topLeft()), cell.size());
        }
        DBFindDialog->MoveOutofRect(box);
    } catch (...) {
        // the dialog stays where it is
    }
}

void TMainForm::FindDialogOnNotFound(TDBSearchReplaceRec *Sender, bool &Continue)
{
    // Set first so that both early returns below refuse the restart.
    Continue = false;
    // a replace run ends silently at its last match
    if (Sender->ReplaceFindNext())
        return;
    const db::TField *field = Sender->GetSearchField();
    const QString name = field ? field->FieldName() : QString();
    const QString text = rtl::Format(LangText(Sender->WholeField() ? 451 : 433), name, Sender->FindText());
    if (YesNoMessage(LangText(24), text, mtConfirmation) != 1)
        return;
    if (db::TDataSet *ds = DataSource.DataSet())
        ds->First();
    Sender->SetFirst(true);
    Continue = true;
}

void TMainForm::FindDialogOnChangeField(TDBSearchReplaceRec *Sender)
{
    // the grid's columns are in field order
    if (Sender->FieldIndex() >= 0)
        DBGrid->SetCol(Sender->FieldIndex() + 1);
}

void TMainForm::FindDialogBeforeReplace(TDBSearchReplaceRec *Sender, const QString &OldText, const QString &NewText,
                                        bool &CanReplace)
{
    Q_UNUSED(OldText);
    // With the question off, CanReplace keeps the value the caller passed in.
    if (!AskBeforeReplace)
        return;
    // the question names the replacement: its text has one place for a value
    if (Sender->ReplaceAllContinue()) {
        CanReplace = false;
        bool checked = false;
        const int answer = ShowMessageDialog(LangText(24), rtl::Format(LangText(434), Sender->NewText()),
                                             mtConfirmation, 4, LangText(163), LangText(164), LangText(435),
                                             LangText(27), false, QString(), checked);
        // 1 replaces this match, 3 also stops further questions, and 4 ends the run with this
        // match unchanged. Any other answer skips only this match, since CanReplace is already
        // false.
        switch (answer) {
        case 1:
            CanReplace = true;
            break;
        case 3:
            CanReplace = true;
            AskBeforeReplace = false;
            break;
        case 4:
            Sender->SetReplaceAllContinue(false);
            break;
        default:
            break;
        }
    } else {
        CanReplace = YesNoMessage(LangText(24), rtl::Format(LangText(434), NewText), mtConfirmation) == 1;
    }
    try {
        // repaint() draws at once instead of waiting for the event loop, so the question's traces
        // go before the run continues.
        repaint();
        if (DBFindDialog)
            DBFindDialog->repaint();
    } catch (...) {
    }
}
