#include "vwindowfit.h"

#include <QHeaderView>
#include <QLayout>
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

int TableWidthForColumns(const QTableView* table) {
    const QHeaderView* header = table->horizontalHeader();
    const QAbstractItemView* view = table;  // where the cells' width hint is public
    int width = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        int column = qMax(header->sectionSizeHint(c), view->sizeHintForColumn(c));
        // A width given to the column stands, unless it is the stretch's.
        if (!header->stretchLastSection() || header->visualIndex(c) != header->count() - 1)
            column = qMax(column, header->sectionSize(c));
        width += column;
    }
    return width + TableWidthBesideColumns(table);
}

void FitTableColumns(QTableView* table) {
    table->resizeColumnsToContents();
    table->setMinimumWidth(TableWidthForColumns(table));
}

void GrowToContents(QWidget* window, QSize designed) {
    if (QLayout* layout = window->layout())
        layout->activate();
    const QSize size = designed.expandedTo(window->minimumSizeHint()).expandedTo(window->sizeHint());
    // A side of fixed length stays fixed, at its new length.
    if (window->minimumWidth() == window->maximumWidth())
        window->setFixedWidth(size.width());
    if (window->minimumHeight() == window->maximumHeight())
        window->setFixedHeight(size.height());
    window->resize(size.expandedTo(window->size()));
}

}  // namespace Vl
