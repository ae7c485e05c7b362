#include "vpoolimage.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace Vl {

namespace {

// Qt splits no work under 128 KiB, and no pixel takes more than 8 bytes:
// smaller pictures stay in the calling thread without the hop.
constexpr qint64 kWholePixels = 1 << 14;

qint64 Pixels(QSize size) { return qint64(std::max(0, size.width())) * std::max(0, size.height()); }

QImage InPoolThread(QSize a, QSize b, std::function<QImage()> operation) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (std::max(Pixels(a), Pixels(b)) < kWholePixels || !pool || pool->contains(QThread::currentThread()))
        return operation();
    // The promise is the task's own: setting it touches only the shared
    // state on the heap, never the waiting caller's frame.
    auto promise = std::make_shared<std::promise<QImage>>();
    std::future<QImage> result = promise->get_future();
    pool->start([promise, operation = std::move(operation)]() mutable {
        try {
            QImage image = operation();
            // What it refers to belongs to the caller, who may go on at once.
            operation = nullptr;
            promise->set_value(std::move(image));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return result.get();
}

}  // namespace

QImage SmoothScaled(const QImage& image, QSize size, Qt::AspectRatioMode mode) {
    return InPoolThread(image.size(), size,
                        [&] { return image.scaled(size, mode, Qt::SmoothTransformation); });
}

QImage Converted(const QImage& image, QImage::Format format) {
    return InPoolThread(image.size(), image.size(), [&] { return image.convertToFormat(format); });
}

}  // namespace Vl
