#include "platform/gui/DBFieldLink.h"

#include "platform/gui/DBGridModel.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace wex::gui
{

using namespace db;

TDBFieldBinding::TDBFieldBinding(QLineEdit *edit, QObject *parent) : QObject(parent), edit_(edit)
{
    link_.OnDataChange = [this] { ShowValue(); };
    link_.OnActiveChange = [this] { ShowValue(); };
    link_.OnEditingChange = [this] { ShowValue(); };
    link_.OnUpdateData = [this] {
        if (edit_ && link_.Field())
            link_.Field()->SetText(edit_->text());
    };
    connect(edit, &QLineEdit::textEdited, this, &TDBFieldBinding::OnTextEdited);
    filtered_ = edit;
    edit->installEventFilter(this);
}

TDBFieldBinding::TDBFieldBinding(QPlainTextEdit *memo, QObject *parent) : QObject(parent), memo_(memo)
{
    link_.OnDataChange = [this] { ShowValue(); };
    link_.OnActiveChange = [this] { ShowValue(); };
    link_.OnEditingChange = [this] { ShowValue(); };
    link_.OnUpdateData = [this] {
        if (memo_ && link_.Field())
            link_.Field()->SetAsString(memo_->toPlainText());
    };
    connect(memo, &QPlainTextEdit::textChanged, this, &TDBFieldBinding::OnMemoChanged);
    filtered_ = memo;
    memo->installEventFilter(this);
}

TDBFieldBinding::TDBFieldBinding(QAbstractButton *check, QObject *parent) : QObject(parent), check_(check)
{
    link_.OnDataChange = [this] { ShowValue(); };
    link_.OnActiveChange = [this] { ShowValue(); };
    connect(check, &QAbstractButton::clicked, this, &TDBFieldBinding::OnClicked);
}

TDBFieldBinding::~TDBFieldBinding()
{
    link_.OnDataChange = nullptr;
    link_.OnActiveChange = nullptr;
    link_.OnEditingChange = nullptr;
    link_.OnUpdateData = nullptr;
    link_.SetDataSource(nullptr);
    if (filtered_)
        filtered_->removeEventFilter(this);
}

void TDBFieldBinding::SetDataSource(TDataSource *source)
{
    link_.SetDataSource(source);
    ShowValue();
}

void TDBFieldBinding::SetReadOnly(bool v)
{
    readOnly_ = v;
    link_.SetReadOnly(v);
}

void TDBFieldBinding::ShowValue()
{
    TField *f = link_.Field();
    showing_ = true;
    if (edit_) {
        QString text;
        if (f) {
            try {
                // The edit text while the user works in the control, the display text otherwise.
                text = edit_->hasFocus() && link_.Editing() ? f->Text() : f->DisplayText();
            } catch (const std::exception &) {
            }
        }
        if (text != edit_->text()) {
            edit_->setText(text);
            // a record's value shows from its beginning; the user's own typing keeps its place
            if (!edit_->hasFocus())
                edit_->setCursorPosition(0);
        }
    }
    // what is being typed into a memo stays while the record changes around it
    if (memo_ && !(memo_->hasFocus() && link_.Modified())) {
        QString text;
        if (f) {
            try {
                text = f->AsString();
            } catch (const std::exception &) {
            }
        }
        if (text != memo_->toPlainText()) {
            memo_->setPlainText(text);
            if (!memo_->hasFocus())
                memo_->moveCursor(QTextCursor::Start);
        }
    }
    if (check_) {
        bool on = false;
        try {
            on = f && f->AsBoolean();
        } catch (const std::exception &) {
        }
        check_->setChecked(on);
    }
    showing_ = false;
    emit dataChanged();
}

void TDBFieldBinding::OnTextEdited()
{
    if (showing_ || !edit_)
        return;
    const QString typed = edit_->text();
    bool editing = false;
    if (CanModify())
        RunDataAction([&] { editing = link_.Edit(); });
    if (!editing) {
        ShowValue();
        return;
    }
    // Going into edit state may have shown the record again; the typed text stays.
    if (edit_->text() != typed)
        edit_->setText(typed);
    link_.SetModified();
}

void TDBFieldBinding::OnMemoChanged()
{
    if (showing_ || !memo_ || memo_->isReadOnly())
        return;
    const QString typed = memo_->toPlainText();
    const int at = memo_->textCursor().position();
    bool editing = false;
    if (CanModify())
        RunDataAction([&] { editing = link_.Edit(); });
    if (!editing) {
        ShowValue();
        return;
    }
    if (memo_->toPlainText() != typed) {
        // going into edit state showed the record again: the typed text stays, and so does
        // the place of the cursor
        showing_ = true;
        memo_->setPlainText(typed);
        QTextCursor c = memo_->textCursor();
        c.setPosition(std::min(at, int(typed.size())));
        memo_->setTextCursor(c);
        showing_ = false;
    }
    link_.SetModified();
}

void TDBFieldBinding::OnClicked(bool checked)
{
    TField *f = link_.Field();
    bool done = false;
    if (f && CanModify())
        RunDataAction([&] {
            if (link_.Edit()) {
                f->SetAsBoolean(checked);
                done = true;
            }
        });
    if (!done)
        ShowValue();
}

void TDBFieldBinding::UpdateRecord()
{
    if (link_.Modified())
        RunDataAction([&] { link_.UpdateRecord(); });
}

void TDBFieldBinding::Reset()
{
    link_.Reset();
}

bool TDBFieldBinding::eventFilter(QObject *watched, QEvent *event)
{
    // An edit deleted while it has the focus loses it when only its QWidget part is left: it is
    // no edit any more, and neither shows nor gives a value.
    if (watched && watched == filtered_.data() &&
        (!edit_.isNull() ? qobject_cast<QLineEdit *>(watched) != nullptr
                         : qobject_cast<QPlainTextEdit *>(watched) != nullptr)) {
        if (event->type() == QEvent::FocusOut) {
            // the focus goes to whatever took it (a menu opened by its key): a refusal is told
            // once that is done, not by a message box run from inside it
            if (link_.Modified())
                RunDataAction([&] { link_.UpdateRecord(); },
                              [this](const QString &message) { postCall(this, [message] { showPlainMessage(message); }); });
            ShowValue();
        } else if (event->type() == QEvent::FocusIn) {
            ShowValue();
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && link_.Modified()) {
            Reset();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace wex::gui
