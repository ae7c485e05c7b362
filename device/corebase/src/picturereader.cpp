/*
 * Reads a picture's stored size first, turns down one past the caller's bounds and only then
 * decodes it. The pixels of a strip are booked before the decoding, in one total shared by all
 * holders, so strips being decoded at the same time count against each other.
 */
#include "vl/card/picturereader.h"

#include <QImageReader>

#include <atomic>

namespace Vl {
namespace Card {

namespace {

// Pixels of the strips held by every StripHold of the player.
std::atomic<qint64> g_strip_pixels{0};

}  // namespace

bool StripHold::Take(qint64 pixels) {
    // A failed exchange loads the current total into held, so the bound is checked again with what
    // other threads took meanwhile. Reaching the bound exactly is allowed.
    qint64 held = g_strip_pixels.load();
    do {
        if (held + pixels > kMostStripPixelsHeld)
            return false;
    } while (!g_strip_pixels.compare_exchange_weak(held, held + pixels));
    pixels_ += pixels;
    return true;
}

void StripHold::Release() {
    g_strip_pixels -= pixels_;
    // With the share at zero, a second release or the destructor subtracts nothing.
    pixels_ = 0;
}

QImage ReadPicture(const QString& path, const PictureBounds& bounds, bool* said) {
    QImageReader reader(path);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return QImage();
    const auto refuse = [&](const char* what) {
        if (!said || !*said)
            qWarning("picture \"%s\" of %d x %d is more than the card %s: not shown", qUtf8Printable(path),
                     stored.width(), stored.height(), what);
        if (said)
            *said = true;
        return QImage();
    };
    // Widened before multiplying: 65536 x 65536 would overflow an int.
    if (qint64(stored.width()) * stored.height() > bounds.most_pixels)
        return refuse("decodes");
    QSize decoded = stored;
    // One side too large is enough, and both sides are then set: 4000 x 100 with a fit of 1920 x
    // 1080 decodes to 1920 x 1080.
    if (bounds.fit.isValid() &&
        (stored.width() > bounds.fit.width() || stored.height() > bounds.fit.height())) {
        if (bounds.fit.isEmpty())
            return QImage();
        reader.setScaledSize(bounds.fit);
        decoded = bounds.fit;
    }
    if (bounds.strip && !bounds.strip->Take(qint64(decoded.width()) * decoded.height()))
        return refuse("holds beside the strips on show");
    QImage image = reader.read();
    // Pixels booked for a picture that failed to decode must not keep other strips out.
    if (image.isNull() && bounds.strip)
        bounds.strip->Release();
    return image;
}

}  // namespace Card
}  // namespace Vl
