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

// The most pixels the strips of the continuous effects on show may hold
// decoded at once, all areas together: two of the longest strip above. A
// strip runs through its area whole, so it is held whole while it plays;
// the editor makes one for each area, and areas may be stacked without end.
constexpr qint64 kMostStripPixelsHeld = 2 * kMostPicturePixels;

// A share of kMostStripPixelsHeld, held until released or destroyed.
class StripHold {
public:
    StripHold() = default;
    StripHold(const StripHold&) = delete;
    StripHold& operator=(const StripHold&) = delete;
    ~StripHold() { Release(); }

    // Holds pixels more; false, and nothing more held, when the strips on
    // show would then pass the bound.
    bool Take(qint64 pixels);
    // Lets go of all it holds.
    void Release();
    qint64 pixels() const { return pixels_; }

private:
    qint64 pixels_ = 0;
};

struct PictureBounds {
    // Valid: a picture larger than this either way is scaled to it as it is
    // decoded (aspect ignored), as callers that draw it into a place of this
    // size did once it was decoded; one with nowhere to go (empty) is null.
    // Invalid: the picture at its own size.
    QSize fit;
    // A picture of more pixels is not decoded. Not every format scales as it
    // decodes (interlaced PNGs do not), so this holds with a fit too.
    qint64 most_pixels = kMostPicturePixels;
    // Set: the picture is a strip, decoded only when its pixels fit beside
    // the strips on show; they are held here once it is decoded (the holder
    // releases them when it lets the picture go).
    StripHold* strip = nullptr;
};

// The picture at path within bounds; null when it cannot be read or is past
// them. A picture past them is named in one log line, unless *said is true
// already (set then): a caller that reads a file again and again says so
// once.
QImage ReadPicture(const QString& path, const PictureBounds& bounds = PictureBounds(), bool* said = nullptr);

}  // namespace Card
}  // namespace Vl
