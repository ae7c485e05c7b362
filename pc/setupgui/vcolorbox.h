// A colour swatch with a faint border, for the host's property panels.
#pragma once

#include <QColor>
#include <QWidget>

#include "setupgui_global.h"

namespace Vl {

class SETUPGUI_EXPORT VColorBox : public QWidget {
    Q_OBJECT
public:
    VColorBox(const QColor& color, QWidget* parent);

    QColor color() const { return color_; }
    // Neither repaints; call update() to see the colour at once.
    void set_color(const QColor& color) { color_ = color; }
    // 0xAARRGGBB; the alpha byte is ignored, the colour is opaque.
    void set_color(const unsigned int& rgb) { color_ = QColor(QRgb(rgb | 0xFF000000u)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    const QColor border_{64, 64, 64, 128};
};

}  // namespace Vl
