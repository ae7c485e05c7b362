// Areas that fit beside each other on the sample screen (192 x 64), for
// tests that build projects of their own.
#pragma once

#include "vlist.h"
#include "vnode.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QDateTime>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPair>
#include <QRect>
#include <QStringList>

namespace VlTest {

// Geometry keys of an area kind: the picture area spells them its own way.
inline void Place(Vl::VNode* area, const QRect& at, bool capitals = false) {
    const char* const names[2][4] = {{"x", "y", "width", "height"}, {"X", "Y", "Width", "Height"}};
    const int values[] = {at.x(), at.y(), at.width(), at.height()};
    for (int i = 0; i < 4; ++i)
        area->SetAttribute(QLatin1String(names[capitals][i]), QString::number(values[i]), false);
}

// A picture area (96 x 64 at the origin unless placed elsewhere); effect
// numbers and hold time as the list keys take them.
inline Vl::VNode* PictureArea(const QString& name, const QStringList& sources, const QString& display,
                              const QString& clear, const QString& remain,
                              const QRect& at = QRect(0, 0, 96, 64)) {
    auto* photo = new Vl::VNode(Vl::EN_Area, 1);
    photo->SetAttribute("name", name, false);
    photo->SetAttribute("Alpha", "100", false);
    Place(photo, at, true);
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

// A temperature area (96 x 64 at (96, 0) unless placed elsewhere): 25
// degrees Celsius under a title.
inline Vl::VNode* TemperatureArea(const QString& title, const QRect& at = QRect(96, 0, 96, 64)) {
    auto* temperature = new Vl::VNode(Vl::EN_Area, 4);
    Place(temperature, at);
    for (const auto& key : QList<QPair<const char*, QString>>{{"name", "Temp"},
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

// A spreadsheet area (96 x 64 at the origin unless placed elsewhere)
// showing source, its pages not made yet (the editor makes them before the
// send).
inline Vl::VNode* SheetArea(const QString& name, const QString& source,
                            const QRect& at = QRect(0, 0, 96, 64)) {
    auto* sheet = new Vl::VNode(Vl::EN_Area, 8);
    Place(sheet, at);
    const QList<QPair<const char*, QString>> keys{{"name", name},
                                                  {"transparency", "100"},
                                                  {"SouceFilePath", source},
                                                  {"RemainInterval", "6000"},
                                                  {"ClearInterval", "5"},
                                                  {"ClearSreenEffects", "41"},
                                                  {"DisplayInterval", "5"},
                                                  {"DisplayEffects", "1"},
                                                  {"pagcout", "0"},
                                                  {"ReserveColor", "0"},
                                                  {"Talready", "0"},
                                                  {"AlignstyleH", "0"},
                                                  {"AlignstyleV", "0"},
                                                  {"ContinuousUpward", "0"},
                                                  {"Speed", "4"}};
    for (const auto& key : keys)
        sheet->SetAttribute(QLatin1String(key.first), key.second, false);
    return sheet;
}

// A picture of random colours and opacities: it does not shrink as a PNG
// (about 4 bytes a pixel).
inline QImage NoisePicture(const QSize& size, quint32 seed) {
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator generator(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = generator.generate();
    }
    return image;
}

// A spreadsheet area of source (which must exist) whose pages were made
// before: each picture saved in images (the editor's page folder) as
// "<name>-page<k>.png", k from 1, listed, and the area up to date with its
// source, so that no conversion runs. Null when a page cannot be saved.
inline Vl::VNode* ConvertedSheetArea(const QString& name, const QString& source, const QString& images,
                                     const QList<QImage>& pages, const QRect& at) {
    Vl::VNode* sheet = SheetArea(name, source, at);
    auto* list = new Vl::VList("FileList");
    sheet->SetList("FileList", list);
    for (int k = 1; k <= pages.size(); ++k) {
        const QString file = QStringLiteral("%1-page%2.png").arg(name).arg(k);
        list->AddItem()->insert("FileName", file);
        if (!pages.at(k - 1).save(images + QLatin1Char('/') + file)) {
            delete sheet;
            return nullptr;
        }
    }
    list->set_index(0);
    sheet->SetAttribute("pagcout", QString::number(pages.size()), false);
    sheet->SetAttribute("Talready", "1", false);
    sheet->SetAttribute("FileEditLastTime", QFileInfo(source).lastModified().toString("yyyy/MM/dd hh:mm:ss"),
                        false);
    return sheet;
}

// A flat spreadsheet (.fods) of four rows 22.5 pt high (about 30 px) in
// red, green, blue and yellow under two 30-pt columns (a dot in each cell,
// so the rows are in use): an area 64 high holds two rows a page.
inline QByteArray ColouredRowsSheet() {
    QByteArray rows, styles;
    for (const char* colour : {"#ff0000", "#00ff00", "#0000ff", "#ffff00"}) {
        rows += QByteArray("<table:table-row table:style-name=\"ro\"><table:table-cell table:style-name=\"") +
                colour +
                "\" table:number-columns-repeated=\"2\" office:value-type=\"string\"><text:p>.</text:p>"
                "</table:table-cell></table:table-row>";
        styles += QByteArray("<style:style style:name=\"") + colour +
                  "\" style:family=\"table-cell\"><style:table-cell-properties fo:background-color=\"" +
                  colour + "\"/></style:style>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:automatic-styles>"
           "<style:style style:name=\"co\" style:family=\"table-column\"><style:table-column-properties "
           "style:column-width=\"30pt\"/></style:style>"
           "<style:style style:name=\"ro\" style:family=\"table-row\"><style:table-row-properties "
           "style:row-height=\"22.5pt\" style:use-optimal-row-height=\"false\"/></style:style>" +
           styles +
           "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"S\">"
           "<table:table-column table:style-name=\"co\" table:number-columns-repeated=\"2\"/>" +
           rows + "</table:table></office:spreadsheet></office:body></office:document>";
}

// A page image as a lit sign shows it: over the black of the screen.
inline QImage OnBlack(const QImage& page) {
    QImage shown(page.size(), QImage::Format_ARGB32);
    shown.fill(Qt::black);
    QPainter painter(&shown);
    painter.drawImage(0, 0, page);
    return shown;
}

// A video area playing one clip whose MD5 is digest, not converted yet (the
// editor converts it before the send).
inline Vl::VNode* VideoArea(const QString& name, const QString& clip, const QString& digest,
                            const QSize& size, const QRect& at) {
    auto* video = new Vl::VNode(Vl::EN_Area, 0);
    Place(video, at);
    video->SetAttribute("name", name, false);
    video->SetAttribute("KeepProportions", "0", false);
    video->SetAttribute("transcoding", "0", false);
    auto* list = new Vl::VList("tempList");
    Vl::VList::Item* item = list->AddItem();
    for (const auto& key : QList<QPair<const char*, QString>>{{"FileName", clip},
                                                              {"md5Value", digest},
                                                              {"w", QString::number(size.width())},
                                                              {"h", QString::number(size.height())},
                                                              {"SouWidth", QString::number(size.width())},
                                                              {"SouHeight", QString::number(size.height())},
                                                              {"volume", "100"},
                                                              {"Audio", "true"},
                                                              {"videoRatio", "1.0"}})
        item->insert(QLatin1String(key.first), key.second);
    list->set_index(0);
    video->SetList("tempList", list);
    return video;
}

// A text area its plug-in made, size at the origin under program, whose
// document says "Hello" in white.
template <typename TextPlugin>
inline Vl::VNode* HelloText(TextPlugin* plugin, Vl::VNode* program, const QSize& size) {
    Vl::VNode* text = plugin->Create();
    program->AddChild(text);
    text->SetAttribute("Width", size.width());
    text->SetAttribute("Height", size.height());
    QFile html(text->GetAttribute("FileName"));
    if (html.open(QIODevice::WriteOnly))
        html.write("<p style=\"font-family:'WenQuanYi Micro Hei'; font-size:12px; color:#fff\">Hello</p>");
    return text;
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

// A 240 x 160 JPEG (a colour ramp) cut off after 40 % of its bytes, as a
// copy that broke off leaves it: its header is whole, its picture data is
// not.
inline QByteArray CutJpeg() {
    QImage picture(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x, y, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    return bytes.left(bytes.size() * 4 / 10);
}

// About kb kilobytes of a text area's HTML: paragraphs of plain words in
// 12-pixel white type, two lines of it to a 192 x 32 page (a long text of
// 210 KB makes some 3,600 pages).
inline QByteArray LongTextDocument(int kb) {
    static const char* const kWords[] = {"sign",    "panel",  "light",   "screen",
                                         "morning", "notice", "station", "open"};
    QByteArray html = "<html><body style=\"font-family:'WenQuanYi Micro Hei'; font-size:12px; color:#fff\">";
    for (int i = 0; html.size() < kb * 1024; ++i) {
        if (i % 40 == 0)
            html += i ? "</p><p>" : "<p>";
        html += kWords[i % 8];
        html += ' ';
    }
    html += "</p></body></html>";
    return html;
}

}  // namespace VlTest
