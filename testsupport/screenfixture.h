// Small screen files for the player's tests: a screen node with programs and
// picture areas, written as the factory folder's "config.qvx", and
// brightness files.
#pragma once

#include "vlist.h"
#include "vnode.h"
#include "vxmldataaccess.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QString>

#include <memory>

namespace DravoTest {

using Attributes = QHash<QString, QString>;

inline Vl::VNode* AddProgram(Vl::VNode* screen, const Attributes& attributes = {}, int areas = 1,
                             int area_type = 1) {
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("PlayCount", "1");
    program->SetAttribute("DateMode", "unlimit");
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        program->SetAttribute(it.key(), it.value());
    for (int i = 0; i < areas; ++i) {
        auto* area = new Vl::VNode(Vl::EN_Area, area_type);
        area->SetAttribute("X", "0");
        area->SetAttribute("Y", "0");
        area->SetAttribute("Width", "16");
        area->SetAttribute("Height", "16");
        area->SetList("EffectsList", new Vl::VList("EffectsList"));
        program->AddChild(area);
    }
    screen->AddChild(program);
    return program;
}

inline std::unique_ptr<Vl::VNode> MakeScreen(const Attributes& attributes = {}) {
    std::unique_ptr<Vl::VNode> screen(new Vl::VNode(Vl::EN_Screen, 0));
    screen->SetAttribute("width", "64");
    screen->SetAttribute("height", "32");
    screen->SetAttribute("DeviceModel", "VL");
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        screen->SetAttribute(it.key(), it.value());
    return screen;
}

// Adds a page to an area's "EffectsList": the picture is written into the
// factory folder as name.
inline void AddPage(Vl::VNode* area, const QString& factory, const QString& name, const QImage& image,
                    int remain_tenths) {
    image.save(factory + "/" + name, "PNG");
    Vl::VList* list = area->GetList("EffectsList");
    Vl::VList::Item* item = list->AddItem();
    item->insert("FileName", name);
    item->insert("DisplayEffects", "1");
    item->insert("DisplayInterval", "0");
    item->insert("ClearSreenEffects", "41");
    item->insert("ClearInterval", "0");
    item->insert("RemainInterval", QString::number(remain_tenths));
    list->set_index(0);
}

// A brightness file's node holding attributes.
inline std::unique_ptr<Vl::VNode> MakeBrightFile(const Attributes& attributes) {
    std::unique_ptr<Vl::VNode> file(new Vl::VNode(Vl::EN_Screen, 1));
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        file->SetAttribute(it.key(), it.value());
    return file;
}

inline bool WriteScreen(Vl::VNode* screen, const QString& path) {
    Vl::VXmlDataAccess writer;
    return writer.Write(screen, path);
}

// A program folder as the editor makes it: config.qvx for a 128 x 64
// screen of model Z6 (screen_attributes over these) whose one program has
// one area at (32, 16), 64 x 32 (area_attributes over these), showing page
// as sub/page0.png.
inline bool WritePageProgram(const QString& folder, const QImage& page,
                             const Attributes& screen_attributes = {},
                             const Attributes& area_attributes = {}) {
    QDir().mkpath(folder + "/sub");
    Attributes attributes{{"width", "128"}, {"height", "64"}, {"DeviceModel", "Z6"}};
    for (auto it = screen_attributes.begin(); it != screen_attributes.end(); ++it)
        attributes.insert(it.key(), it.value());
    auto screen = MakeScreen(attributes);
    Vl::VNode* area = AddProgram(screen.get(), {}, 1, 2)->children().at(0);
    area->SetAttribute("X", "32");
    area->SetAttribute("Y", "16");
    area->SetAttribute("Width", "64");
    area->SetAttribute("Height", "32");
    for (auto it = area_attributes.begin(); it != area_attributes.end(); ++it)
        area->SetAttribute(it.key(), it.value());
    AddPage(area, folder, "sub/page0.png", page, 50);
    area->GetList("EffectsList")->items()->first()->insert("FileName", "/sub/page0.png");
    return WriteScreen(screen.get(), folder + "/config.qvx");
}

// Makes a screen file written as above at least bytes long with copies of
// its first page (the pages of a long text are many such entries).
inline bool GrowWithPages(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    const int from = text.indexOf("<ListItem");
    const int end = text.indexOf("</List>", from);
    if (from < 0 || end < 0)
        return false;
    const int line = text.lastIndexOf('\n', from) + 1;
    const QByteArray page = text.mid(line, text.indexOf('\n', from) + 1 - line);
    const qint64 copies = (bytes - text.size()) / page.size() + 1;
    QByteArray pages;
    pages.reserve(int(copies * page.size()));
    for (qint64 i = 0; i < copies; ++i)
        pages += page;
    text.insert(text.lastIndexOf('\n', end) + 1, pages);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A page that shows where it stands: four coloured quarters.
inline QImage Page(QColor a, QColor b) {
    QImage page(64, 32, QImage::Format_ARGB32);
    page.fill(a);
    QPainter p(&page);
    p.fillRect(0, 0, 32, 16, b);
    p.fillRect(32, 16, 32, 16, b);
    return page;
}

// Differing pixels between the screen region and the page; -1 when their
// sizes differ.
inline int Differences(const QImage& screen, const QImage& page) {
    if (screen.size() != page.size())
        return -1;
    int diff = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            diff += (screen.pixel(x, y) & 0xffffff) != (page.pixel(x, y) & 0xffffff);
    return diff;
}

}  // namespace DravoTest
