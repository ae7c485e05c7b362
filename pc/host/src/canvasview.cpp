/*
 * Shows one program's previews as live widgets inside a single graphics proxy, so one view
 * transform magnifies them together. ShowProgram() compares the request with the nodes and size
 * recorded last time and rebuilds surface, previews and proxy only on a difference. Clear() tears
 * them down, first detaching the selection frame that the whole process shares. Presses arrive
 * through an event filter and leave as NodeClicked(); Ctrl+wheel goes through SetZoom(), which
 * also adapts the frame's grips.
 */
#include "canvasview.h"

#include <QGraphicsProxyWidget>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

#include "pluginregistry.h"
#include "vnode.h"
#include "vproxywidget.h"

namespace {

// The frame's grips keep about this many screen pixels at every zoom.
constexpr double kGripOnScreen = 6;

// In surface pixels, which the view then magnifies: 24 at zoom 0.25, 2 at zoom 4. At 16 the
// quotient 0.375 rounds to 0, so the floor of 1 keeps a grip.
int GripAt(double zoom) { return qMax(1, int(std::lround(kGripOnScreen / zoom))); }

}  // namespace

VCanvasView::VCanvasView(const VPluginRegistry* plugins, QWidget* parent)
    : QGraphicsView(parent), plugins_(plugins) {
    setScene(new QGraphicsScene(this));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(palette().dark());
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    // Magnified pixels stay square, as on the sign.
    setRenderHint(QPainter::SmoothPixmapTransform, false);
}

VCanvasView::~VCanvasView() { Clear(); }

const QList<double>& VCanvasView::ZoomSteps() {
    static const QList<double> steps{0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 16};
    return steps;
}

void VCanvasView::ShowProgram(Vl::VNode* screen, Vl::VNode* program) {
    const QSize size = screen ? QSize(screen->GetAttributeToInt(QStringLiteral("width")),
                                      screen->GetAttributeToInt(QStringLiteral("height")))
                              : QSize();
    QList<Vl::VNode*> nodes;
    if (program)
        nodes << program << program->children();
    // The recorded nodes are guarded pointers: a deleted one reads as null and forces a rebuild.
    // Order counts too, so reordered areas are shown anew.
    bool same = surface_ && screen && size == size_ && program == program_ && nodes.size() == shown_.size();
    for (int i = 0; same && i < nodes.size(); ++i)
        same = shown_[i].node == nodes[i];
    if (same)
        return;
    Clear();
    if (!screen)
        return;
    surface_ = new QWidget;
    surface_->setObjectName(QStringLiteral("canvas"));
    surface_->setFixedSize(size);
    surface_->setAttribute(Qt::WA_StyledBackground);
    // The selector keeps the black to the surface; a bare rule would cascade into the previews.
    surface_->setStyleSheet(QStringLiteral("#canvas { background: black; }"));
    surface_->installEventFilter(this);
    // The program's preview (its background) first, so the areas lie above
    // it.
    for (Vl::VNode* node : nodes) {
        Vl::IPcNodePlugin* plugin = plugins_->Find(node->level(), node->type());
        QWidget* preview = plugin ? plugin->ShowWidget(node) : nullptr;
        if (preview) {
            preview->setParent(surface_);
            preview->installEventFilter(this);
            // setParent() hides a widget, so it has to be shown again.
            preview->show();
        }
        // A node without a preview is recorded as well, or the count compared above would never
        // match.
        shown_.append({node, preview});
    }
    proxy_ = scene()->addWidget(surface_);
    // Set explicitly, as a scene's automatic rectangle grows with its items but never shrinks.
    scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
    program_ = program;
    size_ = size;
}

void VCanvasView::Clear() {
    Vl::VProxyWidget* frame = Vl::VProxyWidget::instance();
    if (surface_ && (frame->parentWidget() == surface_ || surface_->isAncestorOf(frame->widget()))) {
        // The frame is the process's one: it outlives every surface.
        frame->hide();
        frame->set_widget(nullptr);
        frame->setParent(nullptr);
    }
    // The proxy takes the surface and the previews with it.
    delete proxy_;
    // surface_ needs no reset: it is a guarded pointer and turns null as the proxy deletes the
    // widget.
    proxy_ = nullptr;
    shown_.clear();
    program_ = nullptr;
    size_ = QSize();
}

QWidget* VCanvasView::PreviewOf(Vl::VNode* node) const {
    for (const Shown& s : shown_)
        if (node && s.node == node)
            return s.preview;
    return nullptr;
}

QWidget* VCanvasView::Select(Vl::VNode* node) {
    Vl::VProxyWidget* frame = Vl::VProxyWidget::instance();
    QWidget* preview = node && node->level() == Vl::EN_Area ? PreviewOf(node) : nullptr;
    if (!preview) {
        frame->hide();
        frame->set_widget(nullptr);
        return nullptr;
    }
    frame->set_widget(preview);
    frame->set_grip(GripAt(zoom_));
    frame->show();
    return preview;
}

// A tie keeps the smaller step, as the comparison is strict: 5 gives 4, not 6.
void VCanvasView::SetZoom(double zoom) {
    double nearest = ZoomSteps().first();
    for (double step : ZoomSteps())
        if (std::fabs(step - zoom) < std::fabs(nearest - zoom))
            nearest = step;
    if (nearest == zoom_)
        return;
    zoom_ = nearest;
    setTransform(QTransform::fromScale(zoom_, zoom_));
    Vl::VProxyWidget* frame = Vl::VProxyWidget::instance();
    if (surface_ && frame->parentWidget() == surface_)
        frame->set_grip(GripAt(zoom_));
    emit ZoomChanged(zoom_);
}

void VCanvasView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    const QList<double>& steps = ZoomSteps();
    // zoom_ starts at 1 and is only ever set from the steps, so the exact lookup finds it. One
    // event moves one step, whatever its delta, and stops at either end.
    const int at = steps.indexOf(zoom_);
    SetZoom(steps.value(qBound(0, at + (delta > 0 ? 1 : -1), steps.size() - 1)));
}

// Needs a surface; pos is in its coordinates. Later children lie on top, hence the backward walk,
// and a child that is no preview is passed over for what lies beneath.
Vl::VNode* VCanvasView::NodeAt(const QPoint& pos) const {
    // Topmost first; the frame is no preview.
    const QObjectList children = surface_->children();
    for (int i = children.size() - 1; i >= 0; --i) {
        auto* child = qobject_cast<QWidget*>(children[i]);
        if (!child || !child->isVisible() || !child->geometry().contains(pos))
            continue;
        for (const Shown& s : shown_)
            if (s.preview == child)
                return s.node;
    }
    return nullptr;
}

bool VCanvasView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && surface_) {
        auto* press = static_cast<QMouseEvent*>(event);
        Vl::VNode* node = nullptr;
        if (watched == surface_) {
            node = NodeAt(press->pos());
        } else {
            for (const Shown& s : shown_)
                if (s.preview == watched)
                    node = s.node;
        }
        if (node && press->button() == Qt::LeftButton) {
            // The loop over shown_ is finished by now, so a slot may change the list through
            // ShowProgram().
            emit NodeClicked(node);
            return true;
        }
    }
    return QGraphicsView::eventFilter(watched, event);
}
