// The message dialogs of Rubrix: the message form of wexdb with Rubrix's own layout (lines
// centred in the width, a row of 81-pixel buttons 20 pixels apart below them, the check box
// between) and font, button texts from its string table, and the two short forms it uses.
#pragma once

#include "core/ui/Msgdlg.h"

#include <memory>

namespace rubrix
{

// Rubrix's layout of the message form.
MessageDialogLayout LayoutRubrixMessage(const MessageDialogContent &Content, const QFontMetrics &Metrics);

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
