/*
 * Scales a picture to exactly the size asked for, without keeping its proportions, packs the
 * pixels row after row into one array and returns what the wire encoder makes of it.
 */
#include "vbootlogofile.h"

#include <vector>

#include "vl/wire/bootlogo.h"

namespace Vl {

QByteArray BootLogoFile(const QImage& picture, int width, int height) {
    QImage scaled;
    // With a width or height of zero or less the image stays null, so the encoder gets 0 by 0 and
    // no pixels.
    if (width > 0 && height > 0)
        scaled = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    const int w = scaled.width(), h = scaled.height();
    std::vector<uint32_t> rows;
    rows.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        rows.insert(rows.end(), line, line + w);
    }
    const std::vector<uint8_t> file = Wire::EncodeBootLogo(uint16_t(w), uint16_t(h), rows.data());
    return QByteArray(reinterpret_cast<const char*>(file.data()), int(file.size()));
}

}  // namespace Vl
