// Looks every 20 ms for the progress dialog of slow work while a test waits
// in it, and presses its Cancel when asked to.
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
    }
    bool seen() const { return seen_; }

private:
    QTimer timer_;
    bool cancel_;
    bool seen_ = false;
};

}  // namespace VlTest
