// The sensor area on the editor's canvas: caption and a sample reading
// composed from the rendered glyph images, redrawn every 500 ms; moving or
// resizing it on the canvas updates the node.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>

#include "sensorzone.h"
#include "previewgeometry.h"
#include "vnode.h"

class QTimer;

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

class SensorShowWidget : public QLabel {
    Q_OBJECT

public:
    explicit SensorShowWidget(Vl::VNode* node);
    ~SensorShowWidget() override;

    // The reading as composed from the glyphs, and where the last redraw put
    // the caption and the reading.
    QImage ComposeValueImage();
    QString value_text() const { return integer_text_; }
    QRect caption_rect() const { return caption_rect_; }
    QRect value_rect() const { return value_rect_; }
    const QImage& canvas() const { return canvas_; }
    QTimer* redraw_timer() const { return redraw_timer_; }

signals:
    void ComPlay(int id);

public slots:
    void DrawBackground();
    void OnAttributeChanged(const QString& attribute);
    void ResetSize();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateValueText();
    void LoadGlyphImages();
    void DrawCell(QPainter& painter, QChar c, int x, int cell);

    QPointer<Vl::VNode> node_;
    Vl::Area::PreviewGeometry geometry_;
    QTimer* redraw_timer_;
    QTimer* resize_timer_;
    QImage canvas_;
    QImage caption_;
    QImage strip_;
    QImage point_;
    QImage unit_;
    QImage symbol_;
    QString folder_;
    QString integer_text_;
    QString decimal_text_;
    double opacity_ = 1;
    QRect caption_rect_;
    QRect value_rect_;
};

using HumidityShowWidget = SensorShowWidget;
using TemperatureShowWidget = SensorShowWidget;

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
