/*
 * Builds the upright picture of a simulated card's screen from its framebuffer files.
 * ComposeScreen reads the layers through ReadFramebufferImage, stacks them as they lie in memory,
 * turns the result with ToScreen and only then cuts the crop, so the crop counts in upright
 * coordinates. Without a readable fb0 there is no picture at all.
 */
#include "cardscreen.h"

#include "vl/card/cardroot.h"
#include "vl/card/framebuffer.h"

#include <QPainter>
#include <QTransform>

namespace Vl {
namespace Card {

QImage ReadFramebufferImage(const QString& path) {
    VFbMapping fb;
    if (!fb.Open(path.toStdString()))
        return QImage();
    const FbGeometry& g = fb.geometry();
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
        return QImage();
    }
    // Copy: the mapping goes away with fb.
    return QImage(fb.data(), g.xres, g.yres, g.line_length, format).copy();
}

QImage ComposeScreen(const QString& root, const QRect& crop) {
    const QString base = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
    const QImage top = ReadFramebufferImage(base + QString::fromLatin1(FbDevice(0)));
    if (top.isNull())
        return QImage();
    QImage screen(top.size(), QImage::Format_ARGB32);
    screen.fill(Qt::black);
    QPainter p(&screen);
    // OverlayEnabled takes no root, so the shared one is switched for the two queries and put back
    // straight after them.
    const std::string saved = VCardRoot::Root();
    VCardRoot::SetRoot(base.toStdString());
    const bool overlay1 = OverlayEnabled(1);
    const bool overlay2 = OverlayEnabled(2);
    VCardRoot::SetRoot(saved);
    // Overlay 1 shows fb1, overlay 2 shows fb2.
    if (overlay1)
        p.drawImage(0, 0, ReadFramebufferImage(base + QString::fromLatin1(FbDevice(1))));
    if (overlay2)
        p.drawImage(0, 0, ReadFramebufferImage(base + QString::fromLatin1(FbDevice(2))));
    // fb0 goes on last: its 32-bit pixels let an overlay through by their alpha, while 24- and
    // 16-bit ones cover it.
    p.drawImage(0, 0, top);
    p.end();
    const QImage sign = ToScreen(screen);
    return crop.isValid() ? sign.copy(crop) : sign;
}

QImage ToScreen(const QImage& memory) { return memory.transformed(QTransform().rotate(-90)); }

}  // namespace Card
}  // namespace Vl
