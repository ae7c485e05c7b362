// Widgets of the area panels: named controls and font boxes.
#pragma once

#include <QComboBox>
#include <QString>

#include <utility>

namespace Vl {
namespace Area {

// A new widget of type T with the object name (tests and translations find
// controls by it).
template <typename T, typename... Args>
T* Named(const char* name, Args&&... args) {
    auto* widget = new T(std::forward<Args>(args)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// An editable box (a font box) narrower than its text shows the text's
// start, as a plain box does, instead of its end; while the user types in
// it, the cursor stays where it is.
void ShowTextFromStart(QComboBox* box);

}  // namespace Area
}  // namespace Vl
