// The rename dialog of the model checks: two pins of one component, or two components, share a
// name; the user picks which one gets the new name and may edit the proposal. Nothing is written
// into the drawing here: the caller does that once the dialog is confirmed.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TNetSym;

class TNetNameDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TNetNameDialog(QWidget *AOwner = nullptr);

    TNetSym *SymNetObj = nullptr; // pin mode: the component whose pin is renamed
    bool IsSymbol = false;        // False: pin names; True: symbol names
    bool Ok = false;              // the user confirmed a usable name

    QFrame *Panel1;
    QLabel *Lb1, *Lb2, *LbFunc1, *LbFunc2, *Lb3, *LbColon;
    QRadioButton *RB1, *RB2;
    QLineEdit *EdName;
    QPushButton *OkBtn, *CancelBtn;

    void OkBtnClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString OrgName;
};

// What the dialog shows; the answer says which of the two was chosen and its new name.
struct TRenameRequest {
    QString Caption, Lb1, Lb2, LbFunc1, RB1, LbFunc2, RB2, Lb3, Suggest;
    bool IsSymbol = false;
    TNetSym *SymNetObj = nullptr;
};
struct TRenameAnswer {
    bool First = true; // RB1 chosen
    QString Name;
};
// Shows the dialog modally; none when the user cancels.
std::optional<TRenameAnswer> AskRename(const TRenameRequest &ARequest);
