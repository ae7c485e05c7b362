// Smooth scaling and format conversion of pictures that may be large, for
// code that draws many frames a second for a long time.
//
// Qt splits these operations on large pictures over its global thread pool
// and has the caller wait on a semaphore in its own stack frame; the
// semaphore's last release can still write to that frame after the caller
// has gone on, into whatever the caller keeps there next. These functions
// give the same pixels, but the operation runs whole in one thread of that
// pool, where Qt does not split it, and the caller waits on state that
// lives on the heap.
#pragma once

#include "veffectglobal.h"

#include <QImage>
#include <QSize>

namespace Vl {

// image.scaled(size, mode, Qt::SmoothTransformation)
VL_EFFECT_EXPORT QImage SmoothScaled(const QImage& image, QSize size,
                                     Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);

// image.convertToFormat(format)
VL_EFFECT_EXPORT QImage Converted(const QImage& image, QImage::Format format);

}  // namespace Vl
