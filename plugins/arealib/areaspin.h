// The spin boxes of the PC's area panels. A typed number is taken as typed
// or refused with its reason; none is cut or moved to fit.
#pragma once

#include <QSize>

#include <functional>

#include "vcheckedspinbox.h"

namespace Vl {
namespace Area {

// A spin box from low to high showing value, with the object name.
Vl::VCheckedSpinBox* NamedSpinBox(const char* name, int low, int high, int value);

// The boxes of an area's X, Y, width and height refuse a typed number that
// would take the area past an edge of the screen that screen() gives at
// that moment (no limit while it gives an invalid size).
struct GeometryBoxes {
    Vl::VCheckedSpinBox* x;
    Vl::VCheckedSpinBox* y;
    Vl::VCheckedSpinBox* width;
    Vl::VCheckedSpinBox* height;
};
void KeepOnScreen(const GeometryBoxes& boxes, const std::function<QSize()>& screen);

}  // namespace Area
}  // namespace Vl
