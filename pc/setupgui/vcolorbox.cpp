#include "vcolorbox.h"

#include <QPainter>

namespace Vl {

VColorBox::VColorBox(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

void VColorBox::paintEvent(QPaintEvent*) {
    // Two pixels free above, four below and one at the right, so the swatch
    // sits on the text baseline of a panel row.
    QRect r = rect();
    r.setTop(2);
    r.setRight(width() - 2);
    r.setBottom(height() - 5);
    QPainter painter(this);
    painter.setPen(QPen(border_, 1, Qt::SolidLine));
    painter.setBrush(QBrush(color_, Qt::SolidPattern));
    painter.drawRect(r);
}

}  // namespace Vl
