/*
 * Renders the texts of a sensor area node to transparent PNG files in the glyph folder.
 * RenderImages reads fonts, colours, texts and file names from the node's attributes and passes
 * them to DrawTextImage, for one text per file, and DrawDigitStrip, for the ten digits in one
 * file. Both paint through the shared painter_, so one image has to be finished before the next
 * begins, and both store the result through SaveGlyph and glyphs_.
 */
#include "drawimage.h"

#include <QFile>
#include <QImage>

#include "areacolor.h"
#include "vnode.h"

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

namespace {

QImage Transparent(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so without the fill stray data would show around
    // the glyphs.
    image.fill(Qt::transparent);
    return image;
}

int Height(const QFontMetrics& metrics) { return metrics.ascent() + metrics.descent() + 1; }

// The unit texts come from the translation tables; where a language has
// none the symbols themselves are shown, never the lookup words.
QString UnitText(const char* source, const QString& symbol) {
    const QString text = Tr(source);
    // A lookup that returns its own key counts as missing.
    return text == QLatin1String(source) ? symbol : text;
}

}  // namespace

// A failed save is only logged; the caller goes on with the next image.
void DrawImage::SaveGlyph(const QImage& image, const QString& path) {
    QString reason;
    if (!glyphs_.Save(path, image, "png", &reason))
        qWarning("[drawimage.cpp] %s: %s", qUtf8Printable(path), qUtf8Printable(reason));
}

DrawImage* DrawImage::instance() {
    // Created on the first call and never deleted, so it stays usable until the process ends.
    static DrawImage* renderer = new DrawImage;
    return renderer;
}

QFont DrawImage::GlyphFont(const QString& family, int size) {
    // Sizes are clamped to 7 to 100 points: a missing size read as 0 gives 7, and 150 gives 100.
    QFont font(family, qBound(7, size, 100), QFont::Normal, false);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void DrawImage::DrawTextImage(QFont font, QColor colour, QFontMetrics metrics, QString text,
                              QString fileName) {
    font.setStyleStrategy(QFont::NoAntialias);
    const QString path = GlyphFolder() + fileName;
    const int width = metrics.horizontalAdvance(text);
    if (text.isEmpty() || width <= 0) {
        // With nothing to draw, the image of an earlier text must not stay under this name, so the
        // file goes and glyphs_ is told to forget the path.
        QFile::remove(path);
        glyphs_.Forget(path);
        return;
    }
    QImage image = Transparent(width, Height(metrics));
    painter_.begin(&image);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setFont(font);
    painter_.setPen(colour);
    painter_.drawText(QRect(0, 0, image.width(), image.height()), Qt::AlignCenter, text);
    painter_.end();
    SaveGlyph(image, path);
}

void DrawImage::DrawDigitStrip(QFont font, QColor colour, QFontMetrics metrics, QString fileName) {
    // The widest digit sets the width of all ten cells, so a digit is found by its index alone.
    // With a cell of 7 the strip is 70 wide and digit 3 starts at x = 21.
    int cell = 0;
    for (int d = 0; d < 10; ++d)
        cell = qMax(cell, metrics.horizontalAdvance(QString::number(d)));
    QImage image = Transparent(10 * cell, Height(metrics));
    painter_.begin(&image);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setFont(font);
    painter_.setPen(colour);
    for (int d = 0; d < 10; ++d)
        painter_.drawText(QRect(d * cell, 0, cell, image.height()), Qt::AlignCenter, QString::number(d));
    // The painter must let go of the image before it is saved and before the local image is
    // destroyed.
    painter_.end();
    SaveGlyph(image, GlyphFolder() + fileName);
}

void DrawImage::RenderImages(Vl::VNode* node) {
    if (!node)
        return;
    // Comes first because the file names used below are read from the node.
    EnsureGlyphNames(node);
    const QFont text_font = GlyphFont(node->GetAttribute(QStringLiteral("textFont")),
                                      node->GetAttributeToInt(QStringLiteral("textSize")));
    DrawTextImage(text_font, Vl::Area::ColorFromKey(node->GetAttributeToInt(QStringLiteral("textColor"))),
                  QFontMetrics(text_font), node->GetAttribute(QStringLiteral("toptext")),
                  node->GetAttribute(QStringLiteral("ToptextImage")));
    const QFont temp_font = GlyphFont(node->GetAttribute(QStringLiteral("tempFont")),
                                      node->GetAttributeToInt(QStringLiteral("tempSize")));
    const QFontMetrics metrics(temp_font);
    const QColor colour = Vl::Area::ColorFromKey(node->GetAttributeToInt(QStringLiteral("tempColor")));
    // Without units the percent sign takes the SymbolIMage file, which otherwise holds the minus
    // sign.
    if (!Kind().units) {
        DrawTextImage(temp_font, colour, metrics, QStringLiteral("%"),
                      node->GetAttribute(QStringLiteral("SymbolIMage")));
    } else {
        DrawTextImage(temp_font, colour, metrics, UnitText("CelsiusC", QStringLiteral("°C")),
                      node->GetAttribute(QStringLiteral("UnitIMageS")));
        DrawTextImage(temp_font, colour, metrics, UnitText("FahrenheitF", QStringLiteral("°F")),
                      node->GetAttribute(QStringLiteral("UnitIMageH")));
        DrawTextImage(temp_font, colour, metrics, QStringLiteral("."),
                      node->GetAttribute(QStringLiteral("PointImage")));
        DrawTextImage(temp_font, colour, metrics, QStringLiteral("-"),
                      node->GetAttribute(QStringLiteral("SymbolIMage")));
    }
    // Uses the same font and metrics as the symbols above, so strip and symbols have equal height.
    DrawDigitStrip(temp_font, colour, metrics, node->GetAttribute(QStringLiteral("NumberImage")));
}

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
