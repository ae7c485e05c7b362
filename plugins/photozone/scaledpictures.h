// Pictures read and scaled off the window's thread, kept once per size:
// a camera photo or a poster-sized PNG takes seconds to decode, and the
// canvas and the panel must go on painting meanwhile. What is kept is
// bounded: each cache keeps the picture it shows, and all of them together
// a fixed budget more; a cache goes with its preview or panel.
#pragma once

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class QThreadPool;

namespace Vl {
namespace VNodePhoto {

// The picture at path scaled to exactly size (aspect ratio not kept). The
// decoder scales while it reads where the format allows (JPEG), so such a
// picture never lies whole in memory. Null when it cannot be read.
QImage ReadScaled(const QString& path, const QSize& size);

// The one thread that reads pictures: one picture at a time is decoded,
// which bounds the memory large ones take.
QThreadPool* PictureThread();
// Ends that thread once its pictures are read (the plug-in's shut-down): it
// never ends by itself, and must not outlive what exit frees.
void EndPictureThread();

class ScaledPictures : public QObject {
    Q_OBJECT

public:
    // The pictures beyond the shown ones that all caches of the process
    // keep together, in bytes: a few full-HD pictures.
    static constexpr qint64 kBudgetBytes = qint64(64) << 20;

    explicit ScaledPictures(QObject* parent = nullptr);
    ~ScaledPictures() override;

    // The picture at path at size when it has been read (a null image when
    // it could not be); otherwise true in *pending and the reading starts.
    // It is the shown one from now on. A new size forgets the pictures of
    // the old one.
    QImage Take(const QString& path, const QSize& size, bool* pending);
    // Reads these pictures at size ahead of their turn, in order, as many
    // as this cache's share of the budget holds; pictures of other paths
    // (and those past the share) are forgotten, except the shown one.
    void Want(const QStringList& paths, const QSize& size);
    // Keeps a picture read elsewhere, within the share.
    void Put(const QString& path, const QSize& size, const QImage& picture);
    // Forgets the pictures of paths not listed, the shown one too.
    void Keep(const QStringList& paths);
    bool busy() const { return !reading_.isEmpty(); }
    // The bytes of the pictures kept, and how many they are.
    qint64 bytes() const;
    int count() const { return pictures_.size(); }
    // The file's path, time and size: a changed file is read again.
    static QString Key(const QString& path);

signals:
    // The picture at path is read (or failed) at the size now wanted.
    void Ready(const QString& path);

private:
    void SetSize(const QSize& size);
    void ReadNext();
    void OnRead();
    // This cache's part of the budget: the budget shared among the caches
    // that live, and room for one picture ahead at least.
    qint64 Share() const;
    // How many pictures at the current size the share holds.
    int Ahead() const;
    // Forgets the least recently used pictures past the share.
    void Trim();
    void Hold(const QString& key, const QImage& picture);

    struct Kept {
        QImage picture;
        quint64 used = 0;  // when it was last taken or kept
    };

    QSize size_;
    QHash<QString, Kept> pictures_;
    QString shown_;  // the key of the picture taken last
    quint64 uses_ = 0;
    QStringList queue_;
    QString reading_;
    QSize reading_size_;
    QFutureWatcher<QImage> watcher_;
};

}  // namespace VNodePhoto
}  // namespace Vl
