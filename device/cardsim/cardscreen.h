// What the LED screen of a simulated card shows: the fb0 layer over the
// framebuffer of the enabled display overlay. As on a real card, the screen
// is held in the framebuffers' memory a quarter turn clockwise (the screen
// test draws at 270 degrees, the window system likewise), so an xres x yres
// framebuffer holds a screen picture yres wide and xres high; the player's
// window stands at (128, 0) of that picture.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace Vl {
namespace Card {

// One framebuffer file (path resolved already) as an image of its memory,
// line by line; null on failure.
QImage ReadFramebufferImage(const QString& path);
// The composed screen of the card at root, upright; crop (when valid) cuts
// a region of it.
QImage ComposeScreen(const QString& root, const QRect& crop = QRect());
// A framebuffer's memory image turned upright, as the screen shows it.
QImage ToScreen(const QImage& memory);

}  // namespace Card
}  // namespace Vl
