/*
 * Shows message boxes with up to four buttons and an optional check box, and reports which button
 * ended them. Line breaks in the text become "&&" marks first; then either a scripted answer ends
 * the call, or a modal dialog is built and run. The layout function is passed to the general
 * dialog builder, which gets rectangles computed from the content and the font metrics. The dialog
 * object has to outlive the modal loop, because the click and the check box are read from it
 * afterwards.
 */
#include "menuwizard/RubrixMsgDlg.h"

#include "menuwizard/RubrixTexts.h"
#include "platform/gui/ModalRunner.h"

#include <QCheckBox>
#include <QPushButton>

#include <cmath>

namespace rubrix
{

namespace
{
// Designed geometry of Rubrix's message form.
constexpr int kClientHeight = 120;
constexpr int kNoCheckBoxShrink = 30;
constexpr int kButtonTop = 52;
constexpr int kButtonPitch = 101;
constexpr int kButtonWidth = 81;
constexpr int kButtonHeight = 25;
constexpr int kCheckBoxTop = 92;
constexpr int kLinePitch = 16;
constexpr int kFontPoints = 10;

// "&&" starts a line; texts of the engine and of the system break their lines themselves, and
// each of those lines gets a label of its own, so none is cut off.
QString withLineMarks(const QString &Text)
{
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("&&"));
    text.replace(QLatin1Char('\n'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\r'), QStringLiteral("&&"));
    return text;
}

// Enter takes the focused button, or the first one when the focus is elsewhere (the check box).
void takeEnter(TMessageDialog &Dialog, int ButtonCount)
{
    // The count is limited here as well, because CreateRubrixMessageDialog passes its ButtonCount
    // on unchecked.
    for (int k = 1; k <= std::clamp(ButtonCount, 0, 4); ++k)
        Dialog.button(k)->setAutoDefault(true);
    if (ButtonCount > 0)
        Dialog.Button1->setDefault(true);
}

std::unique_ptr<TMessageDialog> createDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType,
                                             int ButtonCount, const QStringList &ButtonCaptions, bool ShowCheckBox,
                                             const QString &CheckBoxCaption, bool Checked)
{
    // ShowMessageDialog has marked the text already, but CreateRubrixMessageDialog has not. A
    // second pass changes nothing, since no line break is left to replace.
    auto dlg = CreateMessageDialog(LayoutRubrixMessage, kFontPoints, Caption, withLineMarks(Text), DlgType,
                                   ButtonCount, ButtonCaptions, ShowCheckBox, CheckBoxCaption, Checked);
    takeEnter(*dlg, ButtonCount);
    return dlg;
}
} // namespace

// Computes every rectangle from the content without touching a widget. Three lines at a pitch of
// 16 push the buttons and the check box down by 32 and make the form 32 higher.
MessageDialogLayout LayoutRubrixMessage(const MessageDialogContent &Content, const QFontMetrics &Metrics)
{
    MessageDialogLayout L;
    const QStringList lines = MessageTextLines(withLineMarks(Content.text));
    // 16 pixels at 96 DPI; never less than the font's own line height, so no line is clipped.
    const int pitch = std::max(int(std::lround(kLinePitch * Content.dpiFactor)), Metrics.height());
    QList<int> widths;
    for (const QString &line : lines) {
        widths << Metrics.horizontalAdvance(line);
        L.longestLine = std::max(L.longestLine, widths.back());
    }
    // Without an icon iconSpace is not set here, and the text is centred over the width that
    // remains.
    if (!Content.iconSize.isEmpty()) {
        L.image = QRect(QPoint(10, 10), Content.iconSize);
        L.iconSpace = Content.iconSize.width() + 10;
    }
    const int N = std::clamp(Content.buttonCount, 0, 4);
    // The widest of text, caption and button row decides. With a 32-pixel icon and a longest line
    // of 150, the text asks for 150 + 42 + 30 = 222, while two buttons ask for only 212.
    const int W = std::max({L.longestLine + L.iconSpace + 30, Metrics.horizontalAdvance(Content.caption) + 30,
                            kButtonPitch * N + 10});
    // Centres the lines in the space right of the icon, less 10 pixels at the right edge. For W =
    // 222 and iconSpace = 42 the centre is 127, so a line of 150 starts at 52, 10 pixels after the
    // icon.
    L.lineCentre = L.iconSpace + (W - 10 - L.iconSpace) / 2;
    for (int i = 0; i < lines.size(); ++i)
        L.lines << QRect(L.lineCentre - widths[i] / 2, pitch * (i + 1), widths[i], pitch);
    // The fixed tops already allow for one line, so only further lines count; an empty list must
    // not give a negative shift.
    const int extra = lines.isEmpty() ? 0 : pitch * (int(lines.size()) - 1);
    int height = kClientHeight;
    if (Content.showCheckBox) {
        const int w = Metrics.horizontalAdvance(Content.checkBoxCaption) + Content.checkBoxHeight;
        // The box moves down with the lines, so that the buttons never cover it.
        L.checkBox = QRect((W - 10 - w) / 2, kCheckBoxTop + extra, w, Content.checkBoxHeight);
    } else {
        height -= kNoCheckBoxShrink;
    }
    height += extra;
    // The last button has no gap after it, hence the 20 taken off: two buttons span 182 pixels.
    int left = (W - 10 - (kButtonPitch * N - 20)) / 2;
    for (int k = 0; k < N; ++k, left += kButtonPitch)
        L.buttons << QRect(left, kButtonTop + extra, kButtonWidth, kButtonHeight);
    L.clientSize = QSize(W, height);
    return L;
}

std::unique_ptr<TMessageDialog> CreateRubrixMessageDialog(const QString &Caption, const QString &Text,
                                                          TMsgDlgType DlgType, int ButtonCount,
                                                          const QStringList &ButtonCaptions, bool ShowCheckBox,
                                                          const QString &CheckBoxCaption, bool Checked)
{
    return createDialog(Caption, Text, DlgType, ButtonCount, ButtonCaptions, ShowCheckBox, CheckBoxCaption, Checked);
}

int ShowMessageDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType, int ButtonCount,
                      const QString &Button1, const QString &Button2, const QString &Button3,
                      const QString &Button4, bool ShowCheckBox, const QString &CheckBoxCaption,
                      bool &Checked)
{
    const int n = std::clamp(ButtonCount, 0, 4);
    // Captions beyond the button count are dropped, so the script and the dialog see the same
    // list.
    const QStringList captions = QStringList{Button1, Button2, Button3, Button4}.mid(0, n);
    const QString text = withLineMarks(Text);

    wex::gui::MessageRequest request;
    request.kind = QStringLiteral("message");
    request.caption = Caption;
    request.text = text;
    request.icon = MessageIconOf(DlgType);
    request.buttons = captions;
    request.showCheckBox = ShowCheckBox;
    request.checkBoxCaption = ShowCheckBox ? CheckBoxCaption : QString();
    request.checked = ShowCheckBox && Checked;
    // A scripted answer replaces the dialog altogether. Its result passes only when it names an
    // existing button; with two buttons, a 3 becomes 0.
    if (std::optional<wex::gui::MessageAnswer> a = wex::gui::scriptedMessageAnswer(request)) {
        if (ShowCheckBox && a->checked)
            Checked = *a->checked;
        return (a->result >= 1 && a->result <= n) ? a->result : 0;
    }

    auto dlg = createDialog(Caption, text, DlgType, n, captions, ShowCheckBox, CheckBoxCaption, Checked);
    const int r = wex::gui::execModal(*dlg);
    if (ShowCheckBox)
        Checked = dlg->CheckBox1->isChecked();
    // The modal result alone does not tell a click from another way of closing, so it counts only
    // after a click.
    return dlg->ButtonClicked() ? r : 0;
}

int InfoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType)
{
    // Checked is a reference and needs a variable to bind to; without a check box it is never
    // written.
    bool unused = false;
    return rubrix::ShowMessageDialog(Caption, Text, DlgType, 1, ResStr(19), QString(), QString(), QString(), false,
                                     QString(), unused);
}

int YesNoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType)
{
    bool unused = false;
    return rubrix::ShowMessageDialog(Caption, Text, DlgType, 2, ResStr(20), ResStr(21), QString(), QString(), false,
                                     QString(), unused);
}

} // namespace rubrix
