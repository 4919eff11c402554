// Message dialogs of wexdb: a caption, lines of text ("&&" breaks a line), a system icon, one to
// four buttons and an optional check box; the shorthand routines for the usual button sets; and
// a choice dialog with one radio button per item. Every dialog first asks the process-wide
// message answerer (platform/gui), so scripted runs never block.
#pragma once

#include "platform/gui/MessageAnswerer.h"

#include <QDialog>
#include <functional>
#include <QFontMetrics>
#include <QList>
#include <QRect>
#include <QSize>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

// The class library's message-dialog type, in its order.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

wex::gui::MessageIcon MessageIconOf(TMsgDlgType DlgType);
// The system icon of a dialog type (a null icon for mtCustom).
QIcon MessageDialogIcon(TMsgDlgType DlgType);

// Where everything of a message dialog goes, computed from the font metrics of the form.
struct MessageDialogLayout {
    QSize clientSize;
    QList<QRect> lines;   // Line1, Line2, ...
    QRect image;          // empty without icon
    QRect checkBox;       // empty without check box
    QList<QRect> buttons; // Button1 .. ButtonN
    int longestLine = 0;
    int iconSpace = 0;
    int lineCentre = 0; // the lines are centred on this x
};

struct MessageDialogContent {
    QString caption;
    QString text;
    QSize iconSize; // empty: no icon
    int buttonCount = 1;
    bool showCheckBox = false;
    QString checkBoxCaption;
    int checkBoxHeight = 17;
    double dpiFactor = 1.0;
    int borderWidth = 0; // the form's border: the frame lies outside the client area here
};

// Splits a text at every "&&" into lines (the part after the last one, also an empty one, is
// the last line).
QStringList MessageTextLines(const QString &Text);
MessageDialogLayout LayoutMessageDialog(const MessageDialogContent &Content, const QFontMetrics &Metrics);

class TMessageDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TMessageDialog(QWidget *parent = nullptr);

    void NewLine(const QString &AStr);
    void GetLines(const QString &AStr);
    void SetLinesLeftPos(int ALeft);

    int LineCount() const { return LineCount_; }
    bool ButtonClicked() const { return ButtonClicked_; }
    int LongestLine = 0;

    QCheckBox *CheckBox1;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
    QPushButton *Button4;
    QPushButton *button(int k) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ButtonClick(QPushButton *Sender);
    int LineCount_ = 0;
    bool ButtonClicked_ = false;
};

// How a message form places its parts; LayoutMessageDialog is wexdb's, other programs have their
// own on the same form.
using MessageDialogLayouter = std::function<MessageDialogLayout(const MessageDialogContent &, const QFontMetrics &)>;

// Builds the dialog of ShowMessageDialog (steps before showing it); the caller owns it.
std::unique_ptr<TMessageDialog> CreateMessageDialog(const QString &Caption, const QString &Text,
                                                    TMsgDlgType DlgType, int ButtonCount,
                                                    const QStringList &ButtonCaptions, bool ShowCheckBox,
                                                    const QString &CheckBoxCaption, bool Checked);
// The same with another layout and the form's font in FontPoints points (0: the default font).
std::unique_ptr<TMessageDialog> CreateMessageDialog(const MessageDialogLayouter &Layout, int FontPoints,
                                                    const QString &Caption, const QString &Text,
                                                    TMsgDlgType DlgType, int ButtonCount,
                                                    const QStringList &ButtonCaptions, bool ShowCheckBox,
                                                    const QString &CheckBoxCaption, bool Checked);

// Button k (1 to 4) gives k; Esc or the close box give 0. With ShowCheckBox, Checked takes the
// check box's state whatever closed the dialog.
int ShowMessageDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType, int ButtonCount,
                      const QString &Button1Caption, const QString &Button2Caption,
                      const QString &Button3Caption, const QString &Button4Caption, bool ShowCheckBox,
                      const QString &CheckBoxCaption, bool &Checked);

// ShowMessageDialog on a form with another layout and font (see CreateMessageDialog).
int ShowMessageDialog(const MessageDialogLayouter &Layout, int FontPoints, const QString &Caption,
                      const QString &Text, TMsgDlgType DlgType, int ButtonCount, const QString &Button1Caption,
                      const QString &Button2Caption, const QString &Button3Caption,
                      const QString &Button4Caption, bool ShowCheckBox, const QString &CheckBoxCaption,
                      bool &Checked);

int InfoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType);
int YesNoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType);
int YesNoCancelMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType);
int OkCancelMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType);

// Builds the choice dialog (before showing it); the caller owns it.
std::unique_ptr<QDialog> CreateRadioChoiceDialog(const QString &Caption, const QString &Text,
                                                 TMsgDlgType DlgType, const QStringList &Items);
// True with Index := the checked item (from 0) when closed with OK; else False, Index unchanged.
bool RadioChoiceDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType,
                       const QStringList &Items, int &Index);
