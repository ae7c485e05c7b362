// Areas that fit beside each other on the sample screen (192 x 64), for
// tests that build projects of their own.
#pragma once

#include "vlist.h"
#include "vnode.h"

#include <QImage>
#include <QPainter>
#include <QPair>
#include <QStringList>

namespace VlTest {

// A 96 x 64 picture area at the origin; effect numbers and hold time as the
// list keys take them.
inline Vl::VNode* PictureArea(const QString& name, const QStringList& sources, const QString& display,
                              const QString& clear, const QString& remain) {
    auto* photo = new Vl::VNode(Vl::EN_Area, 1);
    for (const auto& key : QList<QPair<const char*, QString>>{
             {"name", name}, {"X", "0"}, {"Y", "0"}, {"Width", "96"}, {"Height", "64"}, {"Alpha", "100"}})
        photo->SetAttribute(QLatin1String(key.first), key.second, false);
    auto* items = new Vl::VList("EffectsList");
    photo->SetList("EffectsList", items);
    for (const QString& source : sources) {
        Vl::VList::Item* item = items->AddItem();
        item->insert("FileName", source);
        item->insert("DisplayEffects", display);
        item->insert("DisplayInterval", "5");
        item->insert("ClearSreenEffects", clear);
        item->insert("ClearInterval", "5");
        item->insert("RemainInterval", remain);
    }
    items->set_index(0);
    return photo;
}

// A 96 x 64 temperature area at (96, 0): 25 degrees Celsius under a title.
inline Vl::VNode* TemperatureArea(const QString& title) {
    auto* temperature = new Vl::VNode(Vl::EN_Area, 4);
    for (const auto& key : QList<QPair<const char*, QString>>{{"name", "Temp"},
                                                              {"x", "96"},
                                                              {"y", "0"},
                                                              {"width", "96"},
                                                              {"height", "64"},
                                                              {"transparency", "100"},
                                                              {"toptext", title},
                                                              {"Centigrade", "1"},
                                                              {"Fahrenheit", "0"},
                                                              {"tempFont", "WenQuanYi Micro Hei"},
                                                              {"tempSize", "9"},
                                                              {"textFont", "WenQuanYi Micro Hei"},
                                                              {"tempFontIndex", "0"},
                                                              {"textFontIndex", "0"},
                                                              {"textSize", "9"},
                                                              {"tempColor", "255"},
                                                              {"textColor", "65280"},
                                                              {"adjust", "0"},
                                                              {"temperatureValue", "25"},
                                                              {"UnitIMageS", "31UnitS.png"},
                                                              {"UnitIMageH", "31UnitH.png"},
                                                              {"PointImage", "31Point.png"},
                                                              {"ToptextImage", "31Toptext.png"},
                                                              {"NumberImage", "31Number.png"},
                                                              {"SymbolIMage", "31Symbol.png"},
                                                              {"multiple", "0"},
                                                              {"swapArea", "0"},
                                                              {"space", "5"}})
        temperature->SetAttribute(QLatin1String(key.first), key.second, false);
    return temperature;
}

// Two 160 x 100 pictures, red and blue with a yellow box, written as
// folder/source0.png and source1.png; their paths, or none when one could
// not be written.
inline QStringList WritePictures(const QString& folder) {
    QStringList sources;
    for (const QColor& colour : {QColor(200, 40, 40), QColor(40, 60, 220)}) {
        QImage picture(160, 100, QImage::Format_RGB32);
        picture.fill(colour);
        QPainter p(&picture);
        p.fillRect(20, 20, 60, 40, Qt::yellow);
        p.end();
        sources << folder + QStringLiteral("/source%1.png").arg(sources.size());
        if (!picture.save(sources.last()))
            return QStringList();
    }
    return sources;
}

}  // namespace VlTest
