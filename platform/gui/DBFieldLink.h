// The binding of one edit or check box to one field of a data source: the control shows the
// current record's value, typing puts the dataset into edit state when the data source allows
// AutoEdit (else the typed text is refused), and the text goes into the field when the dataset
// asks for pending edits (before posting or moving) or when the control loses the focus.
#pragma once

#include "platform/db/DataSource.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;

namespace wex::gui
{

class TDBFieldBinding : public QObject
{
    Q_OBJECT
public:
    // Binds an edit (its text is the field's text) ...
    TDBFieldBinding(QLineEdit *edit, QObject *parent = nullptr);
    // ... or a multi-line edit (a memo's text, line breaks and all) ...
    TDBFieldBinding(QPlainTextEdit *memo, QObject *parent = nullptr);
    // ... or a check box (checked is the field's boolean value).
    TDBFieldBinding(QAbstractButton *check, QObject *parent = nullptr);
    ~TDBFieldBinding() override;

    void SetDataSource(db::TDataSource *source);
    db::TDataSource *DataSource() const { return link_.DataSource(); }
    void SetFieldName(const QString &name) { link_.SetFieldName(name); }
    QString FieldName() const { return link_.FieldName(); }
    db::TField *Field() const { return link_.Field(); }
    // A read-only binding never puts the dataset into edit state.
    void SetReadOnly(bool v);
    bool ReadOnly() const { return readOnly_; }
    bool CanModify() const { return !readOnly_ && link_.CanModify(); }
    // Writes the control's pending text into the field now.
    void UpdateRecord();
    // Shows the field's value again, dropping what was typed.
    void Reset();

signals:
    // The control shows another value (another record, or the field changed).
    void dataChanged();

private:
    void ShowValue();
    void OnTextEdited();
    void OnMemoChanged();
    void OnClicked(bool checked);
    bool eventFilter(QObject *watched, QEvent *event) override;

    db::TFieldDataLink link_;
    QPointer<QLineEdit> edit_;
    QPointer<QPlainTextEdit> memo_;
    // The edit or memo as a plain object: the binding is often its child, and when the control
    // goes, only its QObject part is left by the time the binding does.
    QPointer<QObject> filtered_;
    QPointer<QAbstractButton> check_;
    bool readOnly_ = false;
    bool showing_ = false;
};

} // namespace wex::gui
