// The message dialogs of Rubrix: its own layout of the message form (lines centred in the width,
// a row of 81-pixel buttons 20 pixels apart below them, an optional check box) with button texts
// from its string table, and the two short forms it uses. Every dialog first asks the process-wide
// message answerer, so scripted runs never block.
#pragma once

#include "core/ui/Msgdlg.h"

#include <QFontMetrics>
#include <QList>
#include <QRect>
#include <QSize>

#include <memory>

namespace rubrix
{

// Where everything of the dialog goes.
struct TRubrixMessageLayout {
    QSize clientSize;
    QRect image;       // empty without icon
    int lineCentre = 0; // the lines are centred on this x
    int linePitch = 16;
    QRect checkBox;        // empty without check box
    QList<QRect> buttons;  // Button1 .. ButtonN
};

struct TRubrixMessageContent {
    QString caption;
    QString text;
    QSize iconSize; // empty: no icon
    int buttonCount = 1;
    bool showCheckBox = false;
    QString checkBoxCaption;
    int checkBoxHeight = 17;
    double dpiFactor = 1.0;
};

// The layout for a content, measured with the dialog's font.
TRubrixMessageLayout LayoutRubrixMessage(const TRubrixMessageContent &Content, const QFontMetrics &Metrics);

// Builds the dialog as ShowMessageDialog shows it; the caller owns it.
std::unique_ptr<TMessageDialog> CreateRubrixMessageDialog(const QString &Caption, const QString &Text,
                                                          TMsgDlgType DlgType, int ButtonCount,
                                                          const QStringList &ButtonCaptions, bool ShowCheckBox,
                                                          const QString &CheckBoxCaption, bool Checked);

// The modal result of the button clicked (1 to 4), or 0 when the dialog was closed otherwise (Esc,
// the close box). With ShowCheckBox, Checked takes the box's state.
int ShowMessageDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType, int ButtonCount,
                      const QString &Button1, const QString &Button2, const QString &Button3,
                      const QString &Button4, bool ShowCheckBox, const QString &CheckBoxCaption,
                      bool &Checked);
// One button, text 19 "&OK" (result 1).
int InfoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType);
// Text 20 "&Ja" (result 1) and text 21 "&Nej" (result 2).
int YesNoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType);

} // namespace rubrix
