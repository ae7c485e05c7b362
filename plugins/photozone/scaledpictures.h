// Pictures read and scaled off the window's thread, kept once per size:
// a camera photo or a poster-sized PNG takes seconds to decode, and the
// canvas and the panel must go on painting meanwhile.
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

class ScaledPictures : public QObject {
    Q_OBJECT

public:
    explicit ScaledPictures(QObject* parent = nullptr);
    ~ScaledPictures() override;

    // The picture at path at size when it has been read (a null image when
    // it could not be); otherwise true in *pending and the reading starts.
    // A new size forgets the pictures of the old one.
    QImage Take(const QString& path, const QSize& size, bool* pending);
    // Reads these pictures at size ahead of their turn, in order; pictures
    // of other paths are forgotten.
    void Want(const QStringList& paths, const QSize& size);
    // Keeps a picture read elsewhere.
    void Put(const QString& path, const QSize& size, const QImage& picture);
    bool busy() const { return !reading_.isEmpty(); }

signals:
    // The picture at path is read (or failed) at the size now wanted.
    void Ready(const QString& path);

private:
    // The file's path and time: a changed file is read again.
    static QString Key(const QString& path);
    void SetSize(const QSize& size);
    void ReadNext();
    void OnRead();

    QSize size_;
    QHash<QString, QImage> pictures_;
    QStringList queue_;
    QString reading_;
    QSize reading_size_;
    QFutureWatcher<QImage> watcher_;
};

}  // namespace VNodePhoto
}  // namespace Vl
