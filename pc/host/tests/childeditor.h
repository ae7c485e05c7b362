// The editor in a process of its own, for tests that stop, kill or signal
// it while it works: the test program started again as
//   <test> --editor ACTION PROJECT [FOLDER]
// opens PROJECT in a window, triggers the action named ACTION and ends; a
// dialog that asks for a folder or file gets FOLDER, each message goes to
// the error output. A stop signal ends it as it ends the editor.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMessageBox>

#include <stdio.h>
#include <string.h>

#include "mainwindow.h"
#include "pluginregistry.h"
#include "stopsignals.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"

namespace WindowTest {

// Whether argv asks for the child editor.
inline bool ChildEditorAsked(int argc, char** argv) { return argc >= 4 && strcmp(argv[1], "--editor") == 0; }

inline int RunChildEditor(int argc, char** argv) {
    QApplication app(argc, argv);
    VStopSignals::Install();
    const QString action = QString::fromLocal8Bit(argv[2]);
    const QString project = QString::fromLocal8Bit(argv[3]);
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    Vl::VDialogs::SetHandler([&folder](const Vl::VDialogs::Request& request) {
        if (request.kind == Vl::VDialogs::Request::kMessage)
            fprintf(stderr, "message: %s\n", qUtf8Printable(request.text));
        Vl::VDialogs::Answer answer;
        answer.path = folder;
        answer.button = request.buttons & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes;
        return answer;
    });
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    if (!window.OpenFile(project))
        return 3;
    window.findChild<QAction*>(action)->trigger();
    return VStopSignals::Received() ? VStopSignals::ExitStatus() : 0;
}

}  // namespace WindowTest
