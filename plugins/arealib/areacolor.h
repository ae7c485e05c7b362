// Colours as the area keys store them: an integer 0x00BBGGRR (red in the
// low byte). The program's background colour is the other way round,
// 0xAARRGGBB, as QRgb has it.
#pragma once

#include <QColor>

namespace Vl {
namespace Area {

QColor ColorFromKey(int key);
int KeyFromColor(const QColor& color);

// An opaque colour from a 0x..RRGGBB key.
QColor ColorFromRgbKey(int key);

}  // namespace Area
}  // namespace Vl
