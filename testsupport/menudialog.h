// The editor's dialogs as a user opens them: through the menu action, then
// found among the top-level windows.
#pragma once

#include "mainwindow.h"

#include <QAction>
#include <QApplication>

template <typename W>
W* Find(QWidget* dialog, const char* name) {
    return dialog->findChild<W*>(QLatin1String(name));
}

template <typename D>
D* OpenDialog(VMainWindow* window, const char* action) {
    window->findChild<QAction*>(QLatin1String(action))->trigger();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<D*>(w))
            return d;
    return nullptr;
}
