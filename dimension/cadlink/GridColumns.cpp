#include "dimension/cadlink/GridColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <QTableView>

namespace
{

class TColumnSpread : public QObject
{
public:
    explicit TColumnSpread(QTableView *AGrid) : QObject(AGrid), grid_(AGrid)
    {
        setObjectName(QStringLiteral("ColumnSpread"));
        AGrid->viewport()->installEventFilter(this);
        connect(AGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c, int, int size) {
            if (!applying_ && c >= 0 && c < natural_.size())
                natural_[c] = size; // sized by the user
        });
    }

    void Take()
    {
        const int n = grid_->model() ? grid_->model()->columnCount() : 0;
        natural_.resize(n);
        for (int c = 0; c < n; ++c)
            natural_[c] = grid_->columnWidth(c);
        Apply();
    }

    void Apply()
    {
        if (applying_ || !grid_)
            return;
        applying_ = true;
        const int avail = grid_->viewport()->width();
        long long sum = 0;
        int last = -1;
        for (int c = 0; c < natural_.size(); ++c)
            if (!grid_->isColumnHidden(c) && natural_[c] > 0) {
                sum += natural_[c];
                last = c;
            }
        if (sum > 0) {
            const bool spread = avail > sum;
            int used = 0;
            for (int c = 0; c < natural_.size(); ++c) {
                if (grid_->isColumnHidden(c) || natural_[c] <= 0)
                    continue;
                int w = natural_[c];
                if (spread)
                    w = c == last ? avail - used : int(natural_[c] * avail / sum);
                grid_->setColumnWidth(c, w);
                used += w;
            }
        }
        applying_ = false;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize && grid_ && o == grid_->viewport())
            Apply();
        return QObject::eventFilter(o, e);
    }

private:
    QPointer<QTableView> grid_;
    QList<long long> natural_;
    bool applying_ = false;
};

} // namespace

void SpreadColumnsOverView(QTableView *AGrid)
{
    if (!AGrid)
        return;
    auto *spread = AGrid->findChild<TColumnSpread *>(QStringLiteral("ColumnSpread"), Qt::FindDirectChildrenOnly);
    if (!spread)
        spread = new TColumnSpread(AGrid);
    spread->Take();
}

QSize GridContentSize(const QTableView *AGrid)
{
    if (!AGrid || !AGrid->model())
        return {};
    int w = 2 * AGrid->frameWidth();
    int h = 2 * AGrid->frameWidth();
    if (!AGrid->verticalHeader()->isHidden())
        w += AGrid->verticalHeader()->width();
    if (!AGrid->horizontalHeader()->isHidden())
        h += AGrid->horizontalHeader()->height();
    for (int c = 0; c < AGrid->model()->columnCount(); ++c)
        if (!AGrid->isColumnHidden(c))
            w += AGrid->columnWidth(c);
    for (int r = 0; r < AGrid->model()->rowCount(); ++r)
        if (!AGrid->isRowHidden(r))
            h += AGrid->rowHeight(r);
    return {w, h};
}

void GrowWindowForGrids(QWidget *AWindow, const QList<QTableView *> &AStackedGrids)
{
    if (!AWindow)
        return;
    // The grids' present sizes are the laid-out ones.
    if (AWindow->layout())
        AWindow->layout()->activate();
    int dw = 0, dh = 0;
    for (const QTableView *g : AStackedGrids) {
        const QSize need = GridContentSize(g);
        dw = std::max(dw, need.width() - g->width());
        dh += std::max(0, need.height() - g->height());
    }
    QSize size(AWindow->width() + std::max(0, dw), AWindow->height() + dh);
    if (const QScreen *screen = AWindow->screen()) {
        // The frame of the window takes some of the free area too.
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        size = size.boundedTo(room).expandedTo(AWindow->size());
    }
    AWindow->resize(size.expandedTo(AWindow->minimumSize()));
}
