// Preloaded (LD_PRELOAD) into a program a test starts as it is, this does
// in its window what a user would, with nothing of the program changed:
//   VL_DRIVE_SELECT=NAME       once a window shows a tree holding an item
//                              NAME, that item is selected, as a click does;
//   VL_DRIVE_BUSY_AFTER=FILE   once FILE exists, the window's thread takes
//                              no more events, as one busy with long work;
//                              "vlwindowdriver: busy" on the error output
//                              says it is;
//   VL_DRIVE_SAY_BOXES=1       each message box that shows is said on the
//                              error output: "vlwindowdriver: box TITLE".
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

bool SelectItem(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QTreeWidget* tree : top->findChildren<QTreeWidget*>()) {
            const QList<QTreeWidgetItem*> items =
                tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
            if (!items.isEmpty()) {
                tree->setCurrentItem(items.first());
                return true;
            }
        }
    }
    return false;
}

// Says each visible message box once.
void SayBoxes(QList<QPointer<QMessageBox>>* said) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box || !box->isVisible() || said->contains(box))
            continue;
        said->append(box);
        fprintf(stderr, "vlwindowdriver: box %s\n", qUtf8Printable(box->windowTitle()));
        fflush(stderr);
    }
}

void Drive() {
    const QString select = qEnvironmentVariable("VL_DRIVE_SELECT");
    const QString busy_after = qEnvironmentVariable("VL_DRIVE_BUSY_AFTER");
    const bool say_boxes = qEnvironmentVariableIsSet("VL_DRIVE_SAY_BOXES");
    if (select.isEmpty() && busy_after.isEmpty() && !say_boxes)
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    auto selected = std::make_shared<bool>(select.isEmpty());
    auto said = std::make_shared<QList<QPointer<QMessageBox>>>();
    QObject::connect(timer, &QTimer::timeout, [select, busy_after, selected, say_boxes, said] {
        if (say_boxes)
            SayBoxes(said.get());
        if (!*selected)
            *selected = SelectItem(select);
        if (!busy_after.isEmpty() && QFileInfo::exists(busy_after)) {
            fputs("vlwindowdriver: busy\n", stderr);
            fflush(stderr);
            // Signals are still handled here: only the loop stands still.
            for (;;)
                ::pause();
        }
    });
    timer->start(20);
}

// Run as the application object is made, before its loop: the driving
// starts with the loop. The programs the driven one starts run undriven.
void Start() {
    QByteArrayList kept;
    for (const QByteArray& library : qgetenv("LD_PRELOAD").split(':'))
        if (!library.isEmpty() && !library.contains("vlwindowdriver"))
            kept << library;
    if (kept.isEmpty())
        qunsetenv("LD_PRELOAD");
    else
        qputenv("LD_PRELOAD", kept.join(':'));
    QMetaObject::invokeMethod(QCoreApplication::instance(), &Drive, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
