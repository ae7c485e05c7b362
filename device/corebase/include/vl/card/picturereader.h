// Pictures the card decodes from files it was sent or a stick holds. A
// file of a few KB can hold a picture of gigabytes: its size is read first,
// and a picture past the bound its caller gives is not decoded at all.
#pragma once

#include "vl/wire/setting.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace Vl {
namespace Card {

// The most pixels a picture shown at its own size may have: the longest
// strip the editor makes (a long text's continuous pages are cut every
// 32768 rows) on the widest screen.
constexpr qint64 kMostPicturePixels = qint64(Wire::kLargestScreenWidth) * 32768;

struct PictureBounds {
    // Valid: a picture larger than this either way is scaled to it as it is
    // decoded (aspect ignored), as callers that draw it into a place of this
    // size did once it was decoded; one with nowhere to go (empty) is null.
    // Invalid: the picture at its own size.
    QSize fit;
    // A picture of more pixels is not decoded. Not every format scales as it
    // decodes (interlaced PNGs do not), so this holds with a fit too.
    qint64 most_pixels = kMostPicturePixels;
};

// The picture at path within bounds; null when it cannot be read or is past
// them. A picture past them is named in one log line, unless *said is true
// already (set then): a caller that reads a file again and again says so
// once.
QImage ReadPicture(const QString& path, const PictureBounds& bounds = PictureBounds(), bool* said = nullptr);

}  // namespace Card
}  // namespace Vl
