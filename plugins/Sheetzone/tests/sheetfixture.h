// Small trees of spreadsheet areas for the plug-in, panel and preview
// tests: a screen, its programs and their areas, with page files made on
// the spot.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "vappconfig.h"
#include "vlist.h"
#include "vnode.h"

namespace SheetTest {

// Points the application folder, settings and the user's settings store at
// dir; call before anything reads them.
inline void UseFolder(const QTemporaryDir& dir) {
    qputenv("VL_APP_DIR", dir.path().toUtf8());
    qputenv("VL_SETTINGS_FILE", (dir.path() + "/test.ini").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    Vl::VAppConfig::instance();
}

inline Vl::VNode* Screen(int width, int height) {
    auto* screen = new Vl::VNode(Vl::EN_Screen, 0);
    screen->SetAttribute(QStringLiteral("width"), width, false);
    screen->SetAttribute(QStringLiteral("height"), height, false);
    return screen;
}

inline Vl::VNode* Program(Vl::VNode* screen) {
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen->AddChild(program);
    return program;
}

// A spreadsheet area with the defaults a new one gets, at rect.
inline Vl::VNode* Area(Vl::VNode* program, const QRect& rect, const QString& source = QStringLiteral(" ")) {
    auto* area = new Vl::VNode(Vl::EN_Area, 8);
    const QList<QPair<const char*, int>> keys{{"x", rect.x()},
                                              {"y", rect.y()},
                                              {"width", rect.width()},
                                              {"height", rect.height()},
                                              {"transparency", 100},
                                              {"RemainInterval", 50},
                                              {"ClearInterval", 5},
                                              {"ClearSreenEffects", 0},
                                              {"DisplayInterval", 5},
                                              {"DisplayEffects", 0},
                                              {"pagcout", 0},
                                              {"ReserveColor", 0},
                                              {"Talready", 0},
                                              {"AlignstyleH", 2},
                                              {"AlignstyleV", 2},
                                              {"ContinuousUpward", 0},
                                              {"Speed", 4}};
    for (const auto& key : keys)
        area->SetAttribute(QLatin1String(key.first), key.second, false);
    area->SetAttribute(QStringLiteral("SouceFilePath"), source, false);
    if (program)
        program->AddChild(area);
    return area;
}

// Lists the names as the area's pages; each name that is a plain file name
// gets a page file of its own colour in the image folder.
inline void SetPages(Vl::VNode* area, const QStringList& names, QSize size = QSize(16, 16)) {
    Vl::VList* list = area->GetList(QStringLiteral("FileList"));
    if (!list) {
        list = new Vl::VList(QStringLiteral("FileList"));
        area->SetList(QStringLiteral("FileList"), list);
    }
    qDeleteAll(*list->items());
    list->items()->clear();
    int hue = 0;
    for (const QString& name : names) {
        list->AddItem()->insert(QStringLiteral("FileName"), name);
        if (name.contains(QLatin1Char('/')))
            continue;
        QImage page(size, QImage::Format_ARGB32);
        page.fill(QColor::fromHsv((hue += 100) % 360, 255, 255));
        page.save(Vl::VAppConfig::ExcelImageDir() + name);
    }
}

inline QStringList PageNames(Vl::VNode* area) {
    QStringList names;
    if (Vl::VList* list = area->GetList(QStringLiteral("FileList")))
        for (const auto* item : *list->items())
            names << item->value(QStringLiteral("FileName"));
    return names;
}

// A file to stand for a sheet (the tests' renderer never reads it).
inline QString TouchFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("sheet");
    return path;
}

}  // namespace SheetTest
