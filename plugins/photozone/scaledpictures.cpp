/*
 * Reads pictures one after another on a worker thread and hands them back scaled to the one size a
 * cache has at a time. Take and Want fill a queue of paths; ReadNext starts the first that is not
 * kept yet, and OnRead stores the result, announces it and starts the next. A change of size
 * empties cache and queue, and a read begun for the old size is dropped on arrival. All members
 * are used on the window's thread without a lock; only ReadScaled runs on the worker.
 */
#include "scaledpictures.h"
#include "vregularpicture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <iterator>
#include <utility>

namespace Vl {
namespace VNodePhoto {

QImage ReadScaled(const QString& path, const QSize& size) {
    VRegularPicture source(path);
    QImageReader& reader = source.reader();
    reader.setScaledSize(size);
    QImage picture = reader.read();
    // A null picture skips this and is returned as it is, which marks the failed read.
    if (!picture.isNull() && picture.size() != size)
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

namespace {

QThreadPool* g_picture_thread = nullptr;

}  // namespace

QThreadPool* PictureThread() {
    if (!g_picture_thread) {
        g_picture_thread = new QThreadPool;
        g_picture_thread->setMaxThreadCount(1);
        // A negative timeout keeps the idle thread alive between pictures.
        g_picture_thread->setExpiryTimeout(-1);
    }
    return g_picture_thread;
}

// Deleting the pool blocks until its reads are done. The pointer is cleared so that a later
// PictureThread() makes a new pool.
void EndPictureThread() {
    delete g_picture_thread;
    g_picture_thread = nullptr;
}

namespace {

// The caches that live, which share the budget. Only the window's thread
// makes and deletes them.
QList<const ScaledPictures*>& Caches() {
    static QList<const ScaledPictures*> caches;
    return caches;
}

// Four bytes a pixel, counted in 64 bits; the invalid size of a new cache gives 0.
qint64 Bytes(const QSize& size) { return qint64(qMax(0, size.width())) * qMax(0, size.height()) * 4; }

}  // namespace

ScaledPictures::ScaledPictures(QObject* parent) : QObject(parent) {
    Caches().append(this);
    connect(&watcher_, &QFutureWatcher<QImage>::finished, this, &ScaledPictures::OnRead);
}

// A picture still being read finishes on its thread; nothing here waits.
ScaledPictures::~ScaledPictures() { Caches().removeOne(this); }

qint64 ScaledPictures::Share() const { return kBudgetBytes / qMax(1, Caches().size()); }

// At 1920 x 1080 a picture takes 8,294,400 bytes: a lone cache with its 64 MiB reads 8 ahead, each
// of two caches 4.
int ScaledPictures::Ahead() const { return int(qMax<qint64>(1, Share() / qMax<qint64>(1, Bytes(size_)))); }

qint64 ScaledPictures::bytes() const {
    qint64 total = 0;
    for (const Kept& kept : pictures_)
        total += kept.picture.sizeInBytes();
    return total;
}

// A null picture is kept as well, so a file that failed is not read again until its key changes.
void ScaledPictures::Hold(const QString& key, const QImage& picture) {
    pictures_.insert(key, {picture, ++uses_});
    Trim();
}

void ScaledPictures::Trim() {
    // A picture just read ahead always stays: the share holds one at least.
    const qint64 share = qMax(Share(), Bytes(size_));
    for (;;) {
        // The sum is taken afresh after each removal, and the shown picture neither counts nor is
        // removed.
        qint64 held = 0;
        auto oldest = pictures_.end();
        for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
            if (it.key() == shown_)
                continue;
            held += it->picture.sizeInBytes();
            if (oldest == pictures_.end() || it->used < oldest->used)
                oldest = it;
        }
        if (held <= share || oldest == pictures_.end())
            return;
        pictures_.erase(oldest);
    }
}

void ScaledPictures::Keep(const QStringList& paths) {
    QSet<QString> keys;
    for (const QString& path : paths)
        keys.insert(Key(path));
    for (auto it = pictures_.begin(); it != pictures_.end();)
        it = keys.contains(it.key()) ? std::next(it) : pictures_.erase(it);
    if (!keys.contains(shown_))
        shown_.clear();
    queue_.clear();
}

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
    shown_.clear();
}

QImage ScaledPictures::Take(const QString& path, const QSize& size, bool* pending) {
    SetSize(size);
    const QString key = Key(path);
    shown_ = key;
    const auto found = pictures_.find(key);
    *pending = found == pictures_.end();
    if (!*pending) {
        found->used = ++uses_;
        return found->picture;
    }
    // Moved to the front, it is read right after the one under way. If it is the one under way,
    // ReadNext later finds it kept and skips it.
    queue_.removeAll(path);
    queue_.prepend(path);
    ReadNext();
    return QImage();
}

void ScaledPictures::Want(const QStringList& paths, const QSize& size) {
    SetSize(size);
    QHash<QString, Kept> kept;
    if (pictures_.contains(shown_))
        kept.insert(shown_, pictures_.value(shown_));
    queue_.clear();
    // The first ones the share holds: a picture read now past them would
    // push out one needed sooner.
    const int ahead = Ahead();
    int wanted = 0;
    for (const QString& path : paths) {
        const QString key = Key(path);
        if (key == shown_ || kept.contains(key) || queue_.contains(path))
            continue;
        // Pictures already kept use up places as well as those to be read; a path listed twice
        // uses one.
        if (wanted++ == ahead)
            break;
        if (pictures_.contains(key))
            kept.insert(key, pictures_.value(key));
        else
            queue_ << path;
    }
    pictures_ = kept;
    ReadNext();
}

// The picture must already have this size, as nothing here scales it.
void ScaledPictures::Put(const QString& path, const QSize& size, const QImage& picture) {
    SetSize(size);
    Hold(Key(path), picture);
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
        // The job gets copies and never touches this object, which may be gone before the read
        // ends.
        const QSize size = size_;
        watcher_.setFuture(
            QtConcurrent::run(PictureThread(), [path, size] { return ReadScaled(path, size); }));
        return;
    }
}

void ScaledPictures::OnRead() {
    // Cleared first, so a slot of Ready may call Take and start the next read; the ReadNext below
    // then does nothing.
    const QString path = std::exchange(reading_, QString());
    // Read for a size no longer wanted: it is read again at the new one.
    if (reading_size_ == size_) {
        Hold(Key(path), watcher_.result());
        emit Ready(path);
    }
    ReadNext();
}

}  // namespace VNodePhoto
}  // namespace Vl
