#include "vwindowfit.h"

#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QWidget>

namespace Vl {

int TableWidthBesideColumns(const QTableView* table) {
    int width = 2 * table->frameWidth();
    if (!table->verticalHeader()->isHidden())
        width += table->verticalHeader()->sizeHint().width();
    if (table->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width += table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    return width;
}

int TitleWidth(const QHeaderView* header, int section) {
    // A header asks room for a title in bold, but paints one it may elide
    // (as it may be told to later) in 4 px less than that.
    return header->sectionSizeHint(section) + 4;
}

int TableWidthForColumns(const QTableView* table) {
    const QHeaderView* header = table->horizontalHeader();
    const QAbstractItemView* view = table;  // where the cells' width hint is public
    int width = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        int column = qMax(TitleWidth(header, c), view->sizeHintForColumn(c));
        // A width given to the column stands, unless it is the stretch's.
        if (!header->stretchLastSection() || header->visualIndex(c) != header->count() - 1)
            column = qMax(column, header->sectionSize(c));
        width += column;
    }
    return width + TableWidthBesideColumns(table);
}

void FitTableColumns(QTableView* table) {
    table->resizeColumnsToContents();
    QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c) && header->sectionSize(c) < TitleWidth(header, c))
            header->resizeSection(c, TitleWidth(header, c));
    table->setMinimumWidth(TableWidthForColumns(table));
}

int WidthOnScreen(const QWidget* window) {
    const QScreen* screen = window->screen();
    const int frame = window->frameGeometry().width() - window->width();
    return screen ? screen->availableGeometry().width() - frame : QWIDGETSIZE_MAX;
}

void GrowToContents(QWidget* window, QSize designed) {
    QLayout* layout = window->layout();
    if (layout)
        layout->activate();
    QSize size = designed.expandedTo(window->minimumSizeHint()).expandedTo(window->sizeHint());
    const int room = qMax(designed.width(), WidthOnScreen(window));
    if (size.width() > room) {
        // Tables held at their columns' width give up what is too much;
        // nothing else does.
        int excess = size.width() - room;
        for (QTableView* table : window->findChildren<QTableView*>()) {
            const int give = qMin(excess, table->minimumWidth() - table->minimumSizeHint().width());
            if (give <= 0)
                continue;
            table->setMinimumWidth(table->minimumWidth() - give);
            excess -= give;
        }
        if (layout)
            layout->activate();
        size = designed.expandedTo(window->minimumSizeHint()).expandedTo(window->sizeHint());
    }
    // A side of fixed length stays fixed, at its new length.
    if (window->minimumWidth() == window->maximumWidth())
        window->setFixedWidth(size.width());
    if (window->minimumHeight() == window->maximumHeight())
        window->setFixedHeight(size.height());
    // Never narrower than it was, but for what the tables gave up.
    window->resize(qMax(size.width(), qMin(window->width(), room)), qMax(size.height(), window->height()));
    // A window placed already and grown past its screen's edge comes back
    // onto it, its buttons with it.
    const QScreen* screen = window->screen();
    if (!screen || !(window->isVisible() || window->testAttribute(Qt::WA_Moved)))
        return;
    const QRect on = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size();
    QPoint at = window->pos();
    at.setX(qMax(on.left(), qMin(at.x(), on.right() + 1 - frame.width())));
    at.setY(qMax(on.top(), qMin(at.y(), on.bottom() + 1 - frame.height())));
    if (at != window->pos())
        window->move(at);
}

}  // namespace Vl
