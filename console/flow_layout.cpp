#include "console/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace velmora::console {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing() >= 0 ? spacing() : 6;
    int top = area.y();
    // Row by row: which items fit, then each placed centred on the row's height.
    for (int first = 0; first < items_.size();) {
        int last = first;
        int width = items_[first]->sizeHint().width();
        int height = items_[first]->sizeHint().height();
        while (last + 1 < items_.size() && width + gap + items_[last + 1]->sizeHint().width() <= area.width()) {
            ++last;
            width += gap + items_[last]->sizeHint().width();
            height = std::max(height, items_[last]->sizeHint().height());
        }
        if (place) {
            int x = area.x();
            for (int i = first; i <= last; ++i) {
                const QSize hint = items_[i]->sizeHint();
                const int w = std::min(hint.width(), area.width());
                if (i == items_.size() - 1) x = std::max(x, area.right() + 1 - w);
                items_[i]->setGeometry(QRect(x, top + (height - hint.height()) / 2, w, hint.height()));
                x += w + gap;
            }
        }
        top += height + gap;
        first = last + 1;
    }
    const QMargins m = contentsMargins();
    return std::max(0, top - gap - area.y()) + m.top() + m.bottom();
}

}  // namespace velmora::console
