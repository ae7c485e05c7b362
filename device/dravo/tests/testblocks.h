// Screen-test blocks as the PC's dialog sends them, for the player's tests.
#pragma once

#include "vl/wire/screentest.h"

#include <QByteArray>
#include <QColor>

namespace DravoTest {

using Vl::Wire::ScreenTestBlock;

inline QByteArray Bytes(const ScreenTestBlock& b) {
    const std::vector<uint8_t> v = b.Encode();
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// A block of its type alone (multi points, pause, begin, exit, or any number).
inline ScreenTestBlock Only(int type) {
    ScreenTestBlock b;
    b.type = type;
    return b;
}

// The whole screen in one colour.
inline ScreenTestBlock Solid(QRgb c) {
    ScreenTestBlock b = Only(Vl::Wire::kGrayTest);
    b.red = qRed(c);
    b.green = qGreen(c);
    b.blue = qBlue(c);
    return b;
}

inline ScreenTestBlock Band(int width, int height) {
    ScreenTestBlock b = Only(Vl::Wire::kColorBand);
    b.width = width;
    b.height = height;
    return b;
}

// Lines of full levels; mode 1 shows the red block only, 3 all three in turn.
inline ScreenTestBlock Grid(int flags, int space, int mode, int period) {
    ScreenTestBlock b = Only(Vl::Wire::kGridTest);
    b.red = b.green = b.blue = 255;
    b.color_mode = mode;
    b.space = space;
    b.time = period;
    b.flags = flags;
    return b;
}

}  // namespace DravoTest
