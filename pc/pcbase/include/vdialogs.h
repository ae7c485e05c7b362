#pragma once

#include <QColor>
#include <QMessageBox>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

#include "pcbase_global.h"

class QWidget;

namespace Vl {

// The one way PC panels ask the user something modal: a message box, a file
// to open or a colour. By default the real Qt dialogs run; a test installs a
// handler that sees each request and answers it at once, so no test waits on
// a window loop or on a timer guessing when a dialog is up.
class VL_PCBASE_EXPORT VDialogs {
public:
    struct Request {
        enum Kind { kMessage, kOpenFile, kColor, kSaveFile, kOpenFiles, kFolder } kind = kMessage;
        QWidget* parent = nullptr;
        QString title;
        QString text;    // message text; for the file and folder kinds the start folder
        QString filter;  // the file kinds only
        QColor initial;  // kColor only
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    };
    struct Answer {
        QMessageBox::StandardButton button = QMessageBox::Ok;
        QString path;       // empty: cancelled
        QStringList paths;  // kOpenFiles; empty: cancelled
        QColor color;       // invalid: cancelled
    };
    using Handler = std::function<Answer(const Request&)>;

    static QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // Shows a message over parent's window and returns at once; the box
    // goes when the user closes it. No event loop runs inside, so nothing
    // the caller stands on can be deleted under it (a table deletes its cell
    // editor as soon as the edit ends). An installed handler sees it as a
    // message.
    // The box is modal to that window and stands beside parent, the field
    // it speaks of, so that field stays in sight and no click meant for it
    // lands on the box.
    static void Notice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
    // Where a window of size (frame included) goes beside field: to its
    // right, else its left, below or above, whichever first stays on the
    // field's screen without covering it; on a screen too small for any,
    // on the screen.
    static QPoint PlaceBeside(const QSize& size, const QWidget* field);
    // The desktop window of widget's window: one shown in a graphics scene
    // (a preview on the editor's canvas) is drawn inside it, so a dialog
    // meant for it goes over the window of the scene's view instead.
    static QWidget* DesktopWindow(QWidget* widget);
    // The chosen file, empty when cancelled.
    static QString OpenFileName(QWidget* parent, const QString& title, const QString& dir,
                                const QString& filter);
    // The name to save under, empty when cancelled.
    static QString SaveFileName(QWidget* parent, const QString& title, const QString& dir,
                                const QString& filter);
    // The chosen files in the order given, empty when cancelled.
    static QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& dir,
                                     const QString& filter);
    // The chosen folder, empty when cancelled.
    static QString FolderName(QWidget* parent, const QString& title, const QString& dir);
    // The chosen colour, invalid when cancelled.
    static QColor Color(QWidget* parent, const QColor& initial);

    // Answers every later request with handler (an empty one brings the
    // real dialogs back); returns the handler it replaces.
    static Handler SetHandler(Handler handler);
};

}  // namespace Vl
