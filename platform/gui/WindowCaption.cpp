#include "platform/gui/WindowCaption.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QWidget>

namespace wex::gui
{

int captionFitWidth(const QString &caption, const QFont &font)
{
    QFont title = font;
    title.setBold(true);
    if (title.pointSizeF() > 0 && title.pointSizeF() < 10)
        title.setPointSizeF(10);
    const QFontMetrics fm(title);
    // Title bars pad their text and keep the icon and three buttons beside it: about eight
    // lines' heights in common themes, with some room to spare.
    return fm.horizontalAdvance(caption) + 9 * fm.height() + 24;
}

namespace
{

const char *const FitProperty = "wexCaptionFit";

void fitMessageBox(QMessageBox &box, int need)
{
    // The box sets its own fixed size from its layout when shown: a spacer row as wide as the
    // caption needs (less the layout's margins) widens it. A box shown again has it already.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid || box.property(FitProperty).toBool())
        return;
    const QMargins m = grid->contentsMargins();
    grid->addItem(new QSpacerItem(qMax(0, need - m.left() - m.right()), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
    box.setProperty(FitProperty, true);
}

class CaptionFitFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto *w = static_cast<QWidget *>(o);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog))
                fitCaption(*w);
        }
        return false;
    }
};

} // namespace

void fitCaption(QWidget &w)
{
    if (w.windowTitle().isEmpty())
        return;
    const int need = captionFitWidth(w.windowTitle(), w.font());
    if (auto *box = qobject_cast<QMessageBox *>(&w)) {
        fitMessageBox(*box, need);
        return;
    }
    QLayout *layout = w.layout();
    if (layout)
        layout->activate();
    const int old = w.width();
    if (old >= need)
        return;
    if (layout && layout->sizeConstraint() == QLayout::SetFixedSize) {
        // The layout would put its own width back: keep its height, fix the wider width.
        const int height = w.height();
        layout->setSizeConstraint(QLayout::SetMinimumSize);
        w.setFixedSize(need, height);
    } else if (w.minimumWidth() == w.maximumWidth()) {
        w.setFixedWidth(need);
    } else {
        if (w.maximumWidth() < need)
            w.setMaximumWidth(need);
        w.resize(need, w.height());
    }
    // A dialog not placed yet centres itself after this, with its new width.
    if (w.testAttribute(Qt::WA_Moved))
        w.move(w.x() - (need - old) / 2, w.y());
}

void installCaptionFit(QObject *application)
{
    if (application)
        application->installEventFilter(new CaptionFitFilter(application));
}

} // namespace wex::gui
