#pragma once

#include <QByteArray>
#include <QImage>

#include "pcbase_global.h"

namespace Vl {

// The boot-logo file ("disp.bin") of picture stretched to width x height;
// the header alone when either side is 0. Both the screen export and the
// boot-logo dialog write it, so the card gets the same bytes either way.
VL_PCBASE_EXPORT QByteArray BootLogoFile(const QImage& picture, int width, int height);

}  // namespace Vl
