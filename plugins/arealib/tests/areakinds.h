// The area kinds the area tests run through, and where each stores its
// place and size.
#pragma once

#include <QDir>
#include <QRect>
#include <QTemporaryDir>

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
inline bool Capitals(int type) { return type == Vl::Area::kText || type == Vl::Area::kPicture; }

inline QRect Stored(Vl::VNode* area) {
    const char* const names[2][4] = {{"x", "y", "width", "height"}, {"X", "Y", "Width", "Height"}};
    const bool capitals = Capitals(area->type());
    auto value = [&](int i) { return area->GetAttributeToInt(QLatin1String(names[capitals][i])); };
    return QRect(value(0), value(1), value(2), value(3));
}

// Points the editor's application folder, settings and the user's
// settings store into dir; call before anything reads them.
inline void UseEditorFolders(const QTemporaryDir& dir) {
    qputenv("VL_APP_DIR", (dir.path() + "/app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (dir.path() + "/setting.ini").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    QDir().mkpath(dir.path() + "/app");
}

}  // namespace
