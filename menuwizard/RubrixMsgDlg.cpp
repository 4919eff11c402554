#include "menuwizard/RubrixMsgDlg.h"

#include "menuwizard/RubrixTexts.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenMetrics.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <cmath>

using wex::gui::MessageAnswer;
using wex::gui::MessageRequest;

namespace rubrix
{

namespace
{
// Designed geometry of Rubrix's message form.
constexpr int kClientWidth = 398;
constexpr int kClientHeight = 120;
constexpr int kNoCheckBoxShrink = 30;
constexpr int kButtonTop = 52;
constexpr int kButtonPitch = 101;
constexpr int kButtonWidth = 81;
constexpr int kButtonHeight = 25;
constexpr int kCheckBoxTop = 92;
constexpr int kLinePitch = 16;
constexpr int kFontPoints = 10;

int iconExtent()
{
    return QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
}
} // namespace

TRubrixMessageLayout LayoutRubrixMessage(const TRubrixMessageContent &Content, const QFontMetrics &Metrics)
{
    TRubrixMessageLayout L;
    const QStringList lines = MessageTextLines(Content.text);
    // 16 pixels at 96 DPI; never less than the font's own line height, so no line is clipped.
    L.linePitch = std::max(int(std::lround(kLinePitch * Content.dpiFactor)), Metrics.height());
    int longest = 0;
    for (const QString &line : lines)
        longest = std::max(longest, Metrics.horizontalAdvance(line));
    int iconSpace = 0;
    if (!Content.iconSize.isEmpty()) {
        L.image = QRect(QPoint(10, 10), Content.iconSize);
        iconSpace = Content.iconSize.width() + 10;
    }
    const int N = std::clamp(Content.buttonCount, 0, 4);
    const int W = std::max({longest + iconSpace + 30, Metrics.horizontalAdvance(Content.caption) + 30,
                            kButtonPitch * N + 10});
    L.lineCentre = iconSpace + (W - 10 - iconSpace) / 2;
    const int extra = lines.isEmpty() ? 0 : L.linePitch * (int(lines.size()) - 1);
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
        L.buttons.append(QRect(left, kButtonTop + extra, kButtonWidth, kButtonHeight));
    L.clientSize = QSize(W, height);
    return L;
}

std::unique_ptr<TMessageDialog> CreateRubrixMessageDialog(const QString &Caption, const QString &Text,
                                                          TMsgDlgType DlgType, int ButtonCount,
                                                          const QStringList &ButtonCaptions, bool ShowCheckBox,
                                                          const QString &CheckBoxCaption, bool Checked)
{
    auto dlg = std::make_unique<TMessageDialog>();
    QFont font = dlg->font();
    font.setPointSize(kFontPoints);
    dlg->setFont(font);
    dlg->resize(kClientWidth, kClientHeight);
    dlg->setWindowTitle(Caption);
    dlg->GetLines(Text);

    TRubrixMessageContent content;
    content.caption = Caption;
    content.text = Text;
    content.buttonCount = ButtonCount;
    content.showCheckBox = ShowCheckBox;
    content.checkBoxCaption = CheckBoxCaption;
    content.checkBoxHeight = dlg->CheckBox1->height();
    content.dpiFactor = wex::gui::GetDPIFactor();
    const QIcon icon = MessageDialogIcon(DlgType);
    if (!icon.isNull())
        content.iconSize = QSize(iconExtent(), iconExtent());
    const TRubrixMessageLayout L = LayoutRubrixMessage(content, dlg->fontMetrics());

    if (!icon.isNull()) {
        auto *image = new QLabel(dlg.get());
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(icon.pixmap(content.iconSize));
        image->setGeometry(L.image);
    }
    dlg->setFixedSize(L.clientSize);
    dlg->SetLinesLeftPos(L.lineCentre);
    if (ShowCheckBox) {
        dlg->CheckBox1->setText(CheckBoxCaption);
        dlg->CheckBox1->setChecked(Checked);
        dlg->CheckBox1->setGeometry(L.checkBox);
        dlg->CheckBox1->show();
    } else {
        dlg->CheckBox1->hide();
    }
    for (int k = 0; k < L.buttons.size(); ++k) {
        QPushButton *b = dlg->button(k + 1);
        b->setGeometry(L.buttons[k]);
        b->setText(ButtonCaptions.value(k));
        b->setProperty("modalResult", k + 1);
        b->show();
    }
    if (!L.buttons.isEmpty()) {
        dlg->Button1->setDefault(true);
        dlg->Button1->setFocus();
    }
    return dlg;
}

int ShowMessageDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType, int ButtonCount,
                      const QString &Button1, const QString &Button2, const QString &Button3,
                      const QString &Button4, bool ShowCheckBox, const QString &CheckBoxCaption,
                      bool &Checked)
{
    const int n = std::clamp(ButtonCount, 0, 4);
    const QStringList captions = QStringList{Button1, Button2, Button3, Button4}.mid(0, n);

    MessageRequest request;
    request.kind = QStringLiteral("message");
    request.caption = Caption;
    request.text = Text;
    request.icon = MessageIconOf(DlgType);
    request.buttons = captions;
    request.showCheckBox = ShowCheckBox;
    request.checkBoxCaption = ShowCheckBox ? CheckBoxCaption : QString();
    request.checked = ShowCheckBox && Checked;
    if (std::optional<MessageAnswer> a = wex::gui::scriptedMessageAnswer(request)) {
        if (ShowCheckBox && a->checked)
            Checked = *a->checked;
        return (a->result >= 1 && a->result <= n) ? a->result : 0;
    }

    auto dlg = CreateRubrixMessageDialog(Caption, Text, DlgType, n, captions, ShowCheckBox, CheckBoxCaption,
                                         Checked);
    const int r = wex::gui::execModal(*dlg);
    if (ShowCheckBox)
        Checked = dlg->CheckBox1->isChecked();
    return dlg->ButtonClicked() ? r : 0;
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
