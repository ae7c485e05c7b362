#include "fbmirror.h"

#include "vl/card/framesink.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <cstring>

namespace Vl {

namespace {

// The card's window system, like the screen test, draws the LED screen
// into fb0 a quarter turn clockwise: the screen's point (x, y) is pixel
// xres - 1 - y of memory line x. The rectangle of fb0 that holds r.
QRect InMemory(const QRect& r, int xres) {
    return QRect(xres - r.y() - r.height(), r.x(), r.height(), r.width());
}

// Qt converts an image of 128 KiB or more on its global thread pool, whose
// workers report to a semaphore on the caller's stack and may still write
// there after the caller has gone on: under load that write landed in a
// later frame of the GUI thread ("stack smashing detected"). Bands under
// 64 KiB are converted by the calling thread alone.
QImage ConvertInBands(const QImage& image, QImage::Format format) {
    if (image.format() == format)
        return image;
    QImage out(image.size(), format);
    const int rows = qMax(1, (64 * 1024 - 1) / qMax(1, image.bytesPerLine()));
    for (int y = 0; y < image.height(); y += rows) {
        const int n = qMin(rows, image.height() - y);
        const QImage band =
            QImage(image.constScanLine(y), image.width(), n, image.bytesPerLine(), image.format())
                .convertToFormat(format);
        for (int i = 0; i < n; ++i)
            std::memcpy(out.scanLine(y + i), band.constScanLine(i), size_t(out.bytesPerLine()));
    }
    return out;
}

}  // namespace

VFbMirror::VFbMirror(QWidget* window, Card::VFrameSink* sink, int interval_ms)
    : QObject(window), window_(window), sink_(sink) {
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, [this] { Mirror(); });
    timer_.start();
}

VFbMirror::~VFbMirror() = default;

bool VFbMirror::Mirror() {
    const bool taken = screen_taken_ && screen_taken_();
    const int takeovers = takeovers_of_ ? takeovers_of_() : 0;
    if (taken != taken_ || takeovers != takeovers_) {
        // Either fb0 is no longer ours to clear, or it was cleared for us.
        taken_ = taken;
        takeovers_ = takeovers;
        last_ = QImage();
        given_back_ = !taken;
    }
    if (taken)
        return true;
    QList<QWidget*> shown;
    if (window_ && window_->isVisible())
        shown << window_;
    if (top_levels_)
        for (QWidget* w : top_levels_())
            if (w && w->isVisible())
                shown << w;
    if (shown.isEmpty())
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
    QRect bounds;
    QRegion covered;
    for (QWidget* w : shown) {
        bounds |= QRect(w->pos(), w->size());
        covered += QRect(w->pos(), w->size());
    }
    QImage canvas(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        for (QWidget* w : shown)
            painter.drawImage(w->pos() - bounds.topLeft(), w->grab().toImage());
    }
    // From here on in fb0's own lines and pixels.
    const QImage shot = ConvertInBands(canvas.transformed(QTransform().rotate(90)), format);
    const QPoint pos = InMemory(bounds, g.xres).topLeft();
    covered &= QRect(0, 0, g.yres, g.xres);
    {
        QRegion turned;
        for (const QRect& r : covered)
            turned += InMemory(r, g.xres);
        covered = turned;
    }
    if (shot == last_ && pos == last_pos_ && covered == last_covered_)
        return true;
    // Windows may have moved, shrunk or gone: clear where they stood before
    // and stand no more. What they still cover is overwritten below and
    // never cleared first, so whoever reads fb0 meanwhile sees no empty
    // frame. Between windows fb0 is left as it is: a test may draw there.
    const int bpp = g.bits_per_pixel / 8;
    if (!last_.isNull())
        for (const QRect& old : last_covered_ - covered)
            for (int y = old.top(); y <= old.bottom(); ++y)
                std::memset(sink_->Line(y) + size_t(old.left()) * bpp, 0, size_t(old.width()) * bpp);
    for (const QRect& area : covered)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uchar* src = shot.constScanLine(y - pos.y()) + size_t(area.left() - pos.x()) * bpp;
            std::memcpy(sink_->Line(y) + size_t(area.left()) * bpp, src, size_t(area.width()) * bpp);
        }
    last_ = shot;
    last_pos_ = pos;
    last_covered_ = covered;
    ++frames_;
    if (given_back_) {
        given_back_ = false;
        qDebug("fb0 given back by the screen test: first frame written");
    }
    emit FrameWritten();
    return true;
}

}  // namespace Vl
