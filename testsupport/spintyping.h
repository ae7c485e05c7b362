// Typing into a spin box as a user does: the whole text replaced by what is
// typed, then Return. What any message box said meanwhile is kept, so a
// test sees whether the number was taken or refused, and why. And the
// other ways a number changes in a box: steps and the save notice.
#pragma once

#include <QAbstractSpinBox>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest>

#include "vdialogs.h"
#include "vnotify.h"

namespace VlTest {

// Turns the mouse wheel over widget by notches (up when positive), as a
// mouse wheel does.
inline void TurnWheel(QWidget* widget, int notches) {
    const QPoint at = widget->rect().center();
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

// Clicks the box's up or down button with the mouse.
inline void ClickSpinButton(QAbstractSpinBox* box, bool up) {
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.buttonSymbols = box->buttonSymbols();
    option.frame = box->hasFrame();
    option.subControls =
        QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QRect button = box->style()->subControlRect(
        QStyle::CC_SpinBox, &option, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, button.center());
}

// What a user does to box without leaving it: "up" or "down" (the arrow
// keys), "wheel" or "wheel down" (one notch), "button up" or "button down"
// (a click on the box's button), or any other text typed over its text
// and left there until the editor host tells its editors to write what
// they hold, as it does before every window action.
inline void StepOrType(QAbstractSpinBox* box, const QString& action) {
    if (action == QLatin1String("up") || action == QLatin1String("down")) {
        QTest::keyClick(box, action == QLatin1String("up") ? Qt::Key_Up : Qt::Key_Down);
    } else if (action == QLatin1String("wheel") || action == QLatin1String("wheel down")) {
        TurnWheel(box, action == QLatin1String("wheel") ? 1 : -1);
    } else if (action == QLatin1String("button up") || action == QLatin1String("button down")) {
        ClickSpinButton(box, action == QLatin1String("button up"));
    } else {
        box->selectAll();
        QTest::keyClicks(box, action);
        emit Vl::VNotify::instance()->SaveEdits();
    }
}

class SpinTyping {
public:
    SpinTyping()
        : old_(Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& r) {
              said_ << r.text;
              return Vl::VDialogs::Answer();
          })) {}
    ~SpinTyping() { Vl::VDialogs::SetHandler(old_); }
    SpinTyping(const SpinTyping&) = delete;
    SpinTyping& operator=(const SpinTyping&) = delete;

    // Types text into box and presses Return (unless told not to); the
    // messages it brought.
    QStringList Type(QAbstractSpinBox* box, const QString& text, bool press_return = true) {
        said_.clear();
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        if (press_return)
            QTest::keyClick(box, Qt::Key_Return);
        return said_;
    }
    // The messages since the last typing.
    const QStringList& said() const { return said_; }

private:
    QStringList said_;
    Vl::VDialogs::Handler old_;
};

}  // namespace VlTest
