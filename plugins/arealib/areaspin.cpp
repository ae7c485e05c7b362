/*
 * Makes the checked spin boxes and ties an area's four geometry boxes together, so that the limit
 * of each follows from its partner on the same side. KeepOnScreen gives each box a function that
 * asks for the screen size and passes it to Room, which reads the partner's current value. Nothing
 * is stored, so a limit reflects the values at the moment it is asked for.
 */
#include "areaspin.h"

#include "areageometry.h"
#include "vtranslation.h"

namespace Vl {
namespace Area {

namespace {

QString T(const char* text) { return VTranslation::instance()->translate("AreaSpin", text); }

using Bounds = Vl::VCheckedSpinBox::Bounds;

// The room the screen leaves for one value while the other of its pair
// (start and size along the same side) stays.
Bounds Room(Edit edit, const GeometryBoxes& boxes, const QSize& screen) {
    const bool across = edit == kEditX || edit == kEditWidth;
    const int extent = across ? screen.width() : screen.height();
    // Still holds its %1; each return fills in the extent before placing the text in the reason.
    const QString side = across ? T("a screen %1 wide") : T("a screen %1 high");
    switch (edit) {
    case kEditX:
        // Width 200 on a screen 400 wide allows x from 0 to 200.
        return {0, extent - boxes.width->value(),
                T("the area is %1 wide on %2").arg(boxes.width->value()).arg(side.arg(extent))};
    case kEditY:
        return {0, extent - boxes.height->value(),
                T("the area is %1 high on %2").arg(boxes.height->value()).arg(side.arg(extent))};
    case kEditWidth:
        return {kMinimumSize, extent - boxes.x->value(),
                T("the area starts at %1 on %2").arg(boxes.x->value()).arg(side.arg(extent))};
    case kEditHeight:
        break;
    }
    return {kMinimumSize, extent - boxes.y->value(),
            T("the area starts at %1 on %2").arg(boxes.y->value()).arg(side.arg(extent))};
}

}  // namespace

Vl::VCheckedSpinBox* NamedSpinBox(const char* name, int low, int high, int value) {
    auto* box = new Vl::VCheckedSpinBox;
    box->setObjectName(QLatin1String(name));
    // The range goes first because a spin box cuts a value to its current range, which is 0 to 99
    // by default.
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

void KeepOnScreen(const GeometryBoxes& boxes, const std::function<QSize()>& screen) {
    const struct {
        Vl::VCheckedSpinBox* box;
        Edit edit;
        const char* label;
    } sides[] = {{boxes.x, kEditX, "X"},
                 {boxes.y, kEditY, "Y"},
                 {boxes.width, kEditWidth, "Width"},
                 {boxes.height, kEditHeight, "Height"}};
    for (const auto& side : sides) {
        Vl::VCheckedSpinBox* box = side.box;
        box->set_label(T(side.label));
        // The box pointers and the screen function are copied, since the function outlives this
        // call; the boxes themselves must outlive its use.
        box->set_bounds([box, edit = side.edit, boxes, screen]() -> Bounds {
            const QSize size = screen();
            // Without a screen the box's own range applies and there is no reason text.
            if (!size.isValid())
                return {box->minimum(), box->maximum(), QString()};
            return Room(edit, boxes, size);
        });
    }
}

}  // namespace Area
}  // namespace Vl
