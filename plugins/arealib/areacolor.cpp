/*
 * Converts between QColor and integer keys one byte at a time; 0x0000FF is red to ColorFromKey,
 * blue to ColorFromRgbKey.
 */
#include "areacolor.h"

namespace Vl {
namespace Area {

QColor ColorFromKey(int key) { return QColor(key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF); }

int KeyFromColor(const QColor& color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }

QColor ColorFromRgbKey(int key) { return QColor((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF); }

}  // namespace Area
}  // namespace Vl
