#include "vspinbox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

VSlider::VSlider(QSpinBox* spin_box) : QSlider(spin_box), spin_box_(spin_box) {
    setWindowFlags(Qt::Popup);
    hide();
}

bool VSlider::OwnKey(const QKeyEvent& key) const {
    switch (key.key()) {
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // A modifier alone: the key with it decides.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        return true;
    default:
        break;
    }
    // Typing and editing keys: the box's line edit claims them before the
    // window's shortcuts.
    QKeyEvent claim(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                    ushort(key.count()));
    claim.ignore();
    QCoreApplication::sendEvent(spin_box_, &claim);
    return claim.isAccepted();
}

bool VSlider::event(QEvent* event) {
    // Asked before a key goes to the window's shortcuts, which do not match
    // while the pop-up is up: Qt takes it for the window the keys are for.
    // A key that is not the box's closes it first, so the shortcut finds
    // the window (and Ctrl+S saves what the box shows).
    if (event->type() == QEvent::ShortcutOverride && spin_box_ && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (OwnKey(*key)) {
            key->accept();
        } else {
            hide();
            key->ignore();
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress && spin_box_) {
        // Tab would move the focus in the window behind and leave the
        // pop-up up, taking the next key: it closes, then the focus moves
        // on from the box.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            hide();
            QCoreApplication::sendEvent(spin_box_, key);
            return true;
        }
    }
    return QSlider::event(event);
}

void VSlider::showEvent(QShowEvent* event) {
    QSlider::showEvent(event);
    if (!spin_box_)
        return;
    const QPoint at = spin_box_->mapToGlobal(QPoint(0, 0));
    move(at.x() - (width() - spin_box_->width()) / 2, at.y() + spin_box_->height() + 3);
    Follow();
}

void VSlider::Follow() {
    // Narrowing the range may move the handle; that must not reach the spin
    // box, whose value is the one to show.
    const int value = spin_box_->value();
    const QSignalBlocker quiet(this);
    setMaximum(spin_box_->maximum());
    setMinimum(spin_box_->minimum());
    setValue(value);
}

void VSlider::hideEvent(QHideEvent* event) {
    emit Finish();
    QSlider::hideEvent(event);
}

void VSlider::closeEvent(QCloseEvent* event) {
    emit Finish();
    QSlider::closeEvent(event);
}

void VSlider::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->pos()))
        QSlider::mousePressEvent(event);
    else
        hide();
}

void VSlider::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    if (!spin_box_) {
        QSlider::keyPressEvent(event);
        return;
    }
    // Typed after the click that opened the pop-up: it goes into the box,
    // Return ends the edit there.
    QCoreApplication::sendEvent(spin_box_, event);
    if (isVisible())
        Follow();
}

void VSlider::keyReleaseEvent(QKeyEvent* event) {
    if (spin_box_ && event->key() != Qt::Key_Escape)
        QCoreApplication::sendEvent(spin_box_, event);
    else
        QSlider::keyReleaseEvent(event);
}

VSpinBox::VSpinBox(QWidget* parent) : Vl::VCheckedSpinBox(parent), slider_(new VSlider(this)) {
    connect(slider_.data(), &QSlider::valueChanged, this, &VSpinBox::SetValue);
    slider_->setFixedSize(150, 20);
    slider_->setOrientation(Qt::Horizontal);
    lineEdit()->installEventFilter(this);
}

VSpinBox::~VSpinBox() { delete slider_.data(); }

void VSpinBox::SetValue(int val) {
    setValue(val);
    emit ValueChanged(val);
}

bool VSpinBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress && slider_)
        slider_->show();
    return Vl::VCheckedSpinBox::eventFilter(watched, event);
}
