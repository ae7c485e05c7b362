// Renders the glyph images of sensor areas into the glyph folder: the
// caption, a strip of the ten digits in equal cells, and single glyphs
// (unit, point and minus for temperature; the percent sign for humidity).
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QObject>
#include <QPainter>
#include <QString>

#include "glyphwriter.h"
#include "sensorzone.h"

namespace Vl {

class VNode;

namespace VL_SENSOR_NAMESPACE {

class DrawImage : public QObject {
    Q_OBJECT

public:
    static DrawImage* instance();

    // Rewrites every image of the node's set from its current keys.
    void RenderImages(Vl::VNode* node);
    // One text, centred in an image exactly as large as the text; an empty
    // text removes the file instead, so no stale picture travels on.
    void DrawTextImage(QFont font, QColor colour, QFontMetrics metrics, QString text, QString fileName);
    void DrawDigitStrip(QFont font, QColor colour, QFontMetrics metrics, QString fileName);

    static QFont GlyphFont(const QString& family, int size);
    // Why the last render of the glyph file at path failed to write it;
    // empty once one wrote it, or when it is not drawn (an empty text).
    QString Failure(const QString& path) const { return glyphs_.Failure(path); }

private:
    DrawImage() = default;
    void SaveGlyph(const QImage& image, const QString& path);

    QPainter painter_;
    Vl::Area::GlyphWriter glyphs_;
};

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
