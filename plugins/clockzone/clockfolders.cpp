/*
 * Settles at build time where clock pictures come from and what decodes them. With VL_CLOCK_DEVICE
 * glyphs come from the factory folder and are decoded under a pixel bound; otherwise they come
 * from the output folder and go through VRegularPicture. ClockPicture chooses the file and
 * ReadClockPicture decodes the one it chose.
 */
#include "clockfolders.h"

#include <QFile>

#include "vappconfig.h"

#ifdef VL_CLOCK_DEVICE
#include "vl/card/picturereader.h"
#else
#include "vregularpicture.h"
#endif

namespace Vl {
namespace Clockzone {

QString GlyphFolder() {
#ifdef VL_CLOCK_DEVICE
    return Vl::VAppConfig::instance()->FactoryDir();
#else
    return Vl::VAppConfig::OutputDir();
#endif
}

QString ApplicationFolder() { return Vl::VAppConfig::AppDir(); }

QString ClockPicture(const QString& name) {
    const QString path = ApplicationFolder() + QLatin1Char('/') + name;
    if (QFile::exists(path))
        return path;
    return QStringLiteral(":/") + name;
}

#ifdef VL_CLOCK_DEVICE

QImage ReadGlyph(const QString& path, bool* said) {
    Card::PictureBounds bounds;
    // The 64-bit first factor makes the whole product 64-bit, so it cannot overflow an int.
    bounds.most_pixels = 10LL * Wire::kLargestScreenWidth * Wire::kLargestScreenHeight;
    return Card::ReadPicture(path, bounds, said);
}

QImage ReadClockPicture(const QString& name) {
    Card::PictureBounds bounds;
    bounds.most_pixels = qint64(Wire::kLargestScreenWidth) * Wire::kLargestScreenHeight;
    return Card::ReadPicture(ClockPicture(name), bounds);
}

#else

// The editor reads the glyphs it has just drawn, and its own pictures.
QImage ReadGlyph(const QString& path, bool*) { return VRegularPicture::Read(path); }

QImage ReadClockPicture(const QString& name) { return VRegularPicture::Read(ClockPicture(name)); }

#endif

}  // namespace Clockzone
}  // namespace Vl
