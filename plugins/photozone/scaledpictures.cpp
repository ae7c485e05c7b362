#include "scaledpictures.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>
#include <QtConcurrent>

#include <utility>

namespace Vl {
namespace VNodePhoto {

QImage ReadScaled(const QString& path, const QSize& size) {
    QImageReader reader(path);
    reader.setScaledSize(size);
    QImage picture = reader.read();
    if (!picture.isNull() && picture.size() != size)
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

QThreadPool* PictureThread() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return pool;
}

ScaledPictures::ScaledPictures(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFutureWatcher<QImage>::finished, this, &ScaledPictures::OnRead);
}

// A picture still being read finishes on its thread; nothing here waits.
ScaledPictures::~ScaledPictures() = default;

QString ScaledPictures::Key(const QString& path) {
    const QFileInfo info(path);
    return path + QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch()) +
           QLatin1Char('\n') + QString::number(info.size());
}

void ScaledPictures::SetSize(const QSize& size) {
    if (size == size_)
        return;
    size_ = size;
    pictures_.clear();
    queue_.clear();
}

QImage ScaledPictures::Take(const QString& path, const QSize& size, bool* pending) {
    SetSize(size);
    const QString key = Key(path);
    const auto found = pictures_.constFind(key);
    *pending = found == pictures_.cend();
    if (!*pending)
        return *found;
    queue_.removeAll(path);
    queue_.prepend(path);
    ReadNext();
    return QImage();
}

void ScaledPictures::Want(const QStringList& paths, const QSize& size) {
    SetSize(size);
    QHash<QString, QImage> kept;
    queue_.clear();
    for (const QString& path : paths) {
        const QString key = Key(path);
        if (pictures_.contains(key))
            kept.insert(key, pictures_.value(key));
        else if (!queue_.contains(path))
            queue_ << path;
    }
    pictures_ = kept;
    ReadNext();
}

void ScaledPictures::Put(const QString& path, const QSize& size, const QImage& picture) {
    SetSize(size);
    pictures_.insert(Key(path), picture);
}

void ScaledPictures::ReadNext() {
    // One at a time: the next starts when this one is read.
    if (!reading_.isEmpty())
        return;
    while (!queue_.isEmpty()) {
        const QString path = queue_.takeFirst();
        if (pictures_.contains(Key(path)))
            continue;
        reading_ = path;
        reading_size_ = size_;
        const QSize size = size_;
        watcher_.setFuture(
            QtConcurrent::run(PictureThread(), [path, size] { return ReadScaled(path, size); }));
        return;
    }
}

void ScaledPictures::OnRead() {
    const QString path = std::exchange(reading_, QString());
    // Read for a size no longer wanted: it is read again at the new one.
    if (reading_size_ == size_) {
        pictures_.insert(Key(path), watcher_.result());
        emit Ready(path);
    }
    ReadNext();
}

}  // namespace VNodePhoto
}  // namespace Vl
