/*
 * Draws a frame with eight grips around a chosen widget and lets the mouse move or resize that
 * widget within its parent. set_widget() installs an event filter on the target and puts the frame
 * on the same parent. A press records the starting geometry, and later moves compute the target's
 * new geometry from it. A drag never places the frame itself: the target's Move and Resize events
 * come back through eventFilter() to Follow(), which lays the frame around it again.
 */
#include "vproxywidget.h"

#include <QMouseEvent>
#include <QPainter>

namespace Vl {

namespace {

const QColor kOutline(255, 200, 0);

// A dragged left or top edge: not before `lowest`, and kMinSide or more
// before the opposite edge `other`.
int NearEdge(int to, int lowest, int other) {
    // QRect edges are inclusive, hence the + 1: if kMinSide were 10 and `other` 99, the last
    // allowed edge is 90, as 90..99 is 10 pixels. When `other` lies too close to `lowest`, the
    // minimum side wins over the limit, which also keeps qBound's range in order.
    const int most = other - VProxyWidget::kMinSide + 1;
    return qBound(qMin(lowest, most), to, most);
}

// A dragged right or bottom edge: not past `highest`, and kMinSide or more
// after the opposite edge `other`.
int FarEdge(int to, int other, int highest) {
    const int least = other + VProxyWidget::kMinSide - 1;
    return qBound(least, to, qMax(highest, least));
}

}  // namespace

VProxyWidget::VProxyWidget() : QWidget(nullptr) {
    setObjectName(QStringLiteral("selection_frame"));
    setMouseTracking(true);
}

VProxyWidget* VProxyWidget::instance() {
    // The application may delete the frame on its way out; a later call
    // makes a new one.
    static QPointer<VProxyWidget> frame;
    if (!frame)
        frame = new VProxyWidget;
    return frame;
}

void VProxyWidget::set_widget(QWidget* widget) {
    if (widget_)
        widget_->removeEventFilter(this);
    widget_ = widget;
    // Ends a drag in progress, since start_ describes the previous widget.
    held_ = 0;
    if (!widget)
        return;
    widget->installEventFilter(this);
    if (QWidget* canvas = widget->parentWidget()) {
        // setParent() hides a widget, so the frame has to be shown again after it changes canvas.
        if (parentWidget() != canvas)
            setParent(canvas);
        Follow();
    }
}

void VProxyWidget::set_grip(int pixels) {
    grip_ = qMax(1, pixels);
    Follow();
    update();
}

// Room for the half of a grip that lies outside the widget, plus one pixel: a grip of 8 gives 5.
int VProxyWidget::Margin() const { return grip_ / 2 + 1; }

QRect VProxyWidget::Inner() const {
    const int m = Margin();
    return rect().adjusted(m, m, -m, -m);
}

void VProxyWidget::Follow() {
    // geometry() is relative to the parent, so it can be copied only between siblings.
    if (!widget_ || !parentWidget() || widget_->parentWidget() != parentWidget())
        return;
    const int m = Margin();
    setGeometry(widget_->geometry().adjusted(-m, -m, m, m));
    raise();
}

QList<QPair<int, QRect>> VProxyWidget::Grips() const {
    const QRect r = Inner();
    const int g = grip_;
    const auto at = [g](int x, int y) { return QRect(x - g / 2, y - g / 2, g, g); };
    const int cx = r.left() + r.width() / 2, cy = r.top() + r.height() / 2;
    // Edge grips first: on a small area they lie under the corners' and
    // the corners win.
    return {{kTop, at(cx, r.top())},
            {kBottom, at(cx, r.bottom() + 1)},
            {kLeft, at(r.left(), cy)},
            {kRight, at(r.right() + 1, cy)},
            {kLeft | kTop, at(r.left(), r.top())},
            {kRight | kTop, at(r.right() + 1, r.top())},
            {kLeft | kBottom, at(r.left(), r.bottom() + 1)},
            {kRight | kBottom, at(r.right() + 1, r.bottom() + 1)}};
}

// Searches backwards so that the corners, last in Grips(), win where grips overlap.
int VProxyWidget::HitTest(const QPoint& pos) const {
    const QList<QPair<int, QRect>> grips = Grips();
    for (int i = grips.size() - 1; i >= 0; --i)
        if (grips[i].second.contains(pos))
            return grips[i].first;
    return Inner().contains(pos) ? kMove : 0;
}

void VProxyWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = Inner();
    // Just outside the wrapped widget, so none of its picture is covered.
    const QRect outline = r.adjusted(-1, -1, 0, 0);
    // A 1 px pen paints one pixel past the rectangle's right and bottom: around an inner area at x
    // 5..104 the lines fall on 4 and 105. The solid black underneath shows through the gaps of the
    // dashes.
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(outline);
    painter.setPen(QPen(kOutline, 1, Qt::DashLine));
    painter.drawRect(outline);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(kOutline);
    for (const auto& grip : Grips())
        painter.drawRect(grip.second.adjusted(0, 0, -1, -1));
}

void VProxyWidget::mousePressEvent(QMouseEvent* event) {
    held_ = event->button() == Qt::LeftButton && widget_ ? HitTest(event->pos()) : 0;
    if (!held_) {
        // Not on the frame: the canvas below decides.
        event->ignore();
        return;
    }
    // Kept in the parent's coordinates, because the frame moves under the pointer during the drag.
    press_ = mapToParent(event->pos());
    start_ = widget_->geometry();
}

void VProxyWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!held_ || !widget_) {
        // Indexed by HitTest()'s result, so the order must match the values of the edge flags and
        // their sums at the corners.
        static const Qt::CursorShape shapes[16] = {
            Qt::ArrowCursor,     Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeFDiagCursor,
            Qt::SizeHorCursor,   Qt::ArrowCursor,     Qt::SizeBDiagCursor, Qt::ArrowCursor,
            Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::ArrowCursor,     Qt::ArrowCursor,
            Qt::SizeFDiagCursor, Qt::ArrowCursor,     Qt::ArrowCursor,     Qt::SizeAllCursor};
        setCursor(shapes[HitTest(event->pos())]);
        return;
    }
    // Measured from the press, not from the last move, so a drag stopped by a limit picks up again
    // exactly where the pointer returns.
    const QPoint delta = mapToParent(event->pos()) - press_;
    const QWidget* canvas = widget_->parentWidget();
    // Without a canvas the limits are halved so that adding to them cannot overflow.
    const int right_end = canvas ? canvas->width() - 1 : INT_MAX / 2;
    const int bottom_end = canvas ? canvas->height() - 1 : INT_MAX / 2;
    const int lowest = canvas ? 0 : INT_MIN / 2;
    if (held_ == kMove) {
        QRect moved = start_.translated(delta);
        // In a canvas 300 wide, a widget 100 wide stops at left 200. One wider than the canvas is
        // held at 0, as the outer qMax wins.
        moved.moveLeft(qMax(lowest, qMin(moved.left(), right_end + 1 - moved.width())));
        moved.moveTop(qMax(lowest, qMin(moved.top(), bottom_end + 1 - moved.height())));
        widget_->move(moved.topLeft());
        return;
    }
    QRect r = start_;
    if (held_ & kLeft)
        r.setLeft(NearEdge(start_.left() + delta.x(), lowest, r.right()));
    if (held_ & kRight)
        r.setRight(FarEdge(start_.right() + delta.x(), r.left(), right_end));
    if (held_ & kTop)
        r.setTop(NearEdge(start_.top() + delta.y(), lowest, r.bottom()));
    if (held_ & kBottom)
        r.setBottom(FarEdge(start_.bottom() + delta.y(), r.top(), bottom_end));
    widget_->setGeometry(r);
}

void VProxyWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!held_)
        event->ignore();
    held_ = 0;
}

bool VProxyWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        Follow();
    return QWidget::eventFilter(watched, event);
}

}  // namespace Vl
