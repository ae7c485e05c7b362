// Preloaded (LD_PRELOAD) into a program a test starts as it is, this does
// in its window what a user would, with nothing of the program changed:
//   VL_DRIVE_SELECT=NAME       once a window shows a tree holding an item
//                              NAME, that item is selected, as a click does;
//   VL_DRIVE_BUSY_AFTER=FILE   once FILE exists, the window's thread takes
//                              no more events, as one busy with long work;
//                              "vlwindowdriver: busy" on the error output
//                              says it is.
#include <QApplication>
#include <QFileInfo>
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

void Drive() {
    const QString select = qEnvironmentVariable("VL_DRIVE_SELECT");
    const QString busy_after = qEnvironmentVariable("VL_DRIVE_BUSY_AFTER");
    if (select.isEmpty() && busy_after.isEmpty())
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    auto selected = std::make_shared<bool>(select.isEmpty());
    QObject::connect(timer, &QTimer::timeout, [select, busy_after, selected] {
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
