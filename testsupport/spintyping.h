// Typing into a spin box as a user does: the whole text replaced by what is
// typed, then Return. What any message box said meanwhile is kept, so a
// test sees whether the number was taken or refused, and why.
#pragma once

#include <QAbstractSpinBox>
#include <QStringList>
#include <QtTest>

#include "vdialogs.h"

namespace VlTest {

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
