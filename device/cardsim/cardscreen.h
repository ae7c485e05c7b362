// What the LED screen of a simulated card shows: the fb0 layer over the
// framebuffer of the enabled display overlay.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace Vl {
namespace Card {

// One framebuffer file (path resolved already) as an image; null on failure.
QImage ReadFramebufferImage(const QString& path);
// The composed screen of the card at root; crop (when valid) cuts a region.
QImage ComposeScreen(const QString& root, const QRect& crop = QRect());

}  // namespace Card
}  // namespace Vl
