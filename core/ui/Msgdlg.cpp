/*
 * Shows message boxes with up to four buttons and an optional check box, and a second dialog that
 * offers a list of radio buttons. A message text is split into lines, a layout function turns the
 * text widths, icon size and button count into rectangles, and the dialog is built from these at a
 * fixed size. Both show functions first describe the question in a MessageRequest; when
 * scriptedMessageAnswer answers it, no window is created. Otherwise the dialog runs through
 * execModal. A message box reports the 1-based number of the button clicked, or 0 when it was left
 * without one.
 */
#include "core/ui/Msgdlg.h"

#include "core/ui/Language.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenMetrics.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>

#include <cmath>

using wex::gui::MessageAnswer;
using wex::gui::MessageIcon;
using wex::gui::MessageRequest;

namespace
{
// Designed geometry of the message form.
constexpr int kDesignedClientHeight = 120;
// Taken off the height when there is no check box: 120 - 38 = 82, which leaves 5 pixels below
// buttons that end at 52 + 25 = 77.
constexpr int kNoCheckBoxShrink = 38;
constexpr int kButtonTop = 52;
// Distance from one button's left edge to the next; with 80 wide buttons the gap is 4.
constexpr int kButtonPitch = 84;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr int kCheckBoxTop = 92;
// Provisional left edge of a new line; SetLinesLeftPos later replaces it when the lines are
// centred.
constexpr int kLineLeft = 15;
constexpr int kLinePitch = 16;

// At a factor of 1.5 the pitch is 24, but a font 26 pixels high makes it 26. NewLine and
// LayoutMessageDialog must both take the pitch from here, or the buttons would no longer sit below
// the last line.
int linePitch(double dpiFactor, const QFontMetrics &m)
{
    // 16 pixels at 96 DPI; never less than the font's own line height, so no line is clipped.
    return std::max(int(std::lround(kLinePitch * dpiFactor)), m.height());
}

QStyle::StandardPixmap standardPixmap(TMsgDlgType t)
{
    switch (t) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtInformation:
        return QStyle::SP_MessageBoxInformation;
    case mtConfirmation:
        return QStyle::SP_MessageBoxQuestion;
    case mtCustom:
        break;
    }
    // mtCustom has no picture of its own; MessageDialogIcon returns before it gets here with that
    // type.
    return QStyle::SP_CustomBase;
}

int iconExtent()
{
    return QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
}
} // namespace

MessageIcon MessageIconOf(TMsgDlgType DlgType)
{
    switch (DlgType) {
    case mtWarning:
        return MessageIcon::Warning;
    case mtError:
        return MessageIcon::Error;
    case mtInformation:
        return MessageIcon::Information;
    case mtConfirmation:
        return MessageIcon::Confirmation;
    case mtCustom:
        break;
    }
    return MessageIcon::Custom;
}

// Gives a null icon for mtCustom. Both dialog builders test for that and then neither add an image
// label nor reserve space for one.
QIcon MessageDialogIcon(TMsgDlgType DlgType)
{
    if (DlgType == mtCustom)
        return QIcon();
    return QApplication::style()->standardIcon(standardPixmap(DlgType));
}

// Splits at "&&" first and then at line breaks, so "a&&b\r\nc\n" gives "a", "b", "c". An empty
// text still gives one empty line, so the line count is at least 1 and the layout never subtracts
// height for missing lines.
QStringList MessageTextLines(const QString &Text)
{
    // Engine texts carry their own line breaks: each of their lines gets a line of its own, so
    // that no label holds two lines in the height of one.
    QStringList lines;
    // "\r\n" has to come first in the pattern: otherwise the pair would count as two breaks and
    // add an empty line between.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    for (const QString &part : Text.split(QStringLiteral("&&"))) {
        QStringList partLines = part.split(lineBreak);
        // a break at the very end of an engine text is no line of its own
        if (partLines.size() > 1 && partLines.back().isEmpty())
            partLines.removeLast();
        lines += partLines;
    }
    return lines;
}

MessageDialogLayout LayoutMessageDialog(const MessageDialogContent &Content, const QFontMetrics &Metrics)
{
    MessageDialogLayout L;
    const QStringList lines = MessageTextLines(Content.text);
    const int pitch = linePitch(Content.dpiFactor, Metrics);
    QList<int> widths;
    for (const QString &line : lines) {
        widths.append(Metrics.horizontalAdvance(line));
        L.longestLine = std::max(L.longestLine, widths.back());
    }
    const int B = Content.borderWidth;
    const int N = std::clamp(Content.buttonCount, 0, 4);
    if (!Content.iconSize.isEmpty()) {
        L.image = QRect(QPoint(10, 10), Content.iconSize);
        // The image starts at x = 10, so this is the x where it ends; text is centred in what
        // remains to its right.
        L.iconSpace = Content.iconSize.width() + 10;
    }
    // The widest of three needs wins: longest line with icon, window caption, row of buttons. The
    // caption gets no icon space because it stands in the title bar.
    const int W =
        std::max({L.longestLine + 16 + 2 * B + L.iconSpace,
                  Metrics.horizontalAdvance(Content.caption) + 16 + 2 * B, kButtonPitch * N + 12 + 2 * B});
    const int formWidth = W + 4;
    const int centre = L.iconSpace + (W - B - L.iconSpace) / 2;
    L.lineCentre = centre;
    for (int i = 0; i < lines.size(); ++i)
        L.lines.append(QRect(centre - widths[i] / 2, pitch * (i + 1), widths[i], pitch));
    // The designed positions already hold one line, so only further lines push things down: three
    // lines at pitch 16 move the buttons from 52 to 84 and the check box from 92 to 124.
    const int extra = pitch * (int(lines.size()) - 1);
    int height = kDesignedClientHeight;
    if (Content.showCheckBox) {
        // The check box height stands in for the width of its square box, added to the width of
        // the caption.
        const int w = Metrics.horizontalAdvance(Content.checkBoxCaption) + Content.checkBoxHeight;
        L.checkBox = QRect((formWidth - B - w) / 2, kCheckBoxTop + extra, w, Content.checkBoxHeight);
    } else {
        height -= kNoCheckBoxShrink;
    }
    height += extra;
    // Buttons are aligned to the right. In the example above the first starts at 262 - 168 - 8 =
    // 86 and the second at 170, ending 12 pixels before the form's edge.
    int left = formWidth - kButtonPitch * N - 8;
    for (int k = 0; k < N; ++k, left += kButtonPitch)
        L.buttons.append(QRect(left, kButtonTop + extra, kButtonWidth, kButtonHeight));
    // formWidth includes both borders, so they come off again for the client area.
    L.clientSize = QSize(formWidth - 2 * B, height);
    return L;
}

// ---- TMessageDialog ----

TMessageDialog::TMessageDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MessageDialog"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // This size and the positions below are only starting values; CreateMessageDialog sets the
    // final ones from the layout.
    resize(398, kDesignedClientHeight);
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(20, kCheckBoxTop, 89, 17);
    // Ties the four members to the loop index, so that Button1 gets the object name "Button1" and
    // matches button(1).
    QPushButton **buttons[] = {&Button1, &Button2, &Button3, &Button4};
    for (int k = 0; k < 4; ++k) {
        QPushButton *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("Button%1").arg(k + 1));
        b->setGeometry(20 + 92 * k, kButtonTop, 81, kButtonHeight);
        // An explicitly hidden child stays hidden when the dialog is shown, so only buttons that
        // CreateMessageDialog shows will appear.
        b->hide();
        connect(b, &QPushButton::clicked, this, [this, b] { ButtonClick(b); });
        *buttons[k] = b;
    }
}

// Counts from 1, like the dialog results, and gives null outside 1 to 4.
QPushButton *TMessageDialog::button(int k) const
{
    switch (k) {
    case 1:
        return Button1;
    case 2:
        return Button2;
    case 3:
        return Button3;
    case 4:
        return Button4;
    }
    return nullptr;
}

void TMessageDialog::NewLine(const QString &AStr)
{
    ++LineCount_;
    auto *label = new QLabel(this);
    // the text is shown as it stands (a "<" in a file name is no markup)
    label->setTextFormat(Qt::PlainText);
    label->setText(AStr);
    // The "Line" prefix is how SetLinesLeftPos finds the text labels again.
    label->setObjectName(QStringLiteral("Line%1").arg(LineCount_));
    const QFontMetrics m = fontMetrics();
    const int w = m.horizontalAdvance(AStr);
    LongestLine = std::max(LongestLine, w);
    const int pitch = linePitch(wex::gui::GetDPIFactor(), m);
    label->setGeometry(kLineLeft, pitch * LineCount_, w, pitch);
}

void TMessageDialog::GetLines(const QString &AStr)
{
    for (const QString &line : MessageTextLines(AStr))
        NewLine(line);
}

// Despite its name, ALeft is the centre the lines are placed around; only x changes, y stays as
// NewLine set it. Halving the width with the same integer division as LayoutMessageDialog keeps
// the labels on the rectangles computed there.
void TMessageDialog::SetLinesLeftPos(int ALeft)
{
    for (QLabel *label : findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        // Skips the icon, which is a QLabel as well but is named "Image".
        if (!label->objectName().startsWith(QStringLiteral("Line")))
            continue;
        const int w = label->fontMetrics().horizontalAdvance(label->text());
        label->move(ALeft - w / 2, label->y());
    }
}

// The flag tells a real click from any other way of closing; ShowMessageDialog trusts the result
// code only when it is set.
void TMessageDialog::ButtonClick(QPushButton *Sender)
{
    ButtonClicked_ = true;
    done(Sender->property("modalResult").toInt());
}

void TMessageDialog::keyPressEvent(QKeyEvent *event)
{
    // Handled before QDialog sees the key. The flag stays unset, so ShowMessageDialog turns this
    // -1 into 0, the same as closing the window.
    if (event->key() == Qt::Key_Escape) {
        done(-1);
        return;
    }
    QDialog::keyPressEvent(event);
}

std::unique_ptr<TMessageDialog> CreateMessageDialog(const QString &Caption, const QString &Text,
                                                    TMsgDlgType DlgType, int ButtonCount,
                                                    const QStringList &ButtonCaptions, bool ShowCheckBox,
                                                    const QString &CheckBoxCaption, bool Checked)
{
    return CreateMessageDialog(LayoutMessageDialog, 0, Caption, Text, DlgType, ButtonCount, ButtonCaptions,
                               ShowCheckBox, CheckBoxCaption, Checked);
}

// Builds the dialog without showing it. The order matters: font first, then the lines, then the
// layout, which measures with that same font, and last the placing of the widgets. FontPoints of 0
// or less keeps the default font.
std::unique_ptr<TMessageDialog> CreateMessageDialog(const MessageDialogLayouter &Layout, int FontPoints,
                                                    const QString &Caption, const QString &Text,
                                                    TMsgDlgType DlgType, int ButtonCount,
                                                    const QStringList &ButtonCaptions, bool ShowCheckBox,
                                                    const QString &CheckBoxCaption, bool Checked)
{
    auto dlg = std::make_unique<TMessageDialog>();
    if (FontPoints > 0) {
        QFont font = dlg->font();
        font.setPointSize(FontPoints);
        dlg->setFont(font);
    }
    dlg->setWindowTitle(Caption);
    dlg->GetLines(Text);

    MessageDialogContent content;
    content.caption = Caption;
    content.text = Text;
    content.buttonCount = ButtonCount;
    content.showCheckBox = ShowCheckBox;
    content.checkBoxCaption = CheckBoxCaption;
    // The height the constructor gave the check box, 17, goes into the layout, which uses it for
    // the width too.
    content.checkBoxHeight = dlg->CheckBox1->height();
    content.dpiFactor = wex::gui::GetDPIFactor();
    const QIcon icon = MessageDialogIcon(DlgType);
    if (!icon.isNull())
        content.iconSize = QSize(iconExtent(), iconExtent());
    // From a layouter only the image, client size, line centre, check box and button rectangles
    // are used here; the line rectangles are not, as the labels keep the heights from NewLine.
    const MessageDialogLayout L = Layout(content, dlg->fontMetrics());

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
    // The number of rectangles, not ButtonCount, decides how many buttons appear. A layouter must
    // give at most four, since button() has no fifth. A missing caption leaves the button blank.
    for (int k = 0; k < L.buttons.size(); ++k) {
        QPushButton *b = dlg->button(k + 1);
        b->setGeometry(L.buttons[k]);
        b->setText(k < ButtonCaptions.size() ? ButtonCaptions[k] : QString());
        // ButtonClick passes this number to done(), which makes the result the button's position
        // counted from 1.
        b->setProperty("modalResult", k + 1);
        b->show();
    }
    // Enter takes the first button, or the one the user has tabbed to.
    if (!L.buttons.isEmpty())
        dlg->Button1->setDefault(true);
    return dlg;
}

int ShowMessageDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType, int ButtonCount,
                      const QString &Button1Caption, const QString &Button2Caption,
                      const QString &Button3Caption, const QString &Button4Caption, bool ShowCheckBox,
                      const QString &CheckBoxCaption, bool &Checked)
{
    return ShowMessageDialog(LayoutMessageDialog, 0, Caption, Text, DlgType, ButtonCount, Button1Caption,
                             Button2Caption, Button3Caption, Button4Caption, ShowCheckBox, CheckBoxCaption, Checked);
}

// Checked goes in as the starting state and comes out as the final one. It is written back however
// the dialog was closed, even when the result is 0, and is left alone when no check box is shown.
int ShowMessageDialog(const MessageDialogLayouter &Layout, int FontPoints, const QString &Caption,
                      const QString &Text, TMsgDlgType DlgType, int ButtonCount, const QString &Button1Caption,
                      const QString &Button2Caption, const QString &Button3Caption,
                      const QString &Button4Caption, bool ShowCheckBox, const QString &CheckBoxCaption,
                      bool &Checked)
{
    // Counts outside 0 to 4 are brought into range here, so the request, the captions and the
    // dialog agree on the number of buttons.
    const int n = std::clamp(ButtonCount, 0, 4);
    const QStringList captions =
        QStringList{Button1Caption, Button2Caption, Button3Caption, Button4Caption}.mid(0, n);

    MessageRequest request;
    request.kind = QStringLiteral("message");
    request.caption = Caption;
    request.text = Text;
    request.icon = MessageIconOf(DlgType);
    request.buttons = captions;
    request.showCheckBox = ShowCheckBox;
    request.checkBoxCaption = ShowCheckBox ? CheckBoxCaption : QString();
    request.checked = ShowCheckBox && Checked;
    // Asked before any widget exists. A scripted result that names no offered button becomes 0:
    // with two buttons, 3 gives 0.
    if (std::optional<MessageAnswer> a = wex::gui::scriptedMessageAnswer(request)) {
        if (ShowCheckBox && a->checked)
            Checked = *a->checked;
        return (a->result >= 1 && a->result <= n) ? a->result : 0;
    }

    auto dlg = CreateMessageDialog(Layout, FontPoints, Caption, Text, DlgType, n, captions, ShowCheckBox,
                                   CheckBoxCaption, Checked);
    const int r = wex::gui::execModal(*dlg);
    if (ShowCheckBox)
        Checked = dlg->CheckBox1->isChecked();
    return dlg->ButtonClicked() ? r : 0;
}

namespace
{
// value() gives an empty string past the end of the list, so one to four captions can be passed
// without padding; the list's size sets the button count.
int shorthand(const QString &Caption, const QString &Text, TMsgDlgType DlgType, const QStringList &captions)
{
    bool unused = false;
    return ShowMessageDialog(Caption, Text, DlgType, int(captions.size()), captions.value(0),
                             captions.value(1), captions.value(2), captions.value(3), false, QString(),
                             unused);
}
} // namespace

int InfoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType)
{
    return shorthand(Caption, Text, DlgType, {LangText(42)});
}

int YesNoMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType)
{
    return shorthand(Caption, Text, DlgType, {LangText(18), LangText(19)});
}

// Results follow the order of the captions: 1, 2 and 3 for texts 18, 19 and 20. Escape or closing
// the window gives 0, not 3, so callers must treat both as no choice made.
int YesNoCancelMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType)
{
    return shorthand(Caption, Text, DlgType, {LangText(18), LangText(19), LangText(20)});
}

// Text 20 is the second button here and gives 2, whereas in YesNoCancelMessage it gives 3.
int OkCancelMessage(const QString &Caption, const QString &Text, TMsgDlgType DlgType)
{
    return shorthand(Caption, Text, DlgType, {LangText(42), LangText(20)});
}

// ---- RadioChoiceDialog ----

std::unique_ptr<QDialog> CreateRadioChoiceDialog(const QString &Caption, const QString &Text,
                                                 TMsgDlgType DlgType, const QStringList &Items)
{
    auto dlg = std::make_unique<QDialog>();
    dlg->setObjectName(QStringLiteral("RadioChoiceDialog"));
    dlg->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
    dlg->setWindowTitle(Caption);
    // Set before the children are created, so they inherit the bold font and their size hints
    // below are measured with it.
    QFont f = dlg->font();
    f.setBold(true);
    dlg->setFont(f);
    int width = 280;

    int iconSpace = 0;
    const QIcon icon = MessageDialogIcon(DlgType);
    if (!icon.isNull()) {
        const QSize size(iconExtent(), iconExtent());
        auto *image = new QLabel(dlg.get());
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(icon.pixmap(size));
        image->setGeometry(QRect(QPoint(10, 10), size));
        iconSpace = size.width() + 10;
    }
    width += iconSpace;

    auto *label = new QLabel(dlg.get());
    label->setTextFormat(Qt::PlainText);
    label->setText(Text);
    label->setObjectName(QStringLiteral("Label"));
    label->setGeometry(QRect(QPoint(iconSpace + 10, 10), label->sizeHint()));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the first free
    // row below it.
    int bottom = label->geometry().bottom() + 1;
    for (int i = 0; i < Items.size(); ++i) {
        auto *rb = new QRadioButton(Items[i], dlg.get());
        rb->setObjectName(QStringLiteral("rb%1").arg(i));
        // Carries the item's index, which RadioChoiceDialog reads back from the checked button.
        rb->setProperty("tag", i);
        rb->setGeometry(iconSpace + 20, bottom + 5, width - 20, rb->sizeHint().height());
        // The first item starts out checked. Radio buttons with the same parent exclude each
        // other, so no button group is needed.
        rb->setChecked(i == 0);
        bottom = rb->geometry().bottom() + 1;
    }
    auto *ok = new QPushButton(LangText(42), dlg.get());
    ok->setObjectName(QStringLiteral("OKBtn"));
    // Centres the pair of buttons, 80 + 10 + 80 wide: with a width of 322 the first starts at 161
    // - 85 = 76 and the second ends at 246.
    ok->setGeometry(width / 2 - 85, bottom + 10, 80, 24);
    ok->setDefault(true);
    auto *cancel = new QPushButton(LangText(20), dlg.get());
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setGeometry(ok->x() + 90, ok->y(), 80, 24);
    QDialog *d = dlg.get();
    QObject::connect(ok, &QPushButton::clicked, d, [d] { d->done(wex::gui::mrOk); });
    QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->done(wex::gui::mrCancel); });
    QWidget::setTabOrder(ok, cancel);
    dlg->setFixedSize(width, ok->geometry().bottom() + 1 + 10);
    return dlg;
}

// True means the dialog was confirmed. Index is output only: its value on entry does not preselect
// an item, and it stays unchanged on cancel or when Items is empty, so callers should set it
// beforehand.
bool RadioChoiceDialog(const QString &Caption, const QString &Text, TMsgDlgType DlgType,
                       const QStringList &Items, int &Index)
{
    MessageRequest request;
    request.kind = QStringLiteral("choice");
    request.caption = Caption;
    request.text = Text;
    request.icon = MessageIconOf(DlgType);
    request.buttons = {LangText(42), LangText(20)};
    request.items = Items;
    request.index = Items.isEmpty() ? -1 : 0;
    if (std::optional<MessageAnswer> a = wex::gui::scriptedMessageAnswer(request)) {
        if (a->result != wex::gui::mrOk)
            return false;
        // An answer without an index takes the preselected item. An index out of range leaves
        // Index alone but still counts as confirmed.
        const int i = a->index.value_or(request.index);
        if (i >= 0 && i < Items.size())
            Index = i;
        return true;
    }
    auto dlg = CreateRadioChoiceDialog(Caption, Text, DlgType, Items);
    if (wex::gui::execModal(*dlg) != wex::gui::mrOk)
        return false;
    for (QRadioButton *rb : dlg->findChildren<QRadioButton *>()) {
        if (rb->isChecked()) {
            Index = rb->property("tag").toInt();
            break;
        }
    }
    return true;
}
