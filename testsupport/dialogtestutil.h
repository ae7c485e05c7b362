// Helpers of the dialog tests: named children and the message boxes that
// pop up meanwhile.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace DialogTest {

template <typename W>
W* Find(QWidget* parent, const char* name) {
    return parent->findChild<W*>(QLatin1String(name));
}

// Accepts every message box that pops up (or presses its button answer)
// and keeps its text.
class BoxWatcher : public QObject {
public:
    explicit BoxWatcher(QMessageBox::StandardButton answer = QMessageBox::NoButton) {
        connect(&poll_, &QTimer::timeout, this, [this, answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->windowTitle() + QStringLiteral(": ") + box->text();
                if (answer != QMessageBox::NoButton && box->button(answer))
                    box->button(answer)->click();
                else
                    box->accept();
            }
        });
        poll_.start(10);
    }
    QStringList texts;

private:
    QTimer poll_;
};

}  // namespace DialogTest
