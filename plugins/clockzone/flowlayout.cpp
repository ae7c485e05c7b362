/*
 * Places a layout's items in rows and reports the height they take. Qt asks heightForWidth for the
 * height at a given width and hands the final rectangle to setGeometry; both go through
 * placeItems, so the measured height and the real positions come from the same walk over items_.
 * During that walk Gap supplies the spacing for the item at hand.
 */
#include "flowlayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int margin, int h_spacing, int v_spacing)
    : QLayout(parent), h_spacing_(h_spacing), v_spacing_(v_spacing) {
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items. takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::count() const { return items_.size(); }

QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index, nullptr); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// The zero height does not matter: placeItems breaks rows at the right edge and does not look at
// the bottom.
int FlowLayout::heightForWidth(int width) const { return placeItems(QRect(0, 0, width, 0), true); }

void FlowLayout::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    placeItems(rect, false);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(2 * m.left(), 2 * m.top());
}

// A setting of 0 or more wins. Below 0 the parent decides, and if that yields -1 the item's own
// style is asked.
int FlowLayout::Gap(QStyle::PixelMetric metric, int setting, QLayoutItem* item,
                    Qt::Orientation orientation) const {
    int gap = setting;
    if (gap < 0) {
        QObject* owner = parent();
        if (!owner)
            gap = -1;
        else if (owner->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(owner);
            gap = widget->style()->pixelMetric(metric, nullptr, widget);
        } else {
            gap = static_cast<QLayout*>(owner)->spacing();
        }
    }
    if (gap == -1 && item->widget())
        gap = item->widget()->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                     orientation);
    return gap;
}

int FlowLayout::placeItems(const QRect& rect, bool measure_only) const {
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(left, top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int row_height = 0;
    for (QLayoutItem* item : items_) {
        const int h_gap = Gap(QStyle::PM_LayoutHorizontalSpacing, h_spacing_, item, Qt::Horizontal);
        const int v_gap = Gap(QStyle::PM_LayoutVerticalSpacing, v_spacing_, item, Qt::Vertical);
        const QSize hint = item->sizeHint();
        // A row never starts empty: an item wider than the area stands
        // alone at the start of its row.
        if (x + hint.width() > area.right() && row_height > 0) {
            x = area.x();
            y += row_height + v_gap;
            row_height = 0;
        }
        if (!measure_only)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + h_gap;
        row_height = qMax(row_height, hint.height());
    }
    // y started below the top margin, so that is already counted. With margins of 5, two rows of
    // 20 and a gap of 4, y ends at 29 and the height is 29 + 20 + 5 = 54.
    return y + row_height - rect.y() + bottom;
}
