#include "core/ui/CoolBar.h"

#include <QPainter>

namespace
{
constexpr int kBandGap = 2;
}

TCoolBar::TCoolBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CoolBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TCoolBand &TCoolBar::AddBand(QWidget *Control, bool Break)
{
    TCoolBand band;
    band.Control = Control;
    band.Break = Break;
    if (Control)
        Control->setParent(this);
    bands_.append(band);
    Relayout();
    return bands_.back();
}

void TCoolBar::SetBandVisible(int i, bool visible)
{
    bands_[i].Visible = visible;
    Relayout();
}

void TCoolBar::SetBandBreak(int i, bool brk)
{
    bands_[i].Break = brk;
    Relayout();
}

void TCoolBar::SetControlWidth(int i, int width)
{
    if (QWidget *c = bands_[i].Control)
        c->resize(width, c->height());
    Relayout();
}

void TCoolBar::Relayout()
{
    int x = 0, y = 0, rowHeight = 0;
    bool first = true;
    for (TCoolBand &band : bands_) {
        QWidget *c = band.Control;
        if (!band.Visible) {
            if (c)
                c->hide();
            band.Rect = QRect();
            continue;
        }
        const int h = c ? std::max(c->height(), c->sizeHint().height()) : 0;
        const int w = c ? c->width() : 0;
        if (!first && band.Break) {
            y += rowHeight + kBandGap;
            x = 0;
            rowHeight = 0;
        }
        band.Rect = QRect(x, y, w, h);
        if (c) {
            c->setGeometry(band.Rect);
            c->show();
        }
        x += w + kBandGap;
        rowHeight = std::max(rowHeight, h);
        first = false;
    }
    setFixedHeight(first ? 0 : y + rowHeight);
    update();
}

void TCoolBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!Bitmap.isNull())
        p.drawPixmap(0, 0, Bitmap);
    for (const TCoolBand &band : bands_) {
        if (band.Visible && !band.ParentBitmap && !band.Bitmap.isNull())
            p.drawPixmap(band.Rect.topLeft(), band.Bitmap);
    }
}

void TCoolBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}
