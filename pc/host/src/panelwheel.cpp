#include "panelwheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Scroll bars (the area's own among them) take the wheel as ever.
bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// The control w is, or is part of (a spin box's line edit); null for none.
QWidget* ControlOf(QWidget* w, const QWidget* stop) {
    for (; w && w != stop; w = w->parentWidget())
        if (IsControl(w))
            return w;
    return nullptr;
}

// Qt gives a control with wheel focus the focus on the first wheel turn
// over it, before any filter sees the turn.
void NoWheelFocus(QWidget* control) {
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
}

}  // namespace

VPanelWheel::VPanelWheel(QScrollArea* area) : QObject(area), area_(area) { qApp->installEventFilter(this); }

VPanelWheel::~VPanelWheel() {
    if (qApp)
        qApp->removeEventFilter(this);
}

void VPanelWheel::Calm(QWidget* root) {
    if (!root)
        return;
    if (IsControl(root))
        NoWheelFocus(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        if (IsControl(w))
            NoWheelFocus(w);
}

bool VPanelWheel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Polish) || !watched->isWidgetType() || !area_)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!area_->isAncestorOf(widget))
        return false;
    QWidget* control = ControlOf(widget, area_);
    if (!control)
        return false;
    if (type == QEvent::Polish) {
        NoWheelFocus(control);
        return false;
    }
    if (control->hasFocus())
        return false;
    QCoreApplication::sendEvent(area_->viewport(), event);
    return true;
}
