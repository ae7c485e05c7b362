// Picks on the host panels' boxes made as a user makes them: a number on
// the slider a spin box pops up, or typed into it; a colour through the
// colour dialog its button opens, which answers as the test says. Header
// only; the test links the settings widgets and pccorebase.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include "vcolorbox.h"
#include "vdialogs.h"
#include "vspinbox.h"

namespace VlTest {

// Clicks into box's text, moves the slider it pops up to value, and closes
// the slider again. False when no slider showed.
inline bool PickOnSlider(VSpinBox* box, int value) {
    QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
    VSlider* slider = box->slider();
    if (!slider || !QTest::qWaitFor([slider] { return slider->isVisible(); }))
        return false;
    slider->setValue(value);
    slider->hide();
    return true;
}

// Types text over box's text and presses Return.
inline void TypeInto(QAbstractSpinBox* box, const QString& text) {
    QLineEdit* edit = box->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Clicks button while the colour dialog answers colour.
inline void PickColour(QAbstractButton* button, const QColor& colour) {
    const Vl::VDialogs::Handler previous = Vl::VDialogs::SetHandler([colour](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer answer;
        answer.color = colour;
        return answer;
    });
    button->click();
    Vl::VDialogs::SetHandler(previous);
}

// The colour box that shows a colour: widget itself, or the one laid over
// a button's face. Null for none.
inline Vl::VColorBox* ColourBoxOf(QWidget* widget) {
    if (auto* box = qobject_cast<Vl::VColorBox*>(widget))
        return box;
    return widget ? widget->findChild<Vl::VColorBox*>() : nullptr;
}

}  // namespace VlTest
