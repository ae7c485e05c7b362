// Pictures for the effect tests: every pixel of a probe picture says which
// picture it came from and where it sat, so a frame can be read back as
// "frame pixel (x, y) shows picture pixel (sx, sy)".
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>

namespace EffectTest {

struct Origin {
    enum Kind { Empty, New, Old, Other } kind = Empty;
    int x = 0;
    int y = 0;
    bool operator==(const Origin& o) const {
        return kind == o.kind && (kind == Empty || kind == Other || (x == o.x && y == o.y));
    }
};

inline Origin New(int x, int y) { return {Origin::New, x, y}; }
inline Origin Old(int x, int y) { return {Origin::Old, x, y}; }
inline Origin Nothing() { return {}; }

// Red and green hold the low bits of x and y, blue their high bits and the
// old/new flag; opaque.
inline QRgb Encode(int x, int y, bool old) {
    return qRgba(x & 255, y & 255, (old ? 0x80 : 0) | ((x >> 8) & 7) | (((y >> 8) & 7) << 3), 255);
}

inline Origin Decode(QRgb p) {
    if (qAlpha(p) == 0)
        return Nothing();
    if (qAlpha(p) != 255)
        return {Origin::Other, 0, 0};
    const int b = qBlue(p);
    const int x = qRed(p) | ((b & 7) << 8), y = qGreen(p) | (((b >> 3) & 7) << 8);
    return {(b & 0x80) ? Origin::Old : Origin::New, x, y};
}

inline QImage Probe(int w, int h, bool old = false) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, Encode(x, y, old));
    return image;
}

inline QString Describe(const Origin& o) {
    switch (o.kind) {
    case Origin::Empty:
        return QStringLiteral("empty");
    case Origin::Other:
        return QStringLiteral("a blend");
    case Origin::New:
        return QStringLiteral("new(%1,%2)").arg(o.x).arg(o.y);
    case Origin::Old:
        return QStringLiteral("old(%1,%2)").arg(o.x).arg(o.y);
    }
    return QString();
}

}  // namespace EffectTest
