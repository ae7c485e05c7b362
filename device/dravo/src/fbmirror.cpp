#include "fbmirror.h"

#include "vl/card/framesink.h"

#include <QImage>
#include <QRegion>

#include <cstring>

namespace Vl {

VFbMirror::VFbMirror(QWidget* window, Card::VFrameSink* sink, int interval_ms)
    : QObject(window), window_(window), sink_(sink) {
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, [this] { Mirror(); });
    timer_.start();
}

VFbMirror::~VFbMirror() = default;

bool VFbMirror::Mirror() {
    if (!window_ || !window_->isVisible())
        return true;
    if (!sink_->IsOpen() && !sink_->Open())
        return false;
    const Card::FbGeometry& g = sink_->geometry();
    QImage::Format format;
    switch (g.bits_per_pixel) {
    case 32:
        format = QImage::Format_ARGB32;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 16:
        format = QImage::Format_RGB16;
        break;
    default:
        return false;
    }
    const QImage shot = window_->grab().toImage().convertToFormat(format);
    const QPoint pos = window_->pos();
    if (shot == last_ && pos == last_pos_)
        return true;
    // The window may have moved or shrunk: clear where it stood before and
    // stands no more. What it still covers is overwritten below and never
    // cleared first, so whoever reads fb0 meanwhile sees no empty frame.
    const QRect screen(0, 0, g.xres, g.yres);
    const int bpp = g.bits_per_pixel / 8;
    const QRect area = QRect(pos, shot.size()) & screen;
    if (!last_.isNull()) {
        const QRegion uncovered = QRegion(QRect(last_pos_, last_.size()) & screen) - QRegion(area);
        for (const QRect& old : uncovered)
            for (int y = old.top(); y <= old.bottom(); ++y)
                std::memset(sink_->Line(y) + size_t(old.left()) * bpp, 0, size_t(old.width()) * bpp);
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* src = shot.constScanLine(y - pos.y()) + size_t(area.left() - pos.x()) * bpp;
        std::memcpy(sink_->Line(y) + size_t(area.left()) * bpp, src, size_t(area.width()) * bpp);
    }
    last_ = shot;
    last_pos_ = pos;
    ++frames_;
    emit FrameWritten();
    return true;
}

}  // namespace Vl
