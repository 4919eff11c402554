#include "menuwizard/RubrixMsgDlg.h"

#include "menuwizard/RubrixTexts.h"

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
} // namespace

MessageDialogLayout LayoutRubrixMessage(const MessageDialogContent &Content, const QFontMetrics &Metrics)
{
    MessageDialogLayout L;
    const QStringList lines = MessageTextLines(Content.text);
    // 16 pixels at 96 DPI; never less than the font's own line height, so no line is clipped.
    const int pitch = std::max(int(std::lround(kLinePitch * Content.dpiFactor)), Metrics.height());
    QList<int> widths;
    for (const QString &line : lines) {
        widths << Metrics.horizontalAdvance(line);
        L.longestLine = std::max(L.longestLine, widths.back());
    }
    if (!Content.iconSize.isEmpty()) {
        L.image = QRect(QPoint(10, 10), Content.iconSize);
        L.iconSpace = Content.iconSize.width() + 10;
    }
    const int N = std::clamp(Content.buttonCount, 0, 4);
    const int W = std::max({L.longestLine + L.iconSpace + 30, Metrics.horizontalAdvance(Content.caption) + 30,
                            kButtonPitch * N + 10});
    L.lineCentre = L.iconSpace + (W - 10 - L.iconSpace) / 2;
    for (int i = 0; i < lines.size(); ++i)
        L.lines << QRect(L.lineCentre - widths[i] / 2, pitch * (i + 1), widths[i], pitch);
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
    return CreateMessageDialog(LayoutRubrixMessage, kFontPoints, Caption, Text, DlgType, ButtonCount,
                               ButtonCaptions, ShowCheckBox, CheckBoxCaption, Checked);
}

int ShowMessageDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType, int ButtonCount,
                      const QString &Button1, const QString &Button2, const QString &Button3,
                      const QString &Button4, bool ShowCheckBox, const QString &CheckBoxCaption,
                      bool &Checked)
{
    return ::ShowMessageDialog(LayoutRubrixMessage, kFontPoints, Caption, Text, DlgType, ButtonCount, Button1,
                               Button2, Button3, Button4, ShowCheckBox, CheckBoxCaption, Checked);
}

int InfoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType)
{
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
