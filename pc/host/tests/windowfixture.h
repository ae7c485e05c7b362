// Small projects in the editor window for the host's tests.
#pragma once

#include "mainwindow.h"
#include "pluginregistry.h"
#include "vnode.h"

namespace WindowTest {

// A screen of the given size in window, selected, with one empty program.
inline Vl::VNode* AddScreenWithProgram(VPluginRegistry* plugins, VMainWindow* window, int width = 128,
                                       int height = 64) {
    Vl::VNode* screen = plugins->Find(1, 0)->Create();
    screen->SetAttribute("width", width);
    screen->SetAttribute("height", height);
    window->AddScreen(screen);
    window->Select(screen);
    window->AddProgram();
    return screen;
}

}  // namespace WindowTest
