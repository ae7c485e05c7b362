#include "vdialogs.h"

#include <QColorDialog>
#include <QFileDialog>

namespace Vl {

namespace {

VDialogs::Handler& Installed() {
    static VDialogs::Handler handler;
    return handler;
}

}  // namespace

QMessageBox::StandardButton VDialogs::Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons) {
    if (Installed()) {
        Request request;
        request.kind = Request::kMessage;
        request.parent = parent;
        request.icon = icon;
        request.title = title;
        request.text = text;
        request.buttons = buttons;
        return Installed()(request).button;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    // Card and project texts are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

namespace {

// A file request for the installed handler; false when none is installed.
bool AskHandler(VDialogs::Request::Kind kind, QWidget* parent, const QString& title, const QString& dir,
                const QString& filter, VDialogs::Answer* answer) {
    if (!Installed())
        return false;
    VDialogs::Request request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.text = dir;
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
        Request request;
        request.kind = Request::kColor;
        request.parent = parent;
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
