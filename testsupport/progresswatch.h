// Looks every 20 ms for the progress dialog of slow work while a test waits
// in it, and presses its Cancel when asked to. A dialog shown is seen even
// when the work ends before the next look.
#pragma once

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace VlTest {

class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(bool cancel = false) : cancel_(cancel) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(widget);
                if (!dialog || !dialog->isVisible() || seen_)
                    continue;
                seen_ = true;
                if (cancel_)
                    dialog->findChild<QPushButton*>()->click();
            }
        });
        timer_.start();
        qApp->installEventFilter(this);
    }
    bool seen() const { return seen_ || shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched))
            shown_ = true;
        return false;
    }

private:
    QTimer timer_;
    bool cancel_;
    bool seen_ = false;
    bool shown_ = false;
};

}  // namespace VlTest
