// The area kinds the area tests run through, and where each stores its
// place and size.
#pragma once

#include <QRect>

#include "areakind.h"
#include "vnode.h"

namespace {

struct Kind {
    const char* name;
    int type;
};

const Kind kKinds[] = {{"video", Vl::Area::kVideo},
                       {"picture", Vl::Area::kPicture},
                       {"text", Vl::Area::kText},
                       {"clock", Vl::Area::kClock},
                       {"temperature", Vl::Area::kTemperature},
                       {"humidity", Vl::Area::kHumidity},
                       {"spreadsheet", Vl::Area::kSheet}};

// Text and picture areas spell their geometry keys with capitals.
bool Capitals(int type) { return type == Vl::Area::kText || type == Vl::Area::kPicture; }

QRect Stored(Vl::VNode* area) {
    const char* const names[2][4] = {{"x", "y", "width", "height"}, {"X", "Y", "Width", "Height"}};
    const bool capitals = Capitals(area->type());
    auto value = [&](int i) { return area->GetAttributeToInt(QLatin1String(names[capitals][i])); };
    return QRect(value(0), value(1), value(2), value(3));
}

}  // namespace
