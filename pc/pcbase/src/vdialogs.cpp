#include "vdialogs.h"

#include <QColorDialog>
#include <QFileDialog>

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

}  // namespace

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
    box->open();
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
