#include "clockfolders.h"

#include <QFile>

#include "vappconfig.h"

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

}  // namespace Clockzone
}  // namespace Vl
