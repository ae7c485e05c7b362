#include "vdialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QEvent>
#include <QScreen>
#include <QTimer>

namespace Vl {

namespace {

VDialogs::Handler& Installed() {
    static VDialogs::Handler handler;
    return handler;
}

VDialogs::Request NewRequest(VDialogs::Request::Kind kind, QWidget* parent, const QString& title,
                             const QString& text) {
    VDialogs::Request request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.text = text;
    return request;
}

VDialogs::Request MessageRequest(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const QString& text, QMessageBox::StandardButtons buttons) {
    VDialogs::Request request = NewRequest(VDialogs::Request::kMessage, parent, title, text);
    request.icon = icon;
    request.buttons = buttons;
    return request;
}

// While a box is up, hands the keys back to it whenever its window is made
// active (a click on the window, which takes nothing meanwhile, does that
// where no window manager steps in): Return then closes the box instead of
// going nowhere.
class KeysToBox : public QObject {
public:
    KeysToBox(QMessageBox* box, QWidget* window) : QObject(box), box_(box) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && box_->isVisible())
            QTimer::singleShot(0, box_, [box = box_] {
                box->raise();
                box->activateWindow();
            });
        return false;
    }

private:
    QMessageBox* box_;
};

// What a window's frame adds to its size (nothing until it is decorated).
QSize FrameOf(const QWidget* window) { return window->frameGeometry().size() - window->size(); }

}  // namespace

QWidget* VDialogs::DesktopWindow(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    while (window && window->graphicsProxyWidget()) {
        const QGraphicsScene* scene = window->graphicsProxyWidget()->scene();
        window = scene && !scene->views().isEmpty() ? scene->views().first()->window() : nullptr;
    }
    return window;
}

QPoint VDialogs::PlaceBeside(const QSize& size, const QWidget* field) {
    const QRect spot(field->mapToGlobal(QPoint(0, 0)), field->size());
    const QScreen* screen = field->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect(spot.topLeft(), size);
    const int gap = 8;
    // Slides a place along its side into the screen.
    auto inside = [&](QPoint p) {
        p.setX(qBound(room.left(), p.x(), qMax(room.left(), room.right() + 1 - size.width())));
        p.setY(qBound(room.top(), p.y(), qMax(room.top(), room.bottom() + 1 - size.height())));
        return p;
    };
    // Right of the field, left of it, below it, above it: the first place
    // that keeps the field in sight.
    const QPoint places[] = {
        {spot.right() + 1 + gap, spot.top()},
        {spot.left() - gap - size.width(), spot.top()},
        {spot.left(), spot.bottom() + 1 + gap},
        {spot.left(), spot.top() - gap - size.height()},
    };
    for (const QPoint& p : places) {
        const QPoint at = inside(p);
        if (!QRect(at, size).intersects(spot))
            return at;
    }
    return inside(places[0]);
}

QMessageBox::StandardButton VDialogs::Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons) {
    if (Installed())
        return Installed()(MessageRequest(parent, icon, title, text, buttons)).button;
    QMessageBox box(icon, title, text, buttons, parent);
    // Card and project texts are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

void VDialogs::Notice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    if (Installed()) {
        Installed()(MessageRequest(parent, icon, title, text, QMessageBox::Ok));
        return;
    }
    // Owned by the window, which outlives whatever widget inside it asked.
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent ? parent->window() : nullptr);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to that window (its buttons and fields take nothing while the
    // box is up), yet no loop runs here.
    box->open();
    if (parent)
        new KeysToBox(box, parent->window());
    if (parent)
        box->move(PlaceBeside(box->size() + FrameOf(box).expandedTo(FrameOf(parent->window())), parent));
}

namespace {

// A file request for the installed handler; false when none is installed.
bool AskHandler(VDialogs::Request::Kind kind, QWidget* parent, const QString& title, const QString& dir,
                const QString& filter, VDialogs::Answer* answer) {
    if (!Installed())
        return false;
    VDialogs::Request request = NewRequest(kind, parent, title, dir);
    request.filter = filter;
    *answer = Installed()(request);
    return true;
}

}  // namespace

QString VDialogs::OpenFileName(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) {
    Answer answer;
    if (AskHandler(Request::kOpenFile, parent, title, dir, filter, &answer))
        return answer.path;
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QStringList VDialogs::OpenFileNames(QWidget* parent, const QString& title, const QString& dir,
                                    const QString& filter) {
    Answer answer;
    if (AskHandler(Request::kOpenFiles, parent, title, dir, filter, &answer))
        return answer.paths;
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

QString VDialogs::SaveFileName(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) {
    Answer answer;
    if (AskHandler(Request::kSaveFile, parent, title, dir, filter, &answer))
        return answer.path;
    return QFileDialog::getSaveFileName(parent, title, dir, filter);
}

QString VDialogs::FolderName(QWidget* parent, const QString& title, const QString& dir) {
    Answer answer;
    if (AskHandler(Request::kFolder, parent, title, dir, QString(), &answer))
        return answer.path;
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

QColor VDialogs::Color(QWidget* parent, const QColor& initial) {
    if (Installed()) {
        Request request = NewRequest(Request::kColor, parent, QString(), QString());
        request.initial = initial;
        return Installed()(request).color;
    }
    return QColorDialog::getColor(initial, parent);
}

VDialogs::Handler VDialogs::SetHandler(Handler handler) {
    Handler old = Installed();
    Installed() = std::move(handler);
    return old;
}

}  // namespace Vl
